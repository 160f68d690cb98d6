// The configuration file: vocabulary, keyword handlers and the two-pass read.
#include "rsl/rsl_config_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "olm/src/olm.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "rsl/rsl_custom1.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_config_file";

// ---- Process-wide state of one read ------------------------------------------------------

RSL_CONFIG_DEVICE g_section;  // the section being filled
uint8_t g_currentFamily[4];   // CURRENT FAMILY, copied into each following section
RslList g_sections;           // finished sections

void CopyCut(char* destination, size_t size, const char* source) {
    size_t length = std::strlen(source);
    if (length > size - 1) length = size - 1;
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

const char* Value(char** valueText) {
    return valueText != nullptr && *valueText != nullptr ? *valueText : "";
}

int Line() {
    return static_cast<int>(_RslGetLineNumber());
}

void FreeRecordLists(RSL_CONFIG_DEVICE* record) {
    RslListRemoveAllItems(&record->PhyImageList);
    RslListRemoveAllItems(&record->PhyHashList);
    RslListRemoveAllItems(&record->PhyVersionList);
}

// ---- Keyword handlers --------------------------------------------------------------------

RSL_STATUS _RslHandleCurrentFamily(char** valueText, uint32_t, void*) {
    int32_t x = 0, y = 0, z = 0;
    if (RslParseVersion(valueText, &x, &y, &z) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Config file line %d: Incorrect format of 'CURRENT FAMILY'.\n", Line());
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    g_currentFamily[0] = static_cast<uint8_t>(x);
    g_currentFamily[1] = static_cast<uint8_t>(y);
    g_currentFamily[2] = static_cast<uint8_t>(z);
    g_currentFamily[3] = 0;
    return RSL_STATUS_SUCCESS;
}

bool IsSupportedVersion(int32_t x, int32_t y, int32_t z) {
    for (const RSL_VERSION& v : RslSupportedConfigVersions) {
        if (static_cast<int64_t>(v.Major) == x && static_cast<int64_t>(v.Minor) == y &&
            static_cast<int64_t>(v.Build) == z) {
            return true;
        }
    }
    return false;
}

RSL_STATUS TakeConfigVersion(char** valueText) {
    int32_t x = 0, y = 0, z = 0;
    if (RslParseVersion(valueText, &x, &y, &z) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Config file line %d: Incorrect format of 'CONFIG VERSION'.\n", Line());
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (!IsSupportedVersion(x, y, z)) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: Not supported config file version.\n",
                      Line());
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    _RslMarkupConfigVersion(nullptr, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                            static_cast<uint32_t>(z));
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslHandleConfigVersion(char** valueText, uint32_t, void*) {
    if (_RslMarkupVersionPass(0, 0) == 0) return RSL_STATUS_SUCCESS;
    return TakeConfigVersion(valueText);
}

RSL_STATUS _RslHandleCurrentVersion(char** valueText, uint32_t, void*) {
    RSL_VERSION inForce = _RslMarkupConfigVersion(nullptr, 0, 0, 0);
    if (RslVersionNumber(inForce) != 0) return RSL_STATUS_SUCCESS;
    RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
    RslDebugPrint(RSL_LEVEL_WARNING,
                  "CURRENT VERSION is depreciated - use CONFIG VERSION instead.\n\n");
    if (_RslMarkupVersionPass(0, 0) == 0) return RSL_STATUS_SUCCESS;
    return TakeConfigVersion(valueText);
}

RSL_STATUS _HandleOpenSection(char**, uint32_t, void*) {
    FreeRecordLists(&g_section);
    std::memset(&g_section, 0, sizeof(g_section));
    g_section.SlotNumber = RSL_CONFIG_ANY_SLOT;
    g_section.Revision = RSL_CONFIG_ANY_REVISION;
    g_section.BusNumber = RSL_CONFIG_ANY_BUS;
    g_section.DeviceNumber = RSL_CONFIG_ANY_DEVICE;
    std::memcpy(g_section.CurrentFamily, g_currentFamily, sizeof(g_currentFamily));
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _HandleCloseSection(char**, uint32_t, void*) {
    RSL_CONFIG_DEVICE& s = g_section;
    RslPrependArchivePath(s.NvmImageFile, RSL_CONFIG_PATH_SIZE);
    RslPrependArchivePath(s.EepromImageFile, RSL_CONFIG_PATH_SIZE);
    RslPrependArchivePath(s.OromImageFile, RSL_CONFIG_PATH_SIZE);
    RslPrependArchivePath(s.EepromSettingsFile, RSL_CONFIG_PATH_SIZE);
    RslPrependArchivePath(s.EepromMapFile, RSL_CONFIG_PATH_SIZE);
    RslPrependArchivePath(s.PlatformImageFile, RSL_CONFIG_PATH_SIZE);
    for (RslListItem* i = RslListGetFirstItem(&s.PhyImageList); i != nullptr;
         i = RslListGetNextItem(i)) {
        auto* item = static_cast<RSL_PHY_IMAGE_ITEM*>(RslListGetItemData(i));
        RslPrependArchivePath(item->FileName, RSL_CONFIG_PATH_SIZE);
    }
    for (RslListItem* i = RslListGetFirstItem(&s.PhyHashList); i != nullptr;
         i = RslListGetNextItem(i)) {
        auto* item = static_cast<RSL_PHY_HASH_ITEM*>(RslListGetItemData(i));
        RslPrependArchivePath(item->FileName, RSL_CONFIG_PATH_SIZE);
    }
    if (s.ETrackId != 0 && s.ReplacedCount >= 1 && s.ReplacedCount <= RSL_CONFIG_MAX_REPLACES - 1) {
        s.ReplacedETrackIds[s.ReplacedCount++] = s.ETrackId;
    }
    if (!_RslConfigSectionFits(RslListGetSize(&g_sections), "Config file"))
        return RSL_STATUS_BAD_LINE;
    RSL_STATUS status = RslListAddItemData(&g_sections, &s, sizeof(s));
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListAddItemData error", status);
        return RSL_STATUS_BAD_LINE;
    }
    // The PHY lists now belong to the finished copy.
    RslListInitialize(&s.PhyImageList);
    RslListInitialize(&s.PhyHashList);
    RslListInitialize(&s.PhyVersionList);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _GetCivd(char** valueText, uint32_t, void*) {
    int32_t x = 0, y = 0, z = 0;
    if (RslParseVersion(valueText, &x, &y, &z) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: Incorrect format of 'CIVD'.\n",
                      Line());
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    g_section.OromCombinedVersion = (static_cast<uint32_t>(x) << 24) |
                                    ((static_cast<uint32_t>(y) & 0xFFFF) << 8) |
                                    (static_cast<uint32_t>(z) & 0xFF);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _GetOromVersion(char** valueText, uint32_t, void* destination) {
    auto* version = static_cast<RSL_OROM_VERSION*>(destination);
    const char* text = Value(valueText);
    if (text[0] == '\0') {
        *version = {255, 255, 255, 255};
        return RSL_STATUS_SUCCESS;
    }
    if (std::strcmp(text, "NONE") == 0) {
        *version = {0, 0, 0, 0};
        return RSL_STATUS_SUCCESS;
    }
    int32_t x = 0, y = 0, z = 0;
    if (RslParseVersion(valueText, &x, &y, &z) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: Incorrect format of version value.\n",
                      Line());
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    *version = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z), 0};
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _GetReplaces(char** valueText, uint32_t, void*) {
    const char* p = Value(valueText);
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || g_section.ReplacedCount >= RSL_CONFIG_MAX_REPLACES) break;
        size_t length = std::strcspn(p, " \t");
        char token[9] = "";
        if (length == 8) std::memcpy(token, p, 8);
        if (length != 8 || !OlmIsHexString(token)) {
            RSL_TRACE(kUnit, length != 8 ? "REPLACES string length error" : "OlmIsHexString error",
                      RSL_STATUS_REPLACES_FORMAT);
            RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: Incorrect format of 'REPLACES'.\n",
                          Line());
            return RSL_STATUS_REPLACES_FORMAT;
        }
        g_section.ReplacedETrackIds[g_section.ReplacedCount++] =
            static_cast<uint32_t>(OlmHexStringToUint64(token));
        p += length;
    }
    return RSL_STATUS_SUCCESS;
}

// Splits "first rest": the first word ends at the first blank; the rest loses its leading
// blanks. False when the first word does not fit.
bool SplitFirstWord(const char* text, char* first, size_t firstSize, const char** rest) {
    const char* blank = std::strchr(text, ' ');
    size_t length = blank != nullptr ? static_cast<size_t>(blank - text) : std::strlen(text);
    if (length > firstSize - 1) return false;
    std::memcpy(first, text, length);
    first[length] = '\0';
    const char* r = text + length;
    while (*r == ' ' || *r == '\t') ++r;
    *rest = r;
    return true;
}

RSL_STATUS _GetPhyVersion(char** valueText, uint32_t, void*) {
    const char* text = Value(valueText);
    if (text[0] == '\0') return RSL_STATUS_CONFIG_FILE_ERROR;
    RSL_PHY_VERSION_ITEM item = {};
    char version[1024];
    const char* name = nullptr;
    bool ok = SplitFirstWord(text, version, sizeof(version), &name) && name[0] != '\0' &&
              std::strlen(name) < sizeof(item.FileName) &&
              RslParseDottedNumbers(version, item.Version, 5) == RSL_STATUS_SUCCESS;
    for (uint32_t i = 0; ok && i < 5; ++i) ok = item.Version[i] <= 255;
    if (!ok) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Config file line %d: Incorrect format of PHY version value.\n", Line());
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    CopyCut(item.FileName, sizeof(item.FileName), name);
    RSL_STATUS status = RslListAddItemData(&g_section.PhyVersionList, &item, sizeof(item));
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListAddItemData error", status);
        return RSL_STATUS_BAD_LINE;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _GetPhyImage(char** valueText, uint32_t, void*) {
    RSL_PHY_IMAGE_ITEM item = {};
    item.PhyId = RSL_CONFIG_ANY_PHY_ID;
    const char* rest = nullptr;
    bool ok = SplitFirstWord(Value(valueText), item.FileName, sizeof(item.FileName), &rest) &&
              item.FileName[0] != '\0';
    if (ok && rest[0] != '\0') {
        // A PHY id that does not read as a 16-bit hexadecimal number is refused, so that an image
        // never goes to any PHY when the package meant one.
        ok = OlmIsHexString(rest) && std::strlen(rest) <= 6 && OlmHexStringToUint64(rest) <= 0xFFFF;
        if (ok) item.PhyId = static_cast<uint16_t>(OlmHexStringToUint64(rest));
    }
    if (!ok) {
        RSL_TRACE(kUnit, "sscanf error", RSL_STATUS_BAD_LINE);
        RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: PHY IMAGE value incorrect.\n", Line());
        return RSL_STATUS_BAD_LINE;
    }
    RSL_STATUS status = RslListAddItemData(&g_section.PhyImageList, &item, sizeof(item));
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListAddItemData error", status);
        return RSL_STATUS_BAD_LINE;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _GetPhyHash(char** valueText, uint32_t, void*) {
    RSL_PHY_HASH_ITEM item = {};
    const char* rest = nullptr;
    const char* unused = nullptr;
    bool ok = SplitFirstWord(Value(valueText), item.Hash, sizeof(item.Hash), &rest) &&
              item.Hash[0] != '\0' && rest[0] != '\0' &&
              SplitFirstWord(rest, item.FileName, sizeof(item.FileName), &unused);
    if (!ok) {
        RSL_TRACE(kUnit, "sscanf error", RSL_STATUS_BAD_LINE);
        RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: PHY HASH value incorrect.\n", Line());
        return RSL_STATUS_BAD_LINE;
    }
    RSL_STATUS status = RslListAddItemData(&g_section.PhyHashList, &item, sizeof(item));
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListAddItemData error", status);
        return RSL_STATUS_BAD_LINE;
    }
    return RSL_STATUS_SUCCESS;
}

struct NamedValue {
    const char* name;
    uint32_t value;
};

const NamedValue kEepLayouts[] = {{"Zorva", 9},      {"tarke", 8},      {"Yimda", 6}, {"Sabri", 5},
                                  {"QUAD_Telva", 4}, {"DUAL_Telva", 3}, {"felme", 2}, {"felku", 1}};
const NamedValue kResetTypes[] = {{"NONE", 0}, {"LINK", 1},   {"PHY", 2},  {"HICR", 3},
                                  {"BMC", 4},  {"REBOOT", 5}, {"POWER", 7}};
const NamedValue kFeatures[] = {{"DOUBLE_REBOOT", RSL_FEATURE_DOUBLE_REBOOT},
                                {"DOUBLE_REBOOT_GPIO0", RSL_FEATURE_DOUBLE_REBOOT_GPIO0},
                                {"DOUBLE_REBOOT_GPIO1", RSL_FEATURE_DOUBLE_REBOOT_GPIO1},
                                {"DOUBLE_REBOOT_GPIO2", RSL_FEATURE_DOUBLE_REBOOT_GPIO2},
                                {"DOUBLE_REBOOT_GPIO3", RSL_FEATURE_DOUBLE_REBOOT_GPIO3},
                                {"DOUBLE_REBOOT_GPIO4", RSL_FEATURE_DOUBLE_REBOOT_GPIO4},
                                {"DOUBLE_REBOOT_GPIO5", RSL_FEATURE_DOUBLE_REBOOT_GPIO5}};

template <size_t N>
const NamedValue* Lookup(const NamedValue (&table)[N], const char* name) {
    for (const NamedValue& entry : table) {
        if (std::strcmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}

RSL_STATUS _GetEepLayout(char** valueText, uint32_t, void* destination) {
    const NamedValue* entry = Lookup(kEepLayouts, Value(valueText));
    *static_cast<uint32_t*>(destination) = entry != nullptr ? entry->value : 0;
    if (entry != nullptr) return RSL_STATUS_SUCCESS;
    RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: 'EEPLAYOUT' value incorrect.\n", Line());
    return RSL_STATUS_CONFIG_FILE_ERROR;
}

RSL_STATUS _GetResetType(char** valueText, uint32_t, void* destination) {
    const NamedValue* entry = Lookup(kResetTypes, Value(valueText));
    *static_cast<uint32_t*>(destination) = entry != nullptr ? entry->value : 0;
    if (entry != nullptr) return RSL_STATUS_SUCCESS;
    RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: 'RESET TYPE' value incorrect.\n", Line());
    return RSL_STATUS_CONFIG_FILE_ERROR;
}

RSL_STATUS _GetFeatures(char** valueText, uint32_t, void* destination) {
    const char* name = Value(valueText);
    const NamedValue* entry = Lookup(kFeatures, name);
    if (entry == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Config file line %d: 'FEATURES' value incorrect.\n",
                      Line());
        return RSL_STATUS_BAD_LINE;
    }
    RSL_VERSION v = _RslMarkupConfigVersion(nullptr, 0, 0, 0);
    bool gpio = std::strncmp(name, "DOUBLE_REBOOT_GPIO", 18) == 0;
    if (gpio && RslVersionNumber(v) < RslVersionNumber({1, 10, 0})) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Config file line %d: 'FEATURES' value is incorrect for this configuration "
                      "file version (%d.%d.%d).\n",
                      Line(), static_cast<int>(v.Major), static_cast<int>(v.Minor),
                      static_cast<int>(v.Build));
        return RSL_STATUS_BAD_LINE;
    }
    *static_cast<uint32_t*>(destination) = entry->value;
    return RSL_STATUS_SUCCESS;
}

// ---- Tables --------------------------------------------------------------------------------

using Range = RSL_VERSION_RANGE;
constexpr Range kNever = RSL_RANGE_NEVER;
constexpr Range kAlways = RSL_RANGE_ALWAYS;
constexpr Range From(uint32_t a, uint32_t b, uint32_t c) {
    return RslVersionsFrom(a, b, c);
}
constexpr Range Span(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    return RslVersionsBetween({a, b, c}, {d, e, f});
}
constexpr Range kUpTo140 = Span(0, 0, 0, 1, 4, 0);
constexpr Range kUpTo150 = Span(0, 0, 0, 1, 5, 0);
constexpr Range kOnly100 = Span(1, 0, 0, 1, 0, 0);
constexpr Range kPgt = Span(1, 9, 0, 1, 10, 0);
constexpr Range kPal = From(1, 10, 1);

constexpr auto Keyword = RslMarkupKeyword;
constexpr auto EndOfTable = RslMarkupEndOfTable;

const char kImageParents[] = "EEP IMAGE;NVM IMAGE";
const char kOromParent[] = "OROM IMAGE";

RSL_MARKUP_RECORD OromVersion(const char* keyword, Range allowed, uint32_t index) {
    return Keyword(keyword, kNever, allowed, RSL_VALUE_HANDLER, &g_section.OromImageVersions[index],
                   sizeof(RSL_OROM_VERSION), 0, kOromParent, _GetOromVersion);
}

RSL_CONFIG_DEVICE& S = g_section;

RSL_MARKUP_RECORD g_deviceTable[] = {
    Keyword("DEVICENAME", kAlways, From(1, 0, 0), RSL_VALUE_TEXT, S.DeviceName,
            RSL_CONFIG_NAME_SIZE, 1, nullptr, nullptr),
    Keyword("VENDOR", kAlways, From(1, 0, 0), RSL_VALUE_HEX16, &S.VendorId, 2, 1, nullptr, nullptr),
    Keyword("DEVICE", kAlways, From(1, 0, 0), RSL_VALUE_HEX16, &S.DeviceId, 2, 1, nullptr, nullptr),
    Keyword("SUBVENDOR", kUpTo140, From(1, 0, 0), RSL_VALUE_HEX16, &S.SubVendorId, 2, 1, nullptr,
            nullptr),
    Keyword("SUBDEVICE", kUpTo140, From(1, 0, 0), RSL_VALUE_HEX16, &S.SubDeviceId, 2, 1, nullptr,
            nullptr),
    Keyword("REVISION", kNever, From(1, 0, 0), RSL_VALUE_HEX8, &S.Revision, 1, 1, nullptr, nullptr),
    Keyword("REPLACES", kNever, From(1, 0, 0), RSL_VALUE_HANDLER, &S, 0, 1,
            "EEP IMAGE;NVM IMAGE;OROM IMAGE", _GetReplaces),
    Keyword("EEPID", kNever, From(1, 0, 0), RSL_VALUE_HEX32, &S.ETrackId, 4, 1, kImageParents,
            nullptr),
    Keyword("CIVD", kNever, From(1, 0, 0), RSL_VALUE_HANDLER, &S.OromCombinedVersion, 4, 1,
            kOromParent, _GetCivd),
    Keyword("PGT VERSION", kNever, kPgt, RSL_VALUE_DEC32, &S.PlatformImageVersion, 4, 1,
            "PGT IMAGE", nullptr),
    Keyword("PAL VERSION", kNever, kPal, RSL_VALUE_DEC32, &S.PlatformImageVersion, 4, 1,
            "PAL IMAGE", nullptr),
    Keyword("PHY VERSION", kNever, From(1, 11, 0), RSL_VALUE_HANDLER, &S.PhyVersionList, 0, 1,
            "PHY IMAGE", _GetPhyVersion),
    OromVersion("PXE", From(1, 0, 0), 0),
    OromVersion("EFI", From(1, 0, 0), 1),
    OromVersion("EFI_IA64", From(1, 0, 0), 2),
    OromVersion("ISCSI", From(1, 0, 0), 3),
    OromVersion("FCOE", From(1, 0, 0), 4),
    OromVersion("SMCLP", From(1, 0, 0), 5),
    OromVersion("OCD", From(1, 0, 0), 6),
    OromVersion("EFI_FCOE", From(1, 3, 0), 7),
    OromVersion("FCODE", From(1, 4, 0), 8),
    Keyword("NVM IMAGE", kNever, From(1, 0, 0), RSL_VALUE_TEXT, S.NvmImageFile,
            RSL_CONFIG_PATH_SIZE, 1, nullptr, nullptr),
    Keyword("EEP IMAGE", kNever, From(1, 0, 0), RSL_VALUE_TEXT, S.EepromImageFile,
            RSL_CONFIG_PATH_SIZE, 1, nullptr, nullptr),
    Keyword("OROM IMAGE", kNever, From(1, 0, 0), RSL_VALUE_TEXT, S.OromImageFile,
            RSL_CONFIG_PATH_SIZE, 1, nullptr, nullptr),
    Keyword("PHY IMAGE", kNever, From(1, 7, 0), RSL_VALUE_HANDLER, &S.PhyImageList, 0, 1, nullptr,
            _GetPhyImage),
    Keyword("PGT IMAGE", kNever, kPgt, RSL_VALUE_TEXT, S.PlatformImageFile, RSL_CONFIG_PATH_SIZE, 1,
            nullptr, nullptr),
    Keyword("PAL IMAGE", kNever, kPal, RSL_VALUE_TEXT, S.PlatformImageFile, RSL_CONFIG_PATH_SIZE, 1,
            nullptr, nullptr),
    Keyword("NVM HASH", kNever, From(1, 0, 0), RSL_VALUE_TEXT, S.NvmHash, RSL_CONFIG_HASH_SIZE, 1,
            "NVM IMAGE", nullptr),
    Keyword("EEP HASH", kNever, From(1, 0, 0), RSL_VALUE_TEXT, S.EepromHash, RSL_CONFIG_HASH_SIZE,
            1, "EEP IMAGE", nullptr),
    Keyword("OROM HASH", kNever, From(1, 0, 0), RSL_VALUE_TEXT, S.OromHash, RSL_CONFIG_HASH_SIZE, 1,
            kOromParent, nullptr),
    Keyword("PHY HASH", kNever, From(1, 7, 0), RSL_VALUE_HANDLER, &S.PhyHashList, 0, 1, "PHY IMAGE",
            _GetPhyHash),
    Keyword("PGT HASH", kNever, kPgt, RSL_VALUE_TEXT, S.PlatformImageHash, RSL_CONFIG_HASH_SIZE, 1,
            "PGT IMAGE", nullptr),
    Keyword("PAL HASH", kNever, kPal, RSL_VALUE_TEXT, S.PlatformImageHash, RSL_CONFIG_HASH_SIZE, 1,
            "PAL IMAGE", nullptr),
    Keyword("EEP SETTINGS", kNever, kOnly100, RSL_VALUE_TEXT, S.EepromSettingsFile,
            RSL_CONFIG_PATH_SIZE, 1, kImageParents, nullptr),
    Keyword("EEPROM MAP", kNever, From(1, 2, 0), RSL_VALUE_TEXT, S.EepromMapFile,
            RSL_CONFIG_PATH_SIZE, 1, kImageParents, nullptr),
    Keyword("OROM DOWNGRADE", kNever, From(1, 0, 0), RSL_VALUE_BOOLEAN, &S.OromDowngrade, 1, 1,
            kOromParent, nullptr),
    Keyword("PGT DOWNGRADE", kNever, kPgt, RSL_VALUE_BOOLEAN, &S.PlatformDowngrade, 1, 1,
            "PGT IMAGE", nullptr),
    Keyword("PAL DOWNGRADE", kNever, kPal, RSL_VALUE_BOOLEAN, &S.PlatformDowngrade, 1, 1,
            "PAL IMAGE", nullptr),
    Keyword("PHY DOWNGRADE", kNever, From(1, 11, 0), RSL_VALUE_BOOLEAN, &S.PhyDowngrade, 1, 1,
            "PHY IMAGE", nullptr),
    Keyword("EEPLAYOUT", kUpTo150, Span(1, 0, 0, 1, 5, 0), RSL_VALUE_HANDLER, &S.EepromLayout, 4, 1,
            nullptr, _GetEepLayout),
    Keyword("RESET TYPE", kNever, From(1, 0, 0), RSL_VALUE_HANDLER, &S.ResetType, 4, 1, nullptr,
            _GetResetType),
    Keyword("SKIP OROM", kNever, From(1, 5, 0), RSL_VALUE_BOOLEAN, &S.SkipOrom, 1, 1, nullptr,
            nullptr),
    Keyword("SKIP PGT", kNever, kPgt, RSL_VALUE_BOOLEAN, &S.SkipPlatformImage, 1, 1,
            "PGT IMAGE;NVM IMAGE", nullptr),
    Keyword("SKIP PAL", kNever, kPal, RSL_VALUE_BOOLEAN, &S.SkipPlatformImage, 1, 1,
            "PAL IMAGE;NVM IMAGE", nullptr),
    Keyword("IMAGE DOWNGRADE", kNever, From(1, 6, 0), RSL_VALUE_BOOLEAN, &S.ImageDowngrade, 1, 1,
            "EEP IMAGE;NVM IMAGE;OROM IMAGE", nullptr),
    Keyword("FEATURES", kNever, From(1, 8, 0), RSL_VALUE_HANDLER, &S.Features, 4, 1, nullptr,
            _GetFeatures),
    Keyword("END DEVICE", kNever, From(1, 0, 0), RSL_VALUE_SECTION_END, nullptr, 0, 0, nullptr,
            _HandleCloseSection),
    EndOfTable(),
};

RSL_MARKUP_RECORD g_rootTable[] = {
    Keyword("CURRENT FAMILY", kNever, From(1, 0, 0), RSL_VALUE_HANDLER, g_currentFamily, 4, 0,
            nullptr, _RslHandleCurrentFamily),
    Keyword("CONFIG VERSION", kNever, From(1, 2, 0), RSL_VALUE_HANDLER, nullptr, 0, 1, nullptr,
            _RslHandleConfigVersion),
    Keyword("CURRENT VERSION", kAlways, kOnly100, RSL_VALUE_HANDLER, nullptr, 0, 1, nullptr,
            _RslHandleCurrentVersion),
    Keyword("BEGIN DEVICE", kNever, From(1, 0, 0), RSL_VALUE_SECTION_BEGIN, g_deviceTable, 0, 0,
            nullptr, _HandleOpenSection),
    EndOfTable(),
};

void ResetReadState() {
    FreeRecordLists(&g_section);
    std::memset(&g_section, 0, sizeof(g_section));
    std::memset(g_currentFamily, 0, sizeof(g_currentFamily));
}

void ClearTableFlags(RSL_MARKUP_RECORD* table, int depth) {
    if (table == nullptr || depth > 16) return;
    _RslMarkupClearFlags(table);
    for (RSL_MARKUP_RECORD* r = table; r->Kind != RSL_MARKUP_END; ++r) {
        if (r->Kind == RSL_MARKUP_INCLUDE) ClearTableFlags(r->IncludedTable, depth + 1);
        if (r->ValueType == RSL_VALUE_SECTION_BEGIN) {
            ClearTableFlags(static_cast<RSL_MARKUP_RECORD*>(r->Destination), depth + 1);
        }
    }
}

void TraceOromVersion(const char* label, const RSL_OROM_VERSION& v) {
    RslDebugTrace("\t%s%d.%d.%d\n", label, v.Major, v.Minor, v.Build);
}

}  // namespace

