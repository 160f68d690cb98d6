#include "platform/sim/devices/persistent_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim::dev {

namespace {

std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes an erased file beside `path` and links it into place, so no process ever sees a
// half-filled memory. An existing file (made meanwhile by someone else) is kept.
bool CreateErased(const std::string& path, uint64_t size, std::string* error) {
    std::string tmp = path + ".new." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = Errno("cannot create", tmp);
        return false;
    }
    std::vector<uint8_t> chunk(64 * 1024, 0xFF);
    uint64_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
        ok = WriteAll(fd, chunk.data(), n);
        left -= n;
    }
    if (!ok) *error = Errno("cannot write", tmp);
    if (::close(fd) != 0 && ok) {
        ok = false;
        *error = Errno("cannot write", tmp);
    }
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
        *error = Errno("cannot create", path);
    }
    ::unlink(tmp.c_str());
    return ok;
}

// ---- Files cut short under their mapping ------------------------------------------------------

// The mappings the bus-error handler may replace. Slots are claimed and released under a mutex;
// the handler only reads them.
struct Mapping {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<std::atomic<bool>*> lost{nullptr};
};
constexpr size_t kMappings = 1024;
Mapping g_mappings[kMappings];

// With ROMSMITH_SIM_MAPPED=FILE in its environment, a process writes to FILE, when it ends, the
// memory files it mapped, a line each in the order it first mapped them: what a pass touched of
// a machine of many adapters. Kept only while it is asked for (the environment is read at each
// mapping, so a test process may ask for it).
struct MappedPaths {
    std::mutex mutex;
    std::string file;  // where to write them
    std::vector<std::string> paths;
    std::set<std::string> known;
};
MappedPaths g_mappedPaths;
void TellMapped() {
    std::lock_guard<std::mutex> hold(g_mappedPaths.mutex);
    if (std::FILE* f = std::fopen(g_mappedPaths.file.c_str(), "w")) {
        for (const std::string& path : g_mappedPaths.paths) std::fprintf(f, "%s\n", path.c_str());
        std::fclose(f);
    }
}
void NoteMapped(const std::string& path) {
    const char* file = std::getenv("ROMSMITH_SIM_MAPPED");
    if (file == nullptr || *file == '\0') return;
    static const bool told = std::atexit(TellMapped) == 0;
    (void)told;
    std::lock_guard<std::mutex> hold(g_mappedPaths.mutex);
    g_mappedPaths.file = file;
    if (g_mappedPaths.known.insert(path).second) g_mappedPaths.paths.push_back(path);
}
std::mutex g_mappingsLock;
struct sigaction g_previousBusError;

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Mapping& m : g_mappings) {
        const uintptr_t begin = m.begin.load(std::memory_order_acquire);
        const uintptr_t end = m.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end) continue;
        // Erased memory of our own in place of the file's pages; the access is then made again.
        void* p = ::mmap(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE,
                         MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) break;
        std::memset(p, 0xFF, end - begin);
        if (std::atomic<bool>* lost = m.lost.load(std::memory_order_acquire))
            lost->store(true, std::memory_order_relaxed);
        return;
    }
    // Not a memory file: what the signal did before.
    if ((g_previousBusError.sa_flags & SA_SIGINFO) != 0 &&
        g_previousBusError.sa_sigaction != nullptr) {
        g_previousBusError.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBusError.sa_handler != SIG_DFL && g_previousBusError.sa_handler != SIG_IGN &&
        g_previousBusError.sa_handler != nullptr) {
        g_previousBusError.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);  // the access is made again and ends the process as before
}

void InstallBusErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousBusError);
    });
}

void Watch(uint8_t* data, size_t size, std::atomic<bool>* lost) {
    InstallBusErrorHandler();
    std::lock_guard<std::mutex> hold(g_mappingsLock);
    for (Mapping& m : g_mappings) {
        if (m.begin.load(std::memory_order_relaxed) != 0) continue;
        m.lost.store(lost, std::memory_order_release);
        m.end.store(reinterpret_cast<uintptr_t>(data) + size, std::memory_order_release);
        m.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        return;
    }
}

