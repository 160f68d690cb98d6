// The gigabit tables, lists of ids and look-ups that gqb_ids.h declares.
#include "chipcode/gqb/gqb_ids.h"

#include <algorithm>
#include <iterator>

namespace {

// Indexed by MAC type; row 0 stands for "not a gigabit device".
constexpr gqb_mac_type_info kMacTypeInfos[gqb_num_macs] = {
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

// Ids that routines pick a medium or a set-up by, a list per routine. Each id is in the table
// below under the MAC type whose routine reads the list.
constexpr uint16_t kDorpaFiberIds[] = {0x1001, 0x1009};
// These ids span four MAC types of the dorma family: 0x1011 and 0x1012 are dorpi rows, 0x1027 is
// dorpi_rev2, 0x107A is dorpo and 0x109B is dorpo_rev2. The look-up compares the id alone, so one
// list can serve several types.
constexpr uint16_t kDormaFiberIds[] = {0x1011, 0x1012, 0x1027, 0x107A, 0x109B};
// No id is both here and in the fiber list, so a caller may ask about the two lists in either
// order. An id in neither list, such as 0x1099, gets false from both.
constexpr uint16_t kDormaSerdesIds[] = {0x1028, 0x107B};
// 0x1099 is a dorpo row and 0x10B5 a dorpo_rev2 row. Neither is in the dorma fiber or SerDes list,
// so a test of those two lists does not cover these boards.
constexpr uint16_t kDorpoSerdesLowPowerIds[] = {0x1099, 0x10B5};
// The first four ids are felka rows and 0x10C1 is a felka2 row. The list shares no id with the
// felka SerDes list.
constexpr uint16_t kFelkaFiberIds[] = {0x105F, 0x107E, 0x10A1, 0x10A5, 0x10C1};
// 0x1060 and 0x107F are felka rows, 0x10D9 and 0x10DA felka2 rows. The felke, felki and felmo
// types belong to the same family but have no id in this list or in the fiber list.
constexpr uint16_t kFelkaSerdesIds[] = {0x1060, 0x107F, 0x10D9, 0x10DA};
// felme, Telva and Telvo boards that take the PHY fix-up (their PHY's address found by a scan).
constexpr uint16_t kFelkoPhyFixupIds[] = {0xF0E0, 0xF0E1, 0xF0E2, 0xF0F0, 0xF0F8, 0xF0F9};
// The adapter module's lists: the virtual functions, and the felka-to-gravlan boards with one
// transmit queue.
constexpr uint16_t kVirtualFunctionIds[] = {0x10CA, 0x1520, 0x152D, 0x152F};
// The order is free, and 0x10EB stands before 0x10EA here. A binary search in place of the linear
// one in In would need the lists sorted first.
constexpr uint16_t kSingleTransmitIds[] = {0x10DF, 0x10EB, 0x10EA, 0x1525};

// One row per id, grouped by ascending MAC type. The grouping helps the reader, but the order
// inside a group counts: gqb_first_device_id returns the topmost row of a type. The alias ids
// 0x10BE and 0xFF20 have no row, so they must be rewritten to 0x10F5 and 0xF0E0 before a look-up,
// or they come out as gqb_undefined.
constexpr gqb_device_id_entry kDeviceIds[] = {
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

// Each pair is the usual offset followed by the dornu one. The distance between the two is not
// constant, so the pairs can't be replaced by a formula: 0x2160 goes to 0x0168 while 0x2168 goes
// to 0x0160, which even reverses their order. An offset without a pair is the same on dornu.
constexpr gqb_register_move kDornuMoves[] = {
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x2800, 0x0110},
    {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
    {0x3410, 0x8010}, {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5400, 0x0040},
    {0x5600, 0x0600},
};

// Adding or removing a row stops the build until the count here is changed too, so a row lost in
// an edit is noticed. Only the number of rows is checked, not their contents or duplicates.
static_assert(std::size(kDeviceIds) == 173 && std::size(kDornuMoves) == 26);

// Taking the array by reference lets the compiler deduce N, so the search ends exactly at the
// list's last id and no length has to be passed or kept in step.
template <size_t N>
bool In(const uint16_t (&ids)[N], uint16_t id) {
    // A linear scan is enough for lists of at most six ids and puts no demand on their order.
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

}  // namespace

// The span covers all 35 rows, row 0 included, so a MAC type below gqb_num_macs can index it
// directly. It refers to constant static data and stays valid for the whole run.
std::span<const gqb_mac_type_info> gqb_mac_type_infos() {
    return kMacTypeInfos;
}

// Callers see the rows in table order, grouped by MAC type. The span refers to static data, so
// nothing has to be freed.
std::span<const gqb_device_id_entry> gqb_device_ids() {
    return kDeviceIds;
}

// The pairs are not a direct index; a caller has to search for its offset and keep the offset
// unchanged when no pair matches.
std::span<const gqb_register_move> gqb_dornu_register_moves() {
    return kDornuMoves;
}

// Maps the list's name to its array and searches that. An id may be valid and typed by the table
// and still be in no list, which is a plain false and not an error.
bool gqb_device_in_list(gqb_id_list list, uint16_t device_id) {
    // There is no default case, so a compiler that checks switches over enums can warn when a new
    // list is added without a case here.
    switch (list) {
        case GQB_LIST_DORPA_FIBER:
            return In(kDorpaFiberIds, device_id);
        case GQB_LIST_DORMA_FIBER:
            return In(kDormaFiberIds, device_id);
        case GQB_LIST_DORMA_SERDES:
            return In(kDormaSerdesIds, device_id);
        case GQB_LIST_DORPO_SERDES_LOW_POWER:
            return In(kDorpoSerdesLowPowerIds, device_id);
        case GQB_LIST_FELKA_FIBER:
            return In(kFelkaFiberIds, device_id);
        case GQB_LIST_FELKA_SERDES:
            return In(kFelkaSerdesIds, device_id);
        case GQB_LIST_FELKO_PHY_FIXUP:
            return In(kFelkoPhyFixupIds, device_id);
        case GQB_LIST_VIRTUAL_FUNCTION:
            return In(kVirtualFunctionIds, device_id);
        case GQB_LIST_SINGLE_TRANSMIT:
            return In(kSingleTransmitIds, device_id);
    }
    // Reached for a value that is none of the enumerators, which counts as an empty list.
    return false;
}

// The MAC type of a device id, or gqb_undefined.
uint32_t gqb_mac_type_of_device(uint16_t device_id) {
    // The first match wins, so a duplicate id further down would have no effect. For example,
    // 0x10B5 matches in the dorpo_rev2 group and returns 8.
    for (const gqb_device_id_entry& e : kDeviceIds)
        if (e.device_id == device_id) return e.mac_type;
    // The value is 0, so a caller can tell an id that is not in the table from the real types,
    // which start at 1.
    return gqb_undefined;
}

// The first device id of a MAC type in the table, or 0.
uint16_t gqb_first_device_id(uint32_t mac_type) {
    // The scan stops at the first row of the group: gqb_dorpi gives 0x1011, not 0x1012. Putting a
    // new id at the top of a group therefore changes the answer for that type.
    for (const gqb_device_id_entry& e : kDeviceIds)
        if (e.mac_type == mac_type) return e.device_id;
    // No row has the id 0, so 0 can't be mistaken for a device. The types 0 and 35 upwards end
    // here.
    return 0;
}

// The family of a MAC type; gqb_family_count outside 1..34.
gqb_family gqb_family_of(uint32_t mac_type) {
    // The bounds are tested before the table is indexed, so any value may be passed. Type 8 reads
    // row 8 and gives gqb_family_dorma; 0 and 35 give gqb_family_count without touching the table.
    return mac_type > gqb_undefined && mac_type < gqb_num_macs ? kMacTypeInfos[mac_type].family
                                                               : gqb_family_count;
}
