// The two-port commands of dgn-host: a responder, the network and sender tests towards a
// responder on the peer port, the dual-adapter and peer tests, and the time-sync master and
// slave. A part that runs on its own (the responder, the time-sync master and slave) gets a
// thread; the threads take turns on the machine's virtual clock (platform/sim/turns.h), so the
// exchange runs as it would on one machine with several processors, whatever the real scheduling.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "hosts/dgn-host/host.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "platform/sim/turns.h"

namespace dgnhost {

namespace {

constexpr uint32_t kIdleCheckMs = 10;      // how often a waiting responder looks whether it is idle
constexpr uint64_t kConvergedNs = 64'000;  // the window of the slave's frequency correction
// One unit of each family's system time, the first row that fits the port: the 40 GbE clock
// counts its 1.6 ns cycles (the family takes the period the test gives as the nominal increment
// its frequency corrections are bounded by), the gigabit MACs from felme on count nanoseconds,
// and the older gigabit and the 10 GbE clocks 16 ns units as the test sets them up.
struct FamilyClock {
    uint32_t Module;
    uint32_t FirstMac;  // the lowest MAC type of the module the row is for
    PaxScaledTime Period;
};
constexpr uint32_t kAnyModule = 0xFFFFFFFFu, kGigabitModule = 0;
const FamilyClock kFamilyClocks[] = {{PAX_FTY_MODULE_NUMBER, 0, {1600, 1}},
                                     {kGigabitModule, GQB_LIB_FELME, {1, 2}},
                                     {kAnyModule, 0, {16, 2}}};

PaxScaledTime ClockPeriodOf(DGN_ADAPTER_NODE* node) {
    const uint32_t module = PaxGetAdapterModuleNumber(node->AdapterHandle);
    const uint32_t mac = PaxGetAdapterMacType(node->AdapterHandle) & 0xFFFF;
    for (const FamilyClock& c : kFamilyClocks)
        if ((c.Module == module || c.Module == kAnyModule) && mac >= c.FirstMac) return c.Period;
    return kFamilyClocks[std::size(kFamilyClocks) - 1].Period;
}
// How long the master may take to send its first Sync: its wait for link and then some.
constexpr uint64_t kFirstSyncWithinMs = DGN_LINK_TIMEOUT_MS + 5000;

// A part of the test on a thread of its own, with its own cancel word.
class Part {
  public:
    explicit Part(std::function<PaxStatus(uint32_t*)> body) : body_(std::move(body)) {}
    ~Part() { Stop(); }
    void Start() {
        thread_ = sim::StartJoinedThread([this] {
            status_ = body_(&cancel_);
            done_.store(true);
        });
    }
    // Waits (on the machine's clock) until the node's test is in the state, or the part ended.
    void WaitFor(const DGN_ADAPTER_NODE* node, int32_t state) {
        WaitUntil(
            [node, state] { return __atomic_load_n(&node->TestState, __ATOMIC_ACQUIRE) >= state; });
    }
    template <typename Ready>
    void WaitUntil(Ready ready) {
        while (!done_.load() && !ready()) PaxSleepMilliseconds(1);
    }
    // Cancels the part and waits until it ended.
    PaxStatus Stop() {
        if (!thread_.joinable()) return status_;
        __atomic_store_n(&cancel_, 1u, __ATOMIC_RELEASE);
        while (!done_.load()) PaxSleepMilliseconds(1);
        thread_.join();
        return status_;
    }

