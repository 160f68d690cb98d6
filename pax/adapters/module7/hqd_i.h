// The 100 GbE adapter module (module 7): the module-interface answers, the family's private
// block with the chip code's record, the slot filler, the open and release, the register slots
// and the admin-queue slots; the Shadow RAM slots of hqd_eeprom; and the flash mode, the NVM
// modules, the flash mapping and the SPI controller of hqd_flash.
#pragma once

#include <cstdint>

#include "pax/adapters/module7/hqd_type.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtypes.h"

constexpr PaxMacType PAX_HQD_MAC_TYPE = 0x70001;
constexpr uint32_t PAX_HQD_MODULE_INDEX = 7;
constexpr uint32_t PAX_HQD_REGISTER_WINDOW = 0x800000;
constexpr uint32_t PAX_HQD_ADMIN_QUEUE_ENTRIES = 32;
constexpr uint16_t PAX_HQD_QUEUE_BUFFER_SIZE = 4096;

// The flash modes GetFlashMode gives.
constexpr uint32_t PAX_HQD_FLASH_MODE_NORMAL = 0;
constexpr uint32_t PAX_HQD_FLASH_MODE_DEBUG = 1;
constexpr uint32_t PAX_HQD_FLASH_MODE_UNKNOWN = 3;
constexpr uint32_t PAX_HQD_FLASH_MODE_BLANK = 4;

// The flash modules of this family.
constexpr uint32_t PAX_HQD_MODULE_SHADOW_RAM = 0;
constexpr uint32_t PAX_HQD_MODULE_7 = 7;
constexpr uint32_t PAX_HQD_MODULE_13 = 13;
// Flags of the shared image write and of the raw image write.
constexpr uint32_t PAX_HQD_SKIP_MODULE_7 = 0x4;
constexpr uint32_t PAX_HQD_KEEP_FLASH_CONTENTS = 0x1;
// A failed module update: this word with the module number in its low byte.
constexpr PaxStatus PAX_HQD_MODULE_UPDATE_FAILED = 0xC86A2F00;

struct PaxHqdPrivateBlock {
    hqd_hw Hw;
    uint8_t AdminQRunning;
    uint8_t AdminQInitialized;
    uint8_t DebugMode;
    uint8_t FlashSizeRediscovered;
};

PaxHqdPrivateBlock* _PaxHqdPrivateOf(PaxAdapterHandle handle);  // null when not open
hqd_hw* _PaxHqdHwOf(PaxAdapterHandle handle);

// Module interface.
PaxMacType _PaxHqdGetMacTypeFromPci(const PCI_DEVICE* ids);
bool _PaxHqdIsDeviceSupported(const PCI_DEVICE* ids);
PaxStatus _PaxHqdInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags);

// Entry, open and release.
bool _PaxHqdSetAdapterMacType(PaxAdapterHandle handle);
PaxAdapterHandle _PaxHqdSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
// What the filler's slot rows branch on, gathered before any slot is written.
struct PaxHqdSlotFacts {
    uint32_t Flags;      // the open flags
    uint32_t FlashMode;  // PaxGetFlashMode
    bool FlashMapped;    // the flash is mapped into memory
};
// Stores the filler's rows that apply to these facts, in order.
void _PaxHqdApplySlotRules(const PaxHqdSlotFacts& facts, PaxDispatchSlots* slots);
PaxStatus _PaxHqdInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxHqdReleaseAdapter(PaxAdapterHandle handle);
uint32_t _PaxHqdGetModuleIndex(PaxAdapterHandle handle);
PaxStatus _PaxHqdStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxHqdStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxHqdResetAdapter(PaxAdapterHandle handle);
void* _PaxHqdGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physicalAddress);
PaxStatus _PaxHqdReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxHqdWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);

// Admin-queue slots.
PaxStatus _PaxHqdInitializeAdminQ(PaxAdapterHandle handle, uint32_t entries);
PaxStatus _PaxHqdShutdownAdminQ(PaxAdapterHandle handle);
PaxStatus _PaxHqdSendAdminQCommand(PaxAdapterHandle handle, void* descriptor, uint32_t size,
                                   void* buffer, uint32_t bufferSize, void* routineFlag);
PaxStatus _PaxHqdCleanAdminQ(PaxAdapterHandle handle);
PaxStatus _PaxHqdReceiveAdminQEvent(PaxAdapterHandle handle, void* descriptor, uint32_t size,
                                    void* buffer, uint32_t bufferSize, uint32_t* pending);

