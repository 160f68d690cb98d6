// The inventory of NVM, EEPROM, PHY NVM and platform image: what each adapter holds (eTrack id,
// MAC addresses, VPD, family version, flash size, PHY and platform versions), and per module
// whether the package's image must be written. A module whose image has the installed version
// is compared with the adapter, so that a damaged module at the right version is still
// rewritten. Ports of one adapter share one inventory.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_device_inventory";

constexpr uint32_t kSerialNumberModule = 18;
constexpr uint32_t kVpdModule = 23;
constexpr uint32_t kShadowRamModule = 0;
constexpr uint32_t kMacLan = 0, kMacSan = 1, kMacAlternate = 6;

RSL_STATUS CompareEepromContents(RSL_DEVICE* device, const RslList* map);
RSL_STATUS CompareNvmContents(RSL_DEVICE* device, const RslList* map);

RSL_DEVICE* DeviceOf(const RslListItem* item) {
    return static_cast<RSL_DEVICE*>(RslListGetItemData(item));
}

bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

void Skip(RSL_MODULE_STATUS* m, uint32_t reason) {
    m->State = RSL_STATE_SKIP;
    m->Reason = reason;
}

// The eTrack id the adapter runs, 0 when it cannot be read.
uint32_t InstalledEtrack(void* adapter) {
    uint32_t id = 0;
    if (PaxReadETrackId(adapter, &id) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadETrackId error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        id = 0;
    }
    return id;
}

// A module inventory's failure as the device's inventory status: 12 for a VPD field of the
// EEPROM map that cannot be found, 3 for anything else.
RSL_STATUS InventoryFailure(RSL_STATUS status) {
    return status == RSL_STATUS_VPD_FIELD_MISSING ? RSL_STATUS_NVMMAP_FILE_ERROR
                                                  : RSL_STATUS_INVENTORY_FAILED;
}

// One module of the full inventory with its three lines; a failure sets the status.
template <typename Inventory>
void RunModule(const char* name, Inventory inventory, RSL_STATUS* status, bool mapAware) {
    RslDebugPrint(RSL_LEVEL_INFO, "\t%s inventory started\n", name);
    RSL_STATUS result = inventory();
    if (result == RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_INFO, "\t%s inventory finished\n", name);
        return;
    }
    RSL_TRACE(kUnit, name, result);
    RslDebugPrint(RSL_LEVEL_INFO, "\t%s inventory failed\n", name);
    *status = mapAware ? InventoryFailure(result) : RSL_STATUS_INVENTORY_FAILED;
}

// The device's LAN, SAN and alternate addresses from its EEPROM; a SAN or alternate address
// the adapter does not keep is not an error. 0, or 3 when the LAN address cannot be read.
RSL_STATUS ReadMacAddresses(RSL_DEVICE* d, bool report) {
    void* adapter = _RslGetDeviceAdapter(d);
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    PaxStatus status = PaxReadMacAddressFromEeprom(adapter, kMacLan, d->LanMacAddress);
    if (status != PAX_SUCCESS && RslIsGlobalFlagSet(RSL_FLAG_FORCE)) {
        // A forced update brings back an adapter whose own pointers lead nowhere: it goes on
        // without the address, which the preservation then reports too.
        RSL_TRACE(kUnit, "PaxReadMacAddressFromEeprom error", status);
        if (report)
            RslDebugPrint(RSL_LEVEL_WARNING,
                          "LAN MAC address cannot be read; the forced update goes on without "
                          "it\n");
        std::memset(d->LanMacAddress, 0, sizeof d->LanMacAddress);
    } else if (status != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadMacAddressFromEeprom error", status);
        if (report) {
            RslDebugPrint(RSL_LEVEL_ERROR, "LAN MAC address cannot be read\n");
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "An update with --force from a package image writes the image's own "
                          "address in its place.\n");
        }
        std::memset(d->LanMacAddress, 0, sizeof d->LanMacAddress);
        result = RSL_STATUS_INVENTORY_FAILED;
    }
    const struct {
        uint32_t kind;
        uint8_t* mac;
        const char* text;
    } others[] = {{kMacSan, d->SanMacAddress, "SAN MAC address is not set\n"},
                  {kMacAlternate, d->AltMacAddress, "Alternate MAC address is not set\n"}};
    for (const auto& o : others) {
        status = PaxReadMacAddressFromEeprom(adapter, o.kind, o.mac);
        if (status == PAX_SUCCESS) continue;
        RSL_TRACE(kUnit, "PaxReadMacAddressFromEeprom error", status);
        std::memset(o.mac, 0, 6);
        if (report && status != PAX_FEATURE_NOT_SUPPORTED)
            RslDebugPrint(RSL_LEVEL_INFO, "%s", o.text);
    }
    return result;
}

// Marks the EEPROM for update, and the NVM too when the EEPROM is a Shadow RAM kept in flash.
void EepromNeedsUpdate(RSL_DEVICE* d) {
    d->Eeprom.State = RSL_STATE_UPDATE_REQUIRED;
    if (_RslGetDeviceEepromKind(d) == 2) d->Nvm.State = RSL_STATE_UPDATE_REQUIRED;
}

