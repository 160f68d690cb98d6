// The update library's device records and the steps that work on the device list: building and
// freeing the list from the diagnostics layer's adapter list, the filters that narrow it, the
// option word of the update, and the entry points of device initialisation, configuration
// merge, inventory, update and the inventory reports.
#pragma once

#include <cstdint>
#include <cstdio>

#include "rsl/rsl_list.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"
#include "rsl/rsl_status.h"
#include "vpd/vpd.h"

struct DGN_ADAPTER_NODE;
struct PCI_DEVICE;
struct PaxDeviceLocation;
struct RSL_CONFIG_DEVICE;
struct XVR_IMAGE_TYPE_LIST;

// Module states.
enum : uint32_t {
    RSL_STATE_NONE = 0,             // nothing to do (no image, or module absent)
    RSL_STATE_SAME_VERSION = 1,     // versions equal, contents still to be compared
    RSL_STATE_UPDATE_REQUIRED = 2,  //
    RSL_STATE_SKIP = 3,             // no update; the reason says why
    RSL_STATE_UPDATING = 4,         //
    RSL_STATE_UPDATED = 5,          // the module status holds the result (0 success)
    RSL_STATE_SKIP_REPORTED = 6,    // the update driver has logged the reason of a skip
};

// Reasons of a skip.
enum : uint32_t {
    RSL_REASON_SAME_VERSION = 1,
    RSL_REASON_OLDER_VERSION = 2,
    RSL_REASON_NOT_REQUESTED = 3,
};

// Reset types (RESET TYPE of the configuration; 6 is set only by the update).
enum : uint32_t {
    RSL_RESET_NONE = 0,
    RSL_RESET_LINK = 1,
    RSL_RESET_PHY = 2,
    RSL_RESET_HICR = 3,
    RSL_RESET_BMC = 4,
    RSL_RESET_REBOOT = 5,
    RSL_RESET_DOUBLE_REBOOT = 6,
    RSL_RESET_POWER = 7,
};

// State, reason and status of one module of a device.
struct RSL_MODULE_STATUS {
    uint32_t State;
    uint32_t Reason;
    uint32_t Status;  // a library status
};

constexpr uint32_t RSL_OROM_VERSION_RECORD_SIZE = 74;  // the option ROM's combined-image record
constexpr uint32_t RSL_OROM_VERSION_SLOTS = 17;

// One option-ROM image type of a device: an item of its option-ROM version list. Versions are
// major, minor, build and a fourth byte, compared byte by byte, the first most significant.
struct RSL_OROM_VERSION_ENTRY {
    uint32_t Type;
    uint8_t InstalledVersion[4];
    uint8_t VersionBeforeUpdate[4];
    uint8_t ConfiguredVersion[4];
    uint32_t Presence;  // RSL_OROM_IN_FLASH, RSL_OROM_IN_PACKAGE
    uint8_t ChecksumFlag;
};
enum : uint32_t {
    RSL_OROM_IN_FLASH = 0x1,
    RSL_OROM_IN_PACKAGE = 0x2,
};

