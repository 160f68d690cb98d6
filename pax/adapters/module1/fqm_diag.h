// The 10/100 family's diagnostics set-up: the initialiser that fills a record's test slots
// when its adapter module claims the device (declared with the other families' in
// dgn/src/dgnfunctiontable.h), the two hooks it installs, and the rows of its choices.
//
// The family's own tests are units still to come: each is named here as a null function of its
// slot's type, so the rows choose every slot as they will then and the slot stays empty ("Not
// Implemented") until the test arrives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgnslotrules.h"
#include "dgn/src/dgntestslots.h"
#include "pax/src/paxtypes.h"

// The family block of the slot-9 hook, for the family's tests.
constexpr uint32_t DGN_FQM_SCRATCH_SIZE = 184;

extern const DgnSlotRule DgnFqmSlotRules[];
extern const size_t DgnFqmSlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnFqmInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnFqmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);

inline constexpr DgnFuncLoopbackFn _DgnFqmLoopback = nullptr;
inline constexpr DgnFuncUpdateStatisticsFn _DgnFqmUpdateStatistics = nullptr;
inline constexpr DgnFuncGetDefaultLinkSettingsFn _DgnFqmGetDefaultLinkSettings = nullptr;
inline constexpr DgnFuncGetIeeeStatisticsFn _DgnFqmGetIeeeStatistics = nullptr;
inline constexpr DgnFuncTestPhyLoopbackFn _DgnFqmTestPhyLoopback = nullptr;
inline constexpr DgnFuncTestMacLoopbackFn _DgnFqmTestMacLoopback = nullptr;
inline constexpr DgnFuncTestAdapterRegistersFn _DgnFqmTestAdapterRegisters = nullptr;
inline constexpr DgnFuncTestInterruptFn _DgnFqmTestInterrupt = nullptr;
inline constexpr DgnFuncTestEepromFn _DgnFqmTestEeprom = nullptr;
inline constexpr DgnFuncTestModemFn _DgnFqmTestModem = nullptr;
inline constexpr DgnFuncCheckModeBitsFn _DgnFqmCheckModeBits = nullptr;
inline constexpr DgnFuncPreconfiguredLoopbackFn _DgnFqmPreconfiguredLoopbackTest = nullptr;
inline constexpr DgnFuncGet64BitTxCounterFn _DgnFqmGet64BitTxCounter = nullptr;
inline constexpr DgnFuncGet64BitRxCounterFn _DgnFqmGet64BitRxCounter = nullptr;
inline constexpr DgnFuncGetSupportedLinkModesFn _DgnFqmGetSupportedTests = nullptr;
inline constexpr DgnFuncTestExternalLoopbackFn _DgnFqmTestExternalLoopback = nullptr;
