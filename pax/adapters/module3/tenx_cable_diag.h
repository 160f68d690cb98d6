// The 10 GbE family's cable-quality tests (DgnFuncGetCableQuality): the TDR of the older copper PHY
// (PHY type 2) and the cable diagnostic of the other copper PHYs. Each fills a DgnCableQuality
// record (dgn/src/dgncable.h), which may be null, and the cable quality value.
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnTenxGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
PaxStatus _DgnTenxGetCableQualityAq(DGN_ADAPTER_NODE* node, void* quality, void* record);
// The other ports with a serial physical layer: the link's signal quality graded 0 to 5; the
// record (which may be null) gets the serial-link kind.
PaxStatus _DgnTenxGetCableQualitySerialLink(DGN_ADAPTER_NODE* node, void* quality, void* record);
// The grade of a signal quality in dB on a port of these supported physical layers: 5 above the
// first threshold, 4 above the second ... 0 above none; a port of none of the graded layers
// leaves the quality as it is.
void _DgnTenxGradeSerialLink(double decibels, uint32_t layers, uint32_t* quality);
