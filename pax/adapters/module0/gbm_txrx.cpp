// The 1 GbE family's transmit and receive path: queues, rings and their set-up, then the
// descriptors, test-frame transmission and reception (gbm_txrx.h).
#include "pax/adapters/module0/gbm_txrx.h"

#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "pax/adapters/module0/gbm_virt.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

// ---- Registers ----------------------------------------------------------------------------------

constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kTctl = 0x0400;
constexpr uint32_t kTipg = 0x0410;
constexpr uint32_t kRfctl = 0x5008;
constexpr uint32_t kMrqc = 0x5818;
constexpr uint32_t kWuc = 0x5800;
constexpr uint32_t kVmolr = 0x5AD0;
constexpr uint32_t kRdtxFlush = 0x2814;
constexpr uint32_t kStatTpr = 0x40D0;
constexpr uint32_t kStatTpt = 0x40D4;
constexpr uint32_t kStatCrcErrors = 0x4000;
constexpr uint32_t kStatAlignErrors = 0x4004;
// GQB_LIB_DORNU has its transmit head and tail here, outside the queue's register block;
// _PaxGbmSetupTxRingPerQueue stores the offsets in the queue record so that other code need not
// know the difference.
constexpr uint32_t kDornuTxHead = 0x0430;
constexpr uint32_t kDornuTxTail = 0x0438;

constexpr uint32_t kRctlEnable = 1u << 1;
constexpr uint32_t kRctlReceiveBits = 0x801E;  // enable, bad packets, promiscuous, broadcast
constexpr uint32_t kRctlPromiscuous = (1u << 3) | (1u << 4) | (1u << 15);
constexpr uint32_t kRctlDefaults = 0x4000020;
constexpr uint32_t kRahValid = 1u << 31;
constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kRfctlExtended = 1u << 15;

// Statistics totals fed here (gbm_device.h has the whole layout).
constexpr uint32_t kTotalCrcErrors = 0;
// These are indexes into the Statistics array of the private block, reached through Total().
constexpr uint32_t kTotalAlignErrors = 1;
constexpr uint32_t kTotalReceivedPackets = 42;
constexpr uint32_t kTotalTransmittedPackets = 43;

// Descriptor bits.
constexpr uint32_t kDone = 1u << 0;
constexpr uint32_t kEop = 1u << 24;
// Bits 20 to 23 and bit 29 together tell the kind of a transmit descriptor. 0x20000000 and
// 0x20200000 are context descriptors, 0x20100000 and 0x20300000 are data descriptors with the
// extended bit, and a legacy descriptor has bit 29 clear.
constexpr uint32_t kKindMask = 0x20F00000;
constexpr uint32_t kLegacyTemplate = 0x0B000000;    // EOP, FCS, report status
constexpr uint32_t kAdvancedTemplate = 0x2B000000;  // and the extended bit
constexpr uint32_t kAdvancedType = 0x300000;
constexpr uint32_t kExtendedType = 0x100000;

// One 16-byte ring entry as four 32-bit words, used for both directions and both descriptor types.
// Words 0 and 1 hold the buffer address, low half first. On receive, a legacy descriptor has its
// length in word 2 and its status in word 3, while type 1 has them the other way round.
struct Descriptor {
    uint32_t d[4];
};
// Ring copies move PAX_GBM_DESCRIPTOR_SIZE bytes to and from a local Descriptor, so a different
// size would overrun the local or leave part of it unset.
static_assert(sizeof(Descriptor) == PAX_GBM_DESCRIPTOR_SIZE);

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t MacOf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->MacType;
}

bool IsVf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->IsVirtualFunction != 0;
}

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

void SetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    Write(handle, offset, Read(handle, offset) | bits);
}

void ClearBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    Write(handle, offset, Read(handle, offset) & ~bits);
}

uint32_t Low(uint64_t value) {
    return static_cast<uint32_t>(value);
}

uint32_t High(uint64_t value) {
    return static_cast<uint32_t>(value >> 32);
}

// Ring sizes are multiples of eight: 13 becomes 16 and 16 stays 16. A count above 0xFFFFFFF8 wraps
// to 0, which the allocation functions test for and refuse.
uint32_t RoundToEight(uint32_t count) {
    return (count + 7) & ~7u;
}

// Returns a snapshot, so that later tests on one descriptor all see the same words even while the
// hardware writes to the ring. The index is not checked here and must be below DescriptorCount.
Descriptor ReadDescriptor(void* ring, uint32_t index) {
    Descriptor local{};
    PaxCopyFromKernelMemory(&local, static_cast<uint8_t*>(ring) + index * PAX_GBM_DESCRIPTOR_SIZE,
                            PAX_GBM_DESCRIPTOR_SIZE);
    return local;
}

// Writes the whole descriptor at once from the local copy. As with reading, the caller keeps the
// index inside the ring.
void WriteDescriptor(void* ring, uint32_t index, const Descriptor& value) {
    PaxCopyToKernelMemory(static_cast<uint8_t*>(ring) + index * PAX_GBM_DESCRIPTOR_SIZE, &value,
                          PAX_GBM_DESCRIPTOR_SIZE);
}

// The receive address registers lie in two banks: entry 15 is at 0x547C, and entry 16 starts the
// second bank at 0x54E4.
uint32_t RahOf(uint32_t entry) {
    return entry <= 15 ? 0x05404 + 8 * entry : 0x05464 + 8 * entry;
}

// Turns a pool index into its entry, or null for a negative index, a missing pool or an index past
// its end. The index arrays use -1 for a descriptor without a buffer, so that case needs no test
// of its own in the callers.
PaxTransmitBufferEntry* PoolEntry(PaxAdapterHandle handle, int32_t index) {
    PaxTransmitBufferPool& pool = AdapterOf(handle)->TransmitBufferPool;
    if (index < 0 || pool.Entries == nullptr || static_cast<uint32_t>(index) >= pool.Count)
        return nullptr;
    return &pool.Entries[index];
}

// Drops the queue's reference of the buffer a descriptor carries.
void ReleaseBufferOf(PaxAdapterHandle handle, PaxGbmTxQueue* record, uint32_t index,
                     uint32_t queue) {
    // -1 means that the descriptor carries no pool buffer. Writing it back after the release makes
    // a second call for the same descriptor do nothing, where it would otherwise drop a reference
    // that belongs to someone else.
    if (record->BufferIndexes == nullptr || record->BufferIndexes[index] < 0) return;
    uint32_t buffer = static_cast<uint32_t>(record->BufferIndexes[index]);
    _PaxReleaseTransmitBuffer(handle, &buffer, queue);
    record->BufferIndexes[index] = -1;
}

// Returns a reference so that callers can add to the total in place. The private block must exist,
// as it is not tested here.
uint64_t& Total(PaxAdapterHandle handle, uint32_t index) {
    return _PaxGbmPrivate(handle)->Statistics[index];
}

}  // namespace

// Queues 0 to 3 have register blocks 0x100 apart from 0x2800; from queue 4 on they are 0x40 apart,
// counted from 0xC000. Queue 3 therefore starts at 0x2B00 and queue 4 at 0xC100.
uint32_t _PaxGbmRxRegister(uint32_t queue, uint32_t displacement) {
    return (queue <= 3 ? 0x2800 + 0x100 * queue : 0xC000 + 0x40 * queue) + displacement;
}

// The same two-bank layout as on the receive side: queue 3 starts at 0x3B00 and queue 4 at 0xE100.
uint32_t _PaxGbmTxRegister(uint32_t queue, uint32_t displacement) {
    return (queue <= 3 ? 0x3800 + 0x100 * queue : 0xE000 + 0x40 * queue) + displacement;
}

// The range check for transmit queue numbers, on which the functions below rely: null covers a
// missing private block, a missing queue array and a number past the count. The pointer leads into
// the adapter's own array, so changes through it are seen by everyone.
PaxGbmTxQueue* _PaxGbmTxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    if (block == nullptr || block->TxQueues == nullptr || queue >= block->TxQueueCount)
        return nullptr;
    return &block->TxQueues[queue];
}

PaxGbmRxQueue* _PaxGbmRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    if (block == nullptr || block->RxQueues == nullptr || queue >= block->RxQueueCount)
        return nullptr;
    return &block->RxQueues[queue];
}

// The largest DMA buffer the platform gives, capped at 16 KB. The same value sizes the receive
// buffers and the transmit pool and is programmed into the receive size fields, so the hardware's
// idea of a buffer matches the allocation.
uint32_t _PaxGbmReceiveBufferBytes() {
    const uint32_t largest = PaxGetMaxDmaBufferSize();
    return largest < 0x4000 ? largest : 0x4000;
}

// ---- Resources ----------------------------------------------------------------------------------

namespace {

// Copes with a partly built record, since the ring and the write-back word are released only if
// present. The pointers are cleared so that the next allocation starts afresh. DescriptorCount
// keeps its old value, so a null Ring is the sign of an unallocated queue.
void FreeTxQueue(PaxAdapterHandle handle, PaxGbmTxQueue* record, bool print) {
    if (record->Ring != nullptr) {
        if (print) PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing TX descriptors.\n");
        PaxReleaseDmaMemory(handle, record->Ring, __FILE__, __LINE__);
    }
    if (record->HeadWriteBack != nullptr) {
        if (print) PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing TX Head write-back memory.\n");
        PaxReleaseDmaMemory(handle, record->HeadWriteBack, __FILE__, __LINE__);
    }
    PaxFreeAllocatedMemory(record->BufferIndexes, __FILE__, __LINE__);
    record->Ring = nullptr;
    record->RingPhysicalAddress = 0;
    record->HeadWriteBack = nullptr;
    record->HeadWriteBackPhysicalAddress = 0;
    record->BufferIndexes = nullptr;
}

void FreeRxQueue(PaxAdapterHandle handle, PaxGbmRxQueue* record) {
    if (record->Ring != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing RX descriptors.\n");
        PaxReleaseDmaMemory(handle, record->Ring, __FILE__, __LINE__);
    }
    if (record->Buffers != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing RX buffers.\n");
        // BufferCount, not DescriptorCount, bounds the loop: after an allocation that stopped half
        // way it covers just the buffers that were obtained.
        for (uint32_t i = 0; i < record->BufferCount; ++i)
            PaxReleaseDmaMemory(handle, record->Buffers[i], __FILE__, __LINE__);
    }
    PaxFreeAllocatedMemory(record->Buffers, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(record->BufferPhysicalAddresses, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(record->Shadow, __FILE__, __LINE__);
    record->Ring = nullptr;
    record->RingPhysicalAddress = 0;
    record->Buffers = nullptr;
    record->BufferPhysicalAddresses = nullptr;
    record->Shadow = nullptr;
    record->BufferCount = 0;
}

}  // namespace

// Makes the shared buffer pool first and then a ring for each transmit queue. The pool is left
// alone if it already exists.
PaxStatus _PaxGbmAllocateAllTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                              uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Zero and PAX_GBM_DEFAULT_COUNT both ask for the default sizes.
    const bool defaults = count == PAX_GBM_DEFAULT_COUNT || count == 0;
    const uint32_t poolCount = defaults ? PAX_GBM_DEFAULT_TX_POOL : count;
    PaxStatus status = PAX_SUCCESS;
    if (AdapterOf(handle)->TransmitBufferPool.Entries == nullptr)
        status = _PaxAllocateTransmitBuffers(handle, poolCount, _PaxGbmReceiveBufferBytes(), 0);
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    // A pool that came out smaller than asked for is good enough to go on with; other failures end
    // here, as does an adapter without transmit queues.
    if ((status != PAX_SUCCESS && status != PAX_RESOURCE_PARTIALLY_ALLOCATED) ||
        block->TxQueues == nullptr || block->TxQueueCount == 0)
        return status;
    for (uint32_t q = 0; q < block->TxQueueCount; ++q) {
        // With defaults, queue 0 has a size of its own and the other queues share another; an
        // explicit count applies to each queue alike.
        const uint32_t amount =
            defaults ? (q == 0 ? PAX_GBM_DEFAULT_TX_QUEUE0 : PAX_GBM_DEFAULT_TX_QUEUE) : count;
        status = PaxGbmAllocateTransmitResources(handle, amount, flags, q);
    }
    return status;
}

// Gives one queue its ring, its index array and, on newer parts, its head write-back word. Parts
// that exist are kept, so a repeated call with a different count does not resize the ring. Rings
// start on a 4096-byte boundary.
PaxStatus PaxGbmAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                          uint32_t /*flags*/, uint32_t queue) {
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    if (count == PAX_GBM_DEFAULT_COUNT || count == 0) count = PAX_GBM_DEFAULT_TX_POOL;
    PaxStatus status = PAX_SUCCESS;
    if (record->Ring == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                             "PaxGbmAllocateTransmitResources: AllocationAmount is %d", count);
        const uint32_t descriptors = RoundToEight(count);
        if (descriptors == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "TX descriptor count is zero - skipping allocation.\n");
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            record->Ring = PaxAllocateDmaMemory(handle, descriptors * PAX_GBM_DESCRIPTOR_SIZE, 4096,
                                                &record->RingPhysicalAddress, __FILE__, __LINE__);
            if (record->Ring == nullptr) {
                status = PAX_RESOURCE_ALLOCATION_FAILED;
            } else {
                PaxPrintDebugMessage(
                    PAX_DEBUG_MEMORY, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                    High(record->RingPhysicalAddress), Low(record->RingPhysicalAddress));
                record->DescriptorCount = descriptors;
                // One pool index per descriptor. The entries start at -1 rather than 0, because 0
                // is a valid pool index and would make an unused descriptor look as if it owned
                // the first buffer.
                record->BufferIndexes =
                    static_cast<int32_t*>(PaxAllocateMemory(descriptors * 4, __FILE__, __LINE__));
                if (record->BufferIndexes == nullptr)
                    status = PAX_RESOURCE_ALLOCATION_FAILED;
                else
                    for (uint32_t i = 0; i < descriptors; ++i) record->BufferIndexes[i] = -1;
            }
        }
    }
    // The word into which the hardware can write its head position exists from GQB_LIB_FELKO on.
    // Its 16-byte alignment leaves the low address bits clear, and _PaxGbmSetupTxRingPerQueue
    // needs bit 0 for its enable flag.
    if (status == PAX_SUCCESS && MacOf(handle) >= GQB_LIB_FELKO &&
        record->HeadWriteBack == nullptr) {
        record->HeadWriteBack = static_cast<uint32_t*>(PaxAllocateDmaMemory(
            handle, 4, 16, &record->HeadWriteBackPhysicalAddress, __FILE__, __LINE__));
        if (record->HeadWriteBack == nullptr)
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        else
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "TX head writeback at physical addr: 0x%08X'%08X\n",
                                 High(record->HeadWriteBackPhysicalAddress),
                                 Low(record->HeadWriteBackPhysicalAddress));
    }
    // Either the queue is complete or it has nothing: a failure in a late step also frees what the
    // earlier steps, or an earlier call, had made.
    if (status != PAX_SUCCESS) FreeTxQueue(handle, record, false);
    return status;
}

