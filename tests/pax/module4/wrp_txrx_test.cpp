// The iWARP family's statistics and transmit/receive path on the simulated adapter: frames
// confirmed and received in PHY loopback and over a cable, the counters they move, frame
// batches that each keep their own contents, and the short-buffer and resource-count rules.
#include "pax/adapters/module4/wrp_txrx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/adapters/module4/wrp_queues.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "tests/pax/module4/wrp_fixture.h"

namespace {

namespace wrp = sim::dev::wrp;
using wrptest::WrpModule;

// A frame of `length` bytes to `destination` whose payload counts from `tag`.
std::vector<uint8_t> Frame(uint32_t length, uint8_t tag, uint8_t destination = 0x02) {
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(tag + i);
    std::memset(frame.data(), destination, 6);
    frame[12] = 0x08;
    frame[13] = 0x00;
    return frame;
}

struct Statistics {
    uint64_t c[19];
};

Statistics Read(PaxAdapterHandle h) {
    Statistics s{};
    EXPECT_EQ(PaxGetAdapterStatistics(h, s.c, sizeof s.c), PAX_SUCCESS);
    return s;
}

class WrpTraffic : public WrpModule {
  protected:
    // Port 0 started and in PHY loopback.
    PaxAdapterHandle Looped() {
        PaxAdapterHandle h = StartedPort(0);
        if (h == nullptr) return nullptr;
        PaxLinkSettings settings{};
        settings.Size = sizeof settings;
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = PAX_LINK_10000_FULL;
        settings.LoopbackMode = 2;
        EXPECT_EQ(PaxResetLink(h, &settings, nullptr), PAX_SUCCESS);
        EXPECT_TRUE(Model(0)->Phy().Loopback());
        return h;
    }
};

// A frame is confirmed, comes back whole and moves the counters; a frame lost on the wire is
// confirmed but never received, one the adapter does not complete is not confirmed, one damaged
// on its way in is received different. The caller's flags word is left as it was.
TEST_F(WrpTraffic, AFrameIsConfirmedAndReceivedInLoopback) {
    struct Case {
        const char* fault;
        PaxStatus confirm, receive;
        bool intact;
    } const cases[] = {
        {nullptr, PAX_SUCCESS, PAX_SUCCESS, true},
        {"lose_frames", PAX_SUCCESS, PAX_INITIALIZATION_FAILED, false},
        {"silent_sends", PAX_INITIALIZATION_FAILED, PAX_SUCCESS, true},
        {"corrupt_frames", PAX_SUCCESS, PAX_SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "none");
        params_ = nlohmann::json::object();
        if (c.fault != nullptr) params_[c.fault] = 1;
        Restart();
        PaxAdapterHandle h = Looped();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(PaxClearAdapterStatistics(h), PAX_SUCCESS);
        const std::vector<uint8_t> frame = Frame(64, 0x40);
        uint32_t flags = 0x1;
        EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 64, 500, &flags), c.confirm);
        EXPECT_EQ(flags, 0x1u);
        std::vector<uint8_t> received(2048, 0);
        uint32_t length = 2048;
        uint32_t status = 0;
        EXPECT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), c.receive);
        if (c.receive == PAX_SUCCESS) {
            EXPECT_EQ(length, 64u);
            received.resize(length);
            EXPECT_EQ(received == frame, c.intact);
        }
        const Statistics s = Read(h);
        EXPECT_EQ(s.c[14], 1u);  // unicast frames sent
        EXPECT_EQ(s.c[12], 1u);  // frames sent
        EXPECT_EQ(s.c[5], 64u);  // octets sent
        const uint64_t in = c.receive == PAX_SUCCESS ? 1 : 0;
        EXPECT_EQ(s.c[0], in);  // unicast frames received
        EXPECT_EQ(s.c[11], in);
        EXPECT_EQ(s.c[13], 64 * in);  // octets received
    }
    params_ = nlohmann::json::object();
}

// A cable between the two ports carries a frame from one to the other.
TEST_F(WrpTraffic, AFrameCrossesTheCableToThePeerPort) {
    portParams_[0] = {{"peer", wrptest::LocationOf(1)}};
    params_ = {{"phy_firmware_running", true}};
    Restart();
    PaxAdapterHandle from = StartedPort(0);
    PaxAdapterHandle to = StartedPort(1);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    const std::vector<uint8_t> frame = Frame(128, 7, 0xFF);
    EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(from, 0, frame.data(), 128, 500, nullptr),
              PAX_SUCCESS);
    std::vector<uint8_t> received(256, 0);
    uint32_t length = 256;
    uint32_t status = 0;
    EXPECT_EQ(PaxReceiveDataOnQueue(to, 0, received.data(), &length, &status), PAX_SUCCESS);
    received.resize(length);
    EXPECT_TRUE(received == frame);
    EXPECT_EQ(Read(from).c[15], 1u);  // broadcast frames sent
    EXPECT_EQ(Read(to).c[10], 1u);    // broadcast frames received
    params_ = nlohmann::json::object();
    portParams_[0] = nlohmann::json::object();
}

