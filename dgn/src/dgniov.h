// The generic virtual-function test (dgniov.cpp): two VFs of the port enabled and opened as
// adapter nodes, a transmit/receive test on each, the family's PF/VF mailbox test with the
// first, and one frame from the first to the second through the port's internal switch.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Slot 68. The VFs are disabled again on every path after they were enabled; their nodes are
// released and their list freed.
PaxStatus _DgnGenericTestIov(DGN_ADAPTER_NODE* node, uint32_t* cancel);
// The family's mailbox test (slot 15) between the PF and a VF: 1 when an argument is missing,
// "Not Implemented" when the slot is empty.
PaxStatus _DgnRunIovMailboxTest(DGN_ADAPTER_NODE* pf, DGN_ADAPTER_NODE* vf, uint32_t* cancel);
// The families' mailbox tests post this word from the PF to VF 0's mailbox.
constexpr uint32_t DGN_IOV_MAILBOX_WORD = 0xDEADBEEF;
// The verdict on the word read back: 0, or "Expected packet was not received" (with its line).
PaxStatus _DgnJudgeMailboxWord(uint32_t word);
// One 1008-byte frame from the first VF to the second VF's address, compared byte for byte.
PaxStatus _DgnTestIovTwoVfTxRx(DGN_ADAPTER_NODE* first, DGN_ADAPTER_NODE* second, uint32_t* cancel,
                               uint32_t unused);
