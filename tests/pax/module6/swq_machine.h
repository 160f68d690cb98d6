// A switch-host function on the example machine, opened through the core as the update library
// opens it (or with other open flags): a flash part of the test's choice holding an image of its
// choice (by default the model's own NVM), the model's params and faults, and the part's file and
// model at hand.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "tests/pax/paxtestroot.h"

namespace sim::dev {
class SpiFlash;
namespace swq {
class SwqHost;
}
}  // namespace sim::dev

namespace swqtest {

constexpr const char* kLocation = "0000:21:00.0";
constexpr uint32_t kUpdateOpenFlags = 0x68000020;

struct Options {
    uint16_t device = 0x3D40;                          // the PF on a QSFP PEP
    std::string part = "mx-25l-family-1m";             // empty: no flash
    nlohmann::json params = nlohmann::json::object();  // the model's params (image params too)
    std::vector<uint8_t> image;                        // empty: the model's image of the params
    std::vector<std::string> faults;
    uint32_t flags = kUpdateOpenFlags;
    nlohmann::json pcie = nlohmann::json::object();  // fields of the PCIe capability to change
    // More functions of the machine (a VF, a cabled peer), each a whole machine.json entry.
    std::vector<nlohmann::json> others;
};

// A function entry of the switch host model at a location, with its params.
nlohmann::json FunctionAt(const std::string& location, uint16_t device,
                          const nlohmann::json& params);

class Machine {
  public:
    ~Machine() { Close(); }
    PaxStatus Open(const Options& options);
    void Close();
    // Releases the handle and opens the function again with these flags, on the same machine.
    PaxStatus Reopen(uint32_t flags);
    // Opens another function of the machine; the caller releases it.
    PaxStatus OpenOther(const std::string& location, uint32_t flags, PaxAdapterHandle* handle);

    PaxAdapterHandle handle() const { return handle_; }
    // The handle stays with the test: Close does not release it (a test that released it).
    void Forget() { handle_ = nullptr; }
    std::vector<uint8_t> Flash() const;  // the part's memory file
    sim::dev::SpiFlash* part() const;    // the model's part while open
    sim::dev::swq::SwqHost* host(const std::string& location = kLocation) const;
    const std::string& error() const { return error_; }
    // The test breaks this rule of the hardware on purpose (TempDir::ExpectViolation).
    void ExpectViolation(const std::string& text) const { root_.ExpectViolation(text); }

  private:
    paxtest::Root root_;
    std::string file_, error_;
    PaxAdapterHandle handle_ = nullptr;
    bool started_ = false;
};

}  // namespace swqtest
