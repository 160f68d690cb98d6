// The update library's log, progress display and package directory.
#include "rsl/rsl_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/process.h"
#include "rsl/rsl_file.h"

namespace {

// Formats messages into fixed buffers and sends them to a file or the standard output; the
// progress display and the package directory share the same g_log. The print routines end in
// WriteLine, which adds prefix and stamp, writes the line, mirrors it into the pax debug print
// and, in quiet mode, steps the spinner. Mode flags, prefixes and heading belong before
// RslDebugOpenLog, which picks the file mode from the flags and prints the heading. Before the
// first successful open there is no stream, and lines are dropped.
constexpr size_t kHeadingSize = 512;
constexpr size_t kPrefixSize = 16;
constexpr uint32_t kSmallestStampRoom = 64;  // a room of this size or less is refused
constexpr size_t kStampSize = 128;           // more than the smallest room RslGetTimeStamp takes

// Counter readings that stamps are measured from; they mean nothing until `started` is set by the
// first stamp.
struct StampReferences {
    bool started;
    uint64_t start;
    uint64_t previous;
};

struct LogState {
    std::FILE* stream;
    uint32_t mode;
    uint32_t level;
    char heading[kHeadingSize];
    char prefixes[3][kPrefixSize];  // error, warning, info
    char archivePath[RSL_MAX_PATH];
    // Two sets, so that stamps on ordinary log lines do not reset the intervals that
    // RslDebugPrintTimed measures.
    StampReferences logStamps;
    StampReferences timedStamps;
    // The cell runs from 0 to 9 and the phase from 0 to 3.
    uint32_t spinnerCell;
    uint32_t spinnerPhase;
    char spinnerFill;
};

// Static storage starts zero-filled: no stream, level 0, and empty prefixes, heading and path.
LogState g_log;

// The size must be at least 1, as size - 1 would wrap at 0. Source and destination must not
// overlap.
void CopyCut(char* destination, size_t size, const char* source) {
    size_t length = std::strlen(source);
    if (length > size - 1) length = size - 1;
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

// Formats into a buffer of `size` bytes; a longer text is cut, never written past the buffer.
void FormatCut(char* buffer, size_t size, const char* format, va_list args) {
    int written = std::vsnprintf(buffer, size, format, args);
    // A cut text is already terminated by vsnprintf; only an error leaves the contents in doubt,
    // so the text is emptied.
    if (written < 0) buffer[0] = '\0';
}

int32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "RSL_DEBUGLOG" as hexadecimal: at most 8 characters, a "0x" prefix skipped when the value is
// at least 3 characters long. An absent variable leaves the level as it was.
RSL_STATUS _RslParseDebugLevel() {
    std::optional<std::string> text = plat::GetEnvironmentVariable("RSL_DEBUGLOG");
    if (!text) return RSL_STATUS_SUCCESS;
    const char* value = text->c_str();
    size_t length = text->size();
    // The prefix counts towards the length, so "80000001" is accepted and "0x80000001" is refused.
    if (length > 8) {
        g_log.level = 0;
        return RSL_STATUS_BAD_ARGUMENT;
    }
    size_t begin = 0;
    if (length >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) begin = 2;
    uint32_t level = 0;
    uint32_t shift = 0;
    // Digits are read from the right, four bits each: "1A" puts A at shift 0 and 1 at shift 4,
    // giving 0x1A. Eight digits end at shift 28, still within 32 bits. An empty value gives level
    // 0.
    for (size_t i = length; i > begin; --i, shift += 4) {
        int32_t digit = HexValue(value[i - 1]);
        if (digit < 0) {
            g_log.level = 0;
            return RSL_STATUS_BAD_ARGUMENT;
        }
        level |= static_cast<uint32_t>(digit) << shift;
    }
    g_log.level = level;
    return RSL_STATUS_SUCCESS;
}

void AppendElapsed(char* buffer, size_t size, const char* tag, uint64_t counts) {
    uint64_t perMs = PaxGetCountsPerMillisecond();
    uint64_t ms = perMs != 0 ? counts / perMs : 0;
    uint64_t hours = ms / 3600000;
    ms %= 3600000;
    uint64_t minutes = ms / 60000;
    ms %= 60000;
    uint64_t seconds = ms / 1000;
    ms %= 1000;
    size_t used = std::strlen(buffer);
    if (used + 1 >= size) return;
    std::snprintf(buffer + used, size - used, "%s%02d.%02d.%02d.%03d: ", tag,
                  static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds),
                  static_cast<int>(ms));
}

// Appends "SD..: " (since the first stamp) and "PD..: " (since the previous one) as asked, within
// the buffer's size; the references move on.
void AppendTimeStamp(uint32_t flags, StampReferences* refs, char* buffer, size_t size) {
    uint64_t now = PaxReadPerformanceCounter();
    // A first or restarted stamp sets both references to now, so both intervals read zero.
    if (!refs->started || (flags & RSL_STAMP_RESTART) != 0) {
        refs->started = true;
        refs->start = now;
        refs->previous = now;
    }
    if ((flags & RSL_STAMP_SINCE_START) != 0) AppendElapsed(buffer, size, "SD", now - refs->start);
    if ((flags & RSL_STAMP_SINCE_PREVIOUS) != 0) {
        AppendElapsed(buffer, size, "PD", now - refs->previous);
    }
    refs->previous = now;
}

// Tells a file this log opened from the standard output, which is never closed here and falls
// silent in quiet mode.
bool IsFileStream() {
    return g_log.stream != nullptr && g_log.stream != stdout;
}

void SpinnerOut(const char* text) {
    std::fputs(text, stdout);
    // Spinner text carries no newline, so buffered output could hold it back without the flush.
    std::fflush(stdout);
}

void WriteLine(uint32_t level, const char* message) {
    char stamp[kStampSize] = "";
    bool levelled = level >= RSL_LEVEL_ERROR && level <= RSL_LEVEL_INFO;
    if (levelled && (g_log.level & RSL_DEBUG_TIME_STAMPS) != 0) {
        // The stamp is taken before it is known whether the line is written, so a dropped line
        // moves the previous reference too.
        RslGetTimeStamp(RSL_STAMP_SINCE_START | RSL_STAMP_SINCE_PREVIOUS, stamp, sizeof(stamp));
    }
    bool quiet = (g_log.mode & RSL_LOG_QUIET) != 0;
    // Quiet mode silences the console but not a log file.
    if ((g_log.stream != nullptr && !quiet) || (quiet && IsFileStream())) {
        // Levels 1 to 3 pick prefixes 0 to 2.
        const char* prefix = levelled ? g_log.prefixes[level - 1] : "";
        std::fprintf(g_log.stream, "%s%s%s", prefix, stamp, message);
        std::fflush(g_log.stream);
        // The mirror gets the message without prefix and stamp, and only for lines that were
        // written.
        PaxPrintDebugMessage(0x1, "RSL: %s", message);
    }
    if (quiet) RslSpinner(false);
}

}  // namespace

