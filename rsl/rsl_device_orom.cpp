// The option-ROM inventory: the option ROM read out of the adapter's flash, its installed
// versions type by type in the device's option-ROM version list, compared with the versions the
// package offers; the option ROM carried inside an NVM image; and the copies of the flash's
// option ROM and platform module into an image that is about to be written or compared.
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_orom.h"
#include "xvr/xvrstatus.h"

namespace {

const char kUnit[] = "rsl_device_orom";

constexpr uint32_t kOromModule = 7;
constexpr uint32_t kPlatformModule = 19;
constexpr uint32_t kTypeCount = 22;  // types 0 to 21
constexpr uint32_t kBuildBufferSize = 0x122000;

// Component slot of each image type (-1: none).
constexpr int8_t kSlotOfType[kTypeCount] = {-1, 2,  0,  1,  11, 4,  7,  3,  8,  -1, -1,
                                            9,  -1, 10, 12, -1, -1, 15, -1, 16, -1, -1};

RSL_STATUS CompareOromContents(RSL_DEVICE* device);

bool IsSet(const uint8_t v[4]) {
    return (v[0] | v[1] | v[2] | v[3]) != 0;
}

bool TakesFromImage(const uint8_t v[4]) {
    return v[0] == 0xFF && v[1] == 0xFF && v[2] == 0xFF && v[3] == 0xFF;
}

int Compare(const uint8_t a[4], const uint8_t b[4]) {
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}

RSL_OROM_VERSION_ENTRY* FindEntry(RslList* list, uint32_t type) {
    for (RslListItem* i = RslListGetFirstItem(list); i != nullptr; i = RslListGetNextItem(i)) {
        auto* e = static_cast<RSL_OROM_VERSION_ENTRY*>(RslListGetItemData(i));
        if (e != nullptr && e->Type == type) return e;
    }
    return nullptr;
}

bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

// The checks before an option ROM can be read: whether the flash has a usable option-ROM area,
// access to it and its size. False (with the reason logged) when there is nothing to read.
bool OromAreaUsable(void* adapter, uint32_t* size) {
    bool supported = false;
    PaxStatus status = XvrGetFlashSupportInformation(adapter, &supported);
    if (status != PAX_SUCCESS || !supported) {
        RSL_TRACE(kUnit, "XvrGetFlashSupportInformation unsupported flash", status);
        RslDebugPrint(RSL_LEVEL_INFO, "OROM is disabled or not supported on this adapter\n");
        return false;
    }
    if ((status = XvrGetFlashStatusForFirmware(adapter)) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetFlashStatusForFirmware error", status);
        RslDebugPrint(RSL_LEVEL_INFO, "No access to Flash\n");
        return false;
    }
    if ((status = XvrGetMaximumOpRomSize(adapter, size)) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetMaximumOpRomSize error", status);
        if (status == XVR_NO_OPTION_ROM_AREA) RslDebugPrint(RSL_LEVEL_INFO, "No Option ROM\n");
        return false;
    }
    return true;
}

}  // namespace

int32_t _RslGetOromTypeSlot(uint32_t type) {
    return type < kTypeCount ? kSlotOfType[type] : -1;
}

