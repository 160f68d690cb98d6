// The generic MAC operations on the controllers: initialisation as reset then start, the start
// with its crosstalk decision and relaxed ordering, the statistics clear per MAC type, the
// packet-buffer split, the receive security path, the PCI Express bus decode, the user-priority
// map and the LEDs with their forced link.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_yorva.h"
#include "pax/src/paxdebug.h"
#include "platform/sim/clock.h"
#include "platform/win/debugout.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kAutoc = 0x042A0;
constexpr uint32_t kTxpbsize = 0x0CC00;
constexpr uint32_t kTxpbthresh = 0x04950;

class Mac : public TenxFixture {
  protected:
    // Leaving the device at 0 takes the model's default one, which suits the tests that depend on
    // the MAC type alone.
    bool OpenPort(const char* model, uint16_t device = 0,
                  nlohmann::json params = nlohmann::json::object()) {
        PortSpec spec;
        spec.model = model;
        spec.device = device;
        spec.params = std::move(params);
        return Open(spec);
    }
    // Asks the model for the register instead of going through the chip code's own access
    // routines, so an expectation does not rest on the code under test.
    uint32_t Reg(uint32_t offset) { return model()->RegisterValue(offset); }
};

// An opened port is still stopped. One call has to do both steps, and the reset count of exactly 1
// shows that the start does not reset the controller a second time.
TEST_F(Mac, InitialisationResetsThenStarts) {
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    ASSERT_EQ(hw()->adapter_stopped, 1);
    ASSERT_EQ(tenx_init_hw(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->stats().resets, 1u);
    EXPECT_EQ(hw()->adapter_stopped, 0);
    EXPECT_EQ(hw()->phy.media_type, tenx_media_type_copper);
    EXPECT_EQ(Reg(TENX_CTRL_EXT) & 0x10000, 0x10000u);
}

TEST_F(Mac, StartDecidesTheCrosstalkFixAndLeavesRelaxedOrderingOff) {
    const struct {
        const char* caps;
        uint8_t fix;
    } cases[] = {{"0x0080", 0}, {"0x0000", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caps);
        ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A1A, {{"device_caps", c.caps}}));
        // The bits are planted so that the start has something to clear. Queue registers are 64
        // bytes apart, which puts these two at 0x614C and 0x150C.
        model()->SetRegister(0x600C + 64 * 5, 0x800);    // transmit DCA control of queue 5
        model()->SetRegister(0x100C + 64 * 20, 0xA000);  // receive DCA control of queue 20
        ASSERT_EQ(tenx_start_hw(hw()), TENX_SUCCESS);
        // The capability word decides: with 0x0080 the fix is not needed, with 0x0000 it is.
        EXPECT_EQ(hw()->need_crosstalk_fix, c.fix);
        EXPECT_EQ(hw()->adapter_stopped, 0);
        EXPECT_EQ(hw()->mac.autotry_restart, 1);
        EXPECT_EQ(Reg(0x600C + 64 * 5), 0u);
        EXPECT_EQ(Reg(0x100C + 64 * 20), 0u);
        tenx_enable_relaxed_ordering(hw());
        // The call has to reach the ends of the register ranges, so the last transmit queue, 127,
        // is checked, and then the receive side in two other ranges: one at 0x2200 with a stride
        // of 4 and one at 0xD00C with a stride of 64.
        EXPECT_EQ(Reg(0x600C + 64 * 127), 0x800u);
        EXPECT_EQ(Reg(0x2200 + 4 * 15), 0xA000u);
        EXPECT_EQ(Reg(0xD00C + 64 * 63), 0xA000u);
        Close();
    }
    // A flow-control set-up the port refuses fails the start, which leaves the adapter stopped.
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    // Strict IEEE mode with receive-only pause is the pair that tenx_setup_fc refuses too, and its
    // error has to come back through the start unchanged.
    hw()->fc.strict_ieee = 1;
    hw()->fc.requested_mode = tenx_fc_rx_pause;
    EXPECT_EQ(tenx_start_hw(hw()), TENX_ERR_INVALID_LINK_SETTINGS);
    EXPECT_EQ(hw()->adapter_stopped, 1);
    EXPECT_EQ(hw()->need_crosstalk_fix, 0);
}

