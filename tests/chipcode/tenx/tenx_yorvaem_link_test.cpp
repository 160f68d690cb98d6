// PHYs and links of the embedded Yorva types on the models: the CS4227 retimer shared by the
// two ports and its combined-I2C link, the internal link on the sideband bus for backplane,
// fibre and copper ports, the external 10 Gb/s PHY's alarms, low-power link and LEDs, the
// 1 Gb/s PHY with its token-guarded clause-22 access, the link capabilities, and the
// flow-control advertisement and negotiation result.
#include <gtest/gtest.h>

#include <string>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_yorva.h"
#include "platform/sim/clock.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

using sim::dev::tenx::CopperPhy;
using sim::dev::tenx::Cs4227;
using sim::dev::tenx::GigabitPhy;

constexpr uint16_t kEmxFiber = 0x3A4C;
constexpr uint16_t kEmxCopper = 0x3A4D;
constexpr uint16_t kEmaFiber1 = 0x3A55;
constexpr uint16_t kEmaCopperSgmii = 0x3A5A;

class EmbeddedLink : public TenxFixture {
  protected:
    // The device id decides which kind of port is opened, so one model name serves fibre, copper
    // and backplane tests.
    bool OpenPort(const char* model, uint16_t device,
                  nlohmann::json params = nlohmann::json::object()) {
        PortSpec spec;
        spec.model = model;
        spec.device = device;
        spec.params = std::move(params);
        return Open(spec);
    }
    // Reads the model directly and not through the driver, so checking a result neither takes a
    // semaphore nor adds an access.
    uint32_t Reg(uint32_t offset) { return model()->RegisterValue(offset); }
    // Looks at sideband target 0. Port 0's link registers start at 0x4000 and port 1's at 0x8000,
    // so 0x420C and 0x820C are the same register of the two ports.
    uint32_t Sb(uint32_t address) { return model()->Sideband(0, address); }
};

TEST_F(EmbeddedLink, TheRetimerIsResetByTheFirstPortOnly) {
    // A retimer no port has claimed: this one resets it and leaves the done mark.
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", kEmxFiber));
    // The reset happens during the open itself; the test makes no call of its own.
    EXPECT_EQ(model()->retimer()->resets(), 1u);
    EXPECT_EQ(model()->retimer()->Register(0x0002), 0x5AA5);
    EXPECT_EQ(Reg(0x10160) & TENX_GSSR_SHARED_I2C_SM, 0u);
    Close();
    // Claimed already: no port-expander access at all.
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", kEmxFiber, {{"cs4227", {{"scratch", "0x5AA5"}}}}));
    // The scratch register already holds the done mark 0x5AA5, so this open must leave the shared
    // retimer alone. Another reset would disturb the other port.
    EXPECT_EQ(model()->retimer()->resets(), 0u);
    EXPECT_EQ(model()->moduleBus().AddressCount(0xE0), 0u);
    Close();
    // A reset the other port never finished: after fifteen looks this port does it.
    const uint64_t before = sim::Clock::NowNs();
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", kEmxFiber, {{"cs4227", {{"scratch", "0x1357"}}}}));
    EXPECT_EQ(model()->retimer()->resets(), 1u);
    EXPECT_EQ(model()->retimer()->Register(0x0002), 0x5AA5);
    // Fifteen waits of 30 ms make at least 450 ms on the simulation's clock. A shorter wait could
    // cut into a reset still running on the other port.
    EXPECT_GE(sim::Clock::NowNs() - before, 15 * 30'000'000ull);
}

