// The loopback tests of how an adapter spreads received frames over its queues: Qsplit pools by
// destination address (with the set-up hook the 1 GbE and 10 GbE families install for them),
// traffic classes by user priority and congestion notifications by ethertype filter, and the
// congestion-management tag the transmit side inserts.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// A frame to pool p's address (the adapter's own, indexed by p) must land on p's first queue.
PaxStatus _DgnGenericTestQsplit(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                PaxLinkSettings* link, uint32_t* cancel);

// Enable 1: every receive address of the adapter becomes a pool address and the pools are
// switched on; the address count, the pool count, the queues per pool and the mode flag (the
// first queue of pool p is p x queues per pool when it is 1, else p) come back. Otherwise the
// pools are switched off again (the address count is read, not written).
PaxStatus _DgnGenericSetupQsplitForTest(DGN_ADAPTER_NODE* node, uint32_t* addressCount,
                                        uint32_t* poolCount, uint32_t* queuesPerPool,
                                        uint8_t* modeFlag, uint32_t enable);

// Enable: receive address entries 1 .. count-1 get the base address (the adapter's own when
// null) indexed by the entry, and the first queue of each pool is readied; disable gives the
// receive resources back. Returns the status of switching the pool mode.
PaxStatus _DgnConfigureQsplitPools(DGN_ADAPTER_NODE* node, const uint8_t* base, uint32_t count,
                                   uint32_t enable);

// Queue records for the receive routine: every queue of pool p carries the adapter's address
// indexed by p, so a frame to the pool's address is taken on any of them. False when out of
// memory (or without pools); _DgnFreePoolAddresses gives them back.
bool _DgnAllocatePoolAddresses(DGN_ADAPTER_NODE* node, uint32_t pools, uint32_t queuesPerPool,
                               uint8_t mode);
void _DgnFreePoolAddresses(DGN_ADAPTER_NODE* node);

// With data-center arbitration on, a frame of user priority c must land on the first receive
// queue of traffic class c (the receive queues shared evenly among the classes).
PaxStatus _DgnGenericTestDceArbiter(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint32_t* cancel);

// The traffic of a DCE arbiter test over `classes` traffic classes: its status.
typedef PaxStatus (*DgnClassTraffic)(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                     uint32_t* cancel, uint32_t classes);
// Data-center arbitration on, the link reset and waited for, the traffic run, the adapter
// stopped; arbitration goes off again on every path.
PaxStatus _DgnRunWithDceMode(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             PaxLinkSettings* link, uint32_t* cancel, DgnClassTraffic traffic);

// Receive queue `queue` made current and the next frame for this adapter taken from it into
// `frame` (a packet buffer, cleared first): 0, or the DCE arbiter test's validation failure,
// with its line, when none came.
PaxStatus _DgnReceiveOnClassQueue(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  uint32_t queue, uint8_t* frame, uint32_t* cancel);

// A frame with an 802.1Q tag of user priority `priority` to `destination`, built from the node's
// header stack (left empty again): its length, 0 on failure.
uint16_t _DgnBuildPriorityFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                const uint8_t* destination, uint32_t priority, uint8_t* frame);

// A congestion notification frame must be steered by ethertype filter `filter` to each receive
// queue in turn, and its receive status (bits 20-31) must name that filter.
PaxStatus _DgnGenericTestBcnRx(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t filter,
                               uint32_t* cancel);
// Frames sent on transmit queues 0 and 1 must come back with the congestion-management tag
// 88 86 00 ~queue right after their 802.1Q tag.
PaxStatus _DgnGenericTestBcnTx(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel);
