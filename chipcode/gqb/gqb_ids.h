// The gigabit MAC types and the device ids that select them: one table for the chip code, the
// adapter module, the simulated controller and the tests. Plain data with no dependency, so the
// device model can read it too.
//
// Ids that the chip code tests by value (a fiber port, a board that needs a PHY fix-up) are in the
// table under the MAC type whose routines test them; the others are ids of our own from
// 0xE000 + 16 x MAC type upwards.
#pragma once

#include <cstddef>
#include <cstdint>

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
inline constexpr gqb_mac_type_info gqb_mac_type_infos[gqb_num_macs] = {
    {gqb_undefined, gqb_family_count, 0, "unknown"},
    {gqb_dornu, gqb_family_dornu, GQB_LIB_DORNU, "dornu"},
    {gqb_dorpa, gqb_family_dorpa, GQB_LIB_DORPA, "dorpa"},
    {gqb_dorpe, gqb_family_dorpa, GQB_LIB_DORPE, "dorpe"},
    {gqb_dorma, gqb_family_dorma, GQB_LIB_DORMA, "dorma"},
    {gqb_dorpi, gqb_family_dorma, GQB_LIB_DORPI, "dorpi"},
    {gqb_dorpi_rev2, gqb_family_dorma, GQB_LIB_DORPI, "dorpi, later revision"},
    {gqb_dorpo, gqb_family_dorma, GQB_LIB_DORPI, "dorpo"},
    {gqb_dorpo_rev2, gqb_family_dorma, GQB_LIB_DORPI, "dorpo, later revision"},
    {gqb_dorne, gqb_family_dorne, GQB_LIB_DORNE, "dorne"},
    {gqb_dorne_rev2, gqb_family_dorne, GQB_LIB_DORNE, "dorne, later revision"},
    {gqb_dorpu, gqb_family_dorne, GQB_LIB_DORPU, "dorpu"},
    {gqb_dorpu_rev2, gqb_family_dorne, GQB_LIB_DORPU, "dorpu, later revision"},
    {gqb_felka, gqb_family_felka, GQB_LIB_FELKA, "felka"},
    {gqb_felka2, gqb_family_felka, GQB_LIB_FELKA, "felka, second variant"},
    {gqb_felke, gqb_family_felka, GQB_LIB_FELKE, "felke"},
    {gqb_felki, gqb_family_felka, GQB_LIB_FELKI, "felki"},
    {gqb_felmo, gqb_family_felka, GQB_LIB_FELKI, "felmo"},
    {gqb_gravlan, gqb_family_gravlan, GQB_LIB_GRAVLAN, "gravlan"},
    {gqb_uvarlan, gqb_family_uvarlan, GQB_LIB_UVARLAN, "LAN-on-motherboard, Uvar"},
    {gqb_uvatlan, gqb_family_uvarlan, GQB_LIB_UVATLAN, "LAN-on-motherboard, Uvat"},
    {gqb_uvazlan, gqb_family_uvarlan, GQB_LIB_UVAZLAN, "LAN-on-motherboard, Uvaz"},
    {gqb_wendallan, gqb_family_uvarlan, GQB_LIB_WENDALLAN, "LAN-on-motherboard, Wendal"},
    {gqb_wendixlan, gqb_family_uvarlan, GQB_LIB_WENDIXLAN, "LAN-on-motherboard, Wendix"},
    {gqb_kosplan, gqb_family_uvarlan, GQB_LIB_KOSPLAN, "LAN-on-motherboard, KOSP"},
    {gqb_kosrlan, gqb_family_uvarlan, GQB_LIB_KOSRLAN, "LAN-on-motherboard, KOSR"},
    {gqb_felko, gqb_family_felko, GQB_LIB_FELKO, "felko"},
    {gqb_felku, gqb_family_felko, GQB_LIB_FELKU, "felku"},
    {gqb_felme, gqb_family_felko, GQB_LIB_FELME, "felme"},
    {gqb_telva, gqb_family_felko, GQB_LIB_TELVA, "Telva"},
    {gqb_telvo, gqb_family_felko, GQB_LIB_TELVO, "Telvo"},
    {gqb_sabri, gqb_family_sabri, GQB_LIB_SABRI, "Sabri"},
    {gqb_sabri_otp, gqb_family_sabri, GQB_LIB_SABRI_OTP, "Sabri, one-time-programmable NVM only"},
    {gqb_felku_vf, gqb_family_vf, GQB_LIB_FELKU_VF, "felku virtual function"},
    {gqb_telva_vf, gqb_family_vf, GQB_LIB_TELVA_VF, "Telva virtual function"},
};

