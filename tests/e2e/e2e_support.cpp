/*
 * Lays out simulated machines as directory trees for the end-to-end tests, reshapes them by
 * editing their JSON files, and runs programs of the build on them as child processes. A Machine
 * fills its two directories while it is constructed and keeps a failure as text, so a test asks
 * ok() before it uses one. The helpers below it read machine.json, change its "functions" array in
 * memory and write the whole file back, so they belong before the run that is to see the change.
 * The files are parsed without exceptions: text that is no JSON gives a discarded value, for which
 * is_object() is false.
 */
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/base/root.h"
#include "platform/sim/roots.h"
#include "platform/win/process.h"
#include "tests/support/model_violations.h"

namespace fs = std::filesystem;

namespace e2e {

std::string LibraryPath() {
    return testsupport::BuildDir() + "/lib/libromsmithw32.so";
}

std::string HostPath() {
    return testsupport::BuildDir() + "/bin/romsmith";
}

std::string PrivatePackage(const std::string& directory) {
    // One copy per directory string, held until the process ends: a second call with the same
    // string returns the same path, with whatever was written there in between. Two spellings of
    // one directory get two copies.
    static std::map<std::string, std::unique_ptr<testsupport::TempDir>> copies;
    std::unique_ptr<testsupport::TempDir>& copy = copies[directory];
    if (copy != nullptr) return copy->path();
    copy = std::make_unique<testsupport::TempDir>();
    std::error_code ec;
    // With the error code form, a directory that cannot be opened gives an empty loop instead of
    // an exception, and the caller gets an empty package.
    for (const auto& e : fs::directory_iterator(directory, ec)) {
        if (!e.is_regular_file(ec)) continue;  // what passes kept there, beside the images
        const fs::path to = fs::path(copy->path()) / e.path().filename();
        fs::create_hard_link(e.path(), to, ec);
        // Hard links do not cross file systems, so a temporary directory on another one gets real
        // copies. A link shares its data with the build's file: replace a package file to change
        // it, do not write into it in place.
        if (ec) fs::copy_file(e.path(), to, ec);
    }
    return copy->path();
}

// All callers in one process share this copy. A test that edits package files copies it once more,
// as the Exports fixture does in Package().
std::string ExamplePackage() {
    return PrivatePackage(testsupport::BuildDir() + "/examples/package");
}

std::string InstalledState(const Machine& m) {
    std::string state;
    for (const char* dir : {"C/Windows/System32/drivers", "C/Windows/INF"}) {
        state += std::string(dir) + ":";
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m.RootFile(dir), ec))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorted names make equal states give equal texts.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) state += " " + n;
        state += "\n";
    }
    // A file that does not parse and one without the key both give an empty array, so "nothing
    // recorded" reads as [] either way.
    auto read = [&](const char* file, const char* key) {
        nlohmann::json j =
            nlohmann::json::parse(testsupport::ReadFile(m.RootFile(file)), nullptr, false);
        return j.is_object() ? j.value(key, nlohmann::json::array()) : nlohmann::json::array();
    };
    state += "driver packages: " + read("driverstore.json", "packages").dump() + "\n";
    for (const auto& service : read("services.json", "services"))
        if (service.is_object()) state += "service: " + service.value("name", "?") + "\n";
    state += "driver users: " + read("driver-state.json", "users").dump() + "\n";
    std::error_code ec;
    // Only the presence of this file counts; its content is not read.
    if (fs::exists(m.RootFile(".shared.KzdDriverInstalledByLibrary"), ec))
        state += "a record of an installation\n";
    return state;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool WriteExecutable(const std::string& path, const std::string& content) {
    if (!testsupport::WriteFile(path, content)) return false;
    std::error_code ec;
    // Adds the owner's read, write and execute bits to those the file already has.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    return !ec;
}

Machine::Machine(Adapters adapters, const std::string& models) {
    std::string why;
    if (!sim::CreateExampleRoot(root_.path(), &why)) {
        error_ = "cannot make the example root: " + why;
        return;
    }
    // kFamilies without a model name skips the filter and leaves machine.json as CreateExampleRoot
    // made it. With kTestAdapterOnly a model name has no effect, because `family` below needs
    // kFamilies.
    if (adapters == kTestAdapterOnly || !models.empty()) {
        nlohmann::json machine =
            nlohmann::json::parse(testsupport::ReadFile(RootFile("machine.json")), nullptr, false);
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& f : machine["functions"]) {
            const std::string model = f.value("model", "");
            // rfind from position 0 can match only at the start, so this is a prefix test: "tenx-"
            // takes every model that begins with it, and a full name also takes longer names that
            // begin with it.
            const bool family = adapters == kFamilies && model.rfind(models, 0) == 0;
            // Functions without a model are no adapters to choose from and stay in every case.
            if (model.empty() || model == "test-adapter" || family) kept.push_back(f);
        }
        machine["functions"] = kept;
        if (!testsupport::WriteFile(RootFile("machine.json"), machine.dump(2) + "\n"))
            error_ = "cannot write machine.json";
    }
    CopyRunFiles();
}

