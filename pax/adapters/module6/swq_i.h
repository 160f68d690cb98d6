// The switch-host adapter module: the family private block that every open switch-host function
// carries, and the module's routines as the core's slots and module operations reach them.
//
// The chip-code record swq_hw heads the private block, so the chip code and every routine here
// find it from the adapter structure's private-block pointer.
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_devids.h"
#include "chipcode/swq/swq_type.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_SWQ_MODULE_NUMBER = 6;
constexpr PaxMacType PAX_SWQ_MAC_TYPE_PF = SWQ_CORE_MAC_TYPE_PF;
constexpr PaxMacType PAX_SWQ_MAC_TYPE_VF = SWQ_CORE_MAC_TYPE_VF;

// Windows of a switch-host function.
constexpr uint32_t PAX_SWQ_REGISTER_WINDOW = 0x400000;
constexpr uint32_t PAX_SWQ_MSIX_WINDOW = 0x2000;
constexpr uint32_t PAX_SWQ_BAR4_WINDOW = 0x4000000;
// Bit 31 of a register argument selects the switch's global window BAR4.
constexpr uint32_t PAX_SWQ_BAR4_REGISTER = 0x80000000;
constexpr uint32_t PAX_SWQ_QUEUE_COUNT = 128;
constexpr uint8_t PAX_SWQ_PEP_UNKNOWN = 0xFF;

constexpr uint32_t PAX_SWQ_TX_DESCRIPTOR_SIZE = 16;
constexpr uint32_t PAX_SWQ_RX_DESCRIPTOR_SIZE = 32;
constexpr uint32_t PAX_SWQ_MAX_BUFFER = 0x3C00;  // 15360: the largest DMA buffer the family uses
constexpr uint32_t PAX_SWQ_SUPPORTED_FEATURES = 0x010020DD;
constexpr uint32_t PAX_SWQ_FEATURE_RSS = 0x1000000;
constexpr uint32_t PAX_SWQ_LOOPBACK_NONE = 0;
constexpr uint32_t PAX_SWQ_LOOPBACK_SWITCH = 6;
constexpr uint32_t PAX_SWQ_TX_MODE_PULL = 0;
constexpr uint32_t PAX_SWQ_TX_MODE_PUSH = 1;

// One transmit queue, handed whole to the diagnostics by the queue-information slots (so its
// field order is an interface).
struct PaxSwqTxQueue {
    uint64_t RingPhysical;
    void* Ring;    // DescriptorCount 16-byte descriptors, DMA memory
    void* Shadow;  // host copy of the ring
    uint32_t DescriptorCount;
    uint32_t Cleared;  // zeroed at set-up
    uint32_t NextToUse;
    uint32_t FreeCount;
    uint32_t HeadRegister;
    uint32_t TailRegister;
    int32_t* BufferIndexes;  // the pool buffer of each descriptor; -1 none
    uint32_t Reserved0;
    uint64_t HeadWritebackPhysical;
    void* HeadWriteback;  // 4 bytes of DMA memory
    uint32_t Reserved1;
};

// One receive queue, handed whole to the diagnostics likewise.
struct PaxSwqRxQueue {
    uint64_t RingPhysical;
    void* Ring;    // DescriptorCount 32-byte descriptors, DMA memory
    void* Shadow;  // the last written-back copy of each descriptor
    uint32_t DescriptorCount;
    uint32_t NextToClean;
    uint32_t ReadyCount;
    uint64_t* BufferPhysical;
    void** Buffers;
    uint32_t BufferCount;
    uint32_t HeadRegister;
    uint32_t TailRegister;
    uint32_t Reserved[3];
    uint32_t DescriptorType;
};

// The family private block of one open function, from the family's open to its release.
struct PaxSwqPrivateBlock {
    swq_hw Hw;  // first: the chip code's record
    uint64_t SavedFlashMask;
    uint32_t TxQueueCount;
    uint32_t RxQueueCount;
    uint32_t CurrentTxQueue;
    uint32_t CurrentRxQueue;
    PaxSwqTxQueue* TxQueues;
    PaxSwqRxQueue* RxQueues;
    swq_hw_stats Statistics;
    uint8_t Bar4Enabled;
    uint8_t PepNumber;
    // The adapter's default transmit mode (0 pull, 1 push); the core's adapter structure has no
    // place for it.
    uint32_t TxMode;
};

// ---- Module answers before an open --------------------------------------------------------

