// The test framework's rules on records of the test family, whose slots the tests fill with
// fakes: the byte compare's length rule, the preparation that refuses to test an adapter it
// could not reset, the lock-step entry point's single run, the preconfigured PHY loopback's
// choice by media type, the forced-speed link settings, the bounds of the random configurations
// and the command data, status texts and test names.
#include "dgn/src/dgnengine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnstream.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"
#include "tests/dgn/dgnmachine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is (i * 7 + 1) mod 256, so neighbouring bytes differ and the values repeat only after 256
// bytes. A shorter frame is a prefix of a longer one, and the first 54 bytes hold no zero, so zero
// padding behind them cannot pass for more of the pattern.
Bytes Frame(uint32_t length) {
    Bytes f(length);
    for (uint32_t i = 0; i < length; ++i) f[i] = static_cast<uint8_t>(i * 7 + 1);
    return f;
}

// Takes the frame by value, so the caller's copy stays without the checksum. The CRC covers the
// bytes present on entry, padding included, and goes on least significant byte first.
Bytes WithFcs(Bytes f) {
    const uint32_t crc = _DgnComputeCrc32(f.data(), static_cast<uint32_t>(f.size()));
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return f;
}

// The length rule in numbers: a 200-byte frame may come back with 204 bytes if the last four are
// its own CRC, and a 54-byte frame may come back as 60 or 64 if the padding is zero. Other lengths
// in the cases are miscompares.
TEST(Compare, AReceivedFrameMustBeAsLongAsTheOneSent) {
    // The node has no adapter behind it: the compare needs just its Miscompare record.
    auto node = std::make_unique<DGN_ADAPTER_NODE>();
    const Bytes sent = Frame(200);
    Bytes shortSent = Frame(54);
    Bytes padded = shortSent;
    padded.resize(60, 0);
    Bytes dirtyPad = padded;
    dirtyPad[58] = 1;
    Bytes garbage = sent;
    garbage.insert(garbage.end(), {1, 2, 3, 4});
    struct Case {
        const char* what;
        Bytes received;
        const Bytes* expected;
        bool same;
        uint32_t badOffset;
    } cases[] = {
        {"equal", sent, &sent, true, 0},
        {"truncated", Bytes(sent.begin(), sent.begin() + 150), &sent, false, 150},
        {"with its FCS", WithFcs(sent), &sent, true, 0},
        {"with four other bytes", garbage, &sent, false, 200},
        {"padded to 60", padded, &shortSent, true, 0},
        {"padded and with its FCS", WithFcs(padded), &shortSent, true, 0},
        {"padded with a non-zero byte", dirtyPad, &shortSent, false, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that a result left by the previous one cannot satisfy the
        // checks below.
        std::memset(&node->Miscompare, 0, sizeof node->Miscompare);
        EXPECT_EQ(_DgnComparePacketPayload(
                      node.get(), c.received.data(), static_cast<uint32_t>(c.received.size()),
                      c.expected->data(), static_cast<uint32_t>(c.expected->size()), 100),
                  c.same);
        EXPECT_EQ(node->Miscompare.LastCompareFailed, c.same ? 0 : 1);
        if (!c.same) {
            // The offset is where the two frames stop agreeing on length, not always the byte that
            // differs: the truncated frame gives 150, the first missing byte, and the dirty
            // padding gives 54, where the sent frame ends, although the non-zero byte sits at 58.
            EXPECT_EQ(node->Miscompare.BadOffset, c.badOffset);
        }
    }
    // The step of the verify percentage.
    Bytes odd = sent;
    // Offset 45 is odd, so a compare of every second byte from offset 0 passes over the change.
    // That is what 50 percent must do, while 0 and 150, both outside 1 to 100, must still find it.
    odd[45] ^= 1;
    EXPECT_TRUE(_DgnComparePacketPayload(node.get(), odd.data(), 200, sent.data(), 200, 50));
    EXPECT_FALSE(_DgnComparePacketPayload(node.get(), odd.data(), 200, sent.data(), 200, 0));
    EXPECT_FALSE(_DgnComparePacketPayload(node.get(), odd.data(), 200, sent.data(), 200, 150));
}

// ---- Records of the test family ----------------------------------------------------------------

uint32_t g_lockStepCalls = 0;
// What CountLockStep returns. SetUp puts it back to success, because globals outlive the fixture
// of a single test.
PaxStatus g_lockStepAnswer = PAX_SUCCESS;
// Leaves the statistics and the cancel flag alone, so the caller's result can come from nothing
// but the answer and the caller's own checks.
PaxStatus CountLockStep(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS*, const uint8_t*, uint16_t, void*,
                        uint32_t*) {
    ++g_lockStepCalls;
    return g_lockStepAnswer;
}
// Reports the link as up on the first call, so no test spends time waiting for a link.
uint8_t LinkAtOnce(DGN_ADAPTER_NODE*, uint32_t*, uint32_t, uint8_t) {
    return 1;
}
PaxStatus FailReset(PaxAdapterHandle) {
    return PAX_HARDWARE_FAILURE;
}
// Has the form of a slot filler because the failing reset must be arranged before Open(), when the
// test has no adapter handle yet through which to reach the slots.
void FailingReset(PaxAdapterHandle handle) {
    PaxGetAdapterStructure(handle)->Slots.ResetAdapter = FailReset;
}
// A copy of the settings, not the pointer: the record KeepLink is given may be gone once the entry
// point returns, and the test reads it after that.
PaxLinkSettings g_forced{};
PaxStatus KeepLink(DGN_ADAPTER_NODE*, PaxLinkSettings* l, DGN_TXRX_PARAMETERS*, uint32_t*) {
    g_forced = *l;
    return PAX_SUCCESS;
}

// Each test gets a fresh machine, opens one port of it with Open() and then replaces the slots or
// test functions it wants to observe. Open() has to come first, since those live in the adapter
// and node it yields.
class Engine : public ::testing::Test {
  protected:
    // The filler and the counters are global, so they are reset here and do not depend on which
    // test ran before.
    void SetUp() override {
        ASSERT_TRUE(machine_->ok());
        paxtest::TestFamily::SetSlotFiller(nullptr);
        g_lockStepCalls = 0;
        g_lockStepAnswer = PAX_SUCCESS;
    }
    // The order matters: node_ points into an element of the list at head_, so the adapter is
    // released before the list is freed. This also runs after a failed ASSERT, when either pointer
    // may still be null.
    void TearDown() override {
        if (node_ != nullptr) DgnReleaseAdapter(node_);
        DgnFreeAdapterList(&head_);
        paxtest::TestFamily::SetSlotFiller(nullptr);
    }
    // Uses EXPECT and an explicit null return because gtest's fatal assertions work only in
    // functions returning void. Callers therefore check the result with ASSERT_NE before using it.
    DGN_ADAPTER_NODE* Open() {
        EXPECT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
        // The node found is not a copy but part of the list element, so it is valid only as long
        // as the list is.
        for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
            if (dgntest::LocationText(e->Node.Location.LocationWord) == "0000:03:00.0")
                node_ = &e->Node;
        EXPECT_NE(node_, nullptr);
        if (node_ == nullptr) return nullptr;
        EXPECT_EQ(DgnInitializeAdapter(0x80000000, node_), PAX_SUCCESS);
        // The fakes go in after the initialization, so nothing it stores in the function table can
        // replace them.
        node_->TestFunctions.DgnFuncTestTransmitAndReceiveLockStep = CountLockStep;
        node_->TestFunctions.DgnFuncPollForLink = LinkAtOnce;
        return node_;
    }

    // Built with the fixture, so it exists before SetUp checks it, and it is destroyed after
    // TearDown has released the adapter.
    std::unique_ptr<dgntest::Machine> machine_ = std::make_unique<dgntest::Machine>();
    DGN_ADAPTER_LIST_ELEMENT* head_ = nullptr;
    DGN_ADAPTER_NODE* node_ = nullptr;
};

// The receive wait asks the adapter once per 5 microseconds of its time-out, no more: a frame
// that is ready only at the poll after the last one is not waited for.
uint32_t g_resourcePolls = 0;
// The number of the one poll that finds a frame, counted from 1. Since the counter is raised
// before the compare, 0 never matches and means that no frame comes.
uint32_t g_readyAtPoll = 0;
// Ready at exactly one poll, not from it onwards: a wait that skipped that poll would find nothing
// later.
PaxStatus ReadyAtPoll(PaxAdapterHandle, uint32_t, uint32_t* count) {
    *count = ++g_resourcePolls == g_readyAtPoll ? 1 : 0;
    return PAX_SUCCESS;
}

// 1 ms is 1000 microseconds, so 200 polls, and 2 ms is 400. A frame at poll 200 is still taken,
// one at poll 201 is missed, and one at poll 3 ends the wait there, with 3 polls made.
TEST_F(Engine, TheReceiveWaitPollsOncePerFiveMicrosecondsOfItsTimeOut) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    PaxGetAdapterStructure(node->AdapterHandle)->Slots.GetReceiveResourceCountOnQueue = ReadyAtPoll;
    struct Case {
        uint32_t timeoutMs, readyAtPoll, ready, polls;
    } cases[] = {
        {1, 0, 0, 200}, {2, 0, 0, 400}, {1, 200, 1, 200}, {1, 201, 0, 200}, {1, 3, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeoutMs << " ms, ready at poll " << c.readyAtPoll);
        // The fake counts on from here, so without the reset the poll numbers of a case would
        // start where the last case stopped.
        g_resourcePolls = 0;
        g_readyAtPoll = c.readyAtPoll;
        EXPECT_EQ(_DgnWaitForReceivedPacket(node, 0, c.timeoutMs), c.ready);
        EXPECT_EQ(g_resourcePolls, c.polls);
    }
}

