// The configuration file: every keyword and value kind, version ranges, the two-pass read,
// the device-identity rule, and packages that look like real ones.
#include "rsl/rsl_config_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rsl/rsl_log.h"
#include "tests/rsl/log_capture.h"
#include "tests/support/temp_root.h"

namespace {

// What one read left behind. The records are copied by value, but their PHY lists are still linked
// lists of the library, so walk those only while the output list has not been freed.
struct ReadResult {
    RSL_STATUS status;
    std::string log;
    std::vector<RSL_CONFIG_DEVICE> records;
};

// Copies the device records in list order, which is the order the tests index them by.
std::vector<RSL_CONFIG_DEVICE> Records(const RslList& list) {
    std::vector<RSL_CONFIG_DEVICE> records;
    for (RslListItem* i = RslListGetFirstItem(&list); i != nullptr; i = RslListGetNextItem(i)) {
        records.push_back(*static_cast<RSL_CONFIG_DEVICE*>(RslListGetItemData(i)));
    }
    return records;
}

// The list holds untyped pointers, so T must be the type the library stored in that list; nothing
// checks it.
template <typename T>
std::vector<T> Items(const RslList& list) {
    std::vector<T> items;
    for (RslListItem* i = RslListGetFirstItem(&list); i != nullptr; i = RslListGetNextItem(i)) {
        items.push_back(*static_cast<T*>(RslListGetItemData(i)));
    }
    return items;
}

// Gives each test an archive path and an empty output list. Reads go through ReadPath, which
// collects status, log and records. The output list is not emptied between reads, so a test that
// reads more than once sees the records add up unless it frees the list itself.
class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The library puts this path before the image and map file names it reads, so "n.bin" is
        // expected as "C:\pkg\n.bin".
        RslSetStaticArchivePath("C:\\pkg\\");
        RslListInitialize(&output_);
    }
    void TearDown() override {
        // Frees the records but leaves the list usable; some tests call it between two reads.
        RslFreeConfigList(&output_);
        // The path is held by the library, not by the fixture, so it would carry over into later
        // tests.
        RslSetStaticArchivePath("");
    }

    // Reads a file; `check` sees the output list before it is freed.
    ReadResult ReadPath(const std::string& path,
                        const std::function<void(const RslList&)>& check = nullptr) {
        // A log per read: a message found in the result cannot stem from an earlier one.
        rsltest::LogCapture log("1");
        ReadResult r;
        r.status = RslReadConfigFile(path.c_str(), &output_, RSL_CONFIG_TEXT);
        r.log = log.Text();
        // Takes the whole list, including records that earlier reads of the same test left there.
        r.records = Records(output_);
        if (check) check(output_);
        return r;
    }
    ReadResult Read(const std::string& content,
                    const std::function<void(const RslList&)>& check = nullptr) {
        // The name is the same for each call, so a later Read replaces the earlier content.
        std::string path = dir_.file("zeboromsmith.cfg");
        EXPECT_TRUE(testsupport::WriteFile(path, content));
        return ReadPath(path, check);
    }

    testsupport::TempDir dir_;
    RslList output_;
};

