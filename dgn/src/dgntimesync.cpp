// The time-sync master and slave tests (see dgntimesync.h).
#include "dgn/src/dgntimesync.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kMeasure = PAX_DEBUG_TIMESYNC;
constexpr uint32_t kBufferSize = DGN_PACKET_BUFFER_SIZE;
constexpr uint32_t kPtpHeader = 34;
constexpr uint32_t kStampTries = 6;
constexpr uint32_t kStampPauseUs = 100;
constexpr uint32_t kSendTries = 11;
constexpr uint16_t kNoOffset = 0x4000;  // a located message at or beyond this is none
// The pause of a round that found nothing: the messages come an interval apart, and their times
// are the adapters' stamps, so looking again sooner gains nothing.
constexpr uint32_t kIdlePauseUs = 200;
// The fixed time within which the slave trusts an average adjustment enough to tune the
// frequency: 64 microseconds.
constexpr PaxScaledTime kFrequencyWindow{64, 3};

uint64_t GetLe64(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{at[i]} << (8 * i);
    return v;
}

int Hi(uint64_t v) {
    return static_cast<int>(static_cast<uint32_t>(v >> 32));
}

unsigned Lo(uint64_t v) {
    return static_cast<uint32_t>(v);
}

void UpdateSdp(DGN_ADAPTER_NODE* node, const DGN_TIMESYNC_PARAMETERS* t) {
    if (t->EnableSdpClockOutput) PaxUpdateSdpTargetTime(node->AdapterHandle);
}

// What a taken PTP frame says: its message type and sequence id (from the header, in host order)
// and where its payload starts; false for any other frame.
struct PtpFrame {
    uint8_t Type = 0;
    uint16_t HeaderSequence = 0;
    uint16_t ReceiveSequence = 0;
    const uint8_t* Payload = nullptr;
};

// Reads the receive sequence id and time stamp of a passed frame, then classifies it.
bool TakePtp(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* t, const uint8_t* frame,
             uint32_t length, PtpFrame* out) {
    PaxAdapterHandle h = node->AdapterHandle;
    uint16_t sequence = 0;
    const PaxStatus hasSequence = PaxGetRxTimestampSequenceId(h, &sequence);
    PaxReadRxTimestamp(h, &t->RxTimestamp);
    uint32_t type = 0;
    uint16_t at = _DgnLocatePtpMessage(frame, length, &type);
    if (at >= kNoOffset) at = 0;
    if ((type != DGN_HEADER_PTP && type != DGN_HEADER_VLAN_PTP) || at + kPtpHeader > length)
        return false;
    uint8_t header[kPtpHeader];
    std::memcpy(header, frame + at, kPtpHeader);
    _DgnSwapPtpHeader(header);
    out->Type = header[0];
    out->HeaderSequence = static_cast<uint16_t>(header[30] | header[31] << 8);
    // An adapter that cannot tell the sequence id of its stamp takes the header's.
    out->ReceiveSequence = hasSequence == PAX_NOT_IMPLEMENTED ? out->HeaderSequence : sequence;
    uint64_t chain = 0;
    const uint16_t payload = _DgnParseReceivedHeaders(frame, length, &chain);
    out->Payload = payload + 8u <= length ? frame + payload : nullptr;
    return true;
}

// Up to 11 tries of a message until one leaves a transmit time stamp; true when one did.
bool SendStamped(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* t, uint8_t type,
                 uint16_t sequence, uint16_t* bump) {
    for (uint32_t tries = 0; tries < kSendTries; ++tries) {
        UpdateSdp(node, t);
        if (bump != nullptr) sequence = ++*bump;
        _DgnSendTimesyncMessage(node, t, type, sequence, 0);
        if (t->TxTimestamp != 0) return true;
    }
    return false;
}

}  // namespace

