// The LAN-on-motherboard family: MAC reset, initialisation, counters and LEDs, link set-up and
// check, and the power states of the link.
#include <initializer_list>

#include "chipcode/gqb/gqb_uvarlan.h"
#include "chipcode/gqb/gqb_uvarlan_local.h"

using namespace gqb_uvarlan_local;

// ---- MAC reset, initialisation, counters and LEDs -----------------------------------------------

namespace {

bool Between(uint32_t value, uint32_t low, uint32_t high) {
    return value >= low && value <= high;
}

}  // namespace

int32_t gqb_reset_hw_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    if (gqb_disable_pcie_master_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("PCI-E Master disable polling has failed.\n");
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    gqb_write_flush(hw);
    gqb_msec_delay(10);
    if (type == gqb_uvarlan) {
        gqb_write_reg(hw, kPba, 8);
        gqb_write_reg(hw, kPbs, 16);
    }
    if (type == gqb_wendallan) {
        uint16_t word = 0;
        const int32_t ret = gqb_read_nvm(hw, GQB_NVM_K1_CONFIG, 1, &word);
        if (ret != GQB_SUCCESS) return ret;
        hw->dev_spec.uvarlan.nvm_k1_enabled = (word & 0x1) != 0;
    }
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    if (!ResetBlocked(hw)) {
        ctrl |= kCtrlPhyReset;
        if (type == gqb_wendixlan && !(Fwsm(hw) & kFwsmFwValid))
            gqb_gate_hw_phy_config_uvarlan(hw, true);
    }
    const int32_t flag = gqb_acquire_swflag_uvarlan(hw);
    GQB_DEBUG("Issuing a global reset to uvarlan\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    gqb_msec_delay(20);
    if (type == gqb_wendixlan) ModifyReg(hw, kFextnvm3, 0x0C000000, 0x08000000);
    // The reset has dropped the flag; it is not given back by a write.
    if (flag == GQB_SUCCESS) Mutex("release");
    if (ctrl & kCtrlPhyReset) {
        int32_t ret = hw->phy.ops.get_cfg_done(hw);
        if (ret != GQB_SUCCESS) return ret;
        ret = gqb_post_phy_reset_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type == gqb_wendallan) gqb_write_reg(hw, kRaiCrc, 0x65656565);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    if (!hw->mac.apply_phy_fixup) ModifyReg(hw, kIosfpc, 0, 0x50000);
    return GQB_SUCCESS;
}

void gqb_initialize_hw_bits_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    ModifyReg(hw, GQB_CTRL_EXT, 0,
              type >= gqb_wendallan ? kCtrlExtDmaDynClk | kCtrlExtPhyPdEn : kCtrlExtDmaDynClk);
    ModifyReg(hw, kTxdctl0, 0, 0x400000);
    ModifyReg(hw, kTxdctl1, 0, 0x400000);
    ModifyReg(hw, kTarc0, 0, type == gqb_uvarlan ? 0x3D800000 : 0x0D800000);
    uint32_t tarc1 = gqb_read_reg(hw, kTarc1);
    if (gqb_read_reg(hw, GQB_TCTL) & 0x10000000)
        tarc1 &= ~0x10000000u;
    else
        tarc1 |= 0x10000000u;
    gqb_write_reg(hw, kTarc1, tarc1 | 0x45000000);
    if (type == gqb_uvarlan) ModifyReg(hw, GQB_STATUS, kStatusDevRstSet, 0);
    ModifyReg(hw, kRfctl, 0, type == gqb_uvarlan ? 0x300C0 : 0xC0);
    if (type >= gqb_kosplan) {
        ModifyReg(hw, kPbeccsts, 0, 0x10000);
        ModifyReg(hw, GQB_CTRL, 0, kCtrlMehe);
    }
}

