// Console and utility library: the screens that work on adapters. They take their adapters from
// the adapter list and reach them only through the adapter access core; the caller keeps an
// adapter it hands in open while a screen runs.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"

// ---- Device selection -------------------------------------------------------------------------

// Chooses an adapter of the adapter list built with the filter kind (DGN_FILTER_*); the out
// record is zeroed first. 0 with its location record; OLM_STATUS_USER_EXIT when the user left or
// no adapter was found; OLM_STATUS_ALLOCATION_FAILED when the chosen entry cannot be had.
// inUse: an adapter to mark as the one in use (or null).
PaxStatus OlmSelectDevice(uint32_t filterKind, const PaxDeviceLocation* inUse,
                          PaxDeviceLocation* out);
PaxStatus OlmSelectDeviceSimple(uint32_t filterKind, PaxDeviceLocation* out);
// 0 with the chosen virtual function, OLM_STATUS_USER_EXIT when the user left, 1 when the
// adapter has none.
PaxStatus OlmSelectVirtualFunction(PaxAdapterHandle handle, PaxDeviceLocation* out);
// With it set a list of one adapter is asked about too (default: taken without asking).
void OlmSetAlwaysSelectDevice(uint8_t flag);
// The hot key that makes a location report another device id.
void OlmEnableImpersonation(uint8_t flag);
uint32_t OlmCountDevices(uint32_t filterKind);
// The name of a PCI base class; the buffer must hold 80 bytes (else nothing is written, 1).
PaxStatus OlmGetPciClassName(uint32_t baseClass, char* buffer, uint32_t* length);
void OlmPrintToolVersion(const char* version);
