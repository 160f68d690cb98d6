// The felko family (felko, felku, felme, Telva, Telvo) on the simulated controller: set-up and
// media detection, NVM ownership through the software/firmware semaphore, per-port checksums,
// the default LED word and the protected blocks; reset, initialisation and link by MAC type,
// the MAC helpers, PHY access over MDIO and I2C, the SerDes/PCS link, energy-efficient Ethernet,
// and the bit-banged I2C bus with its thermal sensors.
#include "chipcode/gqb/gqb_felko.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "chipcode/gqb/gqb_sabri.h"
#include "pax/src/paxos.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::FixSectionChecksum;
using gqbtest::GqbFixture;
using gqbtest::ModelImage;

// The link mode field of GQB_CTRL_EXT. The media test finds 0 for copper, 0x400000 for internal
// SerDes, 0x800000 for SGMII and 0xC00000 for an SFP cage.
constexpr uint32_t kCtrlExtLinkMask = 0xC00000;
// The register with one ownership bit per shared resource. Software's bits are in the low 16, so a
// zero there after a driver call means that each resource taken was given back.
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr const char* kPart = "25640";  // 4096 words, read through the EEPROM read register

// The PHY each MAC type carries on the test boards.
const char* PhyKindOf(uint32_t macType) {
    // An ordered comparison on the MAC type values: it takes in felko and felku because they come
    // before felme in the enumeration. A type added between them would get the rimb3 PHY too.
    if (macType <= gqb_felku) return "rimb3";
    if (macType == gqb_telvo) return "m88-gen2";
    return "felme";
}

// OpenFelko opens the device, SetUp runs the driver's set-up, and OpenPort does both with the link
// settings filled in between. Tests that expect a failing set-up, or need to act between its
// steps, use the first two; tests of a working port use OpenPort.
class GqbFelko : public GqbFixture {
  protected:
    // A port of the MAC type with its model image (or `words`), set up as the adapter module
    // does it: the MAC type, the four tables and the parameter steps.
    void OpenFelko(uint32_t macType, nlohmann::json params = nlohmann::json::object(),
                   std::vector<uint16_t> words = {}, std::vector<std::string> faults = {},
                   const char* part = kPart, uint8_t function = 0) {
        // A PHY the test names itself is kept. Params given as {} arrive as null JSON: contains
        // answers false on it, and the assignment turns it into an object.
        if (!params.contains("phy")) params["phy"] = {{"kind", PhyKindOf(macType)}};
        // A nonzero deviceId_ wins over the MAC type's usual id, while the PHY kind above still
        // follows macType. gtest builds a new fixture for each test, so the override ends with the
        // test that set it.
        ASSERT_EQ(Open({.deviceId = deviceId_ != 0 ? deviceId_ : DeviceOf(macType),
                        .params = params,
                        .eeprom = part,
                        .words = words,
                        .faults = faults,
                        .function = function}),
                  PAX_SUCCESS);
    }
    // Takes a bool, so it hides gtest's virtual SetUp() inside this class but does not override
    // it. gtest never calls this one; the tests do. With false only the MAC type and the operation
    // tables are prepared, and the parameter steps are left to the caller.
    int32_t SetUp(bool initDevice = true) { return gqb_setup_init_funcs(hw(), initDevice); }
    uint32_t Reg(uint32_t offset) { return model()->Register(offset); }
    // The model's own image for the MAC type, as a base for edits. A test that changes a word
    // covered by a checksum has to call FixSectionChecksum for that section afterwards, unless the
    // broken sum is what it wants.
    std::vector<uint16_t> Image(uint32_t macType, const char* part = kPart) {
        return ModelImage(DeviceOf(macType), part);
    }
    // Set up, with the link settings the adapter module gives.
    void OpenPort(uint32_t macType, nlohmann::json params = nlohmann::json::object(),
                  std::vector<uint16_t> words = {}, uint8_t function = 0) {
        ASSERT_NO_FATAL_FAILURE(OpenFelko(macType, params, words, {}, kPart, function));
        // Filled in after Open, which provides the structure, and before the set-up runs.
        // GQB_FC_FULL is the request that the link tests later expect to see as the current mode.
        hw()->mac.autoneg = true;
        hw()->phy.autoneg_advertised = GQB_ALL_SPEEDS_COPPER;
        hw()->fc.requested_mode = GQB_FC_FULL;
        hw()->fc.pause_time = 0x680;
        hw()->mac.get_link_status = true;
        ASSERT_EQ(SetUp(), GQB_SUCCESS);
    }
    void SleepMs(uint32_t ms) { PaxSleepMilliseconds(ms); }
    // A device id instead of the MAC type's first one (those of felme, Telva and Telvo are
    // boards whose PHY address is found by a scan).
    uint16_t deviceId_ = 0;
};

// ---- Set-up ------------------------------------------------------------------------------------

