// Debugger output (OutputDebugString). Texts go to every DebugOutputCapture alive in the process,
// and to standard error when the environment variable ROMSMITH_DEBUG_OUTPUT is "stderr";
// otherwise nowhere, as on a Windows computer without a debugger.
#pragma once

#include <string>

namespace win {

void OutputDebugString(const char* text);
void OutputDebugStringW(const char16_t* text);

// Collects the debugger output of the process (every thread) while it lives.
class DebugOutputCapture {
  public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::string Text() const;
    void Clear();

    void Append(const std::string& text);  // used by OutputDebugString

  private:
    struct State;
    State* state_;
};

}  // namespace win
