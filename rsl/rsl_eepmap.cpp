// EEPROM-map application: the map's NVM and VPD records as arrays for the preservation engine
// and the VPD comparison, the map's overwrites of NVM words and VPD fields applied to an image
// (each VPD area of the adapter in turn), and the VPD areas of an image as VPD words and back.
#include "rsl/rsl_eepmap.h"

#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_log.h"
#include "vpd/vpd.h"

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
    return Extract(
        map, RSL_NVMMAP_RECORD_NVM, recordId, "NVM array is empty",
        [](const RSL_NVMMAP_RECORD* r) { return r->Nvm; }, records, count);
}

RSL_STATUS _RslGetVpdWordsFromList(const RslList* map, uint32_t recordId, RSL_NVMMAP_VPD** entries,
                                   uint32_t* count) {
    return Extract(
        map, RSL_NVMMAP_RECORD_VPD, recordId, "VPD array is empty",
        [](const RSL_NVMMAP_RECORD* r) { return r->Vpd; }, entries, count);
}

namespace {

// A switch-host area whose pointer is not set leaves the offset unwritten.
constexpr uint32_t kUnwritten = 0xFFFFFFFFu;

// Where VPD word k of an area lies: word offset + k of a word or module image, or the two bytes
// of a byte image, which keeps the VPD in 32-bit big-endian groups (VPD byte 4j + m is image
// byte offset + 4j + 3 - m).
struct VpdPlace {
    bool words;
    uint32_t offset;
};

RSL_STATUS PlaceOf(void* adapter, const RSL_NVM_IMAGE* image, uint32_t area, VpdPlace* place) {
    RSL_NVM_OFFSET offset = {kUnwritten, 0};
    RSL_STATUS status = _RslGetVpdOffsetFromBuffer(adapter, image, area, &offset);
    if (status == RSL_STATUS_SUCCESS && offset.Type == kUnwritten)
        status = RSL_STATUS_POINTER_NOT_SET;
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetVpdOffsetFromBuffer error", status);
        return status;
    }
    const bool wordImage = image->Kind == RSL_IMAGE_WORDS || image->Kind == RSL_IMAGE_MODULE;
    if (wordImage && offset.Type == RSL_OFFSET_WORD) {
        *place = {true, offset.Offset};
        return RSL_STATUS_SUCCESS;
    }
    if (image->Kind == RSL_IMAGE_BYTES && offset.Type == RSL_OFFSET_BYTE) {
        *place = {false, offset.Offset};
        return RSL_STATUS_SUCCESS;
    }
    RSL_TRACE(kUnit, "Image kind and VPD offset type do not fit", RSL_STATUS_BAD_ARGUMENT);
    return RSL_STATUS_BAD_ARGUMENT;
}

