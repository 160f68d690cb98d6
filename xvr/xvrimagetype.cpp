// Image types, type lists, names and version words.
#include "xvr/xvrimagetype.h"

#include <cstring>
#include <initializer_list>

#include "pax/src/paxstatus.h"
#include "xvr/xvrflb.h"
#include "xvr/xvrstatus.h"

const XvrImageTypeInfo XvrImageTypes[XVR_TYPE_COUNT] = {
    {XVR_TYPE_NONE, {nullptr, nullptr}, nullptr, "Invalid", 0, XVR_NO_SLOT},
    {XVR_TYPE_PXE, {"pxe", nullptr}, "PXE", "PXE", 0x3, 2},
    {XVR_TYPE_CLP, {"clp", nullptr}, "CLP", "Setup", 0x40, 0},
    {XVR_TYPE_ISCSI, {"iscsi", nullptr}, "iSCSI", "iSCSI", 0x10, 1},
    {XVR_TYPE_ISCSI_SETUP, {nullptr, nullptr}, nullptr, "iSCSI Setup", 0x10000, 11},
    {XVR_TYPE_FCOE, {"fcoe", nullptr}, "FCoE", "FCoE", 0x20, 4},
    {XVR_TYPE_EFI32, {"efi32", nullptr}, "EFI32", "UEFI32", 0x200, 7},
    {XVR_TYPE_EFI, {"efi", "efix64"}, "EFI", "UEFIx64", 0x8, 3},
    {XVR_TYPE_EFI64, {"efi64", nullptr}, "EFI64", "UEFI64", 0x400, 8},
    {XVR_TYPE_CIVD, {"civd", nullptr}, nullptr, "CIVD", 0x1000, XVR_NO_SLOT},
    {XVR_TYPE_COMBO, {"combo", nullptr}, nullptr, "Combo Rules", 0x100, XVR_NO_SLOT},
    {XVR_TYPE_OCD, {"ocd", nullptr}, "OCD", "OCD", 0x2000, 9},
    {XVR_TYPE_NVM, {nullptr, nullptr}, "NVM", "NVM", 0x4002, XVR_NO_SLOT},
    {XVR_TYPE_CLP_LOADER, {"clploader", nullptr}, "CLP_LOADER", "Clp-Loader", 0x8000, 10},
    {XVR_TYPE_40G, {"40G", nullptr}, nullptr, "40G Interface", 0x20000, 12},
    {XVR_TYPE_10G, {"10G", nullptr}, nullptr, "Shared 10G", 0x40000, 13},
    {XVR_TYPE_1G, {"1G", nullptr}, nullptr, "Shared 1G", 0x80000, 14},
    {XVR_TYPE_EFI_FCOE, {"efcoe", nullptr}, "EFI_FCoE", "UEFI FCoE", 0x100000, 15},
    {XVR_TYPE_SIGNATURE,
     {"signature", nullptr},
     "Signature",
     "Signed NVM Head",
     0x200001,
     XVR_NO_SLOT},
    {XVR_TYPE_FCODE, {"fcode", nullptr}, nullptr, "QRT Fcode", 0x80, 16},
    {XVR_TYPE_PHY_NVM, {nullptr, nullptr}, nullptr, "PHY NVM", 0x400000, XVR_NO_SLOT},
    {XVR_TYPE_VPD_DATA, {nullptr, nullptr}, nullptr, "Vpd data", 0x800000, XVR_NO_SLOT},
};

const XvrMaskTypeRow XvrMaskTypeRows[XVR_MASK_TYPE_ROW_COUNT] = {
    {0x3, 1},      {0x40, 2},      {0x10, 3},      {0x20, 5},      {0x200, 6},
    {0x8, 7},      {0x400, 8},     {0x2000, 11},   {0x4000, 12},   {0x4001, 12},
    {0x4002, 12},  {0x8000, 13},   {0x10000, 4},   {0x20000, 14},  {0x40000, 15},
    {0x80000, 16}, {0x100000, 17}, {0x200000, 18}, {0x200001, 18}, {0x80, 19},
};

