// Versions read from an FLB file for the adapter, the VPD edits an FLB file carries (their
// format taken as data, integer conversions only), and the VPD of the test adapter rewritten
// from an FLB file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/vpd/vpdtestsupport.h"
#include "tests/xvr/xvrflbfile.h"
#include "tests/xvr/xvromfile.h"
#include "tests/xvr/xvrtestsupport.h"
#include "vpd/vpd.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrversion.h"
#include "xvr/xvrvpd.h"

namespace {

using xvrtest::Concat;
using xvrtest::FlbDevice;
using xvrtest::FlbRecord;

TEST(VpdEditText, TheFormatIsFilledWithIntegersOnly) {
    const uint32_t values[10] = {2, 5, 0x3456, 300, 7};
    const struct {
        const char* format;
        const char* text;  // null: refused
    } kCases[] = {
        {"%d.%d", "2.5"},
        {"v%02X-%x%%", "v02-5%"},
        {"[%4d|%-3d|%03u]", "[   2|5  |13398]"},
        {"%#x %#o %+d", "0x2 05 +13398"},
        {"%hhd", "2"},
        {"%d %d %d %hhu", "2 5 13398 44"},
        {"%d %d %d %d %d %d", "2 5 13398 300 7 0"},
        {"%s", nullptr},
        {"%n", nullptr},
        {"%*d", nullptr},
        {"%f", nullptr},
        {"%p", nullptr},
        {"%5000d", nullptr},
    };
    for (const auto& c : kCases) {
        char text[64] = {};
        PaxStatus status = _XvrFormatVpdText(c.format, values, text, sizeof(text));
        if (c.text == nullptr) {
            EXPECT_EQ(status, XVR_ERROR) << c.format;
        } else {
            EXPECT_EQ(status, PAX_SUCCESS) << c.format;
            EXPECT_STREQ(text, c.text) << c.format;
        }
    }
    char small[4];
    EXPECT_EQ(_XvrFormatVpdText("%d%d%d%d", values, small, sizeof(small)), XVR_ERROR)
        << "a text longer than its field is refused, not cut or copied past it";
}

std::vector<uint8_t> Edit(uint8_t operation, uint8_t kind, const char* key,
                          const std::string& text) {
    std::vector<uint8_t> e(6 + text.size());
    xvrtest::Put16(e, 0, uint16_t(e.size()));
    e[2] = operation;
    e[3] = kind;
    e[4] = uint8_t(key[0]);
    e[5] = uint8_t(key[1]);
    std::memcpy(e.data() + 6, text.data(), text.size());
    return e;
}

std::string Field(const VPDImage& image, uint32_t kind, const char* key) {
    VPDField field;
    if (FindVPDField(&image, kind, key, &field) != VPD_OK) return "<none>";
    return std::string(reinterpret_cast<const char*>(field.Data), field.Length);
}

class VpdEdits : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<uint16_t> words =
            vpdtest::VpdBytes()
                .String("Romsmith Test Adapter")
                .ReadOnly({{"PN", "RT1234-001"}})
                .ReadWrite({{"V1", "old"}, {"RW", std::string(40, '\0')}})
                .End()
                .Words(256);
        ASSERT_EQ(LoadVPDFromBuffer(words.data(), 256, &image_), VPD_OK);
        versions_.Versions.Slot[3][0] = 2;  // EFI x64 2.5
        versions_.Versions.Slot[3][1] = 5;
        versions_.Civd = 0x12345678;
        versions_.Combo[3] = 9;
    }
    PaxStatus Apply(const std::vector<uint8_t>& entries) {
        return XvrApplyVpdEdits(entries.data(), uint32_t(entries.size()), &versions_, &image_);
    }
    VPDImage image_;
    XVR_VPD_VERSIONS versions_ = {};
};

