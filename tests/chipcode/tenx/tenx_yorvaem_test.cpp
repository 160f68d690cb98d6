// The Yorva family's operation tables and MAC services on the models: the tables of each
// device variant, DMA coalescing, energy-efficient Ethernet, pruning, anti-spoofing,
// malicious-driver detection, the receive disable through the firmware, the sideband bus
// natively and through the firmware, the SW/FW semaphores with the firmware's PHY token and the
// module-bus select, and the reset of the embedded types.
#include <gtest/gtest.h>

#include <string>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_yimda.h"
#include "chipcode/tenx/tenx_yorva.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

// Opens a simulated port from a model name, device ID and optional parameters. Reg looks a
// register up in the model itself, so expectations don't pass through the operations under test.
class Yorvaem : public TenxFixture {
  protected:
    bool OpenPort(const char* model, uint16_t device,
                  nlohmann::json params = nlohmann::json::object()) {
        PortSpec spec;
        spec.model = model;
        spec.device = device;
        spec.params = std::move(params);
        return Open(spec);
    }
    uint32_t Reg(uint32_t offset) { return model()->RegisterValue(offset); }
};

// Opens one port per row and compares the function pointers that initialisation chose. Comparing
// addresses pins the exact routine for a variant, which a call's result might not reveal.
TEST_F(Yorvaem, EachVariantGetsItsTables) {
    using Sb = int32_t (*)(tenx_hw*, uint32_t, uint32_t, uint32_t*);
    using Sync = int32_t (*)(tenx_hw*, uint32_t);
    using Fc = int32_t (*)(tenx_hw*);
    // A null sideband entry means the type must have no such operation at all. The flow-control
    // routine varies with the device ID even within one type, which is why several IDs of a model
    // are listed.
    const struct {
        const char* model;
        uint16_t device;
        bool eee;
        Sb sideband;
        Sync sync;
        Fc fc;
        uint32_t phyType;
        bool copperLeds;
    } cases[] = {
        {"tenx-yorva", 0x3A40, true, nullptr, tenx_acquire_swfw_sync_Yimda, tenx_setup_fc_generic,
         TENX_PHY_UNKNOWN, false},
        {"tenx-yorvaem-x", 0x3A49, false, tenx_read_xfab_sb_reg_yorva,
         tenx_acquire_swfw_sync_Yorvaem, tenx_setup_fc_Yorvaem, TENX_PHY_INTERNAL_A, false},
        {"tenx-yorvaem-x", 0x3A4A, false, tenx_read_xfab_sb_reg_yorva,
         tenx_acquire_swfw_sync_Yorvaem, tenx_setup_fc_Yorvaem, TENX_PHY_INTERNAL_B, false},
        {"tenx-yorvaem-x", 0x3A4B, true, tenx_read_xfab_sb_reg_yorva,
         tenx_acquire_swfw_sync_Yorvaem, tenx_setup_fc_Yorvaem, TENX_PHY_INTERNAL_A, false},
        {"tenx-yorvaem-x", 0x3A4D, false, tenx_read_xfab_sb_reg_yorva,
         tenx_acquire_swfw_sync_Yorvaem, tenx_setup_fc_generic, TENX_PHY_BASE_T_2, true},
        {"tenx-yorvaem-a", 0x3A51, true, tenx_read_xfab_sb_reg_hostif_Yorvaa,
         tenx_acquire_swfw_sync_Yorvaa, tenx_setup_fc_backplane_yorvaem_a, TENX_PHY_INTERNAL_A,
         false},
        {"tenx-yorvaem-a", 0x3A53, false, tenx_read_xfab_sb_reg_yorva,
         tenx_acquire_swfw_sync_Yorvaa, tenx_setup_fc_backplane_yorvaem_a, TENX_PHY_INTERNAL_1G,
         false},
        {"tenx-yorvaem-a", 0x3A57, false, tenx_read_xfab_sb_reg_hostif_Yorvaa,
         tenx_acquire_swfw_sync_Yorvaa, tenx_setup_fc_fiber_yorvaem_a, TENX_PHY_UNKNOWN, false},
        {"tenx-yorvaem-a", 0x3A59, false, tenx_read_xfab_sb_reg_hostif_Yorvaa,
         tenx_acquire_swfw_sync_Yorvaa, tenx_setup_fc_generic, TENX_PHY_BASE_T_2, true},
        {"tenx-yorvaem-a", 0x3A5A, false, tenx_read_xfab_sb_reg_hostif_Yorvaa,
         tenx_acquire_swfw_sync_Yorvaa, tenx_setup_fc_sgmii_yorvaem_a, TENX_PHY_EXT_2, false},
    };
    for (const auto& c : cases) {
        // The device ID appears in decimal in a failure message: 0x3A40 is printed as 14912.
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.device));
        ASSERT_TRUE(OpenPort(c.model, c.device));
        const tenx_mac_operations& mac = hw()->mac.ops;
        // Only the presence of the operation is compared here, not which routine it is.
        EXPECT_EQ(mac.setup_eee != nullptr, c.eee);
        EXPECT_EQ(mac.read_xfab_sb_reg, c.sideband);
        EXPECT_EQ(mac.acquire_swfw_sync, c.sync);
        EXPECT_EQ(mac.setup_fc, c.fc);
        EXPECT_EQ(hw()->phy.type, c.phyType);
        EXPECT_EQ(mac.led_on == tenx_led_on_t_Yorvaem, c.copperLeds);
        // The expectations below compare two conditions with each other, so they check both
        // directions: an embedded type must lack the bypass and SAN address operations, and Yorva
        // must have them.
        const bool embedded = hw()->mac.type != TENX_MAC_YORVA;
        EXPECT_EQ(mac.bypass_rw == nullptr, embedded);
        EXPECT_EQ(mac.get_san_mac_addr == nullptr, embedded);
        EXPECT_EQ(hw()->bus.type == tenx_bus_type_internal, embedded);
        EXPECT_EQ(hw()->link.ops.read_link != nullptr, hw()->mac.type == TENX_MAC_YORVAEM_X);
        // Both internal PHY types have to refuse plain register access with an error instead of
        // reporting success with a value nobody read.
        if (c.phyType == TENX_PHY_INTERNAL_A || c.phyType == TENX_PHY_INTERNAL_B) {
            uint16_t value = 0;
            EXPECT_EQ(tenx_read_phy_reg(hw(), 0, 1, &value), TENX_NOT_IMPLEMENTED);
        }
        // The port is closed before the next row opens its own, so nothing set up for one variant
        // reaches the next.
        Close();
    }
}

