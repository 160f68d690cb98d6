// A whole 40 GbE NVM image: whether an image and the device's flash match (verification),
// whether an image may be written to this device (validation), and the update itself, through
// the firmware module by module or, in blank and debug mode, byte by byte through the EMP write
// engine with the device's MAC addresses carried into the new Shadow RAM. The image-write steps
// here serve the Kelvane SPI writer too.
#include <cstring>
#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_flash_shared.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

using namespace fty_flash;

namespace {

constexpr uint16_t kAdaptiveMapVersion = 0x2023;
constexpr uint16_t kModule56MapVersion = 0x2010;

}  // namespace

// ---- Verification and validation ---------------------------------------------------------

bool _PaxFtyHasModuleHeader(PaxAdapterHandle handle, uint32_t module) {
    if (!PaxIsFlashModuleSupported(handle, module)) return false;
    if (module == 1 || module == 2) return IsZorva(handle);
    return module == 7 || module == 8 || module == 13 || module == 15;
}

namespace {

// Words 0x4D, 0x49 and 0x4E of an NVM with map version `map`, read by `word`; true when the
// NVM uses the adaptive NVM.
template <typename Reader>
PaxStatus AdaptiveNvm(uint16_t map, Reader word, uint8_t* flag) {
    *flag = 0;
    if (map <= kAdaptiveMapVersion) return PAX_SUCCESS;
    for (uint16_t w :
         {PAX_FTY_SR_METADATA, PAX_FTY_SR_FEATURE_CONFIG, PAX_FTY_SR_IMMEDIATE_FIELDS}) {
        uint16_t v = 0;
        const PaxStatus s = word(w, &v);
        if (s != PAX_SUCCESS) return s;
        if ((v & 0x7FFF) == 0x7FFF) return PAX_SUCCESS;
    }
    *flag = 1;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyIsAdaptiveNvmEnabled(PaxAdapterHandle handle, const void* image,
                                      uint32_t imageSize, uint8_t* imageFlag, uint8_t* deviceFlag) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyIsAdaptiveNvmEnabled");
    if (imageFlag == nullptr || deviceFlag == nullptr) return PAX_INVALID_PARAMETER;
    *imageFlag = 0;
    *deviceFlag = 0;
    const void* module = nullptr;
    uint32_t size = 0;
    PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image,
                                                      imageSize, &module, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get ShadowRAM module from image\n",
                             status);
        return status;
    }
    uint16_t deviceMap = 0;
    status = _PaxFtyGetNvmMapVersion(handle, &deviceMap, nullptr, nullptr, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Failed to get NVM map version\n", status);
        return status;
    }
    auto imageWord = [&](uint16_t w, uint16_t* v) {
        if (2u * w + 2 > size) return PAX_FLASH_IMAGE_BAD;
        *v = _PaxFtyImageWord(module, 2u * w);
        return PAX_SUCCESS;
    };
    uint16_t imageMap = 0;
    status = imageWord(PAX_FTY_SR_MAP_VERSION, &imageMap);
    if (status == PAX_SUCCESS) status = AdaptiveNvm(imageMap, imageWord, imageFlag);
    if (status == PAX_SUCCESS)
        status = AdaptiveNvm(
            deviceMap, [&](uint16_t w, uint16_t* v) { return PaxReadEeprom16(handle, w, v); },
            deviceFlag);
    return status;
}

