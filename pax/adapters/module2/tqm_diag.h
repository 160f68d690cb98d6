// The first-generation 10 GbE family's diagnostics set-up: the initialiser that fills a record's
// test slots when its adapter module claims the device (declared with the other families' in
// dgn/src/dgnfunctiontable.h), the two hooks it installs, and the rows of its choices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnslotrules.h"
#include "dgn/src/dgntestslots.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The family block of the slot-9 hook, for the family's tests.
constexpr uint32_t DGN_TQM_SCRATCH_SIZE = 336;

extern const DgnSlotRule DgnTqmSlotRules[];
extern const size_t DgnTqmSlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnTqmInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnTqmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);

// The family's tests (tqm_tests_diag.cpp).
// Slot 3: one lock-step pass to the adapter's own address in the link's loopback; "Loopback
// failed" when the link does not confirm the mode asked for.
PaxStatus _DgnTqmLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel);
// Slot 22: the loopback core in MAC loopback, the link and the adapter left as they were.
PaxStatus _DgnTqmTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel);
// Slot 26: every cause bit of the family's table set through the cause-set register must read
// back in the cause register.
PaxStatus _DgnTqmTestInterrupt(DGN_ADAPTER_NODE* node);
// No slot: one cause, unmasked and set through the cause-set register, must reach the system
// as an interrupt (the adapter library's interrupt hook). True when it did.
bool _DgnTqmTestInterruptPropagation(DGN_ADAPTER_NODE* node);
// Slot 25: the pattern test of the family's register rows; the first failing row's register,
// or 0xFFFFFFFF when every row passed, through *failing.
PaxStatus _DgnTqmTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel);
// Slot 37: the EEPROM checksum over words 0 to 0x3F.
PaxStatus _DgnTqmTestEeprom(DGN_ADAPTER_NODE* node);
PaxStatus _DgnTqmGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link);
PaxStatus _DgnTqmGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes);
PaxStatus _DgnTqmUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params);
PaxStatus _DgnTqmGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics);
PaxStatus _DgnTqmGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
PaxStatus _DgnTqmGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter);
