// The iWARP cluster adapter test slots and the test loopback mode of the family's tests. The
// initialiser asks the adapter library a few questions and stores function addresses; it touches
// no register itself.
#include "pax/adapters/module4/wrp_diag.h"

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstream.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"

namespace {

bool OpenedForTransmitAndReceive(const DgnSlotFacts& f) {
    return (f.InitFlags & DGN_INIT_TEST_RESOURCES) != 0;
}

}  // namespace

const DgnSlotRule DgnWrpSlotRules[] = {
    DGN_SLOT_RULE(DgnFuncLoopback, _DgnWrpLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTransmitAndReceiveSamePacket, _DgnWrpTransmitAndReceiveSamePacket,
                  nullptr),
    DGN_SLOT_RULE(DgnFuncUpdateStatistics, _DgnWrpUpdateStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncInitializeHook, _DgnWrpInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncPostInitializeHook, _DgnWrpPostInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPhyLoopback, _DgnWrpTestPhyLoopback, OpenedForTransmitAndReceive),
    DGN_SLOT_RULE(DgnFuncTestCustomBlastTransmit, _DgnGenericTestCustomBlastTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedTransmit, _DgnGenericForcedSpeedTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedReceive, _DgnGenericForcedSpeedReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTestEeprom, _DgnWrpTestEeprom, nullptr),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopback, _DgnWrpPreconfiguredLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitTxCounter, _DgnWrpGet64BitTxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitRxCounter, _DgnWrpGet64BitRxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGetSupportedLinkModes, _DgnWrpGetSupportedTests, nullptr),
    DGN_SLOT_RULE(DgnFuncTestExternalLoopback, _DgnWrpTestExternalLoopback, nullptr),
};
const size_t DgnWrpSlotRuleCount = sizeof DgnWrpSlotRules / sizeof DgnWrpSlotRules[0];

PaxStatus _DgnWrpInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    return _DgnApplyPlainSlotRules(node, DgnWrpSlotRules, DgnWrpSlotRuleCount);
}

PaxStatus _DgnWrpInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_WRP_SCRATCH_SIZE);
}

// Opened for transmit and receive, the tests loop at the PHY where the adapter can, else
// through a plug in the port; otherwise the mode is left as it is.
PaxStatus _DgnWrpPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags) {
    if (node == nullptr || (initFlags & DGN_INIT_TEST_RESOURCES) == 0) return PAX_SUCCESS;
    node->DefaultLoopbackMode = DgnIsLinkModeSupported(node, DGN_TEST_TYPE_PHY_LOOPBACK)
                                    ? PAX_LOOPBACK_MODE_PHY
                                    : PAX_LOOPBACK_MODE_EXTERNAL;
    return PAX_SUCCESS;
}
