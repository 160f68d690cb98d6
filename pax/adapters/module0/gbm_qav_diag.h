// The QAV transmit scheduling tests of the 1 GbE Sabri part (gbm_qav_diag.cpp).
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// One transmit queue's shaper settings as the configuration step applies them.
struct DgnQavQueueParameters {
    uint8_t Enabled;
    uint32_t TxBufferSize;        // 0 to 60
    uint8_t TxPrefetchThreshold;  // 0 to 16
    uint8_t MainQueuePriority;    // 0 or 1
    uint8_t QavQueuePriority;     // 0 to 3
    uint8_t SrModeEnabled;
    uint32_t IdleSlope;  // 0 to 61034 (the whole link)
    uint32_t CreditMax;
};

struct DgnQavConfiguration {
    uint32_t TxPacketMaxSize;  // bytes, at most 9727
    uint8_t QavModeActive;
    uint32_t FetchingPolicy;  // 0 "Round Robin", 1 "Most Empty First"
    uint32_t LaunchPolicy;    // 0 "SP" (strict priority), 1 "SR" (stream reservation)
    uint8_t FetchTimerEnabled;
    uint8_t LaunchTimerEnabled;
    DgnQavQueueParameters* QueueParameters;  // one per transmit queue
    uint8_t NumberOfQueues;
};

// One queue's bandwidth figures, in bits per second, kept by the benchmark between intervals.
struct DgnQavBandwidth {
    uint64_t Expected;
    uint64_t ExpectedMinimum;
    uint64_t ExpectedMaximum;
    uint64_t Measured;
    uint64_t MeasuredMinimum;
    uint64_t MeasuredMaximum;
};

// Slot 104 (Sabri): the test of type 51 (one stream-reservation queue), 52 (two), 53 (strict
// priority between the queues) or 54 (constant fetch time). The shaper's registers and the
// transmit control are as they were afterwards, whatever the outcome. A cancel word that reads 1
// ends the shaping runs (51, 52, 54) at their next packet, judged on the intervals measured.
PaxStatus _DgnSabriQavTestsEngine(DGN_ADAPTER_NODE* node, uint32_t subTest, void* unused,
                                  uint32_t* cancel);

// The steps of the engine, each usable on its own.
uint32_t _DgnConfigureQavTest(DGN_ADAPTER_NODE* node, uint32_t test, PaxLinkSettings* link,
                              DgnQavConfiguration* configuration);
uint32_t _DgnSetQavConfigurationGlobalParameters(DGN_ADAPTER_NODE* node,
                                                 const DgnQavConfiguration* configuration);
uint32_t _DgnSetQavConfigurationQueueParameters(DGN_ADAPTER_NODE* node, uint8_t queue,
                                                const DgnQavConfiguration* configuration);
// 0 saves the shaper's registers, 1 writes them back (only after a save).
void _DgnSaveRestoreQavRegisters(DGN_ADAPTER_NODE* node, uint32_t restore);
// The queue to refill at this step, 255 when none has room; counts underruns after step 0.
uint32_t _DgnQavPollQueues(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t step,
                           uint32_t* underruns);
// Step 0 sets the expected bandwidths up; a later step judges the interval since the last call.
bool _DgnQavBenchmark(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t step);
// A cancel word that reads 1 ends it before its next stage (the stages run so far judged).
PaxStatus _DgnSabriQavPriorityTest(DGN_ADAPTER_NODE* node, const uint32_t* cancel = nullptr);
