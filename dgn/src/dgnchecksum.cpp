// The checksum offload tests.
#include "dgn/src/dgnchecksum.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kCorruptedChecksum = 0x10;  // transmit option: the frame's checksum is wrong
constexpr uint32_t kRxChecksumErrors = 0x60;   // receive status: a checksum the port found bad
constexpr uint32_t kCtsl2 = DGN_FEATURE_CTSL2, kCtsl3 = DGN_FEATURE_CTSL3, kSia = DGN_FEATURE_SIA;

// A run that sends nothing would pass without checking a single frame.
bool NothingToSend(const DGN_TXRX_PARAMETERS* params, const char* test) {
    if (params->PacketsToSend != 0) return false;
    PaxPrintDebugMessage(kFailure, "No packets to send in %s checksum offload test.\n", test);
    return true;
}

// Started in the loopback of the link settings, with the link awaited, the MAC address read
// and both units on.
void StartInLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                     uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
}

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

// The insertion passes: what the adapter must fill in, the frame formats by tag variant
// (untagged, CTSL2, CTSL3, SIA) and the feature each adds.
struct TxPass {
    const char* Line;
    uint32_t Feature;
    uint8_t Formats[4];
};
constexpr TxPass kTxPasses[] = {
    {"Testing IPv4 TX checksum offload.\n", DGN_FEATURE_IPV4_CHECKSUM, {0x1F, 0x2D, 0x2E, 0x2F}},
    {"Testing IPv4/TCP TX checksum offload.\n", DGN_FEATURE_TCP_CHECKSUM, {0x06, 0x13, 0x14, 0x15}},
    {"Testing IPv4/UDP TX checksum offload.\n", DGN_FEATURE_UDP_CHECKSUM, {0x08, 0x30, 0x32, 0x33}},
};

// The tag variant of a pass (0 untagged, else its index in Formats) and its feature bit. The
// header checksum pass takes CTSL3 and SIA only when they are asked for alone.
uint32_t TagVariant(uint32_t pass, uint32_t offloads, uint32_t* tagBit) {
    *tagBit = 0;
    if ((offloads & kCtsl2) != 0) {
        *tagBit = kCtsl2;
        return 1;
    }
    if (pass == 0 ? offloads == kCtsl3 : (offloads & kCtsl3) != 0) {
        *tagBit = kCtsl3;
        return 2;
    }
    if (offloads == kSia) {
        *tagBit = kSia;
        return 3;
    }
    return 0;
}

// One frame sent without the pass's checksum and received; 0 when the adapter inserted it.
PaxStatus OneInsertion(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                       uint32_t mask, uint32_t pass, uint8_t* frame, uint8_t* received) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint16_t length =
        _DgnBuildOffloadTestPacket(node, params, node->MacAddress, 0, nullptr, frame);
    uint32_t covered = length;
    if ((mask & kCtsl3) != 0) {
        // The software trailer behind the datagram is not checksummed.
        PaxOffloadSettings settings{};
        PaxGetOffloadSettings(h, &settings);
        covered = length > settings.TrailerLength ? length - settings.TrailerLength : 0;
    }
    const uint32_t headers = _DgnGetPacketHeaderCount(node->HeaderStack);
    uint32_t at = 0;
    uint16_t expected = 0;
    _DgnSwapPacketHeaders(node, headers, frame);
    if (pass == 0)
        expected = _DgnComputeIpv4HeaderChecksum(node, frame, covered, &at);
    else if (pass == 1)
        expected = _DgnComputeTcpChecksum(node, frame, &at, DGN_TCP_CHECKSUM_FULL, covered);
    else
        expected = _DgnComputeUdpChecksum(node, frame, &at, covered, 0);
    _DgnSwapPacketHeaderByteOrder(node, headers, frame);
    if (pass == 0 && at != 0) frame[at] = frame[at + 1] = 0;
    uint32_t flags = 1;
    _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), frame, length, &flags);
    std::memset(received, 0, DGN_PACKET_BUFFER_SIZE);
    uint32_t got = DGN_PACKET_BUFFER_SIZE, status = 0;
    const PaxStatus result = _DgnPollForAndReceivePacket(node, params, PaxGetCurrentReceiveQueue(h),
                                                         received, &got, cancel, &status);
    if (result == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
        PaxPrintDebugMessage(kFailure, "No packet received in TX checksum offload test.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    if (result != PAX_SUCCESS) return result;
    // A checksum the builder found no place for cannot have been inserted either.
    const bool inPlace = at != 0 && at + 1 < got && received[at] == (expected >> 8) &&
                         received[at + 1] == (expected & 0xFF);
    if ((status & kRxChecksumErrors) != 0 || !inPlace) {
        PaxPrintDebugMessage(kFailure, "TX Checksum offload failure.\n");
        PaxPrintDebugMessage(kFailure, "Checksum = 0x%02X%02X.  Expected checksum = 0x%04X.\n",
                             at + 1 < got ? received[at] : 0, at + 1 < got ? received[at + 1] : 0,
                             expected);
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnGenericTestTxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_DgnGenericTestTxChecksumOffload");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    if (NothingToSend(params, "TX")) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 0);
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    StartInLoopback(node, params, link, cancel);
    PaxStatus status = PAX_SUCCESS;
    {
        DgnBuffer transmit, receive;
        if (!transmit || !receive) {
            PaxPrintDebugMessage(kFailure, "Can't allocate Tx or Rx packet buffer.\n");
            status = _DgnMakeStatus(DGN_NO_TRANSMIT_RESOURCE);
        } else {
            PaxPrintDebugMessage(kLine,
                                 "Starting TX checksum offload (checksum insertion) test.\n");
            uint32_t mask = DGN_FEATURE_IPV4_CHECKSUM;
            for (uint32_t pass = 0; pass < 3 && status == PAX_SUCCESS; ++pass) {
                const TxPass& p = kTxPasses[pass];
                PaxPrintDebugMessage(kLine, "%s", p.Line);
                PaxSetEnabledFeatures(h, 0);
                uint32_t tagBit = 0;
                const uint32_t variant = TagVariant(pass, params->EnableOffloads, &tagBit);
                params->PacketFormat = 0xFF000000u | uint32_t{p.Formats[variant]} << 16 | 0x0001;
                mask |= p.Feature | tagBit;
                PaxSetEnabledFeatures(h, mask);
                node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
                for (uint64_t n = 0; n < params->PacketsToSend && status == PAX_SUCCESS; ++n)
                    status = OneInsertion(node, params, cancel, mask, pass, transmit.get(),
                                          receive.get());
            }
        }
    }
    Restore(node);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

PaxStatus _DgnGenericTestRxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_DgnGenericTestRxChecksumOffload");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    if (NothingToSend(params, "RX")) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    PaxSetRxDescriptorType(h, 0);
    StartInLoopback(node, params, link, cancel);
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

PaxStatus _DgnReceiveChecksumTestFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       uint8_t descriptor[32]) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t queue = PaxGetCurrentReceiveQueue(h);
    DgnBuffer buffer;
    if (!buffer) return PAX_NOT_ENOUGH_SPACE;
    if (_DgnWaitForReceivedPacket(node, queue, DGN_RECEIVE_WAIT_MS) == 0)
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    uint32_t length = DGN_PACKET_BUFFER_SIZE, status = 0;
    const PaxStatus got =
        PaxReceiveDataAndDescriptorOnQueue(h, queue, buffer.get(), &length, descriptor, &status);
    if (got != PAX_SUCCESS) return got;
    if (!_DgnIsPacketDestinedForAdapter(node, buffer.get(), params, queue))
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    return PAX_SUCCESS;
}
