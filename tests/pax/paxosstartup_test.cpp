// Start-up and shutdown of the library over the platform: the checks, the settings, the "PAX"
// service and the driver connection, on a fresh state root per case.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"
#include "platform/base/root.h"
#include "platform/win/batch.h"
#include "platform/win/debugout.h"
#include "platform/win/osinfo.h"
#include "platform/win/registry.h"
#include "platform/win/services.h"
#include "tests/pax/paxtestroot.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using paxtest::Root;

// Start-up leaves process-wide state behind: an open driver connection, a debug mask and an
// environment variable. The teardown undoes all three, also when an assertion ends a test early.
class StartUp : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KZD_DEBUG_LOG", "0x00004000", 1);  // the start-up's own trace
    }
    void TearDown() override {
        PaxShutdownOs();
        PaxSetDebugMask(0);
        unsetenv("KZD_DEBUG_LOG");
    }
};

// One row of the table: prepare alters a fresh root before the start-up and returns false if it
// could not, which fails the test rather than letting the row run on the wrong root.
struct Outcome {
    // Also used as a key: the row called "service absent" gets an extra check after the shutdown,
    // so renaming it drops that check.
    const char* name;
    std::function<bool(Root&)> prepare;
    PaxStatus status;
    const char* text;
    const char* trace;       // expected in the debugger output ("" for nothing in particular)
    const char* stdoutText;  // expected on standard output
    bool serviceAfterStart;  // the service exists once the start-up returned
};