// Shadow RAM slots (hqd_eeprom).
PaxStatus _PaxHqdGetShadowRamSize(PaxAdapterHandle handle, uint32_t* words);
PaxStatus _PaxHqdReadShadowRam16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxHqdReadShadowRamBuffer(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                                     uint16_t* data);
PaxStatus _PaxHqdGetEtrackId(PaxAdapterHandle handle, uint32_t* etrack);
PaxStatus _PaxHqdReadPbaString(PaxAdapterHandle handle, char* buffer, uint32_t* size);
PaxStatus _PaxHqdGetVersionString(PaxAdapterHandle handle, char* text);
bool _PaxHqdIsShadowRamPointerWord(PaxAdapterHandle handle, uint32_t offset);
PaxStatus _PaxHqdWriteShadowRam16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxHqdUpdateShadowRamSwChecksum(PaxAdapterHandle handle);
PaxStatus _PaxHqdSetEtrackId(PaxAdapterHandle handle, uint32_t etrack);
// Waits for the firmware's NVM-update completion event of this module pointer, byte offset and
// byte length; other events are dropped.
PaxStatus _PaxHqdWaitForRomSmithCompletion(PaxAdapterHandle handle, uint8_t modulePointer,
                                           uint32_t offset, uint32_t length);
PaxStatus _PaxHqdWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t flag, const uint16_t* current);
PaxStatus _PaxHqdWriteSharedShadowRamImage(PaxAdapterHandle handle, const uint16_t* image,
                                           uint32_t words, uint8_t keep, uint8_t preserve,
                                           const uint16_t* current);
PaxStatus _PaxHqdCalculateShadowRamSwChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxHqdVerifyShadowRamSwChecksum(PaxAdapterHandle handle);

// Flash mode and ownership (hqd_flash).
uint32_t _PaxHqdGetFlashMode(PaxAdapterHandle handle);
PaxStatus _PaxHqdAcquireFlashOwnership(PaxAdapterHandle handle, bool write);
PaxStatus _PaxHqdReleaseFlashOwnership(PaxAdapterHandle handle);

// NVM modules through the firmware (hqd_flash).
bool _PaxHqdIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxHqdGetModulePointerWord(PaxAdapterHandle handle, uint32_t module, uint32_t* pointer);
PaxStatus _PaxHqdGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset);
PaxStatus _PaxHqdGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size);
PaxStatus _PaxHqdGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                              const void* image, uint32_t imageSize,
                                              uint32_t* size);
PaxStatus _PaxHqdGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                         const void* image, uint32_t imageSize,
                                         const void** moduleData, uint32_t* moduleSize);
PaxStatus _PaxHqdReadNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxHqdReadNvm16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxHqdReadNvm32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxHqdReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                 void* buffer, uint32_t size);
PaxStatus _PaxHqdReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                PaxProgressCallback progress);
PaxStatus _PaxHqdEraseFlashModuleFpa(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxHqdWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* image,
                                  const uint32_t* size);
PaxStatus _PaxHqdUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   const void* data, uint32_t size);
PaxStatus _PaxHqdWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                         uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxHqdVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t size,
                           uint32_t* failedModule, uint32_t* mismatchOffset,
                           PaxProgressCallback progress);

// Flash address, mapping and the SPI controller (hqd_flash).
void _PaxHqdStoreFlashAddress(PaxAdapterHandle handle);
PaxStatus _PaxHqdMapAndIdFlash(PaxAdapterHandle handle);
void _PaxHqdUnmapFlash(PaxAdapterHandle handle);
PaxStatus _PaxHqdGetFlashAddress(PaxAdapterHandle handle, void** address, uint64_t* physical);
PaxStatus _PaxHqdSpiGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxHqdSpiDiscoverFlashSize(PaxAdapterHandle handle, uint32_t* bytes);
// TRUE when the controller is still busy after the limit (0: 500 ms; step 0: 10 ms).
bool _PaxHqdWaitForFlashReady(PaxAdapterHandle handle, uint32_t limitMs, uint32_t stepMs);
PaxStatus _PaxHqdSpiReadFlash(PaxAdapterHandle handle, uint32_t offset, uint8_t* buffer,
                              uint8_t size);
PaxStatus _PaxHqdReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxHqdReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxHqdReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxHqdWriteFlash(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data,
                            uint32_t size);
PaxStatus _PaxHqdWriteFlashDword(PaxAdapterHandle handle, uint32_t offset, uint32_t data);
PaxStatus _PaxHqdEraseFlashSector(PaxAdapterHandle handle, uint32_t sector);
PaxStatus _PaxHqdSpiWriteFlashSector(PaxAdapterHandle handle, uint32_t sector,
                                     const uint8_t* buffer, uint32_t bufferSize);
PaxStatus _PaxHqdSpiEraseFlashImage(PaxAdapterHandle handle);
PaxStatus _PaxHqdSpiWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                    PaxProgressCallback progress);
PaxStatus _PaxHqdSpiWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                      uint32_t flags, PaxProgressCallback progress);
