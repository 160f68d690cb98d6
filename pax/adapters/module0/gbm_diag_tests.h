// The 1 GbE family's test file: the tests and hooks its initialiser (gbm_diag.h) stores in a
// record's test slots. The loopback tests are in gbm_loopback_diag.cpp, the supported-test list
// and the small hooks in gbm_hooks_diag.cpp.
#pragma once

#include <cstdint>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The family's private block when the adapter is one the gigabit module opened, else null.
PaxGbmPrivateBlock* _DgnGbmBlock(PaxAdapterHandle handle);

// ---- Loopback tests ---------------------------------------------------------------------------

// Slot 3: lock-step loopback in blocks of 5000 frames, restarting the adapter and sending the
// lost frames again after a missing one (at most PacketsToSend / 5000 times, at least 3).
PaxStatus _DgnGbmLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel);
// Slot 19 (the mode as last argument), 20 (PHY), 22 (MAC), 24 (transceiver).
PaxStatus _DgnGbmTestLoopbackMode(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel, uint32_t mode);
PaxStatus _DgnGbmTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
PaxStatus _DgnGbmTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
PaxStatus _DgnGbmTestTcvrLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel);
// Slots 49 and 50: the preconfigured loopback (PHY flag 1: PHY or transceiver loopback, else
// MAC loopback), with minimum and maximum receive packet buffer, the second pass with TSO.
PaxStatus _DgnGbmPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy, uint32_t* cancel);
PaxStatus _DgnGbmPreconfiguredTsoLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy,
                                              uint32_t* cancel);
PaxStatus _DgnGbmPerformPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t phy, uint8_t tso,
                                                  uint32_t* cancel);
PaxStatus _DgnWendalPerformPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t phy,
                                                     uint8_t tso, uint32_t* cancel);
PaxStatus _DgnGbmSetRxPacketBuffer(DGN_ADAPTER_NODE* node, uint8_t maximum);
// Slot 82: external loopback at 10, 100 and 1000 Mbit/s. `counts` holds the three packet
// counts (32-bit each, in that order); `text` (DGN_RESULT_TEXT_SIZE bytes) gets the outcome.
PaxStatus _DgnGbmTestExternalLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel);
PaxStatus _DgnGbmExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                         char* text, uint32_t* cancel);
// Slot 7: the link forced to 10 or 100 Mbit/s full duplex, or PHY loopback at 1000.
PaxStatus _DgnGbmSetLinkSpeedForTest(DGN_ADAPTER_NODE* node, uint32_t mbps,
                                     DGN_TXRX_PARAMETERS* params);
// Slot 13: the IP checksum bits of the next received frame's legacy descriptor.
PaxStatus _DgnGbmCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           void* wait, uint8_t* passed);

// ---- Supported tests and hooks ------------------------------------------------------------------

PaxStatus _DgnGbmGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes);
PaxStatus _DgnGbmGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);
PaxStatus _DgnGbmUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnGbmGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics);
PaxStatus _DgnGbmGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnGbmGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnGbmTestIovMailbox(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* virtualFunction,
                                uint32_t* cancel);
PaxStatus _DgnGbmSctpCrcCheck(DGN_ADAPTER_NODE* node, uint32_t status, uint32_t unused1,
                              uint32_t extended, uint32_t unused2, uint32_t expected, void* frame,
                              uint32_t pass);
PaxStatus _DgnGbmFiveTupleSetup(DGN_ADAPTER_NODE* node, void* configuration);
bool _DgnGbmIsRmxCapableDevice(uint16_t deviceId);
