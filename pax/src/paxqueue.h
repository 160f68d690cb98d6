// Device-level helpers of the queue, transmit, interrupt and LED area that are no slot of their
// own. The per-queue, DMA, interrupt and LED functions are declared with the slot table and in
// paxinit.h.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// The upper 16 bits of the PHY id. 1 for a bad handle or a null out.
PaxStatus PaxGetPhyIdHighWord(PaxAdapterHandle handle, uint16_t* high);
// The low 16 bits of the device's first I/O-port resource (0 when it has none); the handle is
// not used. 1 for a null device record or out.
PaxStatus PaxGetDeviceIoPortAddress(PaxAdapterHandle handle, const PAX_DEVICE* device,
                                    uint32_t* port);
// Placeholders that families put where an operation has nothing to do.
PaxStatus PaxReturnZero1();
PaxStatus PaxReturnZero2();
