// The 10 GbE controller model's receive classification: which frames the address filters take,
// and which receive queue the five-tuple filters or receive-side scaling pick for a frame.
//
// What it models:
// - Address filters: FCTRL (0x5080) bit 10 takes broadcasts, bit 8 every multicast, bit 9 every
//   unicast; otherwise a frame is taken when its destination is a valid receive address (RAL/RAH
//   0x5400 + 8 x n for the first 16, 0xA200 + 8 x n for the rest; 16 entries on tarka, 128
//   on the others), multicast or not. With virtualisation on (0x51B0 bit 0) every frame is
//   taken. frames.accept-all takes every frame.
// - Five-tuple filters (every MAC type but tarka): 128 filters, SAQF 0xE000, DAQF 0xE200,
//   SDPQF 0xE400 (source port low half, destination port high half) and FTQF 0xE600 (protocol
//   bits 0-1: TCP, UDP, SCTP, other; priority bits 2-4; mask bits 25-29 for source address,
//   destination address, source port, destination port and protocol; bit 31 enable), the
//   queue in L34TIMIR 0xE800 bits 21-27. Addresses and ports are held as the frame carries
//   them, first byte lowest. Of the matching filters the one of highest priority wins, the
//   lowest numbered among equals. frames.five-tuple-ignored steers nothing.
// - Perfect-match flow filters (every MAC type but tarka), after the five-tuple filters and
//   before RSS: the filters the steering table's add command (0xEE2C) took, each with the
//   source and destination addresses (0xEE18, 0xEE1C, as the frame carries them, first byte
//   lowest), the ports (0xEE20, source low half, destination high) and the flow type and queue
//   of its command. An IPv4 frame of the flow type whose addresses and ports (for TCP, UDP and
//   SCTP) are the filter's goes to its queue. frames.steerwell-ignored steers nothing.
// - RSS: with MRQC (0x5818) bits 0-3 at 1, an IPv4 or IPv6 frame's Toeplitz hash under the key
//   of RSSRK (0x5C80, ten dwords, first key byte lowest), over the addresses and, for TCP when
//   the field is enabled (MRQC bit 16 IPv4 TCP, 21 IPv6 TCP), the ports; IPv4 and IPv6 without
//   ports need bits 17 and 20. The low 7 bits of the hash select a redirection entry (RETA
//   0x5C00, four one-byte entries a dword), whose low 4 bits are the queue. The type (1 IPv4
//   TCP, 2 IPv4, 3 IPv6 TCP, 5 IPv6) and, with RXCSUM (0x5000) bit 13, the hash go into the
//   advanced write-back. frames.rss-wrong-queue places the frame one queue further on.
// - Pools with RSS: with MRQC bits 0-3 at 0xA (32 pools of four queues) or 0xB (64 of two), a
//   frame to a pool's address goes to the pool's first queue plus its redirection entry (modulo
//   the pool's queues); a frame of no pool is not spread. frames.no-steering finds no pool.
//
// What it does not model: the multicast table, the VLAN conditions and the pools' filters,
// the five-tuple filters' pool fields, the flow filters' masks, VLAN, flexible bytes, pools,
// IPv6 filters and their signature mode (the tunnelled-frame filters: tenx_tunnels.cpp), IPv6
// extension headers, UDP RSS fields, the RSS of the tunnel or tag headers.
#include <cstring>

#include "platform/sim/devices/rss_hash.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kFilterControl = 0x5080;
constexpr uint32_t kMulticastPromiscuous = 0x100, kUnicastPromiscuous = 0x200,
                   kBroadcastAccept = 0x400;
constexpr uint32_t kAddressValid = 0x80000000;
constexpr uint32_t kVirtualisationControl = 0x51B0;

constexpr uint32_t kTupleFilters = 128;
constexpr uint32_t kTupleSource = 0xE000, kTupleDestination = 0xE200, kTuplePorts = 0xE400,
                   kTupleControl = 0xE600, kTupleQueue = 0xE800;
constexpr uint32_t kTupleEnable = 0x80000000;

// The add command of a perfect-match filter: flow type (bits 5-7: bit 2 IPv6, bits 0-1 other,
// UDP, TCP, SCTP), queue (bits 16-22), tunnelled-frame filter (bit 23).
constexpr unsigned kFlowTypeShift = 5, kFlowQueueShift = 16;
constexpr uint32_t kFlowTunnel = 0x800000;

