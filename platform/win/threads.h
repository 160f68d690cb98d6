// Threads with handles (CreateThread): the handle is signalled when the thread ends, so
// WaitForSingleObject (handle.h) waits for it, and GetExitCodeThread answers STILL_ACTIVE (259)
// while it runs. Closing the handle does not stop the thread.
#pragma once

#include <cstdint>

#include "platform/win/error.h"
#include "platform/win/handle.h"

namespace win {

using ThreadStartRoutine = uint32_t (*)(void* parameter);

// Starts the thread at once. Null with the last error when it cannot be created.
// threadId may be null.
Handle CreateThread(ThreadStartRoutine start, void* parameter, uint32_t* threadId);
bool GetExitCodeThread(Handle thread, uint32_t* exitCode);
// A thread cannot be stopped from outside safely here: always false with ERROR_NOT_SUPPORTED.
bool TerminateThread(Handle thread, uint32_t exitCode);

}  // namespace win
