// The tarka controller: the operation tables its start-up fills and the routines it has of its
// own: PHY set-up, start with the PCIe completion timeout and relaxed ordering, link
// capabilities, 802.3x flow control with its water marks, the MAC link start, set-up and check
// (the NL PHY's optical link is read from the PHY), the resets of the production silicon and of
// revision 0, the pool field of the receive-address entries and the VLAN pool nibbles, analog
// registers, the module EEPROM behind the NL PHY, physical layers, port number and packet
// buffers.
#include "chipcode/tenx/tenx_tarka.h"

#include <initializer_list>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"

namespace {

constexpr uint32_t kCtrlRst = 0x4000000;
constexpr uint32_t kStatusLanId1 = 0x4;
constexpr uint32_t kGcr = 0x11000;
constexpr uint32_t kGcrCompletionTimeoutMask = 0xF000;
constexpr uint32_t kGcrCompletionTimeout50ms = 0x1000;
constexpr uint32_t kGcrCapVer2 = 0x40000;
constexpr uint32_t kGcrCompletionResend = 0x10000;
constexpr uint32_t kGheccr = 0x110B0;
constexpr uint32_t kGheccrKeep = 0xFFDBFDBF;
constexpr uint32_t kPcieDeviceControl2 = 0xC8;
constexpr uint16_t kCompletionTimeout16To55ms = 0x5;
constexpr uint32_t kRxctrl = 0x03000;
constexpr uint32_t kFcttv = 0x03200;
constexpr uint32_t kFcrtl = 0x03220;
constexpr uint32_t kFcrth = 0x03260;
constexpr uint32_t kFcrtv = 0x032A0;
constexpr uint32_t kFcEnable = 0x80000000;
constexpr uint32_t kRmcs = 0x03D00;
constexpr uint32_t kRmcsTfceMask = 0x18;
constexpr uint32_t kRmcsTfce8023x = 0x8;
constexpr uint32_t kFctrl = 0x05080;
constexpr uint32_t kFctrlRfceMask = 0xC000;
constexpr uint32_t kFctrlRfce = 0x8000;
constexpr uint32_t kFctrlDpf = 0x2000;
constexpr uint32_t kAtlasctl = 0x04800;
constexpr uint32_t kAtlasReadCommand = 0x10000;
constexpr uint32_t kAutoc = 0x042A0;
constexpr uint32_t kLmsMask = 0xE000;
constexpr uint32_t kLms1gNoAn = 0x0000;
constexpr uint32_t kLms10gNoAn = 0x2000;
constexpr uint32_t kLms1gAn = 0x4000;
constexpr uint32_t kLmsBackplane = 0x8000;
constexpr uint32_t kLmsBackplane1gAn = 0xC000;
constexpr uint32_t kAutocAnRestart = 0x1000;
constexpr uint32_t kAutocKxSupp = 0x40000000;
constexpr uint32_t kAutocKx4Supp = 0x80000000;
constexpr uint32_t kAutoc1gPma = 0x200;
constexpr uint32_t kAutoc10gPmaMask = 0x180;
constexpr uint32_t kAutoc10gCx4 = 0x100;
constexpr uint32_t kAutoc10gKx4 = 0x80;
constexpr uint32_t kLinks = 0x042A4;
constexpr uint32_t kLinksKxAnComp = 0x80000000;
constexpr uint32_t kLinksUp = 0x40000000;
constexpr uint32_t kLinksSpeed10g = 0x20000000;
constexpr uint32_t kRahPoolMask = 0x3C0000;
constexpr unsigned kRahPoolShift = 18;
constexpr uint32_t kVfta = 0x0A000;
constexpr uint32_t kVftavind = 0x0A200;
constexpr uint32_t kQueuesWithDca = 16;
constexpr uint32_t kDcaTxctrlDescWroEn = 0x800;
constexpr uint32_t kDcaRxctrlRelaxedOrdering = 0xA000;
constexpr uint32_t kAutonegPolls = 45;

// Analog registers of the power-down fix.
constexpr uint8_t kAtlasPdnLpbk = 0x24;
constexpr uint8_t kAtlasPdn10g = 0x0B;
constexpr uint8_t kAtlasPdn1g = 0x0C;
constexpr uint8_t kAtlasPdnAn = 0x0D;
constexpr uint8_t kAtlasPdnTxRegEn = 0x10;
constexpr uint8_t kAtlasPdnQlAll = 0xF0;

// The NL PHY's bridge to the module EEPROM.
constexpr uint32_t kSdaSclAddress = 0xC30A;
constexpr uint32_t kSdaSclData = 0xC30B;
constexpr uint32_t kSdaSclStatus = 0xC30C;
constexpr uint32_t kI2cEepromReadMask = 0x100;
constexpr uint16_t kI2cStatusMask = 0x3;
constexpr uint16_t kI2cStatusPass = 0x1;
constexpr uint16_t kI2cStatusInProgress = 0x3;
constexpr uint32_t kNlLinkRegister = 0xC79F;
constexpr uint32_t kNlAdaptRegister = 0xC00C;

// EEPROM words of the port identification.
constexpr uint16_t kPcieGeneralPointer = 0x06;
constexpr uint16_t kPcieControl2 = 0x05;
constexpr uint16_t kLanDisable = 0x2;
constexpr uint16_t kDisableSelect = 0x1;
constexpr uint16_t kDummyEnable = 0x8;

uint32_t DcaTxctrl(uint32_t queue) {
    return 0x07200 + 4 * queue;
}

uint32_t DcaRxctrl(uint32_t queue) {
    return 0x02200 + 4 * queue;
}

void SetRelaxedOrdering(tenx_hw* hw, bool on) {
    for (uint32_t q = 0; q < hw->mac.max_tx_queues && q < kQueuesWithDca; ++q) {
        uint32_t v = tenx_read_reg(hw, DcaTxctrl(q));
        v = on ? (v | kDcaTxctrlDescWroEn) : (v & ~kDcaTxctrlDescWroEn);
        tenx_write_reg(hw, DcaTxctrl(q), v);
    }
    for (uint32_t q = 0; q < hw->mac.max_rx_queues && q < kQueuesWithDca; ++q) {
        uint32_t v = tenx_read_reg(hw, DcaRxctrl(q));
        v = on ? (v | kDcaRxctrlRelaxedOrdering) : (v & ~kDcaRxctrlRelaxedOrdering);
        tenx_write_reg(hw, DcaRxctrl(q), v);
    }
}

bool IsBackplaneMode(uint32_t mode) {
    return mode == kLmsBackplane || mode == kLmsBackplane1gAn;
}

// Sets the device reset bit and waits for it to clear; -15 when it does not.
int32_t DeviceReset(tenx_hw* hw) {
    tenx_write_reg(hw, TENX_CTRL, tenx_read_reg(hw, TENX_CTRL) | kCtrlRst);
    tenx_write_flush(hw);
    uint32_t ctrl = 0;
    for (int i = 0; i < 10; ++i) {
        tenx_usec_delay(1);
        ctrl = tenx_read_reg(hw, TENX_CTRL);
        if (!(ctrl & kCtrlRst)) return TENX_SUCCESS;
    }
    tenx_debug("%s: Reset polling failed to complete.\n", "tenx_reset_hw_tarka");
    return TENX_ERR_RESET_FAILED;
}

// The part of a reset after the device reset: error checks off, the saved link settings back,
// and the permanent address read.
void FinishReset(tenx_hw* hw) {
    tenx_write_reg(hw, kGheccr, tenx_read_reg(hw, kGheccr) & kGheccrKeep);
    const uint32_t autoc = tenx_read_reg(hw, kAutoc);
    if (!hw->mac.orig_link_settings_stored) {
        hw->mac.orig_link_control = autoc;
        hw->mac.orig_link_settings_stored = 1;
    } else if (autoc != hw->mac.orig_link_control) {
        tenx_write_reg(hw, kAutoc, hw->mac.orig_link_control);
    }
    tenx_get_mac_addr(hw, hw->mac.perm_addr);
}

uint32_t CopperLayers(tenx_hw* hw) {
    uint16_t ability = 0;
    if (hw->phy.ops.read_reg(hw, 0xB, TENX_MDIO_PMA_PMD_DEV_TYPE, &ability) != TENX_SUCCESS)
        ability = 0;
    uint32_t layers = 0;
    if (ability & 0x4) layers |= TENX_PHYSICAL_LAYER_10GBASE_T;
    if (ability & 0x20) layers |= TENX_PHYSICAL_LAYER_1000BASE_T;
    if (ability & 0x80) layers |= TENX_PHYSICAL_LAYER_100BASE_TX;
    return layers;
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

uint32_t tenx_get_media_type_tarka(tenx_hw* hw) {
    if (hw->phy.type == TENX_PHY_TNX || hw->phy.type == TENX_PHY_GENERIC)
        return tenx_media_type_copper;
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr || row->mac_type != TENX_MAC_TARKA) return tenx_media_type_unknown;
    return row->media_type;
}

int32_t tenx_init_ops_tarka(tenx_hw* hw) {
    TENX_TRACE();
    tenx_init_phy_ops_generic(hw);
    const int32_t status = tenx_init_ops_generic(hw);
    hw->phy.ops.init = tenx_init_phy_ops_tarka;

    tenx_mac_operations& mac = hw->mac.ops;
    mac.start_hw = tenx_start_hw_tarka;
    mac.enable_relaxed_ordering = tenx_enable_relaxed_ordering_tarka;
    mac.reset_hw = hw->revision_id == 0 ? tenx_reset_hw_rev_0_tarka : tenx_reset_hw_tarka;
    mac.get_media_type = tenx_get_media_type_tarka;
    mac.get_supported_physical_layer = tenx_get_supported_physical_layer_tarka;
    mac.read_analog_reg8 = tenx_read_analog_reg8_tarka;
    mac.write_analog_reg8 = tenx_write_analog_reg8_tarka;
    mac.set_lan_id = tenx_set_lan_id_multi_port_pcie_tarka;
    mac.enable_rx_dma = tenx_enable_rx_dma_tarka;
    mac.set_qsplit = tenx_set_qsplit_tarka;
    mac.clear_qsplit = tenx_clear_qsplit_tarka;
    mac.set_vfta = tenx_set_vfta_tarka;
    mac.set_vlvf = nullptr;
    mac.clear_vfta = tenx_clear_vfta_tarka;
    mac.fc_enable = tenx_fc_enable_tarka;

    hw->mac.mcft_size = 128;
    hw->mac.vft_size = 128;
    hw->mac.num_rar_entries = 16;
    hw->mac.rx_pb_size = 512;
    hw->mac.max_rx_queues = 64;
    hw->mac.max_tx_queues = 32;
    hw->mac.max_msix_vectors = tenx_get_pcie_msix_count_generic(hw);

    hw->phy.ops.read_i2c_eeprom = tenx_read_i2c_eeprom_tarka;
    hw->phy.ops.read_i2c_sff8472 = tenx_read_i2c_sff8472_tarka;

    mac.check_link = tenx_check_mac_link_tarka;
    mac.setup_link = tenx_setup_mac_link_tarka;
    mac.flap_tx_laser = nullptr;
    mac.get_link_capabilities = tenx_get_link_capabilities_tarka;
    mac.setup_rxpba = tenx_set_rxpba_tarka;
    mac.set_fw_drv_ver = nullptr;
    mac.get_rtrup2tc = nullptr;
    return status;
}

int32_t tenx_init_phy_ops_tarka(tenx_hw* hw) {
    TENX_TRACE();
    tenx_phy_operations& phy = hw->phy.ops;
    int32_t status = phy.identify(hw);
    if (tenx_get_media_type(hw) == tenx_media_type_copper) {
        hw->mac.ops.setup_link = tenx_setup_copper_link_tarka;
        hw->mac.ops.get_link_capabilities = tenx_get_copper_link_capabilities_generic;
    }
    switch (hw->phy.type) {
        case TENX_PHY_TNX:
            phy.setup_link = tenx_setup_phy_link_tnx;
            phy.check_link = tenx_check_phy_link_tnx;
            phy.get_firmware_version = tenx_get_phy_firmware_version_tnx;
            break;
        case TENX_PHY_NL: {
            phy.reset = tenx_reset_phy_nl;
            status = phy.identify_sfp(hw);
            if (status != TENX_SUCCESS) break;
            // The NL PHY can only drive a module that has a set-up sequence in the EEPROM.
            uint16_t list = 0;
            uint16_t data = 0;
            if (hw->phy.sfp_type == TENX_SFP_TYPE_UNKNOWN ||
                tenx_get_sfp_init_sequence_offsets(hw, &list, &data) != TENX_SUCCESS)
                status = TENX_ERR_SFP_NOT_SUPPORTED;
            break;
        }
        default:
            break;
    }
    return status;
}

// ---- Start ---------------------------------------------------------------------------------

int32_t tenx_start_hw_tarka(tenx_hw* hw) {
    TENX_TRACE();
    const int32_t status = tenx_start_hw_generic(hw);
    if (status != TENX_SUCCESS) return status;
    // Relaxed ordering stays off until the caller asks for it.
    SetRelaxedOrdering(hw, false);
    tenx_set_pcie_completion_timeout_tarka(hw);
    return TENX_SUCCESS;
}

void tenx_enable_relaxed_ordering_tarka(tenx_hw* hw) {
    SetRelaxedOrdering(hw, true);
}

void tenx_set_pcie_completion_timeout_tarka(tenx_hw* hw) {
    uint32_t gcr = tenx_read_reg(hw, kGcr);
    // A timeout already chosen is kept.
    if (!(gcr & kGcrCompletionTimeoutMask)) {
        if (gcr & kGcrCapVer2) {
            const uint16_t control2 = tenx_read_pci_cfg_word(hw, kPcieDeviceControl2);
            tenx_write_pci_cfg_word(hw, kPcieDeviceControl2, control2 | kCompletionTimeout16To55ms);
        } else {
            gcr |= kGcrCompletionTimeout50ms;
        }
    }
    tenx_write_reg(hw, kGcr, gcr & ~kGcrCompletionResend);
}

// ---- Link ----------------------------------------------------------------------------------

int32_t tenx_get_link_capabilities_tarka(tenx_hw* hw, uint32_t* speed, bool* autoneg) {
    const uint32_t autoc =
        hw->mac.orig_link_settings_stored ? hw->mac.orig_link_control : tenx_read_reg(hw, kAutoc);
    switch (autoc & kLmsMask) {
        case kLms1gNoAn:
            *speed = TENX_LINK_SPEED_1GB_FULL;
            *autoneg = false;
            return TENX_SUCCESS;
        case kLms10gNoAn:
            *speed = TENX_LINK_SPEED_10GB_FULL;
            *autoneg = false;
            return TENX_SUCCESS;
        case kLms1gAn:
            *speed = TENX_LINK_SPEED_1GB_FULL;
            *autoneg = true;
            return TENX_SUCCESS;
        case kLmsBackplane:
        case kLmsBackplane1gAn:
            *speed = TENX_LINK_SPEED_UNKNOWN;
            if (autoc & kAutocKx4Supp) *speed |= TENX_LINK_SPEED_10GB_FULL;
            if (autoc & kAutocKxSupp) *speed |= TENX_LINK_SPEED_1GB_FULL;
            *autoneg = true;
            return TENX_SUCCESS;
        default:
            return TENX_ERR_LINK_SETUP;
    }
}

int32_t tenx_fc_enable_tarka(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->fc.pause_time == 0) return TENX_ERR_INVALID_LINK_SETTINGS;
    const bool tx_pause = hw->fc.current_mode & tenx_fc_tx_pause;
    if (tx_pause) {
        for (uint32_t i = 0; i < TENX_DCB_MAX_TRAFFIC_CLASS; ++i) {
            if (hw->fc.high_water[i] == 0) continue;
            if (hw->fc.low_water[i] == 0 || hw->fc.low_water[i] >= hw->fc.high_water[i]) {
                TENX_DEBUG("%s: Invalid water mark configuration\n");
                return TENX_ERR_INVALID_LINK_SETTINGS;
            }
        }
    }
    // Receive pause at 1 Gb/s resets this controller: it is never asked for there.
    uint32_t speed = 0;
    bool up = false;
    if (tenx_check_link(hw, &speed, &up, false) == TENX_SUCCESS && up &&
        speed == TENX_LINK_SPEED_1GB_FULL) {
        if (hw->fc.requested_mode == tenx_fc_rx_pause)
            hw->fc.requested_mode = tenx_fc_none;
        else if (hw->fc.requested_mode == tenx_fc_full)
            hw->fc.requested_mode = tenx_fc_tx_pause;
    }
    tenx_fc_autoneg(hw);

