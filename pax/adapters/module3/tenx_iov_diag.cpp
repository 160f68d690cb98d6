// The 10 GbE family's PF/VF mailbox test. The word is written on the PF's side and read on the
// VF's: reading it back on the PF's side would only show the PF its own buffer, so a mailbox
// that never reaches the VF would pass.
#include "pax/adapters/module3/tenx_iov_diag.h"

#include "chipcode/tenx/tenx_mbx.h"
#include "dgn/src/dgniov.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_offload.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"

namespace {
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
}  // namespace

PaxStatus _DgnTenxTestIovMailbox(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* virtualFunction,
                                 uint32_t* /*cancel*/) {
    if (node == nullptr || virtualFunction == nullptr) return PAX_INVALID_PARAMETER;
    tenx_hw* hw = _PaxTenxHw(node->AdapterHandle);
    if (hw == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "\n_DgnGbmTestIovMailbox Testing VF Mailbox\n");
    PaxPrintDebugMessage(kLine, " Sending message 0xDEADBEEF from PF to VF0\n");
    uint32_t message = DGN_IOV_MAILBOX_WORD;
    tenx_write_mbx(hw, &message, 1, 0);
    PaxPrintDebugMessage(kLine, " Receiving message on VF\n");
    PaxTenxMailboxMessage received{};
    received.Mailbox = 0;
    received.WordCount = 1;
    const uint32_t word =
        PaxReceiveMailboxMessage(virtualFunction->AdapterHandle, &received) == PAX_SUCCESS
            ? received.Words[0]
            : 0;
    return _DgnJudgeMailboxWord(word);
}
