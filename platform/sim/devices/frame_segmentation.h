// The frame-side work of the transmit engines that cut and secure TCP-over-IPv4 frames, shared
// by the packet engines that model segmentation and IP security (the gigabit felku and the
// 10 GbE ports). Each engine decides from its own descriptors and registers whether to cut a
// frame and with which SA; what that does to the bytes is the same on both and lives here.
//
// - Layout: where the IPv4, AH/ESP and TCP headers of a frame lie, behind a plain Ethernet
//   header or one VLAN tag.
// - Segmentation: a frame cut into segments of MSS payload bytes, each with the frame's headers:
//   the sequence number advanced by the payload before it, the IP total length and
//   identification (+ segment number), PSH and SYN kept for the last segment, the AH sequence
//   number and the 64-bit word after it advanced by the segment number (for ESP: its sequence
//   and IV words, but in the last segment), then the IP header and TCP checksums of the segment.
// - Integrity check value: the cipher is the identity, so the payload passes; the 16-byte value
//   goes over the last 16 bytes of the AH header, or the last 16 bytes of an ESP frame. It is a
//   function of the SA's key material and the bytes it covers, so a frame changed on the way no
//   longer carries the value it was sent with.
// Not modelled: real ciphers and their ICVs, IPv6, TCP options beyond the header length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::dev {

// Big-endian fields of a frame, as its headers carry them (the caller checks the bounds).
inline uint16_t FrameBe16(const std::vector<uint8_t>& f, size_t at) {
    return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}
inline uint32_t FrameBe32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}
inline void PutFrameBe16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}
inline void PutFrameBe32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    PutFrameBe16(f, at, v >> 16);
    PutFrameBe16(f, at + 2, v);
}

// Where the headers of a TCP-over-IPv4 frame lie; ok false for any other frame (protocol and
// the offsets found so far still say what it is).
struct TcpFrameLayout {
    bool ok = false;
    size_t ip = 0, security = 0, tcp = 0, headers = 0;
    uint8_t protocol = 0;  // of the IP header: 6 TCP, 50 ESP or 51 AH
};
TcpFrameLayout LayoutTcpFrame(const std::vector<uint8_t>& frame);

// The IP header and TCP checksums of a frame of that layout, computed over its bytes as they are.
void FixTcpChecksums(std::vector<uint8_t>& frame, const TcpFrameLayout& layout);

// The segments of a frame at an MSS; the frame itself when it is not TCP over IPv4 or the MSS
// is 0.
std::vector<std::vector<uint8_t>> SegmentTcpFrame(const std::vector<uint8_t>& frame, uint32_t mss);

constexpr size_t kIcvBytes = 16;
// Writes the integrity check value of an AH or ESP frame, keyed by the SA's key material;
// false (the frame left as it is) when the frame has no room for one.
bool WriteIntegrityCheckValue(std::vector<uint8_t>& frame, const void* key, size_t keyBytes);

}  // namespace sim::dev
