// Operating-system services of the core: ports, memory-mapped registers, physical mappings,
// driver-owned (DMA) memory, delays, the performance counter, timers, spin locks, interlocked
// operations, threads and the processor count.
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"
#include "pax/src/winnt_wdm/library/paxoslayer.h"
#include "platform/driver/driver.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/osinfo.h"
#include "platform/win/threads.h"
#include "platform/win/timing.h"

namespace {

uint8_t g_mapToUserSetting = 0;
std::atomic<bool> g_mapToUser{false};
// The driver's hot windows while register accesses are made in place (map to user), else windows
// that are none: the inline register access then needs no test of the mode of its own.
constexpr pdrv::detail::HotWindow kNoHotWindows[pdrv::detail::kHotWindows] = {};
std::atomic<const pdrv::detail::HotWindow*> g_inPlaceHotWindows{kNoHotWindows};
uint8_t g_translatedResources = 0;

std::atomic<uint64_t> g_countsPerMs{0};
uint64_t g_delayCounts = 0;

// ---- addresses ----

// Mapped register and flash windows lie in a reserved range below 4 GiB; an access there must
// reach the device model, never the memory behind the address.
bool IsWindow(const volatile void* address) {
    uintptr_t p = reinterpret_cast<uintptr_t>(address);
    return p <= 0xFFFFFFFFu && pdrv::IsWindowAddress(static_cast<uint32_t>(p));
}

// The 32-bit address fields of the driver requests carry driver-made addresses, which all lie
// below 4 GiB. A process address above that cannot be carried and is accessed in place.
bool FitsRequest(const volatile void* address) {
    return reinterpret_cast<uintptr_t>(address) <= 0xFFFFFFFFu;
}

uint32_t AddressWord(const volatile void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

inline uint32_t ReadInPlace(const volatile void* address, unsigned width) {
    uint32_t value;
    if (FitsRequest(address) && pdrv::TryWindowRead(AddressWord(address), width, &value))
        return value;
    switch (width) {
        case 1:
            return *static_cast<const volatile uint8_t*>(address);
        case 2:
            return *static_cast<const volatile uint16_t*>(address);
        default:
            return *static_cast<const volatile uint32_t*>(address);
    }
}

inline void WriteInPlace(volatile void* address, unsigned width, uint32_t value) {
    if (FitsRequest(address) && pdrv::TryWindowWrite(AddressWord(address), width, value)) return;
    switch (width) {
        case 1:
            *static_cast<volatile uint8_t*>(address) = static_cast<uint8_t>(value);
            break;
        case 2:
            *static_cast<volatile uint16_t*>(address) = static_cast<uint16_t>(value);
            break;
        default:
            *static_cast<volatile uint32_t*>(address) = value;
            break;
    }
}

[[gnu::noinline]] uint32_t MmioReadAny(const void* address, unsigned width, uint32_t functionId) {
    if (address == nullptr) return 0;
    if (g_mapToUser.load(std::memory_order_relaxed) || !FitsRequest(address))
        return ReadInPlace(address, width);
    return _PaxDriverMemoryRead(functionId, AddressWord(address));
}

[[gnu::noinline]] uint8_t MmioWriteAny(void* address, unsigned width, uint32_t value,
                                       uint32_t functionId) {
    if (address == nullptr) return 1;
    if (g_mapToUser.load(std::memory_order_relaxed) || !FitsRequest(address)) {
        WriteInPlace(address, width, value);
        return 1;
    }
    return _PaxDriverMemoryWrite(functionId, AddressWord(address), value);
}

// A pass makes millions of register accesses, nearly all in place on one of the driver's hot
// windows: that case goes straight to the model, every other one through MmioReadAny or
// MmioWriteAny, so the inline path keeps nothing across a call. The hot window's test takes the
// whole pointer (a null one, or one beyond 4 GiB, lies in no window).
[[gnu::always_inline]] inline uint32_t MmioRead(const void* address, unsigned width,
                                                uint32_t functionId) {
    uint32_t value;
    if (pdrv::detail::TryHotRead(reinterpret_cast<uintptr_t>(address), width, &value,
                                 g_inPlaceHotWindows.load(std::memory_order_relaxed)))
        return value;
    return MmioReadAny(address, width, functionId);
}

[[gnu::always_inline]] inline uint8_t MmioWrite(void* address, unsigned width, uint32_t value,
                                                uint32_t functionId) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (const pdrv::detail::HotWindow* h =
            pdrv::detail::Hot(g_inPlaceHotWindows.load(std::memory_order_relaxed), a, width))
        return pdrv::detail::HotWrite(*h, a, width, value);
    return MmioWriteAny(address, width, value, functionId);
}

// A copy in place; a window on either side is reached a dword at a time while both addresses
// are aligned, else a byte at a time.
void CopyInPlace(void* destination, const void* source, uint32_t count) {
    if (count == 0) return;
    if (!IsWindow(destination) && !IsWindow(source)) {
        std::memmove(destination, source, count);
        return;
    }
    auto* dst = static_cast<uint8_t*>(destination);
    auto* src = static_cast<const uint8_t*>(source);
    uint32_t done = 0;
    while (done < count) {
        bool aligned =
            ((reinterpret_cast<uintptr_t>(dst + done) | reinterpret_cast<uintptr_t>(src + done)) &
             3) == 0;
        unsigned width = (aligned && count - done >= 4) ? 4 : 1;
        WriteInPlace(dst + done, width, ReadInPlace(src + done, width));
        done += width;
    }
}

void FillInPlace(void* destination, uint8_t value, uint32_t count) {
    if (count == 0) return;
    if (!IsWindow(destination)) {
        std::memset(destination, value, count);
        return;
    }
    auto* dst = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) WriteInPlace(dst + i, 1, value);
}