int32_t gqb_init_hw_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    gqb_initialize_hw_bits_uvarlan(hw);
    if (!mac.apply_phy_fixup && mac.ops.id_led_init(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error initializing identification LED\n");
    gqb_init_rx_addrs_generic(hw, mac.rar_entry_count);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) gqb_write_reg_array(hw, GQB_MTA, i, 0);
    if (hw->phy.type == gqb_phy_vzk9) {
        uint16_t reg = 0;
        ReadPhy(hw, kBmPortGenCfg, &reg);
        WritePhy(hw, kBmPortGenCfg, static_cast<uint16_t>(reg & ~0x10));
        const int32_t ret = gqb_phy_hw_reset_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    const int32_t ret = mac.ops.setup_link(hw);
    for (uint32_t txdctl : {kTxdctl0, kTxdctl1}) ModifyReg(hw, txdctl, 0x3F003F, 0x0101001F);
    gqb_set_pcie_no_snoop_generic(hw, mac.type == gqb_uvarlan ? 0x3F : 0xFFFFFFC0);
    ModifyReg(hw, GQB_CTRL_EXT, 0, kCtrlExtRoDis);
    gqb_clear_hw_cntrs_uvarlan(hw);
    return ret;
}

void gqb_clear_hw_cntrs_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    static constexpr uint32_t kCounters[] = {0x4004, 0x400C, 0x4034, 0x403C, 0x40B4, 0x40B8,
                                             0x40BC, 0x40F8, 0x40FC, 0x4100, 0x4124};
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : kCounters) (void)gqb_read_reg(hw, reg);
    const uint32_t type = hw->phy.type;
    if (type < gqb_phy_vzk9 || type > gqb_phy_vzk12) return;
    if (Acquire(hw) != GQB_SUCCESS) return;
    // The statistics page sits at the PHY's first address.
    hw->phy.addr = 1;
    if (hw->phy.ops.set_page(hw, static_cast<uint16_t>(kHvStatsPage << 5)) == GQB_SUCCESS) {
        static constexpr uint32_t kPhyCounters[] = {16, 17, 18, 19, 20, 21, 23,
                                                    24, 25, 26, 27, 28, 29, 30};
        for (uint32_t reg : kPhyCounters) {
            uint16_t value = 0;
            hw->phy.ops.read_reg_page(hw, PhyReg(kHvStatsPage, reg), &value);
        }
    }
    Release(hw);
}

int32_t gqb_id_led_init_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    uint16_t word = 0;
    const int32_t ret = hw->nvm.ops.valid_led_default(hw, &word);
    if (ret != GQB_SUCCESS) return ret;
    mac.ledctl_default = mac.ledctl_mode1 = mac.ledctl_mode2 = gqb_read_reg(hw, GQB_LEDCTL);
    constexpr uint32_t kOn = 0x2, kOff = 0xA, kKeep = 0xFF;
    // code -> {mode1 field, mode2 field}
    static constexpr uint32_t kFields[10][2] = {
        {kKeep, kKeep}, {kKeep, kKeep}, {kKeep, kOn},  {kKeep, kOff}, {kOn, kKeep},
        {kOn, kOn},     {kOn, kOff},    {kOff, kKeep}, {kOff, kOn},   {kOff, kOff}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t code = (word >> (4 * i)) & 0xF;
        if (code >= 10) continue;
        const uint32_t shift = 5 * i;
        if (kFields[code][0] != kKeep)
            mac.ledctl_mode1 = (mac.ledctl_mode1 & ~(0x1Fu << shift)) | kFields[code][0] << shift;
        if (kFields[code][1] != kKeep)
            mac.ledctl_mode2 = (mac.ledctl_mode2 & ~(0x1Fu << shift)) | kFields[code][1] << shift;
    }
    return GQB_SUCCESS;
}

namespace {

int32_t LedUvarlan(gqb_hw* hw, uint16_t palq, uint32_t ledctl) {
    if (hw->phy.type == gqb_phy_palq) return WritePhy(hw, kIfeLedControl, palq);
    gqb_write_reg(hw, GQB_LEDCTL, ledctl);
    return GQB_SUCCESS;
}

// The PHY's LED configuration; while the link is down, the link-up LEDs are inverted.
int32_t LedWendal(gqb_hw* hw, uint32_t value, bool invertWithoutLink) {
    if (invertWithoutLink && !(gqb_read_reg(hw, GQB_STATUS) & kStatusLinkUp)) {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t field = (value >> (5 * i)) & 0x1F;
            if ((field & 0x7) == 0x2) value ^= 0x8u << (5 * i);
        }
    }
    return WritePhy(hw, kHvLedConfig, static_cast<uint16_t>(value));
}

}  // namespace

