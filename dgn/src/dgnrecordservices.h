// Steps of opening and releasing a record that belong to other parts of the diagnostics: the
// packet builder's byte table and header stack (dgnpacket.h), the register-script list and the
// per-queue receive counters.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnpacket.h"
#include "pax/src/paxtypes.h"

// Frees the record's register-script lines and empties the list; 0.
PaxStatus _DgnFreeRegisterScript(DGN_ADAPTER_NODE* node);
// Zeroes QueueReceivedPackets of every receive queue when the record has QueueCounters
// (QueueEnabled is kept); 0.
PaxStatus _DgnClearQueueCounters(DGN_ADAPTER_NODE* node);
