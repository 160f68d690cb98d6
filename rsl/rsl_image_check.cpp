// The checks of a package's NVM image against the adapter, before anything of it is written.
//
// Identity: the 10 GbE Yorva family and the 40 GbE family sign their flash modules, and the
// header of the firmware module names the device id the image is made for (the adapter's own
// firmware refuses a module of another device). An image with such a header names one device;
// on any other adapter it is refused, whatever family the adapter is, since a family without
// signed modules would take it and write it. Images without the header (the other layouts, or
// a header this check does not find) name no device and are left to the other checks.
#include "rsl/rsl_image_check.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"
#include "vpd/vpd.h"

namespace {

const char kUnit[] = "rsl_image_check";

constexpr uint32_t kShadowRamModule = 0;
constexpr uint64_t kSectorBytes = 4096;
// The modules an update lists and writes one by one end here; the 40 GbE family's flash
// partition areas after them each group several written modules, so they share their bytes.
constexpr uint32_t kLastWrittenModule = 21;
// The switch host's bank A, and what of a VPD area its pointer names: the area's header lies
// before the VPD, and the update keeps the whole area.
constexpr uint32_t kSwitchBankA = 21;
constexpr uint32_t kSwitchVpdAreas = 9;
constexpr uint32_t kSwitchVpdHeader = 8;
constexpr uint32_t kSwitchVpdAreaBytes = 455;

// A layout whose firmware module starts with a signed-module header: the Shadow RAM bank size
// (the image starts with the two banks), the pointer word of the firmware module (a flash
// pointer in 4 KiB units, bit 15 set) and the module id that header carries.
struct SignedLayout {
    uint32_t bankBytes;
    uint16_t pointerWord;
    uint32_t moduleId;
};
constexpr SignedLayout kSignedLayouts[] = {
    {0x4000, 0x3A, 0x4C410001},   // 10 GbE, Yorva family: firmware module 1
    {0x10000, 0x0B, 0x0001000F},  // 40 GbE: the EMP firmware, module 15
};
// Fields of the signed-module header.
constexpr uint32_t kHeaderModuleId = 60;
constexpr uint32_t kHeaderDeviceId = 644;
constexpr uint32_t kHeaderBytes = 660;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A Shadow RAM bank is valid when bits 7-6 of its first word are 01.
bool BankValid(const uint8_t* image, uint32_t size, uint64_t at) {
    return at + 2 <= size && (Le16(image + at) & 0xC0) == 0x40;
}

bool DeviceIdOf(const SignedLayout& layout, const uint8_t* image, uint32_t size,
                uint16_t* deviceId) {
    uint64_t bank = 0;
    if (!BankValid(image, size, 0)) {
        bank = layout.bankBytes;
        if (!BankValid(image, size, bank)) return false;
    }
    const uint64_t word = bank + 2u * layout.pointerWord;
    if (word + 2 > size) return false;
    const uint16_t pointer = Le16(image + word);
    if ((pointer & 0x8000) == 0 || pointer == 0xFFFF) return false;
    const uint64_t module = uint64_t{pointer & 0x7FFFu} << 12;
    if (module + kHeaderBytes > size || Le32(image + module + kHeaderModuleId) != layout.moduleId)
        return false;
    *deviceId = Le16(image + module + kHeaderDeviceId);
    return true;
}

// How the image's VPD at byte `at` decodes, read as the switch host's flash keeps it (32-bit
// big-endian groups) and as the next pass reads it from the adapter; bytes past the image read
// erased.
VPDResult SwitchVpdOf(const uint8_t* image, uint32_t size, uint64_t at) {
    std::vector<uint16_t> words(VPD_IMAGE_WORDS);
    auto byte = [&](uint64_t i) -> uint8_t { return i < size ? image[i] : 0xFF; };
    for (uint32_t i = 0; i < VPD_IMAGE_BYTES / 4; ++i) {
        const uint64_t group = at + 4ull * i;
        words[2 * i] = static_cast<uint16_t>(byte(group + 2) << 8 | byte(group + 3));
        words[2 * i + 1] = static_cast<uint16_t>(byte(group) << 8 | byte(group + 1));
    }
    return _RslDecodeImageVpd(words.data(), VPD_IMAGE_WORDS);
}

// A Zorva image's PF LAN address table, where the family's offset rule finds it by the image's
// own structure version (word 0x2B): the pointer at word 0x48's section + 0x18, 8 words earlier
// below structure version 0x2001, leads (relative to itself) to the table's length word. The
// update carries the device's data into the image by the records of the image's structure
// version, and after the write the family reads the LAN addresses by that version's rule. An
// image whose structure version word contradicts its layout (0x2000 on a 0x2001 layout) has no
// table there: the 0x2000 records put the device's PHY words over the image's table pointers,
// found the LAN section empty and carried none of the device's addresses, and the adapter was
// left reading a MAC address of zeros after an update that reported success. So that table must
// hold the sixteen functions' addresses (four words each), or the image is refused.
RSL_STATUS CheckZorvaPfAddressTable(void* adapter, const char* path, const uint8_t* bank,
                                    uint32_t bankBytes) {
    constexpr uint32_t kMapVersion = 0x29, kStructureVersion = 0x2B, kPfSection = 0x48;
    constexpr uint32_t kPfTableWords = 4 * 16;
    const uint32_t words = bankBytes / 2;
    if (PaxGetAdapterMacType(adapter) != FTY_CORE_MAC_TYPE_ZORVA || bank == nullptr ||
        words <= kPfSection)
        return RSL_STATUS_SUCCESS;
    auto word = [bank](uint32_t at) { return Le16(bank + 2ull * at); };
    const uint16_t map = word(kMapVersion);
    // Maps without PF address tables: the update carries none.
    if (map == 0xFFFF || (map < 0x2011 && map != 0x1016)) return RSL_STATUS_SUCCESS;
    uint16_t structure = word(kStructureVersion);
    if (structure == 0xFFFF) structure = 0;
    const uint32_t pointer = word(kPfSection) + 0x18u - (structure < 0x2001 ? 8u : 0u);
    if (pointer >= words) return RSL_STATUS_SUCCESS;  // the pointer checks judge that
    const uint32_t table = pointer + word(pointer);
    if (table >= words || word(table) >= kPfTableWords) return RSL_STATUS_SUCCESS;
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Incorrect image %s: its PF MAC address table, where its structure version "
                  "0x%04X places it (word 0x%X), is %u words long, too short for the 16 "
                  "functions' addresses: its structure version does not match its layout\n",
                  path, static_cast<unsigned>(structure), static_cast<unsigned>(table),
                  static_cast<unsigned>(word(table)));
    return RSL_STATUS_INVALID_IMAGE;
}

