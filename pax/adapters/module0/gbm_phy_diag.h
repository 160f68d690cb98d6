// The 1 GbE family's PHY tests (gbm_phy_diag.cpp).
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// The advertisement register after a PHY reset and one written and read back, in up to three
// attempts; the register tests run it on copper ports.
PaxStatus _DgnGbmTestPhyRegisters(DGN_ADAPTER_NODE* node);
// Slot 60: the PHY powered down through the controller (its identifier then reads 0) and up
// again by a reset. Quessel PHY only.
PaxStatus _DgnGbmTestPhyPowerDown(DGN_ADAPTER_NODE* node);
// Slot 61, in two phases: flag 1 prepares (link, energy-detect power-down off), any other flag
// checks that the PHY reports no energy once power-down is enabled again after the cable was
// pulled. Quessel PHY only.
PaxStatus _DgnGbmTestLinkDisconnect(DGN_ADAPTER_NODE* node, uint8_t flag);
