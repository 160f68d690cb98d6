// The 100 GbE adapter module (module 7): the module-interface answers, the family's private
// block with the chip code's record, the slot filler, the open and release, the register slots
// and the admin-queue slots; and the Shadow RAM and flash-mode slots of hqd_eeprom and
// hqd_flash.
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

// Flash mode (hqd_flash).
uint32_t _PaxHqdGetFlashMode(PaxAdapterHandle handle);
PaxStatus _PaxHqdAcquireFlashOwnership(PaxAdapterHandle handle, bool write);
PaxStatus _PaxHqdReleaseFlashOwnership(PaxAdapterHandle handle);
