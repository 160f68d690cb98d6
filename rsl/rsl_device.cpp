// Device records: the device list built from the diagnostics layer's adapter list, its filters,
// the identity and predicates of a record, the option word of the update and the slot
// comparison.
#include "rsl/rsl_device.h"

#include <cstring>

#include "dgn/src/dgn.h"
#include "olm/src/olm.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxslots.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_device";

uint8_t g_baseDriverCheck = 1;

RSL_DEVICE* DeviceOf(const RslListItem* item) {
    return static_cast<RSL_DEVICE*>(RslListGetItemData(item));
}

}  // namespace

uint32_t RslGlobalFlags = 0;

uint32_t _RslGetDeviceCivd(const RSL_DEVICE* device) {
    const uint8_t* v = device->DeviceOromVersions + 5;
    return static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
           static_cast<uint32_t>(v[2]) << 16 | static_cast<uint32_t>(v[3]) << 24;
}

void RslSetBaseDriverCheck(uint8_t on) {
    g_baseDriverCheck = on;
}

uint8_t RslGetBaseDriverCheck() {
    return g_baseDriverCheck;
}

void RslSetGlobalFlags(uint32_t bits) {
    RslGlobalFlags |= bits;
}

void RslClearGlobalFlags(uint32_t bits) {
    RslGlobalFlags &= ~bits;
}

bool RslIsGlobalFlagSet(uint32_t mask) {
    return (RslGlobalFlags & mask) == mask;
}

namespace {

bool SameAdapter(uint32_t x, uint32_t y) {
    return PaxLocationSegment(x) == PaxLocationSegment(y) &&
           PaxLocationBus(x) == PaxLocationBus(y) && PaxLocationDevice(x) == PaxLocationDevice(y);
}

}  // namespace

int32_t _RslCompareSlot(const void* a, const void* b) {
    return SameAdapter(*static_cast<const uint32_t*>(a), *static_cast<const uint32_t*>(b)) ? 0 : 1;
}

int32_t _RslCompareDeviceSlot(const void* a, const void* b) {
    return SameAdapter(_RslGetDeviceLocationWord(static_cast<const RSL_DEVICE*>(a)),
                       _RslGetDeviceLocationWord(static_cast<const RSL_DEVICE*>(b)))
               ? 0
               : 1;
}

void RslKeepFirstDevices(RslList* devices, uint32_t count) {
    RslList extra = {};
    while (RslListGetSize(devices) > count) {
        RslListMoveItem(&extra, devices, RslListGetLastItem(devices));
    }
    RslFreeDevicesList(&extra, 1);
}

RSL_STATUS RslFilterDevicesByConfigList(RslList* devices, const RslList* configs,
                                        RslList* removed) {
    auto rating = [](const void* device, const void* section) {
        return _RslMatchDevice(static_cast<const RSL_DEVICE*>(device),
                               static_cast<const RSL_CONFIG_DEVICE*>(section));
    };
    RslList unmatched = {};
    RSL_STATUS status = RslListFilterByList(devices, configs, &unmatched, rating);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "RslListFilterByList error", status);
    if (removed != nullptr)
        RslListAppendList(removed, &unmatched);
    else
        RslFreeDevicesList(&unmatched, 1);
    return status;
}

RSL_STATUS RslFilterDevicesByPci(RslList* devices, uint32_t segment, uint32_t bus, uint32_t device,
                                 uint32_t function) {
    if (devices == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RslListItem* item = RslListGetFirstItem(devices);
    while (item != nullptr) {
        RslListItem* next = RslListGetNextItem(item);
        const RSL_DEVICE* d = DeviceOf(item);
        if (d == nullptr) {
            RSL_TRACE(kUnit, "RslListGetItemData error", RSL_STATUS_INVENTORY_FAILED);
            item = next;
            continue;
        }
        uint32_t word = _RslGetDeviceLocationWord(d);
        bool same = ((word >> 24) & 0xFF) == segment && (word & 0xFF) == bus &&
                    ((word >> 8) & 0x1F) == device && ((word >> 13) & 0x7) == function;
        if (!same) {
            // Nothing is open yet when the full-flash pass narrows the list.
            RSL_STATUS status = RslListRemoveItem(devices, item);
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "RslListRemoveItem error", status);
                return status;
            }
        }
        item = next;
    }
    return RSL_STATUS_SUCCESS;
}

// ---- Device list from the adapter list -------------------------------------------------------

