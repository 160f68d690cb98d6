// Machines of many adapters through the update library's exports, run by the romsmith host: more
// 40 GbE ports than a window space of 256 MiB could map at once are all discovered; a machine of
// more gigabit ports than the library's table of open adapters holds lists those it opened and
// names the others with their location and why, fails the pass for them (4, an adapter could not
// be accessed), and an update from its discovery updates what it can and answers 4 as well,
// unless an adapter it wrote needs a reboot: the modules' results come before the pass's own.
// A machine of ten thousand functions with 64-bit BARs is listed by simctl, discovered and
// updated, in time linear in its functions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/pnpdevices.h"
#include "platform/win/registry.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/nvm_roads.h"

namespace {

constexpr uint32_t kAdapterTable = 128;  // the library's adapters open at once

// "SSSS:BB:DD.F" as the library's messages write a port: "[SS:BBB:DD:FF]" in decimal.
std::string PortText(const std::string& location) {
    const int segment = std::stoi(location.substr(0, 4), nullptr, 16);
    const int bus = std::stoi(location.substr(5, 2), nullptr, 16);
    const int device = std::stoi(location.substr(8, 2), nullptr, 16);
    const int function = std::stoi(location.substr(11, 1), nullptr, 16);
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%03d:%02d:%02d]", segment, bus, device, function);
    return text;
}

