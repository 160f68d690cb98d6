// Whole EEPROM images written to the simulated controller's EEPROM through the 1 GbE module:
// only changed words, the device's MAC-address words kept on request, the caller's image left
// as it was given, failures part-way, the keep-configuration merge; then the facts kept in the
// EEPROM: MAC-address slots by port, the port number, the NVM version text and the eTrack id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "pax/src/pax.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

using gbmtest::GbmFixture;
using gbmtest::Interface;
using gbmtest::Port;
using gbmtest::PortImage;

class GbmImage : public GbmFixture {
  protected:
    // The image and the device contents as the update library hands them over: the device read
    // after the detection.
    std::vector<uint16_t> Current() {
        EXPECT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
        uint32_t words = 0;
        EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
        std::vector<uint16_t> current(words);
        EXPECT_EQ(PaxReadEepromBuffer16(handle(), 0, words, current.data()), PAX_SUCCESS);
        return current;
    }
    // What the device holds after a successful write of `image`: its manageability CRCs and
    // its checksum word as the family computes them.
    std::vector<uint16_t> Written(std::vector<uint16_t> image) {
        PaxUpdateEepromCrc(handle(), image.data(), static_cast<uint32_t>(image.size()));
        gbmtest::FixFamilyChecksums(port_.macType, &image);
        return image;
    }
};

TEST_F(GbmImage, OnlyTheWordsThatDifferAreWrittenThenTheChecksum) {
    const std::vector<uint16_t> device = PortImage(1024);
    ASSERT_EQ(OpenPort({}, device), PAX_SUCCESS);
    const std::vector<uint16_t> current = Current();
    std::vector<uint16_t> image = device;
    image[0x05] = 0x1410;
    image[0x300] = 0x4242;
    const std::vector<uint16_t> given = image;
    const uint64_t writes = PartWrites();
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 1, current.data()), PAX_SUCCESS);
    EXPECT_EQ(PartWrites() - writes, 3u);  // two words (of two pages) and the checksum
    EXPECT_EQ(Words(), Written(image));
    EXPECT_EQ(image, given);

    // Without the current contents every word is written, a page of 16 words at a time.
    const uint64_t all = PartWrites();
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 1, nullptr), PAX_SUCCESS);
    EXPECT_EQ(PartWrites() - all, 1024u / 16 + 1);
    EXPECT_EQ(PaxWriteEepromImage(handle(), nullptr, 1024, 1, nullptr), 1u);
}

TEST_F(GbmImage, TheCallersImageIsNeverChanged) {
    // An image with the wrong size field and another MAC address, written keeping the device's
    // MAC address: both changes go to the device, none to the caller's buffer.
    for (uint32_t macType : {62u, 65u}) {
        SCOPED_TRACE(macType);
        const std::vector<uint16_t> device = PortImage(1024);
        ASSERT_EQ(OpenPort({.macType = macType}, device), PAX_SUCCESS);
        std::vector<uint16_t> image = PortImage(1024);
        image[0x00] = 0x1111;
        image[0x12] = 0x4011;
        gqbtest::FixChecksum(&image);
        const std::vector<uint16_t> given = image;
        ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 0, nullptr), PAX_SUCCESS);
        EXPECT_EQ(image, given);
        EXPECT_EQ(Words(), Written(device));
    }
}

