// The 1 GbE family's cable-quality tests (test slot 45) by PHY kind and the TDR tests (slot 83)
// of the m88 PHYs and the 10/100 PHY. Each fills a DgnCableQuality record (dgn/src/dgncable.h)
// and the cable quality value; the record may be null.
#pragma once

#include <cstdint>

#include "dgn/src/dgncable.h"  // the record, and the generic TDR test of slot 83
#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// MAC ids 7, 8, 30 (the virtual cable test) and 67 and above (the internal PHY's cable test).
PaxStatus _DgnM88GetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
// PHY type 5 (MAC id 40: the register-0xB0 TDR, else the page-5 TDR).
PaxStatus _DgnGbm88EC022GetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
// PHY type 8 (the page-5 TDR with its own pair decoding).
PaxStatus _DgnGbmQmGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
// PHY types 10 to 13.
PaxStatus _DgnVzkLsiGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
// PHY type 9.
PaxStatus _DgnVzkAthGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
// PHY type 7 and the 10/100 family; 1 for a null node or quality.
PaxStatus _DgnPalqGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);
// PHY types 4 and 6: the software TDR (gbm_tovin_diag.cpp).
PaxStatus _DgnGbmTovinGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record);

// Slot 83 of MAC ids 7, 8 and 30: the virtual cable test; "Cable was not found" when a pair is
// faulty, "Operator termination" when cancelled with a valid cable.
PaxStatus _DgnM88TdrTest(DGN_ADAPTER_NODE* node, char* text, uint32_t* cancel);
// Slot 83 of PHY type 7 and the 10/100 family.
PaxStatus _DgnPalqTestTdr(DGN_ADAPTER_NODE* node, char* text, uint32_t* cancel);
