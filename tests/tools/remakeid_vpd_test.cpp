// The rebuild program's own VPD library on the simulated test adapter's EEPROM: where its
// decoder and its load differ from the update library's, the re-encoding changes, and
// SaveAlignedVPD's re-layout, its checks before anything is written and its verified writes.
#include "tools/remakeid/remakeid_vpd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vpd/vpdtestsupport.h"

namespace {

using namespace remakeid;
using vpdtest::VpdBytes;

// The word that holds the VPD's address. Both constants count 16-bit words, so the record at word
// 0x100 begins at byte 0x200.
constexpr uint16_t kPointer = VPD_DEFAULT_POINTER_WORD;
constexpr uint16_t kVpdWord = 0x100;

// The record takes 60 bytes, or 30 words: the identifier 3 + 11, VPD-R 3 + 30 (PN 13, SN 13, a
// one-byte RV 4), VPD-W 3 + 9 and the end tag. The word and byte offsets in the tests below rest
// on this layout.
VpdBytes Typical() {
    return VpdBytes()
        .String("Vornak Test")
        .ReadOnly({{"PN", "640125-001"}, {"SN", "5CB0000001"}})
        .ReadWrite({{"V1", "1.2.05"}})
        .End();
}

// The length bounds the data; no terminator is looked for, so zeros within it would be kept.
std::string Data(const VPDFieldData& field) {
    return std::string(reinterpret_cast<const char*>(field.Data), field.Length);
}

// Builds the argument of the create, modify and delete calls. A null `key` leaves the keyword
// zero, as for the identifier. The data is copied without a bound check, so it must fit the
// field's array; the longest used here is 256 bytes.
VPDFieldData Field(uint32_t kind, const char* key, const std::string& data) {
    VPDFieldData field = {};
    field.Kind = kind;
    if (key != nullptr) {
        field.Keyword[0] = key[0];
        field.Keyword[1] = key[1];
    }
    field.Length = uint16_t(data.size());
    std::copy(data.begin(), data.end(), field.Data);
    return field;
}

// The identifier and keywords of a record in order, as "XX=data" ("ID=..." for the identifier).
std::vector<std::string> Fields(VPDImage* image) {
    // Any result but VPD_OK ends the walk, so an error part way shows as a list that is too short.
    // The lists the tests expect hold no RV entry, so the walk must pass over the checksum item.
    std::vector<std::string> out;
    VPDFieldData field;
    for (VPDResult r = GetFirstVPDField(image, &field); r == VPD_OK;
         r = GetNextVPDField(image, &field))
        out.push_back(
            (field.Kind == VPD_FIELD_STRING ? std::string("ID") : std::string(field.Keyword, 2)) +
            "=" + Data(field));
    return out;
}

// The record's bytes up to its size.
std::vector<uint8_t> Bytes(const VPDImage& image) {
    // An odd size is rounded up to a whole word, so the last byte may lie beyond the record: 59
    // bytes would come back as 60.
    return vpdtest::BytesOf(image.Image, (image.Size + 1u) / 2);
}

VPDResult FromBuffer(const VpdBytes& vpd, VPDImage* image) {
    const std::vector<uint16_t> words = vpd.Words(VPD_IMAGE_WORDS, 0);
    return LoadVPDFromBuffer(words.data(), uint32_t(words.size()), image);
}

// ---- Decoding -------------------------------------------------------------------------------

TEST(RemakeIdVpdDecode, WhatTheVariantAcceptsAndRefuses) {
    struct Case {
        const char* name;
        VpdBytes vpd;
        VPDResult result;
    };
    // A header of 3 bytes, 508 characters and the end tag make exactly 512. The case with 509
    // characters fills the 512 bytes with header and text alone, which leaves no place for an end
    // tag.
    std::vector<uint8_t> exactly512 = VpdBytes().String(std::string(508, 'x')).End().bytes();
    // The two refused raw records carry their fault in the length bytes. In one, an area of 3
    // bytes holds an RV item of length 0; in the other, an area of 2 bytes ends before the 3-byte
    // head of its PN item does.
    const Case cases[] = {
        {"typical", Typical(), VPD_OK},
        // Keywords the update library also takes, this one does not.
        {"FG", VpdBytes().String("a").ReadOnly({{"FG", "1"}}).End(), VPD_DECODE_ERROR},
        {"LC", VpdBytes().String("a").ReadOnly({{"LC", "1"}}).End(), VPD_DECODE_ERROR},
        {"PG", VpdBytes().String("a").ReadOnly({{"PG", "1"}}).End(), VPD_DECODE_ERROR},
        {"vendor keywords",
         VpdBytes().String("a").ReadOnly({{"Z9", "1"}, {"CP", "2"}, {"MN", "3"}}).End(), VPD_OK},
        {"RV in VPD-W", VpdBytes().String("a").ReadWrite({{"RV", "1"}}).End(), VPD_DECODE_ERROR},
        {"RV without its checksum byte",
         VpdBytes().Raw({0x82, 0, 0, 0x90, 3, 0, 'R', 'V', 0, 0x78}), VPD_DECODE_ERROR},
        {"512 bytes ending in the end tag", VpdBytes().Raw(exactly512), VPD_OK},
        {"no end tag within 512 bytes", VpdBytes().String(std::string(509, 'x')), VPD_DECODE_ERROR},
        {"keyword beyond its area",
         VpdBytes().Raw({0x82, 0, 0, 0x90, 2, 0, 'P', 'N', 1, 'x', 0x78}), VPD_DECODE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VPDImage image;
        EXPECT_EQ(FromBuffer(c.vpd, &image), c.result);
    }
}

TEST(RemakeIdVpdDecode, AByteSwappedImageYieldsTheSameFields) {
    VPDImage normal, swapped;
    ASSERT_EQ(FromBuffer(Typical(), &normal), VPD_OK);
    std::vector<uint16_t> words = Typical().Words(VPD_IMAGE_WORDS, 0);
    // The operands widen to int, so the cast is what drops the excess: 0x0B82 gives 0x0B820B and
    // is cut to 0x820B.
    for (uint16_t& w : words) w = uint16_t(w << 8 | w >> 8);
    ASSERT_EQ(LoadVPDFromBuffer(words.data(), uint32_t(words.size()), &swapped), VPD_OK);
    EXPECT_FALSE(IsVPDByteSwapped(&normal));
    EXPECT_TRUE(IsVPDByteSwapped(&swapped));
    EXPECT_EQ(Fields(&swapped), Fields(&normal));
    EXPECT_EQ(Fields(&normal), (std::vector<std::string>{"ID=Vornak Test", "PN=640125-001",
                                                         "SN=5CB0000001", "V1=1.2.05"}));
    // A change re-encodes it in the normal order, with a checksum over the bytes as written.
    VPDFieldData serial = Field(VPD_FIELD_READ_KEY, "SN", "5CB0000002");
    // The new serial is as long as the old one, so RV stays where the offset computed below
    // expects it.
    ASSERT_EQ(ModifyVPDField(&swapped, &serial), VPD_OK);
    EXPECT_FALSE(IsVPDByteSwapped(&swapped));
    const std::vector<uint8_t> bytes = Bytes(swapped);
    const size_t rv = 3 + 11 + 3 + 13 + 13;  // identifier, VPD-R header, PN, SN
    ASSERT_EQ(bytes[rv], 'R');
    // RV begins at byte 43 and its checksum is byte 46, after the two letters and the length.
    // Summing the first 47 bytes takes the checksum in, and the total must be 0 modulo 256.
    EXPECT_EQ(vpdtest::SumOf(bytes, rv + 4), 0);
}

// ---- Loading from the EEPROM ------------------------------------------------------------------

class RemakeIdVpdEeprom : public vpdtest::AdapterFixture {
  protected:
    // A fatal failure here keeps the test body from running on an adapter that did not open.
    void SetUp() override { ASSERT_EQ(Open(), PAX_SUCCESS); }
    // Puts a record into the EEPROM and makes the pointer word name it. The checksum is fixed last
    // because both steps before it change words.
    void Place(const VpdBytes& vpd, uint16_t at = kVpdWord) {
        SetWords(at, vpd.Words(0));
        SetWord(kPointer, at);
        FixChecksum();
    }
};

TEST_F(RemakeIdVpdEeprom, TheLoadStopsAtTheFirstUnreadableWord) {
    Place(Typical());
    // Words 0 to 9 of the record can be read and word 10 cannot. The image must then hold those
    // ten words and zeros after them, with the record's address already set.
    FailReadOf(kVpdWord + 10);
    VPDImage image;
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_EEPROM_READ);
    EXPECT_EQ(image.VpdWord, kVpdWord);
    const std::vector<uint16_t> placed = Typical().Words(0);
    ASSERT_GT(placed.size(), 10u);
    EXPECT_TRUE(std::equal(placed.begin(), placed.begin() + 10, image.Image));
    EXPECT_TRUE(std::all_of(image.Image + 10, image.Image + VPD_IMAGE_WORDS,
                            [](uint16_t w) { return w == 0; }));
    // When the pointer word itself cannot be read, the load must give the read error and not
    // report that there is no VPD.
    FailReadOf(kPointer);
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_EEPROM_READ);
}

