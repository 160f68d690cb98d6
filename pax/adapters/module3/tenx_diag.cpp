// The 10 GbE test slots: which test each slot of a 10 GbE port's record gets, by the port's MAC
// type, whether it is a virtual function, its PHY type and physical layers, and its features;
// and the test loopback mode its tests use. The initialiser asks the adapter library a few
// questions and stores function addresses; it touches no register itself.
#include "pax/adapters/module3/tenx_diag.h"

#include "chipcode/tenx/tenx_phy.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfeaturetests.h"
#include "dgn/src/dgnflowtests.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgniov.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnqueuetests.h"
#include "dgn/src/dgnrxsteering.h"
#include "dgn/src/dgnsecurity.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntimesync.h"
#include "dgn/src/dgntunnel.h"
#include "dgn/src/dgnvlan.h"
#include "pax/adapters/module3/tenx_cable_diag.h"
#include "pax/adapters/module3/tenx_diag_tests.h"
#include "pax/adapters/module3/tenx_fcoe_diag.h"
#include "pax/adapters/module3/tenx_health_diag.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_interrupt_diag.h"
#include "pax/adapters/module3/tenx_iov_diag.h"
#include "pax/adapters/module3/tenx_memory_diag.h"
#include "pax/adapters/module3/tenx_steering_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kVirtualFunctionChip = 100;
constexpr uint32_t kTimeSyncFeatures = 0x8010000;
// SFP+ direct attach copper, 10GBASE-LR, -LRM, -SR, -KR, SFP+ active direct attach.
constexpr uint32_t kSerialLinkLayers = 0x8 | 0x10 | 0x20 | 0x40 | 0x800 | 0x2000;

bool After(const DgnSlotFacts& f, uint32_t t) {
    return f.MacType > t;
}

// The copper PHY questions are asked, and their tests installed, only on a physical function
// opened for transmit and receive.
bool CopperAsked(const DgnSlotFacts& f) {
    return (f.InitFlags & DGN_INIT_TEST_RESOURCES) != 0 && f.VirtualFunction == 0;
}
bool CopperPhy(const DgnSlotFacts& f) {
    return CopperAsked(f) && (f.PhyType == TENX_PHY_TNX || f.PhyType == TENX_PHY_BASE_T_1 ||
                              f.PhyType == TENX_PHY_BASE_T_2);
}

// The chip code's PHY type of the port, from the record in the family's private block.
uint32_t PortPhyType(PaxAdapterHandle handle) {
    return _DgnTenxPhyType(handle);
}

}  // namespace