// A probe for a responder counts every frame it tries to send: on a port that cannot transmit
// it still ends at its count instead of probing until cancelled.
uint32_t g_transmits = 0;
// A way out for the test itself: if the probe ignored its count, the hundredth transmit would
// raise its cancel flag, and the test would fail instead of running on.
uint32_t* g_cancelAtHundred = nullptr;
PaxStatus TransmitFails(PaxAdapterHandle, uint32_t, const void*, uint32_t, uint32_t, uint32_t*) {
    if (++g_transmits == 100 && g_cancelAtHundred != nullptr) *g_cancelAtHundred = 1;
    return PAX_TRANSMIT_TIMEOUT;
}

// With a count of 8 and each transmit timing out, the probe must try 8 times and then give up. The
// tries show in PacketsSent although no frame went out.
TEST_F(Engine, AProbeEndsAtItsCountOnAPortThatCannotTransmit) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    PaxGetAdapterStructure(node->AdapterHandle)->Slots.TransmitDataOnQueueAndConfirm =
        TransmitFails;
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t found[6] = {};
    uint32_t cancel = 0;
    g_transmits = 0;
    g_cancelAtHundred = &cancel;
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = 8;
    EXPECT_EQ(_DgnProbeForResponder(node, &p, broadcast, found, &cancel), 0x486B7001u);
    // The pointer refers to a local of this test and must not outlive it.
    g_cancelAtHundred = nullptr;
    EXPECT_EQ(g_transmits, 8u);
    EXPECT_EQ(node->Statistics.PacketsSent, 8u);
    // Still zero, so it was the count that ended the probe and not the rescue at the hundredth
    // transmit.
    EXPECT_EQ(cancel, 0u);
}

