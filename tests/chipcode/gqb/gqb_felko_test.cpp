// The felko family (felko, felku, felme, Telva, Telvo) on the simulated controller: set-up and
// media detection, NVM ownership through the software/firmware semaphore, per-port checksums,
// the default LED word and the protected blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::FixSectionChecksum;
using gqbtest::GqbFixture;
using gqbtest::ModelImage;

constexpr uint32_t kCtrlExtLinkMask = 0xC00000;
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr const char* kPart = "25640";  // 4096 words, read through the EEPROM read register

// The PHY each MAC type carries on the test boards.
const char* PhyKindOf(uint32_t macType) {
    if (macType <= gqb_felku) return "rimb3";
    if (macType == gqb_telvo) return "m88-gen2";
    return "felme";
}

class GqbFelko : public GqbFixture {
  protected:
    // A port of the MAC type with its model image (or `words`), set up as the adapter module
    // does it: the MAC type, the four tables and the parameter steps.
    void OpenFelko(uint32_t macType, nlohmann::json params = nlohmann::json::object(),
                   std::vector<uint16_t> words = {}, std::vector<std::string> faults = {},
                   const char* part = kPart, uint8_t function = 0) {
        if (!params.contains("phy")) params["phy"] = {{"kind", PhyKindOf(macType)}};
        ASSERT_EQ(Open({.deviceId = DeviceOf(macType),
                        .params = params,
                        .eeprom = part,
                        .words = words,
                        .faults = faults,
                        .function = function}),
                  PAX_SUCCESS);
    }
    int32_t SetUp(bool initDevice = true) { return gqb_setup_init_funcs(hw(), initDevice); }
    uint32_t Reg(uint32_t offset) { return model()->Register(offset); }
    std::vector<uint16_t> Image(uint32_t macType, const char* part = kPart) {
        return ModelImage(DeviceOf(macType), part);
    }
};

// ---- Set-up ------------------------------------------------------------------------------------

TEST_F(GqbFelko, EachMacTypeSetsUpItsTablesOnTheModel) {
    const struct {
        uint32_t macType;
        uint16_t rar, uta;
        int32_t (*reset)(gqb_hw*);
        int32_t (*validate)(gqb_hw*);
        int32_t (*update)(gqb_hw*);
        void (*write_vfta)(gqb_hw*, uint32_t, uint32_t);
        bool protectedBlocks;
        uint32_t phyType;
        int32_t (*read_phy)(gqb_hw*, uint32_t, uint16_t*);
    } cases[] = {
        {gqb_felko, 16, 0, gqb_reset_hw_felko, gqb_validate_nvm_checksum_generic,
         gqb_update_nvm_checksum_generic, gqb_write_vfta_generic, false, gqb_phy_rimb_3,
         gqb_read_phy_reg_rimb},
        {gqb_felku, 24, 128, gqb_reset_hw_felko, gqb_validate_nvm_checksum_generic,
         gqb_update_nvm_checksum_generic, gqb_write_vfta_generic, true, gqb_phy_rimb_3,
         gqb_read_phy_reg_rimb},
        {gqb_felme, 24, 128, gqb_reset_hw_felme, gqb_validate_nvm_checksum_felme,
         gqb_update_nvm_checksum_felme, gqb_write_vfta_generic, true, gqb_phy_felme,
         gqb_read_phy_reg_felme},
        {gqb_telva, 32, 128, gqb_reset_hw_felme, gqb_validate_nvm_checksum_telva,
         gqb_update_nvm_checksum_telva, gqb_write_vfta_telva, true, gqb_phy_felme,
         gqb_read_phy_reg_felme},
        {gqb_telvo, 32, 128, gqb_reset_hw_felme, gqb_validate_nvm_checksum_telva,
         gqb_update_nvm_checksum_telva, gqb_write_vfta_telva, true, gqb_phy_m88,
         gqb_read_phy_reg_felme},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        ASSERT_NO_FATAL_FAILURE(OpenFelko(c.macType));
        ASSERT_EQ(SetUp(), GQB_SUCCESS);
        const gqb_hw& h = *hw();
        EXPECT_EQ(h.mac.rar_entry_count, c.rar);
        EXPECT_EQ(h.mac.uta_reg_count, c.uta);
        EXPECT_EQ(h.mac.mta_reg_count, 128);
        EXPECT_EQ(h.mac.ops.reset_hw, c.reset);
        EXPECT_EQ(h.mac.ops.init_hw, gqb_init_hw_felko);
        EXPECT_EQ(h.mac.ops.setup_physical_interface, gqb_setup_copper_link_felko);
        EXPECT_EQ(h.mac.ops.write_vfta, c.write_vfta);
        EXPECT_EQ(h.mac.ops.acquire_swfw_sync, gqb_acquire_swfw_sync_felko);
        EXPECT_EQ(h.nvm.ops.validate, c.validate);
        EXPECT_EQ(h.nvm.ops.update, c.update);
        EXPECT_EQ(h.nvm.ops.get_protected_blocks != nullptr, c.protectedBlocks);
        EXPECT_EQ(h.nvm.type, GQB_NVM_SPI_EEPROM);
        EXPECT_EQ(h.nvm.word_size, 4096);
        EXPECT_EQ(h.nvm.address_bits, 16);
        EXPECT_EQ(h.nvm.page_size, 32);
        EXPECT_EQ(h.nvm.ops.read, gqb_read_nvm_eerd);
        EXPECT_EQ(h.phy.media_type, GQB_MEDIA_COPPER);
        EXPECT_EQ(h.phy.type, c.phyType);
        EXPECT_EQ(h.phy.ops.read_reg, c.read_phy);
        EXPECT_EQ(h.phy.ops.read_i2c_byte, gqb_read_i2c_byte_generic);
        EXPECT_TRUE(h.mac.asf_firmware_present);
        EXPECT_EQ(h.dev_spec.felko.eee_disable, false);
        // The NVM of the model is valid for its MAC type, through the operation tables.
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        EXPECT_EQ(Reg(kSwFwSync), 0u);  // every NVM access gave its resource back
    }
}

