// Tests of the gigabit chip code and of the 1 GbE adapter module on the simulated gigabit
// controller: a state root whose machine carries one "gqb-controller" function as the test
// describes it, the library started on it, and the adapter opened either through the 1 GbE
// adapter module itself or through a test-only module at the 1 GbE index of the module table.
// The test-only module does only what the chip code's tests need before they set the record up
// themselves: it maps BAR0, takes the I/O-port base, fills the register slots and prepares the
// hardware record (adapter handle, register and I/O bases, PCI identity) at the start of its
// private block, as the adapter module does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/gqb/gqb_hw.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "tests/pax/paxtestroot.h"

namespace gqbtest {

// One gigabit function of the machine.
struct Device {
    uint16_t deviceId = 0;
    nlohmann::json params = nlohmann::json::object();
    std::string eeprom{};           // the EEPROM part; empty: none
    std::vector<uint16_t> words{};  // the EEPROM's words (empty: the model's image)
    std::string flash{};            // the flash part (the model's image, or flashBytes);
                                    // LAN-on-motherboard: the platform flash
    std::vector<uint8_t> flashBytes{};
    bool invm = false;  // Sabri: the iNVM ("otp"; the model's image, or invmBytes)
    std::vector<uint8_t> invmBytes{};
    bool keepMemories = false;  // open on the memory files a previous open left
    std::vector<std::string> faults{};
    uint8_t function = 0;
    bool ioBar = true;
    uint32_t flags = PAX_INIT_EEPROM;
    // Open through the 1 GbE adapter module of the build instead of the test-only module.
    bool realModule = false;
    uint8_t revision = 3;
    // Capabilities of the function (null: power management and PCI Express), its extended
    // capabilities, and BARs beyond the register, flash and I/O windows.
    nlohmann::json capabilities = nullptr;
    nlohmann::json extendedCapabilities = nlohmann::json::array();
    nlohmann::json extraBars = nlohmann::json::array();
};

// The first device id of a MAC type (chipcode/gqb/gqb_ids.h).
uint16_t DeviceOf(uint32_t macType);

class GqbFixture : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // Makes the machine, starts the library and opens the adapter; the open's status.
    PaxStatus Open(const Device& device);
    // Several functions in one machine (at their function numbers), each opened; hw() and
    // model() are the first one's.
    PaxStatus OpenAll(const std::vector<Device>& devices);
    void Close();

    gqb_hw* hw() const { return hw_; }
    gqb_hw* hw(size_t index) const;
    PaxAdapterHandle handle() const { return handle_; }
    sim::dev::GqbController* model() const;
    sim::dev::GqbController* model(size_t index) const;
    sim::dev::CopperPhy* phy() const { return model()->phy(); }

    std::vector<uint16_t> Words() const;  // the EEPROM file, as words
    std::vector<uint8_t> Flash() const;   // the flash file (also the platform flash)
    std::vector<uint8_t> Otp() const;     // the iNVM file
    bool InjectFault(const std::string& spec);
    uint64_t NowUs() const;

    // The record as the families set it up: the MAC type, the generic defaults of the four
    // tables, and the NVM and PHY access the test needs.
    void GenericTables();
    void UseSpi(uint16_t words, uint16_t addressBits, uint16_t pageSize);
    void UseMicrowire(uint16_t words, uint16_t addressBits);
    void UseEerd(uint16_t words, uint16_t addressBits, uint16_t pageSize);
    // An m88-style copper PHY at the model's address through MDIC.
    void UseM88Phy(uint32_t type = gqb_phy_m88);

    paxtest::Root root_;
    // Functions of other models the machine gets beside the ports (machine.json entries).
    nlohmann::json otherFunctions_ = nlohmann::json::array();

  private:
    bool Configure(const std::vector<Device>& devices, std::string* error);
    bool FunctionOf(const Device& device, bool first, nlohmann::json* out, std::string* error);
    std::string location_;
    std::vector<std::string> locations_;
    std::vector<std::string> otherLocations_;  // of the other functions the last machine got
    std::vector<PaxAdapterHandle> handles_;
    std::string eepromPath_;
    std::string flashPath_;
    std::string otpPath_;
    PaxAdapterHandle handle_ = nullptr;
    gqb_hw* hw_ = nullptr;
    bool started_ = false;
    bool installed_ = false;
};

// An EEPROM image of `count` words: 0xFFFF, words 0-2 a MAC address, the checksum word valid.
std::vector<uint16_t> Image(uint32_t count);
// The image the model makes for a device and EEPROM part (its "eeprom" memory), as words.
std::vector<uint16_t> ModelImage(uint16_t deviceId, const std::string& part,
                                 const nlohmann::json& params = nlohmann::json::object());
// Makes the 64 words from `offset` sum to 0xBABA again.
void FixSectionChecksum(std::vector<uint16_t>* words, uint32_t offset);
void FixChecksum(std::vector<uint16_t>* words);

}  // namespace gqbtest
