// Segmentation and integrity check values of TCP-over-IPv4 frames (see frame_segmentation.h).
#include "platform/sim/devices/frame_segmentation.h"

#include "platform/sim/devices/crc32.h"
#include "platform/sim/devices/frame_checksums.h"

namespace sim::dev {

namespace {

// Each call pairs bytes into words from its own start, so a range of odd length can be followed by
// another.
uint32_t Sum(const std::vector<uint8_t>& f, size_t at, size_t length, uint32_t sum = 0) {
    return BigEndianWordSum(f.data() + at, length, sum);
}
// Adds the carries back in until none is left, then inverts. One pass may not do: 0x1FFFF gives
// 0x10000, then 1, and the result is 0xFFFE.
uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Returns the offset of the IPv4 header, 14 or 18 behind one VLAN tag; 0 means that neither form
// matches.
size_t L2Length(const std::vector<uint8_t>& f) {
    if (f.size() < 14) return 0;
    const uint16_t type = FrameBe16(f, 12);
    if (type == 0x0800) return 14;
    if (type == 0x8100 && f.size() >= 18 && FrameBe16(f, 16) == 0x0800) return 18;
    return 0;
}

// Works on the two words as one number so that a carry out of the low word reaches the high one:
// 0, 0xFFFFFFFF advanced by 1 becomes 1, 0.
void Advance64(std::vector<uint8_t>& s, size_t at, uint32_t by) {
    const uint64_t v = uint64_t{FrameBe32(s, at)} << 32 | FrameBe32(s, at + 4);
    PutFrameBe32(s, at, static_cast<uint32_t>((v + by) >> 32));
    PutFrameBe32(s, at + 4, static_cast<uint32_t>(v + by));
}

}  // namespace

TcpFrameLayout LayoutTcpFrame(const std::vector<uint8_t>& f) {
    TcpFrameLayout l;
    l.ip = L2Length(f);
    if (l.ip == 0 || f.size() < l.ip + 20 || (f[l.ip] >> 4) != 4) return l;
    l.protocol = f[l.ip + 9];
    l.security = l.ip + (f[l.ip] & 0xF) * 4u;
    if (l.protocol == 51) {
        if (f.size() < l.security + 12 || f[l.security] != 6) return l;
        // The AH length field counts 32-bit words less 2, so a value of 7 means (7 + 2) * 4 = 36
        // bytes.
        l.tcp = l.security + (f[l.security + 1] + 2u) * 4u;
    } else if (l.protocol == 50) {
        // Takes the 8-byte ESP header and 8 bytes of IV as fixed; the TCP header is read in place
        // because the payload is not really encrypted.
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

// Run this after every other change to the IP header or the TCP bytes. Both fields are zeroed
// before summing so that their old contents do not count.
void FixTcpChecksums(std::vector<uint8_t>& s, const TcpFrameLayout& l) {
    const size_t ipLength = l.security - l.ip;
    s[l.ip + 10] = s[l.ip + 11] = 0;
    PutFrameBe16(s, l.ip + 10, Fold(Sum(s, l.ip, ipLength)));
    s[l.tcp + 16] = s[l.tcp + 17] = 0;
    const size_t tcpBytes = s.size() - l.tcp;
    uint32_t sum = Sum(s, l.tcp, tcpBytes);
    sum = Sum(s, l.ip + 12, 8, sum);
    // With the addresses added above, this completes the pseudo-header: protocol 6 even behind AH
    // or ESP, and the TCP length up to the frame's end.
    sum += 6 + static_cast<uint32_t>(tcpBytes);
    PutFrameBe16(s, l.tcp + 16, Fold(sum));
}

std::vector<std::vector<uint8_t>> SegmentTcpFrame(const std::vector<uint8_t>& frame, uint32_t mss) {
    const TcpFrameLayout l = LayoutTcpFrame(frame);
    if (!l.ok || mss == 0) return {frame};
    const size_t payload = frame.size() - l.headers;
    // Rounds up, and a frame without payload still gives one segment. 3000 bytes at an MSS of 1460
    // make 3 segments of 1460, 1460 and 80.
    const size_t n = payload == 0 ? 1 : (payload + mss - 1) / mss;
    const uint32_t sequence = FrameBe32(frame, l.tcp + 4);
    const uint8_t flags = frame[l.tcp + 13];
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < n; ++i) {
        const size_t part = i + 1 < n ? mss : payload - (n - 1) * mss;
        std::vector<uint8_t> s(frame.begin(), frame.begin() + static_cast<long>(l.headers));
        s.insert(s.end(), frame.begin() + static_cast<long>(l.headers + i * mss),
                 frame.begin() + static_cast<long>(l.headers + i * mss + part));
        const uint32_t k = static_cast<uint32_t>(i);
        // All fields are derived from the original frame plus the segment number, so segment 0
        // keeps its values; the sequence number wraps modulo 2^32.
        PutFrameBe32(s, l.tcp + 4, sequence + k * mss);
        PutFrameBe16(s, l.ip + 2, static_cast<uint32_t>(s.size() - l.ip));
        PutFrameBe16(s, l.ip + 4, FrameBe16(frame, l.ip + 4) + k);
        if ((flags & 0x0A) && i + 1 < n) s[l.tcp + 13] = static_cast<uint8_t>(flags & ~0x0A);
        if (l.protocol == 51) {
            PutFrameBe32(s, l.security + 8, FrameBe32(frame, l.security + 8) + k);
            Advance64(s, l.security + 12, k);
        } else if (l.protocol == 50 && i + 1 < n) {
            PutFrameBe32(s, l.security + 4, FrameBe32(frame, l.security + 4) + k);
            Advance64(s, l.security + 8, k);
        }
        // Comes last because the checksums cover the fields rewritten above.
        FixTcpChecksums(s, l);
        out.push_back(std::move(s));
    }
    return out;
}

// The value depends on the key and the bytes from the TCP header on, not on the headers before it,
// so it has to be written once those bytes are final.
bool WriteIntegrityCheckValue(std::vector<uint8_t>& s, const void* key, size_t keyBytes) {
    const TcpFrameLayout l = LayoutTcpFrame(s);
    size_t icv = 0;
    if (l.ok && l.protocol == 51 && l.tcp >= l.security + 12 + kIcvBytes)
        icv = l.tcp - kIcvBytes;
    else if (l.ok && l.protocol == 50 && s.size() >= l.headers + kIcvBytes)
        icv = s.size() - kIcvBytes;
    else
        return false;
    // An ESP value lies at the end of the covered bytes and must be left out; an AH value lies
    // before the TCP header.
    const size_t end = l.protocol == 50 ? icv : s.size();
    uint32_t seed = ~Crc32Update(0xFFFFFFFFu, static_cast<const uint8_t*>(key), keyBytes);
    // The two inversions cancel, so this carries on from the register the key left, as one CRC
    // over key and data.
    seed = ~Crc32Update(~seed, s.data() + l.tcp, end - l.tcp);
    for (uint32_t w = 0; w < kIcvBytes / 4; ++w) PutFrameBe32(s, icv + 4 * w, seed + w);
    return true;
}

}  // namespace sim::dev