PaxStatus _PaxFtyVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t imageSize,
                           uint32_t* failedModule, uint32_t* failedOffset,
                           PaxProgressCallback progress) {
    constexpr const char* kName = "_PaxFtyVerifyNvm";
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: Error: Unable to acquire admin queue \n", kName);
        return context.status();
    }
    uint16_t map = 0;
    PaxStatus status = _PaxFtyGetNvmMapVersion(handle, &map, nullptr, nullptr, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Failed to get NVM map version\n");
        return status;
    }
    const bool with56 = map > kModule56MapVersion || map == 0x1016;
    uint32_t list[PAX_FTY_MODULE_LAST_LISTED];
    uint32_t count = 0;
    for (uint32_t m = 1; m <= PAX_FTY_MODULE_LAST_LISTED; ++m) {
        if ((m == 5 || m == 6) && !with56) continue;
        if (PaxIsFlashModuleSupported(handle, m)) list[count++] = m;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = list[i];
        if (m == PAX_FTY_MODULE_METADATA) {
            uint8_t inImage = 0, inDevice = 0;
            status = _PaxFtyIsAdaptiveNvmEnabled(handle, image, imageSize, &inImage, &inDevice);
            if (status != PAX_SUCCESS) return status;
            if (inImage == 0 && inDevice == 0) continue;
            if (inImage != inDevice) {
                PaxPrintDebugMessage(kFlash,
                                     "%s: Error 0x%X - Adaptive NVM is not supported in both Image "
                                     "and Flash\n",
                                     kName, PAX_FLASH_IMAGE_BAD);
                if (failedModule != nullptr) *failedModule = m;
                return PAX_FLASH_IMAGE_BAD;
            }
        }
        uint32_t offset = 0;
        status = _PaxGenericVerifyNvmModule(handle, image, imageSize, m, &offset, nullptr);
        if (status != PAX_SUCCESS) {
            if (failedModule != nullptr) *failedModule = m;
            if (failedOffset != nullptr) *failedOffset = offset;
            PaxPrintDebugMessage(kFlash, "%s: Error 0x%X - module %d verification failed\n", kName,
                                 status, m);
            return status;
        }
        if (progress != nullptr) progress((i + 1) * 100 / count);
    }
    return PAX_SUCCESS;
}

namespace {

struct HeaderField {
    uint32_t flag;
    uint32_t offset;
    uint32_t width;
    const char* readError;
    const char* mismatch;
};
constexpr uint32_t kCheckSecurityRevision = 0x1;
constexpr uint32_t kCheckFpaSizes = 0x2;
// In the order they are compared.
constexpr HeaderField kHeaderFields[] = {
    {0x4, 60, 4, "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {0x8, 24, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {kCheckSecurityRevision, 40, 4, "ERROR 0x%X: Could not read module %d Security Revision\n",
     nullptr},
    {0x10, 644, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {0x20, 128, 260, "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

// The validation flags that compare a field of the header.
constexpr uint32_t HeaderFieldFlags() {
    uint32_t flags = 0;
    for (const HeaderField& field : kHeaderFields) flags |= field.flag;
    return flags;
}
constexpr uint32_t kHeaderDeviceIdOffset = 644;  // the header's last field

// Whether the flash holds the module's header whole. An update writes a module's pages in
// ascending order, so one cut off while it wrote the header leaves the header's end erased, and
// no whole header ends in a device id of 0xFFFF. False with a read's failure in *status.
bool HeaderWhole(PaxAdapterHandle handle, uint32_t module, uint32_t header, PaxStatus* status) {
    uint8_t id[2] = {};
    *status = PaxReadFlashModule(handle, module, header + kHeaderDeviceIdOffset, id, sizeof id);
    if (*status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Could not read DeviceID for module %d\n", *status,
                             module);
        return false;
    }
    return id[0] != 0xFF || id[1] != 0xFF;
}

PaxStatus CheckFpaSizes(PaxAdapterHandle handle, const void* image, uint32_t imageSize) {
    const void* module = nullptr;
    uint32_t size = 0;
    PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image,
                                                      imageSize, &module, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status, 0);
        return status;
    }
    for (uint32_t fpa : {PAX_FTY_MODULE_FPA_24, PAX_FTY_MODULE_FPA_25}) {
        uint32_t pointer = 0;
        status = _PaxFtyGetFlashModulePointer(handle, fpa, &pointer);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n",
                                 status, fpa);
            return status;
        }
        uint16_t device = 0;
        status = PaxReadEeprom16(handle, pointer + 1, &device);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get FPA module %d size\n", status,
                                 fpa);
            return status;
        }
        if (2 * (pointer + 1) + 2 > size || _PaxFtyImageWord(module, 2 * (pointer + 1)) != device) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: FPA Module %d size mismatch\n",
                                 PAX_FLASH_IMAGE_BAD, fpa);
            return PAX_FLASH_IMAGE_BAD;
        }
    }
    return PAX_SUCCESS;
}

