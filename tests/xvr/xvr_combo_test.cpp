// Combination rules, the option ROM built from an FLB file for the test adapter, the FLB backup
// of an option ROM, and the round trip option ROM -> FLB -> option ROM -> FLB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/xvr/xvrflbfile.h"
#include "tests/xvr/xvromfile.h"
#include "tests/xvr/xvrtestsupport.h"
#include "xvr/xvrbackup.h"
#include "xvr/xvrcombo.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"

namespace {

using xvrtest::Chain;
using xvrtest::Concat;
using xvrtest::FlbDevice;
using xvrtest::FlbRecord;
using xvrtest::Rom;
using xvrtest::RomImage;

constexpr XVR_DEVICE_ID kDevice = {0x7A5C, 0x7E57, 0x7A5C, 0x0001};
const FlbDevice kFor = {0x7A5C, 0x7E57};

std::vector<uint8_t> Rules(std::initializer_list<XVR_COMBO_RULE> rules) {
    std::vector<uint8_t> data((rules.size() + 1) * sizeof(XVR_COMBO_RULE), 0);
    size_t i = 0;
    for (const XVR_COMBO_RULE& r : rules) std::memcpy(data.data() + 32 * i++, &r, 32);
    return FlbRecord(0x100, {}, data);
}

XVR_COMBO_RULE Rule(uint32_t mask, uint32_t flags, uint16_t device = 0x7E57) {
    return {0x7A5C, device, 0xFFFF, 0xFFFF, mask, 0, flags, {}};
}

std::vector<uint8_t> Record(uint32_t type, const std::vector<uint8_t>& data) {
    return FlbRecord(XvrTypeToKey(type), {kFor}, data);
}

// The allowed combinations as sets of types.
std::set<std::set<uint32_t>> Allowed(const std::vector<uint8_t>& file, PaxStatus* status = nullptr,
                                     uint32_t capacity = 64) {
    std::vector<XVR_IMAGE_TYPE_LIST> lists(capacity);
    uint32_t count = capacity;
    PaxStatus s = XvrGetAllowedImageTypesFromFlb(&kDevice, file.data(), uint32_t(file.size()),
                                                 lists.data(), &count);
    if (status != nullptr) *status = s;
    std::set<std::set<uint32_t>> out;
    for (uint32_t i = 0; s == PAX_SUCCESS && i < count; ++i) {
        std::set<uint32_t> types;
        for (uint32_t t : lists[i].Types)
            if (t != 0) types.insert(t);
        out.insert(types);
    }
    return out;
}

RomImage Pxe(uint32_t blocks = 1) {
    RomImage r;
    r.blocks = blocks;
    r.undi = true;
    return r;
}

RomImage Signed(const char* signature, uint32_t blocks = 1) {
    RomImage r;
    r.blocks = blocks;
    r.signature = signature;
    return r;
}

RomImage Efi() {
    RomImage r;
    r.blocks = 2;
    r.efi = true;
    return r;
}

TEST(ComboRules, SingleImagesRulesAndTheBuiltInCombinations) {
    const std::vector<uint8_t> pxe = Record(1, Rom(Pxe())), efi = Record(7, Rom(Efi()));
    using Sets = std::set<std::set<uint32_t>>;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        Sets allowed;
    } kCases[] = {
        {"singles and the built-in row", Concat({pxe, efi}), Sets{{1}, {7}, {1, 7}}},
        {"a rule without singles", Concat({Rules({Rule(0xB, 0x2)}), pxe, efi}), Sets{{1, 7}}},
        {"an excluded combination", Concat({Rules({Rule(0x3, 0x20)}), pxe, efi}),
         Sets{{7}, {1, 7}}},
        {"another device's rule", Concat({Rules({Rule(0xB, 0x2, 0x1234)}), pxe}), Sets{{1}}},
    };
    for (const auto& c : kCases) EXPECT_EQ(Allowed(c.file), c.allowed) << c.name;

