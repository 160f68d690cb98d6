// The lock-step engines: send one packet, wait until it (or its echo) comes back, compare it,
// and only then send the next. The main engine carries the loopback tests and test slot 40; its
// variants count bytes per transmission, tolerate frames a manageability firmware injects,
// check segmentation offload, run one thread per queue, or drive the adapters of the
// multi-adapter table.
//
// A run that continues past a lost or corrupted frame (ContinueOnMissingPacket,
// ContinueAfterVerifyError) still fails: its result is the first such failure, not the status of
// its last packet.
#include <atomic>
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnlist.h"
#include "dgn/src/dgnsecurity.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnvlan.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kProgress = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kSegmentBuffer = 18252;
constexpr uint32_t kSegmentLengths = 64;  // a 128-byte table of 16-bit lengths
constexpr uint32_t kMaxMissingWithTxOffload = 10;

bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && *cancel == 1;
}

bool Rebuild(const DGN_TXRX_PARAMETERS* p) {
    return p->GenerateRandomPacketData || p->GenerateRandomPacketSize ||
           p->GenerateRandomPayloadData || p->EnableOffloads != 0;
}

bool RandomData(const DGN_TXRX_PARAMETERS* p) {
    return p->GenerateRandomPacketData || p->GenerateRandomPayloadData;
}

const char* Text(PaxStatus status) {
    return PaxGetStatusCodeText(status);
}

int Low(uint64_t value) {
    return static_cast<int>(static_cast<uint32_t>(value));
}

