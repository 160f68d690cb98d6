// The 10/100 family's diagnostics set-up: the initialiser that fills a record's test slots
// when its adapter module claims the device (declared with the other families' in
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
constexpr uint32_t DGN_FQM_SCRATCH_SIZE = 184;

extern const DgnSlotRule DgnFqmSlotRules[];
extern const size_t DgnFqmSlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnFqmInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnFqmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);

// The family's tests (fqm_loopback_diag.cpp, fqm_tests_diag.cpp, fqm_ipsec_diag.cpp).
// Slot 3: one lock-step pass to the adapter's own address in the link's loopback; "Loopback
// failed" when the link does not confirm the mode asked for. Slots 22 and 20: that core in MAC
// and in PHY loopback, the link and the adapter left as they were.
PaxStatus _DgnFqmLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel);
PaxStatus _DgnFqmTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
PaxStatus _DgnFqmTestPhyLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
// Slot 82: the 10 Mbit/s and then the 100 Mbit/s count of the record (its first two words)
// through the loopback plug, up to three attempts each; the outcome of a failed speed appended to
// the result text (never written when null, never past its size).
PaxStatus _DgnFqmTestExternalLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel);
PaxStatus _DgnFqmPerformExternalLoopback(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                         char* text, uint32_t* cancel);
PaxStatus _DgnFqmExternalLoopbackRun(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                     PaxLinkSettings* link, uint32_t* cancel);
// Slots 49 and 50: 10000 random frames in PHY loopback (kind 1) or MAC loopback; the two PHYs
// that loop at the MAC always take the MAC loopback.
PaxStatus _DgnFqmPreconfiguredLoopbackTest(DGN_ADAPTER_NODE* node, uint32_t kind, uint32_t* cancel);
// Slot 25: the controller's self-test (revisions above 7), up to 100 attempts.
PaxStatus _DgnFqmTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel);
// Slot 26: a software interrupt must show in STAT/ACK.
PaxStatus _DgnFqmTestInterrupt(DGN_ADAPTER_NODE* node);
bool _DgnFqmTestInterruptRegistration(DGN_ADAPTER_NODE* node);
// The same with the interrupt hooked and unmasked (no slot).
bool _DgnFqmTestInterruptPropagation(DGN_ADAPTER_NODE* node);
// Copies a received frame's bytes over a receive frame descriptor, at most one largest Ethernet
// frame (1518 bytes), the descriptor's link to the next one kept (no slot): 0, or "The packet
// size is too large for this adapter" when there were more (the first 1518 are still copied).
PaxStatus _DgnFqmCopyReceivedFrame(void* unused, void* rfd, const void* source, uint32_t length);
// Slot 37: the EEPROM checksum in its last word.
PaxStatus _DgnFqmTestEeprom(DGN_ADAPTER_NODE* node);
// Slot 43: EEPROM word 10 bit 0; "Adapter has no modem" otherwise.
PaxStatus _DgnFqmTestModem(DGN_ADAPTER_NODE* node);
// Slot 44: the IP-security engine's kind bits of byte 0x1D against mode 1 or 3.
uint8_t _DgnFqmCheckModeBits(DGN_ADAPTER_NODE* node, uint32_t mode);
PaxStatus _DgnFqmGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);
PaxStatus _DgnFqmGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes);
PaxStatus _DgnFqmUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnFqmGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics);
PaxStatus _DgnFqmGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnFqmGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);

// The IP-security known-answer test (no slot): the caller's table, or the built-in one of the
// adapter's revision when null; 0 when every record it ran passed, "IP Security Test Failed" at
// the first that did not, "Not Implemented" without usable data.
PaxStatus _DgnFqmTestIpSecurity(DGN_ADAPTER_NODE* node, const void* table);
PaxStatus _DgnFqmPerformIpSecurityTest(DGN_ADAPTER_NODE* node, const void* table);
// 20 no engine, 21 the whole engine, 22 the engine without triple DES.
uint32_t _DgnFqmIsIpSecTestable(DGN_ADAPTER_NODE* node);
PaxStatus _DgnFqmConfigureIpSecTest(DGN_ADAPTER_NODE* node);
PaxStatus _DgnFqmRestoreConfigFromIpSecState(DGN_ADAPTER_NODE* node);
// Hands the control block to the engine and waits until it is idle again.
PaxStatus _DgnFqmTransmitIpSec(DGN_ADAPTER_NODE* node, uint16_t adapterType, uint8_t* ipcb,
                               uint64_t physical);
// Bytes of the built-in table of a revision; 0 when it has none.
size_t _DgnFqmBuiltInIpSecTableSize(uint8_t revision);
