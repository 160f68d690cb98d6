// The 10 GbE family's receive classification tests: the traffic-class test (with data-center
// arbitration on, each class sends on its own transmit queue and its frames must come back on its
// first receive queue) and the NFS packet-type test (the write-back must mark NFS frames, and
// only them).
#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnqueuetests.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module3/tenx_diag_tests.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kRounds = 500;
constexpr uint32_t kTaggedFormat = 0xFF190001;
// The first transmit queue of each traffic class; each class's receive queues are sixteen.
constexpr uint32_t kClassTxQueue[8] = {0, 32, 64, 80, 96, 104, 112, 120};
constexpr uint32_t kRxQueuesPerClass = 16;

PaxStatus ClassTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                       uint32_t classes) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_NOT_ENOUGH_SPACE;
    if (classes > 8) classes = 8;
    for (uint32_t round = 0; round < kRounds; ++round) {
        for (uint32_t c = 0; c < classes; ++c) {
            if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
            const uint16_t length =
                _DgnBuildPriorityFrame(node, params, node->MacAddress, c, transmit.get());
            PaxSetCurrentTxQueue(h, kClassTxQueue[c]);
            const PaxStatus sent =
                _DgnSendOnePacket(node, params, kClassTxQueue[c], transmit.get(), length, nullptr);
            if (sent != PAX_SUCCESS)
                PaxPrintDebugMessage(kFailure, "Unable to transmit error 0x%d.\n", sent);
            const uint32_t queue = kRxQueuesPerClass * c;
            PaxSetCurrentRxQueue(h, queue);
            receive.Clear();
            uint32_t got = DGN_PACKET_BUFFER_SIZE;
            if (_DgnPollForAndReceivePacket(node, params, queue, receive.get(), &got, cancel,
                                            nullptr) != PAX_SUCCESS) {
                PaxPrintDebugMessage(
                    kFailure, "Packet was not received on expected queue in DCE arbiter test.\n");
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Packet WAS received on expected queue in DCE arbiter test.\n");
        }
    }
    return PAX_SUCCESS;
}

constexpr uint32_t kNfsFrames = 20000;
constexpr uint32_t kNfsFormat = 0xFF280001, kPlainFormat = 0xFF030001;
constexpr uint32_t kReceiveFilterControl = 0x5008;
constexpr uint32_t kNfsFilterMask = 0x300, kNfsFilterReadWrite = 0x200;
constexpr uint32_t kNfsPacketType = 1u << 11;  // advanced write-back, first word

PaxStatus NfsPasses(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit;
    if (!transmit) return PAX_NOT_ENOUGH_SPACE;
    PaxPrintDebugMessage(kLine, "Starting NFS packet type identification test.\n");
    for (uint32_t pass = 0; pass < 2; ++pass) {
        params->PacketFormat = pass == 0 ? kNfsFormat : kPlainFormat;
        for (uint32_t n = 0; n < kNfsFrames; ++n) {
            if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
            const uint16_t length =
                _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, transmit.get());
            _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), transmit.get(), length,
                              nullptr);
            uint8_t descriptor[32] = {};
            if (_DgnReceiveChecksumTestFrame(node, params, descriptor) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "No packet received in NFS test.\n");
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            uint32_t first = 0;
            std::memcpy(&first, descriptor, sizeof first);
            const bool nfs = (first & kNfsPacketType) != 0;
            if (pass == 0 && !nfs) {
                PaxPrintDebugMessage(kFailure,
                                     "NFS packet did not set NFS packet type bit correctly.\n");
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            if (pass == 1 && nfs) {
                PaxPrintDebugMessage(kFailure,
                                     "Non-NFS packet set NFS packet type bit incorrectly.\n");
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "NFS Bit was set correctly, or NFS Bit was not on during negative "
                                 "test case.\n");
        }
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnTenxTestNfs(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    PaxSetRxDescriptorType(h, 1);
    PaxStartAdapter(h);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    uint32_t control = 0;
    PaxReadMacRegister32(h, kReceiveFilterControl, &control);
    PaxWriteMacRegister32(h, kReceiveFilterControl,
                          (control & ~kNfsFilterMask) | kNfsFilterReadWrite);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    const PaxStatus status = NfsPasses(node, params, cancel);
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    PaxStopAdapter(h);
    return status;
}

PaxStatus _DgnTenxTestDceArbiter(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    _DgnStartAdapterForTest(node, params, link, 1);
    params->PacketFormat = kTaggedFormat;
    params->ConfirmEveryTransmit = 1;
    return _DgnRunWithDceMode(node, params, link, cancel, ClassTraffic);
}
