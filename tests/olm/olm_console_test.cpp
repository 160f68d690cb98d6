// The console layer, windows and dialogs as a user meets them: the console host on a
// pseudo-terminal, its screen read back cell by cell.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "olm/src/olmui.h"
#include "platform/win/console.h"
#include "tests/olm/console_terminal.h"
#include "tests/olm/example_machine.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace {

using olmtest::Cell;
using olmtest::ExampleMachine;
using olmtest::Terminal;

constexpr uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;

std::string Host() {
    return testsupport::BuildDir() + "/bin/console-host";
}

std::vector<std::string> HostArgs(std::vector<std::string> args) {
    args.insert(args.begin(), Host());
    return args;
}

// Where no pseudo-terminal can be had (a chroot without /dev/pts), a test that runs the host
// on one fails with a line that names the cause, not with a bare false.
TEST(ConsoleTerminal, NoPseudoTerminalFailsTheTestWithItsCause) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFile(dir.file("plain"), ""));
    const std::string none = dir.file("none");
    const struct {
        std::string device, said;
    } kCases[] = {
        {none, "cannot open a pseudo-terminal (open " + none +
                   ": No such file or directory): the tests that run a program on a terminal "
                   "need the master device " +
                   none + " and a mounted /dev/pts (devpts)"},
        // A file that is no master device: the step that found it out is named.
        {dir.file("plain"), "cannot open a pseudo-terminal (grantpt: "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.device);
        Terminal t(25, 80, c.device.c_str());
        bool started = true;
        EXPECT_NONFATAL_FAILURE(started = t.Start(HostArgs({"desktop"})), c.said);
        EXPECT_FALSE(started);
    }
}

TEST(ConsoleStartUp, TallScreenIsTheDesktopInTheSchemeColoursAndShutdownGivesBackTheStartColours) {
    testsupport::TempDir root;
    // The console's own colours at start-up: yellow on red.
    ASSERT_TRUE(testsupport::WriteFile(root.file("settings.json"), R"({"console_attribute": 78})"));
    Terminal t(50);
    ASSERT_TRUE(t.Start(HostArgs({"--tall", "desktop"}), {{"ROMSMITH_ROOT", root.path()}}));
    ASSERT_TRUE(t.WaitForKeyWait());
    for (int row = 0; row < 50; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(t.At(row, 0), (Cell{' ', 15, 1}));  // white on blue, every one of the 50 rows
    }
    // The bottom panel ends on the last usable row, 49.
    EXPECT_EQ(t.At(46, 2).character, kTopLeft);
    EXPECT_EQ(t.At(48, 78).character, kBottomRight);
    EXPECT_EQ(t.Text(46, 2 + (76 - 9) / 2, 9), "[Desktop]");
    EXPECT_EQ(t.Text(47, 1, 76).find_first_not_of(' '), 1u);  // the panel's frame at column 2

    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.At(10, 10), (Cell{' ', 14, 4}));
    EXPECT_EQ(t.At(49, 79), (Cell{' ', 14, 4}));
}

TEST(ConsoleKeys, HotKeyRunsItsRoutineAndIsNeverReturnedWhileOtherKeysAre) {
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"keys"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(20, 4, 24), "F5 routine ran 0 time(s)");
    t.Send(Terminal::Function(5));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(20, 4, 24), "F5 routine ran 1 time(s)");
    EXPECT_EQ(t.Text(5, 4, 10), "          ");  // F5 was not returned
    t.Send("a" + Terminal::Function(6));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(5, 4, 26), "  1: code  97 character 1 ");
    EXPECT_EQ(t.Text(6, 4, 26), "  2: code  64 character 0 ");
    // Ctrl+C sets the break flag and ends nothing.
    t.Interrupt();
    t.Send("z");
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(21, 4, 15), "Break requested");
    EXPECT_EQ(t.Text(7, 4, 26), "  3: code 122 character 1 ");
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
}

TEST(ConsoleKeys, RecordingHoldsTheKeysPressedAndPlaybackGivesThemBackOnce) {
    testsupport::TempDir dir;
    const std::string keys = dir.file("keys.txt");
    {
        Terminal t;
        ASSERT_TRUE(t.Start(HostArgs({"--record", keys, "keys"})));
        ASSERT_TRUE(t.WaitForKeyWait());
        // F1 ends the recording and is returned, not recorded.
        t.Send("a" + Terminal::Enter() + Terminal::Up() + Terminal::Function(1) + "b");
        ASSERT_TRUE(t.WaitForKeyWait());
        EXPECT_EQ(t.Text(8, 4, 26), "  4: code  59 character 0 ");
        t.Send(Terminal::Escape());
        EXPECT_EQ(t.WaitForExit(), 0);
    }
    EXPECT_EQ(testsupport::ReadFile(keys), "353\n269\n72\n");

    // A line of 0 holds no key: the wait goes on to the keyboard, it does not hand back the key
    // before it a second time.
    ASSERT_TRUE(testsupport::WriteFile(keys, testsupport::ReadFile(keys) + "0\n"));
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"--playback", keys, "keys"})));
    ASSERT_TRUE(t.WaitForKeyWait());  // the file is used up: the keyboard is asked
    EXPECT_EQ(t.Text(5, 4, 26), "  1: code  97 character 1 ");
    EXPECT_EQ(t.Text(6, 4, 26), "  2: code  13 character 1 ");
    EXPECT_EQ(t.Text(7, 4, 26), "  3: code  72 character 0 ");
    EXPECT_EQ(t.Text(8, 4, 26), std::string(26, ' '));  // the last key came once
    t.Send(Terminal::Escape());
    EXPECT_EQ(t.WaitForExit(), 0);
}

