// The 40 GbE model's tunnelled frames: the cloud filters that steer NVGRE and VXLAN frames to a
// queue, and the checksums of their inner frames.
//
// What it models:
// - VXLAN frames are those to the UDP port of a tunnel the firmware added (0x0B00, the port at
//   +16; removed by 0x0B01); NVGRE frames need no set-up (frame_tunnels.h). The fault
//   udp-tunnel.refused makes the firmware refuse every tunnel add (5, "failed").
// - Cloud filters (the elements of 0x025C kept per VSI, fty_rx_pools.cpp): an element with the
//   to-queue flag (bit 7 of its 16-bit flags at byte 30) and filter type 0x0A (flags bits 0-5:
//   the inner MAC) takes a tunnelled frame whose inner destination is its inner MAC (bytes
//   6-11) to its queue (the 16-bit field at byte 40). The first element added that matches
//   wins. frames.tunnel-ignored steers no tunnelled frame.
// - Receive checks: a tunnelled frame's IP header and L4 error bits (descriptor bits 22, 23)
//   report its inner frame; bit 24 its outer IPv4 header.
// - Transmit: a context descriptor (type 1) before the data descriptor with a tunnel type in
//   bits 9-10 of its first quad (1 a UDP tunnel, 2 GRE) has the data descriptor's checksum
//   commands (IPv4 header: bits 9-10 = 3; L4: bits 12-13, 1 TCP, 3 UDP, 2 SCTP) applied to the
//   inner frame, and the outer IPv4 header checksum filled in when bits 0-1 are 3.
//   frames.no-inner-checksum fills in the outer header's only.
//
// What it does not model: the other cloud filter types (outer MAC, inner VLAN, tenant id and
// their combinations steer nothing), the tunnel type of an element, IPv6 tunnels, the lengths
// the descriptors give (the model finds the headers in the frame).
#include <algorithm>

#include "platform/sim/devices/frame_tunnels.h"
#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {

namespace {

constexpr uint16_t kToQueue = 0x80;
constexpr uint16_t kFilterTypeMask = 0x3F, kInnerMacFilter = 0x0A;
constexpr uint64_t kContextTunnelType = 0x600, kContextOuterIpv4Checksum = 0x3;

uint16_t Le16(const std::vector<uint8_t>& e, size_t at) {
    return static_cast<uint16_t>(e[at] | e[at + 1] << 8);
}

// The tunnel of a received frame: NVGRE, or VXLAN to one of the tunnels' ports.
TunnelLayers ReceivedTunnel(const std::map<uint8_t, uint16_t>& ports,
                            const std::vector<uint8_t>& frame) {
    const uint16_t port = OuterUdpDestination(frame);
    for (const auto& [index, tunnelPort] : ports)
        if (port != 0 && tunnelPort == port) return FindTunnel(frame, port);
    return FindTunnel(frame, 0);
}

}  // namespace

uint32_t FtyAdapter::CloudQueue(uint16_t seid, const std::vector<uint8_t>& frame,
                                uint32_t otherwise) const {
    auto held = cloudFilters_.find(seid);
    if (held == cloudFilters_.end() || held->second.empty() || frameFaults_.tunnelIgnored())
        return otherwise;
    const TunnelLayers t = ReceivedTunnel(tunnelPorts_, frame);
    if (t.kind == TunnelLayers::kNone) return otherwise;
    for (const std::vector<uint8_t>& e : held->second) {
        const uint16_t flags = Le16(e, 30);
        if (!(flags & kToQueue) || (flags & kFilterTypeMask) != kInnerMacFilter) continue;
        if (!std::equal(t.innerDestination.begin(), t.innerDestination.end(), e.begin() + 6))
            continue;
        return Le16(e, 40);
    }
    return otherwise;
}

bool FtyAdapter::TunnelVerdicts(const std::vector<uint8_t>& frame, bool* badHeader, bool* l4Bad,
                                bool* outerBad) const {
    const TunnelLayers t = ReceivedTunnel(tunnelPorts_, frame);
    if (t.kind == TunnelLayers::kNone || t.innerIp == 0) return false;
    const ChecksumVerdict inner = CheckInnerChecksums(frame, t);
    *badHeader = inner.ipv4Bad;
    *l4Bad = inner.l4Bad || inner.sctpBad;
    const ChecksumVerdict outer = CheckChecksums(frame, t.outerIp);
    *outerBad = outer.ipv4Bad;
    return true;
}

bool FtyAdapter::InsertTunnelOffloads(std::vector<uint8_t>* frame, uint64_t q1,
                                      uint64_t context) const {
    if ((context & kContextTunnelType) == 0) return false;
    if (frameFaults_.noChecksumInsert()) return true;
    const TunnelLayers t = FindTunnel(*frame, OuterUdpDestination(*frame));
    if (t.kind == TunnelLayers::kNone) return false;
    const uint64_t ipType = (q1 >> 9) & 0x3, l4Type = (q1 >> 12) & 0x3;
    InsertTunnelChecksums(frame, t, (context & 0x3) == kContextOuterIpv4Checksum, ipType == 3,
                          l4Type != 0, frameFaults_.noInnerChecksum());
    return true;
}

}  // namespace sim::dev
