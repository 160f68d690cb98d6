// The service control manager: one service table per state root (<root>/services.json), shared
// by the root's processes under the root lock, as the service database is shared by every
// process of a Windows computer.
//
//   win::ScHandle scm = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
//   win::ScHandle svc = win::CreateService(scm, "PAX", "Pax Service ", win::SERVICE_ALL_ACCESS,
//       win::SERVICE_KERNEL_DRIVER, win::SERVICE_DEMAND_START, win::SERVICE_ERROR_NORMAL,
//       path, nullptr, nullptr, nullptr, nullptr, nullptr);
//   if (!svc) svc = win::OpenService(scm, "PAX", win::SERVICE_ALL_ACCESS);  // it exists
//   win::StartService(svc, 0, nullptr);
//   win::CloseServiceHandle(svc);
//   win::CloseServiceHandle(scm);
//
// States: created stopped; StartService makes it running at once (a kernel driver only when its
// binary file exists: the binary path is a Windows path, "\SystemRoot\..." and "System32\..."
// name places below the Windows directory); a stop control makes it stopped at once. Deleting a
// stopped service removes it; deleting a running one marks it for deletion: it stays (and still
// runs) until it is stopped, and meanwhile creating or starting it answers
// ERROR_SERVICE_MARKED_FOR_DELETE. Handles to a removed service answer the same.
//
// Each service is also written where Windows keeps it, the registry key
// System\CurrentControlSet\Services\<name> (Type, Start, ErrorControl, ImagePath, DisplayName,
// Group, DependOnService, ObjectName; DeleteFlag = 1 while marked for deletion); the key goes
// with the service. As on Windows, the table is what counts: writing that key changes no
// service.
//
// Names compare without regard to case. Opening the manager for more than connecting,
// enumerating and querying the lock needs an administrator (security.h); handles need the
// access rights of each call (ERROR_ACCESS_DENIED). Without a state root OpenSCManager answers
// ERROR_DATABASE_DOES_NOT_EXIST. Failures set the last error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/error.h"

