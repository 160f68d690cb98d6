// Generic tests of adapter functions beyond the packet offloads (dgnfeaturetests.h).
#include "dgn/src/dgnfeaturetests.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kTimeSyncFrames = 256;
constexpr uint32_t kWakeUpFilterControl = 0x000F00FF;

// The time-sync frame's headers, innermost first: TCP, IPv4, PTP, Ethernet II.
// The Ethernet record, or null when the stack is full.
DGN_PACKET_HEADER* StackTimeSyncHeaders(DGN_ADAPTER_NODE* node) {
    _DgnClearPacketHeaders(node);
    _DgnAddPacketHeader(node, DGN_HEADER_TCP);
    _DgnAddPacketHeader(node, DGN_HEADER_IPV4);
    _DgnAddPacketHeader(node, DGN_HEADER_PTP);
    return _DgnAddPacketHeader(node, DGN_HEADER_ETHERNET);
}

// Started with both units on, in the link settings' loopback with the link awaited.
PaxStatus StartForFrames(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                         uint32_t* cancel) {
    const PaxStatus status = _DgnStartAdapterForTest(node, params, link, 1);
    if (status == _DgnMakeStatus(DGN_ADAPTER_NOT_READY)) return status;
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    return PAX_SUCCESS;
}

// One frame sent on transmit queue 0 and taken from the current receive queue; the traces name
// the test.
PaxStatus SendAndReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                         const uint8_t* frame, uint16_t length, uint8_t* received,
                         const char* notSent, const char* missing, const char* invalid) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t flags = 1;
    PaxStatus status = _DgnSendOnePacket(node, params, 0, frame, length, &flags);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "%s", notSent);
        return status;
    }
    uint32_t got = DGN_PACKET_BUFFER_SIZE, descriptor = 0;
    status = _DgnPollForAndReceivePacket(node, params, PaxGetCurrentReceiveQueue(h), received, &got,
                                         cancel, &descriptor);
    if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED)
        PaxPrintDebugMessage(kFailure, "%s", missing);
    else if (status == _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION))
        PaxPrintDebugMessage(kFailure, "%s", invalid);
    return status;
}

}  // namespace

PaxStatus _DgnGenericTestTimeSync(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus status = _DgnStartAdapterForTest(node, params, link, 1);
    if (status == _DgnMakeStatus(DGN_ADAPTER_NOT_READY)) return status;
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 1);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    status = PAX_SUCCESS;
    {
        DgnBuffer transmit, receive;
        if (!transmit || !receive) {
            // Nothing was built or sent: the test did not run.
            PaxPrintDebugMessage(kFailure, "Can't allocate Tx or Rx packet buffer.\n");
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            params->PacketFormat = 0xFF370001;
            params->AcceptBroadcastPackets = 1;
            StackTimeSyncHeaders(node);
            const uint16_t length =
                _DgnBuildPacketFromHeaders(node, params, nullptr, 0, transmit.get());
            PaxPrintDebugMessage(kLine, "Running TimeSync support test\n");
            for (uint32_t n = 0; n < kTimeSyncFrames && status == PAX_SUCCESS; ++n) {
                if (cancel != nullptr && *cancel == 1) break;
                status = SendAndReceive(node, params, cancel, transmit.get(), length, receive.get(),
                                        "Timesync Error, packet did not transmit.\n",
                                        "Packet was not received TimeSync test.\n",
                                        "Packet validation error TimeSync test.\n");
                if (status != PAX_SUCCESS) break;
                PaxPrintDebugMessage(kLine, "TimeSync Test successfully received packet.\n");
                if (PaxCheckRxTimestamp(h) != PAX_SUCCESS)
                    status = _DgnMakeStatus(DGN_TIMESYNC_TEST_FAILED);
            }
        }
    }
    PaxSetEnabledFeatures(h, 0);
    PaxSetTxDescriptorType(h, 0);
    PaxSetRxDescriptorType(h, 0);
    PaxStopAdapter(h);
    return status;
}

