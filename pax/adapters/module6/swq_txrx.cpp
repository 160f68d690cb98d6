// The switch host's transmit and receive queues for the diagnostics: the queue records, the
// allocation and release of rings and buffers, the programming of the queue registers, the
// transmit and receive units, queue selection and disabling, the pull and push transmit modes,
// and the counting of free transmit and ready receive descriptors.
//
// Rings and buffers are DMA memory, reached only through the core's kernel-memory copy and fill
// operations. Transmit buffers come from the adapter's transmit buffer pool.
#include "pax/adapters/module6/swq_txrx.h"

#include <algorithm>
#include <cstring>

#include "chipcode/swq/swq_regs.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

using swqtxrx::Adapter;
using swqtxrx::Block;
using swqtxrx::BufferSize;
using swqtxrx::RxSlot;
using swqtxrx::TxSlot;

constexpr const char* kFile = "swq_txrx.cpp";
constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kQueueMask = 0x18;
constexpr uint32_t kDescriptorMask = 0x20;
constexpr uint32_t kAllocMask = 0x200000;
constexpr uint32_t kRingAlignment = 4096;
constexpr uint32_t kDefaultTxDescriptors = 32;
constexpr uint32_t kDefaultRxDescriptors = 128;
constexpr uint32_t kDefaultAmount = 0xFFFFFFFF;
constexpr uint32_t kDisablePolls = 21;
constexpr uint32_t kDisableWaitMs = 5;
constexpr uint32_t kDoneBit = 0x80000000;  // word 3 of a transmit descriptor
constexpr uint32_t kRxDescriptorControl = 0x301;
constexpr uint32_t kRxQueueOwnerAndEnable = 0xFD;
constexpr uint32_t kRxUnitBits = 0x110;
constexpr uint32_t kDglortOpen = 0xFFFF0000;
constexpr uint32_t kDglortSlots = 8;

uint32_t Read(PaxAdapterHandle handle, uint32_t reg) {
    return PaxGetMacRegister32(handle, reg);
}

void Write(PaxAdapterHandle handle, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(handle, reg, value);
}

uint32_t TxReg(uint32_t reg, uint32_t queue) {
    return SwqQueueRegister(reg, queue);
}

const char* ModeName(uint32_t mode) {
    return mode == PAX_SWQ_TX_MODE_PUSH ? "Push" : "Pull";
}

// The amount rounded up to whole groups of 8 descriptors; 0 when it rounds past 32 bits.
uint32_t RoundedCount(uint32_t amount) {
    const uint64_t count = (static_cast<uint64_t>(amount) + 7) & ~uint64_t{7};
    return count > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(count);
}

// A ring of `count` descriptors of `size` bytes must stay below 4 GB.
bool RingFits(uint32_t count, uint32_t size) {
    return static_cast<uint64_t>(count) * size <= 0xFFFFFFFFull;
}

void ReleaseBuffer(PaxAdapterHandle handle, PaxSwqTxQueue& q, uint32_t index, uint32_t queue) {
    _PaxReleaseTransmitBuffer(handle, reinterpret_cast<uint32_t*>(&q.BufferIndexes[index]), queue);
}

}  // namespace

// ---- Allocation --------------------------------------------------------------------------------