// The responder offers its whole buffer to each receive (8 bytes less behind a fabric tag) and
// takes every frame pending in a round, also those behind a stop command.
std::vector<Bytes> g_pending;
// The capacity given with each receive, in call order.
std::vector<uint32_t> g_offered;
uint32_t g_echoes = 0;
// Reports the real length of the queue at each call, so the responder sees the count shrink as it
// takes frames.
PaxStatus PendingFrames(PaxAdapterHandle, uint32_t, uint32_t* count) {
    *count = static_cast<uint32_t>(g_pending.size());
    return PAX_SUCCESS;
}
// The length goes both ways: on entry it is the room offered, on return the size of the frame. It
// is recorded before the check for an empty queue, so one receive too many would show as an extra
// entry in g_offered.
PaxStatus TakePending(PaxAdapterHandle, uint32_t, void* buffer, uint32_t* length, void*,
                      uint32_t*) {
    g_offered.push_back(*length);
    if (g_pending.empty()) return PAX_NO_RECEIVE_PENDING;
    std::memcpy(buffer, g_pending.front().data(), g_pending.front().size());
    *length = static_cast<uint32_t>(g_pending.front().size());
    g_pending.erase(g_pending.begin());
    return PAX_SUCCESS;
}
PaxStatus CountEcho(PaxAdapterHandle, uint32_t, const void*, uint32_t, uint32_t*) {
    ++g_echoes;
    return PAX_SUCCESS;
}

// The stop command is queued first and an ordinary frame behind it. A responder that left at the
// stop would make one receive and no echo; two receives and one echo are required.
TEST_F(Engine, TheResponderOffersItsWholeBufferAndEchoesWhatFollowsAStop) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    PaxDispatchSlots& slots = PaxGetAdapterStructure(node->AdapterHandle)->Slots;
    slots.GetReceiveResourceCountOnQueue = PendingFrames;
    slots.ReceiveDataAndDescriptorOnQueue = TakePending;
    slots.TransmitDataOnQueue = CountEcho;
    Bytes stop(DGN_COMMAND_FRAME_SIZE, 0);
    // The text starts behind the 14-byte Ethernet header. Its 11 characters are copied with their
    // terminating zero, which makes 12 bytes.
    std::memcpy(stop.data() + 14, "DGN COMMAND", 12);
    stop[DGN_COMMAND_OFFSET] = DGN_COMMAND_STOP;
    Bytes ordinary = Frame(200);
    // Addressed to the port itself, as a peer's frame would be; the pattern's own first six bytes
    // are not this port's address.
    std::memcpy(ordinary.data(), node->MacAddress, 6);
    struct Case {
        uint8_t fabricTag;
        uint32_t offered;
    } cases[] = {{0, 16392}, {1, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fabricTag ? "behind a fabric tag" : "plain");
        // Refilled for each case because the fake removes the frames it hands out.
        g_pending = {stop, ordinary};
        g_offered.clear();
        g_echoes = 0;
        DGN_TXRX_PARAMETERS p{};
        p.AddFabricTag = c.fabricTag;
        uint32_t cancel = 0;
        EXPECT_EQ(_DgnResponderLoop(node, &p, nullptr, &cancel), PAX_SUCCESS);
        EXPECT_EQ(cancel, 1u);
        // Both receives must offer the full room. The fake overwrites the length with the size of
        // the first frame, so a responder that did not set it again would offer just that size to
        // the second.
        EXPECT_EQ(g_offered, std::vector<uint32_t>(2, c.offered));
        EXPECT_EQ(g_echoes, 1u);
        // Two frames were taken but the stop is not counted. The value is 1 in the second case
        // too, so each run of the loop starts its statistics afresh.
        EXPECT_EQ(node->Statistics.PacketsReceived, 1u);
    }
}

// A custom blast counts what each refill of a transmit queue says it sent.
uint32_t g_refills = 0;
uint32_t* g_cancelAtThird = nullptr;
// The third call raises the cancel flag and still reports 5 frames, so a blast that dropped the
// round in which it was cancelled would come to 10 and not 15.
PaxStatus RefillFive(PaxAdapterHandle, uint32_t, uint32_t* count) {
    *count = 5;
    if (++g_refills == 3 && g_cancelAtThird != nullptr) *g_cancelAtThird = 1;
    return PAX_SUCCESS;
}

TEST_F(Engine, ACustomBlastCountsWhatEachRefillSent) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    PaxGetAdapterStructure(node->AdapterHandle)->Slots.RefillTransmitQueue = RefillFive;
    DGN_TXRX_PARAMETERS p{};
    uint32_t cancel = 0;
    g_refills = 0;
    g_cancelAtThird = &cancel;
    // The test measures the increase, so it does not depend on what the counter held after Open().
    const uint64_t before = node->Statistics.PacketsSent;
    EXPECT_EQ(_DgnCustomBlastTransmit(node, &p, nullptr, &cancel), PAX_SUCCESS);
    g_cancelAtThird = nullptr;
    EXPECT_EQ(g_refills, 3u);
    EXPECT_EQ(node->Statistics.PacketsSent - before, 15u);
}

