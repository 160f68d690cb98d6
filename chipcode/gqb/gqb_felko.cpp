// The felko family of gigabit controllers (MAC types 26-30, and the set-up the Sabri types share).
// The ports share their NVM, PHYs and I2C bus with each other and with the device firmware
// through the software/firmware semaphore; felme, Telva and Telvo keep one checksummed NVM
// section per LAN port.
#include "chipcode/gqb/gqb_felko.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_manage.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "chipcode/gqb/gqb_sabri.h"

namespace {

// Registers.
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kTctlExt = 0x0404;
constexpr uint32_t kMdicnfg = 0x0E04;
constexpr uint32_t kPhpm = 0x0E14;
constexpr uint32_t kEeer = 0x0E30;
constexpr uint32_t kEeeSu = 0x0E34;
constexpr uint32_t kIpcnfg = 0x0E38;
constexpr uint32_t kMngCfgStatus = 0x1010;
constexpr uint32_t kI2cParams = 0x102C;
constexpr uint32_t kRxdctl = 0x2828;  // + 0x100 x queue
constexpr uint32_t kPoolSwitchFelku = 0x3500;
constexpr uint32_t kPcsCfg = 0x4200;
constexpr uint32_t kRdfpc = 0x5004;
constexpr uint32_t kRfctl = 0x5008;
constexpr uint32_t kPoolCtrl = 0x581C;
constexpr uint32_t kPoolSwitchTelva = 0x5ACC;
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr uint32_t kThermalTemp = 0x8100;
constexpr uint32_t kThermalMaxOp = 0x8104;
constexpr uint32_t kThermalCaution = 0x810C;
constexpr uint32_t kUta = 0xA000;

// CTRL
constexpr uint32_t kCtrlFd = 0x1;
constexpr uint32_t kCtrlSlu = 0x40;
constexpr uint32_t kCtrlForceSpeedDuplex = 0x1800;
constexpr uint32_t kCtrlSerdesFelko = 0xC0000;
constexpr uint32_t kCtrlReset = 0x4000000;
// This value contains both kCtrlForceSpeedDuplex bits (0x1800) and kCtrlFd (0x1), so OR-ing it
// into CTRL forces speed and duplex whatever those bits held before. gqb_setup_copper_link_felko
// clears 0x1800 again for a copper port.
constexpr uint32_t kCtrlSerdesForced = 0x1A01;  // 1000 Mb/s, full duplex, forced

// STATUS (Telvo): 2.5 Gb/s
constexpr uint32_t kStatus2500Set = 0x1000;
constexpr uint32_t kStatus2500Clear = 0x2000;

// EECD
constexpr uint32_t kEecdPresent = 0x100;
constexpr uint32_t kEecdAddressBits = 0x400;
constexpr uint32_t kEecdSizeMask = 0x7800;
constexpr uint32_t kEecdSizeShift = 11;
constexpr uint32_t kEecdErrorFelme = 0x8000;
constexpr uint32_t kEecdErrorsTelva = 0x38000;
constexpr uint32_t kEecdErrorClearTelva = 0x40000;

// CTRL_EXT
constexpr uint32_t kCtrlExtSdp3 = 0x80;  // SerDes / SGMII PHY power-down
// The four modes below are the four possible values of this two-bit field, so a masked reading of
// CTRL_EXT equals exactly one of them. Compare with equality, not with a bit test: kCtrlExtLinkSfp
// shares a bit with both SerDes and SGMII.
constexpr uint32_t kCtrlExtLinkMask = 0xC00000;
constexpr uint32_t kCtrlExtLinkCopper = 0x0;
constexpr uint32_t kCtrlExtLinkSerdes = 0x400000;
constexpr uint32_t kCtrlExtLinkSgmii = 0x800000;
constexpr uint32_t kCtrlExtLinkSfp = 0xC00000;
constexpr uint32_t kCtrlExtI2cEnable = 0x2000000;

constexpr uint32_t kMdicDest = 0x80000000;  // MDIC / MDICNFG: the PHY is on the external MDIO
constexpr uint32_t kMdicnfgCom = 0x40000000;
constexpr uint32_t kMdicnfgPhyMask = 0x3E00000;
constexpr uint32_t kMdicnfgPhyShift = 21;
constexpr uint32_t kFwsmModeMask = 0xE;
constexpr uint32_t kGcrTimeoutMask = 0xF000;
constexpr uint32_t kGcrTimeout10ms = 0x1000;
constexpr uint32_t kGcrResendDisable = 0x10000;
constexpr uint32_t kGcrCapVersion2 = 0x40000;
constexpr uint32_t kRxdctlEnable = 0x2000000;
constexpr uint32_t kMancRcvTcoEn = 0x20000;
constexpr uint32_t kPcsCfgEnable = 0x8;

// PCS_LCTL / PCS_LSTAT / PCS_ANADV
constexpr uint32_t kPcsLctlForced = 0xC;  // speed 1000, full duplex values
// The keep masks let PCS_LCTL move between the two modes without a leftover from the other. The
// forced mask clears 0x10000, which the autonegotiation value sets, and kPcsLctlAnKeep clears
// 0x90, the two bits the forced value sets. Change a keep mask and its set value together.
constexpr uint32_t kPcsLctlForcedKeep = 0xFFFEFFCE;
constexpr uint32_t kPcsLctlForcedSet = 0x90;
constexpr uint32_t kPcsLctlAnKeep = 0xFFFEFF4E;
constexpr uint32_t kPcsLctlAnSet = 0x30000;
constexpr uint32_t kPcsLctlAnTimeout = 0x40000;
constexpr uint32_t kPcsLstatLink = 0x1;
constexpr uint32_t kPcsLstat100 = 0x2;
constexpr uint32_t kPcsLstat1000 = 0x4;
constexpr uint32_t kPcsLstatFd = 0x8;
constexpr uint32_t kPcsAnadvPauseMask = 0x180;
constexpr uint32_t kPcsAnadvBoth = 0x180;
constexpr uint32_t kPcsAnadvAsym = 0x100;

// EEE
constexpr uint32_t kIpcnfgEee100 = 0x4;
constexpr uint32_t kIpcnfgEee1g = 0x8;
constexpr uint32_t kEeerEnable = 0x70000;
constexpr uint32_t kEeeSuLpiClockStop = 0x800000;

// PHPM
constexpr uint32_t kPhpmSpdEn = 0x1;
constexpr uint32_t kPhpmD0Lplu = 0x2;
constexpr uint32_t kPhpmNoD0Lplu = 0x4;
constexpr uint32_t kPhpmGoLinkD = 0x20;

// I2C parameter register
constexpr uint32_t kI2cBbEnable = 0x100;
constexpr uint32_t kI2cClkOut = 0x200;
constexpr uint32_t kI2cDataOut = 0x400;
constexpr uint32_t kI2cDataOeN = 0x800;
constexpr uint32_t kI2cDataIn = 0x1000;
constexpr uint32_t kI2cClkOeN = 0x2000;
constexpr uint32_t kI2cClkIn = 0x4000;

// NVM words
constexpr uint16_t kNvmLedWord = 0x04;
constexpr uint16_t kNvmSerdesForce = 0x4000;  // word 3 bit 14: SerDes link forced (felko, felku)
// An offset within one port's NVM section, not an absolute word: gqb_reset_mdicnfg_felme adds it
// to PortSection(). For a section that starts at 0x80 the word read is 0xA4.
constexpr uint16_t kNvmInitCtrl3Port0 = 0x24;
constexpr uint16_t kNvmMdioExternal = 0x4;
constexpr uint16_t kNvmMdioCom = 0x8;
constexpr uint16_t kLedDefaultSerdes = 0x1118;
constexpr uint16_t kLedDefaultCopper = 0x8911;

// PHY identifiers of the family beyond the m88 ones.
constexpr uint32_t GQB_FELME_PHY_ID = 0x015403A0;
constexpr uint32_t GQB_FELME_PHY_ID_B = 0x015403B0;
constexpr uint32_t GQB_RIMB3_PHY_ID = 0x02A80390;
constexpr uint32_t GQB_RIMB3_PHY_ID_B = 0x02A80391;

// PHY registers and values
constexpr uint32_t kPhyPage = 22;
constexpr uint32_t kPhyStatusReg = 1;
constexpr uint16_t kPhyStatusLink = 0x4;
constexpr uint32_t kPhyIdHigh = 2;
constexpr uint16_t kPhyVendorM88 = 0x0141;
constexpr uint32_t kPhySgmiiReset = 27;
constexpr uint16_t kPhySgmiiResetValue = 0x8084;
constexpr uint32_t kRimbLplu = 25;
constexpr uint16_t kRimbLpluD0 = 0x2;
constexpr uint32_t kRimbPortConfig = 16;
constexpr uint16_t kRimbSmartSpeed = 0x80;
constexpr uint32_t kEmiAddress = 16;
constexpr uint32_t kEmiData = 17;
constexpr uint32_t kMacSpecificCtrl = 16;  // page 2 of the 0x01410C90 PHY: media mode
constexpr uint16_t kMediaModeMask = 0x380;
constexpr uint32_t kMmdEeeAdvertisement = 0x3C;
constexpr uint8_t kMmdAutoneg = 7;
constexpr uint32_t kMmdPcsStatus = 1;
constexpr uint8_t kMmdPcs = 3;
constexpr uint16_t kMmdEee100 = 0x2;
constexpr uint16_t kMmdEee1g = 0x4;
constexpr uint16_t kMmdLpiIndications = 0xC00;

// With the 5 ms pause after each busy attempt this is about one second of waiting, not counting
// the time spent on the hardware semaphore itself.
constexpr uint32_t kSwFwAttempts = 200;
// The hardware semaphore around a release: each attempt is the generic semaphore's own poll.
constexpr uint32_t kSwFwReleaseAttempts = 10;
constexpr uint32_t kSfpAttempts = 3;
constexpr uint32_t kI2cReadAttempts = 9;
constexpr uint32_t kCfgDonePolls = 100;

// SFP identification bytes.
constexpr uint16_t kSfpIdentifier = 0;
constexpr uint16_t kSfpEthFlags = 6;
constexpr uint8_t kSfpIdSff = 2;
constexpr uint8_t kSfpIdSfp = 3;
constexpr uint8_t kEthFlags1000Sx = 0x1;
constexpr uint8_t kEthFlags1000Lx = 0x2;
constexpr uint8_t kEthFlags1000T = 0x8;
constexpr uint8_t kEthFlags100Fx = 0x20;

// Both ends are included. The test rests on the numeric order of the MAC type constants, as do the
// plain comparisons such as type >= gqb_felme, so a new type has to be numbered with these ranges
// in mind.
bool Between(uint32_t type, uint32_t low, uint32_t high) {
    return type >= low && type <= high;
}

bool Copper(const gqb_hw* hw) {
    return hw->phy.media_type == GQB_MEDIA_COPPER;
}

// SerDes work is only for internal SerDes ports and ports with an SGMII PHY.
bool SerdesOrSgmii(const gqb_hw* hw) {
    return hw->phy.media_type == GQB_MEDIA_INTERNAL_SERDES || hw->dev_spec.felko.sgmii_active;
}

// Reads the register anew at each call. gqb_get_media_type_felko may rewrite the mode after it has
// asked an SFP module, so a value kept from before that point can be out of date.
uint32_t LinkMode(gqb_hw* hw) {
    return gqb_read_reg(hw, GQB_CTRL_EXT) & kCtrlExtLinkMask;
}

// A function number above 3 falls back to the section of port 0, which keeps the argument within
// the four sections that the checksum code walks.
uint16_t PortSection(const gqb_hw* hw) {
    return gqb_nvm_lan_section(hw->bus.func <= 3 ? hw->bus.func : 0);
}

int32_t ReadNvmWord(gqb_hw* hw, uint16_t offset, uint16_t* word) {
    return hw->nvm.ops.read(hw, offset, 1, word);
}

int32_t ReadPhy(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

int32_t WritePhy(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg(hw, offset, data);
}

// Each port guards its PHY with its own bit of the software/firmware semaphore. Port 0 and any
// function number above 3 share the PHY0 bit, and that same bit guards the bit-banged I2C bus for
// all ports.
uint16_t PhyMask(const gqb_hw* hw) {
    switch (hw->bus.func) {
        case 1:
            return GQB_SWFW_PHY1_SM;
        case 2:
            return GQB_SWFW_PHY2_SM;
        case 3:
            return GQB_SWFW_PHY3_SM;
        default:
            return GQB_SWFW_PHY0_SM;
    }
}

}  // namespace

// ---- Set-up and media detection ---------------------------------------------------------------

namespace {

// The PHY identifiers the family carries, with the routines each gets. A null entry leaves the
// table's earlier value.
struct FelkoPhy {
    uint32_t id;
    uint32_t type;
    int32_t (*check_polarity)(gqb_hw*);
    int32_t (*get_info)(gqb_hw*);
    int32_t (*get_cable_length)(gqb_hw*);
    int32_t (*force_speed_duplex)(gqb_hw*);
    int32_t (*set_d0_lplu_state)(gqb_hw*, bool);
    int32_t (*set_d3_lplu_state)(gqb_hw*, bool);
};

// A PHY whose identifier matches no row makes gqb_init_phy_params_felko return GQB_ERR_PHY. The
// identifiers with the gen2 cable-length routine are the ones gqb_setup_copper_link_felko sends to
// the gen2 link set-up, so a new m88 PHY of that kind needs a row here and a case in that switch.
constexpr FelkoPhy kFelkoPhys[] = {
    {GQB_M88E_ID_C00, gqb_phy_sabri, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88_gen2, gqb_phy_force_speed_duplex_m88, gqb_set_d0_lplu_state_felme,
     gqb_set_d3_lplu_state_felme},
    {GQB_M88E_ID_CC0, gqb_phy_m88, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88, gqb_phy_force_speed_duplex_m88, nullptr, nullptr},
    {GQB_M88E_ID_CD0, gqb_phy_m88, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88, gqb_phy_force_speed_duplex_m88, nullptr, nullptr},
    {GQB_M88E_ID_C90, gqb_phy_m88, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88_gen2, gqb_phy_force_speed_duplex_m88, nullptr, nullptr},
    {GQB_M88E_ID_DC0, gqb_phy_m88, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88_gen2, gqb_phy_force_speed_duplex_m88, nullptr, nullptr},
    {GQB_M88E_ID_DF0, gqb_phy_m88, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88_gen2, gqb_phy_force_speed_duplex_m88, nullptr, nullptr},
    {GQB_M88E_ID_DD0, gqb_phy_m88, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88_gen2, gqb_phy_force_speed_duplex_m88, nullptr, nullptr},
    {GQB_M88E_ID_EA0, gqb_phy_m88, gqb_check_polarity_m88, gqb_get_phy_info_m88,
     gqb_get_cable_length_m88_gen2, gqb_phy_force_speed_duplex_m88, nullptr, nullptr},
    {GQB_FELME_PHY_ID, gqb_phy_felme, gqb_check_polarity_felma, gqb_get_phy_info_felma,
     gqb_get_cable_length_felma, gqb_phy_force_speed_duplex_felma, gqb_set_d0_lplu_state_felme,
     gqb_set_d3_lplu_state_felme},
    {GQB_FELME_PHY_ID_B, gqb_phy_felme, gqb_check_polarity_felma, gqb_get_phy_info_felma,
     gqb_get_cable_length_felma, gqb_phy_force_speed_duplex_felma, gqb_set_d0_lplu_state_felme,
     gqb_set_d3_lplu_state_felme},
    {GQB_RIMB3_PHY_ID, gqb_phy_rimb_3, gqb_check_polarity_rimb, gqb_get_phy_info_rimb,
     gqb_get_cable_length_rimb_2, gqb_phy_force_speed_duplex_rimb, gqb_set_d0_lplu_state_felko,
     gqb_set_d3_lplu_state_generic},
    {GQB_RIMB3_PHY_ID_B, gqb_phy_rimb_3, gqb_check_polarity_rimb, gqb_get_phy_info_rimb,
     gqb_get_cable_length_rimb_2, gqb_phy_force_speed_duplex_rimb, gqb_set_d0_lplu_state_felko,
     gqb_set_d3_lplu_state_generic},
};

}  // namespace

// Installs just the four init_params entries; the other operations are filled in when those run.
// The MAC one has to run before the PHY one, because it detects the media type, sgmii_active and
// apply_phy_fixup, which the PHY set-up reads, and because the PHY set-up may replace
// check_for_link afterwards.
void gqb_init_function_pointers_felko(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_felko;
    hw->nvm.ops.init_params = gqb_init_nvm_params_felko;
    hw->phy.ops.init_params = gqb_init_phy_params_felko;
    hw->mbx.ops.init_params = gqb_init_mbx_params_pf;
}

// Media detection comes first, since the choice of setup_physical_interface below depends on it.
// Its result can be dropped: every path through gqb_get_media_type_felko, including a failed
// module read, leaves a definite media type behind.
int32_t gqb_init_mac_params_felko(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint32_t type = mac.type;
    (void)gqb_get_media_type_felko(hw);

    mac.mta_reg_count = 128;
    // A count of 0 makes the loop over the UTA in gqb_init_hw_felko do nothing, so felko's
    // registers at that address are not written.
    mac.uta_reg_count = type == gqb_felko ? 0 : 128;
    mac.rar_entry_count = 16;
    if (type == gqb_felku || type == gqb_felme) mac.rar_entry_count = 24;
    if (type == gqb_telva || type == gqb_telvo) mac.rar_entry_count = 32;
    if (type >= gqb_telva) hw->dev_spec.felko.eee_disable = false;
    if (type == gqb_sabri || type == gqb_sabri_otp) hw->dev_spec.felko.clear_semaphore_once = true;
    mac.asf_firmware_present = true;
    mac.has_fwsm = true;
    // Any non-zero firmware mode in the three masked bits counts as a running management
    // controller. For example a FWSM value of 0x4 gives true, and 0x1 gives false because bit 0
    // lies outside the mask.
    mac.arc_subsystem_valid = (gqb_read_reg(hw, kFwsm) & kFwsmModeMask) != 0;

    gqb_mac_operations& ops = mac.ops;
    ops.get_bus_info = gqb_get_bus_info_pcie_generic;
    ops.reset_hw = type >= gqb_felme ? gqb_reset_hw_felme : gqb_reset_hw_felko;
    // The Sabri set-up, which runs this one first, puts its own hardware initialisation and
    // semaphore pair over these.
    ops.init_hw = gqb_init_hw_felko;
    ops.setup_link = gqb_setup_link_generic;
    // The routine is picked once, from the media type found at the top of this function. If the
    // media type changes later, this pointer does not follow until the set-up runs again.
    ops.setup_physical_interface =
        Copper(hw) ? gqb_setup_copper_link_felko : gqb_setup_serdes_link_felko;
    ops.shutdown_serdes = gqb_shutdown_serdes_link_felko;
    ops.power_up_serdes = gqb_power_up_serdes_link_felko;
    ops.check_for_link = gqb_check_for_link_felko;
    ops.read_mac_addr = gqb_read_mac_addr_felko;
    ops.config_collision_dist = gqb_config_collision_dist_felko;
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    if (type == gqb_telva || type == gqb_telvo) {
        ops.write_vfta = gqb_write_vfta_telva;
        ops.clear_vfta = gqb_clear_vfta_telva;
    } else {
        ops.write_vfta = gqb_write_vfta_generic;
        ops.clear_vfta = gqb_clear_vfta_generic;
    }
    if (type >= gqb_felme) ops.validate_mdi_setting = gqb_validate_mdi_setting_crossover_generic;
    ops.id_led_init = gqb_id_led_init_generic;
    ops.blink_led = gqb_blink_led_generic;
    ops.setup_led = gqb_setup_led_generic;
    ops.cleanup_led = gqb_cleanup_led_generic;
    ops.led_on = gqb_led_on_generic;
    ops.led_off = gqb_led_off_generic;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_felko;
    ops.get_link_up_info = gqb_get_link_up_info_felko;
    ops.get_thermal_sensor_data = gqb_get_thermal_sensor_data_generic;
    ops.init_thermal_sensor_thresh = gqb_init_thermal_sensor_thresh_generic;
    ops.acquire_swfw_sync = gqb_acquire_swfw_sync_felko;
    ops.release_swfw_sync = gqb_release_swfw_sync_felko;

    // The flag is raised here but not lowered, and gqb_init_phy_params_felko reads it to decide
    // between scanning for the PHY and identifying it in the usual way.
    if (gqb_device_in_list(GQB_LIST_FELKO_PHY_FIXUP, hw->device_id)) mac.apply_phy_fixup = true;
    // This operation is called but not assigned in this function, so the pointer has to be in
    // place before the MAC set-up runs.
    ops.set_lan_id(hw);
    return GQB_SUCCESS;
}

int32_t gqb_init_nvm_params_felko(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    // The field counts powers of two from 64 words up: 2 gives exponent 8 and 256 words, 9 gives
    // exponent 15 and 32768 words. The cap at 15 matters because 1 << 16 does not fit the 16-bit
    // word_size and would be stored as 0.
    uint32_t exponent = ((eecd & kEecdSizeMask) >> kEecdSizeShift) + 6;
    if (exponent > 15) exponent = 15;
    nvm.word_size = static_cast<uint16_t>(1u << exponent);

    if (hw->mac.type <= gqb_telvo) {
        nvm.opcode_bits = 8;
        nvm.delay_usec = 1;
        bool large = (eecd & kEecdAddressBits) != 0;
        // An override of 1 forces the small part (8-bit addresses, 8-byte pages) and 2 the large
        // one (16-bit addresses, 32-byte pages). Any other value keeps what the address-bits flag
        // in EECD says.
        if (nvm.size_override == 1) large = false;
        if (nvm.size_override == 2) large = true;
        nvm.page_size = large ? 32 : 8;
        nvm.address_bits = large ? 16 : 8;
        // Comes after the general choice so that it can replace the page size for the largest NVM.
        // The address width is left as the flag or the override set it.
        if (nvm.word_size == 0x8000) nvm.page_size = 128;
        nvm.type = GQB_NVM_SPI_EEPROM;
    } else {
        nvm.type = GQB_NVM_FLASH_SHADOWED;
    }

    gqb_nvm_operations& ops = nvm.ops;
    ops.acquire = gqb_acquire_nvm_felko;
    ops.release = gqb_release_nvm_felko;
    // Parts below the 32768-word cap are read through EERD, the largest ones over SPI. Since
    // word_size is capped at 0x8000, the second case is exactly the capped size.
    ops.read = nvm.word_size < 0x8000 ? gqb_read_nvm_eerd : gqb_read_nvm_spi;
    ops.write = gqb_write_nvm_spi;
    ops.validate = gqb_validate_nvm_checksum_generic;
    ops.update = gqb_update_nvm_checksum_generic;
    ops.valid_led_default = gqb_valid_led_default_felko;
    if (hw->mac.type == gqb_felku) ops.get_protected_blocks = gqb_get_protected_blocks_felku;
    if (Between(hw->mac.type, gqb_felme, gqb_telvo))
        ops.get_protected_blocks = gqb_get_protected_blocks_felme;
    // The generic checksum pair installed above stays in force for the types not named here. The
    // types with one section per port must replace validate and update together, or one would
    // write checksums that the other does not look at.
    if (hw->mac.type == gqb_felme) {
        ops.validate = gqb_validate_nvm_checksum_felme;
        ops.update = gqb_update_nvm_checksum_felme;
    } else if (hw->mac.type == gqb_telva || hw->mac.type == gqb_telvo) {
        ops.validate = gqb_validate_nvm_checksum_telva;
        ops.update = gqb_update_nvm_checksum_telva;
    }
    return GQB_SUCCESS;
}

int32_t gqb_init_phy_params_felko(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    // Set before the early return for ports without copper, so the I2C byte routines exist on
    // SerDes ports too. The thermal sensor code calls them through these pointers.
    phy.ops.read_i2c_byte = gqb_read_i2c_byte_generic;
    phy.ops.write_i2c_byte = gqb_write_i2c_byte_generic;
    if (!Copper(hw)) {
        phy.type = gqb_phy_none;
        return GQB_SUCCESS;
    }
    phy.ops.power_up = gqb_phy_copper_power_up;
    phy.ops.power_down = gqb_power_down_phy_copper_felko;
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.reset_delay_us = 100;
    phy.ops.acquire = gqb_acquire_phy_felko;
    phy.ops.release = gqb_release_phy_felko;
    phy.ops.check_reset_block = gqb_check_reset_block_generic;
    phy.ops.commit = gqb_phy_sw_reset_generic;
    phy.ops.get_cfg_done = gqb_get_cfg_done_felko;

    // The I2C enable bit follows sgmii_active, also for an SGMII PHY that is reached over MDIO.
    // For an internal PHY the bit is cleared explicitly, so an earlier setting does not linger.
    uint32_t ctrl_ext = gqb_read_reg(hw, GQB_CTRL_EXT);
    if (hw->dev_spec.felko.sgmii_active) {
        phy.ops.reset = gqb_phy_hw_reset_sgmii_felko;
        ctrl_ext |= kCtrlExtI2cEnable;
    } else {
        phy.ops.reset = gqb_phy_hw_reset_generic;
        ctrl_ext &= ~kCtrlExtI2cEnable;
    }
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrl_ext);
    (void)gqb_reset_mdicnfg_felme(hw);

