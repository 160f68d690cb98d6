// Payload patterns, the checksums of a laid-out frame and the byte-order pass.
//
// While a frame is built its headers are in host byte order and its payload raw bytes. The
// checksum routines read it in that state: a header's fixed fields as host-order 16-bit words,
// option bytes and payload as network-order byte pairs, so every sum adds the values that go
// on the wire.
#include <bit>
#include <cstring>
#include <memory>

#include "dgn/src/dgnpacketkinds.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxdebug.h"

namespace {

const uint8_t kFiveBytes[5] = {0x0A, 0x0C, 0x0E, 0x05, 0x03};
const uint8_t kThreeBytes[3] = {0x00, 0x08, 0x80};

// The pattern's bytes over and over from the buffer's start: the pattern once, then the filled
// part copied behind itself, always a whole number of patterns long, so every byte lands where
// it would at its own offset.
uint32_t Repeat(uint8_t* buffer, uint32_t length, const uint8_t* pattern, uint32_t size) {
    if (length == 0) return length;
    uint32_t filled = size < length ? size : length;
    std::memcpy(buffer, pattern, filled);
    while (filled < length) {
        const uint32_t more = filled < length - filled ? filled : length - filled;
        std::memcpy(buffer + filled, buffer, more);
        filled += more;
    }
    return length;
}

// Bytes 0 to 255, the incrementing pattern's period.
struct Incrementing {
    uint8_t Bytes[256];
    constexpr Incrementing() : Bytes() {
        for (uint32_t i = 0; i < 256; ++i) Bytes[i] = static_cast<uint8_t>(i);
    }
};
constexpr Incrementing kIncrementing;

// The walk of the random payload goes through the first 251 entries of the adapter record's
// shuffled table with one step for 250 bytes: from index d with step s its bytes are
// T[(d + k*s) mod 251]. With W_s[j] = T[(j*s) mod 251], laid out twice over, they are the run of
// W_s from j0 = d / s (mod 251) on, so a block is one copy. The runs of the steps a thread has
// used are kept for the table they were made from, and made again once it changes.
constexpr uint32_t kWalk = 251;

struct Inverses {
    uint8_t Of[kWalk];  // Of[s] * s == 1 (mod 251); 251 is prime
    constexpr Inverses() : Of() {
        for (uint32_t s = 1; s < kWalk; ++s)
            for (uint32_t t = 1; t < kWalk; ++t)
                if (s * t % kWalk == 1) Of[s] = static_cast<uint8_t>(t);
    }
};
constexpr Inverses kInverses;

class WalkRuns {
  public:
    // The run of the step `stride` (1 to 250) for `table`, 2 * 251 bytes.
    const uint8_t* Of(const uint8_t* table, uint32_t stride) {
        if (std::memcmp(table_, table, kWalk) != 0) {
            std::memcpy(table_, table, kWalk);
            std::memset(made_, 0, sizeof made_);
        }
        uint8_t* run = runs_[stride];
        if (!made_[stride]) {
            for (uint32_t j = 0, at = 0; j < kWalk; ++j, at = (at + stride) % kWalk)
                run[j] = run[j + kWalk] = table[at];
            made_[stride] = true;
        }
        return run;
    }