// The buffer must already hold terminated text, since the stamps go behind it.
RSL_STATUS RslGetTimeStamp(uint32_t flags, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity <= kSmallestStampRoom) return RSL_STATUS_BAD_ARGUMENT;
    AppendTimeStamp(flags, &g_log.logStamps, buffer, capacity);
    return RSL_STATUS_SUCCESS;
}

// A null argument keeps the text set before. The heading is cut to 511 characters and each prefix
// to 15.
void RslDebugSetPrefixes(const char* heading, const char* errorPrefix, const char* warningPrefix,
                         const char* infoPrefix) {
    if (heading != nullptr) CopyCut(g_log.heading, sizeof(g_log.heading), heading);
    if (errorPrefix != nullptr) CopyCut(g_log.prefixes[0], kPrefixSize, errorPrefix);
    if (warningPrefix != nullptr) CopyCut(g_log.prefixes[1], kPrefixSize, warningPrefix);
    if (infoPrefix != nullptr) CopyCut(g_log.prefixes[2], kPrefixSize, infoPrefix);
}

// Adds to the flags already set. The write and append flags take effect at the next
// RslDebugOpenLog.
void RslDebugSetFlags(uint32_t flags) {
    g_log.mode |= flags;
}

void RslDebugClearFlags(uint32_t flags) {
    g_log.mode &= ~flags;
}

uint32_t RslDebugGetFlags() {
    return g_log.mode;
}

uint32_t RslDebugGetLevel() {
    return g_log.level;
}

