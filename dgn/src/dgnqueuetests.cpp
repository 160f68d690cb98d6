// The queue-distribution loopback tests and the generic Qsplit set-up.
#include "dgn/src/dgnqueuetests.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgntestservices.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Sends frames addressed to the adapter itself and checks that they come back on the receive
// queue, or with the inserted tag, that the mode under test calls for. The public tests set the
// mode up, reset the link or wait for it, and read the MAC address into the node, since the
// traffic functions take their destinations from it. A traffic function sends one frame, polls one
// queue for it and stops at the first failure. For Qsplit, queue records on the node tell the
// receive routine which pool addresses to accept, so they must exist before the traffic and are
// freed after it.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
// The frames are spread evenly over the receive addresses: with 16 addresses, each one is tried 16
// times.
constexpr uint32_t kQsplitFrames = 256;

// Maps a pool to its first receive queue. With 2 queues per pool, pool 3 starts at queue 6 when
// mode is nonzero and at queue 3 when it is 0. The queue records, the pool set-up and the Qsplit
// traffic share this mapping, so they agree on where a pool begins.
uint32_t FirstQueueOfPool(uint32_t pool, uint32_t queuesPerPool, uint8_t mode) {
    return mode != 0 ? pool * queuesPerPool : pool;
}

}  // namespace

// The receive routine accepts a frame on a queue that carries the queue's own address; the
// records are indexed by queue, so each pool's address sits at every queue of the pool (its
// first only, when the pools are not laid out by queues per pool).
bool _DgnAllocatePoolAddresses(DGN_ADAPTER_NODE* node, uint32_t pools, uint32_t queuesPerPool,
                               uint8_t mode) {
    // With no pools, the pools - 1 below would wrap round to a huge index, so that case is refused
    // first.
    if (node == nullptr || pools == 0) return false;
    // The span is at least 1, so the inner loop fills a record for a pool even when queuesPerPool
    // is 0.
    const uint32_t span = mode != 0 && queuesPerPool != 0 ? queuesPerPool : 1;
    // The array reaches to the last queue of the last pool: 4 pools of 2 queues need 6 + 2 = 8
    // records with mode set, and 3 + 1 = 4 without it.
    const uint32_t count = FirstQueueOfPool(pools - 1, queuesPerPool, mode) + span;
    auto* records = static_cast<DGN_QUEUE_CONTEXT*>(
        PaxAllocateMemory(sizeof(DGN_QUEUE_CONTEXT) * count, __FILE__, __LINE__));
    if (records == nullptr) return false;
    // The loops below fill in the address alone, so whatever else a record holds starts at zero.
    std::memset(records, 0, sizeof(DGN_QUEUE_CONTEXT) * count);
    // Pool p gets the node's address indexed by p, the same derivation QsplitTraffic uses for its
    // destinations. node->MacAddress must therefore be current before this runs.
    for (uint32_t p = 0; p < pools; ++p)
        for (uint32_t q = 0; q < span; ++q)
            PaxMakeIndexedMacAddress(
                node->MacAddress, p,
                records[FirstQueueOfPool(p, queuesPerPool, mode) + q].MacAddress);
    // From here on the node owns the array, until _DgnFreePoolAddresses gives it back.
    node->QueueContexts = records;
    node->QueueContextCount = count;
    return true;
}

// Calling this twice, or without records, does no harm: a null pointer is skipped, and the pointer
// and count are cleared after the free.
void _DgnFreePoolAddresses(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return;
    if (node->QueueContexts != nullptr)
        PaxFreeAllocatedMemory(node->QueueContexts, __FILE__, __LINE__);
    node->QueueContexts = nullptr;
    node->QueueContextCount = 0;
}

