// The console on a terminal: termios for the input modes, ANSI sequences for the output.
#include "platform/win/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/root.h"
#include "platform/win/error.h"

namespace win {

namespace {

// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int kEscapeWaitMs = 30;
constexpr uint16_t kDefaultAttribute = 0x07;

class ConsoleHandle : public HandleObject {
  public:
    explicit ConsoleHandle(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    bool Close() override { return false; }  // the standard handles stay

  private:
    int fd_;
};

// What the console's screen buffer holds in one cell: the character and the colours it was
// drawn in (kOwnColours: the terminal's own).
constexpr uint16_t kOwnColours = 0x100;
struct BufferCell {
    uint8_t character = ' ';
    uint16_t colours = kOwnColours;
};

struct OutputState {
    uint32_t mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    std::optional<COORD> bufferSize;  // set by SetConsoleScreenBufferSize
    std::optional<SMALL_RECT> window;
    COORD cursor{0, 0};        // where the console's next text goes
    bool cursorLost = true;    // it goes where the terminal's cursor stands (a control moved it)
    bool cursorKnown = false;  // the terminal's cursor stands at `cursor`
    uint16_t attribute = kDefaultAttribute;
    bool attributeRead = false;
    std::optional<uint16_t> sentColours;  // what the terminal was last told (kOwnColours: reset)
    bool settingGiven = false;            // the start-up attribute came from the root
    CONSOLE_CURSOR_INFO cursorInfo{25, true};
    // The screen buffer as drawn without wrap (the console's full screen), row after row, so that
    // it can be shown again after the terminal was handed back for a stop.
    std::vector<BufferCell> cells;
    COORD cellsSize{0, 0};
};

struct InputState {
    std::deque<int> pending;  // decoded key bytes not yet delivered
    uint64_t bytesRead = 0;
    bool termiosSaved = false;
};

struct State {
    std::mutex mutex;
    Handle input = NULL_HANDLE, output = NULL_HANDLE;
    OutputState out;
    InputState in;
};

State& TheState() {
    static State* state = new State;  // never destroyed: output may come at exit
    return *state;
}

// ---- What the signal handlers see ---------------------------------------------------------------
//
// Written by the program only with the signals that read them blocked (or before the flag that
// admits them is set), read by the handlers with nothing but what a handler may call.

termios g_original{};  // the modes the program found
volatile sig_atomic_t g_haveOriginal = 0;
termios g_active{};                       // the modes the console set last
volatile sig_atomic_t g_haveActive = 0;   // the console holds the terminal in them
volatile sig_atomic_t g_outputTaken = 0;  // the console has written to standard output
volatile sig_atomic_t g_continued = 0;    // continued after a stop: the screen is to be shown again
int g_wakeup[2] = {-1, -1};               // a byte on it: a key wait looks at g_continued

constexpr int kJobSignals[] = {SIGTSTP, SIGCONT};
constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h\x1b[?7h";

// Blocks the stop and continue signals while the program changes what their handlers read.
class JobSignalsBlocked {
  public:
    JobSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int number : kJobSignals) sigaddset(&set, number);
        ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~JobSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    JobSignalsBlocked(const JobSignalsBlocked&) = delete;
    JobSignalsBlocked& operator=(const JobSignalsBlocked&) = delete;

  private:
    sigset_t saved_;
};

// The terminal as the program found it: its modes, the cursor shown, its own colours and wrap.
// Only what a signal handler may call.
void PutTerminalBack() {
    if (g_haveOriginal) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_original);
    if (g_outputTaken) {
        ssize_t written = ::write(STDOUT_FILENO, kTerminalReset, sizeof kTerminalReset - 1);
        (void)written;
    }
}

void RestoreTerminalAtExit() {
    JobSignalsBlocked blocked;
    std::fflush(stdout);
    g_haveActive = 0;
    if (g_haveOriginal) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_original);
}

// ---- Signals that end or stop the program -------------------------------------------------------
//
// A program that ends by a signal while the terminal has the console's modes (no echo, no line
// input, no flow control, the cursor hidden, its colours) would leave the terminal so for the
// shell. From the first change of the input modes on (or from the program's end hook on), the
// signals that end a program by default (SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGINT) put the
// terminal back first: the modes the program found, the cursor shown, the terminal's own colours
// and wrap; the end hook runs. Then the program ends by the signal as it would have. A console
// signal the program handles itself (SetConsoleSignalHandler: a break request) goes to its
// handler instead and does not end it, except the program's own abort.
//
// A stop request (SIGTSTP) puts the terminal back the same way and stops the program with
// SIGSTOP, which stops it also where a terminal's stop would be discarded. When it goes on
// (SIGCONT) the console's modes come back at once, and the next key wait or flush shows the screen
// again: the screen buffer, the cursor, its visibility and wrap.

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGINT};

