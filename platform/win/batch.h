// The command interpreter that runs batch files, and the commands the system gives it.
//
// The interpreter is the program named by the environment variable "ComSpec" (a native or
// Windows path), or this system's shell /bin/sh when it is not set. The batch file's path is
// passed as the interpreter's one argument, never spliced into a command text, so that no
// character of the path can change what runs.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Runs the batch file and waits for it to end; its standard streams are the caller's. True with
// the interpreter's exit code, false with a Windows-style error code when it could not start.
// A batch file that has not ended after BatchTimeLimitMs() is stopped with everything it
// started (it runs as a process group of its own); the result is then true with *timedOut set
// (when given) and the exit code of a killed process.
bool RunBatchFile(const std::string& path, uint32_t* exitCode, uint32_t* error,
                  bool* timedOut = nullptr);

// How long a batch file may run: the root setting "batch_time_limit_ms" when it is a positive
// number, else ten minutes.
uint32_t BatchTimeLimitMs();

// The run-time library's system(): a command for the command interpreter. Of its commands only
// the built-in "cls" (letters in any case, blanks around it) is known here: it clears the
// console, that is, writes the terminal's clear sequence (cursor home, erase the screen) to the
// standard output when that is a terminal, and answers 0. No command text reaches a shell: any
// other command runs nothing and answers -1.
int RunSystemCommand(const char* command);

}  // namespace plat
