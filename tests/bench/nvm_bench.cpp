// Writing an image with the core's generic flash engines on the simulated test adapter, one
// benchmark per engine, through the public functions as the update library calls them:
//   BitBanged       PaxWriteFlashImage on a flash behind the bit-banged lines (sector erases
//                   and page programs, all bit by bit)
//   SoftwareFlash   PaxWriteFlashRegion through the software flash registers (4 KiB sector
//                   erases and 256-byte burst writes)
//   Window          PaxWriteFlashImage on a flash shown whole in a BAR1 window (erase
//                   bit-banged, every byte programmed through the window and read back)
//
//   bench_nvm [--part=NAME] [--size=MIB] [benchmark flags]
//
// --size is the image in MiB (default 1); --part the SPI flash part (spi_flash_parts.cpp), by
// default the smallest that holds the image, an "mx-25l" part where one does. Each benchmark
// reports the host CPU time per MiB (the benchmark's CPU column, one iteration is one image), the
// virtual time the simulated hardware took, the part's physical floor for those bytes (its
// fastest erase covering them plus one program per page) and their ratio, and the floor of the
// engine's own algorithm (road_floor.h) with its ratio; a summary after the run gives the same
// per engine with the virtual times to the microsecond.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/machine.h"
#include "tests/bench/road_floor.h"
#include "tests/bench/update_road.h"
#include "tests/pax/paxnvmfamily.h"
#include "tests/pax/paxnvmmachine.h"

namespace {

constexpr uint32_t kMiB = 1024 * 1024;

struct Setup {
    const sim::dev::SpiFlashPart* part = nullptr;
    uint32_t bytes = kMiB;
};
Setup g_setup;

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

std::vector<uint8_t> Image(uint32_t size) {
    std::vector<uint8_t> image(size);
    uint32_t x = 0x12345678;
    for (uint8_t& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return image;
}

uint32_t PowerOfTwoAtLeast(uint32_t n) {
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

enum class Engine { kBitBanged, kSoftwareFlash, kWindow };

void WriteImage(benchmark::State& state, Engine engine, const char* name) {
    const sim::dev::SpiFlashPart& part = *g_setup.part;
    const uint32_t bytes = g_setup.bytes;
    paxtest::NvmMachine machine;
    nlohmann::json flash = {{"part", part.name}};
    uint32_t bar1 = 0;
    paxtest::NvmFamily::Options options;
    switch (engine) {
        case Engine::kBitBanged:
            flash["frontend"] = "bitbang";
            break;
        case Engine::kSoftwareFlash:
            flash["frontend"] = "swflash";
            options.swFlashId = part.tableId;
            options.swFlashSize = part.size;
            break;
        case Engine::kWindow:
            flash["frontend"] = nlohmann::json::array({"bitbang", "window"});
            flash["window_bar"] = 1;
            bar1 = PowerOfTwoAtLeast(bytes);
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
    const std::vector<uint8_t> image = Image(bytes);
    const uint64_t startNs = sim::Clock::NowNs();
    const benchroad::Mark start = benchroad::Start();
    const double startCpu = benchroad::ProcessCpuSeconds();
    PaxStatus status = PAX_SUCCESS;
    for (auto _ : state) {
        status = engine == Engine::kSoftwareFlash
                     ? PaxWriteFlashRegion(handle, image.data(), bytes, 0, nullptr)
                     : PaxWriteFlashImage(handle, image.data(), bytes, nullptr);
    }
    const uint64_t iterations = uint64_t(std::max<int64_t>(state.iterations(), 1));
    const double cpu = (benchroad::ProcessCpuSeconds() - startCpu) / double(iterations);
    const uint64_t virtualNs = (sim::Clock::NowNs() - startNs) / iterations;
    const benchroad::Mark end = benchroad::Stop(name);
    std::vector<uint8_t> written = machine.Memory("flash");
    PaxReleaseAdapter(handle);
    PaxShutdownOs();
    sim::UnloadProcessMachine();
    written.resize(std::min<size_t>(written.size(), bytes));
    if (status != PAX_SUCCESS || written != image) {
        state.SkipWithError("the image was not written");
        return;
    }
    const double virtualSeconds = double(virtualNs) / 1e9;
    const double floor = PhysicalFloorSeconds(part, bytes);
    benchroad::Record(state, name, start, end, floor, cpu, double(bytes) / kMiB);
    benchroad::FloorCounters(state, virtualSeconds, floor);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BitBanged(benchmark::State& state) {
    WriteImage(state, Engine::kBitBanged, "BitBanged");
}
void SoftwareFlash(benchmark::State& state) {
    WriteImage(state, Engine::kSoftwareFlash, "SoftwareFlash");
}
void Window(benchmark::State& state) {
    WriteImage(state, Engine::kWindow, "Window");
}

BENCHMARK(BitBanged)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(SoftwareFlash)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Window)->Iterations(1)->Unit(benchmark::kSecond);

// The smallest part that holds the image, an "mx-25l" part first among those of one size.
const sim::dev::SpiFlashPart* DefaultPart(uint32_t bytes) {
    const sim::dev::SpiFlashPart* best = nullptr;
    for (const sim::dev::SpiFlashPart& p : sim::dev::SpiFlashParts()) {
        if (p.size < bytes || p.program != sim::dev::SpiProgramScheme::kPage) continue;
        bool mx = std::strncmp(p.name, "mx-25l", 6) == 0;
        if (!best || p.size < best->size ||
            (p.size == best->size && mx && std::strncmp(best->name, "mx-25l", 6) != 0))
            best = &p;
    }
    return best;
}

bool ParseArguments(int argc, char** argv) {
    std::string partName;
    unsigned long mib = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--part=", 0) == 0) {
            partName = a.substr(7);
        } else if (a.rfind("--size=", 0) == 0) {
            char* end = nullptr;
            mib = std::strtoul(a.c_str() + 7, &end, 10);
            if (*end != '\0' || mib == 0 || mib > 256) {
                std::fprintf(stderr, "bench_nvm: --size takes MiB from 1 to 256: %s\n", a.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "bench_nvm: unknown argument %s\n", a.c_str());
            return false;
        }
    }
    g_setup.bytes = uint32_t(mib) * kMiB;
    g_setup.part =
        partName.empty() ? DefaultPart(g_setup.bytes) : sim::dev::FindSpiFlashPart(partName);
    if (!g_setup.part) {
        std::fprintf(stderr, "bench_nvm: %s\n",
                     partName.empty() ? "no page-program part holds that size"
                                      : ("unknown part " + partName).c_str());
        return false;
    }
    if (g_setup.part->size < g_setup.bytes) {
        std::fprintf(stderr, "bench_nvm: part %s holds %u MiB\n", g_setup.part->name,
                     g_setup.part->size / kMiB);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!ParseArguments(argc, argv)) return 2;
    std::printf("bench_nvm: %u MiB on part %s\n", g_setup.bytes / kMiB, g_setup.part->name);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchroad::PrintSummary();
    return 0;
}
