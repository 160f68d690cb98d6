// The command-line parser, menus, the file browser, device selection and the value editor: the
// parser's cases in this process, the screens through the console host on a pseudo-terminal,
// and the editor on texts the host does not take in a child process on one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "olm/src/olm.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "tests/olm/console_terminal.h"
#include "tests/olm/example_machine.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

using olmtest::Cell;
using olmtest::Terminal;

std::vector<std::string> HostArgs(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::BuildDir() + "/bin/console-host");
    return args;
}

// ---- Command-line parser ------------------------------------------------------------------------

// The option table of the cases: v a switch; count a number 1 to 16; addr hexadecimal; file an
// optional text (kind 4 in the cases that say so); a and b exclude each other; list a word list
// of a, b and c of at most 2; pair a value list (decimal, hexadecimal).
struct Table {
    OLM_OPTION words[4] = {{"a", OLM_OPT_SWITCH, 0, 0, 0, 0, 0, nullptr, nullptr},
                           {"b", OLM_OPT_SWITCH, 0, 0, 0, 0, 0, nullptr, nullptr},
                           {"c", OLM_OPT_SWITCH, 0, 0, 0, 0, 0, nullptr, nullptr},
                           {nullptr, OLM_OPT_END, 0, 0, 0, 0, 0, nullptr, nullptr}};
    OLM_OPTION pair[3] = {{"n", OLM_OPT_ELEMENT_DECIMAL, 0, 0, 100, 0, 0, nullptr, nullptr},
                          {"h", OLM_OPT_ELEMENT_HEX, 0, 0, 0, 0, 0, nullptr, nullptr},
                          {nullptr, OLM_OPT_END, 0, 0, 0, 0, 0, nullptr, nullptr}};
    OLM_OPTION options[9] = {{"v", OLM_OPT_SWITCH, 0, 0, 0, 0, 0, nullptr, nullptr},
                             {"count", OLM_OPT_NUMBER, 0, 1, 16, 0, 0, nullptr, nullptr},
                             {"addr", OLM_OPT_HEX, 0, 0, 0, 0, 0, nullptr, nullptr},
                             {"file", OLM_OPT_OPTIONAL_TEXT, 0, 0, 0, 0, 0, nullptr, nullptr},
                             {"a", OLM_OPT_SWITCH, 0, 0, 0, 1, 0, nullptr, nullptr},
                             {"b", OLM_OPT_SWITCH, 0, 0, 0, 1, 0, nullptr, nullptr},
                             {"list", OLM_OPT_WORD_LIST, 0, 0, 2, 0, 0, words, nullptr},
                             {"pair", OLM_OPT_VALUE_LIST, 0, 2, 2, 0, 0, pair, nullptr},
                             {nullptr, OLM_OPT_END, 0, 0, 0, 0, 0, nullptr, nullptr}};
};

enum Option { kV, kCount, kAddr, kFile, kA, kB, kList, kPair };

struct ParseCase {
    const char* name;
    std::vector<std::string> args;  // after the program's name
    uint32_t status;
    int option;         // the option the check looks at (-1: none)
    uint32_t result;    // its result field after a success, or the record's option index
    const char* text;   // a text result, or the failing token
    int conflict = -1;  // the record's conflict index
    int32_t fileKind = OLM_OPT_OPTIONAL_TEXT;
    const char* badName = nullptr;  // the name of the first entry instead of "v"
    uint32_t listMaximum = 2;       // the most words of list
};

class CommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLine, ParsesTheCasesOfItsOptionKinds) {
    const ParseCase& c = GetParam();
    Table t;
    t.options[kFile].Kind = c.fileKind;
    if (c.badName != nullptr) t.options[kV].Name = c.badName;
    t.options[kList].Maximum = c.listMaximum;
    std::vector<const char*> argv = {"tool"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const uint32_t status =
        OlmParseCommandLine(static_cast<int32_t>(argv.size()), argv.data(), t.options);
    EXPECT_EQ(status, c.status);
    int32_t option = 0, conflict = 0;
    const char* token = nullptr;
    EXPECT_EQ(OlmGetCommandLineError(&option, &conflict, &token), c.status);
    if (c.status == 0) {
        ASSERT_GE(c.option, 0);
        const OLM_OPTION& o = t.options[c.option];
        EXPECT_EQ(o.Present, 1);
        if (o.Kind == OLM_OPT_OPTIONAL_TEXT || o.Kind == OLM_OPT_TEXT) {
            EXPECT_STREQ(o.Text, c.text);
        } else if (o.Kind != OLM_OPT_SWITCH) {
            EXPECT_EQ(o.Maximum, c.result);
        }
    } else {
        EXPECT_EQ(option, c.option);
        EXPECT_EQ(conflict, c.conflict);
        if (c.text != nullptr) {
            ASSERT_NE(token, nullptr);
            EXPECT_STREQ(token, c.text);
        } else {
            EXPECT_EQ(token, nullptr);
        }
        if (c.option >= 0 && c.badName == nullptr) {
            EXPECT_EQ(t.options[c.option].Present, static_cast<int32_t>(c.status));
            if (c.result != 0) {
                EXPECT_EQ(t.options[c.option].Maximum, c.result);
            }
        }
    }
}

constexpr uint32_t kInvalid = OLM_STATUS_PARSE_INVALID_OPTION,
                   kNone = OLM_STATUS_PARSE_NO_PARAMETERS, kRange = OLM_STATUS_OUT_OF_RANGE,
                   kDuplicate = OLM_STATUS_PARSE_DUPLICATE, kConflict = OLM_STATUS_PARSE_CONFLICT,
                   kMalformed = OLM_STATUS_PARSE_LIST_MALFORMED;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        ParseCase{"Switch", {"-v"}, 0, kV, 0, nullptr},
        ParseCase{"NamesIgnoreCase", {"/V"}, 0, kV, 0, nullptr},
        ParseCase{"NotASwitch", {"v"}, kInvalid, -1, 0, "v"},
        ParseCase{"UnknownSwitch", {"-w"}, kInvalid, -1, 0, "-w"},
        ParseCase{"Decimal", {"-count=12"}, 0, kCount, 12, nullptr},
        ParseCase{"HexadecimalWithPrefix", {"-count=0x10"}, 0, kCount, 16, nullptr},
        ParseCase{"HexadecimalWithoutPrefix", {"-count=1A"}, kRange, kCount, 0, "1A"},
        ParseCase{"AboveTheMaximum", {"-count", "17"}, kRange, kCount, 0, "17"},
        ParseCase{"BelowTheMinimum", {"-count", "0"}, kRange, kCount, 0, "0"},
        ParseCase{"DecimalBeyond32Bits", {"-count=4294967308"}, kRange, kCount, 0, "4294967308"},
        ParseCase{
            "HexadecimalBeyond32Bits", {"-count=0x10000000C"}, kRange, kCount, 0, "0x10000000C"},
        ParseCase{"NumberMissing", {"-count"}, kNone, kCount, 0, "-count"},
        ParseCase{"NumberMissingBeforeASwitch", {"-count", "-v"}, kNone, kCount, 0, "-v"},
        ParseCase{"NumberOfTheWrongForm", {"-count", "1g"}, kInvalid, kCount, 0, "1g"},
        ParseCase{"TwoNumbers", {"-count", "1", "2"}, kInvalid, kCount, 0, "2"},
        ParseCase{"HexadecimalLooksDecimal", {"-addr", "10"}, 0, kAddr, 16, nullptr},
        ParseCase{"HexadecimalWithoutPrefixInBounds", {"-addr=1A"}, 0, kAddr, 26, nullptr},
        ParseCase{"OptionalTextMissing", {"-file"}, 0, kFile, 0, nullptr},
        ParseCase{"TextMissing", {"-file"}, kNone, kFile, 0, "-file", -1, OLM_OPT_TEXT},
        ParseCase{"TextThatLooksLikeASwitch", {"-file", "-x"}, 0, kFile, 0, "-x", -1, OLM_OPT_TEXT},
        ParseCase{"Duplicate", {"-v", "-v"}, kDuplicate, kV, 0, "-v", kV},
        ParseCase{"Conflict", {"-a", "-b"}, kConflict, kB, 0, "-b", kA},
        ParseCase{"TooManyWords", {"-list=a,b,c"}, kRange, kList, 3, "c"},
        ParseCase{"WordTwice", {"-list=a,a"}, kDuplicate, kList, 0, "a"},
        ParseCase{"Words", {"-list", "c,a"}, 0, kList, 2, nullptr},
        ParseCase{"WordListWithRoomForNone",
                  {"-list=a"},
                  kRange,
                  kList,
                  1,
                  "a",
                  -1,
                  OLM_OPT_OPTIONAL_TEXT,
                  nullptr,
                  0},
        ParseCase{"EmptyWordListWithRoomForNone",
                  {"-list"},
                  0,
                  kList,
                  0,
                  nullptr,
                  -1,
                  OLM_OPT_OPTIONAL_TEXT,
                  nullptr,
                  0},
        ParseCase{"Values", {"-pair=7,ff"}, 0, kPair, 2, nullptr},
        ParseCase{"TooFewValues", {"-pair=7"}, kNone, kPair, 1, "7"},
        ParseCase{"ValueAboveItsElementsMaximum", {"-pair=101,1"}, kRange, kPair, 0, "101"},
        ParseCase{"EqualsAfterASwitchOnly", {"value=x"}, kInvalid, -1, 0, "value"},
        ParseCase{"TwoEquals", {"-count==2"}, kInvalid, -1, 0, "-count"},
        ParseCase{"EqualsAsAnArgument", {"-count", "=3"}, 0, kCount, 3, nullptr},
        ParseCase{"MalformedName",
                  {"-v"},
                  kMalformed,
                  kV,
                  0,
                  nullptr,
                  -1,
                  OLM_OPT_OPTIONAL_TEXT,
                  "my-opt"},
        ParseCase{"TokenTooLong",
                  {std::string(192, 'x')},
                  kInvalid,
                  -1,
                  0,
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxx"
                  "xxxxxxxxxxxxxxx"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// ---- Numbers and texts --------------------------------------------------------------------------

TEST(ScreenHelpers, NumbersAndNamesAsTheScreensShowThem) {
    char text[64];
    EXPECT_STREQ(OlmUint64ToGroupedDecimal(text, 1234567, 0), "1,234,567");
    EXPECT_STREQ(OlmUint64ToGroupedDecimal(text, 0, 0), "0");
    EXPECT_STREQ(OlmUint64ToGroupedDecimal(text, 123, 0), "123");
    EXPECT_STREQ(OlmUint64ToDecimalText(text, 0xFFFFFFFF, 0xFFFFFFFF, 0), "18446744073709551615");
    EXPECT_STREQ(OlmUint64ToHex(text, 0xFFFFFFFF, 0xFFFFFFFF), "FFFFFFFFFFFFFFFF");
    EXPECT_STREQ(OlmUint64ToHexText(text, 0xABCD, 0x12), "000000120000ABCD");
    EXPECT_EQ(OlmDecimalTextToUint64("18446744073709551615"), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(OlmFileBaseName("dir/name.tar.gz", text), 0u);
    EXPECT_STREQ(text, "name.tar");
    EXPECT_EQ(OlmFileBaseName("dir\\name", text), 1u);
    EXPECT_EQ(OlmTextBeforeDot("dir/name.tar.gz", text), 0u);
    EXPECT_STREQ(text, "dir/name");
    EXPECT_EQ(OlmTextAfterLastDot("dir/name.tar.gz", text), 0u);
    EXPECT_STREQ(text, "gz");
}

TEST(ScreenHelpers, HexWordTextsWithCommentsBecomeWords) {
    std::string text = "0001 ABCD ; a comment\r\n1234\n";
    EXPECT_EQ(OlmCheckHexWordText(text.data(), static_cast<uint32_t>(text.size())), 0u);
    uint32_t length = static_cast<uint32_t>(text.size());
    ASSERT_EQ(OlmHexWordTextToWords(text.data(), &length), 0u);
    ASSERT_EQ(length, 6u);
    uint16_t words[3];
    std::memcpy(words, text.data(), sizeof words);
    EXPECT_EQ(words[0], 0x0001);
    EXPECT_EQ(words[1], 0xABCD);
    EXPECT_EQ(words[2], 0x1234);
    for (const std::string bad : {"0001 ; no line end", "00G1\n", "0001 ;\x01\n"})
        EXPECT_EQ(OlmCheckHexWordText(bad.data(), static_cast<uint32_t>(bad.size())), 1u) << bad;
}

// A grid of two columns: 0 and 1 in the first, an empty slot, 2 and an item the menu does not
// have (9) in the second. The items form one ring across the rows and one ring per column; a
// missing item is reported once and takes no row, an empty slot takes one.
TEST(ScreenHelpers, AFieldGridLinksItsRingsAndReportsAMissingItemOnce) {
    testsupport::TempDir dir;
    const std::string log = dir.file("grid.log");
    OLM_MENU menu;
    ASSERT_EQ(OlmInitMenu(&menu), 0u);
    menu.Row = 3;
    menu.Column = 5;
    for (const char* text : {"a", "b", "c"})
        ASSERT_EQ(OlmAddMenuItem(&menu, text, 0, 0, nullptr), 0u);
    OLM_CONTROL* item[3];
    for (uint32_t i = 0; i < 3; ++i) item[i] = OlmGetMenuItem(&menu, i)->Control;
    const uint8_t layout[] = {0, 1, 1, 1, 254, 2, 2, 2, 9, 2, 255, 0};
    const uint32_t mask = PaxGetDebugMask();
    PaxSetDebugMask(0x800000);
    ASSERT_EQ(PaxOpenDebugLogFile(log.c_str()), PAX_SUCCESS);
    EXPECT_EQ(OlmArrangeFieldGrid(&menu, 20, layout), 0u);
    PaxCloseDebugLogFile();
    PaxSetDebugMask(mask);
    // Across: slot 0 holds 0, slot 1 holds 1 and 2 (slot 0 of the second column is empty).
    EXPECT_EQ(item[0]->Right, item[1]);
    EXPECT_EQ(item[1]->Right, item[2]);
    EXPECT_EQ(item[2]->Right, item[0]);
    EXPECT_EQ(item[0]->Left, item[2]);
    // Down each column, the last leading to the first.
    EXPECT_EQ(item[0]->Down, item[1]);
    EXPECT_EQ(item[1]->Down, item[0]);
    EXPECT_EQ(item[2]->Down, item[2]);
    EXPECT_EQ(item[0]->Row, 4);
    EXPECT_EQ(item[0]->Column, 6);
    EXPECT_EQ(item[1]->Row, 5);
    EXPECT_EQ(item[2]->Row, 5);
    EXPECT_EQ(item[2]->Column, 26);
    const std::string text = testsupport::ReadFile(log);
    const std::string message = "Error: Invalid reference to one of the control points!";
    const size_t first = text.find(message);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(message, first + 1), std::string::npos) << text;
    OlmFreeMenu(&menu);
}

// ---- Menus --------------------------------------------------------------------------------------

// The menu of 20 items and a page of 16: min width 20, framed, centred.
TEST(ConsoleMenu, ScrollsAPageOfSixteenOfTwentyItemsWithItsMarks) {
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"menu", "--items", "20", "--page", "16"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    // Width 20 + 2 - 1, height 16 + 2 - 1 + 2: columns 29 to 50, rows 2 to 21 (one row higher
    // for the marks).
    EXPECT_EQ(t.At(2, 29).character, 0xC9);
    EXPECT_EQ(t.At(21, 50).character, 0xBC);
    EXPECT_EQ(t.Text(3, 38, 3), "---");
    EXPECT_EQ(t.Text(20, 38, 3), " \\/");
    EXPECT_EQ(t.Text(4, 30, 7), "Item 00");
    EXPECT_EQ(t.At(4, 30).background, 7);  // selected
    EXPECT_EQ(t.Text(19, 30, 7), "Item 15");
    EXPECT_EQ(t.Text(23, 2, 18), "The item number 0 ");
    // Page Down goes page size - 1 items; Down then scrolls by one.
    t.Send(Terminal::PageDown());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.At(19, 30).background, 7);
    EXPECT_EQ(t.Text(23, 2, 18), "The item number 15");
    t.Send(Terminal::Down());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(4, 30, 7), "Item 01");
    EXPECT_EQ(t.Text(19, 30, 7), "Item 16");
    EXPECT_EQ(t.Text(3, 38, 3), " /\\");
    EXPECT_EQ(t.Text(20, 38, 3), " \\/");
    t.Send(Terminal::PageDown() + Terminal::PageDown());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(19, 30, 7), "Item 19");
    EXPECT_EQ(t.Text(20, 38, 3), "---");
    t.Send(Terminal::Enter());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 9), "answer 19");
}

