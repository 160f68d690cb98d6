// The felka family of gigabit controllers (MAC types 13-17). Two ports and the manageability
// firmware share the NVM and the PHY through the SMBI/SWESMBI semaphore (felka, felke) or the
// MDIO software-ownership bit (felki, felmo); felke, felki and felmo may keep their NVM in a
// flash, where a write changes the controller's copy until the checksum update commits it.
#include "chipcode/gqb/gqb_felka.h"

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_manage.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

// Registers.
constexpr uint32_t kSerdesControl = 0x0024;
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kPhyPowerMgmt = 0x0F10;
constexpr uint32_t kMngCfgStatus = 0x1010;
constexpr uint32_t kFlop = 0x103C;
constexpr uint32_t kReg1100 = 0x1100;
constexpr uint32_t kTxdctl0 = 0x3828;
constexpr uint32_t kTxdctl1 = 0x3928;
constexpr uint32_t kTarc0 = 0x3840;
constexpr uint32_t kTarc1 = 0x3940;
constexpr uint32_t kRfctl = 0x5008;
constexpr uint32_t kSwsm2 = 0x5B58;
constexpr uint32_t kReg5B64 = 0x5B64;
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kHicr = 0x8F00;

constexpr uint32_t kCtrlFd = 0x1;
constexpr uint32_t kCtrlSlu = 0x40;
constexpr uint32_t kCtrlForceSpeedDuplex = 0x1800;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kCtrlBit29 = 0x20000000;
constexpr uint32_t kStatusLinkUp = 0x2;
constexpr uint32_t kEecdAddressBits = 0x400;
constexpr uint32_t kEecdSizeMask = 0x7800;
constexpr uint32_t kEecdSizeShift = 11;
constexpr uint32_t kEecdFlashPresent = 0x18000;
constexpr uint32_t kEecdFlashUpdate = 0x80000;
constexpr uint32_t kEecdBit20 = 0x100000;
constexpr uint32_t kEecdRequestGrant = 0xC0;
constexpr uint32_t kCtrlExtEeReset = 0x2000;
constexpr uint32_t kCtrlExtBit19 = 0x80000;
constexpr uint32_t kCtrlExtLinkMask = 0xC00000;
constexpr uint32_t kCtrlExtLink = 0x400000;
constexpr uint32_t kSwsmSmbi = 0x1;
constexpr uint32_t kSwsmSwesmbi = 0x2;
constexpr uint32_t kSwsm2Done = 0x2;
constexpr uint32_t kExtcnfMdioOwner = 0x20;
constexpr uint32_t kFwsmModeMask = 0xE;
constexpr uint32_t kPhyPmD0Lplu = 0x2;
constexpr uint32_t kPhyPmNonD0Lplu = 0x4;
constexpr uint32_t kGcrBit22 = 0x400000;
constexpr uint32_t kGcrBit27 = 0x8000000;
constexpr uint32_t kTxcwAutoneg = 0x80000000;
constexpr uint32_t kRxcwInvalid = 0x8000000;
constexpr uint32_t kRxcwConfig = 0x20000000;
constexpr uint32_t kRxcwSynch = 0x40000000;

// PHY registers of the rimb power management and the felki hang check.
constexpr uint32_t kPhyPowerMgmtReg = 25;
constexpr uint32_t kPhyPortConfig = 16;
constexpr uint16_t kPhyD0Lplu = 0x2;
constexpr uint16_t kSmartSpeed = 0x80;
constexpr uint32_t kPhyReceiveErrors = 21;
constexpr uint32_t kPhy1000tStatus = 10;

// NVM words.
constexpr uint16_t kNvmLed = 0x04;
constexpr uint16_t kNvmInitControl2 = 0x0F;
constexpr uint16_t kNvmFutureInit = 0x10;
constexpr uint16_t kNvmInitControl1Fixed = 0x19;
constexpr uint16_t kNvmInitControl3Fixed = 0x1B;
constexpr uint16_t kNvmFlashLayout = 0x23;
constexpr uint16_t kNvmFlashFixed = 0x4A;
constexpr uint16_t kLedDefaultFelke = 0x1811;
constexpr uint16_t kLedFelkeOld = 0xF746;
constexpr uint16_t kLedDefault = 0x8911;

constexpr uint32_t kCfgDonePolls = 100;
constexpr uint32_t kFlashUpdatePolls = 2000;
constexpr uint32_t kMdioOwnerTries = 10;

bool Between(uint32_t value, uint32_t low, uint32_t high) {
    return value >= low && value <= high;
}

bool Felka(const gqb_hw* hw) {
    return hw->mac.type == gqb_felka || hw->mac.type == gqb_felka2;
}

bool Felki(const gqb_hw* hw) {
    return hw->mac.type == gqb_felki || hw->mac.type == gqb_felmo;
}

void Mutex(const char* what) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "Shared code requesting mutex %s, we ignore", what);
}