TEST_F(Yorvaem, DmaCoalescingThresholdsAndControl) {
    ASSERT_TRUE(OpenPort("tenx-yorva", 0x3A40));
    // The top bit is the enable. The other bits are preset to show that switching off preserves
    // them: 0x80001234 becomes 0x00001234.
    model()->SetRegister(0x2400, 0x80001234);
    ASSERT_EQ(tenx_dmac_config(hw()), TENX_SUCCESS);  // no watchdog: only switched off
    EXPECT_EQ(Reg(0x2400), 0x00001234u);

    // The frame size sits in the upper half of the register. 9728 / 1024 rounds down to 9, the
    // value expected below as the minimum threshold.
    model()->SetRegister(0x4268, 9728u << 16);  // 9 KB frames
    model()->SetRegister(TENX_RXPBSIZE0, 384u << 10);
    // Filled with ones to show which bits the update owns: in 0xFFFF the low nine are cleared for
    // this unused class and the rest stay, giving 0xFE00.
    model()->SetRegister(0x3300 + 4 * 5, 0xFFFF);
    auto& dmac = hw()->mac.dmac_config;
    // A nonzero watchdog is what makes the next call switch coalescing on instead of off.
    dmac.watchdog_timer = 1000;
    dmac.link_speed = TENX_LINK_SPEED_10GB_FULL;
    dmac.num_tcs = 2;
    dmac.fcoe_en = 1;
    dmac.fcoe_tc = 3;
    ASSERT_EQ(tenx_dmac_config(hw()), TENX_SUCCESS);
    // The threshold is the buffer size less a headroom that depends on link speed: 384 - 85 = 299
    // at 10 Gb/s.
    EXPECT_EQ(Reg(0x3300), 384u - 85);
    EXPECT_EQ(Reg(0x3300 + 4), 9u);  // an empty buffer: the frame size
    EXPECT_EQ(Reg(0x3300 + 4 * 5), 0xFE00u);
    // Bit 19 is traffic class 3 counted from bit 16. The timer is scaled with integer division:
    // 1000 * 100 / 4096 = 24.
    EXPECT_EQ(Reg(0x2400), 0x80000000u | 0x10000000u | (1u << 19) | (1000u * 100 / 4096));
    dmac.link_speed = TENX_LINK_SPEED_1GB_FULL;
    // After a speed change the thresholds alone are recomputed. The headroom falls from 85 to 9,
    // so the threshold rises to 375, and coalescing must still be enabled afterwards.
    ASSERT_EQ(tenx_dmac_update_tcs(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x3300), 384u - 9);
    EXPECT_EQ(Reg(0x2400) & 0x80000000, 0x80000000u);
}

