// The 1 GbE packet path on the simulated controller in PHY loopback, through the core's public
// functions: loading a ring with test frames and releasing it, a transmit confirmed by the
// descriptor's write-back or the head write-back, free descriptors by every count method, the
// free descriptors a transmit needs, the receive-status word of both descriptor formats (errors,
// VLAN tags, ethertype filters), frames cut to the caller's length, an offload context ahead of
// its data, and data that would not fit its transmit buffer.
#include "pax/adapters/module0/gbm_txrx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pax/adapters/module0/gbm_features.h"
#include "pax/adapters/module0/gbm_link.h"
#include "pax/src/pax.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

using gbmtest::Port;
using gbmtest::PortImage;

constexpr uint32_t kTxRx = PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM;
constexpr uint32_t kTimeoutMs = 10;

class GbmTxRx : public gbmtest::GbmFixture {
  protected:
    // A started port in PHY loopback with both units on; the transmit count method and the
    // descriptor types are set before the rings are.
    void OpenInLoopback(uint32_t macType, uint32_t txMethod = PAX_GBM_COUNT_DEFAULT,
                        uint32_t txType = 0, uint32_t rxType = 0,
                        const std::vector<std::string>& faults = {}) {
        Port port;
        port.macType = macType;
        const nlohmann::json params = {{"phy", {{"kind", "m88-gen2"}}}};
        ASSERT_EQ(OpenPort(port, PortImage(1024), faults, kTxRx, 0, params), PAX_SUCCESS);
        ASSERT_EQ(PaxSetResourceCalculationMethod(handle(), true, txMethod), PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        ASSERT_EQ(PaxSetTxDescriptorType(handle(), txType), PAX_SUCCESS);
        ASSERT_EQ(PaxSetRxDescriptorType(handle(), rxType), PAX_SUCCESS);
        ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac_), PAX_SUCCESS);
        PaxLinkSettings settings{};
        settings.Size = sizeof settings;
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = 0x2F;
        settings.ForcedSpeedDuplex = PAX_LINK_1000_FULL;
        settings.LoopbackMode = PAX_GBM_LOOPBACK_PHY;
        PaxLinkState state{};
        state.Size = sizeof state;
        ASSERT_EQ(PaxResetLink(handle(), &settings, &state), PAX_SUCCESS);
        ASSERT_EQ(PaxSetTransmitUnit(handle(), true), PAX_SUCCESS);
        ASSERT_EQ(PaxSetReceiveUnit(handle(), true), PAX_SUCCESS);
    }
    // A frame to the port's own address, its payload numbered from `seed`.
    std::vector<uint8_t> Frame(uint32_t length, uint8_t seed, uint16_t type = 0x0800) const {
        std::vector<uint8_t> f(length);
        std::memcpy(f.data(), mac_, 6);
        const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
        std::memcpy(f.data() + 6, source, 6);
        f[12] = static_cast<uint8_t>(type >> 8);
        f[13] = static_cast<uint8_t>(type);
        for (uint32_t i = 14; i < length; ++i) f[i] = static_cast<uint8_t>(seed + i);
        return f;
    }
    PaxStatus Send(const std::vector<uint8_t>& frame, uint32_t flags = PAX_GBM_TX_FLAG_EOP,
                   uint32_t queue = 0) {
        return PaxTransmitDataOnQueue(handle(), queue, frame.data(),
                                      static_cast<uint32_t>(frame.size()), &flags);
    }
    // The next received frame (empty when none), its receive-status word in *status.
    std::vector<uint8_t> Receive(uint32_t* status = nullptr, uint32_t room = 2048) {
        std::vector<uint8_t> got(room);
        uint32_t length = room, word = 0;
        if (PaxReceiveDataOnQueue(handle(), 0, got.data(), &length, &word) != PAX_SUCCESS)
            return {};
        if (status != nullptr) *status = word;
        got.resize(length);
        return got;
    }
    PaxGbmTxQueue TxRecord(uint32_t queue = 0) {
        PaxGbmTxQueue record{};
        EXPECT_EQ(PaxGetTransmitQueueInfo(handle(), queue, &record), PAX_SUCCESS);
        return record;
    }
    std::vector<uint32_t> Descriptor(const PaxGbmTxQueue& record, uint32_t index) const {
        std::vector<uint32_t> d(4);
        std::memcpy(d.data(), static_cast<uint8_t*>(record.Ring) + 16 * index, 16);
        return d;
    }
    uint32_t BuffersTaken() const {
        const PaxTransmitBufferPool& pool = adapter()->TransmitBufferPool;
        uint32_t taken = 0;
        for (uint32_t i = 0; i < pool.Count; ++i) taken += pool.Entries[i].ReferenceCount != 0;
        return taken;
    }
    uint64_t Sent() { return model()->engine().stats().framesSent; }

    uint8_t mac_[6] = {};
};

