// The threaded per-queue lock-step engine on a port of the simulated gigabit controller in MAC
// loopback, its queue on a thread of its own as the engine starts it: each round goes as in the
// single-queue engine. A sound port passes with every frame back and every VLAN tag stripped; a
// lost frame ends the run as missing after the receive phase's lines; a frame that comes back
// with its tag left in it fails the run with the VLAN status.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfunctiontable.h"
#include "pax/src/paxdebug.h"
#include "platform/win/debugout.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

constexpr uint32_t kTaggedFormat = 0xFF190001;  // a frame with an 802.1Q header
constexpr uint64_t kPackets = 20;

class ThreadedLockStep : public gbmtest::GbmFixture {
  protected:
    void Open(const std::vector<std::string>& faults) {
        ASSERT_EQ(OpenPort({}, {}, faults, PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM),
                  PAX_SUCCESS);
        node_ = std::make_unique<DGN_ADAPTER_NODE>();
        node_->AdapterHandle = handle();
        ASSERT_EQ(_DgnGbmInitializeFunctionTable(node_.get()), PAX_SUCCESS);
        // The stack a record opened for tests has, which each queue copies to build from.
        ASSERT_EQ(_DgnAllocatePacketHeaders(node_.get()), PAX_SUCCESS);
        ASSERT_EQ(PaxReadAdapterMacAddress(handle(), node_->MacAddress), PAX_SUCCESS);
    }
    void TearDown() override {
        if (node_ != nullptr && node_->HeaderStack != nullptr)
            PaxFreeAllocatedMemory(node_->HeaderStack, __FILE__, __LINE__);
        node_.reset();
        GbmFixture::TearDown();
    }
    // One queue's run on its thread: the thread's result. The lines it printed go to `log`.
    PaxStatus Run(DGN_TXRX_PARAMETERS* p, std::string* log) {
        DGN_ADAPTER_NODE* node = node_.get();
        PaxLinkSettings link{};
        link.Size = sizeof link;
        link.ForcedSpeedDuplex = 0x8000;
        link.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
        uint32_t cancel = 0;
        EXPECT_EQ(_DgnStartAdapterForTest(node, p, &link, 1), PAX_SUCCESS);
        EXPECT_TRUE(_DgnPollForLink(node, &cancel, 0, 0));
        if (p->VlanFilteringEnabled) PaxSetVlanFiltering(handle(), true);
        PaxSpinLock lock{};
        DGN_THREAD_CONTEXT* contexts = _DgnAllocateThreadContexts(node, &lock, 1);
        EXPECT_NE(contexts, nullptr);
        if (contexts == nullptr) return PAX_NOT_ENOUGH_SPACE;
        contexts[0] = {};
        contexts[0].Node = node;
        contexts[0].Parameters = p;
        contexts[0].Destination = node->MacAddress;
        contexts[0].Cancel = &cancel;
        win::DebugOutputCapture capture;
        PaxSetDebugMask(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE | PAX_DEBUG_TXRX_LOOP);
        EXPECT_EQ(_DgnRunTxRxThreads(_DgnGenericTransmitReceiveThread, contexts, 1), PAX_SUCCESS);
        PaxSetDebugMask(0);
        *log = capture.Text();
        const PaxStatus result = contexts[0].Result;
        _DgnFreeThreadContexts(node, contexts, 1);
        EXPECT_EQ(node->QueueContexts, nullptr);
        PaxStopAdapter(handle());
        return result;
    }
    // The positions of the texts in the log, in the order given; npos for one not found there
    // after the one before.
    static std::vector<size_t> InOrder(const std::string& log,
                                       const std::vector<std::string>& texts) {
        std::vector<size_t> at;
        size_t from = 0;
        for (const std::string& text : texts) {
            const size_t found = log.find(text, from);
            at.push_back(found);
            if (found != std::string::npos) from = found + text.size();
        }
        return at;
    }

    std::unique_ptr<DGN_ADAPTER_NODE> node_;
};

DGN_TXRX_PARAMETERS Parameters(bool vlan) {
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = kPackets;
    p.PacketSize = 256;
    p.PacketFormat = vlan ? kTaggedFormat : DGN_DEFAULT_PACKET_FORMAT | 1;
    p.VerifyReceiveData = 1;
    p.PacketVerifyPercentage = 100;
    p.ConfirmEveryTransmit = 1;
    p.VlanFilteringEnabled = vlan ? 1 : 0;
    p.VlanStrippingEnabled = vlan ? 1 : 0;
    return p;
}

TEST_F(ThreadedLockStep, AQueuesThreadRunsTheRoundsOfTheSingleQueueEngine) {
    struct Case {
        const char* name;
        bool vlan;
        std::vector<std::string> faults;
        PaxStatus result;
        uint64_t received;               // frames of the run that came back
        std::vector<std::string> lines;  // lines the run printed, in this order
    };
    const Case cases[] = {
        {"sound", false, {}, PAX_SUCCESS, kPackets, {}},
        {"sound, VLAN tags stripped",
         true,
         {},
         PAX_SUCCESS,
         kPackets,
         {"Received packet and stripped VLAN tag: 0x0001",
          "Received packet and stripped VLAN tag: 0x0002"}},
        // The third frame lost: the receive phase's first attempt times out.
        {"a lost frame",
         false,
         {"frames.drop=3"},
         DGN_EXPECTED_PACKET_NOT_RECEIVED,
         2,
         {"_DgnGenericTransmitReceiveThread - RxResources = 0, timed out retry 0 of 500",
          "Expected packet is not received. No data corruption occurred, but packet is missing",
          "Expected packet not received, total rx packets so far: 2"}},
        // The frame comes back with its tag in it, and its descriptor names none.
        {"a tag not stripped",
         true,
         {"frames.no-vlan-strip"},
         DGN_PACKET_FAILED_VLAN,
         1,
         {"Error in expected VLAN tag in received packet.  Expected = 0x0001, Received = 0x0000",
          "Breaking due to corrupted packet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(c.faults));
        DGN_TXRX_PARAMETERS p = Parameters(c.vlan);
        std::string log;
        EXPECT_EQ(Run(&p, &log), c.result);
        EXPECT_EQ(node_->Statistics.PacketsReceived, c.received);
        for (size_t at : InOrder(log, c.lines)) EXPECT_NE(at, std::string::npos) << log;
        PaxFreeAllocatedMemory(node_->HeaderStack, __FILE__, __LINE__);
        node_->HeaderStack = nullptr;
        Close();
    }
}

}  // namespace
