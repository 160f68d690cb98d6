// The first gigabit families on the simulated controller: dornu with its old register map, dorpa
// and dorpe with software MDIO and TBI fiber ports, dorma with its fiber and SerDes ports, dorne
// and dorpu with their PHY workarounds. Set-up, reset and link by MAC type, then each family's
// own rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_dorma.h"
#include "chipcode/gqb/gqb_dorne.h"
#include "chipcode/gqb/gqb_dornu.h"
#include "chipcode/gqb/gqb_dorpa.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "pax/src/paxos.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::GqbFixture;

// One row of the board table. OpenBoard hands deviceId, phy and eeprom to the simulated device;
// macType and media are only expected values that the set-up test compares with what the driver
// found. A null phy adds no "phy" key at all, so the model picks its own PHY for the device.
struct Board {
    const char* name;
    uint16_t deviceId;
    uint32_t macType;
    const char* eeprom;
    nlohmann::json phy;  // null: the model's default
    uint32_t media;
};

// One board of each kind: the device id decides MAC type and medium.
const Board kBoards[] = {
    {"dornu fiber", 0xE010, gqb_dornu, "93c46", nullptr, GQB_MEDIA_FIBER},
    {"dorpa copper", 0xE020, gqb_dorpa, "93c46", {{"id", "0x01410C50"}}, GQB_MEDIA_COPPER},
    {"dorpa fiber", 0x1001, gqb_dorpa, "93c46", nullptr, GQB_MEDIA_FIBER},
    {"dorpe copper", 0xE030, gqb_dorpe, "93c46", {{"id", "0x01410C30"}}, GQB_MEDIA_COPPER},
    {"dorma copper", 0xE040, gqb_dorma, "93c46", nullptr, GQB_MEDIA_COPPER},
    {"dorpi fiber", 0x1011, gqb_dorpi, "93c66", nullptr, GQB_MEDIA_FIBER},
    {"dorpi later revision, SerDes", 0x1028, gqb_dorpi_rev2, "93c66", nullptr,
     GQB_MEDIA_INTERNAL_SERDES},
    {"dorpo copper", 0x1099, gqb_dorpo, "93c66", nullptr, GQB_MEDIA_COPPER},
    {"dorpo later revision, copper", 0x10B5, gqb_dorpo_rev2, "93c66", nullptr, GQB_MEDIA_COPPER},
    {"dorne, Microwire", 0xE090, gqb_dorne, "93c66", {{"kind", "rimb2"}}, GQB_MEDIA_COPPER},
    {"dorne later revision, SPI",
     0xE0A0,
     gqb_dorne_rev2,
     "25080",
     {{"kind", "rimb2"}},
     GQB_MEDIA_COPPER},
    {"dorpu", 0xE0B0, gqb_dorpu, "25080", {{"kind", "rimb2"}}, GQB_MEDIA_COPPER},
    {"dorpu later revision",
     0xE0C0,
     gqb_dorpu_rev2,
     "93c46",
     {{"kind", "rimb2"}},
     GQB_MEDIA_COPPER},
};

class GqbDorn : public GqbFixture {
  protected:
    // Opens the device and fills in the link settings, but calls no driver set-up function, so a
    // test can run gqb_setup_init_funcs itself and look at its result. An ASSERT in here returns
    // only from this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE: without that
    // they would go on with a port that did not open.
    void OpenBoard(const Board& b, nlohmann::json params = nlohmann::json::object(),
                   std::vector<uint16_t> words = {}) {
        // A caller that writes {} for params passes a null JSON value, not an empty object. It is
        // turned into an object here so that Open gets an object even when the board adds no PHY.
        if (params.is_null()) params = nlohmann::json::object();
        if (!b.phy.is_null()) params["phy"] = b.phy;
        ASSERT_EQ(
            Open({.deviceId = b.deviceId, .params = params, .eeprom = b.eeprom, .words = words}),
            PAX_SUCCESS);
        // These fields live in the hw structure that Open provides, so they can only be set after
        // it. get_link_status starts as true, meaning the link still has to be checked; a copper
        // link check that finds the link clears it.
        hw()->mac.autoneg = true;
        hw()->phy.autoneg_advertised = GQB_ALL_SPEEDS_COPPER;
        hw()->fc.requested_mode = GQB_FC_DEFAULT;
        hw()->mac.get_link_status = true;
    }
    // Passing true makes gqb_setup_init_funcs run the parameter steps as well. A test that has to
    // act between those steps uses OpenBoard, passes false and calls the steps one by one.
    void OpenSetUp(const Board& b, nlohmann::json params = nlohmann::json::object(),
                   std::vector<uint16_t> words = {}) {
        ASSERT_NO_FATAL_FAILURE(OpenBoard(b, params, words));
        ASSERT_EQ(gqb_setup_init_funcs(hw(), true), GQB_SUCCESS);
    }
    // Looks a board up by name, comparing as std::string because == on two char pointers would
    // compare addresses. An unknown name marks the test as failed without ending it, and the first
    // board is returned so that the reference stays valid.
    const Board& BoardOf(const char* name) {
        for (const Board& b : kBoards)
            if (std::string(b.name) == name) return b;
        ADD_FAILURE() << name;
        return kBoards[0];
    }
    uint32_t Reg(uint32_t offset) { return model()->Register(offset); }
};

