// The checksum offload tests.
#include "dgn/src/dgnchecksum.h"

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kCorruptedChecksum = 0x10;  // transmit option: the frame's checksum is wrong

// Units off, no loopback, no offloads, stopped.
void Restore(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    PaxLinkSettings none = {};
    _DgnResetLinkForTest(node, &none);
    PaxSetEnabledFeatures(h, 0);
    PaxStopAdapter(h);
}

// One frame of the pass judged by the family's descriptor check; 0 when it passes.
PaxStatus OneFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                   uint8_t* frame, uint32_t pass) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint16_t length = _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, frame);
    uint32_t flags = 1;
    if (pass == 1) {
        // The checksum's place is found in the headers' host order.
        const uint32_t headers = _DgnGetPacketHeaderCount(node->HeaderStack);
        uint32_t at = 0;
        _DgnSwapPacketHeaders(node, headers, frame);
        _DgnComputeIpv4HeaderChecksum(node, frame, length, &at);
        _DgnSwapPacketHeaders(node, headers, frame);
        if (at != 0) ++frame[at + 1];
        flags += kCorruptedChecksum;
    }
    _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), frame, length, &flags);
    const auto check = node->TestFunctions.DgnFuncCheckRxChecksumDescriptor;
    uint8_t good = 0;
    const PaxStatus status =
        check != nullptr ? check(node, params, cancel, &good) : PAX_NOT_IMPLEMENTED;
    if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
        PaxPrintDebugMessage(kFailure, "No packet received in IPV4 checksum test.\n");
        return status;
    }
    if (status == _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION)) {
        PaxPrintDebugMessage(kFailure, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        return status;
    }
    if (pass == 0 && good == 0) {
        PaxPrintDebugMessage(kFailure,
                             "IPv4 valid checksum set IPE bit in RX descriptor incorrectly.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    if (pass == 1 && good == 1) {
        PaxPrintDebugMessage(
            kFailure,
            "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    return status;
}

}  // namespace

PaxStatus _DgnGenericTestRxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_DgnGenericTestRxChecksumOffload");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    // A run that sends nothing would pass without checking a single descriptor.
    if (params->PacketsToSend == 0) {
        PaxPrintDebugMessage(kFailure, "No packets to send in RX checksum offload test.\n");
        return PAX_INVALID_PARAMETER;
    }
    const PaxAdapterHandle h = node->AdapterHandle;
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    PaxSetRxDescriptorType(h, 0);
    PaxStartAdapter(h);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    PaxStatus status = PAX_SUCCESS;
    {
        DgnBuffer transmit;
        if (!transmit) {
            status = PAX_NOT_ENOUGH_SPACE;
        } else {
            PaxPrintDebugMessage(kLine,
                                 "Starting RX checksum offload test to see if valid/invalid "
                                 "checksums are identified correctly.\n");
            PaxSetEnabledFeatures(h, params->EnableOffloads);
            node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
            for (uint32_t pass = 0; pass < 2 && status == PAX_SUCCESS; ++pass) {
                for (uint32_t n = 0; n < params->PacketsToSend; ++n) {
                    status = OneFrame(node, params, cancel, transmit.get(), pass);
                    // These end the test at once; any other verdict only counts when it is the
                    // pass's last.
                    if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED ||
                        status == _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION))
                        break;
                }
            }
        }
    }
    Restore(node);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}
