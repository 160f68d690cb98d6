// The 10 GbE controller model's engines that work on whole frames and flows (the opening comment
// of tenx_model.h lists the rest of the packet engine).
//
// Transmit, at the end of a packet of advanced data descriptors:
// - Segmentation (data word 2 bit 31, MSS in context word 3 bits 16-31): a TCP-over-IPv4 frame,
//   with an AH or ESP header between the two or not, is cut into segments of MSS payload bytes,
//   each with the headers of the frame: the sequence number advanced by the payload before it,
//   the IP total length and identification (+ segment number), PSH and SYN kept for the last
//   segment, the AH sequence number and the 64-bit word after it advanced by the segment number
//   (for ESP: its sequence and IV words, but in the last segment), then the IP header and TCP
//   checksums of the segment.
// - IP security (data word 3 bit 10, the SA index in context word 1 bits 0-7): the cipher is the
//   identity, the payload passes; the 16-byte integrity check value is written over the last
//   16 bytes of the AH header, or the last 16 bytes of an ESP frame. The value is a function of
//   the SA's transmit key and the bytes it covers.
// - MAC security (data word 2 bit 18, while the Lanseal transmit control 0x8A04 has a mode):
//   the frame leaves as it is; a loopback brings it back as secured.
// - FC CRC (context word 2 bit 15 on an FCoE frame, ethertype 0x8906 with or without a VLAN
//   tag): the CRC-32 of the FC header and payload (from 14 bytes behind the ethertype) is
//   appended least significant byte first, with the end-of-frame word.
// Receive, on advanced write-backs:
// - IP security: an IPv4 frame with AH or ESP whose destination address is in the receive IP
//   table, whose SPI is in the SPI table pointing to it and whose key entry is valid (and of
//   the frame's kind), while the receive engine is on (0x8E00 bit 0), is marked processed
//   (status bit 17) with its kind in the packet type (bit 12 AH, bit 13 ESP). A frame that came
//   back secured through MAC security, while the Lanseal receive control 0x8F04 has a mode, is
//   marked processed with no IPsec kind.
// - FCoE redirection (unless frames.no-fcoe-redirect): with the FCoE ethertype filter (0x5130:
//   enable, FCoE, 0x8906) and 0xED00 bit 0 on, an FCoE frame goes to the queue of redirection entry (exchange id mod the table's
//   8 entries, 64 on the Yorva family) at 0xED10. Yimda takes the exchange id this port owns
//   (the OX_ID of a frame from the responder, F_CTL bit 23 set, else the RX_ID); the later MAC
//   types always the OX_ID.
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

#include "chipcode/tenx/tenx_devids.h"
#include "platform/sim/devices/crc32.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kTso = 0x80000000;      // data word 2
constexpr uint32_t kMacSec = 0x40000;      // data word 2
constexpr uint32_t kIpSecOption = 0x400;   // data word 3
constexpr uint32_t kFcoeContext = 0x8000;  // context word 2
constexpr uint32_t kLansealTx = 0x08A04, kLansealRx = 0x08F04;
constexpr uint32_t kIpsRxIndex = 0x08E00;
constexpr uint32_t kEtherFilterFcoe = 0x05130;
constexpr uint32_t kFcoeRxControl = 0x0ED00, kFcoeRedirection = 0x0ED10;
constexpr uint32_t kThrottle0 = 0x00820;
constexpr uint32_t kSecurityProcessed = 0x20000;  // receive status
constexpr uint32_t kTypeAh = 0x1000, kTypeEsp = 0x2000;
constexpr uint32_t kIcvBytes = 16;
constexpr uint32_t kMaxCoalesced = 15;
constexpr size_t kMaxCoalescedBytes = 9000;

uint16_t Be16(const std::vector<uint8_t>& f, size_t at) {
    return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}
uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
}
void PutBe16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}
void PutBe32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    PutBe16(f, at, v >> 16);
    PutBe16(f, at + 2, v);
}