// The forced-speed receive takes every frame pending in a round, also those beyond its count.
uint32_t g_roundFrames = 0;
// Gives its count once and then zero. Frames taken in a test must therefore all come from one
// round, as a second round would find none.
PaxStatus PendingOnce(PaxAdapterHandle, uint32_t, uint32_t* count) {
    *count = g_roundFrames;
    g_roundFrames = 0;
    return PAX_SUCCESS;
}
// Touches neither buffer nor length, which lets the tests pass no buffer at all.
PaxStatus TakeWithoutBuffer(PaxAdapterHandle, uint32_t, void*, uint32_t*, uint32_t*) {
    return PAX_SUCCESS;
}

// Three frames are pending and the limit is 2. The limit is looked at between rounds, not between
// frames, so all three are counted before the receive ends.
TEST_F(Engine, TheForcedSpeedReceiveTakesEveryFramePendingInItsRound) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    PaxDispatchSlots& slots = PaxGetAdapterStructure(node->AdapterHandle)->Slots;
    slots.GetReceiveResourceCountOnQueue = PendingOnce;
    slots.ReceiveDataOnQueue = TakeWithoutBuffer;
    g_roundFrames = 3;
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToReceive = 2;
    uint32_t state = 0;
    EXPECT_EQ(_DgnGenericForcedSpeedReceive(node, nullptr, &p, &state), PAX_SUCCESS);
    // The state starts at 0 and the receive itself sets it to 1 when it is done.
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(node->Statistics.PacketsReceived, 3u);
}

// So does the requester of a peer's packets.
TEST_F(Engine, TheRequesterTakesEveryFramePendingInItsRound) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    PaxDispatchSlots& slots = PaxGetAdapterStructure(node->AdapterHandle)->Slots;
    slots.GetReceiveResourceCountOnQueue = PendingOnce;
    slots.ReceiveDataOnQueue = TakeWithoutBuffer;
    g_roundFrames = 3;
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToReceive = 1;
    uint32_t cancel = 0;
    // The return value is left unchecked; the raised cancel flag shows that the requester ended
    // its exchange, and the statistics show what it took.
    _DgnRequestPeerTransmit(node, nullptr, &p, nullptr, &cancel);
    EXPECT_EQ(cancel, 1u);
    EXPECT_EQ(node->Statistics.PacketsReceived, 3u);
}

TEST_F(Engine, AnAdapterThatCannotBeResetIsNotTested) {
    // Must come before Open(). Open() still expects the initialization to succeed, so the refusal
    // below comes from the preparation of the test run.
    paxtest::TestFamily::SetSlotFiller(FailingReset);
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    DGN_TXRX_PARAMETERS p{};
    uint32_t cancel = 0;
    EXPECT_EQ(DgnTestTransmitAndReceiveLockStep(node, p, nullptr, nullptr, 0, nullptr, &cancel),
              0xC86B600Cu);
    EXPECT_EQ(DgnTestLockStep(node, p, nullptr, 0, nullptr, &cancel), 0xC86B600Cu);
    // Neither entry point reached the engine: the failed reset stops both before any frame is
    // sent.
    EXPECT_EQ(g_lockStepCalls, 0u);
    EXPECT_STREQ(PaxGetStatusCodeText(0xC86B600Cu), "Adapter not ready");
}

TEST_F(Engine, TheLockStepTestRunsItsEngineOnceAndKeepsALoss) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    DGN_TXRX_PARAMETERS p{};
    // Even when told to go on after a missing packet, the entry point must not start the engine a
    // second time or replace its answer.
    p.ContinueOnMissingPacket = 1;
    uint32_t cancel = 0;
    g_lockStepAnswer = 0xC86B7014u;
    EXPECT_EQ(DgnTestTransmitAndReceiveLockStep(node, p, nullptr, nullptr, 0, nullptr, &cancel),
              0xC86B7014u);
    EXPECT_EQ(g_lockStepCalls, 1u);
    // A cancel ends a run without turning what the engine found into a pass: a loss stays a
    // failure, a run cancelled before its first frame checked nothing, and one cancelled after
    // frames that all came back passes.
    struct Cancelled {
        PaxStatus answer;
        // How many frames the fake engine adds to PacketsSent. A cancelled run that succeeded is
        // judged by this: 0 gives 0xC86B701C, 10 gives success.
        uint64_t sent;
        PaxStatus result;
    };
    // Static, like the pointer below, because the lambda has to convert to a plain function
    // pointer. It can capture nothing and may use only objects of static storage duration.
    static const Cancelled kCancelled[] = {
        {0xC86B7014u, 10, 0xC86B7014u},
        {PAX_SUCCESS, 0, 0xC86B701Cu},
        {PAX_SUCCESS, 10, PAX_SUCCESS},
    };
    static const Cancelled* current = nullptr;
    for (const Cancelled& c : kCancelled) {
        current = &c;
        node->TestFunctions.DgnFuncTestTransmitAndReceiveLockStep =
            [](DGN_ADAPTER_NODE* r, DGN_TXRX_PARAMETERS*, const uint8_t*, uint16_t, void*,
               uint32_t* k) {
                // Added, not assigned. The first case leaves 10 here, so the second can count as
                // having sent nothing only if the entry point starts each run's count anew.
                r->Statistics.PacketsSent += current->sent;
                *k = 1;
                return current->answer;
            };
        // The flag is not lowered between the cases, so from the second on it is already 1 at the
        // call. The last case can pass only if the engine is run all the same.
        EXPECT_EQ(DgnTestTransmitAndReceiveLockStep(node, p, nullptr, nullptr, 0, nullptr, &cancel),
                  c.result)
            << std::hex << c.answer << " after " << std::dec << c.sent;
    }
    // The cancel flag is not optional: a null pointer is refused.
    EXPECT_EQ(DgnTestTransmitAndReceiveLockStep(node, p, nullptr, nullptr, 0, nullptr, nullptr),
              PAX_INVALID_PARAMETER);
}

