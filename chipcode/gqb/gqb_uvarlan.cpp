// The LAN-on-motherboard family of gigabit MACs (MAC types 19-25). Its NVM lives in the GbE region
// of the platform's SPI flash as two banks; the chip code never rewrites a word of the valid bank.
// Writes go to the shadow RAM of the record, and a checksum update copies the whole image into
// the other bank, reads it back, and only then moves the valid signature over, so that a power
// cut or a failed write at any point leaves one complete valid image that the hardware loads.
#include "chipcode/gqb/gqb_uvarlan.h"

#include "chipcode/gqb/gqb_uvarlan_local.h"

using namespace gqb_uvarlan_local;

// ---- Set-up -------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kBusWidthPcieX1 = 1;

void RarValues(const uint8_t* a, uint32_t* low, uint32_t* high) {
    *low = uint32_t{a[0]} | uint32_t{a[1]} << 8 | uint32_t{a[2]} << 16 | uint32_t{a[3]} << 24;
    *high = uint32_t{a[4]} | uint32_t{a[5]} << 8;
    if (*low != 0 || *high != 0) *high |= kRahValid;
}

void WritePair(gqb_hw* hw, uint32_t lowReg, uint32_t low, uint32_t high) {
    gqb_write_reg(hw, lowReg, low);
    gqb_write_flush(hw);
    gqb_write_reg(hw, lowReg + 4, high);
    gqb_write_flush(hw);
}

// Writes a shared receive-address pair under the software flag and reads it back.
bool WriteShared(gqb_hw* hw, uint32_t lowReg, uint32_t low, uint32_t high) {
    if (gqb_acquire_swflag_uvarlan(hw) != GQB_SUCCESS) return false;
    WritePair(hw, lowReg, low, high);
    gqb_release_swflag_uvarlan(hw);
    return gqb_read_reg(hw, lowReg) == low && gqb_read_reg(hw, lowReg + 4) == high;
}

}  // namespace

void gqb_init_function_pointers_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_uvarlan;
    hw->nvm.ops.init_params = gqb_init_nvm_params_uvarlan;
    hw->phy.ops.init_params =
        hw->mac.type <= gqb_uvazlan ? gqb_init_phy_params_uvarlan : gqb_init_phy_params_wendallan;
}

int32_t gqb_init_mac_params_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint32_t type = mac.type;
    hw->phy.media_type = GQB_MEDIA_COPPER;
    mac.mta_reg_count = 32;
    mac.rar_entry_count = type == gqb_uvarlan     ? 6
                          : type == gqb_wendixlan ? 5
                          : type >= gqb_kosplan   ? 12
                                                  : 7;
    mac.asf_firmware_present = true;
    mac.has_fwsm = true;
    mac.arc_subsystem_valid = false;
    mac.adaptive_ifs = true;
    // The link check of KOSP and KOSR computes the latency tolerance from the frame size; the
    // adapter module never sets it, so it starts as a full frame with its VLAN tag.
    if (mac.max_frame_size == 0) mac.max_frame_size = GQB_MAX_FRAME_SIZE_DEFAULT;

    gqb_mac_operations& ops = mac.ops;
    ops.get_bus_info = gqb_get_bus_info_uvarlan;
    ops.set_lan_id = gqb_set_lan_id_single_port;
    ops.reset_hw = gqb_reset_hw_uvarlan;
    ops.init_hw = gqb_init_hw_uvarlan;
    ops.setup_link = gqb_setup_link_uvarlan;
    ops.setup_physical_interface = gqb_setup_copper_link_uvarlan;
    ops.check_for_link = gqb_check_for_copper_link_uvarlan;
    ops.get_link_up_info = gqb_get_link_up_info_uvarlan;
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_uvarlan;
    if (type <= gqb_uvazlan) {
        ops.check_mng_mode = gqb_check_mng_mode_uvarlan;
        ops.id_led_init = gqb_id_led_init_generic;
        ops.blink_led = gqb_blink_led_generic;
        ops.setup_led = gqb_setup_led_generic;
        ops.cleanup_led = gqb_cleanup_led_uvarlan;
        ops.led_on = gqb_led_on_uvarlan;
        ops.led_off = gqb_led_off_uvarlan;
    } else {
        ops.check_mng_mode = gqb_check_mng_mode_wendallan;
        ops.id_led_init = gqb_id_led_init_wendallan;
        ops.setup_led = gqb_setup_led_wendallan;
        ops.cleanup_led = gqb_cleanup_led_wendallan;
        ops.led_on = gqb_led_on_wendallan;
        ops.led_off = gqb_led_off_wendallan;
        uint16_t revision = 0;
        gqb_read_pci_cfg(hw, 8, &revision);
        hw->revision_id =
            static_cast<uint8_t>(type == gqb_kosrlan ? revision & 0xFF : revision & 0x0F);
        if (type == gqb_wendixlan) {
            ops.rar_set = gqb_rar_set_wendixlan;
            ops.update_mc_addr_list = gqb_update_mc_addr_list_wendixlan;
        }
        if (type >= gqb_kosplan) {
            ops.update_mc_addr_list = gqb_update_mc_addr_list_wendixlan;
            ops.rar_set = gqb_rar_set_wendal_kosp;
            ops.setup_physical_interface = gqb_setup_copper_link_wendal_kosp;
            ops.set_obff_timer = gqb_set_obff_timer_wendal_kosp;
        }
    }
    if (type == gqb_uvarlan) gqb_set_tmsn_lock_loss_workaround_uvarlan(hw, true);
    if (hw->device_id == GQB_DEV_ID_UVAZLAN_PHY_FIXUP ||
        hw->device_id == GQB_DEV_ID_WENDALLAN_PHY_FIXUP)
        mac.apply_phy_fixup = true;
    return GQB_SUCCESS;
}

