// Status words of the adapter list and the diagnostics framework (facility 0xB).
//
// The words are composed by the core's rule; their texts join the core's registry the first
// time the framework returns them (_DgnMakeStatus), so PaxGetStatusCodeText knows them from then
// on.
#pragma once

#include <cstdint>

#include "pax/src/paxstatus.h"
#include "pax/src/paxtypes.h"

constexpr PaxStatus _DgnComposeStatus(uint32_t severity, uint32_t code) {
    return (severity << 30) | 0x08600000u | (PAX_FACILITY_DIAGNOSTICS << 16) | code;
}

// X(name, severity, code, text)
#define DGN_STATUS_LIST(X)                                                                         \
    X(DGN_FUNCTION_TABLE_INIT_FAILURE, PAX_SEVERITY_ERROR, 0x6006, "Function table init failure")  \
    X(DGN_CALLBACK_NOT_REGISTERED, PAX_SEVERITY_ERROR, 0x600B, "Callback could not be registered") \
    X(DGN_MULTI_ADAPTER_LIST_FULL, PAX_SEVERITY_ERROR, 0x600D, "Multi adapter tx/rx list is full") \
    X(DGN_ADAPTER_LIST_NOT_GENERATED, PAX_SEVERITY_ERROR, 0x7016,                                  \
      "Adapter list was not generated")                                                            \
    X(DGN_HEADER_TYPE_INVALID, PAX_SEVERITY_ERROR, 0x6013, "Header Type Invalid")                  \
    X(DGN_PACKET_FAILED_VALIDATION, PAX_SEVERITY_INFORMATIONAL, 0x701A, "Packet failed validation")

#define DGN_DECLARE_STATUS(name, severity, code, text) \
    constexpr PaxStatus name = _DgnComposeStatus(severity, code);
DGN_STATUS_LIST(DGN_DECLARE_STATUS)
#undef DGN_DECLARE_STATUS

static_assert(DGN_FUNCTION_TABLE_INIT_FAILURE == 0xC86B6006u);
static_assert(DGN_CALLBACK_NOT_REGISTERED == 0xC86B600Bu);
static_assert(DGN_MULTI_ADAPTER_LIST_FULL == 0xC86B600Du);
static_assert(DGN_ADAPTER_LIST_NOT_GENERATED == 0xC86B7016u);
static_assert(DGN_HEADER_TYPE_INVALID == 0xC86B6013u);
static_assert(DGN_PACKET_FAILED_VALIDATION == 0x486B701Au);

// Registers the text of one of the words above with PaxMakeStatusCode and returns the word; any
// other word is returned unchanged.
PaxStatus _DgnMakeStatus(PaxStatus word);
