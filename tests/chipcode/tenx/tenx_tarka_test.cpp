// The tarka controller on its model: the resets of the production silicon and of revision 0,
// flow control with its water marks, link capabilities, set-up and check (with the NL PHY's
// optical link and the copper board's link-ready check), the module EEPROM behind the NL PHY,
// physical layers, the port number from the EEPROM, packet buffers and the start with its PCIe
// completion timeout.
#include "chipcode/tenx/tenx_tarka.h"

#include <gtest/gtest.h>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "platform/sim/clock.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kAutoc = 0x042A0;
// In link mode 0x8000 these bits choose what the port advertises: KX4 stands for 10 Gb/s and KX
// for 1 Gb/s, as the capability and set-up tests below show.
constexpr uint32_t kKx = 0x40000000, kKx4 = 0x80000000;
constexpr uint32_t kNlId = 0x03429050;

class Tarka : public TenxFixture {
  protected:
    // Revision 1 is the production silicon. Tests of the first silicon must pass 0, which takes a
    // different reset path. A false return means the port did not open, so callers assert on it
    // before they use hw() or model().
    bool OpenPort(uint16_t device = 0, nlohmann::json params = nlohmann::json::object(),
                  uint8_t revision = 1) {
        PortSpec spec;
        spec.model = "tenx-tarka";
        spec.device = device;
        spec.params = std::move(params);
        spec.revision = revision;
        return Open(spec);
    }
    uint32_t Reg(uint32_t offset) { return model()->RegisterValue(offset); }
};

TEST_F(Tarka, ResetOfTheProductionSiliconFixesTheAnalogPowerDown) {
    ASSERT_TRUE(OpenPort());
    // All bits are set first, so that each bit the reset clears shows up: 0x24 loses bit 4 (0xFF
    // to 0xEF), and the other three lose their upper half (0xFF to 0x0F).
    for (uint8_t reg : {0x24, 0x0B, 0x0C, 0x0D})
        ASSERT_EQ(tenx_write_analog_reg8(hw(), reg, 0xFF), TENX_SUCCESS);
    model()->SetRegister(0x110B0, 0xFFFFFFFF);
    model()->SetRegister(tenx_ral(5), 0x1234);
    model()->SetRegister(kAutoc, 0x8000 | kKx);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().resets, 1u);
    EXPECT_EQ(model()->AnalogRegister(0x24), 0xEF);
    for (uint8_t reg : {0x0B, 0x0C, 0x0D})
        EXPECT_EQ(model()->AnalogRegister(reg), 0x0F) << int(reg);
    // The cleared bits are 0x00240240, that is bits 6, 9, 18 and 21; the rest of the register must
    // survive the reset.
    EXPECT_EQ(Reg(0x110B0), 0xFFDBFDBFu);
    EXPECT_EQ(Reg(tenx_ral(5)), 0u);
    // The first reset stores the link control it finds. Later resets write this stored value back,
    // so link control must hold the wanted settings before the first reset runs.
    EXPECT_EQ(hw()->mac.orig_link_control, 0x8000 | kKx);
    // A later reset puts the first link settings back.
    model()->SetRegister(kAutoc, 0x2000);
    hw()->mac.flags |= TENX_FLAGS_DOUBLE_RESET_REQUIRED;
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    // One reset from the first call plus two from the flagged call.
    EXPECT_EQ(model()->stats().resets, 3u);
    EXPECT_EQ(Reg(kAutoc), 0x8000 | kKx);
}

TEST_F(Tarka, RevisionZeroResetsTenTimes) {
    ASSERT_TRUE(OpenPort(0, nlohmann::json::object(), 0));
    model()->SetRegister(tenx_ral(5), 0x1234);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().resets, 10u);
    EXPECT_EQ(Reg(tenx_ral(5)), 0x1234u);  // this reset leaves the addresses alone
    hw()->mac.flags |= TENX_FLAGS_DOUBLE_RESET_REQUIRED;
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    // The flag adds a single reset to the ten, not a second round of ten: 10 from the first call
    // and 11 from this one.
    EXPECT_EQ(model()->stats().resets, 21u);
}

