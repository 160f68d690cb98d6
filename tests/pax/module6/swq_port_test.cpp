// A switch-host function's port as the diagnostics see it, on the simulated machine: the link
// its PCIe connection gives, the switch loopback, the features it switches, the statistics that
// count what the model sends and receives, and the fault blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/swq/swq_api.h"
#include "chipcode/swq/swq_pf.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/devices/swq/swq_host.h"
#include "platform/sim/devices/swq/swq_model.h"
#include "tests/pax/module6/swq_machine.h"

namespace {

namespace swq = sim::dev::swq;
constexpr uint32_t kTxRx = PAX_INIT_TRANSMIT_RECEIVE;

std::vector<uint8_t> Frame(uint32_t length, uint8_t tag) {
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(tag + i);
    frame[0] = 0x02;
    return frame;
}

class SwqPort : public ::testing::Test {
  protected:
    void TearDown() override { machine_.Close(); }

    PaxStatus Open(uint32_t flags, const nlohmann::json& pcie = nlohmann::json::object(),
                   std::vector<std::string> faults = {}) {
        swqtest::Options options;
        options.part.clear();
        options.flags = flags;
        options.pcie = pcie;
        options.faults = std::move(faults);
        const PaxStatus status = machine_.Open(options);
        EXPECT_TRUE(machine_.error().empty()) << machine_.error();
        return status;
    }

    // Opened with transmit/receive, started, the transmit unit on.
    PaxAdapterHandle Started(std::vector<std::string> faults = {}) {
        if (Open(kTxRx, nlohmann::json::object(), std::move(faults)) != PAX_SUCCESS) return nullptr;
        PaxAdapterHandle h = machine_.handle();
        EXPECT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
        EXPECT_EQ(PaxSetTransmitUnit(h, true), PAX_SUCCESS);
        return h;
    }

    void Loopback(PaxAdapterHandle h, uint32_t mode) {
        PaxLinkSettings settings{};
        settings.Size = sizeof settings;
        settings.ForcedSpeedDuplex = 0x2000;
        settings.LoopbackMode = mode;
        ASSERT_EQ(PaxResetLink(h, &settings, nullptr), PAX_SUCCESS);
    }

    // A frame on transmit queue 0 as the chip sees a driver send one: a descriptor at the tail
    // of the ring, then the tail moved past it.
    void SendRaw(PaxAdapterHandle h, const std::vector<uint8_t>& frame, uint16_t vlan = 0,
                 uint64_t address = 0) {
        PaxSwqTxQueue q{};
        ASSERT_EQ(PaxGetTransmitQueueInfo(h, 0, &q), PAX_SUCCESS);
        uint64_t physical = 0;
        void* buffer = PaxAllocateKernelMemory(2048, 0, &physical, __FILE__, __LINE__);
        ASSERT_NE(buffer, nullptr);
        PaxCopyToKernelMemory(buffer, frame.data(), static_cast<uint32_t>(frame.size()));
        uint32_t tail = 0;
        ASSERT_EQ(PaxReadMacRegister32(h, 0x8005, &tail), PAX_SUCCESS);
        uint8_t d[16] = {};
        const uint64_t at = address != 0 ? address : physical;
        std::memcpy(d, &at, 8);
        d[8] = static_cast<uint8_t>(frame.size());
        d[9] = static_cast<uint8_t>(frame.size() >> 8);
        d[10] = static_cast<uint8_t>(vlan);
        d[11] = static_cast<uint8_t>(vlan >> 8);
        d[15] = 0x64;
        PaxCopyToKernelMemory(static_cast<uint8_t*>(q.Ring) + 16 * tail, d, sizeof d);
        ASSERT_EQ(PaxWriteMacRegister32(h, 0x8005, (tail + 1) % q.DescriptorCount), PAX_SUCCESS);
        PaxFreeKernelMemory(buffer, __FILE__, __LINE__);
    }

    swq_hw_stats Statistics(PaxAdapterHandle h) {
        swq_hw_stats s{};
        EXPECT_EQ(PaxGetAdapterStatistics(h, &s, sizeof s), PAX_SUCCESS);
        return s;
    }

    swq::SwqHost* model() const { return machine_.host(); }
    swq_hw* hw() const { return &_PaxSwqPrivateOf(machine_.handle())->Hw; }

