// Units of the diagnostics that opening and releasing a record call and that are not part of
// this build yet: the register-script list and a few services of the family tests. Each unit
// replaces its definitions here when it arrives.
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnpendingtests.h"
#include "dgn/src/dgnrecordservices.h"
#include "pax/src/paxslots.h"

// Nothing loads a register script yet, so there is never a list to free.
PaxStatus _DgnFreeRegisterScript(DGN_ADAPTER_NODE*) {
    return PAX_SUCCESS;
}

PaxStatus _DgNsetIpSec(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS*, uint32_t) {
    return PAX_SUCCESS;
}
PaxStatus _DgnSetNextVlanTag(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS*, uint32_t*, uint16_t*) {
    return PAX_SUCCESS;
}
PaxStatus _DgnCheckReceivedVlanTag(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS*, uint32_t, uint32_t,
                                   uint16_t, PaxStatus receive) {
    return receive;
}

PaxStatus _DgnParseRegisterScript(DGN_ADAPTER_NODE*, std::FILE*, uint32_t*) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _DgnExecuteRegisterScript(DGN_ADAPTER_NODE*, uint32_t, uint32_t, uint32_t*) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _DgnGenericTestTimeToLink(DGN_ADAPTER_NODE*, uint32_t, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
