// The 40 GbE module's virtual-function support for the diagnostics (fty_vf.cpp): a handle for VF
// n of an open PF with a chip-code record and, on request, admin-queue rings programmed through
// the PF's per-VF registers; the VEB, VSI, MAC filter and block of PF queues the VF uses; and
// messages between the PF and the VF in both directions.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_type.h"
#include "pax/src/paxprivate.h"

// The record behind a VF handle.
struct PaxFtyVfRecord {
    fty_hw Hw;
    fty_vsi_context Vsi;
    uint32_t VfNumber;
    uint32_t VfFirstQueue;
    uint32_t VfQueueCount;
    uint32_t VfCurrentQueue;
    uint8_t AdminQReady;
};

// The VF handle: it starts as the core's virtual-adapter record does.
struct PaxFtyVfHandle {
    PaxFtyVfRecord* Record;   // the core's Context
    PaxAdapterHandle Parent;  // the PF
    uint8_t MacAddress[6];    // the VF's filter address
};

// Message code of the PF/VF messages (the cookie-high word of their descriptors).
constexpr uint32_t PAX_FTY_VF_MESSAGE_CODE = 1;
constexpr uint16_t PAX_FTY_VF_ADMINQ_ENTRIES = 100;

// Fills the private-table slots of the VF support (called by the slot filler).
void _PaxFtySetVfSlots(PaxDevicePrivateTable* table);

PaxStatus _PaxFtyVfInitializeAdapter(PaxAdapterHandle parent, uint32_t number,
                                     PaxVirtualAdapter** holder, uint32_t adminQ);
PaxStatus _PaxFtyVfReleaseAdapter(PaxVirtualAdapter* handle);
PaxStatus _PaxFtyVfInitializeAdminQ(PaxVirtualAdapter* handle, uint32_t entries);
PaxStatus _PaxFtyVfShutdownAdminQ(PaxVirtualAdapter* handle);
PaxStatus _PaxFtyVfSendMessageToPf(PaxVirtualAdapter* handle, const void* message, uint32_t length);
PaxStatus _PaxFtyPfReceiveMessageFromVf(PaxAdapterHandle parent, void* buffer, uint16_t* length);
PaxStatus _PaxFtyPfSendMessageToVf(PaxAdapterHandle parent, uint32_t number, const void* message,
                                   uint32_t length);
PaxStatus _PaxFtyVfReceiveMessageFromPf(PaxVirtualAdapter* handle, void* buffer, uint16_t* length);
PaxStatus _PaxFtyVfGetCurrentTxQueue(PaxVirtualAdapter* handle, uint32_t* queue);
PaxStatus _PaxFtyVfGetCurrentRxQueue(PaxVirtualAdapter* handle, uint32_t* queue);
PaxStatus _PaxFtyVfAllocateTransmitResources(PaxVirtualAdapter* handle, uint32_t count,
                                             uint32_t argument);
PaxStatus _PaxFtyVfAllocateReceiveResources(PaxVirtualAdapter* handle, uint32_t count,
                                            uint32_t argument);
PaxStatus _PaxFtyVfFreeTransmitResources(PaxVirtualAdapter* handle);
PaxStatus _PaxFtyVfFreeReceiveResources(PaxVirtualAdapter* handle);