TEST(ConsoleMenu, ActionMenuTakesHotKeysAndInsert) {
    struct Case {
        std::string keys;
        const char* answer;
    };
    for (const Case& c : {Case{"v", "answer 2"}, Case{"W", "answer 1"},
                          Case{Terminal::Insert(), "answer 254"}, Case{"R", "answer 0"}}) {
        Terminal t;
        ASSERT_TRUE(t.Start(HostArgs({"action"})));
        ASSERT_TRUE(t.WaitForKeyWait());
        EXPECT_EQ(t.Text(22, 3, 36), " Reads the adapter's NVM into a file");
        // Centred above the 3 rows of the description panel: items from row 9, column 26; the
        // hot-key letter in its colours, except on the selected item.
        EXPECT_EQ(t.At(10, 27), (Cell{'W', 14, 1}));
        EXPECT_EQ(t.At(9, 27), (Cell{'R', 0, 7}));
        t.Send(c.keys);
        EXPECT_EQ(t.WaitForExit(), 0);
        EXPECT_EQ(t.Text(0, 0, static_cast<int>(std::strlen(c.answer))), c.answer);
    }
}

// ---- The file browser ---------------------------------------------------------------------------

TEST(ConsoleFileBrowser, WalksIntoADirectoryAndBackAndLeavesTheCurrentDirectoryAsItWas) {
    testsupport::TempDir dir;
    fs::create_directory(dir.file("logs"));
    ASSERT_TRUE(testsupport::WriteFile(dir.file("a.bin"), "x"));
    const std::string start = fs::current_path().string();
    fs::current_path(dir.path());
    Terminal t;
    const bool started = t.Start(HostArgs({"browse", "--enter"}));
    fs::current_path(start);
    ASSERT_TRUE(started);
    ASSERT_TRUE(t.WaitForKeyWait());
    // Directories first, ".." last, "." left out.
    EXPECT_EQ(t.Text(9, 31, 16), "[ Open File... ]");
    EXPECT_EQ(t.Text(10, 25, 5), "logs ");
    EXPECT_EQ(t.Text(11, 25, 5), "a.bin");
    EXPECT_EQ(t.Text(12, 25, 5), "..   ");
    EXPECT_EQ(t.Text(13, 25, 5), std::string(5, static_cast<char>(0xCD)));
    t.Send(Terminal::Enter());  // logs
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Enter());  // ..
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Down() + Terminal::Enter());  // a.bin
    EXPECT_EQ(t.WaitForExit(), 0);
    const std::string real = fs::canonical(dir.path()).string();
    EXPECT_EQ(t.Text(0, 0, static_cast<int>(real.size() + 11)), "path " + real + "/a.bin");
    EXPECT_EQ(t.Text(1, 0, static_cast<int>(real.size() + 11)), "directory " + real + "/");
}

