// The flash of the 1 GbE parts with an internal NVM (the Sabri parts): their operation set and
// flash modules, the shared and protected image update with the firmware's authentication, the
// verification of an image, and the OTP.
#include <algorithm>
#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_sabri.h"
#include "pax/adapters/module0/gbm_eeprom.h"
#include "pax/adapters/module0/gbm_flash.h"
#include "pax/adapters/module0/gbm_flash_shared.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

using namespace gbm_flash;

namespace {

constexpr uint32_t kFlswConfig = 0x12044;
constexpr uint32_t kFirmwareUpdate = 0x12108;

constexpr uint32_t kEecdDumpDone = 1u << 26;
constexpr uint32_t kFlswConfigBitBangErase = 1u << 19;
constexpr uint32_t kFlswChipErase = 0x03000000;
constexpr uint32_t kUpdateDone = 1u << 29;
constexpr uint32_t kUpdateRefused = 1u << 30;
constexpr uint32_t kUpdateStart = 1u << 31;

// Shadow-RAM words of the internal-NVM parts.
constexpr uint16_t kWordFirmwarePointer = 0x10;
constexpr uint16_t kWordConfigArea = 0x2F;
constexpr uint16_t kWordAltMac = 0x37;
constexpr uint16_t kWordFreeAreaPointer = 0x40;
constexpr uint16_t kWordFreeAreaSize = 0x41;
constexpr uint32_t kConfigAreaWords = 512;
constexpr uint32_t kAltMacWords = 3;
constexpr uint32_t kBankSignatureByte = 37;
constexpr uint32_t kFlashBankWordByte = 36;
constexpr uint32_t kMdnsByte = 0x52;
constexpr uint32_t kShadowWords = 2048;

constexpr uint32_t kOwnershipTries = 10;
constexpr uint32_t kOwnershipWaitMs = 800;
constexpr uint32_t kAuthenticationStepMs = 200;
constexpr uint32_t kAuthenticationBudgetMs = 5000;

void Progress(PaxProgressCallback progress, uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

uint16_t Word(const uint8_t* bytes, uint32_t byteOffset) {
    return static_cast<uint16_t>(bytes[byteOffset] | bytes[byteOffset + 1] << 8);
}

}  // namespace

// ---- Internal-NVM parts: operation set and modules ----------------------------------------------

namespace {

// A pointer word: bit 15 counts 4 KiB units; 0 and 0xFFFF are empty.
bool DecodePointer(uint16_t word, uint32_t* offset) {
    if (word == 0 || word == 0xFFFF) return false;
    *offset = (word & 0x8000) != 0 ? uint32_t{word & 0x7FFFu} << 12 : word;
    return true;
}

uint16_t EncodePointer(uint32_t offset) {
    return static_cast<uint16_t>((offset >> 12) | 0x8000);
}

bool ReadWord(PaxAdapterHandle handle, uint16_t index, uint16_t* value) {
    return PaxReadEeprom16(handle, index, value) == PAX_SUCCESS;
}

uint32_t FlashSizeOf(PaxAdapterHandle handle) {
    uint32_t size = 0;
    PaxGetFlashSize(handle, &size);
    return size;
}

bool PlainImageDevice(PaxAdapterHandle handle) {
    return AdapterOf(handle)->DeviceId == PAX_SABRI_PLAIN_IMAGE_DEVICE;
}

}  // namespace

void _PaxSabriInstallFlashOps(PaxAdapterStructure* adapter) {
    if (adapter->MacType != GQB_LIB_SABRI) return;
    PaxDispatchSlots& s = adapter->Slots;
    const uint32_t mode = PaxGetFlashMode(adapter);
    s.ReadFlash32 = _PaxFlswReadFlash32;
    s.ReadFlash16 = _PaxFlswReadFlash16;
    s.ReadFlash8 = _PaxFlswReadFlash8;
    s.WriteFlash32 = _PaxFlswWriteFlash32;
    s.WriteFlash16 = _PaxFlswWriteFlash16;
    s.WriteFlash8 = _PaxFlswWriteFlash8;
    s.FlashWriteEnable = _PaxFlswFlashWriteEnable;
    s.FlashWriteDisable = _PaxFlswFlashWriteDisable;
    s.EraseFlashRegion = PaxFlswEraseFlashRegion;
    s.ReadFlashImage = _PaxFlswReadFlashImage;
    s.WriteFlashRegion = _PaxFlswWriteFlashRegion;
    s.EraseFlashImage = _PaxSabriEraseFlashmage;
    s.WriteFlashImage = _PaxSabriWriteFlashImageNoPreserve;
    s.WriteSharedFlashImageEx = _PaxSabriWriteSharedFlashImageEx;
    s.VerifyFlash = PaxGenericVerifyFlash;
    s.VerifyNvm = _PaxSabriVerifyNvm;
    s.VerifyNvmModule = _PaxGenericVerifyNvmModule;
    s.IsFlashModuleSupported = _PaxSabriIsFlashModuleSupported;
    s.GetFlashModuleSize = _PaxSabriGetFlashModuleSize;
    s.GetFlashModuleSizeFromBuffer = _PaxSabriGetFlashModuleSizeFromBuffer;
    s.GetFlashModulePointer = _PaxSabriGetFlashModulePointer;
    s.GetFlashModuleOffset = _PaxSabriGetFlashModuleOffset;
    s.ReadFlashModule = _PaxSabriReadFlashModule;
    s.UpdateFlashModule = _PaxSabriUpdateFlashModule;
    s.AcquireFlashOwnership = _PaxSabriAcquireFlashOwnership;
    s.ReleaseFlashOwnership = _PaxSabriReleaseFlashOwnership;
    if (mode == PAX_GBM_FLASH_MODE_NONE) {
        s.ReadFlash32 = nullptr;
        s.ReadFlash16 = nullptr;
        s.ReadFlash8 = nullptr;
        s.WriteFlash32 = nullptr;
        s.WriteFlash16 = nullptr;
        s.WriteFlash8 = nullptr;
        s.FlashWriteEnable = nullptr;
        s.FlashWriteDisable = nullptr;
        s.EraseFlashRegion = nullptr;
        s.WriteFlashRegion = nullptr;
        s.EraseFlashImage = nullptr;
        s.WriteFlashImage = nullptr;
        s.WriteSharedFlashImageEx = nullptr;
        s.VerifyFlash = nullptr;
        s.VerifyNvm = nullptr;
        s.VerifyNvmModule = nullptr;
        s.IsFlashModuleSupported = nullptr;
        s.GetFlashModuleSize = nullptr;
        s.ReadFlashModule = nullptr;
        s.UpdateFlashModule = nullptr;
    }
    if (PlainImageDevice(adapter)) {
        s.IsFlashModuleSupported = nullptr;
        s.GetFlashModuleSize = nullptr;
        s.ReadFlashModule = nullptr;
        s.UpdateFlashModule = nullptr;
        s.VerifyFlash = nullptr;
        s.VerifyNvm = nullptr;
        s.VerifyNvmModule = nullptr;
        s.WriteSharedFlashImageEx = _PaxSabriWriteFlashImage;
    } else if (mode == PAX_GBM_FLASH_MODE_RESTRICTED) {
        s.EraseFlashImage = nullptr;
        s.WriteFlashImage = nullptr;
        s.WriteFlashRegion = _PaxSabriWriteFlashRegion;
        s.VerifyFlash = _PaxSabriVerifyFlash;
    }
}

bool _PaxSabriIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    if (module == PAX_SABRI_MODULE_SHADOW_RAM || module == PAX_SABRI_MODULE_FIRMWARE ||
        module == PAX_SABRI_MODULE_FREE_AREA)
        return true;
    if (module == PAX_SABRI_MODULE_OPTION_ROM && FlashSizeOf(handle) > kMb1) return true;
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash module not supported: %d\n", module);
    return false;
}

