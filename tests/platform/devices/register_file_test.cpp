/*
 * Drives a RegisterFile through its public calls and checks what is stored, what a read returns
 * and what the hooks receive. Registers go in with Add at 4-byte offsets. Read and Write then
 * reach them by offset and width, while Get and StoredValue reach the stored value behind any read
 * hook. The later tests cover lookup across the 32-bit offset space and layouts shared between
 * files, where the offsets are common and the values are not. Each test builds its own files, but
 * ShareLayout has an effect beyond one file, so the order in which files are made matters there.
 */
#include "platform/sim/devices/register_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using sim::dev::RegisterDef;
using sim::dev::RegisterFile;
using sim::dev::RegisterWrite;

TEST(RegisterFile, BitRulesOfAWrite) {
    // Each row is one register, one 32-bit write and the value read back. In the second row the
    // mask 0xFF00 keeps 0xA5 from the reset value and the other bits come from 0xFFFF0011, giving
    // 0xFFFFA511. In the third, 0xF loses the written bits 0x5 and leaves 0xA. In the fourth, both
    // bits are write-1-to-clear, but bit 0 is also read-only and survives.
    struct Case {
        const char* what;
        RegisterDef def;
        uint32_t write;
        uint32_t expect;
    } cases[] = {
        {"plain bits take the value", {.reset = 0x12345678}, 0xCAFEF00D, 0xCAFEF00D},
        {"read-only bits keep theirs",
         {.reset = 0x0000A500, .readOnly = 0x0000FF00},
         0xFFFF0011,
         0xFFFFA511},
        {"write-1-to-clear clears only written ones",
         {.reset = 0x0000000F, .writeOneClear = 0xF},
         0x00000005,
         0x0000000A},
        {"read-only wins over write-1-to-clear",
         {.reset = 0x3, .readOnly = 0x1, .writeOneClear = 0x3},
         0x3,
         0x1},
        {"self-clearing bits read 0 afterwards",
         {.reset = 0, .selfClear = 0x80000000},
         0x80000001,
         0x00000001},
    };
    for (auto& c : cases) {
        RegisterFile rf;
        // The rows leave the offset out and it is filled in here, which is why the loop takes them
        // by non-const reference.
        c.def.offset = 0x40;
        ASSERT_TRUE(rf.Add(c.def));
        rf.Write(0x40, 4, c.write);
        EXPECT_EQ(rf.Read(0x40, 4), c.expect) << c.what;
        // Reset has to bring back bits that the write cleared as well as those it replaced.
        rf.Reset();
        EXPECT_EQ(rf.Read(0x40, 4), c.def.reset) << c.what;
    }
}

TEST(RegisterFile, HooksSeeTheWriteAndComputeTheRead) {
    RegisterFile rf;
    std::vector<RegisterWrite> seen;
    uint32_t storedInHook = 0;
    uint32_t live = 0x10;
    ASSERT_TRUE(rf.Add({.offset = 0x8,
                        .reset = 0x00FF0000,
                        .readOnly = 0x000000F0,
                        .selfClear = 0x1,
                        .onRead = [&](uint32_t stored) { return stored | live; },
                        .onWrite =
                            [&](const RegisterWrite& w, uint32_t* stored) {
                                // The hook runs once the write is merged into the stored value but
                                // before self-clearing bits drop, so it can still see a command
                                // bit that no later read will show.
                                seen.push_back(w);
                                storedInHook = *stored;
                                *stored |= 0x100;  // the model may set status bits
                            }}));
    // A one-byte write at 0x9 lands in byte 1 of the register at 0x8. The hook gets it already
    // shifted into place: value 0x03 becomes 0x0300 with lanes 0xFF00, and the other three bytes
    // keep their stored contents.
    rf.Write(0x9, 1, 0x03);  // byte 1
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].previous, 0x00FF0000u);
    EXPECT_EQ(seen[0].written, 0x0300u);
    EXPECT_EQ(seen[0].lanes, 0xFF00u);
    EXPECT_EQ(storedInHook, 0x00FF0300u);
    // The stored 0x00FF0300 passes through onRead, which ORs in live = 0x10.
    EXPECT_EQ(rf.Read(0x8, 4), 0x00FF0310u);

    rf.Write(0x8, 4, 0xFFFFFFFF);
    EXPECT_EQ(storedInHook & 0x1, 0x1u) << "the hook sees the self-clearing bit";
    // Get bypasses onRead: live still holds 0x10, yet bit 4 reads 0 here.
    EXPECT_EQ(rf.Get(0x8) & 0xF1, 0x00u) << "read-only nibble unchanged, self-clearing bit gone";
    live = 0x20;
    // The hook captures live by reference, so the new value counts at once. The stored low byte is
    // 0x0E, since the read-only nibble stayed 0 and bit 0 cleared itself; with 0x20 that makes
    // 0x2E.
    EXPECT_EQ(rf.Read(0x8, 1), 0x20u | (0xFFu & ~0xF1u));
}

