// The 40 GbE module's transmit and receive path for the diagnostics (fty_txrx.h): queue rings
// and their contexts in the host memory cache, packets out and in, and the adapter statistics,
// promiscuous modes, VLAN filters and default link settings.
//
// Queue numbers are PF-relative throughout; the hardware's own numbers are the PF's first queue
// plus them. Descriptors live in DMA memory and move through the glue's copies, byte-exact and
// little-endian.
#include "pax/adapters/module5/fty_txrx.h"

#include <cstring>

#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_hmc.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/adapters/module5/fty_vf.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

constexpr const char* kFile = "fty_txrx";
constexpr uint32_t kQueueMask = 0x200000;
constexpr uint32_t kQueueErrorMask = 0x18;
constexpr uint32_t kPacketMask = 0x20;
constexpr uint32_t kQueuePolls = 21;
constexpr uint32_t kQueuePollMs = 5;
constexpr uint32_t kRegMaxFrame = 0x1E2140;
constexpr uint32_t kRegStoreBadPacket = 0x256BE0;
constexpr uint16_t kLldpEtherType = 0x88CC;
// Registers the start ties the receive queues to the PF's VSI with.
constexpr uint32_t kRegVsiQueueLinkA = 0x347FC;
constexpr uint32_t kRegVsiQueueLinkB = 0x34FFC;
constexpr uint32_t kRegQueueLinkControl = 0x3F800;
constexpr uint16_t kLinkEventMask = 0x80;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

PaxFtyTxRing* TxRings(PaxFtyAdapter* p) {
    return static_cast<PaxFtyTxRing*>(p->TxQueues);
}
PaxFtyRxRing* RxRings(PaxFtyAdapter* p) {
    return static_cast<PaxFtyRxRing*>(p->RxQueues);
}

uint32_t AbsoluteQueue(PaxAdapterHandle handle, uint32_t queue) {
    return _PaxFtyGetAbsoluteQueue(handle, queue);
}

uint32_t EnableRegister(uint32_t queue, bool transmit) {
    return (transmit ? PAX_FTY_REG_TX_ENABLE : PAX_FTY_REG_RX_ENABLE) + 4 * queue;
}

void* DmaAlloc(PaxAdapterHandle handle, uint32_t size, uint32_t alignment, uint64_t* pa) {
    void* va = PaxAllocateDmaMemory(handle, size, alignment, pa, kFile, __LINE__);
    if (va != nullptr) fty_osdep_fill(va, 0, size, FTY_FILL_DMA);
    return va;
}

void DmaFree(PaxAdapterHandle handle, void** va, uint64_t* pa) {
    if (*va != nullptr) PaxReleaseDmaMemory(handle, *va, kFile, __LINE__);
    *va = nullptr;
    if (pa != nullptr) *pa = 0;
}

void PlainFree(void* pointer) {
    if (pointer != nullptr) PaxFreeAllocatedMemory(pointer, kFile, __LINE__);
}

uint64_t Get64(const uint8_t* b) {
    uint64_t v = 0;
    std::memcpy(&v, b, 8);
    return v;
}
void Put64(uint8_t* b, uint64_t v) {
    std::memcpy(b, &v, 8);
}

void ReadDescriptor(const void* ring, uint32_t slot, uint32_t bytes, uint8_t* out) {
    fty_osdep_copy(out, static_cast<const uint8_t*>(ring) + uint64_t{slot} * 16, bytes,
                   FTY_COPY_FROM_DMA);
}
void WriteDescriptor(void* ring, uint32_t slot, uint32_t bytes, const uint8_t* in) {
    fty_osdep_copy(static_cast<uint8_t*>(ring) + uint64_t{slot} * 16, in, bytes, FTY_COPY_TO_DMA);
}

// Receive rings of 32-byte descriptors take two 16-byte units a descriptor.
uint32_t RxStride(const PaxFtyRxRing& r) {
    return r.DescriptorType == 1 ? 2 : 1;
}
uint32_t RxDescriptors(const PaxFtyRxRing& r) {
    return r.DescriptorCount / RxStride(r);
}

}  // namespace

// ---- Queue enable and disable --------------------------------------------------------------

namespace {

void PreEnable(PaxAdapterHandle handle, uint32_t queue, bool enable) {
    const uint32_t absolute = AbsoluteQueue(handle, queue);
    const uint32_t reg = PAX_FTY_REG_TX_PRE_ENABLE + 4 * (absolute / 128);
    uint32_t value = PaxGetMacRegister32(handle, reg);
    value =
        (value & ~0x7FFu & ~0xC0000000u) | (absolute % 128) | (enable ? 0x80000000u : 0x40000000u);
    PaxWriteMacRegister32(handle, reg, value);
}

bool PollStatus(PaxAdapterHandle handle, uint32_t reg, bool set) {
    for (uint32_t i = 0; i < kQueuePolls; ++i) {
        PaxSleepMilliseconds(kQueuePollMs);
        if (((PaxGetMacRegister32(handle, reg) & PAX_FTY_QUEUE_STATUS) != 0) == set) return true;
    }
    return false;
}

}  // namespace

PaxStatus _PaxFtyEnableQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t reg = EnableRegister(queue, transmit != 0);
    const uint32_t value = PaxGetMacRegister32(handle, reg);
    if ((value & PAX_FTY_QUEUE_STATUS) != 0 && p->Hw.slow_platform == 0) return PAX_SUCCESS;
    if (transmit != 0) PreEnable(handle, queue, true);
    PaxWriteMacRegister32(handle, reg, value | PAX_FTY_QUEUE_REQUEST);
    if (!PollStatus(handle, reg, true)) {
        PaxPrintDebugMessage(kQueueErrorMask,
                             "Error in the _PaxFtyEnableQueue: Could not enable the %s queue no "
                             "%d, (global queue index %d), although tried for 100 milliseconds\n",
                             transmit != 0 ? "Tx" : "Rx", queue, AbsoluteQueue(handle, queue));
        return PAX_QUEUE_ENABLE_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyDisableQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit) {
    const uint32_t reg = EnableRegister(queue, transmit != 0);
    const uint32_t value = PaxGetMacRegister32(handle, reg);
    if ((value & PAX_FTY_QUEUE_STATUS) == 0) return PAX_SUCCESS;
    if (transmit != 0) {
        PreEnable(handle, queue, false);
        PaxSleepMilliseconds(20);
    }
    PaxWriteMacRegister32(handle, reg, value & ~PAX_FTY_QUEUE_REQUEST);
    PaxStatus status = PAX_SUCCESS;
    if (!PollStatus(handle, reg, false)) {
        PaxPrintDebugMessage(kQueueErrorMask,
                             "Error in the _PaxFtyDisableQueue: Could not disable the %s queue no "
                             "%d, (global queue index %d), although tried for 100 milliseconds\n",
                             transmit != 0 ? "Tx" : "Rx", queue, AbsoluteQueue(handle, queue));
        status = PAX_QUEUE_DISABLE_FAILED;
    }
    PaxSleepMilliseconds(50);
    return status;
}

bool _PaxFtyIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit) {
    return (PaxGetMacRegister32(handle, EnableRegister(queue, transmit)) & PAX_FTY_QUEUE_STATUS) !=
           0;
}

// ---- Allocation and release ----------------------------------------------------------------

