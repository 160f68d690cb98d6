#include "platform/sim/devices/fty/fty_device_ids.h"

namespace sim::dev::fty {

namespace {

// Zorva: one single id, a run of three, a run of twelve and a further single id; Kelvane: two
// single ids, a run of six and a further single id.
constexpr DeviceIdRun kRuns[] = {
    {0x3B40, 1, MacType::kZorva},   {0x3B42, 3, MacType::kZorva},   {0x3B50, 12, MacType::kZorva},
    {0x3B60, 1, MacType::kZorva},   {0x3B70, 1, MacType::kKelvane}, {0x3B72, 1, MacType::kKelvane},
    {0x3B80, 6, MacType::kKelvane}, {0x3B8A, 1, MacType::kKelvane},
};

}  // namespace

std::span<const DeviceIdRun> DeviceIdRuns() {
    return kRuns;
}

MacType MacTypeOfDevice(uint16_t deviceId) {
    for (const DeviceIdRun& run : kRuns)
        if (deviceId >= run.first && deviceId < run.first + run.count) return run.macType;
    return MacType::kNone;
}

}  // namespace sim::dev::fty
