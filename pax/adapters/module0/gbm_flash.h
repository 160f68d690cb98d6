// The 1 GbE family's flash: where the flash window lies and which chip answers behind it, the
// family's own access engines (the bit-banged lines' description, the I/O-port window, the
// LAN-on-motherboard flash cycles, the erase through the flash access register and the image
// write that keeps the NVM area of MAC type 31), the identification of the Lindow parts' shared
// flash, and the internal-NVM (Sabri) parts: their flash operation set and modules, the shared
// image update with the firmware's authentication, the verification module by module and the
// OTP primitives.
//
// The adapter's flash record (the core's FlashInfo) is read as: FlashSize the size the family
// reports and maps, FlashChipSize the size identification found, FlashBarAddress the window's
// physical address, FlashAddress the mapped window, FlashPart the applied row of the core's
// flash-part table.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// Flash ids the family gives itself.
constexpr uint16_t PAX_GBM_FLASH_ID_NONE = 0xFFFF;
constexpr uint16_t PAX_GBM_FLASH_ID_LOM = 0xA086;        // the LAN-on-motherboard controller
constexpr uint16_t PAX_GBM_FLASH_ID_PROTECTED = 0xFAFA;  // internal-NVM parts, restricted mode

// Flash modes of the internal-NVM parts (GetFlashMode).
constexpr uint32_t PAX_GBM_FLASH_MODE_RESTRICTED = 0;
constexpr uint32_t PAX_GBM_FLASH_MODE_NORMAL = 1;
constexpr uint32_t PAX_GBM_FLASH_MODE_NONE = 2;
constexpr uint32_t PAX_GBM_FLASH_MODE_CORRUPTED = 4;

// Flash modules of the internal-NVM parts.
constexpr uint32_t PAX_SABRI_MODULE_SHADOW_RAM = 0;
constexpr uint32_t PAX_SABRI_MODULE_OPTION_ROM = 7;
constexpr uint32_t PAX_SABRI_MODULE_FIRMWARE = 15;
constexpr uint32_t PAX_SABRI_MODULE_FREE_AREA = 24;
constexpr uint32_t PAX_SABRI_BANK_BYTES = 4096;
constexpr uint32_t PAX_SABRI_OPTION_ROM_OFFSET = 8192;
// Device id whose flash takes only whole images (no modules).
constexpr uint16_t PAX_SABRI_PLAIN_IMAGE_DEVICE = 0x1531;

// Shared-image flags the family reads.
constexpr uint32_t PAX_SABRI_KEEP_FLAG = 0x2;
constexpr uint32_t PAX_SABRI_SKIP_OPTION_ROM = 0x4;

// ---- Mapping and identification -----------------------------------------------------------------

// The flash window's physical address from the device record (and, for MAC types 68 and above,
// the chip id the device reports); 0 or PAX_FLASH_DOES_NOT_EXIST.
PaxStatus _PaxGbmGetFlashPhysicalAddress(PaxAdapterStructure* adapter, const PAX_DEVICE* device);
// Maps and identifies once; later calls return at once.
PaxStatus PaxGbmMapAndIdFlash(PaxAdapterStructure* adapter);
// Slot GetFlashMemoryAddress: after mapping and identifying, the mapped flash window and its
// physical address (optional); "Flash does not exist" without an id, an address or a window.
PaxStatus _PaxGbmGetFlashMemoryAddress(PaxAdapterHandle handle, void** address, uint64_t* physical);
PaxStatus _PaxGbmGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxGbmGetFlashId(PaxAdapterHandle handle, uint16_t* id);
PaxStatus _PaxGbmGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info);
uint32_t _PaxGbmGetEepromFlashSize(PaxAdapterHandle handle);
uint32_t _PaxGbmGetFlashMode(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetFlashVerifySkip(PaxAdapterHandle handle, uint32_t* skipBytes);
bool _PaxGbmIsFlashPresent(PaxAdapterStructure* adapter);
bool _PaxGbmIsEepromValid(PaxAdapterStructure* adapter);
void _PaxGbmSetFlashOpcodesInRegisterSet(PaxAdapterStructure* adapter);
PaxStatus _PaxSabriIdentifyProtectedFlash(PaxAdapterStructure* adapter);

// ---- Access engines -----------------------------------------------------------------------------

void _PaxGbmSetBitBangFlashRegisters(PaxAdapterStructure* adapter);
PaxStatus _PaxGbmBeginBitBangFlashAccess(void* adapter);
PaxStatus _PaxGbmEndBitBangFlashAccess(void* adapter);
void _PaxSabriSetFlswRegisters(PaxAdapterStructure* adapter);
PaxStatus _PaxGbmFlashWriteEnable(PaxAdapterHandle handle);
PaxStatus _PaxGbmFlashWriteDisable(PaxAdapterHandle handle);
// The I/O-port flash window: offset + 0x80000 to the address port, data at base + 4.
PaxStatus _PaxGbmIoReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxGbmIoReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxGbmIoReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxGbmIoWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxGbmIoWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxGbmIoWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
// LAN-on-motherboard flash cycles (MAC types 50 to 57) through the chip code, at byte offsets of
// the GbE region (a dword is the words at offset and offset + 2).
PaxStatus _PaxGbmUvaReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxGbmUvaReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxGbmUvaReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxGbmUvaWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxGbmUvaWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxGbmUvaWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxGbmUvaEraseFlashImage(PaxAdapterHandle handle);
// The flash chip id of a LAN-on-motherboard part, read by a software-sequenced cycle of the flash
// controller (opcode-menu entry 5, three data bytes): (byte 0 << 8) | byte 1, and 0xEF00 | the low
// byte when both bytes are equal. The cycle's status; "Flash does not exist" without the
// controller block.
PaxStatus _PaxGbmUvaReadFlashId(PaxAdapterHandle handle, uint16_t* id);
// Erases the NVM banks the region lies in, and only those.
PaxStatus _PaxGbmEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length);
// Whole-flash erase through the flash access register (MAC types 60 and above).
PaxStatus _PaxGbmEraseFlashImage(PaxAdapterHandle handle);
// MAC type 31: the first 8 KiB (the NVM area) survive the erase and the image write.
PaxStatus _PaxGbmEraseFlashImageKeepNvm(PaxAdapterHandle handle);
PaxStatus _PaxGbmWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                 PaxProgressCallback progress);

