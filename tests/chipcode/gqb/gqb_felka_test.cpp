// The felka family (felka, its second variant, felke, felki, felmo) on the simulated controller:
// set-up by MAC type and device id, the SMBI/SWESMBI semaphore that gives back only what it took,
// the MDIO ownership bit, the fixed-bit rule of NVM writes, the flash commit, the default LED word,
// reset with the locally administered address, the SerDes link state machine and the MAC helpers.
#include "chipcode/gqb/gqb_felka.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::GqbFixture;
using gqbtest::ModelImage;

constexpr const char* kPart = "25640";  // 4096 words

nlohmann::json PhyOf(uint32_t macType) {
    if (macType == gqb_felke) return {{"kind", "m88"}, {"id", "0x01410CC0"}};
    return nlohmann::json::object();  // the model's default for the MAC type
}

// A copper port of the MAC type (the first ids of some types are fiber, SerDes or fix-up boards).
uint16_t CopperId(uint32_t macType) {
    return static_cast<uint16_t>(0xE000 + 16 * macType);
}

class GqbFelka : public GqbFixture {
  protected:
    // A port with its model image, set up as the adapter module does it.
    int32_t OpenFelka(uint32_t macType, nlohmann::json params = nlohmann::json::object(),
                      uint16_t deviceId = 0, std::vector<uint16_t> words = {}) {
        if (params.is_null()) params = nlohmann::json::object();
        if (!params.contains("phy") && !PhyOf(macType).empty()) params["phy"] = PhyOf(macType);
        EXPECT_EQ(Open({.deviceId = deviceId != 0 ? deviceId : CopperId(macType),
                        .params = params,
                        .eeprom = kPart,
                        .words = words}),
                  PAX_SUCCESS);
        if (hw() == nullptr) return GQB_ERR_CONFIG;
        return gqb_setup_init_funcs(hw(), true);
    }
    uint32_t Reg(uint32_t offset) { return model()->Register(offset); }
};

TEST_F(GqbFelka, EachMacTypeSetsUpItsMediaSemaphoresAndNvm) {
    const struct {
        uint32_t macType;
        uint16_t deviceId;
        bool flash;
        uint32_t media;
        uint32_t phyType;
        int32_t (*acquire)(gqb_hw*);
        uint32_t nvmType;
        uint16_t words;
    } cases[] = {
        {gqb_felka, 0, false, GQB_MEDIA_COPPER, gqb_phy_rimb_2, gqb_get_hw_semaphore_felka,
         GQB_NVM_SPI_EEPROM, 4096},
        {gqb_felka, 0x105F, false, GQB_MEDIA_FIBER, gqb_phy_none, nullptr, GQB_NVM_SPI_EEPROM,
         4096},
        {gqb_felka2, 0x10D9, false, GQB_MEDIA_INTERNAL_SERDES, gqb_phy_none, nullptr,
         GQB_NVM_SPI_EEPROM, 4096},
        {gqb_felke, 0, false, GQB_MEDIA_COPPER, gqb_phy_m88, gqb_get_hw_semaphore_felka,
         GQB_NVM_SPI_EEPROM, 4096},
        {gqb_felke, 0, true, GQB_MEDIA_COPPER, gqb_phy_m88, gqb_get_hw_semaphore_felka,
         GQB_NVM_FLASH_SHADOWED, 2048},
        {gqb_felki, 0, false, GQB_MEDIA_COPPER, gqb_phy_qm, gqb_get_hw_semaphore_felki,
         GQB_NVM_SPI_EEPROM, 4096},
        {gqb_felmo, 0, true, GQB_MEDIA_COPPER, gqb_phy_qm, gqb_get_hw_semaphore_felki,
         GQB_NVM_FLASH_SHADOWED, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.macType) + "/" + std::to_string(c.deviceId));
        ASSERT_EQ(OpenFelka(c.macType, {{"nvm_flash", c.flash}}, c.deviceId), GQB_SUCCESS);
        const gqb_hw& h = *hw();
        EXPECT_EQ(h.phy.media_type, c.media);
        EXPECT_EQ(h.phy.type, c.phyType);
        if (c.acquire != nullptr) {
            EXPECT_EQ(h.phy.ops.acquire, c.acquire);
        }
        EXPECT_EQ(h.nvm.type, c.nvmType);
        EXPECT_EQ(h.nvm.word_size, c.words);
        EXPECT_EQ(h.mac.rar_entry_count, 15);
        EXPECT_EQ(h.mac.ops.reset_hw, gqb_reset_hw_felka);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        // felka's first port records that the SMBI clean-up is done for both.
        if (c.macType <= gqb_felka2) {
            EXPECT_EQ(Reg(0x5B58) & 0x2, 0x2u);
        }
    }
}

TEST_F(GqbFelka, APhyOfAnotherIdIsRefused) {
    // The revision nibble is part of felki's identifier.
    EXPECT_EQ(OpenFelka(gqb_felki, {{"phy", {{"kind", "qm2"}, {"id", "0x01410CB2"}}}}),
              GQB_ERR_PHY);
}