namespace {

// Cycles through the receive addresses and expects each frame on the first queue of the pool its
// address belongs to. Both addresses and pools are divisors here, so the caller has to rule out
// zero for them. A cancel seen between two frames ends the loop and gives success for the frames
// checked so far.
PaxStatus QsplitTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                        uint32_t addresses, uint32_t pools, uint32_t queuesPerPool, uint8_t mode) {
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_NOT_ENOUGH_SPACE;
    for (uint32_t i = 0; i < kQsplitFrames; ++i) {
        if (cancel != nullptr && *cancel == 1) break;
        const uint32_t a = i % addresses;
        uint8_t destination[6];
        PaxMakeIndexedMacAddress(node->MacAddress, a, destination);
        const uint16_t length =
            _DgnBuildTestPacket(node, params, destination, 0, nullptr, transmit.get());
        _DgnSendOnePacket(node, params, 0, transmit.get(), length, nullptr);
        // Addresses beyond the pool count wrap round: with 8 pools of 2 queues in mode 1, address
        // 11 belongs to pool 3 and is expected on queue 6.
        const uint32_t queue = FirstQueueOfPool(a % pools, queuesPerPool, mode);
        receive.Clear();
        // The length goes in as the room in the buffer and comes back as the size of the frame, so
        // it has to be set again for each poll.
        uint32_t got = DGN_PACKET_BUFFER_SIZE;
        if (_DgnPollForAndReceivePacket(node, params, queue, receive.get(), &got, cancel,
                                        nullptr) != PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kFailure,
                "Packet was not received or bad packet on expected queue in Qsplit test.\n");
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
    }
    PaxPrintDebugMessage(kLine, "Qsplit support test passed.\n");
    return PAX_SUCCESS;
}

// A round sends one frame per class, so 8 classes make 4000 frames.
constexpr uint32_t kDceRounds = 500;
constexpr uint32_t kTaggedFormat = 0xFF190001;

// Runs as the callback of _DgnRunWithDceMode, which has ruled out zero classes, the divisor below.
// The classes take turns within a round instead of being finished one after the other, and the
// first frame that misses its queue ends the run.
PaxStatus DceTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                     uint32_t classes) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_NOT_ENOUGH_SPACE;
    // The class's queues are its share of them all; c x C is right only with C x C queues.
    const uint32_t perClass = PaxGetReceiveQueueCount(h) / classes;
    for (uint32_t round = 0; round < kDceRounds; ++round) {
        for (uint32_t c = 0; c < classes; ++c) {
            if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
            const uint16_t length =
                _DgnBuildPriorityFrame(node, params, node->MacAddress, c, transmit.get());
            // The arbiter test puts DGN_ROUND_ROBIN_QUEUE in the parameters in place of a queue
            // number, so a queue is selected for each frame and then read back from the adapter
            // for the send.
            _DgnSelectTestQueue(node, params, true);
            uint32_t option = 1;
            _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), transmit.get(), length,
                              &option);
            // With 16 receive queues and 8 classes, perClass is 2 and class 3 is expected on queue
            // 6. With fewer queues than classes the division gives 0, and a step of 1 keeps the
            // classes from all expecting queue 0.
            const uint32_t queue = c * (perClass != 0 ? perClass : 1);
            const PaxStatus got =
                _DgnReceiveOnClassQueue(node, params, queue, receive.get(), cancel);
            if (got != PAX_SUCCESS) return got;
        }
    }
    return PAX_SUCCESS;
}

constexpr uint16_t kBcnEthertype = 0x8886;
// Bytes before this offset take no part in the comparison of the received frame with the sent one.
constexpr uint32_t kBcnPayloadOffset = 44;
constexpr uint32_t kBcnTxFrames = 10;
// The two addresses (12 bytes) and the 802.1Q tag (4 bytes) come first, so the inserted tag starts
// at byte 16.
constexpr uint32_t kCmTagOffset = 16;

