// The console layer: start-up and shutdown of the console, the screen model, colours, the cursor,
// printing, keys with their hot keys, record and playback, and the break signals.
//
// The console itself is the platform's (platform/win/console.h); this layer keeps what it knows
// of the screen in its model, so that windows can be saved and put back.
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/console.h"

namespace {

// The one record of the console's state, shared by all functions here. The tracked row and column,
// the colours and the model describe what this layer last put on the screen; they are not read
// back from the console, so output that bypasses PutText leaves them unchanged.
struct Console {
    win::Handle input = win::INVALID_HANDLE_VALUE;
    win::Handle output = win::INVALID_HANDLE_VALUE;
    // The modes as they were before OlmInitialize changed them. OlmShutdown puts them back only
    // when modesSaved says that both were read.
    uint32_t inputMode = 0, outputMode = 0;
    bool modesSaved = false;
    bool fullScreen = false;
    // Line mode starts with 0 rows, full screen has 25 or 50. With 0 rows OlmSetCursorPosition
    // refuses every position.
    uint32_t rows = 0;
    uint8_t row = 0, column = 0;
    uint8_t cursorVisible = 1;
    int32_t foreground = 7, background = 0;
    int32_t initialForeground = 7, initialBackground = 0;
    OLM_SCREEN model{};
    // A KeyCode of 0 marks a free entry.
    OLM_KEY_HANDLER hotKeys[OLM_HOTKEY_TABLE_SIZE]{};
    // Open exactly while recording or playback is set; EndPlayback clears all three together.
    std::FILE* keyFile = nullptr;
    bool recording = false, playback = false;
};

// Built on first use and never deleted, so it is still there for code that runs while the
// program's static objects are destroyed.
Console& TheConsole() {
    static Console* console = new Console;
    return *console;
}

// Written by the signal handler and polled by the program, hence the volatile sig_atomic_t, the
// type the language lets a handler write.
volatile std::sig_atomic_t g_breakRequested = 0;

void SetAttribute() {
    Console& c = TheConsole();
    // The background takes the high four bits and the foreground the low four: foreground 7 on
    // background 1 gives 1 * 16 + 7 = 23.
    win::SetConsoleTextAttribute(c.output, static_cast<uint16_t>(c.background * 16 + c.foreground));
}

// Prints text at the tracked cursor, cut to the columns left on the row, and mirrors it into the
// model.
void PutText(const char* text, size_t length) {
    Console& c = TheConsole();
    // The difference is unsigned, so the comparison must come first. With 80 columns and the
    // cursor at column 75, a text of 10 characters is cut to 5; at column 80 there is no room and
    // nothing is printed.
    size_t room = c.column < OLM_SCREEN_COLUMNS ? OLM_SCREEN_COLUMNS - c.column : 0;
    if (length > room) length = room;
    if (length == 0) return;
    // The text is copied so that each '\0' can become a blank without touching the caller's data;
    // console and model then receive the same characters.
    std::string cells(text, length);
    for (char& ch : cells)
        if (ch == '\0') ch = ' ';
    if (c.fullScreen)
        win::ConsoleWriteCells(cells.data(), cells.size());
    else
        win::ConsoleWrite(cells.data(), cells.size());
    // The model has only OLM_SCREEN_ROWS_MAX rows, so text on a row beyond them is printed but not
    // kept. The column index stays in range because length was cut above.
    if (c.row < OLM_SCREEN_ROWS_MAX) {
        for (size_t i = 0; i < length; ++i) {
            OLM_SCREEN_CELL& cell = c.model[c.row][c.column + i];
            cell.Foreground = c.foreground;
            cell.Background = c.background;
            cell.Character = cells[i];
        }
    }
    // The row never moves here. After a full row the tracked column stands one past the last, and
    // further text is dropped until the cursor is set again.
    c.column = static_cast<uint8_t>(c.column + length);
}

// The caller starts and ends the argument list; it is used up by this call and cannot be formatted
// a second time.
std::string Format(const char* format, va_list args) {
    char buffer[OLM_FORMAT_BUFFER];
    _OlmFormatText(buffer, format, args);
    return buffer;
}

std::string Cut(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Arms the handlers again and then sets the flag, nothing more. The program sees the break when it
// polls OlmIsBreakRequested, and the flag stays set until OlmClearBreakRequest.
void OnBreakSignal(int) {
    OlmSetBreakHandler(1);
    g_breakRequested = 1;
}

// A character and an extended key can carry the same Code, so the code alone does not tell them
// apart.
bool IsExtendedKey(const OLM_KEY& key, uint8_t scan) {
    return key.IsCharacter == 0 && key.Code == scan;
}

void DispatchHotKey(const OLM_KEY& key, bool* dispatched) {
    *dispatched = false;
    // Characters are never hot keys. Code 0 must be turned away too, since it would match the
    // first free entry.
    if (key.IsCharacter != 0 || key.Code == 0) return;
    Console& c = TheConsole();
    for (const OLM_KEY_HANDLER& h : c.hotKeys) {
        if (h.KeyCode == key.Code) {
            // An entry without a callback still counts as dispatched, so OlmWaitForKeystroke
            // swallows that key.
            if (h.Callback != nullptr) h.Callback(h.Argument);
            *dispatched = true;
            return;
        }
    }
}

void RecordKey(const OLM_KEY& key) {
    Console& c = TheConsole();
    if (!c.recording || c.keyFile == nullptr) return;
    // Each key is one decimal number on its own line. The character 'A' is 65 + 256 * 1 = 321,
    // while an extended key with code 65 is plain 65; PlaybackKey takes the number apart again.
    std::fprintf(c.keyFile, "%d\n", key.Code + 256 * key.IsCharacter);
    // Flushed after each key, so the keys so far leave the program's buffer even if it ends
    // without closing the file.
    std::fflush(c.keyFile);
}

void EndPlayback() {
    Console& c = TheConsole();
    if (c.keyFile != nullptr) std::fclose(c.keyFile);
    c.keyFile = nullptr;
    c.playback = false;
    c.recording = false;
}

// Skips blanks and line ends; true when the file has nothing more.
bool AtEndOfPlayback(std::FILE* file) {
    // An int, because EOF must stay distinct from every character value.
    int ch;
    while ((ch = std::fgetc(file)) != EOF) {
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
            // The character belongs to the next number and goes back, or fscanf would lose its
            // first digit.
            std::ungetc(ch, file);
            return false;
        }
    }
    return true;
}

// One key of the playback file: 0 with the key, or OLM_STATUS_NO_KEYSTROKE with the key left as
// it was. The file ends the playback at its end, and so does a line that holds no number.
PaxStatus PlaybackKey(OLM_KEY* key) {
    Console& c = TheConsole();
    PaxStatus result = OlmMakeStatus(OLM_STATUS_NO_KEYSTROKE);
    if (!c.playback || c.keyFile == nullptr) return result;
    if (AtEndOfPlayback(c.keyFile)) {
        EndPlayback();
        return result;
    }
    int value = 0;
    if (std::fscanf(c.keyFile, "%d", &value) != 1) {
        EndPlayback();
        return result;
    }
    // A line holding 0 is used up but gives no key: a poll reports no keystroke, while
    // OlmWaitForKeystroke goes on to the next line.
    if (value != 0) {
        // Undoes the sum made by RecordKey: 321 % 256 = 65 is the code and 321 / 256 = 1 marks a
        // character.
        key->Code = static_cast<uint8_t>(value % 256);
        key->IsCharacter = static_cast<uint8_t>(value / 256);
        result = 0;
        // Each played key takes at least 200 milliseconds, so ten keys need two seconds or more.
        PaxSleepMilliseconds(200);
    }
    // Looking ahead ends the playback together with its last key, so OlmIsPlayingBack is already 0
    // when the caller receives that key.
    if (AtEndOfPlayback(c.keyFile)) EndPlayback();
    return result;
}

}  // namespace

