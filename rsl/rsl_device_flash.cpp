// NVM image creation and the flash update: the package's NVM image becomes the image that is
// really written (the family's check, the adapter's own data carried over, the EEPROM map,
// user settings, CRCs), is written with the adapter library's operation for the adapter's flash
// organisation, and is verified. Also the builders of the PHY and option-ROM images, the PHY
// write, the double-reboot preparation and the comparison of one flash module with a buffer.
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_orom.h"

namespace {

const char kUnit[] = "rsl_device_flash";

// Support for this module selects the shared-flash write for most MAC types, and also the Shadow
// RAM step of the verification.
constexpr uint32_t kShadowRamModule = 0;
// Number of 16-bit words compared per module, which is 256 bytes.
constexpr uint32_t kCssWords = 128;
// Words added to a module's offset and header length to reach the first word compared.
constexpr uint32_t kCssHeaderSkip = 195;
// Six bits, one for each entry of kPins in _RslPrepareFlashUpdate. A wider mask would let the bit
// search run past that table.
constexpr uint32_t kDoubleRebootFeatures = 0x3F;
// Register of pin 0; the register of pin n lies 4 * n bytes higher.
constexpr uint32_t kDoubleRebootRegister = 0x88100;
constexpr uint32_t kDoubleRebootValue = 0x00080078;
// Ten seconds, spent only after a successful write on the one MAC type that _RslWriteFlashImage
// singles out.
constexpr uint32_t kPostWriteWaitMs = 10000;

// A null pointer and an empty string both mean that no file was given.
bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

// Callers may pass no callback, so each direct progress call goes through this test.
void Progress(void (*progress)(uint32_t), uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

// A private copy of an image buffer in a handle of the same kind and bank.
RSL_STATUS CopyImage(const RSL_NVM_IMAGE& from, RSL_NVM_IMAGE* to) {
    // The length comes from the helper, which looks at the whole handle, and not straight from the
    // Size field.
    uint32_t bytes = _RslGetImageByteSize(&from);
    auto* data = static_cast<uint8_t*>(PaxAllocateMemory(bytes == 0 ? 1 : bytes, kUnit, __LINE__));
    if (data == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        // On this path the target handle is untouched, so one that started empty still has a null
        // Data pointer for the caller's cleanup.
        return RSL_STATUS_NO_MEMORY;
    }
    std::memcpy(data, from.Data, bytes);
    *to = from;
    // Must follow the assignment of the whole handle, which has just copied the source's pointer.
    // Without it both handles would refer to one buffer, and freeing the copy would free the
    // original.
    to->Data = data;
    return RSL_STATUS_SUCCESS;
}

// One device word: an EEPROM word below the EEPROM's size, else two flash bytes.
RSL_STATUS ReadDeviceWord(void* adapter, uint32_t index, uint16_t* value) {
    // The pointer read delivers 32 bits, of which the low 16 are kept.
    uint32_t word = 0;
    if (_RslReadNvmPointer(adapter, index, 0, &word) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadNvmPointer error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    *value = static_cast<uint16_t>(word);
    return RSL_STATUS_SUCCESS;
}

// What the image build works on: the reference copies and the view of the Shadow RAM module.
struct Build {
    // A handle onto the caller's image buffer and not a copy: what is changed through it changes
    // the image that will be written.
    RSL_NVM_IMAGE target = {};      // the whole out image or its Shadow RAM module
    RSL_NVM_IMAGE moduleView = {};  // the Shadow RAM module inside the out image (none: Data null)
    RSL_NVM_IMAGE imageCopy = {};   // owned copy of the whole image as read
    // Holds the module as the package delivered it, for the VPD step, which runs after the target
    // has been changed.
    RSL_NVM_IMAGE moduleCopy = {};  // owned copy of the module (may share imageCopy's buffer)
    // False while moduleCopy shares imageCopy's buffer. The destructor relies on it to avoid
    // freeing that buffer twice.
    bool moduleCopyOwned = false;
    RslUpdatePreserveArrays preserve;  // the adapter's data carried into the target
    RSL_PRESERVE_RECORD* mapRecords = nullptr;

    // Releases the reference copies and the map records only. target and moduleView point into the
    // out image, which belongs to the caller of _RslCreateNvmImage.
    ~Build() {
        PaxFreeAllocatedMemory(imageCopy.Data, kUnit, __LINE__);
        if (moduleCopyOwned) PaxFreeAllocatedMemory(moduleCopy.Data, kUnit, __LINE__);
        PaxFreeAllocatedMemory(mapRecords, kUnit, __LINE__);
    }
};

// The adapter's data carried into the target, the map applied, user settings and CRCs.
RSL_STATUS ApplyToImage(RSL_DEVICE* d, const RslList* map, Build* b) {
    void* adapter = _RslGetDeviceAdapter(d);
    // RSL_STATUS_NO_BANKS is let through as well; any other status stops the build before the
    // target is changed.
    RSL_STATUS status = _RslValidateNvmStructureVersion(adapter, &b->target);
    if (status != RSL_STATUS_SUCCESS && status != RSL_STATUS_NO_BANKS) {
        RSL_TRACE(kUnit, "_RslValidateNvmStructureVersion error", status);
        return status;
    }
    // Bound before the arrays are filled. As it is a reference, the uses below see what the next
    // call puts there.
    const RslUpdatePreserveArrays& preserve = b->preserve;
    status = _RslGetUpdatePreserveArrays(adapter, &b->target, &b->preserve);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "Preserve array error", status);
        return status;
    }
    // The adapter's own data goes in first, then the records of the map, then the overwrites.
    // Where two steps touch the same words the later one wins, so the order matters.
    if ((status = _RslPreserveNvm(adapter, &b->target, preserve.image, preserve.imageCount,
                                  preserve.device, preserve.deviceCount)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslPreserveNvm error", status);
        return status;
    }
    uint32_t mapCount = 0;
    // These offsets come from the map alone, so they are passed as the image list, with an empty
    // device list.
    if ((status = _RslGetEepromOffsetsFromList(map, RSL_NVMMAP_ID_PRESERVE, &b->mapRecords,
                                               &mapCount)) != RSL_STATUS_SUCCESS ||
        (status = _RslPreserveNvm(adapter, &b->target, b->mapRecords, mapCount, nullptr, 0)) !=
            RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslPreserveNvm (EEPROM map) error", status);
        return status;
    }
    // imageCopy is needed because the target no longer shows the package's values where adapter
    // data has replaced them.
    if ((status = _RslOverwriteNvm(adapter, map, &b->imageCopy, &b->target)) !=
        RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslOverwriteNvm error", status);
        return status;
    }
    // VPD fields go into the Shadow RAM module where there is a separate view of it, otherwise
    // into the whole image. moduleCopy matches in both cases, since without a module it equals
    // imageCopy.
    RSL_NVM_IMAGE* vpdTarget = b->moduleView.Data != nullptr ? &b->moduleView : &b->target;
    if ((status = _RslOverwriteVpdFields(adapter, map, &b->moduleCopy, vpdTarget)) !=
        RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslOverwriteVpdFields error", status);
        return status;
    }
    // Without a module view and without a settings file neither branch runs, and the status is
    // still the success of the VPD step.
    if (b->moduleView.Data != nullptr) {
        status = _RslEepromUserSettings(adapter, d->EepromSettingsFile, &b->moduleView,
                                        preserve.image, preserve.imageCount);
    } else if (Named(d->EepromSettingsFile)) {
        // Without a word interface there are no EEPROM words for the settings.
        RslDebugPrint(RSL_LEVEL_ERROR, "EEPROM user settings cannot be applied to this adapter\n");
        status = RSL_STATUS_UPDATE_ERROR;
    }
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslEepromUserSettings error", status);
        return status;
    }
    // Has to stay the last change to the image: a word altered after this point would leave its
    // checksum out of date.
    if ((status = _RslCalculateNvmCrc(adapter, &b->target, d->CrcCalculationArray,
                                      d->CrcCalculationArraySize)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslCalculateNvmCrc error", status);
    }
    return status;
}

}  // namespace

// On success the image handle owns the buffer, and the caller releases it with _RslFreeNvmBuffer.
// On failure the buffer has been freed and the handle is empty, so there is nothing to release.
RSL_STATUS _RslCreateNvmImage(RSL_DEVICE* device, const RslList* map, RSL_NVM_IMAGE* image) {
    if (device == nullptr || image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    *image = {};
    bool wordAddressed = _RslIsWordAddressed(d) != 0;
    uint32_t kind = wordAddressed ? RSL_IMAGE_SHADOW_RAM : RSL_IMAGE_BYTES;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, d->NvmImageFile, RSL_IMAGE_KIND_NVM, &buffer, &size);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslInitializeImageHandle(adapter, kind, buffer, size, image)) !=
            RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslInitializeImageHandle error", status);
    }
    if (status == RSL_STATUS_SUCCESS) {
        // PAX_NOT_IMPLEMENTED is accepted because it says that the library has no such check for
        // this adapter, not that the image is bad.
        PaxStatus check = PaxValidateImageForUpdate(adapter, 0, buffer, size);
        // The family takes a 40 GbE image of another Shadow RAM size and fails part-way.
        const bool fits = !_RslIsFtyDevice(adapter) ||
                          _RslCheckFtyImageShadowRam(adapter, image) == RSL_STATUS_SUCCESS;
        if ((check != PAX_SUCCESS && check != PAX_NOT_IMPLEMENTED) || !fits) {
            RSL_TRACE(kUnit, "PaxValidateImageForUpdate error", check);
            RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect image %s\n", d->NvmImageFile);
            PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
            *image = {};
            // Leaves directly instead of through the common failure code, which is why the buffer
            // is freed and the handle cleared just above.
            return RSL_STATUS_INVALID_IMAGE;
        }
    }
    bool shadowRam = PaxIsFlashModuleSupported(adapter, kShadowRamModule);
    // A word-addressed adapter without a Shadow RAM module skips this block, and its image is
    // returned as it was read, with no adapter data, map or CRC step applied.
    if (status == RSL_STATUS_SUCCESS && (shadowRam || !wordAddressed)) {
        // Its destructor runs at the end of this block, before the common failure code below frees
        // the buffer that its handles point into.
        Build b;
        // Only this combination works on a module inside the image. The other cases that get here
        // treat the whole image as the target.
        if (shadowRam && wordAddressed) {
            const void* module = nullptr;
            uint32_t moduleSize = 0;
            if (PaxGetModuleFromComboImage(adapter, kShadowRamModule, image->Data, image->Size,
                                           &module, &moduleSize) != PAX_SUCCESS ||
                module == nullptr) {
                RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", RSL_STATUS_INVENTORY_FAILED);
                status = RSL_STATUS_INVENTORY_FAILED;
            } else {
                // The library returns a const pointer into the image. Taking the distance from the
                // start gives a writable address: a module at Data + 0x2000 has at = 0x2000.
                uint32_t at =
                    static_cast<uint32_t>(static_cast<const uint8_t*>(module) - image->Data);
                b.moduleView = {RSL_IMAGE_MODULE, image->Data + at, moduleSize, 0};
                // For this family the steps run on the whole image, for others on the module
                // alone. Both handles share the image's memory, so no copy back is needed.
                b.target = _RslIsFtyDevice(adapter) ? *image : b.moduleView;
                status = CopyImage(b.moduleView, &b.moduleCopy);
                // Set only once the copy exists, so the destructor does not claim a buffer that
                // was never allocated.
                b.moduleCopyOwned = status == RSL_STATUS_SUCCESS;
                if (status == RSL_STATUS_SUCCESS) status = CopyImage(*image, &b.imageCopy);
            }
        } else {
            b.target = *image;
            status = CopyImage(*image, &b.imageCopy);
            // Shares the buffer and leaves moduleCopyOwned false. moduleView also stays empty,
            // which is how ApplyToImage knows that there is no separate module.
            b.moduleCopy = b.imageCopy;
        }
        if (status == RSL_STATUS_SUCCESS) status = ApplyToImage(d, map, &b);
    }
    if (status != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR, "NVM image cannot be built from %s [0x%X]\n",
                      d->NvmImageFile, status);
        PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
        *image = {};
    }
    return status;
}

