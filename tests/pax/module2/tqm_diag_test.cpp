// The first-generation 10 GbE family's counter hooks of the diagnostics: which entries of the
// statistics record the 64-bit counters and the IEEE counters are taken from.
#include "pax/adapters/module2/tqm_diag.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnnode.h"
#include "tests/pax/module2/tqm_fixture.h"

namespace tqmtest {
namespace {

using TqmDiagTest = TqmFixture;

// Places in the record are counted from 1.
uint32_t Entry(uint32_t place) {
    return place - 1;
}

TEST(TqmCounterHooks, TheSixtyFourBitCountersAreTheNinthAndTwentySixthPlaces) {
    std::array<uint64_t, PAX_TQM_STATISTICS> record{};
    for (uint32_t i = 0; i < record.size(); ++i) record[i] = 0x1000 + i;
    DGN_ADAPTER_NODE node{};
    node.FamilyScratch = record.data();
    uint64_t transmitted = 0, received = 0;
    ASSERT_EQ(_DgnTqmGet64BitTxCounter(&node, &transmitted), PAX_SUCCESS);
    ASSERT_EQ(_DgnTqmGet64BitRxCounter(&node, &received), PAX_SUCCESS);
    EXPECT_EQ(transmitted, record[Entry(26)]);
    EXPECT_EQ(received, record[Entry(9)]);
    node.FamilyScratch = nullptr;  // no record read yet
    ASSERT_EQ(_DgnTqmGet64BitTxCounter(&node, &transmitted), PAX_SUCCESS);
    EXPECT_EQ(transmitted, 0u);
}

TEST_F(TqmDiagTest, TheIeeeCountersAreTheRecordsThirdTwentyThirdAndTwentySixthPlaces) {
    Adapter adapter;
    adapter.openFlags = kDiagnosticsOpenFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxSetTransmitUnit(handle(), true), PAX_SUCCESS);
    ASSERT_EQ(PaxSetReceiveUnit(handle(), true), PAX_SUCCESS);
    PaxLinkSettings settings{};
    settings.Size = sizeof settings;
    settings.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
    ASSERT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);
    ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
    // Two broadcast frames come back: the record's third place counts them, the fourth not.
    std::vector<uint8_t> frame(128, 0x5A);
    std::memset(frame.data(), 0xFF, 6);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 128, 100, nullptr),
                  PAX_SUCCESS);
    DGN_ADAPTER_NODE node{};
    node.AdapterHandle = handle();
    DGN_IEEE_STATISTICS ieee{};
    ASSERT_EQ(_DgnTqmGetIeeeStatistics(&node, &ieee), PAX_SUCCESS);
    std::array<uint64_t, PAX_TQM_STATISTICS> record{};
    ASSERT_EQ(PaxGetAdapterStatistics(handle(), record.data(), PAX_TQM_STATISTICS_BYTES),
              PAX_SUCCESS);
    ASSERT_EQ(record[Entry(3)], 2u);
    ASSERT_EQ(record[Entry(4)], 0u);
    EXPECT_EQ(ieee.GoodPacketsReceived, record[Entry(3)]);
    EXPECT_EQ(ieee.CrcErrors, record[Entry(23)]);
    EXPECT_EQ(ieee.MissedPackets, record[Entry(26)]);
}

}  // namespace
}  // namespace tqmtest
