// The gigabit MAC types and the device ids that select them, for the chip code, the adapter
// module and the tests. The tables, the lists of ids and their look-ups are in gqb_ids.cpp alone,
// so a new id compiles that source and not every includer of this header; the runs the
// option-ROM helpers read stay here, as those helpers link the core without the family.
//
// Ids that the chip code tests by value (a fiber port, a board that needs a PHY fix-up) are in the
// table under the MAC type whose routines test them; the others are ids of our own from
// 0xE000 + 16 x MAC type upwards.
#pragma once

#include <cstdint>
#include <span>

#include "pax/src/paxmactypes.h"

// mac.type. The numeric order matters: routines test ranges of it.
enum gqb_mac_type : uint32_t {
    gqb_undefined = 0,
    gqb_dornu = 1,
    gqb_dorpa = 2,
    gqb_dorpe = 3,
    gqb_dorma = 4,
    gqb_dorpi = 5,
    gqb_dorpi_rev2 = 6,
    gqb_dorpo = 7,
    gqb_dorpo_rev2 = 8,
    gqb_dorne = 9,
    gqb_dorne_rev2 = 10,
    gqb_dorpu = 11,
    gqb_dorpu_rev2 = 12,
    gqb_felka = 13,
    gqb_felka2 = 14,
    gqb_felke = 15,
    gqb_felki = 16,
    gqb_felmo = 17,
    gqb_gravlan = 18,
    gqb_uvarlan = 19,
    gqb_uvatlan = 20,
    gqb_uvazlan = 21,
    gqb_wendallan = 22,
    gqb_wendixlan = 23,
    gqb_kosplan = 24,
    gqb_kosrlan = 25,
    gqb_felko = 26,
    gqb_felku = 27,
    gqb_felme = 28,
    gqb_telva = 29,
    gqb_telvo = 30,
    gqb_sabri = 31,
    gqb_sabri_otp = 32,
    gqb_felku_vf = 33,
    gqb_telva_vf = 34,
    gqb_num_macs = 35,
};

// The core's MAC types of the family are those of pax/src/paxmactypes.h.

// The family set-up that gqb_setup_init_funcs runs for a MAC type.
enum gqb_family : uint32_t {
    gqb_family_dornu,
    gqb_family_dorpa,
    gqb_family_dorma,
    gqb_family_dorne,
    gqb_family_felka,
    gqb_family_gravlan,
    gqb_family_uvarlan,
    gqb_family_felko,
    gqb_family_sabri,
    gqb_family_vf,
    gqb_family_count,
};

struct gqb_mac_type_info {
    uint32_t mac_type;
    gqb_family family;
    uint32_t library_mac_type;  // the adapter library's number of the chip type (module 0)
    const char* controller;
};

// Indexed by MAC type; row 0 stands for "not a gigabit device".
std::span<const gqb_mac_type_info> gqb_mac_type_infos();

struct gqb_device_id_entry {
    uint16_t device_id;
    uint32_t mac_type;
};

// Ids that routines test by value, by what sets them apart. Each is in the table under the
// MAC type whose routines test it.
constexpr uint16_t GQB_DEV_ID_UVARLAN_EARLY_1 = 0x104A;  // the older software-configuration bit
constexpr uint16_t GQB_DEV_ID_UVARLAN_EARLY_2 = 0x104B;
constexpr uint16_t GQB_DEV_ID_FELKI_PHY_FIXUP = 0xF0F3;    // a board whose PHY needs the fix-up
constexpr uint16_t GQB_DEV_ID_UVAZLAN_PHY_FIXUP = 0xF0FC;  // the same, also its own Lanseal bits
constexpr uint16_t GQB_DEV_ID_WENDALLAN_PHY_FIXUP = 0xF0FD;
constexpr uint16_t GQB_DEV_ID_WENDALLAN_PHY_TUNING = 0xF0FE;     // the PHY tuning workaround
constexpr uint16_t GQB_DEV_ID_FELKU_EXTERNAL_LOOPBACK = 0x1510;  // 1 Gb/s external loopback set-up
constexpr uint16_t GQB_DEV_ID_FELME_FLUSH_BIT = 0xF0E0;  // clears the receive/transmit flush bit
constexpr uint16_t GQB_DEV_ID_FELME_FPGA_100M = 0xF0E2;  // FPGA platform looped back at 100 Mb/s
constexpr uint16_t GQB_DEV_ID_TELVA_NO_RESET_FLUSH = 0x0438;  // no register flush after the reset
constexpr uint16_t GQB_DEV_ID_TELVO_1G = 0x1F40;              // reports 1 Gb/s only
constexpr uint16_t GQB_DEV_ID_TELVO_2500 = 0x1F45;            // 2.5 Gb/s backplane beside 1 Gb/s

