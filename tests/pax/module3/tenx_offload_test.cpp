// The 10 GbE offload and filter services on the simulated controllers, through the core's
// public functions where a slot exists and the family's own set-ups where the feature switch
// calls them: time sync with the clock counting on the virtual clock, time stamps and wake-up,
// RSS, the five-tuple, ethertype and BCN filters, the mailbox, throttling and DCE mode, the
// Lanseal channels and IP-security tables read back from the model, and the defaults an open
// for transmit and receive leaves.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_offload.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxpci.h"
#include "platform/base/root.h"
#include "platform/sim/clock.h"
#include "platform/win/debugout.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

// Adds transmit and receive to the fixture's default flags. Without this bit an open leaves the
// feature records zero, as the last test checks.
constexpr uint32_t kTxRxFlags = kUpdateFlags | PAX_INIT_TRANSMIT_RECEIVE;

PortSpec Port(const char* model) {
    PortSpec spec;
    spec.model = model;
    return spec;
}

class Offloads : public TenxModuleTest {
  protected:
    // Asks the model directly instead of going through the library, so an expectation does not
    // depend on the register access functions of the code under test.
    uint32_t Reg(uint32_t offset) const { return model()->RegisterValue(offset); }
    PaxAdapterStructure* adapter() const { return PaxGetAdapterStructure(handle()); }
};

// ---- Time sync -------------------------------------------------------------------------------

TEST_F(Offloads, TimeSyncSetUpProgramsTheUnitAndTheClockCountsOnTheVirtualClock) {
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    // tarka has no time-sync unit: even a disable is refused.
    EXPECT_EQ(_PaxTenxSetupTimeSync(handle(), true, true), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(_PaxTenxSetupTimeSync(handle(), false, false), PAX_FEATURE_NOT_SUPPORTED);

    for (const char* name : {"tenx-tarke", "tenx-yorva"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(Port(name), kTxRxFlags));
        const bool yorva = std::string(name) == "tenx-yorva";
        // The stop bit is set beforehand so the check after the set-up can tell the two families
        // apart: Yorva clears the bit, tarke leaves it as it found it.
        model()->SetRegister(0x8C20, 0x80000000);
        ASSERT_EQ(_PaxTenxSetupTimeSync(handle(), true, true), PAX_SUCCESS);
        EXPECT_EQ(Reg(0x8C00), 0x10u);
        EXPECT_EQ(Reg(0x5188), 0x10u);
        EXPECT_EQ(Reg(0x5128), 0xC00088F7u);
        EXPECT_EQ(Reg(0x5120), 0x100u);  // mode 0
        // The default period of 1 gives the nominal period as the increment.
        EXPECT_EQ(Reg(0x8C14), 0x1000000u | 16000000u);
        EXPECT_EQ(Reg(0x8C20) & 0x80000000, yorva ? 0u : 0x80000000u);
        // Tarke still has the seeded stop bit here. Without this write its clock would stand still
        // and the difference below would be 0.
        model()->SetRegister(0x8C20, 0);

        // 1 ms of virtual time is 62500 ticks of 16 000 000 units each.
        uint64_t t0 = 0, t1 = 0;
        ASSERT_EQ(PaxReadSystemTime(handle(), &t0), PAX_SUCCESS);
        sim::Clock::AdvanceNs(1'000'000);
        ASSERT_EQ(PaxReadSystemTime(handle(), &t1), PAX_SUCCESS);
        // One tick is 16 ns, so 1 ms gives 1 000 000 / 16 = 62 500 ticks. The upper bound leaves
        // 100 ticks, or 1.6 µs of virtual time, for the register accesses around the advance.
        EXPECT_GE(t1 - t0, 62'500 * uint64_t{16'000'000});
        EXPECT_LT(t1 - t0, 62'600 * uint64_t{16'000'000});  // plus the reads' own time

        // Disabling clears the enables; the Yorva family stops its clock.
        ASSERT_EQ(_PaxTenxSetupTimeSync(handle(), false, false), PAX_SUCCESS);
        EXPECT_EQ(Reg(0x8C00) & 0x10, 0u);
        EXPECT_EQ(Reg(0x5188) & 0x10, 0u);
        EXPECT_EQ(Reg(0x8C20) & 0x80000000, yorva ? 0x80000000u : 0u);
    }
}

// The time before a change of the clock's increment counts at the old increment, and a stopped
// clock counts what ran before the stop and nothing after it.
TEST_F(Offloads, TheClockCountsEachStretchAtTheIncrementItRanWith) {
    ASSERT_TRUE(Open(Port("tenx-yorva"), kTxRxFlags));
    ASSERT_EQ(_PaxTenxSetupTimeSync(handle(), true, true), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x8C14, 0x1000000 | 1000), PAX_SUCCESS);
    constexpr uint64_t kTicksPerMs = 62'500, kSlackTicks = 100;  // the accesses' own time
    uint64_t t0 = 0, t1 = 0, t2 = 0;
    ASSERT_EQ(PaxReadSystemTime(handle(), &t0), PAX_SUCCESS);
    sim::Clock::AdvanceNs(1'000'000);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x8C14, 0x1000000 | 3000), PAX_SUCCESS);
    sim::Clock::AdvanceNs(1'000'000);
    ASSERT_EQ(PaxReadSystemTime(handle(), &t1), PAX_SUCCESS);
    // One millisecond runs at 1000 and the next at 3000: 62 500 * 4000 = 250 000 000 units.
    // Applying the new increment to the whole stretch would give 375 000 000 and fail the upper
    // bound. The slack is reckoned at 3000, the faster of the two rates.
    EXPECT_GE(t1 - t0, kTicksPerMs * (1000 + 3000));
    EXPECT_LT(t1 - t0, kTicksPerMs * (1000 + 3000) + kSlackTicks * 3000);

    sim::Clock::AdvanceNs(1'000'000);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x8C20, 0x80000000), PAX_SUCCESS);
    sim::Clock::AdvanceNs(1'000'000);
    ASSERT_EQ(PaxReadSystemTime(handle(), &t2), PAX_SUCCESS);
    // Two milliseconds pass between t1 and t2, but the clock is stopped for the second. The
    // expected 62 500 * 3000 = 187 500 000 units are those of the first alone; counting the
    // stopped one too would double them.
    EXPECT_GE(t2 - t1, kTicksPerMs * 3000);
    EXPECT_LT(t2 - t1, (kTicksPerMs + kSlackTicks) * 3000);
}

