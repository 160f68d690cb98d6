// Processes and the process environment, shaped after what the Windows code asks of
// CreateProcess, WaitForSingleObject, GetExitCodeProcess, GetCommandLine and the environment
// functions. (Threads are in threads.h.)
//
// A child is always started from an argument vector and the full path of its program; there is
// no command interpreter and no search order. Windows exit codes are 32-bit while a Linux status
// is 8-bit: when ProcessSpec::exitCodeFileEnv names a variable, the child finds in it the path of
// a file in a private directory (mode 0700) and may write its 32-bit exit code there as decimal
// text ("1026", "-1", "4294967295"); without that file the 8-bit status is the exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Windows-style error codes reported by this layer.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorBadFormat = 11;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorEnvVarNotFound = 203;

// Where the child's standard streams go.
enum class ChildStdio {
    kInherit,  // shares the parent's (an attached console program)
    kNull,     // /dev/null (a detached program without a console)
    kCapture,  // pipes, read by the parent while the child runs (Process::Output/ErrorOutput)
};

struct ProcessSpec {
    std::string program;            // native or Windows path of the executable; never searched
    std::vector<std::string> args;  // argv[0] first; empty: argv[0] is the program path
    std::string cwd;                // empty: the parent's current directory
    std::vector<std::pair<std::string, std::string>> extraEnv;  // added to (or replacing in) ours
    ChildStdio stdio = ChildStdio::kInherit;
    std::string exitCodeFileEnv;  // see the file comment; empty: only the 8-bit status
    std::string consoleTitle;     // given to the child as ROMSMITH_CONSOLE_TITLE when not empty
    // The child leads a process group of its own, so that Terminate() also stops what it
    // started.
    bool ownProcessGroup = false;
};

// The variable through which a child sees the console title its parent chose for it.
constexpr const char* kConsoleTitleEnv = "ROMSMITH_CONSOLE_TITLE";

class Process {
  public:
    Process() = default;
    ~Process();  // a child still running is left running; its pipes and files are closed
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the child. False with a Windows-style error code (kErrorFileNotFound,
    // kErrorAccessDenied, ...) when it could not be started; nothing is left running then.
    bool Start(const ProcessSpec& spec, uint32_t* error);

    // Waits up to timeoutMs (kInfinite: no limit) for the child to end, reading captured output
    // meanwhile. True when it ended; then ExitCode() is valid.
    bool Wait(uint32_t timeoutMs);

    bool Running() const { return pid_ > 0 && !ended_; }
    bool Ended() const { return ended_; }
    uint32_t ExitCode() const { return exitCode_; }
    const std::string& Output() const { return out_; }
    const std::string& ErrorOutput() const { return err_; }
    // The child's own processor time (user and system) and peak resident memory, once it has
    // ended: what it alone used, not the largest of every child so far.
    double CpuSeconds() const { return cpuSeconds_; }
    double PeakMiB() const { return peakMiB_; }

    // A descriptor that becomes readable when the child ends (for waits that combine it with
    // other input); -1 when there is none.
    int WaitDescriptor() const { return pidfd_; }

    // Collects the exit status once the child has ended (after WaitDescriptor() became
    // readable). True when it had ended.
    bool Reap();

    // Stops a child that is still running (SIGKILL, to its whole group when it leads one) and
    // collects it; its exit code is then 128 + 9.
    void Terminate();

  private:
    void ReadPipes(int timeoutMs);
    void Cleanup();

    int pid_ = -1;
    bool group_ = false;
    int pidfd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool ended_ = false;
    uint32_t exitCode_ = 0;
    double cpuSeconds_ = 0;
    double peakMiB_ = 0;
    std::string out_;
    std::string err_;
    std::string privateDir_;
    std::string exitCodeFile_;
};

// The process's command line (GetCommandLineW) as UTF-8. A host that loads a component with a
// command line of its own sets it with SetCommandLine; it lives in the environment
// (ROMSMITH_COMMAND_LINE), so every copy of this layer in the process sees the same text.
// Without it, the real arguments joined with blanks.
std::string GetCommandLine();
void SetCommandLine(const std::string& commandLine);
constexpr const char* kCommandLineEnv = "ROMSMITH_COMMAND_LINE";

// The environment, with Windows semantics: names compare without regard to case, and the
// simulated system provides SystemDrive ("C:") and SystemRoot ("C:\Windows") when the real
// environment does not. nullopt when the variable does not exist.
std::optional<std::string> GetEnvironmentVariable(const std::string& name);
// Replaces each %NAME% by the variable's value; unknown names stay as they are.
std::string ExpandEnvironmentStrings(const std::string& text);

// Full path of the running program (GetModuleFileName of the process).
std::string CurrentProgramPath();

}  // namespace plat
