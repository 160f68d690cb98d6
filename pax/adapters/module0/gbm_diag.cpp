// The 1 GbE test slots: which test each slot of a gigabit adapter's record gets, by the
// adapter's MAC id, PHY type, medium and features, and the test loopback mode its tests use.
// The initialiser asks the adapter library a few questions and stores function addresses; it
// touches no register itself.
#include "pax/adapters/module0/gbm_diag.h"

#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgneee.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfeaturetests.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnqueuetests.h"
#include "dgn/src/dgnrxsteering.h"
#include "dgn/src/dgnsecurity.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntimesync.h"
#include "dgn/src/dgnvlan.h"
#include "pax/adapters/module0/gbm_breaker_diag.h"
#include "pax/adapters/module0/gbm_cable_diag.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/adapters/module0/gbm_health_diag.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/adapters/module0/gbm_interrupt_diag.h"
#include "pax/adapters/module0/gbm_memory_diag.h"
#include "pax/adapters/module0/gbm_phy_diag.h"
#include "pax/adapters/module0/gbm_qav_diag.h"
#include "pax/adapters/module0/gbm_rmx_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kMediaUnknown = 0xFFFF;
constexpr uint32_t kMediaCopper = 0;
constexpr uint32_t kTimeSyncFeatures = 0x8010000;
constexpr uint32_t kNoFlashBehindThePart = 2;
constexpr int32_t kSgmiiLinkMode = 3;

// The family's private block, when the adapter is one the gigabit module opened (another
// family's block, as a test family placed at the module's index keeps, is not read).
PaxGbmPrivateBlock* GigabitBlock(PaxAdapterHandle handle) {
    return _DgnGbmBlock(handle);
}

bool LanOnMotherboard(uint32_t m) {
    return m >= GQB_LIB_LOM_FIRST && m <= GQB_LIB_LOM_LAST;
}

bool Copper(const DgnSlotFacts& f) {
    return f.Media == kMediaCopper;
}

// The row of the cable-test table a copper port takes (the first that matches), 0 for none.
enum CableRow : uint32_t { kNoCable, kTovin, kM88, kGorlu, kQm, kFelm, kVzk9, kPalq };
uint32_t CableRowOf(const DgnSlotFacts& f) {
    if (!Copper(f)) return kNoCable;
    const uint32_t m = f.MacType, p = f.PhyType;
    if (p == gqb_phy_rimb_2 || p == gqb_phy_rimb_3) return kTovin;
    if (m == GQB_LIB_DORMA || m == GQB_LIB_DORPI || m == GQB_LIB_FELKE) return kM88;
    if (p == gqb_phy_gorlu) return kGorlu;
    if (p == gqb_phy_qm) return kQm;
    if (p >= gqb_phy_felma && p <= gqb_phy_felme) return kFelm;
    if (p == gqb_phy_vzk9) return kVzk9;
    if (p == gqb_phy_palq) return kPalq;
    return kNoCable;
}

template <uint32_t Row>
bool Cable(const DgnSlotFacts& f) {
    return CableRowOf(f) == Row;
}
bool GbmTdr(const DgnSlotFacts& f) {
    const uint32_t row = CableRowOf(f);
    return row != kNoCable && row != kM88 && row != kPalq;
}
// The later parts measure every copper cable the same way, whatever the table chose.
bool LateCopper(const DgnSlotFacts& f) {
    return Copper(f) && f.MacType >= GQB_LIB_TELVO;
}
bool From(const DgnSlotFacts& f, uint32_t m) {
    return f.MacType >= m;
}

}  // namespace

