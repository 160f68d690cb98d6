// The bit-banged serial engines at the opcode level: what goes over the lines for
// identification, status-register writes, erases and the two programmers, against a scripted
// part that records every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxstatus.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxfakeflash.h"

namespace {

using paxtest::FakeFlashAdapter;
using Bytes = std::vector<uint8_t>;
using Commands = std::vector<Bytes>;

class SerialEngine : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fake_.ok()); }
    // The erase commands sent (opcode and 24-bit address), in order.
    std::vector<std::pair<uint8_t, uint32_t>> Erases() const {
        std::vector<std::pair<uint8_t, uint32_t>> erases;
        for (const Bytes& c : fake_.part.commands)
            if (c.size() == 4 && c[0] != 0x03 && c[0] != 0x90 && c[0] != 0xAB)
                erases.push_back({c[0], uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3]});
        return erases;
    }
    FakeFlashAdapter fake_;
};

TEST_F(SerialEngine, JedecAnswersPickTheRowAndTheSize) {
    struct Case {
        uint8_t answer[3];
        uint16_t id;
        const char* name;
        uint32_t size;
    };
    const Case cases[] = {
        {{0x20, 0x20, 0x14}, 0x20FE, "Numonyx M25P", 0x100000},          // narrowed, 2^0x14
        {{0x20, 0x20, 0x10}, 0x20FC, "Numonyx M25P05", 0x10000},         // narrowed, row size
        {{0x20, 0x20, 0x19}, 0x2020, "Numonyx M25P Family", 0x2000000},  // not narrowed
        {{0x20, 0x80, 0x15}, 0x20FB, "Numonyx M25PE16", 0x200000},
        {{0x20, 0x80, 0x14}, 0x2080, "Numonyx M25PE Family", 0x100000},
        {{0x1F, 0x47, 0x00}, 0x1F47, "Atmel 26DF321", 0x400000},     // the row's size
        {{0x1F, 0x66, 0x01}, 0x1F66, "Atmel 25FS Family", 0x20000},  // 128 KiB units
        {{0xC2, 0x20, 0x16}, 0xC220, "MX 25L Family", 0x400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(c.answer, c.answer + 3, fake_.part.jedec);
        EXPECT_EQ(PaxSerialFlashIdentify(fake_.adapter()), PAX_SUCCESS);
        EXPECT_EQ(fake_.flash().FlashId, c.id);
        EXPECT_EQ(fake_.flash().FlashChipSize, c.size);
        EXPECT_STREQ(fake_.flash().FlashPart.Name, c.name);
        EXPECT_EQ(fake_.flash().FlashPartValid, 1);
    }
}

TEST_F(SerialEngine, OlderIdCommandsAreTriedInTurnAndAnAbsentPartIsNoFlash) {
    fake_.part.id15 = 0x1F65;  // only the last of the three knows the part
    EXPECT_EQ(PaxSerialFlashIdentify(fake_.adapter()), PAX_SUCCESS);
    EXPECT_EQ(fake_.flash().FlashId, 0x1F65);
    EXPECT_EQ(fake_.flash().FlashChipSize, 0x10000u);
    // What the lines carry while the master receives is no command byte: compare the opcodes
    // and the dummy address bytes.
    const Commands& sent = fake_.part.commands;
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0][0], 0x9F);
    EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 4), (Bytes{0x90, 0, 0, 0}));
    EXPECT_EQ(Bytes(sent[2].begin(), sent[2].begin() + 4), (Bytes{0xAB, 0, 0, 0}));
    EXPECT_EQ(sent[3][0], 0x15);

    FakeFlashAdapter absent;
    EXPECT_EQ(PaxSerialFlashIdentify(absent.adapter()), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(absent.flash().FlashId, PAX_FLASH_ID_GENERIC);
    EXPECT_EQ(absent.flash().FlashPart.FlashId, PAX_FLASH_ID_GENERIC);
    EXPECT_EQ(absent.flash().FlashPartValid, 0);
}