TEST_F(Tarka, FlowControlChecksItsSettingsBeforeWritingAny) {
    ASSERT_TRUE(OpenPort());
    hw()->fc.pause_time = 0x680;
    hw()->fc.current_mode = tenx_fc_tx_pause;
    // The low mark must lie strictly below the high mark. Equal marks are refused, while 0x80
    // under 0x100 passes further down.
    hw()->fc.high_water[3] = 0x100;
    hw()->fc.low_water[3] = 0x100;
    EXPECT_EQ(tenx_fc_enable(hw()), TENX_ERR_INVALID_LINK_SETTINGS);
    // Both registers are still zero, so a refused call leaves no half-written flow control behind.
    EXPECT_EQ(Reg(0x3D00), 0u);
    EXPECT_EQ(Reg(0x3260 + 8 * 3), 0u);
    hw()->fc.low_water[3] = 0x80;
    hw()->fc.pause_time = 0;
    // The water marks are valid by now, so the zero pause time alone causes this failure.
    EXPECT_EQ(tenx_fc_enable(hw()), TENX_ERR_INVALID_LINK_SETTINGS);

    hw()->fc.pause_time = 0x680;
    hw()->fc.requested_mode = tenx_fc_full;
    ASSERT_EQ(tenx_fc_enable(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, tenx_fc_full);  // not negotiated: the requested mode
    EXPECT_EQ(Reg(0x5080) & 0xA000, 0xA000u);
    // One bit per traffic class: only class 3 was given water marks here, hence 1 << 3.
    EXPECT_EQ(Reg(0x3D00), 0x8u);
    // The mark sits from bit 10 upwards and bit 31 switches it on: a low mark of 0x80 becomes
    // 0x80020000, and the high mark of 0x100 becomes 0x80040000.
    EXPECT_EQ(Reg(0x3220 + 8 * 3), (0x80u << 10) | 0x80000000);
    EXPECT_EQ(Reg(0x3260 + 8 * 3), (0x100u << 10) | 0x80000000);
    EXPECT_EQ(Reg(0x3260), 0u);
    // The pause time fills both halves of the register, since two classes share one. The next
    // value checked, 0x340, is half of 0x680.
    EXPECT_EQ(Reg(0x320C), 0x06800680u);
    EXPECT_EQ(Reg(0x32A0), 0x340u);
    // At 1 Gb/s this controller must not honour pause frames.
    model()->SetLink(true, 2, false);
    ASSERT_EQ(tenx_fc_enable(hw()), TENX_SUCCESS);
    // The driver overwrites the caller's request: full becomes transmit-only. Code that wants full
    // flow control again at 10 Gb/s has to request it anew.
    EXPECT_EQ(hw()->fc.requested_mode, tenx_fc_tx_pause);
    EXPECT_EQ(Reg(0x5080) & 0x8000, 0u);
    hw()->fc.requested_mode = 7;
    // The marker 0x55 shows that an unknown mode is refused before this register is touched.
    model()->SetRegister(0x3D00, 0x55);
    EXPECT_EQ(tenx_fc_enable(hw()), TENX_ERR_CONFIG);
    EXPECT_EQ(Reg(0x3D00), 0x55u);
}

TEST_F(Tarka, LinkCapabilitiesSetUpAndTheBackplaneWait) {
    ASSERT_TRUE(OpenPort(0x3A00));
    const struct {
        uint32_t autoc, speed;
        int32_t status;
    } cases[] = {
        {0x0000, TENX_LINK_SPEED_1GB_FULL, TENX_SUCCESS},
        {0x2000, TENX_LINK_SPEED_10GB_FULL, TENX_SUCCESS},
        {0x8000 | kKx4 | kKx, TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL, TENX_SUCCESS},
        {0x6000, 0, TENX_ERR_LINK_SETUP},
    };
    for (const auto& c : cases) {
        model()->SetRegister(kAutoc, c.autoc);
        uint32_t speed = 0;
        bool autoneg = false;
        EXPECT_EQ(tenx_get_link_capabilities(hw(), &speed, &autoneg), c.status)
            << std::hex << c.autoc;
        // The speed is compared only on success, and the autoneg result is not compared at all.
        if (c.status == TENX_SUCCESS) {
            EXPECT_EQ(speed, c.speed) << std::hex << c.autoc;
        }
    }
    model()->SetRegister(kAutoc, 0x8000 | kKx4 | kKx);
    EXPECT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_100_FULL, false), TENX_ERR_LINK_SETUP);
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_1GB_FULL, false), TENX_SUCCESS);
    // KX4 is dropped because only 1 Gb/s was requested, and the set-up adds 0x1000: 0xC0008000
    // becomes 0x40009000.
    EXPECT_EQ(Reg(kAutoc), 0x8000 | kKx | 0x1000);
    const uint64_t before = sim::Clock::NowNs();
    // The last argument asks the call to wait for the link. Without one it gives up after at least
    // 4.5 s on the simulated clock.
    EXPECT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_1GB_FULL, true), TENX_ERR_AUTONEG_NOT_COMPLETE);
    EXPECT_GE(sim::Clock::NowNs() - before, 4'500'000'000ull);
    model()->SetLink(true, 2, false);
    EXPECT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_1GB_FULL, true), TENX_SUCCESS);
}

