// The register screens, the memory editor, the PCI displays and the debug-print options through
// the console host on a pseudo-terminal, on the example machine.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/olm/console_terminal.h"
#include "tests/olm/example_machine.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace {

using olmtest::Cell;
using olmtest::Terminal;

constexpr const char* kGigabit = "0000:04:00.0";  // the EEPROM-only gigabit port, copper

using olmtest::ExampleMachine;

std::vector<std::string> HostArgs(const ExampleMachine& m, std::vector<std::string> args) {
    args.insert(args.begin(), {testsupport::BuildDir() + "/bin/console-host", "--root", m.path()});
    return args;
}

std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The receive-address words the controller loads from its NVM: the MAC address, low byte first,
// with the address-valid bit.
uint32_t ReceiveAddressLow(const std::string& mac) {
    unsigned b[6] = {};
    std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
uint32_t ReceiveAddressHigh(const std::string& mac) {
    unsigned b[6] = {};
    std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    return b[4] | b[5] << 8 | 0x80000000u;
}

// ---- Register list ------------------------------------------------------------------------------

TEST(RegisterList, ShowsTheModelsRegistersWritesAnEditAndDumpsTheList) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    const std::string mac = m.Function(kGigabit)["params"]["mac"];
    testsupport::TempDir scratch;
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"registers", "--pci", kGigabit, "--title", "Gigabit",
                                     "5400=RAL0", "5404=RAH0", "5200=MTA0"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(0, 34, 11), "[ Gigabit ]");
    // Descriptions from column 2, "0x" and five digits at D1 + 3, the value at D1 + 11.
    EXPECT_EQ(t.Text(2, 2, 20), "RAL0 0x05400 " + Hex8(ReceiveAddressLow(mac)).substr(0, 7));
    EXPECT_EQ(t.Text(2, 15, 8), Hex8(ReceiveAddressLow(mac)));
    EXPECT_EQ(t.Text(3, 15, 8), Hex8(ReceiveAddressHigh(mac)));
    EXPECT_EQ(t.At(2, 15).background, 7);  // the first value has the focus
    EXPECT_EQ(t.Text(22, 2, 50), "[F3] Dump to File  [F5] Refresh Screen  [ESC] Exit");

    // MTA0, a plain register: its new value written, and read back by the next pass.
    t.Send(Terminal::Down() + Terminal::Down() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("12ab34cd" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Function(5));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(4, 15, 8), "12AB34CD");

    const std::string dump = scratch.file("registers.txt");
    t.Send(Terminal::Function(3));
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(dump + Terminal::Enter() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(testsupport::ReadFile(dump),
              "MAC Registers\nOffset   Value     Description\n0x05400  " +
                  Hex8(ReceiveAddressLow(mac)) + "  RAL0\n0x05404  " +
                  Hex8(ReceiveAddressHigh(mac)) + "  RAH0\n0x05200  12AB34CD  MTA0\n");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 26), "screen answered 0x00000000");
}

// A caller's extra key shows its label and text in the footer as they are, as long as the footer
// ends on the screen's 80 columns; beyond that the text is cut, then the label, and "[ESC] Exit"
// stays on the screen.
TEST(RegisterList, AHotKeysLabelAndTextAreCutWhereTheFooterWouldLeaveTheScreen) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    const std::string head = "[F3] Dump to File  [F5] Refresh Screen  ";
    struct Case {
        const char* what;
        const char* label;
        const char* text;
        std::string footer;
    } cases[] = {
        {"short", "[F6]", "Clear", head + "[F6] Clear [ESC] Exit"},
        {"a long text", "[F6]", "Clear the counters of every queue of the port",
         head + "[F6] Clear the counters of  [ESC] Exit"},
        {"a long label", "[F6] Clear the counters of every queue", "now",
         head + "[F6] Clear the counters of  [ESC] Exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal t;
        ASSERT_TRUE(t.Start(HostArgs(
            m, {"registers", "--pci", kGigabit, "--hot-key", c.label, c.text, "5200=MTA0"})));
        ASSERT_TRUE(t.WaitForKeyWait());
        ASSERT_LE(2 + c.footer.size(), 80u);
        EXPECT_EQ(t.Text(22, 2, static_cast<int>(c.footer.size())), c.footer) << t.Dump();
        t.Send(Terminal::Function(6));
        EXPECT_EQ(t.WaitForExit(), 0);
        EXPECT_EQ(t.Text(0, 0, 11), "hot key ran");
    }
}