PaxMacType _PaxSwqGetMacTypeFromPci(const PCI_DEVICE* header);
bool _PaxSwqIsDeviceSupported(const PCI_DEVICE* header);
PaxMacType _PaxSwqGetMacTypeFromSharedCode(swq_hw* hw);
bool _PaxSwqSetAdapterMacType(PaxAdapterStructure* adapter);
PaxAdapterHandle _PaxSwqSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
// What the filler's slot rows may branch on (none of them does yet).
struct PaxSwqSlotFacts {
    uint32_t Flags;  // the open flags
};
// Stores the filler's rows that apply to these facts, in order.
void _PaxSwqApplySlotRules(const PaxSwqSlotFacts& facts, PaxDispatchSlots* slots);
uint32_t _PaxSwqGetAdapterModuleNumber(PaxAdapterHandle handle);

// ---- Lifecycle ----------------------------------------------------------------------------

PaxStatus _PaxSwqInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags);
// The InitializeAdapter slot: the open of an adapter the core has a handle for.
PaxStatus _PaxSwqInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxSwqReleaseAdapter(PaxAdapterHandle handle);
PaxStatus _PaxSwqStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxSwqStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxSwqResetAdapter(PaxAdapterHandle handle);
void _PaxSwqMapMemoryBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device, uint32_t index,
                         uint32_t length, void** virtualField, uint64_t* physicalField);
void* _PaxSwqMapMsixBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device);
PaxStatus _PaxSwqSetDefaultLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
void _PaxSwqApplyDefaultConfigWord(PaxAdapterHandle handle);

// ---- Registers, windows and PEP number ----------------------------------------------------

PaxSwqPrivateBlock* _PaxSwqPrivateOf(PaxAdapterHandle handle);
PaxStatus _PaxSwqReadMacRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t* value);
PaxStatus _PaxSwqWriteMacRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t value);
bool _PaxSwqIsBar4Enabled(PaxAdapterHandle handle);
void* _PaxSwqGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress);
uint32_t _PaxSwqGetMsixBarSize(PaxAdapterHandle handle);
uint32_t _PaxSwqGetInterruptCauseMask(PaxAdapterHandle handle);
PaxStatus _PaxSwqGetCachedPepNumber(PaxAdapterHandle handle, uint8_t* pep);
PaxStatus _PaxSwqGetPepNumber(PaxAdapterHandle handle, uint32_t* pep);
PaxStatus _PaxSwqReadPepNumberFromVpd(PaxDeviceLocation location, uint32_t capability,
                                      uint8_t* pep);
PaxStatus _PaxSwqReadVpdBytes(PaxDeviceLocation location, uint32_t capability, uint32_t address,
                              uint32_t count, uint8_t* destination);

// ---- Link, features, filters and statistics (swq_i_link) --------------------------------

PaxStatus _PaxSwqGetLinkState(PaxAdapterHandle handle, PaxLinkState* state);
PaxStatus _PaxSwqGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxSwqGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities);
PaxStatus _PaxSwqResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings, PaxLinkState* state);
PaxStatus _PaxSwqGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode);
bool _PaxSwqSetLoopbackMode(PaxAdapterHandle handle, const PaxLinkSettings* settings);
uint32_t _PaxSwqGetLinkMode(PaxAdapterHandle handle);
PaxStatus _PaxSwqSetLinkMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxSwqGetSupportedLinkMode(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count);
uint32_t _PaxSwqGetMediaType(PaxAdapterHandle handle);
uint32_t _PaxSwqHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxSwqFillSupportedFeatures(PaxAdapterHandle handle);
PaxStatus _PaxSwqSetEnabledFeatures(PaxAdapterHandle handle, uint32_t mask);
bool _PaxSwqHasFeature20000(PaxAdapterHandle handle);
PaxStatus _PaxSwqGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* tableSize);
uint32_t _PaxSwqGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t entry);
PaxStatus _PaxSwqSetupRss(PaxAdapterHandle handle, uint8_t enable);
bool _PaxSwqIsVlanEnabled(PaxAdapterHandle handle, uint16_t vlan);
PaxStatus _PaxSwqSetVlanFiltering(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxSwqSetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* settings);
// Fills the offload fields of a 16-byte transmit descriptor; 0 when offloads were set up.
PaxStatus _PaxSwqFillTransmitOffloadDescriptor(PaxAdapterHandle handle, uint32_t unused,
                                               uint8_t* descriptor);
PaxStatus _PaxSwqSetupChecksumOffloadInDesc(PaxAdapterHandle handle);
PaxStatus _PaxSwqGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t size);
PaxStatus _PaxSwqClearAdapterStatistics(PaxAdapterHandle handle);
PaxStatus _PaxSwqUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmitted,
                                    uint32_t received);