    swqtest::Machine machine_;
};

// The link is the PCIe connection to the switch: its capability follows the negotiated speed
// and width, and an untrained link (or one that went down) is no link at all.
TEST_F(SwqPort, LinkFollowsTheNegotiatedPcieLink) {
    struct Case {
        const char* linkStatus;  // nullptr: as trained, x8 at 8 GT/s
        const char* fault;
        uint32_t capability;
        PaxStatus status;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0x2000, PAX_SUCCESS},
        {"0x43", nullptr, 0x1000, PAX_SUCCESS},
        {"0x41", nullptr, 0x800, PAX_SUCCESS},
        {"0x12", nullptr, 0x400, PAX_SUCCESS},
        {"0x33", nullptr, 0, PAX_PCI_CAPABILITY_NOT_FOUND},  // three lanes: not a width
        {nullptr, "link.down", 0, PAX_PCI_CAPABILITY_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkStatus != nullptr ? c.linkStatus : (c.fault ? c.fault : "trained"));
        nlohmann::json pcie = nlohmann::json::object();
        if (c.linkStatus != nullptr) pcie["link_status"] = c.linkStatus;
        std::vector<std::string> faults;
        if (c.fault != nullptr) faults.push_back(c.fault);
        ASSERT_EQ(Open(kTxRx, pcie, faults), PAX_SUCCESS);
        PaxAdapterHandle h = machine_.handle();
        uint32_t capability = 0xEEEE;
        EXPECT_EQ(PaxGetLinkCapabilities(h, &capability), c.status);
        EXPECT_EQ(capability, c.capability);
        PaxLinkState state{};
        ASSERT_EQ(PaxGetLinkState(h, &state), PAX_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, c.capability != 0 ? 1 : 0);
        EXPECT_EQ(state.MediaPresent, c.capability != 0 ? 1 : 0);
        EXPECT_EQ(state.LinkSpeedDuplex, c.capability);
        EXPECT_EQ(state.LoopbackMode, 0u);
        // The default settings force what the link gives.
        PaxLinkSettings settings{};
        ASSERT_EQ(PaxGetLinkSettings(h, &settings), PAX_SUCCESS);
        EXPECT_EQ(settings.ForcedSpeedDuplex, c.capability);
        EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0xFFFFu);
        EXPECT_EQ(hw()->mac.max_msix_vectors, 256);  // the model's MSI-X table
        machine_.Close();
    }
}

