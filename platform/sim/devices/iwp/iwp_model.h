// Model "iwp-adapter": one port of the iWARP cluster adapter, one PCI function per port.
//
// PCI: the family's own vendor id 0x7A5E, device 0x3D00 (or 0x3D10, as machine.json gives it),
// class 0x020000, BAR0 memory (32-bit) of 4 KiB with the register window below.
//
// Register window (BAR0): 32-bit registers, 4-byte accesses aligned to 4; other widths read all
// ones and are ignored on write. Every register not named below is plain storage (reset 0).
//   0x50 + 8p  index register of pair p (p = 0, 1): an offset of the internal register space
//   0x54 + 8p  data register of pair p: reads and writes the internal register that the pair's
//              index names
// Both pairs reach the same internal register space (plain storage, reset 0); the model counts
// the data accesses of each pair so tests can see which pair a driver used.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/sim/device.h"

namespace sim::dev::iwp {

constexpr const char* kModelName = "iwp-adapter";
constexpr uint16_t kVendorId = 0x7A5E;
constexpr uint16_t kDeviceId = 0x3D00;
constexpr uint16_t kDeviceIdDual = 0x3D10;
constexpr uint32_t kClassCode = 0x020000;
constexpr uint32_t kBar0Size = 0x1000;

constexpr uint32_t kIndexRegister = 0x50;
constexpr uint32_t kDataRegister = 0x54;
constexpr uint32_t kPairStride = 8;
constexpr uint32_t kPairCount = 2;

class IwpAdapter : public Device {
public:
    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;

    // Test access: the internal register space and the data accesses made through each pair.
    uint32_t Internal(uint32_t offset) const;
    void SetInternal(uint32_t offset, uint32_t value);
    uint32_t PairAccesses(uint32_t pair) const;
    uint32_t Register(uint32_t offset) const;

private:
    // The pair whose data register is at `offset`, or kPairCount.
    static uint32_t DataPairAt(uint64_t offset);

    mutable std::mutex lock_;
    std::array<uint32_t, kBar0Size / 4> registers_{};
    std::map<uint32_t, uint32_t> internal_;
    std::array<uint32_t, kPairCount> pairAccesses_{};
};

// The model's registry entry (no example function: the example machine does not carry it).
ModelInfo IwpModel();

// A machine.json function entry of the model, without "location".
nlohmann::json IwpExampleFunction(uint16_t deviceId = kDeviceId);

}  // namespace sim::dev::iwp