// Loads the device's VPD from its EEPROM: VPD status 1, 0 without a VPD, 2 when it is damaged.
void LoadEepromVpd(RSL_DEVICE* d, RSL_STATUS* result) {
    d->VpdStatus = 1;
    VPDResult loaded = LoadVPDDefault(_RslGetDeviceAdapter(d), &d->Vpd);
    if (loaded == VPD_NOT_FOUND || loaded == VPD_BLANK) {
        RSL_TRACE(kUnit, "LoadVPDDefault: no VPD", loaded);
        d->VpdStatus = 0;
    } else if (loaded != VPD_OK) {
        RSL_TRACE(kUnit, "LoadVPDDefault error", loaded);
        RslDebugPrint(RSL_LEVEL_WARNING, "VPD is not valid\n");
        d->VpdStatus = 2;
        EepromNeedsUpdate(d);
    } else if (RSL_STATUS family = _RslReadFamilyVersion(d); family != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadFamilyVersion error", family);
        *result = family;
    }
}

// Copies the fields from offset `first` up to `end` of a device record: the blocks that
// sibling ports share.
void CopyRange(RSL_DEVICE* to, const RSL_DEVICE* from, size_t first, size_t end) {
    std::memcpy(reinterpret_cast<uint8_t*>(to) + first,
                reinterpret_cast<const uint8_t*>(from) + first, end - first);
}
#define RSL_BLOCK(first, last) \
    offsetof(RSL_DEVICE, first), offsetof(RSL_DEVICE, last) + sizeof(RSL_DEVICE::last)

}  // namespace

// ---- Passes ------------------------------------------------------------------------------------

RSL_STATUS RslInventoryDevices(RslList* devices, uint32_t kind) {
    if (kind == RSL_INVENTORY_PRE_UPDATE) return _RslInventoryDevicesPreUpdate(devices);
    if (kind == RSL_INVENTORY_POST_UPDATE) return _RslInventoryDevicesPostUpdate(devices);
    return RSL_STATUS_GENERAL_ERROR;
}

RSL_STATUS _RslInventoryDevicesPreUpdate(RslList* devices) {
    RslDebugPrint(RSL_LEVEL_INFO, "Inventory\n");
    RslUpdatePhase = 0;
    const RSL_DEVICE* reference = nullptr;
    RSL_STATUS carried = RSL_STATUS_SUCCESS;
    // The last failure met; a later device's success does not hide it.
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) {
            RSL_TRACE(kUnit, "RslListGetItemData return value", RSL_STATUS_INVENTORY_FAILED);
            return RSL_STATUS_INVENTORY_FAILED;
        }
        _RslLogDeviceHeader(d);
        void* adapter = _RslGetDeviceAdapter(d);
        RslList* map = nullptr;
        if (Named(d->EepromMapFile)) {
            RSL_STATUS read = _RslReadNvmMapFile(d->EepromMapFile, &map);
            if (read != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslReadNvmMapFile error", read);
                RslDebugPrint(RSL_LEVEL_ERROR, "EEPROM map read incorrectly.\n");
                result = read;
                map = nullptr;
            }
        }
        RSL_STATUS status = _RslInitializeDeviceStruct(d);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslInitializeDeviceStruct error", status);
            result = status;
            RslFreeNvmMapList(map);
            continue;
        }
        status = _RslGetBaseDriverStatus(adapter);
        if (status != RSL_STATUS_SUCCESS && status != RSL_STATUS_NOT_APPLICABLE) {
            RSL_TRACE(kUnit, "_RslGetBaseDriverStatus error", status);
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Communication with base driver failed. Please verify base driver "
                          "presence.\n");
            result = status;
            RslFreeNvmMapList(map);
            continue;
        }
        if (reference != nullptr && _RslCompareDeviceSlot(reference, d) == 0) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tDevice already inventoried.\n");
            if (_RslInventoryDevicesCopyInformation(d, reference) == RSL_STATUS_SUCCESS) {
                RslFreeNvmMapList(map);
                continue;
            }
        }
        status = carried;
        if (_RslIsFtyWithoutValidBank(adapter)) {
            RunModule(
                "NVM", [&] { return _RslInventoryFtyWithoutValidBank(d); }, &status, true);
            RslFreeNvmMapList(map);
            d->InventoryStatus = status;
            if (status != RSL_STATUS_SUCCESS) result = status;
            continue;
        }
        if (_RslIsSwitchWithoutBaseModule(adapter)) {
            RunModule(
                "NVM", [&] { return _RslInventorySwitchWithoutBaseModule(d); }, &status, false);
            RslFreeNvmMapList(map);
            d->InventoryStatus = status;
            if (status != RSL_STATUS_SUCCESS) result = status;
            continue;
        }
        if (_RslIsWordAddressed(d) != 0)
            RunModule(
                "EEPROM", [&] { return _RslInventoryEeprom(d, map); }, &status, true);
        else
            d->Eeprom.State = RSL_STATE_NONE;
        RunModule(
            "Flash", [&] { return _RslInventoryFlash(d, map); }, &status, true);
        if (_RslHasOrom(d) != 0)
            RunModule(
                "OROM", [&] { return _RslInventoryOrom(d); }, &status, false);
        else
            d->Orom.State = RSL_STATE_NONE;
        if (_RslHasPhyNvm(d) != 0)
            RunModule(
                "PHY NVM", [&] { return _RslInventoryPhyNvm(d); }, &status, false);
        else
            d->Phy.State = RSL_STATE_NONE;
        if (_RslIsSwitchHost(d) != 0)
            RunModule(
                "Platform Adaption Layer", [&] { return _RslInventoryPineGateConfig(d); }, &status,
                false);
        else
            d->Platform.State = RSL_STATE_NONE;
        RslFreeNvmMapList(map);
        d->InventoryStatus = status;
        if (status != RSL_STATUS_SUCCESS) result = status;
        if (status == RSL_STATUS_SUCCESS || status == RSL_STATUS_NVMMAP_FILE_ERROR) {
            reference = d;
            carried = status;
        } else {
            carried = RSL_STATUS_SUCCESS;
        }
    }
    return result;
}

