// A machine for the adapter-list tests: adapters of the test family on several segments, buses
// and functions, beside functions that no family supports (a network function of the chip
// maker, a storage controller, a display, the host bridge). The core runs on it with the test
// family installed at a module index of the caller's choice.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "tests/pax/paxpcimachine.h"
#include "tests/pax/paxtestfamily.h"

namespace dgntest {

// One function of the machine.
struct Function {
    const char* location;  // segment:bus:device.function
    uint16_t vendor;
    uint16_t device;
    uint16_t subsystemVendor;
    uint16_t subsystem;
    uint32_t classCode;
    bool testAdapter;  // the test family supports it
    const char* mac;   // the test adapter's MAC address
};

// The machine's functions in the order machine.json lists them.
const std::vector<Function>& Functions();
nlohmann::json Description();

// "ssss:bb:dd.f" of a location word.
std::string LocationText(uint32_t word);
// The locations of a list, in list order.
std::vector<std::string> Locations(DGN_ADAPTER_LIST_ELEMENT* head);

class Machine {
  public:
    explicit Machine(uint32_t familyIndex = paxtest::kTestFamilyIndex,
                     const nlohmann::json& description = Description());
    ~Machine();
    bool ok() const { return root_.started(); }
    void InstallFamily(uint32_t index);

  private:
    paxtest::PciRoot root_;
    std::unique_ptr<paxtest::TestFamily> family_;
};

}  // namespace dgntest
