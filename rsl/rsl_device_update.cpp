// The update driver: device by device, the modules whose state asks for it are written in the
// fixed order flash, EEPROM, option ROM, PHY NVM, platform image, then the device is reset as
// its configuration asks. Ports of one adapter share its NVM and are written once. Also the
// readiness check before an update, the texts of why a module is not updated, the list
// comparisons, and the resets the library performs itself.
#include <cstring>
#include <iterator>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_device_update";

constexpr uint32_t kShadowRamModule = 0;

RSL_DEVICE* DeviceOf(const RslListItem* item) {
    return static_cast<RSL_DEVICE*>(RslListGetItemData(item));
}

bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

bool Succeeded(const RSL_MODULE_STATUS& m) {
    return m.State == RSL_STATE_UPDATED && m.Status == RSL_STATUS_SUCCESS;
}

// One module of the fixed order: its name in the log lines, its record fields, its updater and
// how its failure becomes the pass's result.
struct Module {
    const char* name;  // in "\t<name> update started\n" and "\t<name>: <comment>\n"
    RSL_MODULE_STATUS RSL_DEVICE::*status;
    char (RSL_DEVICE::*path)[RSL_MAX_PATH];
    RSL_STATUS (*update)(RSL_DEVICE* device, const RslList* map);
    enum { kOwnCode, kUpdateError, kEeprom } failure;
};

RSL_STATUS UpdateOrom(RSL_DEVICE* d, const RslList*) {
    return _RslUpdateOrom(d);
}
RSL_STATUS UpdatePhy(RSL_DEVICE* d, const RslList*) {
    return _RslUpdatePhyNvm(d);
}
RSL_STATUS UpdatePlatform(RSL_DEVICE* d, const RslList*) {
    return _RslUpdatePineGateConfig(d);
}

const Module kModules[] = {
    {"Flash", &RSL_DEVICE::Nvm, &RSL_DEVICE::NvmImageFile, _RslUpdateFlash, Module::kOwnCode},
    {"EEPROM", &RSL_DEVICE::Eeprom, &RSL_DEVICE::EepromImageFile, _RslUpdateEeprom,
     Module::kEeprom},
    {"OROM", &RSL_DEVICE::Orom, &RSL_DEVICE::OromImageFile, UpdateOrom, Module::kUpdateError},
    {"PHY NVM", &RSL_DEVICE::Phy, &RSL_DEVICE::PhyImageFile, UpdatePhy, Module::kOwnCode},
    {"Platform Adaption Layer", &RSL_DEVICE::Platform, &RSL_DEVICE::PlatformImageFile,
     UpdatePlatform, Module::kOwnCode},
};

void ReportSkip(const Module& m, RSL_MODULE_STATUS* status) {
    RslDebugPrint(RSL_LEVEL_INFO, "\t%s: %s\n", m.name, _RslGetActionComment(status->Reason));
    status->State = RSL_STATE_SKIP_REPORTED;
}

}  // namespace

uint32_t RslUpdatePhase = 0;

const char* _RslGetActionComment(uint32_t reason) {
    switch (reason) {
        case RSL_REASON_SAME_VERSION:
            return "Requested image is same as on the NIC - skipping update";
        case RSL_REASON_OLDER_VERSION:
            return "Requested image version is older than on the NIC - skipping update";
        case RSL_REASON_NOT_REQUESTED:
            return "Image update is not requested - skipping update";
        default:
            return "Incorrect action comment";
    }
}

int32_t _RslCompareWord(const void* a, const void* b) {
    return *static_cast<const uint32_t*>(a) == *static_cast<const uint32_t*>(b) ? 0 : 1;
}

int32_t _RslCompareLocation(const void* a, const void* b) {
    uint32_t x = PaxLocationSortKey(_RslGetDeviceLocationWord(static_cast<const RSL_DEVICE*>(a)));
    uint32_t y = PaxLocationSortKey(_RslGetDeviceLocationWord(static_cast<const RSL_DEVICE*>(b)));
    return x == y ? 0 : x < y ? 1 : 2;
}

