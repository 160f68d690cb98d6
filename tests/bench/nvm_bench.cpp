// Writing a 1 MiB image with the core's generic flash engines on the simulated test adapter,
// one benchmark per engine, through the public functions as the update library calls them:
//   BitBanged       PaxWriteFlashImage on a flash behind the bit-banged lines (sector erases
//                   and page programs, all bit by bit)
//   SoftwareFlash   PaxWriteFlashRegion through the software flash registers (4 KiB sector
//                   erases and 256-byte burst writes)
//   Window          PaxWriteFlashImage on a flash shown whole in a 1 MiB BAR1 window (erase
//                   bit-banged, every byte programmed through the window and read back)
// Each reports the host CPU time per MiB (the benchmark's CPU column, one iteration is one
// MiB), the virtual time the simulated hardware took, the part's physical floor for those bytes
// (its fastest erase covering them plus one program per page) and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/machine.h"
#include "tests/pax/paxnvmfamily.h"
#include "tests/pax/paxnvmmachine.h"

namespace {

constexpr uint32_t kMiB = 1024 * 1024;
constexpr const char* kPart = "mx-25l-family-1m";

// The part's own minimum for erasing and programming `bytes` from offset 0, in seconds.
double PhysicalFloorSeconds(const sim::dev::SpiFlashPart& part, uint32_t bytes) {
    double erase = 0;
    bool first = true;
    for (const sim::dev::SpiEraseOp& op : part.erases) {
        if (op.opcode == 0) continue;
        double units = op.size == 0 ? 1.0 : double((bytes + op.size - 1) / op.size);
        double seconds = units * op.timeUs / 1e6;
        if (first || seconds < erase) erase = seconds;
        first = false;
    }
    double pages = double((bytes + part.pageSize - 1) / part.pageSize);
    return erase + pages * part.programUs / 1e6;
}

std::vector<uint8_t> Image() {
    std::vector<uint8_t> image(kMiB);
    uint32_t x = 0x12345678;
    for (uint8_t& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return image;
}

enum class Engine { kBitBanged, kSoftwareFlash, kWindow };

void WriteImage(benchmark::State& state, Engine engine) {
    paxtest::NvmMachine machine;
    nlohmann::json flash = {{"part", kPart}};
    uint32_t bar1 = 0;
    paxtest::NvmFamily::Options options;
    switch (engine) {
        case Engine::kBitBanged:
            flash["frontend"] = "bitbang";
            break;
        case Engine::kSoftwareFlash:
            flash["frontend"] = "swflash";
            options.swFlashSize = kMiB;
            break;
        case Engine::kWindow:
            flash["frontend"] = nlohmann::json::array({"bitbang", "window"});
            flash["window_bar"] = 1;
            bar1 = kMiB;
            break;
    }
    if (!machine.Configure({{"flash", flash}}, bar1)) {
        state.SkipWithError(machine.error().c_str());
        return;
    }
    if (PaxInitializeOs() != PAX_SUCCESS) {
        state.SkipWithError("the library does not start");
        return;
    }
    paxtest::NvmFamily family;
    paxtest::NvmFamily::SetOptions(options);
    PaxAdapterHandle handle = nullptr;
    if (PaxInitializeAdapter(machine.Location(), nullptr, &handle, PAX_INIT_FLASH) != PAX_SUCCESS) {
        state.SkipWithError("the adapter does not open");
        PaxShutdownOs();
        return;
    }
    const std::vector<uint8_t> image = Image();
    const uint64_t startNs = sim::Clock::NowNs();
    PaxStatus status = PAX_SUCCESS;
    for (auto _ : state) {
        status = engine == Engine::kSoftwareFlash
                     ? PaxWriteFlashRegion(handle, image.data(), kMiB, 0, nullptr)
                     : PaxWriteFlashImage(handle, image.data(), kMiB, nullptr);
    }
    const double virtualSeconds = double(sim::Clock::NowNs() - startNs) / 1e9 /
                                  double(std::max<int64_t>(state.iterations(), 1));
    std::vector<uint8_t> written = machine.Memory("flash");
    PaxReleaseAdapter(handle);
    PaxShutdownOs();
    sim::UnloadProcessMachine();
    if (status != PAX_SUCCESS || written != image) {
        state.SkipWithError("the image was not written");
        return;
    }
    const double floor = PhysicalFloorSeconds(*sim::dev::FindSpiFlashPart(kPart), kMiB);
    state.counters["virtual_s"] = virtualSeconds;
    state.counters["floor_s"] = floor;
    state.counters["virtual_to_floor"] = virtualSeconds / floor;
    state.SetBytesProcessed(int64_t(state.iterations()) * kMiB);
}

void BitBanged(benchmark::State& state) {
    WriteImage(state, Engine::kBitBanged);
}
void SoftwareFlash(benchmark::State& state) {
    WriteImage(state, Engine::kSoftwareFlash);
}
void Window(benchmark::State& state) {
    WriteImage(state, Engine::kWindow);
}

BENCHMARK(BitBanged)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(SoftwareFlash)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Window)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