void ModifyReg(gqb_hw* hw, uint32_t reg, uint32_t clear, uint32_t set) {
    gqb_write_reg(hw, reg, (gqb_read_reg(hw, reg) & ~clear) | set);
}

// A read of the software semaphore takes SMBI when it finds it free: this code then holds it.
uint32_t ReadSwsm(gqb_hw* hw) {
    const uint32_t swsm = gqb_read_reg(hw, GQB_SWSM);
    if (!(swsm & kSwsmSmbi)) hw->dev_spec.felka.smbi_held = true;
    return swsm;
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void gqb_init_function_pointers_felka(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_felka;
    hw->nvm.ops.init_params = gqb_init_nvm_params_felka;
    hw->phy.ops.init_params = gqb_init_phy_params_felka;
}

int32_t gqb_init_mac_params_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    gqb_mac_operations& ops = mac.ops;
    const uint32_t type = mac.type;
    if (gqb_device_in_list(GQB_LIST_FELKA_FIBER, hw->device_id)) {
        hw->phy.media_type = GQB_MEDIA_FIBER;
        ops.check_for_link = gqb_check_for_fiber_link_generic;
        ops.setup_physical_interface = gqb_setup_fiber_serdes_link_felka;
        ops.get_link_up_info = gqb_get_speed_and_duplex_fiber_serdes_generic;
    } else if (gqb_device_in_list(GQB_LIST_FELKA_SERDES, hw->device_id)) {
        hw->phy.media_type = GQB_MEDIA_INTERNAL_SERDES;
        ops.check_for_link = gqb_check_for_serdes_link_felka;
        ops.setup_physical_interface = gqb_setup_fiber_serdes_link_felka;
        ops.get_link_up_info = gqb_get_speed_and_duplex_fiber_serdes_generic;
    } else {
        hw->phy.media_type = GQB_MEDIA_COPPER;
        ops.check_for_link = gqb_check_for_copper_link_generic;
        ops.setup_physical_interface = gqb_setup_copper_link_felka;
        ops.get_link_up_info = gqb_get_speed_and_duplex_copper_generic;
        if (hw->device_id == GQB_DEV_ID_FELKI_PHY_FIXUP) mac.apply_phy_fixup = true;
    }
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.asf_firmware_present = true;
    mac.adaptive_ifs = true;

    ops.get_bus_info = gqb_get_bus_info_pcie_generic;
    ops.reset_hw = gqb_reset_hw_felka;
    ops.init_hw = gqb_init_hw_felka;
    ops.setup_link = gqb_setup_link_felka;
    ops.clear_vfta = gqb_clear_vfta_felka;
    ops.read_mac_addr = gqb_read_mac_addr_felka;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_felka;
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.write_vfta = gqb_write_vfta_generic;
    ops.id_led_init = gqb_id_led_init_generic;
    ops.setup_led = gqb_setup_led_generic;
    ops.cleanup_led = gqb_cleanup_led_generic;
    ops.led_off = gqb_led_off_generic;
    if (type == gqb_felke) {
        ops.set_lan_id = gqb_set_lan_id_single_port;
        ops.check_mng_mode = gqb_check_mng_mode_generic;
        ops.led_on = gqb_led_on_generic;
        ops.blink_led = gqb_blink_led_generic;
        mac.has_fwsm = true;
        mac.arc_subsystem_valid = (gqb_read_reg(hw, kFwsm) & kFwsmModeMask) != 0;
    } else if (Felki(hw)) {
        ops.set_lan_id = gqb_set_lan_id_single_port;
        ops.check_mng_mode = gqb_check_mng_mode_felki;
        ops.led_on = gqb_led_on_felki;
    } else {
        ops.check_mng_mode = gqb_check_mng_mode_generic;
        ops.led_on = gqb_led_on_generic;
        ops.blink_led = gqb_blink_led_generic;
        mac.has_fwsm = true;
    }

    // An old network boot ROM can leave SMBI set. Only an SMBI this code holds is cleared: one
    // found set may as well be the firmware's or the other port's, and the semaphore routine
    // copes with a stuck bit.
    bool cleanUp = true;
    if (Felka(hw)) {
        const uint32_t swsm2 = gqb_read_reg(hw, kSwsm2);
        cleanUp = !(swsm2 & kSwsm2Done);
        if (cleanUp) gqb_write_reg(hw, kSwsm2, swsm2 | kSwsm2Done);
    }
    hw->dev_spec.felka.smbi_held = false;
    if (cleanUp) {
        const uint32_t swsm = ReadSwsm(hw);
        if (swsm & kSwsmSmbi) GQB_DEBUG("Please update your felka Launchet\n");
        if (hw->dev_spec.felka.smbi_held) {
            gqb_write_reg(hw, GQB_SWSM, swsm & ~kSwsmSmbi);
            hw->dev_spec.felka.smbi_held = false;
        }
    }
    hw->dev_spec.felka.smb_counter = 0;
    return GQB_SUCCESS;
}

