#include "platform/sim/devices/frame_checksums.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sim::dev {

namespace {

constexpr size_t kIpAt = 14;

// The folded ones' complement sum of the big-endian words of [at, at + length); an odd last
// byte counts as the high byte of a word.
uint16_t OnesSum(const std::vector<uint8_t>& frame, size_t at, size_t length) {
    uint32_t sum = BigEndianWordSum(frame.data() + at, length);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// The CRC-32C (Castagnoli, reflected), a byte at a time through a table.
struct Crc32cTable {
    uint32_t entries[256];
    constexpr Crc32cTable() : entries() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
            entries[i] = crc;
        }
    }
};
constexpr Crc32cTable kCrc32c;

// The running register after `length` more bytes (no initial or final inversion).
uint32_t Crc32cUpdate(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32c.entries[(crc ^ data[i]) & 0xFF];
    return crc;
}

// The CRC-32C of the SCTP packet from `at` to the frame's end with its checksum field (bytes
// 8-11) taken as zero, whatever it holds.
uint32_t Crc32c(const std::vector<uint8_t>& frame, size_t at) {
    static const uint8_t kZeroField[4] = {};
    uint32_t crc = Crc32cUpdate(0xFFFFFFFF, frame.data() + at, 8);
    crc = Crc32cUpdate(crc, kZeroField, 4);
    crc = Crc32cUpdate(crc, frame.data() + at + 12, frame.size() - at - 12);
    return ~crc;
}

// The ones' complement sum (not folded) of the TCP or UDP pseudo-header of the segment from
// `at` to the end, behind the IPv4 header at `ip`.
uint32_t PseudoHeaderSum(const std::vector<uint8_t>& frame, size_t ip, size_t at,
                         uint8_t protocol) {
    return uint32_t{OnesSum(frame, ip + 12, 8)} + protocol +
           static_cast<uint32_t>(frame.size() - at);
}

void Put(std::vector<uint8_t>* frame, size_t at, uint16_t value) {
    (*frame)[at] = static_cast<uint8_t>(value >> 8);
    (*frame)[at + 1] = static_cast<uint8_t>(value);
}

}  // namespace

uint32_t BigEndianWordSum(const uint8_t* bytes, size_t length, uint32_t sum) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: the words' high bytes (the even ones) and low bytes summed in
        // 16-bit lanes apart, in blocks of 256 loads so that no lane overflows, then added up
        // as the word loop below adds them.
        constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
        const auto lanes = [](uint64_t v) {
            return static_cast<uint32_t>((v & 0xFFFF) + (v >> 16 & 0xFFFF) + (v >> 32 & 0xFFFF) +
                                         (v >> 48));
        };
        while (length - i >= 8) {
            const size_t words = std::min<size_t>((length - i) / 8, 256);
            uint64_t high = 0, low = 0;
            for (size_t k = 0; k < words; ++k, i += 8) {
                uint64_t w;
                std::memcpy(&w, bytes + i, sizeof w);
                high += w & kEvenBytes;
                low += w >> 8 & kEvenBytes;
            }
            sum += (lanes(high) << 8) + lanes(low);
        }
    }
    for (; i + 1 < length; i += 2) sum += uint32_t{bytes[i]} << 8 | bytes[i + 1];
    if (i < length) sum += uint32_t{bytes[i]} << 8;
    return sum;
}

bool IsIpv4Frame(const std::vector<uint8_t>& frame) {
    return frame.size() > kIpAt && frame[12] == 0x08 && frame[13] == 0x00;
}

bool Ipv4HeaderChecksumGood(const std::vector<uint8_t>& frame) {
    const size_t ihl = IsIpv4Frame(frame) ? size_t{frame[kIpAt] & 0xFu} * 4 : 0;
    if (ihl < 20 || kIpAt + ihl > frame.size()) return false;
    return OnesSum(frame, kIpAt, ihl) == 0xFFFF;
}

bool InsertIpv4HeaderChecksum(std::vector<uint8_t>* frame, size_t at, size_t length) {
    if (length < 20 || at + length > frame->size()) return false;
    Put(frame, at + 10, 0);
    Put(frame, at + 10, static_cast<uint16_t>(~OnesSum(*frame, at, length)));
    return true;
}

