// A longer sweep of hostile package images per family than the end-to-end test's seeded sample:
// each image taken through the romsmith host on a machine of the family's adapter (the bad image,
// then the good one, plain, else forced, then the good one again and a discovery), with the
// counts of how each ended. Every image must end refused or brought back; "not brought back"
// counts those that left an adapter no update brings back, and each is printed with its edits.
//   ROMSMITH_HOSTILE_IMAGES=N ROMSMITH_HOSTILE_SEED=S bench_hostile --benchmark_filter=forty_gig
// N images per family (500 by default) from seed S (a seed other than the test's, 106, so that
// the sweep reaches images the test does not).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/hostile_images.h"

namespace {

void Sweep(benchmark::State& state, const char* family) {
    const hostile::Family& f = hostile::FamilyNamed(family);
    hostile::HostileImages h(f);
    const std::string setup = h.SetUp();
    if (!setup.empty()) {
        state.SkipWithError(setup.c_str());
        return;
    }
    int count = 500;
    uint32_t seed = 2106;
    if (const char* n = std::getenv("ROMSMITH_HOSTILE_IMAGES")) count = std::atoi(n);
    if (const char* n = std::getenv("ROMSMITH_HOSTILE_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(n, nullptr, 0));
    int endings[4] = {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::vector<hostile::Edit>& edits :
             hostile::Sample(f, h.packageImage_, seed, count)) {
            std::string said;
            const hostile::HostileImages::Ending ending = h.Road(edits, &said);
            ++endings[static_cast<int>(ending)];
            if (ending == hostile::HostileImages::Ending::kBricked)
                std::cout << f.name << ": " << hostile::Describe(edits) << hostile::NameOf(ending)
                          << "\n";
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["images"] = count;
    state.counters["refused"] = endings[0];
    state.counters["brought back"] = endings[1];
    state.counters["by --force"] = endings[2];
    state.counters["not brought back"] = endings[3];
    std::cout << f.name << ": " << count << " images from seed " << seed << ", " << endings[0]
              << " refused, " << endings[1] << " brought back, " << endings[2]
              << " brought back by --force, " << endings[3] << " not brought back\n";
    if (endings[3] != 0) state.SkipWithError("an image left an adapter no update brings back");
}

BENCHMARK_CAPTURE(Sweep, gigabit_f68, "gigabit_f68")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Sweep, ten_gig_yimda, "ten_gig_yimda")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Sweep, ten_gig_yorva, "ten_gig_yorva")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Sweep, forty_gig, "forty_gig")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Sweep, switch_host, "switch_host")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
