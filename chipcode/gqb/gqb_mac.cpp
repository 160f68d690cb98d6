// The MAC routines shared by the gigabit controllers, and their common link set-up and flow
// control.
#include "chipcode/gqb/gqb_mac.h"

#include <algorithm>
#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

// CTRL
constexpr uint32_t kCtrlFd = 0x1;
constexpr uint32_t kCtrlGioMasterDisable = 0x4;
constexpr uint32_t kCtrlLinkReset = 0x8;
constexpr uint32_t kCtrlSetLinkUp = 0x40;
constexpr uint32_t kCtrlSwdpin0 = 0x40000;
constexpr uint32_t kCtrlSwdpin1 = 0x80000;  // signal detect of fiber ports
constexpr uint32_t kCtrlSwdpio0 = 0x400000;
constexpr uint32_t kCtrlRfce = 0x8000000;
constexpr uint32_t kCtrlTfce = 0x10000000;

// STATUS
constexpr uint32_t kStatusFd = 0x1;
constexpr uint32_t kStatusLinkUp = 0x2;
constexpr uint32_t kStatusFuncMask = 0xC;
constexpr uint32_t kStatusFuncShift = 2;
constexpr uint32_t kStatusSpeed100 = 0x40;
constexpr uint32_t kStatusSpeed1000 = 0x80;
constexpr uint32_t kStatusPci66 = 0x800;
constexpr uint32_t kStatusBus64 = 0x1000;
constexpr uint32_t kStatusPcixMode = 0x2000;
constexpr uint32_t kStatusPcixSpeedMask = 0xC000;
constexpr uint32_t kStatusPcixSpeedShift = 14;
constexpr uint32_t kStatusMasterPending = 0x80000;

constexpr uint32_t kEecdAutoReadDone = 0x200;
constexpr uint32_t kSwsmSmbi = 0x1;
constexpr uint32_t kSwsmSwesmbi = 0x2;
constexpr uint32_t kRahAddressValid = 0x80000000;

// TXCW and RXCW
constexpr uint32_t kTxcwAutoneg = 0x80000000;
constexpr uint32_t kTxcwFd = 0x20;
constexpr uint32_t kTxcwPauseSym = 0x80;
constexpr uint32_t kTxcwPauseAsym = 0x100;
constexpr uint32_t kRxcwInvalid = 0x8000000;
constexpr uint32_t kRxcwConfig = 0x20000000;
constexpr uint32_t kRxcwSynch = 0x40000000;

constexpr uint32_t kFcrtlXon = 0x80000000;
constexpr uint32_t kPcsLctlForceFc = 0x80;
constexpr uint32_t kPcsLstatAutonegDone = 0x10000;
constexpr uint32_t kPcsPause = 0x80;
constexpr uint32_t kPcsAsym = 0x100;

// PHY registers of the copper flow-control resolution.
constexpr uint32_t kPhyStatus = 1;
constexpr uint32_t kPhyAdvertise = 4;
constexpr uint32_t kPhyPartner = 5;
constexpr uint16_t kPhyStatusAutonegDone = 0x20;
constexpr uint16_t kPhyPause = 0x400;
constexpr uint16_t kPhyAsym = 0x800;

// LEDs
constexpr uint32_t kLedModeOn = 0xE;
constexpr uint32_t kLedModeOff = 0xF;
constexpr uint32_t kLedModeMask = 0x0F;
constexpr uint32_t kLedInvert = 0x40;
constexpr uint32_t kLedBlink = 0x80;
constexpr uint32_t kLed0Blink = 0x8E;
// Used when the NVM word is blank. Read as four-bit codes from the low end, it gives code 1 to
// LEDs 0 and 1, code 9 to LED 2 and code 8 to LED 3.
constexpr uint16_t kLedDefault = 0x8911;
constexpr uint16_t kNvmLedConfig = 0x04;

constexpr uint16_t kNvmInitControl3 = 0x03;
constexpr uint16_t kNvmAltMacPointer = 0x37;
constexpr uint16_t kNvmInitControl2 = 0x0F;
constexpr uint16_t kNvmFlowControlMask = 0x3000;
constexpr uint16_t kNvmFlowControlAsym = 0x2000;

// Only offsets are needed here, as gqb_clear_hw_cntrs_base_generic reads each one and drops the
// value.
constexpr uint32_t kStatisticsRegisters[] = {
    0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038,
    0x4040, 0x4048, 0x404C, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080,
    0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40C0,
    0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4,
};

constexpr uint32_t kVftaEntries = 128;
constexpr uint32_t kMasterDisablePolls = 800;
constexpr uint32_t kAutoReadPolls = 10;
constexpr uint32_t kCtrlRegPolls = 640;
constexpr uint32_t kFiberLinkPolls = 50;
constexpr uint32_t kMinTransmits = 1000;

// Relies on hw->bus.type, so the bus-info routine must have run first; until then the PCI Express
// routines below may do nothing.
bool IsPciExpress(const gqb_hw* hw) {
    return hw->bus.type == GQB_BUS_TYPE_PCI_EXPRESS;
}

// The receive-address pair of an entry as an index of dwords from the array base: entries from
// 16 on sit in a second bank.
void RarRegisters(uint32_t index, uint32_t* base, uint32_t* element) {
    // Each entry takes two dwords, low then high. Entry 3 is elements 6 and 7 of the first bank;
    // entry 17 is elements 2 and 3 of the second.
    if (index < 16) {
        *base = GQB_RA;
        *element = 2 * index;
    } else {
        *base = GQB_RA2;
        *element = 2 * (index - 16);
    }
}

// Pause resolution of what both ends advertised (IEEE 802.3 annex 28B).
uint32_t ResolvePause(bool ourPause, bool ourAsym, bool partnerPause, bool partnerAsym,
                      uint32_t requested, const char* caller) {
    // Symmetric pause on both sides allows both directions. If the caller asked for less than
    // full, the answer is receive only, because a receive-only request is advertised with the same
    // bits as a full one and has to be told apart here.
    if (ourPause && partnerPause) {
        if (requested == GQB_FC_FULL) {
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flow Control = FULL.\n", caller);
            return GQB_FC_FULL;
        }
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flow Control = Rx PAUSE frames only.\n",
                             caller);
        return GQB_FC_RX_PAUSE;
    }
    // We offer only the asymmetric bit and the partner offers both: we may send pause frames and
    // the partner obeys them.
    if (!ourPause && ourAsym && partnerPause && partnerAsym) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flow Control = Tx PAUSE frames only.\n",
                             caller);
        return GQB_FC_TX_PAUSE;
    }
    // The mirror case: the partner offers only the asymmetric bit, so it sends pause frames and we
    // obey them.
    if (ourPause && ourAsym && !partnerPause && partnerAsym) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flow Control = Rx PAUSE frames only.\n",
                             caller);
        return GQB_FC_RX_PAUSE;
    }
    // Every other combination, such as a partner that advertises neither bit, turns pause off in
    // both directions.
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flow Control = NONE.\n", caller);
    return GQB_FC_NONE;
}

bool MediaHasLeds(const gqb_hw* hw) {
    return hw->phy.media_type == GQB_MEDIA_COPPER || hw->phy.media_type == GQB_MEDIA_FIBER;
}

// Each LED owns one byte of the register, so led must be 0 to 3. The whole byte is replaced, which
// also clears the invert and blink bits: LED 2 with mode 0xE clears bits 16 to 23 and then sets
// 0x000E0000.
uint32_t ReplaceLedByte(uint32_t ledctl, unsigned led, uint32_t mode) {
    ledctl &= ~(0xFFu << (8 * led));
    return ledctl | mode << (8 * led);
}

}  // namespace