// Loaded descriptors wait for the tail; the frames reuse their buffers in turn, a ring's worth is
// sent one short, and packets no descriptor carries give their buffers back.
TEST_F(GbmTxRx, LoadedPacketsWaitForTheTailAndReuseTheirBuffersInTurn) {
    OpenInLoopback(62);
    std::vector<uint8_t> packets;
    for (uint8_t j = 0; j < 3; ++j) {
        const std::vector<uint8_t> f = Frame(100, static_cast<uint8_t>(0x10 * j));
        packets.insert(packets.end(), f.begin(), f.end());
    }
    uint32_t count = 8;
    ASSERT_EQ(PaxLoadPackets(handle(), 0, packets.data(), 300, 100, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(Sent(), 0u);
    const PaxGbmTxQueue record = TxRecord();
    std::vector<int32_t> buffers(record.BufferIndexes, record.BufferIndexes + 8);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(buffers[k], buffers[k % 3]) << k;
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_NE(buffers[1], buffers[2]);

    ASSERT_EQ(PaxTransmitPackets(handle(), 0, nullptr, 0, 100, &count), PAX_SUCCESS);
    EXPECT_EQ(Sent(), 8u);
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> got = Receive();
        ASSERT_GE(got.size(), 100u);
        EXPECT_EQ(0, std::memcmp(got.data(), packets.data() + 100 * (k % 3), 100));
    }

    // A whole ring (32 descriptors of queue 0) goes out one short.
    count = PAX_GBM_DEFAULT_COUNT;
    ASSERT_EQ(PaxLoadPackets(handle(), 0, packets.data(), 300, 100, &count), PAX_SUCCESS);
    count = 32;
    ASSERT_EQ(PaxTransmitPackets(handle(), 0, nullptr, 0, 100, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 31u);
    EXPECT_EQ(Sent(), 8u + 31u);
    Close();

    // Sixteen packets into four descriptors keep four buffers.
    OpenInLoopback(62);
    std::vector<uint8_t> many;
    for (uint8_t j = 0; j < 16; ++j) {
        const std::vector<uint8_t> f = Frame(64, j);
        many.insert(many.end(), f.begin(), f.end());
    }
    count = 4;
    ASSERT_EQ(PaxLoadPackets(handle(), 0, many.data(), 16 * 64, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(BuffersTaken(), 4u);
}

// A confirmed transmit waits for the descriptor's done bit, or with head write-back for the head
// to reach the tail; a transmit unit that sends nothing times out.
TEST_F(GbmTxRx, AConfirmedTransmitWaitsForItsWriteBackOrTimesOut) {
    const struct {
        uint32_t method;
        bool unitOn;
        PaxStatus status;
    } kCases[] = {
        {PAX_GBM_COUNT_WRITEBACK, true, PAX_SUCCESS},
        {PAX_GBM_COUNT_HEAD_WRITEBACK, true, PAX_SUCCESS},
        {PAX_GBM_COUNT_WRITEBACK, false, PAX_TRANSMIT_TIMEOUT},
        {PAX_GBM_COUNT_HEAD_WRITEBACK, false, PAX_TRANSMIT_TIMEOUT},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.method) + (c.unitOn ? " on" : " off"));
        OpenInLoopback(62, c.method);
        EXPECT_EQ(model()->Register(0x3838) & 1,
                  c.method == PAX_GBM_COUNT_HEAD_WRITEBACK ? 1u : 0u);
        ASSERT_EQ(PaxSetTransmitUnit(handle(), c.unitOn), PAX_SUCCESS);
        const std::vector<uint8_t> f = Frame(80, 1);
        uint32_t flags = PAX_GBM_TX_FLAG_EOP;
        EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, f.data(), 80, kTimeoutMs, &flags),
                  c.status);
        // A confirmed descriptor's buffer is back in the pool.
        EXPECT_EQ(BuffersTaken(), c.status == PAX_SUCCESS ? 0u : 1u);
        Close();
    }
}

