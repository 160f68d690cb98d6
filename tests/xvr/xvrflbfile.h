// Test helper: FLB files built record by record, as a package's FLB tool writes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "xvr/xvrflb.h"

namespace xvrtest {

struct FlbDevice {
    uint16_t vendor;
    uint16_t device;
    uint16_t subsystemVendor = 0xFFFF;
    uint16_t subsystemDevice = 0xFFFF;
    uint16_t revision = 0xFFFF;
};

// One record: header with the devices and the zero end entry, the checksum, the data.
inline std::vector<uint8_t> FlbRecord(uint32_t key, const std::vector<FlbDevice>& devices,
                                      const std::vector<uint8_t>& data, uint32_t comboMask = 0) {
    XVR_FLB_HEADER header = {};
    std::memcpy(header.Signature, "FLB3", 4);
    header.HeaderLength =
        uint32_t(sizeof(header) + sizeof(XVR_FLB_DEVICE_ENTRY) * (devices.size() + 1));
    header.DataLength = uint32_t(data.size());
    header.Vendor = 0x7A5C;
    std::memcpy(header.Name, "Test image", 10);
    header.Version[0] = 1;
    header.TypeKey = key;
    header.ComboMask = comboMask;
    std::vector<uint8_t> record(header.HeaderLength + data.size());
    std::memcpy(record.data(), &header, sizeof(header));
    for (size_t i = 0; i < devices.size(); ++i) {
        XVR_FLB_DEVICE_ENTRY entry = {devices[i].vendor,          devices[i].device,
                                      devices[i].subsystemVendor, devices[i].subsystemDevice,
                                      devices[i].revision,        0};
        std::memcpy(record.data() + sizeof(header) + i * sizeof(entry), &entry, sizeof(entry));
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < header.HeaderLength; ++i) sum = uint8_t(sum + record[i]);
    record[offsetof(XVR_FLB_HEADER, Checksum)] = uint8_t(-sum);
    std::copy(data.begin(), data.end(), record.begin() + header.HeaderLength);
    return record;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr uint32_t kNvmKey = 0x4002;
constexpr uint32_t kPhyNvmKey = 0x400000;
constexpr uint32_t kPxeKey = 0x3;
constexpr uint32_t kVpdDataKey = 0x800000;
constexpr uint32_t kSignatureKey = 0x200001;

}  // namespace xvrtest
