// The protocol engine of the example machine's 40 GbE adapter, through the adapter module's
// protocol-engine routines: bring-up of the control QP, the HMC, the control completion queue and
// the event queues; a control command through the CCQ; release; what a refused command or a bad
// start leaves behind; and the PE statistics counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_device.h"
#include "pax/adapters/module5/fty_iwarp.h"
#include "platform/sim/devices/fty/fty_pe_model.h"
#include "platform/sim/machine.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::ModuleFixture;
using ftytest::Adapter;

class FtyPe : public ModuleFixture {
  protected:
    PaxStatus OpenExample(const nlohmann::json& params = nlohmann::json::object(),
                          const std::vector<std::string>& faults = {}) {
        Adapter adapter;
        adapter.deviceId = FTY_DEVID_ZORVA_QSFP;  // the example machine's board
        adapter.params = params;
        adapter.faults = faults;
        return OpenAdapter(adapter);
    }
    fqw_sc_dev* dev() { return _PaxFtyProtocolEngineOf(handle()); }
    sim::dev::FtyPeModel* pe() { return model()->pe(); }
    static uint64_t DmaInUse() { return sim::ProcessMachine()->DmaBytesInUse(); }
    // The engine holds nothing, and neither does the adapter's record of it.
    void ExpectNothingHeld(uint64_t dmaBefore) {
        EXPECT_EQ(pe()->ValidSegments(), 0u);
        EXPECT_EQ(pe()->CachedPageDescriptors(), 0u);
        EXPECT_FALSE(pe()->CqpReady());
        EXPECT_EQ(pe()->LiveQueues(), 0u);
        EXPECT_EQ(dev()->cqp, nullptr);
        EXPECT_EQ(dev()->ccq, nullptr);
        EXPECT_EQ(dev()->ceq[0], nullptr);
        EXPECT_EQ(dev()->aeq, nullptr);
        EXPECT_EQ(dev()->hmc_info, nullptr);
        EXPECT_EQ(dev()->fpm_query_buf, nullptr);
        EXPECT_EQ(DmaInUse(), dmaBefore);
    }
};

TEST_F(FtyPe, BringsUpRunsACommandThroughTheCcqAndReleases) {
    ASSERT_EQ(OpenExample(), PAX_SUCCESS);
    const uint64_t dmaBefore = DmaInUse();
    ASSERT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
    EXPECT_TRUE(pe()->CqpReady());
    EXPECT_EQ(pe()->LiveQueues(), 3u);  // the CCQ, the CCEQ and the AEQ
    EXPECT_GT(pe()->ValidSegments(), 0u);
    EXPECT_GT(pe()->CachedPageDescriptors(), 0u);
    // The sizing fitted the objects into the SDs the engine has: the page lists shrank once.
    EXPECT_EQ(dev()->hmc_info->hmc_obj[FQW_HMC_IW_PBLE].cnt, 0x80000u - 128000u);
    EXPECT_EQ(dev()->pble_info->type_info[FQW_CHUNK_4K].last_added_chunk, 0);

    // The CQP record lies above 4 GiB: the engine finds it again only by its whole address.
    fqw_sc_cqp* cqp = dev()->cqp;
    EXPECT_GT(reinterpret_cast<uintptr_t>(cqp), 0xFFFFFFFFu);
    ASSERT_EQ(fqw_sc_cqp_nop(cqp, 0xFEEDF00DCAFEull, true), FQW_SUCCESS);
    fqw_ccq_cqe_info done{};
    ASSERT_EQ(fqw_sc_poll_for_cqp_op_done(cqp, FQW_CQP_OP_NOP, &done), FQW_SUCCESS);
    EXPECT_EQ(done.cqp, cqp);
    EXPECT_EQ(done.scratch, 0xFEEDF00DCAFEull);
    EXPECT_EQ(pe()->Commands(FQW_CQP_OP_NOP), 1u);

    ASSERT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
    ExpectNothingHeld(dmaBefore);
    // The engine comes up again on the same adapter.
    ASSERT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
    ASSERT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
    ExpectNothingHeld(dmaBefore);
}

