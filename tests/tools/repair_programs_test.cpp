// flipvpd and remakeid run as a user runs them (build/bin, --root), on machines whose repair
// boards simctl makes with a good, a byte-swapped or a damaged VPD: the console output, the exit
// codes and the EEPROM byte for byte afterwards; power cuts and writes that do not take during
// the save; the start-up failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/roots.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitized.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPointerWord = 0x2F;
constexpr uint32_t kChecksumWord = 0x3F;
constexpr size_t kVpdArea = 256;  // bytes the boards' EEPROM keeps for the VPD

// ---- Expected VPDs, assembled item by item ------------------------------------------------

using Keywords = std::vector<std::pair<std::string, std::string>>;

void Header(Bytes* b, uint8_t tag, size_t length) {
    b->push_back(tag);
    b->push_back(static_cast<uint8_t>(length));
    b->push_back(static_cast<uint8_t>(length >> 8));
}

size_t KeywordBytes(const Keywords& keywords) {
    size_t n = 0;
    for (const auto& kv : keywords) n += 3 + kv.second.size();
    return n;
}

void Append(Bytes* b, const Keywords& keywords) {
    for (const auto& [key, data] : keywords) {
        b->insert(b->end(), {uint8_t(key[0]), uint8_t(key[1]), uint8_t(data.size())});
        b->insert(b->end(), data.begin(), data.end());
    }
}

// The identifier, VPD-R with its keywords and an RV of rvLength bytes (checksum, then zeros),
// VPD-W, the end tag; filled with zeros to the VPD area.
Bytes Assemble(const std::string& name, const Keywords& readOnly, size_t rvLength,
               const Keywords& readWrite) {
    Bytes b;
    Header(&b, 0x82, name.size());
    b.insert(b.end(), name.begin(), name.end());
    Header(&b, 0x90, KeywordBytes(readOnly) + 3 + rvLength);
    Append(&b, readOnly);
    b.insert(b.end(), {'R', 'V', uint8_t(rvLength)});
    uint8_t sum = 0;
    for (uint8_t byte : b) sum = uint8_t(sum + byte);
    b.push_back(uint8_t(-sum));
    b.insert(b.end(), rvLength - 1, 0);
    Header(&b, 0x91, KeywordBytes(readWrite));
    Append(&b, readWrite);
    b.push_back(0x78);
    b.resize(kVpdArea, 0);
    return b;
}

// What flipvpd saves for the n-th Fennick Plain board of a machine (from 1): its VPD in the normal
// byte order, each item laid out again by the save (identifier and VPD-R to a whole number of
// 4-byte units with a blank and a longer RV, VPD-W to an odd length with a zero in its last
// keyword).
Bytes FlippedFennickPlain(int n) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "FPL%09d", n);
    return Assemble("Fennick Plain Gigabit Server Adapter ",
                    {{"PN", "FP1-0042-00"}, {"EC", "B-03"}, {"SN", serial}}, 2,
                    {{"V3", "2.4"}, {"YA", std::string("N/A\0", 4)}});
}

// What remakeid writes for a Vornak board with this MAC text.
Bytes RebuiltVornak(const std::string& mac) {
    return Assemble("Vornak Gigabit Server Adapter 2 Ports",
                    {{"PN", "640125-001"},
                     {"EC", "A-5120"},
                     {"SN", mac.substr(2)},
                     {"V0", "2-port Gigabit Server Adapter LP"},
                     {"V2", "5230"},
                     {"V4", mac},
                     {"V5", "0A"}},
                    1,
                    {{"V1", "1.2.05"},
                     {"V3", "4.0.12"},
                     {"V6", "2.1.30"},
                     {"YA", "N/A"},
                     {"YB", std::string(16, 'x')},
                     {"YC", std::string(16, 'x') + std::string(2, '\0')}});
}