    uint32_t fctrl = tenx_read_reg(hw, kFctrl) & ~kFctrlRfceMask;
    uint32_t rmcs = tenx_read_reg(hw, kRmcs) & ~kRmcsTfceMask;
    switch (hw->fc.current_mode) {
        case tenx_fc_none:
            break;
        case tenx_fc_rx_pause:
            fctrl |= kFctrlRfce;
            break;
        case tenx_fc_tx_pause:
            rmcs |= kRmcsTfce8023x;
            break;
        case tenx_fc_full:
            fctrl |= kFctrlRfce;
            rmcs |= kRmcsTfce8023x;
            break;
        default:
            TENX_DEBUG("%s: Flow control param set incorrectly\n");
            return TENX_ERR_CONFIG;
    }
    tenx_write_reg(hw, kFctrl, fctrl | kFctrlDpf);
    tenx_write_reg(hw, kRmcs, rmcs);

    const bool pause_now = hw->fc.current_mode & tenx_fc_tx_pause;
    for (uint32_t i = 0; i < TENX_DCB_MAX_TRAFFIC_CLASS; ++i) {
        if (pause_now && hw->fc.high_water[i] != 0) {
            tenx_write_reg(hw, kFcrtl + 8 * i, (hw->fc.low_water[i] << 10) | kFcEnable);
            tenx_write_reg(hw, kFcrth + 8 * i, (hw->fc.high_water[i] << 10) | kFcEnable);
        } else {
            tenx_write_reg(hw, kFcrtl + 8 * i, 0);
            tenx_write_reg(hw, kFcrth + 8 * i, 0);
        }
    }
    const uint32_t pause = uint32_t{hw->fc.pause_time} * 0x00010001u;
    for (uint32_t i = 0; i < TENX_DCB_MAX_TRAFFIC_CLASS / 2; ++i)
        tenx_write_reg(hw, kFcttv + 4 * i, pause);
    tenx_write_reg(hw, kFcrtv, hw->fc.pause_time / 2u);
    return TENX_SUCCESS;
}

