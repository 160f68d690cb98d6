// Process-wide state of the Windows layer of the core, shared by its start-up, its services and
// the device-record code.
#pragma once

#include <cstdint>

// The map-to-user mode: registers and DMA memory are mapped into the process, so register
// accesses, fills and copies are done in place and only mapping, allocation and address queries
// go to the driver. On when the low byte of the "MapToUser" setting is 1.
void _PaxSetMapToUserSetting(uint8_t setting);
uint8_t _PaxGetMapToUserSetting();

// Whether the system reports translated resources (kept at start-up for the device records).
void _PaxSetTranslatedResources(uint8_t translated);
uint8_t _PaxGetTranslatedResources();

// Stops any timer still registered and empties the 32 timer slots.
void _PaxClearTimerSlots();
