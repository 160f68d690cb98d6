// The 1 GbE family's interrupt tests. The interrupt test (test slot 26): every interrupt cause
// the MAC id has, raised through ICS and read back from ICR, then the generic MSI delivery test.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnGbmTestInterrupt(DGN_ADAPTER_NODE* node);
// One byte per ICR bit, 1 when the MAC id's cause is tested.
void _DgnGbmGetInterruptCauseMap(uint32_t macId, uint8_t map[32]);
// True when every mapped cause responded (and at least one was mapped).
bool _DgnGbmTestInterruptCauses(DGN_ADAPTER_NODE* node);
void _DgnGbmMaskAllInterrupts(PaxAdapterHandle handle);
// The MSI-X test (test slot 89): every vector the function enables must deliver its message.
// Not supported without vectors or for a MAC id without a variant; a failed vector query fails.
PaxStatus _DgnGbmTestMsiXInterrupts(DGN_ADAPTER_NODE* node);
// The variant of the node's MAC id.
PaxStatus _DgnGbmRunMsixTest(DGN_ADAPTER_NODE* node);
// MAC id 31: IVAR routes each of the ICR causes from bit 20 to one vector after the other; each
// must arrive as that vector's message.
PaxStatus _DgnGbmFelkiMsixTest(DGN_ADAPTER_NODE* node);
// MAC id 60: each vector's cause map names its own extended cause, which must arrive as that
// vector's message alone, then again with auto-clear leaving EICR empty.
PaxStatus _DgnGbmFelkoMsixTest(DGN_ADAPTER_NODE* node);
// MAC ids 62 and above: each vector masked, triggered through EICS, held pending, then unmasked
// and its message taken; auto-clear leaves EICR empty.
PaxStatus _DgnGbmFelkuMsixTest(DGN_ADAPTER_NODE* node);
// The propagation test, which no slot holds: one unmasked cause set through ICS must reach the
// system as the function's interrupt.
bool _DgnGbmTestInterruptPropagation(DGN_ADAPTER_NODE* node);
