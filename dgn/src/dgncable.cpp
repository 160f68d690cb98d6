#include "dgn/src/dgncable.h"

#include <cstring>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

DgnCableQuality* _DgnCableRecord(void* record, DgnCableQuality* scratch) {
    std::memset(scratch, 0, sizeof *scratch);
    return record != nullptr ? static_cast<DgnCableQuality*>(record) : scratch;
}

void _DgnCableChannelGood(uint32_t* quality, DgnCableQuality* record) {
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Final Result: Channel Good\n");
    if (quality != nullptr) *quality = DGN_CABLE_QUALITY_GOOD;
    if (record != nullptr) std::memset(record, 0, sizeof *record);
}

void _DgnCableNearestFaultWalk(DgnCableQuality* record, const uint32_t states[4],
                               const uint32_t distances[4], uint32_t* quality, PaxStatus* status) {
    uint32_t faulty = 0;
    for (int p = 0; p < 4; ++p) {
        record->Pairs[p].State = states[p];
        record->Pairs[p].Distance = distances[p];
        if (states[p] == DGN_PAIR_SHORT || states[p] == DGN_PAIR_OPEN) {
            ++faulty;
            // A faulty pair is never a good channel, wherever it lies.
            *quality = DGN_CABLE_QUALITY_FAULT;
            if (distances[p] < record->FaultDistance) {
                record->FaultKind = states[p];
                record->FaultDistance = distances[p];
            }
        } else if (states[p] == DGN_PAIR_INVALID && faulty == 0) {
            record->FaultKind = DGN_CABLE_DIAGNOSTIC_ERROR;
            record->FaultDistance = distances[p];
            *status = _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
            *quality = DGN_CABLE_QUALITY_FAULT;
            ++faulty;
            break;
        }
    }
    record->FaultyPairCount = faulty;
}

uint32_t _DgnM88PairState(uint16_t word) {
    return (word >> 13) & 3u;
}

uint32_t _DgnM88PairDistance(uint16_t word, double offset) {
    const double metres = (word & 0xFF) * 0.8018 - offset;
    return metres < 0 ? 0 : static_cast<uint32_t>(metres);
}

PaxStatus _DgnGbmTdrTest(DGN_ADAPTER_NODE* node, char* text, uint32_t* /*cancel*/) {
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Entering _DgnGbmTdrTest to start TDR\n");
    _DgnClearResultText(text);
    DgnCableQuality record{};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) PaxSleepMilliseconds(1000);
        uint32_t quality = DGN_CABLE_QUALITY_GOOD;
        std::memset(&record, 0, sizeof record);
        if (DgnGetCableQuality(node, &quality, &record) == PAX_SUCCESS && quality != 0)
            return PAX_SUCCESS;
    }
    switch (record.FaultKind) {
        case DGN_CABLE_SHORT:
            _DgnAppendResultText(text, " Cable is SHORT\n");
            break;
        case DGN_CABLE_OPEN:
            _DgnAppendResultText(text, " Cable is OPEN\n");
            break;
        case DGN_CABLE_DIAGNOSTIC_ERROR:
            _DgnAppendResultText(text, " Cable TEST ERROR\n");
            break;
        default:
            _DgnAppendResultText(text, " Cable UNDETERMINED\n");
            break;
    }
    return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
}

namespace {
constexpr uint32_t kVendorDevice = 30;
constexpr uint32_t kDiagnosticStart = 0xC470;
constexpr uint16_t kDiagnosticBusy = 0x10;
constexpr uint32_t kFaultSummary = 0xC800;
constexpr uint16_t kFaultBits = 0x7777;
}  // namespace

bool _DgnReadCableFaultDistances(DGN_ADAPTER_NODE* node, uint32_t distances[4], bool* good) {
    const PaxAdapterHandle h = node->AdapterHandle;
    *good = false;
    PaxResetAdapter(h);
    PaxSleepMilliseconds(50);
    for (int i = 0; i < 4; ++i) distances[i] = 0;
    PaxWritePhyRegister16Ex(h, kVendorDevice, kDiagnosticStart, kDiagnosticBusy);
    PaxSleepMilliseconds(10);
    bool done = false;
    for (int poll = 0; poll < 200 && !done; ++poll) {
        uint16_t value = kDiagnosticBusy;
        PaxReadPhyRegister16Ex(h, kVendorDevice, kDiagnosticStart, &value);
        done = (value & kDiagnosticBusy) == 0;
        if (!done) PaxSleepMilliseconds(100);
    }
    if (!done) {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "TDR function did not complete in 20 sec.\n");
        return false;
    }
    static const char kPairNames[] = "ABCD";
    for (int pair = 0; pair < 4; ++pair) {
        uint16_t value = 0;
        PaxReadPhyRegister16Ex(h, kVendorDevice, static_cast<uint32_t>(0xC801 + 2 * pair), &value);
        distances[3 - pair] = value >> 8;
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Distance for Pair %c worst Reflection - %d meters\n",
                             kPairNames[pair], value >> 8);
    }
    uint16_t summary = 0;
    PaxReadPhyRegister16Ex(h, kVendorDevice, kFaultSummary, &summary);
    if ((summary & kFaultBits) == 0)
        *good = true;
    else
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "TDR results indicate bad cable\n");
    return true;
}

PaxStatus _DgnCableQualityFromFaultDistances(DGN_ADAPTER_NODE* node, uint32_t* quality,
                                             DgnCableQuality* record, bool* evaluated) {
    *evaluated = false;
    record->FaultDistance = 100;
    uint32_t distances[4] = {};
    bool good = false;
    if (!_DgnReadCableFaultDistances(node, distances, &good))
        return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    *evaluated = true;
    if (good) {
        _DgnCableChannelGood(quality, record);
        return PAX_SUCCESS;
    }
    uint16_t summary = 0;
    PaxReadPhyRegister16Ex(node->AdapterHandle, kVendorDevice, kFaultSummary, &summary);
    uint32_t states[4], at[4];
    for (int p = 0; p < 4; ++p) {
        const uint32_t code = (summary >> (4 * p)) & 7u;
        states[p] = code == 4                ? DGN_PAIR_SHORT
                    : code == 7              ? DGN_PAIR_OPEN
                    : code >= 1 && code <= 3 ? DGN_PAIR_INVALID
                                             : DGN_PAIR_GOOD;
        at[p] = states[p] == DGN_PAIR_GOOD ? 0 : distances[p];
    }
    PaxStatus status = PAX_SUCCESS;
    _DgnCableNearestFaultWalk(record, states, at, quality, &status);
    if (record->FaultyPairCount == 0) {
        record->FaultKind = DGN_CABLE_NO_FAULT;
        record->FaultDistance = 0;
        *quality = DGN_CABLE_QUALITY_GOOD;
    }
    return status;
}
