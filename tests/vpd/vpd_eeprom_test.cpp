// The VPD library on the simulated test adapter: loading through the pointer word, saving with
// retried writes and the checksum update, unreadable words, the end of the EEPROM, byte-swapped
// VPD, new VPD at a pointer, erasing, and VPD kept in flash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pax/src/paxslots.h"
#include "platform/sim/devices/test_adapter.h"
#include "tests/vpd/vpdtestsupport.h"
#include "vpd/vpd.h"

namespace {

using vpdtest::VpdBytes;

constexpr uint16_t kPointer = VPD_DEFAULT_POINTER_WORD;
constexpr uint16_t kVpdWord = 0x100;

VpdBytes Typical() {
    return VpdBytes()
        .String("Romsmith Test Adapter")
        .ReadOnly({{"PN", "RT1234-001"}, {"EC", "B0"}, {"SN", "ZX9876543210"}})
        .ReadWrite({{"V1", "boot"}, {"RW", std::string(13, '\0')}})
        .End();
}

std::string Data(const VPDField& field) {
    return std::string(reinterpret_cast<const char*>(field.Data), field.Length);
}

VPDField KeywordField(uint32_t kind, const char* key, const std::string& data) {
    VPDField field = {};
    field.Kind = kind;
    field.Keyword[0] = key[0];
    field.Keyword[1] = key[1];
    field.Length = uint16_t(data.size());
    std::copy(data.begin(), data.end(), field.Data);
    return field;
}

class VpdEeprom : public vpdtest::AdapterFixture {
  protected:
    void SetUp() override { ASSERT_EQ(Open(), PAX_SUCCESS); }
    // The VPD at kVpdWord with the pointer word naming it.
    void Place(const VpdBytes& vpd, uint16_t at = kVpdWord) {
        std::vector<uint16_t> words = vpd.bytes().empty() ? std::vector<uint16_t>() : vpd.Words(0);
        SetWords(at, words);
        SetWord(kPointer, at);
        FixChecksum();
    }
};

TEST_F(VpdEeprom, EditSaveAndReloadKeepEveryOtherWord) {
    Place(Typical());
    const std::vector<uint16_t> before = Eeprom();
    VPDImage image;
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    EXPECT_EQ(image.VpdWord, kVpdWord);
    EXPECT_EQ(image.NotInEeprom, 0);
    VPDField serial = KeywordField(VPD_FIELD_READ_KEY, "SN", "NEW-SERIAL-0001");
    ASSERT_EQ(ModifyVPDField(&image, &serial), VPD_OK);
    vpdtest::ClearMessages();
    ASSERT_EQ(SaveVPD(&image), VPD_OK);
    EXPECT_FALSE(IsVPDModified(&image));
    EXPECT_NE(vpdtest::Messages().find("SaveVPD: Checksum write succeeded."), std::string::npos);
    EXPECT_EQ(vpdtest::Messages().find("writing pointer"), std::string::npos);

    const std::vector<uint16_t> after = Eeprom();
    const uint32_t vpdWords = (image.VpdLength + 1u) / 2;
    for (uint32_t i = 0; i < after.size(); ++i) {
        if (i >= kVpdWord && i < kVpdWord + vpdWords) continue;
        EXPECT_EQ(after[i], before[i]) << "word " << i;
    }
    EXPECT_TRUE(ChecksumValid());

    VPDImage reloaded;
    ASSERT_EQ(LoadVPDDefault(handle(), &reloaded), VPD_OK);
    VPDField field;
    const char* keys[] = {"PN", "EC", "SN"};
    const char* values[] = {"RT1234-001", "B0", "NEW-SERIAL-0001"};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(FindVPDField(&reloaded, VPD_FIELD_READ_KEY, keys[k], &field), VPD_OK);
        EXPECT_EQ(Data(field), values[k]);
    }
    ASSERT_EQ(FindVPDField(&reloaded, VPD_FIELD_WRITE_KEY, "V1", &field), VPD_OK);
    EXPECT_EQ(Data(field), "boot");
    ASSERT_EQ(FindVPDField(&reloaded, VPD_FIELD_STRING, nullptr, &field), VPD_OK);
    EXPECT_EQ(Data(field), "Romsmith Test Adapter");
}

