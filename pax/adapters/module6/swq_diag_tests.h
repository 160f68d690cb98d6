// The switch host's test file: the tests and hooks its initialiser (swq_diag.h) stores in a
// record's test slots. The loopback tests, the register test and the small hooks are in
// swq_loopback_diag.cpp.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Slot 3: lock-step loopback, restarting the adapter and sending the lost frames again after a
// missing one (at most PacketsToSend / 5000 times, at least 3; not after a round that sent fewer
// than two frames). The adapter's statistics land in the record's family block.
PaxStatus _DgnSwqLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel);
// Slot 19 (the mode as last argument) and slot 23 (switch loopback).
PaxStatus _DgnSwqTestLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint16_t length, void* buffer,
                              uint32_t* cancel, uint32_t mode);
PaxStatus _DgnSwqTestSwitchLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint16_t length, void* buffer,
                                    uint32_t* cancel);
// Slot 25: the 0xAAAAAAAA and 0x55555555 patterns through the eight queue registers of each of
// the 256 queues, 32 numbered lines a queue; the number of the first failing line goes to
// *line. The adapter is reset afterwards.
PaxStatus _DgnSwqTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* line, uint32_t* cancel);

PaxStatus _DgnSwqGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes);
PaxStatus _DgnSwqGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);
PaxStatus _DgnSwqUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnSwqGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnSwqGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);

// Slot 49: the switch loopback with the preconfigured parameters (dgnfamilytests.h), then the
// link back without loopback and the adapter stopped.
PaxStatus _DgnSwqPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel);
// Slot 105: 50000 verified frames of random sizes through the switch loopback from queue 0 in
// push mode, the transmit mode restored afterwards; 1 without a record or cancel word or when
// already cancelled.
PaxStatus _DgnSwqTestPushMode(DGN_ADAPTER_NODE* node, uint32_t* cancel);
// Slot 106: the NVM's module checksums, then the active bank's pointer against the pointer of
// the bank that the bank-select bit names.
PaxStatus _DgnSwqTestFlash(DGN_ADAPTER_NODE* node);

// Slot 89: every vector v of 0 to 255, with its table entry pointed at a word of DMA memory,
// raised through its moderator: enabled, its message must arrive; masked, it must not. The
// capability's first dword is put back afterwards.
PaxStatus _DgnSwqTestMsiXInterrupts(DGN_ADAPTER_NODE* node);
// One vector raised once with its entry enabled or masked: 0 when its message arrived, else
// "Interrupt test failed". The entry is left masked and without an address.
PaxStatus _DgnSwqTestAdapterMsiXSingleInterrupt(DGN_ADAPTER_NODE* node, uint32_t vector,
                                                bool enabled);
// Slot 13: the next frame on the current receive queue; *passed 1 when its descriptor shows
// the checksums checked and none bad, 0 when one was bad; "Packet failed validation" when the
// port checked none.
PaxStatus _DgnSwqCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           void* unused, uint8_t* passed);
