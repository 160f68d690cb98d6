// The tarke controller: the operation tables its start-up fills, the link capabilities of its
// link modes, the link set-up (with the laser of multispeed optics and the smart-speed retries
// on backplanes), the link control register guarded against the firmware's link manager, the
// reset with its saved link settings, the optical-module set-up from the EEPROM, the two start
// routines, the EEPROM reads by address range, the protected blocks, the firmware checks, the
// analog registers and the module bus that its QSFP+ device shares between the ports.
#include "chipcode/tenx/tenx_tarke.h"

#include <initializer_list>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_mbx.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"

// Drives one controller through function tables: start-up fills them with generic routines and
// then overrides entries, and PHY set-up revises the link entries once the PHY or module is known.
// Link requests are cut down to the modes the hardware offers and end in a guarded write of the
// link control register, followed by a pipeline reset. The first hardware reset saves the link
// settings; later resets put them back, and the link code reads the saved copy to know the full
// set of modes. A semaphore shared with the firmware covers link control whenever the EEPROM says
// the link manager is on. The EEPROM read entry therefore has to work before link control is
// touched.
const tenx_protected_block tenx_protected_blocks_tarke[15] = {
    {0x07, 0x8, 1, 1, 1, 0x0100, nullptr},    {0x08, 0x8, 1, 1, 1, 0x0100, nullptr},
    {0x09, 0x1, 1, 1, 3, 0xFFFF, nullptr},    {0x0A, 0x1, 1, 1, 3, 0xFFFF, nullptr},
    {0x09, 0x200, 1, 0, 0, 0xFFFF, nullptr},  {0x0A, 0x200, 1, 0, 0, 0xFFFF, nullptr},
    {0x17, 0x80, 1, 0, 0, 0xFFFF, nullptr},   {0x28, 0x800, 1, 0, 6, 0xFFFF, nullptr},
    {0x27, 0x400, 1, 0, 8, 0xFFFF, nullptr},  {0x30, 0x40, 0, 0, 7, 0xFFFF, nullptr},
    {0x37, 0x2, 1, 0, 6, 0xFFFF, nullptr},    {0x38, 0x20, 0, 0, 1, 0x0003, nullptr},
    {0x06, 0x100, 1, 7, 1, 0x2700, nullptr},  {0x06, 0x20, 1, 0x11, 3, 0xFFFF, nullptr},
    {0x20, 0x1000, 1, 0, 0, 0xFFFF, nullptr},
};