// ---- Start-up and shutdown --------------------------------------------------------------------

// The scheme defaults of line mode, from the console's own colours (olmout_i.cpp).
void _OlmFillSchemeFromInitialColors(int32_t foreground, int32_t background);

// Without valid handles the result is OLM_STATUS_INITIALIZATION_FAILED and the mode setup is
// skipped, but the colour schemes are still filled in. The fullScreen flag is set first because
// OlmClearScreen and PutText choose their path by it.
PaxStatus OlmInitialize(uint8_t tall, uint8_t fullScreen) {
    Console& c = TheConsole();
    c.fullScreen = fullScreen != 0;
    OlmSetBreakHandler(1);
    PaxStatus status = 0;
    c.input = win::GetStdHandle(win::STD_INPUT_HANDLE);
    c.output = win::GetStdHandle(win::STD_OUTPUT_HANDLE);
    if (c.input == win::INVALID_HANDLE_VALUE || c.output == win::INVALID_HANDLE_VALUE) {
        status = OlmMakeStatus(OLM_STATUS_INITIALIZATION_FAILED);
    } else {
        win::CONSOLE_SCREEN_BUFFER_INFO info{};
        if (win::GetConsoleScreenBufferInfo(c.output, &info)) {
            // The reverse of SetAttribute: an attribute of 23 gives foreground 7 and background 1.
            // If the query fails, the colours already in the state stay.
            c.initialForeground = info.wAttributes & 0xF;
            c.initialBackground = (info.wAttributes >> 4) & 0xF;
        }
        c.foreground = c.initialForeground;
        c.background = c.initialBackground;
        // Must come before the SetConsoleMode calls below, or OlmShutdown would restore the
        // changed modes.
        c.modesSaved = win::GetConsoleMode(c.input, &c.inputMode) &&
                       win::GetConsoleMode(c.output, &c.outputMode);
        // Without line input a key arrives without Enter, and without echo the console does not
        // print it by itself.
        win::SetConsoleMode(c.input,
                            c.inputMode & ~(win::ENABLE_LINE_INPUT | win::ENABLE_ECHO_INPUT));
        if (c.fullScreen) {
            // With wrapping on, a character in the last column of the bottom row would scroll the
            // screen and shift it against the model.
            win::SetConsoleMode(c.output, c.outputMode & ~win::ENABLE_WRAP_AT_EOL_OUTPUT);
            // The buffer is sized before the window, since a console window cannot be larger than
            // its buffer; 50 rows cover both window heights.
            win::SetConsoleScreenBufferSize(c.output, win::COORD{80, 50});
            OlmSetScreenRows(tall);
        }
    }
    OlmResetColorSchemes();
    if (c.fullScreen) {
        // The scheme's colours are set before the clear, because OlmClearScreen fills the screen
        // and the model with the current colours.
        OLM_COLOR_SCHEME* scheme = OlmGetColorScheme();
        OlmSetForegroundColor(scheme->WindowForeground);
        OlmSetBackgroundColor(scheme->WindowBackground);
        OlmClearScreen();
    } else {
        c.rows = 0;
        _OlmFillSchemeFromInitialColors(c.initialForeground, c.initialBackground);
    }
    return status;
}

