// Status words the diagnostic tests return (facility 0xB), beside the framework's own
// (dgnstatus.h). Their texts join the core's registry the same way: the first time a test
// returns one through _DgnMakeStatus, or all at once with _DgnRegisterStatusTexts.
#pragma once

#include "dgn/src/dgnstatus.h"

// X(name, severity, code, text)
#define DGN_TEST_STATUS_LIST(X)                                                                   \
    X(DGN_OPERATOR_TERMINATION, PAX_SEVERITY_INFORMATIONAL, 0x6004, "Operator termination")       \
    X(DGN_PAX_COULD_NOT_INITIALIZE, PAX_SEVERITY_ERROR, 0x6009,                                   \
      "PAX could not initialize adapter")                                                         \
    X(DGN_CABLE_DIAGNOSTIC_FAILURE, PAX_SEVERITY_ERROR, 0x6010, "Cable diagnostic falure")        \
    X(DGN_PHY_CONFIGURATION_FAILED, PAX_SEVERITY_ERROR, 0x6012,                                   \
      "PHY configuration failed: link is still up")                                               \
    X(DGN_CABLE_NOT_FOUND, PAX_SEVERITY_INFORMATIONAL, 0x7003, "Cable was not found")             \
    X(DGN_PACKET_NOT_SENT, PAX_SEVERITY_ERROR, 0x700C, "Packet was not sent")                     \
    X(DGN_NO_TRANSMIT_RESOURCE, PAX_SEVERITY_ERROR, 0x7012, "No transmit resource available")     \
    X(DGN_EXTERNAL_LOOPBACK_FAILED, PAX_SEVERITY_ERROR, 0x7017, "External loopback failed")       \
    X(DGN_LOOPBACK_MODE_ERROR, PAX_SEVERITY_ERROR, 0x701B, "Error setting up loopback mode")      \
    X(DGN_NO_PACKETS_TRANSFERRED, PAX_SEVERITY_ERROR, 0x701C, "LB: No packets were transferred.") \
    X(DGN_CIRCUIT_BREAKER_FAILED, PAX_SEVERITY_ERROR, 0x701D, "Circuit Breaker Test Failed.")     \
    X(DGN_UVA_FLASH_CONFIGURATION_ERROR, PAX_SEVERITY_ERROR, 0x701E,                              \
      "UVA Flash Configuration Error.")                                                           \
    X(DGN_TEST_MODE_NOT_SUPPORTED, PAX_SEVERITY_ERROR, 0x7021,                                    \
      "Test mode not supported by this adapter")                                                  \
    X(DGN_UNEXPECTED_PACKET, PAX_SEVERITY_ERROR, 0x7022, "Received an unexpected packet")         \
    X(DGN_RSC_NOT_RECEIVED, PAX_SEVERITY_ERROR, 0x7023, "Expected RSC packets but none received") \
    X(DGN_REGISTER_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8001, "Register test failed")               \
    X(DGN_INTERRUPT_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8002, "Interrupt test failed")             \
    X(DGN_IP_SECURITY_TEST_FAILED, PAX_SEVERITY_ERROR, 0x800B, "IP Security Test Failed")         \
    X(DGN_ADAPTER_HAS_NO_MODEM, PAX_SEVERITY_ERROR, 0x800D, "Adapter has no modem")               \
    X(DGN_RMX_SELF_DIAGNOSTIC_FAILED, PAX_SEVERITY_ERROR, 0x800E, "RMX self-diagnostic failed")   \
    X(DGN_RMX_NOT_SUPPORTED, PAX_SEVERITY_ERROR, 0x800F, "RMX cannot run on this adapter")        \
    X(DGN_RMX_BIST_FAILED, PAX_SEVERITY_ERROR, 0x8010, "RMX internal BIST failed")                \
    X(DGN_PHY_REGISTER_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8011, "PHY register test failed")       \
    X(DGN_PHY_NOT_DETECTED, PAX_SEVERITY_ERROR, 0x8012, "PHY was not detected")                   \
    X(DGN_PHY_WRITE_FAILED, PAX_SEVERITY_ERROR, 0x8013, "PHY write failed")                       \
    X(DGN_TIMESYNC_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8017, "The TimeSync test failed")           \
    X(DGN_FAN_FAILED, PAX_SEVERITY_ERROR, 0x8018, "The onboard fan has failed")                   \
    X(DGN_ADAPTER_OVERHEATED, PAX_SEVERITY_ERROR, 0x8019,                                         \
      "The adapter is overheated. Restart the computer or replace the network adapter if the "    \
      "problem persists.")                                                                        \
    X(DGN_WAKE_UP_NOT_DETECTED, PAX_SEVERITY_ERROR, 0x8020,                                       \
      "Adapter did not properly detect Wake Up packet via WUS filter.")                           \
    X(DGN_ALARM_MISREPORTED, PAX_SEVERITY_ERROR, 0x8021,                                          \
      "Adapter is reporting incorrect failure, or not reporting expected failures.")              \
    X(DGN_LOW_POWER_IDLE_NOT_REACHED, PAX_SEVERITY_ERROR, 0x8022,                                 \
      "The expected Low Power Idle state was not achived.")                                       \
    X(DGN_SHADOW_RAM_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8023, "Shadow RAM test failed")           \
    X(DGN_DMAC_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8024, "DMAC test failed")                       \
    X(DGN_QAV_ONE_QUEUE_FAILED, PAX_SEVERITY_ERROR, 0x8025, "QAV-SR for 1 queue test failed")     \
    X(DGN_QAV_TWO_QUEUES_FAILED, PAX_SEVERITY_ERROR, 0x8026, "QAV-SR for 2 queues test failed")   \
    X(DGN_QAV_PRIORITY_FAILED, PAX_SEVERITY_ERROR, 0x8027, "QAV Priority test failed")            \
    X(DGN_QAV_CONSTANT_FETCH_FAILED, PAX_SEVERITY_ERROR, 0x8028,                                  \
      "QAV Constant Fetch Time test failed")                                                      \
    X(DGN_FLASH_SECURITY_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8029, "Flash security test failed")   \
    X(DGN_IOV_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8031, "IOV test failed")                         \
    X(DGN_NVM_AUTOLOAD_TEST_FAILED, PAX_SEVERITY_ERROR, 0x8032, "NVM Auto-load test failed")

