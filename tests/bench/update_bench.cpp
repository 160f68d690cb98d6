// A whole update of an example adapter's NVM, one benchmark per road, run by hand:
//   build/tests/bench_update [--benchmark_filter=Gigabit|Yimda|Yorva|SwitchHost]
//
// Gigabit: the example machine's EEPROM-only gigabit port takes the example package's EEPROM
// image as the update library hands it over (after the detection and the read of the current
// contents, with the device's own words carried into the image), through the core's public
// functions. GigabitEveryWord writes an image that differs in every word, the rate of the road.
//
// GigabitFlash: the example machine's flash-backed gigabit port (a Sabri part) takes the example
// package's flash image through the shared-image write the update library uses (flags
// 0x8000000A): the option ROM and the firmware module by module, the firmware's authentication,
// the shadow RAM and its commit. Its floor is the part's: the sector erases the update made and
// the page programs that write those sectors again in whole pages.
// Yimda and Yorva: the example machine's 10 GbE ports take the example package's flash image
// through the family's image write as the update library calls it (PaxWriteSharedFlashImageEx
// with the library's flags): on Yimda the Shadow RAM through the register interface and its
// commit, the firmware into the free area and the pointer swap, every flash command through FLA;
// on Yorva every module through the firmware's flash commands, authenticated and applied.
//
// Each reports the host CPU time per MiB written (the CPU column over bytes_per_second, bytes
// being the image bytes the update gave the part; cpu_s_per_MiB for the flash roads, where they
// are the bytes the part programmed), the virtual time the simulated hardware took, the part's
// physical floor for those writes (an EEPROM: one self-timed write cycle for each write command
// the part took, a word or the words of one page; a flash: its fastest erase covering the bytes
// it erased plus one page program per page programmed) and their ratio, and the floor of the
// road's own algorithm (road_floor.h: the waits it asks for) with its ratio. A summary after the
// run gives every road's figures with the virtual times to the microsecond.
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
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/swq/swq_model.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/bench/road_floor.h"
#include "tests/bench/update_road.h"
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
        while (tokens >> token)
            words.push_back(static_cast<uint16_t>(std::stoul(token, nullptr, 16)));
    }
    return words;
}

void Gigabit(benchmark::State& state, bool everyWord) {
    paxtest::Root root;
    const std::string location =
        root.ok() ? benchroad::LocationOf(root.path(), "gqb-controller") : "";
    std::vector<uint16_t> package =
        ReadEep(testsupport::BuildDir() + "/examples/package/f62_eeprom_1_40.eep");
    if (location.empty() || package.empty()) {
        state.SkipWithError("no gigabit port or package image");
        return;
    }
    benchroad::OpenAdapter adapter(state, location, kUpdateFlags);
    if (!adapter) return;
    const PaxAdapterHandle handle = adapter.handle();
    auto* model = dynamic_cast<sim::dev::GqbController*>(adapter.model());
    const sim::dev::SpiEeprom* part = model != nullptr ? model->spiEeprom() : nullptr;
    const uint64_t writesBefore = part != nullptr ? part->stats().writes : 0;
    const uint64_t startNs = sim::Clock::NowNs();
    const benchroad::Mark start = benchroad::Start();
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
            for (uint32_t w = 0x400 / 2; w < words; ++w)
                image[w] = static_cast<uint16_t>(~current[w]);
        for (uint32_t w = 0; w < words; ++w)
            if (everyWord || image[w] != current[w]) bytes += 2;
        status = PaxWriteEepromImage(handle, image.data(), words, 1,
                                     everyWord ? nullptr : current.data());
    }
    const double virtualSeconds = double(sim::Clock::NowNs() - startNs) / 1e9;
    const char* road = everyWord ? "GigabitEveryWord" : "GigabitUpdate";
    const benchroad::Mark end = benchroad::Stop(road);
    const uint64_t writes = part != nullptr ? part->stats().writes - writesBefore : 0;
    const double floor = double(writes) * (part != nullptr ? part->part().writeUs : 0) / 1e6;
    if (status != PAX_SUCCESS || writes == 0) {
        state.SkipWithError("the image was not written");
        return;
    }
    benchroad::Record(state, road, start, end, floor, 0, 0);
    state.counters["part_writes"] = double(writes);
    benchroad::FloorCounters(state, virtualSeconds, floor);
    state.SetBytesProcessed(int64_t(bytes));
}

