/*
 * Runs simulated SPI flash parts through the commands a master would send and checks memory,
 * status bits, statistics and timing. Each part keeps its contents in a file in a temporary
 * directory, so reopening that file brings the same memory back. Time comes from the static
 * simulated Clock: a program or erase leaves the part busy until the test advances it. Most tests
 * send whole commands through Cmd, and some drive the chip select, clock and data lines through
 * SpiBitSerial. The two randomized tests feed equal commands to a pair of parts by different
 * routes and compare them after each one.
 */
#include "platform/sim/devices/spi_flash.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/sim/clock.h"
#include "tests/platform/devices/spi_master.h"
#include "tests/support/temp_root.h"

namespace {

using sim::Clock;
using namespace sim::dev;

// Builds the four-byte header of an addressed command: opcode, then a 24-bit address with its high
// byte first. Addr(0x03, 0x1F8) gives 03 00 01 F8, and bits 24 and up of the address are dropped.
std::vector<uint8_t> Addr(uint8_t op, uint32_t a) {
    return {op, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
            static_cast<uint8_t>(a)};
}

// Commands of a controller-style front-end.
struct Cmd {
    // Held by reference, so the part must outlive the Cmd.
    SpiFlash& f;
    uint8_t Status() { return SpiTransfer(f, {0x05}, 1)[0]; }
    void WriteEnable() { SpiTransfer(f, {0x06}); }
    std::vector<uint8_t> Read(uint32_t a, size_t n) { return SpiTransfer(f, Addr(0x03, a), n); }
    uint8_t Byte(uint32_t a) { return Read(a, 1)[0]; }
    // Waits for the part in steps, as an engine polling the status would.
    void Settle() {
        // The loop is bounded so that a part stuck busy cannot hang the test: 2,000,000 steps of
        // 100 us are 200 simulated seconds. An idle part returns at once and leaves the clock
        // alone.
        for (int i = 0; i < 2'000'000 && (f.Busy()); ++i) Clock::AdvanceUs(100);
    }
    void WriteStatus(uint8_t v) {
        if (f.part().protect == SpiProtectScheme::kNone) return;  // no status write
        // Parts with ewsr get their status write enabled by 0x50, the others by the ordinary write
        // enable. Either one has to come directly before the 0x01 command.
        if (f.part().ewsr)
            SpiTransfer(f, {0x50});
        else
            WriteEnable();
        SpiTransfer(f, {0x01, v});
        Settle();
    }
    // Programs bytes with the part's own scheme (page program, or byte program on SST parts).
    void Program(uint32_t a, const std::vector<uint8_t>& data, bool enable = true) {
        // Page parts take all the bytes in one command, so a run past the page end wraps inside
        // the page. Passing enable = false leaves the latch as the caller set it, which lets a
        // test show what happens without it.
        if (f.part().program == SpiProgramScheme::kPage) {
            if (enable) WriteEnable();
            std::vector<uint8_t> tx = Addr(0x02, a);
            tx.insert(tx.end(), data.begin(), data.end());
            SpiTransfer(f, tx);
            Settle();
            return;
        }
        // These parts get a separate command per byte, each with its own address and write enable,
        // because the latch drops after every program. Settle comes before the next byte since a
        // busy part would ignore it.
        for (size_t i = 0; i < data.size(); ++i) {
            if (enable) WriteEnable();
            std::vector<uint8_t> tx = Addr(0x02, static_cast<uint32_t>(a + i));
            tx.push_back(data[i]);
            SpiTransfer(f, tx);
            Settle();
        }
    }
    // Returns while the part is still busy so that callers can measure the erase time; they
    // advance the clock or call Settle themselves. A size of 0 marks a whole-part erase, which is
    // sent as a bare opcode because an address would void it.
    void Erase(const SpiEraseOp& op, uint32_t a) {
        WriteEnable();
        SpiTransfer(f, op.size == 0 ? std::vector<uint8_t>{op.opcode} : Addr(op.opcode, a));
    }
};

class SpiFlashTest : public ::testing::Test {
  protected:
    // The simulated clock is static and would otherwise carry its time over from the previous
    // test.
    void SetUp() override { Clock::ResetForTests(); }
    std::unique_ptr<SpiFlash> Open(const SpiFlashPart& p) {
        std::string error;
        // The file is named after the part, so opening the same part twice in one test gives the
        // same memory. Tests that need an erased part again delete the file first.
        auto f = SpiFlash::Open(p, dir_.file(std::string(p.name) + ".bin"), &error);
        EXPECT_TRUE(f) << error;
        return f;
    }
    std::unique_ptr<SpiFlash> Open(const char* name) {
        const SpiFlashPart* p = FindSpiFlashPart(name);
        EXPECT_TRUE(p) << name;
        return Open(*p);
    }
    // A test's local parts are destroyed before this fixture member, so their files are still
    // there while they are in use.
    testsupport::TempDir dir_;
};

TEST_F(SpiFlashTest, EveryPartIsIdentifiedAsItsRowOfTheCoreTable) {
    for (const SpiFlashPart& p : SpiFlashParts()) {
        auto f = Open(p);
        // Identification runs over the bare lines: the master sets chip select, clock and data
        // through one callback and samples the part's output through the other, so the bit-level
        // adapter is exercised along with the ID commands.
        SpiBitSerial lines(f.get());
        devtest::BitBangMaster m([&](bool cs, bool clk, bool d) { lines.Drive(cs, clk, d); },
                                 [&] { return lines.DataFromPart(); });
        devtest::Identified id = devtest::CoreIdentify(m);
        EXPECT_TRUE(id.found) << p.name;
        EXPECT_EQ(id.id, p.tableId) << p.name;
        EXPECT_EQ(id.size, p.size) << p.name;
        EXPECT_NE(p.erases[0].opcode, 0) << p.name << " has no erase";
        // The part is closed before its file is removed, and the directory never holds more than
        // one image during the loop.
        f.reset();
        std::remove(dir_.file(std::string(p.name) + ".bin").c_str());
    }
}

TEST_F(SpiFlashTest, ProgramNeedsTheLatchOnlyClearsBitsAndDropsTheLatch) {
    for (const SpiFlashPart& p : SpiFlashParts()) {
        auto f = Open(p);
        Cmd c{*f};
        // Bit 1 of the status register is the write-enable latch. Writing a 1 there must not set
        // it, which the next check confirms.
        c.WriteStatus(0x02);  // what the core's unprotect step writes
        EXPECT_EQ(c.Status() & 0x02, 0) << p.name;

        // Without the latch the byte must stay erased and the refusal be counted once. A single
        // data byte makes a single command under either program scheme.
        c.Program(0x100, {0x00}, /*enable=*/false);
        EXPECT_EQ(c.Byte(0x100), 0xFF) << p.name;
        EXPECT_EQ(f->stats().refusedNoLatch, 1u) << p.name;

        c.WriteEnable();
        EXPECT_EQ(c.Status() & 0x02, 0x02) << p.name;
        c.Program(0x100, {0xF0}, /*enable=*/false);
        EXPECT_EQ(c.Byte(0x100), 0xF0) << p.name;
        EXPECT_EQ(c.Status() & 0x02, 0) << p.name << ": the latch stays set";
        // Programming ANDs into what is stored: 0xF0 & 0x3F = 0x30. The 0xFF that follows leaves
        // it unchanged.
        c.Program(0x100, {0x3F});
        EXPECT_EQ(c.Byte(0x100), 0x30) << p.name << ": program may only clear bits";
        c.Program(0x100, {0xFF});
        EXPECT_EQ(c.Byte(0x100), 0x30) << p.name;
        f.reset();
        std::remove(dir_.file(std::string(p.name) + ".bin").c_str());
    }
}

TEST_F(SpiFlashTest, PageProgramWrapsInsideItsPageAndKeepsTheLastBytes) {
    auto f = Open("mx-25l-family-1m");
    Cmd c{*f};
    std::vector<uint8_t> sixteen(16);
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<uint8_t>(i);
    // The page ends at 0x1FF, so bytes 0 to 7 go to 0x1F8 and bytes 8 to 15 continue at 0x100, the
    // start of the same page. The two single-byte checks make sure that neither the next page nor
    // the byte after the wrapped ones was touched.
    c.Program(0x1F8, sixteen);
    EXPECT_EQ(c.Read(0x1F8, 8), std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 8));
    EXPECT_EQ(c.Read(0x100, 8), std::vector<uint8_t>(sixteen.begin() + 8, sixteen.end()));
    EXPECT_EQ(c.Byte(0x200), 0xFF);
    EXPECT_EQ(c.Byte(0x108), 0xFF);

