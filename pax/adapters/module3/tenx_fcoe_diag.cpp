// The 10 GbE FCoE transmit CRC test.
#include "pax/adapters/module3/tenx_fcoe_diag.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnflowtests.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kFrames = 1000;
constexpr uint32_t kKinds[] = {DGN_HEADER_FCOE_64_B, DGN_HEADER_FCOE_64};
constexpr uint32_t kTrailer = 8;           // the FC CRC and the end-of-frame word
constexpr uint16_t kTransmitFlags = 0x80;  // the family's FCoE transmit path reads it

PaxStatus ValidationFailed() {
    return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
}

// The first frame for this adapter on receive queue 0: 0, or "Expected packet was not
// received" when none came in time or a receive failed.
PaxStatus ReceiveOnQueue0(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint8_t* rx,
                          uint32_t expected) {
    const PaxAdapterHandle h = node->AdapterHandle;
    if (_DgnWaitForReceivedPacket(node, 0, DGN_RECEIVE_WAIT_MS) == 0)
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    for (;;) {
        std::memset(rx, 0, DGN_PACKET_BUFFER_SIZE);
        uint32_t length = DGN_PACKET_BUFFER_SIZE, descriptor[8] = {}, word = 0;
        if (PaxReceiveDataAndDescriptorOnQueue(h, 0, rx, &length, descriptor, &word) != PAX_SUCCESS)
            return DGN_EXPECTED_PACKET_NOT_RECEIVED;
        PaxPrintDebugMessage(kLine, "Expected Crc = %08X\n", expected);
        if (_DgnIsPacketDestinedForAdapter(node, rx, params, 0)) return PAX_SUCCESS;
    }
}

}  // namespace

PaxStatus _DgnTenxTestFcoeCrc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnTenxTestFcoeCrc");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    _DgnStartAdapterForTest(node, params, link, 1);
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 1);
    _DgnResetLinkForTest(node, link);
    PaxPrintDebugMessage(kLine, "LoopBack Mode in fcoe test= %d\n", node->DefaultLoopbackMode);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxPrintDebugMessage(kLine, "Testing FCOE TX CRC offload.\n");
    DgnBuffer tx, rx, build;
    PaxStatus status = tx && rx && build ? PAX_SUCCESS : PAX_NOT_ENOUGH_SPACE;
    for (uint32_t kind : kKinds) {
        for (uint32_t k = 0; status == PAX_SUCCESS && k < kFrames; ++k) {
            if (_DgnSetupFcoeTestHeader(node, params, kind, false, 0, false) == nullptr) {
                status = ValidationFailed();
                break;
            }
            uint32_t expected = 0;
            build.Clear();
            const uint16_t built = _DgnBuildFcoePacket(node, params, &expected, build.get());
            PaxGetAdapterStructure(h)->OffloadSettings.HeaderFlags = kTransmitFlags;
            if (built <= kTrailer || built - kTrailer > DGN_PACKET_BUFFER_SIZE) {
                status = PAX_NOT_ENOUGH_SPACE;
                break;
            }
            const uint16_t length = static_cast<uint16_t>(built - kTrailer);
            std::memcpy(tx.get(), build.get(), length);
            uint32_t flags = 1;
            const uint8_t confirm = params->ConfirmEveryTransmit;
            params->ConfirmEveryTransmit = 1;
            _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), tx.get(), length,
                              &flags);
            params->ConfirmEveryTransmit = confirm;
            if (ReceiveOnQueue0(node, params, rx.get(), expected) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure,
                                     "\nNo packet received in FCoE Tx checksum offload test.\n");
                status = ValidationFailed();
                break;
            }
            status = _DgnCheckFcoeCrc(rx.get(), length, expected, "\nFcoe Crc does not match.\n");
        }
    }
    PaxSetEnabledFeatures(h, 0);
    PaxStopAdapter(h);
    return status;
}
