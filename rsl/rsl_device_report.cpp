// The inventory reports: the dispatcher over the four formats, the text inventory in the log,
// and the library's own XML result file (DeviceInventory before an update, DeviceUpdate after
// one) with the PCI function numbering that takes NIC partitioning into account.
//
// Every text of the device or the package written into the XML file is escaped (RslXmlEscape),
// so that names, VPD data and paths of any spelling give a well-formed document.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxslots.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "rsl/rsl_custom1.h"
#include "rsl/rsl_custom3.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_device_report";

constexpr uint32_t kBrandingSize = 1024;  // a branding text of 1023 characters
constexpr uint32_t kNParRecordId = 72;    // the partitioning word of the 40 GbE NVM
constexpr uint16_t kNParEnabled = 0x4;
constexpr uint16_t kNParEightFunctions = 0x40;

// Module indices of _RslGetModuleUpdateText.
enum : uint32_t {
    kModuleEeprom = 0,
    kModuleNvm = 2,
    kModuleOrom = 3,
    kModulePlatform = 4,
    kModulePhy = 5,
};

const RSL_DEVICE* DeviceOf(const RslListItem* item) {
    return static_cast<const RSL_DEVICE*>(RslListGetItemData(item));
}

bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

bool Succeeded(const RSL_MODULE_STATUS& m) {
    return m.State == RSL_STATE_UPDATED && m.Status == RSL_STATUS_SUCCESS;
}

bool AllZero(const uint32_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] != 0) return false;
    return true;
}

// Major (bits 31-24), build (23-8) and patch (7-0) of a combined-image version.
int CivdMajor(uint32_t v) {
    return static_cast<int>(v >> 24);
}
int CivdBuild(uint32_t v) {
    return static_cast<int>((v >> 8) & 0xFFFF);
}
int CivdPatch(uint32_t v) {
    return static_cast<int>(v & 0xFF);
}

const RSL_OROM_VERSION_ENTRY* EntryOf(const RslListItem* item) {
    return static_cast<const RSL_OROM_VERSION_ENTRY*>(RslListGetItemData(item));
}

