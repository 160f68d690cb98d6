/*
 * Makes and removes the tests' private directories, points ROMSMITH_ROOT at one for an object's
 * lifetime, and reads and writes whole files. The order at the end matters: the variable is
 * restored first, then the violation record is checked, then the directory that holds it goes.
 */
#include "tests/support/temp_root.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/model_violations.h"

namespace testsupport {

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/romsmith-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    CheckModelViolations(path_, expected_);
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TempRoot::TempRoot() {
    if (const char* p = std::getenv("ROMSMITH_ROOT")) {
        previous_ = p;
        hadPrevious_ = true;
    }
    ::setenv("ROMSMITH_ROOT", path().c_str(), 1);
}

TempRoot::~TempRoot() {
    if (hadPrevious_)
        ::setenv("ROMSMITH_ROOT", previous_.c_str(), 1);
    else
        ::unsetenv("ROMSMITH_ROOT");
}

std::string BuildDir() {
    const char* p = std::getenv("ROMSMITH_BUILD_DIR");
    return p && *p ? p : ROMSMITH_TEST_BUILD_DIR;
}

std::string SourceDir() {
    const char* p = std::getenv("ROMSMITH_SOURCE_DIR");
    return p && *p ? p : ROMSMITH_TEST_SOURCE_DIR;
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    // Flushed here so that a write error still in the buffer shows in the result.
    return static_cast<bool>(out.flush());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // A file of a known size in one read into its string (the tests read whole NVM images
    // around every run); then whatever follows, as from a file without a size.
    std::string bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        bytes.resize(static_cast<size_t>(size));
        in.read(bytes.data(), size);
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    // A failed seek or a short read leaves flags that would stop the loop below.
    in.clear();
    char more[65536];
    // The last block is usually short: read fails, but gcount still tells its bytes.
    while (in.read(more, sizeof more) || in.gcount() > 0)
        bytes.append(more, static_cast<size_t>(in.gcount()));
    return bytes;
}

}  // namespace testsupport
