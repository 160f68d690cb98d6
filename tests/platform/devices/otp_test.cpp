// The test adapter's OTP block, driven as the core's generic OTP access does: 32-bit words and
// lock bits through TA_OTP_*.
#include <gtest/gtest.h>

#include "tests/platform/devices/adapter_fixture.h"

namespace {

using sim::Clock;
using namespace sim::dev;

class OtpTest : public devtest::AdapterFixture {
  protected:
    void Build() {
        Memory("otp", {{"size", 64 * 4 + 32}});
        std::string error;
        dev_ = Create(&error);
        ASSERT_TRUE(dev_) << error;
    }
    // Runs one command; false when it ended with ERROR.
    bool Run(uint32_t op, uint32_t address, uint32_t data = 0) {
        Wr(ta::kOtpData, data);
        Wr(ta::kOtpCtl, otp::kStart | op << otp::kOpShift | address);
        EXPECT_TRUE(Poll(ta::kOtpCtl, otp::kStart, 0, 100, 10));
        return !(Rd(ta::kOtpCtl) & otp::kError);
    }
    uint32_t ReadWord(uint32_t w) {
        EXPECT_TRUE(Run(otp::kOpRead, w));
        return Rd(ta::kOtpData);
    }
    bool Locked(uint32_t block) {
        EXPECT_TRUE(Run(otp::kOpReadLock, block));
        return Rd(ta::kOtpData) & 1;
    }
};

TEST_F(OtpTest, ProgrammingOnlySetsBitsAndLocksAreForever) {
    Build();
    EXPECT_EQ(Rd(ta::kOtpInfo), 64u | 2u << 16 | 4u << 24);
    EXPECT_EQ(ReadWord(0), 0u);

    struct Step {
        uint32_t program;
        uint32_t after;
    } steps[] = {{0x00000001, 0x00000001},
                 {0x00000100, 0x00000101},
                 {0x00000000, 0x00000101},  // a zero clears nothing
                 {0xFFFF0000, 0xFFFF0101}};
    for (const auto& s : steps) {
        EXPECT_TRUE(Run(otp::kOpProgram, 3, s.program));
        EXPECT_EQ(ReadWord(3), s.after) << std::hex << s.program;
    }

    // Locking block 1 (words 2 and 3) refuses their programming, not their neighbours'.
    EXPECT_FALSE(Locked(1));
    EXPECT_TRUE(Run(otp::kOpLock, 1));
    EXPECT_TRUE(Locked(1));
    EXPECT_FALSE(Run(otp::kOpProgram, 2, 0x1));
    EXPECT_FALSE(Run(otp::kOpProgram, 3, 0x2));
    EXPECT_EQ(ReadWord(2), 0u);
    EXPECT_TRUE(Run(otp::kOpProgram, 4, 0x4));
    EXPECT_TRUE(Run(otp::kOpLock, 1)) << "locking again is harmless";

    // Out of range.
    EXPECT_FALSE(Run(otp::kOpRead, 64));
    EXPECT_FALSE(Run(otp::kOpLock, 32));

    // All of it is in the file and comes back in the next process.
    dev_.reset();
    Build();
    EXPECT_EQ(ReadWord(3), 0xFFFF0101u);
    EXPECT_EQ(ReadWord(4), 0x4u);
    EXPECT_TRUE(Locked(1));
    EXPECT_FALSE(Locked(0));
    EXPECT_EQ(File("otp").substr(12, 4), std::string("\x01\x01\xFF\xFF", 4));
    EXPECT_EQ(File("otp")[256 + 1], '\x01');
}

TEST_F(OtpTest, BusyAndFaults) {
    Build();
    // A program is busy for its 100 us; a START meanwhile is ignored.
    Wr(ta::kOtpData, 0x10);
    Wr(ta::kOtpCtl, otp::kStart | otp::kOpProgram << otp::kOpShift | 5);
    EXPECT_TRUE(Rd(ta::kOtpCtl) & otp::kStart);
    Wr(ta::kOtpCtl, otp::kStart | otp::kOpProgram << otp::kOpShift | 6);
    Clock::AdvanceUs(100);
    EXPECT_FALSE(Rd(ta::kOtpCtl) & otp::kStart);
    EXPECT_EQ(dev_->otp()->stats().ignored, 1u);
    EXPECT_EQ(dev_->otp()->Word(6), 0u);

    std::string error;
    ASSERT_TRUE(dev_->InjectFault("otp.power-cut=0", &error)) << error;
    EXPECT_TRUE(Run(otp::kOpProgram, 7, 0x12345678));
    EXPECT_EQ(dev_->otp()->Word(7), 0x5678u) << "the cut program set the low half only";
    EXPECT_EQ(ReadWord(5), 0xFFFFFFFFu) << "without power it reads all ones";
    EXPECT_TRUE(Run(otp::kOpProgram, 8, 0x1));
    EXPECT_EQ(dev_->otp()->Word(8), 0u);

    struct Case {
        const char* fault;
        bool busy;      // the command never finishes (else it ends with ERROR)
        uint32_t word;  // what the word holds afterwards
    } cases[] = {{"otp.refuse-command", false, 0},
                 {"otp.stuck-busy", true, 1},  // the program ran; its busy never ends
                 {"otp.interface-busy", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Reset();
        Build();
        ASSERT_TRUE(dev_->InjectFault(c.fault, &error)) << error;
        Wr(ta::kOtpData, 0x1);
        Wr(ta::kOtpCtl, otp::kStart | otp::kOpProgram << otp::kOpShift | 9);
        Clock::AdvanceUs(1'000'000);
        uint32_t ctl = Rd(ta::kOtpCtl);
        EXPECT_EQ((ctl & otp::kStart) != 0, c.busy);
        EXPECT_EQ((ctl & otp::kError) != 0, !c.busy);
        EXPECT_EQ(dev_->otp()->Word(9), c.word);
    }
    EXPECT_FALSE(dev_->InjectFault("otp.refuse-write-enable", &error));
    EXPECT_NE(error.find("no write enable"), std::string::npos) << error;
}

TEST_F(OtpTest, GeometryComesFromTheMemoryEntry) {
    Memory("otp", {{"words", 32}, {"words_per_lock", 4}, {"size", 32 * 4 + 8}});
    std::string error;
    dev_ = Create(&error);
    ASSERT_TRUE(dev_) << error;
    EXPECT_EQ(Rd(ta::kOtpInfo), 32u | 4u << 16 | 4u << 24);
    Reset();
    Memory("otp", {{"words", 30}, {"words_per_lock", 4}});
    EXPECT_FALSE(Create(&error, false));
    EXPECT_NE(error.find("is no OTP"), std::string::npos) << error;
    Memory("otp", {{"size", 100}});
    EXPECT_FALSE(Create(&error, false));
    EXPECT_NE(error.find("holds 288 bytes, not 100"), std::string::npos) << error;
}

}  // namespace
