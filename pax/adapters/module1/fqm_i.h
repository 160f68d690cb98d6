// The 10/100 adapter module: its device table, MAC type, open, slot filler, register access
// (memory-mapped and I/O-port), MAC address, hardware reset, reset and release (fqm_i.cpp); the
// command-block unit with the configure byte map, start and stop (fqm_i_cbu.cpp); PHY, link and
// loopback (fqm_i_phy.cpp); flash detection and mapping (fqm_i_flash.cpp); the Microwire EEPROM
// (fqm_eeprom.cpp); the command-block and receive-frame rings, statistics and the diagnostics'
// transmit/receive path (fqm_txrx.cpp).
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
// The MAC types of the PHY-based rule for the two PHYs with cable diagnostics (ids 0x032002A8
// and 0x033002A8); no row of the device table gives them.
constexpr PaxMacType PAX_FQM_MAC_PHY_032002A8 = 0x1000F;
constexpr PaxMacType PAX_FQM_MAC_PHY_033002A8 = 0x10010;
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

// Registers of the CSR block the family reaches beyond the EEPROM and PHY.
constexpr uint32_t PAX_FQM_CSR_STAT_ACK = 0x01;
constexpr uint32_t PAX_FQM_CSR_INTERRUPT_CONTROL = 0x03;
constexpr uint32_t PAX_FQM_CSR_GENERAL_POINTER = 0x04;
constexpr uint32_t PAX_FQM_CSR_LINK_CHANGE = 0x18;
constexpr uint32_t PAX_FQM_CSR_BYTE_1C = 0x1C;
constexpr uint32_t PAX_FQM_CSR_BYTE_1D = 0x1D;

// Commands of the command byte.
constexpr uint8_t PAX_FQM_CU_START = 0x10;
constexpr uint8_t PAX_FQM_CU_RESUME = 0x20;
constexpr uint8_t PAX_FQM_CU_LOAD_DUMP_ADDRESS = 0x40;
constexpr uint8_t PAX_FQM_CU_LOAD_BASE = 0x60;
constexpr uint8_t PAX_FQM_CU_DUMP_AND_RESET = 0x70;
constexpr uint8_t PAX_FQM_RU_START = 0x01;
constexpr uint8_t PAX_FQM_RU_ABORT = 0x04;
constexpr uint8_t PAX_FQM_RU_LOAD_BASE = 0x06;

// Command and receive blocks: status bits, command bits and the sizes the family gives them.
constexpr uint16_t PAX_FQM_CB_COMPLETE = 0x8000;
constexpr uint16_t PAX_FQM_CB_END_OF_LIST = 0x8000;
constexpr uint16_t PAX_FQM_CB_SUSPEND = 0x4000;
constexpr uint16_t PAX_FQM_CB_NOP = 0;
constexpr uint16_t PAX_FQM_CB_INDIVIDUAL_ADDRESS = 1;
constexpr uint16_t PAX_FQM_CB_CONFIGURE = 2;
constexpr uint16_t PAX_FQM_CB_TRANSMIT = 4;
constexpr uint32_t PAX_FQM_CB_BYTES = 2048;
constexpr uint32_t PAX_FQM_RFD_BYTES = 2064;
constexpr uint32_t PAX_FQM_RFD_DATA_BYTES = 0x800;
constexpr uint32_t PAX_FQM_FRAME_OFFSET = 0x10;
constexpr uint32_t PAX_FQM_DEFAULT_RECEIVE_COUNT = 256;
constexpr uint32_t PAX_FQM_DEFAULT_TRANSMIT_COUNT = 64;

// The statistics: 23 counters of 64 bits, and the DMA area the controller dumps into.
constexpr uint32_t PAX_FQM_STATISTICS = 23;
constexpr uint32_t PAX_FQM_STATISTICS_BYTES = 184;
constexpr uint32_t PAX_FQM_DUMP_AREA_BYTES = 184;
constexpr uint32_t PAX_FQM_DUMP_READ_BYTES = 84;
constexpr uint32_t PAX_FQM_DUMP_COMPLETE_OFFSET = 0x40;
constexpr uint16_t PAX_FQM_DUMP_RESET_COMPLETE = 0xA007;
constexpr uint32_t PAX_FQM_STAT_BYTES_SENT = 21;
constexpr uint32_t PAX_FQM_STAT_BYTES_RECEIVED = 22;

// The two PHYs that get special handling (reset pulse, LED, link state, external loopback).
constexpr uint32_t PAX_FQM_SPECIAL_PHY_A = 0x00154061;
constexpr uint32_t PAX_FQM_SPECIAL_PHY_B = 0x004DD061;

// A node of the receive circle, one per receive frame descriptor.
struct PaxFqmRxListNode {
    uint64_t PhysicalAddress;
    void* Rfd;  // DMA, 2064 bytes
    PaxFqmRxListNode* Next;
    PaxFqmRxListNode* Previous;
};

