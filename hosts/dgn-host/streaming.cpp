// The streaming commands of dgn-host: a blast of frames with the rate it reached on the
// machine's clock, the same against the line's capacity, and the transmit-and-dump test.
#include <cstdio>
#include <string>

#include "hosts/dgn-host/host.h"
#include "pax/src/paxos.h"

namespace dgnhost {

namespace {

// What a frame of `size` bytes takes of the line: itself, padded to the shortest frame, and its
// FCS, preamble and gap.
constexpr uint32_t kFcs = 4, kOverhead = 4 + 8 + 12, kShortestFrame = 60;

uint32_t WireBytes(uint32_t size) {
    return (size < kShortestFrame ? kShortestFrame : size) + kOverhead;
}

// The speed of a link state in Mb/s (0 when not known).
uint32_t LinkMbps(const DGN_LINK_STATE& state) {
    static constexpr struct {
        uint32_t bits, mbps;
    } kSpeeds[] = {{0x2000, 50000}, {0x1000, 25000}, {0x200, 40000}, {0x100, 20000}, {0x80, 10000},
                   {0x800, 5000},   {0x400, 2500},   {0x30, 1000},   {0xC, 100},     {0x3, 10}};
    // A speed the family leaves unset (0xFFFF, as the 10/100 family's in a loopback) is none of
    // the speeds its bits would otherwise read as.
    if (!state.LinkEstablished || state.LinkSpeedDuplex == PAX_LINK_SPEED_UNKNOWN) return 0;
    for (const auto& s : kSpeeds)
        if (state.LinkSpeedDuplex & s.bits) return s.mbps;
    return 0;
}

std::string Fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

bool IsStreaming(const std::string& command) {
    return command == "blast" || command == "throughput";
}

Outcome RunStreaming(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* peer, const Options& given) {
    Options o = given;
    // A blast repeats one packet: the fast path of the transmit test.
    if (!o.packetsGiven) o.packets = 10000;
    if (!o.patternGiven) o.pattern = DGN_PATTERN_INCREMENTING;
    Outcome r;
    uint32_t* cancel = g_watch.Cancel;
    DGN_TXRX_PARAMETERS p = Parameters(o);
    r.Test = o.command == "blast" ? "blast" : "throughput test";
    // Every millisecond: the counts for the rate (and the throughput slot).
    g_watch.Throughput = o.command == "throughput";
    PaxLinkSettings l = Link(node, o);
    g_watch.SampleLink = true;
    DgnRegisterTxRxCallback(node, OnProgress, 1, node);
    const auto blast = [&] {
        return DgnTestTransmit(node, p, o.hasLoopback ? &l : nullptr, nullptr, 0, nullptr, cancel);
    };
    // The throughput of a line is what arrives at its other end: the peer counts it.
    uint64_t arrived = 0, damaged = 0, miscompared = 0;
    PaxStatus receiver = PAX_SUCCESS;
    r.Status = peer != nullptr
                   ? WithReceiver(peer, p, blast, &arrived, &damaged, &miscompared, &receiver)
                   : blast();
    DgnUnregisterTxRxCallback(node);
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    const uint64_t ticks = g_watch.LastCounts - g_watch.FirstCounts;
    // What the line carried between the engine's first and last callback that saw frames sent.
    // Counted where they are handed to the port, frames still queued in it would count as
    // carried; counted where they arrive, frames that crossed before the window would. So the
    // count is bounded from both ends: what had arrived at the peer by the last callback, less
    // what had been handed to the port by the first (all that can have crossed before it), less
    // the frame that may have been on its way at the window's start. Without a peer (blast) the
    // count is the frames handed to the port between the two callbacks, less that frame.
    const uint64_t counted = g_watch.LastSent - g_watch.FirstSent;
    const uint64_t handedBefore = g_watch.FirstSent - g_watch.SentBefore;
    const uint64_t crossed = peer == nullptr ? counted
                             : g_watch.LastArrived > handedBefore
                                 ? g_watch.LastArrived - handedBefore
                                 : 0;
    const uint64_t frames = crossed > 1 ? crossed - 1 : 0;
    const double us =
        perMs == 0 ? 0 : static_cast<double>(ticks) * 1000.0 / static_cast<double>(perMs);
    // The frames' bits (with their FCS) per microsecond are megabits a second.
    const double mbps = us > 0 ? static_cast<double>(frames) * (o.size + kFcs) * 8 / us : 0;
    uint32_t line = LinkMbps(g_watch.HaveLink ? g_watch.Link : node->LinkState);
    // Without a speed in the link state, the PHY's control register gives the one it was set
    // to (bit 13 100 Mb/s, bit 6 1000 Mb/s, else 10 Mb/s): the speed it turns frames round at,
    // and, the MAC's own loopback having no line of its own, the one the MAC is set up for.
    if (line == 0 && g_watch.HavePhyControl)
        line = (g_watch.PhyControl & 0x40) ? 1000 : (g_watch.PhyControl & 0x2000) ? 100 : 10;
    // A run whose frames all left within one of the engine's counts has no rate to give, which
    // is not 0 Mb/s. Nor has a run of random sizes: the frames are counted, not their bytes, and
    // a rate figured at --size would be another run's (frames of 64 to 100 bytes came out at
    // nearly three times the gigabit line they ran on).
    const bool measured = frames != 0 && us > 0 && !o.random;
    nlohmann::json rate = {{"frames", frames},
                           {"microseconds", Fixed(us, 1)},
                           {"measured", measured},
                           {"line_mbps", line}};
    if (measured) {
        rate["mbps"] = Fixed(mbps, 1);
        r.Notes.push_back("rate: " + Fixed(mbps, 1) + " Mb/s over " + Fixed(us / 1000, 3) +
                          " ms of " + std::to_string(frames) + " frames");
    } else if (node->Statistics.PacketsSent == 0) {
        r.Notes.push_back("rate: not measured: no frame was sent");
    } else if (o.random) {
        r.Notes.push_back(
            "rate: not measured: the frames' sizes are random, and only the frames are counted");
    } else {
        r.Notes.push_back(
            "rate: not measured: the frames were all sent between two of the engine's counts "
            "(send more packets)");
    }
    if (o.command == "throughput") {
        // The share of the window the frames took on the line, their padding, preamble and gap
        // included: their wire time over the window's.
        const double used = line == 0 || us <= 0 ? 0
                                                 : static_cast<double>(frames) * WireBytes(o.size) *
                                                       8 / (static_cast<double>(line) * us);
        if (measured) {
            rate["utilisation"] = Fixed(used, 4);
            r.Notes.push_back("line: " + std::to_string(line) + " Mb/s, " + Fixed(used * 100, 2) +
                              " % used");
        } else {
            r.Notes.push_back("line: " + std::to_string(line) + " Mb/s");
        }
        const uint64_t sent = node->Statistics.PacketsSent;
        rate["arrived"] = arrived;
        r.Extra["receiver"] = {{"adapter", LocationText(peer->Location)},
                               {"result", Hex(receiver)},
                               {"received", arrived},
                               {"damaged", damaged}};
        // The receiver keeps the offset of the last byte it found wrong.
        const DGN_MISCOMPARE_RECORD& bad = peer->Miscompare;
        if (miscompared != 0)
            r.Extra["receiver"]["miscompare"] = {{"offset", bad.BadOffset},
                                                 {"size", bad.CompareSize}};
        r.Notes.push_back("arrived at " + LocationText(peer->Location) + ": " +
                          std::to_string(arrived) + " of " + std::to_string(sent) + " frames" +
                          (damaged != 0 ? ", " + std::to_string(damaged) + " damaged" : ""));
        if (r.Status == PAX_SUCCESS && damaged != 0) {
            r.Failed = true;
            r.Reason = std::to_string(damaged) + " of " + std::to_string(sent) +
                       " frames arrived damaged at " + LocationText(peer->Location) +
                       (miscompared != 0 ? " (byte " + std::to_string(bad.BadOffset) + " of " +
                                               std::to_string(bad.CompareSize) + " differs)"
                                         : " (CRC errors)");
        } else if (r.Status == PAX_SUCCESS && arrived < sent) {
            r.Failed = true;
            r.Reason = std::to_string(sent - arrived) + " of " + std::to_string(sent) +
                       " frames did not arrive at " + LocationText(peer->Location);
        }
        // A counter that still reads 0 once frames went out is none the family keeps up to
        // date (the 1 GbE family's): its 0 Mbit/s would be no measurement.
        uint64_t counter = 0;
        if (DgnGet64BitTxCounter(node, &counter) == PAX_SUCCESS && counter != 0) {
            rate["hardware_mbps"] = node->Statistics.TxMbitPerSecond;
            r.Notes.push_back("hardware counters: " +
                              std::to_string(node->Statistics.TxMbitPerSecond) + " Mbit/s");
        }
    }
    r.Extra["rate"] = rate;
    // What the frames lost on their way: where a receiver counts them, the frames it did not
    // take; a blast's own port counts nothing of what it sends, which is said as such.
    const uint64_t sent = node->Statistics.PacketsSent;
    if (peer != nullptr) {
        const uint64_t lost = sent > arrived ? sent - arrived : 0;
        r.Extra["lost"] = {{"frames", lost}, {"of", sent}};
        r.Notes.push_back("lost: " + std::to_string(lost) + " of " + std::to_string(sent) +
                          " frames sent did not arrive at " + LocationText(peer->Location));
    } else {
        r.Extra["lost"] = {{"counted", false}, {"of", sent}};
        r.Notes.push_back("lost: not counted: nothing receives a blast's " + std::to_string(sent) +
                          " frames");
    }
    return r;
}

}  // namespace dgnhost
