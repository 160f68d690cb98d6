// The receive classification tests: the address filters with promiscuous mode, and the
// five-tuple, Steerwell and RSS steering of frames to receive queues.
#include "dgn/src/dgnrxsteering.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgntestservices.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

// ---- Receive filters ----------------------------------------------------------------------------

constexpr uint16_t kFilterFrameLength = 1008;
constexpr uint32_t kFilteredAddresses = 6;  // MAC filter entries 0 to 5
constexpr uint32_t kAddresses = 7;          // the seventh is in no filter
constexpr uint32_t kExpected = 7;           // the six filtered and the promiscuous copy

// Takes every frame the port holds and judges the first seven against what was sent: the six
// filtered frames in order, then the one promiscuous mode let in. A frame in the wrong place
// (a leaked, lost or damaged one) is unexpected.
PaxStatus JudgeFilteredFrames(PaxAdapterHandle h, uint32_t ready, const uint8_t* sent,
                              const uint16_t* lengths) {
    PaxPrintDebugMessage(kLine, "_DgnGenericTestRxFilters: Getting packets from Rx buffers\n");
    DgnBuffer frame(kFilterFrameLength + 64);
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t k = 0; k < ready; ++k) {
        uint32_t length = kFilterFrameLength + 64, word = 0;
        if (!frame) return _DgnMakeStatus(DGN_NO_TRANSMIT_RESOURCE);
        frame.Clear();
        const PaxStatus got = PaxReceiveData(h, frame.get(), &length, &word);
        if (k >= kExpected || status != PAX_SUCCESS) continue;
        const uint8_t* expected = sent + k * kFilterFrameLength;
        if (got != PAX_SUCCESS || length < lengths[k] ||
            std::memcmp(frame.get(), expected, lengths[k]) != 0) {
            PaxPrintDebugMessage(kFailure,
                                 "_DgnGenericTestRxFilters: Error: Received packet %d is not the "
                                 "one sent to %02x-%02x-%02x-%02x-%02x-%02x\n",
                                 k, expected[0], expected[1], expected[2], expected[3], expected[4],
                                 expected[5]);
            status = _DgnMakeStatus(DGN_UNEXPECTED_PACKET);
        }
    }
    return status;
}

