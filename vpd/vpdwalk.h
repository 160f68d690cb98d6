// The parse, the field walk and the encoder that both VPD libraries run on their own records.
// A library hands its record types, sizes and byte access in as `Lib`:
//   Image, Entry, Field      the working record, an entry of its table, the caller's field
//   kMaxFields, kDataSize    the table's entries; a field's data and its terminating zero
//   Byte(image, offset)      a VPD byte in the record's byte order
//   SetByte(image, offset, value)  a VPD byte stored in the normal order
//   Length(image)            the record's VPD length (bytes up to and including the end tag)
//   ExtraKeyword(a, b)       keywords the library accepts beyond V*, Y*, Z* and the common six
//   NoteChecksum(entry, byte)  what the library keeps of a parsed "RV" in its entry
//   Trace(format, ...)       the library's message routine
//   DumpRaw(image)           the raw view written when a parse fails
//   Reset(image)             the record emptied, with its whole capacity
#pragma once

#include <cstdint>

#include "pax/src/pax.h"
#include "vpd/vpdformat.h"

namespace vpdwalk {

inline bool IsTag(uint8_t byte) {
    return byte == VPD_TAG_STRING || byte == VPD_TAG_VPDR || byte == VPD_TAG_VPDW ||
           byte == VPD_TAG_END;
}

inline bool IsKeyword(uint32_t kind) {
    return kind == VPD_FIELD_READ_KEY || kind == VPD_FIELD_WRITE_KEY || kind == VPD_FIELD_CHECKSUM;
}

template <class Lib>
struct Walk {
    using Image = typename Lib::Image;
    using Entry = typename Lib::Entry;
    using Field = typename Lib::Field;

    // ---- Parse -----------------------------------------------------------------------------

    // Builds the table from the record's bytes within its capacity: 0 when the end tag was
    // reached, 6 otherwise (the raw view is written for a field that does not parse).
    static VPDResult Parse(Image* image) {
        image->ByteSwapped = 0;
        const uint8_t low = Lib::Byte(image, 0), high = Lib::Byte(image, 1);
        if (!IsTag(low) && IsTag(high)) image->ByteSwapped = 1;

        image->FieldCount = 0;
        uint32_t offset = 0;
        VPDResult result = VPD_OK;
        while (offset < image->Capacity && result == VPD_OK) result = DissectField(image, &offset);
        if (result == VPD_END) return VPD_OK;
        if (result == VPD_OK) {
            Lib::Trace("Error: reached VPD end without seeing SMALL_RESOURCE_END\n");
            return VPD_DECODE_ERROR;
        }
        Lib::DumpRaw(image);
        return result;
    }

    // ---- Reading fields --------------------------------------------------------------------