TEST_F(GqbFelko, EachMacTypeSetsUpItsTablesOnTheModel) {
    // The function pointers are compared with those the driver put in its tables, so a row says
    // which variant each MAC type gets. The split differs by column: reset changes at felme, the
    // checksum functions at felme and again at telva, write_vfta only at telva, and protected
    // blocks are absent on felko alone.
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
        // With 4096 words the part is small enough for the EEPROM read register. The geometry test
        // shows the other path, where 32768 words are read bit by bit over SPI.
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
        // The parameter steps are run by hand so that the mode can be poked into the PHY before
        // gqb_init_phy_params. That step reads the mode and chooses the link check, so a later
        // poke would come too late.
        ASSERT_EQ(SetUp(false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        // The mode field starts at bit 7: mode 2 is stored as 0x100 and mode 3 as 0x180. Mode 0 is
        // the counter-case and must keep the family's usual link check.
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
        // A marker word in an image of the part's own size, with no valid checksum needed. Reading
        // it back at the end shows that the chosen read function works with the address bits set
        // for that part, not merely that the pointer is right.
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

// ---- Media detection ----------------------------------------------------------------------------

TEST_F(GqbFelko, MediaFromTheLinkModeAndTheSfpModule) {
    // What detection must find for each link mode and module. sgmii is not the same as copper: a
    // 100BASE-FX module is SerDes media and still has SGMII active. In a cage with a copper PHY
    // the link mode is rewritten to 0x800000, while the other cage rows end with 0xC00000.
    const struct {
        const char* name;
        const char* linkMode;
        nlohmann::json extra;
        uint32_t media;
        bool sgmii;
        uint32_t linkModeAfter;
        // Whether detection had to talk over I2C. Copper, internal SerDes and a PHY on MDIO are
        // settled without it, so for those rows the model's I2C command count must not move.
        bool sfpAccess;
    } cases[] = {
        {"copper", "copper", {}, GQB_MEDIA_COPPER, false, 0x000000, false},
        {"internal SerDes", "serdes", {}, GQB_MEDIA_INTERNAL_SERDES, false, 0x400000, false},
        {"SGMII PHY on MDIO",
         "sgmii",
         {{"phy", {{"kind", "felme"}, {"bus", "mdio"}}}},
         GQB_MEDIA_COPPER,
         true,
         0x800000,
         false},
        {"SFP with a copper PHY",
         "sfp",
         {{"sfp", {{"eth_flags", 0x08}}}},
         GQB_MEDIA_COPPER,
         true,
         0x800000,
         true},
        {"SFP 100BASE-FX",
         "sfp",
         {{"sfp", {{"eth_flags", 0x28}}}},
         GQB_MEDIA_INTERNAL_SERDES,
         true,
         0xC00000,
         true},
        {"SFP 1000BASE-SX",
         "sfp",
         {{"sfp", {{"eth_flags", 0x01}}}},
         GQB_MEDIA_INTERNAL_SERDES,
         false,
         0xC00000,
         true},
        {"SGMII over I2C, no module",
         "sgmii",
         {{"phy", {{"kind", "felme"}, {"bus", "i2c"}}}},
         GQB_MEDIA_COPPER,
         true,
         0x800000,
         true},
        {"unknown module",
         "sfp",
         {{"sfp", {{"eth_flags", 0x40}}}},
         GQB_MEDIA_INTERNAL_SERDES,
         false,
         0xC00000,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json params = c.extra.is_null() ? nlohmann::json::object() : c.extra;
        params["link_mode"] = c.linkMode;
        ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felme, params));
        // Only the MAC type is set before detection is called directly. A full set-up would have
        // run detection already, and the I2C count taken on the next line would then miss the
        // commands of interest.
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
    // Set on purpose so that the last check can see it cleared. Detection has to power the SerDes
    // up to look for a module.
    gqb_write_reg(hw(), GQB_CTRL_EXT, Reg(GQB_CTRL_EXT) | 0x80);  // SerDes powered down
    const uint64_t start = NowUs();
    EXPECT_NE(gqb_get_media_type_felko(hw()), GQB_SUCCESS);
    // Three tries of 100 ms each give 300 ms, and the upper limit of 320 ms rules out a fourth.
    EXPECT_GE(NowUs() - start, 300'000u);
    EXPECT_LT(NowUs() - start, 320'000u);
    EXPECT_EQ(hw()->phy.media_type, GQB_MEDIA_INTERNAL_SERDES);
    EXPECT_FALSE(hw()->dev_spec.felko.module_plugged);
    EXPECT_EQ(Reg(GQB_CTRL_EXT), 0xC00000u);  // bit 7 cleared, the I2C enable as it was
}

// ---- NVM ownership ------------------------------------------------------------------------------

TEST_F(GqbFelko, TheNvmIsOwnedThroughTheSoftwareFirmwareSemaphore) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    // Two locks, one inside the other: bit 0 of the semaphore register first, then the request bit
    // 0x40 in GQB_EECD. The release has to undo both, and each is checked after it.
    ASSERT_EQ(gqb_acquire_nvm_felko(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(kSwFwSync), 0x1u);
    EXPECT_NE(Reg(GQB_EECD) & 0x40, 0u);  // and the EEPROM request/grant inside it
    gqb_release_nvm_felko(hw());
    EXPECT_EQ(Reg(kSwFwSync), 0u);
    EXPECT_EQ(Reg(GQB_EECD) & 0x40, 0u);

    // Each resource by its own bit; a resource another owner holds is waited for.
    EXPECT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_PHY2_SM), GQB_SUCCESS);
    EXPECT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_PHY3_SM), GQB_SUCCESS);
    // 0x20 and 0x40 together: the second take adds its bit and leaves the first one alone.
    // Releasing PHY2 below must likewise remove only 0x20.
    EXPECT_EQ(Reg(kSwFwSync), 0x60u);
    const uint64_t start = NowUs();
    // The lock does not count its takes, so a second take of a bit that software already holds
    // waits like one held by another owner and fails. 200 attempts have 199 gaps of 5 ms between
    // them, hence the lower limit of 995 ms.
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
    // Masked to software's half, because the firmware's own ownership bit is set in the upper half
    // of the same register. The failed attempt must not leave a software bit behind.
    EXPECT_EQ(Reg(kSwFwSync) & 0xFFFF, 0u);
    // The EEPROM read register needs no ownership; writes do.
    uint16_t word = 0;
    EXPECT_EQ(gqb_read_nvm(hw(), 0, 1, &word), GQB_SUCCESS);
    EXPECT_EQ(gqb_write_nvm(hw(), 0x20, 1, &word), GQB_ERR_SWFW_SYNC);
    // The refused write must not have reached the part, so the word is compared with the one in
    // the untouched model image.
    EXPECT_EQ(Words()[0x20], gqbtest::ModelImage(DeviceOf(gqb_felku), kPart)[0x20]);

    // The hardware semaphore itself refused: -13 at once, without a retry.
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku, {{"firmware_holds", {"smbi"}}}));
    ASSERT_EQ(SetUp(false), GQB_SUCCESS);
    ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM), GQB_ERR_SWFW_SYNC);
    // The ownership register may be changed only under the hardware semaphore. When that is
    // refused, not one write to the register may happen.
    EXPECT_EQ(model()->stats().swfwWrites, 0u);
}

TEST_F(GqbFelko, AReleaseWhoseHardwareSemaphoreNeverComesGivesUpAfterBoundedAttempts) {
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felme));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    ASSERT_EQ(gqb_acquire_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM), GQB_SUCCESS);
    // The firmware takes the hardware semaphore only after software owns the NVM bit, so it is the
    // release that gets stuck and not the acquisition.
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", true));
    const uint64_t start = NowUs();
    gqb_release_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM);  // returns
    EXPECT_LT(NowUs() - start, 5'000'000u);
    EXPECT_EQ(Reg(kSwFwSync), 0x1u);  // never written without the hardware semaphore
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", false));
    // The first release gave up and left its bit set, so the resource still counts as taken. A
    // second call, once the semaphore can be had, clears it.
    gqb_release_swfw_sync_felko(hw(), GQB_SWFW_EEP_SM);
    EXPECT_EQ(Reg(kSwFwSync), 0u);
}