TEST_F(VpdEeprom, NoPointerOrABlankArea) {
    for (uint16_t pointer : {uint16_t(0x0000), uint16_t(0xFFFF)}) {
        SetWord(kPointer, pointer);
        FailReadOf(kVpdWord);  // would fail the load if any VPD word were read
        VPDImage image;
        EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_NOT_FOUND) << pointer;
    }
    FailReadOf(-1);
    SetWord(kPointer, kVpdWord);  // the words there are still 0xFFFF
    VPDImage image;
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_BLANK);
    EXPECT_EQ(image.FieldCount, 0);
    FailReadOf(kPointer);
    vpdtest::ClearMessages();
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_EEPROM_READ);
    EXPECT_NE(vpdtest::Messages().find("LoadVPD: Could not read EEPROM at 002F"),
              std::string::npos);
}

// A word that cannot be read fails the load; it never becomes a zero that a save writes back.
TEST_F(VpdEeprom, AnUnreadableWordFailsTheLoadAndASaveWritesNothing) {
    Place(Typical());
    const std::vector<uint16_t> before = Eeprom();
    FailReadOf(kVpdWord + 3);
    vpdtest::ClearMessages();
    VPDImage image;
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_EEPROM_READ);
    EXPECT_NE(vpdtest::Messages().find("Could not read EEPROM at 0103"), std::string::npos);
    EXPECT_EQ(image.FieldCount, 0);
    VPDField field;
    EXPECT_EQ(GetFirstVPDField(&image, &field), VPD_END);
    TakeWriteCount();
    EXPECT_NE(SaveVPD(&image), VPD_OK);
    EXPECT_EQ(TakeWriteCount(), 0u);
    EXPECT_EQ(Eeprom(), before);

    FailReadOf(-1);
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
}

TEST_F(VpdEeprom, TheVpdEndsWithTheEeprom) {
    const uint32_t size = uint32_t(Eeprom().size());
    ASSERT_EQ(size, 1024u);
    // 32 words before the end: the load reads those and no further.
    const uint16_t at = uint16_t(size - 32);
    Place(VpdBytes().String("end").ReadOnly({{"PN", "1"}}).End(), at);
    VPDImage image;
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    EXPECT_EQ(image.Capacity, 64);
    VPDField big = KeywordField(VPD_FIELD_READ_KEY, "SN", std::string(60, 's'));
    EXPECT_EQ(CreateVPDField(&image, &big), VPD_NO_SPACE);
    VPDField fits = KeywordField(VPD_FIELD_READ_KEY, "SN", std::string(20, 's'));
    ASSERT_EQ(CreateVPDField(&image, &fits), VPD_OK);
    ASSERT_EQ(SaveVPD(&image), VPD_OK);
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    EXPECT_EQ(FindVPDField(&image, VPD_FIELD_READ_KEY, "SN", &big), VPD_OK);
    // A pointer past the EEPROM names no VPD that can be read.
    SetWord(kPointer, uint16_t(size));
    EXPECT_EQ(LoadVPDDefault(handle(), &image), VPD_EEPROM_READ);
}

TEST_F(VpdEeprom, AByteSwappedVpdIsSavedInTheNormalOrderWithoutTouchingThePointer) {
    std::vector<uint8_t> bytes = Typical().bytes();
    std::vector<uint16_t> swapped;
    for (size_t i = 0; i < bytes.size(); i += 2)
        swapped.push_back(uint16_t(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0)));
    SetWords(kVpdWord, swapped);
    SetWord(kPointer, kVpdWord);
    VPDImage image;
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);
    ASSERT_TRUE(IsVPDByteSwapped(&image));
    FailWrites(kPointer, 100);  // a pointer write would fail the save
    ASSERT_EQ(SaveVPD(&image), VPD_OK);
    EXPECT_EQ(Word(kVpdWord) & 0xFF, 0x82);
    EXPECT_EQ(Word(kPointer), kVpdWord);
    FailWrites(-1, 0);
    VPDImage reloaded;
    ASSERT_EQ(LoadVPDDefault(handle(), &reloaded), VPD_OK);
    EXPECT_FALSE(IsVPDByteSwapped(&reloaded));
    VPDField field;
    ASSERT_EQ(FindVPDField(&reloaded, VPD_FIELD_READ_KEY, "SN", &field), VPD_OK);
    EXPECT_EQ(Data(field), "ZX9876543210");
}

