// The lock a device model holds while it answers one access. Accesses come one at a time from
// the thread that works the hardware (a timer thread of the library may join in now and then),
// and a model is polled millions of times a pass, so the lock is one atomic exchange when free
// and yields while another thread holds it. Not recursive. Works with std::lock_guard.
#pragma once

#include <atomic>
#include <thread>

namespace sim::dev {

class ModelLock {
  public:
    void lock() {
        if (held_.exchange(true, std::memory_order_acquire)) Wait();
    }
    void unlock() { held_.store(false, std::memory_order_release); }
    // For a model's hot access that goes the whole way (lock) when the lock is held: with no
    // wait to call, the hot path needs no stack frame.
    bool try_lock() { return !held_.exchange(true, std::memory_order_acquire); }

  private:
    [[gnu::noinline, gnu::cold]] void Wait() {
        do {
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
        } while (held_.exchange(true, std::memory_order_acquire));
    }

    std::atomic<bool> held_{false};
};

}  // namespace sim::dev