  private:
    std::function<PaxStatus(uint32_t*)> body_;
    std::thread thread_;
    uint32_t cancel_ = 0;
    std::atomic<bool> done_{false};
    PaxStatus status_ = PAX_SUCCESS;
};

nlohmann::json Counts(const DGN_ADAPTER_NODE& node) {
    const DGN_ADAPTER_STATISTICS& s = node.Statistics;
    return {{"sent", s.PacketsSent},
            {"received", s.PacketsReceived},
            {"echo_failures", s.EchoTransmitFailures}};
}

std::string Location(const DGN_ADAPTER_NODE& node) {
    const uint32_t w = node.Location.LocationWord;
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", PaxLocationSegment(w), PaxLocationBus(w),
                  PaxLocationDevice(w), PaxLocationFunction(w));
    return text;
}

// Runs the caller's test with the peer's part beside it (started first, stopped after).
Outcome WithPart(DGN_ADAPTER_NODE* peer, const std::string& partName, int32_t ready,
                 std::function<PaxStatus(uint32_t*)> part, std::function<PaxStatus()> test) {
    Outcome r;
    sim::TurnScope turns;
    Part p(std::move(part));
    p.Start();
    p.WaitFor(peer, ready);
    r.Status = test();
    const PaxStatus partStatus = p.Stop();
    r.Extra[partName] = {
        {"adapter", Location(*peer)}, {"result", Hex(partStatus)}, {"statistics", Counts(*peer)}};
    r.Notes.push_back(partName + " on " + Location(*peer) + ": " +
                      std::to_string(peer->Statistics.PacketsReceived) + " received, " +
                      std::to_string(peer->Statistics.PacketsSent) + " sent, result " +
                      Hex(partStatus));
    return r;
}

// The responder of the peer: what every two-party test runs against.
PaxStatus Respond(DGN_ADAPTER_NODE* peer, uint32_t* cancel) {
    DGN_TXRX_PARAMETERS p{};
    return DgnTestResponder(peer, p, nullptr, cancel);
}

// A scaled time in picoseconds (exponent 1).
uint64_t Picoseconds(PaxScaledTime t) {
    uint64_t v = t.Value;
    for (int32_t e = t.Exponent; e > 1; --e) v *= 1000;
    for (int32_t e = t.Exponent; e < 1; ++e) v /= 1000;
    return v;
}

int64_t ClockOffset(DGN_ADAPTER_NODE* master, DGN_ADAPTER_NODE* slave) {
    // The slave's clock against the master's at the same moment: the mean of a reading before
    // and one after it.
    uint64_t before = 0, at = 0, after = 0;
    PaxReadSystemTime(master->AdapterHandle, &before);
    PaxReadSystemTime(slave->AdapterHandle, &at);
    PaxReadSystemTime(master->AdapterHandle, &after);
    const uint64_t mean = before + (after - before) / 2;
    return static_cast<int64_t>(at - mean);
}

nlohmann::json TimesyncCounts(const DGN_TIMESYNC_PARAMETERS& t) {
    return {{"syncs_sent", t.SyncsSent},
            {"follow_ups_sent", t.FollowUpsSent},
            {"delay_requests_sent", t.DelayRequestsSent},
            {"delay_responses_sent", t.DelayResponsesSent},
            {"syncs_received", t.SyncsReceived},
            {"follow_ups_received", t.FollowUpsReceived},
            {"delay_requests_received", t.DelayRequestsReceived},
            {"delay_responses_received", t.DelayResponsesReceived},
            {"mean_path_delay", t.MeanPathDelay}};
}

Outcome TimeSync(DGN_ADAPTER_NODE* master, DGN_ADAPTER_NODE* slave, const Options& o) {
    Outcome r;
    r.Test = "time-sync test";
    DGN_TIMESYNC_PARAMETERS t[2] = {};
    for (int i = 0; i < 2; ++i) {
        t[i].TxrxParameters.EnableOffloads = 0x10000;  // the time-sync feature
        t[i].TxrxParameters.IgnoreLinkStatus = o.ignoreLink;
        t[i].SlaveMode = i;
        t[i].ClockPeriod = ClockPeriodOf(i == 0 ? master : slave);
        t[i].SyncInterval = PaxScaledTime{o.intervalMs, 4};
        t[i].SamplesPerAdjustment = o.samples;
        t[i].NoClockAdjust = o.noAdjust;
    }
    {
        sim::TurnScope turns;
        Part m([&](uint32_t* k) { return DgnTestTimeSyncMasterSlave(master, &t[0], k); });
        Part s([&](uint32_t* k) { return DgnTestTimeSyncMasterSlave(slave, &t[1], k); });
        m.Start();
        s.Start();
        // The time counts from the first Sync, once both have their link: as long as the
        // wait for link lasts, and a while for the first Sync beyond it. A master that sends
        // none by then never will (the run fails saying so).
        const uint64_t perMs = PaxGetCountsPerMillisecond();
        const uint64_t start = PaxReadPerformanceCounter();
        m.WaitUntil([&] {
            return __atomic_load_n(&t[0].SyncsSent, __ATOMIC_ACQUIRE) != 0 ||
                   (perMs != 0 &&
                    (PaxReadPerformanceCounter() - start) / perMs > kFirstSyncWithinMs);
        });
        if (__atomic_load_n(&t[0].SyncsSent, __ATOMIC_ACQUIRE) != 0)
            PaxSleepMilliseconds(static_cast<uint32_t>(o.durationMs));
        const PaxStatus slaveStatus = s.Stop();
        const PaxStatus masterStatus = m.Stop();
        r.Status = masterStatus != PAX_SUCCESS ? masterStatus : slaveStatus;
    }
    PaxScaledTime period{};
    PaxGetTimeSyncClockPeriod(slave->AdapterHandle, &period);
    const int64_t unitPs = static_cast<int64_t>(Picoseconds(period));
    const int64_t offset = ClockOffset(master, slave) * unitPs / 1000;
    const uint64_t magnitude = offset < 0 ? uint64_t(0) - uint64_t(offset) : uint64_t(offset);
    const bool measured = t[1].DelayResponsesReceived != 0;
    const bool converged = measured && magnitude < kConvergedNs;
    // A test that did not run (a port without time sync) says so by its result word.
    r.Failed = r.Status == PAX_SUCCESS && !converged;
    if (r.Failed)
        r.Reason = measured ? "the slave's clock did not converge: " + std::to_string(offset) +
                                  " ns from the master's"
                   : t[0].SyncsSent == 0     ? "the master sent no Sync"
                   : t[1].SyncsReceived == 0 ? "the slave received none of the master's " +
                                                   std::to_string(t[0].SyncsSent) +
                                                   " Syncs (is its port cabled to the master's?)"
                                             : "the slave made no delay measurement";
    r.Extra["timesync"] = {{"master", TimesyncCounts(t[0])},
                           {"slave", TimesyncCounts(t[1])},
                           {"slave_adapter", Location(*slave)},
                           {"clock_unit_ns", static_cast<double>(unitPs) / 1000},
                           {"offset_ns", offset},
                           {"converged", converged}};
    r.Notes.push_back("master " + Location(*master) + ": " + std::to_string(t[0].SyncsSent) +
                      " syncs, " + std::to_string(t[0].DelayResponsesSent) + " delay responses");
    r.Notes.push_back("slave " + Location(*slave) + ": " +
                      std::to_string(t[1].DelayResponsesReceived) +
                      " measurements, mean path delay " +
                      std::to_string(t[1].MeanPathDelay * unitPs / 1000) + " ns");
    r.Notes.push_back("clock offset " + std::to_string(offset) +
                      " ns: " + (converged ? "converged" : "not converged") + " (within " +
                      std::to_string(kConvergedNs / 1000) + " us)");
    return r;
}

}  // namespace

