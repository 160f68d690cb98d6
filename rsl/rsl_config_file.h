// The update package's configuration file "zeboromsmith.cfg": one device section per adapter
// model naming the images to apply, their hashes and versions, downgrade and skip permissions,
// the EEPROM map file, the reset and optional features.
#pragma once

#include <cstdint>

#include "rsl/rsl_list.h"
#include "rsl/rsl_markup.h"
#include "rsl/rsl_status.h"

// Configuration types of RslReadConfigFile.
enum : uint32_t {
    RSL_CONFIG_TEXT = 0,
    RSL_CONFIG_XML_CUSTOM1 = 1,
};

constexpr uint32_t RSL_CONFIG_NAME_SIZE = 1024;
constexpr uint32_t RSL_CONFIG_PATH_SIZE = 260;
constexpr uint32_t RSL_CONFIG_HASH_SIZE = 65;  // 64 hexadecimal digits of SHA-256
constexpr uint32_t RSL_CONFIG_MAX_REPLACES = 128;
constexpr uint32_t RSL_CONFIG_OROM_TYPES = 9;  // PXE, EFI, EFI_IA64, ISCSI, FCOE, SMCLP, OCD,
                                               // EFI_FCOE, FCODE

// "Any" values that match every device.
constexpr uint8_t RSL_CONFIG_ANY_REVISION = 0xFF;
constexpr uint32_t RSL_CONFIG_ANY_SLOT = 0xFFFFFFFF;
constexpr uint32_t RSL_CONFIG_ANY_BUS = 0xFF;
constexpr uint32_t RSL_CONFIG_ANY_DEVICE = 0xFF;
constexpr uint16_t RSL_CONFIG_ANY_PHY_ID = 0xFFFF;

// Actions of the discovery XML (0 when read from the configuration file).
enum : uint32_t {
    RSL_ACTION_NONE = 0,
    RSL_ACTION_WRITE = 2,
    RSL_ACTION_SKIP = 3,
};

// FEATURES bits.
enum : uint32_t {
    RSL_FEATURE_DOUBLE_REBOOT_GPIO0 = 0x1,
    RSL_FEATURE_DOUBLE_REBOOT_GPIO1 = 0x2,
    RSL_FEATURE_DOUBLE_REBOOT_GPIO2 = 0x4,
    RSL_FEATURE_DOUBLE_REBOOT_GPIO3 = 0x8,
    RSL_FEATURE_DOUBLE_REBOOT_GPIO4 = 0x10,
    RSL_FEATURE_DOUBLE_REBOOT_GPIO5 = 0x20,
    RSL_FEATURE_DOUBLE_REBOOT = 0x20,
};

// Items of the PHY lists of a section.
struct RSL_PHY_VERSION_ITEM {
    uint32_t Version[5];  // each 0 to 255
    char FileName[RSL_CONFIG_PATH_SIZE];
};
struct RSL_PHY_IMAGE_ITEM {
    char FileName[RSL_CONFIG_PATH_SIZE];
    uint16_t PhyId;  // RSL_CONFIG_ANY_PHY_ID for any
};
struct RSL_PHY_HASH_ITEM {
    char Hash[RSL_CONFIG_HASH_SIZE];
    char FileName[RSL_CONFIG_PATH_SIZE];
};

// One option-ROM image version: major, minor, build and a fourth byte.
struct RSL_OROM_VERSION {
    uint8_t Major;
    uint8_t Minor;
    uint8_t Build;
    uint8_t Reserved;
};

