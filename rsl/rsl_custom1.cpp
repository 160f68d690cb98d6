// The discovery XML writer and its reader.
#include "rsl/rsl_custom1.h"

#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "rsl/rsl_component_file_custom1.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_markup.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_custom1";

constexpr uint32_t kNameSize = 1025;      // a connection name of 1024 characters
constexpr uint32_t kBrandingSize = 1024;  // a branding text of 1023 characters
constexpr uint32_t kVersionSize = 1024;
constexpr uint32_t kEscapedSize = 6 * kNameSize;  // "&quot;" is the longest escape

// The adapter module of a MAC type (its high 16 bits) that the NIC type names by speed.
constexpr uint32_t kGigabitModule = 0, kTenHundredModule = 1, kFirstTenGigabitModule = 2,
                   kTenGigabitModule = 3, kFortyGigabitModule = 5;

// Prints the format (which holds one "%s") with the text escaped.
void PrintEscaped(std::FILE* file, const char* format, const char* text) {
    char escaped[kEscapedSize];
    RslXmlEscape(text, escaped, sizeof(escaped));
    std::fprintf(file, format, escaped);
}

// ---- Writer ----------------------------------------------------------------------------------

// -1, 0 or 1 as the image version is older than, equal to or newer than the device's.
int CompareVersions(const uint32_t* image, const uint32_t* device, uint32_t parts) {
    for (uint32_t i = 0; i < parts; ++i) {
        if (image[i] != device[i]) return image[i] > device[i] ? 1 : -1;
    }
    return 0;
}

struct DeviceIds {
    uint16_t vendor, device, subVendor, subDevice;
};

DeviceIds IdsOf(const RSL_DEVICE* d) {
    const PCI_DEVICE* record = _RslGetDevicePciHeader(d);
    if (record == nullptr) return {0, 0, 0, 0};
    return {record->VendorId, record->DeviceId, record->SubsystemVendorId, record->SubsystemId};
}

void IdsText(const RSL_DEVICE* d, char* buffer, uint32_t capacity) {
    DeviceIds ids = IdsOf(d);
    std::snprintf(buffer, capacity, "%04X.%04X.%04X.%04X", ids.vendor, ids.device, ids.subVendor,
                  ids.subDevice);
}

// The name an image file has in the package: the reader puts the package directory in front of
// it again, so an image the configuration names in a subdirectory or beside the package
// (`..\common\nvm.bin`) keeps its place. For an image in the package directory itself that is
// the part after the last separator.
const char* PackageName(const char* path) {
    const char* package = RslGetStaticArchivePath();
    const size_t n = std::strlen(package);
    if (n != 0 && std::strncmp(path, package, n) == 0 && path[n] != '\0') return path + n;
    return RslGetFileNameFromPath(path);
}

void FwItemHead(std::FILE* file, const char* type, const char* path) {
    std::fputs("\t\t\t<fw_item>\n", file);
    std::fprintf(file, "\t\t\t\t<type value=\"%s\"/>\n", type);
    PrintEscaped(file, "\t\t\t\t<firmware_id value=\"%s\"/>\n", path);
    PrintEscaped(file, "\t\t\t\t<firmware_file value=\"%s\"/>\n", PackageName(path));
}

void FwItemTail(std::FILE* file, const RSL_DEVICE* d, const char* type, const char* duration) {
    const char* action = "skip";
    _RslGetFwItemAction(d, type, &action, nullptr);
    std::fprintf(file, "\t\t\t\t<action value=\"%s\"/>\n", action);
    std::fprintf(file, "\t\t\t\t<duration value=\"%s\"/>\n", duration);
    std::fprintf(file, "\t\t\t\t<message value=\"%s\"/>\n", "");
    std::fputs("\t\t\t\t<shared value=\"no\"/>\n", file);
    std::fputs("\t\t\t</fw_item>\n", file);
}

