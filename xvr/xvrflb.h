// FLB image files: records placed back to back, each a header naming the image type, its
// version and the devices it applies to, then its data. Every multi-byte field is
// little-endian and unaligned. Here: the record walk, the device match, the readers of the
// images, VPD edits, combination-rules version and signature block that an FLB file carries,
// and the record writers.
//
// A record counts only when it lies wholly inside the buffer: signature, a header length of at
// least 151 bytes (one device entry and the end entry) and header and data before the end.
// Walks stop at the end of the buffer and at the first block that is not a record.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrimagetype.h"

#pragma pack(push, 1)
struct XVR_FLB_HEADER {
    uint8_t Signature[4];  // "FLB3"
    uint32_t HeaderLength;
    uint8_t Checksum;  // makes the 8-bit sum of the header zero
    uint32_t DataLength;
    uint16_t Vendor;
    char Name[80];
    uint8_t Version[4];  // major, minor, build, patch
    uint32_t TypeKey;
    uint32_t TypeKeyHigh;
    uint32_t ComboMask;  // PHY NVM records: the PHY type in the low 16 bits
    uint32_t ComboMaskHigh;
    uint8_t LoaderFlag;
    uint8_t Reserved[23];
};
struct XVR_FLB_DEVICE_ENTRY {
    uint16_t VendorId;  // PAX_VENDOR_ID, or 0xFFFF for any
    uint16_t DeviceId;  // 0 ends the list
    uint16_t SubsystemVendorId;
    uint16_t SubsystemDeviceId;
    uint16_t RevisionId;
    uint16_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(XVR_FLB_HEADER) == 139);
static_assert(sizeof(XVR_FLB_DEVICE_ENTRY) == 12);

constexpr uint32_t XVR_FLB_SIGNATURE = 0x33424C46;  // "FLB3" read little-endian
constexpr uint32_t XVR_FLB_MIN_HEADER_LENGTH = 151;
constexpr uint16_t XVR_FLB_ANY = 0xFFFF;

// Kinds of a buffer.
enum : uint32_t {
    XVR_IMAGE_KIND_OPTION_ROM = 0,  // starts with an option-ROM image header (0x55 0xAA)
    XVR_IMAGE_KIND_FLB = 1,         // starts with the record signature
    XVR_IMAGE_KIND_OTHER = 2,
};

// Record types as the readers need them (the key table maps the type keys onto them; the
// numbers are the image types of xvrimagetype.h).
enum : uint32_t {
    XVR_FLB_TYPE_NONE = 0,
    XVR_FLB_TYPE_NVM = 12,
    XVR_FLB_TYPE_PHY_NVM = 20,
};

#pragma pack(push, 1)
// One rule of a combination-rules record; a vendor id of 0 ends the list.
struct XVR_COMBO_RULE {
    uint16_t VendorId;  // PAX_VENDOR_ID to match
    uint16_t DeviceId;  // 0xFFFF for any
    uint16_t SubsystemVendorId;
    uint16_t SubsystemDeviceId;
    uint32_t Mask;  // the combination, as the keys of its types
    uint32_t MaskHigh;
    uint32_t Flags;
    uint8_t Reserved[12];
};
#pragma pack(pop)
static_assert(sizeof(XVR_COMBO_RULE) == 32);
constexpr uint32_t XVR_COMBO_NO_SINGLES = 0x2;  // single images are not offered on their own
constexpr uint32_t XVR_COMBO_EXCLUDED = 0x20;   // the combination is excluded, not offered

constexpr uint32_t XVR_SIGNATURE_BLOCK_SIZE = 688;
constexpr uint32_t XVR_SIGNATURE_SIZE_AT = 678;  // the signed size in 16-bit words
constexpr uint32_t XVR_FLB_NAME_MAX = 79;

struct XvrFlbTypeKey {
    uint32_t Key;
    uint32_t Type;
};
constexpr uint32_t XVR_FLB_TYPE_KEY_COUNT = 24;
extern const XvrFlbTypeKey XvrFlbTypeKeys[XVR_FLB_TYPE_KEY_COUNT];

uint32_t XvrGetImageKind(const void* buffer, uint32_t size);

// The walk: the first record is the buffer itself, the end is buffer + size, and the next
// record follows the header and data (a block that is no record is its own next: walks stop).
const uint8_t* XvrFlbFirstRecord(const void* buffer, uint32_t size);
const uint8_t* XvrFlbEnd(const void* buffer, uint32_t size);
const uint8_t* XvrFlbNextRecord(const uint8_t* record, uint32_t available);

// A block at `record` with `available` bytes up to the end of its buffer.
bool XvrIsFlbRecord(const uint8_t* record, uint32_t available);
uint32_t XvrFlbRecordLength(const uint8_t* record, uint32_t available);      // 0 for a non-record
uint32_t XvrFlbRecordDataSize(const uint8_t* record, uint32_t available);    // 0 for a non-record
const uint8_t* XvrFlbRecordData(const uint8_t* record, uint32_t available);  // null: non-record
uint32_t XvrFlbRecordType(const uint8_t* record, uint32_t available);        // 0 for a non-record
// A record of an image, not of the version record, the rules, an NVM image or a signature.
bool XvrIsFlbImageRecord(const uint8_t* record, uint32_t available);
// The name, zero-ended in `size` bytes (empty for a non-record).
void XvrGetFlbRecordName(const uint8_t* record, uint32_t available, char* name, uint32_t size);
// The four version bytes (nothing for a non-record).
void XvrGetFlbRecordVersion(const uint8_t* record, uint32_t available, uint8_t version[4]);

