// The 10 GbE family's hardware-health and memory tests: the onboard fan and overheat checks,
// the packet-buffer tests (the generic pattern test, memory shorts and the ECC switch), the DMA
// coalescing transmit test and the family's time-sync test.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// DgnFuncTestFan: the fan of the copper tarka board; "Not Implemented" on every other port.
PaxStatus _DgnTenxTestFan(DGN_ADAPTER_NODE* node);
// DgnFuncTestOverheat: by the port's PHY; "Not Implemented" where no sensor is known.
PaxStatus _DgnTenxTestOverheat(DGN_ADAPTER_NODE* node);
// DgnFuncTestFifo: the generic pattern test, then memory shorts, then ECC, each while the last
// passed.
PaxStatus _DgnTenxTestFifo(DGN_ADAPTER_NODE* node, uint32_t* cancel);
// DgnFuncTestFifoShorts and DgnFuncTestFifoEcc: each stops at the first bad dword and traces it.
PaxStatus _DgnTenxTestFifoShorts(DGN_ADAPTER_NODE* node, uint32_t* result);
PaxStatus _DgnTenxTestFifoEcc(DGN_ADAPTER_NODE* node, uint32_t* result);
// DgnFuncTestDmac: 100 frames in MAC loopback with coalescing on, paced by its watchdog; the
// coalescing register is put back afterwards.
PaxStatus _DgnTenxTestDmac(DGN_ADAPTER_NODE* node);
// DgnFuncTestTimeSync: the generic time-sync test in the family's loopback (the caller's link
// settings when given).
PaxStatus _DgnTenxTestTimeSync(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel);
