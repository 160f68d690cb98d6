// The generic whole-image operations of the slot table: write a complete flash image, write a
// region, write a combined image module by module, read the flash, and verify the NVM against
// an image module by module. They choose the low-level method from FlashInfo: the byte-wide
// algorithms by flash id, otherwise the serial erase and programming.
#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

namespace {

constexpr uint32_t kEraseTries = 10;
constexpr uint32_t kLastModule = 21;
constexpr uint32_t kUnverifiedModule = 16;
constexpr uint32_t kShadowRamModule = 0;
constexpr uint32_t kSkippableModule = 7;
constexpr uint32_t kSharedImageMinimum = 0x100000;
constexpr uint32_t kShadowRamKind = 2;
constexpr uint32_t kOwnershipChunk = 4096;

// The supported flash modules from `first` to 21 (leaving out `skip`), in ascending order.
uint32_t SupportedModules(PaxAdapterHandle handle, uint32_t first, uint32_t skip,
                          uint32_t (&modules)[kLastModule + 1]) {
    uint32_t count = 0;
    for (uint32_t module = first; module <= kLastModule; ++module)
        if (module != skip && PaxIsFlashModuleSupported(handle, module)) modules[count++] = module;
    return count;
}

uint16_t* WordCopy(const uint8_t* bytes, uint32_t words) {
    auto* buffer = static_cast<uint16_t*>(
        PaxAllocateMemory(words * static_cast<uint32_t>(sizeof(uint16_t)), __FILE__, __LINE__));
    if (buffer == nullptr) return nullptr;
    for (uint32_t i = 0; i < words; ++i)
        buffer[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return buffer;
}

}  // namespace

PaxStatus PaxGenericWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                    PaxProgressCallback progress) {
    return PaxGenericWriteFlashImageEx(handle, image, length, PAX_FLASH_FLAG_NO_MAC_KEEP, progress);
}

PaxStatus PaxGenericWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t length,
                                      uint32_t flags, PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "ERROR: Invalid adapter handle.\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    if ((flags & PAX_FLASH_FLAG_NO_MAC_KEEP) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "MAC address preservation not supported in generic function.\n");
        return PAX_NOT_IMPLEMENTED;
    }
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    uint32_t size = 0;
    PaxGetFlashSize(handle, &size);
    if (flash.FlashPartValid == 1) size = flash.FlashChipSize;
    if (image == nullptr || length > size) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "ERROR: Bad flash image.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    PaxStatus status;
    if ((flags & PAX_FLASH_FLAG_ERASED) == 0) {
        // A byte-wide part has no row: the erase then runs through the EraseFlashImage slot.
        status = PAX_SUCCESS;
        for (uint32_t attempt = 0; attempt < kEraseTries; ++attempt) {
            status = _PaxSerialFlashEraseByOpcode(handle, length);
            if (status == PAX_SUCCESS) break;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "ERROR: Flash erase failed\n");
            return status;
        }
        PaxSleepMicroseconds(100);
    }
    uint8_t ignored = 0;
    PaxReadFlash8(handle, 0, &ignored);
    PaxFlashWriteEnable(handle);
    const auto* data = static_cast<const uint8_t*>(image);
    switch (_PaxGetParallelFlashScheme(flash.FlashId)) {
        case PAX_PARALLEL_PROGRAM_VERIFY:
            status = _PaxParallelFlashProgramVerify(handle, data, length, progress);
            break;
        case PAX_PARALLEL_JEDEC_BYTE:
            status = _PaxParallelFlashByteWrite(handle, data, length, progress);
            break;
        case PAX_PARALLEL_JEDEC_PAGE:
            status = _PaxParallelFlashPageWrite(handle, data, length, progress);
            break;
        default:
            status = _PaxSerialFlashWriteImage(handle, data, length, 0, progress);
            break;
    }
    PaxFlashWriteDisable(handle);
    return status;
}

PaxStatus PaxGenericWriteFlashRegion(PaxAdapterHandle handle, const void* image, uint32_t length,
                                     uint32_t offset, PaxProgressCallback progress) {
    return PaxGenericWriteFlashRegionEx(handle, image, length, offset, 0, progress);
}

