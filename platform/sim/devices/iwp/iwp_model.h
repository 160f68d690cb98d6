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
//   0x20       EEPROM command: bits 15..0 word address, bit 16 READ, bit 17 WRITE; the model
//              carries a command out at once, so both bits read 0 afterwards
//   0x24       EEPROM data: bits 15..0, the word read or the word the next WRITE stores
// Both pairs reach the same internal register space (plain storage, reset 0); the model counts
// the data accesses of each pair so tests can see which pair a driver used.
//
// machine.json memories: "eeprom" (optional): 1024 words, 2048 bytes, little-endian words.
// Without it READ gives 0xFFFF and WRITE does nothing.
// params: "mac": "xx:xx:xx:xx:xx:xx" (default 02:7a:5e:3d:00:00), what makeImage stores.
//         "eeprom_stuck_word": n  a command addressed to word n never finishes (its READ or
//                                 WRITE bit stays set and the word is not touched)
//
// Images (makeImage "eeprom"): word 0 = 0x0005 (section 1 at word 21); section headers give
// sections at 21, 37, 101, 109 and 161, each with its two-letter tag at start + 2; section 2
// holds the MAC address at s+5..s+7 (high byte first) and at s+63 the 16-bit sum of words
// s..s+62; every other word is 0xFFFF.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/persistent_memory.h"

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
constexpr uint32_t kEepromCommand = 0x20;
constexpr uint32_t kEepromData = 0x24;
constexpr uint32_t kEepromRead = 1u << 16;
constexpr uint32_t kEepromWrite = 1u << 17;
constexpr uint32_t kEepromWords = 1024;

// The sections of the image the model makes: starts, and the two-letter tags of sections 1..5.
constexpr uint16_t kSectionStarts[5] = {21, 37, 101, 109, 161};
constexpr uint16_t kSectionTags[5] = {0x5746, 0x5753, 0x414D, 0x4F52, 0x464E};
constexpr uint16_t kSection2 = 37;

class IwpAdapter : public Device {
  public:
    IwpAdapter(std::unique_ptr<PersistentMemory> eeprom, int64_t stuckWord)
        : eeprom_(std::move(eeprom)), stuckWord_(stuckWord) {}
    uint16_t EepromWord(uint32_t word) const;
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

    void RunEepromCommand(uint32_t command);

    std::unique_ptr<PersistentMemory> eeprom_;
    int64_t stuckWord_;  // -1: none
    mutable std::mutex lock_;
    std::array<uint32_t, kBar0Size / 4> registers_{};
    std::map<uint32_t, uint32_t> internal_;
    std::array<uint32_t, kPairCount> pairAccesses_{};
};

// The model's registry entry (no example function: the example machine does not carry it).
ModelInfo IwpModel();

// The EEPROM image the model makes for these params.
std::vector<uint16_t> MakeEepromWords(const nlohmann::json& params);

// A machine.json function entry of the model, without "location" (with its EEPROM, file
// "nvm/iwp-<device>.bin" unless the caller changes it).
nlohmann::json IwpExampleFunction(uint16_t deviceId = kDeviceId);

}  // namespace sim::dev::iwp