TEST_F(SerialEngine, ReadsAreLittleEndianAndRangeReadsReportProgress) {
    fake_.part.memory[0x100] = 0x34;
    fake_.part.memory[0x101] = 0x12;
    fake_.part.memory[0x102] = 0x78;
    fake_.part.memory[0x103] = 0x56;
    uint16_t half = 0;
    uint32_t word = 0;
    EXPECT_EQ(_PaxSerialFlashRead16(fake_.handle(), 0x100, &half), PAX_SUCCESS);
    EXPECT_EQ(half, 0x1234);
    EXPECT_EQ(_PaxSerialFlashRead32(fake_.handle(), 0x100, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0x56781234u);
    EXPECT_EQ(_PaxSerialFlashRead8(fake_.handle(), 0, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxSerialFlashRead8(nullptr, 0, reinterpret_cast<uint8_t*>(&half)),
              PAX_INVALID_ADAPTER_HANDLE);

    static std::vector<uint32_t> heard;
    heard.clear();
    std::vector<uint8_t> buffer(1000);
    fake_.part.commands.clear();
    EXPECT_EQ(
        PaxSerialReadFlashImageFromOffset(
            fake_.handle(), 1000, buffer.data(), 0x100, [](uint32_t p) { heard.push_back(p); }, 40),
        PAX_SUCCESS);
    EXPECT_EQ(fake_.part.commands.size(), 1u) << "one read command for the whole range";
    EXPECT_EQ(buffer[0], 0x34);
    ASSERT_EQ(heard.size(), 20u);
    EXPECT_EQ(heard.front(), 43u);
    EXPECT_EQ(heard[18], 97u);  // after byte 950
}

TEST_F(SerialEngine, StatusRegisterWriteEnablesByTheWriteMethod) {
    struct Case {
        uint32_t method;
        uint8_t unprotect;
        Commands expected;
    };
    const Case cases[] = {
        {PAX_FLASH_WRITE_WORD_PROGRAM, 1, {{0x50}, {0x01, 0x02}}},
        {PAX_FLASH_WRITE_PAGE_PROGRAM, 0, {{0x06}, {0x01, 0xBE}}},
    };
    for (const Case& c : cases) {
        fake_.part.commands.clear();
        fake_.flash().FlashPart.WriteMethod = c.method;
        EXPECT_EQ(_PaxSerialFlashWriteStatusRegister(fake_.handle(), c.unprotect), PAX_SUCCESS);
        EXPECT_EQ(fake_.part.commands, c.expected);
    }
}

TEST_F(SerialEngine, EraseByOpcodeChoosesTheSectorUnitByLength) {
    struct Case {
        uint16_t id;
        uint32_t length;
        std::vector<std::pair<uint8_t, uint32_t>> erases;
    };
    const Case cases[] = {
        // No small opcode: the large one, whatever the length.
        {0x1F63, 0x800, {{0x52, 0}}},  {0x1F63, 0x18000, {{0x52, 0}, {0x52, 0x10000}}},
        {0xFDFD, 0x800, {{0x20, 0}}},  {0xFDFD, 0x1001, {{0xD8, 0}}},
        {0xFDFD, 0x2000, {{0xD8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        fake_.ApplyRow(c.id, 0x40000);
        fake_.part.commands.clear();
        EXPECT_EQ(_PaxSerialFlashEraseByOpcode(fake_.handle(), c.length), PAX_SUCCESS);
        EXPECT_EQ(Erases(), c.erases);
        // Each erase has its write enable before it.
        EXPECT_EQ(fake_.part.With(0x06).size(), 2 * c.erases.size());
    }
}

TEST_F(SerialEngine, RegionEraseCoversEverySectorTheRegionTouches) {
    fake_.ApplyRow(0xFDFD, 0x100000);
    struct Case {
        uint32_t offset;
        uint32_t length;
        std::vector<std::pair<uint8_t, uint32_t>> erases;
    };
    const Case cases[] = {
        {0x3000, 0x2000, {{0x20, 0x3000}, {0x20, 0x4000}}},
        // An unaligned region also touches the sector its end falls into.
        {0x3800, 0x1000, {{0x20, 0x3000}, {0x20, 0x4000}}},
        {0x3FFF, 0x2, {{0x20, 0x3000}, {0x20, 0x4000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        fake_.part.commands.clear();
        EXPECT_EQ(PaxSerialFlashEraseFlashRegion(fake_.handle(), c.offset, c.length), PAX_SUCCESS);
        EXPECT_EQ(Erases(), c.erases);
    }
    fake_.part.commands.clear();
    EXPECT_EQ(_PaxSerialFlashEraseSectors(fake_.handle(), 0x3800, 0), PAX_TIMEOUT_ERROR);
    EXPECT_TRUE(fake_.part.commands.empty()) << "an empty range sends nothing";
    EXPECT_EQ(_PaxSerialFlashEraseSectors(nullptr, 0, 0x1000), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(_PaxEraseFlashRegionNotSupported(fake_.handle(), 0, 0x1000), PAX_TIMEOUT_ERROR);
}

TEST_F(SerialEngine, ErasesWithoutASectorUnitOrARowAreRefusedWithoutACommand) {
    // "Numonyx M25P Family" has no sector size and no sector opcode.
    fake_.ApplyRow(0x2020, 0x100000);
    fake_.part.commands.clear();
    EXPECT_EQ(_PaxSerialFlashEraseByOpcode(fake_.handle(), 0x1000), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_EQ(_PaxSerialFlashEraseSectors(fake_.handle(), 0, 0x1000), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_TRUE(fake_.part.commands.empty());

    // No row at all, with the chip erase in the EraseFlashImage slot: the sector path would
    // come back to it.
    FakeFlashAdapter unknown;
    unknown.slots().EraseFlashImage = _PaxSerialFlashEraseImage;
    EXPECT_EQ(PaxEraseFlashImage(unknown.handle()), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_EQ(_PaxSerialFlashEraseByOpcode(unknown.handle(), 0x1000), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_TRUE(unknown.part.commands.empty());
}

// The whole-chip erase answers 0 once the handle is good: a part still busy after its 600 polls
// or a failed sector erase is found by the writers that follow, not by this answer.
TEST_F(SerialEngine, ChipEraseWaitsItsPollsAndAnswersZero) {
    struct Case {
        const char* name;
        uint16_t row;
        uint32_t busyReads;
        Commands sent;       // without the status reads
        size_t statusReads;  // every poll, the sectors' and the chip's
    };
    const Case cases[] = {
        {"chip erase done after three busy polls", 0xFDFD, 3, {{0x06}, {0x06}, {0xC7}}, 4},
        {"chip erase busy for all 600 polls", 0xFDFD, UINT32_MAX, {{0x06}, {0x06}, {0xC7}}, 600},
        // No chip-erase opcode: write enable and select around the sector erase, which enables
        // and selects by itself, then the chip's own wait.
        {"sector path done",
         0x9D7E,
         0,
         {{0x06}, {0x06}, {0x06}, {0x06}, {0xD8, 0, 0, 0}},
         1 + 1 + 1},
        {"sector path timed out",
         0x9D7E,
         UINT32_MAX,
         {{0x06}, {0x06}, {0x06}, {0x06}, {0xD8, 0, 0, 0}},
         100 + 1 + 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.ApplyRow(c.row, c.row == 0x9D7E ? 0x10000 : 0x100000);
        fake_.part.commands.clear();
        fake_.part.busyReads = c.busyReads;
        EXPECT_EQ(_PaxSerialFlashEraseImage(fake_.handle()), PAX_SUCCESS);
        EXPECT_EQ(fake_.part.WithoutStatusReads(), c.sent);
        EXPECT_EQ(fake_.part.With(0x05).size(), c.statusReads);
    }
    EXPECT_EQ(_PaxSerialFlashEraseImage(nullptr), PAX_INVALID_ADAPTER_HANDLE);
}

TEST_F(SerialEngine, PageProgramSendsPagesAndReportsTheImageOffsetOfAFailure) {
    fake_.ApplyRow(0xFDFD, 0x10000);
    std::vector<uint8_t> image(0x180);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    fake_.part.commands.clear();
    EXPECT_EQ(_PaxAtmelSerialFlashWriteImage(fake_.handle(), image.data(), 0x180, 0x1000, nullptr),
              PAX_SUCCESS);
    const Commands programs = fake_.part.With(0x02);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].size(), 4u + 256);
    EXPECT_EQ(programs[1].size(), 4u + 0x80);
    EXPECT_EQ(programs[1][2], 0x11) << "second page at 0x1100";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), fake_.part.memory.begin() + 0x1000));

    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_FLASH);
    fake_.part.busyReads = UINT32_MAX;
    EXPECT_EQ(_PaxAtmelSerialFlashWriteImage(fake_.handle(), image.data(), 0x180, 0x1000, nullptr),
              PAX_FLASH_WRITE_FAILED);
    PaxSetDebugMask(0);
    EXPECT_NE(capture.Text().find("_PaxAtmelSerialFlashWriteImage: Flash write failed for offset "
                                  "0x0\n"),
              std::string::npos)
        << capture.Text();
    fake_.flash().FlashChipSize = 0;
    EXPECT_EQ(_PaxAtmelSerialFlashWriteImage(fake_.handle(), image.data(), 0x10, 0, nullptr),
              PAX_FLASH_DOES_NOT_EXIST);
}

// A page's data bytes after the first go out as one run: a page that ends the image early, one
// of a single byte and a full one followed by a single byte each carry exactly their bytes.
TEST_F(SerialEngine, PageProgramSendsEveryByteOfShortAndFullPages) {
    struct Case {
        uint32_t length;
        std::vector<size_t> commandSizes;  // opcode, address and data of each page program
    };
    const Case cases[] = {
        {1, {4 + 1}}, {2, {4 + 2}}, {0x100, {4 + 0x100}}, {0x101, {4 + 0x100, 4 + 1}}};
    fake_.ApplyRow(0xFDFD, 0x10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> image(c.length);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
        std::fill(fake_.part.memory.begin(), fake_.part.memory.end(), 0xFF);
        fake_.part.commands.clear();
        EXPECT_EQ(
            _PaxAtmelSerialFlashWriteImage(fake_.handle(), image.data(), c.length, 0x2000, nullptr),
            PAX_SUCCESS);
        std::vector<size_t> sizes;
        for (const Bytes& program : fake_.part.With(0x02)) sizes.push_back(program.size());
        EXPECT_EQ(sizes, c.commandSizes);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), fake_.part.memory.begin() + 0x2000));
        EXPECT_EQ(fake_.part.memory[0x2000 + c.length], 0xFF) << "nothing past the image";
    }
}

// The page comes from the applied part: a part of smaller pages gets one program per page, and
// a part its family described without a page programs the generic row's.
TEST_F(SerialEngine, PageProgramTakesThePageOfTheAppliedPart) {
    struct Case {
        uint32_t page;
        std::vector<size_t> commandSizes;
    };
    const Case cases[] = {{64, {4 + 64, 4 + 64, 4 + 2}}, {0, {4 + 130}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        fake_.ApplyRow(0xFDFD, 0x10000);
        fake_.flash().FlashPart.PageSize = c.page;
        std::vector<uint8_t> image(130);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
        std::fill(fake_.part.memory.begin(), fake_.part.memory.end(), 0xFF);
        fake_.part.commands.clear();
        EXPECT_EQ(
            _PaxAtmelSerialFlashWriteImage(fake_.handle(), image.data(), 130, 0x3000, nullptr),
            PAX_SUCCESS);
        std::vector<size_t> sizes;
        for (const Bytes& program : fake_.part.With(0x02)) sizes.push_back(program.size());
        EXPECT_EQ(sizes, c.commandSizes);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), fake_.part.memory.begin() + 0x3000));
    }
}

TEST_F(SerialEngine, AutoIncrementProgramSendsTheWordsOrBytesThePartTakes) {
    const std::vector<uint8_t> image = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4};
    // Two data bytes per command, the byte past the end of the image erased.
    fake_.ApplyRow(0xBF8D, 0x80000);  // SST 25VF040B, program opcode 0xAD
    fake_.part.commands.clear();
    EXPECT_EQ(_PaxSstSerialFlashWriteImage(fake_.handle(), image.data(), 5, 0x2000, nullptr),
              PAX_SUCCESS);
    EXPECT_EQ(fake_.part.WithoutStatusReads(), (Commands{{0x06},
                                                         {0x06},
                                                         {0xAD, 0x00, 0x20, 0x00, 0xD0, 0xD1},
                                                         {0xAD, 0xD2, 0xD3},
                                                         {0xAD, 0xD4, 0xFF},
                                                         {0x04}}));

    // The older parts (opcode 0xAF) take one data byte per command.
    fake_.ApplyRow(0xBF44, 0x80000);  // SST 25VF040
    fake_.part.commands.clear();
    EXPECT_EQ(_PaxSstSerialFlashWriteImage(fake_.handle(), image.data(), 3, 0x2000, nullptr),
              PAX_SUCCESS);
    EXPECT_EQ(
        fake_.part.WithoutStatusReads(),
        (Commands{
            {0x06}, {0x06}, {0xAF, 0x00, 0x20, 0x00, 0xD0}, {0xAF, 0xD1}, {0xAF, 0xD2}, {0x04}}));

    // A chunk that never finishes names its flash address.
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_FLASH);
    fake_.part.busyReads = UINT32_MAX;
    EXPECT_EQ(_PaxSstSerialFlashWriteImage(fake_.handle(), image.data(), 5, 0x2000, nullptr),
              PAX_FLASH_WRITE_FAILED);
    PaxSetDebugMask(0);
    EXPECT_NE(capture.Text().find("for offset 0x2000\n"), std::string::npos) << capture.Text();
}

TEST_F(SerialEngine, CombinedWriterRefusesUnknownAndProtectedParts) {
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(_PaxSerialFlashWriteImage(fake_.handle(), data, 4, 0, nullptr), PAX_FLASH_ID_UNKNOWN);
    fake_.ApplyRow(0xFEFE, 0x100000);  // "40G Protected Flash", write method 2
    EXPECT_EQ(_PaxSerialFlashWriteImage(fake_.handle(), data, 4, 0, nullptr), PAX_FLASH_ID_UNKNOWN);
    EXPECT_TRUE(fake_.part.With(0x02).empty());
}

}  // namespace
