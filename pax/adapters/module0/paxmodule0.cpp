// The entry of the 1 GbE adapters in the core's module table: the eleven module operations, on
// the family's support test, MAC types and open (gbm_i.h).
//
// Virtual functions of this family are opened by its virtual-function unit (gbm_virt.h), which
// also builds their device records from the physical function.
#include "pax/adapters/module0/gbm_i.h"
#include "pax/adapters/module0/gbm_virt.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

// The family's branding texts; the last row answers every other device.
constexpr uint32_t kBrandingRows = 3;
const PaxBrandingEntry kBranding[kBrandingRows] = {
    {PAX_VENDOR_ID, 0xE1B0, 0xFFFF, 0xFFFF, 0xFF, "Korvash Gigabit Network Connection F62"},
    {PAX_VENDOR_ID, 0xE1F0, 0xFFFF, 0xFFFF, 0xFF, "Korvash Gigabit Network Connection F68"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};

PaxMacType FamilyMacType(const PCI_DEVICE* header) {
    return _PaxGbmGetMacIdFromPci(header, nullptr);
}

}  // namespace

bool PaxModule0IsDeviceSupported(const PaxDeviceLocation* location) {
    // A virtual-function record names the module that made it; nothing is read for it.
    if (_PaxIsVirtualFunctionLocation(location)) return location->VirtualFunction.ModuleIndex == 0;
    return _PaxModuleLocationPasses(location, _PaxGbmIsDeviceSupported);
}

bool PaxModule0IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, _PaxGbmIsDeviceSupported);
}

PaxStatus PaxModule0GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, FamilyMacType);
}

PaxStatus PaxModule0InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                      PaxAdapterHandle* handle, uint32_t flags) {
    if (!PaxModule0IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    if (_PaxGbmIsVirtualDeviceRecord(&location))
        return _PaxGbmVirtInitializeAdapter(location, device, handle, flags);
    return _PaxGbmInitializeAdapter(location, device, handle, flags);
}

PaxStatus PaxModule0GetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                      uint32_t* length) {
    if (!PaxModule0IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxGetBrandingStringFromTable(location, buffer, length, kBranding, kBrandingRows);
}

PaxStatus PaxModule0GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                           uint32_t* length) {
    return _PaxCopyBrandingText(PaxFindBrandingEntry(ids, nullptr, kBranding, kBrandingRows),
                                buffer, length);
}

bool PaxModule0IsModuleEnabled() {
    return true;
}

uint32_t PaxModule0GetModuleKey() {
    return PAX_MODULE_KEY_0;
}

PaxStatus PaxModule0NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule0GetVirtualDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device) {
    return _PaxGbmVirtGetDeviceInformation(location, device);
}

bool PaxModule0IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
