// The generic link check and flow control: the link-status decode per MAC type, the optical
// module presence test, pause resolution, the advertisement set-up, the enable with its water
// marks and pause timers, and the multispeed set-up of a link that is already up.
#include <gtest/gtest.h>

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "platform/sim/clock.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kAutoc = 0x042A0;
constexpr uint32_t kPcsAdvertisement = 0x04218;

class Link : public TenxFixture {
  protected:
    // A device of 0 would select the model's default, so the tests here name one: the result can
    // depend on the device id as well as on the model. The parameters, such as a link that is
    // already up, enter the machine description before the port opens.
    bool OpenPort(const char* model, uint16_t device,
                  nlohmann::json params = nlohmann::json::object()) {
        PortSpec spec;
        spec.model = model;
        spec.device = device;
        spec.params = std::move(params);
        return Open(spec);
    }
};

// The same hardware code means different speeds by MAC type and by the non-standard flag. Code 3
// with the flag reads as 2.5 Gb/s on tenx-yorva, while tenx-tarke reports 10 Gb/s with or without
// it. Code 0 on a link that is up is 10 Mb/s for device 0x3A5A but unknown for 0x3A59.
TEST_F(Link, StatusIsDecodedPerMacType) {
    const struct {
        const char* model;
        uint16_t device;
        bool up;
        uint32_t code;
        bool nonStandard;
        uint32_t speed;
    } cases[] = {
        {"tenx-tarke", 0x3A10, true, 3, false, TENX_LINK_SPEED_10GB_FULL},
        {"tenx-tarke", 0x3A10, true, 2, false, TENX_LINK_SPEED_1GB_FULL},
        {"tenx-tarke", 0x3A10, true, 1, false, TENX_LINK_SPEED_100_FULL},
        {"tenx-tarke", 0x3A10, true, 3, true, TENX_LINK_SPEED_10GB_FULL},  // no such speeds here
        {"tenx-tarke", 0x3A10, false, 0, false, TENX_LINK_SPEED_UNKNOWN},
        {"tenx-yorva", 0x3A40, true, 3, true, TENX_LINK_SPEED_2_5GB_FULL},
        {"tenx-yorva", 0x3A40, true, 1, true, TENX_LINK_SPEED_5GB_FULL},
        {"tenx-yorvaem-a", 0x3A5A, true, 0, false, TENX_LINK_SPEED_10_FULL},
        {"tenx-yorvaem-a", 0x3A59, true, 0, false, TENX_LINK_SPEED_UNKNOWN},
    };
    // One port per device; the link changes under it.
    std::string opened;
    uint16_t openedDevice = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " code " + std::to_string(c.code));
        // Both keys are compared because the last two rows share a model and differ by device
        // alone. Rows of one device share an open port as long as they stay adjacent.
        if (opened != c.model || openedDevice != c.device) {
            Close();
            ASSERT_TRUE(OpenPort(c.model, c.device));
            opened = c.model;
            openedDevice = c.device;
        }
        model()->SetLink(c.up, c.code, c.nonStandard);
        // Both outputs start out wrong, the speed as 0xDEAD and the state as the opposite of the
        // expected one, so a check that returns success without writing them fails the row.
        uint32_t speed = 0xDEAD;
        bool up = !c.up;
        ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(speed, c.speed);
    }
}

// The port has no link and the last argument asks the check to wait for one. Running out of time
// is not an error: the status is success and the answer is in `up`, after at least 9 s on the
// simulated clock.
TEST_F(Link, WaitingCheckGivesUpAfterTheLinkUpTime) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A10));
    uint32_t speed = 0;
    bool up = true;
    const uint64_t start = sim::Clock::NowNs();
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, true), TENX_SUCCESS);
    EXPECT_FALSE(up);
    EXPECT_GE(sim::Clock::NowNs() - start, 9'000'000'000ull);
}

TEST_F(Link, OpticalLinkNeedsAModuleWhenTheCrosstalkFixApplies) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A1A, {{"link", {{"up", true}, {"speed", "10G"}}}}));
    // Set by hand because this test does not call tenx_start_hw, which decides the flag from the
    // device capabilities. The link is configured up at 10G throughout, so the plugged module is
    // what changes between the two checks.
    hw()->need_crosstalk_fix = 1;
    uint32_t speed = 0;
    bool up = true;
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_FALSE(up);
    std::string error;
    ASSERT_TRUE(model()->PlugModule({{"type", "sfp-sr"}}, &error)) << error;
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, TENX_LINK_SPEED_10GB_FULL);
}

