#include "platform/base/root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/base/json_text.h"
#include "platform/base/killpoints.h"
#include "platform/base/regular_file.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

constexpr char kRootVariable[] = "ROMSMITH_ROOT=";

// The root as last taken from the environment. A pass asks for the root hundreds of thousands of
// times (every registry read does), and getenv walks the whole environment each time; the entry
// it found is kept instead, and taken again whenever the environment may have changed: setenv
// and putenv put a new entry (or a new array) in place, unsetenv moves the entries after the one
// it drops, and an entry changed in place no longer reads as the text kept. A test that points
// the process at another root is seen at its next call.
constexpr size_t kKeptRootMax = 4096;

struct RootCache {
    std::mutex mutex;
    char** environment = nullptr;
    size_t slot = 0;
    const char* entry = nullptr;
    char text[kKeptRootMax] = {};  // the entry's text after the name
    size_t rootLength = 0;         // of the text without trailing slashes
};

// One for every copy of this layer, in static storage rather than on the heap: a library that
// carries the layer may be unloaded, and then nothing it allocated may be left behind; the mutex
// and the buffer need no destruction, so the root can still be asked for at exit.
RootCache g_rootCache;

// Calls fn with the root (empty without one) under the cache's lock.
template <typename Fn>
auto WithCurrentRoot(Fn&& fn) {
    RootCache& c = g_rootCache;
    std::lock_guard<std::mutex> guard(c.mutex);
    char** env = environ;
    if (c.entry == nullptr || env != c.environment || env[c.slot] != c.entry ||
        std::strcmp(c.entry + sizeof kRootVariable - 1, c.text) != 0) {
        c.environment = nullptr;
        c.entry = nullptr;
        c.text[0] = '\0';
        c.rootLength = 0;
        for (size_t i = 0; env != nullptr && env[i] != nullptr; ++i) {
            if (std::strncmp(env[i], kRootVariable, sizeof kRootVariable - 1) != 0) continue;
            const char* value = env[i] + sizeof kRootVariable - 1;
            size_t length = std::strlen(value);
            if (length >= kKeptRootMax) {
                // Too long to keep: taken afresh at every call.
                std::string root(value, length);
                while (root.size() > 1 && root.back() == '/') root.pop_back();
                return fn(static_cast<const std::string&>(root));
            }
            // Without an entry there is nothing to watch: the environment is read afresh at
            // every call until it has one.
            std::memcpy(c.text, value, length + 1);
            c.environment = env;
            c.slot = i;
            c.entry = env[i];
            while (length > 1 && c.text[length - 1] == '/') --length;
            c.rootLength = length;
            break;
        }
    }
    const std::string root(c.text, c.rootLength);
    return fn(root);
}

}  // namespace

std::string RootDir() {
    return WithCurrentRoot([](const std::string& root) { return root; });
}

bool HaveRoot() {
    return WithCurrentRoot([](const std::string& root) { return !root.empty(); });
}

const char* NoRootMessage() {
    return "no simulated computer: set ROMSMITH_ROOT (or pass --root DIR) to a directory made by "
           "'simctl create'";
}

bool CheckRootDirectory(const std::string& dir, bool requireMachine, bool fromVariable,
                        std::string* why) {
    const std::string named =
        "the simulated computer " + dir + (fromVariable ? " (named by ROMSMITH_ROOT)" : "");
    const std::string make = " (make one with 'simctl create DIR --example')";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        const int error = errno;
        *why = error == ENOENT || error == ENOTDIR
                   ? named + " does not exist (make one with 'simctl create " + dir + " --example')"
                   : named + " cannot be used: " + std::strerror(error);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = named + " is not a directory" + make;
        return false;
    }
    // Every program reads and writes the root's state and takes its locks there.
    if (::access(dir.c_str(), R_OK | W_OK | X_OK) != 0) {
        *why = named + " cannot be used: " + std::strerror(errno) +
               " (its user must be able to read, write and enter it)";
        return false;
    }
    if (requireMachine &&
        (::stat((dir + "/machine.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        *why = named + " has no machine.json" + make;
        return false;
    }
    // A description that does not even read as one is answered here, alike by every program,
    // rather than by whichever part of each first tried to load it.
    if (requireMachine) {
        std::string text;
        const bool read = ReadRegularFile(dir + "/machine.json", &text) == FileRead::kRead;
        const nlohmann::json j = read ? ParseJson(text, kMaxJsonDepth) : nlohmann::json();
        if (!read || j.is_discarded() || !j.is_object()) {
            *why = named +
                   (read ? " has a damaged machine.json: it is not a JSON object, or nests "
                           "deeper than " +
                               std::to_string(kMaxJsonDepth) + " levels"
                         : std::string(" has a machine.json that cannot be read")) +
                   " (repair it, or make the computer again with 'simctl create DIR --example')";
            return false;
        }
    }
    return CheckStateFiles(dir, why);
}

bool TakeRootOption(int argc, char** argv, std::string* why) {
    std::string named;
    bool fromVariable = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--root") continue;
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            *why = "--root needs a directory, not an empty or missing name";
            return false;
        }
        named = argv[i + 1];
        fromVariable = false;
        break;
    }
    if (named.empty()) named = RootDir();
    if (named.empty()) {
        *why = NoRootMessage();
        return false;
    }
    if (!CheckRootDirectory(named, true, fromVariable, why)) return false;
    std::error_code ec;
    const fs::path dir = fs::absolute(named, ec);
    if (ec) {
        *why = "the simulated computer " + named + " cannot be used: " + ec.message();
        return false;
    }
    ::setenv("ROMSMITH_ROOT", dir.c_str(), 1);
    return true;
}

