// The 1 GbE family's own flash engines on the simulated controller, through the core's public
// functions: the flash window of each MAC type and the bit-banged lines the identification takes,
// the flash write control, the I/O-port flash window, the erase through the flash access register,
// MAC type 31's erase and image write that keep the NVM area, and the LAN-on-motherboard flash
// cycles at byte offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chipcode/gqb/gqb_ids.h"
#include "pax/adapters/module0/gbm_flash.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxstatus.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

using gbmtest::Port;

constexpr const char* kPart = "atmel-25fs-family-128k";
constexpr uint32_t kPartBytes = 128 * 1024;
constexpr uint32_t kFlashOpen = PAX_INIT_EEPROM | PAX_INIT_FLASH;
constexpr uint32_t kEecd = 0x10;
constexpr uint32_t kFla = 0x1C;

// A flash whose every byte tells its offset apart from its neighbours'.
std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> bytes(kPartBytes);
    for (uint32_t i = 0; i < kPartBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

class GbmFlashAccess : public gbmtest::GbmFixture {
  protected:
    // A port of the library's MAC type with the part behind its MAC, holding `bytes`.
    PaxStatus OpenWithFlash(uint32_t macType, const std::vector<uint8_t>& bytes,
                            uint32_t flags = kFlashOpen,
                            const std::vector<std::string>& faults = {}) {
        gqbtest::Device d;
        d.deviceId = gbmtest::DeviceOfLibraryType(macType);
        d.eeprom = "25160";
        d.flash = kPart;
        d.flashBytes = bytes;
        d.faults = faults;
        d.flags = flags;
        d.realModule = true;
        // MAC type 31 keeps its NVM in the flash.
        if (macType == 31) d.params = {{"nvm_flash", true}};
        return Open(d);
    }
};

// Each MAC type finds its window where its hardware puts it and reads the part through it; the
// lines the identification borrowed are given back, or the window would read all ones.
TEST_F(GbmFlashAccess, EachMacTypeReadsItsFlashThroughItsWindow) {
    const struct {
        uint32_t macType;
        uint32_t size;  // what the family reports
    } kCases[] = {
        {20, 0x10000},     // memory BAR 1, limited to what the EEPROM declares
        {31, kPartBytes},  // memory BAR 2, the whole part (its NVM lives there)
        {62, 0x10000},     // memory BAR 2
        {65, kPartBytes},  // the upper half of BAR0, its size from the window register
    };
    const std::vector<uint8_t> bytes = Pattern();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.macType);
        ASSERT_EQ(OpenWithFlash(c.macType, bytes), PAX_SUCCESS);
        uint16_t id = 0;
        uint32_t size = 0;
        EXPECT_EQ(PaxGetFlashId(handle(), &id), PAX_SUCCESS);
        EXPECT_EQ(id, 0x1F66);
        EXPECT_EQ(PaxGetFlashSize(handle(), &size), PAX_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(model()->Register(kFla) & 0x10, 0u);  // the request is given back
        for (uint32_t offset : {0u, 0x1235u, c.size - 4}) {
            uint32_t dword = 0;
            ASSERT_EQ(PaxReadFlash32(handle(), offset, &dword), PAX_SUCCESS);
            EXPECT_EQ(dword, uint32_t{bytes[offset]} | bytes[offset + 1] << 8 |
                                 bytes[offset + 2] << 16 | uint32_t{bytes[offset + 3]} << 24);
        }
        Close();
    }
}

