// A whole update of the example update package's image on each 10 GbE road, written with the
// family's image write as the update library calls it (PaxWriteSharedFlashImageEx, the library's
// flags) on a port of the example machine's model:
//   Yimda   the Shadow RAM through the register interface and its commit, the firmware into the
//           free area and the pointer swap, the PHY firmware and the option ROM, every flash
//           command through FLA
//   Yorva   every module through the firmware's flash commands, authenticated and applied
//
//   bench_update [--road=yimda|yorva] [benchmark flags]
//
// Each benchmark reports the host CPU time per MiB the part programmed, the virtual time the
// simulated hardware took, the part's physical floor for the bytes it erased and programmed (its
// fastest erase covering the erased bytes plus one full-page program per page programmed) and
// their ratio; a summary after the run gives the same per road.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/machine.h"
#include "tests/chipcode/tenx/tenx_machine.h"
#include "tests/support/temp_root.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr uint32_t kUpdateOpenFlags = 0x68000020;  // flash, EEPROM, PCI command set-up, 0x20
constexpr uint32_t kUpdateWriteFlags = 0x8000000A;  // the update library's Shadow RAM write

struct Road {
    const char* name;
    const char* model;
    const char* image;  // in build/examples/package
    const char* mac;    // the example machine's adapter
    uint32_t eTrack;    // the image's
};

constexpr Road kRoads[] = {
    {"Yimda", "tenx-yimda", "y30_t2_0x80002b3c.bin", "02:7a:5c:30:03:00", 0x80002B3C},
    {"Yorva", "tenx-yorva", "y40_t2_0x80002b4d.bin", "02:7a:5c:30:04:00", 0x80002B4D},
};

struct Result {
    const char* road;
    double cpuSeconds;
    uint64_t programmedBytes, erasedBytes, virtualNs;
    double floorSeconds;
};
std::vector<Result> g_results;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The part's own minimum for erasing `erased` and programming `programmed` bytes, in seconds.
double PhysicalFloorSeconds(const sim::dev::SpiFlashPart& part, uint64_t erased,
                            uint64_t programmed) {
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

void Update(benchmark::State& state, const Road& road) {
    const std::string imageText =
        testsupport::ReadFile(testsupport::BuildDir() + "/examples/package/" + road.image);
    if (imageText.empty()) {
        state.SkipWithError("the example package's image is missing (build the package)");
        return;
    }
    const std::vector<uint8_t> image(imageText.begin(), imageText.end());
    tenxtest::TenxMachine machine;
    tenxtest::PortSpec spec;
    spec.model = road.model;
    spec.params = {{"mac", road.mac}};
    if (!machine.Configure(spec)) {
        state.SkipWithError(machine.error().c_str());
        return;
    }
    if (PaxInitializeOs() != PAX_SUCCESS) {
        state.SkipWithError("the library does not start");
        return;
    }
    PaxAdapterHandle handle = nullptr;
    if (PaxInitializeAdapter(machine.Location(), nullptr, &handle, kUpdateOpenFlags) !=
        PAX_SUCCESS) {
        state.SkipWithError("the adapter does not open");
        PaxShutdownOs();
        return;
    }
    sim::dev::SpiFlash* flash = machine.Model()->flash();
    const sim::dev::SpiFlash::Stats before = flash->stats();
    const uint64_t startNs = sim::Clock::NowNs();
    const double startCpu = ProcessCpuSeconds();
    PaxStatus status = PAX_SUCCESS;
    for (auto _ : state) {
        status = PaxWriteSharedFlashImageEx(handle, image.data(),
                                            static_cast<uint32_t>(image.size()),
                                            kUpdateWriteFlags, nullptr);
    }
    const uint64_t iterations = uint64_t(std::max<int64_t>(state.iterations(), 1));
    const double cpu = (ProcessCpuSeconds() - startCpu) / double(iterations);
    const uint64_t virtualNs = (sim::Clock::NowNs() - startNs) / iterations;
    const uint64_t programmed = (flash->stats().programmedBytes - before.programmedBytes) /
                                iterations;
    const uint64_t erased = (flash->stats().erasedBytes - before.erasedBytes) / iterations;
    const sim::dev::SpiFlashPart& part = flash->part();
    uint32_t eTrack = 0;
    const PaxStatus read = PaxReadETrackId(handle, &eTrack);
    PaxReleaseAdapter(handle);
    PaxShutdownOs();
    sim::UnloadProcessMachine();
    if (status != PAX_SUCCESS || read != PAX_SUCCESS || eTrack != road.eTrack ||
        programmed == 0) {
        state.SkipWithError("the image was not written");
        return;
    }
    const double virtualSeconds = double(virtualNs) / 1e9;
    const double floor = PhysicalFloorSeconds(part, erased, programmed);
    state.counters["MiB"] = double(programmed) / kMiB;
    state.counters["cpu_s_per_MiB"] = cpu / (double(programmed) / kMiB);
    state.counters["virtual_s"] = virtualSeconds;
    state.counters["floor_s"] = floor;
    state.counters["virtual_to_floor"] = virtualSeconds / floor;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(programmed));
    g_results.push_back({road.name, cpu, programmed, erased, virtualNs, floor});
}

void Yimda(benchmark::State& state) {
    Update(state, kRoads[0]);
}
void Yorva(benchmark::State& state) {
    Update(state, kRoads[1]);
}

BENCHMARK(Yimda)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Yorva)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--road=yimda" || a == "--road=yorva") {
            static std::string filter;
            filter = a == "--road=yimda" ? "Yimda" : "Yorva";
            benchmark::SetBenchmarkFilter(filter);
        } else {
            std::fprintf(stderr, "bench_update: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-8s %10s %10s %12s %18s %10s %8s\n", "road", "MiB", "erased", "cpu_s/MiB",
                "virtual_s", "floor_s", "ratio");
    for (const Result& r : g_results) {
        const double mib = double(r.programmedBytes) / kMiB;
        std::printf("%-8s %10.3f %10.3f %12.3f %11llu.%06llu %10.3f %8.3f\n", r.road, mib,
                    double(r.erasedBytes) / kMiB, r.cpuSeconds / mib,
                    static_cast<unsigned long long>(r.virtualNs / 1000000000),
                    static_cast<unsigned long long>(r.virtualNs / 1000 % 1000000), r.floorSeconds,
                    double(r.virtualNs) / 1e9 / r.floorSeconds);
    }
    return 0;
}