uint32_t Sum(const std::vector<uint8_t>& f, size_t at, size_t length, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < length; i += 2) sum += Be16(f, at + i);
    if (length & 1) sum += uint32_t{f[at + length - 1]} << 8;
    return sum;
}
uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Where the headers of a TCP-over-IPv4 frame lie; ok false for any other frame.
struct TcpLayout {
    bool ok = false;
    size_t ip = 0, security = 0, tcp = 0, headers = 0;
    uint8_t protocol = 0;  // of the IP header: 6, 50 or 51
};
size_t L2Length(const std::vector<uint8_t>& f) {
    if (f.size() < 14) return 0;
    const uint16_t type = Be16(f, 12);
    if (type == 0x0800) return 14;
    if (type == 0x8100 && f.size() >= 18 && Be16(f, 16) == 0x0800) return 18;
    return 0;
}
TcpLayout Layout(const std::vector<uint8_t>& f) {
    TcpLayout l;
    l.ip = L2Length(f);
    if (l.ip == 0 || f.size() < l.ip + 20 || (f[l.ip] >> 4) != 4) return l;
    l.protocol = f[l.ip + 9];
    l.security = l.ip + (f[l.ip] & 0xF) * 4u;
    if (l.protocol == 51) {
        if (f.size() < l.security + 12 || f[l.security] != 6) return l;
        l.tcp = l.security + (f[l.security + 1] + 2u) * 4u;
    } else if (l.protocol == 50) {
        l.tcp = l.security + 16;
    } else if (l.protocol == 6) {
        l.tcp = l.security;
    } else {
        return l;
    }
    if (f.size() < l.tcp + 20) return l;
    l.headers = l.tcp + (f[l.tcp + 12] >> 4) * 4u;
    l.ok = f.size() >= l.headers;
    return l;
}

void FixChecksums(std::vector<uint8_t>& s, const TcpLayout& l) {
    const size_t ipLength = l.security - l.ip;
    s[l.ip + 10] = s[l.ip + 11] = 0;
    PutBe16(s, l.ip + 10, Fold(Sum(s, l.ip, ipLength)));
    s[l.tcp + 16] = s[l.tcp + 17] = 0;
    const size_t tcpBytes = s.size() - l.tcp;
    uint32_t sum = Sum(s, l.tcp, tcpBytes);
    sum = Sum(s, l.ip + 12, 8, sum);
    sum += 6 + static_cast<uint32_t>(tcpBytes);
    PutBe16(s, l.tcp + 16, Fold(sum));
}

void Advance64(std::vector<uint8_t>& s, size_t at, uint32_t by) {
    const uint64_t v = uint64_t{Be32(s, at)} << 32 | Be32(s, at + 4);
    PutBe32(s, at, static_cast<uint32_t>((v + by) >> 32));
    PutBe32(s, at + 4, static_cast<uint32_t>(v + by));
}

std::vector<std::vector<uint8_t>> Segment(const std::vector<uint8_t>& frame, uint32_t mss) {
    const TcpLayout l = Layout(frame);
    if (!l.ok || mss == 0) return {frame};
    const size_t payload = frame.size() - l.headers;
    const size_t n = payload == 0 ? 1 : (payload + mss - 1) / mss;
    const uint32_t sequence = Be32(frame, l.tcp + 4);
    const uint8_t flags = frame[l.tcp + 13];
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < n; ++i) {
        const size_t part = i + 1 < n ? mss : payload - (n - 1) * mss;
        std::vector<uint8_t> s(frame.begin(), frame.begin() + static_cast<long>(l.headers));
        s.insert(s.end(), frame.begin() + static_cast<long>(l.headers + i * mss),
                 frame.begin() + static_cast<long>(l.headers + i * mss + part));
        const uint32_t k = static_cast<uint32_t>(i);
        PutBe32(s, l.tcp + 4, sequence + k * mss);
        PutBe16(s, l.ip + 2, static_cast<uint32_t>(s.size() - l.ip));
        PutBe16(s, l.ip + 4, Be16(frame, l.ip + 4) + k);
        if ((flags & 0x0A) && i + 1 < n) s[l.tcp + 13] = static_cast<uint8_t>(flags & ~0x0A);
        if (l.protocol == 51) {
            PutBe32(s, l.security + 8, Be32(frame, l.security + 8) + k);
            Advance64(s, l.security + 12, k);
        } else if (l.protocol == 50 && i + 1 < n) {
            PutBe32(s, l.security + 4, Be32(frame, l.security + 4) + k);
            Advance64(s, l.security + 8, k);
        }
        FixChecksums(s, l);
        out.push_back(std::move(s));
    }
    return out;
}

