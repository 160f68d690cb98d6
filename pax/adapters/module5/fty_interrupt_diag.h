// The 40 GbE family's interrupt tests: the MSI test (test slot 26), which fires a software
// interrupt on vector 0 with the function in MSI mode, and the MSI-X test (slot 89), which
// fires one on every vector the adapter library enables and expects each vector's message.
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnFtyTestAdapterInterrupt(DGN_ADAPTER_NODE* node);
PaxStatus _DgnFtyTestAdapterMsiXInterrupts(DGN_ADAPTER_NODE* node);
