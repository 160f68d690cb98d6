// The diagnostics library's public test interface: one test on one opened record, chosen by its
// test type, with an optional progress callback; the names of the test types; and the
// preconfigured tests that fill a parameter record with fixed values for the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntesttypes.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// One row of the test-name table.
struct DGN_TEST_NAME {
    int32_t Type;
    const char* Name;
};
// The table in its order, ended by {-1, "Unknown"}; a type may occur twice (the first row
// names it). It is made from the dispatcher's table of test types.
extern const DGN_TEST_NAME* const DgnTestNames;
extern const size_t DgnTestNameCount;  // the rows before the end row

// What the dispatcher hands a test: the record, the cancel word (the caller's or its own), the
// link settings the network test starts from and the caller's two extra arguments.
struct DgnTestCall {
    DGN_ADAPTER_NODE* Node;
    uint32_t* Cancel;
    PaxLinkSettings* Link;
    void* X1;
    void* X2;
};

// A row of the dispatcher's table of test types (dgntesttypes.h): its number; its name in the
// list of names (null: none); for a type without a name, what runs there; what runs for it (null:
// nothing, the type is "Not Implemented"); the family slot whose filling alone decides whether it
// is offered (DGN_NO_SLOT: none); its DGN_TEST_ flags; and what it needs beyond the adapter.
struct DgnTestTypeRow {
    int32_t Type;
    const char* Name;
    const char* Runs;
    PaxStatus (*Run)(const DgnTestCall& c);
    size_t Slot;
    uint32_t Flags;
    DgnTestNeed Need;
};
// The table in the order of the list of names; a type may have a second row, which runs nothing.
extern const DgnTestTypeRow* const DgnTestTypeRows;
extern const size_t DgnTestTypeRowCount;
// The row that runs a test for the type, or null: the type answers "Not Implemented".
const DgnTestTypeRow* DgnFindTestType(uint32_t type);

// The progress callback gets the record; interval 0 means 500 ms.
typedef void (*DgnProgressCallback)(void* record);

// Runs the test of `type` on the record: its status; "Not Implemented" for a type without a test.
// The callback, when given, runs per packet (the MAC, PHY and PCS PHY loopbacks and the network
// test) or on a timer while the test runs. cancel: the caller's word or null; x1, x2: the extra
// arguments some types take.
PaxStatus DgnPerformDiagnosticTest(DGN_ADAPTER_NODE* node, DgnProgressCallback callback,
                                   uint32_t intervalMs, uint32_t type, uint32_t* cancel, void* x1,
                                   void* x2);
// The name of the first row of the type, "Unknown" for none.
const char* DgnGetTestName(uint32_t type);

// The generic preconfigured parameter set.
DGN_TXRX_PARAMETERS _DgnPreconfiguredParameters();
PaxStatus _DgnPreconfiguredMacLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnPreconfiguredPhyLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnPreconfiguredPcsPhyLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnPreconfiguredSwitchLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnPreconfiguredExtendedLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnPreconfiguredLoopbackVariant0(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnPreconfiguredLoopbackVariant1(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus DgnTestPreconfiguredTsoLoopback(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnNetworkTest(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t* cancel);
PaxStatus _DgnNetworkTestRun(DGN_ADAPTER_NODE* node, PaxLinkSettings* link, uint32_t count,
                             uint8_t retry, uint32_t* cancel);
PaxStatus _DgnMultiSpeedNetworkTest(DGN_ADAPTER_NODE* node, uint32_t count, uint8_t retry,
                                    uint32_t* cancel);
