// The 1 GbE test slots: which test each slot of a gigabit adapter's record gets, by the
// adapter's MAC id, PHY type, medium and features, and the test loopback mode its tests use.
// The initialiser asks the adapter library a few questions and stores function addresses; it
// touches no register itself.
#include "pax/adapters/module0/gbm_diag.h"

#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnpendingtests.h"
#include "dgn/src/dgnservices.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kGigabitModule = 0;
constexpr uint32_t kMediaUnknown = 0xFFFF;
constexpr uint32_t kMediaCopper = 0;
constexpr uint32_t kTimeSyncFeatures = 0x8010000;
constexpr uint32_t kNoFlashBehindThePart = 2;
constexpr int32_t kSgmiiLinkMode = 3;

// The family's private block, when the adapter is one the gigabit module opened.
PaxGbmPrivateBlock* GigabitBlock(PaxAdapterHandle handle) {
    if (PaxGetAdapterModuleNumber(handle) != kGigabitModule) return nullptr;
    return static_cast<PaxGbmPrivateBlock*>(PaxGetAdapterPrivateData(handle));
}

bool LanOnMotherboard(uint32_t m) {
    return m >= 50 && m <= 57;
}

// Slots 45 and 83 of a copper port, by PHY type, then by MAC id for the later parts.
void InstallCableTests(DGN_TEST_FUNCTIONS& s, uint32_t m, uint32_t p) {
    if (p == gqb_phy_rimb_2 || p == gqb_phy_rimb_3) {
        s.DgnFuncGetCableQuality = _DgnGbmTovinGetCableQuality;
        s.DgnFuncTestTdr = _DgnGbmTdrTest;
        s.DgnFuncTestPhyPowerDown = _DgnGbmTestPhyPowerDown;
        s.DgnFuncTestLinkDisconnect = _DgnGbmTestLinkDisconnect;
    } else if (m == 7 || m == 8 || m == 30) {
        s.DgnFuncGetCableQuality = _DgnM88GetCableQuality;
        s.DgnFuncTestTdr = _DgnM88TdrTest;
    } else if (p == gqb_phy_gorlu) {
        s.DgnFuncGetCableQuality = _DgnGbm88EC022GetCableQuality;
        s.DgnFuncTestTdr = _DgnGbmTdrTest;
    } else if (p == gqb_phy_qm) {
        s.DgnFuncGetCableQuality = _DgnGbmQmGetCableQuality;
        s.DgnFuncTestTdr = _DgnGbmTdrTest;
    } else if (p >= gqb_phy_felma && p <= gqb_phy_felme) {
        s.DgnFuncGetCableQuality = _DgnVzkLsiGetCableQuality;
        s.DgnFuncTestTdr = _DgnGbmTdrTest;
    } else if (p == gqb_phy_vzk9) {
        s.DgnFuncGetCableQuality = _DgnVzkAthGetCableQuality;
        s.DgnFuncTestTdr = _DgnGbmTdrTest;
    } else if (p == gqb_phy_palq) {
        s.DgnFuncGetCableQuality = _DgnPalqGetCableQuality;
        s.DgnFuncTestTdr = _DgnPalqTestTdr;
    }
    if (m >= 67) {
        s.DgnFuncGetCableQuality = _DgnM88GetCableQuality;
        s.DgnFuncTestTdr = _DgnGbmTdrTest;
    }
}

}  // namespace

