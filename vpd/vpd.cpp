// The VPD record, loading from the EEPROM, flash or a buffer, the parse, field access and the
// raw view.
#include "vpd/vpd.h"

#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"

namespace {

constexpr uint16_t kBlankStep = 0x1111;

bool IsTag(uint8_t byte) {
    return byte == VPD_TAG_STRING || byte == VPD_TAG_VPDR || byte == VPD_TAG_VPDW ||
           byte == VPD_TAG_END;
}

bool IsAcceptedKeyword(char first, char second) {
    if (first == 'V' || first == 'Y' || first == 'Z') return true;
    static constexpr char kKeywords[][3] = {"PN", "EC", "SN", "MN", "RW", "CP", "FG", "LC", "PG"};
    for (const char* keyword : kKeywords) {
        if (keyword[0] == first && keyword[1] == second) return true;
    }
    return false;
}

uint16_t Read16(const VPDImage* image, uint32_t offset) {
    return static_cast<uint16_t>(GetVPDByte(image, offset) | GetVPDByte(image, offset + 1) << 8);
}

// Adds an entry; false when the table is full.
bool AddEntry(VPDImage* image, uint32_t kind, char first, char second, uint16_t length,
              uint16_t dataOffset) {
    if (image->FieldCount >= VPD_MAX_FIELDS) return false;
    VPDFieldEntry& entry = image->Fields[image->FieldCount++];
    entry = {};
    entry.Kind = kind;
    entry.Keyword[0] = first;
    entry.Keyword[1] = second;
    entry.Length = length;
    entry.DataOffset = dataOffset;
    return true;
}

uint32_t Remaining(const VPDImage* image, uint32_t offset) {
    return offset < image->Capacity ? image->Capacity - offset : 0;
}

VPDResult DissectEnd(VPDImage* image, uint32_t* offset) {
    if (!AddEntry(image, VPD_FIELD_END, 0, 0, 0, static_cast<uint16_t>(*offset)))
        return VPD_DECODE_ERROR;
    VpdDebugPrint("Dissected END at offset %d\n", static_cast<int>(*offset));
    *offset += 1;
    image->VpdLength = static_cast<uint16_t>(*offset);
    return VPD_END;
}

VPDResult DissectString(VPDImage* image, uint32_t* offset) {
    const uint32_t at = *offset;
    if (Remaining(image, at) < 3) {
        VpdDebugPrint("Error: DissectString: SIZE\n");
        return VPD_DECODE_ERROR;
    }
    uint16_t length = Read16(image, at + 1);
    if (at + 3 + length > image->Capacity) {
        VpdDebugPrint("Error: DissectString: SIZE (1)\n");
        return VPD_DECODE_ERROR;
    }
    if (!AddEntry(image, VPD_FIELD_STRING, 0, 0, length, static_cast<uint16_t>(at + 3)))
        return VPD_DECODE_ERROR;
    *offset = at + 3 + length;
    VpdDebugPrint("Dissected String at offset %d\n", static_cast<int>(at));
    return VPD_OK;
}

VPDResult DissectVPDKey(VPDImage* image, uint32_t* offset, bool readOnly) {
    const char* area = readOnly ? "VPDR" : "VPDW";
    const uint32_t at = *offset;
    if (Remaining(image, at) < 3) {
        VpdDebugPrint("Error: DissectKey:SIZE\n");
        return VPD_DECODE_ERROR;
    }
    const char first = static_cast<char>(GetVPDByte(image, at));
    const char second = static_cast<char>(GetVPDByte(image, at + 1));
    const uint8_t length = GetVPDByte(image, at + 2);
    if (at + 3 + length > image->Capacity) {
        VpdDebugPrint("Error: DissectString: SIZE (1)\n");
        return VPD_DECODE_ERROR;
    }
    // The entry is counted before its keyword is judged, also when the keyword then fails the
    // parse.
    if (!AddEntry(image, 0, first, second, length, static_cast<uint16_t>(at + 3)))
        return VPD_DECODE_ERROR;
    uint32_t kind = 0;
    if (first == 'R' && second == 'V') {
        if (!readOnly) {
            VpdDebugPrint("Checksum encountered in VPDW!\n");
            return VPD_DECODE_ERROR;
        }
        // The checksum keyword carries at least its checksum byte: with none, its first data
        // byte would be the next keyword's and the offset would move back into this header
        // (past length - 1 bytes), so the parse would read the same bytes again as new fields.
        if (length == 0) {
            VpdDebugPrint("Error: DissectVPDKey: RV without checksum at offset %d\n",
                          static_cast<int>(at));
            return VPD_DECODE_ERROR;
        }
        kind = VPD_FIELD_CHECKSUM;
    } else if (IsAcceptedKeyword(first, second)) {
        kind = readOnly ? VPD_FIELD_READ_KEY : VPD_FIELD_WRITE_KEY;
    } else {
        VpdDebugPrint("Error: DissectVPDKey: Unknown '%c%c' at offset %d\n", first, second,
                      static_cast<int>(at));
        return VPD_DECODE_ERROR;
    }
    image->Fields[image->FieldCount - 1].Kind = kind;
    if (kind == VPD_FIELD_CHECKSUM) {
        image->Checksum = GetVPDByte(image, at + 3);
        image->Fields[image->FieldCount - 1].Checksum = image->Checksum;
    }
    *offset = at + 3 + length;
    VpdDebugPrint("Dissected %s Key at offset %d: %c%c Len=%d\n", area, static_cast<int>(at), first,
                  second, static_cast<int>(length));
    return VPD_OK;
}

VPDResult DissectHive(VPDImage* image, uint32_t* offset, bool readOnly) {
    const char* area = readOnly ? "VPDR" : "VPDW";
    const uint32_t at = *offset;
    if (Remaining(image, at) < 3) {
        VpdDebugPrint("Error: SIZE\n");
        return VPD_DECODE_ERROR;
    }
    uint16_t length = Read16(image, at + 1);
    VpdDebugPrint("Found %s Hive at offset %d\n", area, static_cast<int>(at));
    const uint32_t end = at + 3 + length;
    if (end > image->Capacity) {
        VpdDebugPrint("Error: DissectString: SIZE (1)\n");
        return VPD_DECODE_ERROR;
    }
    if (!AddEntry(image, readOnly ? VPD_FIELD_VPDR : VPD_FIELD_VPDW, 0, 0, length,
                  static_cast<uint16_t>(at + 3)))
        return VPD_DECODE_ERROR;
    *offset = at + 3;
    while (*offset < end) {
        VPDResult result = DissectVPDKey(image, offset, readOnly);
        if (result != VPD_OK) return result;
    }
    if (*offset != end) {
        VpdDebugPrint("byteoffset does not match hive_end (%d %d)\n", static_cast<int>(*offset),
                      static_cast<int>(end));
        return VPD_DECODE_ERROR;
    }
    return VPD_OK;
}

VPDResult DissectField(VPDImage* image, uint32_t* offset) {
    uint8_t tag = GetVPDByte(image, *offset);
    switch (tag) {
        case VPD_TAG_END:
            return DissectEnd(image, offset);
        case VPD_TAG_STRING:
            return DissectString(image, offset);
        case VPD_TAG_VPDR:
            return DissectHive(image, offset, true);
        case VPD_TAG_VPDW:
            return DissectHive(image, offset, false);
        default:
            VpdDebugPrint("In DissectField, byteoffset %d, tag is %d\n", static_cast<int>(*offset),
                          tag);
            return VPD_DECODE_ERROR;
    }
}

PaxStatus ReadEepromWord(const VPDImage* image, uint32_t word, uint16_t* value) {
    return PaxReadEeprom16(image->Adapter, word, value);
}

}  // namespace

