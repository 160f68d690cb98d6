// FLB records: the walk, the device match and the NVM and PHY NVM readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/xvr/xvrflbfile.h"
#include "tests/xvr/xvromfile.h"
#include "xvr/xvrflb.h"
#include "xvr/xvrstatus.h"

namespace {

using xvrtest::Concat;
using xvrtest::FlbDevice;
using xvrtest::FlbRecord;

constexpr XVR_DEVICE_ID kDevice = {0x7A5C, 0x7E57, 0x7A5C, 0x0001};
constexpr uint16_t kRevision = 2;

const FlbDevice kExact = {0x7A5C, 0x7E57, 0x7A5C, 0x0001, kRevision};
const FlbDevice kAny = {0xFFFF, 0x7E57, 0xFFFF, 0xFFFF, 0xFFFF};

std::vector<uint8_t> Data(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = uint8_t(seed + i);
    return data;
}

TEST(FlbRecords, KindsAndWalkBounds) {
    const uint8_t rom[] = {0x55, 0xAA, 0};
    EXPECT_EQ(XvrGetImageKind(rom, 3), XVR_IMAGE_KIND_OPTION_ROM);
    std::vector<uint8_t> file = FlbRecord(xvrtest::kNvmKey, {kExact}, Data(8, 1));
    EXPECT_EQ(XvrGetImageKind(file.data(), uint32_t(file.size())), XVR_IMAGE_KIND_FLB);
    EXPECT_EQ(XvrGetImageKind("FLB", 3), XVR_IMAGE_KIND_OTHER);
    EXPECT_EQ(XvrGetImageKind(nullptr, 0), XVR_IMAGE_KIND_OTHER);
    EXPECT_TRUE(XvrIsFlbRecord(file.data(), uint32_t(file.size())));
    EXPECT_EQ(XvrFlbRecordType(file.data(), uint32_t(file.size())), XVR_FLB_TYPE_NVM);
    EXPECT_EQ(XvrFlbRecordLength(file.data(), uint32_t(file.size())), file.size());

    // Cut anywhere inside the header or the data, a record is no record and nothing past the
    // end is read (the sanitizer build watches the exact-size copies).
    for (size_t cut : {size_t(4), size_t(100), size_t(150), file.size() - 1}) {
        std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
        EXPECT_FALSE(XvrIsFlbRecord(part.data(), uint32_t(part.size()))) << cut;
        EXPECT_EQ(XvrGetNvmImageSize(kDevice, kRevision, part.data(), uint32_t(part.size())), 0u);
    }
    // The shortest header holds the end entry alone, and applies to no device.
    std::vector<uint8_t> bare = FlbRecord(xvrtest::kNvmKey, {}, Data(8, 1));
    ASSERT_TRUE(XvrIsFlbRecord(bare.data(), uint32_t(bare.size())));
    EXPECT_FALSE(XvrFlbRecordAppliesToAnyRevision(&kDevice, bare.data(), uint32_t(bare.size())));
    bare[4] = 150;  // a header length below that is no record
    EXPECT_FALSE(XvrIsFlbRecord(bare.data(), uint32_t(bare.size())));
}

TEST(FlbRecords, TheFirstEntryMatchingTheIdsDecides) {
    const struct {
        const char* name;
        std::vector<FlbDevice> devices;
        XVR_DEVICE_ID id;
        uint16_t revision;
        bool applies;
    } kCases[] = {
        {"exact", {kExact}, kDevice, kRevision, true},
        {"any revision asked", {kExact}, kDevice, 0xFFFF, true},
        {"other revision", {kExact}, kDevice, 3, false},
        {"any of everything", {kAny}, kDevice, 9, true},
        {"any, but another device", {kAny}, {0x7A5C, 0x7E58, 0x7A5C, 1}, 9, false},
        {"another vendor", {{0x1234, 0x7E57, 0xFFFF, 0xFFFF, 0xFFFF}}, kDevice, 2, false},
        {"subsystem differs", {{0x7A5C, 0x7E57, 0x7A5C, 0x0002, 0xFFFF}}, kDevice, 2, false},
        {"first decides",
         {{0x7A5C, 0x7E57, 0x7A5C, 0x0001, 1}, {0x7A5C, 0x7E57, 0x7A5C, 0x0001, 2}},
         kDevice,
         2,
         false},
        {"zero device ends the list", {{0x7A5C, 0, 0, 0, 0}, kExact}, kDevice, 2, false},
        {"one zero entry", {{0, 0, 0, 0, 0}}, kDevice, 2, false},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> record = FlbRecord(xvrtest::kNvmKey, c.devices, Data(4, 0));
        EXPECT_EQ(XvrFlbRecordAppliesTo(&c.id, c.revision, record.data(), uint32_t(record.size())),
                  c.applies)
            << c.name;
    }
}

TEST(FlbRecords, NvmImagesOfEveryKeyAndTheOutputSize) {
    const std::vector<uint8_t> image = Data(40, 7);
    for (uint32_t key : {0x4000u, 0x4001u, 0x4002u}) {
        std::vector<uint8_t> file = Concat(
            {FlbRecord(xvrtest::kPxeKey, {kExact}, Data(16, 0)), FlbRecord(key, {kAny}, image)});
        EXPECT_EQ(XvrGetNvmImageSize(kDevice, kRevision, file.data(), uint32_t(file.size())), 40u)
            << key;
    }
    std::vector<uint8_t> file = FlbRecord(xvrtest::kNvmKey, {kExact}, image);
    std::vector<uint8_t> out(39, 0);
    EXPECT_EQ(
        XvrReadNvmFromFlb(kDevice, kRevision, file.data(), uint32_t(file.size()), out.data(), 39),
        XVR_BAD_PARAMETER);
    EXPECT_EQ(out, std::vector<uint8_t>(39, 0));
    out.resize(40);
    EXPECT_EQ(
        XvrReadNvmFromFlb(kDevice, kRevision, file.data(), uint32_t(file.size()), out.data(), 40),
        PAX_SUCCESS);
    EXPECT_EQ(out, image);
    EXPECT_EQ(XvrReadNvmFromFlb(kDevice, 3, file.data(), uint32_t(file.size()), out.data(), 40),
              XVR_UNSUPPORTED_FEATURE);
    // A block that is no record ends the walk.
    std::vector<uint8_t> broken = Concat({Data(200, 0), file});
    EXPECT_EQ(XvrReadNvmFromFlb(kDevice, kRevision, broken.data(), uint32_t(broken.size()),
                                out.data(), 40),
              XVR_UNSUPPORTED_FEATURE);
}

TEST(FlbRecords, TheFirstPhyNvmRecordFixesThePhyType) {
    const FlbDevice other = {0x7A5C, 0x7E99, 0xFFFF, 0xFFFF, 0xFFFF};
    std::vector<uint8_t> file =
        Concat({FlbRecord(xvrtest::kPhyNvmKey, {other}, Data(8, 0), 0x21),
                FlbRecord(xvrtest::kPhyNvmKey, {kExact}, Data(12, 1), 0x22),
                FlbRecord(xvrtest::kPhyNvmKey, {kExact}, Data(16, 2), 0x21)});
    uint16_t phy = 0;
    EXPECT_EQ(XvrGetPhyNvmImageSize(kDevice, kRevision, &phy, file.data(), uint32_t(file.size())),
              0u)
        << "the record of type 0x22 ends the search";
    EXPECT_EQ(phy, 0x21);
    phy = 0x22;
    std::vector<uint8_t> out(12);
    EXPECT_EQ(XvrReadPhyNvmFromFlb(kDevice, kRevision, &phy, file.data(), uint32_t(file.size()),
                                   out.data(), 12),
              XVR_UNSUPPORTED_FEATURE)
        << "the first record is of another type";
    std::vector<uint8_t> same =
        Concat({FlbRecord(xvrtest::kPhyNvmKey, {other}, Data(8, 0), 0x21),
                FlbRecord(xvrtest::kPhyNvmKey, {kExact}, Data(16, 2), 0x21)});
    phy = 0xFFFF;
    EXPECT_EQ(XvrGetPhyNvmImageSize(kDevice, kRevision, &phy, same.data(), uint32_t(same.size())),
              16u);
}

TEST(FlbRecords, VpdDataAndTheRulesVersion) {
    const FlbDevice other = {0x7A5C, 0x7E99, 0xFFFF, 0xFFFF, 0xFFFF};
    std::vector<uint8_t> file = Concat({FlbRecord(xvrtest::kVpdDataKey, {other}, Data(30, 0)),
                                        FlbRecord(xvrtest::kVpdDataKey, {kExact}, Data(20, 5))});
    EXPECT_EQ(XvrGetVpdDataSize(file.data(), uint32_t(file.size())), 30u) << "whatever device";
    std::vector<uint8_t> out(20);
    EXPECT_EQ(XvrReadVpdDataFromFlb(kDevice, kRevision, file.data(), uint32_t(file.size()),
                                    out.data(), 20),
              XVR_BAD_PARAMETER)
        << "the room is judged on the first VPD data record met";
    out.resize(30);
    ASSERT_EQ(XvrReadVpdDataFromFlb(kDevice, kRevision, file.data(), uint32_t(file.size()),
                                    out.data(), 30),
              PAX_SUCCESS);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 20, Data(20, 5).begin()));

    uint8_t version[4] = {};
    EXPECT_EQ(XvrGetComboVersion(file.data(), uint32_t(file.size()), version),
              XVR_INVALID_FIRMWARE_IMAGE);
    std::vector<uint8_t> rules = FlbRecord(0x100, {}, Data(32, 0));
    rules[95] = 4, rules[96] = 3, rules[97] = 2, rules[98] = 1;
    ASSERT_EQ(XvrUpdateFlbChecksum(rules.data(), uint32_t(rules.size())), PAX_SUCCESS);
    file = Concat({file, rules});
    ASSERT_EQ(XvrGetComboVersion(file.data(), uint32_t(file.size()), version), PAX_SUCCESS);
    EXPECT_EQ(version[0], 4);
    EXPECT_EQ(version[3], 1);
}