PaxStatus _PaxSwqAllocateTransmitResources(PaxAdapterHandle handle, uint32_t amount,
                                           uint32_t /*flags*/) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t n = p->TxQueueCount;
    uint32_t buffers = amount;
    uint32_t perQueue = amount;
    if (amount == 0 || amount == kDefaultAmount) {
        buffers = std::max(n, kDefaultTxDescriptors);
        perQueue = kDefaultTxDescriptors;
    }
    PaxStatus status = PAX_SUCCESS;
    if (Adapter(handle)->TransmitBufferPool.Entries == nullptr)
        status = _PaxAllocateTransmitBuffers(handle, buffers, BufferSize(handle), 0);
    if ((status != PAX_SUCCESS && status != PAX_RESOURCE_PARTIALLY_ALLOCATED) ||
        p->TxQueues == nullptr)
        return status;
    for (uint32_t q = 0; q < n; ++q) {
        status = _PaxSwqAllocateTransmitResourcesPerQueue(handle, perQueue, q);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kAllocMask,
                                 "%s: ERROR: Cannot allocate resources for all queues (%d), "
                                 "stopped at Q %d\n",
                                 "_PaxSwqAllocateTransmitResources", n, q);
            return status;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqAllocateTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t amount,
                                                   uint32_t queue) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->TxQueues == nullptr || queue >= p->TxQueueCount)
        return PAX_RESOURCE_UNAVAILABLE;
    if (amount == 0 || amount == kDefaultAmount) amount = kDefaultTxDescriptors;
    PaxSwqTxQueue& q = p->TxQueues[queue];
    PaxStatus status = PAX_SUCCESS;
    if (q.Ring == nullptr) {
        PaxPrintDebugMessage(
            0x200, "_PaxSwqAllocateTransmitResourcesPerQueue: AllocationAmount is %d\n", amount);
        const uint32_t count = RoundedCount(amount);
        if (count == 0) {
            PaxPrintDebugMessage(0x200, "TX descriptor count is zero - skipping allocation.\n");
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else if (!RingFits(count, PAX_SWQ_TX_DESCRIPTOR_SIZE)) {
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            const uint32_t bytes = count * PAX_SWQ_TX_DESCRIPTOR_SIZE;
            q.Ring =
                PaxAllocateKernelMemory(bytes, kRingAlignment, &q.RingPhysical, kFile, __LINE__);
            if (q.Ring == nullptr) {
                status = PAX_RESOURCE_ALLOCATION_FAILED;
            } else {
                PaxPrintDebugMessage(0x200, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                                     static_cast<uint32_t>(q.RingPhysical >> 32),
                                     static_cast<uint32_t>(q.RingPhysical));
                q.DescriptorCount = count;
                q.Shadow = PaxAllocateMemory(bytes, kFile, __LINE__);
                q.BufferIndexes = static_cast<int32_t*>(PaxAllocateMemory(
                    count * static_cast<uint32_t>(sizeof(int32_t)), kFile, __LINE__));
                if (q.Shadow == nullptr || q.BufferIndexes == nullptr)
                    status = PAX_RESOURCE_ALLOCATION_FAILED;
                else
                    for (uint32_t i = 0; i < count; ++i) q.BufferIndexes[i] = -1;
            }
        }
        if (status != PAX_SUCCESS) {
            _PaxSwqFreeTransmitResourcesPerQueue(handle, queue);
            return status;
        }
    }
    if (q.HeadWriteback == nullptr) {
        q.HeadWriteback = PaxAllocateKernelMemory(4, 0, &q.HeadWritebackPhysical, kFile, __LINE__);
        if (q.HeadWriteback == nullptr) {
            _PaxSwqFreeTransmitResourcesPerQueue(handle, queue);
            return PAX_RESOURCE_ALLOCATION_FAILED;
        }
        PaxSetKernelMemory(q.HeadWriteback, 0, 4);
        PaxPrintDebugMessage(0x200, "TX head writeback at physical addr: 0x%08X'%08X\n",
                             static_cast<uint32_t>(q.HeadWritebackPhysical >> 32),
                             static_cast<uint32_t>(q.HeadWritebackPhysical));
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t amount,
                                             uint32_t /*flags*/) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->RxQueues == nullptr) return PAX_SUCCESS;
    return _PaxSwqAllocateReceiveResourcesPerQueue(handle, amount, 0);
}

PaxStatus _PaxSwqAllocateReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t amount,
                                                  uint32_t queue) {
    PaxPrintDebugMessage(0x10200, "Entering %s (Queue=%4d)\n",
                         "_PaxSwqAllocateReceiveResourcesPerQueue", queue);
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->RxQueues == nullptr || queue >= p->RxQueueCount)
        return PAX_RESOURCE_UNAVAILABLE;
    if (amount == 0 || amount == kDefaultAmount) amount = kDefaultRxDescriptors;
    PaxSwqRxQueue& q = p->RxQueues[queue];
    PaxStatus status = PAX_SUCCESS;
    if (q.Ring == nullptr) {
        const uint32_t count = RoundedCount(amount);
        if (count == 0) {
            PaxPrintDebugMessage(0x200, "RX descriptor count is zero - skipping allocation.\n");
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else if (!RingFits(count, PAX_SWQ_RX_DESCRIPTOR_SIZE)) {
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            PaxPrintDebugMessage(0x200, "Allocating RX descriptors ring\n");
            const uint32_t bytes = count * PAX_SWQ_RX_DESCRIPTOR_SIZE;
            q.Ring =
                PaxAllocateKernelMemory(bytes, kRingAlignment, &q.RingPhysical, kFile, __LINE__);
            if (q.Ring == nullptr) {
                status = PAX_RESOURCE_ALLOCATION_FAILED;
            } else {
                PaxPrintDebugMessage(
                    0x200, "RX descriptor ring at physical addr: 0x%08X'%08X (virtual: 0x%08X)\n",
                    static_cast<uint32_t>(q.RingPhysical >> 32),
                    static_cast<uint32_t>(q.RingPhysical),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q.Ring)));
                q.DescriptorCount = count;
                q.Shadow = PaxAllocateMemory(bytes, kFile, __LINE__);
                if (q.Shadow == nullptr)
                    status = PAX_RESOURCE_ALLOCATION_FAILED;
                else
                    std::memset(q.Shadow, 0, bytes);
            }
        }
    }
    if (q.Buffers == nullptr && status == PAX_SUCCESS) {
        PaxPrintDebugMessage(0x200, "Allocating RX Buffers\n");
        const uint32_t count = q.DescriptorCount;
        q.BufferPhysical = static_cast<uint64_t*>(
            PaxAllocateMemory(count * static_cast<uint32_t>(sizeof(uint64_t)), kFile, __LINE__));
        q.Buffers = static_cast<void**>(
            PaxAllocateMemory(count * static_cast<uint32_t>(sizeof(void*)), kFile, __LINE__));
        if (q.BufferPhysical == nullptr || q.Buffers == nullptr) {
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            std::memset(q.BufferPhysical, 0, count * sizeof(uint64_t));
            std::memset(q.Buffers, 0, count * sizeof(void*));
            q.BufferCount = count;
            if (count == 0) {
                PaxPrintDebugMessage(0x200, "RX buffers count is zero - skipping allocation.\n");
                status = PAX_RESOURCE_ALLOCATION_FAILED;
            }
            const uint32_t size = BufferSize(handle);
            for (uint32_t i = 0; status == PAX_SUCCESS && i < count; ++i) {
                PaxPrintDebugMessage(0x200, "$$$ RX Buffer [%02d]:\n", i);
                q.Buffers[i] = PaxAllocateKernelMemory(size, kRingAlignment, &q.BufferPhysical[i],
                                                       kFile, __LINE__);
                if (q.Buffers[i] == nullptr) {
                    PaxPrintDebugMessage(
                        0x200, "PaxSwqAllocateReceiveResources: Rx Buffer Alloc Failed\n");
                    status = PAX_RESOURCE_ALLOCATION_FAILED;
                } else {
                    PaxSetKernelMemory(q.Buffers[i], 0, size);
                }
            }
        }
    }
    if (status != PAX_SUCCESS) {
        _PaxSwqFreeReceiveResourcesPerQueue(handle, queue);
        return status;
    }
    return PAX_SUCCESS;
}