// Whether the discovery XML holds a device element of the location's slot (its numbers in
// upper-case hexadecimal).
bool Listed(const std::string& xml, const std::string& location) {
    std::string bus = location.substr(5, 2), device = location.substr(8, 2);
    for (std::string* part : {&bus, &device})
        for (char& c : *part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e2e::Contains(
        xml, "<busnumber value=\"" + bus + "\"/>\n\t\t\t<devicenumber value=\"" + device + "\"/>");
}

class ManyAdapters : public ::testing::Test {
  protected:
    e2e::Output Run(e2e::Machine& machine, std::vector<std::string> args) {
        log_ = machine.RunFile("romsmith" + std::to_string(++runs_) + ".log");
        args.insert(args.begin(), {"--log", log_});
        return e2e::RunHost(machine, args);
    }
    std::string LogText() const { return testsupport::ReadFile(log_); }

    std::string log_;
    int runs_ = 0;
};

TEST_F(ManyAdapters, MoreFortyGigabitPortsThanTheOldWindowSpaceMapsAreAllDiscovered) {
    // Each 40 GbE port maps 8 MiB of registers and more: 34 of them need more window space than
    // the driver once had for all.
    e2e::Machine machine(e2e::Machine::kFamilies, "fty-40g");
    ASSERT_TRUE(machine.ok()) << machine.error();
    std::string error;
    const std::vector<std::string> ports =
        e2e::ReplicateFunctions(machine, "fty-40g", false, 33, true, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(ports.size(), 34u);
    const std::string discovery = machine.RunFile("discovery.xml");
    e2e::Output run =
        Run(machine, {"discover", "--package", e2e::ExamplePackage(), "--out", discovery});
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    const std::string xml = testsupport::ReadFile(discovery);
    for (const std::string& port : ports) EXPECT_TRUE(Listed(xml, port)) << port << "\n" << xml;
    EXPECT_FALSE(e2e::Contains(LogText(), "Cannot initialize port")) << LogText();
}

// Each switch host has 68 MiB of 32-bit BARs: fourteen of them need more than the 512 MiB below
// the ECAM window, and the machine places them in the window firmware gives such a machine,
// down to 2 GiB; simctl lists them and a discovery finds every one. A machine whose 32-bit BARs
// do not fit even there is refused, by simctl and by the host, with the BAR that found no room.
TEST_F(ManyAdapters, SwitchHostsBeyondTheOldLowWindowAreListedAndDiscoveredAndTooManyAreRefused) {
    e2e::Machine machine(e2e::Machine::kFamilies, "swq-host");
    ASSERT_TRUE(machine.ok()) << machine.error();
    std::string error;
    const std::vector<std::string> hosts =
        e2e::ReplicateFunctions(machine, "swq-host", false, 13, true, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(hosts.size(), 14u);
    const std::string simctl = testsupport::BuildDir() + "/bin/simctl";
    e2e::Output list = e2e::RunProgram(machine, simctl, {"list", machine.root()});
    ASSERT_EQ(list.exitCode, 0) << list.text;
    for (const std::string& host : hosts) EXPECT_TRUE(e2e::Contains(list.out, host)) << list.out;
    const std::string discovery = machine.RunFile("discovery.xml");
    e2e::Output run =
        Run(machine, {"discover", "--package", e2e::ExamplePackage(), "--out", discovery});
    EXPECT_EQ(run.exitCode, 0) << run.text << LogText();
    const std::string xml = testsupport::ReadFile(discovery);
    for (const std::string& host : hosts) EXPECT_TRUE(Listed(xml, host)) << host << "\n" << xml;

    // 24 switch hosts need more than the 1.5 GiB below the ECAM window.
    e2e::Machine full(e2e::Machine::kFamilies, "swq-host");
    ASSERT_TRUE(full.ok()) << full.error();
    ASSERT_EQ(e2e::ReplicateFunctions(full, "swq-host", false, 23, true, &error).size(), 24u)
        << error;
    list = e2e::RunProgram(full, simctl, {"list", full.root()});
    EXPECT_NE(list.exitCode, 0) << list.text;
    EXPECT_TRUE(e2e::Contains(list.text, "no room left for a BAR of 0x400000 bytes")) << list.text;
    run = Run(full, {"discover", "--package", e2e::ExamplePackage(), "--out",
                     full.RunFile("discovery.xml")});
    EXPECT_NE(run.exitCode, 0) << run.text;
    EXPECT_TRUE(e2e::Contains(run.text + LogText(), "no room left for a BAR")) << run.text;
}

// The locations of the functions whose memory files the run mapped (ROMSMITH_SIM_MAPPED), with
// the count of files that are no memory of the machine's.
std::set<std::string> MappedAdapters(const e2e::Machine& machine, const std::string& mapped,
                                     int* strangers) {
    const nlohmann::json description =
        nlohmann::json::parse(testsupport::ReadFile(machine.RootFile("machine.json")));
    std::map<std::string, std::string> owner;
    for (const auto& f : description["functions"])
        if (f.contains("memories"))
            for (const auto& [name, memory] : f["memories"].items())
                owner[std::filesystem::weakly_canonical(
                          machine.RootFile(memory["file"].get<std::string>()))
                          .string()] = f["location"].get<std::string>();
    std::set<std::string> locations;
    *strangers = 0;
    std::istringstream lines(testsupport::ReadFile(mapped));
    for (std::string line; std::getline(lines, line);) {
        auto it = owner.find(std::filesystem::weakly_canonical(line).string());
        if (it == owner.end())
            ++*strangers;
        else
            locations.insert(it->second);
    }
    return locations;
}

// A pass maps the memory files of the adapters it opens alone: an update of one port of a
// machine of many maps that port's EEPROM, and a discovery of a machine of more adapters than the
// library opens maps none of those it names as not opened.
TEST_F(ManyAdapters, APassMapsTheMemoryFilesOfTheAdaptersItOpensAlone) {
    {
        e2e::Machine machine(e2e::Machine::kFamilies, "gqb-controller");
        std::string error;
        const std::vector<std::string> ports =
            e2e::ReplicateFunctions(machine, "gqb-controller", true, 3, false, &error);
        ASSERT_TRUE(error.empty()) << error;
        const std::string port = ports.back();
        const std::string mapped = machine.RunFile("mapped.txt");
        e2e::Output run = e2e::RunHost(
            machine,
            {"flash", "--image", e2e::ExamplePackage() + "/f62_eeprom_1_40.eep", "--pci", port},
            {{"ROMSMITH_SIM_MAPPED", mapped}});
        EXPECT_EQ(run.exitCode, 0) << run.text;
        int strangers = 0;
        EXPECT_EQ(MappedAdapters(machine, mapped, &strangers), std::set<std::string>{port});
        EXPECT_EQ(strangers, 0);
    }
    e2e::Machine machine(e2e::Machine::kFamilies);
    const std::string error = e2e::MakeMixedAdapterMachine(machine, 300);
    ASSERT_TRUE(error.empty()) << error;
    const std::string discovery = machine.RunFile("discovery.xml");
    const std::string mapped = machine.RunFile("mapped.txt");
    e2e::Output run =
        e2e::RunHost(machine, {"discover", "--package", e2e::ExamplePackage(), "--out", discovery},
                     {{"ROMSMITH_SIM_MAPPED", mapped}});
    EXPECT_EQ(run.exitCode, 4) << run.text;  // more adapters than the library opens
    const std::string xml = testsupport::ReadFile(discovery);
    int strangers = 0;
    const std::set<std::string> adapters = MappedAdapters(machine, mapped, &strangers);
    EXPECT_GE(adapters.size(), 100u);
    EXPECT_LE(adapters.size(), size_t{kAdapterTable});
    for (const std::string& location : adapters)
        EXPECT_TRUE(Listed(xml, location))
            << location << " is not opened, but its memory is mapped";
    EXPECT_EQ(strangers, 0);
}

TEST_F(ManyAdapters, PortsBeyondTheAdapterTableAreNamedAndFailThePass) {
    e2e::Machine machine(e2e::Machine::kFamilies, "gqb-controller");
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_TRUE(e2e::DropFunctions(machine, [](const nlohmann::json& f) {
        return f.value("model", "") == "gqb-controller" && !f["memories"].contains("eeprom");
    }));
    std::string error;
    // Two more ports than the table holds, beside the test adapter.
    const std::vector<std::string> ports =
        e2e::ReplicateFunctions(machine, "gqb-controller", true, kAdapterTable + 1, false, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(ports.size(), kAdapterTable + 2);
    const std::string discovery = machine.RunFile("discovery.xml");
    e2e::Output run =
        Run(machine, {"discover", "--package", e2e::ExamplePackage(), "--out", discovery});
    EXPECT_EQ(run.exitCode, 4) << run.text << LogText();  // a device access error
    const std::string xml = testsupport::ReadFile(discovery);
    const std::string log = LogText();
    std::set<std::string> notOpened;
    for (const std::string& port : ports) {
        const bool named = e2e::Contains(log, "Cannot initialize port: " + PortText(port));
        if (named) notOpened.insert(port);
        EXPECT_NE(Listed(xml, port), named) << port << " is listed and named, or neither";
    }
    EXPECT_EQ(notOpened.size(), 2u) << log;
    EXPECT_TRUE(e2e::Contains(log, "the library's table of open adapters is full")) << log;
    EXPECT_FALSE(e2e::Contains(log, "ETrackId doesn't match")) << log;

    // An update from that discovery updates the ports it lists and names the others again. The
    // gigabit EEPROM section asks for no reset, so nothing comes before the pass's failure.
    run = Run(machine,
              {"flash-with-file", "--discovery", discovery, "--package", e2e::ExamplePackage()});
    EXPECT_EQ(run.exitCode, 4) << run.text << LogText();
    const std::string updated = LogText();
    for (const std::string& port : notOpened)
        EXPECT_TRUE(e2e::Contains(updated, "Cannot initialize port: " + PortText(port)))
            << port << "\n"
            << updated;
    EXPECT_TRUE(e2e::Contains(updated, "EEPROM update successful")) << updated;
    EXPECT_FALSE(e2e::Contains(updated, "ETrackId doesn't match")) << updated;

    // The images written again (the discovery's actions turned to "rewrite") by a package whose
    // gigabit section asks for a reboot: the ports it writes need one, so the pass answers 1
    // although the ports beyond the table were again not opened.
    const std::string package = machine.RunFile("reboot-package");
    std::filesystem::copy(e2e::ExamplePackage(), package);
    std::string config = testsupport::ReadFile(package + "/zeboromsmith.cfg");
    const std::string etrack = "EEPID: 80000B3A\n";
    ASSERT_NE(config.find(etrack), std::string::npos) << config;
    config.replace(config.find(etrack), etrack.size(), etrack + "    RESET TYPE: REBOOT\n");
    ASSERT_TRUE(testsupport::WriteFile(package + "/zeboromsmith.cfg", config));
    std::string rewrite = testsupport::ReadFile(discovery);
    for (size_t at; (at = rewrite.find("\"upgrade\"")) != std::string::npos;)
        rewrite.replace(at, 9, "\"rewrite\"");
    const std::string rewriteFile = machine.RunFile("rewrite.xml");
    ASSERT_TRUE(testsupport::WriteFile(rewriteFile, rewrite));
    run = Run(machine, {"flash-with-file", "--discovery", rewriteFile, "--package", package});
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    const std::string rewritten = LogText();
    EXPECT_TRUE(e2e::Contains(rewritten, "RslInitializeDevices failed [0x8]")) << rewritten;
    for (const std::string& port : notOpened)
        EXPECT_TRUE(e2e::Contains(rewritten, "Cannot initialize port: " + PortText(port)))
            << port << "\n"
            << rewritten;
    EXPECT_TRUE(e2e::Contains(rewritten, "EEPROM update successful")) << rewritten;
}

// Ten thousand functions of the platform maker beside the example's adapters, each with two 64-bit
// memory BARs: simctl lists them, a discovery and an update of one adapter end. Each program runs
// under a CPU-time limit that a machine description, BAR placement, bus scan or registry growing
// with the square of the functions would exceed many times (they took minutes, hours for the
// BARs); nothing else is measured.
TEST_F(ManyAdapters, AMachineOfTenThousandFunctionsIsListedDiscoveredAndUpdated) {
    if (e2e::kSanitizedBuild) GTEST_SKIP() << "a bound on time: run in the plain build";
    constexpr int kFunctions = 10000;
    e2e::Machine machine(e2e::Machine::kFamilies);
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_TRUE(e2e::AddOtherMakersFunctions(machine, kFunctions, true));
    const nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    ASSERT_TRUE(description.is_object());
    auto limited = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-c", "ulimit -t 120; exec \"$0\" \"$@\"", program};
        all.insert(all.end(), args.begin(), args.end());
        return e2e::RunProgram(machine, "/bin/sh", all);
    };
    e2e::Output run = limited(testsupport::BuildDir() + "/bin/simctl", {"list", machine.root()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'),
              static_cast<long>(description["functions"].size()));
    const std::vector<std::string> host = {"--root", machine.root(), "--cwd", machine.run()};
    auto romsmith = [&](std::vector<std::string> args) {
        args.insert(args.begin(), host.begin(), host.end());
        return limited(e2e::HostPath(), args);
    };
    const std::string discovery = machine.RunFile("discovery.xml");
    run = romsmith({"discover", "--package", e2e::ExamplePackage(), "--out", discovery});
    EXPECT_EQ(run.exitCode, 0) << run.text;
    EXPECT_TRUE(Listed(testsupport::ReadFile(discovery), "0000:04:00.0"));
    run = romsmith({"flash", "--image", e2e::ExamplePackage() + "/f62_eeprom_1_40.eep", "--pci",
                    "0000:04:00.0"});
    EXPECT_EQ(run.exitCode, 0) << run.text;
}

// The registry of a machine of a thousand functions more: the first discovery writes their
// device keys once, into the registry's journal, and no pass writes the whole registry; a second
// discovery and a load of the library add only what they change (the driver's service, made and
// removed), a few hundred bytes. Another process reads the device keys as they were written.
TEST_F(ManyAdapters, APassWritesTheDeviceKeysOnceAndThenOnlyWhatItChanges) {
    constexpr int kFunctions = 1000;
    e2e::Machine machine;
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_TRUE(e2e::AddOtherMakersFunctions(machine, kFunctions, false));
    const nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    ASSERT_TRUE(description.is_object());
    const std::string journal = machine.RootFile(".registry.journal");
    auto size = [&] {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(journal, ec);
        return ec ? uint64_t{0} : uint64_t{bytes};
    };
    const std::string discovery = machine.RunFile("discovery.xml");
    const std::vector<std::string> discover = {"discover", "--package", e2e::ExamplePackage(),
                                               "--out", discovery};
    // The machine's test adapter is not the package's: nothing remains to update (3).
    e2e::Output run = Run(machine, discover);
    ASSERT_EQ(run.exitCode, 3) << run.text;
    const uint64_t first = size();
    EXPECT_GT(first, kFunctions * 500u) << "the device keys of the functions";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    } kPasses[] = {{"a second discovery", discover, 3},
                   {"a load of the library", {"text", "0"}, 0}};
    uint64_t before = first;
    for (const auto& pass : kPasses) {
        run = Run(machine, pass.args);
        EXPECT_EQ(run.exitCode, pass.exitCode) << pass.what << "\n" << run.text;
        EXPECT_LT(size() - before, 2048u) << pass.what;
        before = size();
    }
    EXPECT_FALSE(std::filesystem::exists(machine.RootFile("registry.json")));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ROMSMITH_ROOT", machine.root().c_str(), 1);
        const std::vector<win::PnpDevice> devices = win::PnpDevices();
        if (devices.size() != description["functions"].size()) _exit(1);
        win::RegKey key;
        const std::string last = "System\\CurrentControlSet\\Enum\\" + devices.back().instanceId;
        _exit(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, last.c_str(), 0, win::KEY_READ, &key) ==
                      win::ERROR_SUCCESS
                  ? 0
                  : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the device keys as written";
    EXPECT_EQ(size(), before) << "a process that only read wrote";
}

}  // namespace