// The switch host's VPD areas of the image, where its base module's pointers place them: the
// update carries the device's areas into them, inside the image's bank A, which both banks
// take. An area elsewhere would receive the device's VPD in another module of the image, or
// outside the image, after the walk had begun. Each area must also lie apart from the others
// (the device's areas are written into each in turn) and hold a VPD that decodes, or none: an
// adapter without that area takes the image's, and the next pass reads it.
RSL_STATUS CheckSwitchVpdAreas(void* adapter, const char* path, const uint8_t* image,
                               uint32_t size) {
    const void* bank = nullptr;
    uint32_t bankSize = 0;
    if (PaxGetModuleFromComboImage(adapter, kSwitchBankA, image, size, &bank, &bankSize) !=
        PAX_SUCCESS)
        return RSL_STATUS_SUCCESS;  // the family's check has refused the image already
    const uint64_t first = static_cast<const uint8_t*>(bank) - image;
    RSL_NVM_IMAGE handle = {RSL_IMAGE_BYTES, const_cast<uint8_t*>(image), size, 0};
    // The areas are found from the active bank's offset of the base module and written where
    // bank A's pointer places them: the two must be one place, or the next pass reads each area
    // where the update did not put it.
    uint32_t base = 0;
    if (_RslGetImageValue24(&handle, 1, &base) != RSL_STATUS_SUCCESS || base != first) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Incorrect image %s: its active bank offset (0x%X) is not where its bank A "
                      "lies (0x%llX), so its VPD areas are not where the update writes them\n",
                      path, base, static_cast<unsigned long long>(first));
        return RSL_STATUS_INVALID_IMAGE;
    }
    uint64_t starts[kSwitchVpdAreas] = {};
    uint32_t placed = 0;
    for (uint32_t area = 0; area < kSwitchVpdAreas; ++area) {
        constexpr uint32_t kUnset = 0xFFFFFFFFu;
        RSL_NVM_OFFSET offset = {kUnset, 0};
        const RSL_STATUS found =
            _RslSwqGetVpdOffsetFromBuffer(adapter, &handle, _RslGetVpdAreaRecordId(area), &offset);
        if (found == RSL_STATUS_SUCCESS && offset.Type == kUnset) continue;  // no such area
        const uint64_t start = uint64_t{offset.Offset} - kSwitchVpdHeader;
        if (found != RSL_STATUS_SUCCESS || offset.Offset < kSwitchVpdHeader || start < first ||
            start + kSwitchVpdAreaBytes > first + bankSize) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Incorrect image %s: its VPD area %u lies outside its bank A\n", path,
                          area);
            return RSL_STATUS_INVALID_IMAGE;
        }
        for (uint32_t i = 0; i < placed; ++i) {
            if (start + kSwitchVpdAreaBytes <= starts[i] ||
                starts[i] + kSwitchVpdAreaBytes <= start)
                continue;
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Incorrect image %s: its VPD area %u overlaps another of its VPD areas\n",
                          path, area);
            return RSL_STATUS_INVALID_IMAGE;
        }
        starts[placed++] = start;
        const VPDResult loaded = SwitchVpdOf(image, size, offset.Offset);
        if (!_RslVpdUsable(loaded)) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Incorrect image %s: its VPD area %u holds a VPD that does not decode "
                          "(%s)\n",
                          path, area, VPDErrorName(loaded));
            return RSL_STATUS_INVALID_IMAGE;
        }
    }
    return RSL_STATUS_SUCCESS;
}

}  // namespace

