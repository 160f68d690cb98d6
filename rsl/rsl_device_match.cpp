// Configuration matching, validation and merge: each device is paired with the configuration
// section that describes it (from the configuration file or from a discovery file read back),
// the section is checked against the package's image files and the adapter, and its values are
// copied into the device record under merge flags that let a second configuration change only
// what its caller may change.
//
// A discovery file's actions are its caller's choice: a module it asks to write (upgrade,
// downgrade or rewrite) is written. Only an option-ROM downgrade that the configuration does not
// permit is refused, and then for that device alone.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "platform/win/device_names.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_image_check.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_markup.h"
#include "rsl/rsl_orom.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrimagetype.h"
#include "xvr/xvrstatus.h"

namespace {

const char kUnit[] = "rsl_device";

constexpr uint32_t kBrandingSize = 1024;
constexpr uint32_t kDoubleRebootFeatures = 0x3F;
constexpr uint32_t kNvmEtrackByte = 0x54;
constexpr uint32_t kPhyIdWord = 0x1A;
constexpr uint32_t kPlatformModule = 19;
constexpr uint32_t kMaxOromType = XVR_TYPE_COUNT - 1;

// Allowed (MAC type, EEPLAYOUT) pairs.
struct LayoutPair {
    uint32_t macType;
    uint32_t layout;
};
constexpr LayoutPair kLayouts[] = {
    {GQB_LIB_FELKU, 1},
    {GQB_LIB_FELME, 2},
    {GQB_LIB_TELVA, 3},
    {GQB_LIB_TELVA, 4},
    {GQB_LIB_TELVO, 3},
    {GQB_LIB_TELVO, 4},
    {GQB_LIB_SABRI, 5},
    {TENX_CORE_MAC_TYPE_TARKE, 8},
    {TENX_CORE_MAC_TYPE_YIMDA, 6},
    {TENX_CORE_MAC_TYPE_YORVA, 7},
    {TENX_CORE_MAC_TYPE_YORVAEM_X, 7},
    {TENX_CORE_MAC_TYPE_YORVAEM_A, 7},
    {FTY_CORE_MAC_TYPE_ZORVA, 9},
};
constexpr uint32_t kHicrMacTypes[] = {GQB_LIB_FELKU,
                                      GQB_LIB_FELME,
                                      GQB_LIB_TELVA,
                                      GQB_LIB_TELVO,
                                      TENX_CORE_MAC_TYPE_TARKE,
                                      TENX_CORE_MAC_TYPE_YIMDA,
                                      TENX_CORE_MAC_TYPE_YORVA};

// Option-ROM image types the section names by keyword, with the keyword's index among the
// section's option-ROM versions (PXE, EFI, EFI_IA64, ISCSI, FCOE, SMCLP, OCD, EFI_FCOE, FCODE).
struct OromKeyword {
    uint32_t type;
    uint32_t index;
};
constexpr OromKeyword kOromKeywords[] = {
    {1, 0}, {2, 5}, {3, 3}, {5, 4}, {7, 1}, {8, 2}, {11, 6}, {17, 7}, {19, 8}, {13, 5},
};
constexpr uint32_t kOromTypeCountInList = 9;  // the first nine rows are listed by the merge

constexpr int32_t kNoSlot = -1;
int32_t OromSlot(uint32_t type) {
    switch (type) {
        case 1:
            return 2;
        case 2:
            return 0;
        case 3:
            return 1;
        case 4:
            return 11;
        case 5:
            return 4;
        case 6:
            return 7;
        case 7:
            return 3;
        case 8:
            return 8;
        case 11:
            return 9;
        case 13:
            return 10;
        case 14:
            return 12;
        case 17:
            return 15;
        case 19:
            return 16;
        default:
            return kNoSlot;
    }
}

const OromKeyword* KeywordOf(uint32_t type) {
    for (const OromKeyword& k : kOromKeywords)
        if (k.type == type) return &k;
    return nullptr;
}

bool IsSet(const uint8_t v[4]) {
    return (v[0] | v[1] | v[2] | v[3]) != 0;
}

bool IsAny(const uint8_t v[4]) {
    return v[0] == 0xFF && v[1] == 0xFF && v[2] == 0xFF && v[3] == 0xFF;
}

void CopyVersion(uint8_t to[4], const RSL_OROM_VERSION& v) {
    to[0] = v.Major, to[1] = v.Minor, to[2] = v.Build, to[3] = v.Reserved;
}

uint32_t CivdMajor(uint32_t v) {
    return v >> 24;
}
uint32_t CivdBuild(uint32_t v) {
    return (v >> 8) & 0xFFFF;
}
uint32_t CivdPatch(uint32_t v) {
    return v & 0xFF;
}

void Branding(const RSL_DEVICE* d, char* buffer) {
    if (_RslGetDeviceBrandingString(d, buffer, kBrandingSize) != 0) buffer[0] = '\0';
    buffer[kBrandingSize - 1] = '\0';
}

constexpr uint32_t kFtyBankBytes = 0x10000;

bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

// The device's NVM image in a handle of the kind its flash calls for: the two Shadow RAM banks
// when the flash has module 0, flash bytes otherwise.
RSL_STATUS ReadNvmImage(void* adapter, const char* path, uint8_t** buffer, RSL_NVM_IMAGE* image) {
    uint32_t size = 0;
    RSL_STATUS status = _RslReadImageBuffer(adapter, path, RSL_IMAGE_KIND_NVM, buffer, &size);
    if (status != RSL_STATUS_SUCCESS) return status;
    uint32_t kind = PaxIsFlashModuleSupported(adapter, 0) || _RslIsFtyWithoutValidBank(adapter)
                        ? RSL_IMAGE_SHADOW_RAM
                        : RSL_IMAGE_BYTES;
    status = _RslInitializeImageHandle(adapter, kind, *buffer, size, image);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslInitializeImageHandle error", status);
        PaxFreeAllocatedMemory(*buffer, kUnit, __LINE__);
        *buffer = nullptr;
    }
    return status;
}

// ---- Files the package names ------------------------------------------------------------------