struct gqb_device_id_entry {
    uint16_t device_id;
    uint32_t mac_type;
};

// Ids that routines test by value, by what sets them apart. Each is in the table below under the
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
// below under the MAC type whose routine reads the list.
constexpr uint16_t GQB_DORPA_FIBER_IDS[] = {0x1001, 0x1009};
constexpr uint16_t GQB_DORMA_FIBER_IDS[] = {0x1011, 0x1012, 0x1027, 0x107A, 0x109B};
constexpr uint16_t GQB_DORMA_SERDES_IDS[] = {0x1028, 0x107B};
constexpr uint16_t GQB_DORPO_SERDES_LOW_POWER_IDS[] = {0x1099, 0x10B5};
constexpr uint16_t GQB_FELKA_FIBER_IDS[] = {0x105F, 0x107E, 0x10A1, 0x10A5, 0x10C1};
constexpr uint16_t GQB_FELKA_SERDES_IDS[] = {0x1060, 0x107F, 0x10D9, 0x10DA};
// felme, Telva and Telvo boards that take the PHY fix-up (their PHY's address found by a scan).
constexpr uint16_t GQB_FELKO_PHY_FIXUP_IDS[] = {0xF0E0, 0xF0E1, 0xF0E2, 0xF0F0, 0xF0F8, 0xF0F9};
// The adapter module's lists: the virtual functions, and the felka-to-gravlan boards with one
// transmit queue.
constexpr uint16_t GQB_VIRTUAL_FUNCTION_IDS[] = {0x10CA, 0x1520, 0x152D, 0x152F};
constexpr uint16_t GQB_SINGLE_TRANSMIT_IDS[] = {0x10DF, 0x10EB, 0x10EA, 0x1525};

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

constexpr size_t GQB_DEVICE_ID_COUNT = 173;

