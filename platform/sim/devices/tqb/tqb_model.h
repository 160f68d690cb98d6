// Model "tqb": a first-generation 10 GbE fibre adapter, as far as its adapter module reaches it
// today: the MAC's registers and a 64-word Microwire EEPROM (93c46) behind four wires of the
// EEPROM control register.
//
// PCI: vendor 0x7A5C, one of the family's device ids (chipcode/tqb/tqb_devids.h), BAR0 memory of
// 128 KiB with the registers, BAR2 an I/O pair (offset 0 the register address, offset 4 its data).
//
// Registers (BAR0, 32-bit accesses; every other offset is plain storage, reset 0):
//   0x0010  STATUS  RO  bit 13: the bus runs in PCI-X mode (param "pcix", default false)
//   0x0018  EECD        bit 0 SK, bit 1 CS, bit 2 DI (to the EEPROM), bit 3 DO (RO, from the
//                       EEPROM); bits 31..4 storage (the flash write-enable field)
//
// Configuration space: dword 0x39 (byte 0xE4) is the bus set-up dword, plain storage (reset 0)
// taking whole-dword writes.
//
// machine.json memories: "eeprom": {"part": "93c46"} (the only part; words little-endian).
// params: "mac" (default 02:7a:5c:20:00:01), "pcix".
// Faults: the EEPROM part's (faults.h), e.g. "eeprom.stuck-busy".
// Image (makeImage "eeprom"): words 0-2 the MAC address (low byte first), word 10 the signature
// 0x4000, word 13 the device id, word 15 0, every other word 0xFFFF except word 63, which makes
// words 0-63 sum to 0xBABA.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "platform/sim/device.h"
#include "platform/sim/devices/microwire_eeprom.h"

namespace sim::dev {

namespace tqb {
constexpr const char* kModelName = "tqb";
constexpr uint32_t kBar0Size = 0x20000;
constexpr uint32_t kIoBarSize = 0x20;
constexpr uint32_t kStatus = 0x0010;
constexpr uint32_t kEecd = 0x0018;
constexpr uint32_t kStatusPciX = 0x2000;
constexpr uint32_t kBusSetupOffset = 0xE4;
constexpr uint32_t kSk = 0x1, kCs = 0x2, kDi = 0x4, kDo = 0x8;
}  // namespace tqb

class TqbAdapter : public Device {
  public:
    static std::unique_ptr<TqbAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override;
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) override;

    MicrowireEeprom* eeprom() const { return eeprom_.get(); }
    uint64_t ioAccesses() const { return ioAccesses_; }

  private:
    uint32_t Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value);
    bool ApplyFault(const std::string& spec, std::string* error);

    std::mutex mutex_;
    std::unique_ptr<MicrowireEeprom> eeprom_;
    std::unordered_map<uint32_t, uint32_t> regs_;
    bool pcix_ = false;
    uint32_t ioAddress_ = 0;
    uint32_t busSetup_ = 0;
    uint64_t ioAccesses_ = 0;
};

// The example function of one adapter with this device id (location left to the caller).
nlohmann::json TqbExampleFunction(uint16_t deviceId);
ModelInfo TqbModel();

}  // namespace sim::dev
