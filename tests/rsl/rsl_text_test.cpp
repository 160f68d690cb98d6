// Text, version and system helpers of the update library.
#include "rsl/rsl_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(RslText, CuttingAndTrimming) {
    char comment[] = "; all comment";
    EXPECT_EQ(RslCutAtCharacter(comment, ';'), RSL_STATUS_EMPTY_TEXT);
    EXPECT_STREQ(comment, "");
    char value[] = "1234 ; x";
    EXPECT_EQ(RslCutAtCharacter(value, ';'), 0u);
    EXPECT_STREQ(value, "1234 ");
    char plain[] = "abc";
    EXPECT_EQ(RslCutAtCharacter(plain, ';'), 0u);
    EXPECT_STREQ(plain, "abc");

    char line[] = "abc\r\ndef";
    RslCutLineEnd(line);
    EXPECT_STREQ(line, "abc");
    char lineFeed[] = "abc\ndef\r";
    RslCutLineEnd(lineFeed);
    EXPECT_STREQ(lineFeed, "abc");

    char right[] = "abc \t ";
    RslTrimRight(right, " \t");
    EXPECT_STREQ(right, "abc");
    char blanks[] = "   ";
    RslTrimRight(blanks, " \t");
    EXPECT_STREQ(blanks, "");
    char left[] = " \t abc ";
    RslTrimLeft(left, " \t");
    EXPECT_STREQ(left, "abc ");
}

TEST(RslText, VersionTriples) {
    struct Case {
        const char* text;
        RSL_STATUS status;
        int major, minor, build;
    } cases[] = {
        {"1.2.3", 0, 1, 2, 3},  {"+1.02.3", 0, 1, 2, 3}, {"1.10.1", 0, 1, 10, 1},
        {"1.2", 2, 0, 0, 0},    {"1.2.3.4", 2, 0, 0, 0}, {"1.2.3 ", 2, 0, 0, 0},
        {"1. 2.3", 2, 0, 0, 0}, {"", 2, 0, 0, 0},        {"a.b.c", 2, 0, 0, 0},
        {"1.2.3x", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.text);
        char* text = buffer;
        int32_t major = -9, minor = -9, build = -9;
        EXPECT_EQ(RslParseVersion(&text, &major, &minor, &build), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
            EXPECT_EQ(build, c.build) << c.text;
        }
    }
}

TEST(RslText, DottedNumbers) {
    struct Case {
        const char* text;
        RSL_STATUS status;
        uint32_t values[3];
    } cases[] = {
        {"1.2.3", 0, {1, 2, 3}},
        {"1..3", 0, {1, 0, 3}},
        {".2.3", 0, {0, 2, 3}},
        {"1.2", 2, {}},
        {"1.2.3.", 2, {}},
        {"1.2.3a", 2, {}},
        {"1.2.12345678901", 2, {}},                 // 11 digits
        {"1.2.9999999999", 0, {1, 2, 2147483647}},  // 10 digits, above the 32-bit maximum
        {"1.2.1234567890", 0, {1, 2, 1234567890}},
        {"", 2, {}},
        {"1.2.", 2, {}},
    };
    for (const Case& c : cases) {
        uint32_t values[3] = {};
        EXPECT_EQ(RslParseDottedNumbers(c.text, values, 3), c.status) << c.text;
        if (c.status == 0) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i], c.values[i]) << c.text << " " << i;
        }
    }
}

TEST(RslText, StatusTexts) {
    EXPECT_STREQ(RslGetStatusText(9), "");
    EXPECT_STREQ(RslGetStatusText(0), "All operations completed successfully");
    EXPECT_STREQ(RslGetStatusText(50), RslGetStatusText(0));
    EXPECT_STREQ(
        RslGetStatusText(12),
        "The EEPROM MAP file could not be opened/read, or a syntax error was discovered in "
        "the file");
    EXPECT_STREQ(RslGetStatusText(51), "Update available for one or more adapters");
    EXPECT_STREQ(RslGetStatusText(101), "");
}

TEST(RslText, WordBuffers) {
    uint8_t bytes[5] = {0x34, 0x12, 0xCD, 0xAB, 0x77};
    EXPECT_EQ(RslBytesToWords(bytes, 5), 2u);
    uint16_t words[2];
    std::memcpy(words, bytes, 4);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0xABCD);
    EXPECT_EQ(bytes[4], 0x77);  // the odd byte is left alone
    RslWordsToBytes(bytes, 2);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[3], 0xAB);
    RslCopyWordsHostOrder(bytes, 2);
    EXPECT_EQ(bytes[2], 0xCD);
}

TEST(RslText, WrapPositions) {
    EXPECT_EQ(RslFindWrapPosition("short", ' ', 40), 40);
    std::string text(50, 'x');
    text[10] = ' ';
    text[35] = ' ';
    text[45] = ' ';
    EXPECT_EQ(RslFindWrapPosition(text.c_str(), ' ', 40), 35);
    EXPECT_EQ(RslFindWrapPosition(std::string(50, 'x').c_str(), ' ', 40), 40);
    std::string late = std::string(45, 'x') + " y";
    EXPECT_EQ(RslFindWrapPosition(late.c_str(), ' ', 40), 40);
}

TEST(RslText, DeviceTableLineWrapsBothColumns) {
    std::string description = std::string(35, 'd') + " " + std::string(14, 'e');
    testing::internal::CaptureStdout();
    RslPrintDeviceTableLine(3, description.c_str(), "1.23", 0x10FB, 4, 0, "Update required now");
    std::string out = testing::internal::GetCapturedStdout();
    std::string first = "03) " + std::string(35, 'd') + std::string(5, ' ') +
                        "  1.23  10FB 04:000 " + "Update required" + "\n";
    std::string second = "    " + std::string(14, 'e') + std::string(26, ' ') +
                         std::string(20, ' ') + "now" + std::string(12, ' ') + "\n";
    EXPECT_EQ(out, first + second);

    // A column cut at its full width without a blank loses no character.
    testing::internal::CaptureStdout();
    RslPrintDeviceTableLine(1, std::string(41, 'a').c_str(), "", 0, 0, 0, "");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n    a" + std::string(39, ' ')), std::string::npos) << out;
}

TEST(RslText, RunningOsNameIsATableText) {
    std::string name = RslGetRunningOsName();
    EXPECT_FALSE(name.empty());
}

}  // namespace
