// Encoding, the rebuild behind every change, saving to the EEPROM with retried word writes and
// the checksum update, erasing, the empty-VPD templates and the copy into an NVM image.
#include <cstring>

#include "pax/src/pax.h"
#include "vpd/vpd.h"
#include "vpd/vpdlib.h"

namespace {

constexpr uint32_t kWriteAttempts = 10;
constexpr uint32_t kRetryDelayUs = 500;

// The minimal VPD of the EEPROM template: an empty string, a read-only area holding only the
// checksum keyword (0x41 makes the ten bytes sum to zero), the end tag. The in-memory template
// has an empty read-write area before the end tag.
constexpr uint8_t kEepromTemplate[] = {0x82, 0x00, 0x00, 0x90, 0x04, 0x00,
                                       'R',  'V',  0x01, 0x41, 0x78};
constexpr uint8_t kMemoryTemplate[] = {0x82, 0x00, 0x00, 0x90, 0x04, 0x00, 'R',
                                       'V',  0x01, 0x41, 0x91, 0x00, 0x00, 0x78};

using vpdwalk::IsKeyword;

// The area header kind a keyword kind lives in (0 for none).
uint32_t AreaOf(uint32_t kind) {
    if (kind == VPD_FIELD_READ_KEY || kind == VPD_FIELD_CHECKSUM) return VPD_FIELD_VPDR;
    if (kind == VPD_FIELD_WRITE_KEY) return VPD_FIELD_VPDW;
    return 0;
}

bool IsResource(uint32_t kind) {
    return kind == VPD_FIELD_STRING || kind == VPD_FIELD_VPDR || kind == VPD_FIELD_VPDW ||
           kind == VPD_FIELD_END;
}

int32_t FindEntry(const VPDImage* image, uint32_t kind, const char* keyword) {
    for (uint32_t i = 0; i < image->FieldCount; ++i) {
        if (MatchVPDField(kind, keyword, &image->Fields[i])) return static_cast<int32_t>(i);
    }
    return -1;
}

// The header of the area that holds the entry at `index`, -1 when none does.
int32_t AreaHeaderOf(const VPDImage* image, int32_t index) {
    uint32_t area = AreaOf(image->Fields[index].Kind);
    for (int32_t i = index - 1; i >= 0; --i) {
        if (IsResource(image->Fields[i].Kind)) return image->Fields[i].Kind == area ? i : -1;
    }
    return -1;
}

// The entry just past the last keyword of the area headed at `header`.
int32_t AreaEnd(const VPDImage* image, int32_t header) {
    int32_t i = header + 1;
    while (i < image->FieldCount && IsKeyword(image->Fields[i].Kind)) ++i;
    return i;
}

// The work record of a rebuild: the image's addresses, flags and capacity, and no bytes.
void StartWork(const VPDImage* image, VPDImage* work) {
    std::memcpy(work, image, sizeof(*work));
    std::memset(work->Image, 0, sizeof(work->Image));
    work->ByteSwapped = 0;
    work->FieldCount = 0;
    work->VpdLength = 0;
}

// How a rebuild changes the walk.
struct RebuildPlan {
    int32_t replace = -1;       // entry encoded from `field` instead of as read
    int32_t skip = -1;          // entry left out
    int32_t insertBefore = -1;  // `field` encoded before this entry (FieldCount: at the end)
    bool insertFirst = false;   // `field` encoded at offset 0
    int32_t resizeArea = -1;    // area header whose length changes by `resizeBy`
    int32_t resizeBy = 0;
    const VPDField* field = nullptr;
    // Alignment: extra bytes for each entry (identifier and headers get blanks in their length,
    // keywords zero bytes).
    const uint16_t* padding = nullptr;
};

VPDResult EncodeAt(const VPDField* field, VPDImage* work, uint16_t* offset) {
    return EncodeVPDField(field, work, offset);
}

VPDResult Rebuild(VPDImage* image, const RebuildPlan& plan) {
    auto* work = static_cast<VPDImage*>(PaxAllocateMemory(sizeof(VPDImage), __FILE__, __LINE__));
    auto* field = static_cast<VPDField*>(PaxAllocateMemory(sizeof(VPDField), __FILE__, __LINE__));
    VPDResult result = VPD_OK;
    if (work == nullptr || field == nullptr) result = VPD_OUT_OF_MEMORY;
    uint16_t offset = 0;
    if (result == VPD_OK) {
        StartWork(image, work);
        if (plan.insertFirst) result = EncodeAt(plan.field, work, &offset);
    }
    for (int32_t i = 0; result == VPD_OK && i < image->FieldCount; ++i) {
        if (i == plan.insertBefore) result = EncodeAt(plan.field, work, &offset);
        if (result != VPD_OK) break;
        result = GetVPDFieldAt(image, static_cast<uint32_t>(i), field);
        if (result != VPD_OK && result != VPD_DATA) break;
        result = VPD_OK;
        if (i == plan.skip) continue;
        if (i == plan.replace) {
            result = EncodeAt(plan.field, work, &offset);
            continue;
        }
        int32_t length = field->Length;
        if (i == plan.resizeArea) length += plan.resizeBy;
        if (plan.padding != nullptr) length += plan.padding[i];
        if (length < 0 || length > 0xFFFF || (IsKeyword(field->Kind) && length >= 0x100)) {
            result = VPD_INTERNAL_ERROR;
            break;
        }
        // Keyword padding is zero bytes; the string's is blanks (WriteVPDString).
        if (IsKeyword(field->Kind))
            std::memset(field->Data + field->Length, 0,
                        static_cast<size_t>(length - field->Length));
        field->Length = static_cast<uint16_t>(length);
        result = EncodeAt(field, work, &offset);
    }
    if (result == VPD_OK && plan.insertBefore == image->FieldCount)
        result = EncodeAt(plan.field, work, &offset);
    if (result == VPD_OK) {
        std::memcpy(image->Image, work->Image, sizeof(image->Image));
        image->Modified = 1;
        result = ParseVPD(image);
    }
    PaxFreeAllocatedMemory(field, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(work, __FILE__, __LINE__);
    return result;
}

// A field the caller hands in: kinds the table can hold, keyword data that a length byte holds.
bool IsAcceptableField(const VPDField* field) {
    if (field->Length >= VPD_FIELD_DATA_SIZE) return false;
    if (IsKeyword(field->Kind) && field->Length > VPD_MAX_KEYWORD_LENGTH) {
        VpdDebugPrint("Field %c%c: %d bytes do not fit a keyword\n", field->Keyword[0],
                      field->Keyword[1], static_cast<int>(field->Length));
        return false;
    }
    return true;
}

VPDResult WriteEepromTemplate(VPDImage* image, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) SetVPDByte(image, i, bytes[i]);
    return ParseVPD(image);
}

}  // namespace