// A package may share images between its product directories (`..\common\nvm.bin`): such a
// name is read like any other, and the file must exist. What is refused is a name that is no
// file of the machine's drive at all: a drive or an alternate data stream (a ':' in the name)
// and the reserved device names (CON, NUL, COM1, ...), which a read would open as a device.
//
// True when a path names a file of the drive: the package directory (when `withPackage`)
// followed by a name without drive, stream or device part. An empty path names no file.
bool NamesDriveFile(const char* path, bool withPackage) {
    if (!Named(path)) return true;
    const char* name = path;
    if (withPackage) {
        const char* package = RslGetStaticArchivePath();
        size_t n = std::strlen(package);
        if (std::strncmp(path, package, n) != 0) return false;
        name = path + n;
    }
    if (name[0] == '\0') return false;
    if (std::strchr(name, ':') != nullptr) return false;
    return !plat::NamesDevice(std::string_view(name));
}

RSL_STATUS CheckPackagePaths(const RSL_CONFIG_DEVICE* s) {
    std::vector<const char*> paths = {s->NvmImageFile,       s->EepromImageFile,
                                      s->OromImageFile,      s->PlatformImageFile,
                                      s->EepromSettingsFile, s->EepromMapFile};
    for (RslListItem* i = RslListGetFirstItem(&s->PhyImageList); i != nullptr;
         i = RslListGetNextItem(i))
        paths.push_back(static_cast<const RSL_PHY_IMAGE_ITEM*>(RslListGetItemData(i))->FileName);
    for (RslListItem* i = RslListGetFirstItem(&s->PhyHashList); i != nullptr;
         i = RslListGetNextItem(i))
        paths.push_back(static_cast<const RSL_PHY_HASH_ITEM*>(RslListGetItemData(i))->FileName);
    for (const char* path : paths) {
        if (NamesDriveFile(path, true)) continue;
        RslDebugPrint(RSL_LEVEL_ERROR, "File name is not a file of the drive [%s]\n", path);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    // PHY VERSION names its file as written; it is found from the package directory too.
    for (RslListItem* i = RslListGetFirstItem(&s->PhyVersionList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const char* name =
            static_cast<const RSL_PHY_VERSION_ITEM*>(RslListGetItemData(i))->FileName;
        if (NamesDriveFile(name, false)) continue;
        RslDebugPrint(RSL_LEVEL_ERROR, "File name is not a file of the drive [%s]\n", name);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

// The package path of a PHY VERSION item's file name.
void PhyVersionPath(const RSL_PHY_VERSION_ITEM* item, char* path) {
    RslMakeArchivePath(item->FileName, path, RSL_MAX_PATH);
}

// ---- The option-ROM downgrade of a discovery file ----------------------------------------------

// A discovery file carries the option ROM's installed combined-image version: an older image
// needs the configuration's permission (the section's, or under the merge flag that keeps it,
// the device's from the configuration file).
bool OromDowngradeForbidden(const RSL_DEVICE* d, const RSL_CONFIG_DEVICE* s, uint32_t flags) {
    bool permitted = (flags & RSL_MERGE_KEEP_OROM_DOWNGRADE) != 0 ? d->OromDowngrade != 0
                                                                  : s->OromDowngrade != 0;
    if (s->DeviceOromCombinedVersion <= s->OromCombinedVersion || permitted) return false;
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "OROM downgrade forbidden [config CIVD: 0x%X, image CIVD: 0x%X]\n",
                  s->OromCombinedVersion, s->DeviceOromCombinedVersion);
    return true;
}

}  // namespace

// ---- Helpers of the later steps that validation uses -----------------------------------------

uint32_t _RslGetETrackIdFromImage(const PaxDeviceLocation* location, const uint16_t* words,
                                  uint32_t count) {
    auto word = [&](uint32_t i) -> uint32_t {
        return words != nullptr && i < count ? words[i] : 0;
    };
    int module = -1;
    for (int m : {0, 3, 5}) {
        if (PaxModuleIsDeviceSupported(location, static_cast<uint32_t>(m))) {
            module = m;
            break;
        }
    }
    if (module < 0) return 0;
    uint32_t base = module == 0 ? 0x42 : 0x2D;
    uint32_t low = word(base), high = word(base + 1);
    if ((high & 0xF000) == 0x8000) return high << 16 | low;
    if (module != 5 && (high & 0x8000) == 0) return low << 16 | high;
    return 0;
}

const char* _RslGetOromTypeName(uint32_t type) {
    static const char* const kNames[] = {"NONE",
                                         "PXE",
                                         "SMCLP",
                                         "ISCSI",
                                         "ISCSI_SETUP",
                                         "FCOE",
                                         "EFI",
                                         "EFI",
                                         "EFI_IA64",
                                         "CIVD",
                                         "COMBO_RULES",
                                         "OCD",
                                         "NVM",
                                         "CLP_LOADER",
                                         "IMAGE_SHARED_40G",
                                         "IMAGE_SHARED_10G",
                                         "IMAGE_SHARED_1G",
                                         "EFI_FCOE",
                                         nullptr,
                                         "FCODE"};
    if (type < std::size(kNames) && kNames[type] != nullptr) return kNames[type];
    return "Unknown image type";
}

RSL_STATUS _RslCreatePineGateConfigImage(RSL_DEVICE* device, RSL_NVM_IMAGE* image) {
    if (device == nullptr || image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    uint8_t* file = nullptr;
    uint32_t size = 0;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, device->PlatformImageFile, RSL_IMAGE_KIND_NVM, &file, &size);
    if (status != RSL_STATUS_SUCCESS) return status;
    const void* module = nullptr;
    uint32_t moduleSize = 0;
    if (PaxGetModuleFromComboImage(adapter, kPlatformModule, file, size, &module, &moduleSize) !=
            PAX_SUCCESS ||
        module == nullptr) {
        RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
        PaxFreeAllocatedMemory(file, kUnit, __LINE__);
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    auto* copy =
        static_cast<uint8_t*>(PaxAllocateMemory(moduleSize == 0 ? 1 : moduleSize, kUnit, __LINE__));
    if (copy == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        PaxFreeAllocatedMemory(file, kUnit, __LINE__);
        return RSL_STATUS_NO_MEMORY;
    }
    std::memcpy(copy, module, moduleSize);
    PaxFreeAllocatedMemory(file, kUnit, __LINE__);
    *image = {RSL_IMAGE_BYTES, copy, moduleSize, 0};
    return RSL_STATUS_SUCCESS;
}

// ---- Matching ----------------------------------------------------------------------------------

RSL_STATUS _RslMatchDevice(const RSL_DEVICE* device, const RSL_CONFIG_DEVICE* section) {
    const PaxDeviceLocation* location = _RslGetDeviceLocation(device);
    PAX_DEVICE ids = {};
    if (location == nullptr || section == nullptr ||
        PaxGetDeviceInformation(*location, &ids) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetVendorInformation error", RSL_STATUS_NO_MATCH);
        return RSL_STATUS_NO_MATCH;
    }
    uint32_t word = _RslGetDeviceLocationWord(device);
    bool anyPlace =
        section->BusNumber == RSL_CONFIG_ANY_BUS && section->DeviceNumber == RSL_CONFIG_ANY_DEVICE;
    // A section that names its adapter's place (a discovery file) names its segment too.
    bool samePlace = section->BusNumber == PaxLocationBus(word) &&
                     section->DeviceNumber == PaxLocationDevice(word) &&
                     section->PciSegment == PaxLocationSegment(word);
    bool base =
        ids.VendorId == section->VendorId && ids.DeviceId == section->DeviceId &&
        (section->Revision == RSL_CONFIG_ANY_REVISION || section->Revision == ids.RevisionId) &&
        (anyPlace || samePlace);
    if (!base) return RSL_STATUS_NO_MATCH;
    bool subsystem =
        ids.SubsystemVendorId == section->SubVendorId && ids.SubsystemId == section->SubDeviceId;
    if (section->ReplacedCount == 0)
        return subsystem ? RSL_STATUS_PARTIAL_MATCH : RSL_STATUS_NO_MATCH;
    if (!subsystem && (section->SubVendorId != 0 || section->SubDeviceId != 0))
        return RSL_STATUS_NO_MATCH;
    uint32_t eTrack = 0;
    if (PaxReadETrackId(_RslGetDeviceAdapter(device), &eTrack) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadETrackId error", RSL_STATUS_NO_MATCH);
        return RSL_STATUS_NO_MATCH;
    }
    for (uint32_t i = 0; i < section->ReplacedCount && i < RSL_CONFIG_MAX_REPLACES; ++i)
        if (section->ReplacedETrackIds[i] == eTrack) return RSL_STATUS_FULL_MATCH;
    return RSL_STATUS_NO_MATCH;
}

// ---- Validation --------------------------------------------------------------------------------

namespace {

RSL_STATUS CheckEtrack(RSL_CONFIG_DEVICE* s, uint32_t image, const char* what) {
    if (s->ETrackId == 0) {
        s->ETrackId = image;
        return RSL_STATUS_SUCCESS;
    }
    if (s->ETrackId == image) return RSL_STATUS_SUCCESS;
    RslDebugPrint(
        RSL_LEVEL_ERROR,
        "Config file ETrackId doesn't match %s image version [config: 0x%X, image: 0x%X]\n", what,
        s->ETrackId, image);
    return RSL_STATUS_CONFIG_FILE_ERROR;
}

// limit: the longest the file can be (0: no limit), the bound of an image of `kind`, so that a
// file far longer than any image of its kind is refused before it is read for its digest.
RSL_STATUS CheckHash(const char* path, const char* hash, const char* message, uint32_t limit = 0,
                     uint32_t kind = RSL_IMAGE_KIND_NVM) {
    if (!Named(path) || !Named(hash)) return RSL_STATUS_SUCCESS;
    RSL_STATUS status = _RslVerifyFileShaHashWithin(path, hash, limit, kind);
    if (status != RSL_STATUS_SUCCESS) RslDebugPrint(RSL_LEVEL_ERROR, "%s", message);
    return status;
}

bool MustOpen(const char* path, const char* format) {
    if (RslFileExists(path) == 1) return true;
    RslDebugPrint(RSL_LEVEL_ERROR, format, path);
    return false;
}

// A package image that opens but cannot be read as the image its keyword names (damaged, cut,
// without a valid Shadow RAM bank) stops the pass: name the file, so that the user knows which
// image of the package to replace.
// Whatever the reader found wrong, it is one failure, with one result (200): an image that the
// handle of this adapter's NVM cannot take (107, of another layout or size) is no more a
// "named image that does not fit" of a full flash (3) than a file of another format is.
RSL_STATUS RefuseUnreadable(const char* kind, const char* path, RSL_STATUS status) {
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Can't read %s image file [%s]: it is damaged or not an image for this "
                  "adapter [0x%X]\n",
                  kind, path, status);
    return status == RSL_STATUS_IMAGE_DOES_NOT_FIT ? RSL_STATUS_INVALID_IMAGE : status;
}

// An adapter whose memory answers no read, named with its location, where its image would be
// refused as damaged or as another adapter's, or the configuration file blamed: the user is not
// sent to replace a good package. The result is the device access failure that reading its
// eTrack id would end the pass with.
RSL_STATUS RefuseSilentAdapter(RSL_DEVICE* device, const char* deviceName, const char* memory,
                               const char* kind, const char* path) {
    const uint32_t at = _RslGetDeviceLocationWord(device);
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Can't read the %s of device '%s' at %s: the adapter's %s does not answer, so "
                  "%s image file [%s] cannot be checked against it\n",
                  memory, deviceName,
                  RslFormatLocation(PaxLocationSegment(at), PaxLocationBus(at),
                                    PaxLocationDevice(at), PaxLocationFunction(at))
                      .text,
                  kind, kind, path);
    return RSL_STATUS_DEVICE_ACCESS_ERROR;
}

}  // namespace

RSL_STATUS _RslValidateEepromConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section) {
    if (!Named(section->EepromImageFile)) return RSL_STATUS_SUCCESS;
    if (_RslGetDeviceEepromKind(device) != 1) {
        RslDebugPrint(RSL_LEVEL_ERROR, "EEPROM image is not allowed for device '%s'\n",
                      section->DeviceName);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (!MustOpen(section->EepromImageFile, "Can't open EEPROM image file [%s]\n"))
        return RSL_STATUS_CONFIG_FILE_ERROR;
    // The image is held to the adapter's EEPROM size, and an EEPROM that answers no read has
    // no size but the last guess of its detection.
    uint16_t first = 0;
    if (PaxReadEeprom16(_RslGetDeviceAdapter(device), 0, &first) != PAX_SUCCESS)
        return RefuseSilentAdapter(device, section->DeviceName, "EEPROM", "EEPROM",
                                   section->EepromImageFile);
    uint8_t* words = nullptr;
    uint32_t size = 0;
    RSL_STATUS status = _RslReadImageBuffer(_RslGetDeviceAdapter(device), section->EepromImageFile,
                                            RSL_IMAGE_KIND_EEPROM, &words, &size);
    if (status != RSL_STATUS_SUCCESS)
        return RefuseUnreadable("EEPROM", section->EepromImageFile, status);
    std::vector<uint16_t> image(size / 2);
    if (!image.empty()) std::memcpy(image.data(), words, image.size() * 2);
    PaxFreeAllocatedMemory(words, kUnit, __LINE__);
    status = _RslCheckEepromImageForDevice(_RslGetDeviceAdapter(device), section->EepromImageFile,
                                           image.data(), static_cast<uint32_t>(image.size()));
    if (status != RSL_STATUS_SUCCESS) return status;
    uint32_t eTrack = _RslGetETrackIdFromImage(_RslGetDeviceLocation(device), image.data(),
                                               static_cast<uint32_t>(image.size()));
    if (eTrack == 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Cannot determine ETrackId value.\n");
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    return CheckEtrack(section, eTrack, "EEPROM");
}

RSL_STATUS _RslValidateNvmConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section) {
    if (!Named(section->NvmImageFile)) return RSL_STATUS_SUCCESS;
    if (_RslHasFlashNvm(device) == 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "NVM image is not allowed for device '%s'\n",
                      section->DeviceName);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (!MustOpen(section->NvmImageFile, "Can't open NVM image file [%s]\n"))
        return RSL_STATUS_CONFIG_FILE_ERROR;
    void* adapter = _RslGetDeviceAdapter(device);
    // Whether the flash has its Shadow RAM module is asked of the adapter's own NVM, and the
    // 40 GbE family has that module in every layout: "no" there means its NVM could not be
    // read (another agent holds the NVM resource). Taken as an answer, the image would be
    // read by the layout of a family without that module and its eTrack id taken from bytes
    // that hold none.
    if (_RslIsFtyDevice(adapter) && !_RslIsFtyWithoutValidBank(adapter) &&
        !PaxIsFlashModuleSupported(adapter, 0))
        return RefuseSilentAdapter(device, section->DeviceName, "flash", "NVM",
                                   section->NvmImageFile);
    uint8_t* buffer = nullptr;
    RSL_NVM_IMAGE image = {};
    RSL_STATUS status = ReadNvmImage(adapter, section->NvmImageFile, &buffer, &image);
    if (status != RSL_STATUS_SUCCESS) return RefuseUnreadable("NVM", section->NvmImageFile, status);
    status = _RslCheckNvmImageForDevice(adapter, section->NvmImageFile, image.Data, image.Size);
    if (status != RSL_STATUS_SUCCESS) {
        PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
        return status == RSL_STATUS_INVALID_IMAGE
                   ? RefuseUnreadable("NVM", section->NvmImageFile, status)
                   : status;
    }
    uint32_t eTrack = 0;
    const bool withoutBank = _RslIsFtyWithoutValidBank(adapter);
    if (PaxIsFlashModuleSupported(adapter, 0) || withoutBank) {
        const void* module = nullptr;
        uint32_t moduleSize = 0;
        if (withoutBank) {
            // The image's valid bank, found when its handle was made.
            module = image.Data + image.BankOffset;
            moduleSize = image.Size - image.BankOffset < kFtyBankBytes
                             ? image.Size - image.BankOffset
                             : kFtyBankBytes;
        } else if (PaxGetModuleFromComboImage(adapter, 0, image.Data, image.Size, &module,
                                              &moduleSize) != PAX_SUCCESS ||
                   module == nullptr) {
            RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", RSL_STATUS_FILE_ERROR);
            PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
            return RefuseUnreadable("NVM", section->NvmImageFile, RSL_STATUS_FILE_ERROR);
        }
        std::vector<uint16_t> words(moduleSize / 2);
        const auto* bytes = static_cast<const uint8_t*>(module);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        eTrack = _RslGetETrackIdFromImage(_RslGetDeviceLocation(device), words.data(),
                                          static_cast<uint32_t>(words.size()));
        if (eTrack == 0) {
            PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
            RslDebugPrint(RSL_LEVEL_ERROR, "Cannot determine ETrackId value.\n");
            return RSL_STATUS_REPLACES_FORMAT;
        }
    } else {
        // The eTrack id is stored little-endian, as the adapter reads it from its flash.
        status = _RslGetImageValue32(&image, kNvmEtrackByte, &eTrack);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue32 error", status);
            PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
            return status;
        }
        eTrack = __builtin_bswap32(eTrack);
    }
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return CheckEtrack(section, eTrack, "NVM");
}

