// The receive classification tests: which frames the address filters let in, and on which
// receive queue the five-tuple filters, the Steerwell (perfect-match flow) filters and
// receive-side scaling place each frame.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Two passes, unicast then multicast: six addresses in the MAC filters must let their frames
// in, a seventh address must be refused until promiscuous mode takes it. Every frame is judged:
// each must arrive in the order sent and be the one sent to its address.
PaxStatus _DgnGenericTestRxFilters(DGN_ADAPTER_NODE* node, uint32_t* cancel);

// One row of the RSS known answers: a frame's addresses (an IPv4 address in the last 4 bytes of
// each 16), its TCP ports, and the hash and RSS type the adapter must report for it under the
// RSS key the families program (1 IPv4 with TCP, 2 IPv4, 3 IPv6 with TCP, 5 IPv6).
#pragma pack(push, 1)
struct DGN_RSS_VERIFICATION_ROW {
    uint8_t Source[16];
    uint8_t Destination[16];
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint32_t Hash;
    uint32_t Type;
};
#pragma pack(pop)
static_assert(sizeof(DGN_RSS_VERIFICATION_ROW) == 44);
constexpr uint32_t DGN_RSS_VERIFICATION_ROWS = 88;
// The 88 rows, for _DgnBuildRssTestPacket and the tests that judge its frames.
const DGN_RSS_VERIFICATION_ROW* _DgnGetRssVerificationTable();
// The Toeplitz hash of `input` under a 40-byte key, as the adapters compute RSS hashes.
uint32_t _DgnToeplitzHash(const uint8_t key[40], const uint8_t* input, uint32_t length);

// Frames of the known-answer rows on every RSS queue: each must arrive on the queue the
// redirection table gives its hash, with the row's hash and RSS type in its write-back.
PaxStatus _DgnGenericTestRssOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint32_t* cancel);

// Two frames a five-tuple filter: the filter's own, which must reach the filter's queue, and
// a spare tuple no filter names exactly, which must reach the queue the queue table gives it.
// The family's set-up (slot 17) fills the filters. Every frame's receive status counts.
PaxStatus _DgnGenericTestFiveTupleFilters(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                          PaxLinkSettings* link, uint32_t* cancel);

// Fills every Steerwell (perfect-match flow) filter of the configuration (its table holds the
// filter count of entries): filter n matches a TCP or UDP frame of its own addresses and ports
// and names queue n + 1 of the receive queues. Stores it with the spare tuples.
PaxStatus _DgnSetupSteerwellFilters(DGN_ADAPTER_NODE* node, PaxSteerwellConfiguration* config);

// Two rounds of Steerwell frames: in the first each filter's own frame, which must reach the
// filter's queue; in the second also a spare tuple after each, which no filter matches and
// must reach the second-frame queue. A frame that does not arrive where expected fails.
PaxStatus _DgnGenericTestSteerwell(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel);