// A node of the command-block circle, one per command block. GetCurrentTransmitQueueInfo copies
// the first node whole, so its field order is an interface.
struct PaxFqmCbListNode {
    uint64_t PhysicalAddress;
    void* Cb;               // DMA, 2048 bytes
    uint32_t ByteCount;     // of the frame the block carries; 0 when none
    uint8_t* HostBuffer;    // 2048 bytes of ordinary memory
    uint32_t LoadedLength;  // of the frame loaded into the host buffer
    PaxFqmCbListNode* Next;
    PaxFqmCbListNode* Previous;
};

// The family's block, hung at the adapter's PrivateData.
struct PaxFqmPrivateBlock {
    uint64_t Statistics[PAX_FQM_STATISTICS];  // 0-15 dump counters, 21 bytes sent, 22 received
    void* StatisticsBlock;                    // the dump area
    PaxFqmRxListNode* ReceiveList;
    PaxFqmRxListNode* CurrentReceiveNode;  // the RFD to process
    PaxFqmCbListNode* CommandBlockList;
    PaxFqmCbListNode* FirstCommandBlockNode;  // the CB to clean up
    PaxFqmCbListNode* NextCommandBlockNode;   // the CB to send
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
    uint64_t StatisticsBlockPhysicalAddress;
    uint32_t ReceiveCount;   // nodes in the receive circle
    uint32_t TransmitCount;  // nodes in the command-block circle
};

// A filler of _PaxFqmExecuteCb: writes the command word and parameters into the block's image.
typedef PaxStatus (*PaxFqmCbFiller)(PaxAdapterHandle handle, uint8_t* block, const void* data,
                                    uint32_t length);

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
// The InitializeAdapter slot: an adapter that is open keeps what it has; one that is not is
// opened from its device record with these flags.
PaxStatus _PaxFqmInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxFqmReleaseAdapter(PaxAdapterHandle handle);
PaxStatus _PaxFqmResetAdapter(PaxAdapterHandle handle);
void _PaxFqmResetHardware(PaxAdapterHandle handle);
void _PaxFqmSetupMdiMdix(PaxAdapterHandle handle);
void _PaxFqmSetDefaultLinkSettings(PaxAdapterStructure* adapter, uint8_t autoNeg);
PaxFqmPrivateBlock* _PaxFqmPrivate(PaxAdapterHandle handle);
bool _PaxFqmIsSpecialPhy(PaxAdapterHandle handle);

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
PaxStatus _PaxFqmUpdateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t words, bool update);
PaxStatus _PaxFqmGetNvmVersionString(PaxAdapterHandle handle, char* buffer);

// ---- Command-block unit (fqm_i_cbu.cpp) ---------------------------------------------------------

PaxStatus _PaxFqmIssueScbCommand(PaxAdapterHandle handle, uint8_t command, uint32_t pointer);
uint8_t _PaxFqmGetCuStatus(PaxAdapterHandle handle);
PaxStatus _PaxFqmIssueFirstCb(PaxAdapterHandle handle);
PaxStatus _PaxFqmExecuteCb(PaxAdapterHandle handle, const void* data, uint32_t length,
                           PaxFqmCbFiller filler);
PaxStatus _PaxFqmFillIndividualAddressCb(PaxAdapterHandle handle, uint8_t* block, const void* data,
                                         uint32_t length);
PaxStatus _PaxFqmFillConfigureCb(PaxAdapterHandle handle, uint8_t* block, const void* data,
                                 uint32_t length);
void _PaxFqmSetupDefaultConfigByteMap(PaxAdapterHandle handle);
PaxStatus _PaxFqmGetConfigurationByteMap(PaxAdapterHandle handle, uint8_t* map, uint32_t* size);
PaxStatus _PaxFqmSetConfigurationByteMap(PaxAdapterHandle handle, const uint8_t* map,
                                         uint32_t* size);
// The SetConfigurationByteMap slot (the size by value).
PaxStatus _PaxFqmSetConfigurationByteMapSlot(PaxAdapterHandle handle, const uint8_t* map,
                                             uint32_t size);
void _PaxFqmPrintConfigurationByteMap(PaxAdapterStructure* adapter);
PaxStatus _PaxFqmGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value);
PaxStatus _PaxFqmSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value);
PaxStatus PaxFqmStartAdapter(PaxAdapterHandle handle);
PaxStatus PaxFqmStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxFqmSetInterrupts(PaxAdapterHandle handle, uint32_t enable);
bool _PaxFqmIsInterruptPending(PaxAdapterHandle handle);
void _PaxFqmSetCsrByte1CBit2(PaxAdapterHandle handle);
void _PaxFqmClearCsrByte1CBit2(PaxAdapterHandle handle);
uint8_t _PaxFqmWaitCsrByte1DBit6(PaxAdapterHandle handle);

