// A whole update of machines of many adapters through the exports, as a firmware-update program
// runs it: the romsmith host discovers the example package's adapters on a copy of the example
// machine with N gigabit EEPROM ports (its own and N - 1 copies), then updates them from that
// discovery. Beyond the library's table of 128 open adapters the passes name the others as not
// opened; "updated" says how many ports the update wrote.
//   bench_update --benchmark_filter=ManyAdapters
//
// The Time column is the host CPU time of the update run (the romsmith process, with the
// discovery before it left out); "CPU s per adapter" divides it by the ports updated. "peak MiB" is
// the update run's own peak resident memory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void ManyAdapters(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    e2e::Machine machine(e2e::Machine::kFamilies, "gqb-controller");
    const std::string error = e2e::MakeGigabitPortMachine(machine, adapters);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string discovery = machine.RunFile("discovery.xml");
    const std::string log = machine.RunFile("update.log");
    e2e::Output found =
        e2e::RunHost(machine, {"discover", "--package", e2e::ExamplePackage(), "--out", discovery});
    if (found.exitCode != 0 && found.exitCode != 4) {
        state.SkipWithError(("discovery answered " + std::to_string(found.exitCode)).c_str());
        return;
    }
    e2e::Output run;
    double cpu = 0;
    for (auto _ : state) {
        run = e2e::RunHost(machine, {"--log", log, "flash-with-file", "--discovery", discovery,
                                     "--package", e2e::ExamplePackage()});
        cpu = run.cpuSeconds;
        state.SetIterationTime(cpu);
    }
    const size_t updated = Count(testsupport::ReadFile(log), "EEPROM update successful");
    if (updated == 0)
        state.SkipWithError(
            ("nothing updated; the update answered " + std::to_string(run.exitCode)).c_str());
    state.counters["adapters"] = adapters;
    state.counters["updated"] = double(updated);
    state.counters["CPU s per adapter"] = updated != 0 ? cpu / double(updated) : 0;
    state.counters["peak MiB"] = run.peakMiB;
}
BENCHMARK(ManyAdapters)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
