// End-to-end support: a simulated machine (the example root) with the directory the
// firmware-update program runs in, and runs of the romsmith host on it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_root.h"

namespace e2e {

std::string LibraryPath();  // build/lib/libromsmithw32.so
std::string HostPath();     // build/bin/romsmith
// The build's example package (build/examples/package) as a directory of this test process: its
// files linked to the build's, so that what a pass writes into its package directory (the
// switch host's kept flash) stays with the test and no test finds another's.
std::string ExamplePackage();
// The same for another package directory of the build (its path).
std::string PrivatePackage(const std::string& directory);
constexpr const char* kDriverWindowsPath = "C:\\Windows\\System32\\drivers\\kzdw32.sys";
constexpr const char* kComponentFile = "QZ012811.xml";

// The example machine in a root of its own, and a run directory that holds what build/lib
// holds beside the library: the driver files and the component package file.
//
// By default the machine keeps only its test adapter: no adapter of a family the update library
// supports, the machine the tests of the library's own behaviour (arguments, files, loading,
// texts) are written for. kFamilies keeps the example's family adapters, for the update roads;
// with a model name or prefix ("tenx-"), only that family's adapters beside the test adapter, so
// that one road's results (the program's exit code, what a second update finds) do not depend on
// the others.
class Machine {
  public:
    enum Adapters { kTestAdapterOnly, kFamilies };
    explicit Machine(Adapters adapters = kTestAdapterOnly, const std::string& models = "");
    // A machine of the repair programs' boards (as simctl names them, "vornak:placeholder-serial")
    // beside the host bridge, with the driver installed, as the repair programs need it.
    explicit Machine(const std::vector<std::string>& boards);
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const std::string& root() const { return root_.path(); }
    const std::string& run() const { return run_.path(); }
    std::string RootFile(const std::string& relative) const { return root_.file(relative); }
    std::string RunFile(const std::string& relative) const { return run_.file(relative); }
    std::string DriverFile() const { return RootFile("C/Windows/System32/drivers/kzdw32.sys"); }
    std::string ToolFile() const { return RootFile("C/Windows/System32/pnputil.exe"); }

    // Installs the driver file into the machine's driver directory, as an earlier setup would.
    bool InstallDriver() const;
    bool SetAdministrator(bool administrator) const;
    // Replaces the machine's driver-store tool by a shell script with this body.
    bool ReplaceTool(const std::string& body) const;
    // The rules of the hardware the passes broke so far, as the device models told them (a
    // line each: location and what; the first eight and a count), "" when none; and that list
    // emptied.
    std::string Violations() const;
    void ClearViolations() const;
    // The test breaks this rule on purpose (TempDir::ExpectViolation).
    void ExpectViolation(const std::string& text) const { root_.ExpectViolation(text); }

  private:
    void CopyRunFiles();

    testsupport::TempDir root_;
    testsupport::TempDir run_;
    std::string error_;
};

struct Output {
    int exitCode = -1;
    std::string text;  // standard output, then standard error
    std::string out, err;
    double cpuSeconds = 0;  // the program's own processor time and peak resident memory
    double peakMiB = 0;
};

// romsmith --root <root> --cwd <run> ARGS, with extra environment variables.
Output RunHost(const Machine& machine, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {});
// Any program of the build, with the machine's root.
Output RunProgram(const Machine& machine, const std::string& program,
                  const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {});

// The file of the memory `memory` of the function at `location` in machine.json; empty when it
// has none.
std::string MemoryFile(const Machine& machine, const std::string& location,
                       const std::string& memory = "flash");

// Takes out of the machine the functions `drop` is true for (an adapter whose road a test does not
// drive, so that its results stay out of the pass's result).
bool DropFunctions(const Machine& machine, const std::function<bool(const nlohmann::json&)>& drop);

// The faults of the function at `location` in machine.json, for the runs that follow (none: an
// empty list).
bool SetFaults(const Machine& machine, const std::string& location,
               const std::vector<std::string>& faults);

// The machine's functions of `model` (and, when `eeprom`, only those with an EEPROM), copied
// `copies` times, each copy in a slot of its own (32 to a bus from bus 0x80, same function
// numbers), with copies of its memory files or hard links to them when `linked` (for passes that
// only read them); the machine's own functions of that model stay. The locations of all of them;
// empty with `error` set on failure.
std::vector<std::string> ReplicateFunctions(const Machine& machine, const std::string& model,
                                            bool eeprom, int copies, bool linked,
                                            std::string* error);

// `count` functions of another maker added to the machine, one to a location from bus 0x70, with
// two 64-bit memory BARs (1 MiB and 16 KiB) when `mem64`, else one 32-bit BAR of 16 KiB: functions
// that every pass lists and no family claims. False when machine.json cannot be rewritten.
bool AddOtherMakersFunctions(const Machine& machine, int count, bool mem64);

// A machine of `ports` gigabit ports with an EEPROM: the flash-backed gigabit port taken out and
// the EEPROM ones copied, with copies of their memory files, up to that count. Empty, or why not.
std::string MakeGigabitPortMachine(const Machine& machine, int ports);

// A machine of `adapters` adapters of the example's kinds: the example's own (a kFamilies
// machine) and copies, one to a slot from bus 0x80, of those whose windows let thousands fit the
// address spaces, in turn: the test adapter, the 40 GbE adapter, the two gigabit ports and the
// 100 GbE adapter (its window a 64-bit one); the 10 GbE ports and the switch host, with 32-bit
// windows of 4 to 64 MiB, are the example's alone. The copies' memory files are hard links to the
// example's (for passes that only read them). Empty, or why not.
std::string MakeMixedAdapterMachine(const Machine& machine, int adapters);

// What loads of the library can leave installed on the machine: the files of the driver and INF
// directories, the packages of the driver store, the driver's service, the record of a driver a
// load installed and the driver's users. The same text before a run and after it when the run
// left nothing installed.
std::string InstalledState(const Machine& machine);

bool Contains(const std::string& text, const std::string& part);
bool WriteExecutable(const std::string& path, const std::string& content);

}  // namespace e2e