    const uint32_t type = hw->mac.type;
    // The accessors depend on two questions: whether the PHY is reached over MDIO or over I2C,
    // and, for MDIO, which MAC type it is. gqb_reset_mdicnfg_felme has to run before this test,
    // because on felme it restores the MDICNFG bit that gqb_sgmii_uses_mdio_felko looks at.
    if (!hw->dev_spec.felko.sgmii_active || gqb_sgmii_uses_mdio_felko(hw)) {
        if (Between(type, gqb_felme, gqb_telvo)) {
            phy.ops.read_reg = gqb_read_phy_reg_felme;
            phy.ops.write_reg = gqb_write_phy_reg_felme;
        } else if (type == gqb_sabri || type == gqb_sabri_otp) {
            phy.ops.read_reg = gqb_read_phy_reg_qtk;
            phy.ops.write_reg = gqb_write_phy_reg_qtk;
        } else {
            phy.ops.read_reg = gqb_read_phy_reg_rimb;
            phy.ops.write_reg = gqb_write_phy_reg_rimb;
        }
    } else {
        phy.ops.read_reg = gqb_read_phy_reg_sgmii_felko;
        phy.ops.write_reg = gqb_write_phy_reg_sgmii_felko;
    }

    int32_t ret = GQB_SUCCESS;
    // For the listed devices the PHY semaphore is replaced by do-nothing operations before the
    // scan, so the register accessors chosen above run without taking it from here on. The result
    // of the scan is dropped; the table lookup that follows decides whether the PHY is usable.
    if (hw->mac.apply_phy_fixup) {
        phy.ops.acquire = gqb_null_ops_generic;
        phy.ops.release = gqb_null_phy_generic;
        (void)gqb_scan_phy_address(hw);
    } else {
        // A failure is not returned at this point. The lookup still runs on phy.id, and when no
        // row matches, the caller gets GQB_ERR_PHY instead of this code.
        ret = gqb_get_phy_id_felko(hw);
    }

    const FelkoPhy* entry = nullptr;
    for (const FelkoPhy& p : kFelkoPhys)
        if (p.id == phy.id) entry = &p;
    if (entry == nullptr) return GQB_ERR_PHY;
    phy.type = entry->type;
    phy.ops.check_polarity = entry->check_polarity;
    phy.ops.get_info = entry->get_info;
    phy.ops.get_cable_length = entry->get_cable_length;
    phy.ops.force_speed_duplex = entry->force_speed_duplex;
    if (entry->set_d0_lplu_state != nullptr) phy.ops.set_d0_lplu_state = entry->set_d0_lplu_state;
    if (entry->set_d3_lplu_state != nullptr) phy.ops.set_d3_lplu_state = entry->set_d3_lplu_state;

