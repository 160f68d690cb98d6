// The setup log and the verbose log: paths under the root's system drive, the write targets and
// severities byte for byte, header and footer, moving the verbose log, the log channel, and the
// hand-over to the host's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/CmpLog.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "platform/win/process.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Times vary; everything else of a line is compared as written.
std::string Normalized(const std::string& text) {
    // Only a bracketed time such as [12:34:56] matches, so the bracketed source line numbers, for
    // example [121], stay in the text and are still compared.
    return std::regex_replace(text, std::regex(R"(\[\d\d:\d\d:\d\d\])"), "[T]");
}

// Googletest builds a new fixture for each test, so no log file carries over from one test to the
// next. The root is a member and therefore outlives the log objects, which are locals of the test
// bodies. Tests use two spellings of one place: C:\qtzsystem\log for the log class and LogDir()
// for the file system.
class InstallerLogs : public ::testing::Test {
  protected:
    std::string LogDir() const { return root.file("C/qtzsystem/log"); }
    std::string Setup() const { return testsupport::ReadFile(LogDir() + "/qtzsetup.log"); }
    // Record 1 is the verbose log and record 0 the setup log. The record holds a Windows path,
    // which NativePath turns into one the host can open.
    std::string Verbose(const CCmpLog& log) const {
        return Normalized(testsupport::ReadFile(NativePath(log.RecordPath(1).c_str())));
    }
    testsupport::TempRoot root;
};

// A full Windows path on purpose: the expected verbose lines show only the part after the last
// backslash, CmpLog.cpp.
constexpr const char16_t* kSource = u"C:\\src\\installer\\CmpLog.cpp";

TEST_F(InstallerLogs, FilesLieUnderTheSystemDriveOfTheRoot) {
    CCmpLog log;
    EXPECT_EQ(log.GetConstructionStatus(), 0);
    EXPECT_EQ(log.RecordPath(0), u"C:\\qtzsystem\\log\\qtzsetup.log");
    // The default verbose name varies, so it is matched against a pattern: _QZ, one to four
    // upper-case hex digits, then .TMP, as in _QZ1A2F.TMP.
    std::string verbose = qtz::ToAnsi(log.RecordPath(1));
    EXPECT_TRUE(
        std::regex_match(verbose, std::regex(R"(C:\\qtzsystem\\log\\_QZ[0-9A-F]{1,4}\.TMP)")))
        << verbose;
    // Verbose has to be on before Open, because Open creates the verbose file only when it is
    // enabled.
    log.EnableVerbose(1);
    ASSERT_EQ(log.Open(), 0);
    EXPECT_TRUE(fs::exists(LogDir() + "/qtzsetup.log"));
    EXPECT_TRUE(fs::exists(NativePath(log.RecordPath(1).c_str())));
    EXPECT_EQ(log.Close(), 0);

    // This log is never opened, so the expanded %SystemDrive% shows that the record paths are
    // complete once the constructor has run.
    CCmpLog named(u"mine.log", u"%SystemDrive%\\custom\\");
    EXPECT_EQ(named.RecordPath(1), u"C:\\custom\\mine.log");
}

TEST_F(InstallerLogs, TargetsAndSeveritiesByteForByte) {
    CCmpLog log(u"v.log", nullptr);
    log.EnableVerbose(1);
    ASSERT_EQ(log.Open(), 0);
    // Target 0 writes to the setup log, 1 and 2 to the verbose log, 3 and 4 to both. Targets 1 and
    // 3 put time, source and line before the verbose text, while 2 and 4 continue without that
    // prefix. The setup log gets no prefix from any of the five. The line number is 10 + target,
    // so target 3 shows up as [13].
    for (int target = 0; target <= 4; ++target)
        log.WriteF(target, LOG_SEV_NONE, kSource, 10 + target, u"t%d\r\n", target);
    log.WriteF(LOG_BOTH, LOG_SEV_ERROR, kSource, 121, u"%s failed: %d\r\n", u"Open", 5);
    log.WriteF(LOG_BOTH_CONTINUE, LOG_SEV_WARNING, kSource, 122, u"low\r\n");
    // Without a source the file name is left empty but the line number stays, giving [T]::[123].
    log.WriteF(LOG_VERBOSE, LOG_SEV_CRITICAL, nullptr, 123, u"no source\r\n");
    // Severity 4 has no tag. The text still reaches both files, but its verbose line also loses
    // the time and source prefix that LOG_BOTH gives for the known severities.
    log.WriteF(LOG_BOTH, 4, kSource, 124, u"odd severity\r\n");
    // The format is not empty here, only its result is, so the check has to look at the formatted
    // text. Not even a prefix may appear.
    log.WriteF(LOG_BOTH, LOG_SEV_NONE, kSource, 125, u"%s", u"");  // empty: nothing
    log.Close();

    EXPECT_EQ(Setup(),
              "t0\r\nt3\r\nt4\r\n"
              "**ERROR** - Open failed: 5\r\n"
              "**WARNING** - low\r\n"
              "odd severity\r\n");
    EXPECT_EQ(Verbose(log),
              "[T]::CmpLog.cpp[11] t1\r\n"
              "t2\r\n"
              "[T]::CmpLog.cpp[13] t3\r\n"
              "t4\r\n"
              "[T]::CmpLog.cpp[121] **ERROR** - Open failed: 5\r\n"
              "**WARNING** - low\r\n"
              "[T]::[123] **CRITICAL** - no source\r\n"
              "odd severity\r\n");
}

