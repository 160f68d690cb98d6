// Passes killed as kill -9 kills a program (SIGKILL of the real process), at points of their work
// that a counter picks rather than a clock: every step that changes what the machine's processes
// share (a root lock, an in-use mark, the driver set-up mutex, the record of an installation, a
// file copied, a program started). Every point of a load and unload, and points spread over each
// kind of pass; and a driver copy cut short by a file-size limit. The pass after each kill
// completes, the adapter ends as one uninterrupted update leaves it, and once the last program
// has ended nothing is left installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/pnpdevices.h"
#include "platform/win/registry.h"
#include "tests/e2e/nvm_roads.h"

namespace fs = std::filesystem;

namespace {

// Kill points: every one of a load and unload, and points growing by half of the last one over
// a pass (every other one, and doubling, under the sanitizers, within the CI budget).
constexpr uint64_t kEvery = e2e::kSanitizedBuild ? 2 : 1;
constexpr uint64_t kGrowth = e2e::kSanitizedBuild ? 1 : 2;  // the next point: k + k / kGrowth

using e2e::Contains;

constexpr int kKilled = 128 + 9;

class KilledPasses : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(road_.ok()) << road_.error();
        before_ = road_.Memory();
        std::string why;
        ASSERT_TRUE(road_.Discover(&why)) << why;
        ASSERT_EQ(road_.Update().exitCode, 0) << road_.LogText();
        expected_ = road_.Memory();
        ASSERT_TRUE(road_.SetMemory(before_));
        clean_ = e2e::InstalledState(road_.machine());
    }

    e2e::Output Run(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return e2e::RunHost(road_.machine(), args, env);
    }

    // The number of kill points of a run of the pass.
    uint64_t Points(const std::vector<std::string>& args) {
        const std::string file = road_.machine().RunFile("points");
        Run(args, {{"ROMSMITH_KILL_POINTS", file}});
        return std::strtoull(testsupport::ReadFile(file).c_str(), nullptr, 10);
    }

    e2e::RoadMachine road_{e2e::FindRoad("gigabit-eeprom")};
    std::string before_, expected_, clean_;
};

TEST_F(KilledPasses, APassKilledAnywhereIsFollowedByOneThatCompletesAndLeavesNothingInstalled) {
    const std::string image = road_.Package() + "/f62_eeprom_1_40.eep";
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool writes;
        bool everyPoint;  // else points spread over the run, closer at its start
    } kKinds[] = {
        {"load and unload", {"text", "0"}, false, true},
        {"discovery",
         {"discover", "--package", road_.Package(), "--out", road_.machine().RunFile("d.xml")},
         false,
         false},
        {"update", road_.UpdateArgs(), true, false},
        {"full flash",
         {"flash", "--image", image, "--pci", road_.location(), "--force"},
         true,
         false},
    };
    for (const auto& kind : kKinds) {
        ASSERT_TRUE(road_.SetMemory(before_));
        const uint64_t total = Points(kind.args);
        ASSERT_GT(total, 10u) << kind.name;
        std::vector<uint64_t> points;
        for (uint64_t k = 1; k < total; k = kind.everyPoint ? k + kEvery : k + (k + 1) / kGrowth)
            points.push_back(k);
        points.push_back(total);
        for (uint64_t k : points) {
            const std::string at = std::string(kind.name) + ", killed at point " +
                                   std::to_string(k) + " of " + std::to_string(total);
            if (kind.writes) {
                ASSERT_TRUE(road_.SetMemory(before_));
            }
            e2e::Output killed = Run(kind.args, {{"ROMSMITH_KILL_AT", std::to_string(k)}});
            ASSERT_EQ(killed.exitCode, kKilled) << at << "\n" << killed.text;
            const bool written = e2e::FirstDifference(road_.Memory(), expected_) == -1;
            e2e::Output next = Run(kind.args);
            // An update killed after it wrote all finds the adapter's image equal to the
            // package's (2); otherwise the next pass does the whole work.
            const bool done = next.exitCode == 0 || (kind.writes && written && next.exitCode == 2);
            EXPECT_TRUE(done) << at << "\n" << next.text;
            if (kind.writes) {
                EXPECT_EQ(e2e::FirstDifference(road_.Memory(), expected_), -1) << at;
            } else {
                EXPECT_EQ(e2e::FirstDifference(road_.Memory(), before_), -1) << at;
            }
            EXPECT_EQ(road_.OwnDataChanged(before_, road_.Memory()), "") << at;
            EXPECT_EQ(e2e::InstalledState(road_.machine()), clean_) << at << "\n" << next.text;
            if (HasFailure()) return;
        }
    }
}