TEST(RegisterList, InvalidValueIsRefusedAndTheRegisterKeepsItsValue) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"registers", "--pci", kGigabit, "5200=MTA0"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    // The editor keeps a short text; the commit refuses anything but the field's 8 digits.
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    std::string keys;
    for (int i = 0; i < 8; ++i) keys += Terminal::Right();
    t.Send(keys + "\b\b\b\b\b\b\b\b5" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    // The field, drawn to its width, holds the typed text and blanks.
    EXPECT_NE(t.Dump().find("The value '5       ' is invalid."), std::string::npos) << t.Dump();
    // Leaving the field commits it again (the box again) until the next pass reads the register.
    t.Send(Terminal::Enter() + Terminal::Function(5));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_NE(t.Dump().find("The value '5       ' is invalid."), std::string::npos) << t.Dump();
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 15, 8), "00000000");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
}

// An EEPROM word written through the list: the word in the EEPROM, the checksum made again.
TEST(RegisterList, AnEepromWordWrittenCarriesTheChecksumAlong) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    const std::string eeprom = m.file(m.Function(kGigabit)["memories"]["eeprom"]["file"]);
    auto word = [&](const std::string& image, size_t i) {
        return static_cast<uint16_t>(static_cast<uint8_t>(image[2 * i]) |
                                     static_cast<uint8_t>(image[2 * i + 1]) << 8);
    };
    const std::string before = testsupport::ReadFile(eeprom);
    Terminal t;
    ASSERT_TRUE(
        t.Start(HostArgs(m, {"registers", "--pci", kGigabit, "--kind", "eeprom", "30=Spare"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    char shown[8];
    std::snprintf(shown, sizeof shown, "%04X", word(before, 0x30));
    EXPECT_EQ(t.Text(4, 2, 17), std::string("Spare 0x0030 ") + shown);
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("1234" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
    const std::string after = testsupport::ReadFile(eeprom);
    EXPECT_EQ(word(after, 0x30), 0x1234);
    uint16_t sum = 0;
    for (size_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + word(after, i));
    EXPECT_EQ(sum, 0xBABA);
    EXPECT_NE(word(after, 0x3F), word(before, 0x3F));
}

// Fields of a MAC register in a plain list: eight digits each, written into their bits only.
TEST(RegisterList, BitFieldsShowTheirBitsAndAWriteKeepsTheOthers) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"mphy-controls", "--pci", kGigabit})));
    ASSERT_TRUE(t.WaitForKeyWait());
    // D1 = 33: offsets at column 36, values at 44.
    EXPECT_EQ(t.Text(2, 2, 50), "GBE_MPHY_ADDR_CTRL.set_pll_enable 0x00024 00000000");
    EXPECT_EQ(t.Text(7, 2, 13), "GBE_MPHY_DATA");
    t.Send(Terminal::Up() + Terminal::Up() + Terminal::Enter());  // the address field, bits 0-15
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("FFFF1234" + Terminal::Enter());  // wider than the field: cut by its mask
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Function(5));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(6, 44, 8), "00001234");
    EXPECT_EQ(t.Text(2, 44, 8), "00000000");
    t.Send(Terminal::Enter());  // set_pll_enable, bit 28
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("00000001" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Function(5));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 44, 8), "00000001");
    EXPECT_EQ(t.Text(6, 44, 8), "00001234");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
}

// 21 registers take two columns: 10 in the first, 11 in the second.
TEST(RegisterList, LeftAndRightAlwaysChangeTheColumnAlsoFromTheLastOfAnOddSecondColumn) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    std::vector<std::string> args = {"registers", "--pci", kGigabit};
    for (int i = 0; i < 21; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%X=MTA%02d", 0x5200 + 4 * i, i);
        args.push_back(text);
    }
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, args)));
    ASSERT_TRUE(t.WaitForKeyWait());
    // D1 = D2 = 5: the first column's values at 16, the second's descriptions at 26 and values
    // at 40.
    EXPECT_EQ(t.Text(2, 2, 5), "MTA00");
    EXPECT_EQ(t.Text(2, 26, 5), "MTA10");
    EXPECT_EQ(t.Text(12, 26, 5), "MTA20");
    EXPECT_EQ(t.At(2, 16).background, 7);
    struct Move {
        std::string keys;
        int row, column;
    };
    for (const Move& move : {Move{Terminal::Up(), 12, 40},     // wraps to the last item
                             Move{Terminal::Left(), 11, 16},   // the first column's last
                             Move{Terminal::Right(), 11, 40},  // beside it: item 19
                             Move{Terminal::Right(), 11, 16}}) {
        t.Send(move.keys);
        ASSERT_TRUE(t.WaitForKeyWait());
        EXPECT_EQ(t.At(move.row, move.column).background, 7) << move.row << "," << move.column;
    }
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
}

