/*
 * Decides what rights the caller has and what the process's token shows, from the root setting
 * "administrator" and the effective user id. AdministratorsGroup reduces the two to one of three
 * states, and the membership check, the token's group list and the privilege calls take their
 * answer from it, so they agree with one another. A token object carries only the access it was
 * opened with; its groups are worked out when asked for, and the shutdown privilege is one flag
 * for the whole process. A restart needs its calls in order: open the process token with
 * TOKEN_ADJUST_PRIVILEGES, look up the privilege, enable it, then ExitWindowsEx, which adds one to
 * a counter in the root settings.
 */
#include "platform/win/security.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/root.h"
#include "platform/win/error.h"

namespace win {

// Has a fixed size of 1 + 1 + 6 + 8 * 4 = 40 bytes, whatever the count; sub-authorities past
// subAuthorityCount stay zero. Those made by AllocateAndInitializeSid are on the heap and belong
// to FreeSid. Those that GetTokenInformation hands out lie inside the caller's buffer and must not
// be passed to FreeSid.
struct Sid {
    uint8_t revision;
    uint8_t subAuthorityCount;
    SidIdentifierAuthority authority;
    uint32_t subAuthority[8];
};

namespace {

// Matches the complete list of sub-authorities, not a beginning: an identifier with {32, 544} does
// not match {32}. The revision plays no part here, unlike in EqualSid.
bool Is(const Sid& sid, const SidIdentifierAuthority& authority,
        std::initializer_list<uint32_t> subs) {
    if (std::memcmp(sid.authority.value, authority.value, 6) != 0) return false;
    // Comes before the loop, which then reads only sub-authorities that the identifier really has.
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
    // The braces zero the entries past the count; a sub argument past the count is ignored, even
    // when it is not zero.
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
    // Deleting null does nothing, so a null identifier may be passed.
    delete sid;
    return nullptr;
}

namespace {

// The Administrators group of the caller's token: absent, enabled, or for deny only.
enum class AdminGroup { kAbsent, kEnabled, kDenyOnly };

// A settings file that cannot be read, or a setting of no known value, gives no rights: the
// default (the effective user) stands only where the file says nothing.
AdminGroup AdministratorsGroup() {
    if (plat::RootSettingsDamaged()) return AdminGroup::kAbsent;
    if (std::optional<std::string> setting = plat::RootSetting("administrator")) {
        // The setting arrives as JSON text: a boolean is the bare word, a string still has its
        // quotes. The string "true" in quotes is therefore an unknown value and ends as kAbsent.
        if (*setting == "true") return AdminGroup::kEnabled;
        if (*setting == "\"deny_only\"") return AdminGroup::kDenyOnly;
        return AdminGroup::kAbsent;
    }
    return ::geteuid() == 0 ? AdminGroup::kEnabled : AdminGroup::kAbsent;
}

// LookupPrivilegeValue hands out this pair and AdjustTokenPrivileges compares both halves with it,
// so the two must go on using the same constant.
constexpr Luid kShutdownLuid = {19, 0};
// The shutdown privilege of the process's token is enabled.
std::atomic<bool> g_shutdownEnabled{false};

// Remembers the access asked for at opening; GetTokenInformation and AdjustTokenPrivileges test it
// on each call. A token opened without TOKEN_QUERY thus opens normally and fails only when its
// groups are queried.
class Token : public HandleObject {
  public:
    explicit Token(uint32_t access) : access_(access) {}
    uint32_t access() const { return access_; }