    // The media mode sits in bits 7 to 9 of register 16 on page 2: a reading of 0x0180 gives mode
    // 3. For modes 2 and 3 the link check is replaced by one that looks at both media pages of the
    // PHY. The MAC set-up assigns check_for_link as well, so running it after this would undo the
    // replacement.
    if (phy.id == GQB_M88E_ID_C90) {
        ret = WritePhy(hw, kPhyPage, 2);
        if (ret != GQB_SUCCESS) return ret;
        uint16_t data = 0;
        ret = ReadPhy(hw, kMacSpecificCtrl, &data);
        if (ret != GQB_SUCCESS) return ret;
        const uint16_t mode = static_cast<uint16_t>((data & kMediaModeMask) >> 7);
        if (mode == 2 || mode == 3) hw->mac.ops.check_for_link = gqb_check_for_link_media_swap;
        return GQB_SUCCESS;
    }
    // This programme runs in addition to the common ending, so the result of the identification is
    // still returned below. For the EA0 PHY the result of its programme is the result of the whole
    // set-up.
    if (phy.id == GQB_M88E_ID_DD0) {
        int32_t init = gqb_initialize_M88E1512_phy(hw);
        if (init != GQB_SUCCESS) return init;
    }
    if (phy.id == GQB_M88E_ID_EA0) return gqb_initialize_M88E1543_phy(hw);
    return ret;
}

int32_t gqb_get_media_type_felko(gqb_hw* hw) {
    gqb_dev_spec_felko& felko = hw->dev_spec.felko;
    // Both flags are cleared first because gqb_set_sfp_media_type_felko only ever sets them to
    // true. Without this, a module that has been removed or exchanged would leave its old flags
    // behind.
    felko.sgmii_active = false;
    felko.module_plugged = false;
    uint32_t ctrl_ext = gqb_read_reg(hw, GQB_CTRL_EXT);
    const uint32_t link_mode = ctrl_ext & kCtrlExtLinkMask;
    if (link_mode == kCtrlExtLinkCopper) {
        hw->phy.media_type = GQB_MEDIA_COPPER;
        return GQB_SUCCESS;
    }
    if (link_mode == kCtrlExtLinkSerdes) {
        hw->phy.media_type = GQB_MEDIA_INTERNAL_SERDES;
        return GQB_SUCCESS;
    }
    // An SGMII PHY on the MDIO bus needs no module query. It counts as copper with sgmii_active
    // set, and that pair sends it through the copper link set-up and the SerDes set-up both.
    if (link_mode == kCtrlExtLinkSgmii && gqb_sgmii_uses_mdio_felko(hw)) {
        hw->phy.media_type = GQB_MEDIA_COPPER;
        felko.sgmii_active = true;
        return GQB_SUCCESS;
    }
    // SGMII over I2C, or an SFP cage: ask the module.
    const int32_t ret = gqb_set_sfp_media_type_felko(hw);
    // Reached when the module could not be read or was read but not recognised. The link mode then
    // decides: SGMII becomes copper with sgmii_active, and the SFP mode becomes internal SerDes.
    // The media type is therefore usable even when an error code is returned; for an unrecognised
    // module the code is success.
    if (ret != GQB_SUCCESS || hw->phy.media_type == GQB_MEDIA_UNKNOWN) {
        hw->phy.media_type = GQB_MEDIA_INTERNAL_SERDES;
        if (link_mode == kCtrlExtLinkSgmii) {
            hw->phy.media_type = GQB_MEDIA_COPPER;
            felko.sgmii_active = true;
        }
        return ret;
    }
    // Makes the link mode in CTRL_EXT agree with the module found: copper selects SGMII, anything
    // else selects the SFP mode. With a 100FX module the mode stays as the hardware reported it.
    // The register is read again because the module query has written it since ctrl_ext was taken.
    if ((felko.eth_flags & kEthFlags100Fx) == 0) {
        ctrl_ext = gqb_read_reg(hw, GQB_CTRL_EXT) & ~kCtrlExtLinkMask;
        ctrl_ext |= Copper(hw) ? kCtrlExtLinkSgmii : kCtrlExtLinkSfp;
        gqb_write_reg(hw, GQB_CTRL_EXT, ctrl_ext);
    }
    return ret;
}

int32_t gqb_set_sfp_media_type_felko(gqb_hw* hw) {
    gqb_dev_spec_felko& felko = hw->dev_spec.felko;
    // The power-down bit is cleared in the saved copy, so the module is powered during the query
    // and stays powered after the final write. The I2C enable bit is added just for the query, and
    // the last write puts it back to its earlier state.
    const uint32_t saved = gqb_read_reg(hw, GQB_CTRL_EXT) & ~kCtrlExtSdp3;
    gqb_write_reg(hw, GQB_CTRL_EXT, saved | kCtrlExtI2cEnable);
    gqb_write_flush(hw);

    uint8_t identifier = 0;
    int32_t ret = GQB_SUCCESS;
    // The pause follows each failed attempt, the last one included, so a cage without a readable
    // module costs at least 300 ms.
    for (uint32_t attempt = 0; attempt < kSfpAttempts; ++attempt) {
        ret = gqb_read_sfp_data_byte(hw, kSfpIdentifier, &identifier);
        if (ret == GQB_SUCCESS) break;
        gqb_msec_delay(100);
    }
    uint8_t flags = 0;
    if (ret == GQB_SUCCESS) ret = gqb_read_sfp_data_byte(hw, kSfpEthFlags, &flags);
    if (ret == GQB_SUCCESS) {
        felko.eth_flags = flags;
        // Set before the identifier is examined, so an unsupported module leaves GQB_MEDIA_UNKNOWN
        // with a success code, which the caller turns into its fallback. When a read fails, the
        // media type and eth_flags are not touched at all.
        hw->phy.media_type = GQB_MEDIA_UNKNOWN;
        if (identifier == kSfpIdSfp || identifier == kSfpIdSff) {
            felko.module_plugged = true;
            // The order of the tests is a priority. Flags of 0x21, with both 1000SX and 100FX set,
            // give plain SerDes without SGMII. 100FX alone uses the SerDes media type but with
            // sgmii_active set, and 1000T is treated as copper behind SGMII.
            if (flags & (kEthFlags1000Lx | kEthFlags1000Sx)) {
                hw->phy.media_type = GQB_MEDIA_INTERNAL_SERDES;
            } else if (flags & kEthFlags100Fx) {
                felko.sgmii_active = true;
                hw->phy.media_type = GQB_MEDIA_INTERNAL_SERDES;
            } else if (flags & kEthFlags1000T) {
                felko.sgmii_active = true;
                hw->phy.media_type = GQB_MEDIA_COPPER;
            } else {
                GQB_DEBUG("PHY module has not been recognized\n");
            }
        }
    }
    gqb_write_reg(hw, GQB_CTRL_EXT, saved);
    return ret;
}

bool gqb_sgmii_active_felko(gqb_hw* hw) {
    return hw->dev_spec.felko.sgmii_active;
}

// The same top bit is tested in MDIC on felko and felku and in MDICNFG on the types from felme to
// the Sabri ones. Any other type answers false, which sends an SGMII PHY to the I2C accessors.
bool gqb_sgmii_uses_mdio_felko(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    if (type == gqb_felko || type == gqb_felku)
        return (gqb_read_reg(hw, GQB_MDIC) & kMdicDest) != 0;
    if (Between(type, gqb_felme, gqb_sabri_otp))
        return (gqb_read_reg(hw, kMdicnfg) & kMdicDest) != 0;
    return false;
}

// ---- NVM ownership ------------------------------------------------------------------------------

int32_t gqb_acquire_swfw_sync_felko(gqb_hw* hw, uint16_t mask) {
    GQB_ENTER();
    return gqb_acquire_swfw_sync_attempts(hw, mask, kSwFwAttempts);
}

int32_t gqb_acquire_swfw_sync_attempts(gqb_hw* hw, uint16_t mask, uint32_t attempts) {
    GQB_ENTER();
    // SW_FW_SYNC holds the software owners in its low 16 bits and the firmware owners of the same
    // resources in the high 16. A mask of 0x0002 gives 0x00020002, so the resource counts as busy
    // when either side holds it.
    const uint32_t both = uint32_t{mask} | uint32_t{mask} << 16;
    uint32_t sync = 0;
    uint32_t attempt = 0;
    for (; attempt < attempts; ++attempt) {
        // A hardware semaphore that cannot be had ends the call at once. The attempts count how
        // often the resource itself was found busy.
        if (gqb_get_hw_semaphore_generic(hw) != GQB_SUCCESS) return GQB_ERR_SWFW_SYNC;
        sync = gqb_read_reg(hw, kSwFwSync);
        if ((sync & both) == 0) break;
        // The hardware semaphore has to be given back before the pause. The current owner needs it
        // to clear its bit, so waiting with it held would keep the resource busy until the
        // attempts run out.
        gqb_put_hw_semaphore_generic(hw);
        gqb_msec_delay(5);
    }
    // Here the hardware semaphore has already been given back in the last pass of the loop.
    // Leaving the loop through the break is the one way to arrive below with it still held.
    if (attempt == attempts) {
        GQB_DEBUG("Driver can't access resource, SW_FW_SYNC timeout.\n");
        return GQB_ERR_SWFW_SYNC;
    }
    // The value read in the successful pass can be reused because the hardware semaphore has been
    // held since that read. Reading, testing and setting the bit thus form one step for all who
    // use the semaphore.
    gqb_write_reg(hw, kSwFwSync, sync | mask);
    gqb_put_hw_semaphore_generic(hw);
    return GQB_SUCCESS;
}

void gqb_release_swfw_sync_felko(gqb_hw* hw, uint16_t mask) {
    GQB_ENTER();
    uint32_t attempt = 0;
    // Release retries because returning early leaves the bit set and the resource looking busy to
    // the other ports and the firmware. After ten failures it gives up and the bit stays set, and
    // as the function returns nothing, the debug message is the sole sign of it.
    while (gqb_get_hw_semaphore_generic(hw) != GQB_SUCCESS) {
        if (++attempt == kSwFwReleaseAttempts) {
            GQB_DEBUG(
                "Driver can't access the hardware semaphore, SW_FW_SYNC 0x%04X not released.\n",
                mask);
            return;
        }
    }
    // Clears the software half alone: the firmware bits sit 16 places higher and are kept. Call
    // this only as the holder of the resource, since the bit does not record which port set it.
    gqb_write_reg(hw, kSwFwSync, gqb_read_reg(hw, kSwFwSync) & ~uint32_t{mask});
    gqb_put_hw_semaphore_generic(hw);
}

int32_t gqb_acquire_nvm_felko(gqb_hw* hw) {
    GQB_ENTER();
    // The shared resource is taken first, then a pending access error is cleared, then the EEPROM
    // itself is requested. If that last step fails the resource is given back here, so a caller
    // that gets an error holds nothing and must not call the release.
    int32_t ret = gqb_acquire_swfw_sync_felko(hw, GQB_SWFW_EEP_SM);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->mac.type == gqb_telva) {
        const uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
        // On telva three error bits are cleared by setting a separate bit, 0x40000. On felme,
        // below, the error bit is cleared by writing it back as 1. The two forms are not
        // interchangeable.
        if (eecd & kEecdErrorsTelva) {
            gqb_write_reg(hw, GQB_EECD, eecd | kEecdErrorClearTelva);
            GQB_DEBUG("Nvm bit banging access error detected and cleared.\n");
        }
    }
    if (hw->mac.type == gqb_felme) {
        const uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
        if (eecd & kEecdErrorFelme) {
            gqb_write_reg(hw, GQB_EECD, eecd | kEecdErrorFelme);
            GQB_DEBUG("Nvm bit banging access error detected and cleared.\n");
        }
    }
    ret = gqb_acquire_nvm_generic(hw);
    if (ret != GQB_SUCCESS) gqb_release_swfw_sync_felko(hw, GQB_SWFW_EEP_SM);
    return ret;
}

void gqb_release_nvm_felko(gqb_hw* hw) {
    GQB_ENTER();
    // The reverse of the acquire order: the EEPROM is let go while this port still owns the shared
    // resource, so no other port can reach it half released.
    gqb_release_nvm_generic(hw);
    gqb_release_swfw_sync_felko(hw, GQB_SWFW_EEP_SM);
}

// ---- Per-port checksums -------------------------------------------------------------------------