TEST_F(Offloads, ClockIncrementAndFrequencyAdjustment) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    // A period of 0, or one longer than the nominal period, runs the clock at its nominal period.
    for (PaxScaledTime period : {PaxScaledTime{0, 0}, PaxScaledTime{17, 2}}) {
        ASSERT_EQ(_PaxTenxSetClockIncrement(handle(), &period), PAX_SUCCESS);
        EXPECT_EQ(Reg(0x8C14), 0x1000001u);
        // The call writes the period it settled on back through the pointer, so after {0, 0} or
        // {17, 2} the caller finds the nominal 16 with exponent 2.
        EXPECT_EQ(period.Value, 16u);
        EXPECT_EQ(period.Exponent, 2);
    }
    PaxScaledTime period{4, 2};
    // Against the nominal period of 16, a period of 4 gives the increment 16 / 4 = 4, where the
    // nominal period itself gave 1.
    ASSERT_EQ(_PaxTenxSetClockIncrement(handle(), &period), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x8C14), 0x1000004u);

    // Each case starts from an increment of 1000 and adds 1000 * adjustment / base. With base 1
    // 000 000 and adjustment 1000 that is 1000 + 1 = 1001. With base 1, -5000 would go far below
    // zero and is held at 1, and 100 000 would give 100 001 000, more than 24 bits hold, and is
    // held at 0xFFFFFF.
    const struct {
        uint64_t base;
        int64_t adjustment;
        PaxStatus status;
        uint32_t increment;  // low 24 bits afterwards
    } cases[] = {
        {1'000'000, 1000, PAX_SUCCESS, 1001},  // +1000 ppm
        {1'000'000, -1000, PAX_SUCCESS, 999}, {1'000'000, 0, PAX_SUCCESS, 1000},
        {1, -5000, PAX_SUCCESS, 1},            // never below 1
        {1, 100'000, PAX_SUCCESS, 0xFFFFFF},   // nor above 24 bits
        {0, 10, PAX_INVALID_PARAMETER, 1000},  // no base: nothing written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adjustment);
        // Written anew for each case, since the adjustment works on the increment the register
        // holds and the cases would otherwise build on one another. Bit 24 has to survive the
        // adjustment as well.
        model()->SetRegister(0x8C14, 0x1000000 | 1000);
        EXPECT_EQ(_PaxTenxAdjustClockFrequency(handle(), c.base, c.adjustment), c.status);
        EXPECT_EQ(Reg(0x8C14), 0x1000000u | c.increment);
    }
    // The slot takes the base and the signed adjustment.
    model()->SetRegister(0x8C14, 0x1000000 | 1000);
    // Goes through the core's slot with a negative value: a sign lost on the way would give 1001
    // instead of 999.
    EXPECT_EQ(PaxAdjustClockFrequency(handle(), 1'000'000, -1000), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x8C14), 0x1000000u | 999);
}

TEST_F(Offloads, SystemTimeAdjustmentsByMacType) {
    // Both families take sign and magnitude, not two's complement. Tarke spreads it over two
    // registers with the sign in the top bit of the high one, so -5 is 5 and 0x80000000. Yorva has
    // the sign in bit 31 of a single register, so -5 is 0x80000005. There 0x7FFFFFF is the largest
    // magnitude in the table that still goes through the register.
    const struct {
        const char* model;
        int64_t adjustment;
        uint32_t adjustLow;  // 0x8C18 afterwards (the model's stored value)
        uint32_t adjustHigh;
        bool throughRegister;
    } cases[] = {
        {"tenx-tarke", -5, 5, 0x80000000, true}, {"tenx-tarke", 0x123456789, 0x23456789, 0x1, true},
        {"tenx-yorva", -5, 0x80000005, 0, true}, {"tenx-yorva", 0x7FFFFFF, 0x7FFFFFF, 0, true},
        {"tenx-yorva", 0, 0, 0, false},          // nothing written
        {"tenx-yorva", 0x8000000, 0, 0, false},  // too large: the clock is set instead
        {"tenx-yorva", -0x9000000, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.adjustment));
        ASSERT_TRUE(Open(Port(c.model), kTxRxFlags));
        // The clock stands still, so the adjustment is all that moves it.
        model()->SetRegister(0x8C20, 0x80000000);
        // The start value is larger than the magnitude of the negative cases, so no adjustment
        // takes the clock below zero. Setting the time must also leave the stop bit alone, or
        // running time would mix with the adjustment.
        ASSERT_EQ(_PaxTenxWriteSystemTime(handle(), 0x1000000000), PAX_SUCCESS);
        EXPECT_EQ(Reg(0x8C20), 0x80000000u);
        // Both routes end at the same system time, so the time alone cannot tell them apart. The
        // model's count of register adjustments can: it rises by 1 on the register route and stays
        // put when the clock is set or the adjustment is 0.
        const uint64_t adjustments = model()->timeAdjustments();
        EXPECT_EQ(PaxAdjustSystemTime(handle(), c.adjustment), PAX_SUCCESS);
        // The cast turns a negative adjustment into a large unsigned number and the 64-bit sum
        // wraps back to the right result: 0x1000000000 with -5 gives 0xFFFFFFFFB.
        EXPECT_EQ(model()->SystemTime(), 0x1000000000 + uint64_t(c.adjustment));
        EXPECT_EQ(model()->timeAdjustments() - adjustments, c.throughRegister ? 1u : 0u);
        EXPECT_EQ(Reg(0x8C18), c.adjustLow);
        if (std::string(c.model) == "tenx-tarke") {
            EXPECT_EQ(Reg(0x8C1C), c.adjustHigh);
        }
    }
}