void _RslLogFwItemEeprom(std::FILE* file, const RSL_DEVICE* d) {
    FwItemHead(file, "EPROM", d->EepromImageFile);
    std::fprintf(file, "\t\t\t\t<version value=\"0.0.%08X\"/>\n", d->ETrackId);
    std::fprintf(file, "\t\t\t\t<active_version value=\"0.0.%08X\"/>\n", d->DeviceETrackId);
    FwItemTail(file, d, "EPROM", "30");
}

void _RslLogFwItemNvm(std::FILE* file, const RSL_DEVICE* d) {
    FwItemHead(file, "NVM", d->NvmImageFile);
    std::fprintf(file, "\t\t\t\t<version value=\"0.0.%08X\"/>\n", d->ETrackId);
    std::fprintf(file, "\t\t\t\t<active_version value=\"0.0.%08X\"/>\n", d->DeviceETrackId);
    FwItemTail(file, d, "NVM", "120");
}

void _RslLogFwItemOrom(std::FILE* file, const RSL_DEVICE* d) {
    uint32_t image = d->OromCombinedVersion;
    uint32_t device = _RslGetDeviceCivd(d);
    FwItemHead(file, "ROM", d->OromImageFile);
    std::fprintf(file, "\t\t\t\t<version value=\"%d.%d.%d\"/>\n", static_cast<int>(image >> 24),
                 static_cast<int>((image >> 8) & 0xFFFF), static_cast<int>(image & 0xFF));
    std::fprintf(file, "\t\t\t\t<active_version value=\"%d.%d.%d\"/>\n",
                 static_cast<int>(device >> 24), static_cast<int>((device >> 8) & 0xFFFF),
                 static_cast<int>(device & 0xFF));
    FwItemTail(file, d, "ROM", "60");
}

void _RslLogFwItemPhy(std::FILE* file, const RSL_DEVICE* d) {
    const uint32_t* v = d->PhyVersion;
    const uint32_t* a = d->DevicePhyVersion;
    FwItemHead(file, "PHY", d->PhyImageFile);
    std::fprintf(file, "\t\t\t\t<version value=\"%d.%d.%d.%d.%d\"/>\n", static_cast<int>(v[0]),
                 static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
                 static_cast<int>(v[4]));
    std::fprintf(file, "\t\t\t\t<active_version value=\"%d.%d.%d.%d.%d\"/>\n",
                 static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                 static_cast<int>(a[3]), static_cast<int>(a[4]));
    FwItemTail(file, d, "PHY", "240");
}

