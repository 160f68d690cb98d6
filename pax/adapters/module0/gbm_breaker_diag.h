// The 1 GbE family's circuit-breaker test (gbm_breaker_diag.cpp).
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Slot 51 (the LAN-on-motherboard parts and MAC id 60 on): programs the manageability traffic
// filters and sends test frames in PHY loopback that they must drop on the way out, drop on the
// way in, and let through. The link settings are as they were and the filters clear afterwards.
PaxStatus _DgnGbmTestCircuitBreaker(DGN_ADAPTER_NODE* node);
