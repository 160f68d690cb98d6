// Files and devices: CreateFile, DeviceIoControl and the file calls the system makes. Paths are
// Windows paths, mapped onto the state root with plat::MapPath (native paths work as they are).
//
// The device "\\.\PAX" (also "\\.\Global\PAX") is the adapter library's kernel driver: it opens
// only while the service "PAX" exists and runs in the root's service table and the service's
// binary file exists; each handle is then one session of the driver stand-in (pdrv::Open), its
// DeviceIoControl calls go to pdrv::Control, and CloseHandle closes the session. Without a state
// root the open fails with ERROR_PATH_NOT_FOUND and a detail text naming ROMSMITH_ROOT (also
// written once to standard error, so that the reason reaches the user through any program).
// Any other device name answers ERROR_FILE_NOT_FOUND.
#pragma once

#include <cstdint>

#include "platform/driver/control.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"

namespace win {

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t GENERIC_ALL = 0x10000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t FILE_SHARE_DELETE = 4;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

// 100-ns intervals since 1601-01-01 (UTC).
struct FileTime {
    uint32_t lowDateTime;
    uint32_t highDateTime;
};

// Opens a device or a file. access: GENERIC_READ / GENERIC_WRITE (0 for a device: no data
// access asked). share and flags are accepted and not used. INVALID_HANDLE_VALUE on failure.
Handle CreateFile(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                  uint32_t flags);
Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                   uint32_t flags);

// For a driver handle: passes (code, inBuffer, inSize) to the driver, which answers in the
// input block; *bytesReturned (may be null) receives 0. False with ERROR_INVALID_FUNCTION when
// the driver refuses the request, ERROR_INVALID_HANDLE for a handle that is not a device.
// Always inline: a pass sends millions of requests. On the handle the thread used last, when it
// is the driver's, a request reaches the driver without a call, and a delay is answered at once.
namespace detail {
// The same after the thread's kept look-up (handle.h) missed, or for another object.
bool DeviceIoControlLookingUp(Handle device, uint32_t code, void* inBuffer, uint32_t inSize,
                              void* outBuffer, uint32_t outSize, uint32_t* bytesReturned);
// The session of the driver when `device` is the handle the thread used last and a driver's,
// else null. The kept handle is never INVALID_HANDLE_VALUE, so a caller that tests for that may
// test after a miss only.
[[gnu::always_inline]] inline pdrv::Session* KeptDriverSession(Handle device) {
    const LastLookup& last = t_lastLookup;
    return KeptLookupHolds(last, device) ? last.session : nullptr;
}
// The request on such a session; `delay` is pdrv::IsDelay's of the request, asked before the
// look at the handle (control.h tells why).
[[gnu::always_inline]] inline bool DriverControl(pdrv::Session* session, uint32_t code,
                                                 void* inBuffer, uint32_t inSize,
                                                 uint32_t* bytesReturned, bool delay) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    if (pdrv::Control(session, code, inBuffer, inSize, delay)) return true;
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
}
}  // namespace detail
[[gnu::always_inline]] inline bool DeviceIoControl(Handle device, uint32_t code, void* inBuffer,
                                                   uint32_t inSize, void* outBuffer,
                                                   uint32_t outSize, uint32_t* bytesReturned) {
    const bool delay = pdrv::IsDelay(code, inBuffer, inSize);
    if (pdrv::Session* session = detail::KeptDriverSession(device))
        return detail::DriverControl(session, code, inBuffer, inSize, bytesReturned, delay);
    return detail::DeviceIoControlLookingUp(device, code, inBuffer, inSize, outBuffer, outSize,
                                            bytesReturned);
}

bool ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* bytesRead);
bool WriteFile(Handle file, const void* buffer, uint32_t size, uint32_t* bytesWritten);
// Low 32 bits of the size; *high (may be null) the high ones. INVALID_FILE_SIZE on failure.
uint32_t GetFileSize(Handle file, uint32_t* high);
bool GetFileTime(Handle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND (the file is missing),
// ERROR_PATH_NOT_FOUND (its directory is missing) or ERROR_ACCESS_DENIED.
uint32_t GetFileAttributes(const char* path);
uint32_t GetFileAttributesW(const char16_t* path);

// Copies the file and its version resource (a destination's stale side file is removed when
// the source has none). failIfExists: ERROR_FILE_EXISTS when the destination exists.
bool CopyFile(const char* existingPath, const char* newPath, bool failIfExists);
bool CopyFileW(const char16_t* existingPath, const char16_t* newPath, bool failIfExists);
// Deletes the file and its version resource. A directory: ERROR_ACCESS_DENIED.
bool DeleteFile(const char* path);
bool DeleteFileW(const char16_t* path);

}  // namespace win
