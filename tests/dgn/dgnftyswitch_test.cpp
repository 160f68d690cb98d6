// A 40 GbE port that the switch keeps to itself: a port of the switch only lists no link or
// PHY-side test, a restricted port no loopback test, and either takes switch loopback as its
// test loopback mode; an ordinary port lists both and keeps MAC loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "pax/adapters/module5/fty_diag.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxadapter.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

class SwitchPort : public ftytest::FtyFixture {
  protected:
    void SetUp() override {
        ftytest::Adapter adapter;
        adapter.deviceId = FTY_DEVID_PHYEEPROM;  // lists PHY, PCS and external loopbacks
        adapter.openFlags = ftytest::kUpdateOpenFlags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        node_.AdapterHandle = handle();
        ASSERT_EQ(PaxGetAdapterLocation(handle(), &node_.Location), PAX_SUCCESS);
    }
    std::vector<uint32_t> Supported() {
        uint32_t codes[64] = {};
        uint32_t count = 64;
        EXPECT_EQ(_DgnFtyGetSupportedTests(&node_, &count, codes), PAX_SUCCESS);
        return std::vector<uint32_t>(codes, codes + std::min<uint32_t>(count, 64));
    }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(SwitchPort, TheSwitchOnlyAndRestrictedPortsListAndLoopAsTheSwitchKeepsThem) {
    struct Case {
        const char* what;
        uint32_t portMode;
        uint8_t restricted;
        std::vector<uint32_t> listed, absent;
        uint32_t mode;
    } cases[] = {
        {"an ordinary port", 0, 0, {11, 56, 8, 6, 65, 47, 12, 19}, {}, PAX_LOOPBACK_MODE_MAC},
        {"a port of the switch only",
         PAX_FTY_PORT_MODE_SWITCH_ONLY,
         0,
         {4, 56, 19, 22},
         {11, 5, 8, 6, 65, 47, 12},
         PAX_LOOPBACK_MODE_SWITCH},
        {"a restricted port",
         0,
         1,
         {1, 3, 11, 4},
         {56, 8, 6, 65, 12, 19, 22},
         PAX_LOOPBACK_MODE_SWITCH},
    };
    PaxFtyAdapter* block = _PaxFtyPrivateOf(handle());
    ASSERT_NE(block, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        block->PortMode = c.portMode;
        block->RestrictedPort = c.restricted;
        ASSERT_EQ(_DgnFtyPostInitializeHook(&node_, ftytest::kUpdateOpenFlags), PAX_SUCCESS);
        EXPECT_EQ(node_.DefaultLoopbackMode, c.mode);
        const std::vector<uint32_t> list = Supported();
        for (uint32_t code : c.listed)
            EXPECT_NE(std::find(list.begin(), list.end(), code), list.end()) << code;
        for (uint32_t code : c.absent)
            EXPECT_EQ(std::find(list.begin(), list.end(), code), list.end()) << code;
    }
    block->PortMode = 0;
    block->RestrictedPort = 0;
}

}  // namespace
