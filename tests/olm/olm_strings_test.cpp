// String, hexadecimal and character helpers of the console and utility library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "olm/src/olm.h"

namespace {

TEST(OlmCharacters, OnlyTheAsciiRangesAreRecognised) {
    for (int c : {0x40, 0x5B, 0x60, 0x7B}) {
        EXPECT_EQ(OlmToUpper(static_cast<char>(c)), static_cast<char>(c)) << c;
    }
    for (int c = 0x80; c <= 0xFF; ++c) {
        EXPECT_EQ(OlmToUpper(static_cast<char>(c)), static_cast<char>(c)) << c;
        EXPECT_EQ(OlmToLower(static_cast<char>(c)), static_cast<char>(c)) << c;
        EXPECT_FALSE(OlmIsPrintableChar(static_cast<char>(c))) << c;
        EXPECT_FALSE(OlmIsHexDigit(static_cast<char>(c))) << c;
    }
    EXPECT_EQ(OlmToLower('@'), '@');
    EXPECT_EQ(OlmToLower('['), '[');
    EXPECT_EQ(OlmToUpper('z'), 'Z');
    EXPECT_EQ(OlmToLower('A'), 'a');
    EXPECT_TRUE(OlmIsPrintableChar(' '));
    EXPECT_TRUE(OlmIsPrintableChar('~'));
    EXPECT_FALSE(OlmIsPrintableChar(0x7F));
    EXPECT_FALSE(OlmIsPrintableChar(0x1F));
    EXPECT_TRUE(OlmIsHexDigit('f'));
    EXPECT_FALSE(OlmIsHexDigit('g'));
}

TEST(OlmStrings, NumberTests) {
    struct Case {
        const char* text;
        bool hex;
        bool decimal;
    } cases[] = {
        {"", false, false},    {"0", true, true},       {"0x", true, false},
        {"0X1f", true, false}, {"0x1G", false, false},  {"x1", false, false},
        {" 1", false, false},  {"1A2b3C", true, false}, {"007", true, true},
        {"-1", false, false},  {"1.5", false, false},   {"0x0x1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OlmIsHexString(c.text), c.hex) << "'" << c.text << "'";
        EXPECT_EQ(OlmIsDecimalString(c.text), c.decimal) << "'" << c.text << "'";
    }
    EXPECT_FALSE(OlmIsHexString(nullptr));
    EXPECT_FALSE(OlmIsDecimalString(nullptr));
}

TEST(OlmStrings, HexConversionReadsAtMostSixteenCharacters) {
    struct Case {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"FFFFFFFFFFFFFFFF", ~0ull},
        {"1FFFFFFFFFFFFFFFF", 0x1FFFFFFFFFFFFFFFull},  // the 17th digit is ignored
        {"0x1F", 0x1F},
        {"0X1f", 0x1F},
        {"0x123456789ABCDEF", 0x123456789ABCDEull},  // the prefix takes two of the sixteen
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OlmHexStringToUint64(c.text), c.value) << c.text;
    EXPECT_EQ(OlmHexStringToUint64(nullptr), 0u);
    EXPECT_EQ(OlmHexSubstringToUint64("ABCDEF", 2), 0xABu);
    EXPECT_EQ(OlmHexSubstringToUint64("AB", 10), 0xABu);  // stops at the terminator
    EXPECT_EQ(OlmHexSubstringToUint64(nullptr, 4), 0u);
}

TEST(OlmStrings, CaseInsensitiveComparison) {
    EXPECT_EQ(OlmStringCompareNoCase("Config", "CONFIG"), 0);
    EXPECT_LT(OlmStringCompareNoCase("abc", "abd"), 0);
    EXPECT_GT(OlmStringCompareNoCase("abc", "ab"), 0);
    EXPECT_LT(OlmStringCompareNoCase("ab", "abc"), 0);
    EXPECT_EQ(OlmStringCompareNoCase("", ""), 0);
    // Bytes from 0x80 are negative: a prefix compares higher than a text continuing with one.
    EXPECT_GT(OlmStringCompareNoCase("ab", "ab\x80"), 0);
    EXPECT_EQ(OlmStringCompareNoCase("a", "b"), 'a' - 'b');
}

TEST(OlmStrings, InPlaceEdits) {
    char pad[8] = "ab";
    OlmPadString(pad, 5, '.');
    EXPECT_STREQ(pad, "ab...");
    char longer[8] = "abcdef";
    OlmPadString(longer, 3, '.');
    EXPECT_STREQ(longer, "abcdef");

    char path[] = "C:/pkg/sub/x.bin";
    OlmConvertPathSeparators(path);
    EXPECT_STREQ(path, "C:\\pkg\\sub\\x.bin");
    OlmReplaceChar(path, '\\', '|');
    EXPECT_STREQ(path, "C:|pkg|sub|x.bin");

    char text[] = "Mixed Case 9\xE4";
    OlmStringToUpper(text);
    EXPECT_STREQ(text, "MIXED CASE 9\xE4");
    OlmStringToLower(text);
    EXPECT_STREQ(text, "mixed case 9\xE4");
}

}  // namespace