// The buffers of a run, freed on every path.
struct Buffers {
    uint8_t* Transmit = nullptr;
    uint8_t* Receive = nullptr;
    Buffers() {
        Transmit =
            static_cast<uint8_t*>(PaxAllocateMemory(DGN_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
        Receive =
            static_cast<uint8_t*>(PaxAllocateMemory(DGN_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
    }
    ~Buffers() {
        if (Transmit != nullptr) PaxFreeAllocatedMemory(Transmit, __FILE__, __LINE__);
        if (Receive != nullptr) PaxFreeAllocatedMemory(Receive, __FILE__, __LINE__);
    }
    bool ok() const { return Transmit != nullptr && Receive != nullptr; }
};

// The failure a run keeps when it continues past it.
void Keep(PaxStatus* first, PaxStatus status) {
    if (*first == PAX_SUCCESS && status != PAX_SUCCESS) *first = status;
}

// The verdict of a run on one packet's status: true when the run stops there. A failure the run
// goes on past is kept for its result.
bool StopAfter(PaxStatus status, const DGN_TXRX_PARAMETERS* params, PaxStatus* failure) {
    if (status == PAX_SUCCESS) return false;
    Keep(failure, status);
    return status == DGN_EXPECTED_PACKET_NOT_RECEIVED ? !params->ContinueOnMissingPacket
                                                      : !params->ContinueAfterVerifyError;
}

// Both limits of the completion rule, on the counts themselves.
bool Done(const DGN_ADAPTER_STATISTICS& stats, const DGN_TXRX_PARAMETERS* params) {
    return _DgnReceiveLimitReached(stats.PacketsReceived, params->PacketsToReceive) &&
           _DgnTransmitLimitReached(stats.PacketsSent, params->PacketsToSend);
}

void FinishShort(const char* name, DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS* params,
                 PaxStatus result) {
    const DGN_ADAPTER_STATISTICS& s = node->Statistics;
    PaxPrintDebugMessage(kProgress, "%s Finish stats:\n", name);
    PaxPrintDebugMessage(kProgress, "   PacketsSent = %d\n", Low(s.PacketsSent));
    PaxPrintDebugMessage(kProgress, "   PacketsToSend: %d\n", Low(params->PacketsToSend));
    PaxPrintDebugMessage(kProgress, "   PacketsReceived: %d\n", Low(s.PacketsReceived));
    PaxPrintDebugMessage(kProgress, "   Verification Errors: %d\n", Low(s.VerifyErrors));
    PaxPrintDebugMessage(kProgress, "   Returning code 0x%08x - %s\n", result, Text(result));
}

bool WaitForLink(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel) {
    if (_DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus)) return true;
    PaxPrintDebugMessage(kFailure, "Quitting because no valid link or loopback state.\n");
    return false;
}

// The start the variants share: their line, the link, the record marked running.
PaxStatus Begin(const char* name, DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kProgress, "Entering %s\n", name);
    if (!WaitForLink(node, params, cancel)) return PAX_ADAPTER_NO_LINK;
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    return PAX_SUCCESS;
}

PaxStatus Finish(const char* name, DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS* params,
                 PaxStatus failure, PaxStatus status) {
    const PaxStatus result = failure != PAX_SUCCESS ? failure : status;
    FinishShort(name, node, params, result);
    return result;
}

uint16_t BuildPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, const uint8_t* to,
                     uint16_t length, void* buffer, uint8_t* frame, uint32_t* ipsecIndex,
                     uint32_t* tupleIndex) {
    if (ipsecIndex != nullptr) _DgNsetIpSec(node, params, (*ipsecIndex)++);
    if (tupleIndex != nullptr) _DgnSetupFiveTupleTestHeaders(node, params, (*tupleIndex)++);
    const uint16_t built = DgnBuildTestPacket(node, params, to, length, buffer, frame);
    if (built == 0) PaxPrintDebugMessage(kFailure, "The test packet could not be built\n");
    return built;
}

// The receive phase of a lock-step round: up to 500 attempts to take back the frame sent. A
// time-out on the first attempt is a missing frame; a time-out after frames that were not the
// one sent is a verification error, counted once. `received` and `sent` are the counts the
// lines name (the node's, or a threaded run's first queue's), read as several threads raise them.
PaxStatus ReceivePhase(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t queue,
                       uint8_t* rx, const uint8_t* tx, uint16_t txLength, uint32_t flags,
                       uint16_t vlanId, bool checkVlan, const char* timeoutLine,
                       const uint64_t* received, const uint64_t* sent, uint32_t* cancel) {
    auto count = [](const uint64_t* counter) {
        return Low(std::atomic_ref<uint64_t>(*const_cast<uint64_t*>(counter)).load());
    };
    std::atomic_ref<uint64_t> verifyErrors(node->Statistics.VerifyErrors);
    PaxStatus phase = PAX_SUCCESS;
    bool good = false;
    for (uint32_t attempt = 0; attempt < DGN_LOCKSTEP_RECEIVE_ATTEMPTS && !good; ++attempt) {
        uint32_t rxLength = DGN_PACKET_BUFFER_SIZE, descriptor = 0;
        std::memset(rx, 0, DGN_PACKET_BUFFER_SIZE);
        PaxStatus got =
            _DgnPollForAndReceivePacket(node, params, queue, rx, &rxLength, cancel, &descriptor);
        if (checkVlan) got = _DgnCheckReceivedVlanTag(node, params, flags, descriptor, vlanId, got);
        if (got == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
            PaxPrintDebugMessage(kProgress, timeoutLine, static_cast<int>(attempt),
                                 DGN_LOCKSTEP_RECEIVE_ATTEMPTS);
            if (attempt == 0) {
                PaxPrintDebugMessage(kFailure,
                                     "Expected packet is not received. No data "
                                     "corruption occurred, but packet is missing\n");
                phase = got;
            } else {
                PaxPrintDebugMessage(kFailure, "Incrementing packet validation error count\n");
                verifyErrors.fetch_add(1);
                phase = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            break;
        }
        if (got != PAX_SUCCESS) {
            phase = got;
            break;
        }
        good = true;
        if (params->StopOnDescWbError && (descriptor & DGN_RX_STATUS_CRC_ERROR) != 0) {
            PaxPrintDebugMessage(kFailure,
                                 "Descriptor write-back shows a CRC error! Stopping the loop\n");
            good = false;
        }
        if (good && params->VerifyReceiveData &&
            !_DgnComparePacketPayload(node, rx, rxLength, tx, txLength,
                                      params->PacketVerifyPercentage)) {
            // Counted only when no good frame follows.
            verifyErrors.fetch_sub(1);
            good = false;
        }
        if (good) break;
        PaxPrintDebugMessage(kFailure,
                             "Corrupted packet #%d or it wasnt ours we sent, MyPacket = %d\n",
                             count(received), count(sent));
        PaxPrintDebugMessage(kFailure, "The packet may have arrived from an external source.\n");
        PaxPrintDebugMessage(
            kFailure, "We'll attempt to receive again to see if other packets are pending.\n");
        PaxPrintDebugMessage(kFailure, "Status = %x.\n", got);
    }
    if (!good && phase == PAX_SUCCESS) phase = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    if (phase == DGN_EXPECTED_PACKET_NOT_RECEIVED)
        PaxPrintDebugMessage(kFailure,
                             "Expected packet not received, total rx packets so far: %d\n",
                             count(received));
    else if (phase != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "Breaking due to corrupted packet\n");
    return phase;
}

}  // namespace

void _DgnPrintLockStepBanner(const char* name, const DGN_TXRX_PARAMETERS* params) {
    _DgnPrintTxrxParameters(params);
    PaxPrintDebugMessage(kProgress, "Entering %s\n", name);
    PaxPrintDebugMessage(kProgress, "This routine performs tx/rx in lock-step. This means\n");
    PaxPrintDebugMessage(kProgress,
                         "we TX one packet, poll for write-back to show packet is transmitted,\n");
    PaxPrintDebugMessage(kProgress,
                         "we poll hardware for a packet to receive, and we receive the packet\n");
    if (params->VerifyReceiveData)
        PaxPrintDebugMessage(kProgress, "Then we byte compare the sent to the received packet.\n");
}

PaxStatus _DgnGenericTestTransmitAndReceiveLockStep(DGN_ADAPTER_NODE* node,
                                                    DGN_TXRX_PARAMETERS* params,
                                                    const uint8_t* destination, uint16_t length,
                                                    void* buffer, uint32_t* cancel) {
    static const char* kName = "_DgnGenericTestTransmitAndReceiveLockStep";
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", kName);
    if (node == nullptr || params == nullptr) {
        PaxPrintDebugMessage(kFailure, "Invalid adapter node so test cannot be run\n");
        return PAX_INVALID_PARAMETER;
    }
    if (_DgnIsReceiveVerificationOn(node, params))
        return _DgnGenericTestTransmitAndReceiveLockStepWithTxOffload(node, params, destination,
                                                                      length, buffer, cancel);
    if (params->BytesPerTransmit != 0)
        return _DgnGenericTestTransmitAndReceiveLockStepEx(node, params, destination, length,
                                                           buffer, cancel);
    _DgnPrintLockStepBanner("_DgnGenericTestTransmitAndReceiveLockStep", params);
    PaxStatus status = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    if (!WaitForLink(node, params, cancel)) return PAX_ADAPTER_NO_LINK;
    _DgnDetermineAndRunTxRxCallback(node);
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    Buffers b;
    if (!b.ok()) return status;
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    const uint64_t startSent = stats.PacketsSent;
    PaxAdapterHandle h = node->AdapterHandle;
    uint16_t txLength = 0;
    uint32_t ipsecIndex = 0, tupleIndex = 0;
    uint16_t vlanId = 0;
    PaxStatus failure = PAX_SUCCESS;
    status = PAX_SUCCESS;
    while (!Cancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        if (txLength == 0 || Rebuild(params)) {
            txLength = BuildPacket(node, params, destination, length, buffer, b.Transmit,
                                   &ipsecIndex, &tupleIndex);
            if (txLength == 0) {
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
        }
        uint32_t flags = 1;
        _DgnSetNextVlanTag(node, params, &flags, &vlanId);
        _DgnSelectTestQueue(node, params, true);
        const uint32_t txQueue = PaxGetCurrentTransmitQueue(h);
        status = _DgnSendOnePacket(node, params, txQueue, b.Transmit, txLength, &flags);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "PaxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                                 static_cast<int>(txQueue), status, Text(status));
            break;
        }
        const PaxStatus phase = ReceivePhase(node, params, PaxGetCurrentReceiveQueue(h), b.Receive,
                                             b.Transmit, txLength, flags, vlanId, true,
                                             "RxResources = 0, timed out retry %d of %d\n",
                                             &stats.PacketsReceived, &stats.PacketsSent, cancel);
        status = phase;
        if (StopAfter(phase, params, &failure)) break;
        const bool rxDone =
            _DgnReceiveLimitReached(stats.PacketsReceived, params->PacketsToReceive);
        if (rxDone && params->PacketsToReceive != 0 &&
            params->PacketsToReceive != DGN_NO_PACKET_LIMIT)
            PaxPrintDebugMessage(kProgress, "RxDone - PacketsSent = %d/%d\n",
                                 Low(stats.PacketsReceived), Low(params->PacketsToReceive));
        if (rxDone &&
            _DgnTransmitLimitReached(stats.PacketsSent - startSent, params->PacketsToSend))
            break;
    }
    PaxStatus result = failure != PAX_SUCCESS ? failure : status;
    PaxPrintDebugMessage(kProgress, "_DgnGenericTransmitAndReceiveLockStep Finish stats:\n");
    PaxPrintDebugMessage(kProgress, "   PacketsSent: %d\n", Low(stats.PacketsSent));
    PaxPrintDebugMessage(kProgress, "   PacketsReceived: %d\n", Low(stats.PacketsReceived));
    PaxPrintDebugMessage(kProgress, "   PacketsToSend: %d\n", Low(params->PacketsToSend));
    PaxPrintDebugMessage(kProgress, "   Verification Success: %d\n", Low(stats.VerifySuccesses));
    PaxPrintDebugMessage(kProgress, "   Verification Errors: %d\n", Low(stats.VerifyErrors));
    PaxPrintDebugMessage(kProgress, "   Returning code 0x%08x - %s\n", result, Text(result));
    return result;
}

PaxStatus _DgnGenericTestTransmitAndReceiveLockStepEx(DGN_ADAPTER_NODE* node,
                                                      DGN_TXRX_PARAMETERS* params,
                                                      const uint8_t* destination, uint16_t length,
                                                      void* buffer, uint32_t* cancel) {
    static const char* kName = "_DgnGenericTestTransmitAndReceiveLockStepEx";
    const PaxStatus begun = Begin(kName, node, params, cancel);
    if (begun != PAX_SUCCESS) return begun;
    Buffers b;
    if (!b.ok()) return _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t perTransmit = static_cast<uint32_t>(params->BytesPerTransmit);
    uint16_t txLength = 0;
    PaxStatus status = PAX_SUCCESS, failure = PAX_SUCCESS;
    while (!Cancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        if (txLength == 0 || Rebuild(params)) {
            txLength = BuildPacket(node, params, destination, length, buffer, b.Transmit, nullptr,
                                   nullptr);
            if (txLength == 0) {
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
        }
        // The packet again and again until the bytes of one transmission went out; bit 1 of the
        // option word on all but the last.
        uint32_t sentBytes = 0;
        while (status == PAX_SUCCESS && sentBytes < perTransmit) {
            uint32_t flags = sentBytes + txLength < perTransmit ? 0x3 : 0x1;
            status = params->ConfirmEveryTransmit
                         ? PaxTransmitDataAndConfirm(h, b.Transmit, txLength,
                                                     DGN_CONFIRM_TIMEOUT_MS, &flags)
                         : PaxTransmitData(h, b.Transmit, txLength, &flags);
            if (status == PAX_SUCCESS) _DgnCountTransmittedPacket(node, params);
            sentBytes += txLength;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kFailure, "PaxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                static_cast<int>(PaxGetCurrentTransmitQueue(h)), status, Text(status));
            break;
        }
        if (!params->TxPacketPacingDisabled)
            PaxSleepMicroseconds(
                params->PacketPacingMicrosecondValue ? params->PacketPacingMicrosecondValue : 2);
        uint32_t goodBytes = 0;
        uint32_t room = DGN_PACKET_BUFFER_SIZE;
        PaxStatus phase = PAX_SUCCESS;
        for (uint32_t attempt = 0;
             goodBytes < perTransmit && attempt < DGN_LOCKSTEP_RECEIVE_ATTEMPTS; ++attempt) {
            if (_DgnWaitForReceivedPacket(node, 0, DGN_RECEIVE_WAIT_MS) == 0) {
                PaxPrintDebugMessage(
                    kProgress,
                    "_DgnGenericTestTransmitAndReceiveLockStepEx - RxResources = 0, timed "
                    "out retry %d of %d\n",
                    static_cast<int>(attempt), DGN_LOCKSTEP_RECEIVE_ATTEMPTS);
                phase = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
                break;
            }
            uint32_t got = room, descriptor = 0;
            const PaxStatus r = PaxReceiveData(h, b.Receive, &got, &descriptor);
            if (r != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "PaxReceiveData failed with %x - %s\n", r, Text(r));
                continue;
            }
            room = got;
            if (!_DgnIsPacketForAdapter(node, b.Receive, params)) {
                PaxPrintDebugMessage(kFailure,
                                     "Packet is not destined for me or header is corrupted\n");
                continue;
            }
            if (params->VerifyReceiveData &&
                !_DgnComparePacketPayload(node, b.Receive, got, b.Transmit, txLength,
                                          params->PacketVerifyPercentage)) {
                phase = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
            ++stats.PacketsReceived;
            goodBytes += txLength;
        }
        status = phase;
        if (StopAfter(phase, params, &failure) || Done(stats, params)) break;
    }
    return Finish(kName, node, params, failure, status);
}

PaxStatus _DgnGenericTestTransmitAndReceiveLockStepWithMngTolerance(DGN_ADAPTER_NODE* node,
                                                                    DGN_TXRX_PARAMETERS* params,
                                                                    const uint8_t* destination,
                                                                    uint16_t length, void* buffer,
                                                                    uint32_t* cancel) {
    static const char* kName = "_DgnGenericTestTransmitAndReceiveLockStepWithMngTolerance";
    const PaxStatus begun = Begin(kName, node, params, cancel);
    if (begun != PAX_SUCCESS) return begun;
    Buffers b;
    if (!b.ok()) return _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    PaxAdapterHandle h = node->AdapterHandle;
    uint16_t txLength = 0;
    PaxStatus status = PAX_SUCCESS, failure = PAX_SUCCESS;
    while (!Cancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        if (txLength == 0 || Rebuild(params)) {
            txLength = BuildPacket(node, params, destination, length, buffer, b.Transmit, nullptr,
                                   nullptr);
            if (txLength == 0) {
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
        }
        _DgnSelectTestQueue(node, params, true);
        status = _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), b.Transmit,
                                   txLength, nullptr);
        if (status != PAX_SUCCESS) break;
        uint32_t rxLength = DGN_PACKET_BUFFER_SIZE, descriptor = 0;
        const PaxStatus got = _DgnPollForAndReceivePacket(
            node, params, PaxGetCurrentReceiveQueue(h), b.Receive, &rxLength, cancel, &descriptor);
        if (got == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
            PaxPrintDebugMessage(kFailure,
                                 "Expected packet is not received. No data corruption "
                                 "occurred, but packet is missing\n");
            status = got;
            if (StopAfter(got, params, &failure)) break;
        } else if (got == DGN_PACKET_FAILED_VALIDATION) {
            PaxPrintDebugMessage(kProgress,
                                 "Unexpected packet detected, possibly MNG packet. Ignoring\n");
            status = PAX_SUCCESS;
        } else if (got != PAX_SUCCESS) {
            status = got;
            break;
        } else if (params->VerifyReceiveData &&
                   !_DgnComparePacketPayload(node, b.Receive, rxLength, b.Transmit, txLength,
                                             params->PacketVerifyPercentage)) {
            PaxPrintDebugMessage(kFailure, "Corrupted packet #%d detected\n",
                                 Low(stats.PacketsReceived));
            status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            if (StopAfter(status, params, &failure)) break;
        }
        if (Done(stats, params)) break;
    }
    return Finish(kName, node, params, failure, status);
}

PaxStatus _DgnGenericTestTransmitAndReceiveLockStepWithTxOffload(DGN_ADAPTER_NODE* node,
                                                                 DGN_TXRX_PARAMETERS* params,
                                                                 const uint8_t* destination,
                                                                 uint16_t length, void* buffer,
                                                                 uint32_t* cancel) {
    static const char* kName = "_DgnGenericTestTransmitAndReceiveLockStepWithTxOffload";
    const PaxStatus begun = Begin(kName, node, params, cancel);
    if (begun != PAX_SUCCESS) return begun;
    Buffers b;
    auto* segments = static_cast<uint8_t*>(PaxAllocateMemory(kSegmentBuffer, __FILE__, __LINE__));
    auto* lengths =
        static_cast<uint16_t*>(PaxAllocateMemory(kSegmentLengths * 2, __FILE__, __LINE__));
    PaxStatus status = PAX_SUCCESS, failure = PAX_SUCCESS;
    if (!b.ok() || segments == nullptr || lengths == nullptr) status = PAX_NOT_ENOUGH_SPACE;
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    PaxAdapterHandle h = node->AdapterHandle;
    const bool tso = (PaxGetEnabledFeatures(h) & DGN_FEATURE_TSO) != 0;
    uint32_t missing = 0;
    while (status == PAX_SUCCESS && !Cancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        const uint16_t txLength =
            _DgnBuildOffloadTestPacket(node, params, destination, length, buffer, b.Transmit);
        if (txLength == 0) {
            status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            break;
        }
        uint32_t expected = 1;
        if (tso) {
            uint32_t count = 0;
            if (_DgnSegmentPacketForTso(node, b.Transmit, txLength, segments, kSegmentBuffer,
                                        lengths, kSegmentLengths, &count) != PAX_SUCCESS) {
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
            expected = count;
        }
        _DgnSelectTestQueue(node, params, true);
        status = _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), b.Transmit,
                                   txLength, nullptr);
        if (status != PAX_SUCCESS) break;
        for (uint32_t i = 0; i < expected && status == PAX_SUCCESS; ++i) {
            const uint32_t rxQueue = PaxGetCurrentReceiveQueue(h);
            if (_DgnWaitForReceivedPacket(node, rxQueue, DGN_RECEIVE_WAIT_MS) == 0) {
                PaxPrintDebugMessage(
                    kProgress,
                    "_DgnGenericTestTransmitAndReceiveLockStepWithTxOffload - RxResources = "
                    "0, timed out retry %d or %d\n",
                    static_cast<int>(i), static_cast<int>(expected));
                status = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
                break;
            }
            uint32_t got = DGN_PACKET_BUFFER_SIZE, descriptor = 0;
            if (PaxReceiveDataOnQueue(h, rxQueue, b.Receive, &got, &descriptor) != PAX_SUCCESS ||
                !_DgnIsPacketForAdapter(node, b.Receive, params)) {
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
            ++stats.PacketsReceived;
            const bool same =
                tso ? _DgnComparePacketWhole(node, b.Receive, got, segments + i * (lengths[0]),
                                             lengths[i], 100)
                    : _DgnComparePacketPayload(node, b.Receive, got, b.Transmit, txLength,
                                               params->PacketVerifyPercentage);
            if (!same) {
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                PaxPrintDebugMessage(kFailure, "   Returning code 0x%08x - %s\n", status,
                                     Text(status));
            }
        }
        const bool missed = status == DGN_EXPECTED_PACKET_NOT_RECEIVED;
        if (StopAfter(status, params, &failure) || (missed && ++missing > kMaxMissingWithTxOffload))
            break;
        status = PAX_SUCCESS;
        if (Done(stats, params)) break;
    }
    if (segments != nullptr) PaxFreeAllocatedMemory(segments, __FILE__, __LINE__);
    if (lengths != nullptr) PaxFreeAllocatedMemory(lengths, __FILE__, __LINE__);
    return Finish(kName, node, params, failure, status);
}

// ---- Threaded per-queue variant -------------------------------------------------------------

DGN_THREAD_CONTEXT* _DgnAllocateThreadContexts(DGN_ADAPTER_NODE* node, PaxSpinLock* lock,
                                               uint32_t count) {
    if (node == nullptr || count == 0) return nullptr;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Allocating %d thread contexts\n",
                         static_cast<int>(count));
    auto* threads = static_cast<DGN_THREAD_CONTEXT*>(PaxAllocateMemory(
        static_cast<uint32_t>(count * sizeof(DGN_THREAD_CONTEXT)), __FILE__, __LINE__));
    auto* queues = static_cast<DGN_QUEUE_CONTEXT*>(PaxAllocateMemory(
        static_cast<uint32_t>(count * sizeof(DGN_QUEUE_CONTEXT)), __FILE__, __LINE__));
    bool ok = threads != nullptr && queues != nullptr;
    for (uint32_t i = 0; ok && i < count; ++i) {
        if (node->HeaderStack == nullptr) break;
        queues[i].HeaderStack = static_cast<DGN_HEADER_STACK*>(
            PaxAllocateMemory(static_cast<uint32_t>(sizeof(DGN_HEADER_STACK)), __FILE__, __LINE__));
        if (queues[i].HeaderStack == nullptr)
            ok = false;
        else
            std::memcpy(queues[i].HeaderStack, node->HeaderStack, sizeof(DGN_HEADER_STACK));
    }
    if (!ok) {
        for (uint32_t i = 0; queues != nullptr && i < count; ++i)
            if (queues[i].HeaderStack != nullptr)
                PaxFreeAllocatedMemory(queues[i].HeaderStack, __FILE__, __LINE__);
        if (queues != nullptr) PaxFreeAllocatedMemory(queues, __FILE__, __LINE__);
        if (threads != nullptr) PaxFreeAllocatedMemory(threads, __FILE__, __LINE__);
        return nullptr;
    }
    node->QueueContexts = queues;
    node->QueueContextCount = count;
    if (lock != nullptr) PaxInitializeSpinLock(lock);
    return threads;
}

