// The generic EEPROM helpers: size detection on the simulated test adapter's EEPROM (its word
// registers alias at the part's real size), and the section CRCs and checksum on EEPROM
// images, checked against a plain bit-by-bit CRC-8.
#include "pax/src/paxeeprom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "tests/pax/paxnvmfixture.h"

namespace {

using paxtest::NvmFixture;

// ---- Size detection --------------------------------------------------------------------

class EepromSize : public NvmFixture {};

TEST_F(EepromSize, DetectionFindsTheSizeAndLeavesEveryWordAsItWas) {
    struct Case {
        const char* part;
        uint32_t words;
        std::vector<uint32_t> holdingThePattern;  // words that hold 0xA5A5 beforehand
    };
    const Case cases[] = {
        {"93c46", 64, {}},
        {"93c66", 256, {}},
        // A probed word below the real size that holds the pattern is no alias of the tested
        // word, and the tested word holding it already still shows the aliases.
        {"93c66", 256, {127}},
        {"93c66", 256, {255}},
        {"93c66", 256, {63, 127, 255}},
        {"93c86", 1024, {511, 1023}},
        {"25640", 4096, {2047}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " with " + std::to_string(c.holdingThePattern.size()));
        ASSERT_TRUE(machine_.Configure({{"eeprom", {{"part", c.part}}}}));
        std::vector<uint8_t> before = machine_.Memory("eeprom");
        for (uint32_t word : c.holdingThePattern) before[2 * word] = before[2 * word + 1] = 0xA5;
        ASSERT_TRUE(machine_.SetMemory("eeprom", before));
        ASSERT_EQ(Reopen(), PAX_SUCCESS);
        uint32_t words = 0;
        EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(machine_.Memory("eeprom"), before);
        Close();
    }
}

TEST_F(EepromSize, AnEepromThatIgnoresWritesEndsAtTheLastPass) {
    ASSERT_TRUE(
        machine_.Configure({{"eeprom", {{"part", "93c66"}}}}, 0, {"eeprom.refuse-write-enable"}));
    const std::vector<uint8_t> before = machine_.Memory("eeprom");
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    uint32_t words = 0;
    EXPECT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
    EXPECT_EQ(words, 256u) << "every pass reports twice its candidate, down to 128";
    EXPECT_EQ(machine_.Memory("eeprom"), before);
}

// ---- Section checks on images -------------------------------------------------------------

uint8_t ReferenceCrc8(const std::vector<uint8_t>& bytes) {
    uint8_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80) != 0 ? uint8_t(crc << 1 ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

void AddWord(std::vector<uint8_t>* bytes, uint16_t word) {
    bytes->push_back(uint8_t(word));
    bytes->push_back(uint8_t(word >> 8));
}

std::vector<uint16_t> Image(uint32_t words) {
    std::vector<uint16_t> image(words);
    for (uint32_t i = 0; i < words; ++i) image[i] = uint16_t(i * 0x9E37 + 0x1234);
    return image;
}

TEST(EepromSections, Crc8IsTheSmbusPacketErrorCode) {
    const char* check = "123456789";
    EXPECT_EQ(_PaxGenericCrc8(0, reinterpret_cast<const uint8_t*>(check), 9), 0xF4);
}

TEST(EepromSections, SectionCrcCoversTheSectionWithItsOwnHighByteAsZero) {
    std::vector<uint16_t> image = Image(512);
    const uint32_t pointer = 0x40, start = 0x100;
    image[pointer] = start;
    image[start] = 0x3405;  // five words
    std::vector<uint8_t> covered = {0x05, 0x00};
    for (uint32_t w = start + 1; w < start + 5; ++w) AddWord(&covered, image[w]);
    uint8_t crc = 0;
    uint16_t found = 0;
    EXPECT_EQ(_PaxGenericCalculateSectionCrc8(nullptr, image.data(), 512, pointer, &crc, &found),
              PAX_SUCCESS);
    EXPECT_EQ(found, start);
    EXPECT_EQ(crc, ReferenceCrc8(covered));

    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionCrc8(nullptr, image.data(), 512, pointer, 1),
              PAX_SUCCESS);
    EXPECT_EQ(image[start], uint16_t(crc << 8 | 0x05));
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionCrc8(nullptr, image.data(), 512, pointer, 0),
              PAX_SUCCESS);
    image[start + 4] ^= 0x0100;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionCrc8(nullptr, image.data(), 512, pointer, 0),
              PAX_MNG_CHECKSUM_CALCULATION_FAILED);

    image[pointer] = 0;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionCrc8(nullptr, image.data(), 512, pointer, 0),
              PAX_SUCCESS);
    image[pointer] = 0xFFFF;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionCrc8(nullptr, image.data(), 512, pointer, 0),
              PAX_EEPROM_READ_FAILED);
    // Too small an image for these sections.
    EXPECT_EQ(_PaxGenericCalculateSectionCrc8(nullptr, image.data(), 400, pointer, &crc, &found),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionCrc8(nullptr, image.data(), 400, pointer, 1),
              PAX_MNG_CRC_CALCULATION_FAILED);
}

