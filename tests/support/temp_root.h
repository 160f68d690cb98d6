// Test helpers: a private temporary directory, optionally made the process's state root.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
// A simulated machine made in it is held to the hardware's rules: at the end the running test
// fails when its models recorded a broken rule (model_violations.h) the test did not expect.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    // The test breaks this rule on purpose: the record must name it and may hold it.
    void ExpectViolation(const std::string& text) const { expected_.push_back(text); }

  private:
    std::string path_;
    mutable std::vector<std::string> expected_;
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
