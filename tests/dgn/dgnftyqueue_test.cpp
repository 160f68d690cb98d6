// On a port of the 40 GbE model: the cloud filter hooks (added, removed, and a removal of what
// is not there refused), the Qsplit tear-down of more addresses than one command's elements
// hold, and the port VLAN test giving the port back the promiscuous modes it had.
#include <gtest/gtest.h>

#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_txrx.h"
#include "pax/src/paxos.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

class FtyQueueHooks : public ftytest::FtyFixture {
  protected:
    void SetUp() override {
        ftytest::Adapter adapter;
        adapter.openFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                            PAX_INIT_NEWER_FIRMWARE_INTERFACE | PAX_INIT_TRANSMIT_RECEIVE;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        node_.AdapterHandle = handle();
        ASSERT_EQ(_DgnAllocatePacketHeaders(&node_), PAX_SUCCESS);
    }
    void TearDown() override {
        if (node_.HeaderStack != nullptr)
            PaxFreeAllocatedMemory(node_.HeaderStack, __FILE__, __LINE__);
        FtyFixture::TearDown();
    }
    uint16_t Vsi() const { return static_cast<uint16_t>(_PaxFtyPrivateOf(handle())->MainVsiSeid); }
    DGN_ADAPTER_NODE node_{};
};

TEST_F(FtyQueueHooks, CloudFiltersAreAddedAndRemovedAndAMissingOneIsRefused) {
    EXPECT_EQ(_DgnFtyConfigureFiltersForTunneledPackets(&node_, nullptr, nullptr), PAX_SUCCESS);
    EXPECT_EQ(model()->CloudFilterCount(Vsi()), 1u);
    EXPECT_EQ(_DgnFtyRemoveFiltersForTunneledPackets(&node_, nullptr, nullptr), PAX_SUCCESS);
    EXPECT_EQ(model()->CloudFilterCount(Vsi()), 0u);
    EXPECT_EQ(_DgnFtyRemoveFiltersForTunneledPackets(&node_, nullptr, nullptr),
              DGN_HW_CONFIGURATION_FAILURE);
}

TEST_F(FtyQueueHooks, QsplitTearDownTakesAnyAddressCount) {
    uint32_t addresses = 0, pools = 0, perPool = 0;
    uint8_t mode = 0;
    ASSERT_EQ(_DgnFtySetupQsplitForTest(&node_, &addresses, &pools, &perPool, &mode, 1),
              PAX_SUCCESS);
    EXPECT_EQ(addresses, 10u);
    EXPECT_EQ(pools, 10u);
    EXPECT_EQ(perPool, 1u);
    EXPECT_EQ(mode, 1);
    // More addresses than the element array holds: every address that can exist is removed.
    addresses = 300;
    EXPECT_EQ(_DgnFtySetupQsplitForTest(&node_, &addresses, &pools, &perPool, &mode, 0),
              PAX_SUCCESS);
}

TEST_F(FtyQueueHooks, PortVlanTestGivesThePromiscuousModesBack) {
    ASSERT_EQ(_PaxFtySetPromiscueousMode(handle(), 0x2), PAX_SUCCESS);
    ASSERT_EQ(model()->PromiscuousFlags(Vsi()) & 0x7, 0x2);
    DGN_TXRX_PARAMETERS params{};
    params.PacketSize = 1000;
    uint32_t cancel = 0;
    EXPECT_EQ(_DgnFtyTestPortVlan(&node_, &params, nullptr, &cancel), PAX_SUCCESS);
    EXPECT_EQ(model()->PromiscuousFlags(Vsi()) & 0x7, 0x2);
}

}  // namespace
