// The gravlan family of gigabit controllers (MAC type 18), its GORLU PHY and the Tamsin
// interconnect between them. Every GORLU access holds the port's PHY resource for its page write
// and register access together; the Tamsin access register is shared by both ports and held
// under the MAC-control resource for one access.
#include "chipcode/gqb/gqb_gravlan.h"

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_manage.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

// Registers.
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kTctlExt = 0x0404;
constexpr uint32_t kTipg = 0x0410;
constexpr uint32_t kMngCfgStatus = 0x1010;
constexpr uint32_t kTxdctl0 = 0x3828;
constexpr uint32_t kTxdctl1 = 0x3928;
constexpr uint32_t kTarc0 = 0x3840;
constexpr uint32_t kTarc1 = 0x3940;
constexpr uint32_t kRfctl = 0x5008;
constexpr uint32_t kReg5F04 = 0x5F04;
constexpr uint32_t kFwsm = 0x5B54;

constexpr uint32_t kCtrlSlu = 0x40;
constexpr uint32_t kCtrlForceSpeedDuplex = 0x1800;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kEecdAddressBits = 0x400;
constexpr uint32_t kEecdSizeMask = 0x7800;
constexpr uint32_t kEecdSizeShift = 11;
constexpr uint32_t kFwsmModeMask = 0xE;
constexpr uint32_t kTmsnReadEnable = 0x200000;
constexpr uint32_t kSwFwAttempts = 50;
constexpr uint32_t kCfgDonePolls = 100;

// Tamsin registers.
constexpr uint32_t kTmsnFifoCtrl = 0;
constexpr uint32_t kTmsnMacCtrl = 2;
constexpr uint32_t kTmsnTimeouts = 4;
constexpr uint32_t kTmsnInbandParam = 9;
constexpr uint32_t kTmsnHdCtrl = 16;
constexpr uint32_t kTmsnOptions = 0x1F;
constexpr uint16_t kTmsnFarEndLoopbackOff = 0x200;

// GORLU registers (flat: page << 5 | register).
constexpr uint32_t kGorluControl = 0x0000;
constexpr uint32_t kGorluPscr = 0x0010;
constexpr uint32_t kGorluReg1A = 0x001A;
constexpr uint32_t kGorluMacControl = 0x0055;
constexpr uint32_t kGorluCableLength = 0x00BA;
constexpr uint32_t kGorluKmrnModeCtrl = 0x1830;
constexpr uint32_t kGorluPwrMgmtCtrl = 0x1834;
constexpr uint32_t kGorluInbandCtrl = 0x1852;
constexpr uint32_t kPageSelectLow = 22;
constexpr uint32_t kPageSelectHigh = 29;
constexpr uint16_t kHalfDuplexPassThrough = 0x800;

constexpr uint16_t kCableTable[11] = {0, 60, 115, 150, 150, 60, 115, 150, 180, 180, 255};

void ModifyReg(gqb_hw* hw, uint32_t reg, uint32_t clear, uint32_t set) {
    gqb_write_reg(hw, reg, (gqb_read_reg(hw, reg) & ~clear) | set);
}

int32_t ModifyTmsn(gqb_hw* hw, uint32_t reg, uint16_t set) {
    uint16_t data = 0;
    int32_t ret = gqb_read_tmsn_reg_gravlan(hw, reg, &data);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_write_tmsn_reg_gravlan(hw, reg, static_cast<uint16_t>(data | set));
}

int32_t ModifyPhy(gqb_hw* hw, uint32_t offset, uint16_t clear, uint16_t set) {
    uint16_t data = 0;
    int32_t ret = hw->phy.ops.read_reg(hw, offset, &data);
    if (ret != GQB_SUCCESS) return ret;
    return hw->phy.ops.write_reg(hw, offset, static_cast<uint16_t>((data & ~clear) | set));
}

bool Copper(const gqb_hw* hw) {
    return hw->phy.media_type == GQB_MEDIA_COPPER;
}

