// The switch host's own data across an interruption of its update, and the recovery of a switch
// that lost it.
//
// The switch's flash keeps one copy of its base module (at offset 0, with the pointers of every
// other module, the active bank and the VPD areas' pointers) and one copy of its MAC records (in
// module 18). An update rewrites the base module three times and module 18 once, each an erase
// and a program: a power cut or a kill between the two leaves the switch without module
// pointers, or without its MAC records. The flash cannot avoid that gap, but the update keeps
// what the gap would lose: before it writes anything, the switch's whole flash goes into the
// backup file the backup of a device's content makes (<package>/<MAC>/<MAC>.bin), put in place
// whole so that a reader never finds half a file. The next pass finds the loss, finds the kept
// copy that belongs to this switch and writes back what it lost:
// - a base module is lost when a module pointer or size of it is erased. The kept copy belongs to
//   the switch when its MAC records are the ones the flash still holds where the copy's base
//   module places them (module 18 is never erased together with the base module); its base
//   module goes back first, with the checksum of the bank the flash now holds, and the update
//   then goes on as on any switch.
// - MAC records are lost when one of the nine reads erased. The kept copy belongs to the switch
//   when its module pointers are the switch's and its active bank is the one the switch has
//   active (an update writes the other bank before it touches the base module or module 18);
//   its records go into the image the update writes.
// Copies of several switches that match and differ are taken as none. Without a copy a lost
// base module is rewritten only with --force: the package image's base module goes in (the
// image's layout, which the switch has when it was made from such an image) and the update
// follows. Lost MAC records without a copy cannot be made again: the switch's NVM is not
// written while the update cannot keep them, and every pass fails. A pass never ends well while
// a switch it was asked to update is left without its base module or its MAC records, and a
// failed write says what it left and the command that recovers it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "olm/src/olm.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "platform/base/root.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"

namespace {

const char kUnit[] = "rsl_swq_recover";

constexpr uint32_t kBase = 17, kSerials = 18, kBankB = 20, kBankA = 21;
constexpr uint32_t kModules[] = {18, 19, 21, 20};
constexpr uint32_t kBaseBytes = 4096;
constexpr uint32_t kBankSelect = 11;
constexpr uint32_t kChecksum = 126;
constexpr uint16_t kChecksumBase = 0x4546;
// Module 18's records the switch keeps: nine MAC records and four further ones.
constexpr uint32_t kMacRecords = 8, kMacRecordCount = 9;
constexpr uint32_t kFurtherRecords = 92, kFurtherRecordsEnd = 124;
constexpr uint32_t kMacTextLength = 12;

uint32_t Be24(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// Pointer and size bytes of a module in a base module.
uint32_t PointerByte(uint32_t id) {
    return id == 18 ? 13 : id == 19 ? 17 : id == 21 ? 21 : 25;
}

// The modules a base module places, when every one of them lies inside a flash of `flashSize`.
struct Layout {
    uint32_t offset[4];
    uint32_t size[4];
};

bool LayoutOf(const uint8_t* base, uint32_t flashSize, Layout* layout) {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = PointerByte(kModules[i]);
        const uint32_t pointer = Be24(base + at), units = base[at - 1];
        if (pointer == 0 || pointer == 0xFFFFFF || units == 0 || units == 0xFF ||
            uint64_t{pointer} + uint64_t{units} * 4096 > flashSize)
            return false;
        layout->offset[i] = pointer;
        layout->size[i] = units * 4096;
    }
    return true;
}

uint32_t SerialsOffset(const Layout& l) {
    return l.offset[0];
}

// The active bank's offset and size by a base module's bank select.
void ActiveBank(const uint8_t* base, const Layout& l, uint32_t* offset, uint32_t* size) {
    const uint32_t i = (base[kBankSelect] & 1) != 0 ? 3 : 2;
    *offset = l.offset[i];
    *size = l.size[i];
}

bool Erased(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (bytes[i] != 0xFF) return false;
    return true;
}

// Whether any of the nine MAC records of module 18's first bytes is erased.
bool RecordsErased(const uint8_t* serials) {
    for (uint32_t k = 0; k < kMacRecordCount; ++k)
        if (Erased(serials + kMacRecords + 8 * k, 8)) return true;
    return false;
}

bool SameRecords(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a + kMacRecords, b + kMacRecords, 8 * kMacRecordCount) == 0 &&
           std::memcmp(a + kFurtherRecords, b + kFurtherRecords,
                       kFurtherRecordsEnd - kFurtherRecords) == 0;
}

