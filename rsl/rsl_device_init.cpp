// Device initialisation: every listed device's adapter is opened through the adapter list, and
// the devices that cannot take part are set aside (virtual functions, adapters that fail to open
// or to reach their base driver, a switch host without an identifiable flash). Also the
// per-device NVM arrays that preservation needs, and the stand-alone check whether any listed
// device has an update available.
#include <cstdio>
#include <cstring>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_device";

constexpr uint16_t kVirtualFunctionIds[] = {0x10CA, 0x152D, 0x1520, 0x152F, 0x10ED,
                                            0x152E, 0x1515, 0x1530, 0x154C, 0x1571};

// Minimum base-driver versions by MAC type. No adapter of this system has one.
struct BaseDriverMinimum {
    uint32_t macType;
    const char* version;  // three or four dot-separated decimal numbers
};
constexpr const BaseDriverMinimum* kBaseDriverMinimums = nullptr;
constexpr uint32_t kBaseDriverMinimumCount = 0;

constexpr uint32_t kBrandingSize = 1024;
constexpr uint32_t kFlashTypeSize = 32;
constexpr uint32_t kDriverVersionSize = 32;

RSL_DEVICE* DeviceOf(const RslListItem* item) {
    return static_cast<RSL_DEVICE*>(RslListGetItemData(item));
}

struct Where {
    int segment, bus, device, function;
};
RslLocationText LocationOf(const Where& w) {
    return RslFormatLocation(static_cast<uint32_t>(w.segment), static_cast<uint32_t>(w.bus),
                             static_cast<uint32_t>(w.device), static_cast<uint32_t>(w.function));
}
Where WhereOf(const RSL_DEVICE* d) {
    uint32_t w = _RslGetDeviceLocationWord(d);
    return {static_cast<int>(PaxLocationSegment(w)), static_cast<int>(PaxLocationBus(w)),
            static_cast<int>(PaxLocationDevice(w)), static_cast<int>(PaxLocationFunction(w))};
}

void Branding(const RSL_DEVICE* d, char* buffer) {
    buffer[0] = '\0';
    const PaxDeviceLocation* location = _RslGetDeviceLocation(d);
    uint32_t length = kBrandingSize;
    if (location == nullptr || PaxGetDeviceBrandingString(location, buffer, &length) != 0)
        buffer[0] = '\0';
    buffer[kBrandingSize - 1] = '\0';
}

// "%d.%d.%d[.%d]" into four bytes (a three-part version has 0 as its fourth): the number of
// parts, 0 when the text is not such a version.
int ParseVersion(const char* text, uint8_t version[4]) {
    int parts[4] = {0, 0, 0, 0};
    char extra = 0;
    int n = std::sscanf(text, "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &extra);
    if (n < 3 || n > 4) return 0;
    for (int i = 0; i < 4; ++i) version[i] = static_cast<uint8_t>(parts[i]);
    return n;
}

void ReleaseAndDrop(RslList* list, RslListItem* item, RSL_DEVICE* d) {
    RslListRemoveAllItems(&d->OromVersionList);
    if (_RslReleaseDeviceAdapter(d) != 0 && _RslGetDeviceAdapter(d) != nullptr)
        RSL_TRACE(kUnit, "DgnReleaseAdapter error", RSL_STATUS_DEVICE_ACCESS_ERROR);
    RslListRemoveItem(list, item);
}

// What the line of a pass that waits for an adapter names.
struct WaitNotice {
    const PaxDeviceLocation* location;
    const char* branding;
};

// Said at once on standard error, where a user who watches the pass sees why it pauses (the log
// is read when the pass has ended), and kept in the log.
void SayWaiting(void* context, uint32_t processId, const char* program, uint32_t seconds) {
    const auto* n = static_cast<const WaitNotice*>(context);
    char line[RSL_LOG_LINE_SIZE];
    _PaxFormatAdapterWaitLine(*n->location, n->branding, processId, program, seconds, line,
                              sizeof(line));
    std::fputs(line, stderr);
    std::fflush(stderr);
    RslDebugPrint(RSL_LEVEL_INFO, "%s", line);
}

// Why a port was not opened, beside the line that names it: a machine of more adapters than the
// library holds open at once must say which it left out and why, not only that it did.
void SayWhyNotOpened(const Where& w, PaxStatus status) {
    if (status == PAX_NO_SLOT_AVAILABLE) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "Port [%s] not opened: the library's table of open adapters is full (%u "
                      "adapters); it is not inventoried or updated in this pass.\n",
                      LocationOf(w).text, static_cast<unsigned>(PAX_ADAPTER_TABLE_SIZE));
        return;
    }
    const char* text = PaxGetStatusCodeText(status);
    RslDebugPrint(RSL_LEVEL_WARNING, "Port [%s] not opened: %s [0x%X]\n", LocationOf(w).text,
                  text != nullptr ? text : "the adapter did not initialize",
                  static_cast<unsigned>(status));
}

