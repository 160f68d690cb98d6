// The Yorva family's operation tables and MAC services. Every Yorva model starts from the Yimda
// tables and replaces the EEPROM operations with the host-interface Shadow RAM routines; the two
// embedded types (YorvaEM_x, YorvaEM_a) reach their internal PHY over the on-chip sideband bus
// and tell their backplane, fibre and copper devices apart. Here: the start-ups, media type, bus
// information, reset, DMA coalescing, energy-efficient Ethernet, source-address pruning,
// ethertype anti-spoofing, malicious-driver detection, receive disable through the firmware, the
// sideband bus (natively or through the firmware) and the SW/FW semaphores of the embedded types
// with the firmware's PHY token.
#include "chipcode/tenx/tenx_yorva.h"

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_yimda.h"

namespace {

// Register offsets come first, each followed by the fields used from it. The names carry the
// units: a Mask is applied in place, a Shift is a bit count.
constexpr uint32_t kDmacr = 0x02400;
constexpr uint32_t kDmacrWatchdogMask = 0xFFFF;
constexpr uint32_t kDmacrHighMask = 0xFFFF0000;
constexpr uint32_t kDmacrTcMask = 0xFF0000;
constexpr unsigned kDmacrTcShift = 16;
constexpr uint32_t kDmacrEnableMask = 0x80000000;
constexpr uint32_t kDmacrLxCoalEnable = 0x10000000;
// First of one register per traffic class, 4 bytes apart: class 3 is at 0x0330C.
constexpr uint32_t kDmcth = 0x03300;
constexpr uint32_t kDmcthMask = 0x1FF;
constexpr uint32_t kMaxfrs = 0x04268;
constexpr uint32_t kRxpbsizeMask = 0xFFC00;
constexpr uint32_t kEeer = 0x043A0;
constexpr uint32_t kEeerEnable = 0x30000;
constexpr uint32_t kEeeFuses = 0x11158;
constexpr uint32_t kEeeFusesMask = 0xC0;
constexpr uint32_t kPfflpl = 0x050B0;
constexpr uint32_t kPfflph = 0x050B4;
// Each register serves eight VFs and the next one follows 4 bytes on; the ethertype bits start at
// bit 16.
constexpr uint32_t kSpoof = 0x08200;
constexpr unsigned kEthertypeSpoofShift = 16;
constexpr uint32_t kDmatxctl = 0x04A80;
constexpr uint32_t kDmatxctlMdd = 0x60;
constexpr uint32_t kRdrxctl = 0x02F00;
constexpr uint32_t kRdrxctlMdd = 0x30000000;
constexpr uint32_t kMrqc = 0x05818;
constexpr uint32_t kMrqcLayoutMask = 0xF;
// Both directions keep one bit per queue in four consecutive 32-bit registers, 128 queues in all.
// A set bit marks a bad queue.
constexpr uint32_t kWqbrTx = 0x08130;
constexpr uint32_t kWqbrRx = 0x02FB0;
constexpr uint32_t kRxctrl = 0x03000;
constexpr uint32_t kRxctrlEnable = 0x1;
constexpr uint32_t kPfdtxgswc = 0x08220;
constexpr uint32_t kPfdtxgswcLoopback = 0x1;
constexpr uint32_t kGcrExt = 0x04240;
constexpr uint32_t kGcrExtFlrFix = 0x10000;
constexpr uint32_t kEsdpBusSelect = 0x2;
constexpr uint32_t kSbControl = 0x11144;
constexpr uint32_t kSbData = 0x11148;
constexpr uint32_t kSbBusy = 0x80000000;
constexpr uint32_t kSbErrorMask = 0xC0000;
constexpr unsigned kSbErrorShift = 20;
constexpr unsigned kSbTypeShift = 28;
// This bit of a semaphore mask stands for the firmware's PHY token. It is stripped before a mask
// goes to the Yimda semaphore routines and is served by a host-interface command instead.
constexpr uint32_t kPhyTokenMask = TENX_GSSR_TOKEN_SM;
constexpr uint32_t kSwfwTries = 999;
constexpr uint16_t kKrmLinkControl = 0x420C;
constexpr uint32_t kKrmEeeEnable = 0x5000000;
constexpr uint32_t kKrmEeeBit = 0x8000;

// Byte 0 of a host-interface command. Every command built here has the same 4-byte header:
// command, payload length, a byte sent as 0 in which the answer puts its result, and the fixed
// checksum byte. The payload starts at byte 4 with the port number.
constexpr uint8_t kHiPhyToken = 0x0A;
constexpr uint8_t kHiSideband = 0x0B;
constexpr uint8_t kHiDisableRx = 0xDE;
constexpr uint8_t kHiChecksumFixed = 0xFF;
constexpr uint8_t kTokenGranted = 0x1;
constexpr uint8_t kTokenBusy = 0x80;

// The table row counts only when its MAC type agrees with hw->mac.type, so that field must be set
// first. An unknown device id or a disagreement gives TENX_VARIANT_NONE, which matches none of the
// variant tests below and leaves the device with its family's default choices.
tenx_device_variant VariantOf(tenx_hw* hw) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    return row != nullptr && row->mac_type == hw->mac.type ? row->variant : TENX_VARIANT_NONE;
}

// Unlike VariantOf, this compares the row with the MAC type the caller names and not with
// hw->mac.type. The embedded start-up therefore asks once for each of its two types.
bool IsFpgaOf(tenx_hw* hw, uint32_t mac_type) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    return row != nullptr && row->mac_type == mac_type && row->variant == TENX_VARIANT_FPGA;
}

