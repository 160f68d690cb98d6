// The family module registry: the fixed module table, the key table and the dispatch functions.
#include "pax/src/paxmodule.h"

#include <cstring>

#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

const uint32_t PaxModuleKeyTable[PAX_MODULE_COUNT] = {
    PAX_MODULE_KEY_0, PAX_MODULE_KEY_1, PAX_MODULE_KEY_2, PAX_MODULE_KEY_3, PAX_MODULE_KEY_4,
    PAX_MODULE_KEY_5, PAX_MODULE_KEY_6, PAX_MODULE_KEY_7, PAX_MODULE_KEY_8, PAX_MODULE_KEY_9,
};

namespace {

const PaxModuleInterface kModules[PAX_MODULE_COUNT] = {
    PAX_MODULE_INTERFACE(0), PAX_MODULE_INTERFACE(1), PAX_MODULE_INTERFACE(2),
    PAX_MODULE_INTERFACE(3), PAX_MODULE_INTERFACE(4), PAX_MODULE_INTERFACE(5),
    PAX_MODULE_INTERFACE(6), PAX_MODULE_INTERFACE(7), PAX_MODULE_INTERFACE(8),
    PAX_MODULE_INTERFACE(9),
};

const PaxModuleInterface* g_testModules[PAX_MODULE_COUNT];

const PaxModuleInterface& Module(uint32_t index) {
    return g_testModules[index] != nullptr ? *g_testModules[index] : kModules[index];
}

}  // namespace

void _PaxSetModuleInterfaceForTests(uint32_t index, const PaxModuleInterface* module) {
    if (index < PAX_MODULE_COUNT) g_testModules[index] = module;
}

bool PaxModuleIsDeviceSupported(const PaxDeviceLocation* location, uint32_t index) {
    if (index >= PAX_MODULE_COUNT) return false;
    return Module(index).IsDeviceSupported(location);
}

bool PaxModuleIsDeviceSupportedByIds(const PaxPciIdRecord* ids, uint32_t index) {
    if (ids == nullptr || index >= PAX_MODULE_COUNT) return false;
    return Module(index).IsDeviceSupportedByIds(ids);
}

bool PaxModuleFindForLocation(const PaxDeviceLocation* location, uint32_t* index) {
    for (uint32_t i = 0; i < PAX_MODULE_COUNT; ++i) {
        if (Module(i).IsDeviceSupported(location)) {
            if (index != nullptr) *index = i;
            return true;
        }
    }
    return false;
}

bool PaxModuleFindForIds(const PaxPciIdRecord* ids, uint32_t* index) {
    if (ids == nullptr) return false;
    for (uint32_t i = 0; i < PAX_MODULE_COUNT; ++i) {
        if (Module(i).IsDeviceSupportedByIds(ids)) {
            if (index != nullptr) *index = i;
            return true;
        }
    }
    return false;
}

PaxMacType PaxGetMacTypeFromLocation(const PaxDeviceLocation* location) {
    uint32_t index = 0;
    if (!PaxModuleFindForLocation(location, &index)) return 0;
    PaxMacType macType = 0;
    if (Module(index).GetMacType(location, &macType) != PAX_SUCCESS) return 0;
    return macType;
}

PaxStatus PaxModuleInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                     PaxAdapterHandle* handle, uint32_t flags, uint32_t index) {
    if (index >= PAX_MODULE_COUNT) return PAX_WRONG_MODULE_FOR_DEVICE;
    if (Module(index).GetModuleKey() != PaxModuleKeyTable[index])
        return PAX_MODULE_NO_VALIDITY_SIGNATURE;
    return Module(index).InitializeAdapter(location, device, handle, flags);
}

PaxStatus PaxModuleGetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                     uint32_t* length, uint32_t index) {
    if (index >= PAX_MODULE_COUNT) return PAX_WRONG_MODULE_FOR_DEVICE;
    return Module(index).GetBrandingString(location, buffer, length);
}

PaxStatus PaxModuleGetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer, uint32_t* length,
                                          uint32_t index) {
    if (index >= PAX_MODULE_COUNT) return PAX_WRONG_MODULE_FOR_DEVICE;
    return Module(index).GetBrandingStringByIds(ids, buffer, length);
}

bool PaxModuleIsModuleEnabled(uint32_t index) {
    if (index >= PAX_MODULE_COUNT) return false;
    return Module(index).IsModuleEnabled();
}