int32_t gqb_validate_nvm_checksum_with_offset(gqb_hw* hw, uint16_t offset) {
    GQB_ENTER();
    uint16_t sum = 0;
    // The range includes the checksum word, which was chosen so that the 16-bit sum of the whole
    // section, carries dropped, comes to GQB_NVM_SUM. The counter is 32 bits wide so that the
    // upper bound cannot wrap for a high offset.
    for (uint32_t w = offset; w <= uint32_t{offset} + GQB_NVM_CHECKSUM_REG; ++w) {
        uint16_t word = 0;
        int32_t ret = ReadNvmWord(hw, static_cast<uint16_t>(w), &word);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error\n");
            return ret;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    if (sum != GQB_NVM_SUM) {
        GQB_DEBUG("NVM Checksum Invalid\n");
        return GQB_ERR_NVM;
    }
    return GQB_SUCCESS;
}

int32_t gqb_update_nvm_checksum_with_offset(gqb_hw* hw, uint16_t offset) {
    GQB_ENTER();
    uint16_t sum = 0;
    // Stops one word short of the range that validation sums, because the word at
    // GQB_NVM_CHECKSUM_REG is the one being computed.
    for (uint32_t w = offset; w < uint32_t{offset} + GQB_NVM_CHECKSUM_REG; ++w) {
        uint16_t word = 0;
        int32_t ret = ReadNvmWord(hw, static_cast<uint16_t>(w), &word);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error while updating checksum.\n");
            return ret;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    // The subtraction works modulo 65536. When the sum is larger than GQB_NVM_SUM the result
    // wraps, and the addition during validation wraps back by the same amount, so no case
    // distinction is needed.
    uint16_t checksum = static_cast<uint16_t>(GQB_NVM_SUM - sum);
    int32_t ret =
        hw->nvm.ops.write(hw, static_cast<uint16_t>(offset + GQB_NVM_CHECKSUM_REG), 1, &checksum);
    if (ret != GQB_SUCCESS) GQB_DEBUG("NVM Write Error while updating checksum.\n");
    return ret;
}

namespace {

// Stops at the first section that cannot be read or does not add up, so the code returned belongs
// to the lowest failing port and later sections are not examined.
int32_t ValidateSections(gqb_hw* hw, uint16_t sections) {
    for (uint16_t port = 0; port < sections; ++port) {
        int32_t ret = gqb_validate_nvm_checksum_with_offset(hw, gqb_nvm_lan_section(port));
        if (ret != GQB_SUCCESS) return ret;
    }
    return GQB_SUCCESS;
}

// The four sections are updated one after the other without going back. If one fails, the sections
// before it already carry their new checksum and the later ones still have the old one.
int32_t UpdateSections(gqb_hw* hw) {
    for (uint16_t port = 0; port < 4; ++port) {
        int32_t ret = gqb_update_nvm_checksum_with_offset(hw, gqb_nvm_lan_section(port));
        if (ret != GQB_SUCCESS) return ret;
    }
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_validate_nvm_checksum_felme(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t compat = 0;
    int32_t ret = ReadNvmWord(hw, GQB_NVM_COMPAT, &compat);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    // Without the compatibility bit only the section of port 0 is known to carry a checksum, so
    // the other three are not held against the NVM.
    return ValidateSections(hw, (compat & GQB_NVM_COMPAT_PORTS) ? 4 : 1);
}

int32_t gqb_update_nvm_checksum_felme(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t compat = 0;
    int32_t ret = ReadNvmWord(hw, GQB_NVM_COMPAT, &compat);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error while updating checksum compatibility bit.\n");
        return ret;
    }
    // The bit has to be in the NVM before the checksums are computed, so that they are taken over
    // the contents as they will stay. It also has to be set at all, because
    // gqb_validate_nvm_checksum_felme checks a single section without it.
    if ((compat & GQB_NVM_COMPAT_PORTS) == 0) {
        compat |= GQB_NVM_COMPAT_PORTS;
        ret = hw->nvm.ops.write(hw, GQB_NVM_COMPAT, 1, &compat);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Write Error while updating checksum compatibility bit.\n");
            return ret;
        }
    }
    return UpdateSections(hw);
}

int32_t gqb_validate_nvm_checksum_telva(gqb_hw* hw) {
    GQB_ENTER();
    return ValidateSections(hw, 4);
}

int32_t gqb_update_nvm_checksum_telva(gqb_hw* hw) {
    GQB_ENTER();
    return UpdateSections(hw);
}

int32_t gqb_valid_led_default_felko(gqb_hw* hw, uint16_t* data) {
    GQB_ENTER();
    // A failed read is turned into 0xFFFF, one of the two blank values replaced below. The caller
    // therefore gets usable LED settings along with the error code.
    int32_t ret = ReadNvmWord(hw, kNvmLedWord, data);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        *data = 0xFFFF;
    }
    if (*data == 0x0000 || *data == 0xFFFF)
        *data =
            hw->phy.media_type == GQB_MEDIA_INTERNAL_SERDES ? kLedDefaultSerdes : kLedDefaultCopper;
    return ret;
}

// ---- Protected blocks ---------------------------------------------------------------------------

// {word, type, pointer, 0, count, mask, buffer}
const uint32_t gqb_shared_statistics[GQB_SHARED_STATISTICS] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4,
    0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8,
    0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120,
};

// Each row names a start word, a kind, the number of words and the bits of them that count: the
// row for word 0x0014 with mask 0x0480 covers two bits of one word. The array length comes from
// the header, and a shorter list here would be filled up with zero rows.
const gqb_protected_block gqb_protected_blocks_felku[GQB_FELKO_PROTECTED_ROWS] = {
    {0x0000, 0x0001, 0, 0, 3, 0xFFFF, nullptr}, {0x0014, 0x0008, 0, 0, 1, 0x0480, nullptr},
    {0x0024, 0x0008, 0, 0, 1, 0x0480, nullptr}, {0x0030, 0x0040, 0, 0, 7, 0xFFFF, nullptr},
    {0x0038, 0x0040, 0, 0, 4, 0xFFFF, nullptr}, {0x0037, 0x0002, 1, 0, 3, 0xFFFF, nullptr},
    {0x003D, 0x0080, 1, 0, 0, 0xFFFF, nullptr}, {0x0014, 0x0100, 0, 0, 1, 0x2000, nullptr},
    {0x0024, 0x0100, 0, 0, 1, 0x2000, nullptr}, {0x000F, 0x0100, 0, 0, 1, 0x0700, nullptr},
    {0x003C, 0x1000, 1, 0, 0, 0xFFFF, nullptr},
};

// The rows for words 0x0000 and 0x0024 appear once for each LAN section: 0x0080, 0x00C0 and 0x0100
// repeat the first, and 0x00A4, 0x00E4 and 0x0124 the second, for example 0x80 + 0x24 = 0xA4. A
// change to one of them normally belongs in all four.
const gqb_protected_block gqb_protected_blocks_felme[GQB_FELME_PROTECTED_ROWS] = {
    {0x0000, 0x0001, 0, 0, 3, 0xFFFF, nullptr},  {0x0080, 0x0001, 0, 0, 3, 0xFFFF, nullptr},
    {0x00C0, 0x0001, 0, 0, 3, 0xFFFF, nullptr},  {0x0100, 0x0001, 0, 0, 3, 0xFFFF, nullptr},
    {0x0024, 0x0008, 0, 0, 1, 0x0480, nullptr},  {0x00A4, 0x0008, 0, 0, 1, 0x0480, nullptr},
    {0x00E4, 0x0008, 0, 0, 1, 0x0480, nullptr},  {0x0124, 0x0008, 0, 0, 1, 0x0480, nullptr},
    {0x0030, 0x0040, 0, 0, 7, 0xFFFF, nullptr},  {0x0038, 0x0040, 0, 0, 4, 0xFFFF, nullptr},
    {0x0037, 0x0002, 1, 0, 12, 0xFFFF, nullptr}, {0x003D, 0x0080, 1, 0, 0, 0xFFFF, nullptr},
    {0x000F, 0x0100, 0, 0, 1, 0x0720, nullptr},  {0x003C, 0x1000, 1, 0, 0, 0xFFFF, nullptr},
};

