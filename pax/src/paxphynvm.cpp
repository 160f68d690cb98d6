// The public functions of an external PHY's flash and EEPROM.
#include "pax/src/paxphynvm.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

enum class Nvm { kFlash, kEeprom };

PaxStatus NvmSize(PaxAdapterHandle handle, Nvm nvm, uint32_t* size) {
    return nvm == Nvm::kFlash ? PaxGetPhyFlashSize(handle, size)
                              : PaxGetPhyEepromSize(handle, size);
}

// 0 when a byte at `offset` lies inside the NVM; else the size query's status, or 1.
PaxStatus CheckOffset(PaxAdapterHandle handle, Nvm nvm, uint32_t offset) {
    uint32_t size = 0;
    PaxStatus result = NvmSize(handle, nvm, &size);
    if (result != PAX_SUCCESS) return result;
    if (offset >= size) {
        PaxPrintDebugMessage(PAX_DEBUG_PHY_NVM,
                             nvm == Nvm::kFlash ? "Specified offset is not in range of flash.\n"
                                                : "Specified offset is not in range of Eeprom.\n");
        return PAX_INVALID_PARAMETER;
    }
    return PAX_SUCCESS;
}

// 0 when an image of `length` bytes fits the NVM (write) or a buffer of `length` bytes holds it
// (read); a size of 0 is not known and refuses nothing.
PaxStatus CheckImage(PaxAdapterHandle handle, Nvm nvm, uint32_t length, bool write) {
    uint32_t size = 0;
    PaxStatus result = NvmSize(handle, nvm, &size);
    if (result != PAX_SUCCESS) return result;
    if (size == 0) return PAX_SUCCESS;
    if (write && size < length) {
        PaxPrintDebugMessage(PAX_DEBUG_PHY_NVM, "Flash size is too small to fit image.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (!write && length < size) {
        PaxPrintDebugMessage(PAX_DEBUG_PHY_NVM, "Buffer is too small to fit image.\n");
        return PAX_INVALID_PARAMETER;
    }
    return PAX_SUCCESS;
}

// 0 when the PHY-id NVM may be used now.
PaxStatus CheckPhyIdMode(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!PaxGetPhyIdConfiguration(handle)) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    return PAX_SUCCESS;
}

}  // namespace

// ---- Ownership ----------------------------------------------------------------------------

PaxStatus PaxAcquirePhyFlashOwnership(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->PhyFlashInfo.Ownership == 1) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Warning! Trying to reacquire PHY flash ownership!\n");
        return PAX_SUCCESS;
    }
    PaxSlotAcquirePhyFlashOwnership slot = adapter->Slots.AcquirePhyFlashOwnership;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus result = slot(handle);
    if (result == PAX_SUCCESS) adapter->PhyFlashInfo.Ownership = 1;
    return result;
}

PaxStatus PaxReleasePhyFlashOwnership(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->PhyFlashInfo.Ownership != 1) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Warning! Trying to release flash ownership that was not acquired!\n");
        return PAX_SUCCESS;
    }
    PaxSlotReleasePhyFlashOwnership slot = adapter->Slots.ReleasePhyFlashOwnership;
    if (slot == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus result = slot(handle);
    if (result == PAX_SUCCESS) adapter->PhyFlashInfo.Ownership = 0;
    return result;
}

// ---- Descriptions -------------------------------------------------------------------------

PaxStatus PaxGetPhyFlashInfo(PaxAdapterHandle handle, PaxPhyNvmInfo* info) {
    if (!PAX_VALID_HANDLE(handle) || info == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxStatus result = PAX_SUCCESS;
    if (adapter->PhyFlashInfo.Valid != 1) {
        PaxSlotGetPhyFlashInfo slot = adapter->Slots.GetPhyFlashInfo;
        result = slot != nullptr ? slot(handle, &adapter->PhyFlashInfo) : PAX_NOT_IMPLEMENTED;
    }
    *info = adapter->PhyFlashInfo;
    return result;
}

PaxStatus PaxGetPhyFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle) || size == nullptr) return PAX_INVALID_PARAMETER;
    PaxPhyNvmInfo info{};
    PaxStatus result = PaxGetPhyFlashInfo(handle, &info);
    *size = info.Size;
    return result;
}

PaxStatus PaxGetPhyEepromInfo(PaxAdapterHandle handle, PaxPhyEepromInfo* info) {
    if (!PAX_VALID_HANDLE(handle) || info == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxStatus result = PAX_SUCCESS;
    if (adapter->PhyEepromInfo.Valid != 1) {
        PaxSlotGetPhyEepromInfo slot = adapter->Slots.GetPhyEepromInfo;
        result = slot != nullptr ? slot(handle, &adapter->PhyEepromInfo) : PAX_NOT_IMPLEMENTED;
    }
    *info = adapter->PhyEepromInfo;
    return result;
}

PaxStatus PaxGetPhyEepromSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle) || size == nullptr) return PAX_INVALID_PARAMETER;
    PaxPhyEepromInfo info{};
    PaxStatus result = PaxGetPhyEepromInfo(handle, &info);
    *size = info.Size;
    return result;
}