// ---- Table defaults and null routines -----------------------------------------------------------

int32_t gqb_null_ops_generic(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    return GQB_SUCCESS;
}

void gqb_null_mac_generic(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
}

// Reports success but leaves speed and duplex as they were, so a caller should give them values
// beforehand.
int32_t gqb_null_link_info(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    (void)hw;
    (void)speed;
    (void)duplex;
    GQB_ENTER();
    return GQB_SUCCESS;
}

bool gqb_null_mng_mode(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    return false;
}

void gqb_null_update_mc(gqb_hw* hw, uint8_t* addresses, uint32_t count) {
    (void)hw;
    (void)addresses;
    (void)count;
    GQB_ENTER();
}

void gqb_null_write_vfta(gqb_hw* hw, uint32_t offset, uint32_t value) {
    (void)hw;
    (void)offset;
    (void)value;
    GQB_ENTER();
}

// Reports success although no address entry is written.
int32_t gqb_null_rar_set(gqb_hw* hw, uint8_t* address, uint32_t index) {
    (void)hw;
    (void)address;
    (void)index;
    GQB_ENTER();
    return GQB_SUCCESS;
}

int32_t gqb_null_set_obff_timer(gqb_hw* hw, uint32_t timer) {
    (void)hw;
    (void)timer;
    GQB_ENTER();
    return GQB_SUCCESS;
}

void gqb_null_mac_addr(gqb_hw* hw, uint8_t* address) {
    (void)hw;
    (void)address;
    GQB_ENTER();
}

// Fills the table before a family set-up puts its own routines over the defaults. Most entries get
// a routine that does nothing, so they can be called without a test; the entries set to nullptr
// here must be tested or replaced before a call.
void gqb_init_mac_ops_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_operations& ops = hw->mac.ops;
    ops.init_params = gqb_null_ops_generic;
    ops.id_led_init = nullptr;
    ops.blink_led = gqb_null_ops_generic;
    ops.check_mng_mode = gqb_null_mng_mode;
    ops.check_for_link = gqb_null_ops_generic;
    ops.cleanup_led = gqb_null_ops_generic;
    ops.clear_hw_cntrs = gqb_null_mac_generic;
    ops.clear_vfta = gqb_null_mac_generic;
    ops.get_bus_info = gqb_null_ops_generic;
    // This default reads the function number from STATUS. Single-port and conventional PCI parts
    // need one of the other two set_lan_id routines below.
    ops.set_lan_id = gqb_set_lan_id_multi_port_pcie;
    ops.get_link_up_info = gqb_null_link_info;
    ops.led_on = gqb_null_ops_generic;
    ops.led_off = gqb_null_ops_generic;
    ops.update_mc_addr_list = gqb_null_update_mc;
    ops.reset_hw = gqb_null_ops_generic;
    ops.init_hw = gqb_null_ops_generic;
    ops.shutdown_serdes = nullptr;
    ops.power_up_serdes = nullptr;
    ops.setup_link = gqb_null_ops_generic;
    ops.setup_physical_interface = gqb_null_ops_generic;
    ops.setup_led = gqb_null_ops_generic;
    ops.write_vfta = gqb_null_write_vfta;
    ops.config_collision_dist = gqb_config_collision_dist_generic;
    ops.rar_set = gqb_rar_set_generic;
    ops.read_mac_addr = gqb_read_mac_addr_generic;
    ops.validate_mdi_setting = gqb_validate_mdi_setting_generic;
    ops.get_mac_addr = gqb_get_mac_addr_generic;
    ops.set_obff_timer = gqb_null_set_obff_timer;
    ops.get_thermal_sensor_data = nullptr;
    ops.init_thermal_sensor_thresh = nullptr;
    ops.acquire_swfw_sync = nullptr;
    ops.release_swfw_sync = nullptr;
}

// ---- Adapter, bus and LAN function --------------------------------------------------------------

void gqb_stop_adapter(gqb_hw* hw, bool* stopped) {
    GQB_ENTER();
    if (*stopped) {
        GQB_DEBUG("Exiting because the adapter is already stopped!!!\n");
        return;
    }
    GQB_DEBUG("Masking off all interrupts\n");
    // Interrupts are masked before the reset so that the device raises none while it is being
    // taken down.
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    *stopped = true;
    // The result is dropped and the flag is already set, so the adapter counts as stopped even
    // when the reset reports an error.
    hw->mac.ops.reset_hw(hw);
}

// Takes type, speed and width from one read of STATUS, then lets set_lan_id fill in the function
// number.
int32_t gqb_get_bus_info_pci_generic(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    gqb_bus_info& bus = hw->bus;
    if (status & kStatusPcixMode) {
        bus.type = GQB_BUS_TYPE_PCIX;
        static constexpr uint32_t kPcixSpeeds[4] = {GQB_BUS_SPEED_66, GQB_BUS_SPEED_100,
                                                    GQB_BUS_SPEED_133, GQB_BUS_SPEED_RESERVED};
        // The two-bit field gives 0 to 3, so the index stays inside the four entries. STATUS
        // 0xA000 has the PCI-X bit and field value 2, which is 133 MHz.
        bus.speed = kPcixSpeeds[(status & kStatusPcixSpeedMask) >> kStatusPcixSpeedShift];
    } else {
        bus.type = GQB_BUS_TYPE_PCI;
        bus.speed = (status & kStatusPci66) ? GQB_BUS_SPEED_66 : GQB_BUS_SPEED_33;
    }
    bus.width = (status & kStatusBus64) ? GQB_BUS_WIDTH_64 : GQB_BUS_WIDTH_32;
    hw->mac.ops.set_lan_id(hw);
    return GQB_SUCCESS;
}

int32_t gqb_get_bus_info_pcie_generic(gqb_hw* hw) {
    GQB_ENTER();
    // The master-disable, master-enable and no-snoop routines act only when this type is set, so
    // they depend on this assignment having been made.
    hw->bus.type = GQB_BUS_TYPE_PCI_EXPRESS;
    uint16_t link = 0;
    if (gqb_read_pcie_cap_reg(hw, 0x12, &link) != GQB_SUCCESS) {
        hw->bus.speed = GQB_BUS_SPEED_UNKNOWN;
        hw->bus.width = GQB_BUS_WIDTH_UNKNOWN;
    }
    hw->mac.ops.set_lan_id(hw);
    return GQB_SUCCESS;
}

// Function number 0 to 3 from bits 2 and 3 of STATUS; 0x8 there gives function 2. The
// alternate-address and default flow-control routines use it to find their NVM words.
void gqb_set_lan_id_multi_port_pcie(gqb_hw* hw) {
    GQB_ENTER();
    hw->bus.func =
        static_cast<uint16_t>((gqb_read_reg(hw, GQB_STATUS) & kStatusFuncMask) >> kStatusFuncShift);
}

// The STATUS field is used only when the PCI header type, at configuration offset 0x0E, has its
// multi-function bit 0x80 set. Otherwise the device is function 0 whatever STATUS holds.
void gqb_set_lan_id_multi_port_pci(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t header = 0;
    gqb_read_pci_cfg(hw, 0x0E, &header);
    if (header & 0x80)
        hw->bus.func = static_cast<uint16_t>((gqb_read_reg(hw, GQB_STATUS) & kStatusFuncMask) >>
                                             kStatusFuncShift);
    else
        hw->bus.func = 0;
}