// One device section with identity, at a configuration version, with extra body lines.
std::string Section(const std::string& version, const std::string& body,
                    const std::string& identity = "SUBVENDOR: 7A5C\nSUBDEVICE: 0001\n") {
    return "CONFIG VERSION: " + version +
           "\nBEGIN DEVICE\nDEVICENAME: Korvash Test Adapter\nVENDOR: 7A5C\nDEVICE: 1572\n" +
           identity + body + "END DEVICE\n";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The fixtures lie in the source tree beside this file.
std::string Fixture(const char* name) {
    return testsupport::SourceDir() + "/tests/rsl/fixtures/" + name;
}

TEST_F(ConfigFile, RealLookingPackageOfTwoDevices) {
    std::vector<RSL_PHY_IMAGE_ITEM> phyImages;
    std::vector<RSL_PHY_HASH_ITEM> phyHashes;
    std::vector<RSL_PHY_VERSION_ITEM> phyVersions;
    // The PHY lists of the second device are copied out inside the check, while the output list is
    // sure to be there.
    ReadResult r = ReadPath(Fixture("zeboromsmith_1_11_0.cfg"), [&](const RslList& list) {
        const auto* second =
            static_cast<RSL_CONFIG_DEVICE*>(RslListGetItemData(RslListGetLastItem(&list)));
        // With no record to look at, the vectors stay empty and the assertions below report the
        // failure.
        if (second == nullptr) return;
        phyImages = Items<RSL_PHY_IMAGE_ITEM>(second->PhyImageList);
        phyHashes = Items<RSL_PHY_HASH_ITEM>(second->PhyHashList);
        phyVersions = Items<RSL_PHY_VERSION_ITEM>(second->PhyVersionList);
    });
    ASSERT_EQ(r.status, 0u) << r.log;
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_FALSE(Contains(r.log, "RSL_ERROR")) << r.log;
    // Several PHY IMAGE lines make a list; the reader notes the repeated keyword all the same.
    EXPECT_TRUE(Contains(r.log,
                         "RSL_WARNING: Found duplicated keyword in configuration file: "
                         "'PHY IMAGE'\n"));

    const RSL_CONFIG_DEVICE& a = r.records[0];
    EXPECT_STREQ(a.DeviceName, "Korvash Ethernet Converged Network Adapter Z10-DA2");
    EXPECT_STREQ(a.ConnectionName, "");
    EXPECT_EQ(a.VendorId, 0x7A5C);
    EXPECT_EQ(a.DeviceId, 0x10FB);
    EXPECT_EQ(a.SubVendorId, 0x7A5C);
    EXPECT_EQ(a.SubDeviceId, 0x0002);
    // These four fields hold wildcards meaning "any", while the function number further down is a
    // plain 0.
    EXPECT_EQ(a.Revision, RSL_CONFIG_ANY_REVISION);
    EXPECT_EQ(a.SlotNumber, RSL_CONFIG_ANY_SLOT);
    EXPECT_EQ(a.BusNumber, RSL_CONFIG_ANY_BUS);
    EXPECT_EQ(a.DeviceNumber, RSL_CONFIG_ANY_DEVICE);
    EXPECT_EQ(a.FunctionNumber, 0u);
    EXPECT_STREQ(a.NvmImageFile, "C:\\pkg\\z10_da2_0x800005f2.bin");
    EXPECT_STREQ(a.NvmHash, "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9");
    EXPECT_EQ(a.ETrackId, 0x800005F2u);
    ASSERT_EQ(a.ReplacedCount, 3u);
    EXPECT_EQ(a.ReplacedETrackIds[0], 0x800003D1u);
    EXPECT_EQ(a.ReplacedETrackIds[1], 0x80000446u);
    EXPECT_EQ(a.ReplacedETrackIds[2], 0x800005F2u);  // the section's own image follows
    EXPECT_STREQ(a.EepromMapFile, "C:\\pkg\\z10_map.txt");
    EXPECT_STREQ(a.OromImageFile, "C:\\pkg\\bootimg.flb");
    // The combined version keeps the major part from bit 24, the second from bit 8 and the last in
    // the low byte: 1, 2 and 4 make 0x01000204.
    EXPECT_EQ(a.OromCombinedVersion, (1u << 24) | (2u << 8) | 4u);
    // Each option ROM version takes four bytes, with unused ones zero. All zeros stand for an
    // image that is absent, all 255 for one of any version, so the two must not be mixed up.
    const uint8_t pxe[4] = {2, 3, 10, 0}, efi[4] = {4, 1, 2, 0}, none[4] = {0, 0, 0, 0},
                  any[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(&a.OromImageVersions[0], pxe, 4), 0);
    EXPECT_EQ(std::memcmp(&a.OromImageVersions[1], efi, 4), 0);
    EXPECT_EQ(std::memcmp(&a.OromImageVersions[2], none, 4), 0);  // EFI_IA64 not named
    EXPECT_EQ(std::memcmp(&a.OromImageVersions[3], none, 4), 0);  // ISCSI: NONE
    EXPECT_EQ(std::memcmp(&a.OromImageVersions[4], any, 4), 0);   // FCOE: empty
    EXPECT_EQ(a.OromDowngrade, 0);
    EXPECT_EQ(a.ImageDowngrade, 1);
    EXPECT_EQ(a.ResetType, 7u);
    EXPECT_EQ(a.SkipOrom, 0);
    const uint8_t family[4] = {19, 5, 3, 0};
    EXPECT_EQ(std::memcmp(a.CurrentFamily, family, 4), 0);
    EXPECT_EQ(a.NvmAction, 0u);

    const RSL_CONFIG_DEVICE& b = r.records[1];
    EXPECT_EQ(b.DeviceId, 0x1583);
    EXPECT_EQ(b.SubVendorId, 0);
    EXPECT_STREQ(b.NvmImageFile, "C:\\pkg\\z40_q2_0x80002a8c.bin");
    ASSERT_EQ(b.ReplacedCount, 2u);
    EXPECT_EQ(b.ReplacedETrackIds[1], 0x80002A8Cu);
    EXPECT_STREQ(b.PlatformImageFile, "C:\\pkg\\pal_1_4.bin");
    EXPECT_EQ(b.PlatformImageVersion, 14u);
    EXPECT_EQ(b.ResetType, 5u);
    EXPECT_EQ(b.Features, RSL_FEATURE_DOUBLE_REBOOT_GPIO2);
    EXPECT_EQ(b.PhyDowngrade, 1);
    // The same family as in the first record: the keyword can stand before the sections, as one of
    // the error cases has it, and its value reaches both devices.
    EXPECT_EQ(std::memcmp(b.CurrentFamily, family, 4), 0);
    ASSERT_EQ(phyImages.size(), 2u);
    EXPECT_STREQ(phyImages[0].FileName, "C:\\pkg\\phy_fw_2_8.bin");
    EXPECT_EQ(phyImages[0].PhyId, 0x155);
    EXPECT_STREQ(phyImages[1].FileName, "C:\\pkg\\phy_fw_any.bin");
    // An image line without a PHY id applies to any PHY and gets the wildcard.
    EXPECT_EQ(phyImages[1].PhyId, RSL_CONFIG_ANY_PHY_ID);
    ASSERT_EQ(phyHashes.size(), 1u);
    EXPECT_STREQ(phyHashes[0].Hash,
                 "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    EXPECT_STREQ(phyHashes[0].FileName, "C:\\pkg\\phy_fw_2_8.bin");
    ASSERT_EQ(phyVersions.size(), 1u);
    // A PHY version has five parts of 32 bits each, unlike the four bytes of the option ROM
    // versions.
    const uint32_t parts[5] = {2, 8, 0, 0, 1};
    EXPECT_EQ(std::memcmp(phyVersions[0].Version, parts, sizeof parts), 0);
    EXPECT_STREQ(phyVersions[0].FileName, "phy_fw_2_8.bin");  // names of versions stay as written

    EXPECT_TRUE(Contains(r.log, "[1]: Korvash Ethernet Controller Z40 for 40GbE QSFP+\n"));
    // The identifiers are logged as eight hex digits, each with a space after it, so one also
    // stands before the line end.
    EXPECT_TRUE(Contains(r.log, "\tETrackIdReplace: 0x80001234 0x80002A8C \n")) << r.log;
}

TEST_F(ConfigFile, LegacyPackageNamesItsVersionWithCurrentVersion) {
    // CURRENT VERSION is still accepted in this package, with a warning; for version 1.2.0 the
    // error cases below expect it to be refused.
    ReadResult r = ReadPath(Fixture("zeboromsmith_1_0_0.cfg"));
    ASSERT_EQ(r.status, 0u) << r.log;
    ASSERT_EQ(r.records.size(), 1u);
    const std::string warning =
        "RSL_WARNING: CURRENT VERSION is depreciated - use CONFIG VERSION instead.\n\n";
    // Found once, the warning is searched for again from the next character on; a hit there would
    // mean that a second pass printed it too.
    size_t at = r.log.find(warning);
    ASSERT_NE(at, std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(warning, at + 1), std::string::npos);  // once: in the version pass
    const RSL_CONFIG_DEVICE& d = r.records[0];
    EXPECT_EQ(d.Revision, 6);
    EXPECT_EQ(d.EepromLayout, 2u);
    EXPECT_EQ(d.ResetType, 0u);
    EXPECT_STREQ(d.EepromImageFile, "C:\\pkg\\pt_dual.eep");
    EXPECT_STREQ(d.EepromSettingsFile, "C:\\pkg\\pt_dual_settings.txt");
}

// Reads one section per case and checks its only record. When a keyword is repeated the last value
// stands: DEVICENAME in the body replaces the name from Section, and FEATURES with DOUBLE_REBOOT
// and then DOUBLE_REBOOT_GPIO3 gives 0x8, not both bits joined to 0x28.
TEST_F(ConfigFile, KeywordsAndValues) {
    using Check = std::function<void(const RSL_CONFIG_DEVICE&)>;
    struct Case {
        // Keywords are valid only in some versions, so the version is part of the case: EEPLAYOUT,
        // for instance, is read at 1.5.0 but refused at 1.6.0.
        std::string version;
        std::string body;
        Check check;
    } cases[] = {
        {"1.10.1", "", [](const RSL_CONFIG_DEVICE& d) { EXPECT_EQ(d.DeviceId, 0x1572); }},
        {"1.5.0", "EEPLAYOUT: Zorva\n",
         [](const RSL_CONFIG_DEVICE& d) { EXPECT_EQ(d.EepromLayout, 9u); }},
        {"1.8.0", "FEATURES: DOUBLE_REBOOT\n",
         [](const RSL_CONFIG_DEVICE& d) { EXPECT_EQ(d.Features, 0x20u); }},
        {"1.10.0", "FEATURES: DOUBLE_REBOOT\nFEATURES: DOUBLE_REBOOT_GPIO3\n",
         [](const RSL_CONFIG_DEVICE& d) { EXPECT_EQ(d.Features, 0x8u); }},
        {"1.6.0",
         "NVM IMAGE: n.bin\nEEPID: 1234ABCD\nREPLACES: 0000AAAA\nEEPROM MAP: map.txt\n"
         "IMAGE DOWNGRADE: True\n",
         [](const RSL_CONFIG_DEVICE& d) {
             // One identifier is listed and the section's own EEPID is added after it, which makes
             // two.
             ASSERT_EQ(d.ReplacedCount, 2u);
             EXPECT_EQ(d.ReplacedETrackIds[0], 0x0000AAAAu);
             EXPECT_EQ(d.ReplacedETrackIds[1], 0x1234ABCDu);
             EXPECT_STREQ(d.NvmImageFile, "C:\\pkg\\n.bin");
             EXPECT_STREQ(d.EepromMapFile, "C:\\pkg\\map.txt");
         }},
        {"1.6.0", "NVM IMAGE: n.bin\nEEPID: 1234ABCD\n",
         [](const RSL_CONFIG_DEVICE& d) {
             // Here there is neither a REPLACES nor an IMAGE DOWNGRADE line: the own identifier is
             // not put on the list, and downgrade defaults to off.
             EXPECT_EQ(d.ReplacedCount, 0u);
             EXPECT_EQ(d.ImageDowngrade, 0);
         }},
        {"1.6.0", "OROM IMAGE: o.flb\nPXE:\nEFI: NONE\nFCODE: 1.2.3\nOROM DOWNGRADE: TRUE\n",
         [](const RSL_CONFIG_DEVICE& d) {
             const uint8_t any[4] = {255, 255, 255, 255}, none[4] = {0, 0, 0, 0},
                           fcode[4] = {1, 2, 3, 0};
             // A keyword with nothing after the colon means any version, which differs from NONE
             // on the next line.
             EXPECT_EQ(std::memcmp(&d.OromImageVersions[0], any, 4), 0);
             EXPECT_EQ(std::memcmp(&d.OromImageVersions[1], none, 4), 0);
             // Three parts are enough; the fourth byte is filled with zero, so 1.2.3 becomes 1, 2,
             // 3, 0.
             EXPECT_EQ(std::memcmp(&d.OromImageVersions[8], fcode, 4), 0);
             // The cases spell the flag as True, TRUE and true, and each spelling counts as set.
             EXPECT_EQ(d.OromDowngrade, 1);
         }},
        {"1.9.0", "PGT IMAGE: pgt.bin\nPGT VERSION: 3\nPGT HASH: abc\nSKIP PGT: true\n",
         [](const RSL_CONFIG_DEVICE& d) {
             EXPECT_STREQ(d.PlatformImageFile, "C:\\pkg\\pgt.bin");
             EXPECT_EQ(d.PlatformImageVersion, 3u);
             // The hash is kept as written; three characters are accepted, so its length is not
             // checked here.
             EXPECT_STREQ(d.PlatformImageHash, "abc");
             EXPECT_EQ(d.SkipPlatformImage, 1);
         }},
        {"1.11.0", "REVISION: 1A\nRESET TYPE: HICR\nSKIP OROM: true\n",
         [](const RSL_CONFIG_DEVICE& d) {
             // Read as hexadecimal although it has no prefix: 1A is 26.
             EXPECT_EQ(d.Revision, 0x1A);
             EXPECT_EQ(d.ResetType, 3u);
             EXPECT_EQ(d.SkipOrom, 1);
         }},
        {"1.11.0", "PHY IMAGE: p.bin\nPHY VERSION: 1..3.4.5 p.bin\n",
         [](const RSL_CONFIG_DEVICE& d) {
             auto versions = Items<RSL_PHY_VERSION_ITEM>(d.PhyVersionList);
             ASSERT_EQ(versions.size(), 1u);
             // An empty part between two dots counts as zero, so 1..3.4.5 gives 1, 0, 3, 4, 5.
             const uint32_t parts[5] = {1, 0, 3, 4, 5};
             EXPECT_EQ(std::memcmp(versions[0].Version, parts, sizeof parts), 0);
             auto images = Items<RSL_PHY_IMAGE_ITEM>(d.PhyImageList);
             ASSERT_EQ(images.size(), 1u);
             EXPECT_EQ(images[0].PhyId, RSL_CONFIG_ANY_PHY_ID);
         }},
        {"1.6.0", "DEVICENAME: Renamed\n",
         [](const RSL_CONFIG_DEVICE& d) { EXPECT_STREQ(d.DeviceName, "Renamed"); }},
        {"1.6.0", "; a comment line\nNVM IMAGE: a.bin ; trailing comment\n",
         [](const RSL_CONFIG_DEVICE& d) { EXPECT_STREQ(d.NvmImageFile, "C:\\pkg\\a.bin"); }},
    };
    for (const Case& c : cases) {
        // Reads append to the list, so without this the second case would find two records.
        RslFreeConfigList(&output_);
        ReadResult r = Read(Section(c.version, c.body));
        std::string label = c.version + " / " + c.body;
        ASSERT_EQ(r.status, 0u) << label << r.log;
        ASSERT_EQ(r.records.size(), 1u) << label;
        if (c.check) c.check(r.records[0]);
    }
}

// Many cases test the borders of version ranges: PAL IMAGE is refused at 1.9.0 and PGT IMAGE at
// 1.10.1, while EEPLAYOUT is required at 1.5.0 and refused at 1.6.0. The identity rule changes
// too. At 1.4.0 a missing SUBVENDOR is an error by itself; at 1.6.0 both identity keywords may be
// left out, but only if REPLACES is given.
TEST_F(ConfigFile, ErrorsNameTheLineOrTheKeyword) {
    struct Case {
        // The values sit just outside what is accepted. A REPLACES identifier has exactly eight
        // hex digits, so seven, nine and a trailing G fail. A PHY hash of 65 characters is too
        // long, and a PHY version needs all five parts, none above 255, and a file name. The last
        // case is a comment line of 1500 characters: the length limit holds for comments as well.
        std::string content;
        // Searched for as a part of the log, so some entries leave out the prefix or the line
        // number. Faults in a single value mostly name the line, while rules on the section as a
        // whole, such as a missing keyword, name the keyword.
        std::string message;
    } cases[] = {
        {Section("1.1.0", ""),
         "RSL_ERROR:   Config file line 1: Not supported config file version.\n"},
        {Section("1.2", ""), "Config file line 1: Incorrect format of 'CONFIG VERSION'.\n"},
        {Section("1.9.0", "PAL IMAGE: p.bin\n"),
         "Keyword 'PAL IMAGE' is invalid for this configuration file version (1.9.0)\n"},
        {Section("1.10.1", "PGT IMAGE: p.bin\n"),
         "Keyword 'PGT IMAGE' is invalid for this configuration file version (1.10.1)\n"},
        {Section("1.9.0", "FEATURES: DOUBLE_REBOOT_GPIO2\n"),
         "Config file line 8: 'FEATURES' value is incorrect for this configuration file version "
         "(1.9.0).\n"},
        {Section("1.9.0", "FEATURES: TRIPLE_REBOOT\n"),
         "Config file line 8: 'FEATURES' value incorrect.\n"},
        {Section("1.9.0", "RESET TYPE: WARM\n"),
         "Config file line 8: 'RESET TYPE' value incorrect.\n"},
        {Section("1.5.0", "EEPLAYOUT: felmo\n"),
         "Config file line 8: 'EEPLAYOUT' value incorrect.\n"},
        {Section("1.5.0", ""), "Keyword 'EEPLAYOUT' is required\n"},
        {Section("1.6.0", "EEPLAYOUT: felme\n"), "Keyword 'EEPLAYOUT' is invalid"},
        {Section("1.5.0", "EEPLAYOUT: felku\nCIVD: 1.2\nOROM IMAGE: o\n"),
         "Config file line 9: Incorrect format of 'CIVD'.\n"},
        {Section("1.6.0", "PXE: 1.x.3\n"),
         "Config file line 8: Incorrect format of version value.\n"},
        {Section("1.6.0", "REPLACES: 1234567\n"),
         "Config file line 8: Incorrect format of 'REPLACES'.\n"},
        {Section("1.6.0", "REPLACES: 12345678 1234567G\n"), "OlmIsHexString error [0x70]"},
        {Section("1.6.0", "REPLACES: 123456789\n"), "REPLACES string length error [0x70]"},
        {Section("1.7.0", "PHY IMAGE: phy.bin 12G\n"),
         "Config file line 8: PHY IMAGE value incorrect.\n"},
        {Section("1.7.0", "PHY IMAGE: " + std::string(300, 'p') + "\n"),
         "PHY IMAGE value incorrect"},
        {Section("1.7.0", "PHY IMAGE: phy.bin 12345\n"), "PHY IMAGE value incorrect"},
        {Section("1.7.0", "PHY HASH: " + std::string(65, 'a') + " f.bin\n"),
         "Config file line 8: PHY HASH value incorrect.\n"},
        {Section("1.7.0", "PHY HASH: abcdef\n"), "PHY HASH value incorrect"},
        {Section("1.11.0", "PHY VERSION: 1.2.3.4.256 f.bin\n"),
         "Config file line 8: Incorrect format of PHY version value.\n"},
        {Section("1.11.0", "PHY VERSION: 1.2.3.4 f.bin\n"),
         "Incorrect format of PHY version value"},
        {Section("1.11.0", "PHY VERSION: 1.2.3.4.5\n"), "Incorrect format of PHY version value"},
        {Section("1.6.0", "OROM DOWNGRADE: maybe\n"),
         "Incorrect value record for keyword 'OROM DOWNGRADE'.\n"},
        {Section("1.6.0", "COLOR: red\n"), "Unknown keyword 'COLOR' in line 8\n"},
        {Section("1.6.0", "NVM IMAGE:\n"), "Value for keyword 'NVM IMAGE' is required\n"},
        {Section("1.6.0", "", "SUBDEVICE: 0001\n"),
         "SUBVENDOR and SUBDEVICE are required both to be present or both to be removed from "
         "config file\n"},
        {Section("1.4.0", "", "SUBDEVICE: 0001\n"), "Keyword 'SUBVENDOR' is required\n"},
        {Section("1.6.0", "", ""),
         "Config file should contain REPLACES keyword or combination of SUBVENDOR and SUBDEVICE "
         "keywords\n"},
        {"CONFIG VERSION: 1.6.0\nBEGIN DEVICE\nDEVICENAME: x\nVENDOR: 1\nDEVICE: 2\nREPLACES: "
         "00000001\n",
         "Section closed incorrectly.\n"},
        {"CONFIG VERSION: 1.2.0\nCURRENT VERSION: 1.2.0\n",
         "Keyword 'CURRENT VERSION' is invalid for this configuration file version (1.2.0)\n"},
        {"CURRENT VERSION: 1.2.0\n",
         "Keyword 'CURRENT VERSION' is invalid for this configuration file version (1.2.0)\n"},
        {"BEGIN DEVICE\nDEVICENAME: x\nVENDOR: 1\nDEVICE: 2\nREPLACES: 00000001\nEND DEVICE\n",
         "_RslParseMarkupFile error - correct config version not found"},
        {"CURRENT FAMILY: 1.2\nCONFIG VERSION: 1.6.0\n",
         "Config file line 1: Incorrect format of 'CURRENT FAMILY'.\n"},
        {"CONFIG VERSION: 1.6.0\n" + std::string(1500, ';') + "\n", "Line 2 is too long"},
    };
    for (const Case& c : cases) {
        ReadResult r = Read(c.content);
        EXPECT_EQ(r.status, RSL_STATUS_CONFIG_FILE_ERROR) << c.content;
        EXPECT_TRUE(Contains(r.log, c.message)) << c.content << "\n---\n" << r.log;
        // The list is not freed between the cases, so this also proves that none of the earlier
        // failed reads left a record.
        EXPECT_TRUE(r.records.empty()) << c.content;
    }
}

TEST_F(ConfigFile, WarningsDoNotFailTheRead) {
    // One body causes two warnings: EEPID stands without the image keyword it belongs to, and it
    // is given twice.
    ReadResult r = Read(Section("1.6.0", "EEPID: 12345678\nEEPID: 23456789\n"));
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_TRUE(Contains(r.log,
                         "RSL_WARNING: Missing parent keyword (EEP IMAGE;NVM IMAGE) "
                         "required by keyword EEPID\n"));
    EXPECT_TRUE(
        Contains(r.log, "RSL_WARNING: Found duplicated keyword in configuration file: 'EEPID'\n"));
    // The later of the two lines wins.
    EXPECT_EQ(r.records[0].ETrackId, 0x23456789u);
}

TEST_F(ConfigFile, ReplacesTakesAtMost128Identifiers) {
    // REPLACES lines add to the section's list, up to 128 identifiers in all.
    std::string lines;
    // The lines carry 100 and 29 identifiers, 129 in all and so one more than fits. Splitting them
    // also shows that a second line continues the list instead of starting it anew.
    for (int line = 0; line < 2; ++line) {
        lines += "REPLACES:";
        for (int i = 0; i < (line == 0 ? 100 : 29); ++i) {
            char token[16];
            // The numbers run on across the lines: the second begins at offset 100, so the
            // identifier at index n is 0x10000000 + n. A token is a space and eight digits, well
            // within the 16 bytes.
            std::snprintf(token, sizeof token, " %08X", 0x10000000 + line * 100 + i);
            lines += token;
        }
        lines += "\n";
    }
    ReadResult r = Read(Section("1.6.0", "NVM IMAGE: n.bin\nEEPID: ABCDEF01\n" + lines));
    ASSERT_EQ(r.status, 0u) << r.log.substr(0, 2000);
    EXPECT_EQ(r.records[0].ReplacedCount, 128u);  // full: the section's own id is not added
    // The last one of the first line: index 99 is 0x63.
    EXPECT_EQ(r.records[0].ReplacedETrackIds[99], 0x10000063u);
    // The last one that fits: index 127 is 0x7F. The 129th, 0x10000080, is dropped, and the read
    // succeeds all the same.
    EXPECT_EQ(r.records[0].ReplacedETrackIds[127], 0x1000007Fu);
}

TEST_F(ConfigFile, AFailedReadAddsNothingAndForgetsTheEarlierVersion) {
    // Leaves one record in the output. The failed reads below must neither add to it nor take it
    // away, so the count stays at 1 to the end.
    ReadResult good = Read(Section("1.6.0", ""));
    ASSERT_EQ(good.status, 0u);
    ASSERT_EQ(good.records.size(), 1u);
    // The earlier read's version does not carry a file without one.
    ReadResult bad = Read(
        "BEGIN DEVICE\nDEVICENAME: x\nVENDOR: 1\nDEVICE: 2\nREPLACES: 00000001\nEND DEVICE\n"
        "BEGIN DEVICE\nDEVICENAME: y\nVENDOR: 1\nDEVICE: 3\nREPLACES: 00000002\nEND DEVICE\n");
    EXPECT_EQ(bad.status, 2u);
    EXPECT_EQ(bad.records.size(), 1u);  // only the first read's record

    // A second section that fails leaves nothing of the first one in the output.
    ReadResult half = Read(Section("1.7.0", "PHY IMAGE: ok.bin\n") +
                           "BEGIN DEVICE\nDEVICENAME: y\nVENDOR: 1\nDEVICE: 3\nPHY IMAGE: a b c\n"
                           "END DEVICE\n");
    EXPECT_EQ(half.status, 2u);
    // The first section of that file was valid by itself. It must be held back until the whole
    // file has been read, or the count would be 2.
    EXPECT_EQ(half.records.size(), 1u);
    EXPECT_TRUE(Contains(half.log, "PHY IMAGE value incorrect"));

    // Debug level "0" this time: the error must be logged even so. The capture is opened here
    // because the next reads do not go through ReadPath.
    rsltest::LogCapture log("0");
    EXPECT_EQ(RslReadConfigFile(dir_.file("missing.cfg").c_str(), &output_, RSL_CONFIG_TEXT), 2u);
    EXPECT_TRUE(Contains(log.Text(), "RSL_ERROR:   Can't open config file '"));
    // The file exists, but 7 is no known format. That is a wrong argument with status 1, not a
    // fault of the file, which gives 2.
    EXPECT_EQ(RslReadConfigFile(dir_.file("zeboromsmith.cfg").c_str(), &output_, 7), 1u);
    EXPECT_EQ(RslListGetSize(&output_), 1u);
}

TEST_F(ConfigFile, DrivePathsAndNativePackageDirectories) {
    testsupport::TempRoot root;
    // A path on drive C is looked up in the folder "C" of the root, so this is where "C:\Pkg" has
    // to lie.
    std::filesystem::create_directories(root.file("C/Pkg"));
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/Pkg/zeboromsmith.cfg"),
                                       Section("1.6.0", "NVM IMAGE: image.bin\n")));
    // Without the final backslash, unlike in SetUp: the library has to add the separator itself
    // when it joins the names.
    RslSetStaticArchivePath("C:\\Pkg");
    ReadResult r = ReadPath("C:\\Pkg\\zeboromsmith.cfg");
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_STREQ(r.records[0].NvmImageFile, "C:\\Pkg\\image.bin");

    // Otherwise the first record would still be that of the read above and the check below would
    // look at the wrong one.
    RslFreeConfigList(&output_);
    // A native path in place of a drive path: the file name must now be joined with a forward
    // slash.
    RslSetStaticArchivePath(dir_.path().c_str());
    r = Read(Section("1.6.0", "NVM IMAGE: image.bin\n"));
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_EQ(std::string(r.records[0].NvmImageFile), dir_.path() + "/image.bin");
}

}  // namespace
