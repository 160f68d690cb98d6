// The families' test-slot choices (1 GbE, 10 GbE, 40 GbE): what each slot gets for the facts of
// an adapter, read from the rows by name; the facts a gigabit port of the simulated controller
// gives; and the two set-up hooks on an open record.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chipcode/fty/fty_devids.h"
#include "chipcode/gqb/gqb_hw.h"
#include "chipcode/tenx/tenx_phy.h"
#include "dgn/src/dgn.h"
#include "dgn/src/dgnslotrules.h"
#include "dgn/src/dgnstream.h"
#include "pax/adapters/module0/gbm_diag.h"
#include "pax/adapters/module1/fqm_diag.h"
#include "pax/adapters/module2/tqm_diag.h"
#include "pax/adapters/module3/tenx_diag.h"
#include "pax/adapters/module4/wrp_diag.h"
#include "pax/adapters/module5/fty_diag.h"
#include "pax/adapters/module6/swq_diag.h"
#include "pax/src/pax.h"
#include "tests/dgn/dgnmachine.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

// Checks which test function each family's rule table puts in a slot, and what the families'
// set-up hooks do to an adapter record. For the tables, Gigabit(), TenGigabit(), FortyGigabit()
// and SmallFamily() fill in facts by hand, and ExpectChoices() compares the name that
// _DgnChosenSlotName returns with the expected one, so these cases need no open port. Some tests
// also apply the rows to a DGN_TEST_FUNCTIONS record and look at the pointers it ends with. The
// last two tests use open adapters: one follows the loopback mode and the family block through
// open, hook and release, the other compares gathered facts with a simulated gigabit port.
constexpr uint32_t kRepairFlags = 0x60000000;
// kRepairFlags plus one bit: 0x60000000 | 0x80000000 = 0xE0000000. Cases that pair the two values
// therefore show what bit 31 alone changes.
constexpr uint32_t kTestFlags = 0xE0000000;  // with transmit and receive (bit 31)
// Stands for a medium that was not asked for. Gigabit() also uses it as the default argument that
// selects the repair flags, and the last test expects a real port to report it when the record is
// opened without bit 31.
constexpr uint32_t kUnknownMedia = 0xFFFF;

// One family's rule table with its length. The table is a bare pointer, so every loop and lookup
// depends on `count` belonging to the same table as `rules`.
struct Family {
    const char* name;
    const DgnSlotRule* rules;
    size_t count;
};
// The tests pick families by position, as in kFamilies[3] for 10/100, and one test compares the
// loop index with 3 and 5. Add new families at the end, or change those indexes as well. The
// positions are not the module numbers that the hook test uses.
const Family kFamilies[] = {
    {"1 GbE", DgnGbmSlotRules, DgnGbmSlotRuleCount},
    {"10 GbE", DgnTenxSlotRules, DgnTenxSlotRuleCount},
    {"40 GbE", DgnFtySlotRules, DgnFtySlotRuleCount},
    {"10/100", DgnFqmSlotRules, DgnFqmSlotRuleCount},
    {"first-generation 10 GbE", DgnTqmSlotRules, DgnTqmSlotRuleCount},
    {"iWARP", DgnWrpSlotRules, DgnWrpSlotRuleCount},
    {"switch host", DgnSwqSlotRules, DgnSwqSlotRuleCount},
};

// One expectation: for these facts, slot `slot` ends with the function named (null: empty,
// "-": emptied again).
struct Choice {
    // Label for the failure trace only; it has no part in the choice.
    const char* what;
    DgnSlotFacts facts;
    uint32_t slot;
    // Null and "-" are different expectations: "-" is compared as a name like any other, so a slot
    // that gives null fails a case that expects "-".
    const char* name;
};

// Asks for each choice on its own, without filling a record, so a case does not depend on the ones
// before it. An unexpected null ends this helper at that case and leaves the later choices of the
// same call unchecked, while the calling test goes on; a wrong name is reported and the loop
// continues.
void ExpectChoices(const Family& family, const std::vector<Choice>& choices) {
    for (const Choice& c : choices) {
        SCOPED_TRACE(std::string(family.name) + ": " + c.what + ", slot " + std::to_string(c.slot));
        const char* chosen = _DgnChosenSlotName(family.rules, family.count, c.facts, c.slot);
        // The name is streamed only when the comparison fails, and then it is not null.
        if (c.name == nullptr) {
            EXPECT_EQ(chosen, nullptr) << chosen;
        } else {
            ASSERT_NE(chosen, nullptr);
            EXPECT_STREQ(chosen, c.name);
        }
    }
}

