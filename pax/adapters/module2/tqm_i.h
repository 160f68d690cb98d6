// The first-generation 10 GbE adapter module: how the core's module 2 recognises the family's
// four fibre adapters, opens one (the private block with the chip code's record first, the
// register window, the flash BAR), fills its slots, and its register, PHY, flash, EEPROM and
// MAC-address operations, start, stop, reset, LED and release (tqm_i.cpp); the link slots, the
// statistics and the single-queue transmit/receive path the diagnostics use (tqm_i_txrx.cpp).
#pragma once

#include <cstdint>

#include "chipcode/tqb/tqb_hw.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

constexpr PaxMacType PAX_MAC_TQB = 0x20001;
constexpr uint32_t PAX_TQM_MODULE_NUMBER = 2;
constexpr uint32_t PAX_TQM_REGISTER_WINDOW = 0x20000;
constexpr uint32_t PAX_TQM_MAX_FRAME_SIZE = 0x4000;

// The first mapping of the flash reaches the parallel-flash command address 0x5555 (the byte at
// that address included).
constexpr uint32_t PAX_TQM_FLASH_ID_WINDOW = 0x5556;

// Ring geometry and the descriptor words of the transmit path.
constexpr uint32_t PAX_TQM_DESCRIPTOR_SIZE = 16;
constexpr uint32_t PAX_TQM_DEFAULT_DESCRIPTORS = 64;
constexpr uint32_t PAX_TQM_TX_DATA = 0x08100000;  // report status, data descriptor
constexpr uint32_t PAX_TQM_TX_LOAD = 0x09100000;  // the same, and last descriptor of the packet
constexpr uint32_t PAX_TQM_TX_END_OF_PACKET = 0x01000000;
constexpr uint32_t PAX_TQM_DESCRIPTOR_DONE = 0x1;
constexpr uint32_t PAX_TQM_RX_END_OF_PACKET = 0x2;

// Ring and unit registers of the transmit/receive path.
constexpr uint32_t PAX_TQM_RDBAL = 0x118, PAX_TQM_RDBAH = 0x11C, PAX_TQM_RDLEN = 0x120;
constexpr uint32_t PAX_TQM_RDH = 0x128, PAX_TQM_RDT = 0x130;
constexpr uint32_t PAX_TQM_TDBAL = 0x608, PAX_TQM_TDBAH = 0x60C, PAX_TQM_TDLEN = 0x610;
constexpr uint32_t PAX_TQM_TDH = 0x618, PAX_TQM_TDT = 0x620;
constexpr uint32_t PAX_TQM_RCTL_STORE_BAD = 0x4;

// The packet buffer the FIFO reads reach: receive FIFO dwords [0, 0x10000), transmit FIFO dwords
// [0x10000, 0x12000); each is read through a 4 KiB window.
constexpr uint32_t PAX_TQM_FIFO_BYTES = 0x48000;
constexpr uint32_t PAX_TQM_TX_FIFO_OFFSET = 0x40000;
constexpr uint32_t PAX_TQM_RX_FIFO_WINDOW = 0x4058, PAX_TQM_TX_FIFO_WINDOW = 0x4060;
constexpr uint32_t PAX_TQM_RX_FIFO_DATA = 0x5000, PAX_TQM_TX_FIFO_DATA = 0x6000;

// The transmit queue record; GetCurrentTransmitQueueInfo copies it whole, so its field order
// is an interface.
struct PaxTqmTxQueue {
    uint64_t RingPhysicalAddress;
    void* Ring;
    uint32_t DescriptorCount;  // a multiple of 8
    uint32_t ReservedIndex;
    uint32_t NextToUse;  // mirrors the tail register
    uint32_t FreeCount;  // as the last transmit saw it
    uint64_t* BufferPhysicalAddresses;
    void** BufferAddresses;
    uint32_t BufferCount;
};

// The receive queue record, copied whole by GetCurrentReceiveQueueInfo.
struct PaxTqmRxQueue {
    uint64_t RingPhysicalAddress;
    void* Ring;
    uint32_t DescriptorCount;  // a multiple of 8
    uint32_t NextToReceive;
    uint32_t ReadyCount;  // completed descriptors the last count found
    uint64_t* BufferPhysicalAddresses;
    void** BufferAddresses;
    uint32_t BufferCount;
};