// ---- PHY, link and loopback (fqm_i_phy.cpp) -----------------------------------------------------

uint16_t _PaxFqmMdioCtrl(PaxAdapterStructure* adapter, uint32_t phyAddress, uint32_t opcode,
                         uint32_t reg, uint16_t data);
PaxStatus _PaxFqmReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxFqmWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
uint32_t _PaxFqmGetPhyAddress(PaxAdapterHandle handle);
PaxStatus _PaxFqmGetPhyId(PaxAdapterHandle handle, uint32_t* phyId);
uint32_t _PaxFqmGetMediaType(PaxAdapterHandle handle);
PaxStatus _PaxFqmGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities);
uint32_t _PaxFqmHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxFqmGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmSetAdapterLed(PaxAdapterHandle handle, bool on);
PaxStatus _PaxFqmResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                           PaxLinkState* linkState);
PaxStatus _PaxFqmGetLinkState(PaxAdapterHandle handle, PaxLinkState* linkState);
PaxStatus _PaxFqmSetLoopbackMode(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmSetupLink(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmSetupCopperLink(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmSetupFiberLink(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmSetAutoNegSpeedDuplex(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmSetFlowControl(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmSetForcedSpeedDuplex(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFqmInitFiberPhy(PaxAdapterHandle handle);
PaxStatus _PaxFqmWaitForFiberLink(PaxAdapterHandle handle);
PaxStatus _PaxFqmWaitForLink(PaxAdapterHandle handle);
PaxStatus _PaxFqmWaitForAutoNegComplete(PaxAdapterStructure* adapter);
void _PaxFqmClearLinkState(PaxLinkState* linkState);
bool _PaxFqmIsFiberAdapter(PaxAdapterHandle handle);

// ---- Flash (fqm_i_flash.cpp) --------------------------------------------------------------------

PaxStatus _PaxFqmDetectFlash(PaxAdapterStructure* adapter, const PAX_DEVICE* device);
PaxStatus _PaxFqmMapAndIdFlash(PaxAdapterStructure* adapter);
PaxStatus _PaxFqmFlashWriteEnable(PaxAdapterHandle handle);
PaxStatus _PaxFqmFlashWriteDisable(PaxAdapterHandle handle);
bool _PaxFqmIsMiniPciAdapter(PaxAdapterStructure* adapter);
// Unmaps the flash and, when the detection enabled the expansion ROM, disables it again.
void _PaxFqmReleaseFlash(PaxAdapterStructure* adapter);

// ---- Rings, statistics, transmit and receive (fqm_txrx.cpp) -------------------------------------

PaxStatus _PaxFqmAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                             uint32_t bufferSize);
PaxStatus _PaxFqmAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                           uint32_t bufferSize);
PaxStatus _PaxFqmFreeReceiveResources(PaxAdapterHandle handle);
PaxStatus _PaxFqmFreeTransmitResources(PaxAdapterHandle handle);
PaxStatus _PaxFqmAllocateStatisticsMemory(PaxAdapterHandle handle);
void _PaxFqmFreeStatisticsMemory(PaxAdapterHandle handle);
void _PaxFqmSetupTransmitStructures(PaxAdapterHandle handle);
void _PaxFqmSetupReceiveStructures(PaxAdapterHandle handle);
PaxStatus _PaxFqmSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxFqmSetReceiveUnit(PaxAdapterHandle handle, bool enable);
void _PaxFqmRestartReceiveUnitIfNoResources(PaxAdapterHandle handle);
PaxStatus _PaxFqmGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
PaxStatus _PaxFqmClearAdapterStatistics(PaxAdapterHandle handle);
PaxStatus _PaxFqmUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit, uint32_t receive);
uint32_t _PaxFqmGetHwStatFailures(PaxAdapterHandle handle);
PaxStatus _PaxFqmGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxFqmGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxFqmGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxFqmGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxFqmGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 uint32_t* count);
PaxStatus _PaxFqmGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count);
PaxStatus _PaxFqmGetTransmitResourceCount(PaxAdapterHandle handle, uint32_t* count);
PaxStatus _PaxFqmTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* status);
PaxStatus _PaxFqmTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length, uint32_t polls,
                                               uint32_t* status);
PaxStatus _PaxFqmReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                    uint32_t* length, uint32_t* endOfFrame);
PaxStatus _PaxFqmLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t dataLength, uint32_t frameSize, uint32_t* count);
PaxStatus _PaxFqmTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t dataLength, uint32_t frameSize, uint32_t* count);
PaxStatus _PaxFqmFillTransmitCb(PaxAdapterHandle handle, uint8_t* block, const void* data,
                                uint32_t length);
PaxStatus _PaxFqmFillNopCb(PaxAdapterHandle handle, uint8_t* block, const void* data,
                           uint32_t length);
