// Loading and unloading libromsmithw32: the driver installation of the attach, what the detach
// removes, the driver-store tool and its output, and a load by other means than the loader.
// Each case runs in a process of its own, as a firmware-update program would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/win/process.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using e2e::Contains;
using e2e::InstalledState;
using e2e::RunHost;

class DllLoad : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(machine_.ok()) << machine_.error(); }

    nlohmann::json Store() const {
        std::string text = testsupport::ReadFile(machine_.RootFile("driverstore.json"));
        return text.empty() ? nlohmann::json() : nlohmann::json::parse(text, nullptr, false);
    }
    // A discovery whose batch file records, while the library is loaded, whether the driver
    // file is installed and what the driver store holds.
    e2e::Output DiscoverWithSnapshot() const {
        std::string package = machine_.RunFile("pkg/");
        fs::create_directories(package);
        fs::copy(e2e::ExamplePackage(), package, fs::copy_options::recursive);
        testsupport::WriteFile(package + "romsmith.bat",
                               "test -f \"$DRIVER\" && echo installed > \"$SNAPSHOT\"\n"
                               "cat \"$STORE\" >> \"$SNAPSHOT\" 2>/dev/null\nexit 0\n");
        return RunHost(machine_,
                       {"discover", "--package", package, "--out", machine_.RunFile("d.xml")},
                       {{"DRIVER", machine_.DriverFile()},
                        {"STORE", machine_.RootFile("driverstore.json")},
                        {"SNAPSHOT", machine_.RunFile("snapshot")}});
    }

    e2e::Machine machine_;
};

TEST_F(DllLoad, AMissingDriverIsInstalledForTheLoadAndRemovedAtUnload) {
    e2e::Output r = DiscoverWithSnapshot();
    EXPECT_EQ(r.exitCode, 3) << r.text;
    std::string snapshot = testsupport::ReadFile(machine_.RunFile("snapshot"));
    EXPECT_TRUE(Contains(snapshot, "installed\n")) << snapshot;
    EXPECT_TRUE(Contains(snapshot, "\"published_name\": \"oem0.inf\"")) << snapshot;
    EXPECT_TRUE(Contains(snapshot, "\"original_name\": \"kzdw32.inf\"")) << snapshot;
    // The unload removed the file and the package, and nothing else.
    EXPECT_FALSE(fs::exists(machine_.DriverFile()));
    EXPECT_FALSE(fs::exists(machine_.DriverFile() + ".version"));
    nlohmann::json store = Store();
    EXPECT_EQ(store["packages"].size(), 0u) << store.dump();
    EXPECT_EQ(store["next"], 1) << store.dump();
    EXPECT_TRUE(fs::exists(machine_.RunFile("kzdw32.sys")));
}

TEST_F(DllLoad, ADriverThatIsPresentIsNeitherInstalledNorRemoved) {
    ASSERT_TRUE(machine_.InstallDriver());
    fs::remove(machine_.RunFile("kzdw32.sys"));  // not needed when the driver is installed
    e2e::Output r = DiscoverWithSnapshot();
    EXPECT_EQ(r.exitCode, 3) << r.text;
    EXPECT_TRUE(fs::exists(machine_.DriverFile()));
    EXPECT_FALSE(fs::exists(machine_.RootFile("driverstore.json")));  // the tool never ran
}

TEST_F(DllLoad, LoadsThatFail) {
    const struct {
        const char* name;
        void (*prepare)(const e2e::Machine&);
        const char* message;  // null: none
    } kCases[] = {
        {"not an administrator, driver missing",
         [](const e2e::Machine& m) { m.SetAdministrator(false); },
         "Administrator privileges are needed to run application.\n"},
        {"not an administrator, driver present",
         [](const e2e::Machine& m) {
             m.SetAdministrator(false);
             m.InstallDriver();
         },
         "Administrator privileges are needed to run application.\n"},
        {"driver missing in both places",
         [](const e2e::Machine& m) { fs::remove(m.RunFile("kzdw32.sys")); },
         "Cannot find KZD driver [kzdw32.sys]\n"},
        {"driver-store tool missing", [](const e2e::Machine& m) { fs::remove(m.ToolFile()); },
         "Cannot execute 'C:\\Windows\\System32\\pnputil.exe /a kzdw32.inf' [error 2].\n"},
    };
    for (const auto& c : kCases) {
        e2e::Machine machine;
        ASSERT_TRUE(machine.ok()) << machine.error();
        c.prepare(machine);
        e2e::Output r = RunHost(machine, {"text", "0"});
        EXPECT_EQ(r.exitCode, 65) << c.name << "\n" << r.text;
        EXPECT_TRUE(Contains(r.text, c.message)) << c.name << "\n" << r.text;
    }
    // A Windows directory of 88 characters fails the load without a message.
    e2e::Output r =
        RunHost(machine_, {"text", "0"}, {{"SystemRoot", "C:\\" + std::string(85, 'W')}});
    EXPECT_EQ(r.exitCode, 65) << r.text;
    EXPECT_FALSE(Contains(r.text, "KZD")) << r.text;
    EXPECT_FALSE(Contains(r.text, "Administrator")) << r.text;
}