bool HasOromType(const RSL_DEVICE* d, uint32_t type) {
    for (RslListItem* i = RslListGetFirstItem(&d->OromVersionList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const RSL_OROM_VERSION_ENTRY* e = EntryOf(i);
        if (e != nullptr && e->Type == type) return true;
    }
    return false;
}

// ---- Text inventory ----------------------------------------------------------------------------

const char* OromChecksumText(const RSL_DEVICE* d, const RSL_OROM_VERSION_ENTRY* e) {
    switch (e->Type) {
        case 6:
        case 7:
        case 17:
        case 19:
            return "None";
        case 1:
        case 3:
        case 4:
        case 5:
        case 14:
        case 15:
        case 16:
            // Their checksum is the one of the CLP image that carries them.
            if (HasOromType(d, 2) || HasOromType(d, 13)) return "Not Relevant";
            break;
        default:
            break;
    }
    return e->ChecksumFlag == 1 ? "Valid" : "Invalid";
}

// One line whose format ends in the six bytes of a MAC address.
void Mac(const char* format, const uint8_t* m) {
    RslDebugPrint(RSL_LEVEL_INFO, format, m[0], m[1], m[2], m[3], m[4], m[5]);
}

bool ToUpdate(const RSL_MODULE_STATUS& m, const char* path) {
    return m.State == RSL_STATE_UPDATE_REQUIRED && Named(path);
}

void LogUpdateInformation(const RSL_DEVICE* d) {
    bool orom = ToUpdate(d->Orom, d->OromImageFile);
    bool eeprom = ToUpdate(d->Eeprom, d->EepromImageFile);
    bool nvm = ToUpdate(d->Nvm, d->NvmImageFile);
    bool platform = ToUpdate(d->Platform, d->PlatformImageFile);
    bool phy = ToUpdate(d->Phy, d->PhyImageFile);
    if (!orom && !eeprom && !nvm && !platform && !phy) return;
    RslDebugPrint(RSL_LEVEL_INFO, "\tUpdate information\n");
    if (d->Eeprom.State == RSL_STATE_UPDATE_REQUIRED || d->Nvm.State == RSL_STATE_UPDATE_REQUIRED)
        RslDebugPrint(RSL_LEVEL_INFO, "\t  ETrackID             : %08X\n", d->ETrackId);
    if (d->Phy.State == RSL_STATE_UPDATE_REQUIRED) {
        const uint32_t* v = d->PhyVersion;
        if (AllZero(v, 5))
            RslDebugPrint(RSL_LEVEL_INFO, "\t  PHY NVM              : Update\n");
        else
            RslDebugPrint(RSL_LEVEL_INFO, "\t  PHY NVM              : %d.%d.%d.%d.%d\n",
                          static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                          static_cast<int>(v[3]), static_cast<int>(v[4]));
    }
    if (d->Orom.State == RSL_STATE_UPDATE_REQUIRED) {
        uint32_t civd = d->OromCombinedVersion;
        RslDebugPrint(RSL_LEVEL_INFO, "\t  CIVD                 : %d.%d.%d\n", CivdMajor(civd),
                      CivdBuild(civd), CivdPatch(civd));
        for (RslListItem* i = RslListGetFirstItem(&d->OromVersionList); i != nullptr;
             i = RslListGetNextItem(i)) {
            const RSL_OROM_VERSION_ENTRY* e = EntryOf(i);
            if (e == nullptr || (e->Presence & RSL_OROM_IN_PACKAGE) == 0) continue;
            RslDebugPrint(RSL_LEVEL_INFO, "\t  %-21s: %d.%d.%d\n", _RslGetOromTypeName(e->Type),
                          e->ConfiguredVersion[0], e->ConfiguredVersion[1],
                          e->ConfiguredVersion[2]);
        }
    }
    if (d->Platform.State == RSL_STATE_UPDATE_REQUIRED)
        RslDebugPrint(RSL_LEVEL_INFO, "\t  PAL                  : %d\n",
                      static_cast<int>(d->PlatformImageVersion));
}

// 0, or 8 when the adapter's branding or identity cannot be read.
RSL_STATUS LogDeviceText(const RSL_DEVICE* d) {
    void* adapter = _RslGetDeviceAdapter(d);
    char branding[kBrandingSize] = "";
    uint32_t status = _RslGetDeviceBrandingString(d, branding, sizeof(branding));
    if (status != 0) {
        RSL_TRACE(kUnit, "PaxGetAdapterBrandingString error", status);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    PaxPciIdRecord ids = {};
    status = PaxGetVendorInformation(adapter, &ids);
    if (status != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetVendorInformation error", status);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    uint32_t w = _RslGetDeviceLocationWord(d);
    RslDebugPrint(RSL_LEVEL_INFO, "[%02d:%03d:%02d:%02d]: %s\n",
                  static_cast<int>(PaxLocationSegment(w)), static_cast<int>(PaxLocationBus(w)),
                  static_cast<int>(PaxLocationDevice(w)), static_cast<int>(PaxLocationFunction(w)),
                  branding);
    RslDebugPrint(RSL_LEVEL_INFO, "\tVendor                 : %X\n", ids.VendorId);
    RslDebugPrint(RSL_LEVEL_INFO, "\tDevice                 : %X\n", ids.DeviceId);
    RslDebugPrint(RSL_LEVEL_INFO, "\tSubvendor              : %X\n", ids.SubsystemVendorId);
    RslDebugPrint(RSL_LEVEL_INFO, "\tSubdevice              : %X\n", ids.SubsystemId);
    RslDebugPrint(RSL_LEVEL_INFO, "\tRevision               : %X\n", ids.RevisionId);
    Mac("\tLAN MAC                : %02X%02X%02X%02X%02X%02X\n", d->LanMacAddress);
    Mac("\tAlt MAC                : %02X%02X%02X%02X%02X%02X\n", d->AltMacAddress);
    Mac("\tSAN MAC                : %02X%02X%02X%02X%02X%02X\n", d->SanMacAddress);
    RslDebugPrint(RSL_LEVEL_INFO, "\tETrackId               : %08X\n", d->DeviceETrackId);
    char version[32];
    _RslGetNvmVersionText(adapter, version);
    if (_RslIsEepromOnly(d) != 0)
        RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM Version         : %s\n", version);
    else
        RslDebugPrint(RSL_LEVEL_INFO, "\tNVM Version            : %s\n", version);
    RslDebugPrint(RSL_LEVEL_INFO, "\tFlash update           : %s\n",
                  _RslGetModuleUpdateText(d, kModuleNvm));
    RslDebugPrint(RSL_LEVEL_INFO, "\t  size                 : %d\n",
                  static_cast<int>(d->FlashSize));
    RslDebugPrint(RSL_LEVEL_INFO, "\tVPD status:            : %s\n", _RslGetVpdStatusText(d));
    RslDebugPrint(RSL_LEVEL_INFO, "\tVPD size               : %d\n",
                  static_cast<int>(d->Vpd.VpdLength));
    if (_RslIsEepromOnly(d) != 0)
        RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM update          : %s\n",
                      _RslGetModuleUpdateText(d, kModuleEeprom));
    else
        RslDebugPrint(RSL_LEVEL_INFO, "\tNVM update             : %s\n",
                      _RslGetModuleUpdateText(d, kModuleEeprom));
    RslDebugPrint(RSL_LEVEL_INFO, "\t  checksum             : %s\n",
                  d->EepromChecksumValid != 0 ? "Valid" : "Invalid");
    if (_RslHasPhyNvm(d) != 0) {
        const uint32_t* v = d->DevicePhyVersion;
        if (AllZero(v, 5))
            RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM                : n/a\n");
        else
            RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM                : %d.%d.%d.%d.%d\n",
                          static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                          static_cast<int>(v[3]), static_cast<int>(v[4]));
    }
    if (_RslIsSwitchHost(d) == 0) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tOROM update            : %s\n",
                      _RslGetModuleUpdateText(d, kModuleOrom));
        uint32_t civd = _RslGetDeviceCivd(d);
        RslDebugPrint(RSL_LEVEL_INFO, "\t  CIVD                 : %d.%d.%d", CivdMajor(civd),
                      CivdBuild(civd), CivdPatch(civd));
        RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
        for (RslListItem* i = RslListGetFirstItem(&d->OromVersionList); i != nullptr;
             i = RslListGetNextItem(i)) {
            const RSL_OROM_VERSION_ENTRY* e = EntryOf(i);
            if (e == nullptr || (e->Presence & RSL_OROM_IN_FLASH) == 0) continue;
            RslDebugPrint(RSL_LEVEL_INFO, "\t  %-21s: %d.%d.%d, checksum %s\n",
                          _RslGetOromTypeName(e->Type), e->InstalledVersion[0],
                          e->InstalledVersion[1], e->InstalledVersion[2], OromChecksumText(d, e));
        }
    } else {
        RslDebugPrint(RSL_LEVEL_INFO, "\tPAL update             : %s\n",
                      _RslGetModuleUpdateText(d, kModulePlatform));
        RslDebugPrint(RSL_LEVEL_INFO, "\t  version              : %d\n",
                      static_cast<int>(d->DevicePlatformVersion[0]));
    }
    LogUpdateInformation(d);
    return RSL_STATUS_SUCCESS;
}

