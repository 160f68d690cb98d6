// A whole discovery pass of the romsmith host, a program of its own as a firmware-update program
// runs it, on copies of the example machine grown large:
//   HostFunctions/N  N functions of another maker beside the example's adapters, each with two
//                    64-bit memory BARs, as the machine of ten thousand functions of the
//                    end-to-end tests: the device keys the registry generates grow with them
//   HostAdapters/N   N gigabit EEPROM ports (the example's and N - 1 copies, each with a memory
//                    file of its own), as bench_update's ManyAdapters: beyond the library's table
//                    of 128 open adapters the pass names the others as not opened and answers 4
//   HostMixed/N      N adapters of the example's kinds (the example's and copies of the test
//                    adapter, the 40 GbE, the two gigabit ports and the 100 GbE, in turn, with
//                    their memory files linked): what a machine of many adapters costs beyond the
//                    128 the pass opens
//
//   bench_discovery --benchmark_filter=Host
//
// The Time column is the host CPU time of the first discovery on the machine (the one that
// writes the registry's device keys), "again CPU s" that of a second one; "peak MiB" is the
// first pass's own peak resident memory. "registry MiB" is what the registry's files hold after
// the first pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

double RegistryMiB(const e2e::Machine& machine) {
    double bytes = 0;
    for (const char* file : {"registry.json", ".registry.journal"}) {
        std::error_code ec;
        const auto size = fs::file_size(machine.RootFile(file), ec);
        if (!ec) bytes += double(size);
    }
    return bytes / (1024.0 * 1024.0);
}

// Two discoveries on the machine, the first one measured as the iteration.
void Discover(benchmark::State& state, const e2e::Machine& machine, int expected) {
    const std::string out = machine.RunFile("discovery.xml");
    const std::vector<std::string> args = {"discover", "--package", e2e::ExamplePackage(), "--out",
                                           out};
    e2e::Output run;
    double cpu = 0;
    for (auto _ : state) {
        run = e2e::RunHost(machine, args);
        cpu = run.cpuSeconds;
        state.SetIterationTime(cpu);
    }
    if (run.exitCode != expected) {
        state.SkipWithError(("discovery answered " + std::to_string(run.exitCode)).c_str());
        return;
    }
    const double registry = RegistryMiB(machine);
    const double firstPeak = run.peakMiB;
    run = e2e::RunHost(machine, args);
    state.counters["again CPU s"] = run.cpuSeconds;
    state.counters["peak MiB"] = firstPeak;
    state.counters["registry MiB"] = registry;
}

void HostFunctions(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    e2e::Machine machine(e2e::Machine::kFamilies);
    if (!machine.ok()) {
        state.SkipWithError(machine.error().c_str());
        return;
    }
    if (!e2e::AddOtherMakersFunctions(machine, count, true)) {
        state.SkipWithError("cannot write machine.json");
        return;
    }
    Discover(state, machine, 0);
    state.counters["functions"] = double(
        nlohmann::json::parse(testsupport::ReadFile(machine.RootFile("machine.json")))["functions"]
            .size());
}
BENCHMARK(HostFunctions)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void HostAdapters(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    e2e::Machine machine(e2e::Machine::kFamilies, "gqb-controller");
    const std::string error = e2e::MakeGigabitPortMachine(machine, adapters);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // More ports than the table holds: the pass lists what it opened and answers 4.
    Discover(state, machine, adapters > 128 ? 4 : 0);
    state.counters["adapters"] = adapters;
}
BENCHMARK(HostAdapters)
    ->Arg(256)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void HostMixed(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    e2e::Machine machine(e2e::Machine::kFamilies);
    const std::string error = e2e::MakeMixedAdapterMachine(machine, adapters);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Discover(state, machine, adapters > 128 ? 4 : 0);
    state.counters["adapters"] = adapters;
}
BENCHMARK(HostMixed)->Arg(1000)->Arg(4000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
