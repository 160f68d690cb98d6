/*
 * Tells a process from a later one with the same id by pairing the id with the start time the
 * kernel reports in /proc. ThisProcess makes the pair, ProcessJson and ProcessFromJson carry it
 * through a record, and ProcessRuns reads the start time again and compares. A process whose entry
 * is gone or unreadable counts as not running.
 */
#include "platform/base/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace plat {

namespace {

// The /proc file with plain reads: the file of a process that ends meanwhile fails to read
// (ESRCH), which must be an answer, never an exception.
std::optional<std::string> ReadStat(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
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

}  // namespace

std::optional<uint64_t> ProcessStartTime(long pid) {
    if (pid <= 0) return std::nullopt;
    std::optional<std::string> text = ReadStat(pid);
    if (!text) return std::nullopt;
    // The name stands in parentheses and may itself hold spaces and parentheses, so the fields are
    // counted from the last closing one: in "7 (a) b) S 1" the state is S.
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
        // A zombie keeps its entry, start time included, until it is reaped, so without this test
        // it would pass for running.
        if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
    }
    char* end = nullptr;
    uint64_t start = std::strtoull(field.c_str(), &end, 10);
    if (end == field.c_str() || *end != '\0') return std::nullopt;
    return start;
}

ProcessIdentity ThisProcess() {
    static long cachedPid = -1;
    static uint64_t cachedStart = 0;
    long pid = ::getpid();
    if (pid != cachedPid) {  // first call, or we are a forked child
        cachedPid = pid;
        cachedStart = ProcessStartTime(pid).value_or(0);
    }
    return {cachedPid, cachedStart};
}

bool ProcessRuns(const ProcessIdentity& process) {
    std::optional<uint64_t> start = ProcessStartTime(process.pid);
    return start && *start == process.start;
}

nlohmann::json ProcessJson(const ProcessIdentity& process) {
    return nlohmann::json{{"pid", process.pid}, {"start", process.start}};
}

bool ProcessFromJson(const nlohmann::json& j, ProcessIdentity* process) {
    // Both members are checked before either is stored, so *process stays as it was when the
    // answer is false.
    if (!j.is_object() || !j.contains("pid") || !j["pid"].is_number_integer() ||
        !j.contains("start") || !j["start"].is_number_integer())
        return false;
    process->pid = j["pid"].get<long>();
    process->start = j["start"].get<uint64_t>();
    return true;
}

}  // namespace plat
