// The chip code's glue to the core: DMA and plain memory, copies and fills by direction, the
// debug print and the admin-queue dump that uses it.
#include "pax/adapters/module5/fty_osdep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "pax/src/paxdebug.h"
#include "platform/win/debugout.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::FtyFixture;

// Each test starts from an adapter opened with the default flags, so the chip code's record is
// filled but StartChipCode has not been called.
class Glue : public FtyFixture {
  protected:
    void SetUp() override { ASSERT_EQ(Open(), PAX_SUCCESS); }
    // This replaces the base's TearDown, so the base has to be called by hand or the adapter would
    // stay open. The debug mask is set without a handle, so releasing the adapter is not relied on
    // to reset it.
    void TearDown() override {
        PaxSetDebugMask(0);
        FtyFixture::TearDown();
    }
};

TEST_F(Glue, DmaAndPlainMemory) {
    // Recognisable values in all three fields, so that a refused call that writes to the record
    // shows up in the comparisons below.
    const fty_dma_mem untouched = {reinterpret_cast<void*>(0x1234), 0x5678, 9};
    fty_dma_mem mem = untouched;
    EXPECT_EQ(fty_osdep_alloc_dma(hw(), &mem, 0, 0, 4096), FTY_ERR_PARAM);
    EXPECT_EQ(std::memcmp(&mem, &untouched, sizeof mem), 0);
    // The core takes 32-bit sizes: a larger request is not cut down to a smaller block.
    EXPECT_EQ(fty_osdep_alloc_dma(hw(), &mem, 0, (uint64_t{1} << 32) + 16, 4096),
              FTY_ERR_NO_MEMORY);
    EXPECT_EQ(std::memcmp(&mem, &untouched, sizeof mem), 0);
    EXPECT_EQ(fty_osdep_alloc_dma(hw(), nullptr, 0, 64, 4096), FTY_ERR_PARAM);
    // A zeroed record that no adapter open has filled in: the request itself is fine, so the
    // refusal comes from the record.
    fty_hw detached{};
    EXPECT_EQ(fty_osdep_alloc_dma(&detached, &mem, 0, 64, 4096), FTY_ERR_PARAM);

    ASSERT_EQ(fty_osdep_alloc_dma(hw(), &mem, 5, 8192, 4096), FTY_SUCCESS);
    EXPECT_NE(mem.va, nullptr);
    EXPECT_EQ(mem.pa % 4096, 0u);
    EXPECT_EQ(mem.size, 8192u);
    // Freeing also clears the record, so no stale address or size is left to be used again.
    EXPECT_EQ(fty_osdep_free_dma(hw(), &mem), FTY_SUCCESS);
    EXPECT_EQ(mem.va, nullptr);
    EXPECT_EQ(mem.pa, 0u);
    EXPECT_EQ(mem.size, 0u);

    fty_virt_mem plain{};
    EXPECT_EQ(fty_osdep_alloc(hw(), &plain, 0), FTY_ERR_PARAM);
    // An ASSERT, because the loop below reads through the pointer. Plain memory is expected to
    // come zeroed.
    ASSERT_EQ(fty_osdep_alloc(hw(), &plain, 100), FTY_SUCCESS);
    const auto* bytes = static_cast<const uint8_t*>(plain.va);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0);
    EXPECT_EQ(fty_osdep_free(hw(), &plain), FTY_SUCCESS);
    EXPECT_EQ(plain.va, nullptr);
    EXPECT_EQ(plain.size, 0u);
}

