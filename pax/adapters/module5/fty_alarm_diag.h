// The 40 GbE family's PHY temperature alarm test (fty_alarm_diag.cpp).
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Slot 98: the PHY's temperature threshold set 10 degrees below its temperature must raise the
// alarm once (it clears when read) and, put back, leave it quiet. The threshold is put back
// whatever the outcome.
PaxStatus _DgnFtyTestHwAlarms(DGN_ADAPTER_NODE* node);
