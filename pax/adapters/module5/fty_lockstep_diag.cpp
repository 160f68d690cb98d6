// The 40 GbE family's own lock-step engine: the framework's send-receive-compare cycle, but eight
// frames at a time, so that the ring sees a burst between two waits.
#include <algorithm>
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnsecurity.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnvlan.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kBatch = 8;
constexpr uint32_t kBufferSize = 0x4000;

bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

int Low(uint64_t value) {
    return static_cast<int>(static_cast<uint32_t>(value));
}

// The eight transmit and eight receive buffers of a run, freed on every path.
struct BatchBuffers {
    uint8_t* Transmit[kBatch] = {};
    uint8_t* Receive[kBatch] = {};
    BatchBuffers() {
        for (uint32_t k = 0; k < kBatch; ++k) {
            Transmit[k] = static_cast<uint8_t*>(PaxAllocateMemory(kBufferSize, __FILE__, __LINE__));
            Receive[k] = static_cast<uint8_t*>(PaxAllocateMemory(kBufferSize, __FILE__, __LINE__));
        }
    }
    ~BatchBuffers() {
        for (uint32_t k = 0; k < kBatch; ++k) {
            if (Transmit[k] != nullptr) PaxFreeAllocatedMemory(Transmit[k], __FILE__, __LINE__);
            if (Receive[k] != nullptr) PaxFreeAllocatedMemory(Receive[k], __FILE__, __LINE__);
        }
    }
    bool ok() const {
        for (uint32_t k = 0; k < kBatch; ++k)
            if (Transmit[k] == nullptr || Receive[k] == nullptr) return false;
        return true;
    }
};

bool Rebuild(const DGN_TXRX_PARAMETERS* p) {
    return p->GenerateRandomPacketData || p->GenerateRandomPayloadData ||
           p->GenerateRandomPacketSize || p->EnableOffloads != 0;
}

}  // namespace