int32_t gqb_init_nvm_params_felka(gqb_hw* hw) {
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
    if (Between(hw->mac.type, gqb_felke, gqb_felmo) &&
        (eecd & kEecdFlashPresent) == kEecdFlashPresent) {
        nvm.type = GQB_NVM_FLASH_SHADOWED;
        nvm.word_size = 2048;
        gqb_write_reg(hw, GQB_EECD, eecd & ~kEecdBit20);
    } else {
        nvm.type = GQB_NVM_SPI_EEPROM;
        uint32_t exponent = ((eecd & kEecdSizeMask) >> kEecdSizeShift) + 6;
        if (exponent > 14) exponent = 14;
        nvm.word_size = static_cast<uint16_t>(1u << exponent);
    }
    gqb_nvm_operations& ops = nvm.ops;
    if (Felki(hw)) {
        ops.acquire = gqb_get_hw_semaphore_felki;
        ops.release = gqb_put_hw_semaphore_felki;
    } else {
        ops.acquire = gqb_acquire_nvm_felka;
        ops.release = gqb_release_nvm_felka;
    }
    ops.read = gqb_read_nvm_eerd;
    ops.write = gqb_write_nvm_felka;
    ops.update = gqb_update_nvm_checksum_felka;
    ops.validate = gqb_validate_nvm_checksum_felka;
    ops.valid_led_default = gqb_valid_led_default_felka;
    return GQB_SUCCESS;
}

int32_t gqb_init_phy_params_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.media_type != GQB_MEDIA_COPPER) {
        phy.type = gqb_phy_none;
        return GQB_SUCCESS;
    }
    gqb_phy_operations& ops = phy.ops;
    phy.addr = 1;
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.reset_delay_us = 100;
    ops.check_reset_block = gqb_check_reset_block_generic;
    ops.reset = gqb_phy_hw_reset_generic;
    ops.set_d0_lplu_state = gqb_set_d0_lplu_state_felka;
    ops.set_d3_lplu_state = gqb_set_d3_lplu_state_generic;
    ops.power_up = gqb_phy_copper_power_up;
    ops.power_down = gqb_power_down_phy_copper_felka;
    uint32_t expected = 0, alternative = 0;
    switch (hw->mac.type) {
        case gqb_felka:
        case gqb_felka2:
            phy.type = gqb_phy_rimb_2;
            ops.acquire = gqb_get_hw_semaphore_felka;
            ops.release = gqb_put_hw_semaphore_felka;
            ops.read_reg = gqb_read_phy_reg_rimb;
            ops.write_reg = gqb_write_phy_reg_rimb;
            ops.get_cfg_done = gqb_get_cfg_done_felka;
            ops.get_info = gqb_get_phy_info_rimb;
            ops.check_polarity = gqb_check_polarity_rimb;
            ops.force_speed_duplex = gqb_phy_force_speed_duplex_rimb;
            ops.get_cable_length = gqb_get_cable_length_rimb_2;
            expected = alternative = GQB_FELKA_PHY_ID;
            break;
        case gqb_felke:
        case gqb_felki:
        case gqb_felmo: {
            const bool felke = hw->mac.type == gqb_felke;
            const bool m88 = felke || hw->mac.apply_phy_fixup;
            if (!felke) Mutex("init");
            phy.type = m88 ? gqb_phy_m88 : gqb_phy_qm;
            ops.acquire = felke ? gqb_get_hw_semaphore_felka : gqb_get_hw_semaphore_felki;
            ops.release = felke ? gqb_put_hw_semaphore_felka : gqb_put_hw_semaphore_felki;
            ops.read_reg = m88 ? gqb_read_phy_reg_m88 : gqb_read_phy_reg_qm2;
            ops.write_reg = m88 ? gqb_write_phy_reg_m88 : gqb_write_phy_reg_qm2;
            ops.get_cfg_done = gqb_get_cfg_done_generic;
            ops.get_info = gqb_get_phy_info_m88;
            ops.check_polarity = gqb_check_polarity_m88;
            ops.force_speed_duplex = gqb_phy_force_speed_duplex_m88;
            ops.get_cable_length = gqb_get_cable_length_m88;
            ops.commit = gqb_phy_sw_reset_generic;
            if (!felke) {
                ops.set_d0_lplu_state = gqb_set_d0_lplu_state_felki;
                ops.set_d3_lplu_state = gqb_set_d3_lplu_state_felki;
            }
            expected = felke ? GQB_FELKE_PHY_ID : GQB_FELKI_PHY_ID;
            alternative = felke ? GQB_FELKE_PHY_ID : GQB_FELKI_PHY_ID_B;
            break;
        }
        default:
            return GQB_ERR_PHY;
    }
    int32_t ret = gqb_get_phy_id_felka(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Error getting PHY ID\n");
        return ret;
    }
    if (phy.id != expected && phy.id != alternative) {
        GQB_DEBUG("PHY ID unknown: type = 0x%08x\n", phy.id);
        return GQB_ERR_PHY;
    }
    return GQB_SUCCESS;
}

