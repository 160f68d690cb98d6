// The second operation table of an adapter: 28 private operations that are not part of the
// public adapter interface (queue enable and disable, virtual adapters with their mailbox and
// queues, a family constant, the preservation of the device's feature configuration). Callers
// reach them only through the checked dispatchers below.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_PRIVATE_SLOT_COUNT = 28;

// One virtual function: the family's context and the physical function whose private table
// serves it. A pointer to this record is the virtual-adapter handle.
struct PaxVirtualAdapter {
    void* Context;            // owned by the family
    PaxAdapterHandle Parent;  // the physical function
};

// 16-bit and 8-bit arguments reach the slots widened to 32 bits.
struct PaxDevicePrivateTable {
    PaxStatus (*EnableQueue)(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit);   // 0
    PaxStatus (*DisableQueue)(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit);  // 1
    PaxStatus (*CreateVirtualAdapter)(PaxAdapterHandle handle, uint32_t number,
                                      PaxVirtualAdapter** virtualAdapter, uint32_t flags);  // 2
    PaxStatus (*ReleaseVirtualAdapter)(PaxVirtualAdapter* virtualAdapter);                  // 3
    PaxStatus (*VfInitializeAdminQ)(PaxVirtualAdapter* virtualAdapter, uint32_t length);    // 4
    PaxStatus (*VfShutdownAdminQ)(PaxVirtualAdapter* virtualAdapter);                       // 5
    PaxStatus (*Slot6)(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b, uint32_t c,
                       uint32_t d, uint32_t e);             // 6
    PaxStatus (*Slot7)(PaxVirtualAdapter* virtualAdapter);  // 7
    PaxStatus (*VfSendMessageToPf)(PaxVirtualAdapter* virtualAdapter, const void* message,
                                   uint32_t length);  // 8
    PaxStatus (*PfReceiveMessageFromVf)(PaxAdapterHandle handle, void* buffer,
                                        uint16_t* length);  // 9
    PaxStatus (*PfSendMessageToVf)(PaxAdapterHandle handle, uint32_t number, const void* message,
                                   uint32_t length);  // 10
    PaxStatus (*VfReceiveMessageFromPf)(PaxVirtualAdapter* virtualAdapter, void* buffer,
                                        uint16_t* length);                                 // 11
    PaxStatus (*VfGetCurrentTxQueue)(PaxVirtualAdapter* virtualAdapter, uint32_t* queue);  // 12
    PaxStatus (*VfGetCurrentRxQueue)(PaxVirtualAdapter* virtualAdapter, uint32_t* queue);  // 13
    PaxStatus (*Slot14)(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b, uint32_t c,
                        uint32_t d, uint32_t e);             // 14
    PaxStatus (*Slot15)(PaxVirtualAdapter* virtualAdapter);  // 15
    PaxStatus (*VfEnableQueue)(PaxVirtualAdapter* virtualAdapter, uint32_t queue,
                               uint32_t transmit);  // 16
    PaxStatus (*VfDisableQueue)(PaxVirtualAdapter* virtualAdapter, uint32_t queue,
                                uint32_t transmit);  // 17
    PaxStatus (*VfAllocateTransmitResources)(PaxVirtualAdapter* virtualAdapter, uint32_t count,
                                             uint32_t value);  // 18
    PaxStatus (*VfAllocateTransmitRing)(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                        uint32_t queue);  // 19
    PaxStatus (*VfAllocateReceiveResources)(PaxVirtualAdapter* virtualAdapter, uint32_t count,
                                            uint32_t value);  // 20
    PaxStatus (*VfAllocateReceiveRing)(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                       uint32_t queue);                                  // 21
    PaxStatus (*VfFreeTransmitResources)(PaxVirtualAdapter* virtualAdapter);             // 22
    PaxStatus (*VfFreeTransmitRing)(PaxVirtualAdapter* virtualAdapter, uint32_t queue);  // 23
    PaxStatus (*VfFreeReceiveResources)(PaxVirtualAdapter* virtualAdapter);              // 24
    PaxStatus (*VfFreeReceiveRing)(PaxVirtualAdapter* virtualAdapter, uint32_t queue);   // 25
    PaxStatus (*GetFamilyValue)(uint32_t* value);                                        // 26
    PaxStatus (*PreserveFeatureConfig)(PaxAdapterHandle handle, uint16_t* module,
                                       uint32_t size);  // 27
};
static_assert(sizeof(PaxDevicePrivateTable) == PAX_PRIVATE_SLOT_COUNT * sizeof(void*));

