// The library's entry point and its six exports.
//
// On process attach the kernel driver's file is installed when the system's driver directory
// lacks it (copied from the current directory, its package added to the driver store), then the
// core's operating-system layer starts; either failure makes the load fail, and says why. On
// process detach, which also follows a refused attach, the library removes only what a load
// installed and stops the core's layer.
//
// An installation is recorded for the machine's other processes before its file is copied, so
// that one a load did not finish or remove (its process was killed, or the disk was full) is
// known to the next load as the library's own: that load removes what it left and installs
// afresh, and its detach removes the driver again. A driver file without its version resource is
// no driver either: a load installs over it.
//
// Loaded by other means than the system loader (a plain dlopen, or as a dependency), the entry
// point is called from the library's ELF constructor, while the objects of the library's other
// units may not be constructed yet and no child process should be started; and such a library
// is unloaded, if at all, only when the process ends, after those objects are gone. The attach
// then waits for the first export call, and it installs nothing: it uses the kernel driver when
// the driver file is in place and fails otherwise, so that its detach has nothing to remove.
// When it fails, every export answers as for a failed load.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "platform/win/dllentry.h"
#include "platform/win/error.h"
#include "platform/win/files.h"
#include "platform/win/fileversion.h"
#include "platform/win/process.h"
#include "platform/win/security.h"
#include "platform/win/sync.h"
#include "rsl/romsmithw32.h"
#include "rsl/rsl_front_end.h"
#include "rsl/rsl_status.h"

#define RSL_EXPORT extern "C" __attribute__((visibility("default")))

// Defined by ROMSMITH_DLL_ENTRY below: the entry state of this library.
RSL_EXPORT int romsmith_dll_entry_state(int newState);

namespace {

constexpr int kTrue = 1;
constexpr int kFalse = 0;

const char kDriverFile[] = "kzdw32.sys";
const char kDriverPackage[] = "kzdw32.inf";
const char kDriverStoreTool[] = "pnputil";
constexpr size_t kMaxRootLength = 87;
constexpr uint32_t kNameSize = 1024;
constexpr uint32_t kToolOutputSize = 1024;

// Results of the installation steps.
constexpr uint32_t kDone = 0;
constexpr uint32_t kFailed = 1;
constexpr uint32_t kToolRefused = 102;

// Export results when the library's attach failed (it was loaded by other means than the
// system loader, so the load itself could not fail).
constexpr int32_t kUnavailable = 200;
constexpr int32_t kDebugInfoFailed = 6;

// The machine's record of a driver that a load installed (with the name of its package), and this
// process's use of it; null when it uses none. See RunAttach below.
constexpr char kDriverRecordName[] = "KzdDriverInstalledByLibrary";
win::Handle g_driverUse = win::NULL_HANDLE;

// This load copied the driver file into the driver directory.
uint8_t RslDriverInstalledByLibrary = 0;
// The name under which the driver store published the added package.
char RslPublishedDriverName[kNameSize] = "";

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// The Windows directory ("SystemRoot", or "C:\Windows"); false when it is too long to use.
bool WindowsRoot(std::string* root) {
    *root = plat::GetEnvironmentVariable("SystemRoot").value_or("C:\\Windows");
    return root->size() <= kMaxRootLength;
}

std::string DriverTarget(const std::string& root) {
    return root + "\\System32\\drivers\\" + kDriverFile;
}

// The driver-store tool, started by its full path: never found through a search order, so no
// program of the current directory or the search path can stand in for it.
std::string DriverStoreTool(const std::string& root) {
    return root + "\\System32\\" + kDriverStoreTool + ".exe";
}

std::string CommandText(const plat::ProcessSpec& spec) {
    std::string text = spec.program;
    for (size_t i = 1; i < spec.args.size(); ++i) text += " " + spec.args[i];
    return text;
}

bool FileIsMissing(const char* path) {
    return win::GetFileAttributes(path) == win::INVALID_FILE_ATTRIBUTES &&
           win::GetLastError() == win::ERROR_FILE_NOT_FOUND;
}

bool HasVersion(const char* path) {
    uint32_t ignored = 0;
    return win::GetFileVersionInfoSize(path, &ignored) != 0;
}

// Ends this process's use of the installation record (removing it when no other uses it).
bool EndDriverUse() {
    bool last = false;
    if (g_driverUse != win::NULL_HANDLE) plat::CloseSharedRecord(g_driverUse, &last);
    g_driverUse = win::NULL_HANDLE;
    return last;
}

bool IsNameSeparator(char c) {
    return c == ' ' || c == '\n' || c == '\r';
}

// True when the loader is running the entry point; false when the library's ELF constructor
// does (a plain dlopen).
bool CalledByLoader() {
    return romsmith_dll_entry_state(-1) == win::dllentry::kLoaderOwned;
}

// The attach of a load, run by the entry point (the loader) or by the first export call.
enum class Attach { kNone, kWaiting, kDone, kFailed };
Attach g_attach = Attach::kNone;
bool g_byLoader = true;  // the loader runs the entry point: the attach installs the driver

}  // namespace