// The medium decides the flags, so the two cannot disagree. Gigabit(62) has media 0xFFFF and flags
// 0x60000000; Gigabit(62, 0, gqb_phy_rimb_2) has media 0 and flags 0xE0000000. The PHY type is
// kept in both forms, which lets the repair cases show that a known PHY type alone does not bring
// in the cable test.
DgnSlotFacts Gigabit(uint32_t m, uint32_t media = kUnknownMedia, uint32_t phy = 0) {
    DgnSlotFacts f = {};
    f.MacType = m;
    f.InitFlags = media == kUnknownMedia ? kRepairFlags : kTestFlags;
    f.Media = media;
    f.PhyType = phy;
    return f;
}

// Here the flags are an argument of their own and the medium stays unknown even with bit 31,
// unlike in Gigabit(). The PHY type, the physical layers and the virtual function flag are what
// the copper and optics cases vary.
DgnSlotFacts TenGigabit(uint32_t t, uint32_t flags = kRepairFlags, uint32_t phy = 0,
                        uint32_t layers = 0, bool vf = false) {
    DgnSlotFacts f = {};
    f.MacType = t;
    f.InitFlags = flags;
    f.Media = kUnknownMedia;
    f.PhyType = phy;
    f.PhysicalLayers = layers;
    f.VirtualFunction = vf ? 1 : 0;
    return f;
}

// The MAC type and flags are fixed, so when two cases get different answers for the same slot, the
// device id is the cause.
DgnSlotFacts FortyGigabit(uint16_t device) {
    DgnSlotFacts f = {};
    f.MacType = FTY_CORE_MAC_TYPE_ZORVA;
    f.InitFlags = kRepairFlags;
    f.Media = kUnknownMedia;
    f.DeviceId = device;
    return f;
}

// Checks the tables themselves rather than a choice, so a new row is covered without a new case
// here.
TEST(FamilySlots, EveryRowNamesASlotThatIsEverFilled) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        for (size_t i = 0; i < family.count; ++i) {
            const DgnSlotRule& rule = family.rules[i];
            EXPECT_GE(rule.Slot, DGN_FIRST_TEST_SLOT);
            EXPECT_LE(rule.Slot, DGN_LAST_TEST_SLOT);
            // These three numbers lie inside the permitted range but must not appear in a rule, so
            // the two range checks above do not cover them.
            EXPECT_TRUE(rule.Slot != 12 && rule.Slot != 42 && rule.Slot != 65) << rule.Name;
            // Must stay ahead of the strcmp below, which cannot take a null name.
            ASSERT_NE(rule.Name, nullptr);
            // A row named "-" must have a null function, since it empties its slot. The reverse is
            // not required: a row with a real name may have a null function.
            EXPECT_EQ(rule.Function == nullptr || std::strcmp(rule.Name, "-") != 0, true);
        }
        // The two hooks are always there, and they are in the build.
        const DgnSlotFacts none = {};
        // The facts are all zero and the record starts empty for each hook, so a hook row that
        // depended on a MAC type, a flag or a medium being non-zero would leave the pointer null
        // here.
        for (uint32_t hook : {9u, 14u}) {
            DGN_TEST_FUNCTIONS slots = {};
            _DgnApplySlotRules(family.rules, family.count, none, &slots);
            // Reads the record as an array of pointers, with DGN_FIRST_TEST_SLOT at index 0. This
            // holds only while the record is nothing but pointer-sized members in slot order; a
            // member of another size, or one out of order, would make the index name the wrong
            // slot.
            EXPECT_NE(reinterpret_cast<void* const*>(&slots)[hook - DGN_FIRST_TEST_SLOT], nullptr);
        }
    }
}

