// The device-configuration table with the preserve, exclude and CRC arrays of every supported
// MAC type, and the operations that choose the arrays for an adapter and an image.
//
// The arrays are constant data built at compile time. The 40 GbE arrays of older structure
// versions are written as the changes that make them from the newest one, so each difference is
// stated once; every array's record count is checked where it is made.
#include "rsl/rsl_preserve.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_preserve";

// ---- Record notation -------------------------------------------------------------------------

constexpr RSL_NVM_LOCATION Word(uint32_t w) {
    return {RSL_LOCATION_DIRECT, w, 0, 0, 0};
}
constexpr RSL_NVM_LOCATION Ptr(uint32_t p, uint32_t k) {
    return {RSL_LOCATION_POINTER, p, k, 0, 0};
}
constexpr RSL_NVM_LOCATION Dbl(uint32_t p, uint32_t k, uint32_t m) {
    return {RSL_LOCATION_DOUBLE_POINTER, p, k, m, 0};
}
constexpr RSL_NVM_LOCATION Pair(uint32_t p, uint32_t k) {
    return {RSL_LOCATION_POINTER_PAIR, p, k, 0, 0};
}
constexpr RSL_NVM_LOCATION PairHeader(uint32_t p, uint32_t k) {
    return {RSL_LOCATION_POINTER_PAIR_HEADER, p, k, 0, 0};
}
constexpr RSL_NVM_LOCATION Flash(uint32_t p, uint32_t k) {
    return {RSL_LOCATION_FLASH_POINTER, p, k, 0, 0};
}

// The preserve function of a record while the arrays are built: an index into kFunctions, so
// that the building compares no function addresses (which a constant expression may not).
enum class Fn : uint8_t {
    None,
    Section,
    Module,
    DataLow,
    Oui,
    PortMacs,
    PhyCapability,
    PhyMapping,
    FeatureConfig,
    Anvm,
    Pba,
    Iscsi,
    Vpd,
    Vlan,
    AltMac,
    ETrack,
    SwitchVpd,
};
constexpr RSL_PRESERVE_FUNCTION kFunctions[] = {
    nullptr,
    _RslPreserveSection,
    _RslPreserveModule2,
    _RslPreserveModule2DataLow,
    _RslPreserveModuleOuiBytes,
    _RslPreservePortMacAddress,
    _RslPreservePhyCapability,
    _RslPreservePhyMapping,
    _RslPreserveFeatureConfig,
    _RslPreserveAnvmConfig,
    _RslPreservePba,
    _RslPreserveIscsi,
    _RslPreserveVPD,
    _RslPreserveVlanConf,
    _RslPreserveAltMacAddress,
    _RslPreserveETrackId,
    _RslSwqPreserveVpd,
};
static_assert(std::size(kFunctions) == static_cast<size_t>(Fn::SwitchVpd) + 1);

constexpr Fn kSection = Fn::Section;
constexpr Fn kModule = Fn::Module;
constexpr Fn kDataLow = Fn::DataLow;
constexpr Fn kOui = Fn::Oui;
constexpr Fn kPortMacs = Fn::PortMacs;
constexpr Fn kPhyCapability = Fn::PhyCapability;
constexpr Fn kPhyMapping = Fn::PhyMapping;
constexpr Fn kFeatureConfig = Fn::FeatureConfig;
constexpr Fn kAnvm = Fn::Anvm;
constexpr Fn kPba = Fn::Pba;
constexpr Fn kIscsi = Fn::Iscsi;
constexpr Fn kVpd = Fn::Vpd;
constexpr Fn kVlan = Fn::Vlan;
constexpr Fn kAltMac = Fn::AltMac;
constexpr Fn kETrack = Fn::ETrack;
constexpr Fn kSwitchVpd = Fn::SwitchVpd;

struct Rec {
    RSL_PRESERVE_RECORD record;  // its PreserveFunction stays none until Fixed
    Fn fn;
};

constexpr Rec R(uint32_t id, RSL_NVM_LOCATION location, uint32_t size, Fn function = Fn::None,
                uint16_t mask = 0xFFFF, uint32_t attribute = 0) {
    Rec r = {};
    r.record.Location = location;
    r.record.Size = size;
    r.record.Mask = mask;
    r.record.Id = id;
    r.record.Attribute = attribute;
    r.fn = function;
    return r;
}

// ---- Building arrays from other arrays ------------------------------------------------------

// A list under construction; `ok` turns false when a change names an Id the list lacks, which
// the static_assert of every array catches.
struct Records {
    std::array<Rec, 96> r{};
    size_t n = 0;
    bool ok = true;
};

constexpr Records Of(std::initializer_list<Rec> records) {
    Records out;
    for (const Rec& r : records) out.r[out.n++] = r;
    return out;
}

constexpr Records Join(std::initializer_list<Records> parts) {
    Records out;
    for (const Records& p : parts) {
        for (size_t i = 0; i < p.n; ++i) out.r[out.n++] = p.r[i];
        out.ok = out.ok && p.ok;
    }
    return out;
}

constexpr bool Listed(uint32_t id, std::initializer_list<uint32_t> ids) {
    for (uint32_t i : ids)
        if (i == id) return true;
    return false;
}

constexpr size_t IndexOf(const Records& list, uint32_t id) {
    for (size_t i = 0; i < list.n; ++i)
        if (list.r[i].record.Id == id) return i;
    return list.n;
}

constexpr Records Without(const Records& list, std::initializer_list<uint32_t> ids) {
    Records out;
    out.ok = list.ok;
    for (uint32_t id : ids) out.ok = out.ok && IndexOf(list, id) < list.n;
    for (size_t i = 0; i < list.n; ++i)
        if (!Listed(list.r[i].record.Id, ids)) out.r[out.n++] = list.r[i];
    return out;
}

// The record with that Id replaced in its place.
constexpr Records Replace(const Records& list, uint32_t id, const Rec& record) {
    Records out = list;
    size_t at = IndexOf(list, id);
    if (at < list.n)
        out.r[at] = record;
    else
        out.ok = false;
    return out;
}

constexpr Records InsertAfter(const Records& list, uint32_t id,
                              std::initializer_list<Rec> records) {
    size_t at = IndexOf(list, id);
    if (at == list.n) {
        Records out = list;
        out.ok = false;
        return out;
    }
    Records out;
    out.ok = list.ok;
    for (size_t i = 0; i <= at; ++i) out.r[out.n++] = list.r[i];
    for (const Rec& r : records) out.r[out.n++] = r;
    for (size_t i = at + 1; i < list.n; ++i) out.r[out.n++] = list.r[i];
    return out;
}