void gqb_set_lan_id_single_port(gqb_hw* hw) {
    GQB_ENTER();
    hw->bus.func = 0;
}

// Lowers the maximum read byte count in the PCI-X command register when it exceeds what the PCI-X
// status register allows. It never raises the value.
void gqb_pcix_mmrbc_workaround_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->bus.type != GQB_BUS_TYPE_PCIX) return;
    uint16_t command = 0, status = 0;
    gqb_read_pci_cfg(hw, 0xE6, &command);
    gqb_read_pci_cfg(hw, 0xEA, &status);
    uint16_t allowed = static_cast<uint16_t>((status & 0x60) >> 5);
    // The largest code is treated as the one below it, so the command field never stays at 3.
    if (allowed == 3) allowed = 2;
    // With command bits 0xC (code 3) and status bits 0x60 (code 3, lowered to 2), 2 is less than 3
    // and the command field is rewritten to code 2, that is 0x8. Equal or lower codes write
    // nothing.
    if (allowed < ((command & 0xC) >> 2)) {
        command = static_cast<uint16_t>((command & ~0xC) | allowed << 2);
        gqb_write_pci_cfg(hw, 0xE6, &command);
    }
}

void gqb_set_pcie_no_snoop_generic(gqb_hw* hw, uint32_t no_snoop) {
    GQB_ENTER();
    // Zero means leave the register as it is, not clear the bits.
    if (!IsPciExpress(hw) || no_snoop == 0) return;
    // Only the low six bits are replaced; the rest of GCR is kept, and higher bits in the argument
    // are cut off.
    gqb_write_reg(hw, GQB_GCR, (gqb_read_reg(hw, GQB_GCR) & ~0x3Fu) | (no_snoop & 0x3F));
}

int32_t gqb_enable_pcie_master_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (IsPciExpress(hw))
        gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) & ~kCtrlGioMasterDisable);
    return GQB_SUCCESS;
}

// Asks the device to stop issuing bus requests and waits until the outstanding ones are finished.
// On other buses there is nothing to wait for and it succeeds at once.
int32_t gqb_disable_pcie_master_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (!IsPciExpress(hw)) return GQB_SUCCESS;
    gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlGioMasterDisable);
    // 800 polls with 100 microseconds between them, so the wait lasts about 80 ms at most.
    for (uint32_t poll = 0; poll < kMasterDisablePolls; ++poll) {
        if ((gqb_read_reg(hw, GQB_STATUS) & kStatusMasterPending) == 0) return GQB_SUCCESS;
        gqb_usec_delay(100);
    }
    GQB_DEBUG("Master requests are pending.\n");
    // The disable bit stays set after a timeout; gqb_enable_pcie_master_generic is what clears it.
    return GQB_ERR_MASTER_REQUESTS_PENDING;
}

// ---- Addresses and filters ----------------------------------------------------------------------

void gqb_clear_vfta_generic(gqb_hw* hw) {
    GQB_ENTER();
    // Clears all 128 filter words, flushing after each one so that the writes reach the device one
    // by one.
    for (uint32_t i = 0; i < kVftaEntries; ++i) {
        gqb_write_reg_array(hw, GQB_VFTA, i, 0);
        gqb_write_flush(hw);
    }
}

void gqb_write_vfta_generic(gqb_hw* hw, uint32_t offset, uint32_t value) {
    GQB_ENTER();
    gqb_write_reg_array(hw, GQB_VFTA, offset, value);
    gqb_write_flush(hw);
}

// Entry 0 gets the station address, and entries 1 up to rar_count - 1 are emptied. Entry 0 is
// written even when rar_count is 0.
void gqb_init_rx_addrs_generic(gqb_hw* hw, uint16_t rar_count) {
    GQB_ENTER();
    GQB_DEBUG("Programming MAC Address into RAR[0]\n");
    hw->mac.ops.rar_set(hw, hw->mac.addr, 0);
    GQB_DEBUG("Clearing RAR[1-%u]\n", rar_count > 0 ? rar_count - 1u : 0u);
    uint8_t zero[GQB_ETH_ADDR_LEN] = {};
    // An all-zero address makes gqb_rar_set_generic leave out the valid bit, so the entry is
    // disabled and does not match address zero.
    for (uint32_t i = 1; i < rar_count; ++i) hw->mac.ops.rar_set(hw, zero, i);
}

// Looks in the NVM for a replacement station address and puts it in entry 0. It changes only the
// register, so it has to run before gqb_read_mac_addr_generic, which copies entry 0 into hw->mac.
// Having no alternate address is a success.
int32_t gqb_check_alt_mac_addr_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t word = 0;
    int32_t ret = gqb_read_nvm(hw, kNvmInitControl3, 1, &word);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t type = hw->mac.type;
    // Leaves only types 13 to 27 without felke (15). The others return success with entry 0
    // unchanged.
    if (type < gqb_felka || type == gqb_felke || type >= gqb_felme) return GQB_SUCCESS;
    uint16_t pointer = 0;
    ret = gqb_read_nvm(hw, kNvmAltMacPointer, 1, &pointer);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    // Both 0 and an erased word mean that no alternate address is stored.
    if (pointer == 0 || pointer == 0xFFFF) return GQB_SUCCESS;
    // Each function has its own three words, one after another: with a pointer of 0x40, function 2
    // reads words 0x46 to 0x48.
    if (hw->bus.func >= 1 && hw->bus.func <= 3)
        pointer = static_cast<uint16_t>(pointer + 3 * hw->bus.func);
    uint8_t address[GQB_ETH_ADDR_LEN];
    for (uint16_t i = 0; i < 3; ++i) {
        ret = gqb_read_nvm(hw, static_cast<uint16_t>(pointer + i), 1, &word);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error\n");
            return ret;
        }
        // The low byte of a word comes first on the wire: a word 0x2211 gives the address bytes
        // 0x11, 0x22.
        address[2 * i] = static_cast<uint8_t>(word);
        address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    // The low bit of the first byte marks a group address, which can't be a station's own, so
    // entry 0 keeps its old address.
    if (address[0] & 1) {
        GQB_DEBUG("Ignoring Alternate Mac Address with MC bit set\n");
        return GQB_SUCCESS;
    }
    hw->mac.ops.rar_set(hw, address, 0);
    return GQB_SUCCESS;
}

// Packs the address with its first byte lowest: 00:11:22:33:44:55 becomes low 0x33221100 and high
// 0x80005544. The caller must keep index within the device's entries, as it is not checked here.
int32_t gqb_rar_set_generic(gqb_hw* hw, uint8_t* address, uint32_t index) {
    GQB_ENTER();
    uint32_t low = uint32_t{address[0]} | uint32_t{address[1]} << 8 | uint32_t{address[2]} << 16 |
                   uint32_t{address[3]} << 24;
    uint32_t high = uint32_t{address[4]} | uint32_t{address[5]} << 8;
    // Only a non-zero address gets the valid bit, so writing zeros is the way to disable an entry.
    if (low != 0 || high != 0) high |= kRahAddressValid;
    uint32_t base = 0, element = 0;
    RarRegisters(index, &base, &element);
    gqb_write_reg_array(hw, base, element, low);
    // The flush makes the low half reach the device before the high half, which carries the valid
    // bit.
    gqb_write_flush(hw);
    gqb_write_reg_array(hw, base, element + 1, high);
    gqb_write_flush(hw);
    return GQB_SUCCESS;
}