VPDResult _RslDecodeImageVpd(const uint16_t* words, uint32_t count) {
    auto* vpd = static_cast<VPDImage*>(PaxAllocateMemory(sizeof(VPDImage), kUnit, __LINE__));
    if (vpd == nullptr) return VPD_OK;
    const VPDResult loaded = LoadVPDFromBuffer(words, count, vpd);
    PaxFreeAllocatedMemory(vpd, kUnit, __LINE__);
    return loaded;
}

bool _RslGetImageDeviceId(const uint8_t* image, uint32_t size, uint16_t* deviceId) {
    if (image == nullptr || deviceId == nullptr) return false;
    for (const SignedLayout& layout : kSignedLayouts)
        if (DeviceIdOf(layout, image, size, deviceId)) return true;
    return false;
}

// Whether the size of every flash module the adapter has can be read from it: a family whose
// image check measures the image against the adapter's own layout cannot judge an image by an
// adapter whose layout does not read. A module id the family takes but gives no size for (the
// switch host's "active bank", which names one of its banks) is no part of the layout.
bool AdapterLayoutReads(void* adapter) {
    for (uint32_t module = 0; module < PAX_FLASH_MODULE_COUNT; ++module) {
        if (!PaxIsFlashModuleSupported(adapter, module)) continue;
        uint32_t size = 0;
        const PaxStatus status = PaxGetFlashModuleSize(adapter, module, &size);
        if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED &&
            status != PAX_INVALID_PARAMETER) {
            RSL_TRACE(kUnit, "PaxGetFlashModuleSize error", status);
            return false;
        }
    }
    return true;
}

