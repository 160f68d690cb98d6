// A whole discovery pass of the update library on a simulated machine with many adapters of the
// NVM test family (a MAC type of the device-configuration table): the pass of
// oem_do_discovery_with_files from the adapter list to the written discovery XML, with logging
// on as a firmware-update program runs it.
//   Adapters/128    the goal: 128 adapters, one function each
//   Functions/N     N functions of two-function network adapters: 64 test adapters (128 ports,
//                   as many as the core opens at once) and another maker's adapters, which no
//                   family claims, for the rest; to see how the pass grows with the functions
//
//   bench_discovery [benchmark flags]
//
// The CPU column is the host CPU time of the whole process for one pass (the benchmark runs
// each size once); the "per function" counter divides it by the number of functions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rsl/rsl_front_end.h"
#include "tests/rsl/rsl_machine.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

constexpr char kComponentFile[] =
    "<?xml version=\"1.0\"?>\n<qtz_package schemaVersion=\"1.0\">\n"
    "  <version type_of_change=\"0\" revision=\"A\" value=\"1.0.0\"/>\n</qtz_package>\n";
constexpr char kConfig[] =
    "CONFIG VERSION: 1.11.0\nBEGIN DEVICE\n    DEVICENAME: Romsmith test adapter\n"
    "    VENDOR: 7A5C\n    DEVICE: 7E57\n    SUBVENDOR: 7A5C\n    SUBDEVICE: 0001\n"
    "END DEVICE\n";

std::u16string W(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

constexpr uint32_t kMaxOpenPorts = 128;  // the core's adapter table
constexpr uint16_t kOtherMaker = 0x5A5A;

// `count` functions, `perAdapter` functions to a device, 32 devices to a bus from bus 1; the
// first 128 are test adapters.
std::vector<rsltest::Function> MachineFunctions(uint32_t count, uint32_t perAdapter) {
    std::vector<rsltest::Function> functions;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t adapter = i / perAdapter;
        char location[32];
        std::snprintf(location, sizeof location, "0000:%02x:%02x.%x", 1 + adapter / 32,
                      adapter % 32, i % perAdapter);
        rsltest::Function f;
        f.location = location;
        if (i < kMaxOpenPorts) {
            f.eeprom = rsltest::Eeprom({{0x2D, 0x0100}, {0x2E, 0x8000}});
        } else {
            f.vendor = kOtherMaker;
            f.device = 0x0100;
            f.model = false;
        }
        functions.push_back(f);
    }
    return functions;
}

void Discovery(benchmark::State& state, uint32_t count, uint32_t perAdapter) {
    paxtest::NvmFamily::Options options;
    options.macType = 0x30002;
    options.eTrackWord = 0x2D;
    rsltest::Machine machine(MachineFunctions(count, perAdapter), options, 3);
    if (!machine.ok()) {
        state.SkipWithError(machine.error().c_str());
        return;
    }
    testsupport::TempDir package, run;
    testsupport::WriteFile(package.file("zeboromsmith.cfg"), kConfig);
    testsupport::WriteFile(run.file("QZ000001.xml"), kComponentFile);
    fs::path saved = fs::current_path();
    fs::current_path(run.path());
    RslGetDebugInfo(W(run.file("discovery.log")).c_str());
    std::u16string out = W(run.file("discovery.xml"));
    std::u16string directory = W(package.path() + "/");
    int32_t result = 0;
    for (auto _ : state) result = RslDoDiscoveryWithFiles(out.c_str(), directory.c_str());
    fs::current_path(saved);
    if (result != 0) state.SkipWithError(("discovery answered " + std::to_string(result)).c_str());
    state.counters["functions"] = count;
    state.counters["per function"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

void Adapters(benchmark::State& state) {
    Discovery(state, static_cast<uint32_t>(state.range(0)), 1);
}
BENCHMARK(Adapters)->Arg(128)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void Functions(benchmark::State& state) {
    Discovery(state, static_cast<uint32_t>(state.range(0)), 2);
}
BENCHMARK(Functions)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