// Makes a compile-time constant of a row, which is what lets the static_asserts below test it and
// lets a switch use it as a case label. The text is dropped here; it stays in the list for whoever
// expands it with another macro. A constexpr variable at namespace scope has internal linkage, so
// several source files can include this header without clashing definitions.
#define DGN_DECLARE_TEST_STATUS(name, severity, code, text) \
    constexpr PaxStatus name = _DgnComposeStatus(severity, code);
// The values come from the severity and code written in each row, not from its position, so rows
// may be moved and gaps between codes do no harm. A name used twice does not compile. Two names
// with the same severity and code do compile and give equal constants, which callers could then
// not tell apart, so a new row needs a code that is still free.
DGN_TEST_STATUS_LIST(DGN_DECLARE_TEST_STATUS)
#undef DGN_DECLARE_TEST_STATUS

static_assert(DGN_OPERATOR_TERMINATION == 0x486B6004u);
// The value read in parts: the leading C comes from the error severity, 86B is the same for the
// whole list with the facility 0xB as its last digit, and 6009 is the code from the row.
static_assert(DGN_PAX_COULD_NOT_INITIALIZE == 0xC86B6009u);
static_assert(DGN_CABLE_DIAGNOSTIC_FAILURE == 0xC86B6010u);
// An informational row starts with 4 where an error row starts with C. Changing the severity of a
// row therefore changes its whole value, and code that compares against the old number no longer
// matches.
static_assert(DGN_CABLE_NOT_FOUND == 0x486B7003u);
static_assert(DGN_LOOPBACK_MODE_ERROR == 0xC86B701Bu);
static_assert(DGN_NO_PACKETS_TRANSFERRED == 0xC86B701Cu);
// From 0x8000 on, the top bit of the 16-bit code is set. The upper half must still be C86B, which
// shows that the code is combined as an unsigned number; with sign extension the upper half would
// become FFFF and both severity and facility would be lost.
static_assert(DGN_REGISTER_TEST_FAILED == 0xC86B8001u);
// The highest code in the list, so the next one after it would be 0x8033.
static_assert(DGN_NVM_AUTOLOAD_TEST_FAILED == 0xC86B8032u);
static_assert(DGN_IOV_TEST_FAILED == 0xC86B8031u);
static_assert(DGN_IP_SECURITY_TEST_FAILED == 0xC86B800Bu);
// These checks cover a selection of the rows. A row without one can have its severity or code
// altered without a build error, so a status whose number is relied on elsewhere deserves a line
// of its own here.
static_assert(DGN_ADAPTER_HAS_NO_MODEM == 0xC86B800Du);
