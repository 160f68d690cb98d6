// The updates after the flash: the EEPROM (a text image with the adapter's data carried over,
// the EEPROM map applied and user settings added), the option ROM (built from an FLB file for
// the adapter, written into its area of the flash, then the pre-boot words and the VPD that the
// FLB file describes), the external PHY's NVM and the switch host's platform image. Each
// updater verifies what it wrote unless verification is switched off.
#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_orom.h"
#include "xvr/xvrstatus.h"

namespace {

const char kUnit[] = "rsl_device_modules";

constexpr uint32_t kPlatformModule = 19;
constexpr uint32_t kOromBuildSize = 0x122000;
constexpr uint32_t kPhyVerifyDelayMs = 5000;

bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

void* Allocate(uint32_t size) {
    void* p = PaxAllocateMemory(size == 0 ? 1 : size, kUnit, __LINE__);
    if (p == nullptr) RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
    return p;
}

// The EEPROM image built for writing: the adapter's data, the map and user settings applied.
RSL_STATUS BuildEepromImage(RSL_DEVICE* d, const RslList* map, RSL_NVM_IMAGE* image,
                            const RSL_NVM_IMAGE* reference) {
    void* adapter = _RslGetDeviceAdapter(d);
    RslUpdatePreserveArrays arrays;
    RSL_PRESERVE_RECORD* mapRecords = nullptr;
    uint32_t mapCount = 0;
    RSL_STATUS status = _RslGetUpdatePreserveArrays(adapter, image, &arrays);
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "Preserve array error", status);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslGetEepromOffsetsFromList(map, RSL_NVMMAP_ID_PRESERVE, &mapRecords,
                                               &mapCount)) != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslGetEepromOffsetsFromList error", status);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslPreserveNvm(adapter, image, arrays.image, arrays.imageCount, arrays.device,
                                  arrays.deviceCount)) != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslPreserveNvm error", status);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslPreserveNvm(adapter, image, mapRecords, mapCount, nullptr, 0)) !=
            RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslPreserveNvm (EEPROM map) error", status);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslOverwriteVpdFields(adapter, map, reference, image)) != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslOverwriteVpdFields error", status);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslOverwriteNvm(adapter, map, reference, image)) != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslOverwriteNvm error", status);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslEepromUserSettings(adapter, d->EepromSettingsFile, image, arrays.image,
                                         arrays.imageCount)) != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslEepromUserSettings error", status);
    PaxFreeAllocatedMemory(mapRecords, kUnit, __LINE__);
    return status;
}

}  // namespace

RslUpdatePreserveArrays::~RslUpdatePreserveArrays() {
    PaxFreeAllocatedMemory(ownedImage, kUnit, __LINE__);
    PaxFreeAllocatedMemory(ownedDevice, kUnit, __LINE__);
}

RSL_STATUS _RslGetUpdatePreserveArrays(void* adapter, const RSL_NVM_IMAGE* image,
                                       RslUpdatePreserveArrays* arrays) {
    if (!RslIsGlobalFlagSet(RSL_FLAG_MIN_PRESERVE))
        return _RslGetDefaultNvmPreserveArray(adapter, image, &arrays->image, &arrays->imageCount,
                                              &arrays->device, &arrays->deviceCount);
    const RSL_STATUS status =
        _RslGetMinNvmPreserveArray(adapter, image, &arrays->ownedImage, &arrays->imageCount,
                                   &arrays->ownedDevice, &arrays->deviceCount);
    arrays->image = arrays->ownedImage;
    arrays->device = arrays->ownedDevice;
    return status;
}