PaxStatus PaxGenericWriteFlashRegionEx(PaxAdapterHandle handle, const void* image, uint32_t length,
                                       uint32_t offset, uint32_t flags,
                                       PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    if (flash.FlashPartValid != 1) return PAX_NOT_IMPLEMENTED;
    const uint32_t size = flash.FlashChipSize;
    if (offset > size) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Incorrect Region Offset 0x%X\n", offset);
        return PAX_FLASH_INDEX_OUT_OF_RANGE;
    }
    if (image == nullptr || length > size - offset) return PAX_FLASH_IMAGE_BAD;
    uint32_t sector = flash.FlashPart.SmallSectorSize;
    if (sector == 0) sector = flash.FlashPart.LargeSectorSize;
    if (sector == 0 && offset != 0) {
        PaxPrintDebugMessage(
            PAX_DEBUG_FLASH,
            "Flash sector erase not supported on this hardware.  Unable to program "
            "flash at region offset 0x%X\n",
            offset);
        return PAX_FLASH_INDEX_OUT_OF_RANGE;
    }
    if (sector != 0 && offset % sector != 0) {
        PaxPrintDebugMessage(
            PAX_DEBUG_FLASH,
            "Flash region offset does not align to Flash sector size.  Sector size "
            "= 0x%X and requested Region Offset = 0x%X\n",
            sector, offset);
        return PAX_FLASH_INDEX_OUT_OF_RANGE;
    }
    PaxStatus status;
    if ((flags & PAX_FLASH_FLAG_ERASED) == 0) {
        status = PAX_SUCCESS;
        for (uint32_t attempt = 0; attempt < kEraseTries; ++attempt) {
            status = PaxEraseFlashRegion(handle, offset, length);
            if (status == PAX_SUCCESS) break;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash erase error\n");
            return status;
        }
        PaxSleepMicroseconds(100);
    }
    uint8_t ignored = 0;
    PaxReadFlash8(handle, 0, &ignored);
    PaxFlashWriteEnable(handle);
    status = _PaxSerialFlashWriteImage(handle, static_cast<const uint8_t*>(image), length, offset,
                                       progress);
    PaxFlashWriteDisable(handle);
    return status;
}

PaxStatus PaxGenericWriteSharedFlashImage(PaxAdapterHandle handle, const void* image,
                                          uint32_t length, PaxProgressCallback progress) {
    return PaxGenericWriteSharedFlashImageEx(handle, image, length, 0, progress);
}

