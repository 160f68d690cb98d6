// The public interface of the adapter access core, included by the layers above it (adapter
// list, diagnostics, update library, repair programs).
#pragma once

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtypes.h"