PaxStatus _PaxSwqSetInterrupts(PaxAdapterHandle handle, uint32_t mask);
PaxStatus _PaxSwqGetPhyId(PaxAdapterHandle handle, uint32_t* id);
PaxStatus _PaxSwqResetPhy(PaxAdapterHandle handle);
PaxStatus _PaxSwqSetPromiscuousMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxSwqSetMacAddressFilter(PaxAdapterHandle handle, uint32_t index, const uint8_t* mac);

// ---- Transmit and receive queues (swq_txrx) ---------------------------------------------

PaxStatus _PaxSwqAllocateTransmitResources(PaxAdapterHandle handle, uint32_t amount,
                                           uint32_t flags);
PaxStatus _PaxSwqAllocateTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t amount,
                                                   uint32_t queue);
PaxStatus _PaxSwqAllocateAllReceiveResources(PaxAdapterHandle handle, uint32_t amount,
                                             uint32_t flags);
PaxStatus _PaxSwqAllocateReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t amount,
                                                  uint32_t queue);
PaxStatus _PaxSwqFreeTransmitResources(PaxAdapterHandle handle);
PaxStatus _PaxSwqFreeReceiveResources(PaxAdapterHandle handle);
void _PaxSwqFreeTransmitResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue);
void _PaxSwqFreeReceiveResourcesPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxSwqSetupTxRxResources(PaxAdapterHandle handle);
PaxStatus _PaxSwqSetupTransmitStructures(PaxAdapterHandle handle);
PaxStatus _PaxSwqSetupReceiveStructures(PaxAdapterHandle handle);
PaxStatus _PaxSwqSetupTransmitStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxSwqSetupReceiveStructuresPerQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxSwqSetTransmitUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxSwqSetReceiveUnit(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxSwqDisableQueue(PaxAdapterHandle handle, uint32_t queue, bool transmit);
PaxStatus _PaxSwqDisableRxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxSwqSetCurrentTxQueue(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxSwqSetCurrentRxQueue(PaxAdapterHandle handle, uint32_t queue);
uint32_t _PaxSwqGetCurrentTransmitQueue(PaxAdapterHandle handle);
uint32_t _PaxSwqGetCurrentReceiveQueue(PaxAdapterHandle handle);
uint32_t _PaxSwqGetTransmitQueueCount(PaxAdapterHandle handle);
uint32_t _PaxSwqGetReceiveQueueCount(PaxAdapterHandle handle);
bool _PaxSwqIsQueueEnabled(PaxAdapterHandle handle, uint32_t queue, bool transmit);
PaxStatus _PaxSwqGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxSwqGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxSwqGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxSwqGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info);
PaxStatus _PaxSwqGetTransmitQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info);
PaxStatus _PaxSwqGetReceiveQueueInfo(PaxAdapterHandle handle, uint32_t queue, void* info);
uint32_t _PaxSwqGetQueueTxMode(PaxAdapterHandle handle, uint32_t queue);
PaxStatus _PaxSwqSetQueueTxMode(PaxAdapterHandle handle, uint32_t queue, uint32_t mode);
PaxStatus _PaxSwqSetTxModeInAllQueues(PaxAdapterHandle handle, uint32_t mode);
uint32_t _PaxSwqGetTxMode(PaxAdapterHandle handle);
PaxStatus _PaxSwqSetTxMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxSwqSetResourceCalculationMethod(PaxAdapterHandle handle, bool transmit,
                                              uint32_t method);
uint32_t _PaxSwqGetSupportedResourceCalculationMethods(PaxAdapterHandle handle, bool transmit);
PaxStatus _PaxSwqSetRxDescriptorType(PaxAdapterHandle handle, uint32_t type);
uint32_t _PaxSwqGetRxDescriptorType(PaxAdapterHandle handle);
PaxStatus _PaxSwqGetTransmitDescriptorCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                   uint32_t* count);
PaxStatus _PaxSwqGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 uint32_t* count);
PaxStatus _PaxSwqGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                uint32_t* count);

// ---- Test packets (swq_txrx_packets) -----------------------------------------------------

PaxStatus _PaxSwqLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t total, uint32_t size, uint32_t* count);
PaxStatus _PaxSwqTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t total, uint32_t size, uint32_t* count);
PaxStatus _PaxSwqTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t size, uint32_t* flags);
PaxStatus _PaxSwqTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                           void* descriptor);
PaxStatus _PaxSwqTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t size, uint32_t timeout,
                                               uint32_t* flags);
PaxStatus _PaxSwqTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                  const void* data, uint32_t size, void* descriptor,
                                                  uint32_t* status);
PaxStatus _PaxSwqTransmitDataAndDescriptorOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                                            const void* data, uint32_t size,
                                                            uint32_t timeout, void* descriptor,
                                                            uint32_t* flags);
