// The 10/100 adapter module: its device table, MAC type, open, slot filler, register access
// (memory-mapped and I/O-port), MAC address and release, and the Microwire EEPROM (fqm_eeprom).
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

#pragma pack(push, 1)
// One row of the family's device table.
struct PaxFqmDeviceEntry {
    uint16_t VendorId;
    uint16_t DeviceId;
    uint32_t ClassValue;  // 0..7; 0: the MAC type comes from the PCI revision
};
#pragma pack(pop)
static_assert(sizeof(PaxFqmDeviceEntry) == 8);

constexpr uint32_t PAX_FQM_DEVICE_COUNT = 41;
extern const PaxFqmDeviceEntry PaxFqmDeviceTable[PAX_FQM_DEVICE_COUNT];

// The part whose early revisions keep no CRC-8 in their EEPROM.
constexpr uint16_t PAX_FQM_DEVICE_ORIGINAL = 0x2B00;

constexpr PaxMacType PAX_FQM_MAC_CLASSED = 0x10011;
constexpr uint32_t PAX_FQM_MODULE_NUMBER = 1;
constexpr uint32_t PAX_FQM_CSR_WINDOW = 32;  // bytes of registers, memory-mapped or I/O
constexpr uint32_t PAX_FQM_MAX_FRAME_SIZE = 1518;

// Register offsets in the CSR window.
constexpr uint32_t PAX_FQM_CSR_SCB_STATUS = 0x00;
constexpr uint32_t PAX_FQM_CSR_SCB_COMMAND = 0x02;
constexpr uint32_t PAX_FQM_CSR_PORT = 0x08;
constexpr uint32_t PAX_FQM_CSR_FLASH_CONTROL = 0x0C;
constexpr uint32_t PAX_FQM_CSR_EEPROM_CONTROL = 0x0E;
constexpr uint32_t PAX_FQM_CSR_MDI_CONTROL = 0x10;

// Lines of the EEPROM control byte.
constexpr uint8_t PAX_FQM_EE_SK = 0x01;
constexpr uint8_t PAX_FQM_EE_CS = 0x02;
constexpr uint8_t PAX_FQM_EE_DI = 0x04;
constexpr uint8_t PAX_FQM_EE_DO = 0x08;

constexpr uint16_t PAX_FQM_EEPROM_CHECKSUM_SUM = 0xBABA;
constexpr uint32_t PAX_FQM_EEPROM_MAX_WORDS = 256;
constexpr uint16_t PAX_FQM_EEPROM_CRC_WORD = 0xF7;
constexpr uint32_t PAX_FQM_EEPROM_CRC_RANGE = 0x80;

// The family's block, hung at the adapter's PrivateData. The statistics and ring fields belong
// to the transmit/receive path, which is not built in this family yet; they keep their places.
struct PaxFqmPrivateBlock {
    uint32_t Statistics[32];
    uint32_t PacketCounts[4];
    void* StatisticsBlock;
    void* ReceiveList;
    void* CurrentReceiveNode;
    void* CommandBlockList;
    void* FirstCommandBlockNode;
    void* NextCommandBlockNode;
    uint16_t FlowControlTimerReadBack;
    uint8_t FlowControlTimerLow;
    uint8_t FlowControlTimerHigh;
    uint8_t AdapterStarted;
    uint8_t ReceiveUnitRunning;
    uint8_t CommandUnitRunning;
    uint8_t TransmitFlag;
    uint16_t EepromSize;  // words, measured at the open
    uint8_t HardwareResetDone;
    uint8_t FqmConfigureByteMap[32];
    uint32_t LoopbackMode;
};

// ---- Device table and MAC type -----------------------------------------------------------------

bool _PaxFqmFindDeviceIdEntry(uint16_t deviceId, PaxFqmDeviceEntry* row);
bool _PaxFqmIsDeviceSupported(const PaxPciIdRecord* ids);
bool _PaxFqmIsDeviceHeaderSupported(const PCI_DEVICE* header);
PaxMacType _PaxFqmMacTypeOfIds(uint16_t deviceId, uint8_t revisionId);
bool _PaxFqmSetMacType(PaxAdapterStructure* adapter);

// ---- Open, slots, release ----------------------------------------------------------------------

PaxStatus PaxFqmInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                  PaxAdapterHandle* handle, uint32_t initFlags);
PaxAdapterHandle _PaxFqmSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxFqmSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                         uint32_t flashAccess);
uint32_t _PaxFqmGetAdapterModuleNumber(PaxAdapterHandle handle);
void* _PaxFqmGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress);
uint32_t _PaxFqmGetIoPortAddress(PaxAdapterHandle handle);
PaxStatus _PaxFqmReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress);
PaxStatus _PaxFqmReleaseAdapter(PaxAdapterHandle handle);
void _PaxFqmSetDefaultLinkSettings(PaxAdapterStructure* adapter, uint8_t autoNeg);
PaxFqmPrivateBlock* _PaxFqmPrivate(PaxAdapterHandle handle);

// ---- CSR access --------------------------------------------------------------------------------

PaxStatus _PaxFqmReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxFqmReadMacRegister16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxFqmReadMacRegister8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxFqmWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxFqmWriteMacRegister16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxFqmWriteMacRegister8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxFqmReadMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxFqmReadMacRegister16Io(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxFqmReadMacRegister8Io(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxFqmWriteMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxFqmWriteMacRegister16Io(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxFqmWriteMacRegister8Io(PaxAdapterHandle handle, uint32_t offset, uint8_t value);

// ---- Microwire EEPROM (fqm_eeprom.cpp) ---------------------------------------------------------

PaxStatus _PaxFqmGetEepromSize(PaxAdapterHandle handle, uint32_t* words);
PaxStatus _PaxFqmReadEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t* value);
PaxStatus _PaxFqmWriteEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t value);
PaxStatus _PaxFqmWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t writeMac, const uint16_t* previous);
PaxStatus _PaxFqmUpdateEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxFqmCalculateEepromSwChecksum(PaxAdapterHandle handle, uint16_t* checksum);
uint32_t _PaxFqmGetEepromCrcType(PaxAdapterHandle handle, uint32_t section, uint32_t flags);
PaxStatus _PaxFqmUpdateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t words,
                                 bool update);
PaxStatus _PaxFqmGetNvmVersionString(PaxAdapterHandle handle, char* buffer);