TEST_F(InstallerLogs, VerboseOffWritesOnlyTheSetupLog) {
    CCmpLog log(u"quiet.log", nullptr);
    ASSERT_EQ(log.Open(), 0);
    log.WriteF(LOG_VERBOSE, LOG_SEV_NONE, kSource, 1, u"verbose only\r\n");
    // With verbose off, LOG_BOTH still has to deliver its setup half.
    log.WriteF(LOG_BOTH, LOG_SEV_NONE, kSource, 2, u"both\r\n");
    log.Close();
    EXPECT_EQ(Setup(), "both\r\n");
    EXPECT_FALSE(fs::exists(LogDir() + "/quiet.log"));
}

TEST_F(InstallerLogs, ChannelPrefixesVerboseEntriesAndKeepsPercentSigns) {
    CCmpLog log(u"c.log", nullptr);
    log.EnableVerbose(1);
    ASSERT_EQ(log.Open(), 0);
    CLogPrefix channel(&log);
    // The channel text stands between two spaces. It is still empty here, which is why the
    // expected line has two spaces after [7].
    channel.LogToVerbose(kSource, 7, u"before binding\r\n");
    channel.Bind(&log, u"[Parador]");
    // The percent signs arrive as an argument. If the formatted text were used as a format again,
    // its %d would ask for an argument that does not exist. The setup line carries no channel
    // text.
    channel.LogToSetup(kSource, 8, u"%s\r\n", u"100% done %d");
    channel.LogToVerbose(kSource, 9, u"%s\r\n", u"100% done %d");
    channel.LogToVerboseA("C:\\src\\x.cpp", 10, "%s\r\n", "narrow");
    channel.DebugTrace(kSource, 11, u"never written\r\n");
    log.Close();
    EXPECT_EQ(Setup(), "100% done %d\r\n");
    EXPECT_EQ(Verbose(log),
              "[T]::CmpLog.cpp[7]  before binding\r\n"
              "[T]::CmpLog.cpp[9] [Parador] 100% done %d\r\n"
              "[T]::x.cpp[10] [Parador] narrow\r\n");
}

TEST_F(InstallerLogs, HeaderAndFooterBlocks) {
    CCmpLog log(u"h.log", nullptr);
    log.EnableVerbose(1);
    ASSERT_EQ(log.Open(), 0);
    log.WriteHeader();
    log.WriteFooter(3);
    log.Close();
    std::string rule(75, '=');
    // The Source line names the running program, here the test binary, so the expected name is
    // determined at run time.
    std::string program = fs::path(plat::CurrentProgramPath()).filename().string();
    std::string date = R"(\d{1,2}/\d{1,2}/\d{4} \d\d:\d\d:\d\d)";
    std::string setup = Setup();
    // regex_match has to cover the whole text, so the setup log may hold nothing besides the
    // header and footer blocks. The 3 given to WriteFooter returns as the return code.
    EXPECT_TRUE(
        std::regex_match(setup, std::regex(rule + "\r\nSource:          " + program +
                                           "\r\nVersion:         \r\nLog Date:        " + date +
                                           "\r\n\r\nLog Session Start...\r\n\r\n\r\n\r\nLog "
                                           "Session End. \\[\\d\\d:\\d\\d:\\d\\d\\]\r\n"
                                           "Return Code \\(3\\)\r\n" +
                                           rule + "\r\n\r\n")))
        << setup;
    std::string verbose = testsupport::ReadFile(LogDir() + "/h.log");
    // The verbose header differs from the setup header in its "Stub Version:" label and its
    // session line, so these fragments tell the two apart.
    EXPECT_NE(verbose.find("Stub Version:    \r\nLog Date:        "), std::string::npos);
    EXPECT_NE(verbose.find("\r\n\r\nVerbose Log Session Start ...\r\n\r\n"), std::string::npos);
}