int32_t tenx_start_mac_link_tarka(tenx_hw* hw, bool wait) {
    TENX_TRACE();
    int32_t status = TENX_SUCCESS;
    const uint32_t autoc = tenx_read_reg(hw, kAutoc) | kAutocAnRestart;
    tenx_write_reg(hw, kAutoc, autoc);
    if (wait && IsBackplaneMode(autoc & kLmsMask)) {
        uint32_t links = 0;
        for (uint32_t i = 0; i < kAutonegPolls; ++i) {
            links = tenx_read_reg(hw, kLinks);
            if (links & kLinksKxAnComp) break;
            tenx_msec_delay(100);
        }
        if (!(links & kLinksKxAnComp)) {
            TENX_DEBUG("%s: Autonegotiation did not complete.\n");
            status = TENX_ERR_AUTONEG_NOT_COMPLETE;
        }
    }
    tenx_msec_delay(50);
    return status;
}

int32_t tenx_validate_link_ready(tenx_hw* hw) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr || !(row->flags & TENX_DEVF_LINK_READY_CHECK)) return TENX_SUCCESS;
    for (int i = 0; i < 50; ++i) {
        uint16_t status = 0;
        hw->phy.ops.read_reg(hw, 0x1, TENX_MDIO_AUTO_NEG_DEV_TYPE, &status);
        // Auto-negotiation complete and link up.
        if ((status & 0x20) && (status & 0x4)) return TENX_SUCCESS;
        tenx_msec_delay(100);
    }
    TENX_DEBUG("%s: Link was indicated but link is down\n");
    return TENX_ERR_LINK_SETUP;
}

