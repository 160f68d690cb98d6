// The gigabit packet engine's flow steering on felme and the later physical functions: the
// five-tuple filters and receive-side scaling, and what RSS reports in the receive write-back.
//
// What it models:
// - Five-tuple filters (eight): FTQF 0x59E0 + 4i (bits 0-7 the IP protocol, bit 8 the filter
//   steers to its queue, bits 16-18 the queue, bit 28 the protocol is not compared) and IMIR
//   0x5A80 + 4i (bits 0-15 the destination port as the frame carries it, first byte lowest,
//   bit 17 the port is not compared, bits 29-31 the priority). An IPv4 frame (behind an 802.1Q
//   tag, if any) that a filter with bit 8 matches goes to the filter's queue; of the matching
//   filters the one of highest priority wins, the lowest numbered among equals. A port is
//   compared only for TCP, UDP and SCTP. frames.five-tuple-ignored steers nothing.
// - RSS: with MRQC (0x5818) bits 0-2 at 2, an IPv4 or IPv6 frame's Toeplitz hash under the key
//   of RSSRK (0x5C80, ten dwords, first key byte lowest) over the fields MRQC enables
//   (rss_hash.h). The low 7 bits of the hash select a redirection entry (RETA 0x5C00, four
//   one-byte entries a dword), whose low 4 bits are the queue. The extended write-back carries
//   the RSS type (1 IPv4 with TCP, 2 IPv4, 3 IPv6 with TCP, 5 IPv6) in dword 0 bits 0-3 and,
//   with RXCSUM (0x5000) bit 13, the hash in dword 1, whichever filter chose the queue.
//   frames.rss-wrong-queue places the frame one queue further on.
// Precedence: felku's ethertype filters and classes (gqb_rx_pools.cpp), then the five-tuple
// filters, then the Qsplit pools, then RSS; the pools (MRQC mode 3) and RSS (mode 2) are
// MRQC's alternatives, so a port spreads by one or the other.
//
// Not modelled: IMIREXT's size and TCP-flag conditions (the filters match as though both were
// bypassed), IPv6 five-tuple matches, the multiple-pool RSS modes, UDP RSS fields.
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/gqb/gqb_packet_engine.h"
#include "platform/sim/devices/rss_hash.h"

namespace sim::dev {

namespace {

constexpr uint32_t kTupleFilters = 8;
constexpr uint32_t kFtqf = 0x59E0, kImir = 0x5A80;
constexpr uint32_t kFtqfToQueue = 1u << 8, kFtqfAnyProtocol = 1u << 28;
constexpr uint32_t kImirAnyPort = 1u << 17;
constexpr uint32_t kMrqc = 0x5818, kMrqcModeRss = 0x2;
constexpr uint32_t kRssKey = 0x5C80, kRedirection = 0x5C00;
constexpr uint32_t kRxcsum = 0x5000, kRxcsumHashReported = 1u << 13;
constexpr uint8_t kTcp = 6, kUdp = 17, kSctp = 132;

}  // namespace

bool GqbPacketEngine::FlowSteering() const {
    return !Vf() && c_.macType_ >= gqbm::kMacFelme && c_.macType_ <= gqbm::kMacSabriOtp;
}

int32_t GqbPacketEngine::TupleQueue(const std::vector<uint8_t>& frame) const {
    if (!FlowSteering() || c_.frameFaults_.fiveTupleIgnored()) return -1;
    const size_t ip = GqbEthertypeAt(frame) + 2;
    if (frame.size() < ip + 20 || frame[ip - 2] != 0x08 || frame[ip - 1] != 0x00 ||
        (frame[ip] >> 4) != 4)
        return -1;
    const uint8_t protocol = frame[ip + 9];
    const size_t transport = ip + size_t{frame[ip] & 0xFu} * 4;
    const bool ports = (protocol == kTcp || protocol == kUdp || protocol == kSctp) &&
                       frame.size() >= transport + 4;
    const uint32_t port = ports ? uint32_t{frame[transport + 2]} | frame[transport + 3] << 8 : 0;
    int32_t queue = -1;
    uint32_t best = 0;
    for (uint32_t i = 0; i < kTupleFilters; ++i) {
        const uint32_t ftqf = c_.regs_.Get(kFtqf + 4 * i);
        const uint32_t imir = c_.regs_.Get(kImir + 4 * i);
        if (!(ftqf & kFtqfToQueue)) continue;
        if (!(ftqf & kFtqfAnyProtocol) && (ftqf & 0xFF) != protocol) continue;
        if (!(imir & kImirAnyPort) && (!ports || (imir & 0xFFFF) != port)) continue;
        const uint32_t priority = imir >> 29;
        if (queue < 0 || priority > best) {
            best = priority;
            queue = static_cast<int32_t>((ftqf >> 16) & 0x7);
        }
    }
    return queue;
}

GqbPacketEngine::Steering GqbPacketEngine::SteerFlow(const std::vector<uint8_t>& frame,
                                                     int32_t pool) const {
    Steering s;
    s.queue = TupleQueue(frame);
    if (s.queue < 0) s.queue = pool;
    const uint32_t mrqc = c_.regs_.Get(kMrqc);
    if (!FlowSteering() || (mrqc & 0x7) != kMrqcModeRss || frame.size() < 14) return s;
    const size_t at = GqbEthertypeAt(frame);
    uint8_t key[40];
    for (uint32_t j = 0; j < 10; ++j) {
        const uint32_t word = c_.regs_.Get(kRssKey + 4 * j);
        for (uint32_t b = 0; b < 4; ++b) key[4 * j + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    RssResult rss;
    const uint16_t ethertype = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
    if (!FrameRss(frame, at + 2, ethertype, mrqc, key, &rss)) return s;
    s.rssType = rss.type;
    s.rssHash = (c_.regs_.Get(kRxcsum) & kRxcsumHashReported) ? rss.hash : 0;
    if (s.queue >= 0) return s;
    const uint32_t entry = rss.hash & 0x7F;
    uint32_t queue = c_.regs_.Get(kRedirection + (entry & ~3u)) >> (8 * (entry & 3)) & 0xF;
    if (c_.frameFaults_.rssWrongQueue()) queue = (queue + 1) % QueueCount();
    s.queue = static_cast<int32_t>(queue);
    return s;
}

}  // namespace sim::dev