// A link reset into switch loopback sets the switch's loopback bit and frames come back; a
// reset to no loopback clears it; an advertised speed the link cannot give is refused and
// leaves the loopback as it was.
TEST_F(SwqPort, LinkResetIntoSwitchLoopback) {
    PaxAdapterHandle h = Started();
    ASSERT_NE(h, nullptr);
    Loopback(h, PAX_SWQ_LOOPBACK_SWITCH);
    EXPECT_EQ(model()->Register(0x1) & 0x4, 0x4u);
    PaxLinkState state{};
    ASSERT_EQ(PaxGetLinkState(h, &state), PAX_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, PAX_SWQ_LOOPBACK_SWITCH);
    SendRaw(h, Frame(60, 1));
    EXPECT_EQ(model()->Frames().counters[swq::kFramesLooped], 1u);
    EXPECT_EQ(model()->Frames().counters[swq::kFramesReceived], 1u);

    PaxLinkSettings refused{};
    refused.Size = sizeof refused;
    refused.AutoNegEnabled = 1;
    refused.AutoNegAdvertisedSpeedDuplex = 0x4000;  // no PCIe link gives it
    EXPECT_EQ(PaxResetLink(h, &refused, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(model()->Register(0x1) & 0x4, 0x4u);
    EXPECT_EQ(PaxGetAdapterStructure(h)->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0x4000u);

    Loopback(h, PAX_SWQ_LOOPBACK_NONE);
    EXPECT_EQ(model()->Register(0x1) & 0x4, 0u);
    SendRaw(h, Frame(60, 2));
    EXPECT_EQ(model()->Frames().counters[swq::kFramesToSwitch], 1u);
    EXPECT_EQ(model()->Frames().counters[swq::kFramesReceived], 1u);
}

// Statistics accumulate what the model counts; the first update after a clear only takes the
// counters' bases, so frames sent before it count nothing. A frame lost on its way back counts
// as sent only.
TEST_F(SwqPort, StatisticsAccumulateAndTheFirstUpdateAfterAClearAddsNothing) {
    struct Case {
        const char* fault;
        uint64_t received;  // of the second batch of three
    };
    const Case cases[] = {{nullptr, 3}, {"frames.drop=4", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "none");
        std::vector<std::string> faults;
        if (c.fault != nullptr) faults.push_back(c.fault);
        PaxAdapterHandle h = Started(faults);
        ASSERT_NE(h, nullptr);
        Loopback(h, PAX_SWQ_LOOPBACK_SWITCH);
        swq_hw_stats s = Statistics(h);  // the first update since the open: bases only
        EXPECT_EQ(s.q[0].tx_packets.count, 0u);
        SendRaw(h, Frame(60, 1));
        s = Statistics(h);
        EXPECT_EQ(s.q[0].tx_packets.count, 1u);
        EXPECT_EQ(s.q[0].rx_packets.count, 1u);
        EXPECT_EQ(s.q[0].rx_bytes.count, 60u);

        ASSERT_EQ(PaxClearAdapterStatistics(h), PAX_SUCCESS);
        SendRaw(h, Frame(100, 2));
        s = Statistics(h);
        EXPECT_EQ(s.q[0].tx_packets.count, 0u);
        EXPECT_EQ(s.q[0].rx_packets.count, 0u);
        EXPECT_EQ(s.global[swq::kFramesSent].count, 0u);
        for (uint8_t i = 0; i < 3; ++i) SendRaw(h, Frame(64, i));
        s = Statistics(h);
        EXPECT_EQ(s.q[0].tx_packets.count, 3u);
        EXPECT_EQ(s.q[0].tx_bytes.count, 3u * 64);
        EXPECT_EQ(s.q[0].rx_packets.count, c.received);
        EXPECT_EQ(s.q[0].rx_bytes.count, c.received * 64);
        EXPECT_EQ(s.global[swq::kFramesSent].count, 3u);
        EXPECT_EQ(s.global[swq::kFramesReceived].count, c.received);
        // A queue that changed owner since the last update counts nothing for that interval.
        ASSERT_EQ(PaxWriteMacRegister32(h, 0x8007, 0x5), PAX_SUCCESS);
        SendRaw(h, Frame(64, 9));
        EXPECT_EQ(Statistics(h).q[0].tx_packets.count, 3u);
        SendRaw(h, Frame(64, 9));
        EXPECT_EQ(Statistics(h).q[0].tx_packets.count, 4u);

        uint8_t small[sizeof(swq_hw_stats) - 1];
        EXPECT_EQ(PaxGetAdapterStatistics(h, small, sizeof small), PAX_NOT_ENOUGH_SPACE);
        machine_.Close();
    }
}

// A descriptor whose buffer is not memory makes the chip record the access in its fault block;
// reading the block reports it once and frees it.
TEST_F(SwqPort, AFaultingBlockIsReported) {
    PaxAdapterHandle h = Started();
    ASSERT_NE(h, nullptr);
    const uint64_t nowhere = 0x123456789000ull;
    SendRaw(h, Frame(60, 1), 0, nowhere);
    EXPECT_EQ(model()->Frames().counters[swq::kDmaFaults], 1u);
    swq_fault fault{};
    EXPECT_EQ(swq_get_fault(hw(), SWQ_FAULT_BLOCK_THI, &fault), SWQ_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(swq_get_fault(hw(), SWQ_FAULT_BLOCK_PCA, &fault), SWQ_SUCCESS);
    EXPECT_EQ(fault.address, nowhere);
    EXPECT_EQ(fault.detail, 0u);  // transmit queue 0
    EXPECT_EQ(fault.func, 0);     // the PF
    EXPECT_EQ(fault.type, 1);     // a read
    EXPECT_EQ(swq_get_fault(hw(), SWQ_FAULT_BLOCK_PCA, &fault), SWQ_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(swq_get_fault(hw(), 12, &fault), SWQ_ERR_INVALID_ARGUMENT);
}

// The open with transmit/receive prepares the queues' bookkeeping and the features; the start
// programs the rings where the chip finds them.
TEST_F(SwqPort, OpenAndStartWithTransmitReceive) {
    ASSERT_EQ(Open(swqtest::kUpdateOpenFlags), PAX_SUCCESS);
    PaxAdapterHandle h = machine_.handle();
    EXPECT_EQ(PaxGetTransmitQueueCount(h), 0u);
    // The global control register at 0x3 as a host left it, bit 3 clear.
    ASSERT_EQ(PaxWriteMacRegister32(h, 0x80000003, 0x5), PAX_SUCCESS);
    ASSERT_EQ(machine_.Reopen(kTxRx), PAX_SUCCESS);
    h = machine_.handle();
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    EXPECT_EQ(PaxGetTransmitQueueCount(h), 128u);
    EXPECT_EQ(adapter->MaximumDmaBufferSize, 15360u);
    EXPECT_EQ(adapter->SupportedFeatures, 0x010020DDu);
    EXPECT_EQ(adapter->ConfigurationWord, 0x230u);
    uint32_t global = 0;
    ASSERT_EQ(PaxReadMacRegister32(h, 0x80000003, &global), PAX_SUCCESS);
    EXPECT_EQ(global, 0x9u);  // bit 2 cleared, bit 3 set
    // Set bit 3: the next open leaves it alone.
    ASSERT_EQ(PaxWriteMacRegister32(h, 0x80000003, 0xC), PAX_SUCCESS);
    ASSERT_EQ(machine_.Reopen(kTxRx), PAX_SUCCESS);
    h = machine_.handle();
    ASSERT_EQ(PaxReadMacRegister32(h, 0x80000003, &global), PAX_SUCCESS);
    EXPECT_EQ(global, 0xCu);

    ASSERT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
    PaxSwqTxQueue tx{};
    PaxSwqRxQueue rx{};
    ASSERT_EQ(PaxGetTransmitQueueInfo(h, 127, &tx), PAX_SUCCESS);
    ASSERT_EQ(PaxGetReceiveQueueInfo(h, 0, &rx), PAX_SUCCESS);
    EXPECT_EQ(tx.DescriptorCount, 32u);
    EXPECT_EQ(rx.DescriptorCount, 128u);
    EXPECT_EQ(model()->Register(0x8000 + 64 * 127), static_cast<uint32_t>(tx.RingPhysical));
    EXPECT_EQ(model()->Register(0x8002 + 64 * 127), 32u * 16);
    EXPECT_EQ(model()->Register(0x8006 + 64 * 127) & 0x4000, 0x4000u);
    EXPECT_EQ(model()->Register(0x4000), static_cast<uint32_t>(rx.RingPhysical));
    EXPECT_EQ(model()->Register(0x4005), 127u);
    EXPECT_EQ(model()->Register(0x4009), (15360u >> 8) | 0x8100);
    EXPECT_EQ(model()->Register(0x14000 + 40 / 32) & (1u << (40 % 32)), 1u << (40 % 32));
    // Receive queue 5 is made when it is first chosen.
    ASSERT_EQ(PaxGetReceiveQueueInfo(h, 5, &rx), PAX_SUCCESS);
    EXPECT_EQ(rx.Ring, nullptr);
    ASSERT_EQ(PaxSetCurrentRxQueue(h, 5), PAX_SUCCESS);
    ASSERT_EQ(PaxGetReceiveQueueInfo(h, 5, &rx), PAX_SUCCESS);
    EXPECT_NE(rx.Ring, nullptr);
    EXPECT_EQ(model()->Register(0x4006 + 64 * 5) & 1, 1u);
}

// Features switch as requested; RSS programs its key, table and control, and the VLAN table
// refuses the VLANs filtering leaves out.
TEST_F(SwqPort, FeaturesRssAndTheVlanTable) {
    PaxAdapterHandle h = Started();
    ASSERT_NE(h, nullptr);
    struct Case {
        uint32_t mask;
        PaxStatus status;
        uint32_t rssControl;
    };
    const Case cases[] = {
        {0x1000004, PAX_SUCCESS, 0x33},  // RSS on
        {0x4, PAX_SUCCESS, 0},           // RSS off
        {0x0, PAX_SUCCESS, 0},
        {0x80000000, PAX_INVALID_PARAMETER, 0},  // not a feature of the family
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(PaxSetEnabledFeatures(h, c.mask), c.status);
        EXPECT_EQ(model()->Register(0x2100), c.rssControl);
        if (c.mask == 0x1000004) {
            EXPECT_EQ(model()->Register(0x800), 0xda565a6du);
            EXPECT_EQ(PaxGetRssRedirectionEntry(h, 130), 2u);
            EXPECT_EQ(PaxGetRssRedirectionEntry(h, 127), 127u);
        }
    }
    Loopback(h, PAX_SWQ_LOOPBACK_SWITCH);
    EXPECT_EQ(PaxSetVlanFiltering(h, false), PAX_INVALID_PARAMETER);
    ASSERT_EQ(PaxSetVlanFiltering(h, true), PAX_SUCCESS);
    EXPECT_FALSE(PaxIsVlanEnabled(h, 40));
    EXPECT_TRUE(PaxIsVlanEnabled(h, 100));
    SendRaw(h, Frame(60, 1), 40);
    SendRaw(h, Frame(60, 2), 100);
    EXPECT_EQ(model()->Frames().counters[swq::kVlanRefused], 1u);
    EXPECT_EQ(model()->Frames().counters[swq::kFramesReceived], 1u);
}

}  // namespace
