// Units of the diagnostics that opening and releasing a record call and that are not part of
// this build yet: the diagnostics initialisations of the families not in this build (each
// claims its device and fills no slot, so an adapter opens with every test "not implemented").
// Each unit replaces its definitions here when it arrives.
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnpendingtests.h"
#include "dgn/src/dgnrecordservices.h"
#include "pax/src/paxslots.h"

PaxStatus _DgnFqmInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    return PAX_SUCCESS;
}
PaxStatus _DgnTqmInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    return PAX_SUCCESS;
}
PaxStatus _DgnWrpInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    return PAX_SUCCESS;
}
PaxStatus _DgnSwqInitializeFunctionTable(DGN_ADAPTER_NODE*) {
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

PaxStatus _DgnGenericTestTimeToLink(DGN_ADAPTER_NODE*, uint32_t, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
