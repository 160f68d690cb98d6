// Image types: the one set of numbers by which option-ROM components, FLB records and
// configuration texts name boot images, with their configuration and display names, the bit each
// type sets in a component mask and the version slot it fills; the type lists and the operations
// of the combination rules on them; and the version record with its version words.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

// ---- Types --------------------------------------------------------------------------------------

enum : uint32_t {
    XVR_TYPE_NONE = 0,
    XVR_TYPE_PXE = 1,
    XVR_TYPE_CLP = 2,
    XVR_TYPE_ISCSI = 3,
    XVR_TYPE_ISCSI_SETUP = 4,
    XVR_TYPE_FCOE = 5,
    XVR_TYPE_EFI32 = 6,
    XVR_TYPE_EFI = 7,  // the first EFI driver for x64
    XVR_TYPE_EFI64 = 8,
    XVR_TYPE_CIVD = 9,
    XVR_TYPE_COMBO = 10,
    XVR_TYPE_OCD = 11,
    XVR_TYPE_NVM = 12,
    XVR_TYPE_CLP_LOADER = 13,
    XVR_TYPE_40G = 14,
    XVR_TYPE_10G = 15,
    XVR_TYPE_1G = 16,
    XVR_TYPE_EFI_FCOE = 17,  // the second EFI driver for x64
    XVR_TYPE_SIGNATURE = 18,
    XVR_TYPE_FCODE = 19,
    XVR_TYPE_PHY_NVM = 20,
    XVR_TYPE_VPD_DATA = 21,
};
typedef uint32_t XVR_IMAGE_TYPE;
constexpr uint32_t XVR_TYPE_COUNT = 22;  // 0 to 21

constexpr uint32_t XVR_NO_SLOT = 17;

// One row per type number (the row of type n is row n).
struct XvrImageTypeInfo {
    XVR_IMAGE_TYPE Type;
    const char* ConfigNames[2];  // matched without regard to case; null when none
    const char* DisplayName;     // null when none
    const char* RecordName;      // what the FLB record writer puts in the name field
    uint32_t Key;                // the written key, also the type's component-mask bits
    uint32_t Slot;               // version slot, XVR_NO_SLOT for none
};
extern const XvrImageTypeInfo XvrImageTypes[XVR_TYPE_COUNT];

// The types as the mask reader takes them: each row's key bits all set in the mask add its type.
struct XvrMaskTypeRow {
    uint32_t Key;
    XVR_IMAGE_TYPE Type;
};
constexpr uint32_t XVR_MASK_TYPE_ROW_COUNT = 20;
extern const XvrMaskTypeRow XvrMaskTypeRows[XVR_MASK_TYPE_ROW_COUNT];

// The names of a component mask: a row applies when all its bits are set.
struct XvrMaskName {
    uint32_t Bits;
    const char* Name;
};
constexpr uint32_t XVR_MASK_NAME_COUNT = 9;
extern const XvrMaskName XvrMaskNames[XVR_MASK_NAME_COUNT];
constexpr uint32_t XVR_MASK_TEXT_SIZE = 64;  // every name, the "+" between them and the zero

// ---- Type lists ---------------------------------------------------------------------------------

constexpr uint32_t XVR_TYPE_LIST_SLOTS = 22;
constexpr uint32_t XVR_TYPE_LIST_ROOM = 21;
// Types in order of addition, a 0 after the last.
struct XVR_IMAGE_TYPE_LIST {
    uint32_t Types[XVR_TYPE_LIST_SLOTS];
};

// The list becomes the one type (empty for type 0); "Bad parameter" for no list.
PaxStatus XvrInitTypeList(XVR_IMAGE_TYPE type, XVR_IMAGE_TYPE_LIST* list);
// Appends the type unless it is listed already: "Bad parameter" for no list or type 0, "Flash
// firmware image too big" when the list holds 21 types and this is not one of them.
PaxStatus XvrAddImageTypeToList(XVR_IMAGE_TYPE type, XVR_IMAGE_TYPE_LIST* list);
bool XvrTypeListHas(XVR_IMAGE_TYPE type, const XVR_IMAGE_TYPE_LIST* list);
bool XvrIsTypeListEmpty(const XVR_IMAGE_TYPE_LIST* list);
uint32_t XvrTypeListCount(const XVR_IMAGE_TYPE_LIST* list);
// Equal when both agree on the presence of each of the types 1, 2, 3, 5, 6, 7, 8, 11, 12, 13,
// 14, 15, 16, 17 and 19.
bool XvrTypeListsEqual(const XVR_IMAGE_TYPE_LIST* a, const XVR_IMAGE_TYPE_LIST* b);
// Every type of a is in b; a CLP (2) in a also counts as present when b holds the CLP loader.
bool XvrTypeListContainsAll(const XVR_IMAGE_TYPE_LIST* a, const XVR_IMAGE_TYPE_LIST* b);
// Appends the list to the set (count lists, room for capacity) unless it equals a list of the
// other set (when given) or of the set; *added tells (may be null). "Flash firmware image too
// big" when it would be added to a full set.
PaxStatus XvrTypeListSetAdd(XVR_IMAGE_TYPE_LIST* set, uint32_t* count, uint32_t capacity,
                            const XVR_IMAGE_TYPE_LIST* list, const XVR_IMAGE_TYPE_LIST* other,
                            uint32_t otherCount, bool* added);