// Points one ethertype filter at each receive queue in turn and sends a single congestion
// notification per queue. A failed frame sets the status and ends the loop through its condition
// instead of returning, so that the filter is still switched off afterwards.
PaxStatus BcnRxTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t filter,
                       uint32_t* cancel, uint32_t queues) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) return PAX_NOT_ENOUGH_SPACE;
    PaxStatus status = PAX_SUCCESS;
    uint32_t q = 0;
    // The increment also runs after a failed frame, so q - 1 names the queue last set up once the
    // loop is over: a failure on queue 2 leaves q at 3.
    for (; q < queues && status == PAX_SUCCESS; ++q) {
        params->TxQueueNumber = 0;
        params->RxQueueNumber = q;
        PaxSetCurrentRxQueue(h, q);
        PaxSetCurrentTxQueue(h, 0);
        status = PaxSetupBcnFilter(h, q, filter, kBcnEthertype, 1);
        // This break skips the increment, so q - 1 is again the last queue whose set-up succeeded,
        // and q is 0 when there was none.
        if (status != PAX_SUCCESS) break;
        const uint16_t length = _DgnBuildMacControlFrame(
            node, node->MacAddress, DGN_MAC_CONTROL_CONGESTION, nullptr, transmit.get());
        _DgnSendOnePacket(node, params, 0, transmit.get(), length, nullptr);
        PaxSleepMilliseconds(2);
        receive.Clear();
        // word receives the frame's receive status. Its top 12 bits are compared with the filter
        // number below: 0x00300001 >> 20 gives 3.
        uint32_t got = DGN_PACKET_BUFFER_SIZE, word = 0;
        if (_DgnPollForAndReceivePacket(node, params, q, receive.get(), &got, cancel, &word) !=
            PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kFailure, "BCN Rx Test Failed: Packet %d was not received on expected queue %d.\n",
                q, q);
            status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        } else if ((word >> 20) != filter) {
            PaxPrintDebugMessage(
                kFailure,
                "BCN Rx Test Failed: Packet %d was filtered through incorrect ethertype filter.\n",
                q);
            status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        } else if (!_DgnComparePacketFromOffset(node, receive.get(), got, transmit.get(), length,
                                                kBcnPayloadOffset)) {
            PaxPrintDebugMessage(kFailure, "Packet doesn't match\n");
            status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        } else {
            PaxPrintDebugMessage(
                kLine, "BCN Test Rx Passed: Packet %d was received on expected queue. %d\n", q, q);
        }
    }
    // The filter goes off on every path once it was set.
    if (q != 0) PaxSetupBcnFilter(h, q - 1, filter, 0, 0);
    return status;
}

// Sends ten frames on each of at most two transmit queues, takes them back on receive queue 0, and
// checks both the four inserted bytes and the growth in length.
PaxStatus BcnTxTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer transmit, receive;
    if (!transmit || !receive) {
        PaxPrintDebugMessage(kFailure, " _DgnGenericTestBcnTx: Memory allocation error \n");
        return PAX_NOT_ENOUGH_SPACE;
    }
    params->TxQueueNumber = 0;
    params->RxQueueNumber = 0;
    // The frames need an 802.1Q tag of their own, because the inserted tag is looked for right
    // behind it.
    params->PacketFormat = kTaggedFormat;
    PaxSetCurrentRxQueue(h, 0);
    PaxSetCurrentTxQueue(h, 0);
    uint32_t queues = PaxGetTransmitQueueCount(h);
    if (queues > 2) queues = 2;
    for (uint32_t t = 0; t < queues; ++t) {
        params->TxQueueNumber = t;
        PaxSetCurrentTxQueue(h, t);
        for (uint32_t n = 0; n < kBcnTxFrames; ++n) {
            if (cancel != nullptr && *cancel == 1) return PAX_SUCCESS;
            const uint16_t length =
                _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, transmit.get());
            _DgnSendOnePacket(node, params, t, transmit.get(), length, nullptr);
            PaxSleepMilliseconds(2);
            receive.Clear();
            uint32_t got = DGN_PACKET_BUFFER_SIZE, word = 0;
            if (_DgnPollForAndReceivePacket(node, params, 0, receive.get(), &got, cancel, &word) !=
                PAX_SUCCESS) {
                PaxPrintDebugMessage(
                    kFailure,
                    "BCN Tx Test Failed: Packet %d was not received on expected queue %d.\n", t, 0);
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            // The last byte is the complement of the transmit queue number, cut to 8 bits: FF for
            // queue 0 and FE for queue 1.
            const uint8_t expected[4] = {0x88, 0x86, 0x00, static_cast<uint8_t>(~t)};
            const uint8_t* tag = receive.get() + kCmTagOffset;
            if (std::memcmp(tag, expected, sizeof expected) != 0) {
                PaxPrintDebugMessage(kFailure, "BCN tag not inserted correctly.\n");
                PaxPrintDebugMessage(
                    kFailure, "  BCN tag Received: %X %X %X %X  Expected: %X %X %X %X \n", tag[0],
                    tag[1], tag[2], tag[3], expected[0], expected[1], expected[2], expected[3]);
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
            // The tag must be added, not written over other bytes, so a frame built with 60 bytes
            // has to arrive with 64.
            if (got != uint32_t{length} + 4) {
                PaxPrintDebugMessage(kFailure, "BCN tag not inserted correctly. \n");
                PaxPrintDebugMessage(kFailure,
                                     "Expected packet size %X, Received packet size %X \n",
                                     uint32_t{length} + 4, got);
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            }
        }
    }
    return PAX_SUCCESS;
}

}  // namespace