// ---- PHY panel and the PHY register screen ------------------------------------------------------

TEST(RegisterList, PhyPanelShowsTheIdentifierOfTheModelsPhy) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    ASSERT_TRUE(
        m.SetParams(kGigabit, {{"phy", {{"kind", "m88"}, {"id", "0x01410C2B"}, {"address", 1}}}}));
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"registers", "--pci", kGigabit, "--kind", "phy", "2", "3"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(0, 58).substr(0, 1), std::string(1, static_cast<char>(0xBB)));  // 59 wide
    EXPECT_EQ(t.Text(2, 3, 15), "[PHY Registers]");
    EXPECT_EQ(t.Text(4, 3, 11), "0x0002 0141");
    EXPECT_EQ(t.Text(5, 3, 11), "0x0003 0C2B");
    const std::vector<std::string> details = {"PHY Address:  0x00000001", "PHY OUI:      0x005043",
                                              "PHY Model:    0x02", "PHY Revision: 0xB",
                                              "PHY Vendor:   Korvash-M"};
    for (size_t i = 0; i < details.size(); ++i)
        EXPECT_EQ(t.Text(4 + static_cast<int>(i), 33, static_cast<int>(details[i].size())),
                  details[i]);
    EXPECT_EQ(t.Text(10, 33, 17), "PHY Page:     0x0");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
}

// The host puts the kernel driver's file into a machine that lacks it for the screens on an
// adapter and takes it away again however it ends: the screen answered, its keys run out (the
// console ends the host) or a signal.
TEST(RegisterScreens, TheDriverFileTheHostPutInIsTakenAwayHoweverItEnds) {
    const std::string args[] = {"devices", "--all"};
    for (const char* ending : {"answered", "keys run out", "SIGTERM"}) {
        SCOPED_TRACE(ending);
        ExampleMachine m;
        ASSERT_TRUE(m.ok()) << m.error();
        const std::string driver = m.file("C/Windows/System32/drivers/kzdw32.sys");
        ASSERT_FALSE(std::filesystem::exists(driver));
        if (std::string(ending) == "keys run out") {
            testsupport::TempDir scratch;
            ASSERT_TRUE(testsupport::WriteFile(scratch.file("keys"), "27\n"));
            const testsupport::ProgramResult r = testsupport::RunProgram(
                HostArgs(m, {"--playback", scratch.file("keys"), args[0], args[1]}),
                scratch.path());
            EXPECT_EQ(r.status, 3) << r.err;
        } else {
            Terminal t;
            ASSERT_TRUE(t.Start(HostArgs(m, {args[0], args[1]})));
            ASSERT_TRUE(t.WaitForKeyWait());
            EXPECT_TRUE(std::filesystem::exists(driver));
            if (std::string(ending) == "SIGTERM") {
                t.Signal(SIGTERM);
                EXPECT_EQ(t.WaitForExit(), -1);
            } else {
                t.Send(Terminal::Enter());  // the first device
                EXPECT_EQ(t.WaitForExit(), 0);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(driver));
        EXPECT_FALSE(std::filesystem::exists(driver + ".version"));
    }
}

TEST(RegisterScreens, AnotherOffsetTypedIsReadAtOnce) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    ASSERT_TRUE(
        m.SetParams(kGigabit, {{"phy", {{"kind", "m88"}, {"id", "0x01410C2B"}, {"address", 1}}}}));
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"register", "phy", "--pci", kGigabit})));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(0, 4, 14), "[PHY Register]");
    EXPECT_EQ(t.Text(2, 3, 19), "      PHY Page 0000");
    EXPECT_EQ(t.Text(6, 3, 19), "Register Value 1140");
    t.Send(Terminal::Down() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("0003" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(4, 3, 19), "        Offset 0003");
    EXPECT_EQ(t.Text(6, 3, 19), "Register Value 0C2B");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
}