int32_t gqb_get_phy_id_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    switch (hw->mac.type) {
        case gqb_felka:
        case gqb_felka2:
            phy.id = GQB_FELKA_PHY_ID;
            return GQB_SUCCESS;
        case gqb_felke:
            return gqb_get_phy_id(hw);
        case gqb_felki:
        case gqb_felmo: {
            uint16_t word = 0;
            int32_t ret = phy.ops.read_reg(hw, 2, &word);
            if (ret != GQB_SUCCESS) return ret;
            phy.id = uint32_t{word} << 16;
            gqb_usec_delay(20);
            ret = phy.ops.read_reg(hw, 3, &word);
            if (ret != GQB_SUCCESS) return ret;
            phy.id |= word;
            phy.revision = word & 0xF;
            return GQB_SUCCESS;
        }
        default:
            return GQB_ERR_PHY;
    }
}

// ---- Hardware semaphores ------------------------------------------------------------------------

int32_t gqb_get_hw_semaphore_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_dev_spec_felka& spec = hw->dev_spec.felka;
    const uint32_t tries = uint32_t{hw->nvm.word_size} + 1;
    const uint32_t polls = spec.smb_counter > 2 ? 1 : tries;
    bool smbi = false;
    for (uint32_t i = 0; i < polls; ++i) {
        if (!(ReadSwsm(hw) & kSwsmSmbi)) {
            smbi = true;
            break;
        }
        gqb_usec_delay(50);
    }
    if (!smbi) {
        GQB_DEBUG("Driver can't access device - SMBI bit is set.\n");
        ++spec.smb_counter;
    }
    for (uint32_t i = 0; i < tries; ++i) {
        gqb_write_reg(hw, GQB_SWSM, ReadSwsm(hw) | kSwsmSwesmbi);
        if (ReadSwsm(hw) & kSwsmSwesmbi) return GQB_SUCCESS;
        gqb_usec_delay(50);
    }
    gqb_put_hw_semaphore_felka(hw);
    GQB_DEBUG("Driver can't access the NVM\n");
    return GQB_ERR_NVM;
}

void gqb_put_hw_semaphore_felka(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t swsm = ReadSwsm(hw) & ~kSwsmSwesmbi;
    if (hw->dev_spec.felka.smbi_held) {
        swsm &= ~kSwsmSmbi;
        hw->dev_spec.felka.smbi_held = false;
    }
    gqb_write_reg(hw, GQB_SWSM, swsm);
}

int32_t gqb_get_hw_semaphore_felke(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
    for (uint32_t i = 0; i < kMdioOwnerTries; ++i) {
        gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf | kExtcnfMdioOwner);
        extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
        if (extcnf & kExtcnfMdioOwner) return GQB_SUCCESS;
        gqb_msec_delay(2);
    }
    gqb_put_hw_semaphore_felke(hw);
    GQB_DEBUG("Driver can't access the PHY\n");
    return GQB_ERR_PHY;
}

void gqb_put_hw_semaphore_felke(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, GQB_EXTCNF_CTRL, kExtcnfMdioOwner, 0);
}

int32_t gqb_get_hw_semaphore_felki(gqb_hw* hw) {
    GQB_ENTER();
    Mutex("acquire");
    const int32_t ret = gqb_get_hw_semaphore_felke(hw);
    if (ret != GQB_SUCCESS) Mutex("release");
    return ret;
}

void gqb_put_hw_semaphore_felki(gqb_hw* hw) {
    GQB_ENTER();
    gqb_put_hw_semaphore_felke(hw);
    Mutex("release");
}

int32_t gqb_get_cfg_done_felka(gqb_hw* hw) {
    GQB_ENTER();
    for (uint32_t poll = 0; poll < kCfgDonePolls; ++poll) {
        if (gqb_read_reg(hw, kMngCfgStatus) & 0x40000) return GQB_SUCCESS;
        gqb_msec_delay(1);
    }
    GQB_DEBUG("MNG configuration cycle has not completed.\n");
    return GQB_ERR_RESET;
}