TEST_F(RemakeIdVpdEeprom, NoPointerAndBlankPatterns) {
    // Both values stand for a board without a VPD pointer. The EEPROM checksum is not fixed after
    // the change, and the load must give the same answer all the same.
    for (uint16_t pointer : {uint16_t(0x0000), uint16_t(0xFFFF)}) {
        SetWord(kPointer, pointer);
        VPDImage image;
        EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_NOT_FOUND) << pointer;
    }
    // Each record is the same word twice, which is enough for the load to call the VPD blank.
    for (uint16_t blank : {uint16_t(0x0000), uint16_t(0x7777), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(blank);
        Place(VpdBytes().Raw(
            {uint8_t(blank), uint8_t(blank >> 8), uint8_t(blank), uint8_t(blank >> 8)}));
        VPDImage image;
        EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_BLANK);
    }
    // Only the load checks for blanks: the same words from a buffer fail to decode.
    const uint16_t blank[2] = {0x3333, 0x3333};
    VPDImage image;
    EXPECT_EQ(LoadVPDFromBuffer(blank, 2, &image), VPD_DECODE_ERROR);
    // Two equal words that are no pattern are not blank.
    Place(VpdBytes().Raw({0x12, 0x34, 0x12, 0x34}));
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_DECODE_ERROR);
}

