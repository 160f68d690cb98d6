// FLB record walk, device match and the NVM and PHY NVM readers.
#include "xvr/xvrflb.h"

#include <cstddef>
#include <cstring>

#include "pax/src/paxbytes.h"
#include "pax/src/paxstatus.h"
#include "xvr/xvrstatus.h"

const XvrFlbTypeKey XvrFlbTypeKeys[XVR_FLB_TYPE_KEY_COUNT] = {
    {0x3, 1},        {0x40, 2},       {0x10, 3},       {0x10000, 4},    {0x20, 5},
    {0x200, 6},      {0x8, 7},        {0x400, 8},      {0x1000, 9},     {0x100, 10},
    {0x2000, 11},    {0x4000, 12},    {0x4001, 12},    {0x4002, 12},    {0x8000, 13},
    {0x20000, 14},   {0x40000, 15},   {0x80000, 16},   {0x100000, 17},  {0x200000, 18},
    {0x200001, 18},  {0x80, 19},      {0x400000, 20},  {0x800000, 21},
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
    if (!XvrIsFlbRecord(record, available) || PaxLoad32(record + kTypeKeyHighAt) != 0)
        return XVR_FLB_TYPE_NONE;
    uint32_t key = PaxLoad32(record + kTypeKeyAt);
    for (const XvrFlbTypeKey& row : XvrFlbTypeKeys) {
        if (row.Key == key) return row.Type;
    }
    return XVR_FLB_TYPE_NONE;
}

bool XvrFlbRecordAppliesTo(const XVR_DEVICE_ID* id, uint16_t revision, const uint8_t* record,
                           uint32_t available) {
    if (id == nullptr || !XvrIsFlbRecord(record, available)) return false;
    uint32_t entries = (PaxLoad32(record + kHeaderLengthAt) - sizeof(XVR_FLB_HEADER)) /
                       sizeof(XVR_FLB_DEVICE_ENTRY);
    for (uint32_t i = 0; i < entries; ++i) {
        XVR_FLB_DEVICE_ENTRY entry;
        std::memcpy(&entry, record + sizeof(XVR_FLB_HEADER) + i * sizeof(entry), sizeof(entry));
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

PaxStatus CopyImage(const uint8_t* record, uint32_t available, void* output,
                    uint32_t outputSize) {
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

PaxStatus XvrReadNvmFromFlb(XVR_DEVICE_ID id, uint16_t revision, const void* buffer,
                            uint32_t size, void* output, uint32_t outputSize) {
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
