// Test helper: the update library's log written to a private file, with the debug level set
// through "RSL_DEBUGLOG" for its lifetime.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "rsl/rsl_log.h"
#include "tests/support/temp_root.h"

namespace rsltest {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Opens the log on a file of its own (append mode, the front end's prefixes, no heading).
class LogCapture {
  public:
    explicit LogCapture(const char* debugLevel = "1") : env_("RSL_DEBUGLOG", debugLevel) {
        RslDebugCloseLog();
        RslDebugClearFlags(RSL_LOG_QUIET | RSL_LOG_WRITE | RSL_LOG_APPEND);
        RslDebugSetFlags(RSL_LOG_APPEND);
        RslDebugSetPrefixes("", "RSL_ERROR:   ", "RSL_WARNING: ", "RSL_INFO:    ");
        status_ = RslDebugOpenLog(path().c_str());
    }
    ~LogCapture() { RslDebugCloseLog(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    RSL_STATUS status() const { return status_; }
    std::string path() const { return dir_.file("rsl.log"); }
    std::string Text() const { return testsupport::ReadFile(path()); }

  private:
    testsupport::TempDir dir_;
    ScopedEnv env_;
    RSL_STATUS status_ = 0;
};

}  // namespace rsltest
