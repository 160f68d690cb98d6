// The 40 GbE family's protocol-engine tests: the engine's bring-up with an ARP entry added and
// removed (test slot 100), and the iWARP loopback of two connections on the port (slot 101).
// Both fail with DGN_PAX_COULD_NOT_INITIALIZE and leave the engine released.
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnFtyPreconfiguredPeBasicTest(DGN_ADAPTER_NODE* node);
PaxStatus _DgnFtyPreconfiguredIwarpLoopbackTest(DGN_ADAPTER_NODE* node);
