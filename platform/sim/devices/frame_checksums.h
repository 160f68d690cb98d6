// The checksums a port's offloads check in received frames and fill in in transmitted ones, for
// the packet engines that model them. Only IPv4 is looked at, behind a plain Ethernet header
// unless the caller says where its header starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::dev {

// The sum, modulo 2^32 and not folded, of the big-endian 16-bit words of `length` bytes (an odd
// last byte counts as the high byte of a word), added to `sum`: what the ones' complement
// checksums fold.
uint32_t BigEndianWordSum(const uint8_t* bytes, size_t length, uint32_t sum = 0);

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

// Writes the ones' complement of the sum of the bytes [start, end), as 16-bit big-endian words,
// at `at` (most significant byte first), as a port's generic checksum engine does; with
// `zeroAsOnes` a sum that comes to 0 goes out as 0xFFFF (UDP). False (the frame left as it is)
// when the range or the field does not fit the frame.
bool InsertChecksumOver(std::vector<uint8_t>* frame, size_t start, size_t end, size_t at,
                        bool zeroAsOnes);

// Puts the SCTP CRC-32C of the packet from `at` to the frame's end into its checksum field
// (bytes 8-11, least significant byte first as on the wire); false (the frame left as it is)
// when the common header does not fit.
bool InsertSctpCrc(std::vector<uint8_t>* frame, size_t at);

// The transmit offloads of the advanced context descriptor the gigabit (felko on) and 10 GbE
// ports share: dword 0 the header lengths (IP header in bits 0-8, MAC header from bit 9),
// dword 2 the command (bit 10 IPv4, bits 11-12 the L4 type: 0 UDP, 1 TCP, 2 SCTP), and the
// options of the data descriptor (dword 3 bit 8 insert the IPv4 header checksum, bit 9 the L4
// checksum or CRC); only into an IPv4 header at the MAC header length and the transport its
// protocol field names.
struct TxOffloadContext {
    uint32_t lengths = 0;
    uint32_t command = 0;
};
void InsertOffloadChecksums(std::vector<uint8_t>* frame, const TxOffloadContext& context,
                            uint32_t options);

// What a receive path that checks checksums finds in an IPv4 frame: which checks it could run
// and which failed. A UDP checksum of 0 (none sent) is not checked.
struct ChecksumVerdict {
    bool ipv4 = false, ipv4Bad = false;
    bool tcp = false, udp = false, l4Bad = false;  // TCP or UDP checksum
    bool sctp = false, sctpBad = false;
};
ChecksumVerdict CheckChecksums(const std::vector<uint8_t>& frame);
// The same for an IPv4 header at `ip`, wherever the frame's own headers put it (behind VLAN or
// custom tags): nothing is checked when no IPv4 header starts there.
ChecksumVerdict CheckChecksums(const std::vector<uint8_t>& frame, size_t ip);

}  // namespace sim::dev
