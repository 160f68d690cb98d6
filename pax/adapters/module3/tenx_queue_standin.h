// The queue code's operations that the virtual-function adapter calls: ring resources for every
// queue or one, the per-queue hardware set-ups and the transmit-buffer reset. Until the
// family's transmit and receive code provides them, tenx_queue_standin.cpp gives the smallest
// form a virtual function needs: rings of DMA memory with one buffer per receive descriptor,
// and set-ups that go to the virtual function's own queue set-ups.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Rings for every transmit queue that has none. 0, or PAX_RESOURCE_ALLOCATION_FAILED.
PaxStatus _PaxTenxAllocateAllTransmitResources(PaxAdapterHandle handle);
// Rings and buffers for every receive queue that has none.
PaxStatus _PaxTenxAllocateAllReceiveResources(PaxAdapterHandle handle);
// A ring of `descriptors` (0: the default count) with buffers of `bufferSize` bytes (0: the
// default size) for receive queue `queue`.
PaxStatus PaxTenxAllocateReceiveResources(PaxAdapterHandle handle, uint32_t descriptors,
                                          uint32_t bufferSize, uint32_t queue);
void _PaxTenxSetupTransmitStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue);
// The hardware set-up of every queue that has a ring.
PaxStatus _PaxTenxSetupTransmitAndReceiveStructures(PaxAdapterHandle handle);
PaxStatus _PaxTenxFreeTransmitResources(PaxAdapterHandle handle);
PaxStatus _PaxTenxFreeReceiveResources(PaxAdapterHandle handle);
PaxStatus _PaxTenxResetTransmitBuffers(PaxAdapterHandle handle);
