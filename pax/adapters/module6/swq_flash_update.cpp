// The switch host's NVM image update: the shared image write walks the image module by module,
// never writes the bank that is active, makes each bank it wrote active and ends with bank A
// active; the new base configuration module keeps the device's module pointers and active-bank
// fields, module 18 the device's MAC records, and every checksum is brought up to date. Also the
// single-module update, the plain whole-image write, the image validation before an update and
// the verification of the flash against an image.
//
// The walk works on a copy of the image: the caller's buffer is not changed, and each module is
// taken from the copy where the image's own base module says it lies. An image whose modules do
// not lie whole inside it and the flash, or do not fit where the device keeps its modules, is
// refused before anything is written, as is one that ends before the MAC records it would
// receive. The new bank A is written first into the
// bank that is not active and read back before the base module, module 18 or module 19 is
// touched; that bank is made active, the other written and made active (bank A ends active),
// and the image's bank B goes in last. So the bank a power cut leaves active is always a whole
// image with the device's data in it, and the flash ends with both of the image's banks.
#include <cstring>
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/adapters/module6/swq_spi.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace swqspi;

namespace {

constexpr uint32_t kUnit = 4096;
constexpr uint32_t kBankSelect = 11;
constexpr uint32_t kChecksumAt = 126;
constexpr uint32_t kNoMacPreservation = 0x02;
constexpr uint32_t kSkipPlatform = 0x10;
constexpr uint32_t kNoValidation = 0x20;
constexpr uint32_t kNoErase = 0x01;
// Module 18's records that the device keeps: nine MAC records and four further ones.
constexpr uint32_t kMacRecords = 8, kMacRecordCount = 9;
constexpr uint32_t kFurtherRecords = 92, kFurtherRecordCount = 4;
constexpr uint32_t kRecordsEnd = kFurtherRecords + 8 * kFurtherRecordCount;

// Pointer and size bytes of the modules that lie where the base module points.
struct Placed {
    uint32_t id, pointer, size;
};
constexpr Placed kPlaced[] = {{PAX_SWQ_MODULE_SERIALS, 13, 12},
                              {PAX_SWQ_MODULE_PLATFORM, 17, 16},
                              {PAX_SWQ_MODULE_BANK_A, 21, 20},
                              {PAX_SWQ_MODULE_BANK_B, 25, 24}};

uint32_t Be24(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

void PutBe24(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
}

bool IsBank(uint32_t id) {
    return id == PAX_SWQ_MODULE_BANK_A || id == PAX_SWQ_MODULE_BANK_B;
}

bool Valid(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle);
}

void Progress(PaxProgressCallback progress, uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

// Whether the image's modules fit where the device keeps its modules: each at the device's
// offset with the image's size inside the flash, past the base module and clear of the others
// (each of which takes the larger of its two sizes). A module placed there that ran into its
// neighbour would overwrite it, the active bank among them.
PaxStatus FitsDeviceLayout(PaxAdapterHandle handle, const uint8_t* base) {
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) return status;
    struct Span {
        uint64_t start, end;
    } spans[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const Placed& m = kPlaced[i];
        uint32_t offset = 0, deviceSize = 0;
        status = PaxGetFlashModuleOffset(handle, m.id, &offset);
        if (status == PAX_SUCCESS) status = PaxGetFlashModuleSize(handle, m.id, &deviceSize);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Failed to obtain module offset for module %d\n",
                                 m.id);
            return status;
        }
        const uint32_t imageSize = base[m.size] * kUnit;
        if (uint64_t{offset} + imageSize > flashSize || offset < PAX_SWQ_BASE_SIZE) {
            PaxPrintDebugMessage(kFlashMask,
                                 "Error: Module %d of the image does not fit the device's layout\n",
                                 m.id);
            return PAX_FLASH_IMAGE_BAD;
        }
        spans[i] = {offset, uint64_t{offset} + (imageSize > deviceSize ? imageSize : deviceSize)};
    }
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = i + 1; j < 4; ++j)
            if (spans[i].start < spans[j].end && spans[j].start < spans[i].end) {
                PaxPrintDebugMessage(
                    kFlashMask, "Error: Module %d of the image does not fit the device's layout\n",
                    kPlaced[i].id);
                return PAX_FLASH_IMAGE_BAD;
            }
    return PAX_SUCCESS;
}

