// The transmit buffer pool and the descriptor helpers.
#include "pax/src/paxtxbuffers.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

PaxTransmitBufferPool& PoolOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle)->TransmitBufferPool;
}

void ReleaseBuffers(PaxAdapterHandle handle, PaxTransmitBufferPool& pool) {
    for (uint32_t i = 0; i < pool.Count; ++i)
        PaxReleaseDmaMemory(handle, pool.Entries[i].VirtualAddress, __FILE__, __LINE__);
    pool.Count = 0;
}

// The refusals shared by reference and release: no pool, an index out of range, a buffer the
// queue does not own. Checked before the lock: only the owning queue changes a taken buffer.
bool Refused(const PaxTransmitBufferPool& pool, uint32_t index, uint32_t queue) {
    return pool.Entries == nullptr || pool.Count == 0 || index >= pool.Count ||
           pool.Entries[index].Owner != queue + 1;
}

}  // namespace

PaxStatus _PaxAllocateTransmitBuffers(PaxAdapterHandle handle, uint32_t count, uint32_t size,
                                      uint32_t alignment) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxTransmitBufferPool& pool = PoolOf(handle);
    // An array made for fewer entries is replaced: writing past it would corrupt the heap.
    PaxTransmitBufferEntry* entries = pool.Entries;
    if (entries == nullptr || count > pool.Capacity) {
        entries = static_cast<PaxTransmitBufferEntry*>(PaxAllocateMemory(
            count * static_cast<uint32_t>(sizeof(PaxTransmitBufferEntry)), __FILE__, __LINE__));
        if (entries == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    // Buffers still in the pool would be lost when their entries are cleared.
    if (pool.Count != 0) ReleaseBuffers(handle, pool);
    if (entries != pool.Entries) {
        if (pool.Entries != nullptr) PaxFreeAllocatedMemory(pool.Entries, __FILE__, __LINE__);
        pool.Entries = entries;
        pool.Capacity = count;
    }
    std::memset(pool.Entries, 0, count * sizeof(PaxTransmitBufferEntry));

    uint32_t made = 0;
    for (; made < count; ++made) {
        PaxTransmitBufferEntry& entry = pool.Entries[made];
        entry.VirtualAddress = PaxAllocateDmaMemory(handle, size, alignment, &entry.PhysicalAddress,
                                                    __FILE__, __LINE__);
        if (entry.VirtualAddress == nullptr) {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "_PaxAllocateTransmitBuffers: Buffer allocation Failed\n");
            break;
        }
        PaxSetKernelMemory(entry.VirtualAddress, 0, size);
    }

    PaxStatus result = PAX_SUCCESS;
    if (made < count) {
        if (made < PAX_MIN_TRANSMIT_BUFFERS) {
            pool.Count = made;
            _PaxFreeTransmitBuffers(handle);
            made = 0;
            result = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            result = PAX_RESOURCE_PARTIALLY_ALLOCATED;
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "_PaxAllocateTransmitBuffers: Buffer allocation partially failed. "
                                 "Only allocated %d buffers\n",
                                 static_cast<int>(made));
        }
    }
    pool.Count = made;
    pool.NextIndex = 0;
    pool.BufferSize = size;
    return result;
}

PaxStatus _PaxFreeTransmitBuffers(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "_PaxFreeTransmitBuffers Freeing TX buffers.\n");
    PaxTransmitBufferPool& pool = PoolOf(handle);
    if (pool.Entries != nullptr) {
        ReleaseBuffers(handle, pool);
        PaxFreeAllocatedMemory(pool.Entries, __FILE__, __LINE__);
    }
    if (pool.FamilyBlock != nullptr) {
        PaxFreeAllocatedMemory(pool.FamilyBlock, __FILE__, __LINE__);
        pool.FamilyBlock = nullptr;
    }
    pool.Entries = nullptr;
    pool.Capacity = 0;
    pool.Count = 0;
    pool.NextIndex = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxResetTransmitBuffers(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxTransmitBufferPool& pool = PoolOf(handle);
    for (uint32_t i = 0; pool.Entries != nullptr && i < pool.Count; ++i) {
        pool.Entries[i].ReferenceCount = 0;
        pool.Entries[i].Owner = 0;
    }
    pool.NextIndex = 0;
    return pool.Count == 0 ? PAX_ADAPTER_START_REQUIRED : PAX_SUCCESS;
}