// ---- XML result file -------------------------------------------------------------------------

constexpr uint32_t kEscapedSize = 6 * VPD_FIELD_DATA_SIZE;  // "&quot;" is the longest escape

// Prints the format (which holds one "%s") with the text escaped.
void PrintEscaped(std::FILE* file, const char* format, const char* text) {
    char escaped[kEscapedSize];
    RslXmlEscape(text, escaped, sizeof(escaped));
    std::fprintf(file, format, escaped);
}

const char* StatusResult(const RSL_MODULE_STATUS& m) {
    if (m.State != RSL_STATE_UPDATED) return "No update";
    return m.Status != RSL_STATUS_SUCCESS ? "Fail" : "Success";
}

// The Status line of a module element: with a period after the text (option ROM, NVM, EEPROM)
// or without (PHY NVM, platform image).
void StatusLine(std::FILE* file, const RSL_MODULE_STATUS& m, bool period) {
    char text[kEscapedSize];
    RslXmlEscape(RslGetStatusText(m.Status), text, sizeof(text));
    std::fprintf(file,
                 period ? "\t\t\t<Status result=\"%s\" id=\"%d\">%s.</Status>\n"
                        : "\t\t\t<Status result=\"%s\" id=\"%d\">%s</Status>\n",
                 StatusResult(m), static_cast<int>(m.Status), text);
}

