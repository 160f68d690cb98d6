// Versions from the flash, from FLB files and option-ROM images, and the VPD edits.
#include "xvr/xvrversion.h"

#include <cstddef>
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxbytes.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrflash.h"
#include "xvr/xvrflb.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"

// ---- From an FLB file ---------------------------------------------------------------------------

PaxStatus XvrGetVersionsFromFlb(PaxAdapterHandle adapter, const void* image, uint32_t size,
                                XVR_OROM_VERSIONS* versions) {
    if (image == nullptr || size == 0 || versions == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    *versions = {};
    XVR_DEVICE_ID id = {PAX_VENDOR_ID, 0, 0, 0};
    if (XvrGetSubsystemDeviceId(adapter, &id.SubsystemDeviceId) != PAX_SUCCESS)
        id.SubsystemDeviceId = 0;
    if (XvrGetSubsystemVendorId(adapter, &id.SubsystemVendorId) != PAX_SUCCESS)
        id.SubsystemVendorId = 0;
    const PaxStatus deviceStatus = XvrGetDeviceId(adapter, &id.DeviceId);

    switch (XvrGetImageKind(image, size)) {
        case XVR_IMAGE_KIND_OPTION_ROM:
            return XvrGetVersionsFromOprom(image, size, versions);
        case XVR_IMAGE_KIND_FLB:
            break;
        default:
            return XvrStatus(XVR_BAD_PARAMETER);
    }
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (uint32_t at = 0; at < size && XvrIsFlbRecord(bytes + at, size - at);
         at += XvrFlbRecordLength(bytes + at, size - at)) {
        const uint8_t* record = bytes + at;
        if (!XvrIsFlbImageRecord(record, size - at) ||
            !XvrFlbRecordAppliesToAnyRevision(&id, record, size - at))
            continue;
        const uint32_t type = XvrFlbRecordType(record, size - at);
        // The shared 10 and 1 GbE images are versioned by the option-ROM reader only.
        if (type == XVR_TYPE_10G || type == XVR_TYPE_1G) continue;
        const uint32_t slot = XvrImageTypes[type].Slot;
        if (slot != XVR_NO_SLOT) XvrGetFlbRecordVersion(record, size - at, versions->Slot[slot]);
    }
    return deviceStatus;
}

// ---- From the flash -----------------------------------------------------------------------------

namespace {

constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kPcirBytes = 64;

// Where the option ROM lies, for reading its bytes.
struct RomReader {
    PaxAdapterHandle adapter;
    uint32_t start;
    uint32_t flashSize;
    bool module;  // the adapter keeps its option ROM in a flash module

    // The bytes at a flash position: from the module, else byte by byte (those past the flash
    // window through the serial interface).
    PaxStatus Read(uint32_t position, uint8_t* out, uint32_t count) const {
        if (module && position >= start &&
            PaxReadFlashModule(adapter, XVR_OPTION_ROM_MODULE, position - start, out, count) ==
                PAX_SUCCESS)
            return PAX_SUCCESS;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t address = position + i;
            const PaxStatus status =
                address < flashSize
                    ? PaxReadFlash8(adapter, address, &out[i])
                    : PaxSerialReadFlashImageFromOffset(adapter, 1, &out[i], address, nullptr, 0);
            if (status != PAX_SUCCESS) return XvrStatus(XVR_FLASH_OPERATION_FAILED);
        }
        return PAX_SUCCESS;
    }
};

PaxStatus MakeReader(PaxAdapterHandle adapter, RomReader* reader) {
    reader->adapter = adapter;
    if (XvrGetOpRomStart(adapter, &reader->start) != PAX_SUCCESS ||
        PaxGetFlashSize(adapter, &reader->flashSize) != PAX_SUCCESS)
        return XvrStatus(XVR_FLASH_OPERATION_FAILED);
    reader->module = PaxIsFlashModuleSupported(adapter, XVR_OPTION_ROM_MODULE);
    return PAX_SUCCESS;
}

// A signature at header offset 8 followed by a zero byte.
bool Signature(const uint8_t* header, const char* text) {
    const size_t n = std::strlen(text);
    return std::memcmp(header + XVR_OROM_SIGNATURE_AT, text, n) == 0 &&
           header[XVR_OROM_SIGNATURE_AT + n] == 0;
}

void SetSlot(XVR_OROM_VERSIONS* versions, uint32_t slot, uint16_t word) {
    XvrSplitVersionWord(word, versions->Slot[slot]);
}

PaxStatus ReadImageVersion(const RomReader& reader, uint32_t position, XVR_OROM_VERSIONS* versions,
                           uint16_t* mask, uint32_t* length, uint8_t* header) {
    PaxStatus status = reader.Read(position, header, kHeaderBytes);
    if (status != PAX_SUCCESS) return status;
    if (!IsOromImageHeader(header, kHeaderBytes)) {
        if (length != nullptr) *length = 0;
        return PAX_SUCCESS;
    }
    uint8_t pcir[kPcirBytes];
    status = reader.Read(position + PaxLoad16(header + XVR_OROM_PCIR_POINTER_AT), pcir, kPcirBytes);
    if (status != PAX_SUCCESS) return status;
    if (length != nullptr)
        *length = uint32_t(PaxLoad16(pcir + offsetof(XVR_PCIR, ImageLength))) * XVR_OROM_BLOCK;
    const uint16_t revision = PaxLoad16(pcir + offsetof(XVR_PCIR, CodeRevision));

    struct Named {
        const char* signature;
        uint16_t mask;
        uint32_t slot;
    };
    static constexpr Named kNamed[] = {
        {"$CLP", 0x40, 0},  {"$LDR", 0x40, 10}, {"$OCD", 0x2000, 9}, {"$iSCSI", 0x10, 1},
        {"$ISE", 0x10, 11}, {"$SC40", 0, 12},   {"$iFCoE", 0x20, 4},
    };
    for (const Named& n : kNamed) {
        if (!Signature(header, n.signature)) continue;
        *mask |= n.mask;
        SetSlot(versions, n.slot, revision);
        if (n.slot == 11) SetSlot(versions, 1, revision);
        return PAX_SUCCESS;
    }
    if (IsOromEfiImage(header, kHeaderBytes)) {
        const uint8_t bcd = uint8_t(revision);
        const uint16_t word = uint16_t((revision & 0xFF00) | ((bcd >> 4) * 10 + (bcd & 0xF)));
        const uint16_t machine = PaxLoad16(header + XVR_OROM_MACHINE_AT);
        if (machine == XVR_EFI_MACHINE_X64) {
            if (!XvrIsOromVersionSet(versions, 3)) {
                *mask |= 0x8;
                SetSlot(versions, 3, word);
            } else {
                SetSlot(versions, 15, word);
            }
        } else if (machine == XVR_EFI_MACHINE_IA64) {
            *mask |= 0x400;
            SetSlot(versions, 8, word);
        } else {
            *mask |= 0x200;
            SetSlot(versions, 7, word);
        }
        return PAX_SUCCESS;
    }
    if (pcir[offsetof(XVR_PCIR, CodeType)] == XVR_PCIR_CODE_FCODE) {
        versions->Slot[16][0] = uint8_t(revision >> 8);
        versions->Slot[16][1] = uint8_t(revision);
        return PAX_SUCCESS;
    }
    uint8_t undi[4];
    status = reader.Read(position + PaxLoad16(header + XVR_OROM_UNDI_POINTER_AT), undi, 4);
    if (status != PAX_SUCCESS) return status;
    if (std::memcmp(undi, "UNDI", 4) != 0) {
        *mask |= 0x80;
        return PAX_SUCCESS;
    }
    *mask |= 0x3;
    return reader.Read(position + PaxLoad16(header + XVR_OROM_PXE_VERSION_POINTER_AT),
                       versions->Slot[2], 3);
}

}  // namespace

