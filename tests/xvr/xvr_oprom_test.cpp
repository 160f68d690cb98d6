// The combined-image walk on crafted option ROMs: components, their types, sizes and versions,
// the chain fixers, and the "$CIV" record; and crafted faults that must be refused without a read
// past the buffer (the sanitizer build watches every case).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/xvr/xvrflbfile.h"
#include "tests/xvr/xvromfile.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"

namespace {

using xvrtest::Chain;
using xvrtest::Rom;
using xvrtest::RomImage;

struct Walked {
    PaxStatus status;
    std::vector<XVR_OROM_COMPONENT> components;
};

Walked Walk(const std::vector<uint8_t>& rom, uint32_t capacity = XVR_OROM_COMPONENT_CAPACITY) {
    std::vector<XVR_OROM_COMPONENT> list(capacity);
    uint32_t count = capacity;
    Walked w{GetOromComponents(rom.data(), uint32_t(rom.size()), list.data(), &count), {}};
    if (w.status == PAX_SUCCESS) list.resize(count), w.components = list;
    return w;
}

std::vector<uint32_t> TypesOf(const Walked& w) {
    std::vector<uint32_t> types;
    for (const auto& c : w.components) types.push_back(c.Type);
    return types;
}

RomImage Pxe(uint32_t blocks = 2) {
    RomImage r;
    r.blocks = blocks;
    r.undi = true;
    return r;
}

RomImage Signed(const char* signature, uint32_t blocks = 2) {
    RomImage r;
    r.blocks = blocks;
    r.signature = signature;
    return r;
}

RomImage Efi(uint16_t machine, uint16_t revision = 0) {
    RomImage r;
    r.blocks = 2;
    r.efi = true;
    r.machine = machine;
    r.revision = revision;
    return r;
}

TEST(OptionRomWalk, ImagesAreClassifiedInOrder) {
    RomImage fcode;
    fcode.codeType = 1;
    RomImage unknown;  // no signature, code type 0: stepped over without an entry
    RomImage ia32 = Efi(0x014C);
    const struct {
        const char* name;
        std::vector<uint8_t> rom;
        std::vector<uint32_t> types;
    } kCases[] = {
        {"PXE by its UNDI structure alone", Rom(Pxe()), {1}},
        {"two x64 drivers", Chain({Rom(Efi(0x8664)), Rom(Efi(0x8664))}), {7, 17}},
        {"IA-64 and 32-bit", Chain({Rom(Efi(0x0200)), Rom(ia32)}), {8, 6}},
        {"iSCSI, FCoE and setup",
         Chain({Rom(Signed("$iSCSI")), Rom(Signed("$iFCoE")), Rom(Signed("$ISE"))}),
         {3, 5, 4}},
        {"unknown stepped over", Chain({Rom(unknown), Rom(fcode), Rom(Pxe())}), {19, 1}},
    };
    for (const auto& c : kCases) {
        Walked w = Walk(c.rom);
        ASSERT_EQ(w.status, PAX_SUCCESS) << c.name;
        EXPECT_EQ(TypesOf(w), c.types) << c.name;
    }
}

TEST(OptionRomWalk, AClpImageCarriesItsPxeAndIscsiImages) {
    // The CLP image's PCIR length covers the images it carries at its offsets 0x0E and 0x13.
    RomImage clp = Signed("$CLP", 8);
    clp.directory = {{XVR_DIRECTORY_PXE, 0x400}, {XVR_DIRECTORY_ISCSI, 0x800}};
    std::vector<uint8_t> rom = Rom(clp);
    std::vector<uint8_t> pxe = Rom(Pxe(2)), iscsi = Rom(Signed("$iSCSI", 4));
    std::copy(pxe.begin(), pxe.end(), rom.begin() + 0x400);
    std::copy(iscsi.begin(), iscsi.end(), rom.begin() + 0x800);
    Walked w = Walk(rom);
    ASSERT_EQ(w.status, PAX_SUCCESS);
    ASSERT_EQ(TypesOf(w), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(w.components[0].Size, 8u * 512 - 2 * 512 - 4 * 512);
    EXPECT_EQ(w.components[1].Offset, 0x400u);
    EXPECT_EQ(w.components[2].Size, 4u * 512);

    // A carried image at the buffer's last byte: an entry of no size, whose checksum cannot be
    // tested (its size byte lies past the end).
    clp.directory[XVR_DIRECTORY_ISCSI] = uint32_t(rom.size() - 1);
    std::vector<uint8_t> atEnd = Rom(clp);
    ASSERT_EQ(Walk(atEnd).status, PAX_SUCCESS);
    bool valid = true;
    EXPECT_EQ(
        VerifyOromComponentChecksum(atEnd.data(), uint32_t(atEnd.size()), XVR_TYPE_ISCSI, &valid),
        XVR_INVALID_FIRMWARE_IMAGE);
    EXPECT_FALSE(valid);

    // An offset that leaves the buffer is refused, not followed.
    clp.directory[XVR_DIRECTORY_ISCSI] = 0x10000;
    std::vector<uint8_t> bad = Rom(clp);
    EXPECT_EQ(Walk(bad).status, XVR_INVALID_FIRMWARE_IMAGE);
}

TEST(OptionRomWalk, ALoaderCoveringTheImageBehindItStepsOverWhatItCarries) {
    // Loader (1 block, declared 2: itself and the PXE image behind it), PXE, setup with iSCSI.
    RomImage loader = Signed("$LDR", 2);
    loader.directory = {{XVR_DIRECTORY_PXE, 0x200}, {XVR_DIRECTORY_ISCSI, 0x400}};
    std::vector<uint8_t> rom = Rom(loader);
    rom.resize(0x200);
    RomImage setup = Signed("$ISE", 1);
    setup.directory = {{XVR_DIRECTORY_ISCSI, 0x200}};
    rom = Chain({rom, Rom(Pxe(1)), Rom(setup), Rom(Signed("$iSCSI", 1)), Rom(Efi(0x8664))});
    Walked w = Walk(rom);
    ASSERT_EQ(w.status, PAX_SUCCESS);
    EXPECT_EQ(TypesOf(w), (std::vector<uint32_t>{13, 1, 4, 3, 7}));
    EXPECT_EQ(w.components[0].Size, 512u);
}

TEST(OptionRomWalk, CraftedFaultsAreRefused) {
    std::vector<uint8_t> two = Chain({Rom(Pxe()), Rom(Efi(0x8664))});
    std::vector<uint8_t> truncated(two.begin(), two.begin() + 0x300);
    std::vector<uint8_t> zeroLength = Rom(Pxe());
    xvrtest::Put16(zeroLength, xvrtest::kPcirAt + 0x10, 0);
    std::vector<uint8_t> pastEnd = Rom(Pxe());
    xvrtest::Put16(pastEnd, xvrtest::kPcirAt + 0x10, 9);
    std::vector<uint8_t> pcirOutside = Rom(Pxe());
    xvrtest::Put16(pcirOutside, 0x18, 0x3F0);
    std::vector<uint8_t> headerOnly = {0x55, 0xAA, 1};
    std::vector<uint8_t> many;
    for (int i = 0; i < 18; ++i) many = Chain({many, Rom(Pxe(1))});
    const struct {
        const char* name;
        std::vector<uint8_t> rom;
        PaxStatus status;
    } kCases[] = {
        {"an image cut short", truncated, XVR_INVALID_FIRMWARE_IMAGE},
        {"a PCIR length of 0", zeroLength, XVR_INVALID_FIRMWARE_IMAGE},
        {"a length past the end", pastEnd, XVR_INVALID_FIRMWARE_IMAGE},
        {"a PCIR past the end", pcirOutside, XVR_INVALID_FIRMWARE_IMAGE},
        {"a header alone", headerOnly, XVR_INVALID_FIRMWARE_IMAGE},
        {"more components than the list holds", many, XVR_FIRMWARE_IMAGE_TOO_BIG},
    };
    for (const auto& c : kCases) EXPECT_EQ(Walk(c.rom).status, c.status) << c.name;
    EXPECT_EQ(Walk(Rom(Pxe()), 16).status, XVR_FIRMWARE_IMAGE_TOO_BIG) << "capacity of 16";
    uint32_t count = 17;
    XVR_OROM_COMPONENT list[17];
    EXPECT_EQ(GetOromComponents(nullptr, 10, list, &count), XVR_BAD_PARAMETER);
}

// The length of one image as its value: the bytes to the next header, 0 for no image, and the
// status word itself where no image starts.
TEST(OptionRomWalk, TheLengthOfAnImageIsItsValueOrTheStatusWord) {
    std::vector<uint8_t> two = Chain({Rom(Pxe()), Rom(Efi(0x8664))});
    const uint32_t size = uint32_t(two.size());
    EXPECT_EQ(GetOromImageLength(two.data(), size), 2u * XVR_OROM_BLOCK);
    EXPECT_EQ(GetOromImageLength(two.data() + 2 * XVR_OROM_BLOCK, size - 2 * XVR_OROM_BLOCK),
              2u * XVR_OROM_BLOCK);
    EXPECT_EQ(GetOromImageLength(nullptr, size), 0u);
    EXPECT_EQ(GetOromImageLength(two.data() + 1, size - 1), XVR_INVALID_FIRMWARE_IMAGE);
}

TEST(OptionRomVersions, EachTypeReadsItsVersionItsWay) {
    RomImage pxe = Pxe();
    pxe.pxeVersion[0] = 1, pxe.pxeVersion[1] = 2, pxe.pxeVersion[2] = 3;
    RomImage fcode;
    fcode.codeType = 1;
    fcode.revision = 0x0102;
    Walked w = Walk(Chain({Rom(pxe), Rom(Efi(0x8664, 0x0123)), Rom(fcode)}));
    ASSERT_EQ(w.status, PAX_SUCCESS);
    ASSERT_EQ(w.components.size(), 3u);
    EXPECT_EQ(w.components[0].Version, 0x1203);
    EXPECT_EQ(w.components[1].Version, 0x0117) << "BCD 23 becomes 23";
    EXPECT_EQ(w.components[2].Version, uint16_t(0x02 * 256 + 0x0100 * 16));

    // A PXE version pointer of 0 points at the image's own first bytes: 0x55, 0xAA, 2 blocks.
    std::vector<uint8_t> unpointed = Rom(pxe);
    xvrtest::Put16(unpointed, XVR_OROM_PXE_VERSION_POINTER_AT, 0);
    Walked u = Walk(unpointed);
    ASSERT_EQ(u.status, PAX_SUCCESS);
    ASSERT_EQ(u.components.size(), 1u);
    EXPECT_EQ(u.components[0].Version, uint16_t(0x55 * 4096 + 0xAA * 256 + 2));

    // A CLP of 1.2.3 beside an iSCSI image of 2.0.5: both slots report the CLP's version.
    RomImage clp = Signed("$CLP"), iscsi = Signed("$iSCSI");
    clp.revision = 0x1203;
    iscsi.revision = 0x2005;
    std::vector<uint8_t> rom = Chain({Rom(clp), Rom(iscsi)});
    XVR_OROM_VERSIONS v;
    ASSERT_EQ(XvrGetVersionsFromOprom(rom.data(), uint32_t(rom.size()), &v), PAX_SUCCESS);
    for (uint32_t slot : {0u, 1u}) {
        EXPECT_EQ(v.Slot[slot][0], 1) << slot;
        EXPECT_EQ(v.Slot[slot][1], 2) << slot;
        EXPECT_EQ(v.Slot[slot][2], 3) << slot;
    }
    XVR_IMAGE_TYPE_LIST types;
    ASSERT_EQ(XvrGetImageTypeFromOprom(rom.data(), uint32_t(rom.size()), &types), PAX_SUCCESS);
    EXPECT_EQ(types.Types[0], 2u);
    EXPECT_EQ(types.Types[1], 3u);
    EXPECT_EQ(types.Types[2], 0u);
    uint16_t mask = 0;
    XVR_IMAGE_TYPE_LIST boot = {{1, 3, 5, 6, 7, 8, 17}};
    ASSERT_EQ(GetOromComponentMask(&mask, &boot), PAX_SUCCESS);
    EXPECT_EQ(mask, 0x3 | 0x10 | 0x20 | 0x200 | 0x8 | 0x400) << "EFI FCoE lies outside 16 bits";
}

TEST(OptionRomChain, TheLastImageIsMarkedAndLegacyImagesChecksummed) {
    RomImage first = Pxe();
    first.last = true;  // a stale flag
    RomImage efi = Efi(0x8664);
    efi.fill = 0x5A;  // an EFI image has no checksum to fix
    std::vector<uint8_t> rom = Chain({Rom(first), Rom(efi), Rom(Signed("$iSCSI"))});
    const std::vector<uint8_t> before = rom;
    ASSERT_EQ(FixOromLastImageFlags(rom.data(), uint32_t(rom.size())), PAX_SUCCESS);
    EXPECT_EQ(rom[xvrtest::kPcirAt + 0x15], 0);
    EXPECT_EQ(rom[0x400 + xvrtest::kPcirAt + 0x15], 0);
    EXPECT_EQ(rom[0x800 + xvrtest::kPcirAt + 0x15], 0x80);
    EXPECT_EQ(xvrtest::Sum8(rom.data(), 1024), 0);
    EXPECT_EQ(xvrtest::Sum8(rom.data() + 0x800, 1024), 0);
    rom[0x400 + xvrtest::kPcirAt + 0x15] = before[0x400 + xvrtest::kPcirAt + 0x15];
    EXPECT_TRUE(std::equal(rom.begin() + 0x400, rom.begin() + 0x800, before.begin() + 0x400));
    uint32_t total = 0;
    EXPECT_EQ(GetOromTotalSize(rom.data(), uint32_t(rom.size()), &total), PAX_SUCCESS);
    EXPECT_EQ(total, rom.size());

    const XVR_DEVICE_ID id = {0x7A5C, 0x1234, 0, 0};
    std::vector<uint8_t> efiAny = Chain({Rom(Pxe()), Rom(Efi(0x8664))});
    xvrtest::Put16(efiAny, 0x400 + xvrtest::kPcirAt + 6, 0xFFFF);
    ASSERT_EQ(PatchOromDeviceIds(&id, efiAny.data(), uint32_t(efiAny.size())), PAX_SUCCESS);
    EXPECT_EQ(GetOromPcirDeviceId(efiAny.data(), uint32_t(efiAny.size())), 0x1234);
    EXPECT_EQ(xvrtest::Get16(efiAny, 0x400 + xvrtest::kPcirAt + 6), 0xFFFF) << "left alone";
    EXPECT_EQ(xvrtest::Sum8(efiAny.data(), 1024), 0);
}

TEST(OptionRomChain, TheFixersKeepInsideTheBuffer) {
    RomImage foreign = Pxe();
    foreign.vendor = 0x1234;
    std::vector<uint8_t> zero = Chain({Rom(Pxe()), Rom(Pxe())});
    xvrtest::Put16(zero, 0x400 + xvrtest::kPcirAt + 0x10, 0);  // would visit itself for ever
    std::vector<uint8_t> long_ = Chain({Rom(Pxe()), Rom(Pxe())});
    xvrtest::Put16(long_, 0x400 + xvrtest::kPcirAt + 0x10, 40);
    for (auto* rom : {&zero, &long_}) {
        EXPECT_EQ(FixOromLastImageFlags(rom->data(), uint32_t(rom->size())),
                  XVR_INVALID_FIRMWARE_IMAGE);
        EXPECT_EQ((*rom)[xvrtest::kPcirAt + 0x15], 0x80) << "the last image visited is marked";
        uint32_t total = 0;
        EXPECT_EQ(GetOromTotalSize(rom->data(), uint32_t(rom->size()), &total),
                  XVR_INVALID_FIRMWARE_IMAGE);
        EXPECT_EQ(total, 1024u);
        const XVR_DEVICE_ID id = {0x7A5C, 1, 0, 0};
        EXPECT_EQ(PatchOromDeviceIds(&id, rom->data(), uint32_t(rom->size())), PAX_SUCCESS);
    }
    std::vector<uint8_t> other = Rom(foreign);
    EXPECT_EQ(FixOromLastImageFlags(other.data(), uint32_t(other.size())),
              XVR_INVALID_FIRMWARE_IMAGE)
        << "another vendor's image";
}

TEST(OptionRomCivd, TheRecordLiesAtABlockBoundary) {
    std::vector<uint8_t> rom = Rom(Pxe(4));
    const std::vector<uint8_t> record = xvrtest::Civd(0x12345678);
    std::copy(record.begin(), record.end(), rom.begin() + 1000);
    uint8_t out[XVR_CIVD_RECORD_SIZE];
    EXPECT_EQ(XvrGetCivdFromOpRom(rom.data(), uint32_t(rom.size()), out),
              XVR_INVALID_FIRMWARE_IMAGE);
    std::copy(record.begin(), record.end(), rom.begin() + 1024);
    ASSERT_EQ(XvrGetCivdFromOpRom(rom.data(), uint32_t(rom.size()), out), PAX_SUCCESS);
    EXPECT_EQ(xvrtest::Get32(out + 5), 0x12345678u);

    // A record cut by the end of the buffer is not read.
    std::vector<uint8_t> cut(rom.begin(), rom.begin() + 1024 + 40);
    EXPECT_EQ(XvrGetCivdFromOpRom(cut.data(), uint32_t(cut.size()), out),
              XVR_INVALID_FIRMWARE_IMAGE);
    // A bad sum, a name of 32 characters.
    std::vector<uint8_t> bad = record;
    bad[20] ^= 1;
    EXPECT_EQ(VerifyCivdChecksum(bad.data()), XVR_INVALID_FIRMWARE_IMAGE);
    std::vector<uint8_t> longName = xvrtest::Civd(1, std::string(32, 'n'));
    std::copy(longName.begin(), longName.end(), rom.begin() + 1024);
    EXPECT_EQ(XvrGetCivdFromOpRom(rom.data(), uint32_t(rom.size()), out),
              XVR_INVALID_FIRMWARE_IMAGE);

    // Placing: appended where there is none, over the one there is otherwise.
    std::vector<uint8_t> image(2048, 0);
    uint32_t offset = 1536;
    ASSERT_EQ(SetOromCivd(image.data(), uint32_t(image.size()), &offset, record.data()),
              PAX_SUCCESS);
    EXPECT_EQ(offset, 1536u + 74);
    offset = 2000;
    EXPECT_EQ(SetOromCivd(image.data(), uint32_t(image.size()), &offset, record.data()),
              XVR_BAD_PARAMETER)
        << "no room for the record";
}

TEST(OptionRomCivd, AnFlbFileCarriesItsRecordAndNoTwoFcodeRecordsInARow) {
    std::vector<uint8_t> civd = xvrtest::FlbRecord(0x1000, {}, xvrtest::Civd(0x01020304));
    std::vector<uint8_t> fcode = xvrtest::FlbRecord(0x80, {}, std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> pxe = xvrtest::FlbRecord(0x3, {}, std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> file = xvrtest::Concat({pxe, civd});
    uint8_t out[XVR_CIVD_RECORD_SIZE];
    ASSERT_EQ(XvrGetCivdFromFlb(file.data(), uint32_t(file.size()), out), PAX_SUCCESS);
    EXPECT_EQ(xvrtest::Get32(out + 5), 0x01020304u);
    std::vector<uint8_t> shortCivd = xvrtest::FlbRecord(0x1000, {}, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(XvrGetCivdFromFlb(shortCivd.data(), uint32_t(shortCivd.size()), out),
              XVR_INVALID_FIRMWARE_IMAGE);

    std::vector<uint8_t> twice = xvrtest::Concat({fcode, fcode});
    EXPECT_EQ(XvrValidateFlbImage(twice.data(), uint32_t(twice.size())), XVR_INVALID_FLB_FORMAT);
    std::vector<uint8_t> apart = xvrtest::Concat({fcode, pxe, fcode});
    EXPECT_EQ(XvrValidateFlbImage(apart.data(), uint32_t(apart.size())), PAX_SUCCESS);
}

}  // namespace