// Runs recovery, image build, write and verification in that order, and records the outcome in the
// device's Nvm fields. RSL_STATE_UPDATED means that the attempt is over; whether it worked is told
// by Nvm.Status, which equals the return value.
RSL_STATUS _RslUpdateFlash(RSL_DEVICE* device, const RslList* map) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = device;
    void* adapter = _RslGetDeviceAdapter(d);
    d->Nvm.State = RSL_STATE_UPDATING;
    // Recovery takes the place of the update: whatever it returns, no image is built or written
    // afterwards in this call.
    if (_RslIsFtyWithoutValidBank(adapter)) {
        RSL_STATUS recovered = _RslRecoverFtyNvm(d);
        if (recovered != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslRecoverFtyNvm error", recovered);
        d->Nvm.State = RSL_STATE_UPDATED;
        d->Nvm.Status = recovered;
        return recovered;
    }
    const bool switchHost = _RslIsSwitchHost(d) != 0;
    // Remembered for later, because after the restore below the device has already been written
    // to.
    const bool withoutBase = switchHost && _RslIsSwitchWithoutBaseModule(adapter);
    if (withoutBase) {
        RSL_STATUS restored = _RslRestoreSwitchBaseModule(d);
        if (restored != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslRestoreSwitchBaseModule error", restored);
            d->Nvm.State = RSL_STATE_UPDATED;
            d->Nvm.Status = restored;
            return restored;
        }
    }
    RSL_NVM_IMAGE image = {};
    RSL_PRESERVE_RECORD* exclude = nullptr;
    uint32_t count = 0;
    char kept[RSL_MAX_PATH] = "";
    RSL_STATUS status = _RslCreateNvmImage(d, map, &image);
    // A switch whose base module was just restored is left out, as the message that nothing was
    // written would not be true for it.
    if (status != RSL_STATUS_SUCCESS && !withoutBase) {
        // Nothing is written before the image is whole, on any adapter: not a module that failed
        // half-way, which another run would finish (an image that cannot take the adapter's data,
        // a VPD or MAC pointer of the image set to none, fails the same way on every run).
        RslDebugPrint(RSL_LEVEL_ERROR, "\tNothing was written to the adapter's flash\n");
        // Other statuses from the image build are passed on unchanged.
        if (status == RSL_STATUS_UPDATE_ERROR) status = RSL_STATUS_IMAGE_NOT_APPLICABLE;
    } else if (status == RSL_STATUS_SUCCESS && switchHost) {
        // Its lost MAC records from the kept copy (without one nothing is written); then the
        // switch as it is now is kept, before its base module and module 18 are erased.
        if ((status = _RslRestoreSwitchMacRecords(d, &image)) == RSL_STATUS_SUCCESS) {
            _RslKeepSwitchFlash(d, kept, sizeof kept);
        } else {
            RSL_TRACE(kUnit, "_RslRestoreSwitchMacRecords error", status);
            // This return bypasses the common cleanup at the end, so the image is released and the
            // state is set here. The exclude list has not been built yet.
            _RslFreeNvmBuffer(&image);
            d->Nvm.State = RSL_STATE_UPDATED;
            d->Nvm.Status = status;
            return status;
        }
    }
    // From here each branch is tried only if all steps before it succeeded. A failing step leaves
    // its status set and drops through to the common cleanup.
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslCreateNvmImage error", status);
    } else if ((status = _RslPrepareFlashUpdate(d, &image)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslPrepareFlashUpdate error", status);
    } else if (PaxGetAdapterMacType(adapter) == FTY_CORE_MAC_TYPE_ZORVA &&
               (status = _RslFtyPreserveReadOnlyWords(adapter, &image)) != RSL_STATUS_SUCCESS) {
        // The image verified after the write is the image written: with the adapter's read-only
        // words, which the adapter keeps whatever the package image holds there.
        RSL_TRACE(kUnit, "_RslFtyPreserveReadOnlyWords error", status);
    } else if ((status = _RslWriteFlashImage(d, image.Kind, image.Data, image.Size,
                                             image.BankOffset, RslProgressBar)) !=
               RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslWriteFlashImage error", status);
        if (switchHost) _RslReportSwitchWriteFailure(d, kept);
    } else if (RSL_STATUS driver = _RslGetBaseDriverStatus(adapter);
               driver != RSL_STATUS_SUCCESS && driver != RSL_STATUS_NOT_APPLICABLE) {
        RSL_TRACE(kUnit, "_RslGetBaseDriverStatus error", driver);
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Communication with base driver failed. Please verify base driver "
                      "presence.\n");
        status = driver;
    } else if (RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY)) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tNVM image verification skipped\n");
    } else {
        RslDebugPrint(RSL_LEVEL_INFO, "\tNVM image verification started\n");
        // Builds the list of places that are left out of the comparison. Both verifications use
        // it, and it is freed at the end of the function.
        status =
            _RslGetNvmExcludeArray(adapter, &image, map, &exclude, &count, RSL_EXCLUDE_EXCLUDE_SET);
        if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslGetNvmExcludeArray error", status);
        if (status == RSL_STATUS_SUCCESS && PaxIsFlashModuleSupported(adapter, kShadowRamModule)) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tShadow RAM image verification started\n");
            RSL_STATUS verified =
                _RslVerifyEeprom(adapter, image.Kind, image.Data, image.Size, image.BankOffset,
                                 exclude, count, RslProgressBar);
            if (verified != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslVerifyEeprom error", verified);
                // The verifier's own status is only traced; the caller sees a mismatch as a failed
                // update.
                status = RSL_STATUS_UPDATE_ERROR;
            } else {
                RslDebugPrint(RSL_LEVEL_INFO, "\tShadow RAM image verification finished\n");
            }
        }
        // The flash comparison is reached when the Shadow RAM matched or when the adapter has no
        // such module.
        if (status == RSL_STATUS_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_INFO, "\tFlash image verification started\n");
            RSL_STATUS verified = _RslVerifyFlash(d, image.Kind, image.Data, image.Size,
                                                  image.BankOffset, exclude, count, RslProgressBar);
            if (verified != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslVerifyFlash error", verified);
                status = RSL_STATUS_UPDATE_ERROR;
            }
            RslDebugPrint(RSL_LEVEL_INFO, "\tFlash image verification finished\n");
            RslDebugPrint(RSL_LEVEL_INFO, "\tNVM image verification finished\n");
        }
    }
    PaxFreeAllocatedMemory(exclude, kUnit, __LINE__);
    _RslFreeNvmBuffer(&image);
    d->Nvm.State = RSL_STATE_UPDATED;
    d->Nvm.Status = status;
    return status;
}