TEST_F(GqbFelko, AccessErrorFlagsAreClearedOnAcquireByTheirOwnRule) {
    const struct {
        // The error bits an acquisition removes differ by MAC type. telva clears all three bits of
        // 0x38000. felme clears only 0x8000, so 0x18000 becomes 0x10000. felku clears none and
        // keeps 0x8000.
        uint32_t macType, errors, after;
    } cases[] = {
        {gqb_telva, 0x38000, 0}, {gqb_felme, 0x18000, 0x10000}, {gqb_felku, 0x8000, 0x8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        ASSERT_NO_FATAL_FAILURE(OpenFelko(c.macType, {{"nvm_access_errors", c.errors}}));
        ASSERT_EQ(SetUp(false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_acquire_nvm_felko(hw()), GQB_SUCCESS);
        // Read while the NVM is still owned, so the result belongs to the acquisition and not to
        // the release that follows.
        EXPECT_EQ(gqb_read_reg(hw(), GQB_EECD) & 0x38000, c.after);
        gqb_release_nvm_felko(hw());
    }
}

// ---- Per-port checksums -------------------------------------------------------------------------

TEST_F(GqbFelko, FelmeChecksOnlySectionZeroUntilAnUpdateSetsTheCompatibilityBit) {
    std::vector<uint16_t> words = Image(gqb_felme);
    // Bit 15 of word 3 is the compatibility bit: when it is clear, felme validates section 0
    // alone. Changing the word upsets that section's sum, so it is fixed on the next line, before
    // port 2's section is broken and left broken.
    words[0x03] &= 0x7FFF;
    FixSectionChecksum(&words, 0);
    words[0xC0 + 5] ^= 0x1234;  // port 2's section broken
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felme, {}, words));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
    const std::vector<uint16_t> after = Words();
    EXPECT_NE(after[0x03] & 0x8000, 0);
    // The four port sections do not follow each other evenly: nothing is checked at 0x40. Each one
    // is 64 words long and must add up to 0xBABA modulo 65536, including the one that was broken
    // before the update.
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
        // Validation goes through 0x000, 0x080, 0x0C0 and 0x100 in that order, 64 words each. A
        // break at 0x080 is therefore found after 2 * 64 = 128 reads. felme reads the
        // compatibility word first, so a break at 0x0C0 costs 1 + 3 * 64 = 193. felku stops after
        // its only section and never sees the break at 0x080.
        uint32_t wordsRead;  // the validation stops at the broken section
    } cases[] = {
        {gqb_telva, 0x100, GQB_ERR_NVM, 4 * 64},     {gqb_telvo, 0x080, GQB_ERR_NVM, 2 * 64},
        {gqb_felme, 0x0C0, GQB_ERR_NVM, 1 + 3 * 64}, {gqb_felku, 0x080, GQB_SUCCESS, 64},
        {gqb_telva, 0xFFFF, GQB_SUCCESS, 4 * 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        std::vector<uint16_t> words = Image(c.macType);
        // Flipping bits 0 and 8 changes the word by 1 and 256, each up or down, which can never
        // cancel out modulo 65536. The section's sum is therefore certain to be wrong. 0xFFFF
        // marks the row with nothing broken.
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
    // 46 words of 0xF000 add up to 2826240, far beyond 16 bits, so a sum kept in a wider type
    // would not match. The ASSERT_GT below guards the test data itself: should the image change so
    // that nothing overflows, the test fails instead of passing for no reason.
    for (uint32_t i = 0x90; i < 0xBE; ++i) words[i] = 0xF000;
    FixSectionChecksum(&words, 0x80);
    uint32_t wide = 0;
    for (uint32_t i = 0; i < 64; ++i) wide += words[0x80 + i];
    ASSERT_GT(wide, 0xFFFFu);
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_telva, {}, words));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum_with_offset(hw(), 0x80), GQB_SUCCESS);
    // No port section starts at 0x40, so no checksum was ever made for those 64 words and the same
    // function must reject them.
    EXPECT_EQ(gqb_validate_nvm_checksum_with_offset(hw(), 0x40), GQB_ERR_NVM);
}

TEST_F(GqbFelko, ATelvaUpdateRewritesTheFourChecksumsAndStopsAtAFailingWrite) {
    std::vector<uint16_t> words = Image(gqb_telva);
    // The last word of a section, at offset 0x3F, holds its checksum. Zeroing all four leaves the
    // rest of the image as it was, so a correct update must restore the model's image exactly.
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
    // Taken after the set-up, which needs the NVM itself. The image compared at the end still has
    // the four zeroed checksums, which shows that no section was written.
    ASSERT_TRUE(model()->SetFirmwareHolds("swfw-nvm", true));
    EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_ERR_SWFW_SYNC);
    EXPECT_EQ(Words(), words);
}

// ---- LED word and protected blocks --------------------------------------------------------------

TEST_F(GqbFelko, TheDefaultLedWordByMedia) {
    // 0x0000 and 0xFFFF count as unset and are replaced by a default that depends on the medium:
    // 0x1118 for SerDes, 0x8911 for copper. Other values are passed on. In the last row the read
    // fails and the error is returned, yet the output must still hold the copper default and not
    // 0x1234.
    const struct {
        uint16_t word;
        const char* linkMode;
        std::vector<std::string> faults;
        uint16_t led;
        bool readFails;
    } cases[] = {
        {0x0000, "serdes", {}, 0x1118, false},
        {0xFFFF, "copper", {}, 0x8911, false},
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
        // Injected only now, because the parameter steps before it have to succeed: the MAC step
        // finds the medium and the NVM step sets up the read that is meant to fail.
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
    // The function is called twice: with a null array it only reports how many blocks there are,
    // and then it fills an array of that size. On the second call count goes in as the room
    // available, which is why a room of 3 for four blocks is refused further down.
    ASSERT_EQ(gqb_get_protected_blocks(hw(), nullptr, &count, 0x8, nullptr, 0), GQB_SUCCESS);
    ASSERT_EQ(count, 4);
    gqb_protected_block blocks[4] = {};
    ASSERT_EQ(gqb_get_protected_blocks(hw(), blocks, &count, 0x8, nullptr, 0), GQB_SUCCESS);
    // The same word 0x24 in each port's section: 0x00, 0x80, 0xC0 and 0x100 plus 0x24.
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
    // The two kinds are joined by OR and their blocks are listed one after the other: four for the
    // ports' addresses, then the combined-version block as number five. Its length is kept in the
    // NVM in bytes, and 0x110 / 2 gives 0x88 words.
    EXPECT_EQ(count, 5);
    gqb_protected_block five[5] = {};
    ASSERT_EQ(gqb_get_protected_blocks(hw(), five, &count, 0x1 | 0x80, nullptr, 0), GQB_SUCCESS);
    EXPECT_EQ(five[4].location, 0x3Du);
    EXPECT_EQ(five[4].word_count, 0x88u);  // 0x110 bytes

    // felku's table: the alternate-address pointer of the image is unset, so that row is skipped.
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felku));
    ASSERT_EQ(SetUp(), GQB_SUCCESS);
    count = 0;
    ASSERT_EQ(gqb_get_protected_blocks(hw(), nullptr, &count, 0x2 | 0x100, nullptr, 0),
              GQB_SUCCESS);
    EXPECT_EQ(count, 3);
}

// ---- Reset, initialisation and link by MAC type -------------------------------------------------

