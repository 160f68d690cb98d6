// The bypass adapter's operations through the core's slots, on a tarke bypass board's controller:
// event modes (4 and 0 stored alike), level and flag, refused arguments, and the clearing of the
// controller's event log.
#include "pax/adapters/module3/tenx_bypass.h"

#include <gtest/gtest.h>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

constexpr uint16_t kBypassDevice = 0x3A1B;
constexpr uint8_t kHead = 10;  // the log's first entry

class BypassBoard : public TenxModuleTest {
  protected:
    bool OpenBoard(uint16_t device = kBypassDevice) {
        PortSpec spec;
        spec.model = "tenx-tarke";
        spec.device = device;
        spec.params = {{"bypass", true}};
        return Open(spec, 0);
    }
    PaxDispatchSlots& slots() { return PaxGetAdapterStructure(handle())->Slots; }
    uint32_t Control() { return model()->bypass()->Page(0, UINT64_MAX); }
    // The controller's relays take a written control word 150 ms later.
    static void Settle() { PaxSleepMilliseconds(200); }

    // Log entry `index` (its word and extra byte) in the controller's EEPROM.
    void PutEntry(uint32_t index, uint32_t word, uint8_t extra) {
        auto& e = model()->bypass()->eeprom();
        const uint32_t at = index * 5 + kHead;
        for (uint32_t b = 0; b < 4; ++b) e[at + b] = static_cast<uint8_t>(word >> (8 * b));
        e[at + 4] = extra;
    }
    uint8_t TopByte(uint32_t index) { return model()->bypass()->eeprom()[index * 5 + kHead + 3]; }
};

TEST_F(BypassBoard, EventModesLevelAndFlagAreStoredInTheControlWord) {
    ASSERT_TRUE(OpenBoard());
    ASSERT_NE(slots().BypassOperation1, nullptr);
    const struct {
        uint32_t event, mode, mask, stored, readBack;
    } cases[] = {
        {1, 4, 0x30, 0, 4},  {0, 0, 0x3, 0, 0},    {0, 2, 0x3, 2, 2},
        {3, 3, 0x300, 3, 3}, {5, 1, 0x3000, 1, 1}, {2, 0, 0xC0, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event * 10 + c.mode);
        // Start from all ones in the field, so that a stored 0 shows.
        ASSERT_EQ(slots().BypassOperation1(handle(), c.event, 3), PAX_SUCCESS);
        ASSERT_EQ(slots().BypassOperation1(handle(), c.event, c.mode), PAX_SUCCESS);
        Settle();
        const unsigned shift = c.event == 0 ? 0 : 2 + 2 * c.event;
        EXPECT_EQ(Control() & c.mask, c.stored << shift);
        uint32_t mode = 99;
        ASSERT_EQ(slots().BypassOperation4(handle(), c.event, &mode), PAX_SUCCESS);
        EXPECT_EQ(mode, c.readBack);
    }
    ASSERT_EQ(slots().BypassOperation2(handle(), 5), PAX_SUCCESS);
    ASSERT_EQ(slots().BypassOperation3(handle(), true), PAX_SUCCESS);
    Settle();
    uint8_t flag = 0;
    uint32_t level = 0;
    ASSERT_EQ(slots().BypassOperation5(handle(), &flag, &level), PAX_SUCCESS);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(level, 5u);
    ASSERT_EQ(slots().BypassOperation3(handle(), false), PAX_SUCCESS);
    Settle();
    ASSERT_EQ(slots().BypassOperation5(handle(), &flag, &level), PAX_SUCCESS);
    EXPECT_EQ(flag, 0);
}

TEST_F(BypassBoard, ArgumentsOutOfRangeAreRefusedBeforeTheController) {
    ASSERT_TRUE(OpenBoard());
    const uint64_t commands = model()->bypass()->commands();
    EXPECT_EQ(slots().BypassOperation2(handle(), 8), PAX_INVALID_PARAMETER);
    EXPECT_EQ(slots().BypassOperation1(handle(), 6, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(slots().BypassOperation1(handle(), 1, 5), PAX_INVALID_PARAMETER);
    EXPECT_EQ(model()->bypass()->commands(), commands);
    uint32_t mode = 0;
    EXPECT_EQ(slots().BypassOperation4(handle(), 6, &mode), PAX_INVALID_PARAMETER);
    EXPECT_EQ(slots().BypassOperation4(handle(), 1, nullptr), PAX_INVALID_PARAMETER);
    // A controller that does not take a write fails the setting.
    model()->bypass()->SetRefuseWrites(true);
    EXPECT_EQ(slots().BypassOperation2(handle(), 3), PAX_INVALID_PARAMETER);
}

TEST_F(BypassBoard, OnlyTheFirstFunctionOfBypassDevicesGetsTheOperations) {
    ASSERT_TRUE(OpenBoard(0x3A1A));
    EXPECT_EQ(slots().BypassOperation1, nullptr);
    EXPECT_EQ(slots().ClearBypassLog, nullptr);
    Close();
    ASSERT_TRUE(OpenBoard());
    EXPECT_NE(slots().ClearBypassLog, nullptr);
    // The same device as function 1 of its board.
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle());
    adapter->Location.LocationWord |= 1u << 13;
    slots().BypassOperation1 = nullptr;
    slots().ClearBypassLog = nullptr;
    _PaxTenxSetFunctionPointers(handle(), adapter->InitFlags);
    EXPECT_EQ(slots().BypassOperation1, nullptr);
    EXPECT_EQ(slots().ClearBypassLog, nullptr);
    adapter->Location.LocationWord &= ~(1u << 13);
}

TEST_F(BypassBoard, ClearingTheLogMarksEveryEntryUpToTheFirstInvalidOne) {
    ASSERT_TRUE(OpenBoard());
    model()->bypass()->eeprom()[1] = kHead;
    model()->bypass()->SetLogIndex(1);
    // Newest first: 1, 0, then 43 after the wrap; entry 42 is not valid and ends the walk.
    PutEntry(1, 0x04000011, 0xE1);
    PutEntry(0, 0x05000022, 0xE0);
    PutEntry(43, 0x04000033, 0xE3);
    PutEntry(42, 0x00000044, 0xE2);
    ASSERT_EQ(slots().ClearBypassLog(handle()), PAX_SUCCESS);
    EXPECT_EQ(TopByte(1), 0x0C);
    EXPECT_EQ(TopByte(0), 0x0D);
    EXPECT_EQ(TopByte(43), 0x0C);
    EXPECT_EQ(TopByte(42), 0x00);
    EXPECT_EQ(model()->bypass()->eeprom()[1 * 5 + kHead], 0x11);  // the rest of the entry stays
    // Cleared, the log is empty: a second clear rewrites nothing.
    const uint64_t commands = model()->bypass()->commands();
    ASSERT_EQ(slots().ClearBypassLog(handle()), PAX_SUCCESS);
    EXPECT_EQ(model()->bypass()->commands(), commands + 2 + 2 * 5);
}

TEST_F(BypassBoard, ALogWhoseNewestEntryIsInvalidIsLeftAlone) {
    ASSERT_TRUE(OpenBoard());
    model()->bypass()->eeprom()[1] = kHead;
    model()->bypass()->SetLogIndex(2);
    PutEntry(2, 0x00000055, 0);
    PutEntry(1, 0x04000011, 0);
    ASSERT_EQ(slots().ClearBypassLog(handle()), PAX_SUCCESS);
    EXPECT_EQ(TopByte(2), 0x00);
    EXPECT_EQ(TopByte(1), 0x04);
}

}  // namespace
}  // namespace tenxtest
