// The first-generation 10 GbE chip code's record of one adapter, the MAC's registers, the layout
// of its EEPROM and the hardware routines (global reset and stop, hardware initialisation, optics
// identification, receive addresses and multicast, VLAN filter, flow control, MDIO, link check
// and retraining, counters, LED, bus information and loopback).
//
// The chip code reaches the MAC only through the core's 32-bit register access with the record's
// back pointer, so both register paths of the adapter module (memory window and I/O port) serve
// it. It reports failure only through its BOOLEAN answers; register accesses that fail and MDIO
// cycles that stay busy are not seen.
#pragma once

#include <array>
#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// EEPROM words the family gives a meaning.
constexpr uint32_t TQB_EEPROM_WORDS = 64;
constexpr uint16_t TQB_EEPROM_MAC_WORD = 0;         // words 0-2, low byte of each first
constexpr uint16_t TQB_EEPROM_SIGNATURE_WORD = 10;  // bits 15-14 must be 01
constexpr uint16_t TQB_EEPROM_DEVICE_ID_WORD = 13;
constexpr uint16_t TQB_EEPROM_FLASH_SIZE_WORD = 15;  // bits 10-9: flash size limit
constexpr uint16_t TQB_EEPROM_CHECKSUM_WORD = 63;
constexpr uint16_t TQB_EEPROM_SUM = 0xBABA;
constexpr uint16_t TQB_EEPROM_SIGNATURE_MASK = 0xC000;
constexpr uint16_t TQB_EEPROM_SIGNATURE = 0x4000;

// EEPROM control register: four wires of the serial EEPROM. The same register carries the flash
// write-enable field (bits 5-4: 10 writes enabled, 01 disabled).
constexpr uint32_t TQB_EECD = 0x00018;
constexpr uint32_t TQB_EECD_SK = 0x1;
constexpr uint32_t TQB_EECD_CS = 0x2;
constexpr uint32_t TQB_EECD_DI = 0x4;
constexpr uint32_t TQB_EECD_DO = 0x8;
constexpr uint32_t TQB_EECD_FLASH_WRITE_MASK = 0x30;
constexpr uint32_t TQB_EECD_FLASH_WRITE_ENABLED = 0x20;
constexpr uint32_t TQB_EECD_FLASH_WRITE_DISABLED = 0x10;