// Runs start-up and shutdown once per row and compares the status, its text, the debugger trace,
// standard output, the service and the driver connection.
TEST_F(StartUp, Outcomes) {
    // An unaltered root starts successfully, as "service absent" shows, so each other row states
    // just its own deviation. Rows refused by the administrator or system checks leave no service
    // behind, and neither does a missing or mismatched driver file; only a service that fails to
    // start remains registered after a failure.
    const Outcome outcomes[] = {
        {"not administrator", [](Root& r) { return r.SetAdministrator(false); }, PAX_ACCESS_DENIED,
         "Access Denied", "", "", false},
        {"NT 4", [](Root& r) { return r.SetOs(R"({"major": 4, "minor": 0})"); }, PAX_INCORRECT_OS,
         "Incorrect OS", "OsVersionInfo: 4, Minor: 0, Platform 2, WIN32_NT: 2", "", false},
        {"Windows 9x",
         [](Root& r) { return r.SetOs(R"({"platform_id": 1, "major": 4, "minor": 10})"); },
         PAX_INCORRECT_OS, "Incorrect OS", "", "", false},
        {"x64", [](Root& r) { return r.SetOs(R"({"processor_architecture": 9})"); },
         PAX_INCORRECT_OS, "Incorrect OS", "x86-64 processor on 64-bit Windows Detected\n", "",
         false},
        {"IA-32 on 64-bit", [](Root& r) { return r.SetOs(R"({"processor_architecture": 10})"); },
         PAX_INCORRECT_OS, "Incorrect OS", "x86-64 processor on 64-bit Windows Detected\n", "",
         false},
        {"IA-64", [](Root& r) { return r.SetOs(R"({"processor_architecture": 6})"); },
         PAX_INCORRECT_OS, "Incorrect OS", "64 bit Windows Detected\n", "", false},
        {"Windows 2000", [](Root& r) { return r.SetOs(R"({"major": 5, "minor": 0})"); },
         PAX_SUCCESS, "Success", "Service is running!\n", "", true},
        {"Windows XP", [](Root& r) { return r.SetOs(R"({"major": 5, "minor": 1})"); }, PAX_SUCCESS,
         "Success", "32 bit Windows Detected\n", "", true},
        {"service absent", [](Root&) { return true; }, PAX_SUCCESS, "Success",
         ": C:\\Windows\\System32\\Drivers\\kzdw32.sys\n", "", true},
        {"service stopped", [](Root& r) { return r.CreateService(false); }, PAX_SUCCESS, "Success",
         "ServiceHandle is NULL - create failed 1073\n", "", true},
        {"service running", [](Root& r) { return r.CreateService(true); }, PAX_SUCCESS, "Success",
         "Couldnt create the service the 2nd time either\n", "", true},
        {"service start fails",
         [](Root& r) {
             // The service exists but its image path names a file that is not there, so the
             // failure comes from starting it and not from looking for the driver file.
             return r.CreateService(false, "C:\\Windows\\System32\\Drivers\\missing.sys");
         },
         PAX_DRIVER_CONNECTION_FAILED, "Connection to driver failed",
         "Service failed to start: 2\n", "", true},
        {"driver file missing", [](Root& r) { return r.RemoveDriver(); },
         PAX_DRIVER_CONNECTION_FAILED, "Connection to driver failed", "Driver not found !!!\n", "",
         false},
        {"version mismatch", [](Root& r) { return r.InstallDriverWithVersion(1, 4, 2, 7); },
         PAX_DRIVER_CONNECTION_FAILED, "Connection to driver failed", "Driver not found !!!\n",
         "\nDriver Mismatch Error - please reinstall the driver.\nDriver version is v1.4.2.7 - "
         "expected v1.3.2.7\n",
         false},
        {"other build of the release",
         [](Root& r) { return r.InstallDriverWithVersion(1, 3, 0, 0); }, PAX_SUCCESS, "Success", "",
         "", true},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        Root root;
        ASSERT_TRUE(root.ok()) << root.error();
        // Taken before prepare, so it is a baseline only for a row whose prepare changes nothing.
        auto before = root.Snapshot();
        ASSERT_TRUE(o.prepare(root));
        win::DebugOutputCapture trace;
        // The captured text is fetched before the first expectation, because the test framework
        // prints failures to standard output too and they would otherwise end up in the compared
        // text.
        testing::internal::CaptureStdout();
        PaxStatus status = PaxInitializeOs();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, o.status) << std::hex << status;
        EXPECT_STREQ(PaxGetStatusCodeText(status), o.text);
        EXPECT_NE(trace.Text().find(o.trace), std::string::npos) << trace.Text();
        EXPECT_EQ(out, o.stdoutText);
        // With a null argument only the existence of the service is asked for, not its state.
        EXPECT_EQ(root.ServiceState(nullptr), o.serviceAfterStart);
        // The connection is open exactly when the start-up succeeded; a failed one must not leave
        // it half open.
        EXPECT_EQ(_PaxIsDriverOpen(), status == PAX_SUCCESS);

        // Shutdown reports success after a failed start-up as well, so callers need not remember
        // how the start-up ended.
        EXPECT_EQ(PaxShutdownOs(), PAX_SUCCESS);
        EXPECT_FALSE(_PaxIsDriverOpen());
        if (status == PAX_SUCCESS) {
            // The last user stops and deletes the service.
            EXPECT_FALSE(root.ServiceState(nullptr));
            // This row's prepare did nothing, so the root must now equal its baseline: a full
            // start and stop leaves no trace in it. Other rows alter the root first and could not
            // match.
            if (std::string(o.name) == "service absent") {
                EXPECT_EQ(root.Snapshot(), before);
            }
        }
        // The mask belongs to the process and not to the root, so it is cleared by hand before the
        // next row.
        PaxSetDebugMask(0);
    }
}