// Every count method finds the same free descriptors: none in flight, and with two still waiting.
TEST_F(GbmTxRx, EveryCountMethodFindsTheSameFreeDescriptors) {
    for (uint32_t method :
         {PAX_GBM_COUNT_WRITEBACK, PAX_GBM_COUNT_HEAD_TAIL, PAX_GBM_COUNT_HEAD_WRITEBACK}) {
        SCOPED_TRACE(method);
        OpenInLoopback(62, method);
        for (uint8_t k = 0; k < 3; ++k) ASSERT_EQ(Send(Frame(60, k)), PAX_SUCCESS);
        uint32_t free = 0;
        ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
        EXPECT_EQ(free, 31u);
        EXPECT_EQ(BuffersTaken(), 0u);
        ASSERT_EQ(PaxSetTransmitUnit(handle(), false), PAX_SUCCESS);
        for (uint8_t k = 0; k < 2; ++k) ASSERT_EQ(Send(Frame(60, k)), PAX_SUCCESS);
        ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
        EXPECT_EQ(free, 29u);
        EXPECT_EQ(BuffersTaken(), 2u);
        Close();
    }
}

// Head and tail on a ring of 8 (queue 1): the free count, and a descriptor goes out with three
// free only when it ends a packet, with four otherwise.
TEST_F(GbmTxRx, ADescriptorNeedsThreeFreeWithEndOfPacketAndFourWithout) {
    const struct {
        uint32_t head, tail, free;
        PaxStatus withEop, withoutEop;
    } kCases[] = {
        {5, 3, 1, PAX_RESOURCE_UNAVAILABLE, PAX_RESOURCE_UNAVAILABLE},
        {3, 5, 5, PAX_SUCCESS, PAX_SUCCESS},
        {0, 4, 3, PAX_SUCCESS, PAX_RESOURCE_UNAVAILABLE},
        {0, 5, 2, PAX_RESOURCE_UNAVAILABLE, PAX_RESOURCE_UNAVAILABLE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.head) + "/" + std::to_string(c.tail));
        for (bool eop : {true, false}) {
            OpenInLoopback(62, PAX_GBM_COUNT_HEAD_TAIL);
            ASSERT_EQ(PaxSetTransmitUnit(handle(), false), PAX_SUCCESS);
            ASSERT_EQ(TxRecord(1).DescriptorCount, 8u);
            // TDH and TDT sit where RDH and RDT do in the receive queue's block.
            PaxWriteMacRegister32(handle(), _PaxGbmTxRegister(1, PAX_GBM_RDH), c.head);
            PaxWriteMacRegister32(handle(), _PaxGbmTxRegister(1, PAX_GBM_RDT), c.tail);
            uint32_t free = 0;
            ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 1, &free), PAX_SUCCESS);
            EXPECT_EQ(free, c.free);
            uint32_t d[4] = {0, 0, 0x0B00003C, 0};
            if (!eop) d[2] &= ~(1u << 24);
            EXPECT_EQ(PaxTransmitDescriptorOnQueue(handle(), 1, d), eop ? c.withEop : c.withoutEop);
            Close();
        }
    }
}