PaxStatus XvrReadFlashImageVersion(PaxAdapterHandle adapter, uint32_t position,
                                   XVR_OROM_VERSIONS* versions, uint16_t* mask, uint32_t* length) {
    if (adapter == nullptr || versions == nullptr || mask == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    RomReader reader = {};
    PaxStatus status = MakeReader(adapter, &reader);
    if (status != PAX_SUCCESS) return status;
    uint8_t header[kHeaderBytes];
    return ReadImageVersion(reader, position, versions, mask, length, header);
}

PaxStatus XvrGetAdapterFlashFirmwareVersions(PaxAdapterHandle adapter, XVR_OROM_VERSIONS* versions,
                                             uint16_t* mask) {
    if (adapter == nullptr || versions == nullptr || mask == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    PaxDeviceLocation location;
    if (PaxGetAdapterLocation(adapter, &location) != PAX_SUCCESS)
        return XvrStatus(XVR_INVALID_ADAPTER);
    uint32_t room = 0;
    if (XvrGetMaximumOpRomSize(adapter, &room) != PAX_SUCCESS || room < kHeaderBytes)
        return XvrStatus(XVR_FLASH_OPERATION_FAILED);
    *versions = {};
    *mask = 0;
    RomReader reader = {};
    PaxStatus status = MakeReader(adapter, &reader);
    if (status != PAX_SUCCESS) return status;

    bool loader = false;
    uint32_t position = reader.start;
    while (room > 0) {
        uint8_t header[kHeaderBytes];
        status = reader.Read(position, header, kHeaderBytes);
        if (status != PAX_SUCCESS) return status;
        if (!IsOromImageHeader(header, kHeaderBytes)) break;
        // The carried images, by their directory offsets from this image.
        auto carried = [&](uint32_t directory) {
            const uint32_t offset = PaxLoad32(header + directory);
            if (offset == 0) return PAX_SUCCESS;
            uint8_t scratch[kHeaderBytes];
            return ReadImageVersion(reader, position + offset, versions, mask, nullptr, scratch);
        };
        uint32_t length = 0;
        uint8_t own[kHeaderBytes];
        const bool isLoader = Signature(header, "$LDR");
        if (isLoader || Signature(header, "$CLP")) {
            loader |= isLoader;
            if (isLoader) status = carried(XVR_DIRECTORY_40G);
            if (status == PAX_SUCCESS)
                status = ReadImageVersion(reader, position, versions, mask, &length, own);
            for (uint32_t directory :
                 {XVR_DIRECTORY_ISCSI, XVR_DIRECTORY_PXE, XVR_DIRECTORY_FCOE, XVR_DIRECTORY_OCD}) {
                if (status == PAX_SUCCESS) status = carried(directory);
            }
        } else if (Signature(header, "$ISE")) {
            status = ReadImageVersion(reader, position, versions, mask, &length, own);
            if (status == PAX_SUCCESS) status = carried(XVR_DIRECTORY_ISCSI);
            if (status == PAX_SUCCESS) status = carried(XVR_DIRECTORY_40G);
        } else {
            status = ReadImageVersion(reader, position, versions, mask, &length, own);
        }
        if (status != PAX_SUCCESS) return status;
        // A length of 0 would read the same image for ever.
        if (length == 0) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
        if (length >= room) break;
        position += length;
        room -= length;
    }
    if (!loader && (*mask & 0x40) != 0 && XvrIsOromVersionSet(versions, 0) &&
        XvrIsOromVersionSet(versions, 1)) {
        std::memcpy(versions->Slot[1], versions->Slot[0], 4);
        *mask |= 0x10;
    }
    return PAX_SUCCESS;
}

// ---- VPD edits --------------------------------------------------------------------------------

namespace {

// Appends an unsigned number in the base to `out` (digits in reverse into a scratch first).
uint32_t Digits(uint64_t value, uint32_t base, bool upper, char* out) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reverse[24];
    uint32_t n = 0;
    do {
        reverse[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = reverse[n - 1 - i];
    return n;
}

// The text being built, refusing to grow past its room.
struct Text {
    char* data;
    uint32_t room;  // characters, the zero not counted
    uint32_t length = 0;
    bool overflow = false;

    void Put(char c, uint32_t times = 1) {
        for (uint32_t i = 0; i < times; ++i) {
            if (length >= room) {
                overflow = true;
                return;
            }
            data[length++] = c;
        }
    }
    void Put(const char* s, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Put(s[i]);
    }
};

constexpr uint32_t kMaxWidth = 1024;

}  // namespace

PaxStatus _XvrFormatVpdText(const char* format, const uint32_t values[XVR_VPD_EDIT_ARGUMENTS],
                            char* text, uint32_t size) {
    if (format == nullptr || values == nullptr || text == nullptr || size == 0)
        return XvrStatus(XVR_BAD_PARAMETER);
    const PaxStatus refused = XvrStatus(XVR_ERROR);
    Text out{text, size - 1};
    uint32_t next = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            out.Put('%');
            continue;
        }
        bool left = false, plus = false, space = false, alternate = false, zero = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '+')
                plus = true;
            else if (*p == ' ')
                space = true;
            else if (*p == '#')
                alternate = true;
            else if (*p == '0')
                zero = true;
            else
                break;
        }
        uint32_t width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + uint32_t(*p++ - '0');
            if (width > kMaxWidth) return refused;
        }
        bool hasPrecision = false;
        uint32_t precision = 0;
        if (*p == '.') {
            hasPrecision = true;
            ++p;
            while (*p >= '0' && *p <= '9') {
                precision = precision * 10 + uint32_t(*p++ - '0');
                if (precision > kMaxWidth) return refused;
            }
        }
        uint64_t mask = 0xFFFFFFFFull;
        if (*p == 'h') {
            ++p;
            mask = 0xFFFF;
            if (*p == 'h') {
                ++p;
                mask = 0xFF;
            }
        } else if (*p == 'l') {
            ++p;
            if (*p == 'l') ++p;
        }
        const char conversion = *p;
        uint32_t base = 10;
        bool isSigned = false;
        switch (conversion) {
            case 'd':
            case 'i':
                isSigned = true;
                break;
            case 'u':
                break;
            case 'o':
                base = 8;
                break;
            case 'x':
            case 'X':
                base = 16;
                break;
            default:
                return refused;  // only integer conversions, and '*' takes no argument here
        }
        uint64_t value = (next < XVR_VPD_EDIT_ARGUMENTS ? values[next] : 0) & mask;
        ++next;
        bool negative = false;
        if (isSigned) {
            // The value as the signed integer of its width.
            const uint64_t sign = (mask + 1) >> 1;
            if ((value & sign) != 0) {
                negative = true;
                value = ((~value) & mask) + 1;
            }
        }
        char digits[24];
        uint32_t n = (hasPrecision && precision == 0 && value == 0)
                         ? 0
                         : Digits(value, base, conversion == 'X', digits);
        char prefix[3] = {};
        uint32_t prefixLength = 0;
        if (negative)
            prefix[prefixLength++] = '-';
        else if (isSigned && plus)
            prefix[prefixLength++] = '+';
        else if (isSigned && space)
            prefix[prefixLength++] = ' ';
        if (alternate && base == 16 && value != 0) {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = conversion;
        }
        uint32_t zeros = hasPrecision && precision > n ? precision - n : 0;
        if (alternate && base == 8 && zeros == 0 && (n == 0 || digits[0] != '0')) zeros = 1;
        const uint32_t body = prefixLength + zeros + n;
        const uint32_t pad = width > body ? width - body : 0;
        if (!left && !(zero && !hasPrecision)) out.Put(' ', pad);
        out.Put(prefix, prefixLength);
        if (!left && zero && !hasPrecision) out.Put('0', pad);
        out.Put('0', zeros);
        out.Put(digits, n);
        if (left) out.Put(' ', pad);
        if (out.overflow) return refused;
    }
    if (out.overflow) return refused;
    text[out.length] = 0;
    return PAX_SUCCESS;
}

