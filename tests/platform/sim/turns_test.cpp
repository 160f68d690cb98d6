// Threads that take turns on the virtual clock: delays of two joined threads overlap instead of
// adding up, they run in the order of their virtual times, and a thread that only polls the bus
// hands the turn over once it has run a quantum past another thread's time.
#include "platform/sim/turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/clock.h"

namespace {

using sim::Clock;
using sim::Turns;

struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> hold(mutex);
        entries.push_back(what + "@" + std::to_string(Clock::NowNs()));
    }
};

TEST(Turns, DelaysOfJoinedThreadsOverlapAndRunInTimeOrder) {
    Clock::ResetForTests();
    Log log;
    std::atomic<bool> ready{false};
    {
        sim::TurnScope main;
        std::thread other = sim::StartJoinedThread([&] {
            ready = true;
            for (int i = 0; i < 3; ++i) {
                Turns::Delay(300);
                log.Add("b");
            }
        });
        // The other thread joins and waits for its turn until this one's first delay.
        for (int i = 0; i < 3; ++i) {
            Turns::Delay(200);
            log.Add("a");
        }
        Turns::Delay(1000);
        other.join();
        EXPECT_TRUE(ready);
    }
    // Both delays ran side by side: 600 ns, not 600 + 900 of them one after the other.
    const std::vector<std::string> expected = {"a@200", "b@300", "a@400",
                                               "b@600", "a@600", "b@900"};
    EXPECT_EQ(log.entries, expected);
    EXPECT_EQ(Clock::NowNs(), 1600u);
}

TEST(Turns, AThreadThatOnlyPollsTheBusHandsTheTurnOver) {
    Clock::ResetForTests();
    std::atomic<uint32_t> flag{0};
    uint64_t seenAt = 0;
    {
        sim::TurnScope main;
        std::thread poller = sim::StartJoinedThread([&] {
            // A bus access at a time, as a register poll without a delay.
            while (flag.load() == 0) {
                Turns::Point();
                Clock::AdvanceNs(250);
            }
            seenAt = Clock::NowNs();
        });
        Turns::Delay(10'000);
        flag = 1;
        const uint64_t setAt = Clock::NowNs();
        Turns::Delay(1'000'000);
        poller.join();
        // The poller saw the flag within a quantum (and a bus access) of its being set.
        EXPECT_GE(seenAt, setAt);
        EXPECT_LE(seenAt, setAt + Turns::kQuantumNs + 250);
    }
}

TEST(Turns, AThreadAloneOrNotJoinedMovesTheClockAsADelayAlways) {
    Clock::ResetForTests();
    Turns::Delay(500);  // not joined
    EXPECT_EQ(Clock::NowNs(), 500u);
    {
        sim::TurnScope alone;
        EXPECT_TRUE(Turns::Joined());
        Turns::Delay(500);
        EXPECT_EQ(Clock::NowNs(), 1000u);
    }
    EXPECT_FALSE(Turns::Joined());
}

}  // namespace
