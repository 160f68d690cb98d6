// What the fuzz targets share: a private directory for the run (removed when the process ends),
// the input written to a file in it for readers that take a path, and the check that stops a
// run on a broken promise.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The run's own directory under $TMPDIR (or /tmp). Nothing a target does writes outside it.
inline const std::string& Dir() {
    // Never destroyed, so that the removal at exit still knows the name.
    static const std::string* dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/romsmith-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        auto* name = new std::string(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Dir(), ec);
        });
        return name;
    }();
    return *dir;
}

inline std::string File(const std::string& name) {
    return Dir() + "/" + name;
}

// Replaces the file with the bytes; gives its path. The old file is removed first rather than
// truncated: on some file systems a truncated file is written back at once, which would make
// every run wait for the disk.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = File(name);
    std::remove(path.c_str());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr);
    if (size > 0) Require(std::fwrite(data, 1, size, file) == size);
    Require(std::fclose(file) == 0);
    return path;
}

// Makes the run's directory the process's state root.
inline void UseDirAsRoot() {
    Require(setenv("ROMSMITH_ROOT", Dir().c_str(), 1) == 0);
}

}  // namespace fuzz