void OromModules(std::FILE* file, const RSL_DEVICE* d, uint32_t kind) {
    // The option ROM travels inside the NVM of an adapter whose EEPROM is a Shadow RAM.
    bool withNvm = d->Nvm.State == RSL_STATE_UPDATED && kind == 2 &&
                   !RslIsGlobalFlagSet(RSL_FLAG_SKIP_OROM) && d->SkipOrom == 0;
    bool attempted = d->Orom.State == RSL_STATE_UPDATED || withNvm;
    for (RslListItem* i = RslListGetFirstItem(&d->OromVersionList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const RSL_OROM_VERSION_ENTRY* e = EntryOf(i);
        if (e == nullptr || (e->Presence & RSL_OROM_IN_FLASH) == 0) continue;
        const char* type = _RslGetOromTypeName(e->Type);
        const uint8_t* v = e->InstalledVersion;
        if (attempted) {
            const uint8_t* p = e->VersionBeforeUpdate;
            std::fprintf(file,
                         "\t\t<Module type=\"%s\" version=\"%d.%d.%d\" "
                         "previous_version=\"%d.%d.%d\" display=\"%s\">\n",
                         type, v[0], v[1], v[2], p[0], p[1], p[2], "");
            StatusLine(file, d->Orom.State == RSL_STATE_UPDATED ? d->Orom : d->Nvm, true);
        } else if (RslUpdatePhase == 0) {
            std::fprintf(file,
                         "\t\t<Module type=\"%s\" version=\"%d.%d.%d\" display=\"%s\" "
                         "update=\"%d\">\n",
                         type, v[0], v[1], v[2], "",
                         d->Orom.State == RSL_STATE_UPDATE_REQUIRED ? 1 : 0);
        } else {
            std::fprintf(file, "\t\t<Module type=\"%s\" version=\"%d.%d.%d\" display=\"%s\">\n",
                         type, v[0], v[1], v[2], "");
        }
        std::fputs("\t\t</Module>\n", file);
    }
}

// The NVM or the EEPROM module: both carry the eTrack ids.
void ETrackModule(std::FILE* file, const RSL_DEVICE* d, const char* type,
                  const RSL_MODULE_STATUS& m) {
    if (m.State == RSL_STATE_UPDATED) {
        std::fprintf(file,
                     "\t\t<Module type=\"%s\" version=\"%08X\" previous_version=\"%08X\" "
                     "display=\"%s\">\n",
                     type, d->DeviceETrackId, d->ETrackIdBeforeUpdate, "");
        StatusLine(file, m, true);
    } else if (RslUpdatePhase == 0) {
        std::fprintf(file,
                     "\t\t<Module type=\"%s\" version=\"%08X\" display=\"%s\" update=\"%d\">\n",
                     type, d->DeviceETrackId, "", m.State == RSL_STATE_UPDATE_REQUIRED ? 1 : 0);
    } else {
        std::fprintf(file, "\t\t<Module type=\"%s\" version=\"%08X\" display=\"%s\">\n", type,
                     d->DeviceETrackId, "");
    }
    std::fputs("\t\t</Module>\n", file);
}

void PhyModule(std::FILE* file, const RSL_DEVICE* d) {
    const uint32_t* v = d->DevicePhyVersion;
    const uint32_t* p = d->PhyVersionBeforeUpdate;
    auto i = [](uint32_t x) { return static_cast<int>(x); };
    if (RslUpdatePhase == 1 && Succeeded(d->Phy)) {
        std::fprintf(file,
                     "\t\t<Module type=\"PHY NVM\" version=\"%d.%d.%d.%d.%d\" "
                     "previous_version=\"%d.%d.%d.%d.%d\">\n",
                     i(v[0]), i(v[1]), i(v[2]), i(v[3]), i(v[4]), i(p[0]), i(p[1]), i(p[2]),
                     i(p[3]), i(p[4]));
    } else if (RslUpdatePhase == 0) {
        std::fprintf(file,
                     "\t\t<Module type=\"PHY NVM\" version=\"%d.%d.%d.%d.%d\" update=\"%d\">\n",
                     i(v[0]), i(v[1]), i(v[2]), i(v[3]), i(v[4]),
                     d->Phy.State == RSL_STATE_UPDATE_REQUIRED ? 1 : 0);
    } else {
        std::fprintf(file, "\t\t<Module type=\"PHY NVM\" version=\"%d.%d.%d.%d.%d\">\n", i(v[0]),
                     i(v[1]), i(v[2]), i(v[3]), i(v[4]));
    }
    if (RslUpdatePhase == 1) StatusLine(file, d->Phy, false);
    std::fputs("\t\t</Module>\n", file);
}

void PlatformModule(std::FILE* file, const RSL_DEVICE* d) {
    uint32_t v = d->DevicePlatformVersion[0];
    if (RslUpdatePhase == 1 && Succeeded(d->Platform)) {
        std::fprintf(file, "\t\t<Module type=\"PAL\" version=\"0x%X\" previous_version=\"0x%X\">\n",
                     v, d->PlatformVersionBeforeUpdate[0]);
    } else if (RslUpdatePhase == 0) {
        std::fprintf(file, "\t\t<Module type=\"PAL\" version=\"0x%X\" update=\"%d\">\n", v,
                     d->Platform.State == RSL_STATE_UPDATE_REQUIRED ? 1 : 0);
    } else {
        std::fprintf(file, "\t\t<Module type=\"PAL\" version=\"0x%X\">\n", v);
    }
    if (RslUpdatePhase == 1) StatusLine(file, d->Platform, false);
    std::fputs("\t\t</Module>\n", file);
}

const char* VpdTypeName(uint32_t kind) {
    switch (kind) {
        case VPD_FIELD_STRING:
            return "String";
        case VPD_FIELD_READ_KEY:
            return "Readable";
        case VPD_FIELD_WRITE_KEY:
            return "Writable";
        case VPD_FIELD_CHECKSUM:
            return "Checksum";
        default:
            return nullptr;
    }
}

// A keyword as an attribute value: two characters of the device's VPD, escaped.
void KeywordText(const char keyword[2], char* out, uint32_t capacity) {
    char raw[3] = {keyword[0], keyword[1], '\0'};
    RslXmlEscape(raw, out, capacity);
}

void VpdElement(std::FILE* file, const RSL_DEVICE* d) {
    const VPDImage* vpd = &d->Vpd;
    std::fputs("\t\t<VPD>\n", file);
    for (uint32_t i = 0; i < vpd->FieldCount && i < VPD_MAX_FIELDS; ++i) {
        const VPDFieldEntry& entry = vpd->Fields[i];
        const char* type = VpdTypeName(entry.Kind);
        if (type == nullptr) continue;
        VPDField field = {};
        char key[16];
        KeywordText(entry.Keyword, key, sizeof(key));
        if (entry.Kind == VPD_FIELD_STRING) {
            if (GetVPDFieldAt(vpd, i, &field) != VPD_OK) field.Data[0] = 0;
            PrintEscaped(file, "\t\t\t<VPDField type=\"String\">%s</VPDField>\n",
                         reinterpret_cast<const char*>(field.Data));
        } else if (entry.Kind == VPD_FIELD_CHECKSUM) {
            std::fprintf(file, "\t\t\t<VPDField type=\"%s\" key=\"%s\">%X</VPDField>\n", type, key,
                         entry.Checksum);
        } else {
            char keyword[3] = {entry.Keyword[0], entry.Keyword[1], '\0'};
            if (FindVPDField(vpd, entry.Kind, keyword, &field) != VPD_OK) field.Data[0] = 0;
            char value[kEscapedSize];
            RslXmlEscape(reinterpret_cast<const char*>(field.Data), value, sizeof(value));
            std::fprintf(file, "\t\t\t<VPDField type=\"%s\" key=\"%s\">%s</VPDField>\n", type, key,
                         value);
        }
    }
    std::fputs("\t\t</VPD>\n", file);
}

// Shown when one of its bytes is neither 0x00 nor 0xFF.
bool IsSet(const uint8_t* mac) {
    for (int i = 0; i < 6; ++i)
        if (mac[i] != 0x00 && mac[i] != 0xFF) return true;
    return false;
}

void MacElement(std::FILE* file, const char* name, const uint8_t* m) {
    std::fprintf(file, "\t\t\t<%s address=\"%02X%02X%02X%02X%02X%02X\">\n", name, m[0], m[1], m[2],
                 m[3], m[4], m[5]);
    std::fprintf(file, "\t\t\t</%s>\n", name);
}

void MacAddressesElement(std::FILE* file, const RSL_DEVICE* d) {
    std::fputs("\t\t<MACAddresses>\n", file);
    MacElement(file, "MAC", d->LanMacAddress);
    if (IsSet(d->SanMacAddress)) MacElement(file, "SAN", d->SanMacAddress);
    if (IsSet(d->AltMacAddress)) MacElement(file, "AltMAC", d->AltMacAddress);
    std::fputs("\t\t</MACAddresses>\n", file);
}

// Reads a base-16 number from the text; *end is where it stopped (the text's end at most).
uint32_t Hex(const char* text, const char** end) {
    char* stop = nullptr;
    uint32_t value = static_cast<uint32_t>(std::strtoul(text, &stop, 16));
    *end = stop;
    return value;
}

// The text from `offset` characters on, or its end when it is shorter.
const char* From(const char* text, size_t offset) {
    size_t length = std::strlen(text);
    return text + (offset < length ? offset : length);
}

}  // namespace