// What the fake media type slot reports; the tests set it per case.
uint32_t g_mediaType = 0;
uint32_t MediaType(PaxAdapterHandle) {
    return g_mediaType;
}
// Names the loopback that ran last. It is emptied before each call, so a call that ran neither
// would be seen.
const char* g_loopbackRun = "";
PaxStatus PhyLoopbackRun(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS*, PaxLinkSettings*, uint16_t, void*,
                         uint32_t*) {
    g_loopbackRun = "PHY";
    return PAX_SUCCESS;
}
PaxStatus TcvrLoopbackRun(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS*, PaxLinkSettings*, uint16_t,
                          void*, uint32_t*) {
    g_loopbackRun = "transceiver";
    return PAX_SUCCESS;
}

// Media type 0 leads to the PHY loopback, 1 and 3 to the transceiver's. The last case also holds 0
// but has no slot to report it, and an adapter that reports no media type must not be taken for
// copper.
TEST_F(Engine, ThePreconfiguredPhyLoopbackTakesTheTransceiverOnAnyMediaButCopper) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    // No preconfigured loopback of the family: the generic one chooses by the media type.
    node->TestFunctions.DgnFuncTestPhyLoopback = PhyLoopbackRun;
    node->TestFunctions.DgnFuncTestTcvrLoopback = TcvrLoopbackRun;
    struct Case {
        const char* what;
        PaxSlotGetMediaType slot;
        uint32_t media;
        const char* run;
    } cases[] = {
        {"copper", MediaType, 0, "PHY"},
        {"fibre", MediaType, 1, "transceiver"},
        {"SerDes", MediaType, 3, "transceiver"},
        {"none reported (0xFFFF)", nullptr, 0, "transceiver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaxGetAdapterStructure(node->AdapterHandle)->Slots.GetMediaType = c.slot;
        g_mediaType = c.media;
        g_loopbackRun = "";
        uint32_t cancel = 0;
        EXPECT_EQ(_DgnPreconfiguredPhyLoopback(node, &cancel), PAX_SUCCESS);
        EXPECT_STREQ(g_loopbackRun, c.run);
    }
}

// The two 10 Mbit speeds are forced with autonegotiation off, the 100 Mbit ones keep their duplex
// with it on, and half duplex at 1000 becomes full duplex. A speed outside the known ones, such as
// 0x80, forces nothing and leaves autonegotiation on.
TEST_F(Engine, ForcedSpeedsKeepTheDuplexAskedFor) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    node->TestFunctions.DgnFuncForcedSpeedReceive = KeepLink;
    struct Case {
        uint32_t speed;
        uint8_t autoneg;
        uint32_t forced;
    } cases[] = {
        {PAX_LINK_10_HALF, 0, PAX_LINK_10_HALF},     {PAX_LINK_10_FULL, 0, PAX_LINK_10_FULL},
        {PAX_LINK_100_HALF, 1, PAX_LINK_100_HALF},   {PAX_LINK_100_FULL, 1, PAX_LINK_100_FULL},
        {PAX_LINK_1000_HALF, 1, PAX_LINK_1000_FULL}, {0x80, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Cleared so that a call that never reached KeepLink would leave zeros and not the
        // settings of the case before.
        g_forced = {};
        EXPECT_EQ(DgnTestForcedSpeedReceive(node, c.speed, 10, nullptr), PAX_SUCCESS);
        EXPECT_EQ(g_forced.AutoNegEnabled, c.autoneg);
        EXPECT_EQ(g_forced.ForcedSpeedDuplex, c.forced);
        // With no forced speed there is no single value to expect in the advertised speeds, so
        // they are left unchecked.
        if (c.forced != 0) {
            EXPECT_EQ(g_forced.AutoNegAdvertisedSpeedDuplex, c.forced);
        }
    }
}