// Picks a bit number in the multicast table from the last two address bytes. With 128 registers
// the mask is 0xFFF and the shift 4, so for filter type 0 and final bytes 0x34, 0x56 the result is
// 0x3 | 0x560 = 0x563.
uint32_t gqb_hash_mc_addr_generic(gqb_hw* hw, uint8_t* address) {
    GQB_ENTER();
    const uint32_t mask = uint32_t{hw->mac.mta_reg_count} * 32 - 1;
    // The shift that keeps the top eight bits of the mask; bounded for tables below 8 registers.
    uint32_t shift = 0;
    while (shift < 24 && (mask >> shift) != 0xFF) ++shift;
    // The filter type moves the window of address bits that is hashed. It must match the filter
    // setting of the receiver, or the device looks up other bits than the ones set here.
    static constexpr uint32_t kFilterShift[4] = {0, 1, 2, 4};
    shift += kFilterShift[hw->mac.mc_filter_type & 3];
    // Beyond 8 the subtraction below would wrap and give an invalid shift count.
    if (shift > 8) shift = 8;
    return ((uint32_t{address[4]} >> (8 - shift)) | (uint32_t{address[5]} << shift)) & mask;
}

// Builds the complete table in the shadow copy and then writes it, so addresses dropped from the
// list lose their bits. An empty list clears the table. The addresses lie back to back, six bytes
// each.
void gqb_update_mc_addr_list_generic(gqb_hw* hw, uint8_t* addresses, uint32_t count) {
    GQB_ENTER();
    // The limit keeps the writes inside mta_shadow. The count should be a power of two, as
    // registers - 1 serves as a mask below.
    const uint32_t registers = std::min<uint32_t>(hw->mac.mta_reg_count, GQB_MTA_REGISTERS_MAX);
    std::memset(hw->mac.mta_shadow, 0, sizeof hw->mac.mta_shadow);
    for (uint32_t i = 0; i < count && registers > 0; ++i) {
        const uint32_t hash = gqb_hash_mc_addr_generic(hw, addresses + GQB_ETH_ADDR_LEN * i);
        // The upper part of the hash selects the register and the low five bits the bit in it:
        // 0x563 is register 43, bit 3. Addresses with the same hash share a bit, so the filter can
        // let unwanted frames through.
        hw->mac.mta_shadow[(hash >> 5) & (registers - 1)] |= 1u << (hash & 0x1F);
    }
    // Counts down from the last register to 0; the test before the decrement keeps the unsigned
    // index from wrapping and skips the loop when there are no registers.
    for (uint32_t i = registers; i-- > 0;)
        gqb_write_reg_array(hw, GQB_MTA, i, hw->mac.mta_shadow[i]);
    gqb_write_flush(hw);
}

// The reverse of the packing in gqb_rar_set_generic for entry 0. The casts to a byte drop the
// valid bit in the high half.
void gqb_get_mac_addr_generic(gqb_hw* hw, uint8_t* address) {
    GQB_ENTER();
    const uint32_t low = gqb_read_reg_array(hw, GQB_RA, 0);
    const uint32_t high = gqb_read_reg_array(hw, GQB_RA, 1);
    for (unsigned i = 0; i < 4; ++i) address[i] = static_cast<uint8_t>(low >> (8 * i));
    address[4] = static_cast<uint8_t>(high);
    address[5] = static_cast<uint8_t>(high >> 8);
}

int32_t gqb_read_mac_addr_generic(gqb_hw* hw) {
    GQB_ENTER();
    // Whatever entry 0 holds now becomes the permanent address, including an alternate address
    // programmed earlier. The working address starts as a copy of it.
    gqb_get_mac_addr_generic(hw, hw->mac.perm_addr);
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, GQB_ETH_ADDR_LEN);
    return GQB_SUCCESS;
}

void gqb_clear_hw_cntrs_base_generic(gqb_hw* hw) {
    GQB_ENTER();
    // The values are thrown away on purpose: the read itself resets the counter.
    for (uint32_t reg : kStatisticsRegisters) (void)gqb_read_reg(hw, reg);
}

// ---- Semaphore, auto-read, LEDs, misc -----------------------------------------------------------

int32_t gqb_get_hw_semaphore_generic(gqb_hw* hw) {
    GQB_ENTER();
    // The number of tries grows with the NVM size: 64 words give 65 tries of 50 microseconds,
    // about 3.3 ms for each of the two bits.
    const uint32_t tries = uint32_t{hw->nvm.word_size} + 1;
    uint32_t i = 0;
    for (; i < tries; ++i) {
        if ((gqb_read_reg(hw, GQB_SWSM) & kSwsmSmbi) == 0) break;
        gqb_usec_delay(50);
    }
    // Nothing is released on this path, as SMBI belongs to another holder and clearing it would
    // break that holder's lock.
    if (i == tries) {
        GQB_DEBUG("Driver can't access device - SMBI bit is set.\n");
        return GQB_ERR_NVM;
    }
    for (i = 0; i < tries; ++i) {
        gqb_write_reg(hw, GQB_SWSM, gqb_read_reg(hw, GQB_SWSM) | kSwsmSwesmbi);
        // The bit is read back because the write alone does not prove ownership; it only stays set
        // when the device grants it.
        if (gqb_read_reg(hw, GQB_SWSM) & kSwsmSwesmbi) break;
        gqb_usec_delay(50);
    }
    if (i == tries) {
        // SMBI is already ours here, so it is given back before the error is returned.
        gqb_put_hw_semaphore_generic(hw);
        GQB_DEBUG("Driver can't access the NVM\n");
        return GQB_ERR_NVM;
    }
    return GQB_SUCCESS;
}

// Clears both bits in one write, so it must only be called by the holder.
void gqb_put_hw_semaphore_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_write_reg(hw, GQB_SWSM, gqb_read_reg(hw, GQB_SWSM) & ~(kSwsmSmbi | kSwsmSwesmbi));
}

// Waits about 10 ms at most for the device to finish loading its settings from the NVM, and
// reports a reset error if it does not.
int32_t gqb_get_auto_rd_done_generic(gqb_hw* hw) {
    GQB_ENTER();
    for (uint32_t poll = 0; poll < kAutoReadPolls; ++poll) {
        if (gqb_read_reg(hw, GQB_EECD) & kEecdAutoReadDone) return GQB_SUCCESS;
        gqb_msec_delay(1);
    }
    GQB_DEBUG("Auto read by HW from NVM has not completed.\n");
    return GQB_ERR_RESET;
}

int32_t gqb_valid_led_default_generic(gqb_hw* hw, uint16_t* data) {
    GQB_ENTER();
    // A failed read counts as an erased word and so ends as the default; it is not logged.
    if (hw->nvm.ops.read(hw, kNvmLedConfig, 1, data) != GQB_SUCCESS) *data = 0xFFFF;
    // A word of 0 or 0xFFFF is taken as never programmed. The routine therefore succeeds in every
    // case and always hands back a usable word.
    if (*data == 0 || *data == 0xFFFF) *data = kLedDefault;
    return GQB_SUCCESS;
}