TEST_F(Offloads, LatchedTimeStampsSequenceIdAndWakeUp) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    // Transmit and receive stamps behave alike and differ in their registers alone, so one loop
    // covers both. In the control register 0x10 is the enable and 0x1 says that a stamp is
    // latched.
    const struct {
        uint32_t control, low, high;
        PaxStatus (*read)(PaxAdapterHandle, uint64_t*);
        PaxStatus (*clear)(PaxAdapterHandle);
    } units[] = {
        {0x8C00, 0x8C04, 0x8C08, PaxReadTxTimestamp, PaxClearTxTimestamp},
        {0x5188, 0x51E8, 0x51A4, PaxReadRxTimestamp, PaxClearRxTimestamp},
    };
    for (const auto& u : units) {
        SCOPED_TRACE(u.control);
        // A value other than 0, so the check below shows that a read without a stamp clears the
        // output instead of leaving the caller's old content in it.
        uint64_t stamp = 7;
        model()->SetRegister(u.control, 0x10);
        EXPECT_EQ(u.read(handle(), &stamp), PAX_NO_TIMESTAMP);
        EXPECT_EQ(stamp, 0u);
        EXPECT_EQ(u.clear(handle()), PAX_NO_TIMESTAMP);

        model()->SetRegister(u.control, 0x11);
        model()->SetRegister(u.low, 0x89ABCDEF);
        model()->SetRegister(u.high, 0x01234567);
        EXPECT_EQ(u.read(handle(), &stamp), PAX_SUCCESS);
        EXPECT_EQ(stamp, 0x0123456789ABCDEFu);
        // Reading it released the latch.
        EXPECT_EQ(Reg(u.control), 0x10u);
        EXPECT_EQ(u.read(handle(), &stamp), PAX_NO_TIMESTAMP);
        model()->SetRegister(u.control, 0x11);
        EXPECT_EQ(u.clear(handle()), PAX_SUCCESS);
        EXPECT_EQ(Reg(u.control), 0x10u);
    }
    uint16_t id = 0;
    // The id is the upper half of the register. The lower half holds a different value, so taking
    // the wrong 16 bits would give 0x0042.
    model()->SetRegister(0x51A8, 0xBEEF0042);
    EXPECT_EQ(PaxGetRxTimestampSequenceId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0xBEEFu);

    uint32_t status = 0;
    EXPECT_EQ(PaxSetWakeUpFilterControl(handle(), 0x1F), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5808), 0x1Fu);
    model()->SetRegister(0x5810, 0x5);
    EXPECT_EQ(PaxGetWakeUpStatus(handle(), &status), PAX_SUCCESS);
    EXPECT_EQ(status, 0x5u);
    // The status clears the bits written 1.
    EXPECT_EQ(PaxClearWakeUpStatus(handle()), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5810), 0u);
    EXPECT_NE(PaxGetWakeUpStatus(handle(), nullptr), PAX_SUCCESS);

    // The receive check fails on the first thing missing: a valid bit or a stamp.
    const struct {
        uint32_t rxControl, txControl, rxLow, txLow;
        PaxStatus status;
    } checks[] = {
        {0x11, 0x11, 1, 2, PAX_SUCCESS},
        {0x10, 0x11, 1, 2, PAX_REGISTER_TEST_FAILED},
        {0x11, 0x10, 1, 2, PAX_REGISTER_TEST_FAILED},
        {0x11, 0x11, 0, 2, PAX_REGISTER_TEST_FAILED},
        {0x11, 0x11, 1, 0, PAX_REGISTER_TEST_FAILED},
    };
    // The first row is complete and each later row takes away one thing. Registers are set again
    // for every row because reading a stamp releases its latch, which would leave the next row
    // without a valid bit.
    for (const auto& c : checks) {
        model()->SetRegister(0x5188, c.rxControl);
        model()->SetRegister(0x8C00, c.txControl);
        model()->SetRegister(0x51E8, c.rxLow);
        // Both high words stay 0, so a stamp counts as present when its low word is not zero, and
        // a row can remove it by clearing the low word.
        model()->SetRegister(0x51A4, 0);
        model()->SetRegister(0x8C04, c.txLow);
        model()->SetRegister(0x8C08, 0);
        EXPECT_EQ(PaxCheckRxTimestamp(handle()), c.status);
    }
}

// ---- Receive-side scaling ------------------------------------------------------------------

TEST_F(Offloads, RssLimitsByMacTypeAndQsplit) {
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    // Starts at 9 so that the 0 expected for tarka must come from the call. A controller without
    // RSS is a success with no queues, not an error.
    uint32_t queues = 9, entries = 0;
    EXPECT_EQ(PaxGetRssHwSpecs(handle(), &queues, &entries), PAX_SUCCESS);
    EXPECT_EQ(queues, 0u);

    ASSERT_TRUE(Open(Port("tenx-yorva"), kTxRxFlags));
    // With Qsplit off the mode is ignored, so {0, 4} still gives 16 queues. With it on, modes 2
    // and 4 limit the queues to that number and mode 0 does not limit them. Mode 8 is refused, yet
    // the outputs are still filled, with 16 queues and 128 entries.
    const struct {
        uint8_t enable;
        uint32_t mode;
        PaxStatus status;
        uint32_t queues;
    } cases[] = {
        {0, 4, PAX_SUCCESS, 16}, {1, 0, PAX_SUCCESS, 16},           {1, 2, PAX_SUCCESS, 2},
        {1, 4, PAX_SUCCESS, 4},  {1, 8, PAX_INVALID_PARAMETER, 16},
    };
    for (const auto& c : cases) {
        PaxQsplitConfiguration qsplit{};
        qsplit.Enable = c.enable;
        qsplit.Mode = c.mode;
        ASSERT_EQ(PaxSetQsplitConfiguration(handle(), &qsplit), PAX_SUCCESS);
        EXPECT_EQ(PaxGetRssHwSpecs(handle(), &queues, &entries), c.status);
        EXPECT_EQ(queues, c.queues);
        EXPECT_EQ(entries, 128u);
    }
}

TEST_F(Offloads, RssSetUpFillsTheRedirectionTableAndTheKey) {
    for (const char* name : {"tenx-yimda", "tenx-yorva"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(Port(name), kTxRxFlags));
        // Four one-byte entries share a register, so 32 registers hold 128 entries. Yorva has 128
        // registers to fill, and none may be left out even though the reported entry count is 128
        // for both families.
        const uint32_t registers = std::string(name) == "tenx-yorva" ? 128 : 32;
        PaxQsplitConfiguration qsplit{1, 4, 0};
        ASSERT_EQ(PaxSetQsplitConfiguration(handle(), &qsplit), PAX_SUCCESS);
        const uint64_t before = sim::Clock::NowNs();
        ASSERT_EQ(PaxSetupRss(handle(), 1), PAX_SUCCESS);
        // The set-up spends at least 100 ms, measured on the virtual clock.
        EXPECT_GE(sim::Clock::NowNs() - before, 100'000'000u);
        for (uint32_t i = 0; i < 128; ++i) {
            // The table is in two blocks. Registers 0 to 31 run from 0x5C00 to 0x5C7C; the second
            // formula keeps counting from i = 32, so its first address is 0xEE00 + 4 * 32 =
            // 0xEE80.
            const uint32_t reg = i < 32 ? 0x5C00 + 4 * i : 0xEE00 + 4 * i;
            EXPECT_EQ(Reg(reg), i < registers ? 0x03020100u : 0u) << i;
        }
        // Qsplit mode 4 allows four queues and the entries go round them, lowest byte first, which
        // gives 0x03020100 in each register. Entry 5 is thus queue 1 and entry 126 queue 2.
        for (uint32_t e : {0u, 5u, 126u}) EXPECT_EQ(PaxGetRssRedirectionEntry(handle(), e), e % 4);
        EXPECT_EQ(Reg(0x5C80), 0xDA565A6Du);
        EXPECT_EQ(Reg(0x5CA4), 0xFA01ACBEu);
        EXPECT_EQ(Reg(0x5818), 0x338001u);
        EXPECT_NE(Reg(0x5000) & 0x2000, 0u);

        ASSERT_EQ(PaxSetupRss(handle(), 0), PAX_SUCCESS);
        EXPECT_EQ(Reg(0x5818), 0u);
        EXPECT_EQ(Reg(0x5000) & 0x2000, 0u);
    }
    // A receive-control mode of 10 or 11 keeps RSS's own enable bit clear.
    model()->SetRegister(0x5818, 10);
    ASSERT_EQ(PaxSetupRss(handle(), 1), PAX_SUCCESS);
    // The 0xA put there beforehand stays in the low bits beside 0x338000. Adding the enable, which
    // is bit 0 as in 0x338001 above, would make it 0x33800B. The port is still the Yorva one the
    // loop opened last.
    EXPECT_EQ(Reg(0x5818), 0x33800Au);
}

