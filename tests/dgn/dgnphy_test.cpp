// The 1 GbE PHY power-down and link-disconnect tests through dgn-host on a port with the Quessel
// PHY: the PHY powers down through the controller and comes back after a reset, and the
// link-disconnect preparation needs a link. Each fails under the model fault that breaks it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kPort = "0000:04:00.0";  // made a controller with the Quessel PHY

class GbmPhyTests : public Host {
  protected:
    void SetUp() override {
        Host::SetUp();
        Quessel(json::object());
    }
    // The port's PHY made the Quessel one, with more PHY or port parameters.
    void Quessel(const json& phy, const json& more = json::object()) {
        Edit([&](json& f) {
            if (f["location"] != kPort) return;
            f["device"] = "0xE110";
            f["params"] = {{"mac", "02:7a:5c:30:00:05"}, {"phy", phy}};
            f["params"]["phy"]["kind"] = "qm";
            for (const auto& [k, v] : more.items()) f["params"][k] = v;
        });
    }
    json RunType(const char* type, int* status) const {
        return RunJson({"run", "--pci", kPort, "--type", type}, status);
    }
};

TEST_F(GbmPhyTests, PowerDownPassesWhenThePhyGoesDarkAndComesBack) {
    int status = -1;
    const json j = RunType("42", &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["result"], "0x00000000");
    EXPECT_TRUE(HasLine(j, "Vendor ID correctly returned 0. Powering PHY up...")) << j.dump(1);
    EXPECT_TRUE(HasLine(j, "Vendor ID correctly returned value. Test passed!"));
}

TEST_F(GbmPhyTests, PowerDownFailsOnAPhyThatStaysPowered) {
    Quessel({{"ignores_power_down", true}});
    int status = -1;
    const json j = RunType("42", &status);
    EXPECT_EQ(status, kFail) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86B8011");
    EXPECT_EQ(j["text"], "PHY register test failed");
    EXPECT_TRUE(
        HasLine(j, "PHY ID Vendor did not return 0 - returned 0x0141. PHY did not power down"))
        << j.dump(1);
}

TEST_F(GbmPhyTests, LinkDisconnectPreparationNeedsALink) {
    struct Case {
        const char* name;
        json port;
        int status;
        const char* result;
        const char* line;
    };
    const Case cases[] = {
        {"partner", json::object(), kPass, "0x00000000",
         "Disabling EDPD bits 9:8 in register 16 then soft resetting..."},
        {"no partner",
         {{"link_partner", nullptr}},
         kFail,
         "0xC86A2008",
         "Couldnt link. Returning error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quessel(json::object(), c.port);
        int status = -1;
        const json j = RunType("43", &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j["result"], c.result);
        EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
    }
}

// Another PHY than the Quessel one (the other gigabit port's) has neither test.
TEST_F(GbmPhyTests, OtherPhysHaveNeitherTest) {
    for (const char* type : {"42", "43"}) {
        SCOPED_TRACE(type);
        int status = -1;
        const json j = RunJson({"run", "--pci", "0000:03:00.0", "--type", type}, &status);
        EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
        EXPECT_EQ(j["result"], "0xC86A0003");
    }
}

}  // namespace
