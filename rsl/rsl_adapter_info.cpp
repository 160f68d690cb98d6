// The adapter records of oem_get_adapter_info: one fixed-size record per device of the list
// after the inventory, with its identity, location, LAN MAC address and one entry per image
// the package names for it, with the installed and the available version.
#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_front_end.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_adapter_info";

constexpr uint32_t kBrandingSize = 1024;
constexpr uint32_t kConnectionSize = 256;

template <size_t N>
bool Store(const char* text, char16_t (&field)[N]) {
    if (ConvertCharToWchar(text, field, N) == RSL_STATUS_SUCCESS) return true;
    RslDebugPrint(RSL_LEVEL_ERROR, "Cannot convert string '%s'.\n", text);
    return false;
}

// Versions of an entry: the eTrack id as the third number, or a combined-image version split
// into major (bits 31-24), build (23-8) and patch (7-0).
void ETrackVersion(uint32_t eTrack, uint32_t* version) {
    version[0] = 0;
    version[1] = 0;
    version[2] = eTrack;
}

void CivdVersion(uint32_t civd, uint32_t* version) {
    version[0] = civd >> 24;
    version[1] = (civd >> 8) & 0xFFFF;
    version[2] = civd & 0xFF;
}

// One image entry; false when a text does not fit.
bool StoreImage(RSL_ADAPTER_IMAGE_INFO* entry, const char* kind, const char* path) {
    return Store(kind, entry->Kind) && Store(RslGetFileNameFromPath(path), entry->FileName);
}

}  // namespace

RSL_STATUS GetDevicesInfo(const RslList* devices, RSL_ADAPTER_INFO* records, uint32_t* count) {
    if (count == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    // The count brings the number of records the caller made room for.
    const uint32_t room = records != nullptr ? *count : 0;
    *count = 0;
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr && *count < room;
         i = RslListGetNextItem(i)) {
        const auto* d = static_cast<const RSL_DEVICE*>(RslListGetItemData(i));
        if (d == nullptr) break;
        RSL_ADAPTER_INFO* r = &records[*count];
        void* adapter = _RslGetDeviceAdapter(d);
        uint32_t word = _RslGetDeviceLocationWord(d);

        char branding[kBrandingSize] = "";
        uint32_t status = _RslGetDeviceBrandingString(d, branding, sizeof(branding));
        if (status != 0) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Error getting branding string for B%02X:D%02X:F%02X - error  0x%08X\n",
                          PaxLocationBus(word), PaxLocationDevice(word), PaxLocationFunction(word),
                          status);
            branding[0] = '\0';
        }
        PaxPciIdRecord ids = {};
        if (PaxGetVendorInformation(adapter, &ids) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxGetVendorInformation error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            return RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
        char port[16];
        std::snprintf(port, sizeof(port), "%d", 0);
        const uint8_t* m = d->LanMacAddress;
        char mac[16];
        std::snprintf(mac, sizeof(mac), "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4],
                      m[5]);
        char connection[kConnectionSize] = "";
        if (_RslGetDeviceConnectionName(d, connection, sizeof(connection)) != 0) {
            std::snprintf(connection, sizeof(connection), "%04X.%04X.%04X.%04X", ids.VendorId,
                          ids.DeviceId, ids.SubsystemVendorId, ids.SubsystemId);
        }

        if (!Store(branding, r->Branding) || !Store(connection, r->ConnectionName))
            return RSL_STATUS_GENERAL_ERROR;
        r->VendorId = ids.VendorId;
        r->DeviceId = ids.DeviceId;
        r->SubsystemVendorId = ids.SubsystemVendorId;
        r->SubsystemId = ids.SubsystemId;
        r->PciSegment = PaxLocationSegment(word);
        r->PciBus = PaxLocationBus(word);
        r->PciDevice = PaxLocationDevice(word);
        r->PciFunction = PaxLocationFunction(word);
        if (!Store(port, r->Port) || !Store(mac, r->MacAddress)) return RSL_STATUS_GENERAL_ERROR;

        uint32_t images = 0;
        if (d->EepromImageFile[0] != '\0') {
            RSL_ADAPTER_IMAGE_INFO* e = &r->Images[images++];
            if (!StoreImage(e, "EPROM", d->EepromImageFile)) return RSL_STATUS_GENERAL_ERROR;
            ETrackVersion(d->DeviceETrackId, e->InstalledVersion);
            ETrackVersion(d->ETrackId, e->AvailableVersion);
        }
        if (d->NvmImageFile[0] != '\0') {
            RSL_ADAPTER_IMAGE_INFO* e = &r->Images[images++];
            if (!StoreImage(e, "NVM", d->NvmImageFile)) return RSL_STATUS_GENERAL_ERROR;
            ETrackVersion(d->DeviceETrackId, e->InstalledVersion);
            ETrackVersion(d->ETrackId, e->AvailableVersion);
        }
        if (d->OromImageFile[0] != '\0') {
            RSL_ADAPTER_IMAGE_INFO* e = &r->Images[images++];
            if (!StoreImage(e, "ROM", d->OromImageFile)) return RSL_STATUS_GENERAL_ERROR;
            CivdVersion(_RslGetDeviceCivd(d), e->InstalledVersion);
            CivdVersion(d->OromCombinedVersion, e->AvailableVersion);
        }
        r->ImageCount = images;
        ++*count;
    }
    return RSL_STATUS_SUCCESS;
}