// ---- PCI header ---------------------------------------------------------------------------------

// The 64 dwords of a function's header from `simctl config`.
std::vector<uint32_t> SimctlHeader(const ExampleMachine& m, const std::string& location) {
    testsupport::TempDir scratch;
    testsupport::ProgramResult r = testsupport::RunProgram(
        {testsupport::BuildDir() + "/bin/simctl", "config", m.path()}, scratch.path());
    std::vector<uint32_t> dwords;
    std::istringstream in(r.out);
    std::string line;
    bool inside = false;
    std::vector<unsigned> bytes;
    while (std::getline(in, line)) {
        if (line.rfind(location, 0) == 0) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty()) break;
        std::istringstream fields(line.substr(line.find(':') + 1));
        unsigned b = 0;
        while (fields >> std::hex >> b) bytes.push_back(b);
    }
    for (size_t i = 0; i + 3 < bytes.size() && dwords.size() < 64; i += 4)
        dwords.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24);
    return dwords;
}

TEST(PciDisplays, HeaderScreenMatchesSimctlConfigAndCommitWritesTheCommandDword) {
    ExampleMachine m;
    ASSERT_TRUE(m.ok()) << m.error();
    const std::vector<uint32_t> header = SimctlHeader(m, kGigabit);
    ASSERT_EQ(header.size(), 64u);
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"pci", "--pci", kGigabit})));
    ASSERT_TRUE(t.WaitForKeyWait()) << t.Dump();
    // 49 wide (4 per row, 8 address digits), centred: columns 15 to 64, rows 1 to 23.
    EXPECT_EQ(t.Text(1, 15, 1), std::string(1, static_cast<char>(0xC9)));
    EXPECT_EQ(t.Text(23, 64, 1), std::string(1, static_cast<char>(0xBC)));
    for (int row = 0; row < 16; ++row) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%8.8X", row * 16);
        std::string expected = address;
        for (int j = 0; j < 4; ++j) expected += " " + Hex8(header[4 * row + j]);
        EXPECT_EQ(t.Text(3 + row, 16, static_cast<int>(expected.size())), expected) << row;
    }
    const uint32_t command = header[1] | 0x4;  // bus master on
    t.Send(Terminal::Right() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait()) << t.Dump();
    t.Send(Hex8(command) + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait()) << t.Dump();
    EXPECT_EQ(t.Text(3, 36, 8), Hex8(command));
    t.Send(Terminal::Function(6));
    EXPECT_EQ(t.WaitForExit(), 0);
    const std::string line = "dword 1: 0x" + Hex8(header[1]) + " -> 0x" + Hex8(command);
    EXPECT_EQ(t.Text(0, 0, static_cast<int>(line.size())), line);
}

// ---- Memory editor ------------------------------------------------------------------------------

TEST(MemoryEditor, EditsOnEveryPageAreCommittedAndNothingPastTheBufferIsShown) {
    testsupport::TempDir dir;
    const std::string file = dir.file("bytes.bin");
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i));
    ASSERT_TRUE(testsupport::WriteFile(file, bytes));
    ExampleMachine m;
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"memory", file})));
    ASSERT_TRUE(t.WaitForKeyWait());
    // 16 of 19 rows: paging. Byte 0 changed on the first page.
    EXPECT_EQ(t.Text(2, 1, 10), "0x00000000");
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("ab" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 12, 2), "AB");
    t.Send(Terminal::PageDown());
    ASSERT_TRUE(t.WaitForKeyWait());
    // The second page: bytes 256 to 299, the rest of its last row blank.
    EXPECT_EQ(t.Text(2, 1, 10), "0x00000100");
    EXPECT_EQ(t.Text(4, 1, 10), "0x00000120");
    EXPECT_EQ(t.Text(4, 12, 47), "20 21 22 23 24 25 26 27 28 29 2A 2B            ");
    EXPECT_EQ(t.Text(5, 12, 2), "  ");
    t.Send(Terminal::Function(6));
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 10), "modified 1");
    bytes[0] = static_cast<char>(0xAB);
    EXPECT_EQ(testsupport::ReadFile(file), bytes);
}