TEST(EepromSections, LengthAndTrailingSectionCrcs) {
    std::vector<uint16_t> image = Image(512);
    // Length section: word P holds the length, word P + 1 the CRC, the data follows.
    image[0x20] = 0x80;
    image[0x80] = 3;
    std::vector<uint8_t> covered;
    for (uint32_t w = 0x82; w < 0x85; ++w) AddWord(&covered, image[w]);
    EXPECT_EQ(_PaxGenericVerifyOrUpdateLengthSectionCrc8(nullptr, image.data(), 512, 0x20, 1),
              PAX_SUCCESS);
    EXPECT_EQ(image[0x81], ReferenceCrc8(covered));
    EXPECT_EQ(_PaxGenericVerifyOrUpdateLengthSectionCrc8(nullptr, image.data(), 512, 0x20, 0),
              PAX_SUCCESS);
    image[0x83] ^= 1;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateLengthSectionCrc8(nullptr, image.data(), 512, 0x20, 0),
              PAX_MNG_CHECKSUM_CALCULATION_FAILED);

    // Trailing section: word S holds the length L, the CRC follows in the high byte of S + L.
    image[0x10] = 4;
    covered.clear();
    for (uint32_t w = 0x10; w < 0x14; ++w) AddWord(&covered, image[w]);
    EXPECT_EQ(_PaxGenericVerifyOrUpdateTrailingCrc8(nullptr, image.data(), 512, 0x10, 1),
              PAX_SUCCESS);
    EXPECT_EQ(image[0x14], uint16_t(ReferenceCrc8(covered) << 8));
    EXPECT_EQ(_PaxGenericVerifyOrUpdateTrailingCrc8(nullptr, image.data(), 512, 0x10, 0),
              PAX_SUCCESS);
    image[0x12] ^= 0x8000;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateTrailingCrc8(nullptr, image.data(), 512, 0x10, 0),
              PAX_FIRMWARE_CRC_CALCULATION_FAILED);
}

TEST(EepromSections, RangeCrcLivesInTheHighByteOfItsWord) {
    std::vector<uint16_t> image = Image(256);
    image[0x10] = 0x5577;  // outside the bytes it covers
    std::vector<uint8_t> covered;
    for (uint32_t b = 0x40; b < 0x40 + 367; ++b)
        covered.push_back(b % 2 == 0 ? uint8_t(image[b / 2]) : uint8_t(image[b / 2] >> 8));
    EXPECT_EQ(_PaxGenericVerifyOrUpdateWordCrc8(nullptr, image.data(), 256, 0x10, 0x40, 1),
              PAX_SUCCESS);
    EXPECT_EQ(image[0x10], uint16_t(ReferenceCrc8(covered) << 8 | 0x77));
    EXPECT_EQ(_PaxGenericVerifyOrUpdateWordCrc8(nullptr, image.data(), 256, 0x10, 0x40, 0),
              PAX_SUCCESS);
    image[0x40 / 2 + 100] ^= 0x0001;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateWordCrc8(nullptr, image.data(), 256, 0x10, 0x40, 0),
              PAX_ASF1_CRC_VALIDATION_FAILED);
    uint8_t crc = 0;
    EXPECT_EQ(_PaxGenericCalculateRangeCrc8(nullptr, image.data(), 255, 0x40, &crc),
              PAX_INVALID_PARAMETER);
}

TEST(EepromSections, SectionChecksumThroughTheSwappedPointerWord) {
    std::vector<uint16_t> image = Image(512);
    // The section at 0x0150 (byte-swapped in word 0xF8), its checksum in word 0x01AC, outside
    // the words it covers.
    image[0xF8] = 0x5001;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionChecksum16(nullptr, image.data(), 512, 0, 0, 1),
              PAX_SUCCESS);
    uint16_t sum = 0;
    for (uint32_t w = 256; w <= 400; ++w) sum = uint16_t(sum + (image[w] << 8 | image[w] >> 8));
    for (uint32_t w = 0x150; w < 0x150 + 92; ++w)
        sum = uint16_t(sum + (image[w] << 8 | image[w] >> 8));
    const uint16_t checksum = uint16_t(0u - sum);
    EXPECT_EQ(image[0x1AC], uint16_t(checksum << 8 | checksum >> 8));
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionChecksum16(nullptr, image.data(), 512, 0, 0, 0),
              PAX_SUCCESS);
    image[300] ^= 0x10;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionChecksum16(nullptr, image.data(), 512, 0, 0, 0),
              PAX_ASF2_CHECKSUM_VALIDATION_FAILED);

    image[0xF8] = 0;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionChecksum16(nullptr, image.data(), 512, 0, 0, 0),
              PAX_SUCCESS);
    image[0xF8] = 0xFFFF;
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionChecksum16(nullptr, image.data(), 512, 0, 0, 0),
              PAX_EEPROM_READ_FAILED);
    image[0xF8] = 0xA501;  // section at 0x01A5: its checksum word would be past the image
    EXPECT_EQ(_PaxGenericVerifyOrUpdateSectionChecksum16(nullptr, image.data(), 512, 0, 0, 1),
              PAX_EEPROM_INDEX_OUT_OF_RANGE);
}

TEST(EepromSections, ImageWordsAreBoundedByTheImage) {
    std::vector<uint16_t> image = Image(10);
    uint16_t value = 0;
    EXPECT_EQ(_PaxGenericReadImageOrEeprom16(nullptr, 9, image.data(), 10, &value), PAX_SUCCESS);
    EXPECT_EQ(value, image[9]);
    EXPECT_EQ(_PaxGenericReadImageOrEeprom16(nullptr, 10, image.data(), 10, &value),
              PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(_PaxGenericReadImageOrEeprom16(nullptr, 1, image.data(), 10, nullptr),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxGenericWriteImageOrEeprom16(nullptr, 10, image.data(), 10, 1),
              PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(_PaxGenericWriteImageOrEeprom16(nullptr, 3, image.data(), 10, 0xBEEF), PAX_SUCCESS);
    EXPECT_EQ(image[3], 0xBEEF);
}

}  // namespace
