// The 100 GbE adapter on the example machine: the update library's device table does not name
// its family, so discovery logs it as unsupported, leaves it out of the discovery file and
// touches nothing of it; an update with that file leaves its flash as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

TEST(HqdOnTheExampleMachine, DiscoverySaysTheAdapterIsUnsupportedAndLeavesItAlone) {
    e2e::Machine machine(e2e::Machine::kFamilies, "hqd-100g");
    ASSERT_TRUE(machine.ok()) << machine.error();
    const nlohmann::json description = nlohmann::json::parse(
        testsupport::ReadFile(machine.RootFile("machine.json")), nullptr, false);
    std::string flash;
    for (const auto& f : description["functions"])
        if (f.value("model", "") == "hqd-100g")
            flash = machine.RootFile(f["memories"]["flash"]["file"]);
    ASSERT_FALSE(flash.empty()) << "the example machine has no 100 GbE adapter";
    const std::string before = testsupport::ReadFile(flash);
    const std::string log = machine.RunFile("romsmith.log");
    const std::string xml = machine.RunFile("discovery.xml");

    e2e::Output run = e2e::RunHost(
        machine, {"--log", log, "discover", "--package", e2e::ExamplePackage(), "--out", xml});
    EXPECT_TRUE(
        e2e::Contains(testsupport::ReadFile(log), "Unsupported device found - DeviceId: F0A5"));
    EXPECT_FALSE(e2e::Contains(testsupport::ReadFile(xml), "F0A5"));
    e2e::RunHost(machine, {"--log", log, "flash-with-file", "--discovery", xml, "--package",
                           e2e::ExamplePackage()});
    EXPECT_EQ(testsupport::ReadFile(flash), before);
}

}  // namespace
