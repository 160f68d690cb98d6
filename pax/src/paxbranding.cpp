// Branding texts of devices and adapters, and the text of an adapter's physical layers.
#include "pax/src/paxbranding.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

const PaxBrandingEntry PaxCoreBrandingTable[PAX_CORE_BRANDING_ROWS] = {
    {PAX_VENDOR_ID, 0x0B60, 0xFFFF, 0xFFFF, 0xFF, "Korvash Manageability Controller"},
    {PAX_VENDOR_ID, 0x0B61, 0xFFFF, 0xFFFF, 0xFF, "Korvash Manageability Serial Redirection"},
    {PAX_VENDOR_ID, 0x0B62, 0xFFFF, 0xFFFF, 0xFF, "Korvash Host DMA Controller"},
    {PAX_VENDOR_ID, 0x0B63, 0xFFFF, 0xFFFF, 0xFF, "Korvash Host DMA Channel"},
    {PAX_VENDOR_ID, 0x0B64, 0xFFFF, 0xFFFF, 0xFF, "Korvash System Management Bus Controller"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};

PaxStatus _PaxCopyBrandingText(const char* text, char* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr || *length == 0) return PAX_INVALID_PARAMETER;
    if (text == nullptr) text = "";
    uint32_t textLength = static_cast<uint32_t>(std::strlen(text));
    uint32_t capacity = *length;
    buffer[0] = '\0';
    std::memcpy(buffer, text, capacity < textLength + 1 ? capacity : textLength + 1);
    buffer[capacity - 1] = '\0';
    *length = textLength;
    // A text that fills the buffer to its last byte leaves no room for the terminator: it was
    // cut, and must not be reported as whole.
    return capacity <= textLength ? PAX_NOT_ENOUGH_SPACE : PAX_SUCCESS;
}

const char* PaxFindBrandingEntry(const PaxPciIdRecord* ids, uint32_t* textLength,
                                 const PaxBrandingEntry* table, uint32_t rows) {
    if (table == nullptr || rows == 0) return nullptr;
    const char* text = nullptr;
    for (uint32_t i = 0; ids != nullptr && i < rows; ++i) {
        const PaxBrandingEntry& row = table[i];
        if (row.VendorId == ids->VendorId && row.DeviceId == ids->DeviceId &&
            (row.RevisionId == 0xFF || row.RevisionId == ids->RevisionId) &&
            (row.SubsystemVendorId == 0xFFFF || row.SubsystemVendorId == ids->SubsystemVendorId) &&
            (row.SubsystemId == 0xFFFF || row.SubsystemId == ids->SubsystemId)) {
            text = row.BrandingText;
            break;
        }
    }
    if (text == nullptr) text = table[rows - 1].BrandingText;
    if (text == nullptr) text = "";
    if (textLength != nullptr) *textLength = static_cast<uint32_t>(std::strlen(text));
    return text;
}

PaxStatus _PaxGetBrandingStringFromTable(const PaxDeviceLocation* location, char* buffer,
                                         uint32_t* length, const PaxBrandingEntry* table,
                                         uint32_t rows) {
    if (location == nullptr || buffer == nullptr || length == nullptr || *length == 0 ||
        table == nullptr || rows == 0)
        return PAX_INVALID_PARAMETER;
    PaxPciIdRecord ids{};
    if (PaxIsOsDeviceRecord(location)) {
        PAX_DEVICE device{};
        if (PaxGetDeviceInformation(*location, &device) == PAX_SUCCESS) {
            ids.VendorId = device.VendorId;
            ids.DeviceId = device.DeviceId;
            ids.SubsystemVendorId = device.SubsystemVendorId;
            ids.SubsystemId = device.SubsystemId;
            ids.RevisionId = device.RevisionId;
        }
    } else {
        uint32_t header[16] = {};
        if (PaxReadPciConfigHeader(*location, header, 16) == PAX_SUCCESS) {
            ids.VendorId = static_cast<uint16_t>(header[0]);
            ids.DeviceId = static_cast<uint16_t>(header[0] >> 16);
            ids.SubsystemVendorId = static_cast<uint16_t>(header[0x2C / 4]);
            ids.SubsystemId = static_cast<uint16_t>(header[0x2C / 4] >> 16);
            ids.RevisionId = static_cast<uint8_t>(header[0x08 / 4]);
        }
    }
    return _PaxCopyBrandingText(PaxFindBrandingEntry(&ids, nullptr, table, rows), buffer, length);
}

