// What the 100 GbE module tests share: the 100 GbE adapter added to the example machine with
// the image and params a test names, opened through the core's public functions, and the
// commands its firmware took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pax/adapters/module7/hqd_i.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/hqd/hqd_model.h"
#include "tests/pax/paxtestroot.h"

namespace hqdtest {

constexpr uint32_t kUpdateFlags = 0x68000020;
constexpr uint32_t kToolFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH;
constexpr const char* kLocation = "0000:30:00.0";

struct Board {
    nlohmann::json params = nlohmann::json::object();
    std::string vendor = "0x7A5C";
    uint32_t flags = kUpdateFlags;
    std::string part = sim::dev::hqd::kDefaultFlashPart;
    std::vector<std::string> faults;
    sim::dev::HqdImageSettings image;
    // Changes to the maker's image: word offset and value.
    std::vector<std::pair<uint32_t, uint16_t>> words;
};

class HqdModuleTest : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    PaxStatus Open(const Board& board = {});
    void Close();
    // Closes and opens again on what the flash now holds: a new process on the same machine.
    PaxStatus Reopen(const Board& board = {});

    sim::dev::HqdAdapter* model() const;
    // The commands the firmware took since the last call (or the open).
    std::vector<sim::dev::HqdAdapter::Command> NewCommands();

    uint16_t ImageWord(uint32_t word) const;
    PaxHqdPrivateBlock* block() const { return _PaxHqdPrivateOf(handle_); }

    paxtest::Root root_;
    PaxAdapterHandle handle_ = nullptr;
    std::vector<uint8_t> image_;  // what the flash held at the first open
    bool started_ = false;
    size_t seen_ = 0;

  public:
    static uint16_t Length(const sim::dev::HqdAdapter::Command& c);
    static uint32_t Offset(const sim::dev::HqdAdapter::Command& c);

  private:
    PaxStatus Start(const Board& board);
};

uint16_t FlashWord(const sim::dev::HqdAdapter* model, uint32_t word);

}  // namespace hqdtest