void SetVPDByte(VPDImage* image, uint32_t offset, uint8_t value) {
    uint16_t& word = image->Image[(offset / 2) % VPD_IMAGE_WORDS];
    if ((offset & 1) == 0)
        word = static_cast<uint16_t>((word & 0xFF00) | value);
    else
        word = static_cast<uint16_t>((word & 0x00FF) | value << 8);
}

VPDResult WriteVPDString(VPDImage* target, uint16_t* offset, uint16_t length, const uint8_t* text) {
    return VpdWalk::WriteString(target, offset, length, text);
}

VPDResult WriteVPDBytes(VPDImage* target, uint16_t* offset, uint16_t length, const uint8_t* data) {
    return VpdWalk::WriteBytes(target, offset, length, data);
}

VPDResult EncodeVPDField(const VPDField* field, VPDImage* target, uint16_t* offset) {
    return VpdWalk::Encode(field, target, offset);
}

VPDResult ModifyVPDField(VPDImage* image, const VPDField* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    int32_t index = FindEntry(image, field->Kind, field->Keyword);
    if (index < 0) return VPD_END;
    if (!IsAcceptableField(field)) return VPD_INTERNAL_ERROR;
    RebuildPlan plan;
    plan.field = field;
    plan.replace = index;
    plan.resizeArea = AreaHeaderOf(image, index);
    plan.resizeBy = field->Length - image->Fields[index].Length;
    return Rebuild(image, plan);
}

VPDResult DeleteVPDField(VPDImage* image, const VPDField* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    int32_t index = FindEntry(image, field->Kind, field->Keyword);
    if (index < 0) return VPD_END;
    RebuildPlan plan;
    plan.skip = index;
    plan.resizeArea = AreaHeaderOf(image, index);
    plan.resizeBy = -(image->Fields[index].Length + 3);
    return Rebuild(image, plan);
}