// Whether the adapter's MAC addresses can be found in the image's Shadow RAM as they are found
// on the adapter once the image is written (by its NVM map and structure versions and the
// sections they name): an image in which they cannot would leave an adapter whose addresses no
// later pass can read, nor any update carry over.
// The image's Shadow RAM is taken from the image alone: the module look-up would first ask the
// adapter whether it has a Shadow RAM, which it always has, and that NVM read and its waits
// would lengthen every validation and every update beyond the checks the validation is made of.
bool MacAddressesFound(PaxAdapterHandle handle, const void* image, uint32_t imageSize) {
    uint32_t base = 0;
    const uint32_t size = PAX_FTY_BANK_BYTES;
    if (!_PaxFtyImageShadowRamBank(image, imageSize, &base) || uint64_t{base} + size > imageSize)
        return true;  // the module checks say what is wrong
    const uint8_t* module = static_cast<const uint8_t*>(image) + base;
    std::vector<uint16_t> words(size / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = _PaxFtyImageWord(module, 2 * i);
    const uint32_t count = static_cast<uint32_t>(words.size());
    uint16_t map = 0;
    if (_PaxFtyGetNvmMapVersion(handle, &map, nullptr, words.data(), count) != PAX_SUCCESS)
        return false;
    for (uint32_t type : {PAX_FTY_MAC_LAN, PAX_FTY_MAC_PF_LAN, PAX_FTY_MAC_PORT}) {
        uint32_t first = 0, second = 0;
        uint32_t* other = type == PAX_FTY_MAC_PORT ? &second : nullptr;
        if (_PaxFtyGetMacAddressOffset(handle, type, 0, &first, other, words.data(), count) !=
                PAX_SUCCESS ||
            uint64_t{first} + 3 > count || (other != nullptr && uint64_t{second} + 1 > count)) {
            PaxPrintDebugMessage(kFlash,
                                 "ERROR 0x%X: The MAC addresses (type %u) cannot be found in the "
                                 "image's Shadow RAM\n",
                                 PAX_FLASH_IMAGE_BAD, type);
            return false;
        }
    }
    return true;
}

}  // namespace

PaxStatus _PaxFtyValidateImageForUpdate(PaxAdapterHandle handle, uint32_t flags, const void* image,
                                        uint32_t imageSize) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyValidateImageForUpdate");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    if (!MacAddressesFound(handle, image, imageSize)) return PAX_FLASH_IMAGE_BAD;
    PaxStatus status = PAX_SUCCESS;
    if ((flags & kCheckFpaSizes) != 0) {
        status = CheckFpaSizes(handle, image, imageSize);
        if (status != PAX_SUCCESS) return status;
    }
    for (uint32_t m = 0; m <= PAX_FTY_MODULE_LAST_LISTED; ++m) {
        if (!PaxIsFlashModuleSupported(handle, m) || !_PaxFtyHasModuleHeader(handle, m)) continue;
        const void* module = nullptr;
        uint32_t size = 0;
        status = _PaxFtyGetModuleFromComboImage(handle, m, image, imageSize, &module, &size);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status,
                                 m);
            return status;
        }
        if (size < PAX_FTY_HEADER_BYTES) return PAX_FLASH_IMAGE_BAD;
        const uint32_t header = m == PAX_FTY_MODULE_EMP ? 0 : size - PAX_FTY_HEADER_BYTES;
        const auto* inImage = static_cast<const uint8_t*>(module) + header;
        if ((flags & HeaderFieldFlags()) != 0 && !HeaderWhole(handle, m, header, &status)) {
            if (status != PAX_SUCCESS) return status;
            // There is no module in the flash to belong to or to be newer than, and refusing
            // would leave the adapter without a way back to a whole NVM.
            PaxPrintDebugMessage(kFlash,
                                 "Module %d has no whole header in the flash (an update was cut "
                                 "off in it): not compared\n",
                                 m);
            continue;
        }
        for (const HeaderField& field : kHeaderFields) {
            if ((flags & field.flag) == 0) continue;
            uint8_t device[260] = {};
            status = PaxReadFlashModule(handle, m, header + field.offset, device, field.width);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFlash, field.readError, status, m);
                return status;
            }
            if (field.flag != kCheckSecurityRevision) {
                if (std::memcmp(device, inImage + field.offset, field.width) != 0) {
                    PaxPrintDebugMessage(kFlash, field.mismatch, PAX_FLASH_IMAGE_BAD, m);
                    return PAX_FLASH_IMAGE_BAD;
                }
                continue;
            }
            const uint32_t deviceRevision = _PaxFtyImageDword(device, 0);
            const uint32_t imageRevision = _PaxFtyImageDword(inImage, field.offset);
            status = _PaxFtyDiscoverCapabilities(handle, 0);
            if (status != PAX_SUCCESS) return status;
            const bool checked = _PaxFtyHwOf(handle)->func_caps.cap80_bit0 != 1;
            if (imageRevision < deviceRevision) {
                if (checked) {
                    PaxPrintDebugMessage(kFlash,
                                         "ERROR 0x%X: Module %d has Security Revision lower than "
                                         "one in running NVM\n",
                                         PAX_FLASH_IMAGE_BAD, m);
                    return PAX_FLASH_IMAGE_BAD;
                }
                PaxPrintDebugMessage(kFlash, "NvmImageFieleValue<NvmValue\n, %d, %d", imageRevision,
                                     deviceRevision);
            }
            PaxPrintDebugMessage(
                kFlash, checked ? "FW enables sec_rev check\n" : "FW disables sec_rev check\n");
        }
    }
    return PAX_SUCCESS;
}