TEST_F(Mac, CountersOfTheMacTypeAreClearedByReading) {
    // The two rows swap the same pair of registers: what one MAC type clears, the other has to
    // leave alone.
    const struct {
        const char* model;
        uint32_t cleared, kept;
    } cases[] = {{"tenx-tarke", 0x41A4, 0xCF60}, {"tenx-tarka", 0xCF60, 0x41A4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_TRUE(OpenPort(c.model));
        // 77 is planted in each register, so a 0 afterwards shows that the routine cleared it and
        // a surviving 77 that it did not.
        for (uint32_t reg : {0x4000u, 0x4074u, 0x1030u, c.cleared, c.kept})
            model()->SetRegister(reg, 77);
        ASSERT_EQ(tenx_clear_hw_cntrs(hw()), TENX_SUCCESS);
        for (uint32_t reg : {0x4000u, 0x4074u, 0x1030u, c.cleared})
            EXPECT_EQ(Reg(reg), 0u) << std::hex << reg;
        EXPECT_EQ(Reg(c.kept), 77u);
        Close();
    }
}

TEST_F(Mac, ResetPutsTheSanAddressInTheLastEntry) {
    for (const char* name : {"tenx-yimda", "tenx-tarke"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(OpenPort(name, 0, {{"mac", "02:7a:5c:31:00:00"}}));
        // Stale pool bits are planted in entry 127, because the reset has to clear the pool
        // selection of the entry it takes for the SAN address.
        model()->SetRegister(tenx_mpsar_lo(127), 0x3);
        ASSERT_EQ(tenx_reset_hw(hw()), TENX_SUCCESS);
        // The table's last entry is number 127. The count is 127 and not 128, so ordinary
        // addresses are limited to entries 0 to 126 and cannot overwrite the SAN address.
        EXPECT_EQ(hw()->mac.num_rar_entries, 127u);
        // The address is stored lowest byte first, so 02 7a 5c 31 reads as 0x315C7A02. The high
        // word holds the last two bytes below a set top bit: 0x1000 means that the SAN address
        // ends in 0x10, where the port's own address in entry 0 ends in 0.
        EXPECT_EQ(Reg(tenx_ral(127)), 0x315C7A02u);
        EXPECT_EQ(Reg(tenx_rah(127)), 0x80001000u);
        EXPECT_EQ(Reg(tenx_mpsar_lo(127)), 0u);
        EXPECT_EQ(Reg(tenx_ral(0)), 0x315C7A02u);
        EXPECT_EQ(Reg(tenx_rah(0)), 0x80000000u);
        Close();
    }
}

TEST_F(Mac, PacketBuffersSplitEquallyOrWeighted) {
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    ASSERT_EQ(hw()->mac.rx_pb_size, 384u);
    // Strategy 1 gives the first half of the buffers five eighths of the space: of 384, 240 go to
    // two buffers of 120 and the remaining 144 to two of 72. Strategy 0 takes the headroom off
    // first and splits equally: (384 - 64) / 4 = 80.
    const struct {
        uint32_t count, headroom, strategy;
        uint32_t rx[8];
    } cases[] = {
        {4, 0, 1, {120, 120, 72, 72, 0, 0, 0, 0}},
        {4, 64, 0, {80, 80, 80, 80, 0, 0, 0, 0}},
        {0, 0, 0, {384, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        hw()->mac.ops.setup_rxpba(hw(), c.count, c.headroom, c.strategy);
        // A count of 0 is treated as one buffer that gets everything. Buffers past the count have
        // to be written as 0, or sizes from the previous row would remain.
        const uint32_t n = c.count == 0 ? 1 : c.count;
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(Reg(TENX_RXPBSIZE0 + 4 * i), c.rx[i] << 10) << c.count << " " << i;
            EXPECT_EQ(Reg(kTxpbsize + 4 * i), i < n ? 0x28000 / n : 0) << i;
            // The threshold is the transmit buffer size in units of 1024 less 10: for four buffers
            // 0x28000 / 4 = 0xA000, which is 40 units, so 30.
            EXPECT_EQ(Reg(kTxpbthresh + 4 * i), i < n ? (0x28000 / n >> 10) - 10 : 0) << i;
        }
    }
    // Another strategy leaves the receive buffers as they are.
    hw()->mac.ops.setup_rxpba(hw(), 2, 0, 7);
    // The value is the one the last row of the table left. The transmit side is split regardless
    // of the strategy: 0x28000 / 2 = 0x14000.
    EXPECT_EQ(Reg(TENX_RXPBSIZE0), 384u << 10);
    EXPECT_EQ(Reg(kTxpbsize + 4), 0x14000u);
}

TEST_F(Mac, ReceivePathAndItsSecurityBlock) {
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    ASSERT_EQ(tenx_disable_sec_rx_path(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x8D00) & 0x2, 0x2u);
    ASSERT_EQ(tenx_enable_sec_rx_path(hw()), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x8D00) & 0x2, 0u);
    // A security block that never reports idle does not stop the start-up.
    model()->HoldSecurityPath(true);
    // With the block held busy the disable waits for at least 40 ms of simulated time and still
    // returns success. The hold is not released, so the calls below run with it in place.
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_disable_sec_rx_path(hw()), TENX_SUCCESS);
    EXPECT_GE(sim::Clock::NowNs() - before, 40'000'000ull);

    model()->SetRegister(0x8220, 0x1);  // loop-back on
    ASSERT_EQ(tenx_enable_rx_dma(hw(), 0x1), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x3000) & 0x1, 0x1u);
    // Turning the receive unit off also turns loop-back off. Register 0x8220 then no longer shows
    // that it had been on, so the chip code has to remember it for the next enable.
    ASSERT_EQ(tenx_enable_rx_dma(hw(), 0x0), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x3000) & 0x1, 0u);
    EXPECT_EQ(Reg(0x8220) & 0x1, 0u);
    ASSERT_EQ(tenx_enable_rx_dma(hw(), 0x1), TENX_SUCCESS);
    EXPECT_EQ(Reg(0x8220) & 0x1, 0x1u);  // loop-back back on with the receive unit
}

