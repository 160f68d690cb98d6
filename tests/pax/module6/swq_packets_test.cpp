// Test packets on a switch-host function through the core's public functions: a frame sent with
// confirmation comes back byte for byte in the switch's loopback, pulled by the tail register or
// pushed through the queue's window; batches of packets; a reset of the adapter on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"
#include "platform/sim/devices/swq/swq_host.h"
#include "tests/pax/module6/swq_machine.h"

namespace {

namespace swq = sim::dev::swq;

std::vector<uint8_t> Frame(uint32_t length, uint8_t tag) {
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(tag + 3 * i);
    std::memcpy(frame.data(), "\x02\x7a\x5c\x60\x00\x00", 6);
    return frame;
}

class SwqPackets : public ::testing::Test {
  protected:
    void TearDown() override { machine_.Close(); }

    // Opened with transmit/receive in the given transmit mode, started, the switch looping
    // frames back.
    PaxAdapterHandle Looped(uint32_t mode, std::vector<std::string> faults = {}) {
        swqtest::Options options;
        options.part.clear();
        options.flags = PAX_INIT_TRANSMIT_RECEIVE;
        options.faults = std::move(faults);
        if (machine_.Open(options) != PAX_SUCCESS) return nullptr;
        PaxAdapterHandle h = machine_.handle();
        EXPECT_EQ(PaxSetTxMode(h, mode), PAX_SUCCESS);
        EXPECT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
        EXPECT_EQ(PaxSetTransmitUnit(h, true), PAX_SUCCESS);
        EXPECT_EQ(PaxSetReceiveUnit(h, true), PAX_SUCCESS);
        PaxLinkSettings settings{};
        settings.Size = sizeof settings;
        settings.LoopbackMode = PAX_SWQ_LOOPBACK_SWITCH;
        EXPECT_EQ(PaxResetLink(h, &settings, nullptr), PAX_SUCCESS);
        return h;
    }

    swq::SwqHost* model() const { return machine_.host(); }

    swqtest::Machine machine_;
};

// A 60-byte frame is confirmed and comes back whole; in push mode the tail register is not
// written. A frame the way back damages comes back different, one it loses not at all.
TEST_F(SwqPackets, AFrameSentWithConfirmationComesBackByteForByte) {
    struct Case {
        uint32_t mode;
        const char* fault;
        PaxStatus receive;
        bool intact;
    };
    const Case cases[] = {
        {PAX_SWQ_TX_MODE_PULL, nullptr, PAX_SUCCESS, true},
        {PAX_SWQ_TX_MODE_PUSH, nullptr, PAX_SUCCESS, true},
        {PAX_SWQ_TX_MODE_PUSH, "frames.corrupt=1", PAX_SUCCESS, false},
        {PAX_SWQ_TX_MODE_PULL, "frames.drop=1", PAX_RESOURCE_UNAVAILABLE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode == PAX_SWQ_TX_MODE_PUSH ? "push " : "pull ") +
                     (c.fault != nullptr ? c.fault : ""));
        std::vector<std::string> faults;
        if (c.fault != nullptr) faults.push_back(c.fault);
        PaxAdapterHandle h = Looped(c.mode, faults);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ((model()->Register(0x8006) & 0x10000000) != 0, c.mode == PAX_SWQ_TX_MODE_PUSH);
        const uint64_t tails = model()->Frames().tailWrites;
        const std::vector<uint8_t> frame = Frame(60, 9);
        uint32_t flags = 0;
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 60, 0, &flags), PAX_SUCCESS);
        EXPECT_EQ(model()->Frames().tailWrites - tails, c.mode == PAX_SWQ_TX_MODE_PUSH ? 0u : 1u);
        if (c.mode == PAX_SWQ_TX_MODE_PUSH) {
            // The window holds 256 descriptors a queue; one beyond it is not pushed.
            const uint8_t descriptor[16] = {1, 2, 3, 4};
            EXPECT_EQ(_PaxSwqWriteDescriptorPushMode(h, 0, 256, descriptor), PAX_INVALID_PARAMETER);
            EXPECT_EQ(model()->Register(0x40000 + 1024), 0u);
        }
        ASSERT_EQ(model()->SentFrames().size(), 1u);
        EXPECT_EQ(model()->SentFrames()[0], frame);

        std::vector<uint8_t> received(2048, 0);
        uint32_t length = 2048;
        uint32_t status = 0;
        EXPECT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), c.receive);
        if (c.receive == PAX_SUCCESS) {
            EXPECT_EQ(length, 60u);
            EXPECT_EQ(status & 1, 1u);  // the end of the packet
            received.resize(length);
            EXPECT_EQ(received == frame, c.intact);
        }
        // Nothing more is there, and asking does not move the ring on.
        PaxSwqRxQueue before{}, after{};
        ASSERT_EQ(PaxGetReceiveQueueInfo(h, 0, &before), PAX_SUCCESS);
        length = 2048;
        EXPECT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status),
                  PAX_RESOURCE_UNAVAILABLE);
        ASSERT_EQ(PaxGetReceiveQueueInfo(h, 0, &after), PAX_SUCCESS);
        EXPECT_EQ(after.NextToClean, before.NextToClean);
        machine_.Close();
    }
}