  private:
    uint8_t table_[kWalk] = {};
    bool made_[kWalk] = {};
    uint8_t runs_[kWalk][2 * kWalk] = {};
};

void RandomPayload(DGN_ADAPTER_NODE* node, uint8_t* buffer, uint32_t length) {
    _DgnSeedRandom();
    if (node == nullptr) {
        for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(_DgnRandom());
        return;
    }
    auto step = [] {
        const uint32_t g = _DgnRandom() & 0xFF;
        return g == 0 ? 1u : g;
    };
    thread_local std::unique_ptr<WalkRuns> runs;
    if (!runs) runs = std::make_unique<WalkRuns>();
    const uint8_t* table = node->ShuffleTable;
    uint32_t d = (_DgnRandom() & 0xFF) % kWalk;
    uint32_t g = step();
    for (uint32_t start = 0; start < length; start += 250) {
        if (start != 0) g = step();
        const uint32_t stride = g % kWalk;
        const uint32_t count = length - start > 250 ? 250 : length - start;
        if (stride == 0) {
            std::memset(buffer + start, table[d], count);
            continue;
        }
        const uint32_t first = d * kInverses.Of[stride] % kWalk;
        std::memcpy(buffer + start, runs->Of(table, stride) + first, count);
        d = (d + count * stride) % kWalk;
    }
}

// The transport header behind the IPv6 header at `ip` and its extension headers.
uint32_t Ipv6PayloadAt(const uint8_t* frame, uint32_t length, uint32_t ip, uint32_t* type) {
    uint8_t next = 0;
    const uint32_t span = _DgnSkipIpv6ExtensionHeaders(frame, length, ip, &next);
    uint32_t found = 0;
    if (span != 0) {
        if (next == 6) found = DGN_HEADER_TCP;
        if (next == 17) found = DGN_HEADER_UDP;
        if (next == 132) found = DGN_HEADER_SCTP;
    }
    if (found == 0 || ip + span >= length) {
        *type = 0;
        return 0;
    }
    *type = found;
    return ip + span;
}

// The IPv4 header's addresses as host-order 16-bit halves.
uint32_t Ipv4PseudoAddresses(const uint8_t* ip) {
    return _DgnSumHostWords(ip + 12, 8, 0);
}

uint32_t Ipv6PseudoAddresses(const uint8_t* ip) {
    return _DgnSumHostWords(ip + 8, 32, 0);
}

// Where the transport header starts and which IP header carries it; 0 when none is found.
struct Transport {
    uint32_t Offset = 0;
    uint32_t IpOffset = 0;
    uint32_t Version = 0;
    uint32_t Type = 0;
};

Transport FindTransport(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t length) {
    Transport t;
    const uint32_t l2 = _DgnGetLinkHeaderLength(node, frame);
    if (l2 >= length) return t;
    t.IpOffset = l2;
    t.Version = _DgnHostIpVersionAt(frame, length, l2);
    uint32_t type = 0;
    if (t.Version == 4)
        t.Offset = _DgnFindIpv4Payload(node, frame, length, &type);
    else if (t.Version == 6)
        t.Offset = _DgnFindIpv6Payload(node, frame, length, &type);
    t.Type = type;
    // With IP in IP the pseudo-header is the innermost IP header's.
    if (t.Version == 4) {
        uint32_t at = l2;
        while (at + 20 <= length && (DgnGet16(frame + at + 8) & 0xFF) == 4) {
            const uint32_t ihl = ((DgnGet16(frame + at) >> 8) & 0xF) * 4;
            if (ihl < 20) break;
            at += ihl;
        }
        if (at + 20 <= length && (frame[at + 1] >> 4) == 4) t.IpOffset = at;
    }
    return t;
}

uint16_t TransportChecksum(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t* position,
                           uint32_t length, uint8_t protocol, uint32_t mode, bool udp) {
    const Transport t = FindTransport(node, frame, length);
    if (position != nullptr) *position = 0;
    if (t.Offset == 0 || t.Offset >= length || (t.Version != 4 && t.Version != 6)) return 0;
    const uint8_t* h = frame + t.Offset;
    uint32_t headerLength;
    uint32_t transportLength;
    if (udp) {
        if (t.Offset + 8 > length) return 0;
        headerLength = 8;
        transportLength = DgnGet16(h + 4);
        if (transportLength < 8 || t.Offset + transportLength > length)
            transportLength = length - t.Offset;
    } else {
        if (t.Offset + 20 > length) return 0;
        headerLength = (DgnGet16(h + 12) >> 12) * 4;
        if (headerLength < 20 || t.Offset + headerLength > length) return 0;
        transportLength = length - t.Offset;
    }
    if (position != nullptr) *position = t.Offset + (udp ? 6 : 16);
    uint32_t sum = 0;
    const bool full = udp ? mode == 0 : mode == DGN_TCP_CHECKSUM_FULL;
    if (full) {
        sum = _DgnSumHostWords(h, udp ? 6 : 16, sum);
        sum = _DgnSumHostWords(h + (udp ? 8 : 18), udp ? 0 : 2, sum);
        sum = _DgnSumNetworkBytes(h + 20, udp ? 0 : headerLength - 20, sum);
        sum = _DgnSumNetworkBytes(h + headerLength, transportLength - headerLength, sum);
    }
    const uint8_t* ip = frame + t.IpOffset;
    sum += t.Version == 4 ? Ipv4PseudoAddresses(ip) : Ipv6PseudoAddresses(ip);
    sum += protocol;
    if (udp || mode != DGN_TCP_CHECKSUM_PSEUDO_NO_LEN) sum += transportLength;
    uint16_t value = _DgnFoldSum(sum);
    if (full) value = static_cast<uint16_t>(~value);
    if (udp && value == 0) value = 0xFFFF;
    return value;
}

}  // namespace

uint32_t _DgnSumHostWords(const uint8_t* data, uint32_t length, uint32_t sum) {
    for (uint32_t i = 0; i + 1 < length; i += 2) sum += DgnGet16(data + i);
    return sum;
}

