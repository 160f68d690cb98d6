// The fixture of the 10/100 adapter-module tests: a machine with one fqm-vanta controller of the
// device, revision, EEPROM part and MAC address a test names, the library started on it and the
// controller opened through the core's module 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/devices/fqm/fqm_model.h"
#include "tests/pax/paxtestroot.h"

namespace fqmtest {

// The open flags of the update library: flash, EEPROM, PCI command set-up and 0x20.
constexpr uint32_t kUpdateFlags = 0x68000020;
// The open flags of the diagnostics: transmit/receive, flash, EEPROM and the PCI set-up.
constexpr uint32_t kDiagnosticsFlags = 0xE8000000;

struct FqmSpec {
    uint16_t device = 0x2B10;
    uint8_t revision = 2;
    std::string part = "93c46";
    std::string mac = "02:7a:5c:2b:00:01";
    std::vector<std::string> faults;
    bool memoryBar = true;  // false: the registers only behind the I/O BAR
    std::string flashPart;  // a parallel flash behind BAR2; empty: none
    uint16_t subsystemVendor = 0x7A5C;
    uint16_t subsystem = 0x0001;
    nlohmann::json params = nlohmann::json::object();  // further model params
    bool cabled = false;  // a second controller (Location(true)) at the other end of the cable
};

constexpr const char* kPeerMac = "02:7a:5c:2b:00:02";

class FqmTest : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Writes the machine, starts the library and opens the controller; false (with a failure)
    // when a step fails.
    bool Open(const FqmSpec& spec, uint32_t flags = kUpdateFlags);
    // The open's status (no failure recorded for a failed open).
    PaxStatus TryOpen(const FqmSpec& spec, uint32_t flags = kUpdateFlags);
    // Releases the controller and opens it again with these flags, on the running machine.
    PaxStatus OpenAgain(uint32_t flags);
    void Close();

    PaxAdapterHandle handle() const { return handle_; }
    PaxDeviceLocation Location(bool peer = false) const;
    sim::dev::fqm::FqmController* model() const;
    // The EEPROM word as the part holds it now.
    uint16_t PartWord(uint32_t word) const { return model()->eeprom()->Word(word); }

    paxtest::Root root_;

  private:
    PaxAdapterHandle handle_ = nullptr;
    bool started_ = false;
};

}  // namespace fqmtest