void ResetVPDImage(VPDImage* image) {
    if (image == nullptr) return;
    std::memset(image, 0, sizeof(*image));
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
    VpdDebugPrint("Loading VPD from pointer at offset %04X\n", pointerWord);
    uint16_t vpdWord = 0;
    PaxStatus status = ReadEepromWord(image, pointerWord, &vpdWord);
    if (status != PAX_SUCCESS) {
        VpdDebugPrint("LoadVPD: Could not read EEPROM at %04X\n", pointerWord);
        VpdDebugPrint("PaxReadEeprom16 returned %08X\n", status);
        return VPD_EEPROM_READ;
    }
    image->VpdWord = vpdWord;
    VpdDebugPrint("VPD offset is at %04X\n", vpdWord);
    if (vpdWord == 0x0000 || vpdWord == 0xFFFF) return VPD_NOT_FOUND;

    // Only words the EEPROM has are VPD words; the area ends with the EEPROM.
    uint32_t words = VPD_IMAGE_WORDS;
    uint32_t eepromWords = 0;
    if (PaxGetEepromSize(adapter, &eepromWords) == PAX_SUCCESS && eepromWords != 0) {
        if (vpdWord >= eepromWords) {
            VpdDebugPrint("VPD offset %04X is outside the EEPROM of %u words\n", vpdWord,
                          eepromWords);
            return VPD_EEPROM_READ;
        }
        if (eepromWords - vpdWord < words) words = eepromWords - vpdWord;
    }
    for (uint32_t i = 0; i < words; ++i) {
        status = ReadEepromWord(image, vpdWord + i, &image->Image[i]);
        if (status != PAX_SUCCESS) {
            // A word that was not read must never be taken for VPD, which a later save would
            // write back.
            VpdDebugPrint("Could not read EEPROM at %04X, code %08X\n", vpdWord + i, status);
            VpdDebugPrint("PaxReadEeprom16 returned %08X\n", status);
            std::memset(image->Image, 0, sizeof(image->Image));
            return VPD_EEPROM_READ;
        }
    }
    image->Capacity = static_cast<uint16_t>(2 * words);
    return ParseVPD(image);
}

