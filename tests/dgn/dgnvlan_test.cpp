// The VLAN tests through dgn-host: the gigabit adapters pass them in loopback (every accepted
// VLAN ID comes back with its tag stripped, no frame with a refused ID comes back), and fail with
// the model's VLAN faults: a tag left in the frame, a filter that lets every ID through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kFullTest = "0000:03:00.0";       // tagged frames, the negative phase too
constexpr const char* kStrippingOnly = "0000:04:00.0";  // ten plain frames, stripping only

struct VlanCase {
    const char* name;
    const char* location;
    std::vector<std::string> faults;
    int exit;
    const char* result;  // the result word
    const char* line;    // a line the run must show
};

const VlanCase kCases[] = {
    {"full", kFullTest, {}, kPass, "0x00000000", "Sent 48 frames with disabled VLAN IDs"},
    {"stripping",
     kStrippingOnly,
     {},
     kPass,
     "0x00000000",
     "Received packet and stripped VLAN tag: 0x000A"},
    {"full_not_stripped",
     kFullTest,
     {"frames.no-vlan-strip"},
     kFail,
     "0x486B7020",
     "Error in expected VLAN tag in received packet.  Expected = 0x0001, Received = 0x0000"},
    {"stripping_not_stripped",
     kStrippingOnly,
     {"frames.no-vlan-strip"},
     kFail,
     "0x486B7020",
     "Error in expected VLAN tag in received packet."},
    {"filter_leaks",
     kFullTest,
     {"frames.vlan-leak"},
     kFail,
     "0x486B701A",
     "Error in VLAN Filtering.  Packet received with a disabled VLAD ID."},
};

class Vlan : public Host, public ::testing::WithParamInterface<VlanCase> {};

TEST_P(Vlan, RunsThroughTheHost) {
    const VlanCase& c = GetParam();
    if (!c.faults.empty()) Faults(c.location, c.faults);
    int status = -1;
    const json j = RunJson({"run", "--pci", c.location, "--type", "22"}, &status);
    EXPECT_EQ(status, c.exit) << j.dump(1);
    EXPECT_EQ(j.value("result", ""), c.result) << j.dump(1);
    EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Vlan, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