PaxStatus _PaxFtyFreeTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || TxRings(p) == nullptr || queue >= p->TxQueueCount)
        return PAX_RESOURCE_UNAVAILABLE;
    if (_PaxFtyIsQueueEnabled(handle, queue, true)) {
        PaxPrintDebugMessage(kQueueMask,
                             "Error in _PaxFtyFreeTransmitResourcesPerQueue: Tx queue no %d is "
                             "still enabled. Disable queue prior to freeing its resources. \n",
                             queue);
        return PAX_QUEUE_DISABLE_FAILED;
    }
    PaxFtyTxRing& r = TxRings(p)[queue];
    fty_zero_txq_context(&p->Hw, static_cast<uint16_t>(queue));
    if (r.Ring != nullptr) PaxPrintDebugMessage(kQueueMask, "Freeing TX descriptors.\n");
    DmaFree(handle, &r.Ring, &r.RingPhysical);
    PlainFree(r.HostRing);
    r.HostRing = nullptr;
    if (r.HeadWriteback != nullptr)
        PaxPrintDebugMessage(kQueueMask, "Freeing TX Head write-back memory.\n");
    DmaFree(handle, &r.HeadWriteback, &r.HeadWritebackPhysical);
    PlainFree(r.BufferIndexes);
    r.BufferIndexes = nullptr;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (queue >= p->RxQueueCount) return PAX_INVALID_PARAMETER;
    if (_PaxFtyIsQueueEnabled(handle, queue, false)) {
        PaxPrintDebugMessage(kQueueMask,
                             "Error in _PaxFtyFreeReceiveResourcesPerQueue: Rx queue no %d is "
                             "still enabled. Disable queue prior to freeing its resources. \n",
                             queue);
        return PAX_QUEUE_DISABLE_FAILED;
    }
    PaxFtyRxRing& r = RxRings(p)[queue];
    fty_zero_rxq_context(&p->Hw, static_cast<uint16_t>(queue));
    if (r.Ring != nullptr) PaxPrintDebugMessage(kQueueMask, "Freeing RX descriptors.\n");
    DmaFree(handle, &r.Ring, &r.RingPhysical);
    if (r.Buffers != nullptr) {
        PaxPrintDebugMessage(kQueueMask, "Freeing RX buffers.\n");
        for (uint32_t i = 0; i < r.BufferCount; ++i)
            DmaFree(handle, &r.Buffers[i], &r.BufferPhysical[i]);
    }
    PlainFree(r.Buffers);
    r.Buffers = nullptr;
    PlainFree(r.BufferPhysical);
    r.BufferPhysical = nullptr;
    PlainFree(r.HostRing);
    r.HostRing = nullptr;
    r.BufferCount = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyAllocateTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t count,
                                                   uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || TxRings(p) == nullptr || queue >= p->TxQueueCount)
        return PAX_RESOURCE_UNAVAILABLE;
    if (count == 0 || count == 0xFFFFFFFF) count = PAX_FTY_DEFAULT_DESCRIPTORS;
    PaxFtyTxRing& r = TxRings(p)[queue];
    auto fail = [&]() {
        _PaxFtyFreeTransmitResourcesPerQueue(handle, queue);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    };
    if (r.Ring == nullptr) {
        PaxPrintDebugMessage(kQueueMask,
                             "_PaxFtyAllocateTransmitResourcesPerQueue: AllocationAmount is %d\n",
                             count);
        r.DescriptorCount = (count + 7) & ~7u;
        // The queue context keeps the ring length in 13 bits: a longer ring would be programmed
        // as a shorter one than the memory behind it, so it is refused like an empty one.
        if (r.DescriptorCount == 0 || r.DescriptorCount > 0x1FF8) {
            PaxPrintDebugMessage(kQueueMask,
                                 "TX descriptor count is zero - skipping allocation.\n");
            return fail();
        }
        const uint32_t bytes = r.DescriptorCount * 16;
        r.Ring = DmaAlloc(handle, bytes, 4096, &r.RingPhysical);
        if (r.Ring == nullptr) return fail();
        PaxPrintDebugMessage(kQueueMask, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                             static_cast<uint32_t>(r.RingPhysical >> 32),
                             static_cast<uint32_t>(r.RingPhysical));
        r.HostRing = PaxAllocateMemory(bytes, kFile, __LINE__);
        r.BufferIndexes = static_cast<uint32_t*>(
            PaxAllocateMemory(r.DescriptorCount * sizeof(uint32_t), kFile, __LINE__));
        if (r.HostRing == nullptr || r.BufferIndexes == nullptr) return fail();
        for (uint32_t i = 0; i < r.DescriptorCount; ++i) r.BufferIndexes[i] = PAX_FTY_NO_BUFFER;
    }
    if (r.HeadWriteback == nullptr) {
        r.HeadWriteback = DmaAlloc(handle, 4, 16, &r.HeadWritebackPhysical);
        if (r.HeadWriteback == nullptr) return fail();
        PaxPrintDebugMessage(kQueueMask, "TX head writeback at physical addr: 0x%08X'%08X\n",
                             static_cast<uint32_t>(r.HeadWritebackPhysical >> 32),
                             static_cast<uint32_t>(r.HeadWritebackPhysical));
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyAllocateReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t count,
                                                  uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr || queue >= p->RxQueueCount)
        return PAX_RESOURCE_UNAVAILABLE;
    if (count == 0 || count == 0xFFFFFFFF) count = PAX_FTY_DEFAULT_DESCRIPTORS;
    if (count > 32) count = (count + 31) & ~31u;
    PaxFtyRxRing& r = RxRings(p)[queue];
    auto fail = [&]() {
        _PaxFtyFreeReceiveResourcesPerQueue(handle, queue);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    };
    if (r.Ring == nullptr) {
        // The ring length has 13 bits in the queue context (see the transmit ring).
        if (count > 0x1FE0) return fail();
        r.DescriptorCount = count;
        r.Ring = DmaAlloc(handle, count * 16, 4096, &r.RingPhysical);
        if (r.Ring == nullptr) return fail();
        PaxPrintDebugMessage(kQueueMask, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                             static_cast<uint32_t>(r.RingPhysical >> 32),
                             static_cast<uint32_t>(r.RingPhysical));
        r.HostRing = PaxAllocateMemory(count * 16, kFile, __LINE__);
        if (r.HostRing == nullptr) return fail();
    }
    if (r.Buffers == nullptr) {
        r.BufferPhysical = static_cast<uint64_t*>(
            PaxAllocateMemory(r.DescriptorCount * sizeof(uint64_t), kFile, __LINE__));
        r.Buffers = static_cast<void**>(
            PaxAllocateMemory(r.DescriptorCount * sizeof(void*), kFile, __LINE__));
        if (r.BufferPhysical == nullptr || r.Buffers == nullptr) return fail();
        r.BufferCount = r.DescriptorCount;
        for (uint32_t i = 0; i < r.BufferCount; ++i) {
            r.Buffers[i] = DmaAlloc(handle, PAX_FTY_BUFFER_SIZE, 4096, &r.BufferPhysical[i]);
            if (r.Buffers[i] == nullptr) {
                PaxPrintDebugMessage(
                    kQueueMask,
                    "_PaxFtyAllocateReceiveResourcesPerQueue: Rx Buffer Alloc Failed\n");
                return fail();
            }
        }
    }
    return PAX_SUCCESS;
}

namespace {

PaxStatus _PaxFtyAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count, uint32_t) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t buffers = count;
    if (buffers == 0 || buffers == 0xFFFFFFFF)
        buffers = p->TxQueueCount > PAX_FTY_DEFAULT_DESCRIPTORS ? p->TxQueueCount
                                                                : PAX_FTY_DEFAULT_DESCRIPTORS;
    PaxStatus status = PAX_SUCCESS;
    if (Adapter(handle)->TransmitBufferPool.Entries == nullptr) {
        status = _PaxAllocateTransmitBuffers(handle, buffers, PAX_FTY_BUFFER_SIZE, 4096);
        if (status != PAX_SUCCESS && status != PAX_RESOURCE_PARTIALLY_ALLOCATED) return status;
    }
    if (TxRings(p) == nullptr) return status;
    return _PaxFtyAllocateTransmitResourcesPerQueue(handle, count, 0);
}

PaxStatus _PaxFtyAllocateReceiveResourcesOnQueue(PaxAdapterHandle handle, uint32_t count,
                                                 uint32_t) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr) return PAX_INVALID_PARAMETER;
    return _PaxFtyAllocateReceiveResourcesPerQueue(handle, count, 0);
}

PaxStatus _PaxFtyFreeTransmitResources(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    if (TxRings(p) != nullptr) {
        for (uint32_t q = 0; q < p->TxQueueCount; ++q) {
            if (TxRings(p)[q].Ring == nullptr && TxRings(p)[q].HeadWriteback == nullptr) continue;
            if (_PaxFtyDisableQueue(handle, q, 1) != PAX_SUCCESS)
                PaxPrintDebugMessage(kQueueMask,
                                     "Error in _PaxFtyFreeTransmitResources: Could not disable Tx "
                                     "queue no %d\n",
                                     q);
            _PaxFtyFreeTransmitResourcesPerQueue(handle, q);
        }
    }
    return _PaxFreeTransmitBuffers(handle);
}

PaxStatus _PaxFtyFreeReceiveResources(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr) return PAX_SUCCESS;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t q = 0; q < p->RxQueueCount; ++q) {
        if (RxRings(p)[q].Ring == nullptr && RxRings(p)[q].Buffers == nullptr) continue;
        if (_PaxFtyDisableQueue(handle, q, 0) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kQueueMask,
                                 "Error in _PaxFtyFreeReceiveResources: Could not disable Rx "
                                 "queue no %d\n",
                                 q);
            status = PAX_QUEUE_DISABLE_FAILED;
            continue;
        }
        _PaxFtyFreeReceiveResourcesPerQueue(handle, q);
    }
    return status;
}

PaxStatus _PaxFtyDisableRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    return _PaxFtyDisableQueue(handle, queue, 0);
}

}  // namespace

// ---- Set-up --------------------------------------------------------------------------------

PaxStatus _PaxFtySetupTransmitStructuresPerQueue(PaxAdapterHandle handle, PaxFtyTxRing* ring,
                                                 uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || ring == nullptr || ring->Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    fty_osdep_fill(ring->Ring, 0, ring->DescriptorCount * 16, FTY_FILL_DMA);
    PaxWriteMacRegister32(handle, PAX_FTY_REG_TX_CONTROL + 4 * queue,
                          uint32_t{p->Hw.pf_id} << 2 | 2);
    ring->NextToUse = 0;
    ring->FreeCount = ring->DescriptorCount;
    for (uint32_t i = 0; i < ring->DescriptorCount; ++i) ring->BufferIndexes[i] = PAX_FTY_NO_BUFFER;
    PaxWriteMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue, 0);
    PaxWriteMacRegister32(handle, PAX_FTY_REG_TX_HEAD + 4 * queue, 0);
    const bool headWriteback = PaxGetResourceCountMethod(handle, true) == 4;
    if (headWriteback) PaxPrintDebugMessage(8, "Turning on head write-back feature.\n");
    fty_hmc_obj_txq context{};
    context.flag_30 = 1;
    context.ring_base = ring->RingPhysical / 128;
    context.time_sync_enable = (Adapter(handle)->EnabledFeatures & 0x10000) != 0 ? 1 : 0;
    context.head_writeback_enable = headWriteback ? 1 : 0;
    context.ring_length = static_cast<uint16_t>(ring->DescriptorCount);
    context.head_writeback_address = headWriteback ? ring->HeadWritebackPhysical : 0;
    context.field_980 = static_cast<uint16_t>(p->MainVsi.info[0x70] | p->MainVsi.info[0x71] << 8);
    context.flag_28 = 1;
    context.flag_29 = 1;
    PaxStatus status = PAX_SUCCESS;
    if (fty_zero_txq_context(&p->Hw, static_cast<uint16_t>(queue)) != FTY_SUCCESS)
        status = PAX_CONFIGURATION_FAILED;
    if (fty_write_txq_context(&p->Hw, static_cast<uint16_t>(queue), &context) != FTY_SUCCESS)
        status = PAX_CONFIGURATION_FAILED;
    _PaxFtyEnableQueue(handle, queue, 1);
    return status;
}

void _PaxFtySetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr || queue >= p->RxQueueCount) return;
    PaxFtyRxRing& r = RxRings(p)[queue];
    if (r.Ring == nullptr || r.Buffers == nullptr) return;
    r.ReadyCount = 0;
    const uint32_t stride = RxStride(r);
    const uint32_t n = RxDescriptors(r);
    const uint32_t bytes = 16 * stride;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t d[32] = {};
        Put64(d, r.BufferPhysical[i * stride]);
        WriteDescriptor(r.Ring, i * stride, bytes, d);
        std::memset(static_cast<uint8_t*>(r.HostRing) + uint64_t{i} * bytes, 0, bytes);
    }
    fty_hmc_obj_rxq context{};
    context.ring_base = r.RingPhysical / 128;
    context.ring_length = static_cast<uint16_t>(n);
    context.data_buffer_size = PAX_FTY_BUFFER_SIZE / 128;
    context.descriptor_size = r.DescriptorType == 1 ? 1 : 0;
    context.flag_117 = 1;
    context.field_174 = 5 * PAX_FTY_BUFFER_SIZE;
    fty_zero_rxq_context(&p->Hw, static_cast<uint16_t>(queue));
    fty_write_rxq_context(&p->Hw, static_cast<uint16_t>(queue), &context);
    r.Tail = n - 1;
    PaxWriteMacRegister32(handle, PAX_FTY_REG_RX_TAIL + 4 * queue, 0);
    PaxWriteMacRegister32(handle, PAX_FTY_REG_RX_TAIL + 4 * queue, r.Tail);
    _PaxFtyEnableQueue(handle, queue, 0);
    r.NextToClean = 0;
}

