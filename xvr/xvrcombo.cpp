// Combination rules and option-ROM building from an FLB file.
#include "xvr/xvrcombo.h"

#include <cstddef>
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxbytes.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"

// Decides which image combinations an FLB file allows for a device, builds an option ROM from one
// of them, and cuts a full option ROM down to requested parts. Building checks the caller's list
// against the allowed ones, completes it with companion images, copies the images in a fixed
// order, links them through directories, and then patches ids and checksum before a signature
// block goes on the end. The steps depend on that order, because directories need final offsets
// and the checksum needs final bytes. XvrFilterOptionRom stands apart: it walks an existing ROM
// and relinks the images it copies.
#define XVR_ROW_7132(id)        \
    {                           \
        id, {0xFFFF, 0xFFFF}, { \
            7, 1, 3, 2, 0       \
        }                       \
    }
// Combinations offered beside those of the file's own rules. A device id of 0xFFFF fits any
// device, a type list ends at 0, and the row with device id 0 ends the table, so new rows belong
// ahead of it.
const XvrBuiltInCombination XvrBuiltInCombinations[XVR_BUILT_IN_COMBINATION_COUNT] = {
    {0xFFFF, {0xFFFF, 0xFFFF}, {7, 1, 0}},
    {0xFFFF, {0xFFFF, 0xFFFF}, {7, 3, 0}},
    {0xFFFF, {0xFFFF, 0xFFFF}, {3, 2, 0}},
    {0xFFFF, {0xFFFF, 0xFFFF}, {7, 3, 2, 0}},
    XVR_ROW_7132(0x1572),
    XVR_ROW_7132(0x1580),
    XVR_ROW_7132(0x1581),
    XVR_ROW_7132(0x1582),
    XVR_ROW_7132(0x1583),
    XVR_ROW_7132(0x1584),
    XVR_ROW_7132(0x1585),
    XVR_ROW_7132(0x1586),
    XVR_ROW_7132(0x1587),
    XVR_ROW_7132(0x1588),
    XVR_ROW_7132(0x1589),
    XVR_ROW_7132(0x37CE),
    XVR_ROW_7132(0x37CF),
    XVR_ROW_7132(0x37D0),
    XVR_ROW_7132(0x37D1),
    XVR_ROW_7132(0x37D2),
    XVR_ROW_7132(0x37D3),
    XVR_ROW_7132(0x374C),
    {0xFFFF, {0xFFFF, 0xFFFF}, {7, 17, 0}},
    {0, {0, 0}, {0}},
};
#undef XVR_ROW_7132

// The sequence here is the sequence in which images are copied into the ROM. A listed type that is
// missing from the chosen order gets no entry and is not placed.
const XVR_IMAGE_TYPE XvrOromOrderPlain[XVR_OROM_ORDER_PLAIN_COUNT] = {2, 1, 3, 5,  11,
                                                                      7, 8, 6, 17, 19};
// Differs from the plain order by lacking type 2 and adding 13, 4, 14, 15 and 16, so the choice of
// layout also decides which types can be placed.
const XVR_IMAGE_TYPE XvrOromOrderComposite[XVR_OROM_ORDER_COMPOSITE_COUNT] = {
    13, 1, 4, 3, 5, 11, 14, 15, 16, 7, 8, 6, 17, 19};

namespace {

// One walk over the records of an FLB buffer.
struct Records {
    const uint8_t* buffer;
    uint32_t size;
    uint32_t offset = 0;

    // at() and available() are meaningful while offset is within size; available() would wrap past
    // the end.
    const uint8_t* at() const { return buffer + offset; }
    uint32_t available() const { return size - offset; }
    // The offset test comes first, which keeps available() from wrapping. Call this before reading
    // a record or stepping on with next().
    bool valid() const { return offset < size && XvrIsFlbRecord(at(), available()); }
    void next() { offset += XvrFlbRecordLength(at(), available()); }
    uint32_t type() const { return XvrFlbRecordType(at(), available()); }
    // Revisions are left out of the match, so a record for one revision of a device counts for all
    // of them.
    bool appliesTo(const XVR_DEVICE_ID* id) const {
        return XvrFlbRecordAppliesToAnyRevision(id, at(), available());
    }
};

Records Walk(const void* flb, uint32_t size) {
    return Records{static_cast<const uint8_t*>(flb), size};
}

bool StartsWithRecord(const void* flb, uint32_t size) {
    return XvrGetImageKind(flb, size) == XVR_IMAGE_KIND_FLB;
}

XVR_IMAGE_TYPE_LIST ListOfRow(const XvrBuiltInCombination& row) {
    XVR_IMAGE_TYPE_LIST list = {};
    for (XVR_IMAGE_TYPE type : row.Types) {
        // A 0 ends a short row; a row that fills the array ends with the array.
        if (type == 0) break;
        XvrAddImageTypeToList(type, &list);
    }
    return list;
}

}  // namespace

// The answer depends on the device as well as the file: a loader record for another adapter does
// not count, so one file can give two devices different layouts. A null file gives false.
bool XvrFlbNeedsLoaderLayout(const XVR_DEVICE_ID* id, const void* flb, uint32_t size) {
    for (Records r = Walk(flb, size); flb != nullptr && r.valid(); r.next()) {
        const uint32_t type = r.type();
        if ((type == XVR_TYPE_40G || type == XVR_TYPE_CLP_LOADER || type == XVR_TYPE_ISCSI_SETUP) &&
            r.appliesTo(id))
            return true;
    }
    return false;
}

// The same question asked of a list instead of a file. XvrIsComboImageSupported uses it on the
// request, while the build picks its layout from the file.
bool XvrListNeedsLoaderLayout(const XVR_IMAGE_TYPE_LIST* list) {
    return XvrTypeListHas(XVR_TYPE_40G, list) || XvrTypeListHas(XVR_TYPE_CLP_LOADER, list) ||
           XvrTypeListHas(XVR_TYPE_ISCSI_SETUP, list);
}

