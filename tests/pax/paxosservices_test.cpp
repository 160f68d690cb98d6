// The services that need no driver: spin locks, timers, threads, interlocked operations, the
// processor count and the small helpers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/winnt_wdm/library/paxoslayer.h"
#include "platform/base/root.h"
#include "platform/win/timing.h"
#include "tests/support/temp_root.h"

namespace {

// Waits (without sleeping) until pred holds; false after a generous bound.
template <typename Pred>
bool WaitFor(Pred pred) {
    // The bound counts yields, not time, so a slow machine still gives other threads up to twenty
    // million turns before the wait is given up.
    for (long i = 0; i < 20'000'000; ++i) {
        if (pred()) return true;
        std::this_thread::yield();
    }
    // One last look, because the condition may have become true during the final yield.
    return pred();
}

// A lock that PaxInitializeSpinLock has not prepared is ignored: acquire returns without spinning
// and leaves Lock and Held at 0. Null pointers are accepted by all four calls.
TEST(PaxSpinLock, UninitialisedLocksAreNeverTaken) {
    PaxSpinLock lock;
    // Sets Initialized to 0. Left as stack garbage it could be nonzero, and the acquire below
    // might then spin on a random Lock value.
    std::memset(&lock, 0, sizeof lock);
    PaxAcquireSpinLock(&lock);
    EXPECT_EQ(lock.Lock, 0u);
    EXPECT_EQ(lock.Held, 0);
    PaxReleaseSpinLock(&lock);
    PaxAcquireSpinLock(nullptr);
    PaxReleaseSpinLock(nullptr);
    PaxInitializeSpinLock(nullptr);
    PaxDeleteSpinLock(nullptr);

    // The same object goes through the full cycle: Lock and Held change together on acquire and
    // release, and deletion clears Initialized again.
    PaxInitializeSpinLock(&lock);
    EXPECT_EQ(lock.Initialized, 1);
    PaxAcquireSpinLock(&lock);
    EXPECT_EQ(lock.Lock, 1u);
    EXPECT_EQ(lock.Held, 1);
    PaxReleaseSpinLock(&lock);
    EXPECT_EQ(lock.Lock, 0u);
    EXPECT_EQ(lock.Held, 0);
    PaxDeleteSpinLock(&lock);
    EXPECT_EQ(lock.Initialized, 0);
}

// Four threads each add 20000 to a plain integer. Without mutual exclusion two threads could read
// the same value and one increment would be lost, leaving the total below 4 * 20000 = 80000.
TEST(PaxSpinLock, ExcludesOtherThreads) {
    PaxSpinLock lock;
    PaxInitializeSpinLock(&lock);
    uint64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                PaxAcquireSpinLock(&lock);
                // Read and write are separate steps on purpose, which widens the window in which a
                // broken lock would lose an update.
                uint64_t v = counter;
                counter = v + 1;
                PaxReleaseSpinLock(&lock);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000u);
}

// Increment and decrement return the new value, while compare-exchange returns the value found
// before the call, whether or not it stored anything. A null target gives 0.
TEST(PaxInterlocked, Operations) {
    uint32_t value = 5;
    EXPECT_EQ(PaxInterlockedIncrement(&value), 6u);
    EXPECT_EQ(PaxInterlockedDecrement(&value), 5u);
    // The arguments are target, comparand, new value. Comparand 4 differs from the stored 5, so
    // nothing is written; with comparand 5 below, 9 is stored. Both calls return 5, so a caller
    // learns of the swap by comparing the result with its comparand.
    EXPECT_EQ(PaxInterlockedCompareExchange(&value, 4, 9), 5u);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(PaxInterlockedCompareExchange(&value, 5, 9), 5u);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(PaxInterlockedIncrement(nullptr), 0u);
    EXPECT_EQ(PaxInterlockedDecrement(nullptr), 0u);
    EXPECT_EQ(PaxInterlockedCompareExchange(nullptr, 0, 1), 0u);
}