RSL_STATUS _RslGetOromVersionPair(const RSL_CONFIG_DEVICE* section, uint32_t type,
                                  const uint8_t imageVersions[][4], uint8_t imageVersion[4],
                                  uint8_t configuredVersion[4]) {
    const OromKeyword* keyword = KeywordOf(type);
    int32_t slot = OromSlot(type);
    if (keyword == nullptr || slot == kNoSlot) return RSL_STATUS_BAD_ARGUMENT;
    std::memcpy(imageVersion, imageVersions[slot], 4);
    CopyVersion(configuredVersion, section->OromImageVersions[keyword->index]);
    bool hasLoader = IsSet(imageVersions[OromSlot(XVR_TYPE_CLP_LOADER)]);
    // SMCLP names the CLP image, or the CLP loader when the file carries one.
    if ((type == XVR_TYPE_CLP && hasLoader) || (type == XVR_TYPE_CLP_LOADER && !hasLoader))
        std::memset(configuredVersion, 0, 4);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslVerifyComboTypes(void* adapter, const void* flb, uint32_t size,
                                const uint32_t* types) {
    XVR_DEVICE_ID id = {};
    if (XvrGet4PartDeviceId(adapter, &id) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGet4PartDeviceId error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    XVR_IMAGE_TYPE_LIST requested = {};
    for (uint32_t i = 0; i < XVR_TYPE_LIST_ROOM && types[i] != 0; ++i)
        requested.Types[i] = types[i];
    if (XvrIsComboImageSupported(&id, flb, size, &requested)) return RSL_STATUS_SUCCESS;
    auto line = [](const uint32_t* list, bool allowed) {
        RslDebugPrint(RSL_LEVEL_PLAIN, "\t");
        for (uint32_t i = 0; i < XVR_TYPE_LIST_ROOM && list[i] != 0; ++i) {
            uint32_t t = list[i];
            if (allowed && (t == XVR_TYPE_ISCSI_SETUP || t == XVR_TYPE_40G)) continue;
            RslDebugPrint(
                RSL_LEVEL_PLAIN, " %s",
                _RslGetOromTypeName(allowed && t == XVR_TYPE_CLP_LOADER ? XVR_TYPE_CLP : t));
        }
        RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
    };
    RslDebugPrint(RSL_LEVEL_INFO, "Unsupported OROM Combo Image\n");
    line(requested.Types, false);
    constexpr uint32_t kCapacity = 64;
    std::vector<XVR_IMAGE_TYPE_LIST> allowed(kCapacity);
    uint32_t count = kCapacity;
    if (XvrGetAllowedImageTypesFromFlb(&id, flb, size, allowed.data(), &count) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetAllowedImageTypesFromFlb error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    if (count == 0) {
        RslDebugPrint(RSL_LEVEL_WARNING, "No allowed OROM Combo Image.\n");
    } else {
        RslDebugPrint(RSL_LEVEL_INFO, "Allowed OROM Combo Images:\n");
        for (uint32_t i = 0; i < count && i < kCapacity; ++i) line(allowed[i].Types, true);
    }
    return RSL_STATUS_CONFIG_FILE_ERROR;
}

RSL_STATUS _RslValidateOromConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section,
                                        uint32_t flags) {
    if (!Named(section->OromImageFile)) return RSL_STATUS_SUCCESS;
    if (_RslHasOrom(device) == 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "OROM image is not allowed for device '%s'\n",
                      section->DeviceName);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (!MustOpen(section->OromImageFile, "Can't open OROM image file [%s]\n"))
        return RSL_STATUS_CONFIG_FILE_ERROR;
    void* adapter = _RslGetDeviceAdapter(device);
    // An option ROM goes into the adapter's flash, and what bounds the FLB file is what that
    // flash and the PHY NVM can hold. An adapter without flash (the EEPROM-only ports) has no
    // place for it at all: its update could only fail, and the file, however long, would be
    // read whole first. It is refused unread, as an NVM image is on such an adapter.
    if (_RslImageLimit(adapter, RSL_IMAGE_KIND_FLB_FILE) == 0) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "OROM image is not allowed for device '%s': the adapter has no flash to "
                      "hold an option ROM, and its OROM image file [%s] is not read\n",
                      section->DeviceName, section->OromImageFile);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    RSL_STATUS status = CheckHash(
        section->OromImageFile, section->OromHash, "SHA hashes don't match for OROM image.\n",
        _RslImageLimit(adapter, RSL_IMAGE_KIND_FLB_FILE), RSL_IMAGE_KIND_FLB_FILE);
    if (status != RSL_STATUS_SUCCESS) return status;
    uint8_t* flb = nullptr;
    uint32_t size = 0;
    status = _RslReadImageBuffer(adapter, section->OromImageFile, RSL_IMAGE_KIND_OPTION_ROM, &flb,
                                 &size);
    if (status != RSL_STATUS_SUCCESS) return status;
    uint8_t record[XVR_CIVD_RECORD_SIZE] = {};
    if (XvrGetCivdFromFlb(flb, size, record) != PAX_SUCCESS) {
        std::memset(record, 0, sizeof(record));
        if (section->OromCombinedVersion != 0)
            RSL_TRACE(kUnit, "XvrGetCivdFromFlb error", RSL_STATUS_CONFIG_FILE_ERROR);
    }
    uint32_t imageCivd = static_cast<uint32_t>(record[5]) | static_cast<uint32_t>(record[6]) << 8 |
                         static_cast<uint32_t>(record[7]) << 16 |
                         static_cast<uint32_t>(record[8]) << 24;
    auto done = [&](RSL_STATUS result) {
        PaxFreeAllocatedMemory(flb, kUnit, __LINE__);
        return result == RSL_STATUS_BAD_ARGUMENT ? RSL_STATUS_SUCCESS : result;
    };
    if (imageCivd == 0 && section->OromCombinedVersion != 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Cannot determine CIVD value.\n");
        return done(RSL_STATUS_CONFIG_FILE_ERROR);
    }
    if (section->OromCombinedVersion == 0) {
        section->OromCombinedVersion = imageCivd;
    } else if (section->OromCombinedVersion != imageCivd) {
        uint32_t c = section->OromCombinedVersion;
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Config file CIVD doesn't match FLB image version [config: %d.%d.%d, image: "
                      "%d.%d.%d]\n",
                      CivdMajor(c), CivdBuild(c), CivdPatch(c), CivdMajor(imageCivd),
                      CivdBuild(imageCivd), CivdPatch(imageCivd));
        return done(RSL_STATUS_CONFIG_FILE_ERROR);
    }
    if (OromDowngradeForbidden(device, section, flags)) return done(RSL_STATUS_CONFIG_FILE_ERROR);
    XVR_OROM_VERSIONS versions = {};
    if (XvrGetVersionsFromFlb(adapter, flb, size, &versions) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetVersionsFromFlb error", RSL_STATUS_FILE_ERROR);
        status = RSL_STATUS_FILE_ERROR;
        std::memset(&versions, 0, sizeof(versions));
    }
    if ((flags & RSL_MERGE_SKIP_COMBO_CHECK) == 0) {
        uint32_t types[XVR_TYPE_LIST_SLOTS] = {};
        uint32_t n = 0;
        for (uint32_t type = 0; type <= kMaxOromType; ++type) {
            uint8_t image[4], configured[4];
            if (_RslGetOromVersionPair(section, type, versions.Slot, image, configured) !=
                    RSL_STATUS_SUCCESS ||
                !IsSet(configured))
                continue;
            uint32_t counted = type == XVR_TYPE_CLP_LOADER ? XVR_TYPE_CLP : type;
            bool listed = false;
            for (uint32_t i = 0; i < n; ++i) listed = listed || types[i] == counted;
            if (!listed && n < XVR_TYPE_LIST_ROOM) types[n++] = counted;
        }
        if (n == 0) {
            RslDebugPrint(RSL_LEVEL_INFO, "OROM will be updated with current combo image set.\n");
            uint32_t area = 0;
            PaxStatus got = XvrGetMaximumOpRomSize(adapter, &area);
            if (got != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "XvrGetMaximumOpRomSize error", got);
                if (got == XVR_NO_OPTION_ROM_AREA) RslDebugPrint(RSL_LEVEL_INFO, "No Option ROM\n");
                return done(status);
            }
            uint8_t* orom = nullptr;
            uint32_t oromSize = 0;
            RSL_STATUS read = _RslReadOromImage(adapter, &orom, &oromSize);
            if (read != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslReadOromImage error", read);
                PaxFreeAllocatedMemory(orom, kUnit, __LINE__);
                return done(status);
            }
            XVR_IMAGE_TYPE_LIST fromFlash = {};
            got = XvrGetImageTypeFromOprom(orom, oromSize, &fromFlash);
            PaxFreeAllocatedMemory(orom, kUnit, __LINE__);
            if (got != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "XvrGetImageTypeFromOprom error", got);
                return done(status);
            }
            for (uint32_t i = 0; i < XVR_TYPE_LIST_ROOM; ++i) types[i] = fromFlash.Types[i];
        }
        RSL_STATUS combo = _RslVerifyComboTypes(adapter, flb, size, types);
        if (combo != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslVerifyComboTypes error", combo);
            return done(combo);
        }
    }
    for (uint32_t type = 0; type <= kMaxOromType; ++type) {
        uint8_t image[4], configured[4];
        if (_RslGetOromVersionPair(section, type, versions.Slot, image, configured) !=
                RSL_STATUS_SUCCESS ||
            !IsSet(configured))
            continue;
        if (IsAny(configured)) {
            if (IsSet(image)) {
                RSL_OROM_VERSION& v = section->OromImageVersions[KeywordOf(type)->index];
                v = {image[0], image[1], image[2], image[3]};
            }
            continue;
        }
        if (!IsSet(image)) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Config file OROM version does not match FLB version [%s: config: "
                          "%d.%d.%d.%d, FLB: invalid]\n",
                          _RslGetOromTypeName(type), configured[0], configured[1], configured[2],
                          configured[3]);
            return done(RSL_STATUS_CONFIG_FILE_ERROR);
        }
        if (std::memcmp(image, configured, 4) != 0) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Config file OROM version does not match FLB version [%s: config: "
                          "%d.%d.%d.%d, FLB: %d.%d.%d.%d]\n",
                          _RslGetOromTypeName(type), configured[0], configured[1], configured[2],
                          configured[3], image[0], image[1], image[2], image[3]);
            return done(RSL_STATUS_CONFIG_FILE_ERROR);
        }
    }
    return done(status);
}