// The receive-status word: end of packet, the CRC error, a VLAN packet's tag (with the tag taken
// out of the frame), a VLAN the filter refuses, and the ethertype filter that took the frame.
TEST_F(GbmTxRx, TheReceiveStatusWordTellsWhatTheDescriptorWroteBack) {
    constexpr uint16_t kAccepted = 100, kRefused = 40;  // VLAN filtering leaves 32-63 out
    const struct {
        const char* name;
        uint32_t rxType;
        std::vector<std::string> faults;
        bool vlanFiltering;
        uint32_t txFlags;
        uint16_t ethertype;
        bool received;
        uint32_t word;
        uint32_t length;  // of the frame given back
    } kCases[] = {
        {"legacy", 0, {}, false, PAX_GBM_TX_FLAG_EOP, 0x0800, true, 0x1, 100},
        {"advanced", 1, {}, false, PAX_GBM_TX_FLAG_EOP, 0x0800, true, 0x1, 100},
        {"legacy CRC error",
         0,
         {"frames.crc-error=1"},
         false,
         PAX_GBM_TX_FLAG_EOP,
         0x0800,
         true,
         0x3,
         100},
        {"advanced CRC error",
         1,
         {"frames.crc-error=1"},
         false,
         PAX_GBM_TX_FLAG_EOP,
         0x0800,
         true,
         0x3,
         100},
        {"VLAN",
         0,
         {},
         true,
         PAX_GBM_TX_FLAG_EOP | PAX_GBM_TX_FLAG_VLAN | kAccepted << 16,
         0x0800,
         true,
         0x1 | kAccepted << 16,
         100},
        {"VLAN refused",
         0,
         {},
         true,
         PAX_GBM_TX_FLAG_EOP | PAX_GBM_TX_FLAG_VLAN | kRefused << 16,
         0x0800,
         false,
         0,
         0},
        {"ethertype filter", 1, {}, false, PAX_GBM_TX_FLAG_EOP, 0x88CC, true, 0x1 | 3u << 20, 100},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OpenInLoopback(62, PAX_GBM_COUNT_DEFAULT, 0, c.rxType, c.faults);
        ASSERT_EQ(PaxSetVlanFiltering(handle(), c.vlanFiltering), PAX_SUCCESS);
        PaxWriteMacRegister32(handle(), 0x5CB0 + 4 * 3, 0x80000000u | 0x88CC);  // filter 3
        const std::vector<uint8_t> sent = Frame(100, 7, c.ethertype);
        ASSERT_EQ(Send(sent, c.txFlags), PAX_SUCCESS);
        uint32_t word = 0xFFFFFFFF;
        const std::vector<uint8_t> got = Receive(&word);
        EXPECT_EQ(!got.empty(), c.received);
        if (!c.received) {
            Close();
            continue;
        }
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(got.size(), c.length);  // the receive defaults strip the CRC
        EXPECT_EQ(0, std::memcmp(got.data(), sent.data(), 100));
        Close();
    }
}

