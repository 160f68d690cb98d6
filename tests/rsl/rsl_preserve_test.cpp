// The device-configuration table and its arrays, checked against the lists they are made from;
// the image handle, pointer words and NVM locations in images and on a simulated adapter; the
// choice of arrays, the section CRCs, the structure version and the VPD offset.
#include "rsl/rsl_preserve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/win/debugout.h"
#include "rsl/rsl_eepmap_file.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/rsl_machine.h"

namespace {

// ---- A record as the lists write it ------------------------------------------------------------

const std::map<RSL_PRESERVE_FUNCTION, std::string>& FunctionNames() {
    static const std::map<RSL_PRESERVE_FUNCTION, std::string> names = {
        {_RslPreserveSection, "section"},
        {_RslPreserveModule2, "module"},
        {_RslPreserveModule2DataLow, "module data low"},
        {_RslPreserveModuleOuiBytes, "OUI bytes"},
        {_RslPreservePortMacAddress, "port MACs"},
        {_RslPreservePhyCapability, "PHY capability"},
        {_RslPreservePhyMapping, "PHY mapping"},
        {_RslPreserveFeatureConfig, "feature config"},
        {_RslPreserveAnvmConfig, "ANVM"},
        {_RslPreservePba, "PBA"},
        {_RslPreserveIscsi, "iSCSI"},
        {_RslPreserveVPD, "VPD"},
        {_RslPreserveVlanConf, "VLAN"},
        {_RslPreserveAltMacAddress, "alt MAC"},
        {_RslPreserveETrackId, "eTrack"},
        {_RslSwqPreserveVpd, "switch VPD"},
    };
    return names;
}

// "id location size[ mask m][ attribute a][ [function]]", the notation of the lists.
std::string Text(const RSL_PRESERVE_RECORD& r) {
    char location[64];
    const RSL_NVM_LOCATION& l = r.Location;
    switch (l.Type) {
        case RSL_LOCATION_DIRECT:
            std::snprintf(location, sizeof location, "word 0x%X", l.Offset1);
            break;
        case RSL_LOCATION_POINTER:
            std::snprintf(location, sizeof location, "pointer 0x%X + 0x%X", l.Offset1, l.Offset2);
            break;
        case RSL_LOCATION_DOUBLE_POINTER:
            std::snprintf(location, sizeof location, "double pointer 0x%X, 0x%X, 0x%X", l.Offset1,
                          l.Offset2, l.Offset3);
            break;
        case RSL_LOCATION_POINTER_PAIR:
            std::snprintf(location, sizeof location, "pair 0x%X + 0x%X", l.Offset1, l.Offset2);
            break;
        case RSL_LOCATION_POINTER_PAIR_HEADER:
            std::snprintf(location, sizeof location, "pair header 0x%X + 0x%X", l.Offset1,
                          l.Offset2);
            break;
        case RSL_LOCATION_FLASH_POINTER:
            std::snprintf(location, sizeof location, "flash pointer 0x%X + 0x%X", l.Offset1,
                          l.Offset2);
            break;
        default:
            std::snprintf(location, sizeof location, "type %u", l.Type);
    }
    std::string text = std::to_string(r.Id) + " " + location + ", " + std::to_string(r.Size);
    char extra[32];
    if (r.Mask != 0xFFFF) {
        std::snprintf(extra, sizeof extra, ", mask 0x%X", r.Mask);
        text += extra;
    }
    if (r.Attribute != 0) text += ", attribute " + std::to_string(r.Attribute);
    if (r.PreserveFunction != nullptr) {
        auto name = FunctionNames().find(r.PreserveFunction);
        text += " [" + (name != FunctionNames().end() ? name->second : "?") + "]";
    }
    if (r.HasValue != 0 || r.Value != 0) text += " (value!)";
    return text;
}

std::vector<uint32_t> Ids(const RSL_PRESERVE_RECORD* records, uint32_t count) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(records[i].Id);
    return ids;
}

std::vector<std::string> Texts(const RSL_PRESERVE_RECORD* records, uint32_t count) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < count; ++i) texts.push_back(Text(records[i]));
    return texts;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> ids;
    for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

std::vector<uint32_t> Cat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> ids;
    for (const auto& p : parts) ids.insert(ids.end(), p.begin(), p.end());
    return ids;
}

const RSL_DEVICE_CONFIG& Row(uint32_t number) {
    return RslDeviceConfigTable[number - 1];
}

const RSL_PRESERVE_RECORD* Find(const RSL_DEVICE_CONFIG& row, uint32_t id) {
    for (uint32_t i = 0; i < row.PreserveArraySize; ++i)
        if (row.PreserveArray[i].Id == id) return &row.PreserveArray[i];
    return nullptr;
}

// ---- The table -----------------------------------------------------------------------------

