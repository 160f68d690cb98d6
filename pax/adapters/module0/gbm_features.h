// Receive features of the 1 GbE family the diagnostics switch and program: the feature switch,
// receive addresses and pools, receive-side scaling, five-tuple and ethertype filters, VLAN
// filtering, promiscuous modes, wake-up filters, the transmit-offload record and the DCE mode;
// the Lanseal and IpSec offload set-ups; and the IEEE 1588 clock with its timestamps.
#pragma once

#include <cstdint>

#include "pax/adapters/module0/gbm_i.h"

// ---- Feature switch, filters and steering ---------------------------------------------------

PaxStatus _PaxGbmSetEnabledFeatures(PaxAdapterHandle handle, uint32_t requested);
uint32_t _PaxGbmGetFilterCount(PaxAdapterHandle handle, uint32_t kind);
PaxStatus _PaxGbmGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* tableSize);
uint32_t _PaxGbmGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t index);
PaxStatus _PaxGbmSetupBcnFilter(PaxAdapterHandle handle, uint32_t queue, uint32_t filter,
                                uint32_t ethertype, uint32_t enable);
PaxStatus _PaxGbmSetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* settings);
PaxStatus _PaxGbmSetMacAddressFilter(PaxAdapterHandle handle, uint32_t index,
                                     const uint8_t* address);
PaxStatus _PaxGbmSetReceiveAddress(PaxAdapterHandle handle, const uint8_t* address, uint32_t index);
// 0 when the entry was read, PAX_INVALID_PARAMETER for an index beyond the table (nothing filled).
PaxStatus _PaxGbmGetReceiveAddress(PaxAdapterHandle handle, uint32_t index, uint8_t* address,
                                   uint32_t* pool, bool* valid);
bool _PaxGbmIsMacAddressAcceptedOnQueue(PaxAdapterHandle handle, const uint8_t* address,
                                        uint32_t queue);
PaxStatus _PaxGbmSetQsplitMode(PaxAdapterHandle handle, uint32_t enable);
PaxStatus _PaxGbmGetQsplitPoolLayout(PaxAdapterHandle handle, uint32_t* pools,
                                     uint32_t* queuesPerPool, uint32_t* mode);
PaxStatus _PaxGbmSetVlanFiltering(PaxAdapterHandle handle, bool enable);
bool _PaxGbmIsVlanEnabled(PaxAdapterHandle handle, uint16_t id);
PaxStatus _PaxGbmSetPromiscuousMode(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxGbmSetStoreBadPacket(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxGbmSetWakeUpFilterControl(PaxAdapterHandle handle, uint32_t value);
PaxStatus _PaxGbmClearWakeUpStatus(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetWakeUpStatus(PaxAdapterHandle handle, uint32_t* value);
PaxStatus _PaxGbmSetDceMode(PaxAdapterHandle handle, bool enable, uint32_t* queues);

PaxStatus _PaxGbmSetupRss(PaxAdapterHandle handle, bool enable);
void _PaxGbmSetupRssRedirectionTable(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetupTupleFilters(PaxAdapterHandle handle, bool enable);
void _PaxGbmClearTupleFilter(PaxAdapterHandle handle, uint32_t index);
PaxStatus _PaxGbmSetDefaultTupleFilterConfiguration(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetBcnMode(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxGbmSetPadShortPackets(PaxAdapterHandle handle);

// One five-tuple filter entry of the configuration's table (the core's 20-byte entries).
#pragma pack(push, 1)
struct PaxGbmTupleEntry {
    uint32_t SourceAddress;
    uint32_t DestinationAddress;
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint8_t Protocol;  // 0 TCP, 1 UDP, 2 SCTP
    uint8_t Queue;
    uint8_t Flags;  // bit 3 and bit 4
    uint8_t Priority;
    uint8_t QueueFlag;  // 1 sets FTQF bit 8
    uint8_t Action;     // 0 program, 1 clear
    uint8_t Reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(PaxGbmTupleEntry) == 20);

// ---- Lanseal and IpSec ----------------------------------------------------------------------

// Key words reach registers only. The default configuration's key pattern is the state root's
// setting (_PaxReadLansealTestKeyOs); a malformed setting leaves the configuration as it was and
// gives PAX_INVALID_PARAMETER.
PaxStatus _PaxGbmSetupLanseal(PaxAdapterHandle handle, bool setDefaults, bool enable);
PaxStatus _PaxGbmSetDefaultLansealConfiguration(PaxAdapterHandle handle);
// PAX_TIMEOUT_ERROR when the receive SA table stays busy past PAX_GBM_IPSEC_BUSY_POLLS.
constexpr uint32_t PAX_GBM_IPSEC_BUSY_POLLS = 1000;
PaxStatus _PaxGbmSetupIpSec(PaxAdapterHandle handle, bool setDefaults, bool enable);
PaxStatus _PaxGbmSetIpSecEnable(PaxAdapterHandle handle, bool first, bool second);
uint32_t _PaxGbmGetIpSecSaTableSize(PaxAdapterHandle handle);
uint32_t _PaxGbmGetIpSecUsedSaCount(PaxAdapterHandle handle);

// ---- Time sync --------------------------------------------------------------------------------

PaxStatus _PaxGbmReadSystemTime(PaxAdapterHandle handle, uint64_t* time);
PaxStatus _PaxGbmReadTxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp);
PaxStatus _PaxGbmReadRxTimestamp(PaxAdapterHandle handle, uint64_t* timestamp);
PaxStatus _PaxGbmClearTxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxGbmClearRxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetRxTimestampSequenceId(PaxAdapterHandle handle, uint16_t* sequenceId);
PaxStatus _PaxGbmAdjustSystemTime(PaxAdapterHandle handle, int64_t delta);
PaxStatus _PaxSabriAdjustSystemTime(PaxAdapterHandle handle, int64_t delta);
PaxStatus _PaxGbmSetClockPeriod(PaxAdapterHandle handle, PaxScaledTime period);
PaxStatus _PaxGbmSetClockPeriodNewest(PaxAdapterHandle handle, PaxScaledTime period);
PaxStatus _PaxGbmAdjustClockFrequency(PaxAdapterHandle handle, uint64_t scale, int64_t adjustment);
PaxStatus _PaxGbmAdjustClockFrequencyNewest(PaxAdapterHandle handle, uint64_t scale,
                                            int64_t adjustment);
PaxStatus _PaxGbmUpdateSdpTargetTime(PaxAdapterHandle handle);
PaxStatus _PaxGbmCheckRxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetupTimeSync(PaxAdapterHandle handle, bool useDefaults, bool enable);
PaxStatus _PaxGbmSetDefaultTimeSyncConfiguration(PaxAdapterHandle handle);
PaxStatus _PaxGbmWriteSystemTime(PaxAdapterHandle handle, uint64_t time);
PaxStatus _PaxGbmSetSdpClockOutput(PaxAdapterHandle handle, bool enable);
// The module-wide count of receive-timestamp checks without a transmit timestamp, for tests.
void _PaxGbmResetRxTimestampChecksForTests();