void* CopyKernelMemory(void* destination, const void* source, uint32_t count, uint32_t functionId) {
    if (destination == nullptr || source == nullptr) return destination;
    if (g_mapToUser.load(std::memory_order_relaxed) || !FitsRequest(destination) ||
        !FitsRequest(source)) {
        CopyInPlace(destination, source, count);
    } else {
        _PaxDriverCopyMemory(functionId, AddressWord(source), AddressWord(destination), count);
    }
    return destination;
}

// ---- timers ----

struct PaxTimerSlot {
    uint8_t InUse;
    std::atomic<uint8_t> Running;
    win::Handle Thread;
    PaxTimerCallback Callback;
    uint32_t IntervalMs;
    void* Context;
    uint64_t Due;  // performance-counter value at which the next call is due
};

PaxTimerSlot g_timerSlots[PAX_TIMER_SLOTS];
std::mutex g_timerLock;  // wakes a timer thread when its slot is stopped
std::condition_variable g_timerWake;

uint64_t IntervalCounts(const PaxTimerSlot* slot) {
    return uint64_t(slot->IntervalMs) * PaxGetCountsPerMillisecond();
}

// Waits until the performance counter (the machine's clock) has reached the slot's due time, or
// the slot is stopped. The clock moves with the delays of the threads that work the hardware;
// an interval is measured from the registration, then from the end of each call.
void WaitUntilDue(PaxTimerSlot* slot) {
    std::unique_lock<std::mutex> lock(g_timerLock);
    while (slot->Running.load() == 1 && PaxReadPerformanceCounter() < slot->Due)
        g_timerWake.wait_for(lock, std::chrono::milliseconds(1));
}

uint32_t TimerLoop(void* argument) {
    auto* slot = static_cast<PaxTimerSlot*>(argument);
    while (slot->Running.load() == 1) {
        WaitUntilDue(slot);
        // The wait ends early when the slot is stopped; a call then would come before its interval
        // was up, after its owner had asked for no more.
        if (slot->Running.load() != 1) break;
        slot->Callback(slot->Context);
        slot->Due = PaxReadPerformanceCounter() + IntervalCounts(slot);
    }
    return 0;
}

void StopTimer(PaxTimerSlot* slot) {
    {
        std::lock_guard<std::mutex> lock(g_timerLock);
        slot->Running.store(0);
    }
    g_timerWake.notify_all();
    // The callback may still be running; its context must stay valid until it has returned,
    // so wait for the thread itself rather than for a fixed time.
    if (slot->Thread != win::NULL_HANDLE) {
        win::WaitForSingleObject(slot->Thread, win::INFINITE);
        win::CloseHandle(slot->Thread);
    }
    slot->Thread = win::NULL_HANDLE;
    slot->Context = nullptr;
    slot->IntervalMs = 0;
    slot->Callback = nullptr;
    slot->InUse = 0;
}

}  // namespace

// ---- state shared with the start-up ----

