// The 10 GbE family's NVM flash: identification, mapping and sizing, write enable, erase through
// the FLA register, flash ownership shared with the firmware, and the flash modules and image
// writes of Yimda and of the Yorva types.
//
// tarka, tarke and Yimda reach the flash through the memory-mapped window and the bit-banged
// lines of FLA with the core's generic engines. The Yorva types normally reach it only through
// firmware host-interface commands (flash mode 0); in the direct modes the generic engines run
// on the bit-banged lines. A flash image is written module by module: each module goes into the
// free provisioning area and the device switches to it by a pointer swap (Yimda: the pointer
// words of the Shadow RAM; Yorva: the firmware, after it has authenticated the module).
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxtypes.h"

// Flash-module numbers of the family.
constexpr uint32_t PAX_TENX_MODULE_SHADOW_RAM = 0;
constexpr uint32_t PAX_TENX_MODULE_OPTION_ROM = 7;
constexpr uint32_t PAX_TENX_MODULE_PHY_FIRMWARE = 9;
constexpr uint32_t PAX_TENX_MODULE_FIRMWARE = 15;
constexpr uint32_t PAX_TENX_MODULE_EMBEDDED = 16;
constexpr uint32_t PAX_TENX_MODULE_FREE_AREA = 24;

// Flash modes of the Yorva types.
constexpr uint32_t PAX_TENX_FLASH_MODE_HOST_INTERFACE = 0;
constexpr uint32_t PAX_TENX_FLASH_MODE_DIRECT = 1;
constexpr uint32_t PAX_TENX_FLASH_MODE_ABSENT = 2;
constexpr uint32_t PAX_TENX_FLASH_MODE_NONE = 3;  // the core's answer without the operation
constexpr uint32_t PAX_TENX_FLASH_MODE_CORRUPTED_FIRMWARE = 4;

// Flags of the shared flash-image writes.
constexpr uint32_t PAX_TENX_WRITE_KEEP_ADDRESSES = 0x2;
constexpr uint32_t PAX_TENX_WRITE_SKIP_OPTION_ROM = 0x4;
constexpr uint32_t PAX_TENX_WRITE_SKIP_VALIDATION = 0x20;

// Check flags of the Yorva image validation.
constexpr uint32_t PAX_TENX_CHECK_SECURITY_REVISION = 0x1;
constexpr uint32_t PAX_TENX_CHECK_FREE_AREA_SIZE = 0x2;
constexpr uint32_t PAX_TENX_CHECK_MODULE_ID = 0x4;
constexpr uint32_t PAX_TENX_CHECK_MODULE_SIZE = 0x8;
constexpr uint32_t PAX_TENX_CHECK_DEVICE_ID = 0x10;
constexpr uint32_t PAX_TENX_CHECK_KEY = 0x20;

// Host-interface flash commands of the Yorva firmware.
constexpr uint8_t PAX_TENX_HI_READ_FLASH = 0x30;
constexpr uint8_t PAX_TENX_HI_WRITE_FLASH = 0x32;
constexpr uint8_t PAX_TENX_HI_AUTHENTICATE = 0x34;
constexpr uint8_t PAX_TENX_HI_ERASE_FLASH = 0x35;
constexpr uint8_t PAX_TENX_HI_IDENTIFY_FLASH = 0x37;
constexpr uint8_t PAX_TENX_HI_APPLY_FIRMWARE = 0x38;
constexpr uint8_t PAX_TENX_HI_UPDATE_BEHAVIOR = 0x39;
// The host-interface data area and where flash data follows the command record.
constexpr uint32_t PAX_TENX_HI_DATA = 0x15800;
constexpr uint32_t PAX_TENX_HI_FLASH_DATA = 0x1580C;
constexpr uint32_t PAX_TENX_HI_FLASH_CHUNK = 1024;
// The counter the firmware raises when it has applied a new firmware image.
constexpr uint32_t PAX_TENX_FIRMWARE_APPLIED = 0x15F40;

// The firmware's module descriptor: at the start of the firmware module, in the last bytes of
// every other module.
constexpr uint32_t PAX_TENX_DESCRIPTOR_SIZE = 0x294;
constexpr uint32_t PAX_TENX_DESCRIPTOR_MODULE_SIZE = 0x18;
constexpr uint32_t PAX_TENX_DESCRIPTOR_SECURITY_REVISION = 0x28;
constexpr uint32_t PAX_TENX_DESCRIPTOR_MODULE_ID = 0x3C;
constexpr uint32_t PAX_TENX_DESCRIPTOR_KEY = 0x80;
constexpr uint32_t PAX_TENX_DESCRIPTOR_KEY_SIZE = 260;
constexpr uint32_t PAX_TENX_DESCRIPTOR_DEVICE_ID = 0x284;

// ---- Identification, mapping, write enable and register erase --------------------------------