// Decides in two places that must agree: tenx_init_ops_YorvaEM keeps setup_eee in the table for
// these variants only, and SetEee touches the sideband link control register for these variants
// only.
bool KeepsEee(tenx_device_variant v) {
    return v == TENX_VARIANT_EMX_BACKPLANE_3 || v == TENX_VARIANT_EMA_BACKPLANE_1 ||
           v == TENX_VARIANT_EMA_BACKPLANE_2;
}

// The variants whose reset clears the function-level-reset fix bit of register 0x4240.
bool ClearsFlrFix(tenx_device_variant v) {
    switch (v) {
        case TENX_VARIANT_EMX_COPPER_1:
        case TENX_VARIANT_EMA_BACKPLANE_3:
        case TENX_VARIANT_EMA_BACKPLANE_4:
        case TENX_VARIANT_EMA_COPPER_1:
        case TENX_VARIANT_EMA_FIBER_2:
        case TENX_VARIANT_EMA_FIBER_4:
        case TENX_VARIANT_EMA_COPPER_2:
        case TENX_VARIANT_EMA_COPPER_3:
            return true;
        default:
            return false;
    }
}

// A read-modify-write, so the other bits of the register survive. tenx_reset_hw_Yorvaem calls it
// on both sides of the MAC reset, so that the bit is clear before the reset and again once it is
// over.
void ClearFlrFix(tenx_hw* hw) {
    if (ClearsFlrFix(VariantOf(hw)))
        tenx_write_reg(hw, kGcrExt, tenx_read_reg(hw, kGcrExt) & ~kGcrExtFlrFix);
}

// Queues per pool of the queue layout, and the mask of one pool's queues.
void QueueLayout(tenx_hw* hw, uint32_t* queues, uint32_t* mask, uint32_t* shift) {
    // The three results describe one number: queues is 1 << shift and mask has that many low bits
    // set. Layout 12 gives 8, 0xFF and 3. Callers multiply by queues to go from a VF to its first
    // queue and shift right to go back, so the values must be changed together.
    switch (tenx_read_reg(hw, kMrqc) & kMrqcLayoutMask) {
        case 10:
        case 13:
            *queues = 4;
            *mask = 0xF;
            *shift = 2;
            break;
        case 12:
            *queues = 8;
            *mask = 0xFF;
            *shift = 3;
            break;
        // Every other layout value counts as two queues per pool, so the outputs are set on all
        // paths.
        default:
            *queues = 2;
            *mask = 0x3;
            *shift = 1;
            break;
    }
}

// Multi-byte command fields are big-endian whatever the host's byte order: 0x420C is stored as
// 0x42, 0x0C.
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}

// The bytes are widened to 32 bits unsigned before shifting; a plain uint8_t would be promoted to
// a signed int, and a first byte of 0x80 or more would be shifted into its sign bit.
uint32_t GetBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Sends a command of `bytes` bytes (a multiple of 4) and leaves the firmware's answer in it.
int32_t Exchange(tenx_hw* hw, uint8_t* command, uint32_t bytes, bool reply) {
    // The commands are built as bytes, while the host interface takes 32-bit words, so they pass
    // through an aligned buffer. It holds 16 bytes, the size of the longest command here; a longer
    // one needs a larger buffer.
    uint32_t buffer[4] = {};
    std::memcpy(buffer, command, bytes);
    const int32_t status =
        tenx_host_interface_command(hw, buffer, bytes, TENX_HI_COMMAND_TIMEOUT, reply);
    // The copy back happens on failure too, so callers must check the status before they give the
    // bytes a meaning.
    std::memcpy(command, buffer, bytes);
    return status;
}

// Asks for the PHY token, or gives it back when `put` is set; only payload byte 5 differs. The
// firmware's verdict comes back in byte 2 and is stored even when the exchange failed, so it
// counts only with a successful status.
int32_t TokenCommand(tenx_hw* hw, bool put, uint8_t* answer) {
    uint8_t command[8] = {
        kHiPhyToken, 2, 0, kHiChecksumFixed, hw->bus.lan_id, static_cast<uint8_t>(put ? 1 : 0),
        0,           0};
    const int32_t status = Exchange(hw, command, sizeof command, true);
    *answer = command[2];
    return status;
}

}  // namespace

// ---- Start-ups -----------------------------------------------------------------------------

uint32_t tenx_get_media_type_Yorvaem(tenx_hw* hw) {
    // Besides looking up the medium, this records the internal 1G PHY type for two backplane
    // variants, so calling it can change hw->phy.type. The row is used without comparing its MAC
    // type; only an unknown device id gives the unknown medium.
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr) return tenx_media_type_unknown;
    if (row->variant == TENX_VARIANT_EMA_BACKPLANE_3 ||
        row->variant == TENX_VARIANT_EMA_BACKPLANE_4)
        hw->phy.type = TENX_PHY_INTERNAL_1G;
    return row->media_type;
}

