// The Energy Efficient Ethernet test: with EEE on, the link must rest in low power idle (LPI)
// before traffic, leave it under traffic and rest in it again after.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// What the test's progress callback works on; owned by the test.
struct DGN_EEE_CALLBACK_RECORD {
    DGN_ADAPTER_NODE* Node;
    uint32_t* Cancel;    // the traffic's cancel flag
    PaxStatus* Status;   // the test's status
    uint64_t ElapsedMs;  // traffic time so far, in the callback's steps
    uint8_t Stopped;     // the callback ended the traffic
};

// Slot 99. `link` is a PaxLinkSettings or null (then PHY loopback with EEE auto-negotiation
// forced); `cancel` must not be null, and is 0 again afterwards when the callback ended the
// traffic. Whatever happens, EEE is put back on or off as it was found.
PaxStatus DgnGenericTestEee(DGN_ADAPTER_NODE* node, void* link, uint32_t* cancel);
// Run by the transmit and receive engine every 250 ms of traffic: ends the traffic once the link
// has left LPI, or fails the test after 30 s still in it.
void DgnEeeTestCallback(void* record);
