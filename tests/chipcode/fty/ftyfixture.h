// The fixture of the 40 GbE chip-code tests: the example machine with one adapter of the 40 GbE
// model added (its device id, params, faults and flash image as a test names them), the library
// started on it, and the adapter opened through a test-only family module at the 40 GbE
// module's index. The module maps BAR0, gives the register slots and fills the chip code's
// record the way the adapter module does at open; the tests then drive the chip code directly.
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

constexpr uint32_t kModuleIndex = 5;
constexpr uint32_t kOpenFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH;

struct Adapter {
    uint16_t deviceId = FTY_DEVID_ZORVA_SFP;
    nlohmann::json params = nlohmann::json::object();
    std::vector<std::string> faults;
    uint8_t function = 0;
    std::string flashPart;         // empty: the model's default
    std::vector<uint8_t> image;    // empty: the model's image maker
};

// The test-only family module, installed at index 5 while the object lives.
class FtyModule {
  public:
    FtyModule();
    ~FtyModule();
    FtyModule(const FtyModule&) = delete;
    FtyModule& operator=(const FtyModule&) = delete;
};

// The chip-code record of an adapter the test module opened.
fty_hw* HwOf(PaxAdapterHandle handle);

class FtyFixture : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Builds the machine, starts the library and opens the adapter; the open's status.
    PaxStatus Open(const Adapter& adapter = {});
    // Opens again on the machine as it is (after Close): a power cycle.
    PaxStatus Reopen();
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
    std::unique_ptr<FtyModule> module_;
    bool started_ = false;
    size_t seenCommands_ = 0;
};

// Virtual time passes (the firmware works on).
void Wait(uint32_t milliseconds);
uint64_t NowMs();

}  // namespace ftytest
