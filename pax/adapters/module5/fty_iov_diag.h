// The 40 GbE family's virtual-function tests (fty_iov_diag.cpp): the PF/VF mailbox, run by the
// IOV test of slot 68, and a VF-to-VF traffic test through the port's internal switch.
#pragma once

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Slot 68: the mailbox test's status (the cancel flag is passed on, not read).
PaxStatus _DgnFtyTestIov(DGN_ADAPTER_NODE* node, uint32_t* cancel);
// A 10-byte message from VF 0 to the PF and back; 0 or "IOV test failed". The virtual adapter
// it creates is released on every path.
PaxStatus _DgnFtyTestIovMailbox(DGN_ADAPTER_NODE* node, uint32_t* cancel);
// Eight frames from VF 1's transmit queue to VF 2's receive queue in MAC loopback.
PaxStatus _DgnFtyTestVfToVfCommunication(DGN_ADAPTER_NODE* node);
