// The public interface of the adapter list and the diagnostics framework, included by the
// update library, the VPD helpers and the repair programs.
#pragma once

#include "dgn/src/dgndispatch.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnlist.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntestservices.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntimesync.h"
