// Option-ROM and combined images: a chain of PCI expansion-ROM images placed back to back
// (legacy boot images, CLP and setup images, EFI drivers, loaders carrying further images).
// Here the images of a chain are recognised, split into components with their types, sizes and
// versions, the chain's last-image flags, device ids and checksums are fixed, and the
// combined-image version record ("$CIV") is found, checked and placed.
//
// Every helper takes, beside the image, the bytes available from it to the end of the caller's
// buffer, and follows no offset or length read from an image that points past them. Nothing
// here allocates; every status is one of xvrstatus.h.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrimagetype.h"

// ---- Header layout ------------------------------------------------------------------------------

constexpr uint32_t XVR_OROM_BLOCK = 512;
constexpr uint32_t XVR_OROM_INIT_SIZE_AT = 2;      // 512-byte units the checksum covers
constexpr uint32_t XVR_OROM_EFI_SIGNATURE_AT = 4;  // 0x00000EF1 in EFI images
constexpr uint32_t XVR_OROM_CHECKSUM_AT = 7;
constexpr uint32_t XVR_OROM_SIGNATURE_AT = 8;        // "$CLP", "$LDR", "$ISE", "$iSCSI", "$iFCoE"
constexpr uint32_t XVR_OROM_MACHINE_AT = 0x0A;       // EFI images
constexpr uint32_t XVR_OROM_UNDI_POINTER_AT = 0x16;  // PXE images
constexpr uint32_t XVR_OROM_PCIR_POINTER_AT = 0x18;
constexpr uint32_t XVR_OROM_PNP_POINTER_AT = 0x1A;
constexpr uint32_t XVR_OROM_PXE_VERSION_POINTER_AT = 0x1E;
constexpr uint32_t XVR_OROM_EFI_SIGNATURE = 0x00000EF1;
constexpr uint16_t XVR_EFI_MACHINE_X64 = 0x8664;
constexpr uint16_t XVR_EFI_MACHINE_IA64 = 0x0200;

// Offsets, in the header of a CLP, loader or setup image, of the images it carries.
constexpr uint32_t XVR_DIRECTORY_PXE = 0x0E;
constexpr uint32_t XVR_DIRECTORY_ISCSI = 0x13;  // in a loader: the iSCSI setup image
constexpr uint32_t XVR_DIRECTORY_FCOE = 0x24;
constexpr uint32_t XVR_DIRECTORY_OCD = 0x29;
constexpr uint32_t XVR_DIRECTORY_40G = 0x2E;
constexpr uint32_t XVR_DIRECTORY_10G = 0x33;
constexpr uint32_t XVR_DIRECTORY_1G = 0x38;

#pragma pack(push, 1)
// The PCI data structure of an image.
struct XVR_PCIR {
    uint8_t Signature[4];  // "PCIR"
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t DeviceListPointer;
    uint16_t Length;
    uint8_t Revision;
    uint8_t ClassCode[3];
    uint16_t ImageLength;   // in 512-byte units: the distance to the next image
    uint16_t CodeRevision;  // the component's version
    uint8_t CodeType;       // 1: FCode
    uint8_t Indicator;      // bit 7: the last image of the chain
    uint16_t MaxRuntimeLength;
};
// The combined-image version record.
struct XVR_CIVD {
    uint8_t Signature[4];  // "$CIV"
    uint8_t VersionData0;
    uint32_t Version;  // major in the top byte, minor in the middle 16 bits, build in the low byte
    uint8_t NameLength;  // characters, below 32
    uint16_t Name[32];
};
#pragma pack(pop)
static_assert(sizeof(XVR_PCIR) == 24);
static_assert(sizeof(XVR_CIVD) == 74);
constexpr uint32_t XVR_CIVD_RECORD_SIZE = 74;
constexpr uint32_t XVR_CIVD_NAME_MAX = 32;
constexpr uint8_t XVR_PCIR_CODE_FCODE = 1;
constexpr uint8_t XVR_PCIR_LAST_IMAGE = 0x80;

// ---- One image ----------------------------------------------------------------------------------

bool IsOromImageHeader(const uint8_t* image, uint32_t available);
bool IsOromEfiImage(const uint8_t* image, uint32_t available);
// The PCIR structure, or null without header, with a PCIR offset of 0 or one whose structure
// does not lie inside the available bytes.
const uint8_t* GetOromPcirHeader(const uint8_t* image, uint32_t available);
bool IsOromFcodeImage(const uint8_t* pcir);
// PCIR image length x 512; 0 without header or PCIR, or when the PCIR's first byte is not 'P'.
uint32_t GetOromImageSize(const uint8_t* image, uint32_t available);
// Bytes from the image to the first image header at a 512-byte step inside its PCIR length (and
// the available bytes), or the whole PCIR length when there is none; 0 for a missing image. For
// a place without header "Invalid flash firmware image" is reported and its status word is the
// value.
uint32_t GetOromImageLength(const uint8_t* image, uint32_t available);
// The same with the status apart from the length, for callers that go on with the length.
PaxStatus _XvrGetOromImageLength(const uint8_t* image, uint32_t available, uint32_t* length);
PaxStatus SetOromImageLength(uint8_t* image, uint32_t available, uint32_t size);
uint16_t GetOromPcirDeviceId(const uint8_t* image, uint32_t available);
// Sets (flag non-zero) or clears the last-image flag, then checksums the image again.
PaxStatus SetOromLastImageFlag(uint8_t* image, uint32_t available, uint8_t flag);
// The PnP header's checksum, then the image checksum over its initialization size (not for
// EFI and FCode images).
PaxStatus _XvrChecksumOromImage(uint8_t* image, uint32_t available);