// ---- Dispatcher -----------------------------------------------------------------------------

RSL_STATUS RslLogInventory(const RslList* devices, const RslList* failed,
                           uint8_t nextUpdateAvailable, const char* path, uint32_t format) {
    switch (format) {
        case RSL_INVENTORY_TEXT:
            return _RslLogInventoryText(devices);
        case RSL_INVENTORY_XML:
            return _RslLogInventoryXml(devices, failed, nextUpdateAvailable, path);
        case RSL_INVENTORY_XML_CUSTOM1:
            return _RslLogInventoryXmlCustom1(devices, path);
        case RSL_INVENTORY_XML_CUSTOM3:
            return _RslLogInventoryXmlCustom3(devices, failed, path);
        default:
            return RSL_STATUS_GENERAL_ERROR;
    }
}

// ---- Texts ---------------------------------------------------------------------------------

const char* _RslGetModuleUpdateText(const RSL_DEVICE* device, uint32_t index) {
    const char* path = nullptr;
    const RSL_MODULE_STATUS* m = nullptr;
    switch (index) {
        case 0:
        case 1:
            path = device->EepromImageFile;
            m = &device->Eeprom;
            break;
        case kModuleNvm:
            path = device->NvmImageFile;
            m = &device->Nvm;
            break;
        case kModuleOrom:
            path = device->OromImageFile;
            m = &device->Orom;
            break;
        case kModulePlatform:
            path = device->PlatformImageFile;
            m = &device->Platform;
            break;
        case kModulePhy:
            path = device->PhyImageFile;
            m = &device->Phy;
            break;
        default:
            return "Unrecognized module";
    }
    if (!Named(path)) return "No config file entry";
    return m->State == RSL_STATE_UPDATE_REQUIRED ? "Update Required" : "Update Not Available";
}