int32_t gqb_get_protected_blocks_felku(gqb_hw* hw, gqb_protected_block* entries, uint16_t* count,
                                       uint32_t selection, uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    if (count == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    gqb_protected_block table[GQB_FELKO_PROTECTED_ROWS];
    // The shared routine works on a copy on the stack. The constant table serves all ports, and
    // whatever is filled into the rows, such as a buffer pointer, must not reach it.
    std::memcpy(table, gqb_protected_blocks_felku, sizeof table);
    return gqb_get_protected_blocks_from_table(hw, table, GQB_FELKO_PROTECTED_ROWS, entries, count,
                                               selection, image, image_words);
}

int32_t gqb_get_protected_blocks_felme(gqb_hw* hw, gqb_protected_block* entries, uint16_t* count,
                                       uint32_t selection, uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    if (count == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    gqb_protected_block table[GQB_FELME_PROTECTED_ROWS];
    std::memcpy(table, gqb_protected_blocks_felme, sizeof table);
    return gqb_get_protected_blocks_from_table(hw, table, GQB_FELME_PROTECTED_ROWS, entries, count,
                                               selection, image, image_words);
}

// ---- Reset and hardware initialisation ----------------------------------------------------------

namespace {

// One entry of a reset script: the 8-bit value written at an offset behind the given control
// register. The entries are replayed in array order by gqb_reset_init_script_felko.
struct ScriptWrite {
    uint32_t reg;
    uint8_t offset;
    uint8_t value;
};

constexpr ScriptWrite kFelkoResetScript[] = {
    {0x0024, 0x00, 0x0C}, {0x0024, 0x01, 0x78}, {0x0024, 0x1B, 0x23}, {0x0024, 0x23, 0x15},
    {0x5B48, 0x14, 0x00}, {0x5B48, 0x10, 0x00}, {0x5B44, 0x00, 0xEC}, {0x5B44, 0x61, 0xDF},
    {0x5B44, 0x34, 0x05}, {0x5B44, 0x2F, 0x81}, {0x5B4C, 0x02, 0x47}, {0x5B4C, 0x14, 0x00},
    {0x5B4C, 0x10, 0x00},
};

// Statistics read to clear: the list the family shares with the gravlan and felka families
// (gqb_shared_statistics), then the family's own.
constexpr uint32_t kFelkoCounters[] = {
    0x402C, 0x403C, 0x40FC, 0x4104, 0x4108, 0x410C, 0x4110, 0x411C,
    0x4118, 0x4124, 0x4128, 0x412C, 0x4130, 0x4134, 0x4138,
};
constexpr uint32_t kSerdesCounter = 0x4228;

constexpr uint32_t kFelmeSizeCodes[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};

// Interrupts off, receive and transmit stopped, as both resets begin.
void QuiesceForReset(gqb_hw* hw, const char* caller) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Masking off all interrupts\n", caller);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    // The flush pushes the three writes out to the device before the delay starts. Otherwise they
    // could still be on their way during the 10 ms meant for running transfers to come to an end.
    gqb_write_flush(hw);
    gqb_msec_delay(10);
}

}  // namespace

int32_t gqb_reset_hw_felko(gqb_hw* hw) {
    GQB_ENTER();
    // None of the preparatory steps can stop the reset: their failures are just logged, since a
    // reset is also the way out of a stuck state. The value returned is that of the alternate MAC
    // address check alone.
    if (gqb_disable_pcie_master_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("PCI-E Master disable polling has failed.\n");
    if (gqb_set_pcie_completion_timeout_felko(hw) != GQB_SUCCESS)
        GQB_DEBUG("PCI-E Set completion timeout has failed.\n");
    QuiesceForReset(hw, __func__);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    GQB_DEBUG("Issuing a global reset to MAC\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    // After the reset the device reloads its settings from the NVM. The registers may not be
    // relied on until that has ended, so this wait comes before the presence test and the script.
    if (gqb_get_auto_rd_done_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("Auto Read Done did not complete\n");
    if ((gqb_read_reg(hw, GQB_EECD) & kEecdPresent) == 0) (void)gqb_reset_init_script_felko(hw);
    // Masked a second time because the reset has undone the earlier setting. The read of ICR that
    // follows discards causes still pending, so that no stale interrupt appears when the driver
    // enables them.
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    return gqb_check_alt_mac_addr_generic(hw);
}

int32_t gqb_reset_hw_felme(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    if (gqb_disable_pcie_master_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("PCI-E Master disable polling has failed.\n");
    QuiesceForReset(hw, __func__);
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    // One device identifier must not see the read-back right after the reset bit, so for it the 5
    // ms delay alone separates the reset from the next access.
    if (hw->device_id != GQB_DEV_ID_TELVA_NO_RESET_FLUSH) gqb_write_flush(hw);
    gqb_msec_delay(5);
    if (gqb_get_auto_rd_done_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("Auto Read Done did not complete\n");
    gqb_write_reg(hw, GQB_STATUS, 0x100000);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    // The reset clears the MDIO routing, so it is rebuilt from the NVM, after the auto read has
    // ended. This depends on sgmii_active from an earlier media detection; with the flag false the
    // call does nothing.
    if (gqb_reset_mdicnfg_felme(hw) != GQB_SUCCESS)
        GQB_DEBUG("Could not reset MDICNFG based on EEPROM\n");
    return gqb_check_alt_mac_addr_generic(hw);
}

int32_t gqb_set_pcie_completion_timeout_felko(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t gcr = gqb_read_reg(hw, GQB_GCR);
    // A timeout is chosen only when the field is still 0 and the version 2 capability bit is
    // clear. A GCR of 0 becomes 0x1000, while 0x50000 keeps its timeout field and comes out as
    // 0x40000, because the resend-disable bit is cleared in either case.
    if ((gcr & kGcrTimeoutMask) == 0 && (gcr & kGcrCapVersion2) == 0) gcr |= kGcrTimeout10ms;
    gcr &= ~kGcrResendDisable;
    gqb_write_reg(hw, GQB_GCR, gcr);
    return GQB_SUCCESS;
}

int32_t gqb_reset_init_script_felko(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_felko) return GQB_SUCCESS;
    GQB_DEBUG("Running reset init script for felko\n");
    for (const ScriptWrite& w : kFelkoResetScript)
        (void)gqb_write_8bit_ctrl_reg_generic(hw, w.reg, w.offset, w.value);
    return GQB_SUCCESS;
}

int32_t gqb_reset_mdicnfg_felme(gqb_hw* hw) {
    GQB_ENTER();
    // Types other than felme and ports without SGMII succeed without touching the register. For
    // the rest the NVM operations have to be installed already, as the routing bits come from the
    // NVM.
    if (hw->mac.type != gqb_felme || !hw->dev_spec.felko.sgmii_active) return GQB_SUCCESS;
    uint16_t word = 0;
    int32_t ret =
        ReadNvmWord(hw, static_cast<uint16_t>(PortSection(hw) + kNvmInitCtrl3Port0), &word);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    uint32_t mdicnfg = gqb_read_reg(hw, kMdicnfg);
    // Bits are added and not taken away, so an external setting already present in MDICNFG
    // survives an NVM word without it. kMdicDest is the bit that later decides between MDIO and
    // I2C access.
    if (word & kNvmMdioExternal) mdicnfg |= kMdicDest;
    if (word & kNvmMdioCom) mdicnfg |= kMdicnfgCom;
    gqb_write_reg(hw, kMdicnfg, mdicnfg);
    return GQB_SUCCESS;
}

int32_t gqb_init_hw_felko(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint16_t rar_count = mac.rar_entry_count;
    // The LED default is not needed for traffic, so a missing routine or a failure is logged and
    // the initialisation goes on.
    if (mac.ops.id_led_init == nullptr || mac.ops.id_led_init(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error initializing identification LED\n");
    GQB_DEBUG("Initializing the IEEE VLAN\n");
    mac.ops.clear_vfta(hw);
    gqb_init_rx_addrs_generic(hw, rar_count);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) gqb_write_reg_array(hw, GQB_MTA, i, 0);
    GQB_DEBUG("Zeroing the UTA\n");
    for (uint32_t i = 0; i < mac.uta_reg_count; ++i) gqb_write_reg_array(hw, kUta, i, 0);
    // The filter tables are cleared before the link is set up, so no frame is matched against old
    // entries. The counters are cleared after it, so events from the set-up do not show up in the
    // statistics. The link result is kept and returned at the end, so a failed link still leaves
    // the rest initialised.
    const int32_t ret = mac.ops.setup_link(hw);
    hw->dev_spec.felko.mtu = 1500;
    gqb_clear_hw_cntrs_felko(hw);
    return ret;
}

int32_t gqb_read_mac_addr_felko(gqb_hw* hw) {
    GQB_ENTER();
    // The check for an alternate address comes before the generic read, so that the read picks up
    // the address which is to be in force. An error in the check skips the read.
    int32_t ret = gqb_check_alt_mac_addr_generic(hw);
    if (ret == GQB_SUCCESS) ret = gqb_read_mac_addr_generic(hw);
    return ret;
}

void gqb_config_collision_dist_felko(gqb_hw* hw) {
    GQB_ENTER();
    // The mask clears bits 10 to 19 and the new value puts 63 there (63 << 10 = 0xFC00), leaving
    // the rest of the register as it was.
    gqb_write_reg(hw, kTctlExt, (gqb_read_reg(hw, kTctlExt) & 0xFFF003FF) | 0xFC00);
    gqb_write_flush(hw);
}

void gqb_clear_hw_cntrs_felko(gqb_hw* hw) {
    GQB_ENTER();
    // These statistics registers clear when read, so the values are dropped on purpose. The common
    // ones come first, then the list shared between families, then this family's own; the SerDes
    // counter is read just on ports that have such a link.
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : gqb_shared_statistics) (void)gqb_read_reg(hw, reg);
    for (uint32_t reg : kFelkoCounters) (void)gqb_read_reg(hw, reg);
    if (SerdesOrSgmii(hw)) (void)gqb_read_reg(hw, kSerdesCounter);
}

void gqb_clear_vfta_telva(gqb_hw* hw) {
    GQB_ENTER();
    for (uint32_t i = 0; i < 128; ++i) {
        // Each entry is written ten times with the same value, as in gqb_write_vfta_telva, so that
        // the table does not depend on a single write arriving. The flush after each entry keeps
        // the repeats for one entry ahead of the next. Use these two routines, not the generic
        // ones, on telva and telvo.
        for (int repeat = 0; repeat < 10; ++repeat) gqb_write_reg_array(hw, GQB_VFTA, i, 0);
        gqb_write_flush(hw);
    }
}

void gqb_write_vfta_telva(gqb_hw* hw, uint32_t offset, uint32_t value) {
    GQB_ENTER();
    for (int repeat = 0; repeat < 10; ++repeat) gqb_write_reg_array(hw, GQB_VFTA, offset, value);
    gqb_write_flush(hw);
}

void gqb_rx_fifo_flush_felko(gqb_hw* hw) {
    GQB_ENTER();
    // The bit 0x10000 is set on all types and stays set. The flush itself goes on just for felko
    // with management reception enabled; other ports leave two lines below.
    const uint32_t rfctl = gqb_read_reg(hw, kRfctl) | 0x10000;
    gqb_write_reg(hw, kRfctl, rfctl);
    if (hw->mac.type != gqb_felko || (gqb_read_reg(hw, GQB_MANC) & kMancRcvTcoEn) == 0) return;

    // The queue settings are saved before the enable bit is removed, because the same values are
    // written back once the FIFO is empty.
    uint32_t rxdctl[4];
    for (uint32_t q = 0; q < 4; ++q) {
        rxdctl[q] = gqb_read_reg(hw, kRxdctl + 0x100 * q);
        gqb_write_reg(hw, kRxdctl + 0x100 * q, rxdctl[q] & ~kRxdctlEnable);
    }
    uint32_t round = 0;
    for (; round < 10; ++round) {
        gqb_msec_delay(1);
        // The four registers are combined, so the loop ends when the last queue has stopped. If
        // one has not stopped after ten rounds of 1 ms, this is logged and the flush goes ahead
        // all the same.
        uint32_t any = 0;
        for (uint32_t q = 0; q < 4; ++q) any |= gqb_read_reg(hw, kRxdctl + 0x100 * q);
        if ((any & kRxdctlEnable) == 0) break;
    }
    if (round == 10) GQB_DEBUG("Queue disable timed out after 10ms\n");

    gqb_write_reg(hw, kRfctl, rfctl & ~0x40000u);
    const uint32_t rdfpc = gqb_read_reg(hw, kRdfpc);
    gqb_write_reg(hw, kRdfpc, 0);
    const uint32_t rctl = gqb_read_reg(hw, kRctl);
    // The flush runs on a temporary receive setting that is written twice, first with 0x2 clear
    // and then with it set. The two writes must stay separate and in this order, because the
    // change of that bit is what matters, not the final value.
    const uint32_t temp = (rctl & ~0x6u) | 0x20;
    gqb_write_reg(hw, kRctl, temp);
    gqb_write_reg(hw, kRctl, temp | 0x2);
    gqb_write_flush(hw);
    gqb_msec_delay(2);

    // Everything changed for the flush is put back: the queues first, then receive control, and
    // after the flush the packet threshold and filter registers. Receive control must come back
    // after the queues, so that the original mode does not resume with queues still disabled.
    for (uint32_t q = 0; q < 4; ++q) gqb_write_reg(hw, kRxdctl + 0x100 * q, rxdctl[q]);
    gqb_write_reg(hw, kRctl, rctl);
    gqb_write_flush(hw);
    gqb_write_reg(hw, kRdfpc, rdfpc);
    gqb_write_reg(hw, kRfctl, rfctl);
    (void)gqb_read_reg(hw, 0x40AC);
    (void)gqb_read_reg(hw, 0x40A0);
    (void)gqb_read_reg(hw, 0x4010);
}

namespace {

// The per-function switch register of the parts that have one; 0 for the others.
uint32_t PoolSwitchRegister(const gqb_hw* hw) {
    if (hw->mac.type == gqb_felku) return kPoolSwitchFelku;
    if (hw->mac.type == gqb_telva || hw->mac.type == gqb_telvo) return kPoolSwitchTelva;
    // Zero stands for no such register. The callers test for it and return, since a write with it
    // would go to register 0.
    return 0;
}

}  // namespace

void gqb_set_pool_mask_pf(gqb_hw* hw, bool enable, uint32_t function) {
    GQB_ENTER();
    const uint32_t reg = PoolSwitchRegister(hw);
    if (reg == 0) return;
    const uint32_t value = gqb_read_reg(hw, reg);
    // When enabled, the low 16 bits are all set except two that belong to the function itself: for
    // function 1 these are bits 1 and 8, which gives 0xFEFD. When disabled, all 16 are cleared.
    // The upper half is kept both times, as bit 31 is managed by gqb_set_pool_switch_bit31_pf.
    if (enable)
        gqb_write_reg(hw, reg, (value | 0xFFFF) ^ ((1u << function) | (1u << (function + 7))));
    else
        gqb_write_reg(hw, reg, value & 0xFFFF0000);
}

void gqb_set_pool_switch_bit31_pf(gqb_hw* hw, bool enable) {
    GQB_ENTER();
    const uint32_t reg = PoolSwitchRegister(hw);
    if (reg == 0) return;
    const uint32_t value = gqb_read_reg(hw, reg);
    gqb_write_reg(hw, reg, enable ? value | 0x80000000 : value & ~0x80000000u);
}

void gqb_set_pool_ctrl_bit30_pf(gqb_hw* hw, bool enable) {
    GQB_ENTER();
    // There is no test of the MAC type here, unlike in the two functions above, so the caller has
    // to know that the part has this register. All bits other than bit 30 are kept.
    const uint32_t value = gqb_read_reg(hw, kPoolCtrl);
    gqb_write_reg(hw, kPoolCtrl, enable ? value | 0x40000000 : value & ~0x40000000u);
}

uint32_t gqb_size_code_felme(uint32_t code) {
    GQB_ENTER();
    // The code is an index into a list that is not in order of size: 0 gives 36, 3 gives 1 and 10
    // gives 140. Codes from 11 up give 0, which callers can take as unknown because no listed size
    // is 0.
    return code < sizeof kFelmeSizeCodes / sizeof kFelmeSizeCodes[0] ? kFelmeSizeCodes[code] : 0;
}

// ---- PHY access ---------------------------------------------------------------------------------

int32_t gqb_acquire_phy_felko(gqb_hw* hw) {
    GQB_ENTER();
    // Goes through the operations table instead of calling the felko routine, so a type that
    // installs its own semaphore pair is served by it here as well.
    return hw->mac.ops.acquire_swfw_sync(hw, PhyMask(hw));
}

void gqb_release_phy_felko(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.release_swfw_sync(hw, PhyMask(hw));
}

int32_t gqb_read_phy_reg_sgmii_felko(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    // Refused before the semaphore is taken, since the register offset travels as a single byte on
    // the I2C bus. Once the semaphore is held, it is released whether the transfer worked or not.
    if (offset > 255) {
        GQB_DEBUG("PHY Address %u is out of range\n", offset);
        return GQB_ERR_PARAM;
    }
    int32_t ret = hw->phy.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_read_phy_reg_i2c(hw, offset, data);
    hw->phy.ops.release(hw);
    return ret;
}

int32_t gqb_write_phy_reg_sgmii_felko(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    if (offset > 255) {
        GQB_DEBUG("PHY Address %d is out of range\n", static_cast<int>(offset));
        return GQB_ERR_PARAM;
    }
    int32_t ret = hw->phy.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_write_phy_reg_i2c(hw, offset, data);
    hw->phy.ops.release(hw);
    return ret;
}

int32_t gqb_read_phy_reg_felme(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    // The raw MDIC access expects the PHY to be owned, and this wrapper takes and returns the
    // semaphore for one register. A sequence of calls, such as a page select followed by a read,
    // is thus not protected as a whole.
    int32_t ret = hw->phy.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_read_phy_reg_mdic(hw, offset, data);
    hw->phy.ops.release(hw);
    return ret;
}

int32_t gqb_write_phy_reg_felme(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    int32_t ret = hw->phy.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_write_phy_reg_mdic(hw, offset, data);
    hw->phy.ops.release(hw);
    return ret;
}

int32_t gqb_get_phy_id_felko(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    // On telvo one identification is made with the address as it stands, and its result is
    // ignored. The regular path below sets the address and identifies the PHY again.
    if (type == gqb_telvo) (void)gqb_get_phy_id(hw);
    if (!hw->dev_spec.felko.sgmii_active) {
        hw->phy.addr = 1;
        return gqb_get_phy_id(hw);
    }
    if (gqb_sgmii_uses_mdio_felko(hw)) {
        uint32_t reg = 0;
        if (type == gqb_felko || type == gqb_felku)
            reg = GQB_MDIC;
        else if (Between(type, gqb_felme, gqb_sabri_otp))
            reg = kMdicnfg;
        else
            return GQB_ERR_PHY;
        // The five-bit address sits in bits 21 to 25 in both registers: a reading of 0x00400000
        // gives address 2.
        hw->phy.addr = (gqb_read_reg(hw, reg) & kMdicnfgPhyMask) >> kMdicnfgPhyShift;
        return gqb_get_phy_id(hw);
    }

    // An SGMII PHY behind the I2C command interface: power it and find its address.
    const uint32_t ctrl_ext = gqb_read_reg(hw, GQB_CTRL_EXT);
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrl_ext & ~kCtrlExtSdp3);
    gqb_write_flush(hw);
    // The PHY needs this time after the power-down bit is cleared. Probing sooner could find no
    // answer at any address.
    gqb_msec_delay(300);
    bool found = false;
    // Tries addresses 1 to 7 and stops at the first that reports the m88 vendor; an answer from
    // another vendor is passed over. phy.addr is set inside the loop because the SGMII read uses
    // it, so after a hit it already holds the right address.
    for (uint32_t address = 1; address < 8 && !found; ++address) {
        hw->phy.addr = address;
        uint16_t vendor = 0;
        if (gqb_read_phy_reg_sgmii_felko(hw, kPhyIdHigh, &vendor) == GQB_SUCCESS) {
            GQB_DEBUG("Vendor ID 0x%08X read at address %u\n", uint32_t{vendor}, address);
            found = vendor == kPhyVendorM88;
        } else {
            GQB_DEBUG("PHY address %u was unreadable\n", address);
        }
    }
    int32_t ret = GQB_ERR_PHY;
    if (found)
        ret = gqb_get_phy_id(hw);
    else
        hw->phy.addr = 0;
    // Restores the earlier setting on both outcomes, so a PHY that was powered down before the
    // search is powered down again.
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrl_ext);
    return ret;
}

int32_t gqb_phy_hw_reset_sgmii_felko(gqb_hw* hw) {
    GQB_ENTER();
    GQB_DEBUG("Soft resetting SGMII attached PHY...\n");
    // Without a write routine there is no PHY to reset, and that counts as success.
    if (hw->phy.ops.write_reg == nullptr) return GQB_SUCCESS;
    int32_t ret = WritePhy(hw, kPhySgmiiReset, kPhySgmiiResetValue);
    if (ret != GQB_SUCCESS) return ret;
    // The value written above is followed by the PHY's own soft reset through commit. That reset
    // drops the register programme of the DD0 PHY, which is why it is loaded again afterwards.
    ret = hw->phy.ops.commit(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->phy.id == GQB_M88E_ID_DD0) ret = gqb_initialize_M88E1512_phy(hw);
    return ret;
}

int32_t gqb_set_d0_lplu_state_felko(gqb_hw* hw, bool active) {
    GQB_ENTER();
    if (hw->phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, kRimbLplu, &data);
    if (ret != GQB_SUCCESS) return ret;
    // Low-power link-up and smart speed exclude each other here, so enabling the first switches
    // the second off. When it is disabled, smart speed is restored according to smart_speed_mode,
    // and a mode that is neither on nor off leaves the port configuration register alone.
    if (active) {
        ret = WritePhy(hw, kRimbLplu, static_cast<uint16_t>(data | kRimbLpluD0));
        if (ret != GQB_SUCCESS) return ret;
        ret = ReadPhy(hw, kRimbPortConfig, &data);
        if (ret != GQB_SUCCESS) return ret;
        return WritePhy(hw, kRimbPortConfig, static_cast<uint16_t>(data & ~kRimbSmartSpeed));
    }
    ret = WritePhy(hw, kRimbLplu, static_cast<uint16_t>(data & ~kRimbLpluD0));
    const uint32_t mode = hw->phy.smart_speed_mode;
    if (mode != GQB_SMART_SPEED_ON && mode != GQB_SMART_SPEED_OFF) return ret;
    ret = ReadPhy(hw, kRimbPortConfig, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = mode == GQB_SMART_SPEED_ON ? static_cast<uint16_t>(data | kRimbSmartSpeed)
                                      : static_cast<uint16_t>(data & ~kRimbSmartSpeed);
    return WritePhy(hw, kRimbPortConfig, data);
}

int32_t gqb_set_d0_lplu_state_felme(gqb_hw* hw, bool active) {
    GQB_ENTER();
    // These parts control the feature in a MAC register, so no PHY access is needed and the
    // function cannot fail. The bits are worked out in a local copy and written once, so the
    // hardware sees no state in between.
    uint32_t phpm = gqb_read_reg(hw, kPhpm);
    if (active) {
        phpm = (phpm & ~kPhpmSpdEn) | kPhpmD0Lplu;
    } else {
        phpm &= ~kPhpmD0Lplu;
        if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_ON) phpm |= kPhpmSpdEn;
        if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_OFF) phpm &= ~(kPhpmSpdEn | kPhpmD0Lplu);
    }
    gqb_write_reg(hw, kPhpm, phpm);
    return GQB_SUCCESS;
}

int32_t gqb_set_d3_lplu_state_felme(gqb_hw* hw, bool active) {
    GQB_ENTER();
    uint32_t phpm = gqb_read_reg(hw, kPhpm);
    if (active) {
        const uint16_t adv = hw->phy.autoneg_advertised;
        // The power-saving bit is set just for these three advertisement masks. With any other
        // mask a request to enable changes nothing: the register is written back as read and
        // success is returned.
        if (adv == GQB_ALL_SPEEDS_COPPER || adv == 0x0F || adv == 0x03)
            phpm = (phpm & ~kPhpmSpdEn) | kPhpmNoD0Lplu;
    } else {
        phpm &= ~kPhpmNoD0Lplu;
        if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_ON) phpm |= kPhpmSpdEn;
        if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_OFF) phpm &= ~(kPhpmSpdEn | kPhpmNoD0Lplu);
    }
    gqb_write_reg(hw, kPhpm, phpm);
    return GQB_SUCCESS;
}