void WriteDevice(std::FILE* file, const RSL_DEVICE* d) {
    uint32_t word = _RslGetDeviceLocationWord(d);
    uint32_t segment = (word >> 24) & 0xFF, bus = word & 0xFF, dev = (word >> 8) & 0x1F,
             function = (word >> 13) & 0x7;
    DeviceIds ids = IdsOf(d);

    std::fprintf(file, "\t\t%s\n", "<device>");
    char name[kNameSize] = "";
    if (_RslGetDeviceConnectionName(d, name, sizeof(name)) != 0) IdsText(d, name, sizeof(name));
    PrintEscaped(file, "\t\t\t<device_id value=\"%s\"/>\n", name);
    std::fprintf(file, "\t\t\t<venid value=\"%04X\"/>\n", ids.vendor);
    std::fprintf(file, "\t\t\t<devid value=\"%04X\"/>\n", ids.device);
    std::fprintf(file, "\t\t\t<subvenid value=\"%04X\"/>\n", ids.subVendor);
    std::fprintf(file, "\t\t\t<subdevid value=\"%04X\"/>\n", ids.subDevice);
    const uint8_t* m = d->LanMacAddress;
    std::fprintf(file, "\t\t\t<macaddress value=\"%02X%02X%02X%02X%02X%02X\"/>\n", m[0], m[1], m[2],
                 m[3], m[4], m[5]);

    char branding[kBrandingSize] = "";
    uint32_t status = _RslGetDeviceBrandingString(d, branding, sizeof(branding));
    if (status != 0) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Error getting branding string for S%02X:B%02X:D%02X:F%02X - error  0x%08X\n",
                      segment, bus, dev, function, status);
        branding[0] = '\0';
    }
    PrintEscaped(file, "\t\t\t<product_id value=\"%s\"/>\n", branding);
    std::fprintf(file, "\t\t\t<segment value=\"%04X\"/>\n", segment);
    std::fprintf(file, "\t\t\t<busnumber value=\"%02X\"/>\n", bus);
    std::fprintf(file, "\t\t\t<devicenumber value=\"%02X\"/>\n", dev);
    std::fprintf(file, "\t\t\t<funcnumber value=\"%02X\"/>\n", function);
    std::fprintf(file, "\t\t\t<slotnumber value=\"%X\"/>\n", 0xFFFFFFFFu);
    char nicType[64];
    _RslGetNicType(d, nicType, sizeof(nicType));
    PrintEscaped(file, "\t\t\t<nictype value=\"%s\"/>\n", nicType);

    uint32_t kind = _RslGetDeviceEepromKind(d);
    if (d->EepromImageFile[0] != '\0' && kind != 2) _RslLogFwItemEeprom(file, d);
    if (d->NvmImageFile[0] != '\0' && (kind == 2 || kind == 3)) _RslLogFwItemNvm(file, d);
    if (d->OromImageFile[0] != '\0') _RslLogFwItemOrom(file, d);
    if (d->PhyImageFile[0] != '\0') _RslLogFwItemPhy(file, d);
    std::fprintf(file, "\t\t%s\n", "</device>");
}

// ---- Reader ----------------------------------------------------------------------------------

struct FwItem {
    char Type[64];
    char File[RSL_MAX_PATH];
    char Message[64];
    char Version[64];
    char ActiveVersion[64];
    uint32_t Action;
};

RSL_CONFIG_DEVICE g_device;  // the device element being read
FwItem g_item;               // the fw_item element being read
char g_macText[64];
RslList g_collected;            // finished device records
bool g_deviceListOpen = false;  // <devices> read and its end not yet
bool g_tooLong = false;         // refused for its size, said as such

void ResetReadState() {
    RslListRemoveAllItems(&g_device.PhyImageList);
    RslListRemoveAllItems(&g_device.PhyHashList);
    RslListRemoveAllItems(&g_device.PhyVersionList);
    std::memset(&g_device, 0, sizeof(g_device));
    std::memset(&g_item, 0, sizeof(g_item));
    g_macText[0] = '\0';
}

const char* ValueOf(char** valueText) {
    return valueText != nullptr && *valueText != nullptr ? *valueText : "";
}

// Reads up to twelve hexadecimal digits as six bytes; a bad digit ends the reading.
void ParseMac(const char* text, uint8_t* mac) {
    std::memset(mac, 0, 6);
    for (uint32_t i = 0; i < 12; ++i) {
        char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return;
        mac[i / 2] = static_cast<uint8_t>(mac[i / 2] << 4 | d);
    }
}

