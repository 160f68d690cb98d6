// The 1 GbE family's circuit-breaker test (gbm_breaker_diag.cpp).
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// A MAC's set of circuit-breaker registers R0..R19, the stride between the entries of one
// register, and whether the later registers (R11, R19 and two extra ones) are there.
struct DgnGbmBreakerFilters {
    const uint32_t* R;
    uint32_t Stride;
    bool Later;  // MAC id 60 on
};

// Slot 51 (the LAN-on-motherboard parts and MAC id 60 on): programs the manageability traffic
// filters and sends test frames in PHY loopback that they must drop on the way out, drop on the
// way in, and let through. The link settings are as they were and the filters clear afterwards.
PaxStatus _DgnGbmTestCircuitBreaker(DGN_ADAPTER_NODE* node);
// Whether the MAC's circuit breaker is there: on the LAN-on-motherboard parts its enable bits
// hold what is written; on MAC id 60 its capability bit says so.
bool _DgnGbmIsCircuitBreakerAvailable(PaxAdapterHandle handle, const DgnGbmBreakerFilters& f);
// The transmit rule drops frames to 192.168.0.101, the receive rule frames from 192.168.0.100,
// each when `drop` is set; without it both only match.
void _DgnGbmSetupCircuitBreaker(PaxAdapterHandle handle, const DgnGbmBreakerFilters& f, bool drop);
void _DgnGbmClearCircuitBreaker(PaxAdapterHandle handle, const DgnGbmBreakerFilters& f);
// MAC id 60 (no slot holds it): two patterns written to every circuit-breaker register and read
// back through the bits each keeps; 0 or "Register test failed" at the first that differs.
PaxStatus _DgnGbmTestCircuitBreakerRegisters(DGN_ADAPTER_NODE* node);