// Limits by MAC id are pinned from both sides with neighbouring ids. Slot 53 is empty for id 19
// and filled for 20, slot 25 changes function between 59 and 60, and slot 17 is filled for 65 and
// empty for 66. When a limit in the rows moves, both neighbours need to move with it.
TEST(FamilySlots, GigabitChoicesByMacIdPhyAndMedium) {
    ExpectChoices(
        kFamilies[0],
        {
            // Opened as the repair programs open it: the medium is not asked, so the port gets the
            // transceiver loopback and no cable or TDR test.
            {"repair open", Gigabit(62), 24, "_DgnGbmTestTcvrLoopback"},
            {"repair open", Gigabit(62, kUnknownMedia, gqb_phy_rimb_2), 45, nullptr},
            {"repair open", Gigabit(62, kUnknownMedia, gqb_phy_rimb_2), 83, nullptr},
            {"repair open", Gigabit(62, kUnknownMedia, gqb_phy_rimb_2), 60, nullptr},
            {"repair open, MAC id 8", Gigabit(8), 24, "_DgnGbmTestPhyLoopback"},
            // Copper: the cable test of the PHY type, no transceiver loopback.
            {"copper p4", Gigabit(62, 0, gqb_phy_rimb_2), 24, nullptr},
            {"copper p4", Gigabit(62, 0, gqb_phy_rimb_2), 45, "_DgnGbmTovinGetCableQuality"},
            {"copper p4", Gigabit(62, 0, gqb_phy_rimb_2), 83, "_DgnGbmTdrTest"},
            {"copper p6", Gigabit(62, 0, gqb_phy_rimb_3), 61, "_DgnGbmTestLinkDisconnect"},
            {"copper m7", Gigabit(7, 0, gqb_phy_gorlu), 45, "_DgnM88GetCableQuality"},
            {"copper m7", Gigabit(7, 0, gqb_phy_gorlu), 83, "_DgnM88TdrTest"},
            {"copper p5", Gigabit(40, 0, gqb_phy_gorlu), 45, "_DgnGbm88EC022GetCableQuality"},
            {"copper p8", Gigabit(40, 0, gqb_phy_qm), 45, "_DgnGbmQmGetCableQuality"},
            {"p8 on fibre", Gigabit(40, 1, gqb_phy_qm), 60, "_DgnGbmTestPhyPowerDown"},
            {"copper p12", Gigabit(40, 0, 12), 45, "_DgnVzkLsiGetCableQuality"},
            {"copper p9", Gigabit(40, 0, gqb_phy_vzk9), 45, "_DgnVzkAthGetCableQuality"},
            {"copper p7", Gigabit(66, 0, gqb_phy_palq), 45, "_DgnPalqGetCableQuality"},
            {"copper p7", Gigabit(66, 0, gqb_phy_palq), 83, "_DgnPalqTestTdr"},
            {"copper p3", Gigabit(40, 0, 3), 45, nullptr},
            // From MAC id 67 every copper port takes the same cable and TDR test.
            {"copper p7 m67", Gigabit(67, 0, gqb_phy_palq), 45, "_DgnM88GetCableQuality"},
            {"copper p7 m67", Gigabit(67, 0, gqb_phy_palq), 83, "_DgnGbmTdrTest"},
            {"copper p3 m67", Gigabit(67, 0, 3), 45, "_DgnM88GetCableQuality"},
            // By MAC id.
            {"m6", Gigabit(6), 22, nullptr},
            {"m19", Gigabit(19), 53, nullptr},
            {"m20", Gigabit(20), 53, "_DgnGenericTestVlan"},
            {"m52", Gigabit(52), 53, "_DgnGenericTestVlanStripping"},
            {"m52", Gigabit(52), 51, "_DgnGbmTestCircuitBreaker"},
            {"m40", Gigabit(40), 51, nullptr},
            {"m59", Gigabit(59), 25, "_DgnGbmTestRegisters"},
            {"m60", Gigabit(60), 25, "_DgnGbmTestRegistersAfterReset"},
            {"m65", Gigabit(65), 17, "_DgnGbmFiveTupleSetup"},
            {"m66", Gigabit(66), 17, nullptr},
            {"m67", Gigabit(67), 55, "_DgnGenericTestQsplit"},
            {"m68", Gigabit(68), 55, nullptr},
            {"m68", Gigabit(68), 104, "_DgnSabriQavTestsEngine"},
            {"m64", Gigabit(64), 99, nullptr},
            {"m65", Gigabit(65), 98, "_DgnGbmTestOverheatingAlarms"},
            // Parts without an EEPROM of their own to test.
            {"m69", Gigabit(69), 37, "-"},
            {"m67", Gigabit(67), 37, "_DgnGbmTestEeprom"},
        });
    // Both are MAC id 68 with the repair flags, so only FlashMode separates them: with 2 the rows
    // must empty slot 37 again, with 1 the EEPROM test must stay there.
    DgnSlotFacts flashless = Gigabit(68), withFlash = Gigabit(68);
    flashless.FlashMode = 2;
    withFlash.FlashMode = 1;
    // TimeSync is a fact of its own, not derived from the MAC id: id 30 gets slot 38 with it set,
    // while a plain Gigabit(30), where it is 0, leaves slot 39 empty.
    DgnSlotFacts timeSync = Gigabit(30);
    timeSync.TimeSync = 1;
    ExpectChoices(kFamilies[0],
                  {
                      {"m68 without flash", flashless, 37, "-"},
                      {"m68 with flash", withFlash, 37, "_DgnGbmTestEeprom"},
                      {"time sync", timeSync, 38, "_DgnGenericTestTimesyncMasterMode"},
                      {"no time sync", Gigabit(30), 39, nullptr},
                  });
}

