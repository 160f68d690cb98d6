// The held memory files of the process (held_file.h).
#include "platform/sim/held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace sim {

namespace {

// By path; never destroyed, as models of the process machine outlive the statics.
struct Held {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<HeldFile>> byPath;
};
Held& AllHeld() {
    static Held* held = new Held;
    return *held;
}

std::string Kind(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISREG(mode)) return "another file";
    return "no regular file";
}

}  // namespace

std::shared_ptr<HeldFile> HeldFile::Hold(const std::string& path, std::string* error) {
    Held& all = AllHeld();
    std::lock_guard<std::mutex> hold(all.mutex);
    std::shared_ptr<HeldFile> known = all.byPath[path].lock();
    all.byPath.erase(path);
    struct stat now {};
    // The one held already while the name still leads to it; a file put there since by its
    // owner (a test, simctl) is held anew for whoever checks it now.
    if (known && ::stat(path.c_str(), &now) == 0 &&
        static_cast<uint64_t>(now.st_dev) == known->device_ &&
        static_cast<uint64_t>(now.st_ino) == known->inode_) {
        all.byPath[path] = known;
        return known;
    }
    // Never waiting for a FIFO's other end, and only a regular file is kept.
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // Held all the same: the part that needs to write it says so when it is made.
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        if (error) *error = path + " cannot be opened: " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path + " is not a regular file";
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // How the name leads to it: a link stays that link (the machine's check found it inside).
    std::string link;
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        link = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
    }
    auto held = std::make_shared<HeldFile>(path, fd, writable, st.st_dev, st.st_ino, link);
    std::erase_if(all.byPath, [](const auto& entry) { return entry.second.expired(); });
    all.byPath[path] = held;
    return held;
}

std::shared_ptr<HeldFile> HeldFile::Find(const std::string& path) {
    Held& all = AllHeld();
    std::lock_guard<std::mutex> hold(all.mutex);
    auto it = all.byPath.find(path);
    return it == all.byPath.end() ? nullptr : it->second.lock();
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string HeldFile::Problem(uint64_t size) const {
    const std::string memory = "memory " + path_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return memory + " cannot be read: " + std::strerror(errno);
    // The name first: it must still lead to this file, the way it did.
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0)
        return errno == ENOENT ? memory + " was removed after the machine was loaded"
                               : memory + " cannot be looked at: " + std::strerror(errno);
    bool same = !S_ISLNK(named.st_mode) && link_.empty();
    if (S_ISLNK(named.st_mode) && !link_.empty()) {
        char target[4096];
        const ssize_t n = ::readlink(path_.c_str(), target, sizeof target);
        same = n > 0 && std::string(target, static_cast<size_t>(n)) == link_ &&
               ::stat(path_.c_str(), &named) == 0;
    }
    if (!same || static_cast<uint64_t>(named.st_dev) != device_ ||
        static_cast<uint64_t>(named.st_ino) != inode_)
        return memory + " is " + Kind(named.st_mode) +
               " since the machine was loaded (replaced, or a link to something else)";
    if (st.st_nlink == 0) return memory + " was removed after the machine was loaded";
    if (static_cast<uint64_t>(st.st_size) != size)
        return memory + " holds " + std::to_string(st.st_size) +
               " bytes since the machine was loaded, the part needs " + std::to_string(size);
    return "";
}

}  // namespace sim