inline constexpr gqb_device_id_entry gqb_device_ids[GQB_DEVICE_ID_COUNT] = {
    {0xE010, gqb_dornu},
    {0x1001, gqb_dorpa},
    {0xE020, gqb_dorpa},
    {0x1009, gqb_dorpe},
    {0xE030, gqb_dorpe},
    {0xE031, gqb_dorpe},
    {0xE032, gqb_dorpe},
    {0xE040, gqb_dorma},
    {0xE041, gqb_dorma},
    {0xE042, gqb_dorma},
    {0xE043, gqb_dorma},
    {0xE044, gqb_dorma},
    {0x1011, gqb_dorpi},
    {0x1012, gqb_dorpi},
    {0x1027, gqb_dorpi_rev2},
    {0x1028, gqb_dorpi_rev2},
    {0xE060, gqb_dorpi_rev2},
    {0x107A, gqb_dorpo},
    {0x107B, gqb_dorpo},
    {0x1099, gqb_dorpo},
    {0x109B, gqb_dorpo_rev2},
    {0x10B5, gqb_dorpo_rev2},
    {0xE080, gqb_dorpo_rev2},
    {0xE081, gqb_dorpo_rev2},
    {0xE082, gqb_dorpo_rev2},
    {0xE083, gqb_dorpo_rev2},
    {0xE084, gqb_dorpo_rev2},
    {0xE090, gqb_dorne},
    {0xE091, gqb_dorne},
    {0xE092, gqb_dorne},
    {0xE0A0, gqb_dorne_rev2},
    {0xE0A1, gqb_dorne_rev2},
    {0xE0A2, gqb_dorne_rev2},
    {0xE0A3, gqb_dorne_rev2},
    {0xE0B0, gqb_dorpu},
    {0xE0B1, gqb_dorpu},
    {0xE0C0, gqb_dorpu_rev2},
    {0x105F, gqb_felka},
    {0x1060, gqb_felka},
    {0x107E, gqb_felka},
    {0x107F, gqb_felka},
    {0x10A1, gqb_felka},
    {0x10A5, gqb_felka},
    {0xE0D0, gqb_felka},
    {0xE0D1, gqb_felka},
    {0xE0D2, gqb_felka},
    {0xE0D3, gqb_felka},
    {0xE0D4, gqb_felka},
    {0xE0D5, gqb_felka},
    {0x10C1, gqb_felka2},
    {0x10D9, gqb_felka2},
    {0x10DA, gqb_felka2},
    {0xE0E0, gqb_felka2},
    {0xE0F0, gqb_felke},
    {0xE0F1, gqb_felke},
    {0xE0F2, gqb_felke},
    {GQB_DEV_ID_FELKI_PHY_FIXUP, gqb_felki},
    {0xE100, gqb_felki},
    {0xE101, gqb_felki},
    {0xE110, gqb_felmo},
    {0x1098, gqb_gravlan},
    {0xE120, gqb_gravlan},
    {0xE121, gqb_gravlan},
    {0xE122, gqb_gravlan},
    {GQB_DEV_ID_UVARLAN_EARLY_1, gqb_uvarlan},
    {GQB_DEV_ID_UVARLAN_EARLY_2, gqb_uvarlan},
    {0xE130, gqb_uvarlan},
    {0xE131, gqb_uvarlan},
    {0xE132, gqb_uvarlan},
    {0xE133, gqb_uvarlan},
    {0xE134, gqb_uvarlan},
    {0xE135, gqb_uvarlan},
    {GQB_DEV_ID_ALIAS_1_TARGET, gqb_uvatlan},
    {0xE140, gqb_uvatlan},
    {0xE141, gqb_uvatlan},
    {0xE142, gqb_uvatlan},
    {0xE143, gqb_uvatlan},
    {0xE144, gqb_uvatlan},
    {0xE145, gqb_uvatlan},
    {0xE146, gqb_uvatlan},
    {0xE147, gqb_uvatlan},
    {0xE148, gqb_uvatlan},
    {0xE149, gqb_uvatlan},
    {0xE14A, gqb_uvatlan},
    {0x10DF, gqb_uvazlan},
    {0x10EA, gqb_uvazlan},
    {0x10EB, gqb_uvazlan},
    {GQB_DEV_ID_UVAZLAN_PHY_FIXUP, gqb_uvazlan},
    {0xE150, gqb_uvazlan},
    {0xE151, gqb_uvazlan},
    {0x1525, gqb_wendallan},
    {GQB_DEV_ID_WENDALLAN_PHY_FIXUP, gqb_wendallan},
    {GQB_DEV_ID_WENDALLAN_PHY_TUNING, gqb_wendallan},
    {0xE160, gqb_wendallan},
    {0xE161, gqb_wendallan},
    {0xE162, gqb_wendallan},
    {0xE170, gqb_wendixlan},
    {0xE171, gqb_wendixlan},
    {0x1559, gqb_kosplan},
    {0x155A, gqb_kosplan},
    {0x15A2, gqb_kosplan},
    {0x15A3, gqb_kosplan},
    {0xE180, gqb_kosplan},
    {0xE181, gqb_kosplan},
    {0xE182, gqb_kosplan},
    {0xE183, gqb_kosplan},
    {0xE190, gqb_kosrlan},
    {0xE191, gqb_kosrlan},
    {0xE192, gqb_kosrlan},
    {0xE193, gqb_kosrlan},
    {0xE194, gqb_kosrlan},
    {0xE195, gqb_kosrlan},
    {0xE196, gqb_kosrlan},
    {0xE197, gqb_kosrlan},
    {0xE198, gqb_kosrlan},
    {0xE1A0, gqb_felko},
    {0xE1A1, gqb_felko},
    {0xE1A2, gqb_felko},
    {0xE1A3, gqb_felko},
    {0xE1A4, gqb_felko},
    {0xE1A5, gqb_felko},
    {0xE1A6, gqb_felko},
    {GQB_DEV_ID_FELKU_EXTERNAL_LOOPBACK, gqb_felku},
    {0xE1B0, gqb_felku},
    {0xE1B1, gqb_felku},
    {0xE1B2, gqb_felku},
    {0xE1B3, gqb_felku},
    {0xE1B4, gqb_felku},
    {0xE1B5, gqb_felku},
    {0xE1B6, gqb_felku},
    {0xE1B7, gqb_felku},
    {GQB_DEV_ID_FELME_FLUSH_BIT, gqb_felme},
    {0xF0E1, gqb_felme},
    {GQB_DEV_ID_FELME_FPGA_100M, gqb_felme},
    {0xE1C0, gqb_felme},
    {0xE1C1, gqb_felme},
    {0xE1C2, gqb_felme},
    {0xE1C3, gqb_felme},
    {0xE1C4, gqb_felme},
    {0xE1C5, gqb_felme},
    {0xE1C6, gqb_felme},
    {0xE1C7, gqb_felme},
    {0xE1C8, gqb_felme},
    {0xE1C9, gqb_felme},
    {0xF0F0, gqb_telva},
    {GQB_DEV_ID_TELVA_NO_RESET_FLUSH, gqb_telva},
    {0xE1D0, gqb_telva},
    {0xE1D1, gqb_telva},
    {0xE1D2, gqb_telva},
    {0xE1D3, gqb_telva},
    {0xE1D4, gqb_telva},
    {0xE1D5, gqb_telva},
    {0xF0F8, gqb_telvo},
    {0xF0F9, gqb_telvo},
    {GQB_DEV_ID_TELVO_1G, gqb_telvo},
    {GQB_DEV_ID_TELVO_2500, gqb_telvo},
    {0x1531, gqb_sabri},
    {0xE1F0, gqb_sabri},
    {0xE1F1, gqb_sabri},
    {0xE1F2, gqb_sabri},
    {0xE1F3, gqb_sabri},
    {0xE1F4, gqb_sabri},
    {0xE1F5, gqb_sabri},
    {0xE1F6, gqb_sabri},
    {0xE1F7, gqb_sabri},
    {0xE1F8, gqb_sabri},
    {0xE200, gqb_sabri_otp},
    {0xE201, gqb_sabri_otp},
    {0xE202, gqb_sabri_otp},
    {0x10CA, gqb_felku_vf},
    {0x152D, gqb_felku_vf},
    {0x1520, gqb_telva_vf},
    {0x152F, gqb_telva_vf},
};

