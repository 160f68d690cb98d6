// Comparing the slot records two fillers leave: the names of the slots whose pointers differ,
// and the two records a comparison starts from (all empty, and every slot already holding a
// pointer no filler stores, so that a row that stores too much or too little shows).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "pax/src/paxslots.h"

namespace paxslottest {

inline const char* SlotName(uint32_t n) {
    switch (n) {
#define PAX_TEST_SLOT_NAME(number, op, ...) \
    case number:                            \
        return #op;
        PAX_SLOT_TABLE(PAX_TEST_SLOT_NAME)
#undef PAX_TEST_SLOT_NAME
        default:
            return "?";
    }
}

// The slots, by name, in which the two records differ; empty when they are alike.
inline std::string DifferingSlots(const PaxDispatchSlots& a, const PaxDispatchSlots& b) {
    void* left[PAX_SLOT_COUNT];
    void* right[PAX_SLOT_COUNT];
    std::memcpy(left, &a, sizeof left);
    std::memcpy(right, &b, sizeof right);
    std::string names;
    for (uint32_t n = 0; n < PAX_SLOT_COUNT; ++n)
        if (left[n] != right[n]) names += std::string(names.empty() ? "" : " ") + SlotName(n);
    return names;
}

// Record 0 is all empty; record 1 holds a pointer no filler stores in every slot.
inline PaxDispatchSlots StartingSlots(int which) {
    PaxDispatchSlots slots;
    std::memset(&slots, 0, sizeof slots);
    if (which == 1) {
        static int marker;
        void* filled[PAX_SLOT_COUNT];
        for (void*& slot : filled) slot = &marker;
        std::memcpy(&slots, filled, sizeof slots);
    }
    return slots;
}

}  // namespace paxslottest