// Whether every module the walk takes can be found whole in the image, inside the flash, and
// clear of the image's other modules: a module found inside another (a platform module pointing
// into bank A) would be written from the other's bytes, and a bank B that runs past the image's
// end or the flash's (which the image's locator cuts at the end of the file) would be written
// only in part; either update would fail only at its verification, after the base module and
// both banks were rewritten.
PaxStatus ModulesApartInImage(PaxAdapterHandle handle, const uint8_t* image, uint32_t size,
                              bool platform) {
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) return status;
    struct Span {
        uint32_t id;
        uint64_t start, end;
    } spans[5];
    uint32_t count = 0;
    for (uint32_t id = PAX_SWQ_MODULE_BASE; id <= PAX_SWQ_MODULE_BANK_A; ++id) {
        if (id == PAX_SWQ_MODULE_PLATFORM && !platform) continue;
        const void* module = nullptr;
        uint32_t length = 0, whole = 0;
        status = _PaxSwqGetModuleFromComboImage(handle, id, image, size, &module, &length);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Error: Problem getting module %x from file\n", id);
            return status;
        }
        const uint64_t start = static_cast<const uint8_t*>(module) - image;
        if (PaxGetFlashModuleSizeFromBuffer(handle, id, image, size, &whole) != PAX_SUCCESS ||
            length != whole || start + length > flashSize) {
            PaxPrintDebugMessage(
                kFlashMask,
                "Error: Module %d of the image lies past the image's or the flash's end\n", id);
            return PAX_FLASH_IMAGE_BAD;
        }
        spans[count++] = {id, start, start + length};
    }
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            if (spans[i].start < spans[j].end && spans[j].start < spans[i].end) {
                PaxPrintDebugMessage(kFlashMask, "Error: Modules %d and %d of the image overlap\n",
                                     spans[i].id, spans[j].id);
                return PAX_FLASH_IMAGE_BAD;
            }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxSwqCheckImageLayout(PaxAdapterHandle handle, const void* image, uint32_t size,
                                  bool platform) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    if (size < PAX_SWQ_BASE_SIZE) {
        PaxPrintDebugMessage(kFlashMask, "Given image is too small!\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    const auto* bytes = static_cast<const uint8_t*>(image);
    PaxStatus status = ModulesApartInImage(handle, bytes, size, platform);
    if (status == PAX_SUCCESS) status = FitsDeviceLayout(handle, bytes);
    return status;
}

namespace {

// Writes a bank that is not active where the device keeps it (the walk checked its room) and
// reads it back: a bank is made active only once it holds the image.
PaxStatus WriteBankChecked(PaxAdapterHandle handle, uint32_t id, const void* data,
                           uint32_t length) {
    uint32_t at = 0;
    PaxStatus status = PaxGetFlashModuleOffset(handle, id, &at);
    if (status == PAX_SUCCESS) status = PaxWriteFlashRegion(handle, data, length, at, nullptr);
    std::vector<uint8_t> back(length);
    uint32_t read = length;
    if (status == PAX_SUCCESS)
        status = _PaxSwqReadFlashData(handle, at, back.data(), &read, nullptr);
    if (status == PAX_SUCCESS && std::memcmp(back.data(), data, length) != 0) {
        PaxPrintDebugMessage(kFlashMask, "Error: Bank module %d did not take the image\n", id);
        status = PAX_FLASH_WRITE_FAILED;
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Error: Problem updating module %x\n", id);
    return status;
}

PaxStatus ActivateBank(PaxAdapterHandle handle, uint32_t id) {
    PaxStatus status = _PaxSwqSwitchActiveBank(handle, id);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error switching active module to %d.\n", id);
        return status;
    }
    status = _PaxSwqUpdateFlashModuleChecksum(handle, id);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Error updating module %d checksum.\n", id);
    return status;
}

}  // namespace

// ---- Keeping the device's data ------------------------------------------------------------

PaxStatus _PaxSwqPreserveModulePointers(PaxAdapterHandle handle, uint8_t* base) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (base == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t select = 0;
    PaxStatus status = PaxReadFlash8(handle, kBankSelect, &select);
    if (status != PAX_SUCCESS) return status;
    base[kBankSelect] = static_cast<uint8_t>((base[kBankSelect] & 0xFE) | (select & 1));
    for (uint32_t id : {PAX_SWQ_MODULE_SERIALS, PAX_SWQ_MODULE_PLATFORM, PAX_SWQ_MODULE_BANK_A,
                        PAX_SWQ_MODULE_BANK_B}) {
        uint32_t offset = 0, pointer = 0;
        status = _PaxSwqGetFlashModuleOffset(handle, id, &offset);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Failed to obtain module offset for module %d\n", id);
            return status;
        }
        _PaxSwqGetFlashModulePointer(handle, id, &pointer);
        PutBe24(base + pointer, offset);
    }
    for (uint32_t i = 1; i <= 3; ++i)
        if ((status = PaxReadFlash8(handle, i, &base[i])) != PAX_SUCCESS) return status;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqPreserveMacAddresses(PaxAdapterHandle handle, uint8_t* image, uint32_t size) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    if (size < 16) {
        PaxPrintDebugMessage(kFlashMask, "Module pointer points outside Buffer size boundry.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    const uint32_t module = Be24(image + 13);
    if (module == 0 || module == 0xFFFFFF) {
        PaxPrintDebugMessage(kFlashMask, "Pointer for module %d is empty\n",
                             PAX_SWQ_MODULE_SERIALS);
        return PAX_FLASH_REGION_EMPTY;
    }
    uint32_t moduleSize = 0, device = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, PAX_SWQ_MODULE_SERIALS, &moduleSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error reading module size.\n");
        return status;
    }
    // The records, and the module its checksum covers, must lie inside the image.
    const uint32_t covered = moduleSize > kRecordsEnd ? moduleSize : kRecordsEnd;
    if (uint64_t{module} + covered > size || moduleSize < kUnit) {
        PaxPrintDebugMessage(kFlashMask, "Module pointer points outside Buffer size boundry.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    if ((status = PaxGetFlashModuleOffset(handle, PAX_SWQ_MODULE_SERIALS, &device)) != PAX_SUCCESS)
        return status;
    auto copy = [&](uint32_t first, uint32_t count) {
        for (uint32_t k = 0; k < count && status == PAX_SUCCESS; ++k) {
            const uint32_t at = first + 8 * k;
            uint32_t low = 0, high = 0;
            status = PaxReadFlash32(handle, device + at, &low);
            if (status == PAX_SUCCESS) status = PaxReadFlash32(handle, device + at + 4, &high);
            for (uint32_t i = 0; i < 4 && status == PAX_SUCCESS; ++i) {
                image[module + at + i] = static_cast<uint8_t>(low >> (8 * i));
                image[module + at + 4 + i] = static_cast<uint8_t>(high >> (8 * i));
            }
        }
    };
    copy(kMacRecords, kMacRecordCount);
    copy(kFurtherRecords, kFurtherRecordCount);
    if (status != PAX_SUCCESS) return status;
    uint16_t checksum = 0;
    status = _PaxSwqCalculateModuleChecksum(handle, PAX_SWQ_MODULE_SERIALS, image + module,
                                            moduleSize, &checksum);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to calculate module checksum.\n");
        return status;
    }
    image[module + 4094] = static_cast<uint8_t>(checksum);
    image[module + 4095] = static_cast<uint8_t>(checksum >> 8);
    return PAX_SUCCESS;
}

// ---- Banks --------------------------------------------------------------------------------

// The base module is written once per switch, with the checksum it must hold for the bank that
// becomes active, so no second rewrite follows.
PaxStatus _PaxSwqSwitchActiveBank(PaxAdapterHandle handle, uint32_t id) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!IsBank(id)) return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, PAX_SWQ_MODULE_BASE, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to get Base Configuration Module Size.\n");
        return status;
    }
    std::vector<uint8_t> base(size);
    status = PaxReadFlashModule(handle, PAX_SWQ_MODULE_BASE, 0, base.data(), size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to read Base Configuration Module.\n");
        return status;
    }
    if (id == PAX_SWQ_MODULE_BANK_A)
        base[kBankSelect] &= 0xFE;
    else
        base[kBankSelect] |= 0x01;
    uint32_t bank = 0, at = 0;
    if ((status = PaxGetFlashModuleOffset(handle, id, &bank)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to change active bank address.\n");
        return status;
    }
    PutBe24(base.data() + 1, bank);
    uint16_t checksum = 0;
    if ((status = _PaxSwqGetBaseChecksum(handle, base.data(), id, &checksum)) != PAX_SUCCESS)
        return status;
    base[kChecksumAt] = static_cast<uint8_t>(checksum);
    base[kChecksumAt + 1] = static_cast<uint8_t>(checksum >> 8);
    if ((status = PaxGetFlashModuleOffset(handle, PAX_SWQ_MODULE_BASE, &at)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to get Base Configuration Module Offset.\n");
        return status;
    }
    status = _PaxSwqWriteFlashRegion(handle, base.data(), size, at, nullptr);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask,
                             "Failed to write Base Configuration Module with new pointers.\n");
    return status;
}