bool IsFcoe(const std::vector<uint8_t>& f, size_t* fcHeader) {
    if (f.size() < 18) return false;
    size_t type = 12;
    if (Be16(f, 12) == 0x8100) type = 16;
    if (Be16(f, type) != 0x8906) return false;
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
        frame.insert(frame.end(), 4, 0);
    }
    std::vector<std::vector<uint8_t>> out;
    if (tx.command & kTso)
        out = Segment(frame, tx.context[3] >> 16);
    else
        out.push_back(std::move(frame));
    if ((tx.options & kIpSecOption) && engines) {
        const std::array<uint32_t, 5> key = ipsecTx_[tx.context[1] & 0xFF];
        for (std::vector<uint8_t>& s : out) {
            const TcpLayout l = Layout(s);
            size_t icv = 0;
            if (l.ok && l.protocol == 51 && l.tcp >= l.security + 12 + kIcvBytes)
                icv = l.tcp - kIcvBytes;
            else if (l.ok && l.protocol == 50 && s.size() >= l.headers + kIcvBytes)
                icv = s.size() - kIcvBytes;
            else
                continue;
            const size_t end = l.protocol == 50 ? icv : s.size();
            uint32_t seed =
                ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(key.data()), sizeof key);
            seed = ~Crc32Update(~seed, s.data() + l.tcp, end - l.tcp);
            for (uint32_t w = 0; w < kIcvBytes / 4; ++w) PutBe32(s, icv + 4 * w, seed + w);
        }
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
    const TcpLayout l = Layout(f);
    if (l.protocol != 50 && l.protocol != 51) return extra;
    if (!(regs_.Get(kIpsRxIndex) & 1) || f.size() < l.security + 8) return extra;
    const uint32_t destination = Be32(f, l.ip + 16);
    const uint32_t spi = Be32(f, l.security + (l.protocol == 51 ? 4 : 0));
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
    const uint16_t oxId = Be16(f, fc + 16), rxId = Be16(f, fc + 18);
    const uint32_t id = profile_.macType == TENX_MAC_YIMDA && !responder ? rxId : oxId;
    const uint32_t entries = profile_.macType >= TENX_MAC_YORVA ? 64 : 8;
    return static_cast<int32_t>(PlainRead(kFcoeRedirection + 4 * (id % entries), 4) & 0x7F);
}

bool TenxController::Coalesce(uint32_t q, const std::vector<uint8_t>& f) {
    if (q >= 64 || !(PlainRead(0x1000 + 0x40 * q + 0x2C, 4) & 1) || frameFaults_.noCoalesce())
        return false;
    const TcpLayout l = Layout(f);
    if (!l.ok || l.protocol != 6 || l.headers != l.tcp + 20 || (f[l.tcp + 13] & ~0x18) != 0)
        return false;
    const uint32_t sequence = Be32(f, l.tcp + 4);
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
        PutBe16(c.frame, l.ip + 2, static_cast<uint32_t>(c.frame.size() - l.ip));
        c.frame[l.tcp + 13] |= f[l.tcp + 13];
        c.nextSequence += static_cast<uint32_t>(payload);
        if (++c.segments >= kMaxCoalesced || c.frame.size() >= kMaxCoalescedBytes) {
            CoalescingContext done = std::move(c);
            coalescing_.erase(coalescing_.begin() + (&c - coalescing_.data()));
            const TcpLayout dl = Layout(done.frame);
            FixChecksums(done.frame, dl);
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
        if (c.segments > 1) FixChecksums(c.frame, Layout(c.frame));
        Deliver(c.queue, c.frame, false, {.coalesced = c.segments > 1 ? c.segments : 0});
    }
}

}  // namespace sim::dev::tenx