    std::vector<uint8_t> big(300);
    for (int i = 0; i < 300; ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
    c.Program(0x400, big);
    std::vector<uint8_t> page = c.Read(0x400, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(page[i], big[i < 44 ? i + 256 : i]) << "page offset " << i;
    // However many bytes are sent, nothing reaches the following page.
    EXPECT_EQ(c.Byte(0x500), 0xFF);
}

TEST_F(SpiFlashTest, BusyLastsTheTypicalTimeAndTheBusyPartAcceptsOnlyStatusReads) {
    for (const char* name : {"mx-25l-family-1m", "sst-25vf016b", "atmel-26df081"}) {
        // Each part starts from time zero, so no busy period depends on the part before it.
        Clock::ResetForTests();
        auto f = Open(name);
        Cmd c{*f};
        c.WriteStatus(0x02);
        c.Program(0x10, {0x55});  // something to read back while busy
        c.WriteEnable();
        // Taken before the command so that whatever simulated time the transfer uses is part of
        // the measured interval.
        uint64_t start = Clock::NowNs();
        SpiTransfer(*f, {0x02, 0, 0, 0x20, 0x00});
        const SpiFlashPart& part = f->part();
        // Page parts are charged by the number of bytes sent, the others a fixed time per program
        // command.
        uint32_t busyUs =
            part.program == SpiProgramScheme::kPage ? part.PageProgramUs(1) : part.programUs;
        // Stops one nanosecond before the end, less the time already gone since start. With a busy
        // time of 20 us and none elapsed this advances 19,999 ns.
        Clock::AdvanceNs(uint64_t{busyUs} * 1000 - 1 - (Clock::NowNs() - start));
        EXPECT_EQ(c.Status() & 0x01, 0x01) << name;
        // The byte holds 0x55, but a busy part does not drive its output, so the master reads
        // 0xFF.
        EXPECT_EQ(c.Byte(0x10), 0xFF) << name << ": a read while busy is ignored";
        c.WriteEnable();
        EXPECT_EQ(c.Status() & 0x02, 0) << name << ": write enable while busy is ignored";
        // The data read and the write enable above account for the two; status reads are answered
        // while busy and do not count.
        EXPECT_GE(f->stats().ignoredWhileBusy, 2u);
        // The last nanosecond ends the operation. The old byte is readable again and the new one
        // is in place.
        Clock::AdvanceNs(1);
        EXPECT_EQ(c.Status() & 0x01, 0) << name;
        EXPECT_EQ(c.Byte(0x10), 0x55) << name;
        EXPECT_EQ(c.Byte(0x20), 0x00) << name;
    }
}

TEST_F(SpiFlashTest, APartialPageProgramCostsItsShareOfThePageTime) {
    auto f = Open("mx-25l-family-1m");
    const SpiFlashPart& part = f->part();
    ASSERT_EQ(part.program, SpiProgramScheme::kPage);
    // The cost is the share (bytes + 4) / (pageSize + 4) of the full page time, rounded up, where
    // the 4 stands for opcode and address. With a 256-byte page and a page time of 1400 us, one
    // byte would cost 1400 * 5 / 260 = 26.9, so 27 us. Sending more than a page costs no more than
    // a full one.
    struct Case {
        size_t bytes;
        uint32_t us;
    } cases[] = {{part.pageSize, part.programUs},
                 {part.pageSize + 40, part.programUs},
                 {1, (part.programUs * 5 + part.pageSize + 3) / (part.pageSize + 4)},
                 {128, (part.programUs * 132 + part.pageSize + 3) / (part.pageSize + 4)}};
    Cmd c{*f};
    uint32_t address = 0;
    for (const Case& k : cases) {
        c.WriteEnable();
        std::vector<uint8_t> cmd = {0x02, static_cast<uint8_t>(address >> 16),
                                    static_cast<uint8_t>(address >> 8), 0};
        // Pads to the four header bytes plus k.bytes of data. The low address byte is 0, so the
        // program starts on a page boundary.
        cmd.resize(4 + k.bytes, 0x5A);
        uint64_t start = Clock::NowNs();
        SpiTransfer(*f, cmd);
        EXPECT_EQ(part.PageProgramUs(k.bytes), k.us) << k.bytes;
        // The busy period is counted from the command itself, which takes no simulated time.
        EXPECT_EQ(f->busyUntilNs(), start + uint64_t{k.us} * 1000) << k.bytes;
        Clock::AdvanceUs(k.us + 1);
        address += 0x1000;
    }
}

TEST_F(SpiFlashTest, EachEraseSetsExactlyItsUnitToFFForItsTime) {
    for (const SpiFlashPart& p : SpiFlashParts()) {
        auto f = Open(p);
        Cmd c{*f};
        c.WriteStatus(0x02);
        for (const SpiEraseOp& op : p.erases) {
            // An entry with opcode 0 ends the list of erases.
            if (op.opcode == 0) break;
            uint32_t unit = op.size ? op.size : p.size;
            // Uses the second unit when the part holds at least three, so that there is a
            // neighbour on both sides. For a 4 KiB erase, base is 0x1000, the inside bytes are
            // 0x1000 and 0x1FFF, and the outside ones 0xFFF and 0x2000. A whole-part erase starts
            // at 0 and has no neighbours to check.
            uint32_t base = p.size >= 3 * unit ? unit : 0;
            std::vector<uint32_t> inside = {base, base + unit - 1};
            std::vector<uint32_t> outside;
            if (base > 0) outside.push_back(base - 1);
            if (base + unit < p.size) outside.push_back(base + unit);
            for (uint32_t a : inside) c.Program(a, {0x00});
            for (uint32_t a : outside) c.Program(a, {0x00});
            Clock::AdvanceUs(1);
            // The address points into the middle of the unit, so the part has to round it down to
            // the unit's start by itself.
            c.Erase(op, base + unit / 2);
            uint64_t start = Clock::NowNs();
            Clock::AdvanceNs(uint64_t{op.timeUs} * 1000 - 1);
            EXPECT_EQ(c.Status() & 0x01, 0x01) << p.name << " op " << int(op.opcode);
            // Advances to exactly start + timeUs, whatever time the status read above may have
            // taken.
            Clock::AdvanceNs(start + uint64_t{op.timeUs} * 1000 - Clock::NowNs());
            // Mask 0x03 covers busy and the latch: an erase uses up the write enable just as a
            // program does.
            EXPECT_EQ(c.Status() & 0x03, 0) << p.name << " op " << int(op.opcode);
            for (uint32_t a : inside)
                EXPECT_EQ(c.Byte(a), 0xFF) << p.name << " op " << int(op.opcode);
            for (uint32_t a : outside) {
                EXPECT_EQ(c.Byte(a), 0x00) << p.name << " op " << int(op.opcode) << " at " << a;
                c.Erase(op, a);  // clean up for the next unit
                c.Settle();
            }
        }
        f.reset();
        std::remove(dir_.file(std::string(p.name) + ".bin").c_str());
    }
}

TEST_F(SpiFlashTest, BlockProtectRefusesTheProtectedArea) {
    for (const SpiFlashPart& p : SpiFlashParts()) {
        if (p.protect == SpiProtectScheme::kNone) continue;
        auto f = Open(p);
        Cmd c{*f};
        // Mask 0x3C picks the block-protect bits. Some parts come up with them set, and the
        // program just below is refused on those until the status register is rewritten.
        bool protectedAtPowerUp = (p.powerUpStatus & 0x3C) != 0;
        c.Program(0, {0x00});
        EXPECT_EQ(c.Byte(0), protectedAtPowerUp ? 0xFF : 0x00) << p.name;

        c.WriteStatus(0xBE);  // the core's protect value: every BP bit set
        // On these parts bits 2 and 3 must both read back as set after the protect value is
        // written.
        if (p.protect == SpiProtectScheme::kGlobal) {
            EXPECT_EQ(c.Status() & 0x0C, 0x0C) << p.name;
        }
        c.Program(1, {0x00});
        c.Program(p.size - 1, {0x00});
        for (const SpiEraseOp& op : p.erases) {
            if (op.opcode == 0 || op.size != 0) continue;
            c.Erase(op, 0);
            c.Settle();
        }
        EXPECT_EQ(c.Byte(1), 0xFF) << p.name;
        EXPECT_EQ(c.Byte(p.size - 1), 0xFF) << p.name;
        // The two single-byte programs, near the start and at the very end, are refused and each
        // counted.
        EXPECT_GE(f->stats().refusedProtected, 2u) << p.name;

        if (p.protect == SpiProtectScheme::kTop) {
            c.WriteStatus(0x04);  // BP = 1: the top unit only
            // The smallest protected area depends on the part: a quarter with up to two protect
            // bits, otherwise the top 64 KiB. On a 1 MiB part with two bits that is everything
            // from 0xC0000.
            uint32_t top = p.bpBits <= 2 ? p.size / 4 : 0x10000;
            // Probes both sides of the boundary: the first protected byte must stay erased and the
            // byte just below it must take the program.
            c.Program(p.size - top, {0x00});
            c.Program(p.size - top - 1, {0x00});
            EXPECT_EQ(c.Byte(p.size - top), 0xFF) << p.name;
            EXPECT_EQ(c.Byte(p.size - top - 1), 0x00) << p.name;
        }
        c.WriteStatus(0x02);  // the core's unprotect value
        EXPECT_EQ(c.Status() & 0x3C, 0) << p.name;
        // This byte was refused under the full protection above, so taking the program now shows
        // that the unprotect worked.
        c.Program(p.size - 1, {0x00});
        EXPECT_EQ(c.Byte(p.size - 1), 0x00) << p.name;
        f.reset();
        std::remove(dir_.file(std::string(p.name) + ".bin").c_str());
    }
}

TEST_F(SpiFlashTest, WriteCommandsRunOnlyAtTheirExactLength) {
    auto f = Open("mx-25l-family-1m");
    Cmd c{*f};
    // Two programmed bytes act as witnesses. A sector erase at 0x1000 would turn the first back to
    // 0xFF, and a chip erase would do that to both.
    c.Program(0x1000, {0x00});
    c.Program(0x20000, {0x00});
    struct Case {
        const char* what;
        std::vector<uint8_t> tx;
    } cases[] = {
        {"sector erase with a byte too many", {0x20, 0x00, 0x10, 0x00, 0x00}},
        {"sector erase with a byte short", {0x20, 0x00, 0x10}},
        {"chip erase with an address", {0xC7, 0x00}},
        {"page program without data", {0x02, 0x00, 0x20, 0x00}},
        {"status write of two bytes", {0x01, 0xBC, 0x00}},
    };
    for (const Case& k : cases) {
        // Write disable followed by write enable gives each case a freshly set latch, whatever the
        // previous command did to it. The command can then fail only because of its length.
        SpiTransfer(*f, {0x04});
        c.WriteEnable();
        SpiTransfer(*f, k.tx);
        c.Settle();
        EXPECT_EQ(c.Byte(0x1000), 0x00) << k.what;
        EXPECT_EQ(c.Byte(0x20000), 0x00) << k.what;
        // The two-byte status write carries 0xBC, which would set all four bits of this mask if it
        // ran.
        EXPECT_EQ(c.Status() & 0x3C, 0) << k.what;
    }
    // Each malformed command counts as voided once, and the well-formed ones around them do not.
    EXPECT_EQ(f->stats().voided, std::size(cases));

    // Clears the latch first, so a latch found set afterwards could only come from the malformed
    // write enable.
    SpiTransfer(*f, {0x04});
    SpiTransfer(*f, {0x06, 0x00});
    EXPECT_EQ(c.Status() & 0x02, 0) << "write enable with a byte too many";

    // Chip select rising in the middle of a byte voids the command.
    SpiBitSerial lines(f.get());
    lines.Drive(false, false, false);
    // Sends bits 7 to 1 of the write-enable opcode and stops before the eighth. Each bit is set up
    // with the clock low, sampled on the rise, and the clock brought down again.
    for (int i = 7; i >= 1; --i) {
        bool bit = (0x06 >> i) & 1;
        lines.Drive(false, false, bit);
        lines.Drive(false, true, bit);
        lines.Drive(false, false, bit);
    }
    lines.Drive(true, false, false);
    EXPECT_EQ(c.Status() & 0x02, 0);
}

TEST_F(SpiFlashTest, SstWordProgrammingAsTheCoreSendsIt) {
    auto f = Open("sst-25vf016b");
    Cmd c{*f};
    EXPECT_EQ(c.Status() & 0x1C, 0x1C) << "protected at power-up";
    c.WriteStatus(0x02);
    EXPECT_EQ(c.Status(), 0x00);

    // Byte program takes exactly one byte on these parts.
    c.WriteEnable();
    // The latch is set and the address is valid, so the second data byte is what keeps the command
    // from running.
    SpiTransfer(*f, {0x02, 0, 0, 0x40, 0x11, 0x22});
    EXPECT_EQ(c.Read(0x40, 2), (std::vector<uint8_t>{0xFF, 0xFF}));

    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    c.WriteEnable();
    // The address sent is 0x101, but words start at even addresses, so the data goes to 0x100 and
    // 0x101.
    SpiTransfer(*f, {0xAD, 0x00, 0x01, 0x01, data[0], data[1]});  // address bit 0 ignored
    EXPECT_EQ(c.Status() & 0x42, 0x42) << "auto-increment mode, latch still set";
    // The wait must outlast a word's program time. A word sent too early is dropped, as the block
    // further down shows.
    Clock::AdvanceUs(21);
    c.WriteEnable();  // not accepted in auto-increment mode
    EXPECT_EQ(c.Read(0x100, 1), std::vector<uint8_t>{0xFF}) << "reads are not accepted either";
    // Follow-up words carry no address; the part continues from where the last word ended, here at
    // 0x102.
    SpiTransfer(*f, {0xAD, data[2], data[3]});
    Clock::AdvanceUs(21);
    // The data has an odd length, so the last word is filled up with 0xFF, which leaves the byte
    // at 0x105 erased.
    SpiTransfer(*f, {0xAD, data[4], 0xFF});
    Clock::AdvanceUs(21);
    // Write disable ends auto-increment mode and clears the latch. Ordinary reads are accepted
    // again after it.
    SpiTransfer(*f, {0x04});
    EXPECT_EQ(c.Status(), 0x00);
    EXPECT_EQ(c.Read(0x100, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF}));

    // A word sent before the previous one finished is lost.
    c.WriteEnable();
    SpiTransfer(*f, {0xAD, 0x00, 0x02, 0x00, 0x00, 0x00});
    // Sent without advancing the clock, while the first word is still being programmed, so 0x202
    // and 0x203 stay erased.
    SpiTransfer(*f, {0xAD, 0x00, 0x00});
    Clock::AdvanceUs(21);
    SpiTransfer(*f, {0x04});
    EXPECT_EQ(c.Read(0x200, 4), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));

