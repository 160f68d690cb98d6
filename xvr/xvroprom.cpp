// Option-ROM images and chains, the component walk, versions and the "$CIV" record.
#include "xvr/xvroprom.h"

#include <cstddef>
#include <cstring>

#include "pax/src/paxbytes.h"
#include "pax/src/paxstatus.h"
#include "xvr/xvrflb.h"
#include "xvr/xvrstatus.h"

namespace {

constexpr uint32_t kPcirImageLengthAt = offsetof(XVR_PCIR, ImageLength);
constexpr uint32_t kPcirIndicatorAt = offsetof(XVR_PCIR, Indicator);

bool HasBytes(uint32_t available, uint32_t offset, uint32_t count) {
    return uint64_t(offset) + count <= available;
}

bool SignatureAt(const uint8_t* image, uint32_t available, uint32_t offset, const char* text) {
    const uint32_t n = uint32_t(std::strlen(text));
    return HasBytes(available, offset, n) && std::memcmp(image + offset, text, n) == 0;
}

uint16_t Word(const uint8_t* image, uint32_t offset) {
    return PaxLoad16(image + offset);
}

void StoreWord(uint8_t* at, uint16_t value) {
    std::memcpy(at, &value, 2);
}

// The image's PCIR whose first byte is 'P', or null.
const uint8_t* PcirWithP(const uint8_t* image, uint32_t available) {
    const uint8_t* pcir = GetOromPcirHeader(image, available);
    return pcir != nullptr && pcir[0] == 'P' ? pcir : nullptr;
}

// The PCIR with its full signature and the chip maker's vendor id, or null.
const uint8_t* OwnPcir(const uint8_t* image, uint32_t available) {
    const uint8_t* pcir = GetOromPcirHeader(image, available);
    if (pcir == nullptr || std::memcmp(pcir, "PCIR", 4) != 0 ||
        PaxLoad16(pcir + offsetof(XVR_PCIR, VendorId)) != PAX_VENDOR_ID)
        return nullptr;
    return pcir;
}

}  // namespace

// ---- One image ----------------------------------------------------------------------------------

bool IsOromImageHeader(const uint8_t* image, uint32_t available) {
    return image != nullptr && available >= 2 && image[0] == 0x55 && image[1] == 0xAA;
}

bool IsOromEfiImage(const uint8_t* image, uint32_t available) {
    return image != nullptr && HasBytes(available, XVR_OROM_EFI_SIGNATURE_AT, 4) &&
           PaxLoad32(image + XVR_OROM_EFI_SIGNATURE_AT) == XVR_OROM_EFI_SIGNATURE;
}

const uint8_t* GetOromPcirHeader(const uint8_t* image, uint32_t available) {
    if (!IsOromImageHeader(image, available) || !HasBytes(available, XVR_OROM_PCIR_POINTER_AT, 2))
        return nullptr;
    const uint16_t offset = Word(image, XVR_OROM_PCIR_POINTER_AT);
    if (offset == 0 || !HasBytes(available, offset, sizeof(XVR_PCIR))) return nullptr;
    return image + offset;
}

bool IsOromFcodeImage(const uint8_t* pcir) {
    return pcir != nullptr && pcir[offsetof(XVR_PCIR, CodeType)] == XVR_PCIR_CODE_FCODE;
}

uint32_t GetOromImageSize(const uint8_t* image, uint32_t available) {
    const uint8_t* pcir = PcirWithP(image, available);
    return pcir != nullptr ? uint32_t(PaxLoad16(pcir + kPcirImageLengthAt)) * XVR_OROM_BLOCK : 0;
}

