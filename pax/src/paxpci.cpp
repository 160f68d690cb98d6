// PCI enumeration and device records: the public scan and count, device information, the
// header image of a device record, finding locations again and the device-id override table.
#include "pax/src/paxpci.h"

#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

struct DeviceIdOverride {
    uint16_t DeviceId;  // 0: free
    PaxDeviceLocation Location;
};

// Process-wide; cleared at start-up, entries never freed.
DeviceIdOverride g_overrides[PAX_DEVICE_OVERRIDE_ENTRIES];

uint32_t Dword(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The scan with the public status rule: an array too small for all functions is still a
// success when records were written.
PaxStatus ScanWithRecords(PaxDeviceLocation* locations, uint32_t* count) {
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxScanForDevices(locations, count);
    if (status != PAX_SUCCESS && *count != 0) status = PAX_SUCCESS;
    return status;
}

// Every enumerated function: count, allocate and scan. Null when nothing was counted or the
// array cannot be had; *status tells which.
PaxDeviceLocation* ScanAll(uint32_t* count, PaxStatus* status) {
    *count = PaxGetDeviceCount();
    if (*count == 0) {
        *status = PAX_NOT_VALID_PCI_SLOT;
        return nullptr;
    }
    auto* locations = static_cast<PaxDeviceLocation*>(PaxAllocateMemory(
        *count * static_cast<uint32_t>(sizeof(PaxDeviceLocation)), __FILE__, __LINE__));
    if (locations == nullptr) {
        *status = PAX_NOT_ENOUGH_SPACE;
        return nullptr;
    }
    *status = ScanWithRecords(locations, count);
    if (*status != PAX_SUCCESS) {
        PaxFreeAllocatedMemory(locations, __FILE__, __LINE__);
        return nullptr;
    }
    return locations;
}

}  // namespace

void _PaxClearImpersonatedDeviceIds() {
    std::memset(g_overrides, 0, sizeof g_overrides);
}

PaxStatus PaxScanForDevices(PaxDeviceLocation* locations, uint32_t* count) {
    return ScanWithRecords(locations, count);
}

uint32_t PaxGetDeviceCount() {
    uint32_t count = 0;
    if (_PaxScanForDevices(nullptr, &count) != PAX_NOT_ENOUGH_SPACE) return 0;
    return count;
}

