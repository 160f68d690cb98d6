// The 10/100 family's Microwire EEPROM, bit-banged through the controller's EEPROM control byte
// on the simulated part: size probe, word read and write, checksum, image write and CRC type.
#include <vector>

#include "pax/adapters/module1/fqm_i.h"
#include "tests/pax/module1/fqm_fixture.h"

namespace fqmtest {
namespace {

using FqmEepromTest = FqmTest;

// A 93C46 takes six address bits and a 93C66 eight, so word access depends on the size the probe
// found. Both cases share one fixture object: Open closes whatever the previous pass left, so the
// loop needs no Close of its own.
TEST_F(FqmEepromTest, SizeProbeFindsEachPartAndWordsReadAndWriteAtItsAddressWidth) {
    struct Case {
        const char* part;
        uint32_t words;
    };
    const Case cases[] = {{"93c46", 64}, {"93c66", 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        FqmSpec spec;
        spec.part = c.part;
        ASSERT_TRUE(Open(spec));
        uint32_t words = 0;
        ASSERT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(_PaxFqmPrivate(handle())->EepromSize, c.words);
        // The last word and one in the middle: a wrong address width lands elsewhere.
        for (uint32_t word : {c.words - 2, c.words / 2 + 1}) {
            // For 64 words the loop visits 62 and 33, for 256 words 254 and 129. The value carries
            // the word number, 0x5A3E for word 62, so data that came from or went to another
            // address shows up as a mismatch.
            ASSERT_EQ(PaxWriteEeprom16(handle(), word, static_cast<uint16_t>(0x5A00 + word)),
                      PAX_SUCCESS);
            // PartWord asks the simulated part directly, so a write and a read that share one
            // addressing error cannot confirm each other.
            EXPECT_EQ(PartWord(word), 0x5A00 + word);
            uint16_t back = 0;
            ASSERT_EQ(PaxReadEeprom16(handle(), word, &back), PAX_SUCCESS);
            EXPECT_EQ(back, 0x5A00 + word);
        }
        EXPECT_FALSE(model()->eeprom()->writeEnabled());  // left write-disabled
    }
}

// The default part has 64 words, which makes index 64 the first one past the end. The model's
// access counter is compared right after the two refused calls, before anything else can move it.
TEST_F(FqmEepromTest, WordsBeyondThePartAreRefusedWithoutTouchingTheLines) {
    ASSERT_TRUE(Open(FqmSpec{}));
    const uint64_t before = model()->accesses();
    uint16_t value = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 64, &value), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(PaxWriteEeprom16(handle(), 64, 0), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(model()->accesses(), before);
    // The null-pointer checks are reached by calling the module's own functions rather than the
    // core's entry points.
    EXPECT_EQ(_PaxFqmReadEeprom16(handle(), 0, nullptr), PAX_INVALID_PARAMETER);
    uint32_t words = 0;
    EXPECT_EQ(_PaxFqmGetEepromSize(handle(), nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
}

TEST_F(FqmEepromTest, ChecksumMakesAllWordsSumToBabaAndIsKeptUpToDate) {
    ASSERT_TRUE(Open(FqmSpec{}));
    uint16_t checksum = 0;
    ASSERT_EQ(PaxCalculateShadowRamSwChecksum(handle(), &checksum), PAX_SUCCESS);
    EXPECT_EQ(checksum, PartWord(63));  // the model's image is valid
    // A new word changes the total, and the update has to move word 63 by the opposite amount: a
    // word raised by 5 needs a checksum lowered by 5.
    ASSERT_EQ(PaxWriteEeprom16(handle(), 10, 0x1234), PAX_SUCCESS);
    ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
    uint16_t sum = 0;
    // The cast keeps the total modulo 65536 on each step, so 0xFFFF plus 2 gives 1. Word 63, the
    // checksum itself, is part of the sum.
    for (uint32_t i = 0; i < 64; ++i) sum = static_cast<uint16_t>(sum + PartWord(i));
    EXPECT_EQ(sum, PAX_FQM_EEPROM_CHECKSUM_SUM);
    EXPECT_EQ(_PaxFqmCalculateEepromSwChecksum(handle(), nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(FqmEepromTest, ImageWriteKeepsTheMacAddressUnlessAskedAndWritesOnlyChangedWords) {
    ASSERT_TRUE(Open(FqmSpec{}));
    std::vector<uint16_t> current(64);
    for (uint32_t i = 0; i < 64; ++i) current[i] = PartWord(i);
    std::vector<uint16_t> image = current;
    image[0] = 0xAAAA;  // a MAC word that differs
    image[20] = 0x2020;
    image[21] = 0x2121;
    // The counter is read here so that the later difference covers the image write alone.
    const uint64_t writes = model()->eeprom()->stats().writes;
    // With 0 as the fourth argument the 0xAAAA in word 0 is dropped, and the checksum must be
    // worked out over the address word that was kept, not the one in the image. The last argument
    // gives the present contents, against which words 20 and 21 are the only others that differ.
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 64, 0, current.data()), PAX_SUCCESS);
    EXPECT_EQ(PartWord(0), current[0]);
    EXPECT_EQ(PartWord(20), 0x2020);
    EXPECT_EQ(PartWord(21), 0x2121);
    // Two changed words and the checksum.
    EXPECT_EQ(model()->eeprom()->stats().writes - writes, 3u);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 64; ++i) sum = static_cast<uint16_t>(sum + PartWord(i));
    EXPECT_EQ(sum, PAX_FQM_EEPROM_CHECKSUM_SUM);

    // With 1 the address word is taken from the image too. No present contents are passed this
    // time, and the write must still succeed.
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 64, 1, nullptr), PAX_SUCCESS);
    EXPECT_EQ(PartWord(0), 0xAAAA);
    EXPECT_EQ(_PaxFqmWriteEepromImage(handle(), nullptr, 64, 1, nullptr), PAX_EEPROM_IMAGE_BAD);
    EXPECT_EQ(_PaxFqmWriteEepromImage(nullptr, image.data(), 64, 1, nullptr),
              PAX_INVALID_ADAPTER_HANDLE);
}

// The open succeeds despite the fault; the error surfaces when a word is written, and the image
// write must pass the same status on.
TEST_F(FqmEepromTest, WriteToAPartThatNeverShowsReadyIsAFailure) {
    FqmSpec spec;
    spec.faults = {"eeprom.stuck-busy"};
    ASSERT_TRUE(Open(spec));
    EXPECT_EQ(PaxWriteEeprom16(handle(), 5, 0x1234), PAX_EEPROM_WRITE_FAILURE);
    std::vector<uint16_t> image(64, 0x0101);
    EXPECT_EQ(PaxWriteEepromImage(handle(), image.data(), 64, 0, nullptr),
              PAX_EEPROM_WRITE_FAILURE);
}

TEST_F(FqmEepromTest, CrcTypeFollowsTheDeviceClassAndTheOriginalPartsRevision) {
    struct Case {
        uint16_t device;
        uint8_t revision;
        uint32_t crcType;
    };
    const Case cases[] = {
        {PAX_FQM_DEVICE_ORIGINAL, 14, 0},
        {PAX_FQM_DEVICE_ORIGINAL, 15, 1},
        {0x2B0C, 2, 0},  // class 4
        {0x2B10, 2, 1},  // class 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        FqmSpec spec;
        spec.device = c.device;
        spec.revision = c.revision;
        spec.part = "93c66";
        ASSERT_TRUE(Open(spec));
        EXPECT_EQ(PaxGetEepromCrcType(handle(), 0, 0), c.crcType);
        const uint16_t before = PartWord(PAX_FQM_EEPROM_CRC_WORD);
        // The call succeeds for both CRC types. With type 0 it must leave the CRC word as it was,
        // which is why the status alone proves nothing here.
        ASSERT_EQ(_PaxFqmUpdateEepromCrc(handle(), nullptr, 0, true), PAX_SUCCESS);
        if (c.crcType == 0) {
            EXPECT_EQ(PartWord(PAX_FQM_EEPROM_CRC_WORD), before);
            continue;
        }
        // The low byte of the CRC word belongs to other data and has to survive the update.
        EXPECT_EQ(PartWord(PAX_FQM_EEPROM_CRC_WORD) & 0xFF, before & 0xFF);
        EXPECT_EQ(_PaxFqmUpdateEepromCrc(handle(), nullptr, 0, false), PAX_SUCCESS);
    }
}

}  // namespace
}  // namespace fqmtest