// A load whose attach is refused after it installed the driver leaves the machine as it was, and
// says why: the loader detaches the refused attach, and the detach removes what the attach
// installed.
TEST_F(DllLoad, ARefusedAttachLeavesTheMachineAsItWas) {
    const struct {
        const char* name;
        void (*prepare)(const e2e::Machine&);
        const char* message;
    } kCases[] = {
        {"driver version mismatch",
         [](const e2e::Machine& m) {
             testsupport::WriteFile(m.RunFile("kzdw32.sys.version"),
                                    "{\"file_version\": \"1.4.2.7\"}\n");
         },
         "Driver version is v1.4.2.7 - expected v1.3.2.7\n"},
        {"unsupported operating system",
         [](const e2e::Machine& m) {
             testsupport::WriteFile(m.RootFile("settings.json"),
                                    "{\"administrator\": true, \"os\": {\"major\": 4}}\n");
         },
         "Cannot start KZD driver: Incorrect OS [0xC86A800F]\n"},
        {"machine description refused",
         [](const e2e::Machine& m) {
             std::string text = testsupport::ReadFile(m.RootFile("machine.json"));
             size_t at = text.find("\"0x20000\"");
             ASSERT_NE(at, std::string::npos);
             testsupport::WriteFile(m.RootFile("machine.json"), text.replace(at, 9, "\"0x20001\""));
         },
         "0x20001 is not a power of two"},
        {"driver-store tool missing", [](const e2e::Machine& m) { fs::remove(m.ToolFile()); },
         "Cannot execute"},
    };
    for (const auto& c : kCases) {
        e2e::Machine machine;
        ASSERT_TRUE(machine.ok()) << machine.error();
        c.prepare(machine);
        std::string before = InstalledState(machine);
        e2e::Output r = RunHost(machine, {"text", "0"});
        EXPECT_EQ(r.exitCode, 65) << c.name << "\n" << r.text;
        if (c.message != nullptr) {
            EXPECT_TRUE(Contains(r.text, c.message)) << c.name << "\n" << r.text;
        }
        EXPECT_EQ(InstalledState(machine), before) << c.name;
    }
}

