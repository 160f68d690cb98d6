#include "platform/win/threads.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win/error.h"

namespace win {

namespace {

class ThreadObject : public HandleObject {
  public:
    uint32_t Wait(uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (timeoutMs == INFINITE) {
            ended_cv_.wait(lock, [this] { return ended_; });
            return WAIT_OBJECT_0;
        }
        bool ended = ended_cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [this] { return ended_; });
        return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    void Finish(uint32_t code) {
        std::lock_guard<std::mutex> lock(mutex_);
        exitCode_ = code;
        ended_ = true;
        ended_cv_.notify_all();
    }

    uint32_t ExitCode() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_ ? exitCode_ : STILL_ACTIVE;
    }

    std::atomic<uint32_t> id{0};

  private:
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    uint32_t exitCode_ = 0;
};

}  // namespace

Handle CreateThread(ThreadStartRoutine start, void* parameter, uint32_t* threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL_HANDLE;
    }
    auto object = std::make_shared<ThreadObject>();
    std::mutex started;
    std::condition_variable startedCv;
    bool haveId = false;
    try {
        std::thread t([object, start, parameter, &started, &startedCv, &haveId] {
            {
                std::lock_guard<std::mutex> lock(started);
                object->id = static_cast<uint32_t>(::gettid());
                haveId = true;
                startedCv.notify_all();
            }
            object->Finish(start(parameter));
        });
        t.detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL_HANDLE;
    }
    {
        std::unique_lock<std::mutex> lock(started);
        startedCv.wait(lock, [&haveId] { return haveId; });
    }
    if (threadId != nullptr) *threadId = object->id;
    return NewHandle(object);
}

bool GetExitCodeThread(Handle thread, uint32_t* exitCode) {
    std::shared_ptr<ThreadObject> t = HandleAs<ThreadObject>(thread);
    if (!t || exitCode == nullptr) {
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return false;
    }
    *exitCode = t->ExitCode();
    return true;
}

bool TerminateThread(Handle thread, uint32_t /*exitCode*/) {
    SetLastError(HandleAs<ThreadObject>(thread) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace win