VPDResult CreateVPDField(VPDImage* image, const VPDField* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    if (field->Kind != VPD_FIELD_STRING && field->Kind != VPD_FIELD_READ_KEY &&
        field->Kind != VPD_FIELD_WRITE_KEY)
        return VPD_INTERNAL_ERROR;
    if (FindEntry(image, field->Kind, field->Keyword) >= 0) return VPD_FIELD_EXISTS;
    if (!IsAcceptableField(field)) return VPD_INTERNAL_ERROR;
    RebuildPlan plan;
    plan.field = field;
    if (field->Kind == VPD_FIELD_STRING) {
        plan.insertFirst = true;
        return Rebuild(image, plan);
    }
    // The keyword goes at the end of its area, and in the read-only area before "RV".
    const uint32_t area = AreaOf(field->Kind);
    int32_t header = -1;
    for (int32_t i = 0; i < image->FieldCount && header < 0; ++i) {
        if (image->Fields[i].Kind == area) header = i;
    }
    if (header < 0) {
        VpdDebugPrint("No %s area for the new field %c%c\n",
                      area == VPD_FIELD_VPDR ? "VPDR" : "VPDW", field->Keyword[0],
                      field->Keyword[1]);
        return VPD_NOT_FOUND;
    }
    int32_t before = AreaEnd(image, header);
    for (int32_t i = header + 1; i < before; ++i) {
        if (image->Fields[i].Kind == VPD_FIELD_CHECKSUM) before = i;
    }
    plan.insertBefore = before;
    plan.resizeArea = header;
    plan.resizeBy = field->Length + 3;
    return Rebuild(image, plan);
}

VPDResult AlignVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    uint16_t padding[VPD_MAX_FIELDS] = {};
    for (int32_t i = 0; i < image->FieldCount; ++i) {
        const VPDFieldEntry& entry = image->Fields[i];
        if (entry.Kind == VPD_FIELD_STRING) {
            while ((entry.Length + padding[i]) % 4 != 1) ++padding[i];
        } else if (entry.Kind == VPD_FIELD_VPDR || entry.Kind == VPD_FIELD_VPDW) {
            // The padding goes into "RV" of the read-only area, into the last keyword of the
            // read-write area; an area without that keyword keeps its length.
            const int32_t end = AreaEnd(image, i);
            int32_t taker = -1;
            for (int32_t k = i + 1; k < end; ++k) {
                if (entry.Kind == VPD_FIELD_VPDR ? image->Fields[k].Kind == VPD_FIELD_CHECKSUM
                                                 : k == end - 1)
                    taker = k;
            }
            if (taker < 0) continue;
            const uint32_t modulus = entry.Kind == VPD_FIELD_VPDR ? 4 : 2;
            while ((entry.Length + padding[i]) % modulus != 1) ++padding[i];
            padding[taker] = padding[i];
        }
    }
    RebuildPlan plan;
    plan.padding = padding;
    return Rebuild(image, plan);
}

PaxStatus WriteVPDWordRetry(PaxAdapterHandle adapter, uint32_t word, uint16_t value) {
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t attempt = 0; attempt < kWriteAttempts; ++attempt) {
        status = PaxWriteEeprom16(adapter, word, value);
        if (status == PAX_SUCCESS) {
            // A write the part accepted but did not take (it lost power, or its cells no longer
            // program) is a failed one: the word is read back.
            uint16_t back = 0;
            if (PaxReadEeprom16(adapter, word, &back) == PAX_SUCCESS && back == value) break;
            status = PAX_EEPROM_WRITE_FAILURE;
        }
        VpdDebugPrint("Write Error %08X at %04X: retrying\n", status, word);
        PaxSleepMicroseconds(kRetryDelayUs);
    }
    return status;
}

