// The streaming engines, the sender/responder protocol and the time-sync slave on two cabled
// gigabit ports, driven through the entry points a test host calls: a blast sends exactly its
// frames and the port's model counts the same; the sender counts every diagnostic frame that
// comes back, addressed to it or not, and passes when more than a quarter of them came back; a
// responder echoes a frame that ends in the CRC of the rest whole; a peer asked for no packets
// sends only its stop command; what must not run (no samples, a size below the headers) does not;
// without a responder the lock-step run goes to the zero address and fails for want of its echoes;
// a network run that loses its echoes restarts five times, the last time after a pause.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "dgn/src/dgn.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "platform/sim/clock.h"
#include "platform/sim/turns.h"
#include "tests/dgn/dgnpair.h"

namespace {

using dgntest::CabledPair;

// A responder's part on the peer port, on a thread that takes turns on the virtual clock.
class Responder {
  public:
    Responder(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS& params) : node_(node) {
        thread_ = sim::StartJoinedThread([this, params] {
            status_ = DgnTestResponder(node_, params, nullptr, &cancel_);
            done_ = true;
        });
        // DgnTestResponder clears the cancel word first; it runs once the record says so.
        while (!done_ && __atomic_load_n(&node_->TestState, __ATOMIC_ACQUIRE) == 0)
            PaxSleepMilliseconds(1);
    }
    PaxStatus Stop() {
        __atomic_store_n(&cancel_, 1u, __ATOMIC_RELEASE);
        while (!done_) PaxSleepMilliseconds(1);
        thread_.join();
        return status_;
    }