// A frame tagged through the transmit flags is refused by the VLAN table when its VLAN is left
// out and comes back with its tag otherwise.
TEST_F(SwqPackets, TheVlanTableDecidesOnTaggedFrames) {
    PaxAdapterHandle h = Looped(PAX_SWQ_TX_MODE_PULL);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(PaxSetVlanFiltering(h, true), PAX_SUCCESS);
    const std::vector<uint8_t> frame = Frame(64, 1);
    for (uint32_t vlan : {40u, 100u}) {
        uint32_t flags = 0x4 | vlan << 16;
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 64, 0, &flags), PAX_SUCCESS);
    }
    EXPECT_EQ(model()->Frames().counters[swq::kVlanRefused], 1u);
    std::vector<uint8_t> received(256, 0);
    uint32_t length = 256;
    uint32_t status = 0;
    ASSERT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), PAX_SUCCESS);
    EXPECT_EQ(status >> 16, 100u);
}

// Packets loaded into the ring go out in rotation over the buffers they were copied to, one
// descriptor short of the ring; a count of the whole ring loads only the descriptors that are free.
TEST_F(SwqPackets, BatchesOfPackets) {
    PaxAdapterHandle h = Looped(PAX_SWQ_TX_MODE_PULL);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> data;
    for (uint8_t i = 0; i < 10; ++i) {
        const std::vector<uint8_t> frame = Frame(64, static_cast<uint8_t>(20 * i));
        data.insert(data.end(), frame.begin(), frame.end());
    }
    PaxSwqTxQueue q{};
    ASSERT_EQ(PaxGetTransmitQueueInfo(h, 0, &q), PAX_SUCCESS);
    auto ringIsClean = [&] {
        std::vector<uint8_t> ring(q.DescriptorCount * 16);
        PaxCopyFromKernelMemory(ring.data(), q.Ring, static_cast<uint32_t>(ring.size()));
        for (uint8_t b : ring)
            if (b != 0) return false;
        return true;
    };
    uint32_t count = 0;
    // A frame larger than a transmit buffer is refused, not copied past it.
    std::vector<uint8_t> huge(20000, 0);
    EXPECT_EQ(PaxTransmitDataOnQueue(h, 0, huge.data(), 20000, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_TRUE(ringIsClean());
    EXPECT_EQ(model()->Frames().counters[swq::kFramesSent], 0u);
    count = 32;
    ASSERT_EQ(PaxTransmitPackets(h, 0, data.data(), 640, 64, &count), PAX_SUCCESS);
    const auto sent = model()->SentFrames();
    ASSERT_EQ(sent.size(), 31u);
    for (uint32_t k = 0; k < 31; ++k)
        EXPECT_TRUE(std::equal(sent[k].begin(), sent[k].end(), data.begin() + 64 * (k % 10))) << k;
    uint32_t ready = 0;
    for (uint32_t k = 0; k < 31; ++k) {
        std::vector<uint8_t> received(64, 0);
        uint32_t length = 64;
        uint32_t status = 0;
        if (PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status) == PAX_SUCCESS &&
            std::equal(received.begin(), received.end(), data.begin() + 64 * (k % 10)))
            ++ready;
    }
    EXPECT_EQ(ready, 31u);
    // A count of the whole ring loads the descriptors the port is done with and no more.
    uint32_t free = 0;
    ASSERT_EQ(PaxGetTransmitResourceCountOnQueue(h, 0, &free), PAX_SUCCESS);
    count = 0xFFFFFFFF;
    ASSERT_EQ(PaxLoadPackets(h, 0, data.data(), 640, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, free);
}

// A queue stopped with its unit is enabled again when selected; free descriptors are counted
// from the head and the tail; what lies outside the queues or the methods is refused; a receive
// queue that does not stop is reported.
TEST_F(SwqPackets, QueuesSelectedStoppedAndCounted) {
    PaxAdapterHandle h = Looped(PAX_SWQ_TX_MODE_PULL);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(PaxSetTransmitUnit(h, false), PAX_SUCCESS);
    EXPECT_FALSE(PaxIsQueueEnabled(h, 5, true));
    ASSERT_EQ(PaxSetCurrentTxQueue(h, 5), PAX_SUCCESS);
    PaxSwqTxQueue q{};
    ASSERT_EQ(PaxGetTransmitQueueInfo(h, 5, &q), PAX_SUCCESS);
    ASSERT_NE(q.Ring, nullptr);
    EXPECT_EQ(q.DescriptorCount, 32u);
    EXPECT_TRUE(PaxIsQueueEnabled(h, 5, true));
    EXPECT_EQ(model()->Register(0x8000 + 64 * 5), static_cast<uint32_t>(q.RingPhysical));
    EXPECT_EQ(model()->Register(0x8002 + 64 * 5), 32u * 16);
    const uint32_t queues = PaxGetTransmitQueueCount(h);
    EXPECT_EQ(PaxGetTransmitQueueInfo(h, queues, &q), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxSetCurrentTxQueue(h, queues), PAX_INVALID_PARAMETER);

    // Head 10 and tail 4 on a ring of 32: six free by the registers, five for descriptors.
    EXPECT_EQ(PaxSetResourceCalculationMethod(h, false, 4), PAX_INVALID_PARAMETER);
    ASSERT_EQ(PaxSetResourceCalculationMethod(h, true, 2), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(h, 0x8004 + 64 * 5, 10), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(h, 0x8005 + 64 * 5, 4), PAX_SUCCESS);
    uint32_t free = 0;
    ASSERT_EQ(PaxGetTransmitResourceCountOnQueue(h, 5, &free), PAX_SUCCESS);
    EXPECT_EQ(free, 6u);
    ASSERT_EQ(PaxGetTransmitDescriptorCountOnQueue(h, 5, &free), PAX_SUCCESS);
    EXPECT_EQ(free, 5u);
    // A head register past the ring names no descriptor: refused with no count, as a head
    // write-back word past it is.
    for (uint32_t head : {32u, 40u}) {
        ASSERT_EQ(PaxWriteMacRegister32(h, 0x8004 + 64 * 5, head), PAX_SUCCESS);
        free = 9;
        EXPECT_EQ(PaxGetTransmitDescriptorCountOnQueue(h, 5, &free), PAX_HEAD_WRITEBACK_FAILED)
            << head;
        EXPECT_EQ(free, 0u) << head;
    }

    // Receive queue 0 stops when asked; one that stays on is reported and left on.
    ASSERT_TRUE(PaxIsQueueEnabled(h, 0, false));
    EXPECT_EQ(PaxDisableRxQueue(h, 0), PAX_SUCCESS);
    EXPECT_FALSE(PaxIsQueueEnabled(h, 0, false));
    ASSERT_EQ(PaxSetReceiveUnit(h, true), PAX_SUCCESS);
    ASSERT_TRUE(PaxIsQueueEnabled(h, 0, false));
    std::string error;
    ASSERT_TRUE(model()->InjectFault("queue.stuck", &error)) << error;
    EXPECT_EQ(PaxDisableRxQueue(h, 0), PAX_QUEUE_DISABLE_FAILED);
    EXPECT_TRUE(PaxIsQueueEnabled(h, 0, false));
}

// A reset stops the adapter, takes the link back to its defaults (no loopback), resets the
// chip's data path and starts again; a chip that keeps DMA pending or does not leave its reset
// fails it.
TEST_F(SwqPackets, ResetOfTheAdapter) {
    struct Case {
        const char* fault;
        PaxStatus status;
    };
    const Case cases[] = {
        {nullptr, PAX_SUCCESS},
        {"dma.busy", PAX_ADAPTER_RESET_FAILED},
        {"reset.stuck", PAX_ADAPTER_RESET_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "none");
        PaxAdapterHandle h = Looped(PAX_SWQ_TX_MODE_PULL);
        ASSERT_NE(h, nullptr);
        if (c.fault != nullptr) {
            std::string error;
            ASSERT_TRUE(model()->InjectFault(c.fault, &error)) << error;
        }
        EXPECT_EQ(PaxResetAdapter(h), c.status);
        EXPECT_EQ(model()->Register(0x1) & 0x4, 0u);  // the link reset ran first
        if (c.status != PAX_SUCCESS) {
            EXPECT_EQ(PaxGetAdapterStructure(h)->Stopped, 1);
            machine_.Close();
            continue;
        }
        EXPECT_EQ(model()->Register(0x7), 0x55555555u);
        PaxSwqTxQueue q{};
        ASSERT_EQ(PaxGetTransmitQueueInfo(h, 0, &q), PAX_SUCCESS);
        EXPECT_EQ(model()->Register(0x8000), static_cast<uint32_t>(q.RingPhysical));
        // Frames go again once the transmit unit is on.
        PaxLinkSettings settings{};
        settings.Size = sizeof settings;
        settings.LoopbackMode = PAX_SWQ_LOOPBACK_SWITCH;
        ASSERT_EQ(PaxResetLink(h, &settings, nullptr), PAX_SUCCESS);
        ASSERT_EQ(PaxSetTransmitUnit(h, true), PAX_SUCCESS);
        const std::vector<uint8_t> frame = Frame(60, 4);
        EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 60, 0, nullptr),
                  PAX_SUCCESS);
        std::vector<uint8_t> received(128, 0);
        uint32_t length = 128;
        uint32_t status = 0;
        EXPECT_EQ(PaxReceiveDataOnQueue(h, 0, received.data(), &length, &status), PAX_SUCCESS);
        machine_.Close();
    }
}

}  // namespace
