// The serial flash engines end to end on the simulated test adapter, through the public
// functions: identification of the parts by their id commands, image and region writes through
// the bit-banged lines and the window, verification, and what the parts' faults do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxverify.h"
#include "platform/sim/devices/test_adapter.h"
#include "tests/pax/paxnvmfixture.h"

namespace {

using paxtest::NvmFamily;
using paxtest::NvmFixture;
using paxtest::TestImage;

nlohmann::json Flash(const std::string& part, const nlohmann::json& frontend = "bitbang",
                     int windowBar = 0) {
    nlohmann::json flash = {{"part", part}, {"frontend", frontend}};
    if (windowBar != 0) flash["window_bar"] = windowBar;
    return {{"flash", flash}, {"eeprom", {{"part", "93c66"}}}};
}

std::vector<uint32_t>* g_progress = nullptr;
void Record(uint32_t percent) {
    if (g_progress != nullptr) g_progress->push_back(percent);
}

class SerialFlash : public NvmFixture {
  protected:
    sim::dev::SpiFlash* Part() { return machine_.Model()->flash(); }
    sim::dev::FlashWindow* Window() { return machine_.Model()->window(); }
    bool FileHolds(const std::vector<uint8_t>& image, uint32_t offset = 0) {
        const std::vector<uint8_t> file = machine_.Memory("flash");
        return file.size() >= offset + image.size() &&
               std::equal(image.begin(), image.end(), file.begin() + offset);
    }
    PaxStatus Verify(const std::vector<uint8_t>& image, uint32_t* mismatch) {
        return PaxVerifyFlash(handle(), 0, image.data(), uint32_t(image.size()), mismatch, nullptr);
    }
};

TEST_F(SerialFlash, PartsAreIdentifiedByTheirIdCommands) {
    struct Case {
        const char* part;
        uint16_t id;
        const char* name;
        uint32_t chipSize;
    };
    const Case cases[] = {
        // JEDEC id; the family row has no size: 2^capacity.
        {"mx-25l-family-4m", 0xC220, "MX 25L Family", 0x400000},
        // JEDEC id with a row size (its capacity byte would give nothing).
        {"atmel-26df321", 0x1F47, "Atmel 26DF321", 0x400000},
        // A family id narrowed by its capacity byte.
        {"numonyx-m25p-1m", 0x20FE, "Numonyx M25P", 0x100000},
        {"numonyx-m25p05", 0x20FC, "Numonyx M25P05", 0x10000},
        {"numonyx-m25pe16", 0x20FB, "Numonyx M25PE16", 0x200000},
        // No JEDEC answer: the older id commands 0x90 and 0x15.
        {"pmc-25lv040", 0x9D7E, "PMC 25LV040", 0x80000},
        {"atmel-25f512", 0x1F65, "Atmel 25F512", 0x10000},
        {"sst-25vf040", 0xBF44, "SST 25VF040", 0x80000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        ASSERT_EQ(Open(Flash(c.part)), PAX_SUCCESS);
        FlashInfo info{};
        ASSERT_EQ(PaxGetFlashInfo(handle(), &info), PAX_SUCCESS);
        EXPECT_EQ(info.FlashId, c.id);
        EXPECT_EQ(info.FlashChipSize, c.chipSize);
        EXPECT_EQ(info.FlashPart.Size, c.chipSize);
        EXPECT_EQ(info.FlashPartValid, 1);
        EXPECT_STREQ(info.FlashPart.Name, c.name);
        Close();
    }
    // Lines that are never granted show no part: the family's open fails on it.
    EXPECT_EQ(Open(Flash("mx-25l-family-1m"), 0, {}, {"flash.no-grant"}), PAX_FLASH_DOES_NOT_EXIST);
}

TEST_F(SerialFlash, ImagesWrittenBitBangedVerifyOnEveryProgrammingScheme) {
    // Page program, two-byte and one-byte automatic increment; the SST parts start
    // write-protected, so this also shows the unprotect step of the identification.
    for (const char* part : {"mx-25l-family-1m", "sst-25vf040b", "sst-25vf040"}) {
        SCOPED_TRACE(part);
        ASSERT_EQ(Open(Flash(part)), PAX_SUCCESS);
        const std::vector<uint8_t> image = TestImage(0x500, 1);
        std::vector<uint32_t> progress;
        g_progress = &progress;
        ASSERT_EQ(PaxWriteFlashImage(handle(), image.data(), uint32_t(image.size()), Record),
                  PAX_SUCCESS);
        g_progress = nullptr;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0u);
        EXPECT_EQ(progress.back(), 100u);
        EXPECT_TRUE(FileHolds(image));
        uint32_t mismatch = 0xFFFFFFFF;
        EXPECT_EQ(Verify(image, &mismatch), PAX_SUCCESS);
        EXPECT_EQ(mismatch, 0xFFFFFFFFu);
        std::vector<uint8_t> back(image.size());
        EXPECT_EQ(PaxMemReadFlashData(handle(), 0, uint32_t(back.size()), back.data(), nullptr),
                  PAX_SUCCESS);
        EXPECT_EQ(back, image);
        Close();
    }
}

TEST_F(SerialFlash, TheWindowWritesWhatItShowsAndTheLinesTheRest) {
    // A 64 KiB window in BAR0 in front of a 512 KiB part.
    ASSERT_EQ(Open(Flash("mx-25l-family-512k", nlohmann::json::array({"bitbang", "window"}))),
              PAX_SUCCESS);
    EXPECT_EQ(flash().FlashSize, 0x10000u);
    EXPECT_EQ(flash().FlashChipSize, 0x80000u);
    const std::vector<uint8_t> image = TestImage(0x10000 + 0x800, 2);
    ASSERT_EQ(PaxWriteFlashImage(handle(), image.data(), uint32_t(image.size()), nullptr),
              PAX_SUCCESS);
    EXPECT_TRUE(FileHolds(image));
    EXPECT_EQ(Window()->stats().programs, 0x10000u) << "every byte the window shows";
    EXPECT_EQ(Window()->stats().unowned, 0u) << "under flash ownership";
    EXPECT_EQ(Part()->stats().programs, 0x10000u + 8) << "the window's bytes and 8 pages";
    // Ownership is taken anew for every 4 KiB and always given back.
    EXPECT_EQ(NvmFamily::Acquires(), NvmFamily::Releases());
    EXPECT_GE(NvmFamily::Acquires(), 16u);

    // Verification reads the window bytewise and the rest bit-banged.
    uint32_t mismatch = 0;
    EXPECT_EQ(Verify(image, &mismatch), PAX_SUCCESS);
    std::vector<uint8_t> damaged = machine_.Memory("flash");
    for (uint32_t offset : {0x10400u, 0x4321u}) {
        damaged[offset] ^= 0x5A;
        ASSERT_TRUE(machine_.SetMemory("flash", damaged));
        EXPECT_EQ(Verify(image, &mismatch), PAX_FLASH_IMAGE_BAD);
        EXPECT_EQ(mismatch, offset);
    }
}

TEST_F(SerialFlash, ARegionBeyondTheWindowIsWrittenThroughTheLines) {
    ASSERT_EQ(Open(Flash("mx-25l-family-512k", nlohmann::json::array({"bitbang", "window"}))),
              PAX_SUCCESS);
    const std::vector<uint8_t> image = TestImage(0x1000, 3);
    ASSERT_EQ(PaxWriteFlashRegion(handle(), image.data(), 0x1000, 0x20000, nullptr), PAX_SUCCESS);
    EXPECT_TRUE(FileHolds(image, 0x20000));
    EXPECT_EQ(Window()->stats().programs, 0u) << "the window does not show 0x20000";
    EXPECT_EQ(Part()->stats().programs, 16u);

    // A region straddling the window's end: its head through the window, the rest bit-banged.
    const std::vector<uint8_t> straddle = TestImage(0x2000, 4);
    ASSERT_EQ(PaxWriteFlashRegion(handle(), straddle.data(), 0x2000, 0xF000, nullptr), PAX_SUCCESS);
    EXPECT_TRUE(FileHolds(straddle, 0xF000));
    EXPECT_EQ(Window()->stats().programs, 0x1000u);
}

TEST_F(SerialFlash, ModulesAndTheNvmAreVerifiedAgainstACombinedImage) {
    ASSERT_EQ(Open(Flash("mx-25l-family-1m", nlohmann::json::array({"bitbang", "window"}))),
              PAX_SUCCESS);
    // The combined image: the three modules at their flash offsets.
    std::vector<uint8_t> image(0x40000, 0xFF);
    for (const paxtest::NvmModule& m : paxtest::kNvmModules) {
        const std::vector<uint8_t> bytes = TestImage(m.size, m.number);
        std::copy(bytes.begin(), bytes.end(), image.begin() + m.offset);
        ASSERT_EQ(PaxWriteFlashRegion(handle(), bytes.data(), m.size, m.offset, nullptr),
                  PAX_SUCCESS);
    }
    uint32_t mismatch = 0;
    EXPECT_EQ(
        PaxVerifyNvmModule(handle(), image.data(), uint32_t(image.size()), 1, &mismatch, nullptr),
        PAX_SUCCESS);
    uint32_t module = 0;
    EXPECT_EQ(PaxGenericVerifyNvm(handle(), image.data(), uint32_t(image.size()), &module,
                                  &mismatch, nullptr),
              PAX_SUCCESS);

    std::vector<uint8_t> file = machine_.Memory("flash");
    file[0x20000 + 0x123] ^= 0xFF;  // inside module 2
    ASSERT_TRUE(machine_.SetMemory("flash", file));
    EXPECT_EQ(PaxGenericVerifyNvm(handle(), image.data(), uint32_t(image.size()), &module,
                                  &mismatch, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(module, 2u);
    EXPECT_EQ(mismatch, 0x123u);

    // Without a VerifyNvm operation the public function compares the whole flash and tells the
    // caller where it differs.
    uint32_t reason = 0;
    uint32_t context = 0xC0FFEE;
    EXPECT_EQ(
        PaxVerifyNvm(handle(), image.data(), uint32_t(image.size()), &reason, &context, nullptr),
        PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(reason, PAX_VERIFY_REASON_FLASH_MISMATCH);
    uint32_t compared = 0xC0FFEE;
    EXPECT_EQ(PaxVerifyFlash(handle(), 0, image.data(), uint32_t(image.size()), &compared, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(context, compared) << "the flash comparison's offset";
}

TEST_F(SerialFlash, PartFaultsAreReportedOrFoundByTheVerification) {
    struct Case {
        const char* fault;
        PaxStatus write;  // what the write reports
    };
    const Case cases[] = {
        {"flash.stuck-busy", PAX_TIMEOUT_ERROR},  // the first erase never finishes
        // The bit-banged programmers see no error here; the verification does.
        {"flash.refuse-write-enable", PAX_SUCCESS},
        {"flash.program-no-effect", PAX_SUCCESS},
    };
    const std::vector<uint8_t> image = TestImage(0x800, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(Open(Flash("mx-25l-family-1m")), PAX_SUCCESS);
        ASSERT_TRUE(InjectFault(c.fault));
        EXPECT_EQ(PaxWriteFlashImage(handle(), image.data(), uint32_t(image.size()), nullptr),
                  c.write);
        Close();  // a power cycle clears the fault; the flash keeps what happened
        ASSERT_EQ(Reopen(), PAX_SUCCESS);
        uint32_t mismatch = 0xFFFFFFFF;
        EXPECT_EQ(Verify(image, &mismatch), PAX_FLASH_IMAGE_BAD);
        EXPECT_LT(mismatch, image.size());
        Close();
    }
}

// The whole-chip erase does not report a part that stays busy; the image write that follows it
// does, and the verification finds the flash unwritten.
TEST_F(SerialFlash, AChipEraseThatNeverFinishesIsFoundByTheWriteAfterIt) {
    const std::vector<uint8_t> image = TestImage(0x800, 7);
    ASSERT_EQ(Open(Flash("mx-25l-family-1m")), PAX_SUCCESS);
    ASSERT_TRUE(InjectFault("flash.stuck-busy"));
    EXPECT_EQ(PaxEraseFlashImage(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxWriteFlashImage(handle(), image.data(), uint32_t(image.size()), nullptr),
              PAX_TIMEOUT_ERROR);
    Close();
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    uint32_t mismatch = 0xFFFFFFFF;
    EXPECT_EQ(Verify(image, &mismatch), PAX_FLASH_IMAGE_BAD);
    Close();
}

TEST_F(SerialFlash, APowerCutDuringAWriteIsReportedAndTheDamageFoundAfterwards) {
    ASSERT_EQ(Open(Flash("mx-25l-family-1m")), PAX_SUCCESS);
    const std::vector<uint8_t> image = TestImage(0x1000, 6);
    // The erase and four pages complete; power goes during the fifth page.
    ASSERT_TRUE(InjectFault("flash.power-cut=5"));
    EXPECT_EQ(PaxWriteFlashImage(handle(), image.data(), uint32_t(image.size()), nullptr),
              PAX_FLASH_WRITE_FAILED);
    Close();
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    uint32_t mismatch = 0;
    EXPECT_EQ(Verify(image, &mismatch), PAX_FLASH_IMAGE_BAD);
    EXPECT_GE(mismatch, 0x400u) << "the pages before the cut are written";
    EXPECT_LT(mismatch, 0x500u) << "the page during the cut is not";
}

TEST_F(SerialFlash, WindowByteAccessStaysInsideTheWindowAndKeepsOwnership) {
    NvmFamily::Options options;
    options.semaphoreWindow = true;
    ASSERT_EQ(
        Open(Flash("mx-25l-family-512k", nlohmann::json::array({"bitbang", "window"})), 0, options),
        PAX_SUCCESS);
    uint32_t word = 0;
    // The model's image starts with "TAFL".
    EXPECT_EQ(PaxReadFlash32(handle(), 0, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0x4C464154u);
    EXPECT_EQ(PaxMemReadFlash32(handle(), 0x10000 - 4, &word), PAX_SUCCESS);
    EXPECT_EQ(PaxMemReadFlash32(handle(), 0x10000 - 2, &word), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxMemReadFlash8(handle(), 0, nullptr), PAX_INVALID_PARAMETER);
    const uint32_t acquires = NvmFamily::Acquires();
    EXPECT_EQ(PaxReadFlash8(handle(), 1, reinterpret_cast<uint8_t*>(&word)), PAX_SUCCESS);
    EXPECT_EQ(NvmFamily::Acquires(), acquires + 1) << "the access took ownership itself";
    ASSERT_EQ(PaxAcquireFlashOwnership(handle(), true), PAX_SUCCESS);
    EXPECT_EQ(PaxWriteFlash8(handle(), 0x100, 0x00), PAX_SUCCESS);
    EXPECT_EQ(PaxReadFlash8(handle(), 1, reinterpret_cast<uint8_t*>(&word)), PAX_SUCCESS);
    EXPECT_EQ(NvmFamily::Acquires(), acquires + 2) << "held ownership is used, not retaken";
    EXPECT_EQ(flash().WriteOwnershipHeld, 1) << "a read keeps the caller's write ownership";
    EXPECT_EQ(PaxReleaseFlashOwnership(handle()), PAX_SUCCESS);

    // The whole-flash read: the window, then the lines.
    uint32_t length = 0x100;
    std::vector<uint8_t> all(0x80000);
    EXPECT_EQ(PaxReadFlashImage(handle(), all.data(), &length, nullptr), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, 0x10000u);
    length = 0x90000;
    EXPECT_EQ(PaxReadFlashImage(handle(), all.data(), &length, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(length, 0x80000u);
    std::vector<uint8_t> part(0x2000);
    EXPECT_EQ(PaxMemReadFlashData(handle(), 0xF000, 0x2000, part.data(), nullptr), PAX_SUCCESS);
    const std::vector<uint8_t> file = machine_.Memory("flash");
    EXPECT_TRUE(std::equal(part.begin(), part.end(), file.begin() + 0xF000));
    EXPECT_EQ(PaxMemReadFlashData(handle(), 0x7F000, 0x1001, part.data(), nullptr),
              PAX_INVALID_PARAMETER);
}

}  // namespace