// A service that would not start is registered again but not started; the next start-up
// finds it and starts it.
TEST_F(StartUp, ServiceThatFailedToStartIsStartedNextTime) {
    Root root;
    ASSERT_TRUE(root.ok()) << root.error();
    // The missing image makes the first start-up fail, while the library's own driver file is
    // present in the root.
    ASSERT_TRUE(root.CreateService(false, "C:\\Windows\\System32\\Drivers\\missing.sys"));
    EXPECT_EQ(PaxInitializeOs(), PAX_DRIVER_CONNECTION_FAILED);
    uint32_t state = 0;
    ASSERT_TRUE(root.ServiceState(&state));
    // Registered but not running is the state the second start-up has to cope with.
    EXPECT_EQ(state, win::SERVICE_STOPPED);
    // Success here shows that the registration no longer points at the missing file, since
    // starting that one failed a moment ago.
    EXPECT_EQ(PaxInitializeOs(), PAX_SUCCESS);
    ASSERT_TRUE(root.ServiceState(&state));
    EXPECT_EQ(state, win::SERVICE_RUNNING);
    // Closes the driver directly instead of through PaxShutdownOs. The first close drops the last
    // user and so deletes the service; the second finds no open handle and reports that.
    EXPECT_EQ(PaxCloseDriver(), PAX_SUCCESS);
    EXPECT_EQ(PaxCloseDriver(), PAX_INVALID_DRIVER_HANDLE);
    EXPECT_FALSE(root.ServiceState(nullptr));
}

// Two registry values steer the start-up, with the environment as a second source for the debug
// mask. Each row is checked twice: through the functions that read the registry, and through the
// state after start-up.
TEST_F(StartUp, RegistrySettings) {
    unsetenv("KZD_DEBUG_LOG");
    struct Case {
        // Signed and 64 bits wide, so that -1 can mean absent without taking away any 32-bit
        // registry value.
        int64_t mapToUser;   // -1: absent
        int64_t debugPrint;  // -1: absent
        const char* environment;
        // More than a test for nonzero: 2 leaves memory unmapped while 0x101, whose lowest bit is
        // set, maps it. An absent value counts as 1 and maps.
        bool mapped;
        // A nonzero DebugPrint wins over the environment: 0x200 against 0x40 gives 0x200. With
        // DebugPrint 0 the environment's 0x40 is used, and with neither source the mask stays 0.
        uint32_t mask;
    } cases[] = {
        {-1, -1, nullptr, true, 0},        {0x101, -1, nullptr, true, 0},
        {2, -1, nullptr, false, 0},        {0, -1, nullptr, false, 0},
        {1, 0, "0x00000040", true, 0x40},  {-1, 0x200, "0x00000040", true, 0x200},
        {-1, 0x200, nullptr, true, 0x200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapToUser << " " << c.debugPrint << " "
                                        << (c.environment ? c.environment : "-"));
        Root root;
        ASSERT_TRUE(root.ok()) << root.error();
        if (c.mapToUser >= 0) {
            ASSERT_TRUE(root.SetLibraryValue("MapToUser", c.mapToUser));
        }
        if (c.debugPrint >= 0) {
            ASSERT_TRUE(root.SetLibraryValue("DebugPrint", c.debugPrint));
        }
        if (c.environment)
            setenv("KZD_DEBUG_LOG", c.environment, 1);
        else
            unsetenv("KZD_DEBUG_LOG");
        // Clears what the previous row left, so the mask read after start-up comes from this row's
        // sources.
        PaxSetDebugMask(0);
        // The readers work before start-up and return the stored number whole, so 0x101 comes back
        // as 0x101 and not as a yes or no. Their defaults differ: 1 for MapToUser, 0 for
        // DebugPrint.
        EXPECT_EQ(PaxReadMapToUserRegistry(), c.mapToUser >= 0 ? uint32_t(c.mapToUser) : 1u);
        EXPECT_EQ(PaxReadDebugPrintRegistry(), c.debugPrint >= 0 ? uint32_t(c.debugPrint) : 0u);
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        EXPECT_EQ(PaxIsMemoryMappedToUser(), c.mapped);
        EXPECT_EQ(PaxGetDebugMask(), c.mask);
        PaxShutdownOs();
    }
}