PaxStatus _DgnFtyTestTransmitAndReceiveLockStep(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                                const uint8_t* destination, uint16_t length,
                                                void* buffer, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) {
        PaxPrintDebugMessage(kFailure, "Invalid adapter node so test cannot be run\n");
        return PAX_INVALID_PARAMETER;
    }
    if (_DgnIsReceiveVerificationOn(node, params))
        return _DgnGenericTestTransmitAndReceiveLockStepWithTxOffload(node, params, destination,
                                                                      length, buffer, cancel);
    _DgnPrintLockStepBanner("_DgnFtyTestTransmitAndReceiveLockStep", params);
    if (!_DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus)) {
        PaxPrintDebugMessage(kFailure, "Quitting because no valid link or loopback state.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    BatchBuffers b;
    if (!b.ok()) return PAX_NOT_ENOUGH_SPACE;
    const PaxAdapterHandle h = node->AdapterHandle;
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    bool rxDone = _DgnReceiveLimitReached(0, params->PacketsToReceive);
    uint16_t lengths[kBatch] = {};
    bool built = false;
    uint32_t ipsecIndex = 0, tupleIndex = 0;
    uint16_t vlanId = 0;
    PaxStatus status = PAX_SUCCESS;
    // A run that goes on past a lost or corrupted batch still fails with the first failure.
    PaxStatus failure = PAX_SUCCESS;
    while (!Cancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        if (!built || Rebuild(params)) {
            for (uint32_t k = 0; k < kBatch; ++k) {
                _DgNsetIpSec(node, params, ipsecIndex++);
                _DgnSetupFiveTupleTestHeaders(node, params, tupleIndex++);
                lengths[k] =
                    _DgnBuildTestPacket(node, params, destination, length, buffer, b.Transmit[k]);
            }
            built = true;
            if (std::find(lengths, lengths + kBatch, 0) != lengths + kBatch) {
                PaxPrintDebugMessage(kFailure, "The test packet could not be built\n");
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
        }
        uint32_t flags = 1;
        _DgnSetNextVlanTag(node, params, &flags, &vlanId);
        _DgnSelectTestQueue(node, params, true);
        const uint32_t queue = PaxGetCurrentTransmitQueue(h);
        for (uint32_t k = 0; k < kBatch; ++k) {
            uint32_t sent = flags;
            status = _DgnSendOnePacket(node, params, queue, b.Transmit[k], lengths[k], &sent);
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "PaxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                                 static_cast<int>(queue), status, PaxGetStatusCodeText(status));
            break;
        }
        for (uint32_t k = 0; k < kBatch; ++k) std::memset(b.Receive[k], 0, kBufferSize);
        PaxStatus phase = PAX_SUCCESS;
        for (uint32_t attempt = 0; attempt < DGN_LOCKSTEP_RECEIVE_ATTEMPTS; ++attempt) {
            uint32_t got[kBatch] = {}, descriptor[kBatch] = {};
            PaxStatus received = PAX_SUCCESS;
            for (uint32_t k = 0; k < kBatch && received == PAX_SUCCESS; ++k) {
                got[k] = kBufferSize;
                received = _DgnPollForAndReceivePacket(node, params, queue, b.Receive[k], &got[k],
                                                       cancel, &descriptor[k]);
            }
            if (received == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
                PaxPrintDebugMessage(kLine, "RxResources = 0, timed out retry %d of %d\n",
                                     static_cast<int>(attempt), DGN_LOCKSTEP_RECEIVE_ATTEMPTS);
                if (attempt == 0) {
                    PaxPrintDebugMessage(kFailure,
                                         "Expected packet is not received. No data corruption "
                                         "occurred, but packet is missing\n");
                    phase = received;
                } else {
                    PaxPrintDebugMessage(kFailure, "Incrementing packet validation error count\n");
                    ++stats.VerifyErrors;
                    phase = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                }
                break;
            }
            bool good = received == PAX_SUCCESS;
            for (uint32_t k = 0; good && k < kBatch; ++k) {
                if (params->StopOnDescWbError && (descriptor[k] & DGN_RX_STATUS_CRC_ERROR) != 0) {
                    PaxPrintDebugMessage(
                        kFailure, "Descriptor write-back shows a CRC error! Stopping the loop\n");
                    good = false;
                }
            }
            for (uint32_t k = 0; good && params->VerifyReceiveData && k < kBatch; ++k) {
                if (!_DgnComparePacketPayload(node, b.Receive[k], got[k], b.Transmit[k], lengths[k],
                                              params->PacketVerifyPercentage)) {
                    // Counted only when no good batch follows.
                    --stats.VerifyErrors;
                    good = false;
                }
            }
            if (good) break;
            PaxPrintDebugMessage(kFailure,
                                 "Corrupted packet #%d or it wasnt ours we sent, MyPacket = %d\n",
                                 Low(stats.PacketsReceived), Low(stats.PacketsSent));
            PaxPrintDebugMessage(kFailure,
                                 "The packet may have arrived from an external source.\n");
            PaxPrintDebugMessage(
                kFailure, "We'll attempt to receive again to see if other packets are pending.\n");
            PaxPrintDebugMessage(kFailure, "Status = %x.\n", received);
            phase = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
        status = phase;
        if (phase != PAX_SUCCESS && failure == PAX_SUCCESS) failure = phase;
        if (phase == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
            PaxPrintDebugMessage(kFailure,
                                 "Expected packet not received, total rx packets so far: %d\n",
                                 Low(stats.PacketsReceived));
            if (!params->ContinueOnMissingPacket) break;
        } else if (phase == DGN_PACKET_FAILED_VALIDATION || phase == DGN_PACKET_FAILED_VLAN) {
            PaxPrintDebugMessage(kFailure, "Breaking due to corrupted packet\n");
            if (!params->ContinueAfterVerifyError) break;
        } else if (phase != PAX_SUCCESS) {
            break;
        }
        if (!rxDone && _DgnReceiveLimitReached(stats.PacketsReceived, params->PacketsToReceive)) {
            rxDone = true;
            PaxPrintDebugMessage(kLine, "RxDone - PacketsSent = %d/%d\n",
                                 Low(stats.PacketsReceived), Low(params->PacketsToReceive));
        }
        if (rxDone && _DgnTransmitLimitReached(stats.PacketsSent, params->PacketsToSend)) break;
    }
    const PaxStatus result = failure != PAX_SUCCESS ? failure : status;
    PaxPrintDebugMessage(kLine, "_DgnFtyTransmitAndReceiveLockStep Finish stats:\n");
    PaxPrintDebugMessage(kLine, "   PacketsSent: %d\n", Low(stats.PacketsSent));
    PaxPrintDebugMessage(kLine, "   PacketsReceived: %d\n", Low(stats.PacketsReceived));
    PaxPrintDebugMessage(kLine, "   PacketsToSend: %d\n", Low(params->PacketsToSend));
    PaxPrintDebugMessage(kLine, "   Verification Success: %d\n", Low(stats.VerifySuccesses));
    PaxPrintDebugMessage(kLine, "   Verification Errors: %d\n", Low(stats.VerifyErrors));
    PaxPrintDebugMessage(kLine, "   Returning code 0x%08x - %s\n", result,
                         PaxGetStatusCodeText(result));
    return result;
}