TEST_F(GqbFelko, EachMacTypeResetsInitialisesAndLinksOnTheModel) {
    for (const uint32_t macType : {gqb_felko, gqb_felku, gqb_felme, gqb_telva, gqb_telvo}) {
        SCOPED_TRACE(macType);
        // Function 1 rather than 0, so that the port's own address can be told from the device's:
        // the last byte is 0x01 only if the port number was taken into account.
        ASSERT_NO_FATAL_FAILURE(OpenPort(macType, {}, {}, 1));
        EXPECT_EQ(hw()->bus.func, 1);
        ASSERT_EQ(gqb_get_bus_info(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->bus.type, GQB_BUS_TYPE_PCI_EXPRESS);
        const uint64_t resets = model()->stats().deviceResets;
        ASSERT_EQ(gqb_reset_hw(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->stats().deviceResets, resets + 1);
        EXPECT_EQ(Reg(0x0100), 0u);  // receive stopped

        // The port's own address: the felme class from its NVM section, the older two with
        // the function added to the device's address.
        ASSERT_EQ(gqb_read_mac_addr(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->mac.perm_addr[5], 0x01);
        ASSERT_EQ(gqb_init_hw(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->dev_spec.felko.mtu, 1500u);
        // The high half of the address: byte 4 is 0x10, byte 5 is the port's 0x01, and bit 31
        // marks the entry as valid. Entry 1 right after it must be cleared.
        EXPECT_EQ(Reg(0x5404), 0x80000110u);  // receive address 0 written back
        EXPECT_EQ(Reg(0x5408), 0u);
        EXPECT_EQ(Reg(0xA000 + 4 * 127), 0u);
        EXPECT_EQ(Reg(GQB_CTRL) & 0x1840, 0x40u);  // set link up, speed and duplex not forced

        SleepMs(2000);
        EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
        EXPECT_FALSE(hw()->mac.get_link_status);
        uint16_t speed = 0, duplex = 0;
        ASSERT_EQ(gqb_get_speed_and_duplex(hw(), &speed, &duplex), GQB_SUCCESS);
        EXPECT_EQ(speed, GQB_SPEED_1000);
        EXPECT_EQ(duplex, GQB_FULL_DUPLEX);
        EXPECT_EQ(hw()->fc.current_mode, GQB_FC_FULL);
        // The field starts at bit 10, so a distance of 63 reads as 63 << 10 = 0xFC00.
        EXPECT_EQ(Reg(0x0404) & 0xFFC00, 0xFC00u);  // collision distance
        EXPECT_EQ(Reg(kSwFwSync), 0u);
    }
}

TEST_F(GqbFelko, TheFelkoResetScriptRunsOnlyOnFelkoWithoutAnNvm) {
    for (const uint32_t macType : {gqb_felko, gqb_felku}) {
        SCOPED_TRACE(macType);
        // Opened directly and not through OpenFelko, which would supply both an EEPROM and a PHY.
        // The PHY step is left out below because there is none to find.
        ASSERT_EQ(Open({.deviceId = DeviceOf(macType), .params = {{"phy", "none"}}}), PAX_SUCCESS);
        ASSERT_EQ(gqb_setup_init_funcs(hw(), false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        (void)gqb_reset_hw(hw());  // the alternate-address check has no NVM to read
        // felku goes through the same steps as a counter-case. Its registers must stay zero, which
        // shows that the MAC type decides and not just the absence of an NVM.
        const bool script = macType == gqb_felko;
        EXPECT_EQ(Reg(0x5B4C), script ? 0x1000u : 0u);  // the last of its writes
        EXPECT_EQ(Reg(0x5B44), script ? 0x2F81u : 0u);
        EXPECT_EQ(Reg(0x5B48), script ? 0x1000u : 0u);
    }
}

TEST_F(GqbFelko, TheCompletionTimeoutAndTheMdioConfigurationFromTheNvm) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
    const struct {
        uint32_t before, after;
    } timeouts[] = {{0x00010000, 0x00001000}, {0x00012000, 0x00002000}, {0x00050000, 0x00040000}};
    for (const auto& t : timeouts) {
        gqb_write_reg(hw(), GQB_GCR, t.before);
        EXPECT_EQ(gqb_set_pcie_completion_timeout_felko(hw()), GQB_SUCCESS);
        EXPECT_EQ(Reg(GQB_GCR), t.after);
    }

    // felme, LAN port 2, SGMII: port 2's initialisation control word sets both top bits.
    std::vector<uint16_t> words = Image(gqb_felme);
    // Word 0x24 of port 2's section, 0xC0 + 0x24 = 0xE4. The section's checksum is fixed
    // afterwards because this word is part of it.
    words[0xE4] |= 0x000C;
    FixSectionChecksum(&words, 0xC0);
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felme, {}, words, 2));
    EXPECT_EQ(Reg(0x0E04) & 0xC0000000, 0u);  // not SGMII: nothing read
    // Set by hand, since the port was opened as plain copper. The register was just seen to be
    // untouched without this flag, so the bits found next come from the call that follows.
    hw()->dev_spec.felko.sgmii_active = true;
    ASSERT_EQ(gqb_reset_mdicnfg_felme(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(0x0E04) & 0xC0000000, 0xC0000000u);
    hw()->mac.type = gqb_telva;  // other MAC types leave it alone
    // Cleared first so that any write would show. sgmii_active is still true here, so the MAC type
    // alone has to stop the function.
    gqb_write_reg(hw(), 0x0E04, 0);
    EXPECT_EQ(gqb_reset_mdicnfg_felme(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(0x0E04), 0u);
}

TEST_F(GqbFelko, MacHelpersOfTheFamily) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
    // The upper half gets a pattern that the pool functions must not disturb. Enabling sets the
    // low 16 bits except two, bits pf and pf + 7: port 0 gives 0xFF7E, and port 1 on telva gives
    // 0xFEFD. Disabling clears all 16 and keeps bit 31, which the switch function set separately.
    gqb_write_reg(hw(), 0x3500, 0x12340000);
    gqb_set_pool_mask_pf(hw(), true, 0);
    EXPECT_EQ(Reg(0x3500), 0x1234FF7Eu);
    gqb_set_pool_switch_bit31_pf(hw(), true);
    EXPECT_EQ(Reg(0x3500), 0x9234FF7Eu);
    gqb_set_pool_mask_pf(hw(), false, 0);
    EXPECT_EQ(Reg(0x3500), 0x92340000u);
    gqb_set_pool_ctrl_bit30_pf(hw(), true);
    EXPECT_EQ(Reg(0x581C), 0x40000000u);
    gqb_set_pool_ctrl_bit30_pf(hw(), false);
    EXPECT_EQ(Reg(0x581C), 0u);
    hw()->mac.type = gqb_felme;  // no switch register: nothing written
    gqb_set_pool_mask_pf(hw(), true, 1);
    EXPECT_EQ(Reg(0x5ACC), 0u);
    hw()->mac.type = gqb_telva;
    gqb_set_pool_mask_pf(hw(), true, 1);
    EXPECT_EQ(Reg(0x5ACC), 0xFEFDu);

    // Pairs of code and size. The sizes do not grow with the code, so they cannot be computed from
    // it, and code 11 gives 0 because it has no size.
    const uint32_t codes[][2] = {{0, 36}, {3, 1}, {7, 16}, {10, 140}, {11, 0}};
    for (const auto& c : codes) EXPECT_EQ(gqb_size_code_felme(c[0]), c[1]);

    // The receive FIFO flush of felko with manageability receiving: every register restored.
    hw()->mac.type = gqb_felko;
    // The flush only does its work when this manageability bit is set, so it has to be written
    // before the call. The registers after it get recognisable values, because the flush changes
    // them for a while and has to put them back.
    gqb_write_reg(hw(), GQB_MANC, 0x20000);
    gqb_write_reg(hw(), 0x2828, 0x02000010);
    gqb_write_reg(hw(), 0x0100, 0x8002);
    gqb_write_reg(hw(), 0x5004, 0x77);
    gqb_write_reg(hw(), 0x5008, 0x40000);
    gqb_rx_fifo_flush_felko(hw());
    EXPECT_EQ(Reg(0x2828), 0x02000010u);
    EXPECT_EQ(Reg(0x0100), 0x8002u);
    EXPECT_EQ(Reg(0x5004), 0x77u);
    // This register ends with bit 0x10000 added to the 0x40000 written above, while the other
    // three must read exactly as before.
    EXPECT_EQ(Reg(0x5008), 0x50000u);

    // Telva's VLAN filter.
    hw()->mac.type = gqb_telva;
    gqb_write_vfta_telva(hw(), 5, 0xA5A5);
    EXPECT_EQ(Reg(GQB_VFTA + 4 * 5), 0xA5A5u);
    gqb_clear_vfta_telva(hw());
    EXPECT_EQ(Reg(GQB_VFTA + 4 * 5), 0u);
}

// ---- PHY access ---------------------------------------------------------------------------------

TEST_F(GqbFelko, ThePhySemaphoreOfEachPort) {
    // Indexed by PCI function. The bits are not consecutive, since ports 2 and 3 continue at 0x20,
    // so the mask cannot be had by shifting with the port number.
    const uint16_t masks[4] = {0x0002, 0x0004, 0x0020, 0x0040};
    for (uint8_t function = 0; function < 4; ++function) {
        SCOPED_TRACE(function);
        ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva, {}, {}, function));
        ASSERT_EQ(gqb_acquire_phy_felko(hw()), GQB_SUCCESS);
        EXPECT_EQ(Reg(kSwFwSync), masks[function]);
        gqb_release_phy_felko(hw());
        EXPECT_EQ(Reg(kSwFwSync), 0u);
    }
    // A PHY the firmware holds cannot be read.
    deviceId_ = 0xE1D0;
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva));
    // Held only after the set-up, which has to read the PHY's identifier and would fail otherwise.
    ASSERT_TRUE(model()->SetFirmwareHolds("swfw-phy0", true));
    uint16_t data = 0;
    EXPECT_EQ(gqb_read_phy_reg(hw(), 2, &data), GQB_ERR_SWFW_SYNC);
}