// ---- Lindow shared flash (MAC types 30 and 31) --------------------------------------------------

PaxStatus _PaxGbmGetConfiguredLindowFlashIdAndSize(PaxAdapterStructure* adapter, uint32_t* size,
                                                   uint16_t* id);
// Identification by trial without a valid EEPROM image: reads only, never writes the flash.
PaxStatus _PaxGbmGetLindowFlashIdAndSize(PaxAdapterStructure* adapter, uint32_t* size,
                                         uint16_t* id);
PaxStatus _PaxGbmGetLindowFlashIdFromRegisters(PaxAdapterStructure* adapter);

// ---- Internal-NVM parts: operation set and modules ----------------------------------------------

void _PaxSabriInstallFlashOps(PaxAdapterStructure* adapter);
bool _PaxSabriIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxSabriGetFlashModulePointer(PaxAdapterHandle handle, uint32_t module,
                                         uint32_t* pointer);
PaxStatus _PaxSabriGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset);
PaxStatus _PaxSabriGetFlashModuleOffsetFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                                  const uint8_t* image, uint32_t length,
                                                  uint32_t* offset);
PaxStatus _PaxSabriGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size);
PaxStatus _PaxSabriGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                                const void* image, uint32_t length, uint32_t* size);
PaxStatus _PaxSabriGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                           const void* image, uint32_t length, const void** start,
                                           uint32_t* size);
PaxStatus _PaxSabriReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   void* buffer, uint32_t length);
PaxStatus _PaxSabriWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t length,
                                    uint32_t offset, PaxProgressCallback progress);
bool _PaxSabriIsProtectedRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length);
PaxStatus _PaxSabriAcquireFlashOwnership(PaxAdapterHandle handle, bool write);
PaxStatus _PaxSabriReleaseFlashOwnership(PaxAdapterHandle handle);
PaxStatus _PaxSabriEraseFlashmage(PaxAdapterHandle handle);
PaxStatus _PaxSabriWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                   uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxSabriWriteFlashImageNoPreserve(PaxAdapterHandle handle, const void* image,
                                             uint32_t length, PaxProgressCallback progress);

// ---- Internal-NVM parts: shared and protected image update --------------------------------------

PaxStatus _PaxSabriWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                           uint32_t length, uint32_t flags,
                                           PaxProgressCallback progress);
PaxStatus _PaxSabriWriteProtectedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                              uint32_t length, uint32_t flags,
                                              PaxProgressCallback progress);
PaxStatus _PaxSabriUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                     const void* data, uint32_t length);
PaxStatus _PaxSabriWriteFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                    const uint8_t* data, const uint32_t* length);

// ---- Internal-NVM parts: verification -----------------------------------------------------------

PaxStatus _PaxSabriVerifyFlash(PaxAdapterHandle handle, uint32_t start, const void* image,
                               uint32_t length, uint32_t* mismatchOffset,
                               PaxProgressCallback progress);
PaxStatus _PaxSabriVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t length,
                             uint32_t* reason, uint32_t* mismatchOffset,
                             PaxProgressCallback progress);

// ---- Internal-NVM parts: OTP --------------------------------------------------------------------

PaxStatus _PaxSabriInitializeOtp(PaxAdapterHandle handle);
PaxStatus _PaxSabriIsOtpAvailable(PaxAdapterHandle handle, bool* available);
PaxStatus _PaxSabriReadOtp32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxSabriWriteOtp32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxSabriGetOtpLockBit(PaxAdapterHandle handle, uint32_t offset, bool* lockBit);
PaxStatus _PaxSabriSetOtpLockBit(PaxAdapterHandle handle, uint32_t offset, bool lockBit);
PaxStatus _PaxSabriGetOtpProtectionStatus(PaxAdapterHandle handle, uint32_t* enabled);
// Parts without flash: the written OTP data become the shadow RAM's words (low byte first), the
// words behind them 0. 1 for more than 2048 words or no data; PAX_TIMEOUT_ERROR for a word
// write that never completes.
PaxStatus _PaxSabriMirrorOtpToShadowRam(PaxAdapterHandle handle, const uint8_t* data,
                                        uint32_t length);
