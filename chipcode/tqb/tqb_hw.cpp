// The first-generation 10 GbE chip code's hardware routines (see tqb_hw.h). Messages go under
// the shared-code debug class and begin with the routine's name; the routines callers use most
// announce themselves under the SDK-function class.
#include "chipcode/tqb/tqb_hw.h"

#include <cstring>

#include "chipcode/tqb/tqb_devids.h"
#include "chipcode/tqb/tqb_eeprom.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kMdioPolls = 10;
constexpr uint32_t kMdioPollUs = 10;
constexpr uint32_t kRetrainWaitUs = 13;
constexpr uint8_t kRetrainResets = 8;
constexpr uint8_t kRetrainTests = 8;
constexpr uint32_t kBadLinkMargin = 250;

uint32_t Read(tqb_hw* hw, uint32_t offset) {
    return PaxGetMacRegister32(hw->back, offset);
}

void Write(tqb_hw* hw, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(hw->back, offset, value);
}

void SetBits(tqb_hw* hw, uint32_t offset, uint32_t bits) {
    Write(hw, offset, Read(hw, offset) | bits);
}

void ClearBits(tqb_hw* hw, uint32_t offset, uint32_t bits) {
    Write(hw, offset, Read(hw, offset) & ~bits);
}

void Enter(const char* name) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", name);
}

void PrintAddress(const char* name, const char* first, const uint8_t* a) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, first, name, a[0], a[1], a[2]);
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: %.2X %.2X %.2X\n", name, a[3], a[4], a[5]);
}

// One MDIO cycle: the command with its start bit, then up to ten polls for the busy bit.
void MdioCycle(tqb_hw* hw, uint32_t command) {
    Write(hw, TQB_MDIO_COMMAND, command);
    for (uint32_t i = 0; i < kMdioPolls; ++i) {
        PaxSleepMicroseconds(kMdioPollUs);
        if ((Read(hw, TQB_MDIO_COMMAND) & TQB_MDIO_BUSY) == 0) break;
    }
}

uint32_t MdioAddress(uint32_t reg, uint32_t phyAddress, uint32_t deviceType) {
    return (reg & 0xFFFF) | (deviceType & 0x1F) << 16 | (phyAddress & 0x1F) << 21;
}

bool LinkTest(tqb_hw* hw) {
    return (Read(hw, TQB_STATUS) & TQB_STATUS_LINK_UP) != 0 &&
           (Read(hw, TQB_XPCSS) & TQB_XPCSS_ALIGNED) != 0;
}

}  // namespace

uint32_t tqb_global_reset(tqb_hw* hw) {
    Write(hw, TQB_CTRL, TQB_CTRL_GLOBAL_RESET);
    PaxSleepMilliseconds(1);
    const uint32_t ctrl = Read(hw, TQB_CTRL);
    if (hw->phy_type == tqb_phy_lumo_a) tqb_reset_optics_module(hw);
    return ctrl;
}

void tqb_reset_optics_module(tqb_hw* hw) {
    if (hw->phy_type != tqb_phy_lumo_a) return;
    tqb_mdio_write(hw, 0, 0, 1, 0x8000);
    (void)tqb_mdio_read(hw, 0, 0, 1);
}

uint32_t tqb_adapter_stop(tqb_hw* hw) {
    Enter(__func__);
    if (hw->adapter_stopped) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: Exiting because the adapter is already stopped!!!\n", __func__);
        return 0;
    }
    hw->adapter_stopped = 1;
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Masking off all interrupts\n", __func__);
    Write(hw, TQB_IMC, 0xFFFFFFFFu);
    ClearBits(hw, TQB_RCTL, 0x2);
    ClearBits(hw, TQB_TCTL, 0x2);
    PaxSleepMilliseconds(10);
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Issuing a global reset to MAC\n", __func__);
    const uint32_t ctrl = tqb_global_reset(hw);
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Masking off all interrupts\n", __func__);
    Write(hw, TQB_IMC, 0xFFFFFFFFu);
    (void)Read(hw, TQB_ICR);
    return ctrl & TQB_CTRL_RESET;
}

