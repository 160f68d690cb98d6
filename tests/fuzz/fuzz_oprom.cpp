// The option-ROM walker on any bytes: the component walk (its list never overflows, every
// component lies inside the buffer), versions, types, the "$CIV" record, the chain fixers on a
// copy (which never write outside it), the loader flag, the signature block, the FLB backup and
// the option-ROM filter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "xvr/xvrbackup.h"
#include "xvr/xvrcombo.h"
#include "xvr/xvrflb.h"
#include "xvr/xvroprom.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    if (length > (1u << 20)) return 0;
    const uint32_t size = uint32_t(length);
    // An exact-size copy, so that any read past the end is seen.
    std::vector<uint8_t> rom(data, data + length);

    for (uint32_t capacity : {17u, 40u}) {
        std::vector<XVR_OROM_COMPONENT> components(capacity);
        uint32_t count = capacity;
        if (GetOromComponents(rom.data(), size, components.data(), &count) != 0) continue;
        Require(count <= capacity);
        for (uint32_t i = 0; i < count; ++i) {
            const XVR_OROM_COMPONENT& c = components[i];
            Require(c.Image == rom.data() + c.Offset && c.Offset < size);
            Require(uint64_t(c.Offset) + c.Size <= size && c.Available == size - c.Offset);
        }
    }
    XVR_OROM_VERSIONS versions;
    XvrGetVersionsFromOprom(rom.data(), size, &versions);
    XVR_IMAGE_TYPE_LIST types;
    XvrGetImageTypeFromOprom(rom.data(), size, &types);
    uint16_t device = 0, mask = 0;
    GetOromDeviceId(rom.data(), size, &device);
    GetOromComponentMask(&mask, &types);
    bool valid = false;
    for (uint32_t type = 1; type <= 19; ++type)
        VerifyOromComponentChecksum(rom.data(), size, type, &valid);
    uint8_t civd[XVR_CIVD_RECORD_SIZE];
    XvrGetCivdFromOpRom(rom.data(), size, civd);
    uint32_t total = 0, length32 = 0;
    GetOromTotalSize(rom.data(), size, &total);
    _XvrGetOromImageLength(rom.data(), size, &length32);
    GetOromImageLength(rom.data(), size);
    uint8_t flag = 0;
    XvrGetLoaderFlag(rom.data(), size, &flag);
    uint8_t block[XVR_SIGNATURE_BLOCK_SIZE];
    XvrGetSignatureBlock(rom.data(), size, block);

    const XVR_DEVICE_ID id = {0x7A5C, 0x7E57, 0x7A5C, 0x0001};
    std::vector<uint8_t> copy = rom;
    FixOromLastImageFlags(copy.data(), size);
    PatchOromDeviceIds(&id, copy.data(), size);
    uint32_t offset = size / 2;
    SetOromCivd(copy.data(), size, &offset, civd);

    std::vector<uint8_t> flb(4 * length + 4096);
    uint32_t flbSize = uint32_t(flb.size());
    if (XvrBuildFlbFromOpRom(&id, rom.data(), size, flb.data(), &flbSize) == 0) {
        Require(flbSize <= flb.size());
        XvrValidateFlbImage(flb.data(), flbSize);
    }
    std::vector<uint8_t> filtered(length + 1);
    uint32_t filteredLength = uint32_t(filtered.size()), filterMask = 0x3B;
    if (XvrFilterOptionRom(rom.data(), size, filtered.data(), &filteredLength,
                           uint32_t(filtered.size()), &filterMask, 0x7E57) == 0)
        Require(filteredLength <= filtered.size());
    return 0;
}
