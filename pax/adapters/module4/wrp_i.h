// The iWARP cluster adapter family (module 4): recognition, the open, the private block that
// every part of the family keeps its state in, the slot filler, register access (direct and
// through the index/data pairs), the MAC address read and release. The family has no chip code.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"

// The adapter's PCI ids: the family's own vendor id and its two device ids (one per board).
constexpr uint16_t PAX_WRP_VENDOR_ID = PAX_IWARP_VENDOR_ID;
constexpr uint16_t PAX_WRP_DEVICE_ID = 0x3D00;
constexpr uint16_t PAX_WRP_DEVICE_ID_DUAL = 0x3D10;
constexpr PaxMacType PAX_MAC_WRP = 0x40001;
constexpr uint32_t PAX_WRP_MODULE_NUMBER = 4;

// The register window: 4 KiB of BAR0, mapped at the open.
constexpr uint32_t PAX_WRP_REGISTER_WINDOW = 0x1000;
// The index/data pair of port p: index at 0x50 + 8p, data at 0x54 + 8p.
constexpr uint32_t PAX_WRP_INDEX_REGISTER = 0x50;
constexpr uint32_t PAX_WRP_DATA_REGISTER = 0x54;
constexpr uint32_t PAX_WRP_PAIR_STRIDE = 8;
// The MDIO control register of the internal space, reached through pair 0 from every port.
constexpr uint32_t PAX_WRP_MDIO_CONTROL = 0x2084;
// The flash word and EEPROM word whose blank value (0xFFFF) shows an unprogrammed adapter.
constexpr uint32_t PAX_WRP_FLASH_PROGRAMMED_WORD = 5;
constexpr uint32_t PAX_WRP_EEPROM_PROGRAMMED_WORD = 0;
constexpr uint32_t PAX_WRP_MAX_PACKET_BUFFER = 2048;
constexpr uint32_t PAX_WRP_EEPROM_SECTIONS = 5;
constexpr uint32_t PAX_WRP_STATISTICS = 19;

struct PaxWrpQueuePair;
struct PaxWrpCompletionQueue;
struct PaxWrpEventQueue;

// The family's block, made by the open and freed by release.
struct PaxWrpPrivateBlock {
    void* RegisterAddress;
    PaxAdapterHandle Adapter;  // back pointer
    uint32_t PhyType;
    uint32_t PhyAddress;
    uint32_t PhyId;  // 0 = not read
    uint32_t PhyRevision;
    uint8_t HardwareReinitRequest;
    uint8_t Clause22Phy;
    uint32_t PhyLoopbackRequested;
    uint8_t FirmwarePhy;
    uint32_t EepromLayoutRead;
    uint16_t EepromSize;  // words
    uint16_t EepromSectionStart[PAX_WRP_EEPROM_SECTIONS];
    uint16_t DeviceId;
    uint16_t VendorId;
    uint16_t SubsystemId;
    uint16_t SubsystemVendorId;
    uint8_t Port;  // PCI function number
    uint8_t Revision;
    uint32_t TxQueueCount;
    uint32_t RxQueueCount;
    uint32_t CurrentTxQueue;
    uint32_t CurrentRxQueue;
    uint32_t LoopbackMode;                    // 0 none, 2 PHY, 4 MAC
    PaxWrpQueuePair* QueuePairs;              // one record
    PaxWrpCompletionQueue* CompletionQueues;  // two records
    PaxWrpEventQueue* EventQueue;
    void* ControlContext;  // 16-byte block of the control queue pair
    uint64_t ControlContextPhysical;
    void* ControlRing;  // 32 control work requests
    uint64_t ControlRingPhysical;
    uint32_t ControlRingIndex;
    // The link state last reported by HasLinkChanged and whether a PHY loopback that costs an
    // adapter reset is in force: each adapter's own, so that adapters do not answer for one
    // another.
    uint8_t LastLinkState;
    uint8_t PhyLoopbackActive;
    uint64_t Statistics[PAX_WRP_STATISTICS];
};

// The id record the family judges a device by.
struct PaxWrpIds {
    uint16_t VendorId;
    uint16_t DeviceId;
};

PaxMacType _PaxWrpGetMacTypeFromIds(const PaxWrpIds* ids);
bool _PaxWrpIsDeviceSupportedByIds(const PaxPciIdRecord* ids);
bool _PaxWrpIsDeviceSupported(const PCI_DEVICE* header);
bool _PaxWrpSetMacType(PaxAdapterStructure* adapter);
PaxStatus _PaxWrpInitializeAdapter(PaxDeviceLocation location, PaxAdapterHandle* handle,
                                   const PAX_DEVICE* device, uint32_t flags);
PaxAdapterHandle _PaxWrpSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
uint32_t _PaxWrpGetAdapterModuleNumber(PaxAdapterHandle handle);
void* _PaxWrpGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physical);
PaxStatus _PaxWrpReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxWrpWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
uint32_t _PaxWrpGetIndirectRegisterPair(const PaxAdapterStructure* adapter, uint32_t offset);
PaxStatus _PaxWrpReadIndirectRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxWrpWriteIndirectRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxWrpReleaseAdapter(PaxAdapterHandle handle);
// The family's block of an open adapter; null for a bad handle.
PaxWrpPrivateBlock* _PaxWrpPrivateOf(PaxAdapterHandle handle);
