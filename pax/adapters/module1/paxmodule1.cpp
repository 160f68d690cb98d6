// The entry of the 10/100 adapters in the core's module table: the eleven module operations.
//
// The family's adapter module is not part of this build yet, so the family test knows no device:
// every device is answered as not supported and no adapter is opened here. The family's own
// code replaces the family test, the MAC-type computation, the open and the branding table.
#include <cstring>

#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

// The family's support test of a configuration-header image.
bool FamilySupportsDevice(const PCI_DEVICE* /*header*/) {
    return false;
}

// The MAC type of a device the family's device table does not list: the revision.
PaxMacType FamilyMacType(const PCI_DEVICE* header) {
    return 0x10000u | header->RevisionId;
}

}  // namespace

bool PaxModule1IsDeviceSupported(const PaxDeviceLocation* location) {
    PCI_DEVICE* header = _PaxModuleGetHeaderImage(location);
    if (header == nullptr) return false;
    bool supported = FamilySupportsDevice(header);
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return supported;
}

bool PaxModule1IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    PCI_DEVICE* header = _PaxModuleHeaderImageFromIds(ids);
    if (header == nullptr) return false;
    bool supported = FamilySupportsDevice(header);
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return supported;
}

PaxStatus PaxModule1GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    if (macType == nullptr || location == nullptr) return PAX_INVALID_PARAMETER;
    *macType = 0;
    auto* header =
        static_cast<PCI_DEVICE*>(PaxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
    if (header == nullptr) return PAX_INVALID_PCI_SLOT;
    std::memset(header, 0, sizeof *header);
    uint32_t dwords[16] = {};
    PaxStatus status = PaxReadPciConfigHeader(*location, dwords, 16);
    if (status == PAX_SUCCESS) {
        std::memcpy(header, dwords, sizeof dwords);
        *macType = FamilyMacType(header);
    }
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return status;
}

PaxStatus PaxModule1InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* /*device*/,
                                      PaxAdapterHandle* /*handle*/, uint32_t /*flags*/) {
    if (!PaxModule1IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    // Not reached while the family test knows no device.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule1GetBrandingString(const PaxDeviceLocation* location, char* /*buffer*/,
                                      uint32_t* /*length*/) {
    if (!PaxModule1IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule1GetBrandingStringByIds(const PaxPciIdRecord* /*ids*/, char* /*buffer*/,
                                           uint32_t* /*length*/) {
    // No branding table yet.
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

bool PaxModule1IsModuleEnabled() {
    return true;
}

uint32_t PaxModule1GetModuleKey() {
    return PAX_MODULE_KEY_1;
}

PaxStatus PaxModule1NotifyModule(uint32_t /*a*/, uint32_t /*b*/) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule1GetVirtualDeviceInformation(PaxDeviceLocation /*location*/,
                                                PAX_DEVICE* /*device*/) {
    return PAX_SUCCESS;
}

bool PaxModule1IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