Bytes Swapped(Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

// ---- A machine with the boards ------------------------------------------------------------

class Machine {
  public:
    // Boards as simctl names them ("vornak:undecodable"), on buses 1, 2, ...; with the example
    // machine's functions before them when asked.
    explicit Machine(const std::vector<std::string>& boards, bool example = false) {
        std::vector<sim::RepairBoardSpec> specs;
        for (const std::string& b : boards) {
            sim::RepairBoardSpec spec;
            if (!sim::ParseRepairBoard(b, &spec, &error_)) return;
            specs.push_back(spec);
        }
        if (!sim::CreateRoot(root_.path(), example, specs, &error_)) return;
        InstallDriver();
        const nlohmann::json machine = Description();
        for (const auto& f : machine["functions"])
            if (f.contains("params") && f["params"].contains("vpd")) boards_.push_back(f);
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string RootFile(const std::string& relative) const { return root_.file(relative); }

    void InstallDriver() {
        const std::string drivers = root_.file("C/Windows/System32/drivers/");
        for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"}) {
            std::error_code ec;
            fs::copy_file(testsupport::BuildDir() + "/lib/" + f, drivers + f,
                          fs::copy_options::overwrite_existing, ec);
            if (ec) error_ = std::string("cannot install the driver file ") + f;
        }
    }

    testsupport::ProgramResult Run(const std::string& program) const {
        return testsupport::RunProgram(
            {testsupport::BuildDir() + "/bin/" + program, "--root", root_.path()}, scratch_.path());
    }
    // The same with these variables ("NAME=VALUE") in its environment; a program ended by a
    // signal has the status -1.
    testsupport::ProgramResult Run(const std::string& program,
                                   const std::vector<std::string>& environment) const {
        std::vector<std::string> argv = {testsupport::FindProgram("env")};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(),
                    {testsupport::BuildDir() + "/bin/" + program, "--root", root_.path()});
        return testsupport::RunProgram(argv, scratch_.path());
    }
    std::string ScratchFile(const std::string& name) const { return scratch_.file(name); }
    // The save flipvpd keeps for the board until it is done.
    std::string KeptSave(size_t board) const {
        std::string name = Location(board);
        std::replace(name.begin(), name.end(), ':', '-');
        return root_.file(".vpd-save." + name);
    }
    // The kept saves and their temporary files in the root.
    std::vector<std::string> KeptSaves() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_.path()))
            if (entry.path().filename().string().rfind(".vpd-save.", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }

    nlohmann::json Description() const {
        return nlohmann::json::parse(testsupport::ReadFile(root_.file("machine.json")), nullptr,
                                     false);
    }
    // The board's MAC address as the programs print it.
    std::string Mac(size_t board) const {
        std::string text;
        for (char c : boards_.at(board)["params"]["mac"].get<std::string>())
            if (c != ':') text += char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    std::string Location(size_t board) const { return boards_.at(board)["location"]; }

    Bytes Eeprom(size_t board) const {
        std::string text = testsupport::ReadFile(EepromFile(board));
        return Bytes(text.begin(), text.end());
    }
    void SetEeprom(size_t board, const Bytes& bytes) const {
        ASSERT_TRUE(
            testsupport::WriteFile(EepromFile(board), std::string(bytes.begin(), bytes.end())));
    }
    static uint16_t Word(const Bytes& eeprom, uint32_t word) {
        return uint16_t(eeprom[2 * word] | eeprom[2 * word + 1] << 8);
    }
    static void SetWord(Bytes* eeprom, uint32_t word, uint16_t value) {
        (*eeprom)[2 * word] = uint8_t(value);
        (*eeprom)[2 * word + 1] = uint8_t(value >> 8);
    }
    // The VPD area the pointer word names, as the EEPROM holds it.
    Bytes Vpd(size_t board) const {
        Bytes eeprom = Eeprom(board);
        const size_t at = 2u * Word(eeprom, kPointerWord);
        return Bytes(eeprom.begin() + long(at), eeprom.begin() + long(at + kVpdArea));
    }
    void SetVpd(size_t board, const Bytes& vpd) const {
        Bytes eeprom = Eeprom(board);
        std::copy(vpd.begin(), vpd.end(), eeprom.begin() + 2 * Word(eeprom, kPointerWord));
        SetEeprom(board, eeprom);
    }
    // Replaces the board's faults (none: an empty list).
    void SetFaults(size_t board, const std::vector<std::string>& faults) const {
        nlohmann::json machine = Description();
        for (auto& f : machine["functions"])
            if (f["location"] == Location(board)) f["faults"] = faults;
        ASSERT_TRUE(testsupport::WriteFile(root_.file("machine.json"), machine.dump(2)));
    }
    // Puts the board at another PCI location.
    void MoveBoard(size_t board, const std::string& location) {
        nlohmann::json machine = Description();
        for (auto& f : machine["functions"])
            if (f["location"] == Location(board)) f["location"] = location;
        ASSERT_TRUE(testsupport::WriteFile(root_.file("machine.json"), machine.dump(2)));
        boards_.at(board)["location"] = location;
    }
    void SetSetting(const std::string& key, const nlohmann::json& value) const {
        nlohmann::json settings = nlohmann::json::parse(
            testsupport::ReadFile(root_.file("settings.json")), nullptr, false);
        settings[key] = value;
        ASSERT_TRUE(testsupport::WriteFile(root_.file("settings.json"), settings.dump(2)));
    }

  private:
    std::string EepromFile(size_t board) const {
        return root_.file(boards_.at(board)["memories"]["eeprom"]["file"]);
    }

    testsupport::TempDir root_;
    testsupport::TempDir scratch_;
    std::vector<nlohmann::json> boards_;
    std::string error_;
};

// Every byte outside the VPD area equal.
void ExpectOnlyVpdChanged(const Bytes& before, const Bytes& after) {
    ASSERT_EQ(before.size(), after.size());
    const size_t at = 2u * Machine::Word(before, kPointerWord);
    for (size_t i = 0; i < before.size(); ++i)
        if (i < at || i >= at + kVpdArea) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
}

std::string Banner(const std::string& program) {
    const bool flip = program == "flipvpd";
    return std::string("\n") + (flip ? "flipvpd 1.0.3\n" : "remakeid 1.0.2\n") +
           "It changes nothing but the VPD of the board named below.\n" +
           (flip ? "A tool to correct Fennick Plain Big Endian VPD.\n"
                 : "A tool to repair damaged Vornak VPD regions\n") +
           "\n";
}

// The adapter table of a machine of boards only, one row per board.
std::string Table(const Machine& m, size_t boards) {
    std::string text =
        "## Vend Dev  MAC          Branding-String\n-- ---- ---- ------------ ---------------\n";
    for (size_t i = 0; i < boards; ++i) {
        char row[128];
        std::snprintf(row, sizeof row, "%2d 7A5C E1B0 %s Korvash Gigabit Network Connection F62\n",
                      int(i + 1), m.Mac(i).c_str());
        text += row;
    }
    return text + "-- ---- ---- ------------ ---------------\n\n";
}

std::string Candidate(const Machine& m, size_t board) {
    return "Candidate device found at " + std::to_string(board + 1) + "/0/0, MAC " + m.Mac(board) +
           "\n";
}

// ---- flipvpd ----------------------------------------------------------------------------------

TEST(FlipVpd, ChecksEveryBoardAndTurnsTheSwappedVpdRound) {
    Machine m({"fennick-plain:good", "fennick-plain:swapped", "fennick-plain:undecodable",
               "fennick-plain:placeholder-serial"});
    ASSERT_TRUE(m.ok()) << m.error();
    std::vector<Bytes> before;
    for (size_t i = 0; i < 4; ++i) before.push_back(m.Eeprom(i));
    const std::string fine =
        "Checking for Big Endian format...\nLittle Endian format VPD, no problem.\n"
        "Device does not need fixing.\n";

    // The undecodable VPD is said to be so, never taken for one in order: the run ends with 2.
    testsupport::ProgramResult run = m.Run("flipvpd");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Banner("flipvpd") + Table(m, 4) + Candidate(m, 0) + "not found.\n" + fine +
                           Candidate(m, 1) +
                           "not found.\nChecking for Big Endian format...\n"
                           "Found Big Endian format VPD, fixing image.\n"
                           "Converted from Big Endian to Little Endian format.\n"
                           "Saving new VPD... Saved!\n" +
                           Candidate(m, 2) +
                           "Could not read the VPD from EEPROM!\nChecking for Big Endian "
                           "format...\nThe VPD does not decode and is not in Big Endian format: "
                           "this tool cannot repair it.\n" +
                           Candidate(m, 3) + "not found.\n" + fine);

    EXPECT_EQ(m.Vpd(1), FlippedFennickPlain(2));
    ExpectOnlyVpdChanged(before[1], m.Eeprom(1));
    for (size_t i : {0u, 2u, 3u}) EXPECT_EQ(m.Eeprom(i), before[i]) << "board " << i;

    // Saved once, the VPD is in order: a second run leaves it as it is.
    const Bytes flipped = m.Eeprom(1);
    run = m.Run("flipvpd");
    EXPECT_EQ(run.status, 2) << "the undecodable board still needs a repair";
    EXPECT_NE(run.out.find(Candidate(m, 1) + "not found.\n" + fine), std::string::npos) << run.out;
    EXPECT_EQ(m.Eeprom(1), flipped);
}

