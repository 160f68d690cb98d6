// The 40 GbE transmit and receive path on the model, through the core's slots: frames out and
// back in a loopback with the statistics they leave, packets loaded and posted in a batch, the
// ring sizes, queue enable and release, 32-byte receive descriptors and the statistics record,
// the packet type and checksum verdicts of the write-back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipcode/fty/fty_aq_commands.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxtxbuffers.h"
#include "platform/sim/devices/frame_checksums.h"
#include "platform/win/debugout.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::ModuleFixture;
using ftytest::Adapter;

constexpr uint32_t kTxRxFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                                PAX_INIT_NEWER_FIRMWARE_INTERFACE | PAX_INIT_TRANSMIT_RECEIVE;

std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> f(length);
    for (uint32_t i = 0; i < length; ++i) f[i] = static_cast<uint8_t>(seed + i * 7);
    std::memset(f.data(), 0xFF, 6);  // broadcast
    f[12] = 0x08;                    // IPv4
    f[13] = 0x00;
    return f;
}

class FtyTxRx : public ModuleFixture {
  protected:
    void Start(Adapter adapter = {}) {
        adapter.openFlags = kTxRxFlags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        ASSERT_NE(block()->TxQueues, nullptr);
    }
    PaxFtyTxRing& Tx(uint32_t q) { return static_cast<PaxFtyTxRing*>(block()->TxQueues)[q]; }
    PaxFtyRxRing& Rx(uint32_t q) { return static_cast<PaxFtyRxRing*>(block()->RxQueues)[q]; }
    std::vector<uint64_t> Statistics() {
        std::vector<uint64_t> s(PAX_FTY_STATISTICS_COUNT);
        EXPECT_EQ(PaxGetAdapterStatistics(handle(), s.data(), PAX_FTY_STATISTICS_BYTES),
                  PAX_SUCCESS);
        return s;
    }
    std::vector<uint8_t> Receive(uint32_t* status = nullptr) {
        std::vector<uint8_t> buffer(2048);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        uint32_t s = 0;
        if (PaxReceiveDataOnQueue(handle(), 0, buffer.data(), &length, &s) != PAX_SUCCESS)
            return {};
        if (status != nullptr) *status = s;
        buffer.resize(length);
        return buffer;
    }
};

TEST_F(FtyTxRx, StartTellsTheFirmwareSetsTheMacAndTiesTheQueuesToTheVsi) {
    Adapter adapter;
    adapter.openFlags = kTxRxFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    NewCommands();
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    // The start notice first, the MAC configuration after the rings, the link events last.
    std::vector<uint16_t> order;
    for (const fty_aq_desc& d : NewCommands()) {
        if (d.opcode == FTY_AQC_0110) {
            EXPECT_EQ(fty_aq_get8(&d, 16), 2);
        }
        if (d.opcode == FTY_AQC_APPLY_MAC_CONFIG) {
            EXPECT_EQ(fty_aq_get16(&d, 16), 0x3000);
            EXPECT_EQ(fty_aq_get8(&d, 18), 0x04);
        }
        if (d.opcode == FTY_AQC_PHY_EVENT_MASK) {
            EXPECT_EQ(fty_aq_get16(&d, 24), 0x80);
        }
        if (d.opcode == FTY_AQC_0110 || d.opcode == FTY_AQC_APPLY_MAC_CONFIG ||
            d.opcode == FTY_AQC_PHY_EVENT_MASK)
            order.push_back(d.opcode);
    }
    EXPECT_EQ(order, (std::vector<uint16_t>{FTY_AQC_0110, FTY_AQC_APPLY_MAC_CONFIG,
                                            FTY_AQC_PHY_EVENT_MASK}));
    const uint32_t queues = block()->RxQueueCount;
    ASSERT_GT(queues, 1u);
    const uint32_t vsi = block()->FirstVsiIndex;
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x3A000), vsi | 0x1800 | 1u << 16 | 0x40000000);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x3A000 + 4 * (queues - 1)),
              vsi | 0x1800 | ((queues << 16) | 0x7FF0000) | 0x40000000);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x3F800), 4u);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x347FC + 4 * vsi), 3u);
    // A stop leaves the rings to the release; the next start uses them again.
    ASSERT_EQ(PaxStopAdapter(handle()), PAX_SUCCESS);
    EXPECT_NE(block()->TxQueues, nullptr);
    const void* ring = static_cast<PaxFtyTxRing*>(block()->TxQueues)[0].Ring;
    EXPECT_NE(ring, nullptr);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    EXPECT_EQ(static_cast<PaxFtyTxRing*>(block()->TxQueues)[0].Ring, ring);
}

