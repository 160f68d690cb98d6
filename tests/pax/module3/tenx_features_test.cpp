// The 10 GbE feature switch and receive filtering on the simulated controllers through the
// core's public functions: features added and removed as a set with the core keeping or
// forgetting the enabled mask, VLAN filtering, Qsplit pools, promiscuous and store-bad-packet
// modes, receive addresses, packet counters, FCoE, tag offloads, double VLAN and Steerwell
// filters as the model's steering table holds them.
#include <cstring>
#include <string>
#include <vector>

#include "dgn/src/dgntxrx.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_features.h"
#include "pax/adapters/module3/tenx_steering_diag.h"
#include "pax/src/paxconfig.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kTxRxFlags = kUpdateFlags | PAX_INIT_TRANSMIT_RECEIVE;

PortSpec Port(const char* model) {
    PortSpec spec;
    spec.model = model;
    return spec;
}

class Features : public TenxModuleTest {
  protected:
    uint32_t Reg(uint32_t offset) const { return model()->RegisterValue(offset); }
    uint32_t Enabled() const { return PaxGetEnabledFeatures(handle()); }
};

TEST_F(Features, SwitchingSetsUpAddedAndTakesDownRemovedFeatures) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    const uint32_t base = Enabled();

    // A feature without a set-up is recorded.
    EXPECT_EQ(PaxSetEnabledFeatures(handle(), base | 0x10), PAX_SUCCESS);
    EXPECT_EQ(Enabled(), base | 0x10);

    // Lanseal, RSS and time sync come up together; the last set-up's status is the answer.
    const uint32_t on = base | 0x10 | 0x4000 | 0x1000000 | 0x10000;
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), on), PAX_SUCCESS);
    EXPECT_EQ(Enabled(), on);
    EXPECT_EQ(Reg(0x8A04) & 0x3, 2u);
    EXPECT_NE(Reg(0x5818) & 0x338000, 0u);
    EXPECT_EQ(Reg(0x8C00), 0x10u);

    // Removing them takes each down.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base | 0x10), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x8A04) & 0x3, 0u);
    EXPECT_EQ(Reg(0x5818), 0u);
    EXPECT_EQ(Reg(0x8C00) & 0x10, 0u);

    // Segmentation alone is switched on by its register write. Removing it, which has nothing
    // to undo, answers "not supported": the core forgets the whole mask.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), base | 0x10 | 0x2000), PAX_SUCCESS);
    EXPECT_EQ(Enabled(), base | 0x10 | 0x2000);
    EXPECT_NE(Reg(0x4240) & 0x401, 0u);
    EXPECT_EQ(PaxSetEnabledFeatures(handle(), base | 0x10), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(Enabled(), 0u);
    // The checksum offload alone is switched on by its register write too.
    model()->SetRegister(0x4240, 0);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x1), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x4240), 0x1u);
    EXPECT_EQ(Enabled(), 0x1u);

    // IP security and MAC security exclude each other; the Lanseal set-up has run.
    model()->SetRegister(0x8A04, 0);
    EXPECT_EQ(PaxSetEnabledFeatures(handle(), 0x4000 | 0x8000), PAX_INITIALIZATION_FAILED);
    EXPECT_EQ(Reg(0x8A04) & 0x3, 2u);
    EXPECT_EQ(Reg(0x8808), 0u);  // IPsec was not set up
    EXPECT_EQ(Enabled(), 0u);

    // A mask beyond the supported features is refused by the core before the family.
    EXPECT_EQ(PaxSetEnabledFeatures(handle(), 0x80000000), PAX_INVALID_PARAMETER);
}

TEST_F(Features, VlanFilteringAcceptsTheTableItWrites) {
    ASSERT_TRUE(Open(Port("tenx-tarke"), kTxRxFlags));
    ASSERT_EQ(PaxSetVlanFiltering(handle(), true), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5088) & 0xE000FFFF, 0x40008100u);
    for (uint16_t id : {100, 4065, 0, 31, 64}) EXPECT_TRUE(PaxIsVlanEnabled(handle(), id)) << id;
    for (uint16_t id : {40, 4064, 32, 63, 4094}) EXPECT_FALSE(PaxIsVlanEnabled(handle(), id)) << id;
    const uint32_t queues = PaxGetReceiveQueueCount(handle());
    ASSERT_GT(queues, 0u);
    EXPECT_NE(Reg(0x1028) & 0x40000000, 0u);
    EXPECT_NE(Reg(0x1028 + 0x40 * (queues - 1 < 64 ? queues - 1 : 0)) & 0x40000000, 0u);

    ASSERT_EQ(PaxSetVlanFiltering(handle(), false), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5088) & 0x60000000, 0u);
    EXPECT_EQ(Reg(0x1028) & 0x40000000, 0u);
    EXPECT_FALSE(PaxIsVlanEnabled(handle(), 100));

    // tarka sets its own bit 31 with the filter.
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    ASSERT_EQ(PaxSetVlanFiltering(handle(), true), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5088) & 0xE000FFFF, 0xC0008100u);
}

