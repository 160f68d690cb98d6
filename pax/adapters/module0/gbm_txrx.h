// The transmit and receive path of the 1 GbE family, shared by its physical- and
// virtual-function adapters: the queue records (gbm_i.h), descriptor rings, receive buffers and
// head write-back words in DMA memory, programming the rings into the MAC, the unit switches and
// defaults, current queues, queue information, descriptor types and resource-count methods; then
// the descriptors themselves, loading and sending test frames, single transmits with their
// offload context, completion, free and ready counts, and taking received frames with their
// status. Only the diagnostics use this path.
#pragma once

#include <cstdint>

#include "pax/adapters/module0/gbm_i.h"
#include "pax/src/paxslots.h"

// Ring geometry.
constexpr uint32_t PAX_GBM_DESCRIPTOR_SIZE = 16;
constexpr uint32_t PAX_GBM_DEFAULT_TX_POOL = 64;
constexpr uint32_t PAX_GBM_DEFAULT_TX_QUEUE0 = 32;
constexpr uint32_t PAX_GBM_DEFAULT_TX_QUEUE = 8;
constexpr uint32_t PAX_GBM_DEFAULT_RX_QUEUE0 = 64;
constexpr uint32_t PAX_GBM_DEFAULT_RX_QUEUE = 16;
constexpr uint32_t PAX_GBM_DEFAULT_COUNT = 0xFFFFFFFF;  // -1: the defaults

// Resource-count methods (the adapter's transmit and receive fields).
constexpr uint32_t PAX_GBM_COUNT_DEFAULT = 0;
constexpr uint32_t PAX_GBM_COUNT_WRITEBACK = 1;
constexpr uint32_t PAX_GBM_COUNT_HEAD_TAIL = 2;
constexpr uint32_t PAX_GBM_COUNT_HEAD_WRITEBACK = 4;

// Queue registers of queue n.
uint32_t _PaxGbmRxRegister(uint32_t queue, uint32_t displacement);
uint32_t _PaxGbmTxRegister(uint32_t queue, uint32_t displacement);
constexpr uint32_t PAX_GBM_RDBAL = 0x00, PAX_GBM_RDBAH = 0x04, PAX_GBM_RDLEN = 0x08;
constexpr uint32_t PAX_GBM_SRRCTL = 0x0C, PAX_GBM_RDH = 0x10, PAX_GBM_RDT = 0x18;
constexpr uint32_t PAX_GBM_RXDCTL = 0x28, PAX_GBM_TXDCTL = 0x28, PAX_GBM_TDWBAL = 0x38;
constexpr uint32_t PAX_GBM_TDWBAH = 0x3C, PAX_GBM_TARC = 0x40;
constexpr uint32_t PAX_GBM_QUEUE_ENABLE = 1u << 25;

// The queue records of an adapter (null for a number that is not below the count or when the
// open could not make the records).
PaxGbmTxQueue* _PaxGbmTxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxGbmRxQueue* _PaxGbmRxQueue(PaxAdapterHandle handle, uint32_t queue);

// ---- Resources ----------------------------------------------------------------------------------

PaxStatus _PaxGbmAllocateAllTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                              uint32_t flags);
PaxStatus PaxGbmAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count, uint32_t flags,
                                          uint32_t queue);
PaxStatus _PaxGbmAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                             uint32_t flags);
PaxStatus _PaxGbmAllocateReceiveResources(PaxAdapterHandle handle, uint32_t count, uint32_t flags,
                                          uint32_t queue);
PaxStatus _PaxGbmFreeTransmitResources(PaxAdapterHandle handle);
PaxStatus _PaxGbmFreeReceiveResources(PaxAdapterHandle handle);
PaxStatus _PaxGbmFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxGbmResetTransmitBufferIndexes(PaxAdapterHandle handle);

// ---- Ring set-up, units and defaults --------------------------------------------------------

