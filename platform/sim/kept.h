// The generation of what inline paths keep of the simulated machine (the driver's hot windows,
// which reach a model's BAR without a look-up and without taking turns on the clock).
//
// It moves on at every change of a machine's address map, at a machine's coming and going, and
// when threads begin to take turns on the clock. What was kept while it read g is good while it
// still reads g, so one compare guards every kept BAR, whichever machine it is of, and tells that
// no threads take turns now. It is never 0, not even before the first machine.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

namespace detail {
// Hidden: addressed directly from the inline paths (platform/win/handle.h tells why that holds).
[[gnu::visibility("hidden")]] inline std::atomic<uint64_t> g_keptGeneration{1};
}  // namespace detail

// Relaxed for the compare of an inline path; a path that is about to keep something reads it
// with acquire before it looks (so that it sees what the move announced, such as turns taken).
inline uint64_t KeptGeneration(std::memory_order order = std::memory_order_relaxed) {
    return detail::g_keptGeneration.load(order);
}
// Moves the generation on and returns the new one.
inline uint64_t NewKeptGeneration() {
    return detail::g_keptGeneration.fetch_add(1, std::memory_order_acq_rel) + 1;
}

}  // namespace sim