uint16_t ByteSum(const uint8_t* bytes, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

bool ReadFlashBytes(void* adapter, uint32_t offset, uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (PaxReadFlash8(adapter, offset + i, &buffer[i]) != PAX_SUCCESS) return false;
    return true;
}

bool ReadWholeFlash(void* adapter, std::vector<uint8_t>* flash) {
    uint32_t size = 0;
    if (PaxGetFlashSize(adapter, &size) != PAX_SUCCESS || size == 0) return false;
    flash->assign(size, 0xFF);
    uint32_t read = size;
    return PaxReadFlashImage(adapter, flash->data(), &read, nullptr) == PAX_SUCCESS && read == size;
}

bool ReadFile(const std::string& path, uint32_t size, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(plat::MapPath(path.c_str()).c_str(), "rb");
    if (file == nullptr) return false;
    bytes->assign(size, 0);
    const bool whole = std::fread(bytes->data(), 1, size, file) == size && std::fgetc(file) == EOF;
    std::fclose(file);
    return whole;
}

bool IsMacText(const char* name) {
    if (std::strlen(name) != kMacTextLength) return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
    return true;
}

std::string MacText(const uint8_t mac[6]) {
    char text[kMacTextLength + 1];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

enum class Loss { kBaseModule, kMacRecords };

// Whether the kept copy `kept` (a whole flash) is this switch's, by what the loss left of it.
bool Belongs(void* adapter, Loss loss, const std::vector<uint8_t>& kept) {
    const uint32_t size = static_cast<uint32_t>(kept.size());
    Layout layout = {};
    if (!LayoutOf(kept.data(), size, &layout)) return false;
    const uint8_t* serials = kept.data() + SerialsOffset(layout);
    if (RecordsErased(serials)) return false;
    if (loss == Loss::kBaseModule) {
        // The switch's records where the copy's base module places them.
        uint8_t flash[kFurtherRecordsEnd] = {};
        return ReadFlashBytes(adapter, SerialsOffset(layout), flash, sizeof flash) &&
               SameRecords(flash, serials);
    }
    uint8_t base[kBaseBytes] = {};
    if (PaxReadFlashModule(adapter, kBase, 0, base, sizeof base) != PAX_SUCCESS) return false;
    for (uint32_t id : kModules) {
        const uint32_t at = PointerByte(id);
        if (Be24(base + at) != Be24(kept.data() + at)) return false;
    }
    if ((base[kBankSelect] & 1) != (kept[kBankSelect] & 1)) return false;
    uint32_t offset = 0, bankSize = 0;
    ActiveBank(kept.data(), layout, &offset, &bankSize);
    std::vector<uint8_t> bank(bankSize, 0xFF);
    const uint32_t id = (base[kBankSelect] & 1) != 0 ? kBankB : kBankA;
    uint32_t deviceSize = 0;
    return PaxGetFlashModuleSize(adapter, id, &deviceSize) == PAX_SUCCESS &&
           deviceSize == bankSize &&
           PaxReadFlashModule(adapter, id, 0, bank.data(), bankSize) == PAX_SUCCESS &&
           std::memcmp(bank.data(), kept.data() + offset, bankSize) == 0;
}

// The kept copy of this switch's flash in the package directory, and its file.
bool FindKept(void* adapter, Loss loss, std::vector<uint8_t>* kept, std::string* path) {
    uint32_t flashSize = 0;
    if (PaxGetFlashSize(adapter, &flashSize) != PAX_SUCCESS || flashSize < kBaseBytes) return false;
    const std::string package = RslGetStaticArchivePath();
    OLM_DIR_ENTRY* listing = nullptr;
    const uint32_t count =
        OlmReadDirectorySorted(package.empty() ? ".\\" : package.c_str(), &listing,
                               OLM_FILTER_DIRECTORIES, OLM_SORT_BY_NAME, nullptr);
    bool found = false, ambiguous = false;
    for (uint32_t i = 0; i < count && !ambiguous; ++i) {
        if (listing[i].Name == nullptr || !IsMacText(listing[i].Name)) continue;
        const std::string file = package + listing[i].Name + "/" + listing[i].Name + ".bin";
        std::vector<uint8_t> copy;
        if (!ReadFile(file, flashSize, &copy) || !Belongs(adapter, loss, copy)) continue;
        if (!found) {
            *kept = std::move(copy);
            *path = file;
            found = true;
            continue;
        }
        // A second copy that matches: the same switch's, or another's that cannot be told
        // apart.
        Layout a = {}, b = {};
        LayoutOf(kept->data(), flashSize, &a);
        LayoutOf(copy.data(), flashSize, &b);
        if (!SameRecords(kept->data() + SerialsOffset(a), copy.data() + SerialsOffset(b)))
            ambiguous = true;
    }
    OlmFreeDirectoryList(listing, count);
    if (ambiguous) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "Kept copies of more than one switch in the package directory match this "
                      "switch: none of them is taken\n");
        kept->clear();
        return false;
    }
    return found;
}

