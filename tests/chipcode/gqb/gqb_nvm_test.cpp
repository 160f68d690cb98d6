// EEPROM access through the EEPROM control register (SPI and Microwire), the EEPROM read
// register, and the NVM rules on top: checksum, part number, version words, protected blocks.
#include "chipcode/gqb/gqb_nvm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::FixChecksum;
using gqbtest::GqbFixture;
using gqbtest::Image;

enum class Interface { kMicrowire, kSpi, kEerd };

// The size of the part is counted in 16-bit words, but the page size in bytes: 32 means 16 words.
// Microwire parts have no pages and carry 0.
struct Geometry {
    const char* name;
    uint32_t macType;
    const char* part;
    Interface interface;
    uint16_t words;
    uint16_t addressBits;
    uint16_t pageSize;
};

class GqbNvm : public GqbFixture {
  protected:
    // Opens a port with the part filled from `words` and sets the record up for its interface.
    void OpenWith(const Geometry& g, const std::vector<uint16_t>& words,
                  const std::vector<std::string>& faults = {}) {
        // A fatal failure in here only leaves this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, and would otherwise go on with a
        // port that did not open.
        ASSERT_EQ(Open({.deviceId = DeviceOf(g.macType),
                        .eeprom = g.part,
                        .words = words,
                        .faults = faults}),
                  PAX_SUCCESS);
        // The size, address width and page size given to the record must fit the simulated part
        // named above, since the chip code works from the record.
        switch (g.interface) {
            case Interface::kMicrowire:
                UseMicrowire(g.words, g.addressBits);
                break;
            case Interface::kSpi:
                UseSpi(g.words, g.addressBits, g.pageSize);
                break;
            case Interface::kEerd:
                UseEerd(g.words, g.addressBits, g.pageSize);
                break;
        }
        // The first controllers have no request/grant handshake.
        if (g.macType < gqb_dorma) {
            // The comparison relies on the order of the MAC type numbers: dorpa lies below dorma
            // and gets these entries, while dorma and later types keep the handshake. The change
            // has to come after the interface setup above, which fills the record.
            hw()->nvm.ops.acquire = gqb_null_ops_generic;
            hw()->nvm.ops.release = gqb_stop_nvm;
        }
    }
    // A port whose NVM is read through the EEPROM read register: the fastest way to the words.
    void OpenEerd(const std::vector<uint16_t>& words, uint32_t macType = gqb_felku) {
        OpenWith({"eerd", macType, "25640", Interface::kEerd, 4096, 16, 32}, words);
    }
};

// Other tests pick rows by position, 1 to 5, so a new row belongs at the end; inserting or moving
// one would silently give those tests another part.
const Geometry kGeometries[] = {
    {"Microwire, 6 address bits, no grant", gqb_dorpa, "93c46", Interface::kMicrowire, 64, 6, 0},
    {"Microwire, 6 address bits", gqb_dorma, "93c46", Interface::kMicrowire, 64, 6, 0},
    {"Microwire, 8 address bits", gqb_dorne, "93c66", Interface::kMicrowire, 256, 8, 0},
    {"SPI, 8 address bits", gqb_dorne, "25040", Interface::kSpi, 256, 8, 16},
    {"SPI, 16 address bits", gqb_felko, "25640", Interface::kSpi, 4096, 16, 32},
    {"EEPROM read register", gqb_felka, "25080", Interface::kEerd, 512, 16, 32},
};

