// The transmit buffer pool of an open adapter, and the helpers through which the families read,
// write and print hardware descriptors in driver-owned memory.
//
// Each adapter keeps one pool of DMA buffers, made by the family's transmit set-up and shared by
// its transmit queues. A queue takes a free buffer, may add references to it and drops them; the
// buffer is free again when the last reference is gone. Taking a buffer and changing a reference
// count hold the adapter's spin lock; allocation, freeing, reset and the free count take no lock
// and must not run while transmit threads use the pool.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

struct PaxTransmitBufferEntry {
    uint64_t PhysicalAddress;  // bus address, for descriptors
    void* VirtualAddress;
    uint32_t ReferenceCount;  // 0: free
    uint32_t Owner;           // queue + 1 of the queue that took it; 0: none
};

struct PaxTransmitBufferPool {
    PaxTransmitBufferEntry* Entries;  // null while the pool is empty
    uint32_t Count;                   // buffers allocated
    uint32_t NextIndex;               // where the next search for a free buffer starts
    uint32_t BufferSize;              // bytes of every buffer
    uint32_t Capacity;                // entries the array was made for
    void* FamilyBlock;                // a block a family may attach; freed with the pool
};

// The answer of _PaxGetFreeTransmitBuffer when every buffer is in use.
constexpr uint32_t PAX_NO_TRANSMIT_BUFFER = 0xFFFFFFFFu;
// Fewer buffers than this make no usable pool.
constexpr uint32_t PAX_MIN_TRANSMIT_BUFFERS = 8;

// Makes `count` DMA buffers of `size` bytes. PAX_RESOURCE_ALLOCATION_FAILED (pool unchanged) when
// the entry array cannot be made, or (pool emptied) when fewer than 8 buffers could be had;
// PAX_RESOURCE_PARTIALLY_ALLOCATED when at least 8 but not all were. A pool that still holds
// buffers gives them back first.
PaxStatus _PaxAllocateTransmitBuffers(PaxAdapterHandle handle, uint32_t count, uint32_t size,
                                      uint32_t alignment);
// Gives back every buffer, the entry array and the family block. Returns 0.
PaxStatus _PaxFreeTransmitBuffers(PaxAdapterHandle handle);
// Marks every buffer free; PAX_ADAPTER_START_REQUIRED when the pool has none.
PaxStatus _PaxResetTransmitBuffers(PaxAdapterHandle handle);
// Takes the next free buffer for a queue (round robin); PAX_NO_TRANSMIT_BUFFER when none.
uint32_t _PaxGetFreeTransmitBuffer(PaxAdapterHandle handle, uint32_t queue);
// Adds a reference to a buffer the queue owns; 1 when refused.
PaxStatus _PaxReferenceTransmitBuffer(PaxAdapterHandle handle, uint32_t index, uint32_t queue);
// Drops a reference of a buffer the queue owns and sets *index to PAX_NO_TRANSMIT_BUFFER; 1 when
// refused (another queue's buffer, out of range, already free).
PaxStatus _PaxReleaseTransmitBuffer(PaxAdapterHandle handle, uint32_t* index, uint32_t queue);
uint32_t _PaxGetFreeTransmitBufferCount(PaxAdapterHandle handle);
// The queue's free transmit descriptors, but no more than the free pool buffers. Fills slot
// GetTransmitResourceCountOnQueue.
PaxStatus _PaxGenericGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                     uint32_t* count);

// Descriptor types up to 3 are 16 bytes (two 64-bit halves), higher ones 32 (four parts).
constexpr uint32_t PaxDescriptorSize(uint32_t type) {
    return type <= 3 ? 16 : 32;
}
// The descriptor to read: the device's own when direct and driver memory is mapped into the
// process, else the local copy filled from it.
void* PaxReadDescriptor(void* deviceDescriptor, void* local, uint32_t type, bool direct);
// Copies the local descriptor into the device's, unless direct and mapped (written in place).
void PaxWriteDescriptor(void* deviceDescriptor, const void* local, uint32_t type, bool direct);
const void* _PaxTranslateDescriptorAddress(const void* address, uint32_t type);
// Debug lines (mask 0x20) with the dwords of the descriptor.
void PaxPrintDescriptor(const void* descriptor, uint32_t type);