VPDResult SaveVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    if (image->NotInEeprom != 0) {
        image->Modified = 0;
        return VPD_OK;
    }
    VPDResult result = AlignVPD(image);
    if (result != VPD_OK) return result;
    if (image->Adapter == nullptr || image->PointerWord == 0 || image->VpdWord == 0)
        return VPD_INTERNAL_ERROR;
    uint16_t pointer = 0;
    PaxStatus status = PaxReadEeprom16(image->Adapter, image->PointerWord, &pointer);
    if (status != PAX_SUCCESS) {
        VpdDebugPrint("EEPROM pointer read failed with code %08X\n", status);
        return VPD_EEPROM_WRITE;
    }
    if (pointer != image->VpdWord) {
        VpdDebugPrint("SaveVPD: writing pointer at %04X/%04X\n", image->PointerWord,
                      image->VpdWord);
        status = WriteVPDWordRetry(image->Adapter, image->PointerWord, image->VpdWord);
        if (status != PAX_SUCCESS) {
            VpdDebugPrint("EEPROM pointer write failed with code %08X\n", status);
            return VPD_EEPROM_WRITE;
        }
    }
    const uint32_t words = (image->VpdLength + 1u) / 2;
    VpdDebugPrint("SaveVPD: writing %d words at %04X\n", static_cast<int>(words), image->VpdWord);
    for (uint32_t i = 0; i < words; ++i) {
        if (WriteVPDWordRetry(image->Adapter, image->VpdWord + i, image->Image[i]) != PAX_SUCCESS) {
            VpdDebugPrint("Write failed at VPD offset %d\n", static_cast<int>(i));
            return VPD_EEPROM_WRITE;
        }
    }
    if (PaxUpdateEepromChecksum(image->Adapter) != PAX_SUCCESS) return VPD_EEPROM_WRITE;
    VpdDebugPrint("SaveVPD: Checksum write succeeded.\n");
    image->Modified = 0;
    return VPD_OK;
}

VPDResult EraseVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    if (image->NotInEeprom == 0) {
        if (image->Adapter == nullptr || image->PointerWord == 0 || image->VpdWord == 0)
            return VPD_INTERNAL_ERROR;
        if (WriteVPDWordRetry(image->Adapter, image->PointerWord, 0x0000) != PAX_SUCCESS)
            return VPD_EEPROM_WRITE;
        const uint32_t words = (image->VpdLength + 1u) / 2;
        for (uint32_t i = 0; i < words; ++i) {
            if (WriteVPDWordRetry(image->Adapter, image->VpdWord + i, 0xFFFF) != PAX_SUCCESS)
                return VPD_EEPROM_WRITE;
        }
        if (PaxUpdateEepromChecksum(image->Adapter) != PAX_SUCCESS) return VPD_EEPROM_WRITE;
    }
    ResetVPDImage(image);
    return VPD_OK;
}

VPDResult CreateVPDAtPointer(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                             uint16_t capacity, VPDImage* image) {
    if (image == nullptr || capacity > VPD_IMAGE_BYTES) return VPD_INTERNAL_ERROR;
    if (capacity < VPD_MIN_TEMPLATE_CAPACITY) return VPD_NO_SPACE;
    VPDResult placed = VpdWalk::PlaceNew(adapter, pointerWord, &vpdWord, capacity);
    if (placed != VPD_OK) return placed;
    return InitEmptyVPD(adapter, pointerWord, vpdWord, capacity, image);
}

VPDResult InitEmptyVPD(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                       uint16_t capacity, VPDImage* image) {
    if (image == nullptr || capacity > VPD_IMAGE_BYTES) return VPD_INTERNAL_ERROR;
    if (capacity < VPD_MIN_TEMPLATE_CAPACITY) return VPD_NO_SPACE;
    ResetVPDImage(image);
    image->Adapter = adapter;
    image->PointerWord = pointerWord;
    image->VpdWord = vpdWord;
    image->Capacity = capacity;
    image->Modified = 1;
    return WriteEepromTemplate(image, kEepromTemplate, sizeof(kEepromTemplate));
}

VPDResult CreateEmptyVPDImage(uint16_t capacity, VPDImage* image) {
    if (image == nullptr || capacity > VPD_IMAGE_BYTES) return VPD_INTERNAL_ERROR;
    if (capacity < VPD_MIN_TEMPLATE_CAPACITY) return VPD_NO_SPACE;
    ResetVPDImage(image);
    image->Capacity = capacity;
    image->Modified = 1;
    image->NotInEeprom = 1;
    return WriteEepromTemplate(image, kMemoryTemplate, sizeof(kMemoryTemplate));
}

VPDResult SaveVPDToArray(VPDImage* image, uint16_t* words, uint32_t* count) {
    if (image == nullptr || words == nullptr || count == nullptr) return VPD_INTERNAL_ERROR;
    VPDResult result = AlignVPD(image);
    if (result != VPD_OK) return result;
    const uint32_t needed = (image->VpdLength + 1u) / 2;
    if (*count < needed) return VPD_NO_SPACE;
    *count = needed;
    std::memcpy(words, image->Image, needed * sizeof(uint16_t));
    return VPD_OK;
}