PaxStatus WithReceiver(DGN_ADAPTER_NODE* peer, const DGN_TXRX_PARAMETERS& frames,
                       const std::function<PaxStatus()>& test, uint64_t* arrived, uint64_t* damaged,
                       uint64_t* miscompared, PaxStatus* receiver) {
    sim::TurnScope turns;
    DGN_TXRX_PARAMETERS q{};
    q.AcceptBroadcastPackets = 1;
    q.PacketsToReceive = DGN_NO_PACKET_LIMIT;
    // Every frame is taken and judged: one with a CRC error, or whose bytes differ from the
    // frame the receiver builds as the sender built it, is counted as damaged, not as arrived.
    q.StopOnDescWbError = 1;
    q.ContinueAfterVerifyError = 1;
    const uint32_t pattern = DgnPatternOf(frames.PacketFormat);
    if (pattern != DGN_PATTERN_RANDOM && pattern != DGN_PATTERN_RANDOM_RING &&
        pattern != DGN_PATTERN_BUFFER && pattern != DGN_PATTERN_MAC &&
        !frames.GenerateRandomPacketSize && !frames.GenerateRandomPacketData &&
        !frames.GenerateRandomPayloadData) {
        q.VerifyReceiveData = 1;
        q.PacketFormat = frames.PacketFormat;
        q.PacketSize = frames.PacketSize;
    }
    Part p([peer, q](uint32_t* k) { return DgnTestReceive(peer, q, nullptr, 0, nullptr, k); });
    p.Start();
    p.WaitFor(peer, DGN_TEST_STATE_RECEIVING);
    const uint64_t before = peer->Statistics.PacketsReceived;
    const uint64_t badBefore = peer->Statistics.ReceivedBadPackets;
    const uint64_t wrongBefore = peer->Statistics.VerifyErrors;
    g_watch.Peer = peer;
    g_watch.PeerBefore = before;
    g_watch.SentBefore = g_watch.Node != nullptr ? g_watch.Node->Statistics.PacketsSent : 0;
    const PaxStatus status = test();
    g_watch.Peer = nullptr;
    // What is still on the wire or in the peer's ring when the sender is done arrives within a
    // few of the receiver's rounds; a second of the machine's clock is far more than that.
    const uint64_t sent = g_watch.Node != nullptr ? g_watch.Node->Statistics.PacketsSent : 0;
    for (int ms = 0; ms < 1000 && peer->Statistics.PacketsReceived - before < sent; ++ms)
        PaxSleepMilliseconds(1);
    *receiver = p.Stop();
    *damaged = peer->Statistics.ReceivedBadPackets - badBefore;
    *miscompared = peer->Statistics.VerifyErrors - wrongBefore;
    *arrived = peer->Statistics.PacketsReceived - before - *damaged;
    return status;
}

