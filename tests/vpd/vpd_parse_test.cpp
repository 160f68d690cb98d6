// The VPD parse on images from a buffer: well-formed and broken images, byte order, iteration,
// search, field access and the raw view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vpd/vpdtestsupport.h"
#include "vpd/vpd.h"

namespace {

using vpdtest::VpdBytes;

// The parsed field table of this image is: string (0), read-only header (1), PN, EC, SN, V0 (2 to
// 5), RV (6), read-write header (7), V1, RW (8, 9), end tag (10). Tests index into it, so a
// keyword added here shifts those positions.
VpdBytes Typical() {
    return VpdBytes()
        .String("Romsmith Test Adapter")
        .ReadOnly({{"PN", "RT1234-001"}, {"EC", "B0"}, {"SN", "ZX9876543210"}, {"V0", "FFV1.2.3"}})
        .ReadWrite({{"V1", "boot"}, {"RW", std::string(12, '\0')}})
        .End();
}

struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    VPDResult result;
    const char* message;  // part of what the library printed, or null
};

TEST(VpdParse, WellFormedAndBrokenImages) {
    const std::vector<uint8_t> typical = Typical().bytes();
    std::vector<uint8_t> wrongChecksum = typical;
    // The pattern is RV with length 1, so i + 3 is the checksum byte, and the loop bound keeps
    // that index inside the image. XOR with a nonzero value is sure to change the byte.
    for (size_t i = 0; i + 3 < typical.size(); ++i)
        if (typical[i] == 'R' && typical[i + 1] == 'V' && typical[i + 2] == 1)
            wrongChecksum[i + 3] ^= 0x5A;

    // Offsets in the expected texts follow from the bytes. The string "x" takes 3 + 1 bytes, so
    // the bad tag 0x83 (131) stands at 4. The area of 4 bytes ends at 3 + 4 = 7, while its keyword
    // with 5 data bytes runs to 3 + 3 + 5 = 11. A length of 0x03FF needs 3 + 1023 = 1026 bytes,
    // two more than the buffer's 1024.
    const ParseCase kCases[] = {
        {"typical", typical, VPD_OK, "Dissected END"},
        {"string and end only", VpdBytes().String("x").End().bytes(), VPD_OK, nullptr},
        {"read-write area first",
         VpdBytes().ReadWrite({{"YA", "1"}}).ReadOnly({{"ZZ", ""}}).End().bytes(), VPD_OK, nullptr},
        // The parse does not verify the checksum; a save recomputes it.
        {"wrong checksum", wrongChecksum, VPD_OK, nullptr},
        {"no checksum keyword", VpdBytes().String("x").ReadOnly({{"PN", "1"}}, 0).End().bytes(),
         VPD_OK, nullptr},
        {"bad tag", VpdBytes().String("x").Raw({0x83, 0, 0}).End().bytes(), VPD_DECODE_ERROR,
         "In DissectField, byteoffset 4, tag is 131"},
        {"string past the end", VpdBytes().Raw({0x82, 0xFF, 0x03}).bytes(), VPD_DECODE_ERROR,
         "Error: DissectString: SIZE (1)"},
        {"area past the end", VpdBytes().Raw({0x90, 0x00, 0x04}).bytes(), VPD_DECODE_ERROR,
         "Error: DissectString: SIZE (1)"},
        {"keyword past its area",
         VpdBytes().Raw({0x90, 0x04, 0x00, 'P', 'N', 0x05, 'a', 'b', 'c', 'd', 'e'}).End().bytes(),
         VPD_DECODE_ERROR, "byteoffset does not match hive_end (11 7)"},
        {"unknown keyword", VpdBytes().ReadOnly({{"QQ", "1"}}).End().bytes(), VPD_DECODE_ERROR,
         "Unknown 'QQ' at offset 3"},
        {"checksum in the read-write area", VpdBytes().ReadWrite({{"RV", "\x01"}}).End().bytes(),
         VPD_DECODE_ERROR, "Checksum encountered in VPDW!"},
        {"checksum without its byte", VpdBytes().Raw({0x90, 3, 0, 'R', 'V', 0}).End().bytes(),
         VPD_DECODE_ERROR, "RV without checksum"},
        {"no end tag", VpdBytes().String("x").ReadOnly({}).bytes(), VPD_DECODE_ERROR, nullptr},
        {"blank 0xFFFF", VpdBytes().Raw({0xFF, 0xFF, 0xFF, 0xFF}).bytes(), VPD_BLANK, nullptr},
        {"blank 0x3333", VpdBytes().Raw({0x33, 0x33, 0x33, 0x33, 0x82}).bytes(), VPD_BLANK,
         nullptr},
    };
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The message text is global and grows with each load, so without this a case could pass
        // on the text of an earlier one.
        vpdtest::ClearMessages();
        // Zeros pad the image to the full 512 words; in the case without an end tag the parse
        // therefore meets a 0 byte where a tag should be.
        std::vector<uint16_t> words = VpdBytes().Raw(c.bytes).Words(512, 0);
        VPDImage image;
        EXPECT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), c.result);
        if (c.message != nullptr) {
            EXPECT_NE(vpdtest::Messages().find(c.message), std::string::npos)
                << vpdtest::Messages();
        }
        if (c.result == VPD_BLANK) {
            EXPECT_EQ(image.FieldCount, 0);
        }
    }
}

