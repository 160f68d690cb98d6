// The cable-quality record the cable tests of every PHY family fill (test slot 45), the pieces
// those tests share (the channel-good result, the nearest-fault walk, the pair word of the m88
// layout), the generic TDR test of slot 83 on top of any cable-quality test, and the cable
// diagnostic of an external 10 GbE copper PHY.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

// Nearest fault kinds.
constexpr uint32_t DGN_CABLE_NO_FAULT = 0;
constexpr uint32_t DGN_CABLE_SHORT = 1;
constexpr uint32_t DGN_CABLE_OPEN = 2;
constexpr uint32_t DGN_CABLE_DIAGNOSTIC_ERROR = 3;
constexpr uint32_t DGN_CABLE_IMPEDANCE_MISMATCH = 4;
constexpr uint32_t DGN_CABLE_SERIAL_LINK = 5;

// Pair states.
constexpr uint32_t DGN_PAIR_GOOD = 0;
constexpr uint32_t DGN_PAIR_SHORT = 1;
constexpr uint32_t DGN_PAIR_OPEN = 2;
constexpr uint32_t DGN_PAIR_INVALID = 3;
constexpr uint32_t DGN_PAIR_MISMATCHED = 4;

// Cable quality values beside the record.
constexpr uint32_t DGN_CABLE_QUALITY_GOOD = 9;
constexpr uint32_t DGN_CABLE_QUALITY_FAULT = 0;

// The debug mask of the cable tests' progress lines.
constexpr uint32_t DGN_CABLE_DEBUG = 0x100000;

struct DgnCablePair {
    uint32_t State;
    uint32_t Distance;  // metres
};

struct DgnCableQuality {
    uint32_t FaultKind;
    uint32_t FaultDistance;  // metres
    uint32_t FaultyPairCount;
    DgnCablePair Pairs[4];
};
static_assert(sizeof(DgnCableQuality) == 44);

// The record a cable test fills: the caller's as it is, or `scratch` (zeroed) when it gave none.
DgnCableQuality* _DgnCableRecord(void* record, DgnCableQuality* scratch);

// Prints "Final Result: Channel Good", quality 9 and a zeroed record (either may be null).
void _DgnCableChannelGood(uint32_t* quality, DgnCableQuality* record);

// The nearest-fault walk over four pairs: stores each pair's state and distance, makes the
// nearest short or open below the record's fault distance its fault (quality 0), and stops at a
// pair in diagnostic error met before any faulty pair (status "Cable diagnostic falure"). Every
// short or open pair lowers the quality to 0, also one at or beyond the start distance. Writes
// the faulty pair count. `status` is left alone unless the walk stops.
void _DgnCableNearestFaultWalk(DgnCableQuality* record, const uint32_t states[4],
                               const uint32_t distances[4], uint32_t* quality, PaxStatus* status);

// The m88 layout's pair word: bits 14:13 the state, bits 7:0 the raw distance; metres = raw ×
// 0.8018 − offset, negative taken as 0, truncated.
uint32_t _DgnM88PairState(uint16_t word);
uint32_t _DgnM88PairDistance(uint16_t word, double offset);
constexpr double DGN_M88_DISTANCE_OFFSET = 28.751;

// Slot 83 on any cable-quality test: up to three measurements, 1000 ms apart; 0 on the first
// that answers 0 with a non-zero quality, else "Cable diagnostic falure" with the fault kind's
// text appended to `text` (DGN_RESULT_TEXT_SIZE bytes, or null).
PaxStatus _DgnGbmTdrTest(DGN_ADAPTER_NODE* node, char* text, uint32_t* cancel);

// The cable diagnostic of the external copper PHY (vendor device 30): four distances to the
// worst reflection (index 0 pair D ... 3 pair A) and whether no pair showed a fault. False when
// the diagnostic did not complete in 20 seconds.
bool _DgnReadCableFaultDistances(DGN_ADAPTER_NODE* node, uint32_t distances[4], bool* good);

// The cable quality from that diagnostic: the nearest fault below 100 m, each pair's state from
// the PHY's fault summary (device 30, register 0xC800). "Cable diagnostic falure" when the
// diagnostic did not complete or a pair could not be classified before any faulty pair.
PaxStatus _DgnCableQualityFromFaultDistances(DGN_ADAPTER_NODE* node, uint32_t* quality,
                                             DgnCableQuality* record, bool* evaluated);
