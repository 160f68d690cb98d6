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
// also of the built-in Administrators (S-1-5-32-544); of no other group.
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

}  // namespace win
