// The tarke controller on its model: link capabilities per link mode, the link set-up of
// backplane and optical ports with the firmware's link manager guarding link control, the
// pipeline reset, smart speed, the reset with its saved link settings, the optical-module set-up
// from the EEPROM, the laser and rate select, the shared module bus of the QSFP+ device, analog
// registers, the first silicon's start and the firmware checks.
#include "chipcode/tenx/tenx_tarke.h"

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
constexpr uint32_t kAutoc2 = 0x042A8;
constexpr uint32_t kKr = 0x10000, kKx = 0x40000000, kKx4 = 0x80000000;
constexpr uint16_t kBackplane = 0x3A10;
constexpr uint16_t kFiber = 0x3A1A;

class Tarke : public TenxFixture {
  protected:
    bool OpenPort(uint16_t device, nlohmann::json params = nlohmann::json::object(),
                  uint8_t revision = 1) {
        PortSpec spec;
        spec.model = "tenx-tarke";
        spec.device = device;
        spec.params = std::move(params);
        spec.revision = revision;
        return Open(spec);
    }
    uint32_t Reg(uint32_t offset) { return model()->RegisterValue(offset); }
    // Turns the firmware's link manager on in the EEPROM: the firmware block (word 0x0F) points
    // through its word 2 to a module whose word 1 has bit 15.
    void EnableLinkManager() {
        uint16_t firmware = 0;
        ASSERT_EQ(tenx_read_eeprom(hw(), 0x0F, &firmware), TENX_SUCCESS);
        ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(firmware + 2), 0x0340),
                  TENX_SUCCESS);
        ASSERT_EQ(tenx_write_eeprom(hw(), 0x0341, 0x8000), TENX_SUCCESS);
    }
};

TEST_F(Tarke, LinkCapabilitiesOfEachLinkMode) {
    ASSERT_TRUE(OpenPort(kBackplane));
    const struct {
        uint32_t autoc;
        uint32_t speed;
        bool autoneg;
    } cases[] = {
        {0x0000, TENX_LINK_SPEED_1GB_FULL, false},
        {0x2000, TENX_LINK_SPEED_10GB_FULL, false},
        {0x4000, TENX_LINK_SPEED_1GB_FULL, true},
        {0x6000, TENX_LINK_SPEED_10GB_FULL, false},
        {0x8000 | kKr, TENX_LINK_SPEED_10GB_FULL, true},
        {0xC000 | kKx, TENX_LINK_SPEED_1GB_FULL, true},
        {0xE000 | kKx4, TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_100_FULL, true},
        {0xA000, TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL, false},
        {0x8000, TENX_LINK_SPEED_UNKNOWN, true},
    };
    for (const auto& c : cases) {
        model()->SetRegister(kAutoc, c.autoc);
        uint32_t speed = 0;
        bool autoneg = !c.autoneg;
        ASSERT_EQ(tenx_get_link_capabilities(hw(), &speed, &autoneg), TENX_SUCCESS);
        EXPECT_EQ(speed, c.speed) << std::hex << c.autoc;
        EXPECT_EQ(autoneg, c.autoneg) << std::hex << c.autoc;
    }
    // Multispeed optics add both speeds; a 1 Gb/s module and the FPGA platform have one.
    model()->SetRegister(kAutoc, 0x6000);
    hw()->phy.multispeed_fiber = 1;
    uint32_t speed = 0;
    bool autoneg = false;
    ASSERT_EQ(tenx_get_link_capabilities(hw(), &speed, &autoneg), TENX_SUCCESS);
    EXPECT_EQ(speed, TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL);
    EXPECT_TRUE(autoneg);
    hw()->phy.sfp_type = TENX_SFP_TYPE_1G_SX_CORE1;
    ASSERT_EQ(tenx_get_link_capabilities(hw(), &speed, &autoneg), TENX_SUCCESS);
    EXPECT_EQ(speed, TENX_LINK_SPEED_1GB_FULL);
    hw()->mac.fpga_platform = 1;
    ASSERT_EQ(tenx_get_link_capabilities(hw(), &speed, &autoneg), TENX_SUCCESS);
    EXPECT_FALSE(autoneg);
}

