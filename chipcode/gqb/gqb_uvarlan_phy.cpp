// The LAN-on-motherboard family: the PHY (bring-up, reset, configuration load) and the K1 power
// state, EEE and jumbo-frame mode of its interconnect with the MAC.
#include "chipcode/gqb/gqb_uvarlan.h"
#include "chipcode/gqb/gqb_uvarlan_local.h"

using namespace gqb_uvarlan_local;

// ---- PHY bring-up, reset and configuration load -------------------------------------------------

bool gqb_phy_is_accessible_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    uint16_t value = 0;
    uint32_t id = 0;
    int32_t ret = GQB_ERR_PHY;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ret = ReadHeld(hw, kPhyId1, &value);
        if (ret != GQB_SUCCESS || value == 0xFFFF) continue;
        id = uint32_t{value} << 16;
        ret = ReadHeld(hw, kPhyId2, &value);
        if (ret != GQB_SUCCESS || value == 0xFFFF) {
            id = 0;
            continue;
        }
        id |= value & 0xFFF0u;
        break;
    }
    bool answered = false;
    if (phy.id != 0) {
        answered = phy.id == id;
    } else if (id != 0) {
        phy.id = id;
        phy.revision = value & 0xF;
        answered = true;
    }
    if (!answered) {
        if (hw->mac.type < gqb_kosplan) {
            Release(hw);
            ret = gqb_set_mdio_slow_mode_vzk(hw);
            if (ret == GQB_SUCCESS) ret = gqb_get_phy_id(hw);
            Acquire(hw);
        }
        if (ret != GQB_SUCCESS) return false;
    }
    if (hw->mac.type >= gqb_kosplan && !(Fwsm(hw) & kFwsmFwValid)) {
        uint16_t reg = 0;
        ReadHeld(hw, kHvPhyCtrl23, &reg);
        WriteHeld(hw, kHvPhyCtrl23, static_cast<uint16_t>(reg & ~0x1));
        ModifyReg(hw, GQB_CTRL_EXT, kCtrlExtForceSmbus, 0);
    }
    return true;
}

void gqb_toggle_lanphypc_wendal_kosp(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, kFextnvm3, 0x0C000000, 0x08000000);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    gqb_write_reg(hw, GQB_CTRL, (ctrl | kCtrlLanphypcOverride) & ~kCtrlLanphypcValue);
    gqb_write_flush(hw);
    gqb_msec_delay(1);
    gqb_write_reg(hw, GQB_CTRL, ctrl & ~(kCtrlLanphypcOverride | kCtrlLanphypcValue));
    gqb_write_flush(hw);
    if (hw->mac.type < gqb_kosplan) {
        gqb_msec_delay(50);
        return;
    }
    for (uint32_t count = 0; count < 21; ++count) {
        gqb_msec_delay(5);
        if (gqb_read_reg(hw, GQB_CTRL_EXT) & kCtrlExtLpcd) break;
    }
    gqb_msec_delay(30);
}

int32_t gqb_init_phy_workarounds_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    const uint32_t fwsm = Fwsm(hw);
    gqb_gate_hw_phy_config_uvarlan(hw, true);
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Failed to initialize PHY flow\n");
    } else {
        // Each stage runs only while the PHY still does not answer.
        bool done = false;
        if (type >= gqb_kosplan) {
            done = gqb_phy_is_accessible_wendallan(hw);
            if (!done) {
                ModifyReg(hw, GQB_CTRL_EXT, 0, kCtrlExtForceSmbus);
                gqb_msec_delay(50);
            }
        }
        if (!done && type >= gqb_wendixlan) done = gqb_phy_is_accessible_wendallan(hw);
        if (!done && !(type == gqb_wendallan && (fwsm & kFwsmFwValid))) {
            if (ResetBlocked(hw)) {
                GQB_DEBUG("Required LANPHYPC toggle blocked by ME\n");
                ret = GQB_ERR_PHY;
            } else {
                gqb_toggle_lanphypc_wendal_kosp(hw);
                if (type >= gqb_kosplan && !gqb_phy_is_accessible_wendallan(hw)) {
                    ModifyReg(hw, GQB_CTRL_EXT, kCtrlExtForceSmbus, 0);
                    if (!gqb_phy_is_accessible_wendallan(hw)) ret = GQB_ERR_PHY;
                }
            }
        }
        if (type >= gqb_kosplan && !(fwsm & kFwsmFwValid)) {
            gqb_msec_delay(1);
            uint16_t reg = 0;
            if (ReadHeld(hw, kHvLpiCtrl, &reg) == GQB_SUCCESS && (reg & 0x1000))
                WriteHeld(hw, kHvLpiCtrl, static_cast<uint16_t>(reg & ~0x1000));
        }
        Release(hw);
        if (ret == GQB_SUCCESS && !ResetBlocked(hw)) {
            ret = gqb_phy_hw_reset_generic(hw);
            if (ret == GQB_SUCCESS) ret = hw->phy.ops.check_reset_block(hw);
        }
    }
    if (type == gqb_wendixlan && !(fwsm & kFwsmFwValid)) {
        gqb_msec_delay(10);
        gqb_gate_hw_phy_config_uvarlan(hw, false);
    }
    return ret;
}