namespace {

int32_t SetSmartSpeed(gqb_hw* hw, bool on) {
    uint16_t data = 0;
    int32_t ret = hw->phy.ops.read_reg(hw, kPhyPortConfig, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = static_cast<uint16_t>(on ? data | kSmartSpeed : data & ~kSmartSpeed);
    return hw->phy.ops.write_reg(hw, kPhyPortConfig, data);
}

}  // namespace

int32_t gqb_set_d0_lplu_state_felka(gqb_hw* hw, bool active) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = phy.ops.read_reg(hw, kPhyPowerMgmtReg, &data);
    if (ret != GQB_SUCCESS) return ret;
    if (active) {
        ret = phy.ops.write_reg(hw, kPhyPowerMgmtReg, static_cast<uint16_t>(data | kPhyD0Lplu));
        if (ret != GQB_SUCCESS) return ret;
        return SetSmartSpeed(hw, false);
    }
    phy.ops.write_reg(hw, kPhyPowerMgmtReg, static_cast<uint16_t>(data & ~kPhyD0Lplu));
    if (phy.smart_speed_mode == GQB_SMART_SPEED_ON) return SetSmartSpeed(hw, true);
    if (phy.smart_speed_mode == GQB_SMART_SPEED_OFF) return SetSmartSpeed(hw, false);
    return GQB_SUCCESS;
}

int32_t gqb_set_d0_lplu_state_felki(gqb_hw* hw, bool active) {
    GQB_ENTER();
    ModifyReg(hw, kPhyPowerMgmt, active ? 0 : kPhyPmD0Lplu, active ? kPhyPmD0Lplu : 0);
    return GQB_SUCCESS;
}

int32_t gqb_set_d3_lplu_state_felki(gqb_hw* hw, bool active) {
    GQB_ENTER();
    uint32_t value = gqb_read_reg(hw, kPhyPowerMgmt);
    const uint16_t advertised = hw->phy.autoneg_advertised;
    if (!active)
        value &= ~kPhyPmNonD0Lplu;
    else if (advertised == 0x2F || advertised == 0x0F || advertised == 0x03)
        value |= kPhyPmNonD0Lplu;
    gqb_write_reg(hw, kPhyPowerMgmt, value);
    return GQB_SUCCESS;
}

void gqb_power_down_phy_copper_felka(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.check_reset_block == nullptr) return;
    if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == GQB_SUCCESS)
        gqb_phy_copper_power_down(hw);
}

// ---- NVM ----------------------------------------------------------------------------------------

int32_t gqb_acquire_nvm_felka(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_get_hw_semaphore_felka(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->mac.type != gqb_felke) {
        ret = gqb_acquire_nvm_generic(hw);
        if (ret != GQB_SUCCESS) gqb_put_hw_semaphore_felka(hw);
    }
    return ret;
}

void gqb_release_nvm_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_release_nvm_generic(hw);
    gqb_put_hw_semaphore_felka(hw);
}

int32_t gqb_write_nvm_felka(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    gqb_validate_nvm_bits_felka(hw, offset, words, data);
    if (Felka(hw)) return gqb_write_nvm_spi(hw, offset, words, data);
    if (Between(hw->mac.type, gqb_felke, gqb_felmo))
        return gqb_write_nvm_eewr_felka(hw, offset, words, data);
    return GQB_ERR_NVM;
}

int32_t gqb_write_nvm_eewr_felka(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (offset >= hw->nvm.word_size || words > hw->nvm.word_size - offset || words == 0) {
        GQB_DEBUG("nvm parameter(s) out of bounds\n");
        return GQB_ERR_NVM;
    }
    for (uint32_t i = 0; i < words; ++i) {
        int32_t ret = gqb_poll_eerd_eewr_done(hw, GQB_NVM_POLL_WRITE);
        if (ret != GQB_SUCCESS) return ret;
        gqb_write_reg(hw, GQB_EEWR, uint32_t{data[i]} << 16 | (offset + i) << 2 | 1);
        ret = gqb_poll_eerd_eewr_done(hw, GQB_NVM_POLL_WRITE);
        if (ret != GQB_SUCCESS) return ret;
    }
    return GQB_SUCCESS;
}

void gqb_validate_nvm_bits_felka(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (data == nullptr) return;
    const bool flash =
        Between(hw->mac.type, gqb_felke, gqb_felmo) && hw->nvm.type == GQB_NVM_FLASH_SHADOWED;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t word = offset + i;
        if (word == kNvmInitControl1Fixed) data[i] |= 0x1000;
        if (word == kNvmInitControl3Fixed) data[i] &= hw->mac.type == gqb_felki ? 0xFFBF : 0xFC3F;
        if (word == kNvmFlashFixed && flash) data[i] &= 0xFFDF;
    }
}

int32_t gqb_update_nvm_checksum_felka(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_update_nvm_checksum_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->nvm.type != GQB_NVM_FLASH_SHADOWED) return GQB_SUCCESS;
    auto idle = [hw] {
        for (uint32_t poll = 0; poll < kFlashUpdatePolls; ++poll) {
            gqb_msec_delay(1);
            if (!(gqb_read_reg(hw, GQB_EECD) & kEecdFlashUpdate)) return true;
        }
        return false;
    };
    if (!idle()) return GQB_ERR_NVM;
    if ((gqb_read_reg(hw, kFlop) & 0xFF00) == 0xDB00) {
        gqb_write_reg(hw, kHicr, 0x40);
        gqb_write_flush(hw);
        gqb_write_reg(hw, kHicr, 0x80);
    }
    ModifyReg(hw, GQB_EECD, 0, kEecdFlashUpdate);
    return idle() ? GQB_SUCCESS : GQB_ERR_NVM;
}

