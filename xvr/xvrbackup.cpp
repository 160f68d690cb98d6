// The FLB backup of the option ROM.
#include "xvr/xvrbackup.h"

#include <cstddef>
#include <cstring>

#include "pax/src/paxbytes.h"
#include "pax/src/paxstatus.h"
#include "xvr/xvrflb.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"

namespace {

// Turns an option ROM into an FLB file and patches header fields of records already written.
// XvrBuildFlbFromOpRom first reads the loader flag and the component list, so a ROM it cannot take
// apart is refused before any output is written. It then appends records through one lambda: the
// combination rule, the components in list order, and the CIVD record and signature block when
// present. The lambda advances a shared write position, and a failed status keeps later records
// from being written. The setters change bytes in place and then renew the record's checksum.
constexpr uint32_t kRulesSize = 2 * sizeof(XVR_COMBO_RULE);  // the rule and the end rule

// The setters rely on this for their bounds, so room for the header and one device entry is
// demanded along with the signature.
bool IsWrittenRecord(const uint8_t* record, uint32_t available) {
    return record != nullptr &&
           available >= sizeof(XVR_FLB_HEADER) + sizeof(XVR_FLB_DEVICE_ENTRY) &&
           PaxLoad32(record) == XVR_FLB_SIGNATURE;
}

}  // namespace

PaxStatus XvrSetFlbLoaderFlag(uint8_t* record, uint32_t available, uint8_t flag) {
    // 255 is XvrGetLoaderFlag's answer for a ROM without a loader, so it is not accepted as a flag
    // to store.
    if (!IsWrittenRecord(record, available) || flag == XVR_LOADER_FLAG_NONE)
        return XvrStatus(XVR_BAD_PARAMETER);
    record[offsetof(XVR_FLB_HEADER, LoaderFlag)] = flag;
    return XvrUpdateFlbChecksum(record, available);
}

PaxStatus XvrSetFlbCombinationMask(uint8_t* record, uint32_t available,
                                   const XVR_IMAGE_TYPE_LIST* types) {
    uint32_t mask = 0, high = 0;
    if (!IsWrittenRecord(record, available) ||
        XvrTypeListToMask(types, &mask, &high) != PAX_SUCCESS)
        return XvrStatus(XVR_BAD_PARAMETER);
    // The low word keeps just the bits of this constant, so 0x7 is stored as 0x3; the high word is
    // stored whole.
    mask &= 0x1000FB;
    std::memcpy(record + offsetof(XVR_FLB_HEADER, ComboMask), &mask, 4);
    std::memcpy(record + offsetof(XVR_FLB_HEADER, ComboMaskHigh), &high, 4);
    return XvrUpdateFlbChecksum(record, available);
}

PaxStatus XvrSetFlbDeviceEntry(uint8_t* record, uint32_t available, const XVR_DEVICE_ID* id) {
    // A record without devices has its data where the entry would be. HeaderLength must therefore
    // cover an entry, or the copy would overwrite the payload.
    if (!IsWrittenRecord(record, available) || id == nullptr ||
        PaxLoad32(record + offsetof(XVR_FLB_HEADER, HeaderLength)) <
            sizeof(XVR_FLB_HEADER) + sizeof(XVR_FLB_DEVICE_ENTRY))
        return XvrStatus(XVR_BAD_PARAMETER);
    // Copies the eight id bytes; the revision field behind them keeps its value.
    std::memcpy(record + sizeof(XVR_FLB_HEADER), id, sizeof(*id));
    return XvrUpdateFlbChecksum(record, available);
}

