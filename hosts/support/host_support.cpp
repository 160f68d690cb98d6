#include "hosts/support/host_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace hosts {

bool CheckRoot(const std::string* dir, bool requireMachine, std::string* root, std::string* why) {
    if (dir != nullptr) {
        if (dir->empty()) {
            *why = "--root needs a directory, not an empty name";
            return false;
        }
        *root = *dir;
    } else {
        const char* env = std::getenv("ROMSMITH_ROOT");
        if (env == nullptr || *env == '\0') {
            *why =
                "no simulated computer: set ROMSMITH_ROOT (or pass --root DIR) to a directory "
                "made by 'simctl create'";
            return false;
        }
        *root = env;
    }
    struct stat st {};
    if (::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "the simulated computer " + *root +
               " is not a directory (make one with 'simctl "
               "create DIR --example')";
        return false;
    }
    if (requireMachine &&
        (::stat((*root + "/machine.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        *why = "the simulated computer " + *root +
               " has no machine.json (make one with 'simctl "
               "create DIR --example')";
        return false;
    }
    return true;
}

bool CheckInputFile(const std::string& option, const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    *why = option + " " + path + ": not a regular file";
    return false;
}

bool CheckDirectory(const std::string& option, const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    *why = option + " " + path + ": not a directory";
    return false;
}

namespace {

std::string ReadBack(std::FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

CapturedOutput Captured(const std::function<void()>& fn) {
    std::FILE* files[2] = {std::tmpfile(), std::tmpfile()};
    if (files[0] == nullptr || files[1] == nullptr) {
        for (std::FILE* f : files)
            if (f != nullptr) std::fclose(f);
        fn();
        return {};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    int saved[2] = {::dup(1), ::dup(2)};
    ::dup2(::fileno(files[0]), 1);
    ::dup2(::fileno(files[1]), 2);
    fn();
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
        ::dup2(saved[fd - 1], fd);
        ::close(saved[fd - 1]);
    }
    CapturedOutput captured;
    captured.out = ReadBack(files[0]);
    captured.err = ReadBack(files[1]);
    return captured;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        static const std::string kPrefix = "romsmith: ";
        if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
        if (!line.empty()) lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

}  // namespace hosts