namespace {

// Moves the receive ring and buffers of queue `source` to queue `target`.
PaxStatus PaxFtyAllocateReceiveResources(PaxAdapterHandle handle, uint32_t target,
                                         uint32_t source) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr || target >= p->RxQueueCount ||
        source >= p->RxQueueCount)
        return PAX_RESOURCE_ALLOCATION_FAILED;
    // A move onto the same queue would end by zeroing the record it just filled: nothing moves.
    if (target == source) return PAX_SUCCESS;
    PaxFtyRxRing& t = RxRings(p)[target];
    PaxFtyRxRing& s = RxRings(p)[source];
    if (t.Ring != nullptr || s.Buffers == nullptr || s.Ring == nullptr) {
        // A target with a ring of its own would lose it to the move: refused.
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    // The source queue stops and loses its context before its ring changes hands: left running,
    // the controller would go on writing frames into buffers that are now the target's.
    _PaxFtyDisableQueue(handle, source, 0);
    t = s;
    s = PaxFtyRxRing{};
    fty_zero_rxq_context(&p->Hw, static_cast<uint16_t>(source));
    for (uint32_t i = 0; i < t.BufferCount; ++i)
        fty_osdep_fill(t.Buffers[i], 0, PAX_FTY_BUFFER_SIZE, FTY_FILL_DMA);
    _PaxFtySetupReceiveStructuresPerQueue(handle, target);
    p->CurrentRxQueue = target;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtySetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || TxRings(p) == nullptr || queue >= p->TxQueueCount)
        return PAX_INVALID_PARAMETER;
    p->CurrentTxQueue = queue;
    PaxStatus status = PAX_SUCCESS;
    if (TxRings(p)[queue].Ring == nullptr) {
        status = _PaxFtyAllocateTransmitResourcesPerQueue(handle, 0, queue);
        if (status == PAX_SUCCESS)
            _PaxFtySetupTransmitStructuresPerQueue(handle, &TxRings(p)[queue], queue);
    }
    if (!_PaxFtyIsQueueEnabled(handle, queue, true)) return _PaxFtyEnableQueue(handle, queue, 1);
    return status;
}

PaxStatus _PaxFtySetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr || queue >= p->RxQueueCount)
        return PAX_INVALID_PARAMETER;
    p->CurrentRxQueue = queue;
    PaxStatus status = PAX_SUCCESS;
    if (RxRings(p)[queue].Ring == nullptr) {
        status = _PaxFtyAllocateReceiveResourcesPerQueue(handle, 0, queue);
        if (status == PAX_SUCCESS) _PaxFtySetupReceiveStructuresPerQueue(handle, queue);
    }
    if (!_PaxFtyIsQueueEnabled(handle, queue, false)) return _PaxFtyEnableQueue(handle, queue, 0);
    return status;
}

PaxStatus _PaxFtySetRxDescriptorType(PaxAdapterHandle handle, uint32_t type) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr || type > 1) return PAX_INVALID_PARAMETER;
    for (uint32_t q = 0; q < p->RxQueueCount; ++q) {
        PaxFtyRxRing& r = RxRings(p)[q];
        if (r.DescriptorType == type) continue;
        PaxPrintDebugMessage(0x800, "Setting descriptor type %d in queue %d\n", type, q);
        r.DescriptorType = type;
        if (r.Ring != nullptr) {
            // The ring is rewritten in the other layout: the queue is stopped first so that the
            // controller does not fetch half-rewritten descriptors, and the set-up enables it.
            _PaxFtyDisableQueue(handle, q, 0);
            _PaxFtySetupReceiveStructuresPerQueue(handle, q);
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetResourceCountMethod(PaxAdapterHandle handle, bool transmit, uint32_t method) {
    const char* side = transmit ? "transmit" : "receive";
    switch (method) {
        case 0:
            PaxPrintDebugMessage(kQueueErrorMask,
                                 "Setting %s resource calculation method to default\n", side);
            break;
        case 1:
            PaxPrintDebugMessage(kQueueErrorMask,
                                 "Setting %s resource calculation method to descriptor writeback\n",
                                 side);
            break;
        case 4:
            if (!transmit) return PAX_INVALID_PARAMETER;
            PaxPrintDebugMessage(kQueueErrorMask,
                                 "Setting %s resource calculation method to head writeback\n",
                                 side);
            break;
        default:
            return PAX_INVALID_PARAMETER;
    }
    if (transmit)
        Adapter(handle)->TransmitCalculationMethod = method;
    else
        Adapter(handle)->ReceiveCalculationMethod = method;
    return PAX_SUCCESS;
}

// ---- Start, stop and preparation -----------------------------------------------------------

PaxStatus _PaxFtyPrepareTxRx(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    if (p->TxQueues == nullptr)
        p->TxQueues = PaxAllocateMemory(p->TxQueueCount * sizeof(PaxFtyTxRing), kFile, __LINE__);
    if (p->RxQueues == nullptr)
        p->RxQueues = PaxAllocateMemory(p->RxQueueCount * sizeof(PaxFtyRxRing), kFile, __LINE__);
    if (p->TxQueues == nullptr || p->RxQueues == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    Adapter(handle)->SupportedFeatures = PAX_FTY_SUPPORTED_FEATURES;
    // Segmentation is among them: its test frames take their MSS from the configuration word.
    if (PaxIsFeatureSupported(handle, 0x2000)) _PaxSetDefaultAdapterConfigWord(handle);
    _PaxFtySetDefaultTimeSyncConfiguration(handle);  // time sync is among them
    _PaxFtySetDefaultLinkSettings(handle, &Adapter(handle)->LinkSettings);
    return PAX_SUCCESS;
}

namespace {

PaxStatus _PaxFtySetupTransmitStructures(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || TxRings(p) == nullptr) return PAX_SUCCESS;
    for (uint32_t q = 0; q < p->TxQueueCount; ++q)
        if (TxRings(p)[q].Ring != nullptr)
            _PaxFtySetupTransmitStructuresPerQueue(handle, &TxRings(p)[q], q);
    return PAX_SUCCESS;
}

// Only receive queue 0 is programmed at start; the others get their rings when they are chosen.
PaxStatus _PaxFtySetupReceiveStructures(PaxAdapterHandle handle) {
    _PaxFtySetupReceiveStructuresPerQueue(handle, 0);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetupTransmitAndReceiveStructures(PaxAdapterHandle handle) {
    _PaxFtySetupTransmitStructures(handle);
    _PaxFtySetupReceiveStructures(handle);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyStartTxRx(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || TxRings(p) == nullptr) return PAX_SUCCESS;
    constexpr const char* kMe = "_PaxFtyStartAdapter";
    constexpr uint32_t kStartMask = 0x800800;
    fty_hw* hw = &p->Hw;
    const uint32_t flags = Adapter(handle)->InitFlags;
    fty_adapter_start_notify(hw);
    PaxStatus status = _PaxFtyAllocateTransmitResources(handle, 0, 0);
    if (status != PAX_SUCCESS && status != PAX_RESOURCE_PARTIALLY_ALLOCATED) {
        PaxPrintDebugMessage(kStartMask, "%s: Error - failed to allocate TX resources 0x%X\n", kMe,
                             status);
        return status;
    }
    status = _PaxFtyAllocateReceiveResourcesPerQueue(handle, 0, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kStartMask, "%s: Error - failed to allocate RX resources 0x%X\n", kMe,
                             status);
        return status;
    }
    int32_t chip = fty_init_lan_hmc(hw, p->TxQueueCount, p->RxQueueCount, 0, 0);
    if (chip != FTY_SUCCESS) {
        PaxPrintDebugMessage(kStartMask, "%s: Error - failed to initialize LAN HMC 0x%X (SC %d)\n",
                             kMe, PAX_AQ_COMMAND_FAILED, chip);
        return PAX_AQ_COMMAND_FAILED;
    }
    chip = fty_configure_lan_hmc(hw, FTY_HMC_MODEL_DIRECT_PREFERRED);
    if (chip != FTY_SUCCESS) {
        PaxPrintDebugMessage(kStartMask, "%s: Error - failed to configure LAN HMC 0x%X (SC %d)\n",
                             kMe, PAX_AQ_COMMAND_FAILED, chip);
        return PAX_AQ_COMMAND_FAILED;
    }
    if ((flags & PAX_INIT_VSI_LOOPBACK) != 0) {
        // The main VSI loops its own frames back: valid sections 3, bit 0 of byte 6 and the
        // loopback bit of the switch flags.
        p->MainVsi.seid = static_cast<uint16_t>(p->MainVsiSeid);
        chip = fty_aq_query_vsi(hw, &p->MainVsi);
        if (chip == FTY_SUCCESS) {
            uint8_t* info = p->MainVsi.info;
            info[0] = 3;
            info[1] = 0;
            info[6] |= 0x01;
            info[3] |= 0x40;
            chip = fty_aq_change_vsi(hw, &p->MainVsi, nullptr);
        }
        if (chip != FTY_SUCCESS) {
            PaxPrintDebugMessage(kStartMask, "%s: Error - failed to setup VSI loopback (SC %d)\n",
                                 kMe, chip);
            return PAX_AQ_COMMAND_FAILED;
        }
    }
    PaxPrintDebugMessage(0x800,
                         "%s: Setting up tx/rx resources and programming HW descriptor ring "
                         "locations\n",
                         kMe);
    status = _PaxFtySetupTransmitAndReceiveStructures(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kStartMask, "%s: Setup TX and RX resources failed 0x%X\n", kMe,
                             status);
        return status;
    }
    chip = fty_aq_apply_mac_config(hw, 0x3000, true, 0, nullptr);
    if (chip != FTY_SUCCESS) {
        PaxPrintDebugMessage(kStartMask, "Error - failed to set mac config (SC %d)\n", chip);
        return PAX_AQ_COMMAND_FAILED;
    }
    if ((flags & PAX_INIT_VSI_LOOPBACK) != 0) {
        status = PaxSetPromiscuousMode(handle, 7);
        if (status != PAX_SUCCESS && p->AdminQRunning == 1) {
            PaxPrintDebugMessage(kStartMask, "%s: Error - setup promiscuous mode failed 0x%X\n",
                                 kMe, status);
            return status;
        }
    }
    // Each receive queue is tied to the PF's VSI, the last one closing the list.
    for (uint32_t i = 0; i < p->RxQueueCount; ++i) {
        uint32_t link = p->FirstVsiIndex | 0x1800 | ((i + 1) << 16) | 0x40000000;
        if (i + 1 == p->RxQueueCount) link |= 0x7FF0000;
        PaxWriteMacRegister32(handle, FTY_REG_TX_QUEUE_CONTROL + 4 * i, link);
    }
    PaxWriteMacRegister32(handle, kRegVsiQueueLinkA + 4 * p->FirstVsiIndex, 3);
    PaxWriteMacRegister32(handle, kRegVsiQueueLinkB + 4 * p->FirstVsiIndex, 0);
    PaxWriteMacRegister32(handle, kRegQueueLinkControl, 4);
    if (!hw->slow_platform) {
        chip = fty_aq_phy_event_mask(hw, kLinkEventMask, nullptr);
        if (chip != FTY_SUCCESS) {
            PaxPrintDebugMessage(kStartMask, "%s: Error - could not enable Link Events (SC %d)\n",
                                 kMe, chip);
            return PAX_AQ_COMMAND_FAILED;
        }
    }
    return PAX_SUCCESS;
}

void _PaxFtyReleaseTxRx(PaxAdapterHandle handle) {
    _PaxFtyFreeTransmitResources(handle);
    _PaxFtyFreeReceiveResources(handle);
}

PaxStatus _PaxFtyStopTxRx(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_SUCCESS;
    PaxStatus status = PAX_SUCCESS;
    if ((Adapter(handle)->InitFlags & PAX_INIT_VSI_LOOPBACK) != 0) {
        const PaxStatus off = PaxSetPromiscuousMode(handle, 0);
        if (off != PAX_SUCCESS) {
            PaxPrintDebugMessage(0x800800, "%s: Error - disable promiscuous mode failed 0x%X\n",
                                 "_PaxFtyStopAdapter", off);
            status = off;
        }
    }
    fty_clear_hw_state(&p->Hw);
    if (p->Hw.hmc.hmc_obj != nullptr) {
        const int32_t chip = fty_lan_hmc_shutdown(&p->Hw);
        if (chip != FTY_SUCCESS) {
            PaxPrintDebugMessage(0x800800, "%s: Error - failed to shutdown HMC 0x%X (SC %d)\n",
                                 "_PaxFtyStopAdapter", PAX_HARDWARE_FAILURE, chip);
            status = PAX_HARDWARE_FAILURE;
        }
    }
    return status;
}

// ---- Packets out ---------------------------------------------------------------------------

namespace {

constexpr uint64_t kDataTemplate = 0x70;
constexpr uint64_t kTypeMask = 0xF;
constexpr uint64_t kTypeDone = 0xF;
constexpr uint64_t kTypeContext = 0x1;

PaxFtyTxRing* TxRing(PaxAdapterHandle handle, uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || TxRings(p) == nullptr || queue >= p->TxQueueCount) return nullptr;
    PaxFtyTxRing* r = &TxRings(p)[queue];
    return r->Ring == nullptr ? nullptr : r;
}

PaxFtyRxRing* RxRing(PaxAdapterHandle handle, uint32_t queue) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr || queue >= p->RxQueueCount) return nullptr;
    PaxFtyRxRing* r = &RxRings(p)[queue];
    return r->Ring == nullptr || r->Buffers == nullptr ? nullptr : r;
}

