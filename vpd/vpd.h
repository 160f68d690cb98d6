// The VPD library: an adapter's PCI vital product data kept in a working record that the caller
// owns, loaded from the EEPROM (through a pointer word), from flash or from a buffer, parsed
// into a table of fields, searched, edited and saved back.
//
// Byte format (PCI VPD resources): an identifier string (tag 0x82), a read-only area (0x90) and
// a read-write area (0x91), each with a 16-bit length, low byte first, and the end tag (0x78).
// Inside an area every keyword is two characters, a length byte and its data; the read-only
// area ends with the checksum keyword "RV", whose first data byte makes the 8-bit sum of every
// byte from the start up to and including it zero. Byte 2k of the VPD is the low byte of
// EEPROM word k (the two are exchanged in a byte-swapped image).
//
// Every text of the library goes to VpdDebugPrint, which the program holding the library
// supplies (the update library writes them as "VPD: " trace lines); without one they are
// dropped. Nothing here keeps state outside the caller's record, and nothing is locked.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "vpd/vpdformat.h"

constexpr uint32_t VPD_IMAGE_WORDS = 512;
constexpr uint32_t VPD_IMAGE_BYTES = 1024;
constexpr uint32_t VPD_MAX_FIELDS = 512;
constexpr uint32_t VPD_FIELD_DATA_SIZE = 1024;  // a field's data and its terminating zero
constexpr uint16_t VPD_DEFAULT_POINTER_WORD = 0x2F;
constexpr uint16_t VPD_MIN_TEMPLATE_CAPACITY = 14;

// One entry of the parsed table.
struct VPDFieldEntry {
    uint32_t Kind;
    char Keyword[2];      // kinds 4, 5 and 6; zero otherwise
    uint16_t Length;      // the resource length (kinds 1-3), the keyword length (4-6), 0 (7)
    uint16_t DataOffset;  // of the data in the image; of the tag itself for the end tag
    uint8_t Checksum;     // kind 6
};

// The record through which callers read and write one field. The library fills the data with
// the field's bytes and a zero after them.
struct VPDField {
    uint32_t Kind;
    char Keyword[2];
    uint16_t Length;
    uint8_t Data[VPD_FIELD_DATA_SIZE];
};

// The working record; every load resets it first.
struct VPDImage {
    uint8_t Modified;      // set by every rebuild and the templates; cleared by SaveVPD
    uint8_t NotInEeprom;   // from flash, a buffer or the in-memory template: SaveVPD writes nothing
    uint8_t ByteSwapped;   // set by the parse; selects the byte order of GetVPDByte
    uint16_t PointerWord;  // EEPROM word address of the pointer word (0 for flash and buffers)
    uint16_t VpdWord;      // EEPROM word address of the first VPD word
    PaxAdapterHandle Adapter;
    uint16_t Image[VPD_IMAGE_WORDS];
    VPDFieldEntry Fields[VPD_MAX_FIELDS];
    uint16_t FieldCount;
    uint16_t VpdLength;  // bytes up to and including the end tag, once it was met
    uint16_t Capacity;   // bytes the parse and the encoder may use (at most 1024)
    uint16_t Cursor;     // table index that GetNextVPDField examines next
    uint8_t Checksum;    // the "RV" checksum byte last parsed or encoded
};

// The holder's message routine.
void VpdDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Record, loading, parse ----------------------------------------------------------------

void ResetVPDImage(VPDImage* image);
VPDResult LoadVPDDefault(PaxAdapterHandle adapter, VPDImage* image);
// Reads the pointer word, then the VPD words from the word it names: up to 512, and no further
// than the EEPROM's last word (the capacity is then the bytes read). A word that cannot be read
// fails the whole load with VPD_EEPROM_READ (the table stays empty). 3 for a pointer of 0x0000
// or 0xFFFF; otherwise the parse's result.
VPDResult LoadVPD(PaxAdapterHandle adapter, uint16_t pointerWord, VPDImage* image);
// 1024 bytes from flash, each double word's bytes reversed (VPD byte 4i+j is flash byte
// 4i+3-j), under flash ownership. A byte that cannot be read fails the load (VPD_EEPROM_READ).
VPDResult LoadVPDFromFlash(PaxAdapterHandle adapter, uint32_t flashOffset, VPDImage* image);
// 1 to 512 words.
VPDResult LoadVPDFromBuffer(const uint16_t* words, uint32_t count, VPDImage* image);
VPDResult ParseVPD(VPDImage* image);