TEST_F(Tarke, BackplaneSetUpAdvertisesTheRequestedSpeedsOnly) {
    ASSERT_TRUE(OpenPort(kBackplane));
    ASSERT_EQ(hw()->mac.ops.setup_mac_link, nullptr);
    model()->SetRegister(kAutoc, 0x8000 | kKr | kKx4 | kKx);
    // 100 Mb/s is not among the mode's speeds.
    EXPECT_EQ(tenx_setup_mac_link_tarke(hw(), TENX_LINK_SPEED_100_FULL, false),
              TENX_ERR_LINK_SETUP);
    EXPECT_EQ(model()->stats().autonegRestarts, 0u);
    // Nothing to change: nothing written, no settling time.
    uint64_t before = sim::Clock::NowNs();
    ASSERT_EQ(tenx_setup_mac_link_tarke(hw(), TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL,
                                        false),
              TENX_SUCCESS);
    EXPECT_LT(sim::Clock::NowNs() - before, 50'000'000ull);
    EXPECT_EQ(model()->stats().autonegRestarts, 0u);
    // 1 Gb/s alone: only KX stays, through the pipeline reset; without a link the wait fails.
    before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_setup_mac_link_tarke(hw(), TENX_LINK_SPEED_1GB_FULL, true),
              TENX_ERR_AUTONEG_NOT_COMPLETE);
    EXPECT_EQ(Reg(kAutoc) & (kKr | kKx4 | kKx), kKx);
    EXPECT_GE(model()->stats().autonegRestarts, 1u);
    EXPECT_GE(sim::Clock::NowNs() - before, 4'500'000'000ull);
    // With the link up the wait ends at once.
    model()->SetRegister(kAutoc, 0x8000 | kKr | kKx4 | kKx);
    model()->SetLink(true, 3, false);
    before = sim::Clock::NowNs();
    ASSERT_EQ(tenx_setup_mac_link_tarke(hw(), TENX_LINK_SPEED_10GB_FULL, true), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc) & (kKr | kKx4 | kKx), kKr | kKx4);
    EXPECT_LT(sim::Clock::NowNs() - before, 200'000'000ull);
}

TEST_F(Tarke, OpticalPortsSwitchBetweenSerialAndGigabitModes) {
    ASSERT_TRUE(OpenPort(kFiber));
    model()->SetRegister(kAutoc2, 0x20000);  // the serial PMA is SFI
    model()->SetRegister(kAutoc, 0x4000);
    hw()->phy.multispeed_fiber = 1;
    ASSERT_EQ(tenx_setup_mac_link_tarke(hw(), TENX_LINK_SPEED_10GB_FULL, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc) & 0xE000, 0x6000u);
    ASSERT_EQ(tenx_setup_mac_link_tarke(hw(), TENX_LINK_SPEED_1GB_FULL, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc) & 0xE000, 0x4000u);
    // A 1 Gb/s PMA keeps the mode.
    model()->SetRegister(kAutoc, 0x4000 | 0x200);
    ASSERT_EQ(tenx_setup_mac_link_tarke(hw(), TENX_LINK_SPEED_10GB_FULL, false), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc), 0x4200u);
}

TEST_F(Tarke, SmartSpeedTriesWithoutKrAndEndsWithTheFullAdvertisement) {
    ASSERT_TRUE(OpenPort(kBackplane));
    // The module's smart-speed setting (2) is off; 0 or 1 turn it on for backplanes.
    EXPECT_EQ(hw()->mac.ops.setup_link, tenx_setup_mac_link_tarke);
    hw()->phy.smart_speed = 1;
    tenx_init_mac_link_ops_tarke(hw());
    ASSERT_EQ(hw()->mac.ops.setup_link, tenx_setup_mac_link_smartspeed);
    model()->SetRegister(kAutoc, 0x8000 | kKr | kKx4 | kKx);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);  // keeps the link settings to come back to
    const uint64_t restarts = model()->stats().autonegRestarts;
    const uint64_t before = sim::Clock::NowNs();
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL, false),
              TENX_SUCCESS);
    // Three rounds of five looks, one round of six without KR, and the full set-up again.
    EXPECT_GE(sim::Clock::NowNs() - before, 2'100'000'000ull);
    EXPECT_GT(model()->stats().autonegRestarts, restarts);  // KR went and came back
    EXPECT_EQ(Reg(kAutoc) & (kKr | kKx4 | kKx), kKr | kKx4 | kKx);
    EXPECT_EQ(hw()->phy.smart_speed_active, 0);
    EXPECT_EQ(hw()->phy.autoneg_advertised, TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL);
    // A link that comes up ends the routine at the first look.
    model()->SetLink(true, 3, false);
    const uint64_t second = sim::Clock::NowNs();
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL, false),
              TENX_SUCCESS);
    EXPECT_LT(sim::Clock::NowNs() - second, 200'000'000ull);
}