int32_t tenx_check_mac_link_tarka(tenx_hw* hw, uint32_t* speed, bool* up, bool wait) {
    if (hw->phy.type == TENX_PHY_NL) {
        // The optical link of the NL PHY: the link bit, latched (read twice), and the PHY's
        // adaptation not running.
        uint16_t link = 0;
        uint16_t adapt = 0;
        auto read = [&]() {
            hw->phy.ops.read_reg(hw, kNlLinkRegister, TENX_MDIO_PMA_PMD_DEV_TYPE, &link);
            hw->phy.ops.read_reg(hw, kNlLinkRegister, TENX_MDIO_PMA_PMD_DEV_TYPE, &link);
            hw->phy.ops.read_reg(hw, kNlAdaptRegister, TENX_MDIO_PMA_PMD_DEV_TYPE, &adapt);
        };
        read();
        bool nl_up = (link & 0x1) && !(adapt & 0x1);
        for (uint32_t i = 0; wait && !nl_up && i < hw->mac.max_link_up_time; ++i) {
            tenx_msec_delay(100);
            read();
            nl_up = (link & 0x1) && !(adapt & 0x1);
        }
        if (!nl_up) {
            *up = false;
            return TENX_SUCCESS;
        }
    }
    uint32_t links = tenx_read_reg(hw, kLinks);
    *up = (links & kLinksUp) != 0;
    for (uint32_t i = 0; wait && !*up && i < hw->mac.max_link_up_time; ++i) {
        tenx_msec_delay(100);
        links = tenx_read_reg(hw, kLinks);
        *up = (links & kLinksUp) != 0;
    }
    *speed = (links & kLinksSpeed10g) ? TENX_LINK_SPEED_10GB_FULL : TENX_LINK_SPEED_1GB_FULL;
    if (*up && tenx_validate_link_ready(hw) != TENX_SUCCESS) *up = false;
    return TENX_SUCCESS;
}

