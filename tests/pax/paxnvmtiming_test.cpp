// How long the generic NVM engines keep the simulated hardware busy, to the nanosecond of the
// virtual clock. The figures are what a user's update takes on real parts (the poll intervals,
// delays and part timings all count), so a change to the platform layer, the models or the
// engines that moves one of them must show here and be meant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "tests/pax/paxnvmfixture.h"

namespace {

using paxtest::NvmFamily;
using paxtest::NvmFixture;
using paxtest::TestImage;

enum class Operation { kWriteImage, kWriteRegion, kReadWindow, kWriteEeprom };

// One row of the table: the memories Open fits, the operation to time, and the exact number of
// nanoseconds that operation must add to the virtual clock.
struct Case {
    const char* name;
    nlohmann::json memories;
    // Non-zero only in the two rows that set window_bar to 1; the parallel flash row leaves it 0.
    uint32_t bar1;
    Operation operation;
    uint32_t bytes;
    uint64_t virtualNs;
};

class EngineTiming : public NvmFixture {};

TEST_F(EngineTiming, EachEngineTakesItsVirtualTimeToTheNanosecond) {
    const nlohmann::json window = nlohmann::json::array({"bitbang", "window"});
    const Case cases[] = {
        {"bit-banged image write",
         {{"flash", {{"part", "mx-25l-family-512k"}, {"frontend", "bitbang"}}}},
         0,
         Operation::kWriteImage,
         0x3000,
         995'958'150},
        {"software flash region write",
         {{"flash", {{"part", "mx-25l-family-512k"}, {"frontend", "swflash"}}}},
         0,
         Operation::kWriteRegion,
         0x3000,
         252'236'900},
        {"window image write",
         {{"flash", {{"part", "mx-25l-family-512k"}, {"frontend", window}, {"window_bar", 1}}}},
         0x80000,
         Operation::kWriteImage,
         0x3000,
         1'060'094'550},
        {"window read",
         {{"flash", {{"part", "mx-25l-family-512k"}, {"frontend", window}, {"window_bar", 1}}}},
         0x80000,
         Operation::kReadWindow,
         0x3000,
         25'361'350},
        {"parallel window image write",
         {{"parallel_flash", {{"part", "parallel-1fdc"}}}},
         0,
         Operation::kWriteImage,
         0x1000,
         362'537'800},
        {"EEPROM word writes",
         {{"eeprom", {{"part", "93c66"}}}},
         0,
         Operation::kWriteEeprom,
         64,
         97'254'400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NvmFamily::Options options;
        // Set for every row, not just the software flash one, so the rows differ only in what the
        // table says; 0x80000 bytes is 512 KiB.
        options.swFlashSize = 0x80000;
        ASSERT_EQ(Open(c.memories, c.bar1, options), PAX_SUCCESS);
        const std::vector<uint8_t> image = TestImage(c.bytes, 3);
        // Only the window read fills this buffer, and its contents are not compared: the test
        // judges time alone.
        std::vector<uint8_t> back(c.bytes);
        uint32_t words = 0;
        if (c.operation == Operation::kWriteEeprom) {
            // Asked before the clock is read, so that whatever the size query costs stays out of
            // the EEPROM figure.
            ASSERT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
        }
        const uint64_t start = sim::Clock::NowNs();
        switch (c.operation) {
            case Operation::kWriteImage:
                ASSERT_EQ(PaxWriteFlashImage(handle(), image.data(), c.bytes, nullptr),
                          PAX_SUCCESS);
                break;
            case Operation::kWriteRegion:
                ASSERT_EQ(PaxWriteFlashRegion(handle(), image.data(), c.bytes, 0, nullptr),
                          PAX_SUCCESS);
                break;
            case Operation::kReadWindow:
                ASSERT_EQ(PaxMemReadFlashData(handle(), 0, c.bytes, back.data(), nullptr),
                          PAX_SUCCESS);
                break;
            case Operation::kWriteEeprom:
                // 64 bytes make 32 word writes, to words 0x40 to 0x5F, each with the first byte of
                // its pair in the low half. The bound i + 1 < c.bytes keeps image[i + 1] inside
                // the image and would drop an odd last byte.
                for (uint32_t i = 0; i + 1 < c.bytes; i += 2)
                    ASSERT_EQ(PaxWriteEeprom16(handle(), 0x40 + i / 2,
                                               uint16_t(image[i] | image[i + 1] << 8)),
                              PAX_SUCCESS);
                break;
        }
        // Only the difference counts, so it does not matter what the clock read at the start. It
        // is taken before Close, whose time therefore stays out of the figure.
        EXPECT_EQ(sim::Clock::NowNs() - start, c.virtualNs);
        Close();
    }
}

}  // namespace
