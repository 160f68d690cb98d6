// The QAV tests on a Sabri port of the simulated controller in this process, where the model's
// registers can be read afterwards: whatever the outcome the shaper's registers and the transmit
// control are as the test found them, and the configuration refuses what the shaper cannot take
// before it writes the register.
#include <gtest/gtest.h>

#include <memory>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnfunctiontable.h"
#include "pax/adapters/module0/gbm_qav_diag.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

// Seed and Shaper both walk this list in order, so entry i of either vector is the same register
// and the vectors can be compared whole. 0x3828 to 0x3B28 are four queues' descriptor controls,
// 0x100 apart; the two pairs from 0x3004 and 0x300C are 0x40 apart.
constexpr uint32_t kShaperRegisters[] = {0x0400, 0x355C, 0x3570, 0x3404, 0x3574, 0xB640, 0x3828,
                                         0x3928, 0x3A28, 0x3B28, 0x3004, 0x3044, 0x300C, 0x304C};

class QavPortTests : public gbmtest::GbmFixture {
  protected:
    // Opens a fresh port with the given model faults, starts it and builds a new node on its
    // handle. The function table is filled in last, because it needs the node to carry the handle.
    // A test that loops over faults calls this once for each case and Close after it.
    void Open(const std::vector<std::string>& faults = {}) {
        ASSERT_EQ(OpenPort({.macType = 68, .flash = "mx-25l-family-2m"}, {}, faults,
                           PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM),
                  PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        node_ = std::make_unique<DGN_ADAPTER_NODE>();
        node_->AdapterHandle = handle();
        ASSERT_EQ(_DgnGbmInitializeFunctionTable(node_.get()), PAX_SUCCESS);
    }
    uint32_t Register(uint32_t offset) const {
        uint32_t v = 0;
        EXPECT_EQ(PaxReadMacRegister32(handle(), offset, &v), PAX_SUCCESS);
        return v;
    }
    // Returns nothing because ASSERT_EQ can only be used in a function returning void.
    void Write(uint32_t offset, uint32_t value) const {
        ASSERT_EQ(PaxWriteMacRegister32(handle(), offset, value), PAX_SUCCESS);
    }
    // Settings of the board's own in every shaper register, as read back.
    std::vector<uint32_t> Seed() const {
        std::vector<uint32_t> v;
        uint32_t k = 0;
        for (uint32_t offset : kShaperRegisters) {
            // Each register gets its own value, from 0x00010002 in 0x355C up to 0x000C000D in
            // 0x304C, so a restore that mixed up two registers would show. 0x0400 and 0xB640 are
            // not written; their present contents are only recorded. The value is read back
            // because that, not the value written, is what Shaper will later see.
            if (offset != 0x0400 && offset != 0xB640) Write(offset, 0x00010002u + 0x10001u * k++);
            v.push_back(Register(offset));
        }
        return v;
    }
    std::vector<uint32_t> Shaper() const {
        std::vector<uint32_t> v;
        for (uint32_t offset : kShaperRegisters) v.push_back(Register(offset));
        return v;
    }
    std::unique_ptr<DGN_ADAPTER_NODE> node_;
};

TEST_F(QavPortTests, EveryOutcomeLeavesTheShaperAsItWas) {
    struct Case {
        const char* name;
        uint32_t test;
        const char* fault;
        PaxStatus status;
    };
    const Case cases[] = {
        {"passes", 54, nullptr, PAX_SUCCESS},
        {"fails a benchmark", 52, "qav.no-shaping", 0xC86B8026u},
        {"fails the priorities", 53, "qav.no-priority", 0xC86B8027u},
        {"unknown test", 57, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null fault has to become an empty list, since a std::string cannot be built from a
        // null pointer.
        Open(c.fault != nullptr ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        // Taken after Open, so that starting the adapter cannot disturb the values compared below.
        const std::vector<uint32_t> before = Seed();
        EXPECT_EQ(_DgnSabriQavTestsEngine(node_.get(), c.test, nullptr, nullptr), c.status);
        EXPECT_EQ(Shaper(), before);
        Close();
    }
}

TEST_F(QavPortTests, TheGlobalParametersRefuseWhatTheShaperCannotTake) {
    Open();
    constexpr uint32_t kBoard = 0xABCD0F73;  // bits 0, 4, 5, 8 and 9 among others
    struct Case {
        const char* name;
        uint32_t maxSize, fetching, launch;
        uint8_t fetchTimer, launchTimer;
        uint32_t result, maxPacket, control;
    };
    // The packet size is written in units of 64 bytes, rounded down: 9727 gives 151 and 4096 gives
    // 64, while 9728 would be 152 and is refused with the 7 left in place. An unknown policy is
    // found only after that write, so 64 stands there and just the control register is untouched.
    // In the second row bits 4, 5 and 8 go clear, bit 9 stays for the launch timer and the upper
    // half becomes 0x0010; the first row clears bit 9 alone.
    const Case cases[] = {
        {"largest packet", 9727, 1, 1, 1, 0, 0, 151, 0xABCD0D73},
        {"launch timer, round robin, strict priority", 4096, 0, 0, 0, 1, 0, 64, 0x00100E43},
        {"packet one byte too large", 9728, 1, 1, 0, 0, 1, 7, kBoard},
        {"unknown fetching policy", 4096, 2, 1, 0, 0, 1, 64, kBoard},
        {"unknown launch policy", 4096, 1, 2, 0, 0, 1, 64, kBoard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The port stays open for all rows, so both registers are reset to values that differ from
        // what an accepted row writes.
        Write(0x355C, 7);
        Write(0x3570, kBoard);
        DgnQavConfiguration config{};
        config.TxPacketMaxSize = c.maxSize;
        config.QavModeActive = 1;
        config.FetchingPolicy = c.fetching;
        config.LaunchPolicy = c.launch;
        config.FetchTimerEnabled = c.fetchTimer;
        config.LaunchTimerEnabled = c.launchTimer;
        config.NumberOfQueues = 4;
        EXPECT_EQ(_DgnSetQavConfigurationGlobalParameters(node_.get(), &config), c.result);
        EXPECT_EQ(Register(0x355C), c.maxPacket);
        EXPECT_EQ(Register(0x3570), c.control);
    }
}

TEST_F(QavPortTests, TheQueueParametersGoToTheirFieldsOrAreRefused) {
    Open();
    // All ones, so an accepted row shows both the new field and that its neighbours were kept.
    constexpr uint32_t kBoard = 0xFFFFFFFF;
    struct Case {
        const char* name;
        uint8_t queue;
        uint32_t buffer, prefetch, mainPriority, qavPriority, slope;
        uint32_t result;
        uint32_t sizes, control, shaper, credit,
            priorities;  // 0x3404, TXDCTL 1, 0x3044, 0x304C, 0x3574
    };
    // Queue 1's fields can be read off the first row: buffer 10 in bits 6 to 11 (0x2BF), prefetch
    // 4 in bits 0 to 4 with bit 27 cleared for main priority 0, slope 1000 as 0x03E8 and credit
    // 0x1234 in the low halves, priority 2 in bits 2 and 3 (0xB). Buffer 61, prefetch 17 and slope
    // 61035 would still fit their fields, so those refusals test limits and not widths.
    const Case cases[] = {
        {"queue 1", 1, 10, 4, 0, 2, 1000, 0, 0xFFFFF2BF, 0xF7FFFFE4, 0xFFFF03E8, 0xFFFF1234,
         0xFFFFFFFB},
        {"queue beyond the port's", 4, 10, 4, 0, 2, 1000, 1, kBoard, kBoard, kBoard, kBoard,
         kBoard},
        {"main priority 2", 1, 10, 4, 2, 2, 1000, 1, kBoard, kBoard, kBoard, kBoard, kBoard},
        {"buffer 61", 1, 61, 4, 0, 2, 1000, 1, kBoard, kBoard, kBoard, kBoard, kBoard},
        {"prefetch 17", 1, 10, 17, 0, 2, 1000, 1, kBoard, kBoard, kBoard, kBoard, kBoard},
        // The buffer size and the descriptor control are written before the shaper's checks.
        {"QAV priority 4", 1, 10, 4, 0, 4, 1000, 1, 0xFFFFF2BF, 0xF7FFFFE4, kBoard, kBoard, kBoard},
        {"idle slope above the link", 1, 10, 4, 0, 2, 61035, 1, 0xFFFFF2BF, 0xF7FFFFE4, kBoard,
         kBoard, kBoard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t offset : {0x3404u, 0x3928u, 0x3044u, 0x304Cu, 0x3574u}) Write(offset, kBoard);
        DgnQavQueueParameters queues[4] = {};
        // Only entry 1 is filled in. The casts are needed because braces do not allow a uint32_t
        // variable to narrow to uint8_t.
        queues[1] = {1,
                     c.buffer,
                     static_cast<uint8_t>(c.prefetch),
                     static_cast<uint8_t>(c.mainPriority),
                     static_cast<uint8_t>(c.qavPriority),
                     1,
                     c.slope,
                     0x1234};
        DgnQavConfiguration config{};
        config.QueueParameters = queues;
        config.NumberOfQueues = 4;
        EXPECT_EQ(_DgnSetQavConfigurationQueueParameters(node_.get(), c.queue, &config), c.result);
        EXPECT_EQ(Register(0x3404), c.sizes);
        EXPECT_EQ(Register(0x3928), c.control);
        EXPECT_EQ(Register(0x3044), c.shaper);
        EXPECT_EQ(Register(0x304C), c.credit);
        EXPECT_EQ(Register(0x3574), c.priorities);
    }
}

// Without a save before it, a restore has nothing to put back and writes nothing.
TEST_F(QavPortTests, ARestoreWithoutASaveWritesNothing) {
    Open();
    const std::vector<uint32_t> before = Seed();
    // The second argument selects the direction: 1 restores, 0 saves.
    _DgnSaveRestoreQavRegisters(node_.get(), 1);
    EXPECT_EQ(Shaper(), before);
    _DgnSaveRestoreQavRegisters(node_.get(), 0);
    // Zero differs from the seeded values, so the comparison after the restore can pass only if
    // both registers were really written back.
    for (uint32_t offset : {0x3570u, 0x3004u}) Write(offset, 0);
    _DgnSaveRestoreQavRegisters(node_.get(), 1);
    EXPECT_EQ(Shaper(), before);
    for (uint32_t offset : {0x3570u, 0x3004u}) Write(offset, 0);
    _DgnSaveRestoreQavRegisters(node_.get(), 1);  // the save was used up
    EXPECT_EQ(Register(0x3570), 0u);
}

}  // namespace
