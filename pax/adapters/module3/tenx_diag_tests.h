// The 10 GbE family's test file: the tests and hooks its initialiser (tenx_diag.h) stores in a
// record's test slots. The loopback tests and the small hooks are in tenx_loopback_diag.cpp.
#pragma once

#include <cstdint>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The chip code's PHY type of a port the 10 GbE module opened (0, unknown, for any other).
uint32_t _DgnTenxPhyType(PaxAdapterHandle handle);

// ---- Checksum and SCTP hooks (tenx_offload_diag.cpp) -----------------------------------------

// DgnFuncCheckRxChecksumDescriptor: the next frame's legacy descriptor; IPCS must be set, IPE
// (errors bit 7) decides `passed`.
PaxStatus _DgnTenxCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                            void* ignored, uint8_t* passed);
// DgnFuncSctpCrcCheck: an SCTP frame's advanced descriptor (words 0 and 2) and frame judged: with
// transmit CRC offload enabled the CRC in the frame must be the expected one, else the CRC error
// bit must be what the pass (1: a corrupted CRC) expects. MAC types before tarke always fail.
PaxStatus _DgnTenxSctpCrcCheck(DGN_ADAPTER_NODE* node, uint32_t status, uint32_t ignored1,
                               uint32_t errors, uint32_t ignored2, uint32_t expected, void* frame,
                               uint32_t pass);

// ---- Traffic-class and NFS tests (tenx_queue_diag.cpp) -----------------------------------------

// DgnFuncTestNfs on the MACs before the fourth: up to 20000 NFS frames, each to come back with the
// NFS packet-type bit (bit 11 of the advanced write-back's first word), then as many other frames,
// none with it.
PaxStatus _DgnTenxTestNfs(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint32_t* cancel);

// DgnFuncTestRxQueues on the MACs after tarka: with Qsplit pools over RSS, two known-answer frames
// to each receive address in turn (256 in all), each to land on its pool's first queue plus the
// redirection entry of its hash.
PaxStatus _DgnTenxTestRxQueues(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel);

// DgnFuncTestRxQueues on tarka: with arbitration on and eight Qsplit pools, 100 frames of each user
// priority c to each pool p's address, each to land on receive queue p + 8c.
PaxStatus _DgnTenxTestRxQueuesTarka(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint32_t* cancel);

// DgnFuncTestDceArbiter on the MACs after tarka: 500 rounds of one frame of each user priority c,
// sent on its class's transmit queue, each to come back on receive queue 16c.
PaxStatus _DgnTenxTestDceArbiter(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint32_t* cancel);

// ---- Loopback tests ---------------------------------------------------------------------------

// DgnFuncLoopback: lock-step loopback, restarting the adapter and sending the lost frames again
// after a missing one (at most PacketsToSend / 5000 times, at least 3; not after a round that sent
// fewer than two frames).
PaxStatus _DgnTenxLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                           PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel);
// DgnFuncTestLoopback (the mode as last argument), DgnFuncTestPhyLoopback, DgnFuncTestMacLoopback
// and DgnFuncTestTcvrLoopback.
PaxStatus _DgnTenxTestLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint16_t length, void* buffer,
                               uint32_t* cancel, uint32_t mode);
PaxStatus _DgnTenxTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel);
PaxStatus _DgnTenxTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel);
PaxStatus _DgnTenxTestTcvrLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint16_t length, void* buffer,
                                   uint32_t* cancel);
// DgnFuncPreconfiguredLoopback and DgnFuncPreconfiguredLoopbackVariant (kind 1: PHY or transceiver
// loopback, else MAC; DgnFuncPreconfiguredLoopbackVariant the TSO loopback).
PaxStatus _DgnTenxPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel);
PaxStatus _DgnTenxPreconfiguredTsoLoopback(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel);
PaxStatus _DgnTenxPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t kind, uint8_t tso,
                                            uint32_t* cancel);
// DgnFuncTestExternalLoopback: external loopback at 10, 100, 1000 and 10000 Mbit/s where the port
// can. `counts` holds 32-bit packet counts for 10 Mbit/s, 100 Mbit/s, 1 Gbit/s, (unused), 10
// Gbit/s; `text` (DGN_RESULT_TEXT_SIZE bytes) gets the outcome.
PaxStatus _DgnTenxExternalLoopbackTest(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                       char* text, uint32_t* cancel);
PaxStatus _DgnTenxExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                          char* text, uint32_t* cancel);

// ---- Supported tests and hooks ------------------------------------------------------------------

PaxStatus _DgnTenxGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes);
PaxStatus _DgnTenxGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);
PaxStatus _DgnTenxUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnTenxGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics);
PaxStatus _DgnTenxGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnTenxGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
