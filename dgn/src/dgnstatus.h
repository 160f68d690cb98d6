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
    X(DGN_PACKET_FAILED_VALIDATION, PAX_SEVERITY_INFORMATIONAL, 0x701A,                            \
      "Packet failed validation")                                                                  \
    X(DGN_UNKNOWN_FAILURE, PAX_SEVERITY_ERROR, 0x6003, "Unknown failure")                          \
    X(DGN_ADAPTER_NOT_READY, PAX_SEVERITY_ERROR, 0x600C, "Adapter not ready")                      \
    X(DGN_MULTI_ADAPTER_LIST_EMPTY, PAX_SEVERITY_ERROR, 0x600E,                                    \
      "Multi adapter tx/rx list is empty")                                                         \
    X(DGN_RESPONDER_NOT_FOUND, PAX_SEVERITY_INFORMATIONAL, 0x7001, "Responder was not found")      \
    X(DGN_TRANSMIT_FAILURE, PAX_SEVERITY_ERROR, 0x7004, "Transmit failure")                        \
    X(DGN_TOO_MANY_MISSING_PACKETS, PAX_SEVERITY_WARNING, 0x700B, "Too many missing packets")      \
    X(DGN_EXPECTED_PACKET_NOT_RECEIVED, PAX_SEVERITY_ERROR, 0x7014,                                \
      "Expected packet was not received")                                                          \
    X(DGN_LOOPBACK_FAILED, PAX_SEVERITY_ERROR, 0x7015, "Loopback failed")                          \
    X(DGN_TXRX_INIT_FAILURE, PAX_SEVERITY_ERROR, 0x7010,                                           \
      "Initialization of transmit and receive units failed")                                       \
    X(DGN_RESPONDER_FOUND, PAX_SEVERITY_INFORMATIONAL, 0x7018, "Responder was found")              \
    X(DGN_EEPROM_UNCONFIGURED, PAX_SEVERITY_INFORMATIONAL, 0x7019, "EEPROM is unconfigured")       \
    X(DGN_NO_LINK_PARTNER, PAX_SEVERITY_ERROR, 0x701F,                                             \
      "No compatible link partner or link speed was found.")                                       \
    X(DGN_PACKET_FAILED_VLAN, PAX_SEVERITY_INFORMATIONAL, 0x7020,                                  \
      "Packet failed validation with VLAN tag")                                                    \
    X(DGN_HW_CONFIGURATION_FAILURE, PAX_SEVERITY_ERROR, 0x7024, "Hw configuration failure")        \
    X(DGN_EEPROM_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8006, "EEPROM test failed")                    \
    X(DGN_LINK_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8007, "Link test failed")                        \
    X(DGN_SENDER_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8008, "Sender test failed")                    \
    X(DGN_FIFO_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8009, "FIFO test failed")                        \
    X(DGN_NOT_SUPPORTED, PAX_SEVERITY_ERROR, 0x8014, "This test or feature is not supported")      \
    X(DGN_FLASH_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8015, "The flash test failed")                  \
    X(DGN_SCRIPT_SYNTAX_ERROR, PAX_SEVERITY_ERROR, 0x8016, "The script had a syntax error.")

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
static_assert(DGN_EXPECTED_PACKET_NOT_RECEIVED == 0xC86B7014u);
static_assert(DGN_TOO_MANY_MISSING_PACKETS == 0x886B700Bu);
static_assert(DGN_NOT_SUPPORTED == 0xC86B8014u);

// Registers the texts of every word above (the framework's start; a host that prints texts of
// words it has not seen returned yet calls it).
void _DgnRegisterStatusTexts();

// Registers the text of one of the words above with PaxMakeStatusCode and returns the word; any
// other word is returned unchanged.
PaxStatus _DgnMakeStatus(PaxStatus word);
