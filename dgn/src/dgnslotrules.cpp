// Applying a family's test-slot rows to a record's slots.
#include "dgn/src/dgnslotrules.h"

#include <cstring>

#include "pax/src/paxadapter.h"

void _DgnApplySlotRules(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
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

const char* _DgnChosenSlotName(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
                               uint32_t slot) {
    const char* name = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (rules[i].Slot == slot && (rules[i].Applies == nullptr || rules[i].Applies(facts)))
            name = rules[i].Name;
    return name;
}

PaxStatus _DgnApplyPlainSlotRules(DGN_ADAPTER_NODE* node, const DgnSlotRule* rules, size_t count) {
    DgnSlotFacts facts = {};
    facts.MacType = PaxGetAdapterMacType(node->AdapterHandle);
    facts.InitFlags = node->InitFlags;
    facts.Media = 0xFFFF;
    _DgnApplySlotRules(rules, count, facts, &node->TestFunctions);
    return PAX_SUCCESS;
}