    const std::vector<uint8_t> file = Concat({pxe, efi});
    XVR_IMAGE_TYPE_LIST pxeEfi = {{1, 7}}, pxeIscsi = {{1, 3}};
    EXPECT_TRUE(XvrIsComboImageSupported(&kDevice, file.data(), uint32_t(file.size()), &pxeEfi));
    EXPECT_FALSE(XvrIsComboImageSupported(&kDevice, file.data(), uint32_t(file.size()), &pxeIscsi));

    PaxStatus status = 0;
    Allowed(file, &status, 1);
    EXPECT_EQ(status, XVR_FIRMWARE_IMAGE_TOO_BIG) << "a capacity of 1";
    const std::vector<uint8_t> rom = Rom(Pxe());
    Allowed(rom, &status);
    EXPECT_EQ(status, XVR_INVALID_FIRMWARE_IMAGE) << "an option ROM is no FLB file";
}

class Build : public xvrtest::XvrFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20), PAX_SUCCESS);
        ASSERT_EQ(XvrGet4PartDeviceId(handle(), &id_), PAX_SUCCESS);
        ASSERT_EQ(id_.DeviceId, xvrtest::kRomDevice);
        entry_ = {id_.VendorId, id_.DeviceId, id_.SubsystemVendorId, id_.SubsystemDeviceId, 0xFFFF};
    }
    std::vector<uint8_t> For(uint32_t type, const std::vector<uint8_t>& data) const {
        return FlbRecord(XvrTypeToKey(type), {entry_}, data);
    }
    PaxStatus Run(const std::vector<uint8_t>& file, XVR_IMAGE_TYPE_LIST* list,
                  uint32_t room = 0x40000) {
        image_.assign(room, 0xEE);
        size_ = room;
        return XvrPaxBuildOpromFromFlb(handle(), file.data(), uint32_t(file.size()), image_.data(),
                                       &size_, list, 0);
    }
    std::vector<uint8_t> Built() const { return {image_.begin(), image_.begin() + size_}; }

    XVR_DEVICE_ID id_ = {};
    FlbDevice entry_ = {};
    std::vector<uint8_t> image_;
    uint32_t size_ = 0;
};

TEST_F(Build, APlainFileGetsItsClpHeaderPointingAtTheIscsiImage) {
    RomImage clp = Signed("$CLP", 1), iscsi = Signed("$iSCSI", 3);
    clp.device = iscsi.device = 0x1111;  // the build puts the adapter's device id in
    std::vector<uint8_t> file = Concat({For(2, Rom(clp)), For(3, Rom(iscsi))});
    XVR_IMAGE_TYPE_LIST list = {{3}};
    ASSERT_EQ(Run(file, &list), PAX_SUCCESS);
    EXPECT_EQ(list.Types[0], 3u);
    EXPECT_EQ(list.Types[1], 2u) << "the CLP image is added for iSCSI";
    ASSERT_EQ(size_, 4u * 512);
    const std::vector<uint8_t> rom = Built();
    EXPECT_EQ(std::memcmp(rom.data() + 8, "$CLP", 4), 0);
    EXPECT_EQ(std::memcmp(rom.data() + 512 + 8, "$iSCSI", 6), 0);
    EXPECT_EQ(rom[19] | rom[20] << 8, 512) << "directory entry 19: the iSCSI image";
    EXPECT_EQ(rom[23], 3) << "and its size in blocks";
    EXPECT_EQ(rom[2], 3) << "the header covers the iSCSI image";
    EXPECT_EQ(xvrtest::Get16(rom, xvrtest::kPcirAt + 0x10), 4) << "charged to the header's PCIR";
    EXPECT_EQ(xvrtest::Sum8(rom.data(), 3 * 512), 0);
    EXPECT_EQ(GetOromPcirDeviceId(rom.data(), uint32_t(rom.size())), id_.DeviceId);
}

