// Opening the files a program reads or writes the way the command line's files are taken: a
// regular file, or refused by its name. A FIFO, a device or a socket named where a file is
// expected would block the open (a FIFO without its other end) or never end (a device that
// reads without end), so the open neither waits nor follows through with anything but a
// regular file; a file that does not exist yet may be created where the mode creates it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace plat {

// fopen's modes ("r", "rb", "w", "a+b", "wx", ...) on a native path: the stream, or null with
// errno set (EINVAL, and why when given, for something that is not a regular file).
std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* why = nullptr);

// A whole regular file into text.
enum class FileRead {
    kRead,        // read
    kMissing,     // nothing by that name
    kNotRegular,  // a directory, a FIFO, a device or a socket
    kFailed,      // it exists but cannot be read (no permission, an error, longer than limit)
};
// limit: the longest file taken (0: any).
FileRead ReadRegularFile(const std::string& path, std::string* text, size_t limit = 0);

// The rest of an open descriptor's contents, read with plain reads (a failed read is an answer,
// never an exception); the descriptor is closed either way. nullopt when a read fails.
std::optional<std::string> ReadToEndAndClose(int fd);

// Whether an open descriptor takes writes, found without writing anything: a write of no bytes
// changes nothing in a file that takes writes and fails on one that takes none (a file of /proc
// such as /proc/version opens for writing and answers every write with EIO).
bool TakesWrites(int fd);

// Whether the name itself is a symbolic link (dangling or not): what a program keeps in the root
// for a later run is never taken through one, which could lead anywhere.
bool IsSymbolicLink(const std::string& path);

// The sentence a message gives for a file that could not be read: "<path>: not a regular file
// (a FIFO or a device is never read)", "<path> cannot be read: <reason>" or "" for kRead.
std::string FileReadProblem(const std::string& path, FileRead result);

}  // namespace plat