PaxStatus _PaxGbmSetupReceiveStructures(PaxAdapterHandle handle);
void _PaxGbmSetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue);
void _PaxGbmSetupTxRingPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxGbmSetupRxDefaultsPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxGbmSetupRxDefaults(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetupTxDefaults(PaxAdapterHandle handle);
// The receive buffer size: the largest DMA buffer, at most 16 KB.
uint32_t _PaxGbmReceiveBufferBytes();
PaxStatus _PaxGbmSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxGbmSetReceiveUnit(PaxAdapterHandle handle, bool enable);

// ---- Queues -------------------------------------------------------------------------------------

PaxStatus _PaxGbmSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxGbmSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue);
uint32_t _PaxGbmGetCurrentTransmitQueue(PaxAdapterHandle handle);
uint32_t _PaxGbmGetCurrentReceiveQueue(PaxAdapterHandle handle);
uint32_t _PaxGbmGetTransmitQueueCount(PaxAdapterHandle handle);
uint32_t _PaxGbmGetReceiveQueueCount(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxGbmGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxGbmGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxGbmGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxGbmGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info);
PaxStatus _PaxGbmGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info);
PaxStatus _PaxGbmGetCurrentTransmitQueueRecord(PaxAdapterHandle handle, PaxGbmTxQueue** record);
PaxStatus _PaxGbmSetTxDescriptorType(PaxAdapterHandle handle, uint32_t type);
PaxStatus _PaxGbmSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type);
uint32_t _PaxGbmGetTxDescriptorType(PaxAdapterHandle handle);
uint32_t _PaxGbmGetRxDescriptorType(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetResourceCountMethod(PaxAdapterHandle handle, bool transmit, uint32_t method);
uint32_t _PaxGbmGetSupportedResourceCountMethods(PaxAdapterHandle handle, bool transmit);
bool _PaxGbmIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit);
PaxStatus _PaxGbmDisableRxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxGbmUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit, uint32_t receive);
uint32_t _PaxGbmGetHwStatFailures(PaxAdapterHandle handle);

// ---- Packets ------------------------------------------------------------------------------------

// Transmit flags: bit 0 end of packet, bit 2 VLAN insert with the tag in bits 16-31.
constexpr uint32_t PAX_GBM_TX_FLAG_EOP = 0x1;
constexpr uint32_t PAX_GBM_TX_FLAG_VLAN = 0x4;

PaxStatus _PaxGbmLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t totalBytes, uint32_t packetSize, uint32_t* count);
PaxStatus _PaxGbmTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t totalBytes, uint32_t packetSize, uint32_t* count);
PaxStatus _PaxGbmTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* flags);
PaxStatus _PaxGbmTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length, uint32_t timeout,
                                               uint32_t* flags);
PaxStatus _PaxGbmTransmitDataAndDescriptorOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                            const void* data, uint32_t length,
                                                            uint32_t timeout, void* descriptor,
                                                            uint32_t* flags);
PaxStatus _PaxGbmTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                  const void* data, uint32_t length,
                                                  void* descriptor, uint32_t* flags);
PaxStatus _PaxGbmTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                           void* descriptor);
PaxStatus _PaxGbmReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                    uint32_t* length, uint32_t* status);
PaxStatus PaxGbmReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                         uint32_t* length, void* descriptor, uint32_t* status);
PaxStatus _PaxGbmGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t* count);
PaxStatus _PaxGbmGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count);
// The per-queue slots; PAX_GBM_CURRENT_QUEUE for the current queue.
constexpr uint32_t PAX_GBM_CURRENT_QUEUE = 0xFFFFFFFF;
void* _PaxGbmGetTxBufferAtRingPosition(PaxAdapterHandle handle, uint32_t queue);
void* _PaxGbmGetRxBufferAtRingPosition(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxGbmAdvanceRxQueue(PaxAdapterHandle handle, uint32_t queue);

// The slots the physical- and virtual-function fillers both write, and the physical function's
// whole transmit/receive set (the shared ones, the units, descriptor types, counts and queues).
void _PaxGbmSetSharedQueueSlots(PaxDispatchSlots& slots);
void _PaxGbmSetQueueSlots(PaxDispatchSlots& slots);
// SRRCTL of a queue for a descriptor type: buffer size, header split off, descriptor type.
void _PaxGbmWriteSrrctl(PaxAdapterHandle handle, uint32_t queue, uint32_t type);

// Internals the tests reach as well.
PaxStatus _PaxGbmWaitForTransmitCompletion(PaxAdapterHandle handle, PaxGbmTxQueue* record,
                                           uint32_t timeout, uint32_t queue);
void _PaxGbmReturnRxDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t index);
