// FLB record walk, device match and the NVM and PHY NVM readers.
#include "xvr/xvrflb.h"

#include <cstddef>
#include <cstring>

#include "pax/src/paxbytes.h"
#include "pax/src/paxstatus.h"
#include "xvr/xvrstatus.h"

const XvrFlbTypeKey XvrFlbTypeKeys[XVR_FLB_TYPE_KEY_COUNT] = {
    {0x3, 1},       {0x40, 2},      {0x10, 3},      {0x10000, 4},  {0x20, 5},      {0x200, 6},
    {0x8, 7},       {0x400, 8},     {0x1000, 9},    {0x100, 10},   {0x2000, 11},   {0x4000, 12},
    {0x4001, 12},   {0x4002, 12},   {0x8000, 13},   {0x20000, 14}, {0x40000, 15},  {0x80000, 16},
    {0x100000, 17}, {0x200000, 18}, {0x200001, 18}, {0x80, 19},    {0x400000, 20}, {0x800000, 21},
};

namespace {

constexpr uint32_t kHeaderLengthAt = offsetof(XVR_FLB_HEADER, HeaderLength);
constexpr uint32_t kDataLengthAt = offsetof(XVR_FLB_HEADER, DataLength);
constexpr uint32_t kTypeKeyAt = offsetof(XVR_FLB_HEADER, TypeKey);
constexpr uint32_t kTypeKeyHighAt = offsetof(XVR_FLB_HEADER, TypeKeyHigh);
constexpr uint32_t kComboMaskAt = offsetof(XVR_FLB_HEADER, ComboMask);

bool StartsWithSignature(const uint8_t* block, uint32_t available) {
    return block != nullptr && available >= 4 && PaxLoad32(block) == XVR_FLB_SIGNATURE;
}

// One walk over the records of a buffer.
struct RecordWalk {
    const uint8_t* buffer;
    uint32_t size;
    uint32_t offset = 0;

    const uint8_t* at() const { return buffer + offset; }
    uint32_t available() const { return size - offset; }
    // False at the end of the buffer or at a block that is not a record.
    bool valid() const {
        return buffer != nullptr && offset < size && XvrIsFlbRecord(at(), available());
    }
    void next() { offset += XvrFlbRecordLength(at(), available()); }
};

}  // namespace

uint32_t XvrGetImageKind(const void* buffer, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (bytes == nullptr) return XVR_IMAGE_KIND_OTHER;
    if (size >= 2 && bytes[0] == 0x55 && bytes[1] == 0xAA) return XVR_IMAGE_KIND_OPTION_ROM;
    if (StartsWithSignature(bytes, size)) return XVR_IMAGE_KIND_FLB;
    return XVR_IMAGE_KIND_OTHER;
}

bool XvrIsFlbRecord(const uint8_t* record, uint32_t available) {
    if (!StartsWithSignature(record, available) || available < sizeof(XVR_FLB_HEADER)) return false;
    uint64_t header = PaxLoad32(record + kHeaderLengthAt);
    uint64_t data = PaxLoad32(record + kDataLengthAt);
    return header >= XVR_FLB_MIN_HEADER_LENGTH && header + data <= available;
}

uint32_t XvrFlbRecordLength(const uint8_t* record, uint32_t available) {
    if (!XvrIsFlbRecord(record, available)) return 0;
    return PaxLoad32(record + kHeaderLengthAt) + PaxLoad32(record + kDataLengthAt);
}

uint32_t XvrFlbRecordDataSize(const uint8_t* record, uint32_t available) {
    return XvrIsFlbRecord(record, available) ? PaxLoad32(record + kDataLengthAt) : 0;
}

const uint8_t* XvrFlbRecordData(const uint8_t* record, uint32_t available) {
    return XvrIsFlbRecord(record, available) ? record + PaxLoad32(record + kHeaderLengthAt)
                                             : nullptr;
}

uint32_t XvrFlbRecordType(const uint8_t* record, uint32_t available) {
    if (!XvrIsFlbRecord(record, available)) return XVR_FLB_TYPE_NONE;
    return XvrKeyToType(PaxLoad32(record + kTypeKeyAt), PaxLoad32(record + kTypeKeyHighAt));
}

