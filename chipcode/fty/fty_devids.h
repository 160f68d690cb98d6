// The 40 GbE family's PCI device ids: the chip code's MAC types and the ids the adapter module
// treats by role. The MAC-type table and the lists of ids (slow emulation platforms, the long
// admin-queue time-out, the bus scan's class) sit behind the look-ups below, in fty_devids.cpp
// alone, so a new id compiles that source and not every includer of this header.
#pragma once

#include <cstdint>
#include <span>

#include "pax/src/paxmactypes.h"

// Chip-code MAC types (fty_hw.mac_type).
enum fty_mac_type : uint32_t {
    FTY_MAC_UNKNOWN = 0,     // not yet identified (the block is zero-filled)
    FTY_MAC_ZORVA = 2,       // Zorva physical function
    FTY_MAC_VF = 3,          // virtual function (set by the VF initialisation)
    FTY_MAC_KELVANE = 4,     // Kelvane physical function
    FTY_MAC_KELVANE_VF = 5,  // Kelvane virtual function
    FTY_MAC_GENERIC = 6,     // a device of the chip maker that neither list names
};

// The core's MAC types of the family are those of pax/src/paxmactypes.h.

// ---- Device ids by role --------------------------------------------------------------------

// Zorva: one single id, a run of three, a run of twelve and a further single id.
constexpr uint16_t FTY_DEVID_ZORVA_EMU = 0x3B40;  // emulation platform (slow)
constexpr uint16_t FTY_DEVID_ZORVA_SFP = 0x3B42;  // dual-port SFP+ board
constexpr uint16_t FTY_DEVID_NVMCFG_1 = 0x3B43;
constexpr uint16_t FTY_DEVID_NVMCFG_2 = 0x3B44;
constexpr uint16_t FTY_DEVID_ZORVA_QSFP = 0x3B50;  // QSFP+ board with the long time-out
constexpr uint16_t FTY_DEVID_NVMCFG_3 = 0x3B51;
constexpr uint16_t FTY_DEVID_COPPER_1 = 0x3B52;
constexpr uint16_t FTY_DEVID_ALTRAM_1 = 0x3B53;
constexpr uint16_t FTY_DEVID_ALTRAM_2 = 0x3B54;
constexpr uint16_t FTY_DEVID_COPPER_2 = 0x3B55;
constexpr uint16_t FTY_DEVID_VORN_1 = 0x3B56;
constexpr uint16_t FTY_DEVID_VORN_2 = 0x3B57;
constexpr uint16_t FTY_DEVID_PHYFLASH_1 = 0x3B58;
constexpr uint16_t FTY_DEVID_PHYFLASH_2 = 0x3B59;
constexpr uint16_t FTY_DEVID_PHYEEPROM = 0x3B5A;
constexpr uint16_t FTY_DEVID_ZORVA_BACKPLANE = 0x3B5B;
constexpr uint16_t FTY_DEVID_MODULE9_1 = FTY_DEVID_ZORVA_BACKPLANE;  // boards with flash module 9
constexpr uint16_t FTY_DEVID_MODULE9_2 = 0x3B60;
constexpr uint16_t FTY_DEVID_VF = 0x3B6C;  // the virtual function a PF drives for its tests
constexpr uint16_t FTY_DEVID_EMP_PRE_UPDATE = 0x3B50;  // the id the EMP pre-update requires

// Kelvane: two single ids, a run of six and a further single id.
constexpr uint16_t FTY_DEVID_KELVANE_A = 0x3B70;
constexpr uint16_t FTY_DEVID_KELVANE_QSFP = 0x3B72;  // long time-out
constexpr uint16_t FTY_DEVID_KELVANE_SFP = 0x3B80;   // dual-port SFP28 board
constexpr uint16_t FTY_DEVID_KELVANE_EMU = 0x3B8A;   // emulation platform (slow)

// Ids of the chip maker that neither list names.
constexpr uint16_t FTY_DEVID_OTHER_EMU_1 = 0x3C00;
constexpr uint16_t FTY_DEVID_OTHER_EMU_2 = 0x3C01;
constexpr uint16_t FTY_DEVID_OTHER_LONG = 0x3C10;
// The chip maker's id of a Kelvane board with an external copper PHY, whose registers the PHY
// register test checks. No run of the table holds it, so no modelled device has it.
constexpr uint16_t FTY_DEVID_KELVANE_EXTERNAL_PHY = 0x37D2;

// ---- The MAC-type table --------------------------------------------------------------------

struct fty_device_id_run {
    uint16_t first;
    uint16_t count;
    fty_mac_type mac_type;
};

// The runs of the MAC-type table, in ascending order.
std::span<const fty_device_id_run> fty_device_id_runs();

// The MAC type of a device id of the chip maker: FTY_MAC_GENERIC when no run holds it.
fty_mac_type fty_mac_type_of_device(uint16_t device_id);

// Emulation platforms: PHY configuration skipped, link synthesised, resets wait longer.
bool fty_is_slow_platform(uint16_t device_id);

// Boards whose firmware may take 40 s to answer an admin command.
bool fty_has_long_timeout(uint16_t device_id);

// The devices the diagnostics' bus scan counts among the 40 GbE class.
bool fty_is_scan_class_device(uint16_t device_id);