PaxStatus _DgnGbmInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    DGN_TEST_FUNCTIONS& s = node->TestFunctions;
    const PaxAdapterHandle handle = node->AdapterHandle;
    PaxGbmPrivateBlock* block = GigabitBlock(handle);
    const uint32_t m = PaxGetAdapterMacType(handle);
    const uint32_t p = block != nullptr ? block->Hw.phy.type : 0;
    uint32_t media = kMediaUnknown;
    if ((node->InitFlags & DGN_INIT_TEST_RESOURCES) != 0) {
        if (block != nullptr) _PaxGbmInitializePhyParams(PaxGetAdapterStructure(handle));
        media = PaxGetMediaType(handle);
    }

    s.DgnFuncLoopback = _DgnGbmLoopback;
    s.DgnFuncTransmitAndReceiveSamePacket = _DgnGenericTransmitAndReceiveSamePacket;
    s.DgnFuncTransmitSamePacket = _DgnGenericTransmitSamePacket;
    s.DgnFuncSetLinkSpeedForTest = _DgnGbmSetLinkSpeedForTest;
    s.DgnFuncUpdateStatistics = _DgnGbmUpdateStatistics;
    s.DgnFuncInitializeHook = _DgnGbmInitializeHook;
    s.DgnFuncGetDefaultLinkSettings = _DgnGbmGetDefaultLinkSettings;
    s.DgnFuncGetIeeeStatistics = _DgnGbmGetIeeeStatistics;
    s.DgnFuncCheckRxChecksumDescriptor = _DgnGbmCheckRxChecksumDescriptor;
    s.DgnFuncPostInitializeHook = _DgnGbmPostInitializeHook;
    s.DgnFuncIovMailbox = _DgnGbmTestIovMailbox;
    s.DgnFuncSetupQsplitForTest = _DgnGenericSetupQsplitForTest;
    s.DgnFuncTestLoopback = _DgnGbmTestLoopbackMode;
    s.DgnFuncTestPhyLoopback = _DgnGbmTestPhyLoopback;
    s.DgnFuncTestInterrupt = _DgnGbmTestInterrupt;
    s.DgnFuncTestFifo = _DgnGenericTestFifo;
    s.DgnFuncTestLink = _DgnGenericTestLink;
    s.DgnFuncTestTransmit = _DgnGenericTestTransmit;
    s.DgnFuncTestReceive = _DgnGenericTestReceive;
    s.DgnFuncForcedSpeedTransmit = _DgnGenericForcedSpeedTransmit;
    s.DgnFuncForcedSpeedReceive = _DgnGenericForcedSpeedReceive;
    s.DgnFuncTestTransmitAndReceive = _DgnGenericTestTransmitAndReceive;
    s.DgnFuncTestSender = _DgnGenericTestSender;
    s.DgnFuncTestResponder = _DgnGenericTestResponder;
    s.DgnFuncTestEeprom = _DgnGbmTestEeprom;
    s.DgnFuncTestTransmitAndReceiveLockStep = _DgnGenericTestTransmitAndReceiveLockStep;
    s.DgnFuncTransmitAndDumpReceive = _DgnGenericTestTransmitAndDumpReceive;
    s.DgnFuncTestFirmwareInterface = _DgnGbmTestFirmwareInterface;
    s.DgnFuncRunRmxSelfTest = _DgnGbmTestRmx;
    s.DgnFuncGetRmxStatus = _DgnGbmGetRmxStatus;
    s.DgnFuncPreconfiguredLoopback = _DgnGbmPreconfiguredLoopbackTest;
    s.DgnFuncPreconfiguredLoopbackVariant = _DgnGbmPreconfiguredTsoLoopbackTest;
    s.DgnFuncTestTxChecksumOffload = _DgnGenericTestTxChecksumOffload;
    s.DgnFuncTestDceArbiter = _DgnGenericTestDceArbiter;
    s.DgnFuncTestRxChecksumOffload = _DgnGenericTestRxChecksumOffload;
    s.DgnFuncTestLanseal = _DgnGenericTestLanseal;
    s.DgnFuncTestIpSec = _DgnGenericTestIpSec;
    s.DgnFuncTestIpSecWithTso = _DgnGenericTestIpSecWithTso;
    s.DgnFuncTestBcnRx = _DgnGenericTestBcnRx;
    s.DgnFuncTestBcnTx = _DgnGenericTestBcnTx;
    s.DgnFuncTestTimeSync = _DgnGenericTestTimeSync;
    s.DgnFuncTestRxFilters = _DgnGenericTestRxFilters;
    s.DgnFuncGetThroughput = _DgnGenericCalculateThroughput;
    s.DgnFuncGet64BitTxCounter = _DgnGbmGet64BitTxCounter;
    s.DgnFuncGet64BitRxCounter = _DgnGbmGet64BitRxCounter;
    s.DgnFuncGetSupportedLinkModes = _DgnGbmGetSupportedTests;
    s.DgnFuncTestExternalLoopback = _DgnGbmTestExternalLoopback;
    s.DgnFuncTestMsiXInterrupts = _DgnGbmTestMsiXInterrupts;

    // By MAC id.
    if (m >= 64) {
        s.DgnFuncSctpCrcCheck = _DgnGbmSctpCrcCheck;
        s.DgnFuncTestWakeUpFilters = DgnTestWakeUpFilters;
        s.DgnFuncTestSctpTxCrc = _DgnGenericTestSctpTxCrc;
        s.DgnFuncTestSctpRxCrc = _DgnGenericTestSctpRxCrc;
        s.DgnFuncTestRss = _DgnGenericTestRssOffload;
    }
    if (m == 64 || m == 65) {
        s.DgnFuncFiveTupleSetup = _DgnGbmFiveTupleSetup;
        s.DgnFuncTestFiveTupleFilters = _DgnGenericTestFiveTupleFilters;
    }
    if (m != 6) s.DgnFuncTestMacLoopback = _DgnGbmTestMacLoopback;
    s.DgnFuncTestAdapterRegisters = m < 60 ? _DgnGbmTestRegisters : _DgnGbmTestRegistersAfterReset;
    if (m >= 60 || LanOnMotherboard(m)) s.DgnFuncTestCircuitBreaker = _DgnGbmTestCircuitBreaker;
    if (m >= 20) s.DgnFuncTestVlan = LanOnMotherboard(m) ? _DgnGenericTestVlanStripping : _DgnGenericTestVlan;
    if (m <= 67) s.DgnFuncTestQsplit = _DgnGenericTestQsplit;
    if (m == 68) {
        s.DgnFuncTestFlashSecurity = DgnGenericTestFlashSecurity;
        s.DgnFuncTestShadowRam = _DgnSabriTestShadowRam;
        s.DgnFuncTestDmac = _DgnSabriTestDmac;
        s.DgnFuncTestQav = _DgnSabriQavTestsEngine;
    }
    if (m == 65 || m == 67) s.DgnFuncTestHwAlarms = _DgnGbmTestOverheatingAlarms;
    if (m >= 65) s.DgnFuncTestEee = DgnGenericTestEee;
    if (PaxIsFeatureSupported(handle, kTimeSyncFeatures)) {
        s.DgnFuncTimesyncMaster = _DgnGenericTestTimesyncMasterMode;
        s.DgnFuncTimesyncSlave = _DgnGenericTestTimesyncSlaveMode;
    }

    // By PHY type and medium.
    if (p == gqb_phy_qm) {
        s.DgnFuncTestPhyPowerDown = _DgnGbmTestPhyPowerDown;
        s.DgnFuncTestLinkDisconnect = _DgnGbmTestLinkDisconnect;
    }
    if (media != kMediaCopper)
        s.DgnFuncTestTcvrLoopback = m == 8 ? _DgnGbmTestPhyLoopback : _DgnGbmTestTcvrLoopback;
    else
        InstallCableTests(s, m, p);

    // Parts without an EEPROM of their own to test.
    if (m == 69 || (m == 68 && PaxGetFlashMode(handle) == kNoFlashBehindThePart))
        s.DgnFuncTestEeprom = nullptr;
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_GBM_SCRATCH_SIZE);
}