// ---- The value editor ---------------------------------------------------------------------------

TEST(ConsoleValueEditor, TheLeftBinaryFieldSetToZeroTurns1FInto0F) {
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"value", "1F"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    // L = 2, W = 15: 17 columns inside, from the cursor at row 5, column 10.
    EXPECT_EQ(t.At(5, 10).character, 0xC9);
    EXPECT_EQ(t.At(11, 28).character, 0xBC);
    EXPECT_EQ(t.Text(6, 11, 7), "Hex: 1F");
    EXPECT_EQ(t.Text(7, 11, 14), "Bin: 0001 1111");
    EXPECT_EQ(t.Text(8, 11, 15), "Bit#   04   00 ");
    EXPECT_EQ(t.Text(10, 11, 17), "ENT=save ESC=quit");
    t.Send(Terminal::Down() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());  // the binary field's own window
    t.Send("0000" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(6, 11, 7), "Hex: 0F");
    EXPECT_EQ(t.Text(7, 11, 14), "Bin: 0000 1111");
    t.Send(Terminal::Up() + Terminal::Enter());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 14), "value 0F saved");
}

TEST(ConsoleValueEditor, EscapeLeavesTheTextAsItWasAndWideValuesGetThePlainBox) {
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"value", "12345678"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(10, 11, 39), "[ENTER] on hex=save  [ESC]=quit no save");  // W = 45
    EXPECT_EQ(t.At(5, 56).character, 0xBB);
    t.Send("9" + Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 19), "value 12345678 quit");

    Terminal wide;
    ASSERT_TRUE(wide.Start(HostArgs({"value", "0123456789ABCDEF"})));
    ASSERT_TRUE(wide.WaitForKeyWait());
    EXPECT_EQ(wide.Text(6, 11, 16), "0123456789ABCDEF");
    wide.Send("f" + Terminal::Enter());
    EXPECT_EQ(wide.WaitForExit(), 0);
    EXPECT_EQ(wide.Text(0, 0, 28), "value F123456789ABCDEF saved");
}

