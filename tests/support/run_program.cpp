/*
 * Starts a program with its two output streams sent to files, waits for it to end and then reads
 * the files back, so a program that writes a lot cannot block on a full pipe. A second function
 * looks a program's name up in a list of directories.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/temp_root.h"

extern char** environ;

namespace testsupport {

ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& scratchDir) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must not change until the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = scratchDir + "/program.out", errPath = scratchDir + "/program.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    ProgramResult r;
    if (!all.empty() &&
        posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        // A program ended by a signal has no exit status and gives -1.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

std::string FindProgram(const std::string& name) {
    std::string dirs = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    if (const char* path = std::getenv("PATH")) dirs = std::string(path) + ":" + dirs;
    std::stringstream ss(dirs);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty entry would mean the current directory; it is skipped.
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace testsupport