namespace {

// Link control and its modes.
constexpr uint32_t kAutoc = 0x042A0;
// The mode is a three-bit field, so its eight values are 0x2000 apart. Compare it only after
// masking, since the other bits of the register change independently.
constexpr uint32_t kLmsMask = 0xE000;
constexpr uint32_t kLms1gNoAn = 0x0000;
constexpr uint32_t kLms10gNoAn = 0x2000;
constexpr uint32_t kLms1gAn = 0x4000;
constexpr uint32_t kLms10gSerial = 0x6000;
constexpr uint32_t kLmsBackplane = 0x8000;
constexpr uint32_t kLms1g100mNoAn = 0xA000;
constexpr uint32_t kLmsBackplane1gAn = 0xC000;
constexpr uint32_t kLmsBackplaneSgmii = 0xE000;
constexpr uint32_t kAutocAnRestart = 0x1000;
constexpr uint32_t kAutocKrSupp = 0x10000;
constexpr uint32_t kAutocKxSupp = 0x40000000;
constexpr uint32_t kAutocKx4Supp = 0x80000000;
constexpr uint32_t kAutoc1gPma = 0x200;
constexpr uint32_t kAutoc10gPmaMask = 0x180;
constexpr uint32_t kAutoc10gCx4 = 0x100;
constexpr uint32_t kAutoc10gKx4 = 0x80;
constexpr uint32_t kLinks = 0x042A4;
constexpr uint32_t kLinksKxAnComp = 0x80000000;
constexpr uint32_t kAutoc2 = 0x042A8;
constexpr uint32_t kAutoc2SerialMask = 0x30000;
constexpr uint32_t kAutoc2Sfi = 0x20000;
// The 0x50000000 that is set for D3 lies inside this mask, so clearing the mask in the pipeline
// reset or the hardware reset also undoes a link stopped for D3.
constexpr uint32_t kAutoc2LinkDisableMask = 0x70000000;
constexpr uint32_t kAutoc2LinkDisableOnD3 = 0x50000000;
// This half also holds the serial selection (0x30000) and the link-disable bits (0x70000000), so
// the reset code clears the disable bits before it compares or saves the register.
constexpr uint32_t kAutoc2UpperMask = 0xFFFF0000;
constexpr uint32_t kAnlp1 = 0x042B0;
constexpr uint32_t kAnlp1AnStateMask = 0xF0000;
constexpr uint32_t kCorectl = 0x14F00;
constexpr uint32_t kCorectlReadCommand = 0x10000;
constexpr uint32_t kRdrxctl = 0x02F08;
constexpr uint32_t kRttdqsel = 0x04904;
constexpr uint32_t kRttbcnrc = 0x04984;
constexpr uint32_t kCtrlExtNsDis = 0x10000;
constexpr uint32_t kPcieDeviceControl2 = 0xC8;
constexpr uint16_t kCompletionTimeout16To55ms = 0x5;

// Pins.
constexpr uint32_t kEsdpSdp0 = 0x1;   // software request of the shared module bus
constexpr uint32_t kEsdpSdp1 = 0x2;   // the bus granted
constexpr uint32_t kEsdpSdp3 = 0x8;   // transmit laser off
constexpr uint32_t kEsdpSdp5 = 0x20;  // rate select
constexpr uint32_t kEsdpSdp5Dir = 0x2000;
constexpr uint32_t kEsdpSdp0Dir = 0x100;
constexpr uint32_t kEsdpSdp1Dir = 0x200;
constexpr uint32_t kEsdpSdp0Native = 0x10000;
constexpr uint32_t kEsdpSdp1Native = 0x20000;

constexpr uint16_t kFwPointer = 0x0F;
constexpr uint16_t kEepromControl2 = 0x01;
constexpr uint16_t kEepromControl2DisableLinkInD3 = 0x2;
// This is the last word the read register can address: 0x3FFF is 16383, which gives 16384 words
// counting from zero.
constexpr uint32_t kMaxEerdWord = 0x3FFF;
constexpr uint32_t kAutonegPolls = 45;
constexpr uint32_t kSmartSpeedRounds = 3;

// The modes are compared one by one because the top bit of the field is not enough: 0xA000 has it
// too but is a mode without auto-negotiation. A true result means the support bits choose the
// speeds and there is an auto-negotiation to wait for.
bool IsBackplaneMode(uint32_t mode) {
    return mode == kLmsBackplane || mode == kLmsBackplane1gAn || mode == kLmsBackplaneSgmii;
}

// The range test relies on the 1G module types having consecutive values from CU_CORE0 to
// LX_CORE1. A type inserted between them counts as 1G too.
bool Is1gSfp(uint32_t sfp_type) {
    return sfp_type >= TENX_SFP_TYPE_1G_CU_CORE0 && sfp_type <= TENX_SFP_TYPE_1G_LX_CORE1;
}

// Waits for the backplane's auto-negotiation; -14 when it never completes.
int32_t WaitForAutoneg(tenx_hw* hw, const char* routine) {
    // It sleeps before each look, so the shortest wait is 100 ms and the longest is 45 times 100
    // ms, or 4.5 seconds. The caller's name is passed in so that the message shows which operation
    // timed out.
    uint32_t links = 0;
    for (uint32_t i = 0; i < kAutonegPolls; ++i) {
        tenx_msec_delay(100);
        links = tenx_read_reg(hw, kLinks);
        if (links & kLinksKxAnComp) return TENX_SUCCESS;
    }
    tenx_debug("%s: Autoneg did not complete.\n", routine);
    return TENX_ERR_AUTONEG_NOT_COMPLETE;
}

// Reads an EEPROM word through the table; false when it fails.
bool ReadWord(tenx_hw* hw, uint16_t offset, uint16_t* word) {
    // Going through the table means the read uses whichever routine is installed at the time,
    // which is the generic one until start-up replaces the entry.
    return hw->eeprom.ops.read(hw, offset, word) == TENX_SUCCESS;
}

// Zero and 0xFFFF both mean that the EEPROM has no such block. Following either would read
// unrelated words as settings.
bool UsablePointer(uint16_t pointer) {
    return pointer != 0 && pointer != 0xFFFF;
}

// The flush pushes the write out to the device, so that a delay started by the caller is counted
// from the pin change and not from a write still on its way.
void WriteEsdp(tenx_hw* hw, uint32_t esdp) {
    tenx_write_reg(hw, TENX_ESDP, esdp);
    tenx_write_flush(hw);
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

uint32_t tenx_get_media_type_tarke(tenx_hw* hw) {
    // A copper PHY that is already identified outranks the device table. The answer can therefore
    // change after identification, which is why the PHY set-up chooses the link routines again.
    switch (hw->phy.type) {
        case TENX_PHY_TNX:
        case TENX_PHY_BASE_T_1:
        case TENX_PHY_GENERIC:
            return tenx_media_type_copper;
        default:
            break;
    }
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr || row->mac_type != TENX_MAC_TARKE) return tenx_media_type_unknown;
    // This is a side effect of a query: asking for the media type also marks the optics as
    // multispeed, and the choice of link routines reads that mark right after its own media query.
    if (row->flags & TENX_DEVF_MULTISPEED_SOFT) hw->phy.multispeed_fiber = 1;
    return row->media_type;
}

// The generic tables go in first and the tarke entries replace some of them; in the other order
// the generic routines would overwrite the overrides. The status returned is that of the generic
// set-up, and the rest of the tables is filled even when it failed.
int32_t tenx_init_ops_tarke(tenx_hw* hw) {
    TENX_TRACE();
    tenx_init_phy_ops_generic(hw);
    const int32_t status = tenx_init_ops_generic(hw);

    tenx_phy_operations& phy = hw->phy.ops;
    phy.identify = tenx_identify_phy_tarke;
    phy.init = tenx_init_phy_ops_tarke;

    tenx_mac_operations& mac = hw->mac.ops;
    mac.reset_hw = tenx_reset_hw_tarke;
    mac.enable_relaxed_ordering = tenx_enable_relaxed_ordering_gen2;
    mac.get_media_type = tenx_get_media_type_tarke;
    mac.get_supported_physical_layer = tenx_get_supported_physical_layer_tarke;
    mac.disable_sec_rx_path = tenx_disable_sec_rx_path_generic;
    mac.enable_sec_rx_path = tenx_enable_sec_rx_path_generic;
    mac.enable_rx_dma = tenx_enable_rx_dma_tarke;
    mac.read_analog_reg8 = tenx_read_analog_reg8_tarke;
    mac.write_analog_reg8 = tenx_write_analog_reg8_tarke;
    // Revision 0 gets a start routine of its own, which does not go through the generic and
    // second-generation start.
    mac.start_hw = hw->revision_id == 0 ? tenx_start_hw_rev_0_tarke : tenx_start_hw_tarke;
    mac.get_san_mac_addr = tenx_get_san_mac_addr_generic;
    mac.set_san_mac_addr = tenx_set_san_mac_addr_generic;
    mac.get_device_caps = tenx_get_device_caps_generic;
    mac.get_wwn_prefix = tenx_get_wwn_prefix_generic;
    mac.get_fcoe_boot_status = tenx_get_fcoe_boot_status_generic;
    // These two work as a pair: the read may return with the semaphore held, and the write
    // releases it when told so through its locked argument.
    mac.read_link_control = tenx_prot_autoc_read_tarke;
    mac.write_link_control = tenx_prot_autoc_write_tarke;
    mac.set_qsplit = tenx_set_qsplit_generic;
    mac.set_qsplit_san_mac = tenx_set_qsplit_san_mac_generic;
    mac.clear_qsplit = tenx_clear_qsplit_generic;
    mac.insert_mac_addr = tenx_insert_mac_addr_generic;
    hw->mac.rar_highwater = 1;
    mac.set_vfta = tenx_set_vfta_generic;
    mac.set_vlvf = tenx_set_vlvf_generic;
    mac.clear_vfta = tenx_clear_vfta_generic;
    mac.init_uta_tables = tenx_init_uta_tables_generic;
    mac.setup_sfp = tenx_setup_sfp_modules_tarke;
    mac.set_mac_anti_spoofing = tenx_set_mac_anti_spoofing;
    mac.set_vlan_anti_spoofing = tenx_set_vlan_anti_spoofing;
    mac.get_link_capabilities = tenx_get_link_capabilities_tarke;
    mac.check_link = tenx_check_mac_link_generic;
    mac.setup_rxpba = tenx_set_rxpba_generic;
    // This is a first choice, made before the PHY is identified. The PHY set-up and the module
    // set-up make it again when they know more.
    tenx_init_mac_link_ops_tarke(hw);

    hw->mac.mcft_size = 128;
    hw->mac.vft_size = 128;
    hw->mac.num_rar_entries = 128;
    hw->mac.rx_pb_size = 512;
    hw->mac.max_rx_queues = 128;
    hw->mac.max_tx_queues = 128;
    hw->mac.max_msix_vectors = tenx_get_pcie_msix_count_generic(hw);
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row != nullptr && row->variant == TENX_VARIANT_FPGA) hw->mac.fpga_platform = 1;
    hw->mac.arc_subsystem_valid = (tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_FWSM)) & 0xE) != 0;

    hw->mbx.ops.init_params = tenx_init_mbx_params_pf;
    hw->eeprom.ops.read = tenx_read_eeprom_tarke;
    hw->eeprom.ops.read_buffer = tenx_read_eeprom_buffer_tarke;
    hw->eeprom.ops.get_protected_blocks = tenx_get_protected_blocks_tarke;
    mac.set_fw_drv_ver = tenx_set_fw_drv_ver_generic;
    mac.get_thermal_sensor_data = tenx_get_thermal_sensor_data_generic;
    mac.init_thermal_sensor_thresh = tenx_init_thermal_sensor_thresh_generic;
    mac.bypass_rw = tenx_bypass_rw_generic;
    mac.bypass_valid_rd = tenx_bypass_valid_rd_generic;
    mac.bypass_set = tenx_bypass_set_generic;
    mac.bypass_rd_eep = tenx_bypass_rd_eep_generic;
    mac.get_rtrup2tc = tenx_dcb_get_rtrup2tc_generic;
    return status;
}

