// The checksum offload tests: the transmit side must insert the IPv4 header, TCP and UDP
// checksums, the receive side must tell good IPv4 header checksums from bad ones in its
// descriptors.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// A pass each for the IPv4 header, TCP and UDP checksums: frames sent without the checksum must
// come back with the right one in place and no checksum error in their receive status.
PaxStatus _DgnGenericTestTxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel);
// A pass of frames with good IPv4 header checksums, then one with corrupted ones; the family's
// descriptor check (slot 13) judges each frame.
PaxStatus _DgnGenericTestRxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel);
// For a family's descriptor check (slot 13): the next frame on the current receive queue with
// its receive descriptor (the family's size, at most 32 bytes) in `descriptor`. 0 when a frame
// addressed to the adapter came; "Expected packet was not received" when none came in time or it
// was another's; else the read's failure.
PaxStatus _DgnReceiveChecksumTestFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       uint8_t descriptor[32]);