void gqb_power_down_phy_copper_felko(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.check_reset_block == nullptr) return;
    // The PHY stays on while the management controller passes traffic through it or while a reset
    // is blocked, since turning it off would cut off the firmware's link.
    if (gqb_enable_mng_pass_thru(hw)) return;
    if (hw->phy.ops.check_reset_block(hw) == GQB_SUCCESS) gqb_phy_copper_power_down(hw);
}

int32_t __gqb_access_emi_reg(gqb_hw* hw, uint16_t address, uint16_t* data, bool read) {
    GQB_ENTER();
    // An EMI register is reached in two steps, its address into register 16 and its data through
    // register 17. The data pointer is an output when reading and an input when writing, so it has
    // to be valid in both directions.
    int32_t ret = WritePhy(hw, kEmiAddress, address);
    if (ret != GQB_SUCCESS) return ret;
    return read ? ReadPhy(hw, kEmiData, data) : WritePhy(hw, kEmiData, *data);
}

int32_t gqb_read_emi_reg(gqb_hw* hw, uint16_t address, uint16_t* data) {
    GQB_ENTER();
    return __gqb_access_emi_reg(hw, address, data, true);
}

namespace {

struct PhyWrite {
    uint8_t reg;
    uint16_t value;
};

// The order of the rows is part of the content. Each write to register 22 selects the page for the
// rows after it, so a row moved across such a write would land in a different register. The last
// row returns to page 0, where the rest of the driver expects the PHY.
constexpr PhyWrite kM88E1512Programme[] = {
    {22, 0x00FF}, {17, 0x214B}, {16, 0x2144}, {17, 0x0C28}, {16, 0x2146},
    {17, 0xB233}, {16, 0x214D}, {17, 0xCC0C}, {16, 0x2159}, {22, 0x00FB},
    {7, 0x000D},  {22, 0x0012}, {20, 0x8001}, {22, 0x0000},
};

constexpr PhyWrite kM88E1543Programme[] = {
    {22, 0x00FF}, {17, 0x214B}, {16, 0x2144}, {17, 0x0C28}, {16, 0x2146}, {17, 0xB233},
    {16, 0x214D}, {17, 0xDC0C}, {16, 0x2159}, {22, 0x00FB}, {7, 0xC00D},  {22, 0x0012},
    {20, 0x8001}, {22, 0x0001}, {0, 0x9140},  {22, 0x0000},
};

// The array length is taken from the argument, so a programme can grow without a count to
// maintain. The first failing write ends the run, leaving the rows before it in effect.
template <size_t N>
int32_t RunProgramme(gqb_hw* hw, const PhyWrite (&programme)[N], const char* caller) {
    for (const PhyWrite& w : programme) {
        int32_t ret = WritePhy(hw, w.reg, w.value);
        if (ret != GQB_SUCCESS) return ret;
    }
    int32_t ret = hw->phy.ops.commit(hw);
    if (ret != GQB_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Error committing the PHY changes\n",
                             caller);
        return ret;
    }
    // The PHY needs this time after the commit before it is used. Each run therefore blocks the
    // caller for at least a second, also when it is started by an SGMII reset.
    gqb_msec_delay(1000);
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_initialize_M88E1512_phy(gqb_hw* hw) {
    GQB_ENTER();
    // Other PHYs are left untouched and count as success, so a caller need not test the identifier
    // first.
    if (hw->phy.id != GQB_M88E_ID_DD0) return GQB_SUCCESS;
    return RunProgramme(hw, kM88E1512Programme, __func__);
}

int32_t gqb_initialize_M88E1543_phy(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.id != GQB_M88E_ID_EA0) return GQB_SUCCESS;
    return RunProgramme(hw, kM88E1543Programme, __func__);
}

// ---- Link set-up, SerDes/PCS link, energy-efficient Ethernet ------------------------------------

int32_t gqb_get_cfg_done_felko(gqb_hw* hw) {
    GQB_ENTER();
    // Each port has its own completion bit, starting at 0x40000: port 3 waits for 0x200000.
    // Numbers above 3 use the bit of port 0.
    const uint32_t mask = 0x40000u << (hw->bus.func <= 3 ? hw->bus.func : 0);
    uint32_t poll = 0;
    for (; poll < kCfgDonePolls; ++poll) {
        if (gqb_read_reg(hw, kMngCfgStatus) & mask) break;
        gqb_msec_delay(1);
    }
    // A timeout of about 100 ms is logged but not returned, so a board on which the bit does not
    // appear still comes up.
    if (poll == kCfgDonePolls) GQB_DEBUG("MNG configuration cycle has not completed.\n");
    // Without an NVM nothing has loaded the settings of this PHY, so the driver runs the script
    // itself. It has to come after the wait, when the hardware has finished its own configuration.
    if ((gqb_read_reg(hw, GQB_EECD) & kEecdPresent) == 0 && hw->phy.type == gqb_phy_rimb_3)
        (void)gqb_phy_init_script_rimb3(hw);
    return GQB_SUCCESS;
}

int32_t gqb_get_link_up_info_felko(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    if (Copper(hw)) return gqb_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    return gqb_get_pcs_speed_and_duplex_felko(hw, speed, duplex);
}

int32_t gqb_get_pcs_speed_and_duplex_felko(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    const uint32_t lstat = gqb_read_reg(hw, GQB_PCS_LSTAT);
    // No link is not an error: speed and duplex are 0 and the code is success. Callers learn the
    // state from serdes_has_link, as gqb_check_for_link_felko does.
    if ((lstat & kPcsLstatLink) == 0) {
        hw->mac.serdes_has_link = false;
        *speed = 0;
        *duplex = 0;
        return GQB_SUCCESS;
    }
    hw->mac.serdes_has_link = true;
    *speed = (lstat & kPcsLstat1000)  ? GQB_SPEED_1000
             : (lstat & kPcsLstat100) ? GQB_SPEED_100
                                      : GQB_SPEED_10;
    *duplex = (lstat & kPcsLstatFd) ? GQB_FULL_DUPLEX : GQB_HALF_DUPLEX;
    // The 2.5 Gb/s rate is not visible in the PCS status, so STATUS is consulted and overrides the
    // result. One bit has to be set and the other clear: 0x1000 gives 2500, while 0x3000 keeps the
    // speed found above.
    if (hw->mac.type == gqb_telvo) {
        const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
        if ((status & kStatus2500Set) && (status & kStatus2500Clear) == 0) {
            *speed = GQB_SPEED_2500;
            *duplex = GQB_FULL_DUPLEX;
            GQB_DEBUG("2500 Mbs, ");
            GQB_DEBUG("Full Duplex\n");
        }
    }
    return GQB_SUCCESS;
}

int32_t gqb_check_for_link_felko(gqb_hw* hw) {
    GQB_ENTER();
    if (Copper(hw)) return gqb_check_for_copper_link_generic(hw);
    uint16_t speed = 0, duplex = 0;
    (void)gqb_get_pcs_speed_and_duplex_felko(hw, &speed, &duplex);
    // A true get_link_status means that the link still has to be looked for, so the flag is the
    // inverse of the link state. The speed and duplex read above are not used; the call is made
    // for its update of serdes_has_link.
    hw->mac.get_link_status = !hw->mac.serdes_has_link;
    const int32_t ret = gqb_config_fc_after_link_up_generic(hw);
    if (ret != GQB_SUCCESS) GQB_DEBUG("Error configuring flow control\n");
    return ret;
}

int32_t gqb_check_for_link_media_swap(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = WritePhy(hw, kPhyPage, 0);
    if (ret == GQB_SUCCESS) ret = ReadPhy(hw, kPhyStatusReg, &data);
    if (ret != GQB_SUCCESS) return ret;
    // The status register exists on page 0 and on page 1, one for each medium. A link on page 1
    // takes precedence, since it overwrites the value noted for page 0.
    int port = (data & kPhyStatusLink) ? 1 : 0;
    ret = WritePhy(hw, kPhyPage, 1);
    if (ret == GQB_SUCCESS) ret = ReadPhy(hw, kPhyStatusReg, &data);
    if (ret != GQB_SUCCESS) return ret;
    if (data & kPhyStatusLink) port = 2;

    // The link check has to run with the page of the active medium selected. For port 1 page 0 is
    // chosen first; otherwise page 1 is still selected from the read above, and page 0 is restored
    // after the check. In both cases the PHY is left on page 0. The result of the link check is
    // dropped, so an error here means a failed PHY access.
    if (port == 1) {
        ret = WritePhy(hw, kPhyPage, 0);
        if (ret != GQB_SUCCESS) return ret;
        (void)gqb_check_for_link_felko(hw);
    } else {
        (void)gqb_check_for_link_felko(hw);
        ret = WritePhy(hw, kPhyPage, 0);
        if (ret != GQB_SUCCESS) return ret;
    }
    return GQB_SUCCESS;
}

void gqb_power_up_serdes_link_felko(gqb_hw* hw) {
    GQB_ENTER();
    // Ports with an internal copper PHY have nothing to power here. The flush and the 1 ms delay
    // let the change take effect before the caller goes on to the link registers.
    if (!SerdesOrSgmii(hw)) return;
    gqb_write_reg(hw, kPcsCfg, gqb_read_reg(hw, kPcsCfg) | kPcsCfgEnable);
    gqb_write_reg(hw, GQB_CTRL_EXT, gqb_read_reg(hw, GQB_CTRL_EXT) & ~kCtrlExtSdp3);
    gqb_write_flush(hw);
    gqb_msec_delay(1);
}

void gqb_shutdown_serdes_link_felko(gqb_hw* hw) {
    GQB_ENTER();
    // While management traffic passes through the port the link is kept up, so a return from this
    // function does not prove that the power is off.
    if (!SerdesOrSgmii(hw) || gqb_enable_mng_pass_thru(hw)) return;
    gqb_write_reg(hw, kPcsCfg, gqb_read_reg(hw, kPcsCfg) & ~kPcsCfgEnable);
    gqb_write_reg(hw, GQB_CTRL_EXT, gqb_read_reg(hw, GQB_CTRL_EXT) | kCtrlExtSdp3);
    gqb_write_flush(hw);
    gqb_msec_delay(1);
}