TEST_F(Glue, CopiesAndFillsByDirection) {
    fty_dma_mem dma{};
    ASSERT_EQ(fty_osdep_alloc_dma(hw(), &dma, 0, 4096, 4096), FTY_SUCCESS);
    fty_dma_mem other{};
    ASSERT_EQ(fty_osdep_alloc_dma(hw(), &other, 0, 4096, 4096), FTY_SUCCESS);
    uint8_t plain[16], back[16];
    // The values 1 to 16 are distinct and not zero, so a block left zeroed or copied out of place
    // cannot match.
    for (int i = 0; i < 16; ++i) plain[i] = static_cast<uint8_t>(i + 1);
    // The pattern goes from plain to DMA, on to the second DMA block and back to plain. One
    // comparison at the end therefore covers three directions, and each call returns its
    // destination.
    EXPECT_EQ(fty_osdep_copy(dma.va, plain, 16, FTY_COPY_TO_DMA), dma.va);
    EXPECT_EQ(fty_osdep_copy(other.va, dma.va, 16, FTY_COPY_DMA_TO_DMA), other.va);
    EXPECT_EQ(fty_osdep_copy(back, other.va, 16, FTY_COPY_FROM_DMA), back);
    EXPECT_EQ(std::memcmp(back, plain, 16), 0);
    // 0x77 does not occur in the pattern, so the first byte tells a refused copy from one that was
    // done.
    std::memset(back, 0x77, sizeof back);
    EXPECT_EQ(fty_osdep_copy(back, plain, 16, 5), nullptr);  // no such direction: nothing
    EXPECT_EQ(back[0], 0x77);
    EXPECT_EQ(fty_osdep_copy(back, nullptr, 16, FTY_COPY_PLAIN), nullptr);
    EXPECT_EQ(fty_osdep_copy(back, plain, 16, FTY_COPY_PLAIN), back);
    EXPECT_EQ(std::memcmp(back, plain, 16), 0);

    EXPECT_EQ(fty_osdep_fill(dma.va, 0xAB, 16, FTY_FILL_DMA), dma.va);
    EXPECT_EQ(fty_osdep_copy(back, dma.va, 16, FTY_COPY_FROM_DMA), back);
    for (uint8_t b : back) EXPECT_EQ(b, 0xAB);
    // The buffer still holds 0xAB from the copy above, so a fill with 0 in spite of the unknown
    // direction would show.
    EXPECT_EQ(fty_osdep_fill(back, 0, 16, 2), nullptr);
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(fty_osdep_fill(nullptr, 0, 16, FTY_FILL_PLAIN), nullptr);
    fty_osdep_free_dma(hw(), &dma);
    fty_osdep_free_dma(hw(), &other);
}

TEST_F(Glue, DebugLinesAreCutAndPrintedInTheErrorClass) {
    win::DebugOutputCapture capture;
    PaxSetDebugMask(FTY_DEBUG_STATUS);
    // The text is 600 x and a newline, and exactly 511 x in a row come out: 511 are found, 512 are
    // not. The call names FTY_DEBUG_ENTRY while just FTY_DEBUG_STATUS is enabled, and the line
    // still appears.
    fty_osdep_debug_print(hw(), FTY_DEBUG_ENTRY, "%s\n", std::string(600, 'x').c_str());
    const std::string text = capture.Text();
    EXPECT_EQ(text.rfind("00000040:", 0), 0u) << text;
    EXPECT_NE(text.find(std::string(511, 'x')), std::string::npos);
    EXPECT_EQ(text.find(std::string(512, 'x')), std::string::npos);

    // The admin-queue dump prints only for the bits of the record's own mask; a partial
    // buffer line is padded with zeros.
    capture.Clear();
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_NVM_READ);
    // 20 bytes make one full dump line of 16 and a second one with 4 bytes; the length shows up as
    // 0x0014 in the header line.
    desc.datalen = 20;
    uint8_t buffer[20];
    for (int i = 0; i < 20; ++i) buffer[i] = static_cast<uint8_t>(i);
    // The mask set with PaxSetDebugMask is still on, so the silence that follows comes from the
    // record's mask alone.
    hw()->debug_mask = 0;
    fty_aq_dump_descriptor(hw(), FTY_DEBUG_AQ_DUMP, &desc, buffer, sizeof buffer);
    EXPECT_EQ(capture.Text(), "");
    hw()->debug_mask = FTY_DEBUG_AQ_DUMP;
    fty_aq_dump_descriptor(hw(), FTY_DEBUG_AQ_DUMP, &desc, buffer, sizeof buffer);
    const std::string dump = capture.Text();
    EXPECT_NE(dump.find("AQ CMD: opcode 0x0701, flags 0x2000, datalen 0x0014, retval 0x0000"),
              std::string::npos)
        << dump;
    // The line at offset 0x10 holds bytes 16 to 19, printed as 10 to 13. The twelve zeros after
    // them are padding, as the buffer ends there.
    EXPECT_NE(dump.find("\t0x0010  10 11 12 13 00 00 00 00 00 00 00 00 00 00 00 00"),
              std::string::npos)
        << dump;
}

}  // namespace
