// The configuration records that the diagnostics store in an open adapter for its family to read
// (IPsec, five-tuple and Steerwell filters, Qsplit, time sync, two general records), the
// scaled-time arithmetic of the time-sync clock output, and the process-wide table of texts for
// enumerated values such as link modes.
//
// PaxGetLinkMode, PaxSetLinkMode and PaxGetSupportedLinkMode are declared with the slot table.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxtypes.h"

// The kinds of PaxGetFilterCount.
constexpr uint32_t PAX_FILTER_KIND_TUPLE = 1;
constexpr uint32_t PAX_FILTER_KIND_STEERWELL = 2;

// One entry of a five-tuple filter table: the form of the generated port pairs. The test-packet
// builder reads the selector as the protocol (0 TCP, 1 UDP, 2 SCTP).
typedef PaxTupleFilterPair PaxTupleFilterEntry;
// One entry of a Steerwell filter table: the form of the generated entries.
typedef PaxSteerwellEntry PaxSteerwellFilterEntry;

// Tries of the free-port search of the five-tuple and the Steerwell setters.
constexpr uint32_t PAX_TUPLE_PORT_TRIES = 2000;
constexpr uint32_t PAX_STEERWELL_PORT_TRIES = 8000;

// Link modes the core names; families register their own values.
constexpr uint32_t PAX_LINK_MODE_UNKNOWN = 0;
constexpr uint32_t PAX_LINK_MODE_FIBER = 1;
constexpr uint32_t PAX_LINK_MODE_COPPER = 2;
constexpr uint32_t PAX_LINK_MODE_SERDES = 4;
// The most link modes a family may report.
constexpr uint32_t PAX_MAX_LINK_MODES = 128;

constexpr uint32_t PAX_ENUM_TEXT_ENTRIES = 128;
constexpr uint32_t PAX_ENUM_TEXT_SIZE = 128;

// ---- Configuration records (bad handle or null record: 1) --------------------------------

// Copies the record into the adapter. The adapter keeps its own SA table (allocated on first use
// with one zero-filled entry per SA of PaxGetIpSecSaTableSize); the caller's table, when given,
// is copied into it, and the stored pointer is always the adapter's table.
// PAX_RESOURCE_ALLOCATION_FAILED (nothing changed) when the table cannot be allocated.
PaxStatus PaxSetIpSecConfiguration(PaxAdapterHandle handle, const PaxIpSecConfiguration* record);
// Copies the record back, keeping the caller's table pointer; the adapter's table is copied into
// the caller's table when both exist.
PaxStatus PaxGetIpSecConfiguration(PaxAdapterHandle handle, PaxIpSecConfiguration* record);
// Stores the five-tuple record. With generate 1 the caller's table (PaxGetFilterCount kind 1
// entries; null: 1) is copied into the adapter's table and ten port pairs that no filter uses
// are generated. PAX_RESOURCE_ALLOCATION_FAILED when the adapter has no table and none is made.
PaxStatus PaxSetTupleFilterConfiguration(PaxAdapterHandle handle,
                                         const PaxTupleFilterConfiguration* record,
                                         uint32_t generate);
PaxStatus PaxGetTupleFilterConfiguration(PaxAdapterHandle handle,
                                         PaxTupleFilterConfiguration* record);
// As the five-tuple setter, with the Steerwell record (kind 2 entries).
PaxStatus PaxSetSteerwellConfiguration(PaxAdapterHandle handle,
                                       const PaxSteerwellConfiguration* record, uint32_t generate);
PaxStatus PaxGetSteerwellConfiguration(PaxAdapterHandle handle, PaxSteerwellConfiguration* record);
PaxStatus PaxSetQsplitConfiguration(PaxAdapterHandle handle, const PaxQsplitConfiguration* record);
PaxStatus PaxSetExtendedConfiguration(PaxAdapterHandle handle,
                                      const PaxExtendedConfiguration* record);
PaxStatus PaxGetExtendedConfiguration(PaxAdapterHandle handle, PaxExtendedConfiguration* record);
PaxStatus PaxSetAdapterConfigWord(PaxAdapterHandle handle, const uint32_t* word);
PaxStatus PaxGetAdapterConfigWord(PaxAdapterHandle handle, uint32_t* word);
PaxStatus PaxSetTimeSyncConfiguration(PaxAdapterHandle handle,
                                      const PaxTimeSyncConfiguration* record);
PaxStatus PaxGetTimeSyncConfiguration(PaxAdapterHandle handle, PaxTimeSyncConfiguration* record);
// The Lanseal record, copied in and out whole.
PaxStatus PaxSetLansealConfiguration(PaxAdapterHandle handle,
                                     const PaxLansealConfiguration* record);
PaxStatus PaxGetLansealConfiguration(PaxAdapterHandle handle, PaxLansealConfiguration* record);
// The word of the Lanseal test key (paxipsec.h): one setting and one default for every family.
constexpr uint32_t PAX_DEFAULT_LANSEAL_TEST_KEY_WORD = PAX_DEFAULT_LANSEAL_TEST_KEY;
PaxStatus PaxSetTimeSyncMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus PaxGetTimeSyncMode(PaxAdapterHandle handle, uint32_t* mode);
PaxStatus PaxSetTimeSyncClockPeriod(PaxAdapterHandle handle, PaxScaledTime period);
PaxStatus PaxGetTimeSyncClockPeriod(PaxAdapterHandle handle, PaxScaledTime* period);
// Derives the SDP target period (the reciprocal of the output rate) and the delay in clock
// periods per half output period; an output faster than the clock switches the SDP output off
// and gives 1.
PaxStatus PaxSetSdpClockOutput(PaxAdapterHandle handle, PaxScaledTime outputRate, uint8_t enable);

// ---- Scaled time (value x 1000^Exponent) -------------------------------------------------

// Brings the one with the larger exponent down to the other's exponent; 1 for a null pointer.
PaxStatus PaxAlignScaledTimes(PaxScaledTime* a, PaxScaledTime* b);
// dividend / divisor once the dividend is at the divisor's exponent; 0 for a zero divisor.
uint64_t PaxDivideScaledTimes(PaxScaledTime divisor, PaxScaledTime dividend);
// 1 / time; 1 (out value 0) for a zero time.
PaxStatus PaxScaledTimeReciprocal(PaxScaledTime time, PaxScaledTime* out);

// ---- Enum texts (process-wide, callers' thread only) ---------------------------------------

// Registers the text (cut to 127 characters) for a value unless the value has one or the table
// is full; returns the value in every case.
int32_t PaxRegisterEnumText(int32_t value, const char* text);
// The registered text of a value, or null.
const char* PaxGetEnumText(int32_t value);
// Forgets every registration (tests).
void _PaxClearEnumTextsForTests();