TEST_F(GqbFelko, AnSgmiiPhyIsFoundOverI2cOrAtItsMdioAddress) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(
        gqb_felme,
        {{"link_mode", "sgmii"}, {"phy", {{"kind", "felme"}, {"bus", "i2c"}, {"address", 5}}}}));
    EXPECT_TRUE(hw()->dev_spec.felko.sgmii_active);
    EXPECT_EQ(hw()->phy.ops.read_reg, gqb_read_phy_reg_sgmii_felko);
    EXPECT_EQ(hw()->phy.ops.reset, gqb_phy_hw_reset_sgmii_felko);
    EXPECT_EQ(hw()->phy.addr, 5u);
    EXPECT_EQ(hw()->phy.id, 0x015403A0u);
    EXPECT_NE(Reg(GQB_CTRL_EXT) & 0x2000000, 0u);  // I2C enabled for the SGMII PHY

    // Registers above 255 are refused before the semaphore is touched.
    const uint64_t writes = model()->stats().swfwWrites;
    uint16_t data = 0;
    EXPECT_EQ(gqb_read_phy_reg_sgmii_felko(hw(), 256, &data), GQB_ERR_PARAM);
    EXPECT_EQ(gqb_write_phy_reg_sgmii_felko(hw(), 300, 0), GQB_ERR_PARAM);
    EXPECT_EQ(model()->stats().swfwWrites, writes);

    // No PHY answers with the vendor word: address 0 and -2.
    deviceId_ = 0xE1C0;
    ASSERT_NO_FATAL_FAILURE(OpenFelko(gqb_felme, {{"link_mode", "sgmii"}, {"phy", "none"}}));
    ASSERT_EQ(gqb_setup_init_funcs(hw(), false), GQB_SUCCESS);
    ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
    ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
    // The earlier steps are asserted one by one above, so the error is known to come from the PHY
    // step. The scan must also leave address 0 and not the last address it tried.
    EXPECT_EQ(gqb_init_phy_params(hw()), GQB_ERR_PHY);
    EXPECT_EQ(hw()->phy.addr, 0u);

    // On the external MDIO the address comes from the MDIO configuration (MDIC on felku).
    for (const uint32_t macType : {gqb_felku, gqb_telva}) {
        SCOPED_TRACE(macType);
        ASSERT_NO_FATAL_FAILURE(OpenPort(
            macType, {{"link_mode", "sgmii"},
                      {"phy", {{"kind", PhyKindOf(macType)}, {"bus", "mdio"}, {"address", 3}}}}));
        EXPECT_TRUE(gqb_sgmii_uses_mdio_felko(hw()));
        // Address 3 is neither the model's usual 1 nor the 0 of a failed scan, so finding it shows
        // that the driver took it from the configuration.
        EXPECT_EQ(hw()->phy.addr, 3u);
        EXPECT_NE(hw()->phy.id, 0u);
    }
}

TEST_F(GqbFelko, LowPowerLinkUpBySwitchFamily) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva));
    // Bit 0x1 is smart speed, 0x2 low power in D0 and 0x4 low power in D3. Switching low power on
    // sets its bit and clears smart speed: 0x1 becomes 0x2. Switching it off puts smart speed back
    // as the mode says: 1 turns it on, 2 turns it off. In D3 the advertised speeds count as well,
    // and with 0x0C the register stays at 0x1.
    const struct {
        bool d3, active;
        uint16_t advertised;
        uint32_t smart, before, after;
    } cases[] = {
        {false, true, 0x2F, 0, 0x1, 0x2},  {false, false, 0x2F, 1, 0x2, 0x1},
        {false, false, 0x2F, 2, 0x3, 0x0}, {true, true, 0x2F, 0, 0x1, 0x4},
        {true, true, 0x0C, 0, 0x1, 0x1},   {true, false, 0x2F, 2, 0x5, 0x0},
    };
    for (const auto& c : cases) {
        // The register is written anew for each row, so no row depends on what the one before it
        // left behind.
        gqb_write_reg(hw(), 0x0E14, c.before);
        hw()->phy.autoneg_advertised = c.advertised;
        hw()->phy.smart_speed_mode = c.smart;
        EXPECT_EQ(
            c.d3 ? gqb_set_d3_lplu_state(hw(), c.active) : gqb_set_d0_lplu_state(hw(), c.active),
            GQB_SUCCESS);
        EXPECT_EQ(Reg(0x0E14), c.after);
    }

    // The rimb-class PHY of felko keeps its switch in PHY register 25, smart speed in 16.
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felko));
    EXPECT_EQ(hw()->phy.ops.set_d0_lplu_state, gqb_set_d0_lplu_state_felko);
    // Smart speed is switched on beforehand so that its clearing by low power can be seen.
    // Switching low power off with GQB_SMART_SPEED_ON must then bring the bit back.
    phy()->Poke(1, 0, 16, 0x0080);
    ASSERT_EQ(gqb_set_d0_lplu_state(hw(), true), GQB_SUCCESS);
    EXPECT_EQ(phy()->Stored(1, 0, 25) & 0x2, 0x2);
    EXPECT_EQ(phy()->Stored(1, 0, 16) & 0x80, 0);
    hw()->phy.smart_speed_mode = GQB_SMART_SPEED_ON;
    ASSERT_EQ(gqb_set_d0_lplu_state(hw(), false), GQB_SUCCESS);
    EXPECT_EQ(phy()->Stored(1, 0, 25) & 0x2, 0);
    EXPECT_EQ(phy()->Stored(1, 0, 16) & 0x80, 0x80);
}