// ---- Changes ----------------------------------------------------------------------------------

TEST(RemakeIdVpdEdit, CreateModifyAndDeletePlaceAndSizeTheItems) {
    VPDImage image;
    ASSERT_EQ(FromBuffer(Typical(), &image), VPD_OK);
    VPDFieldData pn = Field(VPD_FIELD_READ_KEY, "PN", "640125-001");
    // The data is identical to what the record holds; the keyword alone decides that the field
    // exists.
    EXPECT_EQ(CreateVPDField(&image, &pn), VPD_FIELD_EXISTS);

    VPDFieldData v3 = Field(VPD_FIELD_WRITE_KEY, "V3", "4.0.12");
    ASSERT_EQ(CreateVPDField(&image, &v3), VPD_OK);
    // Created after V3 but listed before it: a new keyword goes to the end of the area its kind
    // names, and VPD-R comes before VPD-W.
    VPDFieldData v2 = Field(VPD_FIELD_READ_KEY, "V2", "5230");
    ASSERT_EQ(CreateVPDField(&image, &v2), VPD_OK);
    EXPECT_EQ(Fields(&image),
              (std::vector<std::string>{"ID=Vornak Test", "PN=640125-001", "SN=5CB0000001",
                                        "V2=5230", "V1=1.2.05", "V3=4.0.12"}));
    EXPECT_TRUE(IsVPDChanged(&image));

    // A read-only keyword from 4 to 6 bytes: the area grows by 2, the checksum follows.
    const uint16_t areaBefore = image.Fields[1].Length;
    VPDFieldData longer = Field(VPD_FIELD_READ_KEY, "V2", "523099");
    ASSERT_EQ(ModifyVPDField(&image, &longer), VPD_OK);
    ASSERT_EQ(image.Fields[1].Kind, VPD_FIELD_VPDR);
    // Before the change the area holds PN 13, SN 13, V2 7 and RV 4 bytes, 37 in all; afterwards it
    // holds 39.
    EXPECT_EQ(image.Fields[1].Length, areaBefore + 2);
    const std::vector<uint8_t> bytes = Bytes(image);
    // The field table also has entries for the areas: 0 is the identifier, 1 VPD-R, 2 PN, 3 SN and
    // 4 V2, which makes RV entry 5.
    const VPDField& rv = image.Fields[5];
    ASSERT_EQ(rv.Kind, VPD_FIELD_CHECKSUM);
    // The sum runs from the first byte of the record through the checksum byte itself, hence the +
    // 1.
    EXPECT_EQ(vpdtest::SumOf(bytes, rv.DataOffset + 1u), 0);
    EXPECT_EQ(GetVPDChecksum(&image), bytes[rv.DataOffset]);

    // The delete is given no data, so the kind and the keyword have to be enough to find the
    // field.
    VPDFieldData serial = Field(VPD_FIELD_READ_KEY, "SN", "");
    ASSERT_EQ(DeleteVPDField(&image, &serial), VPD_OK);
    EXPECT_EQ(Fields(&image), (std::vector<std::string>{"ID=Vornak Test", "PN=640125-001",
                                                        "V2=523099", "V1=1.2.05", "V3=4.0.12"}));
    // With the field gone, both deleting and modifying it must report the end of the record, and
    // the modify must not create it.
    EXPECT_EQ(DeleteVPDField(&image, &serial), VPD_END);
    EXPECT_EQ(ModifyVPDField(&image, &serial), VPD_END);
}