TEST_F(InstallerLogs, MoveVerboseLogRenamesOrAppends) {
    CCmpLog log(u"first.log", nullptr);
    log.EnableVerbose(1);
    ASSERT_EQ(log.Open(), 0);
    // LOG_VERBOSE_CONTINUE writes no time, so the files can be compared exactly without
    // Normalized.
    log.WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 1, u"one\r\n");
    // No file at the target: the file is renamed and the new name recorded.
    log.MoveVerboseLog(u"second.log", u"C:\\qtzsystem\\log\\");
    EXPECT_EQ(std::u16string(log.GetVerboseFileName()), u"second.log");
    EXPECT_FALSE(fs::exists(LogDir() + "/first.log"));
    log.WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 2, u"two\r\n");
    EXPECT_EQ(testsupport::ReadFile(LogDir() + "/second.log"), "one\r\ntwo\r\n");

    // A file at the target: the text is appended to it and the current file deleted; the
    // recorded name stays.
    ASSERT_TRUE(testsupport::WriteFile(LogDir() + "/host.log", "host\r\n"));
    log.MoveVerboseLog(u"host.log", u"C:\\qtzsystem\\log\\");
    EXPECT_EQ(testsupport::ReadFile(LogDir() + "/host.log"), "host\r\none\r\ntwo\r\n");
    EXPECT_FALSE(fs::exists(LogDir() + "/second.log"));
    // Writing goes on in host.log, although the recorded name is still second.log. After an append
    // the record no longer tells where new text goes.
    log.WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 3, u"three\r\n");
    EXPECT_EQ(testsupport::ReadFile(LogDir() + "/host.log"), "host\r\none\r\ntwo\r\nthree\r\n");
    log.Close();

    // An empty current file is not appended and stays in use.
    CCmpLog empty(u"empty.log", nullptr);
    empty.EnableVerbose(1);
    ASSERT_EQ(empty.Open(), 0);
    // host.log exists from the steps above, so a log with text would be appended to it. Only the
    // emptiness of the current file keeps empty.log in use.
    empty.MoveVerboseLog(u"host.log", u"C:\\qtzsystem\\log\\");
    empty.WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 4, u"mine\r\n");
    empty.Close();
    EXPECT_EQ(testsupport::ReadFile(LogDir() + "/empty.log"), "mine\r\n");
}

TEST_F(InstallerLogs, ADirectoryTooLongForItsRecordLeavesTheFileOut) {
    // The directory alone has 3 + 300 + 1 = 304 characters.
    std::u16string longDir = u"C:\\" + std::u16string(300, u'd') + u"\\";
    CCmpLog log(u"x.log", longDir.c_str());
    EXPECT_EQ(log.GetConstructionStatus(), CMPLOG_PATH_TOO_LONG);
    EXPECT_EQ(log.Open(), 0);  // verbose off: only the setup log is needed
    log.EnableVerbose(1);
    // A failed Open is not all or nothing: the setup log is open afterwards, and the LOG_BOTH line
    // below reaches it.
    EXPECT_EQ(log.Open(), CMPLOG_OPEN_FAILED);
    log.WriteF(LOG_BOTH, 0, kSource, 1, u"still written\r\n");
    log.Close();
    EXPECT_EQ(Setup(), "still written\r\n");
}

