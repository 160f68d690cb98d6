// The QAV transmit scheduling tests of the 1 GbE Sabri part: the shaped queues are kept full for
// a number of measurement intervals and each interval's bandwidth is judged against the share of
// the link the queue was given; the priority test checks that only the highest active queue is
// served. Every run saves the shaper's registers first and puts them back on every way out: a
// healthy adapter must not keep a test's shaping.
#include "pax/adapters/module0/gbm_qav_diag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "dgn/src/dgntxrx.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxtxbuffers.h"

namespace {

// Runs one QAV test at a time on a loopback link. The engine has the test configured, which saves
// the registers, rebuilds the rings, restarts the adapter and writes the shaping; it then loads
// the rings with the transmitter off. For the bandwidth tests a loop polls for a queue with room,
// sends one packet and calls the benchmark whenever a step ends. The priority test has its own
// loop and judges by refills instead. Saved registers, bandwidth records, last time and link speed
// are shared by the whole process, and the benchmark's step 0 must come before its other steps.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kNotice = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kTctl = 0x0400, kTctlEnable = 1u << 1;
constexpr uint32_t kMaxPacket = 0x355C;
constexpr uint32_t kQavControl = 0x3570;
constexpr uint32_t kBufferSizes = 0x3404;
constexpr uint32_t kQavPriority = 0x3574;
constexpr uint32_t kTsAuxc = 0xB640;
constexpr uint32_t kSlope = 0x3004, kCreditMax = 0x300C, kShaperStride = 0x40;
constexpr uint32_t kSentCounter = 0x10014, kCounterStride = 0x100;

// Among these are the descriptor controls of queues 0 to 3 (0x3828 + 0x100 * q) and the slope and
// credit registers of shapers 0 and 1. The count and the storage follow from the list, so an
// offset added here is both saved and restored.
constexpr uint32_t kSavedRegisters[] = {
    kTctl,  kMaxPacket, kQavControl, kBufferSizes, kQavPriority, kTsAuxc, 0x3828,
    0x3928, 0x3A28,     0x3B28,      0x3004,       0x3044,       0x300C,  0x304C};
constexpr size_t kSavedCount = sizeof kSavedRegisters / sizeof kSavedRegisters[0];

constexpr uint32_t kLargestPacket = 9727;
// The idle slope that stands for the whole link; shares are taken from it in whole numbers, so 25
// percent is 15258 and 12 percent is 7324.
constexpr uint32_t kFullSlope = 61034;
constexpr uint32_t kPacketLength = 1024;
// Means no queue can take a packet. It cannot clash with a queue number, since those stay below
// kMaxQueues.
constexpr uint32_t kNone = 255;
// Step 0 fills the rings and sets the baseline, steps 1 to 9 are judged, and reaching 10 ends the
// run.
constexpr uint32_t kLastStep = 10;
constexpr uint32_t kIdleLimit = 1000;
constexpr uint64_t kSecondNs = 1'000'000'000;
// The launch time field is 25 bits wide, enough for a full second: 31,250,000 is below 33,554,432.
constexpr uint32_t kLaunchMask = 0x1FFFFFF;
constexpr uint32_t kLaunchStep = 31'250;          // one millisecond in 32 ns units
constexpr uint32_t kLaunchSecond = 31'250'000;    // one second in 32 ns units
constexpr uint32_t kCreditOneQueue = 0x81DCD000;  // also the priority and fetch-time tests'
constexpr uint32_t kCreditSecondQueue = 0x81C9C000;
constexpr uint32_t kForced1000Full = 32, kForced100Full = 8;
constexpr uint32_t kMaxQueues = 16;
// The priority test's passes without a free descriptor on any queue before it gives up: far
// longer than one frame takes at 100 Mb/s, so only a transmitter that serves nothing meets it.
constexpr uint32_t kPriorityIdlePasses = 100'000;

struct SavedShaper {
    uint32_t Values[kSavedCount];
    bool Saved;
};
// One test at a time: the saved registers and the benchmark's records are process-wide.
SavedShaper g_saved{};
DgnQavBandwidth g_bandwidth[kMaxQueues]{};
// When the last benchmark step was taken, and so where the next interval begins.
uint64_t g_previousNs = 0;
uint64_t g_speed = 0;

uint32_t Register(PaxAdapterHandle h, uint32_t offset) {
    uint32_t v = 0;
    PaxReadMacRegister32(h, offset, &v);
    return v;
}

void SetRegister(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(h, offset, value);
}

void SetTransmitter(PaxAdapterHandle h, bool on) {
    const uint32_t v = Register(h, kTctl);
    SetRegister(h, kTctl, on ? v | kTctlEnable : v & ~kTctlEnable);
}

// The system time in nanoseconds: this part's clock counts nanoseconds in one 64-bit value.
uint64_t Now(PaxAdapterHandle h) {
    uint64_t t = 0;
    PaxReadSystemTime(h, &t);
    return t;
}

// The offsets come in two runs: queue 3 is at 0x3B28, queue 4 at 0xE128.
uint32_t TxDescriptorControl(uint32_t q) {
    return q < 4 ? 0x3828 + 0x100 * q : 0xE028 + 0x40 * q;
}

// Capped because the queue number indexes arrays of kMaxQueues entries in the benchmark and the
// priority test.
uint32_t QueueCount(PaxAdapterHandle h) {
    return std::min(PaxGetTransmitQueueCount(h), kMaxQueues);
}

// free(q): the resources of the queue less the three the sender keeps in hand.
uint32_t Free(PaxAdapterHandle h, uint32_t q) {
    uint32_t n = 0;
    PaxGetTransmitResourceCountOnQueue(h, q, &n);
    return n - 3;
}

const char* YesNo(bool b) {
    return b ? "Yes" : "No";
}

// Gives each test its own failure status; an unknown test number gets the plain 1.
PaxStatus FailureOf(uint32_t test) {
    switch (test) {
        case 51:
            return _DgnMakeStatus(DGN_QAV_ONE_QUEUE_FAILED);
        case 52:
            return _DgnMakeStatus(DGN_QAV_TWO_QUEUES_FAILED);
        case 53:
            return _DgnMakeStatus(DGN_QAV_PRIORITY_FAILED);
        case 54:
            return _DgnMakeStatus(DGN_QAV_CONSTANT_FETCH_FAILED);
        default:
            return 1;
    }
}

// How many packets make a check interval: those sent in half a second at the rate so far. At
// least one (a rate below two packets a second would make it 0 and the step test divide by it),
// and unchanged when the clock shows no time passed (no rate to go by).
uint32_t CheckInterval(uint32_t packets, uint64_t elapsedNs) {
    if (elapsedNs == 0) return packets;
    // 1000 packets in 10 ms are 100,000 a second, so the result is 1000 * 5 * 10^9 / (10^7 * 10) =
    // 50,000. Dividing last keeps the precision.
    const uint64_t n = uint64_t{packets} * 5 * kSecondNs / (elapsedNs * 10);
    return static_cast<uint32_t>(std::clamp<uint64_t>(n, 1, 0xFFFFFFFFu));
}

}  // namespace

