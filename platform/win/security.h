// Security identifiers and token membership, enough for the administrator check:
//
//   win::Sid* admins = nullptr;
//   win::SidIdentifierAuthority nt = win::SECURITY_NT_AUTHORITY;
//   if (!win::AllocateAndInitializeSid(&nt, 2, win::SECURITY_BUILTIN_DOMAIN_RID,
//                                      win::DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
//       return false;
//   bool member = false;
//   if (!win::CheckTokenMembership(win::NULL_HANDLE, admins, &member)) member = false;
//   win::FreeSid(admins);
//
// The caller is an administrator when the root setting "administrator" (bool) says so, else
// when the effective user id is 0. Every caller is a member of Everyone (S-1-1-0), of the
// built-in Users (S-1-5-32-545) and of the Authenticated Users (S-1-5-11); an administrator
// also of the built-in Administrators (S-1-5-32-544); of no other group. The setting
// "administrator": "deny_only" gives a filtered token, as user account control does: the
// Administrators group is in it for deny only, so the caller is no administrator.
//
// Tokens: the process has one (OpenProcessToken); threads never impersonate, so
// OpenThreadToken fails with ERROR_NO_TOKEN. Its groups (GetTokenInformation, TokenGroups) are
// the ones above, enabled, the Administrators group deny-only in a filtered token. Of the
// privileges only the shutdown privilege ("SeShutdownPrivilege") is known; an administrator's
// token holds it (disabled until AdjustTokenPrivileges enables it), another's does not
// (AdjustTokenPrivileges then succeeds with ERROR_NOT_ALL_ASSIGNED). ExitWindowsEx with the
// privilege enabled records the request in the root instead of restarting anything: the root
// setting "reboot_requests" counts the requests.
#pragma once

#include <cstdint>

#include "platform/win/error.h"
#include "platform/win/handle.h"

namespace win {

struct SidIdentifierAuthority {
    uint8_t value[6];
};

inline constexpr SidIdentifierAuthority SECURITY_NULL_SID_AUTHORITY{{0, 0, 0, 0, 0, 0}};
inline constexpr SidIdentifierAuthority SECURITY_WORLD_SID_AUTHORITY{{0, 0, 0, 0, 0, 1}};
inline constexpr SidIdentifierAuthority SECURITY_NT_AUTHORITY{{0, 0, 0, 0, 0, 5}};

constexpr uint32_t SECURITY_WORLD_RID = 0;
constexpr uint32_t SECURITY_AUTHENTICATED_USER_RID = 11;
constexpr uint32_t SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr uint32_t DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr uint32_t DOMAIN_ALIAS_RID_USERS = 545;

struct Sid;

// 1 to 8 sub-authorities (else ERROR_INVALID_PARAMETER). Free the result with FreeSid.
bool AllocateAndInitializeSid(const SidIdentifierAuthority* authority, uint8_t subAuthorityCount,
                              uint32_t sub0, uint32_t sub1, uint32_t sub2, uint32_t sub3,
                              uint32_t sub4, uint32_t sub5, uint32_t sub6, uint32_t sub7,
                              Sid** sid);
// Returns null, as Windows does.
void* FreeSid(Sid* sid);

// token: NULL_HANDLE, the calling thread's (or process's) token; there are no other tokens here
// (ERROR_NO_TOKEN). ERROR_INVALID_PARAMETER for a null sid or result.
bool CheckTokenMembership(Handle token, const Sid* sid, bool* isMember);

// The same question without building the identifier.
bool IsUserAdministrator();

bool EqualSid(const Sid* a, const Sid* b);

// ---- Tokens, privileges and the restart of the system --------------------------------------

constexpr uint32_t TOKEN_QUERY = 0x0008;
constexpr uint32_t TOKEN_ADJUST_PRIVILEGES = 0x0020;

constexpr uint32_t SE_GROUP_MANDATORY = 0x00000001;
constexpr uint32_t SE_GROUP_ENABLED_BY_DEFAULT = 0x00000002;
constexpr uint32_t SE_GROUP_ENABLED = 0x00000004;
constexpr uint32_t SE_GROUP_USE_FOR_DENY_ONLY = 0x00000010;
constexpr uint32_t SE_PRIVILEGE_ENABLED = 0x00000002;

constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";

constexpr uint32_t EWX_REBOOT = 0x00000002;
constexpr uint32_t EWX_FORCE = 0x00000004;

enum TokenInformationClass : uint32_t { TokenGroups = 2 };

struct SidAndAttributes {
    Sid* sid;
    uint32_t attributes;
};
// The groups of a token; the identifiers follow the array in the caller's buffer.
struct TokenGroupsInfo {
    uint32_t groupCount;
    SidAndAttributes groups[1];
};

struct Luid {
    uint32_t lowPart;
    int32_t highPart;
};
struct LuidAndAttributes {
    Luid luid;
    uint32_t attributes;
};
struct TokenPrivilegesInfo {
    uint32_t privilegeCount;
    LuidAndAttributes privileges[1];
};

// The pseudo handles of the calling thread and process.
Handle GetCurrentThread();
Handle GetCurrentProcess();
bool OpenThreadToken(Handle thread, uint32_t access, bool openAsSelf, Handle* token);
bool OpenProcessToken(Handle process, uint32_t access, Handle* token);
// TokenGroups only (else ERROR_INVALID_PARAMETER); a null or short buffer fails with
// ERROR_INSUFFICIENT_BUFFER and *returnLength the size needed. The token needs TOKEN_QUERY.
bool GetTokenInformation(Handle token, TokenInformationClass infoClass, void* info, uint32_t length,
                         uint32_t* returnLength);
// ERROR_NO_SUCH_PRIVILEGE for a name other than SE_SHUTDOWN_NAME; system must be null.
bool LookupPrivilegeValue(const char* system, const char* name, Luid* luid);
// Enables or disables the privileges given (disableAll: all of them); the token needs
// TOKEN_ADJUST_PRIVILEGES. Succeeds with ERROR_NOT_ALL_ASSIGNED (else ERROR_SUCCESS) when the
// token does not hold one of them. The previous state is not reported (previous must be null).
bool AdjustTokenPrivileges(Handle token, bool disableAll, const TokenPrivilegesInfo* newState,
                           uint32_t bufferLength, TokenPrivilegesInfo* previous,
                           uint32_t* returnLength);
// Records a restart (EWX_REBOOT) of the simulated system. False with ERROR_PRIVILEGE_NOT_HELD
// unless the shutdown privilege is enabled, ERROR_INVALID_PARAMETER for another request,
// ERROR_PATH_NOT_FOUND without a root.
bool ExitWindowsEx(uint32_t flags, uint32_t reason);

}  // namespace win
