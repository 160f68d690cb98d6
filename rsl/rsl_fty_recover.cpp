// The 40 GbE NVM image against the device's Shadow RAM, and the recovery of a 40 GbE adapter
// whose NVM has no valid Shadow RAM bank.
//
// A 40 GbE Shadow RAM image carries its checksum (word 0x3F) over the Shadow RAM's words: an
// image whose checksum holds over a Shadow RAM of another size than the device's was made for
// another Shadow RAM and is refused before anything of it is written (the family would write the
// banks and then fail part-way in the modules behind them).
//
// An adapter without a valid bank (both bank control words damaged, a flash erased or written
// half) cannot start its firmware: the family opens it in blank mode and reaches the flash
// directly, and the device answers for no module, no version, no address and no VPD. The update
// library recovers it from the package image: the image's eTrack id and structure come from the
// image's own valid bank, the whole image goes in through the family's blank-mode writer (which
// keeps the device's MAC addresses only from a Shadow RAM it can still find, and otherwise leaves
// the image's own, factory values), and the flash is read back and compared with what was
// written. The next start of the adapter finds the image's bank valid and the firmware running.
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"

namespace {

const char kUnit[] = "rsl_fty_recover";

constexpr uint32_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumBase = 0xBABA;
constexpr uint32_t kVpdPointerWord = 0x2F;
constexpr uint32_t kPcieAltPointerWord = 0x3E;
constexpr uint32_t kExcludedWords = 512;  // of the VPD and of the PCIe ALT auto-load section
constexpr uint32_t kWriteFlags = 0x8000000A;

// The first word of a section inside the Shadow RAM that its pointer word names; false for a
// section outside it (bit 15: 4 KB sectors of the flash) or one not set.
bool InShadowRam(uint16_t pointer, uint32_t* word) {
    if ((pointer & 0x8000) != 0 || (pointer & 0x7FFF) == 0x7FFF) return false;
    *word = pointer;
    return true;
}

// Whether the image's checksum word holds over a Shadow RAM of `words` words: 0xBABA less the
// sum of the other words, the 512 words of the VPD and of the PCIe ALT auto-load sections left
// out (where they lie inside it).
bool ChecksumHolds(const RSL_NVM_IMAGE* image, uint32_t words) {
    auto word = [&](uint32_t index, uint16_t* value) {
        return _RslGetImageValue16(image, index, value) == RSL_STATUS_SUCCESS;
    };
    uint16_t vpd = 0, alt = 0, stored = 0, last = 0;
    if (words <= kChecksumWord || !word(kVpdPointerWord, &vpd) ||
        !word(kPcieAltPointerWord, &alt) || !word(kChecksumWord, &stored) ||
        !word(words - 1, &last))
        return false;
    uint32_t vpdFirst = 0, altFirst = 0;
    const bool vpdInside = InShadowRam(vpd, &vpdFirst);
    const bool altInside = InShadowRam(alt, &altFirst);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < words; ++i) {
        if (i == kChecksumWord) continue;
        if (vpdInside && i >= vpdFirst && i < vpdFirst + kExcludedWords) continue;
        if (altInside && i >= altFirst && i < altFirst + kExcludedWords) continue;
        uint16_t value = 0;
        word(i, &value);
        sum = static_cast<uint16_t>(sum + value);
    }
    return static_cast<uint16_t>(kChecksumBase - sum) == stored;
}

}  // namespace

bool _RslIsFtyWithoutValidBank(void* adapter) {
    // The family's flash mode: 1 in blank mode (a family that gives none answers otherwise).
    return _RslIsFtyDevice(adapter) && PaxGetFlashMode(adapter) == 1;
}

uint32_t _RslGetFtyImageShadowRamWords(const RSL_NVM_IMAGE* image, uint32_t words) {
    // The sizes a Shadow RAM can have (512 words << 2 to 7) over which the image's checksum
    // holds. One that holds over the adapter's size, or over none (an image whose checksum the
    // family makes anew), is no image of another size.
    uint32_t madeFor = 0;
    for (uint32_t code = 2; code <= 7; ++code) {
        const uint32_t size = 512u << code;
        if (!ChecksumHolds(image, size)) continue;
        if (size == words) return words;
        madeFor = size;
    }
    return madeFor == 0 ? words : madeFor;
}

RSL_STATUS _RslCheckFtyImageShadowRam(void* adapter, const RSL_NVM_IMAGE* image) {
    uint32_t words = 0;
    if (PaxGetEepromSize(adapter, &words) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    const uint32_t madeFor = _RslGetFtyImageShadowRamWords(image, words);
    if (madeFor == words) return RSL_STATUS_SUCCESS;
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "The image's Shadow RAM is of %u words, the adapter's of %u words: the image is "
                  "for another Shadow RAM size\n",
                  madeFor, words);
    return RSL_STATUS_INVALID_IMAGE;
}