TEST_F(GbmImage, KeepingTheMacAddressesCopiesTheGroupsOfThePart) {
    struct Case {
        uint32_t macType;
        std::vector<uint32_t> kept;  // first words of the groups taken from the device
    };
    const Case cases[] = {{20, {0x00, 0x80}}, {62, {0x00}}, {64, {0x00, 0x80, 0xC0, 0x100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macType);
        std::vector<uint16_t> device = PortImage(1024);
        for (uint32_t g : {0x80u, 0xC0u, 0x100u})
            for (uint32_t i = 0; i < 3; ++i) device[g + i] = static_cast<uint16_t>(0xD000 + g + i);
        gqbtest::FixChecksum(&device);
        ASSERT_EQ(OpenPort({.macType = c.macType}, device), PAX_SUCCESS);
        std::vector<uint16_t> image = PortImage(1024);
        for (uint32_t g : {0x00u, 0x80u, 0xC0u, 0x100u})
            for (uint32_t i = 0; i < 3; ++i) image[g + i] = static_cast<uint16_t>(0x0BA0 + g + i);
        std::vector<uint16_t> expected = image;
        for (uint32_t g : c.kept)
            for (uint32_t i = 0; i < 3; ++i) expected[g + i] = device[g + i];
        // The felka family's writes clear the reserved bits of its fixed init-control word.
        if (c.macType == 20) expected[0x1B] &= 0xFC3F;
        ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 0, nullptr), PAX_SUCCESS);
        EXPECT_EQ(Words(), Written(expected));
    }
}

TEST_F(GbmImage, NewerPartsBlankTheAlternateAddressesOfTheImage) {
    std::vector<uint16_t> image = PortImage(1024);
    image[0x37] = 0x0200;
    for (uint32_t i = 0; i < 16; ++i) image[0x200 + i] = static_cast<uint16_t>(0xA100 + i);
    ASSERT_EQ(OpenPort({.macType = 65}, PortImage(1024)), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 0, nullptr), PAX_SUCCESS);
    const std::vector<uint16_t> words = Words();
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(words[0x200 + i], 0xFFFF) << i;
    EXPECT_EQ(words[0x20C], 0xA10C);
}

TEST_F(GbmImage, AnImageLongerThanTheEepromStopsAtItsEnd) {
    ASSERT_EQ(OpenPort({.part = "25080", .words = 512}, PortImage(512)), PAX_SUCCESS);
    std::vector<uint16_t> image = PortImage(1024);
    image[0x12] = PortImage(512)[0x12];
    for (uint32_t i = 0x100; i < 1024; ++i) image[i] = static_cast<uint16_t>(i);
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 1, nullptr), PAX_SUCCESS);
    image.resize(512);
    EXPECT_EQ(Words(), Written(image));
}

TEST_F(GbmImage, APowerCutPartWayIsReportedAndTheNextWriteCompletes) {
    const std::vector<uint16_t> device = PortImage(1024);
    std::vector<uint16_t> image = device;
    // The checksum word is left as the device has it: the write recomputes it at the end.
    for (uint32_t i = 0x200; i < 0x220; ++i) image[i] = static_cast<uint16_t>(0x7700 + i);
    image[0x05] = 0x1410;
    ASSERT_EQ(OpenPort({}, device), PAX_SUCCESS);
    const std::vector<uint16_t> current = Current();
    // Word 0x05 is written; the power goes half-way through the page of words 0x200-0x20F.
    ASSERT_TRUE(InjectFault("eeprom.power-cut=1"));
    EXPECT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 1, current.data()),
              PAX_EEPROM_WRITE_FAILURE);
    std::vector<uint16_t> words = Words();
    EXPECT_EQ(words[0x05], 0x1410);
    EXPECT_EQ(words[0x200], image[0x200]);
    EXPECT_EQ(words[0x20F], device[0x20F]);
    EXPECT_EQ(words[0x210], device[0x210]);
    EXPECT_EQ(words[0x3F], device[0x3F]);  // the checksum is the old one

    // Power back: the next write finishes from what is there.
    ASSERT_EQ(OpenPort({}, words), PAX_SUCCESS);
    const std::vector<uint16_t> now = Current();
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 1, now.data()), PAX_SUCCESS);
    EXPECT_EQ(Words(), Written(image));
}

