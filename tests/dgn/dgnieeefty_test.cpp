// The 40 GbE ports' IEEE test-mode programs on a port of the 40 GbE model in this process: the
// pattern generator in the MAC-PHY indirect space is loaded by a pattern test and switched off
// again by the stop, and a port of the second MAC type sends its KR patterns through the fabric
// sideband.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnnode.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

class FtyIeee : public ftytest::FtyFixture {
  protected:
    void OpenPort(uint16_t device = FTY_DEVID_ZORVA_SFP) {
        ftytest::Adapter adapter;
        adapter.deviceId = device;
        adapter.openFlags = ftytest::kUpdateOpenFlags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        node_.AdapterHandle = handle();
        ASSERT_EQ(PaxGetAdapterLocation(handle(), &node_.Location), PAX_SUCCESS);
    }
    uint32_t Field(uint32_t address, uint32_t high, uint32_t low) {
        const uint32_t width = high - low + 1;
        const uint32_t mask = width >= 32 ? ~0u : (1u << width) - 1;
        return model()->IndirectRegister(address) >> low & mask;
    }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(FtyIeee, APatternTestLoadsTheGeneratorAndTheStopSwitchesItOff) {
    const struct {
        uint32_t test;
        uint8_t length;  // the caller's pattern length of test 46
        std::vector<uint32_t> words;
        uint32_t words_field;
    } cases[] = {
        {33, 0, {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F, 0}, 5},
        {51, 0, {~0u, ~0u, ~0u, ~0u, 0, 0}, 8},
        {46, 9, {1, 2, 3, 4, 5, 6}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        OpenPort();
        IeeeTestSetup setup{};
        setup.PatternLength = c.length;
        for (int i = 0; i < 6; ++i) setup.PatternWords[i] = static_cast<uint32_t>(i + 1);
        ASSERT_EQ(IeeeSetupTest(&node_, c.test, &setup), PAX_SUCCESS);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(model()->IndirectRegister(0x980C + 4 * i), c.words[i]) << i;
        EXPECT_EQ(Field(0x989C, 15, 12), c.words_field);
        EXPECT_EQ(Field(0x9838, 6, 6), 1u);
        EXPECT_EQ(Field(0x98A0, 0, 0), 1u);
        EXPECT_EQ(Field(0x9808, 7, 0), 0xFFu);
        ASSERT_EQ(IeeeStopTest(&node_), PAX_SUCCESS);
        EXPECT_EQ(Field(0x989C, 15, 12), 0u);
        EXPECT_EQ(Field(0x9808, 23, 0), 0u);
        EXPECT_EQ(Field(0x98A0, 0, 0), 0u);
        Close();
    }
    // A selector test and the port's own control word of test 31.
    OpenPort();
    IeeeTestSetup setup{};
    ASSERT_EQ(IeeeSetupTest(&node_, 38, &setup), PAX_SUCCESS);
    EXPECT_EQ(Field(0x9838, 7, 5), 2u);
    EXPECT_EQ(Field(0x9838, 4, 2), 1u);
    EXPECT_EQ(Field(0x9838, 0, 0), 1u);
    ASSERT_EQ(IeeeSetupTest(&node_, 31, &setup), PAX_SUCCESS);
    EXPECT_EQ(Field(0x9838, 7, 5), 0u);  // the set-up restores first
    EXPECT_EQ(Field(0xC100, 31, 29), 7u);
    ASSERT_EQ(IeeeStopTest(&node_), PAX_SUCCESS);
    EXPECT_EQ(Field(0xC100, 31, 29), 0u);
}

TEST_F(FtyIeee, APortOfTheSecondMacTypeSendsItsKrPatternThroughTheSideband) {
    OpenPort(FTY_DEVID_KELVANE_A);
    IeeeTestSetup setup{};
    ASSERT_EQ(IeeeSetupTest(&node_, 34, &setup), PAX_SUCCESS);
    uint32_t word = 0, control = 0;
    ASSERT_EQ(PaxReadSbXfabRegister32(handle(), 0x4EA8, 0, &word), PAX_SUCCESS);
    ASSERT_EQ(PaxReadSbXfabRegister32(handle(), 0x4E50, 0, &control), PAX_SUCCESS);
    EXPECT_EQ(word, 0xAAAAAAAAu);
    EXPECT_EQ(control & 0x900, 0x900u);
    // The pattern generator is not what this port uses.
    EXPECT_EQ(model()->IndirectRegister(0x980C), 0u);
}

}  // namespace