RSL_STATUS _RslGetBaseDriverStatus(void* /*adapter*/) {
    // The base driver is consulted only without the kernel driver, which this system always uses.
    return PaxIsDriverlessMode() ? RSL_STATUS_SUCCESS : RSL_STATUS_NOT_APPLICABLE;
}

bool _RslIsOromSkipped(const RSL_DEVICE* device) {
    return RslIsGlobalFlagSet(RSL_FLAG_SKIP_OROM) || device->SkipOrom != 0;
}

bool _RslIsFlashWriteSkipped(const RSL_DEVICE* device) {
    void* adapter = _RslGetDeviceAdapter(device);
    uint32_t macType = PaxGetAdapterMacType(adapter);
    bool optionRomOnly = macType == TENX_CORE_MAC_TYPE_TARKE || macType == GQB_LIB_FELKU ||
                         macType == GQB_LIB_FELME || macType == GQB_LIB_TELVA;
    return optionRomOnly && _RslIsOromSkipped(device) &&
           !PaxIsFlashModuleSupported(adapter, kShadowRamModule);
}

RSL_STATUS _RslValidateDeviceUpdateReadiness(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    uint32_t macType = PaxGetAdapterMacType(adapter);
    bool fty = _RslIsFtyMacType(macType);
    if ((!fty && macType != SWQ_CORE_MAC_TYPE_PF) || !Named(device->NvmImageFile))
        return RSL_STATUS_SUCCESS;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, device->NvmImageFile, RSL_IMAGE_KIND_NVM, &buffer, &size);
    if (status != RSL_STATUS_SUCCESS) return status;
    RSL_NVM_IMAGE image = {};
    status = _RslInitializeImageHandle(adapter, fty ? RSL_IMAGE_SHADOW_RAM : RSL_IMAGE_BYTES,
                                       buffer, size, &image);
    if (status == RSL_STATUS_SUCCESS) status = _RslValidateNvmStructureVersion(adapter, &image);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslValidateNvmStructureVersion error", status);
        RslDebugPrint(RSL_LEVEL_WARNING, "NVM structure version not supported. Skipping update.\n");
    } else if (fty) {
        RSL_STATUS driver = _RslGetBaseDriverStatus(adapter);
        if (driver != RSL_STATUS_SUCCESS && driver != RSL_STATUS_NOT_APPLICABLE) {
            RSL_TRACE(kUnit, "_RslGetBaseDriverStatus error", driver);
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Communication with base driver failed. Please verify base driver "
                          "presence.\n");
            status = driver;
        }
    }
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return status;
}