TEST_F(Yorvaem, EnergyEfficientEthernetNeedsItsFusesOnTheXType) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A4B, {{"port", 1}}));
    // A nonzero starting value makes both effects visible: enabling must clear 0x8000 as well as
    // set its own bits, and disabling must bring it back.
    model()->SetSideband(0, 0x820C, 0x8000);
    // With the fuse register not yet set, the call reports success but must change neither the MAC
    // register nor the sideband one.
    ASSERT_EQ(tenx_setup_eee(hw(), true), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x43A0), 0u);
    EXPECT_EQ(model()->Sideband(0, 0x820C), 0x8000u);
    // With these bits present the same call takes effect on both sides.
    model()->SetRegister(0x11158, 0xC0);
    ASSERT_EQ(tenx_setup_eee(hw(), true), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x43A0), 0x30000u);
    EXPECT_EQ(model()->Sideband(0, 0x820C), 0x5000000u);
    ASSERT_EQ(tenx_setup_eee(hw(), false), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x43A0), 0u);
    EXPECT_EQ(model()->Sideband(0, 0x820C), 0x8000u);
    // A sideband failure leaves the control register as it was.
    model()->SetSidebandError(0x21);
    EXPECT_EQ(tenx_setup_eee(hw(), true), TENX_ERR_PHY);
    EXPECT_EQ(Reg(0x43A0), 0u);
    Close();
    // Yorva switches it in the copper PHY.
    ASSERT_TRUE(OpenPort("tenx-yorva", 0x3A40));
    ASSERT_EQ(tenx_setup_eee(hw(), true), TENX_SUCCESS);
    // All three bits of the mask have to be set, so the comparison is with 0xE and not merely with
    // nonzero.
    EXPECT_EQ(model()->phy()->Register(7, 0x3C) & 0xE, 0xEu);
    EXPECT_EQ(Reg(0x43A0), 0x30000u);
}

TEST_F(Yorvaem, PruningSpoofingAndMaliciousDrivers) {
    ASSERT_TRUE(OpenPort("tenx-yorva", 0x3A40));
    // Pools are spread over two 32-bit registers. Pool 40 lands in the second at bit 40 - 32 = 8,
    // pool 3 in the first at bit 3.
    tenx_set_source_address_pruning(hw(), true, 40);
    tenx_set_source_address_pruning(hw(), true, 3);
    EXPECT_EQ(Reg(0x50B4), 1u << 8);
    EXPECT_EQ(Reg(0x50B0), 1u << 3);
    // Pool 64 is one past the last bit of the pair and must be ignored. Once pool 40 is cleared,
    // any stray bit it left in the second register would show up.
    tenx_set_source_address_pruning(hw(), true, 64);
    tenx_set_source_address_pruning(hw(), false, 40);
    EXPECT_EQ(Reg(0x50B4), 0u);
    tenx_set_ethertype_anti_spoofing(hw(), true, 10);
    // Eight functions share a register and their bits start at 16: 10 / 8 = 1 picks the second
    // register, and 16 + 10 % 8 gives bit 18.
    EXPECT_EQ(Reg(0x8204), 1u << 18);

    tenx_enable_mdd(hw());
    EXPECT_EQ(Reg(0x4A80), 0x60u);
    EXPECT_EQ(Reg(0x2F00), 0x30000000u);
    tenx_disable_mdd(hw());
    // Combining both registers with OR gives zero only if each of them is zero.
    EXPECT_EQ(Reg(0x4A80) | Reg(0x2F00), 0u);
    model()->SetRegister(0x5818, 12);  // 8 queues per pool
    tenx_restore_mdd_vf(hw(), 3);
    // With 8 queues per pool, pool 3 owns queues 24 to 31, the top byte of the first register in
    // both the receive and transmit sets.
    EXPECT_EQ(Reg(0x8130), 0xFFu << 24);
    EXPECT_EQ(Reg(0x2FB0), 0xFFu << 24);
    model()->SetRegister(0x8130 + 4, 1u << 9);    // queue 41: VF 5
    model()->SetRegister(0x2FB0 + 12, 1u << 31);  // queue 127: VF 15
    uint32_t bitmap[2] = {};
    tenx_mdd_event(hw(), bitmap);
    // Functions 5 and 15 come from the queues just set. Function 3 is reported as well because the
    // bits written by the restore call are still in the model's registers.
    EXPECT_EQ(bitmap[0], (1u << 3) | (1u << 5) | (1u << 15));
}