// The order matters: the bus pins and byte routines must be in place before identification, which
// may have to read the module, and the link routines are chosen after it because they depend on
// what was found. The identification status is returned only at the end, so the tables are filled
// even if it failed.
int32_t tenx_init_phy_ops_tarke(tenx_hw* hw) {
    TENX_TRACE();
    tenx_phy_operations& phy = hw->phy.ops;
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row != nullptr && (row->flags & TENX_DEVF_QSFP_SHARED_BUS)) {
        // Both ports reach the module over one bus, arbitrated on two pins.
        hw->phy.qsfp_shared_i2c_bus = 1;
        uint32_t esdp = tenx_read_reg(hw, TENX_ESDP);
        // Pin 0 becomes an output for the request and pin 1 an input for the grant, both under
        // software control. The request starts low, so the port does not claim the bus before it
        // needs it.
        esdp |= kEsdpSdp0Dir;
        esdp &= ~(kEsdpSdp1Dir | kEsdpSdp0 | kEsdpSdp0Native | kEsdpSdp1Native);
        WriteEsdp(hw, esdp);
        phy.read_i2c_byte = tenx_read_i2c_byte_tarke;
        phy.write_i2c_byte = tenx_write_i2c_byte_tarke;
    }
    const int32_t status = phy.identify(hw);
    tenx_init_mac_link_ops_tarke(hw);
    // Once a module type is known, the PHY reset entry is emptied, and the hardware reset skips a
    // null entry.
    if (hw->phy.sfp_type != TENX_SFP_TYPE_UNKNOWN) phy.reset = nullptr;
    if (tenx_get_media_type(hw) == tenx_media_type_copper) {
        // Copper links are set up through the PHY, so this overrides the link routine that was
        // chosen a few lines earlier.
        hw->mac.ops.setup_link = tenx_setup_copper_link_tarke;
        hw->mac.ops.get_link_capabilities = tenx_get_copper_link_capabilities_generic;
    }
    switch (hw->phy.type) {
        case TENX_PHY_TNX:
            phy.setup_link = tenx_setup_phy_link_tnx;
            phy.check_link = tenx_check_phy_link_tnx;
            phy.get_firmware_version = tenx_get_phy_firmware_version_tnx;
            break;
        case TENX_PHY_BASE_T_1:
            phy.get_firmware_version = tenx_get_phy_firmware_version_generic;
            break;
        default:
            break;
    }
    return status;
}

// It can be called repeatedly: each call sets or clears all three laser entries and picks
// setup_link again from the current media type, multispeed mark and firmware state. Call it again
// after any of these change, or the table keeps the old choice.
void tenx_init_mac_link_ops_tarke(tenx_hw* hw) {
    TENX_TRACE();
    tenx_mac_operations& mac = hw->mac.ops;
    const uint32_t media = tenx_get_media_type(hw);
    // The laser entries are filled only for plain fiber without active manageability firmware,
    // whose link would drop with the laser. In the other cases they are null, so callers have to
    // test them before use.
    if (media == tenx_media_type_fiber && !tenx_mng_enabled(hw)) {
        mac.disable_tx_laser = tenx_disable_tx_laser_multispeed_fiber;
        mac.enable_tx_laser = tenx_enable_tx_laser_multispeed_fiber;
        mac.flap_tx_laser = tenx_flap_tx_laser_multispeed_fiber;
    } else {
        mac.disable_tx_laser = nullptr;
        mac.enable_tx_laser = nullptr;
        mac.flap_tx_laser = nullptr;
    }
    if (hw->phy.multispeed_fiber) {
        // Multispeed optics use two levels: setup_link gets the multispeed routine, while
        // setup_mac_link holds the tarke routine that programs the MAC for a requested speed.
        mac.setup_link = tenx_setup_mac_link_multispeed_fiber;
        mac.setup_mac_link = tenx_setup_mac_link_tarke;
        mac.set_rate_select_speed = media == tenx_media_type_fiber_fixed
                                        ? tenx_set_soft_rate_select_speed
                                        : tenx_set_hard_rate_select_speed;
    } else if (media == tenx_media_type_backplane && hw->phy.smart_speed <= 1 &&
               !tenx_verify_lesm_fw_enabled_tarke(hw)) {
        // Smart speed is used only on backplanes, with the setting at 0 or 1 and the firmware's
        // link manager off. With the manager on, the plain routine is installed instead, so the
        // driver does not run retries of its own beside it.
        mac.setup_link = tenx_setup_mac_link_smartspeed;
    } else {
        mac.setup_link = tenx_setup_mac_link_tarke;
    }
}

// ---- Link ----------------------------------------------------------------------------------

int32_t tenx_get_link_capabilities_tarke(tenx_hw* hw, uint32_t* speed, bool* autoneg) {
    // The FPGA platform and the 1G modules have fixed answers, so they are settled before any
    // register is read.
    if (hw->mac.fpga_platform) {
        *speed = TENX_LINK_SPEED_1GB_FULL;
        *autoneg = false;
        return TENX_SUCCESS;
    }
    if (Is1gSfp(hw->phy.sfp_type)) {
        *speed = TENX_LINK_SPEED_1GB_FULL;
        *autoneg = true;
        return TENX_SUCCESS;
    }
    // The saved value is preferred because the live register may have been narrowed by an earlier
    // link set-up. After a request for 1G alone on a backplane, the live register shows just KX,
    // and 10G could not be chosen again from it.
    const uint32_t autoc =
        hw->mac.orig_link_settings_stored ? hw->mac.orig_link_control : tenx_read_reg(hw, kAutoc);
    // KR and KX4 both stand for 10G, KX for 1G. For example, 0x40018000 is the backplane mode with
    // KX and KR, which gives 10G and 1G.
    auto backplane = [autoc](uint32_t base) {
        uint32_t s = base;
        if (autoc & kAutocKrSupp) s |= TENX_LINK_SPEED_10GB_FULL;
        if (autoc & kAutocKx4Supp) s |= TENX_LINK_SPEED_10GB_FULL;
        if (autoc & kAutocKxSupp) s |= TENX_LINK_SPEED_1GB_FULL;
        return s;
    };
    switch (autoc & kLmsMask) {
        case kLms1gNoAn:
            *speed = TENX_LINK_SPEED_1GB_FULL;
            *autoneg = false;
            break;
        case kLms10gNoAn:
        case kLms10gSerial:
            *speed = TENX_LINK_SPEED_10GB_FULL;
            *autoneg = false;
            break;
        case kLms1gAn:
            *speed = TENX_LINK_SPEED_1GB_FULL;
            *autoneg = true;
            break;
        case kLmsBackplane:
        case kLmsBackplane1gAn:
            *speed = backplane(TENX_LINK_SPEED_UNKNOWN);
            *autoneg = true;
            break;
        case kLmsBackplaneSgmii:
            *speed = backplane(TENX_LINK_SPEED_100_FULL);
            *autoneg = true;
            break;
        case kLms1g100mNoAn:
            *speed = TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL;
            *autoneg = false;
            break;
        default:
            return TENX_ERR_LINK_SETUP;
    }
    // Multispeed optics can run at both speeds whatever mode the MAC is in now, so both are added
    // to the result. For QSFP media auto-negotiation is reported as off.
    if (hw->phy.multispeed_fiber) {
        *speed |= TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL;
        *autoneg = hw->phy.media_type != tenx_media_type_fiber_qsfp;
    }
    return TENX_SUCCESS;
}

