// The NVM of an external PHY: its flash (reached through the PHY's NVR interface) or its EEPROM
// (through the PHY's EEPROM command registers).
//
// The public functions are rows of the slot table. They keep the PHY flash ownership byte,
// cache the families' descriptions of the PHY's flash and EEPROM in the adapter structure (a
// record whose valid byte is 1 is not asked for again), and refuse byte offsets and image sizes
// that do not fit the NVM before the family is called. The 10 GbE and 40 GbE families fill the
// slots with the routines of paxaquantia.h and paxcortina.h.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The debug classes of the PHY NVM messages: PHY register reads and writes and flash access.
constexpr uint32_t PAX_DEBUG_PHY_NVM = 0x80180;

// The size in bytes from PaxGetPhyFlashInfo / PaxGetPhyEepromInfo, and that call's status.
// 1 for a bad handle or a null out.
PaxStatus PaxGetPhyFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus PaxGetPhyEepromSize(PaxAdapterHandle handle, uint32_t* size);