// Turns the NVM word into two ready LEDCTL values: mode1, which the set-up and LED-off routines
// write on copper ports, and mode2, which LED-on writes and blinking starts from. No LED register
// is written here.
int32_t gqb_id_led_init_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = hw->nvm.ops.valid_led_default(hw, &data);
    if (ret != GQB_SUCCESS) return ret;
    gqb_mac_info& mac = hw->mac;
    // Captured before any LED routine changes the register, as gqb_cleanup_led_generic writes this
    // value back.
    mac.ledctl_default = gqb_read_reg(hw, GQB_LEDCTL);
    mac.ledctl_mode1 = mac.ledctl_default;
    mac.ledctl_mode2 = mac.ledctl_default;
    for (unsigned led = 0; led < 4; ++led) {
        // Four bits per LED. In the default 0x8911, LED 3 has code 8: off in mode1 and on in
        // mode2. LED 2 has code 9 and is off in both, while code 1 leaves LEDs 0 and 1 at the
        // register's own setting.
        const uint32_t code = (data >> (4 * led)) & 0xF;
        // Codes 4 to 6 turn the LED on in mode1 and 7 to 9 turn it off; other codes keep the
        // default byte.
        switch (code) {
            case 4:
            case 5:
            case 6:
                mac.ledctl_mode1 = ReplaceLedByte(mac.ledctl_mode1, led, kLedModeOn);
                break;
            case 7:
            case 8:
            case 9:
                mac.ledctl_mode1 = ReplaceLedByte(mac.ledctl_mode1, led, kLedModeOff);
                break;
            default:
                break;
        }
        // The same code read for mode2: 2, 5 and 8 turn the LED on, and 3, 6 and 9 turn it off.
        switch (code) {
            case 2:
            case 5:
            case 8:
                mac.ledctl_mode2 = ReplaceLedByte(mac.ledctl_mode2, led, kLedModeOn);
                break;
            case 3:
            case 6:
            case 9:
                mac.ledctl_mode2 = ReplaceLedByte(mac.ledctl_mode2, led, kLedModeOff);
                break;
            default:
                break;
        }
    }
    return GQB_SUCCESS;
}

int32_t gqb_setup_led_generic(gqb_hw* hw) {
    GQB_ENTER();
    // Refuses to run when the table names another set-up routine, since that means the part
    // prepares its LEDs in a different way.
    if (hw->mac.ops.setup_led != gqb_setup_led_generic) return GQB_ERR_CONFIG;
    if (hw->phy.media_type == GQB_MEDIA_FIBER) {
        uint32_t ledctl = gqb_read_reg(hw, GQB_LEDCTL);
        // On fiber ports the value to restore is saved here. On copper it comes from
        // gqb_id_led_init_generic, which must have run before.
        hw->mac.ledctl_default = ledctl;
        ledctl &= ~(kLedModeMask | kLedInvert | kLedBlink);
        ledctl |= kLedModeOff;
        gqb_write_reg(hw, GQB_LEDCTL, ledctl);
    } else if (hw->phy.media_type == GQB_MEDIA_COPPER) {
        // Mode1 is the starting state, the same as after gqb_led_off_generic.
        gqb_write_reg(hw, GQB_LEDCTL, hw->mac.ledctl_mode1);
    }
    return GQB_SUCCESS;
}

int32_t gqb_cleanup_led_generic(gqb_hw* hw) {
    GQB_ENTER();
    // Puts back the saved register value, which ends both blinking and forced states. Other media
    // were never changed by these routines.
    if (MediaHasLeds(hw)) gqb_write_reg(hw, GQB_LEDCTL, hw->mac.ledctl_default);
    return GQB_SUCCESS;
}

// Lets the device blink by itself, so no timer is needed; gqb_cleanup_led_generic ends it.
int32_t gqb_blink_led_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.media_type == GQB_MEDIA_FIBER) {
        gqb_write_reg(hw, GQB_LEDCTL, kLed0Blink);
    } else if (hw->phy.media_type == GQB_MEDIA_COPPER) {
        uint32_t blink = hw->mac.ledctl_mode2;
        for (unsigned led = 0; led < 4; ++led) {
            const uint32_t shift = 8 * led;
            const uint32_t mode = (hw->mac.ledctl_mode2 >> shift) & kLedModeMask;
            // The invert bit is taken from the default value because building mode2 clears it in
            // each byte it replaces.
            const bool inverted = ((hw->mac.ledctl_default >> shift) & kLedInvert) != 0;
            // Only LEDs that mode2 would light are made to blink: mode on for a normal LED, mode
            // off for an inverted one. The others keep their mode2 byte.
            if ((!inverted && mode == kLedModeOn) || (inverted && mode == kLedModeOff)) {
                blink &= ~(kLedModeMask << shift);
                blink |= kLed0Blink << shift;
            }
        }
        gqb_write_reg(hw, GQB_LEDCTL, blink);
    }
    return GQB_SUCCESS;
}

int32_t gqb_led_on_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.media_type == GQB_MEDIA_FIBER) {
        uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
        // The fiber LED hangs on software pin 0 and lights when the pin is low, so the pin is
        // cleared and made an output.
        ctrl &= ~kCtrlSwdpin0;
        ctrl |= kCtrlSwdpio0;
        gqb_write_reg(hw, GQB_CTRL, ctrl);
    } else if (hw->phy.media_type == GQB_MEDIA_COPPER) {
        gqb_write_reg(hw, GQB_LEDCTL, hw->mac.ledctl_mode2);
    }
    return GQB_SUCCESS;
}

int32_t gqb_led_off_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.media_type == GQB_MEDIA_FIBER) {
        // Driving the pin high puts the LED out; it stays an output.
        gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlSwdpin0 | kCtrlSwdpio0);
    } else if (hw->phy.media_type == GQB_MEDIA_COPPER) {
        gqb_write_reg(hw, GQB_LEDCTL, hw->mac.ledctl_mode1);
    }
    return GQB_SUCCESS;
}

// Sets the starting values of the adaptive gap between frames and turns the extra gap off. It must
// run before gqb_update_adaptive_generic, which relies on the limits and the ratio set here.
void gqb_reset_adaptive_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    if (!mac.adaptive_ifs) {
        GQB_DEBUG("Not in Adaptive IFS mode!\n");
        return;
    }
    mac.current_ifs_val = 0;
    mac.ifs_min_val = 40;
    mac.ifs_max_val = 80;
    mac.ifs_step_size = 10;
    mac.ifs_ratio = 4;
    mac.in_ifs_mode = false;
    gqb_write_reg(hw, GQB_AIT, 0);
}

// Widens the gap between transmitted frames when collisions are frequent and removes it when
// traffic calms down. It works on the packet and collision deltas in hw->mac, which the caller
// must refresh before each call.
void gqb_update_adaptive_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    if (!mac.adaptive_ifs) {
        GQB_DEBUG("Not in Adaptive IFS mode!\n");
        return;
    }
    // With the ratio of 4, collisions count as frequent when there is more than one for every four
    // packets: 1500 packets and 400 collisions qualify, as 1500 is less than 1600.
    if (mac.tx_packet_delta < uint32_t{mac.ifs_ratio} * mac.collision_delta) {
        // With 1000 packets or fewer the sample is too small to act on, and the current gap stays.
        if (mac.tx_packet_delta > kMinTransmits) {
            mac.in_ifs_mode = true;
            if (mac.current_ifs_val < mac.ifs_max_val) {
                // The first step goes straight to the minimum and later ones add the step size, so
                // successive calls give 40, 50, 60, 70 and 80, and then the value stays there.
                mac.current_ifs_val =
                    mac.current_ifs_val == 0
                        ? mac.ifs_min_val
                        : static_cast<uint16_t>(mac.current_ifs_val + mac.ifs_step_size);
                gqb_write_reg(hw, GQB_AIT, mac.current_ifs_val);
            }
        }
    } else if (mac.in_ifs_mode && mac.tx_packet_delta <= kMinTransmits) {
        // Collisions are rare and traffic is low, so the gap goes back to 0. While traffic remains
        // above 1000 packets the gap is kept, even without collisions.
        mac.current_ifs_val = 0;
        mac.in_ifs_mode = false;
        gqb_write_reg(hw, GQB_AIT, 0);
    }
}

