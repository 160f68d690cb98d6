// A state root whose test adapter carries the NVM parts a test asks for: the example machine
// (paxtest::Root) with the test adapter's memories, an optional BAR1 and faults replaced in
// machine.json, and the memory files made by the model (flash images erased with their header,
// the EEPROM with its MAC address and checksum).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/paxpci.h"
#include "tests/pax/paxtestroot.h"

namespace sim::dev {
class TestAdapter;
}

namespace paxtest {

class NvmMachine : public Root {
  public:
    // `memories` is the test adapter's "memories" object without files and sizes, for example
    // {"flash": {"part": "mx-25l-family-1m", "frontend": ["bitbang", "window"]}}. bar1: the
    // size of a memory BAR1 (0: none). Call before the driver is opened.
    bool Configure(const nlohmann::json& memories, uint32_t bar1 = 0,
                   const std::vector<std::string>& faults = {});

    std::string MemoryPath(const std::string& memory) const;
    std::vector<uint8_t> Memory(const std::string& memory) const;
    // Replaces a memory's contents in place (a loaded machine sees them at once).
    bool SetMemory(const std::string& memory, const std::vector<uint8_t>& bytes) const;

    PaxDeviceLocation Location() const;
    // The adapter's model in this process's machine (while the driver is open), or null.
    sim::dev::TestAdapter* Model() const;

    const std::string& error() const { return configureError_; }

  private:
    std::string configureError_;
};

}  // namespace paxtest