TEST(RemakeIdVpdEdit, AChangeThatDoesNotFitTheCapacityIsRefused) {
    VPDImage image;
    ASSERT_EQ(CreateEmptyVpd(32, &image), VPD_OK);
    EXPECT_EQ(image.Size, VPD_TEMPLATE_BYTES);
    // The empty record takes 14 bytes and this item 3 + 16, so the result would be 33 bytes in a
    // capacity of 32.
    VPDFieldData big = Field(VPD_FIELD_WRITE_KEY, "YB", std::string(16, 'x'));
    EXPECT_EQ(CreateVPDField(&image, &big), VPD_DECODE_ERROR);
    VPDImage small;
    // One byte less than the empty record needs.
    EXPECT_EQ(CreateEmptyVpd(13, &small), VPD_NO_SPACE);
    // An item's length is a single byte, so 256 cannot be encoded. The capacity of 512 would have
    // room for it, which is why the expected result differs from the one for a full record.
    VPDFieldData tooLong = Field(VPD_FIELD_READ_KEY, "V0", std::string(256, 'x'));
    ASSERT_EQ(CreateEmptyVpd(512, &image), VPD_OK);
    EXPECT_EQ(CreateVPDField(&image, &tooLong), VPD_INTERNAL_ERROR);
}

// ---- Creating at the pointer, saving, erasing ----------------------------------------------

TEST_F(RemakeIdVpdEeprom, CreateAtThePointerKeepsItsAddress) {
    Place(Typical());
    VPDImage image;
    // An address of 0 asks for the place the pointer word already names. The capacity is in bytes,
    // while the address is in words.
    ASSERT_EQ(CreateVPDAtPointer(handle(), kPointer, 0, 256, &image), VPD_OK);
    EXPECT_EQ(image.VpdWord, kVpdWord);
    EXPECT_EQ(image.Capacity, 256);
    // The bytes up to the checksum add up to 447, so the checksum is 65 and the total 512, which
    // is 0 modulo 256.
    EXPECT_EQ(Bytes(image), (std::vector<uint8_t>{0x82, 0, 0, 0x90, 4, 0, 'R', 'V', 1,
                                                  uint8_t(-(0x82 + 0x90 + 4 + 'R' + 'V' + 1)), 0x91,
                                                  0, 0, 0x78}));
    // Naming an address is refused while the pointer word still holds one, whatever lies at the
    // new address.
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, 0x200, 256, &image), VPD_POINTER_EXISTS);
    SetWord(kPointer, 0xFFFF);
    // With no pointer and no address given, there is no place for the record.
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, 0, 256, &image), VPD_NOT_FOUND);
    // The address is accepted now that the pointer is blank, but the record placed at the start of
    // the test still fills the region.
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, kVpdWord, 256, &image), VPD_REGION_NOT_EMPTY);
    FailReadOf(kPointer);
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, 0, 256, &image), VPD_EEPROM_READ);
}