RSL_STATUS _RslInventoryFtyWithoutValidBank(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    RslDebugPrint(RSL_LEVEL_WARNING,
                  "The adapter's NVM has no valid Shadow RAM bank: no version, address or VPD "
                  "can be read from it, and it is written whole from the package image\n");
    device->DeviceETrackId = 0;
    device->ETrackIdBeforeUpdate = 0;
    std::memset(device->LanMacAddress, 0, sizeof device->LanMacAddress);
    std::memset(device->SanMacAddress, 0, sizeof device->SanMacAddress);
    std::memset(device->AltMacAddress, 0, sizeof device->AltMacAddress);
    device->VpdStatus = 0;
    device->EepromChecksumValid = 0;
    device->Eeprom.State = RSL_STATE_NONE;
    device->Orom.State = RSL_STATE_NONE;
    device->Phy.State = RSL_STATE_NONE;
    device->Platform.State = RSL_STATE_NONE;
    device->Nvm.State =
        device->NvmImageFile[0] != '\0' ? RSL_STATE_UPDATE_REQUIRED : RSL_STATE_NONE;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslRecoverFtyNvm(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    RSL_STATUS status =
        _RslReadImageBuffer(adapter, device->NvmImageFile, RSL_IMAGE_KIND_NVM, &buffer, &size);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadImageBuffer error", status);
        return status;
    }
    RSL_NVM_IMAGE image = {};
    uint32_t flashSize = 0;
    uint8_t* copy = nullptr;
    uint8_t* readBack = nullptr;
    if ((status = _RslInitializeImageHandle(adapter, RSL_IMAGE_SHADOW_RAM, buffer, size, &image)) !=
        RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslInitializeImageHandle error", status);
        RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect image %s\n", device->NvmImageFile);
        status = RSL_STATUS_INVALID_IMAGE;
    } else if ((status = _RslCheckFtyImageShadowRam(adapter, &image)) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect image %s\n", device->NvmImageFile);
    } else if (PaxGetFlashSize(adapter, &flashSize) != PAX_SUCCESS || flashSize != size) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "The image %s does not fill the adapter's flash [image: %u bytes, flash: "
                      "%u bytes]\n",
                      device->NvmImageFile, size, flashSize);
        status = RSL_STATUS_INVALID_IMAGE;
    } else if ((copy = static_cast<uint8_t*>(PaxAllocateMemory(size, kUnit, __LINE__))) ==
               nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        status = RSL_STATUS_NO_MEMORY;
    } else {
        if (RslIsGlobalFlagSet(RSL_FLAG_SAVE_IMAGES))
            _RslSaveImage("romsmith_nvm.bin", buffer, size);
        // The bank's control byte goes in last, by itself: the writer goes from the first byte to
        // the last, and an adapter whose power fails before the write is whole must find no
        // valid bank, so that it is recovered again, rather than a valid one over half an image.
        // Left erased, the byte marks no bank valid; its value only clears bits of it.
        const uint32_t control = image.BankOffset;
        std::memcpy(copy, buffer, size);
        copy[control] = 0xFF;
        // The Kelvane parts reach a blank flash through their SPI controller, whose family gives
        // the whole-image writer alone: no shared-image writer of its own and no byte write. The
        // control byte then goes in by a second pass of that writer over the flash up to it, not
        // erased again: the words already there are left, only the control byte's is programmed.
        const bool wholeOnly = PaxGetAdapterMacType(adapter) == FTY_CORE_MAC_TYPE_KELVANE;
        RslProgressBar(0);
        PaxStatus written =
            wholeOnly
                ? PaxWriteFlashImageEx(adapter, copy, size, kWriteFlags, RslProgressBar)
                : PaxWriteSharedFlashImageEx(adapter, copy, size, kWriteFlags, RslProgressBar);
        RslProgressEnd();
        if (written == PAX_SUCCESS)
            written = wholeOnly ? PaxWriteFlashImageEx(adapter, buffer, (control & ~3u) + 4,
                                                       kWriteFlags | PAX_FLASH_FLAG_ERASED, nullptr)
                                : PaxWriteFlash8(adapter, control, buffer[control]);
        if (written != PAX_SUCCESS) {
            RSL_TRACE(kUnit,
                      wholeOnly ? "PaxWriteFlashImageEx error" : "PaxWriteSharedFlashImageEx error",
                      written);
            status = RSL_STATUS_UPDATE_ERROR;
        }
    }
    if (status == RSL_STATUS_SUCCESS && !RslIsGlobalFlagSet(RSL_FLAG_SKIP_VERIFY)) {
        RslDebugPrint(RSL_LEVEL_INFO, "\tFlash image verification started\n");
        readBack = static_cast<uint8_t*>(PaxAllocateMemory(size, kUnit, __LINE__));
        uint32_t read = size;
        if (readBack == nullptr) {
            RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
            status = RSL_STATUS_NO_MEMORY;
        } else if (PaxReadFlashImage(adapter, readBack, &read, nullptr) != PAX_SUCCESS ||
                   read != size) {
            RSL_TRACE(kUnit, "PaxReadFlashImage error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            status = RSL_STATUS_UPDATE_ERROR;
        } else {
            for (uint32_t i = 0; i < size; ++i) {
                if (readBack[i] == buffer[i]) continue;
                RslDebugPrint(RSL_LEVEL_ERROR,
                              "Flash differs from the image at offset 0x%X [flash: 0x%02X, "
                              "image: 0x%02X]\n",
                              i, readBack[i], buffer[i]);
                status = RSL_STATUS_UPDATE_ERROR;
                break;
            }
        }
        RslDebugPrint(RSL_LEVEL_INFO, "\tFlash image verification finished\n");
    }
    PaxFreeAllocatedMemory(readBack, kUnit, __LINE__);
    PaxFreeAllocatedMemory(copy, kUnit, __LINE__);
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return status;
}