PaxStatus _PaxSabriGetFlashModulePointer(PaxAdapterHandle handle, uint32_t module,
                                         uint32_t* pointer) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (pointer == nullptr) return 1;
    if (module == PAX_SABRI_MODULE_FIRMWARE) {
        *pointer = kWordFirmwarePointer;
    } else if (module == PAX_SABRI_MODULE_FREE_AREA) {
        *pointer = kWordFreeAreaPointer;
    } else {
        return 1;
    }
    return PAX_SUCCESS;
}

namespace {

// A decoded pointer word of the device; PAX_SHADOW_RAM_POINTERS_CORRUPTED when it is unset.
PaxStatus DevicePointer(PaxAdapterHandle handle, uint16_t index, uint32_t* offset) {
    uint16_t word = 0xFFFF;
    if (!ReadWord(handle, index, &word) || !DecodePointer(word, offset))
        return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
    return PAX_SUCCESS;
}

// The free-area (and firmware) size of a word 0x41; false when it is unset.
bool AreaSize(uint16_t word, uint32_t* size) {
    if (word == 0 || word == 0xFFFF) return false;
    *size = uint32_t{word} << 12;
    return true;
}

}  // namespace

PaxStatus _PaxSabriGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module,
                                        uint32_t* offset) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (offset == nullptr || !_PaxSabriIsFlashModuleSupported(handle, module)) return 1;
    switch (module) {
        case PAX_SABRI_MODULE_SHADOW_RAM:
            *offset =
                (ReadRegister(handle, kEecd) & kEecdActiveBank1) != 0 ? PAX_SABRI_BANK_BYTES : 0;
            return PAX_SUCCESS;
        case PAX_SABRI_MODULE_OPTION_ROM:
            *offset = PAX_SABRI_OPTION_ROM_OFFSET;
            return PAX_SUCCESS;
        default: {
            const uint16_t index =
                module == PAX_SABRI_MODULE_FIRMWARE ? kWordFirmwarePointer : kWordFreeAreaPointer;
            PaxStatus status = DevicePointer(handle, index, offset);
            if (status != PAX_SUCCESS) FlashPrint("Shadow RAM FPA pointer corrupted!\n");
            return status;
        }
    }
}

