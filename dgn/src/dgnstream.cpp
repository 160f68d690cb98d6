// The streaming transmit and receive engines (see dgnstream.h).
#include "dgn/src/dgnstream.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnsecurity.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgntestservices.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/base/regular_file.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP;
// The lines that say why a run ended go out under the failure masks, where a reader of a
// failed run looks for them.
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kBufferSize = DGN_PACKET_BUFFER_SIZE;
constexpr uint32_t kThreadPollMs = 100;
constexpr uint32_t kForcedSpeedSettleMs = 5000;
constexpr uint32_t kForcedSpeedConfirmMs = 1000;
constexpr uint32_t kDumpCompareStart = 44;
// How long the dump test waits after its last frame for the frames still coming back.
constexpr uint32_t kDumpDrainMs = 200;
constexpr uint32_t kEthernetHeader = 14;
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kVerifyDestination[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

void Raise(uint64_t* counter, uint64_t amount = 1) {
    std::atomic_ref<uint64_t>(*counter).fetch_add(amount, std::memory_order_relaxed);
}

uint64_t Read(const uint64_t& counter) {
    return std::atomic_ref<const uint64_t>(counter).load(std::memory_order_relaxed);
}

const char* Text(PaxStatus status) {
    return PaxGetStatusCodeText(status);
}

bool RandomAny(const DGN_TXRX_PARAMETERS* p) {
    return p->GenerateRandomPacketData || p->GenerateRandomPayloadData ||
           p->GenerateRandomPacketSize || p->GenerateRandomPayloadSize;
}

// The packet of a round: built after the IP-security selection.
uint16_t Build(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, const uint8_t* destination,
               uint16_t length, void* buffer, uint8_t* frame, uint32_t* index) {
    _DgNsetIpSec(node, p, (*index)++);
    return DgnBuildTestPacket(node, p, destination, length, buffer, frame);
}

// The frame of a round of the general path: built the first round and, with any random flag,
// every round. A frame built afresh is what must come back, so with verification it is also
// copied into `expected` (when one is given).
void BuildRound(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, const uint8_t* destination,
                uint16_t length, void* buffer, uint8_t* packet, uint32_t* index, uint16_t* built,
                uint8_t* expected, uint32_t* expectedLength) {
    if (*built != 0 && !RandomAny(p)) return;
    *built = Build(node, p, destination, length, buffer, packet, index);
    if (expected != nullptr && p->VerifyReceiveData && RandomAny(p)) {
        std::memcpy(expected, packet, *built);
        *expectedLength = *built;
    }
}

bool Flag(const uint32_t& word) {
    return __atomic_load_n(&word, __ATOMIC_ACQUIRE) != 0;
}

void SetFlag(uint32_t* word, uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

// Pauses the pacing asks for.
void Pace(const DGN_TXRX_PARAMETERS* p) {
    if (p->PacketPacingMicrosecondValue != 0) PaxSleepMicroseconds(p->PacketPacingMicrosecondValue);
}

// Counts what one ring transmission sent.
void CountRing(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, uint32_t count) {
    if (p->UseDgnHardwareStats)
        _DgnCountTransmittedPacket(node, p);
    else
        Raise(&node->Statistics.PacketsSent, count);
}

// Ring entries for the next transmission: the load count, or what is left of the limit.
uint32_t RingShare(uint32_t load, uint64_t remaining) {
    if (remaining == DGN_NO_PACKET_LIMIT || remaining >= load) return load;
    return static_cast<uint32_t>(remaining);
}

uint64_t Remaining(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS* p, uint64_t start) {
    if (p->PacketsToSend == DGN_NO_PACKET_LIMIT) return DGN_NO_PACKET_LIMIT;
    const uint64_t sent = Read(node->Statistics.PacketsSent) - start;
    return sent >= p->PacketsToSend ? 0 : p->PacketsToSend - sent;
}

void SameBanner(const char* first) {
    _DgnPrintSamePacketBanner(first);
}

// The load count of a ring: the packets to send when they fit, else the whole ring.
uint32_t LoadCount(PaxAdapterHandle h, const DGN_TXRX_PARAMETERS* p) {
    uint32_t ring = 0;
    PaxGetTransmitRingSize(h, &ring);
    return p->PacketsToSend <= ring ? static_cast<uint32_t>(p->PacketsToSend) : 0xFFFFFFFFu;
}

// Loads the current transmit queue's ring: the random ring of pattern 2, else the packet.
void LoadRing(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, const uint8_t* destination,
              const uint8_t* packet, uint16_t length, uint32_t* load) {
    PaxAdapterHandle h = node->AdapterHandle;
    if (DgnPatternOf(p->PacketFormat) == DGN_PATTERN_RANDOM_RING) {
        _DgnLoadTransmitRing(node, p, destination);
        return;
    }
    PaxLoadPackets(h, PaxGetCurrentTransmitQueue(h), packet, length, length, load);
    PaxPrintDebugMessage(kLine, "PaxLoadPackets added %d packets\n", static_cast<int>(*load));
}

// Runs the transmit and receive threads to their end; the receive thread's result, else the
// transmit thread's.
PaxStatus RunThreads(uint32_t (*transmit)(void*), DGN_STREAM_THREAD_CONTEXT* tx,
                     DGN_STREAM_THREAD_CONTEXT* rx, uint32_t* cancel) {
    PaxThread threads[2] = {};
    DGN_STREAM_THREAD_CONTEXT* contexts[2] = {tx, rx};
    uint32_t (*routines[2])(void*) = {transmit, _DgnReceiveThread};
    bool running[2] = {false, false};
    const DGN_ADAPTER_STATISTICS& s = tx->Node->Statistics;
    const uint64_t taken = Read(s.PacketsReceived) + Read(s.ReceivedGoodPackets);
    for (int i = 0; i < 2; ++i)
        running[i] = PaxCreateThread(routines[i], contexts[i], &threads[i]) == PAX_SUCCESS;
    while (running[0] || running[1]) {
        PaxSleepMilliseconds(kThreadPollMs);
        // The caller's progress callback is how a run without a packet limit gets cancelled.
        _DgnDetermineAndRunTxRxCallback(tx->Node);
        for (int i = 0; i < 2; ++i)
            if (running[i] && !PaxIsThreadRunning(&threads[i])) {
                running[i] = false;
                PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Thread %d ended\n", i);
            }
    }
    const bool cancelled = _DgnIsCancelled(cancel);
    if (cancel != nullptr) __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
    if (rx->Result != PAX_SUCCESS) return rx->Result;
    if (tx->Result != PAX_SUCCESS) return tx->Result;
    // A run in which nothing came back did not test the receive side, as in the single-thread
    // loops.
    if (!cancelled && Read(s.PacketsReceived) + Read(s.ReceivedGoodPackets) == taken)
        return _DgnNothingCameBack();
    return PAX_SUCCESS;
}

// The start of the forced-speed tests: the adapter started, its statistics cleared, the link
// reset with the settings, the unit on.
void StartAtForcedSpeed(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, bool transmit) {
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    DgnClearStatistics(node);
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, link, &state);
    if (transmit)
        PaxSetTransmitUnit(h, true);
    else
        PaxSetReceiveUnit(h, true);
}

PaxStatus NothingCameBack() {
    return _DgnNothingCameBack();
}

bool Succeeded(PaxStatus status) {
    return status == PAX_SUCCESS || status == PAX_RESOURCE_UNAVAILABLE;
}

// Watches a transmit loop's sent count on the virtual clock: a transmitter that never gives its
// descriptors back answers every round with nothing sent and no error, and the loop would spin
// for ever without time passing.
class StallWatch {
  public:
    explicit StallWatch(uint64_t sent) : last_(sent) {}
    // After a round: false once nothing has been sent for DGN_TRANSMIT_STALL_MS.
    bool Progressing(uint64_t sent) {
        if (sent != last_) {
            last_ = sent;
            stalled_ = false;
            return true;
        }
        const uint64_t now = PaxReadPerformanceCounter();
        if (!stalled_) {
            stalled_ = true;
            since_ = now;
        }
        const uint64_t perMs = PaxGetCountsPerMillisecond();
        if (perMs != 0 && (now - since_) / perMs >= DGN_TRANSMIT_STALL_MS) return false;
        PaxSleepMilliseconds(1);
        return true;
    }

  private:
    uint64_t last_;
    uint64_t since_ = 0;
    bool stalled_ = false;
};

PaxStatus TransmitTimedOut(const char* loop) {
    PaxPrintDebugMessage(kFailure, "%s: Quitting because nothing was sent for %u ms.\n", loop,
                         DGN_TRANSMIT_STALL_MS);
    return PAX_TRANSMIT_TIMEOUT;
}

// A failed verdict has ended the receive thread: the transmit thread has nothing to send for.
bool ReceiverEnded(const DGN_STREAM_THREAD_CONTEXT* c) {
    return c->Shared != nullptr && Flag(c->Shared->ReceiveEnded);
}

void TransmitterEnds(DGN_STREAM_THREAD_CONTEXT* c) {
    if (c->Shared != nullptr) SetFlag(&c->Shared->TransmitEnded, 1);
}

// Waits until the receive thread has judged the frame handed over (or found it lost); false
// when the run ends first.
bool AwaitVerdict(const DGN_STREAM_THREAD_CONTEXT* c) {
    while (Flag(c->Shared->Handed)) {
        if (_DgnIsCancelled(c->Cancel) || ReceiverEnded(c)) return false;
        PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
    }
    return true;
}

}  // namespace