PaxStatus _DgnGbmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags) {
    const PaxAdapterHandle handle = node->AdapterHandle;
    const uint32_t m = PaxGetAdapterMacType(handle);
    uint32_t mode = PAX_LOOPBACK_MODE_PHY;
    if ((initFlags & DGN_INIT_TEST_RESOURCES) != 0) {
        if (!DgnIsLinkModeSupported(node, DGN_TEST_TYPE_PHY_LOOPBACK)) {
            mode = PAX_LOOPBACK_MODE_MAC;
        } else if (PaxGetMediaType(handle) != kMediaCopper) {
            mode = m == 6 || m == 8 ? PAX_LOOPBACK_MODE_PHY : PAX_LOOPBACK_MODE_TRANSCEIVER;
        } else {
            const int32_t sgmii = PaxRegisterEnumText(kSgmiiLinkMode, "SGMII");
            mode = static_cast<int32_t>(PaxGetLinkMode(handle)) == sgmii ? PAX_LOOPBACK_MODE_MAC
                                                                          : PAX_LOOPBACK_MODE_PHY;
        }
    }
    const PaxGbmPrivateBlock* block = GigabitBlock(handle);
    if (block != nullptr && block->ShortRunTests != 0) mode = PAX_LOOPBACK_MODE_PHY;
    if (m >= 53 && m <= 57) mode = PAX_LOOPBACK_MODE_MAC;
    node->DefaultLoopbackMode = mode;
    return PAX_SUCCESS;
}