RSL_STATUS _RslUpdateEeprom(RSL_DEVICE* device, const RslList* map) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    d->Eeprom.State = RSL_STATE_UPDATING;
    uint32_t flashAreaBefore = PaxGetEepromFlashSize(adapter);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint8_t* copy = nullptr;
    uint16_t* current = nullptr;
    RSL_PRESERVE_RECORD* exclude = nullptr;
    uint32_t count = 0;
    RSL_STATUS result =
        _RslReadImageBuffer(adapter, d->EepromImageFile, RSL_IMAGE_KIND_EEPROM, &data, &size);
    if (result == RSL_STATUS_SUCCESS) {
        copy = static_cast<uint8_t*>(Allocate(size));
        current = static_cast<uint16_t*>(Allocate(size));
        if (copy == nullptr || current == nullptr) result = RSL_STATUS_NO_MEMORY;
    }
    uint32_t words = size / 2;
    RSL_NVM_IMAGE image = {RSL_IMAGE_WORDS, data, words, 0};
    RSL_NVM_IMAGE reference = {RSL_IMAGE_WORDS, copy, words, 0};
    if (result == RSL_STATUS_SUCCESS) {
        std::memcpy(copy, data, size);
        if (PaxManuallyDetectEeprom(adapter) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxManuallyDetectEeprom error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            result = RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
    }
    if (result == RSL_STATUS_SUCCESS) result = BuildEepromImage(d, map, &image, &reference);
    if (result == RSL_STATUS_SUCCESS &&
        PaxReadEepromBuffer16(adapter, 0, words, current) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadEepromBuffer16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        result = RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    if (result != RSL_STATUS_SUCCESS) {
        // Nothing is written before the image is whole: not a module that failed half-way,
        // which another run would finish. An adapter that could not be read says so; an image
        // that cannot take the adapter's data (or a map that does not fit it) is the package's.
        RslDebugPrint(RSL_LEVEL_ERROR, "\tNothing was written to the adapter's EEPROM\n");
        if (result != RSL_STATUS_DEVICE_ACCESS_ERROR && result != RSL_STATUS_VPD_FIELD_MISSING &&
            result != RSL_STATUS_NO_MEMORY)
            result = RSL_STATUS_IMAGE_NOT_APPLICABLE;
    }
    if (result == RSL_STATUS_SUCCESS) {
        if (RslIsGlobalFlagSet(RSL_FLAG_SAVE_IMAGES))
            _RslSaveImage("romsmith_eeprom.bin", data, 2 * words);
        // The current content lets the family write only the words that change.
        PaxStatus written = PaxWriteEepromImage(adapter, reinterpret_cast<const uint16_t*>(data),
                                                words, 1, current);
        if (written != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxWriteEepromImage error", written);
            result = RSL_STATUS_UPDATE_ERROR;
        }
    }
    if (result == RSL_STATUS_SUCCESS) {
        if (RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY)) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM image verification skipped\n");
        } else {
            RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM image verification started\n");
            result = _RslGetNvmExcludeArray(adapter, &image, map, &exclude, &count,
                                            RSL_EXCLUDE_EXCLUDE_SET);
            if (result == RSL_STATUS_SUCCESS)
                result = _RslVerifyEeprom(adapter, RSL_IMAGE_WORDS, data, words, 0, exclude, count,
                                          RslProgressBar);
            if (result != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslVerifyEeprom error", result);
            RslDebugPrint(RSL_LEVEL_INFO, "\tEEPROM image verification finished\n");
        }
    }
    // A write that moved the EEPROM's area in flash takes effect after a reboot.
    if (result == RSL_STATUS_SUCCESS && PaxGetEepromFlashSize(adapter) != flashAreaBefore &&
        d->ResetType < RSL_RESET_REBOOT)
        d->ResetType = RSL_RESET_REBOOT;
    PaxFreeAllocatedMemory(exclude, kUnit, __LINE__);
    PaxFreeAllocatedMemory(current, kUnit, __LINE__);
    PaxFreeAllocatedMemory(copy, kUnit, __LINE__);
    PaxFreeAllocatedMemory(data, kUnit, __LINE__);
    d->Eeprom.State = RSL_STATE_UPDATED;
    d->Eeprom.Status = result;
    return result;
}