// ---- Reading fields ---------------------------------------------------------------------------

// The identifier string and the keywords in VPD order: 0 with the field filled, VPD_END after
// the last, 4 for a missing argument or a field of 1024 bytes or more.
VPDResult GetFirstVPDField(VPDImage* image, VPDField* field);
VPDResult GetNextVPDField(VPDImage* image, VPDField* field);
// The first entry that MatchVPDField accepts; VPD_END when none does.
VPDResult FindVPDField(const VPDImage* image, uint32_t kind, const char* keyword, VPDField* field);
// Kind 1 matches the identifier string whatever the keyword; kinds 4 and 5 match an entry of
// the same kind and keyword; other kinds match nothing.
bool MatchVPDField(uint32_t kind, const char* keyword, const VPDFieldEntry* entry);
// VPD_END past the table, 4 for a length of 1024 or more, VPD_DATA for the headers, the
// checksum and the end tag (the field is still filled), else 0.
VPDResult GetVPDFieldAt(const VPDImage* image, uint32_t index, VPDField* field);

uint8_t GetVPDByte(const VPDImage* image, uint32_t offset);
bool IsVPDModified(const VPDImage* image);
bool IsVPDByteSwapped(const VPDImage* image);
uint8_t GetVPDChecksum(const VPDImage* image);
// The image's words and (VPD length + 1) / 2.
VPDResult GetVPDWords(VPDImage* image, uint16_t** words, uint32_t* count);
const char* VPDErrorName(uint32_t code);
void DumpRawVPD(const VPDImage* image);

// ---- Editing and saving -------------------------------------------------------------------------

// Stores a byte in the normal order, whatever the byte-swapped flag says.
void SetVPDByte(VPDImage* image, uint32_t offset, uint8_t value);
// Appends one field at *offset within the target's capacity: VPD_NO_SPACE (nothing written)
// when it does not fit, 4 for an unknown kind, keyword data longer than 255 bytes or a checksum
// keyword without its checksum byte.
VPDResult EncodeVPDField(const VPDField* field, VPDImage* target, uint16_t* offset);
VPDResult WriteVPDString(VPDImage* target, uint16_t* offset, uint16_t length, const uint8_t* text);
VPDResult WriteVPDBytes(VPDImage* target, uint16_t* offset, uint16_t length, const uint8_t* data);

// Each change re-encodes the whole VPD within the image's capacity and parses it again; a
// change that does not fit (VPD_NO_SPACE) or is refused leaves the image as it was.
VPDResult ModifyVPDField(VPDImage* image, const VPDField* field);
// Kind 1 goes first, a read-only keyword at the end of the read-only area (before "RV"), a
// read-write keyword at the end of the read-write area. VPD_FIELD_EXISTS when the field is
// there already; VPD_NOT_FOUND when the keyword's area is missing; 4 for other kinds.
VPDResult CreateVPDField(VPDImage* image, const VPDField* field);
VPDResult DeleteVPDField(VPDImage* image, const VPDField* field);
// The string and the read-only area take a multiple of four bytes, the read-write area starts on
// a four-byte boundary and takes an even number of bytes. The read-only padding goes into "RV",
// the read-write padding into the area's last keyword (an area without one is left as it is).
VPDResult AlignVPD(VPDImage* image);
VPDResult SaveVPD(VPDImage* image);
// One EEPROM word, up to 10 attempts 500 us apart; an attempt counts only when the word reads
// back as written.
PaxStatus WriteVPDWordRetry(PaxAdapterHandle adapter, uint32_t word, uint16_t value);
VPDResult EraseVPD(VPDImage* image);
VPDResult CreateVPDAtPointer(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                             uint16_t capacity, VPDImage* image);
VPDResult InitEmptyVPD(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                       uint16_t capacity, VPDImage* image);
VPDResult CreateEmptyVPDImage(uint16_t capacity, VPDImage* image);
VPDResult SaveVPDToArray(VPDImage* image, uint16_t* words, uint32_t* count);
