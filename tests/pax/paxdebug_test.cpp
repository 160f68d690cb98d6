// The debug print: mask filtering, prefixes and time stamps, the mask stack, "KZD_DEBUG_LOG" and
// the debug log file. Lines reach the process's debugger output, captured here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/win/debugout.h"
#include "platform/win/timing.h"
#include "tests/pax/paxtestroot.h"
#include "tests/support/temp_root.h"

namespace {

class DebugPrint : public ::testing::Test {
  protected:
    void SetUp() override {
        win::Sleep(10);  // the clock has left 0, so the first stamped line fixes the origin
        PaxSetDebugMask(0);
        PaxSetSecondaryLogMask(0);
        capture_.Clear();
    }
    void TearDown() override {
        PaxCloseDebugLogFile();
        PaxSetDebugMask(0);
        PaxSetSecondaryLogMask(0);
        unsetenv("KZD_DEBUG_LOG");
    }
    std::string Output() const { return capture_.Text(); }

    win::DebugOutputCapture capture_;
};

// The milliseconds field of one prefixed line "mmmmmmmm:ttttt: ...".
int Stamp(const std::string& line) {
    return std::stoi(line.substr(9, 5));
}

TEST_F(DebugPrint, LinesAreFilteredByTheirClassAndPrefixed) {
    struct Case {
        uint32_t active, message;
        bool printed;
    } cases[] = {
        {0, 0xFFFFFFFF, false},
        {PAX_DEBUG_OS, PAX_DEBUG_OS, true},
        {PAX_DEBUG_OS, PAX_DEBUG_FLASH, false},
        {0x200, 0x10200, true},
        {0xFFFFFFFF, 0x80000000, true},
        {0x40, 0x80180, false},
    };
    for (const Case& c : cases) {
        PaxSetDebugMask(c.active);
        EXPECT_EQ(PaxGetDebugMask(), c.active);
        capture_.Clear();
        EXPECT_EQ(PaxPrintDebugMessage(c.message, "value %d\n", 42), PAX_SUCCESS);
        std::string out = Output();
        if (!c.printed) {
            EXPECT_EQ(out, "") << std::hex << c.active << " " << c.message;
            continue;
        }
        char mask[16];
        std::snprintf(mask, sizeof mask, "%08x", c.message);
        EXPECT_TRUE(std::regex_match(out, std::regex(std::string(mask) + ":[0-9]{5}: value 42\n")))
            << out;
    }

    // The plain text print has no prefix and needs class 0x1.
    PaxSetDebugMask(PAX_DEBUG_OS);
    capture_.Clear();
    PaxPrintDebugText("plain %s\n", "text");
    EXPECT_EQ(Output(), "");
    PaxSetDebugMask(PAX_DEBUG_APPLICATION);
    PaxPrintDebugText("plain %s\n", "text");
    EXPECT_EQ(Output(), "plain text\n");
}

TEST_F(DebugPrint, TimeStampsCountMillisecondsAndWrapAfter16Bits) {
    PaxSetDebugMask(PAX_DEBUG_OS);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "a\n");
    int first = Stamp(Output());
    capture_.Clear();
    win::Sleep(1234);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "b\n");
    EXPECT_EQ(Stamp(Output()), (first + 1234) & 0xFFFF);
    capture_.Clear();
    win::Sleep(70000);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "c\n");
    EXPECT_EQ(Stamp(Output()), (first + 1234 + 70000) & 0xFFFF);
}

// Runs in a fresh process: the origin of the time stamps is taken once per process.
TEST(DebugPrintDeathTest, FirstStampedLineIsTheOrigin) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            win::DebugOutputCapture capture;
            win::Sleep(5000);
            PaxPrintDebugMessage(PAX_DEBUG_OS, "not selected\n");  // mask 0: no origin taken
            win::Sleep(3000);
            PaxSetDebugMask(PAX_DEBUG_OS);
            PaxPrintDebugMessage(PAX_DEBUG_OS, "first\n");
            win::Sleep(70000);
            PaxPrintDebugMessage(PAX_DEBUG_OS, "later\n");
            bool ok = capture.Text() == "00004000:00000: first\n00004000:04464: later\n";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DebugPrint, LongLinesAreCutToTheBuffer) {
    std::string longText(2000, 'x');
    PaxSetDebugMask(PAX_DEBUG_APPLICATION);
    PaxPrintDebugMessage(PAX_DEBUG_APPLICATION, "%s\n", longText.c_str());
    std::string out = Output();
    EXPECT_EQ(out.size(), PAX_DEBUG_MESSAGE_BUFFER - 1);
    EXPECT_EQ(out.substr(0, 9), "00000001:");
    capture_.Clear();
    PaxPrintDebugText("%s\n", longText.c_str());
    EXPECT_EQ(Output(), std::string(PAX_DEBUG_TEXT_BUFFER - 1, 'x'));
}