TEST_F(GqbFelko, AnUnknownPhyFailsThePhySetUpAndTheMediaSwapPhyGetsItsLinkCheck) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku, {{"phy", {{"kind", "m88"}}}}));
    EXPECT_EQ(SetUp(), GQB_ERR_PHY);  // 0x01410C20 is not one of the family's PHYs

    // The 0x01410C90 PHY in a dual-media mode (page 2, register 16, mode field 2 or 3).
    for (const uint16_t mode : {0u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(
            OpenFelko(gqb_felme, {{"phy", {{"kind", "m88-gen2"}, {"id", "0x01410C90"}}}}));
        ASSERT_EQ(SetUp(false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        phy()->Poke(1, 2, 16, static_cast<uint16_t>(mode << 7));
        ASSERT_EQ(gqb_init_phy_params(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->mac.ops.check_for_link,
                  mode >= 2 ? gqb_check_for_link_media_swap : gqb_check_for_link_felko);
        EXPECT_EQ(hw()->phy.ops.get_cable_length, gqb_get_cable_length_m88_gen2);
    }
}

TEST_F(GqbFelko, NvmGeometryFollowsTheEepromSizeField) {
    const struct {
        const char* part;
        uint16_t words, addressBits, pageSize;
        int32_t (*read)(gqb_hw*, uint16_t, uint16_t, uint16_t*);
    } cases[] = {
        {"25040", 256, 8, 8, gqb_read_nvm_eerd},
        {"25080", 512, 16, 32, gqb_read_nvm_eerd},
        {"25512", 32768, 16, 128, gqb_read_nvm_spi},  // size field 9: the largest, bit-banged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        std::vector<uint16_t> words = gqbtest::Image(c.words);
        words[0x20] = 0x5A5A;
        ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku, {}, words, {}, c.part));
        ASSERT_EQ(SetUp(false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->nvm.word_size, c.words);
        EXPECT_EQ(hw()->nvm.address_bits, c.addressBits);
        EXPECT_EQ(hw()->nvm.page_size, c.pageSize);
        EXPECT_EQ(hw()->nvm.ops.read, c.read);
        uint16_t word = 0;
        EXPECT_EQ(gqb_read_nvm(hw(), 0x20, 1, &word), GQB_SUCCESS);
        EXPECT_EQ(word, 0x5A5A);
    }
}

// ---- Media detection ------------------------------------------------------------------------------

TEST_F(GqbFelko, MediaFromTheLinkModeAndTheSfpModule) {
    const struct {
        const char* name;
        const char* linkMode;
        nlohmann::json extra;
        uint32_t media;
        bool sgmii;
        uint32_t linkModeAfter;
        bool sfpAccess;
    } cases[] = {
        {"copper", "copper", {}, GQB_MEDIA_COPPER, false, 0x000000, false},
        {"internal SerDes", "serdes", {}, GQB_MEDIA_INTERNAL_SERDES, false, 0x400000, false},
        {"SGMII PHY on MDIO", "sgmii", {{"phy", {{"kind", "felme"}, {"bus", "mdio"}}}},
         GQB_MEDIA_COPPER, true, 0x800000, false},
        {"SFP with a copper PHY", "sfp", {{"sfp", {{"eth_flags", 0x08}}}}, GQB_MEDIA_COPPER, true,
         0x800000, true},
        {"SFP 100BASE-FX", "sfp", {{"sfp", {{"eth_flags", 0x28}}}}, GQB_MEDIA_INTERNAL_SERDES,
         true, 0xC00000, true},
        {"SFP 1000BASE-SX", "sfp", {{"sfp", {{"eth_flags", 0x01}}}}, GQB_MEDIA_INTERNAL_SERDES,
         false, 0xC00000, true},
        {"SGMII over I2C, no module", "sgmii", {{"phy", {{"kind", "felme"}, {"bus", "i2c"}}}},
         GQB_MEDIA_COPPER, true, 0x800000, true},
        {"unknown module", "sfp", {{"sfp", {{"eth_flags", 0x40}}}}, GQB_MEDIA_INTERNAL_SERDES,
         false, 0xC00000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json params = c.extra.is_null() ? nlohmann::json::object() : c.extra;
        params["link_mode"] = c.linkMode;
        ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felme, params));
        ASSERT_EQ(gqb_set_mac_type(hw()), GQB_SUCCESS);
        const uint64_t i2c = model()->stats().i2cCommands;
        gqb_get_media_type_felko(hw());
        EXPECT_EQ(hw()->phy.media_type, c.media);
        EXPECT_EQ(hw()->dev_spec.felko.sgmii_active, c.sgmii);
        EXPECT_EQ(gqb_sgmii_active_felko(hw()), c.sgmii);
        EXPECT_EQ(Reg(GQB_CTRL_EXT) & kCtrlExtLinkMask, c.linkModeAfter);
        EXPECT_EQ(model()->stats().i2cCommands > i2c, c.sfpAccess);
    }
}

TEST_F(GqbFelko, AnUnreadableModuleCostsThreeTriesAndRestoresTheExtendedControl) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva, {{"link_mode", "sfp"}}));
    ASSERT_EQ(gqb_set_mac_type(hw()), GQB_SUCCESS);
    gqb_write_reg(hw(), GQB_CTRL_EXT, Reg(GQB_CTRL_EXT) | 0x80);  // SerDes powered down
    const uint64_t start = NowUs();
    EXPECT_NE(gqb_get_media_type_felko(hw()), GQB_SUCCESS);
    EXPECT_GE(NowUs() - start, 300'000u);
    EXPECT_LT(NowUs() - start, 320'000u);
    EXPECT_EQ(hw()->phy.media_type, GQB_MEDIA_INTERNAL_SERDES);
    EXPECT_FALSE(hw()->dev_spec.felko.module_plugged);
    EXPECT_EQ(Reg(GQB_CTRL_EXT), 0xC00000u);  // bit 7 cleared, the I2C enable as it was
}

// ---- NVM ownership ------------------------------------------------------------------------------------

TEST_F(GqbFelko, TheNvmIsOwnedThroughTheSoftwareFirmwareSemaphore) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    ASSERT_EQ(gqb_acquire_nvm_felko(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(kSwFwSync), 0x1u);
    EXPECT_NE(Reg(GQB_EECD) & 0x40, 0u);  // and the EEPROM request/grant inside it
    gqb_release_nvm_felko(hw());
    EXPECT_EQ(Reg(kSwFwSync), 0u);
    EXPECT_EQ(Reg(GQB_EECD) & 0x40, 0u);

    // Each resource by its own bit; a resource another owner holds is waited for.
    EXPECT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_PHY2_SM), GQB_SUCCESS);
    EXPECT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_PHY3_SM), GQB_SUCCESS);
    EXPECT_EQ(Reg(kSwFwSync), 0x60u);
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_PHY2_SM), GQB_ERR_SWFW_SYNC);
    EXPECT_GE(NowUs() - start, 995'000u);  // 200 attempts 5 ms apart
    gqb_release_swfw_sync_felko(hw(), GQB_SWFW_PHY2_SM);
    EXPECT_EQ(Reg(kSwFwSync), 0x40u);
}

