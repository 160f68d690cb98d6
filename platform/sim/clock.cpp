/*
 * Holds the clock's one process-wide counter, which tests can zero.
 */
#include "platform/sim/clock.h"

namespace sim {

namespace detail {
std::atomic<uint64_t> g_nowNs{0};
}

void Clock::ResetForTests() {
    detail::g_nowNs.store(0, std::memory_order_relaxed);
}

}  // namespace sim