void _PaxSetMapToUserSetting(uint8_t setting) {
    g_mapToUserSetting = setting;
    g_mapToUser.store(setting == 1);
    g_inPlaceHotWindows.store(setting == 1 ? pdrv::detail::g_hotWindows : kNoHotWindows);
}
uint8_t _PaxGetMapToUserSetting() {
    return g_mapToUserSetting;
}
void _PaxSetTranslatedResources(uint8_t translated) {
    g_translatedResources = translated;
}
uint8_t _PaxGetTranslatedResources() {
    return g_translatedResources;
}

void _PaxClearTimerSlots() {
    for (auto& slot : g_timerSlots) {
        if (slot.InUse) StopTimer(&slot);
        slot.InUse = 0;
        slot.Running.store(0);
        slot.Thread = win::NULL_HANDLE;
        slot.Callback = nullptr;
        slot.IntervalMs = 0;
        slot.Context = nullptr;
    }
}

// ---- ports and registers ----

uint8_t PaxPortRead8(uint32_t port) {
    return static_cast<uint8_t>(_PaxDriverPortRead(PAX_OS_PORT_READ8, port));
}
uint16_t PaxPortRead16(uint32_t port) {
    return static_cast<uint16_t>(_PaxDriverPortRead(PAX_OS_PORT_READ16, port));
}
uint32_t PaxPortRead32(uint32_t port) {
    return _PaxDriverPortRead(PAX_OS_PORT_READ32, port);
}
uint8_t PaxPortWrite8(uint32_t port, uint8_t value) {
    return _PaxDriverPortWrite(PAX_OS_PORT_WRITE8, port, value);
}
uint8_t PaxPortWrite16(uint32_t port, uint16_t value) {
    return _PaxDriverPortWrite(PAX_OS_PORT_WRITE16, port, value);
}
uint8_t PaxPortWrite32(uint32_t port, uint32_t value) {
    return _PaxDriverPortWrite(PAX_OS_PORT_WRITE32, port, value);
}

uint8_t PaxMmioRead8(const void* address) {
    return static_cast<uint8_t>(MmioRead(address, 1, PAX_OS_MEMORY_READ8));
}
uint16_t PaxMmioRead16(const void* address) {
    return static_cast<uint16_t>(MmioRead(address, 2, PAX_OS_MEMORY_READ16));
}
uint32_t PaxMmioRead32(const void* address) {
    return MmioRead(address, 4, PAX_OS_MEMORY_READ32);
}
uint8_t PaxMmioWrite8(void* address, uint8_t value) {
    return MmioWrite(address, 1, value, PAX_OS_MEMORY_WRITE8);
}
uint8_t PaxMmioWrite16(void* address, uint16_t value) {
    return MmioWrite(address, 2, value, PAX_OS_MEMORY_WRITE16);
}
uint8_t PaxMmioWrite32(void* address, uint32_t value) {
    return MmioWrite(address, 4, value, PAX_OS_MEMORY_WRITE32);
}

PaxStatus PaxMapPhysicalAddress(void** virtualAddress, uint32_t physicalLow, uint32_t physicalHigh,
                                uint32_t* length) {
    if (virtualAddress == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    uint64_t physical = (uint64_t(physicalHigh) << 32) | physicalLow;
    uint32_t address = 0;
    PaxStatus status;
    if (g_mapToUser.load()) {
        status = _PaxDriverMapPhysical(true, physical, *length, &address, nullptr);
    } else {
        uint32_t mapped = 0;
        status = _PaxDriverMapPhysical(false, physical, *length, &address, &mapped);
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                             "Mapped VirtualAddress = %08X, PhysAddr = %08X, Req Len: %d, "
                             "Actual Len: %d\n",
                             address, physicalLow, static_cast<int>(*length),
                             static_cast<int>(mapped));
    }
    *virtualAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    return status;
}

PaxStatus PaxUnmapPhysicalAddress(void* virtualAddress, uint32_t physicalLow, uint32_t physicalHigh,
                                  uint32_t length) {
    if (virtualAddress == nullptr) return PAX_INVALID_PARAMETER;
    uint64_t physical = (uint64_t(physicalHigh) << 32) | physicalLow;
    return _PaxDriverUnmapPhysical(g_mapToUser.load(), AddressWord(virtualAddress), physical,
                                   length);
}

// ---- delays and time ----

void PaxSleepMicroseconds(uint32_t microseconds) {
    _PaxDriverDelay(microseconds);
}

