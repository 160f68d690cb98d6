// The 10 GbE family's receive classification tests: the traffic-class test (with data-center
// arbitration on, each class sends on its own transmit queue and its frames must come back on its
// first receive queue), the multiple-receive-queue test (Qsplit pools with RSS: a frame to a
// pool's address lands on the pool's queue its hash redirects to) and the NFS packet-type test
// (the write-back must mark NFS frames, and only them).
#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnqueuetests.h"
#include "dgn/src/dgnrxsteering.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module3/tenx_diag_tests.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Four entry points share one pattern: ready the adapter, bring up the link or loopback, run a
// traffic loop from the unnamed namespace, then undo the set-up. A loop sends one frame, waits for
// it on the queue it must reach, and ends the test at the first frame that is missing or wrong. A
// cancel flag of 1 ends a loop early with PAX_SUCCESS. Settings such as the packet format reach
// the packet builders through params, and destinations derive from node->MacAddress, which must
// hold the adapter's address before traffic starts.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
// A round sends one frame per class, so eight classes make 500 * 8 = 4000 frames.
constexpr uint32_t kRounds = 500;
constexpr uint32_t kTaggedFormat = 0xFF190001;
// The first transmit queue of each traffic class; each class's receive queues are sixteen.
constexpr uint32_t kClassTxQueue[8] = {0, 32, 64, 80, 96, 104, 112, 120};
// Class c is expected on receive queue 16 * c: class 3 on queue 48, class 7 on queue 112.
constexpr uint32_t kRxQueuesPerClass = 16;

// Handed to _DgnRunWithDceMode as the traffic loop, so its parameter list must match what that
// function calls. With a class count of 0 the inner loop sends nothing and the result is
// PAX_SUCCESS.
PaxStatus ClassTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                       uint32_t classes) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_NOT_ENOUGH_SPACE;
    // kClassTxQueue has eight entries; a larger count would index past its end.
    if (classes > 8) classes = 8;
    for (uint32_t round = 0; round < kRounds; ++round) {
        for (uint32_t c = 0; c < classes; ++c) {
            if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
            const uint16_t length =
                _DgnBuildPriorityFrame(node, params, node->MacAddress, c, transmit.get());
            // The queue is selected before the send because selecting it also readies it: the
            // family's own slot allocates a missing ring and turns the queue's enable bit on.
            PaxSetCurrentTxQueue(h, kClassTxQueue[c]);
            const PaxStatus sent =
                _DgnSendOnePacket(node, params, kClassTxQueue[c], transmit.get(), length, nullptr);
            // A failed send is logged and the loop goes on to the receive, whose status decides
            // the result.
            if (sent != PAX_SUCCESS)
                PaxPrintDebugMessage(kFailure, "Unable to transmit error 0x%d.\n", sent);
            const PaxStatus got =
                _DgnReceiveOnClassQueue(node, params, kRxQueuesPerClass * c, receive.get(), cancel);
            if (got != PAX_SUCCESS) return got;
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "Packet WAS received on expected queue in DCE arbiter test.\n");
        }
    }
    return PAX_SUCCESS;
}

// Tarka's receive queues under arbitration and pools: pool p of class c is queue p + 8c.
constexpr uint32_t kTarkaPools = 8;
// This is the stride between classes, not the number of pools: pool 3 of class 2 is queue 3 + 8 *
// 2 = 19.
constexpr uint32_t kTarkaQueuesPerClass = 8;
// With eight classes this makes 8 * 8 * 100 = 6400 frames.
constexpr uint32_t kTarkaFramesPerQueue = 100;