RSL_STATUS _RslInventoryOrom(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    bool skip = _RslIsOromSkipped(d);
    uint32_t areaSize = 0;
    if (!OromAreaUsable(adapter, &areaSize)) return RSL_STATUS_SUCCESS;
    uint8_t* orom = nullptr;
    uint32_t oromSize = 0;
    RSL_STATUS status = _RslReadOromImage(adapter, &orom, &oromSize);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadOromImage error", status);
        return status;
    }
    const bool ownReads = XvrGetCivdFromOpRom(orom, oromSize, d->DeviceOromVersions) == PAX_SUCCESS;
    if (!ownReads) {
        RSL_TRACE(kUnit, "XvrGetCivdFromOpRom error", RSL_STATUS_INVENTORY_FAILED);
        std::memset(d->DeviceOromVersions, 0, sizeof d->DeviceOromVersions);
        d->Orom.State = RSL_STATE_NONE;
    } else {
        uint32_t installed = _RslGetDeviceCivd(d);
        if (!Named(d->OromImageFile)) {
            d->Orom.State = RSL_STATE_NONE;
        } else if (skip) {
            d->Orom.State = RSL_STATE_SKIP;
            d->Orom.Reason = RSL_REASON_NOT_REQUESTED;
        } else if (installed == d->OromCombinedVersion && !RslIsGlobalFlagSet(RSL_FLAG_FORCE)) {
            d->Orom.State = RSL_STATE_SAME_VERSION;
        } else if (d->OromCombinedVersion < installed && d->OromDowngrade == 0) {
            d->Orom.State = RSL_STATE_SKIP;
            d->Orom.Reason = RSL_REASON_OLDER_VERSION;
        } else {
            d->Orom.State = RSL_STATE_NONE;  // the types decide
        }
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    if ((status = _RslInventoryOromVersions(d, adapter, orom, oromSize, 1)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslInventoryOromVersions error", status);
        d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
        result = RSL_STATUS_INVENTORY_FAILED;
    }
    PaxFreeAllocatedMemory(orom, kUnit, __LINE__);

    // The option ROM an NVM image carries is what the update writes with it.
    if (Named(d->NvmImageFile) && !Named(d->OromImageFile) && !skip) {
        auto* inImage =
            static_cast<uint8_t*>(PaxAllocateMemory(areaSize == 0 ? 1 : areaSize, kUnit, __LINE__));
        XVR_OROM_VERSIONS versions = {};
        if (inImage == nullptr ||
            _RslGetOromFromNvmImage(d, inImage, areaSize) != RSL_STATUS_SUCCESS ||
            XvrGetVersionsFromOprom(inImage, areaSize, &versions) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "Option ROM of the NVM image error", RSL_STATUS_NO_MEMORY);
            if (inImage != nullptr && !ownReads) {
                // The adapter's own option-ROM area, as its pointers and sections give it, holds
                // no option ROM and not the image's either: its NVM is what is wrong, and the
                // inventory goes on without the image's option-ROM versions rather than fail the
                // whole adapter, so that the update that writes the whole image can still run.
                RslDebugPrint(RSL_LEVEL_WARNING,
                              "The adapter's option-ROM area (0x%X bytes) holds no option ROM "
                              "that can be read, and the image's does not read in it: the "
                              "image's option-ROM versions are not shown.\n",
                              areaSize);
            } else {
                result = RSL_STATUS_NO_MEMORY;
            }
        } else if ((status = _RslSetOromVersions(d, versions.Slot)) != RSL_STATUS_SUCCESS) {
            result = status;
        }
        PaxFreeAllocatedMemory(inImage, kUnit, __LINE__);
    }
    if (d->Orom.State == RSL_STATE_SAME_VERSION) {
        if (RslIsGlobalFlagSet(RSL_FLAG_FORCE) || RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY))
            d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
        else if ((status = CompareOromContents(d)) != RSL_STATUS_SUCCESS)
            result = status;
    }
    return result;
}