// A caller's text with characters that are no hexadecimal digit: Escape does not end the editor
// while they stay; once the user has replaced them, Escape quits with the caller's text as it
// was and Enter keeps the new one.
TEST(ConsoleValueEditor, EscapeWaitsForACallersTextThatIsNoHexToBeReplaced) {
    const struct {
        bool type2;
        const char* text;
        uint32_t digits;
        int row, column;   // where the editor shows the text
        std::string keys;  // after the first Escape
        int saved;
        const char* after;
    } cases[] = {
        {false, "1G", 2, 6, 16, "12" + Terminal::Escape(), 0, "1G"},
        {false, "1G", 2, 6, 16, "12" + Terminal::Enter(), 1, "12"},
        {true, "g1", 2, 6, 16, "a" + Terminal::Enter(), 1, "A1"},
        {false, "0123456789ABCDEG", 16, 6, 11, "0123456789ABCDEF" + Terminal::Escape(), 0,
         "0123456789ABCDEG"},
        {false, "0123456789ABCDEG", 16, 6, 11, "0123456789ABCDEF" + Terminal::Enter(), 1,
         "0123456789ABCDEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << (c.type2 ? " type 2 " : " ") << c.saved);
        Terminal t;
        // The exit status: what the editor answered, or 2 when the text is not the one expected.
        ASSERT_TRUE(t.StartFunction([&c] {
            OlmInitializeFullScreen(0);
            OlmSetCursorPosition(5, 10);
            char text[OLM_CONTROL_TEXT_SIZE] = {};
            std::snprintf(text, sizeof text, "%s", c.text);
            const uint8_t saved =
                c.type2 ? OlmEditHexValueType2(text, c.digits) : OlmEditHexValue(text, c.digits);
            OlmShutdown(0);
            return std::strcmp(text, c.after) == 0 ? saved : 2;
        }));
        ASSERT_TRUE(t.WaitForKeyWait());
        const std::string shown = t.Text(c.row, c.column, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(shown, c.text);
        t.Send(Terminal::Escape());
        ASSERT_TRUE(t.WaitForKeyWait()) << "Escape left the editor";
        EXPECT_EQ(t.Text(c.row, c.column, static_cast<int>(std::strlen(c.text))), shown);
        t.Send(c.keys);
        EXPECT_EQ(t.WaitForExit(), c.saved);
    }
}

// The plain box opens at the cursor, moved left to end by column 79 and moved up only as far as
// its three rows need to stay on the screen.
TEST(ConsoleValueEditor, ThePlainBoxMovesLeftAtTheRightEdgeAndUpOnlyAtTheBottom) {
    const struct {
        int row, column;  // the cursor
        int top, left;    // the frame's corner
    } cases[] = {
        {10, 70, 10, 62},
        {22, 10, 22, 10},
        {23, 70, 22, 62},
        {24, 10, 22, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        Terminal t;
        ASSERT_TRUE(t.StartFunction([&c] {
            OlmInitializeFullScreen(0);
            OlmSetCursorPosition(static_cast<uint8_t>(c.row), static_cast<uint8_t>(c.column));
            char text[OLM_CONTROL_TEXT_SIZE] = "0123456789ABCDEF";
            const uint8_t saved = OlmEditHexValue(text, 16);
            OlmShutdown(0);
            return saved;
        }));
        ASSERT_TRUE(t.WaitForKeyWait());
        EXPECT_EQ(t.At(c.top, c.left).character, 0xC9);
        EXPECT_EQ(t.At(c.top + 2, c.left + 17).character, 0xBC);
        EXPECT_EQ(t.Text(c.top + 1, c.left + 1, 16), "0123456789ABCDEF");
        t.Send(Terminal::Escape());
        EXPECT_EQ(t.WaitForExit(), 0);
    }
}

}  // namespace

namespace {

// ---- Device selection on the example machine ----------------------------------------------------

using olmtest::ExampleMachine;

std::string DeviceLine(int number, const char* name, const char* ids, int bus) {
    char text[96];
    std::snprintf(text, sizeof text, " %-2.2d) %-49s %s  %3d:%02d.%01d ", number, name, ids, bus, 0,
                  0);
    return text;
}

// The values the adapter library wrote to a register, from its debug print.
std::vector<uint32_t> RegisterWrites(const std::string& log, uint32_t offset) {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "Write MAC Register offset 0x%08x = 0x", offset);
    std::vector<uint32_t> values;
    for (size_t at = log.find(pattern); at != std::string::npos; at = log.find(pattern, at + 1))
        values.push_back(static_cast<uint32_t>(
            std::stoul(log.substr(at + std::strlen(pattern), 8), nullptr, 16)));
    return values;
}

TEST(ConsoleDevices, ListsTheExampleMachineAsFormattedLinesAndBlinksTheChosenAdaptersLed) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    testsupport::TempDir scratch;
    Terminal t;
    // The library's debug print of register accesses shows what the blink wrote to the model.
    ASSERT_TRUE(t.Start(HostArgs({"--root", m.path(), "devices", "--all"}),
                        {{"KZD_DEBUG_LOG", "0x00000002"}, {"ROMSMITH_DEBUG_OUTPUT", "stderr"}},
                        scratch.file("err")));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 30, 17), "[Select a Device]");
    EXPECT_EQ(t.Text(3, 3, 73),
              "Num Description                                       Device-Id  Location");
    const std::vector<std::string> lines = {
        " 01) Unsupported Bridge Device                         5A7E-0001    0:00.0 ",
        " 02) Unsupported Network Controller                    7A5C-7E57    1:00.0 ",
        DeviceLine(3, "Korvash Ethernet Controller Z40 for 40GbE QSFP+", "7A5C-3B50", 2),
        DeviceLine(4, "Korvash Gigabit Network Connection F68", "7A5C-E1F0", 3),
        DeviceLine(5, "Korvash Gigabit Network Connection F62", "7A5C-E1B0", 4),
        DeviceLine(6, "Korvash Ethernet Controller Yimda 10GBASE-T", "7A5C-3A30", 16),
        DeviceLine(7, "Korvash Ethernet Controller Yorva 10GBASE-T", "7A5C-3A40", 17),
        DeviceLine(8, "Korvash Switch Host Interface S100 for QSFP", "7A5C-3D40", 33),
        DeviceLine(9, "Korvash Ethernet Controller H100 (early)", "7A5C-F0A5", 100),
        "     Exit" + std::string(66, ' ')};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(t.Text(4 + static_cast<int>(i), 2, 75), lines[i]);
    EXPECT_EQ(t.At(4, 3).background, 7);    // the first line is selected
    EXPECT_EQ(t.At(13, 8).foreground, 14);  // the Exit item's hot key

    t.Send("b");  // the bridge is no adapter of the library
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_NE(t.Dump().find("This device is not a supported network adapter"), std::string::npos);
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_TRUE(RegisterWrites(testsupport::ReadFile(scratch.file("err")), 0x0E00).empty());

    t.Send(Terminal::Down() + Terminal::Down() + Terminal::Down() + Terminal::Down() + "b");
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(8, 2, 75), lines[4]);
    // Ten blinks of one second without Escape: ten times the LED control register left its
    // setting and was put back.
    const std::vector<uint32_t> writes =
        RegisterWrites(testsupport::ReadFile(scratch.file("err")), 0x0E00);
    ASSERT_FALSE(writes.empty());
    const uint32_t restored = writes.back();
    size_t blinks = 0;
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i] != restored &&
            (i == 0 || writes[i - 1] == restored || writes[i - 1] != writes[i]))
            ++blinks;
    EXPECT_GE(blinks, 10u);
    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 20), "left with 0x486C2000");
}

