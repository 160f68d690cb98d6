#include "platform/win/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/killpoints.h"
#include "platform/base/root.h"
#include "platform/win/error.h"

namespace {

using win::Handle;

// The file name part of an object's name: "Global\Name" and "Local\Name" name "Name"; nothing
// else may hold a separator.
bool ObjectFileName(const char* name, const char* kind, std::string* file) {
    if (name == nullptr || *name == '\0') return false;
    std::string n(name);
    for (const char* ns : {"Global\\", "Local\\"}) {
        if (n.rfind(ns, 0) == 0) {
            n.erase(0, std::char_traits<char>::length(ns));
            break;
        }
    }
    if (n.empty() || n.find_first_of("\\/") != std::string::npos || n == "." || n == "..")
        return false;
    *file = std::string(".") + kind + "." + n;
    return true;
}

bool LockFile(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// ---- Named mutexes ---------------------------------------------------------------------------

// One per name and process; every handle of the process to that name shares it. A forked child
// makes its own (it shares the parent's descriptor, and so its lock).
struct MutexState {
    pid_t pid = 0;
    int fd = -1;
    std::mutex m;
    std::condition_variable changed;
    std::thread::id owner;
    unsigned count = 0;   // waits of the owner not yet released
    bool taking = false;  // a thread of the process waits for the lock of the file
    ~MutexState() {
        if (fd >= 0) ::close(fd);  // gives up the lock of the file, as an abandoned mutex
    }
};

std::mutex g_mutexesLock;
std::map<std::string, std::weak_ptr<MutexState>>& Mutexes() {
    static auto* mutexes = new std::map<std::string, std::weak_ptr<MutexState>>;
    return *mutexes;
}

class MutexObject : public win::HandleObject {
  public:
    explicit MutexObject(std::shared_ptr<MutexState> state) : s_(std::move(state)) {}

    uint32_t Wait(uint32_t timeoutMs) override {
        using Clock = std::chrono::steady_clock;
        const bool forever = timeoutMs == win::INFINITE;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        const std::thread::id me = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(s_->m);
        if (s_->count > 0 && s_->owner == me) {
            ++s_->count;
            return win::WAIT_OBJECT_0;
        }
        auto free = [&] { return s_->count == 0 && !s_->taking; };
        if (forever) {
            s_->changed.wait(lock, free);
        } else if (!s_->changed.wait_until(lock, deadline, free)) {
            return win::WAIT_TIMEOUT;
        }
        s_->taking = true;
        lock.unlock();
        bool taken = false;
        bool failed = false;
        if (forever) {
            taken = LockFile(s_->fd, LOCK_EX);
            failed = !taken;
        } else {
            // Another process holds it: look again until the time is up.
            for (;;) {
                if (LockFile(s_->fd, LOCK_EX | LOCK_NB)) {
                    taken = true;
                    break;
                }
                if (errno != EWOULDBLOCK) {
                    failed = true;
                    break;
                }
                if (Clock::now() >= deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        lock.lock();
        s_->taking = false;
        if (taken) {
            s_->owner = me;
            s_->count = 1;
            plat::KillPoint();
            return win::WAIT_OBJECT_0;
        }
        s_->changed.notify_all();
        if (failed) {
            win::SetLastError(win::ERROR_GEN_FAILURE);
            return win::WAIT_FAILED;
        }
        return win::WAIT_TIMEOUT;
    }

    bool Release() {
        std::lock_guard<std::mutex> lock(s_->m);
        if (s_->count == 0 || s_->owner != std::this_thread::get_id()) {
            win::SetLastError(win::ERROR_NOT_OWNER);
            return false;
        }
        if (--s_->count == 0) {
            LockFile(s_->fd, LOCK_UN);
            s_->owner = std::thread::id();
            s_->changed.notify_all();
        }
        return true;
    }

  private:
    std::shared_ptr<MutexState> s_;
};

// ---- Shared records ----------------------------------------------------------------------------

// One use of a record: an open descriptor of the record's file with a shared lock on it.
class SharedUse : public win::HandleObject {
  public:
    SharedUse(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~SharedUse() override { Close(); }
    bool Close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return true;
    }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

  private:
    int fd_;
    std::string path_;
};

Handle Fail(uint32_t error) {
    win::SetLastError(error);
    return win::NULL_HANDLE;
}

Handle BeginUse(int fd, const std::string& path) {
    if (!LockFile(fd, LOCK_SH)) {
        ::close(fd);
        return Fail(win::ERROR_GEN_FAILURE);
    }
    Handle h = win::NewHandle(std::make_shared<SharedUse>(fd, path));
    if (h == win::NULL_HANDLE) return Fail(win::ERROR_TOO_MANY_OPEN_FILES);
    plat::KillPoint();
    return h;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

namespace win {

Handle CreateMutex(const void* /*attributes*/, bool initialOwner, const char* name) {
    std::string file;
    if (!ObjectFileName(name, "mutex", &file)) return Fail(ERROR_INVALID_NAME);
    std::string path = plat::RootFile(file);
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    std::shared_ptr<MutexState> state;
    bool existed = false;
    {
        std::lock_guard<std::mutex> lock(g_mutexesLock);
        std::weak_ptr<MutexState>& slot = Mutexes()[path];
        state = slot.lock();
        if (state && state->pid != ::getpid()) state.reset();
        existed = state != nullptr;
        if (!state) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
            state = std::make_shared<MutexState>();
            state->pid = ::getpid();
            state->fd = fd;
            slot = state;
        }
    }
    auto object = std::make_shared<MutexObject>(state);
    Handle h = NewHandle(object);
    if (h == NULL_HANDLE) return Fail(ERROR_TOO_MANY_OPEN_FILES);
    if (initialOwner) object->Wait(INFINITE);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

bool ReleaseMutex(Handle mutex) {
    std::shared_ptr<MutexObject> object = HandleAs<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return object->Release();
}

}  // namespace win

namespace plat {

win::Handle CreateSharedRecord(const char* name, const std::string& text) {
    std::string file;
    if (!ObjectFileName(name, "shared", &file)) return Fail(win::ERROR_INVALID_NAME);
    std::string path = RootFile(file);
    if (path.empty()) return Fail(win::ERROR_PATH_NOT_FOUND);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(errno == ENOENT ? win::ERROR_PATH_NOT_FOUND : win::ERROR_ACCESS_DENIED);
    if (::ftruncate(fd, 0) != 0 || !WriteAll(fd, text)) {
        ::close(fd);
        ::unlink(path.c_str());
        return Fail(win::ERROR_WRITE_FAULT);
    }
    return BeginUse(fd, path);
}

win::Handle OpenSharedRecord(const char* name, std::string* text) {
    std::string file;
    if (!ObjectFileName(name, "shared", &file)) return Fail(win::ERROR_INVALID_NAME);
    std::string path = RootFile(file);
    if (path.empty()) return Fail(win::ERROR_PATH_NOT_FOUND);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Fail(errno == ENOENT ? win::ERROR_FILE_NOT_FOUND : win::ERROR_ACCESS_DENIED);
    std::string content;
    char buffer[512];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return Fail(win::ERROR_READ_FAULT);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    if (text != nullptr) *text = content;
    return BeginUse(fd, path);
}

bool IsOnlySharedRecordUse(win::Handle use) {
    std::shared_ptr<SharedUse> object = win::HandleAs<SharedUse>(use);
    if (!object || object->fd() < 0) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return false;
    }
    // Our use made exclusive, and shared again. A conversion that fails may have let our shared
    // lock go, which is taken again at once: the callers' mutex keeps other uses from beginning
    // or ending meanwhile.
    const bool only = LockFile(object->fd(), LOCK_EX | LOCK_NB);
    LockFile(object->fd(), LOCK_SH);
    return only;
}

bool RewriteSharedRecord(win::Handle use, const std::string& text) {
    std::shared_ptr<SharedUse> object = win::HandleAs<SharedUse>(use);
    if (!object || object->fd() < 0) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return false;
    }
    if (::ftruncate(object->fd(), 0) != 0 || ::lseek(object->fd(), 0, SEEK_SET) != 0 ||
        !WriteAll(object->fd(), text)) {
        win::SetLastError(win::ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool CloseSharedRecord(win::Handle use, bool* lastUse) {
    if (lastUse != nullptr) *lastUse = false;
    std::shared_ptr<SharedUse> object = win::HandleAs<SharedUse>(use);
    if (!object) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return false;
    }
    std::string path = object->path();
    win::CloseHandle(use);
    object->Close();
    // No other process holds a use when the file can be locked exclusively.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;  // removed meanwhile: the last use was someone else's
    if (LockFile(fd, LOCK_EX | LOCK_NB)) {
        ::unlink(path.c_str());
        if (lastUse != nullptr) *lastUse = true;
    }
    ::close(fd);
    plat::KillPoint();
    return true;
}

}  // namespace plat
