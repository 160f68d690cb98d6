// The 10/100 family's loopback tests: the loopback core (one lock-step pass to the adapter's own
// address), its MAC and PHY forms, the external loopback at 10 and 100 Mbit/s through a plug in
// the port, and the preconfigured loopback.
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module1/fqm_diag.h"
#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kExternalAttempts = 3;
constexpr uint32_t kLinkWaitMs = 0;  // the framework's own wait
constexpr uint32_t kForcedAny = 0x8000;

bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

PaxLinkSettings CurrentLinkSettings(PaxAdapterHandle h) {
    PaxLinkSettings link{};
    link.Size = sizeof link;
    PaxGetLinkSettings(h, &link);
    return link;
}

PaxStatus LoopbackIn(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                     uint16_t length, void* buffer, uint32_t* cancel, uint32_t mode) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    PaxLinkSettings current{};
    if (link == nullptr) {
        current = CurrentLinkSettings(h);
        link = &current;
    }
    link->LoopbackMode = mode;
    if (mode == PAX_LOOPBACK_MODE_PHY) link->ForcedSpeedDuplex = kForcedAny;
    const PaxStatus result = _DgnFqmLoopback(node, params, link, length, buffer, cancel);
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, link, &state);
    PaxStopAdapter(h);
    return result;
}

}  // namespace

PaxStatus _DgnFqmLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr || params == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    _PaxFqmReadAdapterMacAddress(h, node->MacAddress);
    PaxLinkState state{};
    state.Size = sizeof state;
    _PaxFqmResetLink(h, link, &state);
    DgnClearStatistics(node);
    if (state.LoopbackMode != link->LoopbackMode) {
        PaxPrintDebugMessage(kFailure,
                             "_DgnFqmLoopback: Loopback Mode in LinkSettings and LinkState is "
                             "different\n");
        return _DgnMakeStatus(DGN_LOOPBACK_FAILED);
    }
    return _DgnLockStepWithUnits(node, params, length, buffer, cancel, "_DgnFqmLoopback");
}

PaxStatus _DgnFqmTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel) {
    PaxPrintDebugMessage(kLine, "_DgnFqmTestMacLoopback - ENTRY\n");
    return LoopbackIn(node, params, link, length, buffer, cancel, PAX_LOOPBACK_MODE_MAC);
}

PaxStatus _DgnFqmTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel) {
    return LoopbackIn(node, params, link, length, buffer, cancel, PAX_LOOPBACK_MODE_PHY);
}

// ---- External loopback --------------------------------------------------------------------------

PaxStatus _DgnFqmExternalLoopbackRun(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                     PaxLinkSettings* link, uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnClearStatistics(node);
    PaxStartAdapter(h);
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxGetLinkState(h, &state);
    PaxLinkSettings current{};
    if (link == nullptr) {
        current = CurrentLinkSettings(h);
        current.LoopbackMode = PAX_LOOPBACK_MODE_EXTERNAL;
        current.ForcedSpeedDuplex = kForcedAny;
        link = &current;
    }
    link->WaitForLink = 1;
    link->AutoNegEnabled = 0;
    const PaxStatus result = _DgnFqmLoopback(node, params, link, 0, nullptr, cancel);
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    link->AutoNegEnabled = 1;
    PaxResetLink(h, link, &state);
    return result;
}