// The base module with the checksum it holds over the bank the flash holds where it places the
// active bank.
bool WithChecksum(const std::vector<uint8_t>& flash, uint8_t* base) {
    Layout layout = {};
    if (!LayoutOf(base, static_cast<uint32_t>(flash.size()), &layout)) return false;
    uint32_t offset = 0, size = 0;
    ActiveBank(base, layout, &offset, &size);
    const uint16_t checksum = static_cast<uint16_t>(
        ByteSum(base, kChecksum) + ByteSum(flash.data() + offset, size) - kChecksumBase);
    base[kChecksum] = static_cast<uint8_t>(checksum);
    base[kChecksum + 1] = static_cast<uint8_t>(checksum >> 8);
    return true;
}

// Whether a whole module 18 lies at `offset`: its stored checksum holds over its bytes.
bool HoldsSerials(const std::vector<uint8_t>& flash, uint32_t offset, uint32_t size) {
    constexpr uint32_t kSerialsChecksum = 4094;
    if (size < kBaseBytes || uint64_t{offset} + size > flash.size()) return false;
    const uint8_t* m = flash.data() + offset;
    const uint16_t sum =
        static_cast<uint16_t>(ByteSum(m, size) - ByteSum(m + kSerialsChecksum, 2) - kChecksumBase);
    return sum == static_cast<uint16_t>(m[kSerialsChecksum] | m[kSerialsChecksum + 1] << 8) &&
           !RecordsErased(m);
}

const char kNoBaseModule[] =
    "the switch's NVM has no valid base module: update it with --force from a package image\n";

// The update by location (the romsmith host's command) of the device with its package image.
std::string UpdateCommand(const RSL_DEVICE* device, bool force) {
    const uint32_t w = _RslGetDeviceLocationWord(device);
    char location[32];
    std::snprintf(
        location, sizeof location, "%04X:%02X:%02X.%X",
        static_cast<unsigned>(PaxLocationSegment(w)), static_cast<unsigned>(PaxLocationBus(w)),
        static_cast<unsigned>(PaxLocationDevice(w)), static_cast<unsigned>(PaxLocationFunction(w)));
    const std::string image =
        device->NvmImageFile[0] != '\0' ? device->NvmImageFile : "<the package's NVM image>";
    return std::string("romsmith flash ") + (force ? "--force " : "") + "--image \"" + image +
           "\" --pci " + location;
}

void ReportNoBaseModule(const RSL_DEVICE* device) {
    RslDebugPrint(RSL_LEVEL_ERROR, "%s", kNoBaseModule);
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "\tRecover it with: %s (or run the update from the package directory of the "
                  "update that lost it, when that one kept the switch's flash there)\n",
                  UpdateCommand(device, true).c_str());
}

void ReportRecordsLost() {
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "The switch's MAC records are lost (their module is erased) and no copy of "
                  "them is kept in the package directory: the switch's ports have no MAC address "
                  "of their own, and its NVM is not written while the update cannot keep them\n");
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "\tThe update that erased them kept the switch's flash in its own package "
                  "directory (<MAC>/<MAC>.bin, named by PEP 0's address) when it could: run the "
                  "update from that directory, or copy that directory into this one\n");
}

}  // namespace

bool _RslIsSwitchWithoutBaseModule(void* adapter) {
    if (PaxGetAdapterMacType(adapter) != SWQ_CORE_MAC_TYPE_PF) return false;
    uint32_t flashSize = 0;
    if (PaxGetFlashSize(adapter, &flashSize) != PAX_SUCCESS) return false;
    for (uint32_t id : kModules) {
        uint32_t offset = 0, size = 0;
        PaxStatus status = PaxGetFlashModuleOffset(adapter, id, &offset);
        if (status == PAX_SUCCESS) status = PaxGetFlashModuleSize(adapter, id, &size);
        // A flash that cannot be read says nothing of its base module.
        if (status == PAX_FLASH_REGION_EMPTY || status == PAX_SHADOW_RAM_POINTERS_CORRUPTED)
            return true;
        if (status == PAX_SUCCESS && uint64_t{offset} + size > flashSize) return true;
    }
    return false;
}