TEST_F(GqbFelko, TheSgmiiPhyResetAndTheExternalPhyProgrammes) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(
        gqb_telvo, {{"link_mode", "sgmii"},
                    {"phy", {{"kind", "m88-gen2"}, {"id", "0x01410DD0"}, {"bus", "mdio"}}}}));
    EXPECT_EQ(hw()->phy.id, 0x01410DD0u);
    phy()->ClearLog();
    const uint64_t start = NowUs();
    ASSERT_EQ(gqb_phy_hw_reset(hw()), GQB_SUCCESS);
    EXPECT_GE(NowUs() - start, 1'000'000u);  // the programme's settling time
    // Reads are dropped, so the positions checked below count writes only and do not shift when
    // the driver reads a register in between. The size is asserted before the list is indexed up
    // to 15.
    std::vector<std::pair<uint8_t, uint16_t>> writes;
    for (const auto& a : phy()->log())
        if (a.write) writes.emplace_back(a.reg, a.value);
    ASSERT_GE(writes.size(), 16u);
    EXPECT_EQ(writes[0], (std::pair<uint8_t, uint16_t>{27, 0x8084}));
    EXPECT_EQ(writes[2], (std::pair<uint8_t, uint16_t>{22, 0x00FF}));  // after the commit
    EXPECT_EQ(writes[9], (std::pair<uint8_t, uint16_t>{17, 0xCC0C}));
    // Register 22 selects the page. The programme has to end on page 0, or later accesses by plain
    // register number would reach another page.
    EXPECT_EQ(writes[15], (std::pair<uint8_t, uint16_t>{22, 0x0000}));

    // The EMI window: address to 16, data from 17.
    phy()->Poke(1, 0, 17, 0x4321);
    uint16_t data = 0;
    phy()->ClearLog();
    ASSERT_EQ(gqb_read_emi_reg(hw(), 0x0012, &data), GQB_SUCCESS);
    EXPECT_EQ(phy()->log().front().reg, 16);
    EXPECT_EQ(phy()->log().front().value, 0x0012);
}

TEST_F(GqbFelko, TheCopperPhyPowersDownUnlessManageabilityNeedsIt) {
    // 0x40000 in GQB_MANC keeps the PHY powered by itself. 0x20000 does so only together with the
    // firmware mode given as 0x4; with 0x6 the same bit does not count and the PHY goes down.
    const struct {
        uint32_t manc, fwsm;
        bool poweredDown;
    } cases[] = {{0, 0, true}, {0x20000, 0x4, false}, {0x40000, 0, false}, {0x20000, 0x6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manc);
        ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
        gqb_write_reg(hw(), GQB_MANC, c.manc);
        model()->SetFwsm(c.fwsm);
        gqb_power_down_phy(hw());
        EXPECT_EQ((phy()->Stored(1, 0, 0) & 0x0800) != 0, c.poweredDown);
    }
}

// ---- SerDes and PCS link, EEE -------------------------------------------------------------------

TEST_F(GqbFelko, SerdesPortsLinkThroughThePcs) {
    const struct {
        const char* name;
        uint32_t macType;
        const char* linkMode;
        uint16_t word3;
        bool autoneg;
        // Bits that must be set and bits that must be clear in GQB_PCS_LCTL. A forced link has
        // 0x9C set and the autonegotiation bit 0x10000 clear; with autonegotiation 0x10000 is set
        // and the force bit 0x10 is clear.
        uint32_t lctlSet, lctlClear;
    } cases[] = {
        {"internal SerDes: forced", gqb_telva, "serdes", 0x8000, false, 0x9C, 0x10000},
        {"felku SFP cage, NVM forces the link", gqb_felku, "sfp", 0x4000, false, 0x9C, 0x10000},
        {"felku SFP cage, autonegotiation", gqb_felku, "sfp", 0x0000, true, 0x10000, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> words = Image(c.macType);
        words[0x03] = c.word3;
        FixSectionChecksum(&words, 0);
        nlohmann::json params = {{"media", "serdes"}, {"link_mode", c.linkMode}, {"phy", "none"}};
        // A module is described only for the cage rows, where media detection reads it. The
        // internal SerDes row has no module to read.
        if (std::string(c.linkMode) == "sfp") params["sfp"] = {{"eth_flags", 0x02}};
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.macType, params, words));
        EXPECT_EQ(hw()->phy.media_type, GQB_MEDIA_INTERNAL_SERDES);
        EXPECT_EQ(hw()->mac.ops.setup_physical_interface, gqb_setup_serdes_link_felko);
        ASSERT_EQ(gqb_setup_link(hw()), GQB_SUCCESS);
        const uint32_t lctl = Reg(GQB_PCS_LCTL);
        EXPECT_EQ(lctl & c.lctlSet, c.lctlSet);
        EXPECT_EQ(lctl & c.lctlClear, 0u);
        // Both branches come to 0x180, since 0x1A0 & 0x180 is 0x180, so each row expects the two
        // pause bits to be set.
        EXPECT_EQ(Reg(GQB_PCS_ANADV) & 0x180, c.autoneg ? 0x180u : 0x1A0u & 0x180u);
        SleepMs(30);
        EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
        EXPECT_TRUE(hw()->mac.serdes_has_link);
        EXPECT_FALSE(hw()->mac.get_link_status);
        uint16_t speed = 0, duplex = 0;
        ASSERT_EQ(gqb_get_speed_and_duplex(hw(), &speed, &duplex), GQB_SUCCESS);
        EXPECT_EQ(speed, GQB_SPEED_1000);
        EXPECT_EQ(duplex, GQB_FULL_DUPLEX);
    }

    // Autonegotiating without flow control advertises no pause at all.
    std::vector<uint16_t> words = Image(gqb_felku);
    words[0x03] = 0;
    FixSectionChecksum(&words, 0);
    ASSERT_NO_FATAL_FAILURE(OpenPort(
        gqb_felku,
        {{"media", "serdes"}, {"link_mode", "sfp"}, {"phy", "none"}, {"sfp", {{"eth_flags", 2}}}},
        words));
    // Changed after OpenPort, which always asks for full flow control. The set-up function is then
    // called directly, so the two pause bits set by the earlier request must be taken out again.
    hw()->fc.requested_mode = GQB_FC_NONE;
    ASSERT_EQ(gqb_setup_serdes_link_felko(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_PCS_ANADV) & 0x180, 0u);
}

