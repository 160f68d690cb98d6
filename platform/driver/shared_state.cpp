#include "platform/driver/shared_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/sim/description.h"
#include "platform/win/json_text.h"
#include "platform/win/root.h"

namespace pdrv::detail {

namespace {

using nlohmann::json;

constexpr const char* kStateFile = "driver-state.json";
constexpr const char* kStateLock = ".driver.lock";

// The whole of a file, or nullopt. Read with plain reads: the /proc file of a process that ends
// meanwhile fails to read (ESRCH), which must be an answer, never an exception.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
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

// The start time of a process (clock ticks since boot), or nullopt when it does not run: no such
// process, or one that has ended and waits to be reaped.
std::optional<uint64_t> StartTime(long pid) {
    std::optional<std::string> text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    size_t close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Fields after the name: state (3), ppid (4), ... starttime (22).
    const char* p = text->c_str() + close + 1;
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end != '\0' && *end != ' ') ++end;
        if (end == p) return std::nullopt;
        field.assign(p, end);
        p = end;
        if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
    }
    char* end = nullptr;
    uint64_t start = std::strtoull(field.c_str(), &end, 10);
    if (end == field.c_str() || *end != '\0') return std::nullopt;
    return start;
}

struct Self {
    long pid;
    uint64_t start;
};

Self Me() {
    static long cachedPid = -1;
    static uint64_t cachedStart = 0;
    long pid = ::getpid();
    if (pid != cachedPid) {  // first call, or we are a forked child
        cachedPid = pid;
        cachedStart = StartTime(pid).value_or(0);
    }
    return {cachedPid, cachedStart};
}

bool Alive(const json& entry) {
    if (!entry.is_object() || !entry.contains("pid") || !entry["pid"].is_number_integer() ||
        !entry.contains("start") || !entry["start"].is_number_integer())
        return false;
    auto start = StartTime(entry["pid"].get<long>());
    return start && *start == entry["start"].get<uint64_t>();
}

bool IsMe(const json& entry) {
    Self me = Me();
    return entry.value("pid", -1L) == me.pid && entry.value("start", uint64_t(0)) == me.start;
}

std::string Key(uint32_t word) {
    return sim::FormatLocation(sim::FromLocationWord(word));
}

// Runs fn(state) under the lock with the state read from the root, dead entries dropped; writes
// the state back when fn returns true.
template <typename Fn>
bool WithState(const std::string& root, Fn&& fn) {
    // The lock and the file belong to the root the driver was opened on, whatever the
    // environment names now.
    std::optional<std::string> previous;
    bool swap = plat::RootDir() != root;
    if (swap) {
        if (const char* p = std::getenv("ROMSMITH_ROOT")) previous = p;
        ::setenv("ROMSMITH_ROOT", root.c_str(), 1);
    }
    bool ok = false;
    bool locked = plat::WithRootLock(kStateLock, [&] {
        std::string path = root + "/" + kStateFile;
        json state = json::object();
        if (std::optional<std::string> text = ReadWholeFile(path)) {
            state = plat::ParseJson(*text);
            if (state.is_discarded() || !state.is_object()) state = json::object();
        }
        json users = json::array(), marks = json::array();
        for (const auto& u : state.value("users", json::array()))
            if (Alive(u)) users.push_back(u);
        for (const auto& m : state.value("marks", json::array()))
            if (Alive(m) && m.contains("location")) marks.push_back(m);
        bool pruned = users.size() != state.value("users", json::array()).size() ||
                      marks.size() != state.value("marks", json::array()).size();
        // Named type: clang 14 leaks the replaced value of an assignment from a bare braced
        // list inside a lambda of a template (the fuzz build is made with clang).
        state = json{{"users", users}, {"marks", marks}};
        bool changed = fn(state);
        if (!changed && !pruned) {
            ok = true;
            return;
        }
        std::string tmp = path + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << state.dump(2) << "\n";
            if (!out.flush()) return;
        }
        std::error_code ec;
        std::filesystem::rename(tmp, path, ec);
        ok = !ec;
    });
    if (swap) {
        if (previous)
            ::setenv("ROMSMITH_ROOT", previous->c_str(), 1);
        else
            ::unsetenv("ROMSMITH_ROOT");
    }
    return locked && ok;
}

}  // namespace

bool AddUser(const std::string& root) {
    return WithState(root, [](json& s) {
        for (auto& u : s["users"]) {
            if (IsMe(u)) {
                u["handles"] = u.value("handles", 0) + 1;
                return true;
            }
        }
        Self me = Me();
        s["users"].push_back({{"pid", me.pid}, {"start", me.start}, {"handles", 1}});
        return true;
    });
}

bool RemoveUser(const std::string& root) {
    return WithState(root, [](json& s) {
        json& users = s["users"];
        for (size_t i = 0; i < users.size(); ++i) {
            if (!IsMe(users[i])) continue;
            int handles = users[i].value("handles", 1) - 1;
            if (handles > 0)
                users[i]["handles"] = handles;
            else
                users.erase(i);
            return true;
        }
        return false;
    });
}

uint32_t UserCount(const std::string& root) {
    uint32_t n = 0;
    if (!WithState(root, [&](json& s) {
            n = uint32_t(s["users"].size());
            return false;
        }))
        return 0;
    return n;
}

bool MarkLocation(const std::string& root, uint32_t word, bool inUse) {
    std::string key = Key(word);
    bool done = false;
    bool ok = WithState(root, [&](json& s) {
        json& marks = s["marks"];
        for (size_t i = 0; i < marks.size(); ++i) {
            if (marks[i]["location"] != key) continue;
            if (!IsMe(marks[i])) return false;  // held by another live process: refused
            if (!inUse) marks.erase(i);
            done = true;
            return !inUse;
        }
        done = true;
        if (!inUse) return false;  // was available already
        Self me = Me();
        marks.push_back({{"location", key}, {"pid", me.pid}, {"start", me.start}});
        return true;
    });
    return ok && done;
}

bool IsLocationMarked(const std::string& root, uint32_t word) {
    std::string key = Key(word);
    bool marked = false;
    WithState(root, [&](json& s) {
        for (const auto& m : s["marks"])
            if (m["location"] == key) marked = true;
        return false;
    });
    return marked;
}

}  // namespace pdrv::detail
