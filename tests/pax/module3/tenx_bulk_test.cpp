// Bulk transmission on the simulated 10 GbE controller: packets loaded into a ring with prepared
// descriptors that reuse their buffers, released in one tail move and counted by the model as
// sent, a whole ring prepared and released less one, and a sent ring handed back from the head
// the hardware wrote back; and offloaded frames that carry their context descriptors.
#include <string>
#include <vector>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/adapters/module3/tenx_txrx_bulk.h"
#include "pax/adapters/module3/tenx_txrx_offload.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxtxbuffers.h"
#include "platform/win/debugout.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kTxRxFlags = kUpdateFlags | PAX_INIT_TRANSMIT_RECEIVE;

class BulkTransmit : public TenxModuleTest {
  protected:
    bool Start(const char* name, uint32_t descriptorType = 0) {
        PortSpec spec;
        spec.model = name;
        spec.params = {{"link", {{"up", true}, {"speed", "10G"}}}};
        if (!Open(spec, kTxRxFlags)) return false;
        EXPECT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(PaxSetTxDescriptorType(handle(), descriptorType), PAX_SUCCESS);
        EXPECT_EQ(PaxSetTransmitUnit(handle(), true), PAX_SUCCESS);
        tx_ = &_PaxTenxInterface(handle())->TxQueues[0];
        return !::testing::Test::HasFailure() && tx_->Ring != nullptr;
    }
    static std::vector<uint8_t> Packets(uint32_t count, uint32_t size) {
        std::vector<uint8_t> data(count * size);
        for (uint32_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / size + 1);
        return data;
    }
    uint32_t Descriptor(uint32_t index, uint32_t word) const {
        return static_cast<const uint32_t*>(tx_->Ring)[4 * index + word];
    }
    const PaxTransmitBufferEntry& Buffer(uint32_t index) const {
        return PaxGetAdapterStructure(handle())->TransmitBufferPool.Entries[index];
    }
    PaxTenxTxQueue* tx_ = nullptr;
};

