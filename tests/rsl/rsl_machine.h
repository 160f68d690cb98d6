// A simulated machine for the update library's tests: test adapters of the NVM test family,
// which answers a MAC type of the device-configuration table, at the locations a test names,
// each with its own EEPROM (and optionally a flash), beside functions the family claims that
// cannot be opened (no registers) and functions no family supports. The core runs on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/pax/paxnvmfamily.h"
#include "tests/pax/paxpcimachine.h"

namespace rsltest {

constexpr uint16_t kTestDevice = 0x7E57;
constexpr uint16_t kChipVendor = 0x7A5C;
constexpr uint32_t kEepromWords = 1024;  // a 93c86

struct Function {
    std::string location;  // "ssss:bb:dd.f"
    uint16_t device = kTestDevice;
    uint16_t subsystem = 0x0001;
    bool model = true;             // false: the ids only, no registers (an open fails)
    std::vector<uint16_t> eeprom;  // the EEPROM words; the rest 0xFFFF (none: no EEPROM)
    bool flash = false;            // a flash behind the bit-banged lines, erased
    uint16_t vendor = kChipVendor;
    std::string flashStart = {};           // what the flash holds from byte 0 (the rest erased)
    std::vector<std::string> faults = {};  // the model's faults, as machine.json names them
    // The flash part (a serial part of the simulator) and its size.
    std::string flashPart = "mx-25l-family-1m";
    uint32_t flashSize = 0x100000;
    // The EEPROM part (a Microwire or SPI part of the simulator); `eeprom` holds all its words.
    std::string eepromPart = "93c86";
    // The flash's front-ends (the test adapter's "bitbang", "swflash", "window").
    std::vector<std::string> flashFrontends = {"bitbang"};
};

// An EEPROM of kEepromWords words: 0xFFFF but for the words given.
std::vector<uint16_t> Eeprom(std::initializer_list<std::pair<uint32_t, uint16_t>> words);

class Machine {
  public:
    Machine(const std::vector<Function>& functions, const paxtest::NvmFamily::Options& options,
            uint32_t familyIndex);
    ~Machine();
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& root() const { return root_.path(); }

    // Opens function i's adapter as the update library does (released with the machine); null
    // when the open fails.
    void* Open(size_t i);
    uint32_t WordOf(size_t i) const;

    // The EEPROM words of function i as the machine holds them now.
    std::vector<uint16_t> EepromOf(size_t i) const;
    std::string FlashOf(size_t i) const;
    std::string MemoryFile(size_t i, const char* memory) const;

  private:
    paxtest::PciRoot root_;
    std::unique_ptr<paxtest::NvmFamily> family_;
    std::vector<std::string> locations_;
    std::vector<void*> open_;
    std::string error_;
};

}  // namespace rsltest