int32_t gqb_cleanup_led_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    return LedUvarlan(hw, 0x00, hw->mac.ledctl_default);
}

int32_t gqb_led_on_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    return LedUvarlan(hw, 0x27, hw->mac.ledctl_mode2);
}

int32_t gqb_led_off_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    return LedUvarlan(hw, 0x26, hw->mac.ledctl_mode1);
}

int32_t gqb_setup_led_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_mode1, false);
}

int32_t gqb_cleanup_led_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_default, false);
}

int32_t gqb_led_on_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_mode2, true);
}

int32_t gqb_led_off_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_mode1, true);
}

// ---- Link set-up, link check and power states ---------------------------------------------------

int32_t gqb_setup_link_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (ResetBlocked(hw)) return GQB_SUCCESS;
    gqb_fc_info& fc = hw->fc;
    if (fc.requested_mode == GQB_FC_DEFAULT) fc.requested_mode = GQB_FC_FULL;
    fc.current_mode = fc.requested_mode;
    GQB_DEBUG("After fix-ups FlowControl is now = %x\n", fc.current_mode);
    int32_t ret = hw->mac.ops.setup_physical_interface(hw);
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_FCTTV, fc.pause_time);
    if (Between(hw->phy.type, gqb_phy_vzk9, gqb_phy_vzk12)) {
        gqb_write_reg(hw, kFcrtv, fc.refresh_time);
        ret = WritePhy(hw, kBmPortCtrl27, fc.pause_time);
        if (ret != GQB_SUCCESS) return ret;
    }
    return gqb_set_fc_watermarks_generic(hw);
}