TEST_F(BulkTransmit, PacketsReuseTheirBuffersAndGoOutInOneTailMove) {
    ASSERT_TRUE(Start("tenx-yorva"));
    const std::vector<uint8_t> data = Packets(3, 64);
    const uint32_t tail = model()->RegisterValue(tx_->TailRegister);
    uint32_t count = 7;
    ASSERT_EQ(PaxLoadPackets(handle(), 0, data.data(), 3 * 64, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 7u);
    // Descriptors 0, 1, 2, 0, 1, 2, 0 of the three packets' buffers, done bit set, tail kept.
    std::vector<uint32_t> buffers;
    for (uint32_t j = 0; j < 7; ++j) {
        const uint32_t slot = (tail + j) % tx_->DescriptorCount;
        buffers.push_back(tx_->BufferIndexes[slot]);
        EXPECT_EQ(Descriptor(slot, 2), 0x0B000000u | 64) << j;
        EXPECT_EQ(Descriptor(slot, 3), 1u) << j;
        EXPECT_EQ(Descriptor(slot, 0), static_cast<uint32_t>(Buffer(buffers[j]).PhysicalAddress));
    }
    for (uint32_t j = 3; j < 7; ++j) EXPECT_EQ(buffers[j], buffers[j % 3]);
    EXPECT_EQ(Buffer(buffers[0]).ReferenceCount, 3u);
    EXPECT_EQ(Buffer(buffers[1]).ReferenceCount, 2u);
    EXPECT_EQ(Buffer(buffers[2]).ReferenceCount, 2u);
    EXPECT_EQ(model()->RegisterValue(tx_->TailRegister), tail);
    EXPECT_EQ(model()->packetStats().transmitted, 0u);

    // Releasing them sends all seven, with the done bits cleared for the hardware to set.
    uint32_t sent = 7;  // in: the packets to release; out: those sent
    ASSERT_EQ(PaxTransmitPackets(handle(), 0, nullptr, 0, 0, &sent), PAX_SUCCESS);
    EXPECT_EQ(sent, 7u);
    EXPECT_EQ(model()->packetStats().transmitted, 7u);
    EXPECT_EQ(model()->RegisterValue(tx_->TailRegister), (tail + 7) % tx_->DescriptorCount);
    EXPECT_EQ(tx_->NextToUse, (tail + 7) % tx_->DescriptorCount);

    // Data holding no whole packet is refused before the family.
    count = 1;
    EXPECT_EQ(PaxLoadPackets(handle(), 0, data.data(), 100, 64, &count), PAX_INVALID_PARAMETER);
}

TEST_F(BulkTransmit, AWholeRingIsPreparedAndReleasedLessOne) {
    ASSERT_TRUE(Start("tenx-yimda"));
    const uint32_t n = tx_->DescriptorCount;
    const std::vector<uint8_t> data = Packets(2, 128);
    uint32_t count = 0xFFFFFFFF;
    ASSERT_EQ(_PaxTenxTransmitPackets(handle(), 0, data.data(), 256, 128, &count), PAX_SUCCESS);
    EXPECT_EQ(count, n - 1);
    EXPECT_EQ(model()->packetStats().transmitted, n - 1);
}

TEST_F(BulkTransmit, RefillHandsTheRingBackFromTheWrittenBackHead) {
    ASSERT_TRUE(Start("tenx-yorva"));
    ASSERT_EQ(_PaxTenxSetResourceCalculationMethod(handle(), 4, true), PAX_SUCCESS);
    ASSERT_EQ(_PaxTenxSetupTransmitStructuresPerQueue(handle(), tx_, 0), PAX_SUCCESS);
    ASSERT_NE(tx_->HeadWriteBack, nullptr);
    const uint32_t n = tx_->DescriptorCount;
    *tx_->HeadWriteBack = 5;
    uint32_t count = 0;
    ASSERT_EQ(_PaxTenxRefillTransmitQueue(handle(), 0, &count), PAX_SUCCESS);
    EXPECT_EQ(count, n - 1);
    EXPECT_EQ(tx_->NextToUse, 4u);
    EXPECT_EQ(model()->RegisterValue(tx_->TailRegister), 4u);
}

// ---- The first-revision tarka -----------------------------------------------------------

TEST_F(BulkTransmit, FirstRevisionTarkaKeepsItsPreparedRingComplemented) {
    PortSpec spec;
    spec.model = "tenx-tarka";
    spec.revision = 0;
    ASSERT_TRUE(Open(spec, kTxRxFlags));
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    tx_ = &_PaxTenxInterface(handle())->TxQueues[0];
    ASSERT_NE(tx_->Ring, nullptr);
    const std::vector<uint8_t> data = Packets(2, 64);
    const uint32_t tail = model()->RegisterValue(tx_->TailRegister);
    uint32_t count = 3;
    ASSERT_EQ(PaxLoadPackets(handle(), 0, data.data(), 128, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 3u);
    for (uint32_t j = 0; j < 3; ++j) {
        const uint32_t slot = (tail + j) % tx_->DescriptorCount;
        const uint64_t bus = Buffer(tx_->BufferIndexes[slot]).PhysicalAddress;
        EXPECT_EQ(Descriptor(slot, 0), ~static_cast<uint32_t>(bus));
        EXPECT_EQ(Descriptor(slot, 1), 0xFFFFFFFFu);
        EXPECT_EQ(Descriptor(slot, 2), ~(0x0B000000u | 64));
        EXPECT_EQ(Descriptor(slot, 3), 0xFFFFFFFEu);
    }
    // Its Qsplit switches the pools and maps no receive address.
    model()->SetRegister(0x5080, 0x702);
    model()->SetRegister(0x581C, 0x2);
    model()->SetRegister(0x5404, 0x80001234);
    ASSERT_EQ(PaxSetQsplitMode(handle(), 1), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x5080), 0x402u);
    EXPECT_EQ(model()->RegisterValue(0x581C), 0x1u);
    EXPECT_EQ(model()->RegisterValue(0x2F00) & 0x20, 0x20u);
    EXPECT_EQ(model()->RegisterValue(0x5404), 0x80001234u);
    ASSERT_EQ(PaxSetQsplitMode(handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x581C), 0u);
    EXPECT_EQ(model()->RegisterValue(0x2F00) & 0x20, 0u);
}

// ---- Offloads in the descriptors -------------------------------------------------------------

struct OffloadCase {
    const char* name;
    uint32_t features;
    uint16_t flags;
    uint32_t saMode;
    PaxStatus status;
    uint8_t contextWanted;
    uint32_t data2, data3;  // bits the data descriptor gains
    uint32_t context[4];
    std::vector<const char*> log{};  // what the set-up logs, in this order, when checked
};

TEST_F(BulkTransmit, OffloadFieldsOfTheDataAndContextDescriptors) {
    ASSERT_TRUE(Start("tenx-yorva", 1));
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle());
    PaxOffloadSettings& o = adapter->OffloadSettings;
    o.L2Length = 14;
    o.L3Length = 20;
    o.IsIpv4 = 1;
    o.L4Length = 20;
    o.L4Type = 1;
    o.SegmentSize = 1448;
    o.PayloadLength = 1000;
    o.TrailerLength = 24;  // the IP-security header length
    const uint32_t kind = 0x20200000;
    const OffloadCase cases[] = {
        {"segmentation",
         0x2000,
         0x10,
         0,
         PAX_SUCCESS,
         1,
         0x82000000,
         0x300 | 1000u << 14,
         {0x1C14, 0, kind | 0x800 | 0x400, 1448u << 16 | 20u << 8}},
        {"checksum", 0x1, 0x1, 0, PAX_SUCCESS, 1, 0x2000000, 0x100, {0x1C14, 0, kind | 0xC00, 0}},
        // Time sync: the stamp bit and no context, though the checksum built one.
        {"time sync",
         0x1 | 0x10000,
         0x1,
         0,
         PAX_SUCCESS,
         0,
         0x2000000 | 0x80000,
         0x100,
         {0x1C14, 0, kind | 0xC00, 0}},
        {"ipsec mode 2",
         0x8000,
         0,
         2,
         PAX_SUCCESS,
         1,
         0,
         0x400,
         {0x1C14, 0, kind | 0xC00 | 24 | 0x6000, 0}},
        {"ipsec mode 1",
         0x8000,
         0,
         1,
         PAX_SUCCESS,
         1,
         0,
         0x400,
         {0x1C14, 0, kind | 0xC00 | 24 | 0x2000, 0}},
        {"nothing asked", 0x10, 0, 0, PAX_NOT_IMPLEMENTED, 1, 0, 0, {0, 0, 0, 0}},
        // MAC security and BCN log the data descriptor as it leaves them, a line per half.
        {"mac security",
         0x4000,
         0,
         0,
         PAX_SUCCESS,
         0,
         0x40000,
         0,
         {0, 0, 0, 0},
         {"Tx Desc in SetupMacSecInDesc function: ",
          " LowPart.LowDword:\t00000000 LowPart.HighDword:\t00000000\n",
          " HighPart.LowDword:\t20340000 HighPart.HighDword:\t00000000\n"}},
        {"bcn",
         0x80000,
         0,
         0,
         PAX_SUCCESS,
         1,
         0,
         0x80,
         {0, 0, kind, 0},
         {"Tx Desc: ", " LowPart.LowDword:\t00000000 LowPart.HighDword:\t00000000\n",
          " HighPart.LowDword:\t20300000 HighPart.HighDword:\t00000080\n"}},
    };
    adapter->TenxLansealConfiguration.TxMode = 1;
    for (const OffloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        adapter->EnabledFeatures = c.features;
        o.HeaderFlags = c.flags;
        std::vector<PaxIpSecSaEntry> table(1024);
        table[0].Key[0] = 1;
        table[0].Mode = c.saMode;
        PaxIpSecConfiguration config{};
        config.SaTable = table.data();
        ASSERT_EQ(PaxSetIpSecConfiguration(handle(), &config), PAX_SUCCESS);
        uint32_t d[4] = {0, 0, 0x20300000, 0}, context[4] = {};
        uint8_t wanted = 9;
        win::DebugOutputCapture capture;
        PaxSetDebugMask(PAX_DEBUG_TXRX_LOOP);
        EXPECT_EQ(_PaxTenxSetupOffloadInDescriptor(handle(), 0, d, context, &wanted), c.status);
        PaxSetDebugMask(0);
        const std::string text = capture.Text();
        size_t at = 0;
        for (const char* piece : c.log) {
            at = text.find(piece, at);
            ASSERT_NE(at, std::string::npos) << piece << " in\n" << text;
        }
        EXPECT_EQ(wanted, c.contextWanted);
        EXPECT_EQ(d[2], 0x20300000u | c.data2);
        EXPECT_EQ(d[3], c.data3);
        for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(context[w], c.context[w]) << w;
    }
    adapter->TenxLansealConfiguration.TxMode = 0;
    // A legacy queue takes no offload.
    tx_->DescriptorType = 0;
    uint32_t d[4] = {}, context[4] = {};
    uint8_t wanted = 0;
    adapter->EnabledFeatures = 0x2000;
    o.HeaderFlags = 0x10;
    EXPECT_EQ(_PaxTenxSetupOffloadInDescriptor(handle(), 0, d, context, &wanted),
              PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(d[2], 0u);
    tx_->DescriptorType = 1;
}

TEST_F(BulkTransmit, AnOffloadedFrameGoesOutBehindItsContextDescriptor) {
    ASSERT_TRUE(Start("tenx-yorva", 1));
    ASSERT_EQ(tx_->DescriptorType, 1u);
    PaxOffloadSettings& o = PaxGetAdapterStructure(handle())->OffloadSettings;
    o.HeaderFlags = 0x10;
    o.L2Length = 14;
    o.L3Length = 20;
    o.IsIpv4 = 1;
    o.L4Type = 1;
    o.L4Length = 20;
    o.SegmentSize = 1448;
    o.PayloadLength = 1460;
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), PaxGetEnabledFeatures(handle()) | 0x2000),
              PAX_SUCCESS);
    const uint32_t first = tx_->NextToUse;
    const std::vector<uint8_t> frame = Packets(1, 1514);
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 1514, nullptr), PAX_SUCCESS);
    EXPECT_EQ(tx_->NextToUse, first + 2);
    EXPECT_EQ(Descriptor(first, 2) & 0x20F00000, 0x20200000u);  // the context
    EXPECT_EQ(Descriptor(first, 0), 0x1C14u);
    EXPECT_EQ(Descriptor(first, 3), 1448u << 16 | 20u << 8);
    EXPECT_EQ(Descriptor(first + 1, 2) & 0x82000000, 0x82000000u);  // the data, segmented
    EXPECT_EQ(Descriptor(first + 1, 2) & 0xFFFF, 1514u);
    // The payload length is the segmentation's whole payload, not the frame's length.
    EXPECT_EQ(Descriptor(first + 1, 3) >> 14, 1460u);
    EXPECT_EQ(model()->packetStats().transmitted, 1u);

    // Without the feature the frame goes alone.
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), 0x10), PAX_SUCCESS);
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 64, nullptr), PAX_SUCCESS);
    EXPECT_EQ(tx_->NextToUse, first + 3);
    EXPECT_EQ(model()->packetStats().transmitted, 2u);

    // So does it, as a plain advanced descriptor, while the offload settings ask for nothing,
    // whatever offload the enabled features (here FCoE CRC) would set up.
    o = PaxOffloadSettings{};
    PaxGetAdapterStructure(handle())->EnabledFeatures = 0x800000;
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 64, nullptr), PAX_SUCCESS);
    EXPECT_EQ(tx_->NextToUse, first + 4);
    EXPECT_EQ(Descriptor(first + 3, 2), 0x2B300000u | 64u);
}