// Compares two modules of the image with those on the device and arms a second reboot if either
// differs. It has to run before the write, while the device still holds its old modules.
RSL_STATUS _RslPrepareFlashUpdate(RSL_DEVICE* device, const RSL_NVM_IMAGE* image) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t features = device->Features & kDoubleRebootFeatures;
    // Devices with none of these feature bits need no preparation, and their modules are not
    // compared.
    if (features == 0) return RSL_STATUS_SUCCESS;
    void* adapter = _RslGetDeviceAdapter(device);
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    // The two modules are found through pointer words 3 and 4. One difference is enough, so the
    // loop also stops on RSL_STATUS_MODULE_DIFFERS and does not look at the second.
    for (uint32_t word : {3u, 4u}) {
        const RSL_NVM_LOCATION module = {RSL_LOCATION_POINTER, word, 0, 0, 0};
        status = _RslCompareModuleCss(adapter, image, &module);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslCompareModuleCss", status);
            break;
        }
    }
    // Equal modules return success here and real errors return their own status. Only a difference
    // goes on to the register write.
    if (status != RSL_STATUS_MODULE_DIFFERS) return status;
    // The lowest feature bit names the general-purpose pin that arms the second reboot.
    constexpr uint32_t kPins[] = {0, 1, 2, 3, 20, 21};
    // The search ends within the table, since features is not zero and has no bit above 5. With
    // features 0x30 the lowest set bit is 4, which gives pin 20 and register 0x88100 + 80 =
    // 0x88150.
    uint32_t bit = 0;
    while ((features & (1u << bit)) == 0) ++bit;
    PaxWriteMacRegister32(adapter, kDoubleRebootRegister + 4 * kPins[bit], kDoubleRebootValue);
    // The reset type is only ever raised, so a stronger reset requested earlier is kept. This
    // relies on the reset constants being ordered by strength.
    if (device->ResetType < RSL_RESET_DOUBLE_REBOOT) device->ResetType = RSL_RESET_DOUBLE_REBOOT;
    return RSL_STATUS_SUCCESS;
}