TEST_F(GbmImage, AnEepromThatIgnoresWriteEnableFailsTheWrite) {
    const std::vector<uint16_t> device = PortImage(1024);
    ASSERT_EQ(OpenPort({}, device, {"eeprom.refuse-write-enable"}), PAX_SUCCESS);
    std::vector<uint16_t> image = device;
    image[0x05] = 0x1410;
    const std::vector<uint16_t> current = Current();
    EXPECT_EQ(PaxWriteEepromImage(handle(), image.data(), 1024, 1, current.data()),
              PAX_EEPROM_WRITE_FAILURE);
    EXPECT_EQ(Words(), device);
}

// Protected blocks of a made-up table: words 0x30-0x36 kept from the device, and a block behind
// the pointer in word 0x3C whose size its section gives, so that images can differ in count.
const gqb_protected_block kBlocks[] = {
    {0x30, 0x40, 0, 0, 7, 0xFFFF, nullptr},
    {0x3C, 0x80, 1, 0, 0, 0xFFFF, nullptr},
};

int32_t TestBlocks(gqb_hw* hw, gqb_protected_block* entries, uint16_t* count, uint32_t,
                   uint16_t* image, uint32_t) {
    // The count of an image follows the image's own pointer word (the device's when none).
    uint16_t pointer = 0;
    if (image != nullptr)
        pointer = image[0x3C];
    else
        gqb_read_nvm(hw, 0x3C, 1, &pointer);
    *count = pointer == 0xFFFF ? 1 : 2;
    for (uint16_t i = 0; entries != nullptr && i < *count; ++i) {
        entries[i] = kBlocks[i];
        if (entries[i].word_count == 0) entries[i].word_count = 4;
    }
    return GQB_SUCCESS;
}

TEST_F(GbmImage, TheKeepConfigurationWriteMergesTheDevicesBlocksOrChangesNothing) {
    std::vector<uint16_t> device = PortImage(1024);
    for (uint32_t i = 0x30; i < 0x37; ++i) device[i] = static_cast<uint16_t>(0xC000 + i);
    gqbtest::FixChecksum(&device);
    // The chip code's geometry set by hand: no family set-up replaces the test's block table.
    ASSERT_EQ(OpenPort({.interface = Interface::kEerd}, device), PAX_SUCCESS);
    hw()->nvm.ops.get_protected_blocks = TestBlocks;
    std::vector<uint16_t> image = PortImage(1024);
    image[0x05] = 0x1410;
    const std::vector<uint16_t> given = image;
    const std::vector<uint16_t> current = Current();
    ASSERT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 1024, 1, current.data(),
                                               0xFFFF, nullptr, 0),
              PAX_SUCCESS);
    EXPECT_EQ(image, given);  // the merge went into a copy
    std::vector<uint16_t> expected = image;
    std::copy(device.begin() + 0x30, device.begin() + 0x37, expected.begin() + 0x30);
    EXPECT_EQ(Words(), Written(expected));

    // Without the write flag the merged image is the answer and the device is not touched.
    const std::vector<uint16_t> before = Words();
    ASSERT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 1024, 0, nullptr, 0xFFFF,
                                               nullptr, 0),
              PAX_SUCCESS);
    EXPECT_EQ(image[0x30], device[0x30]);
    EXPECT_EQ(Words(), before);

    // An image with another block count cannot be merged, and nothing is written.
    image = PortImage(1024);
    image[0x3C] = 0x0300;
    EXPECT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 1024, 1, nullptr, 0xFFFF,
                                               nullptr, 0),
              PAX_EEPROM_MERGE_FAILED);
    EXPECT_EQ(Words(), before);

    // Parts whose chip code has no block table cannot keep a configuration.
    hw()->nvm.ops.get_protected_blocks = nullptr;
    EXPECT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 1024, 1, nullptr, 0xFFFF,
                                               nullptr, 0),
              PAX_NOT_IMPLEMENTED);
}

