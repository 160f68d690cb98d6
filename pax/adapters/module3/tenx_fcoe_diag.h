// The 10 GbE family's FCoE transmit CRC test (DgnFuncTestFcoeCrcOffload): FCoE frames sent without
// their FC CRC must come back on receive queue 0 with the CRC the port inserted.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

PaxStatus _DgnTenxTestFcoeCrc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint32_t* cancel);