const DgnSlotRule DgnGbmSlotRules[] = {
    DGN_SLOT_RULE(DgnFuncLoopback, _DgnGbmLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncSetLinkSpeedForTest, _DgnGbmSetLinkSpeedForTest, nullptr),
    DGN_SLOT_RULE(DgnFuncUpdateStatistics, _DgnGbmUpdateStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncInitializeHook, _DgnGbmInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncGetDefaultLinkSettings, _DgnGbmGetDefaultLinkSettings, nullptr),
    DGN_SLOT_RULE(DgnFuncGetIeeeStatistics, _DgnGbmGetIeeeStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncCheckRxChecksumDescriptor, _DgnGbmCheckRxChecksumDescriptor, nullptr),
    DGN_SLOT_RULE(DgnFuncPostInitializeHook, _DgnGbmPostInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncIovMailbox, _DgnGbmTestIovMailbox, nullptr),
    DGN_SLOT_RULE(DgnFuncSctpCrcCheck, _DgnGbmSctpCrcCheck,
                  [](const DgnSlotFacts& f) { return From(f, GQB_LIB_FELME); }),
    DGN_SLOT_RULE(DgnFuncFiveTupleSetup, _DgnGbmFiveTupleSetup,
                  [](const DgnSlotFacts& f) {
                      return f.MacType == GQB_LIB_FELME || f.MacType == GQB_LIB_TELVA;
                  }),
    DGN_SLOT_RULE(DgnFuncSetupQsplitForTest, _DgnGenericSetupQsplitForTest, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLoopback, _DgnGbmTestLoopbackMode, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPhyLoopback, _DgnGbmTestPhyLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestMacLoopback, _DgnGbmTestMacLoopback,
                  [](const DgnSlotFacts& f) { return f.MacType != GQB_LIB_DORPE; }),
    DGN_SLOT_RULE(DgnFuncTestTcvrLoopback, _DgnGbmTestPhyLoopback,
                  [](const DgnSlotFacts& f) { return !Copper(f) && f.MacType == GQB_LIB_DORPI; }),
    DGN_SLOT_RULE(DgnFuncTestTcvrLoopback, _DgnGbmTestTcvrLoopback,
                  [](const DgnSlotFacts& f) { return !Copper(f) && f.MacType != GQB_LIB_DORPI; }),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnGbmTestRegisters,
                  [](const DgnSlotFacts& f) { return f.MacType < GQB_LIB_FELKO; }),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnGbmTestRegistersAfterReset,
                  [](const DgnSlotFacts& f) { return From(f, GQB_LIB_FELKO); }),
    DGN_SLOT_RULE(DgnFuncTestInterrupt, _DgnGbmTestInterrupt, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFifo, _DgnGenericTestFifo, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLink, _DgnGenericTestLink, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedTransmit, _DgnGenericForcedSpeedTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedReceive, _DgnGenericForcedSpeedReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTestEeprom, _DgnGbmTestEeprom, nullptr),
    DGN_SLOT_RULE(DgnFuncTimesyncMaster, _DgnGenericTestTimesyncMasterMode,
                  [](const DgnSlotFacts& f) { return f.TimeSync != 0; }),
    DGN_SLOT_RULE(DgnFuncTimesyncSlave, _DgnGenericTestTimesyncSlaveMode,
                  [](const DgnSlotFacts& f) { return f.TimeSync != 0; }),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnGbmTovinGetCableQuality, Cable<kTovin>),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnM88GetCableQuality, Cable<kM88>),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnGbm88EC022GetCableQuality, Cable<kGorlu>),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnGbmQmGetCableQuality, Cable<kQm>),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnVzkLsiGetCableQuality, Cable<kFelm>),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnVzkAthGetCableQuality, Cable<kVzk9>),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnPalqGetCableQuality, Cable<kPalq>),
    DGN_SLOT_RULE(DgnFuncTestFirmwareInterface, _DgnGbmTestFirmwareInterface, nullptr),
    DGN_SLOT_RULE(DgnFuncRunRmxSelfTest, _DgnGbmTestRmx, nullptr),
    DGN_SLOT_RULE(DgnFuncGetRmxStatus, _DgnGbmGetRmxStatus, nullptr),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopback, _DgnGbmPreconfiguredLoopbackTest, nullptr),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopbackVariant, _DgnGbmPreconfiguredTsoLoopbackTest,
                  nullptr),
    DGN_SLOT_RULE(DgnFuncTestCircuitBreaker, _DgnGbmTestCircuitBreaker,
                  [](const DgnSlotFacts& f) {
                      return From(f, GQB_LIB_FELKO) || LanOnMotherboard(f.MacType);
                  }),
    DGN_SLOT_RULE(DgnFuncTestTxChecksumOffload, _DgnGenericTestTxChecksumOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestVlan, _DgnGenericTestVlan,
                  [](const DgnSlotFacts& f) {
                      return From(f, GQB_LIB_FELKA) && !LanOnMotherboard(f.MacType);
                  }),
    DGN_SLOT_RULE(DgnFuncTestVlan, _DgnGenericTestVlanStripping,
                  [](const DgnSlotFacts& f) { return LanOnMotherboard(f.MacType); }),
    DGN_SLOT_RULE(DgnFuncTestQsplit, _DgnGenericTestQsplit,
                  [](const DgnSlotFacts& f) { return f.MacType <= GQB_LIB_TELVO; }),
    DGN_SLOT_RULE(DgnFuncTestDceArbiter, _DgnGenericTestDceArbiter, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxChecksumOffload, _DgnGenericTestRxChecksumOffload, nullptr),
    DGN_SLOT_RULE(
        DgnFuncTestPhyPowerDown, _DgnGbmTestPhyPowerDown,
        [](const DgnSlotFacts& f) { return f.PhyType == gqb_phy_qm || Cable<kTovin>(f); }),
    DGN_SLOT_RULE(
        DgnFuncTestLinkDisconnect, _DgnGbmTestLinkDisconnect,
        [](const DgnSlotFacts& f) { return f.PhyType == gqb_phy_qm || Cable<kTovin>(f); }),
    DGN_SLOT_RULE(DgnFuncTestLanseal, _DgnGenericTestLanseal, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIpSec, _DgnGenericTestIpSec, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIpSecWithTso, _DgnGenericTestIpSecWithTso, nullptr),
    DGN_SLOT_RULE(DgnFuncTestBcnRx, _DgnGenericTestBcnRx, nullptr),
    DGN_SLOT_RULE(DgnFuncTestBcnTx, _DgnGenericTestBcnTx, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTimeSync, _DgnGenericTestTimeSync, nullptr),
    DGN_SLOT_RULE(DgnFuncTestWakeUpFilters, DgnTestWakeUpFilters,
                  [](const DgnSlotFacts& f) { return From(f, GQB_LIB_FELME); }),
    DGN_SLOT_RULE(DgnFuncTestSctpTxCrc, _DgnGenericTestSctpTxCrc,
                  [](const DgnSlotFacts& f) { return From(f, GQB_LIB_FELME); }),
    DGN_SLOT_RULE(DgnFuncTestSctpRxCrc, _DgnGenericTestSctpRxCrc,
                  [](const DgnSlotFacts& f) { return From(f, GQB_LIB_FELME); }),
    DGN_SLOT_RULE(DgnFuncTestRxFilters, _DgnGenericTestRxFilters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFlashSecurity, DgnGenericTestFlashSecurity,
                  [](const DgnSlotFacts& f) { return f.MacType == GQB_LIB_SABRI; }),
    DGN_SLOT_RULE(DgnFuncGet64BitTxCounter, _DgnGbmGet64BitTxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitRxCounter, _DgnGbmGet64BitRxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGetSupportedLinkModes, _DgnGbmGetSupportedTests, nullptr),
    DGN_SLOT_RULE(DgnFuncTestExternalLoopback, _DgnGbmTestExternalLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTdr, _DgnGbmTdrTest, GbmTdr),
    DGN_SLOT_RULE(DgnFuncTestTdr, _DgnM88TdrTest, Cable<kM88>),
    DGN_SLOT_RULE(DgnFuncTestTdr, _DgnPalqTestTdr, Cable<kPalq>),
    DGN_SLOT_RULE(DgnFuncTestFiveTupleFilters, _DgnGenericTestFiveTupleFilters,
                  [](const DgnSlotFacts& f) {
                      return f.MacType == GQB_LIB_FELME || f.MacType == GQB_LIB_TELVA;
                  }),
    DGN_SLOT_RULE(DgnFuncTestRss, _DgnGenericTestRssOffload,
                  [](const DgnSlotFacts& f) { return From(f, GQB_LIB_FELME); }),
    DGN_SLOT_RULE(DgnFuncTestMsiXInterrupts, _DgnGbmTestMsiXInterrupts, nullptr),
    DGN_SLOT_RULE(DgnFuncTestHwAlarms, _DgnGbmTestOverheatingAlarms,
                  [](const DgnSlotFacts& f) {
                      return f.MacType == GQB_LIB_TELVA || f.MacType == GQB_LIB_TELVO;
                  }),
    DGN_SLOT_RULE(DgnFuncTestEee, DgnGenericTestEee,
                  [](const DgnSlotFacts& f) { return From(f, GQB_LIB_TELVA); }),
    DGN_SLOT_RULE(DgnFuncTestShadowRam, _DgnSabriTestShadowRam,
                  [](const DgnSlotFacts& f) { return f.MacType == GQB_LIB_SABRI; }),
    DGN_SLOT_RULE(DgnFuncTestDmac, _DgnSabriTestDmac,
                  [](const DgnSlotFacts& f) { return f.MacType == GQB_LIB_SABRI; }),
    DGN_SLOT_RULE(DgnFuncTestQav, _DgnSabriQavTestsEngine,
                  [](const DgnSlotFacts& f) { return f.MacType == GQB_LIB_SABRI; }),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnM88GetCableQuality, LateCopper),
    DGN_SLOT_RULE(DgnFuncTestTdr, _DgnGbmTdrTest, LateCopper),
    // Parts without an EEPROM of their own to test.
    DGN_SLOT_EMPTY(DgnFuncTestEeprom,
                   [](const DgnSlotFacts& f) {
                       return f.MacType == GQB_LIB_SABRI_OTP ||
                              (f.MacType == GQB_LIB_SABRI && f.FlashMode == kNoFlashBehindThePart);
                   }),
};
const size_t DgnGbmSlotRuleCount = sizeof DgnGbmSlotRules / sizeof DgnGbmSlotRules[0];