void PaxSleepMilliseconds(uint32_t milliseconds) {
    PaxSleepMicroseconds(milliseconds * 1000);
}

uint64_t PaxReadPerformanceCounter() {
    int64_t count = 0;
    if (!win::QueryPerformanceCounter(&count)) return 0;
    return static_cast<uint64_t>(count);
}

uint64_t PaxGetCountsPerMillisecond() {
    uint64_t cached = g_countsPerMs.load(std::memory_order_relaxed);
    if (cached == 0) {
        int64_t frequency = 0;
        if (win::QueryPerformanceFrequency(&frequency) && frequency > 0)
            cached = static_cast<uint64_t>(frequency) / 1000;
        g_countsPerMs.store(cached, std::memory_order_relaxed);
    }
    return cached;
}

uint64_t PaxMeasureDelayCounts() {
    if (g_delayCounts == 0) {
        uint64_t sum = 0;
        for (int i = 0; i < 30; ++i) {
            uint64_t before = PaxReadPerformanceCounter();
            PaxSleepMicroseconds(50);
            uint64_t sample = PaxReadPerformanceCounter() - before;
            if (i >= 10) sum += sample;
        }
        g_delayCounts = sum / 20;
    }
    return g_delayCounts;
}

// ---- memory ----

void* PaxAllocateMemory(uint32_t size, const char* file, uint32_t line) {
    (void)file;
    (void)line;
    return std::calloc(1, size == 0 ? 1 : size);
}

PaxStatus PaxFreeAllocatedMemory(void* block, const char* file, uint32_t line) {
    (void)file;
    (void)line;
    std::free(block);
    return PAX_SUCCESS;
}

namespace {
std::atomic<uint64_t> g_kernelShortfalls{0};
std::atomic<uint32_t> g_largestShortfall{0};
}  // namespace

