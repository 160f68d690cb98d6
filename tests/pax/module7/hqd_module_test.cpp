// The 100 GbE adapter module on the simulated machine: the adapter is added to the example
// machine, opened through the core's public functions, and its Shadow RAM read through the
// firmware's admin queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/adapters/module7/hqd_common.h"
#include "pax/adapters/module7/hqd_i.h"
#include "pax/adapters/module7/hqd_nvm.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/hqd/hqd_model.h"
#include "platform/win/debugout.h"
#include "tests/pax/module7/hqd_fixture.h"

namespace {

using hqdtest::Board;
using hqdtest::FlashWord;
using hqdtest::HqdModuleTest;
using hqdtest::kToolFlags;

TEST(HqdEntryTest, OnlyTheEarlyDeviceIdIsClaimedWhateverTheVendor) {
    struct Case {
        uint16_t vendor, device;
        PaxMacType mac;
    };
    const Case cases[] = {
        {0x7A5C, 0xF0A5, 0x70001},
        {0x1234, 0xF0A5, 0x70001},  // the chip code checks the vendor at open
        {0x7A5C, 0xF0A6, 0},        // known to the chip code, not claimed
        {0x7A5C, 0x1572, 0},
    };
    for (const Case& c : cases) {
        PCI_DEVICE ids{};
        ids.VendorId = c.vendor;
        ids.DeviceId = c.device;
        EXPECT_EQ(_PaxHqdGetMacTypeFromPci(&ids), c.mac) << std::hex << c.device;
        EXPECT_EQ(_PaxHqdIsDeviceSupported(&ids), c.mac != 0);
    }
    EXPECT_EQ(_PaxHqdGetMacTypeFromPci(nullptr), 0u);
    // The code's id and MAC type against the model's and the hardware's description.
    EXPECT_EQ(HQD_DEV_ID_EARLY, sim::dev::hqd::kDeviceId);
    EXPECT_EQ(PAX_HQD_MAC_TYPE, 0x70001u);
}

TEST_F(HqdModuleTest, UpdateFlagsOpenTheAdminQueueAndRecordTheHardware) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterMacType(handle_), 0x70001u);
    EXPECT_EQ(PaxGetAdapterModuleNumber(handle_), 7u);
    const hqd_hw& hw = block()->Hw;
    EXPECT_EQ(hw.mac_type, HQD_MAC_EARLY);
    EXPECT_EQ(hw.slow_device, 1);
    EXPECT_EQ(hw.skip_api_check, 1);
    EXPECT_EQ(hw.sr_words, 8192);
    EXPECT_EQ(hw.nvm_blank, 0);
    EXPECT_EQ(hw.adminq.send_ring.count, 32);
    EXPECT_EQ(hw.adminq.receive_ring.count, 32);
    EXPECT_EQ(hw.fw_major, 0);
    EXPECT_EQ(hw.fw_minor, 9);
    EXPECT_EQ(hw.fw_build, 4711u);
    EXPECT_EQ(block()->AdminQRunning, 1);
    EXPECT_EQ(PaxGetFlashMode(handle_), PAX_HQD_FLASH_MODE_NORMAL);
    const auto& all = model()->Commands();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].opcode, HQD_AQC_GET_VERSION);
    // Release stops both rings: the length registers are cleared.
    EXPECT_EQ(PaxReleaseAdapter(handle_), PAX_SUCCESS);
    handle_ = nullptr;
    EXPECT_EQ(model()->MemRead(0, 0x80200, 4), 0u);
}

TEST_F(HqdModuleTest, FirmwareInterfaceVersionIsCheckedUnlessTheNewerInterfaceFlagIsGiven) {
    Board board;
    board.params["api_version"] = "1.0";
    board.flags = kToolFlags;
    EXPECT_EQ(Open(board), PAX_AQ_API_VERSION_NOT_SUPPORTED);
    Close();
    board.flags = kToolFlags | PAX_INIT_NEWER_FIRMWARE_INTERFACE;
    EXPECT_EQ(Open(board), PAX_SUCCESS);
}

TEST_F(HqdModuleTest, OpenFailures) {
    struct Case {
        const char* name;
        Board board;
        PaxStatus status;
    };
    Board otherVendor;
    otherVendor.vendor = "0x1234";
    Board silent;
    silent.params["silent"] = true;
    const Case cases[] = {
        {"another vendor", otherVendor, PAX_ADAPTER_INIT_FAILED},
        {"firmware never answers", silent, PAX_AQ_INIT_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(c.board), c.status) << c.name;
        Close();
    }
}

