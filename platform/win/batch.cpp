#include "platform/win/batch.h"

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

}  // namespace plat