TEST_F(EmbeddedLink, CombinedI2cRegistersOfTheRetimer) {
    // The retimer is marked done beforehand, so its reset plays no part in this test.
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", kEmxFiber, {{"cs4227", {{"scratch", "0x5AA5"}}}}));
    ASSERT_EQ(tenx_write_i2c_combined(hw(), 0xBE, 0x1AB0, 0xBEEF), TENX_SUCCESS);
    EXPECT_EQ(model()->retimer()->Register(0x1AB0), 0xBEEF);
    uint16_t value = 0;
    ASSERT_EQ(tenx_read_i2c_combined(hw(), 0xBE, 0x5001, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 1);
    // The unlocked calls leave the semaphore to their caller. That works here because nothing else
    // uses the bus during the test.
    ASSERT_EQ(tenx_write_i2c_combined_unlocked(hw(), 0xBE, 0x22AD, 0x0102), TENX_SUCCESS);
    ASSERT_EQ(tenx_read_i2c_combined_unlocked(hw(), 0xBE, 0x22AD, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x0102);
    EXPECT_EQ(Reg(0x10160) & TENX_GSSR_SHARED_I2C_SM, 0u);
    EXPECT_EQ(tenx_read_i2c_combined(hw(), 0xB0, 0x0002, &value), TENX_ERR_I2C);  // nobody there
}

TEST_F(EmbeddedLink, FibreSetUpProgramsTheRetimerAndTheInternalLink) {
    // Each row pairs a module and speed with the two host-side retimer values and the forced speed
    // of the internal link. The passive cable differs from the optical module in host24 only, and
    // the 1 Gb/s module in host22 and the speed bits.
    const struct {
        nlohmann::json module;
        uint32_t speed;
        uint16_t host22, host24;
        uint32_t forced;
    } cases[] = {
        {{{"type", "sfp-sr"}}, TENX_LINK_SPEED_10GB_FULL, 0, 9, 0x400},
        {{{"type", "sfp-da-passive"}, {"oui", "0x004076"}}, TENX_LINK_SPEED_10GB_FULL, 0, 5, 0x400},
        {{{"type", "sfp-1g-sx"}}, TENX_LINK_SPEED_1GB_FULL, 0x8000, 9, 0x200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module.dump());
        ASSERT_TRUE(
            OpenPort("tenx-yorvaem-x", kEmxFiber,
                     {{"cs4227", {{"scratch", "0x5AA5"}}}, {"port", 1}, {"module", c.module}}));
        // The open may restart the link too, so restarts are counted from here.
        const uint64_t restarts = model()->stats().sidebandRestarts;
        ASSERT_EQ(tenx_setup_mac_link(hw(), c.speed, false), TENX_SUCCESS);
        const Cs4227* r = model()->retimer();
        // This pair gets the same values for the three modules; only the host pair below follows
        // the module.
        EXPECT_EQ(r->Register(0x22AD), 0);
        EXPECT_EQ(r->Register(0x22B0), 9);
        EXPECT_EQ(r->Register(0x2AAD), c.host22);
        EXPECT_EQ(r->Register(0x2AB0), c.host24);
        // The mask takes the negotiation bit 0x20000000 and the speed field 0x700. The link is
        // forced, so the first must be clear and one speed bit set: 0x400 for 10 Gb/s, 0x200 for 1
        // Gb/s.
        EXPECT_EQ(Sb(0x820C) & 0x20000700, c.forced);  // port 1's internal link
        EXPECT_EQ(model()->stats().sidebandRestarts - restarts, 1u);
        Close();
    }
    // Without a module there is nothing to set up.
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", kEmxFiber, {{"cs4227", {{"scratch", "0x5AA5"}}}}));
    // Taken after the open, so the comparison below covers the set-up call alone.
    const uint32_t writes = model()->retimer()->writes();
    // An empty cage is not an error: the call succeeds and must leave both the retimer and the
    // internal link untouched.
    EXPECT_EQ(tenx_setup_mac_link(hw(), TENX_LINK_SPEED_10GB_FULL, false), TENX_SUCCESS);
    EXPECT_EQ(model()->retimer()->writes(), writes);
    EXPECT_EQ(Sb(0x420C), 0u);
}

TEST_F(EmbeddedLink, YorvaemAFibreChoosesTheModuleModeAndSpeed) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", kEmaFiber1, {{"module", {{"type", "sfp-sr"}}}}));
    model()->SetSideband(0, 0x5054, 0x0E300000);
    // The register was preset with bits the set-up has to replace: 0x0E300000 must lose bits 21
    // and 25 to 27 and gain 28 and 29, giving 0x30100000.
    const uint64_t restarts = model()->stats().sidebandRestarts;
    ASSERT_EQ(tenx_setup_mac_link(hw(), TENX_LINK_SPEED_10GB_FULL, false), TENX_SUCCESS);
    EXPECT_EQ(Sb(0x5054), 0x30100000u);                           // a non-linear module at 10 Gb/s
    EXPECT_EQ(model()->stats().sidebandRestarts - restarts, 2u);  // link and PMD control
    // Fibre modules do not run at 100 Mb/s, so the request fails instead of falling back to
    // another speed.
    EXPECT_EQ(tenx_setup_mac_link(hw(), TENX_LINK_SPEED_100_FULL, false), TENX_ERR_LINK_SETUP);
    model()->UnplugModule();
    // Unplugging changes the model only. The driver works from the type stored in its record, so
    // that is changed by hand as well.
    hw()->phy.sfp_type = TENX_SFP_TYPE_NOT_PRESENT;
    // Zeroed first, so that a write by the next call would show.
    model()->SetSideband(0, 0x5054, 0);
    EXPECT_EQ(tenx_setup_mac_link(hw(), TENX_LINK_SPEED_1GB_FULL, false), TENX_SUCCESS);
    EXPECT_EQ(Sb(0x5054), 0u);
    Close();
    // The external-PHY fibre device needs the PHY's MDIO address.
    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", 0x3A58,
                         {{"module", {{"type", "sfp-sr"}}}, {"nw_mng_if_sel", "0x01000000"}}));
    EXPECT_EQ(tenx_setup_mac_link(hw(), TENX_LINK_SPEED_10GB_FULL, false),
              TENX_ERR_PHY_ADDR_INVALID);
}

