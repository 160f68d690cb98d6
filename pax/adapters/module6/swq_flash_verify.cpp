// The switch host's image checks: the validation of an image file before an update (bank A
// active in it, its base module's and platform module's checksums right, its modules clear of
// one another and fitting the device's layout), and the comparison
// of the flash with an image module by module, leaving out what an update itself changes (the
// active-bank fields, the MAC records, the checksum words). Both banks are compared, since the
// update writes both.
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/adapters/module6/swq_spi.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace swqspi;

namespace {

constexpr uint16_t kCombine = 0xBABA;

// The bytes an update changes itself, by module: left out of the comparison.
bool LeftOut(uint32_t id, uint32_t at) {
    switch (id) {
        case PAX_SWQ_MODULE_BASE:
            return (at >= 1 && at <= 3) || at == 11 || at == 126 || at == 127;
        case PAX_SWQ_MODULE_SERIALS:
            return (at >= 8 && at <= 79) || (at >= 92 && at <= 123) || at >= 4094;
        case PAX_SWQ_MODULE_PLATFORM:
            return at == 4 || at == 5;
        case PAX_SWQ_MODULE_BANK_B:
            return at == 126 || at == 127;
        default:
            return false;
    }
}

bool Valid(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle);
}

// A module of the image and its own checksum.
PaxStatus ImageChecksum(PaxAdapterHandle handle, uint32_t id, const void* image, uint32_t size,
                        const uint8_t** module, uint16_t* checksum) {
    const void* data = nullptr;
    uint32_t length = 0;
    PaxStatus status = _PaxSwqGetModuleFromComboImage(handle, id, image, size, &data, &length);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error: Problem getting module %x from file\n", id);
        return status;
    }
    *module = static_cast<const uint8_t*>(data);
    status = _PaxSwqCalculateModuleChecksum(handle, id, *module, length, checksum);
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(kFlashMask, "Failed to calculate checksum.\n");
    return status;
}

}  // namespace

PaxStatus _PaxSwqValidateNvmImage(PaxAdapterHandle handle, const void* image, uint32_t size) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (bytes == nullptr || size < PAX_SWQ_BASE_SIZE) return PAX_FLASH_IMAGE_BAD;
    if ((bytes[11] & 1) != 0) {
        PaxPrintDebugMessage(kFlashMask, "Error: Images with active bank B are not supported\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    for (uint32_t id : {PAX_SWQ_MODULE_BASE, PAX_SWQ_MODULE_PLATFORM}) {
        const uint8_t* module = nullptr;
        uint16_t checksum = 0;
        PaxStatus status = ImageChecksum(handle, id, image, size, &module, &checksum);
        if (status != PAX_SUCCESS) return status;
        if (id == PAX_SWQ_MODULE_BASE) {
            const uint8_t* bank = nullptr;
            uint16_t banked = 0;
            if ((status = ImageChecksum(handle, PAX_SWQ_MODULE_BANK_A, image, size, &bank,
                                        &banked)) != PAX_SUCCESS)
                return status;
            checksum = static_cast<uint16_t>(checksum + banked - kCombine);
        }
        const uint32_t at = _PaxSwqGetModuleChecksumOffset(id);
        if (static_cast<uint16_t>(module[at] | module[at + 1] << 8) != checksum) {
            PaxPrintDebugMessage(kFlashMask,
                                 "Module %x checksum verification in NVM file failed.\n", id);
            return PAX_FLASH_IMAGE_BAD;
        }
    }
    // An image whose checks hold may still not be one the update can write on this device: its
    // modules overlapping in it, or not fitting where the device keeps its modules. The update
    // would refuse it only at its first write, so it is refused here, where discovery asks too.
    return _PaxSwqCheckImageLayout(handle, image, size, true);
}

PaxStatus _PaxSwqValidateImageForUpdate(PaxAdapterHandle handle, uint32_t /*flags*/,
                                        const void* image, uint32_t size) {
    return _PaxSwqValidateNvmImage(handle, image, size);
}

PaxStatus _PaxSwqVerifyNvmModule(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 uint32_t id, uint32_t* offset, PaxProgressCallback8 /*progress*/) {
    constexpr const char* kName = "_PaxSwqVerifyNvmModule";
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    if (id == PAX_SWQ_MODULE_ACTIVE_BANK) {
        const bool bankA = _PaxSwqIsBankAActive(handle);
        id = bankA ? PAX_SWQ_MODULE_BANK_A : PAX_SWQ_MODULE_BANK_B;
        PaxPrintDebugMessage(kFlashMask,
                             "%s: Warning - verification will be done on currently active module "
                             "Bank %s\n",
                             kName, bankA ? "A" : "B");
    }
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, id, &flashSize);
    if (status != PAX_SUCCESS) return status;
    std::vector<uint8_t> flash(flashSize, 0xFF);
    const void* data = nullptr;
    uint32_t length = 0;
    status = PaxGetModuleFromComboImage(handle, id, image, size, &data, &length);
    if (status == PAX_FLASH_REGION_EMPTY) {
        PaxPrintDebugMessage(kFlashMask, "%s: Warning 0x%X - Module %d is empty\n", kName, status,
                             id);
        return status;
    }
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Error 0x%X - get module %d form NVM Image failed\n",
                             kName, status, id);
        return status;
    }
    if ((status = PaxReadFlashModule(handle, id, 0, flash.data(), flashSize)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Error 0x%X - read module %d failed\n", kName, status,
                             id);
        return status;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t at = 0; at < length; ++at) {
        if (LeftOut(id, at)) continue;
        // An image module longer than the device's differs where the device's ends.
        if (at >= flashSize || flash[at] != bytes[at]) {
            if (offset != nullptr) *offset = at;
            PaxPrintDebugMessage(kFlashMask,
                                 "%s: Error 0x%X - module %d verification failed on offset 0x%X\n",
                                 kName, PAX_FLASH_IMAGE_BAD, id, at);
            return PAX_FLASH_IMAGE_BAD;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t size,
                           uint32_t* module, uint32_t* offset, PaxProgressCallback progress) {
    constexpr const char* kName = "_PaxSwqVerifyNvm";
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // No ownership across the walk: each module's reads take the flash and give it back, so the
    // switch's own agent gets it between two modules.
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t id = 0; id <= PAX_SWQ_MODULE_BANK_A && status == PAX_SUCCESS; ++id) {
        if (!PaxIsFlashModuleSupported(handle, id)) continue;
        // Bank B is compared as well: the update writes it (the image's bank B goes in last), so
        // a device whose bank B differs from the image's needs the update, and a verification
        // after it shows whether bank B was written.
        if (id == PAX_SWQ_MODULE_BANK_A && !_PaxSwqIsBankAActive(handle)) {
            PaxPrintDebugMessage(
                kFlashMask, "%s: Bank B cannot be active on properly configured device\n", kName);
            status = PAX_FLASH_IMAGE_BAD;
            break;
        }
        status = PaxVerifyNvmModule(handle, image, size, id, offset, nullptr);
        if (status != PAX_SUCCESS) {
            if (module != nullptr) *module = id;
            PaxPrintDebugMessage(kFlashMask, "%s: Error 0x%X - module %d verification failed\n",
                                 kName, status, id);
            break;
        }
        if (progress != nullptr) progress((id - 16) * 100 / 5);
    }
    return status;
}
