// Test support for the VPD library and the EEPROM-settings helpers: the library's messages
// captured, VPD images built resource by resource, and the simulated test adapter opened with an
// EEPROM (and more functions when asked) through the NVM test family placed at a chosen family
// module, with an EEPROM checksum and EEPROM faults of single words.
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

namespace vpdtest {

// Everything the VPD library printed since the last Clear.
const std::string& Messages();
void ClearMessages();

struct Keyword {
    std::string key;
    std::string data;
};

// VPD bytes in the order the calls add them.
class VpdBytes {
  public:
    VpdBytes& String(const std::string& text);
    // The keywords, then "RV" with rvLength data bytes (none when 0) whose first byte makes the
    // sum of every byte so far zero.
    VpdBytes& ReadOnly(const std::vector<Keyword>& keys, uint8_t rvLength = 1);
    VpdBytes& ReadWrite(const std::vector<Keyword>& keys);
    VpdBytes& End();
    VpdBytes& Raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Little-endian words (byte 2k in the low byte of word k), filled up to `count` words with
    // `fill`.
    std::vector<uint16_t> Words(size_t count = 512, uint16_t fill = 0xFFFF) const;

  private:
    VpdBytes& Area(uint8_t tag, const std::vector<Keyword>& keys, int rvLength);
    std::vector<uint8_t> bytes_;
};

// The 8-bit sum of the first `count` bytes.
uint8_t SumOf(const std::vector<uint8_t>& bytes, size_t count);
// Words to bytes, low byte first.
std::vector<uint8_t> BytesOf(const uint16_t* words, size_t count);

// The EEPROM checksum the fixture's adapters keep: words 0 to 0x3F sum to 0xBABA, as the test
// adapter's model makes its images.
constexpr uint32_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;

class AdapterFixture : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Makes the machine with `functions` test-adapter functions (0000:01:00.0 upwards), each
    // with an EEPROM of the part, places the NVM test family at `module` and opens function 0.
    PaxStatus Open(const std::string& part = "93c86", uint32_t module = paxtest::kNvmFamilyIndex,
                   uint32_t functions = 1,
                   const nlohmann::json& moreMemories = nlohmann::json::object());
    // Opens function `function` of the machine as it is (more handles may be open).
    PaxStatus OpenFunction(uint32_t function, PaxAdapterHandle* handle);
    void Close();

    PaxAdapterHandle handle() const { return handle_; }
    PaxAdapterStructure* adapter() const { return PaxGetAdapterStructure(handle_); }

    // The EEPROM of a function as its file holds it, and changed in place.
    std::vector<uint16_t> Eeprom(uint32_t function = 0) const;
    void SetEeprom(const std::vector<uint16_t>& words, uint32_t function = 0) const;
    uint16_t Word(uint32_t index, uint32_t function = 0) const { return Eeprom(function)[index]; }
    void SetWord(uint32_t index, uint16_t value, uint32_t function = 0) const;
    void SetWords(uint32_t first, const std::vector<uint16_t>& words, uint32_t function = 0) const;
    bool ChecksumValid(uint32_t function = 0) const;
    // Makes words 0 to 0x3F sum as they should.
    void FixChecksum(uint32_t function = 0) const;

    // Faults of the opened adapters' EEPROM access: a read of the word fails; the next `count`
    // writes (of the word, or of any word for -1) fail.
    static void FailReadOf(int64_t word);
    static void FailWrites(int64_t word, uint32_t count);
    // Writes the fixture's slots let through since the last call.
    static uint32_t TakeWriteCount();

    paxtest::NvmMachine machine_;

  private:
    std::string MemoryPath(uint32_t function) const;

    std::unique_ptr<paxtest::NvmFamily> family_;
    std::vector<PaxAdapterHandle> handles_;
    PaxAdapterHandle handle_ = nullptr;
    bool started_ = false;
};

}  // namespace vpdtest