namespace {

// The value an argument "name.field" names.
PaxStatus ArgumentValue(const char* argument, uint32_t length, const XVR_VPD_VERSIONS* versions,
                        uint32_t* value) {
    const PaxStatus refused = XvrStatus(XVR_ERROR);
    const char* dot = static_cast<const char*>(std::memchr(argument, '.', length));
    char name[XVR_VPD_EDIT_ARGUMENT_MAX + 1] = {};
    std::memcpy(name, argument, size_t(dot - argument));
    XVR_IMAGE_TYPE type = 0;
    if (XvrParseImageTypeName(name, &type) != PAX_SUCCESS) return refused;
    const char* field = dot + 1;
    const uint32_t fieldLength = uint32_t(argument + length - field);
    static const char* const kFields[4] = {"Major", "Minor", "Build", "Patch"};
    int32_t index = -1;
    for (int32_t i = 0; i < 4; ++i) {
        if (std::strlen(kFields[i]) == fieldLength &&
            std::memcmp(field, kFields[i], fieldLength) == 0)
            index = i;
    }
    if (type == XVR_TYPE_CIVD) {
        static constexpr uint32_t kShift[4] = {24, 8, 0, 0};
        static constexpr uint32_t kMask[4] = {0xFF, 0xFFFF, 0xFF, 0};
        *value = index < 0 ? 0 : (versions->Civd >> kShift[index]) & kMask[index];
        return PAX_SUCCESS;
    }
    if (type == XVR_TYPE_COMBO) {
        *value = index < 0 ? 0 : versions->Combo[index];
        return PAX_SUCCESS;
    }
    const uint32_t slot = OromTypeToComponentIndex(type);
    if (slot == XVR_NO_SLOT) return refused;
    *value = index < 0 ? 0 : versions->Versions.Slot[slot][index];
    return PAX_SUCCESS;
}

// One entry's field text: the quoted format filled with the values of its arguments.
PaxStatus EntryText(const char* text, uint32_t length, const XVR_VPD_VERSIONS* versions, char* out,
                    uint32_t size) {
    const PaxStatus refused = XvrStatus(XVR_ERROR);
    const char* end = static_cast<const char*>(std::memchr(text, 0, length));
    if (end != nullptr) length = uint32_t(end - text);
    if (length < 2 || text[0] != '"') return refused;
    uint32_t quote = length - 1;
    while (quote > 0 && text[quote] != '"') --quote;
    if (quote == 0) return refused;
    const uint32_t formatLength = quote - 1;
    if (formatLength > XVR_VPD_EDIT_FORMAT_MAX) return refused;
    char format[XVR_VPD_EDIT_FORMAT_MAX + 1] = {};
    std::memcpy(format, text + 1, formatLength);

    uint32_t values[XVR_VPD_EDIT_ARGUMENTS] = {};
    uint32_t at = quote + 3;
    for (uint32_t n = 0; n < XVR_VPD_EDIT_ARGUMENTS && at < length; ++n) {
        uint32_t stop = at;
        while (stop < length && !(text[stop] == ',' && stop + 1 < length && text[stop + 1] == ' '))
            ++stop;
        const uint32_t argumentLength = stop - at;
        if (std::memchr(text + at, '.', argumentLength) == nullptr) break;
        if (argumentLength > XVR_VPD_EDIT_ARGUMENT_MAX) return refused;
        PaxStatus status = ArgumentValue(text + at, argumentLength, versions, &values[n]);
        if (status != PAX_SUCCESS) return status;
        at = stop + 2;
    }
    return _XvrFormatVpdText(format, values, out, size);
}

}  // namespace

