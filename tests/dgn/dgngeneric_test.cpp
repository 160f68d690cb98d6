// The tests' shared helpers on records of the test family: the link reset of a test into the
// record's loopback mode (without a link-state read), the result text of the external loopback
// (never written when the caller gave none), and the multi-queue receive without link.
#include "dgn/src/dgngeneric.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnfamilytests.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"
#include "tests/dgn/dgnmachine.h"

namespace {

std::vector<PaxLinkSettings> g_resets;
uint32_t g_stateRecords = 0;  // resets asked to read the link state into a record
PaxStatus g_resetAnswer = PAX_SUCCESS;
PaxStatus RecordReset(PaxAdapterHandle, PaxLinkSettings* settings, PaxLinkState* state) {
    g_resets.push_back(*settings);
    if (state != nullptr) ++g_stateRecords;
    return g_resetAnswer;
}
void ResetLinkSlot(PaxAdapterHandle handle) {
    PaxGetAdapterStructure(handle)->Slots.ResetLink = RecordReset;
}

class Helpers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_->ok());
        g_resets.clear();
        g_resetAnswer = PAX_SUCCESS;
        paxtest::TestFamily::SetSlotFiller(ResetLinkSlot);
        ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &head_), PAX_SUCCESS);
        for (DGN_ADAPTER_LIST_ELEMENT* e = head_; e != nullptr; e = e->Next)
            if (dgntest::LocationText(e->Node.Location.LocationWord) == "0000:03:00.0")
                node_ = &e->Node;
        ASSERT_NE(node_, nullptr);
        ASSERT_EQ(DgnInitializeAdapter(0x80000000, node_), PAX_SUCCESS);
    }
    void TearDown() override {
        if (node_ != nullptr) DgnReleaseAdapter(node_);
        DgnFreeAdapterList(&head_);
        paxtest::TestFamily::SetSlotFiller(nullptr);
    }

    std::unique_ptr<dgntest::Machine> machine_ = std::make_unique<dgntest::Machine>();
    DGN_ADAPTER_LIST_ELEMENT* head_ = nullptr;
    DGN_ADAPTER_NODE* node_ = nullptr;
};

