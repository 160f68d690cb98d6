// Handles: a handle the thread looked up for a call can still be closed at process exit, after
// the thread's own objects are gone, as a library's detach at exit does.
#include "platform/win/handle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

using namespace win;

namespace {

// Ends the process with code 3 when it is closed after it was destroyed.
struct Probe : HandleObject {
    static inline bool destroyed = false;
    ~Probe() override { destroyed = true; }
    bool Close() override {
        if (destroyed) _exit(3);
        return true;
    }
};

Handle g_probe;

TEST(Handles, ALookedUpHandleClosesAtExitAfterTheThreadsObjects) {
    EXPECT_EXIT(
        {
            g_probe = NewHandle(std::make_shared<Probe>());
            ASSERT_NE(HandleTargetForCall(g_probe), nullptr);
            // Runs after the thread's objects are destroyed, as a library's detach at exit.
            std::atexit([] {
                bool closed = CloseHandle(g_probe);
                _exit(closed && Probe::destroyed ? 0 : 4);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