// ---- Release -----------------------------------------------------------------------------------

namespace {

// A queue's ring and its shadow, transmit or receive alike.
template <typename Queue>
void FreeRing(Queue& q, const char* side) {
    if (q.Ring != nullptr) {
        PaxPrintDebugMessage(0x400, "Freeing %s descriptors.\n", side);
        PaxFreeKernelMemory(q.Ring, kFile, __LINE__);
    }
    q.Ring = nullptr;
    q.RingPhysical = 0;
    q.DescriptorCount = 0;
    if (q.Shadow != nullptr) PaxFreeAllocatedMemory(q.Shadow, kFile, __LINE__);
    q.Shadow = nullptr;
}

}  // namespace

void _PaxSwqFreeTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->TxQueues == nullptr || queue >= p->TxQueueCount) return;
    PaxSwqTxQueue& q = p->TxQueues[queue];
    FreeRing(q, "TX");
    if (q.HeadWriteback != nullptr) {
        PaxPrintDebugMessage(0x400, "Freeing TX Head write-back memory.\n");
        PaxFreeKernelMemory(q.HeadWriteback, kFile, __LINE__);
    }
    q.HeadWriteback = nullptr;
    q.HeadWritebackPhysical = 0;
    if (q.BufferIndexes != nullptr) PaxFreeAllocatedMemory(q.BufferIndexes, kFile, __LINE__);
    q.BufferIndexes = nullptr;
}

void _PaxSwqFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->RxQueues == nullptr || queue >= p->RxQueueCount) return;
    PaxSwqRxQueue& q = p->RxQueues[queue];
    FreeRing(q, "RX");
    if (q.Buffers != nullptr) {
        PaxPrintDebugMessage(0x400, "Freeing RX buffers.\n");
        for (uint32_t i = 0; i < q.BufferCount; ++i) {
            if (q.Buffers[i] != nullptr) PaxFreeKernelMemory(q.Buffers[i], kFile, __LINE__);
            q.Buffers[i] = nullptr;
            if (q.BufferPhysical != nullptr) q.BufferPhysical[i] = 0;
        }
        PaxFreeAllocatedMemory(q.Buffers, kFile, __LINE__);
    }
    q.Buffers = nullptr;
    if (q.BufferPhysical != nullptr) PaxFreeAllocatedMemory(q.BufferPhysical, kFile, __LINE__);
    q.BufferPhysical = nullptr;
    q.BufferCount = 0;
}

PaxStatus _PaxSwqFreeTransmitResources(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    const PaxStatus freed = _PaxFreeTransmitBuffers(handle);
    if (freed != PAX_SUCCESS || p == nullptr || p->TxQueues == nullptr) {
        PaxPrintDebugMessage(0x400, "%s: ERROR No resourcess allocated\n",
                             "_PaxSwqFreeTransmitResources");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t q = 0; q < p->TxQueueCount; ++q) {
        status = _PaxSwqDisableQueue(handle, q, true);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(0x400, "%s: ERROR disable queue %d failed\n",
                                 "_PaxSwqFreeTransmitResources", q);
        _PaxSwqFreeTransmitResourcesPerQueue(handle, q);
    }
    return status;
}

PaxStatus _PaxSwqFreeReceiveResources(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->RxQueues == nullptr) {
        PaxPrintDebugMessage(0x400, "%s: ERROR No resourcess allocated\n",
                             "_PaxSwqFreeReceiveResources");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    for (uint32_t q = 0; q < p->RxQueueCount; ++q) _PaxSwqFreeReceiveResourcesPerQueue(handle, q);
    return PAX_SUCCESS;
}

// ---- Set-up ------------------------------------------------------------------------------------