const RSL_VERSION RslSupportedConfigVersions[RSL_CONFIG_VERSION_COUNT] = {
    {1, 0, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0},  {1, 5, 0},  {1, 6, 0},
    {1, 7, 0}, {1, 8, 0}, {1, 9, 0}, {1, 10, 0}, {1, 10, 1}, {1, 11, 0},
};

bool _RslConfigFileFits(std::FILE* file, const char* path, const char* what) {
    struct stat st {};
    if (file == nullptr || ::fstat(fileno(file), &st) != 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "%s '%s': its length cannot be told; it is not read\n", what,
                      path);
        return false;
    }
    const auto length = static_cast<uint64_t>(st.st_size);
    if (length <= RSL_CONFIG_MAX_BYTES) return true;
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "%s '%s' is longer (%llu bytes) than any such file can be (%llu bytes): it is "
                  "not read\n",
                  what, path, static_cast<unsigned long long>(length),
                  static_cast<unsigned long long>(RSL_CONFIG_MAX_BYTES));
    return false;
}

bool _RslConfigSectionFits(uint32_t sections, const char* what) {
    if (sections < RSL_CONFIG_MAX_SECTIONS) return true;
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "%s line %d: more than %u device sections, far more than any package names: "
                  "the file is not read\n",
                  what, Line(), static_cast<unsigned>(RSL_CONFIG_MAX_SECTIONS));
    return false;
}

