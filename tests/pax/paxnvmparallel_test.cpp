// Byte-wide (parallel) flash end to end on the simulated test adapter's flash window: JEDEC
// identification, the erase of each command scheme and the three programmers, chosen by id.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/devices/test_adapter.h"
#include "tests/pax/paxnvmfixture.h"

namespace {

using paxtest::NvmFixture;
using paxtest::TestImage;

nlohmann::json Parallel(const std::string& part, int windowBar) {
    nlohmann::json flash = {{"part", part}};
    if (windowBar != 0) flash["window_bar"] = windowBar;
    return {{"parallel_flash", flash}};
}

class ParallelFlash : public NvmFixture {
  protected:
    sim::dev::ParallelFlash* Part() { return machine_.Model()->parallelFlash(); }
};

TEST_F(ParallelFlash, EverySchemeIsIdentifiedErasedAndProgrammed) {
    struct Case {
        const char* part;
        uint16_t id;
        uint32_t size;
        uint32_t bar1;      // window in BAR1 for parts larger than BAR0's 64 KiB
        uint32_t programs;  // program operations the image takes
    };
    const Case cases[] = {
        // Page write, 64-byte pages: 100 bytes are two pages, the second of 36 bytes.
        {"parallel-1fdc", 0x1FDC, 0x8000, 0, 2},
        // Byte program: the erased bytes of the image are skipped.
        {"parallel-bfd4", 0xBFD4, 0x10000, 0, 0},
        // Program and verify, with erase and verify.
        {"parallel-89bd", 0x89BD, 0x40000, 0x40000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        ASSERT_EQ(Open(Parallel(c.part, c.bar1 != 0 ? 1 : 0), c.bar1), PAX_SUCCESS);
        EXPECT_EQ(flash().FlashId, c.id);
        EXPECT_EQ(flash().FlashChipSize, c.size);
        EXPECT_EQ(flash().FlashPartValid, 0) << "no row of the serial table";
        std::vector<uint8_t> image = TestImage(100, 10);
        image[7] = image[8] = 0xFF;
        ASSERT_EQ(PaxWriteFlashImage(handle(), image.data(), 100, nullptr), PAX_SUCCESS);
        const std::vector<uint8_t> file = machine_.Memory("parallel_flash");
        EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin()));
        EXPECT_TRUE(
            std::all_of(file.begin() + 100, file.end(), [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(Part()->stats().erases, 1u);
        if (c.programs != 0) {
            EXPECT_EQ(Part()->stats().programs, c.programs);
        }
        uint32_t mismatch = 0;
        EXPECT_EQ(PaxVerifyFlash(handle(), 0, image.data(), 100, &mismatch, nullptr), PAX_SUCCESS);
        Close();
    }
}

TEST_F(ParallelFlash, BlankPartsAreLeftAloneAndRefusedCommandsFail) {
    ASSERT_TRUE(machine_.Configure(Parallel("parallel-1fdc", 0)));
    ASSERT_TRUE(machine_.SetMemory("parallel_flash", std::vector<uint8_t>(0x8000, 0xFF)));
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    EXPECT_EQ(PaxEraseFlashImage(handle()), PAX_SUCCESS);
    EXPECT_EQ(Part()->stats().erases, 0u);

    // A program/verify part that refuses its erase: every attempt stops at the first byte that
    // does not read erased.
    Close();
    ASSERT_TRUE(machine_.Configure(Parallel("parallel-89bd", 1), 0x40000,
                                   {"parallel_flash.refuse-write-enable"}));
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    EXPECT_EQ(PaxEraseFlashImage(handle()), PAX_IO_FAILURE);

    // A byte-program part whose programs change nothing: the read-back fails the write.
    const std::vector<uint8_t> image(16, 0x00);
    Close();
    ASSERT_TRUE(machine_.Configure(Parallel("parallel-bfd4", 0)));
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    ASSERT_TRUE(InjectFault("parallel_flash.program-no-effect"));
    EXPECT_EQ(PaxWriteFlashImage(handle(), image.data(), 16, nullptr), PAX_FLASH_WRITE_FAILED);
}

}  // namespace