// Works out a new link control value from the live one and writes it only if it differs. The mode
// comes from the live register, while the abilities that may be switched back on come from the
// saved one. A request that shares no speed with the capabilities fails before anything is
// written.
int32_t tenx_setup_mac_link_tarke(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    const uint32_t start = tenx_read_reg(hw, kAutoc);
    const uint32_t autoc2 = tenx_read_reg(hw, kAutoc2);
    const uint32_t mode = start & kLmsMask;
    const bool pma1g = start & kAutoc1gPma;
    const uint32_t serial = autoc2 & kAutoc2SerialMask;
    uint32_t capabilities = 0;
    bool autoneg = false;
    int32_t status = tenx_get_link_capabilities(hw, &capabilities, &autoneg);
    if (status != TENX_SUCCESS) return status;
    speed &= capabilities;
    if (speed == TENX_LINK_SPEED_UNKNOWN) return TENX_ERR_LINK_SETUP;

    const uint32_t saved = hw->mac.orig_link_settings_stored ? hw->mac.orig_link_control : start;
    uint32_t autoc = start;
    if (IsBackplaneMode(mode)) {
        // All three abilities are cleared first and then added back as the request allows. With
        // KX4, KR and KX saved and 1G requested, only KX remains.
        autoc &= ~(kAutocKx4Supp | kAutocKxSupp | kAutocKrSupp);
        if (speed & TENX_LINK_SPEED_10GB_FULL) {
            if (saved & kAutocKx4Supp) autoc |= kAutocKx4Supp;
            // While smart speed is active KR is withheld, so a 10G request can come up only over
            // KX4. KX4 and KR are restored only if the saved settings had them, so a request
            // cannot turn on a lane type that the board did not start with.
            if ((saved & kAutocKrSupp) && !hw->phy.smart_speed_active) autoc |= kAutocKrSupp;
        }
        if (speed & TENX_LINK_SPEED_1GB_FULL) autoc |= kAutocKxSupp;
    } else if (!pma1g && (mode == kLms1gNoAn || mode == kLms1gAn)) {
        // The test is for 10G alone. A request that still holds both 10G and 1G matches neither
        // this case nor the reverse one below, and the mode stays as it is.
        if (speed == TENX_LINK_SPEED_10GB_FULL && serial == kAutoc2Sfi)
            autoc = (autoc & ~kLmsMask) | kLms10gSerial;
    } else if (serial == kAutoc2Sfi && mode == kLms10gSerial) {
        if (speed == TENX_LINK_SPEED_1GB_FULL && !pma1g) {
            // With the mode field cleared the value is 1G without auto-negotiation, so only the
            // other variant needs bits set: 0x6000 becomes 0x0000, or 0x4000 with
            // auto-negotiation.
            autoc &= ~kLmsMask;
            if (autoneg || hw->phy.type == TENX_PHY_QSFP_KORVASH) autoc |= kLms1gAn;
        }
    }
    // Nothing to change means no write, and so no pipeline reset: repeating a request leaves a
    // running link undisturbed. The waits below are skipped as well.
    if (autoc == start) return status;
    // The false says that this routine does not hold the semaphore, so the write takes it if the
    // link manager is running.
    status = hw->mac.ops.write_link_control(hw, autoc, false);
    if (status != TENX_SUCCESS) return status;
    if (wait && IsBackplaneMode(mode)) status = WaitForAutoneg(hw, __func__);
    tenx_msec_delay(50);
    return status;
}

// Tries the full set of speeds for three rounds of five looks, about 1.5 seconds of polling, and
// then once more without KR for six looks. The caller's speeds are passed on unchanged; it is the
// smart_speed_active flag that makes the set-up leave KR out.
int32_t tenx_setup_mac_link_smartspeed(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    int32_t status = TENX_SUCCESS;
    uint32_t link_speed = TENX_LINK_SPEED_UNKNOWN;
    bool up = false;
    const uint32_t autoc = tenx_read_reg(hw, kAutoc);
    // The advertised speeds are recorded before the first attempt, and the flag is cleared so that
    // a fallback left from an earlier call does not hold back KR now.
    hw->phy.autoneg_advertised =
        speed & (TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL);
    hw->phy.smart_speed_active = 0;

    // Set up the link, then look for it `polls` times, 100 ms apart; true when the routine is
    // over (a failure, or the link came up).
    auto attempt = [&](uint32_t polls) {
        status = tenx_setup_mac_link_tarke(hw, speed, wait);
        // An error ends the routine just as a link does; the status tells the caller which it was.
        // Running out of polls is not an error here: status stays at success and the link is
        // simply not up.
        if (status != TENX_SUCCESS) return true;
        for (uint32_t i = 0; i < polls; ++i) {
            tenx_msec_delay(100);
            status = tenx_check_link(hw, &link_speed, &up, false);
            if (status != TENX_SUCCESS || up) return true;
        }
        return false;
    };
    bool done = false;
    for (uint32_t round = 0; round < kSmartSpeedRounds && !done; ++round) done = attempt(5);
    // Without KR, or without KX4 and KX, a lower speed cannot help.
    if (!done && (autoc & kAutocKrSupp) && (autoc & (kAutocKx4Supp | kAutocKxSupp))) {
        // The flag must be set before the attempt, because the set-up reads it while building the
        // register value. If the link comes up it stays set, so later calls of the plain set-up
        // keep KR off too.
        hw->phy.smart_speed_active = 1;
        done = attempt(6);
        if (!done) {
            // The fallback did not help, so KR is offered again and the link is set up one last
            // time with all requested speeds. Nobody polls for a link after this.
            hw->phy.smart_speed_active = 0;
            status = tenx_setup_mac_link_tarke(hw, speed, wait);
        }
    }
    if (up && link_speed == TENX_LINK_SPEED_1GB_FULL)
        TENX_DEBUG("%s: Smartspeed has downgraded the link speed from the maximum advertised\n");
    return status;
}