namespace win {

struct ScHandle {
    uintptr_t value = 0;
    friend bool operator==(ScHandle, ScHandle) = default;
    explicit operator bool() const { return value != 0; }
};
struct ScLock {
    uintptr_t value = 0;
    friend bool operator==(ScLock, ScLock) = default;
    explicit operator bool() const { return value != 0; }
};

// Access rights of the manager.
constexpr uint32_t SC_MANAGER_CONNECT = 0x0001;
constexpr uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr uint32_t SC_MANAGER_LOCK = 0x0008;
constexpr uint32_t SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr uint32_t SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0x000F003F;
// Access rights of a service.
constexpr uint32_t SERVICE_QUERY_CONFIG = 0x0001;
constexpr uint32_t SERVICE_CHANGE_CONFIG = 0x0002;
constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
constexpr uint32_t SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr uint32_t SERVICE_START = 0x0010;
constexpr uint32_t SERVICE_STOP = 0x0020;
constexpr uint32_t SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr uint32_t SERVICE_INTERROGATE = 0x0080;
constexpr uint32_t SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr uint32_t SERVICE_DELETE = 0x00010000;  // DELETE
constexpr uint32_t SERVICE_ALL_ACCESS = 0x000F01FF;

// Service types.
constexpr uint32_t SERVICE_KERNEL_DRIVER = 0x01;
constexpr uint32_t SERVICE_FILE_SYSTEM_DRIVER = 0x02;
constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
constexpr uint32_t SERVICE_INTERACTIVE_PROCESS = 0x100;
// Start types.
constexpr uint32_t SERVICE_BOOT_START = 0;
constexpr uint32_t SERVICE_SYSTEM_START = 1;
constexpr uint32_t SERVICE_AUTO_START = 2;
constexpr uint32_t SERVICE_DEMAND_START = 3;
constexpr uint32_t SERVICE_DISABLED = 4;
// Error control.
constexpr uint32_t SERVICE_ERROR_IGNORE = 0;
constexpr uint32_t SERVICE_ERROR_NORMAL = 1;
constexpr uint32_t SERVICE_ERROR_SEVERE = 2;
constexpr uint32_t SERVICE_ERROR_CRITICAL = 3;
// States.
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
// Controls.
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_ACCEPT_STOP = 1;
// Levels of QueryServiceStatusEx.
constexpr uint32_t SC_STATUS_PROCESS_INFO = 0;
// The database names OpenSCManager accepts (null is the active one).
constexpr const char* SERVICES_ACTIVE_DATABASE = "ServicesActive";

struct ServiceStatus {
    uint32_t serviceType;
    uint32_t currentState;
    uint32_t controlsAccepted;
    uint32_t win32ExitCode;
    uint32_t serviceSpecificExitCode;
    uint32_t checkPoint;
    uint32_t waitHint;
};

struct ServiceStatusProcess {
    uint32_t serviceType;
    uint32_t currentState;
    uint32_t controlsAccepted;
    uint32_t win32ExitCode;
    uint32_t serviceSpecificExitCode;
    uint32_t checkPoint;
    uint32_t waitHint;
    uint32_t processId;  // 0: drivers and stopped services run in no process
    uint32_t serviceFlags;
};

// QueryServiceConfig writes this record at the start of the caller's buffer and the texts it
// points to behind it, in the same buffer (a null pointer for a text that is not set;
// dependencies as a list of zero-terminated names ending with an empty one).
struct ServiceConfig {
    uint32_t serviceType;
    uint32_t startType;
    uint32_t errorControl;
    char* binaryPathName;
    char* loadOrderGroup;
    uint32_t tagId;
    char* dependencies;
    char* serviceStartName;
    char* displayName;
};

// QueryServiceLockStatus writes this record and the owner's name behind it.
struct ServiceLockStatus {
    uint32_t isLocked;
    char* lockOwner;
    uint32_t lockDuration;  // seconds
};

// machine: null or empty (the local computer; another one answers ERROR_BAD_NETPATH).
// database: null or SERVICES_ACTIVE_DATABASE.
ScHandle OpenSCManager(const char* machine, const char* database, uint32_t access);
// ERROR_SERVICE_EXISTS when a service of that name exists (ERROR_SERVICE_MARKED_FOR_DELETE
// while it is marked), ERROR_INVALID_NAME for an empty name, ERROR_INVALID_PARAMETER for an
// unknown type, start type or error control or a missing binary path. dependencies: a list of
// zero-terminated names ending with an empty one, or null. tagId and password are not used.
ScHandle CreateService(ScHandle manager, const char* name, const char* displayName, uint32_t access,
                       uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                       const char* binaryPath, const char* loadOrderGroup, uint32_t* tagId,
                       const char* dependencies, const char* serviceStartName,
                       const char* password);
// ERROR_SERVICE_DOES_NOT_EXIST when there is no such service.
ScHandle OpenService(ScHandle manager, const char* name, uint32_t access);
bool CloseServiceHandle(ScHandle handle);

// ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED, ERROR_SERVICE_MARKED_FOR_DELETE, or for
// a driver whose binary file is missing ERROR_FILE_NOT_FOUND. Arguments are not used.
bool StartService(ScHandle service, uint32_t argc, const char** argv);
// SERVICE_CONTROL_STOP (ERROR_SERVICE_NOT_ACTIVE when stopped) or SERVICE_CONTROL_INTERROGATE;
// other controls ERROR_INVALID_SERVICE_CONTROL. status may be null; it receives the state
// after the control, also on ERROR_SERVICE_NOT_ACTIVE.
bool ControlService(ScHandle service, uint32_t control, ServiceStatus* status);
bool DeleteService(ScHandle service);

bool QueryServiceStatus(ScHandle service, ServiceStatus* status);
// level SC_STATUS_PROCESS_INFO; ERROR_INSUFFICIENT_BUFFER when bufferSize is too small
// (*bytesNeeded receives the size).
bool QueryServiceStatusEx(ScHandle service, uint32_t level, uint8_t* buffer, uint32_t bufferSize,
                          uint32_t* bytesNeeded);
// ERROR_INSUFFICIENT_BUFFER when bufferSize is too small; *bytesNeeded receives the size.
bool QueryServiceConfig(ScHandle service, ServiceConfig* config, uint32_t bufferSize,
                        uint32_t* bytesNeeded);

// The database lock (needs SC_MANAGER_LOCK). One holder at a time across the root's processes;
// ERROR_SERVICE_DATABASE_LOCKED while another holds it. A lock whose process has ended is free.
ScLock LockServiceDatabase(ScHandle manager);
bool UnlockServiceDatabase(ScLock lock);
// Needs SC_MANAGER_QUERY_LOCK_STATUS; buffer rules as QueryServiceConfig.
bool QueryServiceLockStatus(ScHandle manager, ServiceLockStatus* status, uint32_t bufferSize,
                            uint32_t* bytesNeeded);

// The native file of a service's binary path: "\??\" is dropped, "\SystemRoot\..." and
// "%SystemRoot%\..." are below the Windows directory, and so is a relative path of a driver
// ("System32\drivers\x.sys"); the result is mapped with plat::MapPath.
std::string ServiceBinaryFile(const char* binaryPath, uint32_t serviceType);

// Wide forms of the calls that take names.
ScHandle OpenSCManagerW(const char16_t* machine, const char16_t* database, uint32_t access);
ScHandle CreateServiceW(ScHandle manager, const char16_t* name, const char16_t* displayName,
                        uint32_t access, uint32_t serviceType, uint32_t startType,
                        uint32_t errorControl, const char16_t* binaryPath,
                        const char16_t* loadOrderGroup, uint32_t* tagId,
                        const char16_t* dependencies, const char16_t* serviceStartName,
                        const char16_t* password);
ScHandle OpenServiceW(ScHandle manager, const char16_t* name, uint32_t access);
bool StartServiceW(ScHandle service, uint32_t argc, const char16_t** argv);

}  // namespace win