TEST_F(GqbNvm, WordsAndBuffersOnEveryInterfaceWithTheChecksum) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.name);
        std::vector<uint16_t> image = Image(g.words);
        // Words from 0x40 on hold their own address plus 0x4000, so a read from the wrong place
        // gives a visibly wrong value. They lie above the checksum word at 0x3F. The 64-word parts
        // have none of them and the loop does not run.
        for (uint32_t i = 0x40; i < g.words; ++i) image[i] = static_cast<uint16_t>(0x4000 + i);
        ASSERT_NO_FATAL_FAILURE(OpenWith(g, image));

        uint16_t word = 0;
        ASSERT_EQ(gqb_read_nvm(hw(), 2, 1, &word), GQB_SUCCESS);
        EXPECT_EQ(word, image[2]);
        std::vector<uint16_t> buffer(40);
        // Words 20 to 59 still fit the smallest part, which has 64.
        ASSERT_EQ(gqb_read_nvm(hw(), 20, 40, buffer.data()), GQB_SUCCESS);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.begin() + 20));
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);

        // 24 words across page boundaries, then the checksum repaired.
        std::vector<uint16_t> pattern(24);
        for (uint16_t i = 0; i < 24; ++i) pattern[i] = static_cast<uint16_t>(0xC300 + i);
        // Words 10 to 33 touch four pages of a 16-byte-page part (10-15, 16-23, 24-31, 32-33) and
        // three with 32-byte pages.
        ASSERT_EQ(gqb_write_nvm(hw(), 10, 24, pattern.data()), GQB_SUCCESS);
        std::copy(pattern.begin(), pattern.end(), image.begin() + 10);
        std::vector<uint16_t> file = Words();
        file[0x3F] = image[0x3F];  // compared below, after the update
        EXPECT_EQ(file, image);
        // The written words lie in the range the checksum covers, so the old checksum word no
        // longer fits until it is updated.
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_ERR_NVM);
        ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        FixChecksum(&image);
        // After the same repair of the expected image, the whole part is compared, so an update
        // that changed words besides the checksum would show.
        EXPECT_EQ(Words(), image);
        ASSERT_EQ(gqb_read_nvm(hw(), 10, 24, buffer.data()), GQB_SUCCESS);
        EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), buffer.begin()));
    }
}

TEST_F(GqbNvm, ARequestAcrossWord128OfAnEightBitSpiPartKeepsToItsOwnWords) {
    // This part takes 8 address bits, but word 128 starts at byte 256, which needs a ninth. If
    // that bit were lost, words 128 to 135 would land on words 0 to 7.
    const Geometry g = kGeometries[3];
    const std::vector<uint16_t> image = Image(256);
    ASSERT_NO_FATAL_FAILURE(OpenWith(g, image));
    std::vector<uint16_t> pattern(16);
    for (uint16_t i = 0; i < 16; ++i) pattern[i] = static_cast<uint16_t>(0x8800 + i);
    // 16 words from 120 put eight on each side of the boundary.
    ASSERT_EQ(gqb_write_nvm(hw(), 120, 16, pattern.data()), GQB_SUCCESS);
    std::vector<uint16_t> expected = image;
    std::copy(pattern.begin(), pattern.end(), expected.begin() + 120);
    EXPECT_EQ(Words(), expected);  // words 0-7 untouched, 128-135 written

    std::vector<uint16_t> back(16);
    ASSERT_EQ(gqb_read_nvm(hw(), 120, 16, back.data()), GQB_SUCCESS);
    EXPECT_EQ(back, pattern);
    std::vector<uint16_t> all(256);
    // One read over the whole part crosses the boundary too, and would return the first half twice
    // if the upper address bit did not follow.
    ASSERT_EQ(gqb_read_nvm(hw(), 0, 256, all.data()), GQB_SUCCESS);
    EXPECT_EQ(all, expected);
}

TEST_F(GqbNvm, AnSpiWriteGoesPageByPageWithAWriteCycleEach) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(kGeometries[4], Image(4096)));
    std::vector<uint16_t> pattern(20, 0x0F0F);
    // Opening the port may already have counted writes, so the test looks at the difference.
    const uint64_t writes = model()->spiEeprom()->stats().writes;
    const uint64_t start = NowUs();
    ASSERT_EQ(gqb_write_nvm(hw(), 12, 20, pattern.data()), GQB_SUCCESS);
    // Words 12-15 fill the rest of one 32-byte page, 16-31 the next.
    EXPECT_EQ(model()->spiEeprom()->stats().writes, writes + 2);
    // Each of the two pages costs a write cycle, and the call takes at least 10 ms for each.
    EXPECT_GE(NowUs() - start, 2 * 10'000u);
}