PaxStatus DgnTestWakeUpFilters(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, void*,
                               uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Running Wake Up Filters Test\n");
    PaxStatus status = StartForFrames(node, params, nullptr, cancel);
    if (status != PAX_SUCCESS) return status;
    // The bits each frame may set: magic packet 0x02, exact address 0x04, multicast 0x08,
    // broadcast 0x10.
    static const struct {
        uint32_t Format;
        bool ToPort;
        uint32_t Allowed;
        const char* Passed;
        const char* Failed;
    } kFrames[] = {
        {0xFF37000E, false, 0x1A, "DgnTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n",
         "DgnTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n"},
        {0xFF37000E, true, 0x06, "DgnTestWakeUpFilters: Filter check for MAG / EX passed!\n",
         "DgnTestWakeUpFilters: Error, filter check fail for MAG / EX.\n"},
        {0xFF370001, false, 0x18, "DgnTestWakeUpFilters: Filter check for BC / MC passed!\n",
         "DgnTestWakeUpFilters: Error, filter check fail for BC / MC.\n"},
    };
    {
        DgnBuffer transmit, receive;
        if (!transmit || !receive) status = PAX_RESOURCE_ALLOCATION_FAILED;
        for (uint32_t w = 0; w < 3 && status == PAX_SUCCESS; ++w) {
            params->PacketFormat = kFrames[w].Format;
            DGN_PACKET_HEADER* ethernet = StackTimeSyncHeaders(node);
            if (kFrames[w].ToPort && ethernet != nullptr)
                std::memcpy(ethernet->Header, node->MacAddress, 6);
            const uint16_t length =
                _DgnBuildPacketFromHeaders(node, params, nullptr, 0, transmit.get());
            status = PaxSetWakeUpFilterControl(h, kWakeUpFilterControl);
            if (status == PAX_SUCCESS) status = PaxClearWakeUpStatus(h);
            if (status != PAX_SUCCESS) break;
            status = SendAndReceive(node, params, cancel, transmit.get(), length, receive.get(),
                                    "DgnTestWakeUpFilters: Error, packet did not transmit.\n",
                                    "DgnTestWakeUpFilters: Packet was not received.\n",
                                    "DgnTestWakeUpFilters: Packet validation error.\n");
            if (status != PAX_SUCCESS) break;
            PaxPrintDebugMessage(kLine,
                                 "DgnTestWakeUpFilters: Test successfully received packet.\n");
            uint32_t wake = 0;
            status = PaxGetWakeUpStatus(h, &wake);
            if (status != PAX_SUCCESS) break;
            // A filter that detected nothing fails as surely as one that detected too much.
            const uint32_t allowed = kFrames[w].Allowed;
            if ((wake & allowed) == 0 || (wake & ~allowed) != 0) {
                PaxPrintDebugMessage(kFailure, "%s", kFrames[w].Failed);
                status = _DgnMakeStatus(DGN_WAKE_UP_NOT_DETECTED);
            } else {
                PaxPrintDebugMessage(kLine, "%s", kFrames[w].Passed);
            }
        }
    }
    PaxStopAdapter(h);
    return status;
}

PaxStatus DgnGenericTestFlashSecurity(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "DgnGenericTestFlashSecurity: Running Flash security Test\n");
    switch (PaxGetFlashMode(node->AdapterHandle)) {
        case 0:
            return PAX_SUCCESS;
        case 3:
            return _DgnMakeStatus(DGN_NOT_SUPPORTED);
        default:
            return _DgnMakeStatus(DGN_FLASH_SECURITY_TEST_FAILED);
    }
}

int32_t _DgnGenericTestTimeToLink(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(kLine, "\nBeginning Time To Link Test\n");
    if (node == nullptr) return -1;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxLinkSettings settings{};
    settings.Size = sizeof settings;
    PaxPrintDebugMessage(kLine, "Reseting Adapter");
    PaxResetAdapter(h);
    if (link != nullptr)
        settings = *link;
    else
        PaxGetLinkSettings(h, &settings);
    const uint64_t start = PaxReadPerformanceCounter();
    uint64_t end = start;
    PaxPrintDebugMessage(kLine, "Reseting Link on Adapter\n");
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, &settings, &state);
    // e counts the milliseconds of every round, the flop checks included: a link that keeps
    // flopping uses up the budget of the rounds after it.
    uint32_t e = 0;
    bool linked = false, stable = false;
    for (uint32_t round = 1; round <= 5 && !stable; ++round) {
        PaxPrintDebugMessage(kLine, "Starting main TTL Loop %d of 5 max\n", round);
        linked = false;
        for (uint32_t counter = e; counter < 30000 && (cancel == nullptr || *cancel != 1);
             counter += 100) {
            PaxPrintDebugMessage(kLine, "Starting Link Check Loop. %d of 30000 ms have passed\n",
                                 e);
            PaxSleepMilliseconds(100);
            _DgnDetermineAndRunTxRxCallback(node);
            e = counter + 100;
            if (_DgnCheckForValidLinkState(node)) {
                linked = true;
                break;
            }
        }
        end = PaxReadPerformanceCounter();
        if (!linked) {
            PaxPrintDebugMessage(kFailure, "No link obtained, failing test\n");
            break;
        }
        PaxHasLinkChanged(h);
        bool flopped = false;
        for (uint32_t check = 1; check <= 5 && !flopped; ++check) {
            PaxPrintDebugMessage(kLine, "Starting Link Flop Check loop %d of 5.\n", check);
            if (PaxHasLinkChanged(h) != 0) {
                PaxPrintDebugMessage(kLine, "Link Flopped, restarting link check\n");
                flopped = true;
            } else {
                PaxSleepMilliseconds(600);
                e += 600;
            }
        }
        if (!flopped) {
            PaxPrintDebugMessage(kLine, "Link didnt flop, exiting with pass\n");
            stable = true;
        }
    }
    // A link that never held still is no link: five flopping rounds fail like no link at all.
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    const int32_t result =
        linked && stable && perMs != 0 ? static_cast<int32_t>((end - start) / perMs) : -1;
    PaxPrintDebugMessage(kLine, "Time To Link Test ending returning %d milliseconds\n", result);
    return result;
}