RSL_STATUS _RslValidatePhynvmConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section) {
    if (RslListGetSize(&section->PhyImageList) != 0 &&
        PaxGetPhyNvmType(_RslGetDeviceAdapter(device)) == 0) {
        RslDebugPrint(RSL_LEVEL_ERROR, "No support for PHY NVM update for device '%s'.\n",
                      section->DeviceName);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    const char* kCannotOpen = "Can't open PHY NVM image file [%s]\n";
    for (RslListItem* i = RslListGetFirstItem(&section->PhyImageList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const auto* item = static_cast<const RSL_PHY_IMAGE_ITEM*>(RslListGetItemData(i));
        if (!MustOpen(item->FileName, kCannotOpen)) return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    for (RslListItem* i = RslListGetFirstItem(&section->PhyHashList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const auto* item = static_cast<const RSL_PHY_HASH_ITEM*>(RslListGetItemData(i));
        if (!MustOpen(item->FileName, kCannotOpen)) return RSL_STATUS_CONFIG_FILE_ERROR;
        // A binary image or an FLB file: the bound of the longer, the FLB file's.
        RSL_STATUS status =
            CheckHash(item->FileName, item->Hash, "SHA hashes don't match for PHY NVM image.\n",
                      _RslImageLimit(_RslGetDeviceAdapter(device), RSL_IMAGE_KIND_FLB_FILE),
                      RSL_IMAGE_KIND_FLB_FILE);
        if (status != RSL_STATUS_SUCCESS) return status;
    }
    for (RslListItem* i = RslListGetFirstItem(&section->PhyVersionList); i != nullptr;
         i = RslListGetNextItem(i)) {
        char path[RSL_MAX_PATH];
        PhyVersionPath(static_cast<const RSL_PHY_VERSION_ITEM*>(RslListGetItemData(i)), path);
        if (!MustOpen(path, kCannotOpen)) return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslValidatePineGateConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section) {
    if (!Named(section->PlatformImageFile)) return RSL_STATUS_SUCCESS;
    if (_RslIsSwitchHost(device) == 0) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Platform Adaption Layer image is not allowed for device '%s'\n",
                      section->DeviceName);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (!MustOpen(section->PlatformImageFile,
                  "Can't open Platform Adaption Layer image file [%s]\n"))
        return RSL_STATUS_CONFIG_FILE_ERROR;
    RSL_STATUS status = CheckHash(section->PlatformImageFile, section->PlatformImageHash,
                                  "SHA hashes don't match for Platform Adaption Layer image.\n",
                                  _RslImageLimit(_RslGetDeviceAdapter(device), RSL_IMAGE_KIND_NVM));
    if (status != RSL_STATUS_SUCCESS) return status;
    std::snprintf(device->PlatformImageFile, sizeof(device->PlatformImageFile), "%s",
                  section->PlatformImageFile);
    RSL_NVM_IMAGE image = {};
    status = _RslCreatePineGateConfigImage(device, &image);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslCreatePineGateConfigImage error", status);
        return status;
    }
    uint8_t version = 0;
    status = _RslGetImageValue8(&image, 1, &version);
    _RslFreeNvmBuffer(&image);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetImageValue8 error", status);
        return status;
    }
    if (section->PlatformImageVersion == 0) {
        section->PlatformImageVersion = version;
    } else if (section->PlatformImageVersion != version) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Pine Gate Config version from config file does not match version from "
                      "image [config: %d, image: %d]\n",
                      section->PlatformImageVersion, version);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslValidateConfigDevice(RSL_DEVICE* device, RSL_CONFIG_DEVICE* section,
                                    uint32_t flags) {
    if (device == nullptr || section == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_STATUS status = CheckPackagePaths(section);
    if (status != RSL_STATUS_SUCCESS) return status;
    if (Named(section->EepromSettingsFile) &&
        !MustOpen(section->EepromSettingsFile, "Can't open User Settings file [%s]\n"))
        return RSL_STATUS_CONFIG_FILE_ERROR;
    if (Named(section->EepromMapFile)) {
        if (!MustOpen(section->EepromMapFile, "Can't open NVM map file [%s]\n"))
            return RSL_STATUS_CONFIG_FILE_ERROR;
        status = _RslReadNvmMapFile(section->EepromMapFile, nullptr);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslReadNvmMapFile error", status);
            RslDebugPrint(RSL_LEVEL_ERROR, "Error while reading file %s\n", section->EepromMapFile);
            return status;
        }
    }
    if ((status = _RslValidateEepromConfigDevice(device, section)) != RSL_STATUS_SUCCESS ||
        (status = _RslValidateNvmConfigDevice(device, section)) != RSL_STATUS_SUCCESS ||
        (status = _RslValidateOromConfigDevice(device, section, flags)) != RSL_STATUS_SUCCESS ||
        (status = _RslValidatePhynvmConfigDevice(device, section)) != RSL_STATUS_SUCCESS ||
        (status = _RslValidatePineGateConfigDevice(device, section)) != RSL_STATUS_SUCCESS) {
        return status;
    }
    uint32_t macType = _RslGetDeviceMacType(device);
    if ((flags & RSL_MERGE_SKIP_LAYOUT_CHECK) == 0 && section->EepromLayout != 0) {
        bool allowed = false;
        for (const LayoutPair& p : kLayouts)
            allowed = allowed || (p.macType == macType && p.layout == section->EepromLayout);
        if (!allowed) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect EEPLAYOUT for this type of NIC\n");
            return RSL_STATUS_CONFIG_FILE_ERROR;
        }
    }
    if ((status = CheckHash(section->NvmImageFile, section->NvmHash,
                            "SHA hashes don't match for NVM image.\n")) != RSL_STATUS_SUCCESS ||
        (status = CheckHash(section->EepromImageFile, section->EepromHash,
                            "SHA hashes don't match for EEPROM image.\n")) != RSL_STATUS_SUCCESS)
        return status;
    char branding[kBrandingSize];
    if ((section->Features & kDoubleRebootFeatures) != 0 && macType != FTY_CORE_MAC_TYPE_ZORVA) {
        Branding(device, branding);
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "'Double reboot' feature not allowed for the adapter '%s'.\n", branding);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    if (section->ResetType == RSL_RESET_HICR) {
        bool allowed = false;
        for (uint32_t m : kHicrMacTypes) allowed = allowed || m == macType;
        if (!allowed) {
            Branding(device, branding);
            RslDebugPrint(RSL_LEVEL_ERROR, "HICR reset not supported for the adapter '%s'.\n",
                          branding);
            return RSL_STATUS_CONFIG_FILE_ERROR;
        }
    }
    return RSL_STATUS_SUCCESS;
}

// ---- Merge -------------------------------------------------------------------------------------

namespace {

void CopyPath(char* to, const char* from) {
    std::snprintf(to, RSL_MAX_PATH, "%s", from);
}

uint32_t PackedConfigVersion() {
    RSL_VERSION v = _RslMarkupConfigVersion(nullptr, 0, 0, 0);
    return (v.Major & 0xFF) << 16 | (v.Minor & 0xFF) << 8 | (v.Build & 0xFF);
}

RSL_STATUS ChoosePhyImage(RSL_DEVICE* d, const RSL_CONFIG_DEVICE* s) {
    void* adapter = _RslGetDeviceAdapter(d);
    uint16_t phyId = RSL_CONFIG_ANY_PHY_ID;
    if (Named(d->NvmImageFile)) {
        uint8_t* buffer = nullptr;
        RSL_NVM_IMAGE image = {};
        RSL_STATUS status = ReadNvmImage(adapter, d->NvmImageFile, &buffer, &image);
        if (status != RSL_STATUS_SUCCESS) return status;
        status = _RslGetImageValue16(&image, kPhyIdWord, &phyId);
        PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
            return status;
        }
    }
    // The last entry for the PHY's id, else the last entry without an id (for any PHY).
    const RSL_PHY_IMAGE_ITEM* exact = nullptr;
    const RSL_PHY_IMAGE_ITEM* any = nullptr;
    for (RslListItem* i = RslListGetFirstItem(&s->PhyImageList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const auto* item = static_cast<const RSL_PHY_IMAGE_ITEM*>(RslListGetItemData(i));
        if (item->PhyId == phyId) exact = item;
        if (item->PhyId == RSL_CONFIG_ANY_PHY_ID) any = item;
    }
    const RSL_PHY_IMAGE_ITEM* chosen = exact != nullptr ? exact : any;
    char branding[kBrandingSize];
    if (chosen == nullptr) {
        Branding(d, branding);
        RslDebugPrint(RSL_LEVEL_ERROR, "No valid PHY NVM image for device '%s'\n", branding);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    CopyPath(d->PhyImageFile, chosen->FileName);
    if (RslGetImageFileType(d->PhyImageFile) == RSL_FILE_TYPE_FLB) {
        uint32_t size = 0;
        RSL_STATUS status = _RslReadImageFromFlb(adapter, d->PhyImageFile, RSL_IMAGE_KIND_PHY_NVM,
                                                 phyId, nullptr, &size);
        if (status != RSL_STATUS_SUCCESS) {
            Branding(d, branding);
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "FLB file does not have valid PHY NVM image for device '%s'\n", branding);
            return status;
        }
    }
    for (RslListItem* i = RslListGetFirstItem(&s->PhyVersionList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const auto* item = static_cast<const RSL_PHY_VERSION_ITEM*>(RslListGetItemData(i));
        char path[RSL_MAX_PATH];
        PhyVersionPath(item, path);
        if (std::strcmp(path, d->PhyImageFile) != 0 &&
            std::strcmp(item->FileName, d->PhyImageFile) != 0)
            continue;
        std::memcpy(d->PhyVersion, item->Version, sizeof(d->PhyVersion));
        break;
    }
    return RSL_STATUS_SUCCESS;
}

}  // namespace

RSL_STATUS _RslMergeDeviceStruct(RSL_DEVICE* device, const RSL_CONFIG_DEVICE* section,
                                 uint32_t flags) {
    if (device == nullptr || section == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    const RSL_CONFIG_DEVICE* s = section;
    if ((flags & RSL_MERGE_KEEP_RESET) == 0) d->ResetType = s->ResetType;
    if ((flags & RSL_MERGE_KEEP_FEATURES) == 0) d->Features = s->Features;
    if ((flags & RSL_MERGE_KEEP_MAP) == 0) CopyPath(d->EepromMapFile, s->EepromMapFile);
    CopyPath(d->NvmImageFile, s->NvmImageFile);

    // The states a section requests: a discovery file's write (upgrade, downgrade or rewrite)
    // is its caller's choice and is carried out; a skip is not requested.
    for (auto [module, action] : {std::pair{&d->Nvm, s->NvmAction},
                                  {&d->Eeprom, s->EepromAction},
                                  {&d->Orom, s->OromAction},
                                  {&d->Phy, s->PhyAction}}) {
        module->State = action;
        if (action == RSL_STATE_SKIP) module->Reason = RSL_REASON_NOT_REQUESTED;
    }

    CopyPath(d->EepromImageFile, s->EepromImageFile);
    CopyPath(d->EepromSettingsFile, s->EepromSettingsFile);
    d->ETrackId = s->ETrackId;
    d->Replaces = s->ReplacedCount != 0 ? 1 : 0;
    d->ConfigVersion = PackedConfigVersion();
    if ((flags & RSL_MERGE_KEEP_DOWNGRADE) == 0) d->ImageDowngrade = s->ImageDowngrade;

    CopyPath(d->OromImageFile, s->OromImageFile);
    if ((flags & RSL_MERGE_KEEP_OROM_DOWNGRADE) == 0) d->OromDowngrade = s->OromDowngrade;
    if ((flags & RSL_MERGE_KEEP_SKIP_OROM) == 0) d->SkipOrom = s->SkipOrom;
    d->OromCombinedVersion = s->OromCombinedVersion;

    if ((flags & RSL_MERGE_OROM_LIST) != 0) {
        RslListRemoveAllItems(&d->OromVersionList);
        for (uint32_t k = 0; k < kOromTypeCountInList && Named(d->OromImageFile); ++k) {
            const RSL_OROM_VERSION& v = s->OromImageVersions[kOromKeywords[k].index];
            RSL_OROM_VERSION_ENTRY entry = {};
            entry.Type = kOromKeywords[k].type;
            CopyVersion(entry.ConfiguredVersion, v);
            if (!IsSet(entry.ConfiguredVersion)) continue;
            entry.Presence = RSL_OROM_IN_PACKAGE;
            RSL_STATUS status = RslListAddItemData(&d->OromVersionList, &entry, sizeof(entry));
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "RslListAddItemData error", status);
                break;
            }
            d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
        }
    }

    if (RslListGetSize(&s->PhyImageList) != 0) {
        RSL_STATUS status = ChoosePhyImage(d, s);
        if (status != RSL_STATUS_SUCCESS) return status;
    }
    if ((flags & RSL_MERGE_KEEP_DOWNGRADE) == 0) d->PhyDowngrade = s->PhyDowngrade;
    d->SkipPhy = 0;
    CopyPath(d->PlatformImageFile, s->PlatformImageFile);
    d->PlatformImageVersion = s->PlatformImageVersion;
    if ((flags & RSL_MERGE_KEEP_DOWNGRADE) == 0) d->PlatformDowngrade = s->PlatformDowngrade;
    if ((flags & RSL_MERGE_KEEP_SKIP_PLATFORM) == 0) d->SkipPlatformImage = s->SkipPlatformImage;
    return RSL_STATUS_SUCCESS;
}

namespace {

// A discovery file names the images of each adapter again. One of its names that opens no file
// (a name that is no UTF-8 text comes back from the file with '?' for each of its bytes that is
// no character) is said with the adapter's name; true when every image it names opens.
bool DiscoveryImagesOpen(const RSL_DEVICE* d, const RSL_CONFIG_DEVICE* s) {
    std::vector<std::pair<const char*, const char*>> images = {
        {"EEPROM", s->EepromImageFile},
        {"NVM", s->NvmImageFile},
        {"OROM", s->OromImageFile},
        {"Platform Adaption Layer", s->PlatformImageFile}};
    for (RslListItem* i = RslListGetFirstItem(&s->PhyImageList); i != nullptr;
         i = RslListGetNextItem(i))
        images.emplace_back(
            "PHY NVM", static_cast<const RSL_PHY_IMAGE_ITEM*>(RslListGetItemData(i))->FileName);
    for (const auto& [kind, path] : images) {
        // A name that is no file of the drive is the validation's to refuse.
        if (!Named(path) || !NamesDriveFile(path, true) || RslFileExists(path) == 1) continue;
        char branding[kBrandingSize];
        Branding(d, branding);
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Can't open %s image file [%s] that the discovery file names for the "
                      "adapter '%s'%s: the adapter is not updated\n",
                      kind, path, branding,
                      std::strchr(path, '?') != nullptr
                          ? " (a file name that is not UTF-8 text comes back from a discovery "
                            "file with '?' in place of its bytes)"
                          : "");
        return false;
    }
    return true;
}

}  // namespace

