// The 1 GbE family's interrupt test (test slot 26): every interrupt cause the MAC id has, raised
// through ICS and read back from ICR, then the generic MSI delivery test.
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