PaxStatus _PaxSabriGetFlashModuleOffsetFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                                  const uint8_t* image, uint32_t length,
                                                  uint32_t* offset) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr || offset == nullptr) return 1;
    if (module == PAX_SABRI_MODULE_SHADOW_RAM) {
        auto valid = [&](uint32_t byte) { return length > byte && (image[byte] & 0xC0) == 0x40; };
        if (valid(kBankSignatureByte)) {
            *offset = 0;
        } else if (valid(PAX_SABRI_BANK_BYTES + kBankSignatureByte)) {
            *offset = PAX_SABRI_BANK_BYTES;
        } else {
            FlashPrint("No valid Shadow RAM bank found in image!\n");
            return PAX_FLASH_IMAGE_BAD;
        }
        return PAX_SUCCESS;
    }
    if (module == PAX_SABRI_MODULE_OPTION_ROM)
        return _PaxSabriGetFlashModuleOffset(handle, module, offset);
    if (module != PAX_SABRI_MODULE_FIRMWARE && module != PAX_SABRI_MODULE_FREE_AREA) return 1;
    const uint32_t byte =
        2u * (module == PAX_SABRI_MODULE_FIRMWARE ? kWordFirmwarePointer : kWordFreeAreaPointer);
    if (uint64_t{byte} + 2 > length) return PAX_FLASH_IMAGE_BAD;
    if (!DecodePointer(Word(image, byte), offset)) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Pointer for module %d is empty\n", module);
        return PAX_FLASH_REGION_EMPTY;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return 1;
    switch (module) {
        case PAX_SABRI_MODULE_SHADOW_RAM:
            *size = PAX_SABRI_BANK_BYTES;
            return PAX_SUCCESS;
        case PAX_SABRI_MODULE_OPTION_ROM: {
            uint32_t firmware = 0, freeArea = 0;
            if (DevicePointer(handle, kWordFirmwarePointer, &firmware) != PAX_SUCCESS) {
                FlashPrint("Could not read correct FW pointer!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            if (DevicePointer(handle, kWordFreeAreaPointer, &freeArea) != PAX_SUCCESS) {
                FlashPrint("Could not read correct Free Area pointer!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            const uint32_t end = std::min(firmware, freeArea);
            *size = end > PAX_SABRI_OPTION_ROM_OFFSET ? end - PAX_SABRI_OPTION_ROM_OFFSET : 0;
            return PAX_SUCCESS;
        }
        case PAX_SABRI_MODULE_FIRMWARE:
        case PAX_SABRI_MODULE_FREE_AREA: {
            uint16_t word = 0xFFFF;
            if (!ReadWord(handle, kWordFreeAreaSize, &word) || !AreaSize(word, size)) {
                FlashPrint("Shadow RAM FPA size corrupted!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            return PAX_SUCCESS;
        }
        default:
            return 1;
    }
}

PaxStatus _PaxSabriGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                                const void* image, uint32_t length,
                                                uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr || size == nullptr) return 1;
    const auto* bytes = static_cast<const uint8_t*>(image);
    switch (module) {
        case PAX_SABRI_MODULE_SHADOW_RAM:
            *size = PAX_SABRI_BANK_BYTES;
            return PAX_SUCCESS;
        case PAX_SABRI_MODULE_OPTION_ROM: {
            if (length < 2u * kWordFreeAreaPointer + 2) return PAX_FLASH_IMAGE_BAD;
            uint32_t firmware = 0, freeArea = 0;
            if (!DecodePointer(Word(bytes, 2 * kWordFirmwarePointer), &firmware)) {
                FlashPrint("Could not read correct FW pointer!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            if (!DecodePointer(Word(bytes, 2 * kWordFreeAreaPointer), &freeArea)) {
                FlashPrint("Could not read correct Free Area pointer!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            const uint32_t end = std::min(firmware, freeArea);
            *size = end > PAX_SABRI_OPTION_ROM_OFFSET ? end - PAX_SABRI_OPTION_ROM_OFFSET : 0;
            return PAX_SUCCESS;
        }
        case PAX_SABRI_MODULE_FIRMWARE:
        case PAX_SABRI_MODULE_FREE_AREA:
            // Word 0x41 must be inside the image.
            if (length < 2u * kWordFreeAreaSize + 2) return PAX_FLASH_IMAGE_BAD;
            if (!AreaSize(Word(bytes, 2 * kWordFreeAreaSize), size)) {
                FlashPrint("Shadow RAM FPA size offset corrupted!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            return PAX_SUCCESS;
        default:
            return 1;
    }
}

PaxStatus _PaxSabriGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                           const void* image, uint32_t length, const void** start,
                                           uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr || start == nullptr || size == nullptr ||
        !PaxIsFlashModuleSupported(handle, module))
        return 1;
    *start = nullptr;
    const auto* bytes = static_cast<const uint8_t*>(image);
    uint32_t offset = 0;
    PaxStatus status = PaxGetFlashModuleSizeFromBuffer(handle, module, image, length, size);
    if (status == PAX_SUCCESS) {
        if (module == PAX_SABRI_MODULE_SHADOW_RAM && length < 2 * PAX_SABRI_BANK_BYTES) {
            FlashPrint("Given image is too small!\n");
            status = PAX_FLASH_IMAGE_BAD;
        } else if (module == PAX_SABRI_MODULE_OPTION_ROM) {
            status = _PaxSabriGetFlashModuleOffset(handle, module, &offset);
            if (status == PAX_SUCCESS && length >= 2u * kWordFirmwarePointer + 2 &&
                Word(bytes, 2 * kWordFirmwarePointer) == 0x8002)
                status = PAX_FLASH_REGION_EMPTY;
        } else {
            status =
                _PaxSabriGetFlashModuleOffsetFromBuffer(handle, module, bytes, length, &offset);
        }
    }
    if (status == PAX_SUCCESS) {
        if (uint64_t{offset} + *size > length) {
            *size = 0;
            FlashPrint(
                "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
            status = PAX_FLASH_IMAGE_BAD;
        } else {
            *start = bytes + offset;
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Error: _PaxSabriGetModuleFromComboImage returned %x\n", status);
    return status;
}

PaxStatus _PaxSabriReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   void* buffer, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr || !PaxIsFlashModuleSupported(handle, module)) return 1;
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, module, &size);
    if (status != PAX_SUCCESS || offset >= size) return 1;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0xFF, length);
    if (size - offset < length) {
        length = size - offset;
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Warning: Requested Offset+BufferSize overlaps module size.\nRead "
                             "size reduced to %d\n",
                             length);
    }
    uint32_t base = 0;
    status = _PaxSabriGetFlashModuleOffset(handle, module, &base);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: _PaxSabriReadFlashModule returned %x\n",
                             status);
        return status;
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                         "Requested to read Module=%d of size=0x%X from offset=0x%X\n", module,
                         size, offset);
    if (uint64_t{offset} + base + length >= FlashSizeOf(handle)) {
        FlashPrint("Error: Requested read region overlaps flash size!\n");
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: _PaxSabriReadFlashModule returned %x\n", 1);
        return 1;
    }
    PaxAcquireFlashOwnership(handle, false);
    const uint32_t from = base + offset;
    uint32_t i = 0;
    for (; status == PAX_SUCCESS && i + 4 <= length; i += 4) {
        uint32_t dword = 0;
        if (PaxReadFlash32(handle, from + i, &dword) != PAX_SUCCESS) {
            status = PAX_FLASH_READ_FAILED;
            break;
        }
        for (uint32_t b = 0; b < 4; ++b) out[i + b] = static_cast<uint8_t>(dword >> (8 * b));
    }
    for (; status == PAX_SUCCESS && i < length; ++i)
        if (PaxReadFlash8(handle, from + i, &out[i]) != PAX_SUCCESS) status = PAX_FLASH_READ_FAILED;
    PaxReleaseFlashOwnership(handle);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: _PaxSabriReadFlashModule returned %x\n",
                             status);
    return status;
}

bool _PaxSabriIsProtectedRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length) {
    if (offset < PAX_SABRI_OPTION_ROM_OFFSET) return true;
    uint32_t start = 0, size = 0;
    if (_PaxSabriGetFlashModuleOffset(handle, PAX_SABRI_MODULE_FIRMWARE, &start) != PAX_SUCCESS) {
        FlashPrint("Error reading FLASH module offset");
        return true;
    }
    if (_PaxSabriGetFlashModuleSize(handle, PAX_SABRI_MODULE_FIRMWARE, &size) != PAX_SUCCESS) {
        FlashPrint("Error reading FLASH module size");
        return true;
    }
    const uint64_t end = uint64_t{start} + size - 1;
    const uint64_t last = uint64_t{offset} + length - 1;
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Protected module Start 0x%x, End 0x%x\n", start,
                         static_cast<uint32_t>(end));
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Tried to write from 0x%x to 0x%x\n", offset,
                         static_cast<uint32_t>(last));
    if (last < start || offset > end) return false;
    FlashPrint("Tried to write to protected region!\n");
    return true;
}

PaxStatus _PaxSabriWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t length,
                                    uint32_t offset, PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (_PaxSabriIsProtectedRegion(handle, offset, length)) {
        FlashPrint("ERROR: Trying to write to protected region\n");
        return PAX_FLASH_REGION_PROTECTED;
    }
    return _PaxFlswWriteFlashRegion(handle, data, length, offset, progress);
}