TEST_F(VpdEdits, FieldsTakeTheQuotedVersions) {
    ASSERT_EQ(
        Apply(Concat({Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%d.%d\", efi.Major, efi.Minor"),
                      Edit(1, VPD_FIELD_WRITE_KEY, "V2",
                           "\"%x.%x.%x-%d\", civd.Major, civd.Minor, civd.Build, combo.Patch"),
                      Edit(2, VPD_FIELD_WRITE_KEY, "V3", "\"fixed\""),
                      Edit(2, VPD_FIELD_READ_KEY, "PN", "\"P%d\", pxe.Major")})),
        PAX_SUCCESS);
    EXPECT_EQ(Field(image_, VPD_FIELD_WRITE_KEY, "V1"), "2.5");
    EXPECT_EQ(Field(image_, VPD_FIELD_WRITE_KEY, "V2"), "12.3456.78-9");
    EXPECT_EQ(Field(image_, VPD_FIELD_WRITE_KEY, "V3"), "fixed") << "created by the fall-back";
    EXPECT_EQ(Field(image_, VPD_FIELD_READ_KEY, "PN"), "P0");
}

TEST_F(VpdEdits, AFaultyEntryEndsAllProcessing) {
    const struct {
        const char* name;
        std::vector<uint8_t> entry;
    } kCases[] = {
        {"an unknown name", Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%d\", boot.Major")},
        {"a type without a version slot",
         Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%d\", signature.Major")},
        {"a string conversion", Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%s\", efi.Major")},
        {"a format longer than its field",
         Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"" + std::string(80, 'x') + "\"")},
        {"an argument longer than its field",
         Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%d\", efi.Majorrrrrrrrrr")},
        {"a text longer than a field", Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%1024d\", efi.Major")},
        {"no quoted format", Edit(0, VPD_FIELD_WRITE_KEY, "V1", "efi.Major")},
        {"a field that is not there", Edit(0, VPD_FIELD_WRITE_KEY, "Q9", "\"1\"")},
        {"an operation of its own", Edit(7, VPD_FIELD_WRITE_KEY, "V1", "\"1\"")},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> entries =
            Concat({c.entry, Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"later\"")});
        EXPECT_EQ(Apply(entries), XVR_ERROR) << c.name;
        EXPECT_EQ(Field(image_, VPD_FIELD_WRITE_KEY, "V1"), "old") << c.name;
    }
    std::vector<uint8_t> past = Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%d\", efi.Major");
    xvrtest::Put16(past, 0, uint16_t(past.size() + 10));
    EXPECT_EQ(Apply(past), XVR_ERROR) << "an entry longer than the record is not read";
    std::vector<uint8_t> shortEntry = {3, 0, 0};
    EXPECT_EQ(Apply(Concat({Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"new\""), shortEntry})),
              PAX_SUCCESS);
    EXPECT_EQ(Field(image_, VPD_FIELD_WRITE_KEY, "V1"), "new") << "a short entry ends the list";
}

// The test adapter at the gigabit module with its VPD at word 0x100.
class FlbForTheAdapter : public xvrtest::XvrFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20), PAX_SUCCESS);
        SetWords(11, {0x0001, 0x7A5C});  // subsystem device and vendor ids
        SetWords(0x100, vpdtest::VpdBytes()
                            .String("Romsmith Test Adapter")
                            .ReadOnly({{"PN", "RT1234-001"}})
                            .ReadWrite({{"V1", "old"}, {"RW", std::string(40, '\0')}})
                            .End()
                            .Words(0));
        SetWord(VPD_DEFAULT_POINTER_WORD, 0x100);
        FixChecksum();
        XVR_DEVICE_ID id = {};
        ASSERT_EQ(XvrGet4PartDeviceId(handle(), &id), PAX_SUCCESS);
        device_ = {0x7A5C, id.DeviceId, 0x7A5C, 0x0001, 0xFFFF};
    }
    std::vector<uint8_t> Versioned(uint32_t key, uint8_t major, uint8_t minor, uint8_t build,
                                   const std::vector<uint8_t>& data = std::vector<uint8_t>(16, 0)) {
        std::vector<uint8_t> r = FlbRecord(key, {device_}, data);
        r[95] = major, r[96] = minor, r[97] = build;
        XvrUpdateFlbChecksum(r.data(), uint32_t(r.size()));
        return r;
    }
    std::string V1() {
        VPDImage image;
        if (LoadVPDDefault(handle(), &image) != VPD_OK) return "<no VPD>";
        return Field(image, VPD_FIELD_WRITE_KEY, "V1");
    }
    FlbDevice device_ = {};
};