void gqb_gate_hw_phy_config_uvarlan(gqb_hw* hw, bool gate) {
    GQB_ENTER();
    if (hw->mac.type < gqb_wendixlan) return;
    ModifyReg(hw, GQB_EXTCNF_CTRL, gate ? 0 : kExtcnfGateAutoConfig,
              gate ? kExtcnfGateAutoConfig : 0);
}

int32_t gqb_set_mdio_slow_mode_vzk(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, kHvKmrnModeCtrl, &data);
    if (ret != GQB_SUCCESS) return ret;
    return WritePhy(hw, kHvKmrnModeCtrl, static_cast<uint16_t>(data | 0x400));
}

int32_t gqb_phy_hw_reset_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type == gqb_wendixlan && !(Fwsm(hw) & kFwsmFwValid))
        gqb_gate_hw_phy_config_uvarlan(hw, true);
    int32_t ret = gqb_phy_hw_reset_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_post_phy_reset_uvarlan(hw);
}

int32_t gqb_post_phy_reset_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (ResetBlocked(hw)) return GQB_SUCCESS;
    gqb_msec_delay(10);
    int32_t ret = GQB_SUCCESS;
    if (hw->mac.type == gqb_wendallan) ret = gqb_vzk_phy_workarounds_uvarlan(hw);
    if (hw->mac.type == gqb_wendixlan) ret = gqb_zq_phy_workarounds_uvarlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->device_id == GQB_DEV_ID_WENDALLAN_PHY_TUNING) {
        ret = gqb_vzk_phy_tuning_workaround_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (hw->mac.type >= gqb_wendallan) {
        uint16_t reg = 0;
        ReadPhy(hw, kBmPortGenCfg, &reg);
        WritePhy(hw, kBmPortGenCfg, static_cast<uint16_t>(reg & ~0x10));
    }
    ret = gqb_sw_lcd_config_uvarlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_oem_bits_config_uvarlan(hw, true);
    if (hw->mac.type == gqb_wendixlan) {
        if (!(Fwsm(hw) & kFwsmFwValid)) {
            gqb_msec_delay(10);
            gqb_gate_hw_phy_config_uvarlan(hw, false);
        }
        ret = Acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
        ret = gqb_write_emi_reg_locked(hw, kEmiZqTxCfg, 0x1387);
        Release(hw);
    }
    return ret;
}