// A restore value of 0 saves, any other restores. A save overwrites the one before, so it must
// come before the first register is changed; a second save in the middle of a test would keep the
// test's own settings.
void _DgnSaveRestoreQavRegisters(DGN_ADAPTER_NODE* node, uint32_t restore) {
    if (node == nullptr) return;
    PaxAdapterHandle h = node->AdapterHandle;
    if (restore == 0) {
        for (size_t i = 0; i < kSavedCount; ++i)
            g_saved.Values[i] = Register(h, kSavedRegisters[i]);
        g_saved.Saved = true;
        PaxPrintDebugMessage(kNotice, "MAC registers being changed in QAV test SAVED !\n");
        return;
    }
    // Without a save there is nothing valid to write, so a restore after a setup that never got
    // that far does nothing, and neither does a second restore.
    if (!g_saved.Saved) return;
    for (size_t i = 0; i < kSavedCount; ++i) SetRegister(h, kSavedRegisters[i], g_saved.Values[i]);
    g_saved.Saved = false;
    PaxPrintDebugMessage(kNotice, "MAC registers changed during QAV test RESTORED !\n");
}

// Returns 0 when the settings were written and 1 when one was refused. A refused policy leaves the
// control register alone, but the packet size is already written by then; the engine's final
// restore puts it back.
uint32_t _DgnSetQavConfigurationGlobalParameters(DGN_ADAPTER_NODE* node,
                                                 const DgnQavConfiguration* c) {
    if (node == nullptr || c == nullptr) return 1;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnSetQavConfigurationGlobalParameters function.....\n");
    if (c->TxPacketMaxSize > kLargestPacket) {
        PaxPrintDebugMessage(kNotice, "TxPacketMaxSize out of range\n");
        return 1;
    }
    // The register counts in units of 64 bytes, rounded down: 4096 becomes 64.
    SetRegister(h, kMaxPacket, c->TxPacketMaxSize >> 6);
    PaxPrintDebugMessage(
        kLine,
        "Settings applied to hardware:\nNumber of queues:\t%d\nQAV mode active:\t%s\nFetching "
        "policy:\t%s\nLaunch policy:\t%s\nFetch timer enabled:\t%s\nLaunch timer "
        "enabled:\t%s\nMAX packet size:\t%d\n",
        c->NumberOfQueues, YesNo(c->QavModeActive == 1),
        c->FetchingPolicy == 1 ? "Most Empty First" : "Round Robin",
        c->LaunchPolicy == 1 ? "SR" : "SP", YesNo(c->FetchTimerEnabled != 0),
        YesNo(c->LaunchTimerEnabled != 0), c->TxPacketMaxSize);
    // Clears bits 0, 4, 5, 8 and 9, the ones set below, so that no flag of an earlier setting
    // stays on. Tests 51 and 52 then add 0x111, test 54 adds 0x131 and test 53 adds 0x011.
    uint32_t control = Register(h, kQavControl) & ~0x331u;
    if (c->FetchingPolicy > 1) {
        PaxPrintDebugMessage(kNotice, "Unknown fetching policy type !\n");
        return 1;
    }
    if (c->LaunchPolicy > 1) {
        PaxPrintDebugMessage(kNotice, "Unknown transmission policy type !\n");
        return 1;
    }
    if (c->FetchingPolicy == 1) control |= 1u << 4;
    if (c->FetchTimerEnabled) control |= 1u << 5;
    if (c->LaunchPolicy == 1) control |= 1u << 8;
    // Replaces the upper half with 0x0010 and sets bit 9; the lower half keeps the flags gathered
    // so far.
    if (c->LaunchTimerEnabled) control = (control & 0x0000FFFFu) | 1u << 9 | 0x0010u << 16;
    if (c->QavModeActive == 1) control |= 1u << 0;
    SetRegister(h, kQavControl, control);
    return 0;
}