TEST(FlbRecords, TheSignatureLookupMatchesTheCombinationAndOnlyReadsTheFile) {
    // The signature record names the device with subsystem ids of its own: its first entry is
    // taken for any subsystem.
    const FlbDevice signedFor = {0x7A5C, 0x7E57, 0x1111, 0x2222, 0xFFFF};
    const std::vector<uint8_t> block = Data(XVR_SIGNATURE_BLOCK_SIZE, 9);
    std::vector<uint8_t> file =
        Concat({FlbRecord(xvrtest::kPxeKey, {kExact}, Data(16, 0)),
                FlbRecord(xvrtest::kSignatureKey, {signedFor}, block, 0x3),
                FlbRecord(xvrtest::kSignatureKey, {signedFor}, block, 0xB)});
    const std::vector<uint8_t> before = file;
    XVR_IMAGE_TYPE_LIST pxeEfi = {{1, 7}}, pxe = {{1}}, loader = {{13}};
    std::vector<uint8_t> out(XVR_SIGNATURE_BLOCK_SIZE);
    EXPECT_EQ(
        XvrGetFlbSignatureBlock(file.data(), uint32_t(file.size()), &pxeEfi, &kDevice, out.data()),
        PAX_SUCCESS);
    EXPECT_EQ(out, block);
    EXPECT_EQ(
        XvrGetFlbSignatureBlock(file.data(), uint32_t(file.size()), &pxe, &kDevice, out.data()),
        PAX_SUCCESS);
    EXPECT_EQ(
        XvrGetFlbSignatureBlock(file.data(), uint32_t(file.size()), &loader, &kDevice, out.data()),
        XVR_UNSUPPORTED_FEATURE);
    EXPECT_EQ(file, before) << "the caller's file is not written";

    // A loader counts as CLP; a mask of 0xFFFF takes any list; a block too large is refused.
    std::vector<uint8_t> clp = FlbRecord(xvrtest::kSignatureKey, {signedFor}, block, 0x40);
    EXPECT_EQ(
        XvrGetFlbSignatureBlock(clp.data(), uint32_t(clp.size()), &loader, &kDevice, out.data()),
        PAX_SUCCESS);
    std::vector<uint8_t> any = FlbRecord(xvrtest::kSignatureKey, {signedFor}, block, 0xFFFF);
    EXPECT_EQ(XvrGetFlbSignatureBlock(any.data(), uint32_t(any.size()), &pxe, &kDevice, out.data()),
              PAX_SUCCESS);
    std::vector<uint8_t> large = FlbRecord(xvrtest::kSignatureKey, {signedFor},
                                           Data(XVR_SIGNATURE_BLOCK_SIZE + 1, 0), 0xFFFF);
    EXPECT_EQ(
        XvrGetFlbSignatureBlock(large.data(), uint32_t(large.size()), &pxe, &kDevice, out.data()),
        XVR_BAD_PARAMETER);
}

