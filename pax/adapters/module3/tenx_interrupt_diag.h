// The 10 GbE family's interrupt tests. The interrupt test (DgnFuncTestInterrupt): every tested
// cause raised through EICS, read back from EICR and delivered as the function's MSI message.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnTenxTestInterrupt(DGN_ADAPTER_NODE* node);
// One byte per EICR bit, 1 when the cause is tested on the node's MAC type.
void _DgnTenxGetInterruptTestBits(DGN_ADAPTER_NODE* node, uint8_t bits[32]);
void _DgnTenxMaskAllInterrupts(PaxAdapterHandle handle);
// The MSI-X test (DgnFuncTestMsiXInterrupts): on the first MAC generation every vector's cause is
// raised and must deliver its message, then again with auto-clear leaving EICR; on the later ones
// every vector the function enables is masked (its pending bit must show), triggered, unmasked and
// must then deliver its message and leave EICR. Not supported without vectors; a failed vector
// query fails.
PaxStatus _DgnTenxTestMsiXInterrupts(DGN_ADAPTER_NODE* node);
// The first MAC generation's vector and auto-clear test.
PaxStatus _DgnTenxTestMsiXVectors(DGN_ADAPTER_NODE* node);
// The later MAC generations' test: every vector masked, pending, unmasked, then auto-cleared.
PaxStatus _DgnTenxTestMsiXAutoClear(DGN_ADAPTER_NODE* node);
