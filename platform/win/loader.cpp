#include "platform/win/loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/root.h"
#include "platform/win/devinstall.h"
#include "platform/win/dllentry.h"
#include "platform/win/error.h"
#include "platform/win/osinfo.h"
#include "platform/win/text.h"

namespace win {

namespace {

// ---------------------------------------------------------------------------------------------
// The built-in system libraries.

struct Export {
    const char* name;
    void* address;
};

struct Builtin {
    const char* baseName;  // without ".dll"
    const Export* exports;
    size_t count;
};

template <typename F>
void* Address(F* function) {
    return reinterpret_cast<void*>(function);
}

// Plain constant tables, without memory of their own: a library that holds a copy of this
// loader and is unloaded leaves nothing behind.
const Export kKernel32[] = {
    {"GetNativeSystemInfo", Address(&GetNativeSystemInfo)},
    {"GetSystemInfo", Address(&GetSystemInfo)},
    {"GetProductInfo", Address(&GetProductInfo)},
    {"GetVersionExA", Address(&GetVersionEx)},
    {"VerifyVersionInfoA", Address(&VerifyVersionInfo)},
    {"GetLogicalProcessorInformation", Address(&GetLogicalProcessorInformation)},
};
const Export kNtdll[] = {
    {"RtlGetNtVersionNumbers", Address(&RtlGetNtVersionNumbers)},
    {"VerSetConditionMask", Address(&VerSetConditionMask)},
};
const Export kNewdev[] = {
    {"UpdateDriverForPlugAndPlayDevicesW", Address(&UpdateDriverForPlugAndPlayDevicesW)},
};
const Builtin kBuiltins[] = {
    {"kernel32", kKernel32, std::size(kKernel32)},
    {"ntdll", kNtdll, std::size(kNtdll)},
    {"newdev", kNewdev, std::size(kNewdev)},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const Builtin* BuiltinByName(const std::string& path) {
    std::string base = BaseName(path);
    if (base.size() > 4 && EqualNoCase(base.substr(base.size() - 4), ".dll"))
        base.resize(base.size() - 4);
    for (const Builtin& b : kBuiltins)
        if (EqualNoCase(base, b.baseName)) return &b;
    return nullptr;
}

const Builtin* BuiltinByHandle(Module module) {
    for (const Builtin& b : kBuiltins)
        if (module == static_cast<const void*>(&b)) return &b;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Libraries loaded by this loader.

struct Loaded {
    int references = 0;
    DllEntryPoint entry = nullptr;  // set when this loader attached the library
    dllentry::StateFunction state = nullptr;
};

struct LoaderState {
    std::recursive_mutex mutex;  // an entry point may load libraries itself
    std::map<void*, Loaded> loaded;
};

LoaderState& TheLoader() {
    static LoaderState* state = new LoaderState;  // never destroyed
    return *state;
}

// The symbol of this very library (not of one it depends on), or null.
void* OwnSymbol(void* handle, const char* name) {
    void* sym = ::dlsym(handle, name);
    if (sym == nullptr) return nullptr;
    Dl_info info;
    struct link_map* map = nullptr;
    if (::dladdr1(sym, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
    return static_cast<void*>(map) == handle ? sym : nullptr;
}

bool HasSeparator(const std::string& path) {
    return path.find_first_of("\\/") != std::string::npos;
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = std::string(old);
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

// The files of the libraries loaded in the process.
std::vector<std::string> LoadedFiles() {
    std::vector<std::string> files;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &files);
    return files;
}

// Whether the pointer is the handle of a library loaded in the process (or of the program).
bool IsLoadedModule(void* module) {
    if (module == nullptr) return false;
    if (::dlopen(nullptr, RTLD_LAZY) == module) return true;
    for (const std::string& file : LoadedFiles()) {
        void* h = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (h == nullptr) continue;
        ::dlclose(h);
        if (h == module) return true;
    }
    return false;
}

std::string ProgramPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string ModulePath(Module module) {
    if (module == nullptr) return ProgramPath();
    if (const Builtin* b = BuiltinByHandle(module))
        return SystemDirectory() + "\\" + b->baseName + ".dll";
    if (!IsLoadedModule(module)) return {};
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
    if (map->l_name == nullptr || map->l_name[0] == '\0') return ProgramPath();
    char real[PATH_MAX];
    if (::realpath(map->l_name, real) != nullptr) return real;
    return map->l_name;
}

template <typename Char>
uint32_t CopyPath(const std::basic_string<Char>& path, Char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        std::copy(path.begin(), path.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<uint32_t>(path.size());
}

std::string Narrow(const char16_t* s) {
    return s == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(s, WideLength(s)));
}

}  // namespace

Module LoadLibrary(const char* path) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string given(path);
    if (const Builtin* b = BuiltinByName(given)) return const_cast<Builtin*>(b);

    std::string native = HasSeparator(given) ? plat::MapPath(given) : given;
    std::string marker = native;
    if (HasSeparator(given)) {
        struct stat st;
        if (::stat(native.c_str(), &st) != 0) {
            SetLastErrorWithDetail(ERROR_MOD_NOT_FOUND, "no such library: " + native);
            return nullptr;
        }
        char real[PATH_MAX];
        if (::realpath(native.c_str(), real) != nullptr) marker = real;
    }

    LoaderState& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> lock(loader.mutex);
    void* handle = nullptr;
    {
        // The library's constructor sees that the loader calls its entry point.
        ScopedEnv loading(kLoaderLoadingEnv, marker);
        handle = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        const char* why = ::dlerror();
        SetLastErrorWithDetail(HasSeparator(given) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND,
                               why != nullptr ? why : "cannot load " + native);
        return nullptr;
    }
    if (auto it = loader.loaded.find(handle); it != loader.loaded.end()) {
        ++it->second.references;
        return handle;
    }
    Loaded entry;
    entry.references = 1;
    entry.state =
        reinterpret_cast<dllentry::StateFunction>(OwnSymbol(handle, dllentry::kStateFunction));
    if (entry.state != nullptr && entry.state(-1) == dllentry::kAttached) {
        // Loaded and attached before, by other means: attached once per process.
        loader.loaded.emplace(handle, entry);
        return handle;
    }
    auto dllMain = reinterpret_cast<DllEntryPoint>(OwnSymbol(handle, "DllMain"));
    if (dllMain != nullptr) {
        if (entry.state != nullptr) entry.state(dllentry::kLoaderOwned);
        if (dllMain(handle, DLL_PROCESS_ATTACH, nullptr) == 0) {
            // A refused attach: as the Windows loader does, the entry point is called once more
            // for the process detach, so that it can undo what the attach did; nothing else of
            // the library runs, and it goes again.
            dllMain(handle, DLL_PROCESS_DETACH, nullptr);
            if (entry.state != nullptr) entry.state(dllentry::kDetached);
            ::dlclose(handle);
            SetLastErrorWithDetail(ERROR_DLL_INIT_FAILED,
                                   "the entry point of " + native + " refused to attach");
            return nullptr;
        }
        if (entry.state != nullptr) entry.state(dllentry::kLoaderAttached);
        entry.entry = dllMain;
    }
    loader.loaded.emplace(handle, entry);
    return handle;
}

Module LoadLibraryW(const char16_t* path) {
    std::string p = Narrow(path);
    return LoadLibrary(path == nullptr ? nullptr : p.c_str());
}

bool FreeLibrary(Module module) {
    if (BuiltinByHandle(module) != nullptr) return true;
    LoaderState& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> lock(loader.mutex);
    auto it = loader.loaded.find(module);
    if (it == loader.loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (--it->second.references == 0) {
        Loaded entry = it->second;
        loader.loaded.erase(it);
        if (entry.entry != nullptr) {
            entry.entry(module, DLL_PROCESS_DETACH, nullptr);
            if (entry.state != nullptr) entry.state(dllentry::kDetached);
        }
    }
    ::dlclose(module);
    return true;
}

void* GetProcAddress(Module module, const char* name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (const Builtin* b = BuiltinByHandle(module)) {
        for (const Export& e : std::span(b->exports, b->count))
            if (std::strcmp(e.name, name) == 0) return e.address;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* sym = ::dlsym(module, name);
    if (sym == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return sym;
}

Module GetModuleHandle(const char* name) {
    if (name == nullptr) return ::dlopen(nullptr, RTLD_LAZY);  // the program: never unloaded
    std::string given(name);
    if (const Builtin* b = BuiltinByName(given)) return const_cast<Builtin*>(b);
    std::string base = BaseName(given);
    std::string native = HasSeparator(given) ? plat::MapPath(given) : std::string();
    std::string found;
    for (const std::string& loaded : LoadedFiles()) {
        bool match = native.empty() ? EqualNoCase(BaseName(loaded), base) : loaded == native;
        if (!match && !native.empty()) {
            char a[PATH_MAX], b[PATH_MAX];
            match = ::realpath(loaded.c_str(), a) != nullptr &&
                    ::realpath(native.c_str(), b) != nullptr && std::strcmp(a, b) == 0;
        }
        if (match) {
            found = loaded;
            break;
        }
    }
    if (!found.empty()) {
        void* h = ::dlopen(found.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (h != nullptr) {
            ::dlclose(h);  // GetModuleHandle takes no reference
            return h;
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

uint32_t GetModuleFileName(Module module, char* buffer, uint32_t size) {
    std::string path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyPath(path, buffer, size);
}

uint32_t GetModuleFileNameW(Module module, char16_t* buffer, uint32_t size) {
    std::string path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyPath(Utf8ToUtf16(path), buffer, size);
}

namespace dllentry {

namespace {

bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return a != nullptr && b != nullptr && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The library that holds the address: its module handle and its file.
void* ModuleOf(const void* anchor, std::string* file) {
    Dl_info info;
    struct link_map* map = nullptr;
    if (::dladdr1(anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    if (file != nullptr && info.dli_fname != nullptr) *file = info.dli_fname;
    return map;
}

}  // namespace

State RunConstructor(DllEntryPoint entry, const void* anchor) {
    std::string file;
    void* module = ModuleOf(anchor, &file);
    if (module == nullptr || entry == nullptr) return kNotLoaded;
    if (SameFile(std::getenv(kLoaderLoadingEnv), file.c_str())) return kLoaderOwned;
    if (entry(module, DLL_PROCESS_ATTACH, nullptr) != 0) return kAttached;
    // A refused attach is followed by the detach that undoes it, as after a refused load.
    entry(module, DLL_PROCESS_DETACH, nullptr);
    return kAttachFailed;
}

State RunDestructor(DllEntryPoint entry, const void* anchor, State state) {
    if (state != kAttached && state != kLoaderAttached) return state;
    void* module = ModuleOf(anchor, nullptr);
    if (module == nullptr || entry == nullptr) return state;
    entry(module, DLL_PROCESS_DETACH, nullptr);
    return kDetached;
}

}  // namespace dllentry

}  // namespace win
