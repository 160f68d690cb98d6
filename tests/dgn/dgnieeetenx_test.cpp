// The 10 GbE ports' IEEE test-mode programs on a simulated port in this process, where one
// test follows another without a power cycle: a 10GBASE-T test mode replaces the one a previous
// test left in the PMA test-mode register, also on a PHY whose restore leaves that register. And
// the serial-link signal quality: its logarithms, its grades, its need of a link.
#include <gtest/gtest.h>

#include <cmath>

#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnnode.h"
#include "pax/adapters/module3/tenx_cable_diag.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace {

class TenxIeee : public tenxtest::TenxModuleTest {};

TEST_F(TenxIeee, ASecondTenGigabitTestReplacesTheFirstsMode) {
    for (const uint32_t id : {0x03A1B420u, 0x00A19410u}) {
        SCOPED_TRACE(id);
        tenxtest::PortSpec spec;
        spec.params["phy"] = {{"id", id}};
        ASSERT_TRUE(Open(spec));
        DGN_ADAPTER_NODE node{};
        node.AdapterHandle = handle();
        IeeeTestSetup setup{};
        ASSERT_EQ(IeeeSetupTest(&node, 21, &setup), PAX_SUCCESS);
        EXPECT_EQ(model()->phy()->Register(1, 132) & 0xFC00, 0x4000);
        setup = {};
        ASSERT_EQ(IeeeSetupTest(&node, 23, &setup), PAX_SUCCESS);
        EXPECT_EQ(model()->phy()->Register(1, 132) & 0xFC00, 0x8400);
        Close();
    }
}

}  // namespace

namespace {

TEST(SerialLinkQuality, TheOwnLogarithmsAreLogarithms) {
    for (const double x : {0.5, 1.0, 2.0, 10.0, 1234.5, 1e-6}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(IeeeLog10(x), std::log10(x), 1e-6);
    }
    EXPECT_EQ(IeeeLog10(0), -1e308);
    EXPECT_EQ(IeeeLog10(-3), -1e308);
}

TEST(SerialLinkQuality, TheGradeFollowsThePortsThresholds) {
    constexpr uint32_t kKr = 0x800, kSr = 0x40, kBaseT = 0x1;
    const struct {
        double decibels;
        uint32_t layers, grade;
    } cases[] = {
        {19.01, kKr, 5},      {19.0, kKr, 4},    {17.6, kKr, 4}, {14.0, kKr, 0},
        {14.5, kKr, 1},       {21.5, kSr, 5},    {19.0, kSr, 3}, {16.0, kSr, 0},
        {25.0, kKr | kSr, 5}, {25.0, kBaseT, 7},  // no thresholds: left as it was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decibels);
        uint32_t quality = 7;
        _DgnTenxGradeSerialLink(c.decibels, c.layers, &quality);
        EXPECT_EQ(quality, c.grade);
    }
}

TEST_F(TenxIeee, TheSignalQualityNeedsALink) {
    tenxtest::PortSpec spec;
    ASSERT_TRUE(Open(spec));
    DGN_ADAPTER_NODE node{};
    node.AdapterHandle = handle();
    double decibels = -1;
    EXPECT_EQ(IeeeMeasureSerialSignalQuality(&node, &decibels), PAX_ADAPTER_NO_LINK);
    EXPECT_EQ(decibels, -1);
}

}  // namespace
