// A state root with one 10 GbE port of a chosen model beside the example machine's functions:
// its machine.json entry (ids, BAR0, the configuration-space capabilities the chip code reads at
// their fixed offsets, params, faults) and its NVM file as the model's image maker writes it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/paxpci.h"
#include "tests/pax/paxtestroot.h"

namespace sim::dev::tenx {
class TenxController;
}

namespace tenxtest {

struct PortSpec {
    std::string model = "tenx-yimda";
    uint16_t device = 0;  // 0: the model's default device
    uint8_t revision = 1;
    nlohmann::json params = nlohmann::json::object();
    nlohmann::json memories;  // null: the model's NVM with its default part
    std::vector<std::string> faults;
};

class TenxMachine : public paxtest::Root {
  public:
    // Adds the port (replacing one configured before); call while the driver is closed.
    bool Configure(const PortSpec& spec);
    // Adds virtual function `vf` of the port, a function of its own at `location`.
    bool AddVf(const std::string& location, uint16_t device, uint32_t vf);

    PaxDeviceLocation Location() const;
    static PaxDeviceLocation LocationOf(const std::string& location);
    const std::string& location() const { return location_; }
    std::string NvmPath() const;
    std::vector<uint8_t> Nvm() const;
    // The port's model in this process's machine (while the driver is open), or null.
    sim::dev::tenx::TenxController* Model() const;

    const std::string& error() const { return error_; }

  private:
    std::string location_ = "0000:20:00.0";
    std::string nvmFile_;
    std::string error_;
};

}  // namespace tenxtest