// Each pool's address with each priority, 100 frames per queue. A pool's queues are readied for
// it alone and given back after it, so a frame that lands on another pool's queue finds no ring.
PaxStatus TarkaPoolClassTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                uint32_t* cancel, uint32_t classes) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_NOT_ENOUGH_SPACE;
    for (uint32_t p = 0; p < kTarkaPools; ++p) {
        uint8_t destination[6];
        PaxMakeIndexedMacAddress(node->MacAddress, p, destination);
        for (uint32_t c = 0; c < classes; ++c) {
            const uint32_t queue = p + kTarkaQueuesPerClass * c;
            for (uint32_t n = 0; n < kTarkaFramesPerQueue; ++n) {
                if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
                const uint16_t length =
                    _DgnBuildPriorityFrame(node, params, destination, c, transmit.get());
                // Picks the transmit queue that PaxGetCurrentTransmitQueue reports in the send
                // below, so it must come first. The caller has set params->TxQueueNumber to round
                // robin.
                _DgnSelectTestQueue(node, params, true);
                _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), transmit.get(),
                                  length, nullptr);
                const PaxStatus got =
                    _DgnReceiveOnClassQueue(node, params, queue, receive.get(), cancel);
                if (got != PAX_SUCCESS) return got;
            }
        }
        // Pool 0 gives back queues 0, 8, 16 and so on to 56. The stride covers eight classes even
        // when fewer are in use; freeing a queue that has no ring changes nothing of note, as the
        // family's free function tests each pointer.
        for (uint32_t k = 0; k < kTarkaQueuesPerClass; ++k)
            _PaxTenxFreeReceiveResourcesPerQueue(h, p + kTarkaQueuesPerClass * k);
        // Readies the next pool's queues, 1, 9, 17 and so on to 57 after pool 0. The last pool is
        // left out because 7 + 8 * k + 1 is 8 * (k + 1), which is a queue of pool 0 in the next
        // class.
        if (p + 1 < kTarkaPools)
            for (uint32_t k = 0; k < kTarkaQueuesPerClass; ++k)
                PaxSetCurrentRxQueue(h, p + kTarkaQueuesPerClass * k + 1);
    }
    return PAX_SUCCESS;
}

// Frames per pass; the two passes together send 40000.
constexpr uint32_t kNfsFrames = 20000;
constexpr uint32_t kNfsFormat = 0xFF280001, kPlainFormat = 0xFF030001;
constexpr uint32_t kReceiveFilterControl = 0x5008;
// The mask covers bits 8 and 9 of the filter control register, and the chosen setting is bit 9
// alone.
constexpr uint32_t kNfsFilterMask = 0x300, kNfsFilterReadWrite = 0x200;
constexpr uint32_t kNfsPacketType = 1u << 11;  // advanced write-back, first word

// Pass 0 sends NFS frames and demands the packet-type bit; pass 1 sends plain frames and demands
// that it is clear. The second pass is what catches hardware that marks everything. The format is
// left in params->PacketFormat when the function returns.
PaxStatus NfsPasses(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit;
    if (!transmit) return PAX_NOT_ENOUGH_SPACE;
    PaxPrintDebugMessage(kLine, "Starting NFS packet type identification test.\n");
    for (uint32_t pass = 0; pass < 2; ++pass) {
        params->PacketFormat = pass == 0 ? kNfsFormat : kPlainFormat;
        for (uint32_t n = 0; n < kNfsFrames; ++n) {
            if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
            const uint16_t length =
                _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, transmit.get());
            _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), transmit.get(), length,
                              nullptr);
            // Zeroed for each frame, so a type bit left from the frame before cannot be taken for
            // this one's.
            uint8_t descriptor[32] = {};
            if (_DgnReceiveChecksumTestFrame(node, params, descriptor) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "No packet received in NFS test.\n");
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            uint32_t first = 0;
            // Copied rather than read through a cast pointer, since a byte array need not be
            // aligned for a 32-bit read.
            std::memcpy(&first, descriptor, sizeof first);
            const bool nfs = (first & kNfsPacketType) != 0;
            if (pass == 0 && !nfs) {
                PaxPrintDebugMessage(kFailure,
                                     "NFS packet did not set NFS packet type bit correctly.\n");
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            if (pass == 1 && nfs) {
                PaxPrintDebugMessage(kFailure,
                                     "Non-NFS packet set NFS packet type bit incorrectly.\n");
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "NFS Bit was set correctly, or NFS Bit was not on during negative "
                                 "test case.\n");
        }
    }
    return PAX_SUCCESS;
}

constexpr uint32_t kRssFeature = 0x1000000;
// Goes into the stored configuration's Mode field. The mode that PoolRssTraffic compares with 1 is
// another number, the one PaxGetQsplitPoolLayout reports.
constexpr uint32_t kQsplitWithRssMode = 2;
// Rounds of the loop; with two rows a round, 512 frames are sent.
constexpr uint32_t kQueueFrames = 256;
constexpr uint32_t kRowsPerAddress = 2;

