// On a port of the 40 GbE model: a port that the switch keeps to itself (a port of the switch
// only lists no link or PHY-side test, a restricted port no loopback test, and either takes
// switch loopback as its test loopback mode; an ordinary port lists both and keeps MAC
// loopback), the list in an array too small for it, and the family's lock-step engine of eight
// frames at a time in MAC loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module5/fty_diag.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxadapter.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

class SwitchPort : public ftytest::FtyFixture {
  protected:
    void SetUp() override {
        ftytest::Adapter adapter;
        adapter.deviceId = FTY_DEVID_PHYEEPROM;  // lists PHY, PCS and external loopbacks
        adapter.openFlags = ftytest::kUpdateOpenFlags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        node_.AdapterHandle = handle();
        ASSERT_EQ(PaxGetAdapterLocation(handle(), &node_.Location), PAX_SUCCESS);
    }
    std::vector<uint32_t> Supported() {
        uint32_t codes[64] = {};
        uint32_t count = 64;
        EXPECT_EQ(_DgnFtyGetSupportedTests(&node_, &count, codes), PAX_SUCCESS);
        return std::vector<uint32_t>(codes, codes + std::min<uint32_t>(count, 64));
    }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(SwitchPort, TheSwitchOnlyAndRestrictedPortsListAndLoopAsTheSwitchKeepsThem) {
    struct Case {
        const char* what;
        uint32_t portMode;
        uint8_t restricted;
        std::vector<uint32_t> listed, absent;
        uint32_t mode;
    } cases[] = {
        {"an ordinary port", 0, 0, {11, 56, 8, 6, 65, 47, 12, 19}, {}, PAX_LOOPBACK_MODE_MAC},
        {"a port of the switch only",
         PAX_FTY_PORT_MODE_SWITCH_ONLY,
         0,
         {4, 56, 19, 22},
         {11, 5, 8, 6, 65, 47, 12},
         PAX_LOOPBACK_MODE_SWITCH},
        {"a restricted port",
         0,
         1,
         {1, 3, 11, 4},
         {56, 8, 6, 65, 12, 19, 22},
         PAX_LOOPBACK_MODE_SWITCH},
    };
    PaxFtyAdapter* block = _PaxFtyPrivateOf(handle());
    ASSERT_NE(block, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        block->PortMode = c.portMode;
        block->RestrictedPort = c.restricted;
        ASSERT_EQ(_DgnFtyPostInitializeHook(&node_, ftytest::kUpdateOpenFlags), PAX_SUCCESS);
        EXPECT_EQ(node_.DefaultLoopbackMode, c.mode);
        const std::vector<uint32_t> list = Supported();
        for (uint32_t code : c.listed)
            EXPECT_NE(std::find(list.begin(), list.end(), code), list.end()) << code;
        for (uint32_t code : c.absent)
            EXPECT_EQ(std::find(list.begin(), list.end(), code), list.end()) << code;
    }
    block->PortMode = 0;
    block->RestrictedPort = 0;
}

TEST_F(SwitchPort, AnArrayTooSmallForTheListGetsWhatFitsAndTheFullCount) {
    const std::vector<uint32_t> whole = Supported();
    ASSERT_GT(whole.size(), 5u);
    for (uint32_t capacity : {0u, 5u}) {
        SCOPED_TRACE(capacity);
        std::vector<uint32_t> codes(8, 0xEEEEEEEE);
        uint32_t count = capacity;
        EXPECT_EQ(_DgnFtyGetSupportedTests(&node_, &count, codes.data()), PAX_NOT_ENOUGH_SPACE);
        EXPECT_EQ(count, whole.size());
        for (uint32_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(codes[i], i < capacity ? whole[i] : 0xEEEEEEEE) << i;
    }
}

// A record opened for tests (transmit and receive set up) on the fixture's port, in MAC
// loopback with its units on.
class BatchLockStep : public ftytest::FtyFixture {
  protected:
    void Start(const std::vector<std::string>& faults) {
        ftytest::Adapter adapter;
        adapter.faults = faults;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head_), PAX_SUCCESS);
        PaxDeviceLocation location{};
        ASSERT_EQ(PaxGetAdapterLocation(handle(), &location), PAX_SUCCESS);
        for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
            if (e->Node.Location.LocationWord == location.LocationWord) node_ = &e->Node;
        ASSERT_NE(node_, nullptr);
        ASSERT_EQ(DgnInitializeAdapter(kTestOpenFlags, node_), PAX_SUCCESS);
        const PaxAdapterHandle h = node_->AdapterHandle;
        ASSERT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
        PaxLinkSettings link{};
        link.Size = sizeof link;
        ASSERT_EQ(PaxGetLinkSettings(h, &link), PAX_SUCCESS);
        link.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, &link, &state);
        ASSERT_EQ(state.LoopbackMode, PAX_LOOPBACK_MODE_MAC);
        PaxReadAdapterMacAddress(h, node_->MacAddress);
        PaxSetTransmitUnit(h, true);
        PaxSetReceiveUnit(h, true);
        DgnClearStatistics(node_);
    }
    void Stop() {
        if (node_ != nullptr) {
            PaxStopAdapter(node_->AdapterHandle);
            DgnReleaseAdapter(node_);
        }
        node_ = nullptr;
        DgnFreeAdapterList(&head_);
        Close();
    }
    void TearDown() override { Stop(); }
    static constexpr uint32_t kTestOpenFlags = 0xF8000000;
    DGN_ADAPTER_LIST_ELEMENT* head_ = nullptr;
    DGN_ADAPTER_NODE* node_ = nullptr;
};

