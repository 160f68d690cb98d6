// The NVGRE and VXLAN tests through dgn-host on the 10 GbE Yorva port and the 40 GbE port (the
// family lists them only for the MACs after the Yimda's, which answers "Not Implemented"):
// tunnelled frames steered by the family's cloud filters to their queue, plain ones to queue 0, and
// the inner checksums of tunnelled frames flagged bad when the port was not asked to fill them in
// and good when it was; each fails under the model fault that breaks what it checks. In this
// process, on a 40 GbE port whose model can be asked afterwards: no cloud filter is left behind by
// a VXLAN run, whether it passed or its UDP tunnel was refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module5/fty_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "tests/chipcode/fty/ftyfixture.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using namespace dgnhosttest;

constexpr const char* kPorts[] = {kTenxYorva, kFortyGigabit};
constexpr const char *kNvgreFiltering = "57", *kNvgreOffload = "58", *kVxlanFiltering = "59",
                     *kVxlanOffload = "60";

class Tunnels : public Host {};

TEST_F(Tunnels, EveryPortSteersTunnelledFramesAndChecksTheirInnerChecksums) {
    for (const char* port : kPorts)
        for (const char* type : {kNvgreFiltering, kVxlanFiltering, kNvgreOffload, kVxlanOffload}) {
            SCOPED_TRACE(std::string(port) + " type " + type);
            const bool filtering = type == kNvgreFiltering || type == kVxlanFiltering;
            ExpectTypeRun(port, type, {}, kPass, "0x00000000",
                          filtering ? "Packet received in queue 1" : "offload test with status 0");
        }
    ExpectTypeRun(kTenxYimda, kNvgreFiltering, {}, kCouldNotRun, "0xC86A0003", "Not Implemented");
}

// The offload tests draw each frame's checks from a random sequence seeded by the time of day, so
// a port that leaves the inner checksum out may first fail a frame that checks the transmit side
// or one that checks what the receive side makes of it: either line names the fault.
TEST_F(Tunnels, APortThatGetsTunnelsWrongFailsTheTestThatChecksIt) {
    constexpr const char* kTxLine = "Tx offload failed - checksum corruption detected.";
    constexpr const char* kRxLine = "Rx offload failed - no checksum corruption detected.";
    struct Case {
        const char* type;
        const char* fault;
        const char* result;
        std::vector<const char*> lines;  // one of them
    } cases[] = {
        {kNvgreFiltering,
         "frames.tunnel-ignored",
         "0xC86B7014",
         {"Received in default queue instead."}},
        {kVxlanFiltering,
         "frames.tunnel-ignored",
         "0xC86B7014",
         {"Received in default queue instead."}},
        {kNvgreOffload, "frames.no-inner-checksum", "0x486B701A", {kTxLine, kRxLine}},
        {kVxlanOffload, "frames.no-inner-checksum", "0x486B701A", {kTxLine, kRxLine}},
        {kNvgreOffload, "frames.checksum-blind", "0x486B701A", {kRxLine}},
    };
    const std::string machine = testsupport::ReadFile(Root("machine.json"));
    for (const char* port : {kTenxYorva, kFortyGigabit})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(port) + " " + c.fault + " type " + c.type);
            ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine));
            Faults(port, {c.fault});
            int status = -1;
            const nlohmann::json j = RunJson({"run", "--pci", port, "--type", c.type}, &status);
            EXPECT_EQ(status, kFail) << j.dump(1);
            EXPECT_EQ(j.value("result", ""), c.result) << j.dump(1);
            EXPECT_TRUE(std::any_of(c.lines.begin(), c.lines.end(), [&](const char* line) {
                return HasLine(j, line);
            })) << j.dump(1);
        }
}

// A 40 GbE port opened for the diagnostics in this process, with its family's test slots.
class FtyTunnelPort : public ftytest::FtyFixture {
  protected:
    void OpenPort(const std::vector<std::string>& faults) {
        ftytest::Adapter adapter;
        adapter.openFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                            PAX_INIT_NEWER_FIRMWARE_INTERFACE | PAX_INIT_TRANSMIT_RECEIVE;
        adapter.faults = faults;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        node_ = DGN_ADAPTER_NODE{};
        node_.AdapterHandle = handle();
        ASSERT_EQ(PaxGetAdapterLocation(handle(), &node_.Location), PAX_SUCCESS);
        PaxSetAdapterDiagnosticsContext(handle(), &node_);
        ASSERT_EQ(_DgnInitFunctionTable(&node_.Location, &node_), PAX_SUCCESS);
        ASSERT_EQ(_DgnFtyInitializeHook(&node_), PAX_SUCCESS);
        ASSERT_EQ(_DgnAllocatePacketHeaders(&node_), PAX_SUCCESS);
        ASSERT_EQ(PaxReadAdapterMacAddress(handle(), node_.MacAddress), PAX_SUCCESS);
        ASSERT_EQ(_DgnFtyPostInitializeHook(&node_, adapter.openFlags), PAX_SUCCESS);
    }
    void ClosePort() {
        PaxFreeAllocatedMemory(node_.HeaderStack, __FILE__, __LINE__);
        node_.HeaderStack = nullptr;
        PaxFreeAllocatedMemory(node_.FamilyScratch, __FILE__, __LINE__);
        node_.FamilyScratch = nullptr;
        Close();
    }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(FtyTunnelPort, AVxlanRunLeavesNoCloudFilterWhetherItPassesOrItsTunnelIsRefused) {
    constexpr uint16_t kPortVsi = 0x200;  // the PF's VSI on the model
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        PaxStatus status;
    } cases[] = {
        {"passes", {}, PAX_SUCCESS},
        {"tunnel refused", {"udp-tunnel.refused"}, DGN_HW_CONFIGURATION_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPort(c.faults);
        uint32_t cancel = 0;
        EXPECT_EQ(DgnTestIovVxlanFiltering(&node_, nullptr, &cancel), c.status);
        EXPECT_EQ(model()->CloudFilterCount(kPortVsi), 0u);
        ClosePort();
    }
}

}  // namespace