uint32_t XvrTypeToKey(XVR_IMAGE_TYPE type);                   // 0 for other numbers
XVR_IMAGE_TYPE XvrKeyToType(uint32_t key, uint32_t keyHigh);  // 0 when not in the key table
// The OR of the keys of the list's types; the high word is 0.
PaxStatus XvrTypeListToMask(const XVR_IMAGE_TYPE_LIST* list, uint32_t* mask, uint32_t* maskHigh);

// Layouts of a built option ROM.
enum : uint32_t {
    XVR_LAYOUT_PLAIN = 0,
    XVR_LAYOUT_COMPOSITE = 1,  // with a CLP loader
};
// Rebuilds the list in order for the layout: plain turns the CLP loader into CLP and drops the
// iSCSI setup and 40 GbE interface images; composite turns CLP into the loader and the 40 GbE
// interface, and iSCSI into iSCSI, its setup image and the 40 GbE interface.
PaxStatus XvrNormalizeTypeList(uint32_t layout, XVR_IMAGE_TYPE_LIST* list);
// The types whose key bits are all set in the mask, normalized for the layout.
PaxStatus XvrMaskToTypeList(uint32_t layout, uint32_t mask, uint32_t maskHigh,
                            XVR_IMAGE_TYPE_LIST* list);
bool XvrIsSingleEfiList(const XVR_IMAGE_TYPE_LIST* list);
// False for the lists of one boot image (and the CLP or setup images that carry it), true for
// every other combination.
bool XvrIsMultiImageList(const XVR_IMAGE_TYPE_LIST* list);
bool XvrIsExtendedMultiImageList(const XVR_IMAGE_TYPE_LIST* list);
// The CLP rules: a list without CLP gets EFI x64 beside EFI FCoE, and CLP beside OCD or two of
// iSCSI, PXE and FCoE; the mask form sets CLP beside iSCSI or PXE with FCoE.
PaxStatus XvrAddClpForListEx(XVR_IMAGE_TYPE_LIST* list);
uint32_t XvrAddClpForMask(uint32_t mask);

// ---- Names --------------------------------------------------------------------------------------

constexpr uint32_t XVR_TYPE_NAME_LOOK = 499;     // characters of a name looked at
constexpr uint32_t XVR_TYPE_LIST_NAME_MAX = 11;  // characters of one name in a list text

// "Bad parameter" for an unknown name.
PaxStatus XvrParseImageTypeName(const char* text, XVR_IMAGE_TYPE* type);
// Names joined by "+", each added to the list.
PaxStatus XvrParseImageTypeList(const char* text, XVR_IMAGE_TYPE_LIST* list);
// The display names joined by "+" (types without one are skipped). *length: the room in, the
// characters written with the zero out (0 for an empty list). A text that does not fit is
// "Bad parameter" with the room it needs in *length and nothing written.
PaxStatus XvrFormatImageTypeList(const XVR_IMAGE_TYPE_LIST* list, char* text, uint32_t* length);
// The names of the mask rows that apply, joined by "+"; "Bad parameter" when they do not fit.
PaxStatus XvrFormatComponentMask(uint32_t mask, char* text, uint32_t size);
uint32_t XvrComponentMaskTextLength(uint32_t mask);

// ---- Versions -----------------------------------------------------------------------------------

constexpr uint32_t XVR_VERSION_SLOTS = 17;
// Four bytes per slot (major, minor, build, patch), by the slots of the type table.
struct XVR_OROM_VERSIONS {
    uint8_t Slot[XVR_VERSION_SLOTS][4];
};
static_assert(sizeof(XVR_OROM_VERSIONS) == 68);

bool XvrIsOromVersionSet(const XVR_OROM_VERSIONS* versions, uint32_t slot);
// A version word: major in bits 12 to 15, minor in bits 8 to 11, build in bits 0 to 7.
void XvrSplitVersionWord(uint16_t word, uint8_t slot[4]);
PaxStatus XvrPackVersionWord(const uint8_t slot[4], uint16_t* word);
// Copies a into b and answers true when both have a non-zero major, minor or build.
bool XvrCopyVersionIfBothSet(const uint8_t a[4], uint8_t b[4]);
