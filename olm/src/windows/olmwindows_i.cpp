// The console library's operating-system side of the file system: find-file enumeration,
// the current directory and directory creation.
//
// Paths are Windows paths or native ones; both separators are accepted, and drive paths land on
// the simulated drive tree of the state root (plat::MapPath). An enumeration delivers "." and
// ".." first, as a find-file over "dir\*" does, then the directory's entries ordered by name.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "olm/src/olm.h"
#include "pax/src/pax.h"
#include "platform/base/root.h"

namespace fs = std::filesystem;

namespace {

struct FindEntry {
    std::string name;
    bool directory;
};

// What an operating-system find handle stands for: the matching entries and the next one.
struct FindState {
    std::vector<FindEntry> entries;
    size_t next = 0;
};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

void Deliver(FindState* state, OLM_FIND_DATA* data) {
    const FindEntry& e = state->entries[state->next++];
    std::memset(data, 0, sizeof(*data));
    data->FileAttributes = e.directory ? OLM_FILE_ATTRIBUTE_DIRECTORY : 0;
    size_t length = std::min(e.name.size(), static_cast<size_t>(OLM_MAX_PATH - 1));
    std::memcpy(data->FileName, e.name.data(), length);
}

char* CopyText(const std::string& text) {
    char* copy = static_cast<char*>(
        PaxAllocateMemory(static_cast<uint32_t>(text.size() + 1), __FILE__, __LINE__));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

OLM_FIND_HANDLE _OlmFindFirstFile(const char* pattern, OLM_FIND_DATA* data) {
    if (pattern == nullptr || data == nullptr) return OLM_INVALID_FIND_HANDLE;
    std::string text(pattern);
    size_t split = text.find_last_of("\\/");
    std::string directory =
        split == std::string::npos ? std::string(".") : text.substr(0, split + 1);
    std::string namePattern = split == std::string::npos ? text : text.substr(split + 1);
    std::string native = plat::MapPath(directory);

    std::error_code ec;
    if (!fs::is_directory(native, ec)) return OLM_INVALID_FIND_HANDLE;
    FindState* state = new (std::nothrow) FindState;
    if (state == nullptr) return OLM_INVALID_FIND_HANDLE;
    std::vector<FindEntry> found;
    for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        found.push_back({it->path().filename().string(), it->is_directory(kindError)});
    }
    if (ec) {
        delete state;
        return OLM_INVALID_FIND_HANDLE;
    }
    std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
        int32_t c = OlmStringCompareNoCase(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    state->entries.push_back({".", true});
    state->entries.push_back({"..", true});
    state->entries.insert(state->entries.end(), found.begin(), found.end());
    state->entries.erase(std::remove_if(state->entries.begin(), state->entries.end(),
                                        [&](const FindEntry& e) {
                                            return !OlmMatchWildcard(e.name.c_str(),
                                                                     namePattern.c_str());
                                        }),
                         state->entries.end());
    if (state->entries.empty()) {
        delete state;
        return OLM_INVALID_FIND_HANDLE;
    }
    Deliver(state, data);
    return state;
}

bool _OlmFindNextFile(OLM_FIND_HANDLE handle, OLM_FIND_DATA* data) {
    FindState* state = static_cast<FindState*>(handle);
    if (state == nullptr || data == nullptr || state->next >= state->entries.size()) return false;
    Deliver(state, data);
    return true;
}

void _OlmFindCloseFile(OLM_FIND_HANDLE handle) {
    delete static_cast<FindState*>(handle);
}

OLM_FIND_CONTEXT* OlmFindFirst(const char* path) {
    std::string directory = path != nullptr ? path : "";
    std::string pattern =
        directory + (!directory.empty() && IsSeparator(directory.back()) ? "*" : "/*");

    OLM_FIND_CONTEXT* context = static_cast<OLM_FIND_CONTEXT*>(
        PaxAllocateMemory(static_cast<uint32_t>(sizeof(OLM_FIND_CONTEXT)), __FILE__, __LINE__));
    if (context == nullptr) return nullptr;
    context->Path = CopyText(directory);
    context->Pattern = CopyText(pattern);
    if (context->Path != nullptr && context->Pattern != nullptr) {
        context->Handle = _OlmFindFirstFile(context->Pattern, &context->FindData);
    } else {
        context->Handle = OLM_INVALID_FIND_HANDLE;
    }
    if (context->Handle == OLM_INVALID_FIND_HANDLE) {
        PaxFreeAllocatedMemory(context->Pattern, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(context->Path, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(context, __FILE__, __LINE__);
        return nullptr;
    }
    context->Name = nullptr;
    context->Kind = 0;
    return context;
}

OLM_FIND_CONTEXT* OlmFindNext(OLM_FIND_CONTEXT* context) {
    if (context == nullptr || context->Handle == OLM_INVALID_FIND_HANDLE) return nullptr;
    // Before the first delivery the entry that find-first found is the current one.
    if (context->Name != nullptr && !_OlmFindNextFile(context->Handle, &context->FindData)) {
        return nullptr;
    }
    context->Name = context->FindData.FileName;
    context->Kind = (context->FindData.FileAttributes & OLM_FILE_ATTRIBUTE_DIRECTORY) != 0
                        ? OLM_ENTRY_DIRECTORY
                        : OLM_ENTRY_FILE;
    return context;
}

uint32_t OlmFindRewind(OLM_FIND_CONTEXT* context) {
    if (context == nullptr) return 0;
    if (context->Handle != OLM_INVALID_FIND_HANDLE) _OlmFindCloseFile(context->Handle);
    context->Handle = _OlmFindFirstFile(context->Pattern, &context->FindData);
    context->Name = nullptr;
    context->Kind = 0;
    return 0;
}

uint32_t OlmFindClose(OLM_FIND_CONTEXT* context) {
    if (context == nullptr) return 0;
    if (context->Handle != OLM_INVALID_FIND_HANDLE) _OlmFindCloseFile(context->Handle);
    PaxFreeAllocatedMemory(context->Pattern, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(context->Path, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(context, __FILE__, __LINE__);
    return 0;
}

uint32_t OlmChangeDirectory(char* path) {
    if (path == nullptr) return 1;
    size_t length = std::strlen(path);
    // One trailing separator goes, except the one that is the whole of a native root.
    if (length > 0 && (path[length - 1] == '\\' || (path[length - 1] == '/' && length > 1))) {
        path[length - 1] = '\0';
    }
    if (path[0] == '\0') return 1;
    std::error_code ec;
    fs::current_path(plat::MapPath(path), ec);
    return ec ? 1 : 0;
}

const char* OlmGetCurrentDirectory() {
    static char buffer[1024];
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec) return buffer;
    std::string text = current.string();

    // Inside the state root's drive tree the directory is shown as the Windows drive path.
    std::string root = plat::RootDir();
    if (!root.empty()) {
        fs::path canonicalRoot = fs::weakly_canonical(root, ec);
        if (!ec) {
            std::string base = canonicalRoot.string();
            if (!base.empty() && base.back() != '/') base += '/';
            if (text.size() >= base.size() + 1 && text.compare(0, base.size(), base) == 0) {
                std::string rest = text.substr(base.size());
                char drive = rest[0];
                if (drive >= 'A' && drive <= 'Z' && (rest.size() == 1 || rest[1] == '/')) {
                    std::string windows = std::string(1, drive) + ":" + rest.substr(1);
                    if (windows.size() == 2) windows += '\\';
                    text = windows;
                    std::replace(text.begin(), text.end(), '/', '\\');
                }
            }
        }
    }
    if (text.size() > sizeof(buffer) - 2) return buffer;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    size_t length = text.size();
    if (length > 0 && !IsSeparator(buffer[length - 1])) {
        bool windowsForm = length >= 2 && buffer[1] == ':';
        buffer[length] = windowsForm ? '\\' : '/';
        buffer[length + 1] = '\0';
    }
    return buffer;
}

uint32_t OlmMakeDirectory(const char* path) {
    if (path == nullptr || path[0] == '\0') return 1;
    std::error_code ec;
    bool created = fs::create_directory(plat::MapPath(path), ec);
    return created && !ec ? 0 : 1;
}
