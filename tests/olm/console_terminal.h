// Test harness of the console screens: a program runs on a pseudo-terminal of 80 columns and 25 or
// 50 rows, its output goes through libvterm, and the screen is read back cell by cell (the code
// page 437 character and the console colours). Keys are bytes written to the terminal.
//
// The program runs with ROMSMITH_CONSOLE_IDLE_MARK set, so that it marks every wait for a key with
// the count of bytes it has read: WaitForKeyWait returns when the program waits with every key sent
// taken and the screen before that wait complete; it never sleeps.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pseudo_terminal.h"

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;

namespace olmtest {

// Colours are the console's (0 to 15: bit 0 blue, 1 green, 2 red, 3 intensity); the terminal's
// own colours read as 7 on 0.
struct Cell {
    uint8_t character;  // code page 437; 0 for a character that code page does not have
    int foreground;
    int background;
    friend bool operator==(const Cell&, const Cell&) = default;
};
void PrintTo(const Cell& cell, std::ostream* out);

class Terminal {
  public:
    // ptyDevice: the pseudo-terminal's master device (another only to test the failure).
    explicit Terminal(int rows = 25, int columns = 80,
                      const char* ptyDevice = testsupport::kPseudoTerminalDevice);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Runs the program (argv[0] a path) with these variables added to the environment; its
    // standard error goes to errorFile when one is named. False when it could not be started,
    // with a failure of the running test that says why (no pseudo-terminal to be had, ...).
    bool Start(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& environment = {},
               const std::string& errorFile = "");
    // Runs a function in a child process on the terminal; its return value is the exit status.
    bool StartFunction(const std::function<int()>& function);

    // True once the program waits for a key with its screen complete; false when it ended (or
    // nothing came for a long time).
    bool WaitForKeyWait();
    void Send(const std::string& bytes);
    // Ctrl+C: the terminal makes it a signal, the program reads nothing.
    void Interrupt();
    // Waits for the end of the program, reading its output; the exit status (-1: killed).
    int WaitForExit();
    // Reads the program's output until it waits for a key (as WaitForKeyWait), stops or ends;
    // kSilent when none of them came for a long time.
    enum Event { kKeyWait, kStopped, kEnded, kSilent };
    Event Await();
    // Reads the program's output until `reached` holds (looked at every millisecond or so); false
    // when the program ended first.
    bool ReadUntil(const std::function<bool()>& reached);
    // The bytes the program has written to the terminal so far.
    uint64_t received() const { return received_; }
    // Those bytes as the program wrote them.
    const std::string& output() const { return output_; }
    // Sends the program a signal; after WaitForExit, the signal that ended it (0: it exited).
    void Signal(int number);
    int EndingSignal() const { return signal_; }
    // The terminal's modes as the program set them (or left them, once it has ended); false when
    // they cannot be read.
    bool Modes(struct termios* modes) const;
    // Whether the terminal shows its cursor.
    bool CursorVisible() const { return cursorVisible_; }
    // Whether text written now comes in the terminal's own colours (no SGR colour, bold or
    // reverse in effect).
    bool OwnColours() const;
    // Bytes another program (a shell) writes to the terminal, which the screen shows.
    void Show(const std::string& bytes) { Feed(bytes.data(), bytes.size()); }

    int rows() const { return rows_; }
    Cell At(int row, int column) const;
    // The characters of a row from a column on, as code page 437 bytes.
    std::string Text(int row, int column = 0, int length = -1) const;
    std::vector<Cell> Screen() const;
    // Every row, one text per row.
    std::string Dump() const;

    // Key sequences as a terminal sends them.
    static std::string Up() { return "\x1b[A"; }
    static std::string Down() { return "\x1b[B"; }
    static std::string Right() { return "\x1b[C"; }
    static std::string Left() { return "\x1b[D"; }
    static std::string Enter() { return "\r"; }
    static std::string Escape() { return "\x1b"; }
    static std::string PageDown() { return "\x1b[6~"; }
    static std::string PageUp() { return "\x1b[5~"; }
    static std::string Insert() { return "\x1b[2~"; }
    static std::string Function(int n);  // F1 to F10

  private:
    // Reads what the program wrote within timeoutMs into the terminal.
    enum { kData, kTimeout, kClosed };
    int Pump(int timeoutMs);
    void Feed(const char* data, size_t length);

    pid_t Fork();

    int rows_, columns_;
    const char* ptyDevice_;
    int master_ = -1;
    pid_t child_ = -1;
    int status_ = -1;
    int signal_ = 0;
    bool ended_ = false;
    bool cursorVisible_ = true;
    uint64_t marks_ = 0, marksSeen_ = 0;
    uint64_t sent_ = 0;  // bytes written to the terminal
    uint64_t received_ = 0;
    std::string output_;
    // The start of an OSC string that the last read cut off, fed once its end has come.
    std::string heldString_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;

    friend int OnOsc(const char*, size_t, void*);
    friend void ShowCursor(Terminal*, bool);
};

// The code page 437 byte of a Unicode character, 0 when there is none.
uint8_t Cp437FromUnicode(uint32_t cp);

// A playback file of the console layer: one line per key, code + 256 for a character.
std::string PlaybackKeys(const std::vector<std::pair<int, bool>>& keys);
inline std::pair<int, bool> Char(char c) {
    return {static_cast<unsigned char>(c), true};
}
inline std::pair<int, bool> Scan(int code) {
    return {code, false};
}

}  // namespace olmtest