int32_t tenx_init_ops_Yorva(tenx_hw* hw) {
    TENX_TRACE();
    // The Yimda tables must be filled first, because the assignments below overwrite some of their
    // entries. The status is kept and returned at the end: the Yorva entries are installed
    // whatever it says.
    const int32_t status = tenx_init_ops_Yimda(hw);
    tenx_mac_operations& mac = hw->mac.ops;
    mac.dmac_config = tenx_dmac_config_Yorva;
    mac.dmac_config_tcs = tenx_dmac_config_tcs_Yorva;
    mac.dmac_update_tcs = tenx_dmac_update_tcs_Yorva;
    mac.setup_eee = tenx_setup_eee_Yorva;
    mac.set_source_address_pruning = tenx_set_source_address_pruning_Yorva;
    mac.set_ethertype_anti_spoofing = tenx_set_ethertype_anti_spoofing_Yorva;
    mac.get_rtrup2tc = tenx_dcb_get_rtrup2tc_generic;
    mac.disable_mdd = tenx_disable_mdd_Yorva;
    mac.enable_mdd = tenx_enable_mdd_Yorva;
    mac.mdd_event = tenx_mdd_event_Yorva;
    mac.restore_mdd_vf = tenx_restore_mdd_vf_Yorva;
    mac.disable_rx = tenx_disable_rx_yorva;
    // These two copper variants get their own LED routines; the others keep the inherited ones.
    const tenx_device_variant variant = VariantOf(hw);
    if (variant == TENX_VARIANT_EMX_COPPER_1 || variant == TENX_VARIANT_EMA_COPPER_1) {
        mac.led_on = tenx_led_on_t_Yorvaem;
        mac.led_off = tenx_led_off_t_Yorvaem;
    }
    tenx_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tenx_init_eeprom_params_Yorva;
    eeprom.read = tenx_read_ee_hostif_Yorva;
    eeprom.read_buffer = tenx_read_ee_hostif_buffer_Yorva;
    eeprom.write = tenx_write_ee_hostif_Yorva;
    eeprom.write_buffer = tenx_write_ee_hostif_buffer_Yorva;
    eeprom.validate_checksum = tenx_validate_eeprom_checksum_Yorva;
    eeprom.update_checksum = tenx_update_eeprom_checksum_Yorva;
    eeprom.calc_checksum = tenx_calc_eeprom_checksum_Yorva_op;
    eeprom.get_protected_blocks = tenx_get_protected_blocks_Yorva;
    if (IsFpgaOf(hw, TENX_MAC_YORVA)) hw->mac.fpga_platform = 1;
    return status;
}

int32_t tenx_init_ops_YorvaEM(tenx_hw* hw) {
    TENX_TRACE();
    // The layers run from general to specific: Yimda, Yorva, this one, then the x or a start-up.
    // Each overwrites what the one before installed, so an entry set here wins over the family's
    // but can still be replaced by the type's own.
    const int32_t status = tenx_init_ops_Yorva(hw);
    tenx_mac_operations& mac = hw->mac.ops;
    // Null withdraws an operation that the earlier layers may have installed. The thermal sensor
    // flag is cleared along with its two operations so that they tell the same story.
    mac.get_thermal_sensor_data = nullptr;
    mac.init_thermal_sensor_thresh = nullptr;
    mac.bypass_rw = nullptr;
    mac.bypass_valid_rd = nullptr;
    mac.bypass_set = nullptr;
    mac.bypass_rd_eep = nullptr;
    mac.get_san_mac_addr = nullptr;
    mac.set_san_mac_addr = nullptr;
    mac.get_wwn_prefix = nullptr;
    mac.get_fcoe_boot_status = nullptr;
    mac.disable_sec_rx_path = nullptr;
    mac.enable_sec_rx_path = nullptr;
    mac.read_link_control = nullptr;
    mac.write_link_control = nullptr;
    hw->mac.thermal_sensor_enabled = 0;
    hw->bus.type = tenx_bus_type_internal;

    mac.get_bus_info = tenx_get_bus_info_Yorvaem;
    mac.get_media_type = tenx_get_media_type_Yorvaem;
    mac.setup_sfp = tenx_setup_sfp_modules_Yorvaem;
    mac.get_link_capabilities = tenx_get_link_capabilities_Yorvaem;
    mac.reset_hw = tenx_reset_hw_Yorvaem;
    mac.get_supported_physical_layer = tenx_get_supported_physical_layer_Yorvaem;
    // The medium decides two things: copper uses the generic flow control set-up and keeps
    // set_phy_power, while all else gets the embedded set-up and loses set_phy_power.
    const bool copper = tenx_get_media_type(hw) == tenx_media_type_copper;
    mac.setup_fc = copper ? tenx_setup_fc_generic : tenx_setup_fc_Yorvaem;
    if (!KeepsEee(VariantOf(hw))) mac.setup_eee = nullptr;

    tenx_phy_operations& phy = hw->phy.ops;
    phy.init = tenx_init_phy_ops_Yorvaem;
    phy.identify = tenx_identify_phy_Yorvaem;
    if (!copper) phy.set_phy_power = nullptr;
    if (IsFpgaOf(hw, TENX_MAC_YORVAEM_X) || IsFpgaOf(hw, TENX_MAC_YORVAEM_A))
        hw->mac.fpga_platform = 1;
    // Only the parameter set-up goes back to the Yimda routine; reads, writes and checksums stay
    // with the host-interface routines that tenx_init_ops_Yorva installed.
    hw->eeprom.ops.init_params = tenx_init_eeprom_params_Yimda;
    return status;
}

int32_t tenx_init_ops_YorvaEM_x(tenx_hw* hw) {
    TENX_TRACE();
    const int32_t status = tenx_init_ops_YorvaEM(hw);
    tenx_mac_operations& mac = hw->mac.ops;
    mac.read_xfab_sb_reg = tenx_read_xfab_sb_reg_yorva;
    mac.write_xfab_sb_reg = tenx_write_xfab_sb_reg_yorva;
    // Acquire and release are replaced as a pair: the first raises the bus-select pin for the
    // shared module bus and the second drops it.
    mac.acquire_swfw_sync = tenx_acquire_swfw_sync_Yorvaem;
    mac.release_swfw_sync = tenx_release_swfw_sync_Yorvaem;
    tenx_link_operations& link = hw->link.ops;
    link.read_link = tenx_read_link_Yorvaem;
    link.read_link_unlocked = tenx_read_link_unlocked_Yorvaem;
    link.write_link = tenx_write_link_Yorvaem;
    link.write_link_unlocked = tenx_write_link_unlocked_Yorvaem;
    hw->link.addr = TENX_CS4227_I2C_ADDRESS;
    return status;
}

