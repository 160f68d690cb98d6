// The 40 GbE test slots: which test each slot of a 40 GbE port's record gets (all of them but
// the two PHY tests of particular boards, chosen by device id), and the test loopback mode its
// tests use. The initialiser asks the adapter library for the device id and stores function
// addresses; it touches no register itself.
#include "pax/adapters/module5/fty_diag.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "chipcode/fty/fty_devids.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfeaturetests.h"
#include "dgn/src/dgnflowtests.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnqueuetests.h"
#include "dgn/src/dgnrxsteering.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntimesync.h"
#include "dgn/src/dgntunnel.h"
#include "dgn/src/dgnvlan.h"
#include "pax/adapters/module5/fty_alarm_diag.h"
#include "pax/adapters/module5/fty_cable_diag.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/adapters/module5/fty_interrupt_diag.h"
#include "pax/adapters/module5/fty_iov_diag.h"
#include "pax/adapters/module5/fty_memory_diag.h"
#include "pax/adapters/module5/fty_pe_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"

namespace {

// The boards whose copper PHY measures the cable, and those whose PHY raises temperature
// alarms.
constexpr uint16_t kCableQualityIds[] = {FTY_DEVID_VORN_1, FTY_DEVID_PHYFLASH_2};
constexpr uint16_t kHwAlarmIds[] = {FTY_DEVID_PHYEEPROM, FTY_DEVID_ZORVA_BACKPLANE};

template <size_t N>
bool IdIn(const uint16_t (&ids)[N], uint16_t id) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// A port whose private state keeps it to switch loopback: a port of the switch only (port mode
// 1) or a restricted port.
bool KeptToSwitchLoopback(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _DgnFtyBlock(handle);
    return p != nullptr && (p->PortMode == PAX_FTY_PORT_MODE_SWITCH_ONLY || p->RestrictedPort != 0);
}

}  // namespace