int32_t gqb_setup_copper_link_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, GQB_CTRL, kCtrlFrcSpd | kCtrlFrcDpx, kCtrlSlu);
    int32_t ret = gqb_write_tmsn_reg_acquire(hw, kTmsnTimeouts, 0xFFFF);
    if (ret != GQB_SUCCESS) return ret;
    ret = ModifyTmsn(hw, kTmsnInbandParam, 0, 0x3F);
    if (ret != GQB_SUCCESS) return ret;
    switch (hw->phy.type) {
        case gqb_phy_rimb_3:
            ret = gqb_copper_link_setup_rimb(hw);
            break;
        case gqb_phy_palq: {
            uint16_t reg = 0;
            ret = ReadPhy(hw, kIfeMdixControl, &reg);
            if (ret != GQB_SUCCESS) return ret;
            reg &= static_cast<uint16_t>(~0x80);
            if (hw->phy.mdix == 1)
                reg &= static_cast<uint16_t>(~0x40);
            else if (hw->phy.mdix == 2)
                reg |= 0x40;
            else
                reg |= 0x80;
            ret = WritePhy(hw, kIfeMdixControl, reg);
            break;
        }
        case gqb_phy_qm:
        case gqb_phy_vzk9:
            ret = gqb_copper_link_setup_m88(hw);
            break;
        case gqb_phy_felma:
        case gqb_phy_vzk11:
            ret = gqb_copper_link_setup_felma(hw);
            break;
        default:
            break;
    }
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_setup_copper_link_wendal_kosp(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, GQB_CTRL, kCtrlFrcSpd | kCtrlFrcDpx, kCtrlSlu);
    const int32_t ret = gqb_copper_link_setup_felma(hw);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_check_for_copper_link_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint32_t type = mac.type;
    if (!mac.get_link_status) return GQB_SUCCESS;
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (ret != GQB_SUCCESS) return ret;
    if (type == gqb_wendallan) {
        ret = gqb_k1_gig_workaround_vzk(hw, link);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type >= gqb_wendixlan && link) {
        uint16_t speed = 0, duplex = 0;
        ret = gqb_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
        if (ret != GQB_SUCCESS) return ret;
        uint32_t tipg = gqb_read_reg(hw, kTipg) & ~0x3FFu;
        uint16_t emi = 1;
        if (duplex == GQB_HALF_DUPLEX && speed == GQB_SPEED_10) {
            tipg |= 0xFF;
            emi = 0;
        } else if (type == gqb_kosrlan && duplex == GQB_FULL_DUPLEX && speed != GQB_SPEED_1000) {
            tipg |= 0xC;
        } else {
            tipg |= 0x8;
        }
        gqb_write_reg(hw, kTipg, tipg);
        ret = Acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
        ret = gqb_write_emi_reg_locked(
            hw, type == gqb_wendixlan ? kEmiRxConfigZq : kEmiRxConfigKosp, emi);
        if (type >= gqb_kosplan) {
            uint16_t reg = 0;
            ReadHeld(hw, kHvPllGate, &reg);
            reg = static_cast<uint16_t>((reg & ~0x07FF) | (speed == GQB_SPEED_1000 ? 250 : 1000));
            WriteHeld(hw, kHvPllGate, reg);
            if (speed == GQB_SPEED_1000) {
                ReadHeld(hw, kHvPmCtrl, &reg);
                WriteHeld(hw, kHvPmCtrl, static_cast<uint16_t>(reg | 0x200));
            }
        }
        Release(hw);
        if (ret != GQB_SUCCESS) return ret;
        if (type == gqb_kosrlan) {
            ret = Acquire(hw);
            if (ret != GQB_SUCCESS) return ret;
            if (speed == GQB_SPEED_1000) {
                uint16_t data = 0;
                ret = ReadHeld(hw, kHvRxConfig, &data);
                if (ret == GQB_SUCCESS && ((data >> 2) & 0x3FF) < 0x18)
                    ret =
                        WriteHeld(hw, kHvRxConfig, static_cast<uint16_t>((data & 0xF003) | 0x0060));
            } else {
                ret = WriteHeld(hw, kHvRxConfig, 0xC023);
            }
            Release(hw);
            if (ret != GQB_SUCCESS) return ret;
        }
    }
    if (type >= gqb_kosplan) ModifyReg(hw, kFextnvm4, 0x7, 0x7);
    const uint16_t id = hw->device_id;
    if (id == 0x155A || id == 0x1559 || id == 0x15A2 || id == 0x15A3) {
        ret = gqb_k1_workaround_kosp_lp(hw, link);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type >= gqb_kosplan) {
        ret = gqb_platform_pm_wendal_kosp(hw, link);
        if (ret != GQB_SUCCESS) return ret;
    }
    hw->dev_spec.uvarlan.eee_lp_ability = 0;
    if (type == gqb_kosrlan) {
        const bool k1Off = (gqb_read_reg(hw, kPcieAnaCfg) & kPcieAnaCfgK1OffEnable) != 0;
        ModifyReg(hw, kFextnvm6, kFextnvm6K1OffEnable, k1Off ? kFextnvm6K1OffEnable : 0);
    }
    if (!link) return GQB_SUCCESS;
    mac.get_link_status = false;
    if (type == gqb_wendixlan) {
        ret = gqb_k1_workaround_zq(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type == gqb_wendallan || type == gqb_wendixlan) {
        if (hw->phy.type == gqb_phy_vzk9) {
            ret = gqb_link_stall_workaround_vzk(hw);
            if (ret != GQB_SUCCESS) return ret;
        }
        uint16_t reg = 0;
        ReadPhy(hw, kHvKmrnFifoCtrlsta, &reg);
        reg &= static_cast<uint16_t>(~0x7000);
        if (!(gqb_read_reg(hw, GQB_STATUS) & kStatusFd)) reg |= 0x1000;
        WritePhy(hw, kHvKmrnFifoCtrlsta, reg);
    }
    gqb_check_downshift_generic(hw);
    if (hw->phy.type > gqb_phy_vzk11) {
        ret = gqb_set_eee_wendallan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (!mac.autoneg) return GQB_ERR_CONFIG;
    mac.ops.config_collision_dist(hw);
    ret = gqb_config_fc_after_link_up_generic(hw);
    if (ret != GQB_SUCCESS) GQB_DEBUG("Error configuring flow control\n");
    return ret;
}

int32_t gqb_get_link_up_info_uvarlan(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    int32_t ret = gqb_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    if (ret == GQB_SUCCESS && hw->mac.type == gqb_uvarlan && hw->phy.type == gqb_phy_rimb_3 &&
        *speed == GQB_SPEED_1000)
        ret = gqb_tmsn_lock_loss_workaround_uvarlan(hw);
    return ret;
}

int32_t gqb_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->dev_spec.uvarlan.tmsn_lock_loss_workaround_enabled) return GQB_SUCCESS;
    bool link = false;
    gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (!link) return GQB_SUCCESS;
    for (uint32_t i = 0; i < 10; ++i) {
        uint16_t data = 0;
        int32_t ret = ReadPhy(hw, kHvKmrnDiag, &data);
        if (ret == GQB_SUCCESS) ret = ReadPhy(hw, kHvKmrnDiag, &data);
        if (ret != GQB_SUCCESS) return ret;
        if (!(data & kPcsLockLoss)) return GQB_SUCCESS;
        hw->phy.ops.reset(hw);
        gqb_msec_delay(5);
    }
    ModifyReg(hw, kPhyCtrl, 0, kPhyCtrlNoGbeD3 | kPhyCtrlGbeDisable);
    gqb_gig_downshift_workaround_uvarlan(hw);
    return GQB_ERR_PHY;
}