TEST_F(FtyTxRx, AVsiLoopbackOpenLoopsTheMainVsiAndIsPromiscuousWhileStarted) {
    Adapter adapter;
    adapter.openFlags = kTxRxFlags | PAX_INIT_VSI_LOOPBACK;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    NewCommands();
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    bool looped = false;
    for (const fty_aq_desc& d : NewCommands())
        if (d.opcode == FTY_AQC_CHANGE_VSI) looped = true;
    EXPECT_TRUE(looped);
    const uint8_t* info = block()->MainVsi.info;
    EXPECT_EQ(info[0] | info[1] << 8, 3);
    EXPECT_EQ(info[6] & 0x01, 0x01);
    EXPECT_EQ(info[3] & 0x40, 0x40);  // the switch flags' loopback bit
    const uint16_t vsi = static_cast<uint16_t>(block()->MainVsiSeid);
    EXPECT_EQ(model()->PromiscuousFlags(vsi) & 0x7, 0x7);
    ASSERT_EQ(PaxStopAdapter(handle()), PAX_SUCCESS);
    EXPECT_EQ(model()->PromiscuousFlags(vsi) & 0x7, 0);
}

TEST_F(FtyTxRx, ReleaseTakesTheLoopbackAwayFirst) {
    Start();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_SWITCH));
    NewCommands();
    // The family's release itself, so that the model can still be asked what it was told.
    ASSERT_EQ(_PaxFtyReleaseAdapter(handle()), PAX_SUCCESS);
    bool deleted = false;
    for (const fty_aq_desc& d : NewCommands())
        deleted = deleted || d.opcode == FTY_AQC_SWITCH_ELEMENT_DELETE;
    EXPECT_TRUE(deleted);
}

TEST_F(FtyTxRx, FramesOutAndBackInTheMacLoopbackWithTheirStatistics) {
    Start();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_MAC));
    ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
    const uint32_t sizes[] = {60, 64, 1514, 333};
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const std::vector<uint8_t> f = Frame(sizes[i], static_cast<uint8_t>(i));
        bytes += f.size();
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, f.data(),
                                                   static_cast<uint32_t>(f.size()), 10, nullptr),
                  PAX_SUCCESS);
        uint32_t status = 0;
        EXPECT_EQ(Receive(&status), f) << i;
        EXPECT_EQ(status & 1, 1u);                  // end of packet
        EXPECT_EQ(status & 0x7800000, 0x1000000u);  // IPv4 with a valid checksum status
    }
    EXPECT_TRUE(Receive().empty());  // nothing more came back
    EXPECT_TRUE(model()->WireFrames().empty());
    const std::vector<uint64_t> s = Statistics();
    EXPECT_EQ(s[7], 4u);  // transmitted, port
    EXPECT_EQ(s[6], bytes);
    EXPECT_EQ(s[1], 4u);  // received, port
    EXPECT_EQ(s[0], bytes);
    EXPECT_EQ(s[97], 4u);  // and by VSI
    EXPECT_EQ(s[91], 4u);
    for (uint32_t never : {5u, 11u, 12u, 68u, 79u, 82u, 83u, 84u, 85u, 86u, 87u, 88u, 89u, 100u})
        EXPECT_EQ(s[never], 0u) << never;
    // A clear starts the counts again.
    ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
    EXPECT_EQ(Statistics()[7], 0u);
}

TEST_F(FtyTxRx, WithoutALoopbackFramesLeaveOnTheLink) {
    Start();
    const std::vector<uint8_t> f = Frame(128, 9);
    ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, f.data(), 128, 10, nullptr),
              PAX_SUCCESS);
    EXPECT_TRUE(Receive().empty());
    ASSERT_EQ(model()->WireFrames().size(), 1u);
    EXPECT_EQ(model()->WireFrames()[0], f);
}