PaxStatus XvrGetLoaderFlag(const void* rom, uint32_t length, uint8_t* flag) {
    if (rom == nullptr || flag == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const auto* bytes = static_cast<const uint8_t*>(rom);
    if (!IsOromImageHeader(bytes, length)) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    if (length < XVR_OROM_SIGNATURE_AT + 4 ||
        std::memcmp(bytes + XVR_OROM_SIGNATURE_AT, "$LDR", 4) != 0) {
        *flag = XVR_LOADER_FLAG_NONE;
        return PAX_SUCCESS;
    }
    // The next header is looked for one block at a time. Testing `behind < length` first keeps the
    // subtraction from wrapping.
    uint32_t behind = XVR_OROM_BLOCK;
    while (behind < length && !IsOromImageHeader(bytes + behind, length - behind))
        behind += XVR_OROM_BLOCK;
    // A loader with no image behind it has nothing to cover and is refused.
    if (behind >= length) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
    uint32_t own = 0, next = 0;
    PaxStatus status = _XvrGetOromImageLength(bytes, length, &own);
    if (status == PAX_SUCCESS)
        status = _XvrGetOromImageLength(bytes + behind, length - behind, &next);
    if (status != PAX_SUCCESS) return status;
    const uint64_t declared = GetOromImageSize(bytes, length) / XVR_OROM_BLOCK;
    // Both sides are compared in blocks, the sum taken in 64 bits and rounded up. With a loader of
    // 20 blocks and a next image of 100, a declared 120 gives 1 and a declared 20 gives 0.
    const uint64_t covered = (uint64_t(own) + next + XVR_OROM_BLOCK - 1) / XVR_OROM_BLOCK;
    *flag = declared == covered ? 1 : 0;
    return PAX_SUCCESS;
}

PaxStatus XvrGetSignatureBlock(const void* rom, uint32_t length, uint8_t* block) {
    if (rom == nullptr || block == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const auto* bytes = static_cast<const uint8_t*>(rom);
    for (uint32_t at = 0; uint64_t(at) + 4 <= length; at += XVR_SIGNATURE_ALIGNMENT) {
        if (std::memcmp(bytes + at, "$CSS", 4) != 0) continue;
        // The first match decides: one at 0x1000 needs a length of at least 4784 bytes, and a
        // block cut short ends the search instead of moving on to a later match.
        if (uint64_t(at) + XVR_SIGNATURE_BLOCK_SIZE > length) break;
        std::memcpy(block, bytes + at, XVR_SIGNATURE_BLOCK_SIZE);
        return PAX_SUCCESS;
    }
    return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);
}

PaxStatus XvrBuildFlbFromOpRom(const XVR_DEVICE_ID* id, const void* rom, uint32_t length,
                               uint8_t* output, uint32_t* size) {
    if (id == nullptr || rom == nullptr || length == 0 || output == nullptr || size == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    uint8_t loaderFlag = 0;
    PaxStatus status = XvrGetLoaderFlag(rom, length, &loaderFlag);
    if (status != PAX_SUCCESS) return status;
    XVR_OROM_COMPONENT components[XVR_OROM_COMPONENT_CAPACITY];
    uint32_t count = XVR_OROM_COMPONENT_CAPACITY;
    status = GetOromComponents(rom, length, components, &count);
    if (status != PAX_SUCCESS) return status;
    if (count == 0) return XvrStatus(XVR_INVALID_FIRMWARE_IMAGE);

    // The combination found, a CLP loader counted as CLP.
    XVR_IMAGE_TYPE_LIST types = {};
    // The rule can name CLP alone because Complete, on the building side, adds the loader again
    // for a composite layout that lists CLP.
    for (uint32_t i = 0; i < count; ++i) {
        const XVR_IMAGE_TYPE type =
            components[i].Type == XVR_TYPE_CLP_LOADER ? XVR_TYPE_CLP : components[i].Type;
        XvrAddImageTypeToList(type, &types);
    }
    // The second rule stays zero; its vendor id of 0 ends the rule walk in
    // XvrGetAllowedImageTypesFromFlb.
    XVR_COMBO_RULE rules[2] = {};
    rules[0].VendorId = id->VendorId;
    rules[0].DeviceId = id->DeviceId;
    rules[0].SubsystemVendorId = id->SubsystemVendorId;
    rules[0].SubsystemDeviceId = id->SubsystemDeviceId;
    XvrTypeListToMask(&types, &rules[0].Mask, &rules[0].MaskHigh);
    rules[0].Flags = 3;

    // Kept apart because *size changes on success alone.
    const uint32_t room = *size;
    uint32_t at = 0;
    // Writes one record at the write position and moves past it.
    auto write = [&](XVR_IMAGE_TYPE type, const char* name, uint32_t devices, const void* data,
                     uint32_t dataLength, uint8_t** record) {
        uint8_t* target = output + at;
        uint32_t space = room - at;
        // The one device entry's revision field is 0.
        if (devices != 0 && space >= sizeof(XVR_FLB_HEADER) + sizeof(XVR_FLB_DEVICE_ENTRY))
            std::memset(target + sizeof(XVR_FLB_HEADER) + 8, 0, 2);
        // `space` goes in as the room left and comes back as the record's length, which moves the
        // write position below.
        PaxStatus result =
            XvrWriteFlbRecord(target, &space, type, name, id, devices, data, dataLength);
        if (result != PAX_SUCCESS) return XvrStatus(XVR_BAD_PARAMETER);
        // A flag of 1 is stamped on each record written; with 0 or 255 the header keeps what
        // XvrWriteFlbRecord stored.
        if (loaderFlag == 1) result = XvrSetFlbLoaderFlag(target, space, 1);
        *record = target;
        at += space;
        return result;
    };
    uint8_t* record = nullptr;
    status = write(XVR_TYPE_COMBO, XvrImageTypes[XVR_TYPE_COMBO].RecordName, 0, rules, kRulesSize,
                   &record);
    for (uint32_t i = 0; i < count && status == PAX_SUCCESS; ++i) {
        const XVR_OROM_COMPONENT& c = components[i];
        status = write(c.Type, XvrImageTypes[c.Type].RecordName, 1, c.Image, c.Size, &record);
        if (status != PAX_SUCCESS) break;
        // HeaderLength counts device entries too, so the payload is found through it and not
        // through the header struct's size.
        uint8_t* copy = record + PaxLoad32(record + offsetof(XVR_FLB_HEADER, HeaderLength));
        // Inside the ROM a loader may declare a length that reaches over the image behind it. The
        // copy stands alone, so it declares its own size.
        SetOromImageLength(copy, c.Size, c.Size);
        uint8_t major = 0, minor = 0, build = 0;
        SplitOromVersion(c.Version, &major, &minor, &build);
        status = XvrSetFlbRecordVersion(
            record, XvrFlbRecordLength(record, room - uint32_t(record - output)), major, minor,
            build);
    }
    uint8_t civd[XVR_CIVD_RECORD_SIZE];
    uint32_t civdAt = 0;
    if (status == PAX_SUCCESS && XvrGetCivdFromOpRom(rom, length, civd) == PAX_SUCCESS &&
        FindOromCivd(rom, length, &civdAt) == PAX_SUCCESS) {
        // The record as the option ROM holds it, so that its checksum stays true.
        status = write(XVR_TYPE_CIVD, "civd.bin", 0, static_cast<const uint8_t*>(rom) + civdAt,
                       XVR_CIVD_RECORD_SIZE, &record);
    }
    uint8_t block[XVR_SIGNATURE_BLOCK_SIZE];
    // A ROM without a signature block still makes a complete file; the status stays successful and
    // the record is left out.
    if (status == PAX_SUCCESS && XvrGetSignatureBlock(rom, length, block) == PAX_SUCCESS) {
        status =
            write(XVR_TYPE_SIGNATURE, "signature.bin", 1, block, XVR_SIGNATURE_BLOCK_SIZE, &record);
        const uint32_t recordLength = XvrFlbRecordLength(record, room - uint32_t(record - output));
        // Ties the signature record to this combination and device, the two things
        // XvrGetFlbSignatureBlock is given when a ROM is built from the file.
        if (status == PAX_SUCCESS) status = XvrSetFlbCombinationMask(record, recordLength, &types);
        if (status == PAX_SUCCESS) status = XvrSetFlbDeviceEntry(record, recordLength, id);
    }
    // On failure the buffer may already hold earlier records, but *size still has the caller's
    // value.
    if (status != PAX_SUCCESS) return status;
    *size = at;
    return PAX_SUCCESS;
}