const uint8_t* XvrFlbFirstRecord(const void* buffer, uint32_t) {
    return static_cast<const uint8_t*>(buffer);
}

const uint8_t* XvrFlbEnd(const void* buffer, uint32_t size) {
    return buffer != nullptr ? static_cast<const uint8_t*>(buffer) + size : nullptr;
}

const uint8_t* XvrFlbNextRecord(const uint8_t* record, uint32_t available) {
    return record + XvrFlbRecordLength(record, available);
}

bool XvrIsFlbImageRecord(const uint8_t* record, uint32_t available) {
    if (!XvrIsFlbRecord(record, available)) return false;
    const uint32_t type = XvrFlbRecordType(record, available);
    return type != XVR_TYPE_CIVD && type != XVR_TYPE_COMBO && type != XVR_TYPE_NVM &&
           type != XVR_TYPE_SIGNATURE;
}

void XvrGetFlbRecordName(const uint8_t* record, uint32_t available, char* name, uint32_t size) {
    if (name == nullptr || size == 0) return;
    name[0] = 0;
    if (!XvrIsFlbRecord(record, available)) return;
    const char* field = reinterpret_cast<const char*>(record + offsetof(XVR_FLB_HEADER, Name));
    const size_t length = strnlen(field, sizeof(XVR_FLB_HEADER::Name));
    const size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(name, field, copied);
    name[copied] = 0;
}

void XvrGetFlbRecordVersion(const uint8_t* record, uint32_t available, uint8_t version[4]) {
    if (version == nullptr || !XvrIsFlbRecord(record, available)) return;
    std::memcpy(version, record + offsetof(XVR_FLB_HEADER, Version), 4);
}

namespace {

// The device match; with `anySubsystemFirst` the first entry is taken as if its subsystem ids
// were "any", as the signature lookup wants it, without writing the record: the buffer is the
// caller's FLB file, and 0xFFFF written into an entry would leave that record's header with a
// wrong checksum and name devices the file never named.
bool AppliesTo(const XVR_DEVICE_ID* id, uint16_t revision, const uint8_t* record,
               uint32_t available, bool anySubsystemFirst) {
    if (id == nullptr || !XvrIsFlbRecord(record, available)) return false;
    uint32_t entries = (PaxLoad32(record + kHeaderLengthAt) - sizeof(XVR_FLB_HEADER)) /
                       sizeof(XVR_FLB_DEVICE_ENTRY);
    for (uint32_t i = 0; i < entries; ++i) {
        XVR_FLB_DEVICE_ENTRY entry;
        std::memcpy(&entry, record + sizeof(XVR_FLB_HEADER) + i * sizeof(entry), sizeof(entry));
        if (i == 0 && anySubsystemFirst) {
            entry.SubsystemVendorId = XVR_FLB_ANY;
            entry.SubsystemDeviceId = XVR_FLB_ANY;
        }
        if (entry.DeviceId == 0) return false;
        bool matches = entry.DeviceId == id->DeviceId &&
                       (entry.VendorId == PAX_VENDOR_ID || entry.VendorId == XVR_FLB_ANY) &&
                       (entry.SubsystemVendorId == id->SubsystemVendorId ||
                        entry.SubsystemVendorId == XVR_FLB_ANY) &&
                       (entry.SubsystemDeviceId == id->SubsystemDeviceId ||
                        entry.SubsystemDeviceId == XVR_FLB_ANY);
        if (!matches) continue;
        return revision == XVR_FLB_ANY || entry.RevisionId == XVR_FLB_ANY ||
               entry.RevisionId == revision;
    }
    return false;
}

}  // namespace

bool XvrFlbRecordAppliesTo(const XVR_DEVICE_ID* id, uint16_t revision, const uint8_t* record,
                           uint32_t available) {
    return AppliesTo(id, revision, record, available, false);
}

bool XvrFlbRecordAppliesToAnyRevision(const XVR_DEVICE_ID* id, const uint8_t* record,
                                      uint32_t available) {
    return XvrFlbRecordAppliesTo(id, XVR_FLB_ANY, record, available);
}

