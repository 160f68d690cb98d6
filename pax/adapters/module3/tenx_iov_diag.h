// The 10 GbE family's PF/VF mailbox test (tenx_iov_diag.cpp).
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// DgnFuncIovMailbox: the PF posts one word to VF 0's mailbox and the VF node (VF 0 of the PF) must
// read it from its own side. 0, or "Expected packet was not received" whatever went wrong; a
// missing node is refused.
PaxStatus _DgnTenxTestIovMailbox(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* virtualFunction,
                                 uint32_t* cancel);