PaxStatus OlmInitializeFullScreen(uint8_t tall) {
    return OlmInitialize(tall, 1);
}

// Works in order: the initial colours come back before the optional clear, so that the blanks take
// them, and the console modes are restored after the last screen change. The result is 0 in every
// case.
PaxStatus OlmShutdown(uint8_t clear) {
    Console& c = TheConsole();
    OlmSetBreakHandler(0);
    if (c.fullScreen) {
        OlmSetForegroundColor(c.initialForeground);
        OlmSetBackgroundColor(c.initialBackground);
    }
    if (clear != 0) OlmClearScreen();
    if (PaxIsDebugLogFileOpen()) PaxCloseDebugLogFile();
    if (c.fullScreen) OlmSetCursorVisible(1);
    if (c.modesSaved) {
        win::SetConsoleMode(c.input, c.inputMode);
        win::SetConsoleMode(c.output, c.outputMode);
    }
    win::ConsoleFlush();
    return 0;
}

// Switches the three signals together; off passes a null handler for each.
void OlmSetBreakHandler(uint8_t on) {
    win::ConsoleSignalHandler handler = on != 0 ? OnBreakSignal : nullptr;
    win::SetConsoleSignalHandler(win::ConsoleSignal::kInterrupt, handler);
    win::SetConsoleSignalHandler(win::ConsoleSignal::kBreak, handler);
    win::SetConsoleSignalHandler(win::ConsoleSignal::kAbort, handler);
}

