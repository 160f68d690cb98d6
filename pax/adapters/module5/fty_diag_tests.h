// The 40 GbE family's test file: the tests and hooks its initialiser (fty_diag.h) stores in a
// record's test slots. The loopback tests and the small hooks are in fty_loopback_diag.cpp.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The family's private block of a port the 40 GbE module opened, else null.
PaxFtyAdapter* _DgnFtyBlock(PaxAdapterHandle handle);

// ---- Offload and VLAN hooks (fty_offload_diag.cpp) ---------------------------------------------

// Slot 13: receives the next frame; passed is 1 when its descriptor shows no checksum error.
PaxStatus _DgnFtyCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           void* unused, uint8_t* passed);

// Slot 16: judges a received SCTP frame by the write-back's packet type, done bits and L4
// errors: against the expected CRC when transmit CRC insertion is on, else by the pass (0 CRC
// intact, 1 CRC corrupted).
PaxStatus _DgnFtySctpCrcCheck(DGN_ADAPTER_NODE* node, uint32_t word0, uint32_t word1,
                              uint32_t word2, uint32_t word3, uint32_t expected, void* frame,
                              uint32_t pass);

// Slot 54: the port VLAN test in switch loopback, one port tag after another.
PaxStatus _DgnFtyTestPortVlan(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint32_t* cancel);

// ---- Queue and filter hooks (fty_queue_diag.cpp) ------------------------------------------------

// Slot 18: enable 1 steers the adapter's address indexed 0 .. 9 to queues 0 .. 9 (ten pools of
// one queue, mode flag 1); otherwise removes the filters of the addresses indexed below the given
// count and gives the receive resources back.
PaxStatus _DgnFtySetupQsplitForTest(DGN_ADAPTER_NODE* node, uint32_t* addressCount,
                                    uint32_t* poolCount, uint32_t* queuesPerPool, uint8_t* modeFlag,
                                    uint32_t enable);
// Slots 107 and 108: the VSI's cloud filter for tunnelled frames, added and removed.
PaxStatus _DgnFtyConfigureFiltersForTunneledPackets(DGN_ADAPTER_NODE* node, void* unused1,
                                                    void* unused2);
PaxStatus _DgnFtyRemoveFiltersForTunneledPackets(DGN_ADAPTER_NODE* node, void* unused1,
                                                 void* unused2);
// Slot 70: one magic-packet broadcast in loopback must set the wake-up status.
PaxStatus _DgnFtyTestWakeUpFilters(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, void* link,
                                   uint32_t* cancel);

// ---- Loopback tests ---------------------------------------------------------------------------

// Slot 3: lock-step loopback to the broadcast address (to the port's own in switch loopback),
// restarting the adapter and sending the lost frames again after a missing one.
PaxStatus _DgnFtyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel);
// Slot 19 (the mode as last argument), 20 and 24 (PHY), 21 (PCS PHY), 22 (MAC), 23 (switch).
PaxStatus _DgnFtyTestLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint16_t length, void* buffer,
                              uint32_t* cancel, uint32_t mode);
PaxStatus _DgnFtyTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
PaxStatus _DgnFtyTestPcsPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint16_t length, void* buffer,
                                    uint32_t* cancel);
PaxStatus _DgnFtyTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
PaxStatus _DgnFtyTestSwitchLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint16_t length, void* buffer,
                                    uint32_t* cancel);
PaxStatus _DgnFtyTestTcvrLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  PaxLinkSettings* link, uint16_t length, void* buffer,
                                  uint32_t* cancel);
// Slots 49 and 50 (PHY flag 1: PHY loopback, else MAC; slot 50 the TSO loopback).
PaxStatus _DgnFtyPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy, uint32_t* cancel);
PaxStatus _DgnFtyPreconfiguredTsoLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t phy,
                                              uint32_t* cancel);
PaxStatus _DgnFtyPerformPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint8_t phy, uint8_t tso,
                                                  uint32_t* cancel);
// Slot 82: external loopback at 100 Mbit/s, 1, 10 and 40 Gbit/s where the port can. `counts`
// holds 32-bit packet counts of which the second (100 Mbit/s), third (1 Gbit/s), fifth
// (10 Gbit/s) and sixth (40 Gbit/s) are read; `text` (DGN_RESULT_TEXT_SIZE bytes) gets the
// outcome.
PaxStatus _DgnFtyExternalLoopbackTest(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel);
PaxStatus _DgnFtyExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t speedBits, uint32_t count,
                                         char* text, uint32_t* cancel);
// The family's lock-step engine working in batches of 8 frames (no slot holds it).
PaxStatus _DgnFtyTestTransmitAndReceiveLockStep(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                                const uint8_t* destination, uint16_t length,
                                                void* buffer, uint32_t* cancel);

// ---- Supported tests and hooks ------------------------------------------------------------------

PaxStatus _DgnFtyGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes);
PaxStatus _DgnFtyGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);
PaxStatus _DgnFtyUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnFtyGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnFtyGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
// Slot 57, and a stub no slot holds: "Not Implemented".
PaxStatus _DgnFtyTestRxQueues(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint32_t* cancel);
PaxStatus _DgnFtyUnusedTestStub(DGN_ADAPTER_NODE* node);
