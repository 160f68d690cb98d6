// Bulk transmission of the 10 GbE physical function: packets loaded into a transmit ring with
// prepared descriptors, released in one tail move, and a sent ring handed back to be sent
// again. _PaxTenxSetBulkTransmitFunctionPointers stores them in the adapter's slots.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxtypes.h"

void _PaxTenxSetBulkTransmitFunctionPointers(PaxAdapterHandle handle);

// Prepares *count descriptors (0xFFFFFFFF: the whole ring) from the packets of `size` bytes
// in `packets`, cycling through them; the tail is not moved.
PaxStatus _PaxTenxLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                              uint32_t total, uint32_t size, uint32_t* count);
// Loads the packets first when given, then releases *count prepared descriptors (at most the
// ring less one) and sets *count to what it released.
PaxStatus _PaxTenxTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                                  uint32_t total, uint32_t size, uint32_t* count);
// The first-revision tarka's forms: its ring holds every descriptor complemented.
PaxStatus _PaxTenxtarkaRev0LoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* packets,
                                       uint32_t total, uint32_t size, uint32_t* count);
PaxStatus _PaxTenxtarkaRev0TransmitPackets(PaxAdapterHandle handle, uint32_t queue,
                                           const void* packets, uint32_t total, uint32_t size,
                                           uint32_t* count);
// Hands the whole ring back to the hardware from the head it wrote back; *count descriptors.
PaxStatus _PaxTenxRefillTransmitQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t* count);
// The blast loader: one packet into the current queue's next descriptor, at the next slot of the
// custom-blast buffers that AllocateTxBlastResources laid out; the rings fill queue by queue.
// PAX_RESOURCE_UNAVAILABLE without those resources, 1 for no packet or one longer than a slot.
PaxStatus _PaxTenxLoadPacketIntoBuffer(PaxAdapterHandle handle, const void* packet,
                                       uint32_t length);