// Frees a list of copies: their option-ROM lists, not the adapters their originals hold.
void FreeCopies(RslList* copies) {
    RslFreeDevicesList(copies, 0);
}

bool VersionUpdateAvailable(uint32_t configured, uint32_t installed, uint8_t downgrade) {
    if (downgrade == 0) return configured > installed;
    return configured != installed;
}

}  // namespace

uint8_t _RslIsVirtualFunction(uint16_t deviceId) {
    for (uint16_t id : kVirtualFunctionIds)
        if (id == deviceId) return 1;
    return 0;
}

uint8_t _RslIsDeviceUsable(DGN_ADAPTER_NODE* node) {
    void* adapter = _DgnGetAdapterHandle(node);
    if (PaxGetAdapterMacType(adapter) != SWQ_CORE_MAC_TYPE_PF) return 1;
    char text[kFlashTypeSize] = "";
    uint32_t length = sizeof(text);
    PaxStatus status = PaxGetFlashTypeString(adapter, text, &length);
    return status == PAX_SUCCESS || status == PAX_FLASH_ID_UNKNOWN ? 1 : 0;
}

RSL_STATUS _RslValidateBaseDriverVersion(void* adapter) {
    uint32_t macType = PaxGetAdapterMacType(adapter);
    const char* minimumText = nullptr;
    for (uint32_t i = 0; i < kBaseDriverMinimumCount; ++i)
        if (kBaseDriverMinimums[i].macType == macType) minimumText = kBaseDriverMinimums[i].version;
    if (minimumText == nullptr) {
        RslDebugTrace("Verification of base driver version skipped [MAC type: 0x%X]\n", macType);
        return RSL_STATUS_SUCCESS;
    }
    uint8_t minimum[4], actual[4];
    if (ParseVersion(minimumText, minimum) == 0) {
        RSL_TRACE(kUnit, "sscanf error", RSL_STATUS_BASE_DRIVER_ERROR);
        return RSL_STATUS_BASE_DRIVER_ERROR;
    }
    char text[kDriverVersionSize] = "";
    PaxStatus status = PaxGetBaseDriverVersion(adapter, text, sizeof(text));
    if (status != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetBaseDriverVersion error", status);
        return status == PAX_NOT_IMPLEMENTED ? RSL_STATUS_SUCCESS : RSL_STATUS_BASE_DRIVER_ERROR;
    }
    text[sizeof(text) - 1] = '\0';
    int parts = ParseVersion(text, actual);
    if (parts == 0) {
        RSL_TRACE(kUnit, "sscanf error", RSL_STATUS_BASE_DRIVER_ERROR);
        return RSL_STATUS_BASE_DRIVER_ERROR;
    }
    if (std::memcmp(actual, minimum, sizeof(actual)) >= 0) return RSL_STATUS_SUCCESS;
    if (parts == 3) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "Unsupported base driver version %d.%d.%d (min required %d.%d.%d)\n",
                      actual[0], actual[1], actual[2], minimum[0], minimum[1], minimum[2]);
    } else {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "Unsupported base driver version %d.%d.%d.%d (min required %d.%d.%d.%d)\n",
                      actual[0], actual[1], actual[2], actual[3], minimum[0], minimum[1],
                      minimum[2], minimum[3]);
    }
    return RSL_STATUS_BASE_DRIVER_ERROR;
}