// The cases by MAC type use the repair flags, so those slots must be filled without bit 31, while
// the PHY cases need it. In the optics pair only the layer value changes: 0x40 brings the serial
// link test into slot 45 and 0x4 leaves it empty. The virtual function has bit 31, a copper PHY
// and layer 0x40, each of which goes with a filled slot 45 elsewhere in this list, and must still
// get nothing.
TEST(FamilySlots, TenGigabitChoicesByMacTypeAndCopperPhy) {
    ExpectChoices(
        kFamilies[1],
        {
            // Opened without bit 31, the port keeps the copper PHY slots empty.
            {"repair open", TenGigabit(0x30002, kRepairFlags, TENX_PHY_TNX), 20, nullptr},
            {"repair open", TenGigabit(0x30002, kRepairFlags, TENX_PHY_TNX), 45, nullptr},
            {"repair open", TenGigabit(0x30002, kRepairFlags, TENX_PHY_TNX), 97, nullptr},
            {"copper p2", TenGigabit(0x30002, kTestFlags, TENX_PHY_TNX), 45,
             "_DgnTenxGetCableQuality"},
            {"copper p2", TenGigabit(0x30002, kTestFlags, TENX_PHY_TNX), 20,
             "_DgnTenxTestPhyLoopback"},
            {"copper p3", TenGigabit(0x30004, kTestFlags, TENX_PHY_BASE_T_1), 45,
             "_DgnTenxGetCableQualityAq"},
            {"copper p6", TenGigabit(0x30004, kTestFlags, TENX_PHY_BASE_T_2), 97,
             "_DgnTenxTestOverheat"},
            {"SR optics", TenGigabit(0x30004, kTestFlags, TENX_PHY_SFP_KORVASH, 0x40), 45,
             "_DgnTenxGetCableQualitySerialLink"},
            {"SR optics", TenGigabit(0x30004, kTestFlags, TENX_PHY_SFP_KORVASH, 0x40), 20, nullptr},
            {"no serial layer", TenGigabit(0x30004, kTestFlags, TENX_PHY_SFP_KORVASH, 0x4), 45,
             nullptr},
            {"virtual function", TenGigabit(0x30064, kTestFlags, TENX_PHY_TNX, 0x40, true), 45,
             nullptr},
            // By MAC type.
            {"Tarka", TenGigabit(0x30001), 25, "_DgnTenxTestRegistersTarka"},
            {"Tarke", TenGigabit(0x30002), 25, "_DgnTenxTestRegistersTarke"},
            {"third", TenGigabit(0x30003), 25, "_DgnTenxTestRegisters"},
            {"Tarka", TenGigabit(0x30001), 56, "_DgnGenericTestDceArbiter"},
            {"Tarke", TenGigabit(0x30002), 56, "_DgnTenxTestDceArbiter"},
            {"Tarka", TenGigabit(0x30001), 57, "_DgnTenxTestRxQueuesTarka"},
            {"Tarka", TenGigabit(0x30001), 62, nullptr},
            {"Tarke", TenGigabit(0x30002), 17, "_DgnTenxFiveTupleSetup"},
            {"fourth", TenGigabit(0x30004), 17, nullptr},
            {"third", TenGigabit(0x30003), 59, "_DgnTenxTestNfs"},
            {"fourth", TenGigabit(0x30004), 59, nullptr},
            {"Tarka", TenGigabit(0x30001), 69, nullptr},
            {"third", TenGigabit(0x30003), 69, "_DgnGenericTestTimeSync"},
            {"fourth", TenGigabit(0x30004), 69, "_DgnTenxTestTimeSync"},
            {"Yimda", TenGigabit(0x30005), 67, "_DgnGenericTestBcnTx"},
            {"Yimda", TenGigabit(0x30005), 77, "_DgnTenxTestNvmAutoload"},
            {"sixth", TenGigabit(0x30006), 67, nullptr},
            {"sixth", TenGigabit(0x30006), 77, nullptr},
            {"third", TenGigabit(0x30003), 91, nullptr},
            {"third", TenGigabit(0x30003), 102, "_DgnTenxTestShadowRam"},
            {"third", TenGigabit(0x30003), 103, nullptr},
            {"fourth", TenGigabit(0x30004), 107, "_DgnTenxAddCloudFilters"},
        });
}