// Far-end loopback off (Tamsin register 9 bit 9); its failure is only logged.
void FarEndLoopbackOff(gqb_hw* hw, const char* caller) {
    if (ModifyTmsn(hw, kTmsnInbandParam, kTmsnFarEndLoopbackOff) != GQB_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Error disabling far-end loopback\n",
                             caller);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void gqb_init_function_pointers_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_gravlan;
    hw->nvm.ops.init_params = gqb_init_nvm_params_gravlan;
    hw->phy.ops.init_params = gqb_init_phy_params_gravlan;
}

int32_t gqb_init_mac_params_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    gqb_mac_operations& ops = mac.ops;
    if (hw->device_id == GQB_GRAVLAN_SERDES_DEVICE) {
        hw->phy.media_type = GQB_MEDIA_INTERNAL_SERDES;
        ops.check_for_link = gqb_check_for_serdes_link_generic;
        ops.setup_physical_interface = gqb_setup_fiber_serdes_link_generic;
    } else {
        hw->phy.media_type = GQB_MEDIA_COPPER;
        ops.check_for_link = gqb_check_for_copper_link_generic;
        ops.setup_physical_interface = gqb_setup_copper_link_gravlan;
    }
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.asf_firmware_present = true;
    mac.has_fwsm = true;
    mac.arc_subsystem_valid = (gqb_read_reg(hw, kFwsm) & kFwsmModeMask) != 0;
    mac.adaptive_ifs = false;
    ops.get_bus_info = gqb_get_bus_info_pcie_generic;
    ops.reset_hw = gqb_reset_hw_gravlan;
    ops.init_hw = gqb_init_hw_gravlan;
    ops.setup_link = gqb_setup_link_generic;
    ops.check_mng_mode = gqb_check_mng_mode_generic;
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.write_vfta = gqb_write_vfta_generic;
    ops.clear_vfta = gqb_clear_vfta_generic;
    ops.read_mac_addr = gqb_read_mac_addr_gravlan;
    ops.id_led_init = gqb_id_led_init_generic;
    ops.blink_led = gqb_blink_led_generic;
    ops.setup_led = gqb_setup_led_generic;
    ops.cleanup_led = gqb_cleanup_led_generic;
    ops.led_on = gqb_led_on_generic;
    ops.led_off = gqb_led_off_generic;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_gravlan;
    ops.get_link_up_info = gqb_get_link_up_info_gravlan;
    ops.set_lan_id(hw);
    return GQB_SUCCESS;
}

int32_t gqb_init_nvm_params_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    bool large = (eecd & kEecdAddressBits) != 0;
    if (nvm.size_override == 1) large = false;
    if (nvm.size_override == 2) large = true;
    nvm.page_size = large ? 32 : 8;
    nvm.address_bits = large ? 16 : 8;
    nvm.type = GQB_NVM_SPI_EEPROM;
    uint32_t exponent = ((eecd & kEecdSizeMask) >> kEecdSizeShift) + 6;
    if (exponent > 14) exponent = 14;
    nvm.word_size = static_cast<uint16_t>(1u << exponent);
    gqb_nvm_operations& ops = nvm.ops;
    ops.acquire = gqb_acquire_nvm_gravlan;
    ops.release = gqb_release_nvm_gravlan;
    ops.read = gqb_read_nvm_eerd;
    ops.write = gqb_write_nvm_gravlan;
    ops.validate = gqb_validate_nvm_checksum_generic;
    ops.update = gqb_update_nvm_checksum_generic;
    ops.valid_led_default = gqb_valid_led_default_generic;
    return GQB_SUCCESS;
}

int32_t gqb_init_phy_params_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (!Copper(hw)) {
        phy.type = gqb_phy_none;
        return GQB_SUCCESS;
    }
    gqb_phy_operations& ops = phy.ops;
    ops.power_up = gqb_phy_copper_power_up;
    ops.power_down = gqb_power_down_phy_copper_gravlan;
    phy.addr = 1;
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.reset_delay_us = 100;
    phy.type = gqb_phy_gorlu;
    ops.acquire = gqb_acquire_phy_gravlan;
    ops.release = gqb_release_phy_gravlan;
    ops.check_polarity = gqb_check_polarity_m88;
    ops.get_info = gqb_get_phy_info_m88;
    ops.check_reset_block = gqb_check_reset_block_generic;
    ops.commit = gqb_phy_sw_reset_generic;
    ops.reset = gqb_phy_hw_reset_generic;
    ops.set_d3_lplu_state = gqb_set_d3_lplu_state_generic;
    ops.get_cfg_done = gqb_get_cfg_done_gravlan;
    ops.force_speed_duplex = gqb_phy_force_speed_duplex_gravlan;
    ops.get_cable_length = gqb_get_cable_length_gravlan;
    ops.read_reg = gqb_read_phy_reg_gorlu_gravlan;
    ops.write_reg = gqb_write_phy_reg_gorlu_gravlan;
    ops.cfg_on_link_up = gqb_cfg_on_link_up_gravlan;
    const int32_t ret = gqb_get_phy_id(hw);
    if (phy.id != GQB_GORLU_PHY_ID) return GQB_ERR_PHY;
    return ret;
}

