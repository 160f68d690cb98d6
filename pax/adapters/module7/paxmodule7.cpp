// The entry of the 100 GbE adapters in the core's module table: the eleven module operations.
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

// The MAC type the family gives the ids of a header image; 0 when it does not know them.
PaxMacType FamilyMacType(const PCI_DEVICE* /*header*/) {
    return 0;
}

}  // namespace

bool PaxModule7IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, FamilySupportsDevice);
}

bool PaxModule7IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, FamilySupportsDevice);
}

PaxStatus PaxModule7GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, FamilyMacType);
}

PaxStatus PaxModule7InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* /*device*/,
                                      PaxAdapterHandle* /*handle*/, uint32_t /*flags*/) {
    if (!PaxModule7IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    // Not reached while the family test knows no device.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule7GetBrandingString(const PaxDeviceLocation* location, char* /*buffer*/,
                                      uint32_t* /*length*/) {
    if (!PaxModule7IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule7GetBrandingStringByIds(const PaxPciIdRecord* /*ids*/, char* /*buffer*/,
                                           uint32_t* /*length*/) {
    // No branding table yet.
    return PAX_WRONG_MODULE_FOR_DEVICE;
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