VPDResult LoadVPDFromFlash(PaxAdapterHandle adapter, uint32_t flashOffset, VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    ResetVPDImage(image);
    image->NotInEeprom = 1;
    image->Adapter = adapter;
    VpdDebugPrint("Loading VPD from flash at offset %04X\n", flashOffset);
    PaxStatus owned = PaxAcquireFlashOwnership(adapter, 0);
    if (owned != PAX_SUCCESS && owned != PAX_NOT_IMPLEMENTED) {
        VpdDebugPrint("Could not acquire flash ownership\n");
        VpdDebugPrint("(PaxAcquireFlashOwnership returned %08X)\n", owned);
        return VPD_EEPROM_READ;
    }
    VPDResult result = VPD_OK;
    for (uint32_t i = 0; i < VPD_IMAGE_BYTES / 4 && result == VPD_OK; ++i) {
        const uint32_t address = flashOffset + 4 * i;
        uint8_t bytes[4] = {};
        for (uint32_t j = 4; j-- > 0;) {
            PaxStatus status = PaxReadFlash8(adapter, address + j, &bytes[j]);
            if (status != PAX_SUCCESS) {
                // A byte that was not read must never be taken for VPD: the update carries the
                // VPD it loads here into the image it writes, and a parse of what the buffer
                // happens to hold could pass. The load fails as one of the EEPROM does.
                VpdDebugPrint("Could not read FLASH at %X, code %08X\n", address, status);
                VpdDebugPrint("PaxReadFlash8 returned %08X\n", status);
                result = VPD_EEPROM_READ;
                break;
            }
        }
        image->Image[2 * i] = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
        image->Image[2 * i + 1] = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    // A "Not Implemented" answer counts as acquired, and is released as such.
    PaxReleaseFlashOwnership(adapter);
    if (result != VPD_OK) {
        std::memset(image->Image, 0, sizeof(image->Image));
        return result;
    }
    return ParseVPD(image);
}

VPDResult LoadVPDFromBuffer(const uint16_t* words, uint32_t count, VPDImage* image) {
    if (words == nullptr || image == nullptr || count == 0 || count > VPD_IMAGE_WORDS)
        return VPD_INTERNAL_ERROR;
    ResetVPDImage(image);
    image->NotInEeprom = 1;
    std::memcpy(image->Image, words, count * sizeof(uint16_t));
    return ParseVPD(image);
}

VPDResult ParseVPD(VPDImage* image) {
    if (image == nullptr) return VPD_INTERNAL_ERROR;
    const uint16_t first = image->Image[0];
    if (first == image->Image[1] && first % kBlankStep == 0) return VPD_BLANK;

    image->ByteSwapped = 0;
    const uint8_t low = GetVPDByte(image, 0), high = GetVPDByte(image, 1);
    if (!IsTag(low) && IsTag(high)) image->ByteSwapped = 1;

    image->FieldCount = 0;
    uint32_t offset = 0;
    VPDResult result = VPD_OK;
    while (offset < image->Capacity && result == VPD_OK) result = DissectField(image, &offset);
    if (result == VPD_END) return VPD_OK;
    if (result == VPD_OK) {
        VpdDebugPrint("Error: reached VPD end without seeing SMALL_RESOURCE_END\n");
        return VPD_DECODE_ERROR;
    }
    DumpRawVPD(image);
    return result;
}

// ---- Reading fields ---------------------------------------------------------------------------

uint8_t GetVPDByte(const VPDImage* image, uint32_t offset) {
    const uint16_t word = image->Image[(offset / 2) % VPD_IMAGE_WORDS];
    const bool high = ((offset & 1) != 0) != (image->ByteSwapped != 0);
    return static_cast<uint8_t>(high ? word >> 8 : word);
}

VPDResult GetVPDFieldAt(const VPDImage* image, uint32_t index, VPDField* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    if (index >= image->FieldCount) return VPD_END;
    const VPDFieldEntry& entry = image->Fields[index];
    if (entry.Length >= VPD_FIELD_DATA_SIZE) return VPD_INTERNAL_ERROR;
    field->Kind = entry.Kind;
    field->Keyword[0] = entry.Keyword[0];
    field->Keyword[1] = entry.Keyword[1];
    field->Length = entry.Length;
    for (uint32_t i = 0; i < entry.Length; ++i)
        field->Data[i] = GetVPDByte(image, entry.DataOffset + i);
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

VPDResult NextDataField(VPDImage* image, VPDField* field) {
    VPDResult result;
    do {
        result = GetVPDFieldAt(image, image->Cursor, field);
        if (image->Cursor < image->FieldCount) ++image->Cursor;
    } while (result == VPD_DATA);
    return result;
}

}  // namespace

VPDResult GetFirstVPDField(VPDImage* image, VPDField* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    image->Cursor = 0;
    return NextDataField(image, field);
}

VPDResult GetNextVPDField(VPDImage* image, VPDField* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    return NextDataField(image, field);
}

bool MatchVPDField(uint32_t kind, const char* keyword, const VPDFieldEntry* entry) {
    if (entry == nullptr) return false;
    if (kind == VPD_FIELD_STRING) return entry->Kind == VPD_FIELD_STRING;
    if (kind != VPD_FIELD_READ_KEY && kind != VPD_FIELD_WRITE_KEY) return false;
    return keyword != nullptr && entry->Kind == kind && entry->Keyword[0] == keyword[0] &&
           entry->Keyword[1] == keyword[1];
}

VPDResult FindVPDField(const VPDImage* image, uint32_t kind, const char* keyword, VPDField* field) {
    if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
    for (uint32_t i = 0; i < image->FieldCount; ++i) {
        if (MatchVPDField(kind, keyword, &image->Fields[i])) return GetVPDFieldAt(image, i, field);
    }
    return VPD_END;
}

bool IsVPDModified(const VPDImage* image) {
    return image != nullptr && image->Modified != 0;
}

bool IsVPDByteSwapped(const VPDImage* image) {
    return image != nullptr && image->ByteSwapped != 0;
}

uint8_t GetVPDChecksum(const VPDImage* image) {
    return image != nullptr ? image->Checksum : 0;
}

VPDResult GetVPDWords(VPDImage* image, uint16_t** words, uint32_t* count) {
    if (image == nullptr || words == nullptr || count == nullptr) return VPD_INTERNAL_ERROR;
    *words = image->Image;
    *count = (image->VpdLength + 1u) / 2;
    return VPD_OK;
}

const char* VPDErrorName(uint32_t code) {
    switch (code) {
#define VPD_RESULT_TEXT(name, value, text) \
    case value:                            \
        return text;
        VPD_RESULT_LIST(VPD_RESULT_TEXT)
#undef VPD_RESULT_TEXT
        default:
            return "Unknown error code";
    }
}

void DumpRawVPD(const VPDImage* image) {
    if (image == nullptr) return;
    VpdDebugPrint("\n");
    VpdDebugPrint("   Raw VPD view\n");
    VpdDebugPrint("   ------------\n");
    for (uint32_t row = 0; row < image->VpdLength; row += 16) {
        char line[128];
        int used = std::snprintf(line, sizeof(line), "   %02X: ", row / 2);
        for (uint32_t w = 0; w < 8; ++w)
            used += std::snprintf(line + used, sizeof(line) - used, "%04X ",
                                  image->Image[(row / 2 + w) % VPD_IMAGE_WORDS]);
        used += std::snprintf(line + used, sizeof(line) - used, "  ");
        // Device bytes are shown as characters only when printable: a log may be a console.
        for (uint32_t b = 0; b < 16; ++b) {
            uint8_t c = GetVPDByte(image, row + b);
            line[used++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        line[used] = '\0';
        VpdDebugPrint("%s\n", line);
    }
}