// ---- Module update ------------------------------------------------------------------------

// The module is built in a buffer of its own (the caller's data is not changed) and goes in with
// the checksum it must hold, so that the checksum update after it finds nothing to rewrite:
// every rewrite erases the module first.
PaxStatus _PaxSwqUpdateFlashModule(PaxAdapterHandle handle, uint32_t id, uint32_t offset,
                                   const void* data, uint32_t length) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PAX_SUCCESS;
    if (!_PaxSwqIsFlashModuleSupported(handle, id) || id == PAX_SWQ_MODULE_ACTIVE_BANK ||
        data == nullptr) {
        PaxPrintDebugMessage(kFlashMask, "Error: Not supported module: %d.\n", id);
        return PAX_INVALID_PARAMETER;
    }
    const bool bankA = _PaxSwqIsBankAActive(handle);
    if ((id == PAX_SWQ_MODULE_BANK_A && bankA) || (id == PAX_SWQ_MODULE_BANK_B && !bankA)) {
        PaxPrintDebugMessage(kFlashMask, "Error: Trying to overwrite active bank.\n");
        return PAX_FLASH_WRITE_FAILED;
    }
    uint32_t size = 0;
    if ((status = PaxGetFlashModuleSize(handle, id, &size)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error reading module size.\n");
        return status;
    }
    if (offset >= size || length > size - offset) {
        PaxPrintDebugMessage(kFlashMask,
                             "Error: Requested Offset+BufferSize overlaps module size.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    std::vector<uint8_t> module;
    if (offset == 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        module.assign(bytes, bytes + length);
    } else {
        module.assign(size, 0xFF);
        if ((status = PaxReadFlashModule(handle, id, 0, module.data(), size)) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Error reading module %d.\n", id);
            return status;
        }
        std::memcpy(module.data() + offset, data, length);
    }
    if (id == PAX_SWQ_MODULE_BASE) {
        if (module.size() < PAX_SWQ_BASE_SIZE) module.resize(PAX_SWQ_BASE_SIZE, 0xFF);
        if ((status = _PaxSwqPreserveModulePointers(handle, module.data())) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Could not preserve modules pointers.\n");
            return status;
        }
        uint16_t checksum = 0;
        status = _PaxSwqGetBaseChecksum(handle, module.data(),
                                        bankA ? PAX_SWQ_MODULE_BANK_A : PAX_SWQ_MODULE_BANK_B,
                                        &checksum);
        if (status != PAX_SUCCESS) return status;
        module[kChecksumAt] = static_cast<uint8_t>(checksum);
        module[kChecksumAt + 1] = static_cast<uint8_t>(checksum >> 8);
        if (offset == 0) module.resize(length < PAX_SWQ_BASE_SIZE ? PAX_SWQ_BASE_SIZE : length);
    } else if (!IsBank(id) && module.size() >= size) {
        // Modules 18 and 19 keep their checksum themselves: it goes in with the module.
        uint16_t checksum = 0;
        if (_PaxSwqCalculateModuleChecksum(handle, id, module.data(),
                                           static_cast<uint32_t>(module.size()),
                                           &checksum) == PAX_SUCCESS) {
            const uint32_t at = _PaxSwqGetModuleChecksumOffset(id);
            module[at] = static_cast<uint8_t>(checksum);
            module[at + 1] = static_cast<uint8_t>(checksum >> 8);
        }
    }
    if ((status = _PaxSwqWriteFlashModule(handle, id, module.data(),
                                          static_cast<uint32_t>(module.size()))) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error writing module %d.\n", id);
    } else if (IsBank(id) && (status = _PaxSwqSwitchActiveBank(handle, id)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error switching active module to %d.\n", id);
    } else if ((status = _PaxSwqUpdateFlashModuleChecksum(handle, id)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error updating module %d checksum.\n", id);
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Error: _PaxSwqUpdateFlashModule returned %x\n", status);
    return status;
}

// ---- Image writes -------------------------------------------------------------------------

PaxStatus _PaxSwqWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                         uint32_t flags, PaxProgressCallback progress) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    Progress(progress, 0);
    PaxStatus status = PAX_SUCCESS;
    if ((flags & kNoValidation) == 0 &&
        (status = PaxValidateImageForUpdate(handle, flags, image, size)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error: NVM image file verification failed\n");
        return status;
    }
    if (size < PAX_SWQ_BASE_SIZE) {
        PaxPrintDebugMessage(kFlashMask, "Given image is too small!\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    // The copy the walk changes (module 18's records); its base module, which the module
    // updates do not change, places each module.
    const auto* bytes = static_cast<const uint8_t*>(image);
    std::vector<uint8_t> copy(bytes, bytes + size);
    auto moduleOf = [&](uint32_t id, const void** data, uint32_t* length) {
        return _PaxSwqGetModuleFromComboImage(handle, id, copy.data(), size, data, length);
    };

    bool acquired = false;
    status = TakeOwnership(handle, true, "_PaxSwqWriteSharedFlashImageEx", &acquired);
    // Everything the walk needs of the image is checked before anything is written: each
    // module can be found in the image clear of the others, the modules fit the device's
    // layout, the MAC records carried into module 18 lie inside it.
    if (status == PAX_SUCCESS)
        status = _PaxSwqCheckImageLayout(handle, copy.data(), size, (flags & kSkipPlatform) == 0);
    if (status == PAX_SUCCESS && (flags & kNoMacPreservation) == 0 &&
        (status = _PaxSwqPreserveMacAddresses(handle, copy.data(), size)) != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Error: Problem preserving mac addresses\n");
    const void* newA = nullptr;
    const void* imageB = nullptr;
    uint32_t newALength = 0, imageBLength = 0;
    if (status == PAX_SUCCESS) {
        moduleOf(PAX_SWQ_MODULE_BANK_A, &newA, &newALength);
        moduleOf(PAX_SWQ_MODULE_BANK_B, &imageB, &imageBLength);
    }
    // The new bank A goes first into the bank that is not active, while the active one still
    // boots, and is read back before anything else is touched: a part that does not take it
    // leaves the device as it was. Bank B takes it when it has room for it (else the image's
    // bank B), so that whichever bank a power cut leaves active is a whole new image with the
    // device's own data; the image's bank B goes in last, in place, once bank A is active.
    const bool startedOnA = status == PAX_SUCCESS && _PaxSwqIsBankAActive(handle);
    const uint32_t first = startedOnA ? PAX_SWQ_MODULE_BANK_B : PAX_SWQ_MODULE_BANK_A;
    const void* firstData = newA;
    uint32_t firstLength = newALength;
    uint32_t room = 0;
    if (status == PAX_SUCCESS && first == PAX_SWQ_MODULE_BANK_B &&
        (PaxGetFlashModuleSize(handle, first, &room) != PAX_SUCCESS || newALength > room)) {
        firstData = imageB;
        firstLength = imageBLength;
    }
    const bool bankBLast = !startedOnA || firstData == newA;
    if (status == PAX_SUCCESS) status = WriteBankChecked(handle, first, firstData, firstLength);
    for (uint32_t id : {PAX_SWQ_MODULE_BASE, PAX_SWQ_MODULE_SERIALS, PAX_SWQ_MODULE_PLATFORM}) {
        if (status != PAX_SUCCESS) break;
        if (id == PAX_SWQ_MODULE_PLATFORM && (flags & kSkipPlatform) != 0) {
            PaxPrintDebugMessage(kFlashMask, "Skipping update of module %x\n", id);
            continue;
        }
        const void* module = nullptr;
        uint32_t length = 0;
        moduleOf(id, &module, &length);
        if ((status = PaxUpdateFlashModule(handle, id, module, length)) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Error: Problem updating module %x\n", id);
            break;
        }
        Progress(progress, (id - 16) * 100 / 5);
    }
    if (status == PAX_SUCCESS && (status = ActivateBank(handle, first)) == PAX_SUCCESS)
        Progress(progress, (first - 16) * 100 / 5);
    if (status == PAX_SUCCESS && first == PAX_SWQ_MODULE_BANK_B) {
        status = WriteBankChecked(handle, PAX_SWQ_MODULE_BANK_A, newA, newALength);
        if (status == PAX_SUCCESS) status = ActivateBank(handle, PAX_SWQ_MODULE_BANK_A);
        if (status == PAX_SUCCESS) Progress(progress, 100);
    }
    if (status == PAX_SUCCESS && bankBLast) {
        status = _PaxSwqWriteFlashModule(handle, PAX_SWQ_MODULE_BANK_B, imageB, imageBLength);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlashMask, "Error: Problem updating module %x\n",
                                 PAX_SWQ_MODULE_BANK_B);
    }
    GiveBack(handle, acquired);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error: _PaxSwqWriteSharedFlashImageEx returned %x\n",
                             status);
        return status;
    }
    Progress(progress, 100);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", "_PaxSwqWriteFlashImageEx");
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    std::vector<uint8_t> copy(bytes, bytes + size);
    PaxStatus status = PAX_SUCCESS;
    if ((flags & kNoMacPreservation) == 0 &&
        (status = _PaxSwqPreserveMacAddresses(handle, copy.data(), size)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(0x880000, "Preserve MAC addresses failed!");
        return status;
    }
    PaxEraseFlashImage(handle);
    status = PaxWriteFlashRegionEx(handle, copy.data(), size, 0, flags & kNoErase, progress);
    if (status != PAX_SUCCESS) return status;
    return _PaxSwqUpdateAllModuleChecksums(handle);
}

PaxStatus _PaxSwqWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress) {
    return _PaxSwqWriteFlashImageEx(handle, image, size, 0, progress);
}
