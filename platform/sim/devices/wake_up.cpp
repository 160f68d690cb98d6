#include "platform/sim/devices/wake_up.h"

#include <algorithm>
#include <cstring>

namespace sim::dev {

uint32_t WakeUpMatches(const std::vector<uint8_t>& frame, const uint8_t own[6], uint32_t enabled) {
    constexpr uint32_t kMagic = 0x2, kExact = 0x4, kMulticast = 0x8, kBroadcast = 0x10;
    // Only the enabled filters are looked at: a frame matches none when none is on, and only
    // the magic-packet filter needs more than the destination.
    enabled &= kWakeUpFilterBits;
    if (enabled == 0 || frame.size() < 14) return 0;
    static const uint8_t kOnes[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto at = [&](size_t i, const uint8_t* six) {
        return i + 6 <= frame.size() && std::equal(six, six + 6, frame.begin() + i);
    };
    uint32_t seen = 0;
    if (at(0, kOnes)) seen |= kBroadcast;
    if (frame[0] & 1) seen |= kMulticast;
    if (at(0, own)) seen |= kExact;
    if (!(enabled & kMagic) || frame.size() < 14 + 6 * 17) return seen & enabled;
    // The magic packet's six 0xFF bytes start at one of the 0xFF bytes from 14 on: the search
    // goes from one such byte to the next.
    const uint8_t* data = frame.data();
    const size_t last = frame.size() - 6 * 17;  // the last place the sync can start
    for (size_t i = 14; i <= last;) {
        const void* ff = std::memchr(data + i, 0xFF, last + 1 - i);
        if (ff == nullptr) break;
        i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
        bool all = at(i, kOnes);
        for (size_t r = 1; r <= 16 && all; ++r) all = at(i + 6 * r, own);
        if (all) return (seen | kMagic) & enabled;
        ++i;
    }
    return seen & enabled;
}

}  // namespace sim::dev