template <typename Change>
constexpr Records Modify(const Records& list, std::initializer_list<uint32_t> ids, Change change) {
    Records out = list;
    for (uint32_t id : ids) out.ok = out.ok && IndexOf(list, id) < list.n;
    for (size_t i = 0; i < out.n; ++i)
        if (Listed(out.r[i].record.Id, ids)) change(out.r[i].record);
    return out;
}

template <size_t N>
constexpr std::array<RSL_PRESERVE_RECORD, N> Fixed(const Records& list) {
    std::array<RSL_PRESERVE_RECORD, N> out{};
    for (size_t i = 0; i < N && i < list.n; ++i) {
        out[i] = list.r[i].record;
        out[i].PreserveFunction = kFunctions[static_cast<size_t>(list.r[i].fn)];
    }
    return out;
}

// ---- Switch host ---------------------------------------------------------------------------

constexpr Records kSwitchHostList = Of({
    R(133, Flash(0xD, 0x8), 72),
    R(134, Flash(0xD, 0x5C), 32),
    R(12, Flash(0x1D, 0), 455, kSwitchVpd),
    R(13, Flash(0x21, 0), 455, kSwitchVpd),
    R(14, Flash(0x25, 0), 455, kSwitchVpd),
    R(15, Flash(0x29, 0), 455, kSwitchVpd),
    R(16, Flash(0x2D, 0), 455, kSwitchVpd),
    R(17, Flash(0x31, 0), 455, kSwitchVpd),
    R(18, Flash(0x35, 0), 455, kSwitchVpd),
    R(19, Flash(0x39, 0), 455, kSwitchVpd),
    R(20, Flash(0x3D, 0), 455, kSwitchVpd),
});
static_assert(kSwitchHostList.ok && kSwitchHostList.n == 11);
constexpr auto kSwitchHost = Fixed<11>(kSwitchHostList);

// ---- 40 GbE preserve arrays ------------------------------------------------------------------

// The pointer-0x48 words 80-96 of the newest layout: Id 80 at 0x6, each following Id one further.
constexpr Records PortWords() {
    Records out;
    for (uint32_t id = 80; id <= 96; ++id) out.r[out.n++] = R(id, Ptr(0x48, id - 74), 1);
    return out;
}

constexpr Records k40Gbe3010List = Join({
    Of({
        R(121, PairHeader(0x7, 0x1), 1, kDataLow, 0x1),
        R(42, Pair(0x7, 0x7), 2),
        R(43, Pair(0x7, 0x9), 2),
        R(41, Pair(0x7, 0xB), 4, kPortMacs),
        R(44, PairHeader(0x7, 0x1B), 1, kModule),
        R(63, PairHeader(0x7, 0x1D), 1, kModule),
        R(64, PairHeader(0x7, 0x2F), 1, kModule),
        R(65, PairHeader(0x7, 0x31), 1, kModule),
        R(66, PairHeader(0x7, 0x33), 1, kModule),
        R(67, PairHeader(0x7, 0x35), 1, kModule),
        R(61, PairHeader(0x7, 0x39), 1, kModule),
        R(62, Pair(0x7, 0x3B), 2),
        R(122, PairHeader(0x7, 0x3D), 1, kDataLow, 0x3),
        R(123, PairHeader(0x7, 0x3F), 1, kDataLow, 0x3),
        R(124, PairHeader(0x7, 0x41), 1, kDataLow, 0xF00),
        R(119, Ptr(0x9, 0x1), 1),
        R(120, Ptr(0x9, 0), 1, kOui),
        R(45, Dbl(0xE, 3, 0), 1, kSection),
        R(46, Dbl(0xE, 4, 0), 1, kSection),
        R(47, Dbl(0xE, 5, 0), 1, kSection),
        R(48, Dbl(0xE, 6, 0), 1, kSection),
        R(49, Dbl(0xE, 7, 8), 5),
        R(50, Dbl(0xE, 8, 0), 1, kSection),
        R(55, Dbl(0xF, 6, 7), 1),
        R(56, Word(0x10), 1),
        R(11, Word(0x15), 2, kPba),
        R(21, Ptr(0x17, 0), 1, kIscsi),
        R(57, Word(0x19), 1),
        R(58, Ptr(0x26, 0), 4),
        R(7, Ptr(0x28, 0), 1, kSection),
        R(59, Word(0x2C), 1),
        R(12, Ptr(0x2F, 0), 512, kVpd),
        R(24, Ptr(0x30, 0), 1, kSection),
        R(25, Ptr(0x31, 0), 1, kSection),
        R(26, Word(0x32), 1),
        R(28, Word(0x33), 1),
        R(60, Word(0x34), 2, kETrack),
        R(22, Word(0x36), 1),
        R(29, Ptr(0x37, 0), 1, kSection),
        R(68, Ptr(0x48, 0x1), 2),
        R(69, Ptr(0x48, 0x3), 1, Fn::None, 0xFFEF),
        R(71, Ptr(0x48, 0x3), 1, Fn::None, 0x10),
        R(72, Ptr(0x48, 0x4), 1, Fn::None, 0xF8FF),
        R(75, Ptr(0x48, 0x4), 1, Fn::None, 0x300),
        R(77, Ptr(0x48, 0x4), 1, Fn::None, 0x400),
        R(79, Dbl(0x48, 5, 0), 1, kSection),
    }),
    PortWords(),
    Of({
        R(97, Dbl(0x48, 0x17, 0), 1, kSection),
        R(98, Dbl(0x48, 0x18, 0), 1, kSection),
        R(99, Dbl(0x48, 0x19, 0), 1, kPhyCapability, 0xFFFF, 1),
        R(100, Dbl(0x48, 0x1A, 0), 1, kPhyCapability, 0xFFFF, 1),
        R(101, Dbl(0x48, 0x1B, 0), 1, kPhyCapability, 0xFFFF, 1),
        R(102, Dbl(0x48, 0x1C, 0), 1, kPhyCapability, 0xFFFF, 1),
        R(103, Ptr(0x48, 0x1D), 8),
        R(104, Dbl(0x48, 0x25, 0), 1, kPhyMapping),
        R(105, Dbl(0x48, 0x26, 0), 1, kPhyMapping),
        R(106, Dbl(0x48, 0x27, 0), 1, kPhyMapping),
        R(107, Dbl(0x48, 0x28, 0), 1, kPhyMapping),
        R(108, Dbl(0x48, 0x29, 0), 1, kSection),
        R(109, Ptr(0x48, 0x2A), 1),
        R(110, Ptr(0x49, 0), 1, kFeatureConfig),
        R(112, Ptr(0x4E, 0), 1, kSection),
    }),
});
static_assert(k40Gbe3010List.ok && k40Gbe3010List.n == 78);
constexpr auto k40Gbe3010 = Fixed<78>(k40Gbe3010List);