TEST(RegisterFile, ReadToSetAndReadToClearActAfterTheRead) {
    RegisterFile rf;
    // Bit 0 behaves as a semaphore that a read takes, and bits 8 to 11 as causes that a read
    // acknowledges. A read returns the old value first and changes the register afterwards.
    ASSERT_TRUE(rf.Add({.offset = 0x0, .reset = 0x00000F00, .readSet = 0x1, .readClear = 0xF00}));
    EXPECT_EQ(rf.Read(0x0, 4), 0x00000F00u) << "first read: semaphore free, causes pending";
    EXPECT_EQ(rf.Read(0x0, 4), 0x00000001u) << "taken by the read, causes cleared";
    rf.Set(0x0, 0x00000F00);
    // This read covers byte 1 only. It returns and clears the causes there, but bit 0 lies in byte
    // 0, so its read-to-set does not fire.
    EXPECT_EQ(rf.Read(0x1, 1), 0x0Fu);
    EXPECT_EQ(rf.Get(0x0), 0x00000000u) << "only the lane read: the bit-0 semaphore untouched";
}

TEST(RegisterFile, AccessesByWidthAndOffset) {
    RegisterFile rf;
    ASSERT_TRUE(rf.Add({.offset = 0x10, .reset = 0x44332211}));
    EXPECT_FALSE(rf.Add({.offset = 0x10})) << "offset taken";
    EXPECT_FALSE(rf.Add({.offset = 0x12})) << "not a multiple of 4";
    // Byte lanes are little-endian: offset 0x12 with width 2 gives the upper half, 0x4433. A
    // misaligned or odd-width read returns all ones of its width, an aligned read without a
    // register returns 0, and an offset above 32 bits must not be cut down to 0x10.
    struct Case {
        uint64_t offset;
        unsigned width;
        uint32_t expect;
    } reads[] = {
        {0x10, 4, 0x44332211}, {0x10, 2, 0x2211},
        {0x12, 2, 0x4433},     {0x13, 1, 0x44},
        {0x11, 2, 0xFFFF},  // misaligned
        {0x11, 4, 0xFFFFFFFF}, {0x10, 3, 0xFFFFFF},
        {0x14, 4, 0},          {0x100000000ull + 0x10, 4, 0},
    };
    for (const auto& c : reads)
        EXPECT_EQ(rf.Read(c.offset, c.width), c.expect) << c.offset << "/" << c.width;
    rf.Write(0x12, 2, 0xBEEF);
    rf.Write(0x11, 2, 0x0000);  // misaligned: ignored
    rf.Write(0x14, 4, 0x1234);  // no register
    // One read settles the three writes. Had the misaligned one been carried out, bytes 1 and 2
    // would be zero and the result 0xBE000011.
    EXPECT_EQ(rf.Read(0x10, 4), 0xBEEF2211u);
}

TEST(RegisterFile, RegistersThroughoutTheOffsetSpace) {
    // Plain and hooked registers in the first 4 KiB and in pages above it, to the last word.
    struct Case {
        uint32_t offset;
        bool hooked;
    } regs[] = {{0x0, false},    {0xFFC, true},    {0x1000, false},  {0x4FFC, true},
                {0x5000, false}, {0x12340, false}, {0x800000, true}, {0xFFFFFFFC, false}};
    RegisterFile rf;
    uint32_t hookWrites = 0;
    for (const Case& c : regs) {
        // Deriving the reset value from the offset gives each register a different one, so a
        // lookup that lands on the wrong register shows up as a wrong value.
        RegisterDef def{.offset = c.offset, .reset = c.offset ^ 0xA5A5A5A5u};
        if (c.hooked) {
            def.onRead = [](uint32_t stored) { return stored ^ 0xFFu; };
            def.onWrite = [&](const RegisterWrite&, uint32_t*) { ++hookWrites; };
        }
        ASSERT_TRUE(rf.Add(std::move(def))) << c.offset;
        // The refused duplicate has no hooks and a zero reset value. The checks below would notice
        // if it had replaced the first registration.
        EXPECT_FALSE(rf.Add({.offset = c.offset})) << c.offset;
    }
    // Callers may hold these pointers, so they must stay valid while the file grows. The loop
    // below adds 0x10000 / 4 = 16384 registers to put that to the test.
    std::vector<uint32_t*> stored;
    for (const Case& c : regs) stored.push_back(rf.StoredValue(c.offset));
    // Many more registers: those above do not move.
    for (uint32_t offset = 0x20000; offset < 0x30000; offset += 4)
        ASSERT_TRUE(rf.Add({.offset = offset}));
    for (size_t i = 0; i < std::size(regs); ++i) {
        const Case& c = regs[i];
        const uint32_t reset = c.offset ^ 0xA5A5A5A5u;
        EXPECT_EQ(rf.StoredValue(c.offset), stored[i]) << c.offset;
        // A hooked register reads with its low byte inverted while Get shows the plain stored
        // value, so the two paths cannot be confused.
        EXPECT_EQ(rf.Read(c.offset, 4), c.hooked ? reset ^ 0xFFu : reset) << c.offset;
        rf.Write(c.offset, 2, 0x1234);
        EXPECT_EQ(rf.Get(c.offset), (reset & 0xFFFF0000u) | 0x1234u) << c.offset;
    }
    EXPECT_EQ(hookWrites, 3u);
    // The holes include neighbours of real registers, a 4 KiB page without registers (0x6000) and
    // 0x30000, the first offset past the bulk range.
    for (uint32_t hole : {0x8u, 0x1004u, 0x4FF8u, 0x6000u, 0x12344u, 0x30000u, 0xFFFFFFF8u}) {
        EXPECT_FALSE(rf.Has(hole)) << hole;
        EXPECT_EQ(rf.Read(hole, 4), 0u) << hole;
    }
    rf.Reset();
    for (const Case& c : regs) EXPECT_EQ(rf.Get(c.offset), c.offset ^ 0xA5A5A5A5u) << c.offset;
}