// Reading does not reset the request, so repeated polls keep returning 1 until it is cleared.
uint8_t OlmIsBreakRequested() {
    return g_breakRequested != 0 ? 1 : 0;
}

void OlmClearBreakRequest() {
    g_breakRequested = 0;
}

uint8_t OlmIsFullScreen() {
    return TheConsole().fullScreen ? 1 : 0;
}

// ---- Screen and colours -----------------------------------------------------------------------

void OlmSetScreenRows(uint8_t tall) {
    Console& c = TheConsole();
    c.rows = tall != 0 ? 50 : 25;
    // The rectangle's edges are inclusive: 25 rows run from 0 to 24, and 80 columns from 0 to 79.
    win::SMALL_RECT window{0, 0, 79, static_cast<int16_t>(c.rows - 1)};
    win::SetConsoleWindowInfo(c.output, true, &window);
}

uint32_t OlmGetScreenRows() {
    return TheConsole().rows;
}

// True for 50 rows, and also for the 0 rows of line mode.
bool OlmIsExtendedScreen() {
    return TheConsole().rows != 25;
}

void OlmClearScreen() {
    Console& c = TheConsole();
    if (!c.fullScreen) {
        win::ConsoleClearCommand();
        // The command leaves the console cursor at the top left; the tracked cursor follows it,
        // or the next print would be cut to the columns left on a row no longer in use.
        c.row = 0;
        c.column = 0;
        return;
    }
    win::CONSOLE_SCREEN_BUFFER_INFO info{};
    if (win::GetConsoleScreenBufferInfo(c.output, &info)) {
        uint32_t written = 0;
        // Blanks the whole buffer, including what lies outside the window. It replaces characters
        // only and leaves the colours, which is why the rows are printed again below.
        win::FillConsoleOutputCharacter(
            c.output, ' ',
            static_cast<uint32_t>(info.dwSize.X) * static_cast<uint32_t>(info.dwSize.Y),
            win::COORD{0, 0}, &written);
    }
    SetAttribute();
    const std::string blanks(OLM_SCREEN_COLUMNS, ' ');
    // PutText does not move to the next row, so each row needs its own cursor position.
    for (uint32_t r = 0; r < c.rows && r < OLM_SCREEN_ROWS_MAX; ++r) {
        OlmSetCursorPosition(static_cast<uint8_t>(r), 0);
        PutText(blanks.data(), blanks.size());
    }
    OlmSetCursorPosition(0, 0);
    // Covers the whole model, including rows beyond the current height that the loop above did not
    // print.
    for (auto& row : c.model) {
        for (OLM_SCREEN_CELL& cell : row) cell = {c.foreground, c.background, ' '};
    }
}

// A colour outside 0 to 15 returns 1 and changes nothing. In SetAttribute a foreground of 16 would
// spill over into the background bits and show as background 1.
PaxStatus OlmSetForegroundColor(int32_t color) {
    if (color < 0 || color > 15) return 1;
    TheConsole().foreground = color;
    SetAttribute();
    return 0;
}

PaxStatus OlmSetBackgroundColor(int32_t color) {
    if (color < 0 || color > 15) return 1;
    TheConsole().background = color;
    SetAttribute();
    return 0;
}

int32_t OlmGetForegroundColor() {
    return TheConsole().foreground;
}

int32_t OlmGetBackgroundColor() {
    return TheConsole().background;
}

// A refused position moves neither the console cursor nor the tracked one, so they stay together.
// The last valid column is 79.
PaxStatus OlmSetCursorPosition(uint8_t row, uint8_t column) {
    Console& c = TheConsole();
    if (row >= c.rows || column > 79) return OlmMakeStatus(OLM_STATUS_OUT_OF_RANGE);
    win::SetConsoleCursorPosition(c.output, win::COORD{column, row});
    c.row = row;
    c.column = column;
    return 0;
}

