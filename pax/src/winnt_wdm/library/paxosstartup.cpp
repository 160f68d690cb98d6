// Start-up of the library over the operating system: the settings, the operating-system check,
// the "PAX" kernel-driver service and the driver connection.
#include <cstdio>
#include <vector>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxpcislot.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"
#include "pax/src/winnt_wdm/library/paxoslayer.h"
#include "platform/driver/driver.h"
#include "platform/win/batch.h"
#include "platform/win/error.h"
#include "platform/win/fileversion.h"
#include "platform/win/osinfo.h"
#include "platform/win/registry.h"
#include "platform/win/security.h"
#include "platform/win/services.h"
#include "platform/win/sync.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Korvash\\SDK";
constexpr const char* kServiceName = "PAX";
constexpr const char* kServiceDisplayName = "Pax Service ";
constexpr uint32_t kSystemDirectorySize = 260;
constexpr uint32_t kDriverPathSize = 280;

// The driver release this library speaks to: major and minor must match.
constexpr uint16_t kDriverVersion[4] = {1, 3, 2, 7};

// A 32-bit value of the library's registry key, or the default when the key or the value is
// absent or not a 32-bit value.
uint32_t ReadSettingsValue(const char* name, uint32_t defaultValue) {
    win::RegKey key;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, kSettingsKey, 0, win::KEY_READ, &key) !=
        win::ERROR_SUCCESS)
        return defaultValue;
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    uint32_t error =
        win::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size);
    win::RegCloseKey(key);
    if (error != win::ERROR_SUCCESS || type != win::REG_DWORD || size != sizeof value)
        return defaultValue;
    return value;
}

const char* DriverFileFormat(uint32_t kind) {
    switch (kind) {
        case PAX_OS_NT4:
            return "%s\\Drivers\\kzdnt4.sys";
        case PAX_OS_WIN64_IA64:
            return "%s\\Drivers\\kzdw64.sys";
        case PAX_OS_WIN64_X64:
            return "%s\\Drivers\\kzdw64e.sys";
        default:
            return "%s\\Drivers\\kzdw32.sys";
    }
}

const char* DriverLoadMessage(uint32_t kind) {
    switch (kind) {
        case PAX_OS_NT4:
            return "Loading NT4 driver\n";
        case PAX_OS_WIN64_IA64:
            return "Loading Win64 driver\n";
        case PAX_OS_WIN64_X64:
            return "Loading Win64e driver\n";
        default:
            return "Loading Win32 driver\n";
    }
}

// The driver file's path for this kind of system; false when the system directory is unknown
// or the path would not fit.
bool DriverFilePath(uint32_t kind, char* path, uint32_t size, char* systemDirectory) {
    uint32_t length = win::GetSystemDirectory(systemDirectory, kSystemDirectorySize);
    if (length == 0 || length >= kSystemDirectorySize) systemDirectory[0] = '\0';
    int written = std::snprintf(path, size, DriverFileFormat(kind), systemDirectory);
    return written > 0 && static_cast<uint32_t>(written) < size;
}

