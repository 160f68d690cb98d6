// Test helper: runs a program as a user would, with its standard output and error captured.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int status = -1;  // exit status; -1 when it could not be started or did not exit
    std::string out, err;
};

// argv[0] is the program's path. Its output goes through files in `scratchDir`.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& scratchDir);

// The program's path in $PATH or the usual system directories; empty when it is not there.
std::string FindProgram(const std::string& name);

}  // namespace testsupport