// Gives the tracked position. After a print that reached the right edge the column can be 80,
// which OlmSetCursorPosition does not accept back.
PaxStatus OlmGetCursorPosition(uint8_t* row, uint8_t* column) {
    if (row == nullptr || column == nullptr) return 1;
    *row = TheConsole().row;
    *column = TheConsole().column;
    return 0;
}

void OlmSetCursorVisible(uint8_t visible) {
    Console& c = TheConsole();
    // Size 25 and visible are used only if the query fails; otherwise the cursor keeps its size
    // and only its visibility changes.
    win::CONSOLE_CURSOR_INFO info{25, true};
    win::GetConsoleCursorInfo(c.output, &info);
    info.bVisible = visible != 0;
    win::SetConsoleCursorInfo(c.output, &info);
    c.cursorVisible = visible != 0 ? 1 : 0;
}

uint8_t OlmGetCursorVisibility() {
    return TheConsole().cursorVisible;
}

// ---- Printing ---------------------------------------------------------------------------------

void _OlmFormatText(char* buffer, const char* format, va_list args) {
    // Terminated first, so a null format gives an empty text. The buffer must hold
    // OLM_FORMAT_BUFFER characters, as no size is passed in.
    buffer[0] = '\0';
    // Bounded: a longer text is cut to the buffer.
    if (format != nullptr) std::vsnprintf(buffer, OLM_FORMAT_BUFFER, format, args);
}

PaxStatus OlmPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    PutText(text.data(), text.size());
    return 0;
}

// The text is cut to 79 characters here and again by PutText to the space right of the column: at
// column 70 only 10 characters appear. A refused position returns its status and prints nothing.
PaxStatus OlmPrintAt(uint8_t row, uint8_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Cut(Format(format, args), 79);
    va_end(args);
    PaxStatus status = OlmSetCursorPosition(row, column);
    if (status != 0) return status;
    PutText(text.data(), text.size());
    return 0;
}

PaxStatus OlmPrintCentered(uint8_t row, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Cut(Format(format, args), 79);
    va_end(args);
    // A text of 21 characters starts at (80 - 21) / 2 = 29, leaving the odd blank on the right.
    // The cut to 79 keeps the unsigned subtraction from wrapping.
    PaxStatus status = OlmSetCursorPosition(row, static_cast<uint8_t>((80 - text.size()) / 2));
    if (status != 0) return status;
    PutText(text.data(), text.size());
    return 0;
}

namespace {

void PrintStatusText(const std::string& text) {
    Console& c = TheConsole();
    uint8_t row = c.row, column = c.column;
    // The status row is the last but one: row 23 of 25, or 48 of 50.
    OlmSetCursorPosition(static_cast<uint8_t>(c.rows - 2), 1);
    PutText(text.data(), text.size());
    OlmSetCursorPosition(row, column);
    // Set directly as well, because the call above refuses column 80, where a full row leaves the
    // cursor; the tracked position would otherwise stay on the status row.
    c.row = row;
    c.column = column;
}

}  // namespace

PaxStatus OlmPrintStatus(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // From column 1, 78 characters end at column 78, so the first and last columns of the row are
    // left alone.
    std::string text = Cut(Format(format, args), 78);
    va_end(args);
    PrintStatusText(text);
    return 0;
}

// The text is formatted only for its length, so pass the same format and arguments as to
// OlmPrintStatus: a status of 12 characters is overwritten by 12 blanks.
PaxStatus OlmClearStatus(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Cut(Format(format, args), 78);
    va_end(args);
    PrintStatusText(std::string(text.size(), ' '));
    return 0;
}

PaxStatus OlmShowStatusAndWait(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Cut(Format(format, args), 78);
    va_end(args);
    PrintStatusText(text);
    // The key is dropped. Hot keys pressed meanwhile run their callbacks without ending the wait.
    OlmWaitForKeystroke(nullptr);
    PrintStatusText(std::string(text.size(), ' '));
    return 0;
}

PaxStatus OlmWriteLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    // Goes straight to the console: the text is not cut to the row, no line end is added, and
    // neither the model nor the tracked cursor changes.
    win::ConsoleWrite(text.data(), text.size());
    return 0;
}

// ---- Screen model -----------------------------------------------------------------------------