int32_t tenx_init_ops_YorvaEM_a(tenx_hw* hw) {
    TENX_TRACE();
    const int32_t status = tenx_init_ops_YorvaEM(hw);
    tenx_mac_operations& mac = hw->mac.ops;
    const tenx_device_variant variant = VariantOf(hw);
    // Two backplane variants drive the sideband registers themselves; the other devices of this
    // type send each access to the firmware. Both pairs share one signature, so callers need not
    // know which is in use.
    if (variant == TENX_VARIANT_EMA_BACKPLANE_3 || variant == TENX_VARIANT_EMA_BACKPLANE_4) {
        mac.read_xfab_sb_reg = tenx_read_xfab_sb_reg_yorva;
        mac.write_xfab_sb_reg = tenx_write_xfab_sb_reg_yorva;
    } else {
        mac.read_xfab_sb_reg = tenx_read_xfab_sb_reg_hostif_Yorvaa;
        mac.write_xfab_sb_reg = tenx_write_xfab_sb_reg_hostif_Yorvaa;
    }
    // This pair understands the PHY token bit in a mask. The token must be returned through the
    // matching release, so the two belong together.
    mac.acquire_swfw_sync = tenx_acquire_swfw_sync_Yorvaa;
    mac.release_swfw_sync = tenx_release_swfw_sync_Yorvaa;
    // Fibre and backplane replace the flow control set-up chosen by tenx_init_ops_YorvaEM and add
    // their own autonegotiation. Other media keep what they have.
    switch (tenx_get_media_type(hw)) {
        case tenx_media_type_fiber:
            mac.setup_fc = tenx_setup_fc_fiber_yorvaem_a;
            mac.fc_autoneg = tenx_fc_autoneg_fiber_yorvaem_a;
            break;
        case tenx_media_type_backplane:
            mac.setup_fc = tenx_setup_fc_backplane_yorvaem_a;
            mac.fc_autoneg = tenx_fc_autoneg_backplane_yorvaem_a;
            break;
        default:
            break;
    }
    // Comes after the switch so that the SGMII routines win for these two variants whatever medium
    // was reported.
    if (variant == TENX_VARIANT_EMA_COPPER_2 || variant == TENX_VARIANT_EMA_COPPER_3) {
        mac.setup_fc = tenx_setup_fc_sgmii_yorvaem_a;
        mac.fc_autoneg = tenx_fc_autoneg_sgmii_yorvaem_a;
    }
    return status;
}

// ---- Bus and reset -------------------------------------------------------------------------

int32_t tenx_get_bus_info_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    // The MAC sits on the chip's internal bus: there is no PCI Express link of its own.
    hw->bus.width = 0;
    hw->bus.speed = 0;
    // The port number found here matters well beyond bus information: hw->bus.lan_id goes into the
    // firmware commands, picks the port's link control register and decides whether the bus-select
    // pin is used.
    hw->mac.ops.set_lan_id(hw);
    return TENX_SUCCESS;
}

// Works in a fixed order: stop the adapter, drain pending transmits, prepare the PHY and module,
// reset the PHY, reset the MAC, then restore the addresses. If the adapter does not stop, nothing
// further is touched.
int32_t tenx_reset_hw_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = tenx_stop_adapter(hw);
    if (status != TENX_SUCCESS) return status;
    tenx_clear_tx_pending(hw);
    ClearFlrFix(hw);
    status = hw->phy.ops.init != nullptr ? hw->phy.ops.init(hw) : TENX_SUCCESS;
    if (hw->phy.type == TENX_PHY_BASE_T_2) {
        // A PHY that stalled its power-up on a reset alarm is released.
        uint16_t alarms = 0;
        status = hw->phy.ops.read_reg(hw, 0xCC02, TENX_MDIO_PMA_PMD_DEV_TYPE, &alarms);
        if (status != TENX_SUCCESS) return status;
        // Either of the two low alarm bits leads to clearing bit 15 of register 0xC479; its other
        // bits are written back as read. A failed PHY access in this block ends the function
        // before the MAC reset.
        if (alarms & 0x3) {
            uint16_t value = 0;
            status = hw->phy.ops.read_reg(hw, 0xC479, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
            if (status != TENX_SUCCESS) return status;
            status = hw->phy.ops.write_reg(hw, 0xC479, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                                           static_cast<uint16_t>(value & ~0x8000));
            if (status != TENX_SUCCESS) return status;
        }
    }
    // The request flag is cleared whatever setup_sfp returns, so one request leads to one attempt.
    // The result is carried in status to the end of the reset.
    if (hw->phy.sfp_setup_needed) {
        status = hw->mac.ops.setup_sfp(hw);
        hw->phy.sfp_setup_needed = 0;
    }
    // reset_disable lets a caller keep the PHY running through a MAC reset.
    if (!hw->phy.reset_disable && hw->phy.ops.reset != nullptr) hw->phy.ops.reset(hw);

    // A failed MAC reset replaces any earlier status, but the steps below still run, so the
    // address fields are filled in either case.
    if (tenx_reset_mac_ctrl(hw, __func__) != TENX_SUCCESS) status = TENX_ERR_RESET_FAILED;
    tenx_get_mac_addr(hw, hw->mac.perm_addr);
    hw->mac.num_rar_entries = 128;
    tenx_init_rx_addrs(hw);
    ClearFlrFix(hw);
    // This variant's pin control is set up after the MAC reset, as the last step.
    if (VariantOf(hw) == TENX_VARIANT_EMX_FIBER_1) tenx_setup_pin_control_Yorvaem(hw);
    return status;
}