TEST_F(GqbFelko, FirmwareHoldingTheNvmOrTheHardwareSemaphoreFailsTheAcquire) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku, {{"firmware_holds", {"swfw-nvm"}}}));
    ASSERT_EQ(SetUp(false), GQB_SUCCESS);
    ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_acquire_nvm_felko(hw()), GQB_ERR_SWFW_SYNC);
    EXPECT_GE(NowUs() - start, 995'000u);
    EXPECT_LT(NowUs() - start, 1'100'000u);
    EXPECT_EQ(Reg(kSwFwSync) & 0xFFFF, 0u);
    // The EEPROM read register needs no ownership; writes do.
    uint16_t word = 0;
    EXPECT_EQ(gqb_read_nvm(hw(), 0, 1, &word), GQB_SUCCESS);
    EXPECT_EQ(gqb_write_nvm(hw(), 0x20, 1, &word), GQB_ERR_SWFW_SYNC);
    EXPECT_EQ(Words()[0x20], gqbtest::ModelImage(DeviceOf(gqb_felku), kPart)[0x20]);

    // The hardware semaphore itself refused: -13 at once, without a retry.
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku, {{"firmware_holds", {"smbi"}}}));
    ASSERT_EQ(SetUp(false), GQB_SUCCESS);
    ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM), GQB_ERR_SWFW_SYNC);
    EXPECT_EQ(model()->stats().swfwWrites, 0u);
}