// One port (PCI function) of a supported adapter; zero-filled when made, owned by an RslList
// item. Paths hold the package directory followed by the file name from the configuration.
struct RSL_DEVICE {
    DGN_ADAPTER_NODE* AdapterNode;  // adapter handle, location record, device record
    char EepromMapFile[RSL_MAX_PATH];
    uint32_t ResetType;
    uint32_t Features;
    // Default NVM preserve arrays for the image's and for the adapter's structure version, and
    // the CRC list; they point into the device-configuration table.
    const RSL_PRESERVE_RECORD* ImagePreserveArray;
    uint32_t ImagePreserveArraySize;
    const RSL_PRESERVE_RECORD* DevicePreserveArray;
    uint32_t DevicePreserveArraySize;
    const RSL_NVM_LOCATION* CrcCalculationArray;
    uint32_t CrcCalculationArraySize;
    // NVM (flash) block.
    char NvmImageFile[RSL_MAX_PATH];
    uint32_t FlashSize;
    RSL_MODULE_STATUS Nvm;
    // Inventory block: from the EEPROM image path through the EEPROM module status; sibling
    // ports of one adapter share it.
    char EepromImageFile[RSL_MAX_PATH];
    char EepromSettingsFile[RSL_MAX_PATH];
    uint8_t ImageDowngrade;   // a lower configured eTrack id may replace a higher one
    uint8_t Replaces;         // the matched section has a REPLACES list
    uint32_t ETrackId;        // configured (EEPID)
    uint32_t DeviceETrackId;  // read from the adapter at inventory (0 when unreadable)
    uint32_t ETrackIdBeforeUpdate;
    uint32_t ConfigVersion;
    uint8_t FamilyVersion[3];
    uint8_t LanMacAddress[6];
    uint8_t AltMacAddress[6];
    uint8_t SanMacAddress[6];
    uint8_t EepromChecksumValid;
    VPDImage Vpd;        // as the inventory loaded it; its adapter is this port's
    uint32_t VpdStatus;  // 0 no VPD, 1 valid, 2 present but not valid
    RSL_MODULE_STATUS Eeprom;
    // Option-ROM block.
    char OromImageFile[RSL_MAX_PATH];
    uint8_t OromDowngrade;
    uint8_t SkipOrom;
    uint32_t OromCombinedVersion;  // configured CIVD: major 31-24, build 23-8, patch 7-0
    uint8_t DeviceOromVersions[RSL_OROM_VERSION_RECORD_SIZE];  // installed CIVD at offset 5
    RslList OromVersionList;                                   // owned
    RSL_MODULE_STATUS Orom;
    uint8_t OromVersionsBeforeUpdate[RSL_OROM_VERSION_SLOTS][4];
    // PHY NVM block.
    char PhyImageFile[RSL_MAX_PATH];
    uint8_t PhyDowngrade;
    uint8_t SkipPhy;
    uint32_t PhyVersion[5];  // configured, one byte value per cell
    uint32_t PhyVersionBeforeUpdate[5];
    uint32_t DevicePhyVersion[5];
    RSL_MODULE_STATUS Phy;
    // Platform-image block.
    char PlatformImageFile[RSL_MAX_PATH];
    uint8_t PlatformDowngrade;
    uint8_t SkipPlatformImage;
    uint32_t PlatformImageVersion;  // configured
    uint32_t PlatformVersionBeforeUpdate[5];
    uint32_t DevicePlatformVersion[5];
    RSL_MODULE_STATUS Platform;
    uint32_t InventoryStatus;  // 0, 3 (inventory failed) or 12 (EEPROM map problem)
    // Nonzero when a discovery file asked for what the configuration forbids for this device:
    // the update leaves the device alone and the pass ends with this status.
    uint32_t RefusedStatus;
};

// The installed combined-image version of the device's option ROM.
uint32_t _RslGetDeviceCivd(const RSL_DEVICE* device);

// ---- Device list ---------------------------------------------------------------------------

// One record per supported port of the system, sorted by PCI location; the unsupported ones go
// to `unsupported` when it is given.
RSL_STATUS RslGetDevicesList(RslList* devices, RslList* unsupported);
// After RslGetDevicesList: true, with its PCI device id, when the adapter at the location is one
// of the system's that no row of the library's device table supports.
bool _RslFindUnsupportedDevice(uint32_t segment, uint32_t bus, uint32_t device, uint32_t function,
                               uint16_t* deviceId);
// Frees every record (releasing its adapter when release is 1) and the list.
void RslFreeDevicesList(RslList* devices, uint8_t release);
// Walk over the system adapter list: null resets it.
RSL_STATUS RslGetNextSystemDevice(DGN_ADAPTER_NODE** node);
void RslReleaseSystemDevices();
RSL_STATUS RslRemoveRedundantPciPorts(RslList* devices);
// Keeps the first `count` devices of the list; the others are freed with their adapters.
void RslKeepFirstDevices(RslList* devices, uint32_t count);
RSL_STATUS RslFilterDevicesByConfigList(RslList* devices, const RslList* configs, RslList* removed);
RSL_STATUS RslFilterDevicesByMac(RslList* devices, const char* mac);
RSL_STATUS RslFilterDevicesByPci(RslList* devices, uint32_t segment, uint32_t bus, uint32_t device,
                                 uint32_t function);
void RslSetBaseDriverCheck(uint8_t on);
uint8_t RslGetBaseDriverCheck();

