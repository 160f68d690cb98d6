#include "platform/win/timing.h"

#include <thread>

#include "platform/sim/clock.h"
#include "platform/sim/turns.h"

namespace win {

bool QueryPerformanceCounter(int64_t* count) {
    if (count == nullptr) return false;
    *count = static_cast<int64_t>(sim::Clock::CounterTicks());
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    if (frequency == nullptr) return false;
    *frequency = static_cast<int64_t>(sim::Clock::kCounterHz);
    return true;
}

uint64_t GetTickCount64() {
    return sim::Clock::NowNs() / 1'000'000;
}

uint32_t GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64());
}

void Sleep(uint32_t ms) {
    sim::Turns::Delay(uint64_t{ms} * 1'000'000);
    std::this_thread::yield();
}

}  // namespace win
