// EEPROM-map application: the map's NVM and VPD records as arrays for the preservation engine
// and the VPD comparison, and the VPD areas of an image as VPD words.
#include "rsl/rsl_eepmap.h"

#include "pax/src/pax.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_log.h"

namespace {

const char kUnit[] = "rsl_eepmap";

// The records of one kind and id of the map, in list order, as an allocated array of what
// `pick` takes from each: none and a count of 0 when there is none.
template <typename T, typename Pick>
RSL_STATUS Extract(const RslList* map, uint32_t kind, uint32_t recordId, const char* emptyTrace,
                   Pick pick, T** out, uint32_t* count) {
    if (out == nullptr || count == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *out = nullptr;
    *count = 0;
    auto matches = [kind, recordId](const RSL_NVMMAP_RECORD* r) {
        return r->RecordKind == kind && r->Id == recordId;
    };
    uint32_t found = 0;
    for (RslListItem* i = RslListGetFirstItem(map); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* r = static_cast<const RSL_NVMMAP_RECORD*>(RslListGetItemData(i));
        if (r == nullptr) {
            RSL_TRACE(kUnit, "RslListGetItemData error", RSL_STATUS_BAD_ARGUMENT);
            return RSL_STATUS_BAD_ARGUMENT;
        }
        if (matches(r)) ++found;
    }
    if (found == 0) {
        RslDebugTrace("%s\n", emptyTrace);
        return RSL_STATUS_SUCCESS;
    }
    auto* array = static_cast<T*>(PaxAllocateMemory(found * sizeof(T), kUnit, __LINE__));
    if (array == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    uint32_t at = 0;
    for (RslListItem* i = RslListGetFirstItem(map); i != nullptr && at < found;
         i = RslListGetNextItem(i)) {
        const auto* r = static_cast<const RSL_NVMMAP_RECORD*>(RslListGetItemData(i));
        if (matches(r)) array[at++] = pick(r);
    }
    *out = array;
    *count = found;
    return RSL_STATUS_SUCCESS;
}

}  // namespace

RSL_STATUS _RslGetEepromOffsetsFromList(const RslList* map, uint32_t recordId,
                                        RSL_PRESERVE_RECORD** records, uint32_t* count) {
    return Extract(map, RSL_NVMMAP_RECORD_NVM, recordId, "NVM array is empty",
                   [](const RSL_NVMMAP_RECORD* r) { return r->Nvm; }, records, count);
}

RSL_STATUS _RslGetVpdWordsFromList(const RslList* map, uint32_t recordId,
                                   RSL_NVMMAP_VPD** entries, uint32_t* count) {
    return Extract(map, RSL_NVMMAP_RECORD_VPD, recordId, "VPD array is empty",
                   [](const RSL_NVMMAP_RECORD* r) { return r->Vpd; }, entries, count);
}

RSL_STATUS _RslCopyVpdFromNvmImage(void* adapter, const RSL_NVM_IMAGE* image, uint32_t area,
                                   uint16_t* words, uint32_t count) {
    if (image == nullptr || words == nullptr || count == 0) {
        RSL_TRACE(kUnit, "Invalid parameters", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    // A switch-host area whose pointer is not set leaves the offset unwritten.
    constexpr uint32_t kUnwritten = 0xFFFFFFFFu;
    RSL_NVM_OFFSET offset = {kUnwritten, 0};
    RSL_STATUS status = _RslGetVpdOffsetFromBuffer(adapter, image, area, &offset);
    if (status == RSL_STATUS_SUCCESS && offset.Type == kUnwritten) status = RSL_STATUS_POINTER_NOT_SET;
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetVpdOffsetFromBuffer error", status);
        return status;
    }
    bool wordImage = image->Kind == RSL_IMAGE_WORDS || image->Kind == RSL_IMAGE_MODULE;
    if (wordImage && offset.Type == RSL_OFFSET_WORD) {
        for (uint32_t k = 0; k < count; ++k) {
            if ((status = _RslGetImageValue16(image, offset.Offset + k, &words[k])) !=
                RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
                return status;
            }
        }
        return RSL_STATUS_SUCCESS;
    }
    if (image->Kind == RSL_IMAGE_BYTES && offset.Type == RSL_OFFSET_BYTE) {
        // Flash keeps the VPD in 32-bit big-endian groups: VPD byte 4j + m is image byte
        // offset + 4j + 3 - m.
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t half[2] = {};
            for (uint32_t h = 0; h < 2; ++h) {
                uint32_t b = 2 * k + h;
                uint64_t at = static_cast<uint64_t>(offset.Offset) + (b & ~3u) + 3 - (b & 3u);
                if (at > UINT32_MAX ||
                    (status = _RslGetImageValue8(image, static_cast<uint32_t>(at), &half[h])) !=
                        RSL_STATUS_SUCCESS) {
                    if (status == RSL_STATUS_SUCCESS) status = RSL_STATUS_OFFSET_OUT_OF_RANGE;
                    RSL_TRACE(kUnit, "_RslGetImageValue8 error", status);
                    return status;
                }
            }
            words[k] = static_cast<uint16_t>(half[0] | half[1] << 8);
        }
        return RSL_STATUS_SUCCESS;
    }
    RSL_TRACE(kUnit, "Image kind and VPD offset type do not fit", RSL_STATUS_BAD_ARGUMENT);
    return RSL_STATUS_BAD_ARGUMENT;
}