PaxStatus _PaxSabriAcquireFlashOwnership(PaxAdapterHandle handle, bool write) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!write) return PAX_SUCCESS;
    gqb_hw* hw = _PaxGbmHw(handle);
    for (uint32_t i = 0; i < kOwnershipTries; ++i) {
        if (hw->nvm.ops.acquire != nullptr && hw->nvm.ops.acquire(hw) == GQB_SUCCESS)
            return PAX_SUCCESS;
        if (i + 1 < kOwnershipTries) PaxSleepMilliseconds(kOwnershipWaitMs);
    }
    FlashPrint("Error: Unable to acquire SW semaphore\n");
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxSabriReleaseFlashOwnership(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    gqb_hw* hw = _PaxGbmHw(handle);
    if (hw->nvm.ops.release != nullptr) hw->nvm.ops.release(hw);
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriEraseFlashmage(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_SDK_FUNCTION,
                         "Entering _PaxSabriEraseFlashmage\n");
    PaxStatus status = PAX_TIMEOUT_ERROR;
    bool retry = true;
    if (FirmwareValid(handle)) {
        status = _PaxFlswWaitForDone(handle, nullptr);
        if (status != PAX_SUCCESS) {
            FlashPrint("Flash not ready!\n");
        } else if ((status = _PaxFlswIssueCommand(handle, kFlswChipErase, 0)) != PAX_SUCCESS) {
            FlashPrint("Command not valid!\n");
        } else if ((status = _PaxFlswWaitForDone(handle, nullptr)) == PAX_SUCCESS) {
            FlashPrint("Flash erased successfully.\n");
            retry = false;
        } else {
            FlashPrint("Flash erase timed out Retrying.\n");
        }
    } else {
        FlashPrint("Firmware is corrupted!.\n");
    }
    if (retry) {
        WriteRegister(handle, kFlswConfig,
                      ReadRegister(handle, kFlswConfig) & ~kFlswConfigBitBangErase);
        if ((status = _PaxFlswIssueCommand(handle, kFlswChipErase, 0)) != PAX_SUCCESS) {
            FlashPrint("Command not valid!\n");
        } else if ((status = _PaxFlswWaitForDone(handle, nullptr)) != PAX_SUCCESS) {
            FlashPrint("Flash erase timed out.\n");
        }
    }
    if (status != PAX_SUCCESS) {
        FlashPrint("Erase operation failed using FLSW! Trying to erase using Bit-banging\n");
        status = _PaxSerialFlashEraseImage(handle);
    }
    return status;
}

PaxStatus _PaxSabriWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                   uint32_t flags, PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    FlashPrint("Entering _PaxSabriWriteFlashImage\n");
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) {
        FlashPrint("Flash size cannot be defined\n");
        return status;
    }
    if (image == nullptr || length == 0 || length > size) {
        FlashPrint("Flash image doesn't fit flash device\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    if ((flags & PAX_SABRI_KEEP_FLAG) == 0) {
        FlashPrint("MAC address preservation not supported.\n");
        return PAX_NOT_IMPLEMENTED;
    }
    if ((flags & 0x1) == 0 && (status = PaxEraseFlashImage(handle)) != PAX_SUCCESS) {
        FlashPrint("Flash region cannot be erased\n");
        return status;
    }
    status =
        _PaxFlswWriteFlashData(handle, 0, length, static_cast<const uint8_t*>(image), progress);
    if (status != PAX_SUCCESS) FlashPrint("Flash region cannot be written\n");
    return status;
}

PaxStatus _PaxSabriWriteFlashImageNoPreserve(PaxAdapterHandle handle, const void* image,
                                             uint32_t length, PaxProgressCallback progress) {
    return _PaxSabriWriteFlashImage(handle, image, length, PAX_SABRI_KEEP_FLAG, progress);
}

// ---- Internal-NVM parts: shared and protected image update --------------------------------------

namespace {

void ModuleError(const char* text, uint32_t module) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, text, module);
}

}  // namespace

PaxStatus _PaxSabriWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                           uint32_t length, uint32_t flags,
                                           PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint8_t keep = (flags & PAX_SABRI_KEEP_FLAG) != 0 ? 1 : 0;
    PaxStatus status = _PaxSabriWriteProtectedFlashImageEx(handle, image, length, flags, progress);
    const void* module = nullptr;
    uint32_t size = 0;
    if (status == PAX_SUCCESS) {
        status = _PaxSabriGetModuleFromComboImage(handle, PAX_SABRI_MODULE_SHADOW_RAM, image,
                                                  length, &module, &size);
        if (status == PAX_FLASH_REGION_EMPTY)
            ModuleError("Warning: Empty module pointer %x\n", PAX_SABRI_MODULE_SHADOW_RAM);
        else if (status != PAX_SUCCESS)
            ModuleError("Error: Problem updating module %x\n", PAX_SABRI_MODULE_SHADOW_RAM);
    }
    uint16_t* words = nullptr;
    if (status == PAX_SUCCESS) {
        words = static_cast<uint16_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
        if (words == nullptr) status = PAX_RESOURCE_ALLOCATION_FAILED;
    }
    if (status == PAX_SUCCESS) {
        const auto* bytes = static_cast<const uint8_t*>(module);
        for (uint32_t i = 0; i < size / 2; ++i) words[i] = Word(bytes, 2 * i);
        // The free-area pointer and size the flash-side update just set stay, and so does the
        // firmware pointer the firmware moved when it took the new image: the image's value
        // names where the firmware was before.
        ReadWord(handle, kWordFirmwarePointer, &words[kWordFirmwarePointer]);
        ReadWord(handle, kWordFreeAreaPointer, &words[kWordFreeAreaPointer]);
        ReadWord(handle, kWordFreeAreaSize, &words[kWordFreeAreaSize]);
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_EEPROM,
                             "Writing EEPROM portion of shared flash image.\n");
        status = PaxWriteEepromImage(handle, words, size / 2, keep, nullptr);
        if (status != PAX_SUCCESS)
            ModuleError("Error: Problem updating module %x\n", PAX_SABRI_MODULE_SHADOW_RAM);
        else
            Progress(progress, 100);
    }
    PaxFreeAllocatedMemory(words, __FILE__, __LINE__);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Error: _PaxSabriWriteSharedFlashImageEx returned %x\n", status);
    return status;
}

PaxStatus _PaxSabriWriteProtectedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                              uint32_t length, uint32_t flags,
                                              PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    Progress(progress, 0);
    // The option ROM: now when it fits the device's area, else after the firmware moved.
    bool romDone = true;
    const void* rom = nullptr;
    uint32_t romSize = 0;
    PaxStatus status = PAX_SUCCESS;
    if (PaxIsFlashModuleSupported(handle, PAX_SABRI_MODULE_OPTION_ROM) &&
        (flags & PAX_SABRI_SKIP_OPTION_ROM) == 0) {
        status = _PaxSabriGetModuleFromComboImage(handle, PAX_SABRI_MODULE_OPTION_ROM, image,
                                                  length, &rom, &romSize);
        if (status == PAX_FLASH_REGION_EMPTY) {
            ModuleError("Warning: Empty module pointer %x\n", PAX_SABRI_MODULE_OPTION_ROM);
            status = PAX_SUCCESS;
        } else if (status != PAX_SUCCESS) {
            ModuleError("Error: Problem getting module %x from combo image\n",
                        PAX_SABRI_MODULE_OPTION_ROM);
            return status;
        } else {
            uint32_t area = 0;
            if ((status = PaxGetFlashModuleSize(handle, PAX_SABRI_MODULE_OPTION_ROM, &area)) !=
                PAX_SUCCESS) {
                ModuleError("Error: Could not get module size: %x\n", PAX_SABRI_MODULE_OPTION_ROM);
                return status;
            }
            if (area >= romSize) {
                if ((status = _PaxSabriUpdateFlashModule(handle, PAX_SABRI_MODULE_OPTION_ROM, 0,
                                                         rom, romSize)) != PAX_SUCCESS) {
                    ModuleError("Error: Problem updating module %x\n", PAX_SABRI_MODULE_OPTION_ROM);
                    return status;
                }
            } else {
                romDone = false;
            }
        }
    }
    if (romDone) Progress(progress, 30);

    const void* firmware = nullptr;
    uint32_t is = 0;
    status = _PaxSabriGetModuleFromComboImage(handle, PAX_SABRI_MODULE_FIRMWARE, image, length,
                                              &firmware, &is);
    if (status == PAX_FLASH_REGION_EMPTY) {
        ModuleError("Warning: Empty module pointer %x\n", PAX_SABRI_MODULE_FIRMWARE);
        return PAX_SUCCESS;
    }
    if (status != PAX_SUCCESS) {
        ModuleError("Error: Problem getting module %x from combo image\n",
                    PAX_SABRI_MODULE_FIRMWARE);
        return status;
    }
    const auto* bytes = static_cast<const uint8_t*>(image);
    uint32_t f = 0, imageFirmware = 0, imageFree = 0;
    if ((status = _PaxSabriGetFlashModuleOffset(handle, PAX_SABRI_MODULE_FIRMWARE, &f)) !=
        PAX_SUCCESS) {
        FlashPrint("Could not get flash module offset.\n");
        return status;
    }
    if ((status = _PaxSabriGetFlashModuleOffsetFromBuffer(handle, PAX_SABRI_MODULE_FIRMWARE, bytes,
                                                          length, &imageFirmware)) != PAX_SUCCESS ||
        (status = _PaxSabriGetFlashModuleOffsetFromBuffer(handle, PAX_SABRI_MODULE_FREE_AREA, bytes,
                                                          length, &imageFree)) != PAX_SUCCESS) {
        FlashPrint("Could not get flash module offset from buffer.\n");
        return status;
    }
    const uint32_t l = std::min(imageFirmware, imageFree);
    uint32_t n = l;
    if (!(f >= l && f - l >= is)) {
        uint32_t fs = 0;
        if ((status = _PaxSabriGetFlashModuleSize(handle, PAX_SABRI_MODULE_FIRMWARE, &fs)) !=
            PAX_SUCCESS) {
            FlashPrint("Could not get flash module size.\n");
            return status;
        }
        n = static_cast<uint32_t>(std::max(uint64_t{f} + fs, uint64_t{l} + is));
        uint32_t flashSize = 0;
        if ((status = PaxGetFlashSize(handle, &flashSize)) != PAX_SUCCESS) {
            FlashPrint("Could not get correct flash size\n");
            return status;
        }
        uint64_t end = uint64_t{n} + is;
        const uint8_t* module = static_cast<const uint8_t*>(firmware);
        const uint16_t mdns = is >= kMdnsByte + 2 ? Word(module, kMdnsByte) : 0;
        if (mdns == 0 || mdns == 0xFFFF)
            FlashPrint("mDNS size is incorrect\n");
        else
            end += mdns;
        if (flashSize < end) {
            FlashPrint("Flash device too small\n");
            return PAX_FLASH_TOO_SMALL;
        }
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "New FW pointer: %x\n", n);
    uint32_t pointer = kWordFreeAreaPointer;
    _PaxSabriGetFlashModulePointer(handle, PAX_SABRI_MODULE_FREE_AREA, &pointer);
    if ((status = PaxWriteEeprom16(handle, pointer, EncodePointer(n))) != PAX_SUCCESS) {
        FlashPrint("New FPA pointer write failed.\n");
        return status;
    }
    if ((status = _PaxSabriUpdateFlashModule(handle, PAX_SABRI_MODULE_FIRMWARE, 0, firmware, is)) !=
        PAX_SUCCESS) {
        ModuleError("Error: Problem updating module %x\n", PAX_SABRI_MODULE_FIRMWARE);
        return status;
    }
    const uint32_t p = n == l ? l + is : l;
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "New FPA pointer: %x\n", p);
    if ((status = PaxWriteEeprom16(handle, pointer, EncodePointer(p))) != PAX_SUCCESS) {
        FlashPrint("Writing FPA pointer failed.\n");
        return status;
    }
    if ((status = PaxWriteEeprom16(handle, kWordFreeAreaSize, static_cast<uint16_t>(is >> 12))) !=
        PAX_SUCCESS) {
        FlashPrint("Writing new FPA size failed.\n");
        return status;
    }
    Progress(progress, romDone ? 70 : 40);
    if (!romDone) {
        if ((status = _PaxSabriUpdateFlashModule(handle, PAX_SABRI_MODULE_OPTION_ROM, 0, rom,
                                                 romSize)) != PAX_SUCCESS) {
            ModuleError("Error: Problem updating module %x\n", PAX_SABRI_MODULE_OPTION_ROM);
            return status;
        }
        Progress(progress, 70);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                     const void* data, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!PaxIsFlashModuleSupported(handle, module)) {
        FlashPrint("Error: Flash module not supported.\n");
        return 1;
    }
    if (data == nullptr || length == 0) return PAX_INVALID_PARAMETER;
    // A write inside a module keeps the rest of it: the module is read, the data put in at the
    // offset, and the whole module written.
    uint32_t total = length;
    if (offset != 0) {
        uint32_t size = 0;
        if (PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS) {
            FlashPrint("Error reading module size.\n");
            return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
        }
        if (offset >= size) {
            FlashPrint("Error: Requested Offset is bigger than BufferSize.\n");
            return PAX_INVALID_PARAMETER;
        }
        total = static_cast<uint32_t>(std::max(uint64_t{size}, uint64_t{offset} + length));
    }
    auto* buffer = static_cast<uint8_t*>(PaxAllocateMemory(total, __FILE__, __LINE__));
    if (buffer == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    PaxStatus status = PAX_SUCCESS;
    if (offset != 0) {
        std::memset(buffer, 0xFF, total);
        status = PaxReadFlashModule(handle, module, 0, buffer, total);
        if (status != PAX_SUCCESS) ModuleError("Error reading module %d.\n", module);
    }
    if (status == PAX_SUCCESS) {
        std::memcpy(buffer + offset, data, length);
        uint32_t target = 0;
        status = _PaxSabriGetFlashModuleOffset(
            handle, module == PAX_SABRI_MODULE_FIRMWARE ? PAX_SABRI_MODULE_FREE_AREA : module,
            &target);
        if (status != PAX_SUCCESS) {
            FlashPrint("Could not get flash module offset.\n");
        } else if ((status = _PaxSabriWriteFlashModule(handle, module, target, buffer, &total)) !=
                   PAX_SUCCESS) {
            ModuleError("Error writing module %d.\n", module);
        }
    }
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: _PaxSabriUpdateFlashModule returned %x\n",
                             status);
    return status;
}

