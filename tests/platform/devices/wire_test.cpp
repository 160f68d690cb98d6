// The cable of the packet engines: a frame's wire time at the link's speed, what crosses to the
// peer and when it arrives there, and a pulled cable, which both ends see for as long as the end
// that pulled it lives.
#include "platform/sim/devices/wire.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/sim/clock.h"

namespace {

using sim::Clock;
using sim::dev::CabledPort;
using sim::dev::Wire;

// A port that keeps what arrives; its machine finds ports by location.
struct Port : sim::Device, CabledPort {
    uint32_t MemRead(int, uint64_t, unsigned) override { return 0; }
    void MemWrite(int, uint64_t, unsigned, uint32_t) override {}
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) override {
        frames.push_back(frame);
        arrivals.push_back(arrivalNs);
    }
    uint32_t FastestMbps() const override { return fastest; }
    uint32_t fastest = 1000;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint64_t> arrivals;
};

struct Host : sim::Host {
    std::map<std::string, sim::Device*> ports;
    bool DmaRead(uint64_t, void*, size_t) override { return false; }
    bool DmaWrite(uint64_t, const void*, size_t) override { return false; }
    void RaiseInterrupt() override {}
    sim::Device* Peer(const std::string& location) override {
        auto it = ports.find(location);
        return it == ports.end() ? nullptr : it->second;
    }
};

std::unique_ptr<Wire> Cable(const std::string& self, const std::string& peer, uint64_t metres) {
    auto w = std::make_unique<Wire>();
    std::string error;
    EXPECT_TRUE(w->Configure(self, {{"peer", peer}, {"cable_m", metres}}, &error)) << error;
    return w;
}

TEST(Wire, AFrameTakesItsBytesPreambleFcsAndGapAtTheLinkSpeed) {
    struct Case {
        size_t bytes;
        uint32_t mbps;
        uint64_t ns;
    } cases[] = {
        {1008, 1000, (8 + 1008 + 4 + 12) * 8},       {1008, 100, (8 + 1008 + 4 + 12) * 80},
        {20, 1000, (8 + 60 + 4 + 12) * 8},  // short frames are padded to 60 bytes
        {1500, 10000, (8 + 1500 + 4 + 12) * 8 / 10}, {1500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.mbps));
        EXPECT_EQ(Wire::FrameNs(c.bytes, c.mbps), c.ns);
    }
}

TEST(Wire, WhatLeavesArrivesAtThePeerAtTheCommonSpeedAfterTheCablesDelay) {
    Clock::ResetForTests();
    Host host;
    Port a, b;
    b.fastest = 100;  // the peer can do no more
    host.ports = {{"0000:01:00.0", &a}, {"0000:02:00.0", &b}};
    auto wire = Cable("0000:01:00.0", "0000:02:00.0", 10);
    std::mutex lock;
    const std::vector<uint8_t> frame(100, 0x5A);
    const uint64_t frameNs = Wire::FrameNs(frame.size(), 100);
    // Two frames back to back: the second starts when the first is off the link.
    const uint64_t first = wire->Transmit(frame, 1000, &host);
    const uint64_t second = wire->Transmit(frame, 1000, &host);
    EXPECT_EQ(first, Wire::PreambleNs(100));
    EXPECT_EQ(second, first + frameNs);
    EXPECT_EQ(Clock::NowNs(), 0u);
    EXPECT_TRUE(b.frames.empty());  // handed over only once the sender let go of its lock
    // The write that sent them returns once the last has started.
    wire->Flush(lock, &host, &a);
    EXPECT_EQ(Clock::NowNs(), frameNs);
    ASSERT_EQ(b.frames.size(), 2u);
    EXPECT_EQ(b.frames[1], frame);
    EXPECT_EQ(b.arrivals[0], first + 10 * Wire::kNsPerMetre);
    EXPECT_EQ(b.arrivals[1], second + 10 * Wire::kNsPerMetre);
    // No link: nothing leaves.
    EXPECT_EQ(wire->Transmit(frame, 0, &host), 0u);
    wire->Flush(lock, &host, &a);
    EXPECT_EQ(b.frames.size(), 2u);
}

TEST(Wire, APulledCableTakesThePartnerFromBothEndsWhileThatEndLives) {
    Host host;
    Port a, b;
    host.ports = {{"0000:01:00.0", &a}, {"0000:02:00.0", &b}};
    auto near = Cable("0000:01:00.0", "0000:02:00.0", 2);
    auto far = Cable("0000:02:00.0", "0000:01:00.0", 2);
    EXPECT_TRUE(near->PartnerPresent() && far->PartnerPresent());
    EXPECT_TRUE(far->ApplyFault("cable.unplugged"));
    EXPECT_FALSE(near->PartnerPresent());
    EXPECT_FALSE(far->PartnerPresent());
    std::mutex lock;
    EXPECT_EQ(near->Transmit(std::vector<uint8_t>(64, 1), 1000, &host), 0u);
    near->Flush(lock, &host, &a);
    EXPECT_TRUE(b.frames.empty());
    far.reset();  // the next machine starts with the cable in
    EXPECT_TRUE(near->PartnerPresent());
    // A port without a cable keeps its partner outside the machine.
    Wire loose;
    EXPECT_FALSE(loose.cabled());
    EXPECT_TRUE(loose.PartnerPresent());
}

TEST(Wire, TheCableParamsAreChecked) {
    const nlohmann::json bad[] = {
        {{"peer", 5}}, {{"peer", "0000:01:00.0"}}, {{"peer", "0000:02:00.0"}, {"cable_m", 5000}}};
    for (const auto& params : bad) {
        SCOPED_TRACE(params.dump());
        Wire w;
        std::string error;
        EXPECT_FALSE(w.Configure("0000:01:00.0", params, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
