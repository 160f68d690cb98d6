// The tests and test hooks that the families' initialisers store in the test slots but whose
// units are not in this build. Each is a null function pointer of its slot's type, so an
// initialiser names it like any other and the slot stays empty, which the diagnostics answer
// with "Not Implemented". A unit that brings one of them deletes its line here and declares the
// function in its own header. The generic tests that are built come from their own headers:
// the link, FIFO and lock-step tests from dgnengine.h, the streaming engines from dgnstream.h,
// the sender and responder from dgnprotocol.h, the time-sync tests from dgntimesync.h, the
// time-sync support, wake-up, flash security and time-to-link tests from dgnfeaturetests.h, the
// EEE test from dgneee.h, the Qsplit, DCE arbiter and BCN tests and the Qsplit set-up from
// dgnqueuetests.h, the security offload tests and the engines' SA choice from dgnsecurity.h,
// the coalescing and FCoE tests from dgnflowtests.h, the NVGRE and VXLAN tests from dgntunnel.h.
//
// Below them: the services of the family tests and the framework's units that the built code
// calls but that are not in this build, with what they answer until they arrive.
#pragma once

#include <cstdio>

#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgneee.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfeaturetests.h"
#include "dgn/src/dgnflowtests.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnqueuetests.h"
#include "dgn/src/dgnsecurity.h"
#include "dgn/src/dgnrxsteering.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntimesync.h"
#include "dgn/src/dgntunnel.h"
#include "dgn/src/dgnvlan.h"

#define DGN_NOT_BUILT(slotMember, name) inline constexpr slotMember##Fn name = nullptr;

// ---- The framework's engines and generic tests ------------------------------------------------

// ---- Cable quality and TDR tests by PHY family ------------------------------------------------

// ---- 1 GbE ------------------------------------------------------------------------------------

// ---- 10 GbE ------------------------------------------------------------------------------------

// ---- 40 GbE ------------------------------------------------------------------------------------

#undef DGN_NOT_BUILT

// ---- Units of the framework not in this build -----------------------------------------------