TEST_F(Helpers, TheLinkResetOfATestTakesTheCallersSettingsOrTheRecordsLoopback) {
    PaxLinkSettings given{};
    given.Size = sizeof given;
    given.LoopbackMode = PAX_LOOPBACK_MODE_PHY;
    given.ForcedSpeedDuplex = PAX_LINK_100_FULL;
    struct Case {
        const char* what;
        PaxLinkSettings* link;
        uint32_t recordMode;
        PaxStatus answer;
        PaxStatus result;
        size_t resets;
        uint32_t mode, forced;
    } cases[] = {
        {"the caller's settings", &given, PAX_LOOPBACK_MODE_MAC, PAX_SUCCESS, PAX_SUCCESS, 1,
         PAX_LOOPBACK_MODE_PHY, PAX_LINK_100_FULL},
        {"the record's loopback, forced", nullptr, PAX_LOOPBACK_MODE_MAC, PAX_SUCCESS, PAX_SUCCESS,
         1, PAX_LOOPBACK_MODE_MAC, 0x8000},
        {"no link in the loopback is no failure", nullptr, PAX_LOOPBACK_MODE_SWITCH,
         PAX_ADAPTER_NO_LINK, PAX_SUCCESS, 1, PAX_LOOPBACK_MODE_SWITCH, 0x8000},
        {"another failure is one", &given, 0, PAX_HARDWARE_FAILURE, PAX_HARDWARE_FAILURE, 1,
         PAX_LOOPBACK_MODE_PHY, PAX_LINK_100_FULL},
        {"no settings and no loopback: the link is left alone", nullptr, 0, PAX_SUCCESS,
         PAX_NOT_IMPLEMENTED, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_resets.clear();
        g_stateRecords = 0;
        g_resetAnswer = c.answer;
        node_->DefaultLoopbackMode = c.recordMode;
        EXPECT_EQ(_DgnResetLinkForTest(node_, c.link), c.result);
        ASSERT_EQ(g_resets.size(), c.resets);
        // The reset reads no link state: the test waits for its link itself.
        EXPECT_EQ(g_stateRecords, 0u);
        if (c.resets == 0) continue;
        EXPECT_EQ(g_resets[0].LoopbackMode, c.mode);
        EXPECT_EQ(g_resets[0].ForcedSpeedDuplex, c.forced);
        if (c.link == nullptr) {
            EXPECT_EQ(g_resets[0].AutoNegEnabled, 0);
        }
    }
}

TEST_F(Helpers, AFailedExternalLoopbackTellsTheSpeedInTheTextGivenAndWritesNoneWithout) {
    // The test family never reports link: each attempt ends "Adapter has no link".
    DGN_EXTERNAL_SPEED speed{};
    speed.Mbps = 1000;
    speed.SpeedBits = 0x8000;
    speed.PacketFormat = 0xFF020000;
    char text[DGN_RESULT_TEXT_SIZE];
    std::memset(text, 'x', sizeof text);
    _DgnClearResultText(text);
    EXPECT_EQ(_DgnExternalLoopbackAtSpeed(node_, speed, 10, text, nullptr), PAX_ADAPTER_NO_LINK);
    EXPECT_STREQ(text, "External Loopback Test failed loopback at 1000Mbps.\n");
    // Five attempts, each resetting the link into external loopback, then loopback off again.
    ASSERT_EQ(g_resets.size(), 6u);
    EXPECT_EQ(g_resets[0].LoopbackMode, PAX_LOOPBACK_MODE_EXTERNAL);
    EXPECT_EQ(g_resets[0].ForcedSpeedDuplex, 0x8000u);
    EXPECT_EQ(g_resets[5].LoopbackMode, PAX_LOOPBACK_MODE_NONE);
    // Without a text the same run only answers.
    EXPECT_EQ(_DgnExternalLoopbackAtSpeed(node_, speed, 10, nullptr, nullptr), PAX_ADAPTER_NO_LINK);
    // An appended line is cut to the text's size.
    for (int i = 0; i < 10; ++i) _DgnAppendResultText(text, "%s\n", std::string(60, 'y').c_str());
    EXPECT_EQ(std::strlen(text), DGN_RESULT_TEXT_SIZE - 1);
}

PaxStatus g_featuresAnswer = PAX_SUCCESS;
PaxStatus AnswerFeatures(PaxAdapterHandle, uint32_t) {
    return g_featuresAnswer;
}

// The preparation fails only where the offloads asked for could not be set, a family without a
// feature operation ("Not Implemented") among them; without parameters nothing is set.
TEST_F(Helpers, ThePreparationFailsWhereTheOffloadsAskedForCannotBeSet) {
    struct Case {
        const char* what;
        bool params;
        PaxSlotSetEnabledFeatures slot;
        PaxStatus answer;
        PaxStatus result;
    } cases[] = {
        {"set", true, AnswerFeatures, PAX_SUCCESS, PAX_SUCCESS},
        {"refused", true, AnswerFeatures, PAX_HARDWARE_FAILURE, PAX_INVALID_PARAMETER},
        {"no feature operation", true, nullptr, PAX_SUCCESS, PAX_INVALID_PARAMETER},
        {"no parameters", false, nullptr, PAX_SUCCESS, PAX_SUCCESS},
    };
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(node_->AdapterHandle);
    for (const Case& c : cases) {
        adapter->SupportedFeatures = 0x100;
        adapter->EnabledFeatures = 0;
        adapter->Slots.SetEnabledFeatures = c.slot;
        g_featuresAnswer = c.answer;
        DGN_TXRX_PARAMETERS p{};
        p.DontResetAdapter = 1;
        p.DontStartAdapter = 1;
        p.EnableOffloads = 0x100;
        EXPECT_EQ(_DgnStartAdapterForTest(node_, c.params ? &p : nullptr, nullptr, 0), c.result)
            << c.what;
    }
}

DGN_TXRX_PARAMETERS g_handed{};
PaxStatus RecordParameters(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS* p, PaxLinkSettings*, uint32_t*) {
    g_handed = *p;
    return PAX_SUCCESS;
}

// The offload tests hand their slot the offload parameter set with only the test's own changes:
// the packet format stays 0 where the test names none, and is the test's where it names one.
TEST_F(Helpers, AnOffloadTestHandsItsSlotTheOffloadSetWithItsOwnChanges) {
    struct Case {
        const char* what;
        PaxStatus (*entry)(DGN_ADAPTER_NODE*, PaxLinkSettings*, uint32_t*);
        DgnFuncTestNfsFn* slot;
        uint32_t format;
        int32_t minSize;
    } cases[] = {
        {"file service", DgnTestNfs, &node_->TestFunctions.DgnFuncTestNfs, 0, 512},
        {"queue split", DgnTestQsplit, &node_->TestFunctions.DgnFuncTestQsplit, 0xFF190001, 64},
    };
    for (const Case& c : cases) {
        *c.slot = RecordParameters;
        g_handed = {};
        uint32_t cancel = 0;
        ASSERT_EQ(c.entry(node_, nullptr, &cancel), PAX_SUCCESS) << c.what;
        EXPECT_EQ(g_handed.PacketFormat, c.format) << c.what;
        EXPECT_EQ(g_handed.MaxRandomPacketSize, 4096u) << c.what;
        EXPECT_EQ(g_handed.PacketSize, 1008u) << c.what;
        EXPECT_EQ(g_handed.MinRandomPacketSize, c.minSize) << c.what;
        EXPECT_EQ(g_handed.VerifyReceiveData, 1) << c.what;
    }
}

TEST_F(Helpers, TheMultiQueueReceiveWithoutLinkGivesUpAfterTheLinkWait) {
    const uint64_t before = PaxReadPerformanceCounter();
    uint32_t cancel = 0;
    EXPECT_EQ(_DgnGenericMultiQueueReceive(node_, &cancel), PAX_ADAPTER_NO_LINK);
    const uint64_t ms = (PaxReadPerformanceCounter() - before) / PaxGetCountsPerMillisecond();
    EXPECT_GE(ms, DGN_LINK_TIMEOUT_MS);
    EXPECT_LT(ms, DGN_LINK_TIMEOUT_MS + 1000);
}

}  // namespace
