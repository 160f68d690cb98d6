// Time on the simulated machine's virtual clock (platform/sim/clock.h): the performance counter
// and the tick count read it, and Sleep advances it instead of waiting, so that no test and no
// simulated pass waits for real. The clock is per process and shared by its threads: a thread
// that sleeps moves time on for all of them.
#pragma once

#include <cstdint>

namespace win {

bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);  // 10 MHz
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Advances the virtual clock by ms milliseconds and lets other threads run.
void Sleep(uint32_t ms);

}  // namespace win
