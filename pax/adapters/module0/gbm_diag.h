// The 1 GbE family's diagnostics set-up: the initialiser that fills a record's test slots when
// the gigabit module claims its device (declared with the other families' in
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
constexpr uint32_t DGN_GBM_SCRATCH_SIZE = 672;

// The rows of _DgnGbmInitializeFunctionTable, in the order it stores them; the facts they read
// are the MAC id, the PHY type, the medium (asked only with open flag bit 31, else 0xFFFF), the
// time-sync features and, for MAC id 68, the flash mode.
extern const DgnSlotRule DgnGbmSlotRules[];
extern const size_t DgnGbmSlotRuleCount;

// The facts of an open gigabit record; with open flag bit 31 the PHY parameters are set up
// first.
void _DgnGbmGatherSlotFacts(DGN_ADAPTER_NODE* node, DgnSlotFacts* facts);

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnGbmInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnGbmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);
