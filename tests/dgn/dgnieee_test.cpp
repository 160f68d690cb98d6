// The IEEE conformance test modes through dgn-host: the port is held in the test mode for the
// time given and restored after it; the PHY's 1000BASE-T control register shows the test mode
// during the run and not after it. A PHY whose program does not have the test is left alone
// and the run says so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kGigabit = "0000:03:00.0";

uint32_t Word(const json& j) {
    return static_cast<uint32_t>(std::stoul(j.get<std::string>(), nullptr, 16));
}

class Ieee : public Host {
  protected:
    json RunTest(const std::string& location, uint32_t test, int* status) {
        return RunJson(
            {"ieee", "--pci", location, "--test", std::to_string(test), "--cancel-after", "8000"},
            status);
    }
};

TEST_F(Ieee, TheGigabitTestModesAreSetDuringTheRunAndClearedAfterIt) {
    // Test mode in bits 15:13 with the manual master and 1000 Mb/s advertisement bits.
    const uint32_t kHighByte[] = {0x0000, 0x3B00, 0x5B00, 0x7300, 0x9B00};
    for (uint32_t test = 15; test <= 19; ++test) {
        SCOPED_TRACE(test);
        int status = -1;
        const json j = RunTest(kGigabit, test, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        const uint32_t during = Word(j["ieee"]["during"]["gigabit_control"]);
        const uint32_t after = Word(j["ieee"]["after"]["gigabit_control"]);
        EXPECT_EQ(during & 0xFF00, kHighByte[test - 15]) << std::hex << during;
        EXPECT_EQ(after >> 13, 0u) << std::hex << after;
        // A test mode runs with auto-negotiation off; test 15 turns it back on.
        EXPECT_EQ(Word(j["ieee"]["during"]["control"]) & 0x1000, test == 15 ? 0x1000u : 0u);
    }
}

// The 0x0154 PHYs have no gigabit test-mode program: the run reports it and the PHY is not put
// into a test mode.
TEST_F(Ieee, APhyWithoutTheTestIsLeftAloneAndTheRunSaysSo) {
    Edit([](json& f) {
        if (f["location"] == "0000:04:00.0") f["params"]["phy"] = {{"kind", "felme"}};
    });
    int status = -1;
    const json j = RunTest("0000:04:00.0", 16, &status);
    EXPECT_EQ(j["result"], "0xC86A0003") << j.dump(1);
    EXPECT_EQ(status, kCouldNotRun);
    EXPECT_EQ(Word(j["ieee"]["during"]["gigabit_control"]) >> 13, 0u);
}

// The 10GBASE-T test modes sit in the PMA test-mode register of the port's copper PHY.
TEST_F(Ieee, TheTenGigabitTestModesAreSetDuringTheRunAndClearedAfterIt) {
    const struct { uint32_t test, code; } cases[] = {{20, 0x2000}, {23, 0x8400}, {30, 0xE000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        int status = -1;
        const json j = RunTest("0000:10:00.0", c.test, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(Word(j["ieee"]["during"]["pma_test_mode"]), c.code);
        EXPECT_EQ(Word(j["ieee"]["after"]["pma_test_mode"]) & 0xFC00, 0u);
    }
    // The 10 GbE ports have no 10BASE-T test modes: the test cannot run there.
    int status = -1;
    const json j = RunTest("0000:10:00.0", 1, &status);
    EXPECT_EQ(j["result"], "0xC86B7021") << j.dump(1);
    EXPECT_EQ(status, kCouldNotRun);
}

// A 40 GbE port with a copper PHY: the PHY is left in its normal mode after the run, whatever
// its kind.
TEST_F(Ieee, TheFortyGigabitCopperPortLeavesItsTestModeAfterTheRun) {
    Edit([](json& f) {
        if (f["location"] == kFortyGigabit) f["device"] = "0x3B56";
    });
    int status = -1;
    const json j = RunTest(kFortyGigabit, 21, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(Word(j["ieee"]["during"]["pma_test_mode"]), 0x4000u);
    EXPECT_EQ(Word(j["ieee"]["after"]["pma_test_mode"]), 0u);
    const json low = RunTest(kFortyGigabit, 5, &status);
    EXPECT_EQ(low["result"], "0xC86B7021");
    EXPECT_EQ(status, kCouldNotRun);
}

TEST_F(Ieee, AFamilyWithoutTestModesCannotRunOne) {
    int status = -1;
    const json j = RunTest("0000:64:00.0", 16, &status);
    EXPECT_NE(status, kPass) << j.dump(1);
    const testsupport::ProgramResult r = Run({"ieee", "--pci", kGigabit});
    EXPECT_EQ(r.status, kCouldNotRun);
    EXPECT_NE(r.err.find("--test"), std::string::npos);
}

}  // namespace