// MAC registers.
constexpr uint32_t TQB_CTRL = 0x00000;
constexpr uint32_t TQB_CTRL_LINK_RESET = 1u << 3;  // retrains the link
constexpr uint32_t TQB_CTRL_MAC_LOOPBACK = 1u << 5;
constexpr uint32_t TQB_CTRL_FC_NONE = 1u << 7;
constexpr uint32_t TQB_CTRL_LED_OFF = 1u << 18;  // 0: the LED is lit
constexpr uint32_t TQB_CTRL_RESET = 1u << 26;
constexpr uint32_t TQB_CTRL_RX_PAUSE = 1u << 27;
constexpr uint32_t TQB_CTRL_TX_PAUSE = 1u << 28;
constexpr uint32_t TQB_CTRL_GLOBAL_RESET = 0x07F40000;
constexpr uint32_t TQB_EE_RESET_REGISTER = 0x00008;
constexpr uint32_t TQB_EE_RESET = 0x2000;
constexpr uint32_t TQB_STATUS = 0x00010;
constexpr uint32_t TQB_STATUS_LINK_UP = 1u << 1;
constexpr uint32_t TQB_STATUS_PCI66 = 1u << 11;
constexpr uint32_t TQB_STATUS_BUS64 = 1u << 12;
constexpr uint32_t TQB_STATUS_PCIX = 1u << 13;
constexpr uint32_t TQB_STATUS_PCIX_SPEED_SHIFT = 14;
constexpr uint32_t TQB_ICR = 0x00080;
constexpr uint32_t TQB_ICR_LINK_CHANGE = 1u << 2;
constexpr uint32_t TQB_IMS = 0x00090;
constexpr uint32_t TQB_IMC = 0x00098;
constexpr uint32_t TQB_RCTL = 0x00100;
constexpr uint32_t TQB_FC_THRESHOLD_108 = 0x00108;
constexpr uint32_t TQB_FC_THRESHOLD_110 = 0x00110;
constexpr uint32_t TQB_FC_XON = 1u << 31;
constexpr uint32_t TQB_RAL0 = 0x00180;  // entry i: low 0x180 + 8i, high 0x184 + 8i
constexpr uint32_t TQB_RAH_VALID = 1u << 31;
constexpr uint32_t TQB_RAR_ENTRIES = 3;
constexpr uint32_t TQB_MTA = 0x00200;
constexpr uint32_t TQB_VFTA = 0x00400;
constexpr uint32_t TQB_TABLE_WORDS = 128;
constexpr uint32_t TQB_TCTL = 0x00600;
constexpr uint32_t TQB_FCTTV = 0x00640;
constexpr uint32_t TQB_XPCSS = 0x00720;
constexpr uint32_t TQB_XPCSS_ALIGNED = 1u << 12;
constexpr uint32_t TQB_MDIO_COMMAND = 0x00758;
constexpr uint32_t TQB_MDIO_DATA = 0x00760;
constexpr uint32_t TQB_MDIO_BUSY = 1u << 30;
constexpr uint32_t TQB_MDIO_ADDRESS_CYCLE = 0x40000000;  // opcode 00 with the start bit
constexpr uint32_t TQB_MDIO_WRITE_CYCLE = 0x44000000;    // opcode 01
constexpr uint32_t TQB_MDIO_READ_CYCLE = 0x48000000;     // opcode 10
constexpr uint32_t TQB_LOOPBACK_CONTROL = 0x04050;
constexpr uint32_t TQB_LOOPBACK_CONTROL_MAC = 1u << 10;

// The statistics counters, 32-bit and cleared by reading, in the order the adapter module
// accumulates them: 0x2000-0x2044 every 4 bytes, 0x2048-0x2080 every 8, 0x2100-0x2144 every 4,
// 0x2148, 0x2150, 0x2170-0x21D8 every 8. In the two blocks read every 4 bytes the registers pair
// up (low, high) into 64-bit counters.
constexpr uint32_t TQB_STATISTICS_COUNT = 60;
constexpr uint32_t TQB_STAT_RX_PACKETS = 0x2000;  // with 0x2004: good packets received
constexpr uint32_t TQB_STAT_CRC_ERRORS = 0x2068;
constexpr uint32_t TQB_STAT_TX_PACKETS = 0x2100;  // with 0x2104: good packets transmitted
constexpr uint32_t TQB_STAT_REMOTE_FAULTS = 0x2188;
constexpr uint32_t TQB_STAT_LOCAL_FAULTS = 0x2190;

constexpr std::array<uint32_t, TQB_STATISTICS_COUNT> MakeTqbStatisticsRegisters() {
    std::array<uint32_t, TQB_STATISTICS_COUNT> r{};
    uint32_t n = 0;
    for (uint32_t o = 0x2000; o <= 0x2044; o += 4) r[n++] = o;
    for (uint32_t o = 0x2048; o <= 0x2080; o += 8) r[n++] = o;
    for (uint32_t o = 0x2100; o <= 0x2144; o += 4) r[n++] = o;
    r[n++] = 0x2148;
    r[n++] = 0x2150;
    for (uint32_t o = 0x2170; o <= 0x21D8; o += 8) r[n++] = o;
    return r;
}
constexpr std::array<uint32_t, TQB_STATISTICS_COUNT> TQB_STATISTICS_REGISTERS =
    MakeTqbStatisticsRegisters();
static_assert(TQB_STATISTICS_REGISTERS[TQB_STATISTICS_COUNT - 1] == 0x21D8);