RSL_STATUS VpdByteAt(const VpdPlace& place, uint32_t b, uint32_t* at) {
    uint64_t position = static_cast<uint64_t>(place.offset) + (b & ~3u) + 3 - (b & 3u);
    if (position > UINT32_MAX) return RSL_STATUS_OFFSET_OUT_OF_RANGE;
    *at = static_cast<uint32_t>(position);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS GetVpdWord(const RSL_NVM_IMAGE* image, const VpdPlace& place, uint32_t k,
                      uint16_t* value) {
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (place.words) {
        if (static_cast<uint64_t>(place.offset) + k > UINT32_MAX)
            return RSL_STATUS_OFFSET_OUT_OF_RANGE;
        if ((status = _RslGetImageValue16(image, place.offset + k, value)) != RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
        return status;
    }
    uint8_t half[2] = {};
    for (uint32_t h = 0; h < 2 && status == RSL_STATUS_SUCCESS; ++h) {
        uint32_t at = 0;
        if ((status = VpdByteAt(place, 2 * k + h, &at)) == RSL_STATUS_SUCCESS)
            status = _RslGetImageValue8(image, at, &half[h]);
    }
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetImageValue8 error", status);
        return status;
    }
    *value = static_cast<uint16_t>(half[0] | half[1] << 8);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS SetVpdWord(RSL_NVM_IMAGE* image, const VpdPlace& place, uint32_t k, uint16_t value) {
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (place.words) {
        if (static_cast<uint64_t>(place.offset) + k > UINT32_MAX)
            return RSL_STATUS_OFFSET_OUT_OF_RANGE;
        if ((status = _RslSetImageValue16(image, place.offset + k, value)) != RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit, "_RslSetImageValue16 error", status);
        return status;
    }
    for (uint32_t h = 0; h < 2 && status == RSL_STATUS_SUCCESS; ++h) {
        uint32_t at = 0;
        if ((status = VpdByteAt(place, 2 * k + h, &at)) == RSL_STATUS_SUCCESS)
            status = _RslSetImageValue8(image, at, static_cast<uint8_t>(value >> (8 * h)));
    }
    if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslSetImageValue8 error", status);
    return status;
}

void* Allocate(uint32_t bytes) {
    void* p = PaxAllocateMemory(bytes == 0 ? 1 : bytes, kUnit, __LINE__);
    if (p == nullptr) RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
    return p;
}

// A VPD area's words loaded for editing: 0, 13 (blank) reported as the caller wants, else 8.
VPDResult LoadArea(const uint16_t* words, uint32_t count, VPDImage* vpd) {
    VPDResult loaded = LoadVPDFromBuffer(words, count, vpd);
    if (loaded != VPD_OK) RSL_TRACE(kUnit, "LoadVPDFromBuffer error", loaded);
    return loaded;
}

}  // namespace

RSL_STATUS _RslCopyVpdFromNvmImage(void* adapter, const RSL_NVM_IMAGE* image, uint32_t area,
                                   uint16_t* words, uint32_t count) {
    if (image == nullptr || words == nullptr || count == 0) {
        RSL_TRACE(kUnit, "Invalid parameters", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    VpdPlace place = {};
    RSL_STATUS status = PlaceOf(adapter, image, area, &place);
    for (uint32_t k = 0; k < count && status == RSL_STATUS_SUCCESS; ++k)
        status = GetVpdWord(image, place, k, &words[k]);
    return status;
}

RSL_STATUS _RslCopyVpdToNvmImage(void* adapter, RSL_NVM_IMAGE* image, uint32_t area,
                                 VPDImage* vpd) {
    if (image == nullptr || vpd == nullptr) {
        RSL_TRACE(kUnit, "Invalid parameters", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    uint32_t maxBytes = 0;
    RSL_STATUS status = _RslGetMaxVpdSize(adapter, &maxBytes);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetMaxVpdSize error", status);
        return status;
    }
    uint32_t count = (maxBytes + 1) / 2;
    auto* words = static_cast<uint16_t*>(Allocate(2 * count));
    if (words == nullptr) return RSL_STATUS_NO_MEMORY;
    VPDResult saved = SaveVPDToArray(vpd, words, &count);
    if (saved != VPD_OK) {
        RSL_TRACE(kUnit, "SaveVPDToArray error", saved);
        status = RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    VpdPlace place = {};
    if (status == RSL_STATUS_SUCCESS) status = PlaceOf(adapter, image, area, &place);
    for (uint32_t k = 0; k < count && status == RSL_STATUS_SUCCESS; ++k)
        status = SetVpdWord(image, place, k, words[k]);
    PaxFreeAllocatedMemory(words, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslModifyVpdField(VPDImage* target, const VPDImage* reference, uint32_t kind,
                              const char* key, const char* value) {
    if (target == nullptr || key == nullptr || (value == nullptr && reference == nullptr))
        return RSL_STATUS_BAD_ARGUMENT;
    auto* field = static_cast<VPDField*>(Allocate(sizeof(VPDField)));
    if (field == nullptr) return RSL_STATUS_NO_MEMORY;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (value != nullptr) {
        // A keyword's length is one byte: a longer value would be stored under a wrong length.
        size_t length = std::strlen(value);
        if (length > VPD_MAX_KEYWORD_LENGTH) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "VPD field '%c%c' value is too long (%u bytes, at most %u).\n", key[0],
                          key[1], static_cast<unsigned>(length), VPD_MAX_KEYWORD_LENGTH);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
        } else {
            field->Kind = kind;
            field->Keyword[0] = key[0];
            field->Keyword[1] = key[1];
            field->Length = static_cast<uint16_t>(length);
            std::memcpy(field->Data, value, length);
        }
    } else {
        VPDResult found = FindVPDField(reference, kind, key, field);
        if (found == VPD_END) {
            RslDebugPrint(RSL_LEVEL_WARNING, "Cannot find VPD field '%c%c'\n", key[0], key[1]);
            status = RSL_STATUS_VPD_FIELD_MISSING;
        } else if (found != VPD_OK) {
            RSL_TRACE(kUnit, "FindVPDField error", found);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
        }
    }
    if (status == RSL_STATUS_SUCCESS) {
        VPDResult modified = ModifyVPDField(target, field);
        if (modified == VPD_END) {
            if (CreateVPDField(target, field) == VPD_OK) {
                RslDebugPrint(RSL_LEVEL_INFO, "\tAdded new VPD field '%c%c'.\n", key[0], key[1]);
            } else {
                RSL_TRACE(kUnit, "CreateVPDField error", RSL_STATUS_VPD_FIELD_MISSING);
                RslDebugPrint(RSL_LEVEL_INFO, "\tFailed to add new VPD field '%c%c'.\n", key[0],
                              key[1]);
                status = RSL_STATUS_VPD_FIELD_MISSING;
            }
        } else if (modified != VPD_OK) {
            RSL_TRACE(kUnit, "ModifyVPDField error", modified);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
        }
    }
    PaxFreeAllocatedMemory(field, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslOverwriteNvm(void* adapter, const RslList* map, const RSL_NVM_IMAGE* reference,
                            RSL_NVM_IMAGE* target) {
    RSL_PRESERVE_RECORD* records = nullptr;
    uint32_t count = 0;
    if (_RslGetEepromOffsetsFromList(map, RSL_NVMMAP_ID_OVERWRITE, &records, &count) !=
        RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetEepromOffsetsFromList error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
        return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    for (uint32_t i = 0; i < count && status == RSL_STATUS_SUCCESS; ++i) {
        const RSL_PRESERVE_RECORD& r = records[i];
        const RSL_NVM_LOCATION& l = r.Location;
        RSL_NVM_OFFSET at = {}, from = {};
        RSL_STATUS resolved = _RslGetNvmLocationFromBuffer(adapter, target, &l, &at);
        if (resolved == RSL_STATUS_POINTER_NOT_SET) {
            RslDebugTrace("Image NVM location (0x%X 0x%X 0x%X) is not set.\n", l.Offset1, l.Offset2,
                          l.Offset3);
            continue;
        }
        if (resolved != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", resolved);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
            break;
        }
        uint16_t value = r.Value;
        if (r.HasValue == 0) {
            // Back to the package image's word at the place the record names there.
            status = _RslGetNvmLocationFromBuffer(adapter, reference, &l, &from);
            if (status == RSL_STATUS_SUCCESS)
                status = _RslGetImageValue16(reference, from.Offset, &value);
            if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "Get word from reference image error", status);
                break;
            }
        }
        if ((status = _RslSetImageValue16(target, at.Offset, value)) != RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit,
                      r.HasValue != 0 ? "_RslSetImageValue16 error"
                                      : "Set word from reference image error",
                      status);
    }
    PaxFreeAllocatedMemory(records, kUnit, __LINE__);
    return status;
}

RSL_STATUS _RslOverwriteVpdFields(void* adapter, const RslList* map, const RSL_NVM_IMAGE* reference,
                                  RSL_NVM_IMAGE* target) {
    RSL_NVMMAP_VPD* entries = nullptr;
    uint32_t count = 0;
    RSL_STATUS status = _RslGetVpdWordsFromList(map, RSL_NVMMAP_ID_OVERWRITE, &entries, &count);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetVpdWordsFromList error", status);
        return status;
    }
    if (count == 0) return RSL_STATUS_SUCCESS;
    uint32_t maxBytes = 0;
    if ((status = _RslGetMaxVpdSize(adapter, &maxBytes)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetMaxVpdSize error", status);
        PaxFreeAllocatedMemory(entries, kUnit, __LINE__);
        return status;
    }
    const uint32_t words = (maxBytes + 1) / 2;
    auto* referenceWords = static_cast<uint16_t*>(Allocate(2 * words));
    auto* targetWords = static_cast<uint16_t*>(Allocate(2 * words));
    auto* referenceVpd = static_cast<VPDImage*>(Allocate(sizeof(VPDImage)));
    auto* targetVpd = static_cast<VPDImage*>(Allocate(sizeof(VPDImage)));
    if (referenceWords == nullptr || targetWords == nullptr || referenceVpd == nullptr ||
        targetVpd == nullptr)
        status = RSL_STATUS_NO_MEMORY;
    bool all = false;
    for (uint32_t i = 0; i < count; ++i) all = all || entries[i].Access == RSL_VPD_ALL;
    bool finished = status != RSL_STATUS_SUCCESS;
    const uint32_t areas = _RslGetVpdAreaCount(adapter);
    for (uint32_t area = 0; area < areas && !finished; ++area) {
        status = _RslCopyVpdFromNvmImage(adapter, reference, area, referenceWords, words);
        if (status == RSL_STATUS_POINTER_NOT_SET) {
            RslDebugTrace("VPD pointer is not set.\n");
            status = RSL_STATUS_SUCCESS;
            break;
        }
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslCopyVpdFromNvmImage error", status);
            break;
        }
        // Each VPD is loaded with the same rules: a blank one ends the overwrite quietly.
        auto load = [&](const uint16_t* from, VPDImage* into) {
            VPDResult loaded = LoadArea(from, words, into);
            if (loaded == VPD_BLANK) {
                RslDebugPrint(RSL_LEVEL_WARNING,
                              "Image VPD is blank. Can't overwrite VPD fields.\n");
                finished = true;
                return RSL_STATUS_SUCCESS;
            }
            if (loaded != VPD_OK) finished = true;
            return loaded == VPD_OK ? RSL_STATUS_SUCCESS : RSL_STATUS_DEVICE_ACCESS_ERROR;
        };
        if ((status = load(referenceWords, referenceVpd)) != RSL_STATUS_SUCCESS || finished) break;
        if ((status = _RslCopyVpdFromNvmImage(adapter, target, area, targetWords, words)) !=
            RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslCopyVpdFromBuffer error", status);
            break;
        }
        if (all) std::memcpy(targetWords, referenceWords, maxBytes);
        if ((status = load(targetWords, targetVpd)) != RSL_STATUS_SUCCESS || finished) break;
        for (uint32_t i = 0; i < count && status == RSL_STATUS_SUCCESS; ++i) {
            const RSL_NVMMAP_VPD& e = entries[i];
            if (e.Access == RSL_VPD_READ) {
                status = _RslModifyVpdField(targetVpd, referenceVpd, VPD_FIELD_READ_KEY, e.Keyword,
                                            e.Value);
            } else if (e.Access == RSL_VPD_WRITE) {
                status = _RslModifyVpdField(targetVpd, referenceVpd, VPD_FIELD_WRITE_KEY, e.Keyword,
                                            e.Value);
            } else if (e.Access == RSL_VPD_READ_WRITE) {
                VPDField* probe = static_cast<VPDField*>(Allocate(sizeof(VPDField)));
                if (probe == nullptr) {
                    status = RSL_STATUS_NO_MEMORY;
                    break;
                }
                bool inRead =
                    FindVPDField(targetVpd, VPD_FIELD_READ_KEY, e.Keyword, probe) == VPD_OK;
                bool inWrite =
                    FindVPDField(targetVpd, VPD_FIELD_WRITE_KEY, e.Keyword, probe) == VPD_OK;
                PaxFreeAllocatedMemory(probe, kUnit, __LINE__);
                if (!inRead && !inWrite) {
                    RSL_TRACE(kUnit, "FindVPDField error", VPD_END);
                    RSL_TRACE(kUnit, "FindVPDField error", VPD_END);
                    RslDebugPrint(RSL_LEVEL_WARNING, "Cannot find VPD field '%c%c'.\n",
                                  e.Keyword[0], e.Keyword[1]);
                    status = RSL_STATUS_VPD_FIELD_MISSING;
                }
                if (status == RSL_STATUS_SUCCESS && inRead)
                    status = _RslModifyVpdField(targetVpd, referenceVpd, VPD_FIELD_READ_KEY,
                                                e.Keyword, e.Value);
                if (status == RSL_STATUS_SUCCESS && inWrite)
                    status = _RslModifyVpdField(targetVpd, referenceVpd, VPD_FIELD_WRITE_KEY,
                                                e.Keyword, e.Value);
            }
        }
        if (status != RSL_STATUS_SUCCESS) break;
        if (targetVpd->VpdLength > maxBytes) {
            RslDebugPrint(RSL_LEVEL_WARNING,
                          "Modified VPD image exceeds allowed VPD size [VPD block size: %d bytes, "
                          "max size: %d Bytes]\n",
                          targetVpd->VpdLength, maxBytes);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
            break;
        }
        if ((status = _RslCopyVpdToNvmImage(adapter, target, area, targetVpd)) !=
            RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslCopyVpdToNvmImage error", status);
            break;
        }
    }
    for (void* p : {static_cast<void*>(referenceWords), static_cast<void*>(targetWords),
                    static_cast<void*>(referenceVpd), static_cast<void*>(targetVpd),
                    static_cast<void*>(entries)})
        PaxFreeAllocatedMemory(p, kUnit, __LINE__);
    return status;
}