// The driver copied into a driver directory that takes no more than part of it (a file-size
// limit, as a full disk): the pass either ends at the limit or fails its copy, and the next pass
// installs the driver whole and removes it again.
TEST_F(KilledPasses, ADriverCopyCutShortIsRepairedByTheNextPass) {
    // A driver file larger than the limit (every file the pass writes before it is smaller).
    const std::string driver = road_.machine().RunFile("kzdw32.sys");
    ASSERT_TRUE(testsupport::WriteFile(driver, std::string(1 << 20, 'K')));
    const struct {
        const char* name;
        const char* shell;
        int exitCode;
    } kCases[] = {
        {"ended by the limit", "ulimit -f 256; exec \"$0\" \"$@\"", 128 + 25},
        {"the copy refused", "ulimit -f 256; trap '' XFSZ; exec \"$0\" \"$@\"", 65},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {"-c",
                                         c.shell,
                                         e2e::HostPath(),
                                         "--root",
                                         road_.machine().root(),
                                         "--cwd",
                                         road_.machine().run(),
                                         "text",
                                         "0"};
        e2e::Output cut = e2e::RunProgram(road_.machine(), "/bin/sh", args);
        EXPECT_EQ(cut.exitCode, c.exitCode) << c.name << "\n" << cut.text;
        if (c.exitCode == 65) {
            EXPECT_TRUE(Contains(cut.text, "Cannot copy KZD driver")) << cut.text;
            EXPECT_FALSE(fs::exists(road_.machine().DriverFile())) << "the part copied stays";
        } else {
            std::error_code ec;
            EXPECT_LT(fs::file_size(road_.machine().DriverFile(), ec), uint64_t{1} << 20)
                << c.name << ": the copy was not cut short";
        }
        e2e::Output next = Run({"text", "0"});
        EXPECT_EQ(next.exitCode, 0) << c.name << "\n" << next.text;
        EXPECT_EQ(e2e::InstalledState(road_.machine()), clean_) << c.name;
    }
}

// A program killed at any point of its start on a machine whose registry holds nothing yet (a
// fresh root, or one whose machine description changed: the registry's device keys are written
// at the start) leaves device keys that are whole, the network stack's keys of every adapter
// with them, or none, which the next program writes: never keys that say they are complete
// without the network stack's. Looked at by a process that has not read the registry before.
TEST(KilledStarts, LeaveTheDeviceKeysWholeOrAbsent) {
    e2e::Machine machine;
    ASSERT_TRUE(machine.ok()) << machine.error();
    const std::string points = machine.RunFile("points");
    e2e::RunHost(machine, {"text", "0"}, {{"ROMSMITH_KILL_POINTS", points}});
    const uint64_t total = std::strtoull(testsupport::ReadFile(points).c_str(), nullptr, 10);
    ASSERT_GT(total, 5u);
    // 0: every network adapter's connection key is there beside its device key; 1: one is not;
    // 2: there is no network adapter.
    auto whole = [&] {
        pid_t child = fork();
        if (child == 0) {
            ::setenv("ROMSMITH_ROOT", machine.root().c_str(), 1);
            int adapters = 0;
            for (const win::PnpDevice& d : win::PnpDevices()) {
                if (d.netCfgInstanceId.empty()) continue;
                ++adapters;
                for (const std::string& key : {"System\\CurrentControlSet\\Enum\\" + d.instanceId,
                                               "System\\CurrentControlSet\\Control\\Network\\"
                                               "{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
                                                   d.netCfgInstanceId + "\\Connection"}) {
                    win::RegKey k;
                    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key.c_str(), 0, win::KEY_READ,
                                          &k) != win::ERROR_SUCCESS)
                        _exit(1);
                    win::RegCloseKey(k);
                }
            }
            _exit(adapters > 0 ? 0 : 2);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
                   ? WEXITSTATUS(status)
                   : -1;
    };
    for (uint64_t k = 1; k <= total; ++k) {
        for (const char* file : {"registry.json", ".registry.journal"})
            fs::remove(machine.RootFile(file));
        e2e::Output killed =
            e2e::RunHost(machine, {"text", "0"}, {{"ROMSMITH_KILL_AT", std::to_string(k)}});
        ASSERT_EQ(killed.exitCode, kKilled) << "point " << k << "\n" << killed.text;
        EXPECT_EQ(whole(), 0) << "killed at point " << k << " of " << total;
        EXPECT_EQ(e2e::RunHost(machine, {"text", "0"}).exitCode, 0) << "point " << k;
        if (HasFailure()) return;
    }
}

}  // namespace