// Identity of a device record, from its adapter node: the packed location word (0 without a
// node), the open adapter handle, the location record and the image of the PCI configuration
// header with the four ids (none without a node).
uint32_t _RslGetDeviceLocationWord(const RSL_DEVICE* device);
void* _RslGetDeviceAdapter(const RSL_DEVICE* device);
const PaxDeviceLocation* _RslGetDeviceLocation(const RSL_DEVICE* device);
const PCI_DEVICE* _RslGetDevicePciHeader(const RSL_DEVICE* device);
// What the adapter access core tells of the device's adapter: the operating system's connection
// name of its location and the branding text (status words; buffer capacity in characters,
// terminator included), its MAC type (0 when none) and the kind of its EEPROM information (1 an
// EEPROM with a word interface, 2 a Shadow RAM kept in flash, 3 no word interface; 0 when none).
uint32_t _RslGetDeviceConnectionName(const RSL_DEVICE* device, char* buffer, uint32_t capacity);
uint32_t _RslGetDeviceBrandingString(const RSL_DEVICE* device, char* buffer, uint32_t capacity);
uint32_t _RslGetDeviceMacType(const RSL_DEVICE* device);
uint32_t _RslGetDeviceEepromKind(const RSL_DEVICE* device);
// The info line that opens a device's part of the inventory and of the update:
// "[segment:bus:device:function]: branding".
void _RslLogDeviceHeader(const RSL_DEVICE* device);

// What a device has, from the kind of its EEPROM information and its MAC type: a word interface
// (kind not 3), an EEPROM only (kind 0 or 1), an NVM in flash (neither), an option ROM (not the
// switch host), a PHY NVM, and whether it is the switch host. 1 or 0.
uint8_t _RslIsWordAddressed(const RSL_DEVICE* device);
uint8_t _RslIsEepromOnly(const RSL_DEVICE* device);
uint8_t _RslHasFlashNvm(const RSL_DEVICE* device);
uint8_t _RslHasOrom(const RSL_DEVICE* device);
uint8_t _RslHasPhyNvm(const RSL_DEVICE* device);
uint8_t _RslIsSwitchHost(const RSL_DEVICE* device);

// ---- Option word and comparisons of the update ----------------------------------------------

enum : uint32_t {
    RSL_FLAG_FORCE = 0x1,
    RSL_FLAG_SKIP_OROM = 0x2,
    RSL_FLAG_BACKUP = 0x4,
    RSL_FLAG_MIN_PRESERVE = 0x8,
    RSL_FLAG_SAVE_IMAGES = 0x10,
    RSL_FLAG_SKIP_VERIFY = 0x20,
};
extern uint32_t RslGlobalFlags;
void RslSetGlobalFlags(uint32_t bits);
// Clears bits again, so that an option asked for by one call does not outlive it.
void RslClearGlobalFlags(uint32_t bits);
bool RslIsGlobalFlagSet(uint32_t mask);

// The preserve arrays an update carries the adapter's data into an image with, for the image's
// and for the adapter's structure version: the row's default arrays, or under
// RSL_FLAG_MIN_PRESERVE the minimal ones, which the holder owns and frees.
struct RslUpdatePreserveArrays {
    const RSL_PRESERVE_RECORD* image = nullptr;
    uint32_t imageCount = 0;
    const RSL_PRESERVE_RECORD* device = nullptr;
    uint32_t deviceCount = 0;
    RSL_PRESERVE_RECORD* ownedImage = nullptr;
    RSL_PRESERVE_RECORD* ownedDevice = nullptr;

    RslUpdatePreserveArrays() = default;
    RslUpdatePreserveArrays(const RslUpdatePreserveArrays&) = delete;
    RslUpdatePreserveArrays& operator=(const RslUpdatePreserveArrays&) = delete;
    ~RslUpdatePreserveArrays();
};
RSL_STATUS _RslGetUpdatePreserveArrays(void* adapter, const RSL_NVM_IMAGE* image,
                                       RslUpdatePreserveArrays* arrays);

// List callbacks: 0 when two packed location words, or the location words of two device
// records, name one adapter (equal segment, bus and device number: the functions of one device
// share its NVM), else 1.
int32_t _RslCompareSlot(const void* a, const void* b);
int32_t _RslCompareDeviceSlot(const void* a, const void* b);

// ---- Device initialisation -----------------------------------------------------------------

// The open flags of every adapter the update library opens: flash and EEPROM access, the PCI
// command register set up, a newer 40 GbE firmware interface accepted.
constexpr uint32_t RSL_INIT_FLAGS = 0x68000020;

