// The 4 KiB configuration space of one simulated function.
//
// Every byte has its value, a mask of the bits a host write may change and a mask of the bits a
// host write of 1 clears (status bits). BAR sizing falls out of the masks: the address bits
// below the BAR's size are read-only zero, so writing all ones reads back the size mask with
// the type bits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/description.h"
#include "platform/sim/device.h"

namespace sim {

class FunctionConfig final : public ConfigSpace {
  public:
    static constexpr uint32_t kSize = 4096;

    explicit FunctionConfig(const FunctionDesc& desc);

    uint32_t Read(uint32_t offset, unsigned width) const override;
    void Poke(uint32_t offset, unsigned width, uint32_t value) override;
    uint32_t FindCapability(uint8_t id) const override;
    uint32_t FindExtendedCapability(uint16_t id) const override;

    // A host (bus) write of bytes [offset, offset + width): read-only bits stay, write-1-to-clear
    // bits clear where the value has ones. Bytes beyond 4 KiB are dropped.
    void HostWrite(uint32_t offset, unsigned width, uint32_t value);

  private:
    void Set(uint32_t offset, unsigned width, uint32_t value, uint32_t writable = 0,
             uint32_t clearable = 0);
    void BuildBar(uint32_t offset, const BarDesc& bar);
    void BuildCapability(const CapDesc& cap, uint32_t next);
    void BuildExtendedCapability(const CapDesc& cap, uint32_t next);

    // The 4 KiB of configuration space and its write masks, each held up to its last byte that is
    // not zero (the bytes after it read 0): most of a function's space and nearly all of its masks
    // are zero, and a machine of thousands of functions keeps every function's.
    class Bytes {
      public:
        uint8_t operator[](uint32_t offset) const {
            return offset < bytes_.size() ? bytes_[offset] : 0;
        }
        void Put(uint32_t offset, uint8_t value) {
            if (offset >= bytes_.size()) {
                if (value == 0) return;
                bytes_.resize(offset + 1);
            }
            bytes_[offset] = value;
        }

      private:
        std::vector<uint8_t> bytes_;
    };
    Bytes data_;
    Bytes writable_;
    Bytes clearable_;
};

}  // namespace sim