int32_t tenx_setup_mac_link_tarka(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    const uint32_t start = tenx_read_reg(hw, kAutoc);
    uint32_t capabilities = 0;
    bool autoneg = false;
    int32_t status = tenx_get_link_capabilities(hw, &capabilities, &autoneg);
    speed &= capabilities;
    if (speed == TENX_LINK_SPEED_UNKNOWN) return TENX_ERR_LINK_SETUP;
    if (IsBackplaneMode(start & kLmsMask)) {
        uint32_t autoc = start & ~(kAutocKx4Supp | kAutocKxSupp);
        if (speed & TENX_LINK_SPEED_10GB_FULL) autoc |= kAutocKx4Supp;
        if (speed & TENX_LINK_SPEED_1GB_FULL) autoc |= kAutocKxSupp;
        if (autoc != start) tenx_write_reg(hw, kAutoc, autoc);
    }
    if (status == TENX_SUCCESS) status = tenx_start_mac_link_tarka(hw, wait);
    return status;
}

int32_t tenx_setup_copper_link_tarka(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    const int32_t status = hw->phy.ops.setup_link_speed(hw, speed, wait);
    tenx_start_mac_link_tarka(hw, wait);
    return status;
}

// ---- Resets --------------------------------------------------------------------------------

int32_t tenx_reset_hw_tarka(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = tenx_stop_adapter(hw);
    if (status != TENX_SUCCESS) return status;
    // A transmitter the analog core powered down is powered up again.
    uint8_t analog = 0;
    hw->mac.ops.read_analog_reg8(hw, kAtlasPdnLpbk, &analog);
    if (analog & kAtlasPdnTxRegEn) {
        hw->mac.ops.read_analog_reg8(hw, kAtlasPdnLpbk, &analog);
        hw->mac.ops.write_analog_reg8(hw, kAtlasPdnLpbk,
                                      static_cast<uint8_t>(analog & ~kAtlasPdnTxRegEn));
        for (uint8_t reg : {kAtlasPdn10g, kAtlasPdn1g, kAtlasPdnAn}) {
            hw->mac.ops.read_analog_reg8(hw, reg, &analog);
            hw->mac.ops.write_analog_reg8(hw, reg, static_cast<uint8_t>(analog & ~kAtlasPdnQlAll));
        }
    }
    if (!hw->phy.reset_disable) {
        if (hw->phy.ops.init != nullptr) hw->phy.ops.init(hw);
        if (hw->phy.ops.reset != nullptr) hw->phy.ops.reset(hw);
    }
    for (;;) {
        if (DeviceReset(hw) != TENX_SUCCESS) status = TENX_ERR_RESET_FAILED;
        tenx_msec_delay(50);
        if (!(hw->mac.flags & TENX_FLAGS_DOUBLE_RESET_REQUIRED)) break;
        hw->mac.flags &= ~TENX_FLAGS_DOUBLE_RESET_REQUIRED;
    }
    FinishReset(hw);
    tenx_init_rx_addrs(hw);
    return status;
}