// ---- Image-write steps of the direct writers --------------------------------------------

namespace fty_flash {

// Whether the flash holds an image whose device data can be carried: its first ten bytes are
// not all erased and one Shadow RAM bank is valid. Without a valid bank there are no addresses
// to read (and the second bank is no fallback).
bool FlashHoldsImage(PaxAdapterHandle handle) {
    uint8_t all = 0xFF;
    for (uint32_t i = 0; i < 10; ++i) {
        uint8_t b = 0xFF;
        PaxReadFlash8(handle, i, &b);
        all &= b;
    }
    if (all == 0xFF) return false;
    uint32_t bank = 0;
    if (_PaxFtyBlankFlashGetShadowRamPointer(handle, &bank) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "No valid Shadow RAM in the flash: nothing of it is kept\n");
        return false;
    }
    return true;
}

// The device's MAC addresses into the Shadow RAM module of an image, in place.
PaxStatus CarryMacAddresses(PaxAdapterHandle handle, const void* image, uint32_t size,
                            const char* moduleError) {
    const void* module = nullptr;
    uint32_t moduleSize = 0;
    PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image,
                                                      size, &module, &moduleSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s", moduleError);
        return status;
    }
    Buffer<uint16_t> words(moduleSize / 2);
    if (!words) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t i = 0; i < moduleSize / 2; ++i) words.get()[i] = _PaxFtyImageWord(module, 2 * i);
    status = _PaxFtyWriteMacAddressToImage(handle, words.get(), moduleSize / 2);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Can not update image to write");
        return status;
    }
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(module));
    for (uint32_t i = 0; i < moduleSize / 2; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words.get()[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words.get()[i] >> 8);
    }
    return PAX_SUCCESS;
}

Target TargetOf(PaxAdapterHandle handle, uint32_t offset, const uint8_t* bytes, uint32_t count) {
    bool held = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = 0;
        if (PaxReadFlash8(handle, offset + i, &b) != PAX_SUCCESS) return Target::kNotErased;
        if ((b & bytes[i]) != bytes[i]) return Target::kNotErased;
        held = held && b == bytes[i];
    }
    return held ? Target::kHeld : Target::kProgram;
}

PaxStatus NotErased(uint32_t offset) {
    PaxPrintDebugMessage(kFlash, "ERROR: the flash is not erased at offset 0x%X\n", offset);
    return PAX_FLASH_WRITE_FAILED;
}

}  // namespace fty_flash

// ---- NVM image update --------------------------------------------------------------------