namespace {

// The diagnostics layer's adapter list of the system, and the walk over it.
DGN_ADAPTER_LIST_ELEMENT* g_systemDevices = nullptr;
uint32_t g_walkIndex = 0;
uint32_t g_walkCount = 0;

DGN_ADAPTER_NODE* NodeOf(const RSL_DEVICE* device) {
    return device != nullptr ? device->AdapterNode : nullptr;
}

uint32_t WordOfNode(DGN_ADAPTER_NODE* node) {
    const PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
    return location != nullptr ? location->LocationWord : 0;
}

// Sort order of the device list: segment, bus, device, function.
int32_t LowerLocation(const void* a, const void* b) {
    uint32_t x = _RslGetDeviceLocationWord(static_cast<const RSL_DEVICE*>(a));
    uint32_t y = _RslGetDeviceLocationWord(static_cast<const RSL_DEVICE*>(b));
    return PaxLocationSortKey(x) < PaxLocationSortKey(y) ? 1 : 0;
}

void ReleaseAdapter(RSL_DEVICE* device, const char* what) {
    if (device->AdapterNode == nullptr) return;
    PaxStatus status = _RslReleaseDeviceAdapter(device);
    if (status != 0 && _DgnGetAdapterHandle(device->AdapterNode) != nullptr) {
        RSL_TRACE(kUnit, what, status);
    }
}

}  // namespace

uint32_t _RslGetDeviceLocationWord(const RSL_DEVICE* device) {
    return WordOfNode(NodeOf(device));
}

void* _RslGetDeviceAdapter(const RSL_DEVICE* device) {
    return _DgnGetAdapterHandle(NodeOf(device));
}

const PaxDeviceLocation* _RslGetDeviceLocation(const RSL_DEVICE* device) {
    return DgnGetAdapterPciLocation(NodeOf(device));
}

const PCI_DEVICE* _RslGetDevicePciHeader(const RSL_DEVICE* device) {
    return DgnGetAdapterDeviceInfo(NodeOf(device));
}

uint32_t _RslGetDeviceConnectionName(const RSL_DEVICE* device, char* buffer, uint32_t capacity) {
    const PaxDeviceLocation* location = _RslGetDeviceLocation(device);
    if (location == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t length = capacity;
    return PaxGetDeviceConnectionName(location, buffer, &length);
}

uint32_t _RslGetDeviceBrandingString(const RSL_DEVICE* device, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return PAX_INVALID_PARAMETER;
    buffer[0] = '\0';
    uint32_t length = capacity;
    return PaxGetAdapterBrandingString(_RslGetDeviceAdapter(device), buffer, &length);
}

uint32_t _RslGetDeviceMacType(const RSL_DEVICE* device) {
    return PaxGetAdapterMacType(_RslGetDeviceAdapter(device));
}

uint32_t _RslGetDeviceEepromKind(const RSL_DEVICE* device) {
    const PaxEepromInfo* info = PaxGetEepromInfo(_RslGetDeviceAdapter(device));
    return info != nullptr ? info->Kind : 0;
}

void _RslLogDeviceHeader(const RSL_DEVICE* device) {
    constexpr uint32_t kBrandingSize = 1024;
    char branding[kBrandingSize] = "";
    const PaxDeviceLocation* location = _RslGetDeviceLocation(device);
    uint32_t length = kBrandingSize;
    if (location == nullptr || PaxGetDeviceBrandingString(location, branding, &length) != 0)
        branding[0] = '\0';
    branding[kBrandingSize - 1] = '\0';
    uint32_t w = _RslGetDeviceLocationWord(device);
    RslDebugPrint(RSL_LEVEL_INFO, "[%02d:%03d:%02d:%02d]: %s\n",
                  static_cast<int>(PaxLocationSegment(w)), static_cast<int>(PaxLocationBus(w)),
                  static_cast<int>(PaxLocationDevice(w)), static_cast<int>(PaxLocationFunction(w)),
                  branding);
}

RSL_STATUS RslGetDevicesList(RslList* devices, RslList* unsupported) {
    if (devices == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    auto* record = static_cast<RSL_DEVICE*>(PaxAllocateMemory(sizeof(RSL_DEVICE), kUnit, __LINE__));
    if (record == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    // The adapter list answers "not generated" when no function passes its filter: for the
    // device list that is a system without adapters, whose discovery still reports itself.
    PaxStatus generated = DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &g_systemDevices);
    if (generated == DGN_ADAPTER_LIST_NOT_GENERATED && g_systemDevices == nullptr) {
        RSL_TRACE(kUnit, "DgnGenerateAdapterList: no adapter", generated);
    } else if (generated != 0) {
        RSL_TRACE(kUnit, "DgnGenerateAdapterList error", RSL_STATUS_DEVICE_NOT_FOUND);
        result = RSL_STATUS_DEVICE_NOT_FOUND;
    } else {
        // The adapters in their order, each reached from the one before it.
        for (DGN_ADAPTER_LIST_ELEMENT* e = g_systemDevices; e != nullptr; e = e->Next) {
            DGN_ADAPTER_NODE* node = &e->Node;
            record->AdapterNode = node;
            RslList* target = devices;
            if (!_RslIsSupportedDevice(node)) {
                const PCI_DEVICE* header = DgnGetAdapterDeviceInfo(node);
                RslDebugPrint(RSL_LEVEL_INFO, "Unsupported device found - DeviceId: %04X\n",
                              header != nullptr ? header->DeviceId : 0);
                target = unsupported;
            }
            if (target == nullptr) continue;
            RSL_STATUS status = RslListAddItemData(target, record, sizeof(RSL_DEVICE));
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "RslListAddItemData error", status);
                result = RSL_STATUS_GENERAL_ERROR;
                break;
            }
        }
    }
    // Also after a stop: the records made so far are kept, in order.
    RslListSort(devices, LowerLocation);
    PaxFreeAllocatedMemory(record, kUnit, __LINE__);
    return result;
}

