// The state root: one directory is one simulated computer.
//
// It holds machine.json (the hardware), the NVM files of its adapters, the drive tree
// (C/Windows/System32/drivers ...), the registry, the service table, the driver's shared
// state and the root settings. The root is named by the environment variable ROMSMITH_ROOT;
// every host takes --root DIR and sets it before it loads anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The root directory, or an empty string when ROMSMITH_ROOT is not set. Read afresh on every
// call, so a test can point the process at another root.
std::string RootDir();
bool HaveRoot();

// The text to show when something needs the root and none is set.
const char* NoRootMessage();

// The exit status of every program of this port that is given no usable state root, after the
// line that CheckRootDirectory or TakeRootOption gave (the program's name before it). 64 is what
// the programs answer for a command line or a machine they cannot use; no result of the
// system's own programs means it.
constexpr int kUnusableRootExit = 64;

// The state root a program is about to run on, checked before anything is read or written:
// false, with the line to show, when DIR does not exist, is no directory, cannot be read,
// written and entered by this user, holds no machine.json (when requireMachine), or one of its
// state files is damaged (CheckStateFiles). fromVariable: DIR came from ROMSMITH_ROOT (the line
// says so). Every program gives the same line for the same root.
bool CheckRootDirectory(const std::string& dir, bool requireMachine, bool fromVariable,
                        std::string* why);

// For the system's own console programs, which run on the computer itself and take no
// arguments: the computer is DIR of "--root DIR" anywhere on the command line, else
// ROMSMITH_ROOT, as for the hosts; it becomes ROMSMITH_ROOT as an absolute path. False, with the
// reason, when the option has no value, neither names a computer, or the one named is not one
// (CheckRootDirectory, a machine.json required).
bool TakeRootOption(int argc, char** argv, std::string* why);

// The root's state files (settings, service table, registry, driver store, the driver's and the
// network driver's state) as the platform reads them: false, with the reason naming the first
// that is not a regular file or does not read as the JSON object the platform writes. A missing
// one is fine (that state starts afresh). The programs refuse such a root before they run: a
// damaged file is never replaced by defaults, which may grant more than it did.
bool CheckStateFiles(const std::string& root, std::string* why);
// The names of those state files, directly in the root.
std::vector<std::string_view> StateFileNames();
// The registry's journal beside registry.json (platform/win/registry.h), which CheckStateFiles
// also takes only as a regular file that begins as a journal does.
constexpr const char* kRegistryJournalFile = ".registry.journal";
constexpr char kRegistryJournalMagic[8] = {'R', 'S', 'M', 'R', 'E', 'G', 'J', '1'};
// The longest journal the registry reads; a longer one is a damaged registry.
constexpr uint64_t kMaxRegistryJournalBytes = uint64_t{256} << 20;
// The registry's own check of its files, which CheckStateFiles makes after its own where the
// program has a registry (platform/win sets it): false with the line that names the file and
// what of it does not decode.
using RegistryCheck = bool (*)(const std::string& root, std::string* why);
void SetRegistryCheck(RegistryCheck check);

// <root>/<relative> (relative uses '/' separators). Empty when there is no root.
std::string RootFile(std::string_view relative);

// Root settings: a small JSON object in <root>/settings.json. Known keys:
//   "administrator"  bool    the calling user is an administrator (default: effective uid 0);
//                            "deny_only": a filtered token (see win/security.h)
//   "os"             object  the OS version record (see win/osinfo.h)
//   "ui_language"    number  installer UI language id
//   "computer_model" string  WMI computer model
//   "total_physical_memory"  number  bytes of physical memory (default: the host's)
//   "reboot_requests"        number  restarts the system was asked for (written by it)
// Values are returned as their JSON text; absent keys give nullopt.
std::optional<std::string> RootSetting(std::string_view key);
// True when settings.json is there and cannot be taken (not a regular file, not a JSON object):
// RootSetting then answers nothing for every key, and a check whose default grants more than the
// file may have (administrator rights) must refuse instead.
bool RootSettingsDamaged();
// Writes (or with an empty optional removes) one setting, under the root's lock. False without
// root, and for a damaged settings.json (which is left as it is).
bool SetRootSetting(std::string_view key, const std::optional<std::string>& jsonValue);

// Writes a whole file through a temporary file beside it and a rename, so that a reader never
// sees half a file. Callers serialise writers of one file (WithRootLock).
bool WriteFileAtomically(const std::string& path, const std::string& text);

// Maps a Windows path onto the native file system:
//   "C:\Windows\x.sys" or "C:/Windows/x.sys"  -> <root>/C/Windows/x.sys
//   "\Windows\x.sys"                           -> <root>/C/Windows/x.sys (current drive is C)
//   "/home/u/pkg/x.bin" (native absolute)      -> unchanged
//   "pkg\x.bin" (relative)                     -> "pkg/x.bin"
//   "C:\..\..\tmp\x" or "C:\a\..\..\tmp\x"      -> <root>/C/tmp/x
// A drive path's ".." parts are resolved as Windows does (C:\..\ is C:\), so it never leaves the
// drive's directory; native and relative paths keep theirs. Both separators are accepted.
// Components are matched case-insensitively against what exists on disk, as Windows does;
// components that do not exist keep the given spelling.
std::string MapPath(std::string_view windowsPath);

// Runs fn while holding an exclusive advisory lock on <root>/<lockName>. Used for every piece of
// state shared between processes of one root (registry, services, driver state, settings).
// Returns false (without calling fn) when there is no root or the lock cannot be taken.
template <typename Fn>
bool WithRootLock(std::string_view lockName, Fn&& fn);

namespace detail {
int LockRootFile(std::string_view lockName);  // fd or -1
void UnlockRootFile(int fd);
}  // namespace detail

template <typename Fn>
bool WithRootLock(std::string_view lockName, Fn&& fn) {
    int fd = detail::LockRootFile(lockName);
    if (fd < 0) return false;
    struct Unlock {
        int fd;
        ~Unlock() { detail::UnlockRootFile(fd); }
    } unlock{fd};
    fn();
    return true;
}

}  // namespace plat