TEST_F(HqdModuleTest, SilentFirmwareIsAskedTenTimesAndTheQueueLeftDisabled) {
    Board board;
    board.params["silent"] = true;
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(Open(board), PAX_AQ_INIT_FAILED);
    // Ten tries of 250 polls of 1 ms, with 100 ms between them.
    EXPECT_GE(sim::Clock::NowNs() - before, 10 * 250'000'000ull + 9 * 100'000'000ull);
    EXPECT_EQ(model()->MemRead(0, 0x80200, 4), 0u);
    EXPECT_EQ(model()->MemRead(0, 0x80280, 4), 0u);
}

TEST_F(HqdModuleTest, WithoutEepromAccessTheShadowRamSlotsStayEmpty) {
    Board board;
    board.flags = PAX_INIT_NEWER_FIRMWARE_INTERFACE;
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle_, 0, &word), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(block()->AdminQRunning, 0);
    EXPECT_TRUE(model()->Commands().empty());
}

TEST_F(HqdModuleTest, BlankNvmStillOpensInFlashModeFour) {
    Board board;
    board.params["blank"] = true;
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    EXPECT_EQ(block()->Hw.nvm_blank, 1);
    EXPECT_EQ(PaxGetFlashMode(handle_), PAX_HQD_FLASH_MODE_BLANK);
}

TEST_F(HqdModuleTest, RegisterWindowEndsAtEightMegabytes) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    EXPECT_EQ(PaxWriteMacRegister32(handle_, 0x7FFFFC, 0x1234), PAX_SUCCESS);
    uint32_t value = 0xAAAA;
    EXPECT_EQ(PaxReadMacRegister32(handle_, 0x7FFFFC, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x1234u);
    value = 0xAAAA;
    EXPECT_EQ(PaxReadMacRegister32(handle_, 0x800000, &value), PAX_INVALID_MAC_REGISTER);
    EXPECT_EQ(value, 0xAAAAu);
    EXPECT_EQ(PaxWriteMacRegister32(handle_, 0x800000, 1), PAX_INVALID_MAC_REGISTER);
}

TEST_F(HqdModuleTest, ShadowRamWordsAreReadThroughTheQueue) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    uint32_t size = 0;
    EXPECT_EQ(PaxGetEepromSize(handle_, &size), PAX_SUCCESS);
    EXPECT_EQ(size, 8192u);
    for (uint32_t offset : {0u, 0x15u, 0x3Fu, 2047u, 2048u, 8191u}) {
        uint16_t word = 0;
        EXPECT_EQ(PaxReadEeprom16(handle_, offset, &word), PAX_SUCCESS) << offset;
        EXPECT_EQ(word, ImageWord(offset)) << offset;
        const auto sent = NewCommands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, HQD_AQC_NVM_READ);
        EXPECT_EQ(sent[0].flags, 0x3000);
        EXPECT_EQ(sent[0].params[0], 1) << "last command";
        EXPECT_EQ(Offset(sent[0]), offset * 2);
        EXPECT_EQ(Length(sent[0]), 2);
    }
    uint16_t word = 0x5555;
    EXPECT_EQ(PaxReadEeprom16(handle_, 8192, &word), PAX_INVALID_PARAMETER);
    EXPECT_TRUE(NewCommands().empty());
}

