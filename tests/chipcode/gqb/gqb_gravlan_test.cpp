// The gravlan family on the simulated controller: set-up of the copper and SerDes ports, the
// software/firmware semaphore with its bounded release, the NVM write's fixed bits, the GORLU
// PHY's paged access, the Tamsin interface and the MDI workaround switch, cable length, the
// speed-dependent interconnect settings and the configuration-done wait of each port.
#include "chipcode/gqb/gqb_gravlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::GqbFixture;

constexpr const char* kPart = "25640";  // 4096 words
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr uint32_t kTipg = 0x0410;
constexpr uint16_t kCopperId = 0xE120;  // the first id of the table is the SerDes port

class GqbGravlan : public GqbFixture {
  protected:
    // Opens a new simulated port and returns the result of the gravlan set-up, so a test can
    // expect a refusal as well as success. A device id of 0 stands for the copper port. Empty
    // braces passed as params give a null JSON value, which is replaced by an empty object before
    // it reaches Open.
    int32_t OpenGravlan(nlohmann::json params = nlohmann::json::object(), uint16_t deviceId = 0,
                        const char* part = kPart, uint8_t function = 0) {
        if (params.is_null()) params = nlohmann::json::object();
        EXPECT_EQ(Open({.deviceId = deviceId != 0 ? deviceId : kCopperId,
                        .params = params,
                        .eeprom = part,
                        .function = function}),
                  PAX_SUCCESS);
        // A failed EXPECT above does not end the function, so a missing hw must be caught before
        // it is handed to the set-up.
        if (hw() == nullptr) return GQB_ERR_CONFIG;
        return gqb_setup_init_funcs(hw(), true);
    }
    uint32_t Reg(uint32_t offset) { return model()->Register(offset); }
};

TEST_F(GqbGravlan, CopperAndSerdesPortsSetUp) {
    ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.media_type, GQB_MEDIA_COPPER);
    EXPECT_EQ(hw()->phy.type, gqb_phy_gorlu);
    EXPECT_EQ(hw()->phy.id, GQB_GORLU_PHY_ID);
    EXPECT_EQ(hw()->phy.ops.read_reg, gqb_read_phy_reg_gorlu_gravlan);
    EXPECT_EQ(hw()->nvm.word_size, 4096);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    ASSERT_EQ(OpenGravlan({}, GQB_GRAVLAN_SERDES_DEVICE), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.media_type, GQB_MEDIA_INTERNAL_SERDES);
    EXPECT_EQ(hw()->phy.type, gqb_phy_none);
    // The NVM size field caps at 16384 words.
    ASSERT_EQ(OpenGravlan({}, 0, "25m01"), GQB_SUCCESS);
    EXPECT_EQ(hw()->nvm.word_size, 16384);
    // A PHY of another id is refused.
    EXPECT_EQ(OpenGravlan({{"phy", {{"kind", "m88"}}}}), GQB_ERR_PHY);
}

TEST_F(GqbGravlan, NvmWritesForceTheFixedBits) {
    ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
    // The five words go to 0x18 to 0x1C. The one at 0x19 gains bit 12 (0x0000 becomes 0x1000) and
    // the one at 0x1B loses bits 6 to 9 (0xFFFF becomes 0xFC3F); the other three pass unchanged.
    // The caller's own buffer is altered too, which is why it can then serve as the expected
    // content of the NVM.
    std::vector<uint16_t> words = {0x1818, 0x0000, 0x1A1A, 0xFFFF, 0x1C1C};
    ASSERT_EQ(gqb_write_nvm(hw(), 0x18, 5, words.data()), GQB_SUCCESS);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x1818, 0x1000, 0x1A1A, 0xFC3F, 0x1C1C}));
    const std::vector<uint16_t> stored = Words();
    EXPECT_EQ(std::vector<uint16_t>(stored.begin() + 0x18, stored.begin() + 0x1D), words);
    EXPECT_EQ(Reg(kSwFwSync) & 0x1, 0u);  // the NVM resource was given back
}