PaxStatus _PaxGbmAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                             uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Queue 0 alone gets its ring here; the others receive theirs in _PaxGbmSetCurrentRxQueue when
    // they are first selected. An adapter without receive queues is not an error.
    if (_PaxGbmRxQueue(handle, 0) == nullptr) return PAX_SUCCESS;
    return _PaxGbmAllocateReceiveResources(handle, count, flags, 0);
}

// Works in two stages, first the ring with its shadow and then one buffer per descriptor. Each
// stage is skipped when its result is already there, and a failure in either frees the whole
// queue.
PaxStatus _PaxGbmAllocateReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                          uint32_t /*flags*/, uint32_t queue) {
    PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    // Queue 0 has a default size of its own, as on the transmit side.
    if (count == PAX_GBM_DEFAULT_COUNT || count == 0)
        count = queue == 0 ? PAX_GBM_DEFAULT_RX_QUEUE0 : PAX_GBM_DEFAULT_RX_QUEUE;
    bool failed = false;
    if (record->Ring == nullptr) {
        const uint32_t descriptors = RoundToEight(count);
        if (descriptors == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "RX descriptor count is zero - skipping allocation.\n");
            failed = true;
        } else {
            record->Ring = PaxAllocateDmaMemory(handle, descriptors * PAX_GBM_DESCRIPTOR_SIZE, 4096,
                                                &record->RingPhysicalAddress, __FILE__, __LINE__);
            // The shadow is ordinary memory of the ring's size. _PaxGbmReturnRxDescriptor keeps
            // there the last written-back form of a descriptor before it resets the one in the
            // ring.
            record->Shadow = static_cast<uint8_t*>(
                PaxAllocateMemory(descriptors * PAX_GBM_DESCRIPTOR_SIZE, __FILE__, __LINE__));
            failed = record->Ring == nullptr || record->Shadow == nullptr;
            if (record->Ring != nullptr)
                PaxPrintDebugMessage(
                    PAX_DEBUG_MEMORY, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                    High(record->RingPhysicalAddress), Low(record->RingPhysicalAddress));
            record->DescriptorCount = descriptors;
        }
    }
    if (!failed && record->Buffers == nullptr) {
        // Taken from the record and not from `count`, so that the buffers match the ring even when
        // the ring was made by an earlier call.
        const uint32_t n = record->DescriptorCount;
        if (n == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                                 "RX buffers count is zero - skipping allocation.\n");
            failed = true;
        } else {
            record->BufferPhysicalAddresses =
                static_cast<uint64_t*>(PaxAllocateMemory(n * 8, __FILE__, __LINE__));
            record->Buffers = static_cast<void**>(
                PaxAllocateMemory(n * static_cast<uint32_t>(sizeof(void*)), __FILE__, __LINE__));
            // If either array is missing the loop below does not start, since its condition
            // includes `failed`.
            failed = record->BufferPhysicalAddresses == nullptr || record->Buffers == nullptr;
            const uint32_t size = _PaxGbmReceiveBufferBytes();
            for (uint32_t i = 0; !failed && i < n; ++i) {
                record->Buffers[i] = PaxAllocateDmaMemory(
                    handle, size, 256, &record->BufferPhysicalAddresses[i], __FILE__, __LINE__);
                if (record->Buffers[i] == nullptr) {
                    PaxPrintDebugMessage(
                        PAX_DEBUG_MEMORY,
                        "_PaxGbmAllocateReceiveResources: Rx Buffer Alloc Failed\n");
                    failed = true;
                    break;
                }
                PaxSetKernelMemory(record->Buffers[i], 0, size);
                // Raised after each buffer, so that a failure leaves an exact count for
                // FreeRxQueue: if the sixth allocation fails, i is 5 and the five buffers 0 to 4
                // are released.
                record->BufferCount = i + 1;
            }
        }
    }
    if (!failed) return PAX_SUCCESS;
    FreeRxQueue(handle, record);
    return PAX_RESOURCE_ALLOCATION_FAILED;
}

// The rings go before the pool, because their index arrays refer to pool entries. The pool is
// freed even when the adapter has no transmit queue array.
PaxStatus _PaxGbmFreeTransmitResources(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    if (block != nullptr && block->TxQueues != nullptr)
        for (uint32_t q = 0; q < block->TxQueueCount; ++q)
            FreeTxQueue(handle, &block->TxQueues[q], true);
    return _PaxFreeTransmitBuffers(handle);
}

PaxStatus _PaxGbmFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    FreeRxQueue(handle, record);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmFreeReceiveResources(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    if (block == nullptr || block->RxQueues == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    // Returned unchanged when the queue count is zero; otherwise the result is that of the last
    // queue freed.
    PaxStatus result = PAX_INVALID_ADAPTER_HANDLE;
    for (uint32_t q = 0; q < block->RxQueueCount; ++q)
        result = _PaxGbmFreeReceiveResourcesPerQueue(handle, q);
    return result;
}

// The pool and the index arrays have to be reset together. An index left over from before the pool
// reset would later release a buffer that has been handed out again for another packet.
PaxStatus _PaxGbmResetTransmitBufferIndexes(PaxAdapterHandle handle) {
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    if (block == nullptr || block->TxQueues == nullptr) return PAX_SUCCESS;
    _PaxResetTransmitBuffers(handle);
    for (uint32_t q = 0; q < block->TxQueueCount; ++q) {
        PaxGbmTxQueue& record = block->TxQueues[q];
        if (record.BufferIndexes == nullptr) continue;
        for (uint32_t i = 0; i < record.DescriptorCount; ++i) record.BufferIndexes[i] = -1;
    }
    return PAX_SUCCESS;
}

// ---- Ring set-up --------------------------------------------------------------------------------

namespace {

// Points the hardware at the ring and gives it the descriptors. HeadOffset and TailOffset must
// have been stored in the record before this is called.
void WriteRxRing(PaxAdapterHandle handle, uint32_t queue, PaxGbmRxQueue* record) {
    Write(handle, _PaxGbmRxRegister(queue, PAX_GBM_RDBAL), Low(record->RingPhysicalAddress));
    Write(handle, _PaxGbmRxRegister(queue, PAX_GBM_RDBAH), High(record->RingPhysicalAddress));
    Write(handle, _PaxGbmRxRegister(queue, PAX_GBM_RDLEN),
          record->DescriptorCount * PAX_GBM_DESCRIPTOR_SIZE);
    Write(handle, record->HeadOffset, 0);
    // The tail stops one short of a full ring, because head equal to tail means that the hardware
    // has no descriptors: a ring of 256 gets tail 255. A virtual function's tail is not written
    // here.
    if (!IsVf(handle)) Write(handle, record->TailOffset, record->DescriptorCount - 1);
    // Software starts looking where the hardware starts filling, at descriptor 0.
    record->NextToCheck = 0;
}

}  // namespace

// Fills the ring with buffer addresses and then programs the registers in the order the MAC
// generation wants. A queue without a ring is passed over silently, so callers may loop over the
// whole queue array.
void _PaxGbmSetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) return;
    const uint32_t mac = MacOf(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "_PaxGbmSetupReceiveStructuresPerQueue: Queue Number is %d\n", queue);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "_PaxGbmSetupReceiveStructuresPerQueue: RxControl is %p\n",
                         static_cast<void*>(record));
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "_PaxGbmSetupReceiveStructuresPerQueue: Desc Type is %d\n",
                         record->DescriptorType);
    // Stored before any ring programming, since WriteRxRing and later the receive functions find
    // the head and tail through these fields.
    record->HeadOffset = _PaxGbmRxRegister(queue, PAX_GBM_RDH);
    record->TailOffset = _PaxGbmRxRegister(queue, PAX_GBM_RDT);
    record->ReadyCount = 0;
    for (uint32_t i = 0; i < record->DescriptorCount; ++i) {
        const uint64_t address = i < record->BufferCount ? record->BufferPhysicalAddresses[i] : 0;
        Descriptor d{{Low(address), High(address), 0, 0}};
        // The type 1 layout on these parts has a second address in words 2 and 3; it gets the same
        // buffer as the first.
        if (mac >= GQB_LIB_FELKO && record->DescriptorType == 1) {
            d.d[2] = Low(address);
            d.d[3] = High(address);
        }
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Setup: setting desc %d buffer address to 0x%08x'%08x\n", i,
                             High(address), Low(address));
        WriteDescriptor(record->Ring, i, d);
        // Clears the saved copy too, so that no status from an earlier run is taken for one of
        // this ring.
        if (record->Shadow != nullptr)
            std::memset(record->Shadow + i * PAX_GBM_DESCRIPTOR_SIZE, 0, PAX_GBM_DESCRIPTOR_SIZE);
    }
    const bool vf = IsVf(handle);
    if (mac < GQB_LIB_FELKA) {
        WriteRxRing(handle, queue, record);
        if (mac == GQB_LIB_DORNU)
            for (uint32_t reg : {0x2900u, 0x2904u, 0x2908u, 0x2910u, 0x2918u})
                Write(handle, reg, 0);
    } else if (mac < GQB_LIB_FELKO) {
        // The descriptor format is one bit for the whole MAC on these parts, not a setting per
        // queue, so it follows the type of the current receive queue.
        if (PaxGetRxDescriptorType(handle) == 1)
            SetBits(handle, kRfctl, kRfctlExtended);
        else
            ClearBits(handle, kRfctl, kRfctlExtended);
        ClearBits(handle, kRctl, 3u << 10);
        _PaxGbmSetupRxDefaultsPerQueue(handle, queue);
        WriteRxRing(handle, queue, record);
    } else if (mac < GQB_LIB_FELME) {
        // Here the receiver and then the queue are enabled before the ring registers are written,
        // each only if it is not on yet. A virtual function leaves both bits alone.
        if (!vf && !(Read(handle, kRctl) & kRctlEnable)) SetBits(handle, kRctl, kRctlEnable);
        if (!vf && !PaxIsQueueEnabled(handle, queue, false))
            SetBits(handle, _PaxGbmRxRegister(queue, PAX_GBM_RXDCTL), PAX_GBM_QUEUE_ENABLE);
        _PaxGbmSetupRxDefaultsPerQueue(handle, queue);
        WriteRxRing(handle, queue, record);
    } else {
        // On the newest parts the order differs from the branch above: base and length come first,
        // then the queue enable and the receive enable, and the head and tail last, so that the
        // tail hands descriptors to a queue that is already running.
        Write(handle, _PaxGbmRxRegister(queue, PAX_GBM_RDBAL), Low(record->RingPhysicalAddress));
        Write(handle, _PaxGbmRxRegister(queue, PAX_GBM_RDBAH), High(record->RingPhysicalAddress));
        Write(handle, _PaxGbmRxRegister(queue, PAX_GBM_RDLEN),
              record->DescriptorCount * PAX_GBM_DESCRIPTOR_SIZE);
        if (!PaxIsQueueEnabled(handle, queue, false))
            SetBits(handle, _PaxGbmRxRegister(queue, PAX_GBM_RXDCTL), PAX_GBM_QUEUE_ENABLE);
        _PaxGbmSetupRxDefaultsPerQueue(handle, queue);
        if (!(Read(handle, kRctl) & kRctlEnable)) SetBits(handle, kRctl, kRctlEnable);
        Write(handle, record->HeadOffset, 0);
        Write(handle, record->TailOffset, record->DescriptorCount - 1);
        record->NextToCheck = 0;
    }
}

