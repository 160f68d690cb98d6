// The software flash registers end to end on the simulated test adapter: region writes and
// erases with the sectors they touch, burst transfers, the whole-flash read, and refused
// ownership and commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/devices/test_adapter.h"
#include "tests/pax/paxnvmfixture.h"

namespace {

using paxtest::NvmFamily;
using paxtest::NvmFixture;
using paxtest::TestImage;

// A 128 KiB part with 4 KiB sectors: the registers cannot read its id, the family is told.
constexpr uint32_t kFlashSize = 0x20000;
const nlohmann::json kSoftwareFlash = {
    {"flash", {{"part", "atmel-25fs-family-128k"}, {"frontend", "swflash"}}}};

NvmFamily::Options SoftwareFlashOptions() {
    NvmFamily::Options options;
    options.swFlashId = 0x1F66;
    options.swFlashSize = kFlashSize;
    return options;
}

std::vector<uint32_t>* g_progress = nullptr;
void Record(uint32_t percent) {
    if (g_progress != nullptr) g_progress->push_back(percent);
}

class SoftwareFlash : public NvmFixture {
  protected:
    // Opens with a flash that holds `fill` everywhere.
    PaxStatus OpenFilled(uint8_t fill, const std::vector<std::string>& faults = {}) {
        if (!machine_.Configure(kSoftwareFlash, 0, faults)) return PAX_INITIALIZATION_FAILED;
        if (!machine_.SetMemory("flash", std::vector<uint8_t>(kFlashSize, fill)))
            return PAX_INITIALIZATION_FAILED;
        options_ = SoftwareFlashOptions();
        return Reopen();
    }
    const sim::dev::SoftwareFlashRegisters::Stats& Registers() {
        return machine_.Model()->swflash()->stats();
    }
};

TEST_F(SoftwareFlash, ARegionWriteErasesTheSectorsItTouchesAndWritesUnderOwnership) {
    ASSERT_EQ(OpenFilled(0x00), PAX_SUCCESS);
    const std::vector<uint8_t> data = TestImage(0x2006, 7);
    std::vector<uint32_t> progress;
    g_progress = &progress;
    ASSERT_EQ(PaxWriteFlashRegion(handle(), data.data(), uint32_t(data.size()), 0x1000, Record),
              PAX_SUCCESS);
    g_progress = nullptr;
    EXPECT_EQ(progress.back(), 100u);
    const std::vector<uint8_t> file = machine_.Memory("flash");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 0x1000));
    // The tail of the last sector is erased, the sectors around the region are not.
    EXPECT_EQ(file[0x3006], 0xFF);
    EXPECT_EQ(file[0x3FFF], 0xFF);
    EXPECT_EQ(file[0x0FFF], 0x00);
    EXPECT_EQ(file[0x4000], 0x00);
    EXPECT_EQ(Registers().erases, 3u);
    EXPECT_EQ(Registers().unowned, 0u);
    EXPECT_EQ(NvmFamily::Acquires(), NvmFamily::Releases());

    // The whole-flash read wants room for the whole flash.
    std::vector<uint8_t> all(kFlashSize);
    uint32_t length = kFlashSize - 4;
    EXPECT_EQ(PaxReadFlashImage(handle(), all.data(), &length, nullptr), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, kFlashSize);
    EXPECT_EQ(PaxReadFlashImage(handle(), all.data(), &length, nullptr), PAX_SUCCESS);
    EXPECT_EQ(all, file);

    EXPECT_EQ(PaxWriteFlashRegion(handle(), data.data(), 0x1000, kFlashSize - 0xFFF, nullptr),
              PAX_FLASH_IMAGE_BAD);
}

