// The copper cable plugged into a port, as the PHYs' cable diagnostics see it: its length and,
// per pair (A to D), a fault at a distance. It comes from a function's "cable" parameter:
//
//   "cable": {"length_m": 30, "faults": ["open at 12 m on pair B", "short at 3 m on pair D"]}
//
// A fault is "<open|short|mismatch> at <metres> m on pair <A|B|C|D>", at most one per pair and
// not beyond the cable's length (1 to 250 m, default 3 m). A pair without a fault is well
// terminated at the far end (a good pair, seen at the cable's length).
//
// The analog side (the reflected pulse a PHY samples) is not modelled: PHYs that report their
// measurement in result registers encode these states and distances there.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace sim::dev {

enum class PairState : uint8_t { kGood, kShort, kOpen, kMismatch };

struct CablePair {
    PairState state = PairState::kGood;
    uint32_t atM = 0;  // the fault's distance; a good pair: the cable's length
};

struct Cable {
    uint32_t lengthM = 3;
    std::array<CablePair, 4> pairs{};  // A, B, C, D
    bool Good() const;
    // The distance the PHY sees on a pair: the fault's, or the cable's length.
    uint32_t DistanceM(int pair) const;
};

constexpr uint32_t kMaxCableM = 250;

// The external copper PHYs' cable diagnostic (vendor device 30): the fault summary of register
// 0xC800, a 3-bit code per pair in the nibble 3 − pair (0 good, 4 short, 7 open, 2 impedance
// mismatch), and a pair's distance word (registers 0xC801, 0xC803, 0xC805, 0xC807 for pairs A
// to D: metres in the high byte).
uint16_t CableFaultSummary(const Cable& cable);
uint16_t CableDistanceWord(const Cable& cable, int pair);

// The "cable" parameter of `params` (absent: a good 3 m cable); false with a message naming the
// parameter when it is malformed.
bool ParseCable(const nlohmann::json& params, Cable* cable, std::string* error);

// One fault text; false when it is not of the form above.
bool ParseCableFault(const std::string& text, int* pair, CablePair* fault);

}  // namespace sim::dev