// A keyword that fails the parse is still counted: the table holds it after the fields before it.
TEST(VpdParse, AKeywordThatFailsTheParseIsCounted) {
    // The area header is a field too: header and QQ give 2, and string, header, PN and QQ give 4.
    // The parse stops at the failing keyword, so the end tag adds nothing.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t fields;
    } kCases[] = {
        {"unknown keyword", VpdBytes().ReadOnly({{"QQ", "1"}}).End().bytes(), 2},
        {"checksum in the read-write area", VpdBytes().ReadWrite({{"RV", "\x01"}}).End().bytes(),
         2},
        {"unknown keyword after a good one",
         VpdBytes().String("x").ReadOnly({{"PN", "1"}, {"QQ", "2"}}).End().bytes(), 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> words = VpdBytes().Raw(c.bytes).Words(512, 0);
        VPDImage image;
        EXPECT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_DECODE_ERROR);
        EXPECT_EQ(image.FieldCount, c.fields);
    }
}

TEST(VpdParse, FieldsInVpdOrder) {
    std::vector<uint16_t> words = Typical().Words();
    VPDImage image;
    ASSERT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_OK);
    EXPECT_EQ(image.VpdLength, Typical().bytes().size());
    EXPECT_EQ(image.NotInEeprom, 1);
    // Field 6 is RV, and its DataOffset points at the checksum byte itself, past the two
    // characters and the length.
    EXPECT_EQ(GetVPDChecksum(&image), Typical().bytes()[image.Fields[6].DataOffset]);

    VPDField field;
    std::vector<std::string> seen;
    // First and Next answer VPD_OK for the string and the keywords only. They step over the
    // headers, RV and the end tag, which is why 11 fields give 7 entries.
    for (VPDResult r = GetFirstVPDField(&image, &field); r == VPD_OK;
         r = GetNextVPDField(&image, &field)) {
        std::string key = field.Kind == VPD_FIELD_STRING ? "" : std::string(field.Keyword, 2) + "=";
        seen.push_back(key + std::string(reinterpret_cast<char*>(field.Data), field.Length));
        // Data carries a zero after its Length bytes; the searches below build a std::string from
        // the bare pointer and need it.
        EXPECT_EQ(field.Data[field.Length], 0);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Romsmith Test Adapter", "PN=RT1234-001", "EC=B0",
                                              "SN=ZX9876543210", "V0=FFV1.2.3", "V1=boot",
                                              "RW=" + std::string(12, '\0')}));
    EXPECT_EQ(GetNextVPDField(&image, &field), VPD_END);

    // Kind 1 finds the string whatever the keyword; keywords by kind and characters.
    ASSERT_EQ(FindVPDField(&image, VPD_FIELD_STRING, "??", &field), VPD_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field.Data)), "Romsmith Test Adapter");
    ASSERT_EQ(FindVPDField(&image, VPD_FIELD_READ_KEY, "SN", &field), VPD_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field.Data)), "ZX9876543210");
    // The kind has to match as well: SN exists, but in the read-only area.
    EXPECT_EQ(FindVPDField(&image, VPD_FIELD_WRITE_KEY, "SN", &field), VPD_END);
    EXPECT_EQ(FindVPDField(&image, VPD_FIELD_CHECKSUM, "RV", &field), VPD_END);
    // Headers, the checksum and the end tag are filled but answered as data.
    EXPECT_EQ(GetVPDFieldAt(&image, 1, &field), VPD_DATA);
    EXPECT_EQ(field.Kind, VPD_FIELD_VPDR);
    EXPECT_EQ(GetVPDFieldAt(&image, image.FieldCount, &field), VPD_END);

    uint16_t* all = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(GetVPDWords(&image, &all, &count), VPD_OK);
    // An odd byte length rounds up to a whole word, so 101 bytes would give 51 words.
    EXPECT_EQ(count, (image.VpdLength + 1u) / 2);
    // The answer points into the image and is no copy, so it lasts only as long as image does.
    EXPECT_EQ(all, image.Image);
}

