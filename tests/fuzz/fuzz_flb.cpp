// The FLB readers on any bytes, which only read the file: the record walk and every reader,
// the combination rules and allowed combinations, the option ROM built for a device, and the
// VPD edits of a VPD data record on a template VPD. An option ROM given instead is first turned
// into its FLB backup, so that the package option ROMs of the corpus reach the readers too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vpd/vpd.h"
#include "xvr/xvrbackup.h"
#include "xvr/xvrcombo.h"
#include "xvr/xvrflb.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrversion.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

const XVR_DEVICE_ID kId = {0x7A5C, 0x7E57, 0x7A5C, 0x0001};

VPDImage g_template;
VPDImage g_vpd;

void Read(const std::vector<uint8_t>& file) {
    const uint32_t size = uint32_t(file.size());
    const uint8_t* bytes = file.data();
    const std::vector<uint8_t> before = file;
    for (uint32_t at = 0; at < size && XvrIsFlbRecord(bytes + at, size - at);
         at += XvrFlbRecordLength(bytes + at, size - at)) {
        Require(XvrFlbRecordLength(bytes + at, size - at) <= size - at);
        char name[80];
        uint8_t version[4];
        XvrGetFlbRecordName(bytes + at, size - at, name, sizeof(name));
        XvrGetFlbRecordVersion(bytes + at, size - at, version);
        XvrFlbRecordAppliesTo(&kId, 2, bytes + at, size - at);
    }
    XvrValidateFlbImage(bytes, size);
    uint8_t civd[XVR_CIVD_RECORD_SIZE], version[4], block[XVR_SIGNATURE_BLOCK_SIZE];
    XvrGetCivdFromFlb(bytes, size, civd);
    XvrGetComboVersion(bytes, size, version);
    uint32_t flags = 0;
    XvrComboRuleFlags(&kId, bytes, size, &flags);

    const uint32_t nvm = XvrGetNvmImageSize(kId, 2, bytes, size);
    Require(nvm <= size);
    std::vector<uint8_t> out(nvm);
    XvrReadNvmFromFlb(kId, 2, bytes, size, out.data(), nvm);
    uint16_t phy = 0;
    const uint32_t phyNvm = XvrGetPhyNvmImageSize(kId, 0xFFFF, &phy, bytes, size);
    Require(phyNvm <= size);

    const XVR_IMAGE_TYPE_LIST lists[] = {{{1}}, {{1, 7}}, {{3}}, {{3, 1}}, {{13, 2, 3, 5}}};
    for (const XVR_IMAGE_TYPE_LIST& list : lists) {
        XvrGetFlbSignatureBlock(bytes, size, &list, &kId, block);
        XvrIsComboImageSupported(&kId, bytes, size, &list);
        XVR_IMAGE_TYPE_LIST completed = list;
        std::vector<uint8_t> image(0x10000);
        uint32_t built = uint32_t(image.size());
        if (_XvrBuildOpromForDevice(&kId, bytes, size, image.data(), &built, &completed) == 0)
            Require(built <= image.size());
    }
    for (uint32_t capacity : {1u, 64u}) {
        std::vector<XVR_IMAGE_TYPE_LIST> allowed(capacity);
        uint32_t count = capacity;
        if (XvrGetAllowedImageTypesFromFlb(&kId, bytes, size, allowed.data(), &count) == 0)
            Require(count <= capacity);
    }
    XVR_IMAGE_TYPE_LIST types;
    XvrGetFlbImageTypes(&kId, bytes, size, &types);
    Require(file == before);  // every reader leaves the file as it was

    const uint32_t edits = XvrGetVpdDataSize(bytes, size);
    Require(edits <= size);
    std::vector<uint8_t> entries(edits);
    if (XvrReadVpdDataFromFlb(kId, 0xFFFF, bytes, size, entries.data(), edits) == 0) {
        XVR_VPD_VERSIONS versions = {};
        versions.Civd = 0x01020304;
        std::memcpy(&g_vpd, &g_template, sizeof(g_vpd));
        XvrApplyVpdEdits(entries.data(), edits, &versions, &g_vpd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An identifier string, a read-only area with "PN" and its checksum, a read-write area with
    // "V1" and room, the end tag.
    std::vector<uint8_t> vpd = {0x82, 8, 0, 'R', 'o', 'm', 's', 'm', 'i', 't', 'h',
                                0x90, 9, 0, 'P', 'N', 2,   'A', 'B', 'R', 'V', 1};
    uint8_t sum = 0;
    for (uint8_t b : vpd) sum = uint8_t(sum + b);
    vpd.push_back(uint8_t(-sum));
    const uint8_t readWrite[] = {0x91, 21, 0, 'V', '1', 1, 'x', 'R', 'W', 15};
    vpd.insert(vpd.end(), readWrite, readWrite + sizeof(readWrite));
    vpd.resize(vpd.size() + 15, 0);
    vpd.push_back(0x78);
    uint16_t words[256] = {};
    std::memcpy(words, vpd.data(), vpd.size());
    LoadVPDFromBuffer(words, 256, &g_template);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    if (length > (1u << 20)) return 0;
    std::vector<uint8_t> file(data, data + length);
    Read(file);
    if (length >= 2 && data[0] == 0x55 && data[1] == 0xAA) {
        std::vector<uint8_t> flb(2 * length + 4096);
        uint32_t size = uint32_t(flb.size());
        if (XvrBuildFlbFromOpRom(&kId, data, uint32_t(length), flb.data(), &size) == 0) {
            flb.resize(size);
            Read(flb);
        }
    }
    return 0;
}