TEST_F(Engine, RandomConfigurationsWriteOnlyTheCallersEntries) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(node->AdapterHandle);
    // The adapter holds four security associations and four filters; the caller's tables two.
    adapter->IpSecConfiguration.Value = 4;
    adapter->TupleFilterConfiguration.SelectionIndex = 4;
    // The guard lies directly behind the two entries and has room for two more. Code that went by
    // the adapter's four would write into it and not into unrelated memory.
    struct {
        PaxIpSecSaEntry Entries[2];
        uint8_t Guard[2 * sizeof(PaxIpSecSaEntry)];
    } sa;
    std::memset(&sa, 0xEE, sizeof sa);
    PaxIpSecConfiguration ipsec{};
    ipsec.SaTable = sa.Entries;
    ipsec.Value = 2;
    EXPECT_EQ(DgnSetRandomIpSecConfiguration(node, &ipsec), PAX_SUCCESS);
    // One changed byte in the guard is enough to fail, as 0xEE was written to all of it
    // beforehand.
    EXPECT_EQ(Bytes(sa.Guard, sa.Guard + sizeof sa.Guard), Bytes(sizeof sa.Guard, 0xEE));
    struct {
        PaxTupleFilterPair Entries[2];
        uint8_t Guard[2 * sizeof(PaxTupleFilterPair)];
    } tuples;
    std::memset(&tuples, 0xEE, sizeof tuples);
    PaxTupleFilterConfiguration tuple{};
    tuple.Table = tuples.Entries;
    tuple.SelectionIndex = 2;
    adapter->TupleFilterConfiguration.SelectionIndex = 4;
    DgnSetRandomTupleFilterConfiguration(node, &tuple);
    EXPECT_EQ(Bytes(tuples.Guard, tuples.Guard + sizeof tuples.Guard),
              Bytes(sizeof tuples.Guard, 0xEE));
    // A command's data beyond the frame's 70 bytes is refused before anything is sent.
    const uint8_t to[6] = {0x02, 0, 0, 0, 0, 1};
    uint8_t data[71] = {};
    // The two calls mark the limit from both sides: 71 bytes are refused as a parameter, while 70
    // get past that check and end in a different status.
    EXPECT_EQ(DgnSendCommand(node, to, 5, data, 71), PAX_INVALID_PARAMETER);
    EXPECT_EQ(DgnSendCommand(node, to, 5, data, 70), PAX_NOT_IMPLEMENTED);
}

// The random five-tuple entries take each field from one draw of the generator (0 to 32767),
// then the selector and the queue, mask, priority and enable bytes of the entry's index.
TEST_F(Engine, RandomTupleFiltersTakeOneDrawPerField) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    // The adapter has no filters of its own here, while the caller's table has eight. All eight
    // must be filled, so the caller's count decides in this direction as well.
    PaxGetAdapterStructure(node->AdapterHandle)->TupleFilterConfiguration.SelectionIndex = 0;
    PaxTupleFilterPair entries[8];
    // A field left unwritten would read as 0xEE bytes, which is above the 0x7FFF allowed below.
    std::memset(entries, 0xEE, sizeof entries);
    PaxTupleFilterConfiguration tuple{};
    tuple.Table = entries;
    tuple.SelectionIndex = 8;
    DgnSetRandomTupleFilterConfiguration(node, &tuple);
    uint32_t queues = PaxGetReceiveQueueCount(node->AdapterHandle);
    // The remainder below needs a divisor of at least 1, so a count of zero is treated as one
    // queue.
    if (queues == 0) queues = 1;
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(entries[i].SourceValue, 0x7FFFu);
        EXPECT_LE(entries[i].DestinationValue, 0x7FFFu);
        EXPECT_EQ(entries[i].Selector, i % 3);
        const Bytes rest(entries[i].Reserved, entries[i].Reserved + 5);
        // With four queues, entry 6 holds 2, 6, 7, 1, 0 and entry 7 holds 3, 7, 1, 1, 0. The third
        // byte runs from 1 to 7 and starts over, which takes eight entries to see.
        EXPECT_EQ(rest, Bytes({static_cast<uint8_t>(i % queues), static_cast<uint8_t>(i % 31),
                               static_cast<uint8_t>(i % 7 + 1), 1, 0}));
    }
}

// Of the security associations' modes only the ESP modes 1 and 2 have their trailer made in
// software; the frame of any other mode ends where its payload does.
TEST_F(Engine, OnlyEspModesOneAndTwoGetASoftwareTrailer) {
    DGN_ADAPTER_NODE* node = Open();
    ASSERT_NE(node, nullptr);
    // The lengths expected below hold for an adapter with this feature bit clear, so the test
    // stops if it is set.
    ASSERT_EQ(PaxGetEnabledFeatures(node->AdapterHandle) & 0x2000, 0u);
    PaxIpSecConfiguration& ipsec = PaxGetAdapterStructure(node->AdapterHandle)->IpSecConfiguration;
    // The table set below is a local array, so the adapter's own pointer is kept and put back
    // before the fixture releases the adapter.
    void* const kept = ipsec.SaTable;
    PaxIpSecSaEntry table[1] = {};
    ipsec.SaTable = table;
    // Selects the first entry, the only one in the local table.
    ipsec.CurrentSa = 0;
    DGN_TXRX_PARAMETERS* params = DgnAllocateTxrxParameters(1);
    ASSERT_NE(params, nullptr);
    std::vector<uint8_t> frame(DGN_MAX_FRAME_SIZE);
    const struct {
        uint32_t mode;
        bool trailer;
    } kCases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {7, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        table[0].Mode = c.mode;
        // The shift binds tighter than the or, which gives 0xFF060000. Format and size are set
        // again for each mode because the builder gets the record through a pointer it may write
        // to.
        params->PacketFormat = 0xFF000000u | 6u << 16;
        params->PacketSize = 200;
        const uint16_t length = _DgnBuildIpsecTestPacket(node, params, nullptr, 0, nullptr,
                                                         DGN_HEADER_TCP, frame.data());
        ASSERT_NE(length, 0u);
        // 200 bytes are asked for, so a longer frame means that a trailer was added.
        EXPECT_EQ(length > 200, c.trailer) << length;
        // The IPv4 total length covers what the frame holds behind its Ethernet header.
        EXPECT_EQ(frame[16] << 8 | frame[17], length - 14);
    }
    // The record came from the library's allocator and goes back through the library's own release
    // function, not through delete or free.
    PaxFreeAllocatedMemory(params, __FILE__, __LINE__);
    ipsec.SaTable = kept;
}

