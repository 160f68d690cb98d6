// Receive-side scaling's hash (see rss_hash.h).
#include "platform/sim/devices/rss_hash.h"

#include <cstring>

namespace sim::dev {

namespace {

constexpr uint32_t kRssTcpIpv4 = 1u << 16, kRssIpv4 = 1u << 17, kRssIpv6 = 1u << 20,
                   kRssTcpIpv6 = 1u << 21;
constexpr uint8_t kTcp = 6;

}  // namespace

uint32_t ToeplitzHash(const uint8_t key[40], const uint8_t* input, size_t length) {
    uint32_t hash = 0;
    uint32_t window = uint32_t{key[0]} << 24 | key[1] << 16 | key[2] << 8 | key[3];
    for (size_t i = 0; i < length; ++i) {
        const uint8_t next = i + 4 < 40 ? key[i + 4] : 0;
        for (int b = 7; b >= 0; --b) {
            if (input[i] >> b & 1) hash ^= window;
            window = window << 1 | ((next >> b) & 1);
        }
    }
    return hash;
}

bool FrameRss(const std::vector<uint8_t>& frame, size_t ip, uint16_t ethertype, uint32_t mrqc,
              const uint8_t key[40], RssResult* result) {
    const bool ipv4 = ethertype == 0x0800 && frame.size() >= ip + 20 && (frame[ip] >> 4) == 4;
    const bool ipv6 = ethertype == 0x86DD && frame.size() >= ip + 40;
    if (!ipv4 && !ipv6) return false;
    const uint8_t protocol = ipv4 ? frame[ip + 9] : frame[ip + 6];
    const size_t transport = ipv4 ? ip + size_t{frame[ip] & 0xFu} * 4 : ip + 40;
    uint8_t input[36];
    const size_t addresses = ipv4 ? 8 : 32;
    std::memcpy(input, &frame[ip + (ipv4 ? 12 : 8)], addresses);
    size_t n = addresses;
    const bool tcp = protocol == kTcp && frame.size() >= transport + 4 &&
                     (mrqc & (ipv4 ? kRssTcpIpv4 : kRssTcpIpv6));
    if (tcp) {
        std::memcpy(input + n, &frame[transport], 4);
        n += 4;
    } else if (!(mrqc & (ipv4 ? kRssIpv4 : kRssIpv6))) {
        return false;
    }
    result->hash = ToeplitzHash(key, input, n);
    result->type = ipv4 ? (tcp ? 1 : 2) : (tcp ? 3 : 5);
    return true;
}

}  // namespace sim::dev