TEST_F(FlbForTheAdapter, VersionsOfTheImagesForTheAdapter) {
    std::vector<uint8_t> file = Concat({Versioned(0x3, 1, 0, 1), Versioned(0x3, 1, 2, 7),
                                        Versioned(0x40000, 3, 3, 3), Versioned(0x8, 2, 5, 0)});
    XVR_OROM_VERSIONS v;
    ASSERT_EQ(XvrGetVersionsFromFlb(handle(), file.data(), uint32_t(file.size()), &v), PAX_SUCCESS);
    EXPECT_EQ(v.Slot[2][1], 2) << "the later PXE record";
    EXPECT_EQ(v.Slot[2][2], 7);
    EXPECT_EQ(v.Slot[3][0], 2);
    EXPECT_FALSE(XvrIsOromVersionSet(&v, 13)) << "a shared 10 GbE image reports nothing";
    SetWords(11, {0x0002});  // another subsystem: no record applies
    ASSERT_EQ(XvrGetVersionsFromFlb(handle(), file.data(), uint32_t(file.size()), &v), PAX_SUCCESS);
    EXPECT_FALSE(XvrIsOromVersionSet(&v, 2));
    const std::vector<uint8_t> other(64, 0x12);
    EXPECT_EQ(XvrGetVersionsFromFlb(handle(), other.data(), 64, &v), XVR_BAD_PARAMETER);
}

TEST_F(FlbForTheAdapter, TheVpdIsRewrittenFromTheFile) {
    const std::vector<uint8_t> images =
        Concat({Versioned(0x8, 2, 5, 0), Versioned(0x100, 0, 0, 4)});
    const std::vector<uint8_t> civd = FlbRecord(0x1000, {}, xvrtest::Civd(0x07000800));
    const std::vector<uint8_t> edits = Concat(
        {Edit(0, VPD_FIELD_WRITE_KEY, "V1",
              "\"%d.%d/%d.%d/%d\", efi.Major, efi.Minor, civd.Major, civd.Minor, combo.Build")});
    std::vector<uint8_t> file = Concat({images, civd, FlbRecord(0x800000, {device_}, edits)});
    ASSERT_EQ(XvrUpdateVpdFromFlb(handle(), file.data(), uint32_t(file.size())), PAX_SUCCESS);
    EXPECT_EQ(V1(), "2.5/7.8/4");
    EXPECT_TRUE(ChecksumValid());

    // Without a "$CIV" record the combined-image version reads 0.
    file = Concat({images, FlbRecord(0x800000, {device_}, edits)});
    ASSERT_EQ(XvrUpdateVpdFromFlb(handle(), file.data(), uint32_t(file.size())), PAX_SUCCESS);
    EXPECT_EQ(V1(), "2.5/0.0/4");
}

TEST_F(FlbForTheAdapter, NothingIsWrittenWhenTheEditsCannotBeApplied) {
    const std::vector<uint8_t> images =
        Concat({Versioned(0x8, 2, 5, 0), Versioned(0x100, 0, 0, 4)});
    const FlbDevice other = {0x7A5C, 0x7E99};
    const std::vector<uint8_t> good = Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%d\", efi.Major");
    const std::vector<uint8_t> bad = Edit(0, VPD_FIELD_WRITE_KEY, "V1", "\"%s\", efi.Major");
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        PaxStatus status;
    } kCases[] = {
        {"no VPD data record", images, XVR_UNSUPPORTED_FEATURE},
        {"none for the adapter", Concat({images, FlbRecord(0x800000, {other}, good)}),
         XVR_UNSUPPORTED_FEATURE},
        {"no combination rules",
         Concat({Versioned(0x8, 2, 5, 0), FlbRecord(0x800000, {device_}, good)}),
         XVR_INVALID_FIRMWARE_IMAGE},
        {"an edit refused", Concat({images, FlbRecord(0x800000, {device_}, Concat({good, bad}))}),
         XVR_ERROR},
    };
    const std::vector<uint16_t> before = Eeprom();
    for (const auto& c : kCases) {
        EXPECT_EQ(XvrUpdateVpdFromFlb(handle(), c.file.data(), uint32_t(c.file.size())), c.status)
            << c.name;
        EXPECT_EQ(Eeprom(), before) << c.name;
    }
    SetWord(VPD_DEFAULT_POINTER_WORD, 0xFFFF);
    const std::vector<uint8_t> file = Concat({images, FlbRecord(0x800000, {device_}, good)});
    EXPECT_EQ(XvrUpdateVpdFromFlb(handle(), file.data(), uint32_t(file.size())), XVR_ERROR)
        << "an adapter without VPD";
}

}  // namespace