// Writes one queue's share of registers that several queues use together, so each write reads the
// register first and replaces only this queue's field.
uint32_t _DgnSetQavConfigurationQueueParameters(DGN_ADAPTER_NODE* node, uint8_t q,
                                                const DgnQavConfiguration* c) {
    if (node == nullptr || c == nullptr || c->QueueParameters == nullptr) return 1;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnSetQavConfigurationQueueParameters function .....\n");
    const char* outOfRange = "QAV queue config parameter out of range!\n";
    // The queue number is checked before its settings are printed: a number past the array
    // would read beyond the queue records.
    if (q >= c->NumberOfQueues) {
        PaxPrintDebugMessage(kNotice, outOfRange);
        return 1;
    }
    const DgnQavQueueParameters& p = c->QueueParameters[q];
    PaxPrintDebugMessage(kLine,
                         "Settings applied for queue #%d:\nQueue is :\t%s\nMain queue "
                         "priority:\t%d\nSR mode enabled:\t%s\nQAV queue priority:\t%d\nIdle "
                         "slope:\t0x%04X\nCredit Max:\t0x%08X\nQueue Tx buffer size:\t%d\nTx "
                         "prefetch threshold:\t%d\n\n",
                         q, p.Enabled ? "Enabled" : "Disabled", p.MainQueuePriority,
                         YesNo(p.SrModeEnabled != 0), p.QavQueuePriority, p.IdleSlope, p.CreditMax,
                         p.TxBufferSize, p.TxPrefetchThreshold);
    // The limits also keep each value inside its field: 60 fits the six bits of the buffer size,
    // 16 the five bits of the threshold.
    if (p.MainQueuePriority > 1 || p.TxBufferSize > 60 || p.TxPrefetchThreshold > 16) {
        PaxPrintDebugMessage(kNotice, outOfRange);
        return 1;
    }
    // Six bits per queue. In test 52 both queues get 10, which makes 10 | 10 << 6 = 0x28A in the
    // two lowest fields.
    const uint32_t sizes = Register(h, kBufferSizes) & ~(0x3Fu << (6 * q));
    SetRegister(h, kBufferSizes, sizes | p.TxBufferSize << (6 * q));
    const uint32_t txdctl = TxDescriptorControl(q);
    uint32_t control = Register(h, txdctl) & ~(0x1Fu | 1u << 27);
    control |= p.TxPrefetchThreshold;
    control = p.Enabled ? control | 1u << 25 : control & ~(1u << 25);
    SetRegister(h, txdctl, control);
    // Slope and credit are written for queues 0 and 1 only; the priority field further down is
    // written for every queue.
    if (q < 2) {
        if (p.QavQueuePriority > 3 || p.IdleSlope > kFullSlope) {
            PaxPrintDebugMessage(kNotice, outOfRange);
            return 1;
        }
        const uint32_t slope = kSlope + kShaperStride * q;
        // Bit 31 turns the shaping mode on, bits 30:16 are kept and the slope fills the low 16
        // bits. A quarter of the link (15258 = 0x3B9A) gives 0x80003B9A plus the kept bits.
        SetRegister(
            h, slope,
            (Register(h, slope) & 0x7FFF0000u) | (p.SrModeEnabled ? 0x80000000u : 0) | p.IdleSlope);
        const uint32_t credit = kCreditMax + kShaperStride * q;
        SetRegister(h, credit, (Register(h, credit) & 0xFFFF0000u) | p.CreditMax);
    }
    const uint32_t priorities = Register(h, kQavPriority) & ~(3u << (2 * q));
    SetRegister(h, kQavPriority, priorities | uint32_t{p.QavQueuePriority} << (2 * q));
    return 0;
}