uint32_t _DgnSumNetworkBytes(const uint8_t* data, uint32_t length, uint32_t sum) {
    uint32_t i = 0;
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
            const uint32_t words = (length - i) / 8 < 256 ? (length - i) / 8 : 256;
            uint64_t high = 0, low = 0;
            for (uint32_t k = 0; k < words; ++k, i += 8) {
                uint64_t w;
                std::memcpy(&w, data + i, sizeof w);
                high += w & kEvenBytes;
                low += w >> 8 & kEvenBytes;
            }
            sum += (lanes(high) << 8) + lanes(low);
        }
    }
    for (; i + 1 < length; i += 2) sum += DgnGetBe16(data + i);
    if (i < length) sum += static_cast<uint32_t>(data[i]) << 8;
    return sum;
}

uint16_t _DgnFoldSum(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

uint32_t _DgnFillPacketPayload(DGN_ADAPTER_NODE* node, uint32_t pattern, uint8_t* buffer,
                               uint32_t length, const void* source, uint32_t sourceLength) {
    if (buffer == nullptr) return 0;
    switch (pattern) {
        case DGN_PATTERN_INCREMENTING:
            return Repeat(buffer, length, kIncrementing.Bytes, sizeof kIncrementing.Bytes);
        case DGN_PATTERN_RANDOM:
        case DGN_PATTERN_RANDOM_RING:
            RandomPayload(node, buffer, length);
            return length;
        case DGN_PATTERN_BUFFER:
            if (source == nullptr || sourceLength == 0) return 0;
            return Repeat(buffer, length, static_cast<const uint8_t*>(source), sourceLength);
        case DGN_PATTERN_ONES:
            std::memset(buffer, 0xFF, length);
            return length;
        case DGN_PATTERN_AA:
            std::memset(buffer, 0xAA, length);
            return length;
        case DGN_PATTERN_5A:
            std::memset(buffer, 0x5A, length);
            return length;
        case DGN_PATTERN_FIVE_BYTES:
            return Repeat(buffer, length, kFiveBytes, 5);
        case DGN_PATTERN_LENGTH: {
            const uint8_t pair[2] = {static_cast<uint8_t>(length),
                                     static_cast<uint8_t>(length >> 8)};
            return Repeat(buffer, length, pair, 2);
        }
        case DGN_PATTERN_THREE_BYTES:
            return Repeat(buffer, length, kThreeBytes, 3);
        case DGN_PATTERN_55:
            std::memset(buffer, 0x55, length);
            return length;
        case DGN_PATTERN_MAC: {
            const uint32_t ones = length < 6 ? length : 6;
            std::memset(buffer, 0xFF, ones);
            // From byte 6 on the address, its first byte at every multiple of six.
            if (node != nullptr) Repeat(buffer + ones, length - ones, node->MacAddress, 6);
            return node != nullptr ? length : ones;
        }
        default:
            std::memset(buffer, 0, length);
            return length;
    }
}

bool _DgnIsKnownPayloadPattern(uint32_t pattern) {
    static constexpr uint32_t kPatterns[] = {
        DGN_PATTERN_INCREMENTING, DGN_PATTERN_RANDOM,     DGN_PATTERN_RANDOM_RING,
        DGN_PATTERN_BUFFER,       DGN_PATTERN_ONES,       DGN_PATTERN_AA,
        DGN_PATTERN_5A,           DGN_PATTERN_FIVE_BYTES, DGN_PATTERN_LENGTH,
        DGN_PATTERN_THREE_BYTES,  DGN_PATTERN_55,         DGN_PATTERN_MAC};
    for (const uint32_t known : kPatterns)
        if (pattern == known) return true;
    return false;
}

uint16_t _DgnGetL2HeaderLength(const uint8_t* frame) {
    const uint16_t type = DgnGet16(frame + 12);
    if (type <= 1500) return frame[14] == 0xAA ? 22 : 14;
    if (type == 0x0800 || type == 0x86DD) return 14;
    if (type == 0x88F7) return 48;
    const uint16_t inner = DgnGet16(frame + 16);
    if (inner > 1500) {
        if (inner == 0x88F7) return 52;
        if (inner == 0x8906) return 64;
        return 18;
    }
    return frame[18] == 0xAA ? 26 : 18;
}

uint16_t _DgnGetLinkHeaderLength(DGN_ADAPTER_NODE* node, const uint8_t* frame) {
    const uint16_t tag = _DgnGetCustomHeaderLength(node, DGN_FEATURE_CTSL2 | DGN_FEATURE_SIA);
    return tag >= 17 ? tag : _DgnGetL2HeaderLength(frame);
}

uint16_t _DgnFindIpv4Payload(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t length,
                             uint32_t* type) {
    uint32_t found = 0;
    uint32_t at = _DgnGetLinkHeaderLength(node, frame);
    uint32_t result = 0;
    // Each step moves forward; a header that does not fit ends the walk.
    for (int hops = 0; hops < 16 && at + 20 <= length; ++hops) {
        const uint32_t ihl = ((DgnGet16(frame + at) >> 8) & 0xF) * 4;
        const uint8_t protocol = static_cast<uint8_t>(DgnGet16(frame + at + 8));
        if (ihl < 20) break;
        const uint32_t next = at + ihl;
        if (protocol == 4) {
            at = next;
            continue;
        }
        if (protocol == 41) {
            uint32_t inner = 0;
            result = Ipv6PayloadAt(frame, length, next, &inner);
            found = inner;
            break;
        }
        if (protocol == 6) {
            result = next;
            found = DGN_HEADER_TCP;
        } else if (protocol == 17) {
            result = next;
            found = DGN_HEADER_UDP;
        } else if (protocol == 132) {
            result = next;
            found = DGN_HEADER_SCTP;
        } else if (protocol == 51) {
            result = next + 36;
            found = DGN_HEADER_TCP;
        } else if (protocol == 50) {
            const DGN_PACKET_HEADER* tag =
                node != nullptr ? _DgnFirstRecordOfType(node->HeaderStack, DGN_HEADER_CTSL3)
                                : nullptr;
            if (tag != nullptr) {
                result = next + tag->Length;
                found = tag->Tag.NextProtocol == 17 ? DGN_HEADER_UDP : DGN_HEADER_TCP;
            } else {
                result = next + 16;  // ESP
                found = DGN_HEADER_TCP;
            }
        }
        break;
    }
    if (result >= length) {
        result = 0;
        found = 0;
    }
    if (type != nullptr) *type = found;
    return static_cast<uint16_t>(result);
}

uint16_t _DgnFindIpv6Payload(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t length,
                             uint32_t* type) {
    uint32_t found = 0;
    const uint32_t at = Ipv6PayloadAt(frame, length, _DgnGetLinkHeaderLength(node, frame), &found);
    if (type != nullptr) *type = found;
    return static_cast<uint16_t>(at);
}

uint16_t _DgnGetInnerFrameOffset(const uint8_t* frame, uint32_t length) {
    const uint32_t l2 = _DgnGetL2HeaderLength(frame);
    if (l2 + 20 > length) return 0;
    const uint32_t ihl = ((DgnGet16(frame + l2) >> 8) & 0xF) * 4;
    const uint8_t protocol = static_cast<uint8_t>(DgnGet16(frame + l2 + 8));
    const uint32_t after = l2 + ihl;
    uint32_t inner = 0;
    if (protocol == 47) inner = after + 8;
    if (protocol == 17 && after + 9 <= length && frame[after + 8] == 0x08) inner = after + 16;
    return inner < length ? static_cast<uint16_t>(inner) : 0;
}

uint16_t _DgnComputeIpv4HeaderChecksum(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                                       uint32_t length, uint32_t* position) {
    const uint32_t at = _DgnGetLinkHeaderLength(node, frame);
    if (position != nullptr) *position = 0;
    if (at + 20 > length) return 0;
    const uint32_t ihl = ((DgnGet16(frame + at) >> 8) & 0xF) * 4;
    if (ihl < 20 || at + ihl > length) return 0;
    uint32_t sum = _DgnSumHostWords(frame + at, 10, 0);
    sum = _DgnSumHostWords(frame + at + 12, 8, sum);
    sum = _DgnSumNetworkBytes(frame + at + 20, ihl - 20, sum);
    if (position != nullptr) *position = at + 10;
    return static_cast<uint16_t>(~_DgnFoldSum(sum));
}

uint16_t _DgnComputeTcpChecksum(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t* position,
                                uint32_t mode, uint32_t length) {
    return TransportChecksum(node, frame, position, length, 6, mode, false);
}

uint16_t _DgnComputeUdpChecksum(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t* position,
                                uint32_t length, uint8_t partial) {
    return TransportChecksum(node, frame, position, length, 17, partial ? 1 : 0, true);
}

uint32_t _DgnHostIpVersionAt(const uint8_t* frame, uint32_t length, uint32_t at) {
    if (at + 4 > length) return 0;
    if ((frame[at + 1] >> 4) == 4) return 4;  // the high byte of IPv4's first 16-bit word
    if ((frame[at + 3] >> 4) == 6) return 6;  // the high byte of IPv6's first 32-bit word
    return 0;
}

uint32_t _DgnComputeSctpChecksum(DGN_ADAPTER_NODE* node, uint8_t* frame, uint32_t* position,
                                 uint32_t length, uint8_t enable) {
    if (enable != 1 || position == nullptr) return 0;
    *position = 0;
    const Transport t = FindTransport(node, frame, length);
    if (t.Offset == 0 || t.Type != DGN_HEADER_SCTP || t.Offset + 12 > length) return 0;
    std::memset(frame + t.Offset + 8, 0, 4);
    *position = t.Offset + 8;
    return _DgnComputeCrc32c(frame + t.Offset, length - t.Offset);
}

PaxStatus _DgnComputePacketChecksums(DGN_ADAPTER_NODE* node, uint32_t end, uint32_t start,
                                     uint8_t* frame, uint32_t* length) {
    if (node == nullptr || node->HeaderStack == nullptr || frame == nullptr || length == nullptr)
        return PAX_INVALID_PARAMETER;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    if (end > DGN_HEADER_STACK_DEPTH) end = DGN_HEADER_STACK_DEPTH;
    uint8_t sctpEnable = 1;
    auto missing = [&] {
        *length = 0;
        return PAX_NOT_ENOUGH_SPACE;
    };
    for (uint32_t i = start; i < end; ++i) {
        DGN_PACKET_HEADER& r = stack->Headers[i];
        uint32_t at = 0;
        switch (r.Type) {
            case DGN_HEADER_IPV4:
                if (r.Ipv4.HeaderChecksumEnabled == 1) {
                    const uint16_t sum = _DgnComputeIpv4HeaderChecksum(node, frame, *length, &at);
                    if (at == 0) return missing();
                    DgnPut16(frame + at, sum);
                    DgnPut16(r.Header + 10, sum);
                }
                break;
            case DGN_HEADER_TCP: {
                const uint16_t sum =
                    _DgnComputeTcpChecksum(node, frame, &at, r.Tcp.ChecksumMode, *length);
                if (at == 0) return missing();
                DgnPut16(frame + at, sum);
                DgnPut16(r.Header + 16, sum);
                break;
            }
            case DGN_HEADER_UDP: {
                const uint16_t sum =
                    _DgnComputeUdpChecksum(node, frame, &at, *length, r.Udp.FullChecksum ? 0 : 1);
                if (at == 0) return missing();
                DgnPut16(frame + at, sum);
                DgnPut16(r.Header + 6, sum);
                sctpEnable = r.Udp.FullChecksum;
                break;
            }
            case DGN_HEADER_SCTP: {
                if (sctpEnable != 1) break;
                const Transport t = FindTransport(node, frame, *length);
                if (t.Type != DGN_HEADER_SCTP || t.Offset + 12 > *length) return missing();
                // Computed over the bytes as they will be sent.
                at = t.Offset + 8;
                std::memset(frame + at, 0, 4);
                _DgnSwapRecordRange(node, end - 1, start, frame);
                const uint32_t crc = _DgnComputeCrc32c(frame + t.Offset, *length - t.Offset);
                _DgnSwapRecordRange(node, end - 1, start, frame);
                DgnPut32(frame + at, crc);
                DgnPut32(r.Header + 8, crc);
                break;
            }
            default:
                break;
        }
    }
    return PAX_SUCCESS;
}

void _DgnSwapRecordRange(DGN_ADAPTER_NODE* node, uint32_t high, uint32_t low, uint8_t* frame) {
    DGN_HEADER_STACK* stack = node->HeaderStack;
    uint32_t offset = 0;
    for (uint32_t i = high + 1; i-- > low;) {
        DGN_PACKET_HEADER* record = &stack->Headers[i];
        const DgnHeaderKind* kind = _DgnFindHeaderKind(record->Type);
        if (kind != nullptr && kind->Swap != nullptr) kind->Swap(node, record, frame + offset);
        offset += record->Length;
    }
}

PaxStatus _DgnSwapPacketHeaderByteOrder(DGN_ADAPTER_NODE* node, uint32_t count, uint8_t* frame) {
    if (node == nullptr || node->HeaderStack == nullptr || frame == nullptr || count == 0 ||
        count > DGN_HEADER_STACK_DEPTH)
        return PAX_INVALID_PARAMETER;
    _DgnSwapRecordRange(node, count - 1, 0, frame);
    return PAX_SUCCESS;
}

void _DgnSwapPacketHeaders(DGN_ADAPTER_NODE* node, uint32_t count, uint8_t* frame) {
    _DgnSwapPacketHeaderByteOrder(node, count, frame);
}
