// Applying a family's test-slot rows to a record's slots.
#include "dgn/src/dgnslotrules.h"

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnstream.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslotrules.h"

// Fills a record's test slots from rows of data, these shared rows first and the family's own
// after them, so that a family's row replaces a shared one for the same slot. The same order and
// the same conditions also answer which function name a slot ends up with, without storing
// anything.
const DgnSlotRule DgnSharedSlotRules[] = {
    DGN_SLOT_RULE(DgnFuncTransmitAndReceiveSamePacket, _DgnGenericTransmitAndReceiveSamePacket,
                  nullptr),
    DGN_SLOT_RULE(DgnFuncTransmitSamePacket, _DgnGenericTransmitSamePacket, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTransmit, _DgnGenericTestTransmit, nullptr),
    DGN_SLOT_RULE(DgnFuncTestReceive, _DgnGenericTestReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTransmitAndReceive, _DgnGenericTestTransmitAndReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncTestSender, _DgnGenericTestSender, nullptr),
    DGN_SLOT_RULE(DgnFuncTestResponder, _DgnGenericTestResponder, nullptr),
    DGN_SLOT_RULE(DgnFuncTestTransmitAndReceiveLockStep, _DgnGenericTestTransmitAndReceiveLockStep,
                  nullptr),
    DGN_SLOT_RULE(DgnFuncTransmitAndDumpReceive, _DgnGenericTestTransmitAndDumpReceive, nullptr),
    DGN_SLOT_RULE(DgnFuncGetThroughput, _DgnGenericCalculateThroughput, nullptr),
};
// Taken from the array itself, so a row added above is counted without further change.
const size_t DgnSharedSlotRuleCount = sizeof DgnSharedSlotRules / sizeof DgnSharedSlotRules[0];

namespace {

void Apply(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
           DGN_TEST_FUNCTIONS* slots) {
    _PaxStoreSlotRows(rules, count, facts, slots, DGN_FIRST_TEST_SLOT, DGN_LAST_TEST_SLOT);
}

// Does not stop at the first hit: the last row that applies gives the name, as a later store would
// win. With no such row, the name passed in comes back.
const char* Chosen(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts, uint32_t slot,
                   const char* name) {
    for (size_t i = 0; i < count; ++i)
        if (rules[i].Slot == slot && _PaxSlotRowApplies(rules[i], facts)) name = rules[i].Name;
    return name;
}

}  // namespace

void _DgnApplySlotRules(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
                        DGN_TEST_FUNCTIONS* slots) {
    Apply(DgnSharedSlotRules, DgnSharedSlotRuleCount, facts, slots);
    Apply(rules, count, facts, slots);
}

const char* _DgnChosenSlotName(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
                               uint32_t slot) {
    const char* shared = Chosen(DgnSharedSlotRules, DgnSharedSlotRuleCount, facts, slot, nullptr);
    // The shared choice is the fallback, matching the order of the two Apply calls above.
    return Chosen(rules, count, facts, slot, shared);
}

PaxStatus _DgnApplyPlainSlotRules(DGN_ADAPTER_NODE* node, const DgnSlotRule* rules, size_t count) {
    DgnSlotFacts facts = {};
    facts.MacType = PaxGetAdapterMacType(node->AdapterHandle);
    facts.InitFlags = node->InitFlags;
    // Facts not set here stay 0, so a table used this way must not branch on them.
    facts.Media = 0xFFFF;
    _DgnApplySlotRules(rules, count, facts, &node->TestFunctions);
    return PAX_SUCCESS;
}