RSL_STATUS _RslInventoryDevicesPostUpdate(RslList* devices) {
    RslDebugPrint(RSL_LEVEL_INFO, "Post update inventory\n");
    const RSL_DEVICE* reference = nullptr;
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) {
            RSL_TRACE(kUnit, "RslListGetItemData return value", RSL_STATUS_INVENTORY_FAILED);
            return RSL_STATUS_INVENTORY_FAILED;
        }
        _RslLogDeviceHeader(d);
        if (reference != nullptr && _RslCompareDeviceSlot(reference, d) == 0) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tDevice already inventoried.\n");
            if (_RslInventoryDevicesCopyInformation(d, reference) == RSL_STATUS_SUCCESS) continue;
        }
        RSL_STATUS status = RSL_STATUS_SUCCESS;
        auto updated = [](const RSL_MODULE_STATUS& m) { return m.State == RSL_STATE_UPDATED; };
        if (_RslIsFtyWithoutValidBank(_RslGetDeviceAdapter(d))) {
            // Its firmware takes up the written NVM at the next start; until then the adapter
            // answers as before.
            RslDebugPrint(RSL_LEVEL_INFO,
                          "\tThe written NVM is taken up at the next start - skipping inventory\n");
            d->InventoryStatus = status;
            reference = d;
            continue;
        }
        if (_RslIsWordAddressed(d) != 0) {
            if (updated(d->Nvm) || updated(d->Eeprom))
                RunModule(
                    "EEPROM", [&] { return _RslInventoryEepromPostUpdate(d); }, &status, false);
            else
                RslDebugPrint(RSL_LEVEL_INFO, "\tNo EEPROM update taken - skipping inventory\n");
        } else if (updated(d->Nvm)) {
            RunModule(
                "NVM", [&] { return _RslInventoryFlashPostUpdate(d); }, &status, false);
        } else {
            RslDebugPrint(RSL_LEVEL_INFO, "\tNo NVM update taken - skipping inventory\n");
        }
        if (_RslHasOrom(d) != 0) {
            if (updated(d->Orom) || updated(d->Nvm))
                RunModule(
                    "OROM", [&] { return _RslInventoryOromPostUpdate(d); }, &status, false);
            else
                RslDebugPrint(RSL_LEVEL_INFO, "\tNo OROM update taken - skipping inventory\n");
        }
        if (_RslIsSwitchHost(d) != 0) {
            if (updated(d->Platform))
                RunModule(
                    "Platform Adaption Layer",
                    [&] { return _RslInventoryPineGateConfigPostUpdate(d); }, &status, false);
            else
                RslDebugPrint(RSL_LEVEL_INFO,
                              "\tNo Platform Adaption Layer update taken - skipping inventory\n");
        }
        d->InventoryStatus = status;
        if (status != RSL_STATUS_SUCCESS)
            result = status;
        else
            reference = d;
    }
    return result;
}