uint32_t _PaxGetFreeTransmitBuffer(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_NO_TRANSMIT_BUFFER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxTransmitBufferPool& pool = adapter->TransmitBufferPool;
    uint32_t taken = PAX_NO_TRANSMIT_BUFFER;
    PaxAcquireSpinLock(&adapter->Lock);
    uint32_t start = pool.NextIndex;
    for (uint32_t visited = 0; pool.Entries != nullptr && visited < pool.Count; ++visited) {
        uint32_t i = (start + visited) % pool.Count;
        PaxTransmitBufferEntry& entry = pool.Entries[i];
        if (entry.ReferenceCount != 0) continue;
        entry.Owner = queue + 1;
        entry.ReferenceCount += 1;
        pool.NextIndex = (start + 1) % pool.Count;
        taken = i;
        break;
    }
    PaxReleaseSpinLock(&adapter->Lock);
    return taken;
}

PaxStatus _PaxReferenceTransmitBuffer(PaxAdapterHandle handle, uint32_t index, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxTransmitBufferPool& pool = adapter->TransmitBufferPool;
    if (Refused(pool, index, queue)) return PAX_INVALID_PARAMETER;
    PaxAcquireSpinLock(&adapter->Lock);
    pool.Entries[index].ReferenceCount += 1;
    PaxReleaseSpinLock(&adapter->Lock);
    return PAX_SUCCESS;
}

PaxStatus _PaxReleaseTransmitBuffer(PaxAdapterHandle handle, uint32_t* index, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle) || index == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxTransmitBufferPool& pool = adapter->TransmitBufferPool;
    if (Refused(pool, *index, queue)) return PAX_INVALID_PARAMETER;
    PaxStatus result = PAX_INVALID_PARAMETER;
    PaxAcquireSpinLock(&adapter->Lock);
    PaxTransmitBufferEntry& entry = pool.Entries[*index];
    if (entry.ReferenceCount > 0) {
        entry.ReferenceCount -= 1;
        if (entry.ReferenceCount == 0) entry.Owner = 0;
        *index = PAX_NO_TRANSMIT_BUFFER;
        result = PAX_SUCCESS;
    }
    PaxReleaseSpinLock(&adapter->Lock);
    return result;
}

namespace {

// The free buffers of the pool, counted no further than `limit`: a poll of a queue's resources
// needs no more than its free descriptors, and a large pool is polled millions of times a run.
uint32_t FreeBuffersUpTo(PaxAdapterHandle handle, uint32_t limit) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const PaxTransmitBufferPool& pool = PoolOf(handle);
    uint32_t free = 0;
    for (uint32_t i = 0; pool.Entries != nullptr && i < pool.Count && free < limit; ++i)
        if (pool.Entries[i].ReferenceCount == 0) ++free;
    return free;
}

}  // namespace

uint32_t _PaxGetFreeTransmitBufferCount(PaxAdapterHandle handle) {
    return FreeBuffersUpTo(handle, ~0u);
}

PaxStatus _PaxGenericGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                     uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t descriptors = 0;
    PaxStatus result = PaxGetTransmitDescriptorCountOnQueue(handle, queue, &descriptors);
    if (result != PAX_SUCCESS) return result;
    const uint32_t buffers = FreeBuffersUpTo(handle, descriptors);
    *count = descriptors < buffers ? descriptors : buffers;
    return PAX_SUCCESS;
}

// ---- Descriptors --------------------------------------------------------------------------

void* PaxReadDescriptor(void* deviceDescriptor, void* local, uint32_t type, bool direct) {
    if (direct && PaxIsMemoryMappedToUser()) return deviceDescriptor;
    PaxCopyFromKernelMemory(local, deviceDescriptor, PaxDescriptorSize(type));
    return local;
}

void PaxWriteDescriptor(void* deviceDescriptor, const void* local, uint32_t type, bool direct) {
    if (direct && PaxIsMemoryMappedToUser()) return;
    PaxCopyToKernelMemory(deviceDescriptor, _PaxTranslateDescriptorAddress(local, type),
                          PaxDescriptorSize(type));
}

const void* _PaxTranslateDescriptorAddress(const void* address, uint32_t) {
    return address;
}

void PaxPrintDescriptor(const void* descriptor, uint32_t type) {
    if (descriptor == nullptr) return;
    uint32_t d[8] = {};
    std::memcpy(d, descriptor, PaxDescriptorSize(type));
    if (PaxDescriptorSize(type) == 32) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             " PartOne.LowDword:\t%08X LowPart.HighDword:\t%08X\n", d[0], d[1]);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             " PartTwo.LowDword:\t%08X HighPart.HighDword:\t%08X\n", d[2], d[3]);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             " PartThree.LowDword:\t%08X PartThree.HighDword:\t%08X\n", d[4], d[5]);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             " PartFour.LowDword:\t%08X PartFour.HighDword:\t%08X\n", d[6], d[7]);
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             " LowPart.LowDword:\t%08X LowPart.HighDword:\t%08X\n", d[0], d[1]);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             " HighPart.LowDword:\t%08X HighPart.HighDword:\t%08X\n", d[2], d[3]);
    }
}
