// The fixture of the first-generation 10 GbE module tests: the example machine with one adapter
// of the "tqb" model added (its device id, params, faults and EEPROM words as a test names
// them), the library started on it, and the adapter opened through the core.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/adapters/module2/tqm_i.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/tqb/tqb_model.h"
#include "tests/pax/paxtestroot.h"

namespace tqmtest {

// The open flags of the update library.
constexpr uint32_t kUpdateOpenFlags = 0x68000020;
// The open flags of the diagnostics: transmit/receive, flash, EEPROM and the PCI set-up.
constexpr uint32_t kDiagnosticsOpenFlags = 0xE8000000;

struct Adapter {
    uint16_t deviceId = sim::dev::tqb::kDeviceSr;
    nlohmann::json params = nlohmann::json::object();
    std::vector<std::string> faults;
    std::vector<uint16_t> eeprom;  // empty: the model's image
    uint32_t openFlags = kUpdateOpenFlags;
    bool ioBar = true;
    std::string flashPart;  // empty: the model's default part
    bool cabled = false;    // a second adapter at kPeerLocation, cabled to this one
};

constexpr const char* kPeerLocation = "0000:21:00.1";
constexpr const char* kPeerMac = "02:7a:5c:20:00:02";

// The model's EEPROM image for this device id, as words.
std::vector<uint16_t> ModelImage(uint16_t deviceId);
std::vector<uint16_t> ModelImageOf(const nlohmann::json& function);
// Sets word 63 so that words 0-63 sum to 0xBABA.
void FixChecksum(std::vector<uint16_t>* words);

class TqmFixture : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    PaxStatus Open(const Adapter& adapter = {});
    void Close();
    // Releases the adapter and opens it again with these flags, on the running machine.
    PaxStatus OpenAgain(uint32_t flags);
    PaxDeviceLocation location(bool peer = false) const;
    PaxAdapterHandle handle() const { return handle_; }
    sim::dev::TqbAdapter* model() const;
    // The EEPROM as the part holds it.
    std::vector<uint16_t> Eeprom() const;
    // A register as the model holds it (no side effects of a read).
    uint32_t Register(uint32_t offset) const { return model()->Peek(offset); }

    paxtest::Root root_;

  private:
    std::string location_ = "0000:21:00.0";
    PaxAdapterHandle handle_ = nullptr;
    bool started_ = false;
};

}  // namespace tqmtest
