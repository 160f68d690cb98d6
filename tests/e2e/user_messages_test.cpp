// What a user reads after the example's job: the summary of what an update changed, warnings
// that name their adapter, and the installer's discovery example set up with simctl alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

// The fields of the summary's row of one adapter (columns are two or more blanks apart).
std::vector<std::string> Row(const std::string& table, const std::string& location) {
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(location + "  ", 0) != 0) continue;
        std::vector<std::string> fields;
        size_t at = 0;
        while (at < line.size()) {
            size_t gap = line.find("  ", at);
            if (gap == std::string::npos) gap = line.size();
            fields.push_back(line.substr(at, gap - at));
            at = line.find_first_not_of(' ', gap);
            if (at == std::string::npos) break;
        }
        return fields;
    }
    return {};
}

class UserMessages : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(machine_.ok()) << machine_.error(); }
    e2e::Output Run(const std::string& log, std::vector<std::string> args) {
        args.insert(args.begin(), {"--log", machine_.RunFile(log)});
        return e2e::RunHost(machine_, args);
    }
    e2e::Machine machine_{e2e::Machine::kFamilies};
};

TEST_F(UserMessages, TheSummarySaysWhatTheUpdateChangedAdapterByAdapter) {
    const std::string package = e2e::ExamplePackage();
    const std::string before = machine_.RunFile("before.xml"),
                      after = machine_.RunFile("after.xml");
    ASSERT_EQ(Run("discovery.log", {"discover", "--package", package, "--out", before}).exitCode,
              0);
    // The EEPROM-only gigabit port loses its power at its third write: the update of that one
    // adapter fails while the others are written, and the pass ends with that failure (7), not
    // with the reboot the others ask for.
    nlohmann::json machine = nlohmann::json::parse(
        testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
    for (auto& f : machine["functions"])
        if (f.value("location", "") == "0000:04:00.0") f["faults"] = {"eeprom.power-cut=3"};
    ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    e2e::Output update =
        Run("update.log", {"flash-with-file", "--discovery", before, "--package", package});
    EXPECT_EQ(update.exitCode, 7) << update.text;
    // The error lines come after the adapter they are about.
    EXPECT_TRUE(e2e::Contains(update.err,
                              "romsmith: 0000:04:00.0 Korvash Gigabit Network Connection F62:\n"
                              "RSL_ERROR:   \tEEPROM update failed: An error occurred when "
                              "updating a module\n"))
        << update.err;
    // The pass's own failure line follows; it is no adapter's, so the last adapter (which had
    // no errors) is not named for it.
    EXPECT_TRUE(e2e::Contains(update.err, "RSL_ERROR:   RslUpdateDevices failed [0x6]\n"))
        << update.err;
    EXPECT_FALSE(e2e::Contains(update.err, "romsmith: 0000:21:00.0")) << update.err;
    e2e::Output again = Run("rediscovery.log", {"discover", "--package", package, "--out", after});
    ASSERT_EQ(again.exitCode, 0) << again.text;
    EXPECT_TRUE(e2e::Contains(again.err,
                              "romsmith: 0000:03:00.0 Korvash Gigabit Network Connection F68:\n"
                              "RSL_WARNING: Image VPD is blank.\n"))
        << again.err;

    e2e::Output summary = e2e::RunProgram(
        machine_, e2e::HostPath(),
        {"summary", "--before", before, "--after", after, "--pass-log",
         machine_.RunFile("update.log"), "--pass-log", machine_.RunFile("rediscovery.log")});
    ASSERT_EQ(summary.exitCode, 0) << summary.text;
    const std::string& table = summary.out;
    EXPECT_EQ(table.rfind("LOCATION  ", 0), 0u) << table;
    const struct {
        const char* location;
        std::vector<std::string> row;
    } kRows[] = {
        {"0000:02:00.0",
         {"0000:02:00.0", "Korvash Ethernet Controller Z40 for 40GbE QSFP+", "KORVASH_40GB_NIC",
          "NVM", "0.0.80001A2B -> 0.0.80002A8C", "yes", "updated"}},
        {"0000:03:00.0",
         {"0000:03:00.0", "Korvash Gigabit Network Connection F68", "KORVASH_1GB_NIC", "NVM",
          "0.0.80000C52 -> 0.0.80000D1E", "yes", "updated"}},
        {"0000:10:00.0",
         {"0000:10:00.0", "Korvash Ethernet Controller Yimda 10GBASE-T", "KORVASH_10GB_NIC", "NVM",
          "0.0.80001A2B -> 0.0.80002B3C", "yes", "updated"}},
    };
    for (const auto& r : kRows) EXPECT_EQ(Row(table, r.location), r.row) << table;
    // The failed port: its row says so (though the cut write may have left the new version
    // word), and its error is named below the table; the pass's own failure line is no
    // adapter's.
    std::vector<std::string> failed = Row(table, "0000:04:00.0");
    ASSERT_EQ(failed.size(), 7u) << table;
    EXPECT_EQ(failed[3], "EEPROM");
    EXPECT_EQ(failed[4].rfind("0.0.80000A2C -> ", 0), 0u) << table;
    EXPECT_EQ(failed[6], "failed") << table;
    EXPECT_TRUE(
        e2e::Contains(table,
                      "\n0000:04:00.0 Korvash Gigabit Network Connection F62: error: EEPROM "
                      "update failed: An error occurred when updating a module\n"))
        << table;
    EXPECT_FALSE(e2e::Contains(table, "RslUpdateDevices")) << table;
    EXPECT_TRUE(e2e::Contains(table,
                              "\n0000:03:00.0 Korvash Gigabit Network Connection F68: warning: "
                              "Image VPD is blank.\n"))
        << table;

    // A file that is no discovery file is named; nothing is printed as a table.
    e2e::Output bad =
        e2e::RunProgram(machine_, e2e::HostPath(),
                        {"summary", "--before", machine_.RunFile("update.log"), "--after", after});
    EXPECT_EQ(bad.exitCode, 64) << bad.text;
    EXPECT_TRUE(e2e::Contains(bad.err, "update.log: not a discovery file")) << bad.err;
    EXPECT_TRUE(bad.out.empty()) << bad.out;
}

// The README's discovery example of the installer: simctl sets up what it needs (a later
// system and the vendor's network driver running), and the discovery is written.
// Each message names its cause and the thing at fault: an error of the whole pass (no component
// package file to take the report's version from) comes under no adapter, the 100 GbE adapter is
// said to be one the
// library does not update (not missing), every location is in the host's form, info --json with
// a missing package gives the error object, and a discovery file's error names the discovery
// file.
TEST_F(UserMessages, EachMessageNamesTheCauseAndTheThingAtFault) {
    const std::string package = e2e::ExamplePackage();
    // The pass-wide error, found after every adapter was inventoried, follows no adapter's
    // heading line.
    const std::string component = machine_.RunFile(e2e::kComponentFile);
    const std::string kept = testsupport::ReadFile(component);
    ASSERT_TRUE(fs::remove(component));
    e2e::Output run =
        Run("out.log", {"discover", "--package", package, "--out", machine_.RunFile("d.xml")});
    ASSERT_TRUE(testsupport::WriteFile(component, kept));
    EXPECT_NE(run.exitCode, 0) << run.text;
    const std::string cannot = "RSL_ERROR:   No component package file (";
    const size_t at = run.err.find(cannot);
    ASSERT_NE(at, std::string::npos) << run.err;
    // Nothing before it names an adapter, or the line right before it says it is the pass's.
    const std::string before = run.err.substr(0, at);
    EXPECT_TRUE(before.find("romsmith: 0000:") == std::string::npos ||
                (before.size() >= 27 &&
                 before.compare(before.size() - 27, 27, "romsmith: the whole pass:\n") == 0))
        << "a pass-wide error under an adapter:\n"
        << run.err;

    // The 100 GbE adapter is there, and is one the library does not update.
    run = Run("hqd.log",
              {"flash", "--image", package + "/s60_nvm_0x80001b00.bin", "--pci", "0000:64:00.0"});
    EXPECT_EQ(run.exitCode, 3) << run.text;
    EXPECT_TRUE(e2e::Contains(run.err,
                              "RSL_ERROR:   The adapter at [0000:64:00.0] (device 0xF0A5) is "
                              "supported by no section of the update library: it is not updated"))
        << run.err;
    EXPECT_FALSE(e2e::Contains(run.err, "Device not found")) << run.err;

    // One location form on standard error: a port the library could not open (its firmware
    // refuses) is named as the host names it, though the log keeps the library's own form.
    nlohmann::json machine = nlohmann::json::parse(
        testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
    for (auto& f : machine["functions"])
        if (f.value("location", "") == "0000:02:00.0") f["faults"] = {"firmware.refuse-command"};
    ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    run = Run("refused.log",
              {"discover", "--package", package, "--out", machine_.RunFile("refused.xml")});
    EXPECT_TRUE(e2e::Contains(run.err, "Cannot initialize port: [0000:02:00.0]")) << run.err;
    EXPECT_TRUE(e2e::Contains(testsupport::ReadFile(machine_.RunFile("refused.log")),
                              "Cannot initialize port: [00:002:00:00]"));
    for (const char* decimal : {"[00:0", "[00:1"})
        EXPECT_FALSE(e2e::Contains(run.err, decimal)) << run.err;

    // info --json with a package that is not there: the error object, with the reason.
    run = Run("info.log", {"info", "--package", machine_.RunFile("no-package"), "--json"});
    EXPECT_EQ(run.exitCode, 6) << run.text;
    const nlohmann::json error = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(error.is_object()) << run.out;
    EXPECT_EQ(error.value("exit", -1), 6) << run.out;
    EXPECT_TRUE(e2e::Contains(error.value("error", ""), "oem_get_adapter_info: 6")) << run.out;
    ASSERT_TRUE(error.contains("reason")) << run.out;
    EXPECT_TRUE(e2e::Contains(error["reason"].dump(), "Can't open config file")) << run.out;

    // A discovery file with a line longer than any is an error of the discovery file.
    const std::string discovery = machine_.RunFile("long-line.xml");
    ASSERT_TRUE(testsupport::WriteFile(
        discovery, "<?xml version=\"1.0\"?>\n<zebo_rom_discovery version=\"2.0.0.0\">\n<x>" +
                       std::string(3000, 'a') + "</x>\n</zebo_rom_discovery>\n"));
    run = Run("long.log", {"flash-with-file", "--discovery", discovery, "--package", package});
    EXPECT_NE(run.exitCode, 0) << run.text;
    EXPECT_TRUE(e2e::Contains(run.err, "Read discovery file error. Line 3 is too long")) << run.err;
    EXPECT_TRUE(e2e::Contains(run.err, "Can't read discovery file '" + discovery + "'")) << run.err;
    EXPECT_FALSE(e2e::Contains(run.err, "config file")) << run.err;
}

TEST(InstallerExample, SimctlSetsUpTheDiscoveryExample) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("p"), bin = testsupport::BuildDir() + "/bin/";
    auto run = [&](std::vector<std::string> args) {
        return testsupport::RunProgram(args, tmp.path());
    };
    ASSERT_EQ(run({bin + "simctl", "create", root, "--example"}).status, 0);
    const std::vector<std::string> discovery = {bin + "parador-host",
                                                "--root",
                                                root,
                                                "--cwd",
                                                testsupport::BuildDir() + "/examples/installer",
                                                "--install",
                                                "--silent",
                                                "--",
                                                "setup.exe /d C:\\disc.xml"};
    // On the example's system the check never finds the driver.
    testsupport::ProgramResult r = run(discovery);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(root + "/C/disc.xml"));

    testsupport::ProgramResult os = run({bin + "simctl", "os", root, "6.0"});
    ASSERT_EQ(os.status, 0) << os.err;
    testsupport::ProgramResult driver = run({bin + "simctl", "driver", root, "lnqexpress"});
    ASSERT_EQ(driver.status, 0) << driver.err;
    EXPECT_EQ(driver.out, "installed and started the driver service lnqexpress\n");
    r = run(discovery);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_TRUE(fs::exists(root + "/C/disc.xml")) << r.out << r.err;

    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{bin + "simctl", "os", root, "six"}, "os needs a version MAJOR.MINOR"},
             {{bin + "simctl", "driver", root, "..\\x"}, "driver needs a service name"},
             {{bin + "simctl", "driver", tmp.file("none"), "lnqexpress"}, "none does not exist"},
         }) {
        testsupport::ProgramResult f = run(args);
        EXPECT_NE(f.status, 0) << message;
        EXPECT_NE(f.err.find(message), std::string::npos) << f.err;
    }
    EXPECT_FALSE(fs::exists(tmp.file("none")));
}

