// The families' test-slot choices as data: one row per store an initialiser makes, with the
// slot, the function (null empties the slot again), its name, and the condition on the facts
// the initialiser gathered from the adapter at the open. Rows apply in order and a later store
// to a slot replaces an earlier one, so a table reads as the initialiser would store. Every
// family's table extends the shared rows (DgnSharedSlotRules), which apply before its own: the
// generic engines every family runs, two of which a family may replace with its own.
//
// The names let a reader, and the tests, see the choice for a slot without running it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntestslots.h"

// What the rows branch on; every family fills what its rules read.
struct DgnSlotFacts {
    uint32_t MacType;         // PaxGetAdapterMacType
    uint32_t InitFlags;       // the open flags
    uint32_t PhyType;         // the chip code's PHY type of the port
    uint32_t Media;           // PaxGetMediaType, 0xFFFF when not asked
    uint32_t PhysicalLayers;  // PaxGetSupportedPhysicalLayer
    uint32_t FlashMode;       // PaxGetFlashMode
    uint16_t DeviceId;
    uint8_t VirtualFunction;
    uint8_t TimeSync;  // PaxIsFeatureSupported for the time-sync features
};

typedef bool (*DgnSlotCondition)(const DgnSlotFacts& facts);
typedef void (*DgnAnyTestFunction)();
static_assert(sizeof(DgnAnyTestFunction) == sizeof(void*));

struct DgnSlotRule {
    uint32_t Slot;
    DgnAnyTestFunction Function;  // stored as the slot's own type; null empties the slot
    const char* Name;             // "-" for a row that empties the slot
    DgnSlotCondition Applies;     // null: always
};

constexpr uint32_t DgnSlotOfOffset(size_t offset) {
    return static_cast<uint32_t>(offset / sizeof(void*)) + DGN_FIRST_TEST_SLOT;
}

// A row storing `function` (checked against the slot's type) into slot `member`.
#define DGN_SLOT_RULE(member, function, condition)                                              \
    DgnSlotRule {                                                                               \
        DgnSlotOfOffset(offsetof(DGN_TEST_FUNCTIONS, member)),                                  \
            reinterpret_cast<DgnAnyTestFunction>(static_cast<member##Fn>(function)), #function, \
            condition                                                                           \
    }
// A row emptying slot `member`.
#define DGN_SLOT_EMPTY(member, condition)                                              \
    DgnSlotRule {                                                                      \
        DgnSlotOfOffset(offsetof(DGN_TEST_FUNCTIONS, member)), nullptr, "-", condition \
    }

// The rows every family's slots start from.
extern const DgnSlotRule DgnSharedSlotRules[];
extern const size_t DgnSharedSlotRuleCount;

// Stores the shared rows, then every row of the family's whose condition holds, in order.
void _DgnApplySlotRules(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
                        DGN_TEST_FUNCTIONS* slots);
// The rows of a family that branches only on the MAC type and the open flags, applied to the
// record's slots with those facts (the medium not asked); 0.
PaxStatus _DgnApplyPlainSlotRules(DGN_ADAPTER_NODE* node, const DgnSlotRule* rules, size_t count);
// The name of what the shared rows and the family's leave in `slot` for these facts: the last
// row that applies, null when none does ("-" when that row empties it).
const char* _DgnChosenSlotName(const DgnSlotRule* rules, size_t count, const DgnSlotFacts& facts,
                               uint32_t slot);