  private:
    uint32_t access_;
};

// All bits set, and all but the lowest: -1 and -2 as signed numbers. The open functions compare
// them by value, so they stand for no object and need no closing.
constexpr Handle kCurrentProcess{~uintptr_t{0}};
constexpr Handle kCurrentThread{~uintptr_t{1}};

}  // namespace

bool IsUserAdministrator() {
    return AdministratorsGroup() == AdminGroup::kEnabled;
}

bool EqualSid(const Sid* a, const Sid* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a->revision != b->revision || a->subAuthorityCount != b->subAuthorityCount ||
        std::memcmp(a->authority.value, b->authority.value, 6) != 0)
        return false;
    for (uint8_t i = 0; i < a->subAuthorityCount && i < 8; ++i)
        if (a->subAuthority[i] != b->subAuthority[i]) return false;
    return true;
}

Handle GetCurrentThread() {
    return kCurrentThread;
}

Handle GetCurrentProcess() {
    return kCurrentProcess;
}

bool OpenThreadToken(Handle thread, uint32_t /*access*/, bool /*openAsSelf*/, Handle* token) {
    // A bad argument and the ordinary "no token" answer both return false and leave *token
    // unwritten; only the last error tells them apart. Callers go on to OpenProcessToken after
    // ERROR_NO_TOKEN.
    if (token == nullptr || thread != kCurrentThread) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SetLastError(ERROR_NO_TOKEN);  // no thread impersonates
    return false;
}

bool OpenProcessToken(Handle process, uint32_t access, Handle* token) {
    if (token == nullptr || process != kCurrentProcess) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Handle h = NewHandle(std::make_shared<Token>(access));
    if (h == NULL_HANDLE) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    *token = h;
    return true;
}

bool GetTokenInformation(Handle token, TokenInformationClass infoClass, void* info, uint32_t length,
                         uint32_t* returnLength) {
    std::shared_ptr<Token> t = HandleAs<Token>(token);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (infoClass != TokenGroups || returnLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if ((t->access() & TOKEN_QUERY) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    constexpr uint32_t kEnabled =
        SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    struct Group {
        SidIdentifierAuthority authority;
        uint8_t count;
        uint32_t sub[2];
        uint32_t attributes;
    };
    // The groups every caller has. An identifier with one sub-authority carries a zero in the
    // second place, which its count of 1 leaves out.
    std::vector<Group> groups = {
        {SECURITY_WORLD_SID_AUTHORITY, 1, {SECURITY_WORLD_RID, 0}, kEnabled},
        {SECURITY_NT_AUTHORITY, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}, kEnabled},
        {SECURITY_NT_AUTHORITY, 1, {SECURITY_AUTHENTICATED_USER_RID, 0}, kEnabled},
    };
    AdminGroup admins = AdministratorsGroup();
    if (admins != AdminGroup::kAbsent) {
        groups.push_back({SECURITY_NT_AUTHORITY,
                          2,
                          {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS},
                          admins == AdminGroup::kEnabled ? kEnabled : SE_GROUP_USE_FOR_DENY_ONLY});
    }
    // The buffer holds the group count, the array of entries, then one Sid per group. With 8-byte
    // pointers the array starts at 8 and an entry takes 16 bytes, so three groups need 8 + 48 +
    // 120 = 176 bytes and four need 8 + 64 + 160 = 232.
    const size_t arrayOffset = offsetof(TokenGroupsInfo, groups);
    const size_t sidsOffset = arrayOffset + groups.size() * sizeof(SidAndAttributes);
    const size_t needed = sidsOffset + groups.size() * sizeof(Sid);
    *returnLength = static_cast<uint32_t>(needed);
    if (info == nullptr || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(info);
    auto* out = static_cast<TokenGroupsInfo*>(info);
    out->groupCount = static_cast<uint32_t>(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        Sid* sid = reinterpret_cast<Sid*>(bytes + sidsOffset + i * sizeof(Sid));
        *sid = Sid{};
        sid->revision = 1;
        sid->subAuthorityCount = groups[i].count;
        sid->authority = groups[i].authority;
        sid->subAuthority[0] = groups[i].sub[0];
        sid->subAuthority[1] = groups[i].sub[1];
        auto* entry =
            reinterpret_cast<SidAndAttributes*>(bytes + arrayOffset + i * sizeof(SidAndAttributes));
        // Points into the caller's own buffer: the entries hold only as long as that buffer stays
        // in place, and a copy of it would still refer to the first one.
        entry->sid = sid;
        entry->attributes = groups[i].attributes;
    }
    return true;
}

bool LookupPrivilegeValue(const char* system, const char* name, Luid* luid) {
    if (system != nullptr || name == nullptr || luid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (std::strcmp(name, SE_SHUTDOWN_NAME) != 0) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return false;
    }
    *luid = kShutdownLuid;
    return true;
}

bool AdjustTokenPrivileges(Handle token, bool disableAll, const TokenPrivilegesInfo* newState,
                           uint32_t /*bufferLength*/, TokenPrivilegesInfo* previous,
                           uint32_t* /*returnLength*/) {
    std::shared_ptr<Token> t = HandleAs<Token>(token);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (previous != nullptr || (!disableAll && newState == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if ((t->access() & TOKEN_ADJUST_PRIVILEGES) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (disableAll) {
        g_shutdownEnabled = false;
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    // Asked once before the loop, so all entries of one call are judged alike.
    const bool held = IsUserAdministrator();
    bool allAssigned = true;
    // An entry that cannot be assigned is passed over and the others still take effect. Given the
    // shutdown privilege and an unknown one, an administrator gets the first enabled and the call
    // returns true with ERROR_NOT_ALL_ASSIGNED.
    for (uint32_t i = 0; i < newState->privilegeCount; ++i) {
        const LuidAndAttributes& p = newState->privileges[i];
        if (p.luid.lowPart != kShutdownLuid.lowPart || p.luid.highPart != kShutdownLuid.highPart ||
            !held) {
            allAssigned = false;
            continue;
        }
        g_shutdownEnabled = (p.attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    // Success must set the last error too: the return value is true in both cases, so this is how
    // a caller learns whether everything was assigned.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return true;
}

bool ExitWindowsEx(uint32_t flags, uint32_t /*reason*/) {
    // EWX_FORCE is masked out before the comparison: 2 and 2 | 4 = 6 are accepted, while 4 alone
    // leaves 0 and is refused.
    if ((flags & ~EWX_FORCE) != EWX_REBOOT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The flag alone does not suffice. It stays set once enabled, so the administrator state is
    // asked again at the time of the request.
    if (!g_shutdownEnabled || !IsUserAdministrator()) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return false;
    }
    if (!plat::HaveRoot()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    uint64_t requests = 0;
    // A missing setting, or text that does not begin with a number, counts as 0, so the first
    // request stores 1; "4" becomes "5".
    if (std::optional<std::string> setting = plat::RootSetting("reboot_requests"))
        requests = std::strtoull(setting->c_str(), nullptr, 10);
    if (!plat::SetRootSetting("reboot_requests", std::to_string(requests + 1))) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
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
    // The Administrators group goes through IsUserAdministrator, which is true only for kEnabled:
    // a group present for deny only is reported as no membership, although GetTokenInformation
    // lists it.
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