// Every NVM read of the chip code opens its entry-class output with its own name, the reads
// that go without the NVM resource too.
TEST_F(HqdModuleTest, NvmReadsPrintTheirEntryLines) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    hqd_hw* hw = &block()->Hw;
    uint16_t data[4] = {};
    struct Case {
        const char* name;
        std::function<int32_t()> read;
    };
    const Case cases[] = {
        {"hqd_read_nvm_word_unlocked", [&] { return hqd_read_nvm_word_unlocked(hw, 0x10, data); }},
        {"hqd_read_nvm_buffer_unlocked",
         [&] {
             uint16_t words = 4;
             return hqd_read_nvm_buffer_unlocked(hw, 0x10, &words, data);
         }},
        {"hqd_read_nvm_word", [&] { return hqd_read_nvm_word(hw, 0x10, data); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        {
            win::DebugOutputCapture capture;
            PaxSetDebugMask(0x10000);
            EXPECT_EQ(c.read(), HQD_SUCCESS);
            PaxSetDebugMask(0);
            text = capture.Text();
        }
        EXPECT_NE(text.find(std::string(": Entering ") + c.name + "\n"), std::string::npos) << text;
    }
}

TEST_F(HqdModuleTest, BufferReadsAreSplitAtSectorEnds) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    struct Case {
        uint32_t offset, count;
        std::vector<uint16_t> chunks;  // words of each command
    };
    const Case cases[] = {
        {100, 5000, {1948, 2048, 1004}},
        {2047, 2, {1, 1}},
        {0, 8192, {2048, 2048, 2048, 2048}},
        {4096, 10, {10}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> data(c.count, 0);
        EXPECT_EQ(PaxReadEepromBuffer16(handle_, c.offset, c.count, data.data()), PAX_SUCCESS);
        for (uint32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(data[i], ImageWord(c.offset + i)) << c.offset << "+" << i;
        const auto sent = NewCommands();
        ASSERT_EQ(sent.size(), c.chunks.size()) << c.offset;
        uint32_t at = c.offset;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(Length(sent[i]), c.chunks[i] * 2);
            EXPECT_EQ(Offset(sent[i]), at * 2);
            EXPECT_EQ(sent[i].params[0], i + 1 == sent.size() ? 1 : 0) << "last flag";
            EXPECT_EQ(sent[i].flags, c.chunks[i] * 2 > 512 ? 0x3200 : 0x3000);
            at += c.chunks[i];
        }
    }
    std::vector<uint16_t> data(4, 0);
    EXPECT_EQ(PaxReadEepromBuffer16(handle_, 8190, 3, data.data()), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadEepromBuffer16(handle_, 0, 0, data.data()), PAX_INVALID_PARAMETER);
    EXPECT_TRUE(NewCommands().empty());
}

TEST_F(HqdModuleTest, ChecksumLeavesOutItsWordAndTheTwoPointedAreas) {
    struct Case {
        const char* name;
        uint32_t word;  // 0: the maker's image as it is
        bool valid;
    };
    const Case cases[] = {
        {"as made", 0, true},
        {"a counted word changed", 0x200, false},
        {"a word of the first skipped area changed", 4096 + 3, true},
        {"a word of the second skipped area changed", 4096 + 0x200 + 0x1FF, true},
        {"the word behind the second area changed", 4096 + 0x400, false},
    };
    for (const Case& c : cases) {
        Board board;
        if (c.word != 0) board.words.push_back({c.word, 0x0BAD});
        ASSERT_EQ(Open(board), PAX_SUCCESS) << c.name;
        EXPECT_EQ(PaxValidateEepromChecksum(handle_),
                  c.valid ? PAX_SUCCESS : PAX_MNG_CRC_CALCULATION_FAILED)
            << c.name;
        uint16_t computed = 0;
        EXPECT_EQ(PaxCalculateShadowRamSwChecksum(handle_, &computed), PAX_SUCCESS);
        if (c.valid) {
            EXPECT_EQ(computed, ImageWord(0x3F)) << c.name;
        }
        EXPECT_FALSE(model()->NvmOwned()) << "the NVM resource is given back";
        Close();
    }
}

TEST_F(HqdModuleTest, ASmallShadowRamIsSummedAsFarAsItGoes) {
    for (uint32_t code : {0u, 1u}) {
        Board board;
        board.params["sr_size_code"] = code;
        ASSERT_EQ(Open(board), PAX_SUCCESS) << code;
        EXPECT_EQ(block()->Hw.sr_words, 512u << code);
        EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS) << code;
        EXPECT_EQ(PaxWriteEeprom16(handle_, 0x20, 0x1234), PAX_SUCCESS) << code;
        EXPECT_EQ(PaxUpdateEepromChecksum(handle_), PAX_SUCCESS) << code;
        EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS) << code;
        EXPECT_NE(FlashWord(model(), 0x3F), ImageWord(0x3F))
            << code << ": the checksum was rewritten";
        Close();
    }
}

TEST_F(HqdModuleTest, ValidationTakesTheNvmResourceAndWaitsForABusyOwner) {
    Board board;
    board.params["nvm_busy_ms"] = 5000;
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    NewCommands();
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS);
    EXPECT_GE(sim::Clock::NowNs() - before, 4'000'000'000ull);
    const auto sent = NewCommands();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front().opcode, HQD_AQC_REQUEST_RESOURCE);
    EXPECT_EQ(sent.back().opcode, HQD_AQC_RELEASE_RESOURCE);
    EXPECT_FALSE(model()->NvmOwned());
}