// Opens every device's adapter. Virtual functions and adapters that fail to open, that another
// process holds (its in-use mark with the driver) or that fail the base-driver check move to
// `failed` (required); usable-check failures (a switch host without an identifiable flash) move
// to `removed`, or are released and dropped when it is null. 0, 8 or 20 as the last device left
// it, or 101. An adapter opened here is marked in use by this process until it is released
// (_RslReleaseDeviceAdapter).
RSL_STATUS RslInitializeDevices(RslList* devices, RslList* failed, RslList* removed);
// Releases the device's adapter and the in-use mark this process holds on its location (a mark
// another process holds stays): DgnReleaseAdapter's status.
PaxStatus _RslReleaseDeviceAdapter(RSL_DEVICE* device);
uint8_t _RslIsVirtualFunction(uint16_t deviceId);
uint8_t _RslIsDeviceUsable(DGN_ADAPTER_NODE* node);
// 0, or 20 when the adapter's base driver is older than the minimum of its MAC type.
RSL_STATUS _RslValidateBaseDriverVersion(void* adapter);
// Per-device set-up before inventory and update: the NVM arrays of a 40 GbE device with an NVM
// image.
RSL_STATUS _RslInitializeDeviceStruct(RSL_DEVICE* device);
RSL_STATUS _RslInitializeDeviceNvmArrays(RSL_DEVICE* device, const RSL_NVM_IMAGE* image);
// Whether any device that a section matches has an update available (*available becomes 1;
// otherwise it keeps the caller's value). The device list is not changed.
RSL_STATUS RslCheckUpdateAvailability(const RslList* devices, const RslList* configs,
                                      uint8_t* available);
// Appends a copy of every record of source, with its own copy of the option-ROM version list.
// 0, or 1 when an item has no data.
RSL_STATUS _RslAddDeviceList(RslList* target, const RslList* source);

// ---- Configuration matching, validation and merge ------------------------------------------

// Merge flags: from 0x8 upward a set bit keeps the device's value instead of the section's.
enum : uint32_t {
    RSL_MERGE_OROM_LIST = 0x1,  // rebuild the option-ROM version list from the section
    RSL_MERGE_SKIP_COMBO_CHECK = 0x2,
    RSL_MERGE_SKIP_LAYOUT_CHECK = 0x4,
    RSL_MERGE_KEEP_RESET = 0x8,
    RSL_MERGE_KEEP_OROM_DOWNGRADE = 0x10,  // and the validation uses the device's permission
    RSL_MERGE_KEEP_SKIP_OROM = 0x20,
    RSL_MERGE_KEEP_MAP = 0x40,
    RSL_MERGE_KEEP_DOWNGRADE = 0x80,  // image, PHY and platform downgrade
    RSL_MERGE_KEEP_FEATURES = 0x100,
    RSL_MERGE_KEEP_SKIP_PLATFORM = 0x200,
};
constexpr uint32_t RSL_MERGE_CONFIG_FILE = RSL_MERGE_OROM_LIST;
constexpr uint32_t RSL_MERGE_DISCOVERY_FILE = 0x3FE;

// For every device that a section matches: validation against the package and the adapter, then
// the merge into the record. The first failure ends the walk.
RSL_STATUS RslUpdateDevicesList(RslList* devices, const RslList* configs, uint32_t flags);
// 140 (no match), 141 (the section replaces the adapter's eTrack id) or 142 (the ids match).
RSL_STATUS _RslMatchDevice(const RSL_DEVICE* device, const RSL_CONFIG_DEVICE* section);
// The section's files against the package and the adapter; may fill the section's empty version
// fields from the images. 0, 2, 103, 104, 107, 112 or the code of a hash or image-reader check.
RSL_STATUS _RslValidateConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section, uint32_t flags);
RSL_STATUS _RslValidateEepromConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section);
RSL_STATUS _RslValidateNvmConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section);
RSL_STATUS _RslValidateOromConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section,
                                        uint32_t flags);
RSL_STATUS _RslValidatePhynvmConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section);
RSL_STATUS _RslValidatePineGateConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section);
// The file's and the section's version of an option-ROM image type: 0, or 101 for a type
// without a keyword. Versions are four bytes.
RSL_STATUS _RslGetOromVersionPair(const RSL_CONFIG_DEVICE* section, uint32_t type,
                                  const uint8_t imageVersions[][4], uint8_t imageVersion[4],
                                  uint8_t configuredVersion[4]);
// Whether the FLB file holds a combined image of exactly that type set (a zero-terminated list)
// for the adapter: 0, 2 (not supported, with the allowed combinations logged) or 107.
RSL_STATUS _RslVerifyComboTypes(void* adapter, const void* flb, uint32_t size,
                                const uint32_t* types);
RSL_STATUS _RslMergeDeviceStruct(RSL_DEVICE* device, const RSL_CONFIG_DEVICE* section,
                                 uint32_t flags);

// The eTrack id held in EEPROM words, by the rule of the device's family (0 when none).
uint32_t _RslGetETrackIdFromImage(const PaxDeviceLocation* location, const uint16_t* words,
                                  uint32_t count);