RSL_STATUS _RslInventoryDevicesCopyInformation(RSL_DEVICE* device, const RSL_DEVICE* reference) {
    if (device == nullptr || reference == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    CopyRange(device, reference, RSL_BLOCK(EepromImageFile, Eeprom));
    device->Vpd.Adapter = _RslGetDeviceAdapter(device);
    RSL_STATUS result = ReadMacAddresses(device, false);
    CopyRange(device, reference, RSL_BLOCK(NvmImageFile, Nvm));
    // The option-ROM block with a version list of the port's own.
    RslList own = device->OromVersionList;
    CopyRange(device, reference, RSL_BLOCK(OromImageFile, OromVersionsBeforeUpdate));
    device->OromVersionList = own;
    RslListRemoveAllItems(&device->OromVersionList);
    RSL_STATUS copied = RslListCopyItems(&device->OromVersionList, &reference->OromVersionList);
    if (copied != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListCopyItems error", copied);
        result = RSL_STATUS_INVENTORY_FAILED;
    }
    CopyRange(device, reference, RSL_BLOCK(PhyImageFile, Phy));
    CopyRange(device, reference, RSL_BLOCK(PlatformImageFile, Platform));
    return result;
}

// ---- EEPROM -------------------------------------------------------------------------------------

RSL_STATUS _RslInventoryEeprom(RSL_DEVICE* device, const RslList* map) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    d->DeviceETrackId = InstalledEtrack(adapter);
    uint32_t installed = d->DeviceETrackId;
    if (!Named(d->EepromImageFile))
        d->Eeprom.State = RSL_STATE_NONE;
    else if (installed == d->ETrackId && !RslIsGlobalFlagSet(RSL_FLAG_FORCE))
        d->Eeprom.State = RSL_STATE_SAME_VERSION;
    else if (d->Replaces == 0 && d->ETrackId < installed && d->ImageDowngrade == 0)
        Skip(&d->Eeprom, RSL_REASON_OLDER_VERSION);
    else
        d->Eeprom.State = RSL_STATE_UPDATE_REQUIRED;

    // A family that cannot check its checksum does not make the EEPROM count as damaged.
    PaxStatus checksum = PaxValidateEepromChecksum(adapter);
    if (checksum == PAX_SUCCESS || checksum == PAX_NOT_IMPLEMENTED) {
        d->EepromChecksumValid = checksum == PAX_SUCCESS ? 1 : 0;
    } else {
        d->EepromChecksumValid = 0;
        RSL_TRACE(kUnit, "PaxValidateEepromChecksum error", checksum);
        EepromNeedsUpdate(d);
    }
    LoadEepromVpd(d, &result);
    if (RSL_STATUS macs = ReadMacAddresses(d, true); macs != RSL_STATUS_SUCCESS) result = macs;

    if (d->Eeprom.State == RSL_STATE_SAME_VERSION) {
        RSL_STATUS compared = CompareEepromContents(d, map);
        if (compared != RSL_STATUS_SUCCESS) result = compared;
    }
    if (d->Eeprom.State == RSL_STATE_UPDATE_REQUIRED) d->ETrackIdBeforeUpdate = installed;
    return result;
}

namespace {

// The contents comparison of an EEPROM or an NVM whose image has the installed version: the
// module ends in state 2 (it differs) or 3 with its reason.
RSL_STATUS CompareEepromContents(RSL_DEVICE* device, const RslList* map) {
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    uint8_t* reference = nullptr;
    uint32_t size = 0;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, d->EepromImageFile, RSL_IMAGE_KIND_EEPROM, &reference, &size);
    if (status != RSL_STATUS_SUCCESS) return status;
    auto* working = static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, kUnit, __LINE__));
    if (working == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        PaxFreeAllocatedMemory(reference, kUnit, __LINE__);
        return RSL_STATUS_NO_MEMORY;
    }
    std::memcpy(working, reference, size);
    RSL_NVM_IMAGE original = {RSL_IMAGE_WORDS, reference, size / 2, 0};
    RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, working, size / 2, 0};
    RSL_PRESERVE_RECORD* exclude = nullptr;
    uint32_t count = 0;
    uint32_t flags =
        RSL_EXCLUDE_PRESERVE_SET | RSL_EXCLUDE_EXCLUDE_SET |
        (RslIsGlobalFlagSet(RSL_FLAG_MIN_PRESERVE) ? uint32_t{RSL_EXCLUDE_MIN_PRESERVE} : 0u);
    status = _RslGetNvmExcludeArray(adapter, &image, map, &exclude, &count, flags);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslGetNvmExcludeArray error", status);
    // A VPD field of the map that the image lacks keeps the EEPROM as it is.
    if (status == RSL_STATUS_SUCCESS) {
        status = _RslOverwriteVpdFields(adapter, map, &original, &image);
        if (status == RSL_STATUS_VPD_FIELD_MISSING) d->Eeprom.State = RSL_STATE_SKIP;
        if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslOverwriteVpdFields error", status);
    }
    bool decided = status != RSL_STATUS_SUCCESS;
    if (!decided && _RslOverwriteNvm(adapter, map, &original, &image) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslOverwriteNvm error", RSL_STATUS_UPDATE_ERROR);
        d->Eeprom.State = RSL_STATE_UPDATE_REQUIRED;
        decided = true;
    }
    if (!decided) {
        RSL_STATUS vpd = _RslVerifyVpd(d, map, &image);
        if (vpd == RSL_STATUS_VPD_FIELD_MISSING) {
            d->Eeprom.State = RSL_STATE_SKIP;
            status = vpd;
            decided = true;
        } else if (vpd != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslVerifyVpd error", vpd);
            RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM update is required\n");
            d->Eeprom.State = RSL_STATE_UPDATE_REQUIRED;
            decided = true;
        }
    }
    if (!decided) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM verification started\n");
        RSL_STATUS compared = _RslVerifyEeprom(adapter, RSL_IMAGE_WORDS, working, size / 2, 0,
                                               exclude, count, RslProgressBar);
        if (compared == RSL_STATUS_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM is up to date\n");
            Skip(&d->Eeprom, RSL_REASON_SAME_VERSION);
        } else if (compared == RSL_STATUS_IMAGE_DIFFERS) {
            RSL_TRACE(kUnit, "_RslVerifyEeprom", compared);
            RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM update is required\n");
            d->Eeprom.State = RSL_STATE_UPDATE_REQUIRED;
        } else {
            RSL_TRACE(kUnit, "_RslVerifyEeprom error", compared);
            status = compared;
        }
    }
    PaxFreeAllocatedMemory(exclude, kUnit, __LINE__);
    PaxFreeAllocatedMemory(working, kUnit, __LINE__);
    PaxFreeAllocatedMemory(reference, kUnit, __LINE__);
    return status;
}

}  // namespace