int32_t gqb_vzk_phy_workarounds_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendallan) return GQB_SUCCESS;
    gqb_phy_info& phy = hw->phy;
    int32_t ret = GQB_SUCCESS;
    if (phy.type == gqb_phy_felma) {
        ret = gqb_set_mdio_slow_mode_vzk(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    const bool earlyFelma = hw->revision_id == 2 && phy.type == gqb_phy_felma &&
                            (phy.revision == 2 || phy.revision == 3);
    if (earlyFelma) {
        static constexpr uint16_t kPairs[10][2] = {
            {0x8823, 0x0018}, {0x8824, 0x0016}, {0x8825, 0x001A}, {0x888C, 0x0007},
            {0x888D, 0x0007}, {0x888E, 0x0007}, {0x8827, 0x0001}, {0x8835, 0x0001},
            {0x8834, 0x0001}, {0x8833, 0x0002}};
        for (const auto& p : kPairs) {
            WritePhy(hw, kEmiAddress, p[0]);
            WritePhy(hw, kEmiData, p[1]);
        }
    }
    if ((phy.type == gqb_phy_felma && (phy.revision == 1 || phy.revision == 2)) ||
        (phy.type == gqb_phy_vzk9 && phy.revision == 1)) {
        ret = WritePhy(hw, kHvPhyCtrl25, 0x4431);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvKmrnFifoCtrlsta, 0xA204);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (phy.type == gqb_phy_vzk9) {
        if (hw->revision_id < 3) {
            ret = WritePhy(hw, kVzkOffset69, 0x66C0);
            if (ret == GQB_SUCCESS) ret = WritePhy(hw, kVzkOffset5E, 0xFFFF);
            if (ret != GQB_SUCCESS) return ret;
        }
        if (phy.revision < 2) {
            gqb_phy_sw_reset_generic(hw);
            WritePhy(hw, 0, 0x3140);
        }
    }
    if (earlyFelma) {
        ret = WritePhy(hw, kHvOemBits, 0x0400);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvOemBits, 0x0400);
        if (ret != GQB_SUCCESS) return ret;
    }
    ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    phy.addr = 1;
    ret = gqb_write_phy_reg_mdic(hw, kPageSelect, 0);
    Release(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_k1_gig_workaround_vzk(hw, true);
    if (ret != GQB_SUCCESS) return ret;
    ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t reg = 0;
    ret = ReadHeld(hw, kBmPortGenCfg, &reg);
    if (ret == GQB_SUCCESS) ret = WriteHeld(hw, kBmPortGenCfg, static_cast<uint16_t>(reg & 0x00FF));
    if (ret == GQB_SUCCESS) ret = gqb_write_emi_reg_locked(hw, kEmiMseThreshold, 0x0034);
    Release(hw);
    return ret;
}

int32_t gqb_zq_phy_workarounds_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendixlan) return GQB_SUCCESS;
    int32_t ret = gqb_set_mdio_slow_mode_vzk(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_write_emi_reg_locked(hw, kEmiZqMse, 0x0034);
    if (ret == GQB_SUCCESS) ret = gqb_write_emi_reg_locked(hw, kEmiZqMseLink, 0x0005);
    Release(hw);
    return ret;
}

int32_t gqb_vzk_phy_tuning_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = WritePhy(hw, kHvPhyCtrl25, 0x4431);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvKmrnFifoCtrlsta, 0xA204);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kVzkOffset69, 0x66C0);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kVzkOffset5E, 0xFFFF);
    return ret;
}

int32_t gqb_sw_lcd_config_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    uint32_t mask = 0;
    if (type == gqb_uvarlan) {
        if (hw->phy.type != gqb_phy_rimb_3) return GQB_SUCCESS;
        mask = (hw->device_id == GQB_DEV_ID_UVARLAN_EARLY_1 ||
                hw->device_id == GQB_DEV_ID_UVARLAN_EARLY_2)
                   ? kFextnvmSwConfig
                   : kFextnvmSwConfigLater;
    } else if (type >= gqb_wendallan) {
        mask = kFextnvmSwConfigLater;
    } else {
        return GQB_SUCCESS;
    }
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
    const uint32_t size = (gqb_read_reg(hw, kExtcnfSize) >> 16) & 0xFF;
    const bool load = (gqb_read_reg(hw, kFextnvm) & mask) != 0 &&
                      !(type < gqb_wendixlan && (extcnf & kExtcnfLcdWriteEnable)) && size != 0;
    if (load) {
        if ((type == gqb_wendallan && !(extcnf & kExtcnfOemWriteEnable)) || type > gqb_wendallan) {
            ret = gqb_write_smbus_addr(hw);
            if (ret == GQB_SUCCESS)
                ret = WriteHeld(hw, kHvLedConfig,
                                static_cast<uint16_t>(gqb_read_reg(hw, GQB_LEDCTL)));
        }
        const uint32_t base = ((extcnf >> 16) & 0xFFF) << 1;
        uint32_t page = 0;
        for (uint32_t i = 0; i < size && ret == GQB_SUCCESS; ++i) {
            uint16_t data = 0, reg = 0;
            ret = hw->nvm.ops.read(hw, static_cast<uint16_t>(base + 2 * i), 1, &data);
            if (ret == GQB_SUCCESS)
                ret = hw->nvm.ops.read(hw, static_cast<uint16_t>(base + 2 * i + 1), 1, &reg);
            if (ret != GQB_SUCCESS) break;
            if (reg == kPageSelectRegister) {
                page = data;
                continue;
            }
            ret = WriteHeld(hw, (reg & 0x1Fu) | page, data);
        }
    }
    Release(hw);
    return ret;
}