bool IsTwoPort(const std::string& command) {
    return command == "responder" || command == "dump" || command == "network" ||
           command == "sender" || command == "dual" || command == "peer" || command == "timesync";
}

Outcome RunTwoPorts(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* peer, const Options& o) {
    uint32_t* cancel = g_watch.Cancel;
    const bool watch = o.cancelAfterMs != 0 || o.progressMs != 0;
    // A responder without an end on the machine's clock waits for frames or a stop command for
    // as long as it runs: while none comes it sleeps, rather than keep a processor busy turning
    // the virtual clock.
    const bool waits = o.command == "responder" && o.cancelAfterMs == 0;
    g_watch.PauseWhenIdle = waits;
    if (watch || waits)
        DgnRegisterTxRxCallback(node, OnProgress,
                                waits && o.progressMs == 0 ? kIdleCheckMs : CallbackInterval(o),
                                node);
    Outcome r;
    if (o.command == "responder") {
        r.Test = "responder";
        r.Status = Respond(node, cancel);
    } else if (o.command == "network" || o.command == "dump") {
        const DGN_TXRX_PARAMETERS p = Parameters(o);
        std::function<PaxStatus()> test = [&] {
            return DgnPerformDiagnosticTest(node, nullptr, 0, DGN_TEST_TYPE_NETWORK, cancel,
                                            nullptr, nullptr);
        };
        if (o.command == "dump")
            test = [&] { return DgnTestTransmitAndDumpReceive(node, p, nullptr, cancel); };
        if (peer != nullptr) {
            r = WithPart(
                peer, "responder", DGN_TEST_STATE_RUNNING,
                [peer](uint32_t* k) { return Respond(peer, k); }, test);
        } else {
            r.Status = test();
        }
        r.Test = o.command == "dump" ? "transmit and dump test" : "test 12 (Network)";
        // The dump test answers 1 for a frame that came back wrong, and before it sends
        // anything for a port that would not start or found no link.
        if (o.command == "dump" && r.Status == PAX_INVALID_PARAMETER) {
            r.Code = kFail;
            PaxLinkState link{};
            link.Size = sizeof link;
            const bool linked = PaxGetLinkState(node->AdapterHandle, &link) == PAX_SUCCESS &&
                                link.LinkEstablished != 0;
            r.Reason = node->Statistics.PacketsSent != 0 ? "a frame came back wrong"
                       : linked                          ? "the adapter did not start"
                                                         : "the port has no link";
        }
    } else if (o.command == "sender") {
        DGN_TXRX_PARAMETERS p = Parameters(o);
        r = WithPart(
            peer, "responder", DGN_TEST_STATE_RUNNING,
            [peer](uint32_t* k) { return Respond(peer, k); },
            [&] { return DgnTestSender(node, &p, nullptr, 0, nullptr, cancel); });
        r.Test = "sender test";
    } else if (o.command == "dual") {
        DGN_TXRX_PARAMETERS p = Parameters(o);
        r.Test = "dual-adapter test";
        r.Status = DgnTestDualAdapterSenderResponder(node, peer, &p, nullptr, 0, nullptr, cancel);
        r.Extra["responder"] = {{"adapter", Location(*peer)}, {"statistics", Counts(*peer)}};
    } else if (o.command == "peer") {
        r.Test = "peer test";
        r.Status = DgnTestPeerSenderResponder(node, &peer->Location, cancel);
    } else {
        r = TimeSync(node, peer, o);
    }
    if (watch) DgnUnregisterTxRxCallback(node);
    return r;
}

}  // namespace dgnhost