uint32_t RslPnpUtilAddDriver(char* name, uint32_t size) {
    std::string root;
    WindowsRoot(&root);
    plat::ProcessSpec spec;
    spec.program = DriverStoreTool(root);
    spec.args = {kDriverStoreTool, "/a", kDriverPackage};
    // The tool's output is read while it runs, so a tool that writes more than a pipe holds
    // cannot block the load.
    spec.stdio = plat::ChildStdio::kCapture;
    std::string command = CommandText(spec);
    plat::Process tool;
    uint32_t error = 0;
    if (!tool.Start(spec, &error)) {
        Print("Cannot execute '%s' [error %d].\n", command.c_str(), static_cast<int>(error));
        return kFailed;
    }
    tool.Wait(plat::kInfinite);
    if (tool.ExitCode() != 0) return kToolRefused;
    std::string output = tool.Output() + tool.ErrorOutput();
    if (output.size() > kToolOutputSize) output.resize(kToolOutputSize);
    if (output.empty()) {
        Print("Cannot read 'pnputil' output. [%d, %d]\n", 1, 0);
        return kFailed;
    }
    static const char kPhrase[] = "Published name :";
    size_t at = output.find(kPhrase);
    if (at == std::string::npos) return kToolRefused;
    size_t begin = at + sizeof(kPhrase) - 1;
    while (begin < output.size() && IsNameSeparator(output[begin])) ++begin;
    size_t end = begin;
    while (end < output.size() && !IsNameSeparator(output[end])) ++end;
    if (end == begin || name == nullptr || size == 0) return kToolRefused;
    size_t length = end - begin < size - 1 ? end - begin : size - 1;
    std::memcpy(name, output.data() + begin, length);
    name[length] = '\0';
    return kDone;
}

uint32_t RslPnpUtilDeleteDriver(const char* name) {
    std::string root;
    WindowsRoot(&root);
    plat::ProcessSpec spec;
    spec.program = DriverStoreTool(root);
    spec.args = {kDriverStoreTool, "/f", "/d", name != nullptr ? name : ""};
    spec.stdio = plat::ChildStdio::kNull;
    std::string command = CommandText(spec);
    plat::Process tool;
    uint32_t error = 0;
    if (!tool.Start(spec, &error)) {
        Print("Cannot execute '%s' [error %d].\n", command.c_str(), static_cast<int>(error));
        return kFailed;
    }
    tool.Wait(plat::kInfinite);
    if (tool.ExitCode() != 0) {
        Print("'%s' failed [error %d].\n", command.c_str(), static_cast<int>(tool.ExitCode()));
        return kFailed;
    }
    return kDone;
}

namespace {

// A record of an installation that no process uses: the load that made it ended without
// removing it (it was killed, even while it copied the file) and no other load took it over.
// Its file may be cut short or lack its version, and no process uses it: it goes, with its
// package when the record names one, so that this load installs afresh. Only for the loader's
// attach of an administrator, which may install.
void RecoverUnfinishedInstallation(const std::string& target) {
    if (!g_byLoader || g_driverUse != win::NULL_HANDLE) return;
    std::string published;
    win::Handle left = plat::OpenSharedRecord(kDriverRecordName, &published);
    if (left == win::NULL_HANDLE) return;
    bool unused = false;
    plat::CloseSharedRecord(left, &unused);
    if (!unused) return;
    if (!FileIsMissing(target.c_str()) && !win::DeleteFile(target.c_str()))
        Print("Cannot uninstall KZD driver [%lu]\n",
              static_cast<unsigned long>(win::GetLastError()));
    if (!published.empty()) RslPnpUtilDeleteDriver(published.c_str());
}

// Whether the driver file is to be installed: when it is missing; and for the loader's attach
// also when it is what an unfinished installation left, or a file without its version resource,
// which is no driver that could start (a load installs over it).
bool NeedsInstalling(const std::string& target) {
    RecoverUnfinishedInstallation(target);
    if (FileIsMissing(target.c_str())) return true;
    return g_byLoader && !HasVersion(target.c_str());
}

}  // namespace