TEST_F(Features, QsplitSpreadsReceiveAddressesOverPools) {
    ASSERT_TRUE(Open(Port("tenx-tarke"), kTxRxFlags));
    uint32_t pools = 0, perPool = 0, flag = 9;
    EXPECT_EQ(PaxGetQsplitPoolLayout(handle(), &pools, &perPool, &flag), PAX_SUCCESS);
    EXPECT_EQ(pools, 64u);
    EXPECT_EQ(perPool, 2u);
    EXPECT_EQ(flag, 1u);
    const uint32_t addresses = PaxGetReceiveAddressCount(handle());
    ASSERT_GT(addresses, 64u);
    PaxQsplitConfiguration qsplit{1, 4, 0};
    ASSERT_EQ(PaxSetQsplitConfiguration(handle(), &qsplit), PAX_SUCCESS);
    ASSERT_EQ(PaxSetQsplitMode(handle(), 1), PAX_SUCCESS);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Reg(0xA600 + 8 * i), 1u << i) << i;
        EXPECT_EQ(Reg(0xA604 + 8 * i), 0u) << i;
    }
    EXPECT_EQ(Reg(0xA604 + 8 * 33), 2u);  // pool 33: the high half
    EXPECT_EQ(Reg(0xA600 + 8 * 33), 0u);
    EXPECT_EQ(Reg(0xA600 + 8 * 64), 1u);  // entry 64 back to pool 0
    EXPECT_EQ(Reg(0x5818) & 0xF, 0xAu);
    EXPECT_EQ(Reg(0x5480), 4u << 29);
    EXPECT_EQ(Reg(0xEA00 + 4 * 16), 4u << 29);
    EXPECT_EQ(Reg(0x51E0), 0xFFFFFFFFu);

    ASSERT_EQ(PaxSetQsplitMode(handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5818) & 0x8, 0u);
    EXPECT_EQ(Reg(0x51B0), 0u);
    EXPECT_EQ(Reg(0xA600 + 8 * 3), 8u);  // pool maps stay

    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    EXPECT_EQ(PaxGetQsplitPoolLayout(handle(), &pools, &perPool, &flag), PAX_SUCCESS);
    EXPECT_EQ(pools, 16u);
    EXPECT_EQ(perPool, 8u);
    EXPECT_EQ(flag, 0u);
}

TEST_F(Features, PromiscuousStoreBadAddressesAndCounters) {
    ASSERT_TRUE(Open(Port("tenx-yorva"), kTxRxFlags));
    const struct {
        uint32_t mode, bits;
    } modes[] = {{0x7, 0x700}, {0x1, 0x200}, {0x2, 0x100}, {0x4, 0x400}, {0x0, 0x000}};
    model()->SetRegister(0x5080, 0x2);
    for (const auto& m : modes) {
        EXPECT_EQ(PaxSetPromiscuousMode(handle(), m.mode), PAX_SUCCESS);
        EXPECT_EQ(Reg(0x5080), 0x2u | m.bits) << m.mode;
    }
    EXPECT_EQ(PaxSetStoreBadPacket(handle(), false), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5080), 0u);
    EXPECT_EQ(PaxSetStoreBadPacket(handle(), true), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5080), 0x2u);

    const uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x10, 0x20, 0x30};
    ASSERT_EQ(PaxSetReceiveAddress(handle(), mac, 2), PAX_SUCCESS);
    uint8_t read[6] = {};
    uint32_t pool = 7;
    bool valid = false;
    ASSERT_EQ(PaxGetReceiveAddress(handle(), 2, read, &pool, &valid), PAX_SUCCESS);
    EXPECT_EQ(std::memcmp(read, mac, 6), 0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(pool, 1u);  // pool 0
    const uint32_t count = PaxGetReceiveAddressCount(handle());
    std::memset(read, 0xEE, sizeof read);
    EXPECT_NE(PaxGetReceiveAddress(handle(), count, read, &pool, &valid), PAX_SUCCESS);
    EXPECT_EQ(read[0], 0xEEu);

    // The counters add up what the registers gave.
    model()->SetRegister(0x40D4, 5);
    model()->SetRegister(0x40D0, 7);
    EXPECT_EQ(PaxUpdatePacketCounts(handle(), 1, 0), PAX_SUCCESS);
    EXPECT_EQ(PaxUpdatePacketCounts(handle(), 1, 1), PAX_SUCCESS);
    uint64_t counters[200];
    std::memcpy(counters, _PaxTenxInterface(handle())->Statistics, sizeof counters);
    EXPECT_EQ(counters[81], 10u);
    EXPECT_EQ(counters[80], 7u);
    model()->SetRegister(0x4000, 3);
    EXPECT_EQ(PaxGetHwStatFailures(handle()), 3u);
    model()->SetRegister(0x4000, 4);
    EXPECT_EQ(PaxGetHwStatFailures(handle()), 7u);
}