TEST_F(RemakeIdVpdEeprom, TheSaveLaysTheItemsOutOnFourByteUnits) {
    // An identifier of 38 characters becomes 41 with three blanks; VPD-R (PN, SN, RV of one
    // byte: 30) becomes 33 with a longer RV; VPD-W (V1: 9) is already 1 modulo 4.
    const std::string name(38, 'N');
    Place(VpdBytes()
              .String(name)
              .ReadOnly({{"PN", "640125-001"}, {"SN", "5CB0000001"}})
              .ReadWrite({{"V1", "1.2.05"}})
              .End());
    const std::vector<uint16_t> before = Eeprom();
    VPDImage image;
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    // Taking the count also resets it, so the next one holds the writes of the save alone.
    TakeWriteCount();
    ASSERT_EQ(SaveAlignedVPD(&image), VPD_OK);
    const uint32_t writes = TakeWriteCount();
    EXPECT_FALSE(IsVPDChanged(&image));

    // Each item's 3-byte header counts towards its 4-byte units: 3 + 41 = 44, 3 + 33 = 36 and 3 +
    // 9 = 12 bytes. With the end tag the record has 93 bytes. The longer RV has 4 data bytes, the
    // checksum and three more.
    const std::vector<uint8_t> expected =
        VpdBytes()
            .String(name + "   ")
            .ReadOnly({{"PN", "640125-001"}, {"SN", "5CB0000001"}}, 4)
            .ReadWrite({{"V1", "1.2.05"}})
            .End()
            .bytes();
    const std::vector<uint16_t> after = Eeprom();
    // The 93 bytes take 47 words. The last word's second byte is not part of the record, so it is
    // cut off before the comparison.
    const uint32_t words = uint32_t(expected.size() + 1) / 2;
    std::vector<uint8_t> written = vpdtest::BytesOf(after.data() + kVpdWord, words);
    written.resize(expected.size());
    EXPECT_EQ(written, expected);
    for (uint32_t i = 0; i < after.size(); ++i)
        if ((i < kVpdWord || i >= kVpdWord + words) && i != vpdtest::kChecksumWord) {
            EXPECT_EQ(after[i], before[i]) << "word " << i;
        }
    EXPECT_TRUE(ChecksumValid());

    // Laid out once, it is written back word for word: the same writes again.
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    ASSERT_EQ(SaveAlignedVPD(&image), VPD_OK);
    EXPECT_EQ(TakeWriteCount(), writes);
    EXPECT_EQ(Eeprom(), after);
}

