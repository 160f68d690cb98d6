// Vocabulary of the preservation code: NVM locations, the image handle over an image buffer
// with its bounds-checked accessors, reads of the device's NVM, the preserve record that names
// one piece of NVM data to carry over, ignore or overwrite, and the device-configuration table
// with the preserve, exclude and CRC arrays of every supported MAC type. Also the NVM structure
// version, the section CRCs and the VPD offset. The EEPROM map file's NVM records are preserve
// records too.
//
// The device side is reached only through the adapter access core; the image side only through
// the handle accessors. An image is always interpreted with the rules of the adapter it is meant
// for (its pointer words, its Shadow RAM banks).
#pragma once

#include <cstdint>

#include "rsl/rsl_list.h"
#include "rsl/rsl_status.h"

// ---- NVM locations ---------------------------------------------------------------------------

// Location types. Offsets and pointer values are words for types 0-5 and bytes for 6 and 7.
enum : uint32_t {
    RSL_LOCATION_DIRECT = 0,               // word Offset1
    RSL_LOCATION_POINTER = 1,              // word P(Offset1) + Offset2
    RSL_LOCATION_DOUBLE_POINTER = 2,       // A + P(A) + Offset3, A = P(Offset1) + Offset2
    RSL_LOCATION_TRIPLE_POINTER = 3,       // B + P(B) + Offset4, B = A + P(A) + Offset3
    RSL_LOCATION_POINTER_PAIR = 4,         // W(A) + W(A + 1), A = P(Offset1) + Offset2
    RSL_LOCATION_POINTER_PAIR_HEADER = 5,  // the same less 3 (the section's 3-word header)
    RSL_LOCATION_DIRECT_BYTE = 6,          // byte Offset1
    RSL_LOCATION_FLASH_POINTER = 7,        // byte F(Offset1) + Offset2, F 24-bit big-endian
};

// Where a piece of NVM data starts, relative to the NVM's pointer structures.
struct RSL_NVM_LOCATION {
    uint32_t Type;
    uint32_t Offset1;
    uint32_t Offset2;
    uint32_t Offset3;
    uint32_t Offset4;
};

// A resolved location: a byte offset (types 6, 7) or a word offset (types 0-5).
enum : uint32_t {
    RSL_OFFSET_BYTE = 0,
    RSL_OFFSET_WORD = 1,
};
struct RSL_NVM_OFFSET {
    uint32_t Type;
    uint32_t Offset;
};

// ---- Image handle ------------------------------------------------------------------------------

// Layouts of an image buffer.
enum : uint32_t {
    RSL_IMAGE_WORDS = 1,       // 16-bit words in host order (EEPROM words, text EEPROM images)
    RSL_IMAGE_MODULE = 2,      // a module cut out of a combined image: little-endian words
    RSL_IMAGE_BYTES = 3,       // flash bytes: 8-bit, 16-bit little-endian, 24/32-bit big-endian
    RSL_IMAGE_SHADOW_RAM = 4,  // an image that begins with two Shadow RAM banks
};

// The buffer belongs to whoever filled the handle. Size counts words for RSL_IMAGE_WORDS and
// bytes for every other kind; BankOffset is the byte offset of the active Shadow RAM bank
// (RSL_IMAGE_SHADOW_RAM only, 0 otherwise).
struct RSL_NVM_IMAGE {
    uint32_t Kind;
    uint8_t* Data;
    uint32_t Size;
    uint32_t BankOffset;
};

// Fills the handle; for RSL_IMAGE_SHADOW_RAM it finds the active bank. 0, or the bank search's
// status (101, 102, 107).
RSL_STATUS _RslInitializeImageHandle(void* adapter, uint32_t kind, void* data, uint32_t size,
                                     RSL_NVM_IMAGE* handle);
// The byte offset of the valid Shadow RAM bank of an image of `size` bytes (a signature byte
// outside the image counts as invalid): 0, 101 (MAC type without banks known), 102 (the switch
// host) or 107 (no valid bank).
RSL_STATUS _RslGetOffsetToActiveEepromBank(void* adapter, const uint8_t* data, uint32_t size,
                                           uint32_t* bankOffset);