void _DgnFreeThreadContexts(DGN_ADAPTER_NODE* node, DGN_THREAD_CONTEXT* contexts, uint32_t count) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Freeing thread contexts\n");
    if (node != nullptr && node->QueueContexts != nullptr) {
        for (uint32_t i = 0; i < count && i < node->QueueContextCount; ++i)
            if (node->QueueContexts[i].HeaderStack != nullptr)
                PaxFreeAllocatedMemory(node->QueueContexts[i].HeaderStack, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(node->QueueContexts, __FILE__, __LINE__);
        node->QueueContexts = nullptr;
        node->QueueContextCount = 0;
    }
    if (contexts != nullptr) PaxFreeAllocatedMemory(contexts, __FILE__, __LINE__);
}

void _DgnSumThreadCounters(DGN_ADAPTER_NODE* node, uint32_t count) {
    if (node == nullptr || node->QueueContexts == nullptr) return;
    uint64_t sent = 0, received = 0;
    for (uint32_t i = 0; i < count && i < node->QueueContextCount; ++i) {
        sent += std::atomic_ref<uint64_t>(node->QueueContexts[i].SentPackets).load();
        received += std::atomic_ref<uint64_t>(node->QueueContexts[i].ReceivedPackets).load();
    }
    node->Statistics.PacketsSent = sent;
    node->Statistics.PacketsReceived = received;
    node->Statistics.VerifyErrors = 0;
}