uint64_t LengthBits(uint32_t length) {
    return uint64_t{length & 0x3FFF} << 34;
}

}  // namespace

PaxStatus _PaxFtyGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyTxRing* r = TxRing(handle, queue);
    if (r == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    uint32_t n = 0;
    PaxStatus status = PAX_SUCCESS;
    if (PaxGetResourceCountMethod(handle, true) == 4) {
        PaxPrintDebugMessage(kPacketMask, "Using Head-Writeback to calculate TX resource count\n");
        uint32_t head = 0;
        fty_osdep_copy(&head, r->HeadWriteback, 4, FTY_COPY_FROM_DMA);
        if (head >= r->DescriptorCount) {
            PaxPrintDebugMessage(kPacketMask,
                                 "Invalid value read from head writeback: Head = 0x%X, Descriptor "
                                 "count = 0x%X\n",
                                 head, r->DescriptorCount);
            status = PAX_HEAD_WRITEBACK_FAILED;
        } else {
            const uint32_t tail = PaxGetMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue);
            n = tail < head ? head - tail : r->DescriptorCount + head - tail;
            uint32_t index = head;
            for (uint32_t i = 0; i < n; ++i) {
                index = index == 0 ? r->DescriptorCount - 1 : index - 1;
                if (r->BufferIndexes[index] == PAX_FTY_NO_BUFFER) break;
                _PaxReleaseTransmitBuffer(handle, &r->BufferIndexes[index], queue);
            }
        }
    } else {
        PaxPrintDebugMessage(kPacketMask, "Using Writeback for TX resource count\n");
        for (uint32_t i = 0; i < r->DescriptorCount; ++i) {
            const uint32_t slot = (r->NextToUse + i) % r->DescriptorCount;
            uint8_t d[16];
            ReadDescriptor(r->Ring, slot, 16, d);
            const uint64_t q0 = Get64(d);
            const uint64_t q1 = Get64(d + 8);
            const uint64_t type = q1 & kTypeMask;
            if (q0 == 0 && q1 == 0) {
                ++n;
            } else if (type == kTypeContext) {
                ++n;
            } else if (type == kTypeDone) {
                ++n;
                if (r->BufferIndexes[slot] != PAX_FTY_NO_BUFFER)
                    _PaxReleaseTransmitBuffer(handle, &r->BufferIndexes[slot], queue);
            } else {
                PaxPrintDebugMessage(kPacketMask,
                                     "Desc index %d not clean, TX resources available: %d, "
                                     "0x%08x'0x%08x 0x%08x'0x%08x\n",
                                     slot, n, static_cast<uint32_t>(q1 >> 32),
                                     static_cast<uint32_t>(q1), static_cast<uint32_t>(q0 >> 32),
                                     static_cast<uint32_t>(q0));
                break;
            }
        }
    }
    n = n > 2 ? n - 2 : 0;
    PaxPrintDebugMessage(kPacketMask,
                         "%d TX resources available (lowered by 2 from total available)\n", n);
    r->FreeCount = n;
    *count = n;
    return status;
}

