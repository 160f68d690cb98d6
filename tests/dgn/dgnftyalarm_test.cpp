// The 40 GbE PHY temperature alarm test, run on a port of the 40 GbE model in this process whose
// clause-45 PHY the adapter module reaches (the Vorn board): it passes where the alarm rises once
// and clears when read, fails where it never rises, and leaves the PHY's threshold as it found it
// either way.
#include <gtest/gtest.h>

#include "dgn/src/dgn.h"
#include "pax/adapters/module5/fty_alarm_diag.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/src/paxadapter.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

class FtyAlarm : public ftytest::FtyFixture {};

TEST_F(FtyAlarm, TheAlarmRisesOnceBelowTheTemperatureAndTheThresholdIsPutBack) {
    struct Case {
        const char* name;
        bool alarmWorks;
        PaxStatus status;
    };
    const Case cases[] = {{"sound", true, PAX_SUCCESS}, {"alarm never rises", false, 0xC86B8021u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ftytest::Adapter adapter;
        adapter.deviceId = FTY_DEVID_VORN_1;
        adapter.openFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                            PAX_INIT_NEWER_FIRMWARE_INTERFACE;
        adapter.params = {{"phy_temperature_alarm", c.alarmWorks}};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        // The board's own threshold, above its temperature.
        ASSERT_EQ(_PaxFtyVornSetPhyTemperatureThreshold(handle(), 40), PAX_SUCCESS);
        DGN_ADAPTER_NODE node{};
        node.AdapterHandle = handle();
        EXPECT_EQ(_DgnFtyTestHwAlarms(&node), c.status);
        int8_t threshold = 0;
        ASSERT_EQ(_PaxFtyVornGetPhyTemperatureThreshold(handle(), &threshold), PAX_SUCCESS);
        EXPECT_EQ(threshold, 40);
        Close();
    }
}

}  // namespace
