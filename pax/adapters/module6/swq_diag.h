// The switch host's diagnostics set-up: the initialiser that fills a record's test slots when the
// switch-host module claims its device (declared with the other families' in
// dgn/src/dgnfunctiontable.h), the two hooks it installs, and the rows of its choices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnslotrules.h"
#include "pax/src/paxtypes.h"

// The family block of the slot-9 hook: the adapter module's whole statistics record, which the
// loopback core reads after a run.
constexpr uint32_t DGN_SWQ_SCRATCH_SIZE = 10368;

// The rows of _DgnSwqInitializeFunctionTable; the switch host installs every one.
extern const DgnSlotRule DgnSwqSlotRules[];
extern const size_t DgnSwqSlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnSwqInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: every test of the switch host loops frames back in the switch; 0.
PaxStatus _DgnSwqPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);