TEST_F(Features, FcoeRedirectionByMacType) {
    for (const char* name : {"tenx-tarke", "tenx-yorva"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(Port(name), kTxRxFlags));
        const uint32_t entries = std::string(name) == "tenx-yorva" ? 64 : 8;
        model()->SetRegister(0xEC08, 0xFFFFFFFF);
        model()->SetRegister(0x5130, 0xFFFFFFFF);
        ASSERT_EQ(PaxEnableRxFcoeFiltering(handle(), true), PAX_SUCCESS);
        // Entries from 60 on share their offsets with the steering control registers, whose
        // own rules the model keeps.
        for (uint32_t i = 0; i < 60; ++i)
            EXPECT_EQ(Reg(0xED10 + 4 * i), i < entries ? i % 8 : 0u) << i;
        EXPECT_EQ(Reg(0x5130), 0x88008906u);
        EXPECT_EQ(Reg(0xEC08), 0x7BFFFFFFu);
        EXPECT_EQ(Reg(0xED00), 1u);
        ASSERT_EQ(PaxEnableRxFcoeFiltering(handle(), false), PAX_SUCCESS);
        EXPECT_EQ(Reg(0xED10 + 4 * 7), 0u);
        EXPECT_EQ(Reg(0x5130), 0x88008906u & 0x77FF76F9u);
        EXPECT_EQ(Reg(0xED00), 0u);
        EXPECT_EQ(PaxSetFcoeMode(handle(), 1), PAX_SUCCESS);
        EXPECT_EQ(Reg(0xED00), 3u);
        EXPECT_EQ(PaxSetFcoeMode(handle(), 0), PAX_SUCCESS);
        EXPECT_EQ(Reg(0xED00), 1u);
    }
    ASSERT_TRUE(Open(Port("tenx-tarka"), kTxRxFlags));
    EXPECT_EQ(PaxEnableRxFcoeFiltering(handle(), true), PAX_NOT_IMPLEMENTED);
}

TEST_F(Features, TagOffloadsDoubleVlanAndSia) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(_PaxTenxSetupTagOffloads(handle(), 0x10000000 | 0x40000000, 1), PAX_SUCCESS);
        const uint32_t length = (Reg(0x5B80) >> 18) & 0x1F;
        EXPECT_GE(length, 2u);
        EXPECT_LE(length, 31u);
        EXPECT_EQ(Reg(0x5B80) & ~(0x1Fu << 18), 0u);
        EXPECT_EQ(Reg(0x5B84), 0x80008909u);
        EXPECT_EQ(Reg(0x5B04), 0x7FFFFFFFu);  // SIA with CTSL2: CTSL2 only
    }
    ASSERT_EQ(_PaxTenxSetupTagOffloads(handle(), 0x20000000, 1), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5B88), 1u);
    const uint32_t ctsl3 = (Reg(0x5B8C) >> 19) & 0xF;
    EXPECT_GE(ctsl3, 1u);
    EXPECT_LE(ctsl3, 15u);
    EXPECT_EQ(Reg(0x5B8C) & ~(0xFu << 19), 0x80003263u);
    ASSERT_EQ(_PaxTenxSetupTagOffloads(handle(), 0x40000000, 1), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5B04), 0x80000000u);
    EXPECT_GE((Reg(0x5B00) >> 18) & 0x1F, 2u);
    ASSERT_EQ(_PaxTenxSetupTagOffloads(handle(), 0x40000000, 0), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5B04), 0x7FFFFFFFu);

    // The slot reads the registers of the feature given in its first word.
    model()->SetRegister(0x5B00, 0x00AB0000);
    uint32_t values[6] = {0x40000000, 0, 0, 0, 0, 0};
    ASSERT_EQ(PaxGetTagOffloadRegisters(handle(), &values[0], &values[1], &values[2], &values[3],
                                        &values[4], &values[5]),
              PAX_SUCCESS);
    EXPECT_EQ(values[0], 0x00AB0000u);
    EXPECT_EQ(values[1], 0x7FFFFFFFu);
    EXPECT_EQ(values[2], 18u);
    EXPECT_EQ(values[3], 16u);
    EXPECT_EQ(values[4], 17u);
    values[0] = 0x1;  // no tag offload: zero values, shifts untouched
    values[2] = 99;
    ASSERT_EQ(PaxGetTagOffloadRegisters(handle(), &values[0], &values[1], &values[2], &values[3],
                                        &values[4], &values[5]),
              PAX_SUCCESS);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[2], 99u);

    // Double VLAN with one of its two bits set writes both.
    model()->SetRegister(0x4A80, 0x8);
    model()->SetRegister(0x18, 0);
    ASSERT_EQ(PaxSetDoubleVlan(handle(), true), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x4A80), 0x8u);
    EXPECT_EQ(Reg(0x18) & 0x04000000, 0x04000000u);
    ASSERT_EQ(PaxSetDoubleVlan(handle(), false), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x4A80), 0u);
    EXPECT_EQ(Reg(0x18) & 0x04000000, 0u);

    ASSERT_EQ(PaxSetSiaOffloadRegisters(handle(), 0x123, 0x456), PAX_SUCCESS);
    EXPECT_EQ(Reg(0x5B00), 0x123u);
    EXPECT_EQ(Reg(0x5B04), 0x456u);
}

