// The 10 GbE IOV test through dgn-host on the Yimda and Yorva ports, given the SR-IOV
// capability real ports have. On the Yimda: two VFs enabled and opened, each one's own traffic in
// the port's loopback, the PF/VF mailbox with the first and one frame from the first to the second
// through the port's internal switch. A port without VFs to offer cannot run it; a mailbox message
// that never reaches the VF and a switch that does not carry VF-to-VF frames fail the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

class TenxIov : public Host {
  protected:
    // The port's SR-IOV capability, at the offset the family reads it, offering `total` VFs.
    void GiveVfs(const std::string& location, uint32_t total) {
        Edit([&](json& f) {
            if (f["location"] != location) return;
            f["extended_capabilities"] = {
                {{"type", "dsn"}, {"offset", "0x100"}, {"serial", "0x0011223344556677"}},
                {{"type", "sriov"},
                 {"offset", "0x160"},
                 {"total_vfs", total},
                 {"vf_offset", 0x180},
                 {"vf_stride", 2},
                 {"vf_device", "0x3A28"},
                 {"vf_model", "tenx-vf"},
                 {"vf_bars", {{{"index", 0}, {"kind", "mem64"}, {"size", "0x4000"}}}}}};
        });
    }
};

TEST_F(TenxIov, TwoVfsPassTheirTrafficTheMailboxAndTheSwitch) {
    struct Case {
        const char* name;
        const char* location;
        uint32_t vfs;
        std::vector<std::string> faults;
        int exit;
        const char* result;
        const char* line;
    } cases[] = {
        {"yimda",
         kTenxYimda,
         64,
         {},
         kPass,
         "0x00000000",
         " _DgnTestIovTwoVfTxRx:Packet validated correctly."},
        // The family gives VFs a device only under the tarke and Yimda MACs: the Yorva's are
        // not listed, and the test disables them again.
        {"yorva",
         kTenxYorva,
         64,
         {},
         kFail,
         "0xC86B7016",
         " _DgnGenericTestIov: VF adapter list not found."},
        {"no sr-iov",
         kTenxYimda,
         0,
         {},
         kCouldNotRun,
         "0xC86B8014",
         " _DgnGenericTestIov: Error no supported VF's."},
        {"one vf",
         kTenxYimda,
         1,
         {},
         kCouldNotRun,
         "0xC86B8014",
         " _DgnGenericTestIov: Error no supported VF's."},
        {"switch without pools",
         kTenxYimda,
         64,
         {"switch.no-pools"},
         kFail,
         "0xC86A2014",
         " _DgnTestIovTwoVfTxRx: Transmitting packet from VF1 to VF2"},
        {"mailbox never reaches the vf",
         kTenxYimda,
         64,
         {"mailbox.no-message"},
         kFail,
         "0xC86B7014",
         " Message was not correct. Received nothing or 0x00000000"},
    };
    const std::string machine = testsupport::ReadFile(Root("machine.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine));
        if (c.vfs != 0) GiveVfs(c.location, c.vfs);
        Faults(c.location, c.faults);
        int status = -1;
        const json j = RunJson({"run", "--pci", c.location, "--type", "38"}, &status);
        EXPECT_EQ(status, c.exit) << j.dump(1);
        EXPECT_EQ(j.value("result", ""), c.result);
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
        if (c.vfs >= 2) {
            EXPECT_TRUE(HasLine(j, " _DgnGenericTestIov: Disabling virtual functions"));
        }
        if (c.exit != kPass) {
            EXPECT_FALSE(HasLine(j, "Packet validated correctly."));
        }
    }
}

}  // namespace
