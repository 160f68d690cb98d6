// The 40 GbE IOV test: through dgn-host, a sound port passes its PF/VF mailbox exchange and one
// whose VF messages arrive a byte short fails with "IOV test failed"; in this process, where
// the model's registers can be read afterwards, the virtual adapter is released on the failing
// paths as on the passing one (its admin queue's registers cleared, its queues given back).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgnnode.h"
#include "pax/adapters/module5/fty_iov_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxinit.h"
#include "tests/chipcode/fty/ftyfixture.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using namespace dgnhosttest;

class FtyIovHost : public Host {};

TEST_F(FtyIovHost, TheMailboxExchangeWithVfZeroPassesAndAShortMessageFails) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        int exit;
        const char* result;
        const char* line;
    } cases[] = {
        {"sound", {}, kPass, "0x00000000", nullptr},
        {"short message",
         {"mailbox.short-message"},
         kFail,
         "0xC86B8031",
         "_DgnFtyTestIovMailbox: Incorrect message received from VF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Faults(kFortyGigabit, c.faults);
        int status = -1;
        const nlohmann::json j = RunJson({"run", "--pci", kFortyGigabit, "--type", "38"}, &status);
        EXPECT_EQ(status, c.exit) << j.dump(1);
        EXPECT_EQ(j.value("result", ""), c.result);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
        }
        if (c.exit == kFail) {
            EXPECT_EQ(j.value("text", ""), "IOV test failed");
        }
    }
}

class FtyIovPort : public ftytest::FtyFixture {};

TEST_F(FtyIovPort, TheVirtualAdapterIsReleasedOnEveryPath) {
    constexpr uint32_t kVfZeroSendRing = 0x81800;  // VF 0's admin send-ring length
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        PaxStatus status;
    } cases[] = {
        {"passes", {}, PAX_SUCCESS},
        {"message short", {"mailbox.short-message"}, 0xC86B8031u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ftytest::Adapter adapter;
        adapter.openFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                            PAX_INIT_NEWER_FIRMWARE_INTERFACE | PAX_INIT_TRANSMIT_RECEIVE;
        adapter.faults = c.faults;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        DGN_ADAPTER_NODE node{};
        node.AdapterHandle = handle();
        uint32_t cancel = 0;
        EXPECT_EQ(_DgnFtyTestIov(&node, &cancel), c.status);
        EXPECT_EQ(PaxGetMacRegister32(handle(), kVfZeroSendRing), 0u);
        EXPECT_FALSE(PaxIsQueueEnabled(handle(), 1, true));
        Close();
    }
}

}  // namespace