// ---- Shared -------------------------------------------------------------------------------------

void _DgnPrintSamePacketBanner(const char* first) {
    PaxPrintDebugMessage(kLine, "%s", first);
    PaxPrintDebugMessage(kLine, "This routine is used when one packet can be generated and\n");
    PaxPrintDebugMessage(kLine, "transmitted over again - data pattern and size are fixed\n");
    PaxPrintDebugMessage(kLine, "not random. The packet is built and the adapter's resources\n");
    PaxPrintDebugMessage(kLine, "are filled with this packet. Then the adapter is told to\n");
    PaxPrintDebugMessage(kLine, "keep transmitting as fast as possible (move tail to head - 1).\n");
}

// Nothing was tested by a transmit-and-receive run in which nothing came back.
PaxStatus _DgnNothingCameBack() {
    PaxPrintDebugMessage(kFailure, "No packet was received\n");
    return _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
}

bool _DgnStreamLimitReached(uint64_t sent, uint64_t limit) {
    return limit != DGN_NO_PACKET_LIMIT && sent >= limit;
}

bool _DgnIsCancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

bool _DgnStreamWaitForLink(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel) {
    return _DgnPollForLink(node, cancel, 0, params != nullptr ? params->IgnoreLinkStatus : 0);
}

// ---- Transmit -----------------------------------------------------------------------------------

PaxStatus _DgnGenericTestTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, PaxLinkSettings*,
                                  const uint8_t* destination, uint16_t length, void* buffer,
                                  uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "_DgnGenericTestTransmit: starting the adapter\n");
    if (PaxAdapterStructure* a = PaxGetAdapterStructure(h); a != nullptr && a->Stopped)
        PaxStartAdapter(h);
    PaxPrintDebugMessage(kLine, "_DgnGenericTestTransmit: enabling the transmitter\n");
    PaxSetTransmitUnit(h, true);
    if (destination == nullptr) destination = kBroadcast;
    PaxSetEnabledFeatures(h, p->EnableOffloads);
    if (p->PacketFormat == 0xFF020001 || p->PacketFormat == 0xFF010001)
        p->GenerateRandomPacketData = 1;
    node->TestState = DGN_TEST_STATE_TRANSMITTING;
    DgnFuncTransmitSamePacketFn same = node->TestFunctions.DgnFuncTransmitSamePacket;
    PaxStatus result;
    if (DgnPatternOf(p->PacketFormat) == DGN_PATTERN_RANDOM_RING) {
        PaxPrintDebugMessage(kLine, "Using _DgnTransmitSamePacket for speed. Fast Random.\n");
        result = same != nullptr ? same(node, p, destination, length, buffer, cancel)
                                 : PAX_NOT_IMPLEMENTED;
    } else if (!p->GenerateRandomPacketData && !p->GenerateRandomPacketSize &&
               PaxGetTxDescriptorType(h) == 0 && !p->TxDescriptorTemplate.UseTxDescriptorTemplate &&
               (p->EnableOffloads == 0 || (p->EnableOffloads & 0x70000000u) != 0)) {
        PaxPrintDebugMessage(kLine, "Using _DgnTransmitSamePacket for speed.\n");
        result = same != nullptr ? same(node, p, destination, length, buffer, cancel)
                                 : PAX_NOT_IMPLEMENTED;
    } else {
        PaxPrintDebugMessage(kLine, "Random packet or Random size. Using _DgnTransmit\n");
        result = _DgnTransmit(node, p, destination, length, buffer, cancel);
    }
    PaxSleepMilliseconds(2);
    return result;
}

