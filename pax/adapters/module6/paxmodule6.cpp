// The entry of the switch host interface in the core's module table: the eleven module
// operations, over the adapter module's MAC-type decision and open (swq_i).
#include "chipcode/swq/swq_devids.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint16_t kVendor = PAX_VENDOR_ID;
constexpr uint16_t kAny = 0xFFFF;

// The family's branding texts by device id; the last row answers every other device.
const PaxBrandingEntry kBranding[] = {
    {kVendor, SWQ_DEVID_PF_QSFP, kAny, kAny, 0xFF, "Korvash Switch Host Interface S100 for QSFP"},
    {kVendor, SWQ_DEVID_PF_SFP, kAny, kAny, 0xFF, "Korvash Switch Host Interface S100 for SFP"},
    {kVendor, SWQ_DEVID_PF_BP, kAny, kAny, 0xFF, "Korvash Switch Host Interface S100 for backplane"},
    {kVendor, SWQ_DEVID_VF, kAny, kAny, 0xFF, "Korvash Switch Host Interface S100 Virtual Function"},
    {kAny, kAny, kAny, kAny, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};
constexpr uint32_t kBrandingRows = sizeof kBranding / sizeof kBranding[0];

}  // namespace

bool PaxModule6IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, _PaxSwqIsDeviceSupported);
}

bool PaxModule6IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, _PaxSwqIsDeviceSupported);
}

PaxStatus PaxModule6GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, _PaxSwqGetMacTypeFromPci);
}

PaxStatus PaxModule6InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                      PaxAdapterHandle* handle, uint32_t flags) {
    if (!PaxModule6IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxSwqInitializeAdapter(location, device, handle, flags);
}

PaxStatus PaxModule6GetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                      uint32_t* length) {
    if (!PaxModule6IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxGetBrandingStringFromTable(location, buffer, length, kBranding, kBrandingRows);
}

PaxStatus PaxModule6GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                           uint32_t* length) {
    return _PaxCopyBrandingText(PaxFindBrandingEntry(ids, nullptr, kBranding, kBrandingRows),
                                buffer, length);
}

bool PaxModule6IsModuleEnabled() {
    return true;
}

uint32_t PaxModule6GetModuleKey() {
    return PAX_MODULE_KEY_6;
}

PaxStatus PaxModule6NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule6GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,
                                                PAX_DEVICE* /*device*/) {
    return PAX_SUCCESS;
}

bool PaxModule6IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