bool _RslFindUnsupportedDevice(uint32_t segment, uint32_t bus, uint32_t device, uint32_t function,
                               uint16_t* deviceId) {
    if (g_systemDevices == nullptr) return false;
    const uint32_t count = DgnGetAdapterCount(g_systemDevices);
    for (uint32_t i = 0; i < count; ++i) {
        DGN_ADAPTER_NODE* node = DgnGetNthAdapter(g_systemDevices, static_cast<int32_t>(i));
        const PaxDeviceLocation* location =
            node != nullptr ? DgnGetAdapterPciLocation(node) : nullptr;
        if (location == nullptr || _RslIsSupportedDevice(node)) continue;
        const uint32_t w = location->LocationWord;
        if (PaxLocationSegment(w) != segment || PaxLocationBus(w) != bus ||
            PaxLocationDevice(w) != device || PaxLocationFunction(w) != function)
            continue;
        const PCI_DEVICE* header = DgnGetAdapterDeviceInfo(node);
        if (deviceId != nullptr) *deviceId = header != nullptr ? header->DeviceId : 0;
        return true;
    }
    return false;
}

void RslFreeDevicesList(RslList* devices, uint8_t release) {
    if (devices == nullptr) return;
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) break;
        RslListRemoveAllItems(&d->OromVersionList);
        if (release == 1) ReleaseAdapter(d, "DgnReleaseAdapter error");
        d->AdapterNode = nullptr;
    }
    RslListRemoveAllItems(devices);
}

RSL_STATUS RslGetNextSystemDevice(DGN_ADAPTER_NODE** node) {
    if (node == nullptr) {
        g_walkCount = DgnGetAdapterCount(g_systemDevices);
        g_walkIndex = 0;
        return RSL_STATUS_SUCCESS;
    }
    *node = nullptr;
    if (g_walkIndex >= g_walkCount) return RSL_STATUS_SUCCESS;
    *node = DgnGetNthAdapter(g_systemDevices, static_cast<int32_t>(g_walkIndex++));
    if (*node == nullptr) {
        RslDebugTrace("DgnGetNthAdapter error");
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

void RslReleaseSystemDevices() {
    DgnFreeAdapterList(&g_systemDevices);
    g_systemDevices = nullptr;
}

RSL_STATUS RslRemoveRedundantPciPorts(RslList* devices) {
    RslList slots = {};
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    RslListItem* item = RslListGetFirstItem(devices);
    while (item != nullptr) {
        RslListItem* next = RslListGetNextItem(item);
        RSL_DEVICE* d = DeviceOf(item);
        if (d == nullptr) {
            RSL_TRACE(kUnit, "RslListGetData error", RSL_STATUS_INVENTORY_FAILED);
            result = RSL_STATUS_INVENTORY_FAILED;
            break;
        }
        uint32_t word = _RslGetDeviceLocationWord(d);
        bool redundant = RslListFindItem(&slots, nullptr, &word, _RslCompareSlot) != nullptr;
        RSL_STATUS status = RslListAddItemData(&slots, &word, sizeof(word));
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "RslPciSlotListAddItem error", RSL_STATUS_INVENTORY_FAILED);
            result = RSL_STATUS_INVENTORY_FAILED;
            break;
        }
        if (redundant) {
            RslDebugPrint(
                RSL_LEVEL_INFO, "Port: [%02d:%02d:%02d:%02d] won't be used for discovery\n",
                static_cast<int>(PaxLocationSegment(word)), static_cast<int>(PaxLocationBus(word)),
                static_cast<int>(PaxLocationDevice(word)),
                static_cast<int>(PaxLocationFunction(word)));
            RslListRemoveAllItems(&d->OromVersionList);
            ReleaseAdapter(d, "DgnReleaseAdapter error");
            status = RslListRemoveItem(devices, item);
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "RslListRemoveItem error", status);
                result = status;
                break;
            }
        }
        item = next;
    }
    RslListRemoveAllItems(&slots);
    return result;
}

