// The platform services the installer stands on: processes with argument vectors, 32-bit exit
// codes and pipes; the environment; windows and their channel for other processes; and the
// compiled string tables with the component's messages in each language block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "installer/component/StringTable.h"
#include "installer/component/ToolInterface.h"
#include "platform/base/root.h"
#include "platform/win/fileops.h"
#include "platform/win/msgchannel.h"
#include "platform/win/netdriver.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/process.h"
#include "platform/win/setupinf.h"
#include "platform/win/strtable.h"
#include "platform/win/wmi.h"
#include "tests/installer/fake_tool_support.h"
#include "tests/support/temp_root.h"

namespace {

using paradortest::FakeTool;

TEST(InstallerProcess, ArgumentsReachTheChildUnchanged) {
    testsupport::TempDir dir;
    FakeTool tool(dir.path(), "tool.exe");
    plat::ProcessSpec spec;
    spec.program = tool.path();
    // Quotes, a semicolon, a dollar sign and an empty last element are the values that joining
    // into one command line and splitting again, or a shell, would change or drop. Element 0 is
    // the program name as the child sees it, so the comparison below covers it as well.
    spec.args = {"tool.exe", "two words", "\"quoted\"", "a; rm -rf x", "$HOME", ""};
    spec.cwd = "/";
    spec.stdio = plat::ChildStdio::kNull;
    spec.consoleTitle = "Title";
    plat::Process p;
    ASSERT_TRUE(p.Start(spec, nullptr));
    // The child runs beside the test, so its exit code and the record it leaves are read after
    // this wait.
    ASSERT_TRUE(p.Wait(plat::kInfinite));
    EXPECT_EQ(p.ExitCode(), 0u);
    EXPECT_EQ(tool.LastArgs(), spec.args);
    EXPECT_EQ(tool.Runs()[0]["cwd"], "/");
    EXPECT_EQ(tool.Runs()[0]["console_title"], "Title");
}

// A POSIX wait status keeps 8 bits of an exit code. The full 32 bits reach the parent through a
// file whose name the child finds in an environment variable, and the test runs both ways for the
// same codes.
TEST(InstallerProcess, StartFailuresAndThirtyTwoBitExitCodes) {
    testsupport::TempDir dir;
    plat::Process missing;
    uint32_t error = 0;
    plat::ProcessSpec spec;
    spec.program = dir.file("absent.exe");
    EXPECT_FALSE(missing.Start(spec, &error));
    EXPECT_EQ(error, plat::kErrorFileNotFound);

    FakeTool tool(dir.path(), "tool.exe");
    spec.program = tool.path();
    spec.stdio = plat::ChildStdio::kNull;
    // With the file 1026 comes back as 1026, without it as 1026 & 0xFF = 2. Likewise 256 shrinks
    // to 0, which would look like success, and -1 is 0xFFFFFFFF with the file but 255 without.
    for (int64_t code : {0ll, 255ll, 256ll, 1026ll, -1ll, 0x7FFFFFFFll}) {
        tool.ExitWith(code);
        for (bool withFile : {true, false}) {
            spec.exitCodeFileEnv = withFile ? PARADOR_EXIT_CODE_FILE_ENV : "";
            plat::Process p;
            ASSERT_TRUE(p.Start(spec, nullptr));
            ASSERT_TRUE(p.Wait(plat::kInfinite));
            uint32_t want = static_cast<uint32_t>(code);
            EXPECT_EQ(p.ExitCode(), withFile ? want : (want & 0xFF)) << code << " " << withFile;
        }
    }
}

TEST(InstallerProcess, CapturedOutputIsReadWhileTheChildRuns) {
    plat::ProcessSpec spec;
    spec.program = "/bin/sh";
    // More than a pipe holds: a parent that only read after the end would wait forever.
    spec.args = {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; echo done >&2; exit 7"};
    spec.stdio = plat::ChildStdio::kCapture;
    plat::Process p;
    ASSERT_TRUE(p.Start(spec, nullptr));
    ASSERT_TRUE(p.Wait(plat::kInfinite));
    EXPECT_EQ(p.ExitCode(), 7u);
    // The two streams are kept apart: the 300000 characters arrive complete here, and the line
    // written to standard error appears in ErrorOutput alone.
    EXPECT_EQ(p.Output(), std::string(300000, 'x'));
    EXPECT_EQ(p.ErrorOutput(), "done\n");
}

TEST(InstallerProcess, BoundedWaitReturnsWhileTheChildRuns) {
    testsupport::TempDir dir;
    FakeTool tool(dir.path(), "tool.exe");
    // The tool cannot end before the file "go" exists, so the checks on the running child do not
    // depend on timing.
    tool.Plan({{"exit_code", 5}, {"wait_for_file", dir.file("go")}});
    plat::ProcessSpec spec;
    spec.program = tool.path();
    spec.stdio = plat::ChildStdio::kNull;
    spec.exitCodeFileEnv = PARADOR_EXIT_CODE_FILE_ENV;
    plat::Process p;
    ASSERT_TRUE(p.Start(spec, nullptr));
    // A wait of zero is a poll. It must not use up the child's end, because the unbounded wait
    // below still has to deliver exit code 5.
    EXPECT_FALSE(p.Wait(0));
    EXPECT_TRUE(p.Running());
    ASSERT_TRUE(testsupport::WriteFile(dir.file("go"), ""));
    ASSERT_TRUE(p.Wait(plat::kInfinite));
    EXPECT_EQ(p.ExitCode(), 5u);
}

// The function returns 1 when the process ran and its code was stored, and 0 when nothing could be
// started, which includes a null command line.
TEST(InstallerProcess, RunProcessAndWaitSplitsTheCommandLineWithoutAShell) {
    testsupport::TempDir dir;
    FakeTool tool(dir.path(), "tool.exe");
    tool.ExitWith(9);
    std::u16string directory = qtz::FromAnsi(dir.path());
    uint32_t code = 0;
    // The quotes group two words into one argument and are removed, a;b and $(x) pass as plain
    // text, and the backslash before the last quote makes that quote a literal character, giving
    // "q as the fifth argument.
    ASSERT_EQ(RunProcessAndWait(u"tool.exe \"two words\" a;b $(x) \\\"q", directory.c_str(), &code,
                                60000),
              1);
    EXPECT_EQ(code, 9u);
    EXPECT_EQ(tool.LastArgs(),
              (std::vector<std::string>{"tool.exe", "two words", "a;b", "$(x)", "\"q"}));
    EXPECT_EQ(RunProcessAndWait(u"absent.exe", directory.c_str(), &code, 60000), 0);
    EXPECT_EQ(RunProcessAndWait(nullptr, directory.c_str(), &code, 60000), 0);
}

TEST(InstallerEnvironment, WindowsNamesAndExpansion) {
    ::setenv("PARADOR_TEST_Var", "value", 1);
    // Windows variable names ignore case while POSIX names do not, so the lookup has to find
    // PARADOR_TEST_Var under a different spelling.
    EXPECT_EQ(plat::GetEnvironmentVariable("parador_test_VAR"), "value");
    ::unsetenv("SystemDrive");
    // With the variable removed from the process environment, the system drive still has a
    // default.
    EXPECT_EQ(plat::GetEnvironmentVariable("SYSTEMDRIVE"), "C:");
    // A known name is replaced whatever its case. An unknown name keeps its percent signs, and the
    // single percent sign at the end stays because nothing closes it.
    EXPECT_EQ(
        plat::ExpandEnvironmentStrings("%systemdrive%\\x\\%PARADOR_TEST_VAR%\\%NO_SUCH_VAR%\\50%"),
        "C:\\x\\value\\%NO_SUCH_VAR%\\50%");
    ::unsetenv("PARADOR_TEST_Var");
    // The result is an optional, so a variable that is not set can be told from one set to an
    // empty value.
    EXPECT_FALSE(plat::GetEnvironmentVariable("PARADOR_TEST_VAR").has_value());
    // The command line is kept in an environment variable, which is why the test unsets
    // kCommandLineEnv at the end: a later test in this process would otherwise read it.
    plat::SetCommandLine("setup.exe /d disc.xml");
    EXPECT_EQ(plat::GetCommandLine(), "setup.exe /d disc.xml");
    ::unsetenv(plat::kCommandLineEnv);
}

// Adds up the three numbers of a copy-data message, so the sum the sender gets back shows that
// each of them crossed the channel.
plat::LRESULT EchoProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
    if (m == plat::WM_COPYDATA) {
        auto* cds = reinterpret_cast<const plat::COPYDATASTRUCT*>(l);
        return static_cast<plat::LRESULT>(w + cds->dwData + cds->cbData);
    }
    // Posting the quit message makes GetMessage return 0 in the owner thread's loop. Without it
    // that thread would not end and the join in the test would hang.
    if (m == plat::WM_DESTROY) plat::PostQuitMessage(0);
    return plat::DefWindowProc(h, m, w, l);
}

TEST(InstallerWindows, ChannelFindsTheWindowByClassAndTitle) {
    uint32_t error = 0;
    EXPECT_TRUE(plat::RegisterWindowClass(u"EchoClass", EchoProc, &error));
    // Class names compare without case, so this counts as a second registration of the same class
    // and is refused.
    EXPECT_FALSE(plat::RegisterWindowClass(u"ECHOCLASS", EchoProc, &error));
    EXPECT_EQ(error, plat::kErrorClassAlreadyExists);

    plat::HWND window = nullptr;
    std::string channel;
    bool ready = false;
    std::mutex m;
    std::condition_variable cv;
    // A window belongs to the thread that creates it, and its messages are dispatched there. The
    // owner therefore creates the window itself and hands handle and channel path back under the
    // mutex.
    std::thread owner([&] {
        plat::HWND w = plat::CreateHiddenWindow(u"EchoClass", u"Echo", nullptr);
        {
            std::lock_guard<std::mutex> l(m);
            window = w;
            channel = plat::WindowChannelPath(w);
            ready = true;
        }
        cv.notify_all();
        plat::MSG msg;
        while (plat::GetMessage(&msg) > 0) plat::DispatchMessage(&msg);
    });
    {
        std::unique_lock<std::mutex> l(m);
        // The predicate covers the case where the owner signalled before this thread began to
        // wait.
        cv.wait(l, [&] { return ready; });
    }
    ASSERT_NE(window, nullptr);
    struct stat st;
    ASSERT_EQ(::stat(std::filesystem::path(channel).parent_path().c_str(), &st), 0);
    // The folder that holds the channel is open to the owning account and closed to group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char16_t text[] = u"hi";
    // The size is in bytes and includes the terminator: two letters and a null of two bytes each
    // make 6.
    plat::COPYDATASTRUCT cds{4, sizeof text, text};
    plat::LRESULT result = 0;
    EXPECT_TRUE(plat::SendCopyData(channel, u"echoclass", u"Echo", 100, cds, &result));
    // 100 is the wParam, 4 the dwData and 6 the cbData, so EchoProc answers 110. The class name is
    // given in another case on purpose, since it is matched without case and the title is not.
    EXPECT_EQ(result, 100 + 4 + 6);
    EXPECT_FALSE(
        plat::SendCopyData(channel, u"EchoClass", u"echo", 100, cds, &result));  // title exact
    EXPECT_FALSE(plat::SendCopyData(channel, u"Other", u"Echo", 100, cds, &result));

    // WM_CLOSE sent from this thread is handled on the owner's thread before SendMessage returns.
    plat::SendMessage(window, plat::WM_CLOSE, 0, 0);
    // The default handling of WM_CLOSE destroys the window, EchoProc then sees WM_DESTROY, and the
    // owner's loop finishes.
    EXPECT_FALSE(plat::IsWindow(window));
    // The join comes before the checks below, so that the owner has ended when they look for the
    // channel and its path.
    owner.join();
    EXPECT_FALSE(plat::SendCopyData(channel, u"EchoClass", u"Echo", 1, cds, &result));
    EXPECT_FALSE(std::filesystem::exists(channel));
    EXPECT_TRUE(plat::UnregisterWindowClass(u"EchoClass"));
}

std::u16string Message(uint32_t id, uint16_t language) {
    // The preset text tells apart a load that writes an empty string and one that leaves the
    // buffer alone.
    char16_t buf[1024] = u"untouched";
    plat::LoadStringFrom(kParadorStringTable, id, language, buf, 1024);
    return buf;
}

TEST(InstallerMessages, EachLanguageBlock) {
    const std::u16string discoveryEn =
        u"All firmware discovery successful.Details in xml file.\r\n";
    const std::u16string errorKorvash =
        u"An error occured during the firmware installation or update process. See "
        u"zeboromsmith.log for more information.\r\n";
    const std::u16string upToDateNx =
        u"All firmware is up to date.  No updates were performed.  See nxflash.log for more "
        u"information.\r\n";
    // A language id carries the primary language in its low ten bits: 1031 is 0x407, so it falls
    // back to block 7 (German), whose text has two spaces where the English has one. Bundles hold
    // 16 ids each: 8 shares one with 7 and reads as empty, while 500 belongs to the bundle for 496
    // to 511, which the table does not have.
    struct Case {
        uint16_t ui;
        uint32_t id;
        std::u16string text;
    } cases[] = {
        {1033, 7, discoveryEn},
        {7, 7, u"All firmware discovery successful.  Details in xml file.\r\n"},
        {1031, 7,
         u"All firmware discovery successful.  Details in xml file.\r\n"},  // German (Germany)
        {10, 7, discoveryEn},
        {1040, 142, errorKorvash},
        {2060, 133, upToDateNx},
        {1036, 7, discoveryEn},  // French (France) reads the French block
        {1049, 7, discoveryEn},  // no Russian block: English
        {1041, 7,
         u"すべてのファームウェアの検出が完了しました。詳細は XML "
         u"ファイルを参照してください。\r\n"},
        {1041, 22, Message(22, 1033)},    // stays English in the Japanese block
        {1041, 185, Message(185, 1033)},  // likewise
        {1041, 183, u""},                 // not in the Japanese block
        {1033, 183, Message(184, 1033)},
        {1033, 8, u""},             // an id the bundle lacks is empty
        {1033, 500, u"untouched"},  // no bundle at all: the buffer is left alone
    };
    for (const auto& c : cases) EXPECT_EQ(Message(c.id, c.ui), c.text) << c.ui << " " << c.id;
    // The answer is the block the text is taken from: Japanese has its own under the full id,
    // while 3082 is 0xC0A and falls back to 10.
    EXPECT_EQ(plat::StringLanguage(kParadorStringTable, 142, 1041), 1041);
    EXPECT_EQ(plat::StringLanguage(kParadorStringTable, 142, 3082), 10);  // Spanish (modern sort)

    // Through the module registration and the root's UI language.
    testsupport::TempRoot root;
    // The address of this object serves as the module handle. Being static, it stays valid for as
    // long as the registration may be looked up.
    static const int module = 0;
    plat::RegisterStringTable(&module, &kParadorStringTable);
    char16_t buf[8];
    // The capacity counts the terminator and the return value does not, so 8 places give 7
    // characters.
    EXPECT_EQ(plat::LoadString(&module, 10, buf, 8), 7);  // cut to the capacity
    EXPECT_EQ(std::u16string(buf), u"Error r");
    // The language is looked up again at the next load, so no new registration is needed after the
    // setting changes.
    ASSERT_TRUE(plat::SetRootSetting("ui_language", "1041"));
    char16_t ja[256];
    EXPECT_GT(plat::LoadString(&module, 10, ja, 256), 0);
    EXPECT_EQ(std::u16string(ja), Message(10, 1041));
    // Registering a null table removes the module's entry, after which a load returns 0. It also
    // keeps this table from outlasting the test.
    plat::RegisterStringTable(&module, nullptr);
    EXPECT_EQ(plat::LoadString(&module, 10, ja, 256), 0);
}

TEST(InstallerInfFiles, LinesFieldsQuotesAndSubstitutions) {
    testsupport::TempRoot root;
    // The text packs the awkward cases into one file: a continued line, a line without a key, a
    // second [data] section, and a [Strings] section that comes after the lines using it.
    const std::string text =
        "; a comment\n"
        "[Version]\n"
        "Signature = \"$Windows NT$\" ; trailing comment\n"
        "[Data]\n"
        "Key1 = %Name%, \" spaced, quoted \" , \"a \"\"quote\"\"\",plain\n"
        "joined = first, \\\n"
        "   second\n"
        "keyless, line\n"
        "Number = 0x10, 010, -3, x1\n"
        "Dir = %12%\\qtz.sys, %99%, %unknown%, 100%%\n"
        "[data]\n"
        "Later = added to the first [Data]\n"
        "[Strings]\n"
        "name = \"Zebo; Inc.\"\n";
    std::string native = root.file("t.inf");
    ASSERT_TRUE(testsupport::WriteFile(native, text));
    std::u16string path = qtz::FromAnsi(native);
    win::InfHandle inf =
        win::SetupOpenInfFileW(path.c_str(), nullptr, win::INF_STYLE_WIN4, nullptr);
    ASSERT_NE(inf, win::INVALID_INF_HANDLE) << win::GetLastError();
    // The marker separates a field that does not exist from one that exists and is empty, such as
    // field 0 of a line without a key.
    auto field = [](const win::InfContext& c, uint32_t i) {
        char16_t buf[256] = {};
        return win::SetupGetStringFieldW(&c, i, buf, 256, nullptr) ? qtz::ToAnsi(buf) : "<none>";
    };
    win::InfContext c;
    ASSERT_TRUE(win::SetupFindFirstLineW(inf, u"DATA", u"key1", &c));
    // Field 0 is the key and is not counted, so the four values have the indexes 1 to 4.
    EXPECT_EQ(win::SetupGetFieldCount(&c), 4u);
    EXPECT_EQ(field(c, 0), "Key1");
    // The substitution works although [Strings] comes last in the file, and the semicolon inside
    // its quoted value does not start a comment.
    EXPECT_EQ(field(c, 1), "Zebo; Inc.");
    EXPECT_EQ(field(c, 2), " spaced, quoted ");
    // Inside quotes, a doubled quote stands for one quote character.
    EXPECT_EQ(field(c, 3), "a \"quote\"");
    EXPECT_EQ(field(c, 4), "plain");
    EXPECT_EQ(field(c, 5), "<none>");
    char16_t line[256] = {};
    uint32_t need = 0;
    ASSERT_TRUE(win::SetupGetLineTextW(nullptr, inf, u"Data", u"joined", line, 256, &need));
    EXPECT_EQ(qtz::ToAnsi(line), "first,second");
    // A buffer that is too small makes the call fail but still reports the size needed:
    // "first,second" has 12 characters, plus the terminator makes 13.
    EXPECT_FALSE(win::SetupGetLineTextW(nullptr, inf, u"Data", u"joined", line, 5, &need));
    EXPECT_EQ(need, 13u);
    // The same context is input and output. Two steps lead from Key1 over the joined line, which
    // counts as one, to the line without a key.
    ASSERT_TRUE(win::SetupFindNextLine(&c, &c));
    ASSERT_TRUE(win::SetupFindNextLine(&c, &c));
    EXPECT_EQ(field(c, 0), "");
    EXPECT_EQ(field(c, 1), "keyless");
    ASSERT_TRUE(win::SetupFindNextMatchLineW(&c, u"number", &c));
    int32_t n = 0;
    // Number bases follow the C prefixes: 0x10 is 16, 010 is octal 8, and x1 is not a number, so
    // the call for field 4 fails.
    EXPECT_TRUE(win::SetupGetIntField(&c, 1, &n));
    EXPECT_EQ(n, 16);
    EXPECT_TRUE(win::SetupGetIntField(&c, 2, &n));
    EXPECT_EQ(n, 8);
    EXPECT_TRUE(win::SetupGetIntField(&c, 3, &n));
    EXPECT_EQ(n, -3);
    EXPECT_FALSE(win::SetupGetIntField(&c, 4, &n));
    ASSERT_TRUE(win::SetupFindFirstLineW(inf, u"Data", u"Dir", &c));
    // %12% is a directory id and becomes the drivers folder. An id or name that is not known stays
    // as written, and a doubled percent sign gives one.
    EXPECT_EQ(field(c, 1), "C:\\Windows\\System32\\drivers\\qtz.sys");
    EXPECT_EQ(field(c, 2), "%99%");
    EXPECT_EQ(field(c, 3), "%unknown%");
    EXPECT_EQ(field(c, 4), "100%");
    EXPECT_TRUE(win::SetupFindFirstLineW(inf, u"Data", u"Later", &c));
    // Six lines: Key1, joined, the keyless one, Number, Dir, and Later from the second section of
    // the same name. A missing section gives -1, which differs from an empty one.
    EXPECT_EQ(win::SetupGetLineCountW(inf, u"Data"), 6);
    EXPECT_EQ(win::SetupGetLineCountW(inf, u"Missing"), -1);
    EXPECT_FALSE(win::SetupFindFirstLineW(inf, u"Data", u"absent", &c));
    EXPECT_EQ(win::GetLastError(), win::ERROR_LINE_NOT_FOUND);

    char16_t names[64] = {};
    uint32_t written = win::GetPrivateProfileSectionNamesW(names, 64, path.c_str());
    // The names are separated by nulls, so the length has to be passed to the string: 8 + 5 + 8 =
    // 21 characters with their terminators. The merged section is listed once.
    EXPECT_EQ(std::u16string(names, written), std::u16string(u"Version\0Data\0Strings\0", 21));
    // When the names do not fit, the result is the capacity less two, here 10 - 2 = 8, and not the
    // length needed.
    EXPECT_EQ(win::GetPrivateProfileSectionNamesW(names, 10, path.c_str()), 8u);
    win::SetupCloseInfFile(inf);
    // A closed handle must be refused by later lookups.
    EXPECT_FALSE(win::SetupFindFirstLineW(inf, u"Data", nullptr, &c));

    // Not an INF: no signature, or no file.
    ASSERT_TRUE(testsupport::WriteFile(root.file("x.inf"), "[Version]\nClass=Net\n"));
    EXPECT_EQ(win::SetupOpenInfFileW(qtz::FromAnsi(root.file("x.inf")).c_str(), nullptr,
                                     win::INF_STYLE_WIN4, nullptr),
              win::INVALID_INF_HANDLE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_WRONG_INF_STYLE);
    EXPECT_EQ(win::SetupOpenInfFileW(qtz::FromAnsi(root.file("absent.inf")).c_str(), nullptr,
                                     win::INF_STYLE_WIN4, nullptr),
              win::INVALID_INF_HANDLE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST(InstallerInfFiles, PendingRenamesAreRecordedForTheRestart) {
    testsupport::TempRoot root;
    ASSERT_TRUE(testsupport::WriteFile(root.file("a.txt"), "a"));
    std::u16string a = qtz::FromAnsi(root.file("a.txt")), b = qtz::FromAnsi(root.file("b.txt"));
    EXPECT_TRUE(win::MoveFileExW(
        a.c_str(), b.c_str(), win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_DELAY_UNTIL_REBOOT));
    // The file b.txt does not exist yet. A delayed operation is only written down, and a null
    // target, meaning deletion, is recorded as an empty second name.
    EXPECT_TRUE(win::MoveFileExW(b.c_str(), nullptr, win::MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(std::filesystem::exists(root.file("a.txt")));
    auto pending = win::PendingFileRenameOperations();
    // The order of the records matters, since the deletion of b.txt applies to the file that the
    // first entry puts there.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0], std::make_pair(root.file("a.txt"), root.file("b.txt")));
    EXPECT_EQ(pending[1], std::make_pair(root.file("b.txt"), std::string()));
    EXPECT_TRUE(win::MoveFileW(a.c_str(), b.c_str()));
    // After the immediate move b.txt exists, so a plain move onto that name fails.
    EXPECT_FALSE(win::MoveFileW(b.c_str(), b.c_str()));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
}

TEST(InstallerWmi, ComputerSystemAndTheNetworkDriversMethods) {
    testsupport::TempRoot root;
    ASSERT_TRUE(testsupport::WriteFile(
        root.file("machine.json"),
        R"({"functions":[{"location":"0000:03:00.0","vendor":"0x7A5C","device":"0x1572","class":"0x020000"}]})"));
    // COM has to be initialised before an object is created. The last check of this test shows the
    // same creation failing after CoUninitialize.
    ASSERT_EQ(win::CoInitializeEx(nullptr, win::COINIT_MULTITHREADED), win::S_OK);
    win::IWbemLocator* locator = nullptr;
    ASSERT_EQ(win::CoCreateInstance(win::CLSID_WbemLocator, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_IWbemLocator, reinterpret_cast<void**>(&locator)),
              win::S_OK);
    win::IWbemServices* services = nullptr;
    EXPECT_EQ(locator->ConnectServer("root\\nothing", nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, &services),
              win::WBEM_E_INVALID_NAMESPACE);
    ASSERT_EQ(locator->ConnectServer("\\\\.\\root\\wmi", nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, &services),
              win::S_OK);
    win::IWbemClassObject* cls = nullptr;
    win::IWbemClassObject* definition = nullptr;
    win::IWbemClassObject* in = nullptr;
    // A method call is prepared in three steps: the class gives the method's definition, the
    // definition spawns an instance, and that instance carries the input parameters.
    ASSERT_EQ(services->GetObject("KorvLan_AdapterStop", 0, nullptr, &cls, nullptr), win::S_OK);
    ASSERT_EQ(cls->GetMethod("WmiAdapterStop", 0, &definition, nullptr), win::S_OK);
    ASSERT_EQ(definition->SpawnInstance(0, &in), win::S_OK);
    std::vector<win::PnpDevice> devices = win::PnpDevices();
    ASSERT_EQ(devices.size(), 1u);
    // The adapter is addressed by the friendly name of the one device that machine.json describes.
    std::string path = "KorvLan_AdapterStop.InstanceName=\"" + devices[0].friendlyName + "\"";
    // Every parameter must be given, as a number.
    EXPECT_EQ(
        services->ExecMethod(path.c_str(), "WmiAdapterStop", 0, nullptr, in, nullptr, nullptr),
        win::WBEM_E_INVALID_PARAMETER);
    win::Variant v;
    for (const char* name : {"Type", "Version", "Size"}) {
        ASSERT_TRUE(win::VariantFromText("1", &v));
        EXPECT_EQ(in->Put(name, 0, &v, win::CIM_UINT32), win::S_OK);
    }
    ASSERT_TRUE(win::VariantFromText("many", &v));
    // The refused value does not replace the earlier one: Size still holds 1, and the call on the
    // right adapter succeeds further down.
    EXPECT_EQ(in->Put("Size", 0, &v, win::CIM_UINT32), win::WBEM_E_TYPE_MISMATCH);
    EXPECT_EQ(in->Put("Other", 0, &v, win::CIM_STRING), win::WBEM_E_NOT_FOUND);
    // The parameters are complete by now, so the failure comes from the instance name alone.
    EXPECT_EQ(services->ExecMethod("KorvLan_AdapterStop.InstanceName=\"nobody\"", "WmiAdapterStop",
                                   0, nullptr, in, nullptr, nullptr),
              win::WBEM_E_NOT_FOUND);
    EXPECT_EQ(
        services->ExecMethod(path.c_str(), "WmiAdapterStop", 0, nullptr, in, nullptr, nullptr),
        win::S_OK);
    win::NetDriverState state;
    // The driver's own state shows that the call had an effect: the adapter is stopped, and the
    // way it was reached is recorded.
    ASSERT_TRUE(win::GetNetDriverState(devices[0].netCfgInstanceId, &state));
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.lastPath, "wmi");
    // Each interface pointer handed out holds a reference that the caller has to release, and
    // services is released before it is reused for the second namespace.
    in->Release();
    definition->Release();
    cls->Release();
    services->Release();

    ASSERT_TRUE(plat::SetRootSetting("computer_model", "\"R710\""));
    ASSERT_EQ(locator->ConnectServer("ROOT\\CIMV2", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                     &services),
              win::S_OK);
    win::IEnumWbemClassObject* objects = nullptr;
    // A list of properties is not accepted in the query, while the star form below passes in lower
    // case and with extra blanks.
    EXPECT_EQ(
        services->ExecQuery("WQL", "SELECT Model FROM Win32_ComputerSystem", 0, nullptr, &objects),
        win::WBEM_E_INVALID_QUERY);
    ASSERT_EQ(
        services->ExecQuery("wql", "select  *  from win32_computersystem", 0, nullptr, &objects),
        win::S_OK);
    win::IWbemClassObject* object = nullptr;
    uint32_t returned = 0;
    ASSERT_EQ(objects->Next(win::WBEM_INFINITE, 1, &object, &returned), win::S_OK);
    ASSERT_EQ(object->Get("Model", 0, &v, nullptr, nullptr), win::S_OK);
    EXPECT_EQ(v.vt, win::VT_BSTR);
    EXPECT_EQ(v.bstrVal, "R710");
    object->Release();
    // There is one computer system, so the second call reports the end with a success code other
    // than S_OK and a count of zero.
    EXPECT_EQ(objects->Next(win::WBEM_INFINITE, 1, &object, &returned), win::WBEM_S_FALSE);
    EXPECT_EQ(returned, 0u);
    objects->Release();
    services->Release();
    locator->Release();
    win::CoUninitialize();
    EXPECT_EQ(win::CoCreateInstance(win::CLSID_WbemLocator, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_IWbemLocator, reinterpret_cast<void**>(&locator)),
              win::CO_E_NOTINITIALIZED);
}

}  // namespace