TEST(FlbRecords, WrittenRecordsReadBack) {
    std::vector<uint8_t> buffer(600, 0xEE);
    const XVR_DEVICE_ID ids[2] = {kDevice, {0x7A5C, 0x7E58, 0xFFFF, 0xFFFF}};
    const uint8_t version[4] = {1, 2, 3, 4};
    uint32_t space = 139 + 12 * 2;
    EXPECT_EQ(XvrWriteFlbHeader(buffer.data(), &space, "PXE", 0, 0x3, 0, version, ids, 2),
              XVR_BAD_PARAMETER)
        << "no room for the end entry";
    space = uint32_t(buffer.size());
    EXPECT_EQ(XvrWriteFlbRecord(buffer.data(), &space, XVR_TYPE_PXE, std::string(80, 'n').c_str(),
                                ids, 1, "data", 4),
              XVR_BAD_PARAMETER)
        << "a name longer than its field";
    space = uint32_t(buffer.size());
    ASSERT_EQ(XvrWriteFlbRecord(buffer.data(), &space, XVR_TYPE_PXE, "PXE", ids, 2, "data", 4),
              PAX_SUCCESS);
    EXPECT_EQ(space, 139u + 36 + 4);
    ASSERT_EQ(XvrSetFlbRecordVersion(buffer.data(), space, 1, 2, 3), PAX_SUCCESS);
    EXPECT_EQ(xvrtest::Sum8(buffer.data(), 175), 0) << "the header sums to zero";
    EXPECT_EQ(XvrFlbRecordType(buffer.data(), space), XVR_TYPE_PXE);
    char name[80];
    XvrGetFlbRecordName(buffer.data(), space, name, sizeof(name));
    EXPECT_STREQ(name, "PXE");
    const XVR_DEVICE_ID second = ids[1];
    EXPECT_TRUE(XvrFlbRecordAppliesToAnyRevision(&second, buffer.data(), space));
    EXPECT_EQ(XvrSetFlbRecordVersion(buffer.data() + 1, space, 1, 2, 3), XVR_BAD_PARAMETER);

    // An NVM file: the prefix, then the record for the device and its revision.
    std::vector<uint8_t> out(400, 0);
    uint32_t size = uint32_t(out.size());
    const std::vector<uint8_t> image = Data(24, 3);
    ASSERT_EQ(XvrBuildNvmFlb(kDevice, kRevision, buffer.data(), space, image.data(), 24, out.data(),
                             &size),
              PAX_SUCCESS);
    EXPECT_EQ(size, space + 139 + 24 + 24);
    EXPECT_EQ(XvrGetNvmImageSize(kDevice, kRevision, out.data(), size), 24u);
    EXPECT_EQ(XvrGetNvmImageSize(kDevice, kRevision + 1, out.data(), size), 0u);
    EXPECT_EQ(xvrtest::Get16(out, space + 99), 0x4002) << "written with the key 0x4002";
    size = space + 100;
    EXPECT_EQ(XvrBuildPhyNvmFlb(kDevice, kRevision, buffer.data(), space, image.data(), 24,
                                out.data(), &size),
              XVR_BAD_PARAMETER);
}

