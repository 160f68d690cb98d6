// The checks of a package's NVM image against the adapter, before anything of it is written.
//
// Identity: the 10 GbE Yorva family and the 40 GbE family sign their flash modules, and the
// header of the firmware module names the device id the image is made for (the adapter's own
// firmware refuses a module of another device). An image with such a header names one device;
// on any other adapter it is refused, whatever family the adapter is, since a family without
// signed modules would take it and write it. Images without the header (the other layouts, or
// a header this check does not find) name no device and are left to the other checks.
#include "rsl/rsl_image_check.h"

#include <cstddef>

#include "pax/src/pax.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_image_check";

constexpr uint32_t kShadowRamModule = 0;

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

}  // namespace

bool _RslGetImageDeviceId(const uint8_t* image, uint32_t size, uint16_t* deviceId) {
    if (image == nullptr || deviceId == nullptr) return false;
    for (const SignedLayout& layout : kSignedLayouts)
        if (DeviceIdOf(layout, image, size, deviceId)) return true;
    return false;
}

// Whether the size of every flash module the adapter has can be read from it: a family whose
// image check measures the image against the adapter's own layout cannot judge an image by an
// adapter whose layout does not read.
bool AdapterLayoutReads(void* adapter) {
    for (uint32_t module = 0; module < PAX_FLASH_MODULE_COUNT; ++module) {
        if (!PaxIsFlashModuleSupported(adapter, module)) continue;
        uint32_t size = 0;
        const PaxStatus status = PaxGetFlashModuleSize(adapter, module, &size);
        if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) {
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
        return RSL_STATUS_CONFIG_FILE_ERROR;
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
    // An adapter with a Shadow RAM in its flash takes the image module by module (the shared
    // write): every flash module it has must lie whole inside the image. Other flash is written
    // as one image.
    if (!PaxIsFlashModuleSupported(adapter, kShadowRamModule)) return RSL_STATUS_SUCCESS;
    for (uint32_t module = 0; module < PAX_FLASH_MODULE_COUNT; ++module) {
        if (!PaxIsFlashModuleSupported(adapter, module)) continue;
        const void* data = nullptr;
        uint32_t length = 0;
        PaxStatus found = PaxGetModuleFromComboImage(adapter, module, image, size, &data, &length);
        if (found != PAX_FLASH_IMAGE_BAD) continue;
        RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", found);
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Incorrect image %s: flash module %u of the adapter is not whole in it\n",
                      path, static_cast<unsigned>(module));
        return RSL_STATUS_INVALID_IMAGE;
    }
    return RSL_STATUS_SUCCESS;
}
