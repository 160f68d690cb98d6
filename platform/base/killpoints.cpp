#include "platform/base/killpoints.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace plat {

namespace {

// One per process, on the heap: a library that counted first may be unloaded before the
// program that loaded it counts its last points.
struct Counter {
    std::atomic<uint64_t> passed{0};
    uint64_t killAt = 0;  // 0: never
    std::string pointsFile;
    int pointsFd = -1;  // pointsFile's, open from the first point on
};

constexpr const char* kShared = "ROMSMITH_KILL_COUNTER";  // "<pid>:<address>" of the counter

Counter* TheCounter() {
    static Counter* const counter = []() -> Counter* {
        const char* at = std::getenv("ROMSMITH_KILL_AT");
        const char* file = std::getenv("ROMSMITH_KILL_POINTS");
        if (at == nullptr && file == nullptr) return nullptr;
        const long pid = ::getpid();
        if (const char* shared = std::getenv(kShared)) {
            long owner = 0;
            uintptr_t address = 0;
            if (std::sscanf(shared, "%ld:%" SCNxPTR, &owner, &address) == 2 && owner == pid)
                return reinterpret_cast<Counter*>(address);
            return nullptr;  // started by the process the test counts
        }
        auto* c = new Counter;
        c->killAt = at != nullptr ? std::strtoull(at, nullptr, 10) : 0;
        c->pointsFile = file != nullptr ? file : "";
        if (!c->pointsFile.empty())
            c->pointsFd =
                ::open(c->pointsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        char text[64];
        std::snprintf(text, sizeof text, "%ld:%" PRIxPTR, pid, reinterpret_cast<uintptr_t>(c));
        ::setenv(kShared, text, 1);
        return c;
    }();
    return counter;
}

// A point passed while kill points are on; apart from KillPoint so that the check a memory part
// makes before each of its millions of operations stays a few instructions.
[[gnu::noinline]] void Pass(Counter* c) {
    const uint64_t n = c->passed.fetch_add(1) + 1;
    if (c->pointsFd >= 0) {
        // Each count is written over the one before it in the file kept open (a run passes a
        // point at each of its thousands of memory operations): a count is never shorter than
        // the one before, so nothing of that one is left behind it.
        const std::string text = std::to_string(n) + "\n";
        const ssize_t written = ::pwrite(c->pointsFd, text.data(), text.size(), 0);
        (void)written;
    }
    if (c->killAt != 0 && n == c->killAt) ::kill(::getpid(), SIGKILL);
}

}  // namespace

void KillPoint() {
    if (Counter* c = TheCounter()) Pass(c);
}

}  // namespace plat
