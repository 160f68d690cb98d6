// The rebuild program's VPD library: the record, loading and decoding, field access, the
// re-encoding changes, the templates and the erase.
#include "tools/remakeid/remakeid_vpd.h"

#include <cstring>

#include "pax/src/pax.h"
#include "vpd/vpdwalk.h"

namespace remakeid {

namespace {

constexpr uint16_t kBlankStep = 0x1111;

// The program keeps no trace of its VPD work; the lines are written as diagnostics would be
// and dropped here.
__attribute__((format(printf, 1, 2))) void Trace(const char* /*format*/, ...) {}

// This library's record as the shared parse, walk and encoder see it.
struct RebuildVpdRecord {
    using Image = VPDImage;
    using Entry = VPDField;
    using Field = VPDFieldData;
    static constexpr uint32_t kMaxFields = VPD_MAX_FIELDS;
    static constexpr uint32_t kDataSize = VPD_FIELD_DATA_SIZE;

    static uint8_t Byte(const VPDImage* image, uint32_t offset) {
        return ReadVpdByte(image, offset);
    }
    static void SetByte(VPDImage* image, uint32_t offset, uint8_t value) {
        WriteVpdByte(image, offset, value);
    }
    static uint16_t& Length(VPDImage* image) { return image->Size; }
    // The common keywords only.
    static bool ExtraKeyword(char, char) { return false; }
    // The table keeps no checksum of its own; the record's is enough.
    static void NoteChecksum(VPDField&, uint8_t) {}
    static constexpr void (*Trace)(const char*, ...) = &remakeid::Trace;
    static void DumpRaw(const VPDImage* image) { DumpRawVPD(image); }
    static void Reset(VPDImage* image) { ResetVPDImage(image); }
};

using VpdWalk = vpdwalk::Walk<RebuildVpdRecord>;

// The empty VPD of the templates; byte 9 becomes the checksum of the nine before it.
constexpr uint8_t kTemplate[VPD_TEMPLATE_BYTES] = {0x82, 0x00, 0x00, 0x90, 0x04, 0x00, 'R',
                                                   'V',  0x01, 0x00, 0x91, 0x00, 0x00, 0x78};

VPDResult WriteTemplate(VPDImage* image) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < VPD_TEMPLATE_BYTES; ++i) {
        uint8_t byte = kTemplate[i];
        if (i == 9) byte = static_cast<uint8_t>(-sum);
        sum = static_cast<uint8_t>(sum + byte);
        WriteVpdByte(image, i, byte);
    }
    return DissectVPD(image);
}

VPDResult CheckCapacity(uint16_t capacity) {
    if (capacity < VPD_TEMPLATE_BYTES) return VPD_NO_SPACE;
    // The image holds 512 bytes; the encoder must never be let beyond them.
    if (capacity > VPD_IMAGE_BYTES) return VPD_INTERNAL_ERROR;
    return VPD_OK;
}

// The area entry that holds keywords of a kind.
uint32_t AreaOf(uint32_t kind) {
    if (kind == VPD_FIELD_READ_KEY) return VPD_FIELD_VPDR;
    if (kind == VPD_FIELD_WRITE_KEY) return VPD_FIELD_VPDW;
    return 0;
}

// Ends a change: the scratch image becomes the record's, decoded again within its capacity.
VPDResult TakeScratch(VPDImage* image, const VPDImage& scratch) {
    std::memcpy(image->Image, scratch.Image, sizeof image->Image);
    image->Changed = 1;
    return DissectVPD(image);
}

// A scratch record that starts as a copy of the record. Its bytes are written in the normal
// order, so it reads them that way too (the checksum is summed over what was written).
void CopyToScratch(const VPDImage* image, VPDImage* scratch) {
    *scratch = *image;
    scratch->ByteSwapped = 0;
}

}  // namespace

// ---- Record, loading, decoding ------------------------------------------------------------------

