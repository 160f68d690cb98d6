#include "platform/sim/devices/frame_checksums.h"

namespace sim::dev {

namespace {
constexpr size_t kIpAt = 14;
}

bool IsIpv4Frame(const std::vector<uint8_t>& frame) {
    return frame.size() > kIpAt && frame[12] == 0x08 && frame[13] == 0x00;
}

bool Ipv4HeaderChecksumGood(const std::vector<uint8_t>& frame) {
    const size_t ihl = IsIpv4Frame(frame) ? size_t{frame[kIpAt] & 0xFu} * 4 : 0;
    if (ihl < 20 || kIpAt + ihl > frame.size()) return false;
    uint32_t sum = 0;
    for (size_t i = 0; i < ihl; i += 2)
        sum += uint32_t{frame[kIpAt + i]} << 8 | frame[kIpAt + i + 1];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

}  // namespace sim::dev
