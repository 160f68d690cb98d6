#include "tests/olm/console_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/win/console.h"

namespace olmtest {

namespace {

// Longest time the program may take between two marks; a safety limit, not a wait.
constexpr int kPatienceMs = 120000;

// Longest OSC string start held back for its end.
constexpr size_t kHeldStringBound = 4096;

int ConsoleColour(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return foreground ? 7 : 0;
    if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
    unsigned idx = c.indexed.idx;
    if (idx > 15) return -1;
    unsigned a = idx & 7;
    return static_cast<int>(((a & 1) << 2) | (a & 2) | ((a & 4) >> 2) | (idx & 8));
}

}  // namespace

int OnOsc(const char* command, size_t length, void* user) {
    auto* t = static_cast<Terminal*>(user);
    const std::string text(command, length);
    const std::string prefix = win::ConsoleIdleMarkCommand;
    if (text.compare(0, prefix.size(), prefix) == 0) {
        // A wait after every byte sent has been taken.
        if (std::strtoull(text.c_str() + prefix.size(), nullptr, 10) == t->sent_) ++t->marks_;
    }
    return 1;
}

void ShowCursor(Terminal* t, bool visible) {
    t->cursorVisible_ = visible;
}

namespace {

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) ShowCursor(static_cast<Terminal*>(user), value->boolean);
    return 1;
}

}  // namespace

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << "{0x" << std::hex << int(cell.character) << std::dec << " '"
         << (cell.character >= 0x20 && cell.character < 0x7F ? char(cell.character) : '?')
         << "' fg " << cell.foreground << " bg " << cell.background << "}";
}

uint8_t Cp437FromUnicode(uint32_t cp) {
    static const std::map<uint32_t, uint8_t> table = [] {
        std::map<uint32_t, uint8_t> m;
        for (int c = 255; c >= 1; --c)
            m[win::Cp437ToUnicode(static_cast<uint8_t>(c))] = static_cast<uint8_t>(c);
        m[0x20] = 0x20;
        return m;
    }();
    if (cp == 0) return ' ';
    auto it = table.find(cp);
    return it == table.end() ? 0 : it->second;
}

std::string PlaybackKeys(const std::vector<std::pair<int, bool>>& keys) {
    std::string text;
    for (const auto& [code, character] : keys)
        text += std::to_string(code + (character ? 256 : 0)) + "\n";
    return text;
}

std::string Terminal::Function(int n) {
    static const char* kKeys[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~",
                                  "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
    return n >= 1 && n <= 10 ? kKeys[n - 1] : "";
}

Terminal::Terminal(int rows, int columns, const char* ptyDevice)
    : rows_(rows), columns_(columns), ptyDevice_(ptyDevice) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    static const VTermParserCallbacks fallbacks = {nullptr, nullptr, nullptr, nullptr,
                                                   OnOsc,   nullptr, nullptr};
    vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
    static VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = OnTermProp;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
}

Terminal::~Terminal() {
    if (child_ > 0 && !ended_) {
        ::kill(child_, SIGKILL);
        int st = 0;
        ::waitpid(child_, &st, 0);
    }
    if (master_ >= 0) ::close(master_);
    vterm_free(vt_);
}

// A child process on a new pseudo-terminal of the terminal's size, which is its controlling
// terminal and its standard input, output and error; -1, with the test's failure saying why,
// when there is none to be had.
pid_t Terminal::Fork() {
    testsupport::PseudoTerminal pty;
    std::string why;
    if (!testsupport::OpenPseudoTerminal(&pty, &why, ptyDevice_)) {
        ADD_FAILURE() << why;
        return -1;
    }
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    ::ioctl(pty.terminal, TIOCSWINSZ, &size);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot start a process on the pseudo-terminal: fork: "
                      << std::strerror(errno);
        ::close(pty.master);
        ::close(pty.terminal);
        return -1;
    }
    if (pid == 0) {
        ::close(pty.master);
        ::setsid();
        ::ioctl(pty.terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(pty.terminal, fd);
        if (pty.terminal > 2) ::close(pty.terminal);
        return 0;
    }
    ::close(pty.terminal);
    master_ = pty.master;
    return pid;
}