// An invalid debug level returns before the stream is touched, so an open log stays open with
// level 0. Each later failure leaves no stream, and lines are dropped until an open succeeds.
RSL_STATUS RslDebugOpenLog(const char* path) {
    if (_RslParseDebugLevel() != RSL_STATUS_SUCCESS) return RSL_STATUS_BAD_ARGUMENT;
    // A file left open by an earlier call is closed before the stream changes.
    if (IsFileStream()) std::fclose(g_log.stream);
    g_log.stream = nullptr;
    if (path == nullptr || path[0] == '\0') {
        g_log.stream = stdout;
        return RSL_STATUS_SUCCESS;
    }
    // With both mode flags the file is opened for writing: the first letter decides.
    const char* mode = nullptr;
    if ((g_log.mode & RSL_LOG_WRITE) != 0)
        mode = "w";
    else if ((g_log.mode & RSL_LOG_APPEND) != 0)
        mode = "a";
    if (mode == nullptr) return RSL_STATUS_GENERAL_ERROR;
    // A regular file only (the open of a FIFO waits for a reader that may never come): the open
    // refuses anything else.
    g_log.stream = RslOpenRegularFile(path, mode);
    if (g_log.stream == nullptr) return RSL_STATUS_LOG_FILE_ERROR;
    // A regular file that takes no writes (one of /proc) would lose every line unseen, the
    // pass reported as logged: it is refused as a log that cannot be opened.
    if (!plat::TakesWrites(fileno(g_log.stream))) {
        std::fclose(g_log.stream);
        g_log.stream = nullptr;
        return RSL_STATUS_LOG_FILE_ERROR;
    }
    // The console case has returned above, so only a file gets the heading.
    if (g_log.heading[0] != '\0') RslDebugPrint(RSL_LEVEL_INFO, "%s", g_log.heading);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS RslDebugCloseLog() {
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    // Closing flushes what is still buffered, so a failure can mean lost lines. The notice goes to
    // the standard output because the log stream can no longer be used.
    if (IsFileStream() && std::fclose(g_log.stream) != 0) {
        std::fputs("Can't close log file\n", stdout);
        status = RSL_STATUS_LOG_FILE_ERROR;
    }
    g_log.stream = nullptr;
    return status;
}

void RslDebugPrint(uint32_t level, const char* format, ...) {
    char message[RSL_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatCut(message, sizeof(message), format, args);
    va_end(args);
    WriteLine(level, message);
}

void RslDebugTrace(const char* format, ...) {
    // Tested before formatting, so a trace that is switched off costs little.
    if ((g_log.level & RSL_DEBUG_TRACE) == 0) return;
    char message[RSL_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatCut(message, sizeof(message), format, args);
    va_end(args);
    // The finished text is passed as an argument, so percent signs in it are not read as a format
    // again.
    RslDebugPrint(RSL_LEVEL_PLAIN, "%s", message);
}

void VpdDebugPrint(const char* format, ...) {
    char message[RSL_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatCut(message, sizeof(message), format, args);
    va_end(args);
    // The prefix takes 5 of the 1023 characters, so a message stays whole up to 1018.
    RslDebugTrace("VPD: %s", message);
}

void RslDebugPrintTimed(uint32_t flags, const char* format, ...) {
    char line[RSL_LOG_LINE_SIZE] = "";
    AppendTimeStamp(flags, &g_log.timedStamps, line, sizeof(line));
    size_t used = std::strlen(line);
    va_list args;
    va_start(args, format);
    // The message gets the room the stamps left. The line then goes out at info level and may gain
    // a prefix and the log's own stamps.
    FormatCut(line + used, sizeof(line) - used, format, args);
    va_end(args);
    RslDebugPrint(RSL_LEVEL_INFO, "%s", line);
}

bool RslDebugIsConsole() {
    return g_log.stream != nullptr && g_log.stream == stdout;
}

// Draws over the same console line by starting with a carriage return. Without a console, quiet
// mode steps the spinner instead and the percentage is not shown.
void RslProgressBar(uint32_t percentage) {
    if (!RslDebugIsConsole()) {
        if ((g_log.mode & RSL_LOG_QUIET) != 0) RslSpinner(false);
        return;
    }
    uint32_t p = percentage > 100 ? 100 : percentage;
    // One bar, 50 cells at 1 to 50, a closing bar at 51 and the terminator.
    char bar[53];
    bar[0] = '|';
    uint32_t run = p / 2;
    // One cell stands for 2 percent. At 40, run is 20: cells 1 to 19 get '=', cell 20 the '>' and
    // the rest dots. At 0 the head still takes cell 1, and at 100 the last cell is '=' with no
    // head.
    for (uint32_t i = 1; i + 1 <= run; ++i) bar[i] = '=';
    uint32_t head = run < 1 ? 1 : run;
    if (head == 50) {
        bar[50] = '=';
    } else {
        bar[head] = '>';
        for (uint32_t i = head + 1; i <= 50; ++i) bar[i] = '.';
    }
    bar[51] = '|';
    bar[52] = '\0';
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%3d", static_cast<int>(p));
    // The label overwrites cells 23 to 28. The clamp to 100 keeps the number at exactly three
    // characters, as in "[ 40%]".
    bar[23] = '[';
    std::memcpy(bar + 24, digits, 3);
    bar[27] = '%';
    bar[28] = ']';
    RslDebugPrint(RSL_LEVEL_PLAIN, "\r%s", bar);
}

void RslProgressEnd() {
    if (RslDebugIsConsole()) RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
}

// The reset draws an empty spinner at once, so later steps have cells to fill.
void RslDebugQuietOn() {
    g_log.mode |= RSL_LOG_QUIET;
    RslSpinner(true);
}

void RslDebugQuietOff() {
    g_log.mode &= ~RSL_LOG_QUIET;
}

void RslSpinner(bool reset) {
    if (reset) {
        // Twelve characters are written and eleven taken back, which leaves the cursor on the
        // first cell.
        SpinnerOut("[..........]\b\b\b\b\b\b\b\b\b\b\b");
        g_log.spinnerCell = 0;
        g_log.spinnerPhase = 0;
        g_log.spinnerFill = '*';
        return;
    }
    // Covers a first step without a reset, when the zero-filled state has no fill character yet.
    if (g_log.spinnerFill == '\0') g_log.spinnerFill = '*';
    g_log.spinnerPhase = (g_log.spinnerPhase + 1) % 4;
    // Every fourth step fills the current cell, which also moves the cursor to the next one. After
    // ten cells, or 40 steps, the cursor goes back to the first and the fill flips, so the next
    // lap clears the cells with dots.
    if (g_log.spinnerPhase == 0) {
        char fill[2] = {g_log.spinnerFill, '\0'};
        SpinnerOut(fill);
        g_log.spinnerCell = (g_log.spinnerCell + 1) % 10;
        if (g_log.spinnerCell == 0) {
            SpinnerOut("\b\b\b\b\b\b\b\b\b\b");
            g_log.spinnerFill = g_log.spinnerFill == '*' ? '.' : '*';
        }
    }
    static const char kPhases[] = "-|+*";
    // The backspace keeps the cursor on the cell, so the next glyph or the fill overwrites this
    // one.
    char step[3] = {kPhases[g_log.spinnerPhase], '\b', '\0'};
    SpinnerOut(step);
}

RSL_STATUS RslOpenCoreDebugLog() {
    // Only the variable's presence counts, not its value; without it nothing is opened and that is
    // a success.
    if (!plat::GetEnvironmentVariable("KZD_DEBUG_LOG")) return RSL_STATUS_SUCCESS;
    static const char kName[] = "romsmith.log";
    if (PaxOpenDebugLogFile(kName) != 0) {
        std::fprintf(stderr, "Can't open debuglog file %s\n", kName);
        return RSL_STATUS_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

// Null keeps the directory set before, while an empty path clears it. A separator is added if
// missing, because RslPrependArchivePath joins names without one.
void RslSetStaticArchivePath(const char* path) {
    if (path == nullptr) return;
    CopyCut(g_log.archivePath, sizeof(g_log.archivePath), path);
    size_t length = std::strlen(g_log.archivePath);
    if (length == 0) return;
    char last = g_log.archivePath[length - 1];
    if (last == '\\' || last == '/') return;
    // At 257 characters the separator lands at index 257 and the terminator at 258, inside the 260
    // bytes.
    if (length <= RSL_MAX_PATH - 3) {
        // A native path keeps its own separator, so that names joined to it name the same place.
        bool native = std::strchr(g_log.archivePath, '/') != nullptr &&
                      std::strchr(g_log.archivePath, '\\') == nullptr;
        g_log.archivePath[length] = native ? '/' : '\\';
        g_log.archivePath[length + 1] = '\0';
    } else {
        RslDebugTrace("StaticArchivePath array size exceeded.\n");
    }
}

const char* RslGetStaticArchivePath() {
    return g_log.archivePath;
}

// Puts the directory in front of the name in place: with "/fw/" set, "a.bin" becomes "/fw/a.bin".
// An empty buffer stays empty, and a result too long for the capacity is cut at its end.
void RslPrependArchivePath(char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0 || buffer[0] == '\0') return;
    // The name is saved first because the directory is written over it.
    char name[RSL_MAX_PATH];
    CopyCut(name, sizeof(name), buffer);
    CopyCut(buffer, capacity, g_log.archivePath);
    size_t used = std::strlen(buffer);
    CopyCut(buffer + used, capacity - used, name);
}

void RslMakeArchivePath(const char* name, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    // No name gives an empty result, not the bare directory.
    if (name == nullptr || name[0] == '\0') {
        buffer[0] = '\0';
        return;
    }
    CopyCut(buffer, capacity, name);
    RslPrependArchivePath(buffer, capacity);
}

// The masks hold each field to its printed width, so the text has 12 characters and fits. Bus 3,
// device 31, function 7 gives "0000:03:1F.7"; bits above a mask are dropped.
RslLocationText RslFormatLocation(uint32_t segment, uint32_t bus, uint32_t device,
                                  uint32_t function) {
    RslLocationText t = {};
    std::snprintf(t.text, sizeof t.text, "%04X:%02X:%02X.%X", segment & 0xFFFFu, bus & 0xFFu,
                  device & 0x1Fu, function & 0x7u);
    return t;
}