// The PHY is given its speed first, then the MAC link is restarted to follow it. The returned
// status is that of the PHY step.
int32_t tenx_setup_copper_link_tarke(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    const int32_t status = hw->phy.ops.setup_link_speed(hw, speed, wait);
    tenx_start_mac_link_tarke(hw, wait);
    return status;
}

// Restarts the link with its present settings, so it calls the pipeline reset directly and not the
// guarded write. The pipeline reset takes no semaphore itself, which is why it is taken here first
// when the link manager is running.
int32_t tenx_start_mac_link_tarke(tenx_hw* hw, bool wait) {
    TENX_TRACE();
    bool locked = false;
    if (tenx_verify_lesm_fw_enabled_tarke(hw)) {
        const int32_t status = hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM);
        if (status != TENX_SUCCESS) return status;
        locked = true;
    }
    tenx_reset_pipeline_tarke(hw);
    // The semaphore is given back before the wait, which can last 4.5 seconds, so that the
    // firmware is not kept out of link control for that time.
    if (locked) hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM);
    int32_t status = TENX_SUCCESS;
    if (wait && IsBackplaneMode(tenx_read_reg(hw, kAutoc) & kLmsMask))
        status = WaitForAutoneg(hw, __func__);
    tenx_msec_delay(50);
    return status;
}

void tenx_disable_tx_laser_multispeed_fiber(tenx_hw* hw) {
    const uint32_t esdp = tenx_read_reg(hw, TENX_ESDP);
    // The manageability firmware keeps the link: leave the laser on.
    if (tenx_check_reset_blocked(hw)) return;
    WriteEsdp(hw, esdp | kEsdpSdp3);
    // The pause gives the laser time to go dark before the caller goes on, for example to switch
    // it on again.
    tenx_usec_delay(100);
}

// Clearing the pin turns the laser on, since the pin means off. The 100 ms wait is far longer than
// the 100 microseconds after switching off.
void tenx_enable_tx_laser_multispeed_fiber(tenx_hw* hw) {
    WriteEsdp(hw, tenx_read_reg(hw, TENX_ESDP) & ~kEsdpSdp3);
    tenx_msec_delay(100);
}

void tenx_flap_tx_laser_multispeed_fiber(tenx_hw* hw) {
    if (tenx_check_reset_blocked(hw)) return;
    // A flap is allowed once per request: the normal start sets the flag and a finished flap
    // clears it. Without this, each link set-up would make the partner lose the light again.
    if (!hw->mac.autotry_restart) return;
    tenx_disable_tx_laser_multispeed_fiber(hw);
    tenx_enable_tx_laser_multispeed_fiber(hw);
    hw->mac.autotry_restart = 0;
}

// High on the pin selects 10G and low selects 1G; both cases make the pin an output so that the
// level reaches the module. Pass exactly one speed: a mask with both falls into the default case
// and leaves the pins alone.
void tenx_set_hard_rate_select_speed(tenx_hw* hw, uint32_t speed) {
    uint32_t esdp = tenx_read_reg(hw, TENX_ESDP);
    switch (speed) {
        case TENX_LINK_SPEED_10GB_FULL:
            esdp |= kEsdpSdp5 | kEsdpSdp5Dir;
            break;
        case TENX_LINK_SPEED_1GB_FULL:
            esdp &= ~kEsdpSdp5;
            esdp |= kEsdpSdp5Dir;
            break;
        default:
            TENX_DEBUG("%s: Invalid fixed module speed\n");
            return;
    }
    WriteEsdp(hw, esdp);
}

int32_t tenx_prot_autoc_read_tarke(tenx_hw* hw, bool* locked, uint32_t* value) {
    *locked = false;
    // With the firmware's link manager running, link control is shared with it.
    if (tenx_verify_lesm_fw_enabled_tarke(hw)) {
        // On failure nothing is held, locked stays false and the value is not written, so the
        // caller must check the status before using it.
        if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM) != TENX_SUCCESS)
            return TENX_ERR_SWFW_SYNC;
        *locked = true;  // the caller gives it back through the write
    }
    *value = tenx_read_reg(hw, kAutoc);
    return TENX_SUCCESS;
}

// Pass on the locked value from the read so that the semaphore is neither taken twice nor left
// held. When the firmware blocks resets, nothing is written and the result is still success, so
// success does not prove that the register changed.
int32_t tenx_prot_autoc_write_tarke(tenx_hw* hw, uint32_t value, bool locked) {
    int32_t status = TENX_SUCCESS;
    if (!tenx_check_reset_blocked(hw)) {
        if (!locked && tenx_verify_lesm_fw_enabled_tarke(hw)) {
            if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM) != TENX_SUCCESS)
                return TENX_ERR_SWFW_SYNC;
            // Setting the flag here lets one release at the end serve both cases, whether the
            // semaphore was taken by the read or by this routine.
            locked = true;
        }
        tenx_write_reg(hw, kAutoc, value);
        status = tenx_reset_pipeline_tarke(hw);
    }
    // A semaphore taken by the read is given back even when the write was vetoed.
    if (locked) hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM);
    return status;
}

// Must be called with the semaphore held if the link manager is running, as it writes link control
// without taking it. It leaves the mode as it found it, adds the auto-negotiation restart and
// enables the link if it was disabled.
int32_t tenx_reset_pipeline_tarke(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = TENX_SUCCESS;
    uint32_t autoc2 = tenx_read_reg(hw, kAutoc2);
    if (autoc2 & kAutoc2LinkDisableMask) {
        autoc2 &= ~kAutoc2LinkDisableMask;
        tenx_write_reg(hw, kAutoc2, autoc2);
        tenx_write_flush(hw);
    }
    // This value keeps the original mode and is written back at the end. With mode 0x6000, the
    // toggled write below carries 0xE000, and the last write returns to 0x6000.
    const uint32_t autoc = tenx_read_reg(hw, kAutoc) | kAutocAnRestart;
    // Toggling a link-mode bit restarts the pipeline.
    tenx_write_reg(hw, kAutoc, autoc ^ kLmsBackplane);
    uint32_t anlp1 = 0;
    // Any nonzero state means that auto-negotiation has begun. Ten looks 4 ms apart limit the wait
    // to about 40 ms.
    for (int i = 0; i < 10; ++i) {
        tenx_msec_delay(4);
        anlp1 = tenx_read_reg(hw, kAnlp1);
        if (anlp1 & kAnlp1AnStateMask) break;
    }
    if (!(anlp1 & kAnlp1AnStateMask)) {
        TENX_DEBUG("%s: auto negotiation not completed\n");
        status = TENX_ERR_RESET_FAILED;
    }
    // The proper mode goes back even after a timeout; otherwise the link would stay in the toggled
    // mode.
    tenx_write_reg(hw, kAutoc, autoc);
    tenx_write_flush(hw);
    return status;
}