TEST_F(GqbFelko, PcsSpeedDuplexAndTelvosTwoAndAHalfGigabits) {
    // 2500 is reported only when both conditions hold: the MAC type is telvo and the PCS runs at
    // the higher rate. telva with the same setting, and telvo without it, report 1000. Without a
    // partner the result is no link with speed and duplex 0, not an error.
    const struct {
        uint32_t macType;
        nlohmann::json partner;
        bool pcs2500;
        uint16_t speed, duplex;
        bool link;
    } cases[] = {
        {gqb_telvo, nlohmann::json::object(), true, 2500, GQB_FULL_DUPLEX, true},
        {gqb_telva, nlohmann::json::object(), true, 1000, GQB_FULL_DUPLEX, true},
        {gqb_telvo, nlohmann::json::object(), false, 1000, GQB_FULL_DUPLEX, true},
        {gqb_telvo, nullptr, true, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        nlohmann::json params = {{"media", "serdes"}, {"phy", "none"}, {"pcs_2500", c.pcs2500}};
        if (c.partner.is_null()) params["link_partner"] = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.macType, params));
        ASSERT_EQ(gqb_setup_link(hw()), GQB_SUCCESS);
        // Preset to values that are never valid, so the zeros expected without a link must have
        // been written by the function.
        uint16_t speed = 0xFFFF, duplex = 0xFFFF;
        ASSERT_EQ(gqb_get_pcs_speed_and_duplex_felko(hw(), &speed, &duplex), GQB_SUCCESS);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(duplex, c.duplex);
        EXPECT_EQ(hw()->mac.serdes_has_link, c.link);
    }
}

TEST_F(GqbFelko, TheConfigurationCycleWaitIsBoundedAndNeverFails) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva, {}, {}, 3));
    uint64_t start = NowUs();
    EXPECT_EQ(gqb_get_cfg_done_felko(hw()), GQB_SUCCESS);
    EXPECT_LT(NowUs() - start, 2'000u);
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva, {{"mng_config_done", false}}, {}, 3));
    start = NowUs();
    // A configuration cycle that never ends still returns success, after about 100 ms. The wait is
    // a courtesy to the firmware, and a port without working management must be able to come up.
    EXPECT_EQ(gqb_get_cfg_done_felko(hw()), GQB_SUCCESS);
    EXPECT_GE(NowUs() - start, 100'000u);
    EXPECT_LT(NowUs() - start, 110'000u);
}

TEST_F(GqbFelko, CopperSetUpAndTheMediaSwapCheck) {
    for (const uint32_t macType : {gqb_felme, gqb_telvo}) {
        SCOPED_TRACE(macType);
        ASSERT_NO_FATAL_FAILURE(OpenPort(macType));
        // Bit 0x20 is set beforehand to show who clears it: the copper set-up does on felme and
        // leaves it alone on telvo.
        gqb_write_reg(hw(), 0x0E14, 0x20);
        ASSERT_EQ(gqb_setup_copper_link_felko(hw()), GQB_SUCCESS);
        EXPECT_EQ(Reg(0x0E14) & 0x20, macType == gqb_telvo ? 0x20u : 0u);
    }
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felku));
    hw()->phy.type = gqb_phy_vzk9;  // a PHY kind the family has no set-up for
    EXPECT_EQ(gqb_setup_copper_link_felko(hw()), GQB_ERR_PHY);

    ASSERT_NO_FATAL_FAILURE(
        OpenPort(gqb_felme, {{"phy", {{"kind", "m88-gen2"}, {"id", "0x01410C90"}}}}));
    SleepMs(2000);
    // Called directly, because this PHY was not put in a dual-media mode and the operation table
    // therefore holds the family's usual check.
    EXPECT_EQ(gqb_check_for_link_media_swap(hw()), GQB_SUCCESS);
    EXPECT_FALSE(hw()->mac.get_link_status);
    // The check switches pages to look at the media, so its last access must select page 0 again.
    // Otherwise the next plain register access would land on the wrong page.
    EXPECT_EQ(phy()->log().back().reg, 22);  // back on page 0
    EXPECT_EQ(phy()->log().back().value, 0);
}

TEST_F(GqbFelko, EnergyEfficientEthernetOfTelvaAndOfTelvosPhys) {
    const struct {
        uint32_t macType;
        bool disable, adv1g, adv100m;
        uint32_t ipcnfg, eeer;
    } cases[] = {
        {gqb_telva, false, true, false, 0x8, 0x70000},
        {gqb_telva, false, true, true, 0xC, 0x70000},
        {gqb_telva, true, true, true, 0x0, 0x0},
        {gqb_felme, false, true, true, 0x5, 0x1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        ASSERT_NO_FATAL_FAILURE(OpenPort(c.macType));
        gqb_write_reg(hw(), 0x0E38, 0x5);
        gqb_write_reg(hw(), 0x0E30, c.macType == gqb_felme ? 0x1 : 0x70000);
        hw()->dev_spec.felko.eee_disable = c.disable;
        EXPECT_EQ(gqb_set_eee_telva(hw(), c.adv1g, c.adv100m), GQB_SUCCESS);
        // The mask includes bit 0, which was set beforehand and does not belong to this function,
        // so it must survive: 0x8 | 0x1 = 0x9 with only 1 Gbit/s advertised. Bit 0x4 was set
        // beforehand too and has to go when 100 Mbit/s is not advertised. On felme both registers
        // keep the values written above.
        EXPECT_EQ(Reg(0x0E38) & 0xD, c.macType == gqb_felme ? 0x5u : (c.ipcnfg | 0x1));
        EXPECT_EQ(Reg(0x0E30), c.eeer);
    }

    // Telvo's m88 PHYs: enable on page 18, advertisement in MMD 7 register 0x3C.
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telvo));
    hw()->dev_spec.felko.eee_disable = false;
    ASSERT_EQ(gqb_set_eee_telvo(hw(), true, false), GQB_SUCCESS);
    EXPECT_EQ(phy()->Mmd(7, 0x3C), 0x4);
    EXPECT_EQ(phy()->Stored(1, 0, 0) & 0x1, 0x1);
    // Emptied so that only the accesses of the disabling call are examined. Registers 13 and 14
    // are the pair through which MMD registers are reached, so the loop proves that clearing the
    // advertisement is all that happens and that page 18 is not selected.
    phy()->ClearLog();
    hw()->dev_spec.felko.eee_disable = true;
    ASSERT_EQ(gqb_set_eee_telvo(hw(), true, true), GQB_SUCCESS);
    EXPECT_EQ(phy()->Mmd(7, 0x3C), 0);
    for (const auto& a : phy()->log()) EXPECT_TRUE(a.reg == 13 || a.reg == 14) << int{a.reg};

    bool lpi = false;
    phy()->PokeMmd(3, 1, 0x0400);
    ASSERT_EQ(gqb_get_eee_status_telvo(hw(), &lpi), GQB_SUCCESS);
    EXPECT_TRUE(lpi);
    // The MMD register still holds the value that just gave true, so lpi can stay false only if
    // the function returned before reading it.
    hw()->phy.id = 0x01410C00;  // another PHY: no access, the flag untouched
    lpi = false;
    EXPECT_EQ(gqb_get_eee_status_telvo(hw(), &lpi), GQB_SUCCESS);
    EXPECT_FALSE(lpi);
}

// ---- Bit-banged I2C and thermal sensors ---------------------------------------------------------