// The MAC type of a device id, or gqb_undefined.
constexpr uint32_t gqb_mac_type_of_device(uint16_t device_id) {
    for (const gqb_device_id_entry& e : gqb_device_ids)
        if (e.device_id == device_id) return e.mac_type;
    return gqb_undefined;
}

// The first device id of a MAC type in the table, or 0.
constexpr uint16_t gqb_first_device_id(uint32_t mac_type) {
    for (const gqb_device_id_entry& e : gqb_device_ids)
        if (e.mac_type == mac_type) return e.device_id;
    return 0;
}

// The family of a MAC type; gqb_family_count outside 1..34.
constexpr gqb_family gqb_family_of(uint32_t mac_type) {
    return mac_type > gqb_undefined && mac_type < gqb_num_macs ? gqb_mac_type_infos[mac_type].family
                                                               : gqb_family_count;
}

// The registers the dornu controller keeps at older offsets (every other offset is the same).
// The chip code translates its accesses with it; the simulated controller places them there.
struct gqb_register_move {
    uint32_t offset;
    uint32_t dornu;
};

constexpr size_t GQB_DORNU_REGISTER_MOVES = 26;

inline constexpr gqb_register_move gqb_dornu_register_moves[GQB_DORNU_REGISTER_MOVES] = {
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x2800, 0x0110},
    {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
    {0x3410, 0x8010}, {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5400, 0x0040},
    {0x5600, 0x0600},
};