// Puts the ring into its empty state: cleared descriptors, head and tail both at 0 and the
// record's counters to match. It needs the ring and index array from
// PaxGbmAllocateTransmitResources and returns silently without a ring.
void _PaxGbmSetupTxRingPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) return;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    // An all-zero descriptor counts as free in _PaxGbmGetTransmitDescriptorCountOnQueue, so a
    // fresh ring of 256 reports 255 usable entries instead of waiting for done bits that nothing
    // would set.
    PaxSetKernelMemory(record->Ring, 0, record->DescriptorCount * PAX_GBM_DESCRIPTOR_SIZE);
    record->NextAvailable = 0;
    record->FreeCount = record->DescriptorCount;
    record->Cleared = 0;
    // The entries are simply overwritten; the pool's own reference counts are not touched here.
    for (uint32_t i = 0; i < record->DescriptorCount; ++i) record->BufferIndexes[i] = -1;
    Write(handle, _PaxGbmTxRegister(queue, 0x00), Low(record->RingPhysicalAddress));
    Write(handle, _PaxGbmTxRegister(queue, 0x04), High(record->RingPhysicalAddress));
    Write(handle, _PaxGbmTxRegister(queue, 0x08),
          record->DescriptorCount * PAX_GBM_DESCRIPTOR_SIZE);
    // The offsets are kept in the record so that the transmit and counting functions work the same
    // way on parts with different register places.
    record->HeadOffset = mac == GQB_LIB_DORNU ? kDornuTxHead : _PaxGbmTxRegister(queue, 0x10);
    record->TailOffset = mac == GQB_LIB_DORNU ? kDornuTxTail : _PaxGbmTxRegister(queue, 0x18);
    Write(handle, record->HeadOffset, 0);
    Write(handle, record->TailOffset, 0);
    // The write-back word is made with the ring on these parts; the check keeps a record without
    // one from pointing the hardware's head write-back at address 0 and from a null fill.
    if (mac >= GQB_LIB_FELKO &&
        adapter->TransmitCalculationMethod == PAX_GBM_COUNT_HEAD_WRITEBACK &&
        record->HeadWriteBack != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Turning on head write-back feature.\n");
        // Bit 0 of the address register switches the feature on and is free to use because the
        // word is 16-byte aligned.
        const uint32_t low = Low(record->HeadWriteBackPhysicalAddress) | 1;
        const uint32_t high = High(record->HeadWriteBackPhysicalAddress);
        Write(handle, _PaxGbmTxRegister(queue, PAX_GBM_TDWBAL), low);
        Write(handle, _PaxGbmTxRegister(queue, PAX_GBM_TDWBAH), high);
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Wrote 0x%X to TDWBAL\n", low);
        PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP, "Wrote 0x%X to TDWBAH\n", high);
        // Starts the word at 0, in step with the head and tail registers, so that the first count
        // does not see an old position.
        PaxSetKernelMemory(record->HeadWriteBack, 0, 4);
    }
}

// Sets up the receive queues and then the transmit queues. Queues that have no ring yet are
// skipped inside the per-queue functions and are set up when they are first selected.
PaxStatus _PaxGbmSetupReceiveStructures(PaxAdapterHandle handle) {
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    if (block == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (block->RxQueues != nullptr)
        for (uint32_t q = 0; q < block->RxQueueCount; ++q)
            _PaxGbmSetupReceiveStructuresPerQueue(handle, q);
    if (block->TxQueues != nullptr)
        for (uint32_t q = 0; q < block->TxQueueCount; ++q) _PaxGbmSetupTxRingPerQueue(handle, q);
    return PAX_SUCCESS;
}

namespace {

// The size sits in bits 16 and 17, and bit 25 switches them to the larger range: 4096 is 0x30000
// with bit 25 added. Sizes must match exactly; one that is not listed gets 0x30000 without bit 25.
uint32_t RctlSizeCode(uint32_t bytes) {
    switch (bytes) {
        case 512:
            return 0x20000;
        case 1024:
            return 0x10000;
        case 2048:
            return 0;
        case 4096:
            return 0x2030000;
        case 8192:
            return 0x2020000;
        case 16384:
            return 0x2010000;
        default:
            return 0x30000;
    }
}

}  // namespace

// The split receive control of a queue, shared with the virtual function's form.
void _PaxGbmWriteSrrctl(PaxAdapterHandle handle, uint32_t queue, uint32_t type) {
    const uint32_t bytes = _PaxGbmReceiveBufferBytes();
    const uint32_t reg = _PaxGbmRxRegister(queue, PAX_GBM_SRRCTL);
    uint32_t value = Read(handle, reg);
    // The buffer size is stored in units of 1 KB, so 16384 bytes becomes 16. It is ORed in, and
    // for 2048 bytes or less the field is left as it was read.
    if (bytes > 2048) value |= bytes >> 10;
    value &= ~((0x3Fu << 8) | (3u << 25));
    // The descriptor type goes into bits 25 and 26, cleared just before, and bit 31 is set as
    // well. Starting from a zero register, 16384-byte buffers with type 1 give 0x82000010.
    value |= type << 25 | 0x80000000u;
    Write(handle, reg, value);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET | PAX_DEBUG_RX_SETUP,
                         "Wrote 0x%08x to the SRRCTL%d\n", value, queue);
}

// Programs the buffer size and descriptor format for one queue. Some of the registers written
// belong to the whole MAC, so a call for one queue also touches settings that the others share.
PaxStatus _PaxGbmSetupRxDefaultsPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (IsVf(handle)) return _PaxGbmVirtSetupRxDefaultsPerQueue(handle, queue);
    const uint32_t mac = MacOf(handle);
    const uint32_t bytes = _PaxGbmReceiveBufferBytes();
    uint32_t rctl = Read(handle, kRctl) | kRctlDefaults;
    // From GQB_LIB_FELKO on, buffers of 4096 bytes or more are described by the queue's own
    // SRRCTL, so the size code in the shared receive control is left out.
    if (mac < GQB_LIB_FELKO || bytes < 4096) {
        // Bits 5 and 26 come straight back with kRctlDefaults; the lasting effect is on bit 25,
        // which then follows the new size code.
        rctl &= ~((1u << 5) | (1u << 25) | (1u << 26));
        rctl |= kRctlDefaults | RctlSizeCode(bytes);
    }
    Write(handle, kRctl, rctl);
    if (mac >= GQB_LIB_FELKU) {
        // This register exists once per queue, 4 bytes apart, so queue 2 uses 0x5AD8. The bits are
        // added to what is already there.
        const uint32_t vmolr = Read(handle, kVmolr + 4 * queue) | 0x59010000;
        Write(handle, kVmolr + 4 * queue, vmolr);
        PaxPrintDebugMessage(PAX_DEBUG_RX_SETUP, "Wrote 0x%08x to the VMOLR\n", vmolr);
    }
    if (mac >= GQB_LIB_FELKA && mac < GQB_LIB_FELKO) {
        rctl &= ~(3u << 10);
        Write(handle, kRctl, rctl);
        PaxPrintDebugMessage(PAX_DEBUG_RX_SETUP, "Wrote 0x%08x to the RCTL\n", rctl);
        if (PaxGetRxDescriptorType(handle) == 1)
            SetBits(handle, kRfctl, kRfctlExtended);
        else
            ClearBits(handle, kRfctl, kRfctlExtended);
    }
    if (mac >= GQB_LIB_FELKO) {
        const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
        // A queue without a record is treated as having the legacy type 0.
        _PaxGbmWriteSrrctl(handle, queue, record != nullptr ? record->DescriptorType : 0);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetupRxDefaults(PaxAdapterHandle handle) {
    return _PaxGbmSetupRxDefaultsPerQueue(handle, 0);
}

// Sets the transmit control fields and the inter-packet gap. The enable bit is not among the bits
// written, so transmission does not start before _PaxGbmSetTransmitUnit.
PaxStatus _PaxGbmSetupTxDefaults(PaxAdapterHandle handle) {
    const uint32_t mac = MacOf(handle);
    uint32_t bits = 0x3F0F8;
    if (mac == GQB_LIB_UVARLAN || mac == GQB_LIB_UVATLAN) bits |= 0x10000000;
    SetBits(handle, kTctl, bits);
    uint32_t tipg = 0xA0080A;
    // From GQB_LIB_DORPA on, the lowest field of the gap depends on the medium: 8 for media type 0
    // and 9 for the others.
    if (mac >= GQB_LIB_DORPA) tipg = PaxGetMediaType(handle) != 0 ? 0x602009 : 0x602008;
    Write(handle, kTipg, tipg);
    return PAX_SUCCESS;
}

// Turns reception on or off for the whole MAC. Besides the control register it maintains the valid
// bits of the receive addresses, which the two directions treat differently.
PaxStatus _PaxGbmSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    if (enable) {
        uint32_t rctl = Read(handle, kRctl) | kRctlReceiveBits;
        // With both low bits of this register set, the promiscuous and broadcast bits are taken
        // out again, including any that were set before the call. Of 0x801E that leaves 0x0006,
        // the enable and bad-packet bits.
        if (mac >= GQB_LIB_FELKU && (Read(handle, kMrqc) & 3) == 3) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "Qsplit is set. Disabling promiscuious modes unicast, multicast, "
                                 "and broadcast in RCTL register\n");
            rctl &= ~kRctlPromiscuous;
        }
        Write(handle, kRctl, rctl);
        // On the FPGA platform the tail is written again half a second after the enable, which
        // gives the whole ring of queue 0 to the hardware once more.
        if (mac == GQB_LIB_FELME && _PaxGbmHw(handle)->fpga_platform) {
            PaxSleepMilliseconds(500);
            const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, 0);
            if (record != nullptr)
                Write(handle, _PaxGbmRxRegister(0, PAX_GBM_RDT), record->DescriptorCount - 1);
        }
        // Disabling clears the valid bit of the address entries, so the first one has to be made
        // valid again here. Entries 1 to 14 are not restored by enabling.
        SetBits(handle, RahOf(0), kRahValid);
        if (mac >= GQB_LIB_FELKO) {
            // Writes the tail back with its own value after the enable, so the ring position does
            // not change.
            const uint32_t tail = _PaxGbmRxRegister(0, PAX_GBM_RDT);
            Write(handle, tail, Read(handle, tail));
        }
    } else {
        ClearBits(handle, kRctl, kRctlReceiveBits);
        // With no address entry from 0 to 14 valid, the MAC stops matching frames to those
        // addresses while it is off.
        for (uint32_t i = 0; i <= 14; ++i) ClearBits(handle, RahOf(i), kRahValid);
        Write(handle, kWuc, 0);
    }
    // Applies to this one device ID, and on enabling as well as on disabling.
    if (adapter->DeviceId == GQB_DEV_ID_FELME_FLUSH_BIT) ClearBits(handle, kRdtxFlush, 1u << 12);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (enable) {
        SetBits(handle, kTctl, kTctlEnable);
        // Selecting the current queue again after the enable also makes a missing ring and turns
        // the queue itself on, as _PaxGbmSetCurrentTxQueue does; the MAC-wide bit alone does not
        // do that.
        PaxSetCurrentTxQueue(handle, PaxGetCurrentTransmitQueue(handle));
    } else {
        ClearBits(handle, kTctl, kTctlEnable);
    }
    return PAX_SUCCESS;
}