// Optics types (tqb_hw phy_type).
constexpr uint32_t tqb_phy_unknown = 0;
constexpr uint32_t tqb_phy_pelar_c = 1;
constexpr uint32_t tqb_phy_pelar_d = 2;
constexpr uint32_t tqb_phy_lumo_b = 3;
constexpr uint32_t tqb_phy_lumo_a = 4;

// Loopback modes of tqb_set_loopback_mode.
constexpr uint32_t tqb_lbm_none = 0;
constexpr uint32_t tqb_lbm_mac = 1;
constexpr uint32_t tqb_lbm_invalid = 255;

// The chip maker's name as the XPAK module's vendor field holds it (registers 0x803A-0x803E of
// MDIO device 1, one character each).
constexpr char TQB_XPAK_VENDOR[] = "KORVA";
constexpr uint16_t TQB_XPAK_VENDOR_REGISTER = 0x803A;

struct tqb_fc {
    uint32_t high_water;  // written to register 0x110
    uint32_t low_water;   // written to register 0x108
    uint16_t pause_time;  // written to register 0x640
    uint8_t send_xon;     // sets bit 31 of the register 0x108 value
    uint32_t type;        // 0-3
};

struct tqb_hw {
    uint8_t* hw_addr;  // copy of the adapter's mapped register window
    PaxAdapterHandle back;
    tqb_fc fc;
    uint32_t bus_speed;  // 1-5
    uint32_t bus_width;  // 1 or 2
    uint32_t bus_type;   // 1 PCI, 2 PCI-X
    uint32_t phy_id;
    uint32_t phy_access_type;  // MDIO device type: 1, 3 or 4 once set
    uint32_t mac_type;         // 1 for the family's devices
    uint32_t phy_type;
    uint32_t mc_filter_type;
    uint32_t num_mc_addrs;
    uint8_t curr_mac_addr[6];
    uint8_t link_up;
    uint8_t adapter_stopped;
    uint16_t device_id;
    uint16_t eeprom[TQB_EEPROM_WORDS];  // shadow of the whole EEPROM
    uint32_t snapshot_2190;
    uint32_t snapshot_2188;
};

uint32_t tqb_global_reset(tqb_hw* hw);
uint32_t tqb_adapter_stop(tqb_hw* hw);
bool tqb_init_hw(tqb_hw* hw);
uint32_t tqb_identify_phy(tqb_hw* hw);
uint32_t tqb_identify_xpak_vendor(tqb_hw* hw);
void tqb_init_rx_addrs(tqb_hw* hw);
void tqb_mc_addr_list_update(tqb_hw* hw, const uint8_t* list, uint32_t count, uint32_t pad);
uint32_t tqb_hash_mc_addr(tqb_hw* hw, const uint8_t* address);
void tqb_set_mta_bit(tqb_hw* hw, uint32_t hash);
void tqb_rar_set(tqb_hw* hw, const uint8_t* address, uint32_t index);
void tqb_set_vlan_filter_word(tqb_hw* hw, uint32_t index, uint32_t value);
void tqb_clear_vlan_filter(tqb_hw* hw);
bool tqb_setup_fc(tqb_hw* hw);
uint16_t tqb_mdio_read(tqb_hw* hw, uint32_t reg, uint32_t phyAddress, uint32_t deviceType);
void tqb_mdio_write(tqb_hw* hw, uint32_t reg, uint32_t phyAddress, uint32_t deviceType,
                    uint16_t data);
void tqb_check_for_link(tqb_hw* hw);
bool tqb_retrain_link(tqb_hw* hw);
bool tqb_check_for_bad_link(tqb_hw* hw);
void tqb_clear_hw_cntrs(tqb_hw* hw);
void tqb_set_led_on(tqb_hw* hw);
void tqb_set_led_off(tqb_hw* hw);
void tqb_read_bus_info(tqb_hw* hw);
bool mac_addr_valid(const uint8_t* address);
void tqb_reset_optics_module(tqb_hw* hw);
bool tqb_set_mac_loopback(tqb_hw* hw);
bool tqb_set_loopback_mode(tqb_hw* hw, uint32_t mode);
