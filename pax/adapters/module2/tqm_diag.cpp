// The first-generation 10 GbE test slots and the test loopback mode of the family's tests. The
// initialiser asks the adapter library a few questions and stores function addresses; it touches
// no register itself.
#include "pax/adapters/module2/tqm_diag.h"

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstream.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"

namespace {}  // namespace

const DgnSlotRule DgnTqmSlotRules[] = {
    DGN_SLOT_RULE(DgnFuncLoopback, _DgnTqmLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncUpdateStatistics, _DgnTqmUpdateStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncInitializeHook, _DgnTqmInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncGetDefaultLinkSettings, _DgnTqmGetDefaultLinkSettings, nullptr),
    DGN_SLOT_RULE(DgnFuncGetIeeeStatistics, _DgnTqmGetIeeeStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncPostInitializeHook, _DgnTqmPostInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncTestMacLoopback, _DgnTqmTestMacLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnTqmTestAdapterRegisters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestInterrupt, _DgnTqmTestInterrupt, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLink, _DgnGenericTestLink, nullptr),
    DGN_SLOT_RULE(DgnFuncTestEeprom, _DgnTqmTestEeprom, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitTxCounter, _DgnTqmGet64BitTxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitRxCounter, _DgnTqmGet64BitRxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGetSupportedLinkModes, _DgnTqmGetSupportedTests, nullptr),
};
const size_t DgnTqmSlotRuleCount = sizeof DgnTqmSlotRules / sizeof DgnTqmSlotRules[0];

PaxStatus _DgnTqmInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    return _DgnApplyPlainSlotRules(node, DgnTqmSlotRules, DgnTqmSlotRuleCount);
}

PaxStatus _DgnTqmInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_TQM_SCRATCH_SIZE);
}

PaxStatus _DgnTqmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t /*initFlags*/) {
    if (node != nullptr) node->DefaultLoopbackMode = PAX_LOOPBACK_MODE_MAC;
    return PAX_SUCCESS;
}
