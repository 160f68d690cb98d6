// A whole update of the example machine's 40 GbE adapter, part of bench_update, run by hand:
//   build/tests/bench_update --benchmark_filter='Zorva|Kelvane'
//
// Zorva40G: the example machine's Zorva QSFP+ board takes the example package's NVM image as the
// update library hands it over, through the core's image writer with the library's flags: the
// Shadow RAM, then every module in 4 KB firmware commands with their completion events, the EMP
// firmware's restart and the post-update command. Kelvane25G: the same road on a Kelvane board
// with the image made for it.
//
// Each reports the host CPU time per MiB written (cpu_s_per_MiB; bytes are those the update
// commands carried, the Shadow RAM's dump into its other bank included), the virtual time the
// simulated hardware took, the SPI part's physical floor for those bytes (a 4 KB erase and the
// page programs of every sector a module write reached, one 64 KB erase and its pages for the
// bank dump) and their ratio, and the floor of the road's own algorithm (road_floor.h).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chipcode/fty/fty_devids.h"
#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/bench/road_floor.h"
#include "tests/bench/update_road.h"
#include "tests/pax/paxtestroot.h"

namespace {

constexpr uint32_t kOpenFlags = 0x68000020;    // the update library's open
constexpr uint32_t kUpdateFlags = 0x8000000A;  // and its image-write flags
constexpr double kMiB = 1024.0 * 1024.0;

void Update(benchmark::State& state, const char* road, uint16_t deviceId) {
    paxtest::Root root;
    if (!root.ok()) {
        state.SkipWithError("no example machine");
        return;
    }
    // The example's 40 GbE adapter, as a board of this device id with its own NVM.
    const std::string machinePath = root.path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    std::string location, flashFile;
    for (auto& f : machine["functions"]) {
        if (f.value("model", "") != sim::dev::fty::kModelName) continue;
        char device[8];
        std::snprintf(device, sizeof device, "0x%04X", deviceId);
        f["device"] = device;
        location = f["location"];
        flashFile = root.path() + "/" + f["memories"]["flash"]["file"].get<std::string>();
        std::vector<uint8_t> image;
        std::string error;
        if (!sim::FindModel(sim::dev::fty::kModelName)->makeImage("flash", f, &image, &error) ||
            !testsupport::WriteFile(flashFile, std::string(image.begin(), image.end()))) {
            state.SkipWithError("no NVM for the adapter");
            return;
        }
    }
    testsupport::WriteFile(machinePath, machine.dump(2));
    // The package's image: the example package's for the example board, one made the same way
    // for another.
    std::vector<uint8_t> package;
    if (deviceId == FTY_DEVID_ZORVA_QSFP) {
        const std::string bytes = testsupport::ReadFile(testsupport::BuildDir() +
                                                        "/examples/package/z40_q2_0x80002a8c.bin");
        package.assign(bytes.begin(), bytes.end());
    } else {
        std::string error;
        nlohmann::json f = sim::dev::FtyExampleFunction(deviceId);
        f["params"]["etrack"] = 0x80002A8C;
        f["params"]["fw_version"] = "4.60";
        f["params"]["content_seed"] = 7;
        sim::FindModel(sim::dev::fty::kModelName)->makeImage("flash", f, &package, &error);
    }
    if (location.empty() || package.empty()) {
        state.SkipWithError("no 40 GbE adapter or package image");
        return;
    }
    benchroad::OpenAdapter adapter(state, location, kOpenFlags);
    if (!adapter) return;
    const PaxAdapterHandle handle = adapter.handle();
    auto* model = dynamic_cast<sim::dev::FtyAdapter*>(adapter.model());
    const size_t commandsBefore = model->Commands().size();
    const uint64_t startNs = sim::Clock::NowNs();
    const benchroad::Mark start = benchroad::Start();
    const double cpuStart = benchroad::ProcessCpuSeconds();
    PaxStatus status = PAX_SUCCESS;
    for (auto _ : state)
        status = PaxWriteSharedFlashImageEx(
            handle, package.data(), static_cast<uint32_t>(package.size()), kUpdateFlags, nullptr);
    const double cpuSeconds = benchroad::ProcessCpuSeconds() - cpuStart;
    const double virtualSeconds = double(sim::Clock::NowNs() - startNs) / 1e9;
    const benchroad::Mark end = benchroad::Stop(road);
    // What the update commands carried, and the part's floor for it.
    const sim::dev::SpiFlashPart& part = model->flash()->part();
    const sim::dev::SpiEraseOp* sector = benchroad::EraseOf(part, 4096);
    const sim::dev::SpiEraseOp* block = benchroad::EraseOf(part, 0x10000);
    const std::vector<sim::dev::fty::AqDesc> commands = model->Commands();
    uint64_t bytes = 0, moduleBytes = 0, bankDumps = 0;
    for (size_t i = commandsBefore; i < commands.size(); ++i) {
        const sim::dev::fty::AqDesc& d = commands[i];
        if (d.opcode != sim::dev::fty::kOpNvmUpdate) continue;
        const uint32_t length = sim::dev::fty::DescGet16(&d, 18);
        if (sim::dev::fty::DescGet8(&d, 17) != 0) {
            moduleBytes += length;
        } else if ((sim::dev::fty::DescGet8(&d, 16) & sim::dev::fty::kNvmLastCmd) != 0) {
            ++bankDumps;  // the Shadow RAM goes to its other bank
        }
    }
    const double pages = double(moduleBytes + bankDumps * 0x10000) / part.pageSize;
    const double floor = (double(moduleBytes) / 4096) * (sector ? sector->timeUs : 0) / 1e6 +
                         double(bankDumps) * (block ? block->timeUs : 0) / 1e6 +
                         pages * part.programUs / 1e6;
    bytes = moduleBytes + bankDumps * 0x10000;
    if (status != PAX_SUCCESS || bytes == 0) {
        state.SkipWithError("the image was not written");
        return;
    }
    benchroad::Record(state, road, start, end, floor, cpuSeconds, double(bytes) / kMiB);
    state.counters["MiB_written"] = double(bytes) / kMiB;
    state.counters["cpu_s_per_MiB"] = cpuSeconds / (double(bytes) / kMiB);
    benchroad::FloorCounters(state, virtualSeconds, floor);
    state.SetBytesProcessed(int64_t(bytes));
}

void Zorva40G(benchmark::State& state) {
    Update(state, "Zorva40G", FTY_DEVID_ZORVA_QSFP);
}
void Kelvane25G(benchmark::State& state) {
    Update(state, "Kelvane25G", FTY_DEVID_KELVANE_SFP);
}

BENCHMARK(Zorva40G)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Kelvane25G)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