int32_t gqb_validate_nvm_checksum_felka(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->nvm.type == GQB_NVM_FLASH_SHADOWED) (void)gqb_fix_nvm_checksum_felka(hw);
    return gqb_validate_nvm_checksum_generic(hw);
}

int32_t gqb_fix_nvm_checksum_felka(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->nvm.type != GQB_NVM_FLASH_SHADOWED) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = hw->nvm.ops.read(hw, kNvmFutureInit, 1, &data);
    if (ret != GQB_SUCCESS || (data & 0x10)) return ret;
    ret = hw->nvm.ops.read(hw, kNvmFlashLayout, 1, &data);
    if (ret != GQB_SUCCESS || (data & 0x8000)) return ret;
    data |= 0x8000;
    ret = hw->nvm.ops.write(hw, kNvmFlashLayout, 1, &data);
    if (ret != GQB_SUCCESS) return ret;
    return hw->nvm.ops.update(hw);
}

int32_t gqb_valid_led_default_felka(gqb_hw* hw, uint16_t* data) {
    GQB_ENTER();
    if (hw->nvm.ops.read(hw, kNvmLed, 1, data) != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        *data = 0xFFFF;
    }
    if (Between(hw->mac.type, gqb_felke, gqb_felmo)) {
        if (*data == kLedFelkeOld) *data = kLedDefaultFelke;
    } else if (*data == 0x0000 || *data == 0xFFFF) {
        *data = kLedDefault;
    }
    return GQB_SUCCESS;
}

// ---- Reset and initialisation -------------------------------------------------------------------