// Slots 45 and 98 depend on the board: FTY_DEVID_VORN_1 gets the cable test and no alarm test,
// FTY_DEVID_PHYEEPROM gets the alarm test. Slots 38 and 108 are checked on a board that has no
// cable test.
TEST(FamilySlots, FortyGigabitChoicesByDeviceId) {
    ExpectChoices(
        kFamilies[2],
        {
            {"copper board", FortyGigabit(FTY_DEVID_VORN_1), 45, "_DgnFtyGetCableQualityAq"},
            {"copper board", FortyGigabit(FTY_DEVID_PHYFLASH_2), 45, "_DgnFtyGetCableQualityAq"},
            {"copper board", FortyGigabit(FTY_DEVID_VORN_1), 98, nullptr},
            {"alarm board", FortyGigabit(FTY_DEVID_PHYEEPROM), 98, "_DgnFtyTestHwAlarms"},
            {"alarm board", FortyGigabit(FTY_DEVID_ZORVA_BACKPLANE), 45, nullptr},
            {"SFP board", FortyGigabit(FTY_DEVID_ZORVA_SFP), 45, nullptr},
            {"SFP board", FortyGigabit(FTY_DEVID_ZORVA_SFP), 38,
             "_DgnGenericTestTimesyncMasterMode"},
            {"SFP board", FortyGigabit(FTY_DEVID_ZORVA_SFP), 108,
             "_DgnFtyRemoveFiltersForTunneledPackets"},
            {"SFP board", FortyGigabit(FTY_DEVID_ZORVA_SFP), 11, nullptr},
        });
}

// ---- The hooks on an open record ------------------------------------------------------------

DgnSlotFacts SmallFamily(uint32_t macType, uint32_t flags) {
    // Everything not set here stays zero, including the PHY type and the device id, and the medium
    // is unknown even when the flags have bit 31. A rule for these families that came to depend on
    // one of those facts would need a helper that sets it.
    DgnSlotFacts f = {};
    f.MacType = macType;
    f.InitFlags = flags;
    f.Media = kUnknownMedia;
    return f;
}

