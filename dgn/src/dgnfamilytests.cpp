// The pieces of the families' test files that are the same in every family.
#include "dgn/src/dgnfamilytests.h"

#include <cstdio>
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kAttempts = 5;
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool Cancelled(const uint32_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

}  // namespace

PaxStatus DgnTestTypeList::Finish(uint32_t* count) const {
    const bool fits = Count <= Capacity;
    *count = Count;
    return fits ? PAX_SUCCESS : PAX_NOT_ENOUGH_SPACE;
}

void _DgnClearResultText(char* text) {
    if (text != nullptr) text[0] = 0;
}

void _DgnAppendResultText(char* text, const char* format, ...) {
    if (text == nullptr) return;
    const size_t used = strnlen(text, DGN_RESULT_TEXT_SIZE - 1);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + used, DGN_RESULT_TEXT_SIZE - used, format, arguments);
    va_end(arguments);
}

PaxStatus _DgnLockStepWithUnits(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                uint16_t length, void* buffer, uint32_t* cancel, const char* who) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    const PaxStatus result = _DgnGenericTestTransmitAndReceiveLockStep(
        node, params, node->MacAddress, length, buffer, cancel);
    PaxSleepMilliseconds(5);
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    if (result != PAX_SUCCESS) return result;
    if (node->Statistics.PacketsSent == 0) {
        PaxPrintDebugMessage(kFailure, "%s: Zero packets sent\n", who);
        return _DgnMakeStatus(DGN_NO_PACKETS_TRANSFERRED);
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnLoopbackInMode(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel,
                             uint32_t mode, DgnFuncLoopbackFn core) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxClearAdapterStatistics(h);
    PaxStartAdapter(h);
    PaxLinkSettings local{};
    if (link == nullptr) {
        local.Size = sizeof local;
        PaxGetLinkSettings(h, &local);
        link = &local;
    }
    link->LoopbackMode = mode;
    const PaxStatus status = core(node, params, link, length, buffer, cancel);
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, link, &state);
    PaxStopAdapter(h);
    return status;
}

bool _DgnHardwareErrorsAbove(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS* params,
                             const char* line) {
    const uint32_t errors = PaxGetHwStatFailures(node->AdapterHandle);
    PaxPrintDebugMessage(kLine, "Errors: %d\n", static_cast<int>(errors));
    if (errors <= params->HwStatErrorThreshold) return false;
    PaxPrintDebugMessage(kFailure, "%s", line);
    return true;
}

PaxStatus _DgnExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, const DGN_EXTERNAL_SPEED& speed,
                                      uint32_t count, char* text, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Performing Ext. Loopback @ %dMbps ...\n",
                         static_cast<int>(speed.Mbps));
    uint32_t local = 0;
    if (cancel == nullptr) cancel = &local;
    PaxLinkSettings saved{};
    saved.Size = sizeof saved;
    PaxGetLinkSettings(h, &saved);
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = p.PacketsToReceive = count;
    p.PacketSize = 1008;
    p.ClearStatsCounts = p.VerifyReceiveData = p.ConfirmEveryTransmit = 1;
    p.PacketFormat = speed.PacketFormat;
    p.AcceptBroadcastPackets = speed.Broadcast;
    p.IgnoreLinkStatus = speed.IgnoreLinkStatus;
    const uint8_t* destination = speed.Broadcast ? kBroadcast : node->MacAddress;
    DgnClearStatistics(node);
    PaxStatus result = PAX_SUCCESS;
    for (uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        PaxResetAdapter(h);
        PaxLinkSettings plug{};
        plug.Size = sizeof plug;
        plug.AutoNegEnabled = 1;
        if (speed.Advertise)
            plug.AutoNegAdvertisedSpeedDuplex = speed.SpeedBits;
        else
            plug.ForcedSpeedDuplex = speed.SpeedBits;
        plug.LoopbackMode = PAX_LOOPBACK_MODE_EXTERNAL;
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, &plug, &state);
        PaxSetTransmitUnit(h, true);
        PaxSetReceiveUnit(h, true);
        result = _DgnGenericTestTransmitAndReceiveLockStepWithMngTolerance(node, &p, destination, 0,
                                                                           nullptr, cancel);
        if (result != DGN_EXPECTED_PACKET_NOT_RECEIVED && result != PAX_ADAPTER_NO_LINK) break;
        PaxPrintDebugMessage(kLine,
                             "_DgnGenericTestTransmitAndReceiveLockStep returns 0x%08x, attempt "
                             "%d of 5\n",
                             result, static_cast<int>(attempt));
    }
    const DGN_ADAPTER_STATISTICS& s = node->Statistics;
    if (result == PAX_SUCCESS) {
        if (!Cancelled(cancel) && s.VerifyErrors == 0 && s.VerifySuccesses != 0)
            PaxPrintDebugMessage(kLine,
                                 "External Loopback success - %d data verify failure, %d data "
                                 "successes\n",
                                 static_cast<int>(s.VerifyErrors),
                                 static_cast<int>(s.VerifySuccesses));
        else if (!Cancelled(cancel))
            result = _DgnMakeStatus(DGN_EXTERNAL_LOOPBACK_FAILED);
    }
    saved.LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, &saved, &state);
    PaxStopAdapter(h);
    if (Cancelled(cancel)) {
        result = _DgnMakeStatus(DGN_OPERATOR_TERMINATION);
        _DgnAppendResultText(text, "External Loopback Test cancelled by user during %dMbps test.\n",
                             static_cast<int>(speed.Mbps));
        PaxPrintDebugMessage(kLine, "ExternalLoopback @ %dMbps cancelled by user.\n",
                             static_cast<int>(speed.Mbps));
    } else if (result != PAX_SUCCESS) {
        _DgnAppendResultText(text, "External Loopback Test failed loopback at %dMbps.\n",
                             static_cast<int>(speed.Mbps));
        PaxPrintDebugMessage(kFailure, "ExternalLoopback - %dMbps loopback failed. %08X\n",
                             static_cast<int>(speed.Mbps), result);
    }
    return result;
}