int32_t tenx_reset_hw_rev_0_tarka(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = tenx_stop_adapter(hw);
    if (status != TENX_SUCCESS) return status;
    if (hw->phy.ops.reset != nullptr) hw->phy.ops.reset(hw);
    // The first silicon needs ten resets in a row, each after a master disable.
    for (int i = 0; i < 10; ++i) {
        tenx_disable_pcie_master(hw);
        if (DeviceReset(hw) != TENX_SUCCESS) status = TENX_ERR_RESET_FAILED;
    }
    tenx_msec_delay(50);
    if (hw->mac.flags & TENX_FLAGS_DOUBLE_RESET_REQUIRED) {
        hw->mac.flags &= ~TENX_FLAGS_DOUBLE_RESET_REQUIRED;
        if (DeviceReset(hw) != TENX_SUCCESS) status = TENX_ERR_RESET_FAILED;
        tenx_msec_delay(50);
    }
    FinishReset(hw);
    return status;
}

// ---- Pools and VLANs -----------------------------------------------------------------------

int32_t tenx_set_qsplit_tarka(tenx_hw* hw, uint32_t rar, uint32_t pool) {
    if (rar >= hw->mac.num_rar_entries) {
        TENX_DEBUG("%s: RAR index %d is out of range.\n", rar);
        return TENX_ERR_INVALID_ARGUMENT;
    }
    uint32_t high = tenx_read_reg(hw, tenx_rah(rar));
    high &= ~kRahPoolMask;
    high |= (pool & 0xF) << kRahPoolShift;
    tenx_write_reg(hw, tenx_rah(rar), high);
    return TENX_SUCCESS;
}

