// The 1 GbE family's diagnostics set-up: the initialiser that fills a record's test slots when
// the gigabit module claims its device (declared with the other families' in
// dgn/src/dgnfunctiontable.h), and the two hooks it installs.
//
// The family's tests themselves are units of their own; while they are not in the build the
// initialiser still decides every slot as it will then, and the slots of the missing tests stay
// empty (dgn/src/dgnpendingtests.h).
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// The family block of the slot-9 hook, for the family's tests.
constexpr uint32_t DGN_GBM_SCRATCH_SIZE = 672;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnGbmInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnGbmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);