constexpr uint32_t kMultipleReceiveControl = 0x5818;
constexpr uint32_t kRssKey = 0x5C80;
constexpr uint32_t kRedirection = 0x5C00;
constexpr uint32_t kRxChecksum = 0x5000, kPacketChecksum = 0x2000;
constexpr uint32_t kRssQueues = 16;
// MRQC layouts of pools with RSS: 32 pools of four queues, 64 of two.
constexpr uint32_t kPoolsWithRss32 = 0xA, kPoolsWithRss64 = 0xB;

uint32_t ReceiveAddressLow(uint32_t n) {
    return n < 16 ? 0x5400 + 8 * n : 0xA200 + 8 * n;
}

uint32_t Little32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

// Where a frame's IP header and transport start, and what they are.
struct Layers {
    bool ipv4 = false, ipv6 = false;
    size_t ip = 0, transport = 0;
    uint8_t protocol = 0;
};

// The layers behind the IP header at `ip` of ethertype `type` (as the tag-aware walk found it).
Layers Parse(const std::vector<uint8_t>& f, size_t ip, uint16_t type) {
    Layers l;
    l.ip = ip;
    if (type == 0x0800 && f.size() >= l.ip + 20 && (f[l.ip] >> 4) == 4) {
        l.ipv4 = true;
        l.protocol = f[l.ip + 9];
        l.transport = l.ip + size_t{f[l.ip] & 0xFu} * 4;
    } else if (type == 0x86DD && f.size() >= l.ip + 40) {
        l.ipv6 = true;
        l.protocol = f[l.ip + 6];
        l.transport = l.ip + 40;
    }
    return l;
}

}  // namespace

bool TenxController::AddressAccepted(const std::vector<uint8_t>& frame) {
    if (frame.size() < 14 || frameFaults_.acceptAll()) return true;
    // With virtualisation on, the pools' own filters decide, which are not modelled.
    if (PlainRead(kVirtualisationControl, 4) & 1) return true;
    const uint32_t control = PlainRead(kFilterControl, 4);
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(frame.data(), kBroadcast, 6) == 0) return (control & kBroadcastAccept) != 0;
    const bool multicast = (frame[0] & 1) != 0;
    if (multicast && (control & kMulticastPromiscuous)) return true;
    if (!multicast && (control & kUnicastPromiscuous)) return true;
    const uint32_t entries = profile_.macType == kMacTarka ? 16 : 128;
    const uint32_t low = Little32(frame.data()), high = frame[4] | frame[5] << 8;
    for (uint32_t n = 0; n < entries; ++n) {
        const uint32_t rah = PlainRead(ReceiveAddressLow(n) + 4, 4);
        if ((rah & kAddressValid) && PlainRead(ReceiveAddressLow(n), 4) == low &&
            (rah & 0xFFFF) == high)
            return true;
    }
    return false;
}

// A flow that matches frames by L4 type, addresses and ports, not a tunnelled frame's filter
// nor one of the types that match no frame here, and its key.
bool TenxController::PlainFlowKey(const FdirFlow& flow, FlowKey* key) {
    const uint32_t type = flow.command >> kFlowTypeShift & 0x7;
    if ((flow.command & kFlowTunnel) || (type & 0x4)) return false;
    const uint32_t l4 = type & 0x3;
    *key = {l4, flow.source, flow.destination, l4 != 0 ? flow.ports : 0};
    return true;
}

void TenxController::PutFdirFlow(uint32_t hash, const FdirFlow& flow) {
    EraseFdirFlow(hash);
    fdirFlows_[hash] = flow;
    FlowKey key;
    if (PlainFlowKey(flow, &key)) fdirFlowIndex_[key].insert(hash);
}

void TenxController::EraseFdirFlow(uint32_t hash) {
    const auto it = fdirFlows_.find(hash);
    if (it == fdirFlows_.end()) return;
    FlowKey key;
    if (PlainFlowKey(it->second, &key)) {
        const auto indexed = fdirFlowIndex_.find(key);
        indexed->second.erase(hash);
        if (indexed->second.empty()) fdirFlowIndex_.erase(indexed);
    }
    fdirFlows_.erase(it);
}

