// The VLAN tests through dgn-host: the gigabit, 10 GbE and 40 GbE adapters pass them in loopback
// (every accepted VLAN ID comes back with its tag stripped, no frame with a refused ID comes
// back), and fail with the model's VLAN faults: a tag left in the frame, a filter that lets every
// ID through. The 40 GbE port VLAN test (type 66) checks the port's tag on every frame and that a
// frame of another tag is refused.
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
constexpr const char* kTenGigabit = "0000:10:00.0";     // the full test on the 10 GbE engine

struct VlanCase {
    const char* name;
    const char* location;
    std::vector<std::string> faults;
    int exit;
    const char* result;  // the result word
    const char* line;    // a line the run must show
    const char* type = "22";
};

constexpr const char* kNotStripped =
    "Error in expected VLAN tag in received packet.  Expected = 0x0001, Received = 0x0000";
constexpr const char* kLeaked =
    "Error in VLAN Filtering.  Packet received with a disabled VLAD ID.";
constexpr const char* kNegativePhase = "Sent 48 frames with disabled VLAN IDs";
const std::vector<std::string> kNoStrip = {"frames.no-vlan-strip"};
const std::vector<std::string> kLeak = {"frames.vlan-leak"};

const VlanCase kCases[] = {
    {"full", kFullTest, {}, kPass, "0x00000000", kNegativePhase},
    {"stripping", kStrippingOnly, {}, kPass, "0x00000000", "stripped VLAN tag: 0x000A"},
    {"full_not_stripped", kFullTest, kNoStrip, kFail, "0x486B7020", kNotStripped},
    {"stripping_not_stripped", kStrippingOnly, kNoStrip, kFail, "0x486B7020", kNotStripped},
    {"filter_leaks", kFullTest, kLeak, kFail, "0x486B701A", kLeaked},
    {"ten_gigabit", kTenGigabit, {}, kPass, "0x00000000", kNegativePhase},
    {"ten_gigabit_not_stripped", kTenGigabit, kNoStrip, kFail, "0x486B7020", kNotStripped},
    {"ten_gigabit_filter_leaks", kTenGigabit, kLeak, kFail, "0x486B701A", kLeaked},
    {"forty_gigabit",
     kFortyGigabit,
     {},
     kPass,
     "0x00000000",
     "Sent 3968 frames with disabled VLAN IDs"},
    {"forty_gigabit_not_stripped", kFortyGigabit, kNoStrip, kFail, "0x486B7020", kNotStripped},
    {"forty_gigabit_filter_leaks", kFortyGigabit, kLeak, kFail, "0x486B701A", kLeaked},
    {"port_vlan",
     kFortyGigabit,
     {},
     kPass,
     "0x00000000",
     "Running VLAN test with disabled VIDs",
     "66"},
    {"port_vlan_filter_leaks", kFortyGigabit, kLeak, kFail, "0xC86B7022",
     "Error in VLAN Filtering. Received packet that shouldn't be received.", "66"},
};

class Vlan : public Host, public ::testing::WithParamInterface<VlanCase> {};

TEST_P(Vlan, RunsThroughTheHost) {
    const VlanCase& c = GetParam();
    ExpectTypeRun(c.location, c.type, c.faults, c.exit, c.result, c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, Vlan, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
