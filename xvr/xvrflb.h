// FLB image files: records placed back to back, each a header naming the image type, its
// version and the devices it applies to, then its data. Every multi-byte field is
// little-endian and unaligned. Here: the record walk, the device match and the readers of the
// NVM and PHY NVM images that the update library takes out of an FLB file.
//
// A record counts only when it lies wholly inside the buffer: signature, a header length of at
// least 151 bytes (one device entry and the end entry) and header and data before the end.
// Walks stop at the end of the buffer and at the first block that is not a record.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"
#include "xvr/xvradapter.h"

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

// Record types as the readers need them (the key table maps the type keys onto them).
enum : uint32_t {
    XVR_FLB_TYPE_NONE = 0,
    XVR_FLB_TYPE_NVM = 12,
    XVR_FLB_TYPE_PHY_NVM = 20,
};

struct XvrFlbTypeKey {
    uint32_t Key;
    uint32_t Type;
};
constexpr uint32_t XVR_FLB_TYPE_KEY_COUNT = 24;
extern const XvrFlbTypeKey XvrFlbTypeKeys[XVR_FLB_TYPE_KEY_COUNT];

uint32_t XvrGetImageKind(const void* buffer, uint32_t size);

// A block at `record` with `available` bytes up to the end of its buffer.
bool XvrIsFlbRecord(const uint8_t* record, uint32_t available);
uint32_t XvrFlbRecordLength(const uint8_t* record, uint32_t available);    // 0 for a non-record
uint32_t XvrFlbRecordDataSize(const uint8_t* record, uint32_t available);  // 0 for a non-record
const uint8_t* XvrFlbRecordData(const uint8_t* record, uint32_t available);  // null: non-record
uint32_t XvrFlbRecordType(const uint8_t* record, uint32_t available);      // 0 for a non-record

// True when the record's first device entry that matches the ids (device id equal; vendor
// PAX_VENDOR_ID or any; subsystem ids equal or any) also matches the revision (either 0xFFFF,
// or equal).
bool XvrFlbRecordAppliesTo(const XVR_DEVICE_ID* id, uint16_t revision, const uint8_t* record,
                           uint32_t available);
bool XvrFlbRecordAppliesToAnyRevision(const XVR_DEVICE_ID* id, const uint8_t* record,
                                      uint32_t available);

// The data length of the first NVM record that applies; 0 when none or no buffer.
uint32_t XvrGetNvmImageSize(XVR_DEVICE_ID id, uint16_t revision, const void* buffer,
                            uint32_t size);
// Copies that record's data: "Unsupported feature" when there is none, "Bad parameter" when the
// output is smaller than the data (nothing copied) or an argument is missing.
PaxStatus XvrReadNvmFromFlb(XVR_DEVICE_ID id, uint16_t revision, const void* buffer,
                            uint32_t size, void* output, uint32_t outputSize);
// The same for PHY NVM records. *phyType 0 or 0xFFFF takes the first PHY NVM record's type;
// a record of another PHY type ends the search.
uint32_t XvrGetPhyNvmImageSize(XVR_DEVICE_ID id, uint16_t revision, uint16_t* phyType,
                               const void* buffer, uint32_t size);
PaxStatus XvrReadPhyNvmFromFlb(XVR_DEVICE_ID id, uint16_t revision, uint16_t* phyType,
                               const void* buffer, uint32_t size, void* output,
                               uint32_t outputSize);