// Without autonegotiation the crossover can't be found automatically, so the settings 0 and 3 are
// refused.
int32_t gqb_validate_mdi_setting_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->mac.autoneg && (hw->phy.mdix == 0 || hw->phy.mdix == 3)) {
        GQB_DEBUG("Invalid MDI setting detected\n");
        // The setting is corrected to 1 but the call still fails, so the caller learns that its
        // request was not used; a second call would succeed.
        hw->phy.mdix = 1;
        return GQB_ERR_CONFIG;
    }
    return GQB_SUCCESS;
}

// For parts that accept any crossover setting with forced speed as well, so there is nothing to
// refuse.
int32_t gqb_validate_mdi_setting_crossover_generic(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    return GQB_SUCCESS;
}

// Writes one byte to a register behind the given control register and waits for the ready bit,
// about 3.2 ms at most.
int32_t gqb_write_8bit_ctrl_reg_generic(gqb_hw* hw, uint32_t reg, uint32_t offset, uint8_t data) {
    GQB_ENTER();
    // Data goes in the low byte and the offset in the next one: offset 0x12 with data 0x34 writes
    // 0x1234. Higher offset bits are dropped.
    gqb_write_reg(hw, reg, uint32_t{data} | (offset & 0xFF) << 8);
    for (uint32_t poll = 0; poll < kCtrlRegPolls; ++poll) {
        // The delay comes before the first read to give the device time to start on the write.
        gqb_usec_delay(5);
        if (gqb_read_reg(hw, reg) & 0x80000000) return GQB_SUCCESS;
    }
    GQB_DEBUG("Reg %08x did not indicate ready\n", reg);
    return GQB_ERR_PHY;
}

// ---- Link set-up and flow control ---------------------------------------------------------------

int32_t gqb_setup_link_generic(gqb_hw* hw) {
    GQB_ENTER();
    // When the PHY may not be reset, the link is left as it is and the call counts as a success.
    if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0)
        return GQB_SUCCESS;
    // The NVM is asked only while no mode was requested. gqb_set_default_fc_generic replaces the
    // default with a real mode, so later calls skip this step.
    if (hw->fc.requested_mode == GQB_FC_DEFAULT) {
        int32_t ret = gqb_set_default_fc_generic(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    // Must come before the physical set-up, as the fiber path advertises pause bits from
    // current_mode. The requested mode is kept apart because current_mode is changed later by what
    // the partner offers.
    hw->fc.current_mode = hw->fc.requested_mode;
    GQB_DEBUG("After fix-ups FlowControl is now = %x\n", hw->fc.current_mode);
    int32_t ret = hw->mac.ops.setup_physical_interface(hw);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("Initializing the Flow Control address, type and timer regs\n");
    // The type, followed by the destination address 01:80:C2:00:00:01 that IEEE 802.3 gives to
    // pause frames. The address is stored with its first byte lowest, so 01 80 C2 00 is 0x00C28001
    // and the rest is 0x0100.
    gqb_write_reg(hw, GQB_FCT, 0x8808);
    gqb_write_reg(hw, GQB_FCAH, 0x0100);
    gqb_write_reg(hw, GQB_FCAL, 0x00C28001);
    gqb_write_reg(hw, GQB_FCTTV, hw->fc.pause_time);
    return gqb_set_fc_watermarks_generic(hw);
}

int32_t gqb_set_default_fc_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t offset = kNvmInitControl2;
    // On telva each function beyond the first has its own NVM section: function 1 adds 0x80 and
    // reads word 0x8F, function 2 adds 0xC0 and reads word 0xCF.
    if (hw->mac.type == gqb_telva && hw->bus.func != 0) offset += 0x40 + 0x40u * hw->bus.func;
    uint16_t word = 0;
    // A failed read leaves full flow control and is returned to the caller, not logged here.
    int32_t ret = gqb_read_nvm(hw, static_cast<uint16_t>(offset), 1, &word);
    if (ret != GQB_SUCCESS) word = 0x30F0;
    // Of the two bits, neither means no pause and 0x2000 alone means transmit only. Both bits, or
    // 0x1000 alone, mean full.
    if ((word & kNvmFlowControlMask) == 0)
        hw->fc.requested_mode = GQB_FC_NONE;
    else if ((word & kNvmFlowControlMask) == kNvmFlowControlAsym)
        hw->fc.requested_mode = GQB_FC_TX_PAUSE;
    else
        hw->fc.requested_mode = GQB_FC_FULL;
    return ret;
}

// Turns current_mode into the word advertised by fiber and SerDes ports. An unknown mode writes
// nothing and returns an error.
int32_t gqb_commit_fc_settings_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t txcw = 0;
    switch (hw->fc.current_mode) {
        case GQB_FC_NONE:
            txcw = kTxcwAutoneg | kTxcwFd;
            break;
        case GQB_FC_RX_PAUSE:
        case GQB_FC_FULL:
            // Receive-only can't be advertised by itself, so both bits are sent as for full.
            // ResolvePause narrows the result once the partner's bits are known.
            txcw = kTxcwAutoneg | kTxcwFd | kTxcwPauseSym | kTxcwPauseAsym;
            break;
        case GQB_FC_TX_PAUSE:
            txcw = kTxcwAutoneg | kTxcwFd | kTxcwPauseAsym;
            break;
        default:
            GQB_DEBUG("Flow control param set incorrectly\n");
            return GQB_ERR_CONFIG;
    }
    gqb_write_reg(hw, GQB_TXCW, txcw);
    // The copy is needed later: forcing the link writes it without the autonegotiation bit, and
    // StopForcingLink writes it whole to start negotiating again.
    hw->mac.txcw = txcw;
    return GQB_SUCCESS;
}

int32_t gqb_set_fc_watermarks_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t low = 0, high = 0;
    // The thresholds decide when the device sends pause frames, so they matter only if it may send
    // them; otherwise both are written as 0. The mode is tested as a bit so that full flow control
    // is covered too.
    if (hw->fc.current_mode & GQB_FC_TX_PAUSE) {
        low = hw->fc.low_water;
        // With this bit the device tells the partner to resume once the receive buffer drains to
        // the low mark, without waiting for the pause time to run out.
        if (hw->fc.send_xon) low |= kFcrtlXon;
        high = hw->fc.high_water;
    }
    gqb_write_reg(hw, GQB_FCRTL, low);
    gqb_write_reg(hw, GQB_FCRTH, high);
    return GQB_SUCCESS;
}

// Copies current_mode into the two CTRL enable bits. Both bits are set or cleared in every valid
// case, so nothing of an earlier mode stays behind.
int32_t gqb_force_mac_fc_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    GQB_DEBUG("hw->fc.current_mode = %u\n", hw->fc.current_mode);
    switch (hw->fc.current_mode) {
        case GQB_FC_NONE:
            ctrl &= ~(kCtrlTfce | kCtrlRfce);
            break;
        case GQB_FC_RX_PAUSE:
            ctrl &= ~kCtrlTfce;
            ctrl |= kCtrlRfce;
            break;
        case GQB_FC_TX_PAUSE:
            ctrl &= ~kCtrlRfce;
            ctrl |= kCtrlTfce;
            break;
        case GQB_FC_FULL:
            ctrl |= kCtrlTfce | kCtrlRfce;
            break;
        default:
            GQB_DEBUG("Flow control param set incorrectly\n");
            return GQB_ERR_CONFIG;
    }
    gqb_write_reg(hw, GQB_CTRL, ctrl);
    return GQB_SUCCESS;
}

