// The 10/100 test slots and the test loopback mode of the family's tests. The
// initialiser asks the adapter library a few questions and stores function addresses; it touches
// no register itself.
#include "pax/adapters/module1/fqm_diag.h"

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstream.h"
#include "pax/adapters/module0/gbm_cable_diag.h"
#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"

namespace {

// The two MAC types whose PHY measures the cable.
constexpr uint32_t kCableMacTypes[] = {PAX_FQM_MAC_PHY_032002A8, PAX_FQM_MAC_PHY_033002A8};
// PHYs whose loopback is taken at the MAC.
constexpr uint32_t kMacLoopbackPhys[] = {0x154061, 0x4DD061};

bool CableTestsOfThePhy(const DgnSlotFacts& f) {
    for (const uint32_t t : kCableMacTypes)
        if (f.MacType == t) return true;
    return false;
}

}  // namespace

const DgnSlotRule DgnFqmSlotRules[] = {
    DGN_SLOT_RULE(DgnFuncLoopback, _DgnFqmLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTransmitAndReceiveSamePacket, _DgnGenericTransmitAndReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTransmitSamePacket, _DgnTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncUpdateStatistics, _DgnFqmUpdateStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncInitializeHook, _DgnFqmInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncGetDefaultLinkSettings, _DgnFqmGetDefaultLinkSettings, nullptr),
    DGN_SLOT_RULE(DgnFuncGetIeeeStatistics, _DgnFqmGetIeeeStatistics, nullptr),
    DGN_SLOT_RULE(DgnFuncPostInitializeHook, _DgnFqmPostInitializeHook, nullptr),
    DGN_SLOT_RULE(DgnFuncTestPhyLoopback, _DgnFqmTestPhyLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestMacLoopback, _DgnFqmTestMacLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestAdapterRegisters, _DgnFqmTestAdapterRegisters, nullptr),
    DGN_SLOT_RULE(DgnFuncTestInterrupt, _DgnFqmTestInterrupt, nullptr),
    DGN_SLOT_RULE(DgnFuncTestLink, _DgnGenericTestLink, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedTransmit, _DgnGenericForcedSpeedTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncForcedSpeedReceive, _DgnGenericForcedSpeedReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTestEeprom, _DgnFqmTestEeprom, nullptr),
    DGN_SLOT_RULE(DgnFuncTestModem, _DgnFqmTestModem, nullptr),
    DGN_SLOT_RULE(DgnFuncCheckModeBits, _DgnFqmCheckModeBits, nullptr),
    DGN_SLOT_RULE(DgnFuncGetCableQuality, _DgnPalqGetCableQuality, CableTestsOfThePhy),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopback, _DgnFqmPreconfiguredLoopbackTest, nullptr),
    DGN_SLOT_RULE(DgnFuncPreconfiguredLoopbackVariant, _DgnFqmPreconfiguredLoopbackTest, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitTxCounter, _DgnFqmGet64BitTxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGet64BitRxCounter, _DgnFqmGet64BitRxCounter, nullptr),
    DGN_SLOT_RULE(DgnFuncGetSupportedLinkModes, _DgnFqmGetSupportedTests, nullptr),
    DGN_SLOT_RULE(DgnFuncTestExternalLoopback, _DgnFqmTestExternalLoopback, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTdr, _DgnPalqTestTdr, CableTestsOfThePhy),
};
const size_t DgnFqmSlotRuleCount = sizeof DgnFqmSlotRules / sizeof DgnFqmSlotRules[0];

PaxStatus _DgnFqmInitializeFunctionTable(DGN_ADAPTER_NODE* node) {
    return _DgnApplyPlainSlotRules(node, DgnFqmSlotRules, DgnFqmSlotRuleCount);
}

PaxStatus _DgnFqmInitializeHook(DGN_ADAPTER_NODE* node) {
    return _DgnReplaceFamilyScratch(node, DGN_FQM_SCRATCH_SIZE);
}

// Opened for transmit and receive, fibre loops at the transceiver, two PHYs at the MAC and
// the others at the PHY; otherwise the mode is left as it is.
PaxStatus _DgnFqmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags) {
    if (node == nullptr || (initFlags & DGN_INIT_TEST_RESOURCES) == 0) return PAX_SUCCESS;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t mode = PAX_LOOPBACK_MODE_PHY;
    if (PaxGetMediaType(h) != 0) {
        mode = PAX_LOOPBACK_MODE_TRANSCEIVER;
    } else {
        uint32_t id = 0;
        PaxGetPhyId(h, &id);
        for (const uint32_t phy : kMacLoopbackPhys)
            if (id == phy) mode = PAX_LOOPBACK_MODE_MAC;
    }
    node->DefaultLoopbackMode = mode;
    return PAX_SUCCESS;
}