// 0x3000 and 0x2010: other Ids for two of the masked words.
constexpr Records k40Gbe3000List =
    Replace(Replace(k40Gbe3010List, 71, R(70, Ptr(0x48, 0x3), 1, Fn::None, 0x10)), 77,
            R(76, Ptr(0x48, 0x4), 1, Fn::None, 0x400));
static_assert(k40Gbe3000List.ok && k40Gbe3000List.n == 78);
constexpr auto k40Gbe3000 = Fixed<78>(k40Gbe3000List);

constexpr Records k40Gbe2003List = Without(k40Gbe3000List, {108, 109});
static_assert(k40Gbe2003List.ok && k40Gbe2003List.n == 76);
constexpr auto k40Gbe2003 = Fixed<76>(k40Gbe2003List);

constexpr Records k40Gbe2002List = Without(k40Gbe2003List, {119, 120, 121, 122, 123, 124});
static_assert(k40Gbe2002List.ok && k40Gbe2002List.n == 70);
constexpr auto k40Gbe2002 = Fixed<70>(k40Gbe2002List);

// 0x2001: no modules 64-67; the modules 61 and 62 hang off pointer 0x38, after Id 29.
constexpr Records k40Gbe2001List =
    InsertAfter(Without(k40Gbe2002List, {64, 65, 66, 67, 61, 62}), 29,
                {R(61, Ptr(0x38, 0x28), 1, kModule), R(62, Ptr(0x38, 0x67), 2)});
static_assert(k40Gbe2001List.ok && k40Gbe2001List.n == 66);
constexpr auto k40Gbe2001 = Fixed<66>(k40Gbe2001List);

// 0x2000: fewer words, and the pointer-0x48 section packed.
constexpr Records Packed2000(Records list) {
    struct Move {
        uint32_t id;
        uint32_t k;
    };
    constexpr Move kMoves[] = {
        {80, 0x6},   {81, 0x7},   {82, 0x8},   {85, 0x9},   {86, 0xA},   {89, 0xB},   {90, 0xC},
        {93, 0xD},   {94, 0xE},   {97, 0xF},   {98, 0x10},  {99, 0x11},  {100, 0x12}, {101, 0x13},
        {102, 0x14}, {103, 0x15}, {104, 0x1D}, {105, 0x1E}, {106, 0x1F}, {107, 0x20},
    };
    for (size_t i = 0; i < list.n; ++i) {
        for (const Move& m : kMoves) {
            if (list.r[i].record.Id != m.id) continue;
            list.r[i].record.Location.Offset2 = m.k;
            if (m.id >= 99 && m.id <= 102) list.r[i].record.Attribute = 0;
        }
    }
    return list;
}
constexpr Records k40Gbe2000List = InsertAfter(
    Packed2000(Without(k40Gbe2001List, {55, 58, 75, 83, 84, 87, 88, 91, 92, 95, 96, 110, 112})), 72,
    {R(74, Ptr(0x48, 0x4), 1, Fn::None, 0x300)});
static_assert(k40Gbe2000List.ok && k40Gbe2000List.n == 54);
constexpr auto k40Gbe2000 = Fixed<54>(k40Gbe2000List);

// 0x1000: as 0x2000 with Ids 121, 119 and 120 in their places again, Id 78 for 79, and three
// more module data words after Id 62.
constexpr Records k40Gbe1000List = Join({
    Of({R(121, PairHeader(0x7, 0x1), 1, kDataLow, 0x1)}),
    InsertAfter(
        InsertAfter(Replace(k40Gbe2000List, 79, R(78, Dbl(0x48, 5, 0), 1, kSection)), 63,
                    {R(119, Ptr(0x9, 0x1), 1), R(120, Ptr(0x9, 0), 1, kOui)}),
        62,
        {R(122, Ptr(0x38, 0x93), 1, kDataLow, 0x3), R(124, Ptr(0x3B, 0x155), 1, kDataLow, 0xF00),
         R(123, Ptr(0x3C, 0x1), 1, kDataLow, 0x3)}),
});
static_assert(k40Gbe1000List.ok && k40Gbe1000List.n == 60);
constexpr auto k40Gbe1000 = Fixed<60>(k40Gbe1000List);

// The second 40 GbE type.
constexpr Records Second1001() {
    Records list = Without(k40Gbe3010List, {64, 65, 66, 67, 58, 26, 22, 71, 75, 77});
    list = Replace(list, 79, R(78, Dbl(0x48, 5, 0), 1, kSection));
    list = InsertAfter(list, 63, {R(174, PairHeader(0x7, 0x25), 1, kModule)});
    list = InsertAfter(list, 29, {R(10, Ptr(0x39, 0), 1, kSection)});
    list = InsertAfter(
        list, 109,
        {R(176, Ptr(0x48, 0x2D), 1), R(177, Ptr(0x48, 0x2E), 1), R(178, Ptr(0x48, 0x2F), 1)});
    list = Modify(list, {61}, [](RSL_PRESERVE_RECORD& r) { r.Location = PairHeader(0x7, 0x33); });
    list = Modify(list, {62}, [](RSL_PRESERVE_RECORD& r) { r.Location = Pair(0x7, 0x35); });
    list = Modify(list, {122}, [](RSL_PRESERVE_RECORD& r) { r.Location = PairHeader(0x7, 0x37); });
    list = Modify(list, {123}, [](RSL_PRESERVE_RECORD& r) { r.Location = PairHeader(0x7, 0x39); });
    list = Modify(list, {124}, [](RSL_PRESERVE_RECORD& r) { r.Location = PairHeader(0x7, 0x3B); });
    struct Masked {
        uint32_t id;
        uint16_t mask;
    };
    constexpr Masked kMasks[] = {{56, 0xD00}, {57, 0xF},   {59, 0x2},    {28, 0xC03F},
                                 {69, 0xF},   {72, 0x3FF}, {80, 0xFF03}, {109, 0x1FFF}};
    for (size_t i = 0; i < list.n; ++i) {
        RSL_PRESERVE_RECORD& r = list.r[i].record;
        for (const Masked& m : kMasks)
            if (r.Id == m.id) r.Mask = m.mask;
        if ((r.Id >= 99 && r.Id <= 102) || (r.Id >= 104 && r.Id <= 107)) {
            list.r[i].fn = kSection;
            r.Attribute = 0;
        }
        // The functions compute the sizes themselves; these four keep theirs.
        if (list.r[i].fn != Fn::None && !Listed(r.Id, {41, 11, 60, 12})) r.Size = 0;
    }
    return list;
}
constexpr Records k40GbeSecondList = Second1001();
static_assert(k40GbeSecondList.ok && k40GbeSecondList.n == 73);
constexpr auto k40GbeSecond = Fixed<73>(k40GbeSecondList);