namespace {

constexpr uint32_t kEmpDelayDuringUpdate = 31;
constexpr uint32_t kEraseAttempts = 10;
constexpr uint32_t kPreUpdateDeviceIdOffset = 644;
constexpr uint32_t kPreUpdateModuleIdOffset = 60;

// Writes the saved EMP reset delay back when the update ends, however it ends.
class EmpDelay {
  public:
    explicit EmpDelay(PaxAdapterHandle handle)
        : handle_(handle), saved_(Reg(handle, FTY_REG_RESET_DELAY)) {
        SetReg(handle, FTY_REG_RESET_DELAY, kEmpDelayDuringUpdate);
    }
    ~EmpDelay() { SetReg(handle_, FTY_REG_RESET_DELAY, saved_); }
    EmpDelay(const EmpDelay&) = delete;
    EmpDelay& operator=(const EmpDelay&) = delete;

  private:
    PaxAdapterHandle handle_;
    uint32_t saved_;
};

void Progress(PaxProgressCallback progress, uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

// The Shadow RAM module of an image: the device's PF allocation and feature configuration
// carried into it, then written with the device's current words beside it.
PaxStatus WriteShadowRamModule(PaxAdapterHandle handle, const void* module, uint32_t size,
                               uint32_t flags) {
    const uint32_t words = size / 2;
    Buffer<uint16_t> image(words);
    Buffer<uint16_t> current(words);
    if (!image || !current) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t i = 0; i < words; ++i) image.get()[i] = _PaxFtyImageWord(module, 2 * i);
    PaxStatus status = PAX_SUCCESS;
    if ((flags & PAX_FTY_UPDATE_KEEP_PF_ALLOCATION) == 0) {
        status = _PaxFtyPreservePfAllocation(handle, image.get(), words);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Can not update image to write");
            return status;
        }
    }
    if ((flags & PAX_FTY_UPDATE_KEEP_FEATURES) == 0) {
        status = _PaxFtyPreserveFeatureConfig(handle, image.get(), words);
        if (status != PAX_SUCCESS && status != PAX_FEATURE_NOT_ENABLED_IN_HW) {
            PaxPrintDebugMessage(kFlash,
                                 "ERROR: Can not update image to write (preserve Feature "
                                 "Configuration)");
            return status;
        }
    }
    // The current words decide which words the single-word fall-back writes: without them the
    // device's data could not be told from the image's.
    status = PaxReadEepromBuffer16(handle, 0, words, current.get());
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot read the device's Shadow RAM\n", status);
        return status;
    }
    return PaxWriteEepromImage(handle, image.get(), words,
                               (flags & PAX_FTY_UPDATE_SKIP_MAC) != 0 ? 1 : 0, current.get());
}

}  // namespace

PaxStatus _PaxFtyRunOemPostUpdate(PaxAdapterHandle handle) {
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) return context.status();
    const int32_t chip = fty_aq_post_update_hook(_PaxFtyHwOf(handle), 0, 0, nullptr);
    return chip == FTY_SUCCESS || chip == FTY_ERR_NOT_IMPLEMENTED ? PAX_SUCCESS
                                                                  : PAX_AQ_COMMAND_FAILED;
}

