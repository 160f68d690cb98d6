// The 10/100 transmit and receive path on the model: frames in MAC and PHY loopback through the
// command-block and receive-frame circles, the dump statistics that count them, frames that are
// too long, short receive buffers and the receive unit's switch.
#include <array>
#include <cstring>
#include <vector>

#include "pax/adapters/module1/fqm_i.h"
#include "tests/pax/module1/fqm_fixture.h"
#include "tests/pax/paxpathchecks.h"

namespace fqmtest {
namespace {

using FqmTxRxTest = FqmTest;

// The length must be at least 14, because the two addresses and the type field are written
// whatever it is. The controller's own address stands as both destination and source, so a looped
// frame is addressed to its sender. The payload depends on the position: byte 14 is 154, and byte
// 24 is 264 cut to 8 bits, which is 8.
std::vector<uint8_t> Frame(uint32_t length) {
    std::vector<uint8_t> frame(length);
    const uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x2B, 0x00, 0x01};  // the model's default address
    std::memcpy(frame.data(), mac, 6);
    std::memcpy(frame.data() + 6, mac, 6);
    frame[12] = 0x88;
    frame[13] = 0xB5;
    for (uint32_t i = 14; i < length; ++i) frame[i] = static_cast<uint8_t>(i * 11);
    return frame;
}

// Starts the adapter in a loopback mode with its receive unit running.
void StartInLoopback(PaxAdapterHandle handle, uint32_t mode) {
    // A failing ASSERT leaves only this helper, not the test that called it. The loopback mode is
    // set last, by a link reset, after the adapter and its receive unit are running.
    ASSERT_EQ(PaxStartAdapter(handle), PAX_SUCCESS);
    ASSERT_EQ(PaxSetReceiveUnit(handle, true), PAX_SUCCESS);
    PaxSleepMilliseconds(2000);  // the start's PHY reset negotiates the link meanwhile
    PaxLinkSettings settings{};
    settings.Size = sizeof settings;
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedSpeedDuplex = 15;
    settings.ForcedSpeedDuplex = 0xFFFF;
    settings.LoopbackMode = mode;
    ASSERT_EQ(PaxResetLink(handle, &settings, nullptr), PAX_SUCCESS);
}

TEST_F(FqmTxRxTest, ALoopbackFrameComesBackEqualAndTheDumpCountsIt) {
    struct Case {
        const char* name;
        uint32_t mode;
        const char* fault;
        // What the receive call has to answer. The number of waiting frames and the received
        // counters expected below are derived from it.
        PaxStatus receive;
        // Looked at only when a frame came back, so it plays no part in the row of the lost frame.
        bool equal;
    };
    const Case cases[] = {
        {"MAC loopback", PAX_LOOPBACK_MODE_MAC, nullptr, PAX_SUCCESS, true},
        {"PHY loopback", PAX_LOOPBACK_MODE_PHY, nullptr, PAX_SUCCESS, true},
        {"frame lost", PAX_LOOPBACK_MODE_MAC, "wire.drop", PAX_NO_RECEIVE_PENDING, false},
        {"frame corrupted", PAX_LOOPBACK_MODE_MAC, "wire.corrupt", PAX_SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FqmSpec spec;
        // A fault is part of the spec the adapter is opened with, which is why each case opens and
        // closes its own adapter.
        if (c.fault) spec.faults = {c.fault};
        ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
        StartInLoopback(handle(), c.mode);
        // Clearing after the start leaves the one frame sent below as all that the counters may
        // show.
        ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
        // 1514 bytes are a full Ethernet frame without its 4 checksum bytes.
        const std::vector<uint8_t> frame = Frame(1514);
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 1514, 100, nullptr),
                  PAX_SUCCESS);
        uint32_t ready = 0;
        ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
        EXPECT_EQ(ready, c.receive == PAX_SUCCESS ? 1u : 0u);
        std::vector<uint8_t> received(2048);
        // The length goes in as the room in the buffer, 2048, and comes back as the size of the
        // frame, 1514.
        uint32_t length = static_cast<uint32_t>(received.size());
        uint32_t endOfFrame = 0;
        ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, received.data(), &length, &endOfFrame),
                  c.receive);
        const uint64_t back = c.receive == PAX_SUCCESS ? 1 : 0;
        if (back) {
            EXPECT_EQ(length, 1514u);
            EXPECT_EQ(endOfFrame, 1u);
            // Vectors of different sizes never compare equal, so the buffer is cut to the received
            // length first.
            received.resize(length);
            EXPECT_EQ(received == frame, c.equal);
        }
        // The counters of the dump: 0 frames sent, 9 received; 21 and 22 the bytes of the path.
        std::array<uint64_t, PAX_FQM_STATISTICS> counters{};
        ASSERT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_FQM_STATISTICS_BYTES),
                  PAX_SUCCESS);
        EXPECT_EQ(counters[0], 1u);
        EXPECT_EQ(counters[9], back);
        // The transmit block is given back, and its bytes counted, once a later block ran.
        ASSERT_EQ(PaxSetTransmitUnit(handle(), false), PAX_SUCCESS);
        uint32_t free = 0;
        // The number itself does not matter here. The order does: the transmit unit is switched,
        // the resources are asked for, and only then are the bytes sent read from the totals.
        ASSERT_EQ(PaxGetTransmitResourceCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
        ASSERT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_FQM_STATISTICS_BYTES),
                  PAX_SUCCESS);
        EXPECT_EQ(counters[PAX_FQM_STAT_BYTES_SENT], 1514u);
        EXPECT_EQ(counters[PAX_FQM_STAT_BYTES_RECEIVED], back * 1514);
        // The record cannot fit in 100 bytes, since counter 22 alone ends at byte 184 (23 counters
        // of 8 bytes).
        EXPECT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), 100), PAX_NOT_ENOUGH_SPACE);
        Close();
    }
}

