// The update library's log for a fuzz run: trace lines on, so that every message a reader
// formats from its input is formatted, and written nowhere.
#pragma once

#include <cstdlib>

#include "rsl/rsl_log.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline void QuietRslLog() {
    Require(setenv("RSL_DEBUGLOG", "1", 1) == 0);
    RslDebugClearFlags(RSL_LOG_QUIET | RSL_LOG_APPEND);
    RslDebugSetFlags(RSL_LOG_WRITE);
    Require(RslDebugOpenLog("/dev/null") == RSL_STATUS_SUCCESS);
}

// A text field of a record is terminated inside its array.
template <size_t N>
void RequireTerminated(const char (&text)[N]) {
    bool terminated = false;
    for (size_t i = 0; i < N && !terminated; ++i) terminated = text[i] == '\0';
    Require(terminated);
}

}  // namespace fuzz