TEST_F(EmbeddedLink, BackplanesNegotiateOrForceTheInternalLink) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A49));  // internal PHY, kind A
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL, false),
              TENX_SUCCESS);
    // Several speeds mean negotiation: bit 29 switches it on and the two lower bits stand for the
    // two requested speeds.
    EXPECT_EQ(Sb(0x420C), 0x20000000u | 0x40000 | 0x10000);
    EXPECT_EQ(Sb(0x5054), 0x40000000u | 0x8000000);
    // New settings take effect through a restart, and one is enough for the whole set-up.
    EXPECT_EQ(model()->stats().sidebandRestarts, 1u);
    Close();

    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A4A));  // kind B
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_2_5GB_FULL, false), TENX_SUCCESS);
    // This kind keeps its setting on sideband target 2. A single speed is forced, giving
    // 0x40000700; with two speeds the next call clears that bit and negotiates.
    EXPECT_EQ(model()->Sideband(2, 0x004C), 0x40000700u);
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_2_5GB_FULL, false),
              TENX_SUCCESS);
    EXPECT_EQ(model()->Sideband(2, 0x004C), 0x80000000u | 0x20000000 | 0x20000 | 0x700);
    Close();

    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", 0x3A53));  // 1 Gb/s internal PHY
    // Presets the negotiation bit and the full speed field, so the expected value shows both being
    // cleared: of 0x20000700 only 0x200 remains, beside the two newly set bits.
    model()->SetSideband(0, 0x420C, 0x20000700);
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_1GB_FULL, false), TENX_SUCCESS);
    EXPECT_EQ(Sb(0x420C), 0x1000u | 0x2000 | 0x200);
    EXPECT_EQ(Sb(0x42A0), 0x80000u | 0x1000);
    EXPECT_EQ(Sb(0x5054), 0x20000000u | 0x4000000 | 0x2000000);
}