PaxStatus PaxGetDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device) {
    if (device == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_INVALID_PARAMETER;
    if (location.VirtualFunction.VirtualFunctionMark == 1) {
        if (location.VirtualFunction.ModuleIndex == 0)
            status = PaxModule0GetVirtualDeviceInformation(location, device);
        else if (location.VirtualFunction.ModuleIndex == 3)
            status = PaxModule3GetVirtualDeviceInformation(location, device);
    } else {
        status = _PaxFillDeviceStructure(location, device);
    }
    uint16_t deviceId = 0;
    if (_PaxGetImpersonatedDeviceId(&location, &deviceId) == PAX_SUCCESS) {
        device->DeviceId = deviceId;
        if (device->VendorId != PAX_IWARP_VENDOR_ID) device->VendorId = PAX_VENDOR_ID;
    }
    return status;
}

bool PaxIsOsDeviceInfoRecord(const void* record) {
    return record != nullptr && Dword(record) == PAX_DEVICE_RECORD_MARKER;
}

bool PaxIsOsDeviceRecord(const PaxDeviceLocation* location) {
    return location != nullptr && location->Marker == PAX_DEVICE_RECORD_MARKER;
}

PaxStatus PaxOsDeviceInfoToPciConfigHeader(const PAX_DEVICE* device, PCI_DEVICE* header) {
    if (device == nullptr || header == nullptr || !PaxIsOsDeviceInfoRecord(device))
        return PAX_INVALID_PARAMETER;
    std::memset(header, 0, sizeof *header);
    header->VendorId = device->VendorId;
    header->DeviceId = device->DeviceId;
    header->RevisionId = device->RevisionId;
    header->SubClass = device->SubClass;
    header->BaseClass = static_cast<uint8_t>(device->BaseClass);
    header->SubsystemVendorId = device->SubsystemVendorId;
    header->SubsystemId = device->SubsystemId;
    header->InterruptLine =
        device->InterruptKnown ? static_cast<uint8_t>(device->InterruptVector) : 0;

    uint32_t count = device->ResourceCount < PAX_DEVICE_MAX_RESOURCES ? device->ResourceCount
                                                                      : PAX_DEVICE_MAX_RESOURCES;
    uint16_t command = 0x4;  // bus master
    bool wide = false;
    for (uint32_t i = 0; i < count; ++i) {
        const PaxDeviceResource& r = device->Resources[i];
        if (r.Type == PAX_RESOURCE_MEMORY) command |= 0x2;
        if (r.Type == PAX_RESOURCE_IO) command |= 0x1;
        if ((r.Start >> 32) != 0) wide = true;
    }
    header->Command = command;

    uint32_t bar = 0;
    for (uint32_t i = 0; i < count && bar < 6; ++i) {
        const PaxDeviceResource& r = device->Resources[i];
        uint32_t low = static_cast<uint32_t>(r.Start);
        uint32_t high = static_cast<uint32_t>(r.Start >> 32);
        if (r.Type == PAX_RESOURCE_MEMORY) {
            if (wide) {
                header->BaseAddress[bar++] = low | 0x4;  // 64-bit memory BAR
                if (bar < 6) header->BaseAddress[bar++] = high;
            } else {
                header->BaseAddress[bar++] = low;
            }
        } else if (r.Type == PAX_RESOURCE_IO) {
            header->BaseAddress[bar++] = low | 0x1;
            if (wide && bar < 6) header->BaseAddress[bar++] = 0;
        } else {
            header->BaseAddress[bar++] = 0;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus PaxResolveDeviceLocation(const PaxDeviceLocation* location, PaxDeviceLocation* out) {
    if (location == nullptr || out == nullptr) return PAX_INVALID_PARAMETER;
    // A record the enumeration made (or a virtual-function record) is complete already.
    if (Dword(location) == PAX_DEVICE_RECORD_MARKER || PaxIsOsDeviceRecord(location)) {
        std::memcpy(out, location, sizeof *out);
        return PAX_SUCCESS;
    }
    uint32_t count = 0;
    PaxStatus status = PAX_SUCCESS;
    PaxDeviceLocation* all = ScanAll(&count, &status);
    if (all == nullptr) return PAX_NOT_VALID_PCI_SLOT;
    status = PAX_NOT_VALID_PCI_SLOT;
    for (uint32_t i = 0; i < count; ++i) {
        if (PaxIsSameLocation(all[i].LocationWord, location->LocationWord)) {
            std::memcpy(out, &all[i], sizeof *out);
            status = PAX_SUCCESS;
            break;
        }
    }
    PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
    return status;
}

PaxStatus PaxFindDeviceLocationByIds(const PCI_DEVICE* header, PaxDeviceLocation* out) {
    if (header == nullptr || out == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t count = 0;
    PaxStatus status = PAX_SUCCESS;
    PaxDeviceLocation* all = ScanAll(&count, &status);
    if (all == nullptr) return status;
    status = PAX_NOT_VALID_PCI_SLOT;
    for (uint32_t i = 0; i < count; ++i) {
        PAX_DEVICE device;
        if (PaxGetDeviceInformation(all[i], &device) != PAX_SUCCESS) break;
        if (device.DeviceId == header->DeviceId && device.VendorId == header->VendorId &&
            device.SubsystemVendorId == header->SubsystemVendorId &&
            device.SubsystemId == header->SubsystemId && device.RevisionId == header->RevisionId) {
            std::memcpy(out, &all[i], sizeof *out);
            status = PAX_SUCCESS;
            break;
        }
    }
    PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
    return status;
}

PaxStatus PaxGetDeviceLocationFromPciExpressSlot(uint32_t locationWord, PaxDeviceLocation* out) {
    if (out == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t count = 0;
    PaxStatus status = PAX_SUCCESS;
    PaxDeviceLocation* all = ScanAll(&count, &status);
    if (all == nullptr) return status == PAX_NOT_ENOUGH_SPACE ? status : PAX_NOT_VALID_PCI_SLOT;
    constexpr uint32_t kSlotMask =
        PAX_LOCATION_BUS_MASK | PAX_LOCATION_DEVICE_MASK | PAX_LOCATION_FUNCTION_MASK;
    status = PAX_NOT_VALID_PCI_SLOT;
    for (uint32_t i = 0; i < count; ++i) {
        if ((all[i].LocationWord & kSlotMask) == (locationWord & kSlotMask)) {
            std::memcpy(out, &all[i], sizeof *out);
            status = PAX_SUCCESS;
            break;
        }
    }
    PaxFreeAllocatedMemory(all, __FILE__, __LINE__);
    return status;
}

PaxStatus PaxGetLocationFromDeviceInfo(const PAX_DEVICE* device, PaxDeviceLocation* out) {
    if (device == nullptr || out == nullptr) return PAX_INVALID_PARAMETER;
    if (!PaxIsOsDeviceInfoRecord(device)) return PAX_NOT_VALID_PCI_SLOT;
    std::memcpy(out, &device->Location, sizeof *out);
    return PAX_SUCCESS;
}

int32_t _PaxCompareSplit64(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh) {
    if (aHigh != bHigh) return aHigh < bHigh ? -1 : 1;
    if (aLow != bLow) return aLow < bLow ? -1 : 1;
    return 0;
}

PaxStatus PaxImpersonateDeviceId(const PaxDeviceLocation* location, uint16_t deviceId,
                                 void* record) {
    if (location == nullptr || deviceId == 0) return PAX_INVALID_PARAMETER;
    DeviceIdOverride* entry = nullptr;
    for (DeviceIdOverride& e : g_overrides) {
        if (e.DeviceId == 0 || PaxIsSameLocation(e.Location.LocationWord, location->LocationWord)) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr) return PAX_NOT_ENOUGH_SPACE;
    entry->DeviceId = deviceId;
    std::memcpy(&entry->Location, location, sizeof entry->Location);
    if (record != nullptr) {
        if (PaxIsOsDeviceInfoRecord(record)) {
            auto* device = static_cast<PAX_DEVICE*>(record);
            device->DeviceId = deviceId;
            if (device->VendorId != PAX_IWARP_VENDOR_ID) device->VendorId = PAX_VENDOR_ID;
        } else {
            auto* header = static_cast<PCI_DEVICE*>(record);
            header->DeviceId = deviceId;
            header->VendorId = PAX_VENDOR_ID;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGetImpersonatedDeviceId(const PaxDeviceLocation* location, uint16_t* deviceId) {
    if (location == nullptr || deviceId == nullptr) return PAX_INVALID_PARAMETER;
    for (const DeviceIdOverride& e : g_overrides) {
        if (e.DeviceId == 0) continue;
        if (e.Location.LocationWord == location->LocationWord &&
            std::memcmp(e.Location.InstanceId, location->InstanceId, 4) == 0) {
            *deviceId = e.DeviceId;
            return PAX_SUCCESS;
        }
    }
    return PAX_NOT_VALID_PCI_SLOT;
}

uint64_t PaxGetBarAddress(const PAX_DEVICE* device, uint32_t n, uint32_t type) {
    if (device == nullptr || !PaxIsOsDeviceInfoRecord(device)) return 0;
    uint32_t count = device->ResourceCount < PAX_DEVICE_MAX_RESOURCES ? device->ResourceCount
                                                                      : PAX_DEVICE_MAX_RESOURCES;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (device->Resources[i].Type != type) continue;
        if (seen++ == n) return device->Resources[i].Start;
    }
    return 0;
}
