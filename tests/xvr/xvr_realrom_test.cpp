// Real option ROMs, legacy and combined legacy + EFI, as Debian's ipxe-qemu package ships them
// (read where the package puts them, never copied into the tree): the walk must find what their
// own headers say. Skipped when the package is not installed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/xvr/xvromfile.h"
#include "xvr/xvrbackup.h"
#include "xvr/xvrflb.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"

namespace {

struct PackageRom {
    const char* path;
    std::vector<uint32_t> types;  // legacy PXE, and the EFI driver for x64 in the combined ones
};
const PackageRom kRoms[] = {
    {"/usr/lib/ipxe/qemu/efi-virtio.rom", {1, 7}},  {"/usr/lib/ipxe/qemu/pxe-virtio.rom", {1}},
    {"/usr/lib/ipxe/qemu/efi-rtl8139.rom", {1, 7}}, {"/usr/lib/ipxe/qemu/pxe-rtl8139.rom", {1}},
    {"/usr/lib/ipxe/virtio-net.rom", {1}},
};

// What the images' own headers say, read the plain way: PCIR length, code type, indicator.
struct HeaderImage {
    uint32_t offset;
    uint32_t length;
    bool efi;
    bool last;
    bool checksumValid;
};

std::vector<HeaderImage> ReadHeaders(const std::vector<uint8_t>& rom) {
    std::vector<HeaderImage> images;
    for (uint32_t at = 0; at + 0x1A <= rom.size() && rom[at] == 0x55 && rom[at + 1] == 0xAA;) {
        const uint32_t pcir = at + xvrtest::Get16(rom, at + 0x18);
        const uint32_t length = uint32_t(xvrtest::Get16(rom, pcir + 0x10)) * 512;
        const bool efi = xvrtest::Get16(rom, at + 4) == 0x0EF1;
        const uint32_t covered = uint32_t(rom[at + 2]) * 512;
        images.push_back({at, length, efi, (rom[pcir + 0x15] & 0x80) != 0,
                          xvrtest::Sum8(rom.data() + at, covered) == 0});
        if (images.back().last || length == 0) break;
        at += length;
    }
    return images;
}

class PackageRoms : public ::testing::TestWithParam<PackageRom> {
  protected:
    void SetUp() override {
        std::ifstream file(GetParam().path, std::ios::binary);
        if (!file)
            GTEST_SKIP() << GetParam().path
                         << " is missing: the walk of real option ROMs runs where they are present";
        rom_.assign(std::istreambuf_iterator<char>(file), {});
    }
    std::vector<uint8_t> rom_;
};

TEST_P(PackageRoms, TheWalkFindsWhatTheHeadersSay) {
    const std::vector<HeaderImage> headers = ReadHeaders(rom_);
    ASSERT_EQ(headers.size(), GetParam().types.size());
    EXPECT_TRUE(headers.back().last) << "the chain ends with the last-image flag";
    uint32_t total = 0;
    for (const HeaderImage& h : headers) total += h.length;
    EXPECT_EQ(total, rom_.size());

    XVR_OROM_COMPONENT components[XVR_OROM_COMPONENT_CAPACITY];
    uint32_t count = XVR_OROM_COMPONENT_CAPACITY;
    ASSERT_EQ(GetOromComponents(rom_.data(), uint32_t(rom_.size()), components, &count),
              PAX_SUCCESS);
    ASSERT_EQ(count, headers.size());
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(components[i].Type, GetParam().types[i]);
        EXPECT_EQ(components[i].Offset, headers[i].offset);
        EXPECT_EQ(components[i].Size, headers[i].length);
        EXPECT_EQ(IsOromEfiImage(components[i].Image, components[i].Available), headers[i].efi);
    }
    bool valid = false;
    ASSERT_EQ(VerifyOromComponentChecksum(rom_.data(), uint32_t(rom_.size()), XVR_TYPE_PXE, &valid),
              PAX_SUCCESS);
    EXPECT_EQ(valid, headers[0].checksumValid);
    EXPECT_TRUE(valid) << "a legacy image sums to zero";

    // Another maker's images: the chain fixers refuse them as they stand.
    std::vector<uint8_t> copy = rom_;
    EXPECT_EQ(FixOromLastImageFlags(copy.data(), uint32_t(copy.size())),
              XVR_INVALID_FIRMWARE_IMAGE);
    EXPECT_EQ(copy, rom_) << "nothing changed before the refusal";
}

TEST_P(PackageRoms, OnceTheChipMakersIdsAreInItTheChainAndItsBackupHold) {
    const std::vector<HeaderImage> headers = ReadHeaders(rom_);
    const XVR_DEVICE_ID id = {0x7A5C, xvrtest::kRomDevice, 0x7A5C, 0x0001};
    ASSERT_EQ(PatchOromDeviceIds(&id, rom_.data(), uint32_t(rom_.size())), PAX_SUCCESS);
    uint32_t total = 0;
    ASSERT_EQ(GetOromTotalSize(rom_.data(), uint32_t(rom_.size()), &total), PAX_SUCCESS);
    EXPECT_EQ(total, rom_.size());
    ASSERT_EQ(FixOromLastImageFlags(rom_.data(), uint32_t(rom_.size())), PAX_SUCCESS);
    EXPECT_EQ(ReadHeaders(rom_).size(), headers.size());
    EXPECT_TRUE(ReadHeaders(rom_)[0].checksumValid);

    std::vector<uint8_t> flb(0x80000);
    uint32_t size = uint32_t(flb.size());
    ASSERT_EQ(XvrBuildFlbFromOpRom(&id, rom_.data(), uint32_t(rom_.size()), flb.data(), &size),
              PAX_SUCCESS);
    EXPECT_EQ(XvrValidateFlbImage(flb.data(), size), PAX_SUCCESS);
    uint32_t at = 0, records = 0;
    while (at < size && XvrIsFlbRecord(flb.data() + at, size - at)) {
        if (records > 0) {
            EXPECT_EQ(XvrFlbRecordType(flb.data() + at, size - at), GetParam().types[records - 1]);
            EXPECT_EQ(XvrFlbRecordDataSize(flb.data() + at, size - at),
                      headers[records - 1].length);
        }
        ++records;
        at += XvrFlbRecordLength(flb.data() + at, size - at);
    }
    EXPECT_EQ(at, size);
    EXPECT_EQ(records, 1 + headers.size()) << "the rules, then one record per image";
}

INSTANTIATE_TEST_SUITE_P(Ipxe, PackageRoms, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<PackageRom>& info) {
                             std::string name = info.param.path;
                             name = name.substr(name.rfind('/') + 1);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