// Takes the adapter from its normal state to a running, shaped one. Returns 0 on success; any
// other value means the test must not run, and the caller still has to restore the registers.
uint32_t _DgnConfigureQavTest(DGN_ADAPTER_NODE* node, uint32_t test, PaxLinkSettings* link,
                              DgnQavConfiguration* c) {
    if (node == nullptr || c == nullptr || c->QueueParameters == nullptr) return 1;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnConfigureQavTest function .....\n");
    // Comes before any change to the adapter, so that every later return leaves a valid save for
    // the engine to restore.
    _DgnSaveRestoreQavRegisters(node, 0);
    PaxSetTxDescriptorType(h, 0);
    PaxSetRxDescriptorType(h, 0);
    if (link == nullptr) {
        PaxPrintDebugMessage(kNotice, "Link settings pointer doesn't point to valid object !\n");
        return 1;
    }
    *link = PaxLinkSettings{};
    link->Size = sizeof *link;
    // Full gigabit in MAC loopback is the setting for tests 51, 52 and 54; test 53 replaces it in
    // its own case.
    link->ForcedSpeedDuplex = kForced1000Full;
    link->LoopbackMode = PAX_LOOPBACK_MODE_MAC;
    c->TxPacketMaxSize = 4096;
    c->QavModeActive = 1;
    c->FetchingPolicy = 1;
    c->FetchTimerEnabled = 0;
    c->LaunchPolicy = 1;
    c->LaunchTimerEnabled = 0;
    c->NumberOfQueues = static_cast<uint8_t>(QueueCount(h));
    const uint32_t queues = c->NumberOfQueues;
    // Every queue starts disabled with a full slope, and the switch below enables the ones the
    // test uses.
    for (uint32_t q = 0; q < queues; ++q) {
        c->QueueParameters[q] = DgnQavQueueParameters{};
        c->QueueParameters[q].IdleSlope = kFullSlope;
    }
    // A test that needs more queues than the adapter has cannot be set up.
    const uint32_t needed = test == 52 ? 2 : 1;
    if (test >= 51 && test <= 54 && queues < needed) {
        PaxPrintDebugMessage(kNotice, "QAV queue config parameter out of range!\n");
        return 1;
    }
    DgnQavQueueParameters* p = c->QueueParameters;
    uint32_t ring = 32;
    switch (test) {
        // Sets up queue 1 and falls through to the setup of queue 0, which test 51 uses alone.
        // Queue 1 has to come first because queue 0 gets the buffer space it leaves.
        case 52:
            p[1].Enabled = 1;
            p[1].TxBufferSize = 10;
            p[1].SrModeEnabled = 1;
            p[1].IdleSlope = kFullSlope * 12 / 100;
            p[1].CreditMax = kCreditSecondQueue;
            [[fallthrough]];
        case 51:
            p[0].Enabled = 1;
            p[0].SrModeEnabled = 1;
            p[0].IdleSlope = kFullSlope * 25 / 100;
            p[0].CreditMax = kCreditOneQueue;
            // The two sizes add up to 20: test 51 gives all 20 to queue 0, test 52 gives 10 to
            // each.
            p[0].TxBufferSize = 20 - (queues > 1 ? p[1].TxBufferSize : 0);
            break;
        // All queues are enabled and compete for a slower 100 Mb/s link through the PHY loopback.
        // Launch policy 0 replaces the shaped one, and the buffer space is split evenly, 5 for
        // each of four queues.
        case 53:
            link->AutoNegEnabled = 1;
            link->AutoNegAdvertisedSpeedDuplex = kForced100Full;
            link->ForcedSpeedDuplex = kForced100Full;
            link->LoopbackMode = PAX_LOOPBACK_MODE_PHY;
            link->WaitForLink = 1;
            c->LaunchPolicy = 0;
            for (uint32_t q = 0; q < queues; ++q) {
                p[q].Enabled = 1;
                p[q].TxBufferSize = 20 / queues;
                if (q < 2) {
                    p[q].SrModeEnabled = 1;
                    p[q].CreditMax = kCreditOneQueue;
                    p[q].IdleSlope = 0;
                }
            }
            ring = 384;
            break;
        // A single queue with the full slope: its rate is held back by the launch times the engine
        // attaches to the packets, not by the shaper.
        case 54:
            p[0].Enabled = 1;
            p[0].TxBufferSize = 20;
            p[0].SrModeEnabled = 1;
            p[0].IdleSlope = kFullSlope;
            p[0].CreditMax = kCreditOneQueue;
            c->FetchTimerEnabled = 1;
            break;
        default:
            PaxPrintDebugMessage(kNotice, "Unknown QAV test !\n");
            return 1;
    }
    PaxGbmPrivateBlock* block = _DgnGbmBlock(h);
    if (block == nullptr || block->TxQueues == nullptr) {
        PaxPrintDebugMessage(kNotice, "TxControl points to NULL !\n");
        return 1;
    }
    // The rings and buffers in use have the normal sizes and must go before those of the test are
    // allocated.
    PaxFreeTransmitResources(h);
    const uint32_t bufferSize = std::min<uint32_t>(PaxGetMaxDmaBufferSize(), 0x4000);
    // A pool cut short still holds eight buffers or more, and says its allocation succeeded:
    // the rings are kept full from whatever it holds.
    const PaxStatus buffers = _PaxAllocateTransmitBuffers(h, ring * queues, bufferSize, 0);
    if (buffers != PAX_SUCCESS && buffers != PAX_RESOURCE_PARTIALLY_ALLOCATED) return 1;
    // A partial allocation is accepted, as for the buffers.
    const PaxStatus resources = PaxAllocateTransmitResources(h, ring, bufferSize);
    if (resources != PAX_SUCCESS && resources != PAX_RESOURCE_PARTIALLY_ALLOCATED) return 1;
    // The shaping is written after the start, so nothing the start sets up can replace it.
    const PaxStatus started = _DgnStartAdapterForTest(node, nullptr, link, 1);
    if (started != PAX_SUCCESS) return started;
    uint32_t result = _DgnSetQavConfigurationGlobalParameters(node, c);
    // Stops at the first queue that is refused and passes its result on.
    for (uint32_t q = 0; q < queues && result == 0; ++q)
        result = _DgnSetQavConfigurationQueueParameters(node, static_cast<uint8_t>(q), c);
    SetRegister(h, kTsAuxc, 0);
    return result;
}

