// The 40 GbE PHY temperature alarm test through dgn-host on the boards that carry it (the
// example's 40 GbE port made one): the alarm rises with the threshold below the temperature,
// clears when read and stays clear once the threshold is back; a PHY whose alarm never rises
// fails the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "chipcode/fty/fty_devids.h"
#include "platform/sim/devices/eeprom_phy.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kAlarmsType = "47";

class FtyAlarmHost : public Host {
  protected:
    // The 40 GbE port made the given board, its PHY's alarm working or not.
    void Board(uint16_t device, bool alarmWorks) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", device);
        Edit([&](json& f) {
            if (f["location"] != kFortyGigabit) return;
            f["device"] = id;
            f["params"]["phy_temperature_alarm"] = alarmWorks;
            f["memories"].erase("phy_eeprom");
            // The board with the PHY EEPROM keeps it in a memory of its own.
            if (device == FTY_DEVID_PHYEEPROM)
                f["memories"]["phy_eeprom"] = {{"file", "nvm/alarm-phy_eeprom.bin"},
                                               {"size", sim::dev::eephy::kEepromBytes}};
        });
        ASSERT_TRUE(testsupport::WriteFile(Root("nvm/alarm-phy_eeprom.bin"),
                                           std::string(sim::dev::eephy::kEepromBytes, '\xFF')));
    }
};

TEST_F(FtyAlarmHost, TheAlarmTestRunsOnTheAlarmBoards) {
    struct Case {
        const char* name;
        bool alarmWorks;
        int status;
        const char* result;
    };
    const Case cases[] = {{"sound", true, kPass, "0x00000000"},
                          {"alarm never rises", false, kFail, "0xC86B8021"}};
    for (uint16_t device : {FTY_DEVID_PHYEEPROM, FTY_DEVID_ZORVA_BACKPLANE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(device) + ": " + c.name);
            Board(device, c.alarmWorks);
            int status = -1;
            const json j = RunJson({"run", "--pci", kFortyGigabit, "--type", kAlarmsType}, &status);
            EXPECT_EQ(status, c.status) << j.dump(1);
            EXPECT_EQ(j["result"], c.result) << j.dump(1);
        }
    }
}

}  // namespace
