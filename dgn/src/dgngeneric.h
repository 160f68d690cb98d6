// The helpers the generic and family tests share beyond the engines: the link reset into the
// loopback a test runs in, the multi-queue receive with its counters, the thread count of the
// threaded engine and the link-change monitor.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Resets the link with the caller's settings or, without them, into the record's test loopback
// mode (forced, no autonegotiation). "Adapter has no link" from the reset counts as success.
// Without settings and without a test loopback mode nothing is done: "Not Implemented".
PaxStatus _DgnResetLinkForTest(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);

// Takes the frames of every receive queue marked in use, round robin, counting them per queue,
// until the cancel word reads 1. "Adapter has no link" without link; else the status of the last
// receive that failed after the last good one (0 when none).
PaxStatus _DgnGenericMultiQueueReceive(DGN_ADAPTER_NODE* node, uint32_t* cancel);

// The threads of the threaded lock-step engine: 1 unless EnableThreadedTxrx; else the smaller of
// Threads and the transmit queues, receive queues and logical processors (at least 1).
uint32_t _DgnGetTxrxThreadCount(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS* params);

// Starts the adapter and, whenever its link changes until the cancel word reads 1, reads the link
// state into the record and turns line loopback on; stops at the first "Not Implemented" of it.
// The last line-loopback status, or the start-up's when line loopback never ran.
PaxStatus _DgnMonitorLinkChanges(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel);