PaxStatus _PaxFtyLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t length, uint32_t packetSize, uint32_t* count) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    PaxFtyTxRing* r = TxRing(handle, queue);
    if (p == nullptr || data == nullptr || count == nullptr || packetSize == 0)
        return PAX_INVALID_PARAMETER;
    if (r == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    uint32_t packets = length / packetSize;
    if (packets == 0) return PAX_INVALID_PARAMETER;
    uint32_t free = 0;
    PaxGetTransmitResourceCountOnQueue(handle, queue, &free);
    if (free == 0) return PAX_RESOURCE_UNAVAILABLE;
    auto* indexes =
        static_cast<uint32_t*>(PaxAllocateMemory(packets * sizeof(uint32_t), kFile, __LINE__));
    if (indexes == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    uint32_t c = *count;
    if (c == 0xFFFFFFFF) {
        c = r->DescriptorCount;
    } else {
        c = c < free ? c : free;
        if (p->SwitchLoopback == 1) c &= ~1u;
    }
    const PaxTransmitBufferPool& pool = Adapter(handle)->TransmitBufferPool;
    for (uint32_t j = 0; j < packets; ++j) {
        const uint32_t index = _PaxGetFreeTransmitBuffer(handle, queue);
        if (index == PAX_NO_TRANSMIT_BUFFER) {
            if (j == 0) {
                PaxPrintDebugMessage(kPacketMask,
                                     "Not enough buffers (%d) to transmit any of the requested "
                                     "packets (%d)\n",
                                     j, packets);
                PlainFree(indexes);
                return PAX_RESOURCE_UNAVAILABLE;
            }
            PaxPrintDebugMessage(kPacketMask,
                                 "Not enough buffers (%d) to transmit all packets (%d).Only pakets "
                                 "that have assigned buffer will be transmitted\n",
                                 j, packets);
            packets = j;
            break;
        }
        indexes[j] = index;
        fty_osdep_copy(pool.Entries[index].VirtualAddress,
                       static_cast<const uint8_t*>(data) + uint64_t{j} * packetSize, packetSize,
                       FTY_COPY_TO_DMA);
    }
    const uint64_t dataQ1 = kDataTemplate | LengthBits(packetSize);
    uint32_t t = PaxGetMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue) % r->DescriptorCount;
    uint32_t packet = 0;
    for (uint32_t k = 0; k < c; ++k) {
        uint8_t* slot = static_cast<uint8_t*>(r->HostRing) + uint64_t{t} * 16;
        if (p->SwitchLoopback == 0 || (k & 1) != 0) {
            if (k >= packets) _PaxReferenceTransmitBuffer(handle, indexes[packet], queue);
            r->BufferIndexes[t] = indexes[packet];
            Put64(slot, pool.Entries[indexes[packet]].PhysicalAddress);
            Put64(slot + 8, dataQ1);
            packet = (packet + 1) % packets;
        } else {
            Put64(slot, 0);
            Put64(slot + 8, 0x301 | uint64_t{p->MainVsiSeid} << 50);
        }
        t = (t + 1) % r->DescriptorCount;
    }
    PlainFree(indexes);
    *count = c;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t length, uint32_t packetSize, uint32_t* count) {
    PaxFtyTxRing* r = TxRing(handle, queue);
    if (r == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t c = *count;
    if (data != nullptr) {
        const PaxStatus loaded = PaxLoadPackets(handle, queue, data, length, packetSize, &c);
        PaxPrintDebugMessage(kPacketMask, "Packet Count from PaxLoadPackets = %d\n", c);
        if (loaded != PAX_SUCCESS) {
            *count = 0;
            return loaded;
        }
        if (c == r->DescriptorCount) c -= 2;  // the ring never fills up
    } else {
        // Only slots the port is done with are posted again: the count asked for (0xFFFFFFFF:
        // the whole ring) is cut to the descriptors free now.
        uint32_t free = 0;
        _PaxFtyGetTransmitDescriptorCountOnQueue(handle, queue, &free);
        if (c > free) c = free;
        PaxPrintDebugMessage(kPacketMask, "Packet Count = %d\n", c);
    }
    if (c > r->DescriptorCount) c = r->DescriptorCount;
    uint32_t tail = PaxGetMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue);
    if (tail >= r->DescriptorCount) {
        PaxPrintDebugMessage(0x800000, "Index was invalid at %d re-reading Tail Offset\n", tail);
        tail = PaxGetMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue) % r->DescriptorCount;
    }
    for (uint32_t i = 0; i < c; ++i) {
        WriteDescriptor(r->Ring, tail, 16,
                        static_cast<uint8_t*>(r->HostRing) + uint64_t{tail} * 16);
        tail = (tail + 1) % r->DescriptorCount;
    }
    if (c > 0) PaxWriteMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue, tail);
    r->NextToUse = tail;
    *count = c;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                  const void* data, uint32_t length,
                                                  void* descriptor, uint32_t*) {
    if (descriptor == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyTxRing* r = TxRing(handle, queue);
    if (r == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (data != nullptr && length > PAX_FTY_BUFFER_SIZE) return PAX_INVALID_PARAMETER;
    uint8_t d[16];
    std::memcpy(d, descriptor, 16);
    uint64_t q1 = Get64(d + 8);
    uint32_t free = 0;
    if (data != nullptr)
        _PaxGenericGetTransmitResourceCountOnQueue(handle, queue, &free);
    else
        _PaxFtyGetTransmitDescriptorCountOnQueue(handle, queue, &free);
    r->FreeCount = free;
    if (free <= 2 || (free == 3 && (q1 & 0x10) == 0)) return PAX_RESOURCE_UNAVAILABLE;
    const bool context = (q1 & kTypeMask) == kTypeContext;
    if (!context && data != nullptr) {
        const uint32_t index = _PaxGetFreeTransmitBuffer(handle, queue);
        if (index == PAX_NO_TRANSMIT_BUFFER) return PAX_RESOURCE_UNAVAILABLE;
        const PaxTransmitBufferEntry& e = Adapter(handle)->TransmitBufferPool.Entries[index];
        r->BufferIndexes[r->NextToUse] = index;
        fty_osdep_copy(e.VirtualAddress, data, length, FTY_COPY_TO_DMA);
        Put64(d, e.PhysicalAddress);
        q1 |= LengthBits(length);
        Put64(d + 8, q1);
    }
    WriteDescriptor(r->Ring, r->NextToUse, 16, d);
    r->NextToUse = (r->NextToUse + 1) % r->DescriptorCount;
    if (!context) PaxWriteMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue, r->NextToUse);
    return PAX_SUCCESS;
}

namespace {

constexpr uint32_t kFeatureIpChecksum = 0x1;
constexpr uint32_t kFeatureL4ChecksumA = 0x4;
constexpr uint32_t kFeatureL4ChecksumB = 0x8;
constexpr uint32_t kFeatureL4ChecksumC = 0x200000;
constexpr uint32_t kFeatureSegmentation = 0x2000;

// The offload bits of a data descriptor from the adapter's offload record.
void SetupOffloadInDataDesc(PaxAdapterHandle handle, uint64_t* q1) {
    const PaxAdapterStructure* a = Adapter(handle);
    const PaxOffloadSettings& o = a->OffloadSettings;
    const uint32_t f = a->EnabledFeatures;
    *q1 |= 0x40;
    *q1 |= (uint64_t{o.L2Length / 2u} << 16 | uint64_t{o.L3Length / 4u} << 23 |
            uint64_t{o.L4Length / 4u} << 30) &
           0x3FFFF0000ull;
    if ((f & kFeatureIpChecksum) && (o.HeaderFlags & 0x3))
        *q1 |= o.IsIpv4 == 0 ? 0x200 : o.IsIpv4 == 1 ? 0x600 : 0x400;
    if (((f & kFeatureL4ChecksumA) && (o.HeaderFlags & 0x10)) ||
        ((f & kFeatureL4ChecksumB) && (o.HeaderFlags & 0x20)) ||
        ((f & kFeatureL4ChecksumC) && (o.HeaderFlags & 0x30)))
        *q1 |= o.L4Type == 1 ? 0x1000 : o.L4Type == 0 ? 0x3000 : 0x2000;
}

// The data descriptor's offload bits and, where the offloads need one, a context descriptor.
void SetupTransmitOffloadDescriptors(PaxAdapterHandle handle, uint64_t* q1, uint8_t* context,
                                     bool* needsContext) {
    PaxAdapterStructure* a = Adapter(handle);
    const PaxOffloadSettings& o = a->OffloadSettings;
    uint32_t& f = a->EnabledFeatures;
    *needsContext = false;
    if ((f & kFeatureSegmentation) && (o.HeaderFlags & 0x10)) {
        if (o.IsIpv4 == 1) f |= kFeatureIpChecksum;
        // Only the three L4 kinds have a checksum feature; any other turns none on.
        f |= o.L4Type == 0   ? kFeatureL4ChecksumB
             : o.L4Type == 1 ? kFeatureL4ChecksumA
             : o.L4Type == 2 ? kFeatureL4ChecksumC
                             : 0u;
        SetupOffloadInDataDesc(handle, q1);
        std::memset(context, 0, 16);
        Put64(context + 8, 0x11 | (uint64_t{o.PayloadLength} & 0x3FFFF) << 30 |
                               (uint64_t{o.SegmentSize} & 0x3FFF) << 50);
        *needsContext = true;
        return;
    }
    if ((f & (kFeatureL4ChecksumA | kFeatureL4ChecksumB | kFeatureL4ChecksumC |
              kFeatureIpChecksum)) == 0)
        return;
    if (o.HeaderFlags & 0x1800) {
        std::memset(context, 0, 16);
        Put64(context + 8, 1);
        Put64(context, 3 | uint64_t{o.OuterIpLength / 4u} << 2 |
                           ((o.HeaderFlags & 0x800) ? 0x400u : 0x200u) |
                           uint64_t{o.TunnelLength / 2u} << 12);
        *needsContext = true;
    }
    SetupOffloadInDataDesc(handle, q1);
}

}  // namespace

PaxStatus _PaxFtyTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* options) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    uint64_t q1 = 0x40;
    const uint32_t method = PaxGetResourceCountMethod(handle, true);
    if (method == 0 || method == 1) q1 |= 0x20;
    if (options != nullptr) {
        if ((*options & 1) != 0) q1 |= 0x10;
        if ((*options & 4) != 0) q1 |= 0x80 | uint64_t{*options >> 16} << 48;
    } else {
        q1 |= 0x10;
    }
    uint8_t c[16] = {};
    bool context = false;
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->EnabledFeatures != 0 && adapter->OffloadSettings.HeaderFlags != 0) {
        // Taken into account. The flag has a byte of its own: the outer IP length the tunnel
        // context below is built from must reach it as the caller set it.
        adapter->OffloadSettings.Changed = 0;
        SetupTransmitOffloadDescriptors(handle, &q1, c, &context);
    }
    if (p->SwitchLoopback == 1) {
        if (context && (Get64(c + 8) & 0x10) != 0) {
            PaxPrintDebugMessage(0,
                                 "ERROR: TSO Offload is mutually exclusive with VSI Loopback.\n");
            return PAX_INVALID_PARAMETER;
        }
        Put64(c + 8, Get64(c + 8) | 0x301 | uint64_t{p->MainVsiSeid} << 50);
    }
    if (context || p->SwitchLoopback == 1) {
        PaxStatus status = PaxTransmitDescriptorOnQueue(handle, queue, c);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(8, "ERROR: Failed to trensmit context descriptor.\n");
            return status;
        }
    }
    uint8_t d[16] = {};
    Put64(d + 8, q1);
    return PaxTransmitDataAndDescriptorOnQueue(handle, queue, data, length, d, options);
}

PaxStatus _PaxFtyWaitForTransmitDone(PaxAdapterHandle handle, PaxFtyTxRing* ring, uint32_t waits,
                                     uint32_t queue) {
    const uint32_t last = (ring->NextToUse == 0 ? ring->DescriptorCount : ring->NextToUse) - 1;
    const uint32_t tail = PaxGetMacRegister32(handle, PAX_FTY_REG_TX_TAIL + 4 * queue);
    const bool head = PaxGetResourceCountMethod(handle, true) == 4;
    for (uint32_t i = 0; i <= waits; ++i) {
        bool done = false;
        if (head) {
            uint32_t value = 0;
            fty_osdep_copy(&value, ring->HeadWriteback, 4, FTY_COPY_FROM_DMA);
            done = value == tail;
        } else {
            uint8_t d[16];
            ReadDescriptor(ring->Ring, last, 16, d);
            done = (Get64(d + 8) & kTypeMask) == kTypeDone;
        }
        if (done) {
            // The buffer of the descriptor just confirmed goes back to the pool.
            if (ring->BufferIndexes[last] != PAX_FTY_NO_BUFFER)
                _PaxReleaseTransmitBuffer(handle, &ring->BufferIndexes[last], queue);
            return PAX_SUCCESS;
        }
        PaxSleepMicroseconds(1);
    }
    return PAX_TRANSMIT_TIMEOUT;
}

namespace {

PaxStatus TransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                        uint32_t length, uint32_t waits, uint32_t* options) {
    PaxStatus status = PaxTransmitDataOnQueue(handle, queue, data, length, options);
    if (status != PAX_SUCCESS) return status;
    return _PaxFtyWaitForTransmitDone(handle, TxRing(handle, queue), waits, queue);
}

PaxStatus TransmitDataAndDescriptorOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                     const void* data, uint32_t length,
                                                     uint32_t waits, void* descriptor,
                                                     uint32_t* options) {
    PaxStatus status =
        PaxTransmitDataAndDescriptorOnQueue(handle, queue, data, length, descriptor, options);
    if (status != PAX_SUCCESS) return status;
    return _PaxFtyWaitForTransmitDone(handle, TxRing(handle, queue), waits, queue);
}

PaxStatus TransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue, void* descriptor) {
    return PaxTransmitDataAndDescriptorOnQueue(handle, queue, nullptr, 0, descriptor, nullptr);
}

}  // namespace

// ---- Packets in ----------------------------------------------------------------------------

