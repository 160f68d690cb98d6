// The iWARP cluster adapter's tests through dgn-host beyond its EEPROM and PHY loopback tests, on
// the example machine with one adapter added: the tests it lists by its PHY, the external
// loopback through a plug in the port, and the loopback core refusing a missing parameter record
// before it reads one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgnnode.h"
#include "pax/adapters/module4/wrp_diag.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "tests/dgn/dgnfamilymachine.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kIwarp = "0000:31:00.0";

class Iwarp : public Host {
  protected:
    // The adapter with these params (its PHY type is in the EEPROM its model makes).
    void Place(const json& params, const json& faults = json::array(),
               const char* location = kIwarp) {
        json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
        json& functions = machine["functions"];
        for (size_t i = functions.size(); i-- > 0;)
            if (functions[i]["location"].get<std::string>().rfind("0000:31:00.", 0) == 0)
                functions.erase(i);
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
        json f = sim::dev::wrp::WrpExampleFunction();
        f["location"] = location;
        f["params"] = params;
        f["faults"] = faults;
        AddFunction(sim::dev::wrp::kModelName, f);
    }
    std::vector<uint32_t> Supported() {
        int status = -1;
        const json j = RunJson({"list"}, &status);
        EXPECT_EQ(status, kPass);
        for (const auto& a : j["adapters"])
            if (a["location"] == kIwarp) return a["supported"].get<std::vector<uint32_t>>();
        ADD_FAILURE() << "not listed";
        return {};
    }
};

TEST_F(Iwarp, TheListNamesTheLoopbacksThePhyCanRun) {
    // The PHY whose firmware loops frames back: PHY loopback; the first PHY type: the plug. The
    // flash behind the adapter's flash controller is no flash the flash test (63) can read.
    Place(json::object());
    EXPECT_EQ(Supported(), (std::vector<uint32_t>{6, 17, 1, 12, 17}));
    Place({{"phy_type", 1}});
    EXPECT_EQ(Supported(), (std::vector<uint32_t>{8, 1, 12}));
}

TEST_F(Iwarp, TheExternalLoopbackRunsTheThirdCountThroughThePlug) {
    struct Case {
        bool plug;
        const char* counts;
        int status;
        const char* result;
        const char* text;  // the result text
    } cases[] = {
        {true, "0,0,300", kPass, "0x00000000", ""},
        // No plug: the frames leave the port and none comes back in five attempts.
        {false, "0,0,300", kFail, "0xC86B7014",
         "External Loopback Test failed loopback at 1000Mbps.\n"},
        // Only the third count runs the test.
        {true, "300,300,0", kCouldNotRun, "0x00000001", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plug ? "plug " : "no plug ") + c.counts);
        Place({{"phy_type", 1}, {"loopback_plug", c.plug}});
        int status = -1;
        const json j =
            RunJson({"run", "--pci", kIwarp, "--type", "8", "--counts", c.counts}, &status);
        EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(j.value("result_text", ""), c.text);
        if (c.status == kPass) {
            EXPECT_EQ(j["statistics"]["verify_successes"], 300);
        }
        if (c.status == kFail) {
            EXPECT_EQ(CountLines(j, "attempt"), 5u) << j["lines"].dump(1);
        }
    }
}

// The core sends its frames to the broadcast address and takes them back even when the caller's
// record does not accept broadcasts; a frame lost at the start of an attempt costs that attempt,
// and the next one passes.
TEST_F(Iwarp, ThePhyLoopbackTakesBackItsBroadcastsAndTriesAgainAfterALostFrame) {
    for (const int lost : {0, 1}) {
        SCOPED_TRACE(lost);
        Place({{"lose_frames", lost}});
        int status = -1;
        const json j =
            RunJson({"loopback", "--pci", kIwarp, "--mode", "phy", "--packets", "2000"}, &status);
        EXPECT_EQ(status, kPass) << j["lines"].dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        EXPECT_EQ(j["statistics"]["verify_successes"], 2000);
        EXPECT_EQ(CountLines(j, "Expected packet is not received"), static_cast<size_t>(lost));
    }
}

// The lanes count as aligned only when all four are in sync and all four aligned, read in the
// bank of the port the function drives (a PHY without firmware, whose link is up at once).
TEST_F(Iwarp, TheLinkIsAlignedOnlyWhenEveryLaneIsInSyncAndAligned) {
    struct Case {
        const char* location;
        json params;
        const char* fault;  // or null
        int status;
    } cases[] = {
        {kIwarp, json::object(), nullptr, kPass},
        // The second port reads its own bank.
        {"0000:31:00.1", json::object(), nullptr, kPass},
        {kIwarp, {{"link", false}}, nullptr, kFail},
        {kIwarp, json::object(), "link.lane-out-of-sync", kFail},
        {kIwarp, json::object(), "link.unaligned", kFail},
        {"0000:31:00.1", json::object(), "link.unaligned", kFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.location) + " " + c.params.dump() + " " +
                     (c.fault != nullptr ? c.fault : ""));
        json faults = json::array();
        if (c.fault != nullptr) faults.push_back(c.fault);
        json params = c.params;
        params["phy_type"] = 1;
        Place(params, faults, c.location);
        int status = -1;
        const json j = RunJson({"aligned", "--pci", c.location}, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j["aligned"], c.status == kPass) << j.dump(1);
    }
    // Another family's registers mean other things there.
    int status = -1;
    RunJson({"aligned", "--pci", kFortyGigabit}, &status);
    EXPECT_EQ(status, kCouldNotRun);
}

TEST(IwarpCore, AMissingParameterRecordIsRefusedBeforeItIsRead) {
    DGN_ADAPTER_NODE node{};
    EXPECT_EQ(_DgnWrpLoopback(&node, nullptr, nullptr, 0, nullptr, nullptr), 1u);
    EXPECT_EQ(_DgnWrpTestPhyLoopback(&node, nullptr, nullptr, 0, nullptr, nullptr), 1u);
}

}  // namespace
