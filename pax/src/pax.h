// The public interface of the adapter access core, included by the layers above it (adapter
// list, diagnostics, update library, repair programs).
#pragma once

#include "pax/src/paxadapter.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxpcislot.h"
#include "pax/src/paxphynvm.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"
#include "pax/src/paxtypes.h"
