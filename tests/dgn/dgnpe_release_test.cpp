// The 40 GbE protocol-engine tests on a port of the 40 GbE model in this process: whether they
// pass or a step fails, they leave the engine released (no queue, memory region, HMC segment
// or DMA memory left, the control QP gone), so the engine comes up again afterwards; a port whose
// address cannot be read and an engine that cannot be given back fail them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/fqw/fqw_type.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_iwarp.h"
#include "pax/adapters/module5/fty_pe_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "platform/sim/devices/fty/fty_pe_model.h"
#include "platform/sim/machine.h"
#include "platform/win/debugout.h"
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

PaxStatus NoAddress(PaxAdapterHandle, uint8_t*) {
    return PAX_HARDWARE_FAILURE;
}

// A port whose address cannot be read, and an engine that cannot be given back: neither is a
// pass, since the test never ran in the first case and leaves the engine up in the second.
TEST_F(PeTestRelease, AnUnreadableAddressOrAnEngineThatStaysUpFailsEitherTest) {
    struct Case {
        const char* what;
        nlohmann::json params;
        bool noAddress;
        const char* line;
        bool released;  // the engine is given back
    };
    const Case cases[] = {
        {"the address unreadable", nlohmann::json::object(), true, "Failed to read MAC address",
         true},
        {"the engine's event queue not destroyed",
         {{"pe_refuse_opcode", FQW_CQP_OP_DESTROY_AEQ}},
         false,
         "Failed to free PE",
         false},
    };
    using Test = PaxStatus (*)(DGN_ADAPTER_NODE*);
    for (const Test test :
         {Test{_DgnFtyPreconfiguredPeBasicTest}, Test{_DgnFtyPreconfiguredIwarpLoopbackTest}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ftytest::Adapter adapter;
            adapter.deviceId = FTY_DEVID_ZORVA_QSFP;
            adapter.openFlags = ftytest::kUpdateOpenFlags;
            adapter.params = c.params;
            ASSERT_EQ(Open(adapter), PAX_SUCCESS);
            if (c.noAddress)
                PaxGetAdapterStructure(handle())->Slots.ReadAdapterMacAddress = NoAddress;
            DGN_ADAPTER_NODE node{};
            node.AdapterHandle = handle();
            win::DebugOutputCapture capture;
            PaxSetDebugMask(0x2000200);
            EXPECT_EQ(test(&node), DGN_PAX_COULD_NOT_INITIALIZE);
            PaxSetDebugMask(0);
            EXPECT_NE(capture.Text().find(c.line), std::string::npos) << capture.Text();
            EXPECT_EQ(_PaxFtyProtocolEngineOf(handle())->cqp == nullptr, c.released);
            if (!c.released) {
                // The engine the model would not let go of keeps its memory, as it must while
                // the device may use it: once the model lets go, the release gives it back.
                model()->pe()->StopRefusing();
                EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
            }
            Close();
        }
    }
}

}  // namespace