// Each step runs only while error_ is empty, so a board that does not parse leaves no root made.
// The driver comes last because InstallDriver takes its files from the run directory that
// CopyRunFiles fills.
Machine::Machine(const std::vector<std::string>& boards) {
    std::vector<sim::RepairBoardSpec> specs;
    std::string why;
    for (const std::string& b : boards) {
        specs.emplace_back();
        // The loop goes on after a bad board, so with several of them the last one's reason is
        // reported.
        if (!sim::ParseRepairBoard(b, &specs.back(), &why)) error_ = why;
    }
    if (error_.empty() && !sim::CreateRoot(root_.path(), false, specs, &why))
        error_ = "cannot make the root: " + why;
    if (error_.empty()) CopyRunFiles();
    if (error_.empty() && !InstallDriver()) error_ = "cannot install the driver";
}

void Machine::CopyRunFiles() {
    std::string lib = testsupport::BuildDir() + "/lib/";
    for (const char* f : {"kzdw32.sys", "kzdw32.sys.version", "kzdw32.inf", kComponentFile}) {
        std::error_code ec;
        // Without an overwrite option copy_file fails on an existing target, so this works once
        // per run directory.
        fs::copy_file(lib + f, run_.file(f), ec);
        if (ec) error_ = "cannot copy " + lib + f + ": " + ec.message();
    }
}

std::string MemoryFile(const Machine& machine, const std::string& location,
                       const std::string& memory) {
    const nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    if (!description.is_object() || !description["functions"].is_array()) return "";
    for (const auto& function : description["functions"])
        if (function.value("location", "") == location && function.contains("memories") &&
            function["memories"].contains(memory))
            return machine.RootFile(function["memories"][memory]["file"]);
    return "";
}

// The order of the remaining functions is kept. True means the file was written, even when `drop`
// matched nothing.
bool DropFunctions(const Machine& machine, const std::function<bool(const nlohmann::json&)>& drop) {
    nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    if (!description.is_object() || !description["functions"].is_array()) return false;
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& f : description["functions"])
        if (!drop(f)) kept.push_back(f);
    description["functions"] = kept;
    return testsupport::WriteFile(machine.RootFile("machine.json"), description.dump(2) + "\n");
}

bool SetFaults(const Machine& machine, const std::string& location,
               const std::vector<std::string>& faults) {
    nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    if (!description.is_object() || !description["functions"].is_array()) return false;
    // The list replaces the faults set before, it does not add to them. A location that no
    // function has changes nothing and still gives true.
    for (auto& f : description["functions"])
        if (f.value("location", "") == location) f["faults"] = faults;
    return testsupport::WriteFile(machine.RootFile("machine.json"), description.dump(2) + "\n");
}

bool AddOtherMakersFunctions(const Machine& machine, int count, bool mem64) {
    nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    if (!description.is_object() || !description["functions"].is_array()) return false;
    // The outer braces make an array of BAR objects; with one level less, the pairs of the single
    // 32-bit BAR would become one object instead of a list. The second 64-bit BAR has index 2
    // because a 64-bit BAR takes two BAR registers, here 0 and 1.
    const nlohmann::json bars =
        mem64 ? nlohmann::json{{{"index", 0}, {"kind", "mem64"}, {"size", "0x100000"}},
                               {{"index", 2}, {"kind", "mem64"}, {"size", "0x4000"}}}
              : nlohmann::json{{{"index", 0}, {"kind", "mem32"}, {"size", "0x4000"}}};
    for (int i = 0; i < count; ++i) {
        char location[32];
        // Eight functions to a device and 32 devices to a bus make 256 locations per bus. For i =
        // 300 the bus is 0x70 + 1, the device 37 % 32 = 5 and the function 4: "0000:71:05.4". Up
        // to 4096 functions stay below bus 0x80, where the copying helpers start.
        std::snprintf(location, sizeof location, "0000:%02x:%02x.%x", 0x70 + i / 256, (i / 8) % 32,
                      i % 8);
        description["functions"].push_back({{"location", location},
                                            {"vendor", "0x5A7E"},
                                            {"device", "0x1234"},
                                            {"class", "0x020000"},
                                            {"bars", bars}});
    }
    return testsupport::WriteFile(machine.RootFile("machine.json"), description.dump());
}