TEST(Services, StatusTextsAreCutToTheCallersBuffer) {
    char buffer[32];
    // One byte too few: "Not Implemented" has 15 characters and needs 16 with its terminator. The
    // call keeps 14 characters, terminates them and reports 16 as the length to come back with.
    uint32_t length = 15;
    // Filled with a visible character so that a text without its terminator would not compare
    // equal.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(DgnGetStatusCodeString(PAX_NOT_IMPLEMENTED, buffer, &length), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(std::string(buffer), "Not Implemente");
    EXPECT_EQ(length, 16u);
    length = 16;
    EXPECT_EQ(DgnGetStatusCodeString(PAX_NOT_IMPLEMENTED, buffer, &length), PAX_SUCCESS);
    EXPECT_EQ(std::string(buffer), "Not Implemented");
    EXPECT_EQ(DgnGetStatusCodeString(PAX_NOT_IMPLEMENTED, buffer, nullptr), PAX_INVALID_PARAMETER);
}

// The names are compared exactly as the table spells them. A number without a row, be it a gap
// such as 9 or a value far out of range, answers "Unknown" and never null, which EXPECT_STREQ
// would tell apart.
TEST(Services, EveryTypeAnswersItsName) {
    struct Case {
        uint32_t type;
        const char* name;
    } cases[] = {
        {1, "EEPROM"},          {7, "Tranceiver Loopback"}, {11, "Link"},    {16, "Korvash(R) RMX"},
        {31, "RX Filters"},     {65, "PCS PHY Loopback"},   {62, "Unknown"}, {9, "Unknown"},
        {0xFFFFFFFF, "Unknown"}};
    for (const Case& c : cases) EXPECT_STREQ(DgnGetTestName(c.type), c.name) << c.type;
    // Every row names its type; a type twice is named by its first row.
    for (size_t i = 0; i < DgnTestNameCount; ++i) {
        const DGN_TEST_NAME& row = DgnTestNames[i];
        // Type 31 has more than one row, and a later one need not match the answer; the case above
        // checks the name it must give.
        if (row.Type == 31) continue;
        EXPECT_STREQ(DgnGetTestName(static_cast<uint32_t>(row.Type)), row.Name);
    }
}