// ---- Reset ---------------------------------------------------------------------------------

int32_t tenx_reset_hw_tarke(tenx_hw* hw) {
    // Stops traffic, prepares the PHY and module, resets the MAC and then saves or restores the
    // link settings. A failed MAC reset is remembered in the status but does not end the routine,
    // so the link settings are still dealt with.
    TENX_TRACE();
    int32_t status = tenx_stop_adapter(hw);
    if (status != TENX_SUCCESS) return status;
    tenx_clear_tx_pending(hw);
    if (hw->phy.ops.init != nullptr) status = hw->phy.ops.init(hw);
    if (hw->phy.sfp_setup_needed) {
        status = hw->mac.ops.setup_sfp(hw);
        // The flag is a one-time request: it is cleared whether or not the module set-up worked,
        // so the next reset does not repeat it unless it is raised again.
        hw->phy.sfp_setup_needed = 0;
    }
    if (!hw->phy.reset_disable && hw->phy.ops.reset != nullptr) hw->phy.ops.reset(hw);

    // The running mode has to be read before the MAC reset, because afterwards the register may
    // hold its default and the mode that firmware or wake-up relied on would be lost.
    const uint32_t current_mode = tenx_read_reg(hw, kAutoc) & kLmsMask;
    if (tenx_reset_mac_ctrl(hw, __func__) != TENX_SUCCESS) status = TENX_ERR_RESET_FAILED;

    const uint32_t autoc = tenx_read_reg(hw, kAutoc);
    uint32_t autoc2 = tenx_read_reg(hw, kAutoc2);
    // The disable bits are cleared before the value is saved or compared, so a link stopped for D3
    // does not become part of the settings that later resets restore.
    if (autoc2 & kAutoc2LinkDisableMask) {
        autoc2 &= ~kAutoc2LinkDisableMask;
        tenx_write_reg(hw, kAutoc2, autoc2);
        tenx_write_flush(hw);
    }
    // Only the first reset stores the settings; doing it again would replace the original
    // abilities with whatever the last link set-up left. After that the saved copy is the
    // reference for the capabilities and for choosing backplane abilities.
    if (!hw->mac.orig_link_settings_stored) {
        hw->mac.orig_link_control = autoc;
        hw->mac.orig_link_control_2 = autoc2;
        hw->mac.orig_link_settings_stored = 1;
    } else {
        // A link manager or wake-up may have chosen the mode the link runs in: keep it.
        if ((hw->phy.multispeed_fiber && tenx_mng_enabled(hw)) || hw->wol_enabled)
            hw->mac.orig_link_control = (hw->mac.orig_link_control & ~kLmsMask) | current_mode;
        if (autoc != hw->mac.orig_link_control) {
            const int32_t written =
                hw->mac.ops.write_link_control(hw, hw->mac.orig_link_control, false);
            if (written != TENX_SUCCESS) return written;
        }
        // Just the upper half is compared and restored; the lower half keeps what the reset left
        // there.
        if ((autoc2 & kAutoc2UpperMask) != (hw->mac.orig_link_control_2 & kAutoc2UpperMask)) {
            autoc2 &= ~kAutoc2UpperMask;
            autoc2 |= hw->mac.orig_link_control_2 & kAutoc2UpperMask;
            tenx_write_reg(hw, kAutoc2, autoc2);
        }
    }
    tenx_restore_addresses_after_reset(hw);
    return status;
}

// Loads the analog settings for the module found and then switches the link to 10G serial. A
// missing start-up sequence counts as success and leaves the link control register alone, while
// other lookup errors are passed on.
int32_t tenx_setup_sfp_modules_tarke(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->phy.sfp_type == TENX_SFP_TYPE_UNKNOWN) return TENX_SUCCESS;
    // The module is known by now, so the link routines are chosen again, and the PHY reset is
    // dropped as it is in the PHY set-up.
    tenx_init_mac_link_ops_tarke(hw);
    hw->phy.ops.reset = nullptr;
    uint16_t list_offset = 0;
    uint16_t data_offset = 0;
    int32_t status = tenx_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
    if (status == TENX_ERR_SFP_NO_INIT_SEQ_PRESENT) return TENX_SUCCESS;
    if (status != TENX_SUCCESS) return status;
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    // The module's words go to the analog core one after another, up to an end word.
    for (uint16_t offset = static_cast<uint16_t>(data_offset + 1);; ++offset) {
        uint16_t word = 0;
        if (!ReadWord(hw, offset, &word)) {
            // Each way out of the loop releases the semaphore before waiting; an exit without it
            // would lock the other users out of link control.
            hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM);
            tenx_msec_delay(hw->eeprom.semaphore_delay);
            TENX_DEBUG("%s: eeprom read at offset %d failed\n", offset);
            return TENX_ERR_PHY;
        }
        // The end word is tested before the write, so 0xFFFF never reaches the analog core. An
        // empty list, with 0xFFFF as its first word, writes nothing.
        if (word == 0xFFFF) break;
        // A word has the same layout as the analog write routine builds: register in the high
        // byte, value in the low byte. Being 16 bits wide, it cannot set the read command at
        // 0x10000.
        tenx_write_reg(hw, kCorectl, word);
        tenx_write_flush(hw);
    }
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_MAC_CSR_SM);
    tenx_msec_delay(hw->eeprom.semaphore_delay);
    // The semaphore had to be released before this call, because the guarded write takes the same
    // one itself when the link manager is running.
    status = hw->mac.ops.write_link_control(hw, hw->mac.orig_link_control | kLms10gSerial, false);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: sfp module setup not complete\n");
        return TENX_ERR_SFP_SETUP_NOT_COMPLETE;
    }
    return TENX_SUCCESS;
}

// ---- Start ---------------------------------------------------------------------------------

int32_t tenx_start_hw_tarke(tenx_hw* hw) {
    // Each step runs only if the one before succeeded. The flag set at the end permits one laser
    // flap, so the first link set-up after a start can make the partner notice the link anew.
    TENX_TRACE();
    int32_t status = tenx_start_hw_generic(hw);
    if (status == TENX_SUCCESS) status = tenx_start_hw_gen2(hw);
    if (status == TENX_SUCCESS) hw->mac.autotry_restart = 1;
    return status;
}