// A batch leaves the ring's last slot free and each frame carries its own part of the data;
// the adapter, told of 30 receive work requests, takes 30 of the 31 and drops one.
TEST_F(WrpTraffic, ABatchOfFramesKeepsEachFramesContents) {
    PaxAdapterHandle h = Looped();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PaxClearAdapterStatistics(h), PAX_SUCCESS);
    std::vector<uint8_t> data;
    for (uint8_t i = 0; i < 32; ++i) {
        const std::vector<uint8_t> frame = Frame(64, static_cast<uint8_t>(16 * i));
        data.insert(data.end(), frame.begin(), frame.end());
    }
    uint32_t count = 32;
    EXPECT_EQ(PaxTransmitPackets(h, 0, data.data(), static_cast<uint32_t>(data.size()), 64, &count),
              PAX_SUCCESS);
    EXPECT_EQ(count, 31u);
    const auto sent = Model(0)->SentFrames();
    ASSERT_EQ(sent.size(), 31u);
    for (uint32_t i = 0; i < 31; ++i)
        EXPECT_TRUE(std::equal(sent[i].begin(), sent[i].end(), data.begin() + 64 * i)) << i;
    EXPECT_EQ(Model(0)->Frames().dropped, 1u);
    for (uint32_t i = 0; i < 30; ++i) {
        std::vector<uint8_t> received(64, 0);
        uint32_t length = 64;
        uint32_t status = 0;
        ASSERT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), PAX_SUCCESS) << i;
        EXPECT_TRUE(std::equal(received.begin(), received.end(), data.begin() + 64 * i)) << i;
    }
    const Statistics s = Read(h);
    EXPECT_EQ(s.c[12], 31u);
    EXPECT_EQ(s.c[0], 30u);
    EXPECT_EQ(s.c[7], 1u);  // dropped for want of a receive work request
    EXPECT_EQ(s.c[11], 31u);
}

// A long frame read into a short buffer gives the buffer's length and still uses its slot;
// receive completions add to the caller's count.
TEST_F(WrpTraffic, AShortBufferTakesPartOfAFrameAndItsSlot) {
    PaxAdapterHandle h = Looped();
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> first = Frame(1514, 1);
    const std::vector<uint8_t> second = Frame(100, 2);
    ASSERT_EQ(_PaxWrpPostTransmitBuffer(h, 0, first.data(), 1514, 8), PAX_SUCCESS);
    ASSERT_EQ(_PaxWrpPostTransmitBuffer(h, 0, second.data(), 100, 8), PAX_SUCCESS);
    uint32_t count = 5;
    EXPECT_EQ(PaxGetReceiveResourceCountOnQueue(h, 0, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 7u);
    std::vector<uint8_t> received(64, 0);
    uint32_t length = 64;
    uint32_t status = 0;
    EXPECT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), PAX_SUCCESS);
    EXPECT_EQ(length, 64u);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), first.begin()));
    length = 64;
    EXPECT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), second.begin()));
    // A frame larger than a transmit buffer is refused, not copied past it.
    std::vector<uint8_t> huge(8192, 0);
    EXPECT_EQ(_PaxWrpPostTransmitBuffer(h, 0, huge.data(), 8192, 8), PAX_INVALID_PARAMETER);
}

// A batch whose data is not a whole number of frames starts over at the data's beginning rather
// than read past its end.
TEST_F(WrpTraffic, FramesOfABatchNeverReadPastTheData) {
    PaxAdapterHandle h = Looped();
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> data = Frame(100, 9);
    uint32_t count = 3;
    EXPECT_EQ(PaxTransmitPackets(h, 0, data.data(), 100, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 3u);
    const auto sent = Model(0)->SentFrames();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& frame : sent)
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data.begin()));
    count = 1;
    EXPECT_EQ(PaxTransmitPackets(h, 0, data.data(), 100, 101, &count), PAX_INVALID_PARAMETER);
    EXPECT_EQ(Model(0)->SentFrames().size(), 3u);
}