bool tqb_init_hw(tqb_hw* hw) {
    Enter(__func__);
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Issuing a global reset to MAC\n", __func__);
    tqb_global_reset(hw);
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Issuing an EE reset to MAC\n", __func__);
    Write(hw, TQB_EE_RESET_REGISTER, TQB_EE_RESET);
    PaxSleepMilliseconds(10);
    if (!tqb_get_eeprom_data(hw)) return false;
    hw->device_id = hw->eeprom[TQB_EEPROM_DEVICE_ID_WORD];
    hw->phy_type = tqb_identify_phy(hw);
    tqb_init_rx_addrs(hw);
    if (!mac_addr_valid(hw->curr_mac_addr)) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: MAC address invalid after tqb_init_rx_addrs\n", __func__);
        return false;
    }
    hw->adapter_stopped = 0;
    tqb_read_bus_info(hw);
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Zeroing the MTA\n", __func__);
    for (uint32_t i = 0; i < TQB_TABLE_WORDS; ++i) Write(hw, TQB_MTA + 4 * i, 0);
    tqb_clear_vlan_filter(hw);
    tqb_clear_hw_cntrs(hw);
    const bool result = tqb_setup_fc(hw);
    tqb_check_for_link(hw);
    return result;
}

uint32_t tqb_identify_phy(tqb_hw* hw) {
    Enter(__func__);
    switch (hw->device_id) {
        case TQB_DEV_ID_SR:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Identified Lumo-A optics\n", __func__);
            return tqb_phy_lumo_a;
        case TQB_DEV_ID_SR_DUAL:
            if (tqb_identify_xpak_vendor(hw) == 0) {
                PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Identified Lumo-B optics\n",
                                     __func__);
                return tqb_phy_lumo_b;
            }
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Identified Pelar-C optics\n",
                                 __func__);
            return tqb_phy_pelar_c;
        case TQB_DEV_ID_LR_DUAL:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Identified Pelar-D optics\n",
                                 __func__);
            return tqb_phy_pelar_d;
        default:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Unknown physical layer module\n",
                                 __func__);
            return tqb_phy_unknown;
    }
}

uint32_t tqb_identify_xpak_vendor(tqb_hw* hw) {
    Enter(__func__);
    bool ours = true;
    for (uint16_t i = 0; i < 5; ++i) {
        const uint16_t value = tqb_mdio_read(hw, TQB_XPAK_VENDOR_REGISTER + i, 0, 1);
        if (value != static_cast<uint8_t>(TQB_XPAK_VENDOR[i])) ours = false;
    }
    return ours ? 0 : 1;
}

void tqb_init_rx_addrs(tqb_hw* hw) {
    Enter(__func__);
    if (mac_addr_valid(hw->curr_mac_addr)) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Overriding MAC Address in RAR[0]\n",
                             __func__);
        PrintAddress(__func__, "%s:  New MAC Addr =%.2X %.2X %.2X ", hw->curr_mac_addr);
        tqb_rar_set(hw, hw->curr_mac_addr, 0);
    } else {
        tqb_get_ee_mac_addr(hw, hw->curr_mac_addr);
        PrintAddress(__func__, "%s:  Keeping Permanent MAC Addr =%.2X %.2X %.2X ",
                     hw->curr_mac_addr);
    }
    for (uint32_t i = 1; i < TQB_RAR_ENTRIES; ++i) {
        Write(hw, TQB_RAL0 + 8 * i, 0);
        Write(hw, TQB_RAL0 + 8 * i + 4, 0);
    }
}

void tqb_mc_addr_list_update(tqb_hw* hw, const uint8_t* list, uint32_t count, uint32_t pad) {
    Enter(__func__);
    hw->num_mc_addrs = count;
    for (uint32_t i = 1; i < TQB_RAR_ENTRIES; ++i) {
        Write(hw, TQB_RAL0 + 8 * i, 0);
        Write(hw, TQB_RAL0 + 8 * i + 4, 0);
    }
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s:  Clearing MTA\n", __func__);
    for (uint32_t i = 0; i < TQB_TABLE_WORDS; ++i) Write(hw, TQB_MTA + 4 * i, 0);
    uint32_t placed = 0;
    for (uint32_t i = 0; i < count && list != nullptr; ++i) {
        const uint8_t* address = list + i * (6 + pad);
        if (placed < TQB_RAR_ENTRIES - 1) {
            ++placed;
            tqb_rar_set(hw, address, placed);
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 "%s: Added a multicast address to RAR[%d]\n", __func__,
                                 static_cast<int>(placed));
            continue;
        }
        const uint32_t hash = tqb_hash_mc_addr(hw, address);
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s:  Hash value = 0x%03X\n", __func__, hash);
        tqb_set_mta_bit(hw, hash);
    }
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: MC Update Complete\n", __func__);
}

