#include "platform/sim/devices/wake_up.h"

#include <algorithm>

namespace sim::dev {

uint32_t WakeUpMatches(const std::vector<uint8_t>& frame, const uint8_t own[6], uint32_t enabled) {
    constexpr uint32_t kMagic = 0x2, kExact = 0x4, kMulticast = 0x8, kBroadcast = 0x10;
    if (frame.size() < 14) return 0;
    static const uint8_t kOnes[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto at = [&](size_t i, const uint8_t* six) {
        return i + 6 <= frame.size() && std::equal(six, six + 6, frame.begin() + i);
    };
    uint32_t seen = 0;
    if (at(0, kOnes)) seen |= kBroadcast;
    if (frame[0] & 1) seen |= kMulticast;
    if (at(0, own)) seen |= kExact;
    for (size_t i = 14; i + 6 * 17 <= frame.size() && !(seen & kMagic); ++i) {
        if (!at(i, kOnes)) continue;
        bool all = true;
        for (size_t r = 1; r <= 16 && all; ++r) all = at(i + 6 * r, own);
        if (all) seen |= kMagic;
    }
    return seen & enabled & kWakeUpFilterBits;
}

}  // namespace sim::dev