// ---- DMA coalescing ------------------------------------------------------------------------

int32_t tenx_dmac_config_Yorva(tenx_hw* hw) {
    // Coalescing is switched off before its thresholds change, and the enable bit is set again
    // only in the final write. A watchdog timer of 0 means that it stays off.
    TENX_TRACE();
    tenx_write_reg(hw, kDmacr, tenx_read_reg(hw, kDmacr) & ~kDmacrEnableMask);
    const auto& config = hw->mac.dmac_config;
    if (config.watchdog_timer == 0) return TENX_SUCCESS;
    tenx_dmac_config_tcs_Yorva(hw);
    // Keeping the high half drops the old watchdog value. The scaling multiplies before dividing
    // to keep precision: a timer of 1000 gives 100000 / 4096 = 24.
    uint32_t reg = tenx_read_reg(hw, kDmacr) & kDmacrHighMask;
    reg |= (uint32_t{config.watchdog_timer} * 100 / 4096) & kDmacrWatchdogMask;
    // The traffic class field lies in the half kept above, so it needs its own clearing; otherwise
    // the class of an earlier configuration would stay marked. With FCoE on class 3, bit 19 is
    // set.
    reg &= ~kDmacrTcMask;
    if (config.fcoe_en) reg |= 1u << (kDmacrTcShift + (config.fcoe_tc & 0x7));
    reg |= kDmacrLxCoalEnable | kDmacrEnableMask;
    tenx_write_reg(hw, kDmacr, reg);
    return TENX_SUCCESS;
}

// Gives each traffic class in use a threshold in KB: its receive buffer less a headroom that grows
// with link speed, but at least one maximum frame. A 384 KB buffer gives 384 - 85 = 299 at the
// default speed and 384 - 9 = 375 at 1 Gb/s.
int32_t tenx_dmac_config_tcs_Yorva(tenx_hw* hw) {
    TENX_TRACE();
    const auto& config = hw->mac.dmac_config;
    uint32_t reduction;
    switch (config.link_speed) {
        case TENX_LINK_SPEED_10_FULL:
        case TENX_LINK_SPEED_100_FULL:
            reduction = 1;
            break;
        case TENX_LINK_SPEED_1GB_FULL:
            reduction = 9;
            break;
        default:
            reduction = 85;
            break;
    }
    // The upper half of the register holds the maximum frame size in bytes, and the second shift
    // turns it into whole KB, rounded down: 9728 bytes give 9.
    const uint32_t frame_kb = (tenx_read_reg(hw, kMaxfrs) >> 16) >> 10;
    for (uint32_t tc = 0; tc < TENX_DCB_MAX_TRAFFIC_CLASS; ++tc) {
        uint32_t reg = tenx_read_reg(hw, kDmcth + 4 * tc) & ~kDmcthMask;
        // Classes from num_tcs upward are still written, with a threshold of 0, so none keeps a
        // value from an earlier configuration.
        if (tc < config.num_tcs) {
            uint32_t buffer_kb = (tenx_read_reg(hw, TENX_RXPBSIZE0 + 4 * tc) & kRxpbsizeMask) >> 10;
            // Testing before subtracting keeps the unsigned value from wrapping. A 48 KB buffer
            // with a headroom of 85 gives 0, and the frame size then becomes the threshold.
            buffer_kb = buffer_kb > reduction ? buffer_kb - reduction : 0;
            reg |= (buffer_kb > frame_kb ? buffer_kb : frame_kb) & kDmcthMask;
        }
        tenx_write_reg(hw, kDmcth + 4 * tc, reg);
    }
    return TENX_SUCCESS;
}

// Recomputes the thresholds with coalescing off and turns it back on. The watchdog and traffic
// class fields stay as tenx_dmac_config_Yorva left them.
int32_t tenx_dmac_update_tcs_Yorva(tenx_hw* hw) {
    TENX_TRACE();
    tenx_write_reg(hw, kDmacr, tenx_read_reg(hw, kDmacr) & ~kDmacrEnableMask);
    tenx_dmac_config_tcs_Yorva(hw);
    tenx_write_reg(hw, kDmacr, tenx_read_reg(hw, kDmacr) | kDmacrEnableMask);
    return TENX_SUCCESS;
}

// ---- Energy-efficient Ethernet -------------------------------------------------------------

