#include "platform/driver/shared_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/base/json_text.h"
#include "platform/base/killpoints.h"
#include "platform/base/process_identity.h"
#include "platform/base/root.h"
#include "platform/sim/description.h"

namespace pdrv::detail {

namespace {

using nlohmann::json;

constexpr const char* kStateFile = "driver-state.json";
constexpr const char* kStateLock = ".driver.lock";

// The whole of a file, or nullopt; with plain reads, so that a failed read is an answer, never an
// exception.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Without waiting on the open, and only a regular file: a FIFO in its place would block.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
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

using Self = plat::ProcessIdentity;

Self Me() {
    return plat::ThisProcess();
}

bool Alive(const json& entry) {
    Self process;
    return plat::ProcessFromJson(entry, &process) && plat::ProcessRuns(process);
}

bool IsMe(const json& entry) {
    Self me = Me();
    return entry.value("pid", -1L) == me.pid && entry.value("start", uint64_t(0)) == me.start;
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
        json users = json::array();
        for (const auto& u : state.value("users", json::array()))
            if (Alive(u)) users.push_back(u);
        bool pruned =
            users.size() != state.value("users", json::array()).size() || state.size() != 1;
        // Named type: clang 14 leaks the replaced value of an assignment from a bare braced
        // list inside a lambda of a template (the fuzz build is made with clang).
        state = json{{"users", users}};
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

// ---- In-use marks ----------------------------------------------------------------------------

std::string MarkFile(const std::string& root, uint32_t word) {
    std::string name = sim::FormatLocation(sim::FromLocationWord(word));
    for (char& c : name)
        if (c == ':') c = '-';
    return root + "/.inuse." + name;
}

// The marks this process holds: the open file of each, with its exclusive lock. A forked child
// starts with none (closing its copies of the parent's files leaves the parent's locks alone).
std::map<std::string, int>& HeldMarks() {
    static long owner = -1;
    static auto* held = new std::map<std::string, int>;
    if (owner != ::getpid()) {
        for (auto& [path, fd] : *held) ::close(fd);
        held->clear();
        owner = ::getpid();
    }
    return *held;
}

// A mark is a write lock over the whole of its file, held by the open file (not the process), so
// it is given up when its holder closes the file or ends, however it ends. Looking at a mark only
// asks whether such a lock is set: a look never takes a lock itself, so it can never make a
// process that takes the mark at that moment fail.
bool LockWholeFile(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when another process holds the mark of this file (never for one of our own).
bool HeldByOther(const std::string& path) {
    if (HeldMarks().count(path) != 0) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // never marked
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// The record of a mark's file: who holds it (or held it last) and when it was taken or given up.
json ReadRecord(int fd) {
    std::string text;
    char buffer[512];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        at += n;
    }
    json record = plat::ParseJson(text);
    return record.is_object() ? record : json::object();
}

void WriteRecord(int fd, const char* when) {
    Self me = Me();
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    std::string text =
        json{{"pid", me.pid}, {"start", me.start}, {"program", program}, {when, SteadyNs()}}
            .dump() +
        "\n";
    if (::ftruncate(fd, 0) != 0) return;
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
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

uint64_t SteadyNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool MarkLocation(const std::string& root, uint32_t word, bool inUse, uint64_t sinceNs,
                  bool* changedByOther) {
    if (changedByOther != nullptr) *changedByOther = false;
    const std::string path = MarkFile(root, word);
    std::map<std::string, int>& held = HeldMarks();
    auto mine = held.find(path);
    if (!inUse) {
        if (mine == held.end()) return !HeldByOther(path);  // available already, or another's
        // Given up: the record says when, so that it names no holder to a process that finds
        // the next holder's lock before that one's record.
        WriteRecord(mine->second, "released");
        ::close(mine->second);
        held.erase(mine);
        return true;
    }
    if (mine != held.end()) return true;  // ours already
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (!LockWholeFile(fd)) {
        ::close(fd);
        return false;
    }
    const json last = ReadRecord(fd);
    if (changedByOther != nullptr && last.contains("pid") && !IsMe(last))
        *changedByOther = !last.contains("released") || !last["released"].is_number_unsigned() ||
                          last["released"].get<uint64_t>() >= sinceNs;
    WriteRecord(fd, "taken");
    held[path] = fd;
    plat::KillPoint();
    return true;
}

bool IsLocationMarked(const std::string& root, uint32_t word) {
    const std::string path = MarkFile(root, word);
    return HeldMarks().count(path) != 0 || HeldByOther(path);
}

bool LocationHolder(const std::string& root, uint32_t word, Holder* holder) {
    const std::string path = MarkFile(root, word);
    if (!HeldByOther(path)) return false;
    *holder = Holder{};
    if (std::optional<std::string> text = ReadWholeFile(path)) {
        json record = plat::ParseJson(*text);
        if (record.is_object() && !record.contains("released") && record.value("pid", 0L) > 0) {
            holder->pid = record.value("pid", 0L);
            holder->program = record.value("program", "");
        }
    }
    return true;
}

bool WaitForLocation(const std::string& root, uint32_t word, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const std::string path = MarkFile(root, word);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The holder's process ends or gives the mark up at a moment it does not announce: looked
    // at a few hundred times a second.
    constexpr auto kLook = std::chrono::milliseconds(4);
    for (;;) {
        if (!HeldByOther(path)) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kLook, deadline - now));
    }
}

}  // namespace pdrv::detail
