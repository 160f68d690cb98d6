// The entry of the iWARP cluster adapter in the core's module table: the eleven module
// operations. Support and the open come from the family's adapter module (wrp_i.cpp).
#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

bool PaxModule4IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, _PaxWrpIsDeviceSupported);
}

bool PaxModule4IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxWrpIsDeviceSupportedByIds(ids);
}

PaxStatus PaxModule4GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    // The family has one MAC type; the device is not looked at.
    (void)location;
    if (macType == nullptr) return PAX_INVALID_PARAMETER;
    *macType = PAX_MAC_WRP;
    return PAX_SUCCESS;
}

PaxStatus PaxModule4InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                      PaxAdapterHandle* handle, uint32_t flags) {
    if (!PaxModule4IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxWrpInitializeAdapter(location, handle, device, flags);
}

namespace {

// The made-up product names of the family's two boards.
constexpr PaxBrandingEntry kBrandingTable[] = {
    {PAX_WRP_VENDOR_ID, PAX_WRP_DEVICE_ID, 0xFFFF, 0xFFFF, 0xFF,
     "Tessoral 10GbE iWARP Cluster Adapter"},
    {PAX_WRP_VENDOR_ID, PAX_WRP_DEVICE_ID_DUAL, 0xFFFF, 0xFFFF, 0xFF,
     "Tessoral 10GbE iWARP Dual Port Cluster Adapter"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};
constexpr uint32_t kBrandingRows = sizeof kBrandingTable / sizeof kBrandingTable[0];

}  // namespace

PaxStatus PaxModule4GetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                      uint32_t* length) {
    if (!PaxModule4IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxGetBrandingStringFromTable(location, buffer, length, kBrandingTable, kBrandingRows);
}

PaxStatus PaxModule4GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                           uint32_t* length) {
    const char* text = PaxFindBrandingEntry(ids, nullptr, kBrandingTable, kBrandingRows);
    return _PaxCopyBrandingText(text, buffer, length);
}

bool PaxModule4IsModuleEnabled() {
    return true;
}

uint32_t PaxModule4GetModuleKey() {
    return PAX_MODULE_KEY_4;
}

PaxStatus PaxModule4NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule4GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,
                                                PAX_DEVICE* /*device*/) {
    return PAX_SUCCESS;
}

bool PaxModule4IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