TEST(MemoryEditor, SavingWritesTheLastRowEvenWhenItIsNotFull) {
    testsupport::TempDir dir;
    const std::string file = dir.file("bytes.bin"), saved = dir.file("saved.txt");
    ASSERT_TRUE(
        testsupport::WriteFile(file, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)));
    ExampleMachine m;
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"memory", file})));
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Function(7));
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(saved + Terminal::Enter() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(testsupport::ReadFile(saved), "00 01 02 03 04 05 06 07 08 09\n");
    // Escape undoes an edit: nothing written back.
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("ff" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 10), "modified 0");
    EXPECT_EQ(testsupport::ReadFile(file),
              std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
}

// F5 undoes the edits and leaves the focus on the cell it was pressed on: the next edit goes
// into that cell.
TEST(MemoryEditor, RefreshRestoresTheBufferAndKeepsTheFocusWhereItWas) {
    testsupport::TempDir dir;
    const std::string file = dir.file("bytes.bin");
    const std::string bytes("\x00\x01\x02\x03", 4);
    ASSERT_TRUE(testsupport::WriteFile(file, bytes));
    ExampleMachine m;
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"memory", file})));
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Right() + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("ff" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 12, 5), "00 FF");
    t.Send(Terminal::Function(5));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 12, 5), "00 01");
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("ab" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 12, 5), "00 AB");
    t.Send(Terminal::Function(6));
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 10), "modified 1");
    EXPECT_EQ(testsupport::ReadFile(file), std::string("\x00\xAB\x02\x03", 4));
}

// A commit that cannot be written back (the file replaced by a directory while the editor ran)
// ends the host with the reason, not with "modified 1" as if the edit were saved.
TEST(MemoryEditor, ACommitThatCannotBeWrittenBackIsAnErrorNotASave) {
    testsupport::TempDir dir;
    const std::string file = dir.file("bytes.bin"), errors = dir.file("errors.txt");
    ASSERT_TRUE(testsupport::WriteFile(file, std::string("\x00\x01\x02\x03", 4)));
    ExampleMachine m;
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"memory", file}), {}, errors));
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("ab" + Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    ASSERT_TRUE(std::filesystem::remove(file));
    ASSERT_TRUE(std::filesystem::create_directory(file));
    t.Send(Terminal::Function(6));
    EXPECT_EQ(t.WaitForExit(), 1);
    EXPECT_NE(t.Text(0, 0, 10), "modified 1");
    EXPECT_NE(testsupport::ReadFile(errors).find("cannot write the edited bytes back into " + file),
              std::string::npos)
        << testsupport::ReadFile(errors);
}

// ---- Debug-print options ------------------------------------------------------------------------

TEST(DebugOptions, F7SwitchesToFileModeAndTheLogFileGetsItsOpeningLine) {
    testsupport::TempDir dir;
    const std::string log = dir.file("debug.log");
    ExampleMachine m;
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"debug", "--log", log})));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(19, 4, 63), "[ESC]   - Exit with current options. (Mode: Output to Debugger)");
    EXPECT_EQ(t.Text(22, 12, 27), "- Send debug output to file");
    // The options in two columns of 13, the first one marked once it is switched on.
    EXPECT_EQ(t.Text(14, 8, 15), "Link Reset Flow");
    EXPECT_EQ(t.Text(14, 48, 17), "Reserved For User");
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(2, 4, 4), "(*) ");
    t.Send(Terminal::Function(7));
    ASSERT_TRUE(t.WaitForKeyWait());
    // The path's end, inside the window.
    EXPECT_EQ(t.Text(19, 4, 74), "[ESC]   - Exit with current options. (Mode: Output to File ..." +
                                     log.substr(log.size() - 11) + ")");
    EXPECT_EQ(testsupport::ReadFile(log), "-------------Opening debuglog file-------------\n");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 30), "mode file, mask 0x00000001    ");
}

TEST(DebugOptions, ALogFileThatDoesNotOpenKeepsTheModeAndSaysSo) {
    testsupport::TempDir dir;
    const std::string log = dir.file("missing/debug.log");
    ExampleMachine m;
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs(m, {"debug", "--log", log})));
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Function(7));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_NE(t.Dump().find("The debug log file cannot be opened"), std::string::npos) << t.Dump();
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(19, 4, 63), "[ESC]   - Exit with current options. (Mode: Output to Debugger)");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 14), "mode debugger,");
}

}  // namespace