void ResetVPDImage(VPDImage* image) {
    if (image == nullptr) return;
    std::memset(image, 0, sizeof *image);
    image->Capacity = VPD_IMAGE_BYTES;
}

VPDResult LoadVPDDefault(PaxAdapterHandle adapter, VPDImage* image) {
    return LoadVPD(adapter, VPD_DEFAULT_POINTER_WORD, image);
}

VPDResult LoadVPD(PaxAdapterHandle adapter, uint16_t pointerWord, VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    uint16_t address = 0;
    VPDResult found = VpdWalk::LoadPointer(adapter, pointerWord, image, &address);
    if (found != VPD_OK) return found;
    for (uint32_t i = 0; i < VPD_IMAGE_WORDS; ++i) {
        uint16_t word = 0;
        const PaxStatus status = PaxReadEeprom16(adapter, address + i, &word);
        if (status != PAX_SUCCESS) {
            Trace("Could not read EEPROM at %04X, code %08X\n", address + i, status);
            Trace("PaxReadEeprom16 returned %08X\n", status);
            return VPD_EEPROM_READ;
        }
        image->Image[i] = word;
    }
    for (uint32_t n = 0; n < 16; ++n) {
        const uint16_t blank = static_cast<uint16_t>(n * kBlankStep);
        if (image->Image[0] == blank && image->Image[1] == blank) return VPD_BLANK;
    }
    return DissectVPD(image);
}

VPDResult LoadVPDFromBuffer(const uint16_t* words, uint32_t count, VPDImage* image) {
    if (words == nullptr || image == nullptr || count == 0 || count > VPD_IMAGE_WORDS)
        return VPD_INTERNAL_ERROR;
    ResetVPDImage(image);
    image->NotInEeprom = 1;
    std::memcpy(image->Image, words, count * sizeof(uint16_t));
    return DissectVPD(image);
}

VPDResult DissectVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    return VpdWalk::Parse(image);
}

// ---- Fields -------------------------------------------------------------------------------------

VPDResult GetVPDFieldByIndex(const VPDImage* image, uint32_t index, VPDFieldData* field) {
    return VpdWalk::FieldAt(image, index, field);
}

VPDResult GetFirstVPDField(VPDImage* image, VPDFieldData* field) {
    return VpdWalk::First(image, field);
}

VPDResult GetNextVPDField(VPDImage* image, VPDFieldData* field) {
    return VpdWalk::Next(image, field);
}

bool MatchVPDField(uint32_t kind, const char* keyword, const VPDField* entry) {
    return VpdWalk::Match(kind, keyword, entry);
}

VPDResult FindVPDField(const VPDImage* image, uint32_t kind, const char* keyword,
                       VPDFieldData* field) {
    return VpdWalk::Find(image, kind, keyword, field);
}

// ---- Re-encoding ------------------------------------------------------------------------------

VPDResult WriteVPDString(VPDImage* target, uint16_t* position, uint16_t length,
                         const uint8_t* text) {
    return VpdWalk::WriteString(target, position, length, text);
}

VPDResult WriteVPDBytes(VPDImage* target, uint16_t* position, uint16_t length,
                        const uint8_t* data) {
    return VpdWalk::WriteBytes(target, position, length, data);
}

VPDResult EncodeVPDField(const VPDFieldData* field, VPDImage* target, uint16_t* position) {
    return VpdWalk::Encode(field, target, position);
}

VPDResult ModifyVPDField(VPDImage* image, const VPDFieldData* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    VPDFieldData old = {};
    VPDResult result = FindVPDField(image, field->Kind, field->Keyword, &old);
    if (result != VPD_OK) return result;
    VPDImage scratch;
    CopyToScratch(image, &scratch);
    uint16_t position = 0;
    VPDFieldData item;
    for (uint32_t i = 0; i < image->FieldCount; ++i) {
        result = GetVPDFieldByIndex(image, i, &item);
        if (result != VPD_OK && result != VPD_DATA) return result;
        if (field->Length != old.Length && item.Kind == AreaOf(field->Kind))
            item.Length = static_cast<uint16_t>(item.Length + field->Length - old.Length);
        const bool replaced = MatchVPDField(field->Kind, field->Keyword, &image->Fields[i]);
        result = EncodeVPDField(replaced ? field : &item, &scratch, &position);
        if (result != VPD_OK) return result;
    }
    return TakeScratch(image, scratch);
}

