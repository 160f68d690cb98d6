#include "platform/win/handle.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/win/error.h"

namespace win {

namespace {

// Never destroyed: handles may be closed from a library's detach at process exit.
struct HandleTable {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<HandleObject>> objects;
    uintptr_t next = 4;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// What keeps the object of this thread's last look-up alive while the thread may still use it.
// The thread's objects are destroyed before the process's static ones and before a library's
// detach at exit, which may still look up and close handles: once the holder is gone, the flag
// says so and the table's own reference is all that keeps an object.
constinit thread_local bool t_keptGone = false;
struct KeptObject {
    std::shared_ptr<HandleObject> object;
    ~KeptObject() {
        object.reset();
        t_keptGone = true;
        detail::t_lastLookup = {0, 0, nullptr, nullptr};
    }
};
thread_local KeptObject t_kept;

}  // namespace

namespace detail {

constinit thread_local LastLookup t_lastLookup{0, 0, nullptr, nullptr};
std::atomic<uint64_t> g_handleCloses{0};

// Read the count before the table: a close that runs in between makes the next call look again.
HandleObject* LookUpForCall(Handle handle) {
    const uint64_t closes = g_handleCloses.load(std::memory_order_acquire);
    if (t_keptGone) {
        t_lastLookup = {0, 0, nullptr, nullptr};
        return HandleTarget(handle).get();
    }
    t_kept.object = HandleTarget(handle);
    HandleObject* object = t_kept.object.get();
    t_lastLookup = {handle.value, closes, object, object ? object->driverSession() : nullptr};
    return object;
}

}  // namespace detail

uint32_t HandleObject::Wait(uint32_t /*timeoutMs*/) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

bool HandleObject::DeviceControl(uint32_t /*code*/, void* /*inBuffer*/, uint32_t /*inSize*/,
                                 void* /*outBuffer*/, uint32_t /*outSize*/,
                                 uint32_t* /*bytesReturned*/) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

Handle NewHandle(std::shared_ptr<HandleObject> object) {
    if (!object) return NULL_HANDLE;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return Handle{value};
}

std::shared_ptr<HandleObject> HandleTarget(Handle handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(handle.value);
    return it == table.objects.end() ? nullptr : it->second;
}

bool CloseHandle(Handle handle) {
    std::shared_ptr<HandleObject> object;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.objects.find(handle.value);
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(it->second);
        table.objects.erase(it);
        detail::g_handleCloses.fetch_add(1, std::memory_order_release);
    }
    // This thread's kept look-up may hold the object: let it go with the handle.
    if (!t_keptGone && t_kept.object == object) {
        t_kept.object.reset();
        detail::t_lastLookup = {0, 0, nullptr, nullptr};
    }
    return object->Close();
}

uint32_t WaitForSingleObject(Handle handle, uint32_t timeoutMs) {
    std::shared_ptr<HandleObject> object = HandleTarget(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(timeoutMs);
}

}  // namespace win
