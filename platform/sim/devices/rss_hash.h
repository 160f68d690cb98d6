// Receive-side scaling's hash, as the packet engines of the multi-queue ports compute it: the
// Toeplitz hash under the 40-byte key the port holds, over an IP frame's addresses and, for TCP
// when the port hashes TCP ports, its two ports. The MRQC field enables are laid out alike on
// the gigabit and 10 GbE ports: bit 16 IPv4 with TCP, bit 17 IPv4, bit 20 IPv6, bit 21 IPv6 with
// TCP. IPv6 extension headers and UDP ports are not hashed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::dev {

uint32_t ToeplitzHash(const uint8_t key[40], const uint8_t* input, size_t length);

// The RSS hash and type of a frame whose IP header starts at `ip` (ethertype `ethertype` in
// front of it), or false when the fields MRQC enables leave it unhashed. The type: 1 IPv4 with
// TCP, 2 IPv4, 3 IPv6 with TCP, 5 IPv6.
struct RssResult {
    uint32_t hash = 0;
    uint32_t type = 0;
};
bool FrameRss(const std::vector<uint8_t>& frame, size_t ip, uint16_t ethertype, uint32_t mrqc,
              const uint8_t key[40], RssResult* result);

}  // namespace sim::dev
