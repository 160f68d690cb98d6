// Image files: their kinds, text EEPROM images, binary images and FLB files read for the test
// adapter, the SHA-256 check, the EEPROM user-settings file, image copies, the component package
// file of the current directory and path splitting.
#include "rsl/rsl_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "tests/pax/paxnvmfixture.h"
#include "tests/rsl/log_capture.h"
#include "tests/support/temp_root.h"
#include "tests/xvr/xvrflbfile.h"

namespace fs = std::filesystem;

namespace {

TEST(ImageFileType, TheFirstBytesDecide) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string content;
        uint32_t kind;
    } kCases[] = {
        {"comment first", "; EEPROM image\n0102\n", RSL_FILE_TYPE_EEP},
        {"four-digit words", "0102 0304 0506\n", RSL_FILE_TYPE_EEP},
        {"line end at 40", std::string(40, 'A') + "\n", RSL_FILE_TYPE_EEP},
        {"FLB", "FLB\x01\x02", RSL_FILE_TYPE_FLB},
        {"binary", std::string(100, '\xFF'), RSL_FILE_TYPE_BIN},
        {"empty", "", RSL_FILE_TYPE_BIN},
    };
    for (const auto& c : kCases) {
        std::string path = dir.file("image");
        ASSERT_TRUE(testsupport::WriteFile(path, c.content));
        EXPECT_EQ(RslGetImageFileType(path.c_str()), c.kind) << c.name;
    }
    EXPECT_EQ(RslGetImageFileType(dir.file("missing").c_str()), RSL_FILE_TYPE_NONE);
}

TEST(PathHelpers, SplitAtTheLastSeparatorOfEitherKind) {
    EXPECT_STREQ(RslGetFileNameFromPath("C:\\pkg\\nvm.bin"), "nvm.bin");
    EXPECT_STREQ(RslGetFileNameFromPath("/home/u/pkg/nvm.bin"), "nvm.bin");
    EXPECT_STREQ(RslGetFileNameFromPath("nvm.bin"), "nvm.bin");
    char dir[16];
    ASSERT_EQ(RslGetDirectoryFromPath("C:\\pkg\\nvm.bin", dir, sizeof(dir)), 0u);
    EXPECT_STREQ(dir, "C:\\pkg\\");
    ASSERT_EQ(RslGetDirectoryFromPath("nvm.bin", dir, sizeof(dir)), 0u);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(RslGetDirectoryFromPath("/a/b/c/d/e/f/g/x", dir, 15), 101u);
    EXPECT_EQ(RslGetDirectoryFromPath("/a/b/c/d/e/f/g/x", dir, 16), 0u);
}

TEST(ComponentPackageFile, TheFirstNameOfThePattern) {
    testsupport::TempDir dir;
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    char name[64];
    EXPECT_EQ(RslFindComponentPackageFile("QZ??????.xml", name, sizeof(name)), 104u);
    testsupport::WriteFile(dir.file("QZ1234567.xml"), "");  // one character too many
    testsupport::WriteFile(dir.file("QA123456.xml"), "");
    EXPECT_EQ(RslFindComponentPackageFile("QZ??????.xml", name, sizeof(name)), 104u);
    testsupport::WriteFile(dir.file("QZ123456.xml"), "");
    EXPECT_EQ(RslFindComponentPackageFile("QZ??????.xml", name, sizeof(name)), 0u);
    EXPECT_STREQ(name, "QZ123456.xml");
    fs::current_path(saved);
}

// ---- Text EEPROM images -----------------------------------------------------------------------

std::string Words(uint32_t count, uint32_t first = 0) {
    std::string text;
    char word[8];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(word, sizeof(word), "%04X ", (first + i) & 0xFFFF);
        text += word;
    }
    return text;
}