// ---- Queues -------------------------------------------------------------------------------------

PaxStatus _PaxGbmSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    // Recorded before the ring is made, so the queue stays selected even if the allocation below
    // fails and the caller receives that status.
    block->CurrentTxQueue = queue;
    PaxStatus status = PAX_SUCCESS;
    // Rings of further queues may be made on first use, with the default size. An adapter with a
    // single queue does not allocate here, even when the ring is missing.
    if (block->TxQueueCount > 1 && record->Ring == nullptr) {
        status = PaxGbmAllocateTransmitResources(handle, PAX_GBM_DEFAULT_COUNT, 0, queue);
        if (status == PAX_SUCCESS) _PaxGbmSetupTxRingPerQueue(handle, queue);
    }
    const uint32_t mac = MacOf(handle);
    if (mac >= GQB_LIB_FELKO) {
        // The queue has its own enable bit on these parts and is turned on after its ring has been
        // set up.
        SetBits(handle, _PaxGbmTxRegister(queue, PAX_GBM_TXDCTL), PAX_GBM_QUEUE_ENABLE);
    } else if (mac >= GQB_LIB_FELKA) {
        const uint32_t tarc = _PaxGbmTxRegister(queue, PAX_GBM_TARC);
        // Between GQB_LIB_FELKA and GQB_LIB_FELKO bit 10 of this register plays the part of the
        // queue enable, and _PaxGbmIsQueueEnabled tests the same bit. For GQB_LIB_UVATLAN the low
        // two bits are forced to 01 as well.
        SetBits(handle, tarc, 1u << 10);
        if (mac == GQB_LIB_UVATLAN) Write(handle, tarc, (Read(handle, tarc) & ~0x403u) | 0x401);
    }
    return status;
}

PaxStatus _PaxGbmSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    block->CurrentRxQueue = queue;
    // Nothing more to do for a queue that has its ring: in contrast to the transmit side, no
    // enable bit is written here, since the ring set-up has taken care of it.
    if (block->RxQueueCount < 2 || record->Ring != nullptr) return PAX_SUCCESS;
    const PaxStatus status =
        _PaxGbmAllocateReceiveResources(handle, PAX_GBM_DEFAULT_COUNT, 0, queue);
    if (status == PAX_SUCCESS) _PaxGbmSetupReceiveStructuresPerQueue(handle, queue);
    return status;
}

// This getter and the three after it read the private block without testing it, so they may be
// called only for an adapter whose block exists.
uint32_t _PaxGbmGetCurrentTransmitQueue(PaxAdapterHandle handle) {
    return _PaxGbmPrivate(handle)->CurrentTxQueue;
}

uint32_t _PaxGbmGetCurrentReceiveQueue(PaxAdapterHandle handle) {
    return _PaxGbmPrivate(handle)->CurrentRxQueue;
}

uint32_t _PaxGbmGetTransmitQueueCount(PaxAdapterHandle handle) {
    return _PaxGbmPrivate(handle)->TxQueueCount;
}

uint32_t _PaxGbmGetReceiveQueueCount(PaxAdapterHandle handle) {
    return _PaxGbmPrivate(handle)->RxQueueCount;
}

// A queue without a ring has size 0 and returns PAX_RESOURCE_UNAVAILABLE, so callers can go by
// either the status or the size.
PaxStatus _PaxGbmGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    const PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, PaxGetCurrentTransmitQueue(handle));
    *size = record != nullptr && record->Ring != nullptr ? record->DescriptorCount : 0;
    return *size != 0 ? PAX_SUCCESS : PAX_RESOURCE_UNAVAILABLE;
}

PaxStatus _PaxGbmGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, PaxGetCurrentReceiveQueue(handle));
    *size = record != nullptr && record->Ring != nullptr ? record->DescriptorCount : 0;
    return *size != 0 ? PAX_SUCCESS : PAX_RESOURCE_UNAVAILABLE;
}

PaxStatus _PaxGbmGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (info == nullptr || record == nullptr) return PAX_INVALID_PARAMETER;
    // Copies the record byte for byte, so `info` must have room for a whole PaxGbmTxQueue. The
    // copied pointers still lead to the live ring and index array, and the counters are those of
    // this moment.
    std::memcpy(info, record, sizeof *record);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (info == nullptr || record == nullptr) return PAX_INVALID_PARAMETER;
    // As for transmit, the caller provides room for a complete PaxGbmRxQueue and gets pointers to
    // the live buffers.
    std::memcpy(info, record, sizeof *record);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return _PaxGbmGetTransmitQueueInfo(handle, PaxGetCurrentTransmitQueue(handle), info);
}

PaxStatus _PaxGbmGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return _PaxGbmGetReceiveQueueInfo(handle, PaxGetCurrentReceiveQueue(handle), info);
}

// Hands out the live record instead of a copy. Success does not promise a record: the pointer is
// null when the current queue number has none, so the caller must test it.
PaxStatus _PaxGbmGetCurrentTransmitQueueRecord(PaxAdapterHandle handle, PaxGbmTxQueue** record) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    *record = _PaxGbmTxQueue(handle, PaxGetCurrentTransmitQueue(handle));
    return PAX_SUCCESS;
}

// Changes the type in each queue record and writes no register; the transmit functions read it
// when they build the next descriptor. Type 0 is the legacy layout, type 1 the advanced or
// extended one.
PaxStatus _PaxGbmSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (MacOf(handle) < GQB_LIB_FELKA) return PAX_FEATURE_NOT_SUPPORTED;
    if (type > 1) return PAX_INVALID_PARAMETER;
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    for (uint32_t q = 0; block->TxQueues != nullptr && q < block->TxQueueCount; ++q) {
        if (block->TxQueues[q].DescriptorType == type) continue;
        block->TxQueues[q].DescriptorType = type;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setting TX descriptor type %d\n", type);
    }
    return PAX_SUCCESS;
}

// Unlike the transmit type, the receive type also lives in hardware, so queues that already have a
// ring are reprogrammed. The descriptors in the ring are laid out by
// _PaxGbmSetupReceiveStructuresPerQueue, not here.
PaxStatus _PaxGbmSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacOf(handle);
    if (mac < GQB_LIB_FELKA) return PAX_FEATURE_NOT_SUPPORTED;
    if (type > 1) return PAX_INVALID_PARAMETER;
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    const uint32_t saved = block->CurrentRxQueue;
    for (uint32_t q = 0; block->RxQueues != nullptr && q < block->RxQueueCount; ++q) {
        PaxGbmRxQueue& record = block->RxQueues[q];
        // A queue that already has the type is skipped, which also spares it the register writes.
        if (record.DescriptorType == type) continue;
        record.DescriptorType = type;
        if (mac < GQB_LIB_FELKO) {
            if (type == 1)
                SetBits(handle, kRfctl, kRfctlExtended);
            else
                ClearBits(handle, kRfctl, kRfctlExtended);
        }
        if (record.Ring != nullptr) _PaxGbmSetupRxDefaultsPerQueue(handle, q);
    }
    // Puts the selection back in case one of the calls in the loop moved it.
    if (block->CurrentRxQueue != saved) PaxSetCurrentRxQueue(handle, saved);
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetTxDescriptorType(PaxAdapterHandle handle) {
    // The oldest parts know the legacy descriptor alone, so the answer is 0 without a look at the
    // queue.
    if (MacOf(handle) < GQB_LIB_FELKA) return 0;
    const PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, PaxGetCurrentTransmitQueue(handle));
    return record != nullptr ? record->DescriptorType : 0;
}

uint32_t _PaxGbmGetRxDescriptorType(PaxAdapterHandle handle) {
    if (MacOf(handle) < GQB_LIB_FELKA) return 0;
    const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, PaxGetCurrentReceiveQueue(handle));
    return record != nullptr ? record->DescriptorType : 0;
}

PaxStatus _PaxGbmSetResourceCountMethod(PaxAdapterHandle handle, bool transmit, uint32_t method) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const char* side = transmit ? "transmit" : "receive";
    // The message also serves as the verdict: a method that leaves it null is refused, and nothing
    // is stored.
    const char* text = nullptr;
    switch (method) {
        case PAX_GBM_COUNT_DEFAULT:
            text = "Setting %s resource calculation method to default\n";
            break;
        case PAX_GBM_COUNT_WRITEBACK:
            text = "Setting %s resource calculation method to writeback\n";
            break;
        case PAX_GBM_COUNT_HEAD_TAIL:
            text = "Setting %s resource calculation method to head/tail math\n";
            break;
        case PAX_GBM_COUNT_HEAD_WRITEBACK:
            // Head write-back is accepted for transmit on the parts that have the write-back word;
            // for receive or older parts the text stays null.
            if (transmit && adapter->MacType >= GQB_LIB_FELKO)
                text = "Setting %s resource calculation method to head writeback\n";
            break;
        default:
            break;
    }
    if (text == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP, text, side);
    (transmit ? adapter->TransmitCalculationMethod : adapter->ReceiveCalculationMethod) = method;
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetSupportedResourceCountMethods(PaxAdapterHandle handle, bool transmit) {
    // A bit mask: the additional bit in 7 appears under the same condition under which
    // _PaxGbmSetResourceCountMethod accepts head write-back.
    return transmit && MacOf(handle) >= GQB_LIB_FELKO ? 7 : 3;
}

// Where the hardware has an enable bit per queue, that bit is the answer; elsewhere queue 0 counts
// as enabled and the others do not. The queue number is not checked against the queue count.
bool _PaxGbmIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit) {
    const uint32_t mac = MacOf(handle);
    if (transmit) {
        if (mac >= GQB_LIB_FELKO)
            return (Read(handle, _PaxGbmTxRegister(queue, PAX_GBM_TXDCTL)) &
                    PAX_GBM_QUEUE_ENABLE) != 0;
        if (mac >= GQB_LIB_LOM_FIRST && mac <= GQB_LIB_LOM_LAST)
            return (Read(handle, _PaxGbmTxRegister(queue, PAX_GBM_TARC)) & (1u << 10)) != 0;
        return queue == 0;
    }
    if (mac >= GQB_LIB_FELKO)
        return (Read(handle, _PaxGbmRxRegister(queue, PAX_GBM_RXDCTL)) & PAX_GBM_QUEUE_ENABLE) != 0;
    // On this MAC the further receive queues count as enabled as soon as either low bit of the
    // multiple-queue register is set, whatever their number.
    if (mac == GQB_LIB_UVAZLAN) return queue == 0 || (Read(handle, kMrqc) & 3) != 0;
    return queue == 0;
}

PaxStatus _PaxGbmDisableRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Parts before GQB_LIB_FELKO have no enable bit per receive queue, so the request is refused
    // as an invalid parameter.
    if (_PaxGbmRxQueue(handle, queue) == nullptr || MacOf(handle) < GQB_LIB_FELKO)
        return PAX_INVALID_PARAMETER;
    ClearBits(handle, _PaxGbmRxRegister(queue, PAX_GBM_RXDCTL), PAX_GBM_QUEUE_ENABLE);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit, uint32_t receive) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Only the low byte of each flag counts, so 0x100 means no. The register reading is added to
    // the total, which treats each read as the count since the previous one.
    if (static_cast<uint8_t>(transmit) != 0)
        Total(handle, kTotalTransmittedPackets) += Read(handle, kStatTpt);
    if (static_cast<uint8_t>(receive) != 0)
        Total(handle, kTotalReceivedPackets) += Read(handle, kStatTpr);
    return PAX_SUCCESS;
}

// Returns the running error totals, not those since the last call, cut to 32 bits. Alignment
// errors are included from GQB_LIB_DORPA on.
uint32_t _PaxGbmGetHwStatFailures(PaxAdapterHandle handle) {
    Total(handle, kTotalCrcErrors) += Read(handle, kStatCrcErrors);
    uint64_t failures = Total(handle, kTotalCrcErrors);
    if (MacOf(handle) >= GQB_LIB_DORPA) {
        Total(handle, kTotalAlignErrors) += Read(handle, kStatAlignErrors);
        failures += Total(handle, kTotalAlignErrors);
    }
    return static_cast<uint32_t>(failures);
}