TEST_F(EmbeddedLink, CopperForcesTheInternalLinkAndChecksTheExternalOne) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", kEmxCopper));
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL, false),
              TENX_SUCCESS);
    EXPECT_EQ(Sb(0x420C) & 0x20000700, 0x400u);  // the highest requested speed, forced
    EXPECT_EQ(Sb(0x4B00) & 0x10, 0x10u);
    EXPECT_EQ(Sb(0x5520), 0x8000000Eu);
    // The internal link has one forced speed, while the external PHY still offers both speeds to
    // the partner.
    EXPECT_EQ(model()->phy()->Register(7, 0x20) & 0x1000, 0x1000);  // and the PHY advertises both
    EXPECT_EQ(model()->phy()->Register(7, 0xC400) & 0x8000, 0x8000);

    // Brings up the internal link only. The external PHY reports its own link in bit 2 of register
    // 7.0x1, and a copper port is up only when both are.
    model()->SetLink(true, 3, false);
    uint32_t speed = 0;
    // Starts as true so that the false expected below has to come from the call.
    bool up = true;
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_FALSE(up);  // the external PHY has no link
    model()->phy()->SetRegister(7, 0x1, 0x4);
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_TRUE(up);

    // The internal link follows the external PHY's speed.
    model()->phy()->SetRegister(7, 0xC800, 5);
    // The PHY's speed value was changed to 5, so the forced internal speed must move from 0x400 to
    // 0x200. Without this the two halves of the path would run at different speeds.
    ASSERT_EQ(tenx_setup_internal_phy_link(hw()), TENX_SUCCESS);
    EXPECT_EQ(Sb(0x420C) & 0x700, 0x200u);
    // The value 3 reports a speed the internal link has no setting for, so it is an error and not
    // a guess.
    model()->phy()->SetRegister(7, 0xC800, 3);
    EXPECT_EQ(tenx_setup_internal_phy_link(hw()), TENX_ERR_INVALID_LINK_SETTINGS);
    model()->phy()->SetRegister(7, 0x1, 0);
    EXPECT_EQ(tenx_setup_internal_phy_link(hw()), TENX_SUCCESS);  // no link: nothing to follow
    Close();
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A49));
    // A backplane port has no external copper PHY to follow, so both copper calls refuse it by its
    // media type.
    EXPECT_EQ(tenx_setup_internal_link_t_Yorvaem(hw()), TENX_ERR_CONFIG);
    EXPECT_EQ(tenx_check_link_t_Yorvaem(hw(), &speed, &up, false), TENX_ERR_CONFIG);
}