namespace {

// The PHY entries every LAN-on-motherboard PHY shares.
void CommonPhyOps(gqb_hw* hw) {
    gqb_phy_info& phy = hw->phy;
    phy.addr = 1;
    phy.reset_delay_us = 100;
    phy.ops.acquire = gqb_acquire_swflag_uvarlan;
    phy.ops.release = gqb_release_swflag_uvarlan;
    phy.ops.check_reset_block = gqb_check_reset_block_uvarlan;
    phy.ops.get_cfg_done = gqb_get_cfg_done_uvarlan;
    phy.ops.reset = gqb_phy_hw_reset_uvarlan;
    phy.ops.power_up = gqb_phy_copper_power_up;
    phy.ops.power_down = gqb_power_down_phy_copper_uvarlan;
}

}  // namespace

int32_t gqb_init_phy_params_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    CommonPhyOps(hw);
    phy.ops.get_cable_length = gqb_get_cable_length_rimb_2;
    phy.ops.read_reg = gqb_read_phy_reg_rimb;
    phy.ops.write_reg = gqb_write_phy_reg_rimb;
    phy.ops.set_d0_lplu_state = gqb_set_d0_lplu_state_uvarlan;
    phy.ops.set_d3_lplu_state = gqb_set_d3_lplu_state_uvarlan;
    int32_t ret = gqb_scan_phy_address(hw);
    if (ret != GQB_SUCCESS) {
        phy.ops.read_reg = gqb_read_phy_reg_qm;
        phy.ops.write_reg = gqb_write_phy_reg_qm;
        ret = gqb_scan_phy_address(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Cannot determine PHY addr. Erroring out\n");
            return ret;
        }
    }
    phy.id = 0;
    for (uint32_t tries = 0; gqb_phy_type_for_id(phy.id) == gqb_phy_unknown && tries < 100;
         ++tries) {
        gqb_msec_delay(1);
        ret = gqb_get_phy_id(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    switch (phy.id) {
        case 0x001378E0:
        case 0x02A80310:
        case 0x02A80320:
        case 0x02A80330:
            phy.type = gqb_phy_palq;
            phy.autoneg_mask = 0x0F;
            phy.ops.get_info = gqb_get_phy_info_palq;
            phy.ops.check_polarity = gqb_check_polarity_palq;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_palq;
            return GQB_SUCCESS;
        case 0x01410CB0:
            phy.type = gqb_phy_qm;
            phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
            phy.ops.read_reg = gqb_read_phy_reg_qm;
            phy.ops.write_reg = gqb_write_phy_reg_qm;
            phy.ops.commit = gqb_phy_sw_reset_generic;
            phy.ops.get_info = gqb_get_phy_info_m88;
            phy.ops.check_polarity = gqb_check_polarity_m88;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_m88;
            return GQB_SUCCESS;
        case 0x02A80390:
            phy.type = gqb_phy_rimb_3;
            phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
            phy.ops.read_reg_locked = gqb_read_phy_reg_rimb_held;
            phy.ops.write_reg_locked = gqb_write_phy_reg_rimb_held;
            phy.ops.get_info = gqb_get_phy_info_rimb;
            phy.ops.check_polarity = gqb_check_polarity_rimb;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_rimb;
            return GQB_SUCCESS;
        default:
            return GQB_ERR_PHY;
    }
}

int32_t gqb_init_phy_params_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    CommonPhyOps(hw);
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.ops.set_page = gqb_set_page_rimb;
    phy.ops.read_reg = gqb_read_phy_reg_vzk;
    phy.ops.read_reg_locked = gqb_read_phy_reg_vzk_held;
    phy.ops.read_reg_page = gqb_read_phy_reg_page_vzk;
    phy.ops.write_reg = gqb_write_phy_reg_vzk;
    phy.ops.write_reg_locked = gqb_write_phy_reg_vzk_held;
    phy.ops.write_reg_page = gqb_write_phy_reg_page_vzk;
    phy.ops.set_d0_lplu_state = gqb_set_lplu_state_wendallan;
    phy.ops.set_d3_lplu_state = gqb_set_lplu_state_wendallan;
    phy.id = 0;
    int32_t ret = gqb_init_phy_workarounds_wendallan(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (phy.id == 0) {
        if (hw->mac.type == gqb_wendallan) {
            ret = gqb_get_phy_id(hw);
            if (ret != GQB_SUCCESS) return ret;
            if (phy.id == 0 || phy.id == GQB_PHY_ID_NO_ANSWER) {
                ret = gqb_set_mdio_slow_mode_vzk(hw);
                if (ret == GQB_SUCCESS) ret = gqb_get_phy_id(hw);
            }
        } else {
            ret = gqb_set_mdio_slow_mode_vzk(hw);
            if (ret == GQB_SUCCESS) ret = gqb_get_phy_id(hw);
        }
        if (ret != GQB_SUCCESS) return ret;
    }
    phy.type = gqb_phy_type_for_id(phy.id);
    switch (phy.type) {
        case gqb_phy_vzk9:
            phy.ops.check_polarity = gqb_check_polarity_m88;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_m88;
            phy.ops.get_cable_length = gqb_get_cable_length_m88;
            phy.ops.get_info = gqb_get_phy_info_m88;
            return GQB_SUCCESS;
        case gqb_phy_felma:
        case gqb_phy_vzk11:
        case gqb_phy_vzk12:
            phy.ops.check_polarity = gqb_check_polarity_felma;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_felma;
            phy.ops.get_cable_length = gqb_get_cable_length_felma;
            phy.ops.get_info = gqb_get_phy_info_felma;
            phy.ops.commit = gqb_phy_sw_reset_generic;
            return GQB_SUCCESS;
        default:
            return GQB_ERR_PHY;
    }
}

// ---- Software flag ------------------------------------------------------------------------------

int32_t gqb_acquire_swflag_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    Mutex("acquire");
    int32_t ret = GQB_SUCCESS;
    uint32_t extcnf = 0;
    bool free = false;
    for (uint32_t poll = 0; poll < 100; ++poll) {
        extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
        if (!(extcnf & kExtcnfSwFlag)) {
            free = true;
            break;
        }
        gqb_msec_delay(1);
    }
    if (!free) {
        GQB_DEBUG("SW has already locked the resource.\n");
        ret = GQB_ERR_CONFIG;
    } else {
        gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf | kExtcnfSwFlag);
        bool taken = false;
        for (uint32_t poll = 0; poll < 1000; ++poll) {
            extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
            if (extcnf & kExtcnfSwFlag) {
                taken = true;
                break;
            }
            gqb_msec_delay(1);
        }
        if (!taken) {
            GQB_DEBUG(
                "Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x "
                "EXTCNF_CTRL=0x%8.8x)\n",
                Fwsm(hw), extcnf);
            gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf & ~kExtcnfSwFlag);
            ret = GQB_ERR_CONFIG;
        }
    }
    if (ret != GQB_SUCCESS) Mutex("release");
    return ret;
}

