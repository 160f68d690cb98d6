#include "platform/win/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/killpoints.h"
#include "platform/base/root.h"

extern char** environ;

namespace fs = std::filesystem;

namespace plat {

namespace {

bool NameEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

uint32_t ErrorFromErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrorAccessDenied;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case ENOEXEC:
            return kErrorBadFormat;
        default:
            return kErrorInvalidParameter;
    }
}

std::string MakePrivateDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/romsmith-proc-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return {};  // mkdtemp makes it 0700
    return buf.data();
}

// Decimal text of a 32-bit exit code, signed or unsigned, with optional surrounding white space.
bool ParseExitCode(const std::string& text, uint32_t* code) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    uint64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + static_cast<uint64_t>(text[i++] - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i != text.size()) return false;
    if (negative) {
        if (value > 0x80000000ull) return false;
        *code = static_cast<uint32_t>(-static_cast<int64_t>(value));
    } else {
        *code = static_cast<uint32_t>(value);
    }
    return true;
}

void SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Reads what is available; false at end of file (the descriptor is then closed).
bool Drain(int& fd, std::string& sink) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            sink.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        ::close(fd);
        fd = -1;
        return false;
    }
}

}  // namespace

Process::~Process() {
    Cleanup();
}

void Process::Cleanup() {
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
    if (pidfd_ >= 0) ::close(pidfd_);
    outFd_ = errFd_ = pidfd_ = -1;
    if (!privateDir_.empty()) {
        std::error_code ec;
        fs::remove_all(privateDir_, ec);
        privateDir_.clear();
    }
}

bool Process::Start(const ProcessSpec& spec, uint32_t* error) {
    uint32_t dummy = 0;
    if (error == nullptr) error = &dummy;
    *error = 0;
    if (pid_ > 0 || spec.program.empty()) {
        *error = spec.program.empty() ? kErrorFileNotFound : kErrorInvalidParameter;
        return false;
    }
    // The program path is made absolute before the child changes directory.
    std::error_code ec;
    fs::path program = fs::absolute(MapPath(spec.program), ec);
    if (ec) {
        *error = kErrorFileNotFound;
        return false;
    }
    std::string programPath = program.string();

    std::vector<std::string> args = spec.args;
    if (args.empty()) args.push_back(programPath);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Environment: ours, with the additions replacing variables of the same name (any case).
    std::vector<std::pair<std::string, std::string>> extra = spec.extraEnv;
    if (!spec.consoleTitle.empty()) extra.emplace_back(kConsoleTitleEnv, spec.consoleTitle);
    if (!spec.exitCodeFileEnv.empty()) {
        privateDir_ = MakePrivateDir();
        if (privateDir_.empty()) {
            *error = kErrorAccessDenied;
            return false;
        }
        exitCodeFile_ = privateDir_ + "/exit-code";
        extra.emplace_back(spec.exitCodeFileEnv, exitCodeFile_);
    }
    std::vector<std::string> envStrings;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& kv : extra) replaced = replaced || NameEqualsNoCase(kv.first, name);
        if (!replaced) envStrings.emplace_back(entry);
    }
    for (const auto& kv : extra) envStrings.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (spec.stdio == ChildStdio::kNull || spec.stdio == ChildStdio::kCapture) {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    if (spec.stdio == ChildStdio::kNull) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    } else if (spec.stdio == ChildStdio::kCapture) {
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
            for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
                if (fd >= 0) ::close(fd);
            posix_spawn_file_actions_destroy(&fa);
            Cleanup();
            *error = kErrorNotEnoughMemory;
            return false;
        }
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    }
    std::string cwd;
    if (!spec.cwd.empty()) {
        cwd = MapPath(spec.cwd);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK;
    if (spec.ownProcessGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        spawnFlags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, spawnFlags);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, programPath.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (outPipe[1] >= 0) ::close(outPipe[1]);
    if (errPipe[1] >= 0) ::close(errPipe[1]);
    if (rc != 0) {
        if (outPipe[0] >= 0) ::close(outPipe[0]);
        if (errPipe[0] >= 0) ::close(errPipe[0]);
        Cleanup();
        *error = ErrorFromErrno(rc);
        return false;
    }
    pid_ = pid;
    group_ = spec.ownProcessGroup;
    ended_ = false;
    KillPoint();
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (outFd_ >= 0) SetNonBlocking(outFd_);
    if (errFd_ >= 0) SetNonBlocking(errFd_);
#ifdef SYS_pidfd_open
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
#endif
    return true;
}

