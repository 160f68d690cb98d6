// The wake-up filters of the Ethernet controller models: which of a frame's filters match, as
// the models' wake-up status registers report them (same bits in the filter control and the
// status register): 0x2 a magic packet (six 0xFF bytes, then the port's address sixteen times),
// 0x4 the port's address as destination, 0x8 a multicast destination (broadcast included),
// 0x10 broadcast.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::dev {

constexpr uint32_t kWakeUpFilterBits = 0x1E;

// The bits of `enabled` whose filter the frame matches.
uint32_t WakeUpMatches(const std::vector<uint8_t>& frame, const uint8_t own[6], uint32_t enabled);

}  // namespace sim::dev
