// Two pieces of 40 GbE NVM content whose place the NVM itself describes: the feature
// configuration of the Shadow RAM module, which the family carries over itself when a new image
// is built, and the ANVM configuration words that the metadata module (flash module 0xC) lists
// per feature identifier, aligned with the adapter's in an image copy before a comparison.
//
// The metadata module is read field by field with a bounds check on each: offsets in it are
// word offsets from its start, and nothing outside it is read.
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxprivate.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"

namespace {

const char kUnit[] = "rsl_preserve";

constexpr uint32_t kShadowRamModule = 0;
constexpr uint32_t kAnvmPointer = 0x4D;
constexpr uint32_t kFeaturePointers[] = {0x49, 0x4E};
constexpr uint16_t kWideMask = 0x8;  // flag bit 3: a 32-bit mask, two words

constexpr uint32_t kSuperFeatureRecordBytes = 12;
constexpr uint32_t kFcidEntryBytes = 4;
constexpr uint32_t kFeatureHeaderBytes = 14;
constexpr uint32_t kFeatureHeaders = 10;  // the first header's byte offset, after the count

// The little-endian word at byte `at`; false when it does not lie inside the module.
bool Word(const uint8_t* m, uint32_t size, uint64_t at, uint32_t* value) {
    if (at + 2 > size) return false;
    *value = static_cast<uint32_t>(m[at] | m[at + 1] << 8);
    return true;
}

bool Dword(const uint8_t* m, uint32_t size, uint64_t at, uint32_t* value) {
    uint32_t low = 0, high = 0;
    if (!Word(m, size, at, &low) || !Word(m, size, at + 2, &high)) return false;
    *value = high << 16 | low;
    return true;
}

RSL_STATUS OutOfModule(const char* text) {
    RSL_TRACE(kUnit, text, RSL_STATUS_OFFSET_OUT_OF_RANGE);
    return RSL_STATUS_OFFSET_OUT_OF_RANGE;
}

bool PointerSet(void* adapter, const RSL_NVM_IMAGE* image, uint32_t word, uint32_t* value) {
    RSL_STATUS status = image == nullptr
                            ? _RslReadNvmPointer(adapter, word, 1, value)
                            : _RslReadNvmPointerFromBuffer(adapter, image, word, 1, value);
    if (status != RSL_STATUS_SUCCESS)
        RSL_TRACE(
            kUnit,
            image == nullptr ? "_RslReadNvmPointer error" : "_RslReadNvmPointerFromBuffer error",
            status);
    return status == RSL_STATUS_SUCCESS;
}

bool FeaturePointerSet(void* adapter, const RSL_NVM_IMAGE* image) {
    uint32_t value = 0;
    for (uint32_t word : kFeaturePointers)
        if (PointerSet(adapter, image, word, &value)) return true;
    return false;
}

// A module of the image (pointing into its buffer); false (traced) when the family finds none.
bool ImageModule(void* adapter, const RSL_NVM_IMAGE* image, uint32_t module, uint8_t** data,
                 uint32_t* size) {
    const void* found = nullptr;
    if (PaxGetModuleFromComboImage(adapter, module, image->Data, _RslGetImageByteSize(image),
                                   &found, size) != PAX_SUCCESS ||
        found == nullptr) {
        RSL_TRACE(kUnit, "PaxGetModuleFromComboImage error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
        return false;
    }
    *data = const_cast<uint8_t*>(static_cast<const uint8_t*>(found));
    return true;
}

// A flash module of the adapter in a new buffer (the caller frees it).
RSL_STATUS ReadModule(void* adapter, uint32_t module, uint8_t** data, uint32_t* size) {
    *data = nullptr;
    if (PaxGetFlashModuleSize(adapter, module, size) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetFlashModuleSize error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    *data = static_cast<uint8_t*>(PaxAllocateMemory(*size == 0 ? 1 : *size, kUnit, __LINE__));
    if (*data == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    if (PaxReadFlashModule(adapter, module, 0, *data, *size) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadFlashModule error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

// The feature entries of a metadata module in a new array (the caller frees it).
RSL_STATUS Entries(void* adapter, const uint8_t* metadata, uint32_t size,
                   RSL_FEATURE_ENTRY** entries, uint32_t* count) {
    *entries = nullptr;
    *count = 0;
    RSL_STATUS status = _RslParseNvmMetadataFeatures(adapter, metadata, size, nullptr, count);
    if (status != RSL_STATUS_SUCCESS) return status;
    *entries = static_cast<RSL_FEATURE_ENTRY*>(
        PaxAllocateMemory((*count == 0 ? 1 : *count) * sizeof(RSL_FEATURE_ENTRY), kUnit, __LINE__));
    if (*entries == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    return _RslParseNvmMetadataFeatures(adapter, metadata, size, *entries, count);
}

RSL_STATUS MergeWord(const RSL_NVM_IMAGE* from, RSL_NVM_IMAGE* to, uint64_t word, uint16_t mask) {
    if (word > UINT32_MAX) return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    const uint32_t at = static_cast<uint32_t>(word);
    uint16_t device = 0, image = 0;
    RSL_STATUS status = _RslGetImageValue16(from, at, &device);
    if (status == RSL_STATUS_SUCCESS) status = _RslGetImageValue16(to, at, &image);
    if (status == RSL_STATUS_SUCCESS)
        status =
            _RslSetImageValue16(to, at, static_cast<uint16_t>((image & ~mask) | (device & mask)));
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "Feature word access error", status);
    return status;
}

}  // namespace

RSL_STATUS _RslPreserveFeatureConfig(void* adapter, RSL_NVM_IMAGE* image,
                                     const RSL_PRESERVE_RECORD* /*imageRecord*/,
                                     const RSL_PRESERVE_RECORD* /*adapterRecord*/) {
    if (image == nullptr || image->Data == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    uint8_t* module = nullptr;
    uint32_t size = 0;
    if (!ImageModule(adapter, image, kShadowRamModule, &module, &size))
        return RSL_STATUS_IMAGE_NOT_APPLICABLE;
    // The family takes the module as 16-bit words and their count.
    const uint32_t count = size / 2;
    auto* words = static_cast<uint16_t*>(
        PaxAllocateMemory((count == 0 ? 1 : count) * sizeof(uint16_t), kUnit, __LINE__));
    if (words == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(module[2 * i] | module[2 * i + 1] << 8);
    PaxStatus status = _PaxPreserveFeatureConfig(adapter, words, count);
    if (status == PAX_SUCCESS) {
        for (uint32_t i = 0; i < count; ++i) {
            module[2 * i] = static_cast<uint8_t>(words[i]);
            module[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
    }
    PaxFreeAllocatedMemory(words, kUnit, __LINE__);
    if (status != PAX_SUCCESS && status != PAX_FEATURE_NOT_ENABLED_IN_HW) {
        RSL_TRACE(kUnit, "_PaxPreserveFeatureConfig error", status);
        return RSL_STATUS_IMAGE_NOT_APPLICABLE;
    }
    return RSL_STATUS_SUCCESS;
}

bool _RslCheckAnvmPreserveConditions(void* adapter, const RSL_NVM_IMAGE* image) {
    if (image == nullptr || image->Data == nullptr) return false;
    uint32_t deviceAnvm = 0, imageAnvm = 0;
    if (!PointerSet(adapter, nullptr, kAnvmPointer, &deviceAnvm) ||
        !PointerSet(adapter, image, kAnvmPointer, &imageAnvm))
        return false;
    if (!FeaturePointerSet(adapter, nullptr) || !FeaturePointerSet(adapter, image)) return false;
    uint16_t target = 0;
    if (PaxReadFlash16(adapter, 2 * deviceAnvm, &target) != PAX_SUCCESS) target = 0;
    if (target == 0) return false;
    uint8_t* metadata = nullptr;
    uint32_t size = 0, first = 0;
    if (!ImageModule(adapter, image, RSL_METADATA_MODULE, &metadata, &size)) return false;
    return Word(metadata, size, 0, &first) && first != 0;
}

RSL_STATUS _RslGetValidMetadataFcids(void* /*adapter*/, const uint8_t* metadata, uint32_t size,
                                     uint32_t* fcids, uint32_t* count) {
    if (count == nullptr || (metadata == nullptr && size != 0)) return RSL_STATUS_BAD_ARGUMENT;
    const uint32_t capacity = fcids != nullptr ? *count : 0;
    uint32_t found = 0;
    auto finish = [&](RSL_STATUS status) {
        *count = found;
        return status;
    };
    uint32_t headers = 0, records = 0;
    if (size < 3 || !Word(metadata, size, 2, &headers))
        return finish(OutOfModule("RSL_METADATA_SUPER_FEATURE_OFFSET offset error"));
    const uint64_t array = 2ull * headers;
    if (!Word(metadata, size, array, &records))
        return finish(OutOfModule("Super-Feature Header Array offset error"));
    for (uint32_t r = 0; r < records; ++r) {
        const uint64_t record = array + 2 + uint64_t{kSuperFeatureRecordBytes} * r;
        uint32_t n = 0, header = 0, fcidArray = 0;
        if (record + kSuperFeatureRecordBytes > size || !Word(metadata, size, record + 8, &n) ||
            !Word(metadata, size, record + 10, &header))
            return finish(OutOfModule("Super-Feature record offset error"));
        if (!Word(metadata, size, 2ull * header + 4, &fcidArray))
            return finish(OutOfModule("Metadata offset error"));
        for (uint32_t e = 0; e < n; ++e) {
            uint32_t fcid = 0;
            if (!Word(metadata, size, 2ull * fcidArray + uint64_t{kFcidEntryBytes} * e, &fcid))
                return finish(OutOfModule("Features Data Array offset error"));
            if (fcids != nullptr) {
                if (found >= capacity) return finish(OutOfModule("FcidArray out of range error"));
                fcids[found] = fcid;
            }
            ++found;
        }
    }
    return finish(RSL_STATUS_SUCCESS);
}

RSL_STATUS _RslParseNvmMetadataFeatures(void* /*adapter*/, const uint8_t* metadata, uint32_t size,
                                        RSL_FEATURE_ENTRY* entries, uint32_t* count) {
    if (count == nullptr || (metadata == nullptr && size != 0)) return RSL_STATUS_BAD_ARGUMENT;
    const uint32_t capacity = entries != nullptr ? *count : 0;
    uint32_t found = 0;
    auto finish = [&](RSL_STATUS status) {
        *count = found;
        return status;
    };
    uint32_t headers = 0;
    if (size < 9 || !Word(metadata, size, 8, &headers))
        return finish(OutOfModule("Features Header Array offset error"));
    for (uint32_t h = 0; h < headers; ++h) {
        const uint64_t header = kFeatureHeaders + uint64_t{kFeatureHeaderBytes} * h;
        uint32_t fcid = 0, flags = 0, n = 0, array = 0;
        if (header + kFeatureHeaderBytes > size || !Word(metadata, size, header, &fcid) ||
            !Word(metadata, size, header + 4, &flags) || !Word(metadata, size, header + 8, &n) ||
            !Word(metadata, size, header + 12, &array))
            return finish(OutOfModule("Feature record offset error"));
        if (entries == nullptr) {
            found += n;
            continue;
        }
        const bool wide = (flags & kWideMask) != 0;
        const uint64_t step = wide ? 12 : 6;
        for (uint32_t e = 0; e < n; ++e) {
            const uint64_t at = 2ull * array + step * e;
            uint32_t offset = 0, mask = 0;
            if (!Dword(metadata, size, at, &offset) ||
                !(wide ? Dword(metadata, size, at + 4, &mask)
                       : Word(metadata, size, at + 4, &mask)))
                return finish(OutOfModule("Feature entry offset error"));
            if (found >= capacity)
                return finish(OutOfModule("Feature entry array out of range error"));
            entries[found++] = {static_cast<uint16_t>(fcid), static_cast<uint16_t>(flags), offset,
                                mask};
        }
    }
    return finish(RSL_STATUS_SUCCESS);
}

RSL_STATUS _RslAlignFcidConfig(void* /*adapter*/, uint32_t fcid,
                               const RSL_FEATURE_ENTRY* imageEntries, uint32_t imageCount,
                               const RSL_FEATURE_ENTRY* adapterEntries, uint32_t adapterCount,
                               const RSL_NVM_IMAGE* adapterModule, RSL_NVM_IMAGE* image) {
    if ((imageEntries == nullptr && imageCount != 0) ||
        (adapterEntries == nullptr && adapterCount != 0) || adapterModule == nullptr ||
        image == nullptr)
        return RSL_STATUS_BAD_ARGUMENT;
    // A failed access is not hidden by a later one that succeeds.
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    for (uint32_t i = 0; i < imageCount; ++i) {
        const RSL_FEATURE_ENTRY& e = imageEntries[i];
        if (e.Fcid != fcid) continue;
        for (uint32_t j = 0; j < adapterCount; ++j) {
            const RSL_FEATURE_ENTRY& a = adapterEntries[j];
            if (a.Fcid != fcid || a.Offset != e.Offset) continue;
            RSL_STATUS status =
                MergeWord(adapterModule, image, e.Offset, static_cast<uint16_t>(e.Mask));
            if (status != RSL_STATUS_SUCCESS) result = status;
            if ((e.Flags & kWideMask) != 0) {
                status = MergeWord(adapterModule, image, uint64_t{e.Offset} + 1,
                                   static_cast<uint16_t>(e.Mask >> 16));
                if (status != RSL_STATUS_SUCCESS) result = status;
            }
        }
    }
    return result;
}

RSL_STATUS _RslPreserveAnvmConfig(void* adapter, RSL_NVM_IMAGE* image,
                                  const RSL_PRESERVE_RECORD* /*imageRecord*/,
                                  const RSL_PRESERVE_RECORD* /*adapterRecord*/) {
    if (!_RslCheckAnvmPreserveConditions(adapter, image)) return RSL_STATUS_SUCCESS;
    uint8_t* metadata = nullptr;
    uint8_t* shadowRam = nullptr;
    uint32_t* fcids = nullptr;
    RSL_FEATURE_ENTRY* deviceEntries = nullptr;
    RSL_FEATURE_ENTRY* imageEntries = nullptr;
    uint32_t metadataSize = 0, shadowRamSize = 0, fcidCount = 0, deviceCount = 0, imageCount = 0;
    uint8_t* imageMetadata = nullptr;
    uint32_t imageMetadataSize = 0;
    RSL_STATUS status = ReadModule(adapter, RSL_METADATA_MODULE, &metadata, &metadataSize);
    if (status == RSL_STATUS_SUCCESS &&
        (status = _RslGetValidMetadataFcids(adapter, metadata, metadataSize, nullptr,
                                            &fcidCount)) == RSL_STATUS_SUCCESS) {
        fcids = static_cast<uint32_t*>(PaxAllocateMemory(
            (fcidCount == 0 ? 1 : fcidCount) * sizeof(uint32_t), kUnit, __LINE__));
        if (fcids == nullptr) {
            RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
            status = RSL_STATUS_NO_MEMORY;
        } else {
            status = _RslGetValidMetadataFcids(adapter, metadata, metadataSize, fcids, &fcidCount);
        }
    }
    if (status == RSL_STATUS_SUCCESS)
        status = Entries(adapter, metadata, metadataSize, &deviceEntries, &deviceCount);
    if (status == RSL_STATUS_SUCCESS &&
        !ImageModule(adapter, image, RSL_METADATA_MODULE, &imageMetadata, &imageMetadataSize))
        status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
    if (status == RSL_STATUS_SUCCESS)
        status = Entries(adapter, imageMetadata, imageMetadataSize, &imageEntries, &imageCount);
    if (status == RSL_STATUS_SUCCESS)
        status = ReadModule(adapter, kShadowRamModule, &shadowRam, &shadowRamSize);
    if (status == RSL_STATUS_SUCCESS) {
        const RSL_NVM_IMAGE module = {RSL_IMAGE_MODULE, shadowRam, shadowRamSize, 0};
        for (uint32_t i = 0; i < fcidCount && status == RSL_STATUS_SUCCESS; ++i) {
            status = _RslAlignFcidConfig(adapter, fcids[i], imageEntries, imageCount, deviceEntries,
                                         deviceCount, &module, image);
            if (status != RSL_STATUS_SUCCESS)
                RSL_TRACE(kUnit, "_RslPreserveFcidConfig error", status);
        }
    } else {
        RSL_TRACE(kUnit, "ANVM configuration error", status);
    }
    for (void* p :
         {static_cast<void*>(metadata), static_cast<void*>(shadowRam), static_cast<void*>(fcids),
          static_cast<void*>(deviceEntries), static_cast<void*>(imageEntries)})
        PaxFreeAllocatedMemory(p, kUnit, __LINE__);
    return status;
}