TEST_F(FqmTxRxTest, AnOverLongFrameIsRefusedBeforeItIsSent) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    StartInLoopback(handle(), PAX_LOOPBACK_MODE_MAC);
    // One buffer of 1600 bytes serves all three lengths; the length passed to the call decides,
    // with 1519 refused and 1518 still taken.
    const std::vector<uint8_t> frame = Frame(1600);
    EXPECT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 1600, nullptr),
              PAX_PACKET_TOO_LARGE);
    EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 1519, 100, nullptr),
              PAX_PACKET_TOO_LARGE);
    EXPECT_EQ(model()->stats().framesSent, 0u);
    EXPECT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 1518, nullptr), PAX_SUCCESS);
    // Exactly one frame has left, so neither of the refused frames stayed behind in the circle to
    // go out with this one.
    EXPECT_EQ(model()->stats().framesSent, 1u);
}

TEST_F(FqmTxRxTest, AShortBufferTakesTheStartOfAFrameAndTheDescriptorMovesOn) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    StartInLoopback(handle(), PAX_LOOPBACK_MODE_MAC);
    std::vector<uint8_t> frames = Frame(60);
    // The vector is enlarged before the iterators of the copy are taken, since growing it may move
    // its storage.
    frames.resize(120);
    std::copy(frames.begin(), frames.begin() + 60, frames.begin() + 60);
    // Byte 100 is byte 40 of the second frame. The pattern would give 0xB8 there (440 cut to 8
    // bits), so 0x77 tells the two frames apart.
    frames[100] = 0x77;  // the second frame differs
    uint32_t count = 2;
    // 120 bytes in packets of 60 make two frames; the count goes in as the number wanted and comes
    // back as the number sent.
    ASSERT_EQ(PaxTransmitPackets(handle(), 0, frames.data(), 120, 60, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 2u);
    std::array<uint8_t, 16> start{};
    uint32_t length = 16;
    ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, start.data(), &length, nullptr), PAX_SUCCESS);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(std::memcmp(start.data(), frames.data(), 16), 0);
    // The statistics count the whole frame of 60 bytes, not the 16 that were copied.
    EXPECT_EQ(_PaxFqmPrivate(handle())->Statistics[PAX_FQM_STAT_BYTES_RECEIVED], 60u);
    std::array<uint8_t, 64> second{};
    length = 64;
    // This call gives the second frame from its start. The 44 bytes of the first one that did not
    // fit are gone.
    ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, second.data(), &length, nullptr), PAX_SUCCESS);
    EXPECT_EQ(length, 60u);
    EXPECT_EQ(second[40], 0x77);
    EXPECT_EQ(PaxReceiveDataOnQueue(handle(), 0, second.data(), &length, nullptr),
              PAX_NO_RECEIVE_PENDING);
}

