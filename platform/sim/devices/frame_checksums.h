// The checksums a port's offloads check in received frames and fill in in transmitted ones, for
// the packet engines that model them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::dev {

// An IPv4 frame behind a plain Ethernet header (ethertype 0x0800 at bytes 12-13).
bool IsIpv4Frame(const std::vector<uint8_t>& frame);
// Its IPv4 header, with its checksum, sums to all ones; false for a header that does not fit.
bool Ipv4HeaderChecksumGood(const std::vector<uint8_t>& frame);

// Fills in the checksum of the IPv4 header of `length` bytes at `at`; false (the frame left as
// it is) when the header does not fit.
bool InsertIpv4HeaderChecksum(std::vector<uint8_t>* frame, size_t at, size_t length);
// Completes the TCP or UDP checksum of the segment from `at` to the frame's end, whose checksum
// field holds the pseudo-header sum as the driver leaves it for the port; a UDP checksum of 0
// goes out as 0xFFFF. False (the frame left as it is) when the header does not fit.
bool InsertTransportChecksum(std::vector<uint8_t>* frame, size_t at, bool udp);

}  // namespace sim::dev