// ---- Flash -------------------------------------------------------------------------------------

RSL_STATUS _RslInventoryFlash(RSL_DEVICE* device, const RslList* map) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    d->DeviceETrackId = InstalledEtrack(adapter);
    uint32_t installed = d->DeviceETrackId;
    bool equal = installed == d->ETrackId;
    bool alreadyRequired = d->Nvm.State == RSL_STATE_UPDATE_REQUIRED;
    bool skipVerify = RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY);
    if (!Named(d->NvmImageFile))
        d->Nvm.State = RSL_STATE_NONE;
    else if (equal && !RslIsGlobalFlagSet(RSL_FLAG_FORCE) && !skipVerify && !alreadyRequired)
        d->Nvm.State = RSL_STATE_SAME_VERSION;
    else if (d->Replaces == 0 && d->ETrackId < installed && d->ImageDowngrade == 0)
        Skip(&d->Nvm, RSL_REASON_OLDER_VERSION);
    else if (equal && skipVerify && !alreadyRequired)
        Skip(&d->Nvm, RSL_REASON_SAME_VERSION);
    else
        d->Nvm.State = RSL_STATE_UPDATE_REQUIRED;

    RSL_STATUS result = RSL_STATUS_SUCCESS;
    if (PaxGetFlashSize(adapter, &d->FlashSize) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetFlashSize error", RSL_STATUS_INVENTORY_FAILED);
        uint32_t kind = _RslGetDeviceEepromKind(d);
        if (kind == 2 || kind == 3) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't read flash size\n");
            return RSL_STATUS_INVENTORY_FAILED;
        }
        RslDebugPrint(RSL_LEVEL_INFO, "Flash is not supported on this adapter\n");
        return RSL_STATUS_SUCCESS;
    }
    if (PaxIsFlashModuleSupported(adapter, kSerialNumberModule)) {
        if (PaxReadAdapterMacAddress(adapter, d->LanMacAddress) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadAdapterMacAddress error", RSL_STATUS_INVENTORY_FAILED);
            return RSL_STATUS_INVENTORY_FAILED;
        }
    } else if (PaxIsFlashModuleSupported(adapter, kVpdModule)) {
        d->VpdStatus = 1;
        RSL_NVM_OFFSET offset = {};
        RSL_STATUS found = _RslGetVpdOffset(adapter, 0, &offset);
        if (found == RSL_STATUS_POINTER_NOT_SET) {
            RslDebugTrace("VPD offset is not set.\n");
            d->VpdStatus = 0;
        } else if (found != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetVpdOffset error", found);
            d->VpdStatus = 2;
            return result;
        } else {
            uint32_t byte = offset.Type == RSL_OFFSET_WORD ? 2 * offset.Offset : offset.Offset;
            VPDResult loaded = LoadVPDFromFlash(adapter, byte, &d->Vpd);
            if (loaded == VPD_NOT_FOUND || loaded == VPD_BLANK) {
                d->VpdStatus = 0;
            } else if (loaded != VPD_OK) {
                RSL_TRACE(kUnit, "LoadVPDFromFlash error", loaded);
                RslDebugPrint(RSL_LEVEL_INFO, "VPD is not valid.\n");
                d->VpdStatus = 2;
                d->Nvm.State = RSL_STATE_UPDATE_REQUIRED;
                return result;
            }
        }
    }
    if (_RslIsSwitchHost(d) != 0) {
        RSL_STATUS records = _RslInventorySwitchMacRecords(d);
        if (records != RSL_STATUS_SUCCESS) return records;
    }
    if (d->Nvm.State == RSL_STATE_SAME_VERSION) result = CompareNvmContents(d, map);
    if (d->Nvm.State == RSL_STATE_UPDATE_REQUIRED) d->ETrackIdBeforeUpdate = installed;
    return result;
}