PaxStatus _XvrGetOromImageLength(const uint8_t* image, uint32_t available, uint32_t* length) {
    if (image == nullptr || length == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (!IsOromImageHeader(image, available)) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    const uint32_t declared = GetOromImageSize(image, available);
    for (uint32_t at = XVR_OROM_BLOCK; at < declared && at < available; at += XVR_OROM_BLOCK) {
        if (IsOromImageHeader(image + at, available - at)) {
            *length = at;
            return PAX_SUCCESS;
        }
    }
    *length = declared;
    return PAX_SUCCESS;
}

uint32_t GetOromImageLength(const uint8_t* image, uint32_t available) {
    if (image == nullptr) return 0;
    uint32_t length = 0;
    const PaxStatus status = _XvrGetOromImageLength(image, available, &length);
    return status == PAX_SUCCESS ? length : status;
}

PaxStatus SetOromImageLength(uint8_t* image, uint32_t available, uint32_t size) {
    const uint8_t* pcir = PcirWithP(image, available);
    if (pcir == nullptr) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    StoreWord(const_cast<uint8_t*>(pcir) + kPcirImageLengthAt, uint16_t(size / XVR_OROM_BLOCK));
    return PAX_SUCCESS;
}

uint16_t GetOromPcirDeviceId(const uint8_t* image, uint32_t available) {
    const uint8_t* pcir = PcirWithP(image, available);
    return pcir != nullptr ? PaxLoad16(pcir + offsetof(XVR_PCIR, DeviceId)) : 0;
}

uint8_t SetOromChecksum(uint8_t* buffer, uint32_t length, uint32_t position) {
    if (buffer == nullptr || position >= length) return 0;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (i != position) sum = uint8_t(sum + buffer[i]);
    }
    buffer[position] = uint8_t(-sum);
    return buffer[position];
}

PaxStatus SetPnpHeaderChecksum(uint8_t* image, uint32_t available) {
    if (!IsOromImageHeader(image, available) || !HasBytes(available, XVR_OROM_PNP_POINTER_AT, 2))
        return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    const uint16_t pnp = Word(image, XVR_OROM_PNP_POINTER_AT);
    if (pnp == 0) return PAX_SUCCESS;
    if (!HasBytes(available, pnp, 10)) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    const uint32_t length = uint32_t(image[pnp + 5]) * 16;
    if (length < 10 || !HasBytes(available, pnp, length))
        return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    SetOromChecksum(image + pnp, length, 9);
    return PAX_SUCCESS;
}

bool IsOromChecksumValid(const uint8_t* data, uint32_t length) {
    if (data == nullptr) return false;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = uint8_t(sum + data[i]);
    return sum == 0;
}

PaxStatus ComputeChecksumByte(const uint8_t* data, uint32_t length, uint8_t* byte) {
    if (data == nullptr || length == 0 || byte == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = uint8_t(sum + data[i]);
    *byte = uint8_t(-sum);
    return PAX_SUCCESS;
}

void SplitOromVersion(uint16_t version, uint8_t* major, uint8_t* minor, uint8_t* build) {
    if (major == nullptr || minor == nullptr || build == nullptr) return;
    *major = uint8_t(version >> 12);
    *minor = uint8_t((version >> 8) & 0xF);
    *build = uint8_t(version);
}

PaxStatus _XvrChecksumOromImage(uint8_t* image, uint32_t available) {
    if (!IsOromImageHeader(image, available)) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    if (IsOromEfiImage(image, available) || IsOromFcodeImage(GetOromPcirHeader(image, available)))
        return PAX_SUCCESS;
    PaxStatus status = SetPnpHeaderChecksum(image, available);
    if (status != PAX_SUCCESS) return status;
    if (!HasBytes(available, XVR_OROM_INIT_SIZE_AT, 1))
        return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    const uint32_t covered = uint32_t(image[XVR_OROM_INIT_SIZE_AT]) * XVR_OROM_BLOCK;
    if (covered <= XVR_OROM_CHECKSUM_AT || covered > available)
        return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    SetOromChecksum(image, covered, XVR_OROM_CHECKSUM_AT);
    return PAX_SUCCESS;
}

PaxStatus SetOromLastImageFlag(uint8_t* image, uint32_t available, uint8_t flag) {
    const uint8_t* pcir = PcirWithP(image, available);
    if (pcir == nullptr) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    uint8_t& indicator = const_cast<uint8_t*>(pcir)[kPcirIndicatorAt];
    indicator = flag != 0 ? uint8_t(indicator | XVR_PCIR_LAST_IMAGE)
                          : uint8_t(indicator & ~XVR_PCIR_LAST_IMAGE);
    return _XvrChecksumOromImage(image, available);
}

// ---- A chain ------------------------------------------------------------------------------------

PaxStatus FixOromLastImageFlags(uint8_t* chain, uint32_t size) {
    if (chain == nullptr || size == 0) return XvrStatus(XVR_BAD_PARAMETER);
    if (!IsOromImageHeader(chain, size)) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    uint8_t* last = nullptr;
    uint32_t lastAvailable = 0;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t at = 0; at < size;) {
        uint8_t* image = chain + at;
        const uint32_t available = size - at;
        if (!IsOromImageHeader(image, available)) break;
        const uint8_t* pcir = OwnPcir(image, available);
        const uint32_t length =
            pcir != nullptr ? uint32_t(PaxLoad16(pcir + kPcirImageLengthAt)) * XVR_OROM_BLOCK : 0;
        // A length of 0 would visit the same image for ever, one past the buffer would leave it.
        if (pcir == nullptr || length == 0 || length > available) {
            status = XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
            break;
        }
        status = SetOromLastImageFlag(image, available, 0);
        if (status != PAX_SUCCESS) break;
        last = image;
        lastAvailable = available;
        at += length;
    }
    if (last != nullptr) {
        PaxStatus marked = SetOromLastImageFlag(last, lastAvailable, 1);
        if (status == PAX_SUCCESS) status = marked;
    }
    return status;
}

