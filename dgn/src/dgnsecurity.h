// The security offload tests: frames sent through the MAC security engine or an IPsec security
// association must come back marked as processed by the engine, with their payload intact; the
// segmentation variant also checks every segment the port cut from a large IPsec frame.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// 100 frames with MAC security on: each must come back marked by the engine and byte for byte
// as it was sent.
PaxStatus _DgnGenericTestLanseal(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint32_t* cancel);
// A table of security associations, then 1500 IPsec frames, each through the next one: each must
// be recognised by the receive engine with its payload intact (an ESP frame may differ only in
// its integrity check value, which the port writes).
PaxStatus _DgnGenericTestIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel);
// 1500 large authenticated frames that the port segments: every segment must be recognised and
// match the segment cut in software.
PaxStatus _DgnGenericTestIpSecWithTso(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      PaxLinkSettings* link, uint32_t* cancel);
// With IPsec enabled on the adapter: makes SA (index mod the SAs in use) the current one and,
// when the parameters ask for IPsec, the packet format an IPsec frame. Always 0.
PaxStatus _DgNsetIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t index);