TEST_F(GqbGravlan, AResourceTheOtherPortHoldsTimesOut) {
    ASSERT_EQ(OpenGravlan({{"firmware_holds", {"swfw-nvm"}}}), GQB_SUCCESS);
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_acquire_nvm_gravlan(hw()), GQB_ERR_SWFW_SYNC);
    // The acquire keeps trying for at least 50 times 5000 us, that is 250 ms, before it reports
    // the failure.
    EXPECT_GE(NowUs() - start, 50 * 5000u);
    uint16_t word = 0;
    EXPECT_NE(gqb_write_nvm(hw(), 0x20, 1, &word), GQB_SUCCESS);
}

// The release takes the hardware semaphore a bounded number of times; when the firmware keeps it,
// the resource bits stay as they are and the caller goes on.
TEST_F(GqbGravlan, TheSemaphoreReleaseIsBounded) {
    ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
    ASSERT_EQ(gqb_acquire_mac_csr_gravlan(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(kSwFwSync) & GQB_SWFW_MAC_CSR_SM, GQB_SWFW_MAC_CSR_SM);
    // The hold begins only after the acquire is done, so it is the release alone that cannot get
    // the semaphore. Once the hold ends, a second release clears the bit.
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", true));
    gqb_release_mac_csr_gravlan(hw());
    EXPECT_EQ(Reg(kSwFwSync) & GQB_SWFW_MAC_CSR_SM, GQB_SWFW_MAC_CSR_SM);
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", false));
    gqb_release_mac_csr_gravlan(hw());
    EXPECT_EQ(Reg(kSwFwSync) & GQB_SWFW_MAC_CSR_SM, 0u);
}

TEST_F(GqbGravlan, GorluRegistersAreReachedThroughTheirPageSelect) {
    ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
    // With the workaround off, an access is exactly two operations, the page select and the
    // register itself; the log size checked below relies on that.
    hw()->dev_spec.gravlan.mdic_workaround = false;
    // A flat address is page * 32 + register: 0x1830 is 193 * 32 + 16 and 0x00BA is 5 * 32 + 26.
    // Register 31 goes through select register 29, the two lower ones here through 22.
    const struct {
        uint32_t flat;
        uint8_t select;
        uint16_t page;
        uint8_t reg;
    } cases[] = {{0x1830, 22, 193, 16}, {0x001F, 29, 0, 31}, {0x00BA, 22, 5, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flat);
        phy()->ClearLog();
        uint16_t value = 0;
        ASSERT_EQ(gqb_read_phy_reg_gorlu_gravlan(hw(), c.flat, &value), GQB_SUCCESS);
        const auto& log = phy()->log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_TRUE(log[0].write);
        EXPECT_EQ(log[0].reg, c.select);
        EXPECT_EQ(log[0].value, c.page);
        EXPECT_FALSE(log[1].write);
        EXPECT_EQ(log[1].reg, c.reg);
    }
    // With the workaround the page select is read back around the access.
    hw()->dev_spec.gravlan.mdic_workaround = true;
    phy()->ClearLog();
    uint16_t value = 0;
    ASSERT_EQ(gqb_read_phy_reg_gorlu_gravlan(hw(), 0x1830, &value), GQB_SUCCESS);
    EXPECT_EQ(phy()->log().size(), 3u);
    EXPECT_EQ(Reg(kSwFwSync) & 0x2, 0u);  // the PHY resource was given back
}

TEST_F(GqbGravlan, TheInterconnectRevisionDecidesTheMdiWorkaround) {
    // The two values differ only in bit 3, and of the two only 0x000C turns the workaround on. The
    // value is written before gqb_init_hw because the flag is checked as that call leaves it.
    for (uint16_t options : {uint16_t{0x0004}, uint16_t{0x000C}}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
        hw()->mac.autoneg = true;
        hw()->phy.autoneg_advertised = GQB_ALL_SPEEDS_COPPER;
        hw()->fc.requested_mode = GQB_FC_FULL;
        ASSERT_EQ(gqb_write_tmsn_reg_gravlan(hw(), 0x1F, options), GQB_SUCCESS);
        // The copper set-up of the initialisation sets bit 13; the bits that matter stay.
        EXPECT_EQ(gqb_init_hw(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->dev_spec.gravlan.mdic_workaround, options == 0x000C);
        uint16_t loopback = 0;
        ASSERT_EQ(gqb_read_tmsn_reg_gravlan(hw(), 9, &loopback), GQB_SUCCESS);
        EXPECT_EQ(loopback & 0x200, 0x200);  // far-end loopback off
        EXPECT_EQ(Reg(kTipg) & 0x3FF, 8u);
    }
}

TEST_F(GqbGravlan, CableLengthComesFromTheCodeTable) {
    ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
    hw()->dev_spec.gravlan.mdic_workaround = false;
    // The length code is read from page 5, register 26. Code 3 gives 150 to 180, and the reported
    // length is the middle, (150 + 180) / 2 = 165. Code 6 has no range and ends in GQB_ERR_PHY.
    phy()->Poke(1, 5, 26, 3);
    ASSERT_EQ(gqb_get_cable_length(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.min_cable_length, 150);
    EXPECT_EQ(hw()->phy.max_cable_length, 180);
    EXPECT_EQ(hw()->phy.cable_length, 165);
    phy()->Poke(1, 5, 26, 6);
    EXPECT_EQ(gqb_get_cable_length(hw()), GQB_ERR_PHY);
}

TEST_F(GqbGravlan, CrossoverModeThreeIsAutomatic) {
    // Each value gets a newly opened port, so bits left by the one before cannot satisfy the
    // check. Modes 0 and 3 must both set the two bits of 0x60; mode 1 must leave both clear.
    for (uint8_t mdix : {uint8_t{0}, uint8_t{3}, uint8_t{1}}) {
        SCOPED_TRACE(mdix);
        ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
        hw()->dev_spec.gravlan.mdic_workaround = false;
        hw()->phy.mdix = mdix;
        ASSERT_EQ(gqb_copper_link_setup_gorlu_gravlan(hw()), GQB_SUCCESS);
        EXPECT_EQ(phy()->Stored(1, 0, 16) & 0x60, mdix == 1 ? 0 : 0x60);
    }
}

TEST_F(GqbGravlan, TheInterconnectFollowsTheLinkSpeed) {
    ASSERT_EQ(OpenGravlan(), GQB_SUCCESS);
    hw()->dev_spec.gravlan.mdic_workaround = false;
    // Bit 11 is set beforehand so that its clearing at full duplex is visible. Half duplex sets it
    // again, and the gigabit settings at the end clear it while the low TIPG field goes from 9
    // back to 8.
    phy()->Poke(1, 193, 16, 0x0800);
    ASSERT_EQ(gqb_cfg_tmsn_10_100_gravlan(hw(), GQB_FULL_DUPLEX), GQB_SUCCESS);
    EXPECT_EQ(Reg(kTipg) & 0x3FF, 9u);
    EXPECT_EQ(phy()->Stored(1, 193, 16) & 0x800, 0);
    uint16_t hd = 0;
    ASSERT_EQ(gqb_read_tmsn_reg_gravlan(hw(), 16, &hd), GQB_SUCCESS);
    EXPECT_EQ(hd, 0x0004);
    ASSERT_EQ(gqb_cfg_tmsn_10_100_gravlan(hw(), GQB_HALF_DUPLEX), GQB_SUCCESS);
    EXPECT_EQ(phy()->Stored(1, 193, 16) & 0x800, 0x800);
    ASSERT_EQ(gqb_cfg_tmsn_1000_gravlan(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(kTipg) & 0x3FF, 8u);
    EXPECT_EQ(phy()->Stored(1, 193, 16) & 0x800, 0);
}

TEST_F(GqbGravlan, EachPortWaitsForItsOwnConfigurationBit) {
    for (uint8_t function : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(function);
        ASSERT_EQ(OpenGravlan({}, 0, kPart, function), GQB_SUCCESS);
        EXPECT_EQ(hw()->bus.func, function);
        EXPECT_EQ(gqb_get_cfg_done_gravlan(hw()), GQB_SUCCESS);
        // The port is opened a second time with the configuration never reported as done. The
        // clock is read after the opening so that only the wait counts: at least 100,000 us before
        // GQB_ERR_RESET.
        ASSERT_EQ(OpenGravlan({{"mng_config_done", false}}, 0, kPart, function), GQB_SUCCESS);
        const uint64_t start = NowUs();
        EXPECT_EQ(gqb_get_cfg_done_gravlan(hw()), GQB_ERR_RESET);
        EXPECT_GE(NowUs() - start, 100'000u);
    }
}

}  // namespace
