// What the update benches share around a road's span: the example machine's adapter opened as
// the update library opens it and closed with the machine afterwards, the host CPU time, an SPI
// part's erase of a size, and the counters of the virtual time against the part's floor.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/description.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"

namespace benchroad {

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The part's erase of `size` bytes; null when it has none.
inline const sim::dev::SpiEraseOp* EraseOf(const sim::dev::SpiFlashPart& part, uint32_t size) {
    for (const sim::dev::SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == size) return &op;
    return nullptr;
}

// The location of the last function of `model` in the machine at `root` (with a memory of that
// name, when `memory` is given); "" when there is none.
inline std::string LocationOf(const std::string& root, const std::string& model,
                              const char* memory = nullptr) {
    std::vector<sim::FunctionSummary> functions;
    std::string error, location;
    if (!sim::ListRoot(root, &functions, &error)) return "";
    for (const auto& f : functions) {
        if (f.model != model) continue;
        if (memory == nullptr) location = f.location;
        for (const auto& m : f.memories)
            if (memory != nullptr && m.name == memory) location = f.location;
    }
    return location;
}

// The adapter at `location`, opened with `flags` as the update library opens it; closed, and
// the process's machine unloaded, when this goes. Null (the road skipped) when it does not open.
class OpenAdapter {
  public:
    OpenAdapter(benchmark::State& state, const std::string& location, uint32_t flags) {
        sim::PciAddress address;
        if (!sim::ParseLocation(location, &address) || PaxInitializeOs() != PAX_SUCCESS) {
            state.SkipWithError("no such adapter");
            return;
        }
        os_ = true;
        PaxDeviceLocation where{};
        where.LocationWord = sim::LocationWord(address);
        if (PaxInitializeAdapter(where, nullptr, &handle_, flags) != PAX_SUCCESS) {
            state.SkipWithError("the adapter does not open");
            handle_ = nullptr;
            return;
        }
        model_ = sim::ProcessMachine()->Model(address);
    }
    ~OpenAdapter() {
        if (handle_ != nullptr) PaxReleaseAdapter(handle_);
        if (os_) PaxShutdownOs();
        if (handle_ != nullptr) sim::UnloadProcessMachine();
    }
    OpenAdapter(const OpenAdapter&) = delete;
    OpenAdapter& operator=(const OpenAdapter&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    PaxAdapterHandle handle() const { return handle_; }
    // The machine's model of the adapter (valid while this lives).
    sim::Device* model() const { return model_; }

  private:
    bool os_ = false;
    PaxAdapterHandle handle_ = nullptr;
    sim::Device* model_ = nullptr;
};

// The virtual time of the road against the part's physical floor for what it wrote.
inline void FloorCounters(benchmark::State& state, double virtualSeconds, double floorSeconds) {
    state.counters["virtual_s"] = virtualSeconds;
    state.counters["floor_s"] = floorSeconds;
    state.counters["virtual_to_floor"] = virtualSeconds / floorSeconds;
}

}  // namespace benchroad