void _DgnGbmGatherSlotFacts(DGN_ADAPTER_NODE* node, DgnSlotFacts* facts) {
    const PaxAdapterHandle handle = node->AdapterHandle;
    PaxGbmPrivateBlock* block = GigabitBlock(handle);
    *facts = {};
    facts->MacType = PaxGetAdapterMacType(handle);
    facts->InitFlags = node->InitFlags;
    facts->PhyType = block != nullptr ? block->Hw.phy.type : 0;
    facts->Media = kMediaUnknown;
    if ((node->InitFlags & DGN_INIT_TEST_RESOURCES) != 0) {
        if (block != nullptr) _PaxGbmInitializePhyParams(PaxGetAdapterStructure(handle));
        facts->PhyType = block != nullptr ? block->Hw.phy.type : 0;
        facts->Media = PaxGetMediaType(handle);
    }
    facts->TimeSync = PaxIsFeatureSupported(handle, kTimeSyncFeatures) ? 1 : 0;
    if (facts->MacType == GQB_LIB_SABRI) facts->FlashMode = PaxGetFlashMode(handle);
}

PaxStatus _DgnGbmInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    DgnSlotFacts facts;
    _DgnGbmGatherSlotFacts(node, &facts);
    _DgnApplySlotRules(DgnGbmSlotRules, DgnGbmSlotRuleCount, facts, &node->TestFunctions);
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_GBM_SCRATCH_SIZE);
}