ConsoleSignalHandler g_handlers[3] = {nullptr, nullptr, nullptr};
volatile sig_atomic_t g_guarding = 0;  // the handlers below are in place
std::atomic<ConsoleEndHook> g_endHook{nullptr};

void RunEndHook() {
    if (ConsoleEndHook hook = g_endHook.exchange(nullptr)) hook();
}

int HandlerIndex(int number) {
    switch (number) {
        case SIGINT:
            return static_cast<int>(ConsoleSignal::kInterrupt);
        case SIGQUIT:
            return static_cast<int>(ConsoleSignal::kBreak);
        case SIGABRT:
            return static_cast<int>(ConsoleSignal::kAbort);
        default:
            return -1;
    }
}

// Only what a signal handler may call.
void OnEndingSignal(int number, siginfo_t* info, void*) {
    const int index = HandlerIndex(number);
    ConsoleSignalHandler handler = index >= 0 ? g_handlers[index] : nullptr;
    const bool ownAbort = number == SIGABRT && info != nullptr && info->si_pid == ::getpid();
    if (handler != nullptr && !ownAbort) {
        handler(number);
        return;
    }
    const int saved = errno;
    PutTerminalBack();
    RunEndHook();
    errno = saved;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(number);
}

void OnStop(int) {
    const int saved = errno;
    PutTerminalBack();
    ::raise(SIGSTOP);
    errno = saved;
}

void OnContinue(int) {
    const int saved = errno;
    if (g_haveActive) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_active);
        g_continued = 1;
        if (g_wakeup[1] >= 0) {
            ssize_t written = ::write(g_wakeup[1], "c", 1);
            (void)written;
        }
    }
    errno = saved;
}

bool InstallSignal(int number) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = OnEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    return ::sigaction(number, &action, nullptr) == 0;
}