// A frame of a known-answer row to each address in turn: it must land on its pool's first queue
// plus the redirection entry of the row's hash. A miss looks on the queue below, to tell a frame
// spread one queue off from one not received at all.
PaxStatus PoolRssTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                         uint32_t addresses, uint32_t pools, uint32_t queuesPerPool,
                         uint32_t mode) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_NOT_ENOUGH_SPACE;
    const DGN_RSS_VERIFICATION_ROW* rows = _DgnGetRssVerificationTable();
    for (uint32_t n = 0; n < kQueueFrames; ++n) {
        // Both addresses and pools act as divisors in this loop, so neither may be 0; the caller
        // checks them first.
        const uint32_t a = n % addresses;
        uint8_t destination[6];
        PaxMakeIndexedMacAddress(node->MacAddress, a, destination);
        for (uint32_t r = 0; r < kRowsPerAddress; ++r) {
            if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
            const uint16_t length =
                _DgnBuildRssTestPacket(node, params, reinterpret_cast<const uint8_t*>(rows), r,
                                       destination, transmit.get());
            _DgnSendOnePacket(node, params, 0, transmit.get(), length, nullptr);
            receive.Clear();
            // In mode 1 a pool's queues lie side by side; otherwise a pool's first queue has the
            // pool's own number. With address 5, four pools and two queues per pool, the pool is 1
            // and its first queue is 2 in mode 1 but 1 in the other. A redirection entry of 1 then
            // gives queue 3 or queue 2.
            const uint32_t first = mode == 1 ? (a % pools) * queuesPerPool : a % pools;
            const uint32_t queue = first + PaxGetRssRedirectionEntry(h, rows[r].Hash);
            // The buffer's capacity goes in by pointer and the call may change it, so it is set
            // afresh before each poll.
            uint32_t got = DGN_PACKET_BUFFER_SIZE;
            if (_DgnPollForAndReceivePacket(node, params, queue, receive.get(), &got, cancel,
                                            nullptr) == PAX_SUCCESS)
                continue;
            PaxPrintDebugMessage(
                kFailure,
                "Packet was not received or bad packet on expected queue in Qsplit test.\n");
            receive.Clear();
            got = DGN_PACKET_BUFFER_SIZE;
            // Queue 0 has no queue below it, and queue - 1 would wrap to 0xFFFFFFFF. This second
            // poll serves the log alone: the test fails whichever way it ends.
            if (queue > 0 && _DgnPollForAndReceivePacket(node, params, queue - 1, receive.get(),
                                                         &got, cancel, nullptr) == PAX_SUCCESS)
                PaxPrintDebugMessage(kFailure,
                                     "Packet erroneously received in queue %d in MRQ test\n", n);
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
    }
    PaxPrintDebugMessage(
        kLine, "Mutiple receive queue test passed. - All queues tested using Qsplit and RSS\n");
    return PAX_SUCCESS;
}

}  // namespace