TEST_F(Yorvaem, ReceiveIsDisabledByTheFirmwareOrDirectly) {
    ASSERT_TRUE(OpenPort("tenx-yorva", 0x3A40));
    model()->SetRegister(0x3000, 0x1);
    // This bit must be cleared along with the receive enable, and set_lben must remember that it
    // had been on.
    model()->SetRegister(0x8220, 0x1);
    tenx_disable_rx(hw());
    EXPECT_EQ(Reg(0x3000), 0u);
    EXPECT_EQ(Reg(0x8220), 0u);
    EXPECT_EQ(hw()->mac.set_lben, 1);
    // Stops the test here if no command was sent, since back() on an empty list is undefined.
    ASSERT_FALSE(model()->hostCommands().empty());
    EXPECT_EQ(model()->hostCommands().back().bytes[0], 0xDE);
    // A firmware that refuses the command: the bit is cleared directly.
    std::string error;
    ASSERT_TRUE(model()->InjectFault("flash.refuse-command", &error)) << error;
    // Only the receive enable is set again. 0x8220 is still clear from the first call, which is
    // why set_lben is expected to be 0 this time.
    model()->SetRegister(0x3000, 0x1);
    tenx_disable_rx(hw());
    EXPECT_EQ(Reg(0x3000), 0u);
    EXPECT_EQ(hw()->mac.set_lben, 0);
}

TEST_F(Yorvaem, SidebandNativeAndThroughTheFirmware) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A49));
    ASSERT_EQ(tenx_write_xfab_sb_reg(hw(), 0x4B00, 0, 0xCAFE), TENX_SUCCESS);
    EXPECT_EQ(model()->Sideband(0, 0x4B00), 0xCAFEu);
    uint32_t value = 0;
    // The model takes the target before the register, while the driver call takes the register
    // first. Using target 2 instead of 0 would expose a mix-up.
    model()->SetSideband(2, 0x004C, 0x1234);
    ASSERT_EQ(tenx_read_xfab_sb_reg(hw(), 0x004C, 2, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(Reg(0x10160) & 0x6, 0u);  // both PHY resources given back
    model()->SetSidebandError(0x5);
    EXPECT_EQ(tenx_read_xfab_sb_reg(hw(), 0x004C, 2, &value), TENX_ERR_PHY);
    // The failed write must leave the earlier 0xCAFE in place, which the next line confirms.
    EXPECT_EQ(tenx_write_xfab_sb_reg(hw(), 0x4B00, 0, 1), TENX_ERR_PHY);
    EXPECT_EQ(model()->Sideband(0, 0x4B00), 0xCAFEu);
    Close();

    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", 0x3A55));
    ASSERT_EQ(tenx_write_xfab_sb_reg(hw(), 0x5054, 0, 0x12345678), TENX_SUCCESS);
    EXPECT_EQ(model()->Sideband(0, 0x5054), 0x12345678u);
    ASSERT_EQ(tenx_read_xfab_sb_reg(hw(), 0x5054, 0, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    // A firmware that refuses: neither access is taken for done.
    std::string error;
    ASSERT_TRUE(model()->InjectFault("flash.refuse-command", &error)) << error;
    EXPECT_EQ(tenx_read_xfab_sb_reg(hw(), 0x5054, 0, &value), TENX_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(tenx_write_xfab_sb_reg(hw(), 0x5054, 0, 0), TENX_ERR_HOST_INTERFACE_COMMAND);
}

TEST_F(Yorvaem, PhyTokenIsTakenWithTheSoftwareBitsAndRetriedWhileBusy) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", 0x3A59));
    // The counter is read first and compared as a difference, so releases made while opening the
    // port don't count.
    const uint64_t releases = model()->stats().phySyncReleases;
    // Three busy answers and then a grant, so the acquire has to retry and still succeed.
    model()->AnswerTokenBusy(3);
    ASSERT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_TOKEN_SM | TENX_GSSR_PHY0_SM),
              TENX_SUCCESS);
    EXPECT_TRUE(model()->TokenHeld());
    EXPECT_EQ(Reg(0x15F78) & TENX_GSSR_PHY0_SM, TENX_GSSR_PHY0_SM);
    EXPECT_EQ(model()->stats().phySyncReleases - releases, 3u);  // given back on each busy answer
    tenx_release_swfw_semaphore(hw(), TENX_GSSR_TOKEN_SM | TENX_GSSR_PHY0_SM);
    EXPECT_FALSE(model()->TokenHeld());
    EXPECT_EQ(Reg(0x15F78) & TENX_GSSR_PHY0_SM, 0u);
    // Without the token bit the firmware is not asked.
    const uint64_t grants = model()->stats().tokenGrants;
    ASSERT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_PHY0_SM), TENX_SUCCESS);
    tenx_release_swfw_semaphore(hw(), TENX_GSSR_PHY0_SM);
    EXPECT_EQ(model()->stats().tokenGrants, grants);
    // A firmware that stays busy, a token not held.
    model()->AnswerTokenBusy(1000);
    // A thousand busy answers outlast the retries, so the call gives up with its own error. The
    // token was therefore never obtained, and putting it back must fail too.
    EXPECT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_TOKEN_SM), TENX_ERR_TOKEN_BUSY);
    EXPECT_EQ(tenx_put_phy_token(hw()), TENX_ERR_TOKEN_NOT_GRANTED);
}