PaxStatus XvrAddClpForList(XVR_IMAGE_TYPE_LIST* list) {
    if (list == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrTypeListHas(XVR_TYPE_CLP, list)) return PAX_SUCCESS;
    // iSCSI needs CLP even alone, PXE and FCoE need it just as a pair: {PXE} stays as it is, {PXE,
    // FCoE} gains CLP.
    if (XvrTypeListHas(XVR_TYPE_ISCSI, list) ||
        (XvrTypeListHas(XVR_TYPE_PXE, list) && XvrTypeListHas(XVR_TYPE_FCOE, list)))
        return XvrAddImageTypeToList(XVR_TYPE_CLP, list);
    return PAX_SUCCESS;
}

PaxStatus XvrGetFlbImageTypes(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                              XVR_IMAGE_TYPE_LIST* list) {
    if (id == nullptr || flb == nullptr || list == nullptr || id->VendorId != PAX_VENDOR_ID)
        return XvrStatus(XVR_BAD_PARAMETER);
    // The list is cleared after this check, so a file of the wrong format leaves the caller's list
    // as it was.
    if (!StartsWithRecord(flb, size)) return XvrStatus(XVR_INVALID_FLB_FORMAT);
    *list = {};
    for (Records r = Walk(flb, size); r.valid(); r.next()) {
        // A record of another vendor ends the whole walk, whereas one that is no image or is for
        // another device is merely passed over.
        if (PaxLoad16(r.at() + offsetof(XVR_FLB_HEADER, Vendor)) != PAX_VENDOR_ID) break;
        if (!XvrIsFlbImageRecord(r.at(), r.available()) || !r.appliesTo(id)) continue;
        const uint32_t type = r.type();
        if (type == XVR_TYPE_NONE) continue;
        PaxStatus status = XvrAddImageTypeToList(type, list);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus XvrGetAllowedImageTypesFromFlb(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                                         XVR_IMAGE_TYPE_LIST* combinations, uint32_t* count) {
    if (id == nullptr || flb == nullptr || combinations == nullptr || count == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    if (!StartsWithRecord(flb, size)) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    const PaxStatus tooBig = XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
    // *count is the capacity on entry and the number found on success; it is not touched on
    // failure, though lists may already have been written.
    const uint32_t capacity = *count;
    uint32_t n = 0;
    // Each matching rule sets this anew, so the latest one decides for the records behind it and
    // for the built-in table. Records ahead of the first rule are handled with singles allowed.
    bool singles = true;
    // The same mask can stand for different types in the two layouts, so the layout has to be
    // known before rules are translated.
    const uint32_t layout =
        XvrFlbNeedsLoaderLayout(id, flb, size) ? XVR_LAYOUT_COMPOSITE : XVR_LAYOUT_PLAIN;
    // Exclusions gathered so far are handed to each later offer. A list accepted before its
    // exclusion was read is not taken out again.
    XVR_IMAGE_TYPE_LIST excluded[XVR_COMBINATION_CAPACITY];
    uint32_t excludedCount = 0;
    auto offer = [&](const XVR_IMAGE_TYPE_LIST& list) {
        return XvrTypeListSetAdd(combinations, &n, capacity, &list, excluded, excludedCount,
                                 nullptr);
    };

    for (Records r = Walk(flb, size); r.valid(); r.next()) {
        const uint32_t type = r.type();
        if (type == XVR_TYPE_COMBO) {
            const uint8_t* data = XvrFlbRecordData(r.at(), r.available());
            const uint32_t length = XvrFlbRecordDataSize(r.at(), r.available());
            // A trailing part of a rule is ignored: data two and a half rules long yields two.
            for (uint32_t at = 0; at + sizeof(XVR_COMBO_RULE) <= length;
                 at += sizeof(XVR_COMBO_RULE)) {
                XVR_COMBO_RULE rule;
                std::memcpy(&rule, data + at, sizeof(rule));
                // Vendor id 0 marks the end rule; bytes behind it are not read as rules.
                if (rule.VendorId == 0) break;
                if (!XvrComboRuleMatches(id, &rule)) continue;
                singles = (rule.Flags & XVR_COMBO_NO_SINGLES) == 0;
                if (n >= capacity) return tooBig;
                XVR_IMAGE_TYPE_LIST list = {};
                XvrMaskToTypeList(layout, rule.Mask, rule.MaskHigh, &list);
                // The flag chooses the set a rule's list goes into: the exclusions, which have
                // their own fixed capacity, or the caller's combinations.
                PaxStatus status =
                    (rule.Flags & XVR_COMBO_EXCLUDED) != 0
                        ? XvrTypeListSetAdd(excluded, &excludedCount, XVR_COMBINATION_CAPACITY,
                                            &list, nullptr, 0, nullptr)
                        : offer(list);
                if (status != PAX_SUCCESS) return status;
            }
            continue;
        }
        if (!singles || !r.appliesTo(id) || !XvrIsFlbImageRecord(r.at(), r.available())) continue;
        // These types are not offered by themselves. Loader, setup and 40G images are companions
        // that Complete adds to other choices, and CLP joins through XvrAddClpForList.
        if (type == XVR_TYPE_CLP || type == XVR_TYPE_CLP_LOADER || type == XVR_TYPE_40G ||
            type == XVR_TYPE_ISCSI_SETUP || type == XVR_TYPE_OCD)
            continue;
        // Single types and built-in rows leave the last slot free: with a capacity of 8 they are
        // refused once 7 are stored, while a file rule may still take the eighth.
        if (n + 1 >= capacity) return tooBig;
        XVR_IMAGE_TYPE_LIST list = {};
        XvrInitTypeList(type, &list);
        PaxStatus status = offer(list);
        if (status != PAX_SUCCESS) return status;
    }

    // The built-in rows are a fallback that a rule with XVR_COMBO_NO_SINGLES turns off together
    // with the single types.
    if (singles) {
        XVR_IMAGE_TYPE_LIST present = {};
        PaxStatus status = XvrGetFlbImageTypes(id, flb, size, &present);
        if (status != PAX_SUCCESS) return status;
        for (const XvrBuiltInCombination& row : XvrBuiltInCombinations) {
            if (row.DeviceId == 0) break;
            // 0xFFFF passes for any device; other rows need the exact device id.
            if (row.DeviceId != 0xFFFF && row.DeviceId != id->DeviceId) continue;
            if (n + 1 >= capacity) return tooBig;
            const XVR_IMAGE_TYPE_LIST list = ListOfRow(row);
            // Compares the row with the types this file carries for the device, so the table
            // cannot offer a combination on its own.
            if (!XvrTypeListContainsAll(&list, &present)) continue;
            status = offer(list);
            if (status != PAX_SUCCESS) return status;
        }
    }
    *count = n;
    return PAX_SUCCESS;
}

PaxStatus XvrGetAllowedImageTypesForAdapter(PaxAdapterHandle adapter, const void* flb,
                                            uint32_t size, XVR_IMAGE_TYPE_LIST* combinations,
                                            uint32_t* count) {
    XVR_DEVICE_ID id = {};
    // Whatever the reason the ids could not be read, a null adapter included, the caller gets a
    // bad-parameter status.
    if (XvrGet4PartDeviceId(adapter, &id) != PAX_SUCCESS) return XvrStatus(XVR_BAD_PARAMETER);
    return XvrGetAllowedImageTypesFromFlb(&id, flb, size, combinations, count);
}

bool XvrIsComboImageSupported(const XVR_DEVICE_ID* id, const void* flb, uint32_t size,
                              const XVR_IMAGE_TYPE_LIST* requested) {
    // Failures of any kind, a null request or an unreadable file among them, answer false, so a
    // true result means a match was found.
    if (requested == nullptr) return false;
    XVR_IMAGE_TYPE_LIST allowed[XVR_COMBINATION_CAPACITY];
    uint32_t count = XVR_COMBINATION_CAPACITY;
    if (XvrGetAllowedImageTypesFromFlb(id, flb, size, allowed, &count) != PAX_SUCCESS) return false;
    const uint32_t layout =
        XvrListNeedsLoaderLayout(requested) ? XVR_LAYOUT_COMPOSITE : XVR_LAYOUT_PLAIN;
    for (uint32_t i = 0; i < count; ++i) {
        // Allowed lists are normalized to the layout of the request before comparing. The request
        // is compared as it stands, and the lists must be equal: a subset of an allowed
        // combination does not pass.
        XvrNormalizeTypeList(layout, &allowed[i]);
        if (XvrTypeListsEqual(&allowed[i], requested)) return true;
    }
    return false;
}

// ---- Building -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kPcirDeviceAt = offsetof(XVR_PCIR, DeviceId);
constexpr uint32_t kPcirListAt = offsetof(XVR_PCIR, DeviceListPointer);
constexpr uint32_t kPcirLengthAt = offsetof(XVR_PCIR, ImageLength);
constexpr uint32_t kPcirIndicatorAt = offsetof(XVR_PCIR, Indicator);
constexpr uint32_t kPcirRuntimeAt = offsetof(XVR_PCIR, MaxRuntimeLength);
constexpr uint32_t kDirectoryEnd = XVR_DIRECTORY_1G + 5;  // the last entry and its size byte
// Stands both for a file without a loader record and for a record that stores this value;
// FillDirectories treats the two alike.
constexpr uint8_t kNoLoaderFlag = 255;

void Store16(uint8_t* at, uint16_t value) {
    // A byte copy, because fields inside an image need not be aligned for a 16-bit store.
    std::memcpy(at, &value, 2);
}

void Store32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

// The option ROM being laid out.
struct Layout {
    uint8_t* image;
    // This is also the write position of the next image and the bound for reads in AvailableAt.
    uint32_t built;  // bytes copied
    // Indexed in layout order. Offset has a meaning just for entries named in `copied`.
    XVR_OROM_ORDER entries[XVR_OROM_ORDER_COMPOSITE_COUNT];
    uint32_t count = 0;
    int32_t copied[XVR_OROM_ORDER_COMPOSITE_COUNT];  // entry index by copy order
    uint32_t copiedCount = 0;

    // Null for a type left out of the list or one whose data was empty, so callers test the result
    // instead of the list.
    const XVR_OROM_ORDER* Copied(XVR_IMAGE_TYPE type) const {
        for (uint32_t i = 0; i < copiedCount; ++i) {
            if (entries[copied[i]].Type == type) return &entries[copied[i]];
        }
        return nullptr;
    }
    uint8_t* At(const XVR_OROM_ORDER* entry) const { return image + entry->Offset; }
    // Counts to the end of everything copied, not to the end of this one image.
    uint32_t AvailableAt(const XVR_OROM_ORDER* entry) const { return built - entry->Offset; }
    uint8_t* Pcir(const XVR_OROM_ORDER* entry) const {
        return const_cast<uint8_t*>(GetOromPcirHeader(At(entry), AvailableAt(entry)));
    }
};

// An image whose header can hold a directory.
bool HoldsDirectory(const Layout& layout, const XVR_OROM_ORDER* entry) {
    // The image's own length is tested too: a shorter image would have its directory entries land
    // in the image behind it.
    return entry->Length >= kDirectoryEnd && layout.AvailableAt(entry) >= kDirectoryEnd;
}

// The PCIR length counts blocks, so a field of 40 becomes 100 after an image of 60 blocks; a
// remainder below one block is dropped. A null PCIR is ignored.
void AddImageLength(uint8_t* pcir, uint32_t bytes) {
    if (pcir == nullptr) return;
    Store16(pcir + kPcirLengthAt,
            uint16_t(PaxLoad16(pcir + kPcirLengthAt) + bytes / XVR_OROM_BLOCK));
}

// Raises an image's initialization size and its PCIR run-time length to a sub-image's size byte.
void Raise(uint8_t* image, uint8_t* pcir, uint8_t sizeByte) {
    // Values move upward only: a size byte of 0x40 becomes 0x50 for a sub-image of 0x50 and stays
    // for one of 0x30. Repeated calls thus leave the largest.
    if (image[XVR_OROM_INIT_SIZE_AT] < sizeByte) image[XVR_OROM_INIT_SIZE_AT] = sizeByte;
    if (pcir != nullptr && PaxLoad16(pcir + kPcirRuntimeAt) < sizeByte)
        Store16(pcir + kPcirRuntimeAt, sizeByte);
}

// A directory entry: the offset (from `base`) and the sub-image's size byte.
void Enter(uint8_t* directoryImage, uint32_t directory, uint32_t offset, uint8_t sizeByte) {
    // An entry is five bytes, a 32-bit offset and the size byte. Callers make the offset relative
    // to the image that holds the directory, and zero for both clears the entry.
    Store32(directoryImage + directory, offset);
    directoryImage[directory + 4] = sizeByte;
}

uint32_t DirectoryOf(XVR_IMAGE_TYPE type) {
    switch (type) {
        case XVR_TYPE_PXE:
            return XVR_DIRECTORY_PXE;
        case XVR_TYPE_ISCSI:
            return XVR_DIRECTORY_ISCSI;
        case XVR_TYPE_FCOE:
            return XVR_DIRECTORY_FCOE;
        case XVR_TYPE_OCD:
            return XVR_DIRECTORY_OCD;
        // Setup and iSCSI share a slot without clashing, since the loader's slot leads to the
        // setup image and the setup image's own slot leads to iSCSI.
        case XVR_TYPE_ISCSI_SETUP:
            return XVR_DIRECTORY_ISCSI;
        case XVR_TYPE_40G:
            return XVR_DIRECTORY_40G;
        case XVR_TYPE_10G:
            return XVR_DIRECTORY_10G;
        case XVR_TYPE_1G:
            return XVR_DIRECTORY_1G;
        default:
            return 0;
    }
}

// The loader flag of the file's first CLP-loader record, 255 when it has none.
uint8_t FileLoaderFlag(const void* flb, uint32_t size) {
    // The first loader record decides, whichever devices it names.
    for (Records r = Walk(flb, size); r.valid(); r.next()) {
        if (r.type() == XVR_TYPE_CLP_LOADER) return r.at()[offsetof(XVR_FLB_HEADER, LoaderFlag)];
    }
    return kNoLoaderFlag;
}

// Completes the list for the layout.
void Complete(uint32_t layout, XVR_IMAGE_TYPE_LIST* list) {
    auto has = [&](XVR_IMAGE_TYPE t) { return XvrTypeListHas(t, list); };
    // The plain layout needs no loader or setup image, so CLP is its one possible addition.
    if (layout == XVR_LAYOUT_PLAIN) {
        XvrAddClpForList(list);
        return;
    }
    // Additions build on each other, so their order counts. {iSCSI} gains setup and 40G but no
    // loader; {PXE, FCoE} has two legacy images, gains the loader, and through the loader gains
    // 40G. {PXE} gains nothing.
    if (has(XVR_TYPE_ISCSI)) XvrAddImageTypeToList(XVR_TYPE_ISCSI_SETUP, list);
    const uint32_t legacy =
        uint32_t(has(XVR_TYPE_PXE)) + uint32_t(has(XVR_TYPE_FCOE)) + uint32_t(has(XVR_TYPE_ISCSI));
    if (has(XVR_TYPE_CLP) || has(XVR_TYPE_OCD) || legacy >= 2)
        XvrAddImageTypeToList(XVR_TYPE_CLP_LOADER, list);
    if (has(XVR_TYPE_ISCSI) || has(XVR_TYPE_CLP_LOADER) || has(XVR_TYPE_CLP) || has(XVR_TYPE_OCD))
        XvrAddImageTypeToList(XVR_TYPE_40G, list);
}

// Steps the directories, lengths and sizes of the header, loader and setup images.
PaxStatus FillDirectories(Layout& layout, const XVR_IMAGE_TYPE_LIST* list, const void* flb,
                          uint32_t flbSize) {
    const PaxStatus invalid = XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    // An image can act as header just when it was copied first, at offset 0, which is why offsets
    // from the start of the ROM also serve as offsets from the header.
    const XVR_OROM_ORDER* first =
        layout.copiedCount > 0 ? &layout.entries[layout.copied[0]] : nullptr;
    const XVR_OROM_ORDER* header =
        first != nullptr && (first->Type == XVR_TYPE_CLP || first->Type == XVR_TYPE_CLP_LOADER)
            ? first
            : nullptr;
    const XVR_OROM_ORDER* loader = layout.Copied(XVR_TYPE_CLP_LOADER);
    const XVR_OROM_ORDER* setup = layout.Copied(XVR_TYPE_ISCSI_SETUP);
    // Counts on the loader being copied first, which makes the second copied image its neighbour.
    const XVR_OROM_ORDER* behindLoader =
        loader != nullptr && layout.copiedCount > 1 ? &layout.entries[layout.copied[1]] : nullptr;

    // Checked up front because both the header branch and the setup branch write into this
    // directory.
    if (setup != nullptr && !HoldsDirectory(layout, setup)) return invalid;
    if (header != nullptr) {
        uint8_t* headerImage = layout.At(header);
        uint8_t* headerPcir = layout.Pcir(header);
        if (headerPcir == nullptr || !HoldsDirectory(layout, header)) return invalid;
        // The flag picks the PCIR that is charged with the sub-images' lengths: 0 the header's, 1
        // the third image's, 255 none. A list that is not multi-image stays at 0.
        uint8_t flag = 0;
        uint8_t* charged = headerPcir;
        if (XvrIsMultiImageList(list)) flag = FileLoaderFlag(flb, flbSize);
        if (flag == 1) {
            // With flag 1 the loader and its neighbour form one unit and the third image opens the
            // next, so three images are the minimum.
            if (layout.copiedCount < 3) return XvrStatus(XVR_BAD_PARAMETER);
            const XVR_OROM_ORDER* third = &layout.entries[layout.copied[2]];
            charged = layout.Pcir(third);
            if (charged == nullptr) return invalid;
            Store16(charged + kPcirDeviceAt, 0xFFFF);
            Store16(charged + kPcirListAt, 0);
            // Starts from zero because the loops below add the lengths of the sub-images they
            // enter.
            Store16(charged + kPcirLengthAt, 0);
            const bool efi = XvrTypeListHas(XVR_TYPE_EFI32, list) ||
                             XvrTypeListHas(XVR_TYPE_EFI, list) ||
                             XvrTypeListHas(XVR_TYPE_EFI64, list);
            // EFI images, when listed, still have to be found behind this one, so the last-image
            // mark is set just without them.
            charged[kPcirIndicatorAt] = efi ? 0 : XVR_PCIR_LAST_IMAGE;
            if (loader != nullptr && behindLoader != nullptr) {
                uint32_t own = 0, next = 0;
                // Both lengths are read before the loader's is replaced. A loader of 8 blocks
                // before an image of 100 ends up declaring 108.
                if (_XvrGetOromImageLength(layout.At(loader), layout.AvailableAt(loader), &own) !=
                        PAX_SUCCESS ||
                    _XvrGetOromImageLength(layout.At(behindLoader),
                                           layout.AvailableAt(behindLoader),
                                           &next) != PAX_SUCCESS ||
                    SetOromImageLength(layout.At(loader), layout.AvailableAt(loader), own + next) !=
                        PAX_SUCCESS)
                    return invalid;
            }
        } else if (flag == kNoLoaderFlag) {
            // No length is charged, but the directory entries and size bytes below are still
            // written.
            charged = nullptr;
        }
        // Cleared so that Raise leaves the largest size among the sub-images and not an older
        // value.
        Store16(headerPcir + kPcirRuntimeAt, 0);
        auto charge = [&](const XVR_OROM_ORDER* sub) {
            // With flag 1 the loader's neighbour is already counted in the loader's joined length,
            // so charging it here would count it twice.
            if (charged != nullptr && !(flag == 1 && sub == behindLoader))
                AddImageLength(charged, sub->Length);
        };
        for (XVR_IMAGE_TYPE type : {XVR_TYPE_PXE, XVR_TYPE_ISCSI, XVR_TYPE_FCOE, XVR_TYPE_OCD}) {
            const XVR_OROM_ORDER* sub = layout.Copied(type);
            if (sub == nullptr) continue;
            const uint8_t sizeByte = layout.At(sub)[XVR_OROM_INIT_SIZE_AT];
            // With a setup image, iSCSI is entered there and measured from that image: setup at
            // 0x10000 and iSCSI at 0x18000 give 0x8000. Without one the header takes the entry.
            if (type == XVR_TYPE_ISCSI && setup != nullptr)
                Enter(layout.At(setup), DirectoryOf(type), sub->Offset - setup->Offset, sizeByte);
            else
                Enter(headerImage, DirectoryOf(type), sub->Offset, sizeByte);
            charge(sub);
            Raise(headerImage, headerPcir, sizeByte);
        }
        if (loader != nullptr) {
            uint8_t* loaderImage = layout.At(loader);
            uint8_t* loaderPcir = layout.Pcir(loader);
            for (XVR_IMAGE_TYPE type :
                 {XVR_TYPE_ISCSI_SETUP, XVR_TYPE_40G, XVR_TYPE_10G, XVR_TYPE_1G}) {
                const XVR_OROM_ORDER* sub = layout.Copied(type);
                if (sub == nullptr) continue;
                const uint8_t sizeByte = layout.At(sub)[XVR_OROM_INIT_SIZE_AT];
                Enter(loaderImage, DirectoryOf(type), sub->Offset, sizeByte);
                // The 40G image is listed a second time in the setup directory, measured from the
                // setup image.
                if (type == XVR_TYPE_40G && setup != nullptr)
                    Enter(layout.At(setup), DirectoryOf(type), sub->Offset - setup->Offset,
                          sizeByte);
                charge(sub);
                // Setup is the one image here that can enlarge the loader's initialization size;
                // the others are entered with their size byte but do not raise it.
                if (type == XVR_TYPE_ISCSI_SETUP) Raise(loaderImage, loaderPcir, sizeByte);
            }
        }
    }
    // Without a loader the setup image heads its own group, so its PCIR takes the lengths of iSCSI
    // and 40G and its directory leads to them.
    if (setup != nullptr && loader == nullptr) {
        uint8_t* setupImage = layout.At(setup);
        uint8_t* setupPcir = layout.Pcir(setup);
        if (setupPcir == nullptr) return invalid;
        for (XVR_IMAGE_TYPE type : {XVR_TYPE_ISCSI, XVR_TYPE_40G}) {
            const XVR_OROM_ORDER* sub = layout.Copied(type);
            if (sub == nullptr) continue;
            const uint8_t sizeByte = layout.At(sub)[XVR_OROM_INIT_SIZE_AT];
            Enter(setupImage, DirectoryOf(type), sub->Offset - setup->Offset, sizeByte);
            AddImageLength(setupPcir, sub->Length);
            // Raised for iSCSI alone; the 40G image adds length but leaves the initialization size
            // as it is.
            if (type == XVR_TYPE_ISCSI) Raise(setupImage, setupPcir, sizeByte);
        }
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus XvrPaxBuildOpromFromFlb(PaxAdapterHandle adapter, const void* flb, uint32_t flbSize,
                                  uint8_t* image, uint32_t* size, XVR_IMAGE_TYPE_LIST* list,
                                  uint32_t /*reserved*/) {
    if (flb == nullptr || flbSize == 0 || image == nullptr || size == nullptr || *size == 0 ||
        list == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    XVR_DEVICE_ID id = {};
    // Identity comes from the adapter once, here; the rest of the build needs no adapter and can
    // run from ids alone.
    if (XvrGet4PartDeviceId(adapter, &id) != PAX_SUCCESS) return XvrStatus(XVR_BAD_PARAMETER);
    return _XvrBuildOpromForDevice(&id, flb, flbSize, image, size, list);
}

PaxStatus _XvrBuildOpromForDevice(const XVR_DEVICE_ID* identity, const void* flb, uint32_t flbSize,
                                  uint8_t* image, uint32_t* size, XVR_IMAGE_TYPE_LIST* list) {
    if (identity == nullptr || flb == nullptr || flbSize == 0 || image == nullptr ||
        size == nullptr || *size == 0 || list == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    const PaxStatus invalid = XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    const XVR_DEVICE_ID id = *identity;
    if (!StartsWithRecord(flb, flbSize)) return XvrStatus(XVR_INVALID_FLB_FORMAT);
    // Has to run on the list as requested, ahead of Complete, because the companions added there
    // would keep it from equalling an allowed combination.
    if (!XvrIsComboImageSupported(&id, flb, flbSize, list)) return XvrStatus(XVR_BAD_PARAMETER);
    const uint32_t room = *size;
    const uint32_t kind =
        XvrFlbNeedsLoaderLayout(&id, flb, flbSize) ? XVR_LAYOUT_COMPOSITE : XVR_LAYOUT_PLAIN;
    // Changes the caller's list in place, and it stays changed even if a later step fails.
    Complete(kind, list);

    // The entries of the layout's order, each with the data of the last record of its type.
    Layout layout{image, 0, {}, 0, {}, 0};
    const XVR_IMAGE_TYPE* order =
        kind == XVR_LAYOUT_PLAIN ? XvrOromOrderPlain : XvrOromOrderComposite;
    layout.count =
        kind == XVR_LAYOUT_PLAIN ? XVR_OROM_ORDER_PLAIN_COUNT : XVR_OROM_ORDER_COMPOSITE_COUNT;
    // An entry exists for each type of the order; types outside the list stay excluded and take no
    // data.
    for (uint32_t i = 0; i < layout.count; ++i)
        layout.entries[i] = {order[i], XvrTypeListHas(order[i], list), nullptr, 0, 0};
    for (Records r = Walk(flb, flbSize); r.valid(); r.next()) {
        if (!r.appliesTo(&id)) continue;
        for (uint32_t i = 0; i < layout.count; ++i) {
            XVR_OROM_ORDER& e = layout.entries[i];
            // Later records overwrite earlier ones of the same type, provided they apply to this
            // device.
            if (!e.Included || e.Type != r.type()) continue;
            e.Data = XvrFlbRecordData(r.at(), r.available());
            e.Length = XvrFlbRecordDataSize(r.at(), r.available());
            break;
        }
    }
    // Summed in 64 bits, so large record lengths cannot wrap and slip under the room test.
    uint64_t total = 0;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const XVR_OROM_ORDER& e = layout.entries[i];
        // Catches companions that Complete added but the file does not carry. A record with empty
        // data passes here and is simply not placed.
        if (e.Included && e.Data == nullptr) return invalid;
        // Every image placed has at least the header bytes its size is read from.
        if (e.Data != nullptr && e.Length != 0 && e.Length <= XVR_OROM_INIT_SIZE_AT) return invalid;
        total += e.Length;
    }
    // Tested before the first copy, so a buffer that is too small is left unwritten.
    if (total > room) return invalid;
    for (uint32_t i = 0; i < layout.count; ++i) {
        XVR_OROM_ORDER& e = layout.entries[i];
        if (e.Data == nullptr || e.Length == 0) continue;
        // Images are packed without gaps, so each offset is the sum of the lengths before it.
        e.Offset = layout.built;
        std::memcpy(image + layout.built, e.Data, e.Length);
        layout.built += e.Length;
        layout.copied[layout.copiedCount++] = int32_t(i);
    }
    // Needs the offsets fixed by the copy loop and must precede the checksum, since it rewrites
    // bytes in the header images.
    PaxStatus status = FillDirectories(layout, list, flb, flbSize);
    if (status != PAX_SUCCESS) return status;

    // From here `built` may grow past the images, while layout.built keeps marking their end for
    // the passes over images below.
    uint32_t built = layout.built;
    uint8_t civd[XVR_CIVD_RECORD_SIZE];
    // A file without a CIVD record is no error; one that is found but cannot be stored ends the
    // build.
    if (XvrIsMultiImageList(list) && XvrGetCivdFromFlb(flb, flbSize, civd) == PAX_SUCCESS) {
        status = SetOromCivd(image, room, &built, civd);
        if (status != PAX_SUCCESS) return status;
    }
    const XVR_OROM_ORDER* first =
        layout.copiedCount > 0 ? &layout.entries[layout.copied[0]] : nullptr;
    const bool hasHeader =
        first != nullptr && (first->Type == XVR_TYPE_CLP || first->Type == XVR_TYPE_CLP_LOADER);
    // With a header image the indicators stay as FillDirectories left them, unless FCode is in the
    // list.
    if (!hasHeader || XvrTypeListHas(XVR_TYPE_FCODE, list)) {
        status = FixOromLastImageFlags(image, layout.built);
        if (status != PAX_SUCCESS) return status;
    }
    // Ids are patched before the checksum is set, because a changed id inside the covered range
    // would spoil it.
    status = PatchOromDeviceIds(&id, image, layout.built);
    if (status != PAX_SUCCESS) return status;
    if (hasHeader) {
        const uint32_t covered = uint32_t(image[XVR_OROM_INIT_SIZE_AT]) * XVR_OROM_BLOCK;
        // The header's size byte says how many blocks the checksum covers: 0x40 means 64. The
        // range must reach past the checksum byte itself, which rules out a size of 0, and must
        // not run beyond the copied images.
        if (covered <= XVR_OROM_CHECKSUM_AT || covered > layout.built) return invalid;
        SetOromChecksum(image, covered, XVR_OROM_CHECKSUM_AT);
    }

    uint8_t block[XVR_SIGNATURE_BLOCK_SIZE];
    // Without a matching signature block the ROM is returned at its built length, with no padding.
    if (XvrGetFlbSignatureBlock(flb, flbSize, list, &id, block) == PAX_SUCCESS) {
        // The stored size counts 16-bit units: 0x8000 means 65536 bytes, which puts the block at
        // 64848 and lets the built part reach no further than that.
        const uint64_t signedSize = uint64_t(PaxLoad32(block + XVR_SIGNATURE_SIZE_AT)) * 2;
        // The block is the last 688 bytes of the signed size: that size must leave room for it
        // behind the built image, and lie inside the caller's buffer.
        if (signedSize > room || signedSize < uint64_t(built) + XVR_SIGNATURE_BLOCK_SIZE)
            return XvrStatus(XVR_BAD_PARAMETER);
        // Zeroes the gap so that the signed range holds no leftovers of the caller's buffer.
        std::memset(image + built, 0, size_t(signedSize - built));
        std::memcpy(image + signedSize - XVR_SIGNATURE_BLOCK_SIZE, block, XVR_SIGNATURE_BLOCK_SIZE);
        built = uint32_t(signedSize);
    }
    *size = built;
    return PAX_SUCCESS;
}

// ---- Trimming a full option ROM -----------------------------------------------------------------

namespace {

bool SignatureAt(const uint8_t* image, uint32_t available, const char* text) {
    // The text is compared without its terminator, so it can be followed by anything in the image.
    const size_t n = std::strlen(text);
    return available >= XVR_OROM_SIGNATURE_AT + n &&
           std::memcmp(image + XVR_OROM_SIGNATURE_AT, text, n) == 0;
}

bool HasUndi(const uint8_t* image, uint32_t available) {
    if (available < XVR_OROM_UNDI_POINTER_AT + 2) return false;
    const uint16_t at = PaxLoad16(image + XVR_OROM_UNDI_POINTER_AT);
    // A pointer of 0 means no such structure. The bound is computed in 64 bits and checked before
    // the bytes are compared.
    return at != 0 && uint64_t(at) + 4 <= available && std::memcmp(image + at, "UNDI", 4) == 0;
}

// Whether the PCIR's device list (16-bit ids from its device-list pointer, ended by 0) holds the
// id; a PCIR without a list names its own device id.
bool DeviceListHolds(const uint8_t* image, uint32_t available, const uint8_t* pcir, uint16_t id) {
    const uint16_t pointer = PaxLoad16(pcir + kPcirListAt);
    if (pointer == 0) return PaxLoad16(pcir + kPcirDeviceAt) == id;
    // The pointer counts from the PCIR and not from the image: a PCIR at 0x1C with pointer 0x1C
    // puts the list at 0x38.
    const uint64_t at = uint64_t(pcir - image) + pointer;
    for (uint64_t p = at; p + 2 <= available; p += 2) {
        const uint16_t listed = PaxLoad16(image + p);
        if (listed == 0) return false;
        if (listed == id) return true;
    }
    // A list that runs off the image without its closing 0 counts as not holding the id.
    return false;
}

}  // namespace

PaxStatus XvrFilterOptionRom(const uint8_t* source, uint32_t sourceLength, uint8_t* output,
                             uint32_t* outputLength, uint32_t room, uint32_t* mask,
                             uint16_t deviceId) {
    if (source == nullptr || output == nullptr || outputLength == nullptr || mask == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    // Bits outside this constant cannot ask for an image; 0x8000 is one of them and is read from
    // *mask separately below.
    const uint32_t requested = *mask & 0x1000FB;
    if (requested == 0 || deviceId == 0 || *outputLength == 0) return XvrStatus(XVR_BAD_PARAMETER);
    if (requested == 0x5B && room < 384000) return XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
    // The tighter of the two limits holds from here on; the test above uses `room` as the caller
    // gave it.
    if (room > *outputLength) room = *outputLength;
    const PaxStatus invalid = XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    const PaxStatus tooBig = XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
    // By the bits assigned below, 0x50 is CLP with iSCSI and 0x43 is CLP with UNDI; other requests
    // ignore 0x8000.
    const bool clpLength = (*mask & 0x8000) != 0 && (requested == 0x50 || requested == 0x43);

    uint32_t written = 0, copiedMask = 0;
    // Where the CLP copy begins in the output, or -1 while there is none, in which case carried
    // images are not linked.
    int64_t clpAt = -1;
    for (uint32_t at = 0; at < sourceLength;) {
        const uint8_t* image = source + at;
        const uint32_t available = sourceLength - at;
        // Two 0xFF bytes where a header should start are read as the unused end of the flash,
        // which closes the walk without an error.
        if (available >= 2 && PaxLoad16(image) == 0xFFFF) break;
        const uint8_t* pcir = GetOromPcirHeader(image, available);
        if (pcir == nullptr || std::memcmp(pcir, "PCIR", 4) != 0 ||
            PaxLoad16(pcir + offsetof(XVR_PCIR, VendorId)) != PAX_VENDOR_ID)
            return invalid;
        const uint32_t length = uint32_t(PaxLoad16(pcir + kPcirLengthAt)) * XVR_OROM_BLOCK;
        // Zero would keep the walk on the same image for ever, and a length past the end would
        // make the copy read outside the source.
        if (length == 0 || length > available) return invalid;

        // The bits that ask for the image, and those it adds to the copied mask.
        uint32_t component = 0, need = 0;
        bool rest = false;
        if (SignatureAt(image, available, "$CLP")) {
            component = need = 0x40;
        } else if (SignatureAt(image, available, "$iSCSI")) {
            component = need = 0x10;
        } else if (SignatureAt(image, available, "$iFCoE")) {
            component = need = 0x20;
        } else if (IsOromEfiImage(image, available)) {
            need = 0x8;
            // An IA64 image is asked for with 0x8 like other EFI images, but also reports 0x400,
            // so the caller can tell it was copied.
            component =
                PaxLoad16(image + XVR_OROM_MACHINE_AT) == XVR_EFI_MACHINE_IA64 ? 0x408 : 0x8;
        } else if (HasUndi(image, available)) {
            component = need = 0x3;
        } else {
            component = need = 0x80;
            // An image that matches none of the tests is taken whatever was requested, together
            // with everything behind it, and ends the walk.
            rest = true;
        }
        // All bits of `need` must be requested: 0x50 takes CLP and iSCSI but passes over UNDI, and
        // 0x1 alone does not take UNDI, which needs 0x3.
        const bool take = rest || (requested & need) == need;
        // A second image whose bits have all been copied already makes the source ambiguous and is
        // refused.
        if (take && (copiedMask & component) == component && !rest) return invalid;
        // Tested on the source image, because the copy's device id is overwritten below and would
        // then match anything.
        if (take && (component == 0x40 || component == 0x3) &&
            !DeviceListHolds(image, available, pcir, deviceId))
            return XvrStatus(XVR_ADAPTER_NOT_SUPPORTED);
        const uint32_t copyLength = rest ? available : length;
        if (take) {
            if (uint64_t(written) + copyLength > room) return tooBig;
            std::memcpy(output + written, image, copyLength);
            uint8_t* copy = output + written;
            uint8_t* copyPcir = const_cast<uint8_t*>(GetOromPcirHeader(copy, copyLength));
            if (component == 0x40) {
                clpAt = written;
                // The carried images are entered again as they are copied.
                if ((requested & 0x10) == 0) Enter(copy, XVR_DIRECTORY_ISCSI, 0, 0);
                // Clears the entry of an image that was not requested, so the directory does not
                // point at something left out.
                if ((requested & 0x3) != 0x3) Enter(copy, XVR_DIRECTORY_PXE, 0, 0);
                // Starts the size byte at the CLP image's own block count; carried images can then
                // raise it.
                if (clpLength) copy[XVR_OROM_INIT_SIZE_AT] = uint8_t(copyLength / XVR_OROM_BLOCK);
            }
            if (copyPcir != nullptr && !rest) {
                // 0xFFFF is kept as it is; a specific id is replaced by the requested device's.
                if (PaxLoad16(copyPcir + kPcirDeviceAt) != 0xFFFF)
                    Store16(copyPcir + kPcirDeviceAt, deviceId);
                // Sets each copy back to its own length, dropping what it declared for images it
                // used to carry. Lengths of the images carried now are added further down.
                Store16(copyPcir + kPcirLengthAt, uint16_t(copyLength / XVR_OROM_BLOCK));
                Store16(copyPcir + kPcirRuntimeAt, copy[XVR_OROM_INIT_SIZE_AT]);
            }
            if (clpAt >= 0 && (component == 0x10 || component == 0x3)) {
                uint8_t* clp = output + clpAt;
                // The offset counts from the CLP copy, not from the output's start, so the link
                // holds wherever that copy lies.
                Enter(clp, component == 0x10 ? XVR_DIRECTORY_ISCSI : XVR_DIRECTORY_PXE,
                      written - uint32_t(clpAt), copy[XVR_OROM_INIT_SIZE_AT]);
                uint8_t* clpPcir =
                    const_cast<uint8_t*>(GetOromPcirHeader(clp, written - uint32_t(clpAt)));
                if (clpPcir != nullptr) {
                    // A CLP copy of 20 blocks declares 120 once a carried image of 100 has been
                    // added.
                    AddImageLength(clpPcir, copyLength);
                    Raise(clp, clpPcir, copy[XVR_OROM_INIT_SIZE_AT]);
                }
                _XvrChecksumOromImage(clp, written + copyLength - uint32_t(clpAt));
            }
            _XvrChecksumOromImage(copy, copyLength);
            written += copyLength;
            copiedMask |= component;
        }
        if (rest) break;
        // Moves by the source length even for an image that was skipped, so the walk stays on
        // image starts.
        at += length;
    }
    // Nothing requested was found. On success *mask reports what was copied, which can be less
    // than was asked: 0x50 on a ROM with just CLP comes back as 0x40.
    if (written == 0) return invalid;
    *outputLength = written;
    *mask = copiedMask;
    return PAX_SUCCESS;
}
