// The bypass adapters' operations: the modes of the bypass controller's six events, its level
// and its flag, read and set through the chip code's bypass interface, and the clearing of the
// controller's event log.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// One entry of the controller's event log: its word (bytes 0-3, little-endian), where it lies in
// the controller's EEPROM, and its extra byte (byte 4).
struct PaxTenxBypassLogEntry {
    uint32_t Word;
    uint32_t Address;
    uint8_t Extra;
};
constexpr uint32_t PAX_TENX_BYPASS_LOG_ENTRIES = 43;

// Event 0..5, mode 0..4 (4 and 0 are stored alike: events 1 to 5 read a stored 0 back as 4).
PaxStatus _PaxTenxSetBypassEventMode(PaxAdapterHandle handle, uint32_t event, uint32_t mode);
PaxStatus _PaxTenxSetBypassLevel(PaxAdapterHandle handle, uint32_t level);  // 0..7
PaxStatus _PaxTenxSetBypassFlag(PaxAdapterHandle handle, bool on);
PaxStatus _PaxTenxGetBypassEventMode(PaxAdapterHandle handle, uint32_t event, uint32_t* mode);
PaxStatus _PaxTenxGetBypassFlagAndLevel(PaxAdapterHandle handle, uint8_t* flag, uint32_t* level);
PaxStatus _PaxTenxClearBypassLog(PaxAdapterHandle handle);
