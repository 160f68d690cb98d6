// The smallest form of the queue code's operations that a virtual function needs (see
// tenx_queue_standin.h): 64-descriptor rings in DMA memory, 2 KiB receive buffers, and the
// virtual function's own per-queue set-ups.
#include "pax/adapters/module3/tenx_queue_standin.h"

#include <cstring>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_virt.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

// Ring memory for the queue records that the adapter interface already holds, with its set-up and
// release. A null Ring pointer means that a queue has no resources: allocation passes over queues
// that have a ring, and set-up passes over those that have none. Rings must therefore be allocated
// before the set-up call. Hardware is touched for virtual functions alone, while on other adapters
// the set-up calls return without doing anything. Releasing a queue zeroes its record except for
// the descriptor type, so it can be allocated again.
constexpr uint32_t kDefaultDescriptors = 64;
constexpr uint32_t kDefaultBufferBytes = 2048;
// A default ring takes 64 * 16 = 1024 bytes.
constexpr uint32_t kDescriptorBytes = 16;
constexpr uint32_t kRingAlignment = 128;

// The buffers are released before the array that lists them, and the record is cleared last
// because the loop needs its count.
void FreeRx(PaxAdapterHandle handle, PaxTenxRxQueue& rx) {
    for (uint32_t i = 0; rx.Buffers != nullptr && i < rx.DescriptorCount; ++i)
        PaxReleaseDmaMemory(handle, rx.Buffers[i], __FILE__, __LINE__);
    if (rx.Buffers != nullptr) PaxFreeAllocatedMemory(rx.Buffers, __FILE__, __LINE__);
    if (rx.BufferBusAddresses != nullptr)
        PaxFreeAllocatedMemory(rx.BufferBusAddresses, __FILE__, __LINE__);
    if (rx.DescriptorCopies != nullptr) PaxFreeAllocatedMemory(rx.DescriptorCopies, __FILE__, __LINE__);
    PaxReleaseDmaMemory(handle, rx.Ring, __FILE__, __LINE__);
    // The descriptor type is a setting, not a resource, so it is carried across the clearing. The
    // next allocation of this queue then keeps the chosen layout.
    const uint32_t type = rx.DescriptorType;
    std::memset(&rx, 0, sizeof rx);
    rx.DescriptorType = type;
}

}  // namespace

// Can be called again after a failure: queues that got a ring keep it, and the next call goes on
// with those still without one.
PaxStatus _PaxTenxAllocateAllTransmitResources(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface->TxQueues == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t q = 0; q < iface->TxQueueCount; ++q) {
        PaxTenxTxQueue& tx = iface->TxQueues[q];
        if (tx.Ring != nullptr) continue;
        tx.Ring = PaxAllocateDmaMemory(handle, kDefaultDescriptors * kDescriptorBytes,
                                       kRingAlignment, &tx.RingBusAddress, __FILE__, __LINE__);
        if (tx.Ring == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
        // The count is recorded once the ring exists, so a queue whose allocation failed does not
        // gain a length here.
        tx.DescriptorCount = kDefaultDescriptors;
    }
    return PAX_SUCCESS;
}