TEST_F(Build, ACompositeFileGetsTheLoaderSetupAndInterfaceImages) {
    std::vector<uint8_t> file =
        Concat({Rules({Rule(0x13, 0)}), For(13, Rom(Signed("$LDR"))), For(1, Rom(Pxe())),
                For(4, Rom(Signed("$ISE"))), For(3, Rom(Signed("$iSCSI", 2))),
                For(14, Rom(Signed("$SC40")))});
    XVR_IMAGE_TYPE_LIST list = {{3, 1}};
    ASSERT_EQ(Run(file, &list), PAX_SUCCESS);
    const std::vector<uint32_t> completed(list.Types, list.Types + 5);
    EXPECT_EQ(completed, (std::vector<uint32_t>{3, 1, 4, 13, 14}));
    const std::vector<uint8_t> rom = Built();
    const char* order[] = {"$LDR", "", "$ISE", "$iSCSI", "$SC40"};
    const uint32_t offsets[] = {0, 512, 1024, 1536, 2560};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(rom.data() + offsets[i] + 8, order[i], std::strlen(order[i])), 0)
            << i;
    auto dir = [&](uint32_t image, uint32_t at) {
        return uint32_t(rom[image + at] | rom[image + at + 1] << 8 | rom[image + at + 2] << 16);
    };
    EXPECT_EQ(dir(0, XVR_DIRECTORY_PXE), 512u);
    EXPECT_EQ(dir(0, XVR_DIRECTORY_ISCSI), 1024u) << "the loader points at the setup image";
    EXPECT_EQ(dir(0, XVR_DIRECTORY_40G), 2560u);
    EXPECT_EQ(dir(1024, XVR_DIRECTORY_ISCSI), 512u) << "the setup image at its iSCSI image";
    EXPECT_EQ(dir(1024, XVR_DIRECTORY_40G), 1536u);
}

TEST_F(Build, TheLaterRecordOfATypeIsUsedAndAMissingOneRefused) {
    RomImage older = Pxe(), newer = Pxe();
    older.revision = 1;
    newer.revision = 2;
    std::vector<uint8_t> file = Concat({For(1, Rom(older)), For(1, Rom(newer))});
    XVR_IMAGE_TYPE_LIST list = {{1}};
    ASSERT_EQ(Run(file, &list), PAX_SUCCESS);
    EXPECT_EQ(xvrtest::Get16(Built(), xvrtest::kPcirAt + 0x12), 2);
    EXPECT_EQ(Built()[xvrtest::kPcirAt + 0x15], 0x80) << "the only image is the last one";

    XVR_IMAGE_TYPE_LIST efi = {{7}};
    const uint32_t before = 0x40000;
    EXPECT_EQ(Run(file, &efi), XVR_BAD_PARAMETER) << "not an allowed combination";
    EXPECT_EQ(size_, before);
    EXPECT_EQ(Run(file, &list, 256), XVR_INVALID_FIRMWARE_IMAGE) << "no room";
    EXPECT_EQ(size_, 256u);
}