std::vector<uint16_t> Sequence(uint32_t count, uint32_t first = 0) {
    std::vector<uint16_t> words(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = uint16_t(first + i);
    return words;
}

TEST(TextEepromImage, WordsCommentsAndLinesOfAnyLength) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string content;
        std::vector<uint16_t> words;
    } kCases[] = {
        {"comments and empty lines",
         "; EEPROM image\n\n0001 0002 ; the MAC\n;0003\n   \n0004\n",
         {0x0001, 0x0002, 0x0004}},
        {"either case, tabs and CR LF",
         "aBcD\t0001 00ff\r\n0000\r\n",
         {0xABCD, 0x0001, 0x00FF, 0x0000}},
        {"no final line end", "1234 5678", {0x1234, 0x5678}},
        // Longer than any line buffer: no word is cut in two.
        {"one line of 3000 words", Words(3000) + "\n", Sequence(3000)},
        {"over-long comment",
         "0102 ;" + std::string(5000, 'x') + " 0304\n0506\n",
         {0x0102, 0x0506}},
        {"leading zeros", "0000FFFF 00012\n", {0xFFFF, 0x0012}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("image.eep");
        ASSERT_TRUE(testsupport::WriteFile(path, c.content));
        uint32_t size = 0;
        ASSERT_EQ(
            _RslReadImageFromFile(nullptr, path.c_str(), RSL_IMAGE_KIND_EEPROM, nullptr, &size),
            0u);
        EXPECT_EQ(size, 2 * c.words.size());
        std::vector<uint16_t> words(size / 2);
        ASSERT_EQ(_RslReadImageFromFile(nullptr, path.c_str(), RSL_IMAGE_KIND_EEPROM, words.data(),
                                        &size),
                  0u);
        EXPECT_EQ(words, c.words);
    }
}

TEST(TextEepromImage, GarbageAndWordsThatAreNoWordFail) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string content;
        const char* trace;
    } kCases[] = {
        {"not hexadecimal", "0001 00G2\n", "LineWord: '00G2'"},
        {"more than 16 bits", "0001 12345\n", "LineWord: '12345'"},
        {"a prefix", "0x12\n", "LineWord: '0x12'"},
        {"binary garbage", std::string("\n\x01\x02\xFE\xFF", 5), "Wrong word"},
        {"an endless word", "0001 " + std::string(100, 'A') + "\n", "Wrong word"},
        // The file ends inside a word: it was cut short.
        {"a last word cut short", "0001 FFFF\nFF", "ends inside a word ('FF' after 2 whole words)"},
        {"a last word of one digit", "1234 5", "ends inside a word ('5' after 1 whole words)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        rsltest::LogCapture log;
        std::string path = dir.file("image.eep");
        ASSERT_TRUE(testsupport::WriteFile(path, c.content));
        uint32_t size = 64;
        std::vector<uint16_t> words(32, 0x5A5A);
        EXPECT_EQ(_RslReadImageFromFile(nullptr, path.c_str(), RSL_IMAGE_KIND_EEPROM, words.data(),
                                        &size),
                  104u);
        EXPECT_EQ(size, 64u) << "the size is left alone";
        EXPECT_NE(log.Text().find(c.trace), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("_RslReadImageFromEep error"), std::string::npos);
    }
}

