// The time-sync master and slave tests: an IEEE 1588 exchange between two ports with hardware
// time stamps. The master sends Sync and Follow_Up at a fixed interval and answers Delay_Req with
// Delay_Resp; the slave takes the four time stamps T1 to T4, steps its clock by the measured
// offset and, after a number of samples, corrects the clock's frequency. Both run until
// cancelled. The messages are built with the test-packet builder's header stack.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// One sample of the slave: the clock adjustment it made and the master's Sync time (T1).
struct DGN_TIMESYNC_SAMPLE {
    int64_t Adjustment;
    uint64_t T1;
};

// The record of both tests; the caller zero-fills it and sets SlaveMode, ClockPeriod,
// SyncInterval, SamplesPerAdjustment, the clock output and the flags. TxrxParameters' queue
// numbers, IgnoreLinkStatus and EnableOffloads (the time-sync feature of the family) are read.
struct DGN_TIMESYNC_PARAMETERS {
    DGN_TXRX_PARAMETERS TxrxParameters;
    uint32_t SlaveMode;
    PaxScaledTime ClockPeriod;  // one unit of the adapter's system time
    PaxScaledTime SdpClockOutputRate;
    uint8_t EnableSdpClockOutput;
    PaxScaledTime SyncInterval;     // master: between two Syncs
    uint32_t SamplesPerAdjustment;  // slave: samples before a frequency correction (not 0)
    uint8_t Reserved;
    uint8_t NoClockAdjust;  // slave: measure only
    uint64_t SystemTime;
    uint64_t TxTimestamp;
    uint64_t RxTimestamp;
    int64_t MeanPathDelay;
    uint64_t SyncsSent, FollowUpsSent, DelayRequestsSent, DelayResponsesSent;
    uint64_t SyncsReceived, FollowUpsReceived, DelayRequestsReceived, DelayResponsesReceived;
    uint64_t T1, T2, T3, T4;
    uint16_t SequenceId;
    // The slave's samples of the run in progress: made at its start, freed at its end.
    DGN_TIMESYNC_SAMPLE* Samples;
    uint32_t SampleIndex;
};

// PTP message types (byte 0 of the message).
constexpr uint8_t DGN_PTP_SYNC = 0;
constexpr uint8_t DGN_PTP_DELAY_REQ = 1;
constexpr uint8_t DGN_PTP_FOLLOW_UP = 8;
constexpr uint8_t DGN_PTP_DELAY_RESP = 9;
// The features a port needs for the tests.
constexpr uint32_t DGN_TIMESYNC_FEATURES = 0x8010000;

// One message: Ethernet II, PTP, IPv4 and TCP headers and the 8-byte time stamp; the transmit
// status, with the transmit time stamp in TxTimestamp (0 when none came).
PaxStatus _DgnSendTimesyncMessage(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* record,
                                  uint8_t type, uint16_t sequenceId, uint64_t timestamp);
// Test slots 38 and 39: 1 for a null node; the slave also for no record or 0 samples per
// adjustment.
PaxStatus _DgnGenericTestTimesyncMasterMode(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* record,
                                            uint32_t* cancel);
PaxStatus _DgnGenericTestTimesyncSlaveMode(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* record,
                                           uint32_t* cancel);

// The entry point: DGN_NOT_SUPPORTED without the time-sync features; sets the mode, clock period
// and clock output, prepares the adapter and runs the slave (SlaveMode set) or the master.
PaxStatus DgnTestTimeSyncMasterSlave(DGN_ADAPTER_NODE* node, DGN_TIMESYNC_PARAMETERS* record,
                                     uint32_t* cancel);