PaxStatus _DgnTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, const uint8_t* destination,
                       uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnTransmit. Polling for link\n");
    if (!_DgnStreamWaitForLink(node, p, cancel)) {
        PaxPrintDebugMessage(kFailure, "_DgnTransmit: Quitting because no link.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    PaxPrintDebugMessage(kLine, "Adapter has link\n");
    if (p->ClearStatsCounts) DgnClearStatistics(node);
    DgnBuffer packet;
    if (!packet) return PAX_NOT_ENOUGH_SPACE;
    _DgnDetermineAndRunTxRxCallback(node);
    PaxPrintDebugMessage(kLine, "Starting tx loop\n");
    uint16_t built = 0;
    uint32_t index = 0, flags = 1;
    const uint64_t start = Read(node->Statistics.PacketsSent);
    StallWatch watch(start);
    // The limit counts this run's packets, not what an earlier run left in the statistics: a run
    // on a record that already counted its limit would otherwise stop after one packet.
    while (!_DgnIsCancelled(cancel)) {
        if (built == 0 || RandomAny(p))
            built = Build(node, p, destination, length, buffer, packet.get(), &index);
        _DgnSelectTestQueue(node, p, true);
        const uint32_t queue = PaxGetCurrentTransmitQueue(h);
        const PaxStatus sent = _DgnSendOnePacket(node, p, queue, packet.get(), built, &flags);
        if (sent != PAX_SUCCESS)
            PaxPrintDebugMessage(kFailure,
                                 "PaxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                                 static_cast<int>(queue), sent, Text(sent));
        _DgnDetermineAndRunTxRxCallback(node);
        const uint64_t now = Read(node->Statistics.PacketsSent);
        if (_DgnStreamLimitReached(now - start, p->PacketsToSend)) break;
        if (!watch.Progressing(now)) return TransmitTimedOut("_DgnTransmit");
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnGenericTransmitSamePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                        const uint8_t* destination, uint16_t length, void* buffer,
                                        uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    SameBanner("Entering _DgnGenericTransmitSamePacket\n");
    _DgnSelectTestQueue(node, p, true);
    if (!_DgnStreamWaitForLink(node, p, cancel)) {
        PaxPrintDebugMessage(kFailure, "_DgnTransmitSamePacket: Quitting because no link.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    DgnBuffer packet;
    if (!packet) return PAX_NOT_ENOUGH_SPACE;
    uint32_t index = 0;
    const uint16_t built = Build(node, p, destination, length, buffer, packet.get(), &index);
    uint32_t load = LoadCount(h, p);
    LoadRing(node, p, destination, packet.get(), built, &load);
    const uint32_t queue = PaxGetCurrentTransmitQueue(h);
    _DgnDetermineAndRunTxRxCallback(node);
    // The limit counts this run's packets, not what an earlier run left in the statistics.
    const uint64_t start = Read(node->Statistics.PacketsSent);
    StallWatch watch(start);
    PaxStatus failed = PAX_SUCCESS;
    while (!_DgnIsCancelled(cancel)) {
        // The last transmission sends only what is left, so a blast of N packets sends N.
        uint32_t count = RingShare(load, Remaining(node, p, start));
        const PaxStatus status = PaxTransmitPackets(h, queue, nullptr, 0, 0, &count);
        if (status != PAX_SUCCESS) {
            failed = status;
            break;
        }
        CountRing(node, p, count);
        Pace(p);
        _DgnDetermineAndRunTxRxCallback(node);
        const uint64_t now = Read(node->Statistics.PacketsSent);
        if (_DgnStreamLimitReached(now - start, p->PacketsToSend)) break;
        if (!watch.Progressing(now)) return TransmitTimedOut("_DgnTransmitSamePacket");
    }
    if (failed != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure,
                             "_DgnTransmitSamePacket: Quitting because of transmit failure.\n");
        return _DgnMakeStatus(DGN_TRANSMIT_FAILURE);
    }
    return PAX_SUCCESS;
}

// ---- Receive ------------------------------------------------------------------------------------

PaxStatus _DgnGenericTestReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, PaxLinkSettings*,
                                 uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    PaxSetReceiveUnit(h, true);
    PaxSetEnabledFeatures(h, p->EnableOffloads);
    node->TestState = DGN_TEST_STATE_RECEIVING;
    return _DgnReceive(node, p, length, buffer, cancel);
}

PaxStatus _DgnReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, uint16_t length, void* buffer,
                      uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    if (!_DgnStreamWaitForLink(node, p, cancel)) {
        PaxPrintDebugMessage(kFailure, "_DgnReceive: Quitting because no link.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    DgnBuffer received, expected;
    if (!received || !expected) return PAX_NOT_ENOUGH_SPACE;
    uint16_t expectedLength = 0;
    if (p->VerifyReceiveData)
        expectedLength =
            DgnBuildTestPacket(node, p, kVerifyDestination, length, buffer, expected.get());
    while (!_DgnIsCancelled(cancel)) {
        _DgnDetermineAndRunTxRxCallback(node);
        _DgnSelectTestQueue(node, p, false);
        uint32_t got = kBufferSize, status = 0;
        if (PaxReceiveData(h, received.get(), &got, &status) != PAX_SUCCESS) {
            PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
            continue;
        }
        // A frame whose write-back reports a CRC error did not arrive as it was sent, whatever
        // its bytes: with StopOnDescWbError it is a bad frame, as in the lock-step engines.
        if (p->StopOnDescWbError && (status & DGN_RX_STATUS_CRC_ERROR) != 0) {
            Raise(&node->Statistics.PacketsReceived);
            Raise(&node->Statistics.ReceivedBadPackets);
            PaxPrintDebugMessage(kFailure, "Descriptor write-back shows a CRC error\n");
            if (!p->ContinueAfterVerifyError) return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            continue;
        }
        const bool passed = _DgnProcessReceivedPacket(
            node, p, received.get(), got, p->VerifyReceiveData ? expected.get() : nullptr,
            expectedLength);
        if (!passed && p->VerifyReceiveData && !p->ContinueAfterVerifyError)
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    return PAX_SUCCESS;
}

// ---- Transmit and receive -----------------------------------------------------------------------

PaxStatus _DgnGenericTestTransmitAndReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                            PaxLinkSettings*, const uint8_t* destination,
                                            uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    return _DgnTransmitAndReceiveSamePacket(
        node, p, destination != nullptr ? destination : kBroadcast, length, buffer, cancel);
}

PaxStatus _DgnGenericTransmitAndReceiveSamePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                                  const uint8_t* destination, uint16_t length,
                                                  void* buffer, uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n",
                         "_DgnGenericTransmitAndReceiveSamePacket");
    PaxSetEnabledFeatures(h, p->EnableOffloads);
    const uint32_t pattern = DgnPatternOf(p->PacketFormat);
    if (pattern != DGN_PATTERN_RANDOM_RING &&
        (p->GenerateRandomPacketSize || pattern == DGN_PATTERN_RANDOM ||
         PaxGetTxDescriptorType(h) != 0 || p->TxDescriptorTemplate.UseTxDescriptorTemplate ||
         p->EnableOffloads != 0))
        return _DgnGenericTransmitAndReceive(node, p, destination, length, buffer, cancel);
    SameBanner("Entering _DgnGenericTransmitAndReceiveSamePacket\n");
    _DgnSelectTestQueue(node, p, true);
    if (!_DgnStreamWaitForLink(node, p, cancel)) {
        if (_DgnIsCancelled(cancel)) return PAX_SUCCESS;
        PaxPrintDebugMessage(kFailure, "_DgnTransmitAndReceive: Quitting because no link.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    DgnBuffer packet, received, expected;
    if (!packet || !received || !expected) return PAX_NOT_ENOUGH_SPACE;
    uint32_t index = 0;
    const uint16_t built = Build(node, p, destination, length, buffer, packet.get(), &index);
    if (p->VerifyReceiveData) std::memcpy(expected.get(), packet.get(), built);
    uint32_t load = LoadCount(h, p);
    const bool roundRobin = p->TxQueueNumber == DGN_ROUND_ROBIN_QUEUE;
    if (roundRobin) {
        const uint32_t queues = PaxGetTransmitQueueCount(h);
        for (uint32_t q = 0; q < queues; ++q) {
            _DgnSelectTestQueue(node, p, true);
            uint32_t whole = 0xFFFFFFFFu;
            LoadRing(node, p, destination, packet.get(), built, &whole);
        }
    } else {
        LoadRing(node, p, destination, packet.get(), built, &load);
    }
    _DgnDetermineAndRunTxRxCallback(node);
    DGN_ADAPTER_STATISTICS& s = node->Statistics;
    const uint64_t startSent = Read(s.PacketsSent);
    const uint64_t startReceived = Read(s.PacketsReceived);
    if (p->Threads > 1) {
        DGN_STREAM_THREAD_CONTEXT tx{}, rx{};
        DGN_STREAM_SHARED shared{};
        tx.Node = rx.Node = node;
        tx.Parameters = rx.Parameters = p;
        tx.Remaining = p->PacketsToSend;
        tx.LoadCount = load;
        tx.Cancel = rx.Cancel = cancel;
        tx.Shared = rx.Shared = &shared;
        rx.Receive = received.get();
        rx.Expected = p->VerifyReceiveData ? expected.get() : nullptr;
        rx.ExpectedLength = built;
        return RunThreads(_DgnTransmitSamePacketThread, &tx, &rx, cancel);
    }
    uint64_t remaining = p->PacketsToSend;
    PaxStatus last = PAX_SUCCESS;
    bool verdict = true;
    bool anyPending = false;
    StallWatch watch(startSent);
    while (!_DgnIsCancelled(cancel)) {
        if (roundRobin) _DgnSelectTestQueue(node, p, true);
        uint32_t count = RingShare(load, remaining);
        last = PaxTransmitPackets(h, PaxGetCurrentTransmitQueue(h), nullptr, 0, 0, &count);
        if (last == PAX_HARDWARE_FAILURE) break;
        if (remaining != DGN_NO_PACKET_LIMIT) remaining -= count <= remaining ? count : remaining;
        CountRing(node, p, count);
        Pace(p);
        uint32_t pending = 0;
        PaxGetReceiveResourceCount(h, &pending);
        for (; pending != 0; --pending) {
            anyPending = true;
            uint32_t got = kBufferSize, status = 0;
            if (p->VerifyReceiveData) {
                if (PaxReceiveData(h, received.get(), &got, &status) != PAX_SUCCESS) break;
                verdict =
                    _DgnProcessReceivedPacket(node, p, received.get(), got, expected.get(), built);
                if (!verdict && !p->ContinueAfterVerifyError)
                    return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            } else {
                if (PaxReceiveData(h, nullptr, &got, &status) != PAX_SUCCESS) break;
                Raise(&s.PacketsReceived);
            }
        }
        if (_DgnStreamLimitReached(Read(s.PacketsSent) - startSent, p->PacketsToSend)) break;
        _DgnDetermineAndRunTxRxCallback(node);
        if (!watch.Progressing(Read(s.PacketsSent)))
            return TransmitTimedOut("_DgnTransmitAndReceiveSamePacket");
    }
    if (!verdict) return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    if (last == PAX_HARDWARE_FAILURE) return _DgnMakeStatus(DGN_SENDER_TEST_FAILED);
    if (!Succeeded(last)) return last;
    // A run in which nothing came back did not test the receive side: it fails.
    if (!anyPending || Read(s.PacketsReceived) == startReceived) return NothingCameBack();
    return PAX_SUCCESS;
}

uint32_t _DgnTransmitSamePacketThread(void* context) {
    auto* c = static_cast<DGN_STREAM_THREAD_CONTEXT*>(context);
    DGN_ADAPTER_NODE* node = c->Node;
    DGN_TXRX_PARAMETERS* p = c->Parameters;
    PaxAdapterHandle h = node->AdapterHandle;
    c->Result = PAX_SUCCESS;
    StallWatch watch(Read(node->Statistics.PacketsSent));
    while (!_DgnIsCancelled(c->Cancel) && !ReceiverEnded(c)) {
        if (p->TxQueueNumber == DGN_ROUND_ROBIN_QUEUE) _DgnSelectTestQueue(node, p, true);
        uint32_t count = RingShare(c->LoadCount, c->Remaining);
        if (PaxTransmitPackets(h, PaxGetCurrentTransmitQueue(h), nullptr, 0, 0, &count) ==
            PAX_SUCCESS) {
            if (c->Remaining != DGN_NO_PACKET_LIMIT)
                c->Remaining -= count <= c->Remaining ? count : c->Remaining;
            CountRing(node, p, count);
        }
        Pace(p);
        // What is left of this run's limit, as in the single-thread loop: not what an earlier
        // run left in the statistics.
        if (c->Remaining == 0) break;
        if (!watch.Progressing(Read(node->Statistics.PacketsSent))) {
            c->Result = TransmitTimedOut("_DgnTransmitSamePacketThread");
            break;
        }
    }
    TransmitterEnds(c);
    return 0;
}

uint32_t _DgnReceiveThread(void* context) {
    auto* c = static_cast<DGN_STREAM_THREAD_CONTEXT*>(context);
    DGN_ADAPTER_NODE* node = c->Node;
    DGN_TXRX_PARAMETERS* p = c->Parameters;
    PaxAdapterHandle h = node->AdapterHandle;
    DGN_STREAM_SHARED* shared = c->Shared;
    const bool handedOver = shared != nullptr && shared->Sent != nullptr;
    const bool verify = p->VerifyReceiveData && (c->Expected != nullptr || handedOver);
    c->Result = PAX_SUCCESS;
    while (!_DgnIsCancelled(c->Cancel)) {
        // Looked at before the frame is taken: a frame handed over by then has been sent, so it
        // is pending unless it was lost, and once the transmitter has ended nothing more comes.
        const bool awaited = handedOver && Flag(shared->Handed);
        const bool last = shared != nullptr && Flag(shared->TransmitEnded);
        uint32_t got = kBufferSize, status = 0;
        if (PaxReceiveData(h, verify ? c->Receive : nullptr, &got, &status) != PAX_SUCCESS) {
            if (awaited)
                SetFlag(&shared->Handed, 0);  // lost: not compared, as in the single-thread loop
            else if (last)
                break;
            else
                PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
            continue;
        }
        if (!verify) {
            Raise(&node->Statistics.ReceivedGoodPackets);
            continue;
        }
        const uint8_t* expected = c->Expected;
        uint32_t expectedLength = c->ExpectedLength;
        if (handedOver) {
            // A frame can come back before its send has returned: its hand-over follows.
            while (!Flag(shared->Handed) && !Flag(shared->TransmitEnded) &&
                   !_DgnIsCancelled(c->Cancel))
                PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
            expected = shared->Sent;
            expectedLength = shared->SentLength;
        }
        const bool passed =
            _DgnProcessReceivedPacket(node, p, c->Receive, got, expected, expectedLength);
        if (handedOver) SetFlag(&shared->Handed, 0);
        if (!passed && !p->ContinueAfterVerifyError) {
            c->Result = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            break;
        }
    }
    if (shared != nullptr) SetFlag(&shared->ReceiveEnded, 1);
    return 0;
}

PaxStatus _DgnGenericTransmitAndReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                        const uint8_t* destination, uint16_t length, void* buffer,
                                        uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    if (DgnPatternOf(p->PacketFormat) == DGN_PATTERN_RANDOM) p->GenerateRandomPayloadData = 1;
    if (!_DgnStreamWaitForLink(node, p, cancel)) return PAX_ADAPTER_NO_LINK;
    if (p->ClearStatsCounts) DgnClearStatistics(node);
    DgnBuffer received, packet, expected;
    if (!received || !packet || !expected) return PAX_NOT_ENOUGH_SPACE;
    uint32_t expectedLength = 0;
    if (p->VerifyReceiveData)
        expectedLength = DgnBuildTestPacket(node, p, destination, length, buffer, expected.get());
    _DgnDetermineAndRunTxRxCallback(node);
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    DGN_ADAPTER_STATISTICS& s = node->Statistics;
    const uint64_t startReceived = Read(s.PacketsReceived);
    const uint64_t startSent = Read(s.PacketsSent);
    if (p->Threads > 1) {
        DGN_STREAM_THREAD_CONTEXT tx{}, rx{};
        DGN_STREAM_SHARED shared{};
        // Frames built afresh each round are handed over one at a time for their verdict.
        if (p->VerifyReceiveData && RandomAny(p)) shared.Sent = expected.get();
        tx.Shared = rx.Shared = &shared;
        tx.Node = rx.Node = node;
        tx.Parameters = rx.Parameters = p;
        tx.Remaining = p->PacketsToSend;
        tx.Packet = packet.get();
        tx.Destination = destination;
        tx.BuilderLength = length;
        tx.BuilderBuffer = buffer;
        tx.Cancel = rx.Cancel = cancel;
        rx.Receive = received.get();
        rx.Expected = p->VerifyReceiveData ? expected.get() : nullptr;
        rx.ExpectedLength = expectedLength;
        return RunThreads(_DgnTransmitThread, &tx, &rx, cancel);
    }
    uint16_t built = 0;
    uint32_t index = 0, flags = 1, destinationIndex = 0;
    PaxStatus sent = PAX_SUCCESS, taken = PAX_SUCCESS;
    StallWatch watch(startSent);
    while (!_DgnIsCancelled(cancel)) {
        // A frame built afresh each round (random size or data) is what must come back, not the
        // one built before the loop.
        BuildRound(node, p, destination, length, buffer, packet.get(), &index, &built,
                   expected.get(), &expectedLength);
        _DgnSelectTestQueue(node, p, true);
        if (p->NumberOfDestinationAddresses > 1 && destination != nullptr) {
            PaxMakeIndexedMacAddress(destination, destinationIndex, packet.get());
            destinationIndex = (destinationIndex + 1) % p->NumberOfDestinationAddresses;
        }
        sent =
            _DgnSendOnePacket(node, p, PaxGetCurrentTransmitQueue(h), packet.get(), built, &flags);
        if (sent != PAX_SUCCESS)
            PaxPrintDebugMessage(kFailure, "_DgnSendOnePacket failed code %08x, %s\n", sent,
                                 Text(sent));
        _DgnSelectTestQueue(node, p, false);
        uint32_t got = kBufferSize, status = 0;
        taken = PaxReceiveData(h, received.get(), &got, &status);
        if (taken == PAX_SUCCESS) {
            const bool passed = _DgnProcessReceivedPacket(
                node, p, received.get(), got, p->VerifyReceiveData ? expected.get() : nullptr,
                expectedLength);
            if (!passed && p->VerifyReceiveData && !p->ContinueAfterVerifyError)
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
        if (_DgnStreamLimitReached(Read(s.PacketsSent) - startSent, p->PacketsToSend)) break;
        _DgnDetermineAndRunTxRxCallback(node);
        if (!watch.Progressing(Read(s.PacketsSent)))
            return TransmitTimedOut("_DgnTransmitAndReceive");
    }
    const bool sendOk = Succeeded(sent);
    const bool takeOk = Succeeded(taken) || taken == PAX_NO_RECEIVE_PENDING;
    if (!sendOk) return sent;
    if (!takeOk) return taken;
    // A run in which nothing came back did not test the receive side: it fails.
    if (Read(s.PacketsReceived) == startReceived && !_DgnIsCancelled(cancel))
        return NothingCameBack();
    return PAX_SUCCESS;
}

uint32_t _DgnTransmitThread(void* context) {
    auto* c = static_cast<DGN_STREAM_THREAD_CONTEXT*>(context);
    DGN_ADAPTER_NODE* node = c->Node;
    DGN_TXRX_PARAMETERS* p = c->Parameters;
    PaxAdapterHandle h = node->AdapterHandle;
    DGN_STREAM_SHARED* shared = c->Shared;
    const bool handOver = shared != nullptr && shared->Sent != nullptr;
    uint16_t built = 0;
    uint32_t index = 0, flags = 1, destinationIndex = 0, unused = 0;
    PaxStatus sent = PAX_SUCCESS;
    const uint64_t start = Read(node->Statistics.PacketsSent);
    StallWatch watch(start);
    c->Result = PAX_SUCCESS;
    while (!_DgnIsCancelled(c->Cancel) && !ReceiverEnded(c)) {
        // The frame handed over last is judged before the next one is built over its copy.
        if (handOver && !AwaitVerdict(c)) break;
        BuildRound(node, p, c->Destination, c->BuilderLength, c->BuilderBuffer, c->Packet, &index,
                   &built, handOver ? shared->Sent : nullptr,
                   handOver ? &shared->SentLength : &unused);
        _DgnSelectTestQueue(node, p, true);
        if (p->NumberOfDestinationAddresses > 1 && c->Destination != nullptr) {
            PaxMakeIndexedMacAddress(c->Destination, destinationIndex, c->Packet);
            destinationIndex = (destinationIndex + 1) % p->NumberOfDestinationAddresses;
        }
        sent = _DgnSendOnePacket(node, p, PaxGetCurrentTransmitQueue(h), c->Packet, built, &flags);
        if (handOver && sent == PAX_SUCCESS) SetFlag(&shared->Handed, 1);
        _DgnSelectTestQueue(node, p, false);
        const uint64_t now = Read(node->Statistics.PacketsSent);
        if (_DgnStreamLimitReached(now - start, p->PacketsToSend)) break;
        if (!watch.Progressing(now)) {
            c->Result = TransmitTimedOut("_DgnTransmitThread");
            TransmitterEnds(c);
            return 0;
        }
    }
    c->Result = Succeeded(sent) ? PAX_SUCCESS : sent;
    TransmitterEnds(c);
    return 0;
}

// ---- Custom blast -------------------------------------------------------------------------------

PaxStatus _DgnGenericTestCustomBlastTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                             PaxLinkSettings* link, const uint8_t* destination,
                                             const char* packetFile, uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "_DgnGenericTestTransmit: starting the adapter\n");
    const bool fromFile = DgnPatternOf(p->PacketFormat) == DGN_PATTERN_BUFFER;
    const uint32_t header =
        fromFile ? _DgnGetFormatHeaderLength(node, DgnFormatOf(p->PacketFormat)) : 0;
    if (fromFile && p->PacketSize < header) {
        // The payload room would be negative: nothing is loaded, nothing sent.
        PaxPrintDebugMessage(kFailure,
                             "_DgnGenericTestCustomBlastTransmit: packet size %u is below the "
                             "%u bytes of the frame's headers\n",
                             p->PacketSize, header);
        return PAX_INVALID_PARAMETER;
    }
    _DgnStartAdapterForTest(node, p, link, 0);
    if (p->PacketSize == 0) return PAX_INVALID_PARAMETER;
    DgnBuffer packet(p->PacketSize), payload(p->PacketSize);
    if (!packet || !payload) return PAX_INVALID_PARAMETER;
    if (destination == nullptr) destination = kBroadcast;
    if (fromFile) {
        std::FILE* file = packetFile != nullptr ? plat::OpenRegularFile(packetFile, "r") : nullptr;
        if (file != nullptr) {
            const uint32_t size = p->PacketSize;
            for (uint64_t n = 0; n < p->PacketsToSend; ++n) {
                const uint32_t read = _DgnReadHexBytes(file, payload.get(), size - header);
                uint32_t frame = read + header;
                if (frame < kEthernetHeader) frame = kEthernetHeader;
                p->PacketSize = frame;
                const uint16_t built = DgnBuildTestPacket(
                    node, p, destination, static_cast<uint16_t>(read), payload.get(), packet.get());
                if (built != 0) PaxLoadPacketIntoBuffer(h, packet.get(), built);
            }
            std::fclose(file);
            p->PacketSize = size;
        }
    } else {
        for (uint64_t n = 0; n < p->PacketsToSend; ++n) {
            const uint16_t built =
                DgnBuildTestPacket(node, p, destination, 0, nullptr, packet.get());
            if (built != 0) PaxLoadPacketIntoBuffer(h, packet.get(), built);
        }
    }
    PaxPrintDebugMessage(kLine, "Setting All queues for RX and TX in Custom Blast mode\n");
    const uint32_t queues = PaxGetTransmitQueueCount(h);
    for (uint32_t q = 0; q < queues; ++q) PaxSetCurrentTxQueue(h, q);
    PaxSetCurrentRxQueue(h, p->RxQueueNumber);
    PaxPrintDebugMessage(kLine, "_DgnGenericTestTransmit: enabling the transmitter\n");
    PaxSetTransmitUnit(h, true);
    node->TestState = DGN_TEST_STATE_TRANSMITTING;
    PaxPrintDebugMessage(kLine, "Custom Packets Blasting Using _DgnCustomBlastTransmit\n");
    DgnFuncCustomBlastTransmitFn blast = node->TestFunctions.DgnFuncCustomBlastTransmit;
    const PaxStatus result =
        blast != nullptr ? blast(node, p, destination, cancel) : PAX_NOT_IMPLEMENTED;
    PaxSleepMilliseconds(2);
    return result;
}

PaxStatus _DgnCustomBlastTransmit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, const uint8_t*,
                                  uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnCustomBlastTransmit\n");
    PaxPrintDebugMessage(
        kLine, "This routine is used when all the packets are preload from a file and \n");
    PaxPrintDebugMessage(kLine, "transmitted over again accross multiple Q. \n");
    if (!_DgnStreamWaitForLink(node, p, cancel)) {
        PaxPrintDebugMessage(kFailure, "_DgnTransmitSamePacket: Quitting because no link.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    _DgnDetermineAndRunTxRxCallback(node);
    const uint32_t queues = PaxGetTransmitQueueCount(h);
    while (!_DgnIsCancelled(cancel)) {
        bool any = false;
        for (uint32_t q = 0; q < queues; ++q) {
            uint32_t count = 0;
            if (PaxRefillTransmitQueue(h, q, &count) != PAX_SUCCESS) break;
            Raise(&node->Statistics.PacketsSent, count);
            any = true;
            Pace(p);
        }
        if (!any) PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
    }
    return PAX_SUCCESS;
}

// ---- Forced speed -------------------------------------------------------------------------------

PaxStatus _DgnGenericForcedSpeedTransmit(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                         DGN_TXRX_PARAMETERS* p, uint32_t* state) {
    if (node == nullptr || p == nullptr || state == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    StartAtForcedSpeed(node, link, true);
    __atomic_store_n(state, 3u, __ATOMIC_RELEASE);
    const bool linked = DgnWaitForLink(node, nullptr, 0) != 0;
    PaxStatus status = PAX_SUCCESS;
    DgnBuffer packet;
    if (linked) {
        __atomic_store_n(state, 4u, __ATOMIC_RELEASE);
    } else {
        __atomic_store_n(state, 1u, __ATOMIC_RELEASE);
        status = PAX_ADAPTER_NO_LINK;
    }
    PaxSleepMilliseconds(kForcedSpeedSettleMs);
    if (linked && packet) {
        for (uint64_t i = 0; i < p->PacketsToSend && !_DgnIsCancelled(state); ++i) {
            DgnBuildTestPacket(node, p, kBroadcast, 0, nullptr, packet.get());
            for (int tries = 0; tries < 10; ++tries) {
                uint32_t free = 0;
                PaxGetTransmitResourceCount(h, &free);
                if (free > 2) break;
                PaxSleepMilliseconds(2);
            }
            uint32_t flags = 1;
            // The configured size goes out, whatever length the build came to.
            status = PaxTransmitDataAndConfirm(h, packet.get(), p->PacketSize,
                                               kForcedSpeedConfirmMs, &flags);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "PaxTransmitDataAndConfirm Failed code %x - %s\n",
                                     status, Text(status));
                break;
            }
            _DgnCountTransmittedPacket(node, p);
            PaxSleepMicroseconds(p->PacketPacingMicrosecondValue);
        }
    }
    PaxSleepMilliseconds(1000);
    PaxStopAdapter(h);
    return status;
}

PaxStatus _DgnGenericForcedSpeedReceive(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                        DGN_TXRX_PARAMETERS* p, uint32_t* state) {
    if (node == nullptr || p == nullptr || state == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    StartAtForcedSpeed(node, link, false);
    __atomic_store_n(state, 4u, __ATOMIC_RELEASE);
    PaxStatus status = PAX_SUCCESS;
    uint64_t count = 0;
    while (!_DgnIsCancelled(state)) {
        uint32_t pending = 0;
        PaxGetReceiveResourceCount(h, &pending);
        if (pending == 0) PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
        // Every frame pending in the round is taken, also those after the count was reached.
        for (; pending != 0; --pending) {
            uint32_t got = 0, descriptor = 0;
            status = PaxReceiveData(h, nullptr, &got, &descriptor);
            if (status != PAX_SUCCESS) break;
            Raise(&node->Statistics.PacketsReceived);
            if (++count == p->PacketsToReceive) __atomic_store_n(state, 1u, __ATOMIC_RELEASE);
        }
    }
    PaxSleepMilliseconds(1000);
    PaxStopAdapter(h);
    return status;
}

// ---- Transmit and dump --------------------------------------------------------------------------

PaxStatus _DgnGenericTestTransmitAndDumpReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                                const uint8_t*, uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    if (PaxStartAdapter(h) != PAX_SUCCESS) return PAX_INVALID_PARAMETER;
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    if (!_DgnStreamWaitForLink(node, p, cancel)) return PAX_INVALID_PARAMETER;
    DgnBuffer packet, received, reference;
    if (!packet || !received || !reference) return PAX_NOT_ENOUGH_SPACE;
    p->PacketFormat = 0xFF010000;
    p->GenerateRandomPacketSize = 1;
    for (uint32_t i = kEthernetHeader; i < kBufferSize; ++i)
        reference.get()[i] = static_cast<uint8_t>(i - kEthernetHeader);
    _DgnDetermineAndRunTxRxCallback(node);
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    PaxStatus sent = PAX_SUCCESS, taken = PAX_SUCCESS;
    uint32_t flags = 1;
    bool anyBack = false;
    uint64_t back = 0;  // frames taken
    // Takes the next frame that came back, when one is there, and compares it: false for a
    // frame that came back wrong (its bytes printed).
    const auto takeOne = [&] {
        uint32_t pending = 0;
        PaxGetReceiveResourceCount(h, &pending);
        if (pending == 0) {
            taken = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
            return true;
        }
        uint32_t got = kBufferSize, status = 0;
        taken = PaxReceiveData(h, received.get(), &got, &status);
        if (taken != PAX_SUCCESS) return true;
        anyBack = true;
        ++back;
        Raise(&node->Statistics.PacketsReceived);
        const uint8_t* f = received.get();
        // The length field, but never past what arrived.
        uint32_t length = got >= kEthernetHeader ? uint32_t{f[12]} << 8 | f[13] : 0;
        const uint32_t arrived = got >= kEthernetHeader ? got - kEthernetHeader : 0;
        if (length > arrived) length = arrived;
        const uint32_t end = kEthernetHeader + length;
        // Compared as every frame-comparing test compares, so a byte that came back wrong is
        // named (its offset kept for the report) and counted.
        if (end <= kDumpCompareStart ||
            _DgnComparePacketFromOffset(node, f, end, reference.get(), end, kDumpCompareStart))
            return true;
        for (uint32_t i = 0; i < length; ++i) {
            if (i % 8 == 0) PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "\n    ");
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "%02X ", f[kEthernetHeader + i]);
        }
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "\n-- END OF RX PACKET DATA---\n");
        return false;
    };
    // Until cancelled, or until the packets asked for have gone out (0 and the no-limit value
    // ask for none: the run goes on until cancelled).
    uint64_t transmitted = 0;
    while (!_DgnIsCancelled(cancel) && !_DgnTransmitLimitReached(transmitted, p->PacketsToSend)) {
        const uint16_t built = DgnBuildTestPacket(node, p, kBroadcast, 0, nullptr, packet.get());
        sent =
            _DgnSendOnePacket(node, p, PaxGetCurrentTransmitQueue(h), packet.get(), built, &flags);
        if (sent == PAX_SUCCESS) ++transmitted;
        if (!takeOne()) return PAX_INVALID_PARAMETER;
        _DgnDetermineAndRunTxRxCallback(node);
    }
    // The frames of the last rounds are still on their way back (through a cable and the
    // responder, a few frame times each): they are waited for a bounded time and compared too.
    for (uint32_t waited = 0;
         !_DgnIsCancelled(cancel) && waited < kDumpDrainMs && back < transmitted;) {
        const uint64_t before = back;
        if (!takeOne()) return PAX_INVALID_PARAMETER;
        if (back == before) {
            PaxSleepMilliseconds(1);
            ++waited;
        }
    }
    // A run in which nothing came back compared nothing: it fails.
    if (!anyBack) return NothingCameBack();
    return sent == PAX_SUCCESS || taken == PAX_SUCCESS ? PAX_SUCCESS : taken;
}