RSL_STATUS RslUpdateDevices(RslList* devices) {
    RslDebugPrint(RSL_LEVEL_INFO, "Update\n");
    RslUpdatePhase = 1;
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    RslList processed = {};  // borrowed records of the first port of each adapter
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) break;
        RslListItem* first = RslListFindItem(&processed, nullptr, d, _RslCompareDeviceSlot);
        if (first != nullptr) {
            const RSL_DEVICE* port = DeviceOf(first);
            d->Nvm = port->Nvm;
            d->Eeprom = port->Eeprom;
            d->Orom = port->Orom;
            continue;
        }
        _RslLogDeviceHeader(d);
        if (d->RefusedStatus != RSL_STATUS_SUCCESS) {
            result = d->RefusedStatus;
            continue;
        }
        RSL_STATUS status = RslListAddItem(&processed, d);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "RslListAddItem error", status);
            result = RSL_STATUS_UPDATE_ERROR;
            break;
        }
        status = _RslValidateDeviceUpdateReadiness(d);
        if (status != RSL_STATUS_SUCCESS && status != RSL_STATUS_NOT_APPLICABLE) {
            RSL_TRACE(kUnit, "_RslValidateDeviceUpdateReadiness error", status);
            result = status;
            continue;
        }
        if ((status = _RslInitializeDeviceStruct(d)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslInitializeDeviceStruct error", status);
            result = status;
            continue;
        }
        RslList* map = nullptr;
        if (Named(d->EepromMapFile) &&
            (status = _RslReadNvmMapFile(d->EepromMapFile, &map)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslReadNvmMapFile error", status);
            RslDebugPrint(RSL_LEVEL_ERROR, "EEPROM map read incorrectly. Skipping update.");
            RslFreeNvmMapList(map);
            result = status;
            continue;
        }
        bool write[std::size(kModules)] = {};
        bool any = false;
        for (size_t m = 0; m < std::size(kModules); ++m) {
            const RSL_MODULE_STATUS& s = d->*kModules[m].status;
            write[m] = s.State == RSL_STATE_UPDATE_REQUIRED && Named(d->*kModules[m].path);
            any = any || write[m];
        }
        if (any && RslIsGlobalFlagSet(RSL_FLAG_BACKUP) &&
            (status = _RslBackupDeviceContent(d)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslBackupDeviceContent error", status);
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Creation of image backup copy failed, update not taken.\n");
            RslFreeNvmMapList(map);
            result = status;
            continue;
        }
        for (size_t m = 0; m < std::size(kModules); ++m) {
            const Module& module = kModules[m];
            RSL_MODULE_STATUS* s = &(d->*module.status);
            if (!write[m]) {
                if (s->State == RSL_STATE_SKIP) ReportSkip(module, s);
                continue;
            }
            RslDebugPrint(RSL_LEVEL_INFO, "\t%s update started\n", module.name);
            status = module.update(d, map);
            if (s->State == RSL_STATE_SKIP) {
                ReportSkip(module, s);  // the updater found nothing to write
            } else if (status == RSL_STATUS_SUCCESS) {
                RslDebugPrint(RSL_LEVEL_INFO, "\t%s update successful\n", module.name);
            } else if (module.failure == Module::kEeprom &&
                       status == RSL_STATUS_VPD_FIELD_MISSING) {
                result = RSL_STATUS_NVMMAP_FILE_ERROR;
            } else {
                RSL_TRACE(kUnit, module.name, status);
                // Say which module of this device failed, and why when the library's table
                // has words for it (an image the adapter refuses asks for a newer package).
                const char* why = RslGetStatusText(status);
                if (why[0] != '\0')
                    RslDebugPrint(RSL_LEVEL_ERROR, "\t%s update failed: %s\n", module.name, why);
                else
                    RslDebugPrint(RSL_LEVEL_ERROR, "\t%s update failed [0x%X]\n", module.name,
                                  status);
                // An EEPROM left untouched keeps its cause: the adapter could not be read, or the
                // package's image cannot be applied to it.
                const bool untouched = module.failure == Module::kEeprom &&
                                       (status == RSL_STATUS_DEVICE_ACCESS_ERROR ||
                                        status == RSL_STATUS_IMAGE_NOT_APPLICABLE);
                result = module.failure == Module::kOwnCode || untouched ? status
                                                                         : RSL_STATUS_UPDATE_ERROR;
            }
        }
        // A switch host left without its base module or MAC records by a module that was not
        // written (its action skip) is no success: it says why, and how to recover.
        if (_RslIsSwitchHost(d) != 0 &&
            (status = _RslCheckSwitchLeftWhole(d)) != RSL_STATUS_SUCCESS)
            result = status;
        if (Succeeded(d->Nvm) || Succeeded(d->Eeprom)) {
            if ((status = _RslExecuteReset(d)) != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslExecuteReset error", status);
                result = status;
            }
        }
        RslFreeNvmMapList(map);
    }
    RslListRemoveAllItems(&processed);
    return result;
}

// ---- Reset -------------------------------------------------------------------------------------

namespace {

struct HicrRegisters {
    uint32_t macType;
    uint32_t semaphore;
    uint32_t control;
};
constexpr HicrRegisters kHicr[] = {
    {GQB_LIB_FELKU, 0x5B54, 0x8F00},
    {GQB_LIB_FELME, 0x5B54, 0x8F00},
    {GQB_LIB_TELVA, 0x5B54, 0x8F00},
    {GQB_LIB_TELVO, 0x5B54, 0x8F00},
    {TENX_CORE_MAC_TYPE_TARKE, 0x10148, 0x15F00},
    {TENX_CORE_MAC_TYPE_YIMDA, 0x10148, 0x15F00},
    {TENX_CORE_MAC_TYPE_YORVA, 0x10148, 0x15F00},
};

}  // namespace

RSL_STATUS _RslResetHicr(void* adapter) {
    uint32_t macType = PaxGetAdapterMacType(adapter);
    const HicrRegisters* r = nullptr;
    for (const HicrRegisters& row : kHicr)
        if (row.macType == macType) r = &row;
    if (r == nullptr) return RSL_STATUS_NO_BANKS;
    uint32_t before = 0, after = 0;
    PaxReadMacRegister32(adapter, r->semaphore, &before);
    PaxWriteMacRegister32(adapter, r->control, 0x40);
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    if (PaxWriteMacRegister32(adapter, r->control, 0x40 | 0x80) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxWriteMacRegister32 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        result = RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    PaxReadMacRegister32(adapter, r->semaphore, &after);
    RslDebugTrace("%s:%s:%d: FW Semaphore Register: Before reset: 0x%X, After reset: 0x%X\n", kUnit,
                  __func__, __LINE__, before, after);
    return result;
}

RSL_STATUS _RslExecuteReset(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    switch (device->ResetType) {
        case RSL_RESET_LINK:
            RslDebugPrint(RSL_LEVEL_INFO, "\tLink reset started\n");
            if (PaxResetLink(adapter, nullptr, nullptr) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxResetLink error", RSL_STATUS_RESET_ERROR);
                RslDebugPrint(RSL_LEVEL_ERROR, "Link reset failed\n");
                return RSL_STATUS_RESET_ERROR;
            }
            RslDebugPrint(RSL_LEVEL_INFO, "\tLink reset successful\n");
            return RSL_STATUS_SUCCESS;
        case RSL_RESET_PHY:
            RslDebugPrint(RSL_LEVEL_INFO, "\tPHY reset started\n");
            if (PaxResetPhy(adapter) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxResetPhy error", RSL_STATUS_RESET_ERROR);
                RslDebugPrint(RSL_LEVEL_ERROR, "PHY reset failed\n");
                return RSL_STATUS_RESET_ERROR;
            }
            RslDebugPrint(RSL_LEVEL_INFO, "\tPHY reset successful\n");
            return RSL_STATUS_SUCCESS;
        case RSL_RESET_HICR: {
            RslDebugPrint(RSL_LEVEL_INFO, "\tHICR reset started\n");
            RSL_STATUS status = _RslResetHicr(adapter);
            if (status == RSL_STATUS_NO_BANKS) {
                RslDebugPrint(RSL_LEVEL_WARNING, "HICR reset not supported for this device.\n");
                return RSL_STATUS_SUCCESS;
            }
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslResetHicr error", status);
                RslDebugPrint(RSL_LEVEL_ERROR, "HICR reset failed\n");
                return status;
            }
            RslDebugPrint(RSL_LEVEL_INFO, "\tHICR reset successful\n");
            return RSL_STATUS_SUCCESS;
        }
        default:
            // Reboots, power cycles and management-controller resets are the caller's.
            return RSL_STATUS_SUCCESS;
    }
}

const char* RslGetRequiredResetText(const RslList* devices) {
    uint32_t strongest = RSL_RESET_NONE;
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        const RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) break;
        if ((Succeeded(d->Eeprom) || Succeeded(d->Nvm) || Succeeded(d->Platform)) &&
            d->ResetType > strongest)
            strongest = d->ResetType;
    }
    switch (strongest) {
        case RSL_RESET_BMC:
            return "BMC Reset";
        case RSL_RESET_REBOOT:
            return "Reboot";
        case RSL_RESET_DOUBLE_REBOOT:
            return "Double Reboot";
        case RSL_RESET_POWER:
            return "Power Cycle";
        default:
            return "";
    }
}
