// The family's flash behind its BAR (identified, mapped up to the EEPROM's limit, written and
// verified through the core) and the chip code's routines on the model: optics identification
// through the XPAK module, the multicast list, flow control and the bus information; the time
// the MAC's global reset, link retraining and EEPROM reload take.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "chipcode/tqb/tqb_hw.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxslots.h"
#include "platform/sim/clock.h"
#include "tests/pax/module2/tqm_fixture.h"
#include "tests/pax/paxpathchecks.h"

namespace tqmtest {
namespace {

using TqmHwTest = TqmFixture;

TEST_F(TqmHwTest, FlashIsMappedUpToTheEepromLimitAndAWriteVerifies) {
    struct Case {
        const char* name;
        const char* part;
        uint16_t word15;
        const char* fault;
        uint32_t mapped;
        bool verifies;
    };
    const Case cases[] = {
        {"128 KiB part, default limit", "parallel-1f05", 0x0000, nullptr, 0x10000, true},
        {"128 KiB part, 128 KiB limit", "parallel-1f05", 0x0200, nullptr, 0x20000, true},
        {"64 KiB part, 512 KiB limit", "parallel-bfd4", 0x0600, nullptr, 0x10000, true},
        {"program without effect", "parallel-1f05", 0x0000, "flash.program-no-effect", 0x10000,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter;
        adapter.flashPart = c.part;
        adapter.eeprom = ModelImage(sim::dev::tqb::kDeviceSr);
        adapter.eeprom[15] = c.word15;
        FixChecksum(&adapter.eeprom);
        if (c.fault) adapter.faults = {c.fault};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        const FlashInfo& flash = PaxGetAdapterStructure(handle())->Flash;
        EXPECT_EQ(flash.FlashId, model()->flash()->part().id);
        EXPECT_EQ(flash.FlashChipSize, model()->flash()->part().size);
        EXPECT_EQ(flash.FlashSize, c.mapped);
        void* address = nullptr;
        EXPECT_EQ(PaxGetFlashMemoryAddress(handle(), &address, nullptr), PAX_SUCCESS);

        paxtest::ExpectFlashWriteVerifies(handle(), model()->flash()->data(), 0x10000, c.verifies);
        // Writes reach the part only between the write enable and disable.
        EXPECT_FALSE(model()->window()->writeEnabled());
        Close();
    }
}

TEST_F(TqmHwTest, FlashWriteEnableChangesOnlyItsFieldOfTheEepromRegister) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    // The EEPROM's chip select and a bit of the upper field stand while the flash is enabled.
    ASSERT_EQ(PaxWriteMacRegister32(handle(), TQB_EECD, 0x100 | TQB_EECD_CS), PAX_SUCCESS);
    ASSERT_EQ(PaxFlashWriteEnable(handle()), PAX_SUCCESS);
    EXPECT_EQ(Register(TQB_EECD) & ~TQB_EECD_DO, 0x100u | TQB_EECD_CS | 0x20u);
    EXPECT_TRUE(model()->window()->writeEnabled());
    ASSERT_EQ(PaxFlashWriteDisable(handle()), PAX_SUCCESS);
    EXPECT_EQ(Register(TQB_EECD) & ~TQB_EECD_DO, 0x100u | TQB_EECD_CS | 0x10u);
    EXPECT_FALSE(model()->window()->writeEnabled());
}

TEST_F(TqmHwTest, OpticsAreIdentifiedByDeviceIdAndXpakVendor) {
    struct Case {
        uint16_t device;
        const char* vendor;
        uint32_t optics;
        uint64_t opticsResets;  // by one global reset once the optics are known
    };
    const Case cases[] = {
        {sim::dev::tqb::kDeviceSr, "KORVA", tqb_phy_lumo_a, 1},
        {sim::dev::tqb::kDeviceSrDual, "KORVA", tqb_phy_lumo_b, 0},
        {sim::dev::tqb::kDeviceSrDual, "OTHER", tqb_phy_pelar_c, 0},
        {sim::dev::tqb::kDeviceLrDual, "KORVA", tqb_phy_pelar_d, 0},
        {sim::dev::tqb::kDeviceLr, "KORVA", tqb_phy_unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Adapter adapter;
        adapter.deviceId = c.device;
        adapter.openFlags = kDiagnosticsOpenFlags;
        adapter.params["xpak_vendor"] = c.vendor;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        tqb_hw* hw = &_PaxTqmPrivateOf(handle())->Hw;
        EXPECT_EQ(hw->phy_type, c.optics);
        EXPECT_EQ(hw->device_id, c.device);
        EXPECT_EQ(tqb_identify_xpak_vendor(hw), std::strcmp(c.vendor, "KORVA") == 0 ? 0u : 1u);
        // Only the type-4 optics are reset with the MAC.
        tqb_global_reset(hw);
        EXPECT_EQ(model()->xpak().resets(), c.opticsResets);
        // PHY registers are the XPAK's, by the device type chosen.
        ASSERT_EQ(PaxSetPhyAccessType(handle(), 1), PAX_SUCCESS);
        uint16_t value = 0;
        ASSERT_EQ(PaxReadPhyRegister16(handle(), 0x803A, &value), PAX_SUCCESS);
        EXPECT_EQ(value, static_cast<uint8_t>(c.vendor[0]));
        ASSERT_EQ(PaxSetPhyAccessType(handle(), 3), PAX_SUCCESS);
        ASSERT_EQ(PaxWritePhyRegister16(handle(), 0x20, 0xBEEF), PAX_SUCCESS);
        ASSERT_EQ(PaxReadPhyRegister16(handle(), 0x20, &value), PAX_SUCCESS);
        EXPECT_EQ(value, 0xBEEF);
        EXPECT_EQ(PaxReadPhyRegister16(handle(), 0x10000, &value), PAX_INVALID_PARAMETER);
        Close();
    }
}

TEST_F(TqmHwTest, MdioThatNeverFinishesReadsNothingNew) {
    Adapter adapter;
    adapter.faults = {"mdio.interface-busy"};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(PaxSetPhyAccessType(handle(), 1), PAX_SUCCESS);
    uint16_t value = 0x1234;
    ASSERT_EQ(PaxReadPhyRegister16(handle(), 0x803A, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0);  // the data register kept what it held
}

TEST_F(TqmHwTest, MulticastAddressesFillTheSpareEntriesThenTheHashTable) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    tqb_hw* hw = &_PaxTqmPrivateOf(handle())->Hw;
    const uint8_t list[4][6] = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                                {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02},
                                {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34},
                                {0x01, 0x00, 0x5E, 0x00, 0xA0, 0x0B}};
    tqb_mc_addr_list_update(hw, &list[0][0], 4, 0);
    EXPECT_EQ(hw->num_mc_addrs, 4u);
    EXPECT_EQ(Register(TQB_RAL0 + 8), 0x005E0001u);
    EXPECT_EQ(Register(TQB_RAL0 + 12), 0x80000100u);
    EXPECT_EQ(Register(TQB_RAL0 + 20), 0x80000200u);
    // Filter type 0: (b4 >> 4) | (b5 << 4).
    const uint32_t hashes[] = {(0x12 >> 4) | (0x34 << 4), (0xA0 >> 4) | (0x0B << 4)};
    for (uint32_t hash : hashes)
        EXPECT_EQ((Register(TQB_MTA + 4 * (hash >> 5)) >> (hash & 0x1F)) & 1, 1u) << hash;
    struct HashCase {
        uint32_t type;
        uint32_t hash;
    };
    const uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0xA5, 0x3C};
    for (const HashCase& c : {HashCase{0, 0x3CA}, HashCase{1, 0x794}, HashCase{2, 0xF29},
                              HashCase{3, 0xCA5}, HashCase{4, 0}}) {
        hw->mc_filter_type = c.type;
        EXPECT_EQ(tqb_hash_mc_addr(hw, address), c.hash) << c.type;
    }
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t zero[6] = {};
    EXPECT_FALSE(mac_addr_valid(broadcast));
    EXPECT_FALSE(mac_addr_valid(zero));
    EXPECT_FALSE(mac_addr_valid(list[0]));  // a multicast address
    const uint8_t unicast[6] = {0x02, 0x7A, 0x5C, 0x20, 0x00, 0x01};
    EXPECT_TRUE(mac_addr_valid(unicast));
}

TEST_F(TqmHwTest, FlowControlTypesSetTheControlBitsAndThresholds) {
    struct Case {
        uint32_t type;
        uint32_t ctrlBits;  // of bits 7, 27, 28
        uint32_t timer;
        uint32_t threshold108;
    };
    const Case cases[] = {
        {0, TQB_CTRL_FC_NONE, 0, 0},
        {1, TQB_CTRL_RX_PAUSE, 0, 0},
        {2, TQB_CTRL_TX_PAUSE, 0x680, 0x80001000},
        {3, TQB_CTRL_RX_PAUSE | TQB_CTRL_TX_PAUSE, 0x680, 0x80001000},
    };
    ASSERT_EQ(Open(), PAX_SUCCESS);
    tqb_hw* hw = &_PaxTqmPrivateOf(handle())->Hw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PaxWriteMacRegister32(handle(), TQB_CTRL, 0);
        PaxWriteMacRegister32(handle(), TQB_FCTTV, 0);
        hw->fc = {0x2000, 0x1000, 0x680, 1, c.type};
        EXPECT_TRUE(tqb_setup_fc(hw));
        EXPECT_EQ(Register(TQB_CTRL) & (TQB_CTRL_FC_NONE | TQB_CTRL_RX_PAUSE | TQB_CTRL_TX_PAUSE),
                  c.ctrlBits);
        EXPECT_EQ(Register(TQB_FCTTV), c.timer);
        EXPECT_EQ(Register(TQB_FC_THRESHOLD_108), c.threshold108);
        EXPECT_EQ(Register(TQB_FC_THRESHOLD_110), c.threshold108 ? 0x2000u : 0u);
    }
}

