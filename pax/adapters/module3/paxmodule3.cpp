// The entry of the 10 GbE adapters in the core's module table: the eleven module operations.
//
// Support and MAC type come from the family's adapter module (tenx_i.cpp), which asks the chip
// code; the open of a physical function is the family's initialisation, and a virtual-function
// location record opens the virtual-function adapter through its physical function. The
// branding table has one row per id of the chip code's id table, named by controller and media.
#include <vector>

#include "chipcode/tenx/tenx_devids.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_virt.h"
#include "pax/src/paxbranding.h"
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
    if (_PaxTenxIsVirtualDeviceRecord(&location))
        return _PaxTenxVirtInitializeAdapter(location, device, handle, flags);
    return _PaxTenxInitializeAdapter(location, device, handle, flags);
}

namespace {

struct ProductName {
    uint32_t macType;
    uint32_t media;
    const char* text;
};

// The made-up product names by controller and port media.
constexpr ProductName kProductNames[] = {
    {TENX_MAC_TARKA, tenx_media_type_backplane, "Korvash 10GbE Tarka Backplane Connection"},
    {TENX_MAC_TARKA, tenx_media_type_fiber, "Korvash 10GbE Tarka SFP+ Adapter"},
    {TENX_MAC_TARKA, tenx_media_type_copper, "Korvash 10GbE Tarka 10GBASE-T Adapter"},
    {TENX_MAC_TARKA, tenx_media_type_cx4, "Korvash 10GbE Tarka CX4 Adapter"},
    {TENX_MAC_TARKE, tenx_media_type_backplane, "Korvash 10GbE Tarke Backplane Connection"},
    {TENX_MAC_TARKE, tenx_media_type_cx4, "Korvash 10GbE Tarke CX4 Adapter"},
    {TENX_MAC_TARKE, tenx_media_type_copper, "Korvash 10GbE Tarke 10GBASE-T Adapter"},
    {TENX_MAC_TARKE, tenx_media_type_fiber, "Korvash 10GbE Tarke SFP+ Adapter"},
    {TENX_MAC_TARKE, tenx_media_type_fiber_lco, "Korvash 10GbE Tarke SFP+ LCO Adapter"},
    {TENX_MAC_TARKE, tenx_media_type_fiber_qsfp, "Korvash 10GbE Tarke QSFP+ Adapter"},
    {TENX_MAC_TARKE, tenx_media_type_fiber_fixed, "Korvash 10GbE Tarke Fixed Fibre Adapter"},
    {TENX_MAC_YIMDA, tenx_media_type_copper, "Korvash Ethernet Controller Yimda 10GBASE-T"},
    {TENX_MAC_YORVA, tenx_media_type_copper, "Korvash Ethernet Controller Yorva 10GBASE-T"},
    {TENX_MAC_YORVAEM_X, tenx_media_type_backplane, "Korvash Ethernet Connection Yorva-EM-X KR"},
    {TENX_MAC_YORVAEM_X, tenx_media_type_fiber, "Korvash Ethernet Connection Yorva-EM-X SFP+"},
    {TENX_MAC_YORVAEM_X, tenx_media_type_copper,
     "Korvash Ethernet Connection Yorva-EM-X 10GBASE-T"},
    {TENX_MAC_YORVAEM_A, tenx_media_type_backplane, "Korvash Ethernet Connection Yorva-EM-A KR"},
    {TENX_MAC_YORVAEM_A, tenx_media_type_fiber, "Korvash Ethernet Connection Yorva-EM-A SFP+"},
    {TENX_MAC_YORVAEM_A, tenx_media_type_copper,
     "Korvash Ethernet Connection Yorva-EM-A 10GBASE-T"},
};

const char* NameOf(const tenx_device_id_row& row) {
    if (tenx_core_mac_type(row.mac_type) == PAX_MAC_TENX_VF)
        return "Korvash 10GbE Virtual Function";
    for (const ProductName& name : kProductNames)
        if (name.macType == row.mac_type && name.media == row.media_type) return name.text;
    return "Korvash 10GbE Network Connection";
}

// A row per device id of the family's table, then the end row; made once, at the first use.
const std::vector<PaxBrandingEntry>& BrandingTable() {
    static const std::vector<PaxBrandingEntry> table = [] {
        std::vector<PaxBrandingEntry> rows;
        for (const tenx_device_id_row& row : tenx_device_id_rows())
            rows.push_back({PAX_VENDOR_ID, row.device_id, 0xFFFF, 0xFFFF, 0xFF, NameOf(row)});
        rows.push_back({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, PAX_UNKNOWN_DEVICE_TEXT});
        return rows;
    }();
    return table;
}

}  // namespace

PaxStatus PaxModule3GetBrandingString(const PaxDeviceLocation* location, char* buffer,
                                      uint32_t* length) {
    if (!PaxModule3IsDeviceSupported(location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    const std::vector<PaxBrandingEntry>& table = BrandingTable();
    return _PaxGetBrandingStringFromTable(location, buffer, length, table.data(),
                                          static_cast<uint32_t>(table.size()));
}

PaxStatus PaxModule3GetBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                           uint32_t* length) {
    const std::vector<PaxBrandingEntry>& table = BrandingTable();
    const char* text =
        PaxFindBrandingEntry(ids, nullptr, table.data(), static_cast<uint32_t>(table.size()));
    return _PaxCopyBrandingText(text, buffer, length);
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

PaxStatus PaxModule3GetVirtualDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device) {
    // The family builds virtual-function records from their physical function.
    return _PaxTenxVirtGetDeviceInformation(location, device);
}

bool PaxModule3IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
