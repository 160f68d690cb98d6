// Test helpers: a private temporary directory, optionally made the process's state root.
#pragma once

#include <string>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// A TempDir that is ROMSMITH_ROOT for its lifetime (the previous value comes back afterwards).
class TempRoot : public TempDir {
public:
    TempRoot();
    ~TempRoot();

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

// Directory of the build tree and of the sources (the environment may override them).
std::string BuildDir();
std::string SourceDir();

// Writes a whole file; returns false on failure.
bool WriteFile(const std::string& path, const std::string& content);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace testsupport
