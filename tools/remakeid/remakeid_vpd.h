// The rebuild program's own VPD library: the adapter's PCI vital product data read from the
// EEPROM through its pointer word into a 512-byte working record, decoded into a table of
// fields, searched, changed by re-encoding the whole VPD, and written back with its items laid
// out again (SaveAlignedVPD, remakeid_vpdsave.cpp).
//
// The format is the update library's (its tags, kinds and result codes are vpd/vpdformat.h;
// the parse, field walk and encoder of vpd/vpdwalk.h run here on this library's own record): an
// identifier string (tag 0x82), a read-only area (0x90) and a read-write area (0x91), each with
// a 16-bit length, low byte first, then the end tag (0x78). Keywords are two characters, a length
// byte and the data; "RV" ends the read-only area with the byte that makes every byte up to it sum
// to zero. Byte 2k of the VPD is the low byte of EEPROM word k. This variant differs from the
// update library's where the program needs less: a smaller record, a load that stops at the first
// unreadable word, no "FG", "LC" and "PG" keywords, no load from flash, an empty template with both
// areas, and traces that go nowhere.
//
// Nothing here keeps state outside the caller's record, and nothing is locked.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "vpd/vpdformat.h"

namespace remakeid {

constexpr uint32_t VPD_IMAGE_WORDS = 256;
constexpr uint32_t VPD_IMAGE_BYTES = 512;
constexpr uint32_t VPD_MAX_FIELDS = 256;
constexpr uint32_t VPD_FIELD_DATA_SIZE = 512;  // a field's data and its terminating zero
constexpr uint16_t VPD_DEFAULT_POINTER_WORD = 0x2F;
constexpr uint16_t VPD_TEMPLATE_BYTES = 14;

// One decoded item.
struct VPDField {
    uint32_t Kind;
    char Keyword[2];      // kinds 4, 5 and 6; zero otherwise
    uint16_t Length;      // the data length (an area's: all its keywords)
    uint16_t DataOffset;  // of the data; of an area's first keyword; of the end tag itself
};

// What callers pass and receive: the item with its data (text zero-terminated).
struct VPDFieldData {
    uint32_t Kind;
    char Keyword[2];
    uint16_t Length;
    uint8_t Data[VPD_FIELD_DATA_SIZE];
};

// The working record.
struct VPDImage {
    uint8_t Changed;       // built or re-encoded in memory; cleared by a successful save
    uint8_t NotInEeprom;   // from a buffer or CreateEmptyVpd: never written to the EEPROM
    uint8_t ByteSwapped;   // the decoder found the bytes of each word exchanged
    uint16_t PointerWord;  // the EEPROM word that holds the VPD's word address
    uint16_t VpdWord;      // the EEPROM word where the VPD starts
    PaxAdapterHandle Adapter;
    uint16_t Image[VPD_IMAGE_WORDS];
    VPDField Fields[VPD_MAX_FIELDS];
    uint16_t FieldCount;
    uint16_t Size;      // bytes up to and including the end tag, once it was decoded or encoded
    uint16_t Capacity;  // bytes the decoder and the encoder may use (512 after a reset)
    uint16_t Cursor;    // the table index GetNextVPDField examines next
    uint8_t Checksum;   // the RV byte last decoded or encoded
};

// ---- Record, loading and decoding ----------------------------------------------------------

void ResetVPDImage(VPDImage* image);
VPDResult LoadVPDDefault(PaxAdapterHandle adapter, VPDImage* image);
// The pointer word, then 256 words from the address it holds: 1 when a word cannot be read
// (the words after it stay zero), 3 for an address of 0 or 0xFFFF, 13 for a blank VPD (its
// first two words both n x 0x1111), else the decoder's result. 4 for a null record.
VPDResult LoadVPD(PaxAdapterHandle adapter, uint16_t pointerWord, VPDImage* image);
// 1 to 256 words into a record that is never written; 4 for bad arguments.
VPDResult LoadVPDFromBuffer(const uint16_t* words, uint32_t count, VPDImage* image);
// Decodes the image within the capacity: 0 when the end tag was reached, 6 otherwise.
VPDResult DissectVPD(VPDImage* image);

// ---- Fields ---------------------------------------------------------------------------------

// 7 past the table, 4 for data of 512 bytes or more, 8 for the areas, the checksum and the end
// tag (the record is still filled), else 0.
VPDResult GetVPDFieldByIndex(const VPDImage* image, uint32_t index, VPDFieldData* field);
// The identifier and the keywords in VPD order; 7 after the last.
VPDResult GetFirstVPDField(VPDImage* image, VPDFieldData* field);
VPDResult GetNextVPDField(VPDImage* image, VPDFieldData* field);
// The first item MatchVPDField accepts; 7 when none does.
VPDResult FindVPDField(const VPDImage* image, uint32_t kind, const char* keyword,
                       VPDFieldData* field);
// Kind 1 matches the identifier whatever the keyword; kinds 4 and 5 an item of that kind and
// keyword; other kinds nothing.
bool MatchVPDField(uint32_t kind, const char* keyword, const VPDField* entry);

// Each change re-encodes the whole VPD into a scratch record (512 bytes), copies it into the
// record, marks it changed and decodes it again within the record's capacity.
VPDResult ModifyVPDField(VPDImage* image, const VPDFieldData* field);
VPDResult DeleteVPDField(VPDImage* image, const VPDFieldData* field);
// A new identifier goes first, a read-only keyword before "RV", a read-write keyword before
// the end tag. 12 when the field is there already.
VPDResult CreateVPDField(VPDImage* image, const VPDFieldData* field);

// Appends one item at *position: 9 when it does not fit the target's capacity, 4 for an
// unknown kind, keyword data of more than 255 bytes, or an RV without its checksum byte.
VPDResult EncodeVPDField(const VPDFieldData* field, VPDImage* target, uint16_t* position);
VPDResult WriteVPDString(VPDImage* target, uint16_t* position, uint16_t length,
                         const uint8_t* text);
VPDResult WriteVPDBytes(VPDImage* target, uint16_t* position, uint16_t length, const uint8_t* data);

// ---- Templates, erase and save --------------------------------------------------------------

// The 14-byte empty VPD (an empty identifier, VPD-R with only RV, an empty VPD-W, the end tag)
// bound to an adapter's pointer word and VPD address, with the given capacity (14 to 512: 9
// below, 4 above).
VPDResult CreateEmptyVpdForAdapter(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                                   uint16_t capacity, VPDImage* image);
VPDResult CreateEmptyVpd(uint16_t capacity, VPDImage* image);
// With a VPD address: the pointer word must be 0 or 0xFFFF (10) and the area erased (11);
// without one (0): the pointer word's address is used (3 when it is 0 or 0xFFFF). 1 when the
// EEPROM cannot be read, 9 for a size below 14.
VPDResult CreateVPDAtPointer(PaxAdapterHandle adapter, uint16_t pointerWord, uint16_t vpdWord,
                             uint16_t size, VPDImage* image);
// Zeroes the pointer word and erases the VPD's words (then the EEPROM checksum) of a record
// from the EEPROM; resets the record.
VPDResult EraseVPD(VPDImage* image);
// SaveAlignedVPD (remakeid_vpdsave.cpp): the items laid out again (identifier, VPD-R and VPD-W
// lengths to 1 modulo 4, the padding moved into RV and into the last VPD-W keyword), decoded
// again, then the pointer word, the VPD words and the EEPROM checksum written, each word read
// back and written again when it did not take. 0 written (or a record that is never written),
// 2 an EEPROM write or the checksum failed, 4 the record is not bound or a field is too long,
// 6 the laid-out VPD does not decode, 9 it does not fit 512 bytes.
VPDResult SaveAlignedVPD(VPDImage* image);

// ---- Small accessors ------------------------------------------------------------------------

// With the byte-order flag the two bytes of each word are taken the other way round; writes
// always go in the normal order.
uint8_t ReadVpdByte(const VPDImage* image, uint32_t offset);
void WriteVpdByte(VPDImage* image, uint32_t offset, uint8_t value);
uint8_t GetVPDChecksum(const VPDImage* image);
bool IsVPDChanged(const VPDImage* image);
bool IsVPDByteSwapped(const VPDImage* image);
// The image and (size + 1) / 2; 4 for a null argument.
VPDResult GetVPDImageWords(VPDImage* image, uint16_t** words, uint32_t* count);
const char* VPDErrorName(uint32_t code);
void DumpRawVPD(const VPDImage* image);

}  // namespace remakeid
