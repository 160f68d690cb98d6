// The entry of the 10 GbE adapters in the core's module table: the eleven module operations.
//
// Support and MAC type come from the family's adapter module (tenx_i.cpp), which asks the chip
// code; the open of a physical function is the family's initialisation. Virtual-function
// locations, which open through their physical function, are not taken by this module yet, and
// the family has no branding table yet.
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

bool PaxModule3IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, _PaxTenxIsDeviceSupported);
}

bool PaxModule3IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, _PaxTenxIsDeviceSupported);
}

PaxStatus PaxModule3GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, _PaxTenxGetMacTypeFromPci);
}

PaxStatus PaxModule3InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                      PaxAdapterHandle* handle, uint32_t flags) {
    if (!PaxModule3IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    if (_PaxIsVirtualFunctionLocation(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxTenxInitializeAdapter(location, device, handle, flags);
}

PaxStatus PaxModule3GetBrandingString(const PaxDeviceLocation* location, char* /*buffer*/,
                                      uint32_t* /*length*/) {
    if (!PaxModule3IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule3GetBrandingStringByIds(const PaxPciIdRecord* /*ids*/, char* /*buffer*/,
                                           uint32_t* /*length*/) {
    // No branding table yet.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

bool PaxModule3IsModuleEnabled() {
    return true;
}

uint32_t PaxModule3GetModuleKey() {
    return PAX_MODULE_KEY_3;
}

PaxStatus PaxModule3NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule3GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,
                                                PAX_DEVICE* /*device*/) {
    // The family builds virtual-function records from their physical function.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

bool PaxModule3IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