// Works out the pause mode after the link is up and enables it in the MAC. Unfinished negotiation
// is a success that leaves the mode unresolved, so a caller can't take success as proof that a
// mode was agreed.
int32_t gqb_config_fc_after_link_up_generic(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t media = hw->phy.media_type;
    int32_t ret = GQB_SUCCESS;
    const bool fiberLike = media == GQB_MEDIA_FIBER || media == GQB_MEDIA_INTERNAL_SERDES;
    // Programs current_mode as it stands: on fiber or SerDes because there was no partner to
    // negotiate with, on copper as a first setting that the negotiated result below may replace.
    if ((hw->mac.autoneg_failed && fiberLike) ||
        (!hw->mac.autoneg_failed && media == GQB_MEDIA_COPPER)) {
        ret = gqb_force_mac_fc_generic(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error forcing flow control settings\n");
            return ret;
        }
    }

    if (media == GQB_MEDIA_COPPER && hw->mac.autoneg) {
        uint16_t status = 0;
        ret = hw->phy.ops.read_reg(hw, kPhyStatus, &status);
        // Read twice because some bits of the PHY status register are latched; the second read
        // shows the present state.
        if (ret == GQB_SUCCESS) ret = hw->phy.ops.read_reg(hw, kPhyStatus, &status);
        if (ret != GQB_SUCCESS) return ret;
        if ((status & kPhyStatusAutonegDone) == 0) {
            GQB_DEBUG("Copper PHY and Auto Neg has not completed.\n");
            return GQB_SUCCESS;
        }
        uint16_t ours = 0, partner = 0;
        ret = hw->phy.ops.read_reg(hw, kPhyAdvertise, &ours);
        if (ret == GQB_SUCCESS) ret = hw->phy.ops.read_reg(hw, kPhyPartner, &partner);
        if (ret != GQB_SUCCESS) return ret;
        hw->fc.current_mode = ResolvePause(ours & kPhyPause, ours & kPhyAsym, partner & kPhyPause,
                                           partner & kPhyAsym, hw->fc.requested_mode, __func__);
        uint16_t speed = 0, duplex = 0;
        ret = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error getting link speed and duplex\n");
            return ret;
        }
        // Pause frames are defined for full duplex only, so half duplex overrides whatever the two
        // ends advertised.
        if (duplex == GQB_HALF_DUPLEX) hw->fc.current_mode = GQB_FC_NONE;
        // A second call, now with the resolved mode; without it the MAC would keep the mode set at
        // the top.
        ret = gqb_force_mac_fc_generic(hw);
        if (ret != GQB_SUCCESS) GQB_DEBUG("Error forcing flow control settings\n");
        return ret;
    }

    if (media == GQB_MEDIA_INTERNAL_SERDES && hw->mac.autoneg) {
        if ((gqb_read_reg(hw, GQB_PCS_LSTAT) & kPcsLstatAutonegDone) == 0) {
            GQB_DEBUG("PCS Auto Neg has not completed.\n");
            return GQB_SUCCESS;
        }
        const uint32_t ours = gqb_read_reg(hw, GQB_PCS_ANADV);
        const uint32_t partner = gqb_read_reg(hw, GQB_PCS_LPAB);
        hw->fc.current_mode = ResolvePause(ours & kPcsPause, ours & kPcsAsym, partner & kPcsPause,
                                           partner & kPcsAsym, hw->fc.requested_mode, __func__);
        // Makes the PCS take flow control from the CTRL bits that the next call writes.
        gqb_write_reg(hw, GQB_PCS_LCTL, gqb_read_reg(hw, GQB_PCS_LCTL) | kPcsLctlForceFc);
        ret = gqb_force_mac_fc_generic(hw);
        if (ret != GQB_SUCCESS) GQB_DEBUG("Error forcing flow control settings\n");
        return ret;
    }
    return GQB_SUCCESS;
}

// Does its work once per link change: get_link_status stays true until a link is found and then
// stops further PHY reads until something sets it again.
int32_t gqb_check_for_copper_link_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->mac.get_link_status) return GQB_SUCCESS;
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (ret != GQB_SUCCESS) return ret;
    // The flag is still true here and after a PHY error, so the next call looks again.
    if (!link) return GQB_SUCCESS;
    hw->mac.get_link_status = false;
    gqb_check_downshift_generic(hw);
    // With forced speed there is nothing negotiated to apply. The error comes after the flag was
    // cleared, so the next call returns success at once.
    if (!hw->mac.autoneg) return GQB_ERR_CONFIG;
    hw->mac.ops.config_collision_dist(hw);
    ret = gqb_config_fc_after_link_up_generic(hw);
    if (ret != GQB_SUCCESS) GQB_DEBUG("Error configuring flow control\n");
    return ret;
}

namespace {

// No partner configuration words while the link is down: the first check only notes it (*noted),
// the next one stops autonegotiation and forces the link.
int32_t ForceLinkWithoutPartner(gqb_hw* hw, uint32_t ctrl, const char* caller, bool* noted) {
    *noted = !hw->mac.autoneg_failed;
    // A partner may just be slow, so the first miss only sets autoneg_failed. If the words are
    // still absent at the next check, the link is forced.
    if (*noted) {
        hw->mac.autoneg_failed = true;
        return GQB_SUCCESS;
    }
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                         "%s: NOT Rx'ing /C/, disable AutoNeg and force link.\n", caller);
    // Negotiation is switched off before the link is forced. Only the register loses the bit; the
    // copy in mac.txcw keeps it for a later return to negotiation.
    gqb_write_reg(hw, GQB_TXCW, hw->mac.txcw & ~kTxcwAutoneg);
    // The partner can't tell us its duplex, so full duplex is forced together with link up.
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlFd | kCtrlSetLinkUp);
    // autoneg_failed is true here, so on fiber and SerDes ports this writes current_mode straight
    // to the MAC.
    int32_t ret = gqb_config_fc_after_link_up_generic(hw);
    if (ret != GQB_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Error configuring flow control\n", caller);
    return ret;
}

// The partner sends configuration words while the link is forced: autonegotiate again.
void StopForcingLink(gqb_hw* hw, uint32_t ctrl, const char* caller) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                         "%s: Rx'ing /C/, enable AutoNeg and stop forcing link.\n", caller);
    // The saved word has the autonegotiation bit and the pause bits, so the partner sees the same
    // offer as before.
    gqb_write_reg(hw, GQB_TXCW, hw->mac.txcw);
    gqb_write_reg(hw, GQB_CTRL, ctrl & ~kCtrlSetLinkUp);
    hw->mac.serdes_has_link = true;
}

}  // namespace

// Watches for a partner that does not negotiate and for one that starts to. It tells the caller
// nothing about the link itself; success means only that the check ran.
int32_t gqb_check_for_fiber_link_generic(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    const uint32_t rxcw = gqb_read_reg(hw, GQB_RXCW);
    // All three must hold: the optics detect light, there is no link, and no configuration words
    // arrive. Without a signal, forcing the link would be pointless.
    if ((ctrl & kCtrlSwdpin1) && !(status & kStatusLinkUp) && !(rxcw & kRxcwConfig)) {
        bool noted = false;
        return ForceLinkWithoutPartner(hw, ctrl, __func__, &noted);
    }
    if ((ctrl & kCtrlSetLinkUp) && (rxcw & kRxcwConfig)) StopForcingLink(hw, ctrl, __func__);
    return GQB_SUCCESS;
}