int32_t gqb_setup_copper_link_felko(gqb_hw* hw) {
    GQB_ENTER();
    // The MAC must not force speed and duplex on a copper port, because it takes them from the
    // PHY; the set-link-up bit is what allows the link at all.
    gqb_write_reg(hw, GQB_CTRL, (gqb_read_reg(hw, GQB_CTRL) & ~kCtrlForceSpeedDuplex) | kCtrlSlu);
    const uint32_t type = hw->mac.type;
    if (type == gqb_felme || type == gqb_telva || type == gqb_sabri || type == gqb_sabri_otp)
        gqb_write_reg(hw, kPhpm, gqb_read_reg(hw, kPhpm) & ~kPhpmGoLinkD);
    // Called without a test, because for an internal PHY it returns success at once. For an SGMII
    // PHY the PCS between MAC and PHY has to be configured before the PHY behind it is reset.
    int32_t ret = gqb_setup_serdes_link_felko(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->dev_spec.felko.sgmii_active && !hw->phy.reset_disable) {
        // Gives the SGMII PHY time to answer after power-up, since the reset is carried out by
        // register writes to it. Setting reset_disable skips both the wait and the reset.
        gqb_msec_delay(300);
        ret = hw->phy.ops.reset(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error resetting the PHY.\n");
            return ret;
        }
    }
    // The set-up routine follows the PHY found during initialisation. For m88 parts the identifier
    // decides between the gen2 routine and the older one, and CC0 and CD0 take the default. An
    // unknown PHY type is an error, because the generic step below expects a configured PHY.
    switch (hw->phy.type) {
        case gqb_phy_m88:
        case gqb_phy_sabri:
            switch (hw->phy.id) {
                case GQB_M88E_ID_C00:
                case GQB_M88E_ID_C90:
                case GQB_M88E_ID_DC0:
                case GQB_M88E_ID_DD0:
                case GQB_M88E_ID_DF0:
                case GQB_M88E_ID_EA0:
                    ret = gqb_copper_link_setup_m88_gen2(hw);
                    break;
                default:
                    ret = gqb_copper_link_setup_m88(hw);
                    break;
            }
            break;
        case gqb_phy_rimb_3:
            ret = gqb_copper_link_setup_rimb(hw);
            break;
        case gqb_phy_felme:
            ret = gqb_copper_link_setup_felma(hw);
            break;
        default:
            ret = GQB_ERR_PHY;
            break;
    }
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_setup_serdes_link_felko(gqb_hw* hw) {
    GQB_ENTER();
    if (!SerdesOrSgmii(hw)) return GQB_SUCCESS;
    const uint32_t type = hw->mac.type;
    gqb_write_reg(hw, GQB_MPHY_ADDR_CTRL, 0x400);
    gqb_write_reg(hw, GQB_CTRL_EXT, gqb_read_reg(hw, GQB_CTRL_EXT) & ~kCtrlExtSdp3);

    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL) | kCtrlSlu;
    if (type == gqb_felko || type == gqb_felku) ctrl |= kCtrlSerdesFelko;
    uint32_t lctl = gqb_read_reg(hw, GQB_PCS_LCTL);
    bool autoneg = hw->mac.autoneg;
    // SGMII always negotiates, whatever mac.autoneg says, and without the timeout bit, so the PCS
    // does not give up while the PHY is still finding its partner.
    if (LinkMode(hw) == kCtrlExtLinkSgmii) {
        autoneg = true;
        lctl &= ~kPcsLctlAnTimeout;
    } else {
        // The plain SerDes mode rules out negotiation. In the SFP mode mac.autoneg decides, and on
        // felko and felku an NVM bit can still force the link. An NVM error returns before CTRL
        // and the PCS registers are written.
        if (LinkMode(hw) == kCtrlExtLinkSerdes) autoneg = false;
        if (type == gqb_felko || type == gqb_felku) {
            uint16_t word = 0;
            int32_t ret = ReadNvmWord(hw, GQB_NVM_COMPAT, &word);
            if (ret != GQB_SUCCESS) {
                GQB_DEBUG("NVM Read Error\n");
                return ret;
            }
            if (word & kNvmSerdesForce) autoneg = false;
        }
        // Forced values go into the MAC even when the PCS negotiates: on these links 1000 Mb/s
        // full duplex is the setting in use, and negotiation settles flow control.
        ctrl |= kCtrlSerdesForced;
        lctl |= kPcsLctlForced;
    }
    gqb_write_reg(hw, GQB_CTRL, ctrl);

    if (!autoneg) {
        lctl = (lctl & kPcsLctlForcedKeep) | kPcsLctlForcedSet;
        GQB_DEBUG("Configuring Forced Link:PCS_LCTL=0x%08X\n", lctl);
    } else {
        lctl = (lctl & kPcsLctlAnKeep) | kPcsLctlAnSet;
        // The old pause bits are removed first, so a mode without pause advertises none.
        // Receive-only pause has no advertisement of its own in the standard: both bits are
        // offered, as for full flow control, and the outcome is narrowed once the link is up.
        // Transmit-only pause offers the asymmetric bit alone.
        uint32_t anadv = gqb_read_reg(hw, GQB_PCS_ANADV) & ~kPcsAnadvPauseMask;
        if (hw->fc.requested_mode == GQB_FC_FULL || hw->fc.requested_mode == GQB_FC_RX_PAUSE)
            anadv |= kPcsAnadvBoth;
        else if (hw->fc.requested_mode == GQB_FC_TX_PAUSE)
            anadv |= kPcsAnadvAsym;
        gqb_write_reg(hw, GQB_PCS_ANADV, anadv);
        GQB_DEBUG("Configuring Autoneg:PCS_LCTL=0x%08X\n", lctl);
    }
    gqb_write_reg(hw, GQB_PCS_LCTL, lctl);
    // On a forced link no partner announces its abilities, so flow control is set in the MAC
    // directly. With SGMII the result comes from the PHY instead.
    if (!autoneg && !hw->dev_spec.felko.sgmii_active) (void)gqb_force_mac_fc_generic(hw);
    return GQB_SUCCESS;
}

int32_t gqb_set_eee_telva(gqb_hw* hw, bool adv1g, bool adv100m) {
    GQB_ENTER();
    // Older types and ports without copper succeed with no register touched, so success does not
    // mean that the feature is on.
    if (hw->mac.type < gqb_telva || !Copper(hw)) return GQB_SUCCESS;
    uint32_t ipcnfg = gqb_read_reg(hw, kIpcnfg);
    uint32_t eeer = gqb_read_reg(hw, kEeer);
    // The feature can be switched off for the whole device by eee_disable, and the two arguments
    // are then ignored. When it is allowed, each speed is set or cleared on its own, so an earlier
    // advertisement does not survive a call that leaves it out.
    if (!hw->dev_spec.felko.eee_disable) {
        ipcnfg = adv100m ? ipcnfg | kIpcnfgEee100 : ipcnfg & ~kIpcnfgEee100;
        ipcnfg = adv1g ? ipcnfg | kIpcnfgEee1g : ipcnfg & ~kIpcnfgEee1g;
        eeer |= kEeerEnable;
        if (gqb_read_reg(hw, kEeeSu) & kEeeSuLpiClockStop)
            GQB_DEBUG("LPI Clock Stop Bit should not be set!\n");
    } else {
        ipcnfg &= ~(kIpcnfgEee100 | kIpcnfgEee1g);
        eeer &= ~kEeerEnable;
    }
    gqb_write_reg(hw, kIpcnfg, ipcnfg);
    gqb_write_reg(hw, kEeer, eeer);
    (void)gqb_read_reg(hw, kIpcnfg);
    (void)gqb_read_reg(hw, kEeer);
    return GQB_SUCCESS;
}

namespace {

bool TelvoEeePhy(const gqb_hw* hw) {
    return Copper(hw) && (hw->phy.id == GQB_M88E_ID_EA0 || hw->phy.id == GQB_M88E_ID_DD0);
}

}  // namespace

int32_t gqb_set_eee_telvo(gqb_hw* hw, bool adv1g, bool adv100m) {
    GQB_ENTER();
    if (!TelvoEeePhy(hw)) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = GQB_SUCCESS;
    if (!hw->dev_spec.felko.eee_disable) {
        // A bit on page 0x12 of the PHY is set first. Page 0 must be selected again before the
        // extended register access that follows. Each step runs only if the one before it
        // succeeded, and the first error is returned.
        ret = WritePhy(hw, kPhyPage, 0x12);
        if (ret == GQB_SUCCESS) ret = ReadPhy(hw, 0, &data);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, 0, static_cast<uint16_t>(data | 0x1));
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kPhyPage, 0);
        if (ret == GQB_SUCCESS)
            ret = gqb_read_xmdio_reg(hw, kMmdEeeAdvertisement, kMmdAutoneg, &data);
        if (ret != GQB_SUCCESS) return ret;
        // Both bits are settled in one value: with adv1g alone, a reading of 0x0002 becomes
        // 0x0004. The other bits of the advertisement register are preserved.
        data = adv100m ? data | kMmdEee100 : data & ~kMmdEee100;
        data = adv1g ? data | kMmdEee1g : data & ~kMmdEee1g;
        return gqb_write_xmdio_reg(hw, kMmdEeeAdvertisement, kMmdAutoneg, data);
    }
    ret = gqb_read_xmdio_reg(hw, kMmdEeeAdvertisement, kMmdAutoneg, &data);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_write_xmdio_reg(hw, kMmdEeeAdvertisement, kMmdAutoneg,
                               static_cast<uint16_t>(data & ~(kMmdEee100 | kMmdEee1g)));
}

int32_t gqb_get_eee_status_telvo(gqb_hw* hw, bool* status) {
    GQB_ENTER();
    // For other PHYs, and after a failed read, *status is not written. The caller has to give it a
    // value beforehand.
    if (!TelvoEeePhy(hw)) return GQB_SUCCESS;
    uint16_t data = 0;
    const int32_t ret = gqb_read_xmdio_reg(hw, kMmdPcsStatus, kMmdPcs, &data);
    if (ret == GQB_SUCCESS) *status = (data & kMmdLpiIndications) != 0;
    return ret;
}

// ---- Bit-banged I2C -----------------------------------------------------------------------------

int32_t gqb_set_i2c_bb(gqb_hw* hw) {
    GQB_ENTER();
    // The pins are handed to the I2C function first and bit-banging is switched on second. The two
    // active-low output enables are set with it, so that both lines start released and no edge is
    // driven onto the bus.
    gqb_write_reg(hw, GQB_CTRL_EXT, gqb_read_reg(hw, GQB_CTRL_EXT) | kCtrlExtI2cEnable);
    gqb_write_flush(hw);
    gqb_write_reg(hw, kI2cParams,
                  gqb_read_reg(hw, kI2cParams) | kI2cBbEnable | kI2cDataOeN | kI2cClkOeN);
    gqb_write_flush(hw);
    return GQB_SUCCESS;
}

namespace {

// The flush makes the new level reach the pins before the delay begins, so that the delay measures
// time on the bus and not time in a write buffer.
void WriteI2c(gqb_hw* hw, uint32_t i2cctl, uint32_t usec) {
    gqb_write_reg(hw, kI2cParams, i2cctl);
    gqb_write_flush(hw);
    gqb_usec_delay(usec);
}

}  // namespace

void gqb_raise_i2c_clk(gqb_hw* hw, uint32_t* i2cctl) {
    *i2cctl = (*i2cctl | kI2cClkOut) & ~kI2cClkOeN;
    // The caller's copy of the register is updated along with the hardware. The next step builds
    // on that copy, so a sequence has to hand the same variable from call to call.
    WriteI2c(hw, *i2cctl, 1);
}

void gqb_lower_i2c_clk(gqb_hw* hw, uint32_t* i2cctl) {
    *i2cctl &= ~(kI2cClkOut | kI2cClkOeN);
    WriteI2c(hw, *i2cctl, 1);
}

int32_t gqb_set_i2c_data(gqb_hw* hw, uint32_t* i2cctl, bool data) {
    *i2cctl = data ? *i2cctl | kI2cDataOut : *i2cctl & ~kI2cDataOut;
    *i2cctl = (*i2cctl & ~kI2cDataOeN) | kI2cClkOeN;
    // The data line is driven while the clock output is released, then given 3 us to settle.
    // Reading it back shows whether the line really follows: a 1 that reads as 0 means that
    // another device holds it low. The caller's copy is replaced by the value read.
    WriteI2c(hw, *i2cctl, 3);
    *i2cctl = gqb_read_reg(hw, kI2cParams);
    if (gqb_get_i2c_data(i2cctl) != data) {
        GQB_DEBUG("Error - I2C data was not set to %X.\n", data ? 1u : 0u);
        return GQB_ERR_I2C;
    }
    return GQB_SUCCESS;
}

bool gqb_get_i2c_data(uint32_t* i2cctl) {
    return (*i2cctl & kI2cDataIn) != 0;
}

void gqb_i2c_start(gqb_hw* hw) {
    GQB_ENTER();
    // A start condition is the data line falling while the clock is high. Both lines are therefore
    // brought high first, which also makes a repeated start possible in the middle of a transfer,
    // and the clock ends low, ready for the first bit.
    uint32_t i2cctl = gqb_read_reg(hw, kI2cParams);
    (void)gqb_set_i2c_data(hw, &i2cctl, true);
    gqb_raise_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(5);
    (void)gqb_set_i2c_data(hw, &i2cctl, false);
    gqb_usec_delay(4);
    gqb_lower_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(5);
}

void gqb_i2c_stop(gqb_hw* hw) {
    GQB_ENTER();
    // A stop condition is the data line rising while the clock is high, so data has to be low
    // before the clock goes up. Afterwards both lines are high and the bus is idle.
    uint32_t i2cctl = gqb_read_reg(hw, kI2cParams);
    (void)gqb_set_i2c_data(hw, &i2cctl, false);
    gqb_raise_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(4);
    (void)gqb_set_i2c_data(hw, &i2cctl, true);
    gqb_usec_delay(5);
}

void gqb_i2c_bus_clear(gqb_hw* hw) {
    GQB_ENTER();
    gqb_i2c_start(hw);
    uint32_t i2cctl = gqb_read_reg(hw, kI2cParams);
    (void)gqb_set_i2c_data(hw, &i2cctl, true);
    // Nine clocks with data high let a slave that is stuck in a byte shift out its remaining bits
    // and then see no acknowledge. The start and stop that follow bring the bus back to idle.
    for (int pulse = 0; pulse < 9; ++pulse) {
        gqb_raise_i2c_clk(hw, &i2cctl);
        gqb_usec_delay(4);
        gqb_lower_i2c_clk(hw, &i2cctl);
        gqb_usec_delay(5);
    }
    gqb_i2c_start(hw);
    gqb_i2c_stop(hw);
}

