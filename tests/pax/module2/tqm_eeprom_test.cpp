// The bit-banged EEPROM through the core's public EEPROM functions: word reads and writes on the
// part itself, the checksum, image writes that keep the MAC address, the shadow behind the MAC
// address, and a part that never finishes its programming cycle.
#include <gtest/gtest.h>

#include <array>

#include "chipcode/tqb/tqb_eeprom.h"
#include "pax/src/paxslots.h"
#include "tests/pax/module2/tqm_fixture.h"

namespace tqmtest {
namespace {

using TqmEepromTest = TqmFixture;

// The part has 64 words, 0 to 63, and the last one holds the checksum. What the core reads is
// compared with the contents taken from the model.
TEST_F(TqmEepromTest, ReadsTheWholePartAndItsChecksumWord) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(PaxGetEepromSize(handle(), &size), PAX_SUCCESS);
    EXPECT_EQ(size, 64u);
    const std::vector<uint16_t> part = Eeprom();
    for (uint32_t i = 0; i < 64; ++i) {
        uint16_t word = 0;
        ASSERT_EQ(PaxReadEeprom16(handle(), i, &word), PAX_SUCCESS);
        EXPECT_EQ(word, part[i]) << i;
    }
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 64, &word), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(PaxWriteEeprom16(handle(), 64, 0), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    uint16_t checksum = 0;
    ASSERT_EQ(PaxCalculateShadowRamSwChecksum(handle(), &checksum), PAX_SUCCESS);
    // The calculated value matches the stored word only while the image is intact, as it is after
    // a plain open.
    EXPECT_EQ(checksum, part[63]);
    EXPECT_TRUE(tqb_validate_eeprom_checksum(&_PaxTqmPrivateOf(handle())->Hw));
}

TEST_F(TqmEepromTest, WordWriteReachesThePartAndChecksumUpdateRestoresTheSum) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    // The checksum word is spoiled on purpose, so the update below has something to repair. That
    // it still holds 0x1234 after word 20 is written shows that a word write does not touch the
    // checksum.
    ASSERT_EQ(PaxWriteEeprom16(handle(), 63, 0x1234), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteEeprom16(handle(), 20, 0xBEEF), PAX_SUCCESS);
    EXPECT_EQ(Eeprom()[20], 0xBEEF);
    EXPECT_EQ(Eeprom()[63], 0x1234);
    ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
    uint16_t sum = 0;
    // All 64 words, the checksum included, must add up to 0xBABA in 16 bits, so word 63 has to be
    // 0xBABA minus the sum of the other 63.
    for (uint16_t w : Eeprom()) sum = static_cast<uint16_t>(sum + w);
    EXPECT_EQ(sum, 0xBABA);
    EXPECT_FALSE(model()->eeprom()->writeEnabled());  // every write ends write-disabled
}

TEST_F(TqmEepromTest, ImageWriteKeepsTheMacAddressUnlessAskedAndWritesOnlyChangedWords) {
    struct Case {
        const char* name;
        uint8_t writeMac;
        bool withCurrent;
        uint64_t writes;  // programming cycles the part ran
    };
    // The MAC address takes three words, so without a current image 64 - 3 = 61 words are written.
    // With one, only the words that differ are: 30 and 40, and word 0 too when the MAC address may
    // be written. The last + 1 is the checksum written at the end.
    const Case cases[] = {
        {"keep MAC, no current image", 0, false, 61 + 1},
        {"keep MAC, current image", 0, true, 2 + 1},
        {"write MAC, current image", 1, true, 3 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(), PAX_SUCCESS);
        const std::vector<uint16_t> before = Eeprom();
        std::vector<uint16_t> image = before;
        image[0] = 0x1102;  // another MAC address
        image[30] = 0x0001;
        image[40] = 0x0002;
        // The checksum word stays as it was in the image; the write computes it afterwards.
        const uint64_t writesBefore = model()->eeprom()->stats().writes;
        ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 64, c.writeMac,
                                      c.withCurrent ? before.data() : nullptr),
                  PAX_SUCCESS);
        const std::vector<uint16_t> after = Eeprom();
        EXPECT_EQ(after[0], c.writeMac ? 0x1102 : before[0]);
        EXPECT_EQ(after[30], 0x0001);
        EXPECT_EQ(after[40], 0x0002);
        uint16_t sum = 0;
        for (uint16_t w : after) sum = static_cast<uint16_t>(sum + w);
        EXPECT_EQ(sum, 0xBABA);
        // The part's counter keeps running, so only the difference since the open belongs to this
        // image write.
        EXPECT_EQ(model()->eeprom()->stats().writes - writesBefore, c.writes);
        Close();
    }
}