// ---- Offload descriptors ------------------------------------------------------------------------

namespace {

// These constants are bits of the adapter's EnabledFeatures and select which of the functions
// below take part in a transmit.
constexpr uint32_t kFeatureTso = 0x2000;
constexpr uint32_t kFeatureChecksum4 = 0x4;
constexpr uint32_t kFeatureChecksum1 = 0x1;
constexpr uint32_t kFeatureChecksumAll = 0x200000;
constexpr uint32_t kFeatureLanseal = 0x4000;
constexpr uint32_t kFeatureIpSec = 0x8000;
constexpr uint32_t kFeatureTimeSync = 0x10000;
constexpr uint32_t kFeatureBcn = 0x80000;
// Bits 29 and 21, which together make the kind 0x20200000: the transmit and counting functions
// recognise a context descriptor by it.
constexpr uint32_t kContextAdvanced = 0x20200000;

void PrintDataAndContext(const char* format, const Descriptor& d) {
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP | PAX_DEBUG_TXRX_LOOP, format,
                         d.d[1], d.d[0], d.d[3], d.d[2]);
}

// Clears the bit when the condition is false, so the result does not depend on what the descriptor
// held before.
void SetBitIf(uint32_t* value, uint32_t bit, bool on) {
    *value = on ? *value | bit : *value & ~bit;
}

// Splits the offload request over two descriptors: the data descriptor says what is to be done,
// the context descriptor describes the headers. Both are built up with OR, so the caller passes a
// zeroed context.
PaxStatus _PaxGbmSetupAdvancedContext(PaxAdapterHandle handle, Descriptor* data,
                                      Descriptor* context, bool* built) {
    const PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t e = adapter->EnabledFeatures;
    const PaxOffloadSettings& o = adapter->OffloadSettings;
    data->d[2] |= 0x2000000;
    data->d[3] |= 0x200;
    if (e & (kFeatureTso | kFeatureChecksum4 | kFeatureChecksum1)) data->d[3] |= 0x100;
    // For segmentation, word 3 takes the payload length from bit 14 up: 3000 bytes adds 0x2EE0000.
    // _PaxGbmTransmitDataAndDescriptorOnQueue leaves this field alone for a segmented TCP packet,
    // as the buffer length would be the wrong value.
    if (e & kFeatureTso) {
        data->d[2] |= 0x80000000u;
        data->d[3] |= uint32_t{o.PayloadLength} << 14;
    }
    PrintDataAndContext("\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", *data);
    SetBitIf(&context->d[2], 1u << 10, o.IsIpv4 == 1);
    // L4Type 1 sets bit 11 and 2 sets bit 12; other values leave both clear.
    SetBitIf(&context->d[2], 1u << 11, o.L4Type == 1);
    SetBitIf(&context->d[2], 1u << 12, o.L4Type == 2);
    context->d[2] |= kContextAdvanced;
    // The link header length starts at bit 9 and the network header length is in the low byte: 14
    // and 20 give 0x1C14.
    context->d[0] |= uint32_t{o.L2Length} << 9 | (o.L3Length & 0xFF);
    if (e & kFeatureTso) {
        // Segment size in the upper half, transport header length from bit 8: 1460 and 20 give
        // 0x05B41400.
        context->d[3] |= o.SegmentSize << 16 | uint32_t{o.L4Length} << 8;
        if (o.IsSnap == 1) context->d[2] |= 0x200;
    }
    PrintDataAndContext("\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", *context);
    *built = true;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetupExtendedContext(PaxAdapterHandle handle, Descriptor* data,
                                      Descriptor* context, bool* built) {
    const PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    // This layout belongs to the generations from GQB_LIB_FELKA up to but not including
    // GQB_LIB_FELKO; other parts are refused before either descriptor is changed.
    if (mac < GQB_LIB_FELKA || mac >= GQB_LIB_FELKO) return PAX_NOT_IMPLEMENTED;
    const uint32_t e = adapter->EnabledFeatures;
    const PaxOffloadSettings& o = adapter->OffloadSettings;
    data->d[2] |= 0x2000000;
    if (e & kFeatureTso) data->d[2] |= 0x4000000;
    data->d[2] |= 0x29100000;
    // Bit 8 asks for the network checksum in either case; bit 9 is added when segmentation or the
    // TCP checksum feature is enabled.
    data->d[3] |= (e & (kFeatureTso | kFeatureChecksum4)) ? 0x300 : 0x100;
    SetBitIf(&context->d[2], 1u << 25, o.IsIpv4 == 1);
    SetBitIf(&context->d[2], 1u << 24, o.L4Type == 1);
    context->d[2] |= 0x20000000;
    const uint32_t mac0 = o.L2Length & 0xFF;
    // Packs where the network checksum starts, where it is stored and the last byte it covers,
    // counted from the start of the frame. With a 14-byte link header, checksum offset 10 and a
    // 20-byte network header these are 14, 24 and 33, giving 0x0021180E.
    context->d[0] = mac0 | ((o.L2Length + o.IpChecksumOffset) & 0xFF) << 8 |
                    ((o.L2Length + o.L3Length - 1u) & 0xFFFF) << 16;
    context->d[1] = (o.TcpOffset & 0xFF) | (o.TcpChecksumOffset & 0xFF) << 8;
    if (e & kFeatureTso) {
        context->d[2] |= 0x4000000 | (o.PayloadLength & 0xFFFFF);
        // Here the header length is the sum of all three headers, not the transport header alone:
        // 14 + 20 + 20 is 54, so a segment size of 1460 gives 0x05B43600.
        context->d[3] |=
            o.SegmentSize << 16 | ((uint32_t{o.L4Length} + o.L2Length + o.L3Length) & 0xFF) << 8;
        if (o.IsSnap == 1) context->d[2] |= 0x40000000;
    }
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                         "Context Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", context->d[1],
                         context->d[0], context->d[3], context->d[2]);
    *built = true;
    return PAX_SUCCESS;
}

// Chooses the context layout by MAC generation. On parts before GQB_LIB_FELKA the transmit is
// refused and `built` stays as it was.
PaxStatus _PaxGbmSetupChecksumContext(PaxAdapterHandle handle, Descriptor* data,
                                      Descriptor* context, bool* built) {
    const uint32_t mac = MacOf(handle);
    if (mac >= GQB_LIB_FELKO) return _PaxGbmSetupAdvancedContext(handle, data, context, built);
    if (mac >= GQB_LIB_FELKA) return _PaxGbmSetupExtendedContext(handle, data, context, built);
    return PAX_NOT_IMPLEMENTED;
}

// Marks the data descriptor with one bit, whose place depends on the MAC, and needs no context
// descriptor; `built` is therefore not among the parameters.
PaxStatus _PaxGbmSetupLansealTxDescriptor(PaxAdapterHandle handle, Descriptor* data) {
    const uint32_t mac = MacOf(handle);
    if (mac == GQB_LIB_FELKU)
        data->d[2] |= 0x40000;
    else if ((mac >= GQB_LIB_UVAZLAN && mac <= GQB_LIB_KOSPLAN) || mac == GQB_LIB_KOSRLAN)
        data->d[2] |= 0x10000000;
    else
        return PAX_NOT_IMPLEMENTED;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Tx Desc: ");
    PaxPrintDescriptor(data, 2);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetupIpSecTxDescriptors(PaxAdapterHandle handle, Descriptor* data,
                                         Descriptor* context, bool* built) {
    if (MacOf(handle) != GQB_LIB_FELKU) return PAX_NOT_IMPLEMENTED;
    const PaxOffloadSettings& o = AdapterOf(handle)->OffloadSettings;
    data->d[3] |= 0x400;
    SetBitIf(&context->d[2], 1u << 10, o.IsIpv4 == 1);
    SetBitIf(&context->d[2], 1u << 11, o.L4Type == 1);
    context->d[2] |= kContextAdvanced;
    context->d[0] |= uint32_t{o.L2Length} << 9 | o.L3Length;
    PaxIpSecSaEntry entry{};
    const uint8_t index = PaxGetCurrentIpSecSa(handle, &entry);
    // The index of the current security association goes into word 1, which tells the hardware
    // which entry to use for this packet; the entry's mode decides bits 13 and 14 below.
    context->d[1] |= index;
    context->d[2] |= o.TrailerLength;
    // Mode 2 sets both bits, mode 1 sets bit 13 alone, and other modes clear both.
    if (entry.Mode == 2) {
        context->d[2] |= 0x6000;
    } else if (entry.Mode == 1) {
        context->d[2] = (context->d[2] | 0x2000) & ~0x4000u;
    } else {
        context->d[2] &= ~0x6000u;
    }
    *built = true;
    return PAX_SUCCESS;
}

// Asks for a time stamp with a bit in word 2 on newer parts and with bit 4 of word 3 on two
// others. For GQB_LIB_FELKI the clearing of status bits before transmission stops below bit 4, so
// the request survives.
PaxStatus _PaxGbmSetupTimeSyncTxDescriptor(PaxAdapterHandle handle, Descriptor* data) {
    const uint32_t mac = MacOf(handle);
    if (mac >= GQB_LIB_FELKU)
        data->d[2] |= 0x80000;
    else if (mac == GQB_LIB_UVAZLAN || mac == GQB_LIB_FELKI)
        data->d[3] |= 0x10;
    else
        return PAX_NOT_IMPLEMENTED;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                         "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", data->d[1],
                         data->d[0], data->d[3], data->d[2]);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmSetupBcnTxDescriptors(PaxAdapterHandle handle, Descriptor* data,
                                       Descriptor* context, bool* built) {
    PaxStatus result = PAX_NOT_IMPLEMENTED;
    if (MacOf(handle) == GQB_LIB_FELKU) {
        data->d[3] |= 0x80;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Tx Desc: ");
        PaxPrintDescriptor(data, 2);
        result = PAX_SUCCESS;
    }
    context->d[2] |= kContextAdvanced;
    // On other parts the context is not reported as built, and the error returned keeps
    // _PaxGbmTransmitDataOnQueue from sending anything.
    if (result == PAX_SUCCESS) *built = true;
    return result;
}

// The offload context of one transmit: data-descriptor bits and, when one is needed, a context
// descriptor, from the enabled features and the offload settings.
PaxStatus _PaxGbmSetupOffloadDescriptors(PaxAdapterHandle handle, const PaxGbmTxQueue* record,
                                         Descriptor* data, Descriptor* context, bool* built) {
    // Legacy descriptors have no offload fields, so nothing is added and the packet goes out as it
    // is.
    if (record->DescriptorType != 1) return PAX_SUCCESS;
    const PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t e = adapter->EnabledFeatures;
    const uint32_t f = adapter->OffloadSettings.HeaderFlags;
    PaxStatus result = PAX_SUCCESS;
    // The context is built only if the packet's header flags suit every enabled feature:
    // segmentation and kFeatureChecksum4 need flag 0x10, kFeatureChecksumAll 0x10 or 0x20,
    // kFeatureChecksum1 0x1 or 0x2. With segmentation enabled and flags 0x1 the packet is sent
    // without a checksum context, and that is not an error.
    if ((e & (kFeatureTso | kFeatureChecksum4 | kFeatureChecksum1 | kFeatureChecksumAll)) &&
        f != 0 && ((f & 0x10) || !(e & (kFeatureTso | kFeatureChecksum4))) &&
        ((f & 0x30) || !(e & kFeatureChecksumAll)) && (!(e & kFeatureChecksum1) || (f & 0x3)))
        result = _PaxGbmSetupChecksumContext(handle, data, context, built);
    // The two kinds of encryption exclude each other: with kFeatureLanseal on and a transmit mode
    // set, IPsec is not looked at.
    if ((e & kFeatureLanseal) && adapter->LansealConfiguration.TransmitMode != 0)
        result = _PaxGbmSetupLansealTxDescriptor(handle, data);
    else if (e & kFeatureIpSec)
        result = _PaxGbmSetupIpSecTxDescriptors(handle, data, context, built);
    if (e & kFeatureTimeSync) result = _PaxGbmSetupTimeSyncTxDescriptor(handle, data);
    if (e & kFeatureBcn) result = _PaxGbmSetupBcnTxDescriptors(handle, data, context, built);
    return result;
}

}  // namespace

// ---- Transmit -----------------------------------------------------------------------------------