PaxStatus _PaxFtyPreUpdateEmpImage(PaxAdapterHandle handle, const void* image, uint32_t size) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyPreUpdateEmpImage");
    uint32_t fpa = kNoFpa;
    const void* area = nullptr;
    uint32_t areaSize = 0;
    PaxStatus status = _PaxFtyGetFpaModule(handle, PAX_FTY_MODULE_EMP, &fpa);
    if (status == PAX_SUCCESS && fpa == kNoFpa) status = PAX_INVALID_PARAMETER;
    if (status == PAX_SUCCESS)
        status = _PaxFtyGetModuleFromComboImage(handle, fpa, image, size, &area, &areaSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get ShadowRAM module from image\n",
                             status);
        return status;
    }
    if (areaSize < PAX_FTY_FW_VERSION_OFFSET + 4) return PAX_SUCCESS;
    if (_PaxFtyImageWord(area, kPreUpdateDeviceIdOffset) != FTY_DEVID_EMP_PRE_UPDATE) {
        PaxPrintDebugMessage(kFlash, "Double Update not applicable - Device ID not equal to 0x%X\n",
                             FTY_DEVID_EMP_PRE_UPDATE);
        return PAX_SUCCESS;
    }
    if (_PaxFtyImageDword(area, kPreUpdateModuleIdOffset) != 1) {
        PaxPrintDebugMessage(kFlash,
                             "Double Update not applicable - LAN Module ID not equal to 0x1\n");
        return PAX_SUCCESS;
    }
    uint8_t running[4] = {};
    status = PaxReadFlashModule(handle, PAX_FTY_MODULE_EMP, PAX_FTY_FW_VERSION_OFFSET, running, 4);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Could not read FW Version for module EMP Image\n",
                             status);
        return status;
    }
    if (_PaxFtyImageDword(area, PAX_FTY_FW_VERSION_OFFSET) != _PaxFtyImageDword(running, 0)) {
        PaxPrintDebugMessage(kFlash,
                             "WARNING: transition FW version do not match running FW version.\n");
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(kFlash,
                         "Upgrading from NVM Image without Adaptive NVM support to one with this "
                         "support enabled.\n");
    uint32_t moduleSize = 0;
    status = PaxGetFlashModuleSize(handle, PAX_FTY_MODULE_EMP, &moduleSize);
    if (status == PAX_SUCCESS && moduleSize > areaSize) status = PAX_FLASH_IMAGE_BAD;
    if (status == PAX_SUCCESS)
        status = PaxUpdateFlashModule(handle, PAX_FTY_MODULE_EMP, area, moduleSize);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot pre-update (DCR185) EMP Image.\n", status);
    return status;
}

PaxStatus _PaxFtyWriteFlatFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                     uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyWriteFlatFlashImage");
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) return context.status();
    const uint32_t modules[] = {PAX_FTY_MODULE_OPTION_ROM, PAX_FTY_MODULE_13};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t m = modules[i];
        PaxPrintDebugMessage(kFlash, "Updating module 0x%X.\n", m);
        const void* data = nullptr;
        uint32_t length = 0;
        PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, m, image, size, &data, &length);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status,
                                 m);
            return status;
        }
        if (!(m == PAX_FTY_MODULE_OPTION_ROM && (flags & PAX_FTY_UPDATE_SKIP_MODULE7) != 0)) {
            status = PaxUpdateFlashModule(handle, m, data, length);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Failed updating module %d\n", status, m);
                return status;
            }
        }
        Progress(progress, (i + 1) * 100 / 2);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                         uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyWriteSharedFlashImageEx");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    EmpDelay delay(handle);
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) return context.status();
    bool deviceFlat = false;
    bool imageFlat = false;
    PaxStatus status = _PaxFtyIsFlatNvm(handle, &deviceFlat, nullptr, 0);
    if (status == PAX_SUCCESS) status = _PaxFtyIsFlatNvm(handle, &imageFlat, image, size);
    if (status != PAX_SUCCESS) return status;
    if (deviceFlat && imageFlat) {
        status = _PaxFtyWriteFlatFlashImage(handle, image, size, flags, progress);
        PaxPrintDebugMessage(kFlash, "Flat NVM Image Update completed (0x%X).\n", status);
        return status;
    }
    if (deviceFlat != imageFlat) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR: Incompatible NVM images (one of the images is non-Flat NVM "
                             "Image).\n");
        return PAX_INVALID_PARAMETER;
    }
    if ((flags & PAX_FTY_UPDATE_NO_VALIDATION) == 0) {
        status = PaxValidateImageForUpdate(handle, 0xFFFFFFFF, image, size);
        if (status != PAX_SUCCESS) return status;
    }
    status = _PaxFtyPreUpdateEmpImage(handle, image, size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR 0x%X: Cannot pre-update EMP Image to enable support for "
                             "Adaptive NVM.\n",
                             status);
        return status;
    }
    uint32_t list[PAX_FTY_MODULE_LAST_LISTED + 1];
    uint32_t count = 0;
    for (uint32_t m = 0; m <= PAX_FTY_MODULE_LAST_LISTED; ++m)
        if (PaxIsFlashModuleSupported(handle, m)) list[count++] = m;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = list[i];
        PaxPrintDebugMessage(kFlash, "Updating module 0x%X.\n", m);
        const void* data = nullptr;
        uint32_t length = 0;
        status = _PaxFtyGetModuleFromComboImage(handle, m, image, size, &data, &length);
        if (status != PAX_SUCCESS) {
            if (m == PAX_FTY_MODULE_METADATA) {
                PaxPrintDebugMessage(kFlash,
                                     "WARNING: None-ANVM image skipping Metadata module update.\n");
                status = PAX_SUCCESS;
                continue;
            }
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status,
                                 m);
            return status;
        }
        if (m == PAX_FTY_MODULE_SHADOW_RAM) {
            Progress(progress, 5);
            status = WriteShadowRamModule(handle, data, length, flags);
        } else if (m == PAX_FTY_MODULE_OPTION_ROM && (flags & PAX_FTY_UPDATE_SKIP_MODULE7) != 0) {
            status = PAX_SUCCESS;
        } else {
            status = PaxUpdateFlashModule(handle, m, data, length);
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Failed updating module %d\n", status, m);
            return status;
        }
        Progress(progress, (i + 1) * 100 / count);
    }
    if (!IsKelvane(handle)) {
        status = PaxRunOemPostUpdate(handle);
        if (status == PAX_NOT_IMPLEMENTED) {
            PaxPrintDebugMessage(kFlash, "OEM post update is not implemented.\n");
            status = PAX_SUCCESS;
        } else if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Can't run OEM post update flow\n");
        }
    }
    return status;
}