TEST_F(SoftwareFlash, AnUnalignedEraseCoversBothSectorsItTouches) {
    ASSERT_EQ(OpenFilled(0x00), PAX_SUCCESS);
    ASSERT_EQ(PaxEraseFlashRegion(handle(), 0x1800, 0x1000), PAX_SUCCESS);
    const std::vector<uint8_t> file = machine_.Memory("flash");
    EXPECT_TRUE(std::all_of(file.begin() + 0x1000, file.begin() + 0x3000,
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(file[0x0FFF], 0x00);
    EXPECT_EQ(file[0x3000], 0x00);
    // A region that ends past the flash after rounding up is refused before anything happens.
    EXPECT_EQ(PaxEraseFlashRegion(handle(), kFlashSize - 0x800, 0x801), PAX_INVALID_PARAMETER);
    EXPECT_EQ(Registers().erases, 2u);
}

TEST_F(SoftwareFlash, BurstTransfersReportProgressPerChunk) {
    ASSERT_EQ(OpenFilled(0xFF), PAX_SUCCESS);
    std::vector<uint32_t> progress;
    g_progress = &progress;
    std::vector<uint32_t> words(2048);
    ASSERT_EQ(_PaxFlswReadFlashData(handle(), 0, 8192, words.data(), Record), PAX_SUCCESS);
    EXPECT_EQ(progress, (std::vector<uint32_t>{49, 99, 99}));
    EXPECT_EQ(_PaxFlswReadFlashData(handle(), 0, 6, words.data(), nullptr), PAX_INVALID_PARAMETER);

    // Six bytes: one word through the data register, then two bytes one by one.
    progress.clear();
    const uint8_t six[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    ASSERT_EQ(_PaxFlswWriteFlashData(handle(), 0x200, 6, six, Record), PAX_SUCCESS);
    g_progress = nullptr;
    EXPECT_EQ(progress.back(), 100u);
    const std::vector<uint8_t> file = machine_.Memory("flash");
    EXPECT_TRUE(std::equal(six, six + 6, file.begin() + 0x200));
    EXPECT_EQ(file[0x206], 0xFF);
    uint8_t byte = 0;
    EXPECT_EQ(PaxReadFlash8(handle(), 0x205, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0x66);
    EXPECT_EQ(_PaxFlswIssueCommand(handle(), PAX_FLSW_OPCODE_READ, 0x1000000),
              PAX_INVALID_PARAMETER);
}

TEST_F(SoftwareFlash, NothingIsWrittenOrErasedWithoutOwnershipOrWhenCommandsAreRefused) {
    struct Case {
        const char* fault;
        PaxStatus status;
    };
    const Case cases[] = {
        {"flash.no-grant", PAX_TIMEOUT_ERROR},            // the family's ownership times out
        {"flash.refuse-command", PAX_INVALID_PARAMETER},  // "Hardware rejected opcode"
    };
    const std::vector<uint8_t> data = TestImage(0x1000, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(OpenFilled(0x00, {c.fault}), PAX_SUCCESS);
        EXPECT_EQ(PaxWriteFlashRegion(handle(), data.data(), 0x1000, 0x2000, nullptr), c.status);
        EXPECT_EQ(PaxEraseFlashRegion(handle(), 0x2000, 0x1000), c.status);
        EXPECT_EQ(PaxWriteFlash8(handle(), 0x10, 0x12), c.status);
        EXPECT_EQ(Registers().erases, 0u);
        EXPECT_EQ(Registers().programs, 0u);
        const std::vector<uint8_t> file = machine_.Memory("flash");
        EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](uint8_t b) { return b == 0x00; }));
        Close();
    }
}

TEST_F(SoftwareFlash, AFamilyWithoutOwnershipWritesWithoutIt) {
    NvmFamily::Options options = SoftwareFlashOptions();
    options.ownership = false;
    ASSERT_EQ(Open(kSoftwareFlash, 0, options), PAX_SUCCESS);
    const std::vector<uint8_t> data = TestImage(0x100, 9);
    EXPECT_EQ(PaxWriteFlashRegion(handle(), data.data(), 0x100, 0x5000, nullptr), PAX_SUCCESS);
    const std::vector<uint8_t> file = machine_.Memory("flash");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 0x5000));
}

}  // namespace