// SMBI is given back only by the code that took it: neither the set-up's clean-up of a stale bit
// nor a release after an acquisition that went on without it clears an SMBI someone else holds.
TEST_F(GqbFelka, SmbiHeldElsewhereIsNeverCleared) {
    ASSERT_EQ(OpenFelka(gqb_felka, {{"firmware_holds", {"smbi"}}}), GQB_SUCCESS);
    const uint32_t polls = hw()->nvm.word_size + 1u;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint64_t start = NowUs();
        ASSERT_EQ(gqb_get_hw_semaphore_felka(hw()), GQB_SUCCESS);  // SWESMBI is granted
        const uint64_t took = NowUs() - start;
        // The first three wait for SMBI; from then on a single poll.
        if (i < 3)
            EXPECT_GE(took, (polls - 1) * 50ull);
        else
            EXPECT_LT(took, 1000u);
        gqb_put_hw_semaphore_felka(hw());
        EXPECT_EQ(Reg(GQB_SWSM) & 0x2, 0u);
    }
    EXPECT_EQ(hw()->dev_spec.felka.smb_counter, 4u);
    EXPECT_EQ(model()->stats().foreignSmbiClears, 0u);
    // Once the firmware lets go, the next acquisition takes SMBI and its release gives it back.
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", false));
    ASSERT_EQ(gqb_get_hw_semaphore_felka(hw()), GQB_SUCCESS);
    EXPECT_TRUE(hw()->dev_spec.felka.smbi_held);
    gqb_put_hw_semaphore_felka(hw());
    EXPECT_FALSE(hw()->dev_spec.felka.smbi_held);
    EXPECT_EQ(gqb_read_reg(hw(), GQB_SWSM) & 0x1, 0u);  // free again (this read takes it)
}

TEST_F(GqbFelka, RefusedMdioOwnershipFailsAfterTenTries) {
    ASSERT_EQ(OpenFelka(gqb_felke), GQB_SUCCESS);
    ASSERT_TRUE(model()->SetFirmwareHolds("swflag", true));
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_get_hw_semaphore_felke(hw()), GQB_ERR_PHY);
    EXPECT_GE(NowUs() - start, 20'000u);
    EXPECT_EQ(gqb_get_hw_semaphore_felki(hw()), GQB_ERR_PHY);
}

// Every NVM write forces the family's fixed bits, in the caller's buffer too.
TEST_F(GqbFelka, NvmWritesApplyTheFixedBitRule) {
    const struct {
        uint32_t macType;
        bool flash;
        uint16_t word;
        uint16_t written;
        uint16_t stored;
    } cases[] = {
        {gqb_felki, false, 0x1B, 0xFFFF, 0xFFBF}, {gqb_felka, false, 0x1B, 0xFFFF, 0xFC3F},
        {gqb_felka, false, 0x19, 0x0000, 0x1000}, {gqb_felke, true, 0x4A, 0xFFFF, 0xFFDF},
        {gqb_felke, false, 0x4A, 0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.macType) + "/" + std::to_string(c.word));
        ASSERT_EQ(OpenFelka(c.macType, {{"nvm_flash", c.flash}}), GQB_SUCCESS);
        uint16_t word = c.written;
        ASSERT_EQ(gqb_write_nvm(hw(), c.word, 1, &word), GQB_SUCCESS);
        EXPECT_EQ(word, c.stored);
        EXPECT_EQ(Words()[c.word], c.stored);
    }
    // The EEWR write refuses a request past the end and writes nothing.
    ASSERT_EQ(OpenFelka(gqb_felke), GQB_SUCCESS);
    uint16_t two[2] = {1, 2};
    const std::vector<uint16_t> before = Words();
    EXPECT_EQ(
        gqb_write_nvm_eewr_felka(hw(), static_cast<uint16_t>(hw()->nvm.word_size - 1), 2, two),
        GQB_ERR_NVM);
    EXPECT_EQ(Words(), before);
}

TEST_F(GqbFelka, AFlashPartCommitsItsChecksumByAFlashUpdate) {
    for (bool flash : {false, true}) {
        SCOPED_TRACE(flash);
        ASSERT_EQ(OpenFelka(gqb_felke, {{"nvm_flash", flash}}), GQB_SUCCESS);
        uint16_t word = 0x1234;
        ASSERT_EQ(gqb_write_nvm(hw(), 0x20, 1, &word), GQB_SUCCESS);
        ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->flashUpdates(), flash ? 1u : 0u);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    }
}