bool _RslAreSwitchMacRecordsLost(void* adapter) {
    if (PaxGetAdapterMacType(adapter) != SWQ_CORE_MAC_TYPE_PF ||
        _RslIsSwitchWithoutBaseModule(adapter))
        return false;
    uint8_t serials[kFurtherRecordsEnd] = {};
    return PaxReadFlashModule(adapter, kSerials, 0, serials, sizeof serials) == PAX_SUCCESS &&
           RecordsErased(serials);
}

RSL_STATUS _RslInventorySwitchWithoutBaseModule(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    device->DeviceETrackId = 0;
    device->ETrackIdBeforeUpdate = 0;
    // The switch's own address no longer reads from the flash: the one its switch gives.
    if (PaxReadAdapterMacAddress(adapter, device->LanMacAddress) != PAX_SUCCESS)
        std::memset(device->LanMacAddress, 0, sizeof device->LanMacAddress);
    device->Eeprom.State = RSL_STATE_NONE;
    device->Orom.State = RSL_STATE_NONE;
    device->Phy.State = RSL_STATE_NONE;
    device->Platform.State = RSL_STATE_NONE;
    const bool named = device->NvmImageFile[0] != '\0';
    std::vector<uint8_t> kept;
    std::string path;
    if (FindKept(adapter, Loss::kBaseModule, &kept, &path)) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "The switch's NVM has no valid base module: the update writes back the one "
                      "kept in %s\n",
                      path.c_str());
    } else if (RslIsGlobalFlagSet(RSL_FLAG_FORCE)) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "The switch's NVM has no valid base module: the update writes the package "
                      "image's base module first, then the image\n");
    } else {
        ReportNoBaseModule(device);
        device->Nvm.State = RSL_STATE_SKIP;
        device->Nvm.Reason = RSL_REASON_NOT_REQUESTED;
        return RSL_STATUS_UNSUPPORTED_NVM;
    }
    device->Nvm.State = named ? RSL_STATE_UPDATE_REQUIRED : RSL_STATE_NONE;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslInventorySwitchMacRecords(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    if (!_RslAreSwitchMacRecordsLost(adapter)) return RSL_STATUS_SUCCESS;
    std::vector<uint8_t> kept;
    std::string path;
    if (!FindKept(adapter, Loss::kMacRecords, &kept, &path)) {
        ReportRecordsLost();
        // Listed as skipped whatever the versions: the update does not write this NVM.
        device->Nvm.State = RSL_STATE_NONE;
        return RSL_STATUS_INVENTORY_FAILED;
    }
    RslDebugPrint(RSL_LEVEL_WARNING,
                  "The switch's MAC records are lost (their module is erased): the update writes "
                  "back the ones kept in %s\n",
                  path.c_str());
    // The installed version is no reason to leave them lost.
    if (device->NvmImageFile[0] != '\0' &&
        (device->Nvm.State == RSL_STATE_SAME_VERSION ||
         (device->Nvm.State == RSL_STATE_SKIP && device->Nvm.Reason == RSL_REASON_SAME_VERSION)))
        device->Nvm.State = RSL_STATE_UPDATE_REQUIRED;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslRestoreSwitchBaseModule(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    uint8_t base[kBaseBytes];
    std::vector<uint8_t> kept, serials, flash;
    std::string from;
    if (FindKept(adapter, Loss::kBaseModule, &kept, &from)) {
        std::memcpy(base, kept.data(), sizeof base);
    } else if (RslIsGlobalFlagSet(RSL_FLAG_FORCE)) {
        uint8_t* image = nullptr;
        uint32_t size = 0;
        RSL_STATUS status =
            _RslReadImageBuffer(adapter, device->NvmImageFile, RSL_IMAGE_KIND_NVM, &image, &size);
        if (status != RSL_STATUS_SUCCESS) return status;
        Layout layout = {};
        const bool whole = size >= sizeof base && LayoutOf(image, size, &layout);
        if (whole) {
            std::memcpy(base, image, sizeof base);
            serials.assign(image + SerialsOffset(layout),
                           image + SerialsOffset(layout) + layout.size[0]);
        }
        PaxFreeAllocatedMemory(image, kUnit, __LINE__);
        if (!whole) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect image %s\n", device->NvmImageFile);
            return RSL_STATUS_INVALID_IMAGE;
        }
        from = std::string("the package image ") + device->NvmImageFile;
    } else {
        // The module this pass was asked to write fails: nothing can write it.
        ReportNoBaseModule(device);
        RslDebugPrint(RSL_LEVEL_ERROR, "\tNothing was written to the adapter's flash\n");
        return RSL_STATUS_UPDATE_ERROR;
    }
    if (!ReadWholeFlash(adapter, &flash)) {
        RSL_TRACE(kUnit, "PaxReadFlashImage error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    Layout layout = {};
    if (!WithChecksum(flash, base) ||
        !LayoutOf(base, static_cast<uint32_t>(flash.size()), &layout)) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "The base module of %s does not place the switch's modules inside its "
                      "flash: nothing was written to the adapter's flash\n",
                      from.c_str());
        return RSL_STATUS_IMAGE_NOT_APPLICABLE;
    }
    // Where the image's base module places module 18, the switch's own records are kept only
    // when a whole module lies there (a switch of the image's layout); any other bytes there are
    // no MAC addresses, and the update would carry them as the switch's.
    const bool ownSerials =
        serials.empty() || HoldsSerials(flash, SerialsOffset(layout), layout.size[0]);
    RslDebugPrint(RSL_LEVEL_INFO, "\tThe switch's base module is written back from %s\n",
                  from.c_str());
    if (PaxWriteFlashRegion(adapter, base, sizeof base, 0, nullptr) != PAX_SUCCESS ||
        _RslIsSwitchWithoutBaseModule(adapter)) {
        RSL_TRACE(kUnit, "PaxWriteFlashRegion error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    if (ownSerials) return RSL_STATUS_SUCCESS;
    RslDebugPrint(RSL_LEVEL_WARNING,
                  "The switch's MAC records are not where the package image places them: the "
                  "switch takes the image's own\n");
    if (PaxWriteFlashRegion(adapter, serials.data(), static_cast<uint32_t>(serials.size()),
                            SerialsOffset(layout), nullptr) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxWriteFlashRegion error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslRestoreSwitchMacRecords(RSL_DEVICE* device, RSL_NVM_IMAGE* image) {
    if (device == nullptr || image == nullptr || image->Data == nullptr)
        return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    if (!_RslAreSwitchMacRecordsLost(adapter)) return RSL_STATUS_SUCCESS;
    std::vector<uint8_t> kept;
    std::string path;
    // The image's module 18 lies whole inside it (its check made sure).
    const uint32_t serials =
        image->Size < kBaseBytes ? 0 : Be24(image->Data + PointerByte(kSerials));
    if (image->Size < kBaseBytes || uint64_t{serials} + kFurtherRecordsEnd > image->Size ||
        !FindKept(adapter, Loss::kMacRecords, &kept, &path)) {
        ReportRecordsLost();
        RslDebugPrint(RSL_LEVEL_ERROR, "\tNothing was written to the adapter's flash\n");
        return RSL_STATUS_UPDATE_ERROR;
    }
    Layout layout = {};
    LayoutOf(kept.data(), static_cast<uint32_t>(kept.size()), &layout);
    const uint8_t* records = kept.data() + SerialsOffset(layout);
    std::memcpy(image->Data + serials + kMacRecords, records + kMacRecords, 8 * kMacRecordCount);
    std::memcpy(image->Data + serials + kFurtherRecords, records + kFurtherRecords,
                kFurtherRecordsEnd - kFurtherRecords);
    RslDebugPrint(RSL_LEVEL_INFO, "\tThe switch's MAC records are written back from %s\n",
                  path.c_str());
    return RSL_STATUS_SUCCESS;
}

void _RslKeepSwitchFlash(RSL_DEVICE* device, char* keptFile, uint32_t size) {
    if (keptFile != nullptr && size > 0) keptFile[0] = '\0';
    if (device == nullptr) return;
    void* adapter = _RslGetDeviceAdapter(device);
    // Only a whole switch is kept: a copy of a loss would stand in for the copy that repairs it.
    if (_RslIsSwitchWithoutBaseModule(adapter) || _RslAreSwitchMacRecordsLost(adapter)) return;
    uint8_t mac[6] = {};
    const std::string package = RslGetStaticArchivePath();
    std::string directory, file;
    bool kept = PaxReadAdapterMacAddress(adapter, mac) == PAX_SUCCESS;
    if (kept) {
        directory = package + MacText(mac);
        file = directory + "/" + MacText(mac) + ".bin";
        kept = file.size() + 4 < RSL_MAX_PATH;
    }
    if (kept) {
        OlmMakeDirectory(directory.c_str());  // an existing directory is used as it is
        const std::string part = file + ".new";
        kept = _RslBackupFlash(adapter, part.c_str()) == RSL_STATUS_SUCCESS &&
               std::rename(plat::MapPath(part.c_str()).c_str(),
                           plat::MapPath(file.c_str()).c_str()) == 0;
        if (!kept) std::remove(plat::MapPath(part.c_str()).c_str());
    }
    if (kept) {
        RslDebugPrint(RSL_LEVEL_INFO,
                      "\tThe switch's flash is kept in %s while its base module and MAC records "
                      "are rewritten\n",
                      file.c_str());
        if (keptFile != nullptr && file.size() < size)
            std::memcpy(keptFile, file.c_str(), file.size() + 1);
        return;
    }
    RslDebugPrint(RSL_LEVEL_WARNING,
                  "The switch's flash cannot be kept in the package directory: a power cut or "
                  "an end of this pass while its base module or MAC records are rewritten loses "
                  "them\n");
}

void _RslReportSwitchWriteFailure(RSL_DEVICE* device, const char* keptFile) {
    if (device == nullptr) return;
    void* adapter = _RslGetDeviceAdapter(device);
    const bool kept = keptFile != nullptr && keptFile[0] != '\0';
    // A flash that reads erased throughout answers nothing (a part that lost its power): a
    // switch's flash always holds one of its banks, whatever point its update reached.
    std::vector<uint8_t> flash;
    const bool answers = ReadWholeFlash(adapter, &flash) &&
                         !Erased(flash.data(), static_cast<uint32_t>(flash.size()));
    const bool base = !answers || _RslIsSwitchWithoutBaseModule(adapter);
    const bool records = !answers || _RslAreSwitchMacRecordsLost(adapter);
    if (!base && !records) return;  // a whole image active, the switch's data in place
    if (!answers)
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "\tThe switch's flash no longer answers (it reads erased): if the failed "
                      "write was rewriting the switch's base module or its MAC records, the "
                      "switch has lost them\n");
    else if (base)
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "\tThe failed write left the switch's NVM without a valid base module (its "
                      "module pointers)\n");
    else
        RslDebugPrint(RSL_LEVEL_ERROR, "\tThe failed write left the switch's MAC records erased\n");
    if (kept) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "\tThe switch's flash was kept in %s before the write: the next update from "
                      "this package directory writes back what the switch lost: %s\n",
                      keptFile, UpdateCommand(device, false).c_str());
        return;
    }
    if (base)
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "\tNo copy of the switch's flash is kept: a lost base module is written anew "
                      "from the package image by %s\n",
                      UpdateCommand(device, true).c_str());
    if (records)
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "\tNo copy of the switch's flash is kept: lost MAC records cannot be "
                      "written back\n");
}

RSL_STATUS _RslCheckSwitchLeftWhole(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    // A write that failed has said what it left.
    if (device->Nvm.State == RSL_STATE_UPDATED) return RSL_STATUS_SUCCESS;
    void* adapter = _RslGetDeviceAdapter(device);
    if (_RslIsSwitchWithoutBaseModule(adapter)) {
        std::vector<uint8_t> kept;
        std::string path;
        if (FindKept(adapter, Loss::kBaseModule, &kept, &path))
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "The switch's NVM has no valid base module and its NVM was not updated: "
                          "an update of it writes back the one kept in %s: %s\n",
                          path.c_str(), UpdateCommand(device, false).c_str());
        else
            ReportNoBaseModule(device);
        return RSL_STATUS_UPDATE_ERROR;
    }
    if (_RslAreSwitchMacRecordsLost(adapter)) {
        std::vector<uint8_t> kept;
        std::string path;
        if (FindKept(adapter, Loss::kMacRecords, &kept, &path))
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "The switch's MAC records are lost and its NVM was not updated: an "
                          "update of it writes back the ones kept in %s: %s\n",
                          path.c_str(), UpdateCommand(device, false).c_str());
        else
            ReportRecordsLost();
        return RSL_STATUS_UPDATE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}
