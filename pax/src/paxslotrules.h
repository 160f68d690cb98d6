// A family's slot choices as data: one row per store a slot filler makes, with the slot, the
// function (null empties the slot) and the condition on the facts the filler gathered from the
// adapter. Rows apply in order and a later row for a slot replaces an earlier one, so a table
// reads as a filler would store: a default, then the MAC types that differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pax/src/paxslots.h"

typedef void (*PaxAnySlotFunction)();
static_assert(sizeof(PaxAnySlotFunction) == sizeof(void*));

template <typename Facts>
struct PaxSlotRule {
    uint32_t Slot;
    PaxAnySlotFunction Function;          // stored as the slot's own type; null empties the slot
    bool (*Applies)(const Facts& facts);  // null: always
};

// A row storing `function` (checked against the slot's type) into slot `op`.
#define PAX_SLOT_RULE(op, function, condition)                                                  \
    {                                                                                           \
        static_cast<uint32_t>(offsetof(PaxDispatchSlots, op) / sizeof(void*)),                  \
            reinterpret_cast<PaxAnySlotFunction>(static_cast<PaxSlot##op>(function)), condition \
    }
// A row emptying slot `op`.
#define PAX_SLOT_EMPTY(op, condition) \
    { static_cast<uint32_t>(offsetof(PaxDispatchSlots, op) / sizeof(void*)), nullptr, condition }

// Stores every row whose condition holds, in order.
template <typename Facts, size_t N>
void _PaxApplySlotRules(const PaxSlotRule<Facts> (&rules)[N], const Facts& facts,
                        PaxDispatchSlots* slots) {
    auto* bytes = reinterpret_cast<unsigned char*>(slots);
    for (const PaxSlotRule<Facts>& rule : rules)
        if (rule.Applies == nullptr || rule.Applies(facts))
            std::memcpy(bytes + rule.Slot * sizeof(void*), &rule.Function, sizeof(void*));
}