  private:
    DGN_ADAPTER_NODE* node_;
    std::thread thread_;
    uint32_t cancel_ = 0;
    std::atomic<bool> done_{false};
    PaxStatus status_ = PAX_SUCCESS;
};

DGN_TXRX_PARAMETERS Blast(uint64_t packets) {
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = packets;
    p.PacketSize = 1008;
    p.PacketFormat = 0xFF020000;  // one packet again and again: the ring's fast path
    p.ClearStatsCounts = 1;
    return p;
}

TEST_F(CabledPair, ABlastSendsItsFramesAndThePortCountsTheSame) {
    // Fewer than the ring holds, a few rings and a part, and the blast of the figure.
    for (const uint64_t packets : {3ull, 1000ull, 10000ull}) {
        SCOPED_TRACE(packets);
        // Each blast on the same record counts its own frames, whatever the one before left.
        const uint64_t before = Model(a())->engine().stats().framesSent;
        const uint64_t counted = a()->Statistics.PacketsSent;
        uint32_t cancel = 0;
        ASSERT_EQ(DgnTestTransmit(a(), Blast(packets), nullptr, nullptr, 0, nullptr, &cancel),
                  PAX_SUCCESS);
        EXPECT_EQ(a()->Statistics.PacketsSent - counted, packets);
        EXPECT_EQ(Model(a())->engine().stats().framesSent - before, packets);
    }
}

TEST_F(CabledPair, TheSenderCountsEveryEchoWhateverItsAddresses) {
    struct Case {
        const char* what;
        bool smartEcho;  // the responder addresses its echoes to the sender
        PaxStatus result;
        uint64_t received;
    } cases[] = {
        {"echoes to the sender", true, PAX_SUCCESS, 500},
        // Echoed with the addresses as they came: still to the responder's own address, which
        // the sender's port takes in (it receives everything); each is an echo all the same.
        {"echoes to another address", false, PAX_SUCCESS, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::TurnScope turns;
        DGN_TXRX_PARAMETERS responder{};
        responder.SmartEchoDisabled = c.smartEcho ? 0 : 1;
        Responder part(b(), responder);
        uint32_t cancel = 0;
        ASSERT_EQ(_DgnStartAdapterForTest(a(), nullptr, nullptr, 1), PAX_SUCCESS);
        ASSERT_TRUE(DgnWaitForLink(a(), &cancel, 0));
        ASSERT_TRUE(DgnWaitForLink(b(), &cancel, 0));
        DGN_TXRX_PARAMETERS sender{};
        sender.PacketsToSend = 500;
        sender.PacketSize = 1008;
        const PaxStatus status =
            _DgnTransmitToResponder(a(), &sender, b()->MacAddress, 0, nullptr, &cancel);
        part.Stop();
        EXPECT_EQ(status, c.result);
        EXPECT_EQ(a()->Statistics.PacketsReceived, c.received);
    }
}

// The echo is the frame as it came, behind the fabric tag where the responder adds one; a frame
// whose last four bytes happen to be the CRC of the rest is echoed whole (its port delivers no
// FCS, and the stamped frame says how long it was sent).
TEST_F(CabledPair, AResponderEchoesTheFrameItTookWithTheFabricTagInFront) {
    struct Case {
        const char* what;
        uint8_t tag;
        uint32_t front;  // bytes in front of the frame in the echo
        bool endsInItsCrc;
    } cases[] = {{"plain", 0, 0, false},
                 {"with the fabric tag", 1, 8, false},
                 {"ending in the CRC of the rest", 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::TurnScope turns;
        DGN_TXRX_PARAMETERS responder{};
        responder.AddFabricTag = c.tag;
        Responder part(b(), responder);
        uint32_t cancel = 0;
        ASSERT_EQ(_DgnStartAdapterForTest(a(), nullptr, nullptr, 1), PAX_SUCCESS);
        ASSERT_TRUE(DgnWaitForLink(a(), &cancel, 0));
        ASSERT_TRUE(DgnWaitForLink(b(), &cancel, 0));
        DGN_TXRX_PARAMETERS p{};
        p.PacketFormat = 0xFF020000;
        p.PacketSize = 200;
        std::vector<uint8_t> frame(DGN_PACKET_BUFFER_SIZE), echo(DGN_PACKET_BUFFER_SIZE);
        const uint16_t length =
            DgnBuildTestPacket(a(), &p, b()->MacAddress, 0, nullptr, frame.data());
        ASSERT_EQ(length, 200);
        if (c.endsInItsCrc) {
            const uint32_t crc = _DgnComputeCrc32(frame.data(), length - 4);
            for (int i = 0; i < 4; ++i) frame[length - 4 + i] = static_cast<uint8_t>(crc >> 8 * i);
        }
        uint32_t flags = 1;
        ASSERT_EQ(PaxTransmitDataAndConfirm(a()->AdapterHandle, frame.data(), length, 500, &flags),
                  PAX_SUCCESS);
        uint32_t got = 0;
        for (int i = 0; i < 100 && got == 0; ++i) {
            PaxSleepMilliseconds(1);
            uint32_t room = DGN_PACKET_BUFFER_SIZE, status = 0;
            if (PaxReceiveData(a()->AdapterHandle, echo.data(), &room, &status) == PAX_SUCCESS)
                got = room;
        }
        part.Stop();
        // The echo is the frame as it came, without any FCS it came with, behind the tag.
        ASSERT_EQ(_DgnLengthWithoutFcs(echo.data(), got, c.front + length), c.front + length);
        EXPECT_EQ(std::memcmp(echo.data() + c.front, frame.data() + 6, 6), 0);  // to the sender
        EXPECT_EQ(std::memcmp(echo.data() + c.front + 6, b()->MacAddress, 6), 0);
        EXPECT_EQ(std::memcmp(echo.data() + c.front + 12, frame.data() + 12, length - 12), 0);
    }
}

// The dual test's responder knows how long each frame was sent: one whose last four bytes happen
// to be the CRC of the rest comes back whole, and the compare passes.
TEST_F(CabledPair, TheDualTestEchoesAFrameEndingInTheCrcOfTheRestWhole) {
    DGN_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF030003;  // Ethernet II, the payload from the caller's buffer
    p.PacketSize = 200;
    p.PacketsToSend = 3;
    p.VerifyReceiveData = 1;
    p.PacketVerifyPercentage = 100;
    std::vector<uint8_t> payload(186), frame(DGN_PACKET_BUFFER_SIZE);
    const auto size = static_cast<uint16_t>(payload.size());
    const uint16_t length =
        DgnBuildTestPacket(a(), &p, b()->MacAddress, size, payload.data(), frame.data());
    ASSERT_EQ(length, 200);
    const uint32_t crc = _DgnComputeCrc32(frame.data(), length - 4);
    for (int i = 0; i < 4; ++i)
        payload[payload.size() - 4 + i] = static_cast<uint8_t>(crc >> 8 * i);
    uint32_t cancel = 0;
    EXPECT_EQ(
        DgnTestDualAdapterSenderResponder(a(), b(), &p, nullptr, size, payload.data(), &cancel),
        PAX_SUCCESS);
    EXPECT_EQ(a()->Statistics.VerifyErrors, 0u);
    EXPECT_EQ(a()->Statistics.PacketsReceived, 3u);
}

// The FCS a port that keeps it delivers goes; the last four bytes of a frame that came no longer
// than it was sent stay, CRC of the rest or not.
TEST(EchoLength, TheFcsGoesOnlyFromAFrameThatCameLongerThanItWasSent) {
    // A 100-byte stamped diagnostic frame and a 100-byte frame of another kind, each ending in
    // the CRC of its first 96 bytes and then followed by its FCS.
    DGN_ADAPTER_NODE node{};
    ASSERT_EQ(_DgnAllocatePacketHeaders(&node), PAX_SUCCESS);
    DGN_TXRX_PARAMETERS p{};
    p.PacketSize = 100;
    std::vector<uint8_t> stamped(DGN_PACKET_BUFFER_SIZE), other(100, 0x5A);
    p.PacketFormat = 0xFF020000;
    ASSERT_EQ(DgnBuildTestPacket(&node, &p, nullptr, 0, nullptr, stamped.data()), 100);
    stamped.resize(100);
    PaxFreeAllocatedMemory(node.HeaderStack, __FILE__, __LINE__);
    for (std::vector<uint8_t>* f : {&stamped, &other})
        for (uint32_t end : {96u, 100u}) {
            const uint32_t crc = _DgnComputeCrc32(f->data(), end);
            f->resize(end + 4);
            for (int i = 0; i < 4; ++i) (*f)[end + i] = static_cast<uint8_t>(crc >> 8 * i);
        }
    struct Case {
        const char* what;
        const std::vector<uint8_t>& frame;
        uint32_t length, sent, echoed;
    } cases[] = {
        {"stamped, with its FCS", stamped, 104, 0, 100},
        {"stamped, without", stamped, 100, 0, 100},
        {"sent length known, with its FCS", other, 104, 100, 100},
        {"sent length known, without", other, 100, 100, 100},
        {"length unknown, with its FCS", other, 104, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_DgnLengthWithoutFcs(c.frame.data(), c.length, c.sent), c.echoed);
    }
}

TEST(SenderVerdict, MoreThanAQuarterOfTheFramesSentMustComeBack) {
    struct Case {
        uint64_t sent, received;
        bool pass;
    } cases[] = {
        {100, 26, true},  {100, 25, false},  // a quarter exactly is too few
        {100, 100, true}, {7, 2, true},      // the quarter of 7 is 1 (integer division)
        {7, 1, false},    {3, 1, true},     {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.sent));
        DGN_ADAPTER_NODE node{};
        node.Statistics.PacketsSent = c.sent;
        node.Statistics.PacketsReceived = c.received;
        EXPECT_EQ(_DgnDetermineSenderResults(&node),
                  c.pass ? PAX_SUCCESS : DGN_TOO_MANY_MISSING_PACKETS);
    }
}

TEST_F(CabledPair, APeerAskedForPacketsSendsThemAndItsStopCommandOnly) {
    // The stop command is the last of the packets asked for: one packet asked for is the stop
    // command alone, and so is none, where the count would otherwise wrap round.
    for (const uint64_t asked : {5ull, 1ull, 0ull}) {
        SCOPED_TRACE(asked);
        sim::TurnScope turns;
        std::atomic<bool> done{false};
        PaxStatus transmitted = PAX_SUCCESS;
        uint32_t transmitterState = 0;
        std::thread transmitter = sim::StartJoinedThread([&] {
            transmitted = DgnTestTransmitToPeer(b(), PAX_LINK_1000_FULL, &transmitterState);
            done = true;
        });
        // The transmitter listens once its link is up.
        while (!done && __atomic_load_n(&transmitterState, __ATOMIC_ACQUIRE) != 4)
            PaxSleepMilliseconds(1);
        DGN_IEEE_STATISTICS report{};
        uint32_t state = 0;
        const PaxStatus requested =
            DgnTestReceiveFromPeer(a(), PAX_LINK_1000_FULL, asked, &report, &state);
        while (!done) PaxSleepMilliseconds(1);
        transmitter.join();
        EXPECT_EQ(requested, PAX_SUCCESS);
        EXPECT_EQ(transmitted, PAX_SUCCESS);
        EXPECT_EQ(state, 1u);
        EXPECT_EQ(report.PacketsRequested, asked);
        EXPECT_EQ(b()->Statistics.PacketsSent, asked == 0 ? 0 : asked - 1);
        EXPECT_EQ(a()->Statistics.PacketsReceived, asked == 0 ? 1 : asked);
    }
}

TEST_F(CabledPair, WhatMustNotRunDoesNot) {
    const uint64_t sentBefore = Model(a())->engine().stats().framesSent;
    uint32_t cancel = 0;
    // A sender asked for no packets.
    DGN_TXRX_PARAMETERS none{};
    EXPECT_EQ(_DgnGenericTestSender(a(), &none, nullptr, 0, nullptr, &cancel),
              PAX_INVALID_PARAMETER);
    // A slave with no samples to average.
    DGN_TIMESYNC_PARAMETERS t{};
    t.SlaveMode = 1;
    EXPECT_EQ(_DgnGenericTestTimesyncSlaveMode(a(), &t, &cancel), PAX_INVALID_PARAMETER);
    EXPECT_EQ(t.Samples, nullptr);
    // A custom blast from a file whose frames would be smaller than their headers.
    DGN_TXRX_PARAMETERS blast{};
    blast.PacketFormat = 0xFF060003;  // TCP over IPv4 from a packet file
    blast.PacketSize = 20;
    blast.PacketsToSend = 4;
    EXPECT_EQ(
        _DgnGenericTestCustomBlastTransmit(a(), &blast, nullptr, nullptr, "/dev/null", &cancel),
        PAX_INVALID_PARAMETER);
    EXPECT_EQ(Model(a())->engine().stats().framesSent, sentBefore);
}

TEST_F(CabledPair, WithoutAResponderTheLockStepRunGoesToTheZeroAddressAndFails) {
    // No responder on the peer: the search finds none, the run still goes, and its first frame
    // (to the zero address, which the peer does not echo) never comes back.
    uint32_t cancel = 0;
    EXPECT_EQ(_DgnFindResponderAndTest(a(), 100, nullptr, 0, nullptr, 0xFF020001, &cancel),
              DGN_EXPECTED_PACKET_NOT_RECEIVED);
    EXPECT_EQ(a()->Statistics.PacketsSent, 1u);
    EXPECT_EQ(a()->Statistics.PacketsReceived, 0u);
}

// The resets of a port and the lock-step frames it sends, on the machine's clock.
std::vector<uint64_t> g_resetNs, g_sendNs;
PaxSlotResetAdapter g_reset = nullptr;
PaxSlotTransmitDataOnQueueAndConfirm g_send = nullptr;
PaxStatus RecordReset(PaxAdapterHandle h) {
    g_resetNs.push_back(sim::Clock::NowNs());
    return g_reset(h);
}
PaxStatus RecordSend(PaxAdapterHandle h, uint32_t queue, const void* data, uint32_t length,
                     uint32_t timeoutMs, uint32_t* status) {
    g_sendNs.push_back(sim::Clock::NowNs());
    return g_send(h, queue, data, length, timeoutMs, status);
}

// The peer's port takes in the probe that finds its responder and loses every frame after it.
class LosingPeer : public CabledPair {
  protected:
    void Describe(const std::string& location, nlohmann::json* function) override {
        if (location == kB) (*function)["faults"] = {"frames.drop-from=2"};
    }
};

TEST_F(LosingPeer, ANetworkRunThatLosesItsEchoesRestartsFiveTimesAndPausesBeforeItsLastRun) {
    sim::TurnScope turns;
    Responder part(b(), DGN_TXRX_PARAMETERS{});
    PaxDispatchSlots& slots = PaxGetAdapterStructure(a()->AdapterHandle)->Slots;
    g_reset = slots.ResetAdapter;
    g_send = slots.TransmitDataOnQueueAndConfirm;
    slots.ResetAdapter = RecordReset;
    slots.TransmitDataOnQueueAndConfirm = RecordSend;
    uint32_t cancel = 0;
    const PaxStatus status = _DgnNetworkTestRun(a(), nullptr, 100, 1, &cancel);
    slots.ResetAdapter = g_reset;
    slots.TransmitDataOnQueueAndConfirm = g_send;
    part.Stop();
    EXPECT_EQ(status, DGN_EXPECTED_PACKET_NOT_RECEIVED);
    // The start and the five restarts, each followed by a run of the lock-step engine.
    ASSERT_EQ(g_resetNs.size(), 6u);
    constexpr uint64_t kPauseNs = 3'000'000'000;
    for (size_t i = 1; i < g_resetNs.size(); ++i) {
        SCOPED_TRACE(i);
        // A restart follows the run that failed without a pause, the fifth one too.
        uint64_t lastSend = 0, nextSend = 0;
        for (uint64_t send : g_sendNs) {
            if (send < g_resetNs[i]) lastSend = send;
            if (send >= g_resetNs[i] && nextSend == 0) nextSend = send;
        }
        ASSERT_NE(lastSend, 0u);
        ASSERT_NE(nextSend, 0u);
        EXPECT_LT(g_resetNs[i] - lastSend, kPauseNs);
        // The run after the fifth restart waits the pause before its first frame.
        if (i == 5) {
            EXPECT_GE(nextSend - g_resetNs[i], kPauseNs);
        }
    }
}

TEST_F(CabledPair, ATimeSyncSlaveFreesItsSamplesWhenItEnds) {
    DGN_TIMESYNC_PARAMETERS t{};
    t.SlaveMode = 1;
    t.SamplesPerAdjustment = 4;
    t.ClockPeriod = PaxScaledTime{16, 2};
    t.TxrxParameters.IgnoreLinkStatus = 1;
    uint32_t cancel = 1;  // ends at once
    EXPECT_EQ(_DgnGenericTestTimesyncSlaveMode(a(), &t, &cancel), PAX_SUCCESS);
    EXPECT_EQ(t.Samples, nullptr);
}

}  // namespace