// The name of an option-ROM image type in messages.
const char* _RslGetOromTypeName(uint32_t type);
// The platform module of the device's platform image file, in a handle (RSL_IMAGE_BYTES) that
// owns a copy of it: 0, 103, 107 or the reader's status.
RSL_STATUS _RslCreatePineGateConfigImage(RSL_DEVICE* device, RSL_NVM_IMAGE* image);

// ---- Inventory ------------------------------------------------------------------------------

enum : uint32_t {
    RSL_INVENTORY_PRE_UPDATE = 0,
    RSL_INVENTORY_POST_UPDATE = 1,
};
// What every device holds and what each module needs, into the device records. The result is
// the last failure met (a map, set-up, base-driver or module inventory failure) or 0; 1 for an
// unknown kind, 3 for an item without data.
RSL_STATUS RslInventoryDevices(RslList* devices, uint32_t kind);
RSL_STATUS _RslInventoryDevicesPreUpdate(RslList* devices);
RSL_STATUS _RslInventoryDevicesPostUpdate(RslList* devices);
// A sibling port takes the reference port's inventory but reads its own MAC addresses: 0, or 3
// when its LAN MAC address cannot be read.
RSL_STATUS _RslInventoryDevicesCopyInformation(RSL_DEVICE* device, const RSL_DEVICE* reference);
// One module each. The map list (of _RslReadNvmMapFile) may be null. 111 from a VPD field of
// the map that the images lack.
RSL_STATUS _RslInventoryEeprom(RSL_DEVICE* device, const RslList* map);
RSL_STATUS _RslInventoryFlash(RSL_DEVICE* device, const RslList* map);
RSL_STATUS _RslInventoryPhyNvm(RSL_DEVICE* device);
RSL_STATUS _RslInventoryPineGateConfig(RSL_DEVICE* device);
RSL_STATUS _RslInventoryEepromPostUpdate(RSL_DEVICE* device);
RSL_STATUS _RslInventoryFlashPostUpdate(RSL_DEVICE* device);
RSL_STATUS _RslInventoryPineGateConfigPostUpdate(RSL_DEVICE* device);
// The external PHY's NVM version (five cells, the first most significant) of the few PHYs that
// report it: 0 or 8; other devices leave the version as it was.
RSL_STATUS _RslReadPhyNvmVersion(RSL_DEVICE* device, uint32_t version[5]);
// The installed platform-image version into the device record: 0 or a failure (8 for a read).
RSL_STATUS _RslGetPineGateConfigVersion(RSL_DEVICE* device);
// The family version from the VPD's "V0" keyword ("FFVa.b.c"): 0, or 3 for a VPD failure.
RSL_STATUS _RslReadFamilyVersion(RSL_DEVICE* device);

// ---- Option-ROM inventory --------------------------------------------------------------------

// The option ROM's installed versions, type by type, into the device's version list and state.
RSL_STATUS _RslInventoryOrom(RSL_DEVICE* device);
RSL_STATUS _RslInventoryOromPostUpdate(RSL_DEVICE* device);
// 0 or 3.
RSL_STATUS _RslInventoryOromVersions(RSL_DEVICE* device, void* adapter, const uint8_t* orom,
                                     uint32_t oromSize, uint8_t preUpdate);
RSL_STATUS _RslInventoryOromType(RSL_DEVICE* device, const uint8_t* orom, uint32_t oromSize,
                                 const uint8_t installed[][4], uint32_t type, uint32_t* found,
                                 uint8_t preUpdate);
// The option ROM of the adapter's flash in a new buffer (PaxFreeAllocatedMemory): 0, 8, 103 or
// 113.
RSL_STATUS _RslReadOromImage(void* adapter, uint8_t** buffer, uint32_t* size);
// Up to `size` bytes of the option ROM inside the device's NVM image file: 0, 101, 103, 109 or
// the reader's status.
RSL_STATUS _RslGetOromFromNvmImage(RSL_DEVICE* device, uint8_t* buffer, uint32_t size);
RSL_STATUS _RslGetOromOffsetFromBuffer(void* adapter, const RSL_NVM_IMAGE* image, uint32_t* offset);
// The flash's option ROM and platform module carried into an image about to be written or
// compared.
RSL_STATUS _RslPreserveOrom(void* adapter, RSL_NVM_IMAGE* image);
RSL_STATUS _RslPreservePineGateConfig(void* adapter, RSL_NVM_IMAGE* image);
// The versions of an option ROM in the package (17 slots) as configured versions: 0 or 3.
RSL_STATUS _RslSetOromVersions(RSL_DEVICE* device, const uint8_t versions[][4]);
// The component slot of an option-ROM image type, -1 for a type without one.
int32_t _RslGetOromTypeSlot(uint32_t type);