int32_t gqb_write_smbus_addr(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t strap = gqb_read_reg(hw, kStrap);
    uint16_t data = 0;
    int32_t ret = ReadHeld(hw, kHvSmbAddr, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = static_cast<uint16_t>((data & ~kSmbAddrMask) | ((strap >> 17) & 0x7F) |
                                 kSmbAddrPecEnable | kSmbAddrValid);
    if (hw->phy.type == gqb_phy_vzk12) {
        const uint32_t frequency = (strap >> 12) & 0x3;
        if (frequency != 0) {
            const uint32_t f = frequency - 1;
            data =
                static_cast<uint16_t>((data & ~(kSmbFreqLow | kSmbFreqHigh)) |
                                      ((f & 1) ? kSmbFreqLow : 0) | ((f & 2) ? kSmbFreqHigh : 0));
        } else {
            GQB_DEBUG("Unsupported SMB frequency in PHY\n");
        }
    }
    return WriteHeld(hw, kHvSmbAddr, data);
}

int32_t gqb_oem_bits_config_uvarlan(gqb_hw* hw, bool d0_state) {
    GQB_ENTER();
    if (hw->mac.type < gqb_wendallan) return GQB_SUCCESS;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    const bool skip = (hw->mac.type == gqb_wendallan &&
                       (gqb_read_reg(hw, GQB_EXTCNF_CTRL) & kExtcnfOemWriteEnable)) ||
                      !(gqb_read_reg(hw, kFextnvm) & kFextnvmSwConfigLater);
    if (!skip) {
        const uint32_t phyCtrl = gqb_read_reg(hw, kPhyCtrl);
        uint16_t oem = 0;
        ret = ReadHeld(hw, kHvOemBits, &oem);
        if (ret == GQB_SUCCESS) {
            oem &= static_cast<uint16_t>(~(kPhyOemGbeDisable | kPhyOemLplu));
            if (d0_state) {
                if (phyCtrl & kPhyCtrlGbeDisable) oem |= kPhyOemGbeDisable;
                if (phyCtrl & kPhyCtrlD0Lplu) oem |= kPhyOemLplu;
            } else {
                if (phyCtrl & (kPhyCtrlGbeDisable | kPhyCtrlNoGbeD3)) oem |= kPhyOemGbeDisable;
                if (phyCtrl & (kPhyCtrlD0Lplu | kPhyCtrlNonD0Lplu)) oem |= kPhyOemLplu;
            }
            if ((d0_state || hw->mac.type != gqb_wendallan) && !ResetBlocked(hw))
                oem |= kPhyOemRestartAn;
            ret = WriteHeld(hw, kHvOemBits, oem);
        }
    }
    Release(hw);
    return ret;
}

void gqb_lan_init_done_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    bool done = false;
    for (uint32_t poll = 0; poll < 1500 && !done; ++poll) {
        done = (gqb_read_reg(hw, GQB_STATUS) & kStatusLanInitDone) != 0;
        gqb_usec_delay(100);
    }
    if (!done) GQB_DEBUG("LAN_INIT_DONE not set, increase timeout\n");
    gqb_write_reg(hw, GQB_STATUS, gqb_read_reg(hw, GQB_STATUS) & ~kStatusLanInitDone);
}