// The two forms of the statistics: one 64-bit total per counter register, and the 42 counters
// the registers make when the pairs of the 4-byte blocks are joined.
constexpr uint32_t PAX_TQM_RAW_STATISTICS = TQB_STATISTICS_COUNT;
constexpr uint32_t PAX_TQM_STATISTICS = 42;
constexpr uint32_t PAX_TQM_RAW_STATISTICS_BYTES = PAX_TQM_RAW_STATISTICS * 8;  // 480
constexpr uint32_t PAX_TQM_STATISTICS_BYTES = PAX_TQM_STATISTICS * 8;          // 336

// The family's private block, zero-filled at allocation; `Hw` first.
struct PaxTqmPrivateBlock {
    tqb_hw Hw;
    PaxTqmTxQueue TxQueue;
    PaxTqmRxQueue RxQueue;
    uint64_t RawStatistics[PAX_TQM_RAW_STATISTICS];
    uint64_t Statistics[PAX_TQM_STATISTICS];
};

PaxTqmPrivateBlock* _PaxTqmPrivateOf(PaxAdapterHandle handle);
// The largest frame one transmit or receive buffer holds.
uint32_t _PaxTqmBufferSize();

bool _PaxTqmIsDeviceSupported(const PCI_DEVICE* header);
bool _PaxTqmSetMacType(PaxAdapterStructure* adapter);
PaxStatus _PaxTqmInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handlePointer, uint32_t flags);
PaxAdapterHandle _PaxTqmSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxTqmSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                         uint32_t flashAccess);
uint32_t _PaxTqmGetAdapterModuleNumber(PaxAdapterHandle handle);
void* _PaxTqmGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress);
uint32_t _PaxTqmGetIoPortAddress(PaxAdapterHandle handle);

PaxStatus _PaxTqmReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxTqmWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxTqmReadMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxTqmWriteMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t value);

uint32_t _PaxTqmGetPhyAddress(PaxAdapterHandle handle);
PaxStatus _PaxTqmGetPhyId(PaxAdapterHandle handle, uint32_t* phyId);
PaxStatus _PaxTqmReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxTqmWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
PaxStatus _PaxTqmSetPhyAccessType(PaxAdapterHandle handle, uint32_t type);

PaxStatus _PaxTqmGetFlashAddress(PaxAdapterStructure* adapter, const PAX_DEVICE* device);
PaxStatus _PaxTqmMapFlash(PaxAdapterStructure* adapter);
PaxStatus _PaxTqmGetFlashMemoryAddress(PaxAdapterHandle handle, void** address,
                                       uint64_t* physicalAddress);
PaxStatus _PaxTqmFlashWriteEnable(PaxAdapterHandle handle);
PaxStatus _PaxTqmFlashWriteDisable(PaxAdapterHandle handle);
uint32_t _PaxTqmGetMediaType(PaxAdapterHandle handle);

PaxStatus PaxTqmStartAdapter(PaxAdapterHandle handle);
bool _PaxTqmInitializeHardware(PaxAdapterHandle handle);
PaxStatus _PaxTqmStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTqmResetAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTqmReleaseAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTqmSetAdapterLed(PaxAdapterHandle handle, bool on);
PaxStatus _PaxTqmSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTqmSetReceiveUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTqmSetInterrupts(PaxAdapterHandle handle, uint32_t enable);
void _PaxTqmSetDefaultLinkSettings(PaxLinkSettings* settings);

// EEPROM and MAC address.
PaxStatus _PaxTqmGetEepromSize(PaxAdapterHandle handle, uint32_t* words);
PaxStatus _PaxTqmReadEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t* value);
PaxStatus _PaxTqmWriteEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t value);
PaxStatus _PaxTqmUpdateEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxTqmCalculateEepromChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxTqmWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t writeMacAddress, const uint16_t* current);
PaxStatus _PaxTqmReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* mac);

// ---- Link (tqm_i_txrx.cpp) --------------------------------------------------------------------

PaxStatus PaxTqmResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                          PaxLinkState* linkState);
PaxStatus PaxTqmGetLinkState(PaxAdapterHandle handle, PaxLinkState* linkState);
PaxStatus PaxTqmGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxTqmGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode);
uint32_t _PaxTqmHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxTqmGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities);
PaxStatus _PaxTqmGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value);
PaxStatus _PaxTqmSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value);