TEST_F(FtyTxRx, LoadedPacketsArePostedTogetherAndCycleThroughTheirBuffers) {
    Start();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_MAC));
    std::vector<uint8_t> packets;
    for (uint8_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> f = Frame(64, static_cast<uint8_t>(0x40 * i));
        packets.insert(packets.end(), f.begin(), f.end());
    }
    uint32_t count = 7;
    ASSERT_EQ(PaxLoadPackets(handle(), 0, packets.data(), static_cast<uint32_t>(packets.size()), 64,
                             &count),
              PAX_SUCCESS);
    EXPECT_EQ(count, 7u);
    EXPECT_TRUE(Receive().empty());  // loaded, not yet posted
    uint32_t sent = count;
    ASSERT_EQ(PaxTransmitPackets(handle(), 0, nullptr, 0, 0, &sent), PAX_SUCCESS);
    EXPECT_EQ(sent, 7u);
    for (uint32_t k = 0; k < 7; ++k) {
        const uint8_t* expected = packets.data() + 64 * (k % 3);
        EXPECT_EQ(Receive(), std::vector<uint8_t>(expected, expected + 64)) << k;
    }
    // Every descriptor came back done: all free again but the two the ring keeps.
    uint32_t free = 0;
    ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, Tx(0).DescriptorCount - 2);
    EXPECT_EQ(_PaxGetFreeTransmitBufferCount(handle()),
              PaxGetAdapterStructure(handle())->TransmitBufferPool.Count);
}

TEST_F(FtyTxRx, RingSizesQueueEnableAndRelease) {
    Start();
    ASSERT_EQ(_PaxFtyAllocateTransmitResourcesPerQueue(handle(), 100, 1), PAX_SUCCESS);
    EXPECT_EQ(Tx(1).DescriptorCount, 104u);
    ASSERT_EQ(_PaxFtyAllocateReceiveResourcesPerQueue(handle(), 100, 1), PAX_SUCCESS);
    EXPECT_EQ(Rx(1).DescriptorCount, 128u);
    EXPECT_EQ(Rx(1).BufferCount, 128u);
    // Set up and enabled: its memory cannot be freed until it is disabled.
    ASSERT_EQ(_PaxFtySetupTransmitStructuresPerQueue(handle(), &Tx(1), 1), PAX_SUCCESS);
    EXPECT_TRUE(PaxIsQueueEnabled(handle(), 1, true));
    EXPECT_EQ(_PaxFtyFreeTransmitResourcesPerQueue(handle(), 1), PAX_QUEUE_DISABLE_FAILED);
    EXPECT_NE(Tx(1).Ring, nullptr);
    ASSERT_EQ(_PaxFtyDisableQueue(handle(), 1, 1), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyFreeTransmitResourcesPerQueue(handle(), 1), PAX_SUCCESS);
    EXPECT_EQ(Tx(1).Ring, nullptr);
    // An absolute queue beyond the first 128 uses the next pre-enable register.
    ASSERT_EQ(_PaxFtyEnableQueue(handle(), 200, 1), PAX_SUCCESS);
    const uint32_t pre = PaxGetMacRegister32(handle(), 0xE6500 + 4);
    EXPECT_EQ(pre & 0x7FF, 72u);
    EXPECT_NE(pre & 0x80000000, 0u);
    // Resource-count methods: head write-back is for transmit only.
    EXPECT_EQ(PaxSetResourceCalculationMethod(handle(), false, 4), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxSetResourceCalculationMethod(handle(), true, 4), PAX_SUCCESS);
    EXPECT_EQ(PaxGetSupportedResourceCalculationMethods(handle(), true), 5u);
}