PaxStatus OlmSaveScreen(OLM_SCREEN_CELL (*destination)[OLM_SCREEN_COLUMNS]) {
    if (destination == nullptr) return 1;
    Console& c = TheConsole();
    // The destination needs room for as many rows as the screen has, up to OLM_SCREEN_ROWS_MAX;
    // later rows are left untouched, and with 0 rows nothing is copied.
    for (uint32_t r = 0; r < c.rows && r < OLM_SCREEN_ROWS_MAX; ++r)
        std::memcpy(destination[r], c.model[r], sizeof(c.model[r]));
    return 0;
}

// Prints cell by cell, since each has its own colours, and PutText brings the model back in line
// with the screen. The cursor ends past the last column of row 0 and the colours are those of the
// last cell printed, so a caller that needs the earlier ones must set them again.
PaxStatus OlmRestoreScreen(const OLM_SCREEN_CELL (*source)[OLM_SCREEN_COLUMNS]) {
    if (source == nullptr) return 1;
    Console& c = TheConsole();
    // Runs from the bottom row up; testing before the decrement ends the unsigned count after row
    // 0 and skips the loop for 0 rows.
    for (uint32_t r = c.rows < OLM_SCREEN_ROWS_MAX ? c.rows : OLM_SCREEN_ROWS_MAX; r-- > 0;) {
        for (uint32_t col = 0; col < OLM_SCREEN_COLUMNS; ++col) {
            const OLM_SCREEN_CELL& cell = source[r][col];
            OlmSetCursorPosition(static_cast<uint8_t>(r), static_cast<uint8_t>(col));
            OlmSetBackgroundColor(cell.Background);
            OlmSetForegroundColor(cell.Foreground);
            PutText(&cell.Character, 1);
        }
    }
    return 0;
}

// ---- Keys -------------------------------------------------------------------------------------

PaxStatus OlmReadKey(OLM_KEY* key) {
    if (key == nullptr) return 1;
    int first = win::ConsoleReadKeyByte();
    // Either byte announces an extended key whose scan code follows. Both must be read, or the
    // scan code would turn up as the next character.
    if (first == 0x00 || first == 0xE0) {
        key->Code = static_cast<uint8_t>(win::ConsoleReadKeyByte());
        key->IsCharacter = 0;
    } else if (first == OLM_KEY_CODE_ESCAPE) {
        // Escape is reported as a non-character, so it can be registered as a hot key.
        key->Code = OLM_KEY_CODE_ESCAPE;
        key->IsCharacter = 0;
    } else {
        key->Code = static_cast<uint8_t>(first);
        key->IsCharacter = 1;
    }
    return 0;
}

PaxStatus OlmGetKeystroke(OLM_KEY* key) {
    if (key == nullptr) return 1;
    // Cleared first, so a caller that ignores the status sees code 0 rather than an old key.
    key->Code = 0;
    key->IsCharacter = 0;
    if (!win::ConsoleKeyWaiting()) return OlmMakeStatus(OLM_STATUS_NO_KEYSTROKE);
    return OlmReadKey(key);
}

// Polls once. Unlike OlmWaitForKeystroke, it returns a key even when a hot key handled it, and it
// records nothing.
PaxStatus OlmGetKeystrokeWithHotKeys(OLM_KEY* key) {
    if (key == nullptr) return 1;
    Console& c = TheConsole();
    PaxStatus status = OlmGetKeystroke(key);
    // F1 ends a recording or playback. The playback flag is then off, so F1 itself goes on to the
    // hot keys below.
    if (status == 0 && IsExtendedKey(*key, OLM_SCAN_F1) && (c.recording || c.playback))
        OlmStopRecordPlayback();
    // During playback the file's answer replaces the keyboard's, status included.
    if (c.playback) status = PlaybackKey(key);
    if (status == 0) {
        bool dispatched = false;
        DispatchHotKey(*key, &dispatched);
    }
    return status;
}