// ---- Semaphores ---------------------------------------------------------------------------------

int32_t gqb_acquire_swfw_sync_gravlan(gqb_hw* hw, uint16_t mask) {
    GQB_ENTER();
    return gqb_acquire_swfw_sync_attempts(hw, mask, kSwFwAttempts);
}

void gqb_release_swfw_sync_gravlan(gqb_hw* hw, uint16_t mask) {
    GQB_ENTER();
    gqb_release_swfw_sync_felko(hw, mask);
}

namespace {

uint16_t PhyResource(const gqb_hw* hw) {
    return hw->bus.func != 0 ? GQB_SWFW_PHY1_SM : GQB_SWFW_PHY0_SM;
}

}  // namespace

int32_t gqb_acquire_phy_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_acquire_swfw_sync_gravlan(hw, PhyResource(hw));
}

void gqb_release_phy_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_release_swfw_sync_gravlan(hw, PhyResource(hw));
}

int32_t gqb_acquire_mac_csr_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_acquire_swfw_sync_gravlan(hw, GQB_SWFW_MAC_CSR_SM);
}

void gqb_release_mac_csr_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_release_swfw_sync_gravlan(hw, GQB_SWFW_MAC_CSR_SM);
}

int32_t gqb_acquire_nvm_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_acquire_swfw_sync_gravlan(hw, GQB_SWFW_EEP_SM);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_acquire_nvm_generic(hw);
    if (ret != GQB_SUCCESS) gqb_release_swfw_sync_gravlan(hw, GQB_SWFW_EEP_SM);
    return ret;
}

void gqb_release_nvm_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_release_nvm_generic(hw);
    gqb_release_swfw_sync_gravlan(hw, GQB_SWFW_EEP_SM);
}

int32_t gqb_write_nvm_gravlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    gqb_validate_nvm_bits_gravlan(hw, offset, words, data);
    return gqb_write_nvm_spi(hw, offset, words, data);
}

void gqb_validate_nvm_bits_gravlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    (void)hw;
    GQB_ENTER();
    if (data == nullptr) return;
    for (uint32_t i = 0; i < words; ++i) {
        if (offset + i == 0x19) data[i] |= 0x1000;
        if (offset + i == 0x1B) data[i] &= 0xFC3F;
    }
}

// ---- Reset and initialisation -------------------------------------------------------------------