// True when the record's first device entry that matches the ids (device id equal; vendor
// PAX_VENDOR_ID or any; subsystem ids equal or any) also matches the revision (either 0xFFFF,
// or equal).
bool XvrFlbRecordAppliesTo(const XVR_DEVICE_ID* id, uint16_t revision, const uint8_t* record,
                           uint32_t available);
bool XvrFlbRecordAppliesToAnyRevision(const XVR_DEVICE_ID* id, const uint8_t* record,
                                      uint32_t available);

// The data length of the first NVM record that applies; 0 when none or no buffer.
uint32_t XvrGetNvmImageSize(XVR_DEVICE_ID id, uint16_t revision, const void* buffer, uint32_t size);
// Copies that record's data: "Unsupported feature" when there is none, "Bad parameter" when the
// output is smaller than the data (nothing copied) or an argument is missing.
PaxStatus XvrReadNvmFromFlb(XVR_DEVICE_ID id, uint16_t revision, const void* buffer, uint32_t size,
                            void* output, uint32_t outputSize);
// The same for PHY NVM records. *phyType 0 or 0xFFFF takes the first PHY NVM record's type;
// a record of another PHY type ends the search.
uint32_t XvrGetPhyNvmImageSize(XVR_DEVICE_ID id, uint16_t revision, uint16_t* phyType,
                               const void* buffer, uint32_t size);
PaxStatus XvrReadPhyNvmFromFlb(XVR_DEVICE_ID id, uint16_t revision, uint16_t* phyType,
                               const void* buffer, uint32_t size, void* output,
                               uint32_t outputSize);

// The data of the first VPD data record that applies: "Bad parameter" when the output is smaller
// than the data of a VPD data record met before it, "Unsupported feature" when none applies.
PaxStatus XvrReadVpdDataFromFlb(XVR_DEVICE_ID id, uint16_t revision, const void* buffer,
                                uint32_t size, void* output, uint32_t outputSize);
// The data length of the first VPD data record, whatever devices it names; 0 when none.
uint32_t XvrGetVpdDataSize(const void* buffer, uint32_t size);
// The version bytes of the first combination-rules record ("Invalid flash firmware image" when
// there is none).
PaxStatus XvrGetComboVersion(const void* buffer, uint32_t size, uint8_t version[4]);
// The signature block for the device and the option-ROM combination of the type list: the
// first signature record that applies (its first device entry taken for any subsystem) and whose
// combination mask is 0xFFFF or that of the list. The buffer is only read.
PaxStatus XvrGetFlbSignatureBlock(const void* buffer, uint32_t size,
                                  const XVR_IMAGE_TYPE_LIST* types, const XVR_DEVICE_ID* id,
                                  uint8_t block[XVR_SIGNATURE_BLOCK_SIZE]);

// A rule for the device: vendor PAX_VENDOR_ID, device and subsystem ids equal or any.
bool XvrComboRuleMatches(const XVR_DEVICE_ID* id, const XVR_COMBO_RULE* rule);
// The device id must be the device's (no "any").
bool XvrComboRuleMatchesExact(const XVR_DEVICE_ID* id, const XVR_COMBO_RULE* rule);
// The low 16 bits of the flags of the first rule for the device; "Invalid FLB File Format" when
// none matches or the buffer does not start with a record.
PaxStatus XvrComboRuleFlags(const XVR_DEVICE_ID* id, const void* buffer, uint32_t size,
                            uint32_t* flags);
// False when the device's rule has flag 0x1 or `bit` (0x8 or 0x10) set; a device without a rule
// reads as flags 0.
bool XvrComboRuleAllows(const XVR_DEVICE_ID* id, const void* buffer, uint32_t size, uint32_t bit);

// ---- Writers ------------------------------------------------------------------------------------

// A header with `count` device entries (their revision fields left as the destination holds
// them) and the zero entry, its checksum set. *space: the room in, the header length out.
PaxStatus XvrWriteFlbHeader(uint8_t* destination, uint32_t* space, const char* name,
                            uint32_t dataLength, uint32_t typeKey, uint32_t typeKeyHigh,
                            const uint8_t version[4], const XVR_DEVICE_ID* ids, uint32_t count);
// A header of the type (version 0.0.0.0) and the data behind it; *space: the room in, the
// record length out.
PaxStatus XvrWriteFlbRecord(uint8_t* destination, uint32_t* space, XVR_IMAGE_TYPE type,
                            const char* name, const XVR_DEVICE_ID* ids, uint32_t count,
                            const void* data, uint32_t dataLength);
PaxStatus XvrSetFlbRecordVersion(uint8_t* record, uint32_t available, uint8_t major, uint8_t minor,
                                 uint8_t build);
PaxStatus XvrUpdateFlbChecksum(uint8_t* record, uint32_t available);
// The prefix, then one NVM (PHY NVM) record for the identity with the revision. *size: the room
// in, prefix + record out.
PaxStatus XvrBuildNvmFlb(XVR_DEVICE_ID id, uint16_t revision, const void* prefix,
                         uint32_t prefixLength, const void* image, uint32_t imageLength,
                         uint8_t* destination, uint32_t* size);
PaxStatus XvrBuildPhyNvmFlb(XVR_DEVICE_ID id, uint16_t revision, const void* prefix,
                            uint32_t prefixLength, const void* image, uint32_t imageLength,
                            uint8_t* destination, uint32_t* size);