RSL_STATUS _RslCheckNvmImageForDevice(void* adapter, const char* path, const uint8_t* image,
                                      uint32_t size) {
    if (adapter == nullptr || image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    PaxPciIdRecord ids = {};
    uint16_t named = 0;
    if (_RslGetImageDeviceId(image, size, &named) &&
        PaxGetVendorInformation(adapter, &ids) == PAX_SUCCESS && named != ids.DeviceId) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "NVM image file [%s] is made for device 0x%04X, not for this adapter "
                      "(device 0x%04X): it is not written\n",
                      path, named, ids.DeviceId);
        // An image of another device is no good image for this one, as an image of another
        // layout is: one result (200) whichever check finds it.
        return RSL_STATUS_INVALID_IMAGE;
    }
    // The family's own check of the image, as the image build makes it. Only its verdict on the
    // image counts here: a check that failed because the adapter's own module layout cannot be
    // read (a flash that stays busy) says nothing of the file, and the update itself reports the
    // adapter's failure.
    PaxStatus check = PaxValidateImageForUpdate(adapter, 0, image, size);
    if (check != PAX_SUCCESS && check != PAX_NOT_IMPLEMENTED) {
        if (!AdapterLayoutReads(adapter)) {
            RSL_TRACE(kUnit, "PaxValidateImageForUpdate error", check);
            check = PAX_SUCCESS;
        }
    }
    if (check != PAX_SUCCESS && check != PAX_NOT_IMPLEMENTED) {
        RSL_TRACE(kUnit, "PaxValidateImageForUpdate error", check);
        RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect image %s\n", path);
        return RSL_STATUS_INVALID_IMAGE;
    }
    if (PaxGetAdapterMacType(adapter) == SWQ_CORE_MAC_TYPE_PF)
        return CheckSwitchVpdAreas(adapter, path, image, size);
    // An adapter with a Shadow RAM in its flash takes the image module by module (the shared
    // write): every flash module it has must lie whole inside the image. Other flash is written
    // as one image.
    if (!PaxIsFlashModuleSupported(adapter, kShadowRamModule)) return RSL_STATUS_SUCCESS;
    // The banks the image's modules must lie behind (none known for a 40 GbE image made for
    // another Shadow RAM size, which the image build refuses as such).
    const void* bank = nullptr;
    uint32_t bankBytes = 0, eepromWords = 0;
    RSL_NVM_IMAGE whole = {};
    if (PaxGetModuleFromComboImage(adapter, kShadowRamModule, image, size, &bank, &bankBytes) !=
            PAX_SUCCESS ||
        (_RslIsFtyDevice(adapter) &&
         (PaxGetEepromSize(adapter, &eepromWords) != PAX_SUCCESS ||
          _RslInitializeImageHandle(adapter, RSL_IMAGE_SHADOW_RAM, const_cast<uint8_t*>(image),
                                    size, &whole) != RSL_STATUS_SUCCESS ||
          _RslGetFtyImageShadowRamWords(&whole, eepromWords) != eepromWords)))
        bankBytes = 0;
    struct Placed {
        uint64_t at, length;
        uint32_t module;
    };
    std::vector<Placed> placed;
    for (uint32_t module = 0; module < PAX_FLASH_MODULE_COUNT; ++module) {
        if (!PaxIsFlashModuleSupported(adapter, module)) continue;
        const void* data = nullptr;
        uint32_t length = 0;
        PaxStatus found = PaxGetModuleFromComboImage(adapter, module, image, size, &data, &length);
        uint32_t onDevice = 0;
        // A module the adapter has that the image's pointer does not place in the image (a
        // pointer that names no module, "empty" or out of range as a family says it, or one that
        // leads past the image): the write would leave the adapter without it, and the update
        // could never complete.
        if (found != PAX_SUCCESS && found != PAX_FLASH_IMAGE_BAD &&
            PaxGetFlashModuleSize(adapter, module, &onDevice) == PAX_SUCCESS && onDevice != 0) {
            const bool unset =
                found == PAX_FLASH_REGION_EMPTY || found == PAX_FLASH_INDEX_OUT_OF_RANGE;
            RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", found);
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Incorrect image %s: flash module %u of the adapter is not in it (its "
                          "pointer %s)\n",
                          path, static_cast<unsigned>(module),
                          unset ? "is not set" : "leads outside the image");
            return RSL_STATUS_INVALID_IMAGE;
        }
        // Every other module lies behind both Shadow RAM banks, which the adapter writes apart,
        // and starts a flash sector of its own: the write erases whole sectors.
        const uint64_t at = static_cast<const uint8_t*>(data) - image;
        if (found == PAX_SUCCESS && module != kShadowRamModule && data != nullptr &&
            bankBytes != 0 && (at < 2ull * bankBytes || at % kSectorBytes != 0)) {
            RslDebugPrint(
                RSL_LEVEL_ERROR, "Incorrect image %s: flash module %u of the adapter %s 0x%llX\n",
                path, static_cast<unsigned>(module),
                at < 2ull * bankBytes ? "lies in its Shadow RAM banks, at offset"
                                      : "does not start a 4 KiB flash sector: its offset is",
                static_cast<unsigned long long>(at));
            return RSL_STATUS_INVALID_IMAGE;
        }
        // A module whose size the image's own Shadow RAM gives (a 40 GbE FPA area's size word)
        // must lie whole in the image by that size too: the image's size word is written to the
        // adapter, and an adapter left with a module running past its NVM refuses every later
        // image, the good one included, as one that does not hold that module.
        uint32_t own = 0;
        if (found == PAX_SUCCESS && module != kShadowRamModule && data != nullptr &&
            bank != nullptr && bankBytes != 0 &&
            PaxGetFlashModuleSizeFromBuffer(adapter, module, bank, bankBytes, &own) ==
                PAX_SUCCESS &&
            at + own > size) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Incorrect image %s: flash module %u of the adapter is not whole in it "
                          "(its size word gives 0x%X bytes from offset 0x%llX)\n",
                          path, static_cast<unsigned>(module), own,
                          static_cast<unsigned long long>(at));
            return RSL_STATUS_INVALID_IMAGE;
        }
        // The write erases and programs each module in its own sectors: two modules of the
        // image that share bytes would have one written over the other.
        if (found == PAX_SUCCESS && module != kShadowRamModule && module <= kLastWrittenModule &&
            data != nullptr && length != 0) {
            for (const Placed& p : placed) {
                if (at + length <= p.at || p.at + p.length <= at) continue;
                RslDebugPrint(RSL_LEVEL_ERROR,
                              "Incorrect image %s: flash module %u of the adapter overlaps its "
                              "flash module %u (offsets 0x%llX and 0x%llX)\n",
                              path, static_cast<unsigned>(module), static_cast<unsigned>(p.module),
                              static_cast<unsigned long long>(at),
                              static_cast<unsigned long long>(p.at));
                return RSL_STATUS_INVALID_IMAGE;
            }
            placed.push_back({at, length, module});
        }
        if (found != PAX_FLASH_IMAGE_BAD) continue;
        RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", found);
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Incorrect image %s: flash module %u of the adapter is not whole in it\n",
                      path, static_cast<unsigned>(module));
        return RSL_STATUS_INVALID_IMAGE;
    }
    if (bank != nullptr && bankBytes != 0) {
        const RSL_STATUS table =
            CheckZorvaPfAddressTable(adapter, path, static_cast<const uint8_t*>(bank), bankBytes);
        if (table != RSL_STATUS_SUCCESS) return table;
    }
    return _RslCheckNvmImagePointers(adapter, path, image, size);
}