void GigabitUpdate(benchmark::State& state) {
    Gigabit(state, false);
}
void GigabitEveryWord(benchmark::State& state) {
    Gigabit(state, true);
}

void GigabitFlash(benchmark::State& state) {
    paxtest::Root root;
    const std::string location =
        root.ok() ? benchroad::LocationOf(root.path(), "gqb-controller", "flash") : "";
    const std::string package =
        testsupport::ReadFile(testsupport::BuildDir() + "/examples/package/f68_flash_3_02.bin");
    if (location.empty() || package.empty()) {
        state.SkipWithError("no flash-backed gigabit port or package image");
        return;
    }
    benchroad::OpenAdapter adapter(state, location, kUpdateFlags);
    if (!adapter) return;
    const PaxAdapterHandle handle = adapter.handle();
    auto* model = dynamic_cast<sim::dev::GqbController*>(adapter.model());
    sim::dev::SpiFlash* part =
        model != nullptr && model->sabri() != nullptr ? model->sabri()->part() : nullptr;
    if (part == nullptr) {
        state.SkipWithError("the port has no flash");
        return;
    }
    const sim::dev::SpiFlash::Stats before = part->stats();
    const uint64_t startNs = sim::Clock::NowNs();
    const benchroad::Mark start = benchroad::Start();
    const double startCpu = benchroad::ProcessCpuSeconds();
    PaxStatus status = PAX_SUCCESS;
    for (auto _ : state)
        status = PaxWriteSharedFlashImageEx(
            handle, package.data(), static_cast<uint32_t>(package.size()), 0x8000000A, nullptr);
    const double cpu = benchroad::ProcessCpuSeconds() - startCpu;
    const double virtualSeconds = double(sim::Clock::NowNs() - startNs) / 1e9;
    const benchroad::Mark end = benchroad::Stop("GigabitFlash");
    const uint64_t programs = part->stats().programs - before.programs;
    const uint64_t erases = part->stats().erases - before.erases;
    const sim::dev::SpiEraseOp* sector = benchroad::EraseOf(part->part(), 4096);
    const uint32_t sectorUs = sector != nullptr ? sector->timeUs : 0;
    // The floor writes the erased sectors again in whole pages.
    const uint64_t pages = erases * 4096 / part->part().pageSize;
    const double floor = (double(pages) * part->part().programUs + double(erases) * sectorUs) / 1e6;
    if (status != PAX_SUCCESS || programs == 0) {
        state.SkipWithError("the image was not written");
        return;
    }
    benchroad::Record(state, "GigabitFlash", start, end, floor, cpu,
                      double(erases) * 4096 / (1024.0 * 1024.0));
    state.counters["part_programs"] = double(programs);
    state.counters["part_erases"] = double(erases);
    benchroad::FloorCounters(state, virtualSeconds, floor);
    // The bytes the erases cleared for the new contents: what the update wrote.
    state.SetBytesProcessed(int64_t(erases * 4096));
}

BENCHMARK(GigabitUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GigabitFlash)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GigabitEveryWord)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- 10 GbE ------------------------------------------------------------------------------

constexpr uint32_t kSharedImageFlags = 0x8000000A;  // the update library's Shadow RAM write

// The part's own minimum for erasing `erased` and programming `programmed` bytes, in seconds.
double FlashFloorSeconds(const sim::dev::SpiFlashPart& part, uint64_t erased, uint64_t programmed) {
    double erase = 0;
    bool first = true;
    for (const sim::dev::SpiEraseOp& op : part.erases) {
        if (op.opcode == 0 || op.size == 0) continue;
        const double seconds = double((erased + op.size - 1) / op.size) * op.timeUs / 1e6;
        if (first || seconds < erase) erase = seconds;
        first = false;
    }
    const double pages = double((programmed + part.pageSize - 1) / part.pageSize);
    return erase + pages * part.programUs / 1e6;
}