// The firmware runs one NVM job at a time and answers an NVM command sent while one runs busy; it
// gives the NVM resource back only to the driver that holds it, and never takes another
// agent's hold away.
TEST_F(HqdModuleTest, TheFirmwareRunsOneNvmJobAndTakesTheResourceBackOnlyFromItsHolder) {
    Board board;
    board.params["nvm_busy_ms"] = 5000;
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    hqd_hw* hw = &block()->Hw;
    uint64_t timeout = 0;
    // Another agent holds the NVM: the driver's release does not end that hold.
    EXPECT_NE(hqd_aq_release_resource(hw, HQD_NVM_RESOURCE_ID, 0, nullptr), HQD_SUCCESS);
    EXPECT_NE(
        hqd_aq_request_resource(hw, HQD_NVM_RESOURCE_ID, HQD_RESOURCE_WRITE, 0, &timeout, nullptr),
        HQD_SUCCESS);
    EXPECT_EQ(hw->adminq.send_last_retval, HQD_AQ_RC_EBUSY);
    ASSERT_EQ(PaxAcquireFlashOwnership(handle_, true), PAX_SUCCESS);  // waits out that hold
    ASSERT_TRUE(model()->NvmOwned());

    // One update runs (a flat update rewrites its sector: tens of milliseconds); a read sent
    // before its completion event is answered busy, one sent after it is answered.
    uint16_t value = 0x4242, word = 0;
    root_.ExpectViolation("an NVM command while the NVM job before it ran");
    ASSERT_EQ(hqd_aq_update_nvm(hw, 0, 0x40, 2, &value, true, nullptr), HQD_SUCCESS);
    EXPECT_NE(hqd_aq_read_nvm(hw, 0, 0x40, 2, &word, true, nullptr), HQD_SUCCESS);
    EXPECT_EQ(hw->adminq.send_last_retval, HQD_AQ_RC_EBUSY);
    EXPECT_EQ(model()->BusyNvmCommands(), 1u);
    EXPECT_EQ(_PaxHqdWaitForRomSmithCompletion(handle_, 0, 0x40, 2), PAX_SUCCESS);
    EXPECT_EQ(hqd_aq_read_nvm(hw, 0, 0x40, 2, &word, true, nullptr), HQD_SUCCESS);
    EXPECT_EQ(word, 0x4242);

    // The holder's release ends its grant; a second release, with nothing held, is refused.
    EXPECT_EQ(PaxReleaseFlashOwnership(handle_), PAX_SUCCESS);
    EXPECT_FALSE(model()->NvmOwned());
    EXPECT_NE(hqd_aq_release_resource(hw, HQD_NVM_RESOURCE_ID, 0, nullptr), HQD_SUCCESS);
}

TEST_F(HqdModuleTest, IdentityWordsOfTheShadowRam) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    uint32_t etrack = 0;
    EXPECT_EQ(PaxReadETrackId(handle_, &etrack), PAX_SUCCESS);
    EXPECT_EQ(etrack, 0x80001234u);
    char version[32] = {};
    EXPECT_EQ(PaxGetNvmVersionString(handle_, version), PAX_SUCCESS);
    EXPECT_STREQ(version, "1.03 MAP2.10");

    // A block of six words holds ten characters: eleven bytes with the terminating zero.
    char pba[16];
    std::memset(pba, 'x', sizeof pba);
    uint32_t size = 10;
    EXPECT_EQ(PaxReadPartNumberString(handle_, pba, &size), PAX_EEPROM_READ_FAILED);
    EXPECT_EQ(pba[0], 'x') << "nothing written to a buffer that is too small";
    size = 11;
    EXPECT_EQ(PaxReadPartNumberString(handle_, pba, &size), PAX_SUCCESS);
    EXPECT_STREQ(pba, "H100-00042");
    EXPECT_FALSE(model()->NvmOwned());
}

TEST_F(HqdModuleTest, AnIdentityWordThatCannotBeReadIsAFailure) {
    Board board;
    board.faults = {"flash.refuse-command"};
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    uint32_t etrack = 0x5555;
    EXPECT_EQ(PaxReadETrackId(handle_, &etrack), PAX_EEPROM_READ_FAILED);
    EXPECT_EQ(etrack, 0x5555u);
    char version[32] = {};
    EXPECT_EQ(PaxGetNvmVersionString(handle_, version), PAX_EEPROM_READ_FAILED);
}