TEST_F(EmbeddedLink, CopperPhyAlarmsLowPowerLinkAndLeds) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", kEmxCopper));
    CopperPhy* phy = model()->phy();
    // Starts as true so that the quiet PHY has to clear it.
    bool lsc = true;
    ASSERT_EQ(tenx_check_phy_alarms_Yorvaem(hw(), &lsc), TENX_SUCCESS);
    EXPECT_FALSE(lsc);
    // The four registers together make up a link-change alarm: summary flags in the first three
    // and the change itself in 7.0xCC01.
    phy->SetRegister(30, 0xFC00, 0x1);
    phy->SetRegister(30, 0xFC01, 0x4);
    phy->SetRegister(7, 0xFC00, 0x200);
    phy->SetRegister(7, 0xCC01, 0x1);
    ASSERT_EQ(tenx_check_phy_alarms_Yorvaem(hw(), &lsc), TENX_SUCCESS);
    EXPECT_TRUE(lsc);
    // The fault register counts only with its flag.
    phy->SetRegister(30, 0xC850, 0x8007);
    // The fault code is there but its flag in 0xCC00 is not, so the check still succeeds. Once
    // 0x10 is set, the same code counts as overheating.
    ASSERT_EQ(tenx_check_phy_alarms_Yorvaem(hw(), &lsc), TENX_SUCCESS);
    phy->SetRegister(30, 0xCC00, 0x10);
    EXPECT_EQ(tenx_check_phy_alarms_Yorvaem(hw(), &lsc), TENX_ERR_OVERTEMP);
    EXPECT_EQ(phy->Register(30, 0) & 0x800, 0x800);  // powered down
    // The power-down bit is cleared by hand, so that the next alarm starts from a running PHY.
    phy->SetRegister(30, 0, 0);
    // A second cause in the same register, which reports overheating without the fault code.
    phy->SetRegister(30, 0xCC00, 0x4000);
    EXPECT_EQ(tenx_handle_phy_alarm(hw()), TENX_ERR_OVERTEMP);

    // Low-power link: without a link the PHY is simply powered down.
    phy->SetRegister(30, 0, 0);
    // Checked first so that the success below is known to come from an installed operation.
    ASSERT_NE(hw()->phy.ops.enter_low_power_link, nullptr);
    ASSERT_EQ(tenx_enter_low_power_link(hw()), TENX_SUCCESS);
    EXPECT_EQ(phy->Register(30, 0) & 0x800, 0x800);

    // These ports refuse LED 3 already, one number lower than the limit on the Yimda.
    EXPECT_EQ(tenx_led_on(hw(), 3), TENX_ERR_PARAM);
    ASSERT_EQ(tenx_led_on(hw(), 1), TENX_SUCCESS);
    // LED 1 is switched in the external PHY, by bit 0x100 of register 30.0xC431, and not in a MAC
    // register.
    EXPECT_EQ(phy->Register(30, 0xC431) & 0x100, 0x100);
    ASSERT_EQ(tenx_led_off(hw(), 1), TENX_SUCCESS);
    EXPECT_EQ(phy->Register(30, 0xC431) & 0x100, 0);
}

TEST_F(EmbeddedLink, GigabitPhyResetAndSetUpUnderThePhyToken) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", kEmaCopperSgmii));
    ASSERT_EQ(hw()->phy.type, TENX_PHY_EXT_2);
    ASSERT_EQ(hw()->phy.addr, 1u);
    GigabitPhy* phy = model()->gigabitPhy();
    // Registers are named by page and number. Bit 0x4 here and 0x8 on page 2 are set beforehand so
    // that clearing them can be seen.
    phy->SetRegister(0, 16, 0x0004);
    phy->SetRegister(2, 16, 0x0008);
    // The open has used the token as well, so grants are counted from here.
    const uint64_t grants = model()->stats().tokenGrants;
    ASSERT_EQ(tenx_reset_phy(hw()), TENX_SUCCESS);
    EXPECT_EQ(phy->Register(0x12, 20), 0x8001);
    // 0x3360 has bit 2 clear already, so the mask does not change the number; it only spells out
    // which bit must be gone.
    EXPECT_EQ(phy->Register(0, 16), 0x3360 & ~0x4);  // the set-up clears the bit again
    EXPECT_EQ(phy->Register(2, 16), 0);
    EXPECT_GE(phy->resets(), 3u);
    // The sum of the three speeds: 0x20 for 1 Gb/s, 0x08 for 100 Mb/s and 0x02 for 10 Mb/s.
    EXPECT_EQ(hw()->phy.autoneg_advertised, 0x2Au);
    EXPECT_EQ(phy->Register(0, 9) & 0x300, 0x200);
    // 0x140 is full duplex at 100 Mb/s (0x100) and at 10 Mb/s (0x40). The half-duplex bits 0x80
    // and 0x20 must stay clear.
    EXPECT_EQ(phy->Register(0, 4) & 0x3E0, 0x140);
    EXPECT_EQ(phy->Register(0, 0) & 0x1000, 0x1000);
    EXPECT_GE(phy->autonegRestarts(), 1u);
    EXPECT_GE(model()->stats().tokenGrants - grants, 2u);
    // A token kept after the last access would lock the other users out of the PHY.
    EXPECT_FALSE(model()->TokenHeld());
    EXPECT_EQ(Reg(0x15F78) & 0x6, 0u);

    // 100 Mb/s only.
    ASSERT_EQ(tenx_setup_phy_link_speed(hw(), TENX_LINK_SPEED_100_FULL, false), TENX_SUCCESS);
    // The 1 Gb/s ability has its own register, so it must be withdrawn here as well as narrowing
    // register 4.
    EXPECT_EQ(phy->Register(0, 9) & 0x300, 0);
    EXPECT_EQ(phy->Register(0, 4) & 0x3E0, 0x100);
    // The 1 Gb/s internal link of the copper device.
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_1GB_FULL, false), TENX_SUCCESS);
    // Unlike the 1 Gb/s backplane, which also sets 0x200, this device leaves the speed field of
    // 0x420C at zero.
    EXPECT_EQ(Sb(0x420C), 0x1000u | 0x2000);
    EXPECT_EQ(Sb(0x5054), 0x20000000u | 0x4000000 | 0x2000000);
    // Setting up the link reaches the PHY too: 1 Gb/s is offered again after the 100 Mb/s request
    // had removed it.
    EXPECT_EQ(phy->Register(0, 9) & 0x300, 0x200);
}

