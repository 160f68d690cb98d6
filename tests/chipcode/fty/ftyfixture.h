// The fixture of the 40 GbE tests: the example machine with one adapter of the 40 GbE model added
// (its device id, params, faults and flash image as a test names them), the library started on
// it, and the adapter opened through the family's adapter module. The chip-code tests open it
// with open flags 0: the module maps BAR0, fills the chip code's record and identifies the part,
// but starts no admin queue, so the tests drive the chip code directly from there. The module
// tests open it with the flags of a tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/fty/fty_devids.h"
#include "chipcode/fty/fty_type.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "tests/pax/paxtestroot.h"

namespace ftytest {

// The open flags of the update library and of the console tools.
constexpr uint32_t kUpdateOpenFlags = 0x68000020;
constexpr uint32_t kToolOpenFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH;

struct Adapter {
    uint16_t deviceId = FTY_DEVID_ZORVA_SFP;
    nlohmann::json params = nlohmann::json::object();
    std::vector<std::string> faults;
    uint8_t function = 0;
    std::string flashPart;       // empty: the model's default
    std::vector<uint8_t> image;  // empty: the model's image maker
    uint32_t openFlags = 0;
};

// The chip-code record of an adapter the module opened.
fty_hw* HwOf(PaxAdapterHandle handle);

class FtyFixture : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Builds the machine, starts the library and opens the adapter; the open's status.
    PaxStatus Open(const Adapter& adapter = {});
    // Opens again on the machine as it is (after Close): a power cycle.
    PaxStatus Reopen();
    // Releases the adapter and opens it again with these flags, on the running machine.
    PaxStatus OpenAgain(uint32_t flags);
    void Close();
    // fty_init_shared_code and fty_aq_init_queues, as the adapter module's open runs them.
    int32_t StartChipCode(bool tools_queue = false);

    fty_hw* hw() const { return HwOf(handle_); }
    PaxAdapterHandle handle() const { return handle_; }
    sim::dev::FtyAdapter* model() const;
    std::vector<uint8_t> Flash() const;
    bool InjectFault(const std::string& spec);
    // The commands the firmware took since the last call (or since the open).
    std::vector<fty_aq_desc> NewCommands();
    const std::string& location() const { return location_; }

    paxtest::Root root_;

  private:
    std::string location_;
    uint32_t locationWord_ = 0;
    std::string flashPath_;
    PaxAdapterHandle handle_ = nullptr;
    uint32_t openFlags_ = 0;
    bool started_ = false;
    size_t seenCommands_ = 0;
};

// Virtual time passes (the firmware works on).
void Wait(uint32_t milliseconds);
uint64_t NowMs();

}  // namespace ftytest