// Returns success for equal blocks and RSL_STATUS_MODULE_DIFFERS for unequal ones, so callers must
// tell that status from real errors.
RSL_STATUS _RslCompareModuleCss(void* adapter, const RSL_NVM_IMAGE* image,
                                const RSL_NVM_LOCATION* location) {
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    uint16_t imageHeader = 0, deviceHeader = 0;
    // The module is located once in the image and once on the device, because it may lie at
    // different offsets in the two.
    RSL_STATUS status = _RslGetNvmLocationFromBuffer(adapter, image, location, &inImage);
    if (status == RSL_STATUS_SUCCESS)
        status = _RslGetImageValue16(image, inImage.Offset, &imageHeader);
    if (status == RSL_STATUS_SUCCESS) status = _RslGetNvmLocation(adapter, location, &onDevice);
    if (status == RSL_STATUS_SUCCESS)
        status = ReadDeviceWord(adapter, onDevice.Offset, &deviceHeader);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "Module location error", status);
        return status;
    }
    // The sum starts at the word read at the module's offset, which counts as the header length.
    // Offset 0x1000 with header 0x10 starts the block at 0x1000 + 0x10 + 0xC3 = 0x10D3. Adding in
    // 64 bits keeps a large offset from wrapping round to a low address.
    uint64_t imageStart = static_cast<uint64_t>(inImage.Offset) + imageHeader + kCssHeaderSkip;
    uint64_t deviceStart = static_cast<uint64_t>(onDevice.Offset) + deviceHeader + kCssHeaderSkip;
    for (uint32_t i = 0; i < kCssWords; ++i) {
        uint16_t a = 0, b = 0;
        // Checked before the positions are narrowed to 32 bits for the two reads below.
        if (imageStart + i > UINT32_MAX || deviceStart + i > UINT32_MAX) {
            RSL_TRACE(kUnit, "CSS block beyond the NVM", RSL_STATUS_OFFSET_OUT_OF_RANGE);
            return RSL_STATUS_OFFSET_OUT_OF_RANGE;
        }
        if ((status = _RslGetImageValue16(image, static_cast<uint32_t>(imageStart + i), &a)) !=
                RSL_STATUS_SUCCESS ||
            (status = ReadDeviceWord(adapter, static_cast<uint32_t>(deviceStart + i), &b)) !=
                RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "CSS word error", status);
            return status;
        }
        // The first unequal word settles the answer, so the rest of the block is not read.
        if (a != b) return RSL_STATUS_MODULE_DIFFERS;
    }
    return RSL_STATUS_SUCCESS;
}

