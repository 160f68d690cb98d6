// The table-driven markup reader: line and word rules, value types, the section stack and the
// close checks of the text modes, the strict XML mode and the tolerant XML mode.
#include "rsl/rsl_markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/rsl/log_capture.h"
#include "tests/support/markup_tables.h"
#include "tests/support/temp_root.h"

namespace {

// What one parse leaves behind: the status it returned and a copy of the captured log text, which
// outlives the capture and the temporary file.
struct ParseResult {
    RSL_STATUS status;
    std::string log;
};

// Runs the reader over real file content: writes the text to a temporary file, parses it into the
// globals that the table points at, and returns status and log together. The destinations are not
// zeroed here, so values of an earlier parse stay until a later one overwrites them.
ParseResult Parse(const std::string& content, RSL_MARKUP_RECORD* root, uint32_t mode) {
    testsupport::TempDir dir;
    std::string path = dir.file("input.txt");
    EXPECT_TRUE(testsupport::WriteFile(path, content));
    rsltest::LogCapture log("1");
    // The tables are globals used by many parses. Clearing the flags in front of each parse keeps
    // one input from counting as a repeat of the one before it.
    _RslMarkupClearFlags(root);
    // On a POSIX system the mode "r" translates no line ends, so the inputs with \r\n reach the
    // reader with both characters.
    std::FILE* file = std::fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);
    RSL_STATUS status = _RslParseMarkupFile(file, root, mode);
    std::fclose(file);
    return {status, log.Text()};
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- Mode 1 --------------------------------------------------------------------------------

struct Values {
    char path[260];
    // Eight bytes on purpose: the value 123456789 has to be cut to 1234567 and its terminating
    // null.
    char text[8];
    char next[64];
    int32_t count;
    uint32_t mask;
    uint16_t word;
    uint8_t byte;
    uint8_t flag;
    char id[16];
    // Counts the calls of CountHandler. Only SetUp sets it back to 0, so the count runs on over
    // several parses within one test.
    int handled;
};
// The tables below hold the addresses of its members, so it must be a global that exists as long
// as they do.
Values g_v;

// Counts its call and also checks the second argument: anything but 1 returns 99, which is meant
// to surface as a failed parse rather than go unnoticed.
RSL_STATUS CountHandler(char**, uint32_t one, void*) {
    ++g_v.handled;
    return one == 1 ? 0 : 99;
}

// The odd status 7 has to come back unchanged as the result of the parse and as 0x7 in the log,
// which BadLines checks.
RSL_STATUS FailingHandler(char**, uint32_t, void*) {
    return 7;
}

using markup_tables::K;
using markup_tables::kAlways;
using markup_tables::kNever;
using markup_tables::PackageTables;

// Two different demands: the 1 on ID says that the keyword needs a value when it appears, while
// kAlways on MUST says that the keyword itself has to appear before the section ends.
RSL_MARKUP_RECORD g_item[] = {
    K("ID", RSL_VALUE_TEXT, g_v.id, sizeof g_v.id, 1),
    K("MUST", RSL_VALUE_IGNORED, nullptr, 0, 0, nullptr, kAlways),
    K("END ITEM", RSL_VALUE_SECTION_END, nullptr, 0, 0, CountHandler),
    RslMarkupEndOfTable(),
};

// For the BEGIN ITEM record the destination argument is the nested table, not a place for a value.
// END ITEM is listed in g_item alone, so at the top level it is an unknown keyword.
RSL_MARKUP_RECORD g_root[] = {
    K("NVM IMAGE", RSL_VALUE_TEXT, g_v.path, sizeof g_v.path),
    K("KEY", RSL_VALUE_TEXT, g_v.text, sizeof g_v.text),
    K("NEXT", RSL_VALUE_TEXT, g_v.next, sizeof g_v.next),
    K("COUNT", RSL_VALUE_DEC32, &g_v.count, 4),
    K("MASK", RSL_VALUE_HEX32, &g_v.mask, 4),
    K("WORD", RSL_VALUE_HEX16, &g_v.word, 2),
    K("BYTE", RSL_VALUE_HEX8, &g_v.byte, 1),
    K("FLAG", RSL_VALUE_BOOLEAN, &g_v.flag, 1),
    K("NOTE", RSL_VALUE_IGNORED, nullptr, 0),
    K("NODEST", RSL_VALUE_DEC32, nullptr, 0),
    K("HANDLED", RSL_VALUE_HANDLER, nullptr, 0, 0, CountHandler),
    K("FAILS", RSL_VALUE_HANDLER, nullptr, 0, 0, FailingHandler),
    K("BEGIN ITEM", RSL_VALUE_SECTION_BEGIN, g_item, 0, 0, CountHandler),
    RslMarkupEndOfTable(),
};

class MarkupText : public ::testing::Test {
  protected:
    // The configured version and the version pass are state of the library, not of this object, so
    // they are set again for each test. Version 1.5.0 with the pass off is the ground the text
    // mode tests stand on.
    void SetUp() override {
        std::memset(&g_v, 0, sizeof g_v);
        _RslMarkupConfigVersion(nullptr, 1, 5, 0);
        _RslMarkupVersionPass(1, 0);
    }
    ParseResult Run(const std::string& content) {
        return Parse(content, g_root, RSL_MARKUP_MODE_CONFIG);
    }
};

TEST_F(MarkupText, KeywordsValuesAndComments) {
    ParseResult r =
        Run("  NVM IMAGE : C:\\pkg\\image.bin ; the image: not this\n"
            "KEY\n"
            "NEXT : taken : with its colon\n"
            "; a line of comment only\n"
            "\n"
            "\tMASK:1F\n");
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_STREQ(g_v.path, "C:\\pkg\\image.bin");
    EXPECT_STREQ(g_v.text, "");  // a keyword alone on its line has an empty value
    // The first colon alone separates keyword and value; later ones belong to the value.
    EXPECT_STREQ(g_v.next, "taken : with its colon");
    EXPECT_EQ(g_v.mask, 0x1Fu);
    EXPECT_TRUE(Contains(r.log, "Markup: [NVM IMAGE],\tValue: [C:\\pkg\\image.bin]\n")) << r.log;

    // A keyword followed only by a comment keeps its line end: the next line is no value of it.
    r = Run("KEY ; comment\r\nNEXT: value\r\n");
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_STREQ(g_v.text, "");
    EXPECT_STREQ(g_v.next, "value");
}

TEST_F(MarkupText, ValueTypes) {
    ParseResult r =
        Run("COUNT: -12\nMASK: 0xDEADBEEF\nWORD: 12345\nBYTE: 1FF\nFLAG: TRUE\nKEY: 123456789\n"
            "NOTE: anything at all\nNODEST: 5\nHANDLED: x\n");
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_EQ(g_v.count, -12);
    EXPECT_EQ(g_v.mask, 0xDEADBEEFu);
    EXPECT_EQ(g_v.word, 0x2345);  // low 16 bits
    // 1FF is 0x1FF, of which the low 8 bits are kept: 0xFF.
    EXPECT_EQ(g_v.byte, 0xFF);
    EXPECT_EQ(g_v.flag, 1);
    EXPECT_STREQ(g_v.text, "1234567");  // cut to the destination
    EXPECT_EQ(g_v.handled, 1);
    // A record without a destination is reported in the log, but the parse goes on and still ends
    // with status 0.
    EXPECT_TRUE(Contains(r.log, "RSL_ERROR:   Value record for keyword 'NODEST' is NULL\n"));

    r = Run("COUNT: 12abc\nFLAG: false\n");
    ASSERT_EQ(r.status, 0u);
    // The decimal value ends at the first character that is no digit, and the rest is not an
    // error.
    EXPECT_EQ(g_v.count, 12);
    EXPECT_EQ(g_v.flag, 0);

    r = Run("FLAG: yes\n");
    // A boolean is stricter than a number: a word that is neither true nor false ends the parse.
    EXPECT_EQ(r.status, RSL_STATUS_BAD_LINE);
    EXPECT_TRUE(Contains(r.log, "RSL_ERROR:   Incorrect value record for keyword 'FLAG'.\n"));
}

TEST_F(MarkupText, BadLines) {
    struct Case {
        std::string content;
        RSL_STATUS status;
        std::string message;
    } cases[] = {
        {"KEY: a\n: no keyword\n", RSL_STATUS_BAD_LINE,
         "RSL_ERROR:   Read config file error. Incorect line 2\n"},
        {"KEY: a\n\nBOGUS: 1\n", RSL_STATUS_UNKNOWN_KEYWORD,
         "RSL_ERROR:   Unknown keyword 'BOGUS' in line 3\n"},
        {"KEY: a\nNEXT: " + std::string(1100, 'x') + "\nKEY: b\n", RSL_STATUS_BAD_LINE,
         "RSL_ERROR:   Read config file error. Line 2 is too long\n"},
        {"FAILS: now\n", 7, "_RslProcessMarkupRecord error [0x7]"},
        {"BEGIN ITEM\nID: 1\nMUST: m\n", RSL_STATUS_FILE_ERROR,
         "RSL_ERROR:   Section closed incorrectly.\n"},
        {"BEGIN ITEM\nID: 1\n", RSL_STATUS_REQUIRED_MISSING,
         "RSL_ERROR:   Keyword 'MUST' is required\n"},
        {"END ITEM\n", RSL_STATUS_UNKNOWN_KEYWORD, "Unknown keyword 'END ITEM' in line 1"},
    };
    for (const Case& c : cases) {
        ParseResult r = Run(c.content);
        // The message is cut to 40 characters because one of the inputs holds a line of over 1100.
        EXPECT_EQ(r.status, c.status) << c.content.substr(0, 40);
        EXPECT_TRUE(Contains(r.log, c.message)) << r.log;
    }
    // The longest line that fits is read whole.
    std::string longest = "NEXT:" + std::string(1018, 'y');
    // NEXT: is 5 characters, and 5 + 1018 = 1023. The \r\n that follows does not count against the
    // limit.
    ASSERT_EQ(longest.size(), 1023u);
    ParseResult r = Run("KEY: a\n" + longest + "\r\nKEY: b\n");
    EXPECT_EQ(r.status, 0u) << r.log.substr(0, 300);
    EXPECT_EQ(std::string(g_v.next), std::string(63, 'y'));
    // KEY was a before the long line. Reading b shows that the line after it was taken as a line
    // of its own.
    EXPECT_STREQ(g_v.text, "b");
}

// An input whose line never ends (a device such as /dev/zero) is a bad line, read only so far.
TEST_F(MarkupText, AnEndlessLineStopsTheReadAtABoundedLength) {
    rsltest::LogCapture log("1");
    // The device yields null bytes without a line end and without an end of file. Parse writes its
    // input to a file first, so this test opens the stream itself.
    std::FILE* file = std::fopen("/dev/zero", "r");
    ASSERT_NE(file, nullptr);
    // Before, the read of the rest of the line never returned.
    EXPECT_EQ(_RslParseMarkupFile(file, g_root, RSL_MARKUP_MODE_CONFIG), RSL_STATUS_BAD_LINE);
    std::fclose(file);
    EXPECT_TRUE(Contains(log.Text(), "Read config file error. Line 1 is too long\n"));
}

TEST_F(MarkupText, DuplicatesAndSections) {
    ParseResult r = Run("KEY: a\nKEY: b\n");
    ASSERT_EQ(r.status, 0u);
    EXPECT_STREQ(g_v.text, "b");
    EXPECT_TRUE(Contains(r.log,
                         "RSL_WARNING: Found duplicated keyword in configuration file: 'KEY'\n"
                         "RSL_INFO:             - using last found value\n"))
        << r.log;

    // ID and MUST appear twice, but in two openings of the section, so they are no duplicates. The
    // second opening writes over the ID of the first.
    r = Run("BEGIN ITEM\nID: 1\nMUST: x\nEND ITEM\nBEGIN ITEM\nID: 2\nMUST: y\nEND ITEM\n");
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_FALSE(Contains(r.log, "duplicated")) << r.log;
    EXPECT_STREQ(g_v.id, "2");
    EXPECT_EQ(g_v.handled, 4);  // two opens and two closes
    EXPECT_TRUE(Contains(r.log, "1: Open Section [BEGIN ITEM]\n"));
    EXPECT_TRUE(Contains(r.log, "8: Close Section [END ITEM]\n"));

    r = Run("BEGIN ITEM\nID:\nMUST: x\nEND ITEM\n");
    // MUST is there and so is ID, but ID has an empty value, which its record does not allow.
    EXPECT_EQ(r.status, RSL_STATUS_REQUIRED_MISSING);
    EXPECT_TRUE(Contains(r.log, "RSL_ERROR:   Value for keyword 'ID' is required\n"));
}

TEST_F(MarkupText, TheVersionPassSkipsChecksAndDuplicateWarnings) {
    // With the pass on, two things that otherwise show are let through: the second KEY gives no
    // warning, and the section without MUST closes without an error. It is switched off right
    // after the parse because the setting outlives the call.
    _RslMarkupVersionPass(1, 1);
    ParseResult r = Run("KEY: a\nKEY: b\nBEGIN ITEM\nEND ITEM\n");
    _RslMarkupVersionPass(1, 0);
    EXPECT_EQ(r.status, 0u) << r.log;
    EXPECT_FALSE(Contains(r.log, "duplicated"));
    EXPECT_FALSE(Contains(r.log, "required"));
}

TEST_F(MarkupText, UnknownModeReadsNothing) {
    ParseResult r = Parse("KEY: a\n", g_root, 9);
    // The status is 0 although nothing was read, so the log line is the sign that the mode was not
    // known.
    EXPECT_EQ(r.status, 0u);
    EXPECT_STREQ(g_v.text, "");
    EXPECT_TRUE(Contains(r.log, "Unknown parse mode"));
}

// ---- Close checks --------------------------------------------------------------------------

uint32_t g_dummy;

// All records share one destination because the checks matter here, not the values. The first
// range of a record says for which versions the keyword is required, the second for which it is
// allowed. In a parent list one name is enough: PARENT alone satisfies OTHER;PARENT.
RSL_MARKUP_RECORD g_checks[] = {
    K("OLD", RSL_VALUE_HEX32, &g_dummy, 4, 0, nullptr, kNever,
      RslVersionsBetween({1, 0, 0}, {1, 4, 0})),
    K("NEW", RSL_VALUE_HEX32, &g_dummy, 4, 0, nullptr, kNever, RslVersionsFrom(1, 6, 0)),
    K("EARLY", RSL_VALUE_HEX32, &g_dummy, 4, 0, nullptr, RslVersionsBetween({0, 0, 0}, {1, 4, 0}),
      RslVersionsFrom(1, 0, 0)),
    K("PARENT", RSL_VALUE_HEX32, &g_dummy, 4),
    K("CHILD", RSL_VALUE_HEX32, &g_dummy, 4, 0, nullptr, kNever, kAlways, "OTHER;PARENT"),
    K("OTHER", RSL_VALUE_HEX32, &g_dummy, 4),
    RslMarkupEndOfTable(),
};

TEST(MarkupChecks, VersionRangesRequiredKeywordsAndParents) {
    // Version 1.5.0 lies between the two ranges, so neither OLD nor NEW is allowed there. The
    // upper bound is part of a range: at 1.4.0 OLD is still accepted and EARLY still required.
    struct Case {
        RSL_VERSION version;
        std::string content;
        RSL_STATUS status;
        std::string message;
    } cases[] = {
        {{1, 5, 0},
         "NEW: 1\n",
         2,
         "RSL_ERROR:   Keyword 'NEW' is invalid for this configuration file version (1.5.0)\n"},
        {{1, 6, 0}, "NEW: 1\n", 0, ""},
        {{1, 5, 0}, "OLD: 1\n", 2, "Keyword 'OLD' is invalid"},
        {{1, 4, 0},
         "OLD: 1\n",
         RSL_STATUS_REQUIRED_MISSING,
         "RSL_ERROR:   Keyword 'EARLY' is required\n"},
        {{1, 4, 0}, "EARLY: 1\n", 0, ""},
        {{1, 5, 0},
         "CHILD: 1\n",
         0,
         "RSL_WARNING: Missing parent keyword (OTHER;PARENT) required by keyword CHILD\n"},
        {{1, 5, 0}, "CHILD: 1\nPARENT: 2\n", 0, ""},
    };
    for (const Case& c : cases) {
        _RslMarkupConfigVersion(nullptr, c.version.Major, c.version.Minor, c.version.Build);
        ParseResult r = Parse(c.content, g_checks, RSL_MARKUP_MODE_CONFIG);
        EXPECT_EQ(r.status, c.status) << c.content;
        if (!c.message.empty()) {
            EXPECT_TRUE(Contains(r.log, c.message)) << r.log;
        } else {
            // Without an expected message the log must hold no error, warning or info line at all,
            // as these begin with RSL_.
            EXPECT_FALSE(Contains(r.log, "RSL_")) << r.log;
        }
    }
}

// ---- Mode 3 --------------------------------------------------------------------------------

struct XmlValues {
    char name[32];
    uint16_t id;
    uint32_t slot;
    int32_t count;
};
XmlValues g_x;

// The keywords carry the opening bracket of their tag. All four elements need a value when they
// appear, but only name and id have to appear.
RSL_MARKUP_RECORD g_xmlDevice[] = {
    K("<name", RSL_VALUE_TEXT, g_x.name, sizeof g_x.name, 1, nullptr, kAlways),
    K("<id", RSL_VALUE_HEX16, &g_x.id, 2, 1, nullptr, kAlways),
    K("<slot", RSL_VALUE_HEX32, &g_x.slot, 4, 1),
    K("<count", RSL_VALUE_DEC32, &g_x.count, 4, 1),
    K("</device>", RSL_VALUE_SECTION_END, nullptr, 0),
    RslMarkupEndOfTable(),
};
RSL_MARKUP_RECORD g_xmlRoot[] = {
    K("<?xml", RSL_VALUE_IGNORED, nullptr, 0),
    K("<device>", RSL_VALUE_SECTION_BEGIN, g_xmlDevice, 0),
    RslMarkupEndOfTable(),
};

TEST(MarkupStrictXml, ElementsValuesAndChecks) {
    _RslMarkupConfigVersion(nullptr, 1, 5, 0);
    std::memset(&g_x, 0, sizeof g_x);
    // Ends inside the open device element, so each input below supplies the content and, where
    // wanted, the closing tag.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device>\n";
    ParseResult r = Parse(header +
                              "\t<name value=\"Port 1 of 2\"/>\n"
                              "\t<id value=\"10FB\"/>\n"
                              "\t<slot value=\"FFFFFFFF\"/>\n"
                              "\t<count value=\"-3\"/>\n"
                              "</device>\n",
                          g_xmlRoot, RSL_MARKUP_MODE_XML_STRICT);
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_STREQ(g_x.name, "Port 1 of 2");
    EXPECT_EQ(g_x.id, 0x10FB);
    EXPECT_EQ(g_x.slot, 0xFFFFFFFFu);
    EXPECT_EQ(g_x.count, -3);

    r = Parse(header + "\t<id value=\"10FB\"/>\n</device>\n", g_xmlRoot,
              RSL_MARKUP_MODE_XML_STRICT);
    EXPECT_EQ(r.status, RSL_STATUS_REQUIRED_MISSING);
    EXPECT_TRUE(Contains(r.log, "Keyword '<name' is required")) << r.log;

    // An attribute whose quoted text is empty still counts as a value.
    r = Parse(header + "\t<name value=\"\"/>\n\t<id value=\"1\"/>\n<slot />\n</device>\n",
              g_xmlRoot, RSL_MARKUP_MODE_XML_STRICT);
    EXPECT_EQ(r.status, RSL_STATUS_REQUIRED_MISSING);
    EXPECT_TRUE(Contains(r.log, "Value for keyword '<slot' is required")) << r.log;
    EXPECT_FALSE(Contains(r.log, "'<name'")) << r.log;

    r = Parse(header + "\t<bogus value=\"1\"/>\n</device>\n", g_xmlRoot,
              RSL_MARKUP_MODE_XML_STRICT);
    EXPECT_EQ(r.status, RSL_STATUS_UNKNOWN_KEYWORD);
    EXPECT_TRUE(Contains(r.log, "_RslMatchMarkupInSection error [0x82]")) << r.log;

    // The end of the file ends the strict reader whatever is open.
    r = Parse(header + "\t<name value=\"x\"/>\n", g_xmlRoot, RSL_MARKUP_MODE_XML_STRICT);
    // The text mode answers an open section at the end of the file with RSL_STATUS_FILE_ERROR.
    // Here it passes, and so does the required id that never came.
    EXPECT_EQ(r.status, 0u) << r.log;
}

// ---- Mode 4 --------------------------------------------------------------------------------

struct PackageValues {
    char change[16];
    char revision[16];
    char value[16];
};
PackageValues g_p;

// The attributes of one tag are treated like the lines of a section: the tag opens it and />
// closes it.
RSL_MARKUP_RECORD g_pkgVersion[] = {
    K("type_of_change", RSL_VALUE_TEXT, g_p.change, sizeof g_p.change),
    K("revision", RSL_VALUE_TEXT, g_p.revision, sizeof g_p.revision),
    K("value", RSL_VALUE_TEXT, g_p.value, sizeof g_p.value),
    K("/>", RSL_VALUE_SECTION_END, nullptr, 0),
    RslMarkupEndOfTable(),
};
// Must be defined before g_pkgRoot, whose records are taken from it: globals of one source file
// that need code to run are initialized from top to bottom.
PackageTables g_pkg(g_pkgVersion);
RSL_MARKUP_RECORD g_pkgRoot[] = {
    g_pkg.Plain(),
    g_pkg.WithAttributes(),
    RslMarkupEndOfTable(),
};

TEST(MarkupTolerantXml, ReadsTheVersionAndSkipsTheRest) {
    std::memset(&g_p, 0, sizeof g_p);
    ParseResult r = Parse(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<qtz_package xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        "             schemaVersion=\"1.0\">\n"
        "  <description lang=\"en\"><text>Firmware <b>pack</b></text></description>\n"
        "  <self attr=\"1\"/>\n"
        "  <version type_of_change=\"0\" revision=\"B\" value=\"2.1.0\"/>\n"
        "  <!-- after the version -->\n"
        "  <trailer>\n    <inner value=\"9.9.9\"/>\n  </trailer>\n"
        "</qtz_package>\n",
        g_pkgRoot, RSL_MARKUP_MODE_XML_TOLERANT);
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_STREQ(g_p.change, "0");
    EXPECT_STREQ(g_p.revision, "B");
    // The value 9.9.9 inside the trailer must not land here, so a skipped section is skipped with
    // all that is nested in it.
    EXPECT_STREQ(g_p.value, "2.1.0");
    EXPECT_TRUE(Contains(r.log, "Skipped section '<description'\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Skipped section '<self'\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Skipped section '<trailer>'\n")) << r.log;

    // A package start tag without attributes enters the content directly.
    std::memset(&g_p, 0, sizeof g_p);
    // No line ends at all, and the attributes come in another order than in the table.
    r = Parse("<qtz_package><version value=\"3.0\" revision=\"\"/></qtz_package>", g_pkgRoot,
              RSL_MARKUP_MODE_XML_TOLERANT);
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_STREQ(g_p.value, "3.0");
}

TEST(MarkupTolerantXml, OverLongTagsAreDroppedAndReadingGoesOn) {
    std::memset(&g_p, 0, sizeof g_p);
    std::string huge = "<description text=\"" + std::string(1100, 'x') + "\"/>";
    ParseResult r =
        Parse("<qtz_package>\n" + huge + "\n<version value=\"4.5.6\"/>\n</qtz_package>\n",
              g_pkgRoot, RSL_MARKUP_MODE_XML_TOLERANT);
    ASSERT_EQ(r.status, 0u) << r.log;
    // The log names the dropped tag by its first nine characters only.
    EXPECT_TRUE(Contains(r.log, "String buffer to small - skipping section '<descript'\n"))
        << r.log;
    EXPECT_STREQ(g_p.value, "4.5.6");

    // A single line longer than the line buffer is read on in pieces.
    std::memset(&g_p, 0, sizeof g_p);
    // The text modes refuse such a line as too long. Here more than 6000 characters stand on one
    // line and the version tag lies between the two runs of spaces.
    std::string padding(3000, ' ');
    r = Parse("<qtz_package>" + padding + "<version value=\"7.8.9\"/>" + padding + "</qtz_package>",
              g_pkgRoot, RSL_MARKUP_MODE_XML_TOLERANT);
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_STREQ(g_p.value, "7.8.9");
}

// A text record without a destination says so, as in the other modes, and the parse goes on.
RSL_MARKUP_RECORD g_pkgNoDestVersion[] = {
    K("revision", RSL_VALUE_TEXT, nullptr, 0),
    K("value", RSL_VALUE_TEXT, g_p.value, sizeof g_p.value),
    K("/>", RSL_VALUE_SECTION_END, nullptr, 0),
    RslMarkupEndOfTable(),
};
RSL_MARKUP_RECORD g_pkgNoDestContent[] = {
    K("<version", RSL_VALUE_SECTION_BEGIN, g_pkgNoDestVersion, 0),
    RslMarkupEndOfTable(),
};
RSL_MARKUP_RECORD g_pkgNoDestRoot[] = {
    K("<qtz_package>", RSL_VALUE_SECTION_BEGIN, g_pkgNoDestContent, 0),
    RslMarkupEndOfTable(),
};

TEST(MarkupTolerantXml, ATextRecordWithoutDestinationIsReported) {
    std::memset(&g_p, 0, sizeof g_p);
    ParseResult r = Parse("<qtz_package><version revision=\"B\" value=\"5.0\"/></qtz_package>",
                          g_pkgNoDestRoot, RSL_MARKUP_MODE_XML_TOLERANT);
    ASSERT_EQ(r.status, 0u) << r.log;
    EXPECT_TRUE(Contains(r.log, "RSL_ERROR:   Value record for keyword 'revision' is NULL\n"))
        << r.log;
    // The attribute after the reported one is still stored, so the record is passed over and does
    // not end the section.
    EXPECT_STREQ(g_p.value, "5.0");
}

}  // namespace