// An Install that fails without a message of the component's own (a package whose definition
// does not load, no tool the component knows, the vendor driver check before a discovery or a
// version report on the example's system) and an install state 7 without a text: the host
// names the cause, and no other.
TEST(InstallerExample, AnInstallThatFailsSilentlySaysWhy) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("p"), bin = testsupport::BuildDir() + "/bin/";
    ASSERT_EQ(
        testsupport::RunProgram({bin + "simctl", "create", root, "--example"}, tmp.path()).status,
        0);
    const std::string package = tmp.file("pkg");
    const std::string kDriverCheck =
        "parador-host: Install failed without a message: the vendor driver check before a "
        "discovery or a version report was not met: the firmware-update tool needs the vendor's "
        "network driver running, and the update tool's check never passes on Windows Server "
        "2003, the system this machine reports";
    const struct {
        const char* what;
        const char* definition;  // null: none; "": the example's
        bool tool;
        const char* command;
        std::string said;
        const char* notSaid;  // a cause that is not this run's
    } kCases[] = {
        {"a definition that does not parse", "<qtz_package><sw_keys", true, "setup.exe",
         "parador-host: Install failed without a message: the component found no firmware-update "
         "tool to run: its package definition (qzexample.xml) did not load",
         "driver check"},
        {"no definition", nullptr, true, "setup.exe",
         "parador-host: Install failed without a message: the package directory holds no package "
         "definition (a qz*.xml file)\n",
         "driver check"},
        {"a discovery on Windows Server 2003", "", true, "setup.exe /d C:\\disc.xml",
         kDriverCheck + " (a later system with the driver running passes: simctl os DIR 6.0, "
                        "then simctl driver DIR lnqexpress)\n",
         "qzexample.xml"},
        {"a version report on Windows Server 2003", "", true, "setup.exe /v", kDriverCheck,
         "qzexample.xml"},
        {"the driver check and a definition that does not parse", "<qtz_package>", true,
         "setup.exe /d C:\\disc.xml",
         kDriverCheck + " (a later system with the driver running passes: simctl os DIR 6.0, "
                        "then simctl driver DIR lnqexpress); besides, its package definition "
                        "(qzexample.xml) did not load",
         nullptr},
        {"no tool", "", false, "setup.exe /d C:\\disc.xml",
         "parador-host: Install failed without a message: the package directory holds no "
         "firmware-update tool the component knows (ZeboRomSmith.exe, ",
         "driver check"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(package);
        fs::copy(testsupport::BuildDir() + "/examples/installer", package,
                 fs::copy_options::recursive);
        if (c.definition == nullptr) {
            fs::remove(package + "/qzexample.xml");
        } else if (*c.definition != 0) {
            ASSERT_TRUE(testsupport::WriteFile(package + "/qzexample.xml", c.definition));
        }
        if (!c.tool) fs::remove(package + "/ZeboRomSmith.exe");
        testsupport::ProgramResult r =
            testsupport::RunProgram({bin + "parador-host", "--root", root, "--cwd", package,
                                     "--install", "--silent", "--", c.command},
                                    tmp.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Install: 0\nMessage: \n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (c.notSaid != nullptr) {
            EXPECT_EQ(r.err.find(c.notSaid), std::string::npos) << r.err;
        }
    }
    fs::remove_all(package);
    fs::copy(testsupport::BuildDir() + "/examples/installer", package, fs::copy_options::recursive);
    // The install state of the example's system: 7 without a text, for the same driver check.
    testsupport::ProgramResult state =
        testsupport::RunProgram({bin + "parador-host", "--root", root, "--cwd", package,
                                 "--property", "5", "--", "setup.exe"},
                                tmp.path());
    EXPECT_EQ(state.status, 0) << state.out << state.err;
    EXPECT_NE(state.out.find("State: 7\nText: \n"), std::string::npos) << state.out;
    EXPECT_NE(state.err.find("parador-host: install state 7 without a text: the vendor driver "
                             "check of the install state was not met"),
              std::string::npos)
        << state.err;
    // --property with a definition that does not parse: the component's reason and a failing
    // exit, where an empty value and 0 would say nothing.
    ASSERT_TRUE(testsupport::WriteFile(package + "/qzexample.xml", "<qtz_package><sw_keys"));
    testsupport::ProgramResult p =
        testsupport::RunProgram({bin + "parador-host", "--root", root, "--cwd", package,
                                 "--property", "1", "--", "setup.exe"},
                                tmp.path());
    EXPECT_EQ(p.status, 1) << p.out << p.err;
    EXPECT_NE(p.err.find("parador-host: GetProperty(1) failed; the component says:\n  Package "
                         "definition qzexample.xml cannot be used: it is not a well-formed XML "
                         "document"),
              std::string::npos)
        << p.err;
    // A package that loads says nothing of the kind.
    fs::remove(package + "/qzexample.xml");
    fs::copy_file(testsupport::BuildDir() + "/examples/installer/qzexample.xml",
                  package + "/qzexample.xml");
    testsupport::ProgramResult r =
        testsupport::RunProgram({bin + "parador-host", "--root", root, "--cwd", package,
                                 "--install", "--silent", "--", "setup.exe"},
                                tmp.path());
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.err.find("parador-host:"), std::string::npos) << r.err;
    r = testsupport::RunProgram({bin + "parador-host", "--root", root, "--cwd", package,
                                 "--property", "1", "--", "setup.exe"},
                                tmp.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    // The setup log keeps each entry on its own line: the runs' result lines, which have no line
    // end of their own, do not run into the next entry.
    const std::string log = testsupport::ReadFile(root + "/C/qtzsystem/log/qtzsetup.log");
    const std::string upToDate =
        "All firmware is up to date. No updates were performed. See log for more information.";
    size_t found = 0;
    for (size_t at = log.find(upToDate); at != std::string::npos;
         at = log.find(upToDate, at + 1), ++found) {
        EXPECT_TRUE(at == 0 || log[at - 1] == '\n') << log;
        EXPECT_EQ(log.compare(at + upToDate.size(), 2, "\r\n"), 0) << log;
    }
    EXPECT_GE(found, 1u) << log;
}

// An adapter whose EEPROM or flash answers no read: the pass names that adapter and the memory
// it cannot read as the cause (a device access error). Neither its package image is called
// damaged or too long for an EEPROM size its detection could only guess, nor the configuration
// file blamed for an eTrack id read from bytes of the image that hold none.
TEST_F(UserMessages, AnAdapterThatCannotBeReadIsNamedNotThePackageImage) {
    const std::string package = e2e::ExamplePackage();
    const struct {
        const char* location;
        const char* fault;
        const char* said;
    } kCases[] = {
        {"0000:04:00.0", "eeprom.refuse-command",
         "at 0000:04:00.0: the adapter's EEPROM does not answer"},
        {"0000:04:00.0", "eeprom.interface-busy",
         "at 0000:04:00.0: the adapter's EEPROM does not answer"},
        {"0000:02:00.0", "flash.no-grant", "at 0000:02:00.0: the adapter's NVM does not answer"},
    };
    const std::vector<std::string> commands[] = {
        {"info", "--package", package},
        {"discover", "--package", package, "--out", machine_.RunFile("d.xml")}};
    const nlohmann::json kept = nlohmann::json::parse(
        testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
    for (const auto& c : kCases) {
        nlohmann::json machine = kept;
        for (auto& f : machine["functions"])
            if (f.value("location", "") == c.location) f["faults"] = {c.fault};
        ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(c.fault) + " " + args[0]);
            e2e::Output run = Run("unreadable.log", args);
            EXPECT_EQ(run.exitCode, 4) << run.text;
            EXPECT_TRUE(e2e::Contains(run.err, "Can't read the ")) << run.err;
            EXPECT_TRUE(e2e::Contains(run.err, c.said)) << run.err;
            for (const char* misleading :
                 {"holds more words", "damaged or not an image", "Config file ETrackId"})
                EXPECT_FALSE(e2e::Contains(run.err, misleading)) << run.err;
        }
    }
}