namespace {

// The port's alternate-address slot as it was before the firmware's module was taken. Writing
// the port's MAC address back writes it into that slot too; the slot's own words go back after
// it, so that a shadow RAM the part starts from after a power cut later in the update holds the
// slot as the port had it (most often unset).
struct AlternateSlot {
    uint32_t at = 0;
    uint16_t words[kAltMacWords] = {};
    bool kept = false;
};

AlternateSlot KeepAlternateSlot(PaxAdapterHandle handle) {
    AlternateSlot slot;
    uint16_t pointer = 0;
    if (PaxReadEeprom16(handle, kWordAltMac, &pointer) != PAX_SUCCESS || pointer == 0 ||
        pointer == 0xFFFF)
        return slot;
    const uint32_t port = _PaxGbmGetLanFunctionNumber(handle);
    slot.at = uint32_t{pointer} + (port >= 1 && port <= 3 ? 3 * port : 0);
    slot.kept = true;
    for (uint32_t i = 0; i < kAltMacWords && slot.kept; ++i)
        slot.kept = PaxReadEeprom16(handle, slot.at + i, &slot.words[i]) == PAX_SUCCESS;
    return slot;
}

PaxStatus RestoreAlternateSlot(PaxAdapterHandle handle, const AlternateSlot& slot) {
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < kAltMacWords && slot.kept && status == PAX_SUCCESS; ++i)
        status = PaxWriteEeprom16(handle, slot.at + i, slot.words[i]);
    return status;
}

}  // namespace

PaxStatus _PaxSabriWriteFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                    const uint8_t* data, const uint32_t* length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (data == nullptr || length == nullptr || !PaxIsFlashModuleSupported(handle, module)) {
        FlashPrint("Flash module not supported.\n");
        return 1;
    }
    PaxStatus status = PAX_SUCCESS;
    if (module != PAX_SABRI_MODULE_FIRMWARE) {
        status = PaxWriteFlashRegion(handle, data, *length, offset, nullptr);
        if (status != PAX_SUCCESS) FlashPrint("Writing flash region failed.\n");
    } else {
        FlashPrint("Upgrading EMP Image - redirecting writes to 1st free area\n");
        uint8_t mac[6] = {};
        if ((ReadRegister(handle, kFirmwareUpdate) & kUpdateDone) == 0) {
            FlashPrint("Previous FW update not succeeded.\n");
            status = PAX_FIRMWARE_AUTHENTICATION_FAILED;
        } else {
            FlashPrint("Previous FW update succeeded.\n");
        }
        if (status == PAX_SUCCESS) {
            // A shadow-RAM dump still running (or failed) would write over what the firmware
            // authenticates; the update stops and says so instead of skipping the firmware.
            if ((ReadRegister(handle, kEecd) & kEecdDumpDone) == 0) {
                FlashPrint("Previous EEPROM dump not succeeded.\n");
                status = PAX_FLASH_BUSY;
            } else {
                FlashPrint("Previous EEPROM dump succeeded.\n");
            }
        }
        if (status == PAX_SUCCESS) {
            FlashPrint("Storing current MAC address.\n");
            if ((status = PaxReadMacAddressFromEeprom(handle, 0, mac)) != PAX_SUCCESS)
                FlashPrint("Error: Cannot read MAC address!\n");
        }
        const AlternateSlot slot =
            status == PAX_SUCCESS ? KeepAlternateSlot(handle) : AlternateSlot{};
        if (status == PAX_SUCCESS) {
            FlashPrint("Writing new image to free area\n");
            if ((status = PaxWriteFlashRegion(handle, data, *length, offset, nullptr)) !=
                PAX_SUCCESS)
                FlashPrint("Writing flash region failed.\n");
        }
        if (status == PAX_SUCCESS) {
            FlashPrint("Triggering the update\n");
            const uint32_t control = ReadRegister(handle, kFirmwareUpdate);
            WriteRegister(handle, kFirmwareUpdate, (control | kUpdateStart) & ~kUpdateDone);
            PaxSleepMilliseconds(kAuthenticationStepMs);
            FlashPrint("Waiting for authentication\n");
            uint32_t value = 0;
            bool finished = false;
            for (uint32_t waited = 0; waited < kAuthenticationBudgetMs;
                 waited += kAuthenticationStepMs) {
                value = ReadRegister(handle, kFirmwareUpdate);
                if ((value & kUpdateDone) != 0) {
                    FlashPrint("FW Image authentication finished.\n");
                    finished = true;
                    break;
                }
                PaxSleepMilliseconds(kAuthenticationStepMs);
            }
            if (!finished) {
                FlashPrint("FW authentication timeout.\n");
                status = PAX_FIRMWARE_AUTHENTICATION_TIMEOUT;
            } else if ((value & kUpdateRefused) != 0) {
                FlashPrint("Bad FW image!\n");
                status = PAX_FLASH_IMAGE_AUTHENTICATION_FAILED;
            } else {
                FlashPrint("FW image authenticated.\n");
                FlashPrint("Reverting MAC Address\n");
                status = PaxWriteMacAddressToEeprom(handle, 0, mac);
                if (status == PAX_SUCCESS) status = RestoreAlternateSlot(handle, slot);
                if (status == PAX_SUCCESS) status = PaxUpdateEepromChecksumAndCrc(handle);
            }
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: _PaxSabriWriteFlashModule returned %x\n",
                             status);
    return status;
}

// ---- Internal-NVM parts: verification -----------------------------------------------------------

namespace {

// Shadow-RAM words that the device or the update itself changes.
constexpr uint16_t kUnverifiedWords[] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12,
                                         0x30, 0x31, 0x3F, 0x40, 0x41};

bool Unverified(uint32_t word, uint16_t configArea, uint16_t altMac) {
    for (uint16_t w : kUnverifiedWords)
        if (w == word) return true;
    if (configArea != 0xFFFF && word >= configArea &&
        word < uint32_t{configArea} + kConfigAreaWords)
        return true;
    return altMac != 0xFFFF && word >= altMac && word < uint32_t{altMac} + kAltMacWords;
}

struct Verifier {
    PaxAdapterHandle handle;
    const uint8_t* image;
    uint32_t length;
    uint32_t* mismatch;
    PaxProgressCallback progress;

    PaxStatus Fail(uint32_t at, PaxStatus status, const char* text) const {
        if (mismatch != nullptr) *mismatch = at;
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, text, at);
        return status;
    }
    void Report(uint32_t at) const {
        if (at % 1000 == 0 && progress != nullptr && length != 0)
            progress(static_cast<uint32_t>(uint64_t{at} * 100 / length));
    }
    // Flash bytes [flashAt, flashAt + count) against image bytes from imageAt; a difference gives
    // `differs`.
    PaxStatus Compare(uint32_t flashAt, uint32_t imageAt, uint32_t count, PaxStatus differs) const {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t byte = 0;
            if (PaxReadFlash8(handle, flashAt + i, &byte) != PAX_SUCCESS)
                return Fail(flashAt + i, PAX_FLASH_READ_FAILED,
                            "Flash read error at offset 0x%x\n");
            if (byte != image[imageAt + i])
                return Fail(flashAt + i, differs, "Flash verify error at offset 0x%x\n");
            Report(flashAt + i);
        }
        return PAX_SUCCESS;
    }
};

}  // namespace