// Picks the queue for the next packet, or kNone when there is no room. Handles only the bandwidth
// tests; test 53 does its own polling.
uint32_t _DgnQavPollQueues(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t step,
                           uint32_t* underruns) {
    if (node == nullptr || underruns == nullptr) return kNone;
    PaxAdapterHandle h = node->AdapterHandle;
    if (step == 0) *underruns = 0;
    uint32_t sel = 0;
    uint32_t free0 = 0, free1 = 0;
    switch (test) {
        case 51:
        case 54:
            free0 = Free(h, 0);
            // More than 29 free descriptors counts as an underrun, a queue that ran nearly dry.
            // Step 0 is left out because the rings are still being filled then.
            if (step != 0 && free0 > 29) ++*underruns;
            return free0 == 0 ? kNone : 0;
        case 52:
            free0 = Free(h, 0);
            free1 = Free(h, 1);
            // Takes the emptier queue, and queue 1 on a tie. As the chosen one has the most room,
            // finding it full means that both are.
            sel = free0 > free1 ? 0 : 1;
            if (step != 0 && (free0 > 29 || free1 > 29)) ++*underruns;
            return (sel == 0 ? free0 : free1) == 0 ? kNone : sel;
        default:
            PaxPrintDebugMessage(kNotice, "Unknown QAV test !\n");
            return kNone;
    }
}