// The fixed version of a file's version resource; false when it has none or it cannot be read.
enum class VersionRead { kOk, kNoResource, kNoMemory, kUnreadable };
VersionRead ReadFixedFileVersion(const char* path, win::FixedFileInfo* version) {
    uint32_t handle = 0;
    uint32_t size = win::GetFileVersionInfoSize(path, &handle);
    if (size == 0) return VersionRead::kNoResource;
    void* block = PaxAllocateMemory(size, __FILE__, __LINE__);
    if (block == nullptr) return VersionRead::kNoMemory;
    VersionRead result = VersionRead::kUnreadable;
    win::FixedFileInfo* fixed = nullptr;
    uint32_t length = 0;
    if (win::GetFileVersionInfo(path, handle, size, block) &&
        win::VerQueryValue(block, "\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr && length >= sizeof(win::FixedFileInfo)) {
        *version = *fixed;
        result = VersionRead::kOk;
    }
    PaxFreeAllocatedMemory(block, __FILE__, __LINE__);
    return result;
}

// Passes when the driver file is of the major and minor release this library speaks to.
bool CheckDriverFileVersion(const char* path) {
    win::FixedFileInfo version{};
    if (ReadFixedFileVersion(path, &version) != VersionRead::kOk) return false;
    uint32_t major = version.fileVersionMS >> 16;
    uint32_t minor = version.fileVersionMS & 0xFFFF;
    if (major == kDriverVersion[0] && minor == kDriverVersion[1]) return true;
    std::printf(
        "\nDriver Mismatch Error - please reinstall the driver.\nDriver version is "
        "v%d.%d.%d.%d - expected v%d.%d.%d.%d\n",
        static_cast<int>(major), static_cast<int>(minor),
        static_cast<int>(version.fileVersionLS >> 16),
        static_cast<int>(version.fileVersionLS & 0xFFFF), kDriverVersion[0], kDriverVersion[1],
        kDriverVersion[2], kDriverVersion[3]);
    std::fflush(stdout);
    return false;
}

// Stops and deletes the "PAX" service (nothing more when the manager or the service cannot be
// opened); with onlyRunning, only a service that runs.
void StopAndDeletePaxService(bool onlyRunning = false) {
    win::ScHandle manager = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    win::ScHandle service = win::OpenService(manager, kServiceName, win::SERVICE_ALL_ACCESS);
    win::ServiceStatus state{};
    if (service && onlyRunning &&
        (!win::QueryServiceStatus(service, &state) || state.currentState != win::SERVICE_RUNNING)) {
        win::CloseServiceHandle(service);
        service = win::ScHandle{};
    }
    if (service) {
        win::ServiceStatus status{};
        win::ControlService(service, win::SERVICE_CONTROL_STOP, &status);
        win::DeleteService(service);
        win::CloseServiceHandle(service);
    }
    win::CloseServiceHandle(manager);
}

win::ScHandle CreatePaxService(win::ScHandle manager, const char* driverPath) {
    return win::CreateService(manager, kServiceName, kServiceDisplayName, win::SERVICE_ALL_ACCESS,
                              win::SERVICE_KERNEL_DRIVER, win::SERVICE_DEMAND_START,
                              win::SERVICE_ERROR_NORMAL, driverPath, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
}

}  // namespace

PaxDriverSetupTurn::PaxDriverSetupTurn()
    : mutex_(win::CreateMutex(nullptr, true, PAX_DRIVER_SETUP_MUTEX).value) {}

PaxDriverSetupTurn::~PaxDriverSetupTurn() {
    const win::Handle mutex{mutex_};
    if (mutex == win::NULL_HANDLE) return;
    win::ReleaseMutex(mutex);
    win::CloseHandle(mutex);
}

PaxStatus PaxInitializeOs() {
    _PaxClearTimerSlots();
    _PaxClearAdapterTable();
    _PaxSetDriverProcessId(win::GetCurrentProcessId());

    _PaxSetMapToUserSetting(static_cast<uint8_t>(PaxReadMapToUserRegistry() & 0xFF));

    uint32_t mask = 0;
    if (PaxReadDebugMaskFromEnvironment(&mask)) {
        PaxSetDebugMask(mask);
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Debug print enabled by system variable\n");
    }
    uint32_t registryMask = PaxReadDebugPrintRegistry();
    if (registryMask != 0) {
        PaxSetDebugMask(registryMask);
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Debug print enabled by registry parameter\n");
    }

    uint8_t translated = PaxUsesTranslatedResources() ? 1 : 0;
    _PaxSetTranslatedResources(translated);
    PaxPrintDebugMessage(PAX_DEBUG_OS, translated ? "System uses translated resources\n"
                                                  : "System can use raw resources\n");
    _PaxClearImpersonatedDeviceIds();
    _PaxClearPciExpConfigStore();

    if (!OsVersionInfo(nullptr)) return PAX_INCORRECT_OS;
    return PaxOpenDriver();
}

PaxStatus PaxShutdownOs() {
    PaxCloseDriver();
    return PAX_SUCCESS;
}

bool OsVersionInfo(uint32_t* kind) {
    win::OsVersionInfo version{};
    if (!win::GetVersionEx(&version)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Cannot get OS Version. Error code: %d\n",
                             static_cast<int>(win::GetLastError()));
        return false;
    }
    PaxPrintDebugMessage(
        PAX_DEBUG_OS, "OsVersionInfo: %d, Minor: %d, Platform %d, WIN32_NT: %d\n",
        static_cast<int>(version.majorVersion), static_cast<int>(version.minorVersion),
        static_cast<int>(version.platformId), static_cast<int>(win::VER_PLATFORM_WIN32_NT));
    win::SystemInfo system{};
    win::GetSystemInfo(&system);

    uint32_t result = PAX_OS_OTHER;
    if (version.platformId == win::VER_PLATFORM_WIN32_WINDOWS) {
        result = PAX_OS_WIN9X;
    } else if (version.platformId == win::VER_PLATFORM_WIN32_NT) {
        if (version.majorVersion == 4) {
            result = PAX_OS_NT4;
        } else if (version.majorVersion < 5 ||
                   (version.majorVersion == 5 && version.minorVersion == 0)) {
            result = PAX_OS_WIN2000;
        } else if (system.processorArchitecture == win::PROCESSOR_ARCHITECTURE_IA64) {
            result = PAX_OS_WIN64_IA64;
            PaxPrintDebugMessage(PAX_DEBUG_OS, "64 bit Windows Detected\n");
        } else if (system.processorArchitecture == win::PROCESSOR_ARCHITECTURE_AMD64 ||
                   system.processorArchitecture == win::PROCESSOR_ARCHITECTURE_IA32_ON_WIN64) {
            result = PAX_OS_WIN64_X64;
            PaxPrintDebugMessage(PAX_DEBUG_OS, "x86-64 processor on 64-bit Windows Detected\n");
        } else {
            result = PAX_OS_WIN32;
            PaxPrintDebugMessage(PAX_DEBUG_OS, "32 bit Windows Detected\n");
        }
    }
    if (kind != nullptr) *kind = result;
    return result == PAX_OS_WIN2000 || result == PAX_OS_WIN32;
}