namespace {

RSL_STATUS CompareNvmContents(RSL_DEVICE* device, const RslList* map) {
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    RSL_NVM_IMAGE image = {};
    RSL_STATUS status = _RslCreateNvmImage(d, map, &image);
    if (status != RSL_STATUS_SUCCESS) {
        // The image cannot be built, so it can be neither compared nor written: the module is
        // not updated, and the inventory says why.
        RSL_TRACE(kUnit, "_RslCreateNvmImage error", status);
        d->Nvm.State = RSL_STATE_SKIP;
        return status;
    }
    RSL_PRESERVE_RECORD* exclude = nullptr;
    uint32_t count = 0;
    status =
        _RslGetNvmExcludeArray(adapter, &image, map, &exclude, &count, RSL_EXCLUDE_EXCLUDE_SET);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmExcludeArray error", status);
        _RslFreeNvmBuffer(&image);
        return status;
    }
    bool shadowRam = PaxIsFlashModuleSupported(adapter, kShadowRamModule);
    RSL_NVM_IMAGE source = {};
    bool hasSource = false;
    if (shadowRam) {
        const void* module = nullptr;
        uint32_t moduleSize = 0;
        if (PaxGetModuleFromComboImage(adapter, kShadowRamModule, image.Data, image.Size, &module,
                                       &moduleSize) != PAX_SUCCESS ||
            module == nullptr) {
            RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", RSL_STATUS_INVENTORY_FAILED);
            status = RSL_STATUS_INVENTORY_FAILED;
        } else {
            source = {RSL_IMAGE_MODULE, const_cast<uint8_t*>(static_cast<const uint8_t*>(module)),
                      moduleSize, 0};
            hasSource = true;
        }
    } else if (PaxIsFlashModuleSupported(adapter, kVpdModule)) {
        source = image;
        hasSource = true;
    }
    bool decided = status != RSL_STATUS_SUCCESS;
    if (!decided && hasSource) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tVPD verification started\n");
        RSL_STATUS vpd = _RslVerifyVpd(d, map, &source);
        if (vpd != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslVerifyVpd error", vpd);
            RslDebugPrint(RSL_LEVEL_INFO, "\tFlash update is required\n");
            d->Nvm.State = RSL_STATE_UPDATE_REQUIRED;
            decided = true;
        } else {
            RslDebugPrint(RSL_LEVEL_INFO, "\tVPD is up to date\n");
        }
    }
    if (!decided && shadowRam) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tShadow RAM image verification started\n");
        RSL_STATUS compared = _RslVerifyEeprom(adapter, RSL_IMAGE_MODULE, source.Data, source.Size,
                                               0, exclude, count, RslProgressBar);
        if (compared == RSL_STATUS_IMAGE_DIFFERS) {
            RSL_TRACE(kUnit, "_RslVerifyEeprom", compared);
            RslDebugPrint(RSL_LEVEL_INFO, "\tFlash update is required\n");
            d->Nvm.State = RSL_STATE_UPDATE_REQUIRED;
            decided = true;
        } else if (compared != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslVerifyEeprom error", compared);
            status = compared;
            decided = true;
        } else {
            RslDebugPrint(RSL_LEVEL_INFO, "\tShadow RAM is up to date\n");
        }
    }
    if (!decided) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tFlash image verification started\n");
        RSL_STATUS compared = _RslVerifyFlash(d, image.Kind, image.Data, image.Size,
                                              image.BankOffset, exclude, count, RslProgressBar);
        if (compared == RSL_STATUS_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tFlash is up to date\n");
            Skip(&d->Nvm, RSL_REASON_SAME_VERSION);
        } else if (compared == RSL_STATUS_IMAGE_DIFFERS) {
            RSL_TRACE(kUnit, "_RslVerifyFlash", compared);
            d->Nvm.State = RSL_STATE_UPDATE_REQUIRED;
        } else {
            RSL_TRACE(kUnit, "_RslVerifyFlash error", compared);
            status = compared;
        }
        RslDebugPrint(RSL_LEVEL_INFO, "\tNVM image verification finished\n");
    }
    PaxFreeAllocatedMemory(exclude, kUnit, __LINE__);
    _RslFreeNvmBuffer(&image);
    return status;
}

}  // namespace

// ---- PHY NVM and platform image ----------------------------------------------------------------

