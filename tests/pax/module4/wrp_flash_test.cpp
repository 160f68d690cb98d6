// The iWARP family's serial flash on the simulated adapter's flash controller: the fixed part
// description, whole-image writes with verification and the reads that check them, lengths that
// are not a multiple of 4, and a controller or part that fails.
#include "pax/adapters/module4/wrp_flash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "tests/pax/module4/wrp_fixture.h"

namespace {

namespace wrp = sim::dev::wrp;
using wrptest::WrpModule;

std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

std::vector<uint32_t> g_progress;
void Progress(uint32_t percent) {
    g_progress.push_back(percent);
}

TEST_F(WrpModule, TheFlashIsTheFamilysOneMegabytePart) {
    struct Case {
        uint32_t flags;
        uint32_t size;
        uint16_t id;
    } const cases[] = {{wrptest::kUpdateFlags, 0x100000, 0x2020}, {0x28000000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Restart();
        ASSERT_EQ(Open(0, c.flags), PAX_SUCCESS);
        PaxAdapterHandle h = handles_[0];
        uint32_t size = 1;
        EXPECT_EQ(PaxGetFlashSize(h, &size), PAX_SUCCESS);
        EXPECT_EQ(size, c.size);
        uint16_t id = 1;
        EXPECT_EQ(PaxGetFlashId(h, &id), PAX_SUCCESS);
        EXPECT_EQ(id, c.id);
    }
    Restart();
    PaxAdapterHandle h = Opened(0);
    char name[32] = {};
    uint32_t length = 15;
    EXPECT_EQ(PaxGetFlashTypeString(h, name, &length), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(PaxGetFlashTypeString(h, name, &length), PAX_SUCCESS);
    EXPECT_STREQ(name, "Numonyx M25P080");
}

// A whole image goes in, verifies, and reads back through the 32-, 16- and 8-bit reads, each
// taking its part of the dword that holds the address.
TEST_F(WrpModule, AOneMegabyteImageIsWrittenVerifiedAndReadBack) {
    PaxAdapterHandle h = Opened(0);
    const std::vector<uint8_t> image = Pattern(0x100000, 7);
    g_progress.clear();
    EXPECT_EQ(PaxWriteFlashImage(h, image.data(), 0x100000, Progress), PAX_SUCCESS);
    ASSERT_EQ(g_progress.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(g_progress[i], i);
    EXPECT_TRUE(FlashFile() == image);
    uint32_t mismatch = 0xFFFFFFFF;
    EXPECT_EQ(PaxVerifyFlash(h, 0, image.data(), 0x100000, &mismatch, nullptr), PAX_SUCCESS);
    for (uint32_t address = 0; address < 0x100000; address += 0x3FFE) {
        SCOPED_TRACE(address);
        uint16_t word = 0;
        ASSERT_EQ(PaxReadFlash16(h, address, &word), PAX_SUCCESS);
        EXPECT_EQ(word, image[address] | image[address + 1] << 8);
        uint8_t byte = 0;
        ASSERT_EQ(PaxReadFlash8(h, address + 1, &byte), PAX_SUCCESS);
        EXPECT_EQ(byte, image[address + 1]);
        uint32_t dword = 0;
        ASSERT_EQ(PaxReadFlash32(h, address & ~3u, &dword), PAX_SUCCESS);
        uint32_t expected = 0;
        std::memcpy(&expected, &image[address & ~3u], 4);
        EXPECT_EQ(dword, expected);
    }
    std::vector<uint8_t> other = image;
    other[0x54321] ^= 0x10;
    EXPECT_EQ(PaxVerifyFlash(h, 0, other.data(), 0x100000, &mismatch, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(mismatch, 0x54321u);

    std::vector<uint8_t> read(0x100000, 0);
    uint32_t size = 0x100000 - 1;
    EXPECT_EQ(PaxReadFlashImage(h, read.data(), &size, nullptr), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 0x100000u);
    EXPECT_EQ(PaxReadFlashImage(h, read.data(), &size, nullptr), PAX_SUCCESS);
    EXPECT_TRUE(read == image);
}

// An image erases the 64 KB sectors it covers and programs every byte, the last 1 to 3 of a
// length that is not a multiple of 4 included; what lies beyond stays as it was or erased.
TEST_F(WrpModule, AnImageOfAnyLengthGoesInWhole) {
    struct Case {
        uint32_t length;
        uint32_t erasedTo;  // end of the last sector erased
    } const cases[] = {{7, 0x10000}, {0x10000, 0x10000}, {0x10001, 0x20000}, {0x10003, 0x20000}};
    // A flash full of data, so that what is erased shows.
    flash_ = Pattern(0x100000, 99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Restart();
        PaxAdapterHandle h = Opened(0);
        const std::vector<uint8_t> before = FlashFile();
        const std::vector<uint8_t> image = Pattern(c.length, c.length);
        EXPECT_EQ(PaxWriteFlashImage(h, image.data(), c.length, nullptr), PAX_SUCCESS);
        const std::vector<uint8_t> after = FlashFile();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
        for (uint32_t i = c.length; i < c.erasedTo; ++i) ASSERT_EQ(after[i], 0xFF) << i;
        EXPECT_TRUE(
            std::equal(before.begin() + c.erasedTo, before.end(), after.begin() + c.erasedTo));
    }
    flash_.clear();
    PaxAdapterHandle h = Opened(0);
    const uint8_t byte = 0;
    EXPECT_EQ(PaxWriteFlashImage(h, &byte, 0, nullptr), PAX_TIMEOUT_ERROR);
    std::vector<uint8_t> big(0x100001, 0);
    EXPECT_EQ(PaxWriteFlashImage(h, big.data(), 0x100001, nullptr), PAX_FLASH_IMAGE_BAD);
}

// A program the controller loses, or a controller that stalls while the part is polled, fails
// the write (each stall outlasts the family's 10 s wait, then ends); a part whose programs flip
// no bit lets the write through, and the verification finds it.
TEST_F(WrpModule, AFailingControllerOrPartFailsTheWriteOrItsVerification) {
    struct Case {
        nlohmann::json params;
        const char* fault;
        PaxStatus write;
    } const cases[] = {
        {{{"flash_stall", {{"opcode", 2}, {"count", 3}, {"ms", 15000}}}},
         nullptr,
         PAX_TIMEOUT_ERROR},
        {{{"flash_stall", {{"opcode", 5}, {"count", 1}, {"ms", 15000}}}},
         nullptr,
         PAX_TIMEOUT_ERROR},
        {{}, "flash.program-no-effect", PAX_SUCCESS},
    };
    const std::vector<uint8_t> image = Pattern(0x1000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump() + (c.fault != nullptr ? c.fault : ""));
        params_ = c.params.is_object() ? c.params : nlohmann::json::object();
        Restart();
        PaxAdapterHandle h = Opened(0);
        std::string error;
        if (c.fault != nullptr) {
            ASSERT_TRUE(Model(0)->InjectFault(c.fault, &error)) << error;
        }
        EXPECT_EQ(PaxWriteFlashImage(h, image.data(), 0x1000, nullptr), c.write);
        uint32_t mismatch = 0;
        EXPECT_EQ(PaxVerifyFlash(h, 0, image.data(), 0x1000, &mismatch, nullptr),
                  PAX_FLASH_IMAGE_BAD);
    }
    params_ = nlohmann::json::object();
}

TEST_F(WrpModule, AnOpcodeOutsideTheControllersSetIsRefusedUnsent) {
    PaxAdapterHandle h = Opened(0);
    const uint32_t before = Model(0)->MemRead(0, wrp::kFlashCommand, 4);
    EXPECT_EQ(_PaxWrpIssueFlashCommand(h, 0x03, 0x123456), PAX_WRP_FLASH_BAD_OPCODE);
    EXPECT_EQ(Model(0)->MemRead(0, wrp::kFlashCommand, 4), before);
    EXPECT_EQ(_PaxWrpIssueFlashCommand(h, 0x05, 0), PAX_SUCCESS);
    EXPECT_EQ(Model(0)->MemRead(0, wrp::kFlashCommand, 4) >> 24, 0x05u);
}

// The controller runs one command at a time: one written while it still shifts the last one's
// bytes is not taken.
TEST_F(WrpModule, AFlashCommandWrittenWhileTheControllerIsBusyIsNotTaken) {
    PaxAdapterHandle h = Opened(0);
    root_.ExpectViolation("flash controller: a command while busy");
    ASSERT_EQ(PaxWriteMacRegister32(h, wrp::kFlashCommand, 0x06u << 24), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(h, wrp::kFlashCommand, 0x05u << 24), PAX_SUCCESS);
    EXPECT_EQ(Model(0)->CommandsWhileBusy(), 1u);
    EXPECT_EQ(Model(0)->MemRead(0, wrp::kFlashCommand, 4) >> 24, 0x06u);
    // Once it is done the next command goes: the write enable it ran shows in the status.
    EXPECT_EQ(_PaxWrpIssueFlashCommand(h, 0x05, 0), PAX_SUCCESS);
    uint32_t status = 0;
    ASSERT_EQ(PaxReadMacRegister32(h, wrp::kFlashData, &status), PAX_SUCCESS);
    EXPECT_EQ(status & 0x02, 0x02u);
}

}  // namespace