namespace {

int32_t SetEee(tenx_hw* hw, bool enable) {
    // The plain Yorva type changes three bits of a PHY register in the auto-negotiation device;
    // the embedded types go on to the sideband bus.
    if (hw->mac.type == TENX_MAC_YORVA) {
        uint16_t value = 0;
        hw->phy.ops.read_reg(hw, 0x3C, TENX_MDIO_AUTO_NEG_DEV_TYPE, &value);
        value = enable ? static_cast<uint16_t>(value | 0xE) : static_cast<uint16_t>(value & ~0xE);
        hw->phy.ops.write_reg(hw, 0x3C, TENX_MDIO_AUTO_NEG_DEV_TYPE, value);
        return TENX_SUCCESS;
    }
    // For the remaining variants there is nothing to program here, and that counts as success, so
    // tenx_setup_eee_Yorva goes on to write the MAC register.
    if (!KeepsEee(VariantOf(hw))) return TENX_SUCCESS;
    // Each port has its own copy of the register, 0x4000 apart: port 0 uses 0x420C and port 1 uses
    // 0x820C.
    const uint32_t reg = kKrmLinkControl + 0x4000u * hw->bus.lan_id;
    uint32_t value = 0;
    int32_t status = tenx_read_xfab_sb_reg(hw, reg, 0, &value);
    if (status != TENX_SUCCESS) return status;
    // The two fields have opposite polarity: enabling sets the kKrmEeeEnable bits and clears
    // kKrmEeeBit, disabling does the reverse. Both must change in the same write.
    if (enable) {
        value |= kKrmEeeEnable;
        value &= ~kKrmEeeBit;
    } else {
        value &= ~kKrmEeeEnable;
        value |= kKrmEeeBit;
    }
    return tenx_write_xfab_sb_reg(hw, reg, 0, value);
}

}  // namespace

int32_t tenx_enable_eee_Yorva(tenx_hw* hw) {
    return SetEee(hw, true);
}

int32_t tenx_disable_eee_Yorva(tenx_hw* hw) {
    return SetEee(hw, false);
}

// The link side is programmed first and the MAC register only after it reported success, so on an
// error kEeer keeps its old value.
int32_t tenx_setup_eee_Yorva(tenx_hw* hw, bool enable) {
    TENX_TRACE();
    uint32_t eeer = tenx_read_reg(hw, kEeer);
    int32_t status;
    if (enable) {
        // Without the fuses, the embedded x type has no energy-efficient Ethernet.
        if (hw->mac.type == TENX_MAC_YORVAEM_X && !(tenx_read_reg(hw, kEeeFuses) & kEeeFusesMask))
            return TENX_SUCCESS;
        status = tenx_enable_eee_Yorva(hw);
        eeer |= kEeerEnable;
    } else {
        status = tenx_disable_eee_Yorva(hw);
        eeer &= ~kEeerEnable;
    }
    if (status != TENX_SUCCESS) return status;
    tenx_write_reg(hw, kEeer, eeer);
    return TENX_SUCCESS;
}

// ---- Pruning, anti-spoofing, malicious-driver detection, receive disable -------------------

void tenx_set_source_address_pruning_Yorva(tenx_hw* hw, bool enable, uint32_t pool) {
    // Two 32-bit registers hold one bit for each of 64 pools. The check also protects the shift
    // below, which is undefined for 64 or more.
    if (pool >= 64) return;
    // Both halves are read as one 64-bit map, changed and written back, which avoids choosing a
    // register by hand: pool 40 is bit 8 of the high one.
    uint64_t pools = tenx_read_reg(hw, kPfflpl) | uint64_t{tenx_read_reg(hw, kPfflph)} << 32;
    const uint64_t bit = uint64_t{1} << pool;
    pools = enable ? (pools | bit) : (pools & ~bit);
    tenx_write_reg(hw, kPfflpl, static_cast<uint32_t>(pools));
    tenx_write_reg(hw, kPfflph, static_cast<uint32_t>(pools >> 32));
}

void tenx_set_ethertype_anti_spoofing_Yorva(tenx_hw* hw, bool enable, uint32_t vf) {
    TENX_TRACE();
    // VF 10 uses the second register (10 / 8 = 1) and bit 16 + 10 % 8 = 18. The other VFs' bits in
    // that register are preserved.
    const uint32_t reg = kSpoof + 4 * (vf / 8);
    const uint32_t bit = 1u << (kEthertypeSpoofShift + vf % 8);
    uint32_t value = tenx_read_reg(hw, reg);
    value = enable ? (value | bit) : (value & ~bit);
    tenx_write_reg(hw, reg, value);
}

// Detection has one field on the transmit side and one on the receive side; both are switched
// together, here and in the enabling counterpart.
void tenx_disable_mdd_Yorva(tenx_hw* hw) {
    tenx_write_reg(hw, kDmatxctl, tenx_read_reg(hw, kDmatxctl) & ~kDmatxctlMdd);
    tenx_write_reg(hw, kRdrxctl, tenx_read_reg(hw, kRdrxctl) & ~kRdrxctlMdd);
}

void tenx_enable_mdd_Yorva(tenx_hw* hw) {
    tenx_write_reg(hw, kDmatxctl, tenx_read_reg(hw, kDmatxctl) | kDmatxctlMdd);
    tenx_write_reg(hw, kRdrxctl, tenx_read_reg(hw, kRdrxctl) | kRdrxctlMdd);
}

void tenx_restore_mdd_vf_Yorva(tenx_hw* hw, uint32_t vf) {
    uint32_t queues = 0, mask = 0, shift = 0;
    QueueLayout(hw, &queues, &mask, &shift);
    // With four queues per pool, VF 9 starts at queue 36, so its bits are 0xF << 4 in register 1.
    // A pool size of 2, 4 or 8 divides 32, so one VF's bits never cross into the next register.
    const uint32_t first = vf * queues;
    // The bad-queue bits of the VF's queues are written 1 to clear them.
    const uint32_t bits = mask << (first % 32);
    tenx_write_reg(hw, kWqbrTx + 4 * (first / 32), bits);
    tenx_write_reg(hw, kWqbrRx + 4 * (first / 32), bits);
}