void _PaxTenxInstallSerialFlashOps(PaxAdapterHandle handle);
PaxStatus _PaxTenxSerialFlashBeginAccess(void* adapter);
PaxStatus _PaxTenxSerialFlashEndAccess(void* adapter);
PaxStatus _PaxTenxMapAndIdFlash(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetFlashMemoryAddress(PaxAdapterHandle handle, void** address,
                                        uint64_t* physical);
PaxStatus _PaxTenxGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info);
PaxStatus _PaxTenxGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxTenxGetFlashId(PaxAdapterHandle handle, uint16_t* id);
PaxStatus _PaxTenxFlashWriteEnable(PaxAdapterHandle handle);
PaxStatus _PaxTenxFlashWriteDisable(PaxAdapterHandle handle);
PaxStatus _PaxTenxEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length);
PaxStatus _PaxTenxEraseFlashImage(PaxAdapterHandle handle);
// One 4 KiB block, or the whole device for block 0xFFFFFFFF.
PaxStatus _PaxTenxEraseFlashBlockByFla(PaxAdapterHandle handle, uint32_t block);
PaxStatus _PaxTenxSyncFlopRegister(PaxAdapterHandle handle);
uint32_t _PaxTenxGetEepromFlashSize(PaxAdapterHandle handle);

// ---- Flash ownership and host-interface flash access -----------------------------------------

PaxStatus _PaxTenxAcquireFlashOwnership(PaxAdapterHandle handle, bool write);
PaxStatus _PaxTenxReleaseFlashOwnership(PaxAdapterHandle handle);
PaxStatus _PaxTenxHostIfIdentifyFlash(PaxAdapterHandle handle);
PaxStatus _PaxTenxHostIfReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                                      uint32_t* buffer, PaxProgressCallback progress);
PaxStatus _PaxTenxHostIfWriteFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                                       const uint8_t* data, PaxProgressCallback progress);
PaxStatus _PaxTenxHostIfReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxTenxHostIfReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxTenxHostIfReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxTenxHostIfWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxTenxHostIfWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxTenxHostIfWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxTenxHostIfEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t count);
PaxStatus _PaxTenxHostIfReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* count,
                                       PaxProgressCallback progress);
PaxStatus _PaxTenxHostIfWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t count,
                                         uint32_t offset, PaxProgressCallback progress);

// ---- Yimda flash modules and the shared flash-image write -------------------------------------

bool _PaxYimdaIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxYimdaGetModulePointerWord(PaxAdapterHandle handle, uint32_t module, uint32_t* word);
PaxStatus _PaxYimdaGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset);
PaxStatus _PaxYimdaGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size);
PaxStatus _PaxYimdaGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                                const void* image, uint32_t length, uint32_t* size);
PaxStatus _PaxYimdaGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                           const void* image, uint32_t length,
                                           const void** moduleData, uint32_t* moduleSize);
PaxStatus _PaxYimdaReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   void* buffer, uint32_t length);
PaxStatus _PaxYimdaUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                     const void* data, uint32_t length);
PaxStatus _PaxYimdaWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                                    uint32_t length);
PaxStatus _PaxYimdaWriteProtectedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                              uint32_t length, uint32_t flags,
                                              PaxProgressCallback progress);
PaxStatus _PaxYimdaWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                           uint32_t length, uint32_t flags,
                                           PaxProgressCallback progress);
PaxStatus _PaxYimdaGetFlashVerifySkip(PaxAdapterHandle handle, uint32_t* skip);

// ---- Yorva flash mode, operations and module layout -------------------------------------------

uint32_t _PaxYorvaGetFlashMode(PaxAdapterHandle handle);
void _PaxYorvaInstallFlashOps(PaxAdapterHandle handle);
bool _PaxYorvaIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module);
bool _PaxYorvaEmbeddedIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxYorvaGetModulePointerWord(PaxAdapterHandle handle, uint32_t module, uint32_t* word);
PaxStatus _PaxYorvaGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset);
PaxStatus _PaxYorvaGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size);
PaxStatus _PaxYorvaGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                                const void* image, uint32_t length, uint32_t* size);
PaxStatus _PaxYorvaGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                           const void* image, uint32_t length,
                                           const void** moduleData, uint32_t* moduleSize);
uint8_t _PaxYorvaGetFirmwareModuleId(uint32_t module);
PaxStatus _PaxYorvaGetFirmwareVersion(PaxAdapterHandle handle, char* text);
PaxStatus _PaxTenxReloadPhyFirmware(PaxAdapterHandle handle);

// ---- Yorva image and module writing with firmware authentication ------------------------------

PaxStatus _PaxYorvaWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                           uint32_t length, uint32_t flags,
                                           PaxProgressCallback progress);
PaxStatus _PaxYorvaWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                   PaxProgressCallback progress);
PaxStatus _PaxYorvaWriteProtectedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                              uint32_t length, uint32_t flags,
                                              PaxProgressCallback progress);
PaxStatus _PaxYorvaUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                     const void* data, uint32_t length);
PaxStatus _PaxYorvaWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                                    uint32_t length);
PaxStatus _PaxYorvaReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   void* buffer, uint32_t length);
PaxStatus _PaxYorvaAuthenticateFlashModule(PaxAdapterHandle handle, uint32_t module);

// ---- Yorva image validation, direct-mode preparation and verification ------------------------

PaxStatus _PaxYorvaValidateImageForUpdate(PaxAdapterHandle handle, uint32_t checks,
                                          const void* image, uint32_t length);
uint8_t _PaxYorvaReadUpdateBehavior(PaxAdapterHandle handle);
PaxStatus _PaxYorvaPrepareShadowRamInImage(PaxAdapterHandle handle, uint8_t* image,
                                           uint32_t length);
PaxStatus _PaxYorvaVerifyFlash(PaxAdapterHandle handle, uint32_t start, const void* image,
                               uint32_t length, uint32_t* mismatch, PaxProgressCallback progress);
PaxStatus _PaxYorvaWriteFlashImageDirect(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, PaxProgressCallback progress);
