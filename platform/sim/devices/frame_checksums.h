// What a port's receive offloads check in a frame, for the packet engines that report it in
// their descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::dev {

// An IPv4 frame behind a plain Ethernet header (ethertype 0x0800 at bytes 12-13).
bool IsIpv4Frame(const std::vector<uint8_t>& frame);
// Its IPv4 header, with its checksum, sums to all ones; false for a header that does not fit.
bool Ipv4HeaderChecksumGood(const std::vector<uint8_t>& frame);

}  // namespace sim::dev
