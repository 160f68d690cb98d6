// The 40 GbE IOV tests: through dgn-host, a sound port passes its PF/VF mailbox exchange and one
// whose VF messages arrive a byte short fails with "IOV test failed"; the VF-to-VF test passes
// its eight frames from VF 1 to VF 2 through the port's switch and fails when the switch loses
// them or one of them. In this process, where the model's registers can be read afterwards, the
// virtual adapters are released on the failing paths as on the passing one (their admin queues'
// registers cleared, their queues given back) and the port leaves the loopback it was put in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgnnode.h"
#include "pax/adapters/module5/fty_iov_diag.h"
#include "pax/adapters/module5/fty_port.h"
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

TEST_F(FtyIovHost, EightFramesGoFromOneVfToTheOtherThroughTheSwitch) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        int exit;
        const char* result;
        const char* line;
    } cases[] = {
        {"sound", {}, kPass, "0x00000000", nullptr},
        {"switch loses them",
         {"switch.no-vf-to-vf"},
         kFail,
         "0xC86B7014",
         "_DgnFtyTestVfToVfCommunication: No packet received"},
        {"one lost",
         {"frames.drop=3"},
         kFail,
         "0xC86B8031",
         "_DgnFtyTestVfToVfCommunication: Incorrect number of packets received"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Faults(kFortyGigabit, c.faults);
        int status = -1;
        const nlohmann::json j = RunJson({"vf-to-vf", "--pci", kFortyGigabit}, &status);
        EXPECT_EQ(status, c.exit) << j.dump(1);
        EXPECT_EQ(j.value("result", ""), c.result) << j.dump(1);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
        }
    }
    // A family whose adapters make no such virtual adapters cannot run it.
    int status = -1;
    const nlohmann::json j = RunJson({"vf-to-vf", "--pci", "0000:10:00.0"}, &status);
    EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
}

// A case of a test of the port opened with the transmit/receive flags of the diagnostics.
struct PortCase {
    const char* name;
    std::vector<std::string> faults;
    PaxStatus status;
};

class FtyIovPort : public ftytest::FtyFixture {
  protected:
    // Opens the port under the case's faults: the node of the adapter opened.
    DGN_ADAPTER_NODE OpenFor(const PortCase& c) {
        ftytest::Adapter adapter;
        adapter.openFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                            PAX_INIT_NEWER_FIRMWARE_INTERFACE | PAX_INIT_TRANSMIT_RECEIVE;
        adapter.faults = c.faults;
        EXPECT_EQ(Open(adapter), PAX_SUCCESS);
        DGN_ADAPTER_NODE node{};
        node.AdapterHandle = handle();
        return node;
    }
};

TEST_F(FtyIovPort, TheVirtualAdapterIsReleasedOnEveryPath) {
    constexpr uint32_t kVfZeroSendRing = 0x81800;  // VF 0's admin send-ring length
    const PortCase cases[] = {
        {"passes", {}, PAX_SUCCESS},
        {"message short", {"mailbox.short-message"}, 0xC86B8031u},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        DGN_ADAPTER_NODE node = OpenFor(c);
        uint32_t cancel = 0;
        EXPECT_EQ(_DgnFtyTestIov(&node, &cancel), c.status);
        EXPECT_EQ(PaxGetMacRegister32(handle(), kVfZeroSendRing), 0u);
        EXPECT_FALSE(PaxIsQueueEnabled(handle(), 1, true));
        Close();
    }
}

TEST_F(FtyIovPort, BothVirtualAdaptersOfTheVfToVfTestAreReleasedOnEveryPath) {
    // The admin send-ring lengths of VF 1 and VF 2, and their PF queues.
    constexpr uint32_t kVfOneSendRing = 0x81804, kVfTwoSendRing = 0x81808;
    constexpr uint32_t kVfOneQueue = 2, kVfTwoQueue = 3;
    const PortCase cases[] = {
        {"passes", {}, PAX_SUCCESS},
        {"nothing switched", {"switch.no-vf-to-vf"}, 0xC86B7014u},
        {"one frame short", {"frames.drop=8"}, 0xC86B8031u},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        DGN_ADAPTER_NODE node = OpenFor(c);
        EXPECT_EQ(_DgnFtyTestVfToVfCommunication(&node), c.status);
        for (uint32_t ring : {kVfOneSendRing, kVfTwoSendRing})
            EXPECT_EQ(PaxGetMacRegister32(handle(), ring), 0u) << std::hex << ring;
        for (uint32_t q : {kVfOneQueue, kVfTwoQueue}) {
            EXPECT_FALSE(PaxIsQueueEnabled(handle(), q, true)) << q;
            EXPECT_FALSE(PaxIsQueueEnabled(handle(), q, false)) << q;
        }
        uint32_t loopback = 0xFF;
        EXPECT_EQ(_PaxFtyGetLoopbackMode(handle(), &loopback), PAX_SUCCESS);
        EXPECT_EQ(loopback, static_cast<uint32_t>(PAX_FTY_LPBK_NONE));
        Close();
    }
}

}  // namespace
