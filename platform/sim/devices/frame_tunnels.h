// Where the inner frame of a tunnelled frame lies, for the packet engines that steer tunnelled
// traffic and check or fill in the checksums of its inner frame. Two kinds are recognised behind
// an outer Ethernet header (with one 802.1Q tag or none) and an outer IPv4 header:
// - NVGRE: IP protocol 47, a GRE header with the key bit (0x2000) and protocol 0x6558
//   (transparent Ethernet bridging), the 24-bit virtual subnet id and 8-bit flow id in its key;
// - VXLAN: UDP to the port the caller names (0: none is known, so no VXLAN frame is
//   recognised), an 8-byte header with the I flag (0x08) and the 24-bit network id.
// The inner frame is Ethernet with one 802.1Q tag or none; its IPv4 header is found behind it.
// A frame shorter than its outer IPv4 datagram is no tunnelled frame.
// Not recognised: IPv6 outer headers, GRE checksums or sequence numbers, GENEVE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sim/devices/frame_checksums.h"

namespace sim::dev {

struct TunnelLayers {
    enum Kind { kNone, kNvgre, kVxlan } kind = kNone;
    size_t outerIp = 0, outerIpLength = 0;
    uint32_t vni = 0;    // VSID or VNI (24 bits)
    uint8_t flowId = 0;  // NVGRE's flow id (VXLAN: the reserved byte)
    size_t inner = 0;    // the inner Ethernet header
    std::array<uint8_t, 6> innerDestination{};
    bool innerTagged = false;
    uint16_t innerTag = 0;  // the inner tag's control field (priority and VLAN id)
    size_t innerIp = 0;     // the inner IPv4 header; 0 when the inner frame has none
    size_t innerIpLength = 0;
    uint8_t innerProtocol = 0;
};

// The layers of a tunnelled frame; kind kNone for any other frame.
TunnelLayers FindTunnel(const std::vector<uint8_t>& frame, uint16_t vxlanPort);
// The UDP destination port of a frame's outer IPv4 datagram (behind one tag or none); 0 when it
// carries no UDP. A transmit side that is told a frame is a UDP tunnel takes it from there.
uint16_t OuterUdpDestination(const std::vector<uint8_t>& frame);

// The checks of a tunnelled frame's inner IPv4 header and transport.
ChecksumVerdict CheckInnerChecksums(const std::vector<uint8_t>& frame, const TunnelLayers& t);

// Fills in what a tunnelled frame's transmit offloads ask for: the outer IPv4 header checksum
// (outerIp), and the inner IPv4 header checksum (innerIp) and inner transport checksum or SCTP
// CRC (innerL4) unless `skipInner` (a port that leaves them as sent); a VXLAN frame's outer UDP
// checksum, which covers them, is then made anew (unless it is 0: none).
void InsertTunnelChecksums(std::vector<uint8_t>* frame, const TunnelLayers& t, bool outerIp,
                           bool innerIp, bool innerL4, bool skipInner);

}  // namespace sim::dev