TEST_F(HqdModuleTest, PartNumberWithoutItsFlagWordIsNotThere) {
    Board board;
    board.words.push_back({0x15, 0x1234});
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    char pba[16] = {'x'};
    uint32_t size = sizeof pba;
    // Without its flag word there is no part number: a failure, and nothing is written.
    EXPECT_EQ(PaxReadPartNumberString(handle_, pba, &size), PAX_EEPROM_READ_FAILED);
    EXPECT_EQ(pba[0], 'x');
}

TEST_F(HqdModuleTest, WordWritesWaitForTheFirmwaresCompletionAndKeepTheChecksumValid) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    NewCommands();
    EXPECT_EQ(PaxWriteETrackId(handle_, 0x8000ABCD), PAX_SUCCESS);
    EXPECT_EQ(FlashWord(model(), 0x2D), 0xABCD);
    EXPECT_EQ(FlashWord(model(), 0x2E), 0x8000);
    uint32_t etrack = 0;
    EXPECT_EQ(PaxReadETrackId(handle_, &etrack), PAX_SUCCESS);
    EXPECT_EQ(etrack, 0x8000ABCDu);
    EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS);
    bool sawUpdate = false;
    for (const auto& c : NewCommands()) {
        if (c.opcode != HQD_AQC_NVM_UPDATE) continue;
        sawUpdate = true;
        EXPECT_EQ(c.flags, 0x3400) << "a buffer that goes to the firmware";
    }
    EXPECT_TRUE(sawUpdate);
    EXPECT_EQ(PaxWriteEeprom16(handle_, 8192, 1), PAX_INVALID_PARAMETER);
}

TEST_F(HqdModuleTest, RefusedWordWritesAreFailures) {
    Board board;
    board.params["read_only_words"] = {0x10};
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    EXPECT_EQ(PaxWriteEeprom16(handle_, 0x10, 0x1111), PAX_RO_WORD_WRITE_FAILED);
    EXPECT_EQ(FlashWord(model(), 0x10), ImageWord(0x10));
    // Any other refusal is a failure too, never a write that is done; and a checksum that
    // could not be written is not reported as updated. A firmware that refuses updates, a part
    // stuck busy since the firmware's power-up status write and an SPI controller that stays
    // busy (the firmware reaches the part through it) all refuse; a Shadow RAM image write
    // then fails as a whole and writes nothing.
    Close();
    Board refusing;
    refusing.params["refuse_updates"] = true;
    Board stuck;
    stuck.faults = {"flash.stuck-busy"};
    Board controllerBusy;
    controllerBusy.faults = {"spi.interface-busy"};
    const struct {
        const char* name;
        const Board* board;
    } cases[] = {{"firmware refuses", &refusing},
                 {"part stuck busy", &stuck},
                 {"controller busy", &controllerBusy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(*c.board), PAX_SUCCESS);
        const std::vector<uint8_t> before(model()->Flash(),
                                          model()->Flash() + model()->FlashSize());
        EXPECT_EQ(PaxWriteEeprom16(handle_, 0x10, 0x1111), PAX_AQ_COMMAND_FAILED);
        EXPECT_EQ(PaxUpdateEepromChecksum(handle_), PAX_MNG_CRC_CALCULATION_FAILED);
        EXPECT_EQ(PaxWriteETrackId(handle_, 1), PAX_AQ_COMMAND_FAILED);
        std::vector<uint16_t> image(2048);
        for (uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(~ImageWord(i));
        EXPECT_NE(PaxWriteEepromImage(handle_, image.data(), 2048, 1, nullptr), PAX_SUCCESS);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), model()->Flash()));
        Close();
    }
}