// One 16-bit word by word index, any kind: 0, 101 (unknown kind, no handle or data) or 109.
RSL_STATUS _RslGetImageValue16(const RSL_NVM_IMAGE* handle, uint32_t index, uint16_t* value);
RSL_STATUS _RslSetImageValue16(RSL_NVM_IMAGE* handle, uint32_t index, uint16_t value);
// Bytes of an RSL_IMAGE_BYTES image (101 for another kind); 109 unless every byte read lies
// inside the image. The 24- and 32-bit values are big-endian.
RSL_STATUS _RslGetImageValue8(const RSL_NVM_IMAGE* handle, uint32_t offset, uint8_t* value);
RSL_STATUS _RslSetImageValue8(RSL_NVM_IMAGE* handle, uint32_t offset, uint8_t value);
RSL_STATUS _RslGetImageValue24(const RSL_NVM_IMAGE* handle, uint32_t offset, uint32_t* value);
RSL_STATUS _RslGetImageValue32(const RSL_NVM_IMAGE* handle, uint32_t offset, uint32_t* value);
// The image's size in bytes (2 x Size for RSL_IMAGE_WORDS).
uint32_t _RslGetImageByteSize(const RSL_NVM_IMAGE* handle);
// Frees Data with PaxFreeAllocatedMemory and clears it.
void _RslFreeNvmBuffer(RSL_NVM_IMAGE* handle);

// ---- Device NVM --------------------------------------------------------------------------------

// Reads `count` units of the device's NVM from `offset` into a new buffer: from the EEPROM
// (RSL_IMAGE_WORDS) when the offset lies inside it, else from flash bytes (RSL_IMAGE_BYTES)
// under flash ownership. A word-addressed adapter takes word offsets only. 0, 8, 101 or 103;
// the caller frees the buffer with _RslFreeNvmBuffer.
RSL_STATUS _RslReadNvmBuffer(void* adapter, uint32_t offsetType, uint32_t offset, uint32_t count,
                             RSL_NVM_IMAGE* handle);
// Whether `count` units of the device's NVM from `offset` lie inside it, as _RslReadNvmBuffer
// reads them: EEPROM words (a range that starts there must end there), or flash bytes (on a
// word-addressed adapter past both Shadow RAM banks). An offset type the read does not take
// on the adapter is left to the read to refuse.
bool _RslIsInsideDeviceNvm(void* adapter, uint32_t offsetType, uint64_t offset, uint64_t count);
// One NVM word of the device (EEPROM word, or two flash bytes beyond the EEPROM), validated as a
// pointer when asked: 0, 108 or 110.
// The value is wide enough for a validated sector pointer.
RSL_STATUS _RslReadNvmPointer(void* adapter, uint32_t offset, uint8_t validate, uint32_t* value);
RSL_STATUS _RslReadNvmPointerFromBuffer(void* adapter, const RSL_NVM_IMAGE* handle, uint32_t index,
                                        uint8_t validate, uint32_t* value);
// A raw pointer word to a word offset (a sector pointer of the 10 and 40 GbE families, bit 15
// set, counts 4 KB sectors): 0, or 110 when the pointer is not set (0x7FFF or 0xFFFF).
RSL_STATUS _RslValidateNvmPointer(void* adapter, uint32_t* value);
// Whether the adapter family of the MAC type (the 10 and 40 GbE families) has sector pointers.
bool _RslIsSectorPointerFamily(uint32_t macType);

// Resolves a location against the device or inside an image. 0; 101 for an unknown type; 107
// for a handle of an unusable kind; 108 or 110 from a pointer read; 109 when the resolved offset
// does not address a unit inside the NVM or the image (the offset has been written all the same).
RSL_STATUS _RslGetNvmLocation(void* adapter, const RSL_NVM_LOCATION* location,
                              RSL_NVM_OFFSET* offset);
RSL_STATUS _RslGetNvmLocationFromBuffer(void* adapter, const RSL_NVM_IMAGE* handle,
                                        const RSL_NVM_LOCATION* location, RSL_NVM_OFFSET* offset);

// ---- Preserve records ------------------------------------------------------------------------

struct RSL_PRESERVE_RECORD;

// Special handling of one record: (adapter handle, image handle, image record, adapter record).
// 0, 116 (skipped: image and adapter disagree), 118 (skipped: the adapter's data is unusable),
// anything else a failure.
typedef RSL_STATUS (*RSL_PRESERVE_FUNCTION)(void* adapter, RSL_NVM_IMAGE* image,
                                            const RSL_PRESERVE_RECORD* imageRecord,
                                            const RSL_PRESERVE_RECORD* adapterRecord);

