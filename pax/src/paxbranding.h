// Branding texts of devices and the names of flash parts.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

// PAX_FLASH_DOES_NOT_EXIST for the ids that mean that no flash answered; otherwise 0 and the
// part's name (from the flash-part table) in *name when given.
PaxStatus PaxGetFlashIdInfo(uint16_t flashId, const char** name);