PaxStatus _PaxGbmLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t totalBytes, uint32_t packetSize, uint32_t* count) {
    // Copies the packets into pool buffers and writes descriptors for them from the tail on, but
    // does not move the tail, so nothing is sent yet. _PaxGbmTransmitPackets does that afterwards,
    // and may do it repeatedly for the same load.
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr || data == nullptr || count == nullptr ||
        packetSize == 0)
        return PAX_INVALID_PARAMETER;
    // Bytes after the last whole packet are not sent: 1000 bytes in packets of 300 make three
    // packets and leave 100 over.
    uint32_t packets = totalBytes / packetSize;
    if (packets == 0) return PAX_INVALID_PARAMETER;
    // A packet must fit the transmit buffer it is copied into.
    if (packetSize > AdapterOf(handle)->TransmitBufferPool.BufferSize) return PAX_INVALID_PARAMETER;
    uint32_t resources = 0;
    PaxGetTransmitResourceCountOnQueue(handle, queue, &resources);
    if (resources == 0) return PAX_RESOURCE_UNAVAILABLE;
    auto* list = static_cast<uint32_t*>(PaxAllocateMemory(packets * 4, __FILE__, __LINE__));
    if (list == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    // The default count asks for the whole ring regardless of the free count; any other count is
    // limited to the free resources.
    uint32_t descriptors = *count == PAX_GBM_DEFAULT_COUNT
                               ? record->DescriptorCount
                               : (*count < resources ? *count : resources);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t j = 0; j < packets; ++j) {
        const uint32_t index = _PaxGetFreeTransmitBuffer(handle, queue);
        PaxTransmitBufferEntry* entry = PoolEntry(handle, static_cast<int32_t>(index));
        // Without a buffer for the first packet the load fails. If buffers run out later, the
        // packets copied so far are used and the rest are dropped, so `packets` shrinks to the
        // length of the filled list.
        if (index == PAX_NO_TRANSMIT_BUFFER || entry == nullptr) {
            if (j == 0) {
                PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                     "Not enough buffers (%d) to transmit any of the requested "
                                     "packets (%d)\n",
                                     j, packets);
                PaxFreeAllocatedMemory(list, __FILE__, __LINE__);
                return PAX_RESOURCE_UNAVAILABLE;
            }
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Not enough buffers (%d) to transmit all packets (%d).Only pakets "
                                 "that have assigned buffer will be transmitted\n",
                                 j, packets);
            packets = j;
            break;
        }
        list[j] = index;
        PaxCopyToKernelMemory(entry->VirtualAddress, bytes + uint64_t{j} * packetSize, packetSize);
    }
    Descriptor model{};
    model.d[2] = record->DescriptorType == 1 ? (packetSize | 0x2B000000 | kAdvancedType)
                                             : (packetSize | kLegacyTemplate);
    model.d[3] = kDone;  // not yet the hardware's
    // A tail register that reads past the ring (a reset in between, a stuck part) is taken within
    // it: the index array and the ring have no room beyond their last descriptor.
    uint32_t tail = Read(handle, record->TailOffset) % record->DescriptorCount;
    // The packets repeat in turn until the descriptors are used up: 3 packets on 8 descriptors go
    // out as 0, 1, 2, 0, 1, 2, 0, 1.
    for (uint32_t k = 0; k < descriptors; ++k) {
        const uint32_t buffer = list[k % packets];
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                             buffer, tail, packetSize);
        // Getting a buffer gives one reference, enough for its first descriptor. Each further
        // descriptor that carries it needs another, since each one releases it separately on
        // completion; in the example of 3 packets and 8 descriptors that makes five more.
        if (k >= packets) _PaxReferenceTransmitBuffer(handle, buffer, queue);
        record->BufferIndexes[tail] = static_cast<int32_t>(buffer);
        const PaxTransmitBufferEntry* entry = PoolEntry(handle, static_cast<int32_t>(buffer));
        Descriptor d = model;
        d.d[0] = Low(entry->PhysicalAddress);
        d.d[1] = High(entry->PhysicalAddress);
        WriteDescriptor(record->Ring, tail, d);
        tail = (tail + 1) % record->DescriptorCount;
    }
    // Packets that no descriptor carries give their buffers back: nothing else would.
    for (uint32_t j = descriptors; j < packets; ++j) {
        uint32_t buffer = list[j];
        _PaxReleaseTransmitBuffer(handle, &buffer, queue);
    }
    *count = descriptors;
    PaxFreeAllocatedMemory(list, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

// With data it loads the ring first and then starts it; without data it sends again what the ring
// holds from an earlier load. On return `count` is the number of descriptors actually handed over.
PaxStatus _PaxGbmTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t totalBytes, uint32_t packetSize, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr || count == nullptr)
        return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_SUCCESS;
    if (data != nullptr) {
        status = PaxLoadPackets(handle, queue, data, totalBytes, packetSize, count);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count from PaxLoadPackets = %d\n",
                             *count);
    } else {
        uint32_t resources = 0;
        status = PaxGetTransmitResourceCountOnQueue(handle, queue, &resources);
        // A repeat may not reach into descriptors that the hardware has not finished, so the count
        // is cut to the free ones.
        if (resources < *count) *count = resources;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count = %d\n", *count);
    }
    if (status != PAX_SUCCESS) return status;
    const uint32_t ring = record->DescriptorCount;
    // Advancing the tail by the full ring would bring it back to where it was, which looks like no
    // work at all. A full ring of 256 therefore sends 255.
    if (*count == ring) --*count;
    uint32_t tail = Read(handle, record->TailOffset);
    // A tail outside the ring is treated as a hardware failure here, before it is used as an index
    // into the ring.
    if (tail >= ring) {
        PaxPrintDebugMessage(
            PAX_DEBUG_TXRX_LOOP,
            "Tail value is incorrect (out of the Tx descriptor count range), Index "
            "= %d\n",
            tail);
        return PAX_HARDWARE_FAILURE;
    }
    for (uint32_t k = 0; k < *count; ++k) {
        Descriptor d = ReadDescriptor(record->Ring, tail);
        // The loaded descriptors carry the done bit; clearing it makes them pending, so that a set
        // bit later means that the hardware has sent them.
        d.d[3] &= ~kDone;
        WriteDescriptor(record->Ring, tail, d);
        tail = (tail + 1) % ring;
    }
    // One tail write after the loop releases the whole batch at once, when the descriptors are
    // complete. NextAvailable then follows, so the single-packet functions go on from the same
    // place.
    Write(handle, record->TailOffset, tail);
    record->NextAvailable = tail;
    return PAX_SUCCESS;
}

// The common end of the single-packet transmits: checks for room, copies the data, completes the
// descriptor and moves the tail by one. It works on a copy, so the caller's descriptor is not
// changed.
PaxStatus _PaxGbmTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                  const void* data, uint32_t length,
                                                  void* descriptor, uint32_t* /*flags*/) {
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "In PaxTransmitDataAndDescriptorOnQueue function\n");
    if (!PAX_VALID_HANDLE(handle) || descriptor == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    Descriptor d{};
    std::memcpy(&d, descriptor, sizeof d);
    // A context descriptor carries settings instead of data, so it gets no buffer, address or
    // length below.
    const uint32_t kind = d.d[2] & kKindMask;
    const bool context = kind == 0x20000000 || kind == 0x20200000;
    const bool extended = kind == 0x20100000 || kind == 0x20300000;
    uint32_t free = 0;
    if (data != nullptr)
        _PaxGenericGetTransmitResourceCountOnQueue(handle, queue, &free);
    else
        _PaxGbmGetTransmitDescriptorCountOnQueue(handle, queue, &free);
    record->FreeCount = free;
    // A descriptor with EOP needs three free entries, one without it four. An advanced context has
    // no EOP bit and asks for four, so after it has gone out the three that its data descriptor
    // needs are still there.
    if (free < ((d.d[2] & kEop) ? 3u : 4u)) return PAX_RESOURCE_UNAVAILABLE;
    // The data must fit the transmit buffer and the descriptor's 16-bit length.
    if (data != nullptr && !context &&
        (length > adapter->TransmitBufferPool.BufferSize || length > 0xFFFF))
        return PAX_INVALID_PARAMETER;
    // Without data, or for a context, the descriptor is sent with the address and length words it
    // came with.
    if (data != nullptr && !context) {
        const uint32_t index = _PaxGetFreeTransmitBuffer(handle, queue);
        PaxTransmitBufferEntry* entry = PoolEntry(handle, static_cast<int32_t>(index));
        if (index == PAX_NO_TRANSMIT_BUFFER || entry == nullptr) return PAX_RESOURCE_UNAVAILABLE;
        // Ties the buffer to this ring position, so that the counting or waiting functions can
        // return it to the pool once the descriptor is done.
        record->BufferIndexes[record->NextAvailable] = static_cast<int32_t>(index);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Copying buffer - transmit flags = NULL\n");
        PaxCopyToKernelMemory(entry->VirtualAddress, data, length);
        d.d[0] = Low(entry->PhysicalAddress);
        d.d[1] = High(entry->PhysicalAddress);
        // The length is ORed in, so the descriptor passed in must have its low 16 bits clear.
        d.d[2] |= length;
        const bool segmented = (adapter->EnabledFeatures & kFeatureTso) &&
                               (adapter->OffloadSettings.HeaderFlags & 0x10);
        // The extended form on these parts also wants the payload length from bit 14 of word 3:
        // 1500 bytes gives 0x1770000. For a segmented packet the value from the offload set-up
        // must stay.
        if (extended && mac >= GQB_LIB_FELKO && !segmented)
            d.d[3] = (d.d[3] & 0x3FFF) | length << 14;
    }
    // Clears the status bits, above all the done bit, which would otherwise read as already sent.
    // On some parts just four bits are cleared, because bits 4 to 7 can carry requests there.
    d.d[3] &= (mac == GQB_LIB_FELKI || mac > GQB_LIB_UVATLAN) ? ~0xFu : ~0xFFu;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                         "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                         d.d[1], d.d[0], d.d[3], d.d[2]);
    // The descriptor must be complete in the ring before the tail is written, since the hardware
    // may fetch it as soon as the tail moves past it.
    WriteDescriptor(record->Ring, record->NextAvailable, d);
    record->NextAvailable = (record->NextAvailable + 1) % record->DescriptorCount;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Tailoffset = 0x%08X and NextAvailDesc = %08X\n",
                         record->TailOffset, record->NextAvailable);
    Write(handle, record->TailOffset, record->NextAvailable);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                           void* descriptor) {
    // Null data makes the common function skip the buffer and send the descriptor as given.
    return _PaxGbmTransmitDataAndDescriptorOnQueue(handle, queue, nullptr, 0, descriptor, nullptr);
}

// Builds the data descriptor from the queue's type, the enabled offloads and the flags, sends a
// context descriptor first if one is needed, and then the data. Null flags mean a complete packet,
// with EOP set.
PaxStatus _PaxGbmTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    // Refused before a context descriptor could go out without its data.
    if (data != nullptr &&
        (length > AdapterOf(handle)->TransmitBufferPool.BufferSize || length > 0xFFFF))
        return PAX_INVALID_PARAMETER;
    const bool eop = flags == nullptr || (*flags & PAX_GBM_TX_FLAG_EOP) != 0;
    Descriptor d{};
    PaxStatus status = PAX_SUCCESS;
    if (record->DescriptorType == 1) {
        // The other value is the same template without the EOP bit, for a packet that continues in
        // the next call.
        d.d[2] = eop ? kAdvancedTemplate : 0x2A000000;
        d.d[2] |= MacOf(handle) < GQB_LIB_FELKO ? kExtendedType : kAdvancedType;
        Descriptor context{};
        bool built = false;
        status = _PaxGbmSetupOffloadDescriptors(handle, record, &d, &context, &built);
        // The context has to reach the ring before the data it describes, so it takes a descriptor
        // of its own just ahead. If it cannot be sent, the data is not sent either.
        if (status == PAX_SUCCESS && built)
            status = _PaxGbmTransmitDescriptorOnQueue(handle, queue, &context);
    } else {
        d.d[2] = eop ? kLegacyTemplate : 0x0A000000;
        // In the legacy layout the upper half of the flags is the VLAN tag and goes unchanged into
        // the upper half of word 3; bit 30 asks for its insertion. Type 1 queues ignore this flag
        // here.
        if (flags != nullptr && (*flags & PAX_GBM_TX_FLAG_VLAN)) {
            d.d[2] |= 0x40000000;
            d.d[3] |= *flags & 0xFFFF0000u;
        }
    }
    if (status != PAX_SUCCESS) return status;
    return _PaxGbmTransmitDataAndDescriptorOnQueue(handle, queue, data, length, &d, flags);
}