int32_t tenx_start_hw_rev_0_tarke(tenx_hw* hw) {
    TENX_TRACE();
    // The media type is stored here because other code, such as the link capabilities, reads the
    // field and does not query the type again.
    hw->phy.media_type = tenx_get_media_type(hw);
    tenx_identify_phy(hw);
    tenx_init_rx_addrs(hw);
    tenx_clear_vfta(hw);
    tenx_clear_hw_cntrs(hw);
    tenx_write_reg(hw, TENX_CTRL_EXT, tenx_read_reg(hw, TENX_CTRL_EXT) | kCtrlExtNsDis);
    tenx_write_flush(hw);
    tenx_write_reg(hw, kRdrxctl, 0);
    tenx_write_flush(hw);
    for (uint32_t q = 0; q < hw->mac.max_tx_queues; ++q) {
        // The rate register is reached through a selector: the queue number must be written first,
        // or the zero would go to the queue selected before.
        tenx_write_reg(hw, kRttdqsel, q);
        tenx_write_reg(hw, kRttbcnrc, 0);
    }
    tenx_write_flush(hw);
    // The first silicon needs the longer completion timeout.
    const uint16_t control2 = tenx_read_pci_cfg_word(hw, kPcieDeviceControl2);
    // The value is combined with what was read, so the other fields in this configuration word are
    // kept.
    tenx_write_pci_cfg_word(hw, kPcieDeviceControl2, control2 | kCompletionTimeout16To55ms);
    hw->adapter_stopped = 0;
    return TENX_SUCCESS;
}

// ---- PHY, media and physical layers --------------------------------------------------------

int32_t tenx_identify_phy_tarke(tenx_hw* hw) {
    // Looks for a PHY first and for an optical module only if that fails on media other than
    // copper. Finding neither is not an error: the type becomes none and the result is success. An
    // unsupported module gives its own error code whatever the earlier status was.
    TENX_TRACE();
    int32_t status = tenx_identify_phy_generic(hw);
    if (status != TENX_SUCCESS && tenx_get_media_type(hw) != tenx_media_type_copper)
        status = tenx_identify_module_generic(hw);
    if (hw->phy.type == TENX_PHY_UNKNOWN) {
        hw->phy.type = TENX_PHY_NONE;
        return TENX_SUCCESS;
    }
    if (hw->phy.type == TENX_PHY_SFP_UNSUPPORTED) return TENX_ERR_SFP_NOT_SUPPORTED;
    return status;
}

// Answers from the PHY's ability register for copper, and otherwise from the link mode, asking the
// module where the mode alone does not decide. Zero means that no known layer matches.
uint32_t tenx_get_supported_physical_layer_tarke(tenx_hw* hw) {
    TENX_TRACE();
    const uint32_t autoc = tenx_read_reg(hw, kAutoc);
    const uint32_t autoc2 = tenx_read_reg(hw, kAutoc2);
    const uint32_t serial = autoc2 & kAutoc2SerialMask;
    const uint32_t parallel = autoc & kAutoc10gPmaMask;
    const bool pma1g = autoc & kAutoc1gPma;
    tenx_identify_phy(hw);
    switch (hw->phy.type) {
        case TENX_PHY_TNX:
        case TENX_PHY_BASE_T_1:
        case TENX_PHY_GENERIC: {
            uint16_t ability = 0;
            if (hw->phy.ops.read_reg(hw, 0xB, TENX_MDIO_PMA_PMD_DEV_TYPE, &ability) != TENX_SUCCESS)
                ability = 0;
            uint32_t layers = 0;
            if (ability & 0x4) layers |= TENX_PHYSICAL_LAYER_10GBASE_T;
            if (ability & 0x20) layers |= TENX_PHYSICAL_LAYER_1000BASE_T;
            if (ability & 0x80) layers |= TENX_PHYSICAL_LAYER_100BASE_TX;
            return layers;
        }
        default:
            break;
    }
    switch (autoc & kLmsMask) {
        case kLms1gAn:
        case kLms1gNoAn:
            if (pma1g) return TENX_PHYSICAL_LAYER_1000BASE_KX | TENX_PHYSICAL_LAYER_1000BASE_BX;
            return tenx_get_supported_phy_sfp_layer_generic(hw);
        case kLms10gNoAn:
            if (parallel == kAutoc10gCx4) return TENX_PHYSICAL_LAYER_10GBASE_CX4;
            if (parallel == kAutoc10gKx4) return TENX_PHYSICAL_LAYER_10GBASE_KX4;
            if (parallel == 0) return TENX_PHYSICAL_LAYER_10GBASE_XAUI;
            return 0;
        case kLms10gSerial:
            // In serial mode a serial field of zero means KR on a backplane; with other values the
            // layer depends on the module, so its type decides.
            if (serial == 0) return TENX_PHYSICAL_LAYER_10GBASE_KR;
            return tenx_get_supported_phy_sfp_layer_generic(hw);
        case kLmsBackplane:
        case kLmsBackplane1gAn: {
            uint32_t layers = 0;
            if (autoc & kAutocKxSupp) layers |= TENX_PHYSICAL_LAYER_1000BASE_KX;
            if (autoc & kAutocKx4Supp) layers |= TENX_PHYSICAL_LAYER_10GBASE_KX4;
            if (autoc & kAutocKrSupp) layers |= TENX_PHYSICAL_LAYER_10GBASE_KR;
            return layers;
        }
        default:
            return 0;
    }
}

int32_t tenx_enable_rx_dma_tarke(tenx_hw* hw, uint32_t value) {
    TENX_TRACE();
    // The security block must be idle while the receive unit changes state.
    hw->mac.ops.disable_sec_rx_path(hw);
    // Only the lowest bit counts. The receive path through the security block is opened again in
    // both cases, also after receive was disabled.
    if (value & 0x1)
        tenx_enable_rx(hw);
    else
        tenx_disable_rx(hw);
    hw->mac.ops.enable_sec_rx_path(hw);
    return TENX_SUCCESS;
}

// ---- EEPROM --------------------------------------------------------------------------------

int32_t tenx_read_eeprom_tarke(tenx_hw* hw, uint16_t offset, uint16_t* data) {
    // The read register reaches only the first 16K words; above them the lines are bit-banged.
    // The choice needs the EEPROM's type, read on first use.
    hw->eeprom.ops.init_params(hw);
    // Both conditions are needed: the EEPROM must be of the SPI type and the word within reach.
    // Word 0x3FFF still uses the read register, and word 0x4000 is the first to be bit-banged.
    if (hw->eeprom.type == tenx_eeprom_spi && offset <= kMaxEerdWord)
        return tenx_read_eerd_generic(hw, offset, data);
    return tenx_read_eeprom_bit_bang_generic(hw, offset, data);
}

int32_t tenx_read_eeprom_buffer_tarke(tenx_hw* hw, uint16_t offset, uint16_t words,
                                      uint16_t* data) {
    hw->eeprom.ops.init_params(hw);
    // The whole range must fit, since a request is not split. Offset 0x3FF0 with 0x10 words ends
    // exactly at 0x4000 and uses the register; with 0x11 words all of it is bit-banged. The sum is
    // formed in 32 bits, so it cannot wrap at 16.
    if (hw->eeprom.type == tenx_eeprom_spi && uint32_t{offset} + words <= kMaxEerdWord + 1)
        return tenx_read_eerd_buffer_generic(hw, offset, words, data);
    return tenx_read_eeprom_buffer_bit_bang_generic(hw, offset, words, data);
}

