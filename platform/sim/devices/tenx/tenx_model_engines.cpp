// The 10 GbE controller model's engines that work on whole frames and flows (the opening comment
// of tenx_model.h lists the rest of the packet engine).
//
// Transmit, at the end of a packet of advanced data descriptors:
// - Segmentation (data word 2 bit 31, MSS in context word 3 bits 16-31): a TCP-over-IPv4 frame,
//   with an AH or ESP header between the two or not, is cut into segments of MSS payload bytes
//   with their headers fixed up (frame_segmentation.h).
// - IP security (data word 3 bit 10, the SA index in context word 1 bits 0-7): the cipher is the
//   identity, the payload passes; the integrity check value (frame_segmentation.h) is keyed by
//   the SA's transmit key.
// - MAC security (data word 2 bit 18, while the Lanseal transmit control 0x8A04 has a mode):
//   the frame leaves as it is; a loopback brings it back as secured.
// - FC CRC (context word 2 bit 15 on an FCoE frame, ethertype 0x8906 with or without a VLAN
//   tag): the CRC-32 of the FC header and payload (from 14 bytes behind the ethertype) is
//   appended least significant byte first, with the end-of-frame word (EOFt).
// Receive, on advanced write-backs:
// - IP security: an IPv4 frame with AH or ESP whose destination address is in the receive IP
//   table, whose SPI is in the SPI table pointing to it and whose key entry is valid (and of
//   the frame's kind), while the receive engine is on (0x8E00 bit 0), is marked processed
//   (status bit 17) with its kind in the packet type (bit 12 AH, bit 13 ESP). A frame that came
//   back secured through MAC security, while the Lanseal receive control 0x8F04 has a mode, is
//   marked processed with no IPsec kind.
// - FCoE redirection (unless frames.no-fcoe-redirect): with the FCoE ethertype filter (0x5130:
//   enable, FCoE, 0x8906) and 0xED00 bit 0 on, an FCoE frame goes to the queue of redirection entry
//   (exchange id mod the table's 8 entries, 64 on the Yorva family) at 0xED10. Yimda takes the
//   exchange id this port owns (the OX_ID of a frame from the responder, F_CTL bit 23 set, else the
//   RX_ID); the later MAC types always the OX_ID.
// - Coalescing (queue's 0x102C + 0x40 q bit 0): a TCP-over-IPv4 segment opens a context of its
//   flow (addresses, ports) or, when it carries the next sequence number, joins its flow's
//   context: its payload is appended and the IP total length grows. Contexts are written when
//   the interrupt throttle of vector 0 (0x820) is written, as the interrupt that follows would
//   flush them, in the order they were opened, with the number of coalesced segments (2 to 15)
//   in write-back word 0 bits 17-20, or 0 for a frame that was not coalesced; a context that
//   reaches 15 segments or 9000 bytes is written at once.
// Not modelled: real ciphers and their ICVs, IPv6 security associations, MAC security tags on
// the wire, the RSC timer, coalescing of frames with TCP options or flags other than ACK/PSH.
#include <cstring>

#include "platform/sim/devices/crc32.h"
#include "platform/sim/devices/frame_segmentation.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kTso = 0x80000000;      // data word 2
constexpr uint32_t kMacSec = 0x40000;      // data word 2
constexpr uint32_t kIpSecOption = 0x400;   // data word 3
constexpr uint32_t kFcoeContext = 0x8000;  // context word 2
constexpr uint8_t kEndOfFrameTerminate = 0x42;
constexpr uint32_t kLansealTx = 0x08A04, kLansealRx = 0x08F04;
constexpr uint32_t kIpsRxIndex = 0x08E00;
constexpr uint32_t kEtherFilterFcoe = 0x05130;
constexpr uint32_t kFcoeRxControl = 0x0ED00, kFcoeRedirection = 0x0ED10;
constexpr uint32_t kThrottle0 = 0x00820;
constexpr uint32_t kSecurityProcessed = 0x20000;  // receive status
constexpr uint32_t kTypeAh = 0x1000, kTypeEsp = 0x2000;
constexpr uint32_t kMaxCoalesced = 15;
constexpr size_t kMaxCoalescedBytes = 9000;

bool IsFcoe(const std::vector<uint8_t>& f, size_t* fcHeader) {
    if (f.size() < 18) return false;
    size_t type = 12;
    if (FrameBe16(f, 12) == 0x8100) type = 16;
    if (FrameBe16(f, type) != 0x8906) return false;
    *fcHeader = type + 2 + 14;
    return f.size() >= *fcHeader + 24;
}

}  // namespace

void TenxController::AddEngineRegisters() {
    if (regs_.Has(kThrottle0)) return;
    regs_.Add({.offset = kThrottle0,
               .name = "EITR0",
               .onWrite = [this](const RegisterWrite&, uint32_t*) { FlushCoalesced(); }});
}

std::vector<std::vector<uint8_t>> TenxController::TransmitEngines(std::vector<uint8_t> frame,
                                                                  const TxFrame& tx) {
    securedInFlight_ = false;
    const bool engines = !frameFaults_.noSecurity();
    size_t fc = 0;
    if ((tx.context[2] & kFcoeContext) && IsFcoe(frame, &fc) && !frameFaults_.noChecksumInsert()) {
        const uint32_t crc = ~Crc32Update(0xFFFFFFFFu, frame.data() + fc, frame.size() - fc);
        for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        // The end-of-frame word: EOFt (0x42) ends each of these one-frame sequences, as the
        // software trailer the port replaces does; a receiver drops a frame without a valid one.
        const uint8_t endOfFrame[4] = {kEndOfFrameTerminate, 0, 0, 0};
        frame.insert(frame.end(), endOfFrame, endOfFrame + 4);
    }
    std::vector<std::vector<uint8_t>> out;
    if (tx.command & kTso)
        out = SegmentTcpFrame(frame, tx.context[3] >> 16);
    else
        out.push_back(std::move(frame));
    if ((tx.options & kIpSecOption) && engines) {
        const std::array<uint32_t, 5> key = ipsecTx_[tx.context[1] & 0xFF];
        for (std::vector<uint8_t>& s : out) WriteIntegrityCheckValue(s, key.data(), sizeof key);
    }
    securedInFlight_ = engines && (tx.command & kMacSec) && (PlainRead(kLansealTx, 4) & 0x3);
    return out;
}