namespace {

// A rate in bits per second as megabits per second with one decimal.
std::string Megabits(uint64_t bitsPerSecond) {
    // Adds half a tenth before dividing, so 249,960,000 gives 2500 tenths and prints as 250.0.
    const uint64_t tenths = (bitsPerSecond + 50'000) / 100'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " Mb/s";
}

}  // namespace

// Step 0 works out the expected rates and clears the counters; every later step judges the
// interval since the call before. Returns false when a queue misses its share or the test is
// unknown, which ends the engine's run.
bool _DgnQavBenchmark(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t step) {
    if (node == nullptr) return false;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "\n << QAV benchmarks [%d] >>\n", step);
    // One reading ends this interval and starts the next, so no time falls between them.
    const uint64_t now = Now(h);
    PaxLinkSettings link{};
    link.Size = sizeof link;
    PaxGetLinkSettings(h, &link);
    g_speed = link.ForcedSpeedDuplex == kForced1000Full ? 1'000'000'000 : 100'000'000;
    const uint32_t queues = QueueCount(h);
    bool passed = true;
    if (step == 0) {
        std::memset(g_bandwidth, 0, sizeof g_bandwidth);
        switch (test) {
            case 51:
                g_bandwidth[0].Expected = g_speed * 25 / 100;
                break;
            case 52:
                g_bandwidth[0].Expected = g_speed * 25 / 100;
                if (queues > 1) g_bandwidth[1].Expected = g_speed * 12 / 100;
                break;
            case 54:
                // One packet of 1024 bytes, or 8192 bits, each millisecond makes 8,192,000 bits a
                // second at 1 Gb/s.
                g_bandwidth[0].Expected = g_speed * 8192 / 1'000'000;
                break;
            default:
                PaxPrintDebugMessage(kNotice, "Unknown QAV test !\n");
                passed = false;
                break;
        }
        for (uint32_t q = 0; passed && q < queues; ++q) {
            DgnQavBandwidth& b = g_bandwidth[q];
            // Five percent either way: for 250,000,000 the limits are 237,500,000 and 262,500,000.
            b.ExpectedMinimum = b.Expected * 95 / 100;
            b.ExpectedMaximum = b.Expected * 105 / 100;
            // The minimum starts at the link speed and the maximum at 0, so that the first
            // interval can set both.
            b.MeasuredMinimum = g_speed;
            b.MeasuredMaximum = 0;
            SetRegister(h, kSentCounter + kCounterStride * q, 0);
            PaxPrintDebugMessage(kLine,
                                 "Queue [%d]\n\tBWexp_min\t:%d\tBWexp\t:%d\tBWexp_max\t:%d\n", q,
                                 static_cast<int>(b.ExpectedMinimum), static_cast<int>(b.Expected),
                                 static_cast<int>(b.ExpectedMaximum));
        }
        g_previousNs = now;
        return passed;
    }
    // A clock that showed no time passing gives no rate: the interval is judged as one
    // nanosecond long and fails, rather than dividing by zero.
    const uint64_t elapsed = std::max<uint64_t>(now - g_previousNs, 1);
    uint64_t counts[kMaxQueues] = {};
    // Reads a counter and zeroes it, so each step sees only the packets of its own interval.
    auto take = [&](uint32_t q) {
        const uint32_t at = kSentCounter + kCounterStride * q;
        counts[q] = Register(h, at);
        SetRegister(h, at, 0);
    };
    // Only queues with a share are read. The others keep a count of 0 against an expected 0 and
    // pass the checks below.
    if (test == 52 && queues > 1) {
        take(1);
        take(0);
    } else {
        take(0);
    }
    for (uint32_t q = 0; q < queues; ++q) {
        DgnQavBandwidth& b = g_bandwidth[q];
        // At 1 Gb/s, the speed the benchmarked tests are set up with, the value of g_speed is also
        // the number of nanoseconds in a second, so the result is in bits per second. For example,
        // 15,259 packets in half a second make about 250 Mb/s.
        b.Measured = counts[q] * 8 * kPacketLength * g_speed / elapsed;
        b.MeasuredMinimum = std::min(b.MeasuredMinimum, b.Measured);
        b.MeasuredMaximum = std::max(b.MeasuredMaximum, b.Measured);
    }
    for (uint32_t q = 0; q < queues; ++q) {
        const DgnQavBandwidth& b = g_bandwidth[q];
        PaxPrintDebugMessage(kLine, "Queue [%d]\n\tBWmin\t:%d\tBW\t:%d\tBWmax\t:%d\n", q,
                             static_cast<int>(b.MeasuredMinimum), static_cast<int>(b.Measured),
                             static_cast<int>(b.MeasuredMaximum));
        // Minimum and maximum cover the whole run so far, not just this interval. The spread has a
        // tighter limit than the range: at 250 Mb/s expected, 240 and 255 are both in range, but
        // their difference of 15 exceeds the 12.5 allowed.
        if (b.MeasuredMinimum < b.ExpectedMinimum || b.MeasuredMaximum > b.ExpectedMaximum ||
            b.MeasuredMaximum - b.MeasuredMinimum > b.Expected * 5 / 100) {
            // The check that failed, in the failure class: the queue, its rate and its share.
            char line[200];
            if (b.MeasuredMinimum < b.ExpectedMinimum || b.MeasuredMaximum > b.ExpectedMaximum)
                std::snprintf(line, sizeof line,
                              "QAV benchmark [%u]: queue %u sent at %s, outside its share of "
                              "%s to %s\n",
                              step, q,
                              Megabits(b.MeasuredMinimum < b.ExpectedMinimum ? b.MeasuredMinimum
                                                                             : b.MeasuredMaximum)
                                  .c_str(),
                              Megabits(b.ExpectedMinimum).c_str(),
                              Megabits(b.ExpectedMaximum).c_str());
            else
                std::snprintf(line, sizeof line,
                              "QAV benchmark [%u]: queue %u sent at %s to %s, a spread above "
                              "%s\n",
                              step, q, Megabits(b.MeasuredMinimum).c_str(),
                              Megabits(b.MeasuredMaximum).c_str(),
                              Megabits(b.Expected * 5 / 100).c_str());
            PaxPrintDebugMessage(kNotice, "%s", line);
            passed = false;
            break;
        }
    }
    g_previousNs = now;
    return passed;
}