TEST_F(GqbNvm, OutOfBoundsRequestsAreRefusedBeforeTheEeprom) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(kGeometries[1], Image(64)));
    // An empty request, a start just past the end, a tail that runs over (60 + 5 = 65 words of
    // 64), and a count larger than the part.
    const struct { uint16_t offset, count; } cases[] = {{0, 0}, {64, 1}, {60, 5}, {0, 65}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // 70 words are more than the largest request, 65, so even a request wrongly let through
        // would stay inside the buffer, and its fill value would show the change.
        std::vector<uint16_t> buffer(70, 0x5A5A);
        EXPECT_EQ(gqb_read_nvm(hw(), c.offset, c.count, buffer.data()), GQB_ERR_NVM);
        EXPECT_EQ(gqb_write_nvm(hw(), c.offset, c.count, buffer.data()), GQB_ERR_NVM);
        EXPECT_EQ(buffer, std::vector<uint16_t>(70, 0x5A5A));
        EXPECT_EQ(model()->Register(GQB_EECD) & 0x40, 0u);  // no grant was asked for
    }
    EXPECT_EQ(Words(), Image(64));
}

TEST_F(GqbNvm, EveryWaitOnTheEepromIsBoundedAndReported) {
    std::vector<uint16_t> buffer(4, 0x5A5A);
    uint16_t value = 0x1234;

    // The grant never comes: REQ is taken back.
    ASSERT_NO_FATAL_FAILURE(OpenWith(kGeometries[2], Image(256), {"eeprom.no-grant"}));
    uint64_t start = NowUs();
    EXPECT_EQ(gqb_read_nvm(hw(), 0, 4, buffer.data()), GQB_ERR_NVM);
    EXPECT_LT(NowUs() - start, 50'000u);
    // Bit 0x40 of the control register is the request. It must be clear after a failure as well,
    // or the EEPROM would stay claimed.
    EXPECT_EQ(model()->Register(GQB_EECD) & 0x40, 0u);
    EXPECT_EQ(buffer, std::vector<uint16_t>(4, 0x5A5A));

    // An SPI part that stays busy after a write.
    ASSERT_NO_FATAL_FAILURE(OpenWith(kGeometries[3], Image(256), {"eeprom.stuck-busy"}));
    // The SPI write itself succeeds: the part takes the data, and its being busy is met by the
    // next access. The read and the write that follow have to wait for it and both fail.
    ASSERT_EQ(gqb_write_nvm(hw(), 0x40, 1, &value), GQB_SUCCESS);
    start = NowUs();
    EXPECT_EQ(gqb_read_nvm(hw(), 0, 4, buffer.data()), GQB_ERR_NVM);
    EXPECT_EQ(gqb_write_nvm(hw(), 0x41, 1, &value), GQB_ERR_NVM);
    EXPECT_EQ(model()->Register(GQB_EECD) & 0x40, 0u);

    // A Microwire part that never finishes its write cycle.
    ASSERT_NO_FATAL_FAILURE(OpenWith(kGeometries[2], Image(256), {"eeprom.stuck-busy"}));
    // Here the write fails at once, unlike on SPI, because the Microwire path waits for the end of
    // the write cycle inside the call.
    EXPECT_EQ(gqb_write_nvm(hw(), 0x40, 1, &value), GQB_ERR_NVM);
    EXPECT_EQ(model()->Register(GQB_EECD) & 0x40, 0u);

    // The EEPROM read register never finishes.
    ASSERT_NO_FATAL_FAILURE(OpenWith(kGeometries[5], Image(512), {"eeprom.interface-busy"}));
    start = NowUs();
    EXPECT_EQ(gqb_read_nvm(hw(), 0, 4, buffer.data()), GQB_ERR_NVM);
    // The wait is long but has an end: 100000 times 5 microseconds is half a second.
    EXPECT_GE(NowUs() - start, 100000u * 5);
    EXPECT_EQ(buffer, std::vector<uint16_t>(4, 0x5A5A));
}

TEST_F(GqbNvm, AnSpiWriteWithoutAPageSizeIsRefused) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(kGeometries[4], Image(4096)));
    // OpenWith has just filled in the page size, so it is cleared afterwards. Without it a write
    // cannot be split at page boundaries, and the call must refuse before any word changes.
    hw()->nvm.page_size = 0;
    uint16_t value = 0;
    EXPECT_EQ(gqb_write_nvm(hw(), 0x40, 1, &value), GQB_ERR_CONFIG);
    EXPECT_EQ(Words(), Image(4096));
}