// A word of fewer than four digits is a word cut short, whatever follows it: the file is
// refused (as it would otherwise be written as 0x00FF), at the end of the file as in its middle.
TEST(TextEepromImage, AWordThatIsNotWholeIsRefusedWhateverFollowsIt) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string content;
        const char* says;
    } kCases[] = {
        {"line end", "0001 FFFF\nFF\n", "('FF' after 2 whole words"},
        {"CR LF", "0001 FFFF\r\nFF\r\n", "('FF' after 2 whole words"},
        {"a blank and a line end", "0001 FFFF\nFF \n", "('FF' after 2 whole words"},
        {"a comment", "0001 FFF; the last word\n", "('FFF' after 1 whole words"},
        {"a tab", "0001\tF\t0002\n", "('F' after 1 whole words"},
        {"in the middle", "0001 0FF 0003 0004\n", "('0FF' after 1 whole words"},
        {"on a line of its own", "0001\n0\n0003\n", "('0' after 1 whole words"},
        {"the end of the file", "0001 FFFF\nFF", "ends inside a word ('FF' after 2 whole words)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        rsltest::LogCapture log;
        const std::string path = dir.file("image.eep");
        ASSERT_TRUE(testsupport::WriteFile(path, c.content));
        uint32_t size = 0;
        EXPECT_EQ(
            _RslReadImageFromFile(nullptr, path.c_str(), RSL_IMAGE_KIND_EEPROM, nullptr, &size),
            104u);
        std::vector<uint16_t> words(8);
        size = 16;
        EXPECT_EQ(_RslReadImageFromEep(nullptr, path.c_str(), words.data(), &size), 104u);
        EXPECT_NE(log.Text().find(c.says), std::string::npos) << log.Text();
    }
    // Words followed by 2 GiB of NUL bytes (a sparse file): the NUL bytes make a word longer than
    // any, refused as soon as it is, not read to the end of the file.
    const std::string path = dir.file("image.eep");
    ASSERT_TRUE(testsupport::WriteFile(path, "0001 FFFF\n"));
    std::error_code ec;
    fs::resize_file(path, 2ull << 30, ec);
    ASSERT_FALSE(ec) << ec.message();
    rsltest::LogCapture log;
    uint32_t size = 0;
    EXPECT_EQ(_RslReadImageFromFile(nullptr, path.c_str(), RSL_IMAGE_KIND_EEPROM, nullptr, &size),
              104u);
    EXPECT_NE(log.Text().find("Wrong word"), std::string::npos) << log.Text();
}

TEST(TextEepromImage, MoreWordsThanTheBufferHolds) {
    testsupport::TempDir dir;
    rsltest::LogCapture log;
    std::string path = dir.file("image.eep");
    ASSERT_TRUE(testsupport::WriteFile(path, Words(9) + "\n"));
    std::vector<uint16_t> words(8);
    uint32_t size = 16;
    EXPECT_EQ(_RslReadImageFromEep(nullptr, path.c_str(), words.data(), &size), 104u);
    EXPECT_NE(log.Text().find("Image exceeds buffer size"), std::string::npos);
    size = 18;
    words.resize(9);
    EXPECT_EQ(_RslReadImageFromEep(nullptr, path.c_str(), words.data(), &size), 0u);
    EXPECT_EQ(words, Sequence(9));
}

TEST(ImageFile, KindConflictsAndBinaryImages) {
    testsupport::TempDir dir;
    rsltest::LogCapture log;
    const std::string binary = dir.file("nvm.bin"), text = dir.file("nvm.eep");
    ASSERT_TRUE(testsupport::WriteFile(binary, std::string("\x7A\x5C\x00\x01\xFF\x0A", 6)));
    ASSERT_TRUE(testsupport::WriteFile(text, "0102 0304\n"));

    // An EEPROM image asked of a binary file is read as text and fails on its first word.
    uint32_t size = 0;
    EXPECT_EQ(_RslReadImageFromFile(nullptr, binary.c_str(), RSL_IMAGE_KIND_EEPROM, nullptr, &size),
              104u);
    EXPECT_NE(log.Text().find("Nevertheless trying to read EEPROM."), std::string::npos);
    // An NVM image asked of a text file is read as bytes.
    size = 0;
    EXPECT_EQ(_RslReadImageFromFile(nullptr, text.c_str(), RSL_IMAGE_KIND_NVM, nullptr, &size), 0u);
    EXPECT_EQ(size, 10u);
    EXPECT_NE(log.Text().find("Nevertheless trying to read NVM."), std::string::npos);
    // An option ROM needs an FLB file.
    for (const std::string& path : {binary, text}) {
        EXPECT_EQ(
            _RslReadImageFromFile(nullptr, path.c_str(), RSL_IMAGE_KIND_OPTION_ROM, nullptr, &size),
            104u);
        EXPECT_NE(log.Text().find("File " + path + " is not a FLB file."), std::string::npos);
    }
    // A binary image: the length, then the bytes.
    size = 0;
    ASSERT_EQ(_RslReadImageFromFile(nullptr, binary.c_str(), RSL_IMAGE_KIND_NVM, nullptr, &size),
              0u);
    ASSERT_EQ(size, 6u);
    std::vector<uint8_t> bytes(size);
    ASSERT_EQ(
        _RslReadImageFromFile(nullptr, binary.c_str(), RSL_IMAGE_KIND_NVM, bytes.data(), &size),
        0u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x7A, 0x5C, 0x00, 0x01, 0xFF, 0x0A}));

    EXPECT_EQ(_RslReadImageFromFile(nullptr, dir.file("none").c_str(), RSL_IMAGE_KIND_NVM, nullptr,
                                    &size),
              104u);
    EXPECT_NE(log.Text().find("Unknown type of image file"), std::string::npos);
    EXPECT_EQ(_RslReadImageFromFile(nullptr, nullptr, RSL_IMAGE_KIND_NVM, nullptr, &size), 104u);
    EXPECT_EQ(_RslReadImageFromFile(nullptr, binary.c_str(), 0, nullptr, &size), 104u);
    EXPECT_NE(log.Text().find("Incorrect function arguments (_RslReadImageFromFile)."),
              std::string::npos);
}