TEST_F(Tarka, LinkCheckThroughTheNlPhyAndTheLinkReadyCheck) {
    ASSERT_TRUE(OpenPort(0x3A03, {{"phy", {{"id", "0x03429050"}}},
                                  {"module", {{"type", "sfp-da-passive"}, {"oui", "0x004076"}}},
                                  {"link", {{"up", true}, {"speed", "10G"}}}}));
    ASSERT_EQ(hw()->phy.type, TENX_PHY_NL);
    uint32_t speed = 0;
    // Starts as true, so the false expected below must come from the call. The check returns
    // success even when the link is down; only this output tells the two apart.
    bool up = true;
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_FALSE(up);  // the PHY has no optical link yet
    model()->phy()->SetRegister(1, 0xC79F, 0x1);
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, TENX_LINK_SPEED_10GB_FULL);
    // Both PHY registers count: bit 0 of 0xC79F must be set and bit 0 of 0xC00C clear, even though
    // the controller's own link is up throughout.
    model()->phy()->SetRegister(1, 0xC00C, 0x1);  // still adapting
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_FALSE(up);
    Close();

    // The copper board confirms a link through its PHY.
    ASSERT_TRUE(OpenPort(
        0x3A08, {{"phy", {{"id", "0x00A19410"}}}, {"link", {{"up", true}, {"speed", "1G"}}}}));
    const uint64_t before = sim::Clock::NowNs();
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_FALSE(up);
    // This board's check polls the PHY for almost 5 s before it reports no link, although the
    // caller passed false for waiting.
    EXPECT_GE(sim::Clock::NowNs() - before, 4'900'000'000ull);
    model()->phy()->SetRegister(7, 0x1, 0x24);
    ASSERT_EQ(tenx_check_link(hw(), &speed, &up, false), TENX_SUCCESS);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, TENX_LINK_SPEED_1GB_FULL);
}

TEST_F(Tarka, ModuleEepromBehindTheNlPhy) {
    ASSERT_TRUE(
        OpenPort(0x3A03, {{"phy", {{"id", "0x03429050"}}}, {"module", {{"type", "sfp-sr"}}}}));
    EXPECT_EQ(hw()->phy.sfp_type, TENX_SFP_TYPE_SR);
    EXPECT_EQ(hw()->phy.ops.reset, tenx_reset_phy_nl);
    uint8_t value = 0;
    ASSERT_EQ(tenx_read_i2c_eeprom(hw(), 0, &value), TENX_SUCCESS);
    // 0x03 is the identifier byte of an SFP module.
    EXPECT_EQ(value, 0x03);
    ASSERT_EQ(hw()->phy.ops.read_i2c_sff8472(hw(), 96, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x28);
    model()->UnplugModule();
    EXPECT_EQ(tenx_read_i2c_eeprom(hw(), 0, &value), TENX_ERR_SFP_NOT_PRESENT);
    EXPECT_EQ(model()->RegisterValue(0x10160) & 0x6, 0u);  // the PHY semaphore is given back
    hw()->phy.type = TENX_PHY_TNX;
    // The module is still unplugged, yet the error differs from the one above: the PHY type is
    // checked before the module is looked for.
    EXPECT_EQ(tenx_read_i2c_eeprom(hw(), 0, &value), TENX_ERR_PHY);
}

TEST_F(Tarka, PhysicalLayersOfTheBoard) {
    const struct {
        uint16_t device;
        uint32_t autoc;
        uint32_t layers;
    } cases[] = {
        {0x3A02, 0x4000, TENX_PHYSICAL_LAYER_10GBASE_SR},  // one kind of optics only
        {0x3A05, 0x4000, TENX_PHYSICAL_LAYER_10GBASE_LR},
        {0x3A07, 0x4000, TENX_PHYSICAL_LAYER_SFP_PLUS_CU},
        {0x3A06, 0x4000, TENX_PHYSICAL_LAYER_1000BASE_BX},
        {0x3A06, 0x4200, TENX_PHYSICAL_LAYER_1000BASE_KX},
        {0x3A00, 0x2000 | 0x100, TENX_PHYSICAL_LAYER_10GBASE_CX4},
        {0x3A00, 0x8000 | kKx4 | kKx,
         TENX_PHYSICAL_LAYER_10GBASE_KX4 | TENX_PHYSICAL_LAYER_1000BASE_KX},
    };
    // The device number is fixed when a port opens, so each row needs a new one. The first four
    // rows share the same link control and differ by device alone; for 0x3A06, bit 0x200 then
    // turns BX into KX.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device));
        ASSERT_TRUE(OpenPort(c.device));
        model()->SetRegister(kAutoc, c.autoc);
        EXPECT_EQ(tenx_get_supported_physical_layer(hw()), c.layers);
        Close();
    }
}