// One device section of the configuration (or one device element of the discovery XML).
struct RSL_CONFIG_DEVICE {
    char DeviceName[RSL_CONFIG_NAME_SIZE];
    char ConnectionName[RSL_CONFIG_NAME_SIZE];
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubVendorId;
    uint16_t SubDeviceId;
    uint8_t Revision;
    uint32_t SlotNumber;
    uint32_t PciSegment;
    uint32_t BusNumber;
    uint32_t DeviceNumber;
    uint32_t FunctionNumber;
    uint8_t MacAddress[6];
    uint32_t ReplacedETrackIds[RSL_CONFIG_MAX_REPLACES];
    uint32_t ReplacedCount;
    uint32_t ETrackId;
    uint32_t OromCombinedVersion;  // major bits 31-24, minor bits 23-8, build bits 7-0
    uint32_t DeviceOromCombinedVersion;
    uint32_t PlatformImageVersion;
    RslList PhyVersionList;  // of RSL_PHY_VERSION_ITEM
    uint8_t CurrentFamily[4];
    RSL_OROM_VERSION OromImageVersions[RSL_CONFIG_OROM_TYPES];
    char NvmImageFile[RSL_CONFIG_PATH_SIZE];
    char EepromImageFile[RSL_CONFIG_PATH_SIZE];
    char OromImageFile[RSL_CONFIG_PATH_SIZE];
    RslList PhyImageList;  // of RSL_PHY_IMAGE_ITEM
    char PlatformImageFile[RSL_CONFIG_PATH_SIZE];
    char EepromSettingsFile[RSL_CONFIG_PATH_SIZE];
    char EepromMapFile[RSL_CONFIG_PATH_SIZE];
    char NvmHash[RSL_CONFIG_HASH_SIZE];
    char EepromHash[RSL_CONFIG_HASH_SIZE];
    char OromHash[RSL_CONFIG_HASH_SIZE];
    RslList PhyHashList;  // of RSL_PHY_HASH_ITEM
    char PlatformImageHash[RSL_CONFIG_HASH_SIZE];
    uint8_t ImageDowngrade;
    uint8_t OromDowngrade;
    uint8_t PlatformDowngrade;
    uint8_t PhyDowngrade;
    uint32_t Features;
    uint32_t EepromLayout;
    uint32_t ResetType;
    uint8_t SkipOrom;
    uint8_t SkipPlatformImage;
    uint32_t NvmAction;
    uint32_t EepromAction;
    uint32_t OromAction;
    uint32_t PhyAction;
};

// Reads a configuration (RSL_CONFIG_TEXT) into owned copies of RSL_CONFIG_DEVICE appended to
// `output` in file order. 0, 2 on any failure of a text read (nothing added), 1 for an unknown
// type. RSL_CONFIG_XML_CUSTOM1 reads a discovery file instead (_RslReadConfigFileCustom1).
RSL_STATUS RslReadConfigFile(const char* path, RslList* output, uint32_t type);
RSL_STATUS _RslReadConfigFileText(const char* path, RslList* output);
RSL_STATUS _RslGetConfigVersion(std::FILE* file);
// Empties the PHY lists of every record, then the list.
void RslFreeConfigList(RslList* list);
void _RslPrintConfigList(const RslList* list);
// Clears the found and value-present flags of a table and of its section tables.
void _RslClearMarkupTableFlags(RSL_MARKUP_RECORD* table);

// The most a configuration (or a discovery file) can hold. A package names a few hundred adapter
// models at the most, in some hundred kilobytes, and a discovery file one element per adapter of a
// machine; a read keeps several kilobytes per section, far more than the section's text, so a
// file beyond these bounds (100 MB of repeated sections) would take gigabytes and minutes. It is
// refused with the reason: a longer file before it is read, and the section past the last one
// allowed as soon as it ends.
constexpr uint64_t RSL_CONFIG_MAX_BYTES = 4u << 20;
constexpr uint32_t RSL_CONFIG_MAX_SECTIONS = 4096;
// Whether an open configuration or discovery file (`what` names it in the refusal) is no
// longer than RSL_CONFIG_MAX_BYTES; a longer one, or one whose length cannot be told, is refused
// with an error line.
bool _RslConfigFileFits(std::FILE* file, const char* path, const char* what);
// Whether a read that holds `sections` finished sections may take one more; the refusal is said
// with the line number of the section's end.
bool _RslConfigSectionFits(uint32_t sections, const char* what);

// Supported configuration versions.
constexpr uint32_t RSL_CONFIG_VERSION_COUNT = 12;
extern const RSL_VERSION RslSupportedConfigVersions[RSL_CONFIG_VERSION_COUNT];