// Ids the adapter module rewrites before the look-up (the table holds the rewritten form).
constexpr uint16_t GQB_DEV_ID_ALIAS_1 = 0x10BE;  // looked up as 0x10F5
constexpr uint16_t GQB_DEV_ID_ALIAS_1_TARGET = 0x10F5;
constexpr uint16_t GQB_DEV_ID_ALIAS_2 = 0xFF20;  // looked up as 0xF0E0
constexpr uint16_t GQB_DEV_ID_ALIAS_2_TARGET = GQB_DEV_ID_FELME_FLUSH_BIT;

// Ids that routines pick a medium or a set-up by, a list per routine. Each id is in the table
// under the MAC type whose routine reads the list.
enum gqb_id_list : uint32_t {
    GQB_LIST_DORPA_FIBER,
    GQB_LIST_DORMA_FIBER,
    GQB_LIST_DORMA_SERDES,
    GQB_LIST_DORPO_SERDES_LOW_POWER,
    GQB_LIST_FELKA_FIBER,
    GQB_LIST_FELKA_SERDES,
    // felme, Telva and Telvo boards that take the PHY fix-up (their PHY's address found by a
    // scan).
    GQB_LIST_FELKO_PHY_FIXUP,
    // The adapter module's lists: the virtual functions, and the felka-to-gravlan boards with
    // one transmit queue.
    GQB_LIST_VIRTUAL_FUNCTION,
    GQB_LIST_SINGLE_TRANSMIT,
};

// Whether a list holds a device id.
bool gqb_device_in_list(gqb_id_list list, uint16_t device_id);

// Runs of the chip maker's ids (first, last, ...) by which the option-ROM helpers tell gigabit
// families apart: the early parts the chip code does not type, and the Uvar and the later
// LAN-on-motherboard parts.
constexpr uint16_t GQB_EARLY_GIGABIT_ID_RUNS[] = {0x1003, 0x1003, 0x1005, 0x1005};
constexpr uint16_t GQB_UVAR_LOM_ID_RUNS[] = {0x1049, 0x104D, 0x10C4, 0x10C5};
constexpr uint16_t GQB_WENDAL_LOM_ID_RUNS[] = {0x10EA, 0x10EB, 0x10EF, 0x10F0, 0x1502,
                                               0x1503, 0x153A, 0x153B, 0x1559, 0x155A};

// Ids of the chip maker that the option-ROM helpers test by value. Only 0x10B5 is a row of the
// table; the others belong to no device this system models, so on it their branches stay unused.
constexpr uint16_t GQB_DEV_ID_NO_OROM_AREA_1 = 0x1000;  // boards without an option-ROM area
constexpr uint16_t GQB_DEV_ID_NO_OROM_AREA_2 = 0x157B;
constexpr uint16_t GQB_DEV_ID_NO_OROM_AREA_3 = 0x157C;
constexpr uint16_t GQB_DEV_ID_FELKO_OROM_ACCESS_80 = 0x10C9;  // access bit 0x80 at revision 0
constexpr uint16_t GQB_DEV_ID_FELKE_OROM_ACCESS_1 = 0x10D3;   // the felke-family boards with
constexpr uint16_t GQB_DEV_ID_FELKE_OROM_ACCESS_2 = 0x10F6;   // a flash-firmware access bit
// Boards whose option ROM cannot be switched at PCI device number 6.
constexpr uint16_t GQB_DEV_ID_OROM_FIXED_AT_DEVICE_6_1 = 0x10B5;
constexpr uint16_t GQB_DEV_ID_OROM_FIXED_AT_DEVICE_6_2 = 0x101D;

// Every gigabit id, by MAC type.
std::span<const gqb_device_id_entry> gqb_device_ids();

// The MAC type of a device id, or gqb_undefined.
uint32_t gqb_mac_type_of_device(uint16_t device_id);

// The first device id of a MAC type in the table, or 0.
uint16_t gqb_first_device_id(uint32_t mac_type);

// The family of a MAC type; gqb_family_count outside 1..34.
gqb_family gqb_family_of(uint32_t mac_type);

// The registers the dornu controller keeps at older offsets (every other offset is the same).
// The chip code translates its accesses with it (the controller model keeps its own copy).
struct gqb_register_move {
    uint32_t offset;
    uint32_t dornu;
};

std::span<const gqb_register_move> gqb_dornu_register_moves();
