// dgn-host's register, EEPROM and Shadow RAM tests on the example machine's 1, 10 and 40 GbE
// adapters, and register scripts: each passes on a sound adapter and fails on the model fault
// that breaks what it checks (a stuck register bit, a corrupted checksum, a flash that takes no
// program), saying where.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

class Memory : public Host {
  protected:
    // The NVM file of an adapter's function (its only memory with a file).
    std::string NvmFile(const std::string& location, const std::string& memory) {
        std::string file;
        Edit([&](json& f) {
            if (f["location"] == location) file = f["memories"][memory]["file"].get<std::string>();
        });
        return Root(file);
    }
    void StuckBits(const std::string& location, uint32_t offset, uint32_t mask) {
        Edit([&](json& f) {
            if (f["location"] == location)
                f["params"]["stuck_bits"] = {{std::to_string(offset), std::to_string(mask)}};
        });
    }
    json RunType(const std::string& location, int type, int* status) {
        return RunJson({"run", "--pci", location, "--type", std::to_string(type)}, status);
    }
};

struct Adapter {
    const char* Location;
    const char* Memory;  // its NVM's memory name
    uint32_t StuckRegister;
    uint32_t StuckMask;
    const char* FailingLine;  // names the register
};

// The 1 GbE parts check reset values (flow-control address 0x0028 reads 0x00C28001), the 10 GbE
// and 40 GbE ones write patterns.
const Adapter kFamilies[] = {
    {"0000:03:00.0", "flash", 0x0028, 0x1, "Offset 0x00000028 not expected value"},
    {"0000:04:00.0", "eeprom", 0x0028, 0x1, "Offset 0x00000028 not expected value"},
    {"0000:10:00.0", "flash", 0x0810, 0x2, "Register test failed at register 0x00000810"},
    {"0000:11:00.0", "flash", 0x6000, 0x100, "Register test failed at register 0x00006000"},
    {kFortyGigabit, "flash", 0x38000, 0x1, "Register 0x00038000 failed its patterns"},
};

TEST_F(Memory, TheRegisterTestPassesAndAStuckBitFailsItAtThatRegister) {
    for (const Adapter& a : kFamilies) {
        SCOPED_TRACE(a.Location);
        int status = -1;
        json j = RunType(a.Location, 3, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        StuckBits(a.Location, a.StuckRegister, a.StuckMask);
        j = RunType(a.Location, 3, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], "0xC86B8001");
        EXPECT_EQ(j["text"], "Register test failed");
        EXPECT_TRUE(HasLine(j, a.FailingLine)) << j.dump(1);
    }
}