class Timers : public ::testing::Test {
  protected:
    // The slots outlive a test body, so they are emptied here; ThirtyTwoSlots counts on its first
    // registration getting index 0.
    void TearDown() override { _PaxClearTimerSlots(); }
};

void CountCallback(void* context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// Free slots are handed out from index 0 upwards until the table is full.
TEST_F(Timers, ThirtyTwoSlots) {
    std::atomic<int> calls{0};
    uint32_t interval = 1000;
    for (uint32_t i = 0; i < PAX_TIMER_SLOTS; ++i) {
        // 99 is no valid index, so it shows whether the call wrote its result.
        uint32_t index = 99;
        ASSERT_EQ(PaxRegisterTimerCallback(CountCallback, &interval, &calls, &index), PAX_SUCCESS);
        EXPECT_EQ(index, i);
    }
    uint32_t index = 99;
    // With the table full the call fails and leaves the caller's index alone, still 99.
    EXPECT_EQ(PaxRegisterTimerCallback(CountCallback, &interval, &calls, &index),
              PAX_TIMER_CALLBACK_FAILED);
    EXPECT_EQ(index, 99u);
    for (uint32_t i = 0; i < PAX_TIMER_SLOTS; ++i)
        EXPECT_EQ(PaxUnregisterTimerCallback(i), PAX_SUCCESS);
    // The first index past the table is refused in the same way as a slot that is within range but
    // already free.
    EXPECT_EQ(PaxUnregisterTimerCallback(PAX_TIMER_SLOTS), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxUnregisterTimerCallback(3), PAX_INVALID_PARAMETER);  // free slot
    EXPECT_EQ(calls.load(), 0) << "the clock did not move, so no interval passed";

    // Every slot is free again here, so a full table cannot be the reason for these two failures.
    EXPECT_EQ(PaxRegisterTimerCallback(CountCallback, nullptr, &calls, &index),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxRegisterTimerCallback(CountCallback, &interval, &calls, nullptr),
              PAX_INVALID_PARAMETER);
}

// Machine time moves on by win::Sleep, so each pass lets exactly one interval elapse and the count
// must be exactly n: 1, 2, 3.
TEST_F(Timers, CallbackRunsOncePerIntervalOfMachineTime) {
    std::atomic<int> calls{0};
    uint32_t interval = 500;
    uint32_t index = 0;
    ASSERT_EQ(PaxRegisterTimerCallback(CountCallback, &interval, &calls, &index), PAX_SUCCESS);
    for (int n = 1; n <= 3; ++n) {
        win::Sleep(interval);
        // The callback does not run inside the Sleep call itself, so its effect has to be waited
        // for before the exact count is checked.
        ASSERT_TRUE(WaitFor([&] { return calls.load() >= n; })) << n;
        EXPECT_EQ(calls.load(), n);
    }
    EXPECT_EQ(PaxUnregisterTimerCallback(index), PAX_SUCCESS);
    // Five more intervals would raise the count above 3 if the slot were still in use.
    win::Sleep(5 * interval);
    EXPECT_EQ(calls.load(), 3) << "no call after the unregistration";
}

// The caller frees the callback's context once the unregistration returns, so it must not
// return while the callback still runs, however long that takes.
struct SlowCallback {
    // A handshake between test and callback: the callback sets entered, spins until the test sets
    // release, and sets finished as its last act.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

void RunSlowCallback(void* context) {
    auto* s = static_cast<SlowCallback*>(context);
    // The timer is periodic and may call again after the first run is over; such a call has
    // nothing left to do.
    if (s->finished.load()) return;
    s->entered.store(true);
    while (!s->release.load()) std::this_thread::yield();
    s->finished.store(true);
}

TEST_F(Timers, UnregistrationWaitsForTheRunningCallback) {
    SlowCallback slow;
    uint32_t interval = 1;
    uint32_t index = 0;
    ASSERT_EQ(PaxRegisterTimerCallback(RunSlowCallback, &interval, &slow, &index), PAX_SUCCESS);
    win::Sleep(interval);
    // Unregistration may only start once the callback is known to be inside its loop, otherwise
    // there would be nothing for it to wait for.
    ASSERT_TRUE(WaitFor([&] { return slow.entered.load(); }));

    std::atomic<bool> returned{false};
    std::atomic<bool> finishedAtReturn{false};
    // The call blocks until the callback ends, so it needs a thread of its own; this one must stay
    // free to set release.
    std::thread unregister([&] {
        PaxUnregisterTimerCallback(index);
        // Sampled right after the return: had the call come back early, finished would still be
        // false here.
        finishedAtReturn.store(slow.finished.load());
        returned.store(true);
    });
    // Machine time runs on far beyond three intervals while the callback is busy, and so does
    // real time.
    for (int i = 0; i < 100000 && !returned.load(); ++i) {
        // Sleeps at i = 0, 1000, 2000 and so on, up to 100 intervals in all.
        if (i % 1000 == 0) win::Sleep(interval);
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned.load());
    // Must come before the join, since the unregistering thread cannot end while the callback
    // spins.
    slow.release.store(true);
    unregister.join();
    EXPECT_TRUE(finishedAtReturn.load());
}

// Keeps its thread alive until the flag is set, so the test decides when the thread ends.
uint32_t WaitForFlag(void* parameter) {
    auto* flag = static_cast<std::atomic<bool>*>(parameter);
    while (!flag->load()) std::this_thread::yield();
    return 7;
}

TEST(PaxThreads, RunningStateFollowsTheThread) {
    std::atomic<bool> release{false};
    PaxThread thread{};
    EXPECT_EQ(PaxCreateThread(nullptr, &release, &thread), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxCreateThread(WaitForFlag, &release, nullptr), PAX_INVALID_PARAMETER);
    ASSERT_EQ(PaxCreateThread(WaitForFlag, &release, &thread), PAX_SUCCESS);
    EXPECT_NE(thread.Handle, nullptr);
    EXPECT_NE(thread.ThreadId, 0u);
    EXPECT_TRUE(PaxIsThreadRunning(&thread));
    // The flag is still false, so this asks to terminate a thread that is certainly running, and
    // the call refuses.
    EXPECT_EQ(PaxTerminateThread(&thread), PAX_RESOURCE_UNAVAILABLE);
    release.store(true);
    // The thread ends some time after the flag is set, hence the wait. It also keeps the local
    // flag alive for as long as the thread reads it.
    EXPECT_TRUE(WaitFor([&] { return !PaxIsThreadRunning(&thread); }));
    PaxThread none{};
    EXPECT_FALSE(PaxIsThreadRunning(&none));
    EXPECT_FALSE(PaxIsThreadRunning(nullptr));
}

// Runs in the child of the death test: no more threads may be made for this process's user.
int CreateThreadWithoutThreadsLeft() {
    // The kernel does not hold root to the process limit, so the child first gives up root. The
    // exit codes 3 and 4 tell a failed preparation from a failed check, which gives 1.
    if (geteuid() == 0 && setuid(65534) != 0) return 3;
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return 4;
    // Already true, so a thread that did get created would end at once.
    std::atomic<bool> release{true};
    PaxThread thread;
    // Start from a handle that is not null, so that finding null afterwards proves the failing
    // call cleared it.
    thread.Handle = reinterpret_cast<void*>(1);
    thread.ThreadId = 5;
    PaxStatus status = PaxCreateThread(WaitForFlag, &release, &thread);
    bool ok = status == PAX_THREAD_CREATE_FAILED && thread.Handle == nullptr &&
              !PaxIsThreadRunning(&thread);
    return ok ? 0 : 1;
}

// A thread the system cannot make is reported, not hidden behind a success with a null handle.
TEST(PaxThreadsDeathTest, FailureToCreateIsReported) {
    // This style runs the test binary afresh for the child instead of only forking a process that
    // may already have threads. The changed user and limit stay in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(CreateThreadWithoutThreadsLeft()), ::testing::ExitedWithCode(0), "");
}

TEST(PaxServices, LogicalProcessorCountFollowsTheSystem) {
    testsupport::TempRoot root;
    ASSERT_TRUE(plat::SetRootSetting("os", std::string(R"({"processor_count": 6})")));
    EXPECT_EQ(PaxGetLogicalCpuCount(), 6u);
    // The setting changes between two calls in one process, so the second answer shows that the
    // count is not kept from the first.
    ASSERT_TRUE(plat::SetRootSetting("os", std::string(R"({"processor_count": 1})")));
    EXPECT_EQ(PaxGetLogicalCpuCount(), 1u);
}

TEST(PaxServices, SmallHelpers) {
    // The lowest n bits are mirrored and the bits above them dropped: 0xF0 with n = 4 has four
    // zero low bits and gives 0, 0x3 with n = 16 moves bits 0 and 1 to 15 and 14, giving 0xC000.
    // With n = 0 the result is 0.
    struct Case {
        uint32_t value, n, reversed;
    } cases[] = {
        {0b0001, 4, 0b1000},          {0xF0, 4, 0},   {0b110, 3, 0b011}, {0x1, 32, 0x80000000u},
        {0x12345678, 32, 0x1E6A2C48}, {0xFFFF, 0, 0}, {0x3, 16, 0xC000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaxReverseBits(c.value, c.n), c.reversed) << std::hex << c.value << " " << c.n;

    // A null register address is not dereferenced: reads give 0 and writes return 1.
    EXPECT_EQ(PaxMmioRead32(nullptr), 0u);
    EXPECT_EQ(PaxMmioRead8(nullptr), 0u);
    EXPECT_EQ(PaxMmioWrite32(nullptr, 5), 1);
    EXPECT_EQ(PaxMmioWrite16(nullptr, 5), 1);
    uint32_t length = 16;
    // Each mapping call lacks one required pointer and is refused before anything is mapped.
    EXPECT_EQ(PaxMapPhysicalAddress(nullptr, 0, 0, &length), PAX_INVALID_PARAMETER);
    void* address = nullptr;
    EXPECT_EQ(PaxMapPhysicalAddress(&address, 0, 0, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxUnmapPhysicalAddress(nullptr, 0, 0, 16), PAX_INVALID_PARAMETER);

    EXPECT_EQ(PaxGetMaxDmaBufferSize(), 0x20000u);
    EXPECT_TRUE(PaxCanAccessIoPorts());
    // __DATE__ has the form "Mmm dd yyyy", so the year starts at offset 7.
    EXPECT_STREQ(PaxGetBuildYear(), __DATE__ + 7);

    void* block = PaxAllocateMemory(64, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    // Callers get zeroed memory, here compared with 64 zero bytes. Freeing null is accepted as a
    // success.
    EXPECT_EQ(std::memcmp(block, std::vector<uint8_t>(64, 0).data(), 64), 0);
    EXPECT_EQ(PaxFreeAllocatedMemory(block, __FILE__, __LINE__), PAX_SUCCESS);
    EXPECT_EQ(PaxFreeAllocatedMemory(nullptr, __FILE__, __LINE__), PAX_SUCCESS);

    // These hooks have no implementation on this platform layer and say so; the ACPI root pointer
    // is reported as 0.
    EXPECT_EQ(_PaxBaseDriverReadFlashOs(nullptr, 0, 0, nullptr, 0), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxBaseDriverSendAdminQCommandOs(nullptr, nullptr, 0), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxBaseDriverStubOs(), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxGetAcpiRootPointerOs(), 0u);
}

}  // namespace