namespace {

void Rearm(PaxAdapterHandle handle, uint32_t queue, PaxFtyRxRing& r, uint32_t index) {
    const uint32_t stride = RxStride(r);
    const uint32_t bytes = 16 * stride;
    uint8_t d[32] = {};
    ReadDescriptor(r.Ring, index * stride, bytes, d);
    std::memcpy(static_cast<uint8_t*>(r.HostRing) + uint64_t{index} * bytes, d, bytes);
    std::memset(d, 0, sizeof d);
    Put64(d, r.BufferPhysical[index * stride]);
    Put64(d + 8, r.BufferPhysical[index * stride]);
    WriteDescriptor(r.Ring, index * stride, bytes, d);
    PaxWriteMacRegister32(handle, PAX_FTY_REG_RX_TAIL + 4 * queue, index);
    r.NextToClean = index + 1 == RxDescriptors(r) ? 0 : index + 1;
}

PaxStatus DecodeChecksum(PaxAdapterHandle handle, const uint8_t* d, uint32_t* status) {
    const uint64_t q1 = Get64(d + 8);
    if (((q1 >> 12) & 3) != 3) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    // The RSS hash of the frame: the word the receive path leaves for the last received frame.
    Adapter(handle)->QsplitConfiguration.LastRssHash = static_cast<uint32_t>(Get64(d) >> 32);
    switch ((q1 >> 30) & 0xFF) {
        case 23:
            *status |= 0x1000000;
            break;
        case 26:
            *status |= 0x800000;
            break;
        case 89:
            *status |= 0x2800000;
            break;
        case 92:
            *status |= 0x1800000;
            break;
        default:
            *status |= 0x7800000;
            break;
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyReceiveDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 void* buffer, uint32_t* length, void* descriptor,
                                                 uint32_t* status) {
    PaxPrintDebugMessage(kPacketMask, "%s (RX Queue = %d)\n",
                         "_PaxFtyReceiveDataAndDescriptorOnQueue", queue);
    PaxFtyRxRing* r = RxRing(handle, queue);
    if (r == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t stride = RxStride(*r);
    const uint32_t bytes = 16 * stride;
    const uint32_t wanted = length != nullptr ? *length : 0;
    for (uint32_t round = 0; round < 5; ++round) {
        const uint32_t index = r->NextToClean;
        uint8_t d[32] = {};
        ReadDescriptor(r->Ring, index * stride, bytes, d);
        const uint64_t q0 = Get64(d);
        const uint64_t q1 = Get64(d + 8);
        if ((q1 & 1) == 0) {
            PaxPrintDebugMessage(kPacketMask,
                                 "_PaxFtyReceiveDataAndDescriptorOnQueue: Resource not available.  "
                                 "Queue = %X\n",
                                 queue);
            PaxPrintDebugMessage(kPacketMask, "Descriptor Physical:  %08X'%08X\n",
                                 static_cast<uint32_t>(r->RingPhysical >> 32),
                                 static_cast<uint32_t>(r->RingPhysical));
            return PAX_RESOURCE_UNAVAILABLE;
        }
        if (status != nullptr) {
            uint32_t s = 0;
            if ((q1 & 2) != 0) {
                s = 1;
                const uint32_t errors = static_cast<uint32_t>(q1 >> 19) & 0xFF;
                if (errors & 0x01) s = 0x100001;
                if (errors & 0x02) s |= 0x200000;
                if (errors & 0x04) s |= 0x400000;
                if (errors & 0x08) s |= 0x40;
                if (errors & 0x10) s |= 0x20;
                if (errors & 0x20) s |= 0x1000000;
            }
            if ((q1 & 4) != 0) {
                const uint32_t tag = static_cast<uint32_t>(q0 >> 16) & 0xFFFF;
                s |= tag << 16;
                PaxPrintDebugMessage(kPacketMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                                     tag);
            }
            if (stride == 2 && (Get64(d + 16) & 1) != 0) {
                const uint32_t tag2 = static_cast<uint32_t>(Get64(d + 16) >> 48);
                s = (s & 0xFFFF) | tag2 << 16;
                PaxPrintDebugMessage(kPacketMask,
                                     "Vlan packet is identified.  VLAN Tag 2 = 0x%04X\n", tag2);
            }
            DecodeChecksum(handle, d, &s);
            *status = s;
        }
        bool lldp = false;
        if (buffer != nullptr && length != nullptr && wanted != 0) {
            uint32_t n = static_cast<uint32_t>(q1 >> 38);
            if (n > wanted) n = wanted;
            const uint32_t max = Adapter(handle)->MaximumFrameSize != 0
                                     ? Adapter(handle)->MaximumFrameSize
                                     : PAX_FTY_BUFFER_SIZE;
            if (n > max) n = max;
            if (n > PAX_FTY_BUFFER_SIZE) n = PAX_FTY_BUFFER_SIZE;
            fty_osdep_copy(buffer, r->Buffers[index * stride], n, FTY_COPY_FROM_DMA);
            *length = n;
            PaxPrintDebugMessage(kPacketMask, "%d) Length of packet = %d\n", index, n);
            const auto* b = static_cast<const uint8_t*>(buffer);
            lldp = n >= 14 && (b[12] << 8 | b[13]) == kLldpEtherType;
        }
        if (descriptor != nullptr) std::memcpy(descriptor, d, bytes);
        Rearm(handle, queue, *r, index);
        if (!lldp) return PAX_SUCCESS;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count) {
    PaxFtyRxRing* r = RxRing(handle, queue);
    if (r == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t stride = RxStride(*r);
    const uint32_t n = RxDescriptors(*r);
    uint32_t ready = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t d[16];
        ReadDescriptor(r->Ring, ((r->NextToClean + i) % n) * stride, 16, d);
        if ((Get64(d + 8) & 1) == 0) break;
        ++ready;
    }
    r->ReadyCount = ready;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    *count = ready;
    return PAX_SUCCESS;
}

namespace {

PaxStatus ReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                             uint32_t* length, uint32_t* status) {
    return PaxReceiveDataAndDescriptorOnQueue(handle, queue, buffer, length, nullptr, status);
}

}  // namespace

// ---- Statistics ----------------------------------------------------------------------------

namespace {

enum StatGroup : uint8_t { kTransmitted = 1, kReceived = 2, kRead = 3 };

// A run of counters: `count` counters from `first`, their low registers `step` bytes apart.
struct StatRow {
    uint8_t first;
    uint8_t count;
    uint32_t low;
    uint32_t step;
    bool wide;  // 64 bits: the high register follows the low one
    bool vsi;   // by VSI number, else by port
    StatGroup group;
};
constexpr StatRow kStatRows[] = {
    {0, 1, 0x300000, 0, true, false, kReceived},
    {1, 3, 0x3005A0, 32, true, false, kReceived},
    {4, 1, 0x300600, 0, false, false, kReceived},
    {6, 1, 0x300680, 0, true, false, kTransmitted},
    {7, 3, 0x3009C0, 32, true, false, kTransmitted},
    {10, 1, 0x348000, 0, false, false, kTransmitted},
    {13, 1, 0x300080, 0, false, false, kRead},
    {14, 1, 0x3000E0, 0, false, false, kRead},
    {15, 1, 0x3000C0, 0, false, false, kRead},
    {16, 1, 0x300020, 0, false, false, kRead},
    {17, 1, 0x300040, 0, false, false, kRead},
    {18, 1, 0x3000A0, 0, false, false, kRead},
    {19, 1, 0x300140, 0, false, false, kRead},
    {20, 1, 0x300160, 0, false, false, kRead},
    {21, 8, 0x300180, 32, false, false, kRead},
    {29, 8, 0x300280, 32, false, false, kRead},
    {37, 1, 0x300980, 0, false, false, kRead},
    {38, 1, 0x3009A0, 0, false, false, kRead},
    {39, 8, 0x300780, 32, false, false, kRead},
    {47, 8, 0x300880, 32, false, false, kRead},
    {55, 8, 0x300380, 32, false, false, kRead},
    {63, 5, 0x300480, 32, true, false, kReceived},
    {69, 1, 0x300520, 0, true, false, kReceived},
    {70, 1, 0x300100, 0, false, false, kRead},
    {71, 1, 0x300560, 0, false, false, kRead},
    {72, 1, 0x300120, 0, false, false, kRead},
    {73, 1, 0x300580, 0, false, false, kRead},
    {74, 5, 0x3006A0, 32, true, false, kTransmitted},
    {80, 1, 0x300740, 0, true, false, kTransmitted},
    {81, 1, 0x300060, 0, false, false, kRead},
    {90, 1, 0x358000, 0, true, true, kReceived},
    {91, 1, 0x36C000, 0, true, true, kReceived},
    {92, 1, 0x36CC00, 0, true, true, kReceived},
    {93, 1, 0x36D800, 0, true, true, kReceived},
    {94, 1, 0x310000, 0, false, true, kReceived},
    {95, 1, 0x36E400, 0, false, true, kReceived},
    {96, 1, 0x328000, 0, true, true, kTransmitted},
    {97, 1, 0x33C000, 0, true, true, kTransmitted},
    {98, 1, 0x33CC00, 0, true, true, kTransmitted},
    {99, 1, 0x33D800, 0, true, true, kTransmitted},
    {101, 1, 0x344000, 0, false, true, kTransmitted},
};
constexpr uint8_t kVsiCounter101 = 101;
// Counters the hardware keeps in 48 bits (register pairs) or 32 bits (single registers).
constexpr uint64_t kWideCounterRange = uint64_t{1} << 48;
constexpr uint64_t kNarrowCounterRange = uint64_t{1} << 32;

void ReadStatGroup(PaxAdapterHandle handle, PaxFtyAdapter* p, StatGroup group, uint64_t* out) {
    const uint32_t port = _PaxFtyGetPortNumber(handle);
    const uint32_t vsi = static_cast<uint32_t>(p->MainVsi.vsi_number);
    for (const StatRow& row : kStatRows) {
        if (row.group != group) continue;
        for (uint32_t i = 0; i < row.count; ++i) {
            const uint8_t n = static_cast<uint8_t>(row.first + i);
            const uint32_t unit = row.vsi ? (n == kVsiCounter101 ? 4 * vsi : 8 * vsi) : 8 * port;
            const uint32_t low = row.low + row.step * i + unit;
            uint64_t value = PaxGetMacRegister32(handle, low);
            if (row.wide) value |= uint64_t{PaxGetMacRegister32(handle, low + 4)} << 32;
            const uint64_t base = p->StatisticsBase[n];
            // A counter that wrapped since the clear counts on from its top.
            const uint64_t range = row.wide ? kWideCounterRange : kNarrowCounterRange;
            out[n] = value >= base ? value - base : value + (range - base);
        }
    }
}

}  // namespace

PaxStatus _PaxFtyUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmitted,
                                    uint32_t received) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    if (transmitted != 0) ReadStatGroup(handle, p, kTransmitted, p->Statistics);
    if (received != 0) ReadStatGroup(handle, p, kReceived, p->Statistics);
    if (_PaxFtyIsVornGroup(Adapter(handle)->DeviceId))
        _PaxFtyVornGetTxRxStatistics(handle, static_cast<uint8_t>(transmitted != 0),
                                     static_cast<uint8_t>(received != 0));
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length) {
    if (length < PAX_FTY_STATISTICS_BYTES) return PAX_NOT_ENOUGH_SPACE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (!PAX_VALID_HANDLE(handle) || p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxFtyUpdatePacketCounts(handle, 1, 1);
    ReadStatGroup(handle, p, kRead, p->Statistics);
    std::memcpy(buffer, p->Statistics, PAX_FTY_STATISTICS_BYTES);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyClearAdapterStatistics(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    std::memset(p->Statistics, 0, sizeof p->Statistics);
    std::memset(p->StatisticsBase, 0, sizeof p->StatisticsBase);
    uint64_t raw[PAX_FTY_STATISTICS_COUNT] = {};
    _PaxFtyGetAdapterStatistics(handle, raw, sizeof raw);
    std::memcpy(p->StatisticsBase, raw, sizeof raw);
    std::memset(p->Statistics, 0, sizeof p->Statistics);
    if (_PaxFtyIsVornGroup(Adapter(handle)->DeviceId)) {
        _PaxFtyVornClearStatiscs(handle);
        p->Port.VornStatistics = PaxFtyVornStatistics{};
    }
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetHwStatFailures(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return 0;
    const uint32_t raw = PaxGetMacRegister32(handle, 0x300080 + 8 * _PaxFtyGetPortNumber(handle));
    p->Statistics[13] = raw;
    return raw - static_cast<uint32_t>(p->StatisticsBase[13]);
}

// ---- Filters -------------------------------------------------------------------------------

namespace {

constexpr uint32_t kFilterEntry = 16;
constexpr uint16_t kFilterVlan = 1;
constexpr uint16_t kFilterMac = 5;
constexpr uint8_t kFilterRemove = 1;

void FillFilter(uint8_t* entry, const uint8_t* mac, uint16_t vlan, uint16_t flags) {
    std::memset(entry, 0, kFilterEntry);
    std::memcpy(entry, mac, 6);
    entry[6] = static_cast<uint8_t>(vlan);
    entry[7] = static_cast<uint8_t>(vlan >> 8);
    entry[8] = static_cast<uint8_t>(flags);
    entry[9] = static_cast<uint8_t>(flags >> 8);
}

void Put16(uint8_t* b, unsigned at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

PaxStatus SetPromiscuousMode(PaxAdapterHandle handle, bool enable) {
    return _PaxFtySetPromiscueousMode(handle, enable ? 0x7 : 0);
}

PaxStatus SetMacAddressFilter(PaxAdapterHandle handle, const uint8_t* mac, bool add) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || mac == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t entry[kFilterEntry];
    FillFilter(entry, mac, 0, add ? kFilterMac : kFilterRemove);
    const int32_t chip =
        add ? fty_aq_add_mac_vlan_filters(&p->Hw, p->MainVsi.seid, entry, 1, nullptr)
            : fty_aq_remove_mac_vlan_filters(&p->Hw, p->MainVsi.seid, entry, 1, nullptr);
    return chip == FTY_SUCCESS ? PAX_SUCCESS : PAX_AQ_COMMAND_FAILED;
}

PaxStatus SetVlanFiltering(PaxAdapterHandle handle, bool enable) {
    return _PaxFtySetupVlanFilteringEx(handle, enable, false, 1);
}

}  // namespace

PaxStatus _PaxFtySetPromiscueousMode(PaxAdapterHandle handle, uint32_t flags) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    const auto seid = static_cast<uint16_t>(p->MainVsiSeid);
    if (fty_aq_set_promisc_bit2(&p->Hw, seid, (flags & 4) != 0, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kQueueErrorMask,
                             "_PaxFtySetPromiscueousMode: Failed to set/remove broadcast filters");
        return PAX_AQ_COMMAND_FAILED;
    }
    if (fty_aq_set_promisc_bit0(&p->Hw, seid, (flags & 1) != 0, nullptr, false) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kQueueErrorMask,
                             "_PaxFtySetPromiscueousMode: Failed to set/remove unicast filters");
        return PAX_AQ_COMMAND_FAILED;
    }
    if (fty_aq_set_promisc_bit1(&p->Hw, seid, (flags & 2) != 0, nullptr) != FTY_SUCCESS)
        return PAX_AQ_COMMAND_FAILED;
    p->PromiscuousFlags = flags & 0x7;
    return PAX_SUCCESS;
}

bool _PaxFtyIsVlanEnabled(PaxAdapterHandle handle, uint16_t vlanId) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p != nullptr && vlanId < 128 && p->VlanFilteringEnabled == 1;
}

PaxStatus _PaxFtySetupVlanFilteringEx(PaxAdapterHandle handle, bool enable, bool single,
                                      uint16_t firstVlan) {
    PaxPrintDebugMessage(0x10000, "Entering: %s\n", "_PaxFtySetupVlanFilteringEx");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    if (RxRings(p) != nullptr) PaxSetRxDescriptorType(handle, 1);
    uint8_t mac[6] = {};
    PaxStatus status = PaxReadAdapterMacAddress(handle, mac);
    if (status != PAX_SUCCESS) return status;
    const uint16_t n = single ? 1 : 127;
    auto* entries = static_cast<uint8_t*>(PaxAllocateMemory(n * kFilterEntry, kFile, __LINE__));
    if (entries == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const auto seid = static_cast<uint16_t>(p->MainVsiSeid);
    uint8_t* info = p->MainVsi.info;
    status = PAX_SUCCESS;
    if (p->VlanFilteringEnabled == 1) {
        for (uint16_t i = 0; i < n; ++i)
            FillFilter(entries + i * kFilterEntry, mac, static_cast<uint16_t>(firstVlan + i),
                       kFilterRemove);
        const bool removed =
            fty_aq_remove_mac_vlan_filters(&p->Hw, seid, entries, n, nullptr) == FTY_SUCCESS;
        if (!enable && single) {
            p->MainVsi.seid = seid;
            if (fty_aq_query_vsi(&p->Hw, &p->MainVsi) != FTY_SUCCESS) {
                PlainFree(entries);
                return PAX_AQ_COMMAND_FAILED;
            }
            Put16(info, 0x10, 5);
            info[0x1C] = 3;
            const int32_t chip = fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr);
            if (chip != FTY_SUCCESS) {
                PaxPrintDebugMessage(0x800800, "%s: Error - failed to setup VSI loopback (SC %d)\n",
                                     "_PaxFtySetupVlanFilteringEx", chip);
                PlainFree(entries);
                return PAX_AQ_COMMAND_FAILED;
            }
        }
        p->VlanFilteringEnabled = 0;
        if (!removed) {
            PaxPrintDebugMessage(kQueueErrorMask, "Unable to disable VLAN tagging\n");
            status = PAX_AQ_COMMAND_FAILED;
            if (!enable) {
                PlainFree(entries);
                return status;
            }
        }
    }
    if (enable) {
        p->MainVsi.seid = seid;
        if (single) {
            Put16(info, 0x10, 5);
            info[0x1C] = 0x1F;
            Put16(info, 0x18, firstVlan);
        } else {
            Put16(info, 0x10, 7);
            info[0x1C] = 3;
            info[0x16] |= 6;
        }
        const int32_t chip = fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr);
        if (chip != FTY_SUCCESS) {
            PaxPrintDebugMessage(0x800800, "%s: Error - failed to setup VSI loopback (SC %d)\n",
                                 "_PaxFtySetupVlanFilteringEx", chip);
            PlainFree(entries);
            return PAX_AQ_COMMAND_FAILED;
        }
        for (uint16_t i = 0; i < n; ++i)
            FillFilter(entries + i * kFilterEntry, mac, static_cast<uint16_t>(firstVlan + i),
                       kFilterVlan);
        if (fty_aq_add_mac_vlan_filters(&p->Hw, seid, entries, n, nullptr) == FTY_SUCCESS) {
            p->VlanFilteringEnabled = 1;
        } else {
            PaxPrintDebugMessage(kQueueErrorMask, "Unable to enable VLAN tagging\n");
            status = PAX_AQ_COMMAND_FAILED;
        }
    }
    PlainFree(entries);
    return status;
}

