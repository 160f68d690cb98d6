// The 10 GbE controller model's tunnelled frames: the cloud filters that steer NVGRE and VXLAN
// frames, and the checksums of their inner frames.
//
// What it models:
// - VXLAN frames are those to the UDP port of VXLANCTRL (0x507C, bits 0-15; 0: none); NVGRE
//   frames need no set-up (frame_tunnels.h).
// - Cloud filters: with the steering table in cloud mode (FDIRCTRL 0xEE00 bit 22), a perfect-match
//   filter whose add command (0xEE2C) has the tunnel bit (23) takes tunnelled frames. Its add
//   command found its inner MAC in 0xEE0C (bytes 0-3, first byte lowest) and 0xEE10 (bytes 4-5;
//   bit 31 the tunnel type, 1 NVGRE, 0 VXLAN), its TNI/VNI in 0xEE14 (the 24-bit id in bits
//   0-23, NVGRE's flow id in bits 24-31) and its inner VLAN in 0xEE24 (bits 0-15), with the
//   masks then in FDIRIP6M (0xEE74: bits 4-9 ignore inner MAC bytes 0-5, bit 11 the tunnel type,
//   bit 12 the flow-id byte, bits 13-15 the id's three bytes) and FDIRM (0xEE70: bit 0 the VLAN
//   id, bit 1 its priority, bit 3 the L4 type). The inner MAC is the inner frame's destination;
//   an untagged inner frame has VLAN 0. The first matching filter (by its hash) names the queue
//   (command bits 16-22). frames.tunnel-ignored steers no tunnelled frame.
// - Receive checks: a tunnelled frame's IPE, TCPE, IPCS and L4CS report its inner frame.
// - Transmit: an advanced data descriptor with the tunnel bit (word 2 bit 17, or bit 26 on the
//   Yorva EM-A types) has its inner frame's checksums filled in as its options ask (bit 8 the
//   IPv4 header checksums, outer and inner; bit 9 the inner TCP or UDP checksum or SCTP CRC).
//   frames.no-inner-checksum fills in the outer header's only.
//
// What it does not model: IPv6 tunnels, the pool, flexible-byte and address fields of the
// cloud filters, signature-mode tunnel filters, the outer checksum error of a tunnelled frame.
#include "platform/sim/devices/frame_tunnels.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kVxlanControl = 0x507C;
constexpr uint32_t kFdirControl = 0x0EE00, kCloudMode = 0x400000;
constexpr uint32_t kTunnelFilter = 0x800000;
constexpr uint32_t kTunnelTypeNvgre = 0x80000000;
constexpr uint32_t kMaskVlanId = 0x1, kMaskVlanPriority = 0x2, kMaskL4Type = 0x8;
constexpr uint32_t kMaskTunnelType = 0x800;
constexpr uint32_t kTxTunnel = 0x20000, kTxTunnelYorvaA = 0x4000000;
constexpr uint32_t kIpOption = 0x100, kL4Option = 0x200;

}  // namespace

bool TenxController::TunnelQueue(const std::vector<uint8_t>& frame, uint32_t* queue) {
    if (fdirFlows_.empty() || !(regs_.Get(kFdirControl) & kCloudMode) ||
        frameFaults_.tunnelIgnored())
        return false;
    const TunnelLayers t =
        FindTunnel(frame, static_cast<uint16_t>(PlainRead(kVxlanControl, 4) & 0xFFFF));
    if (t.kind == TunnelLayers::kNone || t.innerIp == 0) return false;
    const uint32_t l4 = t.innerProtocol == 17    ? 1
                        : t.innerProtocol == 6   ? 2
                        : t.innerProtocol == 132 ? 3
                                                 : 0;
    const uint32_t id = t.vni | uint32_t{t.flowId} << 24;
    for (const auto& [hash, flow] : fdirFlows_) {
        if (!(flow.command & kTunnelFilter)) continue;
        const uint32_t type = flow.command >> 5 & 0x7;
        if ((type & 0x4) || (!(flow.fieldMask & kMaskL4Type) && (type & 0x3) != l4)) continue;
        bool match = true;
        for (uint32_t b = 0; b < 6 && match; ++b) {
            const uint32_t word = b < 4 ? flow.innerMacLow : flow.innerMacHigh;
            const uint8_t want = static_cast<uint8_t>(word >> (8 * (b % 4)));
            match = (flow.tunnelMask >> (4 + b) & 1) || want == t.innerDestination[b];
        }
        const bool nvgre = (flow.innerMacHigh & kTunnelTypeNvgre) != 0;
        if (!(flow.tunnelMask & kMaskTunnelType) && nvgre != (t.kind == TunnelLayers::kNvgre))
            match = false;
        for (uint32_t b = 0; b < 4 && match; ++b) {
            // Bit 12 masks the flow-id byte (bits 24-31), bits 13-15 the id's bytes.
            const uint32_t shift = b == 0 ? 24 : 8 * (b - 1);
            match = (flow.tunnelMask >> (12 + b) & 1) || ((flow.tni ^ id) >> shift & 0xFF) == 0;
        }
        const uint32_t tag = t.innerTagged ? t.innerTag : 0;
        if (!(flow.fieldMask & kMaskVlanId) && ((flow.vlan ^ tag) & 0x0FFF) != 0) match = false;
        if (!(flow.fieldMask & kMaskVlanPriority) && ((flow.vlan ^ tag) & 0xF000) != 0)
            match = false;
        if (!match) continue;
        *queue = flow.command >> 16 & 0x7F;
        return true;
    }
    return false;
}

bool TenxController::TunnelChecksums(const std::vector<uint8_t>& frame, ChecksumBits* bits) {
    const TunnelLayers t =
        FindTunnel(frame, static_cast<uint16_t>(PlainRead(kVxlanControl, 4) & 0xFFFF));
    if (t.kind == TunnelLayers::kNone || t.innerIp == 0) return false;
    const ChecksumVerdict v = CheckInnerChecksums(frame, t);
    const bool blind = frameFaults_.checksumBlind();
    *bits = {};
    bits->packetType |= 1u << 4;
    bits->status |= 0x40;  // IPCS
    if (v.ipv4Bad && !blind) bits->errors |= 0x80;
    if (v.tcp || v.udp || v.sctp) {
        bits->status |= 0x20;  // L4CS
        if ((v.l4Bad || v.sctpBad) && !blind) bits->errors |= 0x40;
    }
    return true;
}

bool TenxController::FillTunnelChecksums(std::vector<uint8_t>* frame, uint32_t command,
                                         uint32_t options) {
    if (!(command & (kTxTunnel | kTxTunnelYorvaA))) return false;
    // The descriptor names the tunnel; a VXLAN frame goes to whatever port its header gives.
    const TunnelLayers t = FindTunnel(*frame, OuterUdpDestination(*frame));
    if (t.kind == TunnelLayers::kNone) return false;
    InsertTunnelChecksums(frame, t, (options & kIpOption) != 0, (options & kIpOption) != 0,
                          (options & kL4Option) != 0, frameFaults_.noInnerChecksum());
    return true;
}

}  // namespace sim::dev::tenx