DGN_TXRX_PARAMETERS _DgnPreconfiguredLoopbackParameters() {
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = 50000;
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 64;
    p.MaxRandomPacketSize = 4096;
    p.HwStatErrorThreshold = 1;
    p.DiagTestMaxMissingPackets = 10;
    p.PacketFormat = 0xFF020001;
    p.PacketVerifyPercentage = 100;
    p.ClearStatsCounts = p.StopOnDescWbError = p.ConfirmEveryTransmit = 1;
    p.GenerateRandomPacketData = p.GenerateRandomPayloadData = p.GenerateRandomPacketSize = 1;
    p.StopOnHwStatError = p.VerifyReceiveData = 1;
    return p;
}

PaxStatus _DgnRunPreconfiguredLoopback(DGN_ADAPTER_NODE* node, const DGN_TXRX_PARAMETERS& p,
                                       uint8_t phy, bool transceiver, uint32_t* cancel) {
    PaxStatus result;
    if (transceiver) {
        PaxPrintDebugMessage(kLine, "Running Transceiver loopback\n");
        result = DgnTestTcvrLoopback(node, p, nullptr, 0, nullptr, cancel);
    } else if (phy == 1) {
        PaxPrintDebugMessage(kLine, "Running PHY loopback\n");
        result = DgnTestPhyLoopback(node, p, nullptr, 0, nullptr, cancel);
    } else {
        PaxPrintDebugMessage(kLine, "Running MAC loopback\n");
        result = DgnTestMacLoopback(node, p, nullptr, 0, nullptr, cancel);
    }
    PaxPrintDebugMessage(kLine, "Loopback function returned %08x\n", result);
    return result;
}

void _DgnRestoreAfterPreconfiguredLoopback(PaxAdapterHandle handle, PaxLinkSettings saved) {
    PaxSetResetDelay(handle, 0);
    saved.LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(handle, &saved, &state);
    PaxStopAdapter(handle);
}

PaxStatus _DgnRetryingLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint16_t length, void* buffer,
                               uint32_t* cancel, const DGN_RETRYING_LOOPBACK& family) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t retryLimit = static_cast<uint32_t>(params->PacketsToSend / 5000);
    if (retryLimit < 4) retryLimit = 3;
    if (params->GenerateRandomPacketData || params->GenerateRandomPayloadData)
        _DgnShuffleByteTable(node, 0);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxLinkSettings current{};
    if (link == nullptr) {
        current.Size = sizeof current;
        PaxGetLinkSettings(h, &current);
        link = &current;
    }
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, link, &state);
    if (params->ClearStatsCounts) DgnClearStatistics(node);
    if (state.LoopbackMode != link->LoopbackMode) {
        PaxPrintDebugMessage(kFailure,
                             "Failing loopbackmode because loopback state could not be "
                             "established\n");
        return _DgnMakeStatus(DGN_LOOPBACK_MODE_ERROR);
    }
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    const uint8_t* destination =
        family.Destination != nullptr ? family.Destination : node->MacAddress;
    // Frames the core sends to the broadcast address are its own: it takes them back whatever
    // the caller's record says of broadcasts, or a sound adapter would fail every frame.
    const uint8_t acceptBroadcasts = params->AcceptBroadcastPackets;
    if (std::memcmp(destination, kBroadcast, sizeof kBroadcast) == 0)
        params->AcceptBroadcastPackets = 1;
    DGN_ADAPTER_STATISTICS& stats = node->Statistics;
    PaxStatus result = PAX_SUCCESS;
    uint32_t retries = 0;
    char line[160];
    bool first = family.AtLeastOneRound;
    while (first || stats.PacketsSent < params->PacketsToSend) {
        first = false;
        const uint64_t before = stats.PacketsSent;
        result = _DgnGenericTestTransmitAndReceiveLockStep(node, params, destination, length,
                                                           buffer, cancel);
        if (result != DGN_EXPECTED_PACKET_NOT_RECEIVED || Cancelled(cancel)) break;
        if (stats.PacketsSent - before < 2 ||
            (!params->ContinueOnMissingPacket && retries > retryLimit))
            break;
        std::snprintf(line, sizeof line,
                      "%s returning error due to HW errors (CRC or Alignment errors)\n",
                      family.Name);
        if (params->StopOnHwStatError && _DgnHardwareErrorsAbove(node, params, line)) break;
        PaxPrintDebugMessage(kLine, "%s resetting and continuing. Packets Sent: %d\n", family.Name,
                             static_cast<int>(stats.PacketsSent));
        _DgnStartAdapterForTest(node, params, link, 1);
        // The frames lost are sent again.
        stats.PacketsSent = stats.PacketsReceived;
        if (++retries > retryLimit) {
            PaxPrintDebugMessage(kFailure,
                                 "%s - too many times a packet was expected and not received.\n",
                                 family.Name);
            break;
        }
    }
    params->AcceptBroadcastPackets = acceptBroadcasts;
    PaxSleepMilliseconds(5);
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    if (node->FamilyScratch != nullptr)
        PaxGetAdapterStatistics(h, node->FamilyScratch, family.StatisticsSize);
    if (result != PAX_SUCCESS) return result;
    if (stats.PacketsSent == 0) {
        PaxPrintDebugMessage(kFailure, "%s: Zero packets sent\n", family.Name);
        return _DgnMakeStatus(DGN_NO_PACKETS_TRANSFERRED);
    }
    return PAX_SUCCESS;
}