// The named test types hold the numbers callers pass and `dgn-host names` prints (written here as
// literals, the interface as callers know it, not read from the header), each names the
// dispatcher's row of its number, and every row of the name table up to the highest of them has a
// named type.
TEST(Services, TheTestTypeNamesHoldTheDispatchersNumbers) {
    struct Case {
        uint32_t named;
        uint32_t number;
        const char* name;  // "Unknown": a type that runs a test the name table does not name
    } cases[] = {
        {DGN_TEST_TYPE_EEPROM, 1, "EEPROM"},
        {DGN_TEST_TYPE_FIFO, 2, "FIFO"},
        {DGN_TEST_TYPE_REGISTER, 3, "Register"},
        {DGN_TEST_TYPE_INTERRUPT, 4, "Interrupt"},
        {DGN_TEST_TYPE_MAC_LOOPBACK, 5, "MAC Loopback"},
        {DGN_TEST_TYPE_PHY_LOOPBACK, 6, "PHY Loopback"},
        {DGN_TEST_TYPE_TRANSCEIVER_LOOPBACK, 7, "Tranceiver Loopback"},
        {DGN_TEST_TYPE_EXTERNAL_LOOPBACK, 8, "External Loopback"},
        {DGN_TEST_TYPE_LINK, 11, "Link"},
        {DGN_TEST_TYPE_NETWORK, 12, "Network"},
        {DGN_TEST_TYPE_TDR, 13, "TDR"},
        {DGN_TEST_TYPE_IP_SECURITY, 14, "IPSecurity"},
        {DGN_TEST_TYPE_MODEM, 15, "Modem"},
        {DGN_TEST_TYPE_RMX, 16, "Korvash(R) RMX"},
        {DGN_TEST_TYPE_LOOPBACK, 17, "Loopback"},
        {DGN_TEST_TYPE_EXTENDED_LOOPBACK, 18, "Extended Loopback"},
        {DGN_TEST_TYPE_TSO, 19, "TSO"},
        {DGN_TEST_TYPE_TX_CHECKSUM_OFFLOAD, 20, "TX Checksum Offload"},
        {DGN_TEST_TYPE_RX_CHECKSUM_OFFLOAD, 21, "RX Checksum Offload"},
        {DGN_TEST_TYPE_VLAN, 22, "VLAN"},
        {DGN_TEST_TYPE_QSPLIT, 23, "Qsplit"},
        {DGN_TEST_TYPE_NFS, 24, "NFS"},
        {DGN_TEST_TYPE_DCE, 25, "DCE"},
        {DGN_TEST_TYPE_RX_QUEUES, 26, "Rx Queues"},
        {DGN_TEST_TYPE_LANSEAL, 27, "Lanseal"},
        {DGN_TEST_TYPE_IPSEC, 28, "IPSec"},
        {DGN_TEST_TYPE_IPSEC_WITH_TSO, 29, "IPSec w/ TSO"},
        {DGN_TEST_TYPE_TIME_SYNC, 30, "Time Sync"},
        {DGN_TEST_TYPE_RX_FILTERS, 31, "RX Filters"},
        {DGN_TEST_TYPE_FIVE_TUPLE_FILTERS, 32, "5 tuple filter Offload"},
        {DGN_TEST_TYPE_SCTP_TX_CRC, 33, "SCTP Crc Offload"},
        {DGN_TEST_TYPE_BCN_CM_TAG, 34, "BCN CM Tag Offload"},
        {DGN_TEST_TYPE_SHORT_BCN_RX_FILTERS, 35, "Short BCN Rx Filters"},
        {DGN_TEST_TYPE_BCN_RX_FILTER, 36, "BCN RX Filter"},
        {DGN_TEST_TYPE_RSC, 37, "RSC Offload"},
        {DGN_TEST_TYPE_IOV, 38, "IOV"},
        {DGN_TEST_TYPE_FCOE, 39, "FCoE Tx/Rx Features"},
        {DGN_TEST_TYPE_SCTP_RX_CRC, 40, "SCTP Rx CRC Offload"},
        {DGN_TEST_TYPE_RSS, 41, "RSS Offload"},
        {DGN_TEST_TYPE_PHY_POWER_DOWN, 42, "PHY Power Down"},
        {DGN_TEST_TYPE_PHY_LINK_DISCONNECT, 43, "PHY Link Disconnect"},
        {DGN_TEST_TYPE_MSIX_INTERRUPTS, 44, "MSIX Interrupts"},
        {DGN_TEST_TYPE_STEERWELL, 45, "Steerwell filter Offload"},
        {DGN_TEST_TYPE_WAKE_UP_FILTERS, 46, "Wake Up Filters"},
        {DGN_TEST_TYPE_HW_ALARMS, 47, "HW Alarms"},
        {DGN_TEST_TYPE_EEE, 48, "EEE"},
        {DGN_TEST_TYPE_SHADOW_RAM, 49, "Unknown"},
        {DGN_TEST_TYPE_DMA_COALESCING, 50, "Unknown"},
        {DGN_TEST_TYPE_QAV_ONE_QUEUE, 51, "Unknown"},
        {DGN_TEST_TYPE_QAV_TWO_QUEUES, 52, "Unknown"},
        {DGN_TEST_TYPE_QAV_MIXED_QUEUES, 53, "Unknown"},
        {DGN_TEST_TYPE_QAV_CONSTANT_INTERVALS, 54, "Unknown"},
        {DGN_TEST_TYPE_NVM_SECURITY, 55, "NVM Security"},
        {DGN_TEST_TYPE_SWITCH_LOOPBACK, 56, "Switch Loopback"},
        {DGN_TEST_TYPE_NVGRE_FILTERING, 57, "NVGRE Filtering"},
        {DGN_TEST_TYPE_NVGRE_OFFLOAD, 58, "NVGRE Offload"},
        {DGN_TEST_TYPE_VXLAN_FILTERING, 59, "VXLAN Filtering"},
        {DGN_TEST_TYPE_VXLAN_OFFLOAD, 60, "VXLAN Offload"},
        {DGN_TEST_TYPE_PUSH_MODE_TX, 61, "Push Mode TX"},
        {DGN_TEST_TYPE_PE_BASIC, 62, "Unknown"},
        {DGN_TEST_TYPE_FLASH, 63, "Unknown"},
        {DGN_TEST_TYPE_NVM_AUTOLOAD, 64, "NVM Autoload"},
        {DGN_TEST_TYPE_PCS_PHY_LOOPBACK, 65, "PCS PHY Loopback"},
        {DGN_TEST_TYPE_PORT_VLAN, 66, "Unknown"},
    };
    // Ordered, so its last element is the highest number named in the cases, 66. Both loops below
    // use it as their limit.
    std::set<uint32_t> numbers;
    for (const Case& c : cases) {
        EXPECT_EQ(c.named, c.number) << c.name;
        EXPECT_STREQ(DgnGetTestName(c.named), c.name) << c.number;
        // The insertion fails for a number already present, which catches two names that were
        // given the same value.
        EXPECT_TRUE(numbers.insert(c.named).second) << c.number << " named twice";
    }
    for (size_t i = 0; i < DgnTestNameCount; ++i) {
        const auto type = static_cast<uint32_t>(DgnTestNames[i].Type);
        // Rows beyond the highest named number are let through; below it there is no exception. A
        // row of type 9 or 10, for which there is no case, would fail here.
        if (type > *numbers.rbegin()) continue;
        EXPECT_EQ(numbers.count(type), 1u)
            << type << " " << DgnTestNames[i].Name << " has no named type";
    }
    // The numbers callers know stay where they are: each row of the dispatcher's table up to the
    // highest of them has its case here. A type added after them needs none (its row is its
    // whole entry), but it cannot take a number below the highest known one unseen.
    for (size_t i = 0; i < DgnTestTypeRowCount; ++i) {
        const auto type = static_cast<uint32_t>(DgnTestTypeRows[i].Type);
        if (type > *numbers.rbegin()) continue;
        EXPECT_EQ(numbers.count(type), 1u)
            << "the dispatcher's row of type " << type << " has no case";
    }
    // At least, not equal: types may be added above the named ones without touching this test.
    EXPECT_GE(DGN_HIGHEST_TEST_TYPE, *numbers.rbegin());
}

}  // namespace