// Expects the engine to have loaded the packets and turned the transmitter off. Each round leaves
// out one more of the lowest-numbered queues, so every queue is the highest active one once.
PaxStatus _DgnSabriQavPriorityTest(DGN_ADAPTER_NODE* node, const uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnSabriQavPriorityTest function .....\n");
    const uint32_t queues = QueueCount(h);
    bool failed = false;
    // A cancel is looked at between rounds only, and the rounds finished before it decide the
    // result.
    for (uint32_t s = 0; s < queues && !failed &&
                         (cancel == nullptr || __atomic_load_n(cancel, __ATOMIC_ACQUIRE) != 1);
         ++s) {
        uint32_t sent[kMaxQueues] = {};
        for (uint32_t q = 0; q < queues; ++q) {
            SetRegister(h, kSentCounter + kCounterStride * q, 0);
            // Queues below s get no packets but do have their counters cleared.
            if (q < s) continue;
            uint32_t count = 0xFFFFFFFF;
            PaxTransmitPackets(h, q, nullptr, 0, 0, &count);
        }
        // Turned on only after all the rings are filled, so the queues compete from the same
        // moment.
        SetTransmitter(h, true);
        uint32_t total = 0, idlePasses = 0;
        while (total <= 10'000 && idlePasses < kPriorityIdlePasses) {
            bool moved = false;
            // A free descriptor means the hardware has finished with a frame of that queue.
            // Refilling it keeps every queue waiting, and the number of refills shows which queue
            // was served.
            for (uint32_t q = s; q < queues; ++q) {
                uint32_t n = 0;
                PaxGetTransmitResourceCountOnQueue(h, q, &n);
                if (n == 0) continue;
                uint32_t count = n;
                PaxTransmitPackets(h, q, nullptr, 0, 0, &count);
                sent[q] += n;
                total += n;
                moved = true;
            }
            // Any refill starts the count again, so only an unbroken run of idle passes ends the
            // round early.
            idlePasses = moved ? 0 : idlePasses + 1;
        }
        SetTransmitter(h, false);
        PaxPrintDebugMessage(kLine, "Test Queues [%d-%d] [packet sent, HW counters]\n", s, queues);
        for (uint32_t q = 0; q < queues; ++q) {
            PaxPrintDebugMessage(kLine, "\tQueue %d:\t%d\t%d\n", q, sent[q],
                                 Register(h, kSentCounter + kCounterStride * q));
            // Queue s must have been refilled, and each other queue at most once. With four queues
            // and s = 1, queue 1 needs a count above 0 while queues 2 and 3 may have 1 at most.
            // The hardware counters are printed but not judged.
            if ((q == s && sent[q] == 0) || (q != s && sent[q] > 1)) failed = true;
        }
        // Lets frames still waiting go out for 100 ms, then stops the transmitter again, as the
        // next round needs it off while it fills the rings.
        SetTransmitter(h, true);
        PaxSleepMilliseconds(100);
        SetTransmitter(h, false);
    }
    PaxStatus result = PAX_SUCCESS;
    if (failed) {
        PaxPrintDebugMessage(kNotice, "QAV Priority Test FAILED");
        result = _DgnMakeStatus(DGN_QAV_PRIORITY_FAILED);
    }
    // Drops the test's rings and restarts the adapter; the engine writes the saved registers back
    // only after this returns.
    PaxFreeTransmitResources(h);
    _DgnStartAdapterForTest(node, nullptr, nullptr, 1);
    return result;
}

