#include "platform/sim/turns.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/kept.h"

namespace sim {

namespace detail {
std::atomic<bool> g_turnsShared{false};
std::atomic<bool> g_turnsTaken{false};

struct Turn {
    uint64_t due = 0;    // the virtual time from which it wants to run
    uint64_t order = 0;  // among equal due times, the one that waited first
};
constinit thread_local Turn* t_turn = nullptr;
}  // namespace detail

namespace {

using detail::Turn;

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Turn*> g_turns;  // every joined thread
Turn* g_holder = nullptr;    // the one that runs
uint64_t g_order = 0;
// The earliest due time of the threads that wait: the quick test of Point.
std::atomic<uint64_t> g_nextDue{std::numeric_limits<uint64_t>::max()};

// The joined thread due first, leaving out `except` (null: none left out).
Turn* Earliest(const Turn* except) {
    Turn* best = nullptr;
    for (Turn* t : g_turns) {
        if (t == except) continue;
        if (best == nullptr || t->due < best->due ||
            (t->due == best->due && t->order < best->order))
            best = t;
    }
    return best;
}

void Refresh() {
    const bool shared = g_turns.size() > 1;
    // What inline paths keep of the machine takes no turns (kept.h): it must not be used from now.
    if (!detail::g_turnsShared.exchange(shared) && shared) NewKeptGeneration();
    detail::g_turnsTaken.store(!g_turns.empty(), std::memory_order_relaxed);
    const Turn* next = Earliest(g_holder);
    g_nextDue.store(next != nullptr ? next->due : std::numeric_limits<uint64_t>::max(),
                    std::memory_order_relaxed);
}

void MoveClockTo(uint64_t t) {
    const uint64_t now = Clock::NowNs();
    if (t > now) Clock::AdvanceNs(t - now);
}

// Gives the turn to `next` and waits until it comes back (the lock held).
void HandOver(std::unique_lock<std::mutex>& lock, Turn* next) {
    g_holder = next;
    MoveClockTo(next->due);
    Refresh();
    g_changed.notify_all();
    g_changed.wait(lock, [] { return g_holder == detail::t_turn; });
}

}  // namespace

bool Turns::Joined() {
    return detail::t_turn != nullptr;
}

size_t Turns::JoinedThreads() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_turns.size();
}

void Turns::Join() {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (detail::t_turn != nullptr) return;
    detail::t_turn = new Turn{Clock::NowNs(), ++g_order};
    g_turns.push_back(detail::t_turn);
    if (g_holder == nullptr) g_holder = detail::t_turn;
    Refresh();
    g_changed.wait(lock, [] { return g_holder == detail::t_turn; });
}

void Turns::Leave() {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (detail::t_turn == nullptr) return;
    g_turns.erase(std::remove(g_turns.begin(), g_turns.end(), detail::t_turn), g_turns.end());
    if (g_holder == detail::t_turn) {
        g_holder = Earliest(nullptr);
        if (g_holder != nullptr) MoveClockTo(g_holder->due);
        g_changed.notify_all();
    }
    delete detail::t_turn;
    detail::t_turn = nullptr;
    Refresh();
}

void Turns::JoinedDelay(uint64_t ns) {
    std::unique_lock<std::mutex> lock(g_mutex);
    detail::t_turn->due = Clock::NowNs() + ns;
    detail::t_turn->order = ++g_order;
    Turn* next = Earliest(nullptr);
    if (next == detail::t_turn) {
        MoveClockTo(detail::t_turn->due);
        return;
    }
    HandOver(lock, next);
}

void Turns::Yield() {
    if (detail::t_turn == nullptr) return;
    const uint64_t now = Clock::NowNs();
    // Not yet a quantum past the earliest due time (written so that nothing overflows).
    if (now < kQuantumNs || now - kQuantumNs < g_nextDue.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_holder != detail::t_turn) return;
    Turn* next = Earliest(detail::t_turn);
    if (next == nullptr || now - kQuantumNs < next->due) return;
    detail::t_turn->due = now;
    detail::t_turn->order = ++g_order;
    HandOver(lock, next);
}

}  // namespace sim
