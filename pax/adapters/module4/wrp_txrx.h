// The iWARP family's statistics and the transmit/receive path the diagnostics use: 19 counters
// accumulated from the adapter's clear-on-read registers, transmit buffers from the core's pool,
// the family's own receive buffers, and the send and receive work requests of the NIC queue
// pair with their completions.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"

// The statistics record copied to callers: 19 64-bit counters.
constexpr uint32_t PAX_WRP_STATISTICS_BYTES = 152;
// Transmit and receive buffers are at most this large (and no larger than a DMA buffer).
constexpr uint32_t PAX_WRP_BUFFER_LIMIT = 4096;
constexpr uint32_t PAX_WRP_DEFAULT_BUFFERS = 32;
constexpr uint32_t PAX_WRP_DEFAULT_INDEX_ENTRIES = 64;
// Receive work requests the adapter is told of after the ring is filled.
constexpr uint32_t PAX_WRP_RECEIVE_CREDITS = 30;
constexpr uint32_t PAX_WRP_TRANSMIT_FLAG_SIGNALED = 0x8;
// The waits for completions: attempts, each 10 us apart.
constexpr uint32_t PAX_WRP_TRANSMIT_WAIT_ATTEMPTS = 10000;
constexpr uint32_t PAX_WRP_RECEIVE_WAIT_ATTEMPTS = 500;
constexpr uint32_t PAX_WRP_WAIT_US = 10;

uint32_t _PaxWrpBufferSize();

PaxStatus _PaxWrpUpdateStatistics(PaxAdapterHandle handle, uint32_t transmitted, uint32_t received);
PaxStatus _PaxWrpGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
PaxStatus _PaxWrpClearAdapterStatistics(PaxAdapterHandle handle);

PaxStatus _PaxWrpAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                           uint32_t bufferSize);
PaxStatus _PaxWrpFreeTransmitResources(PaxAdapterHandle handle);
PaxStatus PaxWrpAllocateReceiveResources(PaxAdapterHandle handle, uint32_t count, uint32_t queue);
PaxStatus _PaxWrpAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                             uint32_t bufferSize);
PaxStatus _PaxWrpFreeReceiveQueueBuffers(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxWrpFreeReceiveResources(PaxAdapterHandle handle);

PaxStatus _PaxWrpSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxWrpSetReceiveUnit(PaxAdapterHandle handle, bool enable);
uint32_t _PaxWrpGetTransmitQueueCount(PaxAdapterHandle handle);
uint32_t _PaxWrpGetReceiveQueueCount(PaxAdapterHandle handle);
PaxStatus _PaxWrpSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxWrpSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxWrpGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxWrpGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t* count);
PaxStatus _PaxWrpGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count);

PaxStatus _PaxWrpLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t dataLength, uint32_t frameSize, uint32_t* count);
PaxStatus _PaxWrpTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t dataLength, uint32_t frameSize, uint32_t* count);
PaxStatus _PaxWrpTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* flags);
PaxStatus _PaxWrpTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length,
                                               uint32_t timeoutMs, uint32_t* flags);
PaxStatus PaxWrpReceiveDataAndDescriptor(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                         uint32_t* length, uint32_t* status);

// Fills the receive ring from the queue's buffers and tells the adapter of them (run by the
// start for queue 0; always 0).
PaxStatus _PaxWrpPostReceiveBuffers(PaxAdapterHandle handle);
PaxStatus _PaxWrpPostReceiveBuffersOnQueue(PaxAdapterHandle handle, uint32_t queue);
// One frame into a free pool buffer and onto the send ring, doorbell rung.
PaxStatus _PaxWrpPostTransmitBuffer(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                    uint32_t length, uint32_t flags);
// Waits for a transmit completion of queue pair `id` and gives back the oldest send slot's
// buffer; the diagnostics call it to confirm a frame.
PaxStatus _PaxWrpWaitForCqe(PaxAdapterHandle handle, uint32_t id, uint8_t eventCheck);
PaxStatus _PaxWrpWaitForReceiveCqe(PaxAdapterHandle handle, uint32_t id, uint32_t* length);
void _PaxWrpRingReceiveDoorbell(PaxAdapterHandle handle, uint32_t id, uint32_t count);
void _PaxWrpRingTransmitDoorbell(PaxAdapterHandle handle, uint32_t id, uint32_t count);