void gqb_release_swflag_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
    if (extcnf & kExtcnfSwFlag)
        gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf & ~kExtcnfSwFlag);
    else
        GQB_DEBUG("Semaphore unexpectedly released by sw/fw/hw\n");
    Mutex("release");
}

bool gqb_check_mng_mode_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t fwsm = Fwsm(hw);
    return (fwsm & kFwsmFwValid) && (fwsm & kFwsmModeMask) == kFwsmModeIamt;
}

bool gqb_check_mng_mode_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t fwsm = Fwsm(hw);
    return (fwsm & kFwsmFwValid) && (fwsm & kFwsmMngActive);
}

int32_t gqb_check_reset_block_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.reset_disable) return GQB_PHY_RESET_BLOCKED;
    for (uint32_t i = 0; i < 31; ++i) {
        if (Fwsm(hw) & kFwsmResetAllowed) return GQB_SUCCESS;
        gqb_msec_delay(10);
    }
    return GQB_PHY_RESET_BLOCKED;
}

int32_t gqb_rar_set_wendixlan(gqb_hw* hw, uint8_t* address, uint32_t index) {
    GQB_ENTER();
    uint32_t low = 0, high = 0;
    RarValues(address, &low, &high);
    if (index == 0) {
        WritePair(hw, GQB_RA, low, high);
        return GQB_SUCCESS;
    }
    if (index < hw->mac.rar_entry_count) {
        if (WriteShared(hw, kShraWendix + 8 * (index - 1), low, high)) return GQB_SUCCESS;
        GQB_DEBUG("SHRA[%d] might be locked by ME - FWSM=0x%8.8x\n", static_cast<int>(index - 1),
                  Fwsm(hw));
    }
    GQB_DEBUG("Failed to write receive address at index %d\n", static_cast<int>(index));
    return GQB_ERR_CONFIG;
}