namespace {

// A program the tests end with SIGQUIT or SIGABRT leaves no core file behind.
void NoCoreFile() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

bool Terminal::Start(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const std::string& errorFile) {
    if (argv.empty() || child_ > 0) return false;
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    child_ = Fork();
    if (child_ < 0) return false;
    if (child_ == 0) {
        NoCoreFile();
        ::setenv("ROMSMITH_CONSOLE_IDLE_MARK", "1", 1);
        ::setenv("TERM", "xterm", 1);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        if (!errorFile.empty()) {
            int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::dup2(fd, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return true;
}

bool Terminal::StartFunction(const std::function<int()>& function) {
    if (child_ > 0) return false;
    child_ = Fork();
    if (child_ < 0) return false;
    if (child_ == 0) {
        NoCoreFile();
        ::setenv("ROMSMITH_CONSOLE_IDLE_MARK", "1", 1);
        int status = function();
        std::fflush(stdout);
        ::_exit(status);
    }
    return true;
}

void Terminal::Feed(const char* data, size_t length) {
    // The terminal library hands an OSC string that arrives over two writes to its callback in
    // pieces, the last piece alone: a key-wait mark that a read cut in two would be lost, and the
    // wait for it would last the whole patience. The start of a string the read cut off is held
    // back until its end comes (a string without an end is fed at a bound, as it came).
    std::string text = std::move(heldString_);
    heldString_.clear();
    text.append(data, length);
    const size_t start = text.rfind("\x1b]");
    if (start != std::string::npos && text.find('\x07', start) == std::string::npos &&
        text.find("\x1b\\", start) == std::string::npos && text.size() - start < kHeldStringBound) {
        heldString_ = text.substr(start);
        text.resize(start);
    }
    if (!text.empty()) vterm_input_write(vt_, text.data(), text.size());
}

int Terminal::Pump(int timeoutMs) {
    if (master_ < 0) return kClosed;
    pollfd p{master_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? kData : kClosed;
    if (ready == 0) return kTimeout;
    char buffer[8192];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
        received_ += static_cast<uint64_t>(n);
        output_.append(buffer, static_cast<size_t>(n));
        Feed(buffer, static_cast<size_t>(n));
        return kData;
    }
    if (n < 0 && errno == EINTR) return kData;
    return kClosed;  // EIO: the program closed the terminal
}

bool Terminal::WaitForKeyWait() {
    while (marks_ == marksSeen_) {
        if (ended_) return false;
        const int got = Pump(kPatienceMs);
        if (got == kTimeout) return false;
        if (got == kClosed) {
            WaitForExit();
            return false;
        }
    }
    marksSeen_ = marks_;
    return true;
}

void Terminal::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
        sent_ += static_cast<uint64_t>(n);
    }
}

void Terminal::Interrupt() {
    const char c = 0x03;
    while (::write(master_, &c, 1) < 0 && errno == EINTR) {
    }
}

int Terminal::WaitForExit() {
    if (ended_) return status_;
    // The output until the program closes the terminal; one that goes on past the patience is
    // ended.
    int got = kData;
    while ((got = Pump(kPatienceMs)) == kData) {
    }
    if (got == kTimeout) ::kill(child_, SIGKILL);
    int st = 0;
    if (::waitpid(child_, &st, 0) == child_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    }
    ended_ = true;
    return status_;
}

Terminal::Event Terminal::Await() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (marks_ != marksSeen_) {
            marksSeen_ = marks_;
            return kKeyWait;
        }
        if (ended_) return kEnded;
        const int got = Pump(10);
        if (got == kClosed) {
            WaitForExit();
            continue;  // the marks of its last output first
        }
        if (got == kData) {
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
            continue;
        }
        int st = 0;
        if (::waitpid(child_, &st, WNOHANG | WUNTRACED) != child_) continue;
        if (WIFSTOPPED(st)) {
            // What it wrote before it stopped (a stop handler's reset of the terminal) may have
            // come after the last read found nothing: a busy machine can hold the test between
            // that read and this look. Stopped, it writes nothing more, so this reads it all.
            while (Pump(0) == kData) {
            }
            return kStopped;
        }
        // It ended with its terminal still open elsewhere: what it wrote, then its status.
        while (Pump(0) == kData) {
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        ended_ = true;
    }
    return kSilent;
}

bool Terminal::ReadUntil(const std::function<bool()>& reached) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (reached()) return true;
        if (ended_) return false;
        if (Pump(1) == kClosed) WaitForExit();
    }
    return false;
}

bool Terminal::OwnColours() const {
    const VTermState* state = vterm_obtain_state(vt_);
    VTermValue fg{}, bg{}, bold{}, reverse{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    return VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color) &&
           !bold.boolean && !reverse.boolean;
}

void Terminal::Signal(int number) {
    if (child_ > 0 && !ended_) ::kill(child_, number);
}

bool Terminal::Modes(struct termios* modes) const {
    return master_ >= 0 && ::tcgetattr(master_, modes) == 0;
}

Cell Terminal::At(int row, int column) const {
    VTermScreenCell cell{};
    VTermPos pos{row, column};
    Cell out{0, -1, -1};
    if (vterm_screen_get_cell(screen_, pos, &cell) == 0) return out;
    out.character = Cp437FromUnicode(cell.chars[0]);
    out.foreground = ConsoleColour(cell.fg, true);
    out.background = ConsoleColour(cell.bg, false);
    if (cell.attrs.reverse) std::swap(out.foreground, out.background);
    return out;
}

std::string Terminal::Text(int row, int column, int length) const {
    std::string text;
    int end = length < 0 ? columns_ : std::min(columns_, column + length);
    for (int c = column; c < end; ++c) text.push_back(static_cast<char>(At(row, c).character));
    return text;
}

std::vector<Cell> Terminal::Screen() const {
    std::vector<Cell> cells;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) cells.push_back(At(r, c));
    return cells;
}

std::string Terminal::Dump() const {
    std::string text;
    for (int r = 0; r < rows_; ++r) {
        std::string row = Text(r);
        for (char& ch : row)
            if (static_cast<unsigned char>(ch) >= 0x80) ch = '#';
        text += row + "\n";
    }
    return text;
}

}  // namespace olmtest
