// The 10 GbE hooks of the receive steering tests: the five-tuple filters the generic five-tuple
// test sends to, and the Steerwell filters of the tunnelled-frame tests.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Fills every five-tuple filter of the configuration record (a PaxTupleFilterConfiguration
// with its table) in the seven kinds of field masks, with the queue table of the filters that
// name no queue of their own, and stores it.
PaxStatus _DgnTenxFiveTupleSetup(DGN_ADAPTER_NODE* node, void* configuration);

// Points the first Steerwell filter at the queue `value` (a byte) names for tunnelled frames,
// removes the others, and stores the configuration with the Steerwell feature asked of the
// test parameters. 0 when stored, 1 when the store fails, PAX_NOT_ENOUGH_SPACE without memory.
PaxStatus _DgnTenxAddCloudFilters(DGN_ADAPTER_NODE* node, void* value, void* parameters);