// Unlike the other tests here, this one neither starts nor stops the adapter, and it waits for the
// link without resetting it. When no link comes up it returns before it has changed any setting.
PaxStatus _DgnGenericTestBcnRx(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t filter,
                               uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t queues = PaxGetReceiveQueueCount(h);
    PaxPrintDebugMessage(kLine, "BCN Rx Test Info: Test Started.\n");
    if (!DgnWaitForLink(node, cancel, 0)) {
        PaxPrintDebugMessage(kFailure, "BCN Rx test failed: No valid link could be established.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    PaxPrintDebugMessage(kLine, "BCN Rx Test Info: Number of Rx Queues: %d\n", queues);
    PaxSetRxDescriptorType(h, 1);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    const PaxStatus status = BcnRxTraffic(node, params, filter, cancel, queues);
    if (status == PAX_SUCCESS)
        PaxPrintDebugMessage(kLine, "BCN Rx test passed: Packets filtered correctly.\n");
    // Done after success and failure alike, so both current queues are back at 0 for whatever runs
    // next.
    PaxFreeReceiveResources(h);
    PaxSetCurrentTxQueue(h, 0);
    PaxSetCurrentRxQueue(h, 0);
    return status;
}

// The traffic runs only when the link reset succeeds; otherwise the status of the reset is the
// result, logged with its text.
PaxStatus _DgnGenericTestBcnTx(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "BCN Tx Test Info: Test Started.\n");
    _DgnStartAdapterForTest(node, params, link, 1);
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 1);
    PaxStatus status = _DgnResetLinkForTest(node, link);
    if (status != PAX_SUCCESS) {
        char text[256] = {};
        uint32_t size = sizeof text;
        DgnGetStatusCodeString(status, text, &size);
        PaxPrintDebugMessage(kFailure, " _DgnGenericTestBcnTx: Could not setup link 0x%08x - %s\n",
                             status, text);
    } else {
        _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
        PaxReadAdapterMacAddress(h, node->MacAddress);
        status = BcnTxTraffic(node, params, cancel);
        if (status == PAX_SUCCESS)
            PaxPrintDebugMessage(kLine, "BCN Tx test passed: CM tag inserted correctly.\n");
    }
    // Both branches come here, because the adapter was started before the link reset could fail.
    PaxSetEnabledFeatures(h, 0);
    PaxStopAdapter(h);
    return status;
}

// Turns every poll result other than PAX_SUCCESS into the one validation status, so a caller
// cannot tell a missing frame from a bad one.
PaxStatus _DgnReceiveOnClassQueue(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  uint32_t queue, uint8_t* frame, uint32_t* cancel) {
    if (node == nullptr || params == nullptr || frame == nullptr) return PAX_INVALID_PARAMETER;
    PaxSetCurrentRxQueue(node->AdapterHandle, queue);
    // frame must have room for DGN_PACKET_BUFFER_SIZE bytes, since all of them are cleared however
    // short the expected frame is.
    std::memset(frame, 0, DGN_PACKET_BUFFER_SIZE);
    uint32_t got = DGN_PACKET_BUFFER_SIZE;
    if (_DgnPollForAndReceivePacket(node, params, queue, frame, &got, cancel, nullptr) ==
        PAX_SUCCESS)
        return PAX_SUCCESS;
    PaxPrintDebugMessage(kFailure,
                         "Packet was not received on expected queue in DCE arbiter test.\n");
    return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
}