// A signal the program ignores (started in the background with it ignored) stays ignored, and a
// handler of the program's own stays its own.
void GuardTerminal() {
    if (g_guarding) return;
    for (int number : kEndingSignals) {
        struct sigaction now {};
        if (::sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        const int index = HandlerIndex(number);
        if (now.sa_handler != SIG_DFL && (index < 0 || g_handlers[index] == nullptr)) continue;
        InstallSignal(number);
    }
    if (g_wakeup[0] < 0) ::pipe2(g_wakeup, O_CLOEXEC | O_NONBLOCK);  // left -1 when it fails
    for (int number : kJobSignals) {
        struct sigaction now {};
        if (::sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = number == SIGTSTP ? OnStop : OnContinue;
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
    g_guarding = 1;
}

int ConsoleFd(Handle handle) {
    std::shared_ptr<ConsoleHandle> console = HandleAs<ConsoleHandle>(handle);
    if (console == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return console->fd();
}

bool IsOutput(Handle handle) {
    int fd = ConsoleFd(handle);
    if (fd == STDOUT_FILENO) return true;
    if (fd >= 0) SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// The start-up attribute, read once.
uint16_t& Attribute(OutputState& out) {
    if (!out.attributeRead) {
        out.attributeRead = true;
        if (std::optional<std::string> text = plat::RootSetting("console_attribute")) {
            nlohmann::json v = plat::ParseJson(*text);
            if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFF) {
                out.attribute = static_cast<uint16_t>(v.get<uint64_t>());
                out.settingGiven = true;
            }
        }
    }
    return out.attribute;
}

// The stop handler writes the terminal's reset straight to it: between two writes of a text
// that stdio cut where its buffer filled, the reset would land inside the sequence cut there
// and be taken as part of it. So a text goes to the terminal whole or not yet: the buffer is
// flushed first when the text does not fit in it, one larger than the buffer goes out at once,
// and the stop and continue signals wait while it does.
void Emit(const std::string& text) {
    if (text.empty()) return;
    g_outputTaken = 1;
    JobSignalsBlocked blocked;
    const size_t room = __fbufsize(stdout);
    if (room != 0 && __fpending(stdout) + text.size() > room) std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (room == 0 || text.size() > room) std::fflush(stdout);
}

// A flush of what Emit left in the buffer, whole, the stop and continue signals waiting.
void FlushWhole() {
    JobSignalsBlocked blocked;
    std::fflush(stdout);
}

// Console colour (bit 0 blue, 1 green, 2 red, 3 intensity) to the ANSI colour number.
int AnsiColour(unsigned console) {
    return ((console & 1) << 2) | (console & 2) | ((console & 4) >> 2);
}

std::string ColoursText(uint16_t colours) {
    if (colours == kOwnColours) return "\x1b[0m";
    unsigned fg = colours & 0xF, bg = (colours >> 4) & 0xF;
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + AnsiColour(fg),
                  (bg & 8 ? 100 : 40) + AnsiColour(bg));
    return text;
}

// Tells the terminal the colours of the text written from now on; what it was told.
uint16_t SendAttribute(OutputState& out) {
    const uint16_t attribute = Attribute(out);
    // Without the root setting the console's default is the terminal's own colours.
    const uint16_t colours =
        !out.settingGiven && attribute == kDefaultAttribute ? kOwnColours : attribute;
    if (out.sentColours != colours) Emit(ColoursText(colours));
    out.sentColours = colours;
    return colours;
}

void TerminalSize(int* columns, int* rows) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        *columns = size.ws_col;
        *rows = size.ws_row;
    } else {
        *columns = 80;
        *rows = 25;
    }
}

COORD BufferSize(const OutputState& out) {
    int columns = 0, rows = 0;
    TerminalSize(&columns, &rows);
    return out.bufferSize.value_or(COORD{int16_t(columns), int16_t(rows)});
}

// A cell of the screen buffer; null outside it.
BufferCell* CellAt(OutputState& out, int x, int y) {
    const COORD size = BufferSize(out);
    if (size.X != out.cellsSize.X || size.Y != out.cellsSize.Y) {
        out.cells.assign(static_cast<size_t>(size.X) * static_cast<size_t>(size.Y), BufferCell{});
        out.cellsSize = size;
    }
    if (x < 0 || y < 0 || x >= size.X || y >= size.Y) return nullptr;
    return &out.cells[static_cast<size_t>(y) * static_cast<size_t>(size.X) + x];
}

std::string CursorText(int x, int y) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", y + 1, x + 1);
    return text;
}

// The console's cursor goes to `at`; the terminal's follows while `at` lies on the terminal (a
// buffer taller or wider than the terminal: what lies outside is not shown).
void MoveTerminalCursor(OutputState& out, COORD at) {
    int columns = 0, rows = 0;
    TerminalSize(&columns, &rows);
    const bool there = out.cursorKnown && out.cursor.X == at.X && out.cursor.Y == at.Y;
    out.cursor = at;
    out.cursorLost = false;
    if (at.X >= columns || at.Y >= rows) {
        out.cursorKnown = false;
        return;
    }
    if (there) return;
    Emit(CursorText(at.X, at.Y));
    out.cursorKnown = true;
}

