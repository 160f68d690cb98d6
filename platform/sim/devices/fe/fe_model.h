// Model "fe-vanta": a 10/100 controller of the VANTA/100 family, as far as its host software
// reaches it for NVM work: the 32-byte register block (memory BAR0 and I/O BAR1 show the same
// registers) and the Microwire EEPROM behind the EEPROM control byte.
//
// machine.json memories:
//   "eeprom": {"part": "93c46" | "93c56" | "93c66"} (64, 128 or 256 words; default image below)
// params:
//   "mac": "xx:xx:xx:xx:xx:xx" (default 02:7a:5c:2b:00:01)
// faults: the EEPROM part's (faults.h), "eeprom.<fault>".
//
// Registers (offsets into the block; bytes, words and dwords at their own alignment):
//   0x00 status byte (reads 0: command unit idle)   0x02 command byte (reads 0: accepted)
//   0x03 interrupt control (RW)   0x04 general pointer (RW)   0x08 PORT (writes taken, reads 0)
//   0x0E EEPROM control: bit 0 SK, 1 CS, 2 DI (RW, reset 0), 3 DO (RO, the part's data out)
//   every other byte: plain storage, reset 0
//
// Image (makeImage "eeprom"): words 0..2 the MAC address (byte 2i in the low byte of word i),
// word 3 0x0000, the last word the checksum that makes all words sum to 0xBABA, every other word
// 0xFFFF. Files hold the words little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sim/device.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/model_lock.h"

namespace sim::dev::fe {

constexpr const char* kModelName = "fe-vanta";
constexpr uint32_t kCsrBytes = 32;
constexpr uint32_t kBar0Size = 0x1000;
constexpr uint32_t kBar1Size = 0x20;
constexpr uint32_t kEepromControl = 0x0E;
constexpr uint8_t kSk = 0x01;
constexpr uint8_t kCs = 0x02;
constexpr uint8_t kDi = 0x04;
constexpr uint8_t kDo = 0x08;
constexpr uint16_t kChecksumSum = 0xBABA;

class FeController : public Device {
  public:
    static std::unique_ptr<FeController> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    uint32_t IoRead(int bar, uint32_t offset, unsigned width) override;
    void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;

    MicrowireEeprom* eeprom() { return eeprom_.get(); }
    // Register accesses seen (both BARs), for tests that check nothing was touched.
    uint64_t accesses() const { return accesses_; }

  private:
    FeController() = default;
    uint32_t Read(uint32_t offset, unsigned width);
    void Write(uint32_t offset, unsigned width, uint32_t value);

    ModelLock lock_;
    std::array<uint8_t, kCsrBytes> csr_{};
    std::unique_ptr<MicrowireEeprom> eeprom_;
    uint64_t accesses_ = 0;
};

ModelInfo FeModel();

}  // namespace sim::dev::fe