// ---- 40 GbE exclude arrays -------------------------------------------------------------------

constexpr Records k40GbeExcludeList = Of({
    R(111, Ptr(0x4D, 0), 1, kAnvm),
    R(135, Word(0x0), 1),
    R(137, Word(0x1), 1),
    R(138, Word(0x2), 1),
    R(139, Word(0x3), 1),
    R(140, Word(0x4), 1),
    R(141, Word(0x5), 1),
    R(142, Word(0x6), 1),
    R(113, Ptr(0x6, 0), 1, kSection),
    R(143, Word(0x9), 1),
    R(144, Word(0xA), 1),
    R(114, Ptr(0xA, 0), 1, kSection),
    R(145, Word(0xB), 1),
    R(147, Word(0xD), 1),
    R(115, Ptr(0xD, 0), 1, kSection),
    R(148, Word(0xE), 1),
    R(149, Word(0xF), 1),
    R(0, Word(0x34), 2),
    R(151, Word(0x3A), 1),
    R(116, Ptr(0x3A, 0), 1, kSection),
    R(175, Word(0x3D), 1),
    R(0, Word(0x3F), 1),
    R(154, Word(0x40), 2),
    R(156, Word(0x42), 2),
    R(158, Word(0x44), 2),
    R(160, Word(0x46), 2),
    R(0, Word(0x4A), 1),
    R(118, Ptr(0x4A, 0), 1, kSection),
    R(162, Word(0x4D), 1),
    R(0, Word(0x7000), 4096),
});
static_assert(k40GbeExcludeList.ok && k40GbeExcludeList.n == 30);
constexpr auto k40GbeExclude = Fixed<30>(k40GbeExcludeList);

constexpr Records k40GbeSecondExcludeList = Of({
    R(111, Ptr(0x4D, 0), 1, kAnvm),
    R(135, Word(0x0), 1),
    R(137, Word(0x1), 1),
    R(138, Word(0x2), 1),
    R(140, Word(0x4), 1),
    R(141, Word(0x5), 1),
    R(142, Word(0x6), 1),
    R(113, Ptr(0x6, 0), 1, kSection),
    R(143, Word(0x9), 1),
    R(145, Word(0xB), 1),
    R(146, Word(0xC), 1),
    R(147, Word(0xD), 1),
    R(115, Ptr(0xD, 0), 1, kSection),
    R(148, Word(0xE), 1),
    R(149, Word(0xF), 1),
    R(60, Word(0x34), 2),
    R(151, Word(0x3A), 1),
    R(116, Ptr(0x3A, 0), 1, kSection),
    R(175, Word(0x3D), 1),
    R(0, Word(0x3F), 1),
    R(154, Word(0x40), 2),
    R(160, Word(0x42), 2),
    R(158, Word(0x44), 2),
    R(156, Word(0x46), 2),
    R(162, Word(0x4D), 1),
    R(0, Word(0x4F), 1),
    R(118, Ptr(0x4F, 0), 1, kSection),
    R(152, Word(0x53), 1),
    R(0, Word(0x7000), 4096),
});
static_assert(k40GbeSecondExcludeList.ok && k40GbeSecondExcludeList.n == 29);
constexpr auto k40GbeSecondExclude = Fixed<29>(k40GbeSecondExcludeList);

// ---- 10 GbE ----------------------------------------------------------------------------------

constexpr Records kYorvaList = Of({
    R(136, Word(0x1), 1, Fn::None, 0x8F0A),
    R(9, Ptr(0x6, 0x4), 4),
    R(165, Ptr(0x6, 0x8), 1, Fn::None, 0x1),
    R(166, Ptr(0x6, 0xA), 1, Fn::None, 0x20),
    R(125, Ptr(0x6, 0x10), 1),
    R(126, Ptr(0x6, 0x11), 1),
    R(127, Ptr(0x6, 0x1C), 1),
    R(38, Ptr(0x7, 0x2), 1, Fn::None, 0x8),
    R(39, Ptr(0x8, 0x2), 1, Fn::None, 0x8),
    R(2, Ptr(0x9, 0x1), 3),
    R(128, Ptr(0x9, 0x4), 2),
    R(130, Ptr(0x9, 0x6), 1),
    R(3, Ptr(0xA, 0x1), 3),
    R(129, Ptr(0xA, 0x4), 2),
    R(131, Ptr(0xA, 0x6), 1),
    R(163, Dbl(0xF, 2, 0), 1, kSection),
    R(45, Dbl(0xF, 3, 0), 1, kSection),
    R(164, Dbl(0xF, 4, 0), 1, kSection),
    R(50, Dbl(0xF, 5, 0), 1, kSection),
    R(46, Dbl(0xF, 6, 0), 1, kSection),
    R(56, Word(0x10), 1),
    R(11, Word(0x15), 2, kPba),
    R(21, Ptr(0x17, 0), 1, kIscsi),
    R(29, Ptr(0x20, 0), 1, kVlan),
    R(8, Ptr(0x27, 0), 9),
    R(7, Ptr(0x28, 0), 6),
    R(132, Word(0x2C), 1),
    R(12, Ptr(0x2F, 0), 512, kVpd),
    R(23, Word(0x30), 7),
    R(6, Ptr(0x37, 0), 6, kAltMac),
    R(30, Word(0x38), 1, Fn::None, 0x1EF),
});
static_assert(kYorvaList.ok && kYorvaList.n == 31);
constexpr auto kYorva = Fixed<31>(kYorvaList);

constexpr Records k10GbeList = Of({
    R(9, Ptr(0x6, 0x11), 3),
    R(38, Ptr(0x7, 0x1), 1, Fn::None, 0x100),
    R(39, Ptr(0x8, 0x1), 1, Fn::None, 0x100),
    R(2, Ptr(0x9, 0x1), 3),
    R(3, Ptr(0xA, 0x1), 3),
    R(11, Word(0x15), 2, kPba),
    R(21, Ptr(0x17, 0), 1, kIscsi),
    R(29, Ptr(0x20, 0), 1, kVlan),
    R(8, Ptr(0x27, 0), 9),
    R(7, Ptr(0x28, 0), 6),
    R(12, Ptr(0x2F, 0), 128, kVpd),
    R(23, Word(0x30), 7),
    R(6, Ptr(0x37, 0), 6, kAltMac),
    R(30, Word(0x38), 1, Fn::None, 0x3),
});
static_assert(k10GbeList.ok && k10GbeList.n == 14);
constexpr auto k10Gbe = Fixed<14>(k10GbeList);

