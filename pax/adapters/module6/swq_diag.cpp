// The switch-host test slots: the switch host installs the same tests on every function, and
// its tests loop frames back in the switch. The initialiser stores function addresses only; it
// touches no register itself.
#include "pax/adapters/module6/swq_diag.h"

#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnrxsteering.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnslotrules.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgnvlan.h"
#include "pax/adapters/module6/swq_diag_tests.h"
#include "pax/src/paxadapter.h"

const DgnSlotRule DgnSwqSlotRules[] = {
    DGN_SLOT_RULE(DgnFuncLoopback, _DgnSwqLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncCustomBlastTransmit, _DgnCustomBlastTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncUpdateStatistics, _DgnSwqUpdateStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncInitializeHook, _DgnSwqInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncGetDefaultLinkSettings, _DgnSwqGetDefaultLinkSettings, nullptr),
    DGN_SLOT_RULE(DgnFuncCheckRxChecksumDescriptor, _DgnSwqCheckRxChecksumDescriptor, nullptr),
    DGN_SLOT_RULE(DgnFuncPostInitializeHook, _DgnSwqPostInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLoopback, _DgnSwqTestLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestSwitchLoopback, _DgnSwqTestSwitchLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnSwqTestAdapterRegisters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLink, _DgnGenericTestLink, nullptr),
    DGN_SLOT_RULE(DgnFuncTestCustomBlastTransmit, _DgnGenericTestCustomBlastTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedTransmit, _DgnGenericForcedSpeedTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedReceive, _DgnGenericForcedSpeedReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopback, _DgnSwqPreconfiguredLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTxChecksumOffload, _DgnGenericTestTxChecksumOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestVlan, _DgnGenericTestVlan, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxChecksumOffload, _DgnGenericTestRxChecksumOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRxFilters, _DgnGenericTestRxFilters, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitTxCounter, _DgnSwqGet64BitTxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitRxCounter, _DgnSwqGet64BitRxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGetSupportedLinkModes, _DgnSwqGetSupportedTests, nullptr),
    DGN_SLOT_RULE(DgnFuncTestRss, _DgnGenericTestRssOffload, nullptr),
    DGN_SLOT_RULE(DgnFuncTestMsiXInterrupts, _DgnSwqTestMsiXInterrupts, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPushMode, _DgnSwqTestPushMode, nullptr),
    DGN_SLOT_RULE(DgnFuncTestFlash, _DgnSwqTestFlash, nullptr),
};
const size_t DgnSwqSlotRuleCount = sizeof DgnSwqSlotRules / sizeof DgnSwqSlotRules[0];

PaxStatus _DgnSwqInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    return _DgnApplyPlainSlotRules(node, DgnSwqSlotRules, DgnSwqSlotRuleCount);
}

PaxStatus _DgnSwqInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_SWQ_SCRATCH_SIZE);
}

PaxStatus _DgnSwqPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t /*initFlags*/) {
    if (node != nullptr) node->DefaultLoopbackMode = PAX_LOOPBACK_MODE_SWITCH;
    return PAX_SUCCESS;
}