TEST_F(VpdEeprom, WritesAreRetriedAndAFailedWordEndsTheSaveBeforeTheChecksum) {
    Place(Typical());
    SetWord(vpdtest::kChecksumWord, uint16_t(Word(vpdtest::kChecksumWord) + 1));
    ASSERT_FALSE(ChecksumValid());
    VPDImage image;
    ASSERT_EQ(LoadVPDDefault(handle(), &image), VPD_OK);

    FailWrites(kVpdWord + 5, 10);
    vpdtest::ClearMessages();
    EXPECT_EQ(SaveVPD(&image), VPD_EEPROM_WRITE);
    EXPECT_NE(vpdtest::Messages().find("Write Error C86A200C at 0105: retrying"),
              std::string::npos);
    EXPECT_NE(vpdtest::Messages().find("Write failed at VPD offset 5"), std::string::npos);
    EXPECT_FALSE(ChecksumValid()) << "no checksum update after a failed word";

    FailWrites(kVpdWord + 5, 9);  // the tenth attempt goes through
    EXPECT_EQ(SaveVPD(&image), VPD_OK);
    EXPECT_TRUE(ChecksumValid());
    EXPECT_EQ(WriteVPDWordRetry(handle(), kVpdWord, Word(kVpdWord)), PAX_SUCCESS);
}

TEST_F(VpdEeprom, ANewVpdAtAPointerThenErased) {
    const uint16_t at = 0x200;
    VPDImage image;
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, at, 13, &image), VPD_NO_SPACE);
    SetWord(kPointer, 0x180);
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, at, 64, &image), VPD_POINTER_EXISTS);
    SetWord(kPointer, 0xFFFF);
    SetWord(at + 31, 0x1234);
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, at, 64, &image), VPD_REGION_NOT_EMPTY);
    EXPECT_EQ(CreateVPDAtPointer(handle(), kPointer, 0, 64, &image), VPD_NOT_FOUND);
    SetWord(at + 31, 0xFFFF);
    const std::vector<uint16_t> before = Eeprom();
    ASSERT_EQ(CreateVPDAtPointer(handle(), kPointer, at, 64, &image), VPD_OK);
    EXPECT_TRUE(IsVPDModified(&image));
    EXPECT_EQ(Eeprom(), before) << "nothing is written before the save";
    VPDField field = KeywordField(VPD_FIELD_READ_KEY, "PN", "RT-0001");
    ASSERT_EQ(CreateVPDField(&image, &field), VPD_OK);
    vpdtest::ClearMessages();
    ASSERT_EQ(SaveVPD(&image), VPD_OK);
    EXPECT_NE(vpdtest::Messages().find("SaveVPD: writing pointer at 002F/0200"), std::string::npos);
    EXPECT_EQ(Word(kPointer), at);

    VPDImage reloaded;
    ASSERT_EQ(LoadVPDDefault(handle(), &reloaded), VPD_OK);
    ASSERT_EQ(FindVPDField(&reloaded, VPD_FIELD_READ_KEY, "PN", &field), VPD_OK);
    EXPECT_EQ(Data(field), "RT-0001");
    const uint32_t words = (reloaded.VpdLength + 1u) / 2;
    ASSERT_EQ(EraseVPD(&reloaded), VPD_OK);
    EXPECT_EQ(reloaded.FieldCount, 0);
    EXPECT_EQ(Word(kPointer), 0x0000);
    for (uint32_t i = 0; i < words; ++i) EXPECT_EQ(Word(at + i), 0xFFFF) << i;
    EXPECT_TRUE(ChecksumValid());
    EXPECT_EQ(LoadVPDDefault(handle(), &reloaded), VPD_NOT_FOUND);
}

// ---- VPD kept in flash --------------------------------------------------------------------------

