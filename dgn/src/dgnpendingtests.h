// Declares nothing: every test and engine the families' initialisers name is built and declared
// in its own header. This one only gathers those headers for the two files that still reach
// them through it (the test dispatcher and the switch host's diagnostics); new code includes the
// header of what it uses.
#pragma once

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