RSL_STATUS RslInitializeDevices(RslList* devices, RslList* failed, RslList* removed) {
    if (devices == nullptr || failed == nullptr) {
        RSL_TRACE(kUnit, "Invalid input params error", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    char branding[kBrandingSize];
    RslListItem* item = RslListGetFirstItem(devices);
    while (item != nullptr) {
        RslListItem* next = RslListGetNextItem(item);
        RSL_DEVICE* d = DeviceOf(item);
        if (d == nullptr) {
            RSL_TRACE(kUnit, "RslListGetItemData error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
        }
        Branding(d, branding);
        const Where w = WhereOf(d);
        const PCI_DEVICE* header = _RslGetDevicePciHeader(d);
        if (header != nullptr && _RslIsVirtualFunction(header->DeviceId) != 0) {
            RslDebugPrint(RSL_LEVEL_WARNING,
                          "Virtual function is not supported: [%02d:%03d:%02d:%02d] %s\n",
                          w.segment, w.bus, w.device, w.function, branding);
            RslListMoveItem(failed, devices, item);
            item = next;
            continue;
        }
        // The adapter is this process's until the pass releases it: the NVM accesses of a pass
        // of another process (an update, an inventory, a repair), and its opening of the adapter,
        // would interleave with ours. Taken before the adapter is opened, in the order of the
        // list (by PCI location), so that passes which wait for each other's adapters never wait
        // in a circle.
        const PaxDeviceLocation* location = _RslGetDeviceLocation(d);
        WaitNotice notice = {location, branding};
        if (location == nullptr ||
            _PaxMarkAdapterInUseWaitingOs(*location, SayWaiting, &notice) == 0) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Cannot initialize port: [%02d:%03d:%02d:%02d] %s. The adapter is in "
                          "use by another process; run the update again when it has finished.\n",
                          w.segment, w.bus, w.device, w.function, branding);
            result = RSL_STATUS_DEVICE_ACCESS_ERROR;
            RslListMoveItem(failed, devices, item);  // never opened: nothing to release
            item = next;
            continue;
        }
        PaxStatus opened = DgnInitializeAdapter(RSL_INIT_FLAGS, d->AdapterNode);
        if (opened != PAX_SUCCESS) {
            _PaxMarkAdapterInUseOs(nullptr, *location, 0);
            RSL_TRACE(kUnit, "DgnInitializeAdapter error", opened);
            RslDebugPrint(RSL_LEVEL_WARNING, "Cannot initialize port: [%02d:%03d:%02d:%02d] %s\n",
                          w.segment, w.bus, w.device, w.function, branding);
            SayWhyNotOpened(w, opened);
            result = RSL_STATUS_DEVICE_ACCESS_ERROR;
            RslListMoveItem(failed, devices, item);
            item = next;
            continue;
        }
        if (RslGetBaseDriverCheck() == 1) {
            RSL_STATUS checked = _RslValidateBaseDriverVersion(_RslGetDeviceAdapter(d));
            if (checked != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslValidateBaseDriverVersion error", checked);
                RslDebugPrint(RSL_LEVEL_WARNING,
                              "Initialization failed: [%02d:%03d:%02d:%02d] %s. Cannot connect to "
                              "base driver.\n",
                              w.segment, w.bus, w.device, w.function, branding);
                result = RSL_STATUS_BASE_DRIVER_ERROR;
                RslListMoveItem(failed, devices, item);  // released with that list
                item = next;
                continue;
            }
            result = RSL_STATUS_SUCCESS;
        }
        if (_RslIsDeviceUsable(d->AdapterNode) == 0) {
            if (removed != nullptr)
                RslListMoveItem(removed, devices, item);
            else
                ReleaseAndDrop(devices, item, d);
        }
        item = next;
    }
    return result;
}

PaxStatus _RslReleaseDeviceAdapter(RSL_DEVICE* device) {
    const PaxDeviceLocation* where = _RslGetDeviceLocation(device);
    const bool open = where != nullptr && _RslGetDeviceAdapter(device) != nullptr;
    const PaxDeviceLocation location = open ? *where : PaxDeviceLocation{};
    PaxStatus status = DgnReleaseAdapter(device->AdapterNode);
    // Only once the release has done its last access; refused by the driver when the mark is
    // another process's, which then stays.
    if (open) _PaxMarkAdapterInUseOs(nullptr, location, 0);
    return status;
}

RSL_STATUS _RslInitializeDeviceStruct(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    if (!_RslIsFtyDevice(adapter) || device->NvmImageFile[0] == '\0') return RSL_STATUS_SUCCESS;
    // Read as every package image is, so that a file longer than the adapter's flash is
    // refused before it is read.
    uint32_t size = 0;
    uint8_t* buffer = nullptr;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, device->NvmImageFile, RSL_IMAGE_KIND_NVM, &buffer, &size);
    RSL_NVM_IMAGE image = {};
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadImageFromFile error", status);
    } else if ((status = _RslInitializeImageHandle(adapter, RSL_IMAGE_SHADOW_RAM, buffer, size,
                                                   &image)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslInitializeImageHandle error", status);
    } else if ((status = _RslInitializeDeviceNvmArrays(device, &image)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslInitializeDeviceNvmArrays error", status);
    }
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslInitializeDeviceNvmArrays(RSL_DEVICE* device, const RSL_NVM_IMAGE* image) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    RSL_STATUS status = _RslValidateNvmStructureVersion(adapter, image);
    if (status != RSL_STATUS_SUCCESS && status != RSL_STATUS_NO_BANKS) {
        RSL_TRACE(kUnit, "_RslValidateNvmStructureVersion error", status);
        return status;
    }
    status = _RslGetDefaultNvmPreserveArray(
        adapter, image, &device->ImagePreserveArray, &device->ImagePreserveArraySize,
        &device->DevicePreserveArray, &device->DevicePreserveArraySize);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetDefaultNvmPreserveArray error", status);
        return status;
    }
    status = _RslGetDefaultCrcCalculationArray(adapter, image, &device->CrcCalculationArray,
                                               &device->CrcCalculationArraySize);
    if (status != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslGetDefaultCrcCalculationArray error", status);
    return status;
}

RSL_STATUS _RslAddDeviceList(RslList* target, const RslList* source) {
    for (RslListItem* i = RslListGetFirstItem(source); i != nullptr; i = RslListGetNextItem(i)) {
        const RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) {
            RSL_TRACE(kUnit, "RslListGetItemData data", RSL_STATUS_GENERAL_ERROR);
            return RSL_STATUS_GENERAL_ERROR;
        }
        RSL_DEVICE copy = *d;
        RslListInitialize(&copy.OromVersionList);
        RSL_STATUS status = RslListAddItemData(target, &copy, sizeof(copy));
        if (status != RSL_STATUS_SUCCESS) return status;
        RSL_DEVICE* added = DeviceOf(RslListGetLastItem(target));
        status = RslListCopyItems(&added->OromVersionList, &d->OromVersionList);
        if (status != RSL_STATUS_SUCCESS) return status;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS RslCheckUpdateAvailability(const RslList* devices, const RslList* configs,
                                      uint8_t* available) {
    if (devices == nullptr || configs == nullptr || available == nullptr) {
        RSL_TRACE(kUnit, "Invalid parameters", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    RslList copies = {};
    RSL_STATUS result = _RslAddDeviceList(&copies, devices);
    if (result != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslAddDeviceList error", result);
        FreeCopies(&copies);
        return result;
    }
    RslList unmatched = {};
    result = RslListFilterByList(&copies, configs, &unmatched, [](const void* d, const void* s) {
        return _RslMatchDevice(static_cast<const RSL_DEVICE*>(d),
                               static_cast<const RSL_CONFIG_DEVICE*>(s));
    });
    FreeCopies(&unmatched);
    if (result == RSL_STATUS_SUCCESS) result = RslUpdateDevicesList(&copies, configs, 1);
    if (result != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "Device list merge error", result);
        FreeCopies(&copies);
        return result;
    }
    const RSL_DEVICE* last = nullptr;
    for (RslListItem* i = RslListGetFirstItem(&copies); i != nullptr; i = RslListGetNextItem(i)) {
        RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) break;
        // Ports of one adapter share its NVM: only the first is checked.
        if (last != nullptr && _RslCompareDeviceSlot(last, d) == 0) continue;
        void* adapter = _RslGetDeviceAdapter(d);
        if (PaxReadETrackId(adapter, &d->DeviceETrackId) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadETrackId error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            result = RSL_STATUS_DEVICE_ACCESS_ERROR;
            break;
        }
        bool update = VersionUpdateAvailable(d->ETrackId, d->DeviceETrackId, d->ImageDowngrade);
        if (_RslHasOrom(d) != 0) {
            d->Orom.State = RSL_STATE_NONE;
            uint8_t* orom = nullptr;
            uint32_t size = 0;
            result = _RslReadOromImage(adapter, &orom, &size);
            if (result == RSL_STATUS_SUCCESS)
                result = _RslInventoryOromVersions(d, adapter, orom, size, 1);
            PaxFreeAllocatedMemory(orom, kUnit, __LINE__);
            if (result != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "Option ROM check error", result);
                break;
            }
            update = update || d->Orom.State == RSL_STATE_UPDATE_REQUIRED;
        }
        if (_RslIsSwitchHost(d) != 0) {
            RSL_STATUS read = _RslGetPineGateConfigVersion(d);
            if (read != RSL_STATUS_SUCCESS)
                RSL_TRACE(kUnit, "_RslGetPineGateConfigVersion error", read);
            update = update || read != RSL_STATUS_SUCCESS ||
                     VersionUpdateAvailable(d->PlatformImageVersion, d->DevicePlatformVersion[0],
                                            d->PlatformDowngrade);
        }
        if (update) {
            *available = 1;
            break;
        }
        last = d;
    }
    FreeCopies(&copies);
    return result;
}
