// The entry of the 1 GbE adapters in the core's module table: the eleven module operations.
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

bool PaxModule0IsDeviceSupported(const PaxDeviceLocation* location) {
    // A virtual-function record names the module that made it; nothing is read for it.
    if (_PaxIsVirtualFunctionLocation(location)) return location->VirtualFunction.ModuleIndex == 0;
    return _PaxModuleLocationPasses(location, FamilySupportsDevice);
}

bool PaxModule0IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, FamilySupportsDevice);
}

PaxStatus PaxModule0GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, FamilyMacType);
}

PaxStatus PaxModule0InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* /*device*/,
                                      PaxAdapterHandle* /*handle*/, uint32_t /*flags*/) {
    if (!PaxModule0IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    // Not reached while the family test knows no device.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule0GetBrandingString(const PaxDeviceLocation* location, char* /*buffer*/,
                                      uint32_t* /*length*/) {
    if (!PaxModule0IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule0GetBrandingStringByIds(const PaxPciIdRecord* /*ids*/, char* /*buffer*/,
                                           uint32_t* /*length*/) {
    // No branding table yet.
    return PAX_WRONG_MODULE_FOR_DEVICE;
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

PaxStatus PaxModule0GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,
                                                PAX_DEVICE* /*device*/) {
    // The family builds virtual-function records from their physical function.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

bool PaxModule0IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
