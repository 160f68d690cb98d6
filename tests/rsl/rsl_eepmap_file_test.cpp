// The EEPROM map file: the lines of every section, versions, failures and the record list.
#include "rsl/rsl_eepmap_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rsl/rsl_markup.h"
#include "tests/rsl/log_capture.h"
#include "tests/support/temp_root.h"

namespace {

std::vector<RSL_NVMMAP_RECORD> Records(const RslList* list) {
    std::vector<RSL_NVMMAP_RECORD> records;
    for (RslListItem* i = RslListGetFirstItem(list); i != nullptr; i = RslListGetNextItem(i)) {
        records.push_back(*static_cast<RSL_NVMMAP_RECORD*>(RslListGetItemData(i)));
    }
    return records;
}

std::string Keyword(const RSL_NVMMAP_RECORD& r) {
    return std::string(r.Vpd.Keyword, strnlen(r.Vpd.Keyword, 2));
}

std::string Value(const RSL_NVMMAP_RECORD& r) {
    return r.Vpd.Value != nullptr ? r.Vpd.Value : "<none>";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class MapFile : public ::testing::Test {
  protected:
    void SetUp() override { _RslMarkupConfigVersion(nullptr, 1, 2, 0); }
    void TearDown() override {
        if (list_ != nullptr) RslFreeNvmMapList(list_);
    }

    struct Result {
        RSL_STATUS status;
        std::string log;
        std::vector<RSL_NVMMAP_RECORD> records;  // valid until the list is freed
    };

    Result ReadPath(const std::string& path, bool keep = true) {
        rsltest::LogCapture log("1");
        RslList* out = nullptr;
        Result r;
        r.status = _RslReadNvmMapFile(path.c_str(), keep ? &out : nullptr);
        r.log = log.Text();
        if (out != nullptr) list_ = out;
        if (list_ != nullptr) r.records = Records(list_);
        return r;
    }
    Result Read(const std::string& content, bool keep = true) {
        std::string path = dir_.file("map.txt");
        EXPECT_TRUE(testsupport::WriteFile(path, content));
        return ReadPath(path, keep);
    }
    void Free() {
        if (list_ != nullptr) RslFreeNvmMapList(list_);
    }

    testsupport::TempDir dir_;
    RslList* list_ = nullptr;
};

const std::string kVersion = "EEPROM MAP FILE VERSION: 1.0.0\n";

// One line inside BEGIN <outer> / BEGIN <inner> (inner may be empty).
std::string InSection(const std::string& outer, const std::string& inner,
                      const std::string& lines) {
    std::string text = kVersion + "BEGIN " + outer + "\n";
    if (!inner.empty()) text += "BEGIN " + inner + "\n";
    text += lines;
    if (!inner.empty()) text += "END " + inner + "\n";
    return text + "END " + outer + "\n";
}

TEST_F(MapFile, RealLookingMapOfEverySection) {
    Result r = ReadPath(testsupport::SourceDir() + "/tests/rsl/fixtures/z10_map.txt");
    ASSERT_EQ(r.status, 0u) << r.log;
    struct Expected {
        uint32_t id;
        uint32_t kind;
        uint32_t typeOrAccess;
        uint32_t offset1, offset2, offset3;
        uint16_t mask;
        uint32_t size;
        uint8_t hasValue;
        uint16_t value;
        std::string keyword;
        std::string text;
    };
    const uint32_t P = RSL_NVMMAP_ID_PRESERVE, X = RSL_NVMMAP_ID_EXCLUDE,
                   O = RSL_NVMMAP_ID_OVERWRITE, N = RSL_NVMMAP_RECORD_NVM,
                   V = RSL_NVMMAP_RECORD_VPD;
    const std::vector<Expected> expected = {
        {P, N, RSL_LOCATION_DIRECT, 0x2F, 0, 0, 0xFFFF, 1, 0, 0, "", ""},
        {P, N, RSL_LOCATION_DIRECT, 0x37, 0, 0, 0x00FF, 2, 0, 0, "", ""},
        {P, N, RSL_LOCATION_POINTER, 0x0F, 0x4, 0, 0xFFFF, 8, 0, 0, "", ""},
        {P, N, RSL_LOCATION_DOUBLE_POINTER, 0x0F, 0x2, 0x5, 0xF0F0, 1, 0, 0, "", ""},
        {P, V, RSL_VPD_ALL, 0, 0, 0, 0, 0, 0, 0, "", "<none>"},
        {P, V, RSL_VPD_READ, 0, 0, 0, 0, 0, 0, 0, "PN", "<none>"},
        {P, V, RSL_VPD_WRITE, 0, 0, 0, 0, 0, 0, 0, "V1", "<none>"},
        {P, V, RSL_VPD_READ_WRITE, 0, 0, 0, 0, 0, 0, 0, "SN", "<none>"},
        {X, N, RSL_LOCATION_DIRECT, 0x3F, 0, 0, 0xFFFF, 1, 0, 0, "", ""},
        {O, N, RSL_LOCATION_DIRECT, 0x2F, 0, 0, 0, 0, 1, 0x1234, "", ""},
        {O, N, RSL_LOCATION_DIRECT, 0x30, 0, 0, 0, 0, 0, 0, "", ""},
        {O, N, RSL_LOCATION_POINTER, 0x0F, 0x10, 0, 0, 0, 1, 0x0001, "", ""},
        {O, N, RSL_LOCATION_DOUBLE_POINTER, 0x0F, 0x2, 0x6, 0, 0, 1, 0xABCD, "", ""},
        {O, V, RSL_VPD_READ_WRITE, 0, 0, 0, 0, 0, 0, 0, "EC", "<none>"},
        {O, V, RSL_VPD_WRITE, 0, 0, 0, 0, 0, 0, 0, "V1", "Korvash custom build 7"},
        {O, V, RSL_VPD_WRITE, 0, 0, 0, 0, 0, 0, 0, "Y", "x"},
        {O, V, RSL_VPD_WRITE, 0, 0, 0, 0, 0, 0, 0, "V2", "<none>"},
    };
    ASSERT_EQ(r.records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const RSL_NVMMAP_RECORD& got = r.records[i];
        const Expected& e = expected[i];
        EXPECT_EQ(got.Id, e.id) << i;
        ASSERT_EQ(got.RecordKind, e.kind) << i;
        if (e.kind == N) {
            const RSL_PRESERVE_RECORD& n = got.Nvm;
            EXPECT_EQ(n.Location.Type, e.typeOrAccess) << i;
            EXPECT_EQ(n.Location.Offset1, e.offset1) << i;
            EXPECT_EQ(n.Location.Offset2, e.offset2) << i;
            EXPECT_EQ(n.Location.Offset3, e.offset3) << i;
            EXPECT_EQ(n.Mask, e.mask) << i;
            EXPECT_EQ(n.Size, e.size) << i;
            EXPECT_EQ(n.HasValue, e.hasValue) << i;
            EXPECT_EQ(n.Value, e.value) << i;
            EXPECT_EQ(n.Id, 0u);
            EXPECT_EQ(n.PreserveFunction, nullptr);
        } else {
            EXPECT_EQ(got.Vpd.Access, e.typeOrAccess) << i;
            EXPECT_EQ(Keyword(got), e.keyword) << i;
            EXPECT_EQ(Value(got), e.text) << i;
        }
    }
    EXPECT_TRUE(Contains(r.log,
                         "-> 0:\n\tId: \t\tRSL_NVMMAP_ID_PRESERVE [1]\n"
                         "\tType: \t\tRSL_NVMMAP_RECORD_NVM [0]\n\tNvm:\n\tLocation:\n"
                         "\tOffset: \t0, 0x2F, 0x0, 0x0\n\tMask: \t\t0xFFFF\n"
                         "\tSize: \t\t1\n\tValue: \t\t0x0\n"))
        << r.log;
    EXPECT_TRUE(Contains(r.log,
                         "\tVpd:\n\tType: \t\tRSL_VPD_READ\n\tKey: \t\t'PN'\n"
                         "\tValue: \t\t''\n"));
    EXPECT_TRUE(Contains(r.log, "\tValue: \t\t'Korvash custom build 7'\n"));
}

TEST_F(MapFile, LinesOfEachSection) {
    using Check = std::function<void(const std::vector<RSL_NVMMAP_RECORD>&)>;
    struct Case {
        std::string outer, inner, lines;
        Check check;
    } cases[] = {
        {"PRESERVE", "POINTER", "10 2 FF00 3\n",
         [](const auto& r) {
             EXPECT_EQ(r[0].Nvm.Location.Type, RSL_LOCATION_POINTER);
             EXPECT_EQ(r[0].Nvm.Location.Offset2, 2u);
             EXPECT_EQ(r[0].Nvm.Mask, 0xFF00);
             EXPECT_EQ(r[0].Nvm.Size, 3u);
         }},
        {"VERIFICATION EXCLUDED", "DOUBLE POINTER", "10 2 3 FFFF 4\n",
         [](const auto& r) {
             EXPECT_EQ(r[0].Id, RSL_NVMMAP_ID_EXCLUDE);
             EXPECT_EQ(r[0].Nvm.Location.Offset3, 3u);
             EXPECT_EQ(r[0].Nvm.Size, 4u);
         }},
        {"OVERWRITE", "DIRECT", "2F : 1234\n2F\n2F:FFFF\n",
         [](const auto& r) {
             EXPECT_EQ(r[0].Nvm.HasValue, 1);
             EXPECT_EQ(r[0].Nvm.Value, 0x1234);
             EXPECT_EQ(r[0].Nvm.Mask, 0);
             EXPECT_EQ(r[1].Nvm.HasValue, 0);
             EXPECT_EQ(r[1].Nvm.Value, 0);
             EXPECT_EQ(r[2].Nvm.Value, 0xFFFF);
         }},
        {"PRESERVE", "VPD", "PN\nALL\nBEGIN READ\nALL\nPN\nEND READ\nMN\n",
         [](const auto& r) {
             ASSERT_EQ(r.size(), 5u);
             EXPECT_EQ(r[0].Vpd.Access, RSL_VPD_READ_WRITE);
             EXPECT_EQ(r[1].Vpd.Access, RSL_VPD_ALL);
             EXPECT_EQ(Keyword(r[1]), "");
             EXPECT_EQ(r[2].Vpd.Access, RSL_VPD_ALL);
             EXPECT_EQ(r[3].Vpd.Access, RSL_VPD_READ);  // ALL changed only its own record
             EXPECT_EQ(r[4].Vpd.Access, RSL_VPD_READ_WRITE);
         }},
        {"OVERWRITE", "VPD", "BEGIN WRITE\nV1 : text with  blanks\nV1\nZ:\nEND WRITE\n",
         [](const auto& r) {
             ASSERT_EQ(r.size(), 3u);
             EXPECT_EQ(Keyword(r[0]), "V1");
             EXPECT_EQ(Value(r[0]), "text with  blanks");
             EXPECT_EQ(r[0].Vpd.Access, RSL_VPD_WRITE);
             EXPECT_EQ(Value(r[1]), "<none>");
             EXPECT_EQ(Keyword(r[2]), "Z");
             EXPECT_EQ(Value(r[2]), "");
         }},
    };
    for (const Case& c : cases) {
        Free();
        Result r = Read(InSection(c.outer, c.inner, c.lines));
        ASSERT_EQ(r.status, 0u) << c.lines << r.log;
        ASSERT_FALSE(r.records.empty()) << c.lines;
        c.check(r.records);
    }
}

TEST_F(MapFile, BadLinesAndFiles) {
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {InSection("PRESERVE", "DIRECT", "2F FFFF\n"),
         "RSL_ERROR:   EEPROM map file line 4: 'DIRECT' value incorrect.\n"},
        {InSection("PRESERVE", "DOUBLE POINTER", "10 2 3 FFFF\n"),
         "EEPROM map file line 4: 'POINTER' value incorrect.\n"},
        {InSection("VERIFICATION EXCLUDED", "POINTER", "10 2 FFFF\n"),
         "'POINTER' value incorrect."},
        {InSection("OVERWRITE", "DIRECT", "2F : 12345\n"), "'DIRECT' value incorrect."},
        {InSection("OVERWRITE", "DIRECT", "2F : 12 34\n"), "'DIRECT' value incorrect."},
        {InSection("OVERWRITE", "POINTER", "10 : 1\n"), "'POINTER' value incorrect."},
        {InSection("PRESERVE", "VPD", "PNX\n"), "EEPROM map file line 4: VPD value incorrect.\n"},
        {InSection("OVERWRITE", "VPD", "BEGIN WRITE\nV1 other : x\nEND WRITE\n"),
         "VPD value incorrect."},
        {InSection("OVERWRITE", "VPD", "BEGIN READ\nALL\nEND READ\n"), "VPD value incorrect."},
        {"BEGIN PRESERVE\nEND PRESERVE\n",
         "RSL_ERROR:   Keyword 'EEPROM MAP FILE VERSION' is required\n"},
        {"EEPROM MAP FILE VERSION: 1.0.1\n", "RSL_WARNING: Use EEPROM map file version 1.0.0\n"},
        {"EEPROM MAP FILE VERSION: 1.0\n",
         "EEPROM map file line 1: Incorrect format of 'EEPROM MAP FILE VERSION'.\n"},
        {kVersion + "BEGIN PRESERVE\nBEGIN DIRECT\n2F FFFF 1\nEND DIRECT\n",
         "RSL_ERROR:   Section closed incorrectly.\n"},
        {kVersion + "BEGIN DIRECT\n", "Unknown keyword 'BEGIN DIRECT' in line 2\n"},
        {kVersion + "BEGIN PRESERVE\n2F FFFF 1\nEND PRESERVE\n",
         "Unknown keyword '2F FFFF 1' in line 3\n"},
    };
    for (const Case& c : cases) {
        Result r = Read(c.content);
        EXPECT_EQ(r.status, RSL_STATUS_NVMMAP_FILE_ERROR) << c.content;
        EXPECT_TRUE(Contains(r.log, c.message)) << c.content << "\n---\n" << r.log;
        EXPECT_TRUE(r.records.empty()) << c.content;
    }
    Result missing = ReadPath(dir_.file("none.txt"));
    EXPECT_EQ(missing.status, RSL_STATUS_NVMMAP_FILE_ERROR);
    EXPECT_TRUE(Contains(missing.log, "RSL_ERROR:   Can't open NVM map file '"));
}

TEST_F(MapFile, AFailedReadLeavesNoRecordsBehind) {
    const std::string good = InSection("PRESERVE", "DIRECT", "2F FFFF 1\n30 FFFF 1\n");
    Result first = Read(good);
    ASSERT_EQ(first.status, 0u);
    ASSERT_EQ(first.records.size(), 2u);
    RslList* kept = list_;

    // The records read before the bad line go again; the earlier read's records stay.
    Result bad = Read(InSection("OVERWRITE", "VPD",
                                "BEGIN WRITE\nV1 : a\nV2 : b\nV3 x : c\n"
                                "END WRITE\n"));
    EXPECT_EQ(bad.status, RSL_STATUS_NVMMAP_FILE_ERROR);
    EXPECT_EQ(list_, kept);
    EXPECT_EQ(bad.records.size(), 2u);
    Free();
    EXPECT_EQ(RslListGetSize(kept), 0u);

    bad = Read(InSection("PRESERVE", "DIRECT", "2F FFFF 1\n31 FFFF 1\n2F\n"));
    EXPECT_EQ(bad.status, RSL_STATUS_NVMMAP_FILE_ERROR);
    EXPECT_EQ(RslListGetSize(kept), 0u);

    // A check-only read keeps nothing either.
    Result check = Read(good, false);
    EXPECT_EQ(check.status, 0u);
    EXPECT_EQ(RslListGetSize(kept), 0u);
}

}  // namespace
