// The 1 GbE adapter module's register access through the adapter's I/O-port window, which the
// gigabit chip code also calls as its I/O-port register hooks.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The window is two dwords at the adapter's I/O-port base: the register offset goes to base + 0,
// the value comes from (or goes to) base + 4. No offset map is applied. PAX_INVALID_ADAPTER_HANDLE
// for a bad handle, 1 for a null out pointer, PAX_IO_FAILURE without an I/O-port base,
// PAX_INVALID_MAC_REGISTER for an offset above 0x1FFFF.
PaxStatus _PaxGbmReadMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxGbmWriteMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