// Chooses one of three ways to write: shared flash with the flags of one MAC type, shared flash
// for adapters with a Shadow RAM module, or a plain flash write. The image is taken as final,
// apart from the read-only words of one MAC type.
RSL_STATUS _RslWriteFlashImage(RSL_DEVICE* device, uint32_t kind, const uint8_t* data,
                               uint32_t size, uint32_t bankOffset, void (*progress)(uint32_t)) {
    if (device == nullptr || data == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    Progress(progress, 0);
    uint32_t macType = PaxGetAdapterMacType(adapter);
    if (RslIsGlobalFlagSet(RSL_FLAG_SAVE_IMAGES)) _RslSaveImage("romsmith_nvm.bin", data, size);
    bool skipOrom = _RslIsOromSkipped(device);
    PaxStatus last = PAX_SUCCESS;
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    if (macType == SWQ_CORE_MAC_TYPE_PF) {
        uint32_t flags = 0x22;
        // The same flag is set whether the platform image is to be skipped or comes from a file of
        // its own.
        if (device->SkipPlatformImage != 0 || Named(device->PlatformImageFile)) flags |= 0x10;
        last = PaxWriteSharedFlashImageEx(adapter, data, size, flags, progress);
        RslProgressEnd();
        if (last != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxWriteSharedFlashImageEx error", last);
            result = RSL_STATUS_UPDATE_ERROR;
        }
    } else if (PaxIsFlashModuleSupported(adapter, kShadowRamModule)) {
        uint32_t flags = 0x8000000A;
        // Likewise for the option ROM: skipped, or supplied separately through OromImageFile.
        if (skipOrom || Named(device->OromImageFile)) flags |= 0x4;
        const uint8_t* written = data;
        RSL_NVM_IMAGE copy = {};
        if (macType == FTY_CORE_MAC_TYPE_ZORVA) {
            // The caller's data is const, so the read-only words are filled into a private copy.
            // The cast only serves to build a temporary handle that CopyImage reads from.
            RSL_STATUS status =
                CopyImage({kind, const_cast<uint8_t*>(data), size, bankOffset}, &copy);
            if (status == RSL_STATUS_SUCCESS &&
                (status = _RslFtyPreserveReadOnlyWords(adapter, &copy)) != RSL_STATUS_SUCCESS)
                RSL_TRACE(kUnit, "_RslFtyPreserveReadOnlyWords error", status);
            if (status != RSL_STATUS_SUCCESS) {
                // Covers both failures: a copy that was made but could not be completed is
                // released, and nothing has been written to the flash yet.
                PaxFreeAllocatedMemory(copy.Data, kUnit, __LINE__);
                return status;
            }
            written = copy.Data;
        }
        last = PaxWriteSharedFlashImageEx(adapter, written, size, flags, progress);
        RslProgressEnd();
        // Must come after the write, which may have been reading from this buffer. On other MAC
        // types no copy was made.
        PaxFreeAllocatedMemory(copy.Data, kUnit, __LINE__);
        if (last != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxWriteSharedFlashImageEx error", last);
            result = RSL_STATUS_UPDATE_ERROR;
        } else if (macType == FTY_CORE_MAC_TYPE_ZORVA) {
            PaxSleepMilliseconds(kPostWriteWaitMs);
        }
    } else if (_RslIsFlashWriteSkipped(device)) {
        // The flash holds only the option ROM, which is skipped: nothing to write.
        Progress(progress, 100);
        RslProgressEnd();
    } else {
        last = PaxWriteFlashImage(adapter, data, size, progress);
        RslProgressEnd();
        if (last != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxWriteFlashImage error", last);
            result = RSL_STATUS_UPDATE_ERROR;
        }
    }
    // Applies to all the write operations above and replaces their general update error, so the
    // caller can tell an unsuitable image from a write that went wrong.
    if (last == PAX_FLASH_IMAGE_BAD) result = RSL_STATUS_IMAGE_NOT_APPLICABLE;
    return result;
}

// ---- PHY, option-ROM and module images ---------------------------------------------------------

RSL_STATUS _RslCreatePhyImage(RSL_DEVICE* device, RSL_NVM_IMAGE* image) {
    if (device == nullptr || image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    uint32_t type = PaxGetPhyNvmType(adapter);
    // The tag tells _RslWritePhyImage which PHY write to use: words for the EEPROM (type 1), bytes
    // for the flash (type 2). Another type gets tag 0.
    uint32_t tag = type == 1   ? uint32_t{RSL_IMAGE_WORDS}
                   : type == 2 ? uint32_t{RSL_IMAGE_BYTES}
                               : 0u;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    *image = {};
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, device->PhyImageFile, RSL_IMAGE_KIND_PHY_NVM, &buffer, &size);
    // The handle was cleared before the read, so on failure the caller holds an empty image.
    if (status != RSL_STATUS_SUCCESS) return status;
    // The kind is a tag only: Size counts bytes whatever it says.
    *image = {tag, buffer, size, 0};
    return RSL_STATUS_SUCCESS;
}

// The kind selects the operation, and the bank offset has no meaning for a PHY. The parameter list
// matches that of a general image writer.
RSL_STATUS _RslWritePhyImage(void* adapter, uint32_t kind, const uint8_t* data, uint32_t size,
                             uint32_t /*bankOffset*/, void (*progress)(uint32_t)) {
    if (kind == RSL_IMAGE_WORDS) {
        PaxPhyEepromInfo info = {};
        // Nothing is written to a PHY whose EEPROM information cannot be read.
        if (PaxGetPhyEepromInfo(adapter, &info) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxGetPhyEepromInfo error", RSL_STATUS_UPDATE_ERROR);
            return RSL_STATUS_UPDATE_ERROR;
        }
        if (RslIsGlobalFlagSet(RSL_FLAG_SAVE_IMAGES)) _RslSaveImage("romsmith_phy.bin", data, size);
        PaxStatus status = PaxWritePhyEepromImage(adapter, data, size, 1, progress);
        // The progress display is ended before the status is looked at, so it is closed on failure
        // as well.
        RslProgressEnd();
        if (status != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxWritePhyEepromImage error", status);
            return RSL_STATUS_UPDATE_ERROR;
        }
        return RSL_STATUS_SUCCESS;
    }
    if (kind == RSL_IMAGE_BYTES) {
        PaxPhyNvmInfo info = {};
        if (PaxGetPhyFlashInfo(adapter, &info) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxGetPhyFlashInfo error", RSL_STATUS_UPDATE_ERROR);
            return RSL_STATUS_UPDATE_ERROR;
        }
        PaxStatus status = PaxWritePhyFlashImage(adapter, data, size, 1, progress);
        RslProgressEnd();
        if (status != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxWritePhyFlashImage error", status);
            return RSL_STATUS_UPDATE_ERROR;
        }
        return RSL_STATUS_SUCCESS;
    }
    // Any other kind writes nothing and is reported as success.
    return RSL_STATUS_SUCCESS;
}

// Builds the option ROM from an FLB file in the caller's buffer. Failures from the device ID, the
// combo check and the build all return RSL_STATUS_IMAGE_DOES_NOT_FIT, and the trace or message
// tells them apart.
RSL_STATUS _RslCreateOromImage(RSL_DEVICE* device, const uint8_t* file, uint32_t fileSize,
                               uint8_t* out, uint32_t* outSize, XVR_IMAGE_TYPE_LIST* types) {
    if (device == nullptr || types == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    XVR_DEVICE_ID id = {};
    if (XvrGet4PartDeviceId(adapter, &id) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGet4PartDeviceId error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    // The types found in the package are added to the caller's list, which must be complete before
    // the two calls below, as both work from it.
    for (RslListItem* i = RslListGetFirstItem(&device->OromVersionList); i != nullptr;
         i = RslListGetNextItem(i)) {
        const auto* e = static_cast<const RSL_OROM_VERSION_ENTRY*>(RslListGetItemData(i));
        // Entries without the package bit are passed over, so a type that is merely present on the
        // device is not requested from the file.
        if (e != nullptr && (e->Presence & RSL_OROM_IN_PACKAGE) != 0)
            XvrAddImageTypeToList(e->Type, types);
    }
    if (!XvrIsComboImageSupported(&id, file, fileSize, types)) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Unsupported OROM Combo Image\n");
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    PaxStatus built = XvrPaxBuildOpromFromFlb(adapter, file, fileSize, out, outSize, types, 0);
    if (built != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrPaxBuildOpromFromFlb error", built);
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    return RSL_STATUS_SUCCESS;
}

// Compares a whole flash module with a buffer. offset is written only when a byte differs; with
// any other result it keeps the caller's value.
RSL_STATUS _RslVerifyModule(void* adapter, const uint8_t* data, uint32_t size, uint32_t module,
                            uint32_t* offset, void (*progress)(uint32_t)) {
    // The progress display is ended here too, so a caller can rely on that for each return.
    if (data == nullptr || size == 0 || offset == nullptr) {
        RslProgressEnd();
        return RSL_STATUS_BAD_ARGUMENT;
    }
    Progress(progress, 0);
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    uint32_t moduleSize = 0;
    uint8_t* flash = nullptr;
    if (PaxGetFlashModuleSize(adapter, module, &moduleSize) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetFlashModuleSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        result = RSL_STATUS_DEVICE_ACCESS_ERROR;
    } else if (moduleSize != size) {
        // A module of another size is not read at all. Its separate status lets the caller tell
        // this case from differing content.
        result = RSL_STATUS_PRESERVE_SKIPPED_MISMATCH;
    } else if ((flash = static_cast<uint8_t*>(PaxAllocateMemory(size, kUnit, __LINE__))) ==
               nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        result = RSL_STATUS_NO_MEMORY;
    } else if (PaxReadFlashModule(adapter, module, 0, flash, size) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadFlashModule error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        result = RSL_STATUS_DEVICE_ACCESS_ERROR;
    } else {
        for (uint32_t i = 0; i < size; ++i) {
            // Stops at the first difference: flash 01 02 03 04 against data 01 02 FF 04 gives
            // offset 2.
            if (flash[i] != data[i]) {
                *offset = i;
                result = RSL_STATUS_IMAGE_DIFFERS;
                break;
            }
            _RslReportProgress(progress, i, size);
        }
    }
    // Shared by all outcomes after the argument check; the pointer is still null if the size query
    // or the size comparison ended the work.
    PaxFreeAllocatedMemory(flash, kUnit, __LINE__);
    RslProgressEnd();
    return result;
}
