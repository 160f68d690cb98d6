// The switch host function model's receive-side scaling: which receive queue of the PF an IPv4
// or IPv6 frame reaches, and the hash and type its write-back reports.
//
// What it models:
// - RSS control 0x2100: bit 0 hashes TCP over IPv4 with its ports, bit 1 IPv4 by its addresses,
//   bit 4 TCP over IPv6 with its ports, bit 5 IPv6 by its addresses; with none of them set
//   nothing is spread. A frame is an IPv4 or IPv6 frame behind its Ethernet header (and one VLAN
//   tag); a TCP frame whose TCP field is off is hashed by its addresses when that field is on.
// - The Toeplitz hash under the key of registers 0x800-0x809 (first key byte the lowest of
//   0x800), over the source and destination addresses and, for TCP, the source and destination
//   ports, as the frame carries them. Its low 7 bits pick an entry of the redirection table
//   (0x1000-0x101F, four one-byte entries a register, entry 4j lowest in 0x1000 + j), which
//   names the receive queue (of 128).
// - The write-back of a spread frame: its RSS type (1 IPv4 with TCP, 2 IPv4, 3 IPv6 with TCP,
//   5 IPv6) in bits 0-3 of bytes 0-1, its hash in bytes 4-7.
// - frames.rss-wrong-queue places the frame on the queue after the one its entry names (its
//   hash and type still right).
//
// What it does not model: the eight RSS queue registers 0x38-0x3F (storage), UDP fields, IPv6
// extension headers, the RSS of a virtual function's queues (their frames stay on the queue
// they came back to), and any address filter: the host function has none of its own.
#include "platform/sim/devices/rss_hash.h"
#include "platform/sim/devices/swq/swq_host.h"

namespace sim::dev::swq {

namespace {

constexpr uint32_t kRegRssControl = 0x2100;
constexpr uint32_t kRssTcpIpv4 = 0x1, kRssIpv4 = 0x2, kRssTcpIpv6 = 0x10, kRssIpv6 = 0x20;
constexpr uint32_t kRegRssKey = 0x800;
constexpr uint32_t kRegRedirection = 0x1000;
constexpr uint32_t kRssQueues = 128;

uint16_t Big16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

SwqHost::RssVerdict SwqHost::SpreadReceive(uint32_t queue, const std::vector<uint8_t>& f) const {
    RssVerdict v;
    const uint32_t control = regs_[kRegRssControl];
    if ((control & (kRssTcpIpv4 | kRssIpv4 | kRssTcpIpv6 | kRssIpv6)) == 0 || OwnerVf(queue) >= 0)
        return v;
    size_t ip = 14;
    if (f.size() < ip) return v;
    uint16_t type = Big16(&f[12]);
    if (type == 0x8100 && f.size() >= 18) {
        type = Big16(&f[16]);
        ip = 18;
    }
    // The shared hash takes its field enables in the multi-queue ports' layout.
    const uint32_t fields =
        ((control & kRssTcpIpv4) != 0 ? 1u << 16 : 0) | ((control & kRssIpv4) != 0 ? 1u << 17 : 0) |
        ((control & kRssIpv6) != 0 ? 1u << 20 : 0) | ((control & kRssTcpIpv6) != 0 ? 1u << 21 : 0);
    uint8_t key[40];
    for (uint32_t j = 0; j < 10; ++j)
        for (uint32_t b = 0; b < 4; ++b)
            key[4 * j + b] = static_cast<uint8_t>(regs_[kRegRssKey + j] >> (8 * b));
    RssResult rss;
    if (!FrameRss(f, ip, type, fields, key, &rss)) return v;
    v.spread = true;
    v.hash = rss.hash;
    v.type = static_cast<uint8_t>(rss.type);
    const uint32_t entry = v.hash & (kRssQueues - 1);
    v.queue = (regs_[kRegRedirection + entry / 4] >> (8 * (entry % 4))) & 0xFF;
    if (frameFaults_.rssWrongQueue()) v.queue = (v.queue + 1) % kRssQueues;
    return v;
}

}  // namespace sim::dev::swq