// Polls up to `timeout` times, 1 microsecond apart, for the most recent descriptor to finish. A
// timeout of 0 reports PAX_TRANSMIT_TIMEOUT without looking.
PaxStatus _PaxGbmWaitForTransmitCompletion(PaxAdapterHandle handle, PaxGbmTxQueue* record,
                                           uint32_t timeout, uint32_t queue) {
    const uint32_t count = record->DescriptorCount;
    // NextAvailable points past the last descriptor sent, so the one to watch is the one before
    // it, with 0 wrapping to the end of the ring.
    const uint32_t last = record->NextAvailable == 0 ? count - 1 : record->NextAvailable - 1;
    const uint32_t tail = Read(handle, record->TailOffset);
    const bool headWriteBack =
        AdapterOf(handle)->TransmitCalculationMethod == PAX_GBM_COUNT_HEAD_WRITEBACK &&
        record->HeadWriteBack != nullptr;
    for (uint32_t poll = 0; poll < timeout; ++poll) {
        bool done = false;
        if (headWriteBack) {
            uint32_t head = 0;
            PaxCopyFromKernelMemory(&head, record->HeadWriteBack, 4);
            // With head write-back the whole queue is done when the head has caught up with the
            // tail; without it the done bit of the last descriptor decides.
            done = head == tail;
        } else {
            done = (ReadDescriptor(record->Ring, last).d[3] & kDone) != 0;
        }
        if (done) {
            // Just the last descriptor's buffer goes back here; those of earlier descriptors are
            // released when free descriptors are next counted.
            ReleaseBufferOf(handle, record, last, queue);
            return PAX_SUCCESS;
        }
        PaxSleepMicroseconds(1);
    }
    return PAX_TRANSMIT_TIMEOUT;
}

PaxStatus _PaxGbmTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length, uint32_t timeout,
                                               uint32_t* flags) {
    // If the transmit was refused there is nothing to wait for, so its status is returned at once.
    // After success the queue record is known to exist, which the wait relies on.
    const PaxStatus status = _PaxGbmTransmitDataOnQueue(handle, queue, data, length, flags);
    if (status != PAX_SUCCESS) return status;
    return _PaxGbmWaitForTransmitCompletion(handle, _PaxGbmTxQueue(handle, queue), timeout, queue);
}

PaxStatus _PaxGbmTransmitDataAndDescriptorOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                            const void* data, uint32_t length,
                                                            uint32_t timeout, void* descriptor,
                                                            uint32_t* flags) {
    const PaxStatus status =
        _PaxGbmTransmitDataAndDescriptorOnQueue(handle, queue, data, length, descriptor, flags);
    if (status != PAX_SUCCESS) return status;
    return _PaxGbmWaitForTransmitCompletion(handle, _PaxGbmTxQueue(handle, queue), timeout, queue);
}

// Besides counting the free descriptors, this returns the buffers of finished ones to the pool.
// Transmitting depends on that, since buffers of packets sent without confirmation come back here.
// A queue without a ring gives 0 and success.
PaxStatus _PaxGbmGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) {
        *count = 0;
        return PAX_SUCCESS;
    }
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    // On these two MACs the default method is replaced by write-back, and the choice is stored in
    // the adapter, so it holds for later calls too.
    if ((mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) &&
        adapter->TransmitCalculationMethod == PAX_GBM_COUNT_DEFAULT)
        adapter->TransmitCalculationMethod = PAX_GBM_COUNT_WRITEBACK;
    const uint32_t method = adapter->TransmitCalculationMethod;
    const uint32_t ring = record->DescriptorCount;
    if (method == PAX_GBM_COUNT_WRITEBACK) {
        // Walks forward from the next position to use and stops at the first pending descriptor.
        // One is taken off the total so that the tail cannot catch up with the head: in a ring of
        // 8 with 3 pending, 5 are counted and 4 reported.
        uint32_t n = 0;
        uint32_t i = record->NextAvailable;
        for (uint32_t steps = 0; steps < ring; ++steps, i = (i + 1) % ring) {
            const Descriptor d = ReadDescriptor(record->Ring, i);
            const uint32_t kind = d.d[2] & kKindMask;
            const bool zero = (d.d[0] | d.d[1] | d.d[2] | d.d[3]) == 0;
            // Context descriptors are recognised by their kind and counted without regard to the
            // done bit; without this one of them could stop the walk.
            const bool context = (mac >= GQB_LIB_FELKO && kind == 0x20200000) ||
                                 (mac > GQB_LIB_FELKA && mac < GQB_LIB_FELKO && kind == 0x20000000);
            if (zero || context) {
                ++n;
            } else if (d.d[3] & kDone) {
                ++n;
                // The buffer index is set to -1 on release, so finding the same done descriptor
                // again in a later call does not release it twice.
                ReleaseBufferOf(handle, record, i, queue);
            } else {
                PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                     "Desc index %d not clean, TX resources available: %d\n", i, n);
                break;
            }
        }
        *count = n != 0 ? n - 1 : 0;
        return PAX_SUCCESS;
    }
    uint32_t head = 0;
    if (method == PAX_GBM_COUNT_HEAD_WRITEBACK && record->HeadWriteBack != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Using Head-Writeback to calculate TX resource count\n");
        PaxCopyFromKernelMemory(&head, record->HeadWriteBack, 4);
        // A head outside the ring cannot be used as an index below, so the queue is reported as
        // having no free descriptors, with a success status.
        if (head >= ring) {
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Invalid value read from head writeback: Head = 0x%x, "
                                 "Descriptors 0x%x\n",
                                 head, ring);
            *count = 0;
            return PAX_SUCCESS;
        }
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Using Head/Tail position for TX resource count\n");
        // Taken within the ring, as the tail of a load is: the walk below indexes by it.
        head = Read(handle, record->HeadOffset) % ring;
    }
    const uint32_t tail = Read(handle, record->TailOffset);
    // The descriptors from head up to the tail are the hardware's, and one more stays unused. In a
    // ring of 256, tail 10 and head 20 leave 9 free; tail 20 and head 10 leave 245.
    uint32_t free = 0;
    if (tail < head) {
        free = head - tail - 1;
        PaxPrintDebugMessage(
            PAX_DEBUG_TXRX_LOOP,
            "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail, head,
            ring, free);
    } else {
        free = ring + head - tail - 1;
        PaxPrintDebugMessage(
            PAX_DEBUG_TXRX_LOOP,
            "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail, head,
            ring, free);
    }
    // The descriptors before the head are done: their buffers go back to the pool.
    uint32_t i = head;
    // Goes back from the head and stops at the first entry without a buffer, on the basis that an
    // earlier call has dealt with everything before it. The limit `free` keeps it off the pending
    // descriptors.
    for (uint32_t n = 0; n < free; ++n) {
        i = i == 0 ? ring - 1 : i - 1;
        if (record->BufferIndexes[i] < 0) break;
        ReleaseBufferOf(handle, record, i, queue);
    }
    *count = free;
    return PAX_SUCCESS;
}

// ---- Receive ------------------------------------------------------------------------------------

PaxStatus _PaxGbmGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count) {
    // Counts the received descriptors waiting in one queue, by the head and tail registers or by
    // the done bits, and also keeps the number in ReadyCount. Nothing is consumed.
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) {
        *count = 0;
        return PAX_SUCCESS;
    }
    const uint32_t ring = record->DescriptorCount;
    uint32_t ready = 0;
    if (AdapterOf(handle)->ReceiveCalculationMethod == PAX_GBM_COUNT_HEAD_TAIL) {
        const uint32_t head = Read(handle, record->HeadOffset);
        const uint32_t tail = Read(handle, record->TailOffset);
        ready = tail < head ? head - tail : ring + head - tail;
    } else {
        uint32_t i = record->NextToCheck;
        // The bound on `ready` ends the walk after one turn when the whole ring is done. The done
        // bit is in word 2 for type 1 and in word 3 for legacy descriptors.
        while (ready < ring) {
            const Descriptor d = ReadDescriptor(record->Ring, i);
            const uint32_t status = record->DescriptorType == 1 ? d.d[2] : d.d[3];
            if (!(status & kDone)) break;
            ++ready;
            i = (i + 1) % ring;
        }
    }
    record->ReadyCount = ready;
    *count = ready;
    return PAX_SUCCESS;
}

// Gives a consumed descriptor back to the hardware. The receive functions pass NextToCheck, which
// keeps the returns in ring order; an index out of range is ignored.
void _PaxGbmReturnRxDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t index) {
    PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr || index >= record->DescriptorCount) return;
    Descriptor d = ReadDescriptor(record->Ring, index);
    // Saves the written-back words before they are overwritten below.
    if (record->Shadow != nullptr)
        std::memcpy(record->Shadow + index * PAX_GBM_DESCRIPTOR_SIZE, &d, PAX_GBM_DESCRIPTOR_SIZE);
    const uint64_t address =
        index < record->BufferCount ? record->BufferPhysicalAddresses[index] : 0;
    if (MacOf(handle) >= GQB_LIB_FELKO && record->DescriptorType == 1) {
        // The hardware's write-back replaces the address words of a type 1 descriptor, so both
        // addresses are restored from the saved physical address. That also clears the done bit's
        // word of its old status.
        d = Descriptor{{Low(address), High(address), Low(address), High(address)}};
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Setting desc %d buffer address to 0x%08x'%08x\n",
                             index, High(address), Low(address));
    } else {
        // Clearing words 2 and 3 removes the length, status and done bit. A legacy descriptor
        // still has its address in words 0 and 1; the extended one has to get it back.
        d.d[2] = d.d[3] = 0;
        if (record->DescriptorType == 1) {
            d.d[0] = Low(address);
            d.d[1] = High(address);
        }
    }
    WriteDescriptor(record->Ring, index, d);
    // The tail moves after the descriptor has been reset, so the hardware cannot take one that
    // still shows the old status.
    Write(handle, record->TailOffset, index);
    record->NextToCheck = index + 1 == record->DescriptorCount ? 0 : index + 1;
}

