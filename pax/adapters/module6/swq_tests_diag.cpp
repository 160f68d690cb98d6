// The switch host's tests beside its loopback core: the preconfigured switch loopback, the
// push-mode loopback and the flash test of the bank pointers.
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module6/swq_diag_tests.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kEntry = 0x110000;
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

// The flash bytes of the base module the flash test reads: the bank select and the pointers of
// the active bank, bank A and bank B.
constexpr uint32_t kBankSelect = 11, kActivePointer = 1, kBankAPointer = 21, kBankBPointer = 25;

PaxLinkSettings CurrentLinkSettings(PaxAdapterHandle h) {
    PaxLinkSettings link{};
    link.Size = sizeof link;
    PaxGetLinkSettings(h, &link);
    return link;
}

void ResetLinkWithoutLoopback(PaxAdapterHandle h, PaxLinkSettings* link) {
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, link, &state);
}

}  // namespace

// ---- Preconfigured and push-mode loopbacks ------------------------------------------------------

PaxStatus _DgnSwqPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t /*kind*/,
                                       uint32_t* cancel) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_DgnSwqPerformPreconfiguredLoopbackTest");
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const PaxLinkSettings saved = CurrentLinkSettings(h);
    const DGN_TXRX_PARAMETERS p = _DgnPreconfiguredLoopbackParameters();
    const PaxStatus result = DgnTestLoopback(node, p, nullptr, 0, nullptr, cancel);
    PaxPrintDebugMessage(kLine, "Loopback function returned %08x\n", result);
    _DgnRestoreAfterPreconfiguredLoopback(h, saved);
    return result;
}

PaxStatus _DgnSwqTestPushMode(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    PaxStatus result = PAX_INVALID_PARAMETER;
    if (node != nullptr && node->AdapterHandle != nullptr && cancel != nullptr &&
        __atomic_load_n(cancel, __ATOMIC_ACQUIRE) != 1) {
        const PaxAdapterHandle h = node->AdapterHandle;
        PaxPrintDebugMessage(kLine, "Using generic preconfigured Switch loopback\n");
        DGN_TXRX_PARAMETERS p{};
        p.PacketsToSend = 50000;
        p.PacketSize = 1008;
        p.MinRandomPacketSize = 100;
        p.MaxRandomPacketSize = 1024;
        p.HwStatErrorThreshold = 1;
        p.PacketFormat = 0xFF020001;
        p.PacketVerifyPercentage = 100;
        p.ClearStatsCounts = 1;
        p.StopOnDescWbError = 1;
        p.ConfirmEveryTransmit = 1;
        p.ContinueOnMissingPacket = 1;
        p.GenerateRandomPacketData = 1;
        p.GenerateRandomPayloadData = 1;
        p.GenerateRandomPacketSize = 1;
        p.StopOnHwStatError = 1;
        p.VerifyReceiveData = 1;
        PaxPrintDebugMessage(kLine, "\nPush Mode Switch Loopback Test Beginning\n");
        __atomic_store_n(cancel, 0u, __ATOMIC_RELEASE);
        PaxResetAdapter(h);
        _DgnSelectTestQueue(node, &p, true);
        _DgnSelectTestQueue(node, &p, false);
        node->TestState = DGN_TEST_STATE_RUNNING;
        DgnClearStatistics(node);

        PaxPrintDebugMessage(kEntry, "Entering %s\n", "_DgnSwqTestPushMode");
        PaxClearAdapterStatistics(h);
        const uint32_t mode = PaxGetTxMode(h);
        _PaxSwqSetTxMode(h, PAX_SWQ_TX_MODE_PUSH);
        PaxStartAdapter(h);
        PaxLinkSettings link = CurrentLinkSettings(h);
        link.LoopbackMode = PAX_LOOPBACK_MODE_SWITCH;
        result = _DgnSwqLoopback(node, &p, &link, 0, nullptr, cancel);
        ResetLinkWithoutLoopback(h, &link);
        PaxStopAdapter(h);
        _PaxSwqSetTxMode(h, mode);

        if (result == PAX_SUCCESS && p.VerifyReceiveData) {
            const DGN_ADAPTER_STATISTICS* s = DgnGetAdapterStatistics(node);
            if (s != nullptr && (s->VerifyErrors != 0 || s->DataCrcErrors != 0))
                result = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
        node->TestState = DGN_TEST_STATE_IDLE;
    }
    PaxPrintDebugMessage(kLine, "Push Mode Switch Loopback Test ending returning %08x - %s\n",
                         result, PaxGetStatusCodeText(result));
    return result;
}

// ---- Flash test ---------------------------------------------------------------------------------

PaxStatus _DgnSwqTestFlash(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus failed = _DgnMakeStatus(DGN_FLASH_TEST_FAILED);
    if (PaxValidateEepromChecksum(h) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Flash test failed because checksums were incorrect\n");
        return failed;
    }
    uint8_t select = 0;
    uint32_t active = 0, bankA = 0, bankB = 0;
    PaxReadFlash8(h, kBankSelect, &select);
    PaxReadFlash32(h, kActivePointer, &active);
    PaxReadFlash32(h, kBankAPointer, &bankA);
    PaxReadFlash32(h, kBankBPointer, &bankB);
    const uint32_t expected = (select & 1) != 0 ? bankB : bankA;
    if ((active & 0xFFFFFF) != (expected & 0xFFFFFF)) {
        PaxPrintDebugMessage(kFailure, "Flash test failed because pointers were incorrect\n");
        return failed;
    }
    return PAX_SUCCESS;
}
