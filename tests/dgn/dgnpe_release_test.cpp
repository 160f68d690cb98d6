// The 40 GbE protocol-engine tests on a port of the 40 GbE model in this process: whether they
// pass or a step fails, they leave the engine released (no queue, memory region, HMC segment
// or DMA memory left, the control QP gone), so the engine comes up again afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/fqw/fqw_type.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_iwarp.h"
#include "pax/adapters/module5/fty_pe_diag.h"
#include "platform/sim/devices/fty/fty_pe_model.h"
#include "platform/sim/machine.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

class PeTestRelease : public ftytest::FtyFixture {};

TEST_F(PeTestRelease, EitherTestLeavesTheEngineReleased) {
    struct Case {
        const char* what;
        nlohmann::json params;
        std::vector<std::string> faults;
        PaxStatus basic, loopback;
    };
    const PaxStatus failed = DGN_PAX_COULD_NOT_INITIALIZE;
    const Case cases[] = {
        {"a sound engine", nlohmann::json::object(), {}, PAX_SUCCESS, PAX_SUCCESS},
        {"the event queue refused",
         {{"pe_refuse_opcode", FQW_CQP_OP_CREATE_AEQ}},
         {},
         failed,
         failed},
        {"ARP entries refused", {{"pe_refuse_opcode", FQW_CQP_OP_MANAGE_ARP}}, {}, failed, failed},
        {"regions refused", {{"pe_refuse_opcode", FQW_CQP_OP_REG_MR}}, {}, PAX_SUCCESS, failed},
        {"a send lost", nlohmann::json::object(), {"pe.drop=5"}, PAX_SUCCESS, failed},
        {"a send corrupted", nlohmann::json::object(), {"pe.corrupt=1"}, PAX_SUCCESS, failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ftytest::Adapter adapter;
        adapter.deviceId = FTY_DEVID_ZORVA_QSFP;  // the example machine's board
        adapter.openFlags = ftytest::kUpdateOpenFlags;
        adapter.params = c.params;
        adapter.faults = c.faults;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        sim::dev::FtyPeModel* pe = model()->pe();
        DGN_ADAPTER_NODE node{};
        node.AdapterHandle = handle();
        const uint64_t dmaBefore = sim::ProcessMachine()->DmaBytesInUse();
        auto released = [&] {
            EXPECT_FALSE(pe->CqpReady());
            EXPECT_EQ(pe->LiveQueues(), 0u);
            EXPECT_EQ(pe->MemoryRegions(), 0u);
            EXPECT_EQ(pe->ValidSegments(), 0u);
            EXPECT_EQ(_PaxFtyProtocolEngineOf(handle())->cqp, nullptr);
            EXPECT_EQ(sim::ProcessMachine()->DmaBytesInUse(), dmaBefore);
        };
        EXPECT_EQ(_DgnFtyPreconfiguredPeBasicTest(&node), c.basic);
        released();
        EXPECT_EQ(_DgnFtyPreconfiguredIwarpLoopbackTest(&node), c.loopback);
        released();
        // Nothing the tests left stands in the way of the next bring-up.
        if (c.basic == PAX_SUCCESS) {
            EXPECT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
            EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
        }
        Close();
    }
    // No adapter handle in the record.
    DGN_ADAPTER_NODE none{};
    EXPECT_EQ(_DgnFtyPreconfiguredPeBasicTest(&none), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(_DgnFtyPreconfiguredIwarpLoopbackTest(&none), PAX_INVALID_ADAPTER_HANDLE);
}

}  // namespace
