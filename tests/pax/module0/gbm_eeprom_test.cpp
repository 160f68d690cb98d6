// The 1 GbE EEPROM unit on the simulated controller's EEPROM parts: detection of kind, width and
// size (and that the trials leave every word as they found it), word and buffer access with
// their bounds and failures, the EEPROM-size field and its firmware patch, the checksum and the
// manageability CRCs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/gqb/gqb_nvm.h"
#include "pax/src/pax.h"
#include "pax/src/paxeeprom.h"
#include "tests/pax/module0/gbmfixture.h"
#include "tests/pax/paxsecrettrace.h"

namespace {

using gbmtest::GbmFixture;
using gbmtest::Interface;
using gbmtest::Port;
using gbmtest::PortImage;

class GbmEeprom : public GbmFixture {
  protected:
    PaxEepromInfo& info() { return adapter()->EepromInfo; }
    uint32_t Size() {
        uint32_t words = 0;
        EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
        return words;
    }
};

// An image with a broken checksum, so that only the trials can decide.
std::vector<uint16_t> Broken(uint32_t words) {
    std::vector<uint16_t> image = PortImage(words);
    image[0x3F] ^= 0x1111;
    return image;
}

TEST_F(GbmEeprom, DetectionFindsKindWidthAndSizeOfEachPart) {
    struct Case {
        const char* name;
        Port port;  // what the chip code starts from
        bool brokenChecksum;
        uint32_t kind;
        uint16_t addressBits;
        uint32_t size;
    };
    const Case cases[] = {
        {"stored SPI settings, size from word 0x12",
         {62, "25160", Interface::kEerd, 1024, 16, 32},
         false,
         PAX_GBM_EEPROM_SPI,
         16,
         1024},
        {"an 8-bit part found by the second width",
         {62, "25040", Interface::kSpi, 256, 16, 32},
         false,
         PAX_GBM_EEPROM_SPI,
         8,
         256},
        {"a broken checksum: the trials find 8 bits",
         {62, "25040", Interface::kEerd, 256, 16, 32},
         true,
         PAX_GBM_EEPROM_SPI,
         8,
         256},
        {"a broken checksum: the trials find 16 bits",
         {62, "25320", Interface::kEerd, 2048, 8, 8},
         true,
         PAX_GBM_EEPROM_SPI,
         16,
         2048},
        {"the felku family's own access: an 8-bit part, broken checksum",
         {62, "25040", Interface::kFamily, 0, 0, 0},
         true,
         PAX_GBM_EEPROM_SPI,
         8,
         256},
        {"the felku family's own access: a 16-bit part, broken checksum",
         {62, "25320", Interface::kFamily, 0, 0, 0},
         true,
         PAX_GBM_EEPROM_SPI,
         16,
         2048},
        {"Microwire, 8 address bits, found by trial",
         {11, "93c66", Interface::kMicrowire, 64, 6, 0},
         true,
         PAX_GBM_EEPROM_MICROWIRE,
         8,
         256},
        {"Microwire, 6 address bits, found by trial",
         {11, "93c46", Interface::kMicrowire, 256, 8, 0},
         true,
         PAX_GBM_EEPROM_MICROWIRE,
         6,
         64},
        {"below MAC type 11 the stored settings stand",
         {8, "93c46", Interface::kMicrowire, 64, 6, 0},
         true,
         PAX_GBM_EEPROM_MICROWIRE,
         6,
         64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t partWords = c.size;
        const std::vector<uint16_t> image =
            c.brokenChecksum ? Broken(partWords) : PortImage(partWords);
        ASSERT_EQ(OpenPort(c.port, image), PAX_SUCCESS);
        ASSERT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
        EXPECT_EQ(info().Kind, c.kind);
        EXPECT_EQ(_PaxGbmEepromAddressBits(adapter()), c.addressBits);
        EXPECT_EQ(Size(), c.size);
        EXPECT_EQ(_PaxGbmEepromDetected(adapter()), 1);
        // Every word probed is as it was found, also where a trial's frames did not fit the part.
        EXPECT_EQ(Words(), image);
        uint16_t word = 0;
        ASSERT_EQ(PaxReadEeprom16(handle(), c.size - 1, &word), PAX_SUCCESS);
        EXPECT_EQ(word, image[c.size - 1]);
    }
}

TEST_F(GbmEeprom, AnEepromWhoseReadsFailIsLeftAsItWasWhateverTheTrialsFound) {
    // The read register answers nothing while the bit-banged writes still reach the part: no
    // trial can save its word, and the size detection that follows must not write either (its
    // pattern, and a word it never read, went in at addresses the last width made of them).
    struct Case {
        const char* name;
        Port port;
        uint32_t words;
    };
    const Case cases[] = {
        {"a 16-bit part", {62, "25320", Interface::kFamily, 0, 0, 0}, 2048},
        {"an 8-bit part", {62, "25040", Interface::kFamily, 0, 0, 0}, 256},
        {"a 16-bit part, 8-bit settings stored", {62, "25320", Interface::kEerd, 2048, 8, 8}, 2048},
    };
    for (const Case& c : cases)
        for (const char* fault : {"eeprom.refuse-command", "eeprom.interface-busy"}) {
            SCOPED_TRACE(std::string(c.name) + " with " + fault);
            const std::vector<uint16_t> image = Broken(c.words);
            ASSERT_EQ(OpenPort(c.port, image, {fault}), PAX_SUCCESS);
            ASSERT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
            EXPECT_EQ(Words(), image);
        }
}

TEST_F(GbmEeprom, DetectionRunsOnceWithTheEepromFlagAndNeverWithout) {
    ASSERT_EQ(OpenPort({}, PortImage(1024), {}, 0), PAX_SUCCESS);
    EXPECT_EQ(Size(), 0u);
    EXPECT_EQ(_PaxGbmEepromDetected(adapter()), 0);

    ASSERT_EQ(OpenPort({}, PortImage(1024)), PAX_SUCCESS);
    EXPECT_EQ(Size(), 1024u);
    // Detected: a changed geometry of the chip code is not taken up by a later size query.
    hw()->nvm.word_size = 64;
    EXPECT_EQ(Size(), 1024u);

    // A flash-backed NVM is an EEPROM emulated in flash, of the chip code's size, without trials
    // (the chip code's geometry set by hand, no family set-up to replace it).
    ASSERT_EQ(OpenPort({.interface = Interface::kEerd}, PortImage(1024)), PAX_SUCCESS);
    hw()->nvm.type = GQB_NVM_FLASH_SHADOWED;
    const uint64_t writes = PartWrites();
    ASSERT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
    EXPECT_EQ(info().Kind, PAX_GBM_EEPROM_EMULATED);
    EXPECT_EQ(Size(), 1024u);
    EXPECT_EQ(PartWrites(), writes);
    hw()->nvm.type = GQB_NVM_NONE;
    ASSERT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
    EXPECT_EQ(info().Kind, PAX_GBM_EEPROM_NONE);
    EXPECT_EQ(Size(), 0u);
}

TEST_F(GbmEeprom, TheSpiSizeComesFromWord12OnlyWhenTheMacTypeTrustsIt) {
    const struct {
        uint32_t macType;
        uint16_t word12;
        bool fromWord;
    } cases[] = {{20, 0x4C01, true}, {60, 0x4C01, false}, {62, 0x4C11, true}, {62, 0x0C11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.macType << " " << std::hex << c.word12);
        std::vector<uint16_t> image = PortImage(1024);
        image[0x12] = c.word12;
        gqbtest::FixChecksum(&image);
        ASSERT_EQ(OpenPort({c.macType, "25160", Interface::kEerd, 1024, 16, 32}, image),
                  PAX_SUCCESS);
        const uint64_t writes = PartWrites();
        // 0x4C01 declares 512 words; the probe finds the part's 1024.
        ASSERT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
        EXPECT_EQ(Size(), c.fromWord ? 512u : 1024u);
        EXPECT_EQ(PartWrites() == writes, c.fromWord);
        EXPECT_EQ(Words(), image);
    }
}

TEST_F(GbmEeprom, WordsAndBuffersKeepToTheEeprom) {
    const std::vector<uint16_t> image = PortImage(1024);
    ASSERT_EQ(OpenPort({}, image), PAX_SUCCESS);
    uint16_t word = 0;
    ASSERT_EQ(PaxReadEeprom16(handle(), 0x42, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0x0A1C);
    EXPECT_EQ(PaxReadEeprom16(handle(), 1024, &word), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    uint64_t start = NowUs();
    EXPECT_EQ(_PaxGbmReadEeprom16(handle(), 3, nullptr), 1u);
    EXPECT_GE(NowUs() - start, 100u);

    std::vector<uint16_t> buffer(5, 0x5555);
    ASSERT_EQ(PaxReadEepromBuffer16(handle(), 1022, 5, buffer.data()), PAX_SUCCESS);
    EXPECT_EQ(buffer, (std::vector<uint16_t>{image[1022], image[1023], 0x5555, 0x5555, 0x5555}));
    EXPECT_EQ(_PaxGbmReadEepromBuffer16(handle(), 1024, 1, buffer.data()), 1u);
    EXPECT_EQ(_PaxGbmReadEepromBuffer16(handle(), 0, 1, nullptr), 1u);

    ASSERT_EQ(PaxWriteEeprom16(handle(), 0x300, 0x1234), PAX_SUCCESS);
    EXPECT_EQ(Words()[0x300], 0x1234);
    EXPECT_EQ(PaxWriteEeprom16(handle(), 1024, 0x1234), PAX_EEPROM_INDEX_OUT_OF_RANGE);
}

TEST_F(GbmEeprom, AWordThePartDidNotTakeIsAFailedWriteAndAFailedReadIsAStatusWord) {
    const struct {
        const char* fault;
        bool untouched;  // a power cut leaves the word half written
    } cases[] = {{"eeprom.refuse-write-enable", true},
                 {"eeprom.program-no-effect", true},
                 {"eeprom.power-cut=0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::vector<uint16_t> image = PortImage(1024);
        ASSERT_EQ(OpenPort({}, image), PAX_SUCCESS);
        ASSERT_EQ(Size(), 1024u);
        ASSERT_TRUE(InjectFault(c.fault));
        EXPECT_EQ(PaxWriteEeprom16(handle(), 0x300, 0x1234), PAX_EEPROM_WRITE_FAILURE);
        if (c.untouched) {
            EXPECT_EQ(Words()[0x300], image[0x300]);
        }
    }
    // The read register never finishing is a failed read, not a chip-code number.
    ASSERT_EQ(OpenPort({}, PortImage(1024)), PAX_SUCCESS);
    ASSERT_EQ(Size(), 1024u);
    ASSERT_TRUE(InjectFault("eeprom.interface-busy"));
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 0, &word), PAX_EEPROM_READ_FAILED);
}

TEST_F(GbmEeprom, TheSizeFieldFollowsTheMacTypesLayout) {
    struct Case {
        const char* name;
        Port port;
        uint32_t word;      // where the field lives
        uint16_t current;   // the image's word
        uint16_t expected;  // after the update
    };
    const Case cases[] = {
        {"16 K words at bits 10-13",
         {60, "25256", Interface::kEerd, 16384, 16, 32},
         0x12,
         0x4011,
         0x4000 | 8 << 10 | 0x11},
        {"16 K words below MAC type 20: one code lower, bit 9 for 16 bits",
         {13, "25256", Interface::kSpi, 16384, 16, 32},
         0x12,
         0x4011,
         0x4000 | 7 << 10 | 0x211},
        {"256 words of a Lindow part at bits 8-11 of word 0x0F",
         {31, "25040", Interface::kSpi, 256, 8, 8},
         0x0F,
         0x3000,
         0x3200},
        {"a Microwire EEPROM keeps no size field",
         {11, "93c66", Interface::kMicrowire, 256, 8, 0},
         0x12,
         0x4011,
         0x4011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> device = PortImage(c.port.words);
        ASSERT_EQ(OpenPort(c.port, device), PAX_SUCCESS);
        ASSERT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
        std::vector<uint16_t> image = PortImage(64);
        image[c.word] = c.current;
        uint8_t changed = 0xEE;
        ASSERT_EQ(_PaxGbmSetEepromSizeWord(handle(), image.data(), 64, &changed), PAX_SUCCESS);
        EXPECT_EQ(image[c.word], c.expected);
        EXPECT_EQ(changed, c.expected != c.current ? 1 : 0);
        EXPECT_EQ(Words(), device);  // an image update leaves the device alone
    }
    // An image too short to hold the field is neither read past its end nor replaced by the
    // device: nothing changes.
    ASSERT_EQ(OpenPort({60, "25256", Interface::kEerd, 16384, 16, 32}, PortImage(16384)),
              PAX_SUCCESS);
    const std::vector<uint16_t> device = Words();
    std::vector<uint16_t> shortImage(0x12, 0x0101);
    uint8_t changed = 0xEE;
    ASSERT_EQ(PaxUpdateEepromSizeWord(handle(), shortImage.data(), 0x12, &changed), PAX_SUCCESS);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(shortImage, std::vector<uint16_t>(0x12, 0x0101));
    EXPECT_EQ(Words(), device);
}

TEST_F(GbmEeprom, TheSizeWordFirmwarePatchLeavesTheChecksumWordAndPutsEverythingBack) {
    std::vector<uint16_t> image = PortImage(1024);
    image[0x12] = 0x4010;  // a size code the EEPROM does not have (not taken as its size)
    gqbtest::FixChecksum(&image);
    ASSERT_EQ(OpenPort({20, "25160", Interface::kEerd, 1024, 16, 32}, image), PAX_SUCCESS);
    // EECD bit 8 (a present EEPROM) marks word 0x12 locked on MAC type 20: the firmware writes it.
    uint16_t wanted = 0;
    ASSERT_EQ(PaxCalculateEepromSizeWord(handle(), &wanted), PAX_SUCCESS);
    EXPECT_EQ(wanted, 0x5010);
    uint8_t changed = 0;
    ASSERT_EQ(PaxUpdateEepromSizeWord(handle(), nullptr, 0, &changed), PAX_SUCCESS);
    EXPECT_EQ(changed, 1);
    // The program ran through words 0x200 on; the checksum word kept its value and the patch
    // area and its pointer are what they were.
    EXPECT_EQ(Words(), image);
    EXPECT_EQ(_PaxGbmPatchEepromSizeWord(adapter(), 0x5011, 580), PAX_EEPROM_INDEX_OUT_OF_RANGE);
}

TEST_F(GbmEeprom, TheSoftwareChecksumMakesTheFirst64WordsSumToBABA) {
    std::vector<uint16_t> image = PortImage(1024);
    for (uint32_t i = 0; i < 0x3F; ++i) image[i] = 0;
    image[0] = 0x1234;
    ASSERT_EQ(OpenPort({}, image), PAX_SUCCESS);
    uint16_t checksum = 0;
    ASSERT_EQ(PaxCalculateShadowRamSwChecksum(handle(), &checksum), PAX_SUCCESS);
    EXPECT_EQ(checksum, 0xA886);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_EEPROM_READ_FAILED);
    ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
    EXPECT_EQ(Words()[0x3F], 0xA886);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(GbmEeprom, AFailedChecksumUpdateIsReported) {
    const struct {
        const char* fault;
        bool untouched;
    } cases[] = {{"eeprom.refuse-write-enable", true},
                 {"eeprom.no-grant", true},
                 {"eeprom.power-cut=0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<uint16_t> image = PortImage(1024);
        image[0x3F] ^= 0x0F0F;
        ASSERT_EQ(OpenPort({}, image), PAX_SUCCESS);
        ASSERT_EQ(Size(), 1024u);
        ASSERT_TRUE(InjectFault(c.fault));
        EXPECT_EQ(PaxUpdateEepromChecksum(handle()), PAX_EEPROM_WRITE_FAILURE);
        if (c.untouched) {
            EXPECT_EQ(Words()[0x3F], image[0x3F]);
        }
    }
}

// The CRC-8 (polynomial 0x07) of the words' bytes, low byte first; `skipHighOfFirst` counts the
// first word's high byte as 0 (it holds the CRC).
uint8_t Crc8(const std::vector<uint16_t>& words, uint32_t first, uint32_t count,
             bool skipHighOfFirst) {
    uint8_t crc = 0;
    auto feed = [&](uint8_t byte) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t w = words[first + i];
        feed(static_cast<uint8_t>(w));
        feed(i == 0 && skipHighOfFirst ? 0 : static_cast<uint8_t>(w >> 8));
    }
    return crc;
}

TEST_F(GbmEeprom, ManageabilityCrcsOfTheFelkuGroupByMode) {
    ASSERT_EQ(OpenPort({}, PortImage(1024)), PAX_SUCCESS);
    std::vector<uint16_t> image = PortImage(1024);
    // Sections through 0x50 and 0x57, each with its length in the low byte of its first word.
    const uint32_t sections[] = {0x200, 0x220};
    image[0x50] = static_cast<uint16_t>(sections[0]);
    image[0x57] = static_cast<uint16_t>(sections[1]);
    for (uint32_t s : sections) {
        image[s] = 0x0008;
        for (uint32_t i = 1; i < 8; ++i) image[s + i] = static_cast<uint16_t>(s * 3 + i * 0x101);
    }
    image[0x56] = 0x40;  // the word CRC: high byte of word 0xF7, bytes 0x80 on
    image[0x54] = 0x0100;

    ASSERT_EQ(PaxUpdateEepromCrc(handle(), image.data(), 1024), PAX_SUCCESS);
    for (uint32_t s : sections) EXPECT_EQ(image[s] >> 8, Crc8(image, s, 8, true));
    uint8_t crc = 0;
    ASSERT_EQ(_PaxGenericCalculateRangeCrc8(handle(), image.data(), 1024, 0x80, &crc), PAX_SUCCESS);
    EXPECT_EQ(image[0xF7] >> 8, crc);
    EXPECT_EQ(PaxValidateEepromCrc(handle(), image.data(), 1024), PAX_SUCCESS);

    // Manageability mode 0x200: no word CRC, the further sections through 0x56, 0x58, 0x59, 0x5B.
    image[0x54] = 0x0200;
    image[0xF7] = 0x00FF;
    image[0x56] = 0;
    image[0x58] = image[0x59] = image[0x5B] = 0;
    ASSERT_EQ(PaxUpdateEepromCrc(handle(), image.data(), 1024), PAX_SUCCESS);
    EXPECT_EQ(image[0xF7], 0x00FF);
    // A section pointer of 0xFFFF is an unreadable section.
    image[0x59] = 0xFFFF;
    EXPECT_EQ(PaxUpdateEepromCrc(handle(), image.data(), 1024), PAX_EEPROM_READ_FAILED);

    // MAC type 31 keeps no CRC sections although its CRC type is 1.
    ASSERT_EQ(OpenPort({31, "25160", Interface::kEerd, 1024, 16, 32}, PortImage(1024)),
              PAX_SUCCESS);
    const std::vector<uint16_t> before = image;
    EXPECT_EQ(PaxUpdateEepromCrc(handle(), image.data(), 1024), PAX_SUCCESS);
    EXPECT_EQ(image, before);
    EXPECT_EQ(PaxGetEepromCrcType(handle(), 0, 0), 1u);
}

// However the port reaches its EEPROM (the read register with bit-banged SPI writes, SPI or
// Microwire bit-banged both ways), the register trace of a CHAP secret word's access is left
// out, with a line that says so, and the words beside the secret are traced as ever. Fails when
// a register line (the read register's data, or the data bits on the bit-banged lines) of a
// secret word is printed.
TEST_F(GbmEeprom, TheRegisterTraceLeavesOutTheSecretWordsOnEveryInterface) {
    const struct {
        const char* name;
        Port port;
    } cases[] = {
        {"read register, SPI writes", {62, "25160", Interface::kEerd, 1024, 16, 32}},
        {"SPI", {62, "25160", Interface::kSpi, 1024, 16, 32}},
        {"Microwire", {11, "93c86", Interface::kMicrowire, 1024, 10, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenPort(c.port, PortImage(1024)), PAX_SUCCESS);
        const paxtest::SecretTrace t = paxtest::TraceSecretWords(handle(), 0x3D, 0x200);
        EXPECT_EQ(t.secret.find("MAC Register"), std::string::npos) << t.secret;
        EXPECT_NE(t.secret.find(paxtest::SecretRegisterNote(t, t.first)), std::string::npos)
            << t.secret;
        EXPECT_NE(t.secret.find("MAC registers of words"), std::string::npos) << t.secret;
        EXPECT_NE(t.beside.find("MAC Register offset"), std::string::npos) << t.beside;
        TearDown();
    }
}

}  // namespace