VPDResult DeleteVPDField(VPDImage* image, const VPDFieldData* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    VPDFieldData old = {};
    VPDResult result = FindVPDField(image, field->Kind, field->Keyword, &old);
    if (result != VPD_OK) return result;
    VPDImage scratch;
    CopyToScratch(image, &scratch);
    uint16_t position = 0;
    VPDFieldData item;
    for (uint32_t i = 0; i < image->FieldCount; ++i) {
        result = GetVPDFieldByIndex(image, i, &item);
        if (result != VPD_OK && result != VPD_DATA) return result;
        if (MatchVPDField(field->Kind, field->Keyword, &image->Fields[i])) continue;
        if (item.Kind == AreaOf(field->Kind))
            item.Length = static_cast<uint16_t>(item.Length - (old.Length + 3));
        result = EncodeVPDField(&item, &scratch, &position);
        if (result != VPD_OK) return result;
    }
    return TakeScratch(image, scratch);
}

VPDResult CreateVPDField(VPDImage* image, const VPDFieldData* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    // Only an identifier and keywords are made; the structure comes with the template.
    if (field->Kind != VPD_FIELD_STRING && field->Kind != VPD_FIELD_READ_KEY &&
        field->Kind != VPD_FIELD_WRITE_KEY)
        return VPD_INTERNAL_ERROR;
    VPDFieldData item = {};
    VPDResult result = FindVPDField(image, field->Kind, field->Keyword, &item);
    if (result == VPD_OK) return VPD_FIELD_EXISTS;
    if (result != VPD_END && result != VPD_DATA) return result;
    VPDImage scratch;
    ResetVPDImage(&scratch);
    uint16_t position = 0;
    if (field->Kind == VPD_FIELD_STRING) {
        result = EncodeVPDField(field, &scratch, &position);
        if (result != VPD_OK) return result;
    }
    for (uint32_t i = 0; i < image->FieldCount; ++i) {
        result = GetVPDFieldByIndex(image, i, &item);
        if (result != VPD_OK && result != VPD_DATA) return result;
        const bool beforeChecksum =
            item.Kind == VPD_FIELD_CHECKSUM && field->Kind == VPD_FIELD_READ_KEY;
        const bool beforeEnd = item.Kind == VPD_FIELD_END && field->Kind == VPD_FIELD_WRITE_KEY;
        if (beforeChecksum || beforeEnd) {
            result = EncodeVPDField(field, &scratch, &position);
            if (result != VPD_OK) return result;
        }
        if (item.Kind == AreaOf(field->Kind))
            item.Length = static_cast<uint16_t>(item.Length + field->Length + 3);
        result = EncodeVPDField(&item, &scratch, &position);
        if (result != VPD_OK) return result;
    }
    return TakeScratch(image, scratch);
}

// ---- Templates and erase --------------------------------------------------------------------

VPDResult CreateEmptyVpdForAdapter(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                                   uint16_t capacity, VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    VPDResult result = CheckCapacity(capacity);
    if (result != VPD_OK) return result;
    ResetVPDImage(image);
    image->Adapter = adapter;
    image->PointerWord = pointerWord;
    image->VpdWord = vpdWord;
    image->Capacity = capacity;
    image->Changed = 1;
    return WriteTemplate(image);
}

