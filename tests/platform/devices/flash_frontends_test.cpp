// The test adapter's flash and EEPROM front-ends, driven as the core's generic engines drive
// them: the software flash registers, the memory-mapped window (serial and parallel parts) and
// the EEPROM word access with its address aliasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "platform/sim/machine.h"
#include "tests/platform/devices/adapter_fixture.h"
#include "tests/platform/devices/spi_master.h"

namespace {

using sim::Clock;
using namespace sim::dev;

// ---------------------------------------------------------------- software flash registers

class SwFlashTest : public devtest::AdapterFixture {
  protected:
    // The size comes from the part table, so the description always matches the part; the name
    // must be a known one, since the lookup is dereferenced.
    void Build(const char* part = "mx-25l-family-1m", nlohmann::json frontend = "swflash") {
        Memory("flash",
               {{"part", part}, {"size", FindSpiFlashPart(part)->size}, {"frontend", frontend}});
        std::string error;
        dev_ = Create(&error);
        ASSERT_TRUE(dev_) << error;
    }
    // The engine's wait: bit 30 set with bit 29 clear, polled 1 us apart.
    bool Wait(int polls = 10'000'000) {
        // The default allows ten million polls, 10 s of virtual time, which is far more than the
        // 60 ms sector erase needs.
        return Poll(ta::kFlswCtl, flsw::kBusy | flsw::kDone, flsw::kDone, polls, 1);
    }
    // Opcode and address share one word, so this write also starts the command. Commands that use
    // a count therefore need kFlswCnt set beforehand. Acceptance is read back at once, without
    // waiting for the command to finish.
    bool Issue(uint32_t op, uint32_t address) {
        Wr(ta::kFlswCtl, op << flsw::kOpcodeShift | address);
        return Rd(ta::kFlswCtl) & flsw::kAccepted;
    }
    // Burst write in chunks of 64 words, the tail bytes through single writes.
    bool Write(uint32_t offset, const std::vector<uint8_t>& data) {
        if (!Wait()) return false;
        const uint32_t words = static_cast<uint32_t>(data.size() / 4);
        uint32_t address = offset;
        for (uint32_t w = 0; w < words;) {
            uint32_t chunk = std::min<uint32_t>(64, words - w);
            // The count register is in bytes, hence four per word, and it covers the whole chunk
            // that the next command starts.
            Wr(ta::kFlswCnt, 4 * chunk);
            if (!Issue(flsw::kOpWrite, address)) return false;
            // The interface is busy while it takes the command, so the first data word has to wait
            // for it; after that each word is followed by its own wait.
            Wait();
            for (uint32_t i = 0; i < chunk; ++i, ++w) {
                uint32_t v = 0;
                std::memcpy(&v, &data[4 * w], 4);
                Wr(ta::kFlswData, v);
                // The address is not rewritten within a command; it is kept up to date here so
                // that the next chunk's command starts where this one stopped.
                address += 4;
                if (!Wait()) return false;
            }
        }
        // One to three bytes may be left after the last whole word. Each gets its own command with
        // count 1, at its position counted from the original offset.
        for (size_t i = 4 * words; i < data.size(); ++i) {
            Wr(ta::kFlswCnt, 1);
            if (!Issue(flsw::kOpWrite, offset + static_cast<uint32_t>(i))) return false;
            Wait();
            Wr(ta::kFlswData, data[i]);
            if (!Wait()) return false;
        }
        return true;
    }
    // Burst read in chunks of 1023 words.
    std::vector<uint8_t> Read(uint32_t offset, uint32_t length) {
        // On a refusal or timeout the bytes gathered so far are returned, so a caller comparing
        // with the expected data sees a short vector.
        std::vector<uint8_t> out;
        if (!Wait()) return out;
        for (uint32_t done = 0; done < length;) {
            // 1023 words are 4092 bytes, the largest multiple of four that fits the 12-bit count
            // field.
            uint32_t chunk = std::min<uint32_t>(1023 * 4, length - done);
            Wr(ta::kFlswCnt, chunk);
            if (!Issue(flsw::kOpRead, offset + done)) return out;
            for (uint32_t i = 0; i < chunk; i += 4) {
                if (!Wait()) return out;
                uint32_t v = Rd(ta::kFlswData);
                // The lowest byte of the data word is the first in flash. The second condition
                // drops the unused bytes of the last word: for 302 bytes, the word at i = 300
                // gives two.
                for (uint32_t b = 0; b < 4 && i + b < chunk; ++b)
                    out.push_back(static_cast<uint8_t>(v >> (8 * b)));
            }
            done += chunk;
        }
        return out;
    }
};

TEST_F(SwFlashTest, BurstsAndSingleAccessesAsTheEngineDrivesThem) {
    Build();
    EXPECT_EQ(Rd(ta::kFlash) & ta::kPres, 0u) << "no bit-banged lines on this flash";
    ASSERT_EQ(Read(0, 4), (std::vector<uint8_t>{'T', 'A', 'F', 'L'}));
    EXPECT_TRUE(Rd(ta::kFlswCtl) & flsw::kComplete);

    // 302 bytes from 0x10F0: across a page boundary, with a two-byte tail.
    std::vector<uint8_t> data(302);
    // The values run from 1 to 255, wrap to 0 and go on, so neighbouring bytes differ and a
    // shifted or wrapped page would show.
    std::iota(data.begin(), data.end(), uint8_t{1});
    ASSERT_TRUE(Write(0x10F0, data));
    EXPECT_EQ(Read(0x10F0, 300), std::vector<uint8_t>(data.begin(), data.begin() + 300));
    EXPECT_EQ(File("flash").substr(0x10F0, data.size()), std::string(data.begin(), data.end()));
    // One page program per page touched by a command, none that wraps inside a page.
    EXPECT_EQ(dev_->flash()->stats().programs, dev_->swflash()->stats().programs);
    // 302 bytes are 75 words and two bytes. Commands of 64 and 11 words each cross one page
    // boundary, and the two tail bytes are commands of their own: 2 + 2 + 1 + 1 programs.
    EXPECT_EQ(dev_->swflash()->stats().programs, 6u)
        << "0x10F0-0x10FF, 0x1100-0x11EF | 0x11F0-0x11FF, 0x1200-0x121B | two tail bytes";

    // Programs only clear bits; a single 16-bit read gives the low bytes of the data word.
    ASSERT_TRUE(Write(0x10F0, {0xF0, 0x0F}));
    Wr(ta::kFlswCnt, 2);
    ASSERT_TRUE(Issue(flsw::kOpRead, 0x10F0));
    Wait();
    EXPECT_EQ(Rd(ta::kFlswData), uint32_t{(0x02 & 0x0F) << 8 | (0x01 & 0xF0)});
    EXPECT_EQ(dev_->swflash()->stats().dataIgnored, 0u);
    EXPECT_EQ(dev_->swflash()->stats().unowned, dev_->swflash()->stats().programs)
        << "nobody took TA_FLASH_OWN";

    // With ownership held, nothing is counted as unowned.
    Wr(ta::kFlashOwn, ta::kOwnReq);
    ASSERT_EQ(Rd(ta::kFlashOwn), ta::kOwnReq | ta::kOwnGnt);
    uint64_t unowned = dev_->swflash()->stats().unowned;
    ASSERT_TRUE(Write(0x2000, {1, 2, 3, 4}));
    EXPECT_EQ(dev_->swflash()->stats().unowned, unowned);
}

// A whole-word read of the control register, which a polling engine makes millions of times,
// shows what the register file's byte reads show, in every state of a command.
TEST_F(SwFlashTest, TheControlRegisterReadsAlikeByWordAndByByte) {
    Build();
    // Puts the four byte reads back together with the lowest address in the low bits, compares
    // them with one word read, and returns the value so that the caller can also check the state
    // bits.
    auto same = [&](const char* state) {
        uint32_t bytes = 0;
        for (unsigned b = 0; b < 4; ++b)
            bytes |= (dev_->MemRead(0, ta::kFlswCtl + b, 1) & 0xFF) << (8 * b);
        EXPECT_EQ(dev_->MemRead(0, ta::kFlswCtl, 4), bytes) << state;
        return bytes;
    };
    EXPECT_EQ(same("idle") & flsw::kDone, flsw::kDone);
    // Eight bytes make two data words, so the states can be told apart: the first word is merely
    // taken, while the second completes the count and starts the program.
    Wr(ta::kFlswCnt, 8);
    ASSERT_TRUE(Issue(flsw::kOpWrite, 0x5000));
    EXPECT_EQ(same("taking the command") & flsw::kBusy, flsw::kBusy);
    ASSERT_TRUE(Wait());
    same("waiting for data");
    Wr(ta::kFlswData, 0);
    EXPECT_EQ(same("taking a word") & flsw::kBusy, flsw::kBusy);
    ASSERT_TRUE(Wait());
    Wr(ta::kFlswData, 0);
    EXPECT_EQ(same("programming") & flsw::kBusy, flsw::kBusy);
    ASSERT_TRUE(Wait());
    EXPECT_EQ(same("complete") & flsw::kComplete, flsw::kComplete);
    // An unknown opcode clears the accepted bit that the finished command had left set.
    Wr(ta::kFlswCtl, 0xF << flsw::kOpcodeShift);
    EXPECT_EQ(same("refused") & flsw::kAccepted, 0u);
    std::string error;
    ASSERT_TRUE(dev_->InjectFault("flash.interface-busy", &error)) << error;
    EXPECT_EQ(same("busy by the fault") & (flsw::kBusy | flsw::kDone), flsw::kBusy);
}

TEST_F(SwFlashTest, EraseWaitsForThePart) {
    Build();
    ASSERT_TRUE(Write(0x3000, {0, 0, 0, 0}));
    ASSERT_TRUE(Write(0x4000, {0, 0, 0, 0}));
    const uint64_t start = Clock::NowNs();
    // The address is the last byte of the 0x3000 sector. The whole sector holding it is erased,
    // and the zeros at 0x4000 must survive.
    ASSERT_TRUE(Issue(flsw::kOpErase, 0x3FFF));
    EXPECT_TRUE(Rd(ta::kFlswCtl) & flsw::kBusy);
    ASSERT_TRUE(Wait());
    const uint64_t took = Clock::NowNs() - start;
    EXPECT_GE(took, 60'000'000u) << "the part's 4 KiB erase time";
    // The lower bound shows that busy is not cleared early; the upper one allows less than 1 ms
    // for the interface and the polling.
    EXPECT_LT(took, 61'000'000u);
    EXPECT_TRUE(Rd(ta::kFlswCtl) & flsw::kComplete);
    EXPECT_EQ(File("flash").substr(0x3000, 4), std::string(4, '\xFF'));
    EXPECT_EQ(File("flash").substr(0x4000, 4), std::string(4, '\0')) << "one sector only";
}

TEST_F(SwFlashTest, RefusedCommandsChangeNothing) {
    // The two range cases sit just over the 1 MiB end: 0xFFFFC + 8 is 0x100004, and 0x100000 is
    // the first address outside. A count of 4096 has its only set bit above the 12-bit field,
    // which leaves 0.
    struct Case {
        const char* what;
        uint32_t count;
        uint32_t op;
        uint32_t address;
    } cases[] = {
        {"count 0", 0, flsw::kOpWrite, 0},
        {"count 4096 (the field holds 12 bits)", 4096, flsw::kOpWrite, 0},
        {"past the end", 8, flsw::kOpWrite, 0xFFFFC},
        {"erase past the end", 4, flsw::kOpErase, 0x100000},
        {"unknown opcode", 4, 3, 0},
    };
    Build();
    for (const auto& c : cases) {
        ASSERT_TRUE(Wait());
        Wr(ta::kFlswCnt, c.count);
        EXPECT_FALSE(Issue(c.op, c.address)) << c.what;
        // Data written after a refusal must be dropped and must not start a program; the interface
        // then has to report ready again for the next case.
        Wr(ta::kFlswData, 0);
        ASSERT_TRUE(Wait()) << c.what;
    }
    EXPECT_EQ(dev_->flash()->stats().programs + dev_->flash()->stats().erases, 0u);

    // A command while the interface is busy is not accepted; the running one goes on.
    ASSERT_TRUE(Issue(flsw::kOpErase, 0));
    Wr(ta::kFlswCnt, 4);
    // The refused read must not disturb the erase, which is why the erase count is checked only
    // after the wait.
    EXPECT_FALSE(Issue(flsw::kOpRead, 0));
    ASSERT_TRUE(Wait());
    EXPECT_EQ(dev_->flash()->stats().erases, 1u);

    std::string error;
    ASSERT_TRUE(dev_->InjectFault("flash.refuse-command", &error)) << error;
    EXPECT_FALSE(Issue(flsw::kOpErase, 0x1000));
    EXPECT_EQ(dev_->flash()->stats().erases, 1u);
}

TEST_F(SwFlashTest, BusyThatNeverClears) {
    // The interface fault shows at once, whereas the stuck part looks ready until an operation
    // reaches it, so the second case first issues an erase.
    struct Case {
        const char* fault;
        bool busyBeforeAnyCommand;
    } cases[] = {{"flash.interface-busy", true}, {"flash.stuck-busy", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Reset();
        Build();
        std::string error;
        ASSERT_TRUE(dev_->InjectFault(c.fault, &error)) << error;
        EXPECT_EQ(Wait(100), !c.busyBeforeAnyCommand);
        if (!c.busyBeforeAnyCommand) Issue(flsw::kOpErase, 0);
        // 100 s is far beyond the erase time, so a busy bit still set cannot be a slow erase.
        Clock::AdvanceUs(100'000'000);
        EXPECT_FALSE(Wait(1000));
    }
}

// The registers program pages, which this part cannot do, so the adapter must be refused at
// creation and not fail at the first write.
TEST_F(SwFlashTest, OnlyPageProgramPartsSitBehindTheRegisters) {
    Memory("flash", {{"part", "sst-25vf080b"}, {"size", 1 << 20}, {"frontend", "swflash"}});
    std::string error;
    EXPECT_FALSE(Create(&error));
    EXPECT_NE(error.find("programs by automatic address increment"), std::string::npos) << error;
}

// ------------------------------------------------------------------------- flash window

class WindowTest : public devtest::AdapterFixture {
  protected:
    uint8_t WinRead8(uint32_t offset) {
        return static_cast<uint8_t>(dev_->MemRead(bar_, base_ + offset, 1));
    }
    void WinWrite8(uint32_t offset, uint8_t v) { dev_->MemWrite(bar_, base_ + offset, 1, v); }
    // Writes the whole register, so turning the enable off puts zero in it.
    void WriteEnable(bool on) { Wr(ta::kFlashWin, on ? ta::kWinWe : 0); }
    // The core's window programming of one byte: up to 25 tries of write enable, write,
    // 20 us, write disable, read back.
    bool ProgramByte(uint32_t offset, uint8_t v) {
        // A byte that needs a cleared bit set again can never match, so such a call uses up all 25
        // tries and returns false.
        for (int t = 0; t < 25; ++t) {
            WriteEnable(true);
            WinWrite8(offset, v);
            Clock::AdvanceUs(20);
            WriteEnable(false);
            if (WinRead8(offset) == v) return true;
            Clock::AdvanceUs(100);
        }
        return false;
    }
    // Where the window lies. The defaults suit a window in BAR0; a test with the window in BAR1
    // sets bar_ to 1 and base_ to 0 before using the helpers.
    int bar_ = 0;
    uint32_t base_ = ta::kWindowBase;
};

TEST_F(WindowTest, SerialWindowReadsAndProgramsByteWise) {
    Memory("flash", {{"part", "mx-25l-family-1m"},
                     {"size", 1 << 20},
                     {"frontend", nlohmann::json::array({"bitbang", "window"})}});
    std::string error;
    dev_ = Create(&error);
    ASSERT_TRUE(dev_) << error;
    // The size field gives the bytes visible through the BAR, not the size of the part.
    EXPECT_EQ(Rd(ta::kFlashWin), ta::kWinPres | 0x10000u) << "64 KiB of a 1 MiB part in BAR0";
    // The first flash byte, 'T' (0x54), lands in the low bits, and the two-byte read at offset 2
    // gives 'F' and 'L' as 0x4C46.
    EXPECT_EQ(dev_->MemRead(0, base_, 4), 0x4C464154u) << "TAFL, little-endian";
    EXPECT_EQ(dev_->MemRead(0, base_ + 2, 2), 0x4C46u);

    // Without write enable a write goes nowhere.
    WinWrite8(0x100, 0x00);
    EXPECT_EQ(WinRead8(0x100), 0xFF);
    EXPECT_EQ(dev_->window()->stats().notEnabled, 1u);

    // The byte programs within the engine's first try, although the part is busy for longer
    // than the 20 us: the read-back stalls until the program has finished.
    const uint64_t oneByteNs =
        uint64_t{FindSpiFlashPart("mx-25l-family-1m")->PageProgramUs(1)} * 1000;
    // Without this the stall would go untested: a program shorter than the 20 us pause would be
    // over before the read-back.
    ASSERT_GT(oneByteNs, 20'000u);
    const uint64_t start = Clock::NowNs();
    EXPECT_TRUE(ProgramByte(0x100, 0x5A));
    EXPECT_GE(Clock::NowNs() - start, oneByteNs) << "the part's program time";
    EXPECT_EQ(dev_->window()->stats().programs, 1u);
    EXPECT_EQ(dev_->window()->stats().unowned, 1u);
    // 0x5A & 0xA5 is 0x00, so the first try clears the byte and no later one can bring it to 0xA5.
    EXPECT_FALSE(ProgramByte(0x100, 0xA5)) << "a program cannot set bits";
    EXPECT_EQ(WinRead8(0x100), 0x00);
    EXPECT_EQ(File("flash")[0x100], '\0');

    // While software owns the bit-banged lines, the window cannot reach the part.
    Wr(ta::kFlash, ta::kReq | ta::kCs);
    ASSERT_TRUE(Rd(ta::kFlash) & ta::kGnt);
    EXPECT_EQ(dev_->MemRead(0, base_, 4), 0xFFFFFFFFu);
    EXPECT_GT(dev_->window()->stats().blocked, 0u);
    // Dropping the request gives the part back to the window, which the next step needs.
    Wr(ta::kFlash, ta::kCs);

    // A part busy beyond the bus's patience answers all ones.
    ASSERT_TRUE(dev_->InjectFault("flash.stuck-busy", &error)) << error;
    WriteEnable(true);
    WinWrite8(0x200, 0x00);
    // The write starts a program that never ends, so the read-back gives up and is counted once.
    // The stall in the earlier ProgramByte ended in time and left this counter at zero.
    EXPECT_EQ(WinRead8(0x200), 0xFF);
    EXPECT_EQ(dev_->window()->stats().timeouts, 1u);
}

TEST_F(WindowTest, WindowInBar1AndAPartThatRepeatsInIt) {
    // The BAR is twice the size of the 64 KiB part, so window offsets 0x10000 apart reach the same
    // byte: a program at 0x10100 reads back at 0x100.
    function_["bars"].push_back({{"index", 1}, {"kind", "mem32"}, {"size", "0x20000"}});
    Memory(
        "flash",
        {{"part", "atmel-25f512"}, {"size", 0x10000}, {"frontend", "window"}, {"window_bar", 1}});
    std::string error;
    dev_ = Create(&error);
    ASSERT_TRUE(dev_) << error;
    bar_ = 1;
    base_ = 0;
    EXPECT_EQ(Rd(ta::kFlashWin), ta::kWinPres | ta::kWinBar1 | 0x10000u);
    EXPECT_EQ(dev_->MemRead(1, 0x10000, 4), dev_->MemRead(1, 0, 4)) << "64 KiB part, 128 KiB BAR";
    EXPECT_EQ(dev_->MemRead(0, ta::kWindowBase, 4), 0xFFFFFFFFu) << "nothing in BAR0";
    EXPECT_TRUE(ProgramByte(0x10100, 0x12));
    EXPECT_EQ(WinRead8(0x100), 0x12);

    // The flash description still asks for BAR1, so taking the BAR away makes the next creation
    // fail.
    function_["bars"].erase(1);
    EXPECT_FALSE(Create(&error));
    EXPECT_NE(error.find("needs a memory BAR1"), std::string::npos) << error;
}

TEST_F(WindowTest, ParallelFlashSpeaksItsCommandSetThroughTheWindow) {
    struct Case {
        const char* part;
        uint16_t id;
        uint32_t size;
    } cases[] = {{"parallel-1fdc", 0x1FDC, 0x8000}, {"parallel-bfd5", 0xBFD5, 0x20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        Reset();
        function_["bars"].push_back({{"index", 1}, {"kind", "mem32"}, {"size", c.size}});
        Memory("parallel_flash", {{"part", c.part}, {"size", c.size}, {"window_bar", 1}});
        std::string error;
        dev_ = Create(&error);
        ASSERT_TRUE(dev_) << error;
        bar_ = 1;
        base_ = 0;
        // The size field is masked out because the two parts differ in size; the remaining bits
        // must match exactly.
        EXPECT_EQ(Rd(ta::kFlashWin) & ~ta::kWinSizeMask,
                  ta::kWinPres | ta::kWinParallel | ta::kWinBar1);
        // The JEDEC sequence: two unlock writes, then 0x90 for ID mode, where address 0 gives the
        // maker and address 1 the device. The same unlock with 0xF0 returns the part to array
        // reads, so the next call starts from a known state.
        auto id = [&] {
            WinWrite8(0x5555, 0xAA);
            WinWrite8(0x2AAA, 0x55);
            WinWrite8(0x5555, 0x90);
            uint16_t v = static_cast<uint16_t>(WinRead8(0) << 8 | WinRead8(1));
            WinWrite8(0x5555, 0xAA);
            WinWrite8(0x2AAA, 0x55);
            WinWrite8(0x5555, 0xF0);
            return v;
        };
        // The reads still work and return the image's first two bytes, 'T' and 'A', which make
        // 0x5441.
        EXPECT_EQ(id(), 0x5441) << "writes disabled: the cycles never reach the part";
        WriteEnable(true);
        EXPECT_EQ(id(), c.id);
        WriteEnable(false);
    }
}

// ------------------------------------------------------------------ EEPROM word access

class EepromWordTest : public devtest::AdapterFixture {
  protected:
    void Build(const char* part, uint32_t bytes) {
        Memory("eeprom", {{"part", part}, {"size", bytes}});
        std::string error;
        dev_ = Create(&error);
        ASSERT_TRUE(dev_) << error;
    }
    // START clears itself when the access ends; 2000 polls of 10 us allow 20 ms of virtual time,
    // enough for a write cycle.
    bool Done() { return Poll(ta::kEeCtl, eeword::kStart, 0, 2000, 10); }
    uint16_t ReadWord(uint32_t w) {
        Wr(ta::kEeCtl, eeword::kStart | w);
        EXPECT_TRUE(Done());
        return static_cast<uint16_t>(Rd(ta::kEeData));
    }
    bool WriteWord(uint32_t w, uint16_t v) {
        // The data has to be in place first, because the control write below starts the access. A
        // timeout and a set error bit both count as failure.
        Wr(ta::kEeData, v);
        Wr(ta::kEeCtl, eeword::kStart | eeword::kWrite | w);
        return Done() && !(Rd(ta::kEeCtl) & eeword::kError);
    }
    // The core's size detection: a probe at candidate - 1, looked for at every halving.
    uint32_t DetectSize() {
        // Sizes here are in words. On a 256-word part, word 0x7FFF aliases to 0xFF, so the pattern
        // is seen at every halving down to probe 256. Probe 128 reads word 0x7F, finds something
        // else, and gives 2 * 128 = 256. This needs that word not to hold 0xA5A5 already.
        uint32_t size = 0;
        for (uint32_t candidate = 0x8000;;) {
            size = candidate;
            uint16_t saved = ReadWord(candidate - 1);
            WriteWord(candidate - 1, 0xA5A5);
            for (uint32_t probe = candidate; probe >= 32; probe /= 2) {
                if (ReadWord(probe - 1) != 0xA5A5) {
                    size = 2 * probe;
                    break;
                }
            }
            // Aliasing makes size - 1 the same cell as candidate - 1, so this undoes the probe
            // write.
            WriteWord(size - 1, saved);
            // If the pattern is missing even at candidate - 1, size becomes twice the candidate
            // and the search goes on with half of it, as long as that half is above 64 words.
            if (size <= candidate || candidate / 2 <= 64) break;
            candidate /= 2;
        }
        return size;
    }
};

TEST_F(EepromWordTest, SizeDetectionByAliasingFindsTheRealSize) {
    struct Case {
        const char* part;
        uint32_t bytes;
    } cases[] = {{"93c66", 512}, {"93c86", 2048}, {"25128", 16384}, {"25040", 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        Reset();
        Build(c.part, c.bytes);
        const std::string before = File("eeprom");
        EXPECT_EQ(ReadWord(0), 0x7A02) << "the MAC of the image";
        // The part is described in bytes but detected in words, hence the half.
        EXPECT_EQ(DetectSize(), c.bytes / 2);
        EXPECT_EQ(File("eeprom"), before) << "the probed word is put back";
        ASSERT_TRUE(WriteWord(5, 0x1234));
        // One full part size above word 5 the address wraps back to word 5. In the file that word
        // is at byte 10, low byte first.
        EXPECT_EQ(ReadWord(5 + c.bytes / 2), 0x1234);
        EXPECT_EQ(File("eeprom").substr(10, 2), "\x34\x12");
    }
}

TEST_F(EepromWordTest, ErrorsAndBusyOnTheVirtualClock) {
    Build("93c66", 512);
    // A write is busy for the part's write cycle; a START meanwhile is ignored.
    Wr(ta::kEeData, 0xBEEF);
    Wr(ta::kEeCtl, eeword::kStart | eeword::kWrite | 0x40);
    EXPECT_TRUE(Rd(ta::kEeCtl) & eeword::kStart);
    // The second START must be dropped and not queued: it is counted as ignored, and the first
    // write still finishes with its own address and data.
    Wr(ta::kEeCtl, eeword::kStart | 0x41);
    EXPECT_TRUE(Done());
    EXPECT_EQ(dev_->eepromWords()->stats().ignored, 1u);
    EXPECT_EQ(ReadWord(0x40), 0xBEEF);
    EXPECT_FALSE(dev_->microwire()->writeEnabled()) << "the part is left write-disabled";

    // While software holds the bit-banged lines the access refuses.
    Wr(ta::kEeprom, ta::kReq);
    Wr(ta::kEeCtl, eeword::kStart | 0x40);
    // The refusal shows at once: the error bit is set and START is already clear, so there is
    // nothing to wait for.
    EXPECT_EQ(Rd(ta::kEeCtl) & (eeword::kStart | eeword::kError), eeword::kError);
    Wr(ta::kEeprom, 0);

    std::string error;
    ASSERT_TRUE(dev_->InjectFault("eeprom.refuse-command", &error)) << error;
    EXPECT_FALSE(WriteWord(0x40, 0x0000));
    ASSERT_TRUE(dev_->InjectFault("eeprom.interface-busy", &error)) << error;
    Wr(ta::kEeCtl, eeword::kStart | 0x40);
    Clock::AdvanceUs(10'000'000);
    EXPECT_TRUE(Rd(ta::kEeCtl) & eeword::kStart);
    // Word 0x40 is at byte 0x80. It still holds 0xBEEF, low byte first, so the refused write of
    // zero never reached the part.
    EXPECT_EQ(File("eeprom").substr(0x80, 2), "\xEF\xBE");
}

// --------------------------------------------------------------- in a simulated machine

class DescriptionTest : public devtest::AdapterFixture {};

TEST_F(DescriptionTest, BadFrontEndAndPhyDescriptionsAreRefused) {
    const nlohmann::json flash = {{"part", "mx-25l-family-1m"}, {"size", 1 << 20}};
    const nlohmann::json phyFlash = {{"part", "mx-25l-family-512k"}, {"size", 0x80000}};
    // Each case edits the fixture's fresh description and names a piece of the message it must
    // cause, so a refusal for some other reason fails the test.
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        const char* says;
    } cases[] = {
        {"unknown front-end",
         [&](auto& f) {
             f["memories"]["flash"] = flash;
             f["memories"]["flash"]["frontend"] = "spi";
         },
         "frontend must be"},
        {"empty front-end list",
         [&](auto& f) {
             f["memories"]["flash"] = flash;
             f["memories"]["flash"]["frontend"] = nlohmann::json::array();
         },
         "frontend must be"},
        {"two memories in the window",
         [&](auto& f) {
             f["memories"]["flash"] = flash;
             f["memories"]["flash"]["frontend"] = "window";
             f["memories"]["parallel_flash"] = {{"part", "parallel-1fdc"}, {"size", 0x8000}};
         },
         "both want the flash window"},
        {"window_bar out of range",
         [&](auto& f) {
             f["memories"]["parallel_flash"] = {{"part", "parallel-1fdc"}, {"window_bar", 2}};
         },
         "window_bar: must be a number from 0 to 1"},
        {"dataflash of a third size",
         [&](auto& f) {
             // 0x80001 is 524289, one byte over 512 KiB, and the message has to print it in
             // decimal.
             f["memories"]["phy_flash"] = {{"part", kDataFlashPartName}, {"size", 0x80001}};
         },
         "(256-byte pages), not 524289"},
        {"PHY params without the PHY",
         [&](auto& f) {
             f["params"]["phy_eeprom"] = {{"i2c_address", 0xBE}};
         },
         "there is no memory phy_eeprom"},
        {"two PHYs at one MDIO address",
         [&](auto& f) {
             f["memories"]["phy_flash"] = phyFlash;
             f["memories"]["phy_eeprom"] = {{"size", 65536}};
             // phy_flash is given no address here, so the clash shows that it sits at MDIO address
             // 0 by default.
             f["params"]["phy_eeprom"] = {{"mdio_address", 0}};
         },
         "share MDIO address 0"},
        {"odd I2C address",
         [&](auto& f) {
             f["memories"]["phy_eeprom"] = {{"size", 65536}};
             f["params"]["phy_eeprom"] = {{"i2c_address", "0xBF"}};
         },
         "bit 0 clear"},
        {"NVR PHY off MDIO",
         [&](auto& f) {
             f["memories"]["phy_flash"] = phyFlash;
             f["params"]["phy_flash"] = {{"mdio_address", "none"}};
         },
         "reached over MDIO only"},
        {"a fault the memory does not take",
         [&](auto& f) {
             // No frontend is named, so the flash comes without the software registers, the
             // interface that this fault would act on.
             f["memories"]["flash"] = flash;
             f["faults"] = {"flash.interface-busy"};
         },
         "no command interface (the software flash registers, frontend swflash)"},
    };
    for (const auto& c : cases) {
        // Drops the previous case's edits; otherwise an earlier mistake could cause the refusal.
        Reset();
        c.change(function_);
        std::string error;
        EXPECT_FALSE(Create(&error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST(TestAdapterMachine, EveryFrontEndFromOneDescription) {
    // This test has no fixture, so it sets the shared virtual clock back itself.
    Clock::ResetForTests();
    sim::RegisterBuiltinModels();
    const sim::ModelInfo* info = sim::FindModel("test-adapter");
    ASSERT_TRUE(info);
    nlohmann::json f = info->example();
    f["location"] = "0000:03:00.0";
    // At 1 MiB the BAR shows the whole flash, which is why the window register reports 0x100000
    // below.
    f["bars"].push_back({{"index", 1}, {"kind", "mem32"}, {"size", "0x100000"}});
    f["memories"]["flash"]["frontend"] = {"bitbang", "swflash", "window"};
    f["memories"]["flash"]["window_bar"] = 1;
    f["memories"]["otp"] = {{"size", 288}};
    f["memories"]["phy_flash"] = {{"part", "mx-25l-family-512k"}, {"size", "0x80000"}};
    f["memories"]["phy_eeprom"] = {{"size", 65536}};
    f["params"]["phy_flash"] = {{"firmware_version", "0x0207"}};
    testsupport::TempDir dir;
    // spec refers into f, so the file names land in the description itself. The loop has to run
    // before the machine is created from f, and the relative names go with the directory passed to
    // Create.
    for (auto& [name, spec] : f["memories"].items()) {
        std::vector<uint8_t> image;
        std::string why;
        ASSERT_TRUE(info->makeImage(name, f, &image, &why)) << name << ": " << why;
        spec["file"] = name + ".bin";
        ASSERT_TRUE(testsupport::WriteFile(dir.file(name + ".bin"),
                                           std::string(image.begin(), image.end())));
    }
    std::string error;
    auto m = sim::Machine::Create({{"functions", {f}}}, dir.path(), &error);
    ASSERT_TRUE(m) << error;
    // The BAR addresses are taken from the machine's own description, so the test does not depend
    // on where they are placed.
    const auto& bars = m->description().functions[0].bars;
    const uint64_t bar0 = bars[0].address, bar1 = bars[1].address;

    EXPECT_EQ(m->PhysRead(bar0 + ta::kId, 4), ta::kIdValue);
    EXPECT_EQ(m->PhysRead(bar0 + ta::kFlash, 4) & ta::kPres, ta::kPres);
    EXPECT_EQ(m->PhysRead(bar0 + ta::kFlashWin, 4), ta::kWinPres | ta::kWinBar1 | 0x100000u);
    EXPECT_EQ(m->PhysRead(bar1, 4), 0x4C464154u) << "TAFL through the window";
    EXPECT_EQ(m->PhysRead(bar0 + ta::kFlswCtl, 4), flsw::kDone);
    EXPECT_EQ(m->PhysRead(bar0 + ta::kOtpInfo, 4), 64u | 2u << 16 | 4u << 24);

    // The NVR PHY's firmware version over MDIO: device 30, register 0x20 at address 0.
    m->PhysWrite(bar0 + ta::kMdioCmd, 4, mdio::kStart | 30u << mdio::kDeviceShift | 0x20);
    // The command runs on the virtual clock, so time must be moved on before START can read as
    // clear and the data as valid.
    Clock::AdvanceUs(100);
    EXPECT_EQ(m->PhysRead(bar0 + ta::kMdioCmd, 4) & mdio::kStart, 0u);
    EXPECT_EQ(m->PhysRead(bar0 + ta::kMdioData, 4), 0x0207u);
    // The EEPROM PHY's chip id over I2C.
    m->PhysWrite(bar0 + ta::kI2cCmd, 4, i2c::kStart | 0xBEu << i2c::kAddressShift);
    Clock::AdvanceUs(200);
    EXPECT_EQ(m->PhysRead(bar0 + ta::kI2cData, 4), 0x03E5u);
}

}  // namespace
