// The 10 GbE family's interrupt test (test slot 26): every tested cause raised through EICS,
// read back from EICR and delivered as the function's MSI message.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnTenxTestInterrupt(DGN_ADAPTER_NODE* node);
// One byte per EICR bit, 1 when the cause is tested on the node's MAC type.
void _DgnTenxGetInterruptTestBits(DGN_ADAPTER_NODE* node, uint8_t bits[32]);
void _DgnTenxMaskAllInterrupts(PaxAdapterHandle handle);
