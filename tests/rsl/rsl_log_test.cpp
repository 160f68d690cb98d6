// The update library's log: levels, prefixes, debug level, trace lines, time stamps, the mirror
// into the core's debug print, progress bar, spinner and the package directory.
#include "rsl/rsl_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/win/debugout.h"
#include "tests/rsl/log_capture.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;
using rsltest::LogCapture;
using rsltest::ScopedEnv;

namespace {

void PrintEveryLevel() {
    RslDebugPrint(RSL_LEVEL_ERROR, "error %d\n", 1);
    RslDebugPrint(RSL_LEVEL_WARNING, "warning\n");
    RslDebugPrint(RSL_LEVEL_INFO, "info\n");
    RslDebugPrint(RSL_LEVEL_PLAIN, "plain\n");
    RslDebugPrint(7, "other\n");
    RSL_TRACE("rsl_unit", "Something error", 0x83);
    VpdDebugPrint("field %s\n", "PN");
}

TEST(RslLog, LevelsPrefixesAndTraceLines) {
    {
        LogCapture log("0");
        ASSERT_EQ(log.status(), 0u);
        PrintEveryLevel();
        EXPECT_EQ(log.Text(),
                  "RSL_ERROR:   error 1\nRSL_WARNING: warning\nRSL_INFO:    info\nplain\nother\n");
    }
    {
        LogCapture log("1");
        PrintEveryLevel();
        std::string text = log.Text();
        EXPECT_NE(text.find("\nrsl_unit:PrintEveryLevel:"), std::string::npos) << text;
        EXPECT_NE(text.find(": Something error [0x83]\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nVPD: field PN\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("SD"), std::string::npos);
    }
}

TEST(RslLog, DebugLevelFromTheEnvironment) {
    struct Case {
        const char* value;
        RSL_STATUS status;
        uint32_t level;
    } cases[] = {
        {"80000001", 0, 0x80000001},
        {"0x1", 0, 0x1},
        {"0X1", 0, 0x1},
        {"0x800000", 0, 0x800000},
        {"1", 0, 0x1},
        {"", 0, 0},
        {"0x80000001", 101, 0},
        {"12G", 101, 0},
        {"0x", 101, 0},
        {"x", 101, 0},
        {"fFfF", 0, 0xFFFF},
        {"123456789", 101, 0},
    };
    for (const Case& c : cases) {
        LogCapture log(c.value);
        EXPECT_EQ(log.status(), c.status) << c.value;
        EXPECT_EQ(RslDebugGetLevel(), c.level) << c.value;
        if (c.status != 0) {
            // Nothing is opened and nothing is written.
            RslDebugPrint(RSL_LEVEL_ERROR, "dropped\n");
            EXPECT_FALSE(fs::exists(log.path())) << c.value;
        }
    }
    { LogCapture set("1"); }
    // An absent variable leaves the level as it was.
    LogCapture absent(nullptr);
    EXPECT_EQ(absent.status(), 0u);
    EXPECT_EQ(RslDebugGetLevel(), 1u);
}

TEST(RslLog, TimeStampsOnLevelledLinesOnly) {
    LogCapture log("80000000");
    RslDebugPrint(RSL_LEVEL_INFO, "first\n");
    sim::Clock::AdvanceNs(3'723'456'000'000ull);  // 1 h 2 min 3.456 s
    RslDebugPrint(RSL_LEVEL_ERROR, "second\n");
    sim::Clock::AdvanceNs(250'000'000ull);
    RslDebugPrint(RSL_LEVEL_PLAIN, "plain\n");
    RslDebugPrint(RSL_LEVEL_WARNING, "third\n");

    std::string text = log.Text();
    // The line format: prefix, SD stamp, PD stamp, message.
    const std::string first = "RSL_INFO:    SD";
    ASSERT_EQ(text.compare(0, first.size(), first), 0) << text;
    size_t second = text.find("RSL_ERROR:   SD");
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.compare(second + 29, 23, "PD01.02.03.456: second\n"), 0) << text;
    EXPECT_NE(text.find("\nplain\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PD00.00.00.250: third\n"), std::string::npos) << text;
}

TEST(RslLogDeathTest, FirstStampedLineOfTheProcessCountsFromZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LogCapture log("80000000");
            RslDebugPrint(RSL_LEVEL_INFO, "first\n");
            std::exit(log.Text() == "RSL_INFO:    SD00.00.00.000: PD00.00.00.000: first\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RslLog, TimedPrintHasItsOwnReferences) {
    LogCapture log("0");
    RslDebugPrintTimed(RSL_STAMP_RESTART | RSL_STAMP_SINCE_START, "start\n");
    sim::Clock::AdvanceNs(2'000'000'000ull);
    RslDebugPrintTimed(RSL_STAMP_SINCE_START | RSL_STAMP_SINCE_PREVIOUS, "later %d\n", 2);
    EXPECT_EQ(log.Text(),
              "RSL_INFO:    SD00.00.00.000: start\n"
              "RSL_INFO:    SD00.00.02.000: PD00.00.02.000: later 2\n");
}

// The stamp builder a caller can use: it appends to the caller's text, takes the room the caller
// gives, and shares its references with the log's own stamps.
TEST(RslLog, GetTimeStampAppendsWithinTheCallersRoom) {
    char text[128] = "at ";
    ASSERT_EQ(RslGetTimeStamp(RSL_STAMP_RESTART, text, sizeof(text)), 0u);
    EXPECT_STREQ(text, "at ") << "no stamp asked: nothing appended, the references set";
    sim::Clock::AdvanceNs(1'500'000'000ull);
    ASSERT_EQ(RslGetTimeStamp(RSL_STAMP_SINCE_START | RSL_STAMP_SINCE_PREVIOUS, text, 65), 0u);
    EXPECT_STREQ(text, "at SD00.00.01.500: PD00.00.01.500: ");
    sim::Clock::AdvanceNs(20'000'000ull);
    ASSERT_EQ(RslGetTimeStamp(RSL_STAMP_SINCE_PREVIOUS, text, sizeof(text)), 0u);
    EXPECT_STREQ(text, "at SD00.00.01.500: PD00.00.01.500: PD00.00.00.020: ");

    // A room of 64 or less is refused and the text stays as it was.
    char small[64] = "kept";
    EXPECT_EQ(RslGetTimeStamp(RSL_STAMP_SINCE_START, small, sizeof(small)), 101u);
    EXPECT_STREQ(small, "kept");
    EXPECT_EQ(RslGetTimeStamp(RSL_STAMP_SINCE_START, nullptr, 128), 101u);
    // A text that already fills the room gets nothing more, and nothing is written past it.
    char full[80];
    std::memset(full, 'x', sizeof(full) - 1);
    full[sizeof(full) - 1] = '\0';
    EXPECT_EQ(RslGetTimeStamp(RSL_STAMP_SINCE_START, full, sizeof(full)), 0u);
    EXPECT_EQ(std::string(full), std::string(79, 'x'));

    // The log's stamps count from the same references.
    LogCapture log("80000000");
    RslDebugPrint(RSL_LEVEL_INFO, "line\n");
    EXPECT_EQ(log.Text(), "RSL_INFO:    SD00.00.01.520: PD00.00.00.000: line\n");
}

TEST(RslLog, MessagesLongerThanTheLineBufferAreCut) {
    LogCapture log("1");
    std::string huge(5000, 'x');
    RslDebugPrint(RSL_LEVEL_INFO, "%s", huge.c_str());
    RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
    RslDebugTrace("%s", huge.c_str());
    RslDebugPrint(RSL_LEVEL_PLAIN, "\n");
    VpdDebugPrint("%s", huge.c_str());
    EXPECT_EQ(log.Text(), "RSL_INFO:    " + std::string(1023, 'x') + "\n" + std::string(1023, 'x') +
                              "\n" + "VPD: " + std::string(1018, 'x'));
}

TEST(RslLog, LinesAreMirroredIntoTheCoreDebugPrint) {
    win::DebugOutputCapture debugger;
    uint32_t mask = PaxGetDebugMask();
    PaxSetDebugMask(PAX_DEBUG_APPLICATION);
    {
        LogCapture log("0");
        RslDebugPrint(RSL_LEVEL_WARNING, "mirrored %s\n", "line");
    }
    RslDebugPrint(RSL_LEVEL_WARNING, "not written without a log\n");
    PaxSetDebugMask(mask);
    std::string text = debugger.Text();
    EXPECT_NE(text.find("00000001:"), std::string::npos) << text;
    EXPECT_NE(text.find(": RSL: mirrored line\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("RSL_WARNING"), std::string::npos) << text;
    EXPECT_EQ(text.find("not written"), std::string::npos) << text;
}

TEST(RslLog, OpeningModesHeadingAndFailures) {
    testsupport::TempDir dir;
    std::string path = dir.file("log.txt");
    ASSERT_TRUE(testsupport::WriteFile(path, "old\n"));
    ScopedEnv env("RSL_DEBUGLOG", "0");
    RslDebugClearFlags(RSL_LOG_QUIET | RSL_LOG_WRITE | RSL_LOG_APPEND);
    EXPECT_EQ(RslDebugOpenLog(path.c_str()), RSL_STATUS_GENERAL_ERROR);  // no mode flag

    RslDebugSetPrefixes("Heading line\n", "RSL_ERROR:   ", "RSL_WARNING: ", "RSL_INFO:    ");
    RslDebugSetFlags(RSL_LOG_APPEND);
    ASSERT_EQ(RslDebugOpenLog(path.c_str()), 0u);
    EXPECT_FALSE(RslDebugIsConsole());
    RslDebugPrint(RSL_LEVEL_INFO, "appended\n");
    EXPECT_EQ(RslDebugCloseLog(), 0u);
    EXPECT_EQ(testsupport::ReadFile(path),
              "old\nRSL_INFO:    Heading line\nRSL_INFO:    appended\n");

    RslDebugSetFlags(RSL_LOG_WRITE);
    ASSERT_EQ(RslDebugOpenLog(path.c_str()), 0u);
    EXPECT_EQ(RslDebugCloseLog(), 0u);
    EXPECT_EQ(testsupport::ReadFile(path), "RSL_INFO:    Heading line\n");
    RslDebugClearFlags(RSL_LOG_WRITE);
    RslDebugSetPrefixes("", nullptr, nullptr, nullptr);

    EXPECT_EQ(RslDebugOpenLog(dir.file("missing/log.txt").c_str()), RSL_STATUS_LOG_FILE_ERROR);
    RslDebugPrint(RSL_LEVEL_ERROR, "dropped\n");
    EXPECT_EQ(RslDebugCloseLog(), 0u);

    // A Windows drive path lands on the simulated drive.
    testsupport::TempRoot root;
    fs::create_directories(root.file("C/logs"));
    ASSERT_EQ(RslDebugOpenLog("C:\\logs\\rsl.log"), 0u);
    RslDebugPrint(RSL_LEVEL_INFO, "on drive C\n");
    RslDebugCloseLog();
    EXPECT_EQ(testsupport::ReadFile(root.file("C/logs/rsl.log")), "RSL_INFO:    on drive C\n");
}

std::string Bar(const std::string& left, const std::string& percent, const std::string& right) {
    return "\r|" + left + "[" + percent + "%]" + right + "|";
}

TEST(RslLog, ProgressBarOnTheConsole) {
    ScopedEnv env("RSL_DEBUGLOG", "0");
    RslDebugClearFlags(RSL_LOG_QUIET);
    ASSERT_EQ(RslDebugOpenLog(""), 0u);
    EXPECT_TRUE(RslDebugIsConsole());
    testing::internal::CaptureStdout();
    RslProgressBar(0);
    RslProgressBar(1);
    RslProgressBar(4);
    RslProgressBar(50);
    RslProgressBar(100);
    RslProgressBar(150);
    RslProgressEnd();
    std::string out = testing::internal::GetCapturedStdout();
    RslDebugCloseLog();
    std::string dots21(21, '.');
    std::string dots22(22, '.');
    std::string full = Bar(std::string(22, '='), "100", std::string(22, '='));
    EXPECT_EQ(out, Bar(">" + dots21, "  0", dots22) + Bar(">" + dots21, "  1", dots22) +
                       Bar("=>" + std::string(20, '.'), "  4", dots22) +
                       Bar(std::string(22, '='), " 50", dots22) + full + full + "\n");

    // Into a file no bar is drawn.
    LogCapture log("0");
    RslProgressBar(30);
    RslProgressEnd();
    EXPECT_EQ(log.Text(), "");
}

TEST(RslLog, QuietModeShowsOnlyTheSpinner) {
    std::string reset = "[..........]" + std::string(11, '\b');
    {
        LogCapture log("0");
        testing::internal::CaptureStdout();
        RslDebugQuietOn();
        RslDebugPrint(RSL_LEVEL_INFO, "to the file\n");
        RslProgressBar(10);
        RslDebugQuietOff();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), reset + "|\b" + "+\b");
        EXPECT_EQ(log.Text(), "RSL_INFO:    to the file\n");
    }
    ScopedEnv env("RSL_DEBUGLOG", "0");
    ASSERT_EQ(RslDebugOpenLog(nullptr), 0u);
    testing::internal::CaptureStdout();
    RslDebugQuietOn();
    RslDebugPrint(RSL_LEVEL_INFO, "not shown\n");
    RslDebugQuietOff();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), reset + "|\b");
    RslDebugCloseLog();
}

TEST(RslLog, SpinnerFillsTenCellsThenReturns) {
    testing::internal::CaptureStdout();
    RslSpinner(true);
    std::string expected = "[..........]" + std::string(11, '\b');
    const char phases[] = "-|+*";
    char fill = '*';
    int cell = 0;
    for (int step = 1; step <= 44; ++step) {
        RslSpinner(false);
        int phase = step % 4;
        if (phase == 0) {
            expected += fill;
            cell = (cell + 1) % 10;
            if (cell == 0) {
                expected += std::string(10, '\b');
                fill = fill == '*' ? '.' : '*';
            }
        }
        expected += phases[phase];
        expected += '\b';
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(RslLog, PackageDirectory) {
    struct Case {
        std::string path;
        std::string stored;
    } cases[] = {
        {"C:\\pkg", "C:\\pkg\\"},
        {"C:\\pkg\\", "C:\\pkg\\"},
        {"pkg", "pkg\\"},
        {"/home/u/pkg", "/home/u/pkg/"},
        {"/home/u/pkg/", "/home/u/pkg/"},
        {"", ""},
        {std::string(257, 'a'), std::string(257, 'a') + "\\"},
        {std::string(258, 'a'), std::string(258, 'a')},
        {std::string(300, 'a'), std::string(259, 'a')},
    };
    for (const Case& c : cases) {
        RslSetStaticArchivePath(c.path.c_str());
        EXPECT_EQ(std::string(RslGetStaticArchivePath()), c.stored) << c.path.size();
    }
    RslSetStaticArchivePath(nullptr);
    EXPECT_EQ(std::string(RslGetStaticArchivePath()), std::string(259, 'a'));

    RslSetStaticArchivePath("C:\\pkg");
    char buffer[RSL_MAX_PATH] = "image.bin";
    RslPrependArchivePath(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "C:\\pkg\\image.bin");
    char small[12] = "image.bin";
    RslPrependArchivePath(small, sizeof small);
    EXPECT_STREQ(small, "C:\\pkg\\imag");
    char empty[8] = "";
    RslPrependArchivePath(empty, sizeof empty);
    EXPECT_STREQ(empty, "");
    char made[RSL_MAX_PATH] = "junk";
    RslMakeArchivePath("map.txt", made, sizeof made);
    EXPECT_STREQ(made, "C:\\pkg\\map.txt");
    RslMakeArchivePath("", made, sizeof made);
    EXPECT_STREQ(made, "");
    RslSetStaticArchivePath("");
}

TEST(RslLog, CoreDebugLogFollowsTheEnvironment) {
    testsupport::TempDir dir;
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    {
        ScopedEnv env("KZD_DEBUG_LOG", nullptr);
        EXPECT_EQ(RslOpenCoreDebugLog(), 0u);
        EXPECT_FALSE(fs::exists(dir.file("romsmith.log")));
    }
    {
        ScopedEnv env("KZD_DEBUG_LOG", "0x00000001");
        EXPECT_EQ(RslOpenCoreDebugLog(), 0u);
        EXPECT_TRUE(fs::exists(dir.file("romsmith.log")));
        testing::internal::CaptureStderr();
        EXPECT_EQ(RslOpenCoreDebugLog(), RSL_STATUS_FILE_ERROR);  // already open
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't open debuglog file romsmith.log\n");
        PaxCloseDebugLogFile();
    }
    fs::current_path(saved);
}

}  // namespace
