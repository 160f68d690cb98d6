// FLB records: the walk, the device match and the NVM and PHY NVM readers.
#include <gtest/gtest.h>

#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/xvr/xvrflbfile.h"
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
         {{0x7A5C, 0x7E57, 0x7A5C, 0x0001, 1}, {0x7A5C, 0x7E57, 0x7A5C, 0x0001, 2}}, kDevice, 2,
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
        std::vector<uint8_t> file =
            Concat({FlbRecord(xvrtest::kPxeKey, {kExact}, Data(16, 0)), FlbRecord(key, {kAny}, image)});
        EXPECT_EQ(XvrGetNvmImageSize(kDevice, kRevision, file.data(), uint32_t(file.size())), 40u)
            << key;
    }
    std::vector<uint8_t> file = FlbRecord(xvrtest::kNvmKey, {kExact}, image);
    std::vector<uint8_t> out(39, 0);
    EXPECT_EQ(XvrReadNvmFromFlb(kDevice, kRevision, file.data(), uint32_t(file.size()), out.data(), 39),
              XVR_BAD_PARAMETER);
    EXPECT_EQ(out, std::vector<uint8_t>(39, 0));
    out.resize(40);
    EXPECT_EQ(XvrReadNvmFromFlb(kDevice, kRevision, file.data(), uint32_t(file.size()), out.data(), 40),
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
    std::vector<uint8_t> file = Concat({FlbRecord(xvrtest::kPhyNvmKey, {other}, Data(8, 0), 0x21),
                                        FlbRecord(xvrtest::kPhyNvmKey, {kExact}, Data(12, 1), 0x22),
                                        FlbRecord(xvrtest::kPhyNvmKey, {kExact}, Data(16, 2), 0x21)});
    uint16_t phy = 0;
    EXPECT_EQ(XvrGetPhyNvmImageSize(kDevice, kRevision, &phy, file.data(), uint32_t(file.size())), 0u)
        << "the record of type 0x22 ends the search";
    EXPECT_EQ(phy, 0x21);
    phy = 0x22;
    std::vector<uint8_t> out(12);
    EXPECT_EQ(XvrReadPhyNvmFromFlb(kDevice, kRevision, &phy, file.data(), uint32_t(file.size()),
                                   out.data(), 12),
              XVR_UNSUPPORTED_FEATURE)
        << "the first record is of another type";
    std::vector<uint8_t> same = Concat({FlbRecord(xvrtest::kPhyNvmKey, {other}, Data(8, 0), 0x21),
                                        FlbRecord(xvrtest::kPhyNvmKey, {kExact}, Data(16, 2), 0x21)});
    phy = 0xFFFF;
    EXPECT_EQ(XvrGetPhyNvmImageSize(kDevice, kRevision, &phy, same.data(), uint32_t(same.size())), 16u);
}

}  // namespace