void* PaxAllocateKernelMemory(uint32_t size, uint32_t alignment, uint64_t* physicalAddress,
                              const char* file, uint32_t line) {
    (void)file;
    (void)line;
    uint64_t physical = 0;
    uint32_t address = _PaxDriverAllocateMemory(g_mapToUser.load(), size, alignment, &physical);
    if (physicalAddress != nullptr) *physicalAddress = physical;
    if (address == 0 && size != 0) {
        g_kernelShortfalls.fetch_add(1);
        uint32_t largest = g_largestShortfall.load();
        while (size > largest && !g_largestShortfall.compare_exchange_weak(largest, size)) {
        }
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

uint64_t _PaxKernelMemoryShortfalls(uint32_t* largest) {
    if (largest != nullptr) *largest = g_largestShortfall.load();
    return g_kernelShortfalls.load();
}

void PaxFreeKernelMemory(void* virtualAddress, const char* file, uint32_t line) {
    (void)file;
    (void)line;
    if (virtualAddress == nullptr) return;
    _PaxDriverFreeMemory(g_mapToUser.load(), AddressWord(virtualAddress));
}

uint64_t PaxGetPhysicalAddress(void* virtualAddress) {
    return _PaxDriverPhysicalAddress(g_mapToUser.load(), AddressWord(virtualAddress));
}

void* PaxSetKernelMemory(void* destination, uint8_t value, uint32_t count) {
    if (destination == nullptr) return destination;
    if (g_mapToUser.load() || !FitsRequest(destination))
        FillInPlace(destination, value, count);
    else
        _PaxDriverFillMemory(value, AddressWord(destination), count);
    return destination;
}

void* PaxCopyFromKernelMemory(void* destination, const void* source, uint32_t count) {
    return CopyKernelMemory(destination, source, count, PAX_OS_COPY_FROM_DRIVER_MEMORY);
}

void* PaxCopyKernelToKernelMemory(void* destination, const void* source, uint32_t count) {
    return CopyKernelMemory(destination, source, count, PAX_OS_COPY_DRIVER_TO_DRIVER_MEMORY);
}

void* PaxCopyToKernelMemory(void* destination, const void* source, uint32_t count) {
    return CopyKernelMemory(destination, source, count, PAX_OS_COPY_TO_DRIVER_MEMORY);
}

bool PaxIsMemoryMappedToUser() {
    return g_mapToUser.load();
}

void PaxDisableMapToUser() {
    _PaxSetMapToUserSetting(0);
}

uint32_t PaxGetMaxDmaBufferSize() {
    return PAX_MAX_DMA_BUFFER_SIZE;
}

uint64_t PaxGetTotalPhysicalMemory() {
    win::MemoryStatus status{};
    return win::GlobalMemoryStatusEx(&status) ? status.totalPhys : 0;
}

// ---- timers ----

PaxStatus PaxRegisterTimerCallback(PaxTimerCallback callback, const uint32_t* intervalMs,
                                   void* context, uint32_t* index) {
    PaxStatus status;
    uint32_t slotIndex = PAX_TIMER_SLOTS;
    for (uint32_t i = 0; i < PAX_TIMER_SLOTS; ++i) {
        if (!g_timerSlots[i].InUse) {
            slotIndex = i;
            break;
        }
    }
    if (slotIndex == PAX_TIMER_SLOTS) {
        status = PAX_TIMER_CALLBACK_FAILED;
    } else if (intervalMs == nullptr || index == nullptr || callback == nullptr) {
        // A null callback is refused too: the timer thread would call it at its first interval.
        status = PAX_INVALID_PARAMETER;
    } else {
        PaxTimerSlot& slot = g_timerSlots[slotIndex];
        slot.IntervalMs = *intervalMs;
        slot.InUse = 1;
        slot.Callback = callback;
        slot.Context = context;
        slot.Due = PaxReadPerformanceCounter() + IntervalCounts(&slot);
        slot.Running.store(1);
        slot.Thread = win::CreateThread(TimerLoop, &slot, nullptr);
        if (slot.Thread == win::NULL_HANDLE) {
            // The slot is given back: its caller gets no index to unregister it with, so a slot
            // left in use would be lost for the rest of the process.
            slot.Running.store(0);
            slot.InUse = 0;
            slot.Callback = nullptr;
            slot.Context = nullptr;
            slot.IntervalMs = 0;
            status = PAX_TIMER_CALLBACK_FAILED;
        } else {
            *index = slotIndex;
            status = PAX_SUCCESS;
        }
    }
    PaxPrintDebugMessage(PAX_DEBUG_OS, "Callback registration return code: %x\n", status);
    return status;
}

PaxStatus PaxUnregisterTimerCallback(uint32_t index) {
    if (index >= PAX_TIMER_SLOTS || !g_timerSlots[index].InUse) return PAX_INVALID_PARAMETER;
    StopTimer(&g_timerSlots[index]);
    return PAX_SUCCESS;
}

// ---- spin locks ----

void PaxInitializeSpinLock(PaxSpinLock* lock) {
    if (lock == nullptr) return;
    std::atomic_ref<uint32_t>(lock->Lock).store(0);
    lock->Held = 0;
    lock->Initialized = 1;
}

void PaxAcquireSpinLock(PaxSpinLock* lock) {
    if (lock == nullptr || lock->Initialized != 1) return;
    std::atomic_ref<uint32_t> word(lock->Lock);
    uint32_t expected = 0;
    while (!word.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        PaxSleepMicroseconds(1);
        std::this_thread::yield();
    }
    lock->Held = 1;
}

void PaxReleaseSpinLock(PaxSpinLock* lock) {
    if (lock == nullptr || lock->Initialized != 1 || lock->Held != 1) return;
    lock->Held = 0;
    std::atomic_ref<uint32_t>(lock->Lock).store(0, std::memory_order_release);
}

void PaxDeleteSpinLock(PaxSpinLock* lock) {
    if (lock == nullptr || lock->Initialized != 1) return;
    std::atomic_ref<uint32_t>(lock->Lock).store(0);
    lock->Held = 0;
    lock->Initialized = 0;
}

// ---- interlocked operations ----

uint32_t PaxInterlockedIncrement(uint32_t* value) {
    if (value == nullptr) return 0;
    return std::atomic_ref<uint32_t>(*value).fetch_add(1) + 1;
}

uint32_t PaxInterlockedDecrement(uint32_t* value) {
    if (value == nullptr) return 0;
    return std::atomic_ref<uint32_t>(*value).fetch_sub(1) - 1;
}

uint32_t PaxInterlockedCompareExchange(uint32_t* target, uint32_t comparand, uint32_t newValue) {
    if (target == nullptr) return 0;
    uint32_t expected = comparand;
    std::atomic_ref<uint32_t>(*target).compare_exchange_strong(expected, newValue);
    return expected;
}

// ---- threads ----

PaxStatus PaxCreateThread(PaxThreadRoutine routine, void* parameter, PaxThread* thread) {
    if (routine == nullptr || thread == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t id = 0;
    win::Handle handle = win::CreateThread(routine, parameter, &id);
    thread->Handle = reinterpret_cast<void*>(handle.value);
    thread->ThreadId = id;
    // A caller that polls a thread that never started would wait for ever.
    if (handle == win::NULL_HANDLE) return PAX_THREAD_CREATE_FAILED;
    return PAX_SUCCESS;
}

namespace {
win::Handle ThreadHandle(const PaxThread* thread) {
    return win::Handle{reinterpret_cast<uintptr_t>(thread->Handle)};
}
}  // namespace

bool PaxIsThreadRunning(const PaxThread* thread) {
    if (thread == nullptr || thread->Handle == nullptr) return false;
    uint32_t exitCode = 0;
    if (!win::GetExitCodeThread(ThreadHandle(thread), &exitCode)) return false;
    return exitCode == win::STILL_ACTIVE;
}

PaxStatus PaxTerminateThread(PaxThread* thread) {
    if (thread == nullptr || thread->Handle == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (!win::TerminateThread(ThreadHandle(thread), 0)) return PAX_RESOURCE_UNAVAILABLE;
    return PAX_SUCCESS;
}

uint32_t PaxGetLogicalCpuCount() {
    uint32_t length = 0;
    const bool answered = win::GetLogicalProcessorInformation(nullptr, &length);
    const uint32_t error = answered ? 0 : win::GetLastError();
    if (!answered && error != win::ERROR_INSUFFICIENT_BUFFER) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "PaxGetLogicalCpuCount: Error, unknown error when execute "
                             "GetLogicalProcessorInformation function: %lu\n",
                             static_cast<unsigned long>(error));
        return 1;
    }
    if (length == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "PaxGetLogicalCpuCount: Error, buffer length returned by the "
                             "function is 0!\n");
        return 1;
    }
    if (answered) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "PaxGetLogicalCpuCount: Allocation error\n");
        return 1;
    }
    auto* entries = static_cast<win::LogicalProcessorInformation*>(
        PaxAllocateMemory(length, __FILE__, __LINE__));
    if (entries == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "PaxGetLogicalCpuCount: Error, cannot allocate memory!\n");
        return 1;
    }
    uint32_t count = 1;
    if (!win::GetLogicalProcessorInformation(entries, &length)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "PaxGetLogicalCpuCount: Error, unknown error when execute "
                             "GetLogicalProcessorInformation function: %lu\n",
                             static_cast<unsigned long>(win::GetLastError()));
    } else {
        count = 0;
        uint32_t n = length / sizeof(win::LogicalProcessorInformation);
        for (uint32_t i = 0; i < n; ++i) {
            if (entries[i].relationship == win::RelationProcessorCore)
                count += static_cast<uint32_t>(std::popcount(entries[i].processorMask));
        }
    }
    PaxFreeAllocatedMemory(entries, __FILE__, __LINE__);
    return count;
}