int32_t gqb_reset_hw_felka(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    if (gqb_disable_pcie_master_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("PCI-E Master disable polling has failed.\n");
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    ModifyReg(hw, GQB_TCTL, 0x2, 0);
    gqb_write_flush(hw);
    gqb_msec_delay(10);
    bool owned = false;
    if (type == gqb_felke) owned = gqb_get_hw_semaphore_felke(hw) == GQB_SUCCESS;
    if (Felki(hw)) owned = gqb_get_hw_semaphore_felki(hw) == GQB_SUCCESS;
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    GQB_DEBUG("Issuing a global reset to MAC\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    if (owned) {
        if (type == gqb_felke)
            gqb_put_hw_semaphore_felke(hw);
        else
            gqb_put_hw_semaphore_felki(hw);
    }
    if (hw->nvm.type == GQB_NVM_FLASH_SHADOWED) {
        gqb_usec_delay(10);
        ModifyReg(hw, GQB_CTRL_EXT, 0, kCtrlExtEeReset);
        gqb_write_flush(hw);
    }
    int32_t ret = gqb_get_auto_rd_done_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (Felka(hw))
        ModifyReg(hw, GQB_EECD, kEecdRequestGrant, 0);
    else
        gqb_msec_delay(25);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    if (type == gqb_felka) {
        ret = gqb_check_alt_mac_addr_generic(hw);
        if (ret != GQB_SUCCESS) return ret;
        gqb_set_laa_state_felka(hw, true);
    }
    if (hw->phy.media_type == GQB_MEDIA_INTERNAL_SERDES)
        hw->mac.serdes_link_state = GQB_SERDES_LINK_DOWN;
    return GQB_SUCCESS;
}

int32_t gqb_init_hw_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    uint16_t entries = mac.rar_entry_count;
    gqb_initialize_hw_bits_felka(hw);
    if (mac.ops.id_led_init(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error initializing identification LED\n");
    GQB_DEBUG("Initializing the IEEE VLAN\n");
    mac.ops.clear_vfta(hw);
    // The last entry keeps the locally administered address.
    if (gqb_get_laa_state_felka(hw)) --entries;
    gqb_init_rx_addrs_generic(hw, entries);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) gqb_write_reg_array(hw, GQB_MTA, i, 0);
    const int32_t ret = mac.ops.setup_link(hw);
    ModifyReg(hw, kTxdctl0, 0x003F0000, 0x01410000);
    if (mac.type == gqb_felke) {
        gqb_enable_tx_pkt_filtering_generic(hw);
        ModifyReg(hw, GQB_GCR, 0, kGcrBit27);
    } else if (Felki(hw)) {
        ModifyReg(hw, GQB_GCR, 0, kGcrBit27);
    } else {
        ModifyReg(hw, kTxdctl1, 0x003F0000, 0x01410000);
    }
    gqb_clear_hw_cntrs_felka(hw);
    return ret;
}

void gqb_initialize_hw_bits_felka(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    ModifyReg(hw, kTxdctl0, 0, 0x400000);
    ModifyReg(hw, kTxdctl1, 0, 0x400000);
    uint32_t tarc0 = gqb_read_reg(hw, kTarc0) & 0x87FFFFFF;
    if (Felka(hw)) tarc0 |= 0x07800000;
    if (Felki(hw)) tarc0 |= 0x04000000;
    gqb_write_reg(hw, kTarc0, tarc0);
    if (Felka(hw)) {
        const uint32_t tarc1 = gqb_read_reg(hw, kTarc1);
        const bool multiple = (gqb_read_reg(hw, GQB_TCTL) & 0x10000000) != 0;
        gqb_write_reg(
            hw, kTarc1,
            multiple ? (tarc1 & 0x8FFFFFFF) | 0x07400000 : (tarc1 & 0x9FFFFFFF) | 0x17400000);
    }
    if (Between(type, gqb_felke, gqb_felmo)) {
        ModifyReg(hw, GQB_CTRL, kCtrlBit29, 0);
        ModifyReg(hw, GQB_CTRL_EXT, 0x800000, kCtrlExtLink);
    }
    if (type == gqb_felka) ModifyReg(hw, kReg1100, 0, 0x1);
    if (Felka(hw)) ModifyReg(hw, GQB_CTRL_EXT, kCtrlExtBit19, 0);
    if (type <= gqb_felke) ModifyReg(hw, kRfctl, 0, 0x30000);
    if (Felki(hw)) {
        ModifyReg(hw, GQB_GCR, 0, kGcrBit22);
        ModifyReg(hw, kReg5B64, 0, 0x1);
    }
}

void gqb_clear_vfta_felka(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t keepEntry = 0, keepBit = 0;
    const uint16_t vlan = hw->mng_cookie.vlan_id;
    if (Between(hw->mac.type, gqb_felke, gqb_felmo) && vlan != 0) {
        keepEntry = (vlan >> 5) & 0x7F;
        keepBit = 1u << (vlan & 0x1F);
    }
    for (uint32_t i = 0; i < 128; ++i) {
        gqb_write_reg_array(hw, GQB_VFTA, i, i == keepEntry ? keepBit : 0);
        gqb_write_flush(hw);
    }
}

int32_t gqb_setup_link_felka(gqb_hw* hw) {
    GQB_ENTER();
    if (Between(hw->mac.type, gqb_felke, gqb_felmo) && hw->fc.requested_mode == GQB_FC_DEFAULT)
        hw->fc.requested_mode = GQB_FC_FULL;
    return gqb_setup_link_generic(hw);
}

int32_t gqb_setup_copper_link_felka(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, GQB_CTRL, kCtrlForceSpeedDuplex, kCtrlSlu);
    int32_t ret = GQB_SUCCESS;
    switch (hw->phy.type) {
        case gqb_phy_m88:
        case gqb_phy_qm:
            ret = gqb_copper_link_setup_m88(hw);
            break;
        case gqb_phy_rimb_2:
            ret = gqb_copper_link_setup_rimb(hw);
            break;
        default:
            return GQB_ERR_PHY;
    }
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_setup_fiber_serdes_link_felka(gqb_hw* hw) {
    GQB_ENTER();
    if (Felka(hw)) gqb_write_reg(hw, kSerdesControl, 0x400);
    return gqb_setup_fiber_serdes_link_generic(hw);
}

int32_t gqb_check_for_serdes_link_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    (void)gqb_read_reg(hw, GQB_RXCW);
    gqb_usec_delay(10);
    uint32_t rxcw = gqb_read_reg(hw, GQB_RXCW);
    if ((rxcw & kRxcwSynch) && !(rxcw & kRxcwInvalid)) {
        switch (mac.serdes_link_state) {
            case GQB_SERDES_LINK_AUTONEG_PROGRESS:
                if (!(rxcw & kRxcwConfig)) {
                    // The partner does not autonegotiate: force the link.
                    gqb_write_reg(hw, GQB_TXCW, mac.txcw & ~kTxcwAutoneg);
                    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlSlu | kCtrlFd);
                    const int32_t ret = gqb_config_fc_after_link_up_generic(hw);
                    if (ret != GQB_SUCCESS) {
                        GQB_DEBUG("Error config flow control\n");
                        return ret;
                    }
                    mac.serdes_link_state = GQB_SERDES_LINK_FORCED_UP;
                    mac.serdes_has_link = true;
                    GQB_DEBUG("AN_PROG   -> FORCED_UP\n");
                } else if (status & kStatusLinkUp) {
                    mac.serdes_link_state = GQB_SERDES_LINK_AUTONEG_COMPLETE;
                    mac.serdes_has_link = true;
                    GQB_DEBUG("AN_PROG   -> AN_UP\n");
                } else {
                    mac.serdes_link_state = GQB_SERDES_LINK_DOWN;
                    GQB_DEBUG("AN_PROG   -> DOWN\n");
                }
                break;
            case GQB_SERDES_LINK_AUTONEG_COMPLETE:
                if (!(status & kStatusLinkUp)) {
                    mac.serdes_link_state = GQB_SERDES_LINK_AUTONEG_PROGRESS;
                    mac.serdes_has_link = false;
                    GQB_DEBUG("AN_UP     -> AN_PROG\n");
                } else {
                    mac.serdes_has_link = true;
                }
                break;
            case GQB_SERDES_LINK_FORCED_UP:
                if (rxcw & kRxcwConfig) {
                    gqb_write_reg(hw, GQB_TXCW, mac.txcw);
                    gqb_write_reg(hw, GQB_CTRL, ctrl & ~kCtrlSlu);
                    mac.serdes_link_state = GQB_SERDES_LINK_AUTONEG_PROGRESS;
                    mac.serdes_has_link = false;
                    GQB_DEBUG("FORCED_UP -> AN_PROG\n");
                } else {
                    mac.serdes_has_link = true;
                }
                break;
            default:
                gqb_write_reg(hw, GQB_TXCW, mac.txcw);
                gqb_write_reg(hw, GQB_CTRL, ctrl & ~kCtrlSlu);
                mac.serdes_link_state = GQB_SERDES_LINK_AUTONEG_PROGRESS;
                mac.serdes_has_link = false;
                GQB_DEBUG("DOWN      -> AN_PROG\n");
                break;
        }
        return GQB_SUCCESS;
    }
    if (!(rxcw & kRxcwSynch)) {
        mac.serdes_has_link = false;
        mac.serdes_link_state = GQB_SERDES_LINK_DOWN;
        GQB_DEBUG("ANYSTATE  -> DOWN\n");
        return GQB_SUCCESS;
    }
    // Synchronised with invalid symbols: restart autonegotiation unless the symbols stay bad.
    for (uint32_t i = 0; i < 5; ++i) {
        gqb_usec_delay(10);
        rxcw = gqb_read_reg(hw, GQB_RXCW);
        const bool clean = (rxcw & kRxcwSynch) && (rxcw & kRxcwConfig);
        if (!clean && (rxcw & kRxcwInvalid)) {
            mac.serdes_has_link = false;
            mac.serdes_link_state = GQB_SERDES_LINK_DOWN;
            GQB_DEBUG("ANYSTATE  -> DOWN\n");
            return GQB_SUCCESS;
        }
    }
    ModifyReg(hw, GQB_TXCW, 0, kTxcwAutoneg);
    mac.serdes_link_state = GQB_SERDES_LINK_AUTONEG_PROGRESS;
    mac.serdes_has_link = false;
    GQB_DEBUG("ANYSTATE  -> AN_PROG\n");
    return GQB_SUCCESS;
}