// ---- Filters -------------------------------------------------------------------------------

TEST_F(Offloads, TupleFiltersLoadFromTheConfiguredTable) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    EXPECT_EQ(PaxGetFilterCount(handle(), 0), 8u);
    EXPECT_EQ(PaxGetFilterCount(handle(), 1), 128u);
    EXPECT_EQ(PaxGetFilterCount(handle(), 2), 8191u);
    EXPECT_EQ(PaxGetFilterCount(handle(), 3), 0u);

    // Filters the hardware already holds: 2 is left, 3 cleared.
    for (uint32_t i : {2u, 3u}) {
        // Both filters get the same kind of old content, so the checks after the set-up can tell
        // an untouched filter from a cleared one. Entry 2 stays all zero in the table below, while
        // entry 3 gets the clear mark.
        model()->SetRegister(0xE000 + 4 * i, 0xAAAA0000 + i);
        model()->SetRegister(0xE600 + 4 * i, 0x40000000);
        model()->SetRegister(0xE800 + 4 * i, 0x0FE00005);
    }
    // One entry for each of the 128 filters reported above. A zero entry asks for nothing, so just
    // the two entries written below have an effect.
    std::vector<PaxTupleFilterEntry> table(128);
    std::memset(table.data(), 0, table.size() * sizeof table[0]);
    PaxTupleFilterEntry& e = table[0];
    e.SourceValue = 0x0A000001;
    e.DestinationValue = 0x0A000002;
    e.SourcePort = 0x1234;
    e.DestinationPort = 0x5678;
    // The remaining fields are set by byte offset. Bytes 12, 14 and 15 end up in 0xE600, byte 13
    // is the queue in 0xE800, and byte 17 is the mark that clears a filter.
    auto* b = reinterpret_cast<uint8_t*>(&e);
    b[12] = 0x2;
    b[13] = 0x45;
    b[14] = 0x13;
    b[15] = 0x5;
    b[16] = 1;
    reinterpret_cast<uint8_t*>(&table[3])[17] = 1;
    PaxTupleFilterConfiguration config{};
    config.Table = table.data();
    ASSERT_EQ(PaxSetTupleFilterConfiguration(handle(), &config, 1), PAX_SUCCESS);

    ASSERT_EQ(_PaxTenxSetupTupleFilters(handle(), true), PAX_SUCCESS);
    // Addresses are stored byte-reversed: 0x0A000001 becomes 0x0100000A.
    EXPECT_EQ(Reg(0xE000), 0x0100000Au);
    EXPECT_EQ(Reg(0xE200), 0x0200000Au);
    // Each port is byte-reversed within its own 16 bits, the source in the lower half: 0x1234
    // becomes 0x3412 and 0x5678 becomes 0x7856 above it.
    EXPECT_EQ(Reg(0xE400), 0x78563412u);
    // Byte 14 lands from bit 25, byte 15 from bit 2 and byte 12 from bit 0: 0x26000000, 0x14 and
    // 0x2, with the two top bits set, make 0xE6000016.
    EXPECT_EQ(Reg(0xE600), 0xC0000000u | 0x13u << 25 | 0x5u << 2 | 0x2u);
    EXPECT_EQ(Reg(0xE800), 0x45u << 21);
    EXPECT_EQ(Reg(0xE000 + 8), 0xAAAA0002u);  // first word 0, no clear mark: untouched
    EXPECT_EQ(Reg(0xE800 + 8), 0x0FE00005u);
    EXPECT_EQ(Reg(0xE000 + 12), 0u);  // cleared, keeping the queue field's neighbours
    EXPECT_EQ(Reg(0xE600 + 12), 0u);
    // The queue field is the seven bits from bit 21, 0x0FE00000. Clearing the filter empties that
    // field alone, so 0x0FE00005 becomes 0x5.
    EXPECT_EQ(Reg(0xE800 + 12), 0x5u);

    // Switching the filters off clears every one.
    ASSERT_EQ(_PaxTenxSetupTupleFilters(handle(), false), PAX_SUCCESS);
    EXPECT_EQ(Reg(0xE000), 0u);
    EXPECT_EQ(Reg(0xE000 + 8), 0u);
    EXPECT_EQ(Reg(0xE800), 0u);

    // Without a table nothing is programmed.
    void* stored = adapter()->TupleFilterConfiguration.Table;
    adapter()->TupleFilterConfiguration.Table = nullptr;
    EXPECT_EQ(_PaxTenxSetupTupleFilters(handle(), true), PAX_INITIALIZATION_FAILED);
    adapter()->TupleFilterConfiguration.Table = stored;
}

