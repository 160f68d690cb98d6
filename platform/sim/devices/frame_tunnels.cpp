// The tunnelled frames the packet engines recognise.
#include "platform/sim/devices/frame_tunnels.h"

#include <algorithm>

namespace sim::dev {

namespace {

uint16_t Be16(const std::vector<uint8_t>& f, size_t at) {
    return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

// The IPv4 header behind an Ethernet header at `at` with one tag or none: its offset, 0 when
// there is none.
size_t Ipv4Behind(const std::vector<uint8_t>& f, size_t at, bool* tagged, uint16_t* tag) {
    *tagged = false;
    if (f.size() < at + 14) return 0;
    size_t type = at + 12;
    if (Be16(f, type) == 0x8100) {
        if (f.size() < at + 18) return 0;
        *tagged = true;
        *tag = Be16(f, at + 14);
        type += 4;
    }
    const size_t ip = type + 2;
    if (Be16(f, type) != 0x0800 || f.size() < ip + 20 || (f[ip] >> 4) != 4) return 0;
    if (f.size() < ip + size_t{f[ip] & 0xFu} * 4) return 0;
    return ip;
}

}  // namespace

TunnelLayers FindTunnel(const std::vector<uint8_t>& f, uint16_t vxlanPort) {
    TunnelLayers t;
    bool tagged = false;
    uint16_t tag = 0;
    const size_t ip = Ipv4Behind(f, 0, &tagged, &tag);
    if (ip == 0) return t;
    const size_t ihl = size_t{f[ip] & 0xFu} * 4;
    // A datagram the frame cuts short is not looked into: its inner frame is not all there.
    if (ip + Be16(f, ip + 2) > f.size()) return t;
    const size_t after = ip + ihl;
    TunnelLayers::Kind kind = TunnelLayers::kNone;
    size_t inner = 0;
    if (f[ip + 9] == 47 && f.size() >= after + 8 && (Be16(f, after) & 0x2000) != 0 &&
        Be16(f, after + 2) == 0x6558) {
        kind = TunnelLayers::kNvgre;
        inner = after + 8;
    } else if (f[ip + 9] == 17 && vxlanPort != 0 && f.size() >= after + 16 &&
               Be16(f, after + 2) == vxlanPort && (f[after + 8] & 0x08) != 0) {
        kind = TunnelLayers::kVxlan;
        inner = after + 16;
    }
    if (kind == TunnelLayers::kNone || f.size() < inner + 14) return t;
    const size_t key = inner - 4;
    t.kind = kind;
    t.outerIp = ip;
    t.outerIpLength = ihl;
    t.vni = uint32_t{f[key]} << 16 | uint32_t{f[key + 1]} << 8 | f[key + 2];
    t.flowId = f[key + 3];
    t.inner = inner;
    std::copy(f.begin() + static_cast<std::ptrdiff_t>(inner),
              f.begin() + static_cast<std::ptrdiff_t>(inner + 6), t.innerDestination.begin());
    t.innerIp = Ipv4Behind(f, inner, &t.innerTagged, &t.innerTag);
    if (t.innerIp != 0) {
        t.innerIpLength = size_t{f[t.innerIp] & 0xFu} * 4;
        t.innerProtocol = f[t.innerIp + 9];
    }
    return t;
}

uint16_t OuterUdpDestination(const std::vector<uint8_t>& f) {
    bool tagged = false;
    uint16_t tag = 0;
    const size_t ip = Ipv4Behind(f, 0, &tagged, &tag);
    if (ip == 0 || f[ip + 9] != 17) return 0;
    const size_t udp = ip + size_t{f[ip] & 0xFu} * 4;
    return f.size() >= udp + 4 ? Be16(f, udp + 2) : 0;
}

ChecksumVerdict CheckInnerChecksums(const std::vector<uint8_t>& frame, const TunnelLayers& t) {
    if (t.kind == TunnelLayers::kNone || t.innerIp == 0) return {};
    return CheckChecksums(frame, t.innerIp);
}

namespace {

// A VXLAN frame's outer UDP checksum covers the inner frame: once the port has filled in
// inner checksums, one the frame carries (0 says it carries none) is made anew over them, or
// the frame would leave with a checksum its receiver finds bad.
void RefreshOuterUdpChecksum(std::vector<uint8_t>* frame, const TunnelLayers& t) {
    const std::vector<uint8_t>& f = *frame;
    const size_t udp = t.outerIp + t.outerIpLength;
    if (udp + 8 > f.size() || (f[udp + 6] == 0 && f[udp + 7] == 0)) return;
    uint32_t sum = 17u + Be16(f, udp + 4);  // the pseudo-header: protocol, UDP length
    for (size_t at = t.outerIp + 12; at < t.outerIp + 20; at += 2) sum += Be16(f, at);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    (*frame)[udp + 6] = static_cast<uint8_t>(sum >> 8);
    (*frame)[udp + 7] = static_cast<uint8_t>(sum);
    InsertTransportChecksum(frame, udp, true);
}

}  // namespace

void InsertTunnelChecksums(std::vector<uint8_t>* frame, const TunnelLayers& t, bool outerIp,
                           bool innerIp, bool innerL4, bool skipInner) {
    if (t.kind == TunnelLayers::kNone) return;
    if (!skipInner && t.innerIp != 0) {
        // Inner first: the outer header's checksum does not cover the inner frame.
        if (innerIp) InsertIpv4HeaderChecksum(frame, t.innerIp, t.innerIpLength);
        const size_t l4 = t.innerIp + t.innerIpLength;
        if (innerL4 && (t.innerProtocol == 6 || t.innerProtocol == 17))
            InsertTransportChecksum(frame, l4, t.innerProtocol == 17);
        if (innerL4 && t.innerProtocol == 132) InsertSctpCrc(frame, l4);
        if ((innerIp || innerL4) && t.kind == TunnelLayers::kVxlan)
            RefreshOuterUdpChecksum(frame, t);
    }
    if (outerIp) InsertIpv4HeaderChecksum(frame, t.outerIp, t.outerIpLength);
}

}  // namespace sim::dev
