// The 40 GbE family's cable-quality test (test slot 45) of the ports with a copper PHY: the
// PHY's own cable diagnostic, as on the 10 GbE copper ports.
#include "pax/adapters/module5/fty_cable_diag.h"

#include "dgn/src/dgncable.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxstatus.h"

PaxStatus _DgnFtyGetCableQualityAq(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Entering function _DgnFtyGetCableQualityAq ...\n");
    DgnCableQuality scratch;
    DgnCableQuality* r = _DgnCableRecord(record, &scratch);
    bool evaluated = false;
    return _DgnCableQualityFromFaultDistances(node, static_cast<uint32_t*>(quality), r, &evaluated);
}