TEST(FlipVpd, AMachineWithoutTheBoardIsListedAndLeftAlone) {
    Machine m({"vornak:swapped"}, true);
    ASSERT_TRUE(m.ok()) << m.error();
    const Bytes before = m.Eeprom(0);
    testsupport::ProgramResult run = m.Run("flipvpd");
    EXPECT_EQ(run.status, 0);
    // The example machine's adapters (the gigabit port has another subsystem pair) and the other
    // board are rows of the table, and no candidates; the rows follow the bus order.
    const std::string header = Banner("flipvpd") +
                               "## Vend Dev  MAC          Branding-String\n"
                               "-- ---- ---- ------------ ---------------\n";
    const std::string footer =
        "-- ---- ---- ------------ ---------------\n\n"
        "\nNo Fennick Plain devices found!\n";
    ASSERT_EQ(run.out.substr(0, header.size()), header) << run.out;
    ASSERT_GE(run.out.size(), header.size() + footer.size());
    EXPECT_EQ(run.out.substr(run.out.size() - footer.size()), footer) << run.out;
    const std::string gigabit = " 7A5C E1B0 027A5C620010 Korvash Gigabit Network Connection F62\n";
    const std::string board =
        " 7A5C E1B0 " + m.Mac(0) + " Korvash Gigabit Network Connection F62\n";
    const size_t g = run.out.find(gigabit), o = run.out.find(board);
    EXPECT_NE(g, std::string::npos) << run.out;
    EXPECT_NE(o, std::string::npos) << run.out;
    EXPECT_LT(g, o) << "the example's port comes before the board on bus 1";
    EXPECT_EQ(run.out.find("not found."), std::string::npos) << run.out;
    EXPECT_EQ(m.Eeprom(0), before);
}

struct DamagedVpdCase {
    const char* name;
    uint16_t pointer;  // the pointer word instead of the board's VPD address (0: kept)
    std::string after;
    int exit;
};

TEST(FlipVpd, AVpdItCannotUseIsReportedAndNotWritten) {
    // A swapped VPD that does not decode is found big-endian but not converted: the board
    // still needs the repair, so the run ends with 2.
    const DamagedVpdCase cases[] = {
        {"swapped undecodable", 0,
         "Could not read the VPD from EEPROM!\nChecking for Big Endian format...\n"
         "Found Big Endian format VPD, fixing image.\nFailure code: 6\nThe byte-swapped VPD does "
         "not decode, so it was not converted: nothing was written, and this tool cannot repair "
         "it.\n",
         2},
        {"no pointer", 0xFFFF,
         "not found.\nChecking for Big Endian format...\nDevice does not need fixing.\n", 0},
        // A VPD that cannot be read is never taken for one in order.
        {"a pointer beyond the EEPROM", 0x7FF0,
         "not found.\nChecking for Big Endian format...\nThe VPD could not be read from EEPROM: "
         "the device was not checked.\n",
         2},
    };
    for (const DamagedVpdCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m({"fennick-plain:undecodable"});
        ASSERT_TRUE(m.ok()) << m.error();
        if (c.pointer != 0) {
            Bytes eeprom = m.Eeprom(0);
            const uint16_t pointer = Machine::Word(eeprom, kPointerWord);
            Machine::SetWord(&eeprom, kPointerWord, c.pointer);
            Machine::SetWord(&eeprom, kChecksumWord,
                             uint16_t(Machine::Word(eeprom, kChecksumWord) + pointer - c.pointer));
            m.SetEeprom(0, eeprom);
        } else {
            m.SetVpd(0, Swapped(m.Vpd(0)));
        }
        const Bytes before = m.Eeprom(0);
        testsupport::ProgramResult run = m.Run("flipvpd");
        EXPECT_EQ(run.status, c.exit);
        EXPECT_NE(run.out.find(Candidate(m, 0) + c.after), std::string::npos) << run.out;
        EXPECT_EQ(m.Eeprom(0), before);
    }
}