PaxStatus XvrApplyVpdEdits(const uint8_t* entries, uint32_t length,
                           const XVR_VPD_VERSIONS* versions, VPDImage* vpd) {
    if (entries == nullptr || versions == nullptr || vpd == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    const PaxStatus refused = XvrStatus(XVR_ERROR);
    for (uint32_t at = 0; at < length;) {
        if (length - at < XVR_VPD_EDIT_HEADER) break;
        const uint8_t* entry = entries + at;
        const uint16_t entryLength = PaxLoad16(entry);
        if (entryLength < XVR_VPD_EDIT_HEADER) break;
        // An entry that runs past the record is not read.
        if (entryLength > length - at) return refused;
        VPDField field = {};
        field.Kind = entry[3];
        field.Keyword[0] = char(entry[4]);
        field.Keyword[1] = char(entry[5]);
        char* text = reinterpret_cast<char*>(field.Data);
        PaxStatus status =
            EntryText(reinterpret_cast<const char*>(entry + XVR_VPD_EDIT_HEADER),
                      entryLength - XVR_VPD_EDIT_HEADER, versions, text, VPD_FIELD_DATA_SIZE);
        if (status != PAX_SUCCESS) return status;
        field.Length = uint16_t(std::strlen(text));
        const uint8_t operation = entry[2];
        VPDResult result = VPD_OK;
        if (operation == XVR_VPD_EDIT_MODIFY || operation == XVR_VPD_EDIT_MODIFY_OR_CREATE)
            result = ModifyVPDField(vpd, &field);
        if (operation == XVR_VPD_EDIT_CREATE ||
            (operation == XVR_VPD_EDIT_MODIFY_OR_CREATE && result != VPD_OK))
            result = CreateVPDField(vpd, &field);
        // An operation of no known number is refused as a failed edit is: passing it over
        // would leave that field as it was and still report the VPD as updated.
        if (operation > XVR_VPD_EDIT_MODIFY_OR_CREATE || result != VPD_OK) return refused;
        at += entryLength;
    }
    return PAX_SUCCESS;
}