PaxStatus _PaxSabriVerifyFlash(PaxAdapterHandle handle, uint32_t start, const void* image,
                               uint32_t length, uint32_t* mismatchOffset,
                               PaxProgressCallback progress) {
    (void)start;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const Verifier v{handle, static_cast<const uint8_t*>(image), length, mismatchOffset, progress};
    // Every area the comparison reads from the image must lie inside it.
    if (length < PAX_SABRI_OPTION_ROM_OFFSET) {
        FlashPrint("Image is too short for the flash modules.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    uint16_t configArea = 0xFFFF, altMac = 0xFFFF;
    if (!ReadWord(handle, kWordConfigArea, &configArea))
        return v.Fail(kWordConfigArea, PAX_FLASH_READ_FAILED, "Flash read error at offset 0x%x\n");
    if (!ReadWord(handle, kWordAltMac, &altMac))
        return v.Fail(kWordAltMac, PAX_FLASH_READ_FAILED, "Flash read error at offset 0x%x\n");
    uint32_t s = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, PAX_SABRI_MODULE_SHADOW_RAM, &s);
    if (status != PAX_SUCCESS) {
        FlashPrint("Error reading flash Shadow Ram module siz\n");
        return status;
    }
    uint16_t bankWord = 0;
    if (PaxReadFlash16(handle, kFlashBankWordByte, &bankWord) != PAX_SUCCESS)
        return v.Fail(kFlashBankWordByte, PAX_FLASH_READ_FAILED,
                      "Flash read error at offset 0x%x\n");
    const uint32_t flashBank = (bankWord >> 14) == 1 ? 0 : s;
    const uint32_t imageBank = (v.image[kBankSignatureByte] >> 6) == 1 ? 0 : s;
    if (uint64_t{imageBank} + s > length) {
        FlashPrint("Image is too short for the flash modules.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    for (uint32_t i = 0; i < s; ++i) {
        if (Unverified(i / 2, configArea, altMac)) continue;
        status = v.Compare(i + flashBank, i + imageBank, 1, PAX_FLASH_READ_FAILED);
        if (status != PAX_SUCCESS) return status;
    }
    uint16_t freeWord = 0, firmwareWord = 0;
    uint32_t freeArea = 0, firmware = 0;
    const struct {
        uint16_t index;
        uint16_t* word;
        uint32_t* offset;
    } pointers[] = {{kWordFreeAreaPointer, &freeWord, &freeArea},
                    {kWordFirmwarePointer, &firmwareWord, &firmware}};
    for (const auto& p : pointers) {
        if (!ReadWord(handle, p.index, p.word))
            return v.Fail(p.index, PAX_FLASH_READ_FAILED, "Eeprom read error at offset 0x%x\n");
        if (*p.word == 0xFFFF)
            return v.Fail(p.index, PAX_FLASH_READ_FAILED, "Shadow RAM FW pointer corrupted!\n");
        DecodePointer(*p.word, p.offset);
    }
    if (freeArea == PAX_SABRI_OPTION_ROM_OFFSET || firmware == PAX_SABRI_OPTION_ROM_OFFSET) {
        FlashPrint("Option ROM not present in Flash ");
    } else {
        uint32_t deviceRom = 0, imageRom = 0;
        if ((status = PaxGetFlashModuleSize(handle, PAX_SABRI_MODULE_OPTION_ROM, &deviceRom)) !=
            PAX_SUCCESS) {
            FlashPrint("Error reading flash module size!\n");
            return status;
        }
        if ((status = PaxGetFlashModuleSizeFromBuffer(handle, PAX_SABRI_MODULE_OPTION_ROM, image,
                                                      length, &imageRom)) != PAX_SUCCESS) {
            FlashPrint("Error reading flash module size from buffer!\n");
            return status;
        }
        if (imageRom != 0 && imageRom != deviceRom)
            return v.Fail(PAX_SABRI_OPTION_ROM_OFFSET, 1,
                          "Option ROM in file has different size than Option ROM in NVM!\n");
        if (uint64_t{PAX_SABRI_OPTION_ROM_OFFSET} + imageRom > length) {
            FlashPrint("Image is too short for the flash modules.\n");
            return PAX_FLASH_IMAGE_BAD;
        }
        status = v.Compare(PAX_SABRI_OPTION_ROM_OFFSET, PAX_SABRI_OPTION_ROM_OFFSET, imageRom, 1);
        if (status != PAX_SUCCESS) return status;
    }
    uint32_t imageFirmware = 0, firmwareSize = 0;
    if (!DecodePointer(Word(v.image, 2 * kWordFirmwarePointer), &imageFirmware)) {
        FlashPrint("Image is too short for the flash modules.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    if ((status = PaxGetFlashModuleSize(handle, PAX_SABRI_MODULE_FIRMWARE, &firmwareSize)) !=
        PAX_SUCCESS) {
        FlashPrint("Error reading FLASH FW module size");
        return status;
    }
    if (uint64_t{imageFirmware} + firmwareSize > length) {
        FlashPrint("Image is too short for the flash modules.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    status = v.Compare(firmware, imageFirmware, firmwareSize, 1);
    if (status != PAX_SUCCESS) return status;
    Progress(progress, 100);
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t length,
                             uint32_t* reason, uint32_t* mismatchOffset,
                             PaxProgressCallback progress) {
    (void)reason;
    return _PaxSabriVerifyFlash(handle, 0, image, length, mismatchOffset, progress);
}

// ---- Internal-NVM parts: OTP --------------------------------------------------------------------

namespace {

constexpr uint8_t kOtpUnitBytes = 4;
constexpr uint16_t kOtpUnits = 64;
constexpr uint8_t kOtpUnitsPerLock = 2;
constexpr uint32_t kOtpBitUs = 10;
constexpr uint32_t kOtpPollUs = 5;
constexpr uint32_t kOtpAttempts = 10;
constexpr uint32_t kOtpReadyMask = 0x5;
constexpr uint32_t kSrwrPolls = 100;

uint32_t UnitRegister(uint32_t offset) {
    return GQB_SABRI_INVM_DATA + 4 * (offset / 4);
}

uint32_t LockIndex(PaxAdapterHandle handle, uint32_t offset) {
    const PaxOtpInfo& otp = AdapterOf(handle)->OtpInfo;
    const uint32_t block = uint32_t{otp.BytesPerWord} * otp.WordsPerLockBit;
    return offset / (block != 0 ? block : kOtpUnitBytes * kOtpUnitsPerLock);
}

// Waits until the OTP is ready and reports no error; false when the budget is spent.
bool OtpReady(PaxAdapterHandle handle, uint32_t budgetUs) {
    for (uint32_t waited = 0;; waited += kOtpPollUs) {
        if ((ReadRegister(handle, GQB_SABRI_OTP_CONTROL) & kOtpReadyMask) == 1) return true;
        if (waited >= budgetUs) return false;
        PaxSleepMicroseconds(kOtpPollUs);
    }
}

uint32_t UnitBudgetUs(PaxAdapterHandle handle) {
    return AdapterOf(handle)->OtpInfo.ProgramTiming * 32 * 12 / 10;
}

}  // namespace

PaxStatus _PaxSabriInitializeOtp(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxOtpInfo& otp = AdapterOf(handle)->OtpInfo;
    otp.BytesPerWord = kOtpUnitBytes;
    otp.WordCount = kOtpUnits;
    otp.WordsPerLockBit = kOtpUnitsPerLock;
    otp.ProgramTiming = kOtpBitUs;
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                         "_PaxSabriInitializeOtp:\n\tAccessUnitSizeInBytes\t\t= %08X\n\t"
                         "AccessUnitsPerLockBit\t\t=%08X\n\tSizeInAccessUnits\t\t= %08X\n\t"
                         "OneBitWriteTimeoutUs\t\t=%08X\n\n",
                         otp.BytesPerWord, otp.WordsPerLockBit, otp.WordCount, otp.ProgramTiming);
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriIsOtpAvailable(PaxAdapterHandle handle, bool* available) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (available == nullptr) return 1;
    *available = true;
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriReadOtp32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return 1;
    PaxStatus status = PaxReadMacRegister32(handle, UnitRegister(offset), value);
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                         "_PaxSabriReadOtp32:\n\tByteOffset\t\t= %08X\n\t*Buffer\t\t=%08X\n\n",
                         offset, *value);
    return status;
}

PaxStatus _PaxSabriWriteOtp32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t budget = UnitBudgetUs(handle);
    WriteRegister(handle, GQB_SABRI_OTP_CONTROL, GQB_SABRI_OTP_UNLOCK);
    PaxStatus status = PAX_OTP_ACCESS_FAILED;
    uint32_t current = 0;
    for (uint32_t attempt = 0; attempt < kOtpAttempts; ++attempt) {
        if (PaxReadOtp32(handle, offset, &current) == PAX_SUCCESS && current == value) {
            status = PAX_SUCCESS;
            break;
        }
        if (!OtpReady(handle, budget)) break;
        WriteRegister(handle, UnitRegister(offset), value);
        if (!OtpReady(handle, budget)) break;
    }
    WriteRegister(handle, GQB_SABRI_OTP_CONTROL, 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "_PaxSabriWriteOtp32:\t%s\n\tByteOffset\t\t= %08X\n\tBuffer\t\t=%08X\n"
                             "\t\tReg32Value\t\t=%08X\n\n",
                             PaxGetStatusCodeText(status), offset, value, current);
    return status;
}

PaxStatus _PaxSabriGetOtpLockBit(PaxAdapterHandle handle, uint32_t offset, bool* lockBit) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (lockBit == nullptr) return 1;
    const uint32_t index = LockIndex(handle, offset);
    *lockBit = (ReadRegister(handle, GQB_SABRI_OTP_LOCK + 4 * index) & 0x1) != 0;
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                         "_PaxSabriGetOtpLockBit:\n\tLockBitIndex\t\t= %08X\n\t*LockBit\t\t=%08X\n",
                         index, *lockBit ? 1u : 0u);
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriSetOtpLockBit(PaxAdapterHandle handle, uint32_t offset, bool lockBit) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t index = LockIndex(handle, offset);
    uint32_t budget = UnitBudgetUs(handle);
    WriteRegister(handle, GQB_SABRI_OTP_CONTROL, GQB_SABRI_OTP_UNLOCK);
    PaxStatus status = PAX_OTP_ACCESS_FAILED;
    for (uint32_t attempt = 0; attempt < kOtpAttempts; ++attempt) {
        bool current = false;
        if (PaxGetOtpLockBit(handle, offset, &current) == PAX_SUCCESS && current == lockBit) {
            status = PAX_SUCCESS;
            break;
        }
        if (!OtpReady(handle, budget)) break;
        WriteRegister(handle, GQB_SABRI_OTP_LOCK + 4 * index, lockBit ? 1u : 0u);
        budget = AdapterOf(handle)->OtpInfo.ProgramTiming * 12 / 10;
        if (!OtpReady(handle, budget)) break;
    }
    WriteRegister(handle, GQB_SABRI_OTP_CONTROL, 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "_PaxSabriSetOtpLockBit:\t%s\n\tLockBitIndex\t\t= %08X\n\tLockBit\t\t"
                             "=%08X\n\t\tReg32Value\t\t=%08X\n\n",
                             PaxGetStatusCodeText(status), index, lockBit ? 1u : 0u, 0u);
    return status;
}