PaxStatus _PaxSwqReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                    uint32_t* size, uint32_t* flags);
PaxStatus _PaxSwqReceiveDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                                 void* buffer, uint32_t* size, void* descriptor,
                                                 uint32_t* flags);
PaxStatus _PaxSwqWriteDescriptorPushMode(PaxAdapterHandle handle, uint32_t queue, uint32_t index,
                                         const uint8_t* descriptor);
PaxStatus _PaxSwqWaitForTransmitCompletion(PaxAdapterHandle handle, PaxSwqTxQueue* q,
                                           uint32_t timeout, uint32_t queue);
void _PaxSwqAdvanceReceiveQueue(PaxAdapterHandle handle, uint32_t queue, uint32_t index);
uint32_t _PaxSwqGetReceiveTypeInfo(PaxAdapterHandle handle, uint32_t queue,
                                   const uint8_t* descriptor, uint32_t* flags);
PaxStatus _PaxSwqGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxSwqSetStoreBadPacket(PaxAdapterHandle handle, bool store);
uint32_t _PaxSwqGetHwStatFailures(PaxAdapterHandle handle);

// ---- SPI flash controller, ownership and identification (swq_flash) -----------------------

PaxStatus _PaxSwqSetSpiControlRegister(PaxAdapterHandle handle, uint32_t control);
void _PaxSwqBeginSpiAccess(PaxAdapterHandle handle);
void _PaxSwqEndSpiAccess(PaxAdapterHandle handle);
bool _PaxSwqIsFlashBusy(PaxAdapterHandle handle);
PaxStatus _PaxSwqFlashWriteEnable(PaxAdapterHandle handle);
PaxStatus _PaxSwqFlashWriteDisable(PaxAdapterHandle handle);
PaxStatus _PaxSwqWriteStatusRegister(PaxAdapterHandle handle, uint8_t unprotect);
PaxStatus _PaxSwqAcquireFlashOwnership(PaxAdapterHandle handle, bool write);
PaxStatus _PaxSwqReleaseFlashOwnership(PaxAdapterHandle handle);
PaxStatus _PaxSwqGetFlashInformation(PaxAdapterHandle handle);
PaxStatus _PaxSwqGetFlashId(PaxAdapterHandle handle, uint16_t* id);
PaxStatus _PaxSwqGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxSwqGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info);

// ---- Flash reads (swq_flash) --------------------------------------------------------------

// Size code 0, 1 or 2: 1, 2 or 4 bytes, little-endian in the flash.
PaxStatus _PaxSwqReadFlash(PaxAdapterHandle handle, uint32_t address, uint32_t* value,
                           uint32_t sizeCode);
PaxStatus _PaxSwqReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxSwqReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxSwqReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxSwqReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint8_t* buffer,
                               uint32_t* length, PaxProgressCallback progress);
PaxStatus _PaxSwqReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                PaxProgressCallback progress);

// ---- Flash writes and erases (swq_flash_write) --------------------------------------------

// Size code 0, 1 or 2: 1, 2 or 4 bytes, little-endian in the flash.
PaxStatus _PaxSwqWriteFlash(PaxAdapterHandle handle, uint32_t address, uint32_t value,
                            uint32_t sizeCode);
PaxStatus _PaxSwqWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxSwqWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxSwqWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxSwqEraseFlash(PaxAdapterHandle handle);
PaxStatus _PaxSwqEraseFlashAtmel(PaxAdapterHandle handle);
PaxStatus _PaxSwqEraseFlashImage(PaxAdapterHandle handle);
PaxStatus _PaxSwqEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t size);
PaxStatus _PaxSwqWriteWholeFlash(PaxAdapterHandle handle, const void* data, uint32_t size,
                                 uint32_t offset, PaxProgressCallback progress);
PaxStatus _PaxSwqWriteFlashAtmel(PaxAdapterHandle handle, const void* data, uint32_t size,
                                 uint32_t offset, PaxProgressCallback progress);
// Flags bit 0: do not erase first.
PaxStatus _PaxSwqWriteFlashRegionEx(PaxAdapterHandle handle, const void* data, uint32_t size,
                                    uint32_t offset, uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxSwqWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t size,
                                  uint32_t offset, PaxProgressCallback progress);
PaxStatus _PaxSwqReadETrackId(PaxAdapterHandle handle, uint32_t* eTrackId);
PaxStatus _PaxSwqWriteETrackId(PaxAdapterHandle handle, uint32_t eTrackId);
PaxStatus _PaxSwqGetETrackIdOffset(uint32_t* offset);
PaxStatus _PaxSwqGetNvmVersionString(PaxAdapterHandle handle, char* text);