TEST_F(DebugPrint, SecondaryMaskAloneSelectsTheLineForThePrimaryDestination) {
    PaxSetSecondaryLogMask(PAX_DEBUG_FLASH);
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "flash line\n");
    EXPECT_NE(Output().find("00080000:"), std::string::npos);
    EXPECT_NE(Output().find("flash line\n"), std::string::npos);
}

TEST_F(DebugPrint, MaskStack) {
    uint32_t index = 77;
    EXPECT_EQ(PaxPushDebugMask(0, 0x1, nullptr, 0), PAX_INVALID_PARAMETER);

    // The families' pattern: "Shared Code" around a reset only when "Adapter Reset Flow" is on.
    PaxSetDebugMask(PAX_DEBUG_OS);
    EXPECT_EQ(PaxPushDebugMask(PAX_DEBUG_ADAPTER_RESET, PAX_DEBUG_SHARED_CODE, &index, 1),
              PAX_SUCCESS);
    EXPECT_EQ(index, 77u) << "nothing pushed, index untouched";
    EXPECT_EQ(PaxGetDebugMask(), PAX_DEBUG_OS);

    PaxSetDebugMask(PAX_DEBUG_ADAPTER_RESET);
    EXPECT_EQ(PaxPushDebugMask(PAX_DEBUG_ADAPTER_RESET, PAX_DEBUG_SHARED_CODE, &index, 1),
              PAX_SUCCESS);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(PaxGetDebugMask(), PAX_DEBUG_ADAPTER_RESET | PAX_DEBUG_SHARED_CODE);
    EXPECT_EQ(PaxPopDebugMask(PAX_DEBUG_ADAPTER_RESET, index),
              PAX_DEBUG_ADAPTER_RESET | PAX_DEBUG_SHARED_CODE);
    EXPECT_EQ(PaxGetDebugMask(), PAX_DEBUG_ADAPTER_RESET);

    // 255 levels fit; the 256th push is refused and changes nothing.
    PaxSetDebugMask(0x1);
    for (uint32_t i = 1; i <= 255; ++i) {
        ASSERT_EQ(PaxPushDebugMask(0, i + 1, &index, 0), PAX_SUCCESS);
        ASSERT_EQ(index, i);
    }
    EXPECT_EQ(PaxPushDebugMask(0, 0x999, &index, 0), PAX_DEBUG_STACK_FULL);
    EXPECT_EQ(index, 255u);
    EXPECT_EQ(PaxGetDebugMask(), 256u);
    for (uint32_t i = 255; i >= 1; --i) {
        ASSERT_EQ(PaxPopDebugMask(0, 0), i + 1);
        ASSERT_EQ(PaxGetDebugMask(), i);
    }
    // At depth 0 a pop returns the active mask and changes nothing.
    EXPECT_EQ(PaxPopDebugMask(0, 0), 1u);
    EXPECT_EQ(PaxGetDebugMask(), 1u);
    // A pop whose index is above the depth, or whose entry lacks the required bits, does nothing.
    EXPECT_EQ(PaxPopDebugMask(0, 3), 0u);
    EXPECT_EQ(PaxPopDebugMask(0x2, 0), 0u);
    EXPECT_EQ(PaxPopDebugMask(0, 1000), 0u);
}

TEST_F(DebugPrint, EnvironmentMask) {
    const std::string kMessage =
        "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n";
    struct Case {
        const char* value;  // null: unset
        bool accepted;
        uint32_t mask;
        bool message;
    } cases[] = {
        {nullptr, false, 0, false},
        {"0x00000040", true, 0x40, false},
        {"0XFFFFFFFF", true, 0xFFFFFFFF, false},
        {"0x0000G001", true, 0x1, false},
        {"0x00000000", false, 0, true},
        {"0x0000004", false, 0, true},
        {"0x000000400", false, 0, true},
        {"1x00000040", false, 0, true},
        {"00x0000040", false, 0, true},
        {"", false, 0, true},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("KZD_DEBUG_LOG", c.value, 1);
        else
            unsetenv("KZD_DEBUG_LOG");
        capture_.Clear();
        uint32_t mask = 0xDEAD;
        EXPECT_EQ(PaxReadDebugMaskFromEnvironment(&mask), c.accepted) << (c.value ? c.value : "-");
        EXPECT_EQ(mask, c.accepted ? c.mask : 0xDEADu) << (c.value ? c.value : "-");
        EXPECT_EQ(Output(), c.message ? kMessage : "") << (c.value ? c.value : "-");
    }
    setenv("KZD_DEBUG_LOG", "0x00000001", 1);
    EXPECT_TRUE(PaxReadDebugMaskFromEnvironment(nullptr));
}