const XvrMaskName XvrMaskNames[XVR_MASK_NAME_COUNT] = {
    {0x3, "PXE"},      {0x10, "iSCSI"},   {0x20, "FCoE"}, {0x2000, "OCD"},   {0x8, "UEFI"},
    {0x400, "UEFI64"}, {0x200, "UEFI32"}, {0x40, "CLP"},  {0x80, "NETBOOT"},
};

// ---- Type lists ---------------------------------------------------------------------------------

namespace {

// The types two lists are compared on.
constexpr XVR_IMAGE_TYPE kComparedTypes[] = {1, 2, 3, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 19};

XVR_IMAGE_TYPE_LIST ListOf(std::initializer_list<XVR_IMAGE_TYPE> types) {
    XVR_IMAGE_TYPE_LIST list = {};
    uint32_t n = 0;
    for (XVR_IMAGE_TYPE type : types) list.Types[n++] = type;
    return list;
}

void Add(XVR_IMAGE_TYPE type, XVR_IMAGE_TYPE_LIST* list) {
    XvrAddImageTypeToList(type, list);
}

}  // namespace

PaxStatus XvrInitTypeList(XVR_IMAGE_TYPE type, XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *list = {};
    list->Types[0] = type;
    return PAX_SUCCESS;
}

uint32_t XvrTypeListCount(const XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr) return 0;
    uint32_t n = 0;
    while (n < XVR_TYPE_LIST_ROOM && list->Types[n] != 0) ++n;
    return n;
}

bool XvrTypeListHas(XVR_IMAGE_TYPE type, const XVR_IMAGE_TYPE_LIST* list) {
    const uint32_t n = XvrTypeListCount(list);
    for (uint32_t i = 0; i < n; ++i) {
        if (list->Types[i] == type) return true;
    }
    return false;
}

PaxStatus XvrAddImageTypeToList(XVR_IMAGE_TYPE type, XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr || type == 0) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrTypeListHas(type, list)) return PAX_SUCCESS;
    const uint32_t n = XvrTypeListCount(list);
    if (n >= XVR_TYPE_LIST_ROOM) return XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
    list->Types[n] = type;
    list->Types[n + 1] = 0;
    return PAX_SUCCESS;
}

bool XvrIsTypeListEmpty(const XVR_IMAGE_TYPE_LIST* list) {
    return list == nullptr || list->Types[0] == 0;
}

bool XvrTypeListsEqual(const XVR_IMAGE_TYPE_LIST* a, const XVR_IMAGE_TYPE_LIST* b) {
    for (XVR_IMAGE_TYPE type : kComparedTypes) {
        if (XvrTypeListHas(type, a) != XvrTypeListHas(type, b)) return false;
    }
    return true;
}

bool XvrTypeListContainsAll(const XVR_IMAGE_TYPE_LIST* a, const XVR_IMAGE_TYPE_LIST* b) {
    const uint32_t n = XvrTypeListCount(a);
    for (uint32_t i = 0; i < n; ++i) {
        const XVR_IMAGE_TYPE type = a->Types[i];
        if (XvrTypeListHas(type, b)) continue;
        if (type == XVR_TYPE_CLP && XvrTypeListHas(XVR_TYPE_CLP_LOADER, b)) continue;
        return false;
    }
    return true;
}

