// Threads that take turns on the virtual clock.
//
// The clock is one per process and a delay moves it instead of sleeping. Two threads that wait
// for each other in virtual time (a sender and the responder on the port its cable reaches, a
// time-sync master and its slave) would see each other's delays add up and would race on real
// time. A thread that joins the turns runs only while it holds the turn:
//   - a delay hands the turn to the joined thread that is due first (itself included); the clock
//     moves on to that thread's time when it lies ahead;
//   - a thread that has run a quantum past the time another joined thread is due hands the turn
//     over at its next bus access (Point, which the machine calls before every BAR access).
// So the joined threads run one at a time in the order of their virtual times, whatever the real
// scheduling does, and the clock reads the same on both sides as on one machine with several
// processors. Threads that did not join move the clock as before.
//
// A joined thread must leave before it waits for another joined thread by other means (a join,
// a blocking wait): the other one may need the turn to finish.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/sim/clock.h"

namespace sim {

namespace detail {
// Hidden: addressed directly from the inline paths (platform/win/handle.h tells why that holds).
[[gnu::visibility("hidden")]] extern std::atomic<bool> g_turnsShared;  // two or more have joined
// A thread has joined (a thread-local look spared).
[[gnu::visibility("hidden")]] extern std::atomic<bool> g_turnsTaken;
struct Turn;
extern constinit thread_local Turn* t_turn;  // the calling thread's, while it has joined
}  // namespace detail

class Turns {
  public:
    // How far a joined thread may run past another's due time before it hands the turn over.
    static constexpr uint64_t kQuantumNs = 20'000;

    // The calling thread takes part from now on; it returns once the thread holds the turn.
    static void Join();
    // The calling thread stops taking part (nothing happens when it had not joined).
    static void Leave();
    // A delay of the calling thread: the clock moves by `ns`, and a joined thread gives the turn
    // to whoever is due before it is. Inline: a pass delays millions of times, nearly always on
    // a thread that has not joined.
    static void Delay(uint64_t ns) {
        if (!detail::g_turnsTaken.load(std::memory_order_relaxed) || detail::t_turn == nullptr)
            [[likely]] {
            Clock::AdvanceNs(ns);
            return;
        }
        JoinedDelay(ns);
    }
    // A place where a joined thread may hand the turn over (a bus access).
    static void Point() {
        if (Shared()) Yield();
    }
    // Whether two or more threads take turns now: only then does Point do anything.
    static bool Shared() { return detail::g_turnsShared.load(std::memory_order_relaxed); }
    // Whether the calling thread has joined; how many have.
    static bool Joined();
    static size_t JoinedThreads();

  private:
    static void Yield();
    static void JoinedDelay(uint64_t ns);
};

// Joins for the life of the object.
class TurnScope {
  public:
    TurnScope() { Turns::Join(); }
    ~TurnScope() { Turns::Leave(); }
    TurnScope(const TurnScope&) = delete;
    TurnScope& operator=(const TurnScope&) = delete;
};

// Starts a thread that joins the turns for `body` and returns once it has joined (it first runs
// at the caller's next delay), so its turns begin at the caller's time whatever the real
// scheduling.
template <typename Body>
std::thread StartJoinedThread(Body body) {
    const size_t before = Turns::JoinedThreads();
    std::thread thread([body]() mutable {
        TurnScope turns;
        body();
    });
    while (Turns::JoinedThreads() == before) std::this_thread::yield();
    return thread;
}

}  // namespace sim
