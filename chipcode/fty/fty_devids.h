// The 40 GbE family's PCI device ids, in one place: the chip code's MAC-type table, the ids the
// adapter module treats by role, the slow (emulation) platforms and the long admin-queue
// time-out. The chip code, the device model of the simulated machine and the tests all read
// these tables, so an id means the same thing everywhere.
//
// Header only, without dependencies: the device model includes it as well.
#pragma once

#include <cstddef>
#include <cstdint>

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

constexpr fty_device_id_run FTY_DEVICE_ID_TABLE[] = {
    {0x3B40, 1, FTY_MAC_ZORVA},   {0x3B42, 3, FTY_MAC_ZORVA},   {0x3B50, 12, FTY_MAC_ZORVA},
    {0x3B60, 1, FTY_MAC_ZORVA},   {0x3B70, 1, FTY_MAC_KELVANE}, {0x3B72, 1, FTY_MAC_KELVANE},
    {0x3B80, 6, FTY_MAC_KELVANE}, {0x3B8A, 1, FTY_MAC_KELVANE},
};

// The MAC type of a device id of the chip maker: FTY_MAC_GENERIC when no run holds it.
constexpr fty_mac_type fty_mac_type_of_device(uint16_t device_id) {
    for (const fty_device_id_run& run : FTY_DEVICE_ID_TABLE)
        if (device_id >= run.first && device_id < run.first + run.count) return run.mac_type;
    return FTY_MAC_GENERIC;
}

// Emulation platforms: PHY configuration skipped, link synthesised, resets wait longer.
constexpr uint16_t FTY_SLOW_PLATFORM_IDS[] = {FTY_DEVID_ZORVA_EMU, FTY_DEVID_KELVANE_EMU,
                                              FTY_DEVID_OTHER_EMU_1, FTY_DEVID_OTHER_EMU_2};
// Boards whose firmware may take 40 s to answer an admin command.
constexpr uint16_t FTY_LONG_TIMEOUT_IDS[] = {FTY_DEVID_ZORVA_QSFP, FTY_DEVID_KELVANE_QSFP,
                                             FTY_DEVID_OTHER_LONG};

// The devices the diagnostics' bus scan counts among the 40 GbE class: a run of three ids, two
// single ids and a run of five.
constexpr uint16_t PAX_FTY_SCAN_CLASS_IDS[] = {0x3B42, 0x3B43, 0x3B44, 0x3B40, 0x3B70,
                                               0x3B80, 0x3B81, 0x3B82, 0x3B83, 0x3B84};

template <size_t N>
constexpr bool fty_device_id_in(const uint16_t (&table)[N], uint16_t device_id) {
    for (uint16_t id : table)
        if (id == device_id) return true;
    return false;
}

constexpr uint32_t fty_count_ids(fty_mac_type mac_type) {
    uint32_t n = 0;
    for (const fty_device_id_run& run : FTY_DEVICE_ID_TABLE)
        if (run.mac_type == mac_type) n += run.count;
    return n;
}
static_assert(fty_count_ids(FTY_MAC_ZORVA) == 17 && fty_count_ids(FTY_MAC_KELVANE) == 9);
static_assert(fty_mac_type_of_device(FTY_SLOW_PLATFORM_IDS[0]) == FTY_MAC_ZORVA &&
              fty_mac_type_of_device(FTY_SLOW_PLATFORM_IDS[1]) == FTY_MAC_KELVANE &&
              fty_mac_type_of_device(FTY_SLOW_PLATFORM_IDS[2]) == FTY_MAC_GENERIC &&
              fty_mac_type_of_device(FTY_SLOW_PLATFORM_IDS[3]) == FTY_MAC_GENERIC);
static_assert(fty_mac_type_of_device(FTY_LONG_TIMEOUT_IDS[0]) == FTY_MAC_ZORVA &&
              fty_mac_type_of_device(FTY_LONG_TIMEOUT_IDS[1]) == FTY_MAC_KELVANE);