bool InsertTransportChecksum(std::vector<uint8_t>* frame, size_t at, bool udp) {
    const size_t field = at + (udp ? 6 : 16);
    if (field + 2 > frame->size()) return false;
    uint16_t sum = static_cast<uint16_t>(~OnesSum(*frame, at, frame->size() - at));
    if (udp && sum == 0) sum = 0xFFFF;
    Put(frame, field, sum);
    return true;
}

bool InsertChecksumOver(std::vector<uint8_t>* frame, size_t start, size_t end, size_t at,
                        bool zeroAsOnes) {
    if (start >= end || end > frame->size() || at + 2 > frame->size()) return false;
    uint16_t sum = static_cast<uint16_t>(~OnesSum(*frame, start, end - start));
    if (zeroAsOnes && sum == 0) sum = 0xFFFF;
    Put(frame, at, sum);
    return true;
}

bool InsertSctpCrc(std::vector<uint8_t>* frame, size_t at) {
    if (at + 12 > frame->size()) return false;
    for (size_t i = 8; i < 12; ++i) (*frame)[at + i] = 0;
    const uint32_t crc = Crc32c(*frame, at);
    for (size_t i = 0; i < 4; ++i) (*frame)[at + 8 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return true;
}

void InsertOffloadChecksums(std::vector<uint8_t>* frame, const TxOffloadContext& context,
                            uint32_t options) {
    constexpr uint32_t kIpChecksum = 1u << 8, kL4Checksum = 1u << 9, kIpv4 = 1u << 10;
    const size_t mac = (context.lengths >> 9) & 0x7F;
    const size_t ip = context.lengths & 0x1FF;
    // Only an IPv4 header where the context puts it is filled in, and only the transport whose
    // protocol it names: a frame of another kind leaves as it was given.
    if (!(context.command & kIpv4) || mac + 20 > frame->size() || ((*frame)[mac] >> 4) != 4) return;
    if (options & kIpChecksum) InsertIpv4HeaderChecksum(frame, mac, ip);
    if (!(options & kL4Checksum)) return;
    const uint8_t protocol = (*frame)[mac + 9];
    switch ((context.command >> 11) & 3) {
        case 0:
            if (protocol == 17) InsertTransportChecksum(frame, mac + ip, true);
            break;
        case 1:
            if (protocol == 6) InsertTransportChecksum(frame, mac + ip, false);
            break;
        case 2:
            if (protocol == 132) InsertSctpCrc(frame, mac + ip);
            break;
        default:
            break;
    }
}

ChecksumVerdict CheckChecksums(const std::vector<uint8_t>& frame) {
    if (!IsIpv4Frame(frame)) return {};
    return CheckChecksums(frame, kIpAt);
}

ChecksumVerdict CheckChecksums(const std::vector<uint8_t>& frame, size_t ip) {
    ChecksumVerdict v;
    const bool version4 = ip < frame.size() && (frame[ip] >> 4) == 4;
    const size_t ihl = version4 ? size_t{frame[ip] & 0xFu} * 4 : 0;
    if (ihl < 20 || ip + ihl > frame.size()) return v;
    v.ipv4 = true;
    v.ipv4Bad = OnesSum(frame, ip, ihl) != 0xFFFF;
    // A fragment after the first carries no transport header.
    if ((uint32_t{frame[ip + 6]} << 8 | frame[ip + 7]) & 0x1FFF) return v;
    const size_t at = ip + ihl;
    const uint8_t protocol = frame[ip + 9];
    const auto sumOk = [&] {
        uint32_t sum =
            PseudoHeaderSum(frame, ip, at, protocol) + OnesSum(frame, at, frame.size() - at);
        while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
        return sum == 0xFFFF;
    };
    if (protocol == 6 && at + 20 <= frame.size()) {
        v.tcp = true;
        v.l4Bad = !sumOk();
    } else if (protocol == 17 && at + 8 <= frame.size() &&
               (frame[at + 6] != 0 || frame[at + 7] != 0)) {
        v.udp = true;
        v.l4Bad = !sumOk();
    } else if (protocol == 132 && at + 12 <= frame.size()) {
        v.sctp = true;
        const uint32_t crc = Crc32c(frame, at);
        uint32_t sent = 0;
        for (size_t i = 0; i < 4; ++i) sent |= uint32_t{frame[at + 8 + i]} << (8 * i);
        v.sctpBad = crc != sent;
    }
    return v;
}

}  // namespace sim::dev