// Without the grant the lines never reach the part: no flash is found (the wait for the grant is
// not reported, so the identification is what fails).
TEST_F(GbmFlashAccess, LinesThatAreNeverGrantedIdentifyNothing) {
    ASSERT_EQ(OpenWithFlash(62, Pattern(), kFlashOpen, {"flash.no-grant"}), PAX_SUCCESS);
    uint16_t id = 0;
    EXPECT_EQ(PaxGetFlashId(handle(), &id), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_NE(id, 0x1F66);
}

// The flash write control: window writes program the part only between write enable and disable.
TEST_F(GbmFlashAccess, WindowWritesReachThePartOnlyWhileWritesAreEnabled) {
    std::vector<uint8_t> bytes(kPartBytes, 0xFF);
    ASSERT_EQ(OpenWithFlash(20, bytes), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash8(handle(), 0x100, 0x5A), PAX_SUCCESS);
    EXPECT_EQ(Flash()[0x100], 0xFF);
    ASSERT_EQ(PaxFlashWriteEnable(handle()), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(kEecd) & 0x30, 0x20u);
    ASSERT_EQ(PaxWriteFlash16(handle(), 0x100, 0xA55A), PAX_SUCCESS);
    ASSERT_EQ(PaxFlashWriteDisable(handle()), PAX_SUCCESS);
    EXPECT_EQ(model()->Register(kEecd) & 0x30, 0x10u);
    ASSERT_EQ(PaxWriteFlash8(handle(), 0x102, 0x00), PAX_SUCCESS);
    const std::vector<uint8_t> after = Flash();
    EXPECT_EQ(after[0x100], 0x5A);
    EXPECT_EQ(after[0x101], 0xA5);
    EXPECT_EQ(after[0x102], 0xFF);
}

// With open flag 0x200 the six access slots go through the I/O-port window: the address port
// takes 0x80000 + the byte offset, the data port the bytes at that offset, odd ones too.
TEST_F(GbmFlashAccess, TheIoPortWindowReachesTheFlashAtByteOffsets) {
    std::vector<uint8_t> bytes = Pattern();
    std::fill(bytes.begin() + 0x2000, bytes.begin() + 0x2010, 0xFF);
    ASSERT_EQ(OpenWithFlash(20, bytes, kFlashOpen | PAX_GBM_IO_FLASH_WINDOW), PAX_SUCCESS);
    EXPECT_EQ(slots().ReadFlash16, _PaxGbmIoReadFlash16);
    uint8_t byte = 0;
    uint16_t word = 0;
    uint32_t dword = 0;
    ASSERT_EQ(PaxReadFlash16(handle(), 5, &word), PAX_SUCCESS);
    EXPECT_EQ(word, bytes[5] | bytes[6] << 8);
    ASSERT_EQ(PaxReadFlash8(handle(), 7, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, bytes[7]);
    ASSERT_EQ(PaxReadFlash32(handle(), 0x1234, &dword), PAX_SUCCESS);
    EXPECT_EQ(dword, uint32_t{bytes[0x1234]} | bytes[0x1235] << 8 | bytes[0x1236] << 16 |
                         uint32_t{bytes[0x1237]} << 24);
    EXPECT_EQ(model()->stats().ioWrites, 0u);  // no register was written on the way
    ASSERT_EQ(PaxFlashWriteEnable(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash8(handle(), 0x2003, 0x11), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash16(handle(), 0x2005, 0x3322), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash32(handle(), 0x2008, 0x77665544), PAX_SUCCESS);
    const std::vector<uint8_t> after = Flash();
    const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0x11, 0xFF, 0x22, 0x33,
                                           0xFF, 0x44, 0x55, 0x66, 0x77, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 0x2000, after.begin() + 0x200D), expected);
    EXPECT_EQ(PaxReadFlash8(handle(), 0, nullptr), PAX_INVALID_PARAMETER);
}

// MAC types 60 and above erase the whole part through the flash access register and wait for
// its busy bit; the flash write control is what it was before, also when the part never ends.
TEST_F(GbmFlashAccess, TheFlashAccessRegisterErasesThePartAndTheWriteControlIsRestored) {
    const struct {
        const char* name;
        std::vector<std::string> faults;
        PaxStatus status;
        bool erased;
    } kCases[] = {
        {"erases", {}, PAX_SUCCESS, true},
        {"stays busy", {"flash.interface-busy"}, PAX_FLASH_WRITE_FAILED, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenWithFlash(62, Pattern(), kFlashOpen, c.faults), PAX_SUCCESS);
        ASSERT_EQ(PaxFlashWriteEnable(handle()), PAX_SUCCESS);
        const uint64_t before = NowUs();
        EXPECT_EQ(PaxEraseFlashImage(handle()), c.status);
        EXPECT_EQ(model()->macFlashErases(), 1u);
        EXPECT_EQ(model()->Register(kEecd) & 0x30, 0x20u);
        const std::vector<uint8_t> after = Flash();
        EXPECT_EQ(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == 0xFF; }),
                  c.erased);
        // A part that stays busy is given up after 100000 polls a millisecond apart.
        if (c.status != PAX_SUCCESS) {
            EXPECT_GE(NowUs() - before, 100000000u);
        }
        Close();
    }
}