RSL_STATUS _RslReadPhyNvmVersion(RSL_DEVICE* device, uint32_t version[5]) {
    if (device == nullptr || version == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    const PaxDeviceLocation* location = _RslGetDeviceLocation(device);
    PAX_DEVICE ids = {};
    if (location == nullptr || PaxGetDeviceInformation(*location, &ids) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetDeviceInformation error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    constexpr uint16_t kReportingDevices[] = {0x15AD, 0x15C8, 0x1589};
    bool reports = false;
    for (uint16_t id : kReportingDevices) reports = reports || ids.DeviceId == id;
    if (!reports) return RSL_STATUS_SUCCESS;
    // Cell: register of page 0x1E, the bits it takes and their shift.
    constexpr struct {
        uint32_t reg;
        uint16_t mask;
        uint32_t shift;
    } kCells[5] = {{0x20, 0xFF00, 8},
                   {0x20, 0x00FF, 0},
                   {0xC885, 0x00F0, 4},
                   {0xC885, 0x000F, 0},
                   {0xC88F, 0x00FF, 0}};
    void* adapter = _RslGetDeviceAdapter(device);
    for (uint32_t c = 0; c < 5; ++c) {
        uint16_t value = 0;
        if (PaxReadPhyRegister16Ex(adapter, 0x1E, kCells[c].reg, &value) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadPhyRegister16Ex error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
        version[c] = (value & kCells[c].mask) >> kCells[c].shift;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslInventoryPhyNvm(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    RSL_STATUS status = _RslReadPhyNvmVersion(d, d->DevicePhyVersion);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadPhyNvmVersion error", status);
        return status;
    }
    if (d->SkipPhy != 0) {
        Skip(&d->Phy, RSL_REASON_NOT_REQUESTED);
        return RSL_STATUS_SUCCESS;
    }
    if (!Named(d->PhyImageFile)) {
        d->Phy.State = RSL_STATE_NONE;
        return RSL_STATUS_SUCCESS;
    }
    auto known = [](const uint32_t* v) {
        for (uint32_t c = 0; c < 5; ++c)
            if (v[c] != 0) return true;
        return false;
    };
    if (known(d->DevicePhyVersion) && known(d->PhyVersion)) {
        int order = 0;
        for (uint32_t c = 0; c < 5 && order == 0; ++c)
            if (d->PhyVersion[c] != d->DevicePhyVersion[c])
                order = d->PhyVersion[c] > d->DevicePhyVersion[c] ? 1 : -1;
        if (order > 0)
            d->Phy.State = RSL_STATE_UPDATE_REQUIRED;
        else if (order == 0 && RslIsGlobalFlagSet(RSL_FLAG_FORCE))
            d->Phy.State = RSL_STATE_UPDATE_REQUIRED;
        else if (order == 0)
            Skip(&d->Phy, RSL_REASON_SAME_VERSION);
        else if (d->PhyDowngrade != 0)
            d->Phy.State = RSL_STATE_UPDATE_REQUIRED;
        else
            Skip(&d->Phy, RSL_REASON_OLDER_VERSION);
    } else if (!RslIsGlobalFlagSet(RSL_FLAG_FORCE) && !RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY)) {
        RSL_NVM_IMAGE image = {};
        status = _RslCreatePhyImage(d, &image);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslCreatePhyImage error", status);
            return status;
        }
        RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM image verification started\n");
        RSL_STATUS compared = _RslVerifyPhyNvm(_RslGetDeviceAdapter(d), image.Kind, image.Data,
                                               image.Size, 0, RslProgressBar);
        if (compared == RSL_STATUS_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM is up to date\n");
            Skip(&d->Phy, RSL_REASON_SAME_VERSION);
        } else if (compared == RSL_STATUS_IMAGE_DIFFERS) {
            d->Phy.State = RSL_STATE_UPDATE_REQUIRED;
        } else {
            RSL_TRACE(kUnit, "_RslVerifyPhyNvm error", compared);
            status = compared;
        }
        RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM image verification finished\n");
        _RslFreeNvmBuffer(&image);
    } else {
        d->Phy.State = RSL_STATE_UPDATE_REQUIRED;
    }
    if (d->Phy.State == RSL_STATE_UPDATE_REQUIRED)
        std::memcpy(d->PhyVersionBeforeUpdate, d->DevicePhyVersion, sizeof d->DevicePhyVersion);
    return status;
}

RSL_STATUS _RslGetPineGateConfigVersion(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    // The second byte of the platform module, which the flash pointer at bytes 0x11-0x13 names.
    const RSL_NVM_LOCATION location = {RSL_LOCATION_FLASH_POINTER, 0x11, 1, 0, 0};
    RSL_NVM_OFFSET offset = {};
    RSL_STATUS status = _RslGetNvmLocation(adapter, &location, &offset);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocation error", status);
        return status;
    }
    uint8_t version = 0;
    if (PaxReadFlash8(adapter, offset.Offset, &version) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    std::memset(device->DevicePlatformVersion, 0, sizeof device->DevicePlatformVersion);
    device->DevicePlatformVersion[0] = version;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslInventoryPineGateConfig(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    RSL_STATUS status = _RslGetPineGateConfigVersion(d);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetPineGateConfigVersion error", status);
        return status;
    }
    uint32_t installed = d->DevicePlatformVersion[0];
    uint32_t configured = d->PlatformImageVersion;
    bool force = RslIsGlobalFlagSet(RSL_FLAG_FORCE);
    bool skipVerify = RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY);
    if (d->SkipPlatformImage != 0) {
        Skip(&d->Platform, RSL_REASON_NOT_REQUESTED);
        return RSL_STATUS_SUCCESS;
    }
    if (!Named(d->PlatformImageFile)) {
        d->Platform.State = RSL_STATE_NONE;
        return RSL_STATUS_SUCCESS;
    }
    if (installed == configured && !force && !skipVerify) {
        RSL_NVM_IMAGE image = {};
        status = _RslCreatePineGateConfigImage(d, &image);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslCreatePineGateConfigImage error", status);
            return status;
        }
        RslDebugPrint(RSL_LEVEL_INFO, "\tPlatform Adaption Layer image verification started\n");
        RSL_STATUS compared = _RslVerifyPineGateConfig(_RslGetDeviceAdapter(d), image.Kind,
                                                       image.Data, image.Size, 0, RslProgressBar);
        if (compared == RSL_STATUS_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tPlatform Adaption Layer is up to date\n");
            Skip(&d->Platform, RSL_REASON_SAME_VERSION);
        } else if (compared == RSL_STATUS_IMAGE_DIFFERS) {
            d->Platform.State = RSL_STATE_UPDATE_REQUIRED;
        } else {
            RSL_TRACE(kUnit, "_RslVerifyPineGateConfig error", compared);
            status = compared;
        }
        RslDebugPrint(RSL_LEVEL_INFO, "\tPlatform Adaption Layer image verification finished\n");
        _RslFreeNvmBuffer(&image);
    } else if (installed == configured && force) {
        d->Platform.State = RSL_STATE_UPDATE_REQUIRED;
    } else if (installed == configured) {
        d->Platform.State = RSL_STATE_SKIP;
    } else if (configured < installed) {
        if (d->PlatformDowngrade == 0)
            Skip(&d->Platform, RSL_REASON_OLDER_VERSION);
        else
            d->Platform.State = RSL_STATE_UPDATE_REQUIRED;
    } else {
        d->Platform.State = RSL_STATE_UPDATE_REQUIRED;
    }
    if (d->Platform.State == RSL_STATE_UPDATE_REQUIRED)
        std::memcpy(d->PlatformVersionBeforeUpdate, d->DevicePlatformVersion,
                    sizeof d->DevicePlatformVersion);
    return status;
}