TEST_F(GbmImage, FelkusBlockTableKeepsTheDevicesConfiguration) {
    // The felku table keeps, among others, the MAC address, masked bits of words 0x14 and 0x24
    // and the words 0x30-0x36 and 0x38-0x3B.
    std::vector<uint16_t> device = PortImage(1024);
    for (uint32_t i = 0x30; i < 0x3C; ++i)
        if (i != 0x37) device[i] = static_cast<uint16_t>(0xC000 + i);
    device[0x24] = 0x1480;
    gqbtest::FixChecksum(&device);
    ASSERT_EQ(OpenPort({}, device), PAX_SUCCESS);
    std::vector<uint16_t> image = PortImage(1024);
    image[0x00] = 0x1111;
    image[0x24] = 0x0300;
    std::vector<uint16_t> expected = image;
    for (uint32_t i = 0x30; i < 0x3C; ++i)
        if (i != 0x37) expected[i] = device[i];
    expected[0x00] = device[0x00];
    // The saved bits under mask 0x480 and, outside it, the device's current ones: none of the
    // image's own bits of a protected word stay.
    expected[0x24] = 0x1480;
    const std::vector<uint16_t> current = Current();
    ASSERT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 1024, 1, current.data(),
                                               0xFFFF, nullptr, 0),
              PAX_SUCCESS);
    EXPECT_EQ(Words(), Written(expected));
}

TEST_F(GbmImage, TheBufferCopyKeepsTheDevicesAddressesWithoutChangingTheSource) {
    std::vector<uint16_t> device = PortImage(1024);
    device[0x80] = 0xD080;
    gqbtest::FixChecksum(&device);
    ASSERT_EQ(OpenPort({.macType = 65}, device), PAX_SUCCESS);
    std::vector<uint16_t> image(1024, 0x0BAD);
    const std::vector<uint16_t> given = image;
    std::vector<uint16_t> buffer(1024, 0x1111);
    ASSERT_EQ(PaxWriteShadowRamImageToBuffer(handle(), image.data(), 1024, 0, buffer.data(), 1024),
              PAX_SUCCESS);
    EXPECT_EQ(image, given);
    EXPECT_EQ(buffer[0x00], 0x1111);  // the address words are not copied at all
    EXPECT_EQ(buffer[0x80], 0x1111);
    EXPECT_EQ(buffer[0x03], 0x0BAD);
    EXPECT_NE(buffer[0x12], 0x0BAD);  // the size field of the EEPROM
}

// ---- Addresses, port number and versions ----------------------------------------------------

TEST_F(GbmImage, ThePortNumberFollowsTheMacTypesSource) {
    const struct {
        uint32_t macType;
        uint8_t function;
        uint16_t word21;
        int lanFunction;  // -1: the model's default
        uint32_t port;
    } cases[] = {
        {62, 0, 0x0000, -1, 0}, {62, 1, 0x0000, -1, 1}, {62, 0, 0x1000, -1, 1},
        {62, 1, 0x1000, -1, 0}, {20, 1, 0x1000, -1, 0}, {64, 1, 0x1000, -1, 1},
        {64, 0, 0x0000, 2, 2},  {53, 1, 0x0000, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.macType << " function " << int(c.function));
        std::vector<uint16_t> image = PortImage(1024);
        image[0x21] = c.word21;
        gqbtest::FixChecksum(&image);
        nlohmann::json params = nlohmann::json::object();
        if (c.lanFunction >= 0) params["lan_function"] = c.lanFunction;
        ASSERT_EQ(OpenPort({.macType = c.macType}, image, {}, PAX_INIT_EEPROM, c.function, params),
                  PAX_SUCCESS);
        EXPECT_EQ(PaxGetPortNumber(handle()), c.port);
    }
}