int32_t tenx_clear_qsplit_tarka(tenx_hw* hw, uint32_t rar, uint32_t /*pool*/) {
    if (rar >= hw->mac.num_rar_entries) {
        TENX_DEBUG("%s: RAR index %d is out of range.\n", rar);
        return TENX_ERR_INVALID_ARGUMENT;
    }
    const uint32_t high = tenx_read_reg(hw, tenx_rah(rar));
    if (high & kRahPoolMask) tenx_write_reg(hw, tenx_rah(rar), high & ~kRahPoolMask);
    return TENX_SUCCESS;
}

int32_t tenx_set_vfta_tarka(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool /*bypass*/) {
    if (vlan > 4095) return TENX_ERR_PARAM;
    const uint32_t word = (vlan >> 5) & 0x7F;
    const uint32_t bank = (vlan >> 3) & 0x3;
    const uint32_t shift = (vlan & 0x7) * 4;
    // The VLAN's pool nibble.
    const uint32_t nibble_reg = kVftavind + 512 * bank + 4 * word;
    uint32_t bits = tenx_read_reg(hw, nibble_reg);
    bits &= ~(0xFu << shift);
    bits |= (pool & 0xF) << shift;
    tenx_write_reg(hw, nibble_reg, bits);
    // The VLAN's filter bit.
    bits = tenx_read_reg(hw, kVfta + 4 * word);
    const uint32_t bit = 1u << (vlan & 0x1F);
    bits = on ? (bits | bit) : (bits & ~bit);
    tenx_write_reg(hw, kVfta + 4 * word, bits);
    return TENX_SUCCESS;
}

int32_t tenx_clear_vfta_tarka(tenx_hw* hw) {
    for (uint32_t i = 0; i < hw->mac.vft_size; ++i) tenx_write_reg(hw, kVfta + 4 * i, 0);
    for (uint32_t bank = 0; bank < 4; ++bank)
        for (uint32_t i = 0; i < hw->mac.vft_size; ++i)
            tenx_write_reg(hw, kVftavind + 512 * bank + 4 * i, 0);
    return TENX_SUCCESS;
}

// ---- Analog registers and the module EEPROM ------------------------------------------------

int32_t tenx_read_analog_reg8_tarka(tenx_hw* hw, uint32_t reg, uint8_t* value) {
    tenx_write_reg(hw, kAtlasctl, kAtlasReadCommand | (reg << 8));
    tenx_write_flush(hw);
    tenx_usec_delay(10);
    *value = static_cast<uint8_t>(tenx_read_reg(hw, kAtlasctl) & 0xFF);
    return TENX_SUCCESS;
}

int32_t tenx_write_analog_reg8_tarka(tenx_hw* hw, uint32_t reg, uint8_t value) {
    tenx_write_reg(hw, kAtlasctl, (reg << 8) | value);
    tenx_write_flush(hw);
    tenx_usec_delay(10);
    return TENX_SUCCESS;
}