// ---- FLB files, read for the simulated test adapter ---------------------------------------

class FlbImageFile : public paxtest::NvmFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(Open({{"eeprom", {{"part", "93c66"}}}}), PAX_SUCCESS);
        ASSERT_EQ(PaxGetVendorInformation(handle(), &ids_), PAX_SUCCESS);
    }
    xvrtest::FlbDevice Self() const {
        return {PAX_VENDOR_ID, ids_.DeviceId, ids_.SubsystemVendorId, ids_.SubsystemId,
                ids_.RevisionId};
    }
    std::string Write(const std::vector<uint8_t>& bytes) {
        std::string path = dir_.file("image.flb");
        EXPECT_TRUE(testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }

    PaxPciIdRecord ids_ = {};
    testsupport::TempDir dir_;
};

TEST_F(FlbImageFile, TheImageForTheAdapterIsTakenOut) {
    xvrtest::FlbDevice other = Self();
    other.device = uint16_t(other.device + 1);
    const std::vector<uint8_t> mine = {1, 2, 3, 4, 5, 6}, theirs = {9, 9};
    const std::vector<uint8_t> phy = {0xA0, 0xA1, 0xA2};
    std::string path = Write(xvrtest::Concat({
        xvrtest::FlbRecord(xvrtest::kPxeKey, {Self()}, {0x55, 0xAA}),
        xvrtest::FlbRecord(xvrtest::kNvmKey, {other}, theirs),
        xvrtest::FlbRecord(xvrtest::kNvmKey, {Self()}, mine),
        xvrtest::FlbRecord(xvrtest::kPhyNvmKey, {Self()}, phy, 0x21),
    }));
    ASSERT_EQ(RslGetImageFileType(path.c_str()), RSL_FILE_TYPE_FLB);
    for (uint32_t kind : {RSL_IMAGE_KIND_NVM, RSL_IMAGE_KIND_EEPROM, RSL_IMAGE_KIND_PHY_NVM}) {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t>& expected = kind == RSL_IMAGE_KIND_PHY_NVM ? phy : mine;
        uint32_t size = 0;
        ASSERT_EQ(_RslReadImageFromFile(handle(), path.c_str(), kind, nullptr, &size), 0u);
        ASSERT_EQ(size, expected.size());
        std::vector<uint8_t> image(size);
        ASSERT_EQ(_RslReadImageFromFile(handle(), path.c_str(), kind, image.data(), &size), 0u);
        EXPECT_EQ(image, expected);
    }
    // An option ROM is the whole file.
    uint32_t size = 0;
    ASSERT_EQ(
        _RslReadImageFromFile(handle(), path.c_str(), RSL_IMAGE_KIND_OPTION_ROM, nullptr, &size),
        0u);
    EXPECT_EQ(size, testsupport::ReadFile(path).size());
}