TEST_F(Offloads, BcnFilterAndMode) {
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    EXPECT_EQ(PaxGetFilterCount(handle(), 1), 0u);
    EXPECT_EQ(PaxSetupBcnFilter(handle(), 0, 0, 0x8886, 1), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxTenxSetBcnMode(handle(), true), PAX_FEATURE_NOT_SUPPORTED);
    // Unlike time sync, switching BCN mode off succeeds on a controller that has none, so a caller
    // may disable it without asking for the model first.
    EXPECT_EQ(_PaxTenxSetBcnMode(handle(), false), PAX_SUCCESS);

    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    // Needed to pass a queue number that is out of range on purpose: queues + 3 wraps round to
    // queue 3.
    const uint32_t queues = PaxGetReceiveQueueCount(handle());
    ASSERT_GT(queues, 0u);
    // Old content for two read-modify-write steps. In 0x4A90 the set-up has to drop bit 31 and
    // fill the low byte, so 0x80000012 becomes 0xFF. 0xEC04 belongs to filter 1 and holds a full
    // queue field of 0x7F.
    model()->SetRegister(0x4A90, 0x80000012);
    model()->SetRegister(0xEC04, 0x007F0003);
    // Filter 9 of 8 is filter 1.
    ASSERT_EQ(PaxSetupBcnFilter(handle(), queues + 3, 9, 0x8886, 1), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x512C), 0x90008886u);
    EXPECT_EQ(Reg(0x8B00), 0x88860000u);
    EXPECT_EQ(Reg(0x4A90), 0xFFu);
    // The old queue 0x7F is replaced, not ORed with the new one, and the low bits are kept:
    // 0x007F0003 becomes 0x80030003. An OR would have left 0x7F in the field.
    EXPECT_EQ(Reg(0xEC04), 0x80000003u | 3u << 16);
    // Another ethertype still matches BCN frames, with the enable bit only.
    ASSERT_EQ(PaxSetupBcnFilter(handle(), 1, 2, 0x0800, 1), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5130), 0x80008886u);
    ASSERT_EQ(PaxSetupBcnFilter(handle(), 1, 1, 0x8886, 0), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x512C), 0u);
    EXPECT_EQ(Reg(0x8B00), 0u);
    EXPECT_EQ(Reg(0x4A90), 0u);

    model()->SetRegister(0x4A90, 0x80001234);
    ASSERT_EQ(_PaxTenxSetBcnMode(handle(), true), PAX_SUCCESS);
    // Bit 31 goes, the low byte is filled and the bits between are kept: 0x80001234 becomes
    // 0x12FF. Switching the mode off then empties the low byte and leaves 0x1200.
    EXPECT_EQ(Reg(0x4A90), 0x000012FFu);
    EXPECT_EQ(Reg(0x8B00), 0x88860000u);
    ASSERT_EQ(_PaxTenxSetBcnMode(handle(), false), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x4A90), 0x00001200u);
}

// ---- Mailbox, VF count, throttling and DCE -------------------------------------------------

TEST_F(Offloads, MailboxToAndFromAVirtualFunction) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    PaxTenxMailboxMessage message{};
    message.VfNumber = 3;
    // The size counts 32-bit words, not bytes: 2 covers both words set below, which the virtual
    // function then finds at 0x200 and 0x204.
    message.Size = 2;
    message.Words[0] = 0x11223344;
    message.Words[1] = 0x55667788;
    ASSERT_EQ(PaxSendMailboxMessage(handle(), &message), PAX_SUCCESS);
    EXPECT_EQ(model()->VfMailboxRead(3, 0x200), 0x11223344u);
    EXPECT_EQ(model()->VfMailboxRead(3, 0x204), 0x55667788u);
    // A size beyond the mailbox is refused and writes nothing.
    message.Size = 17;
    // A different first word, so the check below would notice if the refused message had still
    // reached the mailbox.
    message.Words[0] = 0xDEAD;
    EXPECT_EQ(PaxSendMailboxMessage(handle(), &message), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(model()->VfMailboxRead(3, 0x200), 0x11223344u);

    // The VF answers: its lock, its words, its request.
    model()->VfMailboxWrite(3, 0x2FC, 0x4);
    model()->VfMailboxWrite(3, 0x200, 0xCAFE0001);
    // The request goes last, after the lock and the words, because it is what tells the receiver
    // that a complete message is waiting.
    model()->VfMailboxWrite(3, 0x2FC, 0x1);
    PaxTenxMailboxMessage answer{};
    answer.VfNumber = 3;
    answer.Size = 1;
    ASSERT_EQ(PaxReceiveMailboxMessage(handle(), &answer), PAX_SUCCESS);
    EXPECT_EQ(answer.Words[0], 0xCAFE0001u);
    // The model counts breaches of the mailbox rules. Zero here covers the library's accesses as
    // well as the virtual function's writes above.
    EXPECT_EQ(model()->stats().mailboxViolations, 0u);

    // The answered request is cleared: with nothing new pending the next receive times out after
    // 1000 polls of 5 ms instead of taking the same message again.
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(PaxReceiveMailboxMessage(handle(), &answer), PAX_TIMEOUT_ERROR);
    EXPECT_GE(sim::Clock::NowNs() - before, 5'000'000'000u);
}

TEST_F(Offloads, VfCountAndInterruptThrottling) {
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    EXPECT_EQ(PaxGetNumOfSupportedVfs(handle()), 0u);
    // Tarka has no mailbox and no time sync: their operations are not there, and answer so
    // at once.
    PaxTenxMailboxMessage message{};
    // The time is compared for equality below, so the refusals may not cost any virtual time. That
    // tells a missing operation from one that polls until it times out, which takes 5 s in the
    // mailbox test.
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(PaxSendMailboxMessage(handle(), &message), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxReceiveMailboxMessage(handle(), &message), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(sim::Clock::NowNs(), before);
    EXPECT_EQ(PaxCheckRxTimestamp(handle()), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxAdjustClockFrequency(handle(), 1000, 10), PAX_NOT_IMPLEMENTED);
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    uint32_t dword = 0;
    // The expected count comes from the upper half of a configuration dword, not from a number
    // written here, so the test holds for whatever count the simulated device offers.
    ASSERT_EQ(_PaxReadPciExConfigDword(machine_.Location(), 91, &dword), PAX_SUCCESS);
    EXPECT_EQ(PaxGetNumOfSupportedVfs(handle()), dword >> 16);

    // The register takes the interval shifted left by 3, with bits 12-15 masked out: 0x3FFF gives
    // 0x1FFF8 and then 0x10FF8. Vectors 0 to 23 are at 0x820 + 4 * vector, so 23 is at 0x87C. From
    // 24 on they are at 0x12300 + 4 * (vector - 24), so 63 is at 0x1239C.
    const struct {
        uint32_t vector, interval, reg, value;
    } cases[] = {
        {0, 0x1FF, 0x820, 0xFF8},  // bits 0-2 and 12-15 stay clear
        {23, 0x3FFF, 0x87C, 0x1FFF8 & ~0xF007u},
        {24, 0x100, 0x12300, 0x800},
        {63, 0x10, 0x1239C, 0x80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaxSetInterruptThrottling(handle(), c.vector, c.interval), PAX_SUCCESS);
        EXPECT_EQ(Reg(c.reg), c.value) << c.vector;
    }
}

TEST_F(Offloads, DceModeMapsEightTrafficClasses) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    // Entering the mode must clear 0x40 and keep 0x1, and leaving it must set 0x40 again, so the
    // register goes from 0x41 to 0x1 and back.
    model()->SetRegister(0x2430, 0x41);
    uint32_t classes = 0;
    ASSERT_EQ(PaxSetDceMode(handle(), true, &classes), PAX_SUCCESS);
    EXPECT_EQ(classes, 8u);
    EXPECT_EQ(_PaxTenxInterface(handle())->TxFifoMode, 1u);
    EXPECT_EQ(_PaxTenxInterface(handle())->RxFifoMode, 1u);
    EXPECT_EQ(Reg(0x2430), 0x1u);
    EXPECT_NE(Reg(0x5818) & 0x2, 0u);
    EXPECT_EQ(Reg(0x8120) & 0xD, 0xDu);
    // Three bits for each class, class i at bit 3 * i, with every class mapped to its own number.
    // In octal the value reads 76543210. The transmit side at 0xC800 gets the same map.
    EXPECT_EQ(Reg(0x3020), 0xFAC688u);
    EXPECT_EQ(Reg(0xC800), 0xFAC688u);

    ASSERT_EQ(PaxSetDceMode(handle(), false, &classes), PAX_SUCCESS);
    EXPECT_EQ(_PaxTenxInterface(handle())->TxFifoMode, 0u);
    EXPECT_EQ(Reg(0x2430), 0x41u);
    EXPECT_EQ(Reg(0x3020), 0u);
    EXPECT_EQ(Reg(0xC800), 0u);
    // Leaving keeps the receive-side bits.
    EXPECT_NE(Reg(0x5818) & 0x2, 0u);
    EXPECT_EQ(Reg(0x8120) & 0xD, 0xDu);
    EXPECT_EQ(PaxGetCurrentTransmitQueue(handle()), 0u);
}

// ---- Lanseal ---------------------------------------------------------------------------------

TEST_F(Offloads, LansealChannelsFromTheRecord) {
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    // A marker that must still be there after the call: the refusal has to come before the first
    // register write.
    model()->SetRegister(0x8800, 7);
    EXPECT_EQ(_PaxTenxSetupLanseal(handle(), true, true), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(Reg(0x8800), 7u);

    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    uint8_t mac[6] = {};
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac), PAX_SUCCESS);
    // The first address byte is the lowest of the word. The cast on the fourth keeps a byte of
    // 0x80 or more from being shifted into the sign bit of an int.
    const uint32_t macLow = mac[0] | mac[1] << 8 | mac[2] << 16 | uint32_t(mac[3]) << 24;
    // Every low bit is set so the check shows which ones the set-up replaces: bits 2-3 take the
    // mode 2, bits 4-5 are dropped and bits 0-1 remain, which with 0x80 gives 0x8B.
    model()->SetRegister(0x8F04, 0x3F);
    ASSERT_EQ(_PaxTenxSetupLanseal(handle(), true, true), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x8A04), 0xFFFF00u | 0x20 | 2);
    EXPECT_EQ(Reg(0x8A08), macLow);
    EXPECT_EQ(Reg(0x8A0C), uint32_t(mac[4] | mac[5] << 8));
    EXPECT_EQ(Reg(0x8A10), 0x8u);
    EXPECT_EQ(Reg(0x8A14), 0x01000000u);
    EXPECT_EQ(Reg(0x8F04), 0x80u | 2 << 2 | 0x3);
    EXPECT_EQ(Reg(0x8F08), macLow);
    EXPECT_EQ(Reg(0x8F10), 0x4u);
    EXPECT_EQ(Reg(0x8F18), 0x1000000u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Reg(0x8A1C + 4 * i), PAX_DEFAULT_LANSEAL_TEST_KEY_WORD);
        EXPECT_EQ(Reg(0x8F20 + 4 * i), PAX_DEFAULT_LANSEAL_TEST_KEY_WORD);
    }
    // A second set-up without the defaults moves the upper control bits down once more.
    ASSERT_EQ(_PaxTenxSetupLanseal(handle(), false, true), PAX_SUCCESS);
    // The expected value depends on the calls before it: 0xFFFF22 after the first set-up, 0xFF22
    // after this one. Adding or moving a set-up call in this test changes the numbers that follow.
    EXPECT_EQ(Reg(0x8A04), 0xFF00u | 0x20 | 2);

    // Disabling clears the mode bits only.
    ASSERT_EQ(_PaxTenxSetupLanseal(handle(), false, false), PAX_SUCCESS);
    // Transmit goes from 0xFF22 to 0xFF20 and receive from 0x8B to 0x83. The keys stay in the
    // registers while the feature is off.
    EXPECT_EQ(Reg(0x8A04), 0xFF00u | 0x20);
    EXPECT_EQ(Reg(0x8F04), 0x80u | 0x3);
    EXPECT_EQ(Reg(0x8A1C), PAX_DEFAULT_LANSEAL_TEST_KEY_WORD);

    // With the leave-registers flag only the security paths are reset.
    adapter()->TenxLansealConfiguration.LeaveRegisters = 1;
    model()->SetRegister(0x8800, 5);
    // Zeroed so that any programming of the transmit control would show: an ordinary set-up leaves
    // a value other than 0 here.
    model()->SetRegister(0x8A04, 0);
    ASSERT_EQ(_PaxTenxSetupLanseal(handle(), false, true), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x8800), 0u);
    EXPECT_EQ(Reg(0x8A04), 0u);
}