struct RSL_PRESERVE_RECORD {
    RSL_NVM_LOCATION Location;
    uint32_t Size;     // words for word locations, bytes for byte locations
    uint8_t HasValue;  // 1 when Value is a literal word (EEPROM-map overwrites)
    uint16_t Value;
    uint16_t Mask;       // bits of each unit taken from the adapter
    uint32_t Id;         // the same Id names the same data in every array of one MAC type
    uint32_t Attribute;  // 1: a section's first word is a length that is not copied
    RSL_PRESERVE_FUNCTION PreserveFunction;  // none: the generic masked copy
};

// A record's location resolved like the plain location, and also refused with 109 when its data
// (Size units from the resolved offset, at least one) does not fit the NVM or the image.
RSL_STATUS _RslGetRecordLocation(void* adapter, const RSL_PRESERVE_RECORD* record,
                                 RSL_NVM_OFFSET* offset);
RSL_STATUS _RslGetRecordLocationFromBuffer(void* adapter, const RSL_NVM_IMAGE* handle,
                                           const RSL_PRESERVE_RECORD* record,
                                           RSL_NVM_OFFSET* offset);

bool _RslIsByteLocation(uint32_t locationType);  // types 6, 7
bool _RslIsWordLocation(uint32_t locationType);  // types 0-5

// Identifiers with a fixed meaning across families.
enum : uint32_t {
    RSL_ID_LAN_MAC = 1,
    RSL_ID_PORT0_MAC = 2,
    RSL_ID_ALT_MAC = 6,
    RSL_ID_PBA = 11,
    RSL_ID_VPD = 12,  // switch host: 12-20, its nine VPD areas
    RSL_ID_ISCSI = 21,
    RSL_ID_VLAN = 29,
    RSL_ID_PORT_MACS = 41,
    RSL_ID_ETRACK = 60,
    RSL_ID_FEATURE_CONFIG = 110,
    RSL_ID_ANVM_CONFIG = 111,
};