TEST(FlipVpd, AVpdInOrderWhoseFirstWordHasTheTagInBothBytesIsLeftAsItIs) {
    // An identifier of 130 bytes puts its length's low byte, 0x82, beside its tag: the first
    // word reads 0x8282, and the VPD decodes in the normal order. Exchanging its bytes would
    // write garbage under its field lengths and call it saved.
    Machine m({"fennick-plain:good"});
    ASSERT_TRUE(m.ok()) << m.error();
    m.SetVpd(0, Assemble(std::string(130, 'F'), {{"PN", "FP1-0042-00"}, {"SN", "FPL000000001"}}, 1,
                         {{"V3", "2.4"}}));
    ASSERT_EQ(Machine::Word(m.Vpd(0), 0), 0x8282);
    const Bytes before = m.Eeprom(0);
    testsupport::ProgramResult run = m.Run("flipvpd");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(Candidate(m, 0) + "not found.\nChecking for Big Endian format...\n"
                                             "Little Endian format VPD, no problem.\n"
                                             "Device does not need fixing.\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(m.Eeprom(0), before);
}

TEST(FlipVpd, ASaveThatDoesNotTakeIsAFailedRepair) {
    struct Case {
        const char* fault;
        size_t wordsWritten;  // VPD words converted before the fault struck
    };
    // The save writes word 0 as a non-tag, then the VPD's words 1 to 50 in order (the pointer
    // word already holds the address), then word 0; a power cut leaves the words before it
    // converted, the one it strikes half written and the rest as they were. Cells that no
    // longer program take nothing.
    const Case cases[] = {{"eeprom.power-cut=11", 10}, {"eeprom.program-no-effect", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Machine m({"fennick-plain:swapped"});
        ASSERT_TRUE(m.ok()) << m.error();
        const Bytes swapped = m.Vpd(0);
        m.SetFaults(0, {c.fault});
        testsupport::ProgramResult run = m.Run("flipvpd");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find("Saving new VPD... Failed.\n"), std::string::npos) << run.out;
        // A save that wrote nothing leaves nothing to finish; one cut short keeps what it was
        // about to write for the next run.
        EXPECT_EQ(fs::exists(m.KeptSave(0)), c.wordsWritten != 0);
        const Bytes after = m.Vpd(0), flipped = FlippedFennickPlain(1);
        if (c.wordsWritten != 0) {
            EXPECT_EQ(Machine::Word(after, 0), 0xFEFE) << "word 0";
        }
        for (size_t i = 2; i < kVpdArea; ++i) {
            if (i < 2 * (c.wordsWritten + 1)) {
                ASSERT_EQ(after[i], flipped[i]) << "byte " << i;
            } else if (i >= 2 * c.wordsWritten + 4) {
                ASSERT_EQ(after[i], swapped[i]) << "byte " << i;
            }
        }
    }
}

TEST(FlipVpd, ASaveCutShortIsTakenUpAgainWhenWhatIsLeftTellsTheVpdAndSaidToBeLostOtherwise) {
    // The save writes word 0 as a non-tag (write 1), words 1 to 50 (writes 2 to 51), word 0
    // (write 52) and the EEPROM checksum (write 53). A power cut after N writes leaves the
    // (N+1)-th half done. What is left never decodes as a VPD in order; the next run knows it
    // for the remains of its own save. Cut on the first write, the swapped VPD lacks one byte of
    // word 0; cut on the last word or on word 0's value, the converted VPD lacks only word 0:
    // the next run gives the byte back (the one value that decodes with its checksum) and
    // repairs the board. In between, too little is left: it says so, writes nothing and fails.
    // All of it without the save the cut run kept, which finishes any cut save (below).
    struct Point {
        int cut;
        const char* what;
        bool takenUp;
    };
    const Point points[] = {
        {0, "the non-tag first word", true},  {1, "word 1", false},
        {12, "inside the identifier", false}, {30, "inside VPD-R", false},
        {45, "inside VPD-W", false},          {50, "the last word", true},
        {51, "the first word's value", true}, {52, "the EEPROM checksum", true}};
    const std::string lost =
        "Could not read the VPD from EEPROM!\nThe VPD is what an interrupted save of this tool "
        "left "
        "behind (a power failure?), and too little of it is left to finish the save: nothing was "
        "written. The board's VPD must be written again before this tool can check it.\n";
    Machine m({"fennick-plain:swapped"});
    ASSERT_TRUE(m.ok()) << m.error();
    const Bytes original = m.Eeprom(0), flipped = FlippedFennickPlain(1);
    for (const Point& p : points) {
        SCOPED_TRACE(std::string(p.what) + ": eeprom.power-cut=" + std::to_string(p.cut));
        m.SetEeprom(0, original);
        m.SetFaults(0, {"eeprom.power-cut=" + std::to_string(p.cut)});
        testsupport::ProgramResult run = m.Run("flipvpd");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find("Saving new VPD... Failed.\n"), std::string::npos) << run.out;

        m.SetFaults(0, {});
        // What is left without the save the run kept (one of a version that kept none).
        ASSERT_TRUE(fs::remove(m.KeptSave(0))) << "the cut save was not kept";
        const Bytes left = m.Eeprom(0);
        if (p.cut != 52) {
            EXPECT_NE(m.Vpd(0), flipped) << "the VPD was whole before the checksum";
        }
        run = m.Run("flipvpd");
        ExpectOnlyVpdChanged(original, m.Eeprom(0));
        if (!p.takenUp) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.out.find(Candidate(m, 0) + lost), std::string::npos) << run.out;
            EXPECT_EQ(m.Eeprom(0), left) << "a save it cannot finish is left as it is";
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(m.Vpd(0), flipped);
        // Repaired whole: the run after it finds the VPD in order.
        const Bytes repaired = m.Eeprom(0);
        run = m.Run("flipvpd");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(Candidate(m, 0) +
                               "not found.\nChecking for Big Endian format...\nLittle Endian "
                               "format VPD, no problem.\nDevice does not need fixing.\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(m.Eeprom(0), repaired);
    }
}

const std::string kFinished = "Finishing an interrupted save of this tool... Saved!\n";
const std::string kInOrder =
    "not found.\nChecking for Big Endian format...\nLittle Endian format VPD, no problem.\n"
    "Device does not need fixing.\n";

TEST(FlipVpd, AFinishCutShortInTurnIsFinishedByTheRunAfterIt) {
    // The save takes 53 writes; its finish after a cut takes what is left of them.
    const struct {
        int first, finish;  // the writes each run completes before the power cut
    } cases[] = {{0, 0}, {20, 0}, {20, 12}, {51, 0}};
    Machine m({"fennick-plain:swapped"});
    ASSERT_TRUE(m.ok()) << m.error();
    const Bytes original = m.Eeprom(0);
    for (const auto& c : cases) {
        SCOPED_TRACE("cut after " + std::to_string(c.first) + ", then " + std::to_string(c.finish));
        m.SetEeprom(0, original);
        m.SetFaults(0, {"eeprom.power-cut=" + std::to_string(c.first)});
        EXPECT_EQ(m.Run("flipvpd").status, 2);
        m.SetFaults(0, {"eeprom.power-cut=" + std::to_string(c.finish)});
        testsupport::ProgramResult run = m.Run("flipvpd");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find(Candidate(m, 0) +
                               "Finishing an interrupted save of this tool... Failed.\n"),
                  std::string::npos)
            << run.out;
        m.SetFaults(0, {});
        run = m.Run("flipvpd");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(Candidate(m, 0) + kFinished + kInOrder), std::string::npos)
            << run.out;
        EXPECT_EQ(m.Vpd(0), FlippedFennickPlain(1));
        ExpectOnlyVpdChanged(original, m.Eeprom(0));
        EXPECT_TRUE(m.KeptSaves().empty());
    }
}