TEST_F(DebugPrint, DebugLogFileTakesTheLinesWhileOpen) {
    testsupport::TempDir dir;
    std::string first = dir.file("debuglog.log");
    std::string second = dir.file("other.log");

    EXPECT_EQ(PaxOpenDebugLogFile(nullptr), PAX_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(PaxOpenDebugLogFile(dir.file("missing/dir.log").c_str()), PAX_RESOURCE_UNAVAILABLE);
    EXPECT_FALSE(PaxIsDebugLogFileOpen());

    ASSERT_EQ(PaxOpenDebugLogFile(first.c_str()), PAX_SUCCESS);
    EXPECT_TRUE(PaxIsDebugLogFileOpen());
    EXPECT_EQ(PaxOpenDebugLogFile(second.c_str()), PAX_RESOURCE_UNAVAILABLE);
    PaxSetDebugMask(PAX_DEBUG_OS | PAX_DEBUG_APPLICATION);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "to the file\n");
    PaxPrintDebugText("text line\n");
    EXPECT_EQ(Output(), "") << "nothing reaches the debugger while the file is open";
    EXPECT_EQ(PaxCloseDebugLogFile(), PAX_SUCCESS);
    EXPECT_FALSE(PaxIsDebugLogFileOpen());
    PaxPrintDebugMessage(PAX_DEBUG_OS, "to the debugger\n");
    EXPECT_NE(Output().find("to the debugger\n"), std::string::npos);

    std::string text = testsupport::ReadFile(first);
    EXPECT_TRUE(
        std::regex_match(text, std::regex("-------------Opening debuglog file-------------\n"
                                          "00004000:[0-9]{5}: to the file\n"
                                          "text line\n"
                                          "-------------Closing debuglog file-------------\n")))
        << text;
    EXPECT_EQ(testsupport::ReadFile(second), "");

    // Opening appends.
    ASSERT_EQ(PaxOpenDebugLogFile(first.c_str()), PAX_SUCCESS);
    PaxCloseDebugLogFile();
    EXPECT_EQ(testsupport::ReadFile(first).rfind(text, 0), 0u);
}

TEST_F(DebugPrint, OutputCapabilities) {
    uint32_t caps = 0;
    EXPECT_EQ(PaxGetDebugOutputCapabilities(&caps), PAX_SUCCESS);
    EXPECT_EQ(caps, 11u);
    EXPECT_EQ(PaxGetDebugOutputCapabilities(nullptr), PAX_SUCCESS);
}

// A thread that waits for the print lock retries with 1-us driver delays, so the machine's
// clock moves while it waits. Setting a mask while another thread holds the lock must not set
// the lock up afresh: the waiting thread would take it and print at the same time.
TEST(DebugPrintLock, SettingTheMaskKeepsAHeldLock) {
    paxtest::Root root;
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
    PaxSetDebugMask(PAX_DEBUG_OS);

    // The debug log is a regular file: a FIFO named as one is refused at once (with no reader
    // its open would wait for ever).
    const std::string fifo = root.file("slow.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(PaxOpenDebugLogFile(fifo.c_str()), PAX_SUCCESS);

    // Debugger output to standard error, whose reader is slow: a full pipe holds the printing
    // thread inside the lock.
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int reader = pipeEnds[0];
    std::fflush(stderr);
    const int savedError = dup(2);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(dup2(pipeEnds[1], 2), 2);
    close(pipeEnds[1]);
    ASSERT_EQ(fcntl(reader, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(fcntl(2, F_SETFL, O_NONBLOCK), 0);
    char block[4096] = {};
    while (write(2, block, sizeof block) > 0) {
    }
    while (write(2, block, 1) > 0) {
    }
    ASSERT_EQ(fcntl(2, F_SETFL, 0), 0);
    setenv("ROMSMITH_DEBUG_OUTPUT", "stderr", 1);

    std::atomic<int> done{0};
    std::thread holder([&] {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "holder\n");
        done.fetch_add(1);
    });
    std::thread waiter([&] {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "waiter\n");
        done.fetch_add(1);
    });
    auto clockMovesBy = [](uint64_t ns) {
        uint64_t start = sim::Clock::NowNs();
        for (long i = 0; i < 5'000'000; ++i) {
            if (sim::Clock::NowNs() - start >= ns) return true;
            std::this_thread::yield();
        }
        return false;
    };
    // One of them holds the lock and waits for the reader, the other spins on the lock.
    ASSERT_TRUE(clockMovesBy(1'000'000));
    EXPECT_EQ(done.load(), 0);
    PaxSetDebugMask(PAX_DEBUG_OS);
    EXPECT_TRUE(clockMovesBy(1'000'000)) << "the waiting thread took a lock that was still held";

    // Let the reader drain the pipe; both lines arrive whole.
    std::string text;
    char buffer[65536];
    auto bothLines = [&] {
        return text.find(": holder\n") != std::string::npos &&
               text.find(": waiter\n") != std::string::npos;
    };
    for (long i = 0; i < 50'000'000 && (done.load() < 2 || !bothLines()); ++i) {
        ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, size_t(n));
        else
            std::this_thread::yield();
    }
    holder.join();
    waiter.join();
    unsetenv("ROMSMITH_DEBUG_OUTPUT");
    dup2(savedError, 2);
    close(savedError);
    EXPECT_NE(text.find(": holder\n"), std::string::npos);
    EXPECT_NE(text.find(": waiter\n"), std::string::npos);
    close(reader);
    PaxSetDebugMask(0);
    PaxShutdownOs();
}

}  // namespace