int32_t gqb_get_cfg_done_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_get_cfg_done_generic(hw);
    const bool early = hw->mac.type <= gqb_uvatlan;
    if (early) {
        if (gqb_get_auto_rd_done_generic(hw) != GQB_SUCCESS) {
            GQB_DEBUG("Auto Read Done did not complete\n");
            ret = GQB_SUCCESS;
        }
    } else {
        gqb_lan_init_done_uvarlan(hw);
    }
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    if (status & kStatusPhyResetAsserted)
        gqb_write_reg(hw, GQB_STATUS, status & ~kStatusPhyResetAsserted);
    else
        GQB_DEBUG("PHY Reset Asserted not set - needs delay\n");
    if (early) {
        if (!(gqb_read_reg(hw, GQB_EECD) & kEecdPresent) && hw->phy.type == gqb_phy_rimb_3)
            ret = gqb_phy_init_script_rimb3(hw);
    } else {
        uint32_t bank = 0;
        if (gqb_valid_nvm_bank_detect_uvarlan(hw, &bank) != GQB_SUCCESS) {
            GQB_DEBUG("EEPROM not present\n");
            ret = GQB_ERR_CONFIG;
        }
    }
    return ret;
}

int32_t __gqb_access_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t* data, bool read) {
    GQB_ENTER();
    int32_t ret = WriteHeld(hw, kEmiAddress, address);
    if (ret != GQB_SUCCESS) return ret;
    return read ? ReadHeld(hw, kEmiData, data) : WriteHeld(hw, kEmiData, *data);
}

int32_t gqb_read_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t* data) {
    return __gqb_access_emi_reg_locked(hw, address, data, true);
}

int32_t gqb_write_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t data) {
    return __gqb_access_emi_reg_locked(hw, address, &data, false);
}

// ---- K1 power state, EEE and jumbo-frame mode ---------------------------------------------------

int32_t gqb_configure_k1_uvarlan(gqb_hw* hw, bool k1_enable) {
    GQB_ENTER();
    uint16_t k1 = 0;
    int32_t ret = gqb_read_tmsn_reg_held(hw, kTmsnK1Config, &k1);
    if (ret != GQB_SUCCESS) return ret;
    k1 = static_cast<uint16_t>(k1_enable ? k1 | kTmsnK1Enable : k1 & ~kTmsnK1Enable);
    ret = gqb_write_tmsn_reg_held(hw, kTmsnK1Config, k1);
    if (ret != GQB_SUCCESS) return ret;
    gqb_usec_delay(20);
    const uint32_t ctrlExt = gqb_read_reg(hw, GQB_CTRL_EXT);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    gqb_write_reg(hw, GQB_CTRL, (ctrl & ~kCtrlSpeedMask) | kCtrlFrcSpd);
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrlExt | kCtrlExtSpdByps);
    gqb_write_flush(hw);
    gqb_usec_delay(20);
    gqb_write_reg(hw, GQB_CTRL, ctrl);
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrlExt);
    gqb_write_flush(hw);
    gqb_usec_delay(20);
    return GQB_SUCCESS;
}

int32_t gqb_k1_gig_workaround_vzk(gqb_hw* hw, bool link) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendallan) return GQB_SUCCESS;
    bool k1 = hw->dev_spec.uvarlan.nvm_k1_enabled;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (link) {
        uint16_t status = 0;
        if (hw->phy.type == gqb_phy_vzk9) {
            ret = ReadHeld(hw, kBmCsStatus, &status);
            if (ret == GQB_SUCCESS && (status & 0xCC00) == 0x8C00) k1 = false;
        }
        if (ret == GQB_SUCCESS && hw->phy.type == gqb_phy_felma) {
            ret = ReadHeld(hw, kHvMStatus, &status);
            if (ret == GQB_SUCCESS && (status & 0x1340) == 0x1240) k1 = false;
        }
        if (ret == GQB_SUCCESS) ret = WriteHeld(hw, kHvKmrnDiag, 0x0100);
    } else {
        ret = WriteHeld(hw, kHvKmrnDiag, 0x4100);
    }
    if (ret == GQB_SUCCESS) ret = gqb_configure_k1_uvarlan(hw, k1);
    Release(hw);
    return ret;
}

