// The update library's log: levels and prefixes, trace lines, time stamps, the mirror into the
// adapter library's debug print, the progress bar and spinner, and the package directory
// against which the configuration file, images and map files are resolved.
//
// All state is process-wide; the caller makes one export call at a time.
#pragma once

#include <cstdint>

#include "rsl/rsl_status.h"

// Levels of RslDebugPrint; any other value is a plain line (no prefix, no time stamp).
enum : uint32_t {
    RSL_LEVEL_PLAIN = 0,
    RSL_LEVEL_ERROR = 1,
    RSL_LEVEL_WARNING = 2,
    RSL_LEVEL_INFO = 3,
};

// Log mode flags.
enum : uint32_t {
    RSL_LOG_QUIET = 0x1,
    RSL_LOG_WRITE = 0x2,   // open the file with "w"
    RSL_LOG_APPEND = 0x4,  // open the file with "a"
};

// Bits of the debug level read from "RSL_DEBUGLOG".
constexpr uint32_t RSL_DEBUG_TRACE = 0x1;
constexpr uint32_t RSL_DEBUG_TIME_STAMPS = 0x80000000;

// Flags of RslDebugPrintTimed / the time-stamp builder.
enum : uint32_t {
    RSL_STAMP_RESTART = 0x1,
    RSL_STAMP_SINCE_START = 0x2,
    RSL_STAMP_SINCE_PREVIOUS = 0x4,
};

constexpr uint32_t RSL_LOG_LINE_SIZE = 1024;  // a formatted message: 1023 characters at most
constexpr uint32_t RSL_MAX_PATH = 260;        // 259 characters and the terminator

void RslDebugSetPrefixes(const char* heading, const char* errorPrefix, const char* warningPrefix,
                         const char* infoPrefix);
void RslDebugSetFlags(uint32_t flags);
void RslDebugClearFlags(uint32_t flags);
uint32_t RslDebugGetFlags();
uint32_t RslDebugGetLevel();

// Reads the debug level, then opens the log: no or an empty path means the standard output.
// 0, 1 (no mode flag), 7 (cannot open) or 101 (invalid "RSL_DEBUGLOG").
RSL_STATUS RslDebugOpenLog(const char* path);
RSL_STATUS RslDebugCloseLog();

void RslDebugPrint(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A PCI location in the form the hosts print it, hexadecimal ("0000:64:00.0"), for the lines
// of this library that name an adapter beyond the fixed texts (which keep their decimal
// "[00:100:00:00]"): the text is written into `text` and returned.
struct RslLocationText {
    char text[24];
};
RslLocationText RslFormatLocation(uint32_t segment, uint32_t bus, uint32_t device,
                                  uint32_t function);
void RslDebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The VPD library's message routine: its messages become "VPD: " trace lines.
void VpdDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RslDebugPrintTimed(uint32_t flags, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Appends the time stamps that flags RSL_STAMP_SINCE_START and RSL_STAMP_SINCE_PREVIOUS select
// to the text in the buffer (at most capacity - 1 characters in all), measured against the
// references of the log's own stamps: RSL_STAMP_RESTART, or the first stamp of the process,
// sets the start to now, and the previous stamp becomes now. 101, and nothing appended, when
// the capacity is 64 or less.
RSL_STATUS RslGetTimeStamp(uint32_t flags, char* buffer, uint32_t capacity);

bool RslDebugIsConsole();
void RslProgressBar(uint32_t percentage);
void RslProgressEnd();
void RslDebugQuietOn();
void RslDebugQuietOff();
void RslSpinner(bool reset);

RSL_STATUS RslOpenCoreDebugLog();

void RslSetStaticArchivePath(const char* path);
const char* RslGetStaticArchivePath();
void RslPrependArchivePath(char* buffer, uint32_t capacity);
void RslMakeArchivePath(const char* name, char* buffer, uint32_t capacity);

// The trace line every failing step leaves: "unit:function:line: text [0xSTATUS]".
#define RSL_TRACE(unit, text, status)                                          \
    RslDebugTrace("%s:%s:%d: %s [0x%X]\n", (unit), __func__, __LINE__, (text), \
                  static_cast<unsigned>(status))
