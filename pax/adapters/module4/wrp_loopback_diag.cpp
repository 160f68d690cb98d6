// The iWARP cluster adapter's loopback tests: the loopback core (lock-step rounds to the
// broadcast address, sending lost frames again), the PHY loopback that resets the adapter and
// tries again while frames go missing, and the preconfigured loopback.
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module4/wrp_diag.h"
#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kPhyAttempts = 5;
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

PaxLinkSettings CurrentLinkSettings(PaxAdapterHandle h) {
    PaxLinkSettings link{};
    link.Size = sizeof link;
    PaxGetLinkSettings(h, &link);
    return link;
}

}  // namespace

PaxStatus _DgnWrpLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel) {
    return _DgnRetryingLoopback(node, params, link, length, buffer, cancel,
                                {"_DgnWrpLoopback", kBroadcast, DGN_WRP_SCRATCH_SIZE, true});
}

PaxStatus _DgnWrpTestLoopbackWithRetry(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       PaxLinkSettings* link, uint16_t length, void* buffer,
                                       uint32_t* cancel, uint32_t mode) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxLinkSettings current{};
    PaxStatus result = PAX_SUCCESS;
    for (uint32_t attempt = 0; attempt < kPhyAttempts; ++attempt) {
        PaxClearAdapterStatistics(h);
        if (link == nullptr) {
            current = CurrentLinkSettings(h);
            link = &current;
        }
        link->LoopbackMode = mode;
        result = _DgnWrpLoopback(node, params, link, length, buffer, cancel);
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, link, &state);
        PaxStopAdapter(h);
        if (result != _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED)) break;
        PaxResetAdapter(h);
    }
    return result;
}

PaxStatus _DgnWrpTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel) {
    return _DgnWrpTestLoopbackWithRetry(node, params, link, length, buffer, cancel,
                                        PAX_LOOPBACK_MODE_PHY);
}

PaxStatus _DgnWrpPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxLinkSettings saved = CurrentLinkSettings(h);
    PaxPrintDebugMessage(kLine, "_DgnWrpPreconfiguredLoopbackTest\n");
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = 50000;
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 64;
    p.MaxRandomPacketSize = 1024;
    p.HwStatErrorThreshold = 1;
    p.DiagTestMaxMissingPackets = 10;
    p.PacketFormat = 0xFF020001;
    p.PacketVerifyPercentage = 100;
    p.ClearStatsCounts = 1;
    p.StopOnDescWbError = 1;
    p.ConfirmEveryTransmit = 1;
    p.AcceptBroadcastPackets = 1;
    p.GenerateRandomPacketData = 1;
    p.GenerateRandomPayloadData = 1;
    p.GenerateRandomPacketSize = 1;
    p.StopOnHwStatError = 1;
    p.VerifyReceiveData = 1;
    const PaxStatus result =
        _DgnRunPreconfiguredLoopback(node, p, kind == 1 ? 1 : 0, false, cancel);
    saved.LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, &saved, &state);
    PaxStopAdapter(h);
    return result;
}
