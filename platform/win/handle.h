// Kernel-object handles: files, devices and threads share one table per process, so
// CloseHandle and WaitForSingleObject work on each of them as on Windows.
//
// Handle values are small multiples of 4 from a process-wide table; they are never pointers.
// The null handle and INVALID_HANDLE_VALUE (all ones) name nothing; which of the two a failed
// call returns is the one the Windows function returns (CreateFile: INVALID_HANDLE_VALUE,
// CreateThread: null).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace win {

struct Handle {
    uintptr_t value = 0;
    friend bool operator==(Handle, Handle) = default;
};

inline constexpr Handle INVALID_HANDLE_VALUE{~uintptr_t{0}};
inline constexpr Handle NULL_HANDLE{0};

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t STILL_ACTIVE = 259;

// Closes the handle (the object goes when its last handle and its last user are gone).
// False with ERROR_INVALID_HANDLE for a handle that names nothing.
bool CloseHandle(Handle handle);

// Waits until the object is signalled (a thread that has ended) or timeoutMs of real time has
// passed (INFINITE: no limit). WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error
// (ERROR_INVALID_HANDLE for an object that cannot be waited on).
uint32_t WaitForSingleObject(Handle handle, uint32_t timeoutMs);

// For the services of this layer that make handles.
}  // namespace win

namespace pdrv {
struct Session;
}  // namespace pdrv

namespace win {

class HandleObject {
  public:
    virtual ~HandleObject() = default;
    // Called by CloseHandle for the handle's last close; false makes CloseHandle fail.
    virtual bool Close() { return true; }
    // WAIT_OBJECT_0 or WAIT_TIMEOUT; the default cannot be waited on.
    virtual uint32_t Wait(uint32_t timeoutMs);
    // DeviceIoControl on the handle; the default (not a device) fails with ERROR_INVALID_HANDLE.
    virtual bool DeviceControl(uint32_t code, void* inBuffer, uint32_t inSize, void* outBuffer,
                               uint32_t outSize, uint32_t* bytesReturned);
    // The session of the adapter library's driver the handle stands for, null for any other
    // object: DeviceIoControl hands its requests, millions a pass, straight to the driver.
    pdrv::Session* driverSession() const { return driverSession_; }

  protected:
    pdrv::Session* driverSession_ = nullptr;
};

// Enters the object and returns its new handle (null when the table is full).
Handle NewHandle(std::shared_ptr<HandleObject> object);
// The object of a handle, or null.
std::shared_ptr<HandleObject> HandleTarget(Handle handle);
namespace detail {
// A thread's last look-up for a call; handle.cpp keeps its object alive for the thread. The
// session is the object's driverSession() when it was made, so that a driver request on the kept
// handle finds it without a load through the object.
struct LastLookup {
    uintptr_t value;
    uint64_t closes;  // of g_handleCloses when it was made
    HandleObject* object;
    pdrv::Session* session;
};
// Hidden, as the other globals a call on a kept handle reads: the code is position-independent
// (the static libraries also go into the shared libraries), and a hidden symbol is addressed
// directly, not through the global offset table. Every shared library that links this layer has
// its own copies anyway (its exports are a list).
[[gnu::visibility("hidden")]] extern constinit thread_local LastLookup t_lastLookup;
// Counts closes: a kept look-up stays good while no handle has been closed since. Handle values
// are never used twice, so a new handle cannot make a kept look-up wrong.
[[gnu::visibility("hidden")]] extern std::atomic<uint64_t> g_handleCloses;
// Whether the thread's kept look-up names `handle` and still holds. A relaxed load is enough: on
// a hit nothing that the count orders is read, and a miss looks again in LookUpForCall, which
// reads the count again (acquire) before the table. Relaxed also leaves the caller's request
// block in registers: a pass sends millions.
inline bool KeptLookupHolds(const LastLookup& last, Handle handle) {
    return last.value == handle.value &&
           last.closes == g_handleCloses.load(std::memory_order_relaxed);
}
HandleObject* LookUpForCall(Handle handle);
}  // namespace detail

// The same for one call made on this thread, for the calls a program makes millions of times
// (DeviceIoControl): the thread keeps the object of the handle it used last and takes the table's
// lock only when it names another handle or a handle was closed since. The object stays alive
// until the thread's next look-up.
inline HandleObject* HandleTargetForCall(Handle handle) {
    const detail::LastLookup& last = detail::t_lastLookup;
    if (last.object != nullptr && detail::KeptLookupHolds(last, handle)) return last.object;
    return detail::LookUpForCall(handle);
}
template <typename T>
std::shared_ptr<T> HandleAs(Handle handle) {
    return std::dynamic_pointer_cast<T>(HandleTarget(handle));
}

}  // namespace win
