#include "platform/win/batch.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string_view>

#include "platform/win/process.h"
#include "platform/win/root.h"

namespace plat {

bool RunBatchFile(const std::string& path, uint32_t* exitCode, uint32_t* error) {
    uint32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    std::string interpreter = GetEnvironmentVariable("ComSpec").value_or("/bin/sh");
    // A relative path that starts with "-" would read as an option of the interpreter.
    std::string file = MapPath(path);
    if (!file.empty() && file[0] == '-') file = "./" + file;
    ProcessSpec spec;
    spec.program = interpreter;
    spec.args = {interpreter, file};
    Process child;
    if (!child.Start(spec, error)) return false;
    child.Wait(kInfinite);
    if (exitCode != nullptr) *exitCode = child.ExitCode();
    return true;
}

int RunSystemCommand(const char* command) {
    if (command == nullptr) return -1;
    std::string_view text(command);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.size() != 3 || std::tolower(static_cast<unsigned char>(text[0])) != 'c' ||
        std::tolower(static_cast<unsigned char>(text[1])) != 'l' ||
        std::tolower(static_cast<unsigned char>(text[2])) != 's')
        return -1;
    std::fflush(stdout);
    if (::isatty(STDOUT_FILENO)) {
        static const char kClear[] = "\x1b[H\x1b[2J";
        ssize_t ignored = ::write(STDOUT_FILENO, kClear, sizeof kClear - 1);
        (void)ignored;
    }
    return 0;
}

}  // namespace plat