uint32_t PaxModuleGetModuleKey(uint32_t index) {
    if (index >= PAX_MODULE_COUNT) return 0;
    return Module(index).GetModuleKey();
}

PaxStatus PaxModuleCallAll(uint32_t a, uint32_t b) {
    for (uint32_t i = 0; i < PAX_MODULE_COUNT; ++i) Module(i).NotifyModule(a, b);
    return PAX_SUCCESS;
}

PaxStatus PaxModuleGetVirtualDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device) {
    for (uint32_t i = 0; i < PAX_MODULE_COUNT; ++i)
        if (Module(i).IsDeviceSupported(&location))
            return Module(i).GetVirtualDeviceInformation(location, device);
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

bool PaxModuleIsValidForDevice(const PaxDeviceLocation* location) {
    for (uint32_t i = 0; i < PAX_MODULE_COUNT; ++i)
        if (Module(i).IsDeviceSupported(location) &&
            Module(i).GetModuleKey() == PaxModuleKeyTable[i])
            return true;
    return false;
}

bool PaxModuleIsDeviceInScanClass(const PaxDeviceLocation* location) {
    if (location == nullptr) return false;
    for (uint32_t index : PAX_SCAN_CLASS_MODULE_ORDER)
        if (Module(index).IsDeviceSupported(location))
            return Module(index).IsDeviceInScanClass(location);
    return false;
}

// ---- Helpers of the module files ---------------------------------------------------------

bool _PaxIsVirtualFunctionLocation(const PaxDeviceLocation* location) {
    return location != nullptr && PaxIsOsDeviceRecord(location) &&
           location->VirtualFunction.VirtualFunctionMark == 1;
}

PCI_DEVICE* _PaxModuleGetHeaderImage(const PaxDeviceLocation* location) {
    if (location == nullptr) return nullptr;
    auto* device =
        static_cast<PAX_DEVICE*>(PaxAllocateMemory(sizeof(PAX_DEVICE), __FILE__, __LINE__));
    auto* header =
        static_cast<PCI_DEVICE*>(PaxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
    if (device == nullptr || header == nullptr) {
        if (device != nullptr) PaxFreeAllocatedMemory(device, __FILE__, __LINE__);
        if (header != nullptr) PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
        return nullptr;
    }
    std::memset(device, 0, sizeof *device);
    std::memset(header, 0, sizeof *header);
    // Read failures are not reported: the family test sees the zeros.
    if (PaxIsOsDeviceRecord(location)) {
        if (PaxGetDeviceInformation(*location, device) == PAX_SUCCESS)
            PaxOsDeviceInfoToPciConfigHeader(device, header);
    } else {
        uint32_t dwords[16] = {};
        if (PaxReadPciConfigHeader(*location, dwords, 16) == PAX_SUCCESS)
            std::memcpy(header, dwords, sizeof dwords);
    }
    PaxFreeAllocatedMemory(device, __FILE__, __LINE__);
    return header;
}

PCI_DEVICE* _PaxModuleHeaderImageFromIds(const PaxPciIdRecord* ids) {
    if (ids == nullptr) return nullptr;
    auto* header =
        static_cast<PCI_DEVICE*>(PaxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
    if (header == nullptr) return nullptr;
    std::memset(header, 0, sizeof *header);
    header->VendorId = ids->VendorId;
    header->DeviceId = ids->DeviceId;
    header->RevisionId = ids->RevisionId;
    header->SubsystemVendorId = ids->SubsystemVendorId;
    header->SubsystemId = ids->SubsystemId;
    return header;
}

bool _PaxModuleLocationPasses(const PaxDeviceLocation* location, PaxHeaderSupportTest test) {
    PCI_DEVICE* header = _PaxModuleGetHeaderImage(location);
    if (header == nullptr) return false;
    bool supported = test(header);
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return supported;
}

bool _PaxModuleIdsPass(const PaxPciIdRecord* ids, PaxHeaderSupportTest test) {
    PCI_DEVICE* header = _PaxModuleHeaderImageFromIds(ids);
    if (header == nullptr) return false;
    bool supported = test(header);
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return supported;
}

PaxStatus _PaxModuleMacTypeOfLocation(const PaxDeviceLocation* location, PaxMacType* macType,
                                      PaxHeaderMacTypeRule rule) {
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
        *macType = rule(header);
    }
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return status;
}
