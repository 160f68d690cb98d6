// The vendor tool runner with the fake tool: how the tool is started, its 32-bit exit code, the
// log messages it sends to the hidden window, and the host's window thread kept responsive.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "installer/component/Component.h"
#include "installer/component/ToolInterface.h"
#include "platform/win/msgchannel.h"
#include "tests/installer/fake_tool_support.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using paradortest::FakeTool;

class InstallerRunner : public ::testing::Test {
  protected:
    // The package folder becomes the current directory, and the log channel is bound to this
    // component's log. The bound tag is the text that precedes each tool message in the verbose
    // log.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(pkg.path());
        component = new CComponent();
        component->GetLog()->EnableVerbose(1);
        ASSERT_EQ(component->GetLog()->Open(), 0);
        g_logChannel->Bind(component->GetLog(), u"[Parador]");
        UseToolPath(pkg.path() + "/ZeboRomSmith.exe");
    }
    // The log is closed before the component that owns it is deleted. The current directory moves
    // back before the fixture's members are destroyed, so the package folder is not in use when it
    // is removed.
    void TearDown() override {
        component->GetLog()->Close();
        delete component;
        fs::current_path(previous_);
    }
    // The runner takes the tool's location from this global buffer of 261 characters, so a test
    // redirects the run by rewriting it.
    void UseToolPath(const std::string& path) {
        qtz::CopyTruncated(g_toolPathCopy, 261, qtz::FromAnsi(path));
    }
    uint32_t Run(std::vector<std::u16string> args = {u"ZeboRomSmith.exe", u"/v"}) {
        return component->do_command(ToolCommand{std::move(args)}, 1);
    }
    std::string Setup() const {
        return testsupport::ReadFile(root.file("C/qtzsystem/log/qtzsetup.log"));
    }
    // The time and the source line number are replaced by [T], so the expected text does not
    // depend on the clock or on where the log call stands in ToolRunner.cpp.
    std::string Verbose() const {
        std::string text =
            testsupport::ReadFile(NativePath(component->GetLog()->RecordPath(1).c_str()));
        return std::regex_replace(text, std::regex(R"(\[\d\d:\d\d:\d\d\]::ToolRunner\.cpp\[\d+\])"),
                                  "[T]");
    }

    testsupport::TempRoot root;
    testsupport::TempDir pkg;
    CComponent* component = nullptr;
    fs::path previous_;
};

TEST_F(InstallerRunner, ExitCodesAreThirtyTwoBit) {
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    // The last plan makes the fake skip the exit code file, which leaves 1026 & 0xFF = 2 as the
    // result.
    struct Case {
        nlohmann::json plan;
        uint32_t code;
    } cases[] = {
        {{{"exit_code", 1026}}, 1026u},
        {{{"exit_code", -1}}, 0xFFFFFFFFu},
        {{{"exit_code", 3}}, 3u},
        {{{"exit_code", 1026}, {"exit_code_file", false}}, 2u},  // only the 8-bit status
    };
    for (const auto& c : cases) {
        tool.Plan(c.plan);
        EXPECT_EQ(Run(), c.code) << c.plan.dump();
    }
    auto runs = tool.Runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_TRUE(runs[0]["has_exit_code_file"].get<bool>());
    EXPECT_TRUE(runs[0]["has_channel"].get<bool>());
    EXPECT_EQ(runs[0]["console_title"], "Zebo KD-Series Korvash Parador Utility for Windows");
    // The path is made canonical because a temporary folder may be reached through a symbolic
    // link, while the child reports the resolved one.
    EXPECT_EQ(runs[0]["cwd"], fs::canonical(pkg.path()).string());
}

TEST_F(InstallerRunner, AMissingToolGivesTheStartFailure) {
    // No fake tool was created in this test, so the path set up by the fixture leads to nothing.
    EXPECT_EQ(Run(), PARADOR_START_FAILED);
    EXPECT_EQ(Run({}), PARADOR_START_FAILED);  // no program name known
}

