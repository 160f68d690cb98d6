// Verification of what was written: a whole flash image compared byte by byte with the flash,
// and one NVM module of a combined image compared with the module read back from flash.
#include "pax/src/paxverify.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr const char* kModuleVerify = "_PaxGenericVerifyNvmModule";

void SetMismatch(uint32_t* mismatch, uint32_t offset) {
    if (mismatch != nullptr) *mismatch = offset;
}

}  // namespace

PaxStatus PaxGenericVerifyFlash(PaxAdapterHandle handle, uint32_t start, const void* image,
                                uint32_t size, uint32_t* mismatchOffset,
                                PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    uint32_t reachable = 0;
    PaxGetFlashSize(handle, &reachable);
    if (adapter->Flash.FlashChipSize < size) return PAX_FLASH_TOO_SMALL;

    uint32_t skip = 0;
    PaxSlotGetFlashVerifySkip skipSlot = adapter->Slots.GetFlashVerifySkip;
    PaxStatus status = skipSlot != nullptr ? skipSlot(handle, &skip) : PAX_NOT_IMPLEMENTED;
    if (status == PAX_NOT_IMPLEMENTED)
        skip = 0;
    else if (status != PAX_SUCCESS)
        return status;
    const uint64_t first = static_cast<uint64_t>(skip) + start;

    // Ownership the caller already held stays with it: releasing it at the end of the byte
    // phase would take the flash from a caller that nests this comparison in its own ownership.
    const bool held =
        adapter->Flash.ReadOwnershipHeld != 0 || adapter->Flash.WriteOwnershipHeld != 0;
    status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) return status;
    status = PAX_SUCCESS;
    uint64_t i = first;
    for (; i < size && i < reachable; ++i) {
        const uint32_t offset = static_cast<uint32_t>(i);
        if (progress != nullptr && offset % 1000 == 0)
            progress(static_cast<uint32_t>(i * 100 / size));
        uint8_t value = 0;
        if (PaxReadFlash8(handle, offset, &value) != PAX_SUCCESS) {
            SetMismatch(mismatchOffset, offset);
            status = PAX_FLASH_READ_FAILED;
            break;
        }
        if (value != bytes[offset]) {
            SetMismatch(mismatchOffset, offset);
            status = PAX_FLASH_IMAGE_BAD;
            break;
        }
    }
    if (!held) PaxReleaseFlashOwnership(handle);

    // What byte reads do not reach is read bit-banged in one command. It starts at the first
    // byte compared when that lies beyond the byte reads' reach: the skipped bytes are never
    // compared.
    const uint64_t tailStart = first > reachable ? first : reachable;
    if (status == PAX_SUCCESS && size > tailStart) {
        const uint32_t tailLength = static_cast<uint32_t>(size - tailStart);
        auto* tail = static_cast<uint8_t*>(PaxAllocateMemory(tailLength, __FILE__, __LINE__));
        if (tail == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
        const uint32_t percent = static_cast<uint32_t>(i * 100 / size);
        if (PaxSerialReadFlashImageFromOffset(handle, tailLength, tail,
                                              static_cast<uint32_t>(tailStart), progress,
                                              percent) != PAX_SUCCESS) {
            SetMismatch(mismatchOffset, static_cast<uint32_t>(i));
            status = PAX_FLASH_READ_FAILED;
        } else {
            for (uint32_t k = 0; k < tailLength; ++k) {
                if (tail[k] != bytes[tailStart + k]) {
                    SetMismatch(mismatchOffset, static_cast<uint32_t>(tailStart + k));
                    status = PAX_FLASH_IMAGE_BAD;
                    break;
                }
            }
        }
        PaxFreeAllocatedMemory(tail, __FILE__, __LINE__);
    }
    if (progress != nullptr && status == PAX_SUCCESS) progress(100);
    return status;
}

PaxStatus _PaxGenericVerifyNvmModule(PaxAdapterHandle handle, const void* image, uint32_t size,
                                     uint32_t module, uint32_t* mismatchOffset,
                                     PaxProgressCallback8 progress) {
    if (handle == nullptr || image == nullptr || size == 0 || mismatchOffset == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "%s: Error: Invalid parameter\n", kModuleVerify);
        return PAX_INVALID_PARAMETER;
    }
    if (!PaxIsFlashModuleSupported(handle, module)) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "%s: Error: Module %d is not supported\n",
                             kModuleVerify, module);
        return PAX_WRONG_MODULE_FOR_DEVICE;
    }
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, module, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: Unable to get module size\n");
        return status;
    }
    const void* moduleData = nullptr;
    uint32_t moduleSize = 0;
    status = PaxGetModuleFromComboImage(handle, module, image, size, &moduleData, &moduleSize);
    if (status != PAX_SUCCESS) {
        if (status == PAX_FLASH_REGION_EMPTY)
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "%s: Error 0x%X - Empty module %d pointer\n",
                                 kModuleVerify, status, module);
        else
            PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                                 "%s: Error 0x%X - Problem getting module %d from combo image\n",
                                 kModuleVerify, status, module);
        return status;
    }
    if (moduleSize != flashSize) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "%s: Error: Mismatch between sizes of module %d in flash (%d bytes) "
                             "and file (%d bytes)\n",
                             kModuleVerify, module, flashSize, moduleSize);
        return PAX_EEPROM_SIZE_INCORRECT;
    }
    if (moduleSize == 0) return PAX_SUCCESS;
    auto* fromFlash = static_cast<uint8_t*>(PaxAllocateMemory(moduleSize, __FILE__, __LINE__));
    if (fromFlash == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "%s: Error: Unable to allocate ModuleBufferFromFlash memory\n",
                             kModuleVerify);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    status = PaxReadFlashModule(handle, module, 0, fromFlash, moduleSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "%s: Error 0x%X - read module %d failed\n",
                             kModuleVerify, status, module);
        PaxFreeAllocatedMemory(fromFlash, __FILE__, __LINE__);
        return status;
    }
    const auto* expected = static_cast<const uint8_t*>(moduleData);
    // Progress every tenth of the module; a module shorter than ten bytes reports every byte.
    const uint32_t step = moduleSize / 10 != 0 ? moduleSize / 10 : 1;
    for (uint32_t i = 0; i < moduleSize; ++i) {
        if (progress != nullptr && i % step == 0)
            progress(static_cast<uint8_t>(static_cast<uint64_t>(i + 1) * 100 / moduleSize));
        if (fromFlash[i] != expected[i]) {
            *mismatchOffset = i;
            PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                                 "%s: Error 0x%X - module %d verification failed on offset 0x%X\n",
                                 kModuleVerify, PAX_FLASH_IMAGE_BAD, module, i);
            status = PAX_FLASH_IMAGE_BAD;
            break;
        }
    }
    PaxFreeAllocatedMemory(fromFlash, __FILE__, __LINE__);
    return status;
}