TEST_F(FlbImageFile, NoImageForTheAdapterOrTooSmallABuffer) {
    rsltest::LogCapture log;
    xvrtest::FlbDevice other = Self();
    other.subsystemDevice = uint16_t(other.subsystemDevice + 1);
    std::string path =
        Write(xvrtest::FlbRecord(xvrtest::kNvmKey, {other}, std::vector<uint8_t>(16, 0xEE)));
    uint32_t size = 0;
    EXPECT_EQ(_RslReadImageFromFlb(handle(), path.c_str(), RSL_IMAGE_KIND_NVM, 0, nullptr, &size),
              107u);
    EXPECT_EQ(_RslReadImageFromFile(handle(), path.c_str(), RSL_IMAGE_KIND_NVM, nullptr, &size),
              104u);
    EXPECT_NE(log.Text().find("RSL_ERROR:   FLB file doesn't contain NVM image for specified "
                              "device."),
              std::string::npos);

    path = Write(xvrtest::FlbRecord(xvrtest::kNvmKey, {Self()}, std::vector<uint8_t>(16, 0xEE)));
    std::vector<uint8_t> image(15, 0);
    size = 15;
    EXPECT_EQ(
        _RslReadImageFromFlb(handle(), path.c_str(), RSL_IMAGE_KIND_NVM, 0, image.data(), &size),
        107u);
    EXPECT_EQ(image, std::vector<uint8_t>(15, 0)) << "nothing copied";
    // Without an adapter there is no identity to match.
    EXPECT_EQ(_RslReadImageFromFlb(nullptr, path.c_str(), RSL_IMAGE_KIND_NVM, 0, nullptr, &size),
              8u);
}

// ---- The SHA-256 check -----------------------------------------------------------------------

TEST(FileShaHash, DigestInEitherCaseAndMalformedTexts) {
    testsupport::TempDir dir;
    rsltest::LogCapture log;
    std::string path = dir.file("image.bin");
    ASSERT_TRUE(testsupport::WriteFile(path, "abc"));
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = digest;
    for (char& c : upper) c = char(std::toupper(c));
    EXPECT_EQ(RslVerifyFileShaHash(path.c_str(), digest.c_str()), 0u);
    EXPECT_EQ(RslVerifyFileShaHash(path.c_str(), upper.c_str()), 0u);
    EXPECT_EQ(log.Text().find("SHA256"), std::string::npos);

    EXPECT_EQ(RslVerifyFileShaHash(path.c_str(), digest.substr(1).c_str()), 10u);
    EXPECT_EQ(RslVerifyFileShaHash(path.c_str(), (digest + "0").c_str()), 10u);
    EXPECT_EQ(RslVerifyFileShaHash(path.c_str(), ("g" + digest.substr(1)).c_str()), 10u);
    EXPECT_NE(log.Text().find("string length incorrect"), std::string::npos);

    std::string wrong = digest;
    wrong[63] = '0';
    EXPECT_EQ(RslVerifyFileShaHash(path.c_str(), wrong.c_str()), 10u);
    EXPECT_NE(
        log.Text().find("RSL_WARNING: SHA256 doesn't match:\n"
                        "RSL_INFO:      passed:     " +
                        upper.substr(0, 63) + "0\nRSL_INFO:      calculated: " + upper + "\n"),
        std::string::npos)
        << log.Text();

    EXPECT_EQ(RslVerifyFileShaHash(dir.file("missing").c_str(), digest.c_str()), 104u);
    EXPECT_NE(log.Text().find("Can't open file ("), std::string::npos);
}

// ---- EEPROM user settings --------------------------------------------------------------------

TEST(UserSettings, SettingLinesInFileOrder) {
    testsupport::TempDir dir;
    std::string path = dir.file("settings.txt");
    ASSERT_TRUE(testsupport::WriteFile(path,
                                       "; user settings\n"
                                       "[1A]:0F0F\n"
                                       "  \t[0030] : 00aB ; boot\n"
                                       "[31]\n"         // no value: counted, not filled
                                       "[32]:\n"        // no value either
                                       "junk [33]:1\n"  // not a setting line
                                       ";[34]:1\n"      // a comment
                                       "[35]::7 8\r\n"));
    uint32_t bytes = 0;
    void* buffer = _RslAllocArrayBuffer(path.c_str(), RSL_FILE_TYPE_USER_SETTINGS,
                                        sizeof(RSL_EEPROM_SETTING), &bytes);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bytes, 5 * sizeof(RSL_EEPROM_SETTING));
    auto* entries = static_cast<RSL_EEPROM_SETTING*>(buffer);
    uint32_t count = 0;
    ASSERT_EQ(_RslReadUserSettingsFromFile(path.c_str(), entries, 5, &count), 0u);
    ASSERT_EQ(count, 3u) << "lines without a value fill no entry";
    const RSL_EEPROM_SETTING expected[] = {{0x1A, 0x0F0F}, {0x30, 0xAB}, {0x35, 0x7}};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].Address, expected[i].Address) << i;
        EXPECT_EQ(entries[i].Value, expected[i].Value) << i;
    }
    // The capacity ends the read.
    ASSERT_EQ(_RslReadUserSettingsFromFile(path.c_str(), entries, 1, &count), 0u);
    EXPECT_EQ(count, 1u);
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
}

