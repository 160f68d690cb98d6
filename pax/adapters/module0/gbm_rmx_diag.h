// The 1 GbE family's tests of the management engine (gbm_rmx_diag.cpp).
#pragma once

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Slot 46: the null host-interface command, where the host interface is enabled.
PaxStatus _DgnGbmTestFirmwareInterface(DGN_ADAPTER_NODE* node);
// Slot 47 (test type 16): the engine is there, answers the null command, and its built-in self
// test reports the good result word.
PaxStatus _DgnGbmTestRmx(DGN_ADAPTER_NODE* node);
// Slot 48: the self-diagnostic's verdict as a state (0 not implemented, 1 pass, 2 fail), a
// detail code (the DGN_RMX_* codes of dgnentry.h or the self-test result word) and the firmware
// state.
PaxStatus _DgnGbmGetRmxStatus(DGN_ADAPTER_NODE* node, uint32_t* state, uint32_t* code,
                              uint32_t* firmwareState);
// The engine's self test: its result word, left unwritten when the engine never reports one.
PaxStatus _DgnGbmRunRmxSelfTest(DGN_ADAPTER_NODE* node, uint32_t* result);
PaxStatus _DgnGbmGetRmxFirmwareState(DGN_ADAPTER_NODE* node, uint32_t* state);