RSL_STATUS _RslEepromUserSettings(void* adapter, const char* path, RSL_NVM_IMAGE* image,
                                  const RSL_PRESERVE_RECORD* preserve, uint32_t count) {
    if (!Named(path)) return RSL_STATUS_SUCCESS;
    if (image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    if (image->Kind == RSL_IMAGE_MODULE) {
        image->Kind = RSL_IMAGE_WORDS;
        image->Size /= 2;
    }
    uint32_t bytes = 0;
    auto* entries = static_cast<RSL_EEPROM_SETTING*>(_RslAllocArrayBuffer(
        path, RSL_FILE_TYPE_USER_SETTINGS, sizeof(RSL_EEPROM_SETTING), &bytes));
    if (entries == nullptr) {
        RSL_TRACE(kUnit, "_RslAllocArrayBuffer error", RSL_STATUS_UPDATE_ERROR);
        return RSL_STATUS_UPDATE_ERROR;
    }
    uint32_t filled = 0;
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    if (_RslReadUserSettingsFromFile(path, entries, bytes / sizeof(RSL_EEPROM_SETTING), &filled) !=
        RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadUserSettingsFromFile error", RSL_STATUS_UPDATE_ERROR);
        result = RSL_STATUS_UPDATE_ERROR;
    }
    const auto* words = reinterpret_cast<const uint16_t*>(image->Data);
    for (uint32_t i = 0; i < filled && result == RSL_STATUS_SUCCESS; ++i) {
        const RSL_EEPROM_SETTING& e = entries[i];
        if (!_RslIsEepromAddressPreserved(adapter, e.Address, words, image->Size, preserve,
                                          count)) {
            RslDebugPrint(RSL_LEVEL_INFO, "User settings EEPROM address (0x%X) not valid\n",
                          e.Address);
            continue;
        }
        if ((result = _RslSetImageValue16(image, e.Address, e.Value)) != RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit, "_RslSetImageValue16 error", result);
    }
    PaxFreeAllocatedMemory(entries, kUnit, __LINE__);
    return result;
}

RSL_STATUS _RslUpdateOrom(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    d->Orom.State = RSL_STATE_UPDATING;
    if (_RslIsOromSkipped(d)) {
        // Nothing is written, and the skip the configuration asked for is carried out: the
        // module ends as every updater's does, updated with status 0, which the result mapping
        // and the update report read.
        RslDebugPrint(RSL_LEVEL_INFO, "\tSkip OROM update\n");
        d->Orom.State = RSL_STATE_UPDATED;
        d->Orom.Status = RSL_STATUS_SUCCESS;
        return RSL_STATUS_SUCCESS;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    bool supported = false;
    uint32_t area = 0;
    PaxStatus status = XvrGetFlashSupportInformation(adapter, &supported);
    // An adapter without a usable area answers "no option-ROM area" together with its no: that
    // answer gets the warning that says why nothing is written, which a trace alone would leave
    // unsaid.
    if (status != PAX_SUCCESS && status != XVR_NO_OPTION_ROM_AREA) {
        RSL_TRACE(kUnit, "XvrGetFlashSupportInformation error", status);
        result = RSL_STATUS_UPDATE_ERROR;
    } else if (!supported) {
        RslDebugPrint(RSL_LEVEL_WARNING, "OROM is disabled or not supported on this adapter\n");
        result = RSL_STATUS_UPDATE_ERROR;
    } else if ((status = XvrGetFlashStatusForFirmware(adapter)) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetFlashStatusForFirmware error", status);
        RslDebugPrint(RSL_LEVEL_ERROR, "No access to Flash\n");
        result = RSL_STATUS_UPDATE_ERROR;
    } else if ((status = XvrGetMaximumOpRomSize(adapter, &area)) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetMaximumOpRomSize error", status);
        if (status == XVR_NO_OPTION_ROM_AREA) RslDebugPrint(RSL_LEVEL_WARNING, "No Option ROM\n");
        result = RSL_STATUS_UPDATE_ERROR;
    }
    uint8_t* file = nullptr;
    uint32_t fileSize = 0;
    uint8_t* built = nullptr;
    uint32_t builtSize = kOromBuildSize;
    XVR_IMAGE_TYPE_LIST types = {};
    if (result == RSL_STATUS_SUCCESS)
        result = _RslReadImageBuffer(adapter, d->OromImageFile, RSL_IMAGE_KIND_OPTION_ROM, &file,
                                     &fileSize);
    if (result == RSL_STATUS_SUCCESS &&
        (built = static_cast<uint8_t*>(Allocate(kOromBuildSize))) == nullptr)
        result = RSL_STATUS_NO_MEMORY;
    if (result == RSL_STATUS_SUCCESS &&
        (result = _RslCreateOromImage(d, file, fileSize, built, &builtSize, &types)) !=
            RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslCreateOromImage error", result);
    if (result == RSL_STATUS_SUCCESS && builtSize > area) {
        RslDebugPrint(RSL_LEVEL_ERROR, "OROM image size exceeds Flash size.\n");
        result = RSL_STATUS_IMAGE_TOO_LARGE;
    }
    if (result == RSL_STATUS_SUCCESS) {
        if (RslIsGlobalFlagSet(RSL_FLAG_SAVE_IMAGES))
            _RslSaveImage("romsmith_orom.NIC", built, builtSize);
        RslProgressBar(0);
        status = XvrWriteFlashImage(adapter, built, builtSize, RslProgressBar);
        RslProgressEnd();
        if (status != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "XvrWriteFlashImage error", status);
            RslDebugPrint(RSL_LEVEL_ERROR, "Writing OROM image to Flash failed.\n");
            result = RSL_STATUS_UPDATE_ERROR;
        }
    }
    // The EEPROM words that describe the option ROM now in flash.
    XVR_OROM_VERSIONS versions = {};
    uint16_t mask = 0;
    const char* failed = nullptr;
    if (result == RSL_STATUS_SUCCESS) {
        if ((status = XvrUpdateEpromPrebootWordsFromCombi(adapter, &types)) != PAX_SUCCESS)
            failed = "XvrUpdateEpromPrebootWordsFromCombi error";
        else if ((status = XvrGetAdapterFlashFirmwareVersions(adapter, &versions, &mask)) !=
                 PAX_SUCCESS)
            failed = "XvrGetAdapterFlashFirmwareVersions error";
        else if ((status = XvrUpdatePrebootVersionInNvm(adapter, &versions, built, builtSize,
                                                        &types)) != PAX_SUCCESS)
            failed = "XvrUpdatePrebootVersionInNvm error";
        else if ((status = PaxUpdateEepromChecksumAndCrc(adapter)) != PAX_SUCCESS)
            failed = "PaxUpdateEepromChecksumAndCrc error";
    }
    if (failed != nullptr) {
        RSL_TRACE(kUnit, failed, status);
        result = RSL_STATUS_UPDATE_ERROR;
    }
    if (result == RSL_STATUS_SUCCESS) {
        if (RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY)) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tOROM image verification skipped\n");
        } else {
            RslDebugPrint(RSL_LEVEL_INFO, "\tOROM image verification started\n");
            result = _RslVerifyOrom(adapter, built, builtSize, RslProgressBar);
            if (result != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslVerifyOrom error", result);
            RslDebugPrint(RSL_LEVEL_INFO, "\tOROM image verification finished\n");
        }
    }
    if (result == RSL_STATUS_SUCCESS) {
        status = XvrUpdateVpdFromFlb(adapter, file, fileSize);
        if (status == PAX_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tVPD updated based on FLB3 file\n");
        } else if (status != XVR_UNSUPPORTED_FEATURE) {  // the file carries no VPD data
            RSL_TRACE(kUnit, "XvrUpdateVpdFromFlb error", status);
            result = RSL_STATUS_UPDATE_ERROR;
        }
    }
    PaxFreeAllocatedMemory(built, kUnit, __LINE__);
    PaxFreeAllocatedMemory(file, kUnit, __LINE__);
    d->Orom.State = RSL_STATE_UPDATED;
    d->Orom.Status = result;
    return result;
}

RSL_STATUS _RslUpdatePhyNvm(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    d->Phy.State = RSL_STATE_UPDATING;
    RSL_NVM_IMAGE image = {};
    RSL_STATUS result = _RslCreatePhyImage(d, &image);
    if (result != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslCreatePhyImage error", result);
    } else if (image.Kind != RSL_IMAGE_WORDS && image.Kind != RSL_IMAGE_BYTES) {
        // Neither a PHY EEPROM nor a PHY flash: the writer writes nothing and answers success,
        // and the pass would then report a PHY NVM update that never took place. Said as a
        // failure of this module instead, with the line that tells the user why.
        RslDebugPrint(RSL_LEVEL_ERROR, "PHY NVM of this adapter cannot be written\n");
        result = RSL_STATUS_UPDATE_ERROR;
    } else if ((result = _RslWritePhyImage(adapter, image.Kind, image.Data, image.Size, 0,
                                           RslProgressBar)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslWritePhyImage error", result);
    } else if (RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY)) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM image verification skipped\n");
    } else {
        PaxSleepMilliseconds(kPhyVerifyDelayMs);
        RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM image verification started\n");
        if (_RslVerifyPhyNvm(adapter, image.Kind, image.Data, image.Size, 0, RslProgressBar) !=
            RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslVerifyPhyNvm error", RSL_STATUS_UPDATE_ERROR);
            result = RSL_STATUS_UPDATE_ERROR;
        }
        RslDebugPrint(RSL_LEVEL_INFO, "\tPHY NVM image verification finished\n");
    }
    _RslFreeNvmBuffer(&image);
    d->Phy.State = RSL_STATE_UPDATED;
    d->Phy.Status = result;
    return result;
}