TEST_F(Tarke, LinkControlIsSharedWithTheFirmwaresLinkManager) {
    ASSERT_TRUE(OpenPort(kBackplane));
    bool locked = true;
    uint32_t value = 0;
    ASSERT_EQ(tenx_prot_autoc_read_tarke(hw(), &locked, &value), TENX_SUCCESS);
    EXPECT_FALSE(locked);
    EnableLinkManager();
    ASSERT_TRUE(tenx_verify_lesm_fw_enabled_tarke(hw()));
    ASSERT_EQ(tenx_prot_autoc_read_tarke(hw(), &locked, &value), TENX_SUCCESS);
    EXPECT_TRUE(locked);
    EXPECT_EQ(Reg(0x10160) & TENX_GSSR_MAC_CSR_SM, TENX_GSSR_MAC_CSR_SM);
    ASSERT_EQ(tenx_prot_autoc_write_tarke(hw(), 0x8000 | kKx, locked), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x10160) & TENX_GSSR_MAC_CSR_SM, 0u);
    EXPECT_EQ(Reg(kAutoc), 0x8000 | kKx | 0x1000);
    // A manageability veto writes nothing but still gives the semaphore back.
    ASSERT_EQ(tenx_prot_autoc_read_tarke(hw(), &locked, &value), TENX_SUCCESS);
    model()->SetRegister(TENX_MMNGC, 0x1);
    ASSERT_EQ(tenx_prot_autoc_write_tarke(hw(), 0, locked), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc), 0x8000 | kKx | 0x1000);
    EXPECT_EQ(Reg(0x10160) & TENX_GSSR_MAC_CSR_SM, 0u);
    // A firmware pointer of 0xFFFF: no link manager.
    ASSERT_EQ(tenx_write_eeprom(hw(), 0x0F, 0xFFFF), TENX_SUCCESS);
    EXPECT_FALSE(tenx_verify_lesm_fw_enabled_tarke(hw()));
}

TEST_F(Tarke, PipelineResetWaitsForTheNegotiationState) {
    ASSERT_TRUE(OpenPort(kBackplane));
    model()->SetRegister(kAutoc2, 0x70000123);
    model()->SetRegister(kAutoc, 0x8000);
    ASSERT_EQ(tenx_reset_pipeline_tarke(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc2), 0x123u);  // the link-disable bits go
    EXPECT_EQ(Reg(kAutoc), 0x9000u);
    model()->HoldAutoneg(true);
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_reset_pipeline_tarke(hw()), TENX_ERR_RESET_FAILED);
    EXPECT_GE(sim::Clock::NowNs() - before, 40'000'000ull);
    EXPECT_EQ(Reg(kAutoc), 0x9000u);  // written back whatever the outcome
}

TEST_F(Tarke, ResetKeepsTheFirstLinkSettings) {
    ASSERT_TRUE(OpenPort(kBackplane));
    model()->SetRegister(kAutoc, 0xC000 | kKx);
    model()->SetRegister(kAutoc2, 0x8BCD0000);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->mac.orig_link_settings_stored, 1);
    EXPECT_EQ(hw()->mac.orig_link_control, 0xC000 | kKx);
    EXPECT_EQ(model()->stats().resets, 0u);  // a full reset uses the link reset bit
    model()->SetRegister(kAutoc, 0x8000);
    model()->SetRegister(kAutoc2, 0x0234ABCD);
    hw()->force_full_reset = 0;
    model()->SetLink(true, 3, false);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().resets, 1u);  // with the link up: a device reset
    EXPECT_EQ(Reg(kAutoc) & ~0x1000u, 0xC000 | kKx);
    EXPECT_EQ(Reg(kAutoc2), 0x8BCDABCDu);
}

