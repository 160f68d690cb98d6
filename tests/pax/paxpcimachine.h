// A machine for the PCI discovery tests: several buses, a bridge, a multi-function adapter with
// functions 0, 1 and 3, a function above 4 GiB, one without location information, one whose
// resources the system does not hold, and one on segment 1. The core is started on it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "pax/src/pax.h"
#include "tests/pax/paxtestroot.h"

namespace paxtest {

// The description; tests edit it before writing it.
nlohmann::json PciMachine();

// A root with that machine (or another description) and the core started on it.
class PciRoot : public Root {
  public:
    explicit PciRoot(const nlohmann::json& description = PciMachine());
    ~PciRoot();
    bool started() const { return started_; }
    // Stops the core, writes another description and starts again.
    bool Restart(const nlohmann::json& description);

  private:
    bool Start(const nlohmann::json& description);
    bool started_ = false;
};

// The location record of a function as the enumeration makes it (word and instance-id text).
PaxDeviceLocation EnumeratedLocation(const std::string& location);
// A bare location record: only the word.
PaxDeviceLocation BareLocation(uint32_t segment, uint32_t bus, uint32_t device, uint32_t function);

}  // namespace paxtest