TEST_F(Build, TheSignatureBlockEndsTheSignedSizeAndNeverLeavesTheImage) {
    std::vector<uint8_t> block(XVR_SIGNATURE_BLOCK_SIZE, 0x5A);
    std::memcpy(block.data(), "$CSS", 4);
    auto withSize = [&](uint32_t bytes) {
        std::vector<uint8_t> b = block;
        xvrtest::Put32(b, XVR_SIGNATURE_SIZE_AT, bytes / 2);
        return FlbRecord(0x200001, {entry_}, b, 0x3);
    };
    std::vector<uint8_t> rom = Rom(Pxe(2));
    XVR_IMAGE_TYPE_LIST list = {{1}};
    ASSERT_EQ(Run(Concat({For(1, rom), withSize(0x20000)}), &list), PAX_SUCCESS);
    ASSERT_EQ(size_, 0x20000u);
    const std::vector<uint8_t> built = Built();
    EXPECT_TRUE(
        std::all_of(built.begin() + 1024, built.end() - 688, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(built.data() + 0x20000 - 688, block.data(), 4), 0);

    // A signed size that leaves no room for the block behind the image, or none in the buffer.
    for (uint32_t bytes : {600u, 1024u + 687u, 0x50000u}) {
        ASSERT_EQ(Run(Concat({For(1, rom), withSize(bytes)}), &list), XVR_BAD_PARAMETER) << bytes;
        EXPECT_EQ(size_, 0x40000u);
    }
}

TEST(FlbBackup, TheRecordsOfAnOptionRom) {
    std::vector<uint8_t> rom = Chain({Rom(Signed("$CLP")), Rom(Pxe()), Rom(Efi())});
    std::vector<uint8_t> flb(0x10000, 0);
    uint32_t size = uint32_t(flb.size());
    ASSERT_EQ(XvrBuildFlbFromOpRom(&kDevice, rom.data(), uint32_t(rom.size()), flb.data(), &size),
              PAX_SUCCESS);
    std::vector<uint32_t> types;
    uint32_t at = 0;
    for (; at < size && XvrIsFlbRecord(flb.data() + at, size - at);
         at += XvrFlbRecordLength(flb.data() + at, size - at)) {
        const uint8_t* r = flb.data() + at;
        types.push_back(XvrFlbRecordType(r, size - at));
        const uint32_t header = r[4] | r[5] << 8;
        EXPECT_EQ(xvrtest::Sum8(r, header), 0) << "header of record " << types.size();
        EXPECT_EQ(r[115], 0) << "no loader";
    }
    EXPECT_EQ(at, size);
    EXPECT_EQ(types, (std::vector<uint32_t>{10, 2, 1, 7}));
    XVR_COMBO_RULE rule;
    std::memcpy(&rule, XvrFlbRecordData(flb.data(), size), sizeof(rule));
    EXPECT_EQ(rule.Mask, 0x40u | 0x3 | 0x8);
    EXPECT_EQ(rule.Flags, 3u);
    EXPECT_EQ(rule.DeviceId, kDevice.DeviceId);

    // Room for the rules only: refused at the first component, the size untouched.
    size = 139 + 64 + 100;
    EXPECT_EQ(XvrBuildFlbFromOpRom(&kDevice, rom.data(), uint32_t(rom.size()), flb.data(), &size),
              XVR_BAD_PARAMETER);
    EXPECT_EQ(size, 139u + 64 + 100);
}

TEST(FlbBackup, TheLoaderFlagAndTheSignatureBlock) {
    RomImage covers = Signed("$LDR", 2), itself = Signed("$LDR", 1);
    std::vector<uint8_t> loaderCovering = Rom(covers);
    loaderCovering.resize(512);
    loaderCovering = Chain({loaderCovering, Rom(Pxe())});
    const struct {
        const char* name;
        std::vector<uint8_t> rom;
        uint8_t flag;
    } kCases[] = {
        {"a loader covering the image behind it", loaderCovering, 1},
        {"a loader covering itself", Chain({Rom(itself), Rom(Pxe())}), 0},
        {"a CLP image", Chain({Rom(Signed("$CLP")), Rom(Pxe())}), 255},
    };
    for (const auto& c : kCases) {
        uint8_t flag = 7;
        ASSERT_EQ(XvrGetLoaderFlag(c.rom.data(), uint32_t(c.rom.size()), &flag), PAX_SUCCESS)
            << c.name;
        EXPECT_EQ(flag, c.flag) << c.name;
    }
    std::vector<uint8_t> flb(0x10000, 0);
    uint32_t size = uint32_t(flb.size());
    ASSERT_EQ(XvrBuildFlbFromOpRom(&kDevice, loaderCovering.data(), uint32_t(loaderCovering.size()),
                                   flb.data(), &size),
              PAX_SUCCESS);
    EXPECT_EQ(flb[115], 1) << "every record carries the flag";
    EXPECT_EQ(xvrtest::Sum8(flb.data(), 139), 0);

    // "$CSS" 608 bytes before the end is no block; 688 bytes before it is.
    std::vector<uint8_t> rom = Rom(Pxe(4));
    std::memcpy(rom.data() + rom.size() - 608, "$CSS", 4);
    uint8_t block[XVR_SIGNATURE_BLOCK_SIZE];
    EXPECT_EQ(XvrGetSignatureBlock(rom.data(), uint32_t(rom.size()), block),
              XVR_INVALID_FIRMWARE_IMAGE);
    std::memcpy(rom.data() + rom.size() - 688, "$CSS", 4);
    EXPECT_EQ(XvrGetSignatureBlock(rom.data(), uint32_t(rom.size()), block), PAX_SUCCESS);
    size = uint32_t(flb.size());
    ASSERT_EQ(XvrBuildFlbFromOpRom(&kDevice, rom.data(), uint32_t(rom.size()), flb.data(), &size),
              PAX_SUCCESS);
    const uint32_t second = XvrFlbRecordLength(flb.data(), size);
    const uint8_t* signature =
        flb.data() + second + XvrFlbRecordLength(flb.data() + second, size - second);
    ASSERT_EQ(XvrFlbRecordType(signature, size - uint32_t(signature - flb.data())),
              XVR_TYPE_SIGNATURE);
    EXPECT_EQ(signature[107], 0x3) << "the combination mask of the option ROM";
    EXPECT_EQ(xvrtest::Sum8(signature, 163), 0);
}

TEST_F(Build, AnOptionRomSurvivesTheRoundTripThroughItsBackup) {
    RomImage pxe = Pxe(2);
    pxe.pxeVersion[0] = 1, pxe.pxeVersion[1] = 4, pxe.pxeVersion[2] = 9;
    RomImage efi = Efi();
    efi.revision = 0x0215;
    efi.last = true;
    std::vector<uint8_t> rom = Chain({Rom(pxe), Rom(efi), xvrtest::Civd(0x01000200)});
    std::vector<uint8_t> flb(0x10000, 0);
    uint32_t size = uint32_t(flb.size());
    ASSERT_EQ(XvrBuildFlbFromOpRom(&id_, rom.data(), uint32_t(rom.size()), flb.data(), &size),
              PAX_SUCCESS);
    flb.resize(size);
    EXPECT_EQ(XvrValidateFlbImage(flb.data(), size), PAX_SUCCESS);

    XVR_IMAGE_TYPE_LIST list = {};
    ASSERT_EQ(XvrGetImageTypeFromOprom(rom.data(), uint32_t(rom.size()), &list), PAX_SUCCESS);
    ASSERT_EQ(Run(flb, &list), PAX_SUCCESS);
    EXPECT_EQ(Built(), rom);

    std::vector<uint8_t> again(0x10000, 0);
    size = uint32_t(again.size());
    ASSERT_EQ(XvrBuildFlbFromOpRom(&id_, image_.data(), size_, again.data(), &size), PAX_SUCCESS);
    again.resize(size);
    EXPECT_EQ(again, flb);
}

TEST(FilterOptionRom, TheRequestedImagesForTheDevice) {
    std::vector<uint8_t> source = Chain({Rom(Pxe()), Rom(Signed("$iSCSI")), Rom(Efi())});
    std::vector<uint8_t> out(0x2000, 0);
    uint32_t length = uint32_t(out.size()), mask = 0x3 | 0x8;
    ASSERT_EQ(XvrFilterOptionRom(source.data(), uint32_t(source.size()), out.data(), &length,
                                 uint32_t(out.size()), &mask, 0x7E57),
              PAX_SUCCESS);
    EXPECT_EQ(length, 3u * 512);
    EXPECT_EQ(mask, 0xBu);
    EXPECT_EQ(std::memcmp(out.data() + 512, source.data() + 1024, 4), 0) << "the EFI driver next";
    length = uint32_t(out.size()), mask = 0x3;
    EXPECT_EQ(XvrFilterOptionRom(source.data(), uint32_t(source.size()), out.data(), &length,
                                 uint32_t(out.size()), &mask, 0x1234),
              XVR_ADAPTER_NOT_SUPPORTED);
}

}  // namespace
