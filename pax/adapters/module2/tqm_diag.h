// The first-generation 10 GbE family's diagnostics set-up: the initialiser that fills a record's
// test slots when its adapter module claims the device (declared with the other families' in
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
constexpr uint32_t DGN_TQM_SCRATCH_SIZE = 336;

extern const DgnSlotRule DgnTqmSlotRules[];
extern const size_t DgnTqmSlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnTqmInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnTqmPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);

inline constexpr DgnFuncLoopbackFn _DgnTqmLoopback = nullptr;
inline constexpr DgnFuncUpdateStatisticsFn _DgnTqmUpdateStatistics = nullptr;
inline constexpr DgnFuncGetDefaultLinkSettingsFn _DgnTqmGetDefaultLinkSettings = nullptr;
inline constexpr DgnFuncGetIeeeStatisticsFn _DgnTqmGetIeeeStatistics = nullptr;
inline constexpr DgnFuncTestMacLoopbackFn _DgnTqmTestMacLoopback = nullptr;
inline constexpr DgnFuncTestAdapterRegistersFn _DgnTqmTestAdapterRegisters = nullptr;
inline constexpr DgnFuncTestInterruptFn _DgnTqmTestInterrupt = nullptr;
inline constexpr DgnFuncTestEepromFn _DgnTqmTestEeprom = nullptr;
inline constexpr DgnFuncGet64BitTxCounterFn _DgnTqmGet64BitTxCounter = nullptr;
inline constexpr DgnFuncGet64BitRxCounterFn _DgnTqmGet64BitRxCounter = nullptr;
inline constexpr DgnFuncGetSupportedLinkModesFn _DgnTqmGetSupportedTests = nullptr;
