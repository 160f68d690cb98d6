// The 10 GbE family's diagnostics set-up: the initialiser that fills a record's test slots when
// the 10 GbE module claims its device (declared with the other families' in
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
constexpr uint32_t DGN_TENX_SCRATCH_SIZE = 1600;

// The rows of _DgnTenxInitializeFunctionTable, in the order it stores them; the facts they read
// are the MAC type, the open flags, the virtual-function flag, the PHY type, the supported
// physical layers and the time-sync features.
extern const DgnSlotRule DgnTenxSlotRules[];
extern const size_t DgnTenxSlotRuleCount;

// The facts of an open 10 GbE record. The copper PHY questions (PHY register 0, the supported
// physical layers) are asked only with open flag bit 31 on a physical function.
void _DgnTenxGatherSlotFacts(DGN_ADAPTER_NODE* node, DgnSlotFacts* facts);

// DgnFuncInitializeHook: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnTenxInitializeHook(DGN_ADAPTER_NODE* node);
// DgnFuncPostInitializeHook: the record's test loopback mode; 0.
PaxStatus _DgnTenxPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);