const char* _RslGetVpdStatusText(const RSL_DEVICE* device) {
    switch (device->VpdStatus) {
        case 0:
            return "Not set";
        case 1:
            return "Valid";
        default:
            return "Corrupted";
    }
}

void _RslGetNvmVersionText(void* adapter, char* text) {
    if (text == nullptr) return;
    char version[PAX_VERSION_STRING_SIZE] = "";
    if (PaxGetNvmVersionString(adapter, version) != PAX_SUCCESS) {
        std::strcpy(text, " ");
        return;
    }
    version[sizeof(version) - 1] = '\0';
    uint32_t macType = PaxGetAdapterMacType(adapter);
    const char* end = nullptr;
    uint32_t major = 0, minor = 0;
    switch (macType) {
        case GQB_LIB_FELKU:
        case GQB_LIB_FELME:
            std::snprintf(text, 21, "%.5s", version);
            return;
        case GQB_LIB_TELVA:
        case GQB_LIB_TELVO:
        case GQB_LIB_SABRI:
        case FTY_CORE_MAC_TYPE_ZORVA:
        case FTY_CORE_MAC_TYPE_KELVANE:
        case SWQ_CORE_MAC_TYPE_PF:
            major = Hex(version, &end);
            minor = Hex(*end != '\0' ? end + 1 : end, &end);
            break;
        case TENX_CORE_MAC_TYPE_TARKE:
            minor = Hex(From(version, 2), &end);
            version[2] = '\0';
            major = Hex(version, &end);
            break;
        case TENX_CORE_MAC_TYPE_YIMDA:
        case TENX_CORE_MAC_TYPE_YORVA:
        case TENX_CORE_MAC_TYPE_YORVAEM_X:
            major = Hex(version, &end);
            minor = Hex(From(end, 4), &end);
            break;
        default:
            std::strcpy(text, " ");
            return;
    }
    std::snprintf(text, 21, "%d.%02d", static_cast<int>(major), static_cast<int>(minor));
}

// ---- PCI function numbering ----------------------------------------------------------------