PaxStatus _PaxFtyWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyWriteFlashImageEx");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const bool holds = FlashHoldsImage(handle);
    const bool keepMacs = holds && (flags & PAX_FTY_UPDATE_SKIP_MAC) == 0;
    PaxStatus status = PAX_SUCCESS;
    if (keepMacs) {
        status =
            CarryMacAddresses(handle, image, size, "ERROR: Problem geting SR module pointer\n");
        if (status != PAX_SUCCESS) return status;
    }
    const bool erased = (flags & PAX_FTY_UPDATE_NO_ERASE) == 0;
    if (erased) {
        for (uint32_t attempt = 0; attempt < kEraseAttempts; ++attempt) {
            status = PaxEraseFlashImage(handle);
            if (status == PAX_SUCCESS) break;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Flash erase failed\n");
            return status;
        }
        PaxSleepMicroseconds(100);
    }
    uint8_t first = 0;
    PaxReadFlash8(handle, 0, &first);
    PaxFlashWriteEnable(handle);
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (uint32_t offset = 0; offset < size && status == PAX_SUCCESS; ++offset) {
        if (progress != nullptr && offset % 10000 == 0)
            progress(static_cast<uint32_t>(uint64_t{offset} * 100 / size));
        // Erased flash already holds the ones; flash this write did not erase is read first.
        if (erased && bytes[offset] == 0xFF) continue;
        if (!erased) {
            const Target target = TargetOf(handle, offset, bytes + offset, 1);
            if (target == Target::kHeld) continue;
            if (target == Target::kNotErased) {
                status = NotErased(offset);
                break;
            }
        }
        status = EmpWriteByte(handle, offset, bytes[offset]);
        if (status != PAX_SUCCESS) status = PAX_FLASH_WRITE_FAILED;
    }
    PaxFlashWriteDisable(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEmpError, "%s: ERROR 0x%X - failed to write the flash image\n",
                             "_PaxFtyWriteFlashImageEx", status);
        return status;
    }
    if (keepMacs) {
        // The image's checksum does not cover the carried addresses: a Shadow RAM that fails its
        // checksum is no updated image.
        status = _PaxFtyBlankFlashUpdateChecksum(handle);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlash, "ERROR: Failed to update checksum\n");
    }
    return status;
}

PaxStatus _PaxFtyWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress) {
    return _PaxFtyWriteFlashImageEx(handle, image, size, 0, progress);
}
