// The transmit/receive engines of the diagnostics: the per-packet primitives every test loop is
// built from (send one packet and count it, wait for and take a received one, the address
// filter, the byte compare, the data-CRC check, queue selection, the progress callback), the
// link wait and the preparation of an adapter for a test, and the lock-step engines that send
// one packet, wait for it to come back and compare it before sending the next.
//
// Everything reaches the hardware through the core's public functions only.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The receive phase of a lock-step round: attempts, each waiting up to this long.
constexpr uint32_t DGN_LOCKSTEP_RECEIVE_ATTEMPTS = 500;
constexpr uint32_t DGN_RECEIVE_WAIT_MS = 200;
constexpr uint32_t DGN_CONFIRM_TIMEOUT_MS = 500;
// A received frame's descriptor status: the CRC-error bit.
constexpr uint32_t DGN_RX_STATUS_CRC_ERROR = 0x2;
// The default time-out of the link wait.
constexpr uint32_t DGN_LINK_TIMEOUT_MS = 20000;

// Per-queue state of the threaded lock-step engine.
struct DGN_QUEUE_CONTEXT {
    uint8_t TransmitBuffer[DGN_PACKET_BUFFER_SIZE];
    uint8_t ReceiveBuffer[DGN_PACKET_BUFFER_SIZE];
    uint8_t MacAddress[6];
    DGN_HEADER_STACK* HeaderStack;  // the queue's own copy of the record's stack
    uint64_t ReceivedPackets;
    uint64_t SentPackets;
};

// ---- Primitives ---------------------------------------------------------------------------------

// Sends one packet on the queue (by the descriptor template when the parameters carry one),
// waiting for its completion with ConfirmEveryTransmit, then counts it, moves to the next queue
// and paces. flags: the transmit option word (1 when null).
PaxStatus _DgnSendOnePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t queue,
                            const uint8_t* packet, uint16_t length, uint32_t* flags);
PaxStatus _DgnCountTransmittedPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
// Receive resources ready on the queue within the time (0 on time-out).
uint32_t _DgnWaitForReceivedPacket(DGN_ADAPTER_NODE* node, uint32_t queue, uint32_t timeoutMs);
// Takes the next received frame addressed to the adapter: 0, DGN_EXPECTED_PACKET_NOT_RECEIVED
// when none came, DGN_PACKET_FAILED_VALIDATION when only foreign frames came.
PaxStatus _DgnPollForAndReceivePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      uint32_t queue, uint8_t* buffer, uint32_t* length,
                                      uint32_t* cancel, uint32_t* descriptorStatus);
bool _DgnIsPacketDestinedForAdapter(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                                    DGN_TXRX_PARAMETERS* params, uint32_t queue);
bool _DgnIsPacketForAdapter(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                            DGN_TXRX_PARAMETERS* params);
// Byte compares of a received frame (first) with the one sent (second). The frames must be of
// the same length: the received one may carry the Ethernet FCS of what was sent behind it, and a
// frame shorter than 60 bytes may come back padded with zeros to 60; a received frame of any
// other length fails at the offset where the two lengths part.
bool _DgnComparePacketPayload(DGN_ADAPTER_NODE* node, const uint8_t* first, uint32_t firstLength,
                              const uint8_t* second, uint32_t secondLength, uint32_t percentage);
bool _DgnComparePacketWhole(DGN_ADAPTER_NODE* node, const uint8_t* first, uint32_t firstLength,
                            const uint8_t* second, uint32_t secondLength, uint32_t percentage);
bool _DgnComparePacketFromOffset(DGN_ADAPTER_NODE* node, const uint8_t* first, uint32_t firstLength,
                                 const uint8_t* second, uint32_t secondLength, uint32_t offset);
bool _DgnVerifyPacketPayload(DGN_ADAPTER_NODE* node, uint32_t format, const uint8_t* first,
                             uint32_t firstLength, const uint8_t* second, uint32_t secondLength);
// The data CRC of a received stamped frame (PacketFormat from 0xFF020000 on): true when it
// matches (DataCrcMatches) or does not apply, false when it does not (DataCrcErrors).
bool _DgnCheckPacketDataCrc(DGN_ADAPTER_NODE* node, uint32_t format, const uint8_t* frame,
                            uint32_t length);
bool _DgnProcessReceivedPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               const uint8_t* frame, uint32_t length, const uint8_t* expected,
                               uint32_t expectedLength);