int32_t gqb_rar_set_wendal_kosp(gqb_hw* hw, uint8_t* address, uint32_t index) {
    GQB_ENTER();
    uint32_t low = 0, high = 0;
    RarValues(address, &low, &high);
    if (index == 0) {
        WritePair(hw, GQB_RA, low, high);
        return GQB_SUCCESS;
    }
    if (index < hw->mac.rar_entry_count) {
        const uint32_t wlock = (Fwsm(hw) & kFwsmWlockMask) >> kFwsmWlockShift;
        const bool allowed = wlock == 0 || (wlock != 1 && index <= wlock);
        if (allowed && WriteShared(hw, RarLow(index), low, high)) return GQB_SUCCESS;
    }
    GQB_DEBUG("Failed to write receive address at index %d\n", static_cast<int>(index));
    return GQB_ERR_CONFIG;
}

void gqb_update_mc_addr_list_wendixlan(gqb_hw* hw, uint8_t* addresses, uint32_t count) {
    GQB_ENTER();
    gqb_update_mc_addr_list_generic(hw, addresses, count);
    if (Acquire(hw) != GQB_SUCCESS) return;
    uint16_t saved = 0;
    if (gqb_enable_phy_wakeup_reg_access_qm(hw, &saved) == GQB_SUCCESS) {
        for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) {
            const uint32_t word = hw->mac.mta_shadow[i];
            hw->phy.ops.write_reg_page(hw, WakeupReg(128 + 2 * i), static_cast<uint16_t>(word));
            hw->phy.ops.write_reg_page(hw, WakeupReg(129 + 2 * i),
                                       static_cast<uint16_t>(word >> 16));
        }
        gqb_disable_phy_wakeup_reg_access_qm(hw, &saved);
    }
    Release(hw);
}

int32_t gqb_get_bus_info_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const int32_t ret = gqb_get_bus_info_pcie_generic(hw);
    if (hw->bus.width == GQB_BUS_WIDTH_UNKNOWN) hw->bus.width = kBusWidthPcieX1;
    return ret;
}

void gqb_power_down_phy_copper_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.ops.check_mng_mode(hw) || ResetBlocked(hw)) return;
    gqb_phy_copper_power_down(hw);
}

bool gqb_get_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_uvarlan) {
        GQB_DEBUG("Workaround applies to Uvar only.\n");
        return false;
    }
    return hw->dev_spec.uvarlan.tmsn_lock_loss_workaround_enabled;
}

void gqb_set_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw, bool state) {
    GQB_ENTER();
    if (hw->mac.type != gqb_uvarlan) {
        GQB_DEBUG("Workaround applies to Uvar only.\n");
        return;
    }
    hw->dev_spec.uvarlan.tmsn_lock_loss_workaround_enabled = state;
}