// The version is available without a start-up: PaxInitializeOs is not called here, and the text is
// that of the driver file installed in the root.
TEST_F(StartUp, DriverVersionString) {
    Root root;
    ASSERT_TRUE(root.ok()) << root.error();
    char text[PAX_DRIVER_VERSION_STRING_SIZE] = {};
    EXPECT_EQ(PaxGetDriverVersionString(text), PAX_SUCCESS);
    EXPECT_STREQ(text, "1.3.2.7");
    // With no driver file there is no version to report, and the call fails instead of returning
    // an old string.
    ASSERT_TRUE(root.RemoveDriver());
    EXPECT_EQ(PaxGetDriverVersionString(text), PAX_INITIALIZATION_FAILED);
    ASSERT_TRUE(root.SetOs(R"({"major": 4})"));
    EXPECT_EQ(PaxGetDriverVersionString(text), PAX_INITIALIZATION_FAILED);
}

// The helpers of the layer that no operation calls, under the root's settings: the group-based
// administrator check, the Nano Server check, a reboot (recorded by the simulated system),
// the total physical memory and the clearing of the screen.
TEST(OsHelpers, AnswersUnderTheRootsSettings) {
    struct Case {
        const char* name;
        // JSON text and not a plain word, which is why the deny_only value carries its own quotes
        // while true and false have none.
        const char* administrator;   // the root setting's JSON text
        const char* os;              // the "os" setting, or null
        int64_t nanoServer;          // the registry value, -1: absent
        const char* physicalMemory;  // "total_physical_memory", or null
        // Kept apart from the reboot result because the two can disagree: in the Windows 9x row
        // the group check succeeds although the setting says false, while the reboot is still
        // denied.
        PaxStatus byGroups;
        bool nano;
        PaxStatus reboot;
        // The 68719476736 row is 2 to the power of 36, so an answer cut to 32 bits would show up
        // as 0.
        uint64_t memory;  // 0: the host's
    } cases[] = {
        {"administrator", "true", nullptr, -1, nullptr, PAX_SUCCESS, false, PAX_SUCCESS, 0},
        {"user", "false", nullptr, 0, "1073741824", PAX_ACCESS_DENIED, false, PAX_ACCESS_DENIED,
         1073741824},
        {"filtered administrator token", "\"deny_only\"", nullptr, 1, nullptr, PAX_ACCESS_DENIED,
         true, PAX_ACCESS_DENIED, 0},
        {"Windows 9x", "false", R"({"platform_id": 1, "major": 4, "minor": 10})", 2, "68719476736",
         PAX_SUCCESS, false, PAX_ACCESS_DENIED, 68719476736},
        {"Nano Server", "true", R"({"major": 10, "minor": 0, "build": 14393})", 1, nullptr,
         PAX_SUCCESS, true, PAX_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root per row means no reboot has been recorded yet, so one granted request must
        // read "1".
        testsupport::TempRoot root;
        ASSERT_TRUE(plat::SetRootSetting("administrator", std::string(c.administrator)));
        if (c.os != nullptr) {
            ASSERT_TRUE(plat::SetRootSetting("os", std::string(c.os)));
        }
        if (c.physicalMemory != nullptr) {
            ASSERT_TRUE(
                plat::SetRootSetting("total_physical_memory", std::string(c.physicalMemory)));
        }
        // For -1 the key is not even created, which tests the absent case; 0 is written as a real
        // value and must also answer no.
        if (c.nanoServer >= 0) {
            win::RegKey key;
            ASSERT_EQ(win::RegCreateKeyEx(
                          win::HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels",
                          0, win::KEY_ALL_ACCESS, &key, nullptr),
                      win::ERROR_SUCCESS);
            // REG_DWORD data is four bytes, so the 64-bit table value is narrowed first and sizeof
            // value passes the right length.
            uint32_t value = static_cast<uint32_t>(c.nanoServer);
            ASSERT_EQ(win::RegSetValueEx(key, "NanoServer", win::REG_DWORD,
                                         reinterpret_cast<const uint8_t*>(&value), sizeof value),
                      win::ERROR_SUCCESS);
            win::RegCloseKey(key);
        }
        EXPECT_EQ(_PaxIsUserAdministratorByGroups(), c.byGroups);
        EXPECT_EQ(_PaxIsNanoServer(), c.nano);
        EXPECT_EQ(PaxRebootSystem(), c.reboot);
        // A denied request must leave the setting absent, not present with a count of 0.
        EXPECT_EQ(plat::RootSetting("reboot_requests"),
                  c.reboot == PAX_SUCCESS ? std::optional<std::string>("1") : std::nullopt)
            << "a reboot is recorded in the root, nothing restarts";
        // Without the setting the answer must be the host's own figure, obtained here from the
        // system call directly.
        win::MemoryStatus host{};
        ASSERT_TRUE(win::GlobalMemoryStatusEx(&host));
        EXPECT_EQ(PaxGetTotalPhysicalMemory(), c.memory != 0 ? c.memory : host.totalPhys);
    }
    // Both requests go to one root this time, so the count has to grow from 1 to 2.
    testsupport::TempRoot root;
    ASSERT_TRUE(plat::SetRootSetting("administrator", "true"));
    EXPECT_EQ(PaxRebootSystem(), PAX_SUCCESS);
    EXPECT_EQ(PaxRebootSystem(), PAX_SUCCESS);
    EXPECT_EQ(plat::RootSetting("reboot_requests"), "2") << "each request counts";
    // The inner quotes make this a JSON string. A setting that is present but unusable gives 0 and
    // does not fall back to the host's memory.
    ASSERT_TRUE(plat::SetRootSetting("total_physical_memory", "\"lots\""));
    EXPECT_EQ(PaxGetTotalPhysicalMemory(), 0u) << "a setting that is no number";
}

// "cls" clears a terminal, and writes nothing when standard output is no terminal.
TEST(OsHelpers, ClearScreenWritesTheClearSequenceToATerminalOnly) {
    // Text still buffered belongs to the real standard output, so it is flushed before descriptor
    // 1 is pointed elsewhere.
    std::fflush(stdout);
    // Keeps the real standard output reachable; it is put back from this copy at the end.
    int saved = ::dup(STDOUT_FILENO);
    testsupport::PseudoTerminal pty;
    std::string why;
    ASSERT_TRUE(testsupport::OpenPseudoTerminal(&pty, &why)) << why;
    const int master = pty.master, terminal = pty.terminal;
    // Raw mode switches off the terminal's output processing, so the bytes reach the master side
    // exactly as they were written.
    struct termios raw {};
    ::tcgetattr(terminal, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal, TCSANOW, &raw);
    ::dup2(terminal, STDOUT_FILENO);
    PaxClearScreen();
    char buffer[32] = {};
    // Reads what the terminal received. A failed read gives -1, which the next line turns into
    // length 0 rather than a huge unsigned size.
    ssize_t n = ::read(master, buffer, sizeof buffer);
    // Cursor to the home position, then erase the whole display.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "\x1b[H\x1b[2J");

    // A pipe stands for redirected output: it is writable but is no terminal.
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    ::dup2(pipes[1], STDOUT_FILENO);
    PaxClearScreen();
    // Has to happen while descriptor 1 is still the pipe, otherwise buffered output would go to
    // the real standard output and escape the check.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(pipes[1]);
    // Restoring standard output and closing pipes[1] removed both write ends, so an empty pipe
    // reads as end of file, 0. With one still open this read would block.
    EXPECT_EQ(::read(pipes[0], buffer, sizeof buffer), 0) << "no terminal, nothing written";
    // pipes[1] is left out because it is closed already.
    for (int fd : {saved, master, terminal, pipes[0]}) ::close(fd);
    EXPECT_EQ(plat::RunSystemCommand("dir"), -1) << "no other command runs";
}

}  // namespace