// The Qsplit configuration is saved, changed and stored before the reset and the layout query, so
// that both work with the pools-with-RSS layout. The pool configuration and the saved settings are
// put back on the shared way out, whether or not traffic ran.
PaxStatus _DgnTenxTestRxQueues(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    params->EnableOffloads = kRssFeature;
    // The pools-with-RSS layout lasts for this test only: the RSS and Qsplit set-ups of later
    // tests read the stored configuration.
    PaxQsplitConfiguration previous = {};
    // Without an adapter structure the saved configuration stays zeroed.
    if (PaxAdapterStructure* adapter = PaxGetAdapterStructure(h))
        previous = adapter->QsplitConfiguration;
    PaxQsplitConfiguration qsplit = previous;
    qsplit.Enable = 1;
    qsplit.Mode = kQsplitWithRssMode;
    PaxSetQsplitConfiguration(h, &qsplit);
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    const uint32_t addresses = PaxGetReceiveAddressCount(h);
    uint32_t pools = 0, perPool = 1, mode = 0;
    PaxGetQsplitPoolLayout(h, &pools, &perPool, &mode);
    // Stands as the result when there is no receive address or no pool. In that case the block
    // below is skipped, and with it the divisions by these two counts.
    PaxStatus status = _DgnMakeStatus(DGN_TXRX_INIT_FAILURE);
    if (addresses != 0 && pools != 0) {
        // Readies a queue in the pools that addresses map to. With 16 addresses, four pools and
        // two queues per pool these are queues 1, 3, 5 and 7; with two addresses, 1 and 3 come up
        // twice, and the second selection finds the ring in place.
        for (uint32_t n = 0; n < pools; ++n)
            status = PaxSetCurrentRxQueue(h, (n % addresses % pools) * perPool + 1);
        _DgnConfigureQsplitPools(node, nullptr, addresses, 1);
        params->PacketFormat = kPlainFormat;
    }
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kLine,
                             "Running Multiple RX queue support test using Qsplit and RSS\n");
        PaxStartAdapter(h);
        PaxSetEnabledFeatures(h, kRssFeature);
        _DgnResetLinkForTest(node, link);
        _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
        // PoolRssTraffic builds its destinations from this address, so it is read before any frame
        // is built.
        PaxReadAdapterMacAddress(h, node->MacAddress);
        PaxSetTransmitUnit(h, true);
        PaxSetReceiveUnit(h, true);
        if (!_DgnAllocatePoolAddresses(node, pools, perPool, static_cast<uint8_t>(mode)))
            status = PAX_NOT_ENOUGH_SPACE;
        else
            status = PoolRssTraffic(node, params, cancel, addresses, pools, perPool, mode);
        // Called after a failed allocation too, as both branches above meet here.
        _DgnFreePoolAddresses(node);
        PaxSetTransmitUnit(h, false);
        PaxSetReceiveUnit(h, false);
        PaxStopAdapter(h);
    }
    _DgnConfigureQsplitPools(node, nullptr, 0, 0);
    PaxSetQsplitConfiguration(h, &previous);
    return status;
}

PaxStatus _DgnTenxTestNfs(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    // Type 1 is the advanced descriptor. kNfsPacketType is a bit of that layout's first word, so
    // the type is set before any frame arrives.
    PaxSetRxDescriptorType(h, 1);
    PaxStartAdapter(h);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    uint32_t control = 0;
    PaxReadMacRegister32(h, kReceiveFilterControl, &control);
    // The other filter bits are kept: a register value of 0x1300 becomes 0x1200.
    PaxWriteMacRegister32(h, kReceiveFilterControl,
                          (control & ~kNfsFilterMask) | kNfsFilterReadWrite);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    const PaxStatus status = NfsPasses(node, params, cancel);
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    PaxStopAdapter(h);
    return status;
}

// The format and the confirmation of transmits are set before _DgnRunWithDceMode calls
// ClassTraffic, which passes the same params to the frame builder and the send.
PaxStatus _DgnTenxTestDceArbiter(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    _DgnStartAdapterForTest(node, params, link, 1);
    params->PacketFormat = kTaggedFormat;
    params->ConfirmEveryTransmit = 1;
    return _DgnRunWithDceMode(node, params, link, cancel, ClassTraffic);
}

PaxStatus _DgnTenxTestRxQueuesTarka(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    params->PacketFormat = kTaggedFormat;
    params->TxQueueNumber = DGN_ROUND_ROBIN_QUEUE;
    params->ConfirmEveryTransmit = 1;
    uint32_t classes = 0;
    // Also reports the number of traffic classes, which bounds the frame loop.
    PaxStatus status = PaxSetDceMode(h, true, &classes);
    _DgnConfigureQsplitPools(node, nullptr, kTarkaPools, 1);
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kLine, "Running Multiple RX queue test\n");
        _DgnStartInLoopback(node, params, link, cancel);
        // Without a class nothing would be sent, and nothing checked.
        status = classes == 0 ? _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION)
                              : TarkaPoolClassTraffic(node, params, cancel, classes);
        PaxStopAdapter(h);
    }
    // Arbitration and pools are turned off even when turning arbitration on failed. The class
    // count is written again here, after its last use.
    PaxSetDceMode(h, false, &classes);
    _DgnConfigureQsplitPools(node, nullptr, kTarkaPools, 0);
    return status;
}
