// Small helpers of the tests that add adapters of the smaller families to the copy of the
// example machine dgn-host runs on (the fixture's AddFunction places them).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace dgnhosttest {

// Flips bit 0 of word `word` of an EEPROM file.
inline void FlipWordBit(const std::string& file, size_t word) {
    std::string eeprom = testsupport::ReadFile(file);
    ASSERT_GT(eeprom.size(), 2 * word + 1);
    eeprom[2 * word] = static_cast<char>(eeprom[2 * word] ^ 0x01);
    ASSERT_TRUE(testsupport::WriteFile(file, eeprom));
}

}  // namespace dgnhosttest