// A file of keys is a file: a directory or a pipe given for one is refused by its name before the
// screen starts (the directory would play as no keys, the pipe wait for a writer), and so is a
// file that is not there.
TEST(ConsoleKeys, PlaybackOfSomethingThatIsNoFileIsRefusedBeforeTheScreenStarts) {
    testsupport::TempDir dir;
    const std::string pipe = dir.file("keys.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {{dir.path(), "it is not a file"},
                 {pipe, "it is not a file"},
                 {dir.file("none.keys"), "no such file"}};
    for (const auto& c : cases) {
        const testsupport::ProgramResult r =
            testsupport::RunProgram(HostArgs({"--playback", c.path, "keys"}), dir.path());
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find("cannot play the keys of " + c.path + ": " + c.why), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "") << "the screen started";
    }
}

// The modes a terminal has before a program changes them: line input, echo, the signal
// characters and flow control, with the cursor shown and the terminal's own colours.
void ExpectTerminalAsFound(const Terminal& t) {
    termios modes{};
    ASSERT_TRUE(t.Modes(&modes));
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_NE(modes.c_lflag & ISIG, 0u);
    EXPECT_NE(modes.c_iflag & IXON, 0u);
    EXPECT_NE(modes.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_TRUE(t.CursorVisible());
    EXPECT_TRUE(t.OwnColours());
}

// The console's modes while a screen runs: no line input, no echo, no flow control, no suspend.
void ExpectConsoleModes(const Terminal& t) {
    termios modes{};
    ASSERT_TRUE(t.Modes(&modes));
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(modes.c_iflag & IXON, 0u);
    EXPECT_EQ(modes.c_cc[VSUSP], _POSIX_VDISABLE);
}

// While a screen runs the terminal has no line input, no echo, no flow control and no job
// control (Ctrl+S is a key, not a stop of the output; Ctrl+Z a key, not a suspend). A signal that
// ends the host puts the terminal back before it ends it; the console's break signals are break
// requests the screen sees, they end nothing, and the terminal comes back when the screen ends.
TEST(ConsoleSignals, EndingTheHostPutsTheTerminalBackAndABreakSignalIsOnlyARequest) {
    const struct {
        int signal;
        bool ends;
    } kCases[] = {
        {SIGTERM, true}, {SIGHUP, true}, {SIGQUIT, false}, {SIGABRT, false}, {SIGINT, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(strsignal(c.signal));
        Terminal t;
        // The menu hides the cursor; the keys screen shows every key and a break request.
        ASSERT_TRUE(t.Start(HostArgs({c.ends ? "menu" : "keys"})));
        ASSERT_TRUE(t.WaitForKeyWait());
        termios modes{};
        ASSERT_TRUE(t.Modes(&modes));
        EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(modes.c_iflag & IXON, 0u);
        if (c.ends) {
            EXPECT_FALSE(t.CursorVisible());
            t.Signal(c.signal);
            EXPECT_EQ(t.WaitForExit(), -1);
            EXPECT_EQ(t.EndingSignal(), c.signal);
        } else {
            t.Send("\x13");
            ASSERT_TRUE(t.WaitForKeyWait());
            EXPECT_EQ(t.Text(5, 4, 26), "  1: code  19 character 1 ");
            t.Send("\x1a");
            ASSERT_TRUE(t.WaitForKeyWait());
            EXPECT_EQ(t.Text(6, 4, 26), "  2: code  26 character 1 ");
            t.Signal(c.signal);
            t.Send("z");
            ASSERT_TRUE(t.WaitForKeyWait());
            EXPECT_EQ(t.Text(21, 4, 15), "Break requested");
            t.Send(Terminal::Escape());
            EXPECT_EQ(t.WaitForExit(), 0);
        }
        ExpectTerminalAsFound(t);
    }
}

// The harness sees a key-wait mark that reaches it over two writes, wherever the program's output
// was cut: a lost mark would hold the test for the whole patience and fail it.
TEST(ConsoleHarness, AKeyWaitMarkCutOverTwoWritesIsSeen) {
    const std::string mark = std::string("\x1b]") + win::ConsoleIdleMarkCommand + "0\x07";
    for (const size_t cut : {size_t{1}, size_t{2}, size_t{10}, mark.size() - 1}) {
        SCOPED_TRACE(cut);
        Terminal t;
        ASSERT_TRUE(t.StartFunction([&] {
            std::fputs("waiting", stdout);
            std::fwrite(mark.data(), 1, cut, stdout);
            std::fflush(stdout);
            ::usleep(100000);
            std::fwrite(mark.data() + cut, 1, mark.size() - cut, stdout);
            std::fflush(stdout);
            return std::getchar() == 'x' ? 0 : 1;
        }));
        ASSERT_TRUE(t.WaitForKeyWait());
        EXPECT_EQ(t.Text(0, 0, 7), "waiting");
        t.Send("x\n");
        EXPECT_EQ(t.WaitForExit(), 0);
    }
}

// In a program of the console's own: its abort ends it, its break handler notwithstanding, and a
// break signal it does not handle ends it; either way the terminal comes back first.
TEST(ConsoleSignals, TheProgramsOwnAbortAndAnUnhandledBreakPutTheTerminalBack) {
    const struct {
        const char* name;
        int signal;
        bool handled;
    } kCases[] = {{"abort with the break handler", SIGABRT, true},
                  {"Ctrl+Break without one", SIGQUIT, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        ASSERT_TRUE(t.StartFunction([&] {
            OlmInitialize(0, 1);
            OlmSetCursorVisible(0);
            if (!c.handled) OlmSetBreakHandler(0);
            std::fflush(stdout);
            if (c.signal == SIGABRT) std::abort();
            std::raise(c.signal);
            return 0;
        }));
        EXPECT_EQ(t.WaitForExit(), -1);
        EXPECT_EQ(t.EndingSignal(), c.signal);
        ExpectTerminalAsFound(t);
    }
}

// A stop hands the terminal back as the host found it; when the host goes on it takes the
// terminal again in its modes and shows its screen as it was, whatever was written over it
// meanwhile, and reads its keys.
TEST(ConsoleSignals, AStopHandsTheTerminalBackAndGoingOnShowsTheScreenAgain) {
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"menu"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    const std::vector<Cell> screen = t.Screen();
    ASSERT_FALSE(t.CursorVisible());
    t.Signal(SIGTSTP);
    ASSERT_EQ(t.Await(), Terminal::kStopped);
    ExpectTerminalAsFound(t);
    t.Show("\x1b[2J\x1b[H[1]+  Stopped                 console-host menu\r\n$ fg\r\n");
    t.Signal(SIGCONT);
    ASSERT_EQ(t.Await(), Terminal::kKeyWait);
    EXPECT_EQ(t.Screen(), screen);
    ExpectConsoleModes(t);
    EXPECT_FALSE(t.CursorVisible());
    t.Send(Terminal::Down() + Terminal::Enter());
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 8), "answer 1");
    ExpectTerminalAsFound(t);
}

// The moments of the start-up of a screen on an adapter at which a signal comes: before the host
// put anything into the machine (which lacks the driver's directory), as it makes the directory,
// once the driver's file is in, once the adapter library registered its service, as the console
// takes the terminal and once the screen waits for a key.
enum class Moment { kAtOnce, kDirectory, kDriverFile, kService, kTerminal, kKeyWait };

class HostStartUp : public testing::TestWithParam<int> {};

// A signal that ends the host at any of them leaves the machine and the terminal as the host found
// them; a break request, once the console has the terminal, ends nothing; a stop hands the
// terminal back, and the host goes on to its screen.
TEST_P(HostStartUp, ASignalAtAnyMomentLeavesTheMachineAndTheTerminalAsFound) {
    const int signal = GetParam();
    const struct {
        Moment moment;
        const char* name;
    } kMoments[] = {{Moment::kAtOnce, "at once"},
                    {Moment::kDirectory, "the drivers directory is made"},
                    {Moment::kDriverFile, "the driver's file is in"},
                    {Moment::kService, "the service is registered"},
                    {Moment::kTerminal, "the console takes the terminal"},
                    {Moment::kKeyWait, "the screen waits for a key"}};
    for (const auto& [moment, name] : kMoments) {
        SCOPED_TRACE(name);
        ExampleMachine m;
        ASSERT_TRUE(m.ok()) << m.error();
        const std::string drivers = m.file("C/Windows/System32/drivers");
        std::filesystem::remove_all(drivers);
        Terminal t;
        ASSERT_TRUE(t.Start(HostArgs({"--root", m.path(), "devices", "--all"})));
        const auto exists = [](const std::string& path) {
            return [path] { return std::filesystem::exists(path); };
        };
        switch (moment) {
            case Moment::kAtOnce:
                break;
            case Moment::kDirectory:
                ASSERT_TRUE(t.ReadUntil(exists(drivers)));
                break;
            case Moment::kDriverFile:
                ASSERT_TRUE(t.ReadUntil(exists(drivers + "/kzdw32.sys")));
                break;
            case Moment::kService:
                ASSERT_TRUE(t.ReadUntil(exists(m.file("services.json"))));
                break;
            case Moment::kTerminal:
                ASSERT_TRUE(t.ReadUntil([&t] { return t.received() > 0; }));
                break;
            case Moment::kKeyWait:
                ASSERT_EQ(t.Await(), Terminal::kKeyWait);
                break;
        }
        // The moment is where the test saw the host; the host may be further on by the time the
        // signal lands, up to its key wait, whose mark may already be read or still on its way.
        // So each outcome is decided by what the signal must do wherever it lands, not by the
        // order in which the test reads the host's output.
        t.Signal(signal);
        const bool breakRequest = signal == SIGINT || signal == SIGQUIT;
        Terminal::Event event = Terminal::kKeyWait;
        if (signal == SIGTERM || signal == SIGHUP) {
            // It ends the host at any moment: a key wait it reached before is no answer.
            EXPECT_EQ(t.WaitForExit(), -1) << "the host went on";
            event = Terminal::kEnded;
        } else if (breakRequest) {
            // Before the console has the terminal it ends the host; once the console has it (and
            // so at every key wait) it ends nothing, and changes nothing on the screen.
            if (moment != Moment::kKeyWait) event = t.Await();
        } else {
            // A stop stops the host wherever it lands once the host guards the terminal; where it
            // lands in the moment before (a process group without a parent in the session), the
            // system discards it. A key wait seen first may be one the host reached before the
            // stop: the host reads a key sent after the signal only once it has dealt with it,
            // so a key that changes nothing (Up on the first entry) tells the two apart.
            event = t.Await();
            if (event == Terminal::kKeyWait) {
                t.Send(Terminal::Up());
                event = t.Await();
            }
            if (event == Terminal::kStopped) {
                ExpectTerminalAsFound(t);
                t.Signal(SIGCONT);
                event = t.Await();
            }
        }
        if (event == Terminal::kKeyWait) {
            EXPECT_TRUE(breakRequest || signal == SIGTSTP) << "the host went on";
            EXPECT_EQ(t.Text(2, 30, 17), "[Select a Device]");
            ExpectConsoleModes(t);
            t.Send("x");
            EXPECT_EQ(t.WaitForExit(), 0);
        } else {
            ASSERT_EQ(event, Terminal::kEnded);
            EXPECT_EQ(t.EndingSignal(), signal);
        }
        ExpectTerminalAsFound(t);
        EXPECT_FALSE(std::filesystem::exists(drivers));
        EXPECT_TRUE(std::filesystem::is_directory(m.file("C/Windows/System32")));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, HostStartUp,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(ConsoleMessageBox, IsFramedWhereComputedTheSecondButtonAnswersAndTheScreenComesBack) {
    Terminal t;
    ASSERT_TRUE(t.Start(HostArgs({"message", "--type", "1", "Hello"})));
    ASSERT_TRUE(t.WaitForKeyWait());
    const std::vector<Cell> before = t.Screen();
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    // One line, OK/CANCEL: 20 wide inside; left (80 - 20) / 2 - 3, top (25 - 1 - 7) / 2.
    EXPECT_EQ(t.At(8, 27).character, kTopLeft);
    EXPECT_EQ(t.At(8, 51).character, kTopRight);
    EXPECT_EQ(t.At(14, 27).character, kBottomLeft);
    EXPECT_EQ(t.At(14, 51).character, kBottomRight);
    EXPECT_EQ(t.At(8, 26), before[8 * 80 + 26]);
    EXPECT_EQ(t.Text(10, 29, 5), "Hello");
    EXPECT_EQ(t.Text(12, 29, 20), "    OK      CANCEL  ");
    EXPECT_EQ(t.At(12, 30), (Cell{' ', 0, 7}));  // OK has the focus: highlight colours
    EXPECT_EQ(t.At(12, 40), (Cell{' ', 15, 1}));
    t.Send(Terminal::Right());
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.At(12, 40), (Cell{' ', 0, 7}));
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    // The screen comes back as it was, but for the status line, which now says it was answered.
    const std::vector<Cell> after = t.Screen();
    const size_t status = 23 * 80;  // the row above the last
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + status, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + status + 80, after.end(), before.begin() + status + 80));
    EXPECT_EQ(t.Text(23, 1, 28), "Answered: press a key to end") << t.Text(23);
    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 9), "answer 11");
}

