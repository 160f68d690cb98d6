/*
 * Checks the `win` layer's versions of Windows system calls through their results, out parameters
 * and last error codes. Tests that depend on machine state hold a TempRoot, write settings or
 * whole state files into it, and then expect the next call to see the new content within the same
 * process. Since GetLastError tells only of the latest failure, it is read straight after the call
 * it belongs to. Several tests also change environment variables of the process, so they clear
 * them again before they end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/root.h"
#include "platform/sim/clock.h"
#include "platform/win/debugout.h"
#include "platform/win/environment.h"
#include "platform/win/error.h"
#include "platform/win/osinfo.h"
#include "platform/win/registry.h"
#include "platform/win/security.h"
#include "platform/win/services.h"
#include "platform/win/threads.h"
#include "platform/win/timing.h"
#include "tests/support/temp_root.h"

using namespace win;

TEST(DebugOutput, CapturedFromEveryThreadAndOtherwiseDropped) {
    ::unsetenv("ROMSMITH_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    OutputDebugString("before\n");
    {
        // The inner block bounds the capture's life: "before" and "after" are printed outside it
        // and must not show up in its text.
        DebugOutputCapture capture;
        OutputDebugString("Debug print enabled by system variable\n");
        // Joining before the text is read makes it complete and fixes the order of the two lines.
        // The wide string comes out as narrow text.
        std::thread([] { OutputDebugStringW(u"from a thread\n"); }).join();
        EXPECT_EQ(capture.Text(), "Debug print enabled by system variable\nfrom a thread\n");
    }
    OutputDebugString("after\n");
    // An empty stderr shows two things: output without a capture is dropped, and captured output
    // is not echoed as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ::setenv("ROMSMITH_DEBUG_OUTPUT", "stderr", 1);
    // The variable works although earlier calls ran with it unset, so its value must not be fixed
    // at first use.
    testing::internal::CaptureStderr();
    OutputDebugString("to stderr\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
    ::unsetenv("ROMSMITH_DEBUG_OUTPUT");
}

TEST(OsVersion, TheRootSettingDescribesTheSystem) {
    testsupport::TempRoot root;
    OsVersionInfo v{};
    // No "os" setting has been written by this test yet, so these are the values the layer falls
    // back on: version 5.2, a server.
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.platformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(v.majorVersion, 5u);
    EXPECT_EQ(v.minorVersion, 2u);
    EXPECT_EQ(v.productType, VER_NT_SERVER);
    SystemInfo si{};
    GetSystemInfo(&si);
    EXPECT_EQ(si.processorArchitecture, PROCESSOR_ARCHITECTURE_KORVASH);

    // The value is passed as JSON text. The calls below must pick it up at once, although the
    // version was already read above.
    ASSERT_TRUE(plat::SetRootSetting(
        "os", R"({"major": 6, "minor": 0, "service_pack": 0, "edition": 13, "server_r2": true,
                 "processor_architecture": 0, "native_processor_architecture": 9,
                 "processor_count": 4, "suite_mask": 16})"));
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.majorVersion, 6u);
    // Service pack 0 gives an empty string, not a text with a zero in it.
    EXPECT_STREQ(v.csdVersion, "");
    // The two architecture settings differ on purpose (0 and 9), so reading the wrong one here
    // would not give AMD64.
    GetNativeSystemInfo(&si);
    EXPECT_EQ(si.processorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(si.numberOfProcessors, 4u);
    uint32_t product = 0;
    // The product type comes from "edition": 13 is the standard server core edition.
    ASSERT_TRUE(GetProductInfo(6, 0, 0, 0, &product));
    EXPECT_EQ(product, PRODUCT_STANDARD_SERVER_CORE);
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);

    // The terminal-services suite test the installer makes.
    OsVersionInfo want{};
    // VER_AND asks that the wanted suite bits be present in the system's mask. The setting's 16 is
    // the terminal bit, so this passes; the datacenter bit below is not in 16, so that one fails.
    want.suiteMask = VER_SUITE_TERMINAL;
    EXPECT_TRUE(
        VerifyVersionInfo(&want, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)));
    want.suiteMask = VER_SUITE_DATACENTER;
    EXPECT_FALSE(
        VerifyVersionInfo(&want, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)));
    EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
    // The suite mask still holds the datacenter bit, which does no harm because the next check
    // names only the version fields.
    want.majorVersion = 5, want.minorVersion = 1;
    // The mask is built up by feeding one call's result to the next, one field at a time. The
    // major version is compared first and the minor only counts on a tie, so 6.0 passes against
    // 5.1 although 0 is less than 1.
    uint64_t atLeast =
        VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL),
                            VER_MINORVERSION, VER_GREATER_EQUAL);
    EXPECT_TRUE(VerifyVersionInfo(&want, VER_MAJORVERSION | VER_MINORVERSION, atLeast))
        << "6.0 >= 5.1";

    // The processor count, as the core sums it from the processor-core entries.
    uint32_t length = 0;
    // The call without a buffer fails by design and leaves the needed size in `length`, in bytes,
    // hence the division below.
    EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<LogicalProcessorInformation> entries(length / sizeof(LogicalProcessorInformation));
    ASSERT_TRUE(GetLogicalProcessorInformation(entries.data(), &length));
    // A core's mask has one bit per logical processor, so the bits of the core entries add up to
    // the processor count. Entries of other kinds cover the same processors and would count them
    // twice.
    int cores = 0;
    for (const auto& e : entries)
        if (e.relationship == RelationProcessorCore) cores += __builtin_popcountll(e.processorMask);
    EXPECT_EQ(cores, 4);

    // The text is valid JSON, so it is stored; the wrong type only shows when the version is read,
    // which then fails instead of using a default.
    ASSERT_TRUE(plat::SetRootSetting("os", R"({"major": "six"})"));
    EXPECT_FALSE(GetVersionEx(&v));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST(Directories, FromSystemRootWithTheWindowsBufferRules) {
    ::unsetenv("SystemRoot");
    char buffer[64];
    // On success the length excludes the terminator: "C:\Windows\System32" has 19 characters.
    EXPECT_EQ(GetSystemDirectory(buffer, sizeof buffer), 19u);
    EXPECT_STREQ(buffer, "C:\\Windows\\System32");
    // Nineteen bytes leave no place for the terminator, so the result is the needed 20. A caller
    // detects this by a result larger than the size it passed.
    EXPECT_EQ(GetSystemDirectory(buffer, 19), 20u) << "too small: the size with the terminator";
    ::setenv("SystemRoot", "D:\\WINNT", 1);
    EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "D:\\WINNT");
    ::unsetenv("SystemRoot");
}

TEST(Environment, GetAndSetWithTheWindowsBufferRules) {
    ASSERT_TRUE(SetEnvironmentVariable("PKGHOST_VERSION", "2.1"));
    char buffer[8];
    // The name is found in lower case too, as Windows ignores case in variable names.
    EXPECT_EQ(GetEnvironmentVariable("pkghost_version", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "2.1");
    // "2.1" alone would fill the three bytes, so the answer is 4, the size with its terminator.
    EXPECT_EQ(GetEnvironmentVariable("PKGHOST_VERSION", buffer, 3), 4u);
    char16_t wide[8];
    // The wide form counts its buffer in characters, not bytes.
    EXPECT_EQ(GetEnvironmentVariableW(u"PKGHOST_VERSION", wide, 8), 3u);
    EXPECT_EQ(std::u16string(wide), u"2.1");
    // A null value removes the variable; the zero result below is then explained by the last
    // error.
    ASSERT_TRUE(SetEnvironmentVariable("PKGHOST_VERSION", nullptr));
    EXPECT_EQ(GetEnvironmentVariable("PKGHOST_VERSION", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    // An equals sign ends the name in an environment entry, so it cannot be part of one.
    EXPECT_FALSE(SetEnvironmentVariable("A=B", "x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Time, SleepMovesTheVirtualClock) {
    int64_t frequency = 0, before = 0, after = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    uint64_t ticks = GetTickCount64();
    Sleep(5000);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // The frequency is in counts per second, so 5000 ms is five times its value. Both clocks are
    // compared by difference and with "at least", as they may advance by more than the sleep.
    EXPECT_GE(after - before, 5 * frequency);
    EXPECT_GE(GetTickCount64() - ticks, 5000u);
}

TEST(Threads, HandlesAreSignalledWhenTheThreadEnds) {
    // Static, so the lambda can use it without a capture and still convert to a plain function
    // pointer. It also outlives the test body should an assertion return while the thread runs.
    static std::atomic<bool> release{false};
    // The initializer runs once per process; without this a repeated run would find the flag
    // already set and the thread would end too early.
    release = false;
    uint32_t id = 0;
    static uint32_t seven = 7;
    Handle t = CreateThread(
        [](void* p) -> uint32_t {
            while (!release) std::this_thread::yield();
            return *static_cast<uint32_t*>(p);
        },
        &seven, &id);
    ASSERT_NE(t, NULL_HANDLE);
    EXPECT_NE(id, 0u);
    uint32_t code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A timeout of zero only polls. The flag is set after this, or the thread could finish before
    // its running state was seen.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    release = true;
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(t));
    // A closed handle must give a failure of its own, not pass for a signalled thread.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Administrators, TheRootSettingElseTheEffectiveUser) {
    testsupport::TempRoot root;
    SidIdentifierAuthority nt = SECURITY_NT_AUTHORITY;
    Sid* admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    bool member = false;
    ASSERT_TRUE(CheckTokenMembership(NULL_HANDLE, admins, &member));
    // With no setting written, membership follows the user running the tests, so this holds both
    // for root and for others.
    EXPECT_EQ(member, ::geteuid() == 0);
    // These are JSON texts, which is why deny_only brings its own quotes.
    for (const char* setting : {"true", "false", "\"deny_only\""}) {
        ASSERT_TRUE(plat::SetRootSetting("administrator", std::string(setting)));
        ASSERT_TRUE(CheckTokenMembership(NULL_HANDLE, admins, &member));
        // A deny-only group is in the token but not enabled, so it gives no membership.
        EXPECT_EQ(member, std::string(setting) == "true");
    }
    FreeSid(admins);
}

// A settings file that cannot be read, or a setting of no known value, grants nothing: not the
// effective user's rights (a test run as root has them), which stand only where the file says
// nothing. A damaged file is not replaced by a write of one setting.
TEST(Administrators, ADamagedFileOrAnUnknownValueGivesNoRights) {
    testsupport::TempRoot root;
    SidIdentifierAuthority nt = SECURITY_NT_AUTHORITY;
    Sid* admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    const std::string cut = "{\"administrator\": false";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut short", cut},
        {"no object", "[true]"},
        {"an unknown value", "{\"administrator\": \"yes\"}"},
        {"a number", "{\"administrator\": 1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written past SetRootSetting, so that broken text can get into the file.
        ASSERT_TRUE(testsupport::WriteFile(root.file("settings.json"), c.text));
        // Starts as true, so a call that left the result untouched would be noticed.
        bool member = true;
        ASSERT_TRUE(CheckTokenMembership(NULL_HANDLE, admins, &member));
        EXPECT_FALSE(member);
    }
    // The loop ended on well-formed JSON, so the damaged text has to be put back first.
    ASSERT_TRUE(testsupport::WriteFile(root.file("settings.json"), cut));
    EXPECT_TRUE(plat::RootSettingsDamaged());
    EXPECT_FALSE(plat::SetRootSetting("administrator", std::string("true")));
    EXPECT_EQ(testsupport::ReadFile(root.file("settings.json")), cut);
    std::string why;
    EXPECT_FALSE(plat::CheckStateFiles(root.path(), &why));
    EXPECT_NE(why.find(root.file("settings.json") + " is damaged"), std::string::npos) << why;
    FreeSid(admins);
}

// The process token's groups follow the same setting; its shutdown privilege is an
// administrator's, and a restart with it enabled is recorded in the root.
TEST(Tokens, GroupsPrivilegesAndTheRestart) {
    testsupport::TempRoot root;
    Handle token = NULL_HANDLE;
    // The thread impersonates nobody and so has no token of its own; the process token is used
    // below.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, true, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
    const struct {
        const char* setting;
        uint32_t groups;
        uint32_t adminAttributes;  // of the last group; 0: no Administrators group
        // AdjustTokenPrivileges returns true even when a privilege was not granted; the last error
        // tells the two apart.
        uint32_t adjustError;
        bool restarts;
    } kCases[] = {
        {"true", 4, SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED,
         ERROR_SUCCESS, true},
        {"false", 3, 0, ERROR_NOT_ALL_ASSIGNED, false},
        {"\"deny_only\"", 4, SE_GROUP_USE_FOR_DENY_ONLY, ERROR_NOT_ALL_ASSIGNED, false},
    };
    SidIdentifierAuthority nt = SECURITY_NT_AUTHORITY;
    Sid* admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(plat::SetRootSetting("administrator", std::string(c.setting)));
        // Opened after the setting is written and closed at the end of the round, so no row sees
        // the token of another.
        ASSERT_TRUE(
            OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &token));
        uint32_t size = 0;
        EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &size));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<uint8_t> buffer(size);
        ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), size, &size));
        const auto* groups = reinterpret_cast<const TokenGroupsInfo*>(buffer.data());
        EXPECT_EQ(groups->groupCount, c.groups);
        const SidAndAttributes& last = groups->groups[groups->groupCount - 1];
        // The Administrators group is expected last. In the "false" row the last of the three
        // groups is some other one, so both sides are false.
        EXPECT_EQ(EqualSid(last.sid, admins), c.adminAttributes != 0);
        if (c.adminAttributes != 0) {
            EXPECT_EQ(last.attributes, c.adminAttributes);
        }

        // Refused even in the "true" row: a privilege that is held must still be enabled before
        // use.
        EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0)) << "the privilege is not enabled yet";
        EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
        TokenPrivilegesInfo enable{};
        enable.privilegeCount = 1;
        enable.privileges[0].attributes = SE_PRIVILEGE_ENABLED;
        ASSERT_TRUE(LookupPrivilegeValue(nullptr, SE_SHUTDOWN_NAME, &enable.privileges[0].luid));
        ASSERT_TRUE(AdjustTokenPrivileges(token, false, &enable, 0, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), c.adjustError);
        EXPECT_EQ(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0), c.restarts);
        // Passing true here disables all privileges of the token.
        EXPECT_TRUE(AdjustTokenPrivileges(token, true, nullptr, 0, nullptr, nullptr));
        EXPECT_TRUE(CloseHandle(token));
    }
    // Only the "true" row got its restart; the refused attempts must not be counted.
    EXPECT_EQ(plat::RootSetting("reboot_requests"), "1");
    Luid luid{};
    EXPECT_FALSE(LookupPrivilegeValue(nullptr, "SeDebugPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
    FreeSid(admins);
}

// A library's detach at process exit sets and reads the last error after the thread's own
// objects are gone.
TEST(LastError, SetAndReadAtExitAfterTheThreadsObjects) {
    // Runs in a child process, whose exit code is the result. std::exit destroys the thread's own
    // objects before it runs the handler. The 100-character details are too long for a string's
    // inline storage, so they need memory that must still be usable then.
    EXPECT_EXIT(
        {
            SetLastErrorWithDetail(ERROR_ACCESS_DENIED, std::string(100, 'x'));
            std::atexit([] {
                SetLastErrorWithDetail(ERROR_INVALID_DATA, std::string(100, 'y'));
                bool kept = GetLastError() == ERROR_INVALID_DATA &&
                            LastErrorDetail() == std::string(100, 'y');
                // Setting a plain code must also clear the detail of the error before it.
                SetLastError(ERROR_SUCCESS);
                // _exit ends the process at once with the verdict, so the zero passed to std::exit
                // cannot hide a failed check.
                _exit(kept && LastErrorDetail().empty() ? 0 : 4);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The state files of the root nested far deeper than the platform ever writes them (here in a
// member the readers would pass over): each is refused as not valid, as a damaged file is,
// instead of parsed into a tree whose copies and dumps take one call per level.
TEST(StateFiles, NestedWithoutEndAreRefusedAsDamaged) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Depth 3 is the outer object, the array and the object in it. The brackets inside the string
    // do not count.
    EXPECT_EQ(plat::JsonNestingDepth("{\"a\": [1, {\"b\": \"[[[\"}], \"c\": {}}"), 3u);
    EXPECT_TRUE(plat::ParseJson(deep).is_discarded());
    // The limit is inclusive: three levels pass at 3 and are refused at 2.
    EXPECT_FALSE(plat::ParseJson("[[[1]]]", 3).is_discarded());
    EXPECT_TRUE(plat::ParseJson("[[[1]]]", 2).is_discarded());
    // Apart from the deep member the texts are well formed, so a refusal can only come from the
    // nesting.
    const struct {
        const char* file;
        std::string text;
        std::function<bool()> refused;  // true when the reader answers as for a damaged file
    } cases[] = {
        {"settings.json", "{\"administrator\": true, \"x\": " + deep + "}",
         [] { return !plat::RootSetting("administrator"); }},
        {"registry.json", "{\"format\": 1, \"hives\": {}, \"x\": " + deep + "}",
         [] {
             RegKey key;
             return RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key) ==
                    ERROR_REGISTRY_CORRUPT;
         }},
        {"services.json", "{\"services\": [], \"x\": " + deep + "}",
         [] {
             ScHandle manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
             // With a null handle no call is made in between, so the last error is still that of
             // OpenSCManager.
             if (manager) CloseServiceHandle(manager);
             return !manager && GetLastError() == ERROR_INVALID_DATA;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new root for each case, so one damaged file cannot cause the next refusal.
        testsupport::TempRoot root;
        ASSERT_TRUE(testsupport::WriteFile(root.file(c.file), c.text));
        EXPECT_TRUE(c.refused());
    }
}