TEST_F(Mac, PciExpressLinkStatusIsDecoded) {
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    // The low four bits give the speed (1, 2 and 3 for 2500, 5000 and 8000) and the bits above
    // them the width. 0x0042 is therefore width 4 at 5000. A field without a known meaning gives 0
    // and does not spoil the other: 0x0093 has width code 9, 0x0084 speed code 4.
    const struct {
        uint16_t status;
        uint32_t width, speed;
    } cases[] = {
        {0x0042, 4, 5000}, {0x0093, 0, 8000}, {0x0011, 1, 2500}, {0x0084, 8, 0}, {0x0020, 2, 0}};
    for (const auto& c : cases) {
        // Cleared for each row, so that the decode itself has to set the type every time.
        hw()->bus.type = 0;
        tenx_decode_pcie_link_status(hw(), c.status);
        EXPECT_EQ(hw()->bus.width, c.width) << std::hex << c.status;
        EXPECT_EQ(hw()->bus.speed, c.speed) << std::hex << c.status;
        EXPECT_EQ(hw()->bus.type, tenx_bus_type_pci_express);
    }
    // The embedded types are on the chip's own bus: no link to decode.
    Close();
    ASSERT_TRUE(OpenPort("tenx-yorvaem-a", 0x3A51, {{"port", 1}}));
    // A stale width is planted to show that the call writes zeros for an internal bus and does not
    // merely skip the decode.
    hw()->bus.width = 8;
    ASSERT_EQ(tenx_get_bus_info(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->bus.width, 0u);
    EXPECT_EQ(hw()->bus.speed, 0u);
    EXPECT_EQ(hw()->bus.type, tenx_bus_type_internal);
    EXPECT_EQ(hw()->bus.lan_id, 1);
}

TEST_F(Mac, UserPriorityMapOfThreeBitFields) {
    ASSERT_TRUE(OpenPort("tenx-tarke"));
    // In octal the value is 76543210, one digit per priority with priority 0 lowest. Priority 3,
    // for example, is (0x00FAC688 >> 9) & 7 = 3.
    model()->SetRegister(0x3020, 0x00FAC688);  // user priority i to traffic class i
    uint8_t map[8] = {};
    tenx_dcb_get_rtrup2tc(hw(), map);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(map[i], i) << i;
}

TEST_F(Mac, LedsAndTheLinkThatBlinkingForces) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A10));
    model()->SetRegister(TENX_LEDCTL, 0x04040404);
    ASSERT_EQ(tenx_led_on(hw(), 2), TENX_SUCCESS);
    // Each LED has one byte of the register and the others must keep theirs. LED 2 goes from 0x04
    // to 0x0E, and LED 0 below goes to 0x0F. Index 4 has no byte, so it is refused without a
    // write.
    EXPECT_EQ(Reg(TENX_LEDCTL), 0x040E0404u);
    ASSERT_EQ(tenx_led_off(hw(), 0), TENX_SUCCESS);
    EXPECT_EQ(Reg(TENX_LEDCTL), 0x040E040Fu);
    EXPECT_EQ(tenx_led_on(hw(), 4), TENX_ERR_PARAM);
    EXPECT_EQ(tenx_blink_led_start(hw(), 4), TENX_ERR_PARAM);
    EXPECT_EQ(Reg(TENX_LEDCTL), 0x040E040Fu);

    // With the link down, blinking forces a link through link control.
    ASSERT_EQ(tenx_blink_led_start(hw(), 1), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc) & 0x1001, 0x1001u);
    EXPECT_EQ(Reg(TENX_LEDCTL), 0x040E800Fu);
    ASSERT_EQ(tenx_blink_led_stop(hw(), 1), TENX_SUCCESS);
    // Stopping drops the forced-link bit 0x1 but leaves 0x1000 set, and LED 1 goes from 0x80 back
    // to the 0x04 it had before.
    EXPECT_EQ(Reg(kAutoc) & 0x1001, 0x1000u);
    EXPECT_EQ(Reg(TENX_LEDCTL), 0x040E040Fu);
    // With the link up, link control is not touched.
    model()->SetRegister(kAutoc, 0);
    model()->SetLink(true, 3, false);
    ASSERT_EQ(tenx_blink_led_start(hw(), 3), TENX_SUCCESS);
    EXPECT_EQ(Reg(kAutoc), 0u);
    EXPECT_EQ(Reg(TENX_LEDCTL), 0x800E040Fu);
}