// One pass of the filter test (0 unicast, 1 multicast).
PaxStatus FilterPass(DGN_ADAPTER_NODE* node, uint32_t pass, uint8_t* sent) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(
        kLine, pass == 0 ? "_DgnGenericTestRxFilters: Starting Unicast RX Filter Test\n"
                         : "_DgnGenericTestRxFilters: Starting Multicast RX Filter Test\n");
    uint8_t addresses[kAddresses][6];
    for (uint32_t i = 0; i < kAddresses; ++i) {
        std::memcpy(addresses[i], node->MacAddress, 6);
        addresses[i][0] = static_cast<uint8_t>(pass);
        addresses[i][5] = static_cast<uint8_t>(i);
    }
    for (uint32_t i = 0; i < kFilteredAddresses; ++i) {
        // A family whose host function has no address filters of its own (its frames are the
        // switch's to filter) has nothing this test could judge: every frame would come back
        // and read as a leak.
        if (PaxSetMacAddressFilter(h, i, addresses[i]) == PAX_NOT_IMPLEMENTED) {
            PaxPrintDebugMessage(kFailure,
                                 "_DgnGenericTestRxFilters: The adapter has no MAC address "
                                 "filters to test\n");
            return _DgnMakeStatus(DGN_NOT_SUPPORTED);
        }
    }
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    PaxSetPromiscuousMode(h, 0);
    uint16_t lengths[kExpected] = {};
    for (uint32_t i = 0; i < kAddresses; ++i) {
        uint8_t* frame = sent + i * kFilterFrameLength;
        lengths[i] = DgnBuildTestPacketWithFormat(node, addresses[i], 1, DGN_PATTERN_INCREMENTING,
                                                  kFilterFrameLength, nullptr, 0, frame);
        uint32_t word = 1;  // one whole frame
        const PaxStatus s = PaxTransmitDataAndConfirm(h, frame, lengths[i], 0, &word);
        if (s != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure,
                                 "_DgnGenericTestRxFilters: Unable to transmit packets - %s\n",
                                 PaxGetStatusCodeText(s));
            return s;
        }
        PaxPrintDebugMessage(
            kLine, "_DgnGenericTestRxFilters: Sent packet %d to %02x-%02x-%02x-%02x-%02x-%02x\n", i,
            addresses[i][0], addresses[i][1], addresses[i][2], addresses[i][3], addresses[i][4],
            addresses[i][5]);
        PaxSleepMilliseconds(1);
    }
    PaxPrintDebugMessage(kLine,
                         "_DgnGenericTestRxFilters: Checking that Promiscuous mode enabled "
                         "receives all packets\n");
    PaxSetPromiscuousMode(h, pass + 1);
    uint32_t word = 1;
    PaxTransmitData(h, sent + (kAddresses - 1) * kFilterFrameLength, lengths[kAddresses - 1],
                    &word);
    PaxSleepMilliseconds(500);
    uint32_t ready = 0;
    PaxGetReceiveResourceCount(h, &ready);
    PaxPrintDebugMessage(kLine,
                         "_DgnGenericTestRxFilters: Debug: Sent %d packets received %d packets\n",
                         kExpected, ready);
    PaxStatus status = PAX_SUCCESS;
    if (ready > kExpected) {
        PaxPrintDebugMessage(kFailure,
                             "_DgnGenericTestRxFilters: Error: Received unexpected "
                             "packets. Negative test failure\n");
        status = _DgnMakeStatus(DGN_UNEXPECTED_PACKET);
    } else if (ready < kExpected) {
        PaxPrintDebugMessage(
            kFailure,
            "_DgnGenericTestRxFilters: Error: Sent %d packets but only received %d packets\n",
            kExpected, ready);
        status = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    }
    const PaxStatus frames = JudgeFilteredFrames(h, ready, sent, lengths);
    if (status == PAX_SUCCESS) status = frames;
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kLine, "_DgnGenericTestRxFilters: All expected packets received\n");
        PaxPrintDebugMessage(kLine,
                             "_DgnGenericTestRxFilters: All expected dropped packets dropped.\n");
    }
    return status;
}

}  // namespace