DGN_TXRX_PARAMETERS Frames(uint64_t count) {
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = p.PacketsToReceive = count;
    p.PacketSize = 512;
    p.PacketFormat = 0xFF020001;
    p.PacketVerifyPercentage = 100;
    p.VerifyReceiveData = p.ConfirmEveryTransmit = 1;
    return p;
}

TEST_F(BatchLockStep, FramesGoOutEightAtATimeAndALostOrCorruptedOneEndsTheRun) {
    struct Case {
        const char* fault;
        uint64_t asked;
        uint8_t continueOnMissing;
        PaxStatus result;
        uint64_t sent, received, verified, errors;
    } cases[] = {
        // Whole batches: 20 frames asked for are three batches.
        {nullptr, 20, 0, PAX_SUCCESS, 24, 24, 24, 0},
        // The 12th frame is in the second batch: the first came back whole and verified; of the
        // second seven came, the wait for its eighth was in vain and none was compared.
        {"frames.drop=12", 40, 0, DGN_EXPECTED_PACKET_NOT_RECEIVED, 16, 15, 8, 0},
        // Going on past it, batches go out until 40 frames came back whole, and the run still
        // fails.
        {"frames.drop=12", 40, 1, DGN_EXPECTED_PACKET_NOT_RECEIVED, 48, 47, 40, 0},
        // A corrupted 12th frame: the batch is received again, nothing more comes, and the
        // run fails validation with one error counted.
        {"frames.corrupt=12", 40, 0, DGN_PACKET_FAILED_VALIDATION, 16, 16, 11, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "no fault");
        Start(c.fault != nullptr ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        DGN_TXRX_PARAMETERS p = Frames(c.asked);
        p.ContinueOnMissingPacket = c.continueOnMissing;
        uint32_t cancel = 0;
        EXPECT_EQ(_DgnFtyTestTransmitAndReceiveLockStep(node_, &p, node_->MacAddress, 0, nullptr,
                                                        &cancel),
                  c.result);
        EXPECT_EQ(node_->Statistics.PacketsSent, c.sent);
        EXPECT_EQ(node_->Statistics.PacketsReceived, c.received);
        EXPECT_EQ(node_->Statistics.VerifyErrors, c.errors);
        EXPECT_EQ(node_->Statistics.VerifySuccesses, c.verified);
        Stop();
    }
}

TEST(BatchLockStepArguments, WithoutARecordNothingRuns) {
    DGN_TXRX_PARAMETERS p{};
    EXPECT_EQ(_DgnFtyTestTransmitAndReceiveLockStep(nullptr, &p, nullptr, 0, nullptr, nullptr),
              PAX_INVALID_PARAMETER);
}

}  // namespace