TEST_F(FtyTxRx, HeadWritebackAnd32ByteReceiveDescriptors) {
    Start();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_MAC));
    ASSERT_EQ(PaxSetResourceCalculationMethod(handle(), true, 4), PAX_SUCCESS);
    ASSERT_EQ(PaxDisableRxQueue(handle(), 0), PAX_SUCCESS);
    ASSERT_EQ(PaxSetRxDescriptorType(handle(), 1), PAX_SUCCESS);
    // The transmit queue again, now with its head written back.
    ASSERT_EQ(_PaxFtyDisableQueue(handle(), 0, 1), PAX_SUCCESS);
    ASSERT_EQ(_PaxFtySetupTransmitStructuresPerQueue(handle(), &Tx(0), 0), PAX_SUCCESS);
    EXPECT_EQ(PaxGetRxDescriptorType(handle()), 1u);
    for (uint8_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> f = Frame(200, i);
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, f.data(), 200, 10, nullptr),
                  PAX_SUCCESS);
        EXPECT_EQ(Receive(), f);
    }
    uint32_t head = 0;
    std::memcpy(&head, Tx(0).HeadWriteback, 4);
    EXPECT_EQ(head, 3u);
}

// Each received IPv4 frame's write-back names its transport in the family's packet type (23
// plain, 24 UDP, 26 TCP, 27 SCTP; 1 for a frame without IP) and sets the L4 error bit (23 of
// the second quad word) exactly when its TCP or UDP checksum or SCTP CRC is wrong; a UDP
// datagram sent without a checksum is UDP and is not judged.
TEST_F(FtyTxRx, ReceivedFramesCarryTheirPacketTypeAndTransportVerdict) {
    constexpr size_t kIp = 14, kL4 = kIp + 20;
    const auto frame = [&](uint8_t protocol, bool good, bool noUdpSum = false) {
        std::vector<uint8_t> f(kL4 + 40, 0);
        std::memset(f.data(), 0xFF, 6);
        f[12] = 0x08;
        f[kIp] = 0x45;
        f[kIp + 3] = static_cast<uint8_t>(f.size() - kIp);
        f[kIp + 8] = 64;
        f[kIp + 9] = protocol;
        for (int i = 0; i < 4; ++i)
            f[kIp + 12 + i] = static_cast<uint8_t>(10 + i), f[kIp + 16 + i] = 9;
        for (size_t i = kL4 + 20; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 3);
        EXPECT_TRUE(sim::dev::InsertIpv4HeaderChecksum(&f, kIp, 20));
        const size_t field = protocol == 6 ? 16 : 6;
        if (protocol == 6 || protocol == 17) {
            f[kL4 + 4] = 0;
            f[kL4 + 5] = static_cast<uint8_t>(f.size() - kL4);  // the UDP length
            if (protocol == 6) f[kL4 + 4] = f[kL4 + 5] = 0, f[kL4 + 12] = 0x50;
            // The pseudo-header's sum in the field, as the driver leaves it for the port.
            uint32_t sum = protocol + static_cast<uint32_t>(f.size() - kL4);
            for (size_t i = kIp + 12; i < kIp + 20; i += 2) sum += f[i] << 8 | f[i + 1];
            while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
            f[kL4 + field] = static_cast<uint8_t>(sum >> 8);
            f[kL4 + field + 1] = static_cast<uint8_t>(sum);
            EXPECT_TRUE(sim::dev::InsertTransportChecksum(&f, kL4, protocol == 17));
            if (noUdpSum) f[kL4 + 6] = f[kL4 + 7] = 0;
        } else if (protocol == 132) {
            EXPECT_TRUE(sim::dev::InsertSctpCrc(&f, kL4));
        }
        if (!good) ++f[kL4 + (protocol == 132 ? 8 : field)];
        return f;
    };
    std::vector<uint8_t> arp = Frame(60, 1);
    arp[12] = 0x08;
    arp[13] = 0x06;
    const struct {
        const char* name;
        std::vector<uint8_t> f;
        uint32_t ptype;
        bool l4Error;
    } cases[] = {
        {"TCP", frame(6, true), 26, false},
        {"TCP, bad sum", frame(6, false), 26, true},
        {"UDP", frame(17, true), 24, false},
        {"UDP, bad sum", frame(17, false), 24, true},
        {"UDP, no sum", frame(17, true, true), 24, false},
        {"SCTP", frame(132, true), 27, false},
        {"SCTP, bad CRC", frame(132, false), 27, true},
        {"ICMP", frame(1, true), 23, false},
        {"ARP", arp, 1, false},
    };
    Start();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_MAC));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, c.f.data(),
                                                   static_cast<uint32_t>(c.f.size()), 10, nullptr),
                  PAX_SUCCESS);
        std::vector<uint8_t> back(2048);
        uint32_t length = static_cast<uint32_t>(back.size()), status = 0;
        uint32_t d[8] = {};
        ASSERT_EQ(PaxReceiveDataAndDescriptorOnQueue(handle(), 0, back.data(), &length, d, &status),
                  PAX_SUCCESS);
        EXPECT_EQ((d[2] >> 30 | d[3] << 2) & 0xFF, c.ptype);
        EXPECT_EQ((d[2] >> 23 & 1) != 0, c.l4Error) << std::hex << d[2];
    }
}

