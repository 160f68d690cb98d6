#include "platform/sim/devices/parallel_flash.h"

#include <gtest/gtest.h>

#include "platform/sim/clock.h"
#include "tests/support/temp_root.h"

namespace {

using sim::Clock;
using namespace sim::dev;

class ParallelFlashTest : public ::testing::Test {
  protected:
    void SetUp() override { Clock::ResetForTests(); }
    std::unique_ptr<ParallelFlash> Open(const char* name) {
        const ParallelFlashPart* p = FindParallelFlashPart(name);
        EXPECT_TRUE(p) << name;
        std::string error;
        auto f = ParallelFlash::Open(*p, dir_.file(std::string(name) + ".bin"), &error);
        EXPECT_TRUE(f) << error;
        return f;
    }
    static void Unlock(ParallelFlash& f, uint8_t command) {
        f.Write(0x5555, 0xAA);
        f.Write(0x2AAA, 0x55);
        f.Write(0x5555, command);
    }
    // The core's toggle wait: byte 0 read twice until bit 6 agrees.
    static bool Settled(ParallelFlash& f) {
        for (int i = 0; i < 1000; ++i) {
            if (((f.Read(0) ^ f.Read(0)) & 0x40) == 0) return true;
            Clock::AdvanceUs(10);
        }
        return false;
    }
    static void ProgramByte(ParallelFlash& f, uint32_t a, uint8_t v) {
        Unlock(f, 0xA0);
        f.Write(a, v);
        Clock::AdvanceUs(50);
        while (!Settled(f)) {
        }
    }
    testsupport::TempDir dir_;
};

TEST_F(ParallelFlashTest, EveryPartAnswersTheCoreIdSequence) {
    for (const ParallelFlashPart& p : ParallelFlashParts()) {
        auto f = Open(p.name);
        Unlock(*f, 0x90);
        Clock::AdvanceUs(10);
        uint16_t id = static_cast<uint16_t>(f->Read(0) << 8 | f->Read(1));
        EXPECT_EQ(id, p.id) << p.name;
        Unlock(*f, 0xF0);
        EXPECT_EQ(f->Read(0), 0xFF) << p.name << ": back to the array";
        EXPECT_EQ(f->size(), p.size);
    }
}

TEST_F(ParallelFlashTest, JedecByteProgramTogglesForItsTimeAndOnlyClearsBits) {
    auto f = Open("parallel-bfd5");
    f->Write(0x100, 0x00);  // a plain write is not a command
    EXPECT_EQ(f->Read(0x100), 0xFF);

    Unlock(*f, 0xA0);
    f->Write(0x100, 0x5A);
    uint8_t a = f->Read(0x100), b = f->Read(0x100);
    EXPECT_NE(a & 0x40, b & 0x40) << "bit 6 toggles while busy";
    EXPECT_EQ(a & 0x80, 0x80) << "bit 7: complement of the data's bit 7";
    f->Write(0x5555, 0xAA);
    EXPECT_EQ(f->stats().ignoredWhileBusy, 1u);
    Clock::AdvanceUs(f->part().programUs);
    EXPECT_EQ(f->Read(0x100), 0x5A);
    ProgramByte(*f, 0x100, 0xF0);
    EXPECT_EQ(f->Read(0x100), 0x50);

    f->Write(0x5555, 0xAA);
    f->Write(0x2AAB, 0x55);  // a wrong cycle ends the sequence
    f->Write(0x5555, 0xA0);
    f->Write(0x200, 0x00);
    Clock::AdvanceUs(100);
    EXPECT_EQ(f->Read(0x200), 0xFF);
}

TEST_F(ParallelFlashTest, ChipAndSectorErase) {
    auto f = Open("parallel-bfd5");
    ProgramByte(*f, 0x0FFF, 0x00);
    ProgramByte(*f, 0x1000, 0x00);
    ProgramByte(*f, 0x1FFF, 0x00);
    ProgramByte(*f, 0x2000, 0x00);
    Unlock(*f, 0x80);
    f->Write(0x5555, 0xAA);
    f->Write(0x2AAA, 0x55);
    f->Write(0x1234, 0x30);
    EXPECT_TRUE(f->Busy());
    Clock::AdvanceUs(f->part().sectorEraseUs - 1);
    EXPECT_TRUE(f->Busy());
    Clock::AdvanceUs(1);
    EXPECT_EQ(f->Read(0x0FFF), 0x00);
    EXPECT_EQ(f->Read(0x1000), 0xFF);
    EXPECT_EQ(f->Read(0x1FFF), 0xFF);
    EXPECT_EQ(f->Read(0x2000), 0x00);

    Unlock(*f, 0x80);
    Unlock(*f, 0x10);
    EXPECT_EQ(f->Read(0) & 0x80, 0x00) << "bit 7 reads 0 during an erase";
    Clock::AdvanceUs(f->part().chipEraseUs);
    EXPECT_TRUE(Settled(*f));
    for (uint32_t a : {0x0FFFu, 0x2000u}) EXPECT_EQ(f->Read(a), 0xFF);
}

TEST_F(ParallelFlashTest, PageWriteLoadsOnePageAndErasesWhatWasNotLoaded) {
    auto f = Open("parallel-1fdc");  // 64-byte pages
    Unlock(*f, 0xA0);
    for (uint32_t i = 0; i < 64; ++i) f->Write(0x40 + i, 0x00);
    Clock::AdvanceUs(200);  // the load window closes
    EXPECT_TRUE(f->Busy());
    Clock::AdvanceUs(f->part().programUs);
    EXPECT_EQ(f->Read(0x40), 0x00);

    // A rewrite of part of the page: bytes not loaded become 0xFF; a byte of another page is
    // ignored; reading ends the load.
    Unlock(*f, 0xA0);
    f->Write(0x41, 0x11);
    f->Write(0x43, 0x33);
    f->Write(0x80, 0x00);
    Clock::AdvanceUs(50);
    while (!Settled(*f)) {
    }
    EXPECT_EQ(f->Read(0x40), 0xFF);
    EXPECT_EQ(f->Read(0x41), 0x11);
    EXPECT_EQ(f->Read(0x42), 0xFF);
    EXPECT_EQ(f->Read(0x43), 0x33);
    EXPECT_EQ(f->Read(0x80), 0xFF);
}

TEST_F(ParallelFlashTest, ProgramVerifyPulsesMustLastTheirTime) {
    auto f = Open("parallel-89bd");
    f->Write(0, 0x40);
    f->Write(0x10, 0x3C);
    Clock::AdvanceUs(20);
    f->Write(0, 0xC0);
    Clock::AdvanceUs(10);
    EXPECT_EQ(f->Read(0x10), 0x3C);

    f->Write(0, 0x40);
    f->Write(0x11, 0x00);
    Clock::AdvanceUs(2);
    f->Write(0, 0xC0);
    EXPECT_EQ(f->Read(0x11), 0xFF) << "a pulse too short programs nothing";
    EXPECT_EQ(f->stats().shortPulses, 1u);

    f->Write(0, 0x20);
    f->Write(0, 0x20);
    Clock::AdvanceUs(5000);
    f->Write(0x10, 0xA0);
    EXPECT_EQ(f->Read(0x10), 0x3C) << "5 ms erase pulse: not erased";
    f->Write(0, 0x20);
    f->Write(0, 0x20);
    Clock::AdvanceUs(20000);
    f->Write(0x10, 0xA0);
    Clock::AdvanceUs(10);
    EXPECT_EQ(f->Read(0x10), 0xFF);
    f->Write(0, 0x20);
    f->Write(0, 0x00);  // setup without confirm
    Clock::AdvanceUs(20000);
    f->Write(0, 0xFF);
    EXPECT_EQ(f->stats().erases, 1u);
}

TEST_F(ParallelFlashTest, Faults) {
    {
        auto f = Open("parallel-bfd4");
        ASSERT_TRUE(f->faults().Apply(FaultKind::kRefuseWriteEnable, 0, nullptr));
        Unlock(*f, 0xA0);
        f->Write(0, 0x00);
        Clock::AdvanceUs(100);
        EXPECT_EQ(f->Read(0), 0xFF);
        Unlock(*f, 0x90);
        EXPECT_EQ(f->Read(0), 0xBF) << "id reads still work";
    }
    {
        auto f = Open("parallel-1f03");
        ASSERT_TRUE(f->faults().Apply(FaultKind::kStuckBusy, 0, nullptr));
        Unlock(*f, 0xA0);
        f->Write(0, 0x00);
        Clock::AdvanceUs(10'000'000);
        EXPECT_FALSE(Settled(*f)) << "the toggle bit never stops";
    }
    {
        auto f = Open("parallel-31b4");
        ASSERT_TRUE(f->faults().Apply(FaultKind::kProgramNoEffect, 0, nullptr));
        f->Write(0, 0x40);
        f->Write(0x10, 0x00);
        Clock::AdvanceUs(20);
        f->Write(0, 0xC0);
        EXPECT_EQ(f->Read(0x10), 0xFF);
    }
    {
        auto f = Open("parallel-1f05");
        ASSERT_TRUE(f->faults().Apply(FaultKind::kPowerCut, 1, nullptr));
        ProgramByte(*f, 0, 0x00);
        Unlock(*f, 0xA0);
        f->Write(1, 0x00);
        Unlock(*f, 0xA0);
        f->Write(2, 0x00);
        EXPECT_EQ(f->Read(0), 0xFF) << "no power: the bus floats";
        auto again = ParallelFlash::Open(f->part(), dir_.file("parallel-1f05.bin"), nullptr);
        EXPECT_EQ(again->Read(0), 0x00);
        EXPECT_EQ(again->Read(1), 0xF0) << "half the bits";
        EXPECT_EQ(again->Read(2), 0xFF);
    }
}

}  // namespace