PaxStatus PaxGetDeviceBrandingString(const PaxDeviceLocation* location, char* buffer,
                                     uint32_t* length) {
    if (location == nullptr || buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t index = 0;
    if (PaxModuleFindForLocation(location, &index))
        return PaxModuleGetBrandingString(location, buffer, length, index);
    return _PaxGetBrandingStringFromTable(location, buffer, length, PaxCoreBrandingTable,
                                          PAX_CORE_BRANDING_ROWS);
}

PaxStatus PaxGetDeviceBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                          uint32_t* length) {
    if (ids == nullptr || buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t index = 0;
    if (PaxModuleFindForIds(ids, &index))
        return PaxModuleGetBrandingStringByIds(ids, buffer, length, index);
    return _PaxCopyBrandingText(
        PaxFindBrandingEntry(ids, nullptr, PaxCoreBrandingTable, PAX_CORE_BRANDING_ROWS), buffer,
        length);
}

PaxStatus PaxGetPciDeviceBrandingString(const PCI_DEVICE* header, char* buffer, uint32_t* length) {
    if (header == nullptr || buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    PaxDeviceLocation location{};
    PaxStatus found = PaxFindDeviceLocationByIds(header, &location);
    if (found != PAX_SUCCESS) return found;
    return PaxGetDeviceBrandingString(&location, buffer, length);
}

PaxStatus PaxGetAdapterBrandingString(PaxAdapterHandle handle, char* buffer, uint32_t* length) {
    if (!PAX_VALID_HANDLE(handle) || length == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t capacity = *length;
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxStatus result = PaxGetDeviceBrandingString(&adapter->Location, buffer, length);
    if (result != PAX_SUCCESS) return result;
    const PaxPciIdRecord& variant = PAX_DUAL_PORT_VARIANT_IDS;
    if (adapter->VendorId != variant.VendorId || adapter->DeviceId != variant.DeviceId ||
        adapter->SubsystemVendorId != variant.SubsystemVendorId ||
        adapter->SubsystemId != variant.SubsystemId || (adapter->InitFlags & PAX_INIT_EEPROM) == 0)
        return result;
    uint16_t word = 0;
    if (PaxReadEeprom16(handle, 3, &word) != PAX_SUCCESS) word = 0;
    if ((word & 0x800) != 0) return result;
    // The variant's own name replaces the table's; it is copied, and reported, the same way:
    // the table text's length and result would tell the caller of a cut name that it is whole,
    // or ask it for room that the name it gets does not need.
    *length = capacity;
    return _PaxCopyBrandingText(PAX_DUAL_PORT_VARIANT_TEXT, buffer, length);
}

// ---- Physical layers ----------------------------------------------------------------------

namespace {

struct PhysicalLayerText {
    uint32_t Mask;
    const char* Text;
};

constexpr PhysicalLayerText kPhysicalLayers[] = {
    {0x0, "Unknown"},
    {0x1, "10GBase-T"},
    {0x2, "1000Base-T"},
    {0x3, "10GBase-T / 1000Base-T"},
    {0x4, "100Base-TX"},
    {0x7, "10GBase-T / 1000Base-T / 100Base-TX"},
    {0x8, "SFP Plus CU"},
    {0x10, "10GBase-LR"},
    {0x20, "10GBase-LRM"},
    {0x40, "10GBase-SR"},
    {0x80, "10GBase-KX4"},
    {0x100, "10GBase-CX4"},
    {0x200, "1000Base-KX"},
    {0x280, "10GBase-KX4 / 1000Base-KX"},
    {0x400, "1000Base-BX"},
    {0x800, "10GBase-KR"},
    {0x880, "10GBase-KR / 10GBase-KX4"},
    {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
    {0x2000, "SFP Plus Active DA"},
    {0x4000, "40GBase-KR4"},
    {0x8000, "40GBase-CR4"},
    {0x10000, "10GBase-CR1"},
    {0x20000, "40GBase-SR4"},
    {0x40000, "40GBase-LR4"},
    {0x80000, "20GBase-KR2"},
    {0x100000, "1GBase-SGMII"},
    {0x200000, "10GBase-XFI"},
    {0x400000, "10GBase-SFI"},
    {0x800000, "40GBase-XLAUI"},
    {0x1000000, "40GBase-XLPPI"},
};

}  // namespace

PaxStatus PaxGetPhysicalLayerString(PaxAdapterHandle handle, char* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0) return PAX_INVALID_PARAMETER;
    uint32_t mask = 0;
    if (PaxGetSupportedPhysicalLayer(handle, &mask) != PAX_SUCCESS) mask = 0;
    const char* text = "None";
    for (const PhysicalLayerText& row : kPhysicalLayers)
        if (row.Mask == mask) text = row.Text;
    uint32_t capacity = length;
    _PaxCopyBrandingText(text, buffer, &capacity);
    return PAX_SUCCESS;
}
