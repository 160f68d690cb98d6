#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/base/killpoints.h"
#include "platform/base/root.h"
#include "platform/win/device.h"
#include "platform/win/error.h"
#include "platform/win/fileversion.h"
#include "platform/win/netdriver.h"
#include "platform/win/text.h"

namespace fs = std::filesystem;

namespace win {

namespace {

class FileObject : public HandleObject {
  public:
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override { Close(); }
    bool Close() override {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::string Narrow(const char16_t* s) {
    return s == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(s, WideLength(s)));
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "\\.\NAME" or "//./NAME" (and "\\.\Global\NAME", and the device-interface form "\\?\NAME"):
// the device name, else empty.
std::string DeviceName(const std::string& path) {
    if (path.size() < 5 || !IsSeparator(path[0]) || !IsSeparator(path[1]) ||
        (path[2] != '.' && path[2] != '?') || !IsSeparator(path[3]))
        return {};
    std::string name = path.substr(4);
    if (name.size() > 7) {
        std::string head = name.substr(0, 7);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == "global\\" || head == "global/") name = name.substr(7);
    }
    return name;
}

bool ParentExists(const std::string& native) {
    fs::path parent = fs::path(native).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    return fs::is_directory(parent, ec);
}

uint32_t ErrorOf(int err, const std::string& native) {
    switch (err) {
        case ENOENT:
            return ParentExists(native) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOSPC:
            return ERROR_WRITE_FAULT;
        default:
            return ERROR_GEN_FAILURE;
    }
}

void FileTimeOf(const struct timespec& ts, FileTime* out) {
    if (out == nullptr) return;
    constexpr int64_t kEpochDifference = 11644473600LL;  // 1601-01-01 to 1970-01-01, seconds
    uint64_t t =
        static_cast<uint64_t>((ts.tv_sec + kEpochDifference) * 10000000LL + ts.tv_nsec / 100);
    out->lowDateTime = static_cast<uint32_t>(t);
    out->highDateTime = static_cast<uint32_t>(t >> 32);
}

int FdOf(Handle file) {
    std::shared_ptr<FileObject> f = HandleAs<FileObject>(file);
    return f ? f->fd() : -1;
}

}  // namespace

Handle CreateFile(const char* path, uint32_t access, uint32_t /*share*/, uint32_t disposition,
                  uint32_t /*flags*/) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string device = DeviceName(path);
    if (!device.empty()) return detail::OpenDevice(device);

    bool read = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool write = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    if ((flags & (O_CREAT | O_TRUNC)) != 0 && !write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    std::string native = plat::MapPath(path);
    struct stat st;
    bool existed = ::stat(native.c_str(), &st) == 0;
    // Only regular files are files here: a FIFO or a device under a file's name would hold the
    // open, or its reads, for ever.
    if (existed && !S_ISREG(st.st_mode)) {
        SetLastErrorWithDetail(ERROR_ACCESS_DENIED, native + ": not a regular file");
        return INVALID_HANDLE_VALUE;
    }
    int fd = ::open(native.c_str(), flags | O_NONBLOCK, 0644);
    if (fd < 0) {
        SetLastError(ErrorOf(errno, native));
        return INVALID_HANDLE_VALUE;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastErrorWithDetail(ERROR_ACCESS_DENIED, native + ": not a regular file");
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Handle h = NewHandle(std::make_shared<FileObject>(fd));
    if (h == NULL_HANDLE) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // As on Windows, these succeed and say whether the file was there.
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                   uint32_t flags) {
    std::string p = Narrow(path);
    return CreateFile(path == nullptr ? nullptr : p.c_str(), access, share, disposition, flags);
}

bool detail::DeviceIoControlLookingUp(Handle device, uint32_t code, void* inBuffer, uint32_t inSize,
                                      void* outBuffer, uint32_t outSize, uint32_t* bytesReturned) {
    HandleObject* object = HandleTargetForCall(device);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (pdrv::Session* session = object->driverSession()) {
        if (bytesReturned != nullptr) *bytesReturned = 0;
        if (pdrv::Control(session, code, inBuffer, inSize)) return true;
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    return object->DeviceControl(code, inBuffer, inSize, outBuffer, outSize, bytesReturned);
}

bool ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* bytesRead) {
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (buffer == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (bytesRead != nullptr) *bytesRead = done;
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
            return false;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return true;
}

bool WriteFile(Handle file, const void* buffer, uint32_t size, uint32_t* bytesWritten) {
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (buffer == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (bytesWritten != nullptr) *bytesWritten = done;
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return true;
}

uint32_t GetFileSize(Handle file, uint32_t* high) {
    int fd = FdOf(file);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (high != nullptr) *high = static_cast<uint32_t>(size >> 32);
    SetLastError(ERROR_SUCCESS);  // a size of 0xFFFFFFFF is told apart by the last error
    return static_cast<uint32_t>(size);
}

bool GetFileTime(Handle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
    int fd = FdOf(file);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    FileTimeOf(st.st_mtim, creation);  // Linux keeps no creation time in stat
    FileTimeOf(st.st_atim, lastAccess);
    FileTimeOf(st.st_mtim, lastWrite);
    return true;
}

uint32_t GetFileAttributes(const char* path) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string native = plat::MapPath(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        SetLastError(ErrorOf(errno, native));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

uint32_t GetFileAttributesW(const char16_t* path) {
    std::string p = Narrow(path);
    return GetFileAttributes(path == nullptr ? nullptr : p.c_str());
}

bool CopyFile(const char* existingPath, const char* newPath, bool failIfExists) {
    if (existingPath == nullptr || newPath == nullptr || *existingPath == '\0' ||
        *newPath == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string from = plat::MapPath(existingPath);
    std::string to = plat::MapPath(newPath);
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) {
        SetLastError(ErrorOf(errno, from));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // A directory, or a FIFO or a device whose copy would never end.
        SetLastErrorWithDetail(ERROR_ACCESS_DENIED, from + ": not a regular file");
        return false;
    }
    struct stat dst;
    if (::stat(to.c_str(), &dst) == 0) {
        if (!S_ISREG(dst.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
            SetLastError(ERROR_SHARING_VIOLATION);  // a file cannot be copied onto itself
            return false;
        }
    }
    if (!ParentExists(to)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        SetLastError(ErrorOf(ec.value(), to));
        return false;
    }
    plat::KillPoint();
    // The version resource travels with the file.
    std::string fromSide = VersionSideFile(existingPath);
    std::string toSide = VersionSideFile(newPath);
    if (fs::is_regular_file(fromSide, ec)) {
        fs::copy_file(fromSide, toSide, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            SetLastError(ErrorOf(ec.value(), toSide));
            return false;
        }
    } else {
        fs::remove(toSide, ec);
    }
    plat::KillPoint();
    return true;
}

bool CopyFileW(const char16_t* existingPath, const char16_t* newPath, bool failIfExists) {
    std::string a = Narrow(existingPath), b = Narrow(newPath);
    return CopyFile(existingPath == nullptr ? nullptr : a.c_str(),
                    newPath == nullptr ? nullptr : b.c_str(), failIfExists);
}

bool DeleteFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string native = plat::MapPath(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) {
        SetLastError(ErrorOf(errno, native));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string side = VersionSideFile(path);
    if (::unlink(native.c_str()) != 0) {
        SetLastError(ErrorOf(errno, native));
        return false;
    }
    std::error_code ec;
    fs::remove(side, ec);
    return true;
}

bool DeleteFileW(const char16_t* path) {
    std::string p = Narrow(path);
    return DeleteFile(path == nullptr ? nullptr : p.c_str());
}

}  // namespace win