void _DgnSelectTestQueue(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, bool transmit);
void _DgnDetermineAndRunTxRxCallback(DGN_ADAPTER_NODE* node);
bool _DgnIsReceiveVerificationOn(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
bool _DgnIsDiagnosticPacket(const uint8_t* frame, uint32_t length);
void _DgnPrintTxrxParameters(const DGN_TXRX_PARAMETERS* params);
// The parameters, then the lines a lock-step engine named `name` starts with.
void _DgnPrintLockStepBanner(const char* name, const DGN_TXRX_PARAMETERS* params);
// Whether the completion rule's limits are reached.
bool _DgnTransmitLimitReached(uint64_t sent, uint64_t limit);
bool _DgnReceiveLimitReached(uint64_t received, uint64_t limit);

// ---- Link and preparation -----------------------------------------------------------------------

bool _DgnCheckForValidLinkState(DGN_ADAPTER_NODE* node);
// True when a usable link (or loopback) was seen within the time-out (0: 20 s).
bool _DgnPollForLink(DGN_ADAPTER_NODE* node, uint32_t* cancel, uint32_t timeoutMs,
                     uint8_t ignoreLink);
// Resets (or starts) the adapter, the link and its features for a test. 0 when it is ready;
// DGN_ADAPTER_NOT_READY when its reset or start failed (the test must not run); 1 when the
// features could not be set.
PaxStatus _DgnStartAdapterForTest(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint8_t enableUnits);
PaxStatus _DgnGenericTestLink(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnGenericTestEeprom(DGN_ADAPTER_NODE* node, uint32_t checksumWord);
PaxStatus _DgnGenericTestFifo(DGN_ADAPTER_NODE* node, uint32_t* cancel);
PaxStatus _DgnFifoPatternTest(DGN_ADAPTER_NODE* node, uint32_t dwords, uint32_t* cancel);
PaxStatus _DgnLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                       uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus _DgnTransmitAndReceiveSamePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           const uint8_t* destination, uint16_t length,
                                           void* buffer, uint32_t* cancel);
PaxStatus _DgnSetLinkSpeedForTest(DGN_ADAPTER_NODE* node, uint32_t speed,
                                  DGN_TXRX_PARAMETERS* params);
// The family's default link settings (slot 10) into the cleared 32-byte record.
PaxStatus _DgnGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);
PaxStatus _DgnWaitForReservedMulticastFrame(PaxAdapterHandle* handle, uint32_t timeoutMs,
                                            uint8_t* found, uint32_t* cancel);

// ---- Lock-step engines --------------------------------------------------------------------------

PaxStatus _DgnGenericTestTransmitAndReceiveLockStep(DGN_ADAPTER_NODE* node,
                                                    DGN_TXRX_PARAMETERS* params,
                                                    const uint8_t* destination, uint16_t length,
                                                    void* buffer, uint32_t* cancel);
PaxStatus _DgnGenericTestTransmitAndReceiveLockStepEx(DGN_ADAPTER_NODE* node,
                                                      DGN_TXRX_PARAMETERS* params,
                                                      const uint8_t* destination, uint16_t length,
                                                      void* buffer, uint32_t* cancel);
PaxStatus _DgnGenericTestTransmitAndReceiveLockStepWithTxOffload(DGN_ADAPTER_NODE* node,
                                                                 DGN_TXRX_PARAMETERS* params,
                                                                 const uint8_t* destination,
                                                                 uint16_t length, void* buffer,
                                                                 uint32_t* cancel);
PaxStatus _DgnGenericTestTransmitAndReceiveLockStepWithMngTolerance(DGN_ADAPTER_NODE* node,
                                                                    DGN_TXRX_PARAMETERS* params,
                                                                    const uint8_t* destination,
                                                                    uint16_t length, void* buffer,
                                                                    uint32_t* cancel);

// The threaded per-queue variant.
struct DGN_THREAD_CONTEXT {
    DGN_ADAPTER_NODE* Node;
    DGN_TXRX_PARAMETERS* Parameters;
    const uint8_t* Destination;
    uint32_t QueueIndex;
    uint16_t BuilderLength;
    void* BuilderBuffer;
    PaxThread Thread;
    uint32_t* Cancel;
    PaxStatus Result;
};
DGN_THREAD_CONTEXT* _DgnAllocateThreadContexts(DGN_ADAPTER_NODE* node, PaxSpinLock* lock,
                                               uint32_t count);
void _DgnFreeThreadContexts(DGN_ADAPTER_NODE* node, DGN_THREAD_CONTEXT* contexts, uint32_t count);
PaxStatus _DgnRunTxRxThreads(uint32_t (*routine)(void*), DGN_THREAD_CONTEXT* contexts,
                             uint32_t count);
uint32_t _DgnGenericTransmitReceiveThread(void* context);
void _DgnSumThreadCounters(DGN_ADAPTER_NODE* node, uint32_t count);

// The engines over the multi-adapter table.
PaxStatus _DgnGenericMultipleAdapterTxRx(DGN_TXRX_PARAMETERS* params, uint16_t length, void* buffer,
                                         uint32_t* cancel);
PaxStatus _DgnRunMultipleAdapterTxRx(DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                                     uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus _DgnGenericMultiTransmitAndReceiveLockStep(DGN_TXRX_PARAMETERS* params, uint32_t* cancel);
PaxStatus _DgnLaunchMultipleAdapterExternalLoopback(DGN_TXRX_PARAMETERS* params, uint32_t speed,
                                                    uint32_t* cancel);