// ---- Update driver -----------------------------------------------------------------------------

// 0 while the pre-update inventory runs, 1 from the start of an update: the XML report writes
// its inventory or its update form by it.
extern uint32_t RslUpdatePhase;

// Writes, device by device, every module whose state is 2 in the order flash, EEPROM, option
// ROM, PHY NVM, platform image, then resets the device as configured. Ports of one adapter are
// written once. The result is the last failure met, or 0.
RSL_STATUS RslUpdateDevices(RslList* devices);
// The structure version of a 40 GbE or switch-host NVM image, and the base driver: 0, 119 or
// the failing check's code.
RSL_STATUS _RslValidateDeviceUpdateReadiness(RSL_DEVICE* device);
// A 40 GbE NVM image whose Shadow RAM checksum holds over a Shadow RAM of another size than the
// device's (an image made for another Shadow RAM): 113 with an error line; otherwise 0.
RSL_STATUS _RslCheckFtyImageShadowRam(void* adapter, const RSL_NVM_IMAGE* image);
// The Shadow RAM words a 40 GbE image is made for: `words` (the adapter's) unless its checksum
// holds over another size only.
uint32_t _RslGetFtyImageShadowRamWords(const RSL_NVM_IMAGE* image, uint32_t words);
// A 40 GbE adapter whose NVM has no valid Shadow RAM bank (_RslIsFtyWithoutValidBank, see
// rsl_fty_recover.cpp): its inventory (no version, address or VPD can be read; the NVM is to be
// written when the configuration names an image) and its recovery, the whole package image
// written and read back (0, 6, 113 or a file status).
RSL_STATUS _RslInventoryFtyWithoutValidBank(RSL_DEVICE* device);
RSL_STATUS _RslRecoverFtyNvm(RSL_DEVICE* device);
// A switch host that lost its base module or its MAC records (rsl_swq_recover.cpp). The
// inventory of one without a base module: 0 when the update can write it back (a kept copy,
// or --force), otherwise 21 with the lines that say how. The inventory's warning of lost MAC
// records, which asks for the NVM to be written when a kept copy can restore them; without a
// copy 3 with the lines that say so (the NVM is listed as skipped).
RSL_STATUS _RslInventorySwitchWithoutBaseModule(RSL_DEVICE* device);
RSL_STATUS _RslInventorySwitchMacRecords(RSL_DEVICE* device);
// In the update, before the image is built: the base module written back (from the kept copy,
// or with --force the package image's); 0, 6 (neither: nothing written), 23 or 6. After the
// image is built: the kept MAC records put into it; 0, or 6 when records are lost and no copy
// keeps them (nothing written). Before the image is written: the switch's flash kept, with the
// kept file's path (empty when none could be kept). After a failed write: the lines that name
// what the switch lost and the command that recovers it. After the device's update: 6 with
// those lines when the switch is still without its base module or MAC records.
RSL_STATUS _RslRestoreSwitchBaseModule(RSL_DEVICE* device);
RSL_STATUS _RslRestoreSwitchMacRecords(RSL_DEVICE* device, RSL_NVM_IMAGE* image);
void _RslKeepSwitchFlash(RSL_DEVICE* device, char* keptFile, uint32_t size);
void _RslReportSwitchWriteFailure(RSL_DEVICE* device, const char* keptFile);
RSL_STATUS _RslCheckSwitchLeftWhole(RSL_DEVICE* device);
// 119 while the core works through its kernel driver (always here); callers take 0 and 119.
RSL_STATUS _RslGetBaseDriverStatus(void* adapter);
const char* _RslGetActionComment(uint32_t reason);
int32_t _RslCompareWord(const void* a, const void* b);
// Sort order of two device records: 0 equal, 1 the first is lower, 2 it is higher.
int32_t _RslCompareLocation(const void* a, const void* b);
// True when the adapter's flash holds only what the option ROM is, and the option ROM is
// skipped: nothing of the flash is written or compared.
bool _RslIsFlashWriteSkipped(const RSL_DEVICE* device);
bool _RslIsOromSkipped(const RSL_DEVICE* device);

// ---- Reset -------------------------------------------------------------------------------------