TEST_F(Offloads, LansealTestKeyIsARootSettingAndNoKeyIsEverLogged) {
    ASSERT_TRUE(Open(Port("tenx-tarke"), kTxRxFlags));
    ASSERT_TRUE(plat::SetRootSetting("lanseal_test_key", "\"0x13572468\""));
    // The capture exists before the mask is opened, and every mask bit is set, so the search below
    // covers the trace of both set-ups at its most verbose.
    win::DebugOutputCapture capture;
    PaxSetDebugMask(0xFFFFFFFF);
    ASSERT_EQ(_PaxTenxSetupLanseal(handle(), true, true), PAX_SUCCESS);
    // The IP-security set-up with the default SA table, on the same trace.
    adapter()->IpSecConfiguration.Enable[0] = adapter()->IpSecConfiguration.Enable[1] = 1;
    ASSERT_EQ(_PaxTenxSetupIpSec(handle(), true, true), PAX_SUCCESS);
    PaxSetDebugMask(0);
    // The first transmit key word and the fourth receive key word: the one 32-bit setting fills
    // the key on both sides.
    EXPECT_EQ(Reg(0x8A1C), 0x13572468u);
    EXPECT_EQ(Reg(0x8F2C), 0x13572468u);

    uint8_t key[16];
    uint32_t salt = 0;
    // Reads the test key and salt at run time, so the trace is searched for the values in use and
    // not for constants that could go out of date.
    ASSERT_EQ(_PaxReadIpSecTestKeyOs(key, &salt), PAX_SUCCESS);
    char saltText[16], keyText[16];
    std::snprintf(saltText, sizeof saltText, "%08X", salt);
    std::snprintf(keyText, sizeof keyText, "%08X",
                  key[0] | key[1] << 8 | key[2] << 16 | uint32_t(key[3]) << 24);
    const std::string text = capture.Text();
    // Proves that the capture holds the trace of both set-ups. With an empty text the searches for
    // the secrets would pass without showing anything.
    EXPECT_NE(text.find("Initializing Lanseal configuration settings"), std::string::npos);
    EXPECT_NE(text.find("IpSec initialization complete"), std::string::npos);
    for (const std::string& secret :
         {std::string("13572468"), std::string(saltText), std::string(keyText)}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        std::string lower = secret;
        // A trace may print hexadecimal digits in either case, so each secret is looked for in
        // upper and in lower case.
        for (char& c : lower) c = static_cast<char>(std::tolower(c));
        EXPECT_EQ(text.find(lower), std::string::npos) << secret;
    }

    // A malformed setting changes nothing.
    const PaxTenxLansealConfiguration before = adapter()->TenxLansealConfiguration;
    ASSERT_TRUE(plat::SetRootSetting("lanseal_test_key", "\"not a key\""));
    // The whole record is compared with its earlier copy, so defaults that were partly applied
    // before the key was rejected would be noticed too.
    EXPECT_EQ(_PaxTenxSetLansealDefaults(handle()), PAX_INVALID_PARAMETER);
    EXPECT_EQ(std::memcmp(&before, &adapter()->TenxLansealConfiguration, sizeof before), 0);
    // The fixture's TearDown does not touch root settings, so the test removes its own.
    ASSERT_TRUE(plat::SetRootSetting("lanseal_test_key", std::nullopt));
}

