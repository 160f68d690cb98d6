// The EEE test through dgn-host on the Sabri port (0000:03:00.0) and on a Telva port (the
// example's EEPROM port made one): in PHY loopback with EEE forced, the link must rest in low
// power idle before the traffic, leave it under traffic and rest in it again after. It passes on
// a sound model and fails where the link never reaches low power idle or the transmitter hangs;
// families without EEE cannot run it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kSabri = "0000:03:00.0";
constexpr const char* kTelva = "0000:04:00.0";  // made a Telva port
constexpr const char* kEeeType = "48";

class EeeTests : public Host {
  protected:
    void SetUp() override {
        Host::SetUp();
        Edit([](json& f) {
            if (f["location"] != kTelva) return;
            f["device"] = "0xE1D0";
            for (const char* key : {"thermal", "stuck_bits", "firmware_holds"})
                f["params"].erase(key);
        });
    }
    json Eee(const char* location, int* status) const {
        return RunJson({"run", "--pci", location, "--type", kEeeType}, status);
    }
};

TEST_F(EeeTests, TrafficTakesTheLinkOutOfLowPowerIdleAndBack) {
    for (const char* location : {kSabri, kTelva}) {
        SCOPED_TRACE(location);
        int status = -1;
        const json j = Eee(location, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        EXPECT_EQ(j["link"]["loopback"], 2);
        EXPECT_GT(j["statistics"]["received"].get<uint64_t>(), 0u);
        EXPECT_EQ(j["statistics"]["received"], j["statistics"]["sent"]);
        // The traffic was ended by the test, not by its caller.
        EXPECT_FALSE(j["cancelled"].get<bool>());
        for (const char* line : {"DgnGenericTestEee: Forcing the EEE autoneg.",
                                 "DgnEeeTestCallback: Running the EEE test callback.",
                                 "DgnGenericTestEee: Disabling the EEE autoneg.",
                                 "DgnGenericTestEee: Restoring initial state of EEE support."})
            EXPECT_TRUE(HasLine(j, line)) << line;
        EXPECT_FALSE(HasLine(j, "Error")) << j.dump(1);
    }
}

TEST_F(EeeTests, ALinkThatNeverRestsOrTrafficThatNeverFlowsFails) {
    struct Case {
        const char* fault;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"eee.no-lpi",
         {"DgnGenericTestEee: Error, no LPI state before transmit.",
          "DgnGenericTestEee: Error, no LPI state after transmit."}},
        // A transmitter that hangs never takes the link out of LPI: the traffic times out.
        {"tx.never-done",
         {"Quitting because nothing was sent for 3000 ms.",
          "DgnGenericTestEee: Error, the traffic ended before the link left the LPI state."}},
    };
    for (const char* location : {kSabri, kTelva}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(location) + " " + c.fault);
            Faults(location, {c.fault});
            int status = -1;
            const json j = Eee(location, &status);
            EXPECT_EQ(status, kFail) << j.dump(1);
            EXPECT_EQ(j["result"], "0xC86B8022");
            for (const char* line : c.lines) EXPECT_TRUE(HasLine(j, line)) << line;
            EXPECT_TRUE(HasLine(j, "DgnGenericTestEee: Restoring initial state of EEE support."));
        }
    }
}

TEST_F(EeeTests, OnlyTheNewerGigabitPartsHaveIt) {
    // The example's older gigabit part (its own device id) and the 10 GbE ports have no EEE test.
    Edit([](json& f) {
        if (f["location"] == kTelva) f["device"] = "0xE1B0";
    });
    for (const char* location : {kTelva, "0000:10:00.0", "0000:11:00.0"}) {
        SCOPED_TRACE(location);
        int status = -1;
        const json j = Eee(location, &status);
        EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86A0003");
    }
}

}  // namespace
