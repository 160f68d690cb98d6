// Types shared by every unit of the adapter access core and by the layers above it.
#pragma once

#include <cstdint>

// Outcome of every core operation: 0 is success, 1 a bad argument, anything else a composed
// status word (see paxstatus.h).
typedef uint32_t PaxStatus;

// The chip maker's PCI vendor id. The family support tests compare it, and it is the device
// type of the kernel driver's control codes.
constexpr uint16_t PAX_VENDOR_ID = 0x7A5C;

// A lock of the core: a compare-exchange loop whose waits are 1-microsecond driver delays.
// A lock whose initialised flag is not 1 is never taken; acquire and release do nothing on it.
// Not recursive.
struct PaxSpinLock {
    uint32_t Lock;        // 0 free, 1 taken
    uint8_t Initialized;  // 1 after PaxInitializeSpinLock
    uint8_t Held;         // 1 while a thread holds it
};

// A worker thread started by PaxCreateThread. The handle is null when no thread was started.
struct PaxThread {
    void* Handle;
    uint32_t ThreadId;
};

typedef void (*PaxTimerCallback)(void* context);
typedef uint32_t (*PaxThreadRoutine)(void* parameter);