TEST(ConsoleDevices, AnImpersonatedDeviceIdShowsOnceTheListIsBuiltAgain) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"--root", m.path(), "devices", "--impersonation"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(24, 1, 77),
              " Select = Up/Down/[Enter]   Exit = X    Blink Adapter = B   Impersonate = I  ");
    // The supported adapters: the 40 GbE adapter first, then the two gigabit ports.
    t.Send(Terminal::Down() + Terminal::Down() + "i");
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("\b\b\b\bE1F0" + Terminal::Enter() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_NE(t.Dump().find("The device has been set to device id 0xe1f0."), std::string::npos);
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(6, 57, 9), "7A5C-E1B0");  // the menu shown before the new list
    t.Send(Terminal::Escape());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(6, 2, 75),
              DeviceLine(3, "Korvash Gigabit Network Connection F68", "7A5C-E1F0", 4));
    t.Send(Terminal::Down() + Terminal::Down() + Terminal::Enter());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 21), "selected 0000:04:00.0");
}

TEST(ConsoleDevices, LineModeAsksAgainUntilANumberOfTheListComes) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    for (const char* last : {"2", "quit"}) {
        Terminal t;
        ASSERT_TRUE(t.Start(HostArgs({"--root", m.path(), "--line", "devices", "--all"})));
        ASSERT_TRUE(t.WaitForKeyWait());
        EXPECT_EQ(t.Text(1, 0, 75),
                  " 02) Unsupported Network Controller                    7A5C-7E57    1:00.0 ");
        for (const char* answer : {"0", "300", "abc"}) {
            t.Send(std::string(answer) + Terminal::Enter());
            ASSERT_TRUE(t.WaitForKeyWait());
        }
        const std::string dump = t.Dump();
        size_t prompts = 0;
        for (size_t at = dump.find("Enter Device Number or 'exit' to quit: ");
             at != std::string::npos; at = dump.find("Enter Device Number", at + 1))
            ++prompts;
        EXPECT_EQ(prompts, 4u) << dump;
        t.Send(std::string(last) + Terminal::Enter());
        EXPECT_EQ(t.WaitForExit(), 0);
        const std::string expected =
            std::strcmp(last, "2") == 0 ? "selected 0000:01:00.0" : "left with 0x486C2000";
        // The line mode leaves the terminal as it wrote it: the list and the prompts stay, the
        // answer after them.
        EXPECT_EQ(t.Text(1, 0, 75),
                  " 02) Unsupported Network Controller                    7A5C-7E57    1:00.0 ");
        const std::string after = t.Dump();
        EXPECT_NE(after.find(expected, after.rfind("Enter Device Number")), std::string::npos)
            << after;
    }
}