PaxStatus _DgnGbmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags) {
    if (node == nullptr) return PAX_SUCCESS;
    const PaxAdapterHandle handle = node->AdapterHandle;
    const uint32_t m = PaxGetAdapterMacType(handle);
    uint32_t mode = PAX_LOOPBACK_MODE_PHY;
    if ((initFlags & DGN_INIT_TEST_RESOURCES) != 0) {
        if (!DgnIsLinkModeSupported(node, DGN_TEST_TYPE_PHY_LOOPBACK)) {
            mode = PAX_LOOPBACK_MODE_MAC;
        } else if (PaxGetMediaType(handle) != kMediaCopper) {
            mode = m == GQB_LIB_DORPE || m == GQB_LIB_DORPI ? PAX_LOOPBACK_MODE_PHY
                                                            : PAX_LOOPBACK_MODE_TRANSCEIVER;
        } else {
            const int32_t sgmii = PaxRegisterEnumText(kSgmiiLinkMode, "SGMII");
            mode = static_cast<int32_t>(PaxGetLinkMode(handle)) == sgmii ? PAX_LOOPBACK_MODE_MAC
                                                                         : PAX_LOOPBACK_MODE_PHY;
        }
    }
    const PaxGbmPrivateBlock* block = GigabitBlock(handle);
    if (block != nullptr && block->ShortRunTests != 0) mode = PAX_LOOPBACK_MODE_PHY;
    if (m >= GQB_LIB_WENDALLAN && m <= GQB_LIB_LOM_LAST) mode = PAX_LOOPBACK_MODE_MAC;
    node->DefaultLoopbackMode = mode;
    return PAX_SUCCESS;
}
