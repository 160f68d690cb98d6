// The 10 GbE ports' IEEE test-mode programs on a simulated port in this process, where one
// test follows another without a power cycle: a 10GBASE-T test mode replaces the one a previous
// test left in the PMA test-mode register, also on a PHY whose restore leaves that register. And
// the serial-link signal quality: its logarithms, its grades, its need of a link. The embedded
// ports' programs: the KR patterns in the fabric sideband by port, an external PHY behind
// combined I2C told to send a pattern and reloaded by the stop, and the fabric pattern
// registers that the stop of their device clears.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnnode.h"
#include "pax/adapters/module3/tenx_cable_diag.h"
#include "pax/src/paxadapter.h"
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

namespace {

class EmbeddedIeee : public tenxtest::TenxModuleTest {
  protected:
    // A port of the first embedded MAC type (a backplane port unless a device is named).
    void OpenPort(uint16_t device = 0x3A4A, uint32_t function = 0) {
        tenxtest::PortSpec spec;
        spec.model = "tenx-yorvaem-x";
        spec.device = device;
        ASSERT_TRUE(Open(spec));
        node_.AdapterHandle = handle();
        ASSERT_EQ(PaxGetAdapterLocation(handle(), &node_.Location), PAX_SUCCESS);
        node_.Location.LocationWord = (node_.Location.LocationWord & ~(7u << 13)) | function << 13;
        node_.PciConfigImage.DeviceId = device;
    }
    PaxStatus Setup(uint32_t test) {
        IeeeTestSetup setup{};
        return IeeeSetupTest(&node_, test, &setup);
    }
    uint32_t Sideband(uint32_t reg) { return model()->Sideband(0, reg); }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(EmbeddedIeee, TheKrPatternsGoIntoThePortsSidebandRegisters) {
    const uint32_t kWords33[] = {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F};
    for (const uint32_t function : {0u, 1u}) {
        SCOPED_TRACE(function);
        OpenPort(0x3A4A, function);
        const uint32_t base = function == 1 ? 0x8000 : 0x4000;
        const uint32_t other = function == 1 ? 0x4000 : 0x8000;
        ASSERT_EQ(Setup(33), PAX_SUCCESS);
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Sideband(base + 0xEA8 + 4 * i), kWords33[i]);
        EXPECT_EQ(Sideband(base + 0xE50) & 0x2900, 0x2900u);
        EXPECT_NE(Sideband(base + 0x224) & 0x00200000, 0u);
        EXPECT_EQ(Sideband(other + 0xEA8), 0u);
        // The next pattern starts from clear words and pattern controls.
        ASSERT_EQ(Setup(34), PAX_SUCCESS);
        EXPECT_EQ(Sideband(base + 0xEA8), 0xAAAAAAAAu);
        for (uint32_t i = 1; i < 11; ++i) EXPECT_EQ(Sideband(base + 0xEA8 + 4 * i), 0u) << i;
        ASSERT_EQ(Setup(35), PAX_SUCCESS);
        EXPECT_EQ(Sideband(base + 0x3EC) & 0x7F, 8u);
        EXPECT_NE(Sideband(base + 0xE08) & 0x01000000, 0u);
        EXPECT_EQ(Sideband(base + 0xE50) & 0x114, 0u);
        EXPECT_EQ(Sideband(base + 0xEA8), 0u);
        const struct { uint32_t test, select; } idles[] = {{37, 0}, {38, 1}, {40, 3}};
        for (const auto& c : idles) {
            ASSERT_EQ(Setup(c.test), PAX_SUCCESS);
            EXPECT_EQ(Sideband(base + 0xE50) & 0x17, 0x10 | c.select) << c.test;
            EXPECT_EQ(Sideband(base + 0x294), 0x00120100u);
            EXPECT_NE(Sideband(base + 0x264) & 0x100, 0u);
        }
        Close();
    }
}

// The stops of two devices by their ids: one clears the fabric's pattern registers before the
// family's own restore, the other only reloads its external PHY (and cannot stop without one).
TEST_F(EmbeddedIeee, TheStopsOfTheFabricAndExternalPhyDevices) {
    OpenPort(0x3A4C);
    node_.PciConfigImage.DeviceId = 0x15AA;
    ASSERT_EQ(IeeeSetupXfabPatternTest(&node_, 33), PAX_SUCCESS);
    EXPECT_EQ(model()->Sideband(2, 0x0110), 0x3E0F83E0u);
    EXPECT_EQ(model()->Sideband(2, 0x0100), 0x8F000000u);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x42A0, 1), PAX_SUCCESS);
    IeeeStopTest(&node_);
    for (const uint32_t reg : {0x006Cu, 0x0100u, 0x0104u, 0x010Cu})
        EXPECT_EQ(model()->Sideband(2, reg), 0u) << std::hex << reg;
    uint32_t enable = 1;
    PaxReadMacRegister32(handle(), 0x42A0, &enable);
    EXPECT_EQ(enable & 1, 0u);

    node_.PciConfigImage.DeviceId = 0x37D1;
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x42A0, 1), PAX_SUCCESS);
    EXPECT_EQ(IeeeStopTest(&node_), PAX_NOT_IMPLEMENTED);
    model()->retimer()->SetRegister(0, 0x03E5);
    EXPECT_EQ(IeeeStopTest(&node_), PAX_SUCCESS);
    EXPECT_EQ(model()->retimer()->Register(0x000D), 0xDEAD);
    PaxReadMacRegister32(handle(), 0x42A0, &enable);
    EXPECT_EQ(enable & 1, 1u);  // nothing else ran
    EXPECT_EQ(PaxGetAdapterStructure(handle())->PhyFlashInfo.Ownership, 0);
}

// A port whose external PHY answers at the retimer's address: the test's registers are written
// there, and the adapter does not keep counting the PHY NVM as held after the accesses.
TEST_F(EmbeddedIeee, AnExternalPhyIsProgrammedAndTheOwnershipFlagIsGivenBack) {
    const struct {
        uint32_t test;
        std::vector<std::pair<uint16_t, uint16_t>> regs;
    } cases[] = {
        {35, {{0x1298, 0x0B04}, {0x1896, 0x2002}, {0x189C, 1}, {0x1898, 0xFF00}, {0x188E, 0x19}}},
        {37, {{0x1298, 0x0B00}, {0x1896, 0x2045}, {0x188E, 0x19}, {0x1892, 0x22}}},
        {40, {{0x1298, 0x0B00}, {0x1896, 0x2005}, {0x188E, 0x19}}},
        {36, {{0x1298, 0}, {0x1896, 0}, {0x188E, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        OpenPort(0x3A4C);
        model()->retimer()->SetRegister(0, 0x03E5);
        IeeeTestSetup setup{};
        EXPECT_EQ(IeeeSetupTest(&node_, c.test, &setup), PAX_SUCCESS);
        EXPECT_EQ(setup.ExternalPhyAddress, 0xBE);
        for (const auto& [reg, value] : c.regs)
            EXPECT_EQ(model()->retimer()->Register(reg), value) << std::hex << reg;
        EXPECT_EQ(PaxGetAdapterStructure(handle())->PhyFlashInfo.Ownership, 0);
        // No sideband pattern on a port whose external PHY sends it.
        EXPECT_EQ(Sideband(0x4EA8), 0u);
        Close();
    }
}

}  // namespace
