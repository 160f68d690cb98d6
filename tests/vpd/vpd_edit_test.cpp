// Editing a VPD: modify, create and delete round-trips that keep every other field byte for
// byte, the checksum, the alignment before a save, the capacity, the templates and the copy
// into a word array.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/vpd/vpdtestsupport.h"
#include "vpd/vpd.h"

namespace {

using vpdtest::VpdBytes;

VpdBytes Typical() {
    return VpdBytes()
        .String("Romsmith Test Adapter")
        .ReadOnly({{"PN", "RT1234-001"}, {"EC", "B0"}, {"SN", "ZX9876543210"}})
        .ReadWrite({{"V1", "boot"}, {"RW", std::string(12, '\0')}})
        .End();
}

void Load(const VpdBytes& vpd, VPDImage* image) {
    std::vector<uint16_t> words = vpd.Words(512, 0);
    ASSERT_EQ(LoadVPDFromBuffer(words.data(), 512, image), VPD_OK);
}

// Every entry as text, in table order: kind, keyword and data.
std::vector<std::string> Entries(const VPDImage& image) {
    std::vector<std::string> entries;
    static VPDField field;
    for (uint32_t i = 0; i < image.FieldCount; ++i) {
        GetVPDFieldAt(&image, i, &field);
        std::string text = std::to_string(field.Kind) + ":";
        if (field.Kind >= VPD_FIELD_READ_KEY && field.Kind <= VPD_FIELD_CHECKSUM)
            text += std::string(field.Keyword, 2) + "=";
        if (field.Kind == VPD_FIELD_STRING || field.Kind == VPD_FIELD_READ_KEY ||
            field.Kind == VPD_FIELD_WRITE_KEY)
            text += std::string(reinterpret_cast<char*>(field.Data), field.Length);
        else
            text += std::to_string(field.Length);
        entries.push_back(text);
    }
    return entries;
}

std::vector<uint8_t> Bytes(const VPDImage& image) {
    return vpdtest::BytesOf(image.Image, (image.VpdLength + 1u) / 2);
}

// The checksum byte makes the bytes up to it sum to zero.
bool ChecksumHolds(const VPDImage& image) {
    for (uint32_t i = 0; i < image.FieldCount; ++i) {
        if (image.Fields[i].Kind != VPD_FIELD_CHECKSUM) continue;
        uint8_t sum = 0;
        for (uint32_t b = 0; b <= image.Fields[i].DataOffset; ++b)
            sum = uint8_t(sum + GetVPDByte(&image, b));
        return sum == 0;
    }
    return false;
}

VPDField Field(uint32_t kind, const char* key, const std::string& data) {
    VPDField field = {};
    field.Kind = kind;
    if (key != nullptr) std::memcpy(field.Keyword, key, 2);
    field.Length = uint16_t(data.size());
    std::memcpy(field.Data, data.data(), data.size());
    return field;
}

TEST(VpdEdit, ChangesKeepEveryOtherFieldAndTheChecksum) {
    const std::string area1 = "2:", rv = "6:RV=1", area2 = "3:", end = "7:0";
    const struct {
        const char* name;
        std::function<VPDResult(VPDImage*)> edit;
        std::vector<std::string> after;
    } kCases[] = {
        {"modify longer",
         [](VPDImage* i) {
             VPDField f = Field(4, "PN", "RT1234-001-EXTENDED");
             return ModifyVPDField(i, &f);
         },
         {"1:Romsmith Test Adapter", area1 + "46", "4:PN=RT1234-001-EXTENDED", "4:EC=B0",
          "4:SN=ZX9876543210", rv, area2 + "22", "5:V1=boot", "5:RW=" + std::string(12, '\0'),
          end}},
        {"modify shorter",
         [](VPDImage* i) {
             VPDField f = Field(5, "V1", "b");
             return ModifyVPDField(i, &f);
         },
         {"1:Romsmith Test Adapter", area1 + "37", "4:PN=RT1234-001", "4:EC=B0",
          "4:SN=ZX9876543210", rv, area2 + "19", "5:V1=b", "5:RW=" + std::string(12, '\0'), end}},
        {"modify the string",
         [](VPDImage* i) {
             VPDField f = Field(1, nullptr, "Renamed");
             return ModifyVPDField(i, &f);
         },
         {"1:Renamed", area1 + "37", "4:PN=RT1234-001", "4:EC=B0", "4:SN=ZX9876543210", rv,
          area2 + "22", "5:V1=boot", "5:RW=" + std::string(12, '\0'), end}},
        {"create read-only keyword before RV",
         [](VPDImage* i) {
             VPDField f = Field(4, "V2", "2.0");
             return CreateVPDField(i, &f);
         },
         {"1:Romsmith Test Adapter", area1 + "43", "4:PN=RT1234-001", "4:EC=B0",
          "4:SN=ZX9876543210", "4:V2=2.0", rv, area2 + "22", "5:V1=boot",
          "5:RW=" + std::string(12, '\0'), end}},
        {"create read-write keyword at the end of its area",
         [](VPDImage* i) {
             VPDField f = Field(5, "V3", "x");
             return CreateVPDField(i, &f);
         },
         {"1:Romsmith Test Adapter", area1 + "37", "4:PN=RT1234-001", "4:EC=B0",
          "4:SN=ZX9876543210", rv, area2 + "26", "5:V1=boot", "5:RW=" + std::string(12, '\0'),
          "5:V3=x", end}},
        {"delete a keyword",
         [](VPDImage* i) {
             VPDField f = Field(4, "EC", "");
             return DeleteVPDField(i, &f);
         },
         {"1:Romsmith Test Adapter", area1 + "32", "4:PN=RT1234-001", "4:SN=ZX9876543210", rv,
          area2 + "22", "5:V1=boot", "5:RW=" + std::string(12, '\0'), end}},
        {"delete the string",
         [](VPDImage* i) {
             VPDField f = Field(1, nullptr, "");
             return DeleteVPDField(i, &f);
         },
         {area1 + "37", "4:PN=RT1234-001", "4:EC=B0", "4:SN=ZX9876543210", rv, area2 + "22",
          "5:V1=boot", "5:RW=" + std::string(12, '\0'), end}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VPDImage image;
        Load(Typical(), &image);
        ASSERT_TRUE(ChecksumHolds(image));
        ASSERT_EQ(c.edit(&image), VPD_OK);
        EXPECT_EQ(Entries(image), c.after);
        EXPECT_TRUE(IsVPDModified(&image));
        EXPECT_TRUE(ChecksumHolds(image));
        // What the edit wrote parses to the same fields from a buffer of its words.
        VPDImage reloaded;
        std::vector<uint8_t> bytes = Bytes(image);
        Load(VpdBytes().Raw(bytes), &reloaded);
        EXPECT_EQ(Entries(reloaded), c.after);
    }
    VPDImage image;
    Load(Typical(), &image);
    const std::vector<uint8_t> before = Bytes(image);
    VPDField missing = Field(4, "V9", "1");
    EXPECT_EQ(ModifyVPDField(&image, &missing), VPD_END);
    EXPECT_EQ(DeleteVPDField(&image, &missing), VPD_END);
    EXPECT_EQ(Bytes(image), before);
    EXPECT_FALSE(IsVPDModified(&image));
}

TEST(VpdEdit, ChangesThatCannotBeMadeLeaveTheImageAsItWas) {
    VPDImage image;
    Load(Typical(), &image);
    const std::vector<uint8_t> before = Bytes(image);
    const std::vector<std::string> entries = Entries(image);
    const struct {
        const char* name;
        std::function<VPDResult(VPDImage*)> edit;
        VPDResult result;
    } kCases[] = {
        // A keyword's length is one byte: 256 bytes are refused, never written under length 0.
        {"modify to 256 bytes",
         [](VPDImage* i) {
             VPDField f = Field(4, "PN", std::string(256, 'p'));
             return ModifyVPDField(i, &f);
         },
         VPD_INTERNAL_ERROR},
        {"create with 300 bytes",
         [](VPDImage* i) {
             VPDField f = Field(5, "V7", std::string(300, 'w'));
             return CreateVPDField(i, &f);
         },
         VPD_INTERNAL_ERROR},
        {"more than the capacity",
         [](VPDImage* i) {
             VPDField f = Field(1, nullptr, std::string(1000, 's'));
             return ModifyVPDField(i, &f);
         },
         VPD_NO_SPACE},
        {"create an existing keyword",
         [](VPDImage* i) {
             VPDField f = Field(4, "SN", "1");
             return CreateVPDField(i, &f);
         },
         VPD_FIELD_EXISTS},
        {"a second string",
         [](VPDImage* i) {
             VPDField f = Field(1, nullptr, "again");
             return CreateVPDField(i, &f);
         },
         VPD_FIELD_EXISTS},
        {"create a checksum",
         [](VPDImage* i) {
             VPDField f = Field(6, "RV", "\x01");
             return CreateVPDField(i, &f);
         },
         VPD_INTERNAL_ERROR},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.edit(&image), c.result);
        EXPECT_EQ(Bytes(image), before);
        EXPECT_EQ(Entries(image), entries);
        EXPECT_FALSE(IsVPDModified(&image));
    }
    // 255 bytes fit.
    VPDField longest = Field(4, "PN", std::string(255, 'p'));
    ASSERT_EQ(ModifyVPDField(&image, &longest), VPD_OK);
    EXPECT_EQ(image.Fields[2].Length, 255);
    EXPECT_TRUE(ChecksumHolds(image));
}

TEST(VpdEdit, AKeywordNeedsItsArea) {
    VPDImage image;
    Load(VpdBytes().String("only read-only").ReadOnly({{"PN", "1"}}).End(), &image);
    const std::vector<uint8_t> before = Bytes(image);
    VPDField writable = Field(5, "V1", "x");
    EXPECT_EQ(CreateVPDField(&image, &writable), VPD_NOT_FOUND);
    EXPECT_EQ(Bytes(image), before);
    // A read-only area without "RV" takes the keyword at its end.
    Load(VpdBytes().ReadOnly({{"PN", "1"}}, 0).ReadWrite({{"V1", "a"}}).End(), &image);
    VPDField readable = Field(4, "EC", "A1");
    ASSERT_EQ(CreateVPDField(&image, &readable), VPD_OK);
    EXPECT_EQ(Entries(image),
              (std::vector<std::string>{"2:9", "4:PN=1", "4:EC=A1", "3:4", "5:V1=a", "7:0"}));
}

TEST(VpdEdit, TheCapacityOfTheImageBoundsEveryChange) {
    VPDImage image;
    EXPECT_EQ(CreateEmptyVPDImage(13, &image), VPD_NO_SPACE);
    EXPECT_EQ(CreateEmptyVPDImage(1025, &image), VPD_INTERNAL_ERROR);
    ASSERT_EQ(CreateEmptyVPDImage(14, &image), VPD_OK);
    EXPECT_TRUE(IsVPDModified(&image));
    EXPECT_EQ(image.NotInEeprom, 1);
    EXPECT_EQ(Entries(image), (std::vector<std::string>{"1:", "2:4", "6:RV=1", "3:0", "7:0"}));
    EXPECT_TRUE(ChecksumHolds(image));
    const std::vector<uint8_t> before = Bytes(image);
    VPDField field = Field(5, "V1", "x");
    EXPECT_EQ(CreateVPDField(&image, &field), VPD_NO_SPACE);
    EXPECT_EQ(Bytes(image), before);
    ASSERT_EQ(CreateEmptyVPDImage(18, &image), VPD_OK);
    EXPECT_EQ(CreateVPDField(&image, &field), VPD_OK);
    EXPECT_EQ(image.VpdLength, 18);
}

TEST(VpdEdit, AlignmentBeforeASave) {
    VPDImage image;
    Load(VpdBytes()
             .String("Adapt6")
             .ReadOnly({})
             .ReadWrite({{"V1", "ab"}, {"RW", std::string(2, '\0')}})
             .End(),
         &image);
    ASSERT_EQ(AlignVPD(&image), VPD_OK);
    // The string gets three blanks (9 characters), the read-only area of only "RV" one byte
    // (5 bytes, RV carrying two), the read-write area an odd length through its last keyword.
    EXPECT_EQ(Entries(image),
              (std::vector<std::string>{"1:Adapt6   ", "2:5", "6:RV=2", "3:11", "5:V1=ab",
                                        std::string("5:RW=\0\0\0", 8), "7:0"}));
    EXPECT_EQ(image.Fields[1].DataOffset, 15);  // 12 bytes of string, then the header
    EXPECT_EQ(image.Fields[3].DataOffset, 23);  // the read-write area starts at 20
    EXPECT_EQ(image.VpdLength % 2, 1) << "the end tag at an even offset";
    EXPECT_TRUE(ChecksumHolds(image));
    // Aligned already: nothing moves.
    const std::vector<uint8_t> aligned = Bytes(image);
    ASSERT_EQ(AlignVPD(&image), VPD_OK);
    EXPECT_EQ(Bytes(image), aligned);
    // An empty read-write area has no keyword for its padding and keeps its length.
    ASSERT_EQ(CreateEmptyVPDImage(64, &image), VPD_OK);
    ASSERT_EQ(AlignVPD(&image), VPD_OK);
    EXPECT_EQ(Entries(image), (std::vector<std::string>{"1: ", "2:5", "6:RV=2", "3:0", "7:0"}));
}

TEST(VpdEdit, AWrongChecksumParsesAndTheNextRebuildMakesItRight) {
    std::vector<uint8_t> bytes = Typical().bytes();
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 'R' && bytes[i + 1] == 'V' && bytes[i + 2] == 1) bytes[i + 3] ^= 0x5A;
    VPDImage image;
    Load(VpdBytes().Raw(bytes), &image);
    ASSERT_FALSE(ChecksumHolds(image));
    ASSERT_EQ(AlignVPD(&image), VPD_OK);
    EXPECT_TRUE(ChecksumHolds(image));
}