// The private table of an adapter, unchecked.
PaxDevicePrivateTable* _PaxGetPrivateTable(PaxAdapterHandle handle);

// Adapter dispatchers: the handle is checked (PAX_INVALID_ADAPTER_HANDLE).
PaxStatus PaxPrivateInterfaceSlot0(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit);
PaxStatus PaxPrivateInterfaceSlot1(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit);
// Makes a record (parent = handle) in *virtualAdapter first; the family may replace it by a
// record of its own that starts with the same two fields. When the handle is bad or the slot
// empty the record stays in *virtualAdapter for the caller to free (PaxFreeAllocatedMemory).
PaxStatus PaxPrivCreateVirtualAdapter(PaxAdapterHandle handle, uint32_t number,
                                      PaxVirtualAdapter** virtualAdapter, uint32_t flags);
PaxStatus PaxPrivPfReceiveMessageFromVf(PaxAdapterHandle handle, void* buffer, uint16_t* length);
PaxStatus PaxPrivPfSendMessageToVf(PaxAdapterHandle handle, uint32_t number, const void* message,
                                   uint16_t length);

// Virtual-adapter dispatchers: a null record is PAX_INVALID_ADAPTER_HANDLE; the parent's
// table serves the call.
PaxStatus PaxPrivReleaseVirtualAdapter(PaxVirtualAdapter* virtualAdapter);
PaxStatus PaxPrivVfInitializeAdminQ(PaxVirtualAdapter* virtualAdapter, uint32_t length);
PaxStatus PaxPrivVfShutdownAdminQ(PaxVirtualAdapter* virtualAdapter);
PaxStatus PaxPrivateInterfaceSlot6(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                   uint32_t c, uint32_t d, uint8_t e);
PaxStatus PaxPrivateInterfaceSlot7(PaxVirtualAdapter* virtualAdapter);
PaxStatus PaxPrivVfSendMessageToPf(PaxVirtualAdapter* virtualAdapter, const void* message,
                                   uint16_t length);
PaxStatus PaxPrivVfReceiveMessageFromPf(PaxVirtualAdapter* virtualAdapter, void* buffer,
                                        uint16_t* length);
PaxStatus PaxPrivVfGetCurrentTxQueue(PaxVirtualAdapter* virtualAdapter, uint32_t* queue);
PaxStatus PaxPrivVfGetCurrentRxQueue(PaxVirtualAdapter* virtualAdapter, uint32_t* queue);
PaxStatus PaxPrivateInterfaceSlot14(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                    uint32_t c, uint32_t d, uint32_t e);
PaxStatus PaxPrivateInterfaceSlot15(PaxVirtualAdapter* virtualAdapter);
PaxStatus PaxPrivVfEnableQueue(PaxVirtualAdapter* virtualAdapter, uint32_t queue,
                               uint32_t transmit);
PaxStatus PaxPrivVfDisableQueue(PaxVirtualAdapter* virtualAdapter, uint32_t queue,
                                uint32_t transmit);
PaxStatus PaxPrivVfAllocateTransmitResources(PaxVirtualAdapter* virtualAdapter, uint32_t count,
                                             uint32_t value);
PaxStatus PaxPrivVfAllocateTransmitRing(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                        uint32_t queue);
PaxStatus PaxPrivVfAllocateReceiveResources(PaxVirtualAdapter* virtualAdapter, uint32_t count,
                                            uint32_t value);
PaxStatus PaxPrivVfAllocateReceiveRing(PaxVirtualAdapter* virtualAdapter, uint32_t a, uint32_t b,
                                       uint32_t queue);
PaxStatus PaxPrivVfFreeTransmitResources(PaxVirtualAdapter* virtualAdapter);
PaxStatus PaxPrivVfFreeTransmitRing(PaxVirtualAdapter* virtualAdapter, uint32_t queue);
PaxStatus PaxPrivVfFreeReceiveResources(PaxVirtualAdapter* virtualAdapter);
PaxStatus PaxPrivVfFreeReceiveRing(PaxVirtualAdapter* virtualAdapter, uint32_t queue);

// The family's constant (the handle is checked too).
PaxStatus PaxPrivGetFamilyValue(PaxAdapterHandle handle, uint32_t* value);
// Carries the device's feature configuration into a new Shadow RAM module (16-bit words).
// PAX_FEATURE_NOT_ENABLED_IN_HW means that there is nothing to preserve.
PaxStatus _PaxPreserveFeatureConfig(PaxAdapterHandle handle, uint16_t* module, uint32_t size);
