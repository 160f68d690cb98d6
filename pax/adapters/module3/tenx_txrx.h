// The 10 GbE physical function's transmit and receive queues for the diagnostics: their rings,
// buffers and hardware set-up, the unit switches and packet-buffer partitions, the current
// queues, single transmissions with their confirmation and the free-descriptor count, and
// receiving with the status word, the ready count and the descriptor formats.
#pragma once

#include <cstdint>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Fills the transmit and receive slots of a physical function.
void _PaxTenxSetTxRxFunctionPointers(PaxAdapterHandle handle);

// Queue register blocks.
constexpr uint32_t PaxTenxTxQueueBlock(uint32_t q) {
    return 0x6000 + 0x40 * q;
}
constexpr uint32_t PaxTenxRxQueueBlock(uint32_t q) {
    return q < 64 ? 0x1000 + 0x40 * q : 0xD000 + 0x40 * (q - 64);
}
constexpr uint32_t PaxTenxRxBufferSizeControl(uint32_t q) {
    return q <= 15 ? 0x2100 + 4 * q : q < 64 ? 0x1014 + 0x40 * q : 0xD014 + 0x40 * (q - 64);
}
constexpr uint32_t PAX_TENX_DESCRIPTOR_BYTES = 16;
constexpr uint32_t PAX_TENX_QUEUE_ENABLE = 0x02000000;

// ---- Queues and their hardware set-up ------------------------------------------------------

PaxStatus _PaxTenxSetupTransmitAndReceiveStructures(PaxAdapterHandle handle);
void _PaxTenxSetupReceiveStructures(PaxAdapterHandle handle);
void _PaxTenxSetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue);
void _PaxTenxProgramReceiveQueue(PaxAdapterHandle handle, uint32_t queue);
void _PaxTenxSetupTransmitStructures(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetupTransmitStructuresPerQueue(PaxAdapterHandle handle, PaxTenxTxQueue* queue,
                                                  uint32_t number);
void _PaxTenxProgramTransmitQueue(PaxAdapterHandle handle, PaxTenxTxQueue* queue, uint32_t number);
PaxStatus PaxTenxSetupTxDefaults(PaxAdapterHandle handle);
PaxStatus PaxTenxSetupRxDefaults(PaxAdapterHandle handle);
PaxStatus PaxTenxSetupRxDefaultsPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxTenxSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTenxSetReceiveUnit(PaxAdapterHandle handle, bool enable);
// Mode 0 one packet buffer, 1 eight, 2 four.
PaxStatus _PaxTenxSetTxFifoMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxTenxSetRxFifoMode(PaxAdapterHandle handle, uint32_t mode);

// ---- Queue resources and selection -----------------------------------------------------------

PaxStatus PaxTenxAllocateTransmitResources(PaxAdapterHandle handle, uint32_t amount,
                                           uint32_t ignored, PaxTenxTxQueue* queue);
PaxStatus _PaxTenxAllocateAllTransmitResources(PaxAdapterHandle handle, uint32_t amount,
                                               uint32_t ignored);
PaxStatus _PaxTenxFreeTransmitResourcesPerQueue(PaxAdapterHandle handle, PaxTenxTxQueue* queue);
PaxStatus _PaxTenxFreeTransmitResources(PaxAdapterHandle handle);
PaxStatus PaxTenxAllocateReceiveResources(PaxAdapterHandle handle, uint32_t amount,
                                          uint32_t ignored, uint32_t queue);
PaxStatus _PaxTenxAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t amount,
                                              uint32_t ignored);
PaxStatus _PaxTenxFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxTenxFreeReceiveResources(PaxAdapterHandle handle);
PaxStatus _PaxTenxDisableRxQueue(PaxAdapterHandle handle, uint32_t queue);
// Moves the receive resources of queue `source` to queue `queue`, which must have none, programs
// it and makes it the current receive queue; the source is left without resources.
PaxStatus _PaxTenxAllocateReceiveResourcesFromQueue(PaxAdapterHandle handle, uint32_t queue,
                                                    uint32_t source);
PaxStatus _PaxTenxAllocateReceiveResourcesForQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t source);

// The custom-blast layout hung on the transmit-buffer pool: packets already in the current
// buffer, packets per buffer and the bytes reserved per packet (a multiple of 64).
struct PaxTxBlastLayout {
    uint32_t PacketsInBuffer;
    uint32_t PacketsPerBuffer;
    uint32_t SlotSize;
};
// Transmit resources for blasting packets of `packetSize` bytes: *total descriptors spread over
// every queue (rounded up, returned), and the pool buffers they need. On failure the default
// transmit resources are back.
PaxStatus _PaxTenxAllocateTxBlastResources(PaxAdapterHandle handle, uint32_t packetSize,
                                           uint32_t* total);