TEST(FlbRecords, TheFlagsOfTheDevicesRule) {
    auto rules = [](uint32_t flags, uint16_t device) {
        XVR_COMBO_RULE r[2] = {};
        r[0] = {0x7A5C, device, 0xFFFF, 0xFFFF, 0x3, 0, flags, {}};
        std::vector<uint8_t> data(64);
        std::memcpy(data.data(), r, 64);
        return FlbRecord(0x100, {}, data);
    };
    uint32_t flags = 0;
    std::vector<uint8_t> file = Concat({rules(0x8, 0x7E58), rules(0x10012, 0x7E57)});
    ASSERT_EQ(XvrComboRuleFlags(&kDevice, file.data(), uint32_t(file.size()), &flags), PAX_SUCCESS);
    EXPECT_EQ(flags, 0x12u);
    EXPECT_TRUE(XvrComboRuleAllows(&kDevice, file.data(), uint32_t(file.size()), 0x8));
    EXPECT_FALSE(XvrComboRuleAllows(&kDevice, file.data(), uint32_t(file.size()), 0x10));
    const XVR_DEVICE_ID none = {0x7A5C, 0x1234, 0, 0};
    EXPECT_EQ(XvrComboRuleFlags(&none, file.data(), uint32_t(file.size()), &flags),
              XVR_INVALID_FLB_FORMAT);
    EXPECT_TRUE(XvrComboRuleAllows(&none, file.data(), uint32_t(file.size()), 0x8));
}

}  // namespace