namespace {

// Adds the IPsec result to the status word. The not-enabled status also means that this frame had
// no IPsec processing, which StatusWord uses to try the other decoder.
PaxStatus _PaxGbmDecodeIpSecRxStatus(PaxAdapterHandle handle, const Descriptor& d, uint32_t* word) {
    if (MacOf(handle) != GQB_LIB_FELKU) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    const uint32_t s = d.d[2];
    if (!((s & (1u << 17)) && (d.d[0] & 0x3000))) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    // Bits 27 and 28 pick one of four flags: a value of 2 sets 0x40000.
    static constexpr uint32_t kCodes[] = {0x10000, 0x20000, 0x40000, 0x80000};
    *word |= kCodes[(s >> 27) & 3];
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmDecodeLansealRxStatus(PaxAdapterHandle handle, const Descriptor& d,
                                       uint32_t* word) {
    const uint32_t mac = MacOf(handle);
    static constexpr uint32_t kCodes[] = {0x1000, 0x2000, 0x4000, 0x8000};
    // On this MAC the indication bit and the result bits are the same ones that IPsec uses, so
    // this function must be tried only after the IPsec decoder has declined the frame.
    if (mac == GQB_LIB_FELKU) {
        if (!(d.d[2] & (1u << 17))) return PAX_FEATURE_NOT_ENABLED_IN_HW;
        *word |= kCodes[(d.d[2] >> 27) & 3];
        return PAX_SUCCESS;
    }
    if ((mac >= GQB_LIB_UVAZLAN && mac <= GQB_LIB_KOSPLAN) || mac == GQB_LIB_KOSRLAN) {
        if (!(d.d[0] & (1u << 24))) return PAX_FEATURE_NOT_ENABLED_IN_HW;
        *word |= kCodes[(d.d[0] >> 29) & 3];
        return PAX_SUCCESS;
    }
    return PAX_FEATURE_NOT_ENABLED_IN_HW;
}

PaxStatus _PaxGbmDecodeRssRxStatus(PaxAdapterHandle handle, const Descriptor& d, uint32_t* word) {
    if (MacOf(handle) < GQB_LIB_FELME) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    // The hash type is placed from bit 23 up, so type 2 adds 0x1000000. Type 0 means that no hash
    // was computed, and the stored hash of an earlier frame is then kept.
    const uint32_t type = d.d[0] & 0xF;
    if (type == 0) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    *word |= type << 23;
    AdapterOf(handle)->QsplitConfiguration.LastRssHash = d.d[1];
    return PAX_SUCCESS;
}

// The receive-status word of a written-back descriptor.
void StatusWord(PaxAdapterHandle handle, uint32_t type, const Descriptor& d, uint32_t* word) {
    // Bit 0 of the result marks a finished frame, bits 1 to 7 its errors, and higher bits hold
    // tags and offload results. The word is not cleared on every path, so the caller should pass
    // it in as 0.
    const uint32_t mac = MacOf(handle);
    if (type == 0) {
        const uint32_t status = d.d[3] & 0xFF;
        const uint32_t errors = (d.d[3] >> 8) & 0xFF;
        if (status & 0x2) {
            *word = 1;
            // Each pair is an error bit and its place in the status word; bit 3 of the error byte
            // is not carried over. An error byte of 0x21 gives the word 0x23: the frame bit, bit 1
            // and bit 5.
            static constexpr uint32_t kErrorBits[][2] = {{0, 1}, {1, 2}, {2, 3}, {4, 4},
                                                         {5, 5}, {6, 6}, {7, 7}};
            for (const auto& e : kErrorBits)
                if (errors >> e[0] & 1) *word |= 1u << e[1];
            if (errors != 0)
                PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                     "Legacy Descriptor Rx Error byte = 0x%08x\n", errors);
        }
        if (status & 0x8) {
            *word |= d.d[3] & 0xFFFF0000u;
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Vlan packet is identified.  VLAN Tag = 0x%04X\n", d.d[3] >> 16);
        }
        return;
    }
    const uint32_t s = d.d[2];
    if (s & 0x2) {
        *word = 1;
        // The same seven errors as in the legacy table, found 24 bits higher because type 1 has
        // status and errors together in one word.
        static constexpr uint32_t kErrorBits[][2] = {{24, 1}, {25, 2}, {26, 3}, {28, 4},
                                                     {29, 5}, {30, 6}, {31, 7}};
        for (const auto& e : kErrorBits)
            if (s >> e[0] & 1) *word |= 1u << e[1];
    } else if (mac < GQB_LIB_FELKO) {
        *word = 0;
    }
    // Offload results are decoded only for a finished frame, IPsec before the other kind.
    if (*word & 1) {
        if (_PaxGbmDecodeIpSecRxStatus(handle, d, word) == PAX_FEATURE_NOT_ENABLED_IN_HW)
            _PaxGbmDecodeLansealRxStatus(handle, d, word);
    }
    // Moves bits 4 to 6 of word 0 to bits 20 to 22 when bit 15 is set: 0x8030 adds 0x300000.
    if (mac == GQB_LIB_FELKU && (d.d[0] & 0x8000)) *word |= ((d.d[0] >> 4) & 7) << 20;
    if (mac >= GQB_LIB_FELME) _PaxGbmDecodeRssRxStatus(handle, d, word);
}

}  // namespace

// Takes the next frame of a queue: reads the descriptor at NextToCheck, decodes it, copies the
// data and returns the descriptor to the hardware. When nothing has arrived, the position does not
// move and the call can simply be repeated.
PaxStatus PaxGbmReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                         uint32_t* length, void* descriptor, uint32_t* status) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t i = record->NextToCheck;
    const Descriptor d = ReadDescriptor(record->Ring, i);
    const uint32_t type = record->DescriptorType;
    const bool ready = ((type == 1 ? d.d[2] : d.d[3]) & kDone) != 0;
    const uint32_t packetLength = (type == 1 ? d.d[3] : d.d[2]) & 0xFFFF;
    // Decoded before the test for readiness, so the status word may be written even when the call
    // reports that nothing is available.
    if (status != nullptr) StatusWord(handle, type, d, status);
    if (!ready) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "PaxGbmReceiveDataAndDescriptor: Resource not available\n");
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Descriptor:\n");
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Buffer Address: %08X'%08X\n", d.d[1], d.d[0]);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Length: 0x%X\n", packetLength);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Status: 0x%X\n",
                             type == 1 ? d.d[2] & 0xFFFFF : d.d[3] & 0xFF);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "  Errors: 0x%X\n",
                             type == 1 ? d.d[2] >> 20 : (d.d[3] >> 8) & 0xFF);
        PaxPrintDebugMessage(
            PAX_DEBUG_TXRX_LOOP, "Descriptor V-Address: %08X\n",
            Low(reinterpret_cast<uintptr_t>(record->Ring) + i * PAX_GBM_DESCRIPTOR_SIZE));
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Descriptor Physical:  %08X\n",
                             Low(record->RingPhysicalAddress + i * PAX_GBM_DESCRIPTOR_SIZE));
        return PAX_RESOURCE_UNAVAILABLE;
    }
    // The copy is optional: without a buffer or with a length of 0 the frame is still consumed,
    // which is a way to discard it or to fetch its descriptor alone.
    if (buffer != nullptr && length != nullptr && *length != 0 && i < record->BufferCount) {
        // The length shrinks to that of the packet but does not grow: 2048 offered for a 60-byte
        // frame returns 60, while a frame longer than the buffer is cut to the room given, with no
        // separate sign of it.
        if (packetLength < *length) *length = packetLength;
        PaxCopyFromKernelMemory(buffer, record->Buffers[i], *length);
        const uint64_t address = record->BufferPhysicalAddresses[i];
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d) Length of packet = %d\n", i, *length);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d) Buffer Address: %08X'%08X\n", i,
                             High(address), Low(address));
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%d) RX Ctrls Buffer Address: %08X'%08X\n", i,
                             d.d[1], d.d[0]);
    }
    // Hands out the snapshot taken at the start, since the descriptor in the ring is reset by the
    // next call.
    if (descriptor != nullptr) std::memcpy(descriptor, &d, sizeof d);
    // This has to come last: once the tail has moved, the hardware may write a new frame into the
    // buffer just copied from.
    _PaxGbmReturnRxDescriptor(handle, queue, i);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                    uint32_t* length, uint32_t* status) {
    return PaxGbmReceiveDataAndDescriptor(handle, queue, buffer, length, nullptr, status);
}

// ---- The per-queue slots ------------------------------------------------------------------------

void* _PaxGbmGetTxBufferAtRingPosition(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    if (queue == PAX_GBM_CURRENT_QUEUE) queue = PaxGetCurrentTransmitQueue(handle);
    const PaxGbmTxQueue* record = _PaxGbmTxQueue(handle, queue);
    if (record == nullptr || record->BufferIndexes == nullptr) return nullptr;
    // Looks up the buffer attached to the next descriptor to be used. The index there may be -1,
    // for which PoolEntry returns null, and so does this function.
    const PaxTransmitBufferEntry* entry =
        PoolEntry(handle, record->BufferIndexes[record->NextAvailable]);
    return entry != nullptr ? entry->VirtualAddress : nullptr;
}

void* _PaxGbmGetRxBufferAtRingPosition(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    if (queue == PAX_GBM_CURRENT_QUEUE) queue = PaxGetCurrentReceiveQueue(handle);
    const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    // A position without a buffer gives null. The pointer is to the live DMA buffer, whose
    // contents may change once the descriptor has been returned.
    if (record == nullptr || record->Buffers == nullptr ||
        record->NextToCheck >= record->BufferCount)
        return nullptr;
    return record->Buffers[record->NextToCheck];
}

PaxStatus _PaxGbmAdvanceRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (queue == PAX_GBM_CURRENT_QUEUE) queue = PaxGetCurrentReceiveQueue(handle);
    const PaxGbmRxQueue* record = _PaxGbmRxQueue(handle, queue);
    if (record == nullptr || record->Ring == nullptr) return PAX_INVALID_PARAMETER;
    // Skips the next receive descriptor without copying its data. The done bit is not tested, so
    // the caller should know that a frame is waiting.
    _PaxGbmReturnRxDescriptor(handle, queue, record->NextToCheck);
    return PAX_SUCCESS;
}

// ---- Slots --------------------------------------------------------------------------------------

void _PaxGbmSetSharedQueueSlots(PaxDispatchSlots& s) {
    // Fills the slots that do not depend on control of the whole MAC: resources, transmit,
    // receive, counting and queue selection. It writes no others, so the caller can add or replace
    // entries afterwards.
    s.AllocateTransmitResources = _PaxGbmAllocateAllTransmitResources;
    s.AllocateAllReceiveResources = _PaxGbmAllocateAllReceiveResources;
    s.FreeTransmitResources = _PaxGbmFreeTransmitResources;
    s.FreeReceiveResources = _PaxGbmFreeReceiveResources;
    s.TransmitDataOnQueue = _PaxGbmTransmitDataOnQueue;
    s.TransmitDataOnQueueAndConfirm = _PaxGbmTransmitDataOnQueueAndConfirm;
    s.TransmitDataAndDescriptorOnQueue = _PaxGbmTransmitDataAndDescriptorOnQueue;
    s.TransmitDescriptorOnQueue = _PaxGbmTransmitDescriptorOnQueue;
    s.ReceiveDataOnQueue = _PaxGbmReceiveDataOnQueue;
    s.ReceiveDataAndDescriptorOnQueue = PaxGbmReceiveDataAndDescriptor;
    s.LoadPackets = _PaxGbmLoadPackets;
    s.TransmitPackets = _PaxGbmTransmitPackets;
    s.GetRxDescriptorType = _PaxGbmGetRxDescriptorType;
    s.GetTxDescriptorType = _PaxGbmGetTxDescriptorType;
    s.GetTransmitBufferEntry = _PaxGbmGetTxBufferAtRingPosition;
    s.GetReceiveBufferEntry = _PaxGbmGetRxBufferAtRingPosition;
    s.AdvanceReceiveQueue = _PaxGbmAdvanceRxQueue;
    s.GetReceiveResourceCountOnQueue = _PaxGbmGetReceiveResourceCountOnQueue;
    s.SetResourceCalculationMethod = _PaxGbmSetResourceCountMethod;
    s.GetSupportedResourceCalculationMethods = _PaxGbmGetSupportedResourceCountMethods;
    s.GetCurrentReceiveQueueInfo = _PaxGbmGetCurrentReceiveQueueInfo;
    s.GetReceiveQueueInfo = _PaxGbmGetReceiveQueueInfo;
    s.GetCurrentTransmitQueueInfo = _PaxGbmGetCurrentTransmitQueueInfo;
    s.GetTransmitQueueInfo = _PaxGbmGetTransmitQueueInfo;
    s.SetCurrentTxQueue = _PaxGbmSetCurrentTxQueue;
    s.SetCurrentRxQueue = _PaxGbmSetCurrentRxQueue;
    s.GetCurrentTransmitQueue = _PaxGbmGetCurrentTransmitQueue;
    s.GetCurrentReceiveQueue = _PaxGbmGetCurrentReceiveQueue;
    s.GetTransmitQueueCount = _PaxGbmGetTransmitQueueCount;
    s.GetReceiveQueueCount = _PaxGbmGetReceiveQueueCount;
    s.GetReceiveRingSize = _PaxGbmGetReceiveRingSize;
    s.GetTransmitRingSize = _PaxGbmGetTransmitRingSize;
    s.GetTransmitDescriptorCountOnQueue = _PaxGbmGetTransmitDescriptorCountOnQueue;
}

void _PaxGbmSetQueueSlots(PaxDispatchSlots& s) {
    // The shared slots come first and the ones below add to them: MAC-wide enables, descriptor
    // types, statistics and the per-queue enable state.
    _PaxGbmSetSharedQueueSlots(s);
    s.FreeReceiveResourcesPerQueue = _PaxGbmFreeReceiveResourcesPerQueue;
    s.SetTransmitUnit = _PaxGbmSetTransmitUnit;
    s.SetReceiveUnit = _PaxGbmSetReceiveUnit;
    s.TransmitDataAndDescriptorOnQueueAndConfirm =
        _PaxGbmTransmitDataAndDescriptorOnQueueAndConfirm;
    s.SetRxDescriptorType = _PaxGbmSetRxDescriptorType;
    s.SetTxDescriptorType = _PaxGbmSetTxDescriptorType;
    s.UpdatePacketCounts = _PaxGbmUpdatePacketCounts;
    s.GetHwStatFailures = _PaxGbmGetHwStatFailures;
    s.DisableRxQueue = _PaxGbmDisableRxQueue;
    s.IsQueueEnabled = _PaxGbmIsQueueEnabled;
}
