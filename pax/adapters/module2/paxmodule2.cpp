// The entry of the first-generation 10 GbE adapters in the core's module table: the eleven module
// operations.
//
// The family's adapter module is not part of this build yet, so the family test knows no device:
// every device is answered as not supported and no adapter is opened here. The family's own
// code replaces the family test, the MAC-type computation, the open and the branding table.
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

// The family's support test of a configuration-header image.
bool FamilySupportsDevice(const PCI_DEVICE* /*header*/) {
    return false;
}

}  // namespace

bool PaxModule2IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, FamilySupportsDevice);
}

bool PaxModule2IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, FamilySupportsDevice);
}

PaxStatus PaxModule2GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    // The family has one MAC type; the device is not looked at.
    (void)location;
    if (macType == nullptr) return PAX_INVALID_PARAMETER;
    *macType = 0x20001u;
    return PAX_SUCCESS;
}

PaxStatus PaxModule2InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* /*device*/,
                                      PaxAdapterHandle* /*handle*/, uint32_t /*flags*/) {
    if (!PaxModule2IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    // Not reached while the family test knows no device.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule2GetBrandingString(const PaxDeviceLocation* location, char* /*buffer*/,
                                      uint32_t* /*length*/) {
    if (!PaxModule2IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule2GetBrandingStringByIds(const PaxPciIdRecord* /*ids*/, char* /*buffer*/,
                                           uint32_t* /*length*/) {
    // No branding table yet.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

bool PaxModule2IsModuleEnabled() {
    return true;
}

uint32_t PaxModule2GetModuleKey() {
    return PAX_MODULE_KEY_2;
}

PaxStatus PaxModule2NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule2GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,
                                                PAX_DEVICE* /*device*/) {
    return PAX_SUCCESS;
}

bool PaxModule2IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