RSL_STATUS RslUpdateDevicesList(RslList* devices, const RslList* configs, uint32_t flags) {
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(i));
        if (d == nullptr) break;
        RslListItem* best = RslListFindBestMatch(configs, d, [](const void* device, const void* s) {
            return _RslMatchDevice(static_cast<const RSL_DEVICE*>(device),
                                   static_cast<const RSL_CONFIG_DEVICE*>(s));
        });
        if (best == nullptr) continue;
        auto* section = static_cast<RSL_CONFIG_DEVICE*>(RslListGetItemData(best));
        // An option-ROM downgrade that a discovery file asks for without the configuration's
        // permission refuses that device alone: the other devices of the file are updated.
        if ((flags & RSL_MERGE_KEEP_OROM_DOWNGRADE) != 0 && Named(section->OromImageFile) &&
            section->OromCombinedVersion != 0 && OromDowngradeForbidden(d, section, flags)) {
            d->RefusedStatus = RSL_STATUS_CONFIG_FILE_ERROR;
            continue;
        }
        // So does an image name of the discovery file that opens no file.
        if ((flags & RSL_MERGE_KEEP_OROM_DOWNGRADE) != 0 && !DiscoveryImagesOpen(d, section)) {
            d->RefusedStatus = RSL_STATUS_CONFIG_FILE_ERROR;
            continue;
        }
        RSL_STATUS status = _RslValidateConfigDevice(d, section, flags);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslValidateConfigDevice error", status);
            return status;
        }
        status = _RslMergeDeviceStruct(d, section, flags);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslMergeDeviceStruct error", status);
            return status;
        }
    }
    return RSL_STATUS_SUCCESS;
}