RSL_STATUS _RslCustom1XmlDeclarationHandler(char**, uint32_t, void*) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1RootVersionHandler(char** valueText, uint32_t, void*) {
    int v[4] = {0, 0, 0, 0};
    std::sscanf(ValueOf(valueText), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
    if (v[0] == 2 && v[1] == 0 && v[2] == 0 && v[3] == 0) return RSL_STATUS_SUCCESS;
    RslDebugTrace("Error: Invalid XML root element version: %d.%d.%d.%d\n", v[0], v[1], v[2], v[3]);
    return RSL_STATUS_RESULTS_FILE_ERROR;
}

RSL_STATUS _RslCustom1TypeHandler(char**, uint32_t, void*) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1AltNameHandler(char**, uint32_t, void*) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1VersionHandler(char**, uint32_t, void*) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1NicTypeHandler(char**, uint32_t, void*) {
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1OpenDeviceSection(char**, uint32_t, void*) {
    ResetReadState();
    g_device.Revision = RSL_CONFIG_ANY_REVISION;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _HandleCloseDeviceSection(char**, uint32_t, void*) {
    RslXmlUnescape(g_device.ConnectionName);
    RslXmlUnescape(g_device.DeviceName);
    if (!_RslConfigSectionFits(RslListGetSize(&g_collected), "Discovery file")) {
        g_tooLong = true;
        return RSL_STATUS_BAD_LINE;
    }
    RSL_STATUS status = RslListAddItemData(&g_collected, &g_device, sizeof(g_device));
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListAddItemData error", status);
        RslDebugTrace("Can't add item to list.\n");
        return RSL_STATUS_BAD_LINE;
    }
    // The PHY image list belongs to the finished copy now.
    RslListInitialize(&g_device.PhyImageList);
    return RSL_STATUS_SUCCESS;
}

// A file that ends inside the device list was cut short: the devices after the cut would be
// left out of the update without a word, so the read fails instead.
RSL_STATUS OpenDeviceList(char**, uint32_t, void*) {
    g_deviceListOpen = true;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS CloseDeviceList(char**, uint32_t, void*) {
    g_deviceListOpen = false;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1OpenFlashSection(char**, uint32_t, void*) {
    std::memset(&g_item, 0, sizeof(g_item));
    return RSL_STATUS_SUCCESS;
}

uint32_t CombinedVersion(const char* text) {
    int major = 0, minor = 0, build = 0;
    std::sscanf(text, "%d.%d.%d", &major, &minor, &build);
    return static_cast<uint32_t>(major) << 24 | static_cast<uint32_t>(minor) << 8 |
           static_cast<uint32_t>(build);
}

uint32_t ETrackIdOf(const char* text) {
    unsigned a = 0, b = 0, c = 0;
    std::sscanf(text, "%X.%X.%X", &a, &b, &c);
    return c;
}

void TakeItemFile(char* destination) {
    std::snprintf(destination, RSL_MAX_PATH, "%s", g_item.File);
    RslPrependArchivePath(destination, RSL_MAX_PATH);
}

RSL_STATUS _HandleCloseFlashSection(char**, uint32_t, void*) {
    RslXmlUnescape(g_item.Type);
    RslXmlUnescape(g_item.File);
    RslXmlUnescape(g_item.Message);
    RslXmlUnescape(g_item.Version);
    RslXmlUnescape(g_item.ActiveVersion);
    if (std::strcmp(g_item.Type, "ROM") == 0) {
        TakeItemFile(g_device.OromImageFile);
        g_device.OromCombinedVersion = CombinedVersion(g_item.Version);
        g_device.DeviceOromCombinedVersion = CombinedVersion(g_item.ActiveVersion);
        g_device.OromAction = g_item.Action;
    } else if (std::strcmp(g_item.Type, "EPROM") == 0) {
        TakeItemFile(g_device.EepromImageFile);
        g_device.ETrackId = ETrackIdOf(g_item.Version);
        g_device.EepromAction = g_item.Action;
    } else if (std::strcmp(g_item.Type, "NVM") == 0) {
        TakeItemFile(g_device.NvmImageFile);
        g_device.ETrackId = ETrackIdOf(g_item.Version);
        g_device.NvmAction = g_item.Action;
    } else if (std::strcmp(g_item.Type, "PHY") == 0) {
        RSL_PHY_IMAGE_ITEM phy = {};
        TakeItemFile(phy.FileName);
        phy.PhyId = RSL_CONFIG_ANY_PHY_ID;
        RSL_STATUS status = RslListAddItemData(&g_device.PhyImageList, &phy, sizeof(phy));
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "RslListAddItemData error", status);
            RslDebugTrace("Can't add item to list.\n");
            return RSL_STATUS_BAD_LINE;
        }
        g_device.PhyAction = g_item.Action;
    } else {
        RslDebugTrace("Invalid Firmware Item type\n");
        return RSL_STATUS_RESULTS_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1MacAddressHandler(char** valueText, uint32_t, void*) {
    char text[sizeof(g_macText)];
    std::snprintf(text, sizeof(text), "%s", ValueOf(valueText));
    RslXmlUnescape(text);
    ParseMac(text, g_device.MacAddress);
    const uint8_t* m = g_device.MacAddress;
    RslDebugTrace("MacAddress: %02X%02X%02X%02X%02X%02X\n", m[0], m[1], m[2], m[3], m[4], m[5]);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslCustom1ActionHandler(char** valueText, uint32_t, void* destination) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s", ValueOf(valueText));
    RslXmlUnescape(text);
    uint32_t* action = static_cast<uint32_t*>(destination);
    if (std::strcmp(text, "upgrade") == 0 || std::strcmp(text, "downgrade") == 0 ||
        std::strcmp(text, "rewrite") == 0) {
        *action = RSL_ACTION_WRITE;
    } else if (std::strcmp(text, "skip") == 0) {
        *action = RSL_ACTION_SKIP;
    } else {
        RslDebugPrint(RSL_LEVEL_ERROR, "Invalid 'action' value\n");
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

// ---- Tables ----------------------------------------------------------------------------------

using Range = RSL_VERSION_RANGE;
constexpr Range kAlways = RSL_RANGE_ALWAYS;
// Subsystem ids are required only by configurations up to 1.4.0.
constexpr Range kUpTo140 = RslVersionsBetween({0, 0, 0}, {1, 4, 0});
// Required only while no configuration version is in force.
constexpr Range kWithoutVersion = RslVersionsBetween({0, 0, 0}, {0, 0, 0});

RSL_MARKUP_RECORD Element(const char* keyword, uint32_t type, void* destination, uint32_t size,
                          RSL_MARKUP_HANDLER handler = nullptr, Range required = kAlways) {
    return RslMarkupKeyword(keyword, required, kAlways, type, destination, size, 1, nullptr,
                            handler);
}

RSL_MARKUP_RECORD SectionEnd(const char* keyword, RSL_MARKUP_HANDLER handler) {
    return RslMarkupKeyword(keyword, RSL_RANGE_NEVER, kAlways, RSL_VALUE_SECTION_END, nullptr, 0, 0,
                            nullptr, handler);
}

RSL_MARKUP_RECORD g_fwItemTable[] = {
    Element("<type", RSL_VALUE_TEXT, g_item.Type, sizeof(g_item.Type)),
    // Both fill the same field, so the later one (the file name) is kept.
    Element("<firmware_id", RSL_VALUE_TEXT, g_item.File, sizeof(g_item.File)),
    Element("<firmware_file", RSL_VALUE_TEXT, g_item.File, sizeof(g_item.File)),
    Element("<version", RSL_VALUE_TEXT, g_item.Version, sizeof(g_item.Version)),
    Element("<active_version", RSL_VALUE_TEXT, g_item.ActiveVersion, sizeof(g_item.ActiveVersion)),
    Element("<action", RSL_VALUE_HANDLER, &g_item.Action, sizeof(g_item.Action),
            _RslCustom1ActionHandler),
    Element("<message", RSL_VALUE_TEXT, g_item.Message, sizeof(g_item.Message)),
    Element("<duration", RSL_VALUE_IGNORED, nullptr, 0),
    Element("<shared", RSL_VALUE_IGNORED, nullptr, 0),
    Element("<takes_effect", RSL_VALUE_IGNORED, nullptr, 0, nullptr, kWithoutVersion),
    SectionEnd("</fw_item>", _HandleCloseFlashSection),
    RslMarkupEndOfTable(),
};

RSL_CONFIG_DEVICE& D = g_device;

RSL_MARKUP_RECORD g_deviceTable[] = {
    Element("<device_id", RSL_VALUE_TEXT, D.ConnectionName, RSL_CONFIG_NAME_SIZE),
    Element("<venid", RSL_VALUE_HEX16, &D.VendorId, 2),
    Element("<devid", RSL_VALUE_HEX16, &D.DeviceId, 2),
    Element("<subvenid", RSL_VALUE_HEX16, &D.SubVendorId, 2, nullptr, kUpTo140),
    Element("<subdevid", RSL_VALUE_HEX16, &D.SubDeviceId, 2, nullptr, kUpTo140),
    Element("<macaddress", RSL_VALUE_TEXT, g_macText, sizeof(g_macText),
            _RslCustom1MacAddressHandler),
    Element("<product_id", RSL_VALUE_TEXT, D.DeviceName, RSL_CONFIG_NAME_SIZE),
    Element("<segment", RSL_VALUE_HEX32, &D.PciSegment, 4),
    Element("<busnumber", RSL_VALUE_HEX32, &D.BusNumber, 4),
    Element("<devicenumber", RSL_VALUE_HEX32, &D.DeviceNumber, 4),
    Element("<funcnumber", RSL_VALUE_HEX32, &D.FunctionNumber, 4),
    Element("<slotnumber", RSL_VALUE_HEX32, &D.SlotNumber, 4),
    Element("<nictype", RSL_VALUE_HANDLER, nullptr, 0, _RslCustom1NicTypeHandler),
    Element("<fw_item>", RSL_VALUE_SECTION_BEGIN, g_fwItemTable, 0, _RslCustom1OpenFlashSection),
    SectionEnd("</device>", _HandleCloseDeviceSection),
    RslMarkupEndOfTable(),
};

RSL_MARKUP_RECORD g_devicesTable[] = {
    Element("<device>", RSL_VALUE_SECTION_BEGIN, g_deviceTable, 0, _RslCustom1OpenDeviceSection),
    SectionEnd("</devices>", CloseDeviceList),
    RslMarkupEndOfTable(),
};

RSL_MARKUP_RECORD g_rootTable[] = {
    Element("<?xml", RSL_VALUE_HANDLER, nullptr, 0, _RslCustom1XmlDeclarationHandler),
    Element("<zebo_rom_discovery", RSL_VALUE_HANDLER, nullptr, 0, _RslCustom1RootVersionHandler),
    Element("<type", RSL_VALUE_HANDLER, nullptr, 0, _RslCustom1TypeHandler),
    Element("<alt_name", RSL_VALUE_HANDLER, nullptr, 0, _RslCustom1AltNameHandler),
    Element("<version", RSL_VALUE_HANDLER, nullptr, 0, _RslCustom1VersionHandler),
    Element("<takes_effect", RSL_VALUE_IGNORED, nullptr, 0),
    Element("<devices>", RSL_VALUE_SECTION_BEGIN, g_devicesTable, 0, OpenDeviceList),
    SectionEnd("</zebo_rom_discovery>", nullptr),
    RslMarkupEndOfTable(),
};

}  // namespace

RSL_STATUS _RslGetFwItemAction(const RSL_DEVICE* device, const char* module, const char** action,
                               const char** message) {
    if (device == nullptr || module == nullptr || action == nullptr) {
        return RSL_STATUS_RESULTS_FILE_ERROR;
    }
    uint32_t state = 0;
    int order = 0;
    if (std::strcmp(module, "EPROM") == 0 || std::strcmp(module, "NVM") == 0) {
        state = module[0] == 'E' ? device->Eeprom.State : device->Nvm.State;
        order = CompareVersions(&device->ETrackId, &device->DeviceETrackId, 1);
    } else if (std::strcmp(module, "ROM") == 0) {
        uint32_t installed = _RslGetDeviceCivd(device);
        state = device->Orom.State;
        order = CompareVersions(&device->OromCombinedVersion, &installed, 1);
    } else if (std::strcmp(module, "PHY") == 0) {
        state = device->Phy.State;
        order = CompareVersions(device->PhyVersion, device->DevicePhyVersion, 5);
    } else {
        return RSL_STATUS_RESULTS_FILE_ERROR;
    }
    const char* result = "skip";
    if (state == RSL_STATE_UPDATE_REQUIRED) {
        result = order > 0 ? "upgrade" : order < 0 ? "downgrade" : "rewrite";
    } else if (state == RSL_STATE_SKIP && order == 0) {
        result = "rewrite";
    }
    *action = result;
    if (message != nullptr) {
        *message = std::strcmp(result, "skip") == 0 ? "Invalid image version(s)" : "";
    }
    return RSL_STATUS_SUCCESS;
}

void _RslGetNicType(const RSL_DEVICE* device, char* buffer, uint32_t capacity) {
    if (device == nullptr || _RslGetDeviceAdapter(device) == nullptr) {
        IdsText(device, buffer, capacity);
        return;
    }
    uint32_t macType = _RslGetDeviceMacType(device);
    const uint32_t module = macType >> 16;
    const char* speed = "#";
    if (macType == 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Error getting MAC type: 0x%08x\n", macType);
        speed = "##";
    } else if (module == kGigabitModule) {
        speed = "1GB";
    } else if (module == kTenHundredModule) {
        speed = "10-100M";
    } else if (module == kFirstTenGigabitModule || module == kTenGigabitModule) {
        speed = "10GB";
    } else if (module == kFortyGigabitModule) {
        speed = "40GB";
    }
    std::snprintf(buffer, capacity, "KORVASH_%s_NIC", speed);
}

RSL_STATUS _RslLogInventoryXmlCustom1(const RslList* devices, const char* path) {
    bool toFile = path != nullptr && path[0] != '\0';
    std::FILE* file = stdout;
    if (toFile) {
        RslDebugPrint(RSL_LEVEL_INFO, "Creating discovery report in file '%s'\n", path);
        file = plat::OpenRegularFile(plat::MapPath(path), "w");
        if (file == nullptr) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't open inventory file '%s'\n", path);
            return RSL_STATUS_RESULTS_FILE_ERROR;
        }
    }

    char componentFile[RSL_MAX_PATH] = "";
    char version[kVersionSize] = "";
    RSL_STATUS result = RslFindComponentPackageFile(RSL_COMPONENT_FILE_PATTERN, componentFile,
                                                    sizeof(componentFile));
    if (result == RSL_STATUS_SUCCESS) {
        result = _RslReadComponentVersion(componentFile, version, sizeof(version));
        if (result != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslReadComponentVersion error", result);
            RslDebugTrace("Failed parsing component file '%s'\n", componentFile);
        }
    } else {
        // The pass fails for it, after a complete report: say why, or its result names nothing
        // the user could find.
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "No component package file (%s) in the current directory: the discovery "
                      "report's version is left empty\n",
                      RSL_COMPONENT_FILE_PATTERN);
    }

    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", file);
    if (RslListGetSize(devices) == 0) {
        std::fputs("<zebo_rom_discovery version=\"2.0.0.0\"/>\n", file);
    } else {
        std::fputs("<zebo_rom_discovery version=\"2.0.0.0\">\n", file);
        std::fputs("\t<type value=\"\"/>\n", file);
        PrintEscaped(file, "\t<alt_name value=\"Zebo Parador Utility for %s\"/>\n",
                     RslGetRunningOsName());
        PrintEscaped(file, "\t<version value=\"%s\"/>\n", version);
        std::fputs("\t<takes_effect value=\"deferred\"/>\n", file);
        std::fputs("\t<devices>\n", file);

        // One device element per PCI slot: the other functions of a slot are the same adapter.
        RslList slots = {};
        for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr;
             i = RslListGetNextItem(i)) {
            const auto* d = static_cast<const RSL_DEVICE*>(RslListGetItemData(i));
            if (d == nullptr) break;
            uint32_t word = _RslGetDeviceLocationWord(d);
            RslListItem* earlier = RslListFindItem(&slots, nullptr, &word, _RslCompareSlot);
            if (earlier != nullptr) {
                uint32_t first = *static_cast<const uint32_t*>(RslListGetItemData(earlier));
                RslDebugPrint(RSL_LEVEL_INFO,
                              "\tSkip record for PCI device function %d (done for function = %d)\n",
                              static_cast<int>((word >> 13) & 0x7),
                              static_cast<int>((first >> 13) & 0x7));
                continue;
            }
            RSL_STATUS status = RslListAddItemData(&slots, &word, sizeof(word));
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "RslPciSlotListAddItem error", status);
                result = RSL_STATUS_RESULTS_FILE_ERROR;
                break;
            }
            WriteDevice(file, d);
        }
        RslListRemoveAllItems(&slots);
        std::fputs("\t</devices>\n", file);
        std::fputs("</zebo_rom_discovery>\n", file);
    }

    if (toFile) {
        if (std::fclose(file) != 0) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't close inventory file\n");
            result = RSL_STATUS_RESULTS_FILE_ERROR;
        }
    } else {
        std::fflush(file);
    }
    return result;
}