void _RslClearMarkupTableFlags(RSL_MARKUP_RECORD* table) {
    ClearTableFlags(table, 0);
}

void RslFreeConfigList(RslList* list) {
    if (list == nullptr) return;
    for (RslListItem* i = RslListGetFirstItem(list); i != nullptr; i = RslListGetNextItem(i)) {
        auto* record = static_cast<RSL_CONFIG_DEVICE*>(RslListGetItemData(i));
        if (record != nullptr) FreeRecordLists(record);
    }
    RslListRemoveAllItems(list);
}

RSL_STATUS _RslGetConfigVersion(std::FILE* file) {
    _RslMarkupClearConfigVersion();
    _RslMarkupVersionPass(1, 1);
    ResetReadState();
    RSL_STATUS status = _RslParseMarkupFile(file, g_rootTable, RSL_MARKUP_MODE_CONFIG);
    _RslMarkupVersionPass(1, 0);
    RslFreeConfigList(&g_sections);
    ResetReadState();
    if (status != RSL_STATUS_SUCCESS) return RSL_STATUS_CONFIG_FILE_ERROR;
    if (RslVersionNumber(_RslMarkupConfigVersion(nullptr, 0, 0, 0)) == 0) {
        RSL_TRACE(kUnit, "_RslParseMarkupFile error - correct config version not found",
                  RSL_STATUS_CONFIG_FILE_ERROR);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        RSL_TRACE(kUnit, "fseek error - failed to read config file", RSL_STATUS_CONFIG_FILE_ERROR);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslReadConfigFileText(const char* path, RslList* output) {
    if (path == nullptr || output == nullptr) return RSL_STATUS_CONFIG_FILE_ERROR;
    _RslClearMarkupTableFlags(g_rootTable);
    bool special = false;
    std::FILE* file = RslOpenRegularFile(path, "r", &special);
    if (file == nullptr) {
        if (special) {
            RslDebugPrint(RSL_LEVEL_ERROR, "'%s' is not a regular file\n", path);
            return RSL_STATUS_CONFIG_FILE_ERROR;
        }
        RSL_TRACE(kUnit, "fopen error", RSL_STATUS_CONFIG_FILE_ERROR);
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open config file '%s'\n", path);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (!_RslConfigFileFits(file, path, "Config file")) {
        std::fclose(file);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    RSL_STATUS status = _RslGetConfigVersion(file);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetConfigVersion error", status);
        result = RSL_STATUS_CONFIG_FILE_ERROR;
    } else {
        _RslClearMarkupTableFlags(g_rootTable);
        status = _RslParseMarkupFile(file, g_rootTable, RSL_MARKUP_MODE_CONFIG);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslParseMarkupFile error", status);
            result = RSL_STATUS_CONFIG_FILE_ERROR;
        }
    }
    // The file is closed before the sections reach the output: a failed close fails the read,
    // and a failed read must leave nothing in the caller's list, so copying first would hand
    // the caller the sections of a read reported as failed.
    if (std::fclose(file) != 0) {
        RSL_TRACE(kUnit, "fclose error", RSL_STATUS_CONFIG_FILE_ERROR);
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't close log file\n");
        result = RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (result == RSL_STATUS_SUCCESS) {
        RslListItem* before = RslListGetLastItem(output);
        status = RslListCopyItems(output, &g_sections);
        if (status != RSL_STATUS_SUCCESS) {
            // Nothing of a failed read stays in the output.
            RslListItem* added =
                before != nullptr ? RslListGetNextItem(before) : RslListGetFirstItem(output);
            while (added != nullptr) {
                RslListItem* next = RslListGetNextItem(added);
                RslListRemoveItem(output, added);
                added = next;
            }
            result = RSL_STATUS_CONFIG_FILE_ERROR;
        }
    }
    if (result == RSL_STATUS_SUCCESS) {
        _RslPrintConfigList(&g_sections);
        // The copies in the output own the PHY lists now.
        RslListRemoveAllItems(&g_sections);
    } else {
        RslFreeConfigList(&g_sections);
    }
    ResetReadState();
    return result;
}

RSL_STATUS RslReadConfigFile(const char* path, RslList* output, uint32_t type) {
    switch (type) {
        case RSL_CONFIG_TEXT:
            return _RslReadConfigFileText(path, output);
        case RSL_CONFIG_XML_CUSTOM1:
            return _RslReadConfigFileCustom1(path, output);
        default:
            return RSL_STATUS_GENERAL_ERROR;
    }
}

void _RslPrintConfigList(const RslList* list) {
    static const char* const kOromLabels[RSL_CONFIG_OROM_TYPES] = {
        "PXE:             ", "EFI:             ", "EFI_IA64:        ",
        "ISCSI:           ", "FCOE:            ", "SMCLP:           ",
        "OCD:             ", "EFI_FCOE:        ", "FCODE:           "};
    uint32_t index = 0;
    for (RslListItem* i = RslListGetFirstItem(list); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* d = static_cast<const RSL_CONFIG_DEVICE*>(RslListGetItemData(i));
        if (d == nullptr) continue;
        RslDebugTrace("[%d]: %s\n", index++, d->DeviceName);
        RslDebugTrace("\tConnectionName:  %s\n", d->ConnectionName);
        RslDebugTrace("\tVendor:          %X\n", d->VendorId);
        RslDebugTrace("\tDevice:          %X\n", d->DeviceId);
        RslDebugTrace("\tSubVendor:       %X\n", d->SubVendorId);
        RslDebugTrace("\tSubDevice:       %X\n", d->SubDeviceId);
        RslDebugTrace("\tRevision:        %X\n", d->Revision);
        RslDebugTrace("\tSlotNumber:      %X\n", d->SlotNumber);
        RslDebugTrace("\tBusNumber:       %X\n", d->BusNumber);
        RslDebugTrace("\tDeviceNumber:    %X\n", d->DeviceNumber);
        RslDebugTrace("\tFunctionNumber:  %X\n", d->FunctionNumber);
        RslDebugTrace("\tMacAddress:      %02X%02X%02X%02X%02X%02X\n", d->MacAddress[0],
                      d->MacAddress[1], d->MacAddress[2], d->MacAddress[3], d->MacAddress[4],
                      d->MacAddress[5]);
        RslDebugTrace("\tCIVD:            %d.%d.%d [0x%X]\n", d->OromCombinedVersion >> 24,
                      (d->OromCombinedVersion >> 8) & 0xFFFF, d->OromCombinedVersion & 0xFF,
                      d->OromCombinedVersion);
        RslDebugTrace("\tDevice CIVD:     %d.%d.%d [0x%X]\n", d->DeviceOromCombinedVersion >> 24,
                      (d->DeviceOromCombinedVersion >> 8) & 0xFFFF,
                      d->DeviceOromCombinedVersion & 0xFF, d->DeviceOromCombinedVersion);
        for (uint32_t k = 0; k < RSL_CONFIG_OROM_TYPES; ++k) {
            TraceOromVersion(kOromLabels[k], d->OromImageVersions[k]);
        }
        RslDebugTrace("\tNVM image:       %s\n", d->NvmImageFile);
        RslDebugTrace("\tEEPROM image:    %s\n", d->EepromImageFile);
        RslDebugTrace("\tOROM image:      %s\n", d->OromImageFile);
        RslDebugTrace("\tPlatform image:  %s\n", d->PlatformImageFile);
        RslDebugTrace("\tEEP settings:    %s\n", d->EepromSettingsFile);
        RslDebugTrace("\tNVM hash:        %s\n", d->NvmHash);
        RslDebugTrace("\tEEPROM hash:     %s\n", d->EepromHash);
        RslDebugTrace("\tOROM hash:       %s\n", d->OromHash);
        RslDebugTrace("\tPlatform hash:   %s\n", d->PlatformImageHash);
        RslDebugTrace("\tNVM map:         %s\n", d->EepromMapFile);
        RslDebugTrace("\tETrackId:        %08X\n", d->ETrackId);
        char ids[RSL_CONFIG_MAX_REPLACES * 12 + 1] = "";
        size_t used = 0;
        for (uint32_t k = 0; k < d->ReplacedCount && k < RSL_CONFIG_MAX_REPLACES; ++k) {
            int n = std::snprintf(ids + used, sizeof(ids) - used, "0x%X ", d->ReplacedETrackIds[k]);
            if (n > 0) used += static_cast<size_t>(n);
            if (used >= sizeof(ids)) break;
        }
        RslDebugTrace("\tETrackIdReplace: %s\n", ids);
        for (RslListItem* p = RslListGetFirstItem(&d->PhyVersionList); p != nullptr;
             p = RslListGetNextItem(p)) {
            const auto* v = static_cast<const RSL_PHY_VERSION_ITEM*>(RslListGetItemData(p));
            RslDebugTrace("\tPHY version:     %d.%d.%d.%d.%d %s\n", v->Version[0], v->Version[1],
                          v->Version[2], v->Version[3], v->Version[4], v->FileName);
        }
        for (RslListItem* p = RslListGetFirstItem(&d->PhyImageList); p != nullptr;
             p = RslListGetNextItem(p)) {
            const auto* v = static_cast<const RSL_PHY_IMAGE_ITEM*>(RslListGetItemData(p));
            RslDebugTrace("\tPHY image:       %s [0x%X]\n", v->FileName, v->PhyId);
        }
        for (RslListItem* p = RslListGetFirstItem(&d->PhyHashList); p != nullptr;
             p = RslListGetNextItem(p)) {
            const auto* v = static_cast<const RSL_PHY_HASH_ITEM*>(RslListGetItemData(p));
            RslDebugTrace("\tPHY hash:        %s %s\n", v->Hash, v->FileName);
        }
        RslDebugTrace("\tImage downgrade: %d\n", d->ImageDowngrade);
        RslDebugTrace("\tOROM downgrade:  %d\n", d->OromDowngrade);
        RslDebugTrace("\tPlatform downgrade: %d\n", d->PlatformDowngrade);
        RslDebugTrace("\tPHY downgrade:   %d\n", d->PhyDowngrade);
        RslDebugTrace("\tSkip OROM:       %d\n", d->SkipOrom);
        RslDebugTrace("\tSkip platform:   %d\n", d->SkipPlatformImage);
        RslDebugTrace("\tEEPROM layout:   %d\n", d->EepromLayout);
        RslDebugTrace("\tReset type:      %d\n", d->ResetType);
        RslDebugTrace("\tDevice features: %d\n", d->Features);
        RslDebugTrace("\tNVM action:      %d\n", d->NvmAction);
        RslDebugTrace("\tEEPROM action:   %d\n", d->EepromAction);
        RslDebugTrace("\tOROM action:     %d\n", d->OromAction);
        RslDebugTrace("\tPHY action:      %d\n", d->PhyAction);
    }
}
