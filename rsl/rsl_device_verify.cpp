// Verification: what an adapter holds against what an image says it should hold, after a write
// and, for modules whose image has the installed version, during the inventory. The flash and
// EEPROM comparisons work on a private copy of the image into which the adapter's own values of
// everything the update keeps are carried first, so that only real differences count; a
// difference is 115 with its first offset reported.
#include <cstring>
#include <iterator>

#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_orom.h"

namespace {

const char kUnit[] = "rsl_device_verify";

constexpr uint32_t kShadowRamModule = 0;
constexpr uint32_t kOromModule = 7;
constexpr uint32_t kPlatformModule = 19;
constexpr uint32_t kNoModule = 0xFFFF;

void Progress(void (*progress)(uint32_t), uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

bool Named(const char* path) {
    return path != nullptr && path[0] != '\0';
}

// The MAC types whose family compares its NVM module by module.
bool ComparesByModule(uint32_t macType) {
    return macType == FTY_CORE_MAC_TYPE_ZORVA || macType == FTY_CORE_MAC_TYPE_KELVANE ||
           macType == GQB_LIB_SABRI ||
           (macType >= TENX_CORE_MAC_TYPE_YIMDA && macType <= TENX_CORE_MAC_TYPE_YORVAEM_A) ||
           macType == SWQ_CORE_MAC_TYPE_PF;
}

// A byte-by-byte comparison with the progress rule over `total` items, counted from `first`:
// 115 at the first difference, with its line.
RSL_STATUS CompareBytes(const uint8_t* device, const uint8_t* image, uint32_t count, uint32_t base,
                        uint64_t first, uint64_t total, const char* prefix,
                        void (*progress)(uint32_t)) {
    for (uint32_t j = 0; j < count; ++j) {
        if (device[j] != image[j]) {
            RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
            RslDebugPrint(RSL_LEVEL_INFO,
                          "%sImage differences found at offset 0x%X [Device=0x%X, Buffer=0x%X] - "
                          "update required.\n",
                          prefix, base + j, device[j], image[j]);
            return RSL_STATUS_IMAGE_DIFFERS;
        }
        _RslReportProgress(progress, first + j, total);
    }
    return RSL_STATUS_SUCCESS;
}

}  // namespace

void _RslReportProgress(void (*progress)(uint32_t), uint64_t i, uint64_t total) {
    if (progress == nullptr || total == 0) return;
    bool due = i + 1 == total || (total >= 100 ? i % (total / 100) == 0 : (i * 100) % total == 0);
    if (due) progress(static_cast<uint32_t>((i + 1) * 100 / total));
}

const char* _RslGetFlashModuleName(uint32_t module) {
    static const char* const kNames[] = {
        "SHADOW_RAM",
        "PCIE_ANALOG",
        "PHY_ANALOG",
        "EMP_GLOBAL",
        "EMP_CORE",
        "MNG",
        "EMP_SETTINGS",
        "OPTION_ROM",
        "PE_IMAGE",
        "PHY_FW",
        "PE_SETTINGS",
        "PHY_ACTIVITY_LIST",
        "CONFIGURATION_METADATA",
        "",
        "",
        "EMP_IMAGE",
        "",
        "PAX_FLASH_MODULE_BASE_CONFIGURATION",
        "SERIAL_NUMBERS",
        "PINE_GATE_CONFIG",
        "PAX_FLASH_MODULE_BANK_B",
        "PAX_FLASH_MODULE_BANK_A",
        "PROGRAMMABLE_COUNT",
        "",
        "1ST_FREE_AREA",
        "2ND_FREE_AREA",
        "3RD_FREE_AREA",
        "4TH_FREE_AREA",
        "PF_ALLOCATIONS",
        "COUNT",
        "FLASH_IMAGE",
    };
    if (module == kNoModule) return "INVALID";
    return module < std::size(kNames) ? kNames[module] : "";
}

RSL_STATUS _RslVerifyFlash(RSL_DEVICE* device, uint32_t kind, const uint8_t* data, uint32_t size,
                           uint32_t bankOffset, RSL_PRESERVE_RECORD* exclude, uint32_t count,
                           void (*progress)(uint32_t)) {
    if (device == nullptr || data == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    Progress(progress, 0);
    uint32_t macType = PaxGetAdapterMacType(adapter);
    bool skipOrom = _RslIsOromSkipped(device);
    if (_RslIsFlashWriteSkipped(device)) {
        // The flash of these adapters holds only the option ROM, which is skipped: the write
        // leaves it as it is, so it matches what the update meant it to hold.
        Progress(progress, 100);
        RslProgressEnd();
        return RSL_STATUS_SUCCESS;
    }
    auto* bytes = static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, kUnit, __LINE__));
    if (bytes == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        RslProgressEnd();
        return RSL_STATUS_NO_MEMORY;
    }
    std::memcpy(bytes, data, size);
    RSL_NVM_IMAGE copy = {kind, bytes, size, bankOffset};
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (_RslIsFtyMacType(macType)) {
        // The Shadow RAM is compared on its own: only what lies beyond it is carried here.
        uint32_t kept = count;
        if ((status = _RslRemoveEepromOffsets(adapter, exclude, &kept)) != RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit, "_RslRemoveEepromOffsets error", status);
        else if ((status = _RslPreserveNvm(adapter, &copy, exclude, kept, nullptr, 0)) !=
                 RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit, "_RslPreserveNvm error", status);
    }
    if (status == RSL_STATUS_SUCCESS && (skipOrom || Named(device->OromImageFile)) &&
        (status = _RslPreserveOrom(adapter, &copy)) != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslPreserveOrom error", status);
    if (status == RSL_STATUS_SUCCESS &&
        (device->SkipPlatformImage != 0 || Named(device->PlatformImageFile)) &&
        (status = _RslPreservePineGateConfig(adapter, &copy)) != RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslPreservePineGateConfig error", status);
    if (status == RSL_STATUS_SUCCESS && ComparesByModule(macType)) {
        uint32_t module = kNoModule, offset = 0;
        PaxStatus compared = PaxVerifyNvm(adapter, bytes, size, &module, &offset, progress);
        RslProgressEnd();
        if (compared != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxVerifyNvm error", compared);
            RslDebugPrint(RSL_LEVEL_INFO,
                          "Image differences found in module %s at offset 0x%X - update "
                          "required.\n",
                          _RslGetFlashModuleName(module), offset);
            status = RSL_STATUS_IMAGE_DIFFERS;
        }
    } else if (status == RSL_STATUS_SUCCESS) {
        uint32_t offset = 0;
        PaxStatus compared = PaxVerifyFlash(adapter, 0, bytes, size, &offset, progress);
        RslProgressEnd();
        if (compared != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxVerifyFlash error", compared);
            if (offset != 0)
                RslDebugPrint(RSL_LEVEL_INFO,
                              "Image differences found at offset 0x%X - update required.\n",
                              offset);
            status = RSL_STATUS_IMAGE_DIFFERS;
        }
    } else {
        RslProgressEnd();
    }
    PaxFreeAllocatedMemory(bytes, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslVerifyEeprom(void* adapter, uint32_t kind, const uint8_t* data, uint32_t size,
                            uint32_t bankOffset, const RSL_PRESERVE_RECORD* exclude, uint32_t count,
                            void (*progress)(uint32_t)) {
    if (data == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint32_t bytes = kind == RSL_IMAGE_WORDS ? 2 * size : size;
    auto* buffer =
        static_cast<uint8_t*>(PaxAllocateMemory(bytes == 0 ? 1 : bytes, kUnit, __LINE__));
    if (buffer == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    std::memcpy(buffer, data, bytes);
    RSL_NVM_IMAGE copy = {kind, buffer, size, bankOffset};
    RSL_NVM_IMAGE view = copy;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (kind != RSL_IMAGE_WORDS && kind != RSL_IMAGE_MODULE) {
        const void* module = nullptr;
        uint32_t moduleSize = 0;
        if (PaxGetModuleFromComboImage(adapter, kShadowRamModule, buffer, size, &module,
                                       &moduleSize) != PAX_SUCCESS ||
            module == nullptr) {
            RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", RSL_STATUS_INVENTORY_FAILED);
            status = RSL_STATUS_INVENTORY_FAILED;
        } else {
            view = {RSL_IMAGE_MODULE, const_cast<uint8_t*>(static_cast<const uint8_t*>(module)),
                    moduleSize, 0};
        }
    }
    if (status == RSL_STATUS_SUCCESS) {
        status = _RslPreserveNvm(adapter, &copy, exclude, count, nullptr, 0);
        if (status == RSL_STATUS_OFFSET_OUT_OF_RANGE) {
            RSL_TRACE(kUnit, "_RslPreserveNvm: location beyond the image", status);
            status = RSL_STATUS_SUCCESS;
        } else if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslPreserveNvm error", status);
        }
    }
    uint32_t deviceWords = 0;
    uint16_t* device = nullptr;
    if (status == RSL_STATUS_SUCCESS && PaxGetEepromSize(adapter, &deviceWords) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        status = RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    if (status == RSL_STATUS_SUCCESS) {
        device = static_cast<uint16_t*>(
            PaxAllocateMemory(deviceWords == 0 ? 2 : 2 * deviceWords, kUnit, __LINE__));
        if (device == nullptr) {
            RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
            status = RSL_STATUS_NO_MEMORY;
        } else if (deviceWords != 0 &&
                   PaxReadEepromBuffer16(adapter, 0, deviceWords, device) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadEepromBuffer16 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
            status = RSL_STATUS_DEVICE_ACCESS_ERROR;
        }
    }
    uint32_t imageWords = view.Kind == RSL_IMAGE_WORDS ? view.Size : view.Size / 2;
    uint32_t compare = imageWords;
    if (status == RSL_STATUS_SUCCESS && deviceWords < imageWords) {
        RslDebugPrint(RSL_LEVEL_INFO,
                      "EEPROM image size is bigger than physical EEPROM size (Device=%d, "
                      "Buffer=%d), FF's padding used for comparison\n",
                      deviceWords, imageWords);
        // The image's last word may hold what the EEPROM cannot; the rest must be padding.
        for (uint32_t i = deviceWords; i + 1 < imageWords && status == RSL_STATUS_SUCCESS; ++i) {
            uint16_t word = 0;
            if ((status = _RslGetImageValue16(&view, i, &word)) != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
            } else if (word != 0xFFFF) {
                RslDebugPrint(RSL_LEVEL_ERROR,
                              "Image verification failed: Buffer isn't padded with 0xFF's above "
                              "Device EEPROM size\n");
                status = RSL_STATUS_IMAGE_DIFFERS;
            }
        }
        compare = deviceWords;
    } else if (status == RSL_STATUS_SUCCESS && deviceWords > imageWords) {
        RslDebugPrint(RSL_LEVEL_INFO,
                      "EEPROM image size is smaller than physical EEPROM size (Device=%d, "
                      "Buffer=%d)\n",
                      deviceWords, imageWords);
    }
    for (uint32_t i = 0; i < compare && status == RSL_STATUS_SUCCESS; ++i) {
        uint16_t word = 0;
        if ((status = _RslGetImageValue16(&view, i, &word)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
        } else if (word != device[i]) {
            RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
            RslDebugPrint(RSL_LEVEL_INFO,
                          "Image differences found at offset 0x%X [Device=0x%X, Buffer=0x%X] - "
                          "update required.\n",
                          i, device[i], word);
            status = RSL_STATUS_IMAGE_DIFFERS;
        } else {
            _RslReportProgress(progress, i, compare);
        }
    }
    if (status == RSL_STATUS_SUCCESS) Progress(progress, 100);
    RslProgressEnd();
    PaxFreeAllocatedMemory(device, kUnit, __LINE__);
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslVerifyPhyNvm(void* adapter, uint32_t kind, const uint8_t* data, uint32_t size,
                            uint32_t /*bankOffset*/, void (*progress)(uint32_t)) {
    if (kind != RSL_IMAGE_WORDS && kind != RSL_IMAGE_BYTES) return RSL_STATUS_BAD_ARGUMENT;
    if (data == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    bool flash = kind == RSL_IMAGE_BYTES;
    uint32_t deviceSize = 0;
    if ((flash ? PaxGetPhyFlashSize(adapter, &deviceSize)
               : PaxGetPhyEepromSize(adapter, &deviceSize)) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PHY NVM size error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    if (deviceSize < size) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "PHY image size exceeds device NVM size [image size: %d, device NVM size: "
                      "%d]\n",
                      size, deviceSize);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    auto* device =
        static_cast<uint8_t*>(PaxAllocateMemory(deviceSize == 0 ? 1 : deviceSize, kUnit, __LINE__));
    if (device == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    PaxStatus read = flash ? PaxReadPhyFlashImage(adapter, device, deviceSize, progress)
                           : PaxReadPhyEepromImage(adapter, device, deviceSize, progress);
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (read != PAX_SUCCESS) {
        RslProgressEnd();
        RSL_TRACE(kUnit, "PHY NVM read error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        status = RSL_STATUS_DEVICE_ACCESS_ERROR;
    } else {
        status = CompareBytes(device, data, size, 0, 0, size, "PHY ", progress);
        RslProgressEnd();
    }
    PaxFreeAllocatedMemory(device, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslVerifyPineGateConfig(void* adapter, uint32_t /*kind*/, const uint8_t* data,
                                    uint32_t size, uint32_t /*bankOffset*/,
                                    void (* /*progress*/)(uint32_t)) {
    uint32_t offset = 0;
    RSL_STATUS status =
        _RslVerifyModule(adapter, data, size, kPlatformModule, &offset, RslProgressBar);
    if (status != RSL_STATUS_SUCCESS)
        RslDebugPrint(RSL_LEVEL_INFO,
                      "\tPlatform Adaption Layer image differences found at offset 0x%X - update "
                      "required.\n",
                      offset);
    return status;
}

RSL_STATUS _RslVerifyOrom(void* adapter, const uint8_t* image, uint32_t size,
                          void (*progress)(uint32_t)) {
    if (image == nullptr) {
        RSL_TRACE(kUnit, "No image", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    uint32_t area = 0, start = 0, flashSize = 0;
    if (XvrGetMaximumOpRomSize(adapter, &area) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGetMaximumOpRomSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    if (area < size) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "OROM and buffer image size verification error (Device=%d, Buffer=%d)\n",
                      area, size);
        return RSL_STATUS_IMAGE_DIFFERS;
    }
    auto* device = static_cast<uint8_t*>(PaxAllocateMemory(area == 0 ? 1 : area, kUnit, __LINE__));
    if (device == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (XvrGetOpRomStart(adapter, &start) != PAX_SUCCESS ||
        PaxGetFlashSize(adapter, &flashSize) != PAX_SUCCESS || flashSize == 0 ||
        start > flashSize) {
        RSL_TRACE(kUnit, "Option-ROM area error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        status = RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    uint32_t window = status == RSL_STATUS_SUCCESS ? flashSize - start : 0;
    if (window > area) window = area;
    uint32_t inWindow = size < window ? size : window;
    uint64_t total = size;
    if (status == RSL_STATUS_SUCCESS) {
        if (PaxIsFlashModuleSupported(adapter, kOromModule)) {
            if (PaxReadFlashModule(adapter, kOromModule, 0, device, area) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxReadFlashModule error", RSL_STATUS_DEVICE_ACCESS_ERROR);
                status = RSL_STATUS_DEVICE_ACCESS_ERROR;
            }
        } else {
            // Byte reads count as the first half of the progress.
            total = 2ull * size;
            for (uint32_t j = 0; j < inWindow && status == RSL_STATUS_SUCCESS; ++j) {
                if (PaxReadFlash8(adapter, start + j, &device[j]) != PAX_SUCCESS) {
                    RSL_TRACE(kUnit, "PaxReadFlash8 error", RSL_STATUS_DEVICE_ACCESS_ERROR);
                    status = RSL_STATUS_DEVICE_ACCESS_ERROR;
                }
                _RslReportProgress(progress, j, total);
            }
        }
    }
    uint64_t first = total == size ? 0 : size;
    if (status == RSL_STATUS_SUCCESS)
        status = CompareBytes(device, image, inWindow, 0, first, total, "", progress);
    if (status == RSL_STATUS_SUCCESS && size > inWindow) {
        // The rest lies beyond the flash window: the serial interface reaches it.
        uint32_t rest = size - inWindow;
        if (PaxSerialReadFlashImageFromOffset(adapter, rest, device + inWindow, flashSize, progress,
                                              static_cast<uint32_t>(inWindow * 100ull / total)) !=
            PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxSerialReadFlashImageFromOffset error",
                      RSL_STATUS_DEVICE_ACCESS_ERROR);
            status = RSL_STATUS_DEVICE_ACCESS_ERROR;
        } else {
            status = CompareBytes(device + inWindow, image + inWindow, rest, inWindow,
                                  first + inWindow, total, "", progress);
        }
    }
    if (status == RSL_STATUS_SUCCESS) Progress(progress, 100);
    RslProgressEnd();
    PaxFreeAllocatedMemory(device, kUnit, __LINE__);
    return status;
}

// ---- VPD ---------------------------------------------------------------------------------------

RSL_STATUS _RslVerifyVpdField(const VPDImage* device, const VPDImage* image, uint32_t kind,
                              const char* keyword) {
    VPDField own = {}, offered = {};
    VPDResult found = FindVPDField(device, kind, keyword, &own);
    if (found != VPD_OK) {
        RSL_TRACE(kUnit, "FindVPDField (device) error", found);
        return found == VPD_END ? RSL_STATUS_VPD_FIELD_MISSING : RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    found = FindVPDField(image, kind, keyword, &offered);
    if (found != VPD_OK) {
        RSL_TRACE(kUnit, "FindVPDField (image) error", found);
        return found == VPD_END ? RSL_STATUS_VPD_FIELD_MISSING : RSL_STATUS_INVALID_IMAGE;
    }
    const char* a = reinterpret_cast<const char*>(own.Data);
    const char* b = reinterpret_cast<const char*>(offered.Data);
    if (std::strcmp(a, b) == 0) return RSL_STATUS_SUCCESS;
    RslDebugPrint(RSL_LEVEL_INFO,
                  "Device VPD field doesn't match image field [Device: Key=%c%c, Value='%s', "
                  "Image: Key=%c%c, Value='%s']\n",
                  keyword[0], keyword[1], a, keyword[0], keyword[1], b);
    return RSL_STATUS_IMAGE_DIFFERS;
}

namespace {

// One listed keyword of one VPD area: 0 when it matches.
RSL_STATUS VerifyEntry(const VPDImage* device, const VPDImage* image, const RSL_NVMMAP_VPD& e) {
    const char* key = e.Keyword;
    switch (e.Access) {
        case RSL_VPD_READ:
        case RSL_VPD_WRITE: {
            uint32_t kind = e.Access == RSL_VPD_READ ? VPD_FIELD_READ_KEY : VPD_FIELD_WRITE_KEY;
            RSL_STATUS status = _RslVerifyVpdField(device, image, kind, key);
            if (status == RSL_STATUS_VPD_FIELD_MISSING)
                RslDebugPrint(e.Access == RSL_VPD_READ ? RSL_LEVEL_WARNING : RSL_LEVEL_ERROR,
                              "Cannot find VPD field '%c%c'\n", key[0], key[1]);
            else if (status != RSL_STATUS_SUCCESS)
                RSL_TRACE(kUnit, "_RslVerifyVpdField error", status);
            return status;
        }
        case RSL_VPD_READ_WRITE: {
            RSL_STATUS statuses[2] = {};
            const uint32_t kinds[2] = {VPD_FIELD_READ_KEY, VPD_FIELD_WRITE_KEY};
            for (int k = 0; k < 2; ++k) {
                statuses[k] = _RslVerifyVpdField(device, image, kinds[k], key);
                if (statuses[k] != RSL_STATUS_SUCCESS &&
                    statuses[k] != RSL_STATUS_VPD_FIELD_MISSING) {
                    RSL_TRACE(kUnit, "_RslVerifyVpdField error", statuses[k]);
                    return statuses[k];
                }
            }
            if (statuses[0] == RSL_STATUS_VPD_FIELD_MISSING &&
                statuses[1] == RSL_STATUS_VPD_FIELD_MISSING) {
                RslDebugPrint(RSL_LEVEL_WARNING, "Cannot find VPD field '%c%c'\n", key[0], key[1]);
                return RSL_STATUS_INVALID_IMAGE;
            }
            return RSL_STATUS_SUCCESS;
        }
        default:
            return RSL_STATUS_SUCCESS;
    }
}

}  // namespace

RSL_STATUS _RslVerifyVpd(RSL_DEVICE* device, const RslList* map, const RSL_NVM_IMAGE* image) {
    if (device == nullptr || image == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    RSL_NVMMAP_VPD* entries = nullptr;
    uint32_t count = 0;
    RSL_STATUS status = _RslGetVpdWordsFromList(map, RSL_NVMMAP_ID_OVERWRITE, &entries, &count);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetVpdWordsFromList error", status);
        return status;
    }
    uint32_t maxBytes = 0;
    if ((status = _RslGetMaxVpdSize(adapter, &maxBytes)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetMaxVpdSize error", status);
        PaxFreeAllocatedMemory(entries, kUnit, __LINE__);
        return status;
    }
    uint32_t words = (maxBytes + 1) / 2;
    if (words > VPD_IMAGE_WORDS) words = VPD_IMAGE_WORDS;
    auto* buffer =
        static_cast<uint16_t*>(PaxAllocateMemory(2 * (words == 0 ? 1 : words), kUnit, __LINE__));
    auto* vpd = static_cast<VPDImage*>(PaxAllocateMemory(sizeof(VPDImage), kUnit, __LINE__));
    if (buffer == nullptr || vpd == nullptr || words == 0) {
        status = words == 0 ? RSL_STATUS_BAD_ARGUMENT : RSL_STATUS_NO_MEMORY;
        RSL_TRACE(kUnit, "VPD buffer error", status);
    }
    uint32_t areas = _RslGetVpdAreaCount(adapter);
    for (uint32_t a = 0; a < areas && status == RSL_STATUS_SUCCESS; ++a) {
        status = _RslCopyVpdFromNvmImage(adapter, image, a, buffer, words);
        if (status == RSL_STATUS_POINTER_NOT_SET) {
            RslDebugTrace("VPD pointer is not set.\n");
            status = RSL_STATUS_SUCCESS;
            break;
        }
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslCopyVpdFromNvmImage error", status);
            break;
        }
        VPDResult loaded = LoadVPDFromBuffer(buffer, words, vpd);
        if (loaded == VPD_BLANK) {
            RSL_TRACE(kUnit, "LoadVPDFromBuffer", loaded);
            RslDebugPrint(RSL_LEVEL_WARNING, "Image VPD is blank.\n");
            break;
        }
        if (loaded != VPD_OK) {
            RSL_TRACE(kUnit, "LoadVPDFromBuffer error", loaded);
            status = RSL_STATUS_DEVICE_ACCESS_ERROR;
            break;
        }
        for (uint32_t e = 0; e < count && status == RSL_STATUS_SUCCESS; ++e)
            status = VerifyEntry(&device->Vpd, vpd, entries[e]);
    }
    PaxFreeAllocatedMemory(vpd, kUnit, __LINE__);
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    PaxFreeAllocatedMemory(entries, kUnit, __LINE__);
    return status;
}