RSL_STATUS _RslReadConfigFileCustom1(const char* path, RslList* output) {
    if (path == nullptr || output == nullptr) return RSL_STATUS_RESULTS_FILE_ERROR;
    _RslClearMarkupTableFlags(g_rootTable);
    ResetReadState();
    RslFreeConfigList(&g_collected);
    bool special = false;
    std::FILE* file = RslOpenRegularFile(path, "r", &special);
    if (file == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      special ? "'%s' is not a regular file\n" : "Can't open XML file '%s'\n",
                      path);
        return RSL_STATUS_RESULTS_FILE_ERROR;
    }
    if (!_RslConfigFileFits(file, path, "Discovery file")) {
        std::fclose(file);
        return RSL_STATUS_RESULTS_FILE_ERROR;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    g_deviceListOpen = false;
    g_tooLong = false;
    RSL_STATUS status = _RslParseMarkupFile(file, g_rootTable, RSL_MARKUP_MODE_XML_STRICT);
    if (status == RSL_STATUS_SUCCESS && g_deviceListOpen) status = RSL_STATUS_FILE_ERROR;
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslParseMarkupFile error", status);
        // An invalid action and a list failure keep their own codes (the action says so).
        result = status == RSL_STATUS_CONFIG_FILE_ERROR || status == RSL_STATUS_BAD_LINE
                     ? status
                     : RSL_STATUS_RESULTS_FILE_ERROR;
        if (g_tooLong)
            result = RSL_STATUS_RESULTS_FILE_ERROR;
        else if (status != RSL_STATUS_CONFIG_FILE_ERROR)
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Can't read discovery file '%s': it is not a whole discovery "
                          "document (cut short, damaged or edited wrongly)\n",
                          path);
    }
    if (std::fclose(file) != 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't close XML file\n");
        if (result == RSL_STATUS_SUCCESS) result = RSL_STATUS_RESULTS_FILE_ERROR;
    }
    if (result == RSL_STATUS_SUCCESS) {
        RslListItem* before = RslListGetLastItem(output);
        status = RslListCopyItems(output, &g_collected);
        if (status != RSL_STATUS_SUCCESS) {
            // Nothing of a failed read stays in the output.
            RslListItem* added =
                before != nullptr ? RslListGetNextItem(before) : RslListGetFirstItem(output);
            while (added != nullptr) {
                RslListItem* next = RslListGetNextItem(added);
                RslListRemoveItem(output, added);
                added = next;
            }
            RSL_TRACE(kUnit, "RslListCopyItems error", status);
            result = RSL_STATUS_BAD_LINE;
        } else {
            _RslPrintConfigList(&g_collected);
        }
    }
    if (result == RSL_STATUS_SUCCESS) {
        // The copies in the output own the PHY lists now.
        RslListRemoveAllItems(&g_collected);
    } else {
        RslFreeConfigList(&g_collected);
    }
    ResetReadState();
    return result;
}