TEST_F(FtyTxRx, StatisticsRecordArguments) {
    Start();
    std::vector<uint8_t> buffer(PAX_FTY_STATISTICS_BYTES);
    EXPECT_EQ(PaxGetAdapterStatistics(handle(), buffer.data(), PAX_FTY_STATISTICS_BYTES - 1),
              PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(PaxGetAdapterStatistics(handle(), nullptr, PAX_FTY_STATISTICS_BYTES),
              PAX_INVALID_PARAMETER);
    // Discards counted by the hardware since the clear.
    ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
    const uint32_t port = hw()->port;
    const uint32_t before = PaxGetMacRegister32(handle(), 0x300080 + 8 * port);
    model()->SetRegister(0x300080 + 8 * port, before + 3);
    EXPECT_EQ(PaxGetHwStatFailures(handle()), 3u);
    // A 32-bit counter that wrapped since the clear counts on from its top.
    ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
    const uint32_t now = PaxGetMacRegister32(handle(), 0x300020 + 8 * port);
    model()->SetRegister(0x300020 + 8 * port, now - 1);
    EXPECT_EQ(Statistics()[16], 0xFFFFFFFFu);
}

// A VSI command the firmware refuses is logged with the chip code's own status.
TEST_F(FtyTxRx, ARefusedVsiCommandIsLoggedWithItsStatus) {
    Start();
    ASSERT_TRUE(InjectFault("firmware.refuse-command"));
    fty_vsi_context probe = block()->MainVsi;
    const int32_t chip = fty_aq_query_vsi(hw(), &probe);
    ASSERT_NE(chip, FTY_SUCCESS);
    ASSERT_NE(chip, -1);  // the status the log once showed whatever happened
    win::DebugOutputCapture capture;
    PaxSetDebugMask(0x800000);
    EXPECT_EQ(_PaxFtyChangeVlanTag(handle(), 5), PAX_AQ_COMMAND_FAILED);
    PaxSetDebugMask(0);
    EXPECT_NE(
        capture.Text().find("_PaxFtyChangeVlanTag: Error - failed to read VSI configuration (SC " +
                            std::to_string(chip) + ")\n"),
        std::string::npos)
        << capture.Text();
}

// A changed tunnel record: the context descriptor carries the outer IP and tunnel lengths the
// caller set, and the changed flag is raised by the set-up and cleared by the transmission.
TEST_F(FtyTxRx, AChangedTunnelRecordKeepsItsOuterLengths) {
    const struct {
        uint16_t flags;
        uint8_t outerIp;
        uint8_t tunnel;
        uint64_t kind;
    } cases[] = {
        {0x0801, 20, 16, 0x400},
        {0x1001, 24, 8, 0x200},
        {0x1802, 60, 50, 0x400},
    };
    Start();
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x1), PAX_SUCCESS);
    const std::vector<uint8_t> f = Frame(128, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        PaxOffloadSettings o{};
        o.HeaderFlags = c.flags;
        o.L2Length = 14;
        o.L3Length = 20;
        o.IsIpv4 = 1;
        o.OuterIpLength = c.outerIp;
        o.TunnelLength = c.tunnel;
        ASSERT_EQ(PaxSetOffloadSettings(handle(), &o), PAX_SUCCESS);
        const PaxOffloadSettings& kept = PaxGetAdapterStructure(handle())->OffloadSettings;
        EXPECT_EQ(kept.Changed, 1u);
        EXPECT_EQ(kept.OuterIpLength, c.outerIp);
        const uint32_t slot = Tx(0).NextToUse;
        ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, f.data(), 128, nullptr), PAX_SUCCESS);
        EXPECT_EQ(kept.Changed, 0u);
        EXPECT_EQ(kept.OuterIpLength, c.outerIp);
        uint64_t context[2];
        std::memcpy(context, static_cast<uint8_t*>(Tx(0).Ring) + 16 * slot, 16);
        EXPECT_EQ(context[0],
                  3 | uint64_t{c.outerIp / 4u} << 2 | c.kind | uint64_t{c.tunnel / 2u} << 12);
    }
}

