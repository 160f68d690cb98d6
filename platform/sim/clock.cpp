#include "platform/sim/clock.h"

#include <atomic>

namespace sim {

namespace {
std::atomic<uint64_t> g_nowNs{0};
}

uint64_t Clock::NowNs() { return g_nowNs.load(std::memory_order_relaxed); }

void Clock::AdvanceNs(uint64_t ns) { g_nowNs.fetch_add(ns, std::memory_order_relaxed); }

void Clock::ResetForTests() { g_nowNs.store(0, std::memory_order_relaxed); }

}  // namespace sim
