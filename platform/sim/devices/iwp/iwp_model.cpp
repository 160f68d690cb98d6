#include "platform/sim/devices/iwp/iwp_model.h"

#include <cstdio>
#include <string>

namespace sim::dev::iwp {

namespace {

std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

}  // namespace

uint32_t IwpAdapter::DataPairAt(uint64_t offset) {
    for (uint32_t p = 0; p < kPairCount; ++p)
        if (offset == kDataRegister + kPairStride * p) return p;
    return kPairCount;
}

uint32_t IwpAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= kBar0Size) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t pair = DataPairAt(offset);
    if (pair < kPairCount) {
        ++pairAccesses_[pair];
        auto it = internal_.find(registers_[(kIndexRegister + kPairStride * pair) / 4]);
        return it == internal_.end() ? 0 : it->second;
    }
    return registers_[offset / 4];
}

void IwpAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= kBar0Size) return;
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t pair = DataPairAt(offset);
    if (pair < kPairCount) {
        ++pairAccesses_[pair];
        internal_[registers_[(kIndexRegister + kPairStride * pair) / 4]] = value;
        return;
    }
    registers_[offset / 4] = value;
}

uint32_t IwpAdapter::Internal(uint32_t offset) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = internal_.find(offset);
    return it == internal_.end() ? 0 : it->second;
}

void IwpAdapter::SetInternal(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    internal_[offset] = value;
}

uint32_t IwpAdapter::PairAccesses(uint32_t pair) const {
    std::lock_guard<std::mutex> guard(lock_);
    return pair < kPairCount ? pairAccesses_[pair] : 0;
}

uint32_t IwpAdapter::Register(uint32_t offset) const {
    std::lock_guard<std::mutex> guard(lock_);
    return offset < kBar0Size ? registers_[offset / 4] : 0;
}

nlohmann::json IwpExampleFunction(uint16_t deviceId) {
    return {
        {"model", kModelName},
        {"vendor", Hex(kVendorId, 4)},
        {"device", Hex(deviceId, 4)},
        {"subsystem_vendor", Hex(kVendorId, 4)},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", Hex(kClassCode, 6)},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(kBar0Size, 4)}}}},
        {"capabilities", {{{"type", "pm"}}, {{"type", "pcie"}, {"port_type", "endpoint"}}}},
    };
}

ModelInfo IwpModel() {
    ModelInfo info;
    info.name = kModelName;
    info.create = [](const ModelContext&, std::string*) -> std::unique_ptr<Device> {
        return std::make_unique<IwpAdapter>();
    };
    return info;
}

}  // namespace sim::dev::iwp