TEST_F(Tarke, ModuleSetUpWritesItsSequenceToTheAnalogCore) {
    ASSERT_TRUE(OpenPort(kFiber, {{"module", {{"type", "sfp-sr"}}}}));
    ASSERT_EQ(hw()->phy.sfp_type, TENX_SFP_TYPE_SRLR_CORE0);  // identified at the start-up
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);             // stores the link settings
    const uint64_t writes = model()->stats().analogWrites;
    ASSERT_EQ(hw()->mac.ops.setup_sfp(hw()), TENX_SUCCESS);
    // The sequence at 0x0311: 0x0005, 0x1002, 0xC000, 0x1234, 0x5678, then the end word.
    EXPECT_EQ(model()->stats().analogWrites - writes, 5u);
    EXPECT_EQ(model()->AnalogRegister(0x12), 0x34);
    EXPECT_EQ(model()->AnalogRegister(0x56), 0x78);
    EXPECT_EQ(Reg(kAutoc) & 0xE000, 0x6000u);
    EXPECT_EQ(Reg(0x10160) & TENX_GSSR_MAC_CSR_SM, 0u);
    EXPECT_EQ(hw()->phy.ops.reset, nullptr);
    // Without a module list there is nothing to do.
    ASSERT_EQ(tenx_write_eeprom(hw(), 0x2B, 0xFFFF), TENX_SUCCESS);
    ASSERT_EQ(hw()->mac.ops.setup_sfp(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().analogWrites - writes, 5u);
    hw()->phy.sfp_type = TENX_SFP_TYPE_UNKNOWN;
    EXPECT_EQ(hw()->mac.ops.setup_sfp(hw()), TENX_SUCCESS);
}

TEST_F(Tarke, LaserAndRateSelectPins) {
    ASSERT_TRUE(OpenPort(kFiber));
    ASSERT_NE(hw()->mac.ops.disable_tx_laser, nullptr);
    tenx_disable_tx_laser(hw());
    EXPECT_EQ(Reg(TENX_ESDP) & 0x8, 0x8u);
    tenx_enable_tx_laser(hw());
    EXPECT_EQ(Reg(TENX_ESDP) & 0x8, 0u);
    // A flap only while auto-try is pending, and only once.
    hw()->mac.autotry_restart = 1;
    tenx_flap_tx_laser(hw());
    EXPECT_EQ(hw()->mac.autotry_restart, 0);
    model()->SetRegister(TENX_MMNGC, 0x1);  // manageability keeps the laser on
    tenx_disable_tx_laser(hw());
    EXPECT_EQ(Reg(TENX_ESDP) & 0x8, 0u);

    tenx_set_hard_rate_select_speed(hw(), TENX_LINK_SPEED_10GB_FULL);
    EXPECT_EQ(Reg(TENX_ESDP) & 0x2020, 0x2020u);
    tenx_set_hard_rate_select_speed(hw(), TENX_LINK_SPEED_1GB_FULL);
    EXPECT_EQ(Reg(TENX_ESDP) & 0x2020, 0x2000u);
    tenx_set_hard_rate_select_speed(hw(), TENX_LINK_SPEED_100_FULL);
    EXPECT_EQ(Reg(TENX_ESDP) & 0x2020, 0x2000u);
}