bool gqb_check_mng_mode_felki(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t word = 0;
    return hw->nvm.ops.read(hw, kNvmInitControl2, 1, &word) == GQB_SUCCESS && (word & 0x6000) != 0;
}

int32_t gqb_led_on_felki(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t mode2 = hw->mac.ledctl_mode2;
    uint32_t value = mode2;
    if (!(gqb_read_reg(hw, GQB_STATUS) & kStatusLinkUp)) {
        for (uint32_t i = 0; i < 4; ++i)
            if (((mode2 >> (8 * i)) & 0xFF) == 0x0E) value |= 0x40u << (8 * i);
    }
    gqb_write_reg(hw, GQB_LEDCTL, value);
    return GQB_SUCCESS;
}

bool gqb_check_phy_felki(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t errors = 0, status = 0;
    if (hw->phy.ops.read_reg(hw, kPhyReceiveErrors, &errors) != GQB_SUCCESS || errors != 0xFFFF)
        return false;
    if (hw->phy.ops.read_reg(hw, kPhy1000tStatus, &status) != GQB_SUCCESS) return false;
    return (status & 0xFF) == 0xFF;
}

bool gqb_get_laa_state_felka(gqb_hw* hw) {
    GQB_ENTER();
    return hw->mac.type == gqb_felka && hw->dev_spec.felka.laa_present;
}

void gqb_set_laa_state_felka(gqb_hw* hw, bool state) {
    GQB_ENTER();
    if (hw->mac.type != gqb_felka) return;
    hw->dev_spec.felka.laa_present = state;
    if (state) hw->mac.ops.rar_set(hw, hw->mac.addr, hw->mac.rar_entry_count - 1u);
}

int32_t gqb_read_mac_addr_felka(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type == gqb_felka) {
        const int32_t ret = gqb_check_alt_mac_addr_generic(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    return gqb_read_mac_addr_generic(hw);
}

void gqb_clear_hw_cntrs_felka(gqb_hw* hw) {
    GQB_ENTER();
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : gqb_shared_statistics) (void)gqb_read_reg(hw, reg);
}