std::string MakeGigabitPortMachine(const Machine& machine, int ports) {
    if (!machine.ok()) return machine.error();
    // This must come before the copying, so that the flash-backed port does not count among the
    // ports.
    if (!DropFunctions(machine, [](const nlohmann::json& f) {
            return f.value("model", "") == "gqb-controller" && !f["memories"].contains("eeprom");
        }))
        return "cannot drop the flash-backed port";
    std::string error;
    // The port that stays is one of the count, hence ports - 1: for 4 ports, one original and
    // three copies. The memory files are copied, not linked, so a pass that writes one port's
    // EEPROM leaves the others' alone. The returned locations are not needed; the error text is
    // the result.
    ReplicateFunctions(machine, "gqb-controller", true, ports - 1, false, &error);
    return error;
}

std::string MakeMixedAdapterMachine(const Machine& machine, int adapters) {
    if (!machine.ok()) return machine.error();
    nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    if (!description.is_object() || !description["functions"].is_array())
        return "machine.json is no machine";
    std::vector<nlohmann::json> kinds;
    int count = 0;
    for (const auto& f : description["functions"]) {
        const std::string model = f.value("model", "");
        if (model.empty()) continue;
        // Every function with a model counts towards `adapters`, also those that are not copied
        // below.
        ++count;
        if (model.rfind("tenx-", 0) != 0 && model != "swq-host") kinds.push_back(f);
    }
    if (kinds.empty()) return "the example machine has no adapter to copy";
    // Copies only make up the difference: 10 adapters present and 100 wanted gives copies 0 to 89,
    // and a machine that already has enough gets none. The modulo goes through the kinds in turn,
    // so with five kinds copy 7 is of kinds[2].
    for (int copy = 0; count < adapters; ++copy, ++count) {
        nlohmann::json f = kinds[size_t(copy) % kinds.size()];
        char location[32];
        // Each copy is function 0 of its own device: copy 40 is at "0000:81:08.0".
        std::snprintf(location, sizeof location, "0000:%02x:%02x.0", (0x80 + copy / 32) & 0xFF,
                      copy % 32);
        f["location"] = location;
        // A copy starts without faults, even when its original has some.
        f.erase("faults");
        if (f.value("model", "") == "hqd-100g")
            for (auto& bar : f["bars"]) bar["kind"] = "mem64";
        for (auto& [name, memory] : f["memories"].items()) {
            const fs::path path(memory["file"].get<std::string>());
            const std::string linked = (path.parent_path() / ("copy" + std::to_string(copy) + "-" +
                                                              path.filename().string()))
                                           .string();
            std::error_code ec;
            // A link does not replace an existing name; the copy number in the name keeps the
            // copies of one call apart. A failure returns before machine.json is written, so the
            // description still names only the former adapters.
            fs::create_hard_link(machine.RootFile(path.string()), machine.RootFile(linked), ec);
            if (ec) return "cannot link " + path.string() + ": " + ec.message();
            memory["file"] = linked;
        }
        description["functions"].push_back(f);
    }
    if (!testsupport::WriteFile(machine.RootFile("machine.json"), description.dump() + "\n"))
        return "cannot write machine.json";
    return "";
}