// The blast loader says where each packet went: its descriptor's and its buffer's places.
TEST_F(BulkTransmit, TheBlastLoaderLogsTheDescriptorItAssigns) {
    ASSERT_TRUE(Start("tenx-yorva"));
    ASSERT_EQ(PaxAllocateTxBlastResources(handle(), 64, 64), PAX_SUCCESS);
    const std::vector<uint8_t> packet = Packets(1, 60);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_MEMORY);
    EXPECT_EQ(PaxLoadPacketIntoBuffer(handle(), packet.data(), 60), PAX_SUCCESS);
    PaxSetDebugMask(0);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("Updating desc #0 Phyaddr  0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Assigen descriptor #0 from Q #0 Phy addr: 0x"), std::string::npos) << text;
}

// A changed offload record is marked changed in a byte of its own: the outer IP and tunnel
// lengths it was given reach the tunnel checksum's context, and the mark is cleared by the
// offloaded transmission.
TEST_F(BulkTransmit, AChangedTunnelRecordKeepsItsOuterLengthsForTheContext) {
    ASSERT_TRUE(Start("tenx-yorva", 1));
    PaxOffloadSettings settings{};
    settings.HeaderFlags = 0x800 | 0x1;
    settings.L2Length = 14;
    settings.L3Length = 20;
    settings.IsIpv4 = 1;
    settings.OuterIpLength = 20;
    settings.TunnelLength = 8;
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    const PaxOffloadSettings& kept = PaxGetAdapterStructure(handle())->OffloadSettings;
    EXPECT_EQ(kept.OuterIpLength, 20u);
    EXPECT_EQ(kept.Changed, 1u);
    ASSERT_EQ(PaxSetEnabledFeatures(handle(), PaxGetEnabledFeatures(handle()) | 0x1), PAX_SUCCESS);
    const uint32_t first = tx_->NextToUse;
    const std::vector<uint8_t> frame = Packets(1, 128);
    ASSERT_EQ(PaxTransmitDataOnQueue(handle(), 0, frame.data(), 128, nullptr), PAX_SUCCESS);
    EXPECT_EQ(Descriptor(first, 2) & 0x20F00000, 0x20200000u);
    EXPECT_EQ(Descriptor(first, 1) >> 16, 20u | 8u << 8);
    EXPECT_EQ(kept.Changed, 0u);
    // The same record again changes nothing.
    ASSERT_EQ(PaxSetOffloadSettings(handle(), &settings), PAX_SUCCESS);
    EXPECT_EQ(kept.Changed, 0u);
}

}  // namespace
}  // namespace tenxtest
