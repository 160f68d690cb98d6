// The 40 GbE family's cable-quality test (test slot 45) of the ports with a copper PHY; fills a
// DgnCableQuality record (dgn/src/dgncable.h), which may be null, and the quality value.
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnFtyGetCableQualityAq(DGN_ADAPTER_NODE* node, void* quality, void* record);