    // VPD_END past the table, 4 for data too long for a field, VPD_DATA for the headers, the
    // checksum and the end tag (the field is still filled), else 0.
    static VPDResult FieldAt(const Image* image, uint32_t index, Field* field) {
        if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
        if (index >= image->FieldCount) return VPD_END;
        const Entry& entry = image->Fields[index];
        if (entry.Length >= Lib::kDataSize) return VPD_INTERNAL_ERROR;
        field->Kind = entry.Kind;
        field->Keyword[0] = entry.Keyword[0];
        field->Keyword[1] = entry.Keyword[1];
        field->Length = entry.Length;
        for (uint32_t i = 0; i < entry.Length; ++i)
            field->Data[i] = Lib::Byte(image, entry.DataOffset + i);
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

    static VPDResult First(Image* image, Field* field) {
        if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
        image->Cursor = 0;
        return NextDataField(image, field);
    }

    static VPDResult Next(Image* image, Field* field) {
        if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
        return NextDataField(image, field);
    }

    // Kind 1 matches the identifier string whatever the keyword; kinds 4 and 5 an entry of the
    // same kind and keyword; other kinds nothing.
    static bool Match(uint32_t kind, const char* keyword, const Entry* entry) {
        if (entry == nullptr) return false;
        if (kind == VPD_FIELD_STRING) return entry->Kind == VPD_FIELD_STRING;
        if (kind != VPD_FIELD_READ_KEY && kind != VPD_FIELD_WRITE_KEY) return false;
        return keyword != nullptr && entry->Kind == kind && entry->Keyword[0] == keyword[0] &&
               entry->Keyword[1] == keyword[1];
    }

    static VPDResult Find(const Image* image, uint32_t kind, const char* keyword, Field* field) {
        if (image == nullptr || field == nullptr) return VPD_INTERNAL_ERROR;
        for (uint32_t i = 0; i < image->FieldCount; ++i) {
            if (Match(kind, keyword, &image->Fields[i])) return FieldAt(image, i, field);
        }
        return VPD_END;
    }

    // ---- Encoding --------------------------------------------------------------------------

    // The text, then blanks up to the length.
    static VPDResult WriteString(Image* target, uint16_t* offset, uint16_t length,
                                 const uint8_t* text) {
        if (target == nullptr || offset == nullptr || (text == nullptr && length != 0))
            return VPD_INTERNAL_ERROR;
        uint16_t i = 0;
        for (; i < length && text[i] != 0; ++i) Lib::SetByte(target, *offset + i, text[i]);
        for (; i < length; ++i) Lib::SetByte(target, *offset + i, ' ');
        *offset = static_cast<uint16_t>(*offset + length);
        return VPD_OK;
    }

    static VPDResult WriteBytes(Image* target, uint16_t* offset, uint16_t length,
                                const uint8_t* data) {
        if (target == nullptr || offset == nullptr || (data == nullptr && length != 0))
            return VPD_INTERNAL_ERROR;
        for (uint16_t i = 0; i < length; ++i) Lib::SetByte(target, *offset + i, data[i]);
        *offset = static_cast<uint16_t>(*offset + length);
        return VPD_OK;
    }

    // Appends one field at *offset within the target's capacity: VPD_NO_SPACE (nothing
    // written) when it does not fit, 4 for an unknown kind, keyword data longer than 255 bytes
    // or a checksum keyword without its checksum byte.
    static VPDResult Encode(const Field* field, Image* target, uint16_t* offset) {
        if (field == nullptr || target == nullptr || offset == nullptr) return VPD_INTERNAL_ERROR;
        const uint32_t kind = field->Kind;
        if (kind < VPD_FIELD_STRING || kind > VPD_FIELD_END) return VPD_INTERNAL_ERROR;
        // A keyword's length is one byte: longer data would be written under a wrong length.
        if (IsKeyword(kind) && field->Length > VPD_MAX_KEYWORD_LENGTH) return VPD_INTERNAL_ERROR;
        if (kind == VPD_FIELD_CHECKSUM && field->Length == 0) return VPD_INTERNAL_ERROR;
        const uint32_t size = kind == VPD_FIELD_END ? 1u : field->Length + 3u;
        if (target->Capacity < *offset + size) return VPD_NO_SPACE;

        uint16_t at = *offset;
        const uint8_t low = static_cast<uint8_t>(field->Length);
        const uint8_t high = static_cast<uint8_t>(field->Length >> 8);
        switch (kind) {
            case VPD_FIELD_STRING:
                Lib::SetByte(target, at++, VPD_TAG_STRING);
                Lib::SetByte(target, at++, low);
                Lib::SetByte(target, at++, high);
                WriteString(target, &at, field->Length, field->Data);
                break;
            case VPD_FIELD_VPDR:
            case VPD_FIELD_VPDW:
                Lib::SetByte(target, at++, kind == VPD_FIELD_VPDR ? VPD_TAG_VPDR : VPD_TAG_VPDW);
                Lib::SetByte(target, at++, low);
                Lib::SetByte(target, at++, high);
                break;
            case VPD_FIELD_READ_KEY:
            case VPD_FIELD_WRITE_KEY:
                Lib::SetByte(target, at++, static_cast<uint8_t>(field->Keyword[0]));
                Lib::SetByte(target, at++, static_cast<uint8_t>(field->Keyword[1]));
                Lib::SetByte(target, at++, low);
                WriteBytes(target, &at, field->Length, field->Data);
                break;
            case VPD_FIELD_CHECKSUM: {
                Lib::SetByte(target, at++, 'R');
                Lib::SetByte(target, at++, 'V');
                Lib::SetByte(target, at++, low);
                uint8_t sum = 0;
                for (uint16_t i = 0; i < at; ++i)
                    sum = static_cast<uint8_t>(sum + Lib::Byte(target, i));
                target->Checksum = static_cast<uint8_t>(-sum);
                Lib::SetByte(target, at++, target->Checksum);
                for (uint16_t i = 1; i < field->Length; ++i) Lib::SetByte(target, at++, 0);
                break;
            }
            case VPD_FIELD_END:
                Lib::SetByte(target, at++, VPD_TAG_END);
                Lib::Length(target) = at;
                break;
        }
        *offset = at;
        return VPD_OK;
    }

    // ---- The EEPROM ------------------------------------------------------------------------

    // The start of a load: the record reset and bound to the adapter and its pointer word, and
    // the VPD's word address read from that word (*vpdWord). VPD_EEPROM_READ when the word
    // cannot be read, VPD_NOT_FOUND for an address of 0x0000 or 0xFFFF, else 0.
    static VPDResult LoadPointer(PaxAdapterHandle adapter, uint16_t pointerWord, Image* image,
                                 uint16_t* vpdWord) {
        Lib::Reset(image);
        image->PointerWord = pointerWord;
        image->Adapter = adapter;
        Lib::Trace("Loading VPD from pointer at offset %04X\n", pointerWord);
        *vpdWord = 0;
        PaxStatus status = PaxReadEeprom16(adapter, pointerWord, vpdWord);
        if (status != PAX_SUCCESS) {
            Lib::Trace("LoadVPD: Could not read EEPROM at %04X\n", pointerWord);
            Lib::Trace("PaxReadEeprom16 returned %08X\n", status);
            return VPD_EEPROM_READ;
        }
        image->VpdWord = *vpdWord;
        Lib::Trace("VPD offset is at %04X\n", *vpdWord);
        if (*vpdWord == 0x0000 || *vpdWord == 0xFFFF) return VPD_NOT_FOUND;
        return VPD_OK;
    }

    // Where a new VPD of `bytes` goes. With a word address (*vpdWord not 0) the pointer word
    // must be 0x0000 or 0xFFFF (VPD_POINTER_EXISTS) and the words there erased
    // (VPD_REGION_NOT_EMPTY); without one the pointer word's address is taken (VPD_NOT_FOUND
    // when it is 0x0000 or 0xFFFF). VPD_EEPROM_READ when a word cannot be read.
    static VPDResult PlaceNew(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t* vpdWord,
                              uint16_t bytes) {
        uint16_t pointer = 0;
        PaxStatus status = PaxReadEeprom16(adapter, pointerWord, &pointer);
        if (status != PAX_SUCCESS) {
            Lib::Trace("Could not read EEPROM at %04X, code %08X\n", pointerWord, status);
            return VPD_EEPROM_READ;
        }
        if (*vpdWord != 0) {
            if (pointer != 0x0000 && pointer != 0xFFFF) return VPD_POINTER_EXISTS;
            for (uint32_t i = 0; i < (bytes + 1u) / 2; ++i) {
                uint16_t word = 0;
                if (PaxReadEeprom16(adapter, *vpdWord + i, &word) != PAX_SUCCESS)
                    return VPD_EEPROM_READ;
                if (word != 0xFFFF) return VPD_REGION_NOT_EMPTY;
            }
        } else {
            if (pointer == 0x0000 || pointer == 0xFFFF) return VPD_NOT_FOUND;
            *vpdWord = pointer;
        }
        return VPD_OK;
    }

  private:
    static bool IsAcceptedKeyword(char first, char second) {
        if (first == 'V' || first == 'Y' || first == 'Z') return true;
        static constexpr char kKeywords[][3] = {"PN", "EC", "SN", "MN", "RW", "CP"};
        for (const char* keyword : kKeywords) {
            if (keyword[0] == first && keyword[1] == second) return true;
        }
        return Lib::ExtraKeyword(first, second);
    }

    static uint16_t Read16(const Image* image, uint32_t offset) {
        return static_cast<uint16_t>(Lib::Byte(image, offset) | Lib::Byte(image, offset + 1) << 8);
    }

    static uint32_t Remaining(const Image* image, uint32_t offset) {
        return offset < image->Capacity ? image->Capacity - offset : 0;
    }

    // Adds an entry; null when the table is full.
    static Entry* AddEntry(Image* image, uint32_t kind, char first, char second, uint16_t length,
                           uint16_t dataOffset) {
        if (image->FieldCount >= Lib::kMaxFields) return nullptr;
        Entry& entry = image->Fields[image->FieldCount++];
        entry = {};
        entry.Kind = kind;
        entry.Keyword[0] = first;
        entry.Keyword[1] = second;
        entry.Length = length;
        entry.DataOffset = dataOffset;
        return &entry;
    }

    static VPDResult DissectEnd(Image* image, uint32_t* offset) {
        if (AddEntry(image, VPD_FIELD_END, 0, 0, 0, static_cast<uint16_t>(*offset)) == nullptr)
            return VPD_DECODE_ERROR;
        Lib::Trace("Dissected END at offset %d\n", static_cast<int>(*offset));
        *offset += 1;
        Lib::Length(image) = static_cast<uint16_t>(*offset);
        return VPD_END;
    }

    static VPDResult DissectString(Image* image, uint32_t* offset) {
        const uint32_t at = *offset;
        if (Remaining(image, at) < 3) {
            Lib::Trace("Error: DissectString: SIZE\n");
            return VPD_DECODE_ERROR;
        }
        const uint16_t length = Read16(image, at + 1);
        if (at + 3 + length > image->Capacity) {
            Lib::Trace("Error: DissectString: SIZE (1)\n");
            return VPD_DECODE_ERROR;
        }
        if (AddEntry(image, VPD_FIELD_STRING, 0, 0, length, static_cast<uint16_t>(at + 3)) ==
            nullptr)
            return VPD_DECODE_ERROR;
        *offset = at + 3 + length;
        Lib::Trace("Dissected String at offset %d\n", static_cast<int>(at));
        return VPD_OK;
    }

    static VPDResult DissectKey(Image* image, uint32_t* offset, bool readOnly) {
        const char* area = readOnly ? "VPDR" : "VPDW";
        const uint32_t at = *offset;
        if (Remaining(image, at) < 3) {
            Lib::Trace("Error: DissectKey:SIZE\n");
            return VPD_DECODE_ERROR;
        }
        const char first = static_cast<char>(Lib::Byte(image, at));
        const char second = static_cast<char>(Lib::Byte(image, at + 1));
        const uint8_t length = Lib::Byte(image, at + 2);
        if (at + 3 + length > image->Capacity) {
            Lib::Trace("Error: DissectString: SIZE (1)\n");
            return VPD_DECODE_ERROR;
        }
        // The entry is counted before its keyword is judged, also when the keyword then fails
        // the parse.
        Entry* entry = AddEntry(image, 0, first, second, length, static_cast<uint16_t>(at + 3));
        if (entry == nullptr) return VPD_DECODE_ERROR;
        uint32_t kind = 0;
        if (first == 'R' && second == 'V') {
            if (!readOnly) {
                Lib::Trace("Checksum encountered in VPDW!\n");
                return VPD_DECODE_ERROR;
            }
            // The checksum keyword carries at least its checksum byte: with none, its first
            // data byte would be the next keyword's and the offset would move back into this
            // header (past length - 1 bytes), so the parse would read the same bytes again as
            // new fields.
            if (length == 0) {
                Lib::Trace("Error: DissectVPDKey: RV without checksum at offset %d\n",
                           static_cast<int>(at));
                return VPD_DECODE_ERROR;
            }
            kind = VPD_FIELD_CHECKSUM;
        } else if (IsAcceptedKeyword(first, second)) {
            kind = readOnly ? VPD_FIELD_READ_KEY : VPD_FIELD_WRITE_KEY;
        } else {
            Lib::Trace("Error: DissectVPDKey: Unknown '%c%c' at offset %d\n", first, second,
                       static_cast<int>(at));
            return VPD_DECODE_ERROR;
        }
        entry->Kind = kind;
        if (kind == VPD_FIELD_CHECKSUM) {
            image->Checksum = Lib::Byte(image, at + 3);
            Lib::NoteChecksum(*entry, image->Checksum);
        }
        *offset = at + 3 + length;
        Lib::Trace("Dissected %s Key at offset %d: %c%c Len=%d\n", area, static_cast<int>(at),
                   first, second, static_cast<int>(length));
        return VPD_OK;
    }

    static VPDResult DissectHive(Image* image, uint32_t* offset, bool readOnly) {
        const char* area = readOnly ? "VPDR" : "VPDW";
        const uint32_t at = *offset;
        if (Remaining(image, at) < 3) {
            Lib::Trace("Error: SIZE\n");
            return VPD_DECODE_ERROR;
        }
        const uint16_t length = Read16(image, at + 1);
        Lib::Trace("Found %s Hive at offset %d\n", area, static_cast<int>(at));
        const uint32_t end = at + 3 + length;
        if (end > image->Capacity) {
            Lib::Trace("Error: DissectString: SIZE (1)\n");
            return VPD_DECODE_ERROR;
        }
        if (AddEntry(image, readOnly ? VPD_FIELD_VPDR : VPD_FIELD_VPDW, 0, 0, length,
                     static_cast<uint16_t>(at + 3)) == nullptr)
            return VPD_DECODE_ERROR;
        *offset = at + 3;
        while (*offset < end) {
            VPDResult result = DissectKey(image, offset, readOnly);
            if (result != VPD_OK) return result;
        }
        if (*offset != end) {
            Lib::Trace("byteoffset does not match hive_end (%d %d)\n", static_cast<int>(*offset),
                       static_cast<int>(end));
            return VPD_DECODE_ERROR;
        }
        return VPD_OK;
    }

    static VPDResult DissectField(Image* image, uint32_t* offset) {
        const uint8_t tag = Lib::Byte(image, *offset);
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
                Lib::Trace("In DissectField, byteoffset %d, tag is %d\n", static_cast<int>(*offset),
                           tag);
                return VPD_DECODE_ERROR;
        }
    }

    static VPDResult NextDataField(Image* image, Field* field) {
        VPDResult result;
        do {
            result = FieldAt(image, image->Cursor, field);
            if (image->Cursor < image->FieldCount) ++image->Cursor;
        } while (result == VPD_DATA);
        return result;
    }
};

}  // namespace vpdwalk
