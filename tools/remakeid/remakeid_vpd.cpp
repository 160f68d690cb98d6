// The rebuild program's VPD library: the record, loading and decoding, field access, the
// re-encoding changes, the templates and the erase.
#include "tools/remakeid/remakeid_vpd.h"

#include <cstring>

#include "pax/src/pax.h"

namespace remakeid {

namespace {

constexpr uint16_t kBlankStep = 0x1111;
constexpr uint8_t kBlank = ' ';

// The program keeps no trace of its VPD work; the lines are written as diagnostics would be
// and dropped here.
__attribute__((format(printf, 1, 2))) void Trace(const char* /*format*/, ...) {}

bool IsTag(uint8_t byte) {
    return byte == VPD_TAG_STRING || byte == VPD_TAG_VPDR || byte == VPD_TAG_VPDW ||
           byte == VPD_TAG_END;
}

bool IsAcceptedKeyword(char first, char second) {
    if (first == 'V' || first == 'Y' || first == 'Z') return true;
    static constexpr char kKeywords[][3] = {"PN", "EC", "SN", "MN", "RW", "CP"};
    for (const char* keyword : kKeywords)
        if (keyword[0] == first && keyword[1] == second) return true;
    return false;
}

bool IsKeyword(uint32_t kind) {
    return kind == VPD_FIELD_READ_KEY || kind == VPD_FIELD_WRITE_KEY || kind == VPD_FIELD_CHECKSUM;
}

// The next table entry, cleared; null when the table is full (a 512-byte image never fills it).
VPDField* NextEntry(VPDImage* image) {
    if (image->FieldCount >= VPD_MAX_FIELDS) return nullptr;
    VPDField* entry = &image->Fields[image->FieldCount];
    *entry = {};
    return entry;
}

uint16_t Read16(const VPDImage* image, uint32_t offset) {
    return static_cast<uint16_t>(ReadVpdByte(image, offset) | ReadVpdByte(image, offset + 1) << 8);
}

VPDResult DissectEnd(VPDImage* image, uint32_t* offset) {
    if (image->Capacity < *offset + 1) {
        Trace("Error: DissectEnd:SIZE\n");
        return VPD_DECODE_ERROR;
    }
    VPDField* entry = NextEntry(image);
    if (entry == nullptr) return VPD_DECODE_ERROR;
    entry->Kind = VPD_FIELD_END;
    entry->DataOffset = static_cast<uint16_t>(*offset);
    *offset += 1;
    ++image->FieldCount;
    Trace("Dissected END at offset %d\n", static_cast<int>(*offset - 1));
    return VPD_OK;
}

VPDResult DissectString(VPDImage* image, uint32_t* offset) {
    if (image->Capacity < *offset + 3) {
        Trace("Error: DissectString: SIZE\n");
        return VPD_DECODE_ERROR;
    }
    VPDField* entry = NextEntry(image);
    if (entry == nullptr) return VPD_DECODE_ERROR;
    const uint32_t at = *offset;
    const uint16_t length = Read16(image, at + 1);
    *offset = at + 3;
    if (image->Capacity < *offset + length) {
        Trace("Error: DissectString: SIZE (1)\n");
        return VPD_DECODE_ERROR;
    }
    entry->Kind = VPD_FIELD_STRING;
    entry->DataOffset = static_cast<uint16_t>(*offset);
    entry->Length = length;
    ++image->FieldCount;
    *offset += length;
    Trace("Dissected String at offset %d\n", static_cast<int>(at));
    return VPD_OK;
}

VPDResult DissectVPDKey(VPDImage* image, uint32_t* offset, bool readOnly) {
    if (image->Capacity < *offset + 3) {
        Trace("Error: DissectKey:SIZE\n");
        return VPD_DECODE_ERROR;
    }
    VPDField* entry = NextEntry(image);
    if (entry == nullptr) return VPD_DECODE_ERROR;
    const uint32_t at = *offset;
    const char first = static_cast<char>(ReadVpdByte(image, at));
    const char second = static_cast<char>(ReadVpdByte(image, at + 1));
    const uint8_t length = ReadVpdByte(image, at + 2);
    *offset = at + 3;
    entry->Keyword[0] = first;
    entry->Keyword[1] = second;
    entry->Length = length;
    entry->DataOffset = static_cast<uint16_t>(*offset);
    if (image->Capacity < *offset + length) {
        Trace("Error: DissectString: SIZE (1)\n");
        return VPD_DECODE_ERROR;
    }
    ++image->FieldCount;
    if (first == 'R' && second == 'V') {
        if (!readOnly) {
            Trace("Checksum encountered in VPDW!\n");
            return VPD_DECODE_ERROR;
        }
        // The checksum keyword carries at least its checksum byte; without one the byte taken
        // would be the next item's.
        if (length == 0) {
            Trace("Error: DissectVPDKey: RV without checksum at offset %d\n", static_cast<int>(at));
            return VPD_DECODE_ERROR;
        }
        entry->Kind = VPD_FIELD_CHECKSUM;
        image->Checksum = ReadVpdByte(image, *offset);
    } else if (IsAcceptedKeyword(first, second)) {
        entry->Kind = readOnly ? VPD_FIELD_READ_KEY : VPD_FIELD_WRITE_KEY;
    } else {
        Trace("Error: DissectVPDKey: Unknown '%c%c' at offset %d\n", first, second,
              static_cast<int>(at));
        return VPD_DECODE_ERROR;
    }
    *offset += length;
    Trace("Dissected %s Key at offset %d: %c%c Len=%d\n", readOnly ? "VPDR" : "VPDW",
          static_cast<int>(at), first, second, static_cast<int>(length));
    return VPD_OK;
}

VPDResult DissectHive(VPDImage* image, uint32_t* offset, bool readOnly) {
    if (image->Capacity < *offset + 3) {
        Trace("Error: SIZE\n");
        return VPD_DECODE_ERROR;
    }
    VPDField* entry = NextEntry(image);
    if (entry == nullptr) return VPD_DECODE_ERROR;
    const uint16_t length = Read16(image, *offset + 1);
    Trace("Found %s Hive at offset %d\n", readOnly ? "VPDR" : "VPDW", static_cast<int>(*offset));
    *offset += 3;
    if (image->Capacity < *offset + length) {
        Trace("Error: DissectString: SIZE (1)\n");
        return VPD_DECODE_ERROR;
    }
    entry->Kind = readOnly ? VPD_FIELD_VPDR : VPD_FIELD_VPDW;
    entry->DataOffset = static_cast<uint16_t>(*offset);
    entry->Length = length;
    ++image->FieldCount;
    const uint32_t end = *offset + length;
    while (*offset < end) {
        VPDResult result = DissectVPDKey(image, offset, readOnly);
        if (result != VPD_OK) return result;
    }
    if (*offset != end) {
        Trace("byteoffset does not match hive_end (%d %d)\n", static_cast<int>(*offset),
              static_cast<int>(end));
        return VPD_DECODE_ERROR;
    }
    return VPD_OK;
}

VPDResult DissectField(VPDImage* image, uint32_t* offset) {
    const uint8_t tag = ReadVpdByte(image, *offset);
    switch (tag) {
        case VPD_TAG_END: {
            VPDResult result = DissectEnd(image, offset);
            if (result != VPD_OK) return result;
            image->Size = static_cast<uint16_t>(*offset);
            return VPD_END;
        }
        case VPD_TAG_STRING:
            return DissectString(image, offset);
        case VPD_TAG_VPDR:
            return DissectHive(image, offset, true);
        case VPD_TAG_VPDW:
            return DissectHive(image, offset, false);
        default:
            Trace("In DissectField, byteoffset %d, tag is %d\n", static_cast<int>(*offset), tag);
            return VPD_DECODE_ERROR;
    }
}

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
    ResetVPDImage(image);
    image->PointerWord = pointerWord;
    image->Adapter = adapter;
    Trace("Loading VPD from pointer at offset %04X\n", pointerWord);
    uint16_t address = 0;
    PaxStatus status = PaxReadEeprom16(adapter, pointerWord, &address);
    if (status != PAX_SUCCESS) {
        Trace("LoadVPD: Could not read EEPROM at %04X\n", pointerWord);
        Trace("PaxReadEeprom16 returned %08X\n", status);
        return VPD_EEPROM_READ;
    }
    image->VpdWord = address;
    Trace("VPD offset is at %04X\n", address);
    if (address == 0x0000 || address == 0xFFFF) return VPD_NOT_FOUND;
    for (uint32_t i = 0; i < VPD_IMAGE_WORDS; ++i) {
        uint16_t word = 0;
        status = PaxReadEeprom16(adapter, address + i, &word);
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
    image->ByteSwapped = 0;
    const uint8_t first = ReadVpdByte(image, 0), second = ReadVpdByte(image, 1);
    if (!IsTag(first) && IsTag(second)) image->ByteSwapped = 1;
    image->FieldCount = 0;
    uint32_t offset = 0;
    VPDResult result = VPD_OK;
    while (offset < image->Capacity && result == VPD_OK) result = DissectField(image, &offset);
    if (result == VPD_END) return VPD_OK;
    if (result != VPD_OK) {
        DumpRawVPD(image);
        return result;
    }
    Trace("Error: reached VPD end without seeing SMALL_RESOURCE_END\n");
    return VPD_DECODE_ERROR;
}

// ---- Fields -------------------------------------------------------------------------------------

VPDResult GetVPDFieldByIndex(const VPDImage* image, uint32_t index, VPDFieldData* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    if (index >= image->FieldCount) return VPD_END;
    const VPDField& entry = image->Fields[index];
    if (entry.Length >= VPD_FIELD_DATA_SIZE) return VPD_INTERNAL_ERROR;
    field->Kind = entry.Kind;
    field->Keyword[0] = entry.Keyword[0];
    field->Keyword[1] = entry.Keyword[1];
    field->Length = entry.Length;
    for (uint32_t i = 0; i < entry.Length; ++i)
        field->Data[i] = ReadVpdByte(image, entry.DataOffset + i);
    field->Data[entry.Length] = 0;
    switch (entry.Kind) {
        case VPD_FIELD_VPDR:
        case VPD_FIELD_VPDW:
        case VPD_FIELD_CHECKSUM:
        case VPD_FIELD_END:
            return VPD_DATA;
        default:
            return VPD_OK;
    }
}

namespace {

VPDResult NextDataField(VPDImage* image, VPDFieldData* field) {
    VPDResult result;
    do {
        result = GetVPDFieldByIndex(image, image->Cursor, field);
        if (image->Cursor < image->FieldCount) ++image->Cursor;
    } while (result == VPD_DATA);
    return result;
}

}  // namespace

VPDResult GetFirstVPDField(VPDImage* image, VPDFieldData* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    image->Cursor = 0;
    return NextDataField(image, field);
}

VPDResult GetNextVPDField(VPDImage* image, VPDFieldData* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    return NextDataField(image, field);
}

bool MatchVPDField(uint32_t kind, const char* keyword, const VPDField* entry) {
    if (entry == nullptr) return false;
    if (kind == VPD_FIELD_STRING) return entry->Kind == VPD_FIELD_STRING;
    if (kind != VPD_FIELD_READ_KEY && kind != VPD_FIELD_WRITE_KEY) return false;
    return keyword != nullptr && entry->Kind == kind && entry->Keyword[0] == keyword[0] &&
           entry->Keyword[1] == keyword[1];
}

VPDResult FindVPDField(const VPDImage* image, uint32_t kind, const char* keyword,
                       VPDFieldData* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    for (uint32_t i = 0; i < image->FieldCount; ++i)
        if (MatchVPDField(kind, keyword, &image->Fields[i]))
            return GetVPDFieldByIndex(image, i, field);
    return VPD_END;
}

// ---- Re-encoding ------------------------------------------------------------------------------

VPDResult WriteVPDString(VPDImage* target, uint16_t* position, uint16_t length,
                         const uint8_t* text) {
    if (target == nullptr || position == nullptr || (text == nullptr && length != 0))
        return VPD_INTERNAL_ERROR;
    uint16_t i = 0;
    for (; i < length && text[i] != 0; ++i) WriteVpdByte(target, *position + i, text[i]);
    for (; i < length; ++i) WriteVpdByte(target, *position + i, kBlank);
    *position = static_cast<uint16_t>(*position + length);
    return VPD_OK;
}

VPDResult WriteVPDBytes(VPDImage* target, uint16_t* position, uint16_t length,
                        const uint8_t* data) {
    if (target == nullptr || position == nullptr || (data == nullptr && length != 0))
        return VPD_INTERNAL_ERROR;
    for (uint16_t i = 0; i < length; ++i) WriteVpdByte(target, *position + i, data[i]);
    *position = static_cast<uint16_t>(*position + length);
    return VPD_OK;
}

VPDResult EncodeVPDField(const VPDFieldData* field, VPDImage* target, uint16_t* position) {
    if (field == nullptr || target == nullptr || position == nullptr) return VPD_INTERNAL_ERROR;
    const uint32_t kind = field->Kind;
    if (kind < VPD_FIELD_STRING || kind > VPD_FIELD_END) return VPD_INTERNAL_ERROR;
    // A keyword's length is one byte; longer data would be written under a wrong length.
    if (IsKeyword(kind) && field->Length > VPD_MAX_KEYWORD_LENGTH) return VPD_INTERNAL_ERROR;
    if (kind == VPD_FIELD_CHECKSUM && field->Length == 0) return VPD_INTERNAL_ERROR;
    const uint32_t size = kind == VPD_FIELD_END ? 1u : field->Length + 3u;
    if (target->Capacity < *position + size) return VPD_NO_SPACE;

    uint16_t at = *position;
    const uint8_t low = static_cast<uint8_t>(field->Length);
    const uint8_t high = static_cast<uint8_t>(field->Length >> 8);
    switch (kind) {
        case VPD_FIELD_STRING:
            WriteVpdByte(target, at++, VPD_TAG_STRING);
            WriteVpdByte(target, at++, low);
            WriteVpdByte(target, at++, high);
            WriteVPDString(target, &at, field->Length, field->Data);
            break;
        case VPD_FIELD_VPDR:
        case VPD_FIELD_VPDW:
            WriteVpdByte(target, at++, kind == VPD_FIELD_VPDR ? VPD_TAG_VPDR : VPD_TAG_VPDW);
            WriteVpdByte(target, at++, low);
            WriteVpdByte(target, at++, high);
            break;
        case VPD_FIELD_READ_KEY:
        case VPD_FIELD_WRITE_KEY:
            WriteVpdByte(target, at++, static_cast<uint8_t>(field->Keyword[0]));
            WriteVpdByte(target, at++, static_cast<uint8_t>(field->Keyword[1]));
            WriteVpdByte(target, at++, low);
            WriteVPDBytes(target, &at, field->Length, field->Data);
            break;
        case VPD_FIELD_CHECKSUM: {
            WriteVpdByte(target, at++, 'R');
            WriteVpdByte(target, at++, 'V');
            WriteVpdByte(target, at++, low);
            uint8_t sum = 0;
            for (uint16_t i = 0; i < at; ++i)
                sum = static_cast<uint8_t>(sum + ReadVpdByte(target, i));
            target->Checksum = static_cast<uint8_t>(-sum);
            WriteVpdByte(target, at++, target->Checksum);
            for (uint16_t i = 1; i < field->Length; ++i) WriteVpdByte(target, at++, 0);
            break;
        }
        case VPD_FIELD_END:
            WriteVpdByte(target, at++, VPD_TAG_END);
            target->Size = at;
            break;
    }
    *position = at;
    return VPD_OK;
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
    uint16_t pointer = 0;
    PaxStatus status = PaxReadEeprom16(adapter, pointerWord, &pointer);
    if (status != PAX_SUCCESS) {
        Trace("Could not read EEPROM at %04X, code %08X\n", pointerWord, status);
        return VPD_EEPROM_READ;
    }
    if (vpdWord != 0) {
        if (pointer != 0x0000 && pointer != 0xFFFF) return VPD_POINTER_EXISTS;
        for (uint32_t i = 0; i < (size + 1u) / 2; ++i) {
            uint16_t word = 0;
            if (PaxReadEeprom16(adapter, vpdWord + i, &word) != PAX_SUCCESS) return VPD_EEPROM_READ;
            if (word != 0xFFFF) return VPD_REGION_NOT_EMPTY;
        }
    } else {
        if (pointer == 0x0000 || pointer == 0xFFFF) return VPD_NOT_FOUND;
        vpdWord = pointer;
    }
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
    switch (code) {
#define REMAKEID_VPD_RESULT_TEXT(name, value, text) \
    case value:                                     \
        return text;
        REMAKEID_VPD_RESULT_LIST(REMAKEID_VPD_RESULT_TEXT)
#undef REMAKEID_VPD_RESULT_TEXT
        default:
            return "Unknown error code";
    }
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
