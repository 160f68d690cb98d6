// Bulk transmission on the simulated 10 GbE controller: packets loaded into a ring with prepared
// descriptors that reuse their buffers, released in one tail move and counted by the model as
// sent, a whole ring prepared and released less one, and a sent ring handed back from the head
// the hardware wrote back.
#include <vector>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/adapters/module3/tenx_txrx_bulk.h"
#include "pax/src/paxtxbuffers.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

constexpr uint32_t kTxRxFlags = kUpdateFlags | PAX_INIT_TRANSMIT_RECEIVE;

class BulkTransmit : public TenxModuleTest {
  protected:
    bool Start(const char* name) {
        PortSpec spec;
        spec.model = name;
        spec.params = {{"link", {{"up", true}, {"speed", "10G"}}}};
        if (!Open(spec, kTxRxFlags)) return false;
        EXPECT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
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
    uint32_t sent = 0;
    ASSERT_EQ(PaxTransmitPackets(handle(), 0, 7, 0, 0, &sent), PAX_SUCCESS);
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

}  // namespace
}  // namespace tenxtest