// A queue that has a ring is reported as success with its present sizes, even if other sizes are
// asked for; it must be freed first to change them.
PaxStatus PaxTenxAllocateReceiveResources(PaxAdapterHandle handle, uint32_t descriptors,
                                          uint32_t bufferSize, uint32_t queue) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface->RxQueues == nullptr || queue >= iface->RxQueueCount) return PAX_INVALID_PARAMETER;
    PaxTenxRxQueue& rx = iface->RxQueues[queue];
    if (rx.Ring != nullptr) return PAX_SUCCESS;
    // With 0 for both values a queue gets 64 descriptors and 64 * 2048 bytes, 128 KiB, of buffers.
    const uint32_t count = descriptors != 0 ? descriptors : kDefaultDescriptors;
    const uint32_t size = bufferSize != 0 ? bufferSize : kDefaultBufferBytes;
    rx.Ring = PaxAllocateDmaMemory(handle, count * kDescriptorBytes, kRingAlignment,
                                   &rx.RingBusAddress, __FILE__, __LINE__);
    rx.Buffers = static_cast<void**>(PaxAllocateMemory(count * sizeof(void*), __FILE__, __LINE__));
    rx.BufferBusAddresses =
        static_cast<uint64_t*>(PaxAllocateMemory(count * sizeof(uint64_t), __FILE__, __LINE__));
    rx.DescriptorCopies =
        static_cast<uint8_t*>(PaxAllocateMemory(count * kDescriptorBytes, __FILE__, __LINE__));
    rx.DescriptorCount = count;
    rx.BufferSize = size;
    bool ok = rx.Ring != nullptr && rx.Buffers != nullptr && rx.BufferBusAddresses != nullptr &&
              rx.DescriptorCopies != nullptr;
    if (ok) {
        std::memset(rx.Buffers, 0, count * sizeof(void*));
        // Stops at the first buffer that cannot be had; the whole queue is then given up below,
        // not kept with fewer buffers.
        for (uint32_t i = 0; i < count && ok; ++i) {
            rx.Buffers[i] = PaxAllocateDmaMemory(handle, size, kRingAlignment,
                                                 &rx.BufferBusAddresses[i], __FILE__, __LINE__);
            ok = rx.Buffers[i] != nullptr;
        }
    }
    if (!ok) {
        FreeRx(handle, rx);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    return PAX_SUCCESS;
}

// The first failure ends the loop, and the queues filled before it keep their rings and buffers.
PaxStatus _PaxTenxAllocateAllReceiveResources(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface->RxQueues == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t q = 0; q < iface->RxQueueCount; ++q) {
        const PaxStatus status = PaxTenxAllocateReceiveResources(handle, 0, 0, q);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// The range check makes a queue number beyond the count a silent no-op, as there is no status to
// return.
void _PaxTenxSetupTransmitStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface->TxQueues == nullptr || queue >= iface->TxQueueCount) return;
    if (PaxGetAdapterStructure(handle)->IsVirtualFunction)
        _PaxTenxVirtSetupTransmitQueue(handle, &iface->TxQueues[queue], queue);
}

// Queues without a ring are left out, since they have no bus address to give to the hardware.
PaxStatus _PaxTenxSetupTransmitAndReceiveStructures(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (!PaxGetAdapterStructure(handle)->IsVirtualFunction) return PAX_SUCCESS;
    for (uint32_t q = 0; iface->TxQueues != nullptr && q < iface->TxQueueCount; ++q)
        if (iface->TxQueues[q].Ring != nullptr) _PaxTenxSetupTransmitStructuresPerQueue(handle, q);
    for (uint32_t q = 0; iface->RxQueues != nullptr && q < iface->RxQueueCount; ++q)
        if (iface->RxQueues[q].Ring != nullptr) _PaxTenxVirtSetupReceiveQueue(handle, q);
    return PAX_SUCCESS;
}

// Ring is null afterwards, so a later allocation call gives the queue a new one; the descriptor
// type survives.
PaxStatus _PaxTenxFreeTransmitResources(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    for (uint32_t q = 0; iface->TxQueues != nullptr && q < iface->TxQueueCount; ++q) {
        PaxTenxTxQueue& tx = iface->TxQueues[q];
        PaxReleaseDmaMemory(handle, tx.Ring, __FILE__, __LINE__);
        const uint32_t type = tx.DescriptorType;
        std::memset(&tx, 0, sizeof tx);
        tx.DescriptorType = type;
    }
    return PAX_SUCCESS;
}

// The queue records themselves stay in the interface; what they point to is released.
PaxStatus _PaxTenxFreeReceiveResources(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    for (uint32_t q = 0; iface->RxQueues != nullptr && q < iface->RxQueueCount; ++q)
        FreeRx(handle, iface->RxQueues[q]);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxResetTransmitBuffers(PaxAdapterHandle handle) {
    return _PaxResetTransmitBuffers(handle);
}