PaxStatus _DgnFqmPerformExternalLoopback(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                         char* text, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    // A port that never shows a link is reported so.
    PaxStatus result = cancel == nullptr ? PAX_INVALID_PARAMETER : PAX_ADAPTER_NO_LINK;
    for (uint32_t attempt = 0; attempt < kExternalAttempts; ++attempt) {
        if (cancel == nullptr || Cancelled(cancel)) break;
        DGN_TXRX_PARAMETERS p{};
        p.PacketsToSend = p.PacketsToReceive = count;
        p.PacketSize = 1008;
        p.PacketFormat = 0xFF020000;
        p.ClearStatsCounts = 1;
        p.VerifyReceiveData = 1;
        const PaxStatus reset = PaxResetAdapter(h);
        if (reset != PAX_SUCCESS) {
            result = _DgnMakeStatus(DGN_ADAPTER_NOT_READY);
            PaxPrintDebugMessage(
                kFailure, "_DgnFqmPerformExternalLoopback: PaxResetAdapter Failed %x\n", reset);
        } else {
            if (!_DgnPollForLink(node, cancel, kLinkWaitMs, false)) break;
            // The run restores these settings with autonegotiation on: they keep what the port
            // advertises, or the next speed (and the user) would find no link afterwards.
            PaxLinkSettings plug = CurrentLinkSettings(h);
            plug.LoopbackMode = PAX_LOOPBACK_MODE_EXTERNAL;
            plug.ForcedSpeedDuplex = mbps == 10 ? PAX_LINK_10_FULL : PAX_LINK_100_FULL;
            result = _DgnFqmExternalLoopbackRun(node, &p, &plug, cancel);
        }
        if (result == PAX_SUCCESS || result == PAX_ADAPTER_NO_LINK) break;
    }
    if (Cancelled(cancel)) {
        result = _DgnMakeStatus(DGN_OPERATOR_TERMINATION);
        _DgnAppendResultText(text, "External Loopback Test cancelled by user during %dMbps test.\n",
                             static_cast<int>(mbps));
        PaxPrintDebugMessage(kLine, "ExternalLoopback @ %dMbps cancelled by user.\n",
                             static_cast<int>(mbps));
    } else if (result != PAX_SUCCESS) {
        _DgnAppendResultText(text, "External Loopback Test failed loopback at %dMbps.\n",
                             static_cast<int>(mbps));
        PaxPrintDebugMessage(kFailure, "ExternalLoopback - %dMbps loopback failed. %08X\n",
                             static_cast<int>(mbps), result);
    }
    return result;
}

PaxStatus _DgnFqmTestExternalLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel) {
    const PaxStatus failed = _DgnMakeStatus(DGN_LOOPBACK_FAILED);
    if (counts == nullptr) return failed;
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t n[2];
    std::memcpy(n, counts, sizeof n);
    if (n[0] == 0 && n[1] == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE | PAX_DEBUG_SDK_FUNCTION,
                             "Incorrect number of packets set for all supported speeds");
        return PAX_INVALID_PARAMETER;
    }
    _DgnClearResultText(text);
    PaxStatus result = PAX_SUCCESS;
    if (n[0] != 0) {
        result = _DgnFqmPerformExternalLoopback(node, 10, n[0], text, cancel);
        if (result != PAX_SUCCESS) return result;
    }
    if (n[1] != 0) {
        result = _DgnFqmPerformExternalLoopback(node, 100, n[1], text, cancel);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Extlb returns %08x\n", result);
            return result;
        }
    }
    PaxPrintDebugMessage(kLine, "ExternalLoopback test - successful.\n");
    return result;
}

// ---- Preconfigured loopback ---------------------------------------------------------------------

PaxStatus _DgnFqmPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t kind,
                                           uint32_t* cancel) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "_DgnFqmPreconfiguredLoopbackTest\n");
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = 10000;
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 100;
    p.MaxRandomPacketSize = 1510;
    p.HwStatErrorThreshold = 1;
    p.DiagTestMaxMissingPackets = 10;
    p.PacketFormat = 0xFF020001;
    p.PacketVerifyPercentage = 100;
    p.ClearStatsCounts = p.StopOnDescWbError = p.ConfirmEveryTransmit = 1;
    p.ContinueOnMissingPacket = 1;
    p.GenerateRandomPacketData = p.GenerateRandomPayloadData = p.GenerateRandomPacketSize = 1;
    p.StopOnHwStatError = p.VerifyReceiveData = 1;
    uint32_t phy = 0;
    PaxGetPhyId(node->AdapterHandle, &phy);
    if (phy == PAX_FQM_SPECIAL_PHY_A || phy == PAX_FQM_SPECIAL_PHY_B) kind = 0;
    return kind == 1 ? DgnTestPhyLoopback(node, p, nullptr, 0, nullptr, cancel)
                     : DgnTestMacLoopback(node, p, nullptr, 0, nullptr, cancel);
}