TEST_F(GbmImage, MacAddressSlotsByPortAndType) {
    std::vector<uint16_t> image = PortImage(1024);
    image[0x59] = 0x0300;  // port 1's second address of MAC type 62 at word 0x309
    for (uint32_t i = 0; i < 3; ++i) image[0x309 + i] = static_cast<uint16_t>(0x2222 + i);
    gqbtest::FixChecksum(&image);
    ASSERT_EQ(OpenPort({}, image, {}, PAX_INIT_EEPROM, 1), PAX_SUCCESS);
    // Port 1 of a part below MAC type 64 keeps port 0's address with bit 0 of the last byte
    // inverted.
    uint8_t address[6] = {};
    ASSERT_EQ(PaxReadMacAddressFromEeprom(handle(), 0, address), PAX_SUCCESS);
    const uint8_t port1[6] = {0x02, 0x7A, 0x5C, 0x00, 0x11, 0x45};
    EXPECT_EQ(std::memcmp(address, port1, 6), 0);
    // Writing port 1's address twice from one buffer writes the same words.
    const uint8_t wanted[6] = {0x02, 0x7A, 0x5C, 0x00, 0x77, 0x81};
    uint8_t buffer[6];
    std::memcpy(buffer, wanted, 6);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(PaxWriteMacAddressToEeprom(handle(), 0, buffer), PAX_SUCCESS);
        EXPECT_EQ(std::memcmp(buffer, wanted, 6), 0);
        EXPECT_EQ(Words()[2], 0x8077);
    }
    ASSERT_EQ(PaxReadMacAddressFromEeprom(handle(), 2, address), PAX_SUCCESS);
    EXPECT_EQ(address[0], 0x22);
    EXPECT_EQ(PaxReadMacAddressFromEeprom(handle(), 4, address), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(PaxWriteMacAddressToEeprom(handle(), 6, wanted), PAX_FEATURE_NOT_SUPPORTED);
}

TEST_F(GbmImage, APortsAddressGoesToItsOwnWordsAndAlternateSlotOnly) {
    // LAN port 2 on PCI function 1: its words at 0xC0 and its alternate slot at pointer + 6.
    std::vector<uint16_t> image = PortImage(1024);
    image[0x37] = 0x0200;
    for (uint32_t i = 0; i < 12; ++i) image[0x200 + i] = static_cast<uint16_t>(0xA100 + i);
    gqbtest::FixChecksum(&image);
    ASSERT_EQ(OpenPort({.macType = 65}, image, {}, PAX_INIT_EEPROM, 1, {{"lan_function", 2}}),
              PAX_SUCCESS);
    const uint8_t address[6] = {0x02, 0x7A, 0x5C, 0x00, 0x22, 0x33};
    ASSERT_EQ(PaxWriteMacAddressToEeprom(handle(), 0, address), PAX_SUCCESS);
    std::vector<uint16_t> expected = image;
    for (uint32_t base : {0xC0u, 0x206u}) {
        expected[base] = 0x7A02;
        expected[base + 1] = 0x005C;
        expected[base + 2] = 0x3322;
    }
    EXPECT_EQ(Words(), expected);
    uint8_t back[6] = {};
    ASSERT_EQ(PaxReadMacAddressFromEeprom(handle(), 6, back), PAX_SUCCESS);
    EXPECT_EQ(std::memcmp(back, address, 6), 0);
}

// A byte flash for the parts that keep the address in it: erase sets a sector to 0xFF, a
// program can only clear bits.
struct FakeFlash {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0xFF);
    uint32_t erases = 0;
};
FakeFlash* g_flash = nullptr;

PaxStatus FlashRead8(PaxAdapterHandle, uint32_t offset, uint8_t* value) {
    *value = g_flash->bytes.at(offset);
    return PAX_SUCCESS;
}
PaxStatus FlashWrite8(PaxAdapterHandle, uint32_t offset, uint8_t value) {
    g_flash->bytes.at(offset) &= value;
    return PAX_SUCCESS;
}
PaxStatus FlashErase(PaxAdapterHandle, uint32_t offset, uint32_t size) {
    ++g_flash->erases;
    std::fill_n(g_flash->bytes.begin() + offset, size, 0xFF);
    return PAX_SUCCESS;
}
PaxStatus FlashInfoOf(PaxAdapterHandle, FlashInfo* info) {
    *info = FlashInfo{};
    info->FlashId = 0xC220;
    info->FlashSize = 0x10000;
    info->FlashPart.SmallSectorSize = 4096;
    return PAX_SUCCESS;
}