TEST_F(GqbDorn, EachBoardSetsUpResetsInitialisesAndLinks) {
    for (const Board& b : kBoards) {
        SCOPED_TRACE(b.name);
        ASSERT_NO_FATAL_FAILURE(OpenSetUp(b));
        EXPECT_EQ(hw()->mac.type, b.macType);
        EXPECT_EQ(hw()->phy.media_type, b.media);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_get_bus_info(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->bus.type, GQB_BUS_TYPE_PCI);
        // The count is taken just before the reset and compared as a difference, so resets the
        // model counted earlier do not matter and exactly one more is required.
        const uint64_t resets = model()->stats().deviceResets;
        ASSERT_EQ(gqb_reset_hw(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->stats().deviceResets, resets + 1);
        ASSERT_EQ(gqb_read_mac_addr(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->mac.perm_addr[0], 0x02);
        EXPECT_EQ(hw()->mac.perm_addr[1], 0x7A);
        ASSERT_EQ(gqb_init_hw(hw()), GQB_SUCCESS);
        // Two ways to the same register: Reg reads the model's storage by the modern offset, while
        // gqb_read_reg goes through the driver's own register mapping. On dornu the two offsets
        // differ, so equal values show that the mapping lands on the right register.
        EXPECT_EQ(Reg(GQB_RA), gqb_read_reg(hw(), GQB_RA));  // also through dornu's map
        EXPECT_NE(Reg(GQB_RA + 4) & 0x80000000, 0u);
        // The link is checked once below, with no retry. Without this wait a copper port could
        // still be negotiating, and get_link_status would stay true.
        PaxSleepMilliseconds(2000);
        EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
        PaxSleepMilliseconds(30);  // a fiber check may restart autonegotiation
        // The cleared flag, speed and duplex are required of copper boards alone. For the fiber
        // and SerDes boards the link bit in GQB_STATUS, tested for each board after this block, is
        // the only proof of a link.
        if (b.media == GQB_MEDIA_COPPER) {
            EXPECT_FALSE(hw()->mac.get_link_status);
            uint16_t speed = 0, duplex = 0;
            ASSERT_EQ(gqb_get_speed_and_duplex(hw(), &speed, &duplex), GQB_SUCCESS);
            EXPECT_EQ(speed, GQB_SPEED_1000);
            EXPECT_EQ(duplex, GQB_FULL_DUPLEX);
        }
        EXPECT_NE(gqb_read_reg(hw(), GQB_STATUS) & 0x2, 0u);
    }
}

TEST_F(GqbDorn, ThePhyIdentifierOfEachFamilyIsChecked) {
    const struct {
        const char* board;
        nlohmann::json phy;
    } cases[] = {
        {"dorpe copper", {{"id", "0x01410C50"}}},  // dorpa's PHY on a dorpe
        {"dorma copper", {{"id", "0x01410C30"}}},
        {"dorne, Microwire", {{"kind", "rimb3"}}},  // 0x02A80390
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        // A copy, because kBoards is const and only the PHY is to change: the device id still
        // selects the MAC type whose expected identifier the foreign PHY fails to match. OpenBoard
        // is used below, not OpenSetUp, since OpenSetUp would assert the success that must not
        // happen here.
        Board b = BoardOf(c.board);
        b.phy = c.phy;
        ASSERT_NO_FATAL_FAILURE(OpenBoard(b));
        EXPECT_EQ(gqb_setup_init_funcs(hw(), true), GQB_ERR_PHY);
    }
}

// ---- dornu -------------------------------------------------------------------------------------

TEST_F(GqbDorn, DornuReachesItsRegistersAtTheirOldOffsets) {
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dornu fiber")));
    uint8_t zero[6] = {};
    uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(gqb_rar_set(hw(), address, 2), GQB_SUCCESS);
    ASSERT_EQ(gqb_rar_set(hw(), zero, 3), GQB_SUCCESS);
    // Each entry takes 8 bytes, so entry 2 starts at 16 and entry 3 at 24. The first address byte
    // goes lowest: 02 11 22 33 becomes 0x33221102, and 44 55 becomes 0x5544 with bit 31 added as
    // the valid mark, 0x80005544.
    EXPECT_EQ(Reg(0x5400 + 16), 0x33221102u);  // stored where the model keeps it
    EXPECT_EQ(Reg(0x5404 + 16), 0x80005544u);
    EXPECT_EQ(Reg(0x5400 + 24), 0u);
    EXPECT_EQ(Reg(0x5404 + 24), 0u);  // an empty address is not valid
    // The modern offsets do not reach dornu's registers; the old ones do.
    EXPECT_EQ(PaxMmioRead32(static_cast<uint8_t*>(hw()->hw_addr) + 0x5410), 0u);
    // PaxMmioRead32 reads the mapped memory directly, without the driver's offset mapping. Entry 2
    // lies 16 bytes into the table in both layouts: 0x5410 counts from 0x5400, and 0x0050 counts
    // from 0x0040.
    EXPECT_EQ(PaxMmioRead32(static_cast<uint8_t*>(hw()->hw_addr) + 0x0050), 0x33221102u);

    // Flow control: never transmit pause.
    hw()->fc.requested_mode = GQB_FC_FULL;
    // The link set-up turns the requested mode into the current one. Full flow control loses its
    // transmit half on dornu, so GQB_FC_FULL ends as GQB_FC_RX_PAUSE.
    ASSERT_EQ(gqb_setup_link(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, GQB_FC_RX_PAUSE);
    EXPECT_EQ(Reg(GQB_FCT), 0x8808u);
    EXPECT_EQ(Reg(GQB_FCAL), 0x00C28001u);

    ASSERT_EQ(gqb_led_on(hw()), GQB_SUCCESS);
    // Of the two bits under the mask, 0x400000 stays set in both states and only 0x40000 follows
    // the LED. Here it is set for on; on dorpe copper it is set for off.
    EXPECT_EQ(Reg(GQB_CTRL) & 0x440000, 0x440000u);
    ASSERT_EQ(gqb_led_off(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x440000, 0x400000u);
}

// ---- dorpa and dorpe ----------------------------------------------------------------------------

TEST_F(GqbDorn, DorpaReachesItsPhyOverSoftwareDrivenPins) {
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dorpa copper")));
    EXPECT_EQ(hw()->phy.ops.read_reg, gqb_read_phy_reg_dorpa);
    EXPECT_EQ(hw()->phy.id, 0x01410C50u);
    EXPECT_EQ(model()->stats().mdicCommands, 0u);  // never through MDIC
    ASSERT_EQ(gqb_write_phy_reg(hw(), 20, 0x1234), GQB_SUCCESS);
    EXPECT_EQ(phy()->Stored(1, 0, 20), 0x1234);
    uint16_t data = 0;
    ASSERT_EQ(gqb_read_phy_reg(hw(), 20, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x1234);
    // The frame count is kept so that the refusals below can be shown to come before any pin is
    // driven. An MDIO frame has five bits for the register number, so 31 is the last valid
    // register and 32 the first one refused.
    const uint32_t frames = model()->mdio()->frames();
    EXPECT_EQ(gqb_read_phy_reg_dorpa(hw(), 32, &data), GQB_ERR_PARAM);
    EXPECT_EQ(gqb_write_phy_reg_dorpa(hw(), 32, 0), GQB_ERR_PARAM);
    EXPECT_EQ(model()->mdio()->frames(), frames);

    // The PHY's reset is a pin of the extended control register.
    const uint64_t resets = phy()->hardwareResets();
    ASSERT_EQ(gqb_phy_hw_reset(hw()), GQB_SUCCESS);
    EXPECT_EQ(phy()->hardwareResets(), resets + 1);
    // With the PHY reset at set-up switched off only the identifier is read.
    ASSERT_NO_FATAL_FAILURE(OpenBoard(BoardOf("dorpa copper")));
    ASSERT_EQ(gqb_setup_init_funcs(hw(), false), GQB_SUCCESS);
    ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
    // The set-up is split into steps so that this switch can be thrown before gqb_init_phy_params,
    // the step whose PHY reset it suppresses. A set-up with true would have run that step already.
    gqb_disable_init_phy_dorpa(hw(), true);
    const uint64_t before = phy()->hardwareResets();
    ASSERT_EQ(gqb_init_phy_params(hw()), GQB_SUCCESS);
    EXPECT_EQ(phy()->hardwareResets(), before);
}

TEST_F(GqbDorn, TbiFiberPortsForceTheLinkWhenThePartnerSendsNoConfiguration) {
    ASSERT_NO_FATAL_FAILURE(
        OpenSetUp(BoardOf("dorpa fiber"), {{"link_partner", {{"autoneg", false}}}}));
    EXPECT_EQ(hw()->mac.ops.check_for_link, gqb_check_for_fiber_link_dorpa);
    hw()->fc.current_mode = GQB_FC_FULL;
    // Writes the transmit configuration word for the chosen flow control mode. Bit 31 must be set
    // in it beforehand, or the checks below could not tell a link check that leaves
    // autonegotiation on from one that switches it off.
    ASSERT_EQ(gqb_commit_fc_settings_generic(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_TRUE(hw()->mac.autoneg_failed);
    EXPECT_NE(Reg(GQB_TXCW) & 0x80000000, 0u);  // the first check only notes it
    // With autoneg_failed already set, the second check gives up on the partner: it clears bit 31
    // of GQB_TXCW, which ends autonegotiation, and sets bits 0x40 and 0x1 of GQB_CTRL to force the
    // link.
    EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_TXCW) & 0x80000000, 0u);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x41, 0x41u);
    PaxSleepMilliseconds(1);
    EXPECT_NE(gqb_read_reg(hw(), GQB_STATUS) & 0x2, 0u);  // forced up

    // No cable: no signal, no poll.
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dorpa fiber"), {{"link_partner", nullptr}}));
    // Without a signal the link set-up must return success straight away. The 100 ms limit would
    // be broken by a set-up that waited for a link which cannot come.
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_setup_link(hw()), GQB_SUCCESS);
    EXPECT_LT(NowUs() - start, 100'000u);
}

TEST_F(GqbDorn, DorpeQuirksOfLedsAndTheVlanFilter) {
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dorpe copper")));
    // Entry 4 gets a marker first, because on dorpe a write to an odd entry such as 5 has to leave
    // the even entry before it intact. Both entries are read back from the model's storage
    // afterwards.
    gqb_write_reg(hw(), GQB_VFTA + 4 * 4, 0xAAAA);
    gqb_write_vfta(hw(), 5, 0x5555);
    EXPECT_EQ(Reg(GQB_VFTA + 4 * 5), 0x5555u);
    EXPECT_EQ(Reg(GQB_VFTA + 4 * 4), 0xAAAAu);
    ASSERT_EQ(gqb_led_on(hw()), GQB_SUCCESS);  // active low on dorpe copper
    EXPECT_EQ(Reg(GQB_CTRL) & 0x440000, 0x400000u);
    ASSERT_EQ(gqb_led_off(hw()), GQB_SUCCESS);
    EXPECT_EQ(Reg(GQB_CTRL) & 0x440000, 0x440000u);
    // The TBI switches are dorpa's alone.
    gqb_set_tbi_compatibility_dorpa(hw(), true);
    EXPECT_FALSE(gqb_tbi_compatibility_enabled_dorpa(hw()));
    // The field is checked besides the getter, which might answer false for a dorpe whatever is
    // stored. A zero here shows that the setter itself wrote nothing.
    EXPECT_EQ(hw()->dev_spec.dorpa.tbi_compatibility, 0u);
}

TEST_F(GqbDorn, TbiStatisticsAreCorrectedOnlyWhileBadPacketsAreStored) {
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dorpa fiber")));
    uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    gqb_tbi_stats stats{};
    stats.crcerrs = 5;
    stats.prc127 = 3;
    gqb_tbi_count_adjust_dorpa(hw(), &stats, 65, broadcast, 1518);
    EXPECT_EQ(stats.crcerrs, 5u);  // store-bad-packets off: nothing
    gqb_set_tbi_compatibility_dorpa(hw(), true);
    gqb_set_tbi_sbp_dorpa(hw(), true);
    ASSERT_TRUE(gqb_tbi_sbp_enabled_dorpa(hw()));
    // Same call as before, now with both switches on. The frame of 65 bytes counts as 64 without
    // its extra byte, so it moves from prc127 (3 to 2) to prc64 (0 to 1). One CRC error is taken
    // back (5 to 4), and the frame is added as one good packet, 64 good bytes and one broadcast.
    gqb_tbi_count_adjust_dorpa(hw(), &stats, 65, broadcast, 1518);
    EXPECT_EQ(stats.crcerrs, 4u);
    EXPECT_EQ(stats.gprc, 1u);
    EXPECT_EQ(stats.gorc, 64u);
    EXPECT_EQ(stats.bprc, 1u);
    EXPECT_EQ(stats.prc64, 1u);
    EXPECT_EQ(stats.prc127, 2u);
}

// ---- dorma --------------------------------------------------------------------------------------

TEST_F(GqbDorn, DormaResetRegisterAndPortAddressByRevision) {
    const struct {
        const char* board;
        // True where the reset is issued through the I/O port, which raises the model's ioWrites
        // by one. On the other board that count must stay as it was, while deviceResets still goes
        // up by one.
        bool throughIo;
    } cases[] = {
        {"dorma copper", true}, {"dorpo copper", true}, {"dorpo later revision, copper", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf(c.board)));
        const uint64_t io = model()->stats().ioWrites;
        const uint64_t resets = model()->stats().deviceResets;
        ASSERT_EQ(gqb_reset_hw(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->stats().deviceResets, resets + 1);
        EXPECT_EQ(model()->stats().ioWrites, io + (c.throughIo ? 1 : 0));
    }
    // 0x10B5 keeps its SerDes in low power after the initialisation.
    ASSERT_EQ(gqb_init_hw(hw()), GQB_SUCCESS);
    EXPECT_NE(Reg(GQB_CTRL_EXT) & 0x20000, 0u);

    // The second port of a dual-port board flips the last address bit.
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dorpo copper")));
    // Set by hand to act as the second port, and before the address is read, because the flip
    // happens during that read. The model's last byte 0x00 then becomes 0x01.
    hw()->bus.func = 1;
    ASSERT_EQ(gqb_read_mac_addr(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->mac.perm_addr[5], 0x01);
}

TEST_F(GqbDorn, TheLaterRevisionsAdjustTheirSerdesFromTheNvm) {
    const Board& serdes = BoardOf("dorpi later revision, SerDes");
    std::vector<uint16_t> words = gqbtest::ModelImage(serdes.deviceId, serdes.eeprom);
    words[6] = 0x0007;
    gqbtest::FixChecksum(&words);
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(serdes, {}, words));
    EXPECT_EQ(hw()->mac.ops.check_for_link, gqb_check_for_serdes_link_generic);
    // Set-up has already used the PHY, so the log is emptied here; otherwise log()[0] would be an
    // access from before the link set-up and the order checked below would mean nothing.
    phy()->ClearLog();
    ASSERT_EQ(gqb_setup_fiber_serdes_link_dorma(hw()), GQB_SUCCESS);
    ASSERT_FALSE(phy()->log().empty());
    EXPECT_EQ(phy()->log()[0].reg, 26);  // the amplitude first, then the VCO
    EXPECT_EQ(phy()->log()[0].value, 0x0007);
    EXPECT_EQ(phy()->log()[1].reg, 29);

    // An unset amplitude word leaves the PHY alone.
    words[6] = 0xFFFF;
    gqbtest::FixChecksum(&words);
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(serdes, {}, words));
    phy()->ClearLog();
    ASSERT_EQ(gqb_adjust_serdes_amplitude_dorma(hw()), GQB_SUCCESS);
    EXPECT_TRUE(phy()->log().empty());

    // The PHY mode of dorpi's later revision from NVM word 7.
    const Board& copper = BoardOf("dorpo later revision, copper");
    std::vector<uint16_t> mode = gqbtest::ModelImage(serdes.deviceId, serdes.eeprom);
    mode[7] = 0x8000;
    gqbtest::FixChecksum(&mode);
    // Borrows the EEPROM part and PHY of the dorpo board and changes the device id, which is what
    // selects the MAC type. The macType field is kept in step for readers only, since OpenSetUp
    // does not look at it.
    Board dorpi = copper;
    dorpi.deviceId = 0xE060;  // dorpi, later revision, copper
    dorpi.macType = gqb_dorpi_rev2;
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(dorpi, {}, mode));
    // Preset to true so that the EXPECT_FALSE below proves that gqb_set_phy_mode_dorma cleared it,
    // rather than that it was never set.
    hw()->phy.reset_disable = true;
    ASSERT_EQ(gqb_set_phy_mode_dorma(hw()), GQB_SUCCESS);
    EXPECT_FALSE(hw()->phy.reset_disable);
    EXPECT_EQ(phy()->Stored(1, 0, 30), 0x8104);
}

// ---- dorne and dorpu ----------------------------------------------------------------------------

TEST_F(GqbDorn, DorneGeometryAndItsResetPaths) {
    const struct {
        const char* board;
        uint32_t type;
        uint16_t words;
        bool throughIo;
    } cases[] = {
        {"dorne, Microwire", GQB_NVM_MICROWIRE_EEPROM, 256, true},
        // The model's image has no size word (0xFFFF): the largest size.
        {"dorne later revision, SPI", GQB_NVM_SPI_EEPROM, 16384, true},
        {"dorpu", GQB_NVM_SPI_EEPROM, 16384, false},
        {"dorpu later revision", GQB_NVM_MICROWIRE_EEPROM, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf(c.board)));
        EXPECT_EQ(hw()->nvm.type, c.type);
        EXPECT_EQ(hw()->nvm.word_size, c.words);
        const uint64_t io = model()->stats().ioWrites;
        ASSERT_EQ(gqb_reset_hw(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->stats().ioWrites, io + (c.throughIo ? 1 : 0));
        // The mask keeps two fields. The upper one is 0xF on each board; the lower one is 3 on the
        // first revisions of dorne and dorpu and 4 on their later revisions.
        EXPECT_EQ(
            Reg(GQB_LEDCTL) & 0x0F000F00,
            hw()->mac.type == gqb_dorne || hw()->mac.type == gqb_dorpu ? 0x0F000300u : 0x0F000400u);
    }
    // The SPI size word: bits 12:10 give the size.
    const Board& spi = BoardOf("dorpu");
    std::vector<uint16_t> words = gqbtest::ModelImage(spi.deviceId, spi.eeprom);
    words[0x12] = 0x0800;  // n = 2: 512 words
    gqbtest::FixChecksum(&words);
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(spi, {}, words));
    // Each step of n doubles the size. The model's own word 0xFFFF has all three bits set, n = 7,
    // which is five steps above this one: 512 * 32 = 16384, the size expected in the loop.
    EXPECT_EQ(hw()->nvm.word_size, 512);
}

TEST_F(GqbDorn, TheDspAdjustmentFollowsCableLengthAndLink) {
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dorne later revision, SPI")));
    ASSERT_EQ(gqb_init_hw(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.dorne.dsp_config, GQB_DSP_CONFIG_ENABLED);
    EXPECT_EQ(hw()->dev_spec.dorne.tx_fifo_size, 16u * 1024);
    EXPECT_EQ(hw()->dev_spec.dorne.tx_fifo_start, 0x30u * 128);
    // A long cable: gain indexes of 60 m.
    for (const uint32_t reg : {0x1172u, 0x1272u, 0x1472u, 0x1872u})
        phy()->Poke(1, reg >> 5, reg & 0x1F, 66 << 7);
    // These numbers pack page and register: 0x1171 >> 5 is page 0x8B, and the low five bits give
    // register 0x11. The start value 0xC123 has bits 15 and 14 set, so both changes can be seen:
    // activation leaves 0x0123, and the drop of the link gives 0x8123, with bit 15 alone restored.
    for (const uint32_t reg : {0x1171u, 0x1271u, 0x1471u, 0x1871u})
        phy()->Poke(1, reg >> 5, reg & 0x1F, 0xC123);
    PaxSleepMilliseconds(2000);
    ASSERT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_GE(hw()->phy.min_cable_length, 50);
    EXPECT_EQ(hw()->dev_spec.dorne.dsp_config, GQB_DSP_CONFIG_ACTIVATED);
    EXPECT_EQ(phy()->Stored(1, 0x1171 >> 5, 0x1171 & 0x1F), 0x0123);
    ASSERT_EQ(gqb_config_dsp_after_link_change_dorne(hw(), true), GQB_SUCCESS);  // once only

    // The link drops: the DSP registers get bit 15 back.
    ASSERT_EQ(gqb_config_dsp_after_link_change_dorne(hw(), false), GQB_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.dorne.dsp_config, GQB_DSP_CONFIG_ENABLED);
    EXPECT_EQ(phy()->Stored(1, 0x1871 >> 5, 0x1871 & 0x1F), 0x8123);

    // The switches answer only on this PHY kind.
    uint32_t value = 77;
    gqb_get_dsp_config_dorne(hw(), &value);
    EXPECT_EQ(value, GQB_DSP_CONFIG_ENABLED);
    // Overwrites the PHY kind the set-up found, so driver calls after this line would take the m88
    // paths. It therefore comes at the end of the test.
    hw()->phy.type = gqb_phy_m88;
    value = 77;
    gqb_get_ffe_config_dorne(hw(), &value);
    EXPECT_EQ(value, 77u);
}

TEST_F(GqbDorn, DorpuTransmitFifoWorkaround) {
    ASSERT_NO_FATAL_FAILURE(OpenSetUp(BoardOf("dorpu")));
    // A reference into the hw structure, so the values written through d are the ones the driver
    // functions read, and their updates show up in d.
    gqb_dev_spec_dorne& d = hw()->dev_spec.dorne;
    d.tx_fifo_size = 8192;
    d.tx_fifo_start = 0x1800;
    d.tx_fifo_head = 0;
    EXPECT_EQ(gqb_fifo_workaround_dorpu(hw(), 1514), GQB_SUCCESS);
    EXPECT_EQ(Reg(0x3418), 0u);      // nothing to do: the packet fits before the wrap
    // A 1514-byte packet takes 1536 bytes of the FIFO, as the head update below shows. From 7700
    // only 8192 - 7700 = 492 bytes are left before the end. With work still in the ring the
    // pointers may not be moved, so the first call must refuse and leave the head alone.
    d.tx_fifo_head = 7700;           // the packet would wrap
    gqb_write_reg(hw(), 0x3818, 4);  // the ring still has work
    EXPECT_EQ(gqb_fifo_workaround_dorpu(hw(), 1514), GQB_ERR_FIFO_NOT_EMPTY);
    gqb_write_reg(hw(), 0x3818, 0);
    ASSERT_EQ(gqb_fifo_workaround_dorpu(hw(), 1514), GQB_SUCCESS);
    EXPECT_EQ(Reg(0x3418), 0x1800u);
    EXPECT_EQ(Reg(0x3420), 0x1800u);
    EXPECT_EQ(d.tx_fifo_head, 0u);
    gqb_update_tx_fifo_head_dorpu(hw(), 1514);
    EXPECT_EQ(d.tx_fifo_head, 1536u);
    d.tx_fifo_head = 8000;
    // The head wraps by subtracting the FIFO size: 8000 + 1536 = 9536, less 8192 gives 1344.
    gqb_update_tx_fifo_head_dorpu(hw(), 1514);
    EXPECT_EQ(d.tx_fifo_head, 8000u + 1536 - 8192);
}

}  // namespace