PaxStatus PaxOpenDriver() {
    if (!PaxIsUserAdministrator()) return PAX_ACCESS_DENIED;
    PaxDriverSetupTurn turn;
    InstallAndStartService();
    if (!_PaxOpenDriverDevice()) {
        // A running service that no process has open serves nobody: it goes, as the last
        // user's close takes it down, so that a start that fails (a machine the driver refuses)
        // leaves no driver running behind it. One registered but not started stays for the next
        // start.
        if (pdrv::OpenProcessCount() == 0) StopAndDeletePaxService(true);
        return PAX_DRIVER_CONNECTION_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus PaxCloseDriver() {
    if (!_PaxIsDriverOpen()) return PAX_INVALID_DRIVER_HANDLE;
    PaxDriverSetupTurn turn;
    // Another process still uses the driver: it keeps the service. This one lets its
    // connection go all the same, under the turn: a process that leaves the service to the
    // others must count no more, or two that end together would each leave it to the other and
    // nobody would stop it.
    if (_PaxDriverUserCount() > 1) {
        _PaxCloseDriverDevice();
        return PAX_INVALID_DRIVER_HANDLE;
    }
    if (!_PaxCloseDriverDevice()) return PAX_INVALID_DRIVER_HANDLE;
    StopAndDeletePaxService();
    return PAX_SUCCESS;
}

bool InstallAndStartService() {
    PaxPrintDebugMessage(PAX_DEBUG_OS, "InstallAndStartService - Starting the service.\n");
    char systemDirectory[kSystemDirectorySize] = {};
    uint32_t kind = PAX_OS_OTHER;
    OsVersionInfo(&kind);
    char driverPath[kDriverPathSize] = {};
    bool havePath = DriverFilePath(kind, driverPath, sizeof driverPath, systemDirectory);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "System folder is %s\n", systemDirectory);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "%s", DriverLoadMessage(kind));
    PaxPrintDebugMessage(PAX_DEBUG_OS, "%s\n", driverPath);

    if (!havePath || !CheckDriverFileVersion(driverPath)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver not found !!!\n");
        return false;
    }

    win::ScHandle manager = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    win::ScHandle service = CreatePaxService(manager, driverPath);
    if (!service) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "ServiceHandle is NULL - create failed %d\n",
                             static_cast<int>(win::GetLastError()));
        service = win::OpenService(manager, kServiceName, win::SERVICE_ALL_ACCESS);
    }
    if (!service) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "ServiceHandle is still NULL - failing to start driver\n");
        if (manager) win::CloseServiceHandle(manager);
        return false;
    }

    PaxPrintDebugMessage(PAX_DEBUG_OS, "Starting service\n");
    bool started = win::StartService(service, 0, nullptr);
    if (started) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Service is running!\n");
    } else {
        // Start afresh next time: the service is registered again but not started now. When
        // the driver already runs for another process, deleting only marks the service, and
        // the device still opens.
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Service failed to start: %d\n",
                             static_cast<int>(win::GetLastError()));
        win::DeleteService(service);
        win::CloseServiceHandle(service);
        service = CreatePaxService(manager, driverPath);
        if (!service) {
            PaxPrintDebugMessage(PAX_DEBUG_OS, "Couldnt create the service the 2nd time either\n");
            PaxPrintDebugMessage(PAX_DEBUG_OS, "ServiceHandle is NULL - create failed %d\n",
                                 static_cast<int>(win::GetLastError()));
        }
    }
    if (service) win::CloseServiceHandle(service);
    if (manager) win::CloseServiceHandle(manager);
    return started;
}

