// A gigabit port of the simulated controller opened through the 1 GbE adapter module, with its
// EEPROM reached the way a family of the MAC type reaches it (bit-banged Microwire or SPI, or
// reads through the EEPROM read register and bit-banged SPI writes).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pax/adapters/module0/gbm_eeprom.h"
#include "pax/adapters/module0/gbm_i.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace gbmtest {

// kFamily: the chip code's own NVM access where its family is in the build, else kEerd;
// kNone: whatever the open left.
enum class Interface { kFamily, kNone, kMicrowire, kSpi, kEerd };

// A port: the library's MAC type, the EEPROM part and how the chip code reaches it, with the
// geometry the chip code starts from.
struct Port {
    uint32_t macType = 62;
    const char* part = "25160";
    Interface interface = Interface::kFamily;
    uint16_t words = 1024;
    uint16_t addressBits = 16;
    uint16_t pageSize = 32;
    const char* flash = "";  // the flash part (internal-NVM parts)
};

// The first device id of the table whose chip-code MAC type the library calls `macType`.
uint16_t DeviceOfLibraryType(uint32_t macType);

class GbmFixture : public gqbtest::GqbFixture {
  protected:
    // Opens the port with the part holding `words` (empty: the model's image).
    PaxStatus OpenPort(const Port& port, const std::vector<uint16_t>& words = {},
                       const std::vector<std::string>& faults = {},
                       uint32_t flags = PAX_INIT_EEPROM, uint8_t function = 0,
                       const nlohmann::json& params = nlohmann::json::object());
    void UseInterface(const Port& port);

    PaxAdapterStructure* adapter() const { return PaxGetAdapterStructure(handle()); }
    PaxDispatchSlots& slots() const { return adapter()->Slots; }
    // The part's word writes and the virtual time spent.
    uint64_t PartWrites() const;

    Port port_;
};

// The checksums of an image as the family keeps them: word 0x3F, or one checksum per LAN
// port section on the felme, Telva and Telvo parts (felme also marks that in word 3).
void FixFamilyChecksums(uint32_t macType, std::vector<uint16_t>* image);

// A real-looking EEPROM image of a single-port part: MAC address, version words, the size
// field for `words` words, pointer words that name no sections, the checksum.
std::vector<uint16_t> PortImage(uint32_t words);

}  // namespace gbmtest