// Adds to the caller's bitmap and never clears it, so the caller must zero it first. Queues of one
// VF collapse onto one bit: with a shift of 2, bit 5 of register 1 is queue 37, which belongs to
// VF 9.
void tenx_mdd_event_Yorva(tenx_hw* hw, uint32_t* vf_bitmap) {
    uint32_t queues = 0, mask = 0, shift = 0;
    QueueLayout(hw, &queues, &mask, &shift);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t bad =
            tenx_read_reg(hw, kWqbrTx + 4 * i) | tenx_read_reg(hw, kWqbrRx + 4 * i);
        for (uint32_t j = 0; j < 32; ++j) {
            if (!(bad & (1u << j))) continue;
            const uint32_t vf = (32 * i + j) >> shift;
            vf_bitmap[vf / 32] |= 1u << (vf % 32);
        }
    }
}

void tenx_disable_rx_yorva(tenx_hw* hw) {
    TENX_TRACE();
    const uint32_t rxctrl = tenx_read_reg(hw, kRxctrl);
    // With the receive unit already off, the function leaves at once, so a second call does not
    // overwrite set_lben.
    if (!(rxctrl & kRxctrlEnable)) return;
    const uint32_t loopback = tenx_read_reg(hw, kPfdtxgswc);
    // Loopback is turned off before the receive unit stops, and set_lben records that it was on,
    // so that this can be undone when receive is enabled again.
    if (loopback & kPfdtxgswcLoopback) {
        tenx_write_reg(hw, kPfdtxgswc, loopback & ~kPfdtxgswcLoopback);
        hw->mac.set_lben = 1;
    } else {
        hw->mac.set_lben = 0;
    }
    // The firmware stops the receive unit cleanly; when it does not (no answer, or an answer
    // that it did not), the bit is cleared directly.
    uint8_t command[8] = {kHiDisableRx, 1, 0, kHiChecksumFixed, hw->bus.lan_id, 0, 0, 0};
    if (Exchange(hw, command, sizeof command, true) != TENX_SUCCESS ||
        command[2] != TENX_HI_STATUS_SUCCESS) {
        // The register is read afresh because the firmware may have changed it since the first
        // read.
        const uint32_t now = tenx_read_reg(hw, kRxctrl);
        if (now & kRxctrlEnable) tenx_write_reg(hw, kRxctrl, now & ~kRxctrlEnable);
    }
}

// ---- Sideband bus --------------------------------------------------------------------------

int32_t tenx_xfab_wait(tenx_hw* hw, uint32_t* control) {
    // Polls up to 100 times with 10 microseconds between reads, about 1 ms in all. The last
    // control value is handed out on success and on timeout; a caller that needs only an idle bus
    // passes null.
    uint32_t value = 0;
    for (int i = 0; i < 100; ++i) {
        value = tenx_read_reg(hw, kSbControl);
        if (!(value & kSbBusy)) {
            if (control != nullptr) *control = value;
            return TENX_SUCCESS;
        }
        tenx_usec_delay(10);
    }
    if (control != nullptr) *control = value;
    TENX_DEBUG("%s: Wait timed out\n\n");
    return TENX_ERR_PHY;
}

namespace {

// One native sideband access under both PHY resources; `write` null for a read.
int32_t SidebandAccess(tenx_hw* hw, uint32_t address, uint32_t type, const uint32_t* write,
                       uint32_t* read) {
    // Both PHY bits are taken whichever port is calling, because the control and data registers
    // form one shared channel and an access takes several steps.
    const uint32_t mask = TENX_GSSR_PHY0_SM | TENX_GSSR_PHY1_SM;
    int32_t status = tenx_acquire_swfw_semaphore(hw, mask);
    if (status != TENX_SUCCESS) return status;
    // The bus must be idle before a new address is written, or the access would collide with one
    // still running.
    status = tenx_xfab_wait(hw, nullptr);
    if (status == TENX_SUCCESS) {
        tenx_write_reg(hw, kSbControl, address | (type << kSbTypeShift));
        // The data follows the control word, and the second wait covers the whole access. Read
        // data is fetched only after that wait, once the error bits are known to be clear.
        if (write != nullptr) tenx_write_reg(hw, kSbData, *write);
        uint32_t control = 0;
        status = tenx_xfab_wait(hw, &control);
        if (status == TENX_SUCCESS && (control & kSbErrorMask)) {
            tenx_debug(
                write != nullptr ? "%s: Failed to write, error %x\n\n"
                                 : "%s: Failed to read, error %x\n\n",
                write != nullptr ? "tenx_write_xfab_sb_reg_yorva" : "tenx_read_xfab_sb_reg_yorva",
                (control >> kSbErrorShift) & 0xFF);
            status = TENX_ERR_PHY;
        }
        // On any failure *read stays untouched.
        if (status == TENX_SUCCESS && read != nullptr) *read = tenx_read_reg(hw, kSbData);
    }
    // Reached on success and failure alike once the semaphore was taken.
    tenx_release_swfw_semaphore(hw, mask);
    return status;
}

}  // namespace

int32_t tenx_read_xfab_sb_reg_yorva(tenx_hw* hw, uint32_t address, uint32_t type, uint32_t* value) {
    return SidebandAccess(hw, address, type, nullptr, value);
}

int32_t tenx_write_xfab_sb_reg_yorva(tenx_hw* hw, uint32_t address, uint32_t type, uint32_t value) {
    return SidebandAccess(hw, address, type, &value, nullptr);
}