RSL_STATUS _RslCheckEepromImageForDevice(void* adapter, const char* path, const uint16_t* words,
                                         uint32_t count) {
    uint32_t eepromWords = 0;
    if (words == nullptr || count == 0 || PaxGetEepromSize(adapter, &eepromWords) != PAX_SUCCESS ||
        count >= eepromWords)
        return RSL_STATUS_SUCCESS;
    // The carrying-over of the update, tried on copies: the image as the file holds it, and the
    // same image carried on to the EEPROM's size with the adapter's own words. Only a failure
    // that the longer copy does not have is the image's length; any other (an adapter whose data
    // cannot be read or kept) is the update's to report, and so is an EEPROM that cannot be read.
    std::vector<uint16_t> whole(eepromWords);
    if (PaxReadEepromBuffer16(adapter, 0, eepromWords, whole.data()) != PAX_SUCCESS)
        return RSL_STATUS_SUCCESS;
    std::vector<uint16_t> cut(words, words + count);
    std::copy(cut.begin(), cut.end(), whole.begin());
    auto carry = [adapter](std::vector<uint16_t>* copy) {
        RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(copy->data()),
                               static_cast<uint32_t>(copy->size()), 0};
        RslUpdatePreserveArrays arrays;
        RSL_STATUS status = _RslGetUpdatePreserveArrays(adapter, &image, &arrays);
        if (status == RSL_STATUS_SUCCESS)
            status = _RslPreserveNvm(adapter, &image, arrays.image, arrays.imageCount,
                                     arrays.device, arrays.deviceCount);
        return status;
    };
    if (carry(&whole) != RSL_STATUS_SUCCESS) return RSL_STATUS_SUCCESS;
    const RSL_STATUS status = carry(&cut);
    if (status == RSL_STATUS_SUCCESS) return RSL_STATUS_SUCCESS;
    RSL_TRACE(kUnit, "_RslPreserveNvm error", status);
    RslDebugPrint(
        RSL_LEVEL_ERROR,
        "EEPROM image file [%s] is too short: its %u words cannot hold the adapter's data that "
        "the update keeps (the adapter's EEPROM has %u words); it is not written\n",
        path, static_cast<unsigned>(count), static_cast<unsigned>(eepromWords));
    return RSL_STATUS_OFFSET_OUT_OF_RANGE;
}
