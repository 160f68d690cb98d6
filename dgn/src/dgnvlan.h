// The VLAN tests: tag insertion, stripping and filtering in loopback, and the per-frame helpers
// the lock-step engines call when a record asks for VLAN stripping or filtering.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The loopback with a tagged frame for every accepted VLAN ID, then one frame for every ID the
// filter refuses, none of which may come back.
PaxStatus _DgnGenericTestVlan(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint32_t* cancel);
// Ten plain frames sent with a tag that the receive side must strip and report.
PaxStatus _DgnGenericTestVlanStripping(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       PaxLinkSettings* link, uint32_t* cancel);

// Before each frame: the next VLAN ID (the next accepted one with filtering on), put with the
// insert bit (0x4) into the transmit option word. Nothing changes with both options off.
PaxStatus _DgnSetNextVlanTag(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* flags,
                             uint16_t* vlanId);
// After each receive: a refused ID must not arrive (its absence passes), an accepted one must
// come back with its tag stripped into bits 16-31 of the receive status word.
PaxStatus _DgnCheckReceivedVlanTag(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   uint32_t flags, uint32_t descriptorStatus, uint16_t vlanId,
                                   PaxStatus receive);
