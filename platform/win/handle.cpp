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

// Counts closes: a thread's last look-up stays good while no handle has been closed since.
// Handle values are never used twice, so a new handle cannot make a kept look-up wrong.
std::atomic<uint64_t> g_closes{0};

struct LastLookup {
    uintptr_t value = 0;
    uint64_t closes = 0;
    std::shared_ptr<HandleObject> object;
};
thread_local LastLookup t_last;

}  // namespace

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

namespace {

// Read the count before the table: a close that runs in between makes the next call look again.
[[gnu::noinline]] HandleObject* LookUpForCall(LastLookup& last, Handle handle, uint64_t closes) {
    last.object = HandleTarget(handle);
    last.value = handle.value;
    last.closes = closes;
    return last.object.get();
}

}  // namespace

HandleObject* HandleTargetForCall(Handle handle) {
    LastLookup& last = t_last;
    uint64_t closes = g_closes.load(std::memory_order_acquire);
    if (last.object && last.value == handle.value && last.closes == closes)
        return last.object.get();
    return LookUpForCall(last, handle, closes);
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
        g_closes.fetch_add(1, std::memory_order_release);
    }
    // This thread's kept look-up may hold the object: let it go with the handle.
    if (t_last.object == object) t_last.object.reset();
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
