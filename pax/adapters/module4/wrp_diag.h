// The iWARP cluster adapter family's diagnostics set-up: the initialiser that fills a record's test
// slots when its adapter module claims the device (declared with the other families' in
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
constexpr uint32_t DGN_WRP_SCRATCH_SIZE = 152;

extern const DgnSlotRule DgnWrpSlotRules[];
extern const size_t DgnWrpSlotRuleCount;

// Slot 9: a new zeroed family block; 1 for a null record, else 0.
PaxStatus _DgnWrpInitializeHook(DGN_ADAPTER_NODE* node);
// Slot 14: the record's test loopback mode; 0.
PaxStatus _DgnWrpPostInitializeHook(DGN_ADAPTER_NODE* node, uint32_t initFlags);

inline constexpr DgnFuncLoopbackFn _DgnWrpLoopback = nullptr;
inline constexpr DgnFuncTransmitAndReceiveSamePacketFn _DgnWrpTransmitAndReceiveSamePacket =
    nullptr;
inline constexpr DgnFuncUpdateStatisticsFn _DgnWrpUpdateStatistics = nullptr;
inline constexpr DgnFuncTestPhyLoopbackFn _DgnWrpTestPhyLoopback = nullptr;
inline constexpr DgnFuncTestEepromFn _DgnWrpTestEeprom = nullptr;
inline constexpr DgnFuncPreconfiguredLoopbackFn _DgnWrpPreconfiguredLoopback = nullptr;
inline constexpr DgnFuncGet64BitTxCounterFn _DgnWrpGet64BitTxCounter = nullptr;
inline constexpr DgnFuncGet64BitRxCounterFn _DgnWrpGet64BitRxCounter = nullptr;
inline constexpr DgnFuncGetSupportedLinkModesFn _DgnWrpGetSupportedTests = nullptr;
inline constexpr DgnFuncTestExternalLoopbackFn _DgnWrpTestExternalLoopback = nullptr;