class VpdFlash : public vpdtest::AdapterFixture {};

std::vector<uint8_t> FlashBytes(const std::vector<uint8_t>& vpd) {
    std::vector<uint8_t> bytes(1024, 0);
    std::copy(vpd.begin(), vpd.end(), bytes.begin());
    // Each double word is kept with its bytes in reverse order.
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
    return bytes;
}

TEST_F(VpdFlash, DoubleWordsAreReadReversedUnderOwnership) {
    ASSERT_EQ(Open("93c66", paxtest::kNvmFamilyIndex, 1,
                   {{"flash", {{"part", "mx-25l-family-1m"}, {"frontend", "window"}}}}),
              PAX_SUCCESS);
    std::vector<uint8_t> flash = machine_.Memory("flash");
    const uint32_t offset = 0x8000;
    std::vector<uint8_t> vpd = FlashBytes(Typical().bytes());
    std::copy(vpd.begin(), vpd.end(), flash.begin() + offset);
    ASSERT_TRUE(machine_.SetMemory("flash", flash));
    VPDImage image;
    ASSERT_EQ(LoadVPDFromFlash(handle(), offset, &image), VPD_OK);
    EXPECT_EQ(image.NotInEeprom, 1);
    VPDField field;
    ASSERT_EQ(FindVPDField(&image, VPD_FIELD_READ_KEY, "PN", &field), VPD_OK);
    EXPECT_EQ(Data(field), "RT1234-001");
    EXPECT_EQ(SaveVPD(&image), VPD_OK) << "writes nothing";
}

PaxSlotReadFlash8 g_flashRead = nullptr;
uint32_t g_badFlashByte = 0;

PaxStatus FailingFlashRead(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (offset == g_badFlashByte) return PAX_FLASH_INDEX_OUT_OF_RANGE;
    return g_flashRead(handle, offset, value);
}

// A byte that cannot be read fails the load as a word of the EEPROM does.
TEST_F(VpdFlash, AnUnreadableByteFailsTheLoad) {
    ASSERT_EQ(Open("93c66", paxtest::kNvmFamilyIndex, 1,
                   {{"flash", {{"part", "mx-25l-family-1m"}, {"frontend", "window"}}}}),
              PAX_SUCCESS);
    std::vector<uint8_t> flash = machine_.Memory("flash");
    std::vector<uint8_t> vpd = FlashBytes(Typical().bytes());
    std::copy(vpd.begin(), vpd.end(), flash.begin() + 0x8000);
    ASSERT_TRUE(machine_.SetMemory("flash", flash));
    g_flashRead = adapter()->Slots.ReadFlash8;
    g_badFlashByte = 0x8000 + 21;
    adapter()->Slots.ReadFlash8 = FailingFlashRead;
    vpdtest::ClearMessages();
    VPDImage image;
    EXPECT_EQ(LoadVPDFromFlash(handle(), 0x8000, &image), VPD_EEPROM_READ);
    EXPECT_NE(vpdtest::Messages().find("Could not read FLASH at 8014"), std::string::npos)
        << vpdtest::Messages();
    EXPECT_EQ(image.FieldCount, 0);
    adapter()->Slots.ReadFlash8 = g_flashRead;
    EXPECT_EQ(LoadVPDFromFlash(handle(), 0x8000, &image), VPD_OK);
}

TEST_F(VpdFlash, NoOwnershipNoVpd) {
    ASSERT_EQ(Open("93c66", paxtest::kNvmFamilyIndex, 1,
                   {{"flash", {{"part", "mx-25l-family-1m"}, {"frontend", "window"}}}}),
              PAX_SUCCESS);
    ASSERT_TRUE(machine_.Model() != nullptr);
    std::string error;
    ASSERT_TRUE(machine_.Model()->InjectFault("flash.no-grant", &error)) << error;
    vpdtest::ClearMessages();
    VPDImage image;
    EXPECT_EQ(LoadVPDFromFlash(handle(), 0x8000, &image), VPD_EEPROM_READ);
    EXPECT_NE(vpdtest::Messages().find("Could not acquire flash ownership"), std::string::npos);
}

}  // namespace