bool PaxIsUserAdministrator() {
    win::Sid* administrators = nullptr;
    win::SidIdentifierAuthority authority = win::SECURITY_NT_AUTHORITY;
    if (!win::AllocateAndInitializeSid(&authority, 2, win::SECURITY_BUILTIN_DOMAIN_RID,
                                       win::DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &administrators))
        return false;
    bool member = false;
    if (!win::CheckTokenMembership(win::NULL_HANDLE, administrators, &member)) member = false;
    win::FreeSid(administrators);
    return member;
}

PaxStatus _PaxIsUserAdministratorByGroups() {
    win::OsVersionInfo version{};
    if (win::GetVersionEx(&version) && version.platformId == win::VER_PLATFORM_WIN32_WINDOWS)
        return PAX_SUCCESS;  // Windows 9x has no groups to check
    win::Handle token = win::NULL_HANDLE;
    if (!win::OpenThreadToken(win::GetCurrentThread(), win::TOKEN_QUERY, true, &token)) {
        if (win::GetLastError() != win::ERROR_NO_TOKEN ||
            !win::OpenProcessToken(win::GetCurrentProcess(), win::TOKEN_QUERY, &token))
            return PAX_ACCESS_DENIED;
    }
    PaxStatus result = PAX_ACCESS_DENIED;
    uint32_t size = 0;
    win::GetTokenInformation(token, win::TokenGroups, nullptr, 0, &size);
    auto* groups =
        size != 0 ? static_cast<win::TokenGroupsInfo*>(PaxAllocateMemory(size, __FILE__, __LINE__))
                  : nullptr;
    win::Sid* administrators = nullptr;
    win::SidIdentifierAuthority authority = win::SECURITY_NT_AUTHORITY;
    if (groups == nullptr) {
        result = PAX_RESOURCE_ALLOCATION_FAILED;
    } else if (win::GetTokenInformation(token, win::TokenGroups, groups, size, &size) &&
               win::AllocateAndInitializeSid(&authority, 2, win::SECURITY_BUILTIN_DOMAIN_RID,
                                             win::DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                             &administrators)) {
        for (uint32_t i = 0; i < groups->groupCount; ++i) {
            const win::SidAndAttributes& g = groups->groups[i];
            if (win::EqualSid(g.sid, administrators) && (g.attributes & win::SE_GROUP_ENABLED) &&
                !(g.attributes & win::SE_GROUP_USE_FOR_DENY_ONLY)) {
                result = PAX_SUCCESS;
                break;
            }
        }
    }
    if (administrators != nullptr) win::FreeSid(administrators);
    PaxFreeAllocatedMemory(groups, __FILE__, __LINE__);
    win::CloseHandle(token);
    return result;
}