// A discovery shows what it found as a table, and names the file it wrote for the update; a pass
// that wrote no file shows none, though a file of an earlier one is there.
TEST_F(UserMessages, ADiscoveryShowsWhatItFoundAsATable) {
    const std::string out = machine_.RunFile("discovery.xml");
    e2e::Output found =
        Run("discovery.log", {"discover", "--package", e2e::ExamplePackage(), "--out", out});
    ASSERT_EQ(found.exitCode, 0) << found.text;
    EXPECT_EQ(found.out.rfind("oem_do_discovery_with_files: 0 (success)\nLOCATION  ", 0), 0u)
        << found.out;
    EXPECT_EQ(Row(found.out, "0000:04:00.0"),
              (std::vector<std::string>{"0000:04:00.0", "Korvash Gigabit Network Connection F62",
                                        "EEPROM", "0.0.80000A2C", "0.0.80000B3A", "upgrade"}))
        << found.out;
    EXPECT_TRUE(e2e::Contains(found.out, "\nThe discovery file: " + out +
                                             " (flash-with-file --discovery takes it, edited or "
                                             "not)\n"))
        << found.out;
    EXPECT_FALSE(e2e::Contains(found.text, "<device>")) << found.text;

    const std::string written = testsupport::ReadFile(out);
    testsupport::TempDir empty;
    e2e::Output failed = Run("failed.log", {"discover", "--package", empty.path(), "--out", out});
    EXPECT_EQ(failed.exitCode, 6) << failed.text;
    EXPECT_FALSE(e2e::Contains(failed.out, "LOCATION")) << failed.out;
    EXPECT_FALSE(e2e::Contains(failed.out, "The discovery file")) << failed.out;
    EXPECT_EQ(testsupport::ReadFile(out), written);
}