// ---- IP-security tables ----------------------------------------------------------------------

PaxIpSecSaEntry Sa(uint8_t keyByte, uint32_t ip, uint32_t spi, uint32_t mode = 1) {
    PaxIpSecSaEntry e{};
    // Sixteen consecutive values from keyByte on, so no two bytes of a key are alike and a wrong
    // byte order shows when the key is read back. The salt carries keyByte as well, which ties it
    // to its entry.
    for (uint32_t i = 0; i < 16; ++i) e.Key[i] = static_cast<uint8_t>(keyByte + i);
    e.Salt = 0x5A000000u | keyByte;
    // The address goes in network order into the last 4 of the 16 bytes: 0xC0A80001 is stored as
    // C0 A8 00 01 and the first 12 bytes stay 0.
    e.IpAddress[12] = static_cast<uint8_t>(ip >> 24);
    e.IpAddress[13] = static_cast<uint8_t>(ip >> 16);
    e.IpAddress[14] = static_cast<uint8_t>(ip >> 8);
    e.IpAddress[15] = static_cast<uint8_t>(ip);
    e.Spi = spi;
    e.Mode = mode;
    return e;
}

// Adds the association table to the fixture. A test hands a table in through Configure, runs the
// set-up itself, and can then change entries in the adapter's record through Table.
class IpSec : public Offloads {
  protected:
    void Configure(const std::vector<PaxIpSecSaEntry>& entries, uint8_t clearTables = 0) {
        // Sized to the whole hardware table, so the entries after the given ones are zero and end
        // the walk over the used ones. The list must not be longer than that, and a port must be
        // open for the size to be known.
        std::vector<PaxIpSecSaEntry> table(_PaxTenxGetIpSecSaTableSize(handle()));
        std::copy(entries.begin(), entries.end(), table.begin());
        PaxIpSecConfiguration config{};
        config.SaTable = table.data();
        config.Enable[0] = config.Enable[1] = 1;
        config.Options[0] = clearTables;
        ASSERT_EQ(PaxSetIpSecConfiguration(handle(), &config), PAX_SUCCESS);
    }
    // Points into the adapter's own record. The vector in Configure is gone by then, so later
    // changes to an entry have to be made here for the next set-up to see them.
    PaxIpSecSaEntry* Table() const {
        return static_cast<PaxIpSecSaEntry*>(adapter()->IpSecConfiguration.SaTable);
    }
};

TEST_F(IpSec, TablesProgrammedAndReadBack) {
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    EXPECT_EQ(PaxGetIpSecSaTableSize(handle()), 0u);
    EXPECT_EQ(_PaxTenxSetupIpSec(handle(), false, true), PAX_FEATURE_NOT_SUPPORTED);

    ASSERT_TRUE(Open(Port("tenx-tarke"), kTxRxFlags));
    EXPECT_EQ(PaxGetIpSecSaTableSize(handle()), 1024u);
    // Two associations of one address and one of another.
    Configure({Sa(0x10, 0xC0A80001, 0x100, 2), Sa(0x20, 0xC0A80001, 0x200),
               Sa(0x30, 0x0A000001, 0x300, 0)});
    // The count includes the empty entry at which the walk stops, so three associations give 4.
    // After the removal below entry 1 is zero, and the walk ends there with 2 without reaching the
    // third association.
    EXPECT_EQ(PaxGetIpSecUsedSaCount(handle()), 4u);
    ASSERT_EQ(_PaxTenxSetupIpSec(handle(), false, true), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x8800), 4u);
    EXPECT_EQ(Reg(0x8808), 0x15u);
    EXPECT_EQ(Reg(0x8900) & 1, 1u);
    EXPECT_EQ(Reg(0x8E00) & 1, 1u);

    // Transmit: salt and key by index.
    for (uint32_t i = 0; i < 3; ++i) {
        const auto tx = model()->IpSecTxEntry(i);
        // The salt is the first dword and the key follows from the second, lowest byte first. Key
        // bytes 0x10, 0x20 and 0x30 of the three associations are 0x10 * (i + 1).
        EXPECT_EQ(tx[0], 0x5A000000u | (0x10 * (i + 1)));
        const uint8_t k = static_cast<uint8_t>(0x10 * (i + 1));
        EXPECT_EQ(tx[1], uint32_t(k | (k + 1) << 8 | (k + 2) << 16 | uint32_t(k + 3) << 24));
    }
    // Receive: two IP entries (each dword byte-reversed: the address in network order reads as
    // its number); three SPI entries pointing at them.
    EXPECT_EQ(model()->IpSecRxIpEntry(0)[3], 0xC0A80001u);
    EXPECT_EQ(model()->IpSecRxIpEntry(1)[3], 0x0A000001u);
    EXPECT_EQ(model()->IpSecRxIpEntry(2)[3], 0u);
    // Pairs of SPI and index into the IP table. The first two associations have the same address
    // and share IP entry 0, so the third, although it is association 2, points at IP entry 1.
    const uint32_t spis[][2] = {{0x100, 0}, {0x200, 0}, {0x300, 1}};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto spi = model()->IpSecRxSpiEntry(i);
        // The SPI is held byte-reversed, so 0x100 is stored as 0x00010000.
        EXPECT_EQ(spi[0], __builtin_bswap32(spis[i][0])) << i;
        EXPECT_EQ(spi[1], spis[i][1]) << i;
        const auto key = model()->IpSecRxKeyEntry(i);
        EXPECT_EQ(key[4], 0x5A000000u | (0x10 * (i + 1)));
        EXPECT_EQ(key[5], i == 0 ? 0xDu : i == 1 ? 0x5u : 0x1u);  // mode: ESP 2, ESP 1, AH
    }
    // The module's own load reads an entry back.
    ASSERT_EQ(PaxIpSecLoadRxSaTableEntry(handle(), 2, PAX_TENX_IPSEC_SPI_TABLE), PAX_SUCCESS);
    // The load brings the chosen entry into the access registers, and 0x8E14 then shows the SPI of
    // entry 2, byte-reversed: 0x300 as 0x00030000.
    EXPECT_EQ(Reg(0x8E14), __builtin_bswap32(0x300u));

    // Removing the second association of the first address keeps the address.
    Table()[1].Direction = 1;
    // The direction change marks the entry for removal, and it takes effect in this set-up, which
    // clears its SPI, its key and its transmit entry.
    ASSERT_EQ(_PaxTenxSetupIpSec(handle(), false, true), PAX_SUCCESS);
    EXPECT_EQ(model()->IpSecRxSpiEntry(1)[0], 0u);
    EXPECT_EQ(model()->IpSecRxKeyEntry(1)[5], 0u);
    EXPECT_EQ(model()->IpSecTxEntry(1)[1], 0u);
    // Association 0 still uses this address. Clearing the IP entry along with association 1 would
    // leave SPI entry 0 pointing at an empty address.
    EXPECT_EQ(model()->IpSecRxIpEntry(0)[3], 0xC0A80001u);
    EXPECT_EQ(model()->IpSecRxSpiEntry(0)[0], __builtin_bswap32(0x100u));
    // The removed entry is zero in the adapter's table: the next walk stops there.
    EXPECT_EQ(PaxGetIpSecUsedSaCount(handle()), 2u);

    // Switching the feature off clears the two engine enables only.
    ASSERT_EQ(_PaxTenxSetupIpSec(handle(), false, false), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x8900) & 1, 0u);
    EXPECT_EQ(Reg(0x8E00) & 1, 0u);
    EXPECT_EQ(model()->IpSecRxSpiEntry(0)[0], __builtin_bswap32(0x100u));
}