TEST_F(TqmEepromTest, NullImageIsRefusedAndChangesNothing) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    const std::vector<uint16_t> before = Eeprom();
    // The core refuses the null image with its own status; the family's function, called directly,
    // answers with a different one.
    EXPECT_EQ(PaxWriteEepromImage(handle(), nullptr, 64, 0, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxTqmWriteEepromImage(handle(), nullptr, 64, 0, nullptr), PAX_EEPROM_IMAGE_BAD);
    EXPECT_EQ(Eeprom(), before);
}

TEST_F(TqmEepromTest, MacAddressComesFromTheShadowWhichAWordWriteInvalidates) {
    Adapter adapter;
    adapter.params["mac"] = "02:7a:5c:20:11:22";
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    std::array<uint8_t, 6> mac{};
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac.data()), PAX_SUCCESS);
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x02, 0x7A, 0x5C, 0x20, 0x11, 0x22}));
    tqb_hw* hw = &_PaxTqmPrivateOf(handle())->Hw;
    EXPECT_EQ(tqb_get_ee_device_id(hw), sim::dev::tqb::kDeviceSr);
    // Index 64 is one past the end, and the shadow answers 0 for it, with no status to tell it
    // from a stored 0.
    EXPECT_EQ(tqb_get_eeprom_word(hw, 64), 0);

    // A new address written word by word is what the next read gives: the shadow reloads.
    ASSERT_EQ(PaxWriteEeprom16(handle(), 2, 0x4433), PAX_SUCCESS);
    // The checksum has to be right again before the address is read, because a shadow with a bad
    // sum gives no address, as the next test shows. Word 2 holds the last two bytes, low byte
    // first, so 0x4433 reads back as 33:44.
    ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac.data()), PAX_SUCCESS);
    EXPECT_EQ(mac[4], 0x33);
    EXPECT_EQ(mac[5], 0x44);
}

TEST_F(TqmEepromTest, BadChecksumOrSignatureLeavesTheMacBufferAsItWas) {
    struct Case {
        const char* name;
        uint16_t word10;
        bool fixChecksum;
    };
    const Case cases[] = {{"checksum wrong", 0x4000, false}, {"signature wrong", 0x8000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter;
        adapter.eeprom = ModelImage(sim::dev::tqb::kDeviceSr);
        adapter.eeprom[10] = c.word10;
        // Flipping one bit moves the sum by 0x0100. The first row leaves it like that; the second
        // has the checksum made right again, so that only the signature in word 10 is wrong.
        adapter.eeprom[20] ^= 0x0100;
        if (c.fixChecksum) FixChecksum(&adapter.eeprom);
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        // The filler shows whether the buffer was touched. The status cannot, since the call
        // answers success in both cases.
        std::array<uint8_t, 6> mac{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(PaxReadAdapterMacAddress(handle(), mac.data()), PAX_SUCCESS);
        EXPECT_EQ(mac, (std::array<uint8_t, 6>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        EXPECT_EQ(tqb_get_ee_device_id(&_PaxTqmPrivateOf(handle())->Hw), 0);
        Close();
    }
}

TEST_F(TqmEepromTest, WordThePartNeverFinishesIsReportedAndStopsTheImageWrite) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    const std::vector<uint16_t> before = Eeprom();
    std::string error;
    // The fault is set after the open, so the open itself still works with a healthy part.
    ASSERT_TRUE(model()->InjectFault("eeprom.stuck-busy", &error)) << error;
    EXPECT_EQ(PaxWriteEeprom16(handle(), 20, 0x1111), PAX_EEPROM_WRITE_FAILURE);
    std::vector<uint16_t> image = before;
    image[30] = 0x2222;
    // Against the current image only word 30 differs, so the write already fails at its first
    // programming cycle.
    EXPECT_EQ(PaxWriteEepromImage(handle(), image.data(), 64, 0, before.data()),
              PAX_EEPROM_WRITE_FAILURE);
    // The update has to program word 63 and meets the same fault.
    EXPECT_EQ(PaxUpdateEepromChecksum(handle()), PAX_EEPROM_WRITE_FAILURE);
}

}  // namespace
}  // namespace tqmtest