// Writes the byte at `position` so that the 8-bit sum of `length` bytes is zero, and returns it;
// 0 and nothing written for no buffer or a position outside the length.
uint8_t SetOromChecksum(uint8_t* buffer, uint32_t length, uint32_t position);
PaxStatus SetPnpHeaderChecksum(uint8_t* image, uint32_t available);
bool IsOromChecksumValid(const uint8_t* data, uint32_t length);
PaxStatus ComputeChecksumByte(const uint8_t* data, uint32_t length, uint8_t* byte);
void SplitOromVersion(uint16_t version, uint8_t* major, uint8_t* minor, uint8_t* build);

// ---- A chain ------------------------------------------------------------------------------------

// Clears the last-image flag on every image and sets it on the last one visited (also after a
// fault part-way). The walk keeps inside `size` and stops at a place without header.
PaxStatus FixOromLastImageFlags(uint8_t* chain, uint32_t size);
// Vendor PAX_VENDOR_ID and the identity's device id (unless 0xFFFF) into every image.
PaxStatus PatchOromDeviceIds(const XVR_DEVICE_ID* identity, uint8_t* chain, uint32_t size);
// The sum of the chain's PCIR lengths, stored once the first image has passed the header test.
PaxStatus GetOromTotalSize(const uint8_t* chain, uint32_t size, uint32_t* total);

// ---- Components ---------------------------------------------------------------------------------

constexpr uint32_t XVR_OROM_COMPONENT_CAPACITY = 17;

struct XVR_OROM_COMPONENT {
    XVR_IMAGE_TYPE Type;
    const uint8_t* Image;  // inside the caller's buffer
    uint32_t Offset;       // of Image in the buffer
    uint32_t Available;    // bytes from Image to the end of the buffer
    uint32_t Size;
    uint16_t Version;
};

// The component walk. *count: the list's capacity in (at least 17), the components out. More
// components than the list holds is "Flash firmware image too big"; an image, carried offset or
// length that leaves the buffer is "Invalid flash firmware image".
PaxStatus GetOromComponents(const void* image, uint32_t size, XVR_OROM_COMPONENT* components,
                            uint32_t* count);
PaxStatus GetOromComponentVersions(XVR_OROM_COMPONENT* components, uint32_t count);
// The version slot of a component type, XVR_NO_SLOT for none.
uint32_t OromTypeToComponentIndex(XVR_IMAGE_TYPE type);
PaxStatus XvrGetVersionsFromOprom(const void* image, uint32_t size, XVR_OROM_VERSIONS* versions);
// The distinct component types in walk order.
PaxStatus XvrGetImageTypeFromOprom(const void* image, uint32_t size, XVR_IMAGE_TYPE_LIST* types);
PaxStatus GetOromDeviceId(const void* image, uint32_t size, uint16_t* deviceId);
PaxStatus VerifyOromComponentChecksum(const void* image, uint32_t size, XVR_IMAGE_TYPE type,
                                      bool* valid);
// The OR of the boot-component bits of the listed types (PXE, iSCSI, FCoE and the EFI drivers).
PaxStatus GetOromComponentMask(uint16_t* mask, const XVR_IMAGE_TYPE_LIST* types);

// ---- The version record -------------------------------------------------------------------------

// "$CIV" at a 512-byte boundary with the whole record inside the buffer.
PaxStatus FindOromCivd(const void* buffer, uint32_t size, uint32_t* offset);
PaxStatus VerifyCivdChecksum(const uint8_t* record);
// Finds, checks and copies the record; a zero character is stored after its name.
PaxStatus XvrGetCivdFromOpRom(const void* image, uint32_t size, uint8_t* record);
// Writes a record into the image: over the one it holds (which must not lie below *offset), or
// at *offset when it holds none. *offset ends behind the written record.
PaxStatus SetOromCivd(uint8_t* image, uint32_t size, uint32_t* offset, const uint8_t* record);
// The record carried by an FLB file (its first record of type 9).
PaxStatus XvrGetCivdFromFlb(const void* flb, uint32_t size, uint8_t* record);
// The low byte of each character, then a zero byte (text needs count + 1 bytes).
void NarrowUnicodeString(const uint16_t* wide, uint32_t count, char* text);

// "Invalid FLB File Format" when two FCode records follow one another.
PaxStatus XvrValidateFlbImage(const void* flb, uint32_t size);
