/*
 * Turns the "cable" parameter into a per-pair cable state and encodes that state as the words a
 * PHY's diagnostic registers report. Parsing goes from the JSON object to the length, then to each
 * fault text, and stops at the first error with a message. The encoders work on the finished Cable
 * and do no checks of their own, so they rely on the bounds the parser enforced.
 */
#include "platform/sim/devices/cable.h"

#include <cstdlib>
#include <sstream>

#include "platform/sim/devices/model_params.h"

namespace sim::dev {

bool Cable::Good() const {
    for (const CablePair& p : pairs)
        if (p.state != PairState::kGood) return false;
    return true;
}

uint32_t Cable::DistanceM(int pair) const {
    // The mask keeps the index inside the four pairs: 5 would read pair B. The parser leaves atM
    // at 0 on a good pair, so the length has to stand in for it.
    const CablePair& p = pairs[static_cast<size_t>(pair) & 3];
    return p.state == PairState::kGood ? lengthM : p.atM;
}

uint16_t CableFaultSummary(const Cable& cable) {
    uint16_t summary = 0;
    for (int p = 0; p < 4; ++p) {
        uint16_t code = 0;
        switch (cable.pairs[static_cast<size_t>(p)].state) {
            case PairState::kGood:
                code = 0;
                break;
            case PairState::kShort:
                code = 4;
                break;
            case PairState::kOpen:
                code = 7;
                break;
            case PairState::kMismatch:
                code = 2;
                break;
        }
        // Pair A lands in the top nibble. Open on B and short on D give 7 << 8 | 4 << 0 = 0x0704;
        // a good cable gives 0.
        summary = static_cast<uint16_t>(summary | code << (4 * (3 - p)));
    }
    return summary;
}

uint16_t CableDistanceWord(const Cable& cable, int pair) {
    // 12 m becomes 0x0C00. Parsed distances stay at or below 250, so they fit the high byte; from
    // 256 m on the cast would drop bits.
    return static_cast<uint16_t>(cable.DistanceM(pair) << 8);
}

bool ParseCableFault(const std::string& text, int* pair, CablePair* fault) {
    std::istringstream in(text);
    std::string kind, at, metres, unit, on, word, letter, rest;
    // The second extraction has to fail, which rejects trailing words. The units must stand apart:
    // "12m" is read as one word and shifts the rest out of place.
    if (!(in >> kind >> at >> metres >> unit >> on >> word >> letter) || (in >> rest)) return false;
    if (at != "at" || unit != "m" || on != "on" || word != "pair" || letter.size() != 1 ||
        letter[0] < 'A' || letter[0] > 'D')
        return false;
    if (kind == "open")
        fault->state = PairState::kOpen;
    else if (kind == "short")
        fault->state = PairState::kShort;
    else if (kind == "mismatch")
        fault->state = PairState::kMismatch;
    else
        return false;
    // Digits alone rule out signs and fractions, and three of them cap the value at 999, so the
    // conversion can't overflow. By now fault->state is already written, so the outputs count only
    // when the result is true.
    if (metres.empty() || metres.size() > 3 ||
        metres.find_first_not_of("0123456789") != std::string::npos)
        return false;
    fault->atM = static_cast<uint32_t>(std::strtoul(metres.c_str(), nullptr, 10));
    *pair = letter[0] - 'A';
    return true;
}

// Starts from the default cable, so an absent parameter succeeds with a good one. After a failure
// the cable may hold the new length and the faults read so far.
bool ParseCable(const nlohmann::json& params, Cable* cable, std::string* error) {
    *cable = Cable{};
    if (!params.is_object() || !params.contains("cable")) return true;
    const nlohmann::json& c = params["cable"];
    if (!c.is_object()) {
        *error = "params.cable is not an object";
        return false;
    }
    uint64_t length = cable->lengthM;
    if (!OptionalNumber(c, "length_m", kMaxCableM, &length, "params.cable", error)) return false;
    if (length == 0) {
        *error = "params.cable.length_m is 0 (1 to 250 m)";
        return false;
    }
    cable->lengthM = static_cast<uint32_t>(length);
    if (!c.contains("faults")) return true;
    if (!c["faults"].is_array()) {
        *error = "params.cable.faults is not a list";
        return false;
    }
    bool seen[4] = {};
    for (const nlohmann::json& f : c["faults"]) {
        int pair = 0;
        CablePair fault;
        if (!f.is_string() || !ParseCableFault(f.get<std::string>(), &pair, &fault)) {
            *error = "params.cable.faults: " + f.dump() +
                     " is not \"<open|short|mismatch> at <metres> m on pair <A-D>\"";
            return false;
        }
        if (seen[pair]) {
            *error = "params.cable.faults: two faults on pair " + std::string(1, char('A' + pair));
            return false;
        }
        // The length has to be read before the faults for this check. On a 30 m cable a fault at
        // 30 m passes and one at 31 m fails.
        if (fault.atM > cable->lengthM) {
            *error = "params.cable.faults: " + f.dump() + " lies beyond the cable's " +
                     std::to_string(cable->lengthM) + " m";
            return false;
        }
        seen[pair] = true;
        cable->pairs[static_cast<size_t>(pair)] = fault;
    }
    return true;
}

}  // namespace sim::dev