// ---- Statistics --------------------------------------------------------------------------------

PaxStatus _PaxTqmGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t size);
PaxStatus _PaxTqmUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit, uint32_t receive);
uint32_t _PaxTqmGetHwStatFailures(PaxAdapterHandle handle);
// The 64-bit count of good packets transmitted, as the counts last read it.
uint64_t _PaxTqmGetTransmittedPackets(PaxAdapterHandle handle);
PaxStatus _PaxTqmClearAdapterStatistics(PaxAdapterHandle handle);

// ---- Transmit and receive; the queue argument is ignored (one queue of each kind) ---------------

PaxStatus _PaxTqmAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                           uint32_t bufferSize);
PaxStatus _PaxTqmAllocateReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                          uint32_t bufferSize);
PaxStatus _PaxTqmFreeTransmitResources(PaxAdapterHandle handle);
PaxStatus _PaxTqmFreeReceiveResources(PaxAdapterHandle handle);
PaxStatus _PaxTqmSetupRings(PaxAdapterStructure* adapter);
PaxStatus _PaxTqmSetupTransmitReceiveControl(PaxAdapterStructure* adapter);
PaxStatus _PaxTqmTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                  const void* data, uint32_t length,
                                                  void* descriptor, uint32_t* flags);
PaxStatus _PaxTqmTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                           void* descriptor);
PaxStatus _PaxTqmTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* flags);
PaxStatus _PaxTqmTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length, uint32_t polls,
                                               uint32_t* flags);
PaxStatus _PaxTqmReceiveDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 void* buffer, uint32_t* length, void* descriptor,
                                                 uint32_t* endOfPacket);
PaxStatus _PaxTqmReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                    uint32_t* length, uint32_t* endOfPacket);
PaxStatus _PaxTqmGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 uint32_t* count);
PaxStatus _PaxTqmGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count);
PaxStatus _PaxTqmLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t dataSize, uint32_t packetSize, uint32_t* count);
PaxStatus _PaxTqmTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t dataSize, uint32_t packetSize, uint32_t* count);
PaxStatus _PaxTqmGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxTqmGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxTqmGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxTqmGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxTqmSetStoreBadPacket(PaxAdapterHandle handle, bool store);

// Queue-less forms (queue 0) and the record getters.
PaxStatus _PaxTqmTransmitData(PaxAdapterHandle handle, const void* data, uint32_t length,
                              uint32_t* flags);
PaxStatus _PaxTqmTransmitDataAndConfirm(PaxAdapterHandle handle, const void* data, uint32_t length,
                                        uint32_t polls, uint32_t* flags);
PaxStatus _PaxTqmReceiveData(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                             uint32_t* endOfPacket);
PaxStatus _PaxTqmTransmitDataAndDescriptor(PaxAdapterHandle handle, const void* data,
                                           uint32_t length, void* descriptor, uint32_t* flags);
PaxStatus _PaxTqmTransmitDescriptor(PaxAdapterHandle handle, void* descriptor);
PaxStatus _PaxTqmReceiveDataAndDescriptor(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                          void* descriptor, uint32_t* endOfPacket);
PaxStatus _PaxTqmGetTransmitResourceCount(PaxAdapterHandle handle, uint32_t* count);
PaxStatus _PaxTqmGetReceiveResourceCount(PaxAdapterHandle handle, uint32_t* count);
PaxStatus _PaxTqmGetTransmitQueueRecord(PaxAdapterHandle handle, PaxTqmTxQueue** record);
PaxStatus _PaxTqmGetReceiveQueueRecord(PaxAdapterHandle handle, PaxTqmRxQueue** record);
PaxStatus _PaxTqmCheckTransmitQueue(PaxAdapterHandle handle);
PaxStatus _PaxTqmCheckReceiveQueue(PaxAdapterHandle handle);

// ---- FIFO --------------------------------------------------------------------------------------

uint32_t _PaxTqmGetFifoSize(PaxAdapterHandle handle);
PaxStatus _PaxTqmGetFifoRange(PaxAdapterHandle handle, uint32_t which, uint32_t* first,
                              uint32_t* end);
PaxStatus _PaxTqmReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
