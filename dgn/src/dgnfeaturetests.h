// Generic tests of adapter functions beyond the packet offloads: time sync with a receive time
// stamp per frame, the wake-up filters, the flash access mode, Energy Efficient Ethernet's low
// power idle and the time a reset link needs to come up and stay up.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Slot 69: 256 time-sync frames in loopback, each received with a valid latched time stamp.
PaxStatus _DgnGenericTestTimeSync(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint32_t* cancel);
// Slot 70: three frames (magic packet broadcast, magic packet to the port, plain broadcast),
// each setting wake-up status bits of its own set only, and at least one of them.
PaxStatus DgnTestWakeUpFilters(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, void* unused,
                               uint32_t* cancel);
// Slot 76: the flash access mode the family reports: 0 passes, 3 is not supported, others fail.
PaxStatus DgnGenericTestFlashSecurity(DGN_ADAPTER_NODE* node);
// The milliseconds from a link reset to a link that stays up (five quiet checks 600 ms apart);
// -1 without a node or when no stable link came within five rounds of 30 s.
int32_t _DgnGenericTestTimeToLink(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel);
