// The older gigabit MACs' transmit checksum context: the checksums go where the context's byte
// offsets say, over the bytes they say, and a context that does not fit the frame changes nothing.
#include "platform/sim/devices/gqb/gqb_legacy_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sim/devices/frame_checksums.h"

namespace {

using sim::dev::GqbLegacyContext;

constexpr uint32_t kIxsm = 0x100, kTxsm = 0x200, kTcp = 1u << 24, kIp = 1u << 25;

uint32_t Fields(uint32_t start, uint32_t at, uint32_t last) {
    return start | at << 8 | last << 16;
}

// Ethernet, a 20-byte IPv4 header with its checksum 0, and a TCP (or UDP) segment whose
// checksum field holds the pseudo-header sum, as a driver leaves the frame for the port.
std::vector<uint8_t> Frame(bool udp) {
    std::vector<uint8_t> f(14 + 20 + 20 + 11, 0);
    f[12] = 0x08;
    const size_t l4 = f.size() - 34;
    const uint8_t ip[20] = {0x45, 0,
                            0,    static_cast<uint8_t>(20 + l4),
                            0x12, 0x34,
                            0x40, 0,
                            64,   static_cast<uint8_t>(udp ? 17 : 6),
                            0,    0,
                            192,  168,
                            0,    1,
                            192,  168,
                            0,    2};
    std::copy(ip, ip + 20, f.begin() + 14);
    f[34] = 0x04;
    f[36] = 0x00;
    f[37] = 0x17;
    if (udp)
        f[39] = static_cast<uint8_t>(l4);
    else
        f[46] = 0x50;
    for (size_t i = 54; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7);
    uint32_t sum = 0xC0A8 + 0x0001 + 0xC0A8 + 0x0002 + (udp ? 17u : 6u) + l4;
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    const size_t field = udp ? 40 : 50;
    f[field] = static_cast<uint8_t>(sum >> 8);
    f[field + 1] = static_cast<uint8_t>(sum);
    return f;
}

TEST(GqbLegacyContext, InsertsWhatTheOptionsAskForWhereTheOffsetsSay) {
    struct Case {
        const char* name;
        bool udp;
        uint32_t options;
        bool ipGood, l4Good;
    };
    const Case cases[] = {
        {"both, TCP", false, kIxsm | kTxsm, true, true},
        {"both, UDP", true, kIxsm | kTxsm, true, true},
        {"header only", false, kIxsm, true, false},
        {"segment only", false, kTxsm, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = Frame(c.udp);
        const GqbLegacyContext context{Fields(14, 24, 33), Fields(34, c.udp ? 40 : 50, 0),
                                       kIp | (c.udp ? 0 : kTcp)};
        sim::dev::InsertGqbLegacyChecksums(&f, context, c.options);
        const sim::dev::ChecksumVerdict v = sim::dev::CheckChecksums(f);
        ASSERT_TRUE(v.ipv4);
        EXPECT_EQ(!v.ipv4Bad, c.ipGood);
        EXPECT_EQ(c.udp ? v.udp : v.tcp, true);
        EXPECT_EQ(!v.l4Bad, c.l4Good);
    }
}

// A sum that comes to 0 goes out as 0xFFFF for UDP only; TUCSE bounds what is summed.
TEST(GqbLegacyContext, UdpSendsNoZeroAndTheEndBoundsTheSum) {
    for (const bool udp : {true, false}) {
        std::vector<uint8_t> f(64, 0);
        f[40] = f[41] = 0xFF;
        f[50] = 0x55;  // past TUCSE: not summed
        sim::dev::InsertGqbLegacyChecksums(&f, {0, Fields(40, 44, 47), udp ? 0 : kTcp}, kTxsm);
        EXPECT_EQ(f[44], udp ? 0xFF : 0x00);
        EXPECT_EQ(f[45], udp ? 0xFF : 0x00);
    }
}

TEST(GqbLegacyContext, AContextThatDoesNotFitTheFrameChangesNothing) {
    const uint32_t badIp[] = {Fields(14, 70, 33), Fields(14, 24, 90), Fields(40, 24, 33)};
    for (const uint32_t ip : badIp) {
        std::vector<uint8_t> f = Frame(false);
        const std::vector<uint8_t> before = f;
        sim::dev::InsertGqbLegacyChecksums(&f, {ip, Fields(34, 250, 0), kTcp}, kIxsm | kTxsm);
        EXPECT_EQ(f, before) << std::hex << ip;
    }
}

}  // namespace
