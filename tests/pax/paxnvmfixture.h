// The fixture of the end-to-end NVM tests: a state root whose test adapter carries the parts a
// test names, the library started on it, and the adapter opened through the NVM test family
// with flash and EEPROM set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "tests/pax/paxnvmfamily.h"
#include "tests/pax/paxnvmmachine.h"

namespace paxtest {

constexpr uint32_t kNvmOpenFlags = PAX_INIT_FLASH | PAX_INIT_EEPROM;

class NvmFixture : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Makes the machine, starts the library and opens the adapter; the open's status.
    PaxStatus Open(const nlohmann::json& memories, uint32_t bar1 = 0,
                   const NvmFamily::Options& options = {},
                   const std::vector<std::string>& faults = {});
    // Opens the adapter again on the machine as it is (after Close).
    PaxStatus Reopen();
    // Releases the adapter and stops the library; the machine is loaded afresh by the next
    // open, as after a power cycle.
    void Close();

    PaxAdapterHandle handle() const { return handle_; }
    const FlashInfo& flash() const { return PaxGetAdapterStructure(handle_)->Flash; }
    // Gives a fault to the running adapter's model.
    bool InjectFault(const std::string& spec);

    NvmMachine machine_;
    PaxAdapterHandle handle_ = nullptr;
    NvmFamily::Options options_;  // for the opens that follow

  private:
    std::unique_ptr<NvmFamily> family_;
    bool started_ = false;
};

// Pseudo-random bytes, different for every seed, with a few erased (0xFF) runs in between.
std::vector<uint8_t> TestImage(uint32_t size, uint32_t seed);

}  // namespace paxtest
