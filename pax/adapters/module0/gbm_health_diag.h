// The 1 GbE family's hardware-health tests (gbm_health_diag.cpp).
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Slot 98 (Telva, Telvo): the thermal sensor's reading, then its three alarms driven through a
// rising and falling temperature ramp by the manual override. The override is off and the
// thresholds are as they were afterwards.
PaxStatus _DgnGbmTestOverheatingAlarms(DGN_ADAPTER_NODE* node);
// Slot 103 (Sabri): frames sent with DMA coalescing on must count in its counter. The coalescing
// control is as it was afterwards.
PaxStatus _DgnSabriTestDmac(DGN_ADAPTER_NODE* node);
