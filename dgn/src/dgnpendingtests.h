// The tests and test hooks that the families' initialisers store in the test slots but whose
// units are not in this build. Each is a null function pointer of its slot's type, so an
// initialiser names it like any other and the slot stays empty, which the diagnostics answer
// with "Not Implemented". A unit that brings one of them deletes its line here and declares the
// function in its own header. The generic tests that are built come from their own headers:
// the link, FIFO and lock-step tests from dgnengine.h, the streaming engines from dgnstream.h,
// the sender and responder from dgnprotocol.h, the time-sync tests from dgntimesync.h, the
// time-sync support, wake-up, flash security and time-to-link tests from dgnfeaturetests.h.
//
// Below them: the services of the family tests and the framework's units that the built code
// calls but that are not in this build, with what they answer until they arrive.
#pragma once

#include <cstdio>

#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfeaturetests.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnrxsteering.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntimesync.h"
#include "dgn/src/dgnvlan.h"

#define DGN_NOT_BUILT(slotMember, name) inline constexpr slotMember##Fn name = nullptr;

// ---- The framework's engines and generic tests ------------------------------------------------
DGN_NOT_BUILT(DgnFuncSetupQsplitForTest, _DgnGenericSetupQsplitForTest)
DGN_NOT_BUILT(DgnFuncTestQsplit, _DgnGenericTestQsplit)
DGN_NOT_BUILT(DgnFuncTestDceArbiter, _DgnGenericTestDceArbiter)
DGN_NOT_BUILT(DgnFuncTestLanseal, _DgnGenericTestLanseal)
DGN_NOT_BUILT(DgnFuncTestIpSec, _DgnGenericTestIpSec)
DGN_NOT_BUILT(DgnFuncTestIpSecWithTso, _DgnGenericTestIpSecWithTso)
DGN_NOT_BUILT(DgnFuncTestBcnRx, _DgnGenericTestBcnRx)
DGN_NOT_BUILT(DgnFuncTestBcnTx, _DgnGenericTestBcnTx)
DGN_NOT_BUILT(DgnFuncTestIov, _DgnGenericTestIov)
DGN_NOT_BUILT(DgnFuncTestRsc, _DgnGenericTestRsc)
DGN_NOT_BUILT(DgnFuncTestFcoe, _DgnGenericTestFcoeTxRxFeatures)
DGN_NOT_BUILT(DgnFuncTestSteerwell, _DgnGenericTestSteerwell)
DGN_NOT_BUILT(DgnFuncTestIovNvgreFiltering, _DgnGenericTestIovNvgreFiltering)
DGN_NOT_BUILT(DgnFuncTestIovNvgreOffload, _DgnGenericTestIovNvgreOffload)
DGN_NOT_BUILT(DgnFuncTestIovVxlanFiltering, _DgnGenericTestIovVxlanFiltering)
DGN_NOT_BUILT(DgnFuncTestIovVxlanOffload, _DgnGenericTestIovVxlanOffload)
DGN_NOT_BUILT(DgnFuncTestEee, DgnGenericTestEee)

// ---- Cable quality and TDR tests by PHY family ------------------------------------------------

// ---- 1 GbE ------------------------------------------------------------------------------------
DGN_NOT_BUILT(DgnFuncTestQav, _DgnSabriQavTestsEngine)

// ---- 10 GbE ------------------------------------------------------------------------------------
DGN_NOT_BUILT(DgnFuncIovMailbox, _DgnTenxTestIovMailbox)
DGN_NOT_BUILT(DgnFuncTestDceArbiter, _DgnTenxTestDceArbiter)
DGN_NOT_BUILT(DgnFuncTestRxQueues, _DgnTenxTestRxQueuesTarka)
DGN_NOT_BUILT(DgnFuncTestRxQueues, _DgnTenxTestRxQueues)
DGN_NOT_BUILT(DgnFuncTestNfs, _DgnTenxTestNfs)
DGN_NOT_BUILT(DgnFuncTestFcoeCrcOffload, _DgnTenxTestFcoeCrc)
DGN_NOT_BUILT(DgnFuncAddCloudFilters, _DgnTenxAddCloudFilters)

// ---- 40 GbE ------------------------------------------------------------------------------------
DGN_NOT_BUILT(DgnFuncSetupQsplitForTest, _DgnFtySetupQsplitForTest)
DGN_NOT_BUILT(DgnFuncTestIov, _DgnFtyTestIov)
DGN_NOT_BUILT(DgnFuncTestWakeUpFilters, _DgnFtyTestWakeUpFilters)
DGN_NOT_BUILT(DgnFuncAddCloudFilters, _DgnFtyConfigureFiltersForTunneledPackets)
DGN_NOT_BUILT(DgnFuncRemoveCloudFilters, _DgnFtyRemoveFiltersForTunneledPackets)

#undef DGN_NOT_BUILT

// ---- Services of the family tests that the engines call ----------------------------------------
// Until the family tests arrive it does what it does with its option off: the IP-security
// selection changes nothing. (The VLAN helpers are in dgnvlan.h.)
PaxStatus _DgNsetIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t index);

// ---- Units of the framework not in this build -----------------------------------------------
