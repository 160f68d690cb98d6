// The entry of the 100 GbE adapters in the core's module table: the eleven module operations,
// over the adapter module's support test, MAC-type rule and open (hqd_i), and the family's
// branding texts.
#include "pax/adapters/module7/hqd_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint16_t kAny = 0xFFFF;

// The family's branding texts; the last row answers every other device.
const PaxBrandingEntry kBranding[] = {
    {PAX_VENDOR_ID, HQD_DEV_ID_EARLY, kAny, kAny, 0xFF, "Korvash Ethernet Controller H100 (early)"},
    {kAny, kAny, kAny, kAny, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};
constexpr uint32_t kBrandingRows = sizeof kBranding / sizeof kBranding[0];

}  // namespace

bool PaxModule7IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, _PaxHqdIsDeviceSupported);
}

bool PaxModule7IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, _PaxHqdIsDeviceSupported);
}

PaxStatus PaxModule7GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, _PaxHqdGetMacTypeFromPci);
}

PaxStatus PaxModule7InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                      PaxAdapterHandle* handle, uint32_t flags) {
    if (!PaxModule7IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxHqdInitializeAdapter(location, device, handle, flags);
}

PaxStatus PaxModule7GetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                      uint32_t* length) {
    if (!PaxModule7IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxGetBrandingStringFromTable(location, buffer, length, kBranding, kBrandingRows);
}

PaxStatus PaxModule7GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                           uint32_t* length) {
    return _PaxCopyBrandingText(PaxFindBrandingEntry(ids, nullptr, kBranding, kBrandingRows),
                                buffer, length);
}

bool PaxModule7IsModuleEnabled() {
    return true;
}

uint32_t PaxModule7GetModuleKey() {
    return PAX_MODULE_KEY_7;
}

PaxStatus PaxModule7NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule7GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,
                                                PAX_DEVICE* /*device*/) {
    return PAX_SUCCESS;
}

bool PaxModule7IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return true;
}