TEST_F(GqbFelko, AReleaseWhoseHardwareSemaphoreNeverComesGivesUpAfterBoundedAttempts) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felme));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    ASSERT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM), GQB_SUCCESS);
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", true));
    const uint64_t start = NowUs();
    gqb_release_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM);  // returns
    EXPECT_LT(NowUs() - start, 5'000'000u);
    EXPECT_EQ(Reg(kSwFwSync), 0x1u);  // never written without the hardware semaphore
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", false));
    gqb_release_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM);
    EXPECT_EQ(Reg(kSwFwSync), 0u);
}

TEST_F(GqbFelko, AccessErrorFlagsAreClearedOnAcquireByTheirOwnRule) {
    const struct {
        uint32_t macType, errors, after;
    } cases[] = {{gqb_telva, 0x38000, 0}, {gqb_felme, 0x18000, 0x10000}, {gqb_felku, 0x8000, 0x8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        ASSERT_NO_FATAL_FAILURE(OpenFelko(c.macType, {{"nvm_access_errors", c.errors}}));
        ASSERT_EQ(SetUp(false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_acquire_nvm_felko(hw()), GQB_SUCCESS);
        EXPECT_EQ(gqb_read_reg(hw(), GQB_EECD) & 0x38000, c.after);
        gqb_release_nvm_felko(hw());
    }
}

// ---- Per-port checksums -----------------------------------------------------------------------------

TEST_F(GqbFelko, FelmeChecksOnlySectionZeroUntilAnUpdateSetsTheCompatibilityBit) {
    std::vector<uint16_t> words = Image(gqb_felme);
    words[0x03] &= 0x7FFF;
    FixSectionChecksum(&words, 0);
    words[0xC0 + 5] ^= 0x1234;  // port 2's section broken
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felme, {}, words));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
    const std::vector<uint16_t> after = Words();
    EXPECT_NE(after[0x03] & 0x8000, 0);
    for (const uint32_t section : {0x000u, 0x080u, 0x0C0u, 0x100u}) {
        uint16_t sum = 0;
        for (uint32_t i = 0; i < 64; ++i) sum = static_cast<uint16_t>(sum + after[section + i]);
        EXPECT_EQ(sum, 0xBABA) << std::hex << section;
    }
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);  // now all four
    EXPECT_EQ(gqb_validate_nvm_checksum_with_offset(hw(), 0x80), GQB_SUCCESS);
}

TEST_F(GqbFelko, EverySectionOfEveryPortIsValidatedInOrder) {
    const struct {
        uint32_t macType;
        uint32_t broken;
        int32_t result;
        uint32_t wordsRead;  // the validation stops at the broken section
    } cases[] = {
        {gqb_telva, 0x100, GQB_ERR_NVM, 4 * 64}, {gqb_telvo, 0x080, GQB_ERR_NVM, 2 * 64},
        {gqb_felme, 0x0C0, GQB_ERR_NVM, 1 + 3 * 64}, {gqb_felku, 0x080, GQB_SUCCESS, 64},
        {gqb_telva, 0xFFFF, GQB_SUCCESS, 4 * 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        std::vector<uint16_t> words = Image(c.macType);
        if (c.broken != 0xFFFF) words[c.broken + 0x10] ^= 0x0101;
        ASSERT_NO_FATAL_FAILURE(OpenFelko(c.macType, {}, words));
        ASSERT_EQ(SetUp(), GQB_SUCCESS);
        const uint64_t reads = model()->stats().eerdReads;
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), c.result);
        EXPECT_EQ(model()->stats().eerdReads - reads, c.wordsRead);
    }
}

