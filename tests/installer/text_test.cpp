// The installer's string class, its formatter and the text utilities.
#include <gtest/gtest.h>

#include "installer/Source/CStr.h"
#include "installer/Source/CmpLog.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"

namespace {

TEST(InstallerCStr, ScratchBufferLendsAndTakesBackTheText) {
    CStr s(u"abcde");
    char16_t* b = s.GetBuffer(0);
    EXPECT_EQ(std::u16string(b), u"abcde");  // length + 1 characters
    b = s.GetBuffer(4);
    EXPECT_EQ(std::u16string(b), u"abc");  // cut to n - 1 and terminated
    b[0] = u'x';
    b[1] = u'y';
    b[2] = u'z';
    s.ReleaseBuffer(2);  // the first n characters, whatever follows
    EXPECT_EQ(s.Text(), u"xy");

    s.Assign(u"abcde");
    b = s.GetBuffer(3);
    b[0] = u'q';
    b[1] = u'r';
    b[2] = u's';  // no terminator inside the buffer: cut at its length - 1
    s.ReleaseBuffer(0);
    EXPECT_EQ(s.Text(), u"qr");
}

TEST(InstallerCStr, CaseAndTrimOperations) {
    CStr s(u"Hello World");
    EXPECT_EQ(s.Find(u"WORLD"), 6);
    EXPECT_EQ(s.Find(u"planet"), -1);
    EXPECT_EQ(s.CompareNoCase(nullptr), 1);
    EXPECT_EQ(s.CompareNoCase(u"hello world"), 0);
    EXPECT_LT(s.CompareNoCase(u"hello worlds"), 0);
    CStr blanks(u"   \t ");
    blanks.TrimLeft();
    EXPECT_TRUE(blanks.IsEmpty());
    CStr blanks2(u"  ");
    blanks2.TrimRight();
    EXPECT_TRUE(blanks2.IsEmpty());
    CStr padded(u"  x y  ");
    padded.TrimLeft();
    padded.TrimRight();
    EXPECT_EQ(padded.Text(), u"x y");
    EXPECT_EQ(CStr(u"abcdef").Mid(2, 3).Text(), u"cde");
}

struct FormatCase {
    std::u16string expected;
    std::u16string actual;
};

TEST(InstallerFormat, ConversionsFlagsAndLiteralText) {
    const FormatCase cases[] = {
        {u"[x]::a.cpp[121] ", qtz::Format(u"[%s]::%s[%d] ", u"x", u"a.cpp", 121)},
        {u"00000c8a:00042: ", qtz::Format(u"%08x:%05d: ", 0xC8Au, 42)},
        {u"0xFF -7 4294967295", qtz::Format(u"0x%X %d %u", 255, -7, 0xFFFFFFFFu)},
        {u"100% sure", qtz::Format(u"100%% sure")},
        {u"narrow wide", qtz::Format(u"%S %s", "narrow", u"wide")},
        {u"|ab   |   ab|", qtz::Format(u"|%-5s|%5s|", u"ab", u"ab")},
        {u"ab", qtz::Format(u"%.2s", u"abc")},
        {u"a%qb", qtz::Format(u"a%qb", 1)},  // an unknown conversion stays as written
        {u"ab", qtz::Format(u"a%db")},       // a conversion without an argument prints nothing
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    // An argument is never read as a format: percent signs in texts stay.
    EXPECT_EQ(qtz::Format(u"%s", u"50% %d done"), u"50% %d done");
    char16_t small[6];
    EXPECT_EQ(qtz::FormatBounded(small, 6, u"%s", u"abcdefgh"), -1);
    EXPECT_EQ(std::u16string(small), u"abcde");
}

TEST(InstallerText, Utf8RoundTripAndInvalidInput) {
    std::u16string t = u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600";
    EXPECT_EQ(qtz::FromAnsi(qtz::ToAnsi(t)), t);
    EXPECT_EQ(qtz::FromAnsi("a\xFF"
                            "b"),
              u"a\uFFFDb");
    EXPECT_EQ(qtz::FromAnsi("\xE6\x97"), u"\uFFFD");  // cut sequence
}

TEST(InstallerUtilities, PciHardwareIdByLength) {
    struct Case {
        const char16_t* packed;
        const char16_t* id;
    } cases[] = {
        {u"PNP0A03", u"*PNP0A03"},
        {u"7A5C1572", u"PCI\\VEN_7A5C&DEV_1572"},
        {u"7A5C15721028ABCD", u"PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028"},
        {u"7A5C15", u""},
        {u"7A5C15721", u""},
    };
    for (const auto& c : cases) {
        CStr out(u"stale");
        FormatPciHardwareId(out, c.packed);
        EXPECT_EQ(out.Text(), c.id) << qtz::ToAnsi(c.packed);
    }
}

TEST(InstallerUtilities, OptionSearchTrimAndLanguages) {
    EXPECT_EQ(FindOption(u"setup.exe /verbose_log", u"/VERBOSE_LOG"), 10);
    EXPECT_EQ(FindOption(u"setup.exe", u""), -1);
    EXPECT_EQ(FindOption(u"ab", u"abc"), -1);
    char16_t text[] = u"value \t\r\n";
    EXPECT_EQ(std::u16string(TrimRight(text)), u"value");
    EXPECT_EQ(LanguageIdFromCode(u"FR"), 0x080C);
    EXPECT_EQ(LanguageIdFromCode(u"pt"), 0x0809);
    EXPECT_EQ(LanguageIndex(u"pt"), 0);
    EXPECT_EQ(LanguageIndex(u"JA"), 5);
    const char16_t* table[6] = {u"en", u"fr", u"it", u"de", u"es", u"ja"};
    EXPECT_EQ(std::u16string(LocalizedText(table, u"fr")), u"en");
    EXPECT_EQ(std::u16string(LocalizedText(table, u"JA")), u"ja");
    const char16_t* noJapanese[6] = {u"en", u"fr", u"it", u"de", u"es", u""};
    EXPECT_EQ(std::u16string(LocalizedText(noJapanese, u"ja")), u"en");
}

TEST(InstallerUtilities, WrapTextBreaksLongTokensAtBlanks) {
    char16_t out[400];
    const char16_t* text = u"one two three four five six seven eight nine ten eleven\nshort";
    ASSERT_EQ(WrapText(out, 400, text, 30, u"\n"), 1);
    EXPECT_EQ(std::u16string(out),
              u"one two three four five six\nseven eight nine ten eleven\nshort\n");
    EXPECT_EQ(WrapText(out, 400, text, 29, u"\n"), 0);  // width below 30
    EXPECT_EQ(WrapText(out, 10, text, 30, u"\n"), 0);   // capacity below 1.5 times the text
}

}  // namespace