// The reset of the device's reset type that the library performs itself (link, PHY,
// host-interface control register): 0, 18, or the host-interface reset's failure.
RSL_STATUS _RslExecuteReset(RSL_DEVICE* device);
// 0, 8 (the control register write failed) or 102 (no such reset for the MAC type).
RSL_STATUS _RslResetHicr(void* adapter);
// The strongest reset left to the caller after the update ("Reboot", "Power Cycle", ...).
const char* RslGetRequiredResetText(const RslList* devices);

// ---- Image creation and module updates ---------------------------------------------------------

// Each updater sets its module's state to 4, and to 5 with the result in the module's status
// when it ends; an option ROM that is to be skipped ends in state 3 (not requested).
RSL_STATUS _RslUpdateFlash(RSL_DEVICE* device, const RslList* map);
RSL_STATUS _RslUpdateEeprom(RSL_DEVICE* device, const RslList* map);
RSL_STATUS _RslUpdateOrom(RSL_DEVICE* device);
RSL_STATUS _RslUpdatePhyNvm(RSL_DEVICE* device);
RSL_STATUS _RslUpdatePineGateConfig(RSL_DEVICE* device);
// The NVM image as it is written: the package image with the adapter's data carried over, the
// map applied, user settings and CRCs. The handle owns its buffer (_RslFreeNvmBuffer); nothing
// is left in it on failure.
RSL_STATUS _RslCreateNvmImage(RSL_DEVICE* device, const RslList* map, RSL_NVM_IMAGE* image);
// The double-reboot feature: may write one register and raise the reset type to 6.
RSL_STATUS _RslPrepareFlashUpdate(RSL_DEVICE* device, const RSL_NVM_IMAGE* image);
// 0 equal, 117 different, 8, or a location or image accessor's status.
RSL_STATUS _RslCompareModuleCss(void* adapter, const RSL_NVM_IMAGE* image,
                                const RSL_NVM_LOCATION* location);
RSL_STATUS _RslWriteFlashImage(RSL_DEVICE* device, uint32_t kind, const uint8_t* data,
                               uint32_t size, uint32_t bankOffset, void (*progress)(uint32_t));
// The PHY image in a handle whose kind is only a tag (words: a PHY EEPROM, bytes: a PHY flash,
// 0: neither); its Size counts bytes.
RSL_STATUS _RslCreatePhyImage(RSL_DEVICE* device, RSL_NVM_IMAGE* image);
RSL_STATUS _RslWritePhyImage(void* adapter, uint32_t kind, const uint8_t* data, uint32_t size,
                             uint32_t bankOffset, void (*progress)(uint32_t));
// The option ROM built from an FLB file for the adapter: 0 or 107.
RSL_STATUS _RslCreateOromImage(RSL_DEVICE* device, const uint8_t* file, uint32_t fileSize,
                               uint8_t* out, uint32_t* outSize, XVR_IMAGE_TYPE_LIST* types);
// One flash module against a buffer: 0, 101, 103, 8, 115 (the first differing offset in
// *offset) or 116 (the sizes differ).
RSL_STATUS _RslVerifyModule(void* adapter, const uint8_t* data, uint32_t size, uint32_t module,
                            uint32_t* offset, void (*progress)(uint32_t));
// An EEPROM user-settings file applied to the words that the preserve array carries over.
RSL_STATUS _RslEepromUserSettings(void* adapter, const char* path, RSL_NVM_IMAGE* image,
                                  const RSL_PRESERVE_RECORD* preserve, uint32_t count);

// ---- Verification --------------------------------------------------------------------------

// Each compares the adapter with an image after carrying the adapter's excluded data into a
// private copy: 0, 115 for a difference, or the failing step's status. A flash comparison has
// nothing to compare (119) when the flash holds only the skipped option ROM.
RSL_STATUS _RslVerifyFlash(RSL_DEVICE* device, uint32_t kind, const uint8_t* data, uint32_t size,
                           uint32_t bankOffset, RSL_PRESERVE_RECORD* exclude, uint32_t count,
                           void (*progress)(uint32_t));
// size: words for RSL_IMAGE_WORDS, bytes otherwise.
RSL_STATUS _RslVerifyEeprom(void* adapter, uint32_t kind, const uint8_t* data, uint32_t size,
                            uint32_t bankOffset, const RSL_PRESERVE_RECORD* exclude, uint32_t count,
                            void (*progress)(uint32_t));
RSL_STATUS _RslVerifyPhyNvm(void* adapter, uint32_t kind, const uint8_t* data, uint32_t size,
                            uint32_t bankOffset, void (*progress)(uint32_t));
RSL_STATUS _RslVerifyPineGateConfig(void* adapter, uint32_t kind, const uint8_t* data,
                                    uint32_t size, uint32_t bankOffset, void (*progress)(uint32_t));