constexpr Records kYorvaClassExcludeList = Of({
    R(0, Word(0x0), 1),
    R(0, Word(0x1), 1, Fn::None, 0x70F5),
    R(168, Ptr(0x3, 0), 1, kSection),
    R(0, Word(0x4), 1),
    R(169, Ptr(0x4, 0), 1, kSection),
    R(0, Word(0x5), 1),
    R(170, Ptr(0xB, 0), 1, kSection),
    R(171, Ptr(0xC, 0), 1, kSection),
    R(172, Ptr(0xD, 0), 1, kSection),
    R(173, Ptr(0xE, 0), 1, kSection),
    R(0, Word(0x3A), 1),
    R(0, Word(0x3F), 1),
    R(0, Word(0x40), 1),
    R(0, Word(0x41), 1),
    R(0, Word(0x42), 1),
    R(167, Ptr(0x42, 0), 1, kSection),
    R(0, Word(0x45), 1),
    R(0, Word(0x50), 1),
});
static_assert(kYorvaClassExcludeList.ok && kYorvaClassExcludeList.n == 18);
constexpr auto kYorvaClassExclude = Fixed<18>(kYorvaClassExcludeList);

constexpr Records kYorvaExcludeList = Of({
    R(0, Word(0x0), 1),
    R(0, Word(0x1), 1, Fn::None, 0x70F5),
    R(0, Word(0x2), 1),
    R(168, Ptr(0x3, 0), 1, kSection),
    R(0, Word(0x4), 1),
    R(0, Word(0x5), 1),
    R(170, Ptr(0xB, 0), 1, kSection),
    R(171, Ptr(0xC, 0), 1, kSection),
    R(172, Ptr(0xD, 0), 1, kSection),
    R(173, Ptr(0xE, 0), 1, kSection),
    R(0, Word(0x3A), 1),
    R(0, Word(0x3F), 1),
    R(0, Word(0x40), 1),
    R(0, Word(0x41), 1),
    R(0, Word(0x42), 1),
    R(167, Ptr(0x42, 0), 1, kSection),
    R(0, Word(0x43), 1),
    R(0, Word(0x45), 1),
    R(0, Word(0x50), 1),
});
static_assert(kYorvaExcludeList.ok && kYorvaExcludeList.n == 19);
constexpr auto kYorvaExclude = Fixed<19>(kYorvaExcludeList);

constexpr Records kYimdaExcludeList = Of({
    R(0, Word(0x0), 1),
    R(0, Word(0x1), 1),
    R(0, Word(0x4), 1),
    R(0, Word(0x5), 1),
    R(0, Word(0xF), 1),
    R(0, Word(0x38), 1),
    R(0, Word(0x3E), 1),
    R(0, Word(0x3F), 1),
});
static_assert(kYimdaExcludeList.ok && kYimdaExcludeList.n == 8);
constexpr auto kYimdaExclude = Fixed<8>(kYimdaExcludeList);

constexpr Records kTarkeExcludeList = Of({
    R(0, Word(0x0), 1, Fn::None, 0xF00),
    R(0, Word(0x3F), 1),
});
static_assert(kTarkeExcludeList.ok && kTarkeExcludeList.n == 2);
constexpr auto kTarkeExclude = Fixed<2>(kTarkeExcludeList);

// ---- 1 GbE -----------------------------------------------------------------------------------

constexpr Records k1GbeFourPortList = Of({
    R(2, Word(0x0), 3),
    R(3, Word(0x80), 3),
    R(4, Word(0xC0), 3),
    R(5, Word(0x100), 3),
    R(11, Word(0x8), 2, kPba),
    R(31, Word(0x24), 1, Fn::None, 0x780),
    R(32, Word(0xA4), 1, Fn::None, 0x780),
    R(33, Word(0xE4), 1, Fn::None, 0x780),
    R(34, Word(0x124), 1, Fn::None, 0x780),
    R(12, Ptr(0x2F, 0), 128, kVpd),
    R(36, Word(0x30), 7),
    R(37, Word(0x38), 4),
    R(6, Ptr(0x37, 0), 12, kAltMac),
    R(29, Ptr(0x3C, 0), 1, kVlan),
    R(21, Ptr(0x3D, 0), 1, kIscsi),
});
static_assert(k1GbeFourPortList.ok && k1GbeFourPortList.n == 15);
constexpr auto k1GbeFourPort = Fixed<15>(k1GbeFourPortList);

constexpr Records kSabriList = Of({
    R(1, Word(0x0), 3),
    R(11, Word(0x8), 2, kPba),
    R(30, Word(0x24), 1, Fn::None, 0x480),
    R(12, Ptr(0x2F, 0), 512, kVpd),
    R(23, Word(0x30), 7),
    R(6, Ptr(0x37, 0), 3, kAltMac),
    R(29, Ptr(0x3C, 0), 1, kVlan),
    R(21, Ptr(0x3D, 0), 1, kIscsi),
});
static_assert(kSabriList.ok && kSabriList.n == 8);
constexpr auto kSabri = Fixed<8>(kSabriList);

constexpr Records kFelkuList = Of({
    R(1, Word(0x0), 3),
    R(11, Word(0x8), 2),
    R(32, Word(0x14), 1, Fn::None, 0x480),
    R(31, Word(0x24), 1, Fn::None, 0x480),
    R(24, Word(0x30), 7),
    R(27, Word(0x38), 4),
    R(12, Ptr(0x2F, 0), 128, kVpd),
    R(6, Ptr(0x37, 0), 3, kAltMac),
    R(29, Ptr(0x3C, 0), 1, kVlan),
    R(21, Ptr(0x3D, 0), 1, kIscsi),
});
static_assert(kFelkuList.ok && kFelkuList.n == 10);
constexpr auto kFelku = Fixed<10>(kFelkuList);

constexpr Records k1GbeFourPortExcludeList = Of({
    R(0, Word(0x12), 1, Fn::None, 0x3C00),
    R(0, Word(0x3F), 1),
    R(0, Word(0xBF), 1),
    R(0, Word(0xFF), 1),
    R(0, Word(0x13F), 1),
});
static_assert(k1GbeFourPortExcludeList.ok && k1GbeFourPortExcludeList.n == 5);
constexpr auto k1GbeFourPortExclude = Fixed<5>(k1GbeFourPortExcludeList);

constexpr Records kSabriExcludeList = Of({
    R(0, Word(0x10), 1),
    R(0, Word(0x3F), 1),
    R(0, Word(0x40), 1),
});
static_assert(kSabriExcludeList.ok && kSabriExcludeList.n == 3);
constexpr auto kSabriExclude = Fixed<3>(kSabriExcludeList);

constexpr Records kFelkuExcludeList = Of({
    R(0, Word(0x12), 1, Fn::None, 0x3C00),
    R(0, Word(0x3F), 1),
});
static_assert(kFelkuExcludeList.ok && kFelkuExcludeList.n == 2);
constexpr auto kFelkuExclude = Fixed<2>(kFelkuExcludeList);