// Entry point of all four tests. Past the null check every path goes through the same ending,
// which frees the memory and restores the registers.
PaxStatus _DgnSabriQavTestsEngine(DGN_ADAPTER_NODE* node, uint32_t test, void*, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering _DgnSabriQavTestsEngine function .....\n");
    const uint32_t queues = QueueCount(h);
    DgnQavConfiguration c{};
    // Room for at least one record, so the size is not 0 when the adapter reports no queues.
    c.QueueParameters = static_cast<DgnQavQueueParameters*>(PaxAllocateMemory(
        static_cast<uint32_t>(sizeof(DgnQavQueueParameters) * std::max(queues, 1u)), __FILE__,
        __LINE__));
    PaxLinkSettings link{};
    bool reached = false;
    uint32_t underruns = 0;
    uint8_t* packet = nullptr;
    // Starts as a failure, so a failed allocation of the queue records skips the test without a
    // separate check.
    uint32_t configured = 1;
    if (c.QueueParameters != nullptr) {
        std::memset(c.QueueParameters, 0, sizeof(DgnQavQueueParameters) * std::max(queues, 1u));
        configured = _DgnConfigureQavTest(node, test, &link, &c);
        if (configured == 0)
            packet =
                static_cast<uint8_t*>(PaxAllocateMemory(c.TxPacketMaxSize, __FILE__, __LINE__));
    }
    PaxStatus result = 1;
    if (configured == 0 && packet != nullptr) {
        // Stays off until the rings are full, so that the measurement starts with a full supply.
        SetTransmitter(h, false);
        std::memset(packet, 0, c.TxPacketMaxSize);
        // A length of 0 means no packet was built, and then nothing is loaded. The size must stay
        // kPacketLength, which the benchmark uses to turn packets into bits.
        const uint16_t length =
            DgnBuildTestPacketWithFormat(node, nullptr, 2, 0, kPacketLength, nullptr, 0, packet);
        for (uint32_t q = 0; length != 0 && q < c.NumberOfQueues; ++q) {
            if (!c.QueueParameters[q].Enabled) continue;
            uint32_t count = 0xFFFFFFFF;
            PaxLoadPackets(h, q, packet, kPacketLength, kPacketLength, &count);
        }
        if (test == 53) {
            result = _DgnSabriQavPriorityTest(node, cancel);
            reached = true;
        } else {
            const uint64_t t0 = Now(h);
            // The first launch is 50 ms ahead, as a position within the current second in units of
            // 32 ns. At 980 ms into a second this wraps to 30 ms, or 937,500.
            uint32_t launch =
                static_cast<uint32_t>((t0 + 50'000'000) % kSecondNs / 32) & kLaunchMask;
            uint32_t context[4] = {0, 0, 0x20200000, 0};
            const bool timed = c.FetchTimerEnabled || c.LaunchTimerEnabled;
            auto send = [&](uint32_t sel) {
                // Each timed packet is preceded by a context descriptor with its launch time, one
                // millisecond after the last. The time wraps at the second: 31,230,000 is followed
                // by 11,250.
                if (timed) {
                    context[1] = (context[1] & ~kLaunchMask) | launch;
                    launch = (launch + kLaunchStep) % kLaunchSecond & kLaunchMask;
                    PaxTransmitDataAndDescriptorOnQueue(h, sel, nullptr, 0, context, nullptr);
                }
                uint32_t count = 1;
                PaxTransmitPackets(h, sel, nullptr, 0, 0, &count);
            };
            uint32_t step = 0, sentPackets = 0, interval = 1000, idle = 0;
            bool done = false, benchmarkFailed = false, cancelled = false;
            while (!done) {
                // A cancel ends the run at the next packet: the intervals judged so far stand.
                if (cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1) {
                    cancelled = true;
                    break;
                }
                const uint32_t previous = step;
                const uint32_t sel = _DgnQavPollQueues(node, test, step, &underruns);
                // The transmitter is still off here, so the sends only fill the rings. Once no
                // queue has room it is turned on, and the change to step 1 makes the benchmark
                // take its baseline.
                if (step == 0) {
                    if (sel != kNone) {
                        send(sel);
                    } else {
                        SetTransmitter(h, true);
                        step = 1;
                    }
                } else if (step == kLastStep) {
                    reached = true;
                    done = true;
                } else if (sel == kNone) {
                    // Waits for the hardware to free descriptors. Test 54 sends just one packet a
                    // millisecond, so it waits far longer between polls.
                    PaxSleepMicroseconds(test == 54 ? 7000 : 20);
                    // Any send resets the count, so only an unbroken run of polls without room
                    // counts as a stall.
                    if (++idle == kIdleLimit) {
                        // The run ends without a judged interval: what it saw is that nothing
                        // went out any more.
                        PaxPrintDebugMessage(kNotice,
                                             "QAV transmission stalled: no queue took a frame in "
                                             "%u polls, after %u packets sent\n",
                                             kIdleLimit, sentPackets);
                        done = true;
                    }
                } else {
                    send(sel);
                    idle = 1;
                    // The first 1000 packets give a rough rate, and the interval then becomes
                    // about half a second of traffic. At 250 Mb/s they take about 32.8 ms, which
                    // gives some 15,258 packets. When the total reaches the new interval, it is
                    // worked out again over the longer time.
                    if (sentPackets == interval) {
                        interval = CheckInterval(interval, Now(h) - t0);
                        PaxPrintDebugMessage(
                            kLine, "\nTraffic parameters checked each %d packets.\n", interval);
                    }
                    if (sentPackets % interval == 0) ++step;
                }
                // Gets the number of the step that has just ended, so the change from 0 to 1 sets
                // the baseline and the later ones are judged.
                if (step != previous && !_DgnQavBenchmark(node, test, previous)) {
                    benchmarkFailed = true;
                    done = true;
                }
                if (sel != kNone) ++sentPackets;
            }
            // A cancelled run passes if no interval judged so far failed; a stalled one reached
            // neither end and fails.
            result = (reached || cancelled) && !benchmarkFailed ? PAX_SUCCESS : FailureOf(test);
            reached = reached || cancelled;
        }
    }
    // Turns the plain 1 of a setup that failed into the status of the test. The priority test's
    // own status is left as it is.
    if (result != PAX_SUCCESS && !reached) result = FailureOf(test);
    // Underruns are reported only and do not change the result.
    PaxPrintDebugMessage(kLine, "\nUnderruns detected:\t%d\n", underruns);
    PaxFreeAllocatedMemory(c.QueueParameters, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(packet, __FILE__, __LINE__);
    // Runs after failed setups too. The list includes the transmit control register, so the enable
    // bit also returns to its state before the test.
    _DgnSaveRestoreQavRegisters(node, 1);
    return result;
}
