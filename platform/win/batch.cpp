/*
 * Runs a batch file as a child process under a time limit, and handles one console command within
 * the process itself. RunBatchFile starts the interpreter, then waits for as long as
 * BatchTimeLimitMs allows; RunSystemCommand shares no state with either.
 */
#include "platform/win/batch.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/base/json_text.h"
#include "platform/base/root.h"
#include "platform/win/process.h"

namespace plat {

uint32_t BatchTimeLimitMs() {
    constexpr uint32_t kDefault = 10 * 60 * 1000;
    std::optional<std::string> setting = RootSetting("batch_time_limit_ms");
    if (!setting) return kDefault;
    nlohmann::json value = ParseJson(*setting);
    // A setting of 2000 gives two seconds, while 0, -5 and 2.5 all fall back to the default.
    if (!value.is_number_unsigned() || value.get<uint64_t>() == 0 ||
        value.get<uint64_t>() >= kInfinite)
        return kDefault;
    return static_cast<uint32_t>(value.get<uint64_t>());
}

bool RunBatchFile(const std::string& path, uint32_t* exitCode, uint32_t* error, bool* timedOut) {
    uint32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    if (timedOut != nullptr) *timedOut = false;
    std::string interpreter = GetEnvironmentVariable("ComSpec").value_or("/bin/sh");
    // A relative path that starts with "-" would read as an option of the interpreter.
    std::string file = MapPath(path);
    if (!file.empty() && file[0] == '-') file = "./" + file;
    ProcessSpec spec;
    spec.program = interpreter;
    spec.args = {interpreter, file};
    spec.ownProcessGroup = true;
    Process child;
    if (!child.Start(spec, error)) return false;
    // A timeout still falls through to the exit code and returns true, so only timedOut tells the
    // caller that the file was cut short.
    if (!child.Wait(BatchTimeLimitMs())) {
        child.Terminate();
        if (timedOut != nullptr) *timedOut = true;
    }
    if (exitCode != nullptr) *exitCode = child.ExitCode();
    return true;
}

int RunSystemCommand(const char* command) {
    if (command == nullptr) return -1;
    std::string_view text(command);
    // The cast matters because isspace is undefined for a negative char.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // The length must match exactly: " CLS " passes after trimming, "cls x" does not.
    if (text.size() != 3 || std::tolower(static_cast<unsigned char>(text[0])) != 'c' ||
        std::tolower(static_cast<unsigned char>(text[1])) != 'l' ||
        std::tolower(static_cast<unsigned char>(text[2])) != 's')
        return -1;
    // Text still buffered in stdio must go out first, or it would appear after the clear written
    // directly below.
    std::fflush(stdout);
    if (::isatty(STDOUT_FILENO)) {
        static const char kClear[] = "\x1b[H\x1b[2J";
        ssize_t ignored = ::write(STDOUT_FILENO, kClear, sizeof kClear - 1);
        (void)ignored;
    }
    return 0;
}

}  // namespace plat