// ---- CRC locations ---------------------------------------------------------------------------

constexpr RSL_NVM_LOCATION kCrcList1[] = {Ptr(0x9, 0), Dbl(0xE, 7, 0), Dbl(0xF, 6, 0)};
constexpr RSL_NVM_LOCATION kCrcList2[] = {Dbl(0xE, 7, 0), Dbl(0xF, 6, 0)};
constexpr RSL_NVM_LOCATION kCrcList3[] = {Dbl(0xE, 7, 0)};

// ---- Minimal preservation ------------------------------------------------------------------

constexpr uint32_t kMinSwitchHost[] = {133, 134};
constexpr uint32_t kMin40GbeSecond[] = {42, 43, 41, 11, 97, 98};
constexpr uint32_t kMin40GbeNewer[] = {42, 43, 41, 64, 65, 66, 67, 11, 7, 97, 98};
constexpr uint32_t kMin40GbeOlder[] = {42, 43, 41, 11, 7, 97, 98};
constexpr uint32_t kMin10Gbe[] = {9, 2, 3, 11, 8, 7, 6};
constexpr uint32_t kMin1GbeFourPort[] = {2, 3, 4, 5, 11, 6};
constexpr uint32_t kMin1GbeSinglePort[] = {1, 11, 6};

struct NoArray {};
constexpr NoArray kNone;

template <typename A>
constexpr const RSL_PRESERVE_RECORD* Data(const A& a) {
    return std::data(a);
}
constexpr const RSL_PRESERVE_RECORD* Data(NoArray) {
    return nullptr;
}
template <typename A>
constexpr uint32_t Count(const A& a) {
    return static_cast<uint32_t>(std::size(a));
}
constexpr uint32_t Count(NoArray) {
    return 0;
}

template <typename P, typename E, size_t M>
constexpr RSL_DEVICE_CONFIG Row(uint32_t macType, uint32_t structureVersion, const P& preserve,
                                const E& exclude, const uint32_t (&minIds)[M]) {
    RSL_DEVICE_CONFIG row = {};
    row.MacType = macType;
    row.NvmStructureVersion = structureVersion;
    row.PreserveArray = Data(preserve);
    row.PreserveArraySize = Count(preserve);
    row.ExcludeArray = Data(exclude);
    row.ExcludeArraySize = Count(exclude);
    row.MinPreserveIds = minIds;
    row.MinPreserveIdsSize = static_cast<uint32_t>(M);
    return row;
}

template <size_t C>
constexpr RSL_DEVICE_CONFIG WithCrc(RSL_DEVICE_CONFIG row, const RSL_NVM_LOCATION (&crc)[C]) {
    row.CrcCalculationArray = crc;
    row.CrcCalculationArraySize = static_cast<uint32_t>(C);
    return row;
}

}  // namespace

const RSL_DEVICE_CONFIG RslDeviceConfigTable[RSL_DEVICE_CONFIG_ROWS] = {
    // Switch host.
    Row(SWQ_CORE_MAC_TYPE_PF, 1, kSwitchHost, kNone, kMinSwitchHost),
    Row(SWQ_CORE_MAC_TYPE_PF, 2, kSwitchHost, kNone, kMinSwitchHost),
    // 40 GbE: the second type, then Zorva by NVM structure version.
    WithCrc(
        Row(FTY_CORE_MAC_TYPE_KELVANE, 0x1001, k40GbeSecond, k40GbeSecondExclude, kMin40GbeSecond),
        kCrcList1),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x3010, k40Gbe3010, k40GbeExclude, kMin40GbeNewer),
            kCrcList1),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x3000, k40Gbe3000, k40GbeExclude, kMin40GbeNewer),
            kCrcList1),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x2010, k40Gbe3000, k40GbeExclude, kMin40GbeNewer),
            kCrcList1),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x2003, k40Gbe2003, k40GbeExclude, kMin40GbeNewer),
            kCrcList1),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x2002, k40Gbe2002, k40GbeExclude, kMin40GbeNewer),
            kCrcList2),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x2001, k40Gbe2001, k40GbeExclude, kMin40GbeOlder),
            kCrcList2),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x2000, k40Gbe2000, k40GbeExclude, kMin40GbeOlder),
            kCrcList3),
    WithCrc(Row(FTY_CORE_MAC_TYPE_ZORVA, 0x1000, k40Gbe1000, k40GbeExclude, kMin40GbeOlder),
            kCrcList3),
    // 10 GbE: the Yorva class, Yorva, Yimda, tarke.
    Row(TENX_CORE_MAC_TYPE_YORVAEM_X, 0, kYorva, kYorvaClassExclude, kMin10Gbe),
    Row(TENX_CORE_MAC_TYPE_YORVAEM_A, 0, kYorva, kYorvaClassExclude, kMin10Gbe),
    Row(TENX_CORE_MAC_TYPE_YORVA, 0, kYorva, kYorvaExclude, kMin10Gbe),
    Row(TENX_CORE_MAC_TYPE_YIMDA, 0, k10Gbe, kYimdaExclude, kMin10Gbe),
    Row(TENX_CORE_MAC_TYPE_TARKE, 0, k10Gbe, kTarkeExclude, kMin10Gbe),
    // 1 GbE: Telvo, Telva, felme (four ports), Sabri, felku.
    Row(GQB_LIB_TELVO, 0, k1GbeFourPort, k1GbeFourPortExclude, kMin1GbeFourPort),
    Row(GQB_LIB_TELVA, 0, k1GbeFourPort, k1GbeFourPortExclude, kMin1GbeFourPort),
    Row(GQB_LIB_FELME, 0, k1GbeFourPort, k1GbeFourPortExclude, kMin1GbeFourPort),
    Row(GQB_LIB_SABRI, 0, kSabri, kSabriExclude, kMin1GbeSinglePort),
    Row(GQB_LIB_FELKU, 0, kFelku, kFelkuExclude, kMin1GbeSinglePort),
};

// ---- Predicates ------------------------------------------------------------------------------

bool _RslIsSupportedMacType(uint32_t macType) {
    for (const RSL_DEVICE_CONFIG& row : RslDeviceConfigTable) {
        if (row.MacType == macType) return true;
    }
    return false;
}

bool _RslIsFtyMacType(uint32_t macType) {
    return macType == FTY_CORE_MAC_TYPE_ZORVA || macType == FTY_CORE_MAC_TYPE_KELVANE;
}

bool _RslIsSupportedDevice(DGN_ADAPTER_NODE* node) {
    const PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
    return location != nullptr && _RslIsSupportedMacType(PaxGetMacTypeFromLocation(location));
}

bool _RslIsFtyDevice(void* adapter) {
    return _RslIsFtyMacType(PaxGetAdapterMacType(adapter));
}