// Failures whose status the routine answers write no line of their own: the caller reports them.
TEST_F(Mac, FailuresTheCallerIsToldOfAreNotLoggedAgain) {
    constexpr uint16_t kEmxCopper = 0x3A4D;
    const struct {
        // The name looked for in the debug output is that of the routine that must stay silent,
        // which can differ from the function that `run` calls, as in the first row.
        const char* routine;
        const char* model;
        uint16_t device;
        nlohmann::json params;
        // Arrange and run are stored as functions because hw() and model() belong to a port that
        // does not exist yet when the table is built.
        std::function<void()> arrange;
        std::function<int32_t()> run;
        int32_t status;
    } cases[] = {
        {"tenx_acquire_swfw_sync", "tenx-tarke", 0, nlohmann::json::object(),
         [&] { model()->HoldSync(0x20, std::numeric_limits<uint64_t>::max()); },
         [&] { return tenx_acquire_swfw_semaphore(hw(), TENX_GSSR_EEP_SM); }, TENX_ERR_SWFW_SYNC},
        {"tenx_start_hw_generic", "tenx-tarke", 0x3A10, nlohmann::json::object(),
         [&] { hw()->fc.requested_mode = 7; }, [&] { return tenx_start_hw_generic(hw()); },
         TENX_ERR_CONFIG},
        {"tenx_bypass_set_generic",
         "tenx-tarke",
         0,
         {{"bypass", true}},
         [&] { model()->bypass()->SetRefuseWrites(true); },
         [&] { return tenx_bypass_set(hw(), 0, 0x30, 0x10); },
         TENX_ERR_BYPASS_FW_WRITE},
        {"tenx_check_phy_alarms_Yorvaem", "tenx-yorvaem-x", kEmxCopper, nlohmann::json::object(),
         [&] {
             model()->phy()->SetRegister(30, 0xFC00, 0x1);
             model()->phy()->SetRegister(30, 0xFC01, 0x4);
             model()->phy()->SetRegister(30, 0xCC00, 0x4000);
         },
         [&] {
             bool lsc = false;
             return tenx_check_phy_alarms_Yorvaem(hw(), &lsc);
         },
         TENX_ERR_OVERTEMP},
        {"tenx_check_phy_alarms_Yorvaem", "tenx-yorvaem-x", kEmxCopper, nlohmann::json::object(),
         [&] {
             // Over-temperature can be reached in two ways. The row before sets 0x4000 in register
             // 0xCC00; this one sets 0x10 there, with the detail in 0xC850.
             model()->phy()->SetRegister(30, 0xFC00, 0x1);
             model()->phy()->SetRegister(30, 0xFC01, 0x4);
             model()->phy()->SetRegister(30, 0xCC00, 0x10);
             model()->phy()->SetRegister(30, 0xC850, 0x8007);
         },
         [&] {
             bool lsc = false;
             return tenx_check_phy_alarms_Yorvaem(hw(), &lsc);
         },
         TENX_ERR_OVERTEMP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        ASSERT_TRUE(OpenPort(c.model, c.device, c.params));
        c.arrange();
        // The capture starts after the arrangement and the debug mask is raised just around the
        // call, so output from opening or preparing the port does not count.
        win::DebugOutputCapture debug;
        PaxSetDebugMask(PAX_DEBUG_SHARED_CODE);
        EXPECT_EQ(c.run(), c.status);
        PaxSetDebugMask(0);
        // The routine's name with its colon is the prefix searched for. Lines from other routines
        // are allowed.
        EXPECT_EQ(debug.Text().find(std::string(c.routine) + ":"), std::string::npos)
            << debug.Text();
        Close();
    }
}

}  // namespace
}  // namespace tenxtest
