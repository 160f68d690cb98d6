// The VPD rewritten from an FLB file: the file's VPD data record for the adapter is applied to
// the adapter's VPD with the versions of the file's images, and the VPD is saved.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Nothing is written to the EEPROM before the edits have all been applied; an adapter without
// VPD, a failed edit or a failed save is "XVR error".
PaxStatus XvrUpdateVpdFromFlb(PaxAdapterHandle adapter, const void* flb, uint32_t size);