namespace {

// The state files the platform keeps in a root, with how deep their JSON may nest.
struct StateFile {
    const char* name;
    size_t depth;
};
constexpr StateFile kStateFiles[] = {
    {"settings.json", kMaxJsonDepth},     {"services.json", kMaxJsonDepth},
    {"registry.json", 2 * 512 + 8},       {"driverstore.json", kMaxJsonDepth},
    {"driver-state.json", kMaxJsonDepth}, {"netdriver.json", kMaxJsonDepth},
};

// Set by the registry's library, where a program has one.
RegistryCheck registryCheck = nullptr;

}  // namespace

void SetRegistryCheck(RegistryCheck check) {
    registryCheck = check;
}

bool CheckStateFiles(const std::string& root, std::string* why) {
    for (const StateFile& f : kStateFiles) {
        const std::string path = root + "/" + f.name;
        std::string text;
        const FileRead read = ReadRegularFile(path, &text);
        if (read == FileRead::kMissing) continue;
        if (read != FileRead::kRead) {
            *why = path +
                   (read == FileRead::kNotRegular ? " is not a regular file" : " cannot be read") +
                   ": the simulated computer is not used with it (replace it by the file, or "
                   "remove it to start that state afresh)";
            return false;
        }
        const nlohmann::json j = ParseJson(text, f.depth);
        if (j.is_discarded() || !j.is_object()) {
            *why = path + " is damaged: it is not a JSON object, or nests deeper than " +
                   std::to_string(f.depth) +
                   " levels; the simulated computer is not used with it (repair it, or remove it "
                   "to start that state afresh)";
            return false;
        }
    }
    // The journal is written whole or appended to: it always begins with its magic. It is
    // never taken through a link (which may lead out of the root), nor read beyond its bound.
    const std::string journal = root + "/" + kRegistryJournalFile;
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0) return true;
    std::string problem;
    if (S_ISLNK(st.st_mode)) {
        problem = " is a symbolic link, which the registry never follows";
    } else if (!S_ISREG(st.st_mode)) {
        problem = " is not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > kMaxRegistryJournalBytes) {
        problem = " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                  std::to_string(kMaxRegistryJournalBytes >> 20) + " MiB the registry reads";
    } else {
        char magic[sizeof kRegistryJournalMagic] = {};
        std::FILE* in = OpenRegularFile(journal, "rb");
        const bool begins = in != nullptr &&
                            std::fread(magic, 1, sizeof magic, in) == sizeof magic &&
                            std::memcmp(magic, kRegistryJournalMagic, sizeof magic) == 0;
        if (in != nullptr) std::fclose(in);
        if (!begins) problem = " is damaged: it does not begin as the registry's journal does";
    }
    if (problem.empty()) return registryCheck == nullptr || registryCheck(root, why);
    *why = journal + problem +
           "; the simulated computer is not used with it (remove it, and registry.json beside it, "
           "to start the registry afresh)";
    return false;
}

std::vector<std::string_view> StateFileNames() {
    std::vector<std::string_view> names;
    for (const StateFile& f : kStateFiles) names.push_back(f.name);
    return names;
}

std::string RootFile(std::string_view relative) {
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    return WithCurrentRoot([&](const std::string& root) {
        std::string path;
        if (root.empty()) return path;
        path.reserve(root.size() + 1 + relative.size());
        path.append(root).append(1, '/').append(relative);
        return path;
    });
}