uint32_t tqb_hash_mc_addr(tqb_hw* hw, const uint8_t* address) {
    Enter(__func__);
    const uint32_t b4 = address[4];
    const uint32_t b5 = address[5];
    switch (hw->mc_filter_type) {
        case 0:
            return ((b4 >> 4) | (b5 << 4)) & 0xFFF;
        case 1:
            return ((b4 >> 3) | (b5 << 5)) & 0xFFF;
        case 2:
            return ((b4 >> 2) | (b5 << 6)) & 0xFFF;
        case 3:
            return (b4 | (b5 << 8)) & 0xFFF;
        default:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 "%s: MC filter type param set incorrectly\n", __func__);
            return 0;
    }
}

void tqb_set_mta_bit(tqb_hw* hw, uint32_t hash) {
    const uint32_t reg = TQB_MTA + 4 * ((hash >> 5) & 0x7F);
    Write(hw, reg, Read(hw, reg) | 1u << (hash & 0x1F));
}

void tqb_rar_set(tqb_hw* hw, const uint8_t* address, uint32_t index) {
    Enter(__func__);
    const uint32_t low = uint32_t{address[0]} | uint32_t{address[1]} << 8 |
                         uint32_t{address[2]} << 16 | uint32_t{address[3]} << 24;
    const uint32_t high = (uint32_t{address[4]} | uint32_t{address[5]} << 8) | TQB_RAH_VALID;
    Write(hw, TQB_RAL0 + 8 * index, low);
    Write(hw, TQB_RAL0 + 8 * index + 4, high);
}

void tqb_set_vlan_filter_word(tqb_hw* hw, uint32_t index, uint32_t value) {
    Write(hw, TQB_VFTA + 4 * (index & 0x7F), value);
}

void tqb_clear_vlan_filter(tqb_hw* hw) {
    for (uint32_t i = 0; i < TQB_TABLE_WORDS; ++i) Write(hw, TQB_VFTA + 4 * i, 0);
}

bool tqb_setup_fc(tqb_hw* hw) {
    Enter(__func__);
    uint32_t ctrl = Read(hw, TQB_CTRL) & ~(TQB_CTRL_RX_PAUSE | TQB_CTRL_TX_PAUSE);
    uint32_t timer = 0;
    switch (hw->fc.type) {
        case 0:
            ctrl |= TQB_CTRL_FC_NONE;
            break;
        case 1:
            ctrl |= TQB_CTRL_RX_PAUSE;
            break;
        case 2:
            ctrl |= TQB_CTRL_TX_PAUSE;
            timer = hw->fc.pause_time;
            break;
        case 3:
            ctrl |= TQB_CTRL_RX_PAUSE | TQB_CTRL_TX_PAUSE;
            timer = hw->fc.pause_time;
            break;
        default:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flow control param set incorrectly\n",
                                 __func__);
            break;
    }
    Write(hw, TQB_CTRL, ctrl);
    if (timer != 0) Write(hw, TQB_FCTTV, timer);
    if (hw->fc.type == 2 || hw->fc.type == 3) {
        Write(hw, TQB_FC_THRESHOLD_108, hw->fc.low_water | (hw->fc.send_xon ? TQB_FC_XON : 0));
        Write(hw, TQB_FC_THRESHOLD_110, hw->fc.high_water);
    } else {
        Write(hw, TQB_FC_THRESHOLD_108, 0);
        Write(hw, TQB_FC_THRESHOLD_110, 0);
    }
    return true;
}

uint16_t tqb_mdio_read(tqb_hw* hw, uint32_t reg, uint32_t phyAddress, uint32_t deviceType) {
    const uint32_t address = MdioAddress(reg, phyAddress, deviceType);
    MdioCycle(hw, address | TQB_MDIO_ADDRESS_CYCLE);
    MdioCycle(hw, address | TQB_MDIO_READ_CYCLE);
    return static_cast<uint16_t>(Read(hw, TQB_MDIO_DATA) >> 16);
}

void tqb_mdio_write(tqb_hw* hw, uint32_t reg, uint32_t phyAddress, uint32_t deviceType,
                    uint16_t data) {
    const uint32_t address = MdioAddress(reg, phyAddress, deviceType);
    Write(hw, TQB_MDIO_DATA, data);
    MdioCycle(hw, address | TQB_MDIO_ADDRESS_CYCLE);
    MdioCycle(hw, address | TQB_MDIO_WRITE_CYCLE);
}