// ---- Rows and records --------------------------------------------------------------------------

RSL_STATUS _RslGetDeviceConfigRecord(void* adapter, uint32_t structureVersion,
                                     const RSL_DEVICE_CONFIG** row) {
    uint32_t macType = PaxGetAdapterMacType(adapter);
    for (const RSL_DEVICE_CONFIG& r : RslDeviceConfigTable) {
        if (r.MacType != macType) continue;
        if (structureVersion != 0 && r.NvmStructureVersion != structureVersion) continue;
        if (row != nullptr) *row = &r;
        return RSL_STATUS_SUCCESS;
    }
    return RSL_STATUS_BAD_ARGUMENT;
}

RSL_STATUS _RslGetPreserveRecord(void* adapter, uint32_t structureVersion, uint32_t id,
                                 RSL_PRESERVE_RECORD* record) {
    const RSL_DEVICE_CONFIG* row = nullptr;
    RSL_STATUS status = _RslGetDeviceConfigRecord(adapter, structureVersion, &row);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetDeviceConfigRecord error", status);
        return status;
    }
    for (uint32_t i = 0; i < row->PreserveArraySize; ++i) {
        if (row->PreserveArray[i].Id != id) continue;
        if (record != nullptr) *record = row->PreserveArray[i];
        return RSL_STATUS_SUCCESS;
    }
    return RSL_STATUS_BAD_ARGUMENT;
}

