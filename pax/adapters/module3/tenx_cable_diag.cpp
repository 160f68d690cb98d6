// The 10 GbE copper cable tests. The PHY is reset after an evaluated measurement (not after one
// that failed), since the measurement leaves it out of its link set-up.
#include "pax/adapters/module3/tenx_cable_diag.h"

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "dgn/src/dgncable.h"
#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kVendor = 30;

uint16_t ReadVendor(PaxAdapterHandle h, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(h, kVendor, reg, &value);
    return value;
}

void ResetPhy(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    if (adapter != nullptr && adapter->Slots.ReleaseAdapter == _PaxTenxReleaseAdapter &&
        adapter->PrivateData != nullptr)
        tenx_reset_phy(_PaxTenxHw(h));
}

// One run of the older PHY's TDR: false when it did not complete.
bool TdrRun(PaxAdapterHandle h, uint16_t lengths[4], bool* good) {
    for (int p = 0; p < 4; ++p) lengths[p] = 0;
    PaxWritePhyRegister16Ex(h, kVendor, 0, 0x1000);
    PaxSleepMilliseconds(10);
    bool cleared = false;
    for (int poll = 0; poll < 130 && !cleared; ++poll) {
        cleared = (ReadVendor(h, 0) & 0x1000) == 0;
        if (!cleared) PaxSleepMilliseconds(100);
    }
    if (!cleared) return false;
    static const char kNames[] = "ABCD";
    for (int p = 0; p < 4; ++p) {
        lengths[p] = ReadVendor(h, static_cast<uint32_t>(18 + p));
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "TDR Pair %c cable length - %04X\n", kNames[p],
                             lengths[p]);
    }
    *good = (ReadVendor(h, 17) & 0x2222) == 0;
    return true;
}

// The MAC reset the third MAC type needs around the cable diagnostic.
void ThirdMacReset(PaxAdapterHandle h) {
    uint32_t control = 0;
    PaxReadMacRegister32(h, 0, &control);
    PaxWriteMacRegister32(h, 0, control | 0x8);
    PaxSleepMilliseconds(1);
    for (int i = 0; i < 10; ++i) {
        PaxReadMacRegister32(h, 0, &control);
        if ((control & 0x8) == 0) break;
        PaxSleepMicroseconds(1);
    }
    PaxSleepMilliseconds(50);
    PaxResetAdapter(h);
}

}  // namespace

PaxStatus _DgnTenxGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    // The entry line is ended here: without its newline the next trace would run on in it.
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Entering function _DgnTenxGetCableQuality ...\n");
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t* q = static_cast<uint32_t*>(quality);
    DgnCableQuality scratch;
    DgnCableQuality* r = _DgnCableRecord(record, &scratch);
    r->FaultDistance = 300;
    PaxResetAdapter(h);
    PaxSleepMilliseconds(500);
    uint16_t lengths[4] = {};
    bool completed = false, good = false;
    for (int run = 0; run < 5; ++run) {
        good = false;
        completed = TdrRun(h, lengths, &good);
        if (completed && good) break;
    }
    if (!completed) return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    PaxStatus status = PAX_SUCCESS;
    if (good) {
        _DgnCableChannelGood(q, r);
    } else {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "TDR results indicate bad cable\n");
        const uint16_t result = ReadVendor(h, 17);
        uint32_t states[4], distances[4];
        for (int p = 0; p < 4; ++p) {
            const uint32_t code = (result >> (4 * p)) & 3u;
            states[p] = code == 3 ? DGN_PAIR_SHORT : code == 2 ? DGN_PAIR_OPEN : DGN_PAIR_GOOD;
            distances[p] = lengths[p] / 10u;
        }
        _DgnCableNearestFaultWalk(r, states, distances, q, &status);
    }
    ResetPhy(h);
    return status;
}

PaxStatus _DgnTenxGetCableQualityAq(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    // The entry line is ended here: without its newline the next trace would run on in it.
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Entering function _DgnTenxGetCableQualityAq ...\n");
    const PaxAdapterHandle h = node->AdapterHandle;
    const bool third = PaxGetAdapterMacType(h) == PAX_MAC_TENX_YIMDA;
    if (third) ThirdMacReset(h);
    uint32_t* q = static_cast<uint32_t*>(quality);
    DgnCableQuality scratch;
    DgnCableQuality* r = _DgnCableRecord(record, &scratch);
    bool evaluated = false;
    const PaxStatus status = _DgnCableQualityFromFaultDistances(node, q, r, &evaluated);
    if (!evaluated) return status;
    ResetPhy(h);
    if (third) ThirdMacReset(h);
    return status;
}

void _DgnTenxGradeSerialLink(double decibels, uint32_t layers, uint32_t* quality) {
    static constexpr double kCopper[] = {19, 17.5, 16, 15, 14};
    static constexpr double kOptical[] = {21, 19.5, 18, 17, 16};
    const double* thresholds = nullptr;
    if (layers & (0x800 | 0x8 | 0x2000))  // KR, direct attach copper, active direct attach
        thresholds = kCopper;
    else if (layers & (0x10 | 0x20 | 0x40))  // LR, LRM, SR
        thresholds = kOptical;
    if (thresholds == nullptr) return;
    uint32_t grade = 5;
    for (int i = 0; i < 5 && !(decibels > thresholds[i]); ++i) --grade;
    *quality = grade;
}

PaxStatus _DgnTenxGetCableQualitySerialLink(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    // The entry line is ended here: without its newline the next trace would run on in it.
    PaxPrintDebugMessage(DGN_CABLE_DEBUG,
                         "Entering function _DgnTenxGetCableQualitySerialLink ...\n");
    double decibels = 0;
    const PaxStatus status = IeeeMeasureSerialSignalQuality(node, &decibels);
    if (status != PAX_SUCCESS) return status;
    if (record != nullptr) static_cast<DgnCableQuality*>(record)->FaultKind = DGN_CABLE_SERIAL_LINK;
    uint32_t layers = 0;
    PaxGetSupportedPhysicalLayer(node->AdapterHandle, &layers);
    _DgnTenxGradeSerialLink(decibels, layers, static_cast<uint32_t*>(quality));
    return PAX_SUCCESS;
}
