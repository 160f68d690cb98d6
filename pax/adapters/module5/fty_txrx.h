// The 40 GbE module's transmit and receive path for the diagnostics (fty_txrx.cpp): the queue
// records with their descriptor rings and receive buffers, queue enable and disable, the queue
// contexts in the host memory cache, packet load, transmission, confirmation and reception, and
// the adapter statistics, promiscuous modes, VLAN filters and default link settings.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// One transmit queue.
struct PaxFtyTxRing {
    uint64_t RingPhysical;
    void* Ring;      // DescriptorCount x 16 bytes of DMA memory; null: not allocated
    void* HostRing;  // plain copy where packets are prepared before they are posted
    uint32_t DescriptorCount;
    uint32_t NextToUse;
    uint32_t FreeCount;
    uint32_t* BufferIndexes;  // pool buffer of each descriptor, 0xFFFFFFFF: none
    uint64_t HeadWritebackPhysical;
    void* HeadWriteback;
};

// One receive queue.
struct PaxFtyRxRing {
    uint64_t RingPhysical;
    void* Ring;
    void* HostRing;
    uint32_t DescriptorCount;  // in 16-byte units
    uint32_t NextToClean;
    uint32_t ReadyCount;
    uint64_t* BufferPhysical;
    void** Buffers;
    uint32_t BufferCount;
    uint32_t Tail;
    uint32_t DescriptorType;  // 0: 16-byte descriptors, 1: 32-byte
};

constexpr uint32_t PAX_FTY_BUFFER_SIZE = 12288;
constexpr uint32_t PAX_FTY_DEFAULT_DESCRIPTORS = 64;
constexpr uint32_t PAX_FTY_NO_BUFFER = 0xFFFFFFFF;

// Queue registers (queue: PF-relative).
constexpr uint32_t PAX_FTY_REG_TX_ENABLE = 0x100000;
constexpr uint32_t PAX_FTY_REG_RX_ENABLE = 0x120000;
constexpr uint32_t PAX_FTY_REG_TX_PRE_ENABLE = 0xE6500;
constexpr uint32_t PAX_FTY_REG_TX_CONTROL = 0x104000;
constexpr uint32_t PAX_FTY_REG_TX_TAIL = 0x108000;
constexpr uint32_t PAX_FTY_REG_TX_HEAD = 0xE4000;
constexpr uint32_t PAX_FTY_REG_RX_TAIL = 0x128000;
constexpr uint32_t PAX_FTY_QUEUE_REQUEST = 0x1;
constexpr uint32_t PAX_FTY_QUEUE_STATUS = 0x4;

// The statistics counters (816 bytes of 64-bit counters).
constexpr uint32_t PAX_FTY_STATISTICS_BYTES = 816;

// Called by the port services' slot filler.
void _PaxFtySetTxRxSlots(PaxAdapterHandle handle, uint32_t flags);

// Tx/Rx preparation at the open: the queue-record arrays and the default link settings.
PaxStatus _PaxFtyPrepareTxRx(PaxAdapterHandle handle);
// Start and stop of the rings: the host memory cache and the queues.
PaxStatus _PaxFtyStartTxRx(PaxAdapterHandle handle);
PaxStatus _PaxFtyStopTxRx(PaxAdapterHandle handle);
// The rings, their buffers and the transmit-buffer pool given back (at release).
void _PaxFtyReleaseTxRx(PaxAdapterHandle handle);

// ---- Rings ---------------------------------------------------------------------------------

PaxStatus _PaxFtyEnableQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit);
PaxStatus _PaxFtyDisableQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t transmit);
bool _PaxFtyIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit);
PaxStatus _PaxFtyAllocateTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t count,
                                                   uint32_t queue);
PaxStatus _PaxFtyAllocateReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t count,
                                                  uint32_t queue);
PaxStatus _PaxFtyFreeTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxFtyFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxFtySetupTransmitStructuresPerQueue(PaxAdapterHandle handle, PaxFtyTxRing* ring,
                                                 uint32_t queue);
void _PaxFtySetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxFtySetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxFtySetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxFtySetRxDescriptorType(PaxAdapterHandle handle, uint32_t type);
PaxStatus _PaxFtySetResourceCountMethod(PaxAdapterHandle handle, bool transmit, uint32_t method);

// ---- Packets -------------------------------------------------------------------------------

PaxStatus _PaxFtyLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t length, uint32_t packetSize, uint32_t* count);
// Posts loaded packets again (data null: *count of them, 0xFFFFFFFF the whole ring, cut to the
// free descriptors), or loads `data` first; *count is left with the number posted.
PaxStatus _PaxFtyTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t length, uint32_t packetSize, uint32_t* count);
PaxStatus _PaxFtyTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* options);
PaxStatus _PaxFtyTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                  const void* data, uint32_t length,
                                                  void* descriptor, uint32_t* options);
PaxStatus _PaxFtyWaitForTransmitDone(PaxAdapterHandle handle, PaxFtyTxRing* ring, uint32_t waits,
                                     uint32_t queue);
PaxStatus _PaxFtyGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t* count);
PaxStatus _PaxFtyReceiveDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 void* buffer, uint32_t* length, void* descriptor,
                                                 uint32_t* status);
PaxStatus _PaxFtyGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count);

// ---- Statistics, filters and link defaults -------------------------------------------------

PaxStatus _PaxFtyGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
PaxStatus _PaxFtyClearAdapterStatistics(PaxAdapterHandle handle);
PaxStatus _PaxFtyUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmitted,
                                    uint32_t received);
uint32_t _PaxFtyGetHwStatFailures(PaxAdapterHandle handle);
// flags: bit 0 unicast, bit 1 multicast, bit 2 broadcast promiscuous.
PaxStatus _PaxFtySetPromiscueousMode(PaxAdapterHandle handle, uint32_t flags);
bool _PaxFtyIsVlanEnabled(PaxAdapterHandle handle, uint16_t vlanId);
PaxStatus _PaxFtySetupVlanFilteringEx(PaxAdapterHandle handle, bool enable, bool single,
                                      uint16_t firstVlan);
PaxStatus _PaxFtyChangeVlanTag(PaxAdapterHandle handle, uint16_t tag);
PaxStatus _PaxFtySetDefaultLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