// The result lists the originals first, then the copies round by round: two originals and three
// copies give eight locations. The memory files are made before machine.json is written, so a
// failed copy leaves the description as it was.
std::vector<std::string> ReplicateFunctions(const Machine& machine, const std::string& model,
                                            bool eeprom, int copies, bool linked,
                                            std::string* error) {
    nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    std::vector<nlohmann::json> originals;
    for (const auto& f : description["functions"])
        if (f.value("model", "") == model && (!eeprom || f["memories"].contains("eeprom")))
            originals.push_back(f);
    std::vector<std::string> locations;
    if (originals.empty()) {
        *error = "the example machine has no " + model;
        return locations;
    }
    for (const auto& f : originals) locations.push_back(f["location"]);
    for (int copy = 0; copy < copies; ++copy) {
        for (const auto& original : originals) {
            nlohmann::json f = original;
            std::string location = original["location"];
            char slot[16];
            // Two hexadecimal digits each for bus and device, with the mask holding the bus to
            // two, give exactly the five characters that the replacement below overwrites.
            std::snprintf(slot, sizeof slot, "%02x:%02x", (0x80 + copy / 32) & 0xFF, copy % 32);
            // Segment and function number stay, so the functions of one adapter land together in
            // the new slot: copy 33 of "0000:03:00.1" becomes "0000:81:01.1".
            location.replace(5, 5, slot);  // SSSS:BB:DD.F
            f["location"] = location;
            f.erase("faults");
            for (auto& [name, memory] : f["memories"].items()) {
                // A memory that names no file has nothing to duplicate and is taken over as it
                // stands.
                if (!memory.is_object() || !memory.contains("file")) continue;
                const std::string file = memory["file"];
                const fs::path path(file);
                const std::string copied = (path.parent_path() / ("copy" + std::to_string(copy) +
                                                                  "-" + path.filename().string()))
                                               .string();
                std::error_code ec;
                // Both ways fail on an existing name, so the chosen originals must not share a
                // memory file. With links, a write in place through one copy would show in the
                // original and in all its other copies.
                if (linked)
                    fs::create_hard_link(machine.RootFile(file), machine.RootFile(copied), ec);
                else
                    fs::copy_file(machine.RootFile(file), machine.RootFile(copied), ec);
                if (ec) {
                    *error = "cannot copy " + file + ": " + ec.message();
                    return {};
                }
                memory["file"] = copied;
            }
            description["functions"].push_back(f);
            locations.push_back(location);
        }
    }
    if (!testsupport::WriteFile(machine.RootFile("machine.json"), description.dump(2) + "\n"))
        *error = "cannot write machine.json";
    return locations;
}

// Puts only the driver and its version file in place, replacing earlier ones; no service, driver
// package or driver user is recorded.
bool Machine::InstallDriver() const {
    std::error_code ec;
    fs::copy_file(run_.file("kzdw32.sys"), DriverFile(), fs::copy_options::overwrite_existing, ec);
    fs::copy_file(run_.file("kzdw32.sys.version"), DriverFile() + ".version",
                  fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool Machine::SetAdministrator(bool administrator) const {
    nlohmann::json settings =
        nlohmann::json::parse(testsupport::ReadFile(RootFile("settings.json")), nullptr, false);
    // Settings that cannot be read start as an empty object; otherwise the other settings are
    // kept.
    if (!settings.is_object()) settings = nlohmann::json::object();
    settings["administrator"] = administrator;
    return testsupport::WriteFile(RootFile("settings.json"), settings.dump(2) + "\n");
}

std::string Machine::Violations() const {
    return testsupport::ModelViolations(root_.path());
}

void Machine::ClearViolations() const {
    testsupport::ClearModelViolations(root_.path());
}

bool Machine::ReplaceTool(const std::string& body) const {
    // The shell line is added here, so `body` holds only the commands. The script keeps the tool's
    // .exe name, and its first line makes the system run it with sh.
    return WriteExecutable(ToolFile(), "#!/bin/sh\n" + body);
}

Output RunProgram(const Machine& machine, const std::string& program,
                  const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env) {
    plat::ProcessSpec spec;
    spec.program = program;
    // The first argument is the program's own name, as argv[0] is by convention; the caller's
    // arguments follow it.
    spec.args = {program};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.extraEnv = env;
    // Every program started here gets the machine's root this way, so callers need not pass it.
    spec.extraEnv.emplace_back("ROMSMITH_ROOT", machine.root());
    spec.stdio = plat::ChildStdio::kCapture;
    Output out;
    plat::Process child;
    uint32_t error = 0;
    if (!child.Start(spec, &error)) {
        // exitCode keeps its initial -1, and the reason stands where a test looks for the
        // program's output.
        out.text = "cannot start " + program + ": error " + std::to_string(error);
        return out;
    }
    // A load that hangs fails the test instead of the suite. The limit is generous: a sanitizer
    // build on a loaded machine runs a long road many times slower than a plain one.
    if (!child.Wait(180000)) {
        // As with a failed start, exitCode stays -1; the output written so far is not returned.
        out.text = program + " did not end";
        return out;
    }
    out.exitCode = static_cast<int>(child.ExitCode());
    out.cpuSeconds = child.CpuSeconds();
    out.peakMiB = child.PeakMiB();
    out.out = child.Output();
    out.err = child.ErrorOutput();
    // The streams are captured apart and joined afterwards, so `text` does not show how their
    // lines were interleaved.
    out.text = out.out + out.err;
    return out;
}

Output RunHost(const Machine& machine, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env) {
    // The two directory options come before the caller's arguments. The root reaches the host
    // twice, here and through the environment that RunProgram sets.
    std::vector<std::string> all = {"--root", machine.root(), "--cwd", machine.run()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(machine, HostPath(), all, env);
}

}  // namespace e2e
