// The EEE switch and the EEE test on a Telva port of the simulated gigabit controller in this
// process, where the model's registers can be read: the library reads the enable where the chip
// code writes it, the test leaves EEE on or off as it found it, forced auto-negotiation off and
// its caller's cancel flag 0, and its callback ends the traffic once the link leaves low power
// idle, or after 30 s when it never does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgneee.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfunctiontable.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

constexpr uint32_t kEeeControl = 0x0E30, kEeeEnable = 0x70000, kEeeForced = 1u << 28;

class EeePortTests : public gbmtest::GbmFixture {
  protected:
    void Open() {
        ASSERT_EQ(OpenPort({.macType = 65}, {}, {}, PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM),
                  PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    }
    // The three enables as the library reports them: all on, all off, or -1 for a mixture.
    int Enables() const {
        int on = 0;
        for (uint32_t setting = 1; setting <= 3; ++setting) {
            uint32_t value = 0;
            EXPECT_EQ(PaxGetEeeSetting(handle(), setting, &value), PAX_SUCCESS);
            on += value != 0 ? 1 : 0;
        }
        return on == 3 ? 1 : on == 0 ? 0 : -1;
    }
    std::unique_ptr<DGN_ADAPTER_NODE> Node() const {
        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        node->AdapterHandle = handle();
        EXPECT_EQ(_DgnGbmInitializeFunctionTable(node.get()), PAX_SUCCESS);
        return node;
    }
};

TEST_F(EeePortTests, TheLibraryReadsTheEnableTheChipCodeWrites) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        ASSERT_EQ(PaxEnableEee(handle(), on), PAX_SUCCESS);
        EXPECT_EQ(model()->Register(kEeeControl) & kEeeEnable, on ? kEeeEnable : 0u);
        EXPECT_EQ(Enables(), on ? 1 : 0);
    }
}

TEST_F(EeePortTests, TheTestPutsBackTheEeeItFound) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_EQ(PaxEnableEee(handle(), on), PAX_SUCCESS);
        uint32_t cancel = 0;
        EXPECT_EQ(DgnGenericTestEee(Node().get(), nullptr, &cancel), PAX_SUCCESS);
        EXPECT_EQ(Enables(), on ? 1 : 0);
        EXPECT_EQ(model()->Register(kEeeControl) & kEeeForced, 0u);
        // The test ended its own traffic and gave the flag back.
        EXPECT_EQ(cancel, 0u);
        Close();
    }
}

// Traffic between the callback's steps: a sound link leaves low power idle and the callback
// ends the traffic at its first step; a link stuck in it gets 30 s of steps, then the callback
// ends the traffic and fails the test.
TEST_F(EeePortTests, TheCallbackEndsTheTrafficOnceTheLinkLeavesLowPowerIdleOrAfterThirtySeconds) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        int steps;  // the step that ends the traffic, from 1
        PaxStatus status;
    };
    const Case cases[] = {{"sound", {}, 1, PAX_SUCCESS},
                          {"stuck in low power idle", {"eee.stuck-lpi"}, 3, 0xC86B8022u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(
            OpenPort({.macType = 65}, {}, c.faults, PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM),
            PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        ASSERT_EQ(PaxEnableEee(handle(), true), PAX_SUCCESS);
        PaxLinkSettings link{};
        link.Size = sizeof link;
        ASSERT_EQ(PaxGetLinkSettings(handle(), &link), PAX_SUCCESS);
        link.LoopbackMode = 2;
        PaxLinkState state{};
        state.Size = sizeof state;
        ASSERT_EQ(PaxResetLink(handle(), &link, &state), PAX_SUCCESS);
        ASSERT_EQ(PaxSetEeeSetting(handle(), 5, 1), PAX_SUCCESS);
        ASSERT_EQ(PaxSetTransmitUnit(handle(), true), PAX_SUCCESS);
        ASSERT_EQ(PaxSetReceiveUnit(handle(), true), PAX_SUCCESS);
        PaxSleepMilliseconds(1000);
        uint32_t lpi = 0;
        ASSERT_EQ(PaxGetEeeSetting(handle(), 7, &lpi), PAX_SUCCESS);
        ASSERT_EQ(lpi, 1u);

        const auto node = Node();
        node->TxRxCallback.CallbackInterval = 250;
        uint32_t cancel = 0;
        PaxStatus status = PAX_SUCCESS;
        DGN_EEE_CALLBACK_RECORD record{node.get(), &cancel, &status, 29500, 0};
        DGN_TXRX_PARAMETERS params{};
        std::vector<uint8_t> frame(64, 0xFF);
        int step = 0;
        while (!record.Stopped && step < 5) {
            ++step;
            ASSERT_EQ(_DgnSendOnePacket(node.get(), &params, 0, frame.data(),
                                        static_cast<uint16_t>(frame.size()), nullptr),
                      PAX_SUCCESS);
            DgnEeeTestCallback(&record);
        }
        EXPECT_EQ(step, c.steps);
        EXPECT_EQ(record.ElapsedMs, 29500u + 250u * step);
        EXPECT_EQ(cancel, 1u);
        EXPECT_EQ(status, c.status);
        Close();
    }
}

}  // namespace