PaxStatus _PaxFtyChangeVlanTag(PaxAdapterHandle handle, uint16_t tag) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    p->MainVsi.seid = static_cast<uint16_t>(p->MainVsiSeid);
    int32_t chip = fty_aq_query_vsi(&p->Hw, &p->MainVsi);
    if (chip != FTY_SUCCESS) {
        PaxPrintDebugMessage(0x800000, "%s: Error - failed to read VSI configuration (SC %d)\n",
                             "_PaxFtyChangeVlanTag", chip);
        return PAX_AQ_COMMAND_FAILED;
    }
    Put16(p->MainVsi.info, 0x10, 5);
    Put16(p->MainVsi.info, 0x18, tag);
    chip = fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr);
    if (chip != FTY_SUCCESS) {
        PaxPrintDebugMessage(0x800000, "%s: Error - failed to setup VSI configuration (SC %d)\n",
                             "_PaxFtyChangeVlanTag", chip);
        return PAX_AQ_COMMAND_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetDefaultLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || settings == nullptr) return PAX_INVALID_PARAMETER;
    *settings = PaxLinkSettings{};
    settings->Size = sizeof *settings;
    settings->AutoNegEnabled = 1;
    settings->AutoNegAdvertisedFlowControl = 0;
    settings->ForcedSpeedDuplex = 128;
    settings->LoopbackMode = 0;
    settings->WaitForLink = 1;
    PaxStatus status = PAX_SUCCESS;
    if (p->Hw.slow_platform) {
        settings->AutoNegAdvertisedSpeedDuplex = 32;
    } else {
        uint32_t speeds = 0;
        PaxGetLinkCapabilities(handle, &speeds);
        settings->AutoNegAdvertisedSpeedDuplex = speeds;
        settings->ForcedSpeedDuplex = speeds;
        fty_phy_abilities abilities{};
        if (fty_aq_query_phy_abilities(&p->Hw, false, true, &abilities, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(0x2000, "ERROR: Cannot get PHY abilities - AQ cmd failed 0x%X\n",
                                 p->Hw.aq.asq_last_status);
            status = PAX_AQ_COMMAND_FAILED;
        } else if ((abilities.abilities & 0x10) == 0) {
            settings->AutoNegEnabled = 0;
        }
    }
    PaxPrintDebugMessage(0x2000, "_PaxFtySetDefaultLinkSettings - link settings:\n");
    PaxPrintDebugMessage(0x2000, " AutoNegEnabled               = %d\n", settings->AutoNegEnabled);
    PaxPrintDebugMessage(0x2000, " AutoNegAdvertisedFlowControl = 0x%X\n",
                         settings->AutoNegAdvertisedFlowControl);
    PaxPrintDebugMessage(0x2000, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                         settings->AutoNegAdvertisedSpeedDuplex);
    PaxPrintDebugMessage(0x2000, " ForcedSpeedDuplex            = 0x%X\n",
                         settings->ForcedSpeedDuplex);
    PaxPrintDebugMessage(0x2000, " LoopbackMode                 = 0x%X\n", settings->LoopbackMode);
    return status;
}