// No port is needed: both advertisements are arguments and the requested mode is a field of a
// zeroed tenx_hw. Own 0x2 against partner 0x3 leaves transmit pause, the reverse leaves receive
// pause, and with 0x3 on both sides the request decides between full and receive pause.
TEST(FlowControl, ResolutionOfBothAdvertisements) {
    // Own and partner's advertisement as symmetric (S) and asymmetric (A) bits 0x1 and 0x2.
    const struct {
        uint32_t own, partner, requested;
        int32_t status;
        uint32_t mode;
    } cases[] = {
        {0x3, 0x3, tenx_fc_full, TENX_SUCCESS, tenx_fc_full},
        {0x3, 0x3, tenx_fc_rx_pause, TENX_SUCCESS, tenx_fc_rx_pause},
        {0x2, 0x3, tenx_fc_full, TENX_SUCCESS, tenx_fc_tx_pause},
        {0x3, 0x2, tenx_fc_full, TENX_SUCCESS, tenx_fc_rx_pause},
        {0x2, 0x2, tenx_fc_full, TENX_SUCCESS, tenx_fc_none},
        {0x1, 0x2, tenx_fc_full, TENX_SUCCESS, tenx_fc_none},
        {0x0, 0x3, tenx_fc_full, TENX_ERR_FC_NOT_NEGOTIATED, 0xFF},
    };
    for (const auto& c : cases) {
        tenx_hw hw;
        std::memset(&hw, 0, sizeof hw);
        hw.fc.requested_mode = c.requested;
        // 0xFF marks the mode as untouched. The last row, where the own side advertises nothing,
        // expects it back: a failed negotiation leaves current_mode alone.
        hw.fc.current_mode = 0xFF;
        // The masks name the symmetric and asymmetric bits of the own word, then those of the
        // partner's. They are separate arguments because the two words can have different layouts,
        // as they do on a backplane; here both use 0x1 and 0x2.
        EXPECT_EQ(tenx_negotiate_fc(&hw, c.own, c.partner, 0x1, 0x2, 0x1, 0x2), c.status);
        EXPECT_EQ(hw.fc.current_mode, c.mode) << c.own << " " << c.partner;
    }
}

TEST_F(Link, SetUpAdvertisesPauseByMedia) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A10));
    hw()->phy.media_type = tenx_media_type_backplane;
    hw()->fc.strict_ieee = 1;
    hw()->fc.requested_mode = tenx_fc_rx_pause;
    EXPECT_EQ(tenx_setup_fc(hw()), TENX_ERR_INVALID_LINK_SETTINGS);
    // The refusal has to come before any write to link control, or a rejected mode would leave a
    // partial advertisement behind.
    EXPECT_EQ(model()->RegisterValue(kAutoc), 0u);
    hw()->fc.strict_ieee = 0;
    hw()->fc.requested_mode = tenx_fc_default;
    ASSERT_EQ(tenx_setup_fc(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->fc.requested_mode, tenx_fc_full);
    EXPECT_EQ(model()->RegisterValue(kAutoc) & 0x30001000u, 0x30001000u);
    EXPECT_EQ(model()->RegisterValue(kPcsAdvertisement) & 0x180u, 0x180u);
    hw()->fc.requested_mode = tenx_fc_tx_pause;
    ASSERT_EQ(tenx_setup_fc(hw()), TENX_SUCCESS);
    // This set-up starts from the registers the previous one left, so transmit pause has to clear
    // a bit and not only set one: 0x30000000 becomes 0x20000000 here, and 0x180 becomes 0x100 in
    // the next check.
    EXPECT_EQ(model()->RegisterValue(kAutoc) & 0x30000000u, 0x20000000u);
    EXPECT_EQ(model()->RegisterValue(kPcsAdvertisement) & 0x180u, 0x100u);
    hw()->fc.requested_mode = 7;
    EXPECT_EQ(tenx_setup_fc(hw()), TENX_ERR_CONFIG);
}