TEST_F(FqmTxRxTest, TheReceiveCircleKeepsTakingFramesPastItsEnd) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    // With four receive resources, ten frames pass the end of the circle twice (4 + 4 + 2). Each
    // frame is taken out before the next is sent, so a descriptor that is not given back would
    // stop the loop at the fifth frame.
    ASSERT_EQ(PaxAllocateAllReceiveResources(handle(), 4, 0), PAX_SUCCESS);
    StartInLoopback(handle(), PAX_LOOPBACK_MODE_MAC);
    const std::vector<uint8_t> frame = Frame(64);
    for (uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 64, 10, nullptr),
                  PAX_SUCCESS);
        std::array<uint8_t, 64> received{};
        uint32_t length = 64;
        ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, received.data(), &length, nullptr),
                  PAX_SUCCESS);
        EXPECT_EQ(std::memcmp(received.data(), frame.data(), 64), 0);
    }
    // No frame was dropped, so the receive unit found a free descriptor every time.
    EXPECT_EQ(model()->stats().framesDropped, 0u);
}

TEST_F(FqmTxRxTest, AFrameWithoutLoopbackCrossesTheCableToThePeerController) {
    struct Case {
        const char* name;
        const char* fault;
        uint32_t received;
    };
    const Case cases[] = {{"cable", nullptr, 1}, {"no cable", "link.down", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FqmSpec spec;
        spec.cabled = true;
        if (c.fault) spec.faults = {c.fault};
        ASSERT_TRUE(Open(spec, kDiagnosticsFlags));
        PaxAdapterHandle peer = nullptr;
        // The peer is a second adapter with its own handle, which the test itself has to release
        // before the next case opens the pair again.
        ASSERT_EQ(PaxInitializeAdapter(Location(true), nullptr, &peer, kDiagnosticsFlags),
                  PAX_SUCCESS);
        for (PaxAdapterHandle h : {handle(), peer}) {
            ASSERT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
            ASSERT_EQ(PaxSetReceiveUnit(h, true), PAX_SUCCESS);
        }
        PaxSleepMilliseconds(2000);  // both links negotiate
        std::vector<uint8_t> frame = Frame(100);
        // The peer's address ends in 02 where the default address ends in 01. Only the destination
        // is replaced; the source stays the sender's.
        const uint8_t peerMac[6] = {0x02, 0x7A, 0x5C, 0x2B, 0x00, 0x02};
        std::memcpy(frame.data(), peerMac, 6);
        paxtest::ExpectFrameCrosses(handle(), peer, frame, c.received);
        PaxReleaseAdapter(peer);
        Close();
    }
}

TEST_F(FqmTxRxTest, TheReceiveUnitSwitchAnswersForItsState) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    // The handle is open and valid here; this status speaks of the unit, which is already in the
    // state asked for.
    EXPECT_EQ(PaxSetReceiveUnit(handle(), false), PAX_INVALID_ADAPTER_HANDLE);  // not running
    ASSERT_EQ(PaxSetReceiveUnit(handle(), true), PAX_SUCCESS);
    EXPECT_EQ(model()->receiveUnit(), sim::dev::fqm::UnitState::kReady);
    EXPECT_EQ(PaxSetReceiveUnit(handle(), true), PAX_INVALID_ADAPTER_HANDLE);  // already running
    ASSERT_EQ(PaxSetReceiveUnit(handle(), false), PAX_SUCCESS);
    EXPECT_EQ(model()->receiveUnit(), sim::dev::fqm::UnitState::kIdle);
}

TEST_F(FqmTxRxTest, DumpCountersAreAddedOnceAndAStoppedAdapterStillGivesItsTotals) {
    ASSERT_TRUE(Open(FqmSpec{}, kDiagnosticsFlags));
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    model()->AddToCounter(5, 3);
    model()->AddToCounter(10, 2);
    model()->AddToCounter(11, 1);
    // The three counters add up to 6, so a result of 3 shows that not all of them count as
    // failures.
    EXPECT_EQ(PaxGetHwStatFailures(handle()), 3u);
    std::array<uint64_t, PAX_FQM_STATISTICS> counters{};
    ASSERT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_FQM_STATISTICS_BYTES),
              PAX_SUCCESS);
    // The failures were asked for before this read, and the counter is still 3, not 6: a dump that
    // was taken in once is not added again.
    EXPECT_EQ(counters[5], 3u);
    EXPECT_EQ(counters[10], 2u);
    ASSERT_EQ(PaxStopAdapter(handle()), PAX_SUCCESS);
    // Every entry becomes 255, so the 3 found afterwards was written by the call itself, which
    // fills in the totals even though it answers that a start is required.
    counters.fill(0xFF);
    EXPECT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_FQM_STATISTICS_BYTES),
              PAX_ADAPTER_START_REQUIRED);
    EXPECT_EQ(counters[5], 3u);
}

}  // namespace
}  // namespace fqmtest