PaxStatus _DgnRunTxRxThreads(uint32_t (*routine)(void*), DGN_THREAD_CONTEXT* contexts,
                             uint32_t count) {
    if (routine == nullptr || contexts == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Creating %d threads\n", static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
        PaxCreateThread(routine, &contexts[i], &contexts[i].Thread);
    DGN_ADAPTER_NODE* node = contexts[0].Node;
    for (uint32_t i = 0; i < count; ++i)
        while (PaxIsThreadRunning(&contexts[i].Thread)) {
            PaxSleepMilliseconds(50);
            if (i >= 2) _DgnSumThreadCounters(node, count);
        }
    _DgnSumThreadCounters(node, count);
    return PAX_SUCCESS;
}

uint32_t _DgnGenericTransmitReceiveThread(void* argument) {
    auto* context = static_cast<DGN_THREAD_CONTEXT*>(argument);
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Starting Thread.  Context ptr => %p\n", argument);
    DGN_ADAPTER_NODE* node = context->Node;
    DGN_TXRX_PARAMETERS* params = context->Parameters;
    const uint32_t q = context->QueueIndex;
    DGN_QUEUE_CONTEXT& queue = node->QueueContexts[q];
    const uint32_t loopback = node->LinkState.LoopbackMode;
    const bool toQueue = loopback >= 1 && loopback <= 4;
    PaxMakeIndexedMacAddress(
        toQueue && context->Destination != nullptr ? context->Destination : node->MacAddress, q,
        queue.MacAddress);
    // The queue builds from its own copy of the stack.
    DGN_ADAPTER_NODE* local = static_cast<DGN_ADAPTER_NODE*>(
        PaxAllocateMemory(static_cast<uint32_t>(sizeof(DGN_ADAPTER_NODE)), __FILE__, __LINE__));
    if (local == nullptr) {
        context->Result = PAX_NOT_ENOUGH_SPACE;
        return 0;
    }
    std::memcpy(local, node, sizeof(DGN_ADAPTER_NODE));
    local->HeaderStack = queue.HeaderStack;
    // The first queue's counts: what every thread's completion and lines go by.
    DGN_QUEUE_CONTEXT& first = node->QueueContexts[0];
    const bool checkVlan = params->VlanFilteringEnabled && params->VlanStrippingEnabled;
    PaxStatus status = PAX_SUCCESS, failure = PAX_SUCCESS;
    uint16_t txLength = 0;
    uint32_t ipsecIndex = 0, tupleIndex = 0;
    uint16_t vlanId = 0;
    while (!Cancelled(context->Cancel)) {
        if (q == 0) _DgnDetermineAndRunTxRxCallback(node);
        if (txLength == 0 || Rebuild(params)) {
            txLength = BuildPacket(local, params, toQueue ? queue.MacAddress : context->Destination,
                                   context->BuilderLength, context->BuilderBuffer,
                                   queue.TransmitBuffer, &ipsecIndex, &tupleIndex);
            if (txLength == 0) {
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
            if (!toQueue) std::memcpy(queue.TransmitBuffer + 6, queue.MacAddress, 6);
        }
        uint32_t flags = 1;
        _DgnSetNextVlanTag(node, params, &flags, &vlanId);
        status = _DgnSendOnePacket(node, params, q, queue.TransmitBuffer, txLength, &flags);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "PaxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                                 static_cast<int>(q), status, Text(status));
            break;
        }
        status = ReceivePhase(node, params, q, queue.ReceiveBuffer, queue.TransmitBuffer, txLength,
                              flags, vlanId, checkVlan,
                              "_DgnGenericTransmitReceiveThread - RxResources = 0, timed out "
                              "retry %d of %d\n",
                              &first.ReceivedPackets, &first.SentPackets, context->Cancel);
        if (StopAfter(status, params, &failure)) break;
        const uint64_t received = std::atomic_ref<uint64_t>(first.ReceivedPackets).load();
        const bool rxDone = _DgnReceiveLimitReached(received, params->PacketsToReceive);
        if (rxDone && params->PacketsToReceive != 0 &&
            params->PacketsToReceive != DGN_NO_PACKET_LIMIT)
            PaxPrintDebugMessage(kProgress, "RxDone - PacketsSent = %d/%d\n", Low(received),
                                 Low(params->PacketsToReceive));
        if (rxDone && _DgnTransmitLimitReached(std::atomic_ref<uint64_t>(first.SentPackets).load(),
                                               params->PacketsToSend))
            break;
    }
    PaxFreeAllocatedMemory(local, __FILE__, __LINE__);
    context->Result = failure != PAX_SUCCESS ? failure : status;
    return 0;
}

// ---- Multi-adapter engines --------------------------------------------------------------------

PaxStatus _DgnGenericMultipleAdapterTxRx(DGN_TXRX_PARAMETERS* params, uint16_t length, void* buffer,
                                         uint32_t* cancel) {
    if (params == nullptr) return PAX_INVALID_PARAMETER;
    DGN_MULTI_ADAPTER_ENTRY* entries = _DgnGetMultiAdapterList();
    const uint32_t count = _DgnGetMultiAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].Role == DGN_MULTI_ROLE_NONE) continue;
        PaxPrintDebugMessage(kProgress, "Polling for link on adapter %d\n", static_cast<int>(i));
        if (!_DgnPollForLink(entries[i].Node, cancel, 0, params->IgnoreLinkStatus)) {
            PaxPrintDebugMessage(kFailure, "Adapter %d does not have link, breaking\n",
                                 static_cast<int>(i));
            return PAX_ADAPTER_NO_LINK;
        }
    }
    PaxPrintDebugMessage(kProgress, "Adapters have link. Proceeding with the test.\n");
    constexpr uint32_t kCopy = 2048;
    if (params->PacketSize > 0x2FF0) params->PacketSize = 0x2FF0;
    auto* receive = static_cast<uint8_t*>(PaxAllocateMemory(kCopy, __FILE__, __LINE__));
    auto* build =
        static_cast<uint8_t*>(PaxAllocateMemory(DGN_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
    uint8_t* copies[DGN_MULTI_ADAPTER_MAX] = {};
    uint16_t lengths[DGN_MULTI_ADAPTER_MAX] = {};
    bool ok = receive != nullptr && build != nullptr;
    for (uint32_t i = 0; ok && i < count; ++i) {
        copies[i] = static_cast<uint8_t*>(PaxAllocateMemory(kCopy, __FILE__, __LINE__));
        if (copies[i] == nullptr) {
            PaxPrintDebugMessage(
                kFailure, "_DgnGenericMultipleAdapterTxRx: Allocation of TxPacket[%d] failed!\n",
                static_cast<int>(i));
            ok = false;
        }
    }
    PaxStatus result = ok ? PAX_SUCCESS : PAX_INVALID_PARAMETER;
    for (uint32_t i = 0; ok && i < count; ++i) {
        DgnClearStatistics(entries[i].Node);
        entries[i].Node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    }
    uint32_t ipsecIndex = 0;
    bool stop = !ok;
    while (!stop && !Cancelled(cancel)) {
        for (uint32_t i = 0; i < count && !stop; ++i) {
            DGN_MULTI_ADAPTER_ENTRY& e = entries[i];
            DGN_ADAPTER_NODE* node = e.Node;
            if (lengths[i] == 0 || RandomData(params)) {
                _DgNsetIpSec(node, params, ipsecIndex++);
                const uint16_t built =
                    DgnBuildTestPacket(node, params, e.MacAddress, length, buffer, build);
                lengths[i] = built;
                std::memcpy(copies[i], build, built < kCopy ? built : kCopy);
            }
            if (e.Role == DGN_MULTI_ROLE_TRANSMIT_RECEIVE || e.Role == DGN_MULTI_ROLE_RECEIVE) {
                bool allPassed = true, first = true, lastOk = false;
                for (;;) {
                    uint32_t got = kCopy, status = 0;
                    if (PaxReceiveData(node->AdapterHandle, receive, &got, &status) != PAX_SUCCESS)
                        break;
                    lastOk = true;
                    bool accepted = true;
                    if (first)
                        accepted = got > 13 && (params->AcceptBroadcastPackets ||
                                                std::memcmp(receive, e.MacAddress, 6) == 0);
                    first = false;
                    if (accepted && params->VerifyReceiveData)
                        allPassed = _DgnComparePacketPayload(
                                        node, receive, got, copies[i],
                                        lengths[i] < kCopy ? lengths[i] : kCopy, 100) &&
                                    allPassed;
                    if (!accepted) allPassed = false;
                    if (status == 1) break;
                }
                if (lastOk)
                    ++(allPassed ? node->Statistics.PacketsReceived
                                 : node->Statistics.ReceivedBadPackets);
            }
            if (e.Role == DGN_MULTI_ROLE_TRANSMIT_RECEIVE || e.Role == DGN_MULTI_ROLE_TRANSMIT) {
                bool sentAll = true;
                for (uint32_t at = 0; at < lengths[i]; at += kCopy) {
                    const uint32_t part = lengths[i] - at < kCopy ? lengths[i] - at : kCopy;
                    uint32_t flags = at + part >= lengths[i] ? 1 : 0;
                    if (PaxTransmitData(node->AdapterHandle, copies[i], part, &flags) !=
                        PAX_SUCCESS)
                        sentAll = false;
                }
                if (sentAll) _DgnCountTransmittedPacket(node, params);
                if (!params->TxPacketPacingDisabled)
                    PaxSleepMicroseconds(params->PacketPacingMicrosecondValue
                                             ? params->PacketPacingMicrosecondValue
                                             : 100);
                if (params->PacketsToSend != DGN_NO_PACKET_LIMIT &&
                    node->Statistics.PacketsSent == params->PacketsToSend)
                    stop = true;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        if (copies[i] != nullptr) PaxFreeAllocatedMemory(copies[i], __FILE__, __LINE__);
    if (receive != nullptr) PaxFreeAllocatedMemory(receive, __FILE__, __LINE__);
    if (build != nullptr) PaxFreeAllocatedMemory(build, __FILE__, __LINE__);
    return result;
}

PaxStatus _DgnRunMultipleAdapterTxRx(DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                                     uint16_t length, void* buffer, uint32_t* cancel) {
    if (params == nullptr) return PAX_INVALID_PARAMETER;
    DGN_MULTI_ADAPTER_ENTRY* entries = _DgnGetMultiAdapterList();
    const uint32_t count = _DgnGetMultiAdapterCount();
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].Node == nullptr) return PAX_INVALID_PARAMETER;
    for (uint32_t i = 0; i < count; ++i) {
        PaxAdapterHandle h = entries[i].Node->AdapterHandle;
        if (link != nullptr) {
            PaxLinkState state{};
            state.Size = sizeof state;
            PaxResetLink(h, link, &state);
        }
        PaxStartAdapter(h);
        PaxSetTransmitUnit(h, true);
        PaxSetReceiveUnit(h, true);
        PaxSetCurrentTxQueue(
            h, params->TxQueueNumber == DGN_ROUND_ROBIN_QUEUE ? 0 : params->TxQueueNumber);
        PaxSetCurrentRxQueue(
            h, params->RxQueueNumber == DGN_ROUND_ROBIN_QUEUE ? 0 : params->RxQueueNumber);
    }
    const PaxStatus status = _DgnGenericMultipleAdapterTxRx(params, length, buffer, cancel);
    for (uint32_t i = 0; i < count; ++i) PaxStopAdapter(entries[i].Node->AdapterHandle);
    return status;
}

PaxStatus _DgnGenericMultiTransmitAndReceiveLockStep(DGN_TXRX_PARAMETERS* params,
                                                     uint32_t* cancel) {
    if (params == nullptr) return PAX_INVALID_PARAMETER;
    DGN_MULTI_ADAPTER_ENTRY* entries = _DgnGetMultiAdapterList();
    const uint32_t count = _DgnGetMultiAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        DGN_ADAPTER_NODE* node = entries[i].Node;
        _DgnSelectTestQueue(node, params, true);
        _DgnSelectTestQueue(node, params, false);
        if (!_DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus)) {
            PaxPrintDebugMessage(
                kFailure, "_DgnGenericMultiTransmitAndReceiveLockStep: No link adapter %d.\n",
                static_cast<int>(i));
            entries[i].NoLink = 1;
            return PAX_ADAPTER_NO_LINK;
        }
    }
    auto* receive =
        static_cast<uint8_t*>(PaxAllocateMemory(DGN_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
    uint8_t* packets[DGN_MULTI_ADAPTER_MAX] = {};
    uint16_t lengths[DGN_MULTI_ADAPTER_MAX] = {};
    bool ok = receive != nullptr;
    for (uint32_t i = 0; ok && i < count; ++i) {
        packets[i] =
            static_cast<uint8_t*>(PaxAllocateMemory(DGN_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
        ok = packets[i] != nullptr;
    }
    PaxStatus status = PAX_SUCCESS, failure = PAX_SUCCESS;
    bool done = !ok;
    while (!done && !Cancelled(cancel)) {
        done = true;
        for (uint32_t i = 0; i < count; ++i) {
            DGN_MULTI_ADAPTER_ENTRY& e = entries[i];
            if (e.Role == DGN_MULTI_ROLE_NONE) continue;
            DGN_ADAPTER_NODE* node = e.Node;
            DGN_ADAPTER_STATISTICS& stats = node->Statistics;
            if (_DgnReceiveLimitReached(stats.PacketsReceived, params->PacketsToReceive) &&
                _DgnTransmitLimitReached(stats.PacketsSent, params->PacketsToSend))
                continue;
            done = false;
            node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
            if (lengths[i] == 0 || RandomData(params)) {
                lengths[i] = DgnBuildTestPacket(node, params, e.MacAddress, 0, nullptr, packets[i]);
                if (lengths[i] == 0) {
                    status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                    done = true;
                    break;
                }
            }
            uint32_t flags = 1;
            status = PaxTransmitData(node->AdapterHandle, packets[i], lengths[i], &flags);
            if (status != PAX_SUCCESS) {
                done = true;
                break;
            }
            _DgnCountTransmittedPacket(node, params);
            if (!params->TxPacketPacingDisabled)
                PaxSleepMicroseconds(params->PacketPacingMicrosecondValue
                                         ? params->PacketPacingMicrosecondValue
                                         : 2);
            const uint32_t rxQueue = PaxGetCurrentReceiveQueue(node->AdapterHandle);
            if (_DgnWaitForReceivedPacket(node, rxQueue, DGN_RECEIVE_WAIT_MS) == 0) {
                PaxPrintDebugMessage(kFailure, "Expected packet not received.\n");
                status = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
                Keep(&failure, status);
                continue;
            }
            uint32_t got = DGN_PACKET_BUFFER_SIZE, descriptor = 0;
            status =
                PaxReceiveDataOnQueue(node->AdapterHandle, rxQueue, receive, &got, &descriptor);
            if (status != PAX_SUCCESS) continue;
            if (!params->VerifyReceiveData ||
                _DgnComparePacketPayload(node, receive, got, packets[i], lengths[i],
                                         params->PacketVerifyPercentage))
                ++stats.PacketsReceived;
            else
                Keep(&failure, _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION));
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        if (packets[i] != nullptr) PaxFreeAllocatedMemory(packets[i], __FILE__, __LINE__);
    if (receive != nullptr) PaxFreeAllocatedMemory(receive, __FILE__, __LINE__);
    return failure != PAX_SUCCESS ? failure : status;
}

PaxStatus _DgnLaunchMultipleAdapterExternalLoopback(DGN_TXRX_PARAMETERS* params, uint32_t speed,
                                                    uint32_t* cancel) {
    DGN_MULTI_ADAPTER_ENTRY* entries = _DgnGetMultiAdapterList();
    const uint32_t count = _DgnGetMultiAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        const PaxStatus status = _DgnSetLinkSpeedForTest(entries[i].Node, speed, params);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kFailure, "_DgnLaunchMultipleAdapterExternalLoopback: Setup External Failed\n");
            return status;
        }
    }
    return _DgnGenericMultiTransmitAndReceiveLockStep(params, cancel);
}