void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Characters that keep their meaning on the terminal; every other control byte is a glyph.
bool PassesAsControl(unsigned char c) {
    return c == '\n' || c == '\r' || c == '\b' || c == '\t' || c == '\a';
}

// ---- Going on after a stop ---------------------------------------------------------------------

// The console's screen again after the terminal was handed back for a stop: its wrap, in the full
// screen (no wrap) every cell of the buffer that the terminal shows, the colours, the cursor where
// it was and its visibility.
void ShowAgain() {
    if (!g_continued) return;
    g_continued = 0;
    OutputState& out = TheState().out;
    const bool screen = (out.mode & ENABLE_WRAP_AT_EOL_OUTPUT) == 0;
    std::string text = "\x1b[0m";
    uint16_t colours = kOwnColours;
    text += screen ? "\x1b[?7l" : "\x1b[?7h";
    if (screen) {
        text += "\x1b[2J";
        int columns = 0, rows = 0;
        TerminalSize(&columns, &rows);
        for (int y = 0; y < rows && CellAt(out, 0, y) != nullptr; ++y) {
            text += CursorText(0, y);
            for (int x = 0; x < columns; ++x) {
                const BufferCell* cell = CellAt(out, x, y);
                if (cell == nullptr) break;
                if (cell->colours != colours) text += ColoursText(colours = cell->colours);
                AppendUtf8(&text, Cp437ToUnicode(cell->character));
            }
        }
    }
    text += out.cursorInfo.bVisible ? "\x1b[?25h" : "\x1b[?25l";
    Emit(text);
    out.sentColours = colours;
    out.cursorKnown = false;
    if (!out.cursorLost) MoveTerminalCursor(out, out.cursor);
}

// Tells a program that drives the console through a pseudo-terminal that the screen is complete
// and every key sent has been taken (console.h).
void MarkKeyWait() {
    if (std::getenv("ROMSMITH_CONSOLE_IDLE_MARK") != nullptr) {
        Emit(std::string("\x1b]") + ConsoleIdleMarkCommand +
             std::to_string(TheState().in.bytesRead) + "\x07");
    }
}

// ---- Keys --------------------------------------------------------------------------------------

// A byte of standard input within timeoutMs (-1: no limit). -1 when nothing came in time, -2 at
// the end of the input. A program continued after a stop meanwhile gets its screen back.
int ReadInputByte(int timeoutMs) {
    for (;;) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakeup[0], POLLIN, 0}};
        int ready = ::poll(p, 2, timeoutMs);
        if (ready > 0 && (p[1].revents & POLLIN) != 0) {
            char drained[16];
            while (::read(g_wakeup[0], drained, sizeof drained) > 0) {
            }
        }
        if (g_continued) {
            ShowAgain();
            if (timeoutMs < 0) MarkKeyWait();
            FlushWhole();
        }
        if (ready < 0 && errno == EINTR) {
            if (timeoutMs < 0) continue;
            return -1;
        }
        if (ready <= 0) return -1;
        if (p[0].revents == 0) continue;  // only the wake-up
        unsigned char c = 0;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            ++TheState().in.bytesRead;
            return c;
        }
        if (n < 0 && errno == EINTR) continue;
        return -2;  // end of the input
    }
}

void EndOfInput() {
    // The terminal went away: nothing can answer a screen any more.
    RestoreTerminalAtExit();
    PutTerminalBack();
    std::fprintf(stderr, "console input closed\n");
    RunEndHook();
    std::_Exit(3);
}

struct Sequence {
    const char* text;  // after ESC
    int scan;
    bool function;  // delivered with the 0x00 prefix
};

