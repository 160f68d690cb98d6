// The shared helpers of the tests: link reset for a test, multi-queue receive, queue counters,
// thread count and the link-change monitor.
#include "dgn/src/dgngeneric.h"

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnrecordservices.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kForcedGigabit = 0x8000;

bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

}  // namespace

PaxStatus _DgnResetLinkForTest(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxLinkSettings local{};
    if (link == nullptr) {
        if (node->DefaultLoopbackMode == PAX_LOOPBACK_MODE_NONE) return PAX_NOT_IMPLEMENTED;
        local.Size = sizeof local;
        local.ForcedSpeedDuplex = kForcedGigabit;
        local.LoopbackMode = node->DefaultLoopbackMode;
        link = &local;
    }
    // No link-state record: the test reads the link itself when it waits for it, and a family
    // whose state read costs time (a register write and a wait) is spared it here.
    const PaxStatus status = PaxResetLink(node->AdapterHandle, link, nullptr);
    return status == PAX_ADAPTER_NO_LINK ? PAX_SUCCESS : status;
}

PaxStatus _DgnClearQueueCounters(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->QueueCounters == nullptr) return PAX_SUCCESS;
    const uint32_t queues = PaxGetReceiveQueueCount(node->AdapterHandle);
    for (uint32_t q = 0; q < queues; ++q) node->QueueCounters[q].QueueReceivedPackets = 0;
    return PAX_SUCCESS;
}

PaxStatus _DgnGenericMultiQueueReceive(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr || node->QueueCounters == nullptr) return PAX_INVALID_PARAMETER;
    constexpr uint32_t m = PAX_DEBUG_TXRX_LOOP;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t queues = PaxGetReceiveQueueCount(h);
    PaxSetReceiveUnit(h, true);
    PaxStatus result = PAX_SUCCESS;
    if (!_DgnPollForLink(node, cancel, 0, 0)) {
        PaxPrintDebugMessage(m, "_DgnGenericMultiQueueReceive quitting due to no link\n");
        result = PAX_ADAPTER_NO_LINK;
    } else {
        for (uint32_t q = 0; q < queues; ++q)
            if (node->QueueCounters[q].QueueEnabled == 1) PaxSetCurrentRxQueue(h, q);
        auto* buffer =
            static_cast<uint8_t*>(PaxAllocateMemory(DGN_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
        for (uint32_t q = 0; buffer != nullptr && queues != 0 && !Cancelled(cancel);
             q = (q + 1) % queues) {
            DGN_QUEUE_COUNTER& counter = node->QueueCounters[q];
            if (counter.QueueEnabled != 1) {
                PaxPrintDebugMessage(m, "Skipping receive on queue %d - it's not marked in use\n",
                                     static_cast<int>(q));
                continue;
            }
            PaxPrintDebugMessage(m, "Attempting receive on queue %d\n", static_cast<int>(q));
            uint32_t ready = 0;
            PaxGetReceiveResourceCountOnQueue(h, q, &ready);
            if (ready != 0)
                PaxPrintDebugMessage(m, "Queue %d has %d packets\n", static_cast<int>(q),
                                     static_cast<int>(ready));
            for (uint32_t i = 0; i < ready; ++i) {
                uint32_t length = DGN_PACKET_BUFFER_SIZE, status = 0;
                result = PaxReceiveDataOnQueue(h, q, buffer, &length, &status);
                if (result != PAX_SUCCESS)
                    PaxPrintDebugMessage(m,
                                         "Queue %d, packet %d failed PaxReceiveData code 0x%08x\n",
                                         static_cast<int>(q), static_cast<int>(i), result);
                else
                    ++counter.QueueReceivedPackets;
            }
        }
        if (buffer != nullptr) PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    }
    PaxFreeReceiveResources(h);
    PaxSetCurrentTxQueue(h, 0);
    PaxSetCurrentRxQueue(h, 0);
    return result;
}

uint32_t _DgnGetTxrxThreadCount(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS* params) {
    if (node == nullptr || params == nullptr || params->EnableThreadedTxrx != 1) return 1;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t most = PaxGetTransmitQueueCount(h);
    const uint32_t rx = PaxGetReceiveQueueCount(h), cpus = PaxGetLogicalCpuCount();
    if (rx < most) most = rx;
    if (cpus < most) most = cpus;
    if (params->Threads <= 1) return 1;
    const uint32_t threads = params->Threads < most ? params->Threads : most;
    return threads == 0 ? 1 : threads;
}

PaxStatus _DgnMonitorLinkChanges(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    constexpr uint32_t m = PAX_DEBUG_GET_LINK;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus result = _DgnStartAdapterForTest(node, nullptr, link, 1);
    _DgnDetermineAndRunTxRxCallback(node);
    while (!Cancelled(cancel)) {
        if (PaxHasLinkChanged(h) != 0) {
            PaxPrintDebugMessage(m, "Link changed interrupt - querying\n");
            node->LinkState.Size = sizeof node->LinkState;
            PaxGetLinkState(h, &node->LinkState);
            result = PaxVornSetLineLoopback(h, true);
            if (result == PAX_NOT_IMPLEMENTED) break;
        }
        PaxSleepMilliseconds(250);
    }
    PaxVornSetLineLoopback(h, false);
    PaxStopAdapter(h);
    return result;
}
