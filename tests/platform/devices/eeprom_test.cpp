/*
 * Drives the Microwire and SPI EEPROM models as a host would, bit by bit or transfer by transfer,
 * and checks the answers, the status and the stored contents. The fixture opens a part on a file
 * named after it in a temporary directory, so opening the same name again sees what the earlier
 * model stored. Programming takes time on the virtual clock, so a test advances the clock past the
 * part's write or erase time before it reads back. Faults are set on an open model and change how
 * its later commands behave.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/sim/clock.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/spi_eeprom.h"
#include "tests/support/temp_root.h"

namespace {

using sim::Clock;
using namespace sim::dev;

class EepromTest : public ::testing::Test {
  protected:
    void SetUp() override { Clock::ResetForTests(); }
    // The name must be in the part table, since the lookup result is dereferenced directly.
    std::unique_ptr<MicrowireEeprom> Microwire(const char* name) {
        std::string error;
        auto e = MicrowireEeprom::Open(*FindMicrowirePart(name),
                                       dir_.file(std::string(name) + ".bin"), &error);
        EXPECT_TRUE(e) << error;
        return e;
    }
    std::unique_ptr<SpiEeprom> Spi(const char* name) {
        std::string error;
        auto e = SpiEeprom::Open(*FindSpiEepromPart(name), dir_.file(std::string(name) + ".bin"),
                                 &error);
        EXPECT_TRUE(e) << error;
        return e;
    }
    testsupport::TempDir dir_;
};

// Clocks one bit in, as the hosts do: data first, then a clock pulse.
void Clock1(MicrowireEeprom& e, bool bit) {
    // Drive takes select, clock and data in. Select stays high between bits because dropping it
    // ends the frame, and the clock is left low so that the next bit can be set up before its
    // rising edge.
    e.Drive(true, false, bit);
    e.Drive(true, true, bit);
    e.Drive(true, false, bit);
}

TEST_F(EepromTest, MicrowireDataOutShowsTheAddressWidthByItsDummyZero) {
    for (const MicrowirePart& p : MicrowireParts()) {
        auto e = Microwire(p.name);
        e->Drive(true, false, false);
        for (bool b : {true, true, false}) Clock1(*e, b);  // start bit and READ
        unsigned bits = 0;
        // Data out stays high until the last address bit is in, then drops for the dummy zero, so
        // the clocks counted here are the address width: 6 for a 93c46. The limit of 16 ends the
        // loop if the line never drops.
        while (e->DataOut() && bits < 16) {
            Clock1(*e, false);
            ++bits;
        }
        EXPECT_EQ(bits, p.addressBits) << p.name;
        e->Drive(false, false, false);
    }
}

TEST_F(EepromTest, MicrowireWritesNeedEwenAndShowBusyForTheirTime) {
    auto e = Microwire("93c66");
    MicrowireWrite(*e, 0x12, 0x1234);
    EXPECT_EQ(MicrowireRead(*e, 0x12), 0xFFFF) << "disabled at power-up";
    EXPECT_EQ(e->stats().refusedDisabled, 1u);

    MicrowireWriteEnable(*e, true);
    MicrowireWrite(*e, 0x12, 0x1234);
    // Selected again and waiting for a start bit, data out is the ready/busy line.
    e->Drive(true, false, false);
    EXPECT_FALSE(e->DataOut());
    Clock1(*e, true);  // a start bit during the cycle is not accepted
    EXPECT_EQ(e->stats().ignoredWhileBusy, 1u);
    // One microsecond short of the write time the part is still busy, and the next one makes it
    // ready, which pins the exact duration.
    Clock::AdvanceUs(e->part().writeUs - 1);
    EXPECT_FALSE(e->DataOut());
    Clock::AdvanceUs(1);
    EXPECT_TRUE(e->DataOut());
    e->Drive(false, false, false);
    EXPECT_EQ(MicrowireRead(*e, 0x12), 0x1234);
    // No erase comes between the two writes. If the bits were only cleared, 0x1234 & 0x00F0 would
    // leave 0x0030.
    MicrowireWrite(*e, 0x12, 0x00F0);
    Clock::AdvanceUs(e->part().writeUs);
    EXPECT_EQ(MicrowireRead(*e, 0x12), 0x00F0) << "a write replaces the word";
    // The part has 256 words, so 0x112 loses its top bit and lands on 0x12.
    EXPECT_EQ(MicrowireRead(*e, 0x112), 0x00F0) << "addresses wrap";

    MicrowireErase(*e, 0x12);
    Clock::AdvanceUs(e->part().eraseUs);
    EXPECT_EQ(MicrowireRead(*e, 0x12), 0xFFFF);

    MicrowireWriteEnable(*e, false);
    MicrowireWrite(*e, 0x13, 0x0000);
    Clock::AdvanceUs(e->part().writeUs);
    EXPECT_EQ(MicrowireRead(*e, 0x13), 0xFFFF) << "disabled again";
}

TEST_F(EepromTest, MicrowireWriteWithAClockTooManyIsVoid) {
    auto e = Microwire("93c46");
    MicrowireWriteEnable(*e, true);
    e->Drive(false, false, false);
    e->Drive(true, false, false);
    // Start bit 1, opcode 01 (write) and six address bits make 0x145, sent from bit 8 down.
    uint32_t frame = (0b101u << 6) | 0x05;
    for (int i = 8; i >= 0; --i) Clock1(*e, (frame >> i) & 1);
    for (int i = 15; i >= 0; --i) Clock1(*e, (0x0000 >> i) & 1);
    // This is the 17th data clock. The write is judged when select drops, and the count no longer
    // fits.
    Clock1(*e, false);
    e->Drive(false, false, false);
    // Waiting out a write time shows that nothing was begun, as a write in progress would have
    // finished by now.
    Clock::AdvanceUs(e->part().writeUs);
    EXPECT_EQ(MicrowireRead(*e, 0x05), 0xFFFF);
    EXPECT_EQ(e->stats().voided, 1u);
}

TEST_F(EepromTest, MicrowireAllWordInstructionsAndSequentialRead) {
    auto e = Microwire("93c46");
    MicrowireWriteEnable(*e, true);
    // WRAL: start, 00, 01xxxx, data.
    e->Drive(false, false, false);
    e->Drive(true, false, false);
    uint32_t frame = (0b100u << 6) | (0b01u << 4);
    for (int i = 8; i >= 0; --i) Clock1(*e, (frame >> i) & 1);
    for (int i = 15; i >= 0; --i) Clock1(*e, (0xA55A >> i) & 1);
    e->Drive(false, false, false);
    Clock::AdvanceUs(e->part().writeAllUs);
    // The first and the last word stand for the whole array.
    EXPECT_EQ(MicrowireRead(*e, 0), 0xA55A);
    EXPECT_EQ(MicrowireRead(*e, 63), 0xA55A);
    MicrowireWrite(*e, 1, 0x0102);
    Clock::AdvanceUs(e->part().writeUs);

    // READ of word 0 walks on into word 1.
    e->Drive(false, false, false);
    e->Drive(true, false, false);
    frame = (0b110u << 6) | 0;
    for (int i = 8; i >= 0; --i) Clock1(*e, (frame >> i) & 1);
    uint32_t both = 0;
    // Each bit is sampled after the rising edge. The 32 pulses give two words with no new address
    // and no second dummy zero between them: 0xA55A, then 0x0102.
    for (int i = 0; i < 32; ++i) {
        e->Drive(true, true, false);
        both = (both << 1) | (e->DataOut() ? 1 : 0);
        e->Drive(true, false, false);
    }
    e->Drive(false, false, false);
    EXPECT_EQ(both, 0xA55A0102u);

    // ERAL.
    e->Drive(true, false, false);
    // The frame is 0x120 and has no data bits, so the erase starts when select drops. The write
    // enable from the top of the test still holds.
    frame = (0b100u << 6) | (0b10u << 4);
    for (int i = 8; i >= 0; --i) Clock1(*e, (frame >> i) & 1);
    e->Drive(false, false, false);
    Clock::AdvanceUs(e->part().eraseAllUs);
    EXPECT_EQ(MicrowireRead(*e, 1), 0xFFFF);
}

TEST_F(EepromTest, MicrowireFaults) {
    struct Case {
        FaultKind kind;
        uint64_t count;
        uint16_t word0, word1, word2;
        bool ready;
    } cases[] = {
        {FaultKind::kRefuseWriteEnable, 0, 0xFFFF, 0x0000, 0x0000, true},
        {FaultKind::kProgramNoEffect, 0, 0xFFFF, 0x0000, 0x0000, true},
        // The cut cycle has erased its word but not written it; the next one is lost.
        {FaultKind::kPowerCut, 1, 0x1111, 0xFFFF, 0x0000, true},
        {FaultKind::kStuckBusy, 0, 0x1111, 0x0000, 0x0000, false},
    };
    for (const auto& c : cases) {
        // The file outlives the model, so it is removed to start each case from a blank part.
        std::remove(dir_.file("93c46.bin").c_str());
        auto e = Microwire("93c46");
        MicrowireWriteEnable(*e, true);
        // Word 0 stays blank at 0xFFFF while words 1 and 2 become 0x0000, so an erased word can be
        // told from an untouched one.
        for (uint32_t w : {1u, 2u}) {
            MicrowireWrite(*e, w, 0x0000);
            Clock::AdvanceUs(e->part().writeUs);
        }
        // Writes are disabled before the fault goes in; otherwise the refused enable would go
        // unnoticed, the part being enabled already.
        MicrowireWriteEnable(*e, false);
        ASSERT_TRUE(e->faults().Apply(c.kind, c.count, nullptr));
        MicrowireWriteEnable(*e, true);
        for (uint32_t w = 0; w < 3; ++w) {
            // The words get 0x1111, 0x2222 and 0x3333. With a power cut after one write, word 0 is
            // complete, word 1 is left erased and word 2 keeps 0x0000. A stuck part takes word 0
            // and ignores the rest.
            MicrowireWrite(*e, w, static_cast<uint16_t>(0x1111 * (w + 1)));
            Clock::AdvanceUs(e->part().writeUs);
        }
        e->Drive(true, false, false);
        EXPECT_EQ(e->DataOut(), c.ready) << FaultName(c.kind);
        e->Drive(false, false, false);
        // The model is closed and opened again so that the check sees what reached the file, not
        // what the faulty model held.
        e.reset();
        auto again = Microwire("93c46");
        EXPECT_EQ(again->Word(0), c.word0) << FaultName(c.kind);
        EXPECT_EQ(again->Word(1), c.word1) << FaultName(c.kind);
        EXPECT_EQ(again->Word(2), c.word2) << FaultName(c.kind);
    }
}

std::vector<uint8_t> Op(uint8_t op, uint32_t addr, unsigned bytes) {
    std::vector<uint8_t> v = {op};
    // The address goes out high byte first: 0x123C in 2 bytes gives 0x12, 0x3C. With 0 bytes only
    // the opcode is left.
    for (unsigned i = bytes; i-- > 0;) v.push_back(static_cast<uint8_t>(addr >> (8 * i)));
    return v;
}

TEST_F(EepromTest, SpiEepromAddressWidthBySize) {
    for (const SpiEepromPart& p : SpiEepromParts()) {
        auto e = Spi(p.name);
        uint32_t last = p.size - 1;
        // A part with this flag carries address bit 8 in bit 3 of the opcode. For a last address
        // of 0x1FF the write opcode becomes 0x0A, the read opcode 0x0B, and the address byte is
        // 0xFF.
        uint8_t high = p.addressBit8InOpcode && (last & 0x100) ? 0x08 : 0x00;
        SpiTransfer(*e, {0x06});
        std::vector<uint8_t> w = Op(0x02 | high, last, p.addressBytes);
        w.push_back(0x5A);
        SpiTransfer(*e, w);
        EXPECT_EQ(SpiTransfer(*e, {0x05}, 1)[0] & 0x03, 0x01) << p.name << ": busy, latch used";
        Clock::AdvanceUs(p.writeUs);
        EXPECT_EQ(SpiTransfer(*e, Op(0x03 | high, last, p.addressBytes), 2),
                  (std::vector<uint8_t>{0x5A, 0xFF}))
            << p.name << ": the last byte, then the read wraps to 0";
        EXPECT_EQ(e->data()[last], 0x5A) << p.name;
    }
}

TEST_F(EepromTest, SpiEepromPageWriteNeedsTheLatchWrapsAndReplaces) {
    auto e = Spi("25640");  // 32-byte pages, 2 address bytes
    // The page runs from 0x20 to 0x3F, so of the eight bytes A0 to A3 fill 0x3C to 0x3F and A4 to
    // A7 wrap to 0x20 to 0x23.
    std::vector<uint8_t> w = Op(0x02, 0x3C, 2);
    for (uint8_t i = 0; i < 8; ++i) w.push_back(static_cast<uint8_t>(0xA0 + i));
    SpiTransfer(*e, w);
    Clock::AdvanceUs(e->part().writeUs);
    EXPECT_EQ(e->data()[0x3C], 0xFF) << "no latch";
    EXPECT_EQ(e->stats().refusedNoLatch, 1u);

    SpiTransfer(*e, {0x06});
    SpiTransfer(*e, w);
    // Busy: only the status can be read.
    EXPECT_EQ(SpiTransfer(*e, Op(0x03, 0x3C, 2), 1)[0], 0xFF);
    // A write enable during the cycle is ignored: the latch bit is not set now, nor once the cycle
    // is over.
    SpiTransfer(*e, {0x06});
    EXPECT_EQ(SpiTransfer(*e, {0x05}, 1)[0], 0x01);
    Clock::AdvanceUs(e->part().writeUs);
    EXPECT_EQ(SpiTransfer(*e, {0x05}, 1)[0], 0x00);
    EXPECT_EQ(SpiTransfer(*e, Op(0x03, 0x3C, 2), 4),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(SpiTransfer(*e, Op(0x03, 0x20, 2), 4), (std::vector<uint8_t>{0xA4, 0xA5, 0xA6, 0xA7}))
        << "wrapped inside the page";
    EXPECT_EQ(e->data()[0x40], 0xFF);

    SpiTransfer(*e, {0x06});
    // 0xA0 is stored here, and 0xA0 & 0x0F would be 0x00, so reading 0x0F proves replacement.
    SpiTransfer(*e, {0x02, 0x00, 0x3C, 0x0F});
    Clock::AdvanceUs(e->part().writeUs);
    EXPECT_EQ(e->data()[0x3C], 0x0F) << "whole bytes replaced, not ANDed";
}

TEST_F(EepromTest, SpiEepromBlockProtect) {
    auto e = Spi("25160");  // 2 KiB
    struct Case {
        uint8_t bp;
        uint32_t firstProtected;
    } cases[] = {{0x04, 0x600}, {0x08, 0x400}, {0x0C, 0x000}, {0x00, 0x800}};
    for (const auto& c : cases) {
        // Writing the status register needs the latch as well, and uses it up, so the status then
        // reads back as just the protect bits.
        SpiTransfer(*e, {0x06});
        SpiTransfer(*e, {0x01, c.bp});
        Clock::AdvanceUs(e->part().writeUs);
        EXPECT_EQ(SpiTransfer(*e, {0x05}, 1)[0], c.bp);
        for (uint32_t a : {c.firstProtected - 1, c.firstProtected}) {
            // Each case tries the bytes on both sides of the border. With everything protected, 0
            // - 1 wraps to 0xFFFFFFFF, and with nothing protected the border is 0x800, past the
            // end; both are skipped.
            if (a >= 0x800) continue;
            // None of the values comes out as 0xFF, so a refused write to a blank byte cannot pass
            // for a successful one.
            uint8_t value = static_cast<uint8_t>(a ^ c.bp ^ 0x5A);
            SpiTransfer(*e, {0x06});
            SpiTransfer(*e, {0x02, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), value});
            Clock::AdvanceUs(e->part().writeUs);
            bool written = e->data()[a] == value;
            EXPECT_EQ(written, a < c.firstProtected) << "bp " << int(c.bp) << " at " << a;
        }
    }
}

TEST_F(EepromTest, SpiEepromFaults) {
    // Each fault gets a part of its own, so none of them can disturb the next check.
    auto e = Spi("25080");
    ASSERT_TRUE(e->faults().Apply(FaultKind::kRefuseWriteEnable, 0, nullptr));
    SpiTransfer(*e, {0x06});
    EXPECT_EQ(SpiTransfer(*e, {0x05}, 1)[0] & 0x02, 0);

    auto s = Spi("25320");
    ASSERT_TRUE(s->faults().Apply(FaultKind::kStuckBusy, 0, nullptr));
    SpiTransfer(*s, {0x06});
    SpiTransfer(*s, {0x02, 0x00, 0x00, 0x00});
    // A whole second is far beyond a write time, so a part still busy now is stuck.
    Clock::AdvanceUs(1'000'000);
    EXPECT_EQ(SpiTransfer(*s, {0x05}, 1)[0] & 0x01, 0x01);

    auto p = Spi("25640");
    // A count of 0 cuts the very first write. Half of its four bytes are programmed, the others
    // are left erased, and the status then reads 0xFF.
    ASSERT_TRUE(p->faults().Apply(FaultKind::kPowerCut, 0, nullptr));
    SpiTransfer(*p, {0x06});
    SpiTransfer(*p, {0x02, 0x00, 0x00, 1, 2, 3, 4});
    EXPECT_EQ(SpiTransfer(*p, {0x05}, 1)[0], 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(p->data(), p->data() + 4),
              (std::vector<uint8_t>{1, 2, 0xFF, 0xFF}));

    auto n = Spi("25128");
    ASSERT_TRUE(n->faults().Apply(FaultKind::kProgramNoEffect, 0, nullptr));
    SpiTransfer(*n, {0x06});
    SpiTransfer(*n, {0x02, 0x00, 0x00, 0x00});
    // The cycle looks normal from outside, with the busy bit set, so only the data gives this
    // fault away.
    EXPECT_EQ(SpiTransfer(*n, {0x05}, 1)[0] & 0x01, 0x01);
    EXPECT_EQ(n->data()[0], 0xFF);
}

}  // namespace