// The state root every program is given: missing, or there but of no use, it ends every program
// with the same exit status and the same line after the program's name, and stays as it was.
TEST(StateRoot, EveryProgramRefusesAMissingOrUnusableRootAlike) {
    testsupport::TempDir tmp;
    const std::string bin = testsupport::BuildDir() + "/bin/";
    const std::string none = tmp.file("none"), file = tmp.file("file"), loop = tmp.file("loop"),
                      locked = tmp.file("locked"), empty = tmp.file("empty"),
                      damaged = tmp.file("damaged");
    ASSERT_TRUE(testsupport::WriteFile(file, "not a machine\n"));
    fs::create_directories(empty);
    fs::create_directories(damaged);
    ASSERT_TRUE(testsupport::WriteFile(damaged + "/machine.json", "{\"functions\": [\n"));
    fs::create_symlink(loop, loop);
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::none);
    const std::string make = " (make one with 'simctl create DIR --example')";
    struct Root {
        std::string dir;  // empty: none is named
        std::string line;
    };
    std::vector<Root> roots = {
        {none, "the simulated computer " + none + " does not exist (make one with 'simctl create " +
                   none + " --example')"},
        {file, "the simulated computer " + file + " is not a directory" + make},
        {loop,
         "the simulated computer " + loop + " cannot be used: Too many levels of symbolic links"},
        {"",
         "no simulated computer: set ROMSMITH_ROOT (or pass --root DIR) to a directory made by "
         "'simctl create'"},
        {empty, "the simulated computer " + empty + " has no machine.json" + make},
        {damaged,
         "the simulated computer " + damaged +
             " has a damaged machine.json: it is not a JSON object, or nests deeper than 64 "
             "levels (repair it, or make the computer again with 'simctl create DIR "
             "--example')"},
    };
    // The administrator is refused nothing by a directory's permissions.
    if (::geteuid() != 0)
        roots.push_back({locked, "the simulated computer " + locked +
                                     " cannot be used: Permission denied (its user must be able "
                                     "to read, write and enter it)"});
    // Each program with the root given as --root DIR (none given: ROMSMITH_ROOT is not set
    // either), and simctl with DIR after its command.
    struct Program {
        const char* name;
        std::vector<std::string> args;
        const char* command;  // simctl's, before DIR
    };
    const Program kPrograms[] = {
        {"romsmith", {"info", "--package", e2e::ExamplePackage()}, nullptr},
        {"parador-host",
         {"--cwd", testsupport::BuildDir() + "/examples/installer", "--", "setup.exe"},
         nullptr},
        {"dgn-host", {"list"}, nullptr},
        {"console-host", {"devices", "--all"}, nullptr},
        {"flipvpd", {}, nullptr},
        {"remakeid", {}, nullptr},
        {"simctl", {}, "list"},
        {"simctl", {"--example"}, "create"},
    };
    const char* previous = std::getenv("ROMSMITH_ROOT");
    const std::string kept = previous != nullptr ? previous : "";
    ::unsetenv("ROMSMITH_ROOT");
    for (const Root& root : roots) {
        for (const Program& program : kPrograms) {
            std::vector<std::string> argv = {bin + program.name};
            if (program.command != nullptr) {
                // create makes a machine where there is none, or makes it again.
                const bool create = std::string(program.command) == "create";
                if (root.dir.empty() ||
                    (create && (root.dir == none || root.dir == empty || root.dir == damaged)))
                    continue;
                argv.insert(argv.end(), {program.command, root.dir});
            } else if (!root.dir.empty()) {
                argv.insert(argv.end(), {"--root", root.dir});
            }
            argv.insert(argv.end(), program.args.begin(), program.args.end());
            SCOPED_TRACE(std::string(program.name) + " " +
                         (program.command != nullptr ? program.command : "") + " on " +
                         (root.dir.empty() ? "no root" : root.dir));
            const testsupport::ProgramResult r = testsupport::RunProgram(argv, tmp.path());
            EXPECT_EQ(r.status, 64) << r.err;
            EXPECT_EQ(r.err, std::string(program.name) + ": " + root.line + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
    if (previous != nullptr) ::setenv("ROMSMITH_ROOT", kept.c_str(), 1);
    EXPECT_FALSE(fs::exists(none));
    EXPECT_EQ(testsupport::ReadFile(file), "not a machine\n");
    EXPECT_TRUE(fs::is_symlink(loop));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_EQ(testsupport::ReadFile(damaged + "/machine.json"), "{\"functions\": [\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(damaged), fs::directory_iterator()), 1);
}

// Every host answers --help with its usage, beside any other option, and nothing else runs:
// no machine is named, and none is needed.
TEST(StateRoot, EveryHostAnswersHelpWithItsUsage) {
    testsupport::TempDir tmp;
    const std::string bin = testsupport::BuildDir() + "/bin/";
    const char* const kHosts[] = {"romsmith", "parador-host", "dgn-host", "console-host", "simctl"};
    for (const char* host : kHosts)
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--help"}, {"--root", tmp.file("none"), "--help"}}) {
            SCOPED_TRACE(std::string(host) + " " + args.back());
            std::vector<std::string> argv = {bin + host};
            argv.insert(argv.end(), args.begin(), args.end());
            const testsupport::ProgramResult r = testsupport::RunProgram(argv, tmp.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind("usage: " + std::string(host), 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
    EXPECT_FALSE(fs::exists(tmp.file("none")));
}

// A machine that simctl makes has the kernel driver's file in place, so the programs that
// install no driver run on it as they are, and an update pass leaves it there.
TEST(StateRoot, TheProgramsFindTheDriverWhereSimctlCreatePutsIt) {
    testsupport::TempDir tmp;
    const std::string bin = testsupport::BuildDir() + "/bin/", root = tmp.file("m");
    auto run = [&](std::vector<std::string> argv) {
        argv[0] = bin + argv[0];
        return testsupport::RunProgram(argv, tmp.path());
    };
    ASSERT_EQ(run({"simctl", "create", root, "--example", "--board", "vornak:undecodable"}).status,
              0);
    const std::string driver = root + "/C/Windows/System32/drivers/kzdw32.sys";
    const std::string installed = testsupport::ReadFile(driver);
    EXPECT_EQ(installed, testsupport::ReadFile(testsupport::BuildDir() + "/lib/kzdw32.sys"));
    EXPECT_EQ(testsupport::ReadFile(driver + ".version"),
              testsupport::ReadFile(testsupport::BuildDir() + "/lib/kzdw32.sys.version"));
    const struct {
        std::vector<std::string> argv;
        const char* says;
    } kRuns[] = {
        {{"dgn-host", "--root", root, "run", "--pci", "04:00.0", "--type", "1"},
         "test 1 (EEPROM) on 0000:04:00.0: pass"},
        {{"flipvpd", "--root", root}, "No Fennick Plain devices found!"},
        {{"remakeid", "--root", root}, "scenario #1... CONFIRMED!"},
        {{"romsmith", "--root", root, "info", "--package", e2e::ExamplePackage(), "--count"},
         "Adapters: 6"},
    };
    for (const auto& c : kRuns) {
        SCOPED_TRACE(c.argv[0]);
        const testsupport::ProgramResult r = run(c.argv);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(e2e::Contains(r.out, c.says)) << r.out << r.err;
        EXPECT_FALSE(e2e::Contains(r.out, "Unable to locate the driver component")) << r.out;
    }
    EXPECT_EQ(testsupport::ReadFile(driver), installed);
}

}  // namespace
