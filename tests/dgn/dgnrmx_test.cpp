// The management-engine tests through dgn-host on the example's EEPROM port: the firmware
// interface test passes where the firmware answers the null command (or there is no host
// interface to ask) and fails where it has stopped; the port lists no engine test, so the
// self-diagnostic and the status query could not run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kPort = "0000:04:00.0";

class RmxTests : public Host {
  protected:
    void Firmware(const json& firmware) {
        Edit([&](json& f) {
            if (f["location"] == kPort) f["params"]["mng_firmware"] = firmware;
        });
    }
};

TEST_F(RmxTests, TheFirmwareInterfaceTestSendsTheNullCommand) {
    struct Case {
        const char* name;
        json firmware;
        int status;
        const char* result;
    };
    const Case cases[] = {
        {"answers", {{"mode", 3}}, kPass, "0x00000000"},
        {"no host interface", {{"host_interface", false}}, kPass, "0x00000000"},
        {"no firmware", nullptr, kPass, "0x00000000"},
        {"stopped", {{"answers", false}}, kFail, "0xC86A201C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Firmware(c.firmware);
        int status = -1;
        const json j = RunJson({"firmware", "--pci", kPort}, &status);
        EXPECT_EQ(status, c.status) << j.dump(1);
        EXPECT_EQ(j["result"], c.result) << j.dump(1);
        EXPECT_TRUE(HasLine(j, "Firmware Interface Test Beginning")) << j.dump(1);
    }
}

TEST_F(RmxTests, APortWithoutTheEngineTestCannotRunIt) {
    Firmware({{"mode", 3}, {"engine", true}});
    int status = -1;
    json j = RunJson({"run", "--pci", kPort, "--type", "16"}, &status);
    EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86A0003");
    j = RunJson({"rmx", "--pci", kPort}, &status);
    EXPECT_EQ(status, kCouldNotRun) << j.dump(1);
    EXPECT_EQ(j["result"], "0xC86A0003");
    EXPECT_EQ(j["rmx"]["state"], "not implemented") << j.dump(1);
    EXPECT_EQ(j["rmx"]["detail"], "DGN_RMX_ADAPTER_NOT_RMX") << j.dump(1);
}

}  // namespace
