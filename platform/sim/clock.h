// The virtual clock of the simulated machine.
//
// One clock per process. Delays advance it instead of sleeping; the performance counter reads
// it; device models compare it with the completion times of their operations (erase, program,
// firmware commands), so a pass never sleeps and still reports how long real hardware would
// have taken. Every register access also advances it by a small bus latency, so a poll loop
// without an explicit delay still sees time pass.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

namespace detail {
// Hidden: addressed directly from the inline paths (platform/win/handle.h tells why that holds).
[[gnu::visibility("hidden")]] extern std::atomic<uint64_t> g_nowNs;
}  // namespace detail

class Clock {
  public:
    // Nanoseconds since the process started using the machine. Inline: every register access
    // and every delay moves the clock.
    static uint64_t NowNs() { return detail::g_nowNs.load(std::memory_order_relaxed); }
    static void AdvanceNs(uint64_t ns) { detail::g_nowNs.fetch_add(ns, std::memory_order_relaxed); }
    static void AdvanceUs(uint64_t us) { AdvanceNs(us * 1000); }

    // Performance counter: ticks of kCounterHz.
    static constexpr uint64_t kCounterHz = 10'000'000;  // 100 ns per tick
    static uint64_t CounterTicks() { return NowNs() / (1'000'000'000 / kCounterHz); }

    // Cost of one register access on the bus, added by the address-space dispatcher.
    static constexpr uint64_t kRegisterReadNs = 250;
    static constexpr uint64_t kRegisterWriteNs = 100;

    // For tests only: back to zero.
    static void ResetForTests();
};

}  // namespace sim
