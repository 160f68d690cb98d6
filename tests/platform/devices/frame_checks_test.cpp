// The models' frame checks: the word sum the ones' complement checksums fold, the SCTP CRC-32C a
// port fills in and checks, and the wake-up filters' matches, each against its definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sim/devices/frame_checksums.h"
#include "platform/sim/devices/wake_up.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sum of the big-endian words, one word at a time, an odd last byte as a high byte.
uint32_t WordByWord(const uint8_t* p, size_t length, uint32_t sum) {
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t{p[i]} << 8 | p[i + 1];
    if (length % 2) sum += uint32_t{p[length - 1]} << 8;
    return sum;
}

// Over runs of all-ones bytes (each lane at its largest) and random bytes, from even and odd
// offsets, short and across many blocks of the eight-byte loads, with a sum carried in that
// wraps past 2^32.
TEST(FrameChecks, TheWordSumIsTheSumOfTheBigEndianWords) {
    std::mt19937 random(7);
    Bytes noise(70000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    const Bytes ones(70000, 0xFF);
    const Bytes* const runs[] = {&ones, &noise};
    for (const Bytes* bytes : runs)
        for (const size_t offset : {0, 1, 3})
            for (const size_t length : {0, 1, 7, 8, 9, 15, 2047, 2048, 2049, 4103, 65535, 69990})
                for (const uint32_t carried : {0u, 0xFFFFFF00u}) {
                    SCOPED_TRACE(testing::Message() << (bytes == &ones ? "ones" : "noise") << " at "
                                                    << offset << ", " << length << " bytes");
                    EXPECT_EQ(sim::dev::BigEndianWordSum(bytes->data() + offset, length, carried),
                              WordByWord(bytes->data() + offset, length, carried));
                }
}

// The bit-at-a-time CRC-32C of the packet with its checksum field as zeros.
uint32_t Crc32cBitwise(Bytes packet) {
    std::fill(packet.begin() + 8, packet.begin() + 12, 0);
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t b : packet) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A frame filled in by the port carries the CRC of its packet, least significant byte first,
// whatever its field held before; the receive check takes it and finds any other byte changed.
TEST(FrameChecks, TheSctpCrcIsTheCastagnoliCrcOfThePacket) {
    std::mt19937 random(11);
    for (const size_t payload : {0, 1, 5, 1480}) {
        SCOPED_TRACE(payload);
        Bytes frame(14 + 20 + 12 + payload);
        for (uint8_t& b : frame) b = static_cast<uint8_t>(random());
        const uint8_t header[] = {0x08, 0x00, 0x45, 0x00};  // ethertype, version and length
        std::memcpy(&frame[12], header, sizeof header);
        frame[14 + 6] = frame[14 + 7] = 0;  // not a fragment
        frame[14 + 9] = 132;
        ASSERT_TRUE(sim::dev::InsertIpv4HeaderChecksum(&frame, 14, 20));
        ASSERT_TRUE(sim::dev::InsertSctpCrc(&frame, 34));
        const uint32_t crc = Crc32cBitwise(Bytes(frame.begin() + 34, frame.end()));
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(frame[42 + i], static_cast<uint8_t>(crc >> 8 * i));
        sim::dev::ChecksumVerdict v = sim::dev::CheckChecksums(frame);
        EXPECT_TRUE(v.sctp && !v.sctpBad && !v.ipv4Bad);
        frame.back() ^= 0x01;
        v = sim::dev::CheckChecksums(frame);
        EXPECT_TRUE(v.sctp && v.sctpBad);
    }
}

constexpr uint32_t kMagic = 0x2, kExact = 0x4, kMulticast = 0x8, kBroadcast = 0x10;
const uint8_t kOwn[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};

// A frame to our address of `length` bytes of `fill`, with a magic packet's sync and sixteen
// addresses at `magic` (none at 0) and `syncOnes` bytes of 0xFF before the addresses.
Bytes WakeFrame(size_t length, size_t magic, uint8_t fill = 0x00, size_t syncOnes = 6) {
    Bytes f(length, fill);
    std::memcpy(f.data(), kOwn, 6);
    if (magic == 0) return f;
    std::memset(&f[magic], 0xFF, syncOnes);
    for (size_t r = 0; r < 16; ++r) std::memcpy(&f[magic + syncOnes + 6 * r], kOwn, 6);
    return f;
}

TEST(FrameChecks, AFrameMatchesTheEnabledWakeUpFiltersItMeets) {
    const uint32_t all = kMagic | kExact | kMulticast | kBroadcast;
    Bytes broadcast = WakeFrame(64, 0);
    std::memset(broadcast.data(), 0xFF, 6);
    Bytes shortOfOne = WakeFrame(14 + 6 * 17, 14);
    shortOfOne.pop_back();
    Bytes brokenAddress = WakeFrame(300, 40, 0xFF);
    brokenAddress[40 + 6 + 6 * 9] ^= 0x10;
    const struct {
        const char* what;
        Bytes frame;
        uint32_t enabled, seen;
    } cases[] = {
        {"to our address", WakeFrame(64, 0), all, kExact},
        {"broadcast", broadcast, all, kBroadcast | kMulticast},
        {"broadcast, only exact on", broadcast, kExact, 0},
        {"magic behind the headers", WakeFrame(200, 14), all, kMagic | kExact},
        {"magic at its last place", WakeFrame(14 + 6 * 17 + 50, 64), all, kMagic | kExact},
        {"magic one byte short", shortOfOne, all, kExact},
        {"magic behind more 0xFF bytes", WakeFrame(400, 100, 0x00, 9), all, kMagic | kExact},
        {"magic among 0xFF bytes", WakeFrame(400, 100, 0xFF), kMagic, kMagic},
        {"an address broken, among 0xFF bytes", brokenAddress, kMagic, 0},
        {"magic, its filter off", WakeFrame(200, 14), kExact | kBroadcast, kExact},
        {"magic, no filter on", WakeFrame(200, 14), 0, 0},
        {"a sync in the header", WakeFrame(200, 6), all, kExact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sim::dev::WakeUpMatches(c.frame, kOwn, c.enabled), c.seen);
    }
}

}  // namespace