// Like the fiber check, but with no signal-detect pin to go by, so it also judges the link from
// the received code words and keeps the answer in serdes_has_link.
int32_t gqb_check_for_serdes_link_generic(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    uint32_t rxcw = gqb_read_reg(hw, GQB_RXCW);
    if (!(status & kStatusLinkUp) && !(rxcw & kRxcwConfig)) {
        bool noted = false;
        int32_t ret = ForceLinkWithoutPartner(hw, ctrl, __func__, &noted);
        // After a first miss there is nothing to judge yet. After forcing, the code goes on, but
        // the autonegotiation bit is now clear, so the last block is skipped and the forced link
        // is judged at the next call.
        if (ret != GQB_SUCCESS || noted) return ret;
    } else if ((ctrl & kCtrlSetLinkUp) && (rxcw & kRxcwConfig)) {
        StopForcingLink(hw, ctrl, __func__);
    } else if (!(gqb_read_reg(hw, GQB_TXCW) & kTxcwAutoneg)) {
        // The link is already forced. RXCW is read again after a short wait to judge present
        // reception and not the value from the start of the call.
        gqb_usec_delay(10);
        rxcw = gqb_read_reg(hw, GQB_RXCW);
        if (rxcw & kRxcwSynch) {
            // Synchronised but with invalid words is unclear, so serdes_has_link keeps its former
            // value.
            if (!(rxcw & kRxcwInvalid)) {
                hw->mac.serdes_has_link = true;
                GQB_DEBUG("SERDES: Link up - forced.\n");
            }
        } else {
            hw->mac.serdes_has_link = false;
            GQB_DEBUG("SERDES: Link down - force failed.\n");
        }
    }

    // TXCW is read again because the branches above may have switched negotiation off or on. Here
    // the link needs link up, synchronisation and no invalid words; missing one of them clears
    // serdes_has_link.
    if (gqb_read_reg(hw, GQB_TXCW) & kTxcwAutoneg) {
        if (gqb_read_reg(hw, GQB_STATUS) & kStatusLinkUp) {
            gqb_usec_delay(10);
            rxcw = gqb_read_reg(hw, GQB_RXCW);
            if (!(rxcw & kRxcwSynch)) {
                hw->mac.serdes_has_link = false;
                GQB_DEBUG("SERDES: Link down - no sync.\n");
            } else if (rxcw & kRxcwInvalid) {
                hw->mac.serdes_has_link = false;
                GQB_DEBUG("SERDES: Link down - invalid codewords detected in autoneg.\n");
            } else {
                hw->mac.serdes_has_link = true;
                GQB_DEBUG("SERDES: Link up - autoneg completed successfully.\n");
            }
        } else {
            hw->mac.serdes_has_link = false;
            GQB_DEBUG("SERDES: Link down - autoneg failed\n");
        }
    }
    return GQB_SUCCESS;
}

// Sets up the transmitter and the advertised word first, then releases the link from reset and
// waits for a partner.
int32_t gqb_setup_fiber_serdes_link_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    hw->mac.ops.config_collision_dist(hw);
    // Must come before the reset bit is cleared, so that negotiation starts with the right pause
    // bits. A bad mode ends the set-up with the link still in reset.
    int32_t ret = gqb_commit_fc_settings_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("Auto-negotiation enabled\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl & ~kCtrlLinkReset);
    gqb_write_flush(hw);
    gqb_msec_delay(1);
    // Fiber ports show light on software pin 1. Without it the wait of half a second would be
    // wasted, so set-up ends in success and later link checks take over. SerDes ports have no such
    // pin and always wait.
    if (hw->phy.media_type != GQB_MEDIA_INTERNAL_SERDES &&
        !(gqb_read_reg(hw, GQB_CTRL) & kCtrlSwdpin1)) {
        GQB_DEBUG("No signal detected\n");
        return GQB_SUCCESS;
    }
    return gqb_poll_fiber_serdes_link_generic(hw);
}

// Gives negotiation 50 polls of 10 ms, about 500 ms, and then falls back to the link check of the
// table, which can force the link.
int32_t gqb_poll_fiber_serdes_link_generic(gqb_hw* hw) {
    GQB_ENTER();
    for (uint32_t poll = 0; poll < kFiberLinkPolls; ++poll) {
        gqb_msec_delay(10);
        if (gqb_read_reg(hw, GQB_STATUS) & kStatusLinkUp) {
            hw->mac.autoneg_failed = false;
            GQB_DEBUG("Valid Link Found\n");
            return GQB_SUCCESS;
        }
    }
    GQB_DEBUG("Never got a valid link from auto-neg!!!\n");
    // Set before the check so that ForceLinkWithoutPartner forces the link at once and does not
    // merely note a first miss.
    hw->mac.autoneg_failed = true;
    int32_t ret = hw->mac.ops.check_for_link(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Error while checking for link\n");
        return ret;
    }
    // Cleared again so that the next link check starts afresh with its two-step rule. After an
    // error the flag stays true.
    hw->mac.autoneg_failed = false;
    return GQB_SUCCESS;
}

void gqb_config_collision_dist_generic(gqb_hw* hw) {
    GQB_ENTER();
    // Clears the ten-bit field at bits 12 to 21 and writes 63 into it (63 << 12 is 0x3F000),
    // leaving the other transmit settings alone.
    gqb_write_reg(hw, GQB_TCTL, (gqb_read_reg(hw, GQB_TCTL) & 0xFFC00FFF) | 0x3F000);
    gqb_write_flush(hw);
}

// Takes the caller's name so that the debug lines show the routine that was asked. It does not
// test for a link, so the values mean something only when the link is up.
int32_t gqb_speed_and_duplex_from_status(gqb_hw* hw, uint16_t* speed, uint16_t* duplex,
                                         const char* caller) {
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    const char* text = "10 Mbs, ";
    *speed = GQB_SPEED_10;
    // The 1000 bit is tested first and wins if both bits are set; with neither set the speed is
    // 10.
    if (status & kStatusSpeed1000) {
        *speed = GQB_SPEED_1000;
        text = "1000 Mbs, ";
    } else if (status & kStatusSpeed100) {
        *speed = GQB_SPEED_100;
        text = "100 Mbs, ";
    }
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: %s", caller, text);
    *duplex = (status & kStatusFd) ? GQB_FULL_DUPLEX : GQB_HALF_DUPLEX;
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: %s", caller,
                         *duplex == GQB_FULL_DUPLEX ? "Full Duplex\n" : "Half Duplex\n");
    return GQB_SUCCESS;
}

int32_t gqb_get_speed_and_duplex_copper_generic(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    return gqb_speed_and_duplex_from_status(hw, speed, duplex, __func__);
}

// These ports run at one speed and duplex only, so the values are fixed and no register is read.
// They are returned even when the link is down.
int32_t gqb_get_speed_and_duplex_fiber_serdes_generic(gqb_hw* hw, uint16_t* speed,
                                                      uint16_t* duplex) {
    (void)hw;
    GQB_ENTER();
    *speed = GQB_SPEED_1000;
    *duplex = GQB_FULL_DUPLEX;
    return GQB_SUCCESS;
}