const DgnSlotRule DgnTenxSlotRules[] = {
    DGN_SLOT_RULE(DgnFuncLoopback, _DgnTenxLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncCustomBlastTransmit, _DgnCustomBlastTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncUpdateStatistics, _DgnTenxUpdateStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncInitializeHook, _DgnTenxInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncGetDefaultLinkSettings, _DgnTenxGetDefaultLinkSettings, nullptr),
    DGN_SLOT_RULE(DgnFuncGetIeeeStatistics, _DgnTenxGetIeeeStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncCheckRxChecksumDescriptor, _DgnTenxCheckRxChecksumDescriptor, nullptr),
    DGN_SLOT_RULE(DgnFuncPostInitializeHook, _DgnTenxPostInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncIovMailbox, _DgnTenxTestIovMailbox, nullptr),
    DGN_SLOT_RULE(DgnFuncSctpCrcCheck, _DgnTenxSctpCrcCheck, nullptr),
    DGN_SLOT_RULE(DgnFuncFiveTupleSetup, _DgnTenxFiveTupleSetup,
                  [](const DgnSlotFacts& f) {
                      return f.MacType == PAX_MAC_TENX_TARKE || f.MacType == PAX_MAC_TENX_YIMDA;
                  }),
    DGN_SLOT_RULE(DgnFuncSetupQsplitForTest, _DgnGenericSetupQsplitForTest, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLoopback, _DgnTenxTestLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestMacLoopback, _DgnTenxTestMacLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTcvrLoopback, _DgnTenxTestTcvrLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPhyLoopback, _DgnTenxTestPhyLoopback, CopperPhy),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnTenxTestRegistersTarka,
                  [](const DgnSlotFacts& f) { return f.MacType == PAX_MAC_TENX_TARKA; }),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnTenxTestRegistersTarke,
                  [](const DgnSlotFacts& f) { return f.MacType == PAX_MAC_TENX_TARKE; }),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnTenxTestRegisters,
                  [](const DgnSlotFacts& f) { return f.MacType >= PAX_MAC_TENX_YIMDA; }),
    DGN_SLOT_RULE(DgnFuncTestInterrupt, _DgnTenxTestInterrupt, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFifo, _DgnTenxTestFifo, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLink, _DgnGenericTestLink, nullptr),
    DGN_SLOT_RULE(DgnFuncTestCustomBlastTransmit, _DgnGenericTestCustomBlastTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedTransmit, _DgnGenericForcedSpeedTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedReceive, _DgnGenericForcedSpeedReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTestEeprom, _DgnTenxTestEeprom, nullptr),
    DGN_SLOT_RULE(DgnFuncTimesyncMaster, _DgnGenericTestTimesyncMasterMode,
                  [](const DgnSlotFacts& f) { return f.TimeSync != 0; }),
    DGN_SLOT_RULE(DgnFuncTimesyncSlave, _DgnGenericTestTimesyncSlaveMode,
                  [](const DgnSlotFacts& f) { return f.TimeSync != 0; }),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnTenxGetCableQuality,
                  [](const DgnSlotFacts& f) { return CopperPhy(f) && f.PhyType == TENX_PHY_TNX; }),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnTenxGetCableQualityAq,
                  [](const DgnSlotFacts& f) { return CopperPhy(f) && f.PhyType != TENX_PHY_TNX; }),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnTenxGetCableQualitySerialLink,
                  [](const DgnSlotFacts& f) {
                      return CopperAsked(f) && !CopperPhy(f) &&
                             (f.PhysicalLayers & kSerialLinkLayers) != 0;
                  }),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopback, _DgnTenxPreconfiguredLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopbackVariant, _DgnTenxPreconfiguredTsoLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTxChecksumOffload, _DgnGenericTestTxChecksumOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestVlan, _DgnGenericTestVlan, nullptr),
    DGN_SLOT_RULE(DgnFuncTestQsplit, _DgnGenericTestQsplit, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxChecksumOffload, _DgnGenericTestRxChecksumOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxFilters, _DgnGenericTestRxFilters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestDceArbiter, _DgnGenericTestDceArbiter,
                  [](const DgnSlotFacts& f) { return f.MacType == PAX_MAC_TENX_TARKA; }),
    DGN_SLOT_RULE(DgnFuncTestDceArbiter, _DgnTenxTestDceArbiter,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestRxQueues, _DgnTenxTestRxQueuesTarka,
                  [](const DgnSlotFacts& f) { return f.MacType == PAX_MAC_TENX_TARKA; }),
    DGN_SLOT_RULE(DgnFuncTestRxQueues, _DgnTenxTestRxQueues,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestNfs, _DgnTenxTestNfs,
                  [](const DgnSlotFacts& f) { return f.MacType < PAX_MAC_TENX_YORVA; }),
    DGN_SLOT_RULE(DgnFuncTestLanseal, _DgnGenericTestLanseal,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestIpSec, _DgnGenericTestIpSec,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestIpSecWithTso, _DgnGenericTestIpSecWithTso,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestBcnRx, _DgnGenericTestBcnRx,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestBcnTx, _DgnGenericTestBcnTx,
                  [](const DgnSlotFacts& f) {
                      return f.MacType >= PAX_MAC_TENX_TARKE && f.MacType <= PAX_MAC_TENX_YORVAEM_X;
                  }),
    DGN_SLOT_RULE(DgnFuncTestIov, _DgnGenericTestIov,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestWakeUpFilters, DgnTestWakeUpFilters,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestTimeSync, _DgnGenericTestTimeSync,
                  [](const DgnSlotFacts& f) {
                      return f.MacType == PAX_MAC_TENX_TARKE || f.MacType == PAX_MAC_TENX_YIMDA;
                  }),
    DGN_SLOT_RULE(DgnFuncTestTimeSync, _DgnTenxTestTimeSync,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_YIMDA); }),
    DGN_SLOT_RULE(DgnFuncTestSctpTxCrc, _DgnGenericTestSctpTxCrc,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestSctpRxCrc, _DgnGenericTestSctpRxCrc,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestRsc, _DgnGenericTestRsc,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestFcoeCrcOffload, _DgnTenxTestFcoeCrc,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestNvmAutoload, _DgnTenxTestNvmAutoload,
                  [](const DgnSlotFacts& f) { return f.MacType == PAX_MAC_TENX_YORVAEM_X; }),
    DGN_SLOT_RULE(DgnFuncGet64BitTxCounter, _DgnTenxGet64BitTxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitRxCounter, _DgnTenxGet64BitRxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGetSupportedLinkModes, _DgnTenxGetSupportedTests, nullptr),
    DGN_SLOT_RULE(DgnFuncTestExternalLoopback, _DgnTenxExternalLoopbackTest, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFan, _DgnTenxTestFan, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFiveTupleFilters, _DgnGenericTestFiveTupleFilters,
                  [](const DgnSlotFacts& f) {
                      return f.MacType == PAX_MAC_TENX_TARKE || f.MacType == PAX_MAC_TENX_YIMDA;
                  }),
    DGN_SLOT_RULE(DgnFuncTestRss, _DgnGenericTestRssOffload,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestFcoe, _DgnGenericTestFcoeTxRxFeatures,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestSteerwell, _DgnGenericTestSteerwell,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestFifoEcc, _DgnTenxTestFifoEcc,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_TARKA); }),
    DGN_SLOT_RULE(DgnFuncTestMsiXInterrupts, _DgnTenxTestMsiXInterrupts, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFifoShorts, _DgnTenxTestFifoShorts, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIovNvgreFiltering, _DgnGenericTestIovNvgreFiltering,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_YIMDA); }),
    DGN_SLOT_RULE(DgnFuncTestIovNvgreOffload, _DgnGenericTestIovNvgreOffload,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_YIMDA); }),
    DGN_SLOT_RULE(DgnFuncTestIovVxlanFiltering, _DgnGenericTestIovVxlanFiltering,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_YIMDA); }),
    DGN_SLOT_RULE(DgnFuncTestIovVxlanOffload, _DgnGenericTestIovVxlanOffload,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_YIMDA); }),
    DGN_SLOT_RULE(DgnFuncTestOverheat, _DgnTenxTestOverheat, CopperPhy),
    DGN_SLOT_RULE(DgnFuncTestShadowRam, _DgnTenxTestShadowRam,
                  [](const DgnSlotFacts& f) { return f.MacType >= PAX_MAC_TENX_YIMDA; }),
    DGN_SLOT_RULE(DgnFuncTestDmac, _DgnTenxTestDmac,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_YIMDA); }),
    DGN_SLOT_RULE(DgnFuncAddCloudFilters, _DgnTenxAddCloudFilters,
                  [](const DgnSlotFacts& f) { return After(f, PAX_MAC_TENX_YIMDA); }),
};
const size_t DgnTenxSlotRuleCount = sizeof DgnTenxSlotRules / sizeof DgnTenxSlotRules[0];