RSL_STATUS _RslVerifyOrom(void* adapter, const uint8_t* image, uint32_t size,
                          void (*progress)(uint32_t));
// The VPD fields the map lists for overwriting, in every VPD area of the image, against the
// device's VPD: 0, 8, 103, 111, 113, 115 or a copy step's status.
RSL_STATUS _RslVerifyVpd(RSL_DEVICE* device, const RslList* map, const RSL_NVM_IMAGE* image);
RSL_STATUS _RslVerifyVpdField(const VPDImage* device, const VPDImage* image, uint32_t kind,
                              const char* keyword);
const char* _RslGetFlashModuleName(uint32_t module);
// The progress rule of the comparisons over `total` items: after item i the callback is given
// (i + 1) * 100 / total when i is the last item, or for at least 100 items when i is a multiple
// of total / 100, or for fewer when i * 100 is a multiple of total.
void _RslReportProgress(void (*progress)(uint32_t), uint64_t i, uint64_t total);

// ---- Backup ------------------------------------------------------------------------------------

// The device's EEPROM, flash, option ROM and PHY NVM as files in a directory named by its MAC
// address under the package directory: 0, 3 (MAC address unreadable) or 22.
RSL_STATUS _RslBackupDeviceContent(RSL_DEVICE* device);
RSL_STATUS _RslBackupEeprom(void* adapter, const char* path);
RSL_STATUS _RslBackupFlash(void* adapter, const char* path);
RSL_STATUS _RslBackupFlb(void* adapter, const char* path);
RSL_STATUS _RslBackupPhyNvm(void* adapter, const char* path);

// ---- Inventory reports -----------------------------------------------------------------------

enum : uint32_t {
    RSL_INVENTORY_TEXT = 0,
    RSL_INVENTORY_XML = 1,
    RSL_INVENTORY_XML_CUSTOM1 = 2,  // the discovery XML
    RSL_INVENTORY_XML_CUSTOM3 = 3,
};
// The writer's status; 1 for an unknown format.
RSL_STATUS RslLogInventory(const RslList* devices, const RslList* failed,
                           uint8_t nextUpdateAvailable, const char* path, uint32_t format);
// Info lines of every device (identity, addresses, versions, module states and what an update
// would write): 0, or 8 when a device's branding or identity cannot be read (the devices before
// it have been written).
RSL_STATUS _RslLogInventoryText(const RslList* devices);
// The XML result file (DeviceInventory while RslUpdatePhase is 0, DeviceUpdate after), the two
// lists merged by location, the failed devices with a fail status; an empty path writes to the
// standard output. 0, or 4 (file or list failure).
RSL_STATUS _RslLogInventoryXml(const RslList* devices, const RslList* failed,
                               uint8_t nextUpdateAvailable, const char* path);
// One Instance element; an accessible device's updated NVM, EEPROM or platform image raises the
// reboot byte (reset type 5, unless a power cycle is already required) or the power-cycle byte
// (reset type 7).
void _RslLogInventoryXmlForDevice(std::FILE* file, const RSL_DEVICE* device, uint8_t accessible,
                                  uint8_t* reboot, uint8_t* powerCycle);
// NIC partitioning of a 40 GbE port: 0 none, 1 enabled, 2 enabled with eight functions per
// port; 0 for every other MAC type. 0 or the failing step's status (8 for the word's read).
RSL_STATUS _RslGetNParStatus(const RSL_DEVICE* device, uint8_t* status);
// The function number the XML shows (with eight functions per port the device number counts
// too) and the highest at the device's bus and device: 0, 8 or the partitioning check's status.
RSL_STATUS _RslGetPciFunction(const RSL_DEVICE* device, uint32_t* function);
RSL_STATUS _RslGetMaxPciFunction(const RSL_DEVICE* device, uint32_t* function);
// "No config file entry", "Update Required" or "Update Not Available" for a module (0 or 1 the
// EEPROM, 2 the NVM, 3 the option ROM, 4 the platform image, 5 the PHY NVM), "Unrecognized
// module" for another index.
const char* _RslGetModuleUpdateText(const RSL_DEVICE* device, uint32_t index);
// "Not set", "Valid" or "Corrupted".
const char* _RslGetVpdStatusText(const RSL_DEVICE* device);
// The family's NVM version text in the form of the MAC type ("%d.%02d", or its first five
// characters), a single blank when there is none; text holds at least 21 characters.
void _RslGetNvmVersionText(void* adapter, char* text);