TEST_F(GbmImage, AnAddressKeptInFlashIsProgrammedIntoErasedBytesOfItsPortOnly) {
    FakeFlash flash;
    g_flash = &flash;
    for (uint32_t i = 0; i < 0x300; ++i) flash.bytes[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = flash.bytes;
    ASSERT_EQ(OpenPort({.macType = 68}, PortImage(1024), {}, PAX_INIT_EEPROM, 1), PAX_SUCCESS);
    slots().ReadFlash8 = FlashRead8;
    slots().WriteFlash8 = FlashWrite8;
    slots().EraseFlashRegion = FlashErase;
    slots().GetFlashInfo = FlashInfoOf;
    const uint8_t address[6] = {0x02, 0x7A, 0x5C, 0xF0, 0x0F, 0xFF};
    ASSERT_EQ(PaxWriteMacAddressToEeprom(handle(), 0, address), PAX_SUCCESS);
    EXPECT_EQ(flash.erases, 1u);
    std::vector<uint8_t> expected = before;
    std::copy(address, address + 6, expected.begin() + 0x100);  // port 1's words 0x80-0x82
    EXPECT_EQ(flash.bytes, expected);
    g_flash = nullptr;
}

TEST_F(GbmImage, TheNvmVersionTextByMacType) {
    const struct {
        uint32_t macType;
        uint16_t w3, w5, w8, w9;
        PaxStatus status;
        const char* text;
    } cases[] = {
        {62, 0x0000, 0x1234, 0x00C3, 0x4A00, PAX_SUCCESS, "1.35"},
        {60, 0x0000, 0x1234, 0x00C3, 0x4A00, PAX_SUCCESS, "1.35"},
        {65, 0x0000, 0x1234, 0x00C3, 0x4A00, PAX_SUCCESS, "1.34"},
        {40, 0x0000, 0x1234, 0x1234, 0x5678, PAX_SUCCESS, "12345678"},
        {40, 0x0800, 0x1234, 0x1234, 0x5678, PAX_SUCCESS, "1.35.4"},
        {40, 0x0800, 0x2050, 0xFFFF, 0xFFFF, PAX_SUCCESS, "2.5"},
        {62, 0x0000, 0xFFFF, 0x00C3, 0x4A00, PAX_NOT_IMPLEMENTED, ""},
        {8, 0x0000, 0x1234, 0x00C3, 0x4A00, PAX_NOT_IMPLEMENTED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.macType << " " << std::hex << c.w5);
        std::vector<uint16_t> image = PortImage(1024);
        image[0x03] = c.w3;
        image[0x05] = c.w5;
        image[0x08] = c.w8;
        image[0x09] = c.w9;
        gqbtest::FixChecksum(&image);
        Port port;
        port.macType = c.macType;
        if (c.macType < 20) port = {8, "93c46", Interface::kMicrowire, 64, 6, 0};
        ASSERT_EQ(
            OpenPort(port, c.macType < 20 ? std::vector<uint16_t>(image.begin(), image.begin() + 64)
                                          : image),
            PAX_SUCCESS);
        char text[PAX_VERSION_STRING_SIZE] = "";
        EXPECT_EQ(PaxGetNvmVersionString(handle(), text), c.status);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(GbmImage, TheETrackIdIsWrittenLowWordFirst) {
    ASSERT_EQ(OpenPort({}, PortImage(1024)), PAX_SUCCESS);
    uint32_t id = 0;
    ASSERT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x80000A1Cu);
    ASSERT_EQ(PaxWriteETrackId(handle(), 0x80001234), PAX_SUCCESS);
    EXPECT_EQ(Words()[0x42], 0x1234);
    EXPECT_EQ(Words()[0x43], 0x8000);
    ASSERT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x80001234u);
}

}  // namespace
