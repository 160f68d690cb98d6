// The 10 GbE physical function's offload and filter services for the diagnostics: the IEEE 1588
// time-sync unit (set-up, clock increment, system time and its adjustment, latched time stamps),
// receive-side scaling, the wake-up registers, the five-tuple, ethertype and BCN filters, the
// physical function's mailbox side, the VF count, interrupt throttling, the data-centre (DCE)
// arbitration mode, the Lanseal (MAC security) channels, the IP-security security-association
// tables and the default configurations an open for transmit and receive starts from.
// _PaxTenxSetOffloadFunctionPointers stores them in the adapter's slots.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Fills the offload and filter slots of a physical function by its MAC type.
void _PaxTenxSetOffloadFunctionPointers(PaxAdapterHandle handle);

// ---- Time sync and receive-side scaling ----------------------------------------------------

// The family's nominal clock period: 16 x 1000^2 of the time unit.
constexpr uint64_t PAX_TENX_NOMINAL_CLOCK_PERIOD = 16;
constexpr int32_t PAX_TENX_NOMINAL_CLOCK_EXPONENT = 2;

PaxStatus _PaxTenxSetupTimeSync(PaxAdapterHandle handle, bool reset, bool enable);
PaxStatus _PaxTenxSetTimeSyncDefaults(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetClockIncrement(PaxAdapterHandle handle, PaxScaledTime* period);
PaxStatus _PaxTenxWriteSystemTime(PaxAdapterHandle handle, uint64_t time);
PaxStatus _PaxTenxAdjustClockFrequency(PaxAdapterHandle handle, uint64_t base, int64_t adjustment);
PaxStatus _PaxTenxCheckRxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* entries);
PaxStatus _PaxTenxSetupRss(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxTenxFillRssRedirectionTable(PaxAdapterHandle handle);
uint32_t _PaxTenxGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t entry);
// The 40-byte hash key RSS programs.
extern const uint8_t PAX_TENX_RSS_HASH_KEY[40];

// ---- Time stamps, system-time adjustment and wake-up registers -----------------------------

PaxStatus _PaxTenxReadSystemTime(PaxAdapterHandle handle, uint64_t* time);
PaxStatus _PaxTenxReadTxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp);
PaxStatus _PaxTenxClearTxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxTenxReadRxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp);
PaxStatus _PaxTenxClearRxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetRxTimestampSequenceId(PaxAdapterHandle handle, uint16_t* id);
PaxStatus _PaxTenxAdjustSystemTime(PaxAdapterHandle handle, int64_t adjustment);
PaxStatus _PaxTenxSetWakeUpFilterControl(PaxAdapterHandle handle, uint32_t control);
PaxStatus _PaxTenxClearWakeUpStatus(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetWakeUpStatus(PaxAdapterHandle handle, uint32_t* status);

// ---- Five-tuple, ethertype and BCN filters -------------------------------------------------

// Filter kinds of _PaxTenxGetFilterCount.
constexpr uint32_t PAX_TENX_FILTER_ETHERTYPE = 0;
constexpr uint32_t PAX_TENX_FILTER_TUPLE = 1;
constexpr uint32_t PAX_TENX_FILTER_STEERWELL = 2;

uint32_t _PaxTenxGetFilterCount(PaxAdapterHandle handle, uint32_t kind);
PaxStatus _PaxTenxSetupTupleFilters(PaxAdapterHandle handle, bool enable);
void _PaxTenxClearTupleFilter(PaxAdapterHandle handle, uint32_t index);
PaxStatus _PaxTenxSetTupleFilterDefaults(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetupBcnFilter(PaxAdapterHandle handle, uint8_t queue, uint8_t filter,
                                 uint16_t ethertype, bool enable);
PaxStatus _PaxTenxSetBcnMode(PaxAdapterHandle handle, bool enable);

// ---- Mailbox, VF count, interrupt throttling and DCE mode ----------------------------------

// The caller's mailbox record: VF number, message size in dwords, then the message.
struct PaxTenxMailboxMessage {
    union {
        uint16_t VfNumber;  // the PF's side: the virtual function
        uint16_t Mailbox;   // a VF's side: its own mailbox
    };
    union {
        uint16_t Size;  // 32-bit words
        uint16_t WordCount;
    };
    uint32_t Words[16];
};
static_assert(sizeof(PaxTenxMailboxMessage) == 68);

PaxStatus _PaxTenxSendMailboxMessage(PaxAdapterHandle handle, const void* message);
PaxStatus _PaxTenxReceiveMailboxMessage(PaxAdapterHandle handle, void* message);
uint32_t _PaxTenxGetNumOfSupportedVfs(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetInterruptThrottling(PaxAdapterHandle handle, uint32_t vector,
                                         uint32_t interval);
PaxStatus _PaxTenxSetDceMode(PaxAdapterHandle handle, bool enable, uint32_t* trafficClasses);
PaxStatus _PaxTenxtarkaSetDceMode(PaxAdapterHandle handle, bool enable, uint32_t* trafficClasses);

// ---- Lanseal (MAC security) and IP-security tables (tenx_i_security.cpp) ------------------

PaxStatus _PaxTenxSetupLanseal(PaxAdapterHandle handle, bool reset, bool enable);
PaxStatus _PaxTenxSetLansealDefaults(PaxAdapterHandle handle);

// Receive tables of the IP-security index register.
constexpr uint32_t PAX_TENX_IPSEC_IP_TABLE = 2;
constexpr uint32_t PAX_TENX_IPSEC_SPI_TABLE = 4;
constexpr uint32_t PAX_TENX_IPSEC_KEY_TABLE = 6;

struct PaxIpSecSaEntry;
PaxStatus _PaxTenxSetupIpSec(PaxAdapterHandle handle, bool reset, bool enable);
uint32_t _PaxTenxGetIpSecSaTableSize(PaxAdapterHandle handle);
uint32_t _PaxTenxGetIpSecUsedSaCount(PaxAdapterHandle handle);
PaxStatus PaxIpSecStoreTxSaTableEntry(PaxAdapterHandle handle, uint32_t index);
PaxStatus PaxIpSecStoreRxSaTableEntry(PaxAdapterHandle handle, uint32_t index, uint32_t table);
PaxStatus PaxIpSecLoadRxSaTableEntry(PaxAdapterHandle handle, uint32_t index, uint32_t table);
PaxStatus _PaxTenxSetIpSecEngines(PaxAdapterHandle handle, bool transmit, bool receive);
PaxStatus _PaxTenxStoreTxSa(PaxAdapterHandle handle, uint32_t index);
// ipEntries counts the IP-table entries this set-up added.
PaxStatus _PaxTenxAddRxSa(PaxAdapterHandle handle, uint32_t* ipEntries, PaxIpSecSaEntry* entry);
PaxStatus _PaxTenxRemoveRxSa(PaxAdapterHandle handle, uint32_t* ipEntries, PaxIpSecSaEntry* entry);
PaxStatus _PaxTenxFindFreeSpiEntry(PaxAdapterHandle handle, uint32_t* index);
PaxStatus _PaxTenxStoreRxKey(PaxAdapterHandle handle, const PaxIpSecSaEntry* entry, uint32_t index,
                             bool clear);
PaxStatus _PaxTenxStoreRxSpi(PaxAdapterHandle handle, const PaxIpSecSaEntry* entry, uint32_t index);
PaxStatus _PaxTenxClearIpSecTables(PaxAdapterHandle handle);

// ---- Default offload configurations at open ------------------------------------------------

void _PaxTenxSetupDefaultOffloads(PaxAdapterHandle handle);
