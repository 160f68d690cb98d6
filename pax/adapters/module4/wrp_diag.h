// The iWARP cluster adapter family's diagnostics set-up: the initialiser that fills a record's test
// slots when its adapter module claims the device (declared with the other families' in
// dgn/src/dgnfunctiontable.h), the two hooks it installs, and the rows of its choices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnslotrules.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The family block of the slot-9 hook, for the family's tests.
constexpr uint32_t DGN_WRP_SCRATCH_SIZE = 152;

extern const DgnSlotRule DgnWrpSlotRules[];
extern const size_t DgnWrpSlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnWrpInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnWrpPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);

// Slot 37: the MAC section's checksum, then the signatures of sections 1 to 5 in order; 0 or
// "EEPROM test failed" (wrp_eeprom_diag.cpp).
PaxStatus _DgnWrpTestEeprom(DGN_ADAPTER_NODE* node);

// Slot 3: lock-step rounds to the broadcast address, sending lost frames again after a restart
// (dgnfamilytests.h); slot 20: that core in PHY loopback, up to five times while frames go
// missing, with an adapter reset between; slot 49: the preconfigured PHY (kind 1) or MAC
// loopback, the link back without loopback afterwards (wrp_loopback_diag.cpp).
PaxStatus _DgnWrpLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus _DgnWrpTestLoopbackWithRetry(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       PaxLinkSettings* link, uint16_t length, void* buffer,
                                       uint32_t* cancel, uint32_t mode);
PaxStatus _DgnWrpTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
PaxStatus _DgnWrpPreconfiguredLoopback(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel);

// Slot 4: one packet loaded into the send ring and sent again and again, each frame that comes
// back taken (and compared with VerifyReceiveData); random sizes or data, other descriptors and
// offloads go to the general engine. A run in which nothing came back fails with "Expected
// packet was not received" (wrp_txrx_diag.cpp).
PaxStatus _DgnWrpTransmitAndReceiveSamePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                              const uint8_t* destination, uint16_t length,
                                              void* buffer, uint32_t* cancel);

// Slot 82: the record's third count through the loopback plug at the port's speed, up to five
// attempts; the outcome of a failed run appended to the result text (never written when null,
// never past its size). Slot 81: PHY loopback and loopback with a PHY that loops, external
// loopback with the PHY that takes the plug, the flash test with a flash, then EEPROM and
// network. Slots 8, 79, 80: the family's frame and octet counters (wrp_tests_diag.cpp).
PaxStatus _DgnWrpTestExternalLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel);
PaxStatus _DgnWrpExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                         char* text, uint32_t* cancel);
PaxStatus _DgnWrpGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes);
PaxStatus _DgnWrpUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnWrpGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnWrpGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
// True when the port's four lanes are in sync and aligned (no slot).
bool _DgnWrpIsLinkAligned(DGN_ADAPTER_NODE* node);