void gqb_gig_downshift_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_uvarlan || hw->phy.type == gqb_phy_palq) return;
    uint16_t reg = 0;
    if (gqb_read_tmsn_reg_acquire(hw, kTmsnDiag, &reg) != GQB_SUCCESS) return;
    if (gqb_write_tmsn_reg_acquire(hw, kTmsnDiag, static_cast<uint16_t>(reg | 0x1000)) !=
        GQB_SUCCESS)
        return;
    gqb_write_tmsn_reg_acquire(hw, kTmsnDiag, static_cast<uint16_t>(reg & ~0x1000));
}

int32_t gqb_platform_pm_wendal_kosp(gqb_hw* hw, bool link) {
    GQB_ENTER();
    const uint32_t request = 0x40000000u | (link ? 0x80008000u : 0u);
    uint16_t latency = 0;
    int32_t hwm = 0;
    if (link) {
        if (hw->mac.max_frame_size == 0) {
            GQB_DEBUG("max_frame_size not set.\n");
            return GQB_ERR_CONFIG;
        }
        uint16_t speed = 0, duplex = 0;
        hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
        if (speed == 0) {
            GQB_DEBUG("Speed not set.\n");
            return GQB_ERR_CONFIG;
        }
        const int64_t rxa = gqb_read_reg(hw, kPba) & 0xFFFF;
        int64_t difference = rxa * 1024 - 2 * int64_t{hw->mac.max_frame_size};
        if (difference < 0) difference = 0;
        int64_t ns = difference * 8 * 1000 / speed;
        int64_t value = ns;
        int32_t scale = 0;
        while (value > 0x3FF) {
            ++scale;
            value = (value + 31) / 32;
        }
        if (scale > 5) {
            GQB_DEBUG("Invalid LTR latency scale %d\n", scale);
            return GQB_ERR_CONFIG;
        }
        latency = static_cast<uint16_t>(scale << 10 | value);
        uint16_t snoop = 0, noSnoop = 0;
        gqb_read_pci_cfg(hw, 0xA8, &snoop);
        gqb_read_pci_cfg(hw, 0xAA, &noSnoop);
        const uint16_t maximum = snoop > noSnoop ? snoop : noSnoop;
        if (latency > maximum) {
            latency = maximum;
            ns = static_cast<int64_t>(gqb_ltr2ns(maximum));
        }
        if (ns != 0) hwm = static_cast<int32_t>(rxa - ns * speed * 1000 / 8 / 1000000000);
        if (hwm < 0 || hwm > 31) {
            GQB_DEBUG("Invalid high water mark %d\n", hwm);
            return GQB_ERR_CONFIG;
        }
    }
    gqb_write_reg(hw, kLtrv, request | latency | uint32_t{latency} << 16);
    ModifyReg(hw, kSvt, 0x1F, static_cast<uint32_t>(hwm));
    ModifyReg(hw, kSvcr, 0, 0x1001);
    return GQB_SUCCESS;
}

