// The entry of the first-generation 10 GbE adapters in the core's module table: the eleven module
// operations. Support and the open come from the family's adapter module (tqm_i.cpp); the family
// has one MAC type; the branding table has one row per id of the chip code's id table.
#include <array>

#include "chipcode/tqb/tqb_devids.h"
#include "pax/adapters/module2/tqm_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

bool PaxModule2IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, _PaxTqmIsDeviceSupported);
}

bool PaxModule2IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, _PaxTqmIsDeviceSupported);
}

PaxStatus PaxModule2GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    // The family has one MAC type; the device is not looked at.
    (void)location;
    if (macType == nullptr) return PAX_INVALID_PARAMETER;
    *macType = PAX_MAC_TQB;
    return PAX_SUCCESS;
}

PaxStatus PaxModule2InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                      PaxAdapterHandle* handle, uint32_t flags) {
    if (!PaxModule2IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxTqmInitializeAdapter(location, device, handle, flags);
}

namespace {

constexpr uint32_t kBrandingRows = tqb_device_id_count + 1;

constexpr std::array<PaxBrandingEntry, kBrandingRows> MakeBrandingTable() {
    std::array<PaxBrandingEntry, kBrandingRows> table{};
    for (uint32_t i = 0; i < tqb_device_id_count; ++i)
        table[i] = {PAX_VENDOR_ID, tqb_device_ids[i].device_id, 0xFFFF, 0xFFFF,
                    0xFF,          tqb_device_ids[i].name};
    table[tqb_device_id_count] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, PAX_UNKNOWN_DEVICE_TEXT};
    return table;
}

constexpr std::array<PaxBrandingEntry, kBrandingRows> kBrandingTable = MakeBrandingTable();

}  // namespace

PaxStatus PaxModule2GetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                      uint32_t* length) {
    if (!PaxModule2IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return _PaxGetBrandingStringFromTable(location, buffer, length, kBrandingTable.data(),
                                          kBrandingRows);
}

PaxStatus PaxModule2GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                           uint32_t* length) {
    const char* text = PaxFindBrandingEntry(ids, nullptr, kBrandingTable.data(), kBrandingRows);
    return _PaxCopyBrandingText(text, buffer, length);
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
