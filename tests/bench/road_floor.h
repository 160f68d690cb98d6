// The floor of a road's own algorithm, beside the part's physical floor, for the update benches.
//
// A road's virtual time is made of three things: the waits its algorithm asks the driver for
// (the prescribed settle and clock times, and the polls that wait for the part's erases and
// programs at the part's own timings, in the algorithm's poll steps), the bus time of its
// register accesses, and the transaction times the device models charge for themselves (a
// configuration transaction, a flash window's stall). The first is the algorithm's floor: what
// the road takes when every register access and every model transaction is free. The rest is
// where the time above that floor goes.
//
// Run under callgrind (scripts/bench-instructions), a road's span counts its own instructions:
// Start zeroes the counts and Stop dumps them under the road's name, so the set-up of the
// machine and the library around the span is left out. Outside valgrind both are a few
// instructions.
#pragma once

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/driver/driver.h"
#include "platform/sim/clock.h"

namespace benchroad {

// The virtual clock and the waits asked for so far.
struct Mark {
    uint64_t virtualNs;
    uint64_t waitNs;
};

inline Mark Now() {
    return {sim::Clock::NowNs(), pdrv::RequestedDelayNs()};
}

// The marks of a road's measured span (the host CPU time's span too).
inline Mark Start() {
    CALLGRIND_ZERO_STATS;
    return Now();
}
inline Mark Stop(const std::string& road) {
    const Mark m = Now();
    const std::string name = "road " + road;  // alive until the request has been made
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    return m;
}

struct Row {
    std::string road;
    double cpuPerMiB;
    double mib;  // the bytes the per-MiB figures count, in MiB
    uint64_t virtualNs;
    uint64_t waitNs;  // the algorithm's floor
    double physicalFloorSeconds;
};

inline std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// Sets the algorithm floor's counters of a road measured from `start` to `end` and keeps its row
// for the summary. mib <= 0: the road has no per-MiB figure.
inline void Record(benchmark::State& state, const std::string& road, Mark start, Mark end,
                   double physicalFloorSeconds, double cpuSeconds, double mib) {
    const uint64_t virtualNs = end.virtualNs - start.virtualNs;
    const uint64_t waitNs = end.waitNs - start.waitNs;
    const double algorithm = double(waitNs) / 1e9;
    state.counters["alg_floor_s"] = algorithm;
    state.counters["virtual_to_alg_floor"] =
        algorithm > 0 ? double(virtualNs) / 1e9 / algorithm : 0;
    Rows().push_back({road, mib > 0 ? cpuSeconds / mib : -1, mib > 0 ? mib : 0, virtualNs, waitNs,
                      physicalFloorSeconds});
}

inline std::string Seconds(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu",
                  static_cast<unsigned long long>(ns / 1000000000),
                  static_cast<unsigned long long>(ns / 1000 % 1000000));
    return text;
}

// Every road's figures after the run, the virtual times to the microsecond: the MiB its per-MiB
// figures count, the physical floor and the algorithm's, the ratio of the virtual time to each,
// and the time above the algorithm's floor (register accesses and the models' transactions).
inline void PrintSummary() {
    if (Rows().empty()) return;
    std::printf("\n%-18s %10s %9s %14s %10s %8s %14s %8s %12s\n", "road", "cpu_s/MiB", "MiB",
                "virtual_s", "phys_floor", "ratio", "alg_floor_s", "ratio", "above_alg_s");
    for (const Row& r : Rows()) {
        const double virtualSeconds = double(r.virtualNs) / 1e9;
        const double algorithm = double(r.waitNs) / 1e9;
        char cpu[16] = "-";
        char mib[16] = "-";
        if (r.cpuPerMiB >= 0) std::snprintf(cpu, sizeof cpu, "%.3f", r.cpuPerMiB);
        if (r.mib > 0) std::snprintf(mib, sizeof mib, "%.4f", r.mib);
        std::printf("%-18s %10s %9s %14s %10.3f %8.3f %14s %8.4f %12s\n", r.road.c_str(), cpu, mib,
                    Seconds(r.virtualNs).c_str(), r.physicalFloorSeconds,
                    r.physicalFloorSeconds > 0 ? virtualSeconds / r.physicalFloorSeconds : 0,
                    Seconds(r.waitNs).c_str(), algorithm > 0 ? virtualSeconds / algorithm : 0,
                    Seconds(r.virtualNs - r.waitNs).c_str());
    }
}

}  // namespace benchroad
