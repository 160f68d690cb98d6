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

// Whether a row applies to these facts: a row without a condition always does.
template <typename Row, typename Facts>
bool _PaxSlotRowApplies(const Row& row, const Facts& facts) {
    return row.Applies == nullptr || row.Applies(facts);
}

// The engine under every table of slot rows (the adapters' and the diagnostics'): stores the
// function of every row that applies, in order, into a record of pointer-sized slots, the row's
// slot `firstSlot` being the record's first; a row outside firstSlot..lastSlot stores nothing.
// Every slot holds a function pointer of the same representation, and the row's pointer was
// converted from the slot's own type.
template <typename Row, typename Facts>
void _PaxStoreSlotRows(const Row* rows, size_t count, const Facts& facts, void* record,
                       uint32_t firstSlot, uint32_t lastSlot) {
    auto* bytes = static_cast<unsigned char*>(record);
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        if (!_PaxSlotRowApplies(row, facts)) continue;
        if (row.Slot < firstSlot || row.Slot > lastSlot) continue;
        static_assert(sizeof row.Function == sizeof(void*));
        std::memcpy(bytes + (row.Slot - firstSlot) * sizeof(void*), &row.Function, sizeof(void*));
    }
}

// Stores every row whose condition holds, in order.
template <typename Facts, size_t N>
void _PaxApplySlotRules(const PaxSlotRule<Facts> (&rules)[N], const Facts& facts,
                        PaxDispatchSlots* slots) {
    _PaxStoreSlotRows(rules, N, facts, slots, 0, PAX_SLOT_COUNT - 1);
}
