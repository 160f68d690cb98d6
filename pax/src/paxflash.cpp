// The flash public functions that do more than call their slot: flash ownership with the
// adapter's own record of what this process holds, the chip size, the module read, the
// restrictions of the one serial part that the region erase and the image writers cannot
// handle whole, and the combined EEPROM checksum update.
#include "pax/src/paxflash.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// The region erase of the S25FL128S reaches only its first 128 KiB of small sectors.
constexpr uint32_t kS25fl128sEraseLimit = 0x20000;

// The flash id as PaxGetFlashInfo reports it; its failure is the caller's answer.
PaxStatus FlashIdOf(PaxAdapterHandle handle, uint16_t* id) {
    FlashInfo info{};
    PaxStatus status = PaxGetFlashInfo(handle, &info);
    if (status != PAX_SUCCESS) return status;
    *id = info.FlashId;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus PaxAcquireFlashOwnership(PaxAdapterHandle handle, bool write) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering PaxAcquireFlashOwnership\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    uint8_t held = write ? flash.WriteOwnershipHeld : flash.ReadOwnershipHeld;
    uint8_t other = write ? flash.ReadOwnershipHeld : flash.WriteOwnershipHeld;
    if (held != 0) {
        // Callers nest ownership; the inner request is already satisfied.
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Warning! Trying to reacquire flash ownership!\n");
        return PAX_SUCCESS;
    }
    if (other != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Warning! Trying to reacquire flash ownership!\n");
        PaxReleaseFlashOwnership(handle);
    }
    PaxSlotAcquireFlashOwnership slot = _PaxGetDispatchSlots(handle)->AcquireFlashOwnership;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus status = slot(handle, write);
    if (status == PAX_SUCCESS) {
        if (write)
            flash.WriteOwnershipHeld = 1;
        else
            flash.ReadOwnershipHeld = 1;
    }
    return status;
}

PaxStatus PaxReleaseFlashOwnership(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering PaxReleaseFlashOwnership\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    if (flash.ReadOwnershipHeld == 0 && flash.WriteOwnershipHeld == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Warning! Trying to release flash ownership that was not acquired!\n");
        return PAX_SUCCESS;
    }
    PaxSlotReleaseFlashOwnership slot = _PaxGetDispatchSlots(handle)->ReleaseFlashOwnership;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus status = slot(handle);
    if (status == PAX_SUCCESS) {
        flash.ReadOwnershipHeld = 0;
        flash.WriteOwnershipHeld = 0;
    }
    return status;
}

PaxStatus PaxGetFlashChipSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_SUCCESS;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    *size = flash.FlashChipSize;
    return PaxGetFlashIdInfo(flash.FlashId, nullptr);
}

PaxStatus PaxReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                             void* buffer, uint32_t size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!PaxIsFlashModuleSupported(handle, module)) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Error: Flash Module %d is not supported by this device.\n", module);
        return PAX_WRONG_MODULE_FOR_DEVICE;
    }
    if (buffer == nullptr || size == 0) return PAX_INVALID_PARAMETER;
    PaxSlotReadFlashModule slot = _PaxGetDispatchSlots(handle)->ReadFlashModule;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, module, offset, buffer, size);
}

PaxStatus PaxEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint16_t id = 0;
    PaxStatus status = FlashIdOf(handle, &id);
    if (status != PAX_SUCCESS) return status;
    if (id == PAX_FLASH_ID_S25FL128S &&
        static_cast<uint64_t>(offset) + length > kS25fl128sEraseLimit)
        return PAX_FLASH_INDEX_OUT_OF_RANGE;
    PaxSlotEraseFlashRegion slot = _PaxGetDispatchSlots(handle)->EraseFlashRegion;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    return slot(handle, offset, length);
}

PaxStatus PaxWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                     uint32_t preserveFlags, PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint16_t id = 0;
    PaxStatus status = FlashIdOf(handle, &id);
    if (status != PAX_SUCCESS) return status;
    if (id == PAX_FLASH_ID_S25FL128S) return PAX_FLASH_CHIP_NOT_SUPPORTED;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    PaxSlotWriteSharedFlashImageEx slot = _PaxGetDispatchSlots(handle)->WriteSharedFlashImageEx;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    status = slot(handle, image, size, preserveFlags, progress);
    if (status == PAX_SUCCESS && progress != nullptr) progress(100);
    return status;
}

PaxStatus PaxWriteSharedFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   PaxProgressCallback progress) {
    return PaxWriteSharedFlashImageEx(handle, image, size, 0, progress);
}

PaxStatus PaxUpdateEepromChecksumAndCrc(PaxAdapterHandle handle) {
    // Families without CRC sections answer the CRC update with a failure that does not matter.
    PaxUpdateEepromCrc(handle, nullptr, 0);
    return PaxUpdateEepromChecksum(handle);
}