uint32_t RslInstallDriver(uint8_t* installed) {
    *installed = 0;
    RslPublishedDriverName[0] = '\0';
    win::Sid* administrators = nullptr;
    win::SidIdentifierAuthority nt = win::SECURITY_NT_AUTHORITY;
    if (!win::AllocateAndInitializeSid(&nt, 2, win::SECURITY_BUILTIN_DOMAIN_RID,
                                       win::DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &administrators)) {
        return kFailed;
    }
    uint32_t result = kDone;
    bool member = false;
    std::string root;
    if (!win::CheckTokenMembership(win::NULL_HANDLE, administrators, &member)) {
        result = kFailed;
    } else if (!member) {
        Print("Administrator privileges are needed to run application.\n");
        result = kFailed;
    } else if (!WindowsRoot(&root)) {
        result = kFailed;
    } else if (std::string target = DriverTarget(root); NeedsInstalling(target)) {
        if (!g_byLoader) {
            Print("Cannot find KZD driver [%s]\n", target.c_str());
            result = kFailed;
        } else if (FileIsMissing(kDriverFile)) {
            Print("Cannot find KZD driver [%s]\n", kDriverFile);
            result = kFailed;
        } else {
            // Recorded before the copy: a process that ends during the installation leaves the
            // record behind, by which the next load knows the file for an unfinished one.
            g_driverUse = plat::CreateSharedRecord(kDriverRecordName, "");
            if (!win::CopyFile(kDriverFile, target.c_str(), false)) {
                Print("Cannot copy KZD driver [%s]\n", target.c_str());
                // What part of the file was written goes again (a full disk, a size limit).
                win::DeleteFile(target.c_str());
                EndDriverUse();
                result = kFailed;
            } else {
                uint32_t added = RslPnpUtilAddDriver(RslPublishedDriverName, kNameSize);
                if (added == kDone || added == kToolRefused) {
                    *installed = 1;
                    if (g_driverUse != win::NULL_HANDLE)
                        plat::RewriteSharedRecord(g_driverUse, RslPublishedDriverName);
                } else {
                    // The load fails: the copy goes again, so that a failed load leaves the
                    // driver directory as it found it and a later load installs afresh.
                    win::DeleteFile(target.c_str());
                    EndDriverUse();
                    result = added;
                }
            }
        }
    }
    win::FreeSid(administrators);
    return result;
}

uint32_t RslUninstallDriver() {
    std::string root;
    if (!WindowsRoot(&root)) return kFailed;
    std::string target = DriverTarget(root);
    if (FileIsMissing(target.c_str())) return kDone;
    uint32_t result = kDone;
    if (!win::DeleteFile(target.c_str())) {
        Print("Cannot uninstall KZD driver [%lu]\n",
              static_cast<unsigned long>(win::GetLastError()));
        result = kFailed;
    }
    if (RslPublishedDriverName[0] != '\0') {
        uint32_t removed = RslPnpUtilDeleteDriver(RslPublishedDriverName);
        if (removed != kDone) {
            Print("Cannot remove published KZD driver [%#X]\n", removed);
            result = kFailed;
        }
        RslPublishedDriverName[0] = '\0';
    }
    return result;
}

namespace {

// Several processes of one machine load the library at once (two update programs, a script in a
// loop). Their attaches and detaches take turns under one machine-wide mutex (the core's driver
// set-up mutex, under which every program also starts and stops the driver service), so that
// none finds the driver half installed or half removed. A driver file that a load installed is
// recorded for all of them (with the name of its package), every process attached to it counts
// as its user, and the last user to detach removes it, whichever load installed it.
using DriverInstallationTurn = PaxDriverSetupTurn;

// Why the core's layer did not start, for the user: the load fails with it.
void SayWhyTheDriverDidNotStart(PaxStatus status) {
    std::string root;
    std::string target = WindowsRoot(&root) ? DriverTarget(root) : std::string();
    if (status == PAX_DRIVER_CONNECTION_FAILED && !target.empty() &&
        !FileIsMissing(target.c_str()) && !HasVersion(target.c_str())) {
        Print(
            "Cannot start KZD driver [%s]: the file has no version resource; install the "
            "driver again\n",
            target.c_str());
        return;
    }
    // Other reasons the platform has said where it found them (a machine description it
    // refuses), or the core (a driver of another version).
    Print("Cannot start KZD driver: %s [0x%X]\n", _PaxStatusText(status),
          static_cast<unsigned>(status));
}

bool RunAttach() {
    DriverInstallationTurn turn;
    if (RslInstallDriver(&RslDriverInstalledByLibrary) != kDone) return false;
    if (RslDriverInstalledByLibrary == 0 && g_driverUse == win::NULL_HANDLE) {
        // Installed by another load that may end before this one: used, and removed by the last.
        std::string published;
        g_driverUse = plat::OpenSharedRecord(kDriverRecordName, &published);
        if (g_driverUse != win::NULL_HANDLE) {
            std::snprintf(RslPublishedDriverName, kNameSize, "%s", published.c_str());
        }
    }
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) SayWhyTheDriverDidNotStart(status);
    return status == PAX_SUCCESS;
}

