// A whole update of an example adapter's NVM, one benchmark per road, run by hand:
//   build/tests/bench_update [--benchmark_filter=Gigabit]
//
// Gigabit: the example machine's EEPROM-only gigabit port takes the example package's EEPROM
// image as the update library hands it over (after the detection and the read of the current
// contents, with the device's own words carried into the image), through the core's public
// functions. GigabitEveryWord writes an image that differs in every word, the rate of the road.
//
// Each reports the host CPU time per MiB written (the CPU column over bytes_per_second, bytes
// being the image bytes the update gave the part), the virtual time the simulated hardware took,
// the part's physical floor for those writes (one self-timed write cycle for each write command
// the part took: a word, or the words of one page) and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/pax/paxtestroot.h"

namespace {

constexpr uint32_t kUpdateFlags = 0x68000020;

std::vector<uint16_t> ReadEep(const std::string& path) {
    std::istringstream in(testsupport::ReadFile(path));
    std::vector<uint16_t> words;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream tokens(line.substr(0, line.find(';')));
        std::string token;
        while (tokens >> token) words.push_back(static_cast<uint16_t>(std::stoul(token, nullptr, 16)));
    }
    return words;
}

void Gigabit(benchmark::State& state, bool everyWord) {
    paxtest::Root root;
    std::vector<sim::FunctionSummary> functions;
    std::string error;
    std::string location;
    if (!root.ok() || !sim::ListRoot(root.path(), &functions, &error)) {
        state.SkipWithError("no example machine");
        return;
    }
    for (const auto& f : functions)
        if (f.model == "gqb-controller") location = f.location;
    std::vector<uint16_t> package =
        ReadEep(testsupport::BuildDir() + "/examples/package/f62_eeprom_1_40.eep");
    if (location.empty() || package.empty() || PaxInitializeOs() != PAX_SUCCESS) {
        state.SkipWithError("no gigabit port or package image");
        return;
    }
    sim::PciAddress address;
    sim::ParseLocation(location, &address);
    PaxDeviceLocation where{};
    where.LocationWord = sim::LocationWord(address);
    PaxAdapterHandle handle = nullptr;
    if (PaxInitializeAdapter(where, nullptr, &handle, kUpdateFlags) != PAX_SUCCESS) {
        state.SkipWithError("the port does not open");
        PaxShutdownOs();
        return;
    }
    auto* model = dynamic_cast<sim::dev::GqbController*>(sim::ProcessMachine()->Model(address));
    const sim::dev::SpiEeprom* part = model != nullptr ? model->spiEeprom() : nullptr;
    const uint64_t writesBefore = part != nullptr ? part->stats().writes : 0;
    const uint64_t startNs = sim::Clock::NowNs();
    PaxStatus status = PAX_SUCCESS;
    uint64_t bytes = 0;
    for (auto _ : state) {
        PaxManuallyDetectEeprom(handle);
        uint32_t words = 0;
        PaxGetEepromSize(handle, &words);
        std::vector<uint16_t> current(words);
        PaxReadEepromBuffer16(handle, 0, words, current.data());
        std::vector<uint16_t> image = package;
        image.resize(words, 0xFFFF);
        // The device's MAC address, part number, boot words and VPD, as the update keeps them.
        for (uint32_t w : {0u, 1u, 2u, 8u, 9u, 0x30u, 0x31u, 0x32u, 0x33u, 0x34u, 0x35u, 0x36u})
            image[w] = current[w];
        std::copy_n(current.begin() + current[0x2F], 128, image.begin() + current[0x2F]);
        if (everyWord)
            for (uint32_t w = 0x400 / 2; w < words; ++w) image[w] = static_cast<uint16_t>(~current[w]);
        for (uint32_t w = 0; w < words; ++w)
            if (everyWord || image[w] != current[w]) bytes += 2;
        status = PaxWriteEepromImage(handle, image.data(), words, 1,
                                     everyWord ? nullptr : current.data());
    }
    const double virtualSeconds = double(sim::Clock::NowNs() - startNs) / 1e9;
    const uint64_t writes = part != nullptr ? part->stats().writes - writesBefore : 0;
    const double floor = double(writes) * (part != nullptr ? part->part().writeUs : 0) / 1e6;
    PaxReleaseAdapter(handle);
    PaxShutdownOs();
    sim::UnloadProcessMachine();
    if (status != PAX_SUCCESS || writes == 0) {
        state.SkipWithError("the image was not written");
        return;
    }
    state.counters["part_writes"] = double(writes);
    state.counters["virtual_s"] = virtualSeconds;
    state.counters["floor_s"] = floor;
    state.counters["virtual_to_floor"] = virtualSeconds / floor;
    state.SetBytesProcessed(int64_t(bytes));
}

void GigabitUpdate(benchmark::State& state) {
    Gigabit(state, false);
}
void GigabitEveryWord(benchmark::State& state) {
    Gigabit(state, true);
}

BENCHMARK(GigabitUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GigabitEveryWord)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