PaxStatus _PaxSabriGetOtpProtectionStatus(PaxAdapterHandle handle, uint32_t* enabled) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (enabled == nullptr) return 1;
    *enabled = ReadRegister(handle, GQB_SABRI_OTP_PROTECTION) & 0x1;
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                         "_PaxSabriGetOtpProtectionStatus:\n\tProtectingEnabled\t\t= %08X\n",
                         *enabled);
    return PAX_SUCCESS;
}

namespace {

PaxStatus WriteShadowWord(PaxAdapterHandle handle, uint32_t address, uint16_t value) {
    WriteRegister(handle, GQB_SABRI_SRWR, address << 2 | uint32_t{value} << 16 | 1);
    for (uint32_t i = 0; i < kSrwrPolls; ++i) {
        if ((ReadRegister(handle, GQB_SABRI_SRWR) & 0x2) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(kOtpPollUs);
    }
    // A word the part never confirms is a timeout: reported as an invalid adapter handle, the
    // failure would send whoever reads the log after the wrong cause.
    return PAX_TIMEOUT_ERROR;
}

}  // namespace

PaxStatus _PaxSabriMirrorOtpToShadowRam(PaxAdapterHandle handle, const uint8_t* data,
                                        uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t words = length / 2;
    if (words > kShadowWords || (data == nullptr && words != 0)) return 1;
    // Word by word, the data first and the rest of the shadow RAM cleared behind it, so that a
    // failure never leaves the shadow RAM blank before its words arrived.
    for (uint32_t w = 0; w < kShadowWords; ++w) {
        const uint16_t value = w < words ? Word(data, 2 * w) : 0;
        PaxStatus status = WriteShadowWord(handle, w, value);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}