TEST(DeviceConfigTable, RowsInOrderWithTheirCountsCrcListsAndMinimalIds) {
    const std::vector<uint32_t> min40New = {42, 43, 41, 64, 65, 66, 67, 11, 7, 97, 98};
    const std::vector<uint32_t> min40Old = {42, 43, 41, 11, 7, 97, 98};
    const std::vector<uint32_t> min10 = {9, 2, 3, 11, 8, 7, 6};
    const std::vector<uint32_t> minFour = {2, 3, 4, 5, 11, 6};
    const std::vector<uint32_t> minOne = {1, 11, 6};
    const struct {
        uint32_t macType, version, preserve, exclude, crcList;
        std::vector<uint32_t> minimal;
    } kRows[] = {
        {0x60001, 1, 11, 0, 0, {133, 134}},
        {0x60001, 2, 11, 0, 0, {133, 134}},
        {0x50003, 0x1001, 73, 29, 1, {42, 43, 41, 11, 97, 98}},
        {0x50001, 0x3010, 78, 30, 1, min40New},
        {0x50001, 0x3000, 78, 30, 1, min40New},
        {0x50001, 0x2010, 78, 30, 1, min40New},
        {0x50001, 0x2003, 76, 30, 1, min40New},
        {0x50001, 0x2002, 70, 30, 2, min40New},
        {0x50001, 0x2001, 66, 30, 2, min40Old},
        {0x50001, 0x2000, 54, 30, 3, min40Old},
        {0x50001, 0x1000, 60, 30, 3, min40Old},
        {0x30005, 0, 31, 18, 0, min10},
        {0x30006, 0, 31, 18, 0, min10},
        {0x30004, 0, 31, 19, 0, min10},
        {0x30003, 0, 14, 8, 0, min10},
        {0x30002, 0, 14, 2, 0, min10},
        {67, 0, 15, 5, 0, minFour},
        {65, 0, 15, 5, 0, minFour},
        {64, 0, 15, 5, 0, minFour},
        {68, 0, 8, 3, 0, minOne},
        {62, 0, 10, 2, 0, minOne},
    };
    const std::vector<std::string> crcLists[] = {
        {},
        {"1 0x9 0x0 0x0", "2 0xE 0x7 0x0", "2 0xF 0x6 0x0"},
        {"2 0xE 0x7 0x0", "2 0xF 0x6 0x0"},
        {"2 0xE 0x7 0x0"},
    };
    ASSERT_EQ(std::size(kRows), RSL_DEVICE_CONFIG_ROWS);
    for (uint32_t i = 0; i < RSL_DEVICE_CONFIG_ROWS; ++i) {
        const RSL_DEVICE_CONFIG& row = RslDeviceConfigTable[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(row.MacType, kRows[i].macType);
        EXPECT_EQ(row.NvmStructureVersion, kRows[i].version);
        EXPECT_EQ(row.PreserveArraySize, kRows[i].preserve);
        EXPECT_EQ(row.ExcludeArraySize, kRows[i].exclude);
        EXPECT_EQ(row.ExcludeArray == nullptr, kRows[i].exclude == 0);
        std::vector<std::string> crc;
        for (uint32_t c = 0; c < row.CrcCalculationArraySize; ++c) {
            const RSL_NVM_LOCATION& l = row.CrcCalculationArray[c];
            char text[48];
            std::snprintf(text, sizeof text, "%u 0x%X 0x%X 0x%X", l.Type, l.Offset1, l.Offset2,
                          l.Offset3);
            crc.push_back(text);
        }
        EXPECT_EQ(crc, crcLists[kRows[i].crcList]);
        EXPECT_EQ(
            std::vector<uint32_t>(row.MinPreserveIds, row.MinPreserveIds + row.MinPreserveIdsSize),
            kRows[i].minimal);
        // Every minimal Id names a record of the row's own preserve array.
        for (uint32_t id : kRows[i].minimal) EXPECT_NE(Find(row, id), nullptr) << id;
    }
    // 0x2010 shares the 0x3000 array; each Zorva version keeps its own row.
    EXPECT_EQ(Row(5).PreserveArray, Row(6).PreserveArray);
    EXPECT_NE(Row(4).PreserveArray, Row(5).PreserveArray);
}

TEST(DeviceConfigTable, FortyGbePreserveArraysHoldTheirIdsInOrder) {
    const auto modules = std::vector<uint32_t>{44, 63, 64, 65, 66, 67, 61, 62};
    const std::vector<uint32_t> head3010 =
        Cat({{121, 42, 43, 41}, modules, {122, 123, 124, 119, 120}});
    const std::vector<uint32_t> middle = {45, 46, 47, 48, 49, 50, 55, 56, 11, 21, 57, 58,
                                          7,  59, 12, 24, 25, 26, 28, 60, 22, 29, 68, 69};
    const std::vector<uint32_t> tail = Cat({Range(80, 96), Range(97, 107), {108, 109, 110, 112}});
    const struct {
        uint32_t row;
        std::vector<uint32_t> ids;
    } kArrays[] = {
        {4, Cat({head3010, middle, {71, 72, 75, 77, 79}, tail})},
        {5, Cat({head3010, middle, {70, 72, 75, 76, 79}, tail})},
        {7, Cat({head3010, middle, {70, 72, 75, 76, 79}, Range(80, 107), {110, 112}})},
        {8, Cat({{42, 43, 41}, modules, middle, {70, 72, 75, 76, 79}, Range(80, 107), {110, 112}})},
        {9, Cat({{42, 43, 41, 44, 63},
                 {45, 46, 47, 48, 49, 50, 55, 56, 11, 21, 57, 58, 7,
                  59, 12, 24, 25, 26, 28, 60, 22, 29, 61, 62, 68, 69},
                 {70, 72, 75, 76, 79},
                 Range(80, 107),
                 {110, 112}})},
        {10, Cat({{42, 43, 41, 44, 63},
                  {45, 46, 47, 48, 49, 50, 56, 11, 21, 57, 7,  59,
                   12, 24, 25, 26, 28, 60, 22, 29, 61, 62, 68, 69},
                  {70, 72, 74, 76, 79, 80, 81, 82, 85, 86, 89, 90, 93, 94},
                  Range(97, 107)})},
        {11, Cat({{121, 42, 43, 41, 44, 63, 119, 120},
                  {45, 46, 47, 48, 49, 50, 56, 11, 21,  57,  7,   59, 12, 24,
                   25, 26, 28, 60, 22, 29, 61, 62, 122, 124, 123, 68, 69},
                  {70, 72, 74, 76, 78, 80, 81, 82, 85, 86, 89, 90, 93, 94},
                  Range(97, 107)})},
        {3, Cat({{121, 42, 43, 41, 44, 63, 174, 61, 62, 122, 123, 124, 119, 120},
                 {45, 46, 47, 48, 49, 50, 55, 56, 11, 21, 57, 7,
                  59, 12, 24, 25, 28, 60, 29, 10, 68, 69, 72, 78},
                 Range(80, 107),
                 {108, 109, 176, 177, 178, 110, 112}})},
    };
    for (const auto& a : kArrays) {
        const RSL_DEVICE_CONFIG& row = Row(a.row);
        EXPECT_EQ(Ids(row.PreserveArray, row.PreserveArraySize), a.ids) << "row " << a.row;
    }
}

TEST(DeviceConfigTable, RecordsCarryTheirLocationsSizesMasksAndFunctions) {
    const struct {
        uint32_t row;
        const char* text;
    } kRecords[] = {
        {1, "133 flash pointer 0xD + 0x8, 72"},
        {1, "20 flash pointer 0x3D + 0x0, 455 [switch VPD]"},
        {4, "121 pair header 0x7 + 0x1, 1, mask 0x1 [module data low]"},
        {4, "41 pair 0x7 + 0xB, 4 [port MACs]"},
        {4, "67 pair header 0x7 + 0x35, 1 [module]"},
        {4, "120 pointer 0x9 + 0x0, 1 [OUI bytes]"},
        {4, "49 double pointer 0xE, 0x7, 0x8, 5"},
        {4, "60 word 0x34, 2 [eTrack]"},
        {4, "69 pointer 0x48 + 0x3, 1, mask 0xFFEF"},
        {4, "71 pointer 0x48 + 0x3, 1, mask 0x10"},
        {4, "96 pointer 0x48 + 0x16, 1"},
        {4, "99 double pointer 0x48, 0x19, 0x0, 1, attribute 1 [PHY capability]"},
        {4, "107 double pointer 0x48, 0x28, 0x0, 1 [PHY mapping]"},
        {4, "110 pointer 0x49 + 0x0, 1 [feature config]"},
        {5, "76 pointer 0x48 + 0x4, 1, mask 0x400"},
        {9, "61 pointer 0x38 + 0x28, 1 [module]"},
        {9, "62 pointer 0x38 + 0x67, 2"},
        {10, "74 pointer 0x48 + 0x4, 1, mask 0x300"},
        {10, "85 pointer 0x48 + 0x9, 1"},
        {10, "98 double pointer 0x48, 0x10, 0x0, 1 [section]"},
        {10, "102 double pointer 0x48, 0x14, 0x0, 1 [PHY capability]"},
        {10, "103 pointer 0x48 + 0x15, 8"},
        {10, "104 double pointer 0x48, 0x1D, 0x0, 1 [PHY mapping]"},
        {11, "78 double pointer 0x48, 0x5, 0x0, 1 [section]"},
        {11, "124 pointer 0x3B + 0x155, 1, mask 0xF00 [module data low]"},
        {11, "123 pointer 0x3C + 0x1, 1, mask 0x3 [module data low]"},
        // The second 40 GbE type: the functions compute their sizes, but for four records.
        {3, "41 pair 0x7 + 0xB, 4 [port MACs]"},
        {3, "11 word 0x15, 2 [PBA]"},
        {3, "12 pointer 0x2F + 0x0, 512 [VPD]"},
        {3, "60 word 0x34, 2 [eTrack]"},
        {3, "45 double pointer 0xE, 0x3, 0x0, 0 [section]"},
        {3, "61 pair header 0x7 + 0x33, 0 [module]"},
        {3, "62 pair 0x7 + 0x35, 2"},
        {3, "124 pair header 0x7 + 0x3B, 0, mask 0xF00 [module data low]"},
        {3, "174 pair header 0x7 + 0x25, 0 [module]"},
        {3, "10 pointer 0x39 + 0x0, 0 [section]"},
        {3, "100 double pointer 0x48, 0x1A, 0x0, 0 [section]"},
        {3, "28 word 0x33, 1, mask 0xC03F"},
        {3, "80 pointer 0x48 + 0x6, 1, mask 0xFF03"},
        {3, "109 pointer 0x48 + 0x2A, 1, mask 0x1FFF"},
        {3, "178 pointer 0x48 + 0x2F, 1"},
        {12, "136 word 0x1, 1, mask 0x8F0A"},
        {12, "9 pointer 0x6 + 0x4, 4"},
        {12, "6 pointer 0x37 + 0x0, 6 [alt MAC]"},
        {12, "30 word 0x38, 1, mask 0x1EF"},
        {15, "38 pointer 0x7 + 0x1, 1, mask 0x100"},
        {15, "12 pointer 0x2F + 0x0, 128 [VPD]"},
        {16, "29 pointer 0x20 + 0x0, 1 [VLAN]"},
        {17, "34 word 0x124, 1, mask 0x780"},
        {17, "6 pointer 0x37 + 0x0, 12 [alt MAC]"},
        {20, "30 word 0x24, 1, mask 0x480"},
        {20, "12 pointer 0x2F + 0x0, 512 [VPD]"},
        {21, "11 word 0x8, 2"},  // copied as two plain words
        {21, "32 word 0x14, 1, mask 0x480"},
    };
    for (const auto& r : kRecords) {
        const RSL_DEVICE_CONFIG& row = Row(r.row);
        std::vector<std::string> texts = Texts(row.PreserveArray, row.PreserveArraySize);
        EXPECT_NE(std::find(texts.begin(), texts.end(), r.text), texts.end())
            << "row " << r.row << ": " << r.text;
    }
}

TEST(DeviceConfigTable, PreserveArraysOfTheOtherFamilies) {
    const struct {
        uint32_t row;
        std::vector<uint32_t> ids;
    } kArrays[] = {
        {1, Cat({{133, 134}, Range(12, 20)})},
        {12, {136, 9,   165, 166, 125, 126, 127, 38, 39, 2, 128, 130, 3,  129, 131, 163,
              45,  164, 50,  46,  56,  11,  21,  29, 8,  7, 132, 12,  23, 6,   30}},
        {15, {9, 38, 39, 2, 3, 11, 21, 29, 8, 7, 12, 23, 6, 30}},
        {17, {2, 3, 4, 5, 11, 31, 32, 33, 34, 12, 36, 37, 6, 29, 21}},
        {20, {1, 11, 30, 12, 23, 6, 29, 21}},
        {21, {1, 11, 32, 31, 24, 27, 12, 6, 29, 21}},
    };
    for (const auto& a : kArrays) {
        const RSL_DEVICE_CONFIG& row = Row(a.row);
        EXPECT_EQ(Ids(row.PreserveArray, row.PreserveArraySize), a.ids) << "row " << a.row;
    }
    EXPECT_EQ(Row(13).PreserveArray, Row(12).PreserveArray);
    EXPECT_EQ(Row(14).PreserveArray, Row(12).PreserveArray);
    EXPECT_EQ(Row(16).PreserveArray, Row(15).PreserveArray);
    EXPECT_EQ(Row(18).PreserveArray, Row(17).PreserveArray);
    EXPECT_EQ(Row(19).PreserveArray, Row(17).PreserveArray);
}

TEST(DeviceConfigTable, ExcludeArrays) {
    auto words = [](std::initializer_list<const char*> texts) {
        return std::vector<std::string>(texts.begin(), texts.end());
    };
    const std::vector<std::string> fortyHead =
        words({"111 pointer 0x4D + 0x0, 1 [ANVM]", "135 word 0x0, 1", "137 word 0x1, 1",
               "138 word 0x2, 1"});
    const struct {
        uint32_t row;
        std::vector<std::string> texts;
    } kArrays[] = {
        {4, words({"111 pointer 0x4D + 0x0, 1 [ANVM]",
                   "135 word 0x0, 1",
                   "137 word 0x1, 1",
                   "138 word 0x2, 1",
                   "139 word 0x3, 1",
                   "140 word 0x4, 1",
                   "141 word 0x5, 1",
                   "142 word 0x6, 1",
                   "113 pointer 0x6 + 0x0, 1 [section]",
                   "143 word 0x9, 1",
                   "144 word 0xA, 1",
                   "114 pointer 0xA + 0x0, 1 [section]",
                   "145 word 0xB, 1",
                   "147 word 0xD, 1",
                   "115 pointer 0xD + 0x0, 1 [section]",
                   "148 word 0xE, 1",
                   "149 word 0xF, 1",
                   "0 word 0x34, 2",
                   "151 word 0x3A, 1",
                   "116 pointer 0x3A + 0x0, 1 [section]",
                   "175 word 0x3D, 1",
                   "0 word 0x3F, 1",
                   "154 word 0x40, 2",
                   "156 word 0x42, 2",
                   "158 word 0x44, 2",
                   "160 word 0x46, 2",
                   "0 word 0x4A, 1",
                   "118 pointer 0x4A + 0x0, 1 [section]",
                   "162 word 0x4D, 1",
                   "0 word 0x7000, 4096"})},
        {3, words({"111 pointer 0x4D + 0x0, 1 [ANVM]",
                   "135 word 0x0, 1",
                   "137 word 0x1, 1",
                   "138 word 0x2, 1",
                   "140 word 0x4, 1",
                   "141 word 0x5, 1",
                   "142 word 0x6, 1",
                   "113 pointer 0x6 + 0x0, 1 [section]",
                   "143 word 0x9, 1",
                   "145 word 0xB, 1",
                   "146 word 0xC, 1",
                   "147 word 0xD, 1",
                   "115 pointer 0xD + 0x0, 1 [section]",
                   "148 word 0xE, 1",
                   "149 word 0xF, 1",
                   "60 word 0x34, 2",
                   "151 word 0x3A, 1",
                   "116 pointer 0x3A + 0x0, 1 [section]",
                   "175 word 0x3D, 1",
                   "0 word 0x3F, 1",
                   "154 word 0x40, 2",
                   "160 word 0x42, 2",
                   "158 word 0x44, 2",
                   "156 word 0x46, 2",
                   "162 word 0x4D, 1",
                   "0 word 0x4F, 1",
                   "118 pointer 0x4F + 0x0, 1 [section]",
                   "152 word 0x53, 1",
                   "0 word 0x7000, 4096"})},
        {12,
         words({"0 word 0x0, 1", "0 word 0x1, 1, mask 0x70F5", "168 pointer 0x3 + 0x0, 1 [section]",
                "0 word 0x4, 1", "169 pointer 0x4 + 0x0, 1 [section]", "0 word 0x5, 1",
                "170 pointer 0xB + 0x0, 1 [section]", "171 pointer 0xC + 0x0, 1 [section]",
                "172 pointer 0xD + 0x0, 1 [section]", "173 pointer 0xE + 0x0, 1 [section]",
                "0 word 0x3A, 1", "0 word 0x3F, 1", "0 word 0x40, 1", "0 word 0x41, 1",
                "0 word 0x42, 1", "167 pointer 0x42 + 0x0, 1 [section]", "0 word 0x45, 1",
                "0 word 0x50, 1"})},
        {14, words({"0 word 0x0, 1", "0 word 0x1, 1, mask 0x70F5", "0 word 0x2, 1",
                    "168 pointer 0x3 + 0x0, 1 [section]", "0 word 0x4, 1", "0 word 0x5, 1",
                    "170 pointer 0xB + 0x0, 1 [section]", "171 pointer 0xC + 0x0, 1 [section]",
                    "172 pointer 0xD + 0x0, 1 [section]", "173 pointer 0xE + 0x0, 1 [section]",
                    "0 word 0x3A, 1", "0 word 0x3F, 1", "0 word 0x40, 1", "0 word 0x41, 1",
                    "0 word 0x42, 1", "167 pointer 0x42 + 0x0, 1 [section]", "0 word 0x43, 1",
                    "0 word 0x45, 1", "0 word 0x50, 1"})},
        {15, words({"0 word 0x0, 1", "0 word 0x1, 1", "0 word 0x4, 1", "0 word 0x5, 1",
                    "0 word 0xF, 1", "0 word 0x38, 1", "0 word 0x3E, 1", "0 word 0x3F, 1"})},
        {16, words({"0 word 0x0, 1, mask 0xF00", "0 word 0x3F, 1"})},
        {17, words({"0 word 0x12, 1, mask 0x3C00", "0 word 0x3F, 1", "0 word 0xBF, 1",
                    "0 word 0xFF, 1", "0 word 0x13F, 1"})},
        {20, words({"0 word 0x10, 1", "0 word 0x3F, 1", "0 word 0x40, 1"})},
        {21, words({"0 word 0x12, 1, mask 0x3C00", "0 word 0x3F, 1"})},
    };
    for (const auto& a : kArrays) {
        const RSL_DEVICE_CONFIG& row = Row(a.row);
        EXPECT_EQ(Texts(row.ExcludeArray, row.ExcludeArraySize), a.texts) << "row " << a.row;
    }
    for (uint32_t row = 5; row <= 11; ++row) EXPECT_EQ(Row(row).ExcludeArray, Row(4).ExcludeArray);
    EXPECT_EQ(Row(13).ExcludeArray, Row(12).ExcludeArray);
}

TEST(DeviceConfigTable, ThirteenMacTypesAreSupported) {
    const uint32_t kSupported[] = {0x60001, 0x50001, 0x50003, 0x30002, 0x30003, 0x30004, 0x30005,
                                   0x30006, 62,      64,      65,      67,      68};
    for (uint32_t m : kSupported) EXPECT_TRUE(_RslIsSupportedMacType(m)) << m;
    for (uint32_t m : {0u, 0x60002u, 0x30001u, 0x70001u, 63u, 66u, 0x90002u})
        EXPECT_FALSE(_RslIsSupportedMacType(m)) << m;
    EXPECT_TRUE(_RslIsFtyMacType(0x50003));
    EXPECT_FALSE(_RslIsFtyMacType(0x60001));
}

// ---- Image handle and locations --------------------------------------------------------------

// One test adapter of the NVM test family, answering the MAC type a test names.
class Adapter {
  public:
    explicit Adapter(uint32_t macType, std::vector<uint16_t> eeprom = rsltest::Eeprom({}),
                     uint32_t familyIndex = 0, bool flash = false, uint32_t eepromKind = 1) {
        paxtest::NvmFamily::Options options;
        options.macType = macType;
        options.eepromKind = eepromKind;
        machine_ = std::make_unique<rsltest::Machine>(
            std::vector<rsltest::Function>{
                {"0000:03:00.0", rsltest::kTestDevice, 1, true, std::move(eeprom), flash}},
            options, familyIndex);
        if (machine_->ok()) handle_ = machine_->Open(0);
    }
    void* get() const { return handle_; }
    const rsltest::Machine& machine() const { return *machine_; }

  private:
    std::unique_ptr<rsltest::Machine> machine_;
    void* handle_ = nullptr;
};

RSL_NVM_LOCATION Loc(uint32_t type, uint32_t o1, uint32_t o2 = 0, uint32_t o3 = 0,
                     uint32_t o4 = 0) {
    return {type, o1, o2, o3, o4};
}

RSL_NVM_IMAGE Handle(uint32_t kind, std::vector<uint8_t>& bytes, uint32_t size) {
    return {kind, bytes.data(), size, 0};
}

TEST(ImageHandle, AccessorsStayInsideTheImage) {
    std::vector<uint8_t> bytes = {0x34, 0x12, 0x78, 0x56, 0x01, 0x20, 0x00, 0xAB};
    RSL_NVM_IMAGE b = Handle(RSL_IMAGE_BYTES, bytes, 8);
    RSL_NVM_IMAGE m = Handle(RSL_IMAGE_MODULE, bytes, 8);
    RSL_NVM_IMAGE w = Handle(RSL_IMAGE_WORDS, bytes, 4);
    RSL_NVM_IMAGE odd = Handle(9, bytes, 8);
    uint16_t v16 = 0;
    uint8_t v8 = 0;
    uint32_t v32 = 0;
    const struct {
        const char* what;
        RSL_STATUS status;
        uint32_t value;
        std::function<RSL_STATUS(uint32_t*)> read;
    } kCases[] = {
        {"word 1 of bytes", 0, 0x5678,
         [&](uint32_t* v) {
             RSL_STATUS s = _RslGetImageValue16(&b, 1, &v16);
             *v = v16;
             return s;
         }},
        {"word 3 of a module", 0, 0xAB00,
         [&](uint32_t* v) {
             RSL_STATUS s = _RslGetImageValue16(&m, 3, &v16);
             *v = v16;
             return s;
         }},
        {"word 4 of 8 bytes", 109, 0,
         [&](uint32_t* v) {
             *v = 0;
             return _RslGetImageValue16(&b, 4, &v16);
         }},
        {"word 4 of 4 words", 109, 0,
         [&](uint32_t* v) {
             *v = 0;
             return _RslGetImageValue16(&w, 4, &v16);
         }},
        {"an unknown kind", 101, 0,
         [&](uint32_t* v) {
             *v = 0;
             return _RslGetImageValue16(&odd, 0, &v16);
         }},
        {"byte 7", 0, 0xAB,
         [&](uint32_t* v) {
             RSL_STATUS s = _RslGetImageValue8(&b, 7, &v8);
             *v = v8;
             return s;
         }},
        {"byte 8", 109, 0,
         [&](uint32_t* v) {
             *v = 0;
             return _RslGetImageValue8(&b, 8, &v8);
         }},
        {"bytes of a word image", 101, 0,
         [&](uint32_t* v) {
             *v = 0;
             return _RslGetImageValue8(&w, 0, &v8);
         }},
        {"24-bit big-endian", 0, 0x012000,
         [&](uint32_t* v) { return _RslGetImageValue24(&b, 4, v); }},
        {"24 bits at the end", 0, 0x2000AB,
         [&](uint32_t* v) { return _RslGetImageValue24(&b, 5, v); }},
        {"24 bits past the end", 109, 0,
         [&](uint32_t* v) {
             *v = 0;
             return _RslGetImageValue24(&b, 6, &v32);
         }},
        {"32-bit big-endian", 0, 0x12785601,
         [&](uint32_t* v) { return _RslGetImageValue32(&b, 1, v); }},
        {"32 bits past the end", 109, 0,
         [&](uint32_t* v) {
             *v = 0;
             return _RslGetImageValue32(&b, 5, &v32);
         }},
    };
    for (const auto& c : kCases) {
        uint32_t value = 0;
        EXPECT_EQ(c.read(&value), c.status) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
    EXPECT_EQ(_RslGetImageValue32(&b, 0, &v32), 0u);
    EXPECT_EQ(v32, 0x34127856u);
    EXPECT_EQ(_RslSetImageValue16(&m, 4, 1), RSL_STATUS_OFFSET_OUT_OF_RANGE);
    EXPECT_EQ(_RslSetImageValue16(&m, 0, 0xBEEF), 0u);
    EXPECT_EQ(bytes[0], 0xEF);
    EXPECT_EQ(bytes[1], 0xBE);
}

TEST(ImageHandle, TheActiveShadowRamBankIsFoundInsideTheImage) {
    Adapter adapter(0x30004, rsltest::Eeprom({}), 3);
    ASSERT_NE(adapter.get(), nullptr) << adapter.machine().error();
    constexpr uint32_t kBank = 0x4000;
    std::vector<uint8_t> image(2 * kBank, 0);
    image[0] = 0x80;      // bank 0 invalid
    image[kBank] = 0x40;  // bank 1 valid
    image[kBank + 10] = 0x55;
    RSL_NVM_IMAGE h = {};
    ASSERT_EQ(_RslInitializeImageHandle(adapter.get(), RSL_IMAGE_SHADOW_RAM, image.data(),
                                        static_cast<uint32_t>(image.size()), &h),
              0u);
    EXPECT_EQ(h.BankOffset, kBank);
    uint16_t word = 0;
    ASSERT_EQ(_RslGetImageValue16(&h, 5, &word), 0u);
    EXPECT_EQ(word, 0x55);  // word kBank / 2 + 5

    image[kBank] = 0xC0;  // neither bank signed 01
    EXPECT_EQ(_RslInitializeImageHandle(adapter.get(), RSL_IMAGE_SHADOW_RAM, image.data(),
                                        static_cast<uint32_t>(image.size()), &h),
              RSL_STATUS_IMAGE_DOES_NOT_FIT);
    // An image that ends inside the second bank: its signature is not read from beyond.
    image[0] = 0x80;
    image[kBank] = 0x40;
    EXPECT_EQ(
        _RslInitializeImageHandle(adapter.get(), RSL_IMAGE_SHADOW_RAM, image.data(), kBank, &h),
        RSL_STATUS_IMAGE_DOES_NOT_FIT);
    EXPECT_EQ(_RslInitializeImageHandle(adapter.get(), RSL_IMAGE_BYTES, image.data(), kBank, &h),
              0u);
    EXPECT_EQ(h.BankOffset, 0u);
}

TEST(ImageHandle, BanksByMacType) {
    const struct {
        uint32_t macType;
        uint32_t familyIndex;
        RSL_STATUS status;
    } kCases[] = {{0x60001, 6, RSL_STATUS_NO_BANKS}, {0x30002, 3, RSL_STATUS_BAD_ARGUMENT}};
    std::vector<uint8_t> image(0x100, 0x40);
    for (const auto& c : kCases) {
        Adapter adapter(c.macType, rsltest::Eeprom({}), c.familyIndex);
        ASSERT_NE(adapter.get(), nullptr);
        uint32_t bank = 7;
        EXPECT_EQ(_RslGetOffsetToActiveEepromBank(adapter.get(), image.data(), 0x100, &bank),
                  c.status)
            << std::hex << c.macType;
    }
}

TEST(NvmLocation, PointerWordsAndLocationTypesInAnImage) {
    // Word images: the pointer rules of the 10 GbE family (sector pointers) and of the 1 GbE.
    auto ten = std::make_unique<Adapter>(0x30002, rsltest::Eeprom({}), 3);
    ASSERT_NE(ten->get(), nullptr) << ten->machine().error();
    std::vector<uint16_t> words(0x2000, 0);
    words[0x10] = 0x0020;  // pointer to 0x20
    words[0x22] = 0x0006;  // P(0x22) = 6 -> double pointer 0x22 + 6 + m
    words[0x2A] = 0x0002;  // P(0x2A) = 2 -> triple pointer 0x2A + 2 + n
    words[0x30] = 0x0100;  // pair at 0x30, 0x31
    words[0x31] = 0x0023;
    words[0x11] = 0xFFFF;
    words[0x12] = 0x7FFF;
    words[0x13] = 0x8003;  // three 4 KB sectors on the 10 GbE family
    words[0x14] = 0x0000;  // a valid pointer to word 0
    words[0x15] = 0x0030;
    std::vector<uint8_t> raw(reinterpret_cast<uint8_t*>(words.data()),
                             reinterpret_cast<uint8_t*>(words.data()) + 2 * words.size());
    RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, raw.data(), static_cast<uint32_t>(words.size()), 0};
    const struct {
        RSL_NVM_LOCATION location;
        RSL_STATUS status;
        uint32_t type, offset;
    } kCases[] = {
        {Loc(RSL_LOCATION_DIRECT, 0x1FFF), 0, RSL_OFFSET_WORD, 0x1FFF},
        {Loc(RSL_LOCATION_DIRECT, 0x2000), RSL_STATUS_OFFSET_OUT_OF_RANGE, RSL_OFFSET_WORD, 0x2000},
        {Loc(RSL_LOCATION_POINTER, 0x10, 2), 0, RSL_OFFSET_WORD, 0x22},
        {Loc(RSL_LOCATION_DOUBLE_POINTER, 0x10, 2, 1), 0, RSL_OFFSET_WORD, 0x22 + 6 + 1},
        {Loc(RSL_LOCATION_TRIPLE_POINTER, 0x10, 2, 2, 5), 0, RSL_OFFSET_WORD, 0x2A + 2 + 5},
        {Loc(RSL_LOCATION_POINTER_PAIR, 0x15, 0), 0, RSL_OFFSET_WORD, 0x123},
        {Loc(RSL_LOCATION_POINTER_PAIR_HEADER, 0x15, 0), 0, RSL_OFFSET_WORD, 0x120},
        {Loc(RSL_LOCATION_POINTER, 0x11, 0), RSL_STATUS_POINTER_NOT_SET, 0, 0},
        {Loc(RSL_LOCATION_POINTER, 0x12, 0), RSL_STATUS_POINTER_NOT_SET, 0, 0},
        {Loc(RSL_LOCATION_POINTER, 0x13, 1), 0, RSL_OFFSET_WORD, 0x1801},
        {Loc(RSL_LOCATION_POINTER, 0x14, 7), 0, RSL_OFFSET_WORD, 7},
        {Loc(RSL_LOCATION_POINTER, 0x2000, 0), RSL_STATUS_OFFSET_OUT_OF_RANGE, 0, 0},
        {Loc(99, 0), RSL_STATUS_BAD_ARGUMENT, 0, 0},
    };
    for (const auto& c : kCases) {
        RSL_NVM_OFFSET offset = {};
        EXPECT_EQ(_RslGetNvmLocationFromBuffer(ten->get(), &image, &c.location, &offset), c.status)
            << "type " << c.location.Type << " at 0x" << std::hex << c.location.Offset1;
        if (c.status == 0 || c.status == RSL_STATUS_OFFSET_OUT_OF_RANGE) {
            if (c.type != 0 || c.offset != 0) {
                EXPECT_EQ(offset.Type, c.type);
                EXPECT_EQ(offset.Offset, c.offset);
            }
        }
    }
    // The same sector pointer on a 1 GbE adapter drops bit 15.
    ten.reset();
    Adapter one(62, rsltest::Eeprom({}), 0);
    ASSERT_NE(one.get(), nullptr);
    uint32_t pointer = 0x8003;
    EXPECT_EQ(_RslValidateNvmPointer(one.get(), &pointer), 0u);
    EXPECT_EQ(pointer, 3u);
    RSL_NVM_IMAGE bad = image;
    bad.Kind = 7;
    RSL_NVM_OFFSET offset = {};
    RSL_NVM_LOCATION direct = Loc(RSL_LOCATION_DIRECT, 1);
    EXPECT_EQ(_RslGetNvmLocationFromBuffer(one.get(), &bad, &direct, &offset),
              RSL_STATUS_IMAGE_DOES_NOT_FIT);
}

TEST(NvmLocation, ARecordIsInsideOnlyWhenAllItsDataFits) {
    Adapter adapter(62, rsltest::Eeprom({}), 0);
    ASSERT_NE(adapter.get(), nullptr);
    std::vector<uint8_t> bytes(0x40, 0);
    bytes[0x10] = 0x00;  // flash pointer 0x000030
    bytes[0x11] = 0x00;
    bytes[0x12] = 0x30;
    bytes[0x20] = bytes[0x21] = bytes[0x22] = 0xFF;  // an erased flash pointer
    RSL_NVM_IMAGE image = Handle(RSL_IMAGE_BYTES, bytes, 0x40);
    const struct {
        RSL_NVM_LOCATION location;
        uint32_t size;
        RSL_STATUS status;
    } kCases[] = {
        {Loc(RSL_LOCATION_DIRECT_BYTE, 0x3F), 1, 0},
        {Loc(RSL_LOCATION_DIRECT_BYTE, 0x40), 1, RSL_STATUS_OFFSET_OUT_OF_RANGE},  // at the size
        {Loc(RSL_LOCATION_DIRECT_BYTE, 0x38), 8, 0},
        {Loc(RSL_LOCATION_DIRECT_BYTE, 0x38), 9, RSL_STATUS_OFFSET_OUT_OF_RANGE},  // runs past
        {Loc(RSL_LOCATION_FLASH_POINTER, 0x10, 0x8), 8, 0},
        {Loc(RSL_LOCATION_FLASH_POINTER, 0x10, 0x8), 9, RSL_STATUS_OFFSET_OUT_OF_RANGE},
        {Loc(RSL_LOCATION_FLASH_POINTER, 0x20, 0), 1, RSL_STATUS_POINTER_NOT_SET},  // no such data
        {Loc(RSL_LOCATION_DIRECT, 0x1F), 1, 0},
        {Loc(RSL_LOCATION_DIRECT, 0x1F), 2, RSL_STATUS_OFFSET_OUT_OF_RANGE},
        {Loc(RSL_LOCATION_DIRECT, 0x18), 0, 0},
    };
    for (const auto& c : kCases) {
        RSL_PRESERVE_RECORD record = {};
        record.Location = c.location;
        record.Size = c.size;
        RSL_NVM_OFFSET offset = {};
        EXPECT_EQ(_RslGetRecordLocationFromBuffer(adapter.get(), &image, &record, &offset),
                  c.status)
            << "type " << c.location.Type << " at 0x" << std::hex << c.location.Offset1 << " size "
            << std::dec << c.size;
    }
    RSL_NVM_LOCATION pointer = Loc(RSL_LOCATION_FLASH_POINTER, 0x10, 0);
    RSL_NVM_OFFSET offset = {};
    ASSERT_EQ(_RslGetNvmLocationFromBuffer(adapter.get(), &image, &pointer, &offset), 0u);
    EXPECT_EQ(offset.Type, RSL_OFFSET_BYTE);
    EXPECT_EQ(offset.Offset, 0x30u);
}

TEST(NvmLocation, OnTheAdapterEepromAndFlash) {
    // A 1024-word EEPROM (2 KiB of NVM on a word-addressed adapter): pointer word 0x20 = 0x40.
    Adapter adapter(62, rsltest::Eeprom({{0x20, 0x0040}, {0x40, 0x1234}, {0x41, 0x5678}}), 0, true);
    ASSERT_NE(adapter.get(), nullptr) << adapter.machine().error();
    const struct {
        RSL_NVM_LOCATION location;
        uint32_t size;
        RSL_STATUS status;
        uint32_t offset;
    } kCases[] = {
        {Loc(RSL_LOCATION_POINTER, 0x20, 1), 1, 0, 0x41},
        {Loc(RSL_LOCATION_DIRECT, 0x3FF), 1, 0, 0x3FF},
        {Loc(RSL_LOCATION_DIRECT, 0x3FF), 2, RSL_STATUS_OFFSET_OUT_OF_RANGE, 0x3FF},
        {Loc(RSL_LOCATION_DIRECT, 0x400), 1, RSL_STATUS_OFFSET_OUT_OF_RANGE, 0x400},
        {Loc(RSL_LOCATION_POINTER, 0x21, 0), 1, RSL_STATUS_POINTER_NOT_SET, 0},
    };
    for (const auto& c : kCases) {
        RSL_PRESERVE_RECORD record = {};
        record.Location = c.location;
        record.Size = c.size;
        RSL_NVM_OFFSET offset = {};
        EXPECT_EQ(_RslGetRecordLocation(adapter.get(), &record, &offset), c.status)
            << std::hex << c.location.Offset1;
        if (c.status != RSL_STATUS_POINTER_NOT_SET) {
            EXPECT_EQ(offset.Offset, c.offset);
        }
    }

    RSL_NVM_IMAGE read = {};
    ASSERT_EQ(_RslReadNvmBuffer(adapter.get(), RSL_OFFSET_WORD, 0x40, 2, &read), 0u);
    EXPECT_EQ(read.Kind, RSL_IMAGE_WORDS);
    uint16_t word = 0;
    EXPECT_EQ(_RslGetImageValue16(&read, 1, &word), 0u);
    EXPECT_EQ(word, 0x5678);
    _RslFreeNvmBuffer(&read);
    EXPECT_EQ(read.Data, nullptr);
    // Byte offsets are refused on a word-addressed adapter, even for data in flash.
    EXPECT_EQ(_RslReadNvmBuffer(adapter.get(), RSL_OFFSET_BYTE, 0x10000, 4, &read),
              RSL_STATUS_BAD_ARGUMENT);
    // A word offset beyond the EEPROM reads flash bytes (erased here).
    ASSERT_EQ(_RslReadNvmBuffer(adapter.get(), RSL_OFFSET_WORD, 0x8000, 2, &read), 0u);
    EXPECT_EQ(read.Kind, RSL_IMAGE_BYTES);
    EXPECT_EQ(read.Size, 4u);
    EXPECT_EQ(std::vector<uint8_t>(read.Data, read.Data + 4), std::vector<uint8_t>(4, 0xFF));
    _RslFreeNvmBuffer(&read);
    uint32_t pointer = 0;
    EXPECT_EQ(_RslReadNvmPointer(adapter.get(), 0x20, 1, &pointer), 0u);
    EXPECT_EQ(pointer, 0x40u);
    EXPECT_EQ(_RslReadNvmPointer(adapter.get(), 0x21, 1, &pointer), RSL_STATUS_POINTER_NOT_SET);
}

// Flash ownership is given back after a flash read also where the family had none to give
// ("Not Implemented"): the core answers that release itself, with its warning.
TEST(NvmLocation, AFlashReadReleasesOwnershipAlsoWhereTakingItIsNotImplemented) {
    struct Case {
        bool ownership;
        uint32_t releases;
        bool warned;
    } cases[] = {{true, 1, false}, {false, 0, true}};
    for (const Case& c : cases) {
        paxtest::NvmFamily::Options options;
        options.macType = 62;
        options.ownership = c.ownership;
        rsltest::Machine machine(
            {{"0000:03:00.0", rsltest::kTestDevice, 1, true, rsltest::Eeprom({}), true}}, options,
            0);
        ASSERT_TRUE(machine.ok()) << machine.error();
        void* adapter = machine.Open(0);
        ASSERT_NE(adapter, nullptr);
        const uint32_t before = paxtest::NvmFamily::Releases();
        win::DebugOutputCapture debugger;
        PaxSetDebugMask(PAX_DEBUG_FLASH);
        RSL_NVM_IMAGE read = {};
        ASSERT_EQ(_RslReadNvmBuffer(adapter, RSL_OFFSET_WORD, 0x8000, 2, &read), 0u);
        PaxSetDebugMask(0);
        _RslFreeNvmBuffer(&read);
        EXPECT_EQ(paxtest::NvmFamily::Releases() - before, c.releases) << c.ownership;
        EXPECT_EQ(debugger.Text().find("release flash ownership that was not acquired") !=
                      std::string::npos,
                  c.warned)
            << c.ownership;
    }
}

// ---- Arrays for an adapter and an image ------------------------------------------------------

TEST(PreserveArrays, RecordsAndArraysForAnAdapter) {
    Adapter adapter(67, rsltest::Eeprom({}), 0);
    ASSERT_NE(adapter.get(), nullptr);
    RSL_PRESERVE_RECORD record = {};
    record.Id = 0xABCD;
    EXPECT_EQ(_RslGetPreserveRecord(adapter.get(), 0, 999, &record), RSL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(record.Id, 0xABCDu);  // left alone
    ASSERT_EQ(_RslGetPreserveRecord(adapter.get(), 0, 6, &record), 0u);
    EXPECT_EQ(Text(record), "6 pointer 0x37 + 0x0, 12 [alt MAC]");
    EXPECT_EQ(_RslGetPreserveRecord(adapter.get(), 5, 6, &record), RSL_STATUS_BAD_ARGUMENT);

    // Minimal preservation of a four-port adapter: the port addresses, PBA, alternate MACs.
    std::vector<uint16_t> words(16, 0);
    RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(words.data()), 16, 0};
    RSL_PRESERVE_RECORD* forImage = nullptr;
    RSL_PRESERVE_RECORD* forDevice = nullptr;
    uint32_t imageCount = 0, deviceCount = 0;
    ASSERT_EQ(_RslGetMinNvmPreserveArray(adapter.get(), &image, &forImage, &imageCount, &forDevice,
                                         &deviceCount),
              0u);
    EXPECT_EQ(Ids(forImage, imageCount), (std::vector<uint32_t>{2, 3, 4, 5, 11, 6}));
    EXPECT_EQ(Ids(forDevice, deviceCount), (std::vector<uint32_t>{2, 3, 4, 5, 11, 6}));
    PaxFreeAllocatedMemory(forImage, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(forDevice, __FILE__, __LINE__);

    RSL_PRESERVE_RECORD small[3];
    uint32_t capacity = 3;
    EXPECT_EQ(_RslCopyPreserveNvmRecords(adapter.get(), &Row(17), small, &capacity),
              RSL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(capacity, 0u);

    // The default arrays, whatever the image holds.
    const RSL_PRESERVE_RECORD* a = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(_RslGetDefaultNvmPreserveArray(adapter.get(), &image, &a, &n, nullptr, nullptr), 0u);
    EXPECT_EQ(a, Row(17).PreserveArray);
    EXPECT_EQ(n, 15u);

    // Flags 12 without a map: the preserve array, then the exclude array.
    RSL_PRESERVE_RECORD* all = nullptr;
    ASSERT_EQ(_RslGetNvmExcludeArray(adapter.get(), &image, nullptr, &all, &n,
                                     RSL_EXCLUDE_PRESERVE_SET | RSL_EXCLUDE_EXCLUDE_SET),
              0u);
    ASSERT_EQ(n, 20u);
    EXPECT_EQ(Texts(all, n)[0], Text(Row(17).PreserveArray[0]));
    EXPECT_EQ(Texts(all, n)[15], "0 word 0x12, 1, mask 0x3C00");
    PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
    // Flag 2 with 4: the minimal preserve records.
    ASSERT_EQ(_RslGetNvmExcludeArray(adapter.get(), &image, nullptr, &all, &n,
                                     RSL_EXCLUDE_PRESERVE_SET | RSL_EXCLUDE_MIN_PRESERVE),
              0u);
    EXPECT_EQ(Ids(all, n), (std::vector<uint32_t>{2, 3, 4, 5, 11, 6}));
    PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
    EXPECT_EQ(_RslGetNvmExcludeArray(adapter.get(), &image, nullptr, &all, &n, 0), 0u);
    EXPECT_EQ(all, nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(PreserveArrays, TheMapsRecordsJoinInTheirPlaces) {
    Adapter adapter(68, rsltest::Eeprom({}), 0);
    ASSERT_NE(adapter.get(), nullptr);
    auto nvm = [](uint32_t id, uint32_t word) {
        RSL_NVMMAP_RECORD r = {};
        r.Id = id;
        r.RecordKind = RSL_NVMMAP_RECORD_NVM;
        r.Nvm.Location = Loc(RSL_LOCATION_DIRECT, word);
        r.Nvm.Size = 1;
        r.Nvm.Mask = 0xFFFF;
        r.Nvm.Id = word;
        return r;
    };
    RslList map = {};
    for (const RSL_NVMMAP_RECORD& r :
         {nvm(RSL_NVMMAP_ID_EXCLUDE, 0x501), nvm(RSL_NVMMAP_ID_PRESERVE, 0x502),
          nvm(RSL_NVMMAP_ID_OVERWRITE, 0x503), nvm(RSL_NVMMAP_ID_PRESERVE, 0x504)})
        ASSERT_EQ(RslListAddItemData(&map, &r, sizeof r), 0u);
    std::vector<uint16_t> words(16, 0);
    RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(words.data()), 16, 0};
    RSL_PRESERVE_RECORD* all = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(_RslGetNvmExcludeArray(adapter.get(), &image, &map, &all, &n,
                                     RSL_EXCLUDE_PRESERVE_SET | RSL_EXCLUDE_EXCLUDE_SET),
              0u);
    EXPECT_EQ(Ids(all, n),
              (std::vector<uint32_t>{1, 11, 30, 12, 23, 6, 29, 21, 0x502, 0x504, 0, 0, 0, 0x501}));
    PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
    RslListRemoveAllItems(&map);
}

TEST(PreserveArrays, OnlyRecordsBeyondTheShadowRamRemainForTheFlashComparison) {
    // A Shadow RAM of 1024 words in front of a 1 MiB flash: words 0x30 and 0x31 point beyond
    // it, word 0x32 inside it, word 0x33 is not set.
    Adapter adapter(0x50001, rsltest::Eeprom({{0x30, 0x0500}, {0x31, 0x0401}, {0x32, 0x0100}}), 5,
                    true, 2);
    ASSERT_NE(adapter.get(), nullptr) << adapter.machine().error();
    auto record = [](uint32_t id, uint32_t pointer) {
        RSL_PRESERVE_RECORD r = {};
        r.Location = Loc(RSL_LOCATION_POINTER, pointer);
        r.Size = 1;
        r.Id = id;
        return r;
    };
    RSL_PRESERVE_RECORD records[] = {record(1, 0x30), record(111, 0x30), record(2, 0x32),
                                     record(3, 0x33), record(4, 0x31)};
    uint32_t count = 5;
    ASSERT_EQ(_RslRemoveEepromOffsets(adapter.get(), records, &count), 0u);
    EXPECT_EQ(Ids(records, count), (std::vector<uint32_t>{1, 4}));  // never the ANVM (111)
}

// ---- CRCs, structure versions, VPD offsets ---------------------------------------------------

TEST(NvmCrc, SectionsGetTheirCrcByteAfterTheCoveredWords) {
    EXPECT_EQ(_RslCrc8(reinterpret_cast<const uint8_t*>("123456789"), 9, 0), 0xF4);
    Adapter adapter(0x50001, rsltest::Eeprom({}), 5);
    ASSERT_NE(adapter.get(), nullptr);
    std::vector<uint16_t> words(0x100, 0);
    words[0x9] = 0x0040;   // pointer to a section of length 2 at 0x40
    words[0x40] = 0x0002;  // covers 0x40, 0x41; the CRC goes into the low byte of 0x42
    words[0x41] = 0x3132;
    words[0x42] = 0xAB00;
    words[0xE] = 0xFFFF;  // not set: skipped
    words[0xF] = 0x0050;
    words[0x56] = 0x0004;  // P(0x50 + 6) = 4 -> section at 0x5A
    words[0x5A] = 0x0001;
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(words.data()),
                               reinterpret_cast<uint8_t*>(words.data()) + 0x200);
    RSL_NVM_IMAGE image = Handle(RSL_IMAGE_MODULE, bytes, 0x200);
    const RSL_NVM_LOCATION* list = nullptr;
    uint32_t count = 0;
    RSL_NVM_LOCATION locations[] = {Loc(RSL_LOCATION_POINTER, 0x9, 0),
                                    Loc(RSL_LOCATION_DOUBLE_POINTER, 0xE, 7, 0),
                                    Loc(RSL_LOCATION_DOUBLE_POINTER, 0xF, 6, 0)};
    list = locations;
    count = 3;
    ASSERT_EQ(_RslCalculateNvmCrc(adapter.get(), &image, list, count), 0u);
    uint16_t word = 0;
    const uint8_t first[] = {0x02, 0x00, 0x32, 0x31};
    ASSERT_EQ(_RslGetImageValue16(&image, 0x42, &word), 0u);
    EXPECT_EQ(word, 0xAB00 | _RslCrc8(first, 4, 0));
    const uint8_t second[] = {0x01, 0x00};
    ASSERT_EQ(_RslGetImageValue16(&image, 0x5B, &word), 0u);
    EXPECT_EQ(word, _RslCrc8(second, 2, 0));
    EXPECT_EQ(_RslCalculateNvmCrc(adapter.get(), &image, nullptr, 0), 0u);
}

TEST(NvmStructure, VersionsChooseTheRowsAndAnUnknownOneIsRefused) {
    rsltest::LogCapture log;
    Adapter adapter(0x50001, rsltest::Eeprom({{0x2B, 0x2003}}), 5);
    ASSERT_NE(adapter.get(), nullptr);
    std::vector<uint16_t> words(0x100, 0);
    words[0x2B] = 0x2004;
    RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(words.data()), 0x100, 0};
    EXPECT_EQ(_RslValidateNvmStructureVersion(adapter.get(), &image), RSL_STATUS_UNSUPPORTED_NVM);
    EXPECT_NE(log.Text().find("RSL_WARNING: Not supported NVM structure in image [0x2004]\n"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find("on device"), std::string::npos);
    words[0x2B] = 0x2010;
    EXPECT_EQ(_RslValidateNvmStructureVersion(adapter.get(), &image), 0u);
    uint32_t version = 0;
    EXPECT_EQ(_RslGetNvmStruct(adapter.get(), &version), 0u);
    EXPECT_EQ(version, 0x2003u);
    // The image's row for the image array, the adapter's for the adapter array.
    const RSL_PRESERVE_RECORD *forImage = nullptr, *forDevice = nullptr;
    uint32_t n = 0, m = 0;
    ASSERT_EQ(_RslGetDefaultNvmPreserveArray(adapter.get(), &image, &forImage, &n, &forDevice, &m),
              0u);
    EXPECT_EQ(forImage, Row(6).PreserveArray);
    EXPECT_EQ(forDevice, Row(7).PreserveArray);
    const RSL_NVM_LOCATION* crc = nullptr;
    ASSERT_EQ(_RslGetDefaultCrcCalculationArray(adapter.get(), &image, &crc, &n), 0u);
    EXPECT_EQ(crc, Row(6).CrcCalculationArray);
    words[0x2B] = 0;  // 0 matches any row of the MAC type
    EXPECT_EQ(_RslValidateNvmStructureVersion(adapter.get(), &image), 0u);
}

TEST(NvmStructure, OtherFamiliesHaveNone) {
    std::vector<uint16_t> words(0x100, 0);
    RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(words.data()), 0x100, 0};
    uint32_t version = 0;
    Adapter other(0x30002, rsltest::Eeprom({}), 3);
    ASSERT_NE(other.get(), nullptr);
    EXPECT_EQ(_RslValidateNvmStructureVersion(other.get(), &image), RSL_STATUS_NO_BANKS);
    EXPECT_EQ(_RslGetNvmStruct(other.get(), &version), RSL_STATUS_NO_BANKS);
}

TEST(VpdOffset, OneAreaOrNineOnTheSwitchHost) {
    EXPECT_EQ(_RslGetVpdAreaRecordId(0), 12u);
    EXPECT_EQ(_RslGetVpdAreaRecordId(8), 20u);
    EXPECT_EQ(_RslGetVpdAreaRecordId(9), 0u);

    // The switch host: VPD pointer of area 0 at bytes 0x1D-0x1F, the base in bytes 1-3, the
    // structure version in bytes 0x58-0x5B.
    auto hostAdapter = std::make_unique<Adapter>(0x60001, rsltest::Eeprom({}), 6);
    void* host = hostAdapter->get();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(_RslGetVpdAreaCount(host), 9u);
    uint32_t size = 0;
    EXPECT_EQ(_RslGetMaxVpdSize(host, &size), 0u);
    EXPECT_EQ(size, 455u);
    std::vector<uint8_t> bytes(0x400, 0xFF);
    bytes[1] = 0x00, bytes[2] = 0x01, bytes[3] = 0x00;           // base 0x100
    bytes[0x1D] = 0x00, bytes[0x1E] = 0x00, bytes[0x1F] = 0x40;  // area 0 at 0x40
    RSL_NVM_IMAGE image = Handle(RSL_IMAGE_BYTES, bytes, 0x400);
    for (uint32_t version : {1u, 2u}) {
        bytes[0x58] = 0, bytes[0x59] = 0, bytes[0x5A] = 0,
        bytes[0x5B] = static_cast<uint8_t>(version);
        RSL_NVM_OFFSET offset = {};
        ASSERT_EQ(_RslGetVpdOffsetFromBuffer(host, &image, 0, &offset), 0u);
        EXPECT_EQ(offset.Type, RSL_OFFSET_BYTE);
        EXPECT_EQ(offset.Offset, version == 1 ? 0x148u : 0x140u);
    }
    // An erased area pointer names no area: found as "not set", the offset left as it was (the
    // callers then pass the area over); area 9 names no record.
    RSL_NVM_OFFSET untouched = {7, 7};
    EXPECT_EQ(_RslGetVpdOffsetFromBuffer(host, &image, 1, &untouched), 0u);
    EXPECT_EQ(untouched.Type, 7u);
    EXPECT_EQ(untouched.Offset, 7u);
    EXPECT_EQ(_RslGetVpdOffsetFromBuffer(host, &image, 9, &untouched), RSL_STATUS_BAD_ARGUMENT);
    hostAdapter.reset();

    // Every other adapter: record 12 on its pointer word 0x2F.
    Adapter one(62, rsltest::Eeprom({{0x2F, 0x0100}}), 0);
    ASSERT_NE(one.get(), nullptr);
    EXPECT_EQ(_RslGetVpdAreaCount(one.get()), 1u);
    EXPECT_EQ(_RslGetMaxVpdSize(one.get(), &size), 0u);
    EXPECT_EQ(size, 256u);
    RSL_NVM_OFFSET offset = {};
    ASSERT_EQ(_RslGetVpdOffset(one.get(), 0, &offset), 0u);
    EXPECT_EQ(offset.Type, RSL_OFFSET_WORD);
    EXPECT_EQ(offset.Offset, 0x100u);
}

}  // namespace