TEST_F(GqbNvm, ReloadResetsTheNvmAndRunsTheAutoRead) {
    ASSERT_NO_FATAL_FAILURE(OpenEerd(Image(4096)));
    const uint64_t reloads = model()->stats().nvmReloads;
    gqb_reload_nvm(hw());
    EXPECT_EQ(model()->stats().nvmReloads, reloads + 1);
}

// ---- Part number ------------------------------------------------------------------------------

TEST_F(GqbNvm, PartNumbersAsNumberOrSection) {
    // Word 8 holds the marker and word 9 the pointer. With the marker 0xFAFA, word 9 points to a
    // section of text; with any other value in these cases, the two words are the number itself.
    // Each of the three calls has its own expected result, because a buffer that is too small
    // affects only the string.
    struct Case {
        const char* name;
        uint16_t marker, pointer;
        std::vector<uint16_t> section;  // at word 0x60 when the pointer says so
        uint32_t bufferSize;
        int32_t stringResult;
        const char* text;
        int32_t lengthResult;
        uint32_t length;
        int32_t numberResult;
    };
    // 0x1234 and 0x5678 become "123456-078", 10 characters plus the terminator, so the length is
    // 11 and a 10-byte buffer is too small. A section's first word counts itself: 6 leaves five
    // words, two characters in each with the high byte first, so 0x4142 is "AB" and the length is
    // again 11. Lengths 0 and 0xFFFF are refused as no valid section.
    const Case cases[] = {
        {"numeric", 0x1234, 0x5678, {}, 32, 0, "123456-078", 0, 11, 0},
        {"numeric, 10-byte buffer", 0x1234, 0x5678, {}, 10, GQB_ERR_NO_SPACE, "", 0, 11, 0},
        {"section",
         0xFAFA,
         0x0060,
         {6, 0x4142, 0x4344, 0x4546, 0x4748, 0x494A},
         11,
         0,
         "ABCDEFGHIJ",
         0,
         11,
         GQB_NOT_IMPLEMENTED},
        {"section, small buffer",
         0xFAFA,
         0x0060,
         {6, 0, 0, 0, 0, 0},
         10,
         GQB_ERR_NO_SPACE,
         "",
         0,
         11,
         GQB_NOT_IMPLEMENTED},
        {"section of length 0",
         0xFAFA,
         0x0060,
         {0},
         32,
         GQB_ERR_NVM_PBA_SECTION,
         "",
         GQB_ERR_NVM_PBA_SECTION,
         0,
         GQB_NOT_IMPLEMENTED},
        {"section of length 0xFFFF",
         0xFAFA,
         0x0060,
         {0xFFFF},
         32,
         GQB_ERR_NVM_PBA_SECTION,
         "",
         GQB_ERR_NVM_PBA_SECTION,
         0,
         GQB_NOT_IMPLEMENTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> image = Image(4096);
        image[8] = c.marker;
        image[9] = c.pointer;
        std::copy(c.section.begin(), c.section.end(), image.begin() + 0x60);
        ASSERT_NO_FATAL_FAILURE(OpenEerd(image));
        char text[32] = {};
        EXPECT_EQ(gqb_read_pba_string(hw(), reinterpret_cast<uint8_t*>(text), c.bufferSize),
                  c.stringResult);
        if (c.stringResult == 0) {
            EXPECT_STREQ(text, c.text);
        }
        uint32_t length = 0, number = 0;
        EXPECT_EQ(gqb_read_pba_length(hw(), &length), c.lengthResult);
        if (c.lengthResult == 0) {
            EXPECT_EQ(length, c.length);
        }
        EXPECT_EQ(gqb_read_pba_num(hw(), &number), c.numberResult);
        if (c.numberResult == 0) {
            // The numeric form joins the words with the marker on top, so 0x1234 and 0x5678 give
            // 0x12345678.
            EXPECT_EQ(number, uint32_t{c.marker} << 16 | c.pointer);
        }
    }
    // The port still holds the last case, a section, for which this call gave GQB_NOT_IMPLEMENTED.
    // The other code shows that the null pointer is checked first.
    EXPECT_EQ(gqb_read_pba_num(hw(), nullptr), GQB_ERR_INVALID_ARGUMENT);
    // A Sabri part without flash has no part number at all.
    ASSERT_NO_FATAL_FAILURE(OpenEerd(Image(4096), gqb_sabri));
    char text[32] = {};
    EXPECT_EQ(gqb_read_pba_string(hw(), reinterpret_cast<uint8_t*>(text), 32),
              GQB_ERR_NVM_PBA_SECTION);
}

TEST_F(GqbNvm, PartNumberBlocksMoveBetweenImageAndNvmAndARefusedOneChangesNothing) {
    std::vector<uint16_t> device = Image(4096);
    device[8] = 0xFAFA;
    device[9] = 0x0060;
    // The length word 4 counts itself and the three words of text after it.
    const uint16_t section[4] = {4, 0x3132, 0x3334, 0x3536};
    std::copy(section, section + 4, device.begin() + 0x60);
    ASSERT_NO_FATAL_FAILURE(OpenEerd(device));

    uint16_t block[8] = {};
    gqb_pba pba{0, 0, block};
    // A null image makes the NVM the source here, and for gqb_write_pba_block further down the
    // target.
    ASSERT_EQ(gqb_read_pba_block(hw(), nullptr, 0, 8, &pba), GQB_SUCCESS);
    EXPECT_EQ(pba.marker, 0xFAFA);
    EXPECT_EQ(pba.pointer, 0x0060);
    EXPECT_TRUE(std::equal(section, section + 4, block));
    // The section needs 4 words and the caller allows 3, so the read is refused instead of being
    // cut short.
    EXPECT_EQ(gqb_read_pba_block(hw(), nullptr, 0, 3, &pba), GQB_ERR_PARAM);

    // Into a new image.
    std::vector<uint16_t> image(0x100, 0xFFFF);
    // The block read from the device is reused with a new pointer, which decides where the section
    // goes in the image.
    pba.pointer = 0x0080;
    ASSERT_EQ(gqb_write_pba_block(hw(), image.data(), 0x100, &pba), GQB_SUCCESS);
    EXPECT_EQ(image[8], 0xFAFA);
    EXPECT_EQ(image[9], 0x0080);
    EXPECT_TRUE(std::equal(section, section + 4, image.begin() + 0x80));

    // A section that does not fit, or no section buffer: nothing is written at all.
    const std::vector<uint16_t> before = image;
    // 0xFE + 4 is 0x102, past the image's 0x100 words. The words at 8 and 9 would fit, but must
    // not be written without their section.
    pba.pointer = 0x00FE;
    EXPECT_EQ(gqb_write_pba_block(hw(), image.data(), 0x100, &pba), GQB_ERR_PARAM);
    EXPECT_EQ(image, before);
    // The marker says that a section follows, and there is none to write.
    gqb_pba noBlock{0xFAFA, 0x0070, nullptr};
    EXPECT_EQ(gqb_write_pba_block(hw(), image.data(), 0x100, &noBlock), GQB_ERR_PARAM);
    EXPECT_EQ(image, before);
    EXPECT_EQ(gqb_write_pba_block(hw(), nullptr, 0, &noBlock), GQB_ERR_PARAM);
    EXPECT_EQ(Words(), device);

    // A numeric part number is only the two words.
    gqb_pba numeric{0x1111, 0x2222, nullptr};
    ASSERT_EQ(gqb_write_pba_block(hw(), nullptr, 0, &numeric), GQB_SUCCESS);
    EXPECT_EQ(Words()[8], 0x1111);
    EXPECT_EQ(Words()[9], 0x2222);
}

// ---- Version words ----------------------------------------------------------------------------

TEST_F(GqbNvm, VersionWordsByMacType) {
    struct Case {
        const char* name;
        uint32_t macType;
        uint16_t w05, w42, w43;
        uint32_t etrack;
        uint16_t major, minor, build;
        bool oprom;
    };
    // Word 0x43 shows the order of the ETrack id by its top bit: set in 0x8012, it is the high
    // word; clear in 0x1234, word 0x42 goes on top. In word 5 the top digit is the major version.
    // Of 0x1025 felko takes the low byte as decimal 25, while felku takes the middle byte, 2, and
    // a build of 5. From 0x1130 telva gets the middle byte as decimal 13.
    const Case cases[] = {
        {"ETrack id with its high word first", gqb_felko, 0x1025, 0x3456, 0x8012, 0x80123456, 1, 25,
         0, false},
        {"ETrack id with its words swapped", gqb_felku, 0x1025, 0x3456, 0x1234, 0x34561234, 1, 2, 5,
         false},
        {"no ETrack id", gqb_felme, 0x2134, 0x3456, 0x9000, 0, 2, 0x13, 4, false},
        {"decimal minor and option ROM", gqb_telva, 0x1130, 0x0001, 0x8002, 0x80020001, 1, 13, 0,
         true},
        {"before the felko family: nothing", gqb_felka, 0x1025, 0x3456, 0x8012, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> image = Image(4096);
        image[0x05] = c.w05;
        image[0x42] = c.w42;
        image[0x43] = c.w43;
        // The option ROM words below lie at 0x83 and 0x84 past this value. All images carry them,
        // but only the telva case is expected to report them.
        image[0x3D] = 0x0100;
        image[0x184] = 0x0203;  // option ROM low word
        image[0x183] = 0x0405;  // and high word
        ASSERT_NO_FATAL_FAILURE(OpenEerd(image, c.macType));
        gqb_version_info info;
        // The record starts filled with a pattern, so the zeros expected for felka must have been
        // written by the call and cannot be left over.
        std::memset(&info, 0xA5, sizeof info);
        gqb_get_fw_version(hw(), &info);
        EXPECT_EQ(info.etrack, c.etrack);
        EXPECT_EQ(info.image_major, c.major);
        EXPECT_EQ(info.image_minor, c.minor);
        EXPECT_EQ(info.image_build, c.build);
        EXPECT_EQ(info.oprom_valid, c.oprom);
        if (c.oprom) {
            EXPECT_EQ(info.oprom_major, 4);
            // The build number straddles the two words: 05 is the low byte of 0x0405 and 02 the
            // high byte of 0x0203. The outer bytes are the major version, 4, and the patch, 3.
            EXPECT_EQ(info.oprom_build, 0x0502);
            EXPECT_EQ(info.oprom_patch, 3);
        }
    }
}

// ---- Protected blocks ---------------------------------------------------------------------------

class GqbProtected : public GqbNvm {
  protected:
    // Device words: a pointer at 0x30 to a section at 0x80 whose word 1 holds 12, 0xAAAA at
    // 0x20-0x23, 0x1234 at 0x24, an unset pointer at 0x31.
    std::vector<uint16_t> DeviceWords() {
        std::vector<uint16_t> w = Image(4096);
        w[0x30] = 0x0080;
        w[0x31] = 0xFFFF;
        // The section size is in bytes, so 12 stands for the six words filled in from 0x82.
        w[0x81] = 12;
        for (uint32_t i = 0; i < 6; ++i) w[0x82 + i] = static_cast<uint16_t>(0x7700 + i);
        for (uint32_t i = 0x20; i < 0x24; ++i) w[i] = 0xAAAA;
        w[0x24] = 0x1234;
        // The checksum comes last, because several of the words set above lie in the range it
        // covers.
        FixChecksum(&w);
        return w;
    }
};

TEST_F(GqbProtected, BlockSizesFollowTheirAttributes) {
    ASSERT_NO_FATAL_FAILURE(OpenEerd(DeviceWords()));
    std::vector<uint16_t> image = DeviceWords();
    // The same size of 12 bytes, this time in the high byte of the word, for the case that reads
    // from the image.
    image[0x81] = 0x0C00;
    // An unset pointer is not an error: the block simply has no words. An entry that has no count
    // and no rule for finding one is refused.
    const struct {
        const char* name;
        gqb_protected_block entry;
        bool useImage;
        int32_t result;
        uint32_t words;
    } cases[] = {
        {"pointer, size in word 1", {0x30, 0x80, 1, 0, 0, 0xFFFF, nullptr}, false, 0, 6},
        {"pointer, size in the high byte of word 1",
         {0x30, 0x1000, 1, 0, 0, 0xFFFF, nullptr},
         true,
         0,
         6},
        {"unset pointer", {0x31, 0x80, 1, 0, 0, 0xFFFF, nullptr}, false, 0, 0},
        {"size already known", {0x20, 0, 0, 0, 4, 0xFFFF, nullptr}, false, 0, 4},
        {"no size rule", {0x20, 0x8, 0, 0, 0, 0xFFFF, nullptr}, false, GQB_ERR_INVALID_ARGUMENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call writes the count it finds into the entry, so it works on a copy of the constant
        // row.
        gqb_protected_block entry = c.entry;
        EXPECT_EQ(gqb_get_protected_block_size(hw(), &entry, c.useImage ? image.data() : nullptr,
                                               c.useImage ? 4096 : 0),
                  c.result);
        EXPECT_EQ(entry.word_count, c.words);
    }
    gqb_protected_block entry{0x30, 0x80, 1, 0, 0, 0xFFFF, nullptr};
    // An image of 0x30 words ends just before the pointer at word 0x30, so the pointer itself
    // cannot be read.
    EXPECT_EQ(gqb_get_protected_block_size(hw(), &entry, image.data(), 0x30),
              GQB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(gqb_get_protected_block_size(hw(), nullptr, nullptr, 0), GQB_ERR_INVALID_ARGUMENT);
}

TEST_F(GqbProtected, SavedBlocksGoBackWithOnlyTheirProtectedBits) {
    const std::vector<uint16_t> device = DeviceWords();
    ASSERT_NO_FATAL_FAILURE(OpenEerd(device));
    uint16_t plain[4] = {}, section[3] = {};
    // The first block lies directly at 0x20 and protects only the bits of 0x0F0F. The second is
    // found through the pointer at 0x30 and starts 2 words into its section, at 0x82, after the
    // word that holds the size.
    gqb_protected_block table[2] = {{0x20, 0x8, 0, 0, 4, 0x0F0F, plain},
                                    {0x30, 0x80, 1, 2, 3, 0xFFFF, section}};
    ASSERT_EQ(gqb_read_protected_blocks(hw(), table, 2, nullptr, 0), GQB_SUCCESS);
    // Reading saves whole words: 0xAAAA arrives complete although the mask is 0x0F0F. The mask
    // takes effect on the way back.
    EXPECT_EQ(plain[0], 0xAAAA);
    EXPECT_EQ(section[0], 0x7700);
    EXPECT_EQ(section[2], 0x7702);

    // Into a new image: the saved bits inside the mask, the device's current bits outside it;
    // none of the image's own bits of the block stay.
    std::vector<uint16_t> image(4096, 0x5555);
    // The image has its section elsewhere, at 0x100. The saved words must follow the image's
    // pointer to 0x102, not the device's 0x80.
    image[0x30] = 0x0100;
    // The saved copy is changed so that its bits can be told from those of the device.
    for (uint16_t& w : plain) w = 0x1234;
    ASSERT_EQ(gqb_write_protected_blocks(hw(), table, 2, image.data(), 4096), GQB_SUCCESS);
    // 0x1234 under the mask 0x0F0F leaves 0x0204, and the device's 0xAAAA outside it leaves
    // 0xA0A0, so each word becomes 0xA2A4.
    for (uint32_t i = 0x20; i < 0x24; ++i) EXPECT_EQ(image[i], (device[i] & 0xF0F0) | 0x0204) << i;
    EXPECT_EQ(image[0x102], 0x7700);
    EXPECT_EQ(image[0x104], 0x7702);
    // The block is three words long, 0x102 to 0x104, and the word behind it keeps the image's
    // value.
    EXPECT_EQ(image[0x105], 0x5555);

    // Into the NVM: merged with the device's current bits.
    uint16_t low = 0xABCD;
    gqb_protected_block one{0x24, 0x8, 0, 0, 1, 0x00FF, &low};
    ASSERT_EQ(gqb_write_protected_blocks(hw(), &one, 1, nullptr, 0), GQB_SUCCESS);
    // The low byte CD comes from the saved word and the high byte 12 from the device's 0x1234.
    EXPECT_EQ(Words()[0x24], 0x12CD);
}

TEST_F(GqbProtected, BadBlocksFailBeforeAnythingIsWritten) {
    const std::vector<uint16_t> device = DeviceWords();
    ASSERT_NO_FATAL_FAILURE(OpenEerd(device));
    uint16_t data[4] = {1, 2, 3, 4};
    std::vector<uint16_t> image(4096, 0x5555);
    image[0x31] = 0xFFFF;  // the image's pointer is unset
    const std::vector<uint16_t> before = image;

    gqb_protected_block unset{0x31, 0x80, 1, 0, 2, 0xFFFF, data};
    EXPECT_EQ(gqb_write_protected_blocks(hw(), &unset, 1, image.data(), 4096), GQB_ERR_NVM);
    // The first entry is good and the second has no buffer. The whole table has to be checked
    // before the first write, or words 0x20 to 0x23 of the image would already have changed.
    gqb_protected_block table[2] = {{0x20, 0x8, 0, 0, 4, 0xFFFF, data},
                                    {0x24, 0x8, 0, 0, 1, 0xFFFF, nullptr}};
    EXPECT_EQ(gqb_write_protected_blocks(hw(), table, 2, image.data(), 4096),
              GQB_ERR_INVALID_ARGUMENT);
    // 0xFFE + 4 is 0x1002, two words past the end of the 4096-word image.
    gqb_protected_block tooLong{0x0FFE, 0x8, 0, 0, 4, 0xFFFF, data};
    EXPECT_EQ(gqb_write_protected_blocks(hw(), &tooLong, 1, image.data(), 4096),
              GQB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(image, before);

    // A pointer plus offset past the 16-bit word space names no NVM word.
    std::vector<uint16_t> far = device;
    // 0xFFF0 + 0x20 is 0x10010. Cut to 16 bits it would be 0x10, an ordinary word that would then
    // be read or overwritten by mistake.
    far[0x30] = 0xFFF0;
    FixChecksum(&far);
    ASSERT_NO_FATAL_FAILURE(OpenEerd(far));
    gqb_protected_block beyond{0x30, 0x80, 1, 0x20, 2, 0xFFFF, data};
    EXPECT_EQ(gqb_write_protected_blocks(hw(), &beyond, 1, nullptr, 0), GQB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(gqb_read_protected_blocks(hw(), &beyond, 1, nullptr, 0), GQB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(Words(), far);
}

TEST_F(GqbProtected, AFamilyTableIsFilteredByAttributesAndUnsetPointers) {
    ASSERT_NO_FATAL_FAILURE(OpenEerd(DeviceWords()));
    // With the filter 0x8 the first row drops out by its attributes and the third because the
    // device's pointer at 0x31 is unset. Rows 0x24 and 0x30 remain, in table order.
    const gqb_protected_block family[] = {
        {0x00, 0x1, 0, 0, 3, 0xFFFF, nullptr},
        {0x24, 0x8, 0, 0, 1, 0x0480, nullptr},
        {0x31, 0x8 | 0x80, 1, 0, 0, 0xFFFF, nullptr},
        {0x30, 0x8 | 0x80, 1, 0, 0, 0xFFFF, nullptr},
    };
    uint16_t count = 0;
    // Without an output array the call only counts, which tells the caller how many entries to
    // provide.
    ASSERT_EQ(
        gqb_get_protected_blocks_from_table(hw(), family, 4, nullptr, &count, 0x8, nullptr, 0),
        GQB_SUCCESS);
    EXPECT_EQ(count, 2);
    gqb_protected_block out[2] = {};
    // The count goes in as the room in the array and comes out as the number of entries, so it has
    // to be set again before each call. Room for one is too little for two.
    count = 1;
    EXPECT_EQ(gqb_get_protected_blocks_from_table(hw(), family, 4, out, &count, 0x8, nullptr, 0),
              GQB_ERR_NO_SPACE);
    count = 2;
    ASSERT_EQ(gqb_get_protected_blocks_from_table(hw(), family, 4, out, &count, 0x8, nullptr, 0),
              GQB_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0].location, 0x24u);
    EXPECT_EQ(out[1].location, 0x30u);
    // The table row has a count of 0; the entry handed out carries the size found in the section,
    // 12 bytes or 6 words.
    EXPECT_EQ(out[1].word_count, 6u);
}

}  // namespace