// The escape sequences of the keys the console library reads.
constexpr Sequence kSequences[] = {
    {"[A", 72, false},  {"[B", 80, false},  {"[C", 77, false},  {"[D", 75, false},
    {"[H", 71, false},  {"[F", 79, false},  {"OA", 72, false},  {"OB", 80, false},
    {"OC", 77, false},  {"OD", 75, false},  {"OH", 71, false},  {"OF", 79, false},
    {"[1~", 71, false}, {"[7~", 71, false}, {"[4~", 79, false}, {"[8~", 79, false},
    {"[2~", 82, false}, {"[3~", 83, false}, {"[5~", 73, false}, {"[6~", 81, false},
    {"OP", 59, true},   {"OQ", 60, true},   {"OR", 61, true},   {"OS", 62, true},
    {"[11~", 59, true}, {"[12~", 60, true}, {"[13~", 61, true}, {"[14~", 62, true},
    {"[15~", 63, true}, {"[17~", 64, true}, {"[18~", 65, true}, {"[19~", 66, true},
    {"[20~", 67, true}, {"[21~", 68, true}, {"[[A", 59, true},  {"[[B", 60, true},
    {"[[C", 61, true},  {"[[D", 62, true},  {"[[E", 63, true},
};

// Drops the modifier parameter of a sequence ("[1;5A" is "[A", "[15;2~" is "[15~").
std::string WithoutModifiers(const std::string& seq) {
    size_t semicolon = seq.find(';');
    if (semicolon == std::string::npos) return seq;
    std::string head = seq.substr(0, semicolon);
    char final = seq.back();
    if (final != '~' && head == "[1") head = "[";
    return head + final;
}

// Decodes what follows an ESC into the pending key bytes.
void DecodeEscape(std::deque<int>* pending) {
    int next = ReadInputByte(kEscapeWaitMs);
    if (next == -2) EndOfInput();
    if (next < 0) {
        pending->push_back(27);
        return;
    }
    if (next != '[' && next != 'O') {
        pending->push_back(27);  // Escape, then a key of its own (Alt+key)
        pending->push_back(next == 0x7F ? 8 : next);
        return;
    }
    std::string seq(1, static_cast<char>(next));
    auto more = [&]() {
        int c = ReadInputByte(kEscapeWaitMs);
        if (c == -2) EndOfInput();
        if (c >= 0) seq.push_back(static_cast<char>(c));
        return c;
    };
    if (next == 'O') {
        if (more() < 0) return;  // cut short: no key
    } else {
        int c = more();
        if (c < 0) return;
        if (c == '[') {
            if (more() < 0) return;  // the Linux console's function keys: "[[A" to "[[E"
        } else {
            // Parameter and intermediate bytes up to the final byte.
            while (!(c >= 0x40 && c <= 0x7E)) {
                if (seq.size() > 16) return;
                c = more();
                if (c < 0) return;
            }
        }
    }
    std::string plain = WithoutModifiers(seq);
    for (const Sequence& s : kSequences) {
        if (plain == s.text) {
            pending->push_back(s.function ? 0x00 : 0xE0);
            pending->push_back(s.scan);
            return;
        }
    }
    // An escape sequence of a key the console does not know: no key.
}

// Reads and decodes input until at least one key byte is pending; false when none came within
// timeoutMs.
bool FillPending(InputState& in, int timeoutMs) {
    while (in.pending.empty()) {
        int c = ReadInputByte(timeoutMs);
        if (c == -2) EndOfInput();
        if (c < 0) return false;
        if (c == 27) {
            DecodeEscape(&in.pending);
        } else if (c == '\n' || c == '\r') {
            in.pending.push_back(13);
        } else if (c == 0x7F) {
            in.pending.push_back(8);
        } else {
            in.pending.push_back(c);
        }
    }
    return true;
}

int SignalNumber(ConsoleSignal which) {
    switch (which) {
        case ConsoleSignal::kInterrupt:
            return SIGINT;
        case ConsoleSignal::kBreak:
            return SIGQUIT;
        case ConsoleSignal::kAbort:
            return SIGABRT;
    }
    return -1;
}

}  // namespace