const DgnSlotRule DgnFtySlotRules[] = {
    DGN_SLOT_RULE(DgnFuncLoopback, _DgnFtyLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncCustomBlastTransmit, _DgnCustomBlastTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncUpdateStatistics, _DgnFtyUpdateStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncInitializeHook, _DgnFtyInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncGetDefaultLinkSettings, _DgnFtyGetDefaultLinkSettings, nullptr),
    DGN_SLOT_RULE(DgnFuncCheckRxChecksumDescriptor, _DgnFtyCheckRxChecksumDescriptor, nullptr),
    DGN_SLOT_RULE(DgnFuncPostInitializeHook, _DgnFtyPostInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncSctpCrcCheck, _DgnFtySctpCrcCheck, nullptr),
    DGN_SLOT_RULE(DgnFuncSetupQsplitForTest, _DgnFtySetupQsplitForTest, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLoopback, _DgnFtyTestLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPhyLoopback, _DgnFtyTestPhyLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPcsPhyLoopback, _DgnFtyTestPcsPhyLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestMacLoopback, _DgnFtyTestMacLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestSwitchLoopback, _DgnFtyTestSwitchLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTcvrLoopback, _DgnFtyTestTcvrLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnFtyTestAdapterRegisters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestInterrupt, _DgnFtyTestAdapterInterrupt, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLink, _DgnGenericTestLink, nullptr),
    DGN_SLOT_RULE(DgnFuncTestCustomBlastTransmit, _DgnGenericTestCustomBlastTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedTransmit, _DgnGenericForcedSpeedTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedReceive, _DgnGenericForcedSpeedReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTestEeprom, _DgnFtyTestEeprom, nullptr),
    DGN_SLOT_RULE(DgnFuncTimesyncMaster, _DgnGenericTestTimesyncMasterMode, nullptr),
    DGN_SLOT_RULE(DgnFuncTimesyncSlave, _DgnGenericTestTimesyncSlaveMode, nullptr),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnFtyGetCableQualityAq,
                  [](const DgnSlotFacts& f) { return IdIn(kCableQualityIds, f.DeviceId); }),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopback, _DgnFtyPreconfiguredLoopbackTest, nullptr),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopbackVariant, _DgnFtyPreconfiguredTsoLoopbackTest,
                  nullptr),
    DGN_SLOT_RULE(DgnFuncTestTxChecksumOffload, _DgnGenericTestTxChecksumOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestVlan, _DgnGenericTestVlan, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPortVlan, _DgnFtyTestPortVlan, nullptr),
    DGN_SLOT_RULE(DgnFuncTestQsplit, _DgnGenericTestQsplit, nullptr),
    DGN_SLOT_RULE(DgnFuncTestDceArbiter, _DgnGenericTestDceArbiter, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxQueues, _DgnFtyTestRxQueues, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxChecksumOffload, _DgnGenericTestRxChecksumOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIov, _DgnFtyTestIov, nullptr),
    DGN_SLOT_RULE(DgnFuncTestWakeUpFilters, _DgnFtyTestWakeUpFilters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestSctpTxCrc, _DgnGenericTestSctpTxCrc, nullptr),
    DGN_SLOT_RULE(DgnFuncTestSctpRxCrc, _DgnGenericTestSctpRxCrc, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxFilters, _DgnGenericTestRxFilters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFlashSecurity, DgnGenericTestFlashSecurity, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitTxCounter, _DgnFtyGet64BitTxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitRxCounter, _DgnFtyGet64BitRxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGetSupportedLinkModes, _DgnFtyGetSupportedTests, nullptr),
    DGN_SLOT_RULE(DgnFuncTestExternalLoopback, _DgnFtyExternalLoopbackTest, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRss, _DgnGenericTestRssOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFcoe, _DgnGenericTestFcoeTxRxFeatures, nullptr),
    DGN_SLOT_RULE(DgnFuncTestMsiXInterrupts, _DgnFtyTestAdapterMsiXInterrupts, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIovNvgreFiltering, _DgnGenericTestIovNvgreFiltering, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIovNvgreOffload, _DgnGenericTestIovNvgreOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIovVxlanFiltering, _DgnGenericTestIovVxlanFiltering, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIovVxlanOffload, _DgnGenericTestIovVxlanOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestHwAlarms, _DgnFtyTestHwAlarms,
                  [](const DgnSlotFacts& f) { return IdIn(kHwAlarmIds, f.DeviceId); }),
    DGN_SLOT_RULE(DgnFuncTestPeBasic, _DgnFtyPreconfiguredPeBasicTest, nullptr),
    DGN_SLOT_RULE(DgnFuncTestIwarpLoopback, _DgnFtyPreconfiguredIwarpLoopbackTest, nullptr),
    DGN_SLOT_RULE(DgnFuncTestShadowRam, _DgnFtyTestShadowRam, nullptr),
    DGN_SLOT_RULE(DgnFuncAddCloudFilters, _DgnFtyConfigureFiltersForTunneledPackets, nullptr),
    DGN_SLOT_RULE(DgnFuncRemoveCloudFilters, _DgnFtyRemoveFiltersForTunneledPackets, nullptr),
};
const size_t DgnFtySlotRuleCount = sizeof DgnFtySlotRules / sizeof DgnFtySlotRules[0];

PaxStatus _DgnFtyInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    DgnSlotFacts facts = {};
    facts.MacType = PaxGetAdapterMacType(node->AdapterHandle);
    facts.InitFlags = node->InitFlags;
    facts.Media = 0xFFFF;
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(node->AdapterHandle);
    if (adapter != nullptr) facts.DeviceId = adapter->DeviceId;
    _DgnApplySlotRules(DgnFtySlotRules, DgnFtySlotRuleCount, facts, &node->TestFunctions);
    return PAX_SUCCESS;
}

PaxStatus _DgnFtyInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_FTY_SCRATCH_SIZE);
}

PaxStatus _DgnFtyPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t /*initFlags*/) {
    if (node == nullptr) return PAX_SUCCESS;
    const PaxAdapterHandle handle = node->AdapterHandle;
    const bool switchLoopback =
        PaxGetAdapterMacType(handle) == FTY_CORE_MAC_TYPE_KELVANE || KeptToSwitchLoopback(handle);
    node->DefaultLoopbackMode = switchLoopback ? PAX_LOOPBACK_MODE_SWITCH : PAX_LOOPBACK_MODE_MAC;
    return PAX_SUCCESS;
}