TEST(UserSettings, BadNumbersAndArguments) {
    testsupport::TempDir dir;
    rsltest::LogCapture log;
    std::string path = dir.file("settings.txt");
    ASSERT_TRUE(testsupport::WriteFile(path, "[1A]:1\n[1G]:2\n[1C]:3\n"));
    RSL_EEPROM_SETTING entries[3] = {};
    uint32_t count = 0;
    EXPECT_EQ(_RslReadUserSettingsFromFile(path.c_str(), entries, 3, &count), 101u);
    EXPECT_EQ(count, 1u);
    EXPECT_NE(log.Text().find("RSL_ERROR:   Can't convert string to UINT16 (_RslStringToUint16 "
                              "error).\n"),
              std::string::npos);
    EXPECT_EQ(_RslReadUserSettingsFromFile(dir.file("none").c_str(), entries, 3, &count), 104u);

    uint32_t bytes = 0;
    EXPECT_EQ(_RslAllocArrayBuffer(path.c_str(), 1, 4, &bytes), nullptr);
    EXPECT_EQ(_RslAllocArrayBuffer(nullptr, 2, 4, &bytes), nullptr);
    EXPECT_EQ(_RslAllocArrayBuffer(path.c_str(), 2, 4, nullptr), nullptr);
    EXPECT_EQ(_RslAllocArrayBuffer(dir.file("none").c_str(), 2, 4, &bytes), nullptr);
    ASSERT_TRUE(testsupport::WriteFile(path, "; nothing\n" + std::string(2100, '[') + "]:1\n"));
    EXPECT_EQ(_RslAllocArrayBuffer(path.c_str(), 2, 4, &bytes), nullptr) << "no setting line";
    EXPECT_EQ(bytes, 0u);
}

TEST(StringToUint16, HexadecimalSixteenBitNumbers) {
    const struct {
        const char* text;
        RSL_STATUS status;
        uint16_t value;
    } kCases[] = {
        {"0", 0, 0},       {"ffff", 0, 0xFFFF}, {"00001a2B", 0, 0x1A2B}, {"", 101, 0},
        {"10000", 101, 0}, {"12 3", 101, 0},    {"-1", 101, 0},
    };
    for (const auto& c : kCases) {
        char text[16];
        std::snprintf(text, sizeof(text), "%s", c.text);
        uint16_t value = 0;
        EXPECT_EQ(_RslStringToUint16(text, &value), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// ---- Copies and existence --------------------------------------------------------------------

TEST(SaveImage, ReplacesTheFileAndReportsWhatCannotBeCreated) {
    testsupport::TempDir dir;
    std::string path = dir.file("copy.bin");
    ASSERT_TRUE(testsupport::WriteFile(path, "older and longer"));
    EXPECT_EQ(_RslSaveImage(path.c_str(), "new", 3), 0u);
    EXPECT_EQ(testsupport::ReadFile(path), "new");
    EXPECT_EQ(_RslSaveImage(dir.file("no/such/dir/copy.bin").c_str(), "x", 1), 104u);
    // A copy that cannot be written whole is no copy.
    EXPECT_EQ(_RslSaveImage("/dev/full", "x", 1), 104u);
    EXPECT_EQ(RslFileExists(path.c_str()), 1u);
    EXPECT_EQ(RslFileExists(dir.file("missing").c_str()), 0u);
    EXPECT_EQ(RslFileExists(""), 1u) << "nothing named";
}

}  // namespace
