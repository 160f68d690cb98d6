// The first-generation 10 GbE adapter module: how the core's module 2 recognises the family's
// four fibre adapters, opens one (the private block with the chip code's record first, the
// register window, the flash BAR's address), fills its slots, and its register, PHY-type, EEPROM
// and MAC-address operations, start, stop, reset and release.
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

// Queue records of the diagnostics' transmit and receive path; their contents come with it.
struct PaxTqmTxQueue {
    void* Ring;
    uint64_t RingBusAddress;
    uint32_t DescriptorCount;
    uint32_t NextToUse;
    uint32_t NextToClean;
};
struct PaxTqmRxQueue {
    void* Ring;
    uint64_t RingBusAddress;
    uint32_t DescriptorCount;
    uint32_t NextToUse;
    uint32_t NextToClean;
};

constexpr uint32_t PAX_TQM_RAW_STATISTICS = 60;
constexpr uint32_t PAX_TQM_STATISTICS = 42;

// The family's private block, zero-filled at allocation; `Hw` first.
struct PaxTqmPrivateBlock {
    tqb_hw Hw;
    PaxTqmTxQueue TxQueue;
    PaxTqmRxQueue RxQueue;
    uint64_t RawStatistics[PAX_TQM_RAW_STATISTICS];
    uint64_t Statistics[PAX_TQM_STATISTICS];
};

PaxTqmPrivateBlock* _PaxTqmPrivateOf(PaxAdapterHandle handle);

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
PaxStatus _PaxTqmSetPhyAccessType(PaxAdapterHandle handle, uint32_t type);

PaxStatus _PaxTqmGetFlashMemoryAddress(PaxAdapterHandle handle, void** address,
                                       uint64_t* physicalAddress);
PaxStatus _PaxTqmFlashWriteEnable(PaxAdapterHandle handle);
PaxStatus _PaxTqmFlashWriteDisable(PaxAdapterHandle handle);
uint32_t _PaxTqmGetMediaType(PaxAdapterHandle handle);

PaxStatus PaxTqmStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTqmStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTqmResetAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTqmReleaseAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTqmSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTqmSetReceiveUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTqmSetInterrupts(PaxAdapterHandle handle, uint32_t enable);

// EEPROM and MAC address.
PaxStatus _PaxTqmGetEepromSize(PaxAdapterHandle handle, uint32_t* words);
PaxStatus _PaxTqmReadEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t* value);
PaxStatus _PaxTqmWriteEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t value);
PaxStatus _PaxTqmUpdateEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxTqmCalculateEepromChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxTqmWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t writeMacAddress, const uint16_t* current);
PaxStatus _PaxTqmReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* mac);