PaxStatus XvrTypeListSetAdd(XVR_IMAGE_TYPE_LIST* set, uint32_t* count, uint32_t capacity,
                            const XVR_IMAGE_TYPE_LIST* list, const XVR_IMAGE_TYPE_LIST* other,
                            uint32_t otherCount, bool* added) {
    if (added != nullptr) *added = false;
    if (set == nullptr || count == nullptr || list == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    for (uint32_t i = 0; other != nullptr && i < otherCount; ++i) {
        if (XvrTypeListsEqual(&other[i], list)) return PAX_SUCCESS;
    }
    for (uint32_t i = 0; i < *count; ++i) {
        if (XvrTypeListsEqual(&set[i], list)) return PAX_SUCCESS;
    }
    if (*count >= capacity) return XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
    set[(*count)++] = *list;
    if (added != nullptr) *added = true;
    return PAX_SUCCESS;
}

uint32_t XvrTypeToKey(XVR_IMAGE_TYPE type) {
    return type > 0 && type < XVR_TYPE_COUNT ? XvrImageTypes[type].Key : 0;
}

XVR_IMAGE_TYPE XvrKeyToType(uint32_t key, uint32_t keyHigh) {
    if (keyHigh != 0) return XVR_TYPE_NONE;
    for (const XvrFlbTypeKey& row : XvrFlbTypeKeys) {
        if (row.Key == key) return row.Type;
    }
    return XVR_TYPE_NONE;
}

PaxStatus XvrTypeListToMask(const XVR_IMAGE_TYPE_LIST* list, uint32_t* mask, uint32_t* maskHigh) {
    if (list == nullptr || mask == nullptr || maskHigh == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t bits = 0;
    const uint32_t n = XvrTypeListCount(list);
    for (uint32_t i = 0; i < n; ++i) bits |= XvrTypeToKey(list->Types[i]);
    *mask = bits;
    *maskHigh = 0;
    return PAX_SUCCESS;
}

PaxStatus XvrNormalizeTypeList(uint32_t layout, XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const XVR_IMAGE_TYPE_LIST source = *list;
    *list = {};
    const uint32_t n = XvrTypeListCount(&source);
    for (uint32_t i = 0; i < n; ++i) {
        const XVR_IMAGE_TYPE type = source.Types[i];
        if (layout == XVR_LAYOUT_PLAIN) {
            if (type == XVR_TYPE_CLP_LOADER)
                Add(XVR_TYPE_CLP, list);
            else if (type != XVR_TYPE_ISCSI_SETUP && type != XVR_TYPE_40G)
                Add(type, list);
        } else if (type == XVR_TYPE_CLP) {
            Add(XVR_TYPE_CLP_LOADER, list);
            Add(XVR_TYPE_40G, list);
        } else if (type == XVR_TYPE_ISCSI) {
            Add(XVR_TYPE_ISCSI, list);
            Add(XVR_TYPE_ISCSI_SETUP, list);
            Add(XVR_TYPE_40G, list);
        } else {
            Add(type, list);
        }
    }
    return PAX_SUCCESS;
}

PaxStatus XvrMaskToTypeList(uint32_t layout, uint32_t mask, uint32_t maskHigh,
                            XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *list = {};
    if (maskHigh == 0) {
        for (const XvrMaskTypeRow& row : XvrMaskTypeRows) {
            if ((mask & row.Key) == row.Key) Add(row.Type, list);
        }
    }
    return XvrNormalizeTypeList(layout, list);
}

bool XvrIsSingleEfiList(const XVR_IMAGE_TYPE_LIST* list) {
    if (XvrTypeListCount(list) != 1) return false;
    const XVR_IMAGE_TYPE type = list->Types[0];
    return type == XVR_TYPE_EFI32 || type == XVR_TYPE_EFI || type == XVR_TYPE_EFI64;
}

bool XvrIsMultiImageList(const XVR_IMAGE_TYPE_LIST* list) {
    static const XVR_IMAGE_TYPE_LIST kSingles[] = {
        ListOf({}),   ListOf({1}),    ListOf({2}),     ListOf({13}),       ListOf({3}),
        ListOf({17}), ListOf({5}),    ListOf({6}),     ListOf({7}),        ListOf({8}),
        ListOf({11}), ListOf({3, 2}), ListOf({3, 13}), ListOf({3, 4, 14}), ListOf({13, 2}),
    };
    if (list == nullptr) return false;
    for (const XVR_IMAGE_TYPE_LIST& single : kSingles) {
        if (XvrTypeListsEqual(&single, list)) return false;
    }
    return true;
}

bool XvrIsExtendedMultiImageList(const XVR_IMAGE_TYPE_LIST* list) {
    static const XVR_IMAGE_TYPE_LIST kMore[] = {
        ListOf({1, 7}),
        ListOf({3, 2, 7}),
        ListOf({3, 13, 7}),
        ListOf({3, 7}),
        ListOf({3, 4, 14, 7}),
        ListOf({3, 4, 14, 2, 7}),
        ListOf({3, 4, 14, 13, 7}),
        ListOf({3, 4, 14, 13}),
    };
    if (!XvrIsMultiImageList(list)) return false;
    for (const XVR_IMAGE_TYPE_LIST& more : kMore) {
        if (XvrTypeListsEqual(&more, list)) return false;
    }
    return true;
}

PaxStatus XvrAddClpForListEx(XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrTypeListHas(XVR_TYPE_CLP, list)) return PAX_SUCCESS;
    if (XvrTypeListHas(XVR_TYPE_EFI_FCOE, list)) Add(XVR_TYPE_EFI, list);
    const uint32_t legacy = uint32_t(XvrTypeListHas(XVR_TYPE_ISCSI, list)) +
                            uint32_t(XvrTypeListHas(XVR_TYPE_PXE, list)) +
                            uint32_t(XvrTypeListHas(XVR_TYPE_FCOE, list));
    if (XvrTypeListHas(XVR_TYPE_OCD, list) || legacy >= 2) Add(XVR_TYPE_CLP, list);
    return PAX_SUCCESS;
}

uint32_t XvrAddClpForMask(uint32_t mask) {
    constexpr uint32_t kClp = 0x40, kIscsi = 0x10, kPxe = 0x3, kFcoe = 0x20;
    const bool pxeAndFcoe = (mask & kPxe) != 0 && (mask & kFcoe) != 0;
    if ((mask & kClp) == 0 && ((mask & kIscsi) != 0 || pxeAndFcoe)) mask |= kClp;
    return mask;
}

// ---- Names --------------------------------------------------------------------------------------

namespace {

bool SameNoCase(const char* a, const char* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return b[length] == 0;
}

// The type of a name of `length` characters (not zero-ended).
XVR_IMAGE_TYPE TypeOfName(const char* name, uint32_t length) {
    for (const XvrImageTypeInfo& row : XvrImageTypes) {
        for (const char* config : row.ConfigNames) {
            if (config != nullptr && SameNoCase(name, config, length)) return row.Type;
        }
    }
    return XVR_TYPE_NONE;
}

}  // namespace

PaxStatus XvrParseImageTypeName(const char* text, XVR_IMAGE_TYPE* type) {
    if (text == nullptr || type == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const size_t length = strnlen(text, XVR_TYPE_NAME_LOOK + 1);
    if (length > XVR_TYPE_NAME_LOOK) return XvrStatus(XVR_BAD_PARAMETER);
    const XVR_IMAGE_TYPE found = TypeOfName(text, uint32_t(length));
    if (found == XVR_TYPE_NONE) return XvrStatus(XVR_BAD_PARAMETER);
    *type = found;
    return PAX_SUCCESS;
}

PaxStatus XvrParseImageTypeList(const char* text, XVR_IMAGE_TYPE_LIST* list) {
    if (text == nullptr || list == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const char* name = text;
    while (true) {
        const char* end = name;
        while (*end != 0 && *end != '+') ++end;
        const uint32_t length = uint32_t(end - name);
        const XVR_IMAGE_TYPE type =
            length <= XVR_TYPE_LIST_NAME_MAX ? TypeOfName(name, length) : XVR_TYPE_NONE;
        if (type == XVR_TYPE_NONE) return XvrStatus(XVR_BAD_PARAMETER);
        PaxStatus status = XvrAddImageTypeToList(type, list);
        if (status != PAX_SUCCESS) return status;
        if (*end == 0) return PAX_SUCCESS;
        name = end + 1;
    }
}

namespace {

// Joins the names; *needed gets the characters with the zero. Writes only when they fit.
template <typename Names>
PaxStatus Join(Names names, char* text, uint32_t room, uint32_t* needed) {
    uint32_t length = 0;
    bool any = false;
    names([&](const char* name) {
        length += uint32_t(std::strlen(name)) + (any ? 1 : 0);
        any = true;
    });
    *needed = any ? length + 1 : 0;
    if (!any) {
        if (text != nullptr && room > 0) text[0] = 0;
        return PAX_SUCCESS;
    }
    if (text == nullptr || room < length + 1) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t at = 0;
    names([&](const char* name) {
        if (at > 0) text[at++] = '+';
        const size_t n = std::strlen(name);
        std::memcpy(text + at, name, n);
        at += uint32_t(n);
    });
    text[at] = 0;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus XvrFormatImageTypeList(const XVR_IMAGE_TYPE_LIST* list, char* text, uint32_t* length) {
    if (list == nullptr || length == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const uint32_t n = XvrTypeListCount(list);
    uint32_t needed = 0;
    PaxStatus status = Join(
        [&](auto&& visit) {
            for (uint32_t i = 0; i < n; ++i) {
                const XVR_IMAGE_TYPE type = list->Types[i];
                if (type < XVR_TYPE_COUNT && XvrImageTypes[type].DisplayName != nullptr)
                    visit(XvrImageTypes[type].DisplayName);
            }
        },
        text, *length, &needed);
    *length = needed;
    return status;
}

PaxStatus XvrFormatComponentMask(uint32_t mask, char* text, uint32_t size) {
    uint32_t needed = 0;
    return Join(
        [&](auto&& visit) {
            for (const XvrMaskName& row : XvrMaskNames) {
                if ((mask & row.Bits) == row.Bits) visit(row.Name);
            }
        },
        text, size, &needed);
}

uint32_t XvrComponentMaskTextLength(uint32_t mask) {
    uint32_t needed = 0;
    Join(
        [&](auto&& visit) {
            for (const XvrMaskName& row : XvrMaskNames) {
                if ((mask & row.Bits) == row.Bits) visit(row.Name);
            }
        },
        nullptr, 0, &needed);
    return needed == 0 ? 0 : needed - 1;
}

// ---- Versions -----------------------------------------------------------------------------------

bool XvrIsOromVersionSet(const XVR_OROM_VERSIONS* versions, uint32_t slot) {
    if (versions == nullptr || slot >= XVR_VERSION_SLOTS) return false;
    const uint8_t* v = versions->Slot[slot];
    return (v[0] | v[1] | v[2] | v[3]) != 0;
}

void XvrSplitVersionWord(uint16_t word, uint8_t slot[4]) {
    if (slot == nullptr) return;
    slot[0] = uint8_t(word >> 12);
    slot[1] = uint8_t((word >> 8) & 0xF);
    slot[2] = uint8_t(word);
}

PaxStatus XvrPackVersionWord(const uint8_t slot[4], uint16_t* word) {
    if (slot == nullptr || word == nullptr || slot[0] > 15 || slot[1] > 15)
        return XvrStatus(XVR_BAD_PARAMETER);
    *word = uint16_t(slot[0] << 12 | slot[1] << 8 | slot[2]);
    return PAX_SUCCESS;
}

bool XvrCopyVersionIfBothSet(const uint8_t a[4], uint8_t b[4]) {
    if (a == nullptr || b == nullptr) return false;
    if ((a[0] | a[1] | a[2]) == 0 || (b[0] | b[1] | b[2]) == 0) return false;
    std::memcpy(b, a, 4);
    return true;
}