// The preserve functions the arrays name.
RSL_STATUS _RslPreserveSection(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                               const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveModule2(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                               const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveModule2DataLow(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                      const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveModuleOuiBytes(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                      const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreservePortMacAddress(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                      const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreservePhyCapability(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                     const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreservePhyMapping(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                  const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveFeatureConfig(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                     const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveAnvmConfig(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                  const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreservePba(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                           const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveIscsi(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                             const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveVPD(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                           const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveVlanConf(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveAltMacAddress(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                     const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslPreserveETrackId(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                                const RSL_PRESERVE_RECORD*);
RSL_STATUS _RslSwqPreserveVpd(void*, RSL_NVM_IMAGE*, const RSL_PRESERVE_RECORD*,
                              const RSL_PRESERVE_RECORD*);

// ---- Preservation engine -------------------------------------------------------------------

// Carries the adapter's data into an image: every image record, paired with the adapter record
// of the same Id and Size (or serving as its own without an adapter array), goes to its preserve
// function or the generic masked copy. 0, 101 for an image without data, or the status of the
// last record that failed.
RSL_STATUS _RslPreserveNvm(void* adapter, RSL_NVM_IMAGE* image,
                           const RSL_PRESERVE_RECORD* imageRecords, uint32_t imageCount,
                           const RSL_PRESERVE_RECORD* adapterRecords, uint32_t adapterCount);
// The generic masked copy of one record: the smaller of the two sizes in units (words or bytes,
// both sides alike, else 101), each side at its own location, only the image record's mask bits
// taken from the adapter. Data that either side lacks (a location not set, a size of 0) is
// skipped, except the device's MAC addresses and VPD, which must find their place: when only one
// side has them the copy fails with 6.
RSL_STATUS _RslPreserveNvmRecord(void* adapter, RSL_NVM_IMAGE* image,
                                 const RSL_PRESERVE_RECORD* imageRecord,
                                 const RSL_PRESERVE_RECORD* adapterRecord);
// The error line of the device's data that a preservation cannot read: the update does not go on
// without it.
void _RslReportUnreadable(uint32_t id, uint32_t offset);
// Device data that the device's own pointers (or the lengths beside them) place outside its NVM:
// no update can read it. With --force it is left behind with a warning and 118 (the record is
// skipped, the image keeps its own data); otherwise `failure` with the error line above and the
// line that says how the adapter is brought back.
RSL_STATUS _RslDeviceDataOutside(uint32_t id, uint32_t offset, RSL_STATUS failure);
// Device data that lies inside its NVM but does not decode as what its record names (`what`: a
// VPD that does not parse, a boot block without its signature): it cannot be carried over. After
// the caller's error line: with --force it is left behind with a warning and 118, otherwise
// `failure` with the line that says how the adapter is brought back.
RSL_STATUS _RslDeviceDataUndecodable(const char* what, RSL_STATUS failure);
// Which of the device's own records (`records`, `count` of them) have a place in its Shadow RAM,
// as its own pointers give it, that overlaps the place of another of its pointer words: the data
// there is the other's as much as theirs (rsl_image_pointers.cpp). `overlapping[i]` is set for
// each such record, none on an adapter without a Shadow RAM or one that cannot be read; the count
// of them.
uint32_t _RslFindDeviceOverlaps(void* adapter, const RSL_PRESERVE_RECORD* records, uint32_t count,
                                bool* overlapping);
// Whether a record of the array covers the EEPROM word address within the image words.
bool _RslIsEepromAddressPreserved(void* adapter, uint16_t address, const uint16_t* words,
                                  uint32_t count, const RSL_PRESERVE_RECORD* records,
                                  uint32_t recordCount);
// The coverage of the iSCSI block (its second word a length in bytes), of the part number (two
// words, or the block that 0xFAFA and a pointer name) and of the VPD (as long as it parses).
bool _RslIsPreservedOffsetIscsi(void* adapter, uint16_t address, const uint16_t* words,
                                uint32_t count, const RSL_PRESERVE_RECORD* record);
bool _RslIsPreservedOffsetPba(void* adapter, uint16_t address, const uint16_t* words,
                              uint32_t count, const RSL_PRESERVE_RECORD* record);
bool _RslIsPreservedOffsetVpd(void* adapter, uint16_t address, const uint16_t* words,
                              uint32_t count, const RSL_PRESERVE_RECORD* record);

// ---- 40 GbE helpers of the preservation ----------------------------------------------------

// The 40 GbE family's read-only words, carried from the adapter into an image just before it is
// written.
RSL_STATUS _RslFtyPreserveReadOnlyWords(void* adapter, RSL_NVM_IMAGE* image);
// The records of those words (constant data).
void _RslGetFtyReadOnlyWords(const RSL_PRESERVE_RECORD** records, uint32_t* count);
// The port a physical function (0-15) serves, from the PF-to-port table of the adapter's
// Shadow RAM (0 or 8) or of the image (0 or the accessor's status).
RSL_STATUS _RslFtyReadPfPortNumFromEeprom(void* adapter, uint32_t function, uint32_t* port);
RSL_STATUS _RslFtyReadPfPortNumFromBuffor(void* adapter, const RSL_NVM_IMAGE* image,
                                          uint32_t function, uint32_t* port);
// Writes one port address (bytes 0-3 at the record's table, 4-5 at the table after it).
RSL_STATUS _RslFtyWritePortMacAddressToImage(void* adapter, RSL_NVM_IMAGE* image,
                                             const RSL_PRESERVE_RECORD* record, uint32_t port,
                                             const uint8_t* address);

// The feature configuration of a Shadow RAM module and the ANVM configuration words that the
// metadata module (flash module 0xC) lists per feature identifier (FCID).
struct RSL_FEATURE_ENTRY {
    uint16_t Fcid;
    uint16_t Flags;   // bit 3: a 32-bit mask (two words)
    uint32_t Offset;  // Shadow RAM word
    uint32_t Mask;
};
constexpr uint32_t RSL_METADATA_MODULE = 0xC;
bool _RslCheckAnvmPreserveConditions(void* adapter, const RSL_NVM_IMAGE* image);
// Without an array: *count receives the number found. With one: at most *count are filled and
// *count receives the number filled. 0 or 109 (a field outside the module, a full array); the
// count is set in every case.
RSL_STATUS _RslGetValidMetadataFcids(void* adapter, const uint8_t* metadata, uint32_t size,
                                     uint32_t* fcids, uint32_t* count);
RSL_STATUS _RslParseNvmMetadataFeatures(void* adapter, const uint8_t* metadata, uint32_t size,
                                        RSL_FEATURE_ENTRY* entries, uint32_t* count);
// Copies the masked bits of every image entry of the FCID that the adapter has at the same
// Offset from the adapter's Shadow RAM module into the image. 0, or the last failing access.
RSL_STATUS _RslAlignFcidConfig(void* adapter, uint32_t fcid, const RSL_FEATURE_ENTRY* imageEntries,
                               uint32_t imageCount, const RSL_FEATURE_ENTRY* adapterEntries,
                               uint32_t adapterCount, const RSL_NVM_IMAGE* adapterModule,
                               RSL_NVM_IMAGE* image);

// ---- Device-configuration table ----------------------------------------------------------
//
// One row per supported MAC type and NVM structure version: what an update carries over from
// the adapter (preserve array), what a comparison ignores (exclude array), which section CRCs
// are recomputed, and the records kept in minimal-preservation mode. The rows also decide which
// adapters the update library handles at all: a MAC type without a row is unsupported. The
// first matching row wins.
struct RSL_DEVICE_CONFIG {
    uint32_t MacType;
    uint32_t NvmStructureVersion;  // 0 for families without structure versions
    const RSL_PRESERVE_RECORD* PreserveArray;
    uint32_t PreserveArraySize;
    const RSL_PRESERVE_RECORD* ExcludeArray;
    uint32_t ExcludeArraySize;
    const RSL_NVM_LOCATION* CrcCalculationArray;
    uint32_t CrcCalculationArraySize;
    const uint32_t* MinPreserveIds;
    uint32_t MinPreserveIdsSize;
};

constexpr uint32_t RSL_DEVICE_CONFIG_ROWS = 21;
extern const RSL_DEVICE_CONFIG RslDeviceConfigTable[RSL_DEVICE_CONFIG_ROWS];

struct DGN_ADAPTER_NODE;

// True when some row names the MAC type; for an adapter-list node, the MAC type of its location.
bool _RslIsSupportedMacType(uint32_t macType);
bool _RslIsSupportedDevice(DGN_ADAPTER_NODE* node);
// The 40 GbE family's MAC types (0x50001, 0x50003); for an adapter, its MAC type.
bool _RslIsFtyMacType(uint32_t macType);
bool _RslIsFtyDevice(void* adapter);
// A 40 GbE adapter whose NVM has no valid Shadow RAM bank: the family opens it in blank mode,
// and its flash then answers for no module. Its package image is taken by its own layout, and
// the whole image is written by the family's blank-mode writer.
bool _RslIsFtyWithoutValidBank(void* adapter);
// A switch host whose base module lost a module pointer or size (an update cut or ended while
// it rewrote the base module), and one whose MAC records are erased (while it rewrote module
// 18); false for every other adapter and for a flash that cannot be read (rsl_swq_recover.cpp).
bool _RslIsSwitchWithoutBaseModule(void* adapter);
bool _RslAreSwitchMacRecordsLost(void* adapter);

// The first row of the adapter's MAC type with that structure version (0: any); 0 or 101. The
// row may be null.
RSL_STATUS _RslGetDeviceConfigRecord(void* adapter, uint32_t structureVersion,
                                     const RSL_DEVICE_CONFIG** row);
// The first record with that Id in that row's preserve array: 0, the row look-up's status, or
// 101 when the row has none (the record is then not written).
RSL_STATUS _RslGetPreserveRecord(void* adapter, uint32_t structureVersion, uint32_t id,
                                 RSL_PRESERVE_RECORD* record);

// The default arrays for the image's and for the adapter's structure version; each pair of
// outputs may be null. They point into the table.
RSL_STATUS _RslGetDefaultNvmPreserveArray(void* adapter, const RSL_NVM_IMAGE* image,
                                          const RSL_PRESERVE_RECORD** imageArray,
                                          uint32_t* imageCount,
                                          const RSL_PRESERVE_RECORD** deviceArray,
                                          uint32_t* deviceCount);
RSL_STATUS _RslGetDefaultNvmExcludeArray(void* adapter, const RSL_NVM_IMAGE* image,
                                         const RSL_PRESERVE_RECORD** imageArray,
                                         uint32_t* imageCount,
                                         const RSL_PRESERVE_RECORD** deviceArray,
                                         uint32_t* deviceCount);
// The same from the minimal identifier lists; the arrays are allocated and belong to the caller
// (PaxFreeAllocatedMemory).
RSL_STATUS _RslGetMinNvmPreserveArray(void* adapter, const RSL_NVM_IMAGE* image,
                                      RSL_PRESERVE_RECORD** imageArray, uint32_t* imageCount,
                                      RSL_PRESERVE_RECORD** deviceArray, uint32_t* deviceCount);
// For each minimal Id of the row in order, the first preserve record with that Id. *count: the
// buffer's capacity in, the records copied out. 0 or 101.
RSL_STATUS _RslCopyPreserveNvmRecords(void* adapter, const RSL_DEVICE_CONFIG* row,
                                      RSL_PRESERVE_RECORD* records, uint32_t* count);

// Flags of _RslGetNvmExcludeArray.
enum : uint32_t {
    RSL_EXCLUDE_MIN_PRESERVE = 0x2,
    RSL_EXCLUDE_PRESERVE_SET = 0x4,
    RSL_EXCLUDE_EXCLUDE_SET = 0x8,
};
// The combined array used before comparisons: preserve records, the map's PRESERVE records,
// exclude records, the map's EXCLUDE records. Allocated (none for a count of 0), belongs to the
// caller. The map list may be null.
RSL_STATUS _RslGetNvmExcludeArray(void* adapter, const RSL_NVM_IMAGE* image, const RslList* map,
                                  RSL_PRESERVE_RECORD** records, uint32_t* count, uint32_t flags);
// The CRC list of the row for the image's structure version.
RSL_STATUS _RslGetDefaultCrcCalculationArray(void* adapter, const RSL_NVM_IMAGE* image,
                                             const RSL_NVM_LOCATION** locations, uint32_t* count);
// Keeps, compacted in order, the records that lie beyond the EEPROM (Shadow RAM) and are not the
// ANVM configuration. 0, 8, or a resolution failure (the count then gives the records kept).
RSL_STATUS _RslRemoveEepromOffsets(void* adapter, RSL_PRESERVE_RECORD* records, uint32_t* count);

// ---- Structure version, section CRCs, VPD offset ---------------------------------------------

// Recomputes the CRC-8 byte after each listed section of the image: 0 or the first failure.
RSL_STATUS _RslCalculateNvmCrc(void* adapter, RSL_NVM_IMAGE* image,
                               const RSL_NVM_LOCATION* locations, uint32_t count);
// The CRC-8 of the section checks: polynomial 0x07, initial 0, no reflection, no final XOR.
uint8_t _RslCrc8(const uint8_t* data, uint32_t length, uint8_t crc);
// Structure versions: 40 GbE word 0x2B, switch host big-endian bytes 0x58-0x5B; 102 for MAC types
// without them; 8 on an adapter read failure.
RSL_STATUS _RslGetNvmStruct(void* adapter, uint32_t* version);
RSL_STATUS _RslGetNvmStructFromBuffer(void* adapter, const RSL_NVM_IMAGE* image, uint32_t* version);
// 0 when the table has rows for the image's and the adapter's versions; 21 when not; 8, an
// accessor failure, or 102 for MAC types without versions.
RSL_STATUS _RslValidateNvmStructureVersion(void* adapter, const RSL_NVM_IMAGE* image);
// The VPD offset of an area: a word offset, a byte offset on the switch host. A switch-host area
// whose pointer is not set answers 0 without writing the offset.
RSL_STATUS _RslGetVpdOffset(void* adapter, uint32_t area, RSL_NVM_OFFSET* offset);
RSL_STATUS _RslGetVpdOffsetFromBuffer(void* adapter, const RSL_NVM_IMAGE* image, uint32_t area,
                                      RSL_NVM_OFFSET* offset);
RSL_STATUS _RslSwqGetVpdOffset(void* adapter, uint32_t recordId, RSL_NVM_OFFSET* offset);
RSL_STATUS _RslSwqGetVpdOffsetFromBuffer(void* adapter, const RSL_NVM_IMAGE* image,
                                         uint32_t recordId, RSL_NVM_OFFSET* offset);
uint32_t _RslGetVpdAreaCount(void* adapter);     // 9 on the switch host, 1 otherwise
uint32_t _RslGetVpdAreaRecordId(uint32_t area);  // 12 + area for 0-8, else 0
// The size in bytes of the VPD preserve record (Id 12).
RSL_STATUS _RslGetMaxVpdSize(void* adapter, uint32_t* size);