TEST(FlipVpd, AKeptSaveItCannotTakeIsSaidToBeSoAndNothingIsWritten) {
    // Board 1's save is cut after 20 writes and kept; board 2's goes through. Then the kept
    // save, or the EEPROM it was kept for, is spoilt.
    struct Case {
        const char* name;
        const char* why;  // what the run says of the kept save
        void (*spoil)(Machine& m);
        size_t refusedBoard;
    };
    const Case cases[] = {
        {"a word of it changed", "is damaged",
         [](Machine& m) {
             std::string text = testsupport::ReadFile(m.KeptSave(0));
             const size_t at = text.find("\nafter ") + 8;
             text[at] = text[at] == '0' ? '1' : '0';
             testsupport::WriteFile(m.KeptSave(0), text);
         },
         0},
        {"cut short", "is damaged",
         [](Machine& m) {
             const std::string text = testsupport::ReadFile(m.KeptSave(0));
             testsupport::WriteFile(m.KeptSave(0), text.substr(0, text.size() / 2));
         },
         0},
        {"not a file", "cannot be read",
         [](Machine& m) {
             fs::remove(m.KeptSave(0));
             fs::create_directory(m.KeptSave(0));
         },
         0},
        {"a word outside the VPD changed since", "does not match the board's EEPROM",
         [](Machine& m) {
             Bytes eeprom = m.Eeprom(0);
             Machine::SetWord(&eeprom, 0x100, uint16_t(Machine::Word(eeprom, 0x100) ^ 0x0101));
             m.SetEeprom(0, eeprom);
         },
         0},
        {"a word of the VPD holds neither value", "does not match the board's EEPROM",
         [](Machine& m) {
             Bytes vpd = m.Vpd(0);
             vpd[40] = 0x5A;
             vpd[41] = 0xA5;
             m.SetVpd(0, vpd);
         },
         0},
        {"the other board's", "is another board's (MAC ",
         [](Machine& m) { fs::rename(m.KeptSave(0), m.KeptSave(1)); }, 1},
        // A link is never followed: neither to a whole save out of the root, nor dangling.
        {"a link to the save moved out of the root", "is a symbolic link, which this tool never",
         [](Machine& m) {
             fs::rename(m.KeptSave(0), m.ScratchFile("moved-save"));
             fs::create_symlink(m.ScratchFile("moved-save"), m.KeptSave(0));
         },
         0},
        {"a dangling link", "is a symbolic link, which this tool never follows",
         [](Machine& m) {
             fs::remove(m.KeptSave(0));
             fs::create_symlink(m.ScratchFile("nowhere"), m.KeptSave(0));
         },
         0},
    };
    Machine m({"fennick-plain:swapped", "fennick-plain:swapped"});
    ASSERT_TRUE(m.ok()) << m.error();
    const Bytes original[2] = {m.Eeprom(0), m.Eeprom(1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t b : {0u, 1u}) m.SetEeprom(b, original[b]);
        m.SetFaults(0, {"eeprom.power-cut=20"});
        ASSERT_EQ(m.Run("flipvpd").status, 2);
        m.SetFaults(0, {});
        ASSERT_TRUE(fs::is_regular_file(m.KeptSave(0)));
        c.spoil(m);
        const Bytes before = m.Eeprom(c.refusedBoard);
        const std::string kept = fs::is_regular_file(m.KeptSave(c.refusedBoard))
                                     ? testsupport::ReadFile(m.KeptSave(c.refusedBoard))
                                     : "";

        testsupport::ProgramResult run = m.Run("flipvpd");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find(Candidate(m, c.refusedBoard) +
                               "The save that an interrupted run of this tool kept in " +
                               m.KeptSave(c.refusedBoard) + " " + c.why),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(": nothing was written. Once that file is removed, this tool "
                               "checks the board again.\n" +
                               (c.refusedBoard == 0 ? Candidate(m, 1) : std::string())),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("Finishing"), std::string::npos) << run.out;
        EXPECT_EQ(m.Eeprom(c.refusedBoard), before);
        if (!kept.empty()) {
            EXPECT_EQ(testsupport::ReadFile(m.KeptSave(c.refusedBoard)), kept);
        }
        EXPECT_FALSE(fs::exists(m.ScratchFile("nowhere")));
        fs::remove_all(m.KeptSave(c.refusedBoard));
    }
}

TEST(FlipVpd, ASaveThatCannotBeKeptIsNotBegun) {
    Machine m({"fennick-plain:swapped"});
    ASSERT_TRUE(m.ok()) << m.error();
    const Bytes before = m.Eeprom(0);
    // The kept save's temporary file cannot be made.
    ASSERT_TRUE(fs::create_directory(m.KeptSave(0) + ".tmp"));
    testsupport::ProgramResult run = m.Run("flipvpd");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Saving new VPD... Failed.\nThe save could not be kept in " +
                           m.KeptSave(0) + ", so nothing was written.\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(m.Eeprom(0), before);
    EXPECT_FALSE(fs::exists(m.KeptSave(0)));
}

// ---- remakeid ---------------------------------------------------------------------------------

TEST(RemakeId, RebuildsTheVpdOfEachDamagedBoard) {
    Machine m({"vornak:good", "vornak:swapped", "vornak:undecodable", "vornak:placeholder-serial"});
    ASSERT_TRUE(m.ok()) << m.error();
    std::vector<Bytes> before;
    for (size_t i = 0; i < 4; ++i) before.push_back(m.Eeprom(i));
    const std::string fine =
        "Checking for scenario #1... not found.\nChecking for scenario #2... not found.\n"
        "Device does not need fixing.\n";
    const std::string rebuilt = "New VPD synthesized correctly.\nSaving new VPD... Saved!\n";

    testsupport::ProgramResult run = m.Run("remakeid");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Banner("remakeid") + Table(m, 4) + Candidate(m, 0) + fine + Candidate(m, 1) +
                           fine + Candidate(m, 2) + "Checking for scenario #1... CONFIRMED!\n" +
                           rebuilt + Candidate(m, 3) +
                           "Checking for scenario #1... not found.\n"
                           "Checking for scenario #2... CONFIRMED!\n" +
                           rebuilt);

    for (size_t i : {0u, 1u}) EXPECT_EQ(m.Eeprom(i), before[i]) << "board " << i;
    for (size_t i : {2u, 3u}) {
        SCOPED_TRACE(i);
        const Bytes vpd = m.Vpd(i);
        EXPECT_EQ(vpd, RebuiltVornak(m.Mac(i)));
        // The identifier of 37 characters, VPD-R of 101 bytes, VPD-W padded from 71 to 73 with
        // two zeros at the end of "YC": 221 bytes at the address the pointer word held.
        EXPECT_EQ(vpd[1], 37);
        EXPECT_EQ(vpd[41], 101);
        EXPECT_EQ(vpd[145], 73);
        EXPECT_EQ(vpd[220], 0x78);
        EXPECT_EQ(Machine::Word(m.Eeprom(i), kPointerWord), Machine::Word(before[i], kPointerWord));
        ExpectOnlyVpdChanged(before[i], m.Eeprom(i));
    }
    // The rebuilt VPDs are the boards' own as shipped.
    Machine shipped({"vornak:good", "vornak:good", "vornak:good"});
    ASSERT_TRUE(shipped.ok());
    EXPECT_EQ(m.Vpd(2), shipped.Vpd(2));
}