bool _PaxIsNanoServer() {
    win::RegKey key;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels",
                          0, win::KEY_READ, &key) != win::ERROR_SUCCESS)
        return false;
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    uint32_t error =
        win::RegQueryValueEx(key, "NanoServer", &type, reinterpret_cast<uint8_t*>(&value), &size);
    win::RegCloseKey(key);
    return error == win::ERROR_SUCCESS && type == win::REG_DWORD && size == sizeof value &&
           value == 1;
}

PaxStatus PaxRebootSystem() {
    constexpr uint32_t kAccess = win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY;
    win::Handle token = win::NULL_HANDLE;
    if (!win::OpenThreadToken(win::GetCurrentThread(), kAccess, false, &token)) {
        if (win::GetLastError() != win::ERROR_NO_TOKEN ||
            !win::OpenProcessToken(win::GetCurrentProcess(), kAccess, &token))
            return PAX_ACCESS_DENIED;
    }
    win::TokenPrivilegesInfo privileges{};
    privileges.privilegeCount = 1;
    privileges.privileges[0].attributes = win::SE_PRIVILEGE_ENABLED;
    bool enabled =
        win::LookupPrivilegeValue(nullptr, win::SE_SHUTDOWN_NAME, &privileges.privileges[0].luid) &&
        win::AdjustTokenPrivileges(token, false, &privileges, 0, nullptr, nullptr) &&
        win::GetLastError() == win::ERROR_SUCCESS;
    win::CloseHandle(token);
    if (!enabled) return PAX_ACCESS_DENIED;
    return win::ExitWindowsEx(win::EWX_REBOOT | win::EWX_FORCE, 0) ? PAX_SUCCESS
                                                                   : PAX_ACCESS_DENIED;
}

void PaxClearScreen() {
    plat::RunSystemCommand("cls");
}

uint32_t PaxReadMapToUserRegistry() {
    return ReadSettingsValue("MapToUser", 1);
}

uint32_t PaxReadDebugPrintRegistry() {
    return ReadSettingsValue("DebugPrint", 0);
}

PaxStatus PaxGetDriverVersionString(char* buffer) {
    uint32_t kind = PAX_OS_OTHER;
    if (!OsVersionInfo(&kind)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Incorrect OS\n");
        return PAX_INITIALIZATION_FAILED;
    }
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    char systemDirectory[kSystemDirectorySize] = {};
    char driverPath[kDriverPathSize] = {};
    DriverFilePath(kind, driverPath, sizeof driverPath, systemDirectory);
    win::FixedFileInfo version{};
    switch (ReadFixedFileVersion(driverPath, &version)) {
        case VersionRead::kNoResource:
            PaxPrintDebugMessage(PAX_DEBUG_OS, "KZD driver not found\n");
            return PAX_INITIALIZATION_FAILED;
        case VersionRead::kNoMemory:
            PaxPrintDebugMessage(PAX_DEBUG_OS, "Cannot allocate memory\n");
            return PAX_NOT_ENOUGH_SPACE;
        case VersionRead::kUnreadable:
            PaxPrintDebugMessage(PAX_DEBUG_OS, "Cannot get KZD driver info\n");
            return PAX_INITIALIZATION_FAILED;
        case VersionRead::kOk:
            break;
    }
    std::snprintf(buffer, PAX_DRIVER_VERSION_STRING_SIZE, "%d.%d.%d.%d",
                  static_cast<int>(version.fileVersionMS >> 16),
                  static_cast<int>(version.fileVersionMS & 0xFFFF),
                  static_cast<int>(version.fileVersionLS >> 16),
                  static_cast<int>(version.fileVersionLS & 0xFFFF));
    return PAX_SUCCESS;
}