RSL_STATUS _RslGetNParStatus(const RSL_DEVICE* device, uint8_t* status) {
    if (device == nullptr || status == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *status = 0;
    void* adapter = _RslGetDeviceAdapter(device);
    if (PaxGetAdapterMacType(adapter) != FTY_CORE_MAC_TYPE_ZORVA) return RSL_STATUS_SUCCESS;
    uint32_t version = 0;
    RSL_STATUS result = _RslGetNvmStruct(adapter, &version);
    if (result != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmStruct error", result);
        return result;
    }
    RSL_PRESERVE_RECORD record = {};
    result = _RslGetPreserveRecord(adapter, version, kNParRecordId, &record);
    if (result != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetPreserveRecord error", result);
        return result;
    }
    RSL_NVM_OFFSET offset = {};
    result = _RslGetNvmLocation(adapter, &record.Location, &offset);
    if (result != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocation error", result);
        return result;
    }
    uint16_t word = 0;
    if (PaxReadEeprom16(adapter, offset.Offset, &word) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    if ((word & kNParEnabled) != 0) *status = (word & kNParEightFunctions) != 0 ? 2 : 1;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetPciFunction(const RSL_DEVICE* device, uint32_t* function) {
    if (device == nullptr || function == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *function = 0;
    uint8_t npar = 0;
    RSL_STATUS status = _RslGetNParStatus(device, &npar);
    if (status != RSL_STATUS_SUCCESS) return status;
    uint32_t word = _RslGetDeviceLocationWord(device);
    *function = PaxLocationFunction(word);
    if (npar == 2) *function += PaxLocationDevice(word) * 8;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslGetMaxPciFunction(const RSL_DEVICE* device, uint32_t* function) {
    if (device == nullptr || function == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *function = 0;
    uint8_t npar = 0;
    RSL_STATUS status = _RslGetNParStatus(device, &npar);
    if (status != RSL_STATUS_SUCCESS) return status;
    const PaxDeviceLocation* location = _RslGetDeviceLocation(device);
    uint32_t highest = 0;
    if (location == nullptr || PaxGetPciMaxFunction(location, &highest) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetPciMaxFunction error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    *function = npar == 2 ? 2 * highest + 1 : highest;
    return RSL_STATUS_SUCCESS;
}

// ---- Writers ---------------------------------------------------------------------------------

RSL_STATUS _RslLogInventoryText(const RslList* devices) {
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        const RSL_DEVICE* d = DeviceOf(i);
        if (d == nullptr) break;
        RSL_STATUS status = LogDeviceText(d);
        if (status != RSL_STATUS_SUCCESS) return status;
    }
    return RSL_STATUS_SUCCESS;
}

void _RslLogInventoryXmlForDevice(std::FILE* file, const RSL_DEVICE* device, uint8_t accessible,
                                  uint8_t* reboot, uint8_t* powerCycle) {
    const RSL_DEVICE* d = device;
    const PCI_DEVICE* header = _RslGetDevicePciHeader(d);
    uint32_t word = _RslGetDeviceLocationWord(d);
    char branding[kBrandingSize] = "";
    const PaxDeviceLocation* location = _RslGetDeviceLocation(d);
    uint32_t length = sizeof(branding);
    if (location == nullptr || PaxGetDeviceBrandingString(location, branding, &length) != 0)
        branding[0] = '\0';
    branding[sizeof(branding) - 1] = '\0';
    uint32_t function = 0, highest = 0;
    if (RSL_STATUS status = _RslGetPciFunction(d, &function); status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetPciFunction error", status);
        function = 0;
    }
    if (RSL_STATUS status = _RslGetMaxPciFunction(d, &highest); status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetMaxPciFunction error", status);
        highest = 0;
    }
    std::fprintf(file, "\t<Instance vendor=\"%X\" ", header != nullptr ? header->VendorId : 0);
    std::fprintf(file, "device=\"%X\" ", header != nullptr ? header->DeviceId : 0);
    std::fprintf(file, "subdevice=\"%X\" ", header != nullptr ? header->SubsystemId : 0);
    std::fprintf(file, "subvendor=\"%X\" ", header != nullptr ? header->SubsystemVendorId : 0);
    std::fprintf(file, "bus=\"%d\" ", static_cast<int>(PaxLocationBus(word)));
    std::fprintf(file, "dev=\"%d\" ", static_cast<int>(PaxLocationDevice(word)));
    std::fprintf(file, "func=\"%d\" ", static_cast<int>(function));
    std::fprintf(file, "port_id=\"Port %d of %d\" ", static_cast<int>(function + 1),
                 static_cast<int>(highest + 1));
    PrintEscaped(file, "display=\"%s\">\n", branding);

    if (accessible == 0) {
        std::fputs(
            "\t\t<Status result=\"fail\" id=\"8\">An error occurred accessing the "
            "port</Status>\n",
            file);
    } else {
        if (Succeeded(d->Nvm) || Succeeded(d->Eeprom) || Succeeded(d->Platform)) {
            if (d->ResetType == RSL_RESET_REBOOT && *powerCycle != 1) *reboot = 1;
            if (d->ResetType == RSL_RESET_POWER) *powerCycle = 1;
        }
        uint32_t kind = _RslGetDeviceEepromKind(d);
        if (_RslHasOrom(d) != 0) OromModules(file, d, kind);
        if (kind == 2 || kind == 3)
            ETrackModule(file, d, "NVM", d->Nvm);
        else
            ETrackModule(file, d, "EPROM", d->Eeprom);
        if (_RslHasPhyNvm(d) != 0) PhyModule(file, d);
        if (_RslIsSwitchHost(d) != 0) PlatformModule(file, d);
        if (d->Vpd.FieldCount > 0) VpdElement(file, d);
        MacAddressesElement(file, d);
    }
    std::fputs("\t</Instance>\n", file);
}

RSL_STATUS _RslLogInventoryXml(const RslList* devices, const RslList* failed,
                               uint8_t nextUpdateAvailable, const char* path) {
    bool toFile = path != nullptr && path[0] != '\0';
    std::FILE* file = stdout;
    if (toFile) {
        file = plat::OpenRegularFile(plat::MapPath(path), "w");
        if (file == nullptr) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't open result file '%s'\n", path);
            return RSL_STATUS_RESULTS_FILE_ERROR;
        }
    }
    const char* root = RslUpdatePhase == 0 ? "DeviceInventory" : "DeviceUpdate";
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", file);
    std::fprintf(file, "<%s lang=\"en\">\n", root);
    if (RslListGetSize(devices) == 0 && RslListGetSize(failed) == 0) {
        std::fputs("\t<Status result=\"fail\" id=\"8\">No devices on the list.</Status>\n", file);
    } else {
        uint8_t reboot = 0, powerCycle = 0;
        // Both lists are sorted by location: merged, every device appears in order.
        RslListItem* a = RslListGetFirstItem(devices);
        RslListItem* b = RslListGetFirstItem(failed);
        while (a != nullptr || b != nullptr) {
            const RSL_DEVICE* x = a != nullptr ? DeviceOf(a) : nullptr;
            const RSL_DEVICE* y = b != nullptr ? DeviceOf(b) : nullptr;
            if ((a != nullptr && x == nullptr) || (b != nullptr && y == nullptr)) {
                RSL_TRACE(kUnit, "RslListGetItemData error", RSL_STATUS_RESULTS_FILE_ERROR);
                result = RSL_STATUS_RESULTS_FILE_ERROR;
                break;
            }
            bool first = y == nullptr;
            if (x != nullptr && y != nullptr) {
                int32_t order = _RslCompareLocation(x, y);
                if (order == 0) {
                    RslDebugTrace("ERROR: The same device in both list!!!\n");
                    result = RSL_STATUS_RESULTS_FILE_ERROR;
                    break;
                }
                first = order == 1;
            }
            if (first) {
                _RslLogInventoryXmlForDevice(file, x, 1, &reboot, &powerCycle);
                a = RslListGetNextItem(a);
            } else {
                _RslLogInventoryXmlForDevice(file, y, 0, &reboot, &powerCycle);
                b = RslListGetNextItem(b);
            }
        }
        if (RslUpdatePhase == 1) {
            std::fprintf(file, "\t<NextUpdateAvailable> %d </NextUpdateAvailable>\n",
                         nextUpdateAvailable);
            std::fprintf(file, "\t<RebootRequired> %d </RebootRequired>\n", reboot);
            std::fprintf(file, "\t<PowerCycleRequired> %d </PowerCycleRequired>\n", powerCycle);
        }
    }
    std::fprintf(file, "</%s>\n", root);
    if (toFile) {
        if (std::fclose(file) != 0) {
            RSL_TRACE(kUnit, "fclose error", RSL_STATUS_RESULTS_FILE_ERROR);
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't close result file\n");
            result = RSL_STATUS_RESULTS_FILE_ERROR;
        }
    } else {
        std::fflush(file);
    }
    return result;
}