TEST_F(RemakeIdVpdEeprom, ARecordThatCannotBeSavedWritesNothing) {
    struct Case {
        const char* name;
        VpdBytes vpd;  // placed and loaded; empty: the record is built in memory
        uint16_t capacity;
        VPDResult result;
    };
    const Case cases[] = {
        // The area's padding has no keyword to go into.
        {"empty VPD-W of length 0",
         VpdBytes().String("a").ReadOnly({{"PN", "1"}}).ReadWrite({}).End(), 0, VPD_DECODE_ERROR},
        // 256 bytes that fit the capacity until the padding adds one to VPD-R.
        {"padding beyond the capacity", VpdBytes(), 256, VPD_DECODE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VPDImage image;
        // Capacity 0 marks a case whose record is placed and loaded; otherwise the value is the
        // capacity for a record created in memory.
        if (c.capacity == 0) {
            Place(c.vpd);
            ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
        } else {
            Place(Typical());
            ASSERT_EQ(CreateVPDAtPointer(handle(), kPointer, 0, c.capacity, &image), VPD_OK);
            // The identifier takes 3 + 237 = 240 bytes, VPD-R 3 + 4 = 7, VPD-W with V1 3 + 5 = 8
            // and the end tag 1, together 256. Only VPD-R is off a 4-byte unit; its one byte of
            // padding makes 257.
            VPDFieldData id = Field(VPD_FIELD_STRING, nullptr, std::string(237, 'N'));
            ASSERT_EQ(ModifyVPDField(&image, &id), VPD_OK);
            VPDFieldData v1 = Field(VPD_FIELD_WRITE_KEY, "V1", "12");
            ASSERT_EQ(CreateVPDField(&image, &v1), VPD_OK);
        }
        const std::vector<uint16_t> before = Eeprom();
        TakeWriteCount();
        EXPECT_EQ(SaveAlignedVPD(&image), c.result);
        // An unchanged EEPROM alone would not show a write of the same values; the count does.
        EXPECT_EQ(TakeWriteCount(), 0u);
        EXPECT_EQ(Eeprom(), before);
    }
    // A record that is not bound to an adapter's pointer word is refused; one from a buffer is
    // never written and counts as saved.
    VPDImage loose;
    ASSERT_EQ(FromBuffer(Typical(), &loose), VPD_OK);
    EXPECT_EQ(SaveAlignedVPD(&loose), VPD_OK);
    // Clearing the mark makes the record claim a place in an EEPROM though it has no adapter, so
    // the save must refuse it and not report success.
    loose.NotInEeprom = 0;
    EXPECT_EQ(SaveAlignedVPD(&loose), VPD_INTERNAL_ERROR);
    EXPECT_EQ(SaveAlignedVPD(nullptr), VPD_INTERNAL_ERROR);
}

TEST_F(RemakeIdVpdEeprom, AWordThatDoesNotTakeIsWrittenAgainAndAFailedOneIsNeverReportedSaved) {
    Place(Typical());
    VPDImage image;
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    VPDFieldData serial = Field(VPD_FIELD_READ_KEY, "SN", "5CB0000009");
    ASSERT_EQ(ModifyVPDField(&image, &serial), VPD_OK);

    // Three refused writes of one word: retried, and saved.
    FailWrites(kVpdWord + 4, 3);
    ASSERT_EQ(SaveAlignedVPD(&image), VPD_OK);
    // Ends the fault, so that it cannot affect what follows.
    FailWrites(-1, 0);
    VPDImage reloaded;
    ASSERT_EQ(LoadVPDDefault(handle(), &reloaded), VPD_OK);
    // The result overwrites `serial`, so the comparison below sees what the EEPROM held and not
    // the value put in above.
    ASSERT_EQ(FindVPDField(&reloaded, VPD_FIELD_READ_KEY, "SN", &serial), VPD_OK);
    EXPECT_EQ(Data(serial), "5CB0000009");
    EXPECT_TRUE(ChecksumValid());

    // A word that never takes: the save fails, the checksum is not updated, and what is left
    // does not decode, so it is never taken for a good VPD.
    serial = Field(VPD_FIELD_READ_KEY, "SN", "5CB0000010");
    ASSERT_EQ(ModifyVPDField(&reloaded, &serial), VPD_OK);
    // The checksum is put off by one beforehand. If the failed save went on to update it, it would
    // be valid again at the end.
    SetWord(vpdtest::kChecksumWord, uint16_t(Word(vpdtest::kChecksumWord) + 1));
    FailWrites(kVpdWord + 4, 100);
    EXPECT_EQ(SaveAlignedVPD(&reloaded), VPD_EEPROM_WRITE);
    // The image stays marked as changed after a failed save, so the caller can still tell that it
    // is not in the EEPROM.
    EXPECT_TRUE(IsVPDChanged(&reloaded));
    FailWrites(-1, 0);
    EXPECT_FALSE(ChecksumValid());
    VPDImage left;
    EXPECT_EQ(LoadVPDDefault(handle(), &left), VPD_DECODE_ERROR);
}

TEST_F(RemakeIdVpdEeprom, EraseClearsThePointerAndTheWords) {
    Place(Typical());
    VPDImage image;
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    // Taken before the erase, which empties the image; the 60 bytes of the record give 30 words.
    const uint32_t words = (image.Size + 1u) / 2;
    ASSERT_EQ(EraseVPD(&image), VPD_OK);
    // The pointer is cleared to 0, which the load takes for no pointer, while the record's words
    // go to the erased value 0xFFFF.
    EXPECT_EQ(Word(kPointer), 0);
    for (uint32_t i = 0; i < words; ++i) EXPECT_EQ(Word(kVpdWord + i), 0xFFFF) << i;
    EXPECT_TRUE(ChecksumValid());
    EXPECT_EQ(image.FieldCount, 0);
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_NOT_FOUND);
}

TEST(RemakeIdVpdText, ResultNames) {
    EXPECT_STREQ(VPDErrorName(VPD_OK), "No error");
    EXPECT_STREQ(VPDErrorName(VPD_BLANK), "VPD is blank/empty");
    // A number without a name of its own must still give a text that can be printed.
    EXPECT_STREQ(VPDErrorName(14), "Unknown error code");
}

}  // namespace