TEST_F(GqbFelko, SectionSumsWrapAtSixteenBits) {
    std::vector<uint16_t> words = Image(gqb_telva);
    for (uint32_t i = 0x90; i < 0xBE; ++i) words[i] = 0xF000;
    FixSectionChecksum(&words, 0x80);
    uint32_t wide = 0;
    for (uint32_t i = 0; i < 64; ++i) wide += words[0x80 + i];
    ASSERT_GT(wide, 0xFFFFu);
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva, {}, words));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum_with_offset(hw(), 0x80), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum_with_offset(hw(), 0x40), GQB_ERR_NVM);
}

TEST_F(GqbFelko, ATelvaUpdateRewritesTheFourChecksumsAndStopsAtAFailingWrite) {
    std::vector<uint16_t> words = Image(gqb_telva);
    for (const uint32_t s : {0x00u, 0x80u, 0xC0u, 0x100u}) words[s + 0x3F] = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva, {}, words));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_ERR_NVM);
    ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
    EXPECT_EQ(Words(), Image(gqb_telva));
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);

    // The firmware takes the NVM: the update fails with the semaphore's code.
    for (const uint32_t s : {0x00u, 0x80u, 0xC0u, 0x100u}) words[s + 0x3F] = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva, {}, words));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    ASSERT_TRUE(model()->SetFirmwareHolds("swfw-nvm", true));
    EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_ERR_SWFW_SYNC);
    EXPECT_EQ(Words(), words);
}

// ---- LED word and protected blocks ---------------------------------------------------------------------

TEST_F(GqbFelko, TheDefaultLedWordByMedia) {
    const struct {
        uint16_t word;
        const char* linkMode;
        std::vector<std::string> faults;
        uint16_t led;
        bool readFails;
    } cases[] = {
        {0x0000, "serdes", {}, 0x1118, false}, {0xFFFF, "copper", {}, 0x8911, false},
        {0x1234, "serdes", {}, 0x1234, false},
        {0x1234, "copper", {"eeprom.interface-busy"}, 0x8911, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<uint16_t> words = Image(gqb_felku);
        words[0x04] = c.word;
        FixSectionChecksum(&words, 0);
        ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku, {{"link_mode", c.linkMode}}, words));
        ASSERT_EQ(SetUp(false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        if (!c.faults.empty()) {
            ASSERT_TRUE(InjectFault(c.faults[0]));
        }
        uint16_t led = 0;
        EXPECT_EQ(gqb_valid_led_default_felko(hw(), &led) != GQB_SUCCESS, c.readFails);
        EXPECT_EQ(led, c.led);
    }
}

TEST_F(GqbFelko, ProtectedBlocksFromTheFamilyTables) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    uint16_t count = 0;
    EXPECT_EQ(gqb_get_protected_blocks_felme(hw(), nullptr, nullptr, 0x8, nullptr, 0),
              GQB_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(gqb_get_protected_blocks(hw(), nullptr, &count, 0x8, nullptr, 0), GQB_SUCCESS);
    ASSERT_EQ(count, 4);
    gqb_protected_block blocks[4] = {};
    ASSERT_EQ(gqb_get_protected_blocks(hw(), blocks, &count, 0x8, nullptr, 0), GQB_SUCCESS);
    const uint32_t expected[4] = {0x24, 0xA4, 0xE4, 0x124};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i].location, expected[i]);
        EXPECT_EQ(blocks[i].mask, 0x0480u);
        EXPECT_EQ(blocks[i].word_count, 1u);
    }
    uint16_t small = 3;
    EXPECT_EQ(gqb_get_protected_blocks(hw(), blocks, &small, 0x8, nullptr, 0), GQB_ERR_NO_SPACE);

    // The MAC addresses of the four ports, and the combined-version block sized from the NVM.
    count = 0;
    ASSERT_EQ(gqb_get_protected_blocks(hw(), nullptr, &count, 0x1 | 0x80, nullptr, 0), GQB_SUCCESS);
    EXPECT_EQ(count, 5);
    gqb_protected_block five[5] = {};
    ASSERT_EQ(gqb_get_protected_blocks(hw(), five, &count, 0x1 | 0x80, nullptr, 0), GQB_SUCCESS);
    EXPECT_EQ(five[4].location, 0x3Du);
    EXPECT_EQ(five[4].word_count, 0x88u);  // 0x110 bytes

    // felku's table: the alternate-address pointer of the image is unset, so that row is skipped.
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    count = 0;
    ASSERT_EQ(gqb_get_protected_blocks(hw(), nullptr, &count, 0x2 | 0x100, nullptr, 0), GQB_SUCCESS);
    EXPECT_EQ(count, 3);
}

}  // namespace