namespace {

// The contents comparison of an option ROM whose configured version is installed.
RSL_STATUS CompareOromContents(RSL_DEVICE* device) {
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    uint8_t* file = nullptr;
    uint32_t fileSize = 0;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, d->OromImageFile, RSL_IMAGE_KIND_OPTION_ROM, &file, &fileSize);
    if (status != RSL_STATUS_SUCCESS) return status;
    auto* built = static_cast<uint8_t*>(PaxAllocateMemory(kBuildBufferSize, kUnit, __LINE__));
    if (built == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        PaxFreeAllocatedMemory(file, kUnit, __LINE__);
        return RSL_STATUS_NO_MEMORY;
    }
    uint32_t builtSize = kBuildBufferSize;
    XVR_IMAGE_TYPE_LIST types = {};
    status = _RslCreateOromImage(d, file, fileSize, built, &builtSize, &types);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslCreateOromImage error", status);
        d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
        status = RSL_STATUS_SUCCESS;
    } else {
        RslDebugPrint(RSL_LEVEL_INFO, "\tOROM verification started\n");
        RSL_STATUS compared = _RslVerifyOrom(adapter, built, builtSize, RslProgressBar);
        if (compared == RSL_STATUS_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tOROM is up to date\n");
            d->Orom.State = RSL_STATE_SKIP;
            d->Orom.Reason = RSL_REASON_SAME_VERSION;
        } else if (compared == RSL_STATUS_IMAGE_DIFFERS) {
            RSL_TRACE(kUnit, "_RslVerifyOrom", compared);
            RslDebugPrint(RSL_LEVEL_INFO, "\tOROM update is required\n");
            d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
        } else {
            RSL_TRACE(kUnit, "_RslVerifyOrom error", compared);
            status = compared;
        }
    }
    PaxFreeAllocatedMemory(built, kUnit, __LINE__);
    PaxFreeAllocatedMemory(file, kUnit, __LINE__);
    return status;
}

}  // namespace

RSL_STATUS _RslInventoryOromVersions(RSL_DEVICE* device, void* adapter, const uint8_t* orom,
                                     uint32_t oromSize, uint8_t preUpdate) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    XVR_OROM_VERSIONS installed = {};
    uint16_t mask = 0;
    PaxStatus read = XvrGetAdapterFlashFirmwareVersions(adapter, &installed, &mask);
    if (read != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetAdapterFlashFirmwareVersions error", read);
        return RSL_STATUS_INVENTORY_FAILED;
    }
    uint32_t found = 0;
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    for (uint32_t type = 0; type < kTypeCount; ++type) {
        RSL_STATUS status =
            _RslInventoryOromType(device, orom, oromSize, installed.Slot, type, &found, preUpdate);
        if (status != RSL_STATUS_SUCCESS) {
            RslDebugTrace("_RslInventoryOromType error (OROM type) [0x%X]\n", type);
            RslDebugTrace("_RslInventoryOromType error (error code) [0x%X]\n", status);
            result = RSL_STATUS_INVENTORY_FAILED;
            break;
        }
    }
    if (device->Orom.State == RSL_STATE_NONE && Named(device->OromImageFile))
        device->Orom.State = RSL_STATE_UPDATE_REQUIRED;
    else if (!Named(device->OromImageFile))
        device->Orom.State = RSL_STATE_NONE;
    return result;
}