TEST_F(Link, EnableProgramsThresholdsAndPauseTimers) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A10));
    hw()->fc.requested_mode = tenx_fc_full;
    hw()->fc.current_mode = tenx_fc_full;
    EXPECT_EQ(tenx_fc_enable(hw()), TENX_ERR_INVALID_LINK_SETTINGS);  // no pause time
    hw()->fc.pause_time = 0x0680;
    // Equal marks are refused as well: the low mark has to lie below the high one.
    hw()->fc.high_water[0] = 10;
    hw()->fc.low_water[0] = 10;
    EXPECT_EQ(tenx_fc_enable(hw()), TENX_ERR_INVALID_LINK_SETTINGS);
    hw()->fc.high_water[0] = 0x20;
    hw()->fc.low_water[0] = 0x10;
    ASSERT_EQ(tenx_fc_enable(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 0);  // negotiation is off: the requested mode holds
    EXPECT_EQ(model()->RegisterValue(0x4294) & 0xA, 0xAu);
    EXPECT_EQ(model()->RegisterValue(0x3D00) & 0x18, 0x8u);
    // A water mark is shifted left by ten and stored with the top bit set, so the low mark 0x10
    // gives 0x80004000 and the high mark 0x20 gives 0x80008000.
    EXPECT_EQ(model()->RegisterValue(0x3220), (0x10u << 10) | 0x80000000u);
    EXPECT_EQ(model()->RegisterValue(0x3260), (0x20u << 10) | 0x80000000u);
    EXPECT_EQ(model()->RegisterValue(0x3224), 0u);
    // Class 1 has no water marks, so its high threshold is the size of its packet buffer less
    // 0x6000. With a size of 0 the unsigned subtraction wraps to 0xFFFFA000.
    EXPECT_EQ(model()->RegisterValue(0x3264), 0u - 0x6000u);  // empty packet buffer 1
    // The pause time is repeated in both halves of a timer register: 0x0680 * 0x10001 =
    // 0x06800680. The last value checked, 0x0340, is half the pause time.
    EXPECT_EQ(model()->RegisterValue(0x3200), 0x06800680u);
    EXPECT_EQ(model()->RegisterValue(0x320C), 0x06800680u);
    EXPECT_EQ(model()->RegisterValue(0x32A0), 0x0340u);
}

TEST_F(Link, NegotiatedBackplanePause) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A10, {{"link", {{"up", true}, {"speed", "10G"}}}}));
    hw()->phy.media_type = tenx_media_type_backplane;
    hw()->fc.disable_fc_autoneg = 0;
    hw()->fc.requested_mode = tenx_fc_full;
    hw()->fc.pause_time = 0x100;
    model()->SetRegister(kAutoc, 0x30000000);
    model()->SetRegister(0x42B0, 0x400);  // partner: symmetric pause
    tenx_fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 0);  // the partner does not negotiate
    // This bit is the one change between the two calls, so it alone turns the refusal into a
    // negotiated result. Both sides then offer symmetric pause and full is requested, which gives
    // full.
    model()->SetRegister(0x4324, 0x40);
    tenx_fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 1);
    EXPECT_EQ(hw()->fc.current_mode, tenx_fc_full);
}

// Replaces the port's own capability query, so the multispeed routine sees 10G and 1G on offer
// whatever the module would report.
int32_t BothSpeeds(tenx_hw*, uint32_t* speed, bool* autoneg) {
    *speed = TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL;
    *autoneg = false;
    return TENX_SUCCESS;
}

TEST_F(Link, MultispeedSetUpOfALinkAlreadyUp) {
    ASSERT_TRUE(
        OpenPort("tenx-tarke", 0x3A23,
                 {{"link", {{"up", true}, {"speed", "10G"}}}, {"module", {{"type", "sfp-sr"}}}}));
    hw()->mac.ops.get_link_capabilities = BothSpeeds;
    hw()->phy.media_type = tenx_media_type_fiber_fixed;
    const uint64_t start = sim::Clock::NowNs();
    ASSERT_EQ(tenx_setup_mac_link_multispeed_fiber(
                  hw(), TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL, false),
              TENX_SUCCESS);
    EXPECT_LT(sim::Clock::NowNs() - start, 40'000'000ull);  // no rate change, no waits
    // Both requested speeds are recorded as advertised, although the link stays at the 10G it
    // already had.
    EXPECT_EQ(hw()->phy.autoneg_advertised, TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL);
    EXPECT_EQ(model()->moduleDiagnostics()->bytes()[110], 0);
}

}  // namespace
}  // namespace tenxtest