// A driver file without its version resource (a copy cut short, a file put there by hand) is no
// driver that could start: a load installs over it and, having installed it, removes it when it
// ends; a load by other means, which installs nothing, is refused and says why.
TEST_F(DllLoad, ADriverFileWithoutItsVersionIsNeverTakenAsInstalled) {
    const std::string clean = InstalledState(machine_);
    ASSERT_TRUE(machine_.InstallDriver());
    ASSERT_TRUE(fs::remove(machine_.DriverFile() + ".version"));
    e2e::Output plain =
        e2e::RunProgram(machine_, testsupport::BuildDir() + "/tests/e2e_plain_dlopen",
                        {e2e::LibraryPath(), machine_.run(), machine_.DriverFile()});
    EXPECT_TRUE(Contains(plain.text, "Cannot start KZD driver [" +
                                         std::string(e2e::kDriverWindowsPath) +
                                         "]: the file has no version resource"))
        << plain.text;
    EXPECT_TRUE(Contains(plain.text, "text: (none)\n")) << plain.text;

    e2e::Output r = RunHost(machine_, {"text", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.text;
    EXPECT_EQ(InstalledState(machine_), clean);
}

// Four update programs in loops on one machine: their loads take turns installing and removing
// the driver, none is refused because another attaches or detaches, every pass gives its normal
// result, and the last user removes what a load installed.
TEST_F(DllLoad, ConcurrentLoopsOfPassesOnOneMachine) {
    std::string before = InstalledState(machine_);
    std::string script = machine_.RunFile("loop.sh");
    ASSERT_TRUE(testsupport::WriteFile(
        script,
        "i=0\nwhile [ $i -lt 8 ]; do\n"
        "  \"$HOST\" --root \"$ROOT\" --cwd \"$RUN\" text 101 >/dev/null 2>&1; echo \"text $?\"\n"
        "  \"$HOST\" --root \"$ROOT\" --cwd \"$RUN\" discover --package \"$PACKAGE\" \\\n"
        "      --out \"$RUN/d$1.xml\" >/dev/null 2>&1; echo \"discover $?\"\n"
        "  i=$((i + 1))\ndone\n"));
    std::vector<std::unique_ptr<plat::Process>> loops;
    for (int i = 0; i < 4; ++i) {
        plat::ProcessSpec spec;
        spec.program = "/bin/sh";
        spec.args = {"sh", script, std::to_string(i)};
        spec.extraEnv = {{"HOST", e2e::HostPath()},
                         {"ROOT", machine_.root()},
                         {"RUN", machine_.run()},
                         {"PACKAGE", e2e::ExamplePackage()}};
        spec.stdio = plat::ChildStdio::kCapture;
        loops.push_back(std::make_unique<plat::Process>());
        ASSERT_TRUE(loops.back()->Start(spec, nullptr));
    }
    std::string expected;
    for (int i = 0; i < 8; ++i) expected += "text 0\ndiscover 3\n";
    for (auto& loop : loops) {
        ASSERT_TRUE(loop->Wait(120000));
        EXPECT_EQ(loop->Output(), expected);
    }
    EXPECT_EQ(InstalledState(machine_), before);
}

TEST_F(DllLoad, TheToolIsStartedByItsFullPathAndItsOutputReadWhileItRuns) {
    // Programs of that name in the search path and in the current directory are never run.
    std::string decoy = "#!/bin/sh\necho decoy >> \"" + machine_.RunFile("decoy") + "\"\n";
    fs::create_directories(machine_.RunFile("bin"));
    for (const char* name : {"bin/pnputil", "bin/pnputil.exe", "pnputil", "pnputil.exe"}) {
        ASSERT_TRUE(e2e::WriteExecutable(machine_.RunFile(name), decoy));
    }
    std::string calls = machine_.RunFile("calls");
    const std::string record = "echo \"$@\" >> \"" + calls + "\"\n";
    const std::string big = "head -c 300000 /dev/zero | tr '\\0' 'x'\n";
    const struct {
        const char* name;
        std::string body;
        const char* deleted;  // the package the unload deletes; null: none
    } kCases[] = {
        {"name first, then more output than a pipe holds",
         record + "echo 'Processing ...'\necho 'Published name :      oem42.inf'\n" + big,
         "/f /d oem42.inf"},
        {"the name beyond the first 1024 bytes",
         record + big + "echo 'Published name : oem7.inf'\n", nullptr},
        {"no published name", record + "echo 'Driver package added.'\n", nullptr},
        {"the tool refuses the package", record + "echo 'Published name : oem9.inf'\nexit 5\n",
         nullptr},
    };
    for (const auto& c : kCases) {
        fs::remove(calls);
        ASSERT_TRUE(machine_.ReplaceTool(c.body));
        e2e::Output r = RunHost(machine_, {"text", "0"},
                                {{"PATH", machine_.RunFile("bin") + ":/usr/bin:/bin"}});
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.text;
        std::string expected = "/a kzdw32.inf\n";
        if (c.deleted != nullptr) expected += std::string(c.deleted) + "\n";
        EXPECT_EQ(testsupport::ReadFile(calls), expected) << c.name;
        EXPECT_FALSE(fs::exists(machine_.DriverFile())) << c.name;  // the copy goes again
    }
    EXPECT_FALSE(fs::exists(machine_.RunFile("decoy")));
}

TEST_F(DllLoad, ALoadByOtherMeansAttachesAtTheFirstCallAndInstallsNothing) {
    std::string calls = machine_.RunFile("calls");
    ASSERT_TRUE(machine_.ReplaceTool("echo \"$@\" >> \"" + calls + "\"\n"));
    auto load = [&] {
        return e2e::RunProgram(machine_, testsupport::BuildDir() + "/tests/e2e_plain_dlopen",
                               {e2e::LibraryPath(), machine_.run(), machine_.DriverFile()});
    };
    // Without the driver the attach fails: every export answers as for a failed load.
    e2e::Output r = load();
    EXPECT_EQ(r.exitCode, 0) << r.text;
    EXPECT_EQ(r.text,
              "loaded, driver installed: no\n"
              "Cannot find KZD driver [C:\\Windows\\System32\\drivers\\kzdw32.sys]\n"
              "text: (none)\n"
              "driver installed: no\n");

    // With the driver in place the exports work; the driver stays.
    ASSERT_TRUE(machine_.InstallDriver());
    r = load();
    EXPECT_EQ(r.exitCode, 0) << r.text;
    EXPECT_EQ(r.text,
              "loaded, driver installed: yes\n"
              "text: Inventory failed\n"
              "driver installed: yes\n");
    EXPECT_TRUE(fs::exists(machine_.DriverFile()));
    EXPECT_FALSE(fs::exists(calls));  // no process was started

    ASSERT_TRUE(machine_.SetAdministrator(false));
    r = load();
    EXPECT_TRUE(Contains(r.text, "Administrator privileges are needed to run application.\n"))
        << r.text;
    EXPECT_TRUE(Contains(r.text, "text: (none)\n")) << r.text;
}

}  // namespace