TEST(ConsoleMessageBox, ATextLongerThanTheFormatBufferIsCutNotOverrun) {
    Terminal t;
    const std::string text(4000, 'w');
    ASSERT_TRUE(t.Start(HostArgs({"message", text})));
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    // 15 lines of 70 (the screen rows less 10) of the first 1499 characters, from row 3.
    EXPECT_EQ(t.Text(3, 4, 70), std::string(70, 'w'));
    EXPECT_EQ(t.Text(17, 4, 70), std::string(70, 'w'));
    EXPECT_EQ(t.Text(19, 34, 10), "    OK    ");
    t.Send(Terminal::Enter());
    ASSERT_TRUE(t.WaitForKeyWait());
    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), 0);
    EXPECT_EQ(t.Text(0, 0, 8), "answer 0");
}

struct WindowCase {
    const char* name;
    std::vector<std::string> rectangle;
    const char* answer;
    int cornerColumn;  // where the top-right corner is drawn, -1 for nothing drawn
};

class ConsoleWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(ConsoleWindow, IsDrawnOnTheScreenOrRefused) {
    const WindowCase& c = GetParam();
    Terminal t;
    std::vector<std::string> args = {"window"};
    args.insert(args.end(), c.rectangle.begin(), c.rectangle.end());
    ASSERT_TRUE(t.Start(HostArgs(args)));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(23, 1, 27), std::string("drawing answered ") + c.answer);
    const int top = std::stoi(c.rectangle[0]);
    if (c.cornerColumn >= 0) {
        EXPECT_EQ(t.At(top, c.cornerColumn).character, kTopRight);
    } else {
        EXPECT_EQ(t.Text(top), std::string(80, ' '));
    }
    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, ConsoleWindow,
    testing::Values(
        WindowCase{"RightEdgeOnTheLastColumn", {"5", "60", "9", "79"}, "0x00000000", 79},
        WindowCase{"RightEdgeOffTheScreen", {"5", "60", "9", "80"}, "0xC86C0006", -1},
        WindowCase{"TooNarrow", {"5", "10", "9", "11"}, "0xC86C0006", -1},
        WindowCase{"BelowTheLastRow", {"20", "10", "25", "30"}, "0xC86C0006", -1}),
    [](const testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// An inner panel needs a window of more than 4 rows and 4 columns, the rectangle counted
// inclusively: 5 rows (top to top + 4) get a panel on their middle row, 4 rows none.
struct PanelCase {
    const char* name;
    uint8_t bottom;
    bool panel;
};

class ConsolePanel : public testing::TestWithParam<PanelCase> {};

TEST_P(ConsolePanel, IsDrawnOnlyInsideAWindowOfMoreThanFourRows) {
    const PanelCase& c = GetParam();
    Terminal t;
    ASSERT_TRUE(t.StartFunction([c] {
        OlmInitializeFullScreen(0);
        const OLM_COLOR_PAIR frame{1, 15};
        const int32_t panel = 4;
        OLM_WINDOW w{};
        w.Top = 5;
        w.Left = 10;
        w.Bottom = c.bottom;
        w.Right = 30;
        w.Fill = 1;
        w.FillBackground = 1;
        w.FrameColors = &frame;
        w.PanelBackground = &panel;
        int failures = OlmDrawWindow(&w) == 0 ? 0 : 1;
        static OLM_SCREEN screen;
        OlmSaveScreen(screen);
        failures += (screen[7][12].Background == panel) == c.panel ? 0 : 1;
        failures += screen[7][11].Background == 1 ? 0 : 1;  // the fill's edge stays
        OlmShutdown(0);
        return failures;
    }));
    EXPECT_EQ(t.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, ConsolePanel,
                         testing::Values(PanelCase{"FiveRows", 9, true},
                                         PanelCase{"FourRows", 8, false}),
                         [](const testing::TestParamInfo<PanelCase>& info) {
                             return info.param.name;
                         });

// Line mode draws with the console's own colours; the frame flag takes the value of its
// foreground, so a frame is drawn unless that colour is black.
TEST(ConsoleLineMode, TheDefaultSchemeTakesTheConsolesOwnColours) {
    Terminal t;
    ASSERT_TRUE(t.StartFunction([] {
        OlmInitialize(0, 0);
        const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
        const int32_t fg = s->WindowForeground, bg = s->WindowBackground;
        int failures = fg > 1 ? 0 : 1;  // a console whose flag value tells 1 from the colour
        failures += s->FrameFlag == fg ? 0 : 1;
        failures += s->HighlightForeground == bg && s->HighlightBackground == fg ? 0 : 1;
        failures += s->ShadowFlag == 0 && s->InteriorFlag == 0 && s->DesktopFrameFlag == 0 ? 0 : 1;
        OlmShutdown(0);
        return failures;
    }));
    EXPECT_EQ(t.WaitForExit(), 0);
}

// ---- Hot-key table, in this process: keys from a playback file ---------------------------------

int g_runs[3];
void Routine(uint32_t which) {
    ++g_runs[which];
}

TEST(ConsoleHotKeys, AnUnregisteredKeyLeavesNoStaleEntryBehindAndTheTableHolds25) {
    testsupport::TempDir dir;
    const std::string keys = dir.file("keys.txt");
    const uint8_t f5 = OLM_SCAN_F1 + 4, f6 = OLM_SCAN_F1 + 5;
    ASSERT_EQ(OlmRegisterHotKey(f6, Routine, 0), 0u);
    ASSERT_EQ(OlmRegisterHotKey(f5, Routine, 1), 0u);
    ASSERT_EQ(OlmUnregisterHotKey(f6), 0u);
    ASSERT_EQ(OlmRegisterHotKey(f5, Routine, 2), 0u);  // F6's freed entry comes first
    ASSERT_EQ(OlmUnregisterHotKey(f5), 0u);
    EXPECT_EQ(OlmUnregisterHotKey(f5), OLM_STATUS_OUT_OF_RANGE);

    ASSERT_TRUE(testsupport::WriteFile(
        keys, olmtest::PlaybackKeys({olmtest::Scan(f5), olmtest::Char('a')})));
    ASSERT_EQ(OlmStartPlayback(keys.c_str()), 0u);
    OLM_KEY key{};
    ASSERT_EQ(OlmWaitForKeystroke(&key), 0u);
    EXPECT_EQ(key.Code, f5);  // no longer a hot key: returned
    EXPECT_EQ(key.IsCharacter, 0);
    EXPECT_EQ(g_runs[1] + g_runs[2], 0);
    OlmStopRecordPlayback();

    for (uint8_t k = 1; k <= OLM_HOTKEY_TABLE_SIZE; ++k)
        ASSERT_EQ(OlmRegisterHotKey(k, Routine, 0), 0u) << int(k);
    EXPECT_EQ(OlmRegisterHotKey(100, Routine, 0), OLM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(OlmRegisterHotKey(7, Routine, 1), 0u);  // a registered key is replaced
    for (uint8_t k = 1; k <= OLM_HOTKEY_TABLE_SIZE; ++k) EXPECT_EQ(OlmUnregisterHotKey(k), 0u);
}

}  // namespace

namespace {

// ---- Text wrapping ------------------------------------------------------------------------------

struct WrapCase {
    const char* name;
    const char* text;
    uint32_t width, maxLines;
    std::vector<std::string> lines;
};

class ConsoleWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(ConsoleWrap, BreaksAtTheLastBlankOrForcesAndKeepsEmptyLines) {
    const WrapCase& c = GetParam();
    std::vector<std::vector<char>> storage(c.maxLines, std::vector<char>(c.width + 1, '\0'));
    std::vector<char*> lines;
    for (auto& s : storage) lines.push_back(s.data());
    uint32_t count = 0, widest = 0;
    ASSERT_EQ(OlmWrapText(c.text, lines.data(), &count, &widest, c.maxLines, c.width), 0u);
    std::vector<std::string> got(lines.begin(), lines.begin() + count);
    EXPECT_EQ(got, c.lines);
    size_t expectedWidest = 0;
    for (const std::string& l : c.lines) expectedWidest = std::max(expectedWidest, l.size());
    EXPECT_EQ(widest, expectedWidest);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleWrap,
    testing::Values(
        WrapCase{"AtTheLastBlank", "one two three four", 10, 5, {"one two", "three four"}},
        WrapCase{"Forced", "abcdefghijklmno", 10, 5, {"abcdefghij", "klmno"}},
        WrapCase{"EmptyLine", "a\n\nb", 10, 5, {"a", "", "b"}},
        WrapCase{"LeadingLineEndsSkipped", "\r\n\nab cd", 10, 5, {"ab cd"}},
        WrapCase{"LineFeedBeforeTheBreak", "ab\ncdefghijklmn", 10, 5, {"ab", "cdefghijkl", "mn"}},
        WrapCase{"NoMoreThanTheLines", "a\nb\nc\nd", 10, 2, {"a", "b"}}),
    [](const testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

// ---- The line editor, on the terminal with the keys of a playback file --------------------------

struct EditCase {
    const char* name;
    int32_t kind;
    uint8_t width;
    const char* initial;
    std::vector<std::pair<int, bool>> keys;
    const char* text;  // the field's text afterwards, as drawn
    int result;        // the key result
};

class ConsoleLineEditor : public testing::TestWithParam<EditCase> {};

TEST_P(ConsoleLineEditor, AdmitsTheCharactersOfItsKindAndEndsOnItsKeys) {
    const EditCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string keys = dir.file("keys.txt");
    ASSERT_TRUE(testsupport::WriteFile(keys, olmtest::PlaybackKeys(c.keys)));
    Terminal t;
    ASSERT_TRUE(t.StartFunction([&] {
        OlmInitializeFullScreen(0);
        OLM_CONTROL field;
        OlmInitControl(&field, c.kind, 1);
        field.Row = 5;
        field.Column = 10;
        field.Width = c.width;
        std::strcpy(field.Text, c.initial);
        OlmStartPlayback(keys.c_str());
        int32_t result = OlmEditField(&field);
        OlmPrintAt(7, 10, "[%s]", field.Text);
        OlmWaitForKeystroke(nullptr);
        return result;
    }));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(7, 10, static_cast<int>(std::strlen(c.text)) + 2),
              std::string("[") + c.text + "]");
    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), c.result);
}

using olmtest::Char;
using olmtest::Scan;
const std::pair<int, bool> kBackspace = Char('\b'), kEnter = Char('\r');

INSTANTIATE_TEST_SUITE_P(
    Fields, ConsoleLineEditor,
    testing::Values(EditCase{"DecimalIgnoresLettersAndASixthDigit",
                             OLM_CONTROL_DECIMAL,
                             5,
                             "",
                             {Char('1'), Char('x'), Char('2'), Char('3'), Char('4'), Char('5'),
                              Char('6'), kEnter},
                             "12345",
                             OLM_RESULT_KEY_ENTER},
                    EditCase{"BackspaceShortensTheText",
                             OLM_CONTROL_DECIMAL,
                             5,
                             "",
                             {Char('1'), Char('2'), Char('3'), kBackspace, kEnter},
                             "12",
                             OLM_RESULT_KEY_ENTER},
                    EditCase{"HexWithoutBackspace",
                             OLM_CONTROL_HEX_NO_BACK,
                             4,
                             "",
                             {Char('a'), Char('B'), kBackspace, Char('g'), Scan(OLM_SCAN_UP)},
                             "aB",
                             OLM_RESULT_KEY_UP},
                    EditCase{"TextFieldEndsOnRight",
                             OLM_CONTROL_TEXT,
                             8,
                             "",
                             {Char('a'), Scan(OLM_SCAN_RIGHT)},
                             "a",
                             OLM_RESULT_KEY_RIGHT},
                    EditCase{"TextFieldEndsOnLeft",
                             OLM_CONTROL_TEXT,
                             8,
                             "",
                             {Scan(OLM_SCAN_LEFT)},
                             "",
                             OLM_RESULT_KEY_LEFT},
                    EditCase{"MovingTextFieldOverwritesWhereTheCursorIs",
                             OLM_CONTROL_TEXT_MOVES,
                             8,
                             "abc",
                             {Scan(OLM_SCAN_RIGHT), Char('X'), Scan(OLM_SCAN_LEFT),
                              Scan(OLM_SCAN_LEFT), Char('Y'), Scan(OLM_SCAN_F1 + 2)},
                             "YXc",
                             OLM_RESULT_KEY_F1 + 2},
                    EditCase{"BitsAdmitZeroAndOne",
                             OLM_CONTROL_BITS,
                             4,
                             "",
                             {Char('1'), Char('2'), Char('0'), Char('\t')},
                             "10",
                             OLM_RESULT_KEY_TAB}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// ---- The input box ------------------------------------------------------------------------------

TEST(ConsoleInputBox, DecimalEntryGoesToOkAndComesBackAndEscapeEmptiesIt) {
    struct Case {
        std::string keys;
        const char* entry;
    };
    for (const Case& c : {Case{"1a2" + Terminal::Enter() + Terminal::Enter(), "entry '12'"},
                          Case{"12" + Terminal::Escape(), "entry ''"}}) {
        Terminal t;
        ASSERT_TRUE(t.Start(HostArgs({"input", "--mode", "0", "How many?"})));
        ASSERT_TRUE(t.WaitForKeyWait());
        // 70 wide: the box from column 2; the field one column inside the text column, 68 wide.
        EXPECT_EQ(t.At(8, 2).character, kTopLeft);
        EXPECT_EQ(t.At(16, 76).character, kBottomRight);
        EXPECT_EQ(t.Text(10, 4, 9), "How many?");
        EXPECT_EQ(t.At(12, 5), (Cell{' ', 0, 7}));
        EXPECT_EQ(t.At(12, 72), (Cell{' ', 0, 7}));
        EXPECT_EQ(t.Text(14, 29, 20), "    OK      CANCEL  ");
        t.Send(c.keys);
        EXPECT_EQ(t.WaitForExit(), 0);
        EXPECT_EQ(t.Text(0, 0, static_cast<int>(std::strlen(c.entry))), c.entry);
    }
}

// ---- Spinner and progress bar -------------------------------------------------------------------

TEST(ConsoleControls, SpinnerStepsAndProgressBarShowsItsShare) {
    Terminal t;
    ASSERT_TRUE(t.StartFunction([] {
        OlmInitializeFullScreen(0);
        OLM_CONTROL spinner, bar;
        OlmInitControl(&spinner, OLM_CONTROL_SPINNER, 1);
        for (uint8_t i = 0; i < 4; ++i) {
            spinner.Column = static_cast<uint8_t>(10 + i);
            spinner.Row = 3;
            spinner.Draw(&spinner);
        }
        OlmInitControl(&bar, OLM_CONTROL_PROGRESS, 1);
        bar.Height = 1;
        bar.Width = 10;
        bar.Row = 6;
        bar.Column = 20;
        bar.Value = 50;
        bar.Draw(&bar);
        OlmWaitForKeystroke(nullptr);
        return 0;
    }));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(3, 10, 4), "\\|/-");
    EXPECT_EQ(t.Text(6, 20, 10), "    50    ");
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.At(6, 20 + i).background, i < 5 ? 7 : 1);  // focus colours, then normal
    }
    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), 0);
}

}  // namespace