int32_t gqb_reset_hw_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    if (gqb_disable_pcie_master_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("PCI-E Master disable polling has failed.\n");
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    gqb_write_flush(hw);
    gqb_msec_delay(10);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    int32_t ret = gqb_acquire_phy_gravlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("Issuing a global reset to MAC\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    gqb_release_phy_gravlan(hw);
    FarEndLoopbackOff(hw, __func__);
    ret = gqb_get_auto_rd_done_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    return gqb_check_alt_mac_addr_generic(hw);
}

int32_t gqb_init_hw_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    gqb_initialize_hw_bits_gravlan(hw);
    if (mac.ops.id_led_init(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error initializing identification LED\n");
    GQB_DEBUG("Initializing the IEEE VLAN\n");
    mac.ops.clear_vfta(hw);
    gqb_init_rx_addrs_generic(hw, mac.rar_entry_count);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) gqb_write_reg_array(hw, GQB_MTA, i, 0);
    int32_t ret = mac.ops.setup_link(hw);
    if (ret != GQB_SUCCESS) return ret;
    FarEndLoopbackOff(hw, __func__);
    ModifyReg(hw, kTxdctl0, 0x003F0000, 0x01410000);
    ModifyReg(hw, kTxdctl1, 0x003F0000, 0x01410000);
    ModifyReg(hw, GQB_TCTL, 0, 0x01000000);
    ModifyReg(hw, kTctlExt, 0x000FFC00, 0x00010000);
    ModifyReg(hw, kTipg, 0x3FF, 8);
    ModifyReg(hw, kReg5F04, 0x00100000, 0);
    // The MDI workaround stays on unless the interconnect reports the revision that needs none.
    hw->dev_spec.gravlan.mdic_workaround = true;
    uint16_t options = 0;
    ret = gqb_read_tmsn_reg_gravlan(hw, kTmsnOptions, &options);
    if (ret == GQB_SUCCESS && (options & 0xC) == 0x4) hw->dev_spec.gravlan.mdic_workaround = false;
    gqb_clear_hw_cntrs_gravlan(hw);
    return ret;
}

void gqb_initialize_hw_bits_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, kTxdctl0, 0, 0x400000);
    ModifyReg(hw, kTxdctl1, 0, 0x400000);
    gqb_write_reg(hw, kTarc0, gqb_read_reg(hw, kTarc0) & (Copper(hw) ? 0x87FFFFFF : 0x87EFFFFF));
    uint32_t tarc1 = gqb_read_reg(hw, kTarc1);
    if (gqb_read_reg(hw, GQB_TCTL) & 0x10000000)
        tarc1 &= ~0x10000000u;
    else
        tarc1 |= 0x10000000u;
    gqb_write_reg(hw, kTarc1, tarc1);
    ModifyReg(hw, kRfctl, 0, 0x30000);
}

int32_t gqb_read_mac_addr_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    const int32_t ret = gqb_check_alt_mac_addr_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_read_mac_addr_generic(hw);
}

void gqb_clear_hw_cntrs_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : gqb_shared_statistics) (void)gqb_read_reg(hw, reg);
}

// ---- GORLU PHY access and the Tamsin interface --------------------------------------------------

namespace {

int32_t GorluAccess(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read) {
    int32_t ret = gqb_acquire_phy_gravlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t reg = offset & 0x1F;
    const uint32_t select = reg < 30 ? kPageSelectLow : kPageSelectHigh;
    const uint16_t page = static_cast<uint16_t>(offset >> 5);
    ret = gqb_write_phy_reg_mdic(hw, select, page);
    if (ret == GQB_SUCCESS && hw->dev_spec.gravlan.mdic_workaround) {
        gqb_usec_delay(200);
        uint16_t back = 0;
        ret = gqb_read_phy_reg_mdic(hw, select, &back);
        if (ret == GQB_SUCCESS && back != page) {
            GQB_DEBUG("GORLU page select reads 0x%x, written 0x%x\n", back, page);
            ret = GQB_ERR_PHY;
        }
        if (ret == GQB_SUCCESS) {
            gqb_usec_delay(200);
            ret = read ? gqb_read_phy_reg_mdic(hw, reg, data)
                       : gqb_write_phy_reg_mdic(hw, reg, *data);
            gqb_usec_delay(200);
        }
    } else if (ret == GQB_SUCCESS) {
        ret = read ? gqb_read_phy_reg_mdic(hw, reg, data) : gqb_write_phy_reg_mdic(hw, reg, *data);
    }
    gqb_release_phy_gravlan(hw);
    return ret;
}

}  // namespace

int32_t gqb_read_phy_reg_gorlu_gravlan(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    return GorluAccess(hw, offset, data, true);
}

int32_t gqb_write_phy_reg_gorlu_gravlan(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return GorluAccess(hw, offset, &data, false);
}

int32_t gqb_read_tmsn_reg_gravlan(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    const int32_t ret = gqb_acquire_mac_csr_gravlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_TMSN_CTRL, (offset & 0x1F) << 16 | kTmsnReadEnable);
    gqb_write_flush(hw);
    gqb_usec_delay(2);
    *data = static_cast<uint16_t>(gqb_read_reg(hw, GQB_TMSN_CTRL));
    gqb_release_mac_csr_gravlan(hw);
    return GQB_SUCCESS;
}