void Detach() {
    // An attach of the loader is undone whether it succeeded or was refused (the loader detaches
    // a refused attach before it unloads): a refused attach may have installed the driver.
    // Otherwise the process is ending, and its driver connection ends with it.
    if (g_byLoader && (g_attach == Attach::kDone || g_attach == Attach::kFailed)) {
        DriverInstallationTurn turn;
        // The driver goes with the last user of a driver that a load installed; a load whose
        // record could not be written knows only of itself. The record goes only after the
        // driver, so that a process that ends between the two leaves the record to the next
        // load, which then finishes the removal.
        const bool recorded = g_driverUse != win::NULL_HANDLE;
        const bool last =
            recorded ? plat::IsOnlySharedRecordUse(g_driverUse) : RslDriverInstalledByLibrary == 1;
        if (last) {
            RslUninstallDriver();
            if (recorded) plat::RewriteSharedRecord(g_driverUse, "");  // its package is gone
        }
        EndDriverUse();
        RslDriverInstalledByLibrary = 0;
        RslPublishedDriverName[0] = '\0';
        PaxShutdownOs();
    }
    g_attach = Attach::kNone;
}

// Every export asks first: false when the library cannot be used.
bool Attached() {
    if (win::DllAttachFailed()) return false;
    if (g_attach == Attach::kWaiting) {
        g_byLoader = false;
        g_attach = RunAttach() ? Attach::kDone : Attach::kFailed;
    }
    return g_attach == Attach::kDone;
}

}  // namespace

RSL_EXPORT int DllMain(void* /*module*/, unsigned reason, void* /*reserved*/) {
    switch (reason) {
        case win::DLL_PROCESS_ATTACH:
            if (!CalledByLoader()) {
                g_attach = Attach::kWaiting;
                return kTrue;
            }
            g_byLoader = true;
            g_attach = RunAttach() ? Attach::kDone : Attach::kFailed;
            return g_attach == Attach::kDone ? kTrue : kFalse;
        case win::DLL_PROCESS_DETACH:
            Detach();
            return kTrue;
        default:
            return kTrue;
    }
}

ROMSMITH_DLL_ENTRY(DllMain)

// ---- Exports -----------------------------------------------------------------------------------

RSL_EXPORT int32_t oem_do_discovery_with_files(const char16_t* discovery_file,
                                               const char16_t* file_path) {
    if (!Attached()) return kUnavailable;
    return RslDoDiscoveryWithFiles(discovery_file, file_path);
}

RSL_EXPORT int32_t oem_do_full_flash_PCI(const char16_t* firmware_file, uint8_t force,
                                         int32_t segment, int32_t bus, int32_t device,
                                         int32_t function) {
    if (!Attached()) return kUnavailable;
    return RslDoFullFlashPci(firmware_file, force, segment, bus, device, function);
}

RSL_EXPORT int32_t oem_do_flash_with_file(const char16_t* discovery_file,
                                          const char16_t* firmware_file_path) {
    if (!Attached()) return kUnavailable;
    return RslDoFlashWithFile(discovery_file, firmware_file_path);
}

RSL_EXPORT int32_t oem_get_adapter_info(RSL_ADAPTER_INFO* records, int32_t* count,
                                        const char16_t* firmware_file_path) {
    if (!Attached()) return kUnavailable;
    return RslGetAdapterInfo(records, count, firmware_file_path);
}

RSL_EXPORT const char16_t* oem_text_for_error_code(int32_t code) {
    if (!Attached()) return nullptr;
    return RslTextForErrorCode(code);
}

RSL_EXPORT int32_t oem_get_debug_info(const char16_t* log_file) {
    if (!Attached()) return kDebugInfoFailed;
    return RslGetDebugInfo(log_file);
}
