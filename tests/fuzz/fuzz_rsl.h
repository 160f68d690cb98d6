// The update library's log for a fuzz run: trace lines on, so that every message a reader
// formats from its input is formatted, and written nowhere.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rsl/rsl_log.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline void QuietRslLog() {
    Require(setenv("RSL_DEBUGLOG", "1", 1) == 0);
    RslDebugClearFlags(RSL_LOG_QUIET | RSL_LOG_APPEND);
    RslDebugSetFlags(RSL_LOG_WRITE);
    // The log opens only on a regular file; once open, its descriptor is pointed at the null
    // device so that a long run does not fill the disk.
    const std::string log = File("rsl.log");
    Require(RslDebugOpenLog(log.c_str()) == RSL_STATUS_SUCCESS);
    const int null = open("/dev/null", O_WRONLY);
    Require(null >= 0);
    bool found = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(entry.path(), link_ec) != log) continue;
        Require(dup2(null, std::stoi(entry.path().filename().string())) >= 0);
        found = true;
    }
    Require(found);
    close(null);
}

// A text field of a record is terminated inside its array.
template <size_t N>
void RequireTerminated(const char (&text)[N]) {
    bool terminated = false;
    for (size_t i = 0; i < N && !terminated; ++i) terminated = text[i] == '\0';
    Require(terminated);
}

}  // namespace fuzz
