// Applying a family's test-slot rows to a record's slots.
#include "dgn/src/dgnslotrules.h"

#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnstream.h"
#include "pax/src/paxadapter.h"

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
const size_t DgnSharedSlotRuleCount = sizeof DgnSharedSlotRules / sizeof DgnSharedSlotRules[0];

namespace {

void Apply(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
           DGN_TEST_FUNCTIONS* slots) {
    for (size_t i = 0; i < count; ++i) {
        const DgnSlotRule& rule = rules[i];
        if (rule.Applies != nullptr && !rule.Applies(facts)) continue;
        if (rule.Slot < DGN_FIRST_TEST_SLOT || rule.Slot > DGN_LAST_TEST_SLOT) continue;
        // Every slot holds a function pointer of the same representation; the row's pointer
        // was converted from the slot's own type.
        std::memcpy(reinterpret_cast<unsigned char*>(slots) +
                        (rule.Slot - DGN_FIRST_TEST_SLOT) * sizeof(void*),
                    &rule.Function, sizeof rule.Function);
    }
}

const char* Chosen(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts, uint32_t slot,
                   const char* name) {
    for (size_t i = 0; i < count; ++i)
        if (rules[i].Slot == slot && (rules[i].Applies == nullptr || rules[i].Applies(facts)))
            name = rules[i].Name;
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
    return Chosen(rules, count, facts, slot, shared);
}

PaxStatus _DgnApplyPlainSlotRules(DGN_ADAPTER_NODE* node, const DgnSlotRule* rules, size_t count) {
    DgnSlotFacts facts = {};
    facts.MacType = PaxGetAdapterMacType(node->AdapterHandle);
    facts.InitFlags = node->InitFlags;
    facts.Media = 0xFFFF;
    _DgnApplySlotRules(rules, count, facts, &node->TestFunctions);
    return PAX_SUCCESS;
}
