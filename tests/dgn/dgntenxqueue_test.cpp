// On a tarke port of the 10 GbE model (the example machine's 10 GbE ports are of later MACs): the
// NFS packet-type test passes when the write-back marks NFS frames and only them, and fails when
// the port never marks one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module3/tenx_diag_tests.h"
#include "pax/src/paxos.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace {

class TenxNfs : public tenxtest::TenxModuleTest {
  protected:
    void OpenTarke(std::vector<std::string> faults) {
        tenxtest::PortSpec spec;
        spec.model = "tenx-tarke";
        spec.faults = std::move(faults);
        ASSERT_TRUE(Open(spec));
        node_.AdapterHandle = handle();
        node_.DefaultLoopbackMode = PAX_LOOPBACK_MODE_MAC;
        ASSERT_EQ(_DgnAllocatePacketHeaders(&node_), PAX_SUCCESS);
    }
    void TearDown() override {
        if (node_.HeaderStack != nullptr)
            PaxFreeAllocatedMemory(node_.HeaderStack, __FILE__, __LINE__);
        TenxModuleTest::TearDown();
    }
    PaxStatus RunNfs() {
        DGN_TXRX_PARAMETERS params{};
        params.MinRandomPacketSize = 512;
        params.MaxRandomPacketSize = 4096;
        params.PacketSize = 1000;
        uint32_t cancel = 0;
        return _DgnTenxTestNfs(&node_, &params, nullptr, &cancel);
    }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(TenxNfs, NfsFramesAndOnlyThemAreMarked) {
    OpenTarke({});
    EXPECT_EQ(RunNfs(), PAX_SUCCESS);
}

TEST_F(TenxNfs, APortThatNeverMarksNfsFails) {
    OpenTarke({"frames.no-nfs-type"});
    EXPECT_EQ(RunNfs(), DGN_PACKET_FAILED_VALIDATION);
}

}  // namespace