PaxStatus _PaxSwqSetupTxRxResources(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqSetupTxRxResources");
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxSwqSetupReceiveStructures(handle);
    PaxPrintDebugMessage(0x200, "Setting DGLORTMAP registers\n");
    for (uint32_t i = 0; i < kDglortSlots; ++i) Write(handle, SWQ_REG_DGLORT_MAP + i, kDglortOpen);
    PaxPrintDebugMessage(kQueueMask, "_PaxSwqSetupTxRxResources: Set TX mode on all queues to %s\n",
                         ModeName(p->TxMode));
    _PaxSwqSetupTransmitStructures(handle);
    return PAX_SUCCESS;
}

// Queues without a ring are left for their first selection.
PaxStatus _PaxSwqSetupReceiveStructures(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(0x200, "%s: initializing receive structures for all RX queues\n",
                         "_PaxSwqSetupTxRxResources");
    for (uint32_t q = 0; p->RxQueues != nullptr && q < p->RxQueueCount; ++q)
        if (p->RxQueues[q].Ring != nullptr) _PaxSwqSetupReceiveStructuresPerQueue(handle, q);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqSetupTransmitStructures(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(0x200, "%s: initializing transmit structures for all TX queues\n",
                         "_PaxSwqSetupTxRxResources");
    for (uint32_t q = 0; p->TxQueues != nullptr && q < p->TxQueueCount; ++q)
        if (p->TxQueues[q].Ring != nullptr) _PaxSwqSetupTransmitStructuresPerQueue(handle, q);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqSetupTransmitStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->TxQueues == nullptr || queue >= p->TxQueueCount ||
        p->TxQueues[queue].Ring == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    PaxSwqTxQueue& q = p->TxQueues[queue];
    const uint32_t bytes = q.DescriptorCount * PAX_SWQ_TX_DESCRIPTOR_SIZE;
    PaxSetKernelMemory(q.Ring, 0, bytes);
    std::memset(q.Shadow, 0, bytes);
    q.NextToUse = 0;
    q.FreeCount = q.DescriptorCount;
    for (uint32_t i = 0; i < q.DescriptorCount; ++i) q.BufferIndexes[i] = -1;
    q.Cleared = 0;
    Write(handle, TxReg(SWQ_REG_TX_BASE_LOW, queue), static_cast<uint32_t>(q.RingPhysical));
    Write(handle, TxReg(SWQ_REG_TX_BASE_HIGH, queue), static_cast<uint32_t>(q.RingPhysical >> 32));
    Write(handle, TxReg(SWQ_REG_TX_LENGTH, queue), bytes);
    q.HeadRegister = TxReg(SWQ_REG_TX_HEAD, queue);
    q.TailRegister = TxReg(SWQ_REG_TX_TAIL, queue);
    Write(handle, q.HeadRegister, 0);
    Write(handle, q.TailRegister, 0);
    Write(handle, TxReg(SWQ_REG_TX_3, queue), 0);
    Write(handle, TxReg(SWQ_REG_TX_E, queue), 1);
    Write(handle, TxReg(SWQ_REG_TX_QUEUE_CTRL, queue), 0);
    Write(handle, TxReg(SWQ_REG_TX_CACHE, queue), (queue << 3) | 0x50000);
    _PaxSwqSetQueueTxMode(handle, queue, p->TxMode);
    const uint32_t control = TxReg(SWQ_REG_TX_DESC_CTRL, queue);
    Write(handle, control, Read(handle, control) | SWQ_TX_DESC_ENABLE);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqSetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s (Queue=%4d)\n",
                         "_PaxSwqSetupReceiveStructuresPerQueue", queue);
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->RxQueues == nullptr || queue >= p->RxQueueCount ||
        p->RxQueues[queue].Ring == nullptr || p->RxQueues[queue].Buffers == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    PaxSwqRxQueue& q = p->RxQueues[queue];
    q.ReadyCount = 0;
    q.DescriptorType = 1;
    Write(handle, SWQ_REG_DMA_CTRL, Read(handle, SWQ_REG_DMA_CTRL) | kRxUnitBits);
    for (uint32_t i = 0; i < q.DescriptorCount; ++i) {
        uint8_t descriptor[PAX_SWQ_RX_DESCRIPTOR_SIZE] = {};
        const uint64_t address = i < q.BufferCount ? q.BufferPhysical[i] : 0;
        std::memcpy(descriptor, &address, 8);
        std::memcpy(descriptor + 8, &address, 8);
        PaxCopyToKernelMemory(RxSlot(q, i), descriptor, sizeof descriptor);
        std::memset(static_cast<uint8_t*>(q.Shadow) + uint64_t{i} * PAX_SWQ_RX_DESCRIPTOR_SIZE, 0,
                    PAX_SWQ_RX_DESCRIPTOR_SIZE);
    }
    Write(handle, TxReg(SWQ_REG_RX_BASE_LOW, queue), static_cast<uint32_t>(q.RingPhysical));
    Write(handle, TxReg(SWQ_REG_RX_BASE_HIGH, queue), static_cast<uint32_t>(q.RingPhysical >> 32));
    Write(handle, TxReg(SWQ_REG_RX_LENGTH, queue), q.DescriptorCount * PAX_SWQ_RX_DESCRIPTOR_SIZE);
    const uint32_t control = (BufferSize(handle) >> 8) | 0x100 | 0x8000;
    PaxPrintDebugMessage(kDescriptorMask,
                         "Setting PCIE_SRRCTL to 0x%08x (sizeof(PAX_DESCRIPTOR)=%d)\n", control,
                         PAX_SWQ_RX_DESCRIPTOR_SIZE);
    Write(handle, TxReg(SWQ_REG_RX_BUFFER_CTRL, queue), control);
    Write(handle, TxReg(SWQ_REG_RX_DESC_CTRL, queue), kRxDescriptorControl);
    q.HeadRegister = TxReg(SWQ_REG_RX_HEAD, queue);
    q.TailRegister = TxReg(SWQ_REG_RX_TAIL, queue);
    Write(handle, q.HeadRegister, 0);
    Write(handle, q.TailRegister, q.DescriptorCount - 1);
    q.NextToClean = 0;
    Write(handle, TxReg(SWQ_REG_RX_3, queue), 0);
    const uint32_t rxControl = TxReg(SWQ_REG_RX_QUEUE_CTRL, queue);
    Write(handle, rxControl, Read(handle, rxControl) | kRxQueueOwnerAndEnable);
    Write(handle, q.TailRegister, q.DescriptorCount - 1);
    return PAX_SUCCESS;
}