int32_t gqb_k1_workaround_zq(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendixlan) return GQB_SUCCESS;
    uint16_t status = 0;
    int32_t ret = ReadPhy(hw, kHvMStatus, &status);
    if (ret != GQB_SUCCESS) return ret;
    if ((status & 0x1040) != 0x1040) return GQB_SUCCESS;
    if (status & 0x0300) {
        uint16_t reg = 0;
        ret = ReadPhy(hw, kHvPmCtrl, &reg);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvPmCtrl, static_cast<uint16_t>(reg & ~0x4000));
        return ret;
    }
    ModifyReg(hw, kFextnvm4, 0x7, 0x3);
    return GQB_SUCCESS;
}

int32_t gqb_k1_workaround_kosp_lp(gqb_hw* hw, bool link) {
    GQB_ENTER();
    uint32_t fextnvm6 = gqb_read_reg(hw, kFextnvm6);
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    int32_t ret = GQB_SUCCESS;
    if (link && (status & kStatusSpeed1000)) {
        ret = Acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
        uint16_t k1 = 0;
        ret = gqb_read_tmsn_reg_held(hw, kTmsnK1Config, &k1);
        if (ret == GQB_SUCCESS)
            ret = gqb_write_tmsn_reg_held(hw, kTmsnK1Config,
                                          static_cast<uint16_t>(k1 & ~kTmsnK1Enable));
        if (ret == GQB_SUCCESS) {
            gqb_usec_delay(10);
            gqb_write_reg(hw, kFextnvm6, fextnvm6 | kFextnvm6ReqPllClk);
            ret = gqb_write_tmsn_reg_held(hw, kTmsnK1Config, k1);
        }
        Release(hw);
        return ret;
    }
    fextnvm6 &= ~kFextnvm6ReqPllClk;
    const bool full100 = (status & kStatusSpeed100) && (status & kStatusFd);
    if (hw->phy.revision <= 5 && link && !full100) {
        uint16_t pll = 0;
        ret = ReadPhy(hw, kHvPllClk, &pll);
        if (ret != GQB_SUCCESS) return ret;
        pll &= static_cast<uint16_t>(~0x3F00);
        if (status & kStatusSpeed100) {
            pll |= 0x0500;
            fextnvm6 &= ~kFextnvm6EnableK1EntryCondition;
        } else {
            pll |= 0x3200;
            fextnvm6 |= kFextnvm6EnableK1EntryCondition;
        }
        ret = WritePhy(hw, kHvPllClk, pll);
        if (ret != GQB_SUCCESS) return ret;
    }
    gqb_write_reg(hw, kFextnvm6, fextnvm6);
    return GQB_SUCCESS;
}

int32_t gqb_set_eee_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.type != gqb_phy_vzk12) return GQB_SUCCESS;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t& partner = hw->dev_spec.uvarlan.eee_lp_ability;
    uint16_t lpi = 0, advertised = 0, data = 0;
    ret = ReadHeld(hw, kHvLpiCtrl, &lpi);
    if (ret == GQB_SUCCESS) {
        lpi &= static_cast<uint16_t>(~(kLpi100 | kLpi1000));
        ret = gqb_read_emi_reg_locked(hw, kEmiEeePartner, &partner);
    }
    if (ret == GQB_SUCCESS) ret = gqb_read_emi_reg_locked(hw, kEmiEeeAdvertise, &advertised);
    if (ret == GQB_SUCCESS) {
        const uint16_t both = advertised & partner;
        if (both & kEee1000) lpi |= kLpi1000;
        if (both & kEee100) {
            ret = ReadHeld(hw, kPhyLpAbility, &data);
            if (ret == GQB_SUCCESS) {
                if (data & 0x100)
                    lpi |= kLpi100;
                else
                    partner &= static_cast<uint16_t>(~kEee100);
            }
        }
    }
    if (ret == GQB_SUCCESS) ret = gqb_read_emi_reg_locked(hw, kEmiEeePcsStatus, &data);
    if (ret == GQB_SUCCESS) ret = WriteHeld(hw, kHvLpiCtrl, lpi);
    Release(hw);
    return ret;
}

