// The 1 GbE circuit-breaker test through dgn-host on a felko port (the example's EEPROM port made
// one): its filters must drop frames on the way out, drop them on the way in and let them
// through as programmed, and leave nothing programmed behind; its registers keep their fields.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kPort = "0000:04:00.0";  // made a felko port
constexpr const char* kSabri = "0000:03:00.0";

class BreakerTests : public Host {
  protected:
    void Felko(const char* device, const json& more) {
        Edit([&](json& f) {
            if (f["location"] != kPort) return;
            f["device"] = device;
            for (const char* key : {"thermal", "stuck_bits", "firmware_holds"})
                f["params"].erase(key);
            for (const auto& [k, v] : more.items()) f["params"][k] = v;
        });
    }
    json Breaker(const char* location, int* status) const {
        return RunJson({"breaker", "--pci", location}, status);
    }
};

TEST_F(BreakerTests, FiltersDropAndPassAsProgrammed) {
    Felko("0xE1A0", json::object());
    int status = -1;
    const json j = Breaker(kPort, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["result"], "0x00000000");
}

TEST_F(BreakerTests, FailsWhereAFilterDoesNotDrop) {
    struct Case {
        const char* name;
        const char* rule;  // the rule whose drop bit is stuck
    };
    // The transmit rule fails the first run, the receive rule the second.
    const Case cases[] = {{"transmit", "0xA800"}, {"receive", "0xAC00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Felko("0xE1A0", {{"stuck_bits", {{c.rule, "0x4"}}}});
        int status = -1;
        const json j = Breaker(kPort, &status);
        EXPECT_EQ(status, kFail) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B701D");
        EXPECT_EQ(j["text"], "Circuit Breaker Test Failed.");
    }
}

TEST_F(BreakerTests, NotSupportedWithoutTheFilters) {
    struct Case {
        const char* name;
        const char* location;
    };
    // A felko port without the capability bit, and a controller without the filter set.
    const Case cases[] = {{"felko without the capability", kPort}, {"Sabri", kSabri}};
    Felko("0xE1A0", {{"stuck_bits", {{"0x5B84", "0x8"}}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        const json j = Breaker(c.location, &status);
        EXPECT_NE(status, kPass) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86B8014");
    }
}

// The register test (no slot holds it): both patterns read back through each register's fields
// on a felko port whose manageability left the circuit breaker on; a register bit that takes no
// write fails it at that register, and a breaker switched off or a port without one fails it.
TEST_F(BreakerTests, TheRegistersKeepTheirFieldsOfBothPatterns) {
    struct Case {
        const char* name;
        const char* location;
        json params;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {"felko",
         kPort,
         {{"breaker_on", true}},
         kPass,
         "Entering Gigabit felko Circuit Breaker Register Test"},
        {"a stuck bit",
         kPort,
         {{"breaker_on", true}, {"stuck_bits", {{"0xACC4", "0x1"}}}},
         kFail,
         "Offset 0x0000acc0 not expected value. Expected = 0x55555555, Register = 0x55555554"},
        {"Sabri", kSabri, json::object(), kFail,
         "Entering Gigabit felko Circuit Breaker Register Test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Felko("0xE1A0", c.params);
        int status = -1;
        const json j = RunJson({"breaker", "--pci", c.location, "--registers"}, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j["result"], c.status == kPass ? "0x00000000" : "0xC86B8001") << j.dump(1);
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
    }
}

}  // namespace