Handle GetStdHandle(uint32_t which) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    int fd = which == STD_INPUT_HANDLE    ? STDIN_FILENO
             : which == STD_OUTPUT_HANDLE ? STDOUT_FILENO
                                          : -1;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (::fcntl(fd, F_GETFD) < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    Handle& h = fd == STDIN_FILENO ? s.input : s.output;
    if (h == NULL_HANDLE) h = NewHandle(std::make_shared<ConsoleHandle>(fd));
    return h == NULL_HANDLE ? INVALID_HANDLE_VALUE : h;
}

bool GetConsoleMode(Handle console, uint32_t* mode) {
    int fd = ConsoleFd(console);
    if (fd < 0) return false;
    if (mode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    State& s = TheState();
    if (fd == STDOUT_FILENO) {
        *mode = s.out.mode;
        return true;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *mode = ((t.c_lflag & ISIG) ? ENABLE_PROCESSED_INPUT : 0) |
            ((t.c_lflag & ICANON) ? ENABLE_LINE_INPUT : 0) |
            ((t.c_lflag & ECHO) ? ENABLE_ECHO_INPUT : 0);
    return true;
}

bool SetConsoleMode(Handle console, uint32_t mode) {
    int fd = ConsoleFd(console);
    if (fd < 0) return false;
    State& s = TheState();
    if (fd == STDOUT_FILENO) {
        s.out.mode = mode;
        Emit((mode & ENABLE_WRAP_AT_EOL_OUTPUT) ? "\x1b[?7h" : "\x1b[?7l");
        s.out.cursorKnown = false;
        return true;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!s.in.termiosSaved) {
        g_original = t;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // complete before the handlers see it
        g_haveOriginal = 1;
        s.in.termiosSaved = true;
        std::atexit(RestoreTerminalAtExit);
        GuardTerminal();
    }
    auto flag = [&](tcflag_t bit, bool on) {
        t.c_lflag = on ? (t.c_lflag | bit) : (t.c_lflag & ~bit);
    };
    flag(ISIG, (mode & ENABLE_PROCESSED_INPUT) != 0);
    flag(ICANON, (mode & ENABLE_LINE_INPUT) != 0);
    flag(ECHO, (mode & ENABLE_ECHO_INPUT) != 0);
    // A console has no flow control: Ctrl+S and Ctrl+Q are keys, and never stop the output.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);
    // Nor job control: Ctrl+Z is a key too.
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    JobSignalsBlocked blocked;  // a stop's handback and the return after it see these modes
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    g_active = t;
    g_haveActive = 1;
    return true;
}

bool GetConsoleScreenBufferInfo(Handle output, CONSOLE_SCREEN_BUFFER_INFO* info) {
    if (!IsOutput(output)) return false;
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    OutputState& out = TheState().out;
    int columns = 0, rows = 0;
    TerminalSize(&columns, &rows);
    info->dwSize = out.bufferSize.value_or(COORD{int16_t(columns), int16_t(rows)});
    info->dwCursorPosition = out.cursor;
    info->wAttributes = Attribute(out);
    info->srWindow = out.window.value_or(SMALL_RECT{0, 0, int16_t(columns - 1), int16_t(rows - 1)});
    info->dwMaximumWindowSize = COORD{int16_t(columns), int16_t(rows)};
    return true;
}

bool SetConsoleScreenBufferSize(Handle output, COORD size) {
    if (!IsOutput(output)) return false;
    if (size.X <= 0 || size.Y <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    TheState().out.bufferSize = size;
    return true;
}

bool SetConsoleWindowInfo(Handle output, bool absolute, const SMALL_RECT* window) {
    if (!IsOutput(output)) return false;
    if (window == nullptr || !absolute || window->Left > window->Right ||
        window->Top > window->Bottom || window->Left < 0 || window->Top < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    TheState().out.window = *window;
    return true;
}

bool SetConsoleCursorPosition(Handle output, COORD position) {
    if (!IsOutput(output)) return false;
    if (position.X < 0 || position.Y < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    MoveTerminalCursor(TheState().out, position);
    return true;
}

bool GetConsoleCursorInfo(Handle output, CONSOLE_CURSOR_INFO* info) {
    if (!IsOutput(output)) return false;
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *info = TheState().out.cursorInfo;
    return true;
}

bool SetConsoleCursorInfo(Handle output, const CONSOLE_CURSOR_INFO* info) {
    if (!IsOutput(output)) return false;
    if (info == nullptr || info->dwSize < 1 || info->dwSize > 100) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    TheState().out.cursorInfo = *info;
    Emit(info->bVisible ? "\x1b[?25h" : "\x1b[?25l");
    return true;
}

bool SetConsoleTextAttribute(Handle output, uint16_t attributes) {
    if (!IsOutput(output)) return false;
    OutputState& out = TheState().out;
    Attribute(out) = attributes & 0xFF;
    return true;
}

bool FillConsoleOutputCharacter(Handle output, char character, uint32_t length, COORD at,
                                uint32_t* written) {
    if (!IsOutput(output)) return false;
    OutputState& out = TheState().out;
    const COORD size = BufferSize(out);
    const uint32_t width = static_cast<uint32_t>(size.X);
    const uint32_t cells = width * static_cast<uint32_t>(size.Y);
    const uint32_t start = static_cast<uint32_t>(at.Y) * width + static_cast<uint32_t>(at.X);
    const uint32_t count = start >= cells ? 0 : std::min(length, cells - start);
    const COORD cursor = out.cursor;
    const bool known = out.cursorKnown, lost = out.cursorLost;
    // The terminal draws the cells in the colours it was last told.
    const uint16_t colours = out.sentColours.value_or(kOwnColours);
    for (uint32_t i = start; i < start + count; ++i)
        *CellAt(out, static_cast<int>(i % width), static_cast<int>(i / width)) =
            BufferCell{static_cast<uint8_t>(character), colours};
    if (character == ' ' && start == 0 && count == cells) {
        Emit("\x1b[2J");  // the whole buffer: the terminal's erase
    } else {
        int columns = 0, rows = 0;
        TerminalSize(&columns, &rows);
        std::string cell;
        AppendUtf8(&cell, Cp437ToUnicode(static_cast<uint8_t>(character)));
        for (uint32_t i = 0; i < count;) {
            const int x = static_cast<int>((start + i) % width),
                      y = static_cast<int>((start + i) / width);
            const uint32_t run = std::min(count - i, width - static_cast<uint32_t>(x));
            // What lies past the terminal's edge is not shown.
            const int shown =
                y < rows && x < columns ? std::min(static_cast<int>(run), columns - x) : 0;
            if (shown > 0) {
                std::string line = CursorText(x, y);
                for (int k = 0; k < shown; ++k) line += cell;
                Emit(line);
            }
            i += run;
        }
    }
    // The cursor stays where it was.
    out.cursorKnown = false;
    if (known) MoveTerminalCursor(out, cursor);
    out.cursor = cursor;
    out.cursorLost = lost;
    if (written != nullptr) *written = count;
    return true;
}

namespace {

void Write(const char* text, size_t length, bool controls) {
    if (text == nullptr || length == 0) return;
    OutputState& out = TheState().out;
    int columns = 0, rows = 0;
    TerminalSize(&columns, &rows);
    // The bytes of the cells, and whether a control among them moves the terminal's cursor.
    std::string bytes;
    bytes.reserve(length);
    bool plain = true;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (controls && c == 0) continue;
        if (controls && c < 0x20 && PassesAsControl(c)) plain = false;
        bytes.push_back(static_cast<char>(c));
    }
    const int count = static_cast<int>(bytes.size());
    if (count == 0) return;
    if (plain && !out.cursorLost && (out.mode & ENABLE_WRAP_AT_EOL_OUTPUT) == 0) {
        // Without wrap (the console's full screen) the text fills the cells of its row in the
        // buffer from the cursor on, and the terminal shows those that lie on it: none is
        // written past its right edge, where it would take the place of the last column's.
        const uint16_t colours = SendAttribute(out);
        const int x = out.cursor.X, y = out.cursor.Y;
        for (int i = 0; i < count; ++i)
            if (BufferCell* cell = CellAt(out, x + i, y))
                *cell = BufferCell{static_cast<uint8_t>(bytes[i]), colours};
        const int shown = y < rows && x < columns ? std::min(count, columns - x) : 0;
        if (shown > 0) {
            std::string glyphs = out.cursorKnown ? "" : CursorText(x, y);
            for (int i = 0; i < shown; ++i)
                AppendUtf8(&glyphs, Cp437ToUnicode(static_cast<uint8_t>(bytes[i])));
            Emit(glyphs);
        }
        out.cursor.X =
            static_cast<int16_t>(std::min(x + count, static_cast<int>(BufferSize(out).X)));
        // At the terminal's last column its cursor stays there.
        out.cursorKnown = shown == count && x + count < columns;
        return;
    }
    if (!out.cursorLost && (out.cursor.X >= columns || out.cursor.Y >= rows)) return;
    SendAttribute(out);
    std::string converted;
    converted.reserve(length);
    for (char byte : bytes) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (controls && c < 0x20 && PassesAsControl(c))
            converted.push_back(static_cast<char>(c));
        else
            AppendUtf8(&converted, Cp437ToUnicode(c));
    }
    Emit(converted);
    // The terminal's cursor advanced with the text; where it stands is known only while the text
    // stayed on its row.
    if (plain && !out.cursorLost && out.cursorKnown && out.cursor.X + count < columns) {
        out.cursor.X = static_cast<int16_t>(out.cursor.X + count);
    } else {
        out.cursorKnown = false;
        out.cursorLost = true;
    }
}

}  // namespace

void ConsoleWrite(const char* text, size_t length) {
    Write(text, length, true);
}

void ConsoleWriteCells(const char* text, size_t length) {
    Write(text, length, false);
}

void ConsoleFlush() {
    ShowAgain();
    FlushWhole();
}

void ConsoleClearCommand() {
    OutputState& out = TheState().out;
    const uint16_t colours = SendAttribute(out);
    Emit("\x1b[H\x1b[2J");
    CellAt(out, 0, 0);
    for (BufferCell& cell : out.cells) cell = BufferCell{' ', colours};
    out.cursor = COORD{0, 0};
    out.cursorKnown = true;
    out.cursorLost = false;
}

int ConsoleReadKeyByte() {
    InputState& in = TheState().in;
    if (in.pending.empty() && !FillPending(in, 0)) {
        MarkKeyWait();
        FlushWhole();
        FillPending(in, -1);
    }
    int c = in.pending.front();
    in.pending.pop_front();
    return c;
}

bool ConsoleKeyWaiting() {
    InputState& in = TheState().in;
    ShowAgain();
    FlushWhole();
    return !in.pending.empty() || FillPending(in, 0);
}

void SetConsoleEndHook(ConsoleEndHook hook) {
    g_endHook.store(hook);
    if (hook != nullptr) GuardTerminal();
}

bool SetConsoleSignalHandler(ConsoleSignal which, ConsoleSignalHandler handler) {
    int number = SignalNumber(which);
    if (number < 0) return false;
    g_handlers[static_cast<int>(which)] = handler;
    // While the terminal is guarded its handler dispatches to the program's (and, without one,
    // puts the terminal back before the signal ends the program).
    if (g_guarding) return InstallSignal(number);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (handler == nullptr) {
        action.sa_handler = SIG_DFL;
    } else {
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
    }
    return ::sigaction(number, &action, nullptr) == 0;
}

uint32_t Cp437ToUnicode(uint8_t code) {
    static constexpr uint16_t kLow[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    static constexpr uint16_t kHigh[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    if (code < 0x20) return kLow[code];
    if (code == 0x7F) return 0x2302;
    if (code < 0x80) return code;
    return kHigh[code - 0x80];
}

}  // namespace win