// Segmentation turns on the checksum feature of its L4 kind, and none for a kind it does not
// know.
TEST_F(FtyTxRx, SegmentationTurnsOnTheChecksumFeatureOfItsL4Kind) {
    const struct {
        uint16_t l4Type;
        uint32_t features;
    } cases[] = {
        {0, 0x2000 | 0x8 | 0x1},
        {1, 0x2000 | 0x4 | 0x1},
        {2, 0x2000 | 0x200000 | 0x1},
        {3, 0x2000 | 0x1},
    };
    Start();
    const std::vector<uint8_t> f = Frame(128, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.l4Type);
        ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x2000), PAX_SUCCESS);
        PaxOffloadSettings o{};
        o.HeaderFlags = 0x10;
        o.IsIpv4 = 1;
        o.L4Type = c.l4Type;
        ASSERT_EQ(PaxSetOffloadSettings(handle(), &o), PAX_SUCCESS);
        ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, f.data(), 128, nullptr), PAX_SUCCESS);
        EXPECT_EQ(PaxGetAdapterStructure(handle())->EnabledFeatures, c.features);
    }
}

// Segmentation asked for in the offload record: a context descriptor with the segment size and
// total length goes first, and the data descriptor carries the header lengths and checksum kinds.
TEST_F(FtyTxRx, SegmentationOffloadBuildsAContextDescriptor) {
    Start();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_MAC));
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x2000), PAX_SUCCESS);
    PaxOffloadSettings o{};
    o.HeaderFlags = 0x31;  // segmentation, IP checksum, L4 checksum
    o.L2Length = 14;
    o.L3Length = 20;
    o.L4Length = 20;
    o.IsIpv4 = 1;
    o.L4Type = 0;
    o.SegmentSize = 1448;
    o.PayloadLength = 3000;
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &o), PAX_SUCCESS);
    const std::vector<uint8_t> f = Frame(1514, 3);
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, f.data(), 1514, nullptr), PAX_SUCCESS);
    uint64_t context[2];
    uint64_t data[2];
    std::memcpy(context, Tx(0).Ring, 16);
    std::memcpy(data, static_cast<uint8_t*>(Tx(0).Ring) + 16, 16);
    EXPECT_EQ(context[1] & ~0xFull, 0x10u | uint64_t{3000} << 30 | uint64_t{1448} << 50);
    EXPECT_EQ(data[1] & 0x3FFFF0000ull, uint64_t{7} << 16 | uint64_t{5} << 23 | uint64_t{5} << 30);
    EXPECT_EQ(data[1] & 0x600, 0x600u);    // IPv4 checksum
    EXPECT_EQ(data[1] & 0x3000, 0x3000u);  // L4 kind of L4 type 0
    // The model cuts TCP frames only: this UDP frame comes back whole, with only the IPv4 header
    // and UDP checksums its descriptor asks for filled in.
    std::vector<uint8_t> back = Receive();
    ASSERT_EQ(back.size(), f.size());
    uint32_t sum = 0;
    for (size_t i = 14; i < 34; i += 2) sum += uint32_t{back[i]} << 8 | back[i + 1];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
    for (size_t at : {size_t{24}, size_t{40}}) back[at] = f[at], back[at + 1] = f[at + 1];
    EXPECT_EQ(back, f);
}

}  // namespace
