// The offload tests that work on flows rather than single frames: receive segment coalescing
// (three TCP flows cut into interleaved segments must come back coalesced, each as the frame it
// was cut from) and FCoE (frames sent without their FC CRC must come back with it, on the receive
// queue the FCoE redirection picks from the exchange id).
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Three flows' segments sent interleaved; every frame that comes back must be marked coalesced
// and match one flow's large frame. The first failure is the result.
PaxStatus _DgnGenericTestRsc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             PaxLinkSettings* link, uint32_t* cancel);
// 1000 FCoE frames of each kind, each to receive queue (n mod 7) by its exchange id; each must
// carry the FC CRC the port inserted.
PaxStatus _DgnGenericTestFcoeTxRxFeatures(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                          PaxLinkSettings* link, uint32_t* cancel);

// The FC CRC check of an FCoE frame sent as its first `length` bytes and received in `received`:
// the four bytes at `length` must be `expected`, most significant first. 0, or "Packet failed
// validation" with each byte traced after `line`.
PaxStatus _DgnCheckFcoeCrc(const uint8_t* received, uint32_t length, uint32_t expected,
                           const char* line);
// Puts an FCoE header of the kind on the node's fresh header stack that asks for no FC CRC,
// with the exchange-context bit of F_CTL set (responder) or clear, and `selector` ORed into the
// OX_ID (or the RX_ID): the record, or null when none could be added.
DGN_PACKET_HEADER* _DgnSetupFcoeTestHeader(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           uint32_t type, bool responder, uint16_t selector,
                                           bool intoRxId);