// The 10/100 cable cases surround the range: 0x1000F and 0x10010 get the tests with the repair
// flags, while 0x1000E and 0x10011 get none even with bit 31. That shows the MAC type deciding,
// not the way the record was opened.
TEST(FamilySlots, TheSmallFamiliesChoicesAndTheirOneConditionEach) {
    // 10/100: the cable tests only for the two MAC types whose PHY measures the cable; the plain
    // engines in slots 4 and 5, one preconfigured loopback in slots 49 and 50.
    ExpectChoices(
        kFamilies[3],
        {
            {"cable PHY", SmallFamily(0x1000F, kRepairFlags), 45, "_DgnPalqGetCableQuality"},
            {"cable PHY", SmallFamily(0x10010, kRepairFlags), 83, "_DgnPalqTestTdr"},
            {"other PHY", SmallFamily(0x1000E, kTestFlags), 45, nullptr},
            {"other PHY", SmallFamily(0x10011, kTestFlags), 83, nullptr},
            {"any", SmallFamily(0x10001, kRepairFlags), 4, "_DgnGenericTransmitAndReceive"},
            {"any", SmallFamily(0x10001, kRepairFlags), 5, "_DgnTransmit"},
            {"any", SmallFamily(0x10001, kRepairFlags), 50, "_DgnFqmPreconfiguredLoopbackTest"},
        });
    // Bit 31 is set here, yet slot 20 stays empty: the flag that brings the iWARP port its PHY
    // loopback brings none to this family.
    ExpectChoices(kFamilies[4],
                  {
                      {"any", SmallFamily(0x20001, kTestFlags), 22, "_DgnTqmTestMacLoopback"},
                      {"any", SmallFamily(0x20001, kTestFlags), 20, nullptr},
                      {"any", SmallFamily(0x20001, kTestFlags), 32, nullptr},
                  });
    // iWARP: the PHY loopback only on a record opened for transmit and receive.
    ExpectChoices(
        kFamilies[5],
        {
            {"test open", SmallFamily(0x40001, kTestFlags), 20, "_DgnWrpTestPhyLoopback"},
            {"repair open", SmallFamily(0x40001, kRepairFlags), 20, nullptr},
            {"any", SmallFamily(0x40001, kRepairFlags), 10, nullptr},
            {"any", SmallFamily(0x40001, kRepairFlags), 82, "_DgnWrpTestExternalLoopback"},
        });
    // The flash test of this family is in slot 106, and slot 37, where the gigabit rows put their
    // EEPROM test, must stay empty. In the same way its loopback is in slot 23 and not in 22.
    ExpectChoices(kFamilies[6],
                  {
                      {"any", SmallFamily(0x60001, kRepairFlags), 23, "_DgnSwqTestSwitchLoopback"},
                      {"any", SmallFamily(0x60001, kRepairFlags), 106, "_DgnSwqTestFlash"},
                      {"any", SmallFamily(0x60001, kRepairFlags), 37, nullptr},
                      {"any", SmallFamily(0x60001, kRepairFlags), 22, nullptr},
                  });
}

// Uses one set of facts, with MAC type 0, for every family, so a shared engine that was made to
// depend on a particular MAC type would show up as missing.
TEST(FamilySlots, EveryFamilyStartsFromTheSharedEnginesAndMayReplaceOne) {
    // The 10/100 port replaces both same-packet engines, the iWARP port the one that also
    // receives; every other shared slot keeps the generic engine on every family.
    const DgnSlotFacts facts = SmallFamily(0, kTestFlags);
    for (size_t f = 0; f < std::size(kFamilies); ++f) {
        // 3 and 5 are the positions of 10/100 and iWARP in kFamilies.
        const char* sameTxRx = f == 3   ? "_DgnGenericTransmitAndReceive"
                               : f == 5 ? "_DgnWrpTransmitAndReceiveSamePacket"
                                        : "_DgnGenericTransmitAndReceiveSamePacket";
        ExpectChoices(kFamilies[f], {
                                        {"any", facts, 4, sameTxRx},
                                        {"any", facts, 5,
                                         f == 3 ? "_DgnTransmit" : "_DgnGenericTransmitSamePacket"},
                                        {"any", facts, 29, "_DgnGenericTestTransmit"},
                                        {"any", facts, 36, "_DgnGenericTestResponder"},
                                        {"any", facts, 41, "_DgnGenericTestTransmitAndDumpReceive"},
                                        {"any", facts, 78, "_DgnGenericCalculateThroughput"},
                                    });
        // What the record's slots get is what the names say.
        DGN_TEST_FUNCTIONS slots = {};
        // ExpectChoices() compares only names, and a row's name and its function are separate
        // members. Applying the same rows to a record and comparing pointers ties the two together
        // for the engines expected above in slots 29 and 78.
        _DgnApplySlotRules(kFamilies[f].rules, kFamilies[f].count, facts, &slots);
        EXPECT_EQ(slots.DgnFuncTestTransmit, _DgnGenericTestTransmit) << kFamilies[f].name;
        EXPECT_EQ(slots.DgnFuncGetThroughput, _DgnGenericCalculateThroughput) << kFamilies[f].name;
    }
}