int32_t gqb_clock_out_i2c_bit(gqb_hw* hw, bool data) {
    uint32_t i2cctl = gqb_read_reg(hw, kI2cParams);
    // Data has to be in place before the clock rises, since a change during the high phase would
    // be read as a start or stop. If the line does not follow, no clock pulse is given.
    if (gqb_set_i2c_data(hw, &i2cctl, data) != GQB_SUCCESS) {
        GQB_DEBUG("I2C data was not set to %X\n", data ? 1u : 0u);
        return GQB_ERR_I2C;
    }
    gqb_raise_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(4);
    gqb_lower_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(5);
    return GQB_SUCCESS;
}

int32_t gqb_clock_in_i2c_bit(gqb_hw* hw, bool* data) {
    uint32_t i2cctl = gqb_read_reg(hw, kI2cParams);
    gqb_raise_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(4);
    // The register is read again at the end of the high phase, when the slave's bit is stable; the
    // earlier copy was taken before the clock rose. The data output has to be released already, as
    // gqb_clock_out_i2c_byte does when it ends.
    i2cctl = gqb_read_reg(hw, kI2cParams);
    *data = gqb_get_i2c_data(&i2cctl);
    gqb_lower_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(5);
    return GQB_SUCCESS;
}

int32_t gqb_clock_out_i2c_byte(gqb_hw* hw, uint8_t data) {
    GQB_ENTER();
    int32_t ret = GQB_SUCCESS;
    // The highest bit goes first: 0xA0 is sent as 1, 0, 1, 0, 0, 0, 0, 0. A bit that fails stops
    // the byte, but the data line is still released below, so a failed byte does not keep holding
    // the bus.
    for (int bit = 7; bit >= 0 && ret == GQB_SUCCESS; --bit)
        ret = gqb_clock_out_i2c_bit(hw, ((data >> bit) & 1) != 0);
    // Release the data line for the slave's acknowledge.
    gqb_write_reg(hw, kI2cParams, gqb_read_reg(hw, kI2cParams) | kI2cDataOeN);
    gqb_write_flush(hw);
    return ret;
}

int32_t gqb_clock_in_i2c_byte(gqb_hw* hw, uint8_t* data) {
    GQB_ENTER();
    *data = 0;
    // Filled from the top bit down, in the order of arrival: a 1 followed by seven zeros gives
    // 0x80. The acknowledge is left to the caller, which knows whether more bytes follow.
    for (int bit = 7; bit >= 0; --bit) {
        bool value = false;
        (void)gqb_clock_in_i2c_bit(hw, &value);
        *data = static_cast<uint8_t>(*data | (value ? 1u : 0u) << bit);
    }
    return GQB_SUCCESS;
}

int32_t gqb_get_i2c_ack(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t i2cctl = gqb_read_reg(hw, kI2cParams);
    gqb_raise_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(4);
    bool clock_high = false;
    // A slow slave may hold the clock low after it has been released, so the level is polled up to
    // ten times, 1 us apart. The acknowledge is then taken from the same reading in which the
    // clock was seen high.
    for (int poll = 0; poll < 10 && !clock_high; ++poll) {
        i2cctl = gqb_read_reg(hw, kI2cParams);
        clock_high = (i2cctl & kI2cClkIn) != 0;
        if (!clock_high) gqb_usec_delay(1);
    }
    if (!clock_high) return GQB_ERR_I2C;
    int32_t ret = GQB_SUCCESS;
    if (gqb_get_i2c_data(&i2cctl)) {
        GQB_DEBUG("I2C ack was not received.\n");
        ret = GQB_ERR_I2C;
    }
    gqb_lower_i2c_clk(hw, &i2cctl);
    gqb_usec_delay(5);
    return ret;
}

namespace {

// One transfer with the bus semaphore held; the first failing step's code.
int32_t ReadTransfer(gqb_hw* hw, uint8_t offset, uint8_t device, uint8_t* data) {
    // A read is a short write that sets the offset, followed by a repeated start and the read
    // proper. The lowest address bit selects the direction, so device 0xA0 is addressed as 0xA1
    // the second time. A stop is sent only on success; after a failure the caller recovers with
    // gqb_i2c_bus_clear.
    gqb_i2c_start(hw);
    int32_t ret = gqb_clock_out_i2c_byte(hw, device);
    if (ret == GQB_SUCCESS) ret = gqb_get_i2c_ack(hw);
    if (ret == GQB_SUCCESS) ret = gqb_clock_out_i2c_byte(hw, offset);
    if (ret == GQB_SUCCESS) ret = gqb_get_i2c_ack(hw);
    if (ret != GQB_SUCCESS) return ret;
    gqb_i2c_start(hw);
    ret = gqb_clock_out_i2c_byte(hw, static_cast<uint8_t>(device | 1));
    if (ret == GQB_SUCCESS) ret = gqb_get_i2c_ack(hw);
    if (ret == GQB_SUCCESS) ret = gqb_clock_in_i2c_byte(hw, data);
    if (ret == GQB_SUCCESS) ret = gqb_clock_out_i2c_bit(hw, true);  // no acknowledge: last byte
    if (ret == GQB_SUCCESS) gqb_i2c_stop(hw);
    return ret;
}

}  // namespace

int32_t gqb_read_i2c_byte_generic(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr,
                                  uint8_t* data) {
    GQB_ENTER();
    // Makes up to nine attempts with a pause of 100 ms after each failure. The semaphore is taken
    // for each attempt and given back before the pause, so other owners get the bus in between.
    // The PHY0 bit is used for every port. Failing to get the semaphore ends the call at once with
    // its own code.
    for (uint32_t attempt = 1;; ++attempt) {
        if (hw->mac.ops.acquire_swfw_sync(hw, GQB_SWFW_PHY0_SM) != GQB_SUCCESS)
            return GQB_ERR_I2C_SWFW_SYNC;
        const int32_t ret = ReadTransfer(hw, byte_offset, dev_addr, data);
        hw->mac.ops.release_swfw_sync(hw, GQB_SWFW_PHY0_SM);
        if (ret == GQB_SUCCESS) return GQB_SUCCESS;
        gqb_msec_delay(100);
        gqb_i2c_bus_clear(hw);
        if (attempt == kI2cReadAttempts) {
            GQB_DEBUG("I2C byte read error.\n");
            // The resource was given back after the failed attempt, before the pause. A second
            // release would clear the bit although this port no longer holds it, taking it from
            // whichever owner of the bus took it since: it is released once.
            return ret;
        }
        GQB_DEBUG("I2C byte read error - Retrying.\n");
    }
}

int32_t gqb_write_i2c_byte_generic(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr,
                                   uint8_t data) {
    GQB_ENTER();
    // A write is attempted once and not repeated, unlike a read. The semaphore is held over the
    // recovery too and is returned on both outcomes, so a caller that wants to retry can simply
    // call again.
    if (hw->mac.ops.acquire_swfw_sync(hw, GQB_SWFW_PHY0_SM) != GQB_SUCCESS)
        return GQB_ERR_I2C_SWFW_SYNC;
    gqb_i2c_start(hw);
    int32_t ret = gqb_clock_out_i2c_byte(hw, dev_addr);
    if (ret == GQB_SUCCESS) ret = gqb_get_i2c_ack(hw);
    if (ret == GQB_SUCCESS) ret = gqb_clock_out_i2c_byte(hw, byte_offset);
    if (ret == GQB_SUCCESS) ret = gqb_get_i2c_ack(hw);
    if (ret == GQB_SUCCESS) ret = gqb_clock_out_i2c_byte(hw, data);
    if (ret == GQB_SUCCESS) ret = gqb_get_i2c_ack(hw);
    if (ret == GQB_SUCCESS) {
        gqb_i2c_stop(hw);
    } else {
        gqb_i2c_bus_clear(hw);
        GQB_DEBUG("I2C byte write error.\n");
    }
    hw->mac.ops.release_swfw_sync(hw, GQB_SWFW_PHY0_SM);
    return ret;
}

// ---- Thermal sensors ----------------------------------------------------------------------------

namespace {

// Both tables are indexed by the two-bit sensor index from the NVM, so the four entries cover all
// values it can have and no range check is needed. They must keep the same order, as one index
// selects a sensor's temperature and its limit.
constexpr uint8_t kSensorTemperature[4] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t kSensorLimit[4] = {0x20, 0x19, 0x1A, 0x30};

constexpr uint16_t kEtsTypeMask = 0x38;
constexpr uint16_t kEtsCountMask = 0x7;
constexpr uint16_t kEtsDeltaMask = 0x7C0;
constexpr uint32_t kEtsDeltaShift = 6;
constexpr uint16_t kEtsDataLimit = 0xFF;
constexpr uint16_t kEtsDataIndexMask = 0x300;
constexpr uint32_t kEtsDataIndexShift = 8;
constexpr uint16_t kEtsDataLocationMask = 0x3C00;
constexpr uint32_t kEtsDataLocationShift = 10;

bool ThermalPort(const gqb_hw* hw) {
    // Other types and ports get GQB_NOT_SUPPORTED from both thermal functions, before anything is
    // read or written.
    return hw->mac.type == gqb_telva && hw->bus.func == 0;
}

// The configuration pointer and word: 0 with *none set when the NVM has no block, 14 for a block
// of another type.
int32_t ThermalConfig(gqb_hw* hw, uint16_t* pointer, uint16_t* config, bool* none) {
    *none = false;
    (void)gqb_read_nvm(hw, GQB_NVM_ETS_CFG, 1, pointer);
    // A pointer of all zeros or all ones is blank NVM and means that no block exists. This is not
    // an error: the callers return success with just the internal sensor handled.
    if (*pointer == 0x0000 || *pointer == 0xFFFF) {
        *none = true;
        return GQB_SUCCESS;
    }
    (void)gqb_read_nvm(hw, *pointer, 1, config);
    if (*config & kEtsTypeMask) return GQB_NOT_SUPPORTED;
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_get_thermal_sensor_data_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (!ThermalPort(hw)) return GQB_NOT_SUPPORTED;
    gqb_thermal_sensor* data = hw->mac.thermal_sensor_data;
    // Entry 0 is the sensor inside the controller, read from a register before the NVM is looked
    // at. It is therefore valid even when there is no configuration block or the block is of
    // another type.
    data[0].temp = static_cast<uint8_t>(gqb_read_reg(hw, kThermalTemp));
    uint16_t pointer = 0, config = 0;
    bool none = false;
    int32_t ret = ThermalConfig(hw, &pointer, &config, &none);
    if (ret != GQB_SUCCESS || none) return ret;
    uint16_t count = config & kEtsCountMask;
    // The count can be as high as 7 and comes from the NVM, so it is limited to the size of the
    // result array before it is used as an index.
    if (count > GQB_THERMAL_SENSORS) count = GQB_THERMAL_SENSORS;
    for (uint16_t i = 1; i < count; ++i) {
        uint16_t word = 0;
        (void)gqb_read_nvm(hw, static_cast<uint16_t>(pointer + i), 1, &word);
        // Each sensor has one word after the configuration word. For 0x0964 the index is 1 and the
        // location is 2. A location of 0 marks an unused entry, whose temperature is left as it
        // was.
        const uint16_t index = (word & kEtsDataIndexMask) >> kEtsDataIndexShift;
        const uint16_t location = (word & kEtsDataLocationMask) >> kEtsDataLocationShift;
        if (location != 0)
            (void)hw->phy.ops.read_i2c_byte(hw, kSensorTemperature[index],
                                            GQB_I2C_THERMAL_SENSOR_ADDR, &data[i].temp);
    }
    return GQB_SUCCESS;
}

int32_t gqb_init_thermal_sensor_thresh_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (!ThermalPort(hw)) return GQB_NOT_SUPPORTED;
    gqb_thermal_sensor* data = hw->mac.thermal_sensor_data;
    // The whole array is cleared first, so sensors that are not configured show location 0 and
    // zero limits. This also wipes temperatures read earlier.
    std::memset(data, 0, sizeof(gqb_thermal_sensor) * GQB_THERMAL_SENSORS);
    data[0].location = 1;
    data[0].caution_thresh = static_cast<uint8_t>(gqb_read_reg(hw, kThermalCaution));
    data[0].max_op_thresh = static_cast<uint8_t>(gqb_read_reg(hw, kThermalMaxOp));
    uint16_t pointer = 0, config = 0;
    bool none = false;
    int32_t ret = ThermalConfig(hw, &pointer, &config, &none);
    if (ret != GQB_SUCCESS || none) return ret;
    // A configuration word of 0x0282 describes two sensors and a distance of 10 between the two
    // limits of each.
    const uint16_t delta = (config & kEtsDeltaMask) >> kEtsDeltaShift;
    const uint16_t count = config & kEtsCountMask;
    // The limit is programmed into each sensor listed, also one that has no place in the array or
    // no location. Only the copy kept in memory is guarded by the test on i, which protects the
    // array.
    for (uint16_t i = 1; i <= count; ++i) {
        uint16_t word = 0;
        (void)gqb_read_nvm(hw, static_cast<uint16_t>(pointer + i), 1, &word);
        const uint16_t index = (word & kEtsDataIndexMask) >> kEtsDataIndexShift;
        const uint16_t location = (word & kEtsDataLocationMask) >> kEtsDataLocationShift;
        const uint8_t limit = static_cast<uint8_t>(word & kEtsDataLimit);
        (void)hw->phy.ops.write_i2c_byte(hw, kSensorLimit[index], GQB_I2C_THERMAL_SENSOR_ADDR,
                                         limit);
        if (i < GQB_THERMAL_SENSORS && location != 0) {
            data[i].location = static_cast<uint8_t>(location);
            data[i].caution_thresh = limit;
            // The operating limit lies below the caution limit by the common distance: a word of
            // 0x0964 has a limit of 100, and with a distance of 10 the result is 90.
            data[i].max_op_thresh = static_cast<uint8_t>(limit - delta);
        }
    }
    return GQB_SUCCESS;
}