// ---- Throughput ---------------------------------------------------------------------------------

PaxStatus _DgnGenericCalculateThroughput(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    DGN_ADAPTER_STATISTICS& s = node->Statistics;
    s.ThroughputTime = PaxReadPerformanceCounter();
    DgnGet64BitTxCounter(node, &s.TxByteCounter);
    DgnGet64BitRxCounter(node, &s.RxByteCounter);
    s.TotalMbitPerSecond = 0;
    if (s.ThroughputTime != s.ThroughputPreviousTime) {
        const uint64_t ticks = s.ThroughputTime - s.ThroughputPreviousTime;
        const uint64_t perMs = PaxGetCountsPerMillisecond();
        auto rate = [&](uint64_t now, uint64_t before) {
            const float bytes = static_cast<float>(now - before);
            const float scaled = bytes * static_cast<float>(perMs) * 1000.0f;
            return static_cast<uint64_t>(scaled / static_cast<float>(ticks)) << 3;
        };
        s.TxBitsPerSecond = rate(s.TxByteCounter, s.TxByteCounterPrevious);
        s.RxBitsPerSecond = rate(s.RxByteCounter, s.RxByteCounterPrevious);
        s.TxMbitPerSecond = s.TxBitsPerSecond >> 20;
        s.RxMbitPerSecond = s.RxBitsPerSecond >> 20;
        s.TotalMbitPerSecond = s.TxMbitPerSecond + s.RxMbitPerSecond;
        s.TxByteCounterPrevious = s.TxByteCounter;
        s.RxByteCounterPrevious = s.RxByteCounter;
        s.ThroughputPreviousTime = s.ThroughputTime;
    }
    return PAX_SUCCESS;
}