    // The older parts take one byte per command.
    auto old = Open("sst-25vf040");
    Cmd o{*old};
    o.WriteStatus(0x02);
    o.WriteEnable();
    // Opcode 0xAF works like 0xAD with one data byte instead of two: the address comes with the
    // first command only.
    SpiTransfer(*old, {0xAF, 0x00, 0x00, 0x10, 0xA1});
    Clock::AdvanceUs(21);
    SpiTransfer(*old, {0xAF, 0xA2});
    Clock::AdvanceUs(21);
    SpiTransfer(*old, {0xAF, 0xA3, 0xA4});  // two bytes: not executed
    Clock::AdvanceUs(21);
    SpiTransfer(*old, {0x04});
    EXPECT_EQ(o.Read(0x10, 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xFF, 0xFF}));
}

TEST_F(SpiFlashTest, StatusWriteNeedsTheLatchOrAnImmediatelyPrecedingEwsr) {
    auto f = Open("sst-25vf080b");
    Cmd c{*f};
    // Neither enable was sent, so the power-up protection must still be in place.
    SpiTransfer(*f, {0x01, 0x00});
    EXPECT_EQ(c.Status() & 0x1C, 0x1C);
    SpiTransfer(*f, {0x50});
    // The status read looks harmless but uses up the 0x50 before it, so the write that follows has
    // no effect.
    c.Status();
    SpiTransfer(*f, {0x01, 0x00});
    EXPECT_EQ(c.Status() & 0x1C, 0x1C) << "0x50 enables only the command right after it";
    SpiTransfer(*f, {0x50});
    SpiTransfer(*f, {0x01, 0x00});
    EXPECT_EQ(c.Status() & 0x1C, 0x00);
    c.WriteEnable();
    SpiTransfer(*f, {0x01, 0x0C});
    // Mask 0x1E includes the latch in bit 1. Reading exactly 0x0C shows that the new protect bits
    // were taken and the latch dropped.
    EXPECT_EQ(c.Status() & 0x1E, 0x0C) << "write enable works as well and is used up";
}