void tqb_check_for_link(tqb_hw* hw) {
    Enter(__func__);
    const uint32_t xpcss = Read(hw, TQB_XPCSS);
    const uint32_t status = Read(hw, TQB_STATUS);
    if ((xpcss & TQB_XPCSS_ALIGNED) && (status & TQB_STATUS_LINK_UP)) {
        hw->link_up = 1;
        return;
    }
    if (status & TQB_STATUS_LINK_UP)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: XPCSS Not Aligned while Status:LU is set.\n", __func__);
    hw->link_up = tqb_retrain_link(hw) ? 1 : 0;
}

bool tqb_retrain_link(tqb_hw* hw) {
    // Both counters are set once: the first reset waits at most 8 tests; the wait counter then
    // wraps from 0 to 255, so every later reset waits at most 256.
    uint8_t resets = kRetrainResets;
    uint8_t tests = kRetrainTests;
    bool up = false;
    do {
        SetBits(hw, TQB_CTRL, TQB_CTRL_LINK_RESET);
        for (;;) {
            PaxSleepMicroseconds(kRetrainWaitUs);
            up = LinkTest(hw);
            if (up) break;
            --tests;
            if (tests == 0) break;
        }
        if (up) break;
        --resets;
    } while (resets != 0);
    return up;
}

bool tqb_check_for_bad_link(tqb_hw* hw) {
    if (hw->phy_type != tqb_phy_lumo_a) return false;
    const uint32_t local = Read(hw, TQB_STAT_LOCAL_FAULTS);
    const uint32_t remote = Read(hw, TQB_STAT_REMOTE_FAULTS);
    bool bad = false;
    if (local > hw->snapshot_2190 + kBadLinkMargin || remote > hw->snapshot_2188 + kBadLinkMargin) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: BAD LINK! too many LFC/RFC since last check\n", __func__);
        bad = true;
    }
    hw->snapshot_2190 = local;
    hw->snapshot_2188 = remote;
    return bad;
}

void tqb_clear_hw_cntrs(tqb_hw* hw) {
    Enter(__func__);
    if (hw->adapter_stopped) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: Exiting because the adapter is stopped!!!\n", __func__);
        return;
    }
    for (uint32_t reg : TQB_STATISTICS_REGISTERS) (void)Read(hw, reg);
}

void tqb_set_led_on(tqb_hw* hw) {
    ClearBits(hw, TQB_CTRL, TQB_CTRL_LED_OFF);
}

void tqb_set_led_off(tqb_hw* hw) {
    SetBits(hw, TQB_CTRL, TQB_CTRL_LED_OFF);
}

void tqb_read_bus_info(tqb_hw* hw) {
    const uint32_t status = Read(hw, TQB_STATUS);
    const bool pcix = (status & TQB_STATUS_PCIX) != 0;
    hw->bus_type = pcix ? 2 : 1;
    if (pcix)
        hw->bus_speed = 2 + ((status >> TQB_STATUS_PCIX_SPEED_SHIFT) & 0x3);
    else
        hw->bus_speed = (status & TQB_STATUS_PCI66) ? 2 : 1;
    hw->bus_width = (status & TQB_STATUS_BUS64) ? 2 : 1;
}

bool mac_addr_valid(const uint8_t* address) {
    Enter(__func__);
    if (address[0] & 1) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: MAC address is multicast\n", __func__);
        return false;
    }
    static const uint8_t kZero[6] = {};
    if (std::memcmp(address, kZero, 6) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: MAC address is all zeros\n", __func__);
        return false;
    }
    return true;
}

bool tqb_set_mac_loopback(tqb_hw* hw) {
    Enter(__func__);
    SetBits(hw, TQB_LOOPBACK_CONTROL, TQB_LOOPBACK_CONTROL_MAC);
    SetBits(hw, TQB_CTRL, TQB_CTRL_MAC_LOOPBACK);
    return true;
}

bool tqb_set_loopback_mode(tqb_hw* hw, uint32_t mode) {
    Enter(__func__);
    switch (mode) {
        case tqb_lbm_none:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Removing loopback mode.\n", __func__);
            ClearBits(hw, TQB_CTRL, TQB_CTRL_MAC_LOOPBACK);
            return true;
        case tqb_lbm_mac:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Setting mac loopback mode.\n",
                                 __func__);
            return tqb_set_mac_loopback(hw);
        case tqb_lbm_invalid:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 "%s: tqb_lbm_invalid given, loopback is not being set.\n",
                                 __func__);
            return false;
        default:
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 "%s: Invalid loopback mode 0x%x specified.\n", __func__, mode);
            return false;
    }
}