namespace {

// Whether bytes written to a terminal end inside an escape sequence: a control sequence without
// its final byte, or a lone escape.
bool EndsInsideSequence(const std::string& bytes) {
    const size_t escape = bytes.rfind('\x1b');
    if (escape == std::string::npos) return false;
    if (escape + 1 == bytes.size()) return true;
    if (bytes[escape + 1] != '[') return false;
    for (size_t i = escape + 2; i < bytes.size(); ++i)
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return false;
    return true;
}

// A stop that comes while the screen is being written puts the terminal back between two of its
// sequences, never inside one that stdio's buffer cut: whatever the size of the screen written
// before it, the reset follows a whole sequence.
TEST(ConsoleLayer, AStopWhileTheScreenIsWrittenLandsBetweenTwoSequences) {
    const std::string reset = "\x1b[0m\x1b[?25h\x1b[?7h";
    for (int cells : {37, 100, 211, 400, 555, 700, 901, 1300}) {
        SCOPED_TRACE(cells);
        Terminal t;
        ASSERT_TRUE(t.StartFunction([cells] {
            OlmInitializeFullScreen(0);
            for (int i = 0; i < cells; ++i) {
                OlmSetForegroundColor(i % 15 + 1);
                OlmSetBackgroundColor(i % 7);
                OlmPrintAt(static_cast<uint8_t>(i / 80 % 25), static_cast<uint8_t>(i % 80), "x");
            }
            ::raise(SIGTSTP);  // stdio still holds the last of it
            OlmWaitForKeystroke(nullptr);
            return 0;
        }));
        ASSERT_EQ(t.Await(), Terminal::kStopped);
        const std::string& out = t.output();
        const size_t at = out.rfind(reset);
        ASSERT_NE(at, std::string::npos);
        EXPECT_FALSE(EndsInsideSequence(out.substr(0, at)))
            << out.substr(at > 24 ? at - 24 : 0, 24 + reset.size());
        ExpectTerminalAsFound(t);
        t.Signal(SIGCONT);
        ASSERT_EQ(t.Await(), Terminal::kKeyWait);
        t.Send("x");
        EXPECT_EQ(t.WaitForExit(), 0);
    }
}

// A terminal smaller than the screen shows in each of its cells what the screen holds there, in
// its last column too (nothing is written past its edge), and so after a stop and the return.
TEST(ConsoleLayer, ASmallTerminalShowsWhatTheScreenHoldsUpToItsLastColumn) {
    const std::vector<std::string> args = HostArgs({"window", "1", "2", "3", "70", "Title"});
    Terminal full;
    ASSERT_TRUE(full.Start(args));
    ASSERT_TRUE(full.WaitForKeyWait());
    Terminal small(5, 20);
    ASSERT_TRUE(small.Start(args));
    ASSERT_TRUE(small.WaitForKeyWait());
    for (const char* when : {"drawn", "shown again"}) {
        SCOPED_TRACE(when);
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 20; ++column)
                EXPECT_EQ(small.At(row, column), full.At(row, column)) << row << "," << column;
        small.Signal(SIGTSTP);
        ASSERT_EQ(small.Await(), Terminal::kStopped);
        small.Show("\x1b[2J");
        small.Signal(SIGCONT);
        ASSERT_EQ(small.Await(), Terminal::kKeyWait);
    }
    for (Terminal* t : {&full, &small}) {
        t->Send("x");
        EXPECT_EQ(t->WaitForExit(), 0);
    }
}