int32_t tenx_read_xfab_sb_reg_hostif_Yorvaa(tenx_hw* hw, uint32_t address, uint32_t /*type*/,
                                            uint32_t* value) {
    // The payload is 10 bytes from byte 4: port, operation (0 for a read), a 16-bit address, two
    // zero bytes and 32 bits of data. Padding brings the command to 16 bytes. Only the low 16 bits
    // of the address are sent, and the type argument is not used.
    uint8_t command[16] = {kHiSideband, 10, 0, kHiChecksumFixed, hw->bus.lan_id, 0};
    PutBe16(command + 6, static_cast<uint16_t>(address));
    int32_t status = Exchange(hw, command, sizeof command, true);
    *value = GetBe32(command + 4);
    // An answer the firmware did not give as done carries no value.
    if (status == TENX_SUCCESS && command[2] != TENX_HI_STATUS_SUCCESS)
        status = TENX_ERR_HOST_INTERFACE_COMMAND;
    return status;
}

int32_t tenx_write_xfab_sb_reg_hostif_Yorvaa(tenx_hw* hw, uint32_t address, uint32_t /*type*/,
                                             uint32_t value) {
    // Same layout as the read, with operation 1 and the value at byte 10.
    uint8_t command[16] = {kHiSideband, 10, 0, kHiChecksumFixed, hw->bus.lan_id, 1};
    PutBe16(command + 6, static_cast<uint16_t>(address));
    PutBe32(command + 10, value);
    // The answer says whether the firmware wrote the register.
    int32_t status = Exchange(hw, command, sizeof command, true);
    if (status == TENX_SUCCESS && command[2] != TENX_HI_STATUS_SUCCESS)
        status = TENX_ERR_HOST_INTERFACE_COMMAND;
    return status;
}

// ---- SW/FW semaphores of the embedded types --------------------------------------------------

void tenx_set_bus_select_Yorvaem(tenx_hw* hw, bool take) {
    // Port 1 reaches the shared module bus only while it holds the pin.
    if (hw->bus.lan_id == 0) return;
    // The pin shares its register with others, so only this bit is changed. The flush pushes the
    // write out before the caller goes on to use the bus or gives it up.
    uint32_t esdp = tenx_read_reg(hw, TENX_ESDP);
    esdp = take ? (esdp | kEsdpBusSelect) : (esdp & ~kEsdpBusSelect);
    tenx_write_reg(hw, TENX_ESDP, esdp);
    tenx_write_flush(hw);
}

int32_t tenx_acquire_swfw_sync_Yorvaem(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    // The semaphore comes first, so the pin is moved only by its holder. When it is not granted,
    // the pin is left alone.
    const int32_t status = tenx_acquire_swfw_sync_Yimda(hw, mask);
    if (status != TENX_SUCCESS) return status;
    if (mask & TENX_GSSR_I2C_MASK) tenx_set_bus_select_Yorvaem(hw, true);
    return TENX_SUCCESS;
}

void tenx_release_swfw_sync_Yorvaem(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    // Reverse order of the acquire: the pin is dropped while the semaphore is still held, before
    // another holder can begin.
    if (mask & TENX_GSSR_I2C_MASK) tenx_set_bus_select_Yorvaem(hw, false);
    tenx_release_swfw_sync_Yimda(hw, mask);
}

int32_t tenx_get_phy_token(tenx_hw* hw) {
    uint8_t answer = 0;
    const int32_t status = TokenCommand(hw, false, &answer);
    if (status != TENX_SUCCESS) return status;
    // Three outcomes are kept apart for the caller's sake: tenx_acquire_swfw_sync_Yorvaa tries
    // again only on TENX_ERR_TOKEN_BUSY and gives up on any other error.
    if (answer == kTokenGranted) return TENX_SUCCESS;
    if (answer == kTokenBusy) return TENX_ERR_TOKEN_BUSY;
    return TENX_ERR_TOKEN_NOT_GRANTED;
}

int32_t tenx_put_phy_token(tenx_hw* hw) {
    uint8_t answer = 0;
    const int32_t status = TokenCommand(hw, true, &answer);
    if (status != TENX_SUCCESS) return status;
    if (answer == kTokenGranted) return TENX_SUCCESS;
    TENX_DEBUG("%s: Put PHY Token host interface command failed");
    return TENX_ERR_TOKEN_NOT_GRANTED;
}

// Takes the software bits and then, if the mask asks for it, the PHY token. Success means that
// everything asked for is held; on any error nothing from this call is kept. The token is
// requested only while the software bits are held.
int32_t tenx_acquire_swfw_sync_Yorvaa(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    const uint32_t software = mask & ~kPhyTokenMask;
    for (uint32_t round = 0; round < kSwfwTries; ++round) {
        if (software != 0) {
            const int32_t status = tenx_acquire_swfw_sync_Yimda(hw, software);
            if (status != TENX_SUCCESS) return status;
        }
        if (!(mask & kPhyTokenMask)) return TENX_SUCCESS;
        const int32_t status = tenx_get_phy_token(hw);
        if (status == TENX_SUCCESS) return TENX_SUCCESS;
        // The software bits are not held while waiting for the firmware.
        if (software != 0) tenx_release_swfw_sync_Yimda(hw, software);
        // Only a busy token is worth another round, which takes the software bits again from the
        // start. After kSwfwTries rounds the caller gets the busy error.
        if (status != TENX_ERR_TOKEN_BUSY) return status;
    }
    return TENX_ERR_TOKEN_BUSY;
}

void tenx_release_swfw_sync_Yorvaa(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    const uint32_t software = mask & ~kPhyTokenMask;
    // The token goes back first, while the software bits are still held, mirroring the order in
    // which they were taken. Its status is not passed on, since a release returns nothing.
    if (mask & kPhyTokenMask) tenx_put_phy_token(hw);
    if (software != 0) tenx_release_swfw_sync_Yimda(hw, software);
}