TenxController::RxSteering TenxController::SteerReceive(const std::vector<uint8_t>& frame) {
    RxSteering s;
    uint16_t type = 0;
    const size_t ip = L3HeaderOffset(frame, &type);
    const Layers l = Parse(frame, ip, type);
    if (!l.ipv4 && !l.ipv6) return s;
    const bool ports = frame.size() >= l.transport + 4 &&
                       (l.protocol == 6 || l.protocol == 17 || l.protocol == 132);
    // Five-tuple filters first: they outrank the flow filters and RSS.
    if (l.ipv4 && profile_.macType != kMacTarka && !frameFaults_.fiveTupleIgnored()) {
        const uint32_t source = Little32(&frame[l.ip + 12]),
                       destination = Little32(&frame[l.ip + 16]);
        const uint32_t portPair =
            ports ? Little32(&frame[l.transport]) : 0;  // source port low, destination high
        const uint32_t protocol = l.protocol == 6     ? 0
                                  : l.protocol == 17  ? 1
                                  : l.protocol == 132 ? 2
                                                      : 3;
        int best = -1;
        for (uint32_t i = 0; i < kTupleFilters; ++i) {
            const uint32_t control = PlainRead(kTupleControl + 4 * i, 4);
            if (!(control & kTupleEnable)) continue;
            const uint32_t mask = control >> 25 & 0x1F;
            const uint32_t filterPorts = PlainRead(kTuplePorts + 4 * i, 4);
            if (!(mask & 0x01) && PlainRead(kTupleSource + 4 * i, 4) != source) continue;
            if (!(mask & 0x02) && PlainRead(kTupleDestination + 4 * i, 4) != destination) continue;
            if (!(mask & 0x04) && (!ports || (filterPorts & 0xFFFF) != (portPair & 0xFFFF)))
                continue;
            if (!(mask & 0x08) && (!ports || (filterPorts >> 16) != (portPair >> 16))) continue;
            if (!(mask & 0x10) && (control & 0x3) != protocol) continue;
            const int priority = static_cast<int>(control >> 2 & 0x7);
            if (priority > best) {
                best = priority;
                s.picked = true;
                s.queue = PlainRead(kTupleQueue + 4 * i, 4) >> 21 & 0x7F;
            }
        }
        if (s.picked) return s;
    }
    // Then the perfect-match flow filters, ahead of RSS: a tunnelled frame by the filters
    // for tunnelled frames (tenx_tunnels.cpp), any other by its own flow.
    if (TunnelQueue(frame, &s.queue)) {
        s.picked = true;
        return s;
    }
    if (l.ipv4 && profile_.macType != kMacTarka && !frameFaults_.steerwellIgnored()) {
        const uint32_t source = Little32(&frame[l.ip + 12]),
                       destination = Little32(&frame[l.ip + 16]);
        const uint32_t portPair = ports
                                      ? uint32_t{frame[l.transport]} << 8 | frame[l.transport + 1] |
                                            uint32_t{frame[l.transport + 2]} << 24 |
                                            uint32_t{frame[l.transport + 3]} << 16
                                      : 0;
        const uint32_t l4 = l.protocol == 17 ? 1 : l.protocol == 6 ? 2 : l.protocol == 132 ? 3 : 0;
        const auto it = fdirFlowIndex_.find({l4, source, destination, l4 != 0 ? portPair : 0});
        if (it != fdirFlowIndex_.end()) {
            s.picked = true;
            s.queue = fdirFlows_.at(*it->second.begin()).command >> kFlowQueueShift & 0x7F;
            return s;
        }
    }
    const uint32_t mrqc = PlainRead(kMultipleReceiveControl, 4);
    if (profile_.macType == kMacTarka) return s;
    // The pools-with-RSS layouts spread a pool's frames over its own queues: the redirection
    // entry picks one of them, counted from the pool's first queue. A frame of no pool is left
    // to the pool and class steering.
    const bool poolsWithRss = (mrqc & 0xF) == kPoolsWithRss32 || (mrqc & 0xF) == kPoolsWithRss64;
    int32_t pool = -1;
    if (poolsWithRss) {
        pool = frameFaults_.noSteering() ? -1 : PoolQueue(frame);
        if (pool < 0) return s;
    } else if ((mrqc & 0xF) != 1) {
        return s;
    }
    uint8_t key[40];
    for (uint32_t j = 0; j < 10; ++j) {
        const uint32_t word = PlainRead(kRssKey + 4 * j, 4);
        for (uint32_t b = 0; b < 4; ++b) key[4 * j + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    RssResult rss;
    if (!FrameRss(frame, l.ip, type, mrqc, key, &rss)) return s;
    s.rssHash = rss.hash;
    s.rssType = rss.type;
    s.rssReported = (PlainRead(kRxChecksum, 4) & kPacketChecksum) != 0;
    const uint32_t entry = s.rssHash & 0x7F;
    s.queue = PlainRead(kRedirection + (entry & ~3u), 4) >> (8 * (entry & 3)) & 0xF;
    if (frameFaults_.rssWrongQueue()) s.queue = (s.queue + 1) % kRssQueues;
    if (poolsWithRss) s.queue = static_cast<uint32_t>(pool) + s.queue % QueuesPerPool();
    s.picked = true;
    return s;
}

}  // namespace sim::dev::tenx