TEST_F(InstallerLogs, HostLogAdoptionMovesTheVerboseLog) {
    testsupport::TempDir pkg;
    fs::path previous = fs::current_path();
    fs::current_path(pkg.path());
    ASSERT_TRUE(testsupport::WriteFile(pkg.file("qzpkg.xml"),
                                       "<qtz_package><filename>FW77.exe</filename></qtz_package>"));
    {
        CBaseComponent component;
        ASSERT_EQ(component.ReadPackageDefinition(u"qzpkg.xml"), 0);
        CCmpLog host(u"host.log", nullptr);
        host.EnableVerbose(1);
        ASSERT_EQ(host.Open(), 0);
        host.WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 1, u"host text\r\n");

        // Verbose off: nothing changes.
        EXPECT_EQ(component.GetPropertyById(PROP_HOST_LOG, &host, 0, u"en"), 1);
        EXPECT_EQ(component.GetLog() == &host, false);

        component.GetLog()->EnableVerbose(1);
        ASSERT_EQ(component.GetLog()->Open(), 0);
        component.GetLog()->WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 2, u"component text\r\n");
        // Taken before the adoption, because afterwards GetLog() returns the host's log and the
        // component's own path can no longer be asked for.
        std::string own = NativePath(component.GetLog()->RecordPath(1).c_str());
        EXPECT_EQ(component.GetPropertyById(PROP_HOST_LOG, &host, 0, u"en"), 1);
        EXPECT_EQ(component.GetLog(), &host);
        // The host's log is a local of this block, so the component must not count itself as its
        // owner.
        EXPECT_EQ(component.OwnsLog(), 0);
        EXPECT_FALSE(fs::exists(own));
        EXPECT_EQ(std::u16string(host.GetVerboseFileName()), u"FW77.exe.log");
        host.WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 3, u"after\r\n");
        // The host's file is renamed first and the component's text is appended to it, hence this
        // order. Later host writes follow at the end.
        EXPECT_EQ(testsupport::ReadFile(LogDir() + "/FW77.exe.log"),
                  "host text\r\ncomponent text\r\nafter\r\n");
        host.Close();
    }
    fs::current_path(previous);
}

// The name the host's verbose log is moved to is the package's base name with ".exe.log", in the
// host's own log directory, whatever path the package definition's file name holds.
TEST_F(InstallerLogs, HostLogAdoptionKeepsTheLogInTheHostsDirectory) {
    testsupport::TempDir pkg;
    fs::path previous = fs::current_path();
    fs::current_path(pkg.path());
    // Each name has to shrink to FW77: two climb with .. using either kind of slash, one is
    // absolute, and C:FW77.exe has a drive but no slash, so the colon must end the path part too.
    const char* const kNames[] = {"..\\..\\Windows\\FW77.exe", "C:\\elsewhere\\FW77.exe",
                                  "../../FW77.exe", "C:FW77.exe"};
    for (const char* fileName : kNames) {
        ASSERT_TRUE(testsupport::WriteFile(
            pkg.file("qzpkg.xml"),
            std::string("<qtz_package><filename>") + fileName + "</filename></qtz_package>"));
        std::error_code ec;
        // Without this, the file left by the previous pass would turn the rename into an append,
        // and the recorded name would stay host.log.
        fs::remove(LogDir() + "/FW77.exe.log", ec);
        CBaseComponent component;
        ASSERT_EQ(component.ReadPackageDefinition(u"qzpkg.xml"), 0) << fileName;
        CCmpLog host(u"host.log", nullptr);
        host.EnableVerbose(1);
        ASSERT_EQ(host.Open(), 0);
        host.WriteF(LOG_VERBOSE_CONTINUE, 0, kSource, 1, u"host text\r\n");
        // The component's log is opened but gets no text, so the moved file holds the host's line
        // alone.
        component.GetLog()->EnableVerbose(1);
        ASSERT_EQ(component.GetLog()->Open(), 0);
        EXPECT_EQ(component.GetPropertyById(PROP_HOST_LOG, &host, 0, u"en"), 1);
        EXPECT_EQ(std::u16string(host.GetVerboseFileName()), u"FW77.exe.log") << fileName;
        EXPECT_EQ(std::u16string(host.GetVerboseDirectory()), u"C:\\qtzsystem\\log\\") << fileName;
        EXPECT_EQ(testsupport::ReadFile(LogDir() + "/FW77.exe.log"), "host text\r\n") << fileName;
        host.Close();
        // These are the places the names would lead to if they were joined to the log directory or
        // used as they stand. The last is the drive form taken as a plain file name inside the log
        // directory.
        for (const char* outside : {"C/Windows/FW77.exe.log", "C/elsewhere/FW77.exe.log",
                                    "C/FW77.exe.log", "C/qtzsystem/log/C:FW77.exe.log"})
            EXPECT_FALSE(fs::exists(root.file(outside))) << fileName << " " << outside;
    }
    fs::current_path(previous);
}

}  // namespace