RSL_STATUS RslFilterDevicesByMac(RslList* devices, const char* mac) {
    if (mac == nullptr || std::strlen(mac) != 12 || !OlmIsHexString(mac)) {
        RslDebugPrint(RSL_LEVEL_ERROR, "MAC address format is incorrect\n");
        return RSL_STATUS_BAD_PARAMETER;
    }
    uint8_t wanted[6];
    for (uint32_t i = 0; i < 6; ++i) {
        wanted[i] = static_cast<uint8_t>(OlmHexSubstringToUint64(mac + 2 * i, 2));
    }
    RslListItem* item = RslListGetFirstItem(devices);
    while (item != nullptr) {
        RslListItem* next = RslListGetNextItem(item);
        RSL_DEVICE* d = DeviceOf(item);
        if (d == nullptr) break;
        void* adapter = _RslGetDeviceAdapter(d);
        uint8_t own[6] = {};
        if (PaxIsFlashModuleSupported(adapter, 18)) {
            PaxStatus status = PaxReadAdapterMacAddress(adapter, own);
            if (status != 0) {
                RSL_TRACE(kUnit, "PaxReadAdapterMacAddress error", RSL_STATUS_INVENTORY_FAILED);
                return RSL_STATUS_INVENTORY_FAILED;
            }
        } else if (PaxStatus status = PaxReadMacAddressFromEeprom(adapter, 0, own); status != 0) {
            RSL_TRACE(kUnit, "PaxReadMacAddressFromEeprom error", status);
            std::memset(own, 0, sizeof(own));
        }
        if (std::memcmp(own, wanted, sizeof(own)) != 0) {
            RslListRemoveAllItems(&d->OromVersionList);
            ReleaseAdapter(d, "DgnReleaseAdapter error");
            RSL_STATUS status = RslListRemoveItem(devices, item);
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "RslListRemoveItem error", status);
                return status;
            }
        }
        item = next;
    }
    if (RslListGetSize(devices) == 0) {
        RSL_TRACE(kUnit, "RslListGetSize", RSL_STATUS_DEVICE_NOT_FOUND);
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "Device with MAC address %02X%02X%02X%02X%02X%02X not found\n", wanted[0],
                      wanted[1], wanted[2], wanted[3], wanted[4], wanted[5]);
        return RSL_STATUS_DEVICE_NOT_FOUND;
    }
    return RSL_STATUS_SUCCESS;
}

// ---- Device predicates ---------------------------------------------------------------------

uint8_t _RslIsWordAddressed(const RSL_DEVICE* device) {
    return _RslGetDeviceEepromKind(device) != 3 ? 1 : 0;
}

uint8_t _RslIsEepromOnly(const RSL_DEVICE* device) {
    uint32_t kind = _RslGetDeviceEepromKind(device);
    return kind == 0 || kind == 1 ? 1 : 0;
}

uint8_t _RslHasFlashNvm(const RSL_DEVICE* device) {
    return _RslIsEepromOnly(device) == 0 ? 1 : 0;
}

uint8_t _RslHasOrom(const RSL_DEVICE* device) {
    return _RslGetDeviceMacType(device) != SWQ_CORE_MAC_TYPE_PF ? 1 : 0;
}

uint8_t _RslHasPhyNvm(const RSL_DEVICE* device) {
    return PaxGetPhyNvmType(_RslGetDeviceAdapter(device)) != 0 ? 1 : 0;
}

uint8_t _RslIsSwitchHost(const RSL_DEVICE* device) {
    return _RslGetDeviceMacType(device) == SWQ_CORE_MAC_TYPE_PF ? 1 : 0;
}