// ---- Family version, post-update inventory -------------------------------------------------

RSL_STATUS _RslReadFamilyVersion(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    VPDField field = {};
    VPDResult found = FindVPDField(&device->Vpd, VPD_FIELD_READ_KEY, "V0", &field);
    if (found == VPD_END) {
        RslDebugTrace("No VPD 'V0' field (Family Version)\n");
        return RSL_STATUS_SUCCESS;
    }
    if (found != VPD_OK) {
        RSL_TRACE(kUnit, "FindVPDField error", RSL_STATUS_INVENTORY_FAILED);
        return RSL_STATUS_INVENTORY_FAILED;
    }
    char prefix[4] = "";
    int parts[3] = {0, 0, 0};
    if (std::sscanf(reinterpret_cast<const char*>(field.Data), "%3s%d.%d.%d", prefix, &parts[0],
                    &parts[1], &parts[2]) == 4 &&
        std::strcmp(prefix, "FFV") == 0) {
        for (int i = 0; i < 3; ++i) device->FamilyVersion[i] = static_cast<uint8_t>(parts[i]);
    } else {
        RslDebugTrace("VPD 'V0' value not relevant for Family Version\n");
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslInventoryEepromPostUpdate(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    d->DeviceETrackId = InstalledEtrack(adapter);
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    VPDResult loaded = LoadVPDDefault(adapter, &d->Vpd);
    if (loaded != VPD_OK && loaded != VPD_NOT_FOUND && loaded != VPD_BLANK) {
        RSL_TRACE(kUnit, "LoadVPDDefault error", loaded);
        RslDebugPrint(RSL_LEVEL_WARNING, "VPD area not valid\n");
    } else if (loaded == VPD_OK) {
        if (RSL_STATUS family = _RslReadFamilyVersion(d); family != RSL_STATUS_SUCCESS)
            result = family;
    }
    PaxStatus status = PaxReadMacAddressFromEeprom(adapter, kMacLan, d->LanMacAddress);
    if (status != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadMacAddressFromEeprom error", status);
        return RSL_STATUS_INVENTORY_FAILED;
    }
    status = PaxReadMacAddressFromEeprom(adapter, kMacSan, d->SanMacAddress);
    if (status != PAX_SUCCESS) {
        std::memset(d->SanMacAddress, 0, sizeof d->SanMacAddress);
        if (status != PAX_FEATURE_NOT_SUPPORTED) {
            RslDebugPrint(RSL_LEVEL_INFO, "SAN MAC address is not set\n");
            return result;
        }
    }
    if (PaxReadMacAddressFromEeprom(adapter, kMacAlternate, d->AltMacAddress) != PAX_SUCCESS)
        std::memset(d->AltMacAddress, 0, sizeof d->AltMacAddress);
    return result;
}

RSL_STATUS _RslInventoryFlashPostUpdate(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    device->DeviceETrackId = InstalledEtrack(adapter);
    if (PaxIsFlashModuleSupported(adapter, kSerialNumberModule) &&
        PaxReadAdapterMacAddress(adapter, device->LanMacAddress) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadAdapterMacAddress error", RSL_STATUS_INVENTORY_FAILED);
        return RSL_STATUS_INVENTORY_FAILED;
    }
    if (PaxIsFlashModuleSupported(adapter, kVpdModule)) {
        RSL_NVM_OFFSET offset = {};
        if (_RslGetVpdOffset(adapter, 0, &offset) == RSL_STATUS_SUCCESS) {
            uint32_t byte = offset.Type == RSL_OFFSET_WORD ? 2 * offset.Offset : offset.Offset;
            VPDResult loaded = LoadVPDFromFlash(adapter, byte, &device->Vpd);
            if (loaded != VPD_OK && loaded != VPD_NOT_FOUND && loaded != VPD_BLANK) {
                RSL_TRACE(kUnit, "LoadVPDFromFlash error", loaded);
                return RSL_STATUS_INVENTORY_FAILED;
            }
        }
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslInventoryPineGateConfigPostUpdate(RSL_DEVICE* device) {
    return _RslGetPineGateConfigVersion(device);
}