// Transmit resources made again with a small pool still give every send slot its buffer
// record, so each confirmed frame gives its buffer back; once the pool is spent a batch loads
// and sends nothing.
TEST_F(WrpTraffic, TransmitResourcesOfAnyCountServeTheWholeRing) {
    PaxAdapterHandle h = Looped();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(PaxFreeTransmitResources(h), PAX_SUCCESS);
    ASSERT_EQ(PaxAllocateTransmitResources(h, 8, 0), PAX_SUCCESS);
    const std::vector<uint8_t> frame = Frame(64, 3);
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 64, 500, nullptr),
                  PAX_SUCCESS)
            << i;
        std::vector<uint8_t> received(64, 0);
        uint32_t length = 64;
        uint32_t status = 0;
        ASSERT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), PAX_SUCCESS) << i;
    }
    std::vector<uint8_t> data(64 * 32, 0);
    uint32_t count = 32;
    EXPECT_EQ(PaxTransmitPackets(h, 0, data.data(), 64 * 32, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 8u);
    const uint64_t sent = Model(0)->Frames().sent;
    count = 32;
    EXPECT_EQ(PaxTransmitPackets(h, 0, data.data(), 64 * 32, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Model(0)->Frames().sent, sent);
}

// The adapter is told of no more receive work requests than there are buffers in the ring.
TEST_F(WrpTraffic, TheAdapterIsToldOnlyOfReceiveBuffersThatExist) {
    struct Case {
        uint32_t buffers, credits;
    } const cases[] = {{0, 30}, {8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffers);
        Restart();
        PaxAdapterHandle h = StartedPort(0);
        ASSERT_NE(h, nullptr);
        if (c.buffers != 0) {
            ASSERT_EQ(PaxFreeReceiveResources(h), PAX_SUCCESS);
            ASSERT_EQ(PaxAllocateAllReceiveResources(h, c.buffers, 0), PAX_SUCCESS);
        }
        ASSERT_EQ(PaxResetAdapter(h), PAX_SUCCESS);
        EXPECT_EQ(Model(0)->Frames().receiveCredits, c.credits);
    }
}

// The one queue pair: its ring exists only once the adapter has started, and no other queue
// can be chosen.
TEST_F(WrpTraffic, TheQueueSlotsKnowOneQueuePair) {
    ASSERT_EQ(Open(0, wrptest::kStartFlags), PAX_SUCCESS);
    PaxAdapterHandle h = handles_[0];
    uint32_t size = 7;
    EXPECT_EQ(PaxGetTransmitRingSize(h, &size), PAX_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(PaxSetCurrentTxQueue(h, 0), PAX_INVALID_PARAMETER);
    ASSERT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
    EXPECT_EQ(PaxGetTransmitRingSize(h, &size), PAX_SUCCESS);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(PaxGetTransmitQueueCount(h), 1u);
    EXPECT_EQ(PaxGetReceiveQueueCount(h), 1u);
    EXPECT_EQ(PaxSetCurrentTxQueue(h, 0), PAX_SUCCESS);
    EXPECT_EQ(PaxSetCurrentTxQueue(h, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxSetCurrentRxQueue(h, 0), PAX_SUCCESS);
    EXPECT_EQ(PaxSetCurrentRxQueue(h, 1), PAX_INVALID_ADAPTER_HANDLE);
    uint32_t count = 0;
    EXPECT_EQ(PaxGetTransmitResourceCountOnQueue(h, 0, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 32u);
}

TEST_F(WrpTraffic, StatisticsNeedTheirWholeRecordAndPacketCountsTheirSide) {
    PaxAdapterHandle h = Looped();
    ASSERT_NE(h, nullptr);
    uint64_t record[19] = {};
    const uint32_t accesses = Model(0)->PairAccesses(0);
    EXPECT_EQ(PaxGetAdapterStatistics(h, record, 151), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(Model(0)->PairAccesses(0), accesses);
    const std::vector<uint8_t> unicast = Frame(64, 1);
    const std::vector<uint8_t> broadcast = Frame(64, 1, 0xFF);
    ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(h, 0, unicast.data(), 64, 500, nullptr),
              PAX_SUCCESS);
    ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(h, 0, broadcast.data(), 64, 500, nullptr),
              PAX_SUCCESS);
    const uint64_t* counters = _PaxWrpPrivateOf(h)->Statistics;
    std::vector<uint64_t> before(counters, counters + 19);
    EXPECT_EQ(PaxUpdatePacketCounts(h, 1, 0), PAX_SUCCESS);
    for (uint32_t i = 0; i < 19; ++i) {
        const uint64_t expected = i == 12 ? 2 : i == 14 || i == 15 ? 1 : 0;
        EXPECT_EQ(counters[i] - before[i], expected) << i;
    }
    EXPECT_EQ(PaxClearAdapterStatistics(h), PAX_SUCCESS);
    EXPECT_EQ(Read(h).c[11], 0u);
}

}  // namespace