namespace {

// The first record of the type that applies to the device. For PHY NVM records the PHY type
// is fixed by the first one met and a record of another type ends the search.
const uint8_t* FindImage(const XVR_DEVICE_ID& id, uint16_t revision, uint32_t type,
                         uint16_t* phyType, const void* buffer, uint32_t size,
                         uint32_t* available) {
    RecordWalk walk{static_cast<const uint8_t*>(buffer), size};
    for (; walk.valid(); walk.next()) {
        if (XvrFlbRecordType(walk.at(), walk.available()) != type) continue;
        if (phyType != nullptr) {
            uint16_t recordPhy = static_cast<uint16_t>(PaxLoad32(walk.at() + kComboMaskAt));
            if (*phyType == 0 || *phyType == XVR_FLB_ANY) *phyType = recordPhy;
            if (*phyType != recordPhy) return nullptr;
        }
        if (!XvrFlbRecordAppliesTo(&id, revision, walk.at(), walk.available())) continue;
        *available = walk.available();
        return walk.at();
    }
    return nullptr;
}

PaxStatus CopyImage(const uint8_t* record, uint32_t available, void* output, uint32_t outputSize) {
    if (record == nullptr) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
    uint32_t length = XvrFlbRecordDataSize(record, available);
    if (output == nullptr || outputSize < length) return XvrStatus(XVR_BAD_PARAMETER);
    std::memcpy(output, XvrFlbRecordData(record, available), length);
    return PAX_SUCCESS;
}

}  // namespace

uint32_t XvrGetNvmImageSize(XVR_DEVICE_ID id, uint16_t revision, const void* buffer,
                            uint32_t size) {
    uint32_t available = 0;
    const uint8_t* record =
        FindImage(id, revision, XVR_FLB_TYPE_NVM, nullptr, buffer, size, &available);
    return record != nullptr ? XvrFlbRecordDataSize(record, available) : 0;
}