// Uses the node's header stack as working space, so headers a caller had put there are lost. When
// no header can be added, the length stays 0 and frame is not touched.
uint16_t _DgnBuildPriorityFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                const uint8_t* destination, uint32_t priority, uint8_t* frame) {
    if (node == nullptr || destination == nullptr || frame == nullptr) return 0;
    _DgnClearPacketHeaders(node);
    DGN_PACKET_HEADER* tagged = _DgnAddPacketHeader(node, 25);
    uint16_t length = 0;
    if (tagged != nullptr) {
        uint16_t control = 0;
        std::memcpy(&control, tagged->Header + 14, sizeof control);
        control = static_cast<uint16_t>((control & ~0x6000u) | (priority << 13));
        std::memcpy(tagged->Header + 14, &control, sizeof control);
        // The build call below takes no destination, so the address is written straight into the
        // first six bytes of the header.
        std::memcpy(tagged->Header, destination, 6);
        length = _DgnBuildPacketFromHeaders(node, params, nullptr, 0, frame);
    }
    // Emptied on both paths, so that the next frame built from the stack does not pick up this
    // tag.
    _DgnClearPacketHeaders(node);
    return length;
}

PaxStatus _DgnGenericTestDceArbiter(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    _DgnStartAdapterForTest(node, params, link, 1);
    // The caller's parameters keep this format and the queue choice below after the test has
    // returned.
    params->PacketFormat = kTaggedFormat;
    params->TxQueueNumber = DGN_ROUND_ROBIN_QUEUE;
    return _DgnRunWithDceMode(node, params, link, cancel, DceTraffic);
}

PaxStatus _DgnRunWithDceMode(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             PaxLinkSettings* link, uint32_t* cancel, DgnClassTraffic traffic) {
    if (node == nullptr || params == nullptr || traffic == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t classes = 0;
    // The class count reported here is what the traffic callback divides the receive queues by.
    PaxStatus status = PaxSetDceMode(h, true, &classes);
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kLine, "Running DCE Arbiter test\n");
        // The link is reset after the mode switch, so the traffic runs on a link brought up with
        // arbitration already on.
        _DgnResetLinkForTest(node, link);
        _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
        PaxReadAdapterMacAddress(h, node->MacAddress);
        // Without a class nothing would be sent, and nothing checked.
        status = classes == 0 ? _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION)
                              : traffic(node, params, cancel, classes);
        PaxSetTransmitUnit(h, false);
        PaxSetReceiveUnit(h, false);
        PaxStopAdapter(h);
    }
    // Also runs when switching on failed. Its own status is dropped, so the result stays that of
    // the switch-on or of the traffic.
    PaxSetDceMode(h, false, &classes);
    return status;
}