void _DgnTenxGatherSlotFacts(DGN_ADAPTER_NODE* node, DgnSlotFacts* facts) {
    const PaxAdapterHandle handle = node->AdapterHandle;
    *facts = {};
    facts->MacType = PaxGetAdapterMacType(handle);
    facts->InitFlags = node->InitFlags;
    facts->Media = 0xFFFF;
    facts->VirtualFunction = (facts->MacType & 0xFFFF) == kVirtualFunctionChip ? 1 : 0;
    facts->TimeSync = PaxIsFeatureSupported(handle, kTimeSyncFeatures) ? 1 : 0;
    if (CopperAsked(*facts)) {
        // The PHY is woken by a read of its control register before its layers are asked.
        uint16_t control = 0;
        PaxReadPhyRegister16(handle, 0, &control);
        uint32_t layers = 0;
        if (PaxGetSupportedPhysicalLayer(handle, &layers) == PAX_SUCCESS)
            facts->PhysicalLayers = layers;
        facts->PhyType = PortPhyType(handle);
    }
}

PaxStatus _DgnTenxInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    DgnSlotFacts facts;
    _DgnTenxGatherSlotFacts(node, &facts);
    _DgnApplySlotRules(DgnTenxSlotRules, DgnTenxSlotRuleCount, facts, &node->TestFunctions);
    return PAX_SUCCESS;
}

PaxStatus _DgnTenxInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_TENX_SCRATCH_SIZE);
}

PaxStatus _DgnTenxPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags) {
    if (node == nullptr) return PAX_SUCCESS;
    uint32_t mode = PAX_LOOPBACK_MODE_TRANSCEIVER;
    if ((initFlags & DGN_INIT_TEST_RESOURCES) != 0) {
        mode = DgnIsLinkModeSupported(node, DGN_TEST_TYPE_PHY_LOOPBACK) ? PAX_LOOPBACK_MODE_PHY
                                                                        : PAX_LOOPBACK_MODE_MAC;
        if (PaxGetAdapterMacType(node->AdapterHandle) >= PAX_MAC_TENX_YIMDA)
            mode = PAX_LOOPBACK_MODE_MAC;
    }
    node->DefaultLoopbackMode = mode;
    return PAX_SUCCESS;
}