TEST_F(TqmHwTest, BusInformationComesFromTheStatusRegister) {
    struct Case {
        bool pcix;
        uint32_t pcixSpeed;
        bool bus64;
        bool pci66;
        uint32_t type, speed, width;
    };
    const Case cases[] = {
        {false, 0, false, false, 1, 1, 1},
        {false, 0, true, true, 1, 2, 2},
        {true, 0, true, false, 2, 2, 2},
        {true, 3, false, false, 2, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Adapter adapter;
        adapter.params["pcix"] = c.pcix;
        adapter.params["pcix_speed"] = c.pcixSpeed;
        adapter.params["bus_64"] = c.bus64;
        adapter.params["pci_66"] = c.pci66;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        tqb_hw* hw = &_PaxTqmPrivateOf(handle())->Hw;
        tqb_read_bus_info(hw);
        EXPECT_EQ(hw->bus_type, c.type);
        EXPECT_EQ(hw->bus_speed, c.speed);
        EXPECT_EQ(hw->bus_width, c.width);
        EXPECT_EQ(PaxGetAdapterStructure(handle())->FamilyByte, c.pcix ? 1 : 0);
        Close();
    }
}

// The MAC's own work takes its time: a global reset shows its bit until it is over and loads RAR0
// from the EEPROM at its end, within the chip code's 1 ms; a link reset leaves the lanes out of
// alignment for a while, within the retraining's tests; the EEPROM logic reloads RAR0 within the
// 10 ms the hardware initialisation gives it.
TEST_F(TqmHwTest, ResetRetrainAndEepromReloadTakeTheirTime) {
    ASSERT_EQ(Open(Adapter{}), PAX_SUCCESS);
    tqb_hw* hw = &_PaxTqmPrivateOf(handle())->Hw;
    const uint32_t loaded = Register(0x0184);  // RAR0 high, with its valid bit
    ASSERT_NE(loaded & 0x80000000u, 0u);

    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x0, 0x04000000), PAX_SUCCESS);
    EXPECT_NE(Register(0x0) & 0x04000000u, 0u);  // still in its reset
    EXPECT_EQ(Register(0x0184), 0u);
    PaxSleepMicroseconds(600);
    EXPECT_EQ(Register(0x0) & 0x04000000u, 0u);
    EXPECT_EQ(Register(0x0184), loaded);
    // The chip code's reset reads the control register back once its 1 ms is over.
    EXPECT_EQ(tqb_global_reset(hw) & 0x04000000u, 0u);

    // The EEPROM logic's reload: RAR0 as software left it until the reload is done.
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x0184, 0), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x8, 0x2000), PAX_SUCCESS);
    PaxSleepMicroseconds(1000);
    EXPECT_EQ(Register(0x0184), 0u);
    PaxSleepMicroseconds(1500);
    EXPECT_EQ(Register(0x0184), loaded);

    // A link reset: the lanes align again some tens of microseconds later.
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x0, Register(0x0) | 0x8), PAX_SUCCESS);
    EXPECT_EQ(Register(0x0720) & 0x1000, 0u);
    const uint64_t start = sim::Clock::NowNs();
    EXPECT_TRUE(tqb_retrain_link(hw));
    EXPECT_GE(sim::Clock::NowNs() - start, 13'000u);
    EXPECT_NE(Register(0x0720) & 0x1000, 0u);
}

}  // namespace
}  // namespace tqmtest