TEST_F(Features, SteerwellFiltersReachTheSteeringTable) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    const uint32_t count = PaxGetFilterCount(handle(), PAX_FILTER_KIND_STEERWELL);
    ASSERT_EQ(count, 8191u);
    std::vector<PaxSteerwellFilterEntry> table(count);
    std::memset(table.data(), 0, table.size() * sizeof table[0]);
    for (auto& e : table) e.Reserved3[PAX_TENX_STEERWELL_ACTION] = 2;  // skipped
    for (uint32_t i = 0; i < 3; ++i) {
        PaxSteerwellFilterEntry& e = table[i];
        e.Reserved3[PAX_TENX_STEERWELL_ACTION] = 0;
        e.SourcePortValue = 0x0A000001 + i;
        e.DestinationPortValue = 0x0A000100;
        e.SourcePort = static_cast<uint16_t>(1000 + 16 * i);
        e.DestinationPort = 80;
        e.Reserved2 = 1;  // flow code: UDP
        e.Queue = static_cast<uint8_t>(i + 1);
    }
    PaxSteerwellConfiguration config{};
    config.Table = table.data();
    config.FamilyBytes[PAX_TENX_STEERWELL_REINIT] = 1;
    ASSERT_EQ(PaxSetSteerwellConfiguration(handle(), &config, 1), PAX_SUCCESS);
    ASSERT_EQ(_PaxTenxSetupSteerwellFilters(handle(), 1), PAX_SUCCESS);
    EXPECT_EQ(model()->FdirFilters().size(), 3u);

    // Switching the feature off reinitialises the tables and drops every filter.
    ASSERT_EQ(_PaxTenxSetupSteerwellFilters(handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(model()->FdirFilters().size(), 0u);
    EXPECT_EQ(_PaxTenxSetupSteerwellFilters(handle(), 2), PAX_INITIALIZATION_FAILED);
}

// The cloud-filter set-up of the tunnelled-frame tests: one filter, for tunnelled frames, to
// the caller's queue, the others removed, and the Steerwell feature asked of the test; once the
// feature programs it the steering table holds that one filter with its queue.
TEST_F(Features, CloudFiltersSteerTunnelledFramesToTheCallersQueue) {
    ASSERT_TRUE(Open(Port("tenx-yimda"), kTxRxFlags));
    DGN_ADAPTER_NODE node{};
    node.AdapterHandle = handle();
    DGN_TXRX_PARAMETERS params{};
    uint8_t queue = 5;
    EXPECT_EQ(_DgnTenxAddCloudFilters(&node, nullptr, &params), PAX_INVALID_PARAMETER);
    EXPECT_EQ(params.EnableOffloads, 0u);
    ASSERT_EQ(_DgnTenxAddCloudFilters(&node, &queue, &params), PAX_SUCCESS);
    EXPECT_EQ(params.EnableOffloads, 0x2000000u);
    const PaxSteerwellConfiguration& stored =
        PaxGetAdapterStructure(handle())->SteerwellConfiguration;
    EXPECT_EQ(stored.FamilyBytes[PAX_TENX_STEERWELL_PERFECT], 1);
    EXPECT_EQ(stored.SecondFrames, 1);
    ASSERT_EQ(_PaxTenxSetupSteerwellFilters(handle(), 1), PAX_SUCCESS);
    const auto filters = model()->FdirFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters.begin()->second >> 16 & 0x7F, queue);
    EXPECT_EQ(filters.begin()->second & 0x800000, 0x800000u);  // a filter for tunnelled frames
}

}  // namespace
}  // namespace tenxtest