int32_t gqb_write_tmsn_reg_gravlan(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    const int32_t ret = gqb_acquire_mac_csr_gravlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_TMSN_CTRL, (offset & 0x1F) << 16 | data);
    gqb_write_flush(hw);
    gqb_usec_delay(2);
    gqb_release_mac_csr_gravlan(hw);
    return GQB_SUCCESS;
}

int32_t gqb_setup_copper_link_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, GQB_CTRL, kCtrlForceSpeedDuplex, kCtrlSlu);
    int32_t ret = gqb_write_tmsn_reg_gravlan(hw, kTmsnTimeouts, 0xFFFF);
    if (ret == GQB_SUCCESS) ret = ModifyTmsn(hw, kTmsnInbandParam, 0x3F);
    if (ret == GQB_SUCCESS) ret = ModifyTmsn(hw, kTmsnMacCtrl, 0x10);
    if (ret == GQB_SUCCESS) ret = gqb_copper_link_setup_gorlu_gravlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_copper_link_setup_gorlu_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    int32_t ret = GQB_SUCCESS;
    if (!phy.reset_disable) {
        ret = ModifyPhy(hw, kGorluMacControl, 0, 0x17);
        if (ret != GQB_SUCCESS) return ret;
        uint16_t pscr = 0;
        ret = phy.ops.read_reg(hw, kGorluPscr, &pscr);
        if (ret != GQB_SUCCESS) return ret;
        pscr &= static_cast<uint16_t>(~0x60);
        if (phy.mdix == 2)
            pscr |= 0x20;
        else if (phy.mdix != 1)
            pscr |= 0x60;
        pscr &= static_cast<uint16_t>(~0x2);
        if (phy.disable_polarity_correction) pscr |= 0x2;
        ret = phy.ops.write_reg(hw, kGorluPscr, pscr);
        if (ret != GQB_SUCCESS) return ret;
        ret = phy.ops.commit(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error Resetting the PHY\n");
            return ret;
        }
    }
    ret = gqb_write_tmsn_reg_gravlan(hw, kTmsnFifoCtrl, 0x0808);
    if (ret == GQB_SUCCESS) ret = ModifyTmsn(hw, kTmsnOptions, 0x2000);
    if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kGorluReg1A, 0x2000, 0);
    if (ret != GQB_SUCCESS) return ret;
    ModifyReg(hw, GQB_CTRL_EXT, 0xC00000, 0);
    uint16_t power = 0;
    ret = phy.ops.read_reg(hw, kGorluPwrMgmtCtrl, &power);
    if (ret != GQB_SUCCESS) return ret;
    if (!hw->mac.ops.check_mng_mode(hw)) {
        ret = phy.ops.write_reg(hw, kGorluPwrMgmtCtrl, static_cast<uint16_t>(power | 0x1));
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kGorluKmrnModeCtrl, kHalfDuplexPassThrough, 0);
        if (ret != GQB_SUCCESS) return ret;
    }
    return ModifyPhy(hw, kGorluInbandCtrl, 0, 0x10);
}

int32_t gqb_cfg_on_link_up_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    if (!Copper(hw)) return GQB_SUCCESS;
    uint16_t speed = 0, duplex = 0;
    const int32_t ret = gqb_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
    if (ret != GQB_SUCCESS) return ret;
    return speed == GQB_SPEED_1000 ? gqb_cfg_tmsn_1000_gravlan(hw)
                                   : gqb_cfg_tmsn_10_100_gravlan(hw, duplex);
}