// Each case gets a machine of its own, so no mode or family block is carried from one module to
// the next.
TEST(FamilyHooks, TheTestLoopbackModeAndTheFamilyBlockOfAnOpenRecord) {
    struct Case {
        uint32_t module;
        uint32_t mode;  // opened as the repair programs open
    };
    // The test family's MAC type is none of the families' own: the gigabit port keeps PHY
    // loopback, the 10 GbE port transceiver loopback (no bit 31), the 40 GbE port MAC loopback;
    // the 10/100 and iWARP hooks leave the mode as it was without bit 31, the first-generation
    // 10 GbE port loops at the MAC, the switch host in the switch.
    constexpr uint32_t kUnchanged = 0x55;
    // These are module numbers, which order the families differently from kFamilies: 1 is 10/100,
    // 2 the first-generation 10 GbE, 3 the 10 GbE, 4 iWARP and 5 the 40 GbE; only 0 and 6 agree
    // with the positions there.
    const Case cases[] = {{0, PAX_LOOPBACK_MODE_PHY},   {3, PAX_LOOPBACK_MODE_TRANSCEIVER},
                          {5, PAX_LOOPBACK_MODE_MAC},   {1, kUnchanged},
                          {2, PAX_LOOPBACK_MODE_MAC},   {4, kUnchanged},
                          {6, PAX_LOOPBACK_MODE_SWITCH}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        dgntest::Machine machine(c.module);
        ASSERT_TRUE(machine.ok());
        DGN_ADAPTER_LIST_ELEMENT* head = nullptr;
        ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &head), PAX_SUCCESS);
        DGN_ADAPTER_NODE* node = DgnGetNthAdapter(head, 0);
        // Set before the open, so that a hook that leaves the mode alone can be told from one that
        // writes a mode: the first kind still shows 0x55 afterwards.
        node->DefaultLoopbackMode = kUnchanged;
        ASSERT_EQ(DgnInitializeAdapter(kRepairFlags, node), PAX_SUCCESS);
        EXPECT_EQ(node->DefaultLoopbackMode, c.mode);
        EXPECT_NE(node->FamilyScratch, nullptr);
        // The hook takes the flags as an argument, so it can be called again on the record that is
        // already open; the mode must then move from transceiver to MAC.
        if (c.module == 3) {
            // With bit 31: MAC loopback (PHY loopback is not among its tests).
            ASSERT_EQ(_DgnTenxPostInitializeHook(node, kTestFlags), PAX_SUCCESS);
            EXPECT_EQ(node->DefaultLoopbackMode, PAX_LOOPBACK_MODE_MAC);
        }
        // A second open without a release gets a block of its own; the first is freed.
        ASSERT_EQ(DgnInitializeAdapter(kRepairFlags, node), PAX_SUCCESS);
        EXPECT_NE(node->FamilyScratch, nullptr);
        // The release comes before the list is freed because the node belongs to the list: its
        // FamilyScratch can only be checked for null while the node still exists.
        EXPECT_EQ(DgnReleaseAdapter(node), PAX_SUCCESS);
        EXPECT_EQ(node->FamilyScratch, nullptr);
        EXPECT_EQ(DgnFreeAdapterList(&head), PAX_SUCCESS);
    }
    // Initialize hooks must refuse a null node with an error, whereas the post-initialize hooks
    // below must accept one and report success. Each loop runs over a braced list, which compiles
    // only if all the hooks in it have the same signature.
    for (auto hook : {_DgnGbmInitializeHook, _DgnTenxInitializeHook, _DgnFtyInitializeHook,
                      _DgnFqmInitializeHook, _DgnTqmInitializeHook, _DgnWrpInitializeHook,
                      _DgnSwqInitializeHook})
        EXPECT_EQ(hook(nullptr), PAX_INVALID_PARAMETER);
    for (auto hook :
         {_DgnGbmPostInitializeHook, _DgnTenxPostInitializeHook, _DgnFtyPostInitializeHook,
          _DgnFqmPostInitializeHook, _DgnTqmPostInitializeHook, _DgnWrpPostInitializeHook,
          _DgnSwqPostInitializeHook})
        EXPECT_EQ(hook(nullptr, kTestFlags), PAX_SUCCESS);
}