// ---- Slots ---------------------------------------------------------------------------------

namespace {

PaxStatus _PaxFtyGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || info == nullptr || TxRings(p) == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(info, &TxRings(p)[p->CurrentTxQueue], sizeof(PaxFtyTxRing));
    return PAX_SUCCESS;
}
PaxStatus _PaxFtyGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || info == nullptr || RxRings(p) == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(info, &RxRings(p)[p->CurrentRxQueue], sizeof(PaxFtyRxRing));
    return PAX_SUCCESS;
}
PaxStatus _PaxFtyGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || info == nullptr || TxRings(p) == nullptr || queue >= p->TxQueueCount)
        return PAX_INVALID_PARAMETER;
    std::memcpy(info, &TxRings(p)[queue], sizeof(PaxFtyTxRing));
    return PAX_SUCCESS;
}
PaxStatus _PaxFtyGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || info == nullptr || RxRings(p) == nullptr || queue >= p->RxQueueCount)
        return PAX_INVALID_PARAMETER;
    std::memcpy(info, &RxRings(p)[queue], sizeof(PaxFtyRxRing));
    return PAX_SUCCESS;
}
PaxStatus _PaxFtyGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (p == nullptr || TxRings(p) == nullptr) {
        *size = 0;
        return PAX_RESOURCE_UNAVAILABLE;
    }
    *size = TxRings(p)[p->CurrentTxQueue].DescriptorCount;
    return PAX_SUCCESS;
}
PaxStatus _PaxFtyGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (p == nullptr || RxRings(p) == nullptr) {
        *size = 0;
        return PAX_RESOURCE_UNAVAILABLE;
    }
    *size = RxRings(p)[p->CurrentRxQueue].DescriptorCount;
    return PAX_SUCCESS;
}
uint32_t _PaxFtyGetCurrentTransmitQueue(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p == nullptr ? 0 : p->CurrentTxQueue;
}
uint32_t _PaxFtyGetCurrentReceiveQueue(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p == nullptr ? 0 : p->CurrentRxQueue;
}
uint32_t _PaxFtyGetTransmitQueueCount(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p == nullptr ? 0 : p->TxQueueCount;
}
uint32_t _PaxFtyGetReceiveQueueCount(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p == nullptr ? 0 : p->RxQueueCount;
}
uint32_t _PaxFtyGetRxDescriptorType(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || RxRings(p) == nullptr) return 0;
    const uint32_t type = RxRings(p)[p->CurrentRxQueue].DescriptorType;
    PaxPrintDebugMessage(0x800, "Getting RX descriptor type %d for queue %d\n", type,
                         p->CurrentRxQueue);
    return type;
}
uint32_t _PaxFtyGetSupportedResourceCountMethods(PaxAdapterHandle, bool transmit) {
    return transmit ? 5 : 1;
}
PaxStatus _PaxFtyGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t mac = PaxGetMacRegister32(handle, kRegMaxFrame) >> 16;
    const uint32_t frame = mac < PAX_FTY_BUFFER_SIZE ? mac : PAX_FTY_BUFFER_SIZE;
    Adapter(handle)->MaximumFrameSize = frame;
    *size = frame;
    return PAX_SUCCESS;
}
PaxStatus _PaxFtySetStoreBadPacket(PaxAdapterHandle handle, bool store) {
    const uint32_t value = PaxGetMacRegister32(handle, kRegStoreBadPacket);
    PaxWriteMacRegister32(handle, kRegStoreBadPacket,
                          store ? (value & ~0x1FFu) | 0x80000000u : value & 0x7FFFFFFFu);
    return PAX_SUCCESS;
}
// The units run with their queues: enabling or disabling them leaves nothing to do.
PaxStatus _PaxFtySetTransmitUnit(PaxAdapterHandle, bool) {
    return PAX_SUCCESS;
}
PaxStatus _PaxFtySetReceiveUnit(PaxAdapterHandle, bool) {
    return PAX_SUCCESS;
}
PaxStatus ResourceMethodSlot(PaxAdapterHandle handle, bool transmit, uint32_t method) {
    return _PaxFtySetResourceCountMethod(handle, transmit, method);
}
PaxStatus PromiscuousSlot(PaxAdapterHandle handle, uint32_t mode) {
    return SetPromiscuousMode(handle, mode != 0);
}
// The slot passes an entry index, which this family does not look at: the address is added.
PaxStatus MacAddressFilterSlot(PaxAdapterHandle handle, uint32_t /*index*/, const uint8_t* mac) {
    return SetMacAddressFilter(handle, mac, true);
}

}  // namespace

void _PaxFtySetTxRxSlots(PaxAdapterHandle handle, uint32_t /*flags*/) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxDispatchSlots& s = adapter->Slots;
    s.GetAdapterStatistics = _PaxFtyGetAdapterStatistics;
    s.ClearAdapterStatistics = _PaxFtyClearAdapterStatistics;
    s.UpdatePacketCounts = _PaxFtyUpdatePacketCounts;
    s.GetHwStatFailures = _PaxFtyGetHwStatFailures;
    s.SetPromiscuousMode = PromiscuousSlot;
    s.IsVlanEnabled = _PaxFtyIsVlanEnabled;
    s.SetVlanFiltering = SetVlanFiltering;
    s.SetMacAddressFilter = MacAddressFilterSlot;
    // The queues are installed whatever the open flags; without the transmit/receive open their
    // rings are absent and each answers so.
    s.AllocateTransmitResources = _PaxFtyAllocateTransmitResources;
    s.AllocateAllReceiveResources = _PaxFtyAllocateReceiveResourcesOnQueue;
    s.AllocateReceiveResources = PaxFtyAllocateReceiveResources;
    s.FreeTransmitResources = _PaxFtyFreeTransmitResources;
    s.FreeReceiveResources = _PaxFtyFreeReceiveResources;
    s.FreeReceiveResourcesPerQueue = _PaxFtyFreeReceiveResourcesPerQueue;
    s.DisableRxQueue = _PaxFtyDisableRxQueue;
    s.SetTransmitUnit = _PaxFtySetTransmitUnit;
    s.SetReceiveUnit = _PaxFtySetReceiveUnit;
    s.TransmitDataOnQueue = _PaxFtyTransmitDataOnQueue;
    s.TransmitDataOnQueueAndConfirm = TransmitDataOnQueueAndConfirm;
    s.TransmitDataAndDescriptorOnQueue = _PaxFtyTransmitDataAndDescriptorOnQueue;
    s.TransmitDataAndDescriptorOnQueueAndConfirm = TransmitDataAndDescriptorOnQueueAndConfirm;
    s.TransmitDescriptorOnQueue = TransmitDescriptorOnQueue;
    s.ReceiveDataOnQueue = ReceiveDataOnQueue;
    s.ReceiveDataAndDescriptorOnQueue = _PaxFtyReceiveDataAndDescriptorOnQueue;
    s.GetTransmitResourceCountOnQueue = _PaxGenericGetTransmitResourceCountOnQueue;
    s.GetTransmitDescriptorCountOnQueue = _PaxFtyGetTransmitDescriptorCountOnQueue;
    s.GetReceiveResourceCountOnQueue = _PaxFtyGetReceiveResourceCountOnQueue;
    s.LoadPackets = _PaxFtyLoadPackets;
    s.TransmitPackets = _PaxFtyTransmitPackets;
    s.SetRxDescriptorType = _PaxFtySetRxDescriptorType;
    s.GetRxDescriptorType = _PaxFtyGetRxDescriptorType;
    s.GetCurrentTransmitQueueInfo = _PaxFtyGetCurrentTransmitQueueInfo;
    s.GetCurrentReceiveQueueInfo = _PaxFtyGetCurrentReceiveQueueInfo;
    s.GetTransmitQueueInfo = _PaxFtyGetTransmitQueueInfo;
    s.GetReceiveQueueInfo = _PaxFtyGetReceiveQueueInfo;
    s.GetTransmitRingSize = _PaxFtyGetTransmitRingSize;
    s.GetReceiveRingSize = _PaxFtyGetReceiveRingSize;
    s.IsQueueEnabled = _PaxFtyIsQueueEnabled;
    s.GetCurrentTransmitQueue = _PaxFtyGetCurrentTransmitQueue;
    s.GetCurrentReceiveQueue = _PaxFtyGetCurrentReceiveQueue;
    s.GetTransmitQueueCount = _PaxFtyGetTransmitQueueCount;
    s.GetReceiveQueueCount = _PaxFtyGetReceiveQueueCount;
    s.SetCurrentTxQueue = _PaxFtySetCurrentTxQueue;
    s.SetCurrentRxQueue = _PaxFtySetCurrentRxQueue;
    s.GetSupportedResourceCalculationMethods = _PaxFtyGetSupportedResourceCountMethods;
    s.SetResourceCalculationMethod = ResourceMethodSlot;
    s.GetMaximumFrameSize = _PaxFtyGetMaximumFrameSize;
    s.SetStoreBadPacket = _PaxFtySetStoreBadPacket;
    PaxDevicePrivateTable* table = adapter->PrivateTable;
    if (table != nullptr) {
        table->EnableQueue = _PaxFtyEnableQueue;
        table->DisableQueue = _PaxFtyDisableQueue;
    }
    _PaxFtySetVfSlots(table);
}