PaxStatus _DgnGenericTestRxFilters(DGN_ADAPTER_NODE* node, uint32_t* /*cancel*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxResetAdapter(h);
    PaxSetTxDescriptorType(h, 0);
    PaxSetRxDescriptorType(h, 0);
    PaxPrintDebugMessage(kLine, "_DgnGenericTestRxFilters: Starting RX Filter Test\n");
    _DgnResetLinkForTest(node, nullptr);
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_LINK;
    if (!DgnWaitForLink(node, nullptr, 0)) {
        PaxPrintDebugMessage(kFailure, "_DgnGenericTestRxFilters: Error, no link!\n");
        node->TestState = DGN_TEST_STATE_IDLE;
        return PAX_ADAPTER_NO_LINK;
    }
    PaxReadAdapterMacAddress(h, node->MacAddress);
    // The seven frames of a pass, kept to judge what comes back.
    DgnBuffer sent(kAddresses * kFilterFrameLength);
    PaxStatus status = _DgnMakeStatus(DGN_NO_TRANSMIT_RESOURCE);
    if (sent) {
        node->TestState = DGN_TEST_STATE_TRANSMITTING;
        // The first failing pass decides: a multicast pass that passes does not hide a unicast
        // pass that failed.
        status = PAX_SUCCESS;
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const PaxStatus s = FilterPass(node, pass, sent.get());
            if (status == PAX_SUCCESS) status = s;
            if (s == _DgnMakeStatus(DGN_NOT_SUPPORTED)) break;  // no filters for either pass
        }
    }
    PaxStopAdapter(h);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

// ---- RSS ----------------------------------------------------------------------------------------

namespace {

// The RSS key every family programs.
constexpr uint8_t kRssKey[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67,
                                 0x25, 0x3D, 0x43, 0xA3, 0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB,
                                 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3, 0x80, 0x30,
                                 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

// The rows, with their hashes computed over the bytes _DgnBuildRssTestPacket puts on the wire:
// an IPv4 address big-endian, an IPv6 address's 16-bit halves each big-endian, the ports
// big-endian.
struct RssTable {
    DGN_RSS_VERIFICATION_ROW rows[DGN_RSS_VERIFICATION_ROWS];
    RssTable() {
        for (uint32_t r = 0; r < DGN_RSS_VERIFICATION_ROWS; ++r) {
            DGN_RSS_VERIFICATION_ROW& row = rows[r];
            std::memset(&row, 0, sizeof row);
            const uint32_t type = r < 23 ? 1 : r < 46 ? 2 : r < 69 ? 3 : 5;
            const uint32_t source = 0x42090000u + r * 0x00010307u + 0xBB;
            const uint32_t destination = 0xA18E0000u + r * 0x00020105u + 0x64;
            DgnPut32(row.Source + 12, source);
            DgnPut32(row.Destination + 12, destination);
            row.SourcePort = static_cast<uint16_t>(1024 + 37 * r);
            row.DestinationPort = static_cast<uint16_t>(80 + 11 * r);
            row.Type = type;
            const bool v6 = type >= 3, ports = type == 1 || type == 3;
            uint8_t input[36] = {};
            uint32_t n = 0;
            for (const uint32_t address : {source, destination}) {
                if (v6) {
                    n += 12;
                    DgnPutBe16(input + n, static_cast<uint16_t>(address));
                    DgnPutBe16(input + n + 2, static_cast<uint16_t>(address >> 16));
                } else {
                    DgnPutBe32(input + n, address);
                }
                n += 4;
            }
            if (ports) {
                DgnPutBe16(input + n, row.SourcePort);
                DgnPutBe16(input + n + 2, row.DestinationPort);
                n += 4;
            }
            row.Hash = _DgnToeplitzHash(kRssKey, input, n);
        }
    }
};

}  // namespace

uint32_t _DgnToeplitzHash(const uint8_t key[40], const uint8_t* input, uint32_t length) {
    uint32_t hash = 0;
    uint32_t window = uint32_t{key[0]} << 24 | key[1] << 16 | key[2] << 8 | key[3];
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t next = i + 4 < 40 ? key[i + 4] : 0;
        for (int b = 7; b >= 0; --b) {
            if (input[i] >> b & 1) hash ^= window;
            window = window << 1 | ((next >> b) & 1);
        }
    }
    return hash;
}

const DGN_RSS_VERIFICATION_ROW* _DgnGetRssVerificationTable() {
    static const RssTable table;
    return table.rows;
}

namespace {

constexpr const char* kRss = "_DgnGenericTestRssOffload: ";

PaxStatus RssFrames(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t queues,
                    uint32_t entries, uint32_t* cancel, uint8_t* tx, uint8_t* rx) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const DGN_RSS_VERIFICATION_ROW* rows = _DgnGetRssVerificationTable();
    const uint32_t mask = entries > 128 ? 511 : 127;
    const uint32_t txQueue = PaxGetCurrentTransmitQueue(h);
    for (uint32_t i = 0; i < entries; ++i) {
        const DGN_RSS_VERIFICATION_ROW& row = rows[i % DGN_RSS_VERIFICATION_ROWS];
        const uint32_t hardware = PaxGetRssRedirectionEntry(h, row.Hash);
        const uint32_t software = (row.Hash & mask) % queues;
        if (hardware != software) {
            PaxPrintDebugMessage(kFailure,
                                 "%sRDTABLE did not get configured right, SW calcualated Rx Queue "
                                 "%d, In Hw %d\n",
                                 kRss, software, hardware);
            return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
        }
        const uint16_t length =
            _DgnBuildRssTestPacket(node, params, reinterpret_cast<const uint8_t*>(rows),
                                   i % DGN_RSS_VERIFICATION_ROWS, nullptr, tx);
        const PaxStatus sent = _DgnSendOnePacket(node, params, txQueue, tx, length, nullptr);
        if (sent != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "%sCan't send packet no.: %d\n", kRss, i);
            return sent;
        }
        uint32_t got = DGN_PACKET_BUFFER_SIZE, word = 0;
        if (_DgnPollForAndReceivePacket(node, params, hardware, rx, &got, cancel, &word) !=
            PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "%sNo packet received in RSS offload test.\n", kRss);
            for (uint32_t q = 0; q < queues; ++q) {
                got = DGN_PACKET_BUFFER_SIZE;
                if (_DgnPollForAndReceivePacket(node, params, q, rx, &got, cancel, &word) !=
                    PAX_SUCCESS)
                    continue;
                PaxPrintDebugMessage(
                    kFailure, "%sPacket erroneously received in queue %d in RSS test\n", kRss, q);
                PaxPrintDebugMessage(kFailure, "%sRSS hash by the HW %x and in SW %x\n", kRss,
                                     PaxGetAdapterStructure(h)->QsplitConfiguration.LastRssHash,
                                     row.Hash);
                break;
            }
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
        if ((word >> 23 & 0xF) != row.Type) {
            PaxPrintDebugMessage(kFailure, "%sHardware has the wrong RSSTYPE in RSS test\n", kRss);
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
        const uint32_t hash = PaxGetAdapterStructure(h)->QsplitConfiguration.LastRssHash;
        if (hash != row.Hash) {
            PaxPrintDebugMessage(kFailure,
                                 "%sHardware didnot calculate the right HASH for the Packet in "
                                 "RSS test\n",
                                 kRss);
            PaxPrintDebugMessage(kFailure, " Packet entry %d Hardware Hash %x Expected Hash %x\n",
                                 i % DGN_RSS_VERIFICATION_ROWS, hash, row.Hash);
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnGenericTestRssOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t queues = 0, entries = 0;
    if (PaxGetRssHwSpecs(h, &queues, &entries) != PAX_SUCCESS || queues == 0) {
        // No queue to spread over is no RSS to test either.
        PaxPrintDebugMessage(kFailure, "%sCan't get parameters needed for RSS test\n", kRss);
        return 1;
    }
    if (PaxSetTxDescriptorType(h, 1) != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "%sCan't set Tx descriptor type\n", kRss);
    if (PaxSetRxDescriptorType(h, 1) != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "%sCan't set Rx descriptor type\n", kRss);
    PaxStatus status = _DgnStartAdapterForTest(node, params, link, 1);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "%sCan't start adapter for test\n", kRss);
        return status;
    }
    status = _DgnResetLinkForTest(node, link);
    if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) {
        PaxPrintDebugMessage(kFailure, "%sCan't set loopback mode\n", kRss);
        PaxStopAdapter(h);
        return status;
    }
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    DgnBuffer tx, rx;
    status = PAX_SUCCESS;
    if (!tx || !rx) {
        PaxPrintDebugMessage(kFailure, "%sCan't allocate memory for Tx or/and Rx buffer\n", kRss);
        status = PAX_NOT_ENOUGH_SPACE;
    }
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kLine, "%sStarting RSS test\n", kRss);
        for (uint32_t q = 0; q < queues && status == PAX_SUCCESS; ++q) {
            if (PaxSetCurrentRxQueue(h, q) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "%sCan't set current Rx Queue no: %d\n", kRss, q);
                status = PAX_NOT_ENOUGH_SPACE;
            }
        }
        node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    }
    if (status == PAX_SUCCESS)
        status = RssFrames(node, params, queues, entries, cancel, tx.get(), rx.get());
    for (uint32_t q = 1; q < queues; ++q) {
        PaxDisableRxQueue(h, q);
        PaxFreeReceiveResourcesPerQueue(h, q);
    }
    PaxSetEnabledFeatures(h, 0);
    PaxStopAdapter(h);
    return status;
}

// ---- Five-tuple and Steerwell filters ---------------------------------------------------------

namespace {

constexpr uint8_t kUnusedDirectQueue = 0x0F;  // field mask: the filter names no queue of its own

// Moves the receive resources to the queue a frame must reach, from the queue the last one
// reached, and makes it current.
void SwitchQueue(PaxAdapterHandle h, DGN_TXRX_PARAMETERS* params, uint32_t expected,
                 uint32_t* previous) {
    if (expected != 0 && expected != *previous) {
        PaxAllocateReceiveResources(h, expected, *previous);
        PaxDisableRxQueue(h, *previous);
    }
    params->RxQueueNumber = expected;
    PaxSetCurrentRxQueue(h, expected);
}

// Gives back the queue the test moved the receive resources to.
void RestoreQueue(PaxAdapterHandle h, uint32_t last, uint32_t previous) {
    const uint32_t q = last != 0 ? last : previous;
    PaxFreeReceiveResourcesPerQueue(h, q);
    PaxDisableRxQueue(h, q);
}

PaxStatus TupleFrames(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                      PaxTupleFilterConfiguration* config, uint32_t filters, uint32_t* cancel,
                      uint8_t* tx, uint8_t* rx, uint32_t* last, uint32_t* previous) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const auto* table = static_cast<const PaxTupleFilterEntry*>(config->Table);
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < 2 * filters; ++i) {
        const uint32_t f = i / 2;
        const bool second = (i & 1) != 0;
        config->SelectionMode = second ? 1 : 0;  // the spare tuple, or the filter's own
        PaxSetTupleFilterConfiguration(h, config, 0);
        _DgnClearPacketHeaders(node);
        _DgnSetupFiveTupleTestHeaders(node, params, f);
        if (*last != 0) *previous = *last;
        const uint8_t* entry = reinterpret_cast<const uint8_t*>(&table[f]);
        uint32_t expected;
        if (!second && entry[14] != kUnusedDirectQueue)
            expected = entry[13];
        else if (second)
            expected =
                config->QueueTable[config->Generated[f % PAX_MAX_IPSEC_TUPLE_PAIRS].Selector];
        else
            expected = config->QueueTable[entry[12]];
        SwitchQueue(h, params, expected, previous);
        *last = expected;
        const uint16_t length = _DgnBuildPacketFromHeaders(node, params, nullptr, 0, tx);
        uint32_t option = 1;
        if (_DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), tx, length, &option) !=
            PAX_SUCCESS)
            return _DgnMakeStatus(DGN_TRANSMIT_FAILURE);
        uint32_t got = DGN_PACKET_BUFFER_SIZE, word = 0;
        const PaxStatus r =
            _DgnPollForAndReceivePacket(node, params, expected, rx, &got, cancel, &word);
        if (r == PAX_SUCCESS) {
            PaxPrintDebugMessage(kLine, "Packet received in queue %d\n", expected);
        } else if (r == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
            PaxPrintDebugMessage(kFailure, "No packet received in 5 Tuple offload test.\n");
            return _DgnMakeStatus(r);
        } else if (status == PAX_SUCCESS) {
            // Every frame counts: the first one that failed decides, not the last one sent.
            status = _DgnMakeStatus(r);
        }
    }
    return status;
}

}  // namespace

PaxStatus _DgnGenericTestFiveTupleFilters(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                          PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t filters = PaxGetFilterCount(h, PAX_FILTER_KIND_TUPLE);
    params->AcceptBroadcastPackets = 1;
    auto* config = static_cast<PaxTupleFilterConfiguration*>(
        PaxAllocateMemory(sizeof(PaxTupleFilterConfiguration), __FILE__, __LINE__));
    if (config == nullptr) return PAX_NOT_ENOUGH_SPACE;
    std::memset(config, 0, sizeof *config);
    DgnBuffer table(filters * sizeof(PaxTupleFilterEntry) + 1);
    if (!table) {
        PaxFreeAllocatedMemory(config, __FILE__, __LINE__);
        return PAX_NOT_ENOUGH_SPACE;
    }
    config->Table = table.get();
    PaxStatus status = node->TestFunctions.DgnFuncFiveTupleSetup == nullptr
                           ? PAX_NOT_IMPLEMENTED
                           : node->TestFunctions.DgnFuncFiveTupleSetup(node, config);
    if (status != PAX_SUCCESS) {
        PaxFreeAllocatedMemory(config, __FILE__, __LINE__);
        return status;
    }
    _DgnStartWithAdvancedDescriptors(node, params, link, cancel);
    PaxSetCurrentTxQueue(h, 0);
    DgnBuffer tx, rx;
    uint32_t last = 0, previous = 1;
    if (!tx || !rx) {
        status = PAX_NOT_ENOUGH_SPACE;
    } else {
        PaxSetCurrentRxQueue(h, 0);
        PaxSetCurrentRxQueue(h, 1);
        PaxPrintDebugMessage(kLine, "Starting 5 Tuple Filter Support in HW test\n");
        PaxGetTupleFilterConfiguration(h, config);
        status = TupleFrames(node, params, config, filters, cancel, tx.get(), rx.get(), &last,
                             &previous);
    }
    PaxSetEnabledFeatures(h, 0);
    params->EnableOffloads = 0;
    RestoreQueue(h, last, previous);
    PaxSetCurrentTxQueue(h, 0);
    PaxSetCurrentRxQueue(h, 0);
    PaxStopAdapter(h);
    PaxFreeAllocatedMemory(config, __FILE__, __LINE__);
    PaxPrintDebugMessage(kLine, "Exiting 5 tuple Offload test with status %d.\n", status);
    return status;
}

PaxStatus _DgnSetupSteerwellFilters(DGN_ADAPTER_NODE* node, PaxSteerwellConfiguration* config) {
    if (node == nullptr || config == nullptr || config->Table == nullptr)
        return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t filters = PaxGetFilterCount(h, PAX_FILTER_KIND_STEERWELL);
    uint32_t queues = PaxGetReceiveQueueCount(h);
    if (queues == 0) queues = 1;
    config->Mode = 7;
    auto* entries = static_cast<PaxSteerwellFilterEntry*>(config->Table);
    for (uint32_t n = 0; n < filters; ++n) {
        PaxSteerwellFilterEntry& e = entries[n];
        std::memset(&e, 0, sizeof e);
        e.Valid = static_cast<uint16_t>((n + 1) % 4095);
        e.SourcePortValue = n + 1;
        e.DestinationPortValue = n + 257;
        e.SourcePort = static_cast<uint16_t>(n + 257);
        e.DestinationPort = static_cast<uint16_t>(n + 1);
        e.Ethertype = 0x0800;
        e.Reserved2 = static_cast<uint8_t>(n % 2);  // flow code: TCP or UDP
        e.Queue = static_cast<uint8_t>((n + 1) % queues);
        e.Reserved3[0] = 1;
    }
    config->FamilyBytes[0] = 1;
    config->SecondFrameQueue = 0;
    return PaxSetSteerwellConfiguration(h, config, 1);
}

namespace {

// One round of Steerwell frames: each filter's own, and in the second round the spare tuple of
// its pair, which must reach the second-frame queue.
PaxStatus SteerwellFrames(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxSteerwellConfiguration* config, uint32_t filters, uint32_t* cancel,
                          uint8_t* tx, uint8_t* rx, uint32_t* last, uint32_t* previous) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const auto* table = static_cast<const PaxSteerwellFilterEntry*>(config->Table);
    uint32_t missed = 0, sent = 0;
    for (uint32_t i = 0; i < 2 * filters; ++i) {
        const uint32_t f = i / 2;
        const bool second = (i & 1) != 0;
        if (second && config->SecondFrames == 0) continue;
        config->PairSelector = second ? 1 : 0;
        PaxSetSteerwellConfiguration(h, config, 0);
        _DgnClearPacketHeaders(node);
        _DgnSetupSteerwellTestHeaders(node, params, f);
        if (*last != 0) *previous = *last;
        const uint32_t expected = second ? config->SecondFrameQueue : table[f].Queue;
        SwitchQueue(h, params, expected, previous);
        *last = expected;
        const uint16_t length = _DgnBuildPacketFromHeaders(node, params, nullptr, 0, tx);
        uint32_t option = 1;
        if (_DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), tx, length, &option) !=
            PAX_SUCCESS)
            return PAX_NOT_ENOUGH_SPACE;
        ++sent;
        uint32_t got = DGN_PACKET_BUFFER_SIZE, word = 0;
        PaxStatus r = _DgnPollForAndReceivePacket(node, params, expected, rx, &got, cancel, &word);
        if (r == PAX_SUCCESS) {
            PaxPrintDebugMessage(kLine, "Packet received in queue %d\n", expected);
            continue;
        }
        if (r == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
            PaxPrintDebugMessage(kFailure, "No packet received in Steerwell offload test.\n");
            ++missed;
            PaxPrintDebugMessage(kFailure, "Missed count %d, Packet count %d \n", missed, sent);
            got = DGN_PACKET_BUFFER_SIZE;
            r = _DgnPollForAndReceivePacket(node, params, 0, rx, &got, cancel, &word);
            if (r == PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Received in default queue instead \n");
                r = DGN_EXPECTED_PACKET_NOT_RECEIVED;
            }
        }
        return _DgnMakeStatus(r);
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnGenericTestSteerwell(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t filters = PaxGetFilterCount(h, PAX_FILTER_KIND_STEERWELL);
    PaxSteerwellConfiguration config{};
    DgnBuffer table(filters * sizeof(PaxSteerwellFilterEntry) + 1);
    DgnBuffer tx, rx;
    PaxStatus status = PAX_SUCCESS;
    if (!table || !tx || !rx) {
        status = PAX_NOT_ENOUGH_SPACE;
    } else {
        config.Table = table.get();
        status = _DgnSetupSteerwellFilters(node, &config);
    }
    for (uint32_t round = 0; round < 2 && status == PAX_SUCCESS; ++round) {
        PaxSetTxDescriptorType(h, 1);
        PaxSetRxDescriptorType(h, 1);
        PaxSetCurrentTxQueue(h, 0);
        PaxSetCurrentRxQueue(h, 0);
        PaxGetSteerwellConfiguration(h, &config);
        if (round == 1) {
            config.SecondFrames = 1;
            PaxSetSteerwellConfiguration(h, &config, 0);
        }
        _DgnStartAdapterForTest(node, params, link, 1);
        _DgnResetLinkForTest(node, link);
        _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
        PaxReadAdapterMacAddress(h, node->MacAddress);
        node->TestState = DGN_TEST_STATE_RUNNING;
        PaxSetCurrentRxQueue(h, 0);
        PaxSetCurrentRxQueue(h, 1);
        uint32_t last = 0, previous = 1;
        PaxPrintDebugMessage(kLine, "Starting Steerwell Filter Support in HW test\n");
        status = SteerwellFrames(node, params, &config, filters, cancel, tx.get(), rx.get(), &last,
                                 &previous);
        PaxSetEnabledFeatures(h, 0);
        RestoreQueue(h, last, previous);
    }
    PaxStopAdapter(h);
    PaxPrintDebugMessage(kLine, "Exiting Steerwell Offload test with status %d.\n", status);
    PaxSetCurrentTxQueue(h, 0);
    PaxSetCurrentRxQueue(h, 0);
    return status;
}