void Process::ReadPipes(int timeoutMs) {
    pollfd fds[3];
    int n = 0;
    if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    if (pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
    if (n == 0) return;
    int r = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
    if (r <= 0) return;
    if (outFd_ >= 0) Drain(outFd_, out_);
    if (errFd_ >= 0) Drain(errFd_, err_);
}

bool Process::Reap() {
    if (ended_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r;
    rusage usage{};
    do {
        r = ::wait4(pid_, &status, WNOHANG, &usage);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    ended_ = true;
    if (r > 0) {
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        cpuSeconds_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        peakMiB_ = double(usage.ru_maxrss) / 1024.0;
    }
    if (r < 0) {
        exitCode_ = 0xFFFFFFFFu;
    } else if (WIFEXITED(status)) {
        exitCode_ = static_cast<uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        exitCode_ = 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    if (!exitCodeFile_.empty()) {
        std::ifstream in(exitCodeFile_);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            uint32_t code = 0;
            if (ParseExitCode(ss.str(), &code)) exitCode_ = code;
        }
    }
    // What the child wrote before it ended is still in the pipes.
    if (outFd_ >= 0) Drain(outFd_, out_);
    if (errFd_ >= 0) Drain(errFd_, err_);
    Cleanup();
    return true;
}

void Process::Terminate() {
    if (ended_ || pid_ <= 0) return;
    // The group also holds what the child started; a group whose leader has ended is gone.
    if (!group_ || ::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
    Wait(kInfinite);
}

bool Process::Wait(uint32_t timeoutMs) {
    if (ended_) return true;
    if (pid_ <= 0) return false;
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (Reap()) return true;
        int slice = pidfd_ >= 0 ? -1 : 10;  // without a pidfd, poll the child's state
        if (timeoutMs != kInfinite) {
            struct timespec now;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t elapsed =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed >= timeoutMs) return false;
            int64_t left = static_cast<int64_t>(timeoutMs) - elapsed;
            if (slice < 0 || left < slice) slice = static_cast<int>(left);
        }
        if (outFd_ < 0 && errFd_ < 0 && pidfd_ < 0) {
            struct timespec ts = {0, 1000000L * (slice < 0 ? 10 : slice)};
            ::nanosleep(&ts, nullptr);
        } else {
            ReadPipes(slice);
        }
    }
}

std::string GetCommandLine() {
    if (const char* cl = std::getenv(kCommandLineEnv)) return cl;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string raw = ss.str();
    std::string line;
    size_t i = 0;
    while (i < raw.size()) {
        size_t end = raw.find('\0', i);
        if (end == std::string::npos) end = raw.size();
        if (!line.empty()) line += ' ';
        line.append(raw, i, end - i);
        i = end + 1;
    }
    return line;
}

void SetCommandLine(const std::string& commandLine) {
    ::setenv(kCommandLineEnv, commandLine.c_str(), 1);
}

std::optional<std::string> GetEnvironmentVariable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (NameEqualsNoCase(entry.substr(0, eq), name)) return std::string(entry.substr(eq + 1));
    }
    if (NameEqualsNoCase(name, "SystemDrive")) return std::string("C:");
    if (NameEqualsNoCase(name, "SystemRoot")) return std::string("C:\\Windows");
    return std::nullopt;
}

std::string ExpandEnvironmentStrings(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, open - i);
        size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, open, std::string::npos);
            break;
        }
        std::string name = text.substr(open + 1, close - open - 1);
        auto value = GetEnvironmentVariable(name);
        if (value) {
            out += *value;
            i = close + 1;
        } else {
            out.append(text, open, close - open + 1);  // unknown names stay as written
            i = close + 1;
        }
    }
    return out;
}

std::string CurrentProgramPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace plat
