// The console: what the console library asks of the Windows console functions and of the
// run-time library's keyboard, signal and standard-output functions, on a terminal.
//
// Input modes are the terminal's line discipline (line input = canonical mode, echo = echo,
// processed input = the signal characters; the terminal's flow control is off, as a console has
// none); the output's wrap at the end of a line is the terminal's auto-wrap. From the first change
// of the input modes on, the terminal is put back as the program found it at its exit and before
// a signal ends it (SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGINT: the modes, the cursor shown, the
// terminal's own colours and wrap). A stop request (SIGTSTP) puts it back the same way before the
// program stops; when it goes on (SIGCONT) the console's modes come back at once and its screen at
// the next key wait or flush. Cursor position and visibility, text attributes and the fill of the
// screen buffer become ANSI sequences on standard output. Text attributes keep the console's
// colour order (bit 0 blue, 1 green, 2 red, 3 intensity; the background in bits 4 to 7) and are
// sent as SGR colours. The screen buffer's size is the terminal's until a program sets it; what
// lies outside the terminal is not shown: without wrap, text is cut at the terminal's last column
// (it is kept in the buffer, which is what a return after a stop shows again). Text is 8-bit code
// page 437, as the console shows it: box-drawing and every other byte above 0x7F go out as UTF-8,
// and so does every control byte but line feed, carriage return, backspace, tab and bell, as its
// code page 437 glyph (so no text can send the terminal a sequence of its own).
//
// Keys: one key byte at a time, as the run-time library's "read a key without echo" gives them:
// an ordinary character is its code (Enter 13, Backspace 8, Escape 27); an extended key comes as
// two bytes, 0xE0 (0x00 for the function keys) and then its scan code. The terminal's escape
// sequences of the arrows (Up 72, Down 80, Left 75, Right 77), Home 71, End 79, Page Up 73, Page
// Down 81, Insert 82, Delete 83 and F1 to F10 (59 to 68) are decoded; an ESC that nothing follows
// within a short wait is the Escape key.
//
// The start-up text attribute is the root setting "console_attribute" (a number 0 to 255;
// default 0x07, light grey on black, which is the terminal's own colours).
//
// When the environment variable ROMSMITH_CONSOLE_IDLE_MARK is set, every wait for a key that has
// to block first writes an OSC sequence to standard output, "ESC ] 7767;romsmith-key-wait;N BEL"
// with N the number of bytes read from standard input so far, so that a program that drives the
// console through a pseudo-terminal knows when the screen is complete and every key it sent has
// been taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/handle.h"

namespace win {

constexpr uint32_t STD_INPUT_HANDLE = 0xFFFFFFF6u;   // (DWORD)-10
constexpr uint32_t STD_OUTPUT_HANDLE = 0xFFFFFFF5u;  // (DWORD)-11

// Console modes.
constexpr uint32_t ENABLE_PROCESSED_INPUT = 0x1;
constexpr uint32_t ENABLE_LINE_INPUT = 0x2;
constexpr uint32_t ENABLE_ECHO_INPUT = 0x4;
constexpr uint32_t ENABLE_PROCESSED_OUTPUT = 0x1;
constexpr uint32_t ENABLE_WRAP_AT_EOL_OUTPUT = 0x2;

struct COORD {
    int16_t X;
    int16_t Y;
};
struct SMALL_RECT {
    int16_t Left;
    int16_t Top;
    int16_t Right;
    int16_t Bottom;
};
struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    uint16_t wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};
struct CONSOLE_CURSOR_INFO {
    uint32_t dwSize;  // 1 to 100 (per cent of the cell)
    bool bVisible;
};

// The console handle of standard input or output; INVALID_HANDLE_VALUE when that descriptor is
// not open. Every call gives the same handle.
Handle GetStdHandle(uint32_t which);

// False with ERROR_INVALID_HANDLE for a handle that is not a console handle.
bool GetConsoleMode(Handle console, uint32_t* mode);
bool SetConsoleMode(Handle console, uint32_t mode);

bool GetConsoleScreenBufferInfo(Handle output, CONSOLE_SCREEN_BUFFER_INFO* info);
bool SetConsoleScreenBufferSize(Handle output, COORD size);
bool SetConsoleWindowInfo(Handle output, bool absolute, const SMALL_RECT* window);
bool SetConsoleCursorPosition(Handle output, COORD position);
bool GetConsoleCursorInfo(Handle output, CONSOLE_CURSOR_INFO* info);
bool SetConsoleCursorInfo(Handle output, const CONSOLE_CURSOR_INFO* info);
// The attribute of the text written from now on.
bool SetConsoleTextAttribute(Handle output, uint16_t attributes);
// Writes `length` copies of the character from `at` on, row after row (the attribute of the cells
// is not changed); the cursor stays where it was.
bool FillConsoleOutputCharacter(Handle output, char character, uint32_t length, COORD at,
                                uint32_t* written);

// Standard output: 8-bit text, shown as code page 437 (see above). Buffered until the next wait
// for a key or ConsoleFlush.
void ConsoleWrite(const char* text, size_t length);
// The same for text that fills screen cells: every byte is a glyph, control bytes too (0 shows as
// a blank).
void ConsoleWriteCells(const char* text, size_t length);
void ConsoleFlush();
// What the command interpreter's "cls" does for a console in line mode: the terminal is cleared
// and the cursor goes home. No program is started.
void ConsoleClearCommand();

// One key byte (see above); waits for one.
int ConsoleReadKeyByte();
// True when a key byte is waiting.
bool ConsoleKeyWaiting();

// The break signals: Ctrl+C, Ctrl+Break (Ctrl+\ on a terminal) and abort.
enum class ConsoleSignal { kInterrupt, kBreak, kAbort };
typedef void (*ConsoleSignalHandler)(int signal);
// Installs the handler for the signal (null: the default handling again, with the terminal put
// back first). The handler stays installed after it ran; the program's own abort() still ends it.
bool SetConsoleSignalHandler(ConsoleSignal which, ConsoleSignalHandler handler);

// What the program must undo however the console ends it: the hook runs before the console ends
// the program at the end of its input and before a signal ends it, so it may only do what a signal
// handler may (unlink, rmdir, write). Setting one guards the program from then on, also before
// the console has the terminal: a signal that would end it runs the hook first. Null: none.
typedef void (*ConsoleEndHook)();
void SetConsoleEndHook(ConsoleEndHook hook);

// The Unicode character of a code page 437 byte as the console shows it (0 shows as a blank).
uint32_t Cp437ToUnicode(uint8_t code);

// The text of that OSC command before N, as a terminal parser hands it over.
constexpr const char* ConsoleIdleMarkCommand = "7767;romsmith-key-wait;";

}  // namespace win
