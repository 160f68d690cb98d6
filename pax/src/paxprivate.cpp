// The checked dispatchers of the private operations table.
#include "pax/src/paxprivate.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

// The parent's table of a virtual adapter; the parent handle itself is not looked up, as the
// virtual adapter only lives while its parent is open.
PaxDevicePrivateTable* ParentTable(const PaxVirtualAdapter* virtualAdapter) {
    return _PaxGetPrivateTable(virtualAdapter->Parent);
}

}  // namespace

// Adapter dispatchers.
#define PAX_CALL_ADAPTER_SLOT(slot, ...)                              \
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE; \
    auto* function = _PaxGetPrivateTable(handle)->slot;               \
    if (function == nullptr) return PAX_NOT_IMPLEMENTED;              \
    return function(handle __VA_OPT__(, ) __VA_ARGS__)

// Virtual-adapter dispatchers.
#define PAX_CALL_VIRTUAL_SLOT(slot, ...)                              \
    if (virtualAdapter == nullptr) return PAX_INVALID_ADAPTER_HANDLE; \
    auto* function = ParentTable(virtualAdapter)->slot;               \
    if (function == nullptr) return PAX_NOT_IMPLEMENTED;              \
    return function(virtualAdapter __VA_OPT__(, ) __VA_ARGS__)

PaxStatus PaxPrivateInterfaceSlot0(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit) {
    PAX_CALL_ADAPTER_SLOT(EnableQueue, queue, transmit);
}

PaxStatus PaxPrivateInterfaceSlot1(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit) {
    PAX_CALL_ADAPTER_SLOT(DisableQueue, queue, transmit);
}

