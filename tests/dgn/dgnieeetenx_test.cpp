// The 10 GbE ports' IEEE test-mode programs on a simulated port in this process, where one
// test follows another without a power cycle: a 10GBASE-T test mode replaces the one a previous
// test left in the PMA test-mode register, also on a PHY whose restore leaves that register.
#include <gtest/gtest.h>

#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnnode.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace {

class TenxIeee : public tenxtest::TenxModuleTest {};

TEST_F(TenxIeee, ASecondTenGigabitTestReplacesTheFirstsMode) {
    for (const uint32_t id : {0x03A1B420u, 0x00A19410u}) {
        SCOPED_TRACE(id);
        tenxtest::PortSpec spec;
        spec.params["phy"] = {{"id", id}};
        ASSERT_TRUE(Open(spec));
        DGN_ADAPTER_NODE node{};
        node.AdapterHandle = handle();
        IeeeTestSetup setup{};
        ASSERT_EQ(IeeeSetupTest(&node, 21, &setup), PAX_SUCCESS);
        EXPECT_EQ(model()->phy()->Register(1, 132) & 0xFC00, 0x4000);
        setup = {};
        ASSERT_EQ(IeeeSetupTest(&node, 23, &setup), PAX_SUCCESS);
        EXPECT_EQ(model()->phy()->Register(1, 132) & 0xFC00, 0x8400);
        Close();
    }
}

}  // namespace