// ---- Units and queue selection -----------------------------------------------------------------

namespace {

// A unit on: its current queue chosen (and made) and enabled; off: every queue of it stopped.
PaxStatus SetUnit(PaxAdapterHandle handle, bool enable, bool transmit) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s (to %s)\n",
                         transmit ? "_PaxSwqSetTransmitUnit" : "_PaxSwqSetReceiveUnit",
                         enable ? "Enable" : "DISABLE");
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (enable) {
        if (transmit)
            PaxSetCurrentTxQueue(handle, p->CurrentTxQueue);
        else
            PaxSetCurrentRxQueue(handle, p->CurrentRxQueue);
    } else {
        const uint32_t count = transmit ? p->TxQueueCount : p->RxQueueCount;
        for (uint32_t q = 0; q < count; ++q) _PaxSwqDisableQueue(handle, q, transmit);
    }
    const uint32_t bit = transmit ? SWQ_DMA_CTRL_TX_ENABLE : SWQ_DMA_CTRL_RX_ENABLE;
    const uint32_t control = Read(handle, SWQ_REG_DMA_CTRL);
    Write(handle, SWQ_REG_DMA_CTRL, enable ? control | bit : control & ~bit);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxSwqSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    return SetUnit(handle, enable, true);
}

PaxStatus _PaxSwqSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    const PaxStatus status = SetUnit(handle, enable, false);
    PaxSwqPrivateBlock* p = Block(handle);
    if (status == PAX_SUCCESS && enable && p->RxQueues != nullptr &&
        p->CurrentRxQueue < p->RxQueueCount) {
        const PaxSwqRxQueue& q = p->RxQueues[p->CurrentRxQueue];
        if (q.DescriptorCount != 0) Write(handle, q.TailRegister, q.DescriptorCount - 1);
    }
    return status;
}

PaxStatus _PaxSwqDisableQueue(PaxAdapterHandle handle, uint32_t queue, bool transmit) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s. Disabling %5d %s queue.\n",
                         "_PaxSwqDisableQueue", queue, transmit ? "Transmit" : "Receive ");
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (queue >= (transmit ? p->TxQueueCount : p->RxQueueCount)) return PAX_INVALID_PARAMETER;
    const uint32_t reg =
        transmit ? TxReg(SWQ_REG_TX_DESC_CTRL, queue) : TxReg(SWQ_REG_RX_QUEUE_CTRL, queue);
    const uint32_t bit = transmit ? SWQ_TX_DESC_ENABLE : SWQ_RX_QUEUE_ENABLE;
    const uint32_t value = Read(handle, reg);
    if ((value & bit) == 0) return PAX_SUCCESS;
    if (transmit) {
        const uint32_t head = Read(handle, TxReg(SWQ_REG_TX_HEAD, queue));
        const uint32_t tail = Read(handle, TxReg(SWQ_REG_TX_TAIL, queue));
        if (head != tail)
            PaxPrintDebugMessage(kQueueMask, "_PaxSwqDisableQueue: Warning: TDH = %d, TDT = %d.\n",
                                 head, tail);
    }
    Write(handle, reg, value & ~bit);
    for (uint32_t poll = 0; poll < kDisablePolls && (Read(handle, reg) & bit) != 0; ++poll)
        PaxSleepMilliseconds(kDisableWaitMs);
    if ((Read(handle, reg) & bit) != 0) {
        PaxPrintDebugMessage(kQueueMask, "%s: Error could not disable the %s queue no %d\n",
                             "_PaxSwqDisableQueue", transmit ? "Tx" : "Rx", queue);
        return PAX_QUEUE_DISABLE_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqDisableRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    return _PaxSwqDisableQueue(handle, queue, false);
}

