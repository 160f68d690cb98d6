// Directory and file-name operations beside files.h: CreateDirectory, MoveFile, MoveFileEx with
// its replacement at the next restart, and SetFileAttributes. Paths are Windows or native paths,
// mapped with plat::MapPath.
//
// A move or deletion delayed until the next restart is recorded where Windows records it, the
// REG_MULTI_SZ value "PendingFileRenameOperations" of
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager: pairs of "\??\<old>" and
// "!\??\<new>" (a replacement of an existing file) or "\??\<new>" or "" (a deletion). The
// simulated computer never restarts, so they stay recorded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/error.h"

namespace win {

constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr uint32_t MOVEFILE_COPY_ALLOWED = 0x2;
constexpr uint32_t MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

constexpr const char* kSessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingFileRenameValue = "PendingFileRenameOperations";

// One level: ERROR_ALREADY_EXISTS when it exists, ERROR_PATH_NOT_FOUND when its parent does not.
bool CreateDirectoryW(const char16_t* path, void* securityAttributes);
// Every missing level of the directory path (the stand-in of the shell's directory helper);
// true when the directory exists afterwards.
bool CreateDirectoryChainW(const char16_t* path);

// Renames a file or directory: ERROR_ALREADY_EXISTS when newPath exists, ERROR_FILE_NOT_FOUND /
// ERROR_PATH_NOT_FOUND when the source or the target's directory is missing. The version
// resource travels with a file.
bool MoveFileW(const char16_t* existingPath, const char16_t* newPath);
// flags MOVEFILE_*: with MOVEFILE_REPLACE_EXISTING an existing file is replaced (a directory:
// ERROR_ACCESS_DENIED); with MOVEFILE_DELAY_UNTIL_REBOOT nothing moves now and the operation is
// only recorded (newPath null: a deletion). Otherwise the source must exist
// (ERROR_FILE_NOT_FOUND).
bool MoveFileExW(const char16_t* existingPath, const char16_t* newPath, uint32_t flags);

// FILE_ATTRIBUTE_READONLY clears the write permissions, any other value (FILE_ATTRIBUTE_NORMAL)
// restores them. ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND for a missing file.
bool SetFileAttributesW(const char16_t* path, uint32_t attributes);

// The recorded operations: (old, new) with the "\??\" and "!" marks removed; new is empty for a
// deletion.
std::vector<std::pair<std::string, std::string>> PendingFileRenameOperations();

}  // namespace win