PaxStatus PaxGenericWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                            uint32_t length, uint32_t flags,
                                            PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering PaxGenericWriteSharedFlashImageEx. \n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const PaxEepromInfo* eeprom = PaxGetEepromInfo(handle);
    if (eeprom != nullptr && eeprom->Kind != kShadowRamKind) return PAX_NOT_IMPLEMENTED;
    uint32_t flashSize = 0;
    PaxGetFlashSize(handle, &flashSize);
    if (length < kSharedImageMinimum || length > flashSize) return PAX_FLASH_IMAGE_BAD;

    // The caller's image gets its EEPROM CRC updated in place: the module writes below take
    // their data from it.
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(image));
    const uint32_t words = length / 2;
    uint16_t* imageWords = WordCopy(bytes, words);
    if (imageWords == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    PaxStatus status = PaxUpdateEepromCrc(handle, imageWords, words);
    if (status != PAX_SUCCESS) {
        PaxFreeAllocatedMemory(imageWords, __FILE__, __LINE__);
        return status;
    }
    for (uint32_t i = 0; i < words; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(imageWords[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(imageWords[i] >> 8);
    }

    uint32_t modules[kLastModule + 1];
    const uint32_t count = SupportedModules(handle, 0, kLastModule + 1, modules);
    uint16_t* shadowRam = nullptr;
    for (uint32_t position = 0; position < count; ++position) {
        const uint32_t module = modules[position];
        if (progress != nullptr) progress(position * 100 / count);
        const void* moduleData = nullptr;
        uint32_t moduleSize = 0;
        status =
            PaxGetModuleFromComboImage(handle, module, image, length, &moduleData, &moduleSize);
        if (status != PAX_SUCCESS) break;
        if (module == kShadowRamModule) {
            shadowRam = WordCopy(static_cast<const uint8_t*>(moduleData), moduleSize / 2);
            if (shadowRam == nullptr) {
                status = PAX_RESOURCE_ALLOCATION_FAILED;
                break;
            }
            const uint8_t keep = (flags & PAX_FLASH_FLAG_KEEP_CONFIG) != 0 ? 1 : 0;
            status =
                PaxWriteSharedShadowRamImage(handle, shadowRam, moduleSize / 2, keep, 1, nullptr);
        } else if (module == kSkippableModule && (flags & PAX_FLASH_FLAG_SKIP_MODULE7) != 0) {
            continue;
        } else {
            status = PaxUpdateFlashModule(handle, module, moduleData, moduleSize);
        }
        if (status != PAX_SUCCESS) break;
    }
    if (progress != nullptr) progress(100);
    if (shadowRam != nullptr) PaxFreeAllocatedMemory(shadowRam, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(imageWords, __FILE__, __LINE__);
    return status;
}

PaxStatus PaxMemReadFlashImageWithSemaphore(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                            PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering PaxMemReadFlashImageWithSemaphore\n");
    if (!PAX_VALID_HANDLE(handle) ||
        PaxGetAdapterStructure(handle)->Flash.FlashAddress == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash not mapped!");
        return PAX_INVALID_PARAMETER;
    }
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    PaxGetFlashSize(handle, &size);
    if (buffer == nullptr || *length < size) {
        *length = size;
        return PAX_NOT_ENOUGH_SPACE;
    }
    const uint32_t chip = PaxGetAdapterStructure(handle)->Flash.FlashChipSize;
    if (*length > chip) {
        *length = chip;
        return PAX_INVALID_PARAMETER;
    }
    return PaxMemReadFlashData(handle, 0, *length, buffer, progress);
}

PaxStatus PaxMemReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t length,
                              void* buffer, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering PaxMemReadFlashData\n");
    if (!PAX_VALID_HANDLE(handle)) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Invalid adapter handle!");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    if (buffer == nullptr || static_cast<uint64_t>(offset) + length > flash.FlashChipSize) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Trying to read beyond flash size!");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t window = 0;
    PaxStatus status = PaxGetFlashSize(handle, &window);
    if (status != PAX_SUCCESS) return status;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (flash.FlashAddress == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash not mapped! Using bit-banging.");
        return PaxSerialReadFlashImageFromOffset(handle, length, bytes, offset, progress, 0);
    }
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    const uint64_t windowEnd = end < window ? end : window;
    const uint64_t restStart = offset > window ? offset : window;

    status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) return status;
    uint32_t read = 0;
    for (uint64_t at = offset; at < windowEnd; ++at, ++read) {
        if (read != 0 && read % kOwnershipChunk == 0) {
            if (progress != nullptr)
                progress(static_cast<uint32_t>(static_cast<uint64_t>(read) * 100 / length));
            // Firmware that shares the flash gets it between chunks.
            PaxReleaseFlashOwnership(handle);
            PaxSleepMilliseconds(5);
            status = PaxAcquireFlashOwnership(handle, false);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                     "Lost flash access!\n");
                break;
            }
        }
        status = PaxMemReadFlash8(handle, static_cast<uint32_t>(at), &bytes[read]);
        if (status != PAX_SUCCESS) break;
    }
    PaxReleaseFlashOwnership(handle);
    if (status == PAX_SUCCESS && restStart < end) {
        const uint32_t start = static_cast<uint32_t>(static_cast<uint64_t>(read) * 100 / length);
        status = PaxSerialReadFlashImageFromOffset(
            handle, static_cast<uint32_t>(end - restStart), bytes + (restStart - offset),
            static_cast<uint32_t>(restStart), progress, start);
    }
    return status;
}

PaxStatus PaxGenericVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t length,
                              uint32_t* failedModule, uint32_t* mismatchOffset,
                              PaxProgressCallback progress) {
    uint32_t modules[kLastModule + 1];
    const uint32_t count = SupportedModules(handle, 1, kUnverifiedModule, modules);
    for (uint32_t position = 0; position < count; ++position) {
        const uint32_t module = modules[position];
        uint32_t size = 0;
        PaxStatus status = PaxGetFlashModuleSize(handle, module, &size);
        if (status != PAX_SUCCESS) return status;
        status = _PaxGenericVerifyNvmModule(handle, image, length, module, mismatchOffset, nullptr);
        if (status != PAX_SUCCESS) {
            if (failedModule != nullptr) *failedModule = module;
            PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                                 "%s: Error 0x%X - module %d verification failed\n",
                                 "PaxGenericVerifyNvm", status, module);
            return status;
        }
        if (progress != nullptr) progress((position + 1) * 100 / count);
    }
    return PAX_SUCCESS;
}