PaxStatus _DgnSendTimesyncMessage(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* t, uint8_t type,
                                  uint16_t sequenceId, uint64_t timestamp) {
    if (node == nullptr || t == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxClearTxTimestamp(h);
    DgnBuffer frame(kBufferSize);
    if (!frame) return PAX_NOT_ENOUGH_SPACE;
    _DgnClearPacketHeaders(node);
    _DgnAddPacketHeader(node, DGN_HEADER_TCP);
    _DgnAddPacketHeader(node, DGN_HEADER_IPV4);
    _DgnAddPtpHeader(node, type, sequenceId);
    _DgnAddPacketHeader(node, DGN_HEADER_ETHERNET);
    uint8_t stamp[8];
    for (int i = 0; i < 8; ++i) stamp[i] = static_cast<uint8_t>(timestamp >> (8 * i));
    // The frame is the headers and the stamp: a size of exactly that, the stamp as its payload.
    DGN_TXRX_PARAMETERS p = t->TxrxParameters;
    uint32_t headers = 0;
    _DgnSumHeaderLengths(node, &headers);
    p.PacketFormat = 0xFF000000u | DGN_PATTERN_BUFFER;
    p.PacketSize = headers + sizeof stamp;
    p.GenerateRandomPacketSize = 0;
    const uint16_t length = _DgnBuildPacketFromHeaders(node, &p, stamp, sizeof stamp, frame.get());
    _DgnSelectTestQueue(node, &t->TxrxParameters, true);
    uint32_t flags = 1;
    const PaxStatus status = _DgnSendOnePacket(
        node, &t->TxrxParameters, PaxGetCurrentTransmitQueue(h), frame.get(), length, &flags);
    t->TxTimestamp = 0;
    for (uint32_t i = 0;
         i < kStampTries && PaxReadTxTimestamp(h, &t->TxTimestamp) == PAX_NO_TIMESTAMP; ++i)
        PaxSleepMicroseconds(kStampPauseUs);
    return status;
}

PaxStatus _DgnGenericTestTimesyncMasterMode(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* t,
                                            uint32_t* cancel) {
    PaxPrintDebugMessage(kLine, "Entering _DgnGenericTestTimesyncMasterMode\n");
    PaxPrintDebugMessage(kLine, "This routine performs timesync in master mode.  This means\n");
    PaxPrintDebugMessage(kLine, "that we transmit sync and follow_up packets at a specified\n");
    PaxPrintDebugMessage(kLine, "interval.  We also respond to delay request packets\n");
    if (node == nullptr || t == nullptr) {
        PaxPrintDebugMessage(kFailure, "Invalid adapter node so test cannot be run\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxAdapterHandle h = node->AdapterHandle;
    const uint64_t interval = PaxDivideScaledTimes(t->ClockPeriod, t->SyncInterval);
    UpdateSdp(node, t);
    UpdateSdp(node, t);
    _DgnDetermineAndRunTxRxCallback(node);
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    DgnBuffer frame(kBufferSize);
    if (!frame) return PAX_SUCCESS;
    _DgnStreamWaitForLink(node, &t->TxrxParameters, cancel);
    PaxStatus status = PAX_SUCCESS;
    uint64_t lastSync = 0;
    while (!_DgnIsCancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        UpdateSdp(node, t);
        frame.Clear();
        uint32_t length = kBufferSize, writeBack[8] = {};
        status = PaxReceiveDataAndDescriptor(h, frame.get(), &length, writeBack, nullptr);
        PtpFrame m;
        if (status == PAX_SUCCESS &&
            _DgnProcessReceivedPacket(node, &t->TxrxParameters, frame.get(), length, nullptr, 0) &&
            TakePtp(node, t, frame.get(), length, &m) && m.Type == DGN_PTP_DELAY_REQ &&
            m.HeaderSequence == m.ReceiveSequence) {
            ++t->DelayRequestsReceived;
            if (t->RxTimestamp != 0) {
                status = _DgnSendTimesyncMessage(node, t, DGN_PTP_DELAY_RESP, t->SequenceId,
                                                 t->RxTimestamp);
                ++t->DelayResponsesSent;
            }
        }
        PaxReadSystemTime(h, &t->SystemTime);
        if (t->SystemTime - lastSync > interval) {
            if (SendStamped(node, t, DGN_PTP_SYNC, 0, &t->SequenceId)) ++t->SyncsSent;
            if (t->TxTimestamp != 0) {
                status = _DgnSendTimesyncMessage(node, t, DGN_PTP_FOLLOW_UP, t->SequenceId,
                                                 t->TxTimestamp);
                ++t->FollowUpsSent;
            }
            PaxReadSystemTime(h, &lastSync);
        } else if (status != PAX_SUCCESS) {
            // Nothing came and nothing is due: let the time pass.
            PaxSleepMicroseconds(kIdlePauseUs);
        }
    }
    return status == PAX_RESOURCE_UNAVAILABLE ? PAX_SUCCESS : status;
}

PaxStatus _DgnGenericTestTimesyncSlaveMode(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* t,
                                           uint32_t* cancel) {
    PaxPrintDebugMessage(kLine, "Entering _DgnGenericTestTimesyncSlaveMode\n");
    PaxPrintDebugMessage(kLine, "This routine performs timesync in slave mode.  This means\n");
    PaxPrintDebugMessage(kLine, "that we transmit delay request packets periodically, and \n");
    PaxPrintDebugMessage(kLine, "respond to sync events.\n");
    if (node == nullptr || t == nullptr) {
        PaxPrintDebugMessage(kFailure, "Invalid adapter node so test cannot be run\n");
        return PAX_INVALID_PARAMETER;
    }
    // Without samples there is no average to take: refused before anything runs.
    if (t->SamplesPerAdjustment == 0) {
        PaxPrintDebugMessage(kFailure, "SamplesPerAdjustment is 0 so test cannot be run\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(
        kMeasure, "Timesync, T1 Hi, T1 Lo, T2 Hi, T2 Lo, T3 Hi, T3 Lo, T4 Hi, T4 Lo, Delay\n");
    PaxPrintDebugMessage(kMeasure, "Adjustment Buffer, Hi Time, Lo Time, Hi Adj, Lo Adj\n");
    _DgnDetermineAndRunTxRxCallback(node);
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    DgnBuffer frame(kBufferSize);
    const uint32_t n = t->SamplesPerAdjustment;
    t->Samples = static_cast<DGN_TIMESYNC_SAMPLE*>(PaxAllocateMemory(
        static_cast<uint32_t>(n * sizeof(DGN_TIMESYNC_SAMPLE)), __FILE__, __LINE__));
    t->SampleIndex = 0;
    if (!frame || t->Samples == nullptr) {
        if (t->Samples != nullptr) PaxFreeAllocatedMemory(t->Samples, __FILE__, __LINE__);
        t->Samples = nullptr;
        return PAX_SUCCESS;
    }
    _DgnStreamWaitForLink(node, &t->TxrxParameters, cancel);
    const uint64_t limit = PaxDivideScaledTimes(t->ClockPeriod, kFrequencyWindow);
    PaxStatus status = PAX_SUCCESS;
    while (!_DgnIsCancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        UpdateSdp(node, t);
        frame.Clear();
        uint32_t length = kBufferSize, descriptor = 0;
        const PaxStatus taken = PaxReceiveData(h, frame.get(), &length, &descriptor);
        if (taken != PAX_SUCCESS) {
            PaxSleepMicroseconds(kIdlePauseUs);
            continue;
        }
        status = taken;
        PtpFrame m;
        if (!_DgnProcessReceivedPacket(node, &t->TxrxParameters, frame.get(), length, nullptr, 0) ||
            !TakePtp(node, t, frame.get(), length, &m))
            continue;
        if (m.Type == DGN_PTP_SYNC && m.HeaderSequence == m.ReceiveSequence) {
            t->T1 = t->T2 = 0;
            t->SequenceId = m.HeaderSequence;
            ++t->SyncsReceived;
            t->T2 = t->RxTimestamp;
        } else if (m.Type == DGN_PTP_FOLLOW_UP && m.HeaderSequence == t->SequenceId &&
                   m.Payload != nullptr) {
            t->T1 = GetLe64(m.Payload);
            ++t->FollowUpsReceived;
            t->T4 = 0;
            if (SendStamped(node, t, DGN_PTP_DELAY_REQ, t->SequenceId, nullptr)) {
                t->T3 = t->TxTimestamp;
                ++t->DelayRequestsSent;
            }
        } else if (m.Type == DGN_PTP_DELAY_RESP && m.HeaderSequence == t->SequenceId &&
                   m.ReceiveSequence == t->SequenceId && m.Payload != nullptr) {
            t->T4 = GetLe64(m.Payload);
            ++t->DelayResponsesReceived;
            if (t->T1 != 0 && t->T2 != 0 && t->T3 != 0 && t->T4 != 0) {
                t->MeanPathDelay = static_cast<int64_t>((t->T4 + t->T2) - t->T1 - t->T3) / 2;
                PaxReadSystemTime(h, &t->SystemTime);
                const int64_t adjustment = static_cast<int64_t>(t->T1 - t->T2) + t->MeanPathDelay;
                if (!t->NoClockAdjust) PaxAdjustSystemTime(h, adjustment);
                t->Samples[t->SampleIndex++] = {adjustment, t->T1};
                PaxPrintDebugMessage(kMeasure, "Timesync, %d,%u,%d,%u,%d,%u,%d,%u,%d\n", Hi(t->T1),
                                     Lo(t->T1), Hi(t->T2), Lo(t->T2), Hi(t->T3), Lo(t->T3),
                                     Hi(t->T4), Lo(t->T4),
                                     static_cast<int>(static_cast<uint32_t>(t->MeanPathDelay)));
            }
        }
        if (t->SampleIndex >= n) {
            int64_t sum = 0;
            for (uint32_t i = 0; i < n; ++i) sum += t->Samples[i].Adjustment;
            const uint64_t span = t->Samples[n - 1].T1 - t->Samples[0].T1;
            const int64_t average = sum / static_cast<int64_t>(n);
            const uint64_t rate = span / n;
            const uint64_t magnitude =
                average < 0 ? uint64_t(0) - static_cast<uint64_t>(average) : uint64_t(average);
            if (magnitude < limit && !t->NoClockAdjust) {
                UpdateSdp(node, t);
                PaxAdjustClockFrequency(h, rate, average);
            }
            PaxPrintDebugMessage(kMeasure, "Adjustment Buffer, %d,%u,%d,%u\n", Hi(span), Lo(span),
                                 Hi(static_cast<uint64_t>(sum)), Lo(static_cast<uint64_t>(sum)));
            t->SampleIndex = 0;
        }
    }
    // The run's samples go with it.
    PaxFreeAllocatedMemory(t->Samples, __FILE__, __LINE__);
    t->Samples = nullptr;
    return status;
}

PaxStatus DgnTestTimeSyncMasterSlave(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* t,
                                     uint32_t* cancel) {
    if (node == nullptr || t == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    if (!PaxIsFeatureSupported(h, DGN_TIMESYNC_FEATURES)) return _DgnMakeStatus(DGN_NOT_SUPPORTED);
    PaxSetCurrentTxQueue(h, t->TxrxParameters.TxQueueNumber);
    PaxSetCurrentRxQueue(h, t->TxrxParameters.RxQueueNumber);
    PaxSetTimeSyncMode(h, t->SlaveMode);
    PaxSetTimeSyncClockPeriod(h, t->ClockPeriod);
    if (t->EnableSdpClockOutput && PaxSetSdpClockOutput(h, t->SdpClockOutputRate, 1) != PAX_SUCCESS)
        t->EnableSdpClockOutput = 0;
    const PaxStatus ready = _DgnStartAdapterForTest(node, &t->TxrxParameters, nullptr, 1);
    if (ready == DGN_ADAPTER_NOT_READY) return ready;
    node->TestState = DGN_TEST_STATE_RUNNING;
    DgnFuncTimesyncSlaveFn slave = node->TestFunctions.DgnFuncTimesyncSlave;
    DgnFuncTimesyncMasterFn master = node->TestFunctions.DgnFuncTimesyncMaster;
    PaxStatus status = PAX_NOT_IMPLEMENTED;
    if (t->SlaveMode != 0 && slave != nullptr) status = slave(node, t, cancel);
    if (t->SlaveMode == 0 && master != nullptr) status = master(node, t, cancel);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}
