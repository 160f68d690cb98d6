// The opens of regular files: with O_NONBLOCK, so that neither a FIFO without a writer (or a
// reader) nor a device can hold the open, then fstat on what was opened (not on the name, which
// may change in between), and only a regular file goes on, its descriptor back in blocking mode.
#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// fopen's mode as open flags; false for a mode fopen would not take either.
bool OpenFlags(const char* mode, int* flags) {
    if (mode == nullptr) return false;
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r':
            *flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            return false;
    }
    if (std::strchr(mode, 'x') != nullptr) *flags |= O_EXCL;
    *flags |= O_CLOEXEC | O_NOCTTY;
    return true;
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* why) {
    int flags = 0;
    if (!OpenFlags(mode, &flags)) {
        errno = EINVAL;
        return nullptr;
    }
    // A name that is there and no regular file is refused before the open: a truncating open
    // would otherwise reach it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (why != nullptr) *why = path + ": not a regular file";
        errno = EINVAL;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (why != nullptr) *why = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (why != nullptr) *why = path + ": not a regular file";
        errno = EINVAL;
        return nullptr;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

FileRead ReadRegularFile(const std::string& path, std::string* text, size_t limit) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
    if (!S_ISREG(st.st_mode)) return FileRead::kNotRegular;
    std::FILE* file = OpenRegularFile(path, "rb");
    if (file == nullptr) return errno == EINVAL ? FileRead::kNotRegular : FileRead::kFailed;
    std::string all;
    char buffer[65536];
    size_t n = 0;
    bool fits = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        all.append(buffer, n);
        if (limit != 0 && all.size() > limit) {
            fits = false;
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || !fits) return FileRead::kFailed;
    *text = std::move(all);
    return FileRead::kRead;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string FileReadProblem(const std::string& path, FileRead result) {
    switch (result) {
        case FileRead::kRead:
            return "";
        case FileRead::kMissing:
            return path + " does not exist";
        case FileRead::kNotRegular:
            return path + ": not a regular file (a FIFO or a device is never read)";
        case FileRead::kFailed:
            return path + " cannot be read";
    }
    return "";
}

bool TakesWrites(int fd) {
    return fd >= 0 && ::write(fd, "", 0) == 0;
}

std::optional<std::string> ReadToEndAndClose(int fd) {
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace plat