// A frame longer than the caller's room is cut to it and consumed; an empty ring leaves the
// queue where it was.
TEST_F(GbmTxRx, AFrameIsCutToTheCallersRoomAndAnEmptyRingKeepsItsPlace) {
    OpenInLoopback(62);
    const std::vector<uint8_t> sent = Frame(200, 3);
    ASSERT_EQ(Send(sent), PAX_SUCCESS);
    const std::vector<uint8_t> got = Receive(nullptr, 50);
    ASSERT_EQ(got.size(), 50u);
    EXPECT_EQ(0, std::memcmp(got.data(), sent.data(), 50));
    void* next = PaxGetReceiveBufferEntry(handle(), PAX_GBM_CURRENT_QUEUE);
    std::vector<uint8_t> none(2048);
    uint32_t length = 2048;
    EXPECT_EQ(PaxReceiveDataOnQueue(handle(), 0, none.data(), &length, nullptr),
              PAX_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(PaxGetReceiveBufferEntry(handle(), PAX_GBM_CURRENT_QUEUE), next);
    ASSERT_EQ(Send(Frame(120, 4)), PAX_SUCCESS);
    EXPECT_EQ(Receive().size(), 120u);
}

// With checksum offload an advanced queue sends a context descriptor, which carries no buffer,
// ahead of the data descriptor that asks for the checksums; the frame still comes back whole.
TEST_F(GbmTxRx, AnOffloadContextGoesAheadOfItsDataWithoutABuffer) {
    OpenInLoopback(62, PAX_GBM_COUNT_DEFAULT, 1, 1);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x4), PAX_SUCCESS);
    PaxOffloadSettings settings{};
    settings.HeaderFlags = 0x10;
    settings.L2Length = 14;
    settings.L3Length = 20;
    settings.IsIpv4 = 1;
    settings.L4Type = 1;
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    const std::vector<uint8_t> sent = Frame(120, 5);
    ASSERT_EQ(Send(sent), PAX_SUCCESS);
    const PaxGbmTxQueue record = TxRecord();
    EXPECT_EQ(record.NextAvailable, 2u);
    const std::vector<uint32_t> context = Descriptor(record, 0);
    EXPECT_EQ(context[2] & 0x20F00000, 0x20200000u);
    EXPECT_EQ(context[0], 14u << 9 | 20u);
    EXPECT_EQ(context[2] & 0xC00, 0xC00u);  // IPv4, TCP
    EXPECT_EQ(record.BufferIndexes[0], -1);
    const std::vector<uint32_t> data = Descriptor(record, 1);
    EXPECT_EQ(data[2] & 0x20F00000, 0x20300000u);
    EXPECT_EQ(data[3] & 0x300, 0x300u);  // IP and L4 checksums
    const std::vector<uint8_t> got = Receive();
    ASSERT_GE(got.size(), 120u);
    EXPECT_EQ(0, std::memcmp(got.data(), sent.data(), 120));
}

// Data that would not fit its transmit buffer (or the descriptor's length field) is refused
// before anything is queued, also the offload context that would have gone ahead of it.
TEST_F(GbmTxRx, DataLongerThanItsTransmitBufferIsRefusedAndNothingIsQueued) {
    OpenInLoopback(62, PAX_GBM_COUNT_DEFAULT, 1, 1);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x4), PAX_SUCCESS);
    PaxOffloadSettings settings{};
    settings.HeaderFlags = 0x10;
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    const uint32_t room = adapter()->TransmitBufferPool.BufferSize;
    std::vector<uint8_t> big = Frame(room + 1, 6);
    EXPECT_EQ(Send(big), PAX_INVALID_PARAMETER);
    uint32_t d[4] = {0, 0, 0x2B300000, 0};
    EXPECT_EQ(PaxTransmitDataAndDescriptorOnQueue(handle(), 0, big.data(), room + 1, d, nullptr),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(TxRecord().NextAvailable, 0u);
    EXPECT_EQ(BuffersTaken(), 0u);
    EXPECT_EQ(Sent(), 0u);
    big.resize(room);
    EXPECT_EQ(Send(big), PAX_SUCCESS);
}

}  // namespace