// Returns the first key that no hot key took; hot keys are served inside the loop. A null key is
// allowed and just waits.
PaxStatus OlmWaitForKeystroke(OLM_KEY* key) {
    OLM_KEY local{};
    if (key == nullptr) key = &local;
    Console& c = TheConsole();
    for (;;) {
        PaxStatus status = OlmMakeStatus(OLM_STATUS_NO_KEYSTROKE);
        // A playback file gives the keys while it lasts; a wait never ends without a key, so
        // once the file is used up the keyboard gives the next one.
        while (c.playback && status != 0) status = PlaybackKey(key);
        if (status != 0) {
            status = OlmReadKey(key);
            // F1 as the stop key goes straight to the caller, neither recorded nor offered to the
            // hot keys.
            if (IsExtendedKey(*key, OLM_SCAN_F1) && (c.recording || c.playback)) {
                OlmStopRecordPlayback();
                return status;
            }
            // Recorded before the dispatch, so hot keys are in the file too and call their
            // callbacks again on playback.
            RecordKey(*key);
        }
        bool dispatched = false;
        DispatchHotKey(*key, &dispatched);
        if (!dispatched) return status;
    }
}

PaxStatus OlmRegisterHotKey(uint8_t keyCode, OLM_HOTKEY_CALLBACK callback, uint32_t argument) {
    Console& c = TheConsole();
    // The entry that already holds the key is replaced, so that a key never has two entries:
    // taking a free entry before it instead would leave the older entry behind, and after
    // OlmUnregisterHotKey the key would still call the old callback.
    OLM_KEY_HANDLER* target = nullptr;
    for (OLM_KEY_HANDLER& h : c.hotKeys) {
        if (keyCode != 0 && h.KeyCode == keyCode) {
            target = &h;
            break;
        }
    }
    // Reached without a target only when the key is new; it then takes the first free entry. With
    // no free entry the call returns OLM_STATUS_OUT_OF_RANGE.
    for (OLM_KEY_HANDLER& h : c.hotKeys) {
        if (target != nullptr) break;
        if (h.KeyCode == 0) target = &h;
    }
    if (target == nullptr) return OlmMakeStatus(OLM_STATUS_OUT_OF_RANGE);
    *target = OLM_KEY_HANDLER{keyCode, callback, argument};
    return 0;
}

// Frees every entry of the key (there is at most one, see OlmRegisterHotKey), so that an
// unregistered key calls nothing.
PaxStatus OlmUnregisterHotKey(uint8_t keyCode) {
    bool found = false;
    for (OLM_KEY_HANDLER& h : TheConsole().hotKeys) {
        // Code 0 is excluded because it would match the free entries and report success.
        if (keyCode != 0 && h.KeyCode == keyCode) {
            h = OLM_KEY_HANDLER{};
            found = true;
        }
    }
    return found ? 0 : OlmMakeStatus(OLM_STATUS_OUT_OF_RANGE);
}

// ---- Record and playback ----------------------------------------------------------------------

// Record and playback share one file: starting either while a file is open is refused, since
// it would lose the open file and leave both flags set on the new one.
PaxStatus OlmStartRecording(const char* path) {
    Console& c = TheConsole();
    if (path == nullptr || c.keyFile != nullptr) return 1;
    // Mode "w" empties a file that already exists.
    c.keyFile = plat::OpenRegularFile(plat::MapPath(path), "w");
    if (c.keyFile == nullptr) return 1;
    // Set only once the file is open, so the flag always implies a file.
    c.recording = true;
    return 0;
}

// The keys are played only through OlmWaitForKeystroke and OlmGetKeystrokeWithHotKeys; OlmReadKey
// and OlmGetKeystroke keep reading the keyboard.
PaxStatus OlmStartPlayback(const char* path) {
    Console& c = TheConsole();
    if (path == nullptr || c.keyFile != nullptr) return 1;
    c.keyFile = plat::OpenRegularFile(plat::MapPath(path), "r");
    if (c.keyFile == nullptr) return 1;
    c.playback = true;
    return 0;
}

// Serves both modes, and returns 0 even when neither is active.
PaxStatus OlmStopRecordPlayback() {
    if (TheConsole().keyFile != nullptr) EndPlayback();
    return 0;
}

uint8_t OlmIsRecording() {
    return TheConsole().recording ? 1 : 0;
}

uint8_t OlmIsPlayingBack() {
    return TheConsole().playback ? 1 : 0;
}