// Branding names longer than their 49 characters: shown whole while the line still ends on the
// 80-column screen (at column 79 from the menu's column 2, at column 79 from column 0 in line
// mode) and cut there, so that the ids and the location stay on the line.
TEST(ConsoleDevices, ANameLongerThanItsFieldIsCutWhereTheLineWouldLeaveTheScreen) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    const char* kLong = "Korvash Ethernet Controller Z40 for 40GbE QSFP+ (external PHY)";  // 62
    const char* kLonger = "Korvash Ethernet Controller Z40 for 10GbE backplane";           // 51
    {
        nlohmann::json machine =
            nlohmann::json::parse(testsupport::ReadFile(m.file("machine.json")));
        for (auto& f : machine["functions"]) {
            if (f["location"] == "0000:01:00.0") f["device"] = "0x3B57";
            if (f["location"] == "0000:02:00.0") f["device"] = "0x3B53";
        }
        ASSERT_TRUE(testsupport::WriteFile(m.file("machine.json"), machine.dump(2)));
    }
    const std::string ids = " 7A5C-3B57    1:00.0 ";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int row, column;
        std::string line;  // the line of the adapter at 0000:01:00.0
    } cases[] = {
        {"menu", {"devices", "--all"}, 5, 2, " 02) " + std::string(kLong, 52) + ids},
        {"line mode", {"--line", "devices", "--all"}, 1, 0, " 02) " + std::string(kLong, 54) + ids},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--root", m.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Terminal t;
        ASSERT_TRUE(t.Start(HostArgs(args)));
        ASSERT_TRUE(t.WaitForKeyWait());
        ASSERT_EQ(c.column + c.line.size(), 80u);
        EXPECT_EQ(t.Text(c.row, c.column, 80 - c.column), c.line) << t.Dump();
        // A name of 51 characters fits the screen and is shown whole.
        EXPECT_EQ(t.Text(c.row + 1, c.column, 77),
                  " 03) " + std::string(kLonger) + " 7A5C-3B53    2:00.0 ");
        // Shorter names keep their field of 49.
        EXPECT_EQ(t.Text(c.row + 2, c.column, 75),
                  DeviceLine(4, "Korvash Gigabit Network Connection F68", "7A5C-E1F0", 3));
        t.Send(c.what == std::string("menu") ? std::string("x") : "quit" + Terminal::Enter());
        EXPECT_EQ(t.WaitForExit(), 0);
    }
}

}  // namespace