// A whole image through the family's shared image write, as the update library calls it, on the
// example machine's function of this model; its SPI part found by flashOf.
void FlashRoad(benchmark::State& state, const char* road, const char* modelName,
               const char* imageFile, uint32_t eTrack, uint32_t flags,
               sim::dev::SpiFlash* (*flashOf)(sim::Device*)) {
    paxtest::Root root;
    const std::string location = root.ok() ? benchroad::LocationOf(root.path(), modelName) : "";
    const std::string text =
        testsupport::ReadFile(testsupport::BuildDir() + "/examples/package/" + imageFile);
    const std::vector<uint8_t> image(text.begin(), text.end());
    if (location.empty() || image.empty()) {
        state.SkipWithError("no such adapter or package image");
        return;
    }
    benchroad::OpenAdapter adapter(state, location, kUpdateFlags);
    if (!adapter) return;
    const PaxAdapterHandle handle = adapter.handle();
    sim::dev::SpiFlash* flash = flashOf(adapter.model());
    if (flash == nullptr) {
        state.SkipWithError("the port has no flash");
        return;
    }
    const sim::dev::SpiFlash::Stats before = flash->stats();
    const uint64_t startNs = sim::Clock::NowNs();
    const benchroad::Mark start = benchroad::Start();
    const double startCpu = benchroad::ProcessCpuSeconds();
    PaxStatus status = PAX_SUCCESS;
    for (auto _ : state) {
        status = PaxWriteSharedFlashImageEx(handle, image.data(),
                                            static_cast<uint32_t>(image.size()), flags, nullptr);
    }
    const double cpu = benchroad::ProcessCpuSeconds() - startCpu;
    const double virtualSeconds = double(sim::Clock::NowNs() - startNs) / 1e9;
    const benchroad::Mark end = benchroad::Stop(road);
    const uint64_t programmed = flash->stats().programmedBytes - before.programmedBytes;
    const uint64_t erased = flash->stats().erasedBytes - before.erasedBytes;
    const double floor = FlashFloorSeconds(flash->part(), erased, programmed);
    uint32_t written = 0;
    const PaxStatus read = PaxReadETrackId(handle, &written);
    if (status != PAX_SUCCESS || read != PAX_SUCCESS || written != eTrack || programmed == 0) {
        state.SkipWithError("the image was not written");
        return;
    }
    const double mib = double(programmed) / (1024.0 * 1024.0);
    benchroad::Record(state, road, start, end, floor, cpu, mib);
    state.counters["MiB"] = mib;
    state.counters["erased_MiB"] = double(erased) / (1024.0 * 1024.0);
    state.counters["cpu_s_per_MiB"] = cpu / mib;
    benchroad::FloorCounters(state, virtualSeconds, floor);
    state.SetBytesProcessed(int64_t(programmed));
}

sim::dev::SpiFlash* TenxFlash(sim::Device* device) {
    auto* model = dynamic_cast<sim::dev::tenx::TenxController*>(device);
    return model != nullptr ? model->flash() : nullptr;
}

void Yimda(benchmark::State& state) {
    FlashRoad(state, "Yimda", "tenx-yimda", "y30_t2_0x80002b3c.bin", 0x80002B3C, kSharedImageFlags,
              TenxFlash);
}
void Yorva(benchmark::State& state) {
    FlashRoad(state, "Yorva", "tenx-yorva", "y40_t2_0x80002b4d.bin", 0x80002B4D, kSharedImageFlags,
              TenxFlash);
}

BENCHMARK(Yimda)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Yorva)->Iterations(1)->Unit(benchmark::kSecond);

// ---- Switch host -------------------------------------------------------------------------

// SwitchHost: the example machine's switch host takes the example package's NVM image through
// the family's shared image write with the library's flags (0x32: the library keeps the MAC
// records and the platform module itself): bank B (the new bank A, read back), the base module
// and module 18, the switch to bank B, bank A, the switch back and the image's bank B, every byte
// through the SPI controller four at a time. Its floor: the part's erases of what the update erased
// and a page program per page programmed.
void SwitchHost(benchmark::State& state) {
    FlashRoad(state, "SwitchHost", "swq-host", "s60_nvm_0x80001b00.bin", 0x80001B00, 0x32,
              sim::dev::SwqFlash);
}

BENCHMARK(SwitchHost)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchroad::PrintSummary();
    return 0;
}
