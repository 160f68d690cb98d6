#include "platform/win/fileops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/base/root.h"
#include "platform/win/files.h"
#include "platform/win/fileversion.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"

namespace win {

namespace {

namespace fs = std::filesystem;

std::string Narrow(const char16_t* s) {
    return s == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(s, WideLength(s)));
}

uint32_t ErrorOfPath(int err, const std::string& native) {
    switch (err) {
        case ENOENT: {
            std::error_code ec;
            fs::path parent = fs::path(native).parent_path();
            return parent.empty() || fs::is_directory(parent, ec) ? ERROR_FILE_NOT_FOUND
                                                                  : ERROR_PATH_NOT_FOUND;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
        case ENOTEMPTY:
            return ERROR_ALREADY_EXISTS;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

std::string Marked(const std::string& path) {
    return "\\??\\" + path;
}

// The pairs of a recorded list, as a flat list of strings (old, new, old, new ...).
std::vector<std::string> SplitStrings(const std::vector<uint8_t>& data) {
    std::vector<std::string> strings;
    std::string current;
    for (uint8_t c : data) {
        if (c == 0) {
            strings.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    std::vector<std::string> pairs;
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        if (strings[i].empty()) break;
        pairs.push_back(strings[i]);
        pairs.push_back(strings[i + 1]);
    }
    return pairs;
}

bool RecordPending(const std::string& from, const std::string& to, bool replace) {
    RegKey key;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_ALL_ACCESS, &key, nullptr) !=
        ERROR_SUCCESS) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The recorded pairs as strings; an entry's new name may be empty, so the list is read by
    // pairs and its end is the empty string where an old name would be.
    std::vector<std::string> strings;
    uint32_t type = 0, size = 0;
    if (RegQueryValueEx(key, kPendingFileRenameValue, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size > 0) {
        std::vector<uint8_t> old(size);
        if (RegQueryValueEx(key, kPendingFileRenameValue, &type, old.data(), &size) ==
            ERROR_SUCCESS)
            strings = SplitStrings(old);
    }
    strings.push_back(Marked(from));
    strings.push_back(to.empty() ? std::string() : (replace ? "!" : "") + Marked(to));
    std::vector<uint8_t> data;
    for (const std::string& s : strings) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    data.push_back(0);
    uint32_t e = RegSetValueEx(key, kPendingFileRenameValue, REG_MULTI_SZ, data.data(),
                               static_cast<uint32_t>(data.size()));
    RegCloseKey(key);
    if (e != ERROR_SUCCESS) {
        SetLastError(e);
        return false;
    }
    return true;
}

}  // namespace

bool CreateDirectoryW(const char16_t* path, void* /*securityAttributes*/) {
    std::string p = Narrow(path);
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string native = plat::MapPath(p);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (::mkdir(native.c_str(), 0755) != 0) {
        SetLastError(ErrorOfPath(errno, native));
        return false;
    }
    return true;
}

bool CreateDirectoryChainW(const char16_t* path) {
    std::string p = Narrow(path);
    if (p.empty()) return false;
    std::error_code ec;
    std::string native = plat::MapPath(p);
    fs::create_directories(native, ec);
    return fs::is_directory(native, ec);
}

bool MoveFileW(const char16_t* existingPath, const char16_t* newPath) {
    std::string a = Narrow(existingPath), b = Narrow(newPath);
    if (a.empty() || b.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string from = plat::MapPath(a), to = plat::MapPath(b);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        SetLastError(ErrorOfPath(errno, from));
        return false;
    }
    if (::lstat(to.c_str(), &st) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(ErrorOfPath(errno, to));
        return false;
    }
    std::error_code ec;
    std::string fromSide = VersionSideFile(a.c_str()), toSide = VersionSideFile(b.c_str());
    if (fs::is_regular_file(fromSide, ec)) fs::rename(fromSide, toSide, ec);
    return true;
}

bool MoveFileExW(const char16_t* existingPath, const char16_t* newPath, uint32_t flags) {
    std::string a = Narrow(existingPath), b = Narrow(newPath);
    if (a.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0)
        return RecordPending(a, b, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
    std::string from = plat::MapPath(a);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        SetLastError(ErrorOfPath(errno, from));
        return false;
    }
    if (b.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string to = plat::MapPath(b);
    struct stat dst;
    if (::lstat(to.c_str(), &dst) == 0) {
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        if (S_ISDIR(dst.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (!DeleteFile(b.c_str())) return false;
    }
    return MoveFileW(existingPath, newPath);
}

bool SetFileAttributesW(const char16_t* path, uint32_t attributes) {
    std::string p = Narrow(path);
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string native = plat::MapPath(p);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        SetLastError(ErrorOfPath(errno, native));
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (mode & ~mode_t{0222}) : (mode | 0200);
    if (::chmod(native.c_str(), mode) != 0) {
        SetLastError(ErrorOfPath(errno, native));
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> PendingFileRenameOperations() {
    std::vector<std::pair<std::string, std::string>> out;
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    uint32_t type = 0, size = 0;
    std::vector<uint8_t> data;
    if (RegQueryValueEx(key, kPendingFileRenameValue, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        data.resize(size);
        if (RegQueryValueEx(key, kPendingFileRenameValue, &type, data.data(), &size) !=
            ERROR_SUCCESS)
            data.clear();
    }
    RegCloseKey(key);
    std::vector<std::string> strings = SplitStrings(data);
    auto strip = [](std::string s) {
        if (!s.empty() && s[0] == '!') s.erase(0, 1);
        if (s.rfind("\\??\\", 0) == 0) s.erase(0, 4);
        return s;
    };
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        out.emplace_back(strip(strings[i]), strip(strings[i + 1]));
    return out;
}

}  // namespace win