PaxStatus PatchOromDeviceIds(const XVR_DEVICE_ID* identity, uint8_t* chain, uint32_t size) {
    if (identity == nullptr || chain == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    for (uint32_t at = 0; at < size;) {
        uint8_t* image = chain + at;
        const uint32_t available = size - at;
        uint8_t* pcir = const_cast<uint8_t*>(PcirWithP(image, available));
        if (pcir == nullptr) break;
        if (PaxLoad16(pcir + offsetof(XVR_PCIR, DeviceId)) != 0xFFFF)
            StoreWord(pcir + offsetof(XVR_PCIR, DeviceId), identity->DeviceId);
        StoreWord(pcir + offsetof(XVR_PCIR, VendorId), PAX_VENDOR_ID);
        PaxStatus status = _XvrChecksumOromImage(image, available);
        if (status != PAX_SUCCESS) return status;
        const uint32_t length = uint32_t(PaxLoad16(pcir + kPcirImageLengthAt)) * XVR_OROM_BLOCK;
        if (length == 0) break;
        at += length;
    }
    return PAX_SUCCESS;
}

PaxStatus GetOromTotalSize(const uint8_t* chain, uint32_t size, uint32_t* total) {
    if (chain == nullptr || size == 0 || total == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (!IsOromImageHeader(chain, size)) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    uint32_t sum = 0;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t at = 0; at < size;) {
        const uint8_t* image = chain + at;
        const uint32_t available = size - at;
        if (!IsOromImageHeader(image, available)) break;
        const uint8_t* pcir = OwnPcir(image, available);
        const uint32_t length =
            pcir != nullptr ? uint32_t(PaxLoad16(pcir + kPcirImageLengthAt)) * XVR_OROM_BLOCK : 0;
        if (pcir == nullptr || length == 0 || length > available) {
            status = XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
            break;
        }
        sum += length;
        at += length;
    }
    *total = sum;
    return status;
}

// ---- Components ---------------------------------------------------------------------------------

namespace {

// The list being filled, which refuses an entry past its capacity and one that leaves the buffer.
struct ComponentList {
    const uint8_t* buffer;
    uint32_t size;
    XVR_OROM_COMPONENT* entries;
    uint32_t capacity;
    uint32_t count = 0;

    PaxStatus Add(XVR_IMAGE_TYPE type, uint64_t offset, uint64_t length) {
        if (offset >= size || length > size - offset) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        if (count >= capacity) return XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
        XVR_OROM_COMPONENT& entry = entries[count++];
        entry = {};
        entry.Type = type;
        entry.Image = buffer + offset;
        entry.Offset = uint32_t(offset);
        entry.Available = size - uint32_t(offset);
        entry.Size = uint32_t(length);
        return PAX_SUCCESS;
    }
    // A carried image: its place inside the buffer, and its size from the PCIR length (or the
    // length up to the next header).
    PaxStatus Carried(uint64_t at, bool byLength, uint64_t* size_) {
        if (at >= size) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        const uint8_t* image = buffer + at;
        const uint32_t available = size - uint32_t(at);
        if (!byLength) {
            *size_ = GetOromImageSize(image, available);
            return PAX_SUCCESS;
        }
        uint32_t length = 0;
        PaxStatus status = _XvrGetOromImageLength(image, available, &length);
        *size_ = length;
        return status;
    }
};

struct CarriedEntry {
    uint32_t directory;
    XVR_IMAGE_TYPE type;
};

uint32_t DirectoryOffset(const uint8_t* image, uint32_t available, uint32_t at) {
    return HasBytes(available, at, 4) ? PaxLoad32(image + at) : 0;
}

}  // namespace

PaxStatus GetOromComponents(const void* image, uint32_t size, XVR_OROM_COMPONENT* components,
                            uint32_t* count) {
    if (image == nullptr || size == 0 || components == nullptr || count == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    if (*count < XVR_OROM_COMPONENT_CAPACITY) return XvrStatus(XVR_FIRMWARE_IMAGE_TOO_BIG);
    ComponentList list{static_cast<const uint8_t*>(image), size, components, *count};
    bool firstX64 = true;
    uint32_t consumed = 0;
    while (consumed < size && IsOromImageHeader(list.buffer + consumed, size - consumed)) {
        const uint8_t* cursor = list.buffer + consumed;
        const uint32_t left = size - consumed;
        const uint32_t length = GetOromImageSize(cursor, left);
        if (length == 0 || length > left) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        uint64_t advance = length;
        PaxStatus status = PAX_SUCCESS;
        const uint8_t* pcir = GetOromPcirHeader(cursor, left);
        const uint16_t undi = HasBytes(left, XVR_OROM_UNDI_POINTER_AT, 2)
                                  ? Word(cursor, XVR_OROM_UNDI_POINTER_AT)
                                  : 0;

        if (SignatureAt(cursor, left, XVR_OROM_SIGNATURE_AT, "$CLP")) {
            static constexpr CarriedEntry kCarried[] = {{XVR_DIRECTORY_PXE, XVR_TYPE_PXE},
                                                        {XVR_DIRECTORY_FCOE, XVR_TYPE_FCOE},
                                                        {XVR_DIRECTORY_ISCSI, XVR_TYPE_ISCSI},
                                                        {XVR_DIRECTORY_OCD, XVR_TYPE_OCD}};
            const uint32_t own = list.count;
            status = list.Add(XVR_TYPE_CLP, consumed, length);
            uint64_t carried = 0;
            for (const CarriedEntry& c : kCarried) {
                const uint32_t offset = DirectoryOffset(cursor, left, c.directory);
                if (status != PAX_SUCCESS || offset == 0) continue;
                uint64_t sub = 0;
                status = list.Carried(uint64_t(consumed) + offset, false, &sub);
                if (status == PAX_SUCCESS)
                    status = list.Add(c.type, uint64_t(consumed) + offset, sub);
                carried += sub;
            }
            if (status == PAX_SUCCESS && carried > length)
                status = XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
            if (status == PAX_SUCCESS) components[own].Size = uint32_t(length - carried);
        } else if (SignatureAt(cursor, left, XVR_OROM_SIGNATURE_AT, "$LDR")) {
            static constexpr CarriedEntry kCarried[] = {
                {XVR_DIRECTORY_40G, XVR_TYPE_40G},
                {XVR_DIRECTORY_10G, XVR_TYPE_10G},
                {XVR_DIRECTORY_1G, XVR_TYPE_1G},
                {XVR_DIRECTORY_PXE, XVR_TYPE_PXE},
                {XVR_DIRECTORY_FCOE, XVR_TYPE_FCOE},
                {XVR_DIRECTORY_OCD, XVR_TYPE_OCD},
                {XVR_DIRECTORY_ISCSI, XVR_TYPE_ISCSI_SETUP}};
            // The loader's own length, and that of the image right behind it (when there is
            // one): a loader whose declared length covers both steps over what it carries.
            uint32_t own = 0, behind = 0;
            status = _XvrGetOromImageLength(cursor, left, &own);
            const bool hasBehind =
                status == PAX_SUCCESS && own < left &&
                _XvrGetOromImageLength(cursor + own, left - own, &behind) == PAX_SUCCESS;
            if (status == PAX_SUCCESS) status = list.Add(XVR_TYPE_CLP_LOADER, consumed, own);
            uint64_t total = 0;
            for (const CarriedEntry& c : kCarried) {
                const uint32_t offset = DirectoryOffset(cursor, left, c.directory);
                if (status != PAX_SUCCESS || offset == 0) continue;
                const uint64_t at = uint64_t(consumed) + offset;
                uint64_t sub = 0;
                status = list.Carried(at, true, &sub);
                if (status == PAX_SUCCESS) status = list.Add(c.type, at, sub);
                total += sub;
                if (status != PAX_SUCCESS || c.type != XVR_TYPE_ISCSI_SETUP) continue;
                // The setup image carries the iSCSI image at its own offset.
                const uint32_t nested =
                    DirectoryOffset(list.buffer + at, size - uint32_t(at), XVR_DIRECTORY_ISCSI);
                if (nested == 0) continue;
                status = list.Carried(at + nested, true, &sub);
                if (status == PAX_SUCCESS) status = list.Add(XVR_TYPE_ISCSI, at + nested, sub);
                total += sub;
            }
            if (status == PAX_SUCCESS && hasBehind && uint64_t(own) + behind == length)
                advance = uint64_t(length) + total - behind;
        } else if (IsOromEfiImage(cursor, left)) {
            const uint16_t machine =
                HasBytes(left, XVR_OROM_MACHINE_AT, 2) ? Word(cursor, XVR_OROM_MACHINE_AT) : 0;
            XVR_IMAGE_TYPE type = XVR_TYPE_EFI32;
            if (machine == XVR_EFI_MACHINE_X64) {
                type = firstX64 ? XVR_TYPE_EFI : XVR_TYPE_EFI_FCOE;
                firstX64 = false;
            } else if (machine == XVR_EFI_MACHINE_IA64) {
                type = XVR_TYPE_EFI64;
            }
            status = list.Add(type, consumed, length);
        } else if (SignatureAt(cursor, left, XVR_OROM_SIGNATURE_AT, "$iSCSI")) {
            status = list.Add(XVR_TYPE_ISCSI, consumed, length);
        } else if (SignatureAt(cursor, left, XVR_OROM_SIGNATURE_AT, "$ISE")) {
            static constexpr CarriedEntry kCarried[] = {{XVR_DIRECTORY_40G, XVR_TYPE_40G},
                                                        {XVR_DIRECTORY_10G, XVR_TYPE_10G},
                                                        {XVR_DIRECTORY_1G, XVR_TYPE_1G},
                                                        {XVR_DIRECTORY_ISCSI, XVR_TYPE_ISCSI}};
            const uint32_t own = list.count;
            status = list.Add(XVR_TYPE_ISCSI_SETUP, consumed, length);
            uint64_t carried = 0;
            for (const CarriedEntry& c : kCarried) {
                const uint32_t offset = DirectoryOffset(cursor, left, c.directory);
                if (status != PAX_SUCCESS || offset == 0) continue;
                uint64_t sub = 0;
                status = list.Carried(uint64_t(consumed) + offset, false, &sub);
                if (status == PAX_SUCCESS)
                    status = list.Add(c.type, uint64_t(consumed) + offset, sub);
                carried += sub;
            }
            if (status == PAX_SUCCESS && carried > length)
                status = XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
            if (status == PAX_SUCCESS) components[own].Size = uint32_t(length - carried);
        } else if (SignatureAt(cursor, left, XVR_OROM_SIGNATURE_AT, "$iFCoE")) {
            status = list.Add(XVR_TYPE_FCOE, consumed, length);
        } else if (undi != 0 && SignatureAt(cursor, left, undi, "UNDI")) {
            status = list.Add(XVR_TYPE_PXE, consumed, length);
        } else if (IsOromFcodeImage(pcir)) {
            status = list.Add(XVR_TYPE_FCODE, consumed, length);
        }
        if (status != PAX_SUCCESS) return status;
        if (advance >= uint64_t(size) - consumed) break;
        consumed += uint32_t(advance);
    }
    GetOromComponentVersions(components, list.count);
    *count = list.count;
    return PAX_SUCCESS;
}

PaxStatus GetOromComponentVersions(XVR_OROM_COMPONENT* components, uint32_t count) {
    if (components == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    for (uint32_t i = 0; i < count; ++i) {
        XVR_OROM_COMPONENT& c = components[i];
        const uint8_t* pcir = GetOromPcirHeader(c.Image, c.Available);
        if (pcir == nullptr) break;
        const uint16_t revision = PaxLoad16(pcir + offsetof(XVR_PCIR, CodeRevision));
        switch (c.Type) {
            case XVR_TYPE_PXE: {
                // The version bytes lie where the word at 0x1E points, the image start for 0.
                if (!HasBytes(c.Available, XVR_OROM_PXE_VERSION_POINTER_AT, 2)) break;
                const uint16_t at = Word(c.Image, XVR_OROM_PXE_VERSION_POINTER_AT);
                if (HasBytes(c.Available, at, 3))
                    c.Version =
                        uint16_t(c.Image[at] * 4096 + c.Image[at + 1] * 256 + c.Image[at + 2]);
                break;
            }
            case XVR_TYPE_EFI32:
            case XVR_TYPE_EFI:
            case XVR_TYPE_EFI64:
            case XVR_TYPE_EFI_FCOE: {
                const uint8_t bcd = uint8_t(revision);
                c.Version = uint16_t((revision >> 8) * 256 + (bcd >> 4) * 10 + (bcd & 0xF));
                break;
            }
            case XVR_TYPE_FCODE:
                c.Version = uint16_t((revision & 0x00FF) * 256 + (revision & 0xFF00) * 16);
                break;
            default:
                c.Version = revision;
                break;
        }
    }
    return PAX_SUCCESS;
}

uint32_t OromTypeToComponentIndex(XVR_IMAGE_TYPE type) {
    switch (type) {
        case XVR_TYPE_CLP:
            return 0;
        case XVR_TYPE_ISCSI:
            return 1;
        case XVR_TYPE_PXE:
            return 2;
        case XVR_TYPE_EFI:
            return 3;
        case XVR_TYPE_FCOE:
            return 4;
        case XVR_TYPE_EFI32:
            return 7;
        case XVR_TYPE_EFI64:
            return 8;
        case XVR_TYPE_OCD:
            return 9;
        case XVR_TYPE_CLP_LOADER:
            return 10;
        case XVR_TYPE_ISCSI_SETUP:
            return 11;
        case XVR_TYPE_40G:
            return 12;
        case XVR_TYPE_10G:
            return 13;
        case XVR_TYPE_1G:
            return 14;
        case XVR_TYPE_EFI_FCOE:
            return 15;
        case XVR_TYPE_FCODE:
            return 16;
        default:
            return XVR_NO_SLOT;
    }
}

PaxStatus XvrGetVersionsFromOprom(const void* image, uint32_t size, XVR_OROM_VERSIONS* versions) {
    if (image == nullptr || versions == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    XVR_OROM_COMPONENT components[XVR_OROM_COMPONENT_CAPACITY];
    uint32_t count = XVR_OROM_COMPONENT_CAPACITY;
    PaxStatus status = GetOromComponents(image, size, components, &count);
    if (status != PAX_SUCCESS) return status;
    *versions = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = OromTypeToComponentIndex(components[i].Type);
        if (slot == XVR_NO_SLOT) continue;
        uint8_t* v = versions->Slot[slot];
        SplitOromVersion(components[i].Version, &v[0], &v[1], &v[2]);
    }
    if (XvrIsOromVersionSet(versions, 0) && XvrIsOromVersionSet(versions, 1))
        std::memcpy(versions->Slot[1], versions->Slot[0], 4);
    return PAX_SUCCESS;
}

PaxStatus XvrGetImageTypeFromOprom(const void* image, uint32_t size, XVR_IMAGE_TYPE_LIST* types) {
    if (image == nullptr || types == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *types = {};
    XVR_OROM_COMPONENT components[XVR_OROM_COMPONENT_CAPACITY];
    uint32_t count = XVR_OROM_COMPONENT_CAPACITY;
    PaxStatus status = GetOromComponents(image, size, components, &count);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < count && status == PAX_SUCCESS; ++i)
        status = XvrAddImageTypeToList(components[i].Type, types);
    return status;
}

PaxStatus GetOromDeviceId(const void* image, uint32_t size, uint16_t* deviceId) {
    if (image == nullptr || deviceId == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    XVR_OROM_COMPONENT components[XVR_OROM_COMPONENT_CAPACITY];
    uint32_t count = XVR_OROM_COMPONENT_CAPACITY;
    PaxStatus status = GetOromComponents(image, size, components, &count);
    if (status != PAX_SUCCESS) return status;
    *deviceId = 0;
    for (uint32_t i = 0; i < count && *deviceId == 0; ++i)
        *deviceId = GetOromPcirDeviceId(components[i].Image, components[i].Available);
    return PAX_SUCCESS;
}

PaxStatus VerifyOromComponentChecksum(const void* image, uint32_t size, XVR_IMAGE_TYPE type,
                                      bool* valid) {
    if (image == nullptr || valid == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *valid = false;
    XVR_OROM_COMPONENT components[XVR_OROM_COMPONENT_CAPACITY];
    uint32_t count = XVR_OROM_COMPONENT_CAPACITY;
    PaxStatus status = GetOromComponents(image, size, components, &count);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < count; ++i) {
        const XVR_OROM_COMPONENT& c = components[i];
        if (c.Type != type) continue;
        // A carried image may sit at the very end of the buffer, its size byte outside it.
        if (c.Available <= XVR_OROM_INIT_SIZE_AT) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        const uint32_t covered = uint32_t(c.Image[XVR_OROM_INIT_SIZE_AT]) * XVR_OROM_BLOCK;
        if (covered > c.Available) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        *valid = IsOromChecksumValid(c.Image, covered);
        return PAX_SUCCESS;
    }
    return XvrStatus(XVR_BAD_PARAMETER);
}

PaxStatus GetOromComponentMask(uint16_t* mask, const XVR_IMAGE_TYPE_LIST* types) {
    if (mask == nullptr || types == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t bits = 0;
    const uint32_t n = XvrTypeListCount(types);
    for (uint32_t i = 0; i < n; ++i) {
        switch (types->Types[i]) {
            case XVR_TYPE_PXE:
                bits |= 0x0003;
                break;
            case XVR_TYPE_ISCSI:
                bits |= 0x0010;
                break;
            case XVR_TYPE_FCOE:
                bits |= 0x0020;
                break;
            case XVR_TYPE_EFI32:
                bits |= 0x0200;
                break;
            case XVR_TYPE_EFI:
                bits |= 0x0008;
                break;
            case XVR_TYPE_EFI64:
                bits |= 0x0400;
                break;
            case XVR_TYPE_EFI_FCOE:
                bits |= 0x00100000;
                break;  // outside the 16-bit mask
            default:
                break;
        }
    }
    *mask = uint16_t(bits);
    return PAX_SUCCESS;
}

// ---- The version record -------------------------------------------------------------------------

PaxStatus FindOromCivd(const void* buffer, uint32_t size, uint32_t* offset) {
    if (buffer == nullptr || offset == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t at = 0; at < size; at += XVR_OROM_BLOCK) {
        if (HasBytes(size, at, XVR_CIVD_RECORD_SIZE) && std::memcmp(bytes + at, "$CIV", 4) == 0) {
            *offset = at;
            return PAX_SUCCESS;
        }
    }
    return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
}

PaxStatus VerifyCivdChecksum(const uint8_t* record) {
    return IsOromChecksumValid(record, XVR_CIVD_RECORD_SIZE)
               ? PAX_SUCCESS
               : XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
}

namespace {

// Copies a checked record and ends its name.
PaxStatus CopyCivd(const uint8_t* source, uint8_t* record) {
    PaxStatus status = VerifyCivdChecksum(source);
    if (status != PAX_SUCCESS) return status;
    const uint8_t nameLength = source[offsetof(XVR_CIVD, NameLength)];
    if (nameLength >= XVR_CIVD_NAME_MAX) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    std::memcpy(record, source, XVR_CIVD_RECORD_SIZE);
    StoreWord(record + offsetof(XVR_CIVD, Name) + 2u * nameLength, 0);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus XvrGetCivdFromOpRom(const void* image, uint32_t size, uint8_t* record) {
    if (image == nullptr || record == nullptr || size == 0) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t offset = 0;
    PaxStatus status = FindOromCivd(image, size, &offset);
    if (status != PAX_SUCCESS) return status;
    return CopyCivd(static_cast<const uint8_t*>(image) + offset, record);
}

PaxStatus SetOromCivd(uint8_t* image, uint32_t size, uint32_t* offset, const uint8_t* record) {
    if (image == nullptr || offset == nullptr || record == nullptr ||
        !HasBytes(size, *offset, XVR_CIVD_RECORD_SIZE))
        return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t existing = 0;
    if (FindOromCivd(image, size, &existing) != PAX_SUCCESS) {
        std::memcpy(image + *offset, record, XVR_CIVD_RECORD_SIZE);
        *offset += XVR_CIVD_RECORD_SIZE;
        return PAX_SUCCESS;
    }
    if (existing < *offset) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    std::memcpy(image + existing, record, XVR_CIVD_RECORD_SIZE);
    *offset = existing + XVR_CIVD_RECORD_SIZE;
    return PAX_SUCCESS;
}

PaxStatus XvrGetCivdFromFlb(const void* flb, uint32_t size, uint8_t* record) {
    if (flb == nullptr || record == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const auto* bytes = static_cast<const uint8_t*>(flb);
    for (uint32_t at = 0; at < size && XvrIsFlbRecord(bytes + at, size - at);
         at += XvrFlbRecordLength(bytes + at, size - at)) {
        const uint8_t* r = bytes + at;
        if (XvrFlbRecordType(r, size - at) != XVR_TYPE_CIVD) continue;
        if (XvrFlbRecordDataSize(r, size - at) < XVR_CIVD_RECORD_SIZE)
            return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        return CopyCivd(XvrFlbRecordData(r, size - at), record);
    }
    return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
}

void NarrowUnicodeString(const uint16_t* wide, uint32_t count, char* text) {
    if (wide == nullptr || text == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) text[i] = char(wide[i] & 0xFF);
    text[count] = 0;
}

PaxStatus XvrValidateFlbImage(const void* flb, uint32_t size) {
    if (flb == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const auto* bytes = static_cast<const uint8_t*>(flb);
    bool previousFcode = false;
    for (uint32_t at = 0; at < size && XvrIsFlbRecord(bytes + at, size - at);
         at += XvrFlbRecordLength(bytes + at, size - at)) {
        const bool fcode = XvrFlbRecordType(bytes + at, size - at) == XVR_TYPE_FCODE;
        if (fcode && previousFcode) return XvrStatus(XVR_INVALID_FLB_FORMAT);
        previousFcode = fcode;
    }
    return PAX_SUCCESS;
}