// A firmware that refuses one control command: before the CCQ exists (the FPM query, the static
// pages), or after (the CCEQ, the AEQ), when the HMC pages are given back while the CCQ takes
// the engine's completions.
TEST_F(FtyPe, ARefusedCommandFailsBringUpAndLeavesNothingBehind) {
    struct Case {
        uint8_t opcode;
        const char* name;
        size_t queuesLeft;  // queues that stay for the release
    };
    for (const Case c : {Case{FQW_CQP_OP_QUERY_FPM_VALUES, "query FPM", 0},
                         Case{FQW_CQP_OP_SHMC_PAGES_ALLOCATED, "static pages", 0},
                         Case{FQW_CQP_OP_CREATE_CEQ, "CCEQ create", 1},
                         Case{FQW_CQP_OP_CREATE_AEQ, "AEQ create", 2}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenExample({{"pe_refuse_opcode", c.opcode}}), PAX_SUCCESS);
        const uint64_t dmaBefore = DmaInUse();
        EXPECT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_INITIALIZATION_FAILED);
        EXPECT_EQ(pe()->Commands(c.opcode), 1u);
        // The HMC is gone, and the engine holds no descriptor of its pages.
        EXPECT_EQ(dev()->hmc_info, nullptr);
        EXPECT_EQ(pe()->ValidSegments(), 0u);
        EXPECT_EQ(pe()->CachedPageDescriptors(), 0u);
        EXPECT_EQ(pe()->LiveQueues(), c.queuesLeft);
        EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
        ExpectNothingHeld(dmaBefore);
        Close();
    }
}

TEST_F(FtyPe, BringUpThatCannotStartTakesNothing) {
    struct Case {
        const char* name;
        nlohmann::json params;
        std::vector<std::string> faults;
        uint16_t vsi;
        uint32_t pf;
        uint32_t doorbellField;  // bits 4..5 of the flash BAR register; 4: as the board has it
        PaxStatus status;
    };
    const Case cases[] = {
        {"pf other than 1", {}, {}, 0, 2, 4, PAX_INITIALIZATION_FAILED},
        {"VSI 384", {}, {}, 384, 1, 4, 1},
        {"engine disabled", {{"pe_enabled", false}}, {}, 0, 1, 4, PAX_INITIALIZATION_FAILED},
        {"PE doorbell not enabled", {}, {}, 0, 1, 3, PAX_INITIALIZATION_FAILED},
        // No reduction fits the objects into 10 SDs: the sizing gives up instead of looping.
        {"too few SDs", {{"pe_max_sd_count", 10}}, {}, 0, 1, 4, PAX_INITIALIZATION_FAILED},
        {"CQP never ready", {}, {"pe.interface-busy"}, 0, 1, 4, PAX_INITIALIZATION_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenExample(c.params, c.faults), PAX_SUCCESS);
        if (c.doorbellField != 4) {
            const uint32_t bar = PaxGetMacRegister32(handle(), FQW_GLPCI_LBARCTRL);
            model()->SetRegister(FQW_GLPCI_LBARCTRL, (bar & ~0x30u) | c.doorbellField << 4);
        }
        const uint64_t dmaBefore = DmaInUse();
        EXPECT_EQ(_PaxFtyInitializeProtocolEngine(handle(), c.vsi, c.pf), c.status);
        EXPECT_EQ(pe()->Commands(FQW_CQP_OP_COMMIT_FPM_VALUES), 0u);
        EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
        ExpectNothingHeld(dmaBefore);
        Close();
    }
}

TEST_F(FtyPe, StatisticsAccumulateAndACounterWithoutARegisterReadsAsNotAvailable) {
    ASSERT_EQ(OpenExample(), PAX_SUCCESS);
    ASSERT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
    fqw_dev_pestat* stats = &dev()->dev_pestat;
    const uint32_t fn = dev()->hmc_fn_id;
    // 64-bit counters 14 and 16 have their registers; 15 has none.
    model()->SetRegister(0x12800 + 8 * fn, 0x1400);
    model()->SetRegister(0x13000 + 8 * fn, 0x1600);
    model()->SetRegister(0x13000 + 8 * fn + 4, 0x1);
    uint64_t value = 0xDEAD;
    EXPECT_EQ(fqw_hw_stat_read_64(stats, 14, &value), FQW_SUCCESS);
    EXPECT_EQ(value, 0x1400u);
    EXPECT_EQ(fqw_hw_stat_read_64(stats, 15, &value), FQW_ERR_NOT_AVAILABLE);
    EXPECT_EQ(value, 0u);
    uint64_t all[FQW_HW_STAT_COUNT] = {};
    fqw_hw_stat_read_all(stats, all);
    EXPECT_EQ(all[FQW_HW_STAT_32_COUNT + 15], 0u);
    EXPECT_EQ(all[FQW_HW_STAT_32_COUNT + 16], 0x100001600u);
    // A 32-bit counter that wraps from 0xFFFFFFF0 to 0x10 grew by 0x10.
    model()->SetRegister(0x10600 + 4 * fn, 0xFFFFFFF0);
    ASSERT_EQ(fqw_hw_stat_read_32(stats, 0, &value), FQW_SUCCESS);
    model()->SetRegister(0x10600 + 4 * fn, 0x10);
    ASSERT_EQ(fqw_hw_stat_read_32(stats, 0, &value), FQW_SUCCESS);
    EXPECT_EQ(value, uint64_t{0xFFFFFFF0} + 0x10);
    EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
}

}  // namespace