RSL_STATUS _RslInventoryOromType(RSL_DEVICE* device, const uint8_t* orom, uint32_t oromSize,
                                 const uint8_t installed[][4], uint32_t type, uint32_t* found,
                                 uint8_t preUpdate) {
    if (device == nullptr || installed == nullptr || found == nullptr)
        return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    int32_t slot = _RslGetOromTypeSlot(type);
    if (slot < 0 || !IsSet(installed[slot])) return RSL_STATUS_SUCCESS;
    const uint8_t* version = installed[slot];
    ++*found;
    bool checksumValid = false;
    if (VerifyOromComponentChecksum(orom, oromSize, type, &checksumValid) != PAX_SUCCESS)
        RSL_TRACE(kUnit, "VerifyOromComponentChecksum error", RSL_STATUS_INVENTORY_FAILED);
    const uint8_t checksum = checksumValid ? 1 : 0;
    if (preUpdate != 0) std::memcpy(d->OromVersionsBeforeUpdate[slot], version, 4);
    RSL_OROM_VERSION_ENTRY* entry = FindEntry(&d->OromVersionList, type);
    if (entry == nullptr) {
        RSL_OROM_VERSION_ENTRY added = {};
        added.Type = type;
        std::memcpy(added.InstalledVersion, version, 4);
        if (preUpdate == 0)
            std::memcpy(added.VersionBeforeUpdate, d->OromVersionsBeforeUpdate[slot], 4);
        added.Presence = RSL_OROM_IN_FLASH;
        added.ChecksumFlag = checksum;
        RSL_STATUS status = RslListAddItemData(&d->OromVersionList, &added, sizeof added);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "RslListAddItemData error", status);
            return RSL_STATUS_INVENTORY_FAILED;
        }
        return RSL_STATUS_SUCCESS;
    }
    entry->Presence |= RSL_OROM_IN_FLASH;
    std::memcpy(entry->InstalledVersion, version, 4);
    std::memcpy(entry->VersionBeforeUpdate, version, 4);
    entry->ChecksumFlag = checksum;
    // Only a type the package names decides; once one has asked for an update or a skip, the
    // later types leave the state alone.
    bool open = d->Orom.State == RSL_STATE_NONE || d->Orom.State == RSL_STATE_SAME_VERSION;
    if (!open || !IsSet(entry->ConfiguredVersion) || TakesFromImage(entry->ConfiguredVersion))
        return RSL_STATUS_SUCCESS;
    int order = Compare(entry->ConfiguredVersion, version);
    if (_RslIsOromSkipped(d)) {
        d->Orom.State = RSL_STATE_SKIP;
        d->Orom.Reason = RSL_REASON_NOT_REQUESTED;
    } else if (order > 0 || (order < 0 && d->OromDowngrade != 0)) {
        d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
    } else if (order < 0) {
        d->Orom.State = RSL_STATE_SKIP;
        d->Orom.Reason = RSL_REASON_OLDER_VERSION;
    } else {
        d->Orom.State = RSL_STATE_SAME_VERSION;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslReadOromImage(void* adapter, uint8_t** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *buffer = nullptr;
    *size = 0;
    uint32_t area = 0;
    PaxStatus status = XvrGetMaximumOpRomSize(adapter, &area);
    if (status != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetMaximumOpRomSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    auto* data = static_cast<uint8_t*>(PaxAllocateMemory(area == 0 ? 1 : area, kUnit, __LINE__));
    if (data == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    if (area != 0 && PaxReadFlashModule(adapter, kOromModule, 0, data, area) != PAX_SUCCESS) {
        uint32_t start = 0, flashSize = 0;
        if (XvrGetOpRomStart(adapter, &start) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "XvrGetOpRomStart error", RSL_STATUS_INVALID_IMAGE);
            result = RSL_STATUS_INVALID_IMAGE;
        } else if (PaxGetFlashSize(adapter, &flashSize) != PAX_SUCCESS || flashSize == 0) {
            RSL_TRACE(kUnit, "PaxGetFlashSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            result = RSL_STATUS_DEVICE_ACCESS_ERROR;
        } else {
            uint32_t j = 0;
            for (; j < area && static_cast<uint64_t>(start) + j < flashSize; ++j) {
                if (PaxReadFlash8(adapter, start + j, &data[j]) != PAX_SUCCESS) {
                    RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_INVALID_IMAGE);
                    result = RSL_STATUS_INVALID_IMAGE;
                    break;
                }
            }
            // The part of the area beyond the flash window comes through the serial interface.
            if (result == RSL_STATUS_SUCCESS && j < area &&
                PaxSerialReadFlashImageFromOffset(adapter, area - j, data + j, start + j, nullptr,
                                                  0) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxSerialReadFlashImageFromOffset error",
                          RSL_STATUS_DEVICE_ACCESS_ERROR);
                result = RSL_STATUS_DEVICE_ACCESS_ERROR;
            }
        }
    }
    if (result != RSL_STATUS_SUCCESS) {
        PaxFreeAllocatedMemory(data, kUnit, __LINE__);
        return result;
    }
    *buffer = data;
    *size = area;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetOromOffsetFromBuffer(void* adapter, const RSL_NVM_IMAGE* image,
                                       uint32_t* offset) {
    if (offset == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t macType = PaxGetAdapterMacType(adapter);
    *offset = 0;
    if ((macType >= TENX_CORE_MAC_TYPE_YIMDA && macType <= TENX_CORE_MAC_TYPE_YORVAEM_A) ||
        macType == FTY_CORE_MAC_TYPE_ZORVA || macType == FTY_CORE_MAC_TYPE_KELVANE) {
        const RSL_NVM_LOCATION pointer = {RSL_LOCATION_POINTER, 5, 0, 0, 0};
        RSL_NVM_OFFSET at = {};
        RSL_STATUS status = _RslGetNvmLocationFromBuffer(adapter, image, &pointer, &at);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", status);
            return status;
        }
        *offset = 2 * at.Offset;
    } else if (macType == GQB_LIB_FELKI || macType == GQB_LIB_SABRI) {
        *offset = 0x2000;
    }
    return RSL_STATUS_SUCCESS;
}

namespace {

// The device's NVM image file in a handle of the kind its flash calls for.
RSL_STATUS ReadNvmFile(RSL_DEVICE* d, uint8_t** buffer, RSL_NVM_IMAGE* image) {
    void* adapter = _RslGetDeviceAdapter(d);
    uint32_t size = 0;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, d->NvmImageFile, RSL_IMAGE_KIND_NVM, buffer, &size);
    if (status != RSL_STATUS_SUCCESS) return status;
    uint32_t kind = PaxIsFlashModuleSupported(adapter, 0) ? RSL_IMAGE_SHADOW_RAM : RSL_IMAGE_BYTES;
    status = _RslInitializeImageHandle(adapter, kind, *buffer, size, image);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslInitializeImageHandle error", status);
        PaxFreeAllocatedMemory(*buffer, kUnit, __LINE__);
        *buffer = nullptr;
    }
    return status;
}

// Copies up to `size` bytes into the image at `offset`, as many as the image holds from there.
RSL_STATUS CopyInto(RSL_NVM_IMAGE* image, uint32_t offset, const uint8_t* data, uint32_t size) {
    uint32_t total = _RslGetImageByteSize(image);
    if (offset > total) {
        RSL_TRACE(kUnit, "Option ROM offset beyond the image", RSL_STATUS_OFFSET_OUT_OF_RANGE);
        return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    }
    uint32_t n = total - offset < size ? total - offset : size;
    std::memcpy(image->Data + offset, data, n);
    return RSL_STATUS_SUCCESS;
}

}  // namespace