TEST_F(Yorvaem, PortOneSelectsTheModuleBusWhileItHoldsIt) {
    // Port 0 is the control case: it takes the same semaphore but must leave the select pin low.
    for (uint32_t port : {0u, 1u}) {
        ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A49, {{"port", port}}));
        ASSERT_EQ(tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_SHARED_I2C_SM), TENX_SUCCESS);
        EXPECT_EQ(Reg(TENX_ESDP) & 0x2, port == 1 ? 0x2u : 0u);
        tenx_release_swfw_semaphore(hw(), TENX_GSSR_SHARED_I2C_SM);
        // Releasing has to drop the pin as well as the semaphore bit, otherwise the bus would stay
        // switched to port 1.
        EXPECT_EQ(Reg(TENX_ESDP) & 0x2, 0u);
        EXPECT_EQ(Reg(0x10160) & TENX_GSSR_SHARED_I2C_SM, 0u);
        Close();
    }
}

TEST_F(Yorvaem, ResetOfTheEmbeddedTypes) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A4D));
    ASSERT_EQ(hw()->phy.type, TENX_PHY_BASE_T_2);
    // The reset must clear bit 16 and keep bit 0.
    model()->SetRegister(0x4240, 0x10001);
    model()->phy()->SetRegister(1, 0xCC02, 0x1);  // the PHY stalled its power-up
    // Only bit 15 may be cleared by the reset: 0x8123 becomes 0x0123.
    model()->phy()->SetRegister(30, 0xC479, 0x8123);
    // A leftover address in entry 9 shows that the reset clears the receive address table.
    model()->SetRegister(tenx_ral(9), 0x55);
    hw()->phy.reset_disable = 1;  // a PHY reset would clear what the test looks at
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x4240), 0x1u);
    EXPECT_EQ(model()->phy()->Register(30, 0xC479), 0x0123);
    EXPECT_EQ(hw()->mac.num_rar_entries, 128u);
    EXPECT_EQ(Reg(tenx_ral(9)), 0u);
    EXPECT_EQ(model()->stats().resets, 0u);  // the full reset uses the link reset bit
    // With the link up and no full reset asked, the device is reset.
    hw()->force_full_reset = 0;
    model()->SetLink(true, 3, false);
    model()->phy()->SetRegister(7, 0x1, 0x4);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    // The counter was 0 after the first reset, so this one alone went through the device reset.
    EXPECT_EQ(model()->stats().resets, 1u);
    Close();
    // The fibre device sets its pins up again after the reset.
    ASSERT_TRUE(
        OpenPort("tenx-yorvaem-x", 0x3A4C, {{"port", 1}, {"module", {{"type", "sfp-sr"}}}}));
    // Starts with the pins in the wrong state. Of the bits compared below, 1, 8, 16 and 17 must
    // end up clear and bit 9 set. Bit 1 is the module-bus select that port 1 raises while it holds
    // the bus.
    model()->SetRegister(TENX_ESDP, 0x30102);
    ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(TENX_ESDP) & 0x30302, 0x200u);
}

}  // namespace
}  // namespace tenxtest
