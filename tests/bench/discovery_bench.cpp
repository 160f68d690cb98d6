// A whole discovery pass of the update library on a simulated machine with many adapters of the
// NVM test family (a MAC type of the device-configuration table): the pass of
// oem_do_discovery_with_files from the adapter list to the written discovery XML, with logging
// on as a firmware-update program runs it.
//   Adapters/N      N adapters of one function each (1 to 1000): beyond the core's
//                   table of 128 open adapters the pass names the others as not opened and
//                   answers 4; the "opened" counter says how many it listed
//   Functions/N     N functions of two-function network adapters: 64 test adapters (128 ports,
//                   as many as the core opens at once) and another maker's adapters, which no
//                   family claims, for the rest; to see how the pass grows with the functions
//   Host...         the romsmith host's pass on large copies of the example machine
//                   (discovery_bench_host.cpp)
//
//   bench_discovery [benchmark flags]
//
// The CPU column is the host CPU time of the whole process for one pass (the benchmark runs
// each size once); the "per function" counter divides it by the number of functions. "peak MiB"
// is the process's peak resident memory during the pass (the machine's models included), "MiB
// per function" what the pass added to the memory it started with, over the functions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The process's resident memory ("VmRSS") or its peak since the last ResetPeak ("VmHWM"), MiB.
double StatusMiB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kib = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kib = std::strtod(line + length + 1, nullptr);
    std::fclose(f);
    return kib / 1024.0;
}
void ResetPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// `count` functions, `perAdapter` functions to a device, 32 devices to a bus from bus 1; the
// first `testAdapters` are test adapters.
std::vector<rsltest::Function> MachineFunctions(uint32_t count, uint32_t perAdapter,
                                                uint32_t testAdapters) {
    std::vector<rsltest::Function> functions;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t adapter = i / perAdapter;
        char location[32];
        std::snprintf(location, sizeof location, "0000:%02x:%02x.%x", 1 + adapter / 32,
                      adapter % 32, i % perAdapter);
        rsltest::Function f;
        f.location = location;
        if (i < testAdapters) {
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

void Discovery(benchmark::State& state, uint32_t count, uint32_t perAdapter,
               uint32_t testAdapters) {
    paxtest::NvmFamily::Options options;
    options.macType = 0x30002;
    options.eTrackWord = 0x2D;
    rsltest::Machine machine(MachineFunctions(count, perAdapter, testAdapters), options, 3);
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
    const double before = StatusMiB("VmRSS");
    ResetPeak();
    for (auto _ : state) result = RslDoDiscoveryWithFiles(out.c_str(), directory.c_str());
    const double peak = StatusMiB("VmHWM");
    fs::current_path(saved);
    // More test adapters than the table holds: the pass lists what it opened and answers 4.
    const int32_t expected = testAdapters > kMaxOpenPorts ? 4 : 0;
    if (result != expected)
        state.SkipWithError(("discovery answered " + std::to_string(result)).c_str());
    const std::string xml = testsupport::ReadFile(run.file("discovery.xml"));
    uint32_t opened = 0;
    for (size_t at = xml.find("<devid"); at != std::string::npos; at = xml.find("<devid", at + 1))
        ++opened;
    state.counters["functions"] = count;
    state.counters["opened"] = opened;
    state.counters["peak MiB"] = peak;
    state.counters["MiB per function"] = (peak - before) / count;
    state.counters["per function"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Adapters(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Discovery(state, count, 1, count);
}
BENCHMARK(Adapters)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(1000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void Functions(benchmark::State& state) {
    Discovery(state, static_cast<uint32_t>(state.range(0)), 2, kMaxOpenPorts);
}
BENCHMARK(Functions)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
