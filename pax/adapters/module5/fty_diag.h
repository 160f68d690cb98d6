// The 40 GbE family's diagnostics set-up: the initialiser that fills a record's test slots when
// the 40 GbE module claims its device (declared with the other families' in
// dgn/src/dgnfunctiontable.h), the two hooks it installs, and the rows of its choices.
//
// The family's tests themselves are units of their own, declared in their own headers; the
// rows only choose among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnslotrules.h"
#include "pax/src/paxtypes.h"

// The family block of the slot-9 hook, for the family's tests.
constexpr uint32_t DGN_FTY_SCRATCH_SIZE = 816;

// The rows of _DgnFtyInitializeFunctionTable, in the order it stores them; the one fact they
// read is the adapter's device id.
extern const DgnSlotRule DgnFtySlotRules[];
extern const size_t DgnFtySlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnFtyInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode (switch loopback for the MAC type 0x50003 and for a
// port that must keep to it, else MAC loopback); 0.
PaxStatus _DgnFtyPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);
