// MDIO access and the PHY LED against the model's MDIO masters and external PHYs.
#include "chipcode/fty/fty_phy.h"

#include <gtest/gtest.h>

#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_register.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;
using ftytest::NowMs;

// Each test gets a running admin queue and the MDIO address of its own port's PHY. An ASSERT that
// fails in SetUp keeps the test body from running.
class Mdio : public FtyFixture {
  protected:
    void SetUp() override {
        Adapter adapter;
        adapter.params = {{"pf", 2}};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        std::vector<uint8_t> buffer(FTY_CAPABILITY_BUFFER);
        uint16_t size = 0;
        // The query goes through the admin queue, so it has to come after StartChipCode. The tests
        // use none of the returned data.
        ASSERT_EQ(fty_aq_query_capabilities(hw(), buffer.data(), FTY_CAPABILITY_BUFFER, &size,
                                            FTY_AQC_QUERY_FUNC_CAPS, nullptr),
                  FTY_SUCCESS);
        address_ = fty_get_phy_address(hw(), hw()->port);
    }
    uint16_t Led(uint16_t reg) {
        // The start value matches no LED value the tests expect, so a read that leaves the output
        // alone cannot pass.
        uint16_t value = 0xDEAD;
        EXPECT_EQ(fty_mdio_c45_read(hw(), FTY_PHY_LED_DEVICE, reg, address_, &value), FTY_SUCCESS);
        return value;
    }
    uint8_t address_ = 0;
};

TEST_F(Mdio, ClauseTwentyTwoAndFortyFive) {
    // Five bits hold addresses 0 to 31, so the address 20 used below is valid but has no PHY
    // behind it.
    EXPECT_EQ(fty_get_phy_address(hw(), 2), 3);  // bits 15-19 of the address register
    EXPECT_EQ(address_, 3);
    uint16_t value = 0;
    ASSERT_EQ(fty_mdio_c22_read(hw(), 2, address_, &value), FTY_SUCCESS);
    EXPECT_EQ(value, 0x7A5C);
    ASSERT_EQ(fty_mdio_c22_write(hw(), 9, address_, 0x0300), FTY_SUCCESS);
    ASSERT_EQ(fty_mdio_c22_read(hw(), 9, address_, &value), FTY_SUCCESS);
    EXPECT_EQ(value, 0x0300);
    ASSERT_EQ(fty_mdio_c45_write(hw(), 7, 0x8014, address_, 0x1234), FTY_SUCCESS);
    ASSERT_EQ(fty_mdio_c45_read(hw(), 7, 0x8014, address_, &value), FTY_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    ASSERT_EQ(fty_mdio_c45_read(hw(), 1, 3, address_, &value), FTY_SUCCESS);
    EXPECT_EQ(value, 0x4002);
    // No PHY at the address: the bus floats.
    ASSERT_EQ(fty_mdio_c45_read(hw(), 1, 2, 20, &value), FTY_SUCCESS);
    // The read itself succeeds, so a caller learns of a missing PHY from the value and not from
    // the status.
    EXPECT_EQ(value, 0xFFFF);
}

TEST_F(Mdio, AMasterThatStaysBusyTimesOut) {
    ASSERT_TRUE(InjectFault("mdio.interface-busy"));
    uint16_t value = 0;
    // The simulation's clock is read here, which is why the window can be as narrow as 10 to 14
    // whole milliseconds.
    const uint64_t start = NowMs();
    EXPECT_EQ(fty_mdio_c45_read(hw(), 1, 2, address_, &value), FTY_ERR_TIMEOUT);
    const uint64_t took = NowMs() - start;
    EXPECT_GE(took, 10u);
    EXPECT_LT(took, 15u);
    // The write and the LED blink report the same timeout to their caller.
    EXPECT_EQ(fty_mdio_c22_write(hw(), 0, address_, 0), FTY_ERR_TIMEOUT);
    EXPECT_EQ(fty_phy_led_blink(hw(), 1, 100), FTY_ERR_TIMEOUT);
}

TEST_F(Mdio, PhyLedBlinksAndComesBack) {
    uint16_t reg = 0, value = 0;
    ASSERT_EQ(fty_phy_led_get(hw(), &reg, &value), FTY_SUCCESS);
    // The register found is one past the base, and the calls below have to use this one.
    EXPECT_EQ(reg, FTY_PHY_LED_REGISTER + 1);
    EXPECT_EQ(value, 0x0020);
    const uint64_t start = NowMs();
    // One second of blinking at 250 ms must take at least 1000 ms on the simulation's clock, and
    // afterwards the register holds the value found before. A time of 0 leaves it unchanged too.
    ASSERT_EQ(fty_phy_led_blink(hw(), 1, 250), FTY_SUCCESS);
    EXPECT_GE(NowMs() - start, 1000u);
    EXPECT_EQ(Led(reg), 0x0020);
    ASSERT_EQ(fty_phy_led_blink(hw(), 0, 250), FTY_SUCCESS);
    EXPECT_EQ(Led(reg), 0x0020);

    ASSERT_EQ(fty_phy_led_set(hw(), true, reg, 0), FTY_SUCCESS);
    EXPECT_EQ(Led(reg), FTY_PHY_LED_ON);
    ASSERT_EQ(fty_phy_led_set(hw(), false, reg, 0), FTY_SUCCESS);
    EXPECT_EQ(Led(reg), 0);
    // With the restore flag the value passed in wins over the on argument: true alone would write
    // FTY_PHY_LED_ON, here 0x0020 is written, without the flag bit.
    ASSERT_EQ(fty_phy_led_set(hw(), true, reg, FTY_PHY_LED_RESTORE | 0x0020), FTY_SUCCESS);
    EXPECT_EQ(Led(reg), 0x0020);
}

}  // namespace