TEST_F(InstallerRunner, TheToolIsStartedFromTheToolPathNotTheCurrentDirectory) {
    testsupport::TempDir other;
    FakeTool decoy(pkg.path(), "ZeboRomSmith.exe");  // in the current directory
    FakeTool real(other.path(), "ZeboRomSmith.exe");
    real.ExitWith(1);
    UseToolPath(other.path() + "/ZeboRomSmith.exe");
    EXPECT_EQ(Run(), 1u);
    EXPECT_TRUE(decoy.Runs().empty());
    ASSERT_EQ(real.Runs().size(), 1u);
    EXPECT_EQ(real.LastArgs(), (std::vector<std::string>{"ZeboRomSmith.exe", "/v"}));

    // The boot-agent tool's path starts the update tool beside it.
    FakeTool kindlerDir(other.path(), "ZeboKindler.exe");
    // The path names a different program and uses a backslash. The runner takes the folder from it
    // and the program name from the arguments, so the count of the real tool rises to 2.
    UseToolPath(other.path() + "\\ZeboKindler.exe");
    Run();
    EXPECT_EQ(real.Runs().size(), 2u);
    EXPECT_TRUE(kindlerDir.Runs().empty());
}

TEST_F(InstallerRunner, LogMessagesOfTheToolReachTheLogs) {
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    // Flag 1 writes to both logs and flag 2 to the verbose log, so flag 3 gives one setup line and
    // two verbose ones; flag 4 leaves no line here. The percent signs show that the text is not
    // used as a format. A count of 8 keeps "cut here".
    tool.Plan({{"exit_code", 1},
               {"messages",
                {{{"flags", 1}, {"text", "setup and verbose"}},
                 {{"flags", 2}, {"text", "verbose 100% %s"}},
                 {{"flags", 4}, {"text", "debug trace"}},
                 {{"flags", 3}, {"text", "twice"}},
                 {{"flags", 2}, {"text", "cut here and not this"}, {"chars", 8}},
                 {{"flags", 3}, {"text", "unknown tag"}, {"tag", 7}},
                 {{"flags", 3}, {"text", "wrong window"}, {"title", "Another Window"}}}}});
    EXPECT_EQ(Run(), 1u);
    auto runs = tool.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // Delivery and logging differ: the message with the unknown tag is delivered but not logged,
    // while the one for another window title is not delivered.
    EXPECT_EQ(runs[0]["delivered"], nlohmann::json({true, true, true, true, true, true, false}));
    EXPECT_EQ(Setup(), "setup and verbose\r\ntwice\r\n");
    EXPECT_EQ(Verbose(),
              "[T] [Parador] setup and verbose\r\n"
              "[T] [Parador] verbose 100% %s\r\n"
              "[T] [Parador] twice\r\n"
              "[T] [Parador] twice\r\n"
              "[T] [Parador] cut here\r\n");
}

// The receiving window has to be found again on the second and third run, so one run must not
// leave anything behind that blocks the next.
TEST_F(InstallerRunner, ASecondRunInTheSameProcessStillReceivesMessages) {
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    tool.Plan({{"exit_code", 1}, {"messages", {{{"flags", 1}, {"text", "run"}}}}});
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(Setup(), "run\r\nrun\r\nrun\r\n");
    for (const auto& r : tool.Runs()) EXPECT_EQ(r["delivered"], nlohmann::json({true}));
}

// The host's thread has a window; another thread sends it a message while the tool runs. The
// tool only ends once that message was dispatched on the host's thread, so the run returning
// proves the thread's messages kept flowing.
std::string g_goFile;
// Runs on the host's thread while the tool is active. Writing the file releases the tool, and 42
// shows the sender that its message was answered here and not by the default handler.
plat::LRESULT HostWindowProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
    if (m == plat::WM_USER) {
        testsupport::WriteFile(g_goFile, "go");
        return 42;
    }
    return plat::DefWindowProc(h, m, w, l);
}

TEST_F(InstallerRunner, AHostWindowThreadKeepsItsMessagesFlowing) {
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    g_goFile = pkg.file("go");
    tool.Plan({{"exit_code", 3}, {"wait_for_file", g_goFile}});
    uint32_t error = 0;
    plat::RegisterWindowClass(u"HostTestWindow", HostWindowProc, &error);
    plat::HWND host = plat::CreateHiddenWindow(u"HostTestWindow", u"host", &error);
    ASSERT_NE(host, nullptr);
    plat::LRESULT answer = 0;
    // SendMessage to a window of another thread blocks until that thread dispatches the message,
    // so it needs a thread of its own. If Run waited without dispatching, the tool would not get
    // its file and neither side would end.
    std::thread sender([&] { answer = plat::SendMessage(host, plat::WM_USER, 0, 0); });
    EXPECT_EQ(Run(), 3u);
    // The sender writes the answer without a lock, so the join has to come before it is read.
    sender.join();
    EXPECT_EQ(answer, 42);
    // A window is destroyed on the thread that created it, which is this one.
    plat::DestroyWindow(host);
}

}  // namespace