TEST_F(GqbFelka, ValidationFixesAnOldFlashLayoutOnce) {
    std::vector<uint16_t> words = ModelImage(CopperId(gqb_felke), kPart);
    words[0x10] = 0x0000;  // bit 4 clear
    words[0x23] = 0x0000;  // bit 15 clear
    gqbtest::FixChecksum(&words);
    ASSERT_EQ(OpenFelka(gqb_felke, {{"nvm_flash", true}}, 0, words), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    EXPECT_EQ(Words()[0x23] & 0x8000, 0x8000);
    EXPECT_EQ(model()->flashUpdates(), 1u);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    EXPECT_EQ(model()->flashUpdates(), 1u);
}

TEST_F(GqbFelka, TheDefaultLedWordDependsOnTheMacType) {
    const struct {
        uint32_t macType;
        uint16_t nvm, led;
    } cases[] = {{gqb_felki, 0xF746, 0x1811},
                 {gqb_felka, 0xF746, 0xF746},
                 {gqb_felka, 0xFFFF, 0x8911},
                 {gqb_felke, 0xFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType * 0x10000 + c.nvm);
        std::vector<uint16_t> words = ModelImage(CopperId(c.macType), kPart);
        words[0x04] = c.nvm;
        gqbtest::FixChecksum(&words);
        ASSERT_EQ(OpenFelka(c.macType, {}, 0, words), GQB_SUCCESS);
        uint16_t led = 0;
        EXPECT_EQ(gqb_valid_led_default_felka(hw(), &led), GQB_SUCCESS);
        EXPECT_EQ(led, c.led);
    }
}

TEST_F(GqbFelka, AResetOfFelkaPutsTheLocallyAdministeredAddressInTheLastEntry) {
    ASSERT_EQ(OpenFelka(gqb_felka), GQB_SUCCESS);
    hw()->mac.autoneg = true;
    hw()->phy.autoneg_advertised = GQB_ALL_SPEEDS_COPPER;
    hw()->fc.requested_mode = GQB_FC_FULL;
    ASSERT_EQ(gqb_read_mac_addr(hw()), GQB_SUCCESS);
    const uint8_t laa[6] = {0x06, 0x7A, 0x5C, 0x00, 0x20, 0x30};
    std::copy(laa, laa + 6, hw()->mac.addr);
    ASSERT_EQ(gqb_reset_hw(hw()), GQB_SUCCESS);
    EXPECT_TRUE(gqb_get_laa_state_felka(hw()));
    const uint32_t low = 0x005C7A06, high = 0x80003020;
    EXPECT_EQ(Reg(GQB_RA + 8 * 14), low);
    EXPECT_EQ(Reg(GQB_RA + 8 * 14 + 4), high);
    EXPECT_EQ(gqb_init_hw(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_RA + 8 * 14 + 4), high);  // kept out of the clearing
    EXPECT_EQ(Reg(GQB_RA + 8 * 13 + 4), 0u);
}

TEST_F(GqbFelka, TheSerdesLinkStateMachineFollowsThePartner) {
    ASSERT_EQ(OpenFelka(gqb_felka, {{"link_partner", {{"autoneg", false}}}}, 0x1060), GQB_SUCCESS);
    gqb_mac_info& mac = hw()->mac;
    mac.txcw = 0x800001A0;
    mac.serdes_link_state = GQB_SERDES_LINK_AUTONEG_PROGRESS;
    // A partner that does not autonegotiate: the MAC forces the link.
    ASSERT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_EQ(mac.serdes_link_state, GQB_SERDES_LINK_FORCED_UP);
    EXPECT_TRUE(mac.serdes_has_link);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x41, 0x41u);
    EXPECT_EQ(Reg(GQB_TXCW) & 0x80000000, 0u);
    // It starts sending configuration words: autonegotiation again.
    sim::dev::LinkPartner partner;
    model()->SetLinkPartner(partner);
    ASSERT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_EQ(mac.serdes_link_state, GQB_SERDES_LINK_AUTONEG_PROGRESS);
    EXPECT_FALSE(mac.serdes_has_link);
    EXPECT_EQ(Reg(GQB_TXCW), mac.txcw);
    // Lost synchronisation from any state.
    partner.present = false;
    model()->SetLinkPartner(partner);
    ASSERT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_EQ(mac.serdes_link_state, GQB_SERDES_LINK_DOWN);
}

TEST_F(GqbFelka, TheVlanClearKeepsTheManageabilityVlan) {
    ASSERT_EQ(OpenFelka(gqb_felke), GQB_SUCCESS);
    for (uint32_t i = 0; i < 128; ++i) gqb_write_reg_array(hw(), GQB_VFTA, i, 0xFFFFFFFF);
    hw()->mng_cookie.vlan_id = 100;
    gqb_clear_vfta(hw());
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(Reg(GQB_VFTA + 4 * i), i == 3 ? 0x10u : 0u) << i;
}

TEST_F(GqbFelka, FelkiLedOnWithoutLinkInvertsTheLinkLeds) {
    ASSERT_EQ(OpenFelka(gqb_felki, {{"link_partner", nullptr}}), GQB_SUCCESS);
    hw()->mac.ledctl_mode2 = 0x0E0E0E0E;
    ASSERT_EQ(gqb_led_on(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_LEDCTL), 0x4E4E4E4Eu);
}

TEST_F(GqbFelka, AConfigurationCycleThatNeverEndsFails) {
    ASSERT_EQ(OpenFelka(gqb_felka, {{"mng_config_done", false}}), GQB_SUCCESS);
    EXPECT_EQ(gqb_get_cfg_done_felka(hw()), GQB_ERR_RESET);
}

}  // namespace