PaxStatus _PaxSwqSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqSetCurrentTxQueue");
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || queue >= p->TxQueueCount || p->TxQueues == nullptr)
        return PAX_INVALID_PARAMETER;
    p->CurrentTxQueue = queue;
    PaxStatus status = PAX_SUCCESS;
    if (p->TxQueues[queue].Ring == nullptr) {
        status = _PaxSwqAllocateTransmitResourcesPerQueue(handle, kDefaultAmount, queue);
        if (status == PAX_SUCCESS) _PaxSwqSetupTransmitStructuresPerQueue(handle, queue);
    }
    if (!PaxIsQueueEnabled(handle, queue, true)) {
        const uint32_t control = TxReg(SWQ_REG_TX_DESC_CTRL, queue);
        Write(handle, control, Read(handle, control) | SWQ_TX_DESC_ENABLE);
    }
    return status;
}

PaxStatus _PaxSwqSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqSetCurrentRxQueue");
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || queue >= p->RxQueueCount || p->RxQueues == nullptr)
        return PAX_INVALID_ADAPTER_HANDLE;
    p->CurrentRxQueue = queue;
    PaxStatus status = PAX_SUCCESS;
    if (p->RxQueues[queue].Ring == nullptr) {
        status = _PaxSwqAllocateReceiveResourcesPerQueue(handle, 0, queue);
        if (status == PAX_SUCCESS) _PaxSwqSetupReceiveStructuresPerQueue(handle, queue);
    }
    if (!PaxIsQueueEnabled(handle, queue, false)) {
        const uint32_t control = TxReg(SWQ_REG_RX_QUEUE_CTRL, queue);
        Write(handle, control, Read(handle, control) | SWQ_RX_QUEUE_ENABLE);
    }
    return status;
}

uint32_t _PaxSwqGetCurrentTransmitQueue(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    return p == nullptr ? 0 : p->CurrentTxQueue;
}

uint32_t _PaxSwqGetCurrentReceiveQueue(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    return p == nullptr ? 0 : p->CurrentRxQueue;
}

uint32_t _PaxSwqGetTransmitQueueCount(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    return p == nullptr ? 0 : p->TxQueueCount;
}

uint32_t _PaxSwqGetReceiveQueueCount(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    return p == nullptr ? 0 : p->RxQueueCount;
}

bool _PaxSwqIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit) {
    if (transmit)
        return (Read(handle, TxReg(SWQ_REG_TX_DESC_CTRL, queue)) & SWQ_TX_DESC_ENABLE) != 0;
    return (Read(handle, TxReg(SWQ_REG_RX_QUEUE_CTRL, queue)) & SWQ_RX_QUEUE_ENABLE) != 0;
}

PaxStatus _PaxSwqGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->TxQueues == nullptr || size == nullptr) return PAX_INVALID_PARAMETER;
    *size = p->TxQueues[p->CurrentTxQueue].DescriptorCount;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->RxQueues == nullptr || size == nullptr) return PAX_INVALID_PARAMETER;
    *size = p->RxQueues[p->CurrentRxQueue].DescriptorCount;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    return _PaxSwqGetTransmitQueueInfo(handle, p->CurrentTxQueue, info);
}

PaxStatus _PaxSwqGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    return _PaxSwqGetReceiveQueueInfo(handle, p->CurrentRxQueue, info);
}

PaxStatus _PaxSwqGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (info == nullptr || p->TxQueues == nullptr || queue >= p->TxQueueCount)
        return PAX_INVALID_PARAMETER;
    std::memcpy(info, &p->TxQueues[queue], sizeof(PaxSwqTxQueue));
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (info == nullptr || p->RxQueues == nullptr || queue >= p->RxQueueCount)
        return PAX_INVALID_PARAMETER;
    std::memcpy(info, &p->RxQueues[queue], sizeof(PaxSwqRxQueue));
    return PAX_SUCCESS;
}

// ---- Transmit mode -----------------------------------------------------------------------------

uint32_t _PaxSwqGetQueueTxMode(PaxAdapterHandle handle, uint32_t queue) {
    uint32_t value = 0;
    if (PaxReadMacRegister32(handle, TxReg(SWQ_REG_TX_DESC_CTRL, queue), &value) != PAX_SUCCESS)
        return 2;
    return (value & SWQ_TX_DESC_PUSH) != 0 ? PAX_SWQ_TX_MODE_PUSH : PAX_SWQ_TX_MODE_PULL;
}

PaxStatus _PaxSwqSetQueueTxMode(PaxAdapterHandle handle, uint32_t queue, uint32_t mode) {
    const uint32_t current = _PaxSwqGetQueueTxMode(handle, queue);
    if (current == 2 || current == mode) return PAX_SUCCESS;
    const PaxStatus status =
        PaxWriteMacRegister32(handle, TxReg(SWQ_REG_TX_DESC_CTRL, queue),
                              mode == PAX_SWQ_TX_MODE_PUSH ? SWQ_TX_DESC_PUSH : 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kQueueMask, "Error: Setting TX mode = %s on queue %d failed.\n",
                             ModeName(mode), queue);
    return status;
}

