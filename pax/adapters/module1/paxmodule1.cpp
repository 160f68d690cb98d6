// The entry of the 10/100 adapters in the core's module table: the eleven module operations.
//
// Support and MAC type come from the family's device table (fqm_i.cpp); the open is the family's
// initialisation. The branding table names every device of the table alike.
#include <array>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

PaxMacType FamilyMacType(const PCI_DEVICE* header) {
    return _PaxFqmMacTypeOfIds(header->DeviceId, header->RevisionId);
}

constexpr uint32_t kBrandingRows = PAX_FQM_DEVICE_COUNT + 1;

std::array<PaxBrandingEntry, kBrandingRows> MakeBrandingTable() {
    std::array<PaxBrandingEntry, kBrandingRows> table{};
    for (uint32_t i = 0; i < PAX_FQM_DEVICE_COUNT; ++i)
        table[i] = {PAX_VENDOR_ID, PaxFqmDeviceTable[i].DeviceId,         0xFFFF, 0xFFFF,
                    0xFF,          "Korvash VANTA/100 Network Connection"};
    table[PAX_FQM_DEVICE_COUNT] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, PAX_UNKNOWN_DEVICE_TEXT};
    return table;
}

const std::array<PaxBrandingEntry, kBrandingRows> kBrandingTable = MakeBrandingTable();

}  // namespace

bool PaxModule1IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, _PaxFqmIsDeviceHeaderSupported);
}

bool PaxModule1IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxFqmIsDeviceSupported(ids);
}

PaxStatus PaxModule1GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, FamilyMacType);
}

PaxStatus PaxModule1InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                      PaxAdapterHandle* handle, uint32_t flags) {
    if (!PaxModule1IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return PaxFqmInitializeAdapter(location, device, handle, flags);
}

PaxStatus PaxModule1GetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                      uint32_t* length) {
    if (!PaxModule1IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxGetBrandingStringFromTable(location, buffer, length, kBrandingTable.data(),
                                          kBrandingRows);
}

PaxStatus PaxModule1GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                           uint32_t* length) {
    const char* text = PaxFindBrandingEntry(ids, nullptr, kBrandingTable.data(), kBrandingRows);
    return _PaxCopyBrandingText(text, buffer, length);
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