TEST(VpdEdit, AByteSwappedImageIsRebuiltInTheNormalOrder) {
    std::vector<uint8_t> bytes = Typical().bytes();
    if (bytes.size() % 2) bytes.push_back(0);
    std::vector<uint16_t> words(512, 0);
    for (size_t i = 0; i < bytes.size(); i += 2)
        words[i / 2] = uint16_t(bytes[i] << 8 | bytes[i + 1]);
    VPDImage image;
    ASSERT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_OK);
    ASSERT_TRUE(IsVPDByteSwapped(&image));
    const std::vector<std::string> entries = Entries(image);
    VPDField field = Field(4, "EC", "B0");
    ASSERT_EQ(ModifyVPDField(&image, &field), VPD_OK);
    EXPECT_FALSE(IsVPDByteSwapped(&image));
    EXPECT_EQ(image.Image[0] & 0xFF, 0x82);
    EXPECT_EQ(Entries(image), entries);
    EXPECT_TRUE(ChecksumHolds(image));
}

TEST(VpdEdit, SaveToAnArrayNeedsRoomForTheAlignedVpd) {
    VPDImage image;
    Load(Typical(), &image);
    ASSERT_EQ(AlignVPD(&image), VPD_OK);
    const uint32_t needed = (image.VpdLength + 1u) / 2;
    std::vector<uint16_t> words(needed, 0xAAAA);
    uint32_t count = needed - 1;
    EXPECT_EQ(SaveVPDToArray(&image, words.data(), &count), VPD_NO_SPACE);
    EXPECT_EQ(words, std::vector<uint16_t>(needed, 0xAAAA));
    count = needed;
    ASSERT_EQ(SaveVPDToArray(&image, words.data(), &count), VPD_OK);
    EXPECT_EQ(count, needed);
    VPDImage copy;
    ASSERT_EQ(LoadVPDFromBuffer(words.data(), count, &copy), VPD_OK);
    EXPECT_EQ(Entries(copy), Entries(image));
    // A save of an image that is not in an EEPROM writes nothing and succeeds.
    EXPECT_EQ(SaveVPD(&image), VPD_OK);
    EXPECT_FALSE(IsVPDModified(&image));
}