PaxStatus _PaxSwqSetTxModeInAllQueues(PaxAdapterHandle handle, uint32_t mode) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqSetTxModeInAllQueues");
    PaxPrintDebugMessage(kQueueMask,
                         "_PaxSwqSetTxModeInAllQueues: Set TX mode on all queues to %s\n",
                         ModeName(mode));
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t q = 0; q < p->TxQueueCount && status == PAX_SUCCESS; ++q)
        status = _PaxSwqSetQueueTxMode(handle, q, mode);
    const uint32_t first = _PaxSwqGetQueueTxMode(handle, 0);
    PaxPrintDebugMessage(kQueueMask, "Queue 0 is in %s mode.\n", ModeName(first));
    if (first != mode)
        PaxPrintDebugMessage(kQueueMask,
                             "Error: queue 0 TX mode=%s is different than TxMode to set = %s\n",
                             ModeName(first), ModeName(mode));
    return status;
}

uint32_t _PaxSwqGetTxMode(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    return p == nullptr ? PAX_SWQ_TX_MODE_PULL : p->TxMode;
}

PaxStatus _PaxSwqSetTxMode(PaxAdapterHandle handle, uint32_t mode) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqSetTxMode");
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    p->TxMode = mode;
    PaxPrintDebugMessage(kQueueMask, "Set the default TX mode to %s\n", ModeName(mode));
    return PAX_SUCCESS;
}

// ---- Resource counting -------------------------------------------------------------------------

uint32_t _PaxSwqGetSupportedResourceCalculationMethods(PaxAdapterHandle /*handle*/, bool transmit) {
    return transmit ? 7 : 3;
}

PaxStatus _PaxSwqSetResourceCalculationMethod(PaxAdapterHandle handle, bool transmit,
                                              uint32_t method) {
    const char* direction = transmit ? "transmit" : "receive";
    switch (method) {
        case 0:
            PaxPrintDebugMessage(kQueueMask, "Setting %s resource calculation method to default\n",
                                 direction);
            break;
        case 1:
            PaxPrintDebugMessage(kQueueMask,
                                 "Setting %s resource calculation method to descriptor writeback\n",
                                 direction);
            break;
        case 2:
            PaxPrintDebugMessage(kQueueMask,
                                 "Setting %s resource calculation method to head/tail math\n",
                                 direction);
            break;
        case 4:
            if (!transmit) return PAX_INVALID_PARAMETER;
            PaxPrintDebugMessage(kQueueMask,
                                 "Setting %s resource calculation method to head writeback\n",
                                 direction);
            break;
        default:
            return PAX_INVALID_PARAMETER;
    }
    PaxAdapterStructure* adapter = Adapter(handle);
    (transmit ? adapter->TransmitCalculationMethod : adapter->ReceiveCalculationMethod) = method;
    return PAX_SUCCESS;
}

uint32_t _PaxSwqGetRxDescriptorType(PaxAdapterHandle handle) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr || p->RxQueues == nullptr) return 0;
    const uint32_t type = p->RxQueues[p->CurrentRxQueue].DescriptorType;
    PaxPrintDebugMessage(0x800, "Getting RX descriptor type %d for queue %d\n", type,
                         p->CurrentRxQueue);
    return type;
}

PaxStatus _PaxSwqSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (type != 1 || p == nullptr || p->RxQueues == nullptr) return PAX_INVALID_PARAMETER;
    for (uint32_t q = 0; q < p->RxQueueCount; ++q) {
        if (p->RxQueues[q].DescriptorType == type) continue;
        PaxPrintDebugMessage(0x800, "Setting descriptor type %d in queue %d\n", type, q);
        p->RxQueues[q].DescriptorType = type;
        if (p->RxQueues[q].Ring != nullptr) _PaxSwqSetupReceiveStructuresPerQueue(handle, q);
    }
    return PAX_SUCCESS;
}

namespace {

uint32_t TxWord3(const PaxSwqTxQueue& q, uint32_t index, bool* clean) {
    uint32_t words[4] = {};
    PaxCopyFromKernelMemory(words, TxSlot(q, index), sizeof words);
    *clean = (words[0] | words[1] | words[2] | words[3]) == 0 || (words[3] & kDoneBit) != 0;
    return words[3];
}

}  // namespace