TEST_F(SpiFlashTest, ReadsStreamOnAcrossTheEndAndFastReadSkipsADummyByte) {
    auto f = Open("numonyx-m25p05");
    Cmd c{*f};
    c.Program(0xFFFF, {0x12});
    c.Program(0x0000, {0x34});
    // The part is 64 KiB, so a read that starts on its last byte continues at address 0.
    EXPECT_EQ(c.Read(0xFFFF, 2), (std::vector<uint8_t>{0x12, 0x34}));
    // 0x1FFFF reduced to the part's 16 address bits is 0xFFFF.
    EXPECT_EQ(c.Read(0x1FFFF, 1), std::vector<uint8_t>{0x12}) << "upper address bits ignored";
    std::vector<uint8_t> fast = Addr(0x0B, 0xFFFF);
    // The dummy byte that a fast read needs between address and data. Without it the first answer
    // byte would be lost to the gap.
    fast.push_back(0x00);
    EXPECT_EQ(SpiTransfer(*f, fast, 2), (std::vector<uint8_t>{0x12, 0x34}));
    // Commands a part does not know leave its output floating.
    EXPECT_EQ(SpiTransfer(*f, {0x15}, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    // The three bytes after 0xAB are placeholders; the part then repeats its one-byte signature
    // for as long as it is clocked.
    EXPECT_EQ(SpiTransfer(*f, {0xAB, 0, 0, 0}, 2), (std::vector<uint8_t>{0x05, 0x05}));
}

TEST_F(SpiFlashTest, WhatOneProcessWritesAnotherSees) {
    auto f = Open("mx-25l-family-1m");
    Cmd c{*f};
    // The parent opened the part before the fork and keeps it open, so it has to see the child's
    // bytes without reopening.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string error;
        auto child = SpiFlash::Open(*FindSpiFlashPart("mx-25l-family-1m"),
                                    dir_.file("mx-25l-family-1m.bin"), &error);
        // The child leaves through _exit, which skips destructors and exit handlers. The fixture
        // copy in the child therefore cannot delete the directory the parent is still using. Codes
        // 2 and 3 tell a failed open from a wrong read-back.
        if (!child) _exit(2);
        Cmd cc{*child};
        cc.Program(0x3000, {0xDE, 0xAD});
        _exit(cc.Byte(0x3001) == 0xAD ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(c.Read(0x3000, 2), (std::vector<uint8_t>{0xDE, 0xAD}));
    std::string file = testsupport::ReadFile(dir_.file("mx-25l-family-1m.bin"));
    // The file is a plain image of the 1 MiB memory, with the file offset equal to the flash
    // address.
    ASSERT_EQ(file.size(), 1u << 20);
    EXPECT_EQ(static_cast<uint8_t>(file[0x3000]), 0xDE);
}

TEST_F(SpiFlashTest, FaultsOfThePart) {
    {
        auto f = Open("mx-25l-family-1m");
        Cmd c{*f};
        // The fault lies dormant until an operation makes the part busy; from then on the busy bit
        // stays.
        ASSERT_TRUE(f->faults().Apply(FaultKind::kStuckBusy, 0, nullptr));
        EXPECT_EQ(c.Status() & 1, 0) << "idle until the first operation";
        c.WriteEnable();
        SpiTransfer(*f, {0x02, 0, 0, 0, 0x00});
        // One simulated hour, far beyond any operation time used in these tests.
        Clock::AdvanceUs(3'600'000'000ull);
        EXPECT_EQ(c.Status() & 1, 1) << "never clears";
        c.WriteEnable();
        EXPECT_EQ(c.Status() & 2, 0);
    }
    // The block above sent a program of 0x00 to address 0. The next block opens the same part and
    // expects 0xFF there, so it needs a new file.
    std::remove(dir_.file("mx-25l-family-1m.bin").c_str());
    {
        auto f = Open("mx-25l-family-1m");
        Cmd c{*f};
        ASSERT_TRUE(f->faults().Apply(FaultKind::kRefuseWriteEnable, 0, nullptr));
        c.WriteEnable();
        EXPECT_EQ(c.Status() & 2, 0);
        // Sent without a further write enable, so the program depends on the one the fault
        // refused.
        c.Program(0, {0x00}, false);
        EXPECT_EQ(c.Byte(0), 0xFF);
    }
    {
        auto f = Open("sst-25vf016b");
        Cmd c{*f};
        ASSERT_TRUE(f->faults().Apply(FaultKind::kRefuseWriteEnable, 0, nullptr));
        // On this part WriteStatus enables with 0x50 rather than 0x06, so the fault has to cover
        // both opcodes.
        c.WriteStatus(0x00);
        EXPECT_EQ(c.Status() & 0x1C, 0x1C) << "0x50 is a write enable too";
    }
    {
        auto f = Open("numonyx-m25p-1m");
        Cmd c{*f};
        ASSERT_TRUE(f->faults().Apply(FaultKind::kProgramNoEffect, 0, nullptr));
        c.WriteEnable();
        SpiTransfer(*f, {0x02, 0, 0, 0, 0x00});
        EXPECT_EQ(c.Status() & 1, 1) << "busy as usual";
        c.Settle();
        EXPECT_EQ(c.Byte(0), 0xFF);
        // From outside, the failed program looks normal: it goes busy and is counted. Only reading
        // the byte back reveals it.
        EXPECT_EQ(f->stats().programs, 1u);
    }
    {
        auto f = Open("winbond-w25q-family-1m");
        Cmd c{*f};
        // A count of 2 lets two operations finish and cuts the power during the third. Of its
        // eight bytes the first four are written, and the fourth program finds no power at all.
        ASSERT_TRUE(f->faults().Apply(FaultKind::kPowerCut, 2, nullptr));
        std::vector<uint8_t> zeros(8, 0x00);
        c.Program(0x000, zeros);
        c.Program(0x100, zeros);
        c.Program(0x200, zeros);  // power goes during this one
        c.Program(0x300, zeros);
        EXPECT_EQ(c.Status(), 0xFF) << "a part without power floats";
        EXPECT_EQ(c.Read(0x000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
        // Opening the file again stands for a power cycle. What was programmed before the cut must
        // have reached the file, since the new part knows nothing else of it.
        f.reset();
        auto again = SpiFlash::Open(*FindSpiFlashPart("winbond-w25q-family-1m"),
                                    dir_.file("winbond-w25q-family-1m.bin"), nullptr);
        Cmd a{*again};
        EXPECT_EQ(a.Read(0x100, 8), zeros);
        EXPECT_EQ(a.Read(0x200, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}))
            << "half done";
        EXPECT_EQ(a.Byte(0x300), 0xFF) << "lost";
    }
}

// A whole command (SpiTransferBytes, or a front-end's SpiFlash::Send...) and the same bytes sent
// one by one (SpiTransferByBytes: Select, NextOut and Receive of each, Deselect) must leave two
// parts alike, whatever state they are in: busy, the latch set or not, auto-increment mode, a
// protected area, a faulted part. Two parts take the same seeded run of commands, among them the
// ones the part answers whole (write enable, page programs up to a page, reads) mixed with the
// ones it takes byte by byte, and must agree after every command on what they answered, their
// status, memory, statistics and violations.
TEST_F(SpiFlashTest, AWholeCommandDoesWhatItsBytesDoOneByOne) {
    struct Case {
        const char* part;
        FaultKind fault;
        uint64_t count;  // the power cut's operations
        bool faulted;
    };
    // Rows with faulted = false never apply a fault; their kind only fills the field. The power
    // cut comes after 40 operations, so the run covers the part both before and after it.
    const Case cases[] = {
        {"mx-25l-family-1m", FaultKind::kStuckBusy, 0, false},
        {"mx-25l-family-1m", FaultKind::kRefuseWriteEnable, 0, true},
        {"mx-25l-family-1m", FaultKind::kProgramNoEffect, 0, true},
        {"mx-25l-family-1m", FaultKind::kPowerCut, 40, true},
        {"mx-25l-family-1m", FaultKind::kStuckBusy, 0, true},
        {"sst-25vf016b", FaultKind::kStuckBusy, 0, false},
        {"sst-25vf040", FaultKind::kStuckBusy, 0, false},
    };
    for (const Case& c : cases) {
        const SpiFlashPart* part = FindSpiFlashPart(c.part);
        ASSERT_NE(part, nullptr) << c.part;
        SCOPED_TRACE(std::string(c.part) + (c.faulted ? " faulted" : ""));
        std::string error;
        auto whole = SpiFlash::Open(*part, dir_.file("whole.bin"), &error);
        auto bytes = SpiFlash::Open(*part, dir_.file("bytes.bin"), &error);
        ASSERT_TRUE(whole && bytes) << error;
        std::vector<std::string> wholeViolations, bytesViolations;
        // Each part reports into its own list, so the texts can be compared as well as the
        // counters.
        whole->SetViolationSink([&](const std::string& v) { wholeViolations.push_back(v); });
        bytes->SetViolationSink([&](const std::string& v) { bytesViolations.push_back(v); });
        if (c.faulted) {
            ASSERT_TRUE(whole->faults().Apply(c.fault, c.count, nullptr));
            ASSERT_TRUE(bytes->faults().Apply(c.fault, c.count, nullptr));
        }
        // Word-programming parts take 0xAD with two data bytes, the older byte parts 0xAF with
        // one. The page part is sent 0xAF too, and both copies must react to it alike.
        const uint8_t autoIncrement = part->program == SpiProgramScheme::kSstWord ? 0xAD : 0xAF;
        // A fixed seed makes the run repeatable, so a failing step number can be reproduced. It
        // must not be zero, because shifts and XORs would then yield zero forever.
        uint32_t x = 0x9E3779B9u;
        auto next = [&x](uint32_t n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x % n;
        };
        // The next command of the run and the bytes it reads back; the status write's own
        // enable (on parts that have it) comes with a command between it and a status write.
        std::vector<std::vector<uint8_t>> queued;
        auto command = [&](size_t* rxCount) {
            // Addresses in the first sectors, at the very end (reads wrap past it) and in the
            // top block the protection covers.
            const uint32_t area[3] = {next(0x3000), part->size - 1 - next(16),
                                      part->size - 0x10000 + next(0x1000)};
            const uint32_t a = area[next(3)];
            const uint8_t protect = next(2) == 0 ? 0x04 : 0x00;  // the top block or nothing
            *rxCount = 0;
            std::vector<uint8_t> tx;
            // Commands queued by case 11 go out before new ones are drawn, which keeps its
            // sequence together: 0x50, then a write enable or a read, then the status write.
            if (!queued.empty()) {
                tx = queued.front();
                queued.erase(queued.begin());
                if (tx[0] == 0x03) *rxCount = 2;
                return tx;
            }
            // The repeated cases set the weights. Write enables and programs each take 3 of 14
            // draws, because without a latch most programs would merely be refused. The default is
            // reached by 13 alone and sends write disable.
            switch (next(14)) {
                case 0:
                case 1:
                case 2:
                    return std::vector<uint8_t>{0x06};
                case 3:
                case 4:
                case 5:
                    tx = Addr(0x02, a);
                    // Draws 1 to pageSize + 8 data bytes, so some programs are longer than a page.
                    for (uint32_t n = 1 + next(part->pageSize + 8); n > 0; --n)
                        tx.push_back(static_cast<uint8_t>(next(256)));
                    return tx;
                case 6:
                case 7:
                    *rxCount = next(9);
                    return Addr(0x03, a);
                case 8:
                    *rxCount = 1;
                    return std::vector<uint8_t>{0x05};
                case 9:
                    return Addr(part->erases[0].opcode, a);
                case 10:
                    return std::vector<uint8_t>{0x01, protect};
                case 11:
                    queued = {next(2) == 0 ? std::vector<uint8_t>{0x06} : Addr(0x03, a),
                              {0x01, protect}};
                    return std::vector<uint8_t>{0x50};
                case 12:
                    tx = Addr(autoIncrement, a);
                    tx.push_back(0x5A);
                    if (autoIncrement == 0xAD) tx.push_back(0xA5);
                    return tx;
                default:
                    return std::vector<uint8_t>{0x04};
            }
        };
        // Puts the counters into a vector so that a single assertion compares them and prints both
        // sets when they differ.
        auto counts = [](const SpiFlash::Stats& s) {
            return std::vector<uint64_t>{
                s.programs,         s.erases,         s.programmedBytes,  s.erasedBytes,
                s.ignoredWhileBusy, s.refusedNoLatch, s.refusedProtected, s.voided};
        };
        for (int step = 0; step < 1000; ++step) {
            size_t rxCount = 0;
            const std::vector<uint8_t> tx = command(&rxCount);
            std::vector<uint8_t> rxWhole(rxCount), rxBytes(rxCount);
            // Now and then through the calls of a front-end that knows which command it sends.
            const bool sent = next(2) == 0;
            // The specialised calls are used only when the command has exactly their shape. The
            // other part always gets its bytes one by one, so it serves as the reference for each
            // route.
            if (sent && tx[0] == 0x06 && tx.size() == 1 && rxCount == 0)
                whole->SendWriteEnable();
            else if (sent && tx[0] == 0x02)
                whole->SendProgram(tx.data(), tx.size());
            else if (sent && tx[0] == 0x03 && tx.size() == 4)
                whole->SendRead(tx.data(), rxWhole.data(), rxCount);
            else
                SpiTransferBytes(*whole, tx.data(), tx.size(), rxWhole.data(), rxWhole.size());
            SpiTransferByBytes(*bytes, tx.data(), tx.size(), rxBytes.data(), rxBytes.size());
            SCOPED_TRACE("step " + std::to_string(step) + " opcode " + std::to_string(tx[0]));
            ASSERT_EQ(rxWhole, rxBytes);
            ASSERT_EQ(whole->Status(), bytes->Status());
            ASSERT_EQ(whole->busyUntilNs(), bytes->busyUntilNs());
            ASSERT_EQ(wholeViolations, bytesViolations);
            ASSERT_EQ(counts(whole->stats()), counts(bytes->stats()));
            // Compares the full memory at every step, so a stray write is caught at the command
            // that caused it.
            ASSERT_TRUE(std::equal(whole->data(), whole->data() + whole->size(), bytes->data()));
            // Both parts read the same clock. One step in three may skip up to 200 ms and the
            // others less than 300 us, so the next command sometimes meets a busy part and
            // sometimes an idle one.
            Clock::AdvanceUs(next(3) == 0 ? next(200'000) : next(300));
        }
        // The next case opens the same two file names, so both parts are closed and their files
        // deleted to start again from erased memory.
        whole.reset();
        bytes.reset();
        std::remove(dir_.file("whole.bin").c_str());
        std::remove(dir_.file("bytes.bin").c_str());
    }
}

// A command shifted in stretches of a few bytes (SpiFlash::Shift, as a controller that moves up to
// four bytes per access sends it) must answer and leave the part as the same bytes one by one
// do: reads and fast reads that run on past the end of the part, a stretch that holds the last
// address byte and the first data bytes, page programs, status and identification reads. Two
// parts take the same seeded run and must agree after every command.
TEST_F(SpiFlashTest, ACommandShiftedInStretchesDoesWhatItsBytesDoOneByOne) {
    const SpiFlashPart* part = FindSpiFlashPart("mx-25l-family-1m");
    ASSERT_NE(part, nullptr);
    std::string error;
    auto shifted = SpiFlash::Open(*part, dir_.file("shifted.bin"), &error);
    auto bytes = SpiFlash::Open(*part, dir_.file("bytes.bin"), &error);
    ASSERT_TRUE(shifted && bytes) << error;
    uint32_t x = 0x2545F491u;
    auto next = [&x](uint32_t n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % n;
    };
    for (int step = 0; step < 400; ++step) {
        // Addresses in the first sectors or a few bytes before the end (reads wrap past it).
        const uint32_t a = next(2) == 0 ? next(0x3000) : part->size - 1 - next(8);
        std::vector<uint8_t> tx;
        switch (next(6)) {
            case 0:
                tx = {0x06};
                break;
            case 1:
                tx = Addr(0x02, a);
                for (uint32_t n = 1 + next(40); n > 0; --n)
                    tx.push_back(static_cast<uint8_t>(next(256)));
                break;
            case 2:
                // The first byte appended further down serves as the dummy byte, so a fast read
                // with only one extra byte returns no data.
                tx = Addr(0x0B, a);
                break;
            case 3:
                tx = {0x05};
                break;
            case 4:
                tx = {0x9F};
                break;
            default:
                tx = Addr(0x03, a);
                break;
        }
        // What the master shifts while it reads: bytes of its own, which a read keeps for none.
        for (uint32_t n = tx[0] == 0x02 || tx[0] == 0x06 ? 0 : 1 + next(12); n > 0; --n)
            tx.push_back(static_cast<uint8_t>(next(256)));
        // One input byte is kept for each byte sent, opcode and address included, so what the part
        // drives during the header is compared too.
        std::vector<uint8_t> inShifted(tx.size()), inBytes(tx.size());
        shifted->Select();
        for (size_t at = 0; at < tx.size();) {
            // Stretches are 1 to 4 bytes long and cut at the end of the command. A five-byte read
            // may split as 3 + 2, which puts the last address byte and the first data byte into
            // one stretch.
            const size_t count = std::min<size_t>(1 + next(4), tx.size() - at);
            shifted->Shift(tx.data() + at, inShifted.data() + at, count);
            at += count;
        }
        shifted->Deselect(true);
        bytes->Select();
        for (size_t i = 0; i < tx.size(); ++i) {
            // The order matters: SPI moves both directions at once, so the answer byte must be
            // fetched before the part sees the byte sent along with it.
            inBytes[i] = bytes->NextOut();
            bytes->Receive(tx[i]);
        }
        bytes->Deselect(true);
        SCOPED_TRACE("step " + std::to_string(step) + " opcode " + std::to_string(tx[0]));
        ASSERT_EQ(inShifted, inBytes);
        ASSERT_EQ(shifted->Status(), bytes->Status());
        ASSERT_EQ(shifted->stats().programmedBytes, bytes->stats().programmedBytes);
        ASSERT_EQ(shifted->stats().voided, bytes->stats().voided);
        ASSERT_TRUE(std::equal(shifted->data(), shifted->data() + shifted->size(), bytes->data()));
        Clock::AdvanceUs(2000);  // past a page program
    }
}

// A target that answers fixed bytes and records what it got, to show the line timing.
struct Recorder : SpiTarget {
    std::vector<uint8_t> out = {0xA5, 0x3C};
    // Index of the next byte to answer. Select rewinds it, so each selection starts again with
    // 0xA5, and past the end the line idles at 0xFF.
    size_t next = 0;
    std::vector<uint8_t> in;
    // One entry per deselect, true when it fell on a byte boundary.
    std::vector<bool> deselects;
    void Select() override { next = 0; }
    uint8_t NextOut() override { return next < out.size() ? out[next++] : 0xFF; }
    void Receive(uint8_t b) override { in.push_back(b); }
    void Deselect(bool boundary) override { deselects.push_back(boundary); }
};

TEST(SpiBitSerial, ModeZeroMostSignificantBitFirst) {
    Recorder r;
    SpiBitSerial lines(&r);
    EXPECT_TRUE(lines.DataFromPart()) << "high while deselected";
    lines.Drive(false, false, false);
    EXPECT_TRUE(lines.DataFromPart()) << "bit 7 of 0xA5 is driven at select";
    // Reversed, 0x96 would be 0x69, so receiving it unchanged proves the bit order.
    const uint8_t sent = 0x96;
    std::vector<bool> afterRise, afterFall;
    for (int i = 7; i >= 0; --i) {
        bool bit = (sent >> i) & 1;
        // One bit takes three steps: data set while the clock is low, the rising edge on which the
        // part samples it, and the falling edge on which the part moves its own output on.
        lines.Drive(false, false, bit);
        lines.Drive(false, true, bit);
        afterRise.push_back(lines.DataFromPart());
        lines.Drive(false, false, bit);
        afterFall.push_back(lines.DataFromPart());
    }
    // Output changes on falling edges only: after rise i the line still shows bit 7 - i.
    std::vector<bool> expectRise, expectFall;
    for (int i = 7; i >= 0; --i) expectRise.push_back((0xA5 >> i) & 1);
    // The first fall already shows bit 6, so this list runs one bit ahead of the rising one and
    // needs a bit of the second byte to fill its last place.
    for (int i = 6; i >= 0; --i) expectFall.push_back((0xA5 >> i) & 1);
    expectFall.push_back((0x3C >> 7) & 1);  // the next byte is ready after the eighth fall
    EXPECT_EQ(afterRise, expectRise);
    EXPECT_EQ(afterFall, expectFall);
    ASSERT_EQ(r.in, std::vector<uint8_t>{sent});
    lines.Drive(true, false, false);
    EXPECT_TRUE(lines.DataFromPart());
    EXPECT_EQ(r.deselects, std::vector<bool>{true});

    // Clocks a single bit before deselecting. The target must be told that the byte was
    // incomplete, as a flash part voids its command on that.
    lines.Drive(false, false, false);
    lines.Drive(false, true, true);
    lines.Drive(false, false, true);
    lines.Drive(true, false, false);
    EXPECT_EQ(r.deselects, (std::vector<bool>{true, false})) << "deselected in mid-byte";
}

}  // namespace