RSL_STATUS _RslGetOromFromNvmImage(RSL_DEVICE* device, uint8_t* buffer, uint32_t size) {
    if (device == nullptr || buffer == nullptr) {
        RSL_TRACE(kUnit, "Invalid parameters", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    uint8_t* file = nullptr;
    RSL_NVM_IMAGE image = {};
    RSL_STATUS status = ReadNvmFile(device, &file, &image);
    if (status != RSL_STATUS_SUCCESS) return status;
    uint32_t offset = 0;
    status = _RslGetOromOffsetFromBuffer(_RslGetDeviceAdapter(device), &image, &offset);
    if (status == RSL_STATUS_SUCCESS) {
        uint32_t total = _RslGetImageByteSize(&image);
        if (offset > total) {
            RSL_TRACE(kUnit, "Option ROM offset beyond the image", RSL_STATUS_OFFSET_OUT_OF_RANGE);
            status = RSL_STATUS_OFFSET_OUT_OF_RANGE;
        } else {
            uint32_t n = total - offset < size ? total - offset : size;
            std::memcpy(buffer, image.Data + offset, n);
        }
    }
    PaxFreeAllocatedMemory(file, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslPreserveOrom(void* adapter, RSL_NVM_IMAGE* image) {
    if (image == nullptr || image->Data == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint8_t* orom = nullptr;
    uint32_t size = 0;
    RSL_STATUS status = _RslReadOromImage(adapter, &orom, &size);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadOromImage error", status);
        return status;
    }
    uint32_t offset = 0;
    status = _RslGetOromOffsetFromBuffer(adapter, image, &offset);
    if (status == RSL_STATUS_SUCCESS) status = CopyInto(image, offset, orom, size);
    PaxFreeAllocatedMemory(orom, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslPreservePineGateConfig(void* adapter, RSL_NVM_IMAGE* image) {
    if (image == nullptr || image->Data == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t size = 0;
    if (PaxGetFlashModuleSize(adapter, kPlatformModule, &size) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetFlashModuleSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    auto* module = static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, kUnit, __LINE__));
    if (module == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    const RSL_NVM_LOCATION pointer = {RSL_LOCATION_FLASH_POINTER, 0x11, 0, 0, 0};
    RSL_NVM_OFFSET at = {};
    if (size != 0 && PaxReadFlashModule(adapter, kPlatformModule, 0, module, size) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadFlashModule error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        status = RSL_STATUS_DEVICE_ACCESS_ERROR;
    } else if ((status = _RslGetNvmLocationFromBuffer(adapter, image, &pointer, &at)) !=
               RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", status);
    } else if (at.Type != RSL_OFFSET_BYTE) {
        RSL_TRACE(kUnit, "(ModuleOffset.Value != RSL_OFFSET_BYTE) error", RSL_STATUS_BAD_ARGUMENT);
        status = RSL_STATUS_BAD_ARGUMENT;
    } else if (static_cast<uint64_t>(at.Offset) + size > _RslGetImageByteSize(image)) {
        RSL_TRACE(kUnit, "ModuleOffset + ModuleSize > Flash->Size error",
                  RSL_STATUS_OFFSET_OUT_OF_RANGE);
        status = RSL_STATUS_OFFSET_OUT_OF_RANGE;
    } else {
        std::memcpy(image->Data + at.Offset, module, size);
    }
    PaxFreeAllocatedMemory(module, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslSetOromVersions(RSL_DEVICE* device, const uint8_t versions[][4]) {
    if (device == nullptr || versions == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    for (uint32_t type = 0; type < kTypeCount; ++type) {
        int32_t slot = _RslGetOromTypeSlot(type);
        if (slot < 0 || !IsSet(versions[slot])) continue;
        RSL_OROM_VERSION_ENTRY* entry = FindEntry(&device->OromVersionList, type);
        if (entry != nullptr) {
            std::memcpy(entry->ConfiguredVersion, versions[slot], 4);
            entry->Presence |= RSL_OROM_IN_PACKAGE;
            continue;
        }
        RSL_OROM_VERSION_ENTRY added = {};
        added.Type = type;
        std::memcpy(added.ConfiguredVersion, versions[slot], 4);
        added.Presence = RSL_OROM_IN_PACKAGE;
        RSL_STATUS status = RslListAddItemData(&device->OromVersionList, &added, sizeof added);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "RslListAddItemData error", status);
            return RSL_STATUS_INVENTORY_FAILED;
        }
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslInventoryOromPostUpdate(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    uint32_t areaSize = 0;
    if (!OromAreaUsable(adapter, &areaSize)) return RSL_STATUS_SUCCESS;
    uint8_t* orom = nullptr;
    uint32_t size = 0;
    RSL_STATUS status = _RslReadOromImage(adapter, &orom, &size);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadOromImage error", status);
        return RSL_STATUS_INVENTORY_FAILED;
    }
    if (XvrGetCivdFromOpRom(orom, size, device->DeviceOromVersions) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetCivdFromOpRom error", RSL_STATUS_INVENTORY_FAILED);
        std::memset(device->DeviceOromVersions, 0, sizeof device->DeviceOromVersions);
    }
    RslListRemoveAllItems(&device->OromVersionList);
    status = _RslInventoryOromVersions(device, adapter, orom, size, 0);
    PaxFreeAllocatedMemory(orom, kUnit, __LINE__);
    return status == RSL_STATUS_SUCCESS ? RSL_STATUS_SUCCESS : RSL_STATUS_INVENTORY_FAILED;
}