TEST(ConsoleLayer, CursorStaysOnTheScreenAndPrintingIsCutAtTheEndOfTheRow) {
    Terminal t(50);
    ASSERT_TRUE(t.StartFunction([] {
        int failures = 0;
        OlmInitializeFullScreen(1);
        failures += OlmIsExtendedScreen() ? 0 : 1;
        failures += OlmSetCursorPosition(50, 0) == OLM_STATUS_OUT_OF_RANGE ? 0 : 1;
        failures += OlmSetCursorPosition(0, 80) == OLM_STATUS_OUT_OF_RANGE ? 0 : 1;
        failures += OlmSetCursorPosition(49, 79) == 0 ? 0 : 1;
        OlmSetCursorPosition(49, 75);
        OlmPrint("0123456789");
        uint8_t row = 0, column = 0;
        OlmGetCursorPosition(&row, &column);
        failures += row == 49 && column == 80 ? 0 : 1;
        failures += OlmSetForegroundColor(16) == 1 && OlmGetForegroundColor() == 15 ? 0 : 1;
        OlmWaitForKeystroke(nullptr);
        OlmShutdown(0);
        // Line mode has no rows: no cursor position is on the screen.
        OlmInitialize(0, 0);
        failures += OlmSetCursorPosition(0, 0) == OLM_STATUS_OUT_OF_RANGE ? 0 : 1;
        failures += OlmPrintAt(0, 0, "x") == OLM_STATUS_OUT_OF_RANGE ? 0 : 1;
        OlmShutdown(0);
        return failures;
    }));
    ASSERT_TRUE(t.WaitForKeyWait());
    EXPECT_EQ(t.Text(49, 75), "01234");
    t.Send("x");
    EXPECT_EQ(t.WaitForExit(), 0);
}

}  // namespace