TEST_F(Memory, TheEepromTestPassesAndACorruptedChecksumFailsIt) {
    for (const Adapter& a : kFamilies) {
        SCOPED_TRACE(a.Location);
        int status = -1;
        json j = RunType(a.Location, 1, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        // Word 3 is inside every family's checksummed words.
        const std::string file = NvmFile(a.Location, a.Memory);
        std::string image = testsupport::ReadFile(file);
        ASSERT_GT(image.size(), 8u);
        image[6] = static_cast<char>(image[6] ^ 0x01);
        ASSERT_TRUE(testsupport::WriteFile(file, image));
        j = RunType(a.Location, 1, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B8006");
        EXPECT_EQ(j["text"], "EEPROM test failed");
    }
}

// A register script on the 1 GbE port's multicast table: a masked write changes only its bits, a
// masked compare looks only at its bits, the first compare that fails ends the run with its line,
// offset and value; a line that does not parse stops before anything runs.
TEST_F(Memory, RegisterScriptsWriteUnderTheirMaskAndReportTheFailingCompare) {
    struct Case {
        const char* Name;
        const char* Script;
        int Status;
        const char* Result;
        int Line;          // of the failing compare or the line that does not parse
        const char* Read;  // the value the failing compare read
        const char* Says;
    };
    const Case kCases[] = {
        {"masked write and compare",
         "# bit 2 from the value, the others kept\n"
         "write csr 5200 0\n\nwrite csr 5200 5 mask 4\ncompare csr 5200 4\n"
         "compare csr 5200 ff mask 4\ndelay 500\n",
         kPass, "0x00000000", 0, nullptr, "Line 7: Delay 500 microseconds"},
        {"failing compare",
         "write csr 5204 12345678\ncompare csr 5204 12345678\ncompare csr 5204 12345679 x 1\n"
         "write csr 5204 0\n",
         kFail, "0xC86B8001", 3, "0x12345678", "Bit 0 mismatch error"},
        {"two words, not a delay", "write csr 5200 1\nread csr\n", kCouldNotRun, "0xC86B8016", 2,
         nullptr, "Unknown command 'read' at line 2"},
        {"five words", "read csr 5200 0 x\n", kCouldNotRun, "0xC86B8016", 1, nullptr,
         "General syntax error at line 1: 'read csr 5200 0 x'"},
        {"unknown memory", "read ram 0 0\n", kCouldNotRun, "0xC86B8016", 1, nullptr,
         "Unknown memory type 'ram' at line 1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        const std::string file = scratch_.file("script.txt");
        ASSERT_TRUE(testsupport::WriteFile(file, c.Script));
        int status = -1;
        const json j = RunJson({"script", "--pci", "0000:04:00.0", "--file", file}, &status);
        EXPECT_EQ(status, c.Status) << j.dump(1);
        EXPECT_EQ(j["result"], c.Result);
        EXPECT_TRUE(HasLine(j, c.Says)) << j.dump(1);
        if (c.Read != nullptr) {
            EXPECT_EQ(j["failing"]["line"], c.Line);
            EXPECT_EQ(j["failing"]["offset"], "0x00005204");
            EXPECT_EQ(j["failing"]["read"], c.Read);
        } else if (c.Status == kCouldNotRun) {
            EXPECT_EQ(j["line"], c.Line);
        }
    }
}

// The Shadow RAM tests commit twice (the 1 GbE one changes word 0, the MAC address's first word,
// and commits its restore), so the bank the flash started on is valid again afterwards and holds
// what it held, byte for byte (the MAC address in its first words); the other bank, which takes
// the commits, is given back as it was too, but on the 40 GbE part, whose flash only its firmware
// writes outside its debug mode. A flash that takes no program fails the test and leaves the
// starting bank as it was.
TEST_F(Memory, TheShadowRamTestLeavesTheStartingBankAsItWasAndFailsOnAFlashThatTakesNoProgram) {
    struct Case {
        const char* Location;
        bool DebugMode;  // the 40 GbE firmware's
        size_t Bank;     // bytes of a bank
        bool OtherKept;
        const char* Fails;
        const char* Says;
    };
    const Case kCases[] = {
        {"0000:03:00.0", false, 4096, true, "0xC86B8023", "Committing Shadow RAM to Flash failed"},
        {"0000:10:00.0", false, 4096, true, "0xC86B8015",
         "Shadow RAM bank haven't changed for first commit"},
        {"0000:11:00.0", false, 16384, true, "0xC86B8015",
         "Shadow RAM bank haven't changed for first commit"},
        {kFortyGigabit, false, 65536, false, "0xC86B8015", "ShadowRAM commit failed"},
        {kFortyGigabit, true, 65536, true, "0xC86B8015", "ShadowRAM commit failed"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.Location) + (c.DebugMode ? " in debug mode" : ""));
        Edit([&](json& f) {
            if (f["location"] != c.Location) return;
            f.erase("faults");
            if (c.DebugMode) f["params"]["debug_mode"] = true;
        });
        const std::string file = NvmFile(c.Location, "flash");
        std::string before = testsupport::ReadFile(file);
        ASSERT_GE(before.size(), 2 * c.Bank);
        int status = -1;
        json j = RunType(c.Location, 49, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        std::string after = testsupport::ReadFile(file);
        EXPECT_EQ(after.substr(0, c.Bank), before.substr(0, c.Bank));
        EXPECT_EQ(after.substr(c.Bank, c.Bank) == before.substr(c.Bank, c.Bank), c.OtherKept);

        Faults(c.Location, {"flash.program-no-effect"});
        before = after;
        j = RunType(c.Location, 49, &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], c.Fails);
        EXPECT_TRUE(HasLine(j, c.Says)) << j.dump(1);
        after = testsupport::ReadFile(file);
        EXPECT_EQ(after.substr(0, c.Bank), before.substr(0, c.Bank));
    }
}

// After an update, the bank each adapter does not boot from holds the image it ran before, to
// fall back on. The tests that commit the Shadow RAM write that bank (each commit does) and give
// it back: every byte of every NVM file is as before. (The 40 GbE Shadow RAM test cannot: only
// the firmware writes that flash, by commits.)
TEST_F(Memory, TheTestsThatCommitLeaveTheImageAnUpdateLeftToFallBackOn) {
    for (const char* f : {"kzdw32.sys", "kzdw32.sys.version", "kzdw32.inf", "QZ012811.xml"})
        ASSERT_TRUE(testsupport::WriteFile(
            scratch_.file(f), testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
    const std::string package = testsupport::BuildDir() + "/examples/package";
    auto romsmith = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {testsupport::BuildDir() + "/bin/romsmith", "--root", Root(),
                                   "--cwd", scratch_.path()});
        return testsupport::RunProgram(args, scratch_.path());
    };
    const std::string discovery = scratch_.file("discovery.xml");
    ASSERT_EQ(romsmith({"discover", "--package", package, "--out", discovery}).status, 0);
    const testsupport::ProgramResult updated =
        romsmith({"flash-with-file", "--discovery", discovery, "--package", package});
    ASSERT_EQ(updated.status, 1) << updated.out << updated.err;  // done, a reboot to come
    struct Run {
        const char* Location;
        const char* Type;
        size_t Bank;  // bytes of a bank
    };
    const Run kRuns[] = {
        {kGigabitF68, "49", 4096}, {kTenxYimda, "1", 4096},   {kTenxYimda, "49", 4096},
        {kTenxYorva, "1", 16384},  {kTenxYorva, "49", 16384},
    };
    auto files = [&] {
        std::map<std::string, std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(Root("nvm")))
            all[e.path().filename().string()] = testsupport::ReadFile(e.path().string());
        return all;
    };
    for (const Run& r : kRuns) {
        SCOPED_TRACE(std::string(r.Location) + " test " + r.Type);
        const std::string flash = NvmFile(r.Location, "flash");
        const std::map<std::string, std::string> before = files();
        // Neither bank is erased: one holds the new image, the other the one before it.
        const std::string& bytes = before.at(flash.substr(flash.rfind('/') + 1));
        for (size_t bank = 0; bank < 2; ++bank)
            ASSERT_NE(bytes.substr(bank * r.Bank, r.Bank), std::string(r.Bank, '\xFF'));
        int status = -1;
        const json j = RunType(r.Location, std::stoi(r.Type), &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        for (const auto& [name, after] : files())
            EXPECT_TRUE(after == before.at(name)) << name << " changed";
    }
}

// The flash test reads the whole part through the adapter's flash reads, compares the modules
// the family reads by number with the part's bytes and checks the NVM's checksum: it passes on
// each family's sound flash and leaves it as it was, and fails, saying why, when the part stays
// busy, its interface never finishes or refuses its commands, or a byte of the NVM is damaged.
TEST_F(Memory, TheFlashTestReadsComparesAndChecksThePartOnEveryFamily) {
    struct Case {
        const char* Location;
        const char* Fault;  // null: a damaged byte of the NVM's first words
        const char* Says;
    };
    const Case kCases[] = {
        {"0000:03:00.0", "flash.stuck-busy", "the flash could not be read"},
        {"0000:03:00.0", "flash.interface-busy", "the flash could not be read"},
        {"0000:03:00.0", "flash.refuse-command", "the flash could not be read"},
        {"0000:03:00.0", nullptr, "the NVM checksum check failed"},
        {"0000:10:00.0", "flash.stuck-busy", "the flash could not be read"},
        {"0000:10:00.0", "flash.interface-busy", "the NVM checksum check failed"},
        {"0000:10:00.0", nullptr, "the NVM checksum check failed"},
        {"0000:11:00.0", "flash.stuck-busy", "the flash could not be read"},
        {"0000:11:00.0", "flash.interface-busy", "the flash could not be identified"},
        {"0000:11:00.0", "flash.refuse-command", "the flash could not be identified"},
        {"0000:11:00.0", nullptr, "the NVM checksum check failed"},
        {kFortyGigabit, "flash.interface-busy", "a flash module could not be read"},
        {kFortyGigabit, "flash.refuse-command", "a flash module could not be read"},
        {kFortyGigabit, nullptr, "Flash test failed because flash module 0 reads"},
    };
    std::string last;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.Location) + " " + (c.Fault ? c.Fault : "damaged byte"));
        const std::string file = NvmFile(c.Location, "flash");
        const std::string sound = testsupport::ReadFile(file);
        ASSERT_GT(sound.size(), 8u);
        int status = -1;
        if (last != c.Location) {
            last = c.Location;
            Faults(c.Location, {});
            const json j = RunType(c.Location, 63, &status);
            EXPECT_EQ(status, kPass) << j.dump(1);
            EXPECT_EQ(testsupport::ReadFile(file), sound);
        }
        std::string damaged = sound;
        if (c.Fault != nullptr)
            Faults(c.Location, {c.Fault});
        else
            damaged[6] = static_cast<char>(damaged[6] ^ 0x01);
        ASSERT_TRUE(testsupport::WriteFile(file, damaged));
        const json j = RunType(c.Location, 63, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B8015");
        EXPECT_TRUE(HasLine(j, c.Says)) << j.dump(1);
        EXPECT_EQ(testsupport::ReadFile(file), damaged);
        ASSERT_TRUE(testsupport::WriteFile(file, sound));
        Faults(c.Location, {});
    }
}

}  // namespace
