// The fixture of the 10 GbE adapter-module tests: a machine with one port of the model a test
// names, the library started on it and the port opened through the core with the family's own
// module (flags as the update library gives them unless a test says otherwise).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chipcode/tenx/tenx_type.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "tests/chipcode/tenx/tenx_machine.h"

namespace tenxtest {

// The open flags of the update library: flash, EEPROM, PCI command set-up and 0x20.
constexpr uint32_t kUpdateFlags = 0x68000020;

class TenxModuleTest : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Makes the machine, starts the library and opens the port; false (with a failure) when
    // any step fails.
    bool Open(const PortSpec& spec, uint32_t flags = kUpdateFlags);
    // Opens the port again on the machine as its files are now, after a power cycle.
    bool Reopen(uint32_t flags = kUpdateFlags);
    // The open's status on the machine as it is (no failure recorded); the handle is kept.
    PaxStatus TryOpen(uint32_t flags);
    void Close();

    PaxAdapterHandle handle() const { return handle_; }
    tenx_hw* hw() const;
    sim::dev::tenx::TenxController* model() const { return machine_.Model(); }
    // The NVM file as it is now, and one of its words or bytes.
    std::vector<uint8_t> Nvm() const { return machine_.Nvm(); }
    uint16_t ShadowWord(uint32_t word) const;

    TenxMachine machine_;

  private:
    PaxAdapterHandle handle_ = nullptr;
    bool started_ = false;
};

// The NVM image the model's image maker writes for a port of `model` with these params (the
// package images of an update are made the same way).
std::vector<uint8_t> MakerImage(const std::string& model, const nlohmann::json& params);

// A MAC address as the EEPROM keeps it (byte 2i in the low byte of word i).
std::vector<uint8_t> Mac(const char* text);

}  // namespace tenxtest