RSL_STATUS _RslUpdatePineGateConfig(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    d->Platform.State = RSL_STATE_UPDATING;
    RSL_NVM_IMAGE image = {};
    RSL_STATUS result = _RslCreatePineGateConfigImage(d, &image);
    if (result != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslCreatePineGateConfigImage error", result);
    } else {
        if (RslIsGlobalFlagSet(RSL_FLAG_SAVE_IMAGES))
            _RslSaveImage("romsmith_pal.bin", image.Data, image.Size);
        if (PaxUpdateFlashModule(adapter, kPlatformModule, image.Data, image.Size) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxUpdateFlashModule error", RSL_STATUS_UPDATE_ERROR);
            result = RSL_STATUS_UPDATE_ERROR;
        } else if (RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY)) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tPlatform Adaption Layer verification skipped\n");
        } else {
            RslDebugPrint(RSL_LEVEL_INFO, "\tPlatform Adaption Layer image verification started\n");
            if (_RslVerifyPineGateConfig(adapter, image.Kind, image.Data, image.Size, 0,
                                         RslProgressBar) != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslVerifyPineGateConfig error", RSL_STATUS_UPDATE_ERROR);
                result = RSL_STATUS_UPDATE_ERROR;
            }
            RslDebugPrint(RSL_LEVEL_INFO,
                          "\tPlatform Adaption Layer image verification finished\n");
        }
    }
    _RslFreeNvmBuffer(&image);
    d->Platform.State = RSL_STATE_UPDATED;
    d->Platform.Status = result;
    return result;
}