uint64_t gqb_ltr2ns(uint16_t ltr) {
    const uint32_t value = ltr & 0x3FF;
    const uint32_t scale = (ltr >> 10) & 0x7;
    return uint64_t{value * (1u << ((5 * scale) % 32))};
}

int32_t gqb_set_obff_timer_wendal_kosp(gqb_hw* hw, uint32_t itr) {
    GQB_ENTER();
    const uint32_t timer = (itr & 0xFFFFF) * 256 / 1000;
    ModifyReg(hw, kSvcr, 0xFFFF0000, (timer & 0xFFFF) << 16);
    return GQB_SUCCESS;
}

int32_t gqb_set_lplu_state_wendallan(gqb_hw* hw, bool active) {
    GQB_ENTER();
    uint16_t oem = 0;
    int32_t ret = ReadPhy(hw, kHvOemBits, &oem);
    if (ret != GQB_SUCCESS) return ret;
    oem = static_cast<uint16_t>(active ? oem | kPhyOemLplu : oem & ~kPhyOemLplu);
    if (!ResetBlocked(hw)) oem |= kPhyOemRestartAn;
    return WritePhy(hw, kHvOemBits, oem);
}

namespace {

// Smart speed and LPLU exclude each other on the rimb3 PHY: register 16 bit 7 by the mode.
int32_t SmartSpeed(gqb_hw* hw, bool lplu) {
    uint16_t data = 0;
    if (lplu) {
        if (hw->mac.type == gqb_uvarlan) gqb_gig_downshift_workaround_uvarlan(hw);
        int32_t ret = ReadPhy(hw, kPhyPortConfig, &data);
        if (ret != GQB_SUCCESS) return ret;
        return WritePhy(hw, kPhyPortConfig, static_cast<uint16_t>(data & ~kSmartSpeed));
    }
    const uint32_t mode = hw->phy.smart_speed_mode;
    if (mode != GQB_SMART_SPEED_ON && mode != GQB_SMART_SPEED_OFF) return GQB_SUCCESS;
    int32_t ret = ReadPhy(hw, kPhyPortConfig, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = static_cast<uint16_t>(mode == GQB_SMART_SPEED_ON ? data | kSmartSpeed
                                                            : data & ~kSmartSpeed);
    return WritePhy(hw, kPhyPortConfig, data);
}

}  // namespace

int32_t gqb_set_d0_lplu_state_uvarlan(gqb_hw* hw, bool active) {
    GQB_ENTER();
    if (hw->phy.type == gqb_phy_palq) return GQB_SUCCESS;
    ModifyReg(hw, kPhyCtrl, active ? 0 : kPhyCtrlD0Lplu, active ? kPhyCtrlD0Lplu : 0);
    if (hw->phy.type != gqb_phy_rimb_3) return GQB_SUCCESS;
    return SmartSpeed(hw, active);
}

int32_t gqb_set_d3_lplu_state_uvarlan(gqb_hw* hw, bool active) {
    GQB_ENTER();
    const uint16_t advertised = hw->phy.autoneg_advertised;
    if (active) {
        if (advertised != 0x2F && advertised != 0x0F && advertised != 0x03) return GQB_SUCCESS;
        ModifyReg(hw, kPhyCtrl, 0, kPhyCtrlNonD0Lplu);
    } else {
        ModifyReg(hw, kPhyCtrl, kPhyCtrlNonD0Lplu, 0);
    }
    if (hw->phy.type != gqb_phy_rimb_3) return GQB_SUCCESS;
    return SmartSpeed(hw, active);
}
