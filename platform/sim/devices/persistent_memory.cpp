#include "platform/sim/devices/persistent_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

std::unique_ptr<PersistentMemory> PersistentMemory::Open(const std::string& path, uint64_t size,
                                                         std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (size == 0 || size > (uint64_t{1} << 32)) {
        *error = "memory " + path + ": bad size " + std::to_string(size);
        return nullptr;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = Errno("cannot open", path);
            return nullptr;
        }
        if (!CreateErased(path, size, error)) return nullptr;
    } else if (!S_ISREG(st.st_mode)) {
        *error = "memory " + path + " is not a regular file";
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = Errno("cannot open", path);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "memory " + path + " is not a regular file";
        ::close(fd);
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) != size) {
        *error = "memory " + path + " holds " + std::to_string(st.st_size) +
                 " bytes, the part needs " + std::to_string(size);
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        *error = Errno("cannot map", path);
        return nullptr;
    }
    return std::unique_ptr<PersistentMemory>(
        new PersistentMemory(path, static_cast<uint8_t*>(p), static_cast<size_t>(size)));
}

PersistentMemory::~PersistentMemory() {
    ::munmap(data_, size_);
}

}  // namespace sim::dev