int32_t tenx_get_protected_blocks_tarke(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                        uint32_t mask, const uint16_t* image,
                                        uint32_t image_words) {
    if (count == nullptr) return TENX_ERR_INVALID_ARGUMENT;
    // The 15 is the length of the table at the top and has to change with it.
    return tenx_get_protected_blocks_from_table(hw, tenx_protected_blocks_tarke, 15, blocks, count,
                                                mask, image, image_words);
}

// ---- Firmware checks -----------------------------------------------------------------------

bool tenx_verify_lesm_fw_enabled_tarke(tenx_hw* hw) {
    // Follows two pointers to a status word: word 0x0F gives the firmware block, its word 2 gives
    // the module, and the module's word 1 has the enable flag in its top bit. With 0x1000 in word
    // 0x0F and 0x2000 in word 0x1002, the flag is read from word 0x2001. A failed read or absent
    // block counts as not enabled, and callers then go without the semaphore. Nothing is cached,
    // so each call reads the EEPROM again.
    uint16_t firmware = 0;
    if (!ReadWord(hw, kFwPointer, &firmware) || !UsablePointer(firmware)) return false;
    uint16_t module = 0;
    if (!ReadWord(hw, static_cast<uint16_t>(firmware + 2), &module) || !UsablePointer(module))
        return false;
    uint16_t status = 0;
    if (!ReadWord(hw, static_cast<uint16_t>(module + 1), &status)) return false;
    return (status & 0x8000) != 0;
}

// Applies only to plain fiber; other media pass without a read. For fiber, a read error or a
// missing block gives the same error as a version that is too low.
int32_t tenx_verify_fw_version_tarke(tenx_hw* hw) {
    if (hw->phy.media_type != tenx_media_type_fiber) return TENX_SUCCESS;
    // The firmware pointer, its block's pointer to the patch configuration, and the version.
    auto read = [hw](uint16_t offset, uint16_t* word) {
        if (ReadWord(hw, offset, word)) return true;
        tenx_debug("%s: eeprom read at offset %d failed\n", "tenx_verify_fw_version_tarke", offset);
        return false;
    };
    uint16_t firmware = 0;
    if (!read(kFwPointer, &firmware) || !UsablePointer(firmware)) return TENX_ERR_EEPROM_VERSION;
    uint16_t patch = 0;
    if (!read(static_cast<uint16_t>(firmware + 4), &patch) || !UsablePointer(patch))
        return TENX_ERR_EEPROM_VERSION;
    uint16_t version = 0;
    if (!read(static_cast<uint16_t>(patch + 7), &version)) return TENX_ERR_EEPROM_VERSION;
    // The limit itself is not accepted: version 0x5 fails and 0x6 passes.
    return version > 0x5 ? TENX_SUCCESS : TENX_ERR_EEPROM_VERSION;
}

void tenx_stop_mac_link_on_d3_tarke(tenx_hw* hw) {
    uint16_t control2 = 0;
    if (!ReadWord(hw, kEepromControl2, &control2)) return;
    // The link is dropped only if nobody needs it in the low-power state: no manageability
    // firmware, no wake-up, and the EEPROM asks for it. If the EEPROM word cannot be read, the
    // link stays up.
    if (!tenx_mng_present(hw) && !hw->wol_enabled && (control2 & kEepromControl2DisableLinkInD3))
        tenx_write_reg(hw, kAutoc2, tenx_read_reg(hw, kAutoc2) | kAutoc2LinkDisableOnD3);
}

// ---- Analog registers and the shared module bus ---------------------------------------------

int32_t tenx_read_analog_reg8_tarke(tenx_hw* hw, uint32_t reg, uint8_t* value) {
    // A read takes two steps through one register: the command with the register number, then the
    // result in the low byte. Register 0x12 is requested as 0x11200. The flush and the 10
    // microseconds between them let the analog core answer; reading sooner could return old data.
    tenx_write_reg(hw, kCorectl, kCorectlReadCommand | ((reg & 0xFFFFFF) << 8));
    tenx_write_flush(hw);
    tenx_usec_delay(10);
    *value = static_cast<uint8_t>(tenx_read_reg(hw, kCorectl) & 0xFF);
    return TENX_SUCCESS;
}

// The value travels with the register number and without the read command: 0x34 for register 0x12
// is written as 0x1234. The delay keeps the next access from starting before this one is done.
int32_t tenx_write_analog_reg8_tarke(tenx_hw* hw, uint32_t reg, uint8_t value) {
    tenx_write_reg(hw, kCorectl, (reg << 8) | value);
    tenx_write_flush(hw);
    tenx_usec_delay(10);
    return TENX_SUCCESS;
}

namespace {

// Takes the shared module bus from the other port; false when it is not granted in a second.
bool TakeSharedBus(tenx_hw* hw, const char* routine) {
    // The request is raised once and stays raised while the grant is polled, 200 times 5 ms apart.
    // It is still raised after a timeout, so the caller must give the bus back in either case.
    WriteEsdp(hw, tenx_read_reg(hw, TENX_ESDP) | kEsdpSdp0);
    for (int i = 0; i < 200; ++i) {
        if (tenx_read_reg(hw, TENX_ESDP) & kEsdpSdp1) return true;
        tenx_msec_delay(5);
    }
    tenx_debug("%s: Driver can't access resource, acquiring I2C bus timeout.\n", routine);
    return false;
}

// Lowering the request pin is all it takes to release the bus, and it also withdraws a request
// that was never granted.
void GiveSharedBus(tenx_hw* hw) {
    WriteEsdp(hw, tenx_read_reg(hw, TENX_ESDP) & ~kEsdpSdp0);
}

}  // namespace

// Wraps the generic byte read in a request and release of the shared bus. The bus is held for one
// byte only, so the other port can get in between the bytes of a longer read.
int32_t tenx_read_i2c_byte_tarke(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value) {
    const bool shared = hw->phy.qsfp_shared_i2c_bus == 1;
    // This is the result when the bus is not granted, in which case the module is not accessed and
    // the value is not set.
    int32_t status = TENX_ERR_I2C;
    if (!shared || TakeSharedBus(hw, __func__))
        status = tenx_read_i2c_byte_generic(hw, offset, address, value);
    if (shared) GiveSharedBus(hw);
    return status;
}

// Follows the same pattern as the read. A bus that is not shared skips the pins altogether and
// goes straight to the generic write.
int32_t tenx_write_i2c_byte_tarke(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value) {
    const bool shared = hw->phy.qsfp_shared_i2c_bus == 1;
    int32_t status = TENX_ERR_I2C;
    if (!shared || TakeSharedBus(hw, __func__))
        status = tenx_write_i2c_byte_generic(hw, offset, address, value);
    // The release depends on sharing and not on the grant, because a timed-out request is still
    // raised and would keep asking for the bus.
    if (shared) GiveSharedBus(hw);
    return status;
}