TEST_F(EmbeddedLink, LinkCapabilitiesOfTheMediaAndPhys) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", kEmaFiber1));
    // The answer depends on the record's fields alone, so one open port serves all rows. 0x4A0 is
    // 2.5 Gb/s (0x400) with 10 Gb/s (0x80) and 1 Gb/s (0x20). The last two rows differ only in the
    // fpga field, which cuts the result to 1 Gb/s without negotiation.
    const struct {
        uint32_t media, phyType, sfpType;
        uint8_t multispeed, fpga;
        uint32_t speed;
        bool autoneg;
    } cases[] = {
        {tenx_media_type_fiber, 0, TENX_SFP_TYPE_1G_LX_CORE0, 0, 0, TENX_LINK_SPEED_1GB_FULL,
         false},
        {tenx_media_type_fiber, 0, TENX_SFP_TYPE_SRLR_CORE0, 1, 0,
         TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL, false},
        {tenx_media_type_fiber, 0, TENX_SFP_TYPE_SRLR_CORE0, 0, 0, TENX_LINK_SPEED_10GB_FULL,
         false},
        {tenx_media_type_backplane, TENX_PHY_INTERNAL_B, 0, 0, 0, 0x4A0, true},
        {tenx_media_type_backplane, TENX_PHY_INTERNAL_1G, 0, 0, 0, TENX_LINK_SPEED_1GB_FULL, true},
        {tenx_media_type_copper, TENX_PHY_EXT_2, 0, 0, 0, 0x2A, true},
        {tenx_media_type_copper, TENX_PHY_BASE_T_2, 0, 0, 0, 0xA0, true},
        {tenx_media_type_copper, TENX_PHY_BASE_T_2, 0, 0, 1, TENX_LINK_SPEED_1GB_FULL, false},
    };
    for (const auto& c : cases) {
        hw()->phy.media_type = c.media;
        hw()->phy.type = c.phyType;
        hw()->phy.sfp_type = c.sfpType;
        hw()->phy.multispeed_fiber = c.multispeed;
        hw()->mac.fpga_platform = c.fpga;
        uint32_t speed = 0;
        // Starts as the opposite of the expected value, so a call that leaves it unwritten fails
        // the row.
        bool autoneg = !c.autoneg;
        ASSERT_EQ(tenx_get_link_capabilities(hw(), &speed, &autoneg), TENX_SUCCESS);
        EXPECT_EQ(speed, c.speed) << c.media << " " << c.phyType;
        EXPECT_EQ(autoneg, c.autoneg) << c.media << " " << c.phyType;
    }
}

