// The 10 GbE family's cable-quality tests (test slot 45): the TDR of the older copper PHY
// (PHY type 2) and the cable diagnostic of the other copper PHYs. Each fills a DgnCableQuality
// record (dgn/src/dgncable.h), which may be null, and the cable quality value.
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnTenxGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
PaxStatus _DgnTenxGetCableQualityAq(DGN_ADAPTER_NODE* node, void* quality, void* record);