PaxStatus XvrReadNvmFromFlb(XVR_DEVICE_ID id, uint16_t revision, const void* buffer, uint32_t size,
                            void* output, uint32_t outputSize) {
    if (buffer == nullptr || output == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t available = 0;
    const uint8_t* record =
        FindImage(id, revision, XVR_FLB_TYPE_NVM, nullptr, buffer, size, &available);
    return CopyImage(record, available, output, outputSize);
}

uint32_t XvrGetPhyNvmImageSize(XVR_DEVICE_ID id, uint16_t revision, uint16_t* phyType,
                               const void* buffer, uint32_t size) {
    if (phyType == nullptr) return 0;
    uint32_t available = 0;
    const uint8_t* record =
        FindImage(id, revision, XVR_FLB_TYPE_PHY_NVM, phyType, buffer, size, &available);
    return record != nullptr ? XvrFlbRecordDataSize(record, available) : 0;
}

PaxStatus XvrReadPhyNvmFromFlb(XVR_DEVICE_ID id, uint16_t revision, uint16_t* phyType,
                               const void* buffer, uint32_t size, void* output,
                               uint32_t outputSize) {
    if (phyType == nullptr || buffer == nullptr || output == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t available = 0;
    const uint8_t* record =
        FindImage(id, revision, XVR_FLB_TYPE_PHY_NVM, phyType, buffer, size, &available);
    return CopyImage(record, available, output, outputSize);
}

// ---- VPD data, rules version, signature block -------------------------------------------------

PaxStatus XvrReadVpdDataFromFlb(XVR_DEVICE_ID id, uint16_t revision, const void* buffer,
                                uint32_t size, void* output, uint32_t outputSize) {
    if (buffer == nullptr || output == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    for (RecordWalk walk{static_cast<const uint8_t*>(buffer), size}; walk.offset < size;
         walk.next()) {
        if (!walk.valid()) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
        if (XvrFlbRecordType(walk.at(), walk.available()) != XVR_TYPE_VPD_DATA) continue;
        // The room is judged on every VPD data record met, before the device match.
        if (outputSize < XvrFlbRecordDataSize(walk.at(), walk.available()))
            return XvrStatus(XVR_BAD_PARAMETER);
        if (!XvrFlbRecordAppliesTo(&id, revision, walk.at(), walk.available())) continue;
        return CopyImage(walk.at(), walk.available(), output, outputSize);
    }
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

uint32_t XvrGetVpdDataSize(const void* buffer, uint32_t size) {
    for (RecordWalk walk{static_cast<const uint8_t*>(buffer), size}; walk.valid(); walk.next()) {
        if (XvrFlbRecordType(walk.at(), walk.available()) == XVR_TYPE_VPD_DATA)
            return XvrFlbRecordDataSize(walk.at(), walk.available());
    }
    return 0;
}

PaxStatus XvrGetComboVersion(const void* buffer, uint32_t size, uint8_t version[4]) {
    if (buffer == nullptr || version == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    for (RecordWalk walk{static_cast<const uint8_t*>(buffer), size}; walk.valid(); walk.next()) {
        if (XvrFlbRecordType(walk.at(), walk.available()) == XVR_TYPE_COMBO) {
            XvrGetFlbRecordVersion(walk.at(), walk.available(), version);
            return PAX_SUCCESS;
        }
    }
    return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
}

PaxStatus XvrGetFlbSignatureBlock(const void* buffer, uint32_t size,
                                  const XVR_IMAGE_TYPE_LIST* types, const XVR_DEVICE_ID* id,
                                  uint8_t block[XVR_SIGNATURE_BLOCK_SIZE]) {
    if (buffer == nullptr || types == nullptr || block == nullptr || id == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t listMask = 0, listHigh = 0;
    XvrTypeListToMask(types, &listMask, &listHigh);
    if ((listMask & XvrTypeToKey(XVR_TYPE_CLP_LOADER)) != 0) listMask |= XvrTypeToKey(XVR_TYPE_CLP);
    listMask &= 0x1000FB;
    for (RecordWalk walk{static_cast<const uint8_t*>(buffer), size}; walk.offset < size;
         walk.next()) {
        if (!walk.valid()) return XvrStatus(XVR_UNSUPPORTED_FEATURE);
        if (XvrFlbRecordType(walk.at(), walk.available()) != XVR_TYPE_SIGNATURE) continue;
        if (!AppliesTo(id, XVR_FLB_ANY, walk.at(), walk.available(), true)) continue;
        const uint32_t mask = PaxLoad32(walk.at() + kComboMaskAt);
        const uint32_t maskHigh = PaxLoad32(walk.at() + offsetof(XVR_FLB_HEADER, ComboMaskHigh));
        if (mask != 0xFFFF && (mask != listMask || maskHigh != listHigh)) continue;
        const uint32_t length = XvrFlbRecordDataSize(walk.at(), walk.available());
        if (length > XVR_SIGNATURE_BLOCK_SIZE) return XvrStatus(XVR_BAD_PARAMETER);
        std::memset(block, 0, XVR_SIGNATURE_BLOCK_SIZE);
        std::memcpy(block, XvrFlbRecordData(walk.at(), walk.available()), length);
        return PAX_SUCCESS;
    }
    return XvrStatus(XVR_UNSUPPORTED_FEATURE);
}

// ---- Combination rules --------------------------------------------------------------------------

bool XvrComboRuleMatches(const XVR_DEVICE_ID* id, const XVR_COMBO_RULE* rule) {
    if (id == nullptr || rule == nullptr || rule->VendorId != PAX_VENDOR_ID) return false;
    auto fits = [](uint16_t field, uint16_t value) {
        return field == value || field == XVR_FLB_ANY;
    };
    return fits(rule->DeviceId, id->DeviceId) &&
           fits(rule->SubsystemVendorId, id->SubsystemVendorId) &&
           fits(rule->SubsystemDeviceId, id->SubsystemDeviceId);
}

bool XvrComboRuleMatchesExact(const XVR_DEVICE_ID* id, const XVR_COMBO_RULE* rule) {
    return XvrComboRuleMatches(id, rule) && rule->DeviceId == id->DeviceId;
}

PaxStatus XvrComboRuleFlags(const XVR_DEVICE_ID* id, const void* buffer, uint32_t size,
                            uint32_t* flags) {
    if (id == nullptr || buffer == nullptr || flags == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    if (XvrGetImageKind(buffer, size) != XVR_IMAGE_KIND_FLB)
        return XvrStatus(XVR_INVALID_FLB_FORMAT);
    for (RecordWalk walk{static_cast<const uint8_t*>(buffer), size}; walk.valid(); walk.next()) {
        if (XvrFlbRecordType(walk.at(), walk.available()) != XVR_TYPE_COMBO) continue;
        const uint8_t* data = XvrFlbRecordData(walk.at(), walk.available());
        const uint32_t length = XvrFlbRecordDataSize(walk.at(), walk.available());
        for (uint32_t at = 0; at + sizeof(XVR_COMBO_RULE) <= length; at += sizeof(XVR_COMBO_RULE)) {
            XVR_COMBO_RULE rule;
            std::memcpy(&rule, data + at, sizeof(rule));
            if (rule.VendorId == 0) break;
            if (!XvrComboRuleMatches(id, &rule)) continue;
            *flags = rule.Flags & 0xFFFF;
            return PAX_SUCCESS;
        }
    }
    return XvrStatus(XVR_INVALID_FLB_FORMAT);
}

bool XvrComboRuleAllows(const XVR_DEVICE_ID* id, const void* buffer, uint32_t size, uint32_t bit) {
    uint32_t flags = 0;
    if (XvrComboRuleFlags(id, buffer, size, &flags) != PAX_SUCCESS) flags = 0;
    return (flags & 0x1) == 0 && (flags & bit) == 0;
}

// ---- Writers ------------------------------------------------------------------------------------

namespace {

uint8_t HeaderSum(const uint8_t* record, uint32_t headerLength) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < headerLength; ++i) {
        if (i != offsetof(XVR_FLB_HEADER, Checksum)) sum = uint8_t(sum + record[i]);
    }
    return sum;
}

}  // namespace

PaxStatus XvrUpdateFlbChecksum(uint8_t* record, uint32_t available) {
    if (record == nullptr || !StartsWithSignature(record, available) ||
        available < sizeof(XVR_FLB_HEADER))
        return XvrStatus(XVR_BAD_PARAMETER);
    const uint32_t headerLength = PaxLoad32(record + kHeaderLengthAt);
    if (headerLength < sizeof(XVR_FLB_HEADER) || headerLength > available)
        return XvrStatus(XVR_BAD_PARAMETER);
    record[offsetof(XVR_FLB_HEADER, Checksum)] = uint8_t(-HeaderSum(record, headerLength));
    return PAX_SUCCESS;
}

PaxStatus XvrWriteFlbHeader(uint8_t* destination, uint32_t* space, const char* name,
                            uint32_t dataLength, uint32_t typeKey, uint32_t typeKeyHigh,
                            const uint8_t version[4], const XVR_DEVICE_ID* ids, uint32_t count) {
    if (destination == nullptr || space == nullptr || (ids == nullptr && count != 0))
        return XvrStatus(XVR_BAD_PARAMETER);
    const uint64_t headerLength =
        sizeof(XVR_FLB_HEADER) + uint64_t(sizeof(XVR_FLB_DEVICE_ENTRY)) * (uint64_t(count) + 1);
    const size_t nameLength = name != nullptr ? strnlen(name, XVR_FLB_NAME_MAX + 1) : 0;
    if (*space < headerLength || nameLength > XVR_FLB_NAME_MAX) return XvrStatus(XVR_BAD_PARAMETER);
    XVR_FLB_HEADER header = {};
    std::memcpy(header.Signature, "FLB3", 4);
    header.HeaderLength = uint32_t(headerLength);
    header.DataLength = dataLength;
    header.Vendor = PAX_VENDOR_ID;
    if (nameLength > 0) std::memcpy(header.Name, name, nameLength);
    if (version != nullptr) std::memcpy(header.Version, version, 4);
    header.TypeKey = typeKey;
    header.TypeKeyHigh = typeKeyHigh;
    std::memcpy(destination, &header, sizeof(header));
    for (uint32_t i = 0; i <= count; ++i) {
        uint8_t* entry = destination + sizeof(header) + i * sizeof(XVR_FLB_DEVICE_ENTRY);
        // The revision field (bytes 8 and 9) stays as the destination holds it.
        const XVR_DEVICE_ID none = {0, 0, 0, 0};
        std::memcpy(entry, i < count ? &ids[i] : &none, sizeof(XVR_DEVICE_ID));
        if (i == count) std::memset(entry + 8, 0, 2);
        std::memset(entry + 10, 0, 2);
    }
    destination[offsetof(XVR_FLB_HEADER, Checksum)] =
        uint8_t(-HeaderSum(destination, header.HeaderLength));
    *space = header.HeaderLength;
    return PAX_SUCCESS;
}

PaxStatus XvrWriteFlbRecord(uint8_t* destination, uint32_t* space, XVR_IMAGE_TYPE type,
                            const char* name, const XVR_DEVICE_ID* ids, uint32_t count,
                            const void* data, uint32_t dataLength) {
    if (destination == nullptr || space == nullptr || (data == nullptr && dataLength != 0))
        return XvrStatus(XVR_BAD_PARAMETER);
    uint32_t header = *space;
    const uint8_t version[4] = {0, 0, 0, 0};
    PaxStatus status = XvrWriteFlbHeader(destination, &header, name, dataLength, XvrTypeToKey(type),
                                         0, version, ids, count);
    if (status != PAX_SUCCESS) return XvrStatus(XVR_BAD_PARAMETER);
    if (uint64_t(header) + dataLength > *space) return XvrStatus(XVR_BAD_PARAMETER);
    if (dataLength != 0) std::memcpy(destination + header, data, dataLength);
    *space = header + dataLength;
    return PAX_SUCCESS;
}

PaxStatus XvrSetFlbRecordVersion(uint8_t* record, uint32_t available, uint8_t major, uint8_t minor,
                                 uint8_t build) {
    if (record == nullptr || !StartsWithSignature(record, available) ||
        available < sizeof(XVR_FLB_HEADER))
        return XvrStatus(XVR_BAD_PARAMETER);
    uint8_t* version = record + offsetof(XVR_FLB_HEADER, Version);
    version[0] = major;
    version[1] = minor;
    version[2] = build;
    return XvrUpdateFlbChecksum(record, available);
}

namespace {

PaxStatus BuildFlb(XVR_IMAGE_TYPE type, const char* name, XVR_DEVICE_ID id, uint16_t revision,
                   const void* prefix, uint32_t prefixLength, const void* image,
                   uint32_t imageLength, uint8_t* destination, uint32_t* size) {
    if (image == nullptr || destination == nullptr || size == nullptr ||
        (prefix == nullptr && prefixLength != 0) || *size < prefixLength)
        return XvrStatus(XVR_BAD_PARAMETER);
    if (prefixLength != 0) std::memmove(destination, prefix, prefixLength);
    uint8_t* record = destination + prefixLength;
    uint32_t space = *size - prefixLength;
    // The revision field of the one entry is the caller's, set before the header is written.
    if (space >= sizeof(XVR_FLB_HEADER) + sizeof(XVR_FLB_DEVICE_ENTRY))
        std::memcpy(record + sizeof(XVR_FLB_HEADER) + 8, &revision, 2);
    PaxStatus status = XvrWriteFlbRecord(record, &space, type, name, &id, 1, image, imageLength);
    if (status != PAX_SUCCESS) return status;
    *size = prefixLength + space;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus XvrBuildNvmFlb(XVR_DEVICE_ID id, uint16_t revision, const void* prefix,
                         uint32_t prefixLength, const void* image, uint32_t imageLength,
                         uint8_t* destination, uint32_t* size) {
    return BuildFlb(XVR_TYPE_NVM, "Nvm Image", id, revision, prefix, prefixLength, image,
                    imageLength, destination, size);
}

PaxStatus XvrBuildPhyNvmFlb(XVR_DEVICE_ID id, uint16_t revision, const void* prefix,
                            uint32_t prefixLength, const void* image, uint32_t imageLength,
                            uint8_t* destination, uint32_t* size) {
    return BuildFlb(XVR_TYPE_PHY_NVM, "Phy Nvm Image", id, revision, prefix, prefixLength, image,
                    imageLength, destination, size);
}