namespace {

// A PHY read-modify-write whose read may fail (the value is then taken as 0).
int32_t ModifyPhy(gqb_hw* hw, uint32_t offset, uint16_t clear, uint16_t set) {
    uint16_t data = 0;
    ReadPhy(hw, offset, &data);
    return WritePhy(hw, offset, static_cast<uint16_t>((data & ~clear) | set));
}

}  // namespace

int32_t gqb_zq_jumbo_workaround_uvarlan(gqb_hw* hw, bool enable) {
    GQB_ENTER();
    if (hw->mac.type < gqb_wendixlan) return GQB_SUCCESS;
    uint16_t dft = 0;
    ReadPhy(hw, kHvPhyDftCtrl, &dft);
    int32_t ret = WritePhy(hw, kHvPhyDftCtrl, static_cast<uint16_t>(dft | 0x4000));
    if (ret != GQB_SUCCESS) return ret;
    if (enable) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; ++i) {
            const uint32_t high = gqb_read_reg(hw, RarLow(i) + 4);
            if (!(high & kRahValid)) continue;
            const uint32_t low = gqb_read_reg(hw, RarLow(i));
            const uint8_t address[GQB_ETH_ADDR_LEN] = {
                static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
            gqb_write_reg(hw, kRaiCrc + 4 * i, gqb_calc_rx_da_crc(address));
        }
        gqb_copy_rx_addrs_to_phy_uvarlan(hw);
        ModifyReg(hw, kFfltCol, 1u << 14, 7u << 15);
        ModifyReg(hw, kRctl, 0, 0x04000000);
        ret = ModifyTmsn(hw, kTmsnCtrl, 0, 0x1);
        if (ret == GQB_SUCCESS) ret = ModifyTmsn(hw, kTmsnHdCtrl, 0x0F00, 0x0B00);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPhyCtrl23, 0x0FE0, 0x06E0);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvKmrnModeCtrl, 0x2000, 0);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvRxConfig, 0x0FFC, 0x007C);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvRxCtrl23, 0xF100);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPmCtrl, 0, 0x0400);
    } else {
        ModifyReg(hw, kFfltCol, 0xFu << 14, 0);
        ModifyReg(hw, kRctl, 0x04000000, 0);
        ret = ModifyTmsn(hw, kTmsnCtrl, 0x1, 0);
        if (ret == GQB_SUCCESS) ret = ModifyTmsn(hw, kTmsnHdCtrl, 0x0F00, 0x0B00);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPhyCtrl23, 0x0FE0, 0);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvKmrnModeCtrl, 0, 0x2000);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvRxConfig, 0x0FFC, 0x0020);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvRxCtrl23, 0x7E00);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPmCtrl, 0x0400, 0);
    }
    if (ret != GQB_SUCCESS) return ret;
    return WritePhy(hw, kHvPhyDftCtrl, static_cast<uint16_t>(dft & ~0x4000));
}

void gqb_copy_rx_addrs_to_phy_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (Acquire(hw) != GQB_SUCCESS) return;
    uint16_t saved = 0;
    if (gqb_enable_phy_wakeup_reg_access_qm(hw, &saved) == GQB_SUCCESS) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; ++i) {
            const uint32_t low = gqb_read_reg(hw, RarLow(i));
            const uint32_t high = gqb_read_reg(hw, RarLow(i) + 4);
            hw->phy.ops.write_reg_page(hw, WakeupReg(16 + 4 * i), static_cast<uint16_t>(low));
            hw->phy.ops.write_reg_page(hw, WakeupReg(17 + 4 * i), static_cast<uint16_t>(low >> 16));
            hw->phy.ops.write_reg_page(hw, WakeupReg(18 + 4 * i), static_cast<uint16_t>(high));
            hw->phy.ops.write_reg_page(hw, WakeupReg(19 + 4 * i),
                                       static_cast<uint16_t>((high & kRahValid) >> 16));
        }
        gqb_disable_phy_wakeup_reg_access_qm(hw, &saved);
    }
    Release(hw);
}

uint32_t gqb_calc_rx_da_crc(const uint8_t* address) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint32_t i = 0; i < GQB_ETH_ADDR_LEN; ++i) {
        crc ^= address[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}
