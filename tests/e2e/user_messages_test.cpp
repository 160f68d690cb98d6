// What a user reads after the example's job: the summary of what an update changed, warnings
// that name their adapter, and the installer's discovery example set up with simctl alone.
#include <gtest/gtest.h>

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
    // adapter fails while the others are written.
    nlohmann::json machine = nlohmann::json::parse(
        testsupport::ReadFile(machine_.RootFile("machine.json")), nullptr, false);
    for (auto& f : machine["functions"])
        if (f.value("location", "") == "0000:04:00.0") f["faults"] = {"eeprom.power-cut=3"};
    ASSERT_TRUE(testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2)));
    e2e::Output update =
        Run("update.log", {"flash-with-file", "--discovery", before, "--package", package});
    EXPECT_EQ(update.exitCode, 1) << update.text;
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
             {{bin + "simctl", "driver", tmp.file("none"), "lnqexpress"}, "holds no machine"},
         }) {
        testsupport::ProgramResult f = run(args);
        EXPECT_NE(f.status, 0) << message;
        EXPECT_NE(f.err.find(message), std::string::npos) << f.err;
    }
    EXPECT_FALSE(fs::exists(tmp.file("none")));
}

// A package whose definition does not load makes Install fail without a message of the
// component's own: the host says what to look at.
TEST(InstallerExample, AnInstallThatFailsSilentlySaysWhy) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("p"), bin = testsupport::BuildDir() + "/bin/";
    ASSERT_EQ(
        testsupport::RunProgram({bin + "simctl", "create", root, "--example"}, tmp.path()).status,
        0);
    const std::string package = tmp.file("pkg");
    fs::copy(testsupport::BuildDir() + "/examples/installer", package, fs::copy_options::recursive);
    const struct {
        const char* what;
        const char* definition;  // null: none
        const char* said;
    } kCases[] = {
        {"a definition that does not parse", "<qtz_package><sw_keys",
         "parador-host: Install failed without a message: the component found no firmware-update "
         "tool to run: its package definition (qzexample.xml) did not load"},
        {"no definition", nullptr,
         "parador-host: Install failed without a message: the package directory holds no package "
         "definition (a qz*.xml file)\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.definition != nullptr) {
            ASSERT_TRUE(testsupport::WriteFile(package + "/qzexample.xml", c.definition));
        } else {
            fs::remove(package + "/qzexample.xml");
        }
        testsupport::ProgramResult r =
            testsupport::RunProgram({bin + "parador-host", "--root", root, "--cwd", package,
                                     "--install", "--silent", "--", "setup.exe"},
                                    tmp.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Install: 0\nMessage: \n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    // A package that loads says nothing of the kind.
    fs::copy_file(testsupport::BuildDir() + "/examples/installer/qzexample.xml",
                  package + "/qzexample.xml");
    testsupport::ProgramResult r =
        testsupport::RunProgram({bin + "parador-host", "--root", root, "--cwd", package,
                                 "--install", "--silent", "--", "setup.exe"},
                                tmp.path());
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.err.find("parador-host:"), std::string::npos) << r.err;
}

}  // namespace