bool PaxCanAccessIoPorts() {
    return true;
}

// ---- small helpers ----

uint32_t PaxReverseBits(uint32_t value, uint32_t n) {
    uint32_t result = 0;
    for (uint32_t i = 0; i < n && i < 32; ++i) {
        if (value & (1u << i)) result |= 1u << (n - 1 - i);
    }
    return result;
}

const char* PaxGetBuildYear() {
    static char year[5];
    std::memcpy(year, __DATE__ + 7, 4);
    year[4] = '\0';
    return year;
}

// ---- hooks towards the operating system's network driver ----

PaxStatus _PaxBaseDriverReadEepromOs(void*, uint32_t, uint16_t*) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverNvmCommandOs(void*, uint32_t, uint32_t, uint16_t) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverReadFlashOs(void*, uint32_t, uint32_t, void*, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverWriteFlashOs(void*, uint32_t, uint32_t, uint32_t, const void*, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverEraseFlashOs(void*, uint32_t, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverGetStatusOs(void*, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverSendAdminQCommandOs(void*, void*, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverGetAdminQResultOs(void*, void*, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus _PaxBaseDriverStubOs() {
    return PAX_NOT_IMPLEMENTED;
}
uint64_t _PaxGetAcpiRootPointerOs() {
    return 0;
}