TEST_F(GqbFelko, BytesOverTheBitBangedBus) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva, {{"thermal_sensor", true}}));
    // The pins have to be switched to software control before a byte can be sent. The write is
    // checked in the sensor's own memory, and the read starts from a value put there directly, so
    // neither direction relies on the other.
    ASSERT_EQ(gqb_set_i2c_bb(hw()), GQB_SUCCESS);
    ASSERT_EQ(gqb_write_i2c_byte_generic(hw(), 0x20, 0xF8, 0x55), GQB_SUCCESS);
    EXPECT_EQ(model()->i2cBus()->sensor()[0x20], 0x55);
    model()->i2cBus()->sensor()[0x23] = 0xA7;
    uint8_t byte = 0;
    ASSERT_EQ(gqb_read_i2c_byte_generic(hw(), 0x23, 0xF8, &byte), GQB_SUCCESS);
    EXPECT_EQ(byte, 0xA7);
    EXPECT_EQ(Reg(kSwFwSync), 0u);
}

TEST_F(GqbFelko, ASilentSlaveOrAHeldBusFailsTheTransferAndEveryTakeIsGivenBack) {
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva));  // no sensor: nothing acknowledges
    uint64_t writes = model()->stats().swfwWrites;
    uint64_t start = NowUs();
    uint8_t byte = 0;
    EXPECT_EQ(gqb_read_i2c_byte_generic(hw(), 0x00, 0xF8, &byte), GQB_ERR_I2C);
    // The read retries and the write below does not: one take and one give, done within 10 ms. The
    // semaphore is given back on each attempt, so a slave that never answers does not keep other
    // owners out in the meantime.
    EXPECT_GE(NowUs() - start, 900'000u);                  // nine attempts, 100 ms apart
    EXPECT_EQ(model()->stats().swfwWrites - writes, 18u);  // nine takes, nine gives
    writes = model()->stats().swfwWrites;
    start = NowUs();
    EXPECT_EQ(gqb_write_i2c_byte_generic(hw(), 0x20, 0xF8, 1), GQB_ERR_I2C);
    EXPECT_LT(NowUs() - start, 10'000u);  // one attempt
    EXPECT_EQ(model()->stats().swfwWrites - writes, 2u);
    EXPECT_EQ(Reg(kSwFwSync), 0u);

    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva, {{"thermal_sensor", true}}));
    ASSERT_TRUE(model()->SetFirmwareHolds("swfw-phy0", true));
    // The count of start conditions must not change: without the semaphore the driver may not
    // touch the bus, not even to begin a transfer. The error code also differs from that of a
    // slave which does not answer.
    const uint32_t starts = model()->i2cBus()->starts();
    EXPECT_EQ(gqb_read_i2c_byte_generic(hw(), 0x00, 0xF8, &byte), GQB_ERR_I2C_SWFW_SYNC);
    EXPECT_EQ(gqb_write_i2c_byte_generic(hw(), 0x20, 0xF8, 1), GQB_ERR_I2C_SWFW_SYNC);
    EXPECT_EQ(model()->i2cBus()->starts(), starts);
}

TEST_F(GqbFelko, ThermalSensorsFromTheNvmConfiguration) {
    ASSERT_NO_FATAL_FAILURE(
        OpenPort(gqb_telva, {{"thermal", {{"temperature", 48}, {"caution", 92}, {"max_op", 104}}},
                             {"thermal_sensor", {{"temperatures", {61, 62, 63, 64}}}}}));
    ASSERT_EQ(gqb_init_thermal_sensor_thresh(hw()), GQB_SUCCESS);
    // A pointer into the hw structure, so the temperatures read later are visible through it.
    // Entry 0 is the MAC's internal sensor and the entries after it are the external ones.
    const gqb_thermal_sensor* t = hw()->mac.thermal_sensor_data;
    EXPECT_EQ(t[0].location, 1);
    EXPECT_EQ(t[0].caution_thresh, 92);
    EXPECT_EQ(t[0].max_op_thresh, 104);
    EXPECT_EQ(t[1].location, 1);
    EXPECT_EQ(t[1].caution_thresh, 90);
    // The configuration gives only the caution limit of an external sensor; the operating limit is
    // derived from it, 90 - 5 = 85.
    EXPECT_EQ(t[1].max_op_thresh, 85);  // the configuration's delta of 5
    EXPECT_EQ(t[2].location, 2);
    EXPECT_EQ(t[2].caution_thresh, 95);
    EXPECT_EQ(model()->i2cBus()->sensor()[0x20], 90);  // the limits, by sensor index
    EXPECT_EQ(model()->i2cBus()->sensor()[0x19], 95);
    ASSERT_EQ(gqb_get_thermal_sensor_data(hw()), GQB_SUCCESS);
    EXPECT_EQ(t[0].temp, 48);
    EXPECT_EQ(t[1].temp, 61);  // count 2: sensor 1 only

    // Counts of 3 and 5: the data stop at sensor 2, the limits go to every sensor.
    for (const uint16_t count : {3, 5}) {
        SCOPED_TRACE(count);
        std::vector<uint16_t> words = Image(gqb_telva);
        // Word 0x3E holds the position of the thermal configuration. Its first word carries the
        // sensor count in the low bits, and one word per sensor follows.
        const uint16_t p = words[0x3E];
        words[p] = static_cast<uint16_t>(0x0140 | count);
        // Each entry holds the limit in the low byte and the sensor index from bit 8: entry 4 is
        // 0x0400 | 3 << 8 | 74 = 0x074A. All five are written for both counts, so with a count of
        // 3 entry 4 must be ignored and sensor register 0x30 stays 0. In the fifth entry the index
        // wraps round to 0.
        for (uint16_t i = 1; i <= 5; ++i)
            words[p + i] = static_cast<uint16_t>(0x0400 | ((i - 1) % 4) << 8 | (70 + i));
        ASSERT_NO_FATAL_FAILURE(
            OpenPort(gqb_telva, {{"thermal_sensor", {{"temperatures", {61, 62, 63, 64}}}}}, words));
        ASSERT_EQ(gqb_init_thermal_sensor_thresh(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->i2cBus()->sensor()[0x1A], 73);  // sensor 3 (index 2)
        EXPECT_EQ(model()->i2cBus()->sensor()[0x30], count == 5 ? 74 : 0);
        EXPECT_EQ(hw()->mac.thermal_sensor_data[2].caution_thresh, 72);
        ASSERT_EQ(gqb_get_thermal_sensor_data(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->mac.thermal_sensor_data[1].temp, 61);
        EXPECT_EQ(hw()->mac.thermal_sensor_data[2].temp, 62);
    }

    // Only Telva's first port, and only a configuration of type 0.
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva, {{"thermal_sensor", true}}, {}, 1));
    EXPECT_EQ(gqb_get_thermal_sensor_data(hw()), GQB_NOT_SUPPORTED);
    EXPECT_EQ(gqb_init_thermal_sensor_thresh(hw()), GQB_NOT_SUPPORTED);
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_felme));
    EXPECT_EQ(gqb_get_thermal_sensor_data(hw()), GQB_NOT_SUPPORTED);
    std::vector<uint16_t> words = Image(gqb_telva);
    // words[0x3E] is the pointer, so this changes the first word of the configuration itself. The
    // added bit makes the type nonzero, and the thresholds must then be refused although MAC type
    // and port are right.
    words[words[0x3E]] |= 0x8;
    ASSERT_NO_FATAL_FAILURE(OpenPort(gqb_telva, {}, words));
    EXPECT_EQ(gqb_init_thermal_sensor_thresh(hw()), GQB_NOT_SUPPORTED);
}

}  // namespace