TEST_F(Tarke, QsfpPortsTakeTheSharedModuleBus) {
    ASSERT_TRUE(OpenPort(0x3A22, {{"module", {{"type", "qsfp-sr"}}}}));
    EXPECT_EQ(hw()->phy.qsfp_shared_i2c_bus, 1);
    uint8_t value = 0;
    ASSERT_EQ(tenx_read_i2c_byte(hw(), 0, 0xA0, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x0D);
    EXPECT_EQ(Reg(TENX_ESDP) & 0x1, 0u);  // given back
    model()->HoldSharedI2cBus(true);
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_read_i2c_byte(hw(), 0, 0xA0, &value), TENX_ERR_I2C);
    EXPECT_GE(sim::Clock::NowNs() - before, 1'000'000'000ull);
    EXPECT_EQ(Reg(TENX_ESDP) & 0x1, 0u);
}

TEST_F(Tarke, AnalogRegistersAndTheFirstSiliconsStart) {
    ASSERT_TRUE(OpenPort(kBackplane, nlohmann::json::object(), 0));
    ASSERT_EQ(tenx_write_analog_reg8(hw(), 0x24, 0x5A), TENX_SUCCESS);
    uint8_t value = 0;
    ASSERT_EQ(tenx_read_analog_reg8(hw(), 0x24, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x5A);
    const uint16_t control2 = tenx_read_pci_cfg_word(hw(), 0xC8);
    ASSERT_EQ(tenx_start_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(tenx_read_pci_cfg_word(hw(), 0xC8), control2 | 0x5);
    EXPECT_EQ(hw()->adapter_stopped, 0);
    EXPECT_EQ(hw()->mac.autotry_restart, 0);  // only the production start sets it
}

TEST_F(Tarke, FirmwareChecksAndLinkInLowPower) {
    ASSERT_TRUE(OpenPort(kFiber));
    hw()->phy.media_type = tenx_media_type_fiber;
    EXPECT_EQ(tenx_verify_fw_version_tarke(hw()), TENX_SUCCESS);  // version 6
    uint16_t firmware = 0, patch = 0;
    ASSERT_EQ(tenx_read_eeprom(hw(), 0x0F, &firmware), TENX_SUCCESS);
    ASSERT_EQ(tenx_read_eeprom(hw(), static_cast<uint16_t>(firmware + 4), &patch), TENX_SUCCESS);
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(patch + 7), 5), TENX_SUCCESS);
    EXPECT_EQ(tenx_verify_fw_version_tarke(hw()), TENX_ERR_EEPROM_VERSION);
    hw()->phy.media_type = tenx_media_type_copper;
    EXPECT_EQ(tenx_verify_fw_version_tarke(hw()), TENX_SUCCESS);

    ASSERT_EQ(tenx_write_eeprom(hw(), 0x01, 0x0002), TENX_SUCCESS);
    tenx_stop_mac_link_on_d3_tarke(hw());
    EXPECT_EQ(Reg(kAutoc2) & 0x50000000, 0x50000000u);
}

TEST_F(Tarke, PhysicalLayersOfTheLinkMode) {
    ASSERT_TRUE(OpenPort(kBackplane));
    const struct {
        uint32_t autoc, autoc2, layers;
    } cases[] = {
        {0x2000 | 0x100, 0, TENX_PHYSICAL_LAYER_10GBASE_CX4},
        {0x2000 | 0x80, 0, TENX_PHYSICAL_LAYER_10GBASE_KX4},
        {0x2000, 0, TENX_PHYSICAL_LAYER_10GBASE_XAUI},
        {0x6000, 0, TENX_PHYSICAL_LAYER_10GBASE_KR},
        {0x8000 | kKr | kKx, 0, TENX_PHYSICAL_LAYER_10GBASE_KR | TENX_PHYSICAL_LAYER_1000BASE_KX},
        {0x4000 | 0x200, 0, TENX_PHYSICAL_LAYER_1000BASE_KX | TENX_PHYSICAL_LAYER_1000BASE_BX},
        {0xA000, 0, 0},
    };
    for (const auto& c : cases) {
        model()->SetRegister(kAutoc, c.autoc);
        model()->SetRegister(kAutoc2, c.autoc2);
        EXPECT_EQ(tenx_get_supported_physical_layer(hw()), c.layers) << std::hex << c.autoc;
    }
}

TEST_F(Tarke, ProtectedBlocksOfTheTable) {
    ASSERT_TRUE(OpenPort(kBackplane));
    uint16_t count = 0;
    ASSERT_EQ(tenx_get_protected_blocks(hw(), nullptr, &count, 0xFFFFFFFF, nullptr, 0),
              TENX_SUCCESS);
    EXPECT_EQ(count, 15);
    EXPECT_EQ(tenx_get_protected_blocks(hw(), nullptr, nullptr, 0xFFFFFFFF, nullptr, 0),
              TENX_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace tenxtest