PaxStatus _PaxTenxSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxTenxSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue);
uint32_t _PaxTenxGetCurrentTransmitQueue(PaxAdapterHandle handle);
uint32_t _PaxTenxGetCurrentReceiveQueue(PaxAdapterHandle handle);
uint32_t _PaxTenxGetTransmitQueueCount(PaxAdapterHandle handle);
uint32_t _PaxTenxGetReceiveQueueCount(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxTenxGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxTenxGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxTenxGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info);
PaxStatus _PaxTenxGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxTenxGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info);
bool _PaxTenxIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit);
PaxStatus _PaxTenxResetDceArbiter(PaxAdapterHandle handle);
PaxStatus _PaxTenxtarkaResetDceArbiter(PaxAdapterHandle handle);
// Methods: 0 default, 1 descriptor write-back, 2 head and tail, 4 head write-back (transmit).
PaxStatus _PaxTenxSetResourceCalculationMethod(PaxAdapterHandle handle, uint32_t method,
                                               bool transmit);
uint32_t _PaxTenxGetSupportedResourceCalculationMethods(PaxAdapterHandle handle, bool transmit);

// ---- Transmitting ----------------------------------------------------------------------------

// Transmit status flags: bit 0 end of packet, bit 2 insert the VLAN tag of bits 16-31.
PaxStatus _PaxTenxTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                      uint32_t length, uint32_t* flags);
PaxStatus _PaxTenxTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   const void* data, uint32_t length,
                                                   void* descriptor, uint32_t* flags);
PaxStatus _PaxTenxTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                            void* descriptor);
PaxStatus _PaxTenxTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                const void* data, uint32_t length, uint32_t tries,
                                                uint32_t* flags);
PaxStatus _PaxTenxTransmitDataAndDescriptorOnQueueAndConfirm(PaxAdapterHandle handle,
                                                             uint32_t queue, const void* data,
                                                             uint32_t length, uint32_t tries,
                                                             void* descriptor, uint32_t* flags);
PaxStatus _PaxTenxConfirmTransmit(PaxAdapterHandle handle, PaxTenxTxQueue* queue, uint32_t tries,
                                  uint32_t number);
PaxStatus _PaxTenxGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                    uint32_t* free);

// ---- Receiving ---------------------------------------------------------------------------------

PaxStatus _PaxTenxReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                     uint32_t* length, uint32_t* status);
PaxStatus PaxTenxReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                          uint32_t* length, uint32_t* status, void* descriptor);
void _PaxTenxReturnReceiveDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t index);
PaxStatus _PaxTenxGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 uint32_t* count);
PaxStatus _PaxTenxSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type);
uint32_t _PaxTenxGetRxDescriptorType(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type);
uint32_t _PaxTenxGetTxDescriptorType(PaxAdapterHandle handle);

// ---- The first-revision tarka: its rings hold every descriptor complemented --------------------

void _PaxTenxtarkaRev0ProgramReceiveQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxTenxtarkaRev0ReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue,
                                                    void* buffer, uint32_t* length,
                                                    uint32_t* status, void* descriptor);
void _PaxTenxtarkaRev0ReturnReceiveDescriptor(PaxAdapterHandle handle, uint32_t queue,
                                              uint32_t index);
PaxStatus _PaxTenxtarkaRev0GetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                          uint32_t* count);
PaxStatus _PaxTenxtarkaRev0TransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                            const void* data, uint32_t length,
                                                            uint32_t* flags, void* descriptor);
PaxStatus _PaxTenxtarkaRev0TransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                         const void* data, uint32_t length,
                                                         uint32_t tries, uint32_t* flags);
PaxStatus _PaxTenxtarkaRev0ConfirmTransmit(PaxAdapterHandle handle, PaxTenxTxQueue* queue,
                                           uint32_t tries, uint32_t number);
PaxStatus _PaxTenxtarkaRev0TransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                          uint32_t* free);

// Adds value to counter n of a statistics record (8n bytes in; the record need not be 8-byte
// aligned) and gives the new count.
uint64_t _PaxTenxAddCounter(uint8_t* record, uint32_t n, uint64_t value);