TEST_F(HqdModuleTest, CompletionWaitDropsOtherEventsAndEndsOnAQueueThatOnlyFails) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    // An update sent through the public command leaves its completion on the receive ring.
    hqd_aq_desc desc{};
    desc.opcode = HQD_AQC_NVM_UPDATE;
    desc.flags = HQD_AQ_FLAG_SI | HQD_AQ_FLAG_BUF | HQD_AQ_FLAG_RD;
    uint8_t* p = reinterpret_cast<uint8_t*>(&desc) + 16;
    const uint16_t length = 2;
    const uint32_t offset = 0x20 * 2;
    std::memcpy(p + 2, &length, 2);
    std::memcpy(p + 4, &offset, 4);
    uint16_t value = 0x4242;
    // The firmware takes NVM updates only from the holder of its NVM resource for writing.
    ASSERT_EQ(PaxAcquireFlashOwnership(handle_, true), PAX_SUCCESS);
    ASSERT_EQ(PaxSendAdminQCommand(handle_, &desc, sizeof desc, &value, sizeof value, nullptr),
              PAX_SUCCESS);
    EXPECT_EQ(FlashWord(model(), 0x20), 0x4242);
    // Its job is over well within a second (the firmware answers an NVM command busy while one
    // runs); its event stays on the ring.
    PaxSleepMilliseconds(1000);
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(PaxWriteEeprom16(handle_, 0x10, 0x1111), PAX_SUCCESS);
    EXPECT_LT(sim::Clock::NowNs() - before, 1'000'000'000ull);
    EXPECT_EQ(FlashWord(model(), 0x10), 0x1111);

    // With the queue stopped every take fails: the wait still ends, after the slow part's
    // 200 s, with a failure.
    ASSERT_EQ(PaxShutdownAdminQ(handle_), PAX_SUCCESS);
    const uint64_t stopped = sim::Clock::NowNs();
    EXPECT_EQ(_PaxHqdWaitForRomSmithCompletion(handle_, 0, 0x20, 2), PAX_AQ_COMMAND_FAILED);
    EXPECT_GE(sim::Clock::NowNs() - stopped, 200'000'000'000ull);
}

TEST_F(HqdModuleTest, ShadowRamImagesAreWrittenBySectorsAndGetAValidChecksum) {
    struct Case {
        const char* name;
        uint32_t words;
        std::vector<uint16_t> sectorLengths;  // words of each update command
    };
    const Case cases[] = {
        {"whole Shadow RAM", 8192, {2048, 2048, 2048, 2048}},
        {"below one sector", 1000, {1000}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Open(), PAX_SUCCESS) << c.name;
        std::vector<uint16_t> image(c.words);
        for (uint32_t i = 0; i < c.words; ++i) image[i] = ImageWord(i);
        for (uint32_t i = 0x400; i < c.words; i += 97) image[i] = static_cast<uint16_t>(~image[i]);
        NewCommands();
        const uint64_t before = sim::Clock::NowNs();
        EXPECT_EQ(PaxWriteEepromImage(handle_, image.data(), c.words, 1, nullptr), PAX_SUCCESS)
            << c.name;
        EXPECT_LT(sim::Clock::NowNs() - before, 10'000'000'000ull) << c.name << ": no timeout";
        for (uint32_t i = 0; i < c.words; ++i)
            if (i != 0x3F) {
                ASSERT_EQ(FlashWord(model(), i), image[i]) << c.name << " word " << i;
            }
        EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS) << c.name;
        std::vector<uint16_t> lengths;
        for (const auto& cmd : NewCommands())
            if (cmd.opcode == HQD_AQC_NVM_UPDATE && Length(cmd) > 2)
                lengths.push_back(Length(cmd) / 2);
        EXPECT_EQ(lengths, c.sectorLengths) << c.name;
        Close();
    }
}

TEST_F(HqdModuleTest, ImageWritePassesOverReadOnlyWords) {
    Board board;
    board.params["read_only_words"] = {0x10};
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    std::vector<uint16_t> image(2048);
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = ImageWord(i);
    image[0x10] = 0x1010;
    image[0x11] = 0x1111;
    image[0x700] = 0x7070;
    // The sector is refused as a whole, then written word by word where it differs.
    EXPECT_EQ(PaxWriteEepromImage(handle_, image.data(), 2048, 1, nullptr), PAX_SUCCESS);
    EXPECT_EQ(FlashWord(model(), 0x10), ImageWord(0x10));
    EXPECT_EQ(FlashWord(model(), 0x11), 0x1111);
    EXPECT_EQ(FlashWord(model(), 0x700), 0x7070);
    EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS);
}

TEST(HqdEntryTest, PointerWordsAreTheListedOnes) {
    const uint32_t pointers[] = {0x04, 0x0B, 0x16, 0x2F, 0x3E, 0x44, 0x4E};
    const uint32_t others[] = {0x00, 0x0A, 0x15, 0x18, 0x3F, 0x43, 0x4F, 0x104};
    for (uint32_t w : pointers) EXPECT_TRUE(_PaxHqdIsShadowRamPointerWord(nullptr, w)) << w;
    for (uint32_t w : others) EXPECT_FALSE(_PaxHqdIsShadowRamPointerWord(nullptr, w)) << w;
}

}  // namespace