TEST(RegisterFile, FilesOfOneLayoutShareItAndKeepTheirOwnValues) {
    const std::vector<uint32_t> layout = {0x10, 0x2000, 0x2004, 0x9FFC};
    // A file takes the layout shared last as it adds its registers: those it has not added are
    // not there yet, whatever that layout holds.
    auto make = [&layout](const std::vector<uint32_t>& offsets) {
        auto rf = std::make_unique<RegisterFile>();
        for (size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_TRUE(rf->Add({.offset = offsets[i], .reset = offsets[i]}));
            // Marks the end of the offsets added so far. After the first step the range holds just
            // 0x10, so Has must deny 0x2000 even if the file already follows a shared layout
            // containing it.
            const auto added = offsets.begin() + static_cast<std::ptrdiff_t>(i) + 1;
            for (uint32_t offset : layout) {
                const bool wasAdded = std::find(offsets.begin(), added, offset) != added;
                EXPECT_EQ(rf->Has(offset), wasAdded) << offset << " after " << offsets[i];
            }
        }
        rf->ShareLayout();
        return rf;
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> offsets;
        bool shares;
    } cases[] = {
        {"the same registers in the same order", layout, true},
        {"the same registers in another order", {0x10, 0x2004, 0x2000, 0x9FFC}, false},
        {"one register more", {0x10, 0x2000, 0x2004, 0x9FFC, 0xA000}, false},
        {"one register other", {0x10, 0x2000, 0x2008, 0x9FFC}, false},
        {"one register fewer", {0x10, 0x2000, 0x2004}, false},
        {"only registers of the first 4 KiB", {0x10}, false},
    };
    // Stays alive and unchanged through the loop as the file the others are compared with.
    auto first = make(layout);
    for (const Case& c : cases) {
        auto other = make(c.offsets);
        EXPECT_EQ(other->SharesLayoutWith(*first), c.shares) << c.what;
        for (uint32_t offset : c.offsets) EXPECT_EQ(other->Read(offset, 4), offset) << c.what;
    }

    auto second = make(layout);
    // Other layouts were shared in between, yet a file with the same registers in the same order
    // still ends up on the first one's layout.
    ASSERT_TRUE(second->SharesLayoutWith(*first));
    second->Write(0x2004, 4, 0x1234);
    EXPECT_EQ(first->Read(0x2004, 4), 0x2004u) << "values are each file's own";
    EXPECT_EQ(second->Read(0x2004, 4), 0x1234u);
    // A register added later: the file takes a copy of the layout, the other is as it was.
    ASSERT_TRUE(second->Add({.offset = 0x2008, .reset = 0x55}));
    EXPECT_FALSE(second->SharesLayoutWith(*first));
    EXPECT_FALSE(first->Has(0x2008));
    EXPECT_EQ(second->Read(0x2008, 4), 0x55u);
    // Registers added before the file left the shared layout must still be found with their
    // values.
    EXPECT_EQ(second->Read(0x9FFC, 4), 0x9FFCu);
    // The layout outlives the file that made it.
    auto third = make(layout);
    // Destroying the first file must not take the layout from the third, which still follows it.
    first.reset();
    EXPECT_EQ(third->Read(0x2000, 4), 0x2000u);
    EXPECT_FALSE(third->Has(0x2008));
    auto fourth = make(layout);
    EXPECT_TRUE(fourth->SharesLayoutWith(*third));
    // Files that left the layout they followed at the same register share theirs.
    auto fewer = make({0x10, 0x2000, 0x2004});
    // Making a full-layout file between the two shorter ones means the layout shared last is not
    // the shorter one when fewerToo is built.
    auto fifth = make(layout);
    auto fewerToo = make({0x10, 0x2000, 0x2004});
    EXPECT_TRUE(fewerToo->SharesLayoutWith(*fewer));
    EXPECT_TRUE(fifth->SharesLayoutWith(*fourth));
}

}  // namespace
