// The test adapter's management buses and OTP as a family's slot filler would offer them, for
// the core's external-PHY NVM and OTP routines: MDIO clause-45 and combined I2C accesses over the
// adapter's bus masters, PHY address and id, the OTP word and lock-bit operations over its OTP
// registers, and the PHY-NVM slots filled with the core's routines for one kind of PHY.
//
// The operations are added to the test family's own (tests/pax/paxtestfamily.h) with its slot
// filler hook; one adapter is open at a time.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/paxtypes.h"
#include "tests/pax/paxtestroot.h"

namespace paxtest {

enum class PhyNvm {
    kNone,
    kFlash,       // the NVR PHY's flash (type 2)
    kEepromMdio,  // the EEPROM PHY reached over MDIO (type 1)
    kEepromI2c,   // the EEPROM PHY reached over I2C (type 1)
};

struct BusSlots {
    PhyNvm phyNvm = PhyNvm::kNone;
    bool otp = false;
    uint32_t phyAddress = 0;  // the family's current MDIO address at open
};

// Makes every later open of the test family add these operations.
void UseBusSlots(const BusSlots& slots);

// How often the family's own PHY-NVM semaphore (the EEPROM PHY's ownership operations) was
// taken and given back, and the most it was held at once.
struct OwnershipCounts {
    uint32_t acquires = 0;
    uint32_t releases = 0;
    uint32_t deepest = 0;
};
OwnershipCounts EepromOwnership();

// Register writes of the PHY in order (device << 16 | register, value), while recording.
struct RegisterWrite {
    uint32_t where;
    uint16_t value;
};
void RecordPhyWrites(bool on);
const std::vector<RegisterWrite>& PhyWrites();

// Gives the root's test adapter a memory ("phy_flash", "phy_eeprom", "otp"), its params and its
// faults, and writes the memory's initial image as the model makes it. False with a message.
bool AddTestAdapterMemory(const Root& root, const std::string& memory, nlohmann::json spec,
                          const nlohmann::json& params = nlohmann::json::object(),
                          std::string* error = nullptr);

// Gives a fault to the running machine's model of the function at a location word (it acts
// from the next access on). False with a message.
bool InjectLiveFault(uint32_t locationWord, const std::string& spec, std::string* error = nullptr);

}  // namespace paxtest