// ---- PHY flash ----------------------------------------------------------------------------

PaxStatus PaxReadPhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckOffset(handle, Nvm::kFlash, offset);
    if (result != PAX_SUCCESS) return result;
    PaxSlotReadPhyFlash8 slot = _PaxGetDispatchSlots(handle)->ReadPhyFlash8;
    return slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxWritePhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckOffset(handle, Nvm::kFlash, offset);
    if (result != PAX_SUCCESS) return result;
    PaxSlotWritePhyFlash8 slot = _PaxGetDispatchSlots(handle)->WritePhyFlash8;
    return slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxWritePhyFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                uint32_t flags, PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle) || image == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckImage(handle, Nvm::kFlash, size, true);
    if (result != PAX_SUCCESS) return result;
    PaxSlotWritePhyFlashImage slot = _PaxGetDispatchSlots(handle)->WritePhyFlashImage;
    return slot != nullptr ? slot(handle, image, size, flags, progress) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxReadPhyFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t size,
                               PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle) || buffer == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckImage(handle, Nvm::kFlash, size, false);
    if (result != PAX_SUCCESS) return result;
    PaxSlotReadPhyFlashImage slot = _PaxGetDispatchSlots(handle)->ReadPhyFlashImage;
    return slot != nullptr ? slot(handle, buffer, size, progress) : PAX_NOT_IMPLEMENTED;
}

// ---- PHY EEPROM ---------------------------------------------------------------------------

PaxStatus PaxReadPhyEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckOffset(handle, Nvm::kEeprom, offset);
    if (result != PAX_SUCCESS) return result;
    PaxSlotReadPhyEeprom8 slot = _PaxGetDispatchSlots(handle)->ReadPhyEeprom8;
    return slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxWritePhyEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckOffset(handle, Nvm::kEeprom, offset);
    if (result != PAX_SUCCESS) return result;
    PaxSlotWritePhyEeprom8 slot = _PaxGetDispatchSlots(handle)->WritePhyEeprom8;
    return slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxWritePhyEepromImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 uint32_t flags, PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle) || image == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckImage(handle, Nvm::kEeprom, size, true);
    if (result != PAX_SUCCESS) return result;
    PaxSlotWritePhyEepromImage slot = _PaxGetDispatchSlots(handle)->WritePhyEepromImage;
    return slot != nullptr ? slot(handle, image, size, flags, progress) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxReadPhyEepromImage(PaxAdapterHandle handle, void* buffer, uint32_t size,
                                PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle) || buffer == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckImage(handle, Nvm::kEeprom, size, false);
    if (result != PAX_SUCCESS) return result;
    PaxSlotReadPhyEepromImage slot = _PaxGetDispatchSlots(handle)->ReadPhyEepromImage;
    return slot != nullptr ? slot(handle, buffer, size, progress) : PAX_NOT_IMPLEMENTED;
}

// ---- PHY-id NVM ---------------------------------------------------------------------------

PaxStatus PaxWritePhyIdNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    PaxStatus result = CheckPhyIdMode(handle);
    if (result != PAX_SUCCESS) return result;
    PaxSlotWritePhyIdNvm8 slot = _PaxGetDispatchSlots(handle)->WritePhyIdNvm8;
    return slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxReadPhyIdNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckPhyIdMode(handle);
    if (result != PAX_SUCCESS) return result;
    PaxSlotReadPhyIdNvm8 slot = _PaxGetDispatchSlots(handle)->ReadPhyIdNvm8;
    return slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxWritePhyIdNvmImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckPhyIdMode(handle);
    if (result != PAX_SUCCESS) return result;
    PaxSlotWritePhyIdNvmImage slot = _PaxGetDispatchSlots(handle)->WritePhyIdNvmImage;
    return slot != nullptr ? slot(handle, image, size, progress) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxReadPhyIdNvmImage(PaxAdapterHandle handle, void* buffer, uint32_t size,
                               PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = CheckPhyIdMode(handle);
    if (result != PAX_SUCCESS) return result;
    PaxSlotReadPhyIdNvmImage slot = _PaxGetDispatchSlots(handle)->ReadPhyIdNvmImage;
    return slot != nullptr ? slot(handle, buffer, size, progress) : PAX_NOT_IMPLEMENTED;
}