// ---- A gigabit port of the simulated controller -----------------------------------------------

class GigabitPortSlots : public gbmtest::GbmFixture {};

// Connects the hand-written facts of the other tests to a real source: the values come from an
// open simulated port and are compared with what the library reports for it. The steps build on
// each other, since the port's state is changed along the way and not restored.
TEST_F(GigabitPortSlots, TheFactsComeFromThePortAndTheMediumOnlyWhenAsked) {
    ASSERT_EQ(OpenPort(gbmtest::Port{}), PAX_SUCCESS);
    // This node does not come from an adapter list. make_unique value-initializes it, and the test
    // sets only the handle and the flags before the first gather call.
    auto node = std::make_unique<DGN_ADAPTER_NODE>();
    node->AdapterHandle = handle();

    node->InitFlags = kRepairFlags;
    // Passed in without being set, so the gather call has to write every fact that is read
    // afterwards.
    DgnSlotFacts repair;
    _DgnGbmGatherSlotFacts(node.get(), &repair);
    EXPECT_EQ(repair.MacType, gbmtest::Port{}.macType);
    EXPECT_EQ(repair.Media, kUnknownMedia);

    // Only the flags change between the two gather calls: the MAC type must stay the same, and the
    // medium must turn from 0xFFFF into what PaxGetMediaType reports.
    node->InitFlags = kTestFlags;
    DgnSlotFacts test;
    _DgnGbmGatherSlotFacts(node.get(), &test);
    EXPECT_EQ(test.MacType, repair.MacType);
    EXPECT_EQ(test.Media, PaxGetMediaType(handle()));
    EXPECT_EQ(test.PhyType, _PaxGbmHw(handle())->phy.type);

    // The record's slots are those the rows choose, the hooks among them.
    ASSERT_EQ(_DgnGbmInitializeFunctionTable(node.get()), PAX_SUCCESS);
    EXPECT_EQ(node->TestFunctions.DgnFuncInitializeHook, _DgnGbmInitializeHook);
    EXPECT_EQ(node->TestFunctions.DgnFuncPostInitializeHook, _DgnGbmPostInitializeHook);
    // The node's own InitFlags still hold the test flags from above. What changes between these
    // first two hook calls is the argument.
    ASSERT_EQ(_DgnGbmPostInitializeHook(node.get(), kRepairFlags), PAX_SUCCESS);
    EXPECT_EQ(node->DefaultLoopbackMode, PAX_LOOPBACK_MODE_PHY);
    // With bit 31 a copper port that lists PHY loopback keeps it; one whose PHY reset the
    // manageability blocks lists no PHY loopback and uses MAC loopback, unless the family's tests
    // run short.
    ASSERT_EQ(_DgnGbmPostInitializeHook(node.get(), kTestFlags), PAX_SUCCESS);
    EXPECT_EQ(node->DefaultLoopbackMode, PAX_LOOPBACK_MODE_PHY);
    // These are the flags of the open port, not those of the node that were set earlier.
    adapter()->InitFlags |= 0x10;
    uint32_t manc = 0;
    ASSERT_EQ(PaxReadMacRegister32(handle(), 0x5820, &manc), PAX_SUCCESS);
    // Adds bit 18 (0x40000) to the value just read, so the other bits of the register keep their
    // state. The assertion after it makes sure that the port now reports the PHY reset as blocked;
    // without that, the MAC loopback expected next would have no cause.
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x5820, manc | 1u << 18), PAX_SUCCESS);
    ASSERT_TRUE(PaxIsPhyResetBlocked(handle()));
    ASSERT_EQ(_DgnGbmPostInitializeHook(node.get(), kTestFlags), PAX_SUCCESS);
    EXPECT_EQ(node->DefaultLoopbackMode, PAX_LOOPBACK_MODE_MAC);
    // The reset is still blocked at this point, and it has to be: on an unblocked port the hook
    // already chose PHY loopback, so the last expectation would prove nothing about ShortRunTests.
    _PaxGbmPrivate(handle())->ShortRunTests = 1;
    ASSERT_EQ(_DgnGbmPostInitializeHook(node.get(), kTestFlags), PAX_SUCCESS);
    EXPECT_EQ(node->DefaultLoopbackMode, PAX_LOOPBACK_MODE_PHY);
}

}  // namespace