void Unwatch(uint8_t* data) {
    std::lock_guard<std::mutex> hold(g_mappingsLock);
    for (Mapping& m : g_mappings) {
        if (m.begin.load(std::memory_order_relaxed) != reinterpret_cast<uintptr_t>(data)) continue;
        m.begin.store(0, std::memory_order_release);
        m.end.store(0, std::memory_order_release);
        m.lost.store(nullptr, std::memory_order_release);
        return;
    }
}

}  // namespace

std::unique_ptr<PersistentMemory> PersistentMemory::Open(const std::string& path, uint64_t size,
                                                         std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (size == 0 || size > (uint64_t{1} << 32)) {
        *error = "memory " + path + ": bad size " + std::to_string(size);
        return nullptr;
    }
    if (std::shared_ptr<HeldFile> held = HeldFile::Find(path)) {
        // The file the machine checked, as it is now: never made again, nor taken by its name.
        const std::string problem = held->Problem(size);
        if (!problem.empty()) {
            *error = problem;
            return nullptr;
        }
        if (!held->writable()) {
            errno = EACCES;
            *error = Errno("cannot open", path);
            return nullptr;
        }
        return std::unique_ptr<PersistentMemory>(
            new PersistentMemory(path, static_cast<size_t>(size), std::move(held)));
    }
    struct stat st;
    bool there = ::stat(path.c_str(), &st) == 0;
    if (!there) {
        if (errno != ENOENT) {
            *error = Errno("cannot open", path);
            return nullptr;
        }
        if (!CreateErased(path, size, error)) return nullptr;
        there = ::stat(path.c_str(), &st) == 0;
    }
    if (!there || !S_ISREG(st.st_mode)) {
        *error = "memory " + path + " is not a regular file";
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) != size) {
        *error = "memory " + path + " holds " + std::to_string(st.st_size) +
                 " bytes, the part needs " + std::to_string(size);
        return nullptr;
    }
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        *error = Errno("cannot open", path);
        return nullptr;
    }
    // From here on the file it was found to be.
    std::shared_ptr<HeldFile> held = HeldFile::Hold(path, error);
    if (!held) return nullptr;
    const std::string problem = held->Problem(size);
    if (!problem.empty() || !held->writable()) {
        *error = problem.empty() ? "cannot open " + path + ": " + std::strerror(EACCES) : problem;
        return nullptr;
    }
    return std::unique_ptr<PersistentMemory>(
        new PersistentMemory(path, static_cast<size_t>(size), std::move(held)));
}

uint8_t* PersistentMemory::Map() {
    std::lock_guard<std::mutex> hold(mapping_);
    if (uint8_t* p = data_.load(std::memory_order_relaxed)) return p;
    void* p = MAP_FAILED;
    // The held file, while it is still the one the part was made with (by its name and size).
    const std::string problem = held_ ? held_->Problem(size_) : "memory " + path_ + " is not held";
    if (problem.empty() && !lost_->load(std::memory_order_relaxed))
        p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, held_->fd(), 0);
    if (p != MAP_FAILED) {
        Watch(static_cast<uint8_t*>(p), size_, lost_);
        watched_ = true;
    } else {
        // The file went, or changed, since the part was made: its memory is lost, and the pass
        // says why.
        if (!problem.empty() && !lost_->exchange(true))
            std::fprintf(stderr, "%s: its part acts as one that lost its power\n", problem.c_str());
        p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();  // not even memory of our own to read as erased
        std::memset(p, 0xFF, size_);
        lost_->store(true, std::memory_order_relaxed);
    }
    NoteMapped(path_);
    data_.store(static_cast<uint8_t*>(p), std::memory_order_release);
    return static_cast<uint8_t*>(p);
}

std::vector<std::string> PersistentMemory::FilesMapped() {
    std::lock_guard<std::mutex> hold(g_mappedPaths.mutex);
    return g_mappedPaths.paths;
}

PersistentMemory::~PersistentMemory() {
    uint8_t* p = data_.load(std::memory_order_acquire);
    if (p == nullptr) return;
    if (watched_) Unwatch(p);
    ::munmap(p, size_);
}

}  // namespace sim::dev