// ---- NVM modules, checksums and the MAC address (swq_flash_modules) -----------------------

// Module ids of the family's NVM.
constexpr uint32_t PAX_SWQ_MODULE_BASE = 17;      // base configuration, flash offset 0
constexpr uint32_t PAX_SWQ_MODULE_SERIALS = 18;   // MAC address records
constexpr uint32_t PAX_SWQ_MODULE_PLATFORM = 19;  // platform configuration
constexpr uint32_t PAX_SWQ_MODULE_BANK_B = 20;
constexpr uint32_t PAX_SWQ_MODULE_BANK_A = 21;
constexpr uint32_t PAX_SWQ_MODULE_ACTIVE_BANK = 23;  // whichever bank is active
constexpr uint32_t PAX_SWQ_BASE_SIZE = 4096;

bool _PaxSwqIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxSwqGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size);
PaxStatus _PaxSwqGetFlashModulePointer(PaxAdapterHandle handle, uint32_t module, uint32_t* pointer);
uint32_t _PaxSwqGetModuleSizeLocation(uint32_t module);
PaxStatus _PaxSwqGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset);
PaxStatus _PaxSwqReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                 void* buffer, uint32_t length);
PaxStatus _PaxSwqWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                                  uint32_t length);
PaxStatus _PaxSwqGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                              const void* image, uint32_t imageSize,
                                              uint32_t* size);
PaxStatus _PaxSwqGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                         const void* image, uint32_t imageSize,
                                         const void** moduleData, uint32_t* moduleSize);
uint32_t _PaxSwqGetModuleChecksumOffset(uint32_t module);
PaxStatus _PaxSwqGetModuleChecksumAreaSize(PaxAdapterHandle handle, uint32_t module,
                                           uint32_t* size);
PaxStatus _PaxSwqCalculateModuleChecksum(PaxAdapterHandle handle, uint32_t module,
                                         const uint8_t* data, uint32_t length, uint16_t* checksum);
PaxStatus _PaxSwqGetFlashModuleChecksum(PaxAdapterHandle handle, uint32_t module,
                                        uint16_t* checksum);
// The value a base configuration module (4096 bytes) stores at 126 with `bank` (20 or 21) of the
// flash active: its own checksum and the bank's combined.
PaxStatus _PaxSwqGetBaseChecksum(PaxAdapterHandle handle, const uint8_t* base, uint32_t bank,
                                 uint16_t* checksum);
PaxStatus _PaxSwqUpdateFlashModuleChecksum(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxSwqUpdateAllModuleChecksums(PaxAdapterHandle handle);
PaxStatus _PaxSwqValidateModuleChecksums(PaxAdapterHandle handle);
bool _PaxSwqIsBankAActive(PaxAdapterHandle handle);
PaxStatus _PaxSwqReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* mac);

// ---- Image update, validation and verification (swq_flash_update) ------------------------

// Flags: 0x02 do not keep the device's MAC records, 0x10 leave module 19 alone, 0x20 do not
// validate the image first.
PaxStatus _PaxSwqWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                         uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxSwqUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   const void* data, uint32_t length);
PaxStatus _PaxSwqPreserveModulePointers(PaxAdapterHandle handle, uint8_t* base);
PaxStatus _PaxSwqPreserveMacAddresses(PaxAdapterHandle handle, uint8_t* image, uint32_t size);
PaxStatus _PaxSwqSwitchActiveBank(PaxAdapterHandle handle, uint32_t bank);
// Flags: 0x01 do not erase before programming, 0x02 do not keep the device's MAC records.
PaxStatus _PaxSwqWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxSwqWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress);
PaxStatus _PaxSwqValidateImageForUpdate(PaxAdapterHandle handle, uint32_t flags, const void* image,
                                        uint32_t size);
PaxStatus _PaxSwqValidateNvmImage(PaxAdapterHandle handle, const void* image, uint32_t size);
// Whether the image can be placed on the device: each module the walk writes (module 19 only
// with `platform`) found in the image clear of the image's other modules, and fitting where
// the device keeps its modules. PAX_FLASH_IMAGE_BAD otherwise, or the device's read failure.
PaxStatus _PaxSwqCheckImageLayout(PaxAdapterHandle handle, const void* image, uint32_t size,
                                  bool platform);
PaxStatus _PaxSwqVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t size,
                           uint32_t* module, uint32_t* offset, PaxProgressCallback progress);
PaxStatus _PaxSwqVerifyNvmModule(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 uint32_t module, uint32_t* offset, PaxProgressCallback8 progress);
