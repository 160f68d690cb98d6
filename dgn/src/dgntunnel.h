// The tunnelled-frame tests of the ports with virtual functions: NVGRE and VXLAN frames steered by
// the family's cloud filters, and the checksums of their inner frames.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The queue the filtering tests ask the family's cloud filters to steer tunnelled frames to.
constexpr uint8_t DGN_TUNNEL_FILTER_QUEUE = 1;
// The UDP port both VXLAN tests give the adapter for VXLAN.
constexpr uint16_t DGN_VXLAN_TEST_PORT = 1023;

// 500 frames, tunnelled TCP, UDP and SCTP among plain TCP: with the family's cloud filters set
// every tunnelled frame must arrive on the filter's queue and every plain one on queue 0. The
// filters (and, for VXLAN, the UDP tunnel) are taken down again on every path once they were set.
PaxStatus _DgnGenericTestIovNvgreFiltering(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel);
PaxStatus _DgnGenericTestIovVxlanFiltering(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel);

// Two rounds of 100 tunnelled frames built for inner checksum offload: sent with the offloads
// off their inner checksums must be flagged bad on receive (IP and L4), sent with them on the
// adapter must have inserted them (neither flagged).
PaxStatus _DgnGenericTestIovNvgreOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                         PaxLinkSettings* link, uint32_t* cancel);
PaxStatus _DgnGenericTestIovVxlanOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                         PaxLinkSettings* link, uint32_t* cancel);

// Frame i (0 to 99) of an offload round, built into `frame` (DGN_PACKET_BUFFER_SIZE bytes) as the
// round sends it, the adapter's enabled features left as the round sends it with (round 0: none);
// its length. In round 0 the inner IPv4 header checksum and the inner TCP or UDP checksum or SCTP
// CRC are wrong, each of them; in both rounds a VXLAN frame's outer UDP checksum is right.
uint16_t _DgnBuildTunnelOffloadFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                     bool vxlan, uint32_t round, uint32_t i, uint8_t* frame);