// Puts addresses, descriptor types and queues in place first and switches the pool mode in the
// last statement, whose status is the result. Any nonzero enable switches on here, while
// _DgnGenericSetupQsplitForTest asks for exactly 1.
PaxStatus _DgnConfigureQsplitPools(DGN_ADAPTER_NODE* node, const uint8_t* base, uint32_t count,
                                   uint32_t enable) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (enable != 0) {
        // A count above the number of address entries skips the address writes altogether instead
        // of filling the entries that exist.
        if (count <= PaxGetReceiveAddressCount(h)) {
            uint8_t own[6] = {};
            if (base == nullptr) {
                PaxReadAdapterMacAddress(h, own);
                base = own;
            }
            // Entry 0 is left as it is: a count of 4 writes entries 1, 2 and 3.
            for (uint32_t i = 1; i < count; ++i) {
                uint8_t address[6];
                PaxMakeIndexedMacAddress(base, i, address);
                PaxSetReceiveAddress(h, address, i);
            }
        }
        PaxSetTxDescriptorType(h, 0);
        PaxSetRxDescriptorType(h, 1);
        uint32_t pools = 0, perPool = 1, mode = 0;
        PaxGetQsplitPoolLayout(h, &pools, &perPool, &mode);
        // A pool without an address entry is not readied: with 8 pools and a count of 4, pools 0
        // to 3 are.
        const uint32_t readied = pools < count ? pools : count;
        for (uint32_t p = 0; p < readied; ++p)
            PaxSetCurrentRxQueue(h, FirstQueueOfPool(p, perPool, static_cast<uint8_t>(mode)));
    } else {
        PaxFreeReceiveResources(h);
        PaxSetCurrentTxQueue(h, 0);
        PaxSetCurrentRxQueue(h, 0);
    }
    return PaxSetQsplitMode(h, enable);
}

PaxStatus _DgnGenericSetupQsplitForTest(DGN_ADAPTER_NODE* node, uint32_t* addressCount,
                                        uint32_t* poolCount, uint32_t* queuesPerPool,
                                        uint8_t* modeFlag, uint32_t enable) {
    if (node == nullptr || addressCount == nullptr) return PAX_INVALID_PARAMETER;
    // In this direction addressCount is only read, and the other outputs are left untouched.
    if (enable != 1) return _DgnConfigureQsplitPools(node, nullptr, *addressCount, 0);
    *addressCount = PaxGetReceiveAddressCount(node->AdapterHandle);
    const PaxStatus status = _DgnConfigureQsplitPools(node, nullptr, *addressCount, 1);
    if (status == PAX_SUCCESS) {
        // The layout is asked for once the pool mode is on. These three outputs are optional and
        // written only on success, whereas addressCount has been written by then in either case.
        uint32_t pools = 0, perPool = 0, mode = 0;
        PaxGetQsplitPoolLayout(node->AdapterHandle, &pools, &perPool, &mode);
        if (poolCount != nullptr) *poolCount = pools;
        if (queuesPerPool != nullptr) *queuesPerPool = perPool;
        if (modeFlag != nullptr) *modeFlag = static_cast<uint8_t>(mode);
    }
    return status;
}

PaxStatus _DgnGenericTestQsplit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Running Qsplit support test\n");
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    uint32_t addresses = 0, pools = 0, perPool = 1;
    uint8_t mode = 0;
    PaxStatus status = DgnSetupQsplitForTest(node, &addresses, &pools, &perPool, &mode, 1);
    if (status != PAX_SUCCESS) return status;
    // In mode 1, zero queues per pool would map every pool to queue 0.
    if (perPool == 0) perPool = 1;
    PaxStartAdapter(h);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    // Has to come before the queue records are allocated, as the records and the frame
    // destinations are both derived from this address.
    PaxReadAdapterMacAddress(h, node->MacAddress);
    // Without addresses or pools there is nothing to steer: no frame can pass.
    PaxStatus traffic = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    if (addresses == 0 || pools == 0) {
        PaxPrintDebugMessage(
            kFailure, "Packet was not received or bad packet on expected queue in Qsplit test.\n");
    } else if (!_DgnAllocatePoolAddresses(node, pools, perPool, mode)) {
        traffic = PAX_NOT_ENOUGH_SPACE;
    } else {
        // The units are switched on only when the queue records are in place, since the receive
        // routine accepts pool addresses by them.
        PaxSetTransmitUnit(h, true);
        PaxSetReceiveUnit(h, true);
        traffic = QsplitTraffic(node, params, cancel, addresses, pools, perPool, mode);
    }
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    PaxStopAdapter(h);
    _DgnFreePoolAddresses(node);
    status = DgnSetupQsplitForTest(node, &addresses, &pools, &perPool, &mode, 0);
    // A traffic failure outranks the status of switching the pools off, which shows only when the
    // traffic passed.
    return traffic != PAX_SUCCESS ? traffic : status;
}