// A first character of V, Y or Z is enough here, whereas the unknown keyword QQ of the case table
// fails the parse.
TEST(VpdParse, KeywordsOfTheOpenFamiliesTakeAnySecondCharacter) {
    std::vector<uint16_t> words =
        VpdBytes().ReadOnly({{"V~", "a"}, {"Y!", "b"}, {"Z0", "c"}, {"PG", "d"}}).End().Words();
    VPDImage image;
    EXPECT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_OK);
}

TEST(VpdParse, AByteSwappedImageReadsInTheSwappedOrder) {
    std::vector<uint8_t> bytes = Typical().bytes();
    // The loop takes bytes in pairs, so an odd image needs one more byte to keep i + 1 in range.
    if (bytes.size() % 2) bytes.push_back(0);
    std::vector<uint16_t> words(512, 0);
    // The first byte of each pair goes to the high half: 0x82 and the length byte 0x15 make
    // 0x8215, where Words() makes 0x1582.
    for (size_t i = 0; i < bytes.size(); i += 2)
        words[i / 2] = uint16_t(bytes[i] << 8 | bytes[i + 1]);
    VPDImage image;
    ASSERT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_OK);
    EXPECT_TRUE(IsVPDByteSwapped(&image));
    EXPECT_EQ(GetVPDByte(&image, 0), 0x82) << "the high byte of word 0";
    VPDField field;
    ASSERT_EQ(FindVPDField(&image, VPD_FIELD_READ_KEY, "PN", &field), VPD_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field.Data)), "RT1234-001");
}

TEST(VpdParse, BufferSizesAndArguments) {
    std::vector<uint16_t> words = Typical().Words(513);
    VPDImage image;
    EXPECT_EQ(LoadVPDFromBuffer(words.data(), 513, &image), VPD_INTERNAL_ERROR);
    EXPECT_EQ(LoadVPDFromBuffer(words.data(), 0, &image), VPD_INTERNAL_ERROR);
    EXPECT_EQ(LoadVPDFromBuffer(nullptr, 10, &image), VPD_INTERNAL_ERROR);
    EXPECT_EQ(LoadVPDFromBuffer(words.data(), 512, nullptr), VPD_INTERNAL_ERROR);
    // All 1024 bytes: a string that ends on the last byte but one, then the end tag.
    std::vector<uint16_t> full = VpdBytes().String(std::string(1020, 's')).End().Words(512, 0);
    // 3 header bytes, 1020 characters and the end tag make 1024 bytes. Words() grows past its
    // count for a longer image, so this check shows that the image fits exactly.
    ASSERT_EQ(full.size(), 512u);
    EXPECT_EQ(LoadVPDFromBuffer(full.data(), 512, &image), VPD_OK);
    EXPECT_EQ(image.VpdLength, 1024);
    VPDField field;
    EXPECT_EQ(GetFirstVPDField(&image, &field), VPD_OK);
    // A field of 1024 bytes or more cannot be returned.
    image.Fields[0].Length = 1024;
    EXPECT_EQ(GetFirstVPDField(&image, &field), VPD_INTERNAL_ERROR);
    EXPECT_EQ(GetFirstVPDField(&image, nullptr), VPD_INTERNAL_ERROR);
}

TEST(VpdParse, ResultTexts) {
    EXPECT_STREQ(VPDErrorName(VPD_OK), "No error");
    EXPECT_STREQ(VPDErrorName(VPD_DECODE_ERROR), "VPD decoding error");
    EXPECT_STREQ(VPDErrorName(VPD_BLANK), "VPD is blank/empty");
    EXPECT_STREQ(VPDErrorName(14), "Unknown error code");
}

TEST(VpdParse, TheRawViewOfABrokenImageShowsOnlyPrintableCharacters) {
    // A good string, then a bad tag: the raw view shows the bytes up to the recorded length.
    std::vector<uint16_t> words = VpdBytes().String("ok\x1B[2J").End().Words(512, 0);
    VPDImage image;
    ASSERT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_OK);
    // Word 4 holds the last string byte J (0x4A) low and the end tag high, as 3 header and 6 text
    // bytes put the tag at offset 9. Only the high half changes, to 0x33.
    image.Image[4] = 0x334A;  // the end tag becomes a bad tag
    vpdtest::ClearMessages();
    EXPECT_EQ(ParseVPD(&image), VPD_DECODE_ERROR);
    const std::string& text = vpdtest::Messages();
    EXPECT_NE(text.find("   Raw VPD view\n   ------------\n   00: 0682 6F00 1B6B 325B 334A 0000 "),
              std::string::npos)
        << text;
    // The row shows 16 bytes: after the image's 10 come zeros of the buffer. Zeros, 0x82, 0x06 and
    // the escape byte appear as dots.
    EXPECT_NE(text.find("  ...ok.[2J3......\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
}

}  // namespace