TEST(VpdEdit, EncoderChecksEveryFieldItWrites) {
    VPDImage target;
    ResetVPDImage(&target);
    target.Capacity = 8;
    uint16_t offset = 0;
    VPDField field = Field(4, "PN", "123456");
    EXPECT_EQ(EncodeVPDField(&field, &target, &offset), VPD_NO_SPACE);
    EXPECT_EQ(offset, 0);
    field = Field(4, "PN", "12");
    EXPECT_EQ(EncodeVPDField(&field, &target, &offset), VPD_OK);
    EXPECT_EQ(offset, 5);
    field.Kind = 8;
    EXPECT_EQ(EncodeVPDField(&field, &target, &offset), VPD_INTERNAL_ERROR);
    field = Field(6, "RV", "");
    EXPECT_EQ(EncodeVPDField(&field, &target, &offset), VPD_INTERNAL_ERROR);
    field = Field(7, nullptr, "");
    EXPECT_EQ(EncodeVPDField(&field, &target, &offset), VPD_OK);
    EXPECT_EQ(target.VpdLength, 6);
    // The string is cut at its first zero byte and filled with blanks.
    uint16_t at = 0;
    EXPECT_EQ(WriteVPDString(&target, &at, 4, reinterpret_cast<const uint8_t*>("ab\0c")), VPD_OK);
    EXPECT_EQ(target.Image[0], 0x6261);
    EXPECT_EQ(target.Image[1], 0x2020);
}

}  // namespace