TenxController::ReceiveExtra TenxController::SecurityChecks(const std::vector<uint8_t>& f) {
    ReceiveExtra extra;
    if (frameFaults_.noSecurity()) return extra;
    if (securedInFlight_ && (PlainRead(kLansealRx, 4) & 0xC)) {
        extra.status |= kSecurityProcessed;
        return extra;
    }
    const TcpFrameLayout l = LayoutTcpFrame(f);
    if (l.protocol != 50 && l.protocol != 51) return extra;
    if (!(regs_.Get(kIpsRxIndex) & 1) || f.size() < l.security + 8) return extra;
    const uint32_t destination = FrameBe32(f, l.ip + 16);
    const uint32_t spi = FrameBe32(f, l.security + (l.protocol == 51 ? 4 : 0));
    for (uint32_t i = 0; i < ipsecRxSpi_.size(); ++i) {
        const auto& s = ipsecRxSpi_[i];
        if (s[0] == 0 || __builtin_bswap32(s[0]) != spi || s[1] >= ipsecRxIp_.size()) continue;
        const auto& ip = ipsecRxIp_[s[1]];
        if (ip[0] != 0 || ip[1] != 0 || ip[2] != 0 || ip[3] != destination) continue;
        const uint32_t mode = ipsecRxKey_[i][5];
        if (!(mode & 1) || ((mode & 0x4) != 0) != (l.protocol == 50)) continue;
        extra.status |= kSecurityProcessed;
        extra.packetType |= l.protocol == 51 ? kTypeAh : kTypeEsp;
        return extra;
    }
    return extra;
}

int32_t TenxController::FcoeQueue(const std::vector<uint8_t>& f) {
    size_t fc = 0;
    if (!IsFcoe(f, &fc) || frameFaults_.noFcoeRedirect()) return -1;
    const uint32_t filter = PlainRead(kEtherFilterFcoe, 4);
    if ((filter & 0x88000000) != 0x88000000 || (filter & 0xFFFF) != 0x8906) return -1;
    if (!(PlainRead(kFcoeRxControl, 4) & 1)) return -1;
    const bool responder = (f[fc + 9] & 0x80) != 0;  // F_CTL bit 23: exchange context
    const uint16_t oxId = FrameBe16(f, fc + 16), rxId = FrameBe16(f, fc + 18);
    const uint32_t id = profile_.macType == kMacYimda && !responder ? rxId : oxId;
    const uint32_t entries = profile_.macType >= kMacYorva ? 64 : 8;
    return static_cast<int32_t>(PlainRead(kFcoeRedirection + 4 * (id % entries), 4) & 0x7F);
}

bool TenxController::Coalesce(uint32_t q, const std::vector<uint8_t>& f) {
    if (q >= 64 || !(PlainRead(0x1000 + 0x40 * q + 0x2C, 4) & 1) || frameFaults_.noCoalesce())
        return false;
    const TcpFrameLayout l = LayoutTcpFrame(f);
    if (!l.ok || l.protocol != 6 || l.headers != l.tcp + 20 || (f[l.tcp + 13] & ~0x18) != 0)
        return false;
    const uint32_t sequence = FrameBe32(f, l.tcp + 4);
    const size_t payload = f.size() - l.headers;
    for (CoalescingContext& c : coalescing_) {
        if (c.queue != q ||
            !std::equal(c.frame.begin() + static_cast<long>(l.ip + 12),
                        c.frame.begin() + static_cast<long>(l.ip + 20),
                        f.begin() + static_cast<long>(l.ip + 12)) ||
            !std::equal(c.frame.begin() + static_cast<long>(l.tcp),
                        c.frame.begin() + static_cast<long>(l.tcp + 4),
                        f.begin() + static_cast<long>(l.tcp)))
            continue;
        if (sequence != c.nextSequence) break;
        c.frame.insert(c.frame.end(), f.begin() + static_cast<long>(l.headers), f.end());
        PutFrameBe16(c.frame, l.ip + 2, static_cast<uint32_t>(c.frame.size() - l.ip));
        c.frame[l.tcp + 13] |= f[l.tcp + 13];
        c.nextSequence += static_cast<uint32_t>(payload);
        if (++c.segments >= kMaxCoalesced || c.frame.size() >= kMaxCoalescedBytes) {
            CoalescingContext done = std::move(c);
            coalescing_.erase(coalescing_.begin() + (&c - coalescing_.data()));
            FixTcpChecksums(done.frame, LayoutTcpFrame(done.frame));
            Deliver(done.queue, done.frame, false, {.coalesced = done.segments});
        }
        return true;
    }
    coalescing_.push_back({q, f, sequence + static_cast<uint32_t>(payload), 1});
    return true;
}

void TenxController::FlushCoalesced() {
    std::vector<CoalescingContext> contexts = std::move(coalescing_);
    coalescing_.clear();
    for (CoalescingContext& c : contexts) {
        if (c.segments > 1) FixTcpChecksums(c.frame, LayoutTcpFrame(c.frame));
        Deliver(c.queue, c.frame, false, {.coalesced = c.segments > 1 ? c.segments : 0});
    }
}

}  // namespace sim::dev::tenx
