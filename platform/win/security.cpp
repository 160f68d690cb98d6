#include "platform/win/security.h"

#include <unistd.h>

#include <cstring>

#include "platform/win/error.h"
#include "platform/win/root.h"

namespace win {

struct Sid {
    uint8_t revision;
    uint8_t subAuthorityCount;
    SidIdentifierAuthority authority;
    uint32_t subAuthority[8];
};

namespace {

bool Is(const Sid& sid, const SidIdentifierAuthority& authority,
        std::initializer_list<uint32_t> subs) {
    if (std::memcmp(sid.authority.value, authority.value, 6) != 0) return false;
    if (sid.subAuthorityCount != subs.size()) return false;
    size_t i = 0;
    for (uint32_t s : subs)
        if (sid.subAuthority[i++] != s) return false;
    return true;
}

}  // namespace

bool AllocateAndInitializeSid(const SidIdentifierAuthority* authority, uint8_t subAuthorityCount,
                              uint32_t sub0, uint32_t sub1, uint32_t sub2, uint32_t sub3,
                              uint32_t sub4, uint32_t sub5, uint32_t sub6, uint32_t sub7,
                              Sid** sid) {
    if (authority == nullptr || sid == nullptr || subAuthorityCount == 0 || subAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Sid* s = new Sid{};
    s->revision = 1;
    s->subAuthorityCount = subAuthorityCount;
    s->authority = *authority;
    uint32_t subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    for (uint8_t i = 0; i < subAuthorityCount; ++i) s->subAuthority[i] = subs[i];
    *sid = s;
    return true;
}

void* FreeSid(Sid* sid) {
    delete sid;
    return nullptr;
}

bool IsUserAdministrator() {
    if (std::optional<std::string> setting = plat::RootSetting("administrator")) {
        if (*setting == "true") return true;
        if (*setting == "false") return false;
    }
    return ::geteuid() == 0;
}

bool CheckTokenMembership(Handle token, const Sid* sid, bool* isMember) {
    if (sid == nullptr || isMember == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (token != NULL_HANDLE) {
        SetLastError(ERROR_NO_TOKEN);
        return false;
    }
    if (Is(*sid, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS})) {
        *isMember = IsUserAdministrator();
    } else {
        *isMember =
            Is(*sid, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}) ||
            Is(*sid, SECURITY_NT_AUTHORITY, {SECURITY_AUTHENTICATED_USER_RID}) ||
            Is(*sid, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
    }
    return true;
}

}  // namespace win