PaxStatus _PaxSwqGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t* count) {
    PaxPrintDebugMessage(kDescriptorMask, "Entering %s: (TX Queue = %X)\n",
                         "_PaxSwqGetTransmitDescriptorCountOnQueue", queue);
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->TxQueues == nullptr || queue >= p->TxQueueCount || p->TxQueues[queue].Ring == nullptr) {
        PaxPrintDebugMessage(kDescriptorMask, "%s: ERROR: no descriptors allocated for Queue %d\n",
                             "_PaxSwqGetTransmitDescriptorCountOnQueue", queue);
        return PAX_RESOURCE_UNAVAILABLE;
    }
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxSwqTxQueue& q = p->TxQueues[queue];
    const uint32_t n = q.DescriptorCount;
    const uint32_t method = Adapter(handle)->TransmitCalculationMethod;
    PaxStatus result = PAX_SUCCESS;
    uint32_t free = 0;
    if (method == 2 || method == 4) {
        uint32_t head = 0;
        if (method == 2) {
            PaxPrintDebugMessage(kDescriptorMask,
                                 "Using Head/Tail position for TX resource count\n");
            head = Read(handle, q.HeadRegister);
        } else {
            PaxPrintDebugMessage(kDescriptorMask,
                                 "Using Head-Writeback to calculate TX resource count\n");
            if (PaxIsMemoryMappedToUser())
                head = *static_cast<volatile uint32_t*>(q.HeadWriteback);
            else
                PaxCopyFromKernelMemory(&head, q.HeadWriteback, sizeof head);
        }
        // A head the ring cannot hold, from the register as from the write-back word, is
        // refused: the walk back from it would index past the ring's buffer entries.
        if (head >= n) {
            PaxPrintDebugMessage(kDescriptorMask,
                                 "Invalid value read from head writeback: Head = 0x%X, Descriptor "
                                 "count = 0x%X\n",
                                 head, n);
            result = PAX_HEAD_WRITEBACK_FAILED;
        } else {
            const uint32_t tail = Read(handle, q.TailRegister);
            if (tail < head) {
                free = head - tail - 1;
                PaxPrintDebugMessage(kDescriptorMask,
                                     "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d "
                                     "resources\n",
                                     tail, head, n, free);
            } else {
                free = n + head - tail - 1;
                PaxPrintDebugMessage(kDescriptorMask,
                                     "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d "
                                     "resources\n",
                                     tail, head, n, free);
            }
            uint32_t index = head;
            for (uint32_t i = 0; i < free; ++i) {
                index = index == 0 ? n - 1 : index - 1;
                if (q.BufferIndexes[index] == -1) break;
                ReleaseBuffer(handle, q, index, queue);
            }
        }
    } else {
        PaxPrintDebugMessage(kDescriptorMask, "Using Writeback for TX resource count\n");
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t index = (q.NextToUse + i) % n;
            bool clean = false;
            TxWord3(q, index, &clean);
            if (!clean) {
                uint32_t w[4] = {};
                PaxCopyFromKernelMemory(w, TxSlot(q, index), sizeof w);
                PaxPrintDebugMessage(kDescriptorMask,
                                     "Desc index %d not clean, TX resources available: %d, "
                                     "0x%08x'0x%08x 0x%08x'0x%08x\n",
                                     index, free, w[1], w[0], w[3], w[2]);
                break;
            }
            ++free;
            ReleaseBuffer(handle, q, index, queue);
        }
        if (free != 0) --free;
    }
    PaxPrintDebugMessage(kDescriptorMask, "%d TX resources available\n", free);
    *count = free;
    return result;
}

PaxStatus _PaxSwqGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 uint32_t* count) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->TxQueues == nullptr || queue >= p->TxQueueCount || p->TxQueues[queue].Ring == nullptr) {
        PaxPrintDebugMessage(kDescriptorMask, "%s: ERROR: no descriptors allocated for Queue %d\n",
                             "_PaxSwqGetTransmitResourceCountOnQueue", queue);
        return PAX_RESOURCE_UNAVAILABLE;
    }
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    const PaxSwqTxQueue& q = p->TxQueues[queue];
    const uint32_t n = q.DescriptorCount;
    uint32_t free = 0;
    if (Adapter(handle)->TransmitCalculationMethod == 1) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t index = (q.NextToUse + i) % n;
            bool clean = false;
            TxWord3(q, index, &clean);
            if (!clean) {
                PaxPrintDebugMessage(kDescriptorMask,
                                     "Desc index %d not clean, TX resources available: %d\n", index,
                                     free);
                break;
            }
            ++free;
        }
    } else {
        const uint32_t head = Read(handle, TxReg(SWQ_REG_TX_HEAD, queue));
        const uint32_t tail = Read(handle, TxReg(SWQ_REG_TX_TAIL, queue));
        free = tail < head ? head - tail : n + head - tail;
    }
    *count = free;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count) {
    PaxSwqPrivateBlock* p = Block(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    if (p->RxQueues == nullptr || queue >= p->RxQueueCount || p->RxQueues[queue].Ring == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    PaxSwqRxQueue& q = p->RxQueues[queue];
    const uint32_t n = q.DescriptorCount;
    uint32_t ready = 0;
    if (Adapter(handle)->ReceiveCalculationMethod == 1) {
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t status = 0;
            PaxCopyFromKernelMemory(&status, RxSlot(q, (q.NextToClean + i) % n) + 8, 1);
            if ((status & 1) == 0) break;
            ++ready;
        }
    } else {
        const uint32_t head = Read(handle, TxReg(SWQ_REG_RX_HEAD, queue));
        const uint32_t tail = Read(handle, TxReg(SWQ_REG_RX_TAIL, queue));
        ready = tail < head ? head - tail : n + head - tail;
    }
    *count = ready;
    q.ReadyCount = ready;
    return PAX_SUCCESS;
}