TEST_F(IpSec, AFullIpTableRefusesTheNextAddress) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    std::vector<PaxIpSecSaEntry> entries;
    // Every association has an address of its own, so each needs its own IP entry. The IP table
    // holds 128, and the 129th address, 0x0A000080, is the one that finds no room.
    for (uint32_t i = 0; i < 129; ++i) entries.push_back(Sa(1, 0x0A000000 + i, 0x1000 + i));
    Configure(entries, 1);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(0x38);
    // The set-up reports the full table but does not take back what it has done: the 128 addresses
    // before the failing one stay programmed, as the checks below show.
    EXPECT_EQ(_PaxTenxSetupIpSec(handle(), false, true), PAX_NOT_ENOUGH_SPACE);
    PaxSetDebugMask(0);
    EXPECT_NE(capture.Text().find("Ipaddress table is full. No more IP addresses will be added."),
              std::string::npos);
    EXPECT_EQ(model()->IpSecRxIpEntry(127)[3], 0x0A00007Fu);
    EXPECT_EQ(model()->IpSecRxSpiEntry(127)[1], 127u);
    // The refused association gets no SPI entry either, so nothing in the SPI table refers to an
    // address that was not stored.
    EXPECT_EQ(model()->IpSecRxSpiEntry(128)[0], 0u);
}

// ---- Defaults at open --------------------------------------------------------------------

TEST_F(Offloads, OpenForTransmitAndReceiveSetsTheSupportedDefaults) {
    ASSERT_TRUE(Open(Port("tenx-yorva"), kTxRxFlags));
    EXPECT_EQ(adapter()->ConfigurationWord, PAX_DEFAULT_ADAPTER_CONFIG_WORD);
    const PaxTenxLansealConfiguration& lanseal = adapter()->TenxLansealConfiguration;
    // These are the values behind the Lanseal test: transmit mode 2, and upper control bits of
    // 0xFFFFFF that its first set-up turns into 0xFFFF00.
    EXPECT_EQ(lanseal.TxMode, 2u);
    EXPECT_EQ(lanseal.TxControlUpper, 0xFFFFFFu);
    EXPECT_EQ(lanseal.TxKey[3], PAX_DEFAULT_LANSEAL_TEST_KEY_WORD);
    EXPECT_NE(lanseal.RxSciLow, 0u);
    const auto* sa = static_cast<const PaxIpSecSaEntry*>(adapter()->IpSecConfiguration.SaTable);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa[0].Spi, 1u);
    const PaxTupleFilterConfiguration& tuple = adapter()->TupleFilterConfiguration;
    ASSERT_NE(tuple.Table, nullptr);
    EXPECT_EQ(tuple.FamilyBytes[0], 1u);
    const auto* first = static_cast<const PaxTupleFilterEntry*>(tuple.Table);
    EXPECT_EQ(first->SourceValue, 20u);
    EXPECT_EQ(first->DestinationPort, 21u);
    // Read by offset, like the tuple filter test does; it is the same byte that marks a filter to
    // be cleared there.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(first)[17], 1u);
    // The period of 1 from which the time-sync test gets an increment of 16 000 000 on this model.
    EXPECT_EQ(adapter()->TimeSyncConfiguration.ClockPeriod.Value, 1u);

    // tarka supports the configuration word alone.
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    EXPECT_EQ(adapter()->ConfigurationWord, PAX_DEFAULT_ADAPTER_CONFIG_WORD);
    EXPECT_EQ(adapter()->TenxLansealConfiguration.TxMode, 0u);
    EXPECT_EQ(adapter()->IpSecConfiguration.SaTable, nullptr);
    EXPECT_EQ(adapter()->TupleFilterConfiguration.Table, nullptr);

    // An open without transmit and receive leaves every record as the core made it.
    ASSERT_TRUE(Open(Port("tenx-yorva")));
    // The open before this one used the default flags, without transmit and receive. The model
    // supports all these features, as the first part shows, so the zeros come from the flags and
    // not from the controller.
    EXPECT_EQ(adapter()->ConfigurationWord, 0u);
    EXPECT_EQ(adapter()->TenxLansealConfiguration.TxMode, 0u);
    EXPECT_EQ(adapter()->IpSecConfiguration.SaTable, nullptr);
    EXPECT_EQ(adapter()->TupleFilterConfiguration.Table, nullptr);
    EXPECT_EQ(adapter()->TimeSyncConfiguration.ClockPeriod.Value, 0u);
}

}  // namespace
}  // namespace tenxtest