TEST_F(EmbeddedLink, FlowControlAdvertisementAndResult) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A4B));  // the backplane that advertises pause
    model()->SetSideband(0, 0x422C, 0x30000000);
    hw()->fc.requested_mode = tenx_fc_tx_pause;
    ASSERT_EQ(tenx_setup_fc(hw()), TENX_SUCCESS);
    // Both pause bits were set before the call. Sending pause only is advertised by the asymmetric
    // bit alone, so 0x10000000 must be cleared.
    EXPECT_EQ(Sb(0x422C), 0x20000000u);
    EXPECT_EQ(hw()->fc.disable_fc_autoneg, 1);
    hw()->fc.strict_ieee = 1;
    hw()->fc.requested_mode = tenx_fc_rx_pause;
    // Receive-only pause has no advertisement of its own and would look like full pause, so strict
    // mode refuses it.
    EXPECT_EQ(tenx_setup_fc(hw()), TENX_ERR_INVALID_LINK_SETTINGS);
    hw()->fc.strict_ieee = 0;
    hw()->fc.requested_mode = 5;
    // 5 is not one of the pause modes, and an unknown mode must not reach the hardware.
    EXPECT_EQ(tenx_setup_fc(hw()), TENX_ERR_CONFIG);
    Close();

    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", 0x3A52, {{"link", {{"up", true}, {"speed", "10G"}}}}));
    hw()->fc.requested_mode = tenx_fc_default;
    ASSERT_EQ(tenx_setup_fc(hw()), TENX_SUCCESS);
    // The set-up replaces the default in the record itself, so later code sees a definite mode.
    // Full pause advertises both bits.
    EXPECT_EQ(hw()->fc.requested_mode, tenx_fc_full);
    EXPECT_EQ(Sb(0x422C), 0x30000000u);
    // Negotiation: the partner offers symmetric pause only.
    model()->SetSideband(0, 0x436C, 0x400);
    // The test module opens adapters with negotiation disabled, so it has to be enabled before a
    // result can be expected.
    hw()->fc.disable_fc_autoneg = 0;
    hw()->mac.ops.fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 1);
    // Both sides offer symmetric pause, which settles on pause in both directions.
    EXPECT_EQ(hw()->fc.current_mode, tenx_fc_full);
    // Disabled negotiation falls back to the requested mode.
    hw()->fc.disable_fc_autoneg = 1;
    hw()->fc.requested_mode = tenx_fc_tx_pause;
    hw()->mac.ops.fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 0);
    EXPECT_EQ(hw()->fc.current_mode, tenx_fc_tx_pause);
    // So does a link that is down.
    hw()->fc.disable_fc_autoneg = 0;
    model()->SetLink(false, 0, false);
    hw()->mac.ops.fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 0);
    Close();

    // The SGMII device advertises in its PHY and negotiates there.
    ASSERT_TRUE(
        OpenPort("tenx-yorvaem-a", kEmaCopperSgmii, {{"link", {{"up", true}, {"speed", "1G"}}}}));
    hw()->fc.requested_mode = tenx_fc_tx_pause;
    ASSERT_EQ(tenx_setup_fc(hw()), TENX_SUCCESS);
    GigabitPhy* phy = model()->gigabitPhy();
    // The PHY advertises pause in bits 10 (symmetric) and 11 (asymmetric) of register 4.
    // Transmit-only pause sets bit 11 alone.
    EXPECT_EQ(phy->Register(0, 4) & 0xC00, 0x800);
    hw()->fc.requested_mode = tenx_fc_full;
    ASSERT_EQ(tenx_setup_fc(hw()), TENX_SUCCESS);
    hw()->fc.disable_fc_autoneg = 0;
    hw()->mac.ops.fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 0);  // negotiation not complete
    // 0x24 is bit 5, negotiation complete, with bit 2, link up. The first is what the call above
    // was missing; now the PHY's result is used.
    phy->SetRegister(0, 1, 0x24);
    hw()->mac.ops.fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.fc_was_autonegged, 1);
    EXPECT_EQ(hw()->fc.current_mode, tenx_fc_full);
}

}  // namespace
}  // namespace tenxtest