TEST(RemakeId, AVpdThatIsNotThereOrBlankNeedsNoRebuild) {
    struct Case {
        const char* name;
        bool noPointer;
        uint8_t fill;
    };
    const Case cases[] = {
        {"no pointer", true, 0}, {"blank 0xFF", false, 0xFF}, {"blank 0x00", false, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m({"vornak:undecodable"});
        ASSERT_TRUE(m.ok()) << m.error();
        if (c.noPointer) {
            Bytes eeprom = m.Eeprom(0);
            Machine::SetWord(&eeprom, kPointerWord, 0x0000);
            m.SetEeprom(0, eeprom);
        } else {
            m.SetVpd(0, Bytes(kVpdArea, c.fill));
        }
        const Bytes before = m.Eeprom(0);
        testsupport::ProgramResult run = m.Run("remakeid");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(Candidate(m, 0) +
                               "Checking for scenario #1... not found.\n"
                               "Checking for scenario #2... Error looking for 'SN' field.\n"
                               "Device does not need fixing.\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(m.Eeprom(0), before);
    }
}

TEST(RemakeId, AVpdThatCannotBeReadIsSaidToBeSoAndNotTakenForOneThatNeedsNoRebuild) {
    struct Case {
        const char* name;
        uint32_t wordsFromTheEnd;  // the pointer word names this many words before the end
    };
    // Beyond the EEPROM the first word read fails; 8 words before its end, the ninth.
    const Case cases[] = {{"a pointer beyond the EEPROM", 0}, {"a VPD that runs past the end", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m({"vornak:undecodable"});
        ASSERT_TRUE(m.ok()) << m.error();
        Bytes eeprom = m.Eeprom(0);
        const uint16_t was = Machine::Word(eeprom, kPointerWord);
        const uint16_t pointer = uint16_t(eeprom.size() / 2 - c.wordsFromTheEnd);
        Machine::SetWord(&eeprom, kPointerWord, pointer);
        Machine::SetWord(&eeprom, kChecksumWord,
                         uint16_t(Machine::Word(eeprom, kChecksumWord) + was - pointer));
        m.SetEeprom(0, eeprom);
        const Bytes before = m.Eeprom(0);
        testsupport::ProgramResult run = m.Run("remakeid");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find("Checking for scenario #1... not found.\n"
                               "The VPD could not be read from EEPROM: the device was not "
                               "checked.\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("need fixing"), std::string::npos) << run.out;
        EXPECT_EQ(m.Eeprom(0), before);
    }
}

TEST(RemakeId, APointerIntoTheControllersOwnWordsIsNoPlaceForTheNewVpd) {
    // What such a pointer names does not decode (scenario #1), and a VPD written there would
    // overwrite the MAC address, the settings, the pointer word and the checksum word.
    for (const uint16_t pointer : {uint16_t{0x0001}, uint16_t{0x003F}}) {
        SCOPED_TRACE(pointer);
        Machine m({"vornak:undecodable"});
        ASSERT_TRUE(m.ok()) << m.error();
        Bytes eeprom = m.Eeprom(0);
        const uint16_t was = Machine::Word(eeprom, kPointerWord);
        Machine::SetWord(&eeprom, kPointerWord, pointer);
        Machine::SetWord(&eeprom, kChecksumWord,
                         uint16_t(Machine::Word(eeprom, kChecksumWord) + was - pointer));
        m.SetEeprom(0, eeprom);
        testsupport::ProgramResult run = m.Run("remakeid");
        EXPECT_EQ(run.status, 2);
        char says[256];
        std::snprintf(says, sizeof says,
                      "The VPD pointer word names word %04X, among the controller's own words "
                      "(0000 to 003F), which a new VPD there would overwrite: nothing was "
                      "written.\nFailure code: 9\n",
                      static_cast<unsigned>(pointer));
        EXPECT_NE(run.out.find(Candidate(m, 0) + "Checking for scenario #1... CONFIRMED!\n" + says),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(m.Eeprom(0), eeprom);
    }
}

TEST(RemakeId, AnInterruptedSaveFailsAndTheNextRunRebuilds) {
    struct Case {
        const char* fault;
        const char* rerunFinds;  // what the second run, without the fault, confirms
    };
    // The save writes the pointer word, the VPD's first word as a non-tag, words 1 to 110, the
    // first word, then the EEPROM checksum: wherever a power cut strikes, the VPD left behind
    // does not decode, so the next run rebuilds it, unless only the checksum was left.
    const Case cases[] = {
        {"eeprom.power-cut=1", "Checking for scenario #1... CONFIRMED!\n"},
        {"eeprom.power-cut=40", "Checking for scenario #1... CONFIRMED!\n"},
        {"eeprom.power-cut=112", "Checking for scenario #1... CONFIRMED!\n"},
        {"eeprom.program-no-effect",
         "Checking for scenario #1... not found.\n"
         "Checking for scenario #2... CONFIRMED!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Machine m({"vornak:placeholder-serial"});
        ASSERT_TRUE(m.ok()) << m.error();
        m.SetFaults(0, {c.fault});
        testsupport::ProgramResult run = m.Run("remakeid");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find("New VPD synthesized correctly.\nSaving new VPD... Failed.\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("Saved!"), std::string::npos);

        m.SetFaults(0, {});
        run = m.Run("remakeid");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(Candidate(m, 0) + c.rerunFinds +
                               "New VPD synthesized correctly.\nSaving new VPD... Saved!\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(m.Vpd(0), RebuiltVornak(m.Mac(0)));
    }
}

TEST(RemakeId, ABoardWhoseEepromTakesNoWriteFailsTheRunAndTheNextBoardIsStillRebuilt) {
    Machine m({"vornak:undecodable", "vornak:undecodable"});
    ASSERT_TRUE(m.ok()) << m.error();
    m.SetFaults(0, {"eeprom.refuse-write-enable"});
    const Bytes before = m.Eeprom(0);
    testsupport::ProgramResult run = m.Run("remakeid");
    EXPECT_EQ(run.status, 2);
    const std::string rebuild =
        "Checking for scenario #1... CONFIRMED!\nNew VPD synthesized correctly.\nSaving new "
        "VPD... ";
    EXPECT_NE(run.out.find(Candidate(m, 0) + rebuild + "Failed.\n" + Candidate(m, 1) + rebuild +
                           "Saved!\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(m.Eeprom(0), before);
    EXPECT_EQ(m.Vpd(1), RebuiltVornak(m.Mac(1)));
}

// ---- Both programs ----------------------------------------------------------------------------

TEST(RepairPrograms, AnEepromWhoseRegistersAnswerNothingIsLeftAsItWasByEitherProgram) {
    // Its reads fail while its bit-banged writes still reach the part: the open's EEPROM
    // detection, which finds no working setting, must not leave its probe pattern in the part.
    for (const char* board : {"fennick-plain", "vornak"})
        for (const char* fault : {"eeprom.refuse-command", "eeprom.interface-busy"})
            for (const char* program : {"flipvpd", "remakeid"}) {
                SCOPED_TRACE(std::string(program) + " on " + board + " with " + fault);
                Machine m({std::string(board) + ":good"});
                ASSERT_TRUE(m.ok()) << m.error();
                m.SetFaults(0, {fault});
                const Bytes before = m.Eeprom(0);
                testsupport::ProgramResult run = m.Run(program);
                const bool its =
                    (std::string(program) == "flipvpd") == (std::string(board) == "fennick-plain");
                EXPECT_EQ(run.status, its ? 2 : 0) << run.out;
                if (its) {
                    EXPECT_NE(run.out.find("The VPD could not be read from EEPROM: the device "
                                           "was not checked.\n"),
                              std::string::npos)
                        << run.out;
                }
                EXPECT_EQ(m.Eeprom(0), before);
            }
}

TEST(RepairPrograms, AComputerWithoutTheirBoardIsListedAndLeftAlone) {
    struct Case {
        const char* program;
        std::vector<std::string> boards;
        bool secondAtFunctionOne;  // the second board moved to function 1 of the first's device
        std::string says;          // after the banner
    };
    const std::string table =
        "## Vend Dev  MAC          Branding-String\n-- ---- ---- ------------ ---------------\n";
    const std::string rule = "-- ---- ---- ------------ ---------------\n\n";
    const Case cases[] = {
        // No supported adapter at all: no table.
        {"flipvpd", {}, false, "\nNo Fennick Plain devices found!\n"},
        {"remakeid", {}, false, "\nNo Vornak devices found!\n"},
        // The other program's board: listed, not a candidate.
        {"remakeid", {"fennick-plain:undecodable"}, false, "table\nNo Vornak devices found!\n"},
        // The board itself, but at PCI function 1.
        {"flipvpd",
         {"vornak:good", "fennick-plain:swapped"},
         true,
         "table\nNo Fennick Plain devices found!\n"},
        {"remakeid",
         {"fennick-plain:good", "vornak:undecodable"},
         true,
         "table\nNo Vornak devices found!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " with " + std::to_string(c.boards.size()) +
                     " boards");
        Machine m(c.boards);
        ASSERT_TRUE(m.ok()) << m.error();
        if (c.secondAtFunctionOne) m.MoveBoard(1, "0000:01:00.1");
        std::vector<Bytes> before;
        for (size_t i = 0; i < c.boards.size(); ++i) before.push_back(m.Eeprom(i));
        testsupport::ProgramResult run = m.Run(c.program);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::string expected = c.says;
        if (c.secondAtFunctionOne) {
            // The port at function 1 reads its own MAC address: the rows are not checked here.
            EXPECT_EQ(run.out.rfind(Banner(c.program) + table, 0), 0u) << run.out;
            EXPECT_NE(run.out.find(" 2 7A5C E1B0 "), std::string::npos) << run.out;
            expected = rule + expected.substr(5);
            EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), expected.size())),
                      expected);
            EXPECT_EQ(run.out.find("Candidate"), std::string::npos) << run.out;
        } else {
            if (expected.rfind("table", 0) == 0)
                expected = Table(m, c.boards.size()) + expected.substr(5);
            EXPECT_EQ(run.out, Banner(c.program) + expected);
        }
        for (size_t i = 0; i < c.boards.size(); ++i)
            EXPECT_EQ(m.Eeprom(i), before[i]) << "board " << i;
    }
}
// A repair cut short by a power cut at a write of its save, or killed at one of its kill points
// (a kill -9 of the program), is followed by a run that ends with the VPD the repair writes,
// the rest of the EEPROM as before, and nothing kept in the root. flipvpd is stopped at every
// point; remakeid, whose rebuild needs nothing of what was there, at every third kill point and
// every sixth write. A power cut costs the run that meets it some 0.3 s (it retries each word
// on a part that no longer answers), so the cuts are shared out among tests that run side by
// side.
struct StoppedRepair {
    const char* program;
    const char* board;
    bool kill;  // else power cuts
    int every;  // stops at every `every`-th point
    int shard, shards;
};

void PrintTo(const StoppedRepair& r, std::ostream* out) {
    *out << r.program << (r.kill ? " killed" : " cut") << " " << r.shard + 1 << "/" << r.shards;
}

class StoppedRepairs : public ::testing::TestWithParam<StoppedRepair> {};

TEST_P(StoppedRepairs, TheNextRunEndsWithTheRepairWhereverTheFirstStopped) {
    const StoppedRepair& r = GetParam();
    const bool flip = std::string(r.program) == "flipvpd";
    Machine m({r.board});
    ASSERT_TRUE(m.ok()) << m.error();
    const Bytes original = m.Eeprom(0);
    // An uninterrupted repair, with its writes or its kill points counted; a machine's first
    // run does more (it starts the driver's service), so the count is that of the second.
    ASSERT_EQ(m.Run(r.program).status, 0);
    m.SetEeprom(0, original);
    const std::string counted = m.ScratchFile("counted");
    if (!r.kill) m.SetFaults(0, {"eeprom.power-cut=1000000000"});
    testsupport::ProgramResult run = m.Run(
        r.program, {(r.kill ? "ROMSMITH_KILL_POINTS=" : "ROMSMITH_SIM_OPERATIONS=") + counted});
    ASSERT_EQ(run.status, 0) << run.out;
    m.SetFaults(0, {});
    const Bytes repaired = m.Eeprom(0);
    ASSERT_EQ(m.Vpd(0), flip ? FlippedFennickPlain(1) : RebuiltVornak(m.Mac(0)));
    ExpectOnlyVpdChanged(original, repaired);
    const int points = std::atoi(testsupport::ReadFile(counted).c_str());
    ASSERT_GT(points, 50);

    // Kill points count from 1; a power cut after k writes strikes the (k+1)-th.
    int stops = 0, finished = 0;
    const int first = r.kill ? 1 : 0, last = r.kill ? points : points - 1;
    // The sanitizer build's programs run many times slower: there every fourth of the shard's
    // points, the plain build takes them all.
    const int stride = r.every * r.shards * (testsupport::kSanitizedBuild ? 4 : 1);
    for (int k = first + r.shard * r.every; k <= last; k += stride) {
        SCOPED_TRACE((r.kill ? "killed at point " : "power cut after write ") + std::to_string(k) +
                     " of " + std::to_string(points));
        ++stops;
        m.SetEeprom(0, original);
        if (r.kill) {
            run = m.Run(r.program, {"ROMSMITH_KILL_AT=" + std::to_string(k)});
            ASSERT_EQ(run.status, -1) << run.out;
        } else {
            m.SetFaults(0, {"eeprom.power-cut=" + std::to_string(k)});
            run = m.Run(r.program);
            m.SetFaults(0, {});
            ASSERT_EQ(run.status, 2) << run.out;
            EXPECT_NE(run.out.find("Saving new VPD... Failed.\n"), std::string::npos) << run.out;
        }
        run = m.Run(r.program);
        EXPECT_EQ(run.status, 0) << run.out;
        if (flip && run.out.find(Candidate(m, 0) + kFinished + kInOrder) != std::string::npos)
            ++finished;
        ASSERT_EQ(m.Eeprom(0), repaired) << run.out;
        ASSERT_TRUE(m.KeptSaves().empty()) << run.out;
    }
    // Every cut strikes a save that was kept; so do the kills from the kept save's rename to
    // its removal, which span every write of the save.
    if (flip && !r.kill) {
        EXPECT_EQ(finished, stops);
    }
    if (flip && r.kill && !testsupport::kSanitizedBuild) {
        EXPECT_GT(finished, 53);
    }
    std::printf("%s: %d points, stopped at %d of them here\n", r.program, points, stops);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StoppedRepairs,
    ::testing::Values(StoppedRepair{"flipvpd", "fennick-plain:swapped", false, 1, 0, 3},
                      StoppedRepair{"flipvpd", "fennick-plain:swapped", false, 1, 1, 3},
                      StoppedRepair{"flipvpd", "fennick-plain:swapped", false, 1, 2, 3},
                      StoppedRepair{"flipvpd", "fennick-plain:swapped", true, 1, 0, 1},
                      StoppedRepair{"remakeid", "vornak:undecodable", false, 6, 0, 1},
                      StoppedRepair{"remakeid", "vornak:placeholder-serial", true, 3, 0, 1}),
    [](const auto& info) {
        return std::string(info.param.program) + (info.param.kill ? "_killed_" : "_cut_") +
               std::to_string(info.param.shard + 1) + "_of_" + std::to_string(info.param.shards);
    });

TEST(RepairPrograms, StartUpFailuresEndTheRunWithOne) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"no driver", "\nUnable to locate the driver component. Please reinstall program\n"},
        {"not an administrator",
         "\nInsufficient privileges. Please run this program from the Administrator account\n"},
        {"another system", "\nThis program was built for a different version of Windows\n"},
    };
    for (const char* program : {"flipvpd", "remakeid"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.name);
            Machine m({"fennick-plain:swapped", "vornak:undecodable"});
            ASSERT_TRUE(m.ok()) << m.error();
            const Bytes before[2] = {m.Eeprom(0), m.Eeprom(1)};
            if (c.name == std::string("no driver"))
                fs::remove(m.RootFile("C/Windows/System32/drivers/kzdw32.sys"));
            if (c.name == std::string("not an administrator")) m.SetSetting("administrator", false);
            if (c.name == std::string("another system")) m.SetSetting("os", {{"platform_id", 1}});
            testsupport::ProgramResult run = m.Run(program);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, c.text);
            EXPECT_EQ(m.Eeprom(0), before[0]);
            EXPECT_EQ(m.Eeprom(1), before[1]);
        }
    }
}

// Sets or clears ROMSMITH_ROOT for the lifetime of the object.
class ScopedRootVariable {
  public:
    explicit ScopedRootVariable(const char* value) {
        if (const char* p = std::getenv("ROMSMITH_ROOT")) previous_ = p;
        had_ = std::getenv("ROMSMITH_ROOT") != nullptr;
        if (value != nullptr)
            ::setenv("ROMSMITH_ROOT", value, 1);
        else
            ::unsetenv("ROMSMITH_ROOT");
    }
    ~ScopedRootVariable() {
        if (had_)
            ::setenv("ROMSMITH_ROOT", previous_.c_str(), 1);
        else
            ::unsetenv("ROMSMITH_ROOT");
    }

  private:
    std::string previous_;
    bool had_ = false;
};

TEST(RepairPrograms, AComputerThatIsNotThereIsRefusedBeforeAnythingRuns) {
    testsupport::TempDir empty, scratch;
    const std::string missing = empty.path() + "/none";
    struct Case {
        std::vector<std::string> args;
        const char* variable;  // ROMSMITH_ROOT, or null for none
        std::string says;
    };
    const Case cases[] = {
        {{"--root", empty.path()},
         nullptr,
         "the simulated computer " + empty.path() + " has no machine.json"},
        {{"--root"}, nullptr, "--root needs a directory"},
        {{"--root", ""}, nullptr, "--root needs a directory"},
        {{},
         missing.c_str(),
         "the simulated computer " + missing + " (named by ROMSMITH_ROOT) does not exist"},
        {{}, nullptr, "no simulated computer: set ROMSMITH_ROOT (or pass --root DIR)"},
    };
    for (const char* program : {"flipvpd", "remakeid"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + " " + c.says);
            ScopedRootVariable variable(c.variable);
            std::vector<std::string> argv = {testsupport::BuildDir() + "/bin/" + program};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            testsupport::ProgramResult run = testsupport::RunProgram(argv, scratch.path());
            EXPECT_EQ(run.status, 64);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
    }
}

TEST(RepairPrograms, TheComputerComesFromTheVariableAndOtherArgumentsAreIgnored) {
    Machine m({"fennick-plain:good", "vornak:good"});
    ASSERT_TRUE(m.ok()) << m.error();
    for (const char* program : {"flipvpd", "remakeid"}) {
        SCOPED_TRACE(program);
        const testsupport::ProgramResult byOption = m.Run(program);
        ASSERT_EQ(byOption.status, 0);
        ScopedRootVariable variable(m.RootFile("").c_str());
        testsupport::TempDir scratch;
        const testsupport::ProgramResult byVariable = testsupport::RunProgram(
            {testsupport::BuildDir() + "/bin/" + program, "--help", "-x", "0000:01:00.0"},
            scratch.path());
        EXPECT_EQ(byVariable.status, 0);
        EXPECT_EQ(byVariable.out, byOption.out);
        EXPECT_EQ(byVariable.err, "");
    }
}

}  // namespace