TEST_F(Tarka, PortNumberWhenTheFirstPortIsDisabled) {
    const struct {
        uint16_t control2;
        uint16_t func;
    } cases[] = {{0x0002, 0}, {0x0003, 1}, {0x000A, 1}, {0x0000, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(OpenPort(0, {{"port", 1}}));
        uint16_t general = 0;
        ASSERT_EQ(tenx_read_eeprom(hw(), 0x06, &general), TENX_SUCCESS);
        ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(general + 5), c.control2),
                  TENX_SUCCESS);
        // Runs again by hand to pick up the changed EEPROM word. The lan_id keeps naming the
        // physical port; only func may move.
        hw()->mac.ops.set_lan_id(hw());
        EXPECT_EQ(hw()->bus.lan_id, 1);
        EXPECT_EQ(hw()->bus.func, c.func) << std::hex << c.control2;
        Close();
    }
}

TEST_F(Tarka, PacketBuffersReceiveEnableAndTheStart) {
    ASSERT_TRUE(OpenPort());
    hw()->mac.ops.setup_rxpba(hw(), 8, 0, 1);
    EXPECT_EQ(Reg(TENX_RXPBSIZE0), 0x14000u);
    // The last argument selects the split: with 1 the first buffer gets 80 KB and the last 48 KB,
    // while with 0 the last gets 64 KB, midway between them.
    EXPECT_EQ(Reg(TENX_RXPBSIZE0 + 4 * 7), 0xC000u);
    EXPECT_EQ(Reg(0xCC00 + 4 * 7), 0xA000u);
    hw()->mac.ops.setup_rxpba(hw(), 8, 0, 0);
    EXPECT_EQ(Reg(TENX_RXPBSIZE0 + 4 * 7), 0x10000u);
    model()->SetRegister(TENX_RXPBSIZE0, 0x1234);
    // Zero buffers must leave the sizes as they are, hence the marker value.
    hw()->mac.ops.setup_rxpba(hw(), 0, 0, 0);
    EXPECT_EQ(Reg(TENX_RXPBSIZE0), 0x1234u);
    ASSERT_EQ(tenx_enable_rx_dma(hw(), 0x8001), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x3000), 0x8001u);

    model()->SetRegister(0x7200 + 4 * 3, 0x800);
    model()->SetRegister(0x11000, 0x10000);  // resend on, no timeout chosen
    ASSERT_EQ(tenx_start_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x7200 + 4 * 3), 0u);
    // The start turns resend (0x10000) off and, as no timeout was chosen, puts in 0x1000.
    EXPECT_EQ(Reg(0x11000), 0x1000u);
    tenx_enable_relaxed_ordering(hw());
    // This call sets again the 0x800 bit that the start cleared, so it has to come after the start
    // to have a lasting effect.
    EXPECT_EQ(Reg(0x7200 + 4 * 15), 0x800u);
    EXPECT_EQ(Reg(0x2200 + 4 * 15), 0xA000u);
    EXPECT_EQ(Reg(0x7200 + 4 * 16), 0u);  // 16 queues have the bits
    // The second capability version takes the timeout in configuration space.
    model()->SetRegister(0x11000, 0x40000);
    // Read beforehand because the timeout bits 0x5 are added to whatever the word already holds.
    const uint16_t control2 = tenx_read_pci_cfg_word(hw(), 0xC8);
    tenx_set_pcie_completion_timeout_tarka(hw());
    EXPECT_EQ(Reg(0x11000), 0x40000u);
    EXPECT_EQ(tenx_read_pci_cfg_word(hw(), 0xC8), control2 | 0x5);
}

}  // namespace
}  // namespace tenxtest
