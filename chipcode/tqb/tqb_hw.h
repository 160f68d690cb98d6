// The first-generation 10 GbE chip code's record of one adapter, and the layout of its EEPROM.
// The chip code reaches the MAC only through the core's 32-bit register access with the record's
// back pointer, so both register paths of the adapter module (memory window and I/O port) serve it.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// EEPROM words the family gives a meaning.
constexpr uint32_t TQB_EEPROM_WORDS = 64;
constexpr uint16_t TQB_EEPROM_MAC_WORD = 0;          // words 0-2, low byte of each first
constexpr uint16_t TQB_EEPROM_SIGNATURE_WORD = 10;   // bits 15-14 must be 01
constexpr uint16_t TQB_EEPROM_DEVICE_ID_WORD = 13;
constexpr uint16_t TQB_EEPROM_FLASH_SIZE_WORD = 15;  // bits 10-9: flash size limit
constexpr uint16_t TQB_EEPROM_CHECKSUM_WORD = 63;
constexpr uint16_t TQB_EEPROM_SUM = 0xBABA;
constexpr uint16_t TQB_EEPROM_SIGNATURE_MASK = 0xC000;
constexpr uint16_t TQB_EEPROM_SIGNATURE = 0x4000;

// EEPROM control register: four wires of the serial EEPROM. The same register carries the flash
// write-enable field.
constexpr uint32_t TQB_EECD = 0x00018;
constexpr uint32_t TQB_EECD_SK = 0x1;
constexpr uint32_t TQB_EECD_CS = 0x2;
constexpr uint32_t TQB_EECD_DI = 0x4;
constexpr uint32_t TQB_EECD_DO = 0x8;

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
    uint32_t bus_speed;
    uint32_t bus_width;
    uint32_t bus_type;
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