namespace detail {

int LockRootFile(std::string_view lockName) {
    std::string path = RootFile(lockName);
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    KillPoint();
    return fd;
}

void UnlockRootFile(int fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace detail

namespace {

constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kSettingsLock = ".settings.lock";

// The settings, and whether the file is there and cannot be taken (not a regular file, not a
// JSON object): its settings are then unknown, and no default may stand in for them where the
// default grants more than the file may have (see RootSettingsDamaged).
nlohmann::json ReadSettings(bool* damaged = nullptr) {
    if (damaged != nullptr) *damaged = false;
    std::string text;
    const FileRead read = ReadRegularFile(RootFile(kSettingsFile), &text);
    if (read == FileRead::kMissing) return nlohmann::json::object();
    nlohmann::json j = read == FileRead::kRead ? ParseJson(text) : nlohmann::json();
    if (read != FileRead::kRead || j.is_discarded() || !j.is_object()) {
        if (damaged != nullptr) *damaged = true;
        return nlohmann::json::object();
    }
    return j;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Appends one component to a native path, preferring an existing entry that matches it
// case-insensitively.
void AppendComponent(std::string& path, std::string_view comp) {
    if (comp.empty() || comp == ".") return;
    std::string base = path.empty() ? std::string(".") : path;
    std::string chosen(comp);
    std::error_code ec;
    if (comp != ".." && !fs::exists(fs::path(base) / chosen, ec)) {
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (EqualsNoCase(name, comp)) {
                chosen = name;
                break;
            }
        }
    }
    if (!path.empty() && path.back() != '/') path += '/';
    path += chosen;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    // A temporary file left in the way is removed first, not opened: a link in its place (a
    // state root handed over with settings.json.tmp leading elsewhere) would have the new text
    // written through it, outside the root, and the rename would then leave the link in the
    // file's place.
    std::error_code gone;
    fs::remove(tmp, gone);
    {
        std::FILE* out = OpenRegularFile(tmp, "wb");
        if (out == nullptr) return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        if (std::fclose(out) != 0 || !written) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

std::optional<std::string> RootSetting(std::string_view key) {
    if (!HaveRoot()) return std::nullopt;
    nlohmann::json j = ReadSettings();
    auto it = j.find(std::string(key));
    if (it == j.end()) return std::nullopt;
    return it->dump();
}

bool RootSettingsDamaged() {
    if (!HaveRoot()) return false;
    bool damaged = false;
    ReadSettings(&damaged);
    return damaged;
}

bool SetRootSetting(std::string_view key, const std::optional<std::string>& jsonValue) {
    if (!HaveRoot()) return false;
    bool ok = false;
    WithRootLock(kSettingsLock, [&] {
        // A damaged file is not replaced by the defaults and one setting: what it held would
        // be lost without a word.
        bool damaged = false;
        nlohmann::json j = ReadSettings(&damaged);
        if (damaged) return;
        if (jsonValue) {
            nlohmann::json v = ParseJson(*jsonValue);
            if (v.is_discarded()) return;
            j[std::string(key)] = v;
        } else {
            j.erase(std::string(key));
        }
        ok = WriteFileAtomically(RootFile(kSettingsFile), j.dump(2) + "\n");
    });
    return ok;
}

std::string MapPath(std::string_view win) {
    std::string path;
    std::string_view rest = win;
    auto isSep = [](char c) { return c == '\\' || c == '/'; };
    // A drive path's ".." parts are resolved as Windows resolves them: each takes back the part
    // before it, and at the drive's root it stays there (C:\..\ is C:\), so that no Windows path
    // leaves the drive's directory. Native and relative paths keep theirs.
    size_t driveRoot = std::string::npos;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        // Drive path: onto the root's drive directory.
        char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        path = RootDir();
        if (path.empty()) path = ".";
        AppendComponent(path, std::string(1, drive));
        rest.remove_prefix(2);
        driveRoot = path.size();
    } else if (!rest.empty() && rest[0] == '\\') {
        path = RootDir();
        if (path.empty()) path = ".";
        AppendComponent(path, "C");
        driveRoot = path.size();
    } else if (!rest.empty() && rest[0] == '/') {
        path = "/";
    }
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !isSep(rest[j])) ++j;
        std::string_view comp = rest.substr(i, j - i);
        if (comp == ".." && driveRoot != std::string::npos) {
            if (path.size() > driveRoot) path.erase(path.rfind('/'));
        } else {
            AppendComponent(path, comp);
        }
        i = j + 1;
    }
    if (path.empty() && !win.empty()) path = ".";
    return path;
}

}  // namespace plat