VPDResult CreateEmptyVpd(uint16_t capacity, VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    VPDResult result = CheckCapacity(capacity);
    if (result != VPD_OK) return result;
    ResetVPDImage(image);
    image->Capacity = capacity;
    image->Changed = 1;
    image->NotInEeprom = 1;
    return WriteTemplate(image);
}

VPDResult CreateVPDAtPointer(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                             uint16_t size, VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    if (size < VPD_TEMPLATE_BYTES) return VPD_NO_SPACE;
    if (size > VPD_IMAGE_BYTES) return VPD_INTERNAL_ERROR;
    VPDResult placed = VpdWalk::PlaceNew(adapter, pointerWord, &vpdWord, size);
    if (placed != VPD_OK) return placed;
    return CreateEmptyVpdForAdapter(adapter, pointerWord, vpdWord, size, image);
}

VPDResult EraseVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    VPDResult result = VPD_OK;
    if (image->NotInEeprom == 0) {
        if (image->Adapter == nullptr || image->PointerWord == 0 || image->VpdWord == 0)
            return VPD_INTERNAL_ERROR;
        if (PaxWriteEeprom16(image->Adapter, image->PointerWord, 0x0000) != PAX_SUCCESS)
            result = VPD_EEPROM_WRITE;
        for (uint32_t i = 0; result == VPD_OK && i < (image->Size + 1u) / 2; ++i)
            if (PaxWriteEeprom16(image->Adapter, image->VpdWord + i, 0xFFFF) != PAX_SUCCESS)
                result = VPD_EEPROM_WRITE;
        if (result == VPD_OK && PaxUpdateEepromChecksum(image->Adapter) != PAX_SUCCESS)
            result = VPD_EEPROM_WRITE;
    }
    ResetVPDImage(image);
    return result;
}

// ---- Small accessors --------------------------------------------------------------------------

uint8_t ReadVpdByte(const VPDImage* image, uint32_t offset) {
    if (offset / 2 >= VPD_IMAGE_WORDS) return 0;
    const uint16_t word = image->Image[offset / 2];
    const bool high = ((offset & 1) != 0) != (image->ByteSwapped != 0);
    return static_cast<uint8_t>(high ? word >> 8 : word);
}

void WriteVpdByte(VPDImage* image, uint32_t offset, uint8_t value) {
    if (offset / 2 >= VPD_IMAGE_WORDS) return;
    uint16_t& word = image->Image[offset / 2];
    if ((offset & 1) == 0)
        word = static_cast<uint16_t>((word & 0xFF00) | value);
    else
        word = static_cast<uint16_t>((word & 0x00FF) | value << 8);
}

uint8_t GetVPDChecksum(const VPDImage* image) {
    return image != nullptr ? image->Checksum : 0;
}

bool IsVPDChanged(const VPDImage* image) {
    return image != nullptr && image->Changed != 0;
}

bool IsVPDByteSwapped(const VPDImage* image) {
    return image != nullptr && image->ByteSwapped != 0;
}

VPDResult GetVPDImageWords(VPDImage* image, uint16_t** words, uint32_t* count) {
    if (image == nullptr || words == nullptr || count == nullptr) return VPD_INTERNAL_ERROR;
    *words = image->Image;
    *count = (image->Size + 1u) / 2;
    return VPD_OK;
}

const char* VPDErrorName(uint32_t code) {
    return VpdResultText(code);
}

void DumpRawVPD(const VPDImage* image) {
    if (image == nullptr) return;
    Trace("   Raw VPD view\n");
    Trace("   ------------\n");
    for (uint32_t line = 0; line * 16 < image->Size; ++line) {
        char text[17] = {};
        Trace("   %02X: ", line * 8);
        for (uint32_t w = 0; w < 8; ++w) Trace("%04X ", image->Image[line * 8 + w]);
        for (uint32_t b = 0; b < 16; ++b)
            text[b] = static_cast<char>(ReadVpdByte(image, line * 16 + b));
        Trace("  %s\n", text);
    }
}

}  // namespace remakeid
