// Benchmarks of the platform layer's hot paths.
//   DriverMmioRead32        one request block through pdrv::Control: a 32-bit read of a model
//                           register in a mapped BAR window (function id 15)
//   DeviceIoControlDelay    the whole round trip of a 1 us delay request (function id 36) as the
//                           core's delays send it: DeviceIoControl on a "\\.\PAX" handle
//   AdapterRegisterRead32   the same against the test adapter's id register
//   SpiFlashByteRead        one byte read from the test adapter's SPI flash through its
//                           bit-serial lines (command 0x03, 24-bit address, 8 data bits), as the
//                           core's bit-banged interface does it through mapped-window accesses
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/driver/driver.h"
#include "platform/sim/machine.h"
#include "platform/win/files.h"
#include "platform/win/services.h"
#include "tests/platform/sim/test_model.h"
#include "tests/support/temp_root.h"
#ifdef ROMSMITH_HAVE_TEST_ADAPTER
#include "platform/sim/devices/test_adapter.h"
#endif

namespace {

const uint32_t kOs = pdrv::ControlCode(pdrv::kFunctionOsServices);

struct Block {
    uint8_t bytes[32] = {};
    void Put32(size_t o, uint32_t v) { std::memcpy(bytes + o, &v, 4); }
    void Put64(size_t o, uint64_t v) { std::memcpy(bytes + o, &v, 8); }
    uint32_t Get32(size_t o) const {
        uint32_t v;
        std::memcpy(&v, bytes + o, 4);
        return v;
    }
};

// Opens the driver on `root` and maps BAR0 of the function.
struct Rig {
    pdrv::Session* session = nullptr;
    uint32_t window = 0;
    bool Open(const sim::PciAddress& a, std::string* error) {
        session = pdrv::Open(error);
        if (!session) return false;
        sim::Machine* m = sim::ProcessMachine();
        Block map;
        map.Put32(0, 25);
        map.Put32(8, 24);
        map.Put32(16, 1);
        map.Put64(24, m->Config(a)->Read(0x10, 4) & ~0xFu);
        map.Put32(32, 0x1000);
        uint8_t big[40] = {};
        std::memcpy(big, map.bytes, 32);
        uint32_t len = 0x1000;
        std::memcpy(big + 32, &len, 4);
        pdrv::Control(session, kOs, big, 24);
        std::memcpy(&window, big + 20, 4);
        if (!window) *error = "cannot map BAR0";
        return window != 0;
    }
    ~Rig() { pdrv::Close(session); }
};

void MmioReadLoop(benchmark::State& state, const Rig& rig, uint32_t offset, uint32_t expect) {
    Block b;
    b.Put32(0, 15);
    b.Put32(8, 16);
    b.Put32(24, rig.window + offset);
    for (auto _ : state) {
        pdrv::Control(rig.session, kOs, b.bytes, 32);
        benchmark::DoNotOptimize(b.bytes[16]);
    }
    if (b.Get32(16) != expect) state.SkipWithError("wrong register value");
    state.SetItemsProcessed(state.iterations());
}

void DriverMmioRead32(benchmark::State& state) {
    testsupport::RegisterTestProbe();
    testsupport::TempRoot root;
    testsupport::WriteMachine(root.path(), testsupport::ProbeMachine());
    Rig rig;
    std::string error;
    if (!rig.Open({0, 3, 0, 0}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    MmioReadLoop(state, rig, 0, testsupport::kProbeId);
}
BENCHMARK(DriverMmioRead32);

void DeviceIoControlDelay(benchmark::State& state) {
    testsupport::TempRoot root;
    testsupport::WriteMachine(
        root.path(), nlohmann::json{{"dma_ram_mb", 1}, {"functions", nlohmann::json::array()}});
    std::filesystem::create_directories(root.file("C/Windows/System32/drivers"));
    testsupport::WriteFile(root.file("C/Windows/System32/drivers/kzdw32.sys"), "sys");
    win::ScHandle scm = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    win::ScHandle svc = win::CreateService(
        scm, "PAX", "Pax Service", win::SERVICE_ALL_ACCESS, win::SERVICE_KERNEL_DRIVER,
        win::SERVICE_DEMAND_START, win::SERVICE_ERROR_NORMAL,
        "C:\\Windows\\System32\\Drivers\\kzdw32.sys", nullptr, nullptr, nullptr, nullptr, nullptr);
    if (svc) win::StartService(svc, 0, nullptr);
    win::CloseServiceHandle(svc);
    win::CloseServiceHandle(scm);
    win::Handle device = win::CreateFile("\\\\.\\PAX", 0, 0, win::OPEN_EXISTING, 0);
    if (device == win::INVALID_HANDLE_VALUE) {
        state.SkipWithError(("the driver does not open: " + win::LastErrorDetail()).c_str());
        return;
    }
    uint8_t block[20] = {};
    const uint32_t id = 36, size = 4, microseconds = 1;
    std::memcpy(block, &id, 4);
    std::memcpy(block + 8, &size, 4);
    std::memcpy(block + 16, &microseconds, 4);
    for (auto _ : state) {
        win::DeviceIoControl(device, kOs, block, sizeof block, nullptr, 0, nullptr);
        benchmark::ClobberMemory();
    }
    win::CloseHandle(device);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DeviceIoControlDelay);

#ifdef ROMSMITH_HAVE_TEST_ADAPTER
// A root with one test adapter at 0000:01:00.0, its memories as the model makes them.
bool AdapterRoot(const std::string& dir, sim::PciAddress* a, std::string* error) {
    using namespace sim::dev::ta;
    sim::RegisterBuiltinModels();
    const sim::ModelInfo* info = sim::FindModel("test-adapter");
    if (!info || !info->example) {
        *error = "no test-adapter model";
        return false;
    }
    nlohmann::json example = info->example();
    nlohmann::json f = {{"location", "0000:01:00.0"},
                        {"vendor", kVendorId},
                        {"device", kDeviceId},
                        {"class", kClassCode},
                        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", kBar0Size}}}},
                        {"model", "test-adapter"},
                        {"params", example.value("params", nlohmann::json::object())},
                        {"memories", example.value("memories", nlohmann::json::object())}};
    for (auto& [name, m] : f["memories"].items()) {
        m["file"] = name + ".bin";
        std::vector<uint8_t> image;
        if (!info->makeImage || !info->makeImage(name, f, &image, error)) return false;
        if (!testsupport::WriteFile(dir + "/" + name + ".bin",
                                    std::string(image.begin(), image.end())))
            return false;
    }
    if (!testsupport::WriteFile(dir + "/machine.json", nlohmann::json{{"functions", {f}}}.dump(2)))
        return false;
    *a = {0, 1, 0, 0};
    return true;
}

void AdapterRegisterRead32(benchmark::State& state) {
    testsupport::TempRoot root;
    std::string error;
    sim::PciAddress a;
    Rig rig;
    if (!AdapterRoot(root.path(), &a, &error) || !rig.Open(a, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    MmioReadLoop(state, rig, sim::dev::ta::kId, sim::dev::ta::kIdValue);
}
BENCHMARK(AdapterRegisterRead32);

void SpiFlashByteRead(benchmark::State& state) {
    using namespace sim::dev::ta;
    testsupport::TempRoot root;
    std::string error;
    sim::PciAddress a;
    Rig rig;
    if (!AdapterRoot(root.path(), &a, &error) || !rig.Open(a, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const uint32_t reg = rig.window + kFlash;
    pdrv::WindowWrite(reg, 4, kReq | kCs);
    if (!(pdrv::WindowRead(reg, 4) & kGnt) || !(pdrv::WindowRead(reg, 4) & kPres)) {
        state.SkipWithError("the flash is not granted or not fitted");
        return;
    }
    auto readByte = [reg](uint32_t address) {
        const uint32_t lines = kReq;  // CS low: selected
        pdrv::WindowWrite(reg, 4, lines);
        uint32_t out = 0x03000000u | (address & 0xFFFFFF);
        for (int bit = 31; bit >= 0; --bit) {
            uint32_t di = (out >> bit) & 1 ? kDi : 0;
            pdrv::WindowWrite(reg, 4, lines | di);
            pdrv::WindowWrite(reg, 4, lines | di | kSck);
            pdrv::WindowWrite(reg, 4, lines | di);
        }
        uint8_t byte = 0;
        for (int bit = 7; bit >= 0; --bit) {
            pdrv::WindowWrite(reg, 4, lines | kSck);
            byte = uint8_t(byte << 1 | ((pdrv::WindowRead(reg, 4) & kDo) ? 1 : 0));
            pdrv::WindowWrite(reg, 4, lines);
        }
        pdrv::WindowWrite(reg, 4, kReq | kCs);
        return byte;
    };
    // The model's flash image starts with the "TAFL" header.
    if (readByte(0) != 'T' || readByte(3) != 'L') {
        state.SkipWithError("the flash does not read back its image");
        return;
    }
    uint32_t address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readByte(address));
        address = (address + 1) & 0xFFF;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpiFlashByteRead);
#endif

}  // namespace

BENCHMARK_MAIN();
