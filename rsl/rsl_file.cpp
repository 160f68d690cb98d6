// Image-file kinds, the component package file and path helpers.
//
// Paths are split at either separator, so that native paths work as well as Windows paths.
#include "rsl/rsl_file.h"

#include <cstdio>
#include <cstring>

#include "olm/src/olm.h"
#include "platform/win/root.h"

namespace {

constexpr size_t kSniffSize = 372;

const char* LastSeparator(const char* path) {
    const char* back = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    return back == nullptr ? slash : (slash == nullptr || back > slash ? back : slash);
}

bool FitsPattern(const char* name, const char* pattern) {
    size_t length = std::strlen(name);
    if (std::strlen(pattern) < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

}  // namespace

uint32_t RslGetImageFileType(const char* path) {
    if (path == nullptr || path[0] == '\0') return RSL_FILE_TYPE_NONE;
    std::FILE* file = std::fopen(plat::MapPath(path).c_str(), "rb");
    if (file == nullptr) return RSL_FILE_TYPE_NONE;
    unsigned char head[kSniffSize] = {};
    size_t read = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    auto at = [&](size_t i) { return i < read ? head[i] : 0; };
    auto lineEnd = [](unsigned char c) { return c == '\r' || c == '\n'; };
    if (lineEnd(at(0)) || at(0) == ';' || at(4) == ' ' || lineEnd(at(40))) return RSL_FILE_TYPE_EEP;
    if (read >= 3 && std::memcmp(head, "FLB", 3) == 0) return RSL_FILE_TYPE_FLB;
    return RSL_FILE_TYPE_BIN;
}

RSL_STATUS RslFindComponentPackageFile(const char* pattern, char* buffer, uint32_t capacity) {
    if (pattern == nullptr || buffer == nullptr || capacity == 0) return RSL_STATUS_FILE_ERROR;
    OLM_DIR_ENTRY* listing = nullptr;
    uint32_t count =
        OlmReadDirectorySorted(".\\", &listing, OLM_FILTER_ALL, OLM_SORT_NONE, nullptr);
    RSL_STATUS result = RSL_STATUS_FILE_ERROR;
    for (uint32_t i = 0; listing != nullptr && i < count; ++i) {
        const char* name = listing[i].Name;
        if (name == nullptr || !FitsPattern(name, pattern)) continue;
        std::snprintf(buffer, capacity, "%s", name);
        result = RSL_STATUS_SUCCESS;
        break;
    }
    OlmFreeDirectoryList(listing, count);
    return result;
}

const char* RslGetFileNameFromPath(const char* path) {
    if (path == nullptr) return nullptr;
    const char* separator = LastSeparator(path);
    return separator != nullptr ? separator + 1 : path;
}

RSL_STATUS RslGetDirectoryFromPath(const char* path, char* buffer, uint32_t capacity) {
    if (path == nullptr || buffer == nullptr || capacity == 0) return RSL_STATUS_BAD_ARGUMENT;
    const char* separator = LastSeparator(path);
    size_t length = separator != nullptr ? static_cast<size_t>(separator - path) + 1 : 0;
    if (length + 1 > capacity) return RSL_STATUS_BAD_ARGUMENT;
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return RSL_STATUS_SUCCESS;
}