namespace {

// The image's and the adapter's structure versions; 0 for MAC types without them.
RSL_STATUS ReadVersions(void* adapter, const RSL_NVM_IMAGE* image, bool wantImage, bool wantDevice,
                        uint32_t* imageVersion, uint32_t* deviceVersion) {
    *imageVersion = 0;
    *deviceVersion = 0;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (wantImage) {
        status = _RslGetNvmStructFromBuffer(adapter, image, imageVersion);
        if (status == RSL_STATUS_NO_BANKS) {
            *imageVersion = 0;
        } else if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetNvmStructFromBuffer error", status);
            return status;
        }
    }
    if (wantDevice) {
        status = _RslGetNvmStruct(adapter, deviceVersion);
        if (status == RSL_STATUS_NO_BANKS) {
            *deviceVersion = 0;
        } else if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetNvmStruct error", status);
            return status;
        }
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS RowFor(void* adapter, uint32_t version, const RSL_DEVICE_CONFIG** row) {
    RSL_STATUS status = _RslGetDeviceConfigRecord(adapter, version, row);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslGetDeviceConfigRecord error", status);
    return status;
}

enum class Arrays { Preserve, Exclude };

RSL_STATUS DefaultArrays(Arrays which, void* adapter, const RSL_NVM_IMAGE* image,
                         const RSL_PRESERVE_RECORD** imageArray, uint32_t* imageCount,
                         const RSL_PRESERVE_RECORD** deviceArray, uint32_t* deviceCount) {
    bool wantImage = imageArray != nullptr || imageCount != nullptr;
    bool wantDevice = deviceArray != nullptr || deviceCount != nullptr;
    uint32_t imageVersion = 0, deviceVersion = 0;
    RSL_STATUS status =
        ReadVersions(adapter, image, wantImage, wantDevice, &imageVersion, &deviceVersion);
    if (status != RSL_STATUS_SUCCESS) return status;
    auto give = [which](const RSL_DEVICE_CONFIG* row, const RSL_PRESERVE_RECORD** array,
                        uint32_t* count) {
        if (array != nullptr)
            *array = which == Arrays::Preserve ? row->PreserveArray : row->ExcludeArray;
        if (count != nullptr)
            *count = which == Arrays::Preserve ? row->PreserveArraySize : row->ExcludeArraySize;
    };
    const RSL_DEVICE_CONFIG* row = nullptr;
    if (wantImage) {
        if ((status = RowFor(adapter, imageVersion, &row)) != RSL_STATUS_SUCCESS) return status;
        give(row, imageArray, imageCount);
    }
    if (wantDevice) {
        if ((status = RowFor(adapter, deviceVersion, &row)) != RSL_STATUS_SUCCESS) return status;
        give(row, deviceArray, deviceCount);
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS MinimalArray(void* adapter, uint32_t version, RSL_PRESERVE_RECORD** array,
                        uint32_t* count) {
    const RSL_DEVICE_CONFIG* row = nullptr;
    RSL_STATUS status = RowFor(adapter, version, &row);
    if (status != RSL_STATUS_SUCCESS) return status;
    auto* records = static_cast<RSL_PRESERVE_RECORD*>(
        PaxAllocateMemory(row->MinPreserveIdsSize * sizeof(RSL_PRESERVE_RECORD), kUnit, __LINE__));
    if (records == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    uint32_t copied = row->MinPreserveIdsSize;
    status = _RslCopyPreserveNvmRecords(adapter, row, records, &copied);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslCopyPreserveNvmRecords error", status);
        PaxFreeAllocatedMemory(records, kUnit, __LINE__);
        return status;
    }
    *array = records;
    if (count != nullptr) *count = copied;
    return RSL_STATUS_SUCCESS;
}

}  // namespace

RSL_STATUS _RslGetDefaultNvmPreserveArray(void* adapter, const RSL_NVM_IMAGE* image,
                                          const RSL_PRESERVE_RECORD** imageArray,
                                          uint32_t* imageCount,
                                          const RSL_PRESERVE_RECORD** deviceArray,
                                          uint32_t* deviceCount) {
    return DefaultArrays(Arrays::Preserve, adapter, image, imageArray, imageCount, deviceArray,
                         deviceCount);
}

RSL_STATUS _RslGetDefaultNvmExcludeArray(void* adapter, const RSL_NVM_IMAGE* image,
                                         const RSL_PRESERVE_RECORD** imageArray,
                                         uint32_t* imageCount,
                                         const RSL_PRESERVE_RECORD** deviceArray,
                                         uint32_t* deviceCount) {
    return DefaultArrays(Arrays::Exclude, adapter, image, imageArray, imageCount, deviceArray,
                         deviceCount);
}

RSL_STATUS _RslCopyPreserveNvmRecords(void* /*adapter*/, const RSL_DEVICE_CONFIG* row,
                                      RSL_PRESERVE_RECORD* records, uint32_t* count) {
    if (row == nullptr || records == nullptr || count == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t capacity = *count;
    *count = 0;
    if (capacity < row->MinPreserveIdsSize) {
        RslDebugTrace("RecordArraySize to small [%d, %d]\n", capacity, row->MinPreserveIdsSize);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    for (uint32_t i = 0; i < row->MinPreserveIdsSize; ++i) {
        uint32_t j = 0;
        while (j < row->PreserveArraySize && row->PreserveArray[j].Id != row->MinPreserveIds[i])
            ++j;
        if (j == row->PreserveArraySize) {
            RSL_TRACE(kUnit, "j == DeviceConfig->PreserveArraySize error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
        }
        records[(*count)++] = row->PreserveArray[j];
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetMinNvmPreserveArray(void* adapter, const RSL_NVM_IMAGE* image,
                                      RSL_PRESERVE_RECORD** imageArray, uint32_t* imageCount,
                                      RSL_PRESERVE_RECORD** deviceArray, uint32_t* deviceCount) {
    bool wantImage = imageArray != nullptr;
    bool wantDevice = deviceArray != nullptr;
    uint32_t imageVersion = 0, deviceVersion = 0;
    RSL_STATUS status =
        ReadVersions(adapter, image, wantImage, wantDevice, &imageVersion, &deviceVersion);
    if (status != RSL_STATUS_SUCCESS) return status;
    RSL_PRESERVE_RECORD* forImage = nullptr;
    if (wantImage &&
        (status = MinimalArray(adapter, imageVersion, &forImage, imageCount)) != RSL_STATUS_SUCCESS)
        return status;
    if (wantDevice && (status = MinimalArray(adapter, deviceVersion, deviceArray, deviceCount)) !=
                          RSL_STATUS_SUCCESS) {
        PaxFreeAllocatedMemory(forImage, kUnit, __LINE__);
        return status;
    }
    if (wantImage) *imageArray = forImage;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetNvmExcludeArray(void* adapter, const RSL_NVM_IMAGE* image, const RslList* map,
                                  RSL_PRESERVE_RECORD** records, uint32_t* count, uint32_t flags) {
    if (records == nullptr || count == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *records = nullptr;
    *count = 0;
    struct Part {
        const RSL_PRESERVE_RECORD* records = nullptr;
        uint32_t count = 0;
        RSL_PRESERVE_RECORD* owned = nullptr;  // freed at the end
    };
    Part preserve, mapPreserve, exclude, mapExclude;
    auto release = [&]() {
        for (Part* p : {&preserve, &mapPreserve, &exclude, &mapExclude})
            PaxFreeAllocatedMemory(p->owned, kUnit, __LINE__);
    };
    auto fromMap = [&](uint32_t id, Part* part) {
        if (map == nullptr) return RSL_STATUS_SUCCESS;
        RSL_STATUS s = _RslGetEepromOffsetsFromList(map, id, &part->owned, &part->count);
        if (s != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslGetEepromOffsetsFromList error", s);
        part->records = part->owned;
        return s;
    };
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if ((flags & RSL_EXCLUDE_EXCLUDE_SET) != 0) {
        status = _RslGetDefaultNvmExcludeArray(adapter, image, &exclude.records, &exclude.count,
                                               nullptr, nullptr);
        if (status != RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit, "_RslGetDefaultNvmExcludeArray error", status);
        if (status == RSL_STATUS_SUCCESS) status = fromMap(RSL_NVMMAP_ID_EXCLUDE, &mapExclude);
    }
    if (status == RSL_STATUS_SUCCESS && (flags & RSL_EXCLUDE_PRESERVE_SET) != 0) {
        if ((flags & RSL_EXCLUDE_MIN_PRESERVE) != 0) {
            status = _RslGetMinNvmPreserveArray(adapter, image, &preserve.owned, &preserve.count,
                                                nullptr, nullptr);
            preserve.records = preserve.owned;
            if (status != RSL_STATUS_SUCCESS)
                RSL_TRACE(kUnit, "_RslGetMinNvmPreserveArray error", status);
        } else {
            status = _RslGetDefaultNvmPreserveArray(adapter, image, &preserve.records,
                                                    &preserve.count, nullptr, nullptr);
            if (status != RSL_STATUS_SUCCESS)
                RSL_TRACE(kUnit, "_RslGetDefaultNvmPreserveArray error", status);
        }
        if (status == RSL_STATUS_SUCCESS) status = fromMap(RSL_NVMMAP_ID_PRESERVE, &mapPreserve);
    }
    if (status != RSL_STATUS_SUCCESS) {
        release();
        return status;
    }
    uint32_t total = preserve.count + mapPreserve.count + exclude.count + mapExclude.count;
    if (total == 0) {
        release();
        return RSL_STATUS_SUCCESS;
    }
    auto* all = static_cast<RSL_PRESERVE_RECORD*>(
        PaxAllocateMemory(total * sizeof(RSL_PRESERVE_RECORD), kUnit, __LINE__));
    if (all == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        release();
        return RSL_STATUS_NO_MEMORY;
    }
    uint32_t at = 0;
    for (const Part* p : {&preserve, &mapPreserve, &exclude, &mapExclude}) {
        if (p->count != 0)
            std::memcpy(all + at, p->records, p->count * sizeof(RSL_PRESERVE_RECORD));
        at += p->count;
    }
    release();
    *records = all;
    *count = total;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetDefaultCrcCalculationArray(void* adapter, const RSL_NVM_IMAGE* image,
                                             const RSL_NVM_LOCATION** locations, uint32_t* count) {
    uint32_t imageVersion = 0, deviceVersion = 0;
    RSL_STATUS status = ReadVersions(adapter, image, true, false, &imageVersion, &deviceVersion);
    if (status != RSL_STATUS_SUCCESS) return status;
    const RSL_DEVICE_CONFIG* row = nullptr;
    if ((status = RowFor(adapter, imageVersion, &row)) != RSL_STATUS_SUCCESS) return status;
    if (locations != nullptr) *locations = row->CrcCalculationArray;
    if (count != nullptr) *count = row->CrcCalculationArraySize;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslRemoveEepromOffsets(void* adapter, RSL_PRESERVE_RECORD* records, uint32_t* count) {
    if (count == nullptr || (records == nullptr && *count != 0)) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t total = *count;
    uint32_t words = 0;
    if (PaxGetEepromSize(adapter, &words) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        *count = 0;
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < total; ++i) {
        const RSL_PRESERVE_RECORD record = records[i];
        RSL_NVM_OFFSET offset = {};
        RSL_STATUS status = _RslGetNvmLocation(adapter, &record.Location, &offset);
        if (status == RSL_STATUS_POINTER_NOT_SET) {
            RslDebugTrace("Device NVM location (0x%X 0x%X 0x%X) is not used. Skipping.\n",
                          record.Location.Offset1, record.Location.Offset2,
                          record.Location.Offset3);
            offset.Offset = 0;
        } else if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetNvmLocation error", status);
            *count = kept;
            return status;
        }
        if (offset.Offset > words && record.Id != RSL_ID_ANVM_CONFIG) records[kept++] = record;
    }
    *count = kept;
    return RSL_STATUS_SUCCESS;
}