// The five-tuple filters and RSS of the newer parts, as the library programs them, on a Telva
// port: the filter of highest priority that matches protocol and destination port (or bypasses
// them) takes the frame, and a filter that names no queue steers nothing; RSS spreads the rest
// by the redirection entry of the hash it reports, and one queue further under its fault.
TEST_F(GbmTxRx, FiveTupleFiltersOutrankRssAndRssFollowsItsRedirectionTable) {
    constexpr uint8_t kTcp = 6, kUdp = 17, kSctp = 132;
    constexpr uint32_t kQueues = 8, kRss = 0x1000000, kTuple = 0x4000000;
    constexpr int32_t kByHash = -1;  // the redirection entry of the frame's hash
    struct Sent {
        uint8_t protocol;
        uint16_t port;
        int32_t queue;
    };
    const struct {
        const char* name;
        uint32_t features;
        std::vector<std::string> faults;
        std::vector<Sent> frames;
        uint32_t shift;  // how far past its redirection entry RSS puts a frame
    } kCases[] = {
        {"filters",
         kTuple,
         {},
         {{kTcp, 0x1234, 2},   // filter 0 itself
          {kUdp, 0x1234, 3},   // not filter 0's protocol: filter 1 takes UDP on any port
          {kUdp, 80, 5},       // filters 1 and 2 match: the higher priority wins
          {kSctp, 80, 5},      // filter 2 takes any protocol to port 80
          {kTcp, 81, 0},       // filter 3 names no queue
          {kTcp, 0x3412, 0}},  // the port is compared as the frame carries it
         0},
        {"filters ignored",
         kTuple,
         {"frames.five-tuple-ignored"},
         {{kTcp, 0x1234, 0}, {kUdp, 80, 0}},
         0},
        {"filters then RSS",
         kTuple | kRss,
         {},
         {{kTcp, 0x1234, 2},
          {kTcp, 81, kByHash},
          {kTcp, 82, kByHash},
          {kUdp, 7, 3},
          {kTcp, 83, kByHash}},
         0},
        {"RSS wrong queue",
         kRss,
         {"frames.rss-wrong-queue"},
         {{kTcp, 81, kByHash}, {kTcp, 82, kByHash}},
         1},
    };
    // Protocol, destination port, queue, flags (8 any port, 16 any protocol), priority, steer.
    PaxGbmTupleEntry filters[8] = {
        {0, 0, 0, 0x1234, 0, 2, 0, 1, 1, 0, {}},
        {0, 0, 0, 1, 1, 3, 8, 2, 1, 0, {}},
        {0, 0, 0, 80, 0, 5, 16, 4, 1, 0, {}},
        {0, 0, 0, 81, 0, 6, 0, 7, 0, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OpenInLoopback(65, PAX_GBM_COUNT_DEFAULT, 1, 1, c.faults);
        ASSERT_EQ(PaxGetReceiveQueueCount(handle()), kQueues);
        for (uint32_t q = kQueues; q-- > 0;)
            ASSERT_EQ(PaxSetCurrentRxQueue(handle(), q), PAX_SUCCESS);
        PaxTupleFilterConfiguration config{};
        config.Table = filters;
        config.FamilyBytes[0] = 1;  // clear every filter first
        ASSERT_EQ(PaxSetTupleFilterConfiguration(handle(), &config, 1), PAX_SUCCESS);
        ASSERT_EQ(PaxSetEnabledFeatures(handle(), c.features), PAX_SUCCESS);
        for (size_t k = 0; k < c.frames.size(); ++k) {
            const Sent& s = c.frames[k];
            SCOPED_TRACE(k);
            std::vector<uint8_t> f = Frame(100, static_cast<uint8_t>(k));
            f[14] = 0x45;
            f[23] = s.protocol;
            for (int b = 0; b < 4; ++b) f[26 + b] = static_cast<uint8_t>(10 + k + b);
            f[36] = static_cast<uint8_t>(s.port >> 8);
            f[37] = static_cast<uint8_t>(s.port);
            ASSERT_EQ(Send(f), PAX_SUCCESS);
            int32_t arrived = -1;
            uint32_t word = 0;
            for (uint32_t q = 0; q < kQueues && arrived < 0; ++q) {
                std::vector<uint8_t> got(2048);
                uint32_t length = 2048;
                if (PaxReceiveDataOnQueue(handle(), q, got.data(), &length, &word) == PAX_SUCCESS)
                    arrived = static_cast<int32_t>(q);
            }
            int32_t expected = s.queue;
            if (c.features & kRss) {
                // RSS reports the frame's type (TCP ports hashed, UDP by addresses alone) and its
                // hash, whichever filter chose its queue.
                EXPECT_EQ(word >> 23 & 0xF, s.protocol == kTcp ? 1u : 2u);
                const uint32_t hash = adapter()->QsplitConfiguration.LastRssHash;
                if (expected == kByHash)
                    expected = static_cast<int32_t>(((hash & 127) + c.shift) % kQueues);
            }
            EXPECT_EQ(arrived, expected);
        }
        Close();
    }
}