namespace {

// The interconnect settings that follow the link speed: Tamsin register 16, the inter-packet
// gap, and the half-duplex bit of PHY register 0x1830 (read until two reads agree).
int32_t ConfigureTmsn(gqb_hw* hw, uint16_t hdCtrl, uint32_t gap, bool halfDuplex) {
    int32_t ret = gqb_write_tmsn_reg_gravlan(hw, kTmsnHdCtrl, hdCtrl);
    if (ret != GQB_SUCCESS) return ret;
    ModifyReg(hw, kTipg, 0x3FF, gap);
    uint16_t first = 0, second = 0;
    for (int pair = 0; pair < 5; ++pair) {
        ret = hw->phy.ops.read_reg(hw, kGorluKmrnModeCtrl, &first);
        if (ret == GQB_SUCCESS) ret = hw->phy.ops.read_reg(hw, kGorluKmrnModeCtrl, &second);
        if (ret != GQB_SUCCESS) return ret;
        if (first == second) break;
    }
    second = static_cast<uint16_t>(halfDuplex ? second | kHalfDuplexPassThrough
                                              : second & ~kHalfDuplexPassThrough);
    return hw->phy.ops.write_reg(hw, kGorluKmrnModeCtrl, second);
}

}  // namespace

int32_t gqb_cfg_tmsn_10_100_gravlan(gqb_hw* hw, uint16_t duplex) {
    GQB_ENTER();
    return ConfigureTmsn(hw, 0x0004, 9, duplex == GQB_HALF_DUPLEX);
}

int32_t gqb_cfg_tmsn_1000_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    return ConfigureTmsn(hw, 0x0000, 8, false);
}

int32_t gqb_phy_force_speed_duplex_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = phy.ops.read_reg(hw, kGorluPscr, &data);
    if (ret != GQB_SUCCESS) return ret;
    data &= static_cast<uint16_t>(~0x60);
    ret = phy.ops.write_reg(hw, kGorluPscr, data);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("GORLU PSCR: %X\n", data);
    ret = phy.ops.read_reg(hw, kGorluControl, &data);
    if (ret != GQB_SUCCESS) return ret;
    gqb_phy_force_speed_duplex_setup(hw, &data);
    ret = phy.ops.write_reg(hw, kGorluControl, static_cast<uint16_t>(data | 0x8000));
    if (ret != GQB_SUCCESS) return ret;
    gqb_usec_delay(1);
    if (phy.autoneg_wait_to_complete) {
        GQB_DEBUG("Waiting for forced speed/duplex link on GORLU phy.\n");
        bool link = false;
        ret = gqb_phy_has_link_generic(hw, 20, 100000, &link);
        if (ret != GQB_SUCCESS) return ret;
        if (!link) {
            ret = gqb_phy_reset_dsp_generic(hw);
            if (ret != GQB_SUCCESS) return ret;
        }
        ret = gqb_phy_has_link_generic(hw, 20, 100000, &link);
        if (ret != GQB_SUCCESS) return ret;
    }
    ret = phy.ops.read_reg(hw, kGorluMacControl, &data);
    if (ret != GQB_SUCCESS) return ret;
    data &= static_cast<uint16_t>(~0x7);
    data |= (hw->mac.forced_speed_duplex & (GQB_ADVERTISE_10_HALF | GQB_ADVERTISE_10_FULL)) ? 4 : 5;
    data |= 0x10;
    return phy.ops.write_reg(hw, kGorluMacControl, data);
}

int32_t gqb_get_cable_length_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    uint16_t data = 0;
    const int32_t ret = phy.ops.read_reg(hw, kGorluCableLength, &data);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t code = data & 0x7;
    if (code > 5) return GQB_ERR_PHY;
    phy.min_cable_length = kCableTable[code];
    phy.max_cable_length = kCableTable[code + 5];
    phy.cable_length = static_cast<uint16_t>((phy.min_cable_length + phy.max_cable_length) / 2);
    return GQB_SUCCESS;
}

int32_t gqb_get_cfg_done_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t mask = hw->bus.func == 1 ? 0x80000 : 0x40000;
    for (uint32_t poll = 0; poll < kCfgDonePolls; ++poll) {
        if (gqb_read_reg(hw, kMngCfgStatus) & mask) return GQB_SUCCESS;
        gqb_msec_delay(1);
    }
    GQB_DEBUG("MNG configuration cycle has not completed.\n");
    return GQB_ERR_RESET;
}

int32_t gqb_get_link_up_info_gravlan(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    if (!Copper(hw)) return gqb_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
    const int32_t ret = gqb_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    (void)hw->phy.ops.cfg_on_link_up(hw);
    return ret;
}

void gqb_power_down_phy_copper_gravlan(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == GQB_SUCCESS)
        gqb_phy_copper_power_down(hw);
}