int32_t tenx_read_i2c_phy_tarka(tenx_hw* hw, uint8_t address, uint8_t offset, uint8_t* value) {
    const uint32_t mask =
        (tenx_read_reg(hw, TENX_STATUS) & kStatusLanId1) ? TENX_GSSR_PHY1_SM : TENX_GSSR_PHY0_SM;
    if (hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    int32_t status = TENX_SUCCESS;
    if (hw->phy.type != TENX_PHY_NL) {
        status = TENX_ERR_PHY;
    } else {
        // The PHY reads the module byte itself; the PHY semaphore is already held.
        const uint16_t request =
            static_cast<uint16_t>((address << 8) | offset | kI2cEepromReadMask);
        hw->phy.ops.write_reg_mdi(hw, kSdaSclAddress, TENX_MDIO_PMA_PMD_DEV_TYPE, request);
        uint16_t state = kI2cStatusInProgress;
        for (int i = 0; i < 100; ++i) {
            hw->phy.ops.read_reg_mdi(hw, kSdaSclStatus, TENX_MDIO_PMA_PMD_DEV_TYPE, &state);
            state &= kI2cStatusMask;
            if (state != kI2cStatusInProgress) break;
            tenx_msec_delay(10);
        }
        if (state != kI2cStatusPass) {
            TENX_DEBUG("%s: EEPROM read did not pass.\n");
            status = TENX_ERR_SFP_NOT_PRESENT;
        } else {
            uint16_t data = 0;
            hw->phy.ops.read_reg_mdi(hw, kSdaSclData, TENX_MDIO_PMA_PMD_DEV_TYPE, &data);
            *value = static_cast<uint8_t>(data >> 8);
        }
    }
    hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

int32_t tenx_read_i2c_eeprom_tarka(tenx_hw* hw, uint8_t offset, uint8_t* value) {
    return tenx_read_i2c_phy_tarka(hw, TENX_I2C_EEPROM_DEV_ADDR, offset, value);
}

int32_t tenx_read_i2c_sff8472_tarka(tenx_hw* hw, uint8_t offset, uint8_t* value) {
    return tenx_read_i2c_phy_tarka(hw, TENX_I2C_EEPROM_DEV_ADDR2, offset, value);
}

// ---- Physical layers, port number, packet buffers, receive ---------------------------------

uint32_t tenx_get_supported_physical_layer_tarka(tenx_hw* hw) {
    TENX_TRACE();
    const uint32_t autoc = tenx_read_reg(hw, kAutoc);
    const uint32_t parallel = autoc & kAutoc10gPmaMask;
    const bool pma1g = autoc & kAutoc1gPma;
    tenx_identify_phy(hw);
    if (hw->phy.type == TENX_PHY_TNX || hw->phy.type == TENX_PHY_GENERIC) return CopperLayers(hw);

    uint32_t layers = 0;
    switch (autoc & kLmsMask) {
        case kLms1gAn:
        case kLms1gNoAn:
            layers = pma1g ? TENX_PHYSICAL_LAYER_1000BASE_KX : TENX_PHYSICAL_LAYER_1000BASE_BX;
            break;
        case kLms10gNoAn:
            if (parallel == kAutoc10gCx4)
                layers = TENX_PHYSICAL_LAYER_10GBASE_CX4;
            else if (parallel == kAutoc10gKx4)
                layers = TENX_PHYSICAL_LAYER_10GBASE_KX4;
            break;
        case kLmsBackplane:
        case kLmsBackplane1gAn:
            if (autoc & kAutocKxSupp) layers |= TENX_PHYSICAL_LAYER_1000BASE_KX;
            if (autoc & kAutocKx4Supp) layers |= TENX_PHYSICAL_LAYER_10GBASE_KX4;
            break;
        default:
            break;
    }
    if (hw->phy.type == TENX_PHY_NL) {
        hw->phy.ops.identify_sfp(hw);
        switch (hw->phy.sfp_type) {
            case TENX_SFP_TYPE_DA_CU:
                layers = TENX_PHYSICAL_LAYER_SFP_PLUS_CU;
                break;
            case TENX_SFP_TYPE_SR:
                layers = TENX_PHYSICAL_LAYER_10GBASE_SR;
                break;
            case TENX_SFP_TYPE_LR:
                layers = TENX_PHYSICAL_LAYER_10GBASE_LR;
                break;
            default:
                layers = 0;
                break;
        }
    }
    // A few boards carry one kind of optics only.
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row != nullptr && row->physical_layer != 0) layers = row->physical_layer;
    return layers;
}

void tenx_set_lan_id_multi_port_pcie_tarka(tenx_hw* hw) {
    tenx_set_lan_id_multi_port_pcie(hw);
    uint16_t general = 0;
    hw->eeprom.ops.read(hw, kPcieGeneralPointer, &general);
    if (general == 0 || general == 0xFFFF) return;
    uint16_t control2 = 0;
    hw->eeprom.ops.read(hw, static_cast<uint16_t>(general + kPcieControl2), &control2);
    // With port 0 disabled, port 1 is the only function and answers as function 0.
    if ((control2 & kLanDisable) && !(control2 & kDisableSelect) && !(control2 & kDummyEnable))
        hw->bus.func = 0;
}

void tenx_set_rxpba_tarka(tenx_hw* hw, uint32_t count, uint32_t /*headroom*/, uint32_t strategy) {
    if (count == 0) return;
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t size = 0x10000;
        if (strategy == 1) size = i < 4 ? 0x14000 : 0xC000;
        tenx_write_reg(hw, TENX_RXPBSIZE0 + 4 * i, size);
    }
    for (uint32_t i = 0; i < 8; ++i) tenx_write_reg(hw, 0x0CC00 + 4 * i, 0xA000);
}

int32_t tenx_enable_rx_dma_tarka(tenx_hw* hw, uint32_t value) {
    tenx_write_reg(hw, kRxctrl, value);
    return TENX_SUCCESS;
}