// MAC type 31 keeps the first 8 KiB (the NVM area): the erase leaves them, an image write puts
// them back before the image, and an image that would not fit behind them is refused untouched.
TEST_F(GbmFlashAccess, MacType31KeepsItsNvmAreaThroughEraseAndImageWrite) {
    const std::vector<uint8_t> bytes = Pattern();
    ASSERT_EQ(OpenWithFlash(31, bytes), PAX_SUCCESS);
    EXPECT_EQ(slots().WriteFlashImage, _PaxGbmWriteFlashImage);
    uint32_t skip = 0;
    ASSERT_EQ(slots().GetFlashVerifySkip(handle(), &skip), PAX_SUCCESS);
    EXPECT_EQ(skip, 8192u);

    ASSERT_EQ(PaxEraseFlashImage(handle()), PAX_SUCCESS);
    std::vector<uint8_t> after = Flash();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8192, after.begin()));
    EXPECT_TRUE(
        std::all_of(after.begin() + 8192, after.end(), [](uint8_t b) { return b == 0xFF; }));

    std::vector<uint8_t> image(kPartBytes - 8192);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0xA5);
    std::vector<uint8_t> tooLong(image.size() + 1, 0x00);
    EXPECT_EQ(PaxWriteFlashImage(handle(), tooLong.data(), static_cast<uint32_t>(tooLong.size()),
                                 nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(Flash(), after);
    ASSERT_EQ(
        PaxWriteFlashImage(handle(), image.data(), static_cast<uint32_t>(image.size()), nullptr),
        PAX_SUCCESS);
    after = Flash();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8192, after.begin()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + 8192));
}

// The LAN-on-motherboard slots take byte offsets of the GbE region as the core's callers pass
// them: a word at an even or odd offset and a dword are the bytes there, and writes land there.
// Failed cycles answer as their slot does.
TEST_F(GbmFlashAccess, TheLanOnMotherboardSlotsTakeByteOffsets) {
    gqbtest::Device d{.deviceId = gqbtest::DeviceOf(gqb_uvarlan),
                      .flash = "winbond-w25q-family-1m",
                      .flags = kFlashOpen,
                      .realModule = true};
    ASSERT_EQ(Open(d), PAX_SUCCESS);
    const uint32_t region = 0x1000;  // where the model puts the GbE region
    std::vector<uint8_t> flash = Flash();
    auto at = [&](uint32_t offset) { return flash[region + offset]; };
    uint16_t word = 0;
    uint32_t dword = 0;
    for (uint32_t offset : {0u, 0x26u, 0x7Bu}) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(PaxReadFlash16(handle(), offset, &word), PAX_SUCCESS);
        EXPECT_EQ(word, at(offset) | at(offset + 1) << 8);
        ASSERT_EQ(PaxReadFlash32(handle(), offset, &dword), PAX_SUCCESS);
        EXPECT_EQ(dword, uint32_t{at(offset)} | at(offset + 1) << 8 | at(offset + 2) << 16 |
                             uint32_t{at(offset + 3)} << 24);
    }
    // Bank 1 is the erased one.
    ASSERT_EQ(PaxWriteFlash16(handle(), 0x1010, 0xBEEF), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash16(handle(), 0x1015, 0x3412), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash32(handle(), 0x1020, 0x78563412), PAX_SUCCESS);
    flash = Flash();
    const std::vector<uint8_t> expected = {0xEF, 0xBE, 0xFF, 0xFF, 0xFF, 0x12, 0x34};
    EXPECT_EQ(
        std::vector<uint8_t>(flash.begin() + region + 0x1010, flash.begin() + region + 0x1017),
        expected);
    EXPECT_EQ(
        std::vector<uint8_t>(flash.begin() + region + 0x1020, flash.begin() + region + 0x1024),
        (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    Close();

    d.faults = {"flash.refuse-command"};
    ASSERT_EQ(Open(d), PAX_SUCCESS);
    uint8_t byte = 0;
    EXPECT_EQ(PaxReadFlash8(handle(), 0, &byte), PAX_FLASH_WRITE_FAILED);
    EXPECT_EQ(PaxReadFlash16(handle(), 0, &word), PAX_FLASH_READ_FAILED);
    EXPECT_EQ(PaxReadFlash32(handle(), 0, &dword), PAX_FLASH_WRITE_FAILED);
    EXPECT_EQ(PaxWriteFlash16(handle(), 0x1010, 0), PAX_FLASH_WRITE_FAILED);
}

}  // namespace
