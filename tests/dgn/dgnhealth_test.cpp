// The hardware-health tests through dgn-host: the 1 GbE thermal alarms on a Telva port (the
// example's EEPROM port made one) and the Sabri port's DMA coalescing. Each passes on a sound
// model and fails under the model fault that breaks what it checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kTelva = "0000:04:00.0";  // made a Telva port
constexpr const char* kSabri = "0000:03:00.0";
constexpr const char* kAlarmsType = "47";
constexpr const char* kDmacType = "50";

class HealthTests : public Host {
  protected:
    // The EEPROM port made a Telva one, with these of its parameters.
    void Telva(const json& more) {
        Edit([&](json& f) {
            if (f["location"] != kTelva) return;
            f["device"] = "0xE1D0";
            for (const char* key : {"thermal", "stuck_bits", "firmware_holds"})
                f["params"].erase(key);
            for (const auto& [k, v] : more.items()) f["params"][k] = v;
        });
    }
    json RunType(const char* location, const char* type, int* status) const {
        return RunJson({"run", "--pci", location, "--type", type}, status);
    }
};

TEST_F(HealthTests, ThermalAlarmsFollowTheRampOnASoundSensor) {
    struct Case {
        const char* name;
        int temperature;
        const char* first;  // the first state's line
    };
    // A sensor below zero is cold, not overheated: its ramp starts below zero.
    const Case cases[] = {{"warm", 40, "Thermal state : 0\t040\tFALSE \tFALSE \tFALSE "},
                          {"below zero", -20, "Thermal state : 0\t-20\tFALSE \tFALSE \tFALSE "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Telva({{"thermal", {{"temperature", c.temperature}}}});
        int status = -1;
        const json j = RunType(kTelva, kAlarmsType, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        EXPECT_TRUE(HasLine(j, c.first)) << j.dump(1);
        EXPECT_TRUE(HasLine(j, "Thermal state : 3\t121\t TRUE \t TRUE \t TRUE ")) << j.dump(1);
        EXPECT_TRUE(HasLine(j, "Thermal state : 6\t099\tFALSE \tFALSE \tFALSE ")) << j.dump(1);
    }
}

TEST_F(HealthTests, ThermalAlarmsFailWhereTheSensorMisbehaves) {
    struct Case {
        const char* name;
        json params;
        const char* result;
        const char* line;
    };
    const Case cases[] = {
        {"overheated",
         {{"thermal", {{"temperature", 95}}}},
         "0xC86B8019",
         "Entering _DgnGbmTestOverheatingAlarms Test"},
        // The high alarm falls at 120 instead of below 110.
        {"no hysteresis",
         {{"thermal", {{"ignores_hysteresis", true}}}},
         "0xC86B8021",
         "Thermal state 4 not met at 120 degrees"},
        // The low alarm never rises: the ramp passes 111 without a change.
        {"stuck low alarm",
         {{"stuck_bits", {{"0x8110", "0x40000000"}}}},
         "0xC86B8021",
         "Thermal state 1 not met before 112 degrees"},
        {"firmware holds the semaphore",
         {{"firmware_holds", {"smbi"}}},
         "0xC86B8021",
         "Entering _DgnGbmTestOverheatingAlarms Test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Telva(c.params);
        int status = -1;
        const json j = RunType(kTelva, kAlarmsType, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], c.result);
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
    }
}

TEST_F(HealthTests, DmaCoalescingCountsTheFramesSentWithItOn) {
    int status = -1;
    json j = RunType(kSabri, kDmacType, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["result"], "0x00000000");
    EXPECT_TRUE(HasLine(j, "DMA coalescing counter: 100")) << j.dump(1);

    // Coalescing that never turns on counts nothing.
    Edit([](json& f) {
        if (f["location"] == kSabri) f["params"]["stuck_bits"] = {{"0x2508", "0x80000000"}};
    });
    j = RunType(kSabri, kDmacType, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86B8024");
    EXPECT_EQ(j["text"], "DMAC test failed");

    // A transmitter that hangs ends the test with the transmit time-out, coalescing put back.
    Edit([](json& f) {
        if (f["location"] == kSabri) f["params"].erase("stuck_bits");
    });
    Faults(kSabri, {"tx.never-done"});
    j = RunType(kSabri, kDmacType, &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86A2024");
    EXPECT_EQ(j["text"], "Transmit packet timed out");
}

// The other ports have neither test: the alarms test has nothing to run, DMA coalescing is not
// implemented.
TEST_F(HealthTests, OtherPortsHaveNeitherTest) {
    int status = -1;
    Telva(json::object());
    json j = RunType(kSabri, kAlarmsType, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_FALSE(HasLine(j, "Entering _DgnGbmTestOverheatingAlarms Test")) << j.dump(1);
    j = RunType(kTelva, kDmacType, &status);
    EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86A0003");
}

}  // namespace