PaxStatus PaxPrivCreateVirtualAdapter(PaxAdapterHandle handle, uint32_t number,
                                      PaxVirtualAdapter** virtualAdapter, uint32_t flags) {
    if (virtualAdapter == nullptr) return PAX_INVALID_PARAMETER;
    auto* record = static_cast<PaxVirtualAdapter*>(
        PaxAllocateMemory(sizeof(PaxVirtualAdapter), __FILE__, __LINE__));
    if (record == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    record->Context = nullptr;
    record->Parent = handle;
    *virtualAdapter = record;
    // When a check below fails the record stays in the caller's handle and is the caller's to
    // free (PaxFreeAllocatedMemory); a family that makes a record of its own frees this one.
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    auto* function = _PaxGetPrivateTable(handle)->CreateVirtualAdapter;
    if (function == nullptr) return PAX_NOT_IMPLEMENTED;
    return function(handle, number, virtualAdapter, flags);
}

PaxStatus PaxPrivPfReceiveMessageFromVf(PaxAdapterHandle handle, void* buffer, uint16_t* length) {
    if (buffer == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PAX_CALL_ADAPTER_SLOT(PfReceiveMessageFromVf, buffer, length);
}

PaxStatus PaxPrivPfSendMessageToVf(PaxAdapterHandle handle, uint32_t number, const void* message,
                                   uint16_t length) {
    if (message == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PAX_CALL_ADAPTER_SLOT(PfSendMessageToVf, number, message, length);
}

PaxStatus PaxPrivReleaseVirtualAdapter(PaxVirtualAdapter* virtualAdapter) {
    PAX_CALL_VIRTUAL_SLOT(ReleaseVirtualAdapter);
}

PaxStatus PaxPrivVfInitializeAdminQ(PaxVirtualAdapter* virtualAdapter, uint32_t length) {
    PAX_CALL_VIRTUAL_SLOT(VfInitializeAdminQ, length);
}

PaxStatus PaxPrivVfShutdownAdminQ(PaxVirtualAdapter* virtualAdapter) {
    PAX_CALL_VIRTUAL_SLOT(VfShutdownAdminQ);
}

PaxStatus PaxPrivateInterfaceSlot6(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                   uint32_t c, uint32_t d, uint8_t e) {
    PAX_CALL_VIRTUAL_SLOT(Slot6, a, b, c, d, e);
}

PaxStatus PaxPrivateInterfaceSlot7(PaxVirtualAdapter* virtualAdapter) {
    PAX_CALL_VIRTUAL_SLOT(Slot7);
}

PaxStatus PaxPrivVfSendMessageToPf(PaxVirtualAdapter* virtualAdapter, const void* message,
                                   uint16_t length) {
    if (message == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PAX_CALL_VIRTUAL_SLOT(VfSendMessageToPf, message, length);
}

PaxStatus PaxPrivVfReceiveMessageFromPf(PaxVirtualAdapter* virtualAdapter, void* buffer,
                                        uint16_t* length) {
    if (buffer == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PAX_CALL_VIRTUAL_SLOT(VfReceiveMessageFromPf, buffer, length);
}

PaxStatus PaxPrivVfGetCurrentTxQueue(PaxVirtualAdapter* virtualAdapter, uint32_t* queue) {
    PAX_CALL_VIRTUAL_SLOT(VfGetCurrentTxQueue, queue);
}

PaxStatus PaxPrivVfGetCurrentRxQueue(PaxVirtualAdapter* virtualAdapter, uint32_t* queue) {
    PAX_CALL_VIRTUAL_SLOT(VfGetCurrentRxQueue, queue);
}

PaxStatus PaxPrivateInterfaceSlot14(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                    uint32_t c, uint32_t d, uint32_t e) {
    PAX_CALL_VIRTUAL_SLOT(Slot14, a, b, c, d, e);
}

PaxStatus PaxPrivateInterfaceSlot15(PaxVirtualAdapter* virtualAdapter) {
    PAX_CALL_VIRTUAL_SLOT(Slot15);
}

PaxStatus PaxPrivVfEnableQueue(PaxVirtualAdapter* virtualAdapter, uint32_t queue,
                               uint32_t transmit) {
    PAX_CALL_VIRTUAL_SLOT(VfEnableQueue, queue, transmit);
}

PaxStatus PaxPrivVfDisableQueue(PaxVirtualAdapter* virtualAdapter, uint32_t queue,
                                uint32_t transmit) {
    PAX_CALL_VIRTUAL_SLOT(VfDisableQueue, queue, transmit);
}

PaxStatus PaxPrivVfAllocateTransmitResources(PaxVirtualAdapter* virtualAdapter, uint32_t count,
                                             uint32_t value) {
    PAX_CALL_VIRTUAL_SLOT(VfAllocateTransmitResources, count, value);
}

PaxStatus PaxPrivVfAllocateTransmitRing(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                        uint32_t queue) {
    PAX_CALL_VIRTUAL_SLOT(VfAllocateTransmitRing, a, b, queue);
}

PaxStatus PaxPrivVfAllocateReceiveResources(PaxVirtualAdapter* virtualAdapter, uint32_t count,
                                            uint32_t value) {
    PAX_CALL_VIRTUAL_SLOT(VfAllocateReceiveResources, count, value);
}

PaxStatus PaxPrivVfAllocateReceiveRing(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                       uint32_t queue) {
    PAX_CALL_VIRTUAL_SLOT(VfAllocateReceiveRing, a, b, queue);
}

PaxStatus PaxPrivVfFreeTransmitResources(PaxVirtualAdapter* virtualAdapter) {
    PAX_CALL_VIRTUAL_SLOT(VfFreeTransmitResources);
}

PaxStatus PaxPrivVfFreeTransmitRing(PaxVirtualAdapter* virtualAdapter, uint32_t queue) {
    PAX_CALL_VIRTUAL_SLOT(VfFreeTransmitRing, queue);
}

PaxStatus PaxPrivVfFreeReceiveResources(PaxVirtualAdapter* virtualAdapter) {
    PAX_CALL_VIRTUAL_SLOT(VfFreeReceiveResources);
}

PaxStatus PaxPrivVfFreeReceiveRing(PaxVirtualAdapter* virtualAdapter, uint32_t queue) {
    PAX_CALL_VIRTUAL_SLOT(VfFreeReceiveRing, queue);
}

PaxStatus PaxPrivGetFamilyValue(PaxAdapterHandle handle, uint32_t* value) {
    // Checked like the other dispatchers: an unchecked handle reads a freed table.
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    auto* function = _PaxGetPrivateTable(handle)->GetFamilyValue;
    if (function == nullptr) return PAX_NOT_IMPLEMENTED;
    return function(value);
}

PaxStatus _PaxPreserveFeatureConfig(PaxAdapterHandle handle, uint16_t* module, uint32_t size) {
    // Checked as well: the table of a released handle is freed memory.
    PAX_CALL_ADAPTER_SLOT(PreserveFeatureConfig, module, size);
}
