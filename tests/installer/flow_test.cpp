// libParador driven the way the setup host drives it: parador-host loads the library in a package
// folder with a host command line and calls Install; the fake vendor tool stands in for the
// vendor's firmware-update program. Each case checks the return value, the message for the host
// and the tool's exact arguments.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

#include "installer/Source/QtzText.h"
#include "installer/component/StringTable.h"
#include "platform/base/root.h"
#include "platform/win/process.h"
#include "platform/win/strtable.h"
#include "tests/installer/fake_tool_support.h"
#include "tests/installer/system_support.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using paradortest::FakeTool;

struct HostResult {
    int exitCode = -1;
    int result = -1;
    std::string message;
    std::string output;
};

// The message text as parador-host prints it.
std::string Shown(const std::u16string& text) {
    std::string s = qtz::ToAnsi(text), out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string Msg(uint32_t id, uint16_t language = 1033) {
    if (id == 0) return "";
    char16_t buf[1024] = {};
    plat::LoadStringFrom(kParadorStringTable, id, language, buf, 1024);
    return Shown(buf);
}

std::string PackageXml(const std::string& toolName, const std::string& dir) {
    return "<qtz_package><filename>FWPKG.exe</filename><sw_keys><sw_keys_and><sw_key name=\"" +
           toolName + "\"><sw_key_expectedpath>" + dir +
           "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys></qtz_package>";
}

class InstallerHost : public ::testing::Test {
  protected:
    // Discovery and version reports need the vendor's network driver: the system is not Windows
    // Server 2003 (where the Korvash and P3P checks never pass) and the drivers the tools of
    // these cases need are installed and running.
    void SetUp() override {
        ::unsetenv("PKGHOST_VERSION");
        paradortest::SetServer2008();
        // A computer with no adapter: the component touches none.
        paradortest::SetMachine(root, nlohmann::json::array());
        for (const char* service : {"lnqexpress", "l2nd2", "QLNDNIC"})
            paradortest::InstallVendorDriver(root, service);
    }

    // A package with the package definition naming the tool; the tool file itself only when
    // placed.
    void Package(const std::string& toolName = "ZeboRomSmith.exe") {
        ASSERT_TRUE(
            testsupport::WriteFile(pkg.file("qzpkg.xml"), PackageXml(toolName, pkg.path())));
    }

    HostResult Run(const std::vector<std::string>& commandLine, bool silent = true,
                   std::optional<std::string> pkghost = std::nullopt, bool install = true) {
        plat::ProcessSpec spec;
        spec.program = testsupport::BuildDir() + "/bin/parador-host";
        spec.args = {"parador-host", "--root", root.path(), "--cwd", pkg.path()};
        if (install) spec.args.push_back("--install");
        if (install && silent) spec.args.push_back("--silent");
        spec.args.push_back("--");
        for (const auto& w : commandLine) spec.args.push_back(w);
        spec.stdio = plat::ChildStdio::kCapture;
        if (pkghost) spec.extraEnv.emplace_back("PKGHOST_VERSION", *pkghost);
        plat::Process p;
        HostResult r;
        if (!p.Start(spec, nullptr) || !p.Wait(plat::kInfinite)) return r;
        r.exitCode = static_cast<int>(p.ExitCode());
        r.output = p.Output() + p.ErrorOutput();
        std::smatch m;
        if (std::regex_search(p.Output(), m, std::regex("Install: (-?\\d+)\n")))
            r.result = std::stoi(m[1]);
        size_t at = p.Output().find("Message: ");
        if (at != std::string::npos) {
            r.message = p.Output().substr(at + 9);
            if (!r.message.empty() && r.message.back() == '\n') r.message.pop_back();
        }
        return r;
    }

    std::string LogDir() const { return root.file("C/qtzsystem/log"); }
    // The verbose logs of the runs (runs in the same second share a generated name).
    std::string VerboseLog() const {
        std::string all;
        for (const auto& e : fs::directory_iterator(LogDir()))
            if (e.path().filename().string().rfind("_QZ", 0) == 0)
                all += testsupport::ReadFile(e.path());
        return all;
    }

    testsupport::TempRoot root;
    testsupport::TempDir pkg;
};

using Args = std::vector<std::string>;
constexpr int64_t kMissing = 0x7FFF0000;  // no tool file in the package

struct FlowCase {
    const char* branch;
    Args commandLine;
    int64_t exitCode;
    int result;
    uint32_t message;
    Args toolArgs;  // empty: the tool does not run
};

TEST_F(InstallerHost, EveryBranchMapsEveryExitCode) {
    const Args d = {"ZeboRomSmith.exe", "/d", "disc.xml"};
    const Args u = {"ZeboRomSmith.exe", "/u", "upd.xml"};
    const Args v = {"ZeboRomSmith.exe", "/v"};
    const Args i = {"ZeboRomSmith.exe", "/s"};
    const Args none;
    std::vector<FlowCase> cases;
    for (int64_t code : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, int64_t{1026},
                         int64_t{-1}, kMissing}) {
        bool ran = code != kMissing;
        bool d13 = code == 1 || code == 3;
        cases.push_back({"discovery",
                         {"setup.exe", "/d", "disc.xml"},
                         code,
                         d13 ? 3 : 0,
                         d13 ? 7u : 82u,
                         ran ? d : none});
        int ur = (code == 1 || code == 2 || code == 1026) ? 2 : code == 3 ? 3 : 0;
        uint32_t um = (code == 1 || code == 2) ? 11 : code == 3 ? 132 : code == 1026 ? 22 : 10;
        cases.push_back({"update", {"setup.exe", "/u", "upd.xml"}, code, ur, um, ran ? u : none});
        cases.push_back(
            {"version", {"setup.exe", "/v"}, code, d13 ? 1 : 0, d13 ? 12u : 82u, ran ? v : none});
        int ir = (code == 1 || code == 2) ? 2 : code == 3 ? 3 : 0;
        uint32_t im = (code == 1 || code == 2) ? 152 : code == 3 ? 132 : 142;
        cases.push_back({"install", {"setup.exe"}, code, ir, im, ran ? i : none});
    }
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(pkg.file("ZeboRomSmith.exe.record"), ec);
        // The tool lies in the package folder, which is how the library finds it; for a tool
        // that is missing, the package definition names a folder without it.
        FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
        tool.ExitWith(c.exitCode);
        bool missing = c.exitCode == kMissing;
        ASSERT_TRUE(testsupport::WriteFile(
            pkg.file("qzpkg.xml"),
            PackageXml("ZeboRomSmith.exe", missing ? pkg.file("elsewhere") : pkg.path())));
        HostResult r = Run(c.commandLine, true, "6.0");
        std::string label = std::string(c.branch) + " exit " + std::to_string(c.exitCode);
        EXPECT_EQ(r.exitCode, c.result) << label << r.output;  // the host exits with the result
        EXPECT_EQ(r.result, c.result) << label;
        EXPECT_EQ(r.message, Msg(c.message)) << label;
        Args ran = tool.LastArgs();
        if (ran == Args{"<not run>"}) ran.clear();
        EXPECT_EQ(ran, c.toolArgs) << label;
    }
}

struct OptionCase {
    Args commandLine;
    bool silent;
    bool pkghost;
    int result;
    uint32_t message;
    Args toolArgs;
};

TEST_F(InstallerHost, HostCommandLineOptions) {
    const std::string p = "ZeboRomSmith.exe";
    // A name of 259 characters is the longest taken whole; one longer would reach the tool cut,
    // as the name of another file.
    const std::string longest = "C:\\" + std::string(250, 'd') + "\\d.xml";
    const std::string tooLong = "C:\\" + std::string(251, 'd') + "\\d.xml";
    const OptionCase cases[] = {
        {{"setup.exe", "/d", longest, "/s"}, true, false, 3, 7, {p, "/d", longest}},
        {{"setup.exe", "/d", tooLong}, true, false, 0, 6, {}},
        {{"setup.exe", "/d", tooLong, "/s"}, true, false, 0, 6, {}},
        {{"setup.exe", "/u", tooLong}, true, true, 0, 9, {}},
        // The blank before the next option belongs to the name; the tool gets the name alone.
        {{"setup.exe", "/d", "disc.xml", "/s"}, true, false, 3, 7, {p, "/d", "disc.xml"}},
        {{"setup.exe", "-D", "disc.xml"}, true, false, 3, 7, {p, "/d", "disc.xml"}},
        {{"setup.exe", "/d"}, true, false, 0, 6, {}},
        {{"setup.exe", "/u"}, true, true, 0, 9, {}},
        {{"setup.exe", "/u", "upd.xml"}, true, false, 3, 23, {}},  // no package host announced
        {{"setup.exe", "-U", "upd.xml"}, true, true, 2, 11, {p, "/u", "upd.xml"}},
        {{"setup.exe", "/u", "u.xml", "/d", "d.xml"}, true, true, 3, 7, {p, "/d", "d.xml"}},
        // A file name is one argument: quotes and further words cannot add arguments.
        {{"setup.exe", "/d", "\"my disc.xml\""}, true, false, 3, 7, {p, "/d", "my disc.xml"}},
        {{"setup.exe", "/d", "disc.xml", "-x", "\"/u", "evil\""},
         true,
         false,
         3,
         7,
         {p, "/d", "disc.xml -x \"/u evil\""}},
        // Options are found as setup hosts send them: anywhere in the command line, a file
        // name starting right after its option.
        {{"setup.exe", "/ddisc.xml"}, true, false, 3, 7, {p, "/d", "disc.xml"}},
        {{"setup.exe", "/dx", "out.xml"}, true, false, 3, 7, {p, "/d", "x out.xml"}},
        {{"setup.exe", "/d/s"}, true, false, 3, 7, {p, "/d", "/s"}},
        {{"setup.exe", "-uupd.xml"}, true, true, 2, 11, {p, "/u", "upd.xml"}},
        {{"setup.exe", "/fx"}, true, false, 2, 152, {p, "/s", "/f"}},
        {{"setup.exe", "/x/d", "disc.xml"}, true, false, 2, 152, {p, "/s"}},  // no blank before
        // " /v" is also the beginning of " /verbose_log", which turns the version report off.
        {{"setup.exe", "/v", "/verbose_log"}, false, false, 2, 152, {p}},
        {{"setup.exe", "/verbose_log"}, false, false, 2, 152, {p}},
        {{"setup.exe", "/V"}, true, false, 1, 12, {p, "/v"}},
        {{"setup.exe", "/vx"}, true, false, 1, 12, {p, "/v"}},
        // The one exception: " /d" that begins " /downgrade" is no discovery.
        {{"setup.exe", "/downgrade", "/d", "d.xml"}, true, false, 3, 7, {p, "/d", "d.xml"}},
        {{"setup.exe", "/downgrade"}, false, false, 2, 152, {p, "/f", "/g"}},
        {{"setup.exe", "/G"}, true, false, 2, 152, {p, "/s", "/f"}},
        {{"setup.exe", "/e"}, true, false, 2, 152, {p, "/s", "/f"}},
        {{"setup.exe", "/rewrite"}, true, false, 2, 152, {p, "/s", "/f", "/e"}},
        {{"setup.exe", "/force", "/rewrite", "/downgrade"},
         true,
         false,
         2,
         152,
         {p, "/s", "/f", "/e", "/g"}},
        {{"setup.exe", "/F"}, false, false, 2, 152, {p, "/f"}},
        // A device name is no file name, in any case, with an extension, a colon or a
        // directory: the tool never runs. Names that only begin like one are files.
        {{"setup.exe", "/d", "CON"}, true, false, 0, 6, {}},
        {{"setup.exe", "/d", "C:\\logs\\nul.xml"}, true, false, 0, 6, {}},
        {{"setup.exe", "/d", "\"Com1 .xml\""}, true, false, 0, 6, {}},
        {{"setup.exe", "/d", "aux:"}, true, false, 0, 6, {}},
        {{"setup.exe", "/u", "lpt9"}, true, true, 0, 9, {}},
        {{"setup.exe", "/u", "PRN/upd.xml"}, true, true, 0, 9, {}},
        {{"setup.exe", "/d", "console.xml"}, true, false, 3, 7, {p, "/d", "console.xml"}},
        {{"setup.exe", "/d", "com10.xml"}, true, false, 3, 7, {p, "/d", "com10.xml"}},
    };
    Package();
    FakeTool tool(pkg.path(), p);
    tool.ExitWith(1);
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(pkg.file("ZeboRomSmith.exe.record"), ec);
        HostResult r = Run(c.commandLine, c.silent,
                           c.pkghost ? std::optional<std::string>("6.0") : std::nullopt);
        std::string label;
        for (const auto& w : c.commandLine) label += w + " ";
        EXPECT_EQ(r.result, c.result) << label << r.output;
        EXPECT_EQ(r.message, Msg(c.message)) << label;
        Args ran = tool.LastArgs();
        if (ran == Args{"<not run>"}) ran.clear();
        EXPECT_EQ(ran, c.toolArgs) << label;
    }
}

TEST_F(InstallerHost, ToolDetectionAndProgramNames) {
    // No known tool: the library loads, answers its version and refuses the rest.
    HostResult none = Run({"setup.exe"}, true, std::nullopt, false);
    EXPECT_NE(none.output.find("Version: 100"), std::string::npos) << none.output;
    HostResult refused = Run({"setup.exe"});
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.message, "");

    // The FastLinQ tool under a lower-case file name; the package names it exactly.
    {
        Package("QLBBFWUpg.exe");
        FakeTool tool(pkg.path(), "qlbbfwupg.exe");
        tool.ExitWith(3);
        HostResult r = Run({"setup.exe", "/d", "disc.xml"});
        EXPECT_EQ(r.result, 3);
        ASSERT_EQ(tool.Runs().size(), 1u);
        EXPECT_EQ(tool.LastArgs(), (Args{"QLBBFWUpg.exe", "/d", "disc.xml"}));
        EXPECT_EQ(tool.Runs()[0]["console_title"],
                  "ZeboE QLogic FastLinQ Parador Utility for Windows Server");
        tool.ExitWith(0);
        EXPECT_EQ(Run({"setup.exe"}).message, Msg(145));
        fs::remove(tool.path());
    }
    // The Broadcom tool's program name is spelt with a capital W; the file is found all the same.
    // Its updates need the package host; the NetXen tool's do not.
    {
        Package("BcmNicFwUpg.exe");
        FakeTool tool(pkg.path(), "BcmNicFwUpg.exe");
        tool.ExitWith(1);
        HostResult refused = Run({"setup.exe", "/u", "upd.xml"});
        EXPECT_EQ(refused.result, 3);
        EXPECT_EQ(refused.message, Msg(23));
        EXPECT_TRUE(tool.Runs().empty());
        EXPECT_EQ(Run({"setup.exe", "/u", "upd.xml"}, true, "6.0").result, 2);
        EXPECT_EQ(tool.LastArgs(), (Args{"BcmNicFWUpg.exe", "/u", "upd.xml"}));
        EXPECT_EQ(tool.Runs()[0]["console_title"],
                  "Zebo KD-Series Broadcom Parador Utility for Windows");
        fs::remove(tool.path());
    }
    {
        Package("ZeboNxFlash.exe");
        FakeTool tool(pkg.path(), "ZeboNxFlash.exe");
        tool.ExitWith(3);
        HostResult r = Run({"setup.exe", "/u", "upd.xml"});
        EXPECT_EQ(r.result, 3);
        EXPECT_EQ(r.message, Msg(133));
        EXPECT_EQ(tool.LastArgs(), (Args{"ZeboNxFlash.exe", "/u", "upd.xml"}));
        fs::remove(tool.path());
    }
    // Only the boot-agent tool: the Korvash class, whose runs start the update tool beside it.
    {
        Package("ZeboKindler.exe");
        FakeTool kindler(pkg.path(), "ZeboKindler.exe");
        HostResult r = Run({"setup.exe"});
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.message, Msg(142));
        EXPECT_TRUE(kindler.Runs().empty());
        fs::remove(kindler.path());
    }
    // A tool path that names none of the tools: no program, every branch fails without a tool
    // message.
    {
        Package("Other.exe");
        FakeTool tool(pkg.path(), "ZeboQLFlash.exe");
        tool.ExitWith(1);
        for (const Args& line :
             {Args{"setup.exe"}, Args{"setup.exe", "/d", "x.xml"}, Args{"setup.exe", "/v"}}) {
            HostResult r = Run(line);
            EXPECT_EQ(r.result, 0) << line.back();
            EXPECT_EQ(r.message, "") << line.back();
        }
        EXPECT_TRUE(tool.Runs().empty());
    }
}

// The example installer package of the README (build/examples/installer, with its stand-in
// vendor tool), in a package folder of its own on a system that meets the tool's dependency.
TEST_F(InstallerHost, TheExampleInstallerPackage) {
    for (const char* f : {"qzexample.xml", "ZeboRomSmith.exe"}) {
        fs::copy_file(testsupport::BuildDir() + "/examples/installer/" + f, pkg.file(f),
                      fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/update.xml"), "<zebo_rom_discovery/>\n"));
    const struct {
        Args commandLine;
        bool pkghost;
        int result;
        uint32_t message;
    } kCases[] = {
        {{"setup.exe", "/d", "C:\\disc.xml"}, false, 3, 7},
        {{"setup.exe", "/v"}, false, 1, 12},
        {{"setup.exe", "/u", "C:\\update.xml"}, true, 3, 132},
        {{"setup.exe", "/u", "C:\\missing.xml"}, true, 0, 10},
        {{"setup.exe"}, false, 3, 132},
        {{"setup.exe", "/f"}, false, 2, 152},
    };
    for (const auto& c : kCases) {
        HostResult r =
            Run(c.commandLine, true, c.pkghost ? std::optional<std::string>("6.0") : std::nullopt);
        EXPECT_EQ(r.exitCode, c.result) << c.commandLine.back() << r.output;
        EXPECT_EQ(r.message, Msg(c.message)) << c.commandLine.back();
    }
    EXPECT_TRUE(testsupport::ReadFile(root.file("C/disc.xml")).find("<zebo_rom_discovery") !=
                std::string::npos);
    // The tool's own log, and its lines in the component's setup log.
    std::string toolLog = testsupport::ReadFile(pkg.file("zeboromsmith.log"));
    EXPECT_TRUE(toolLog.find("install: firmware 1.28.1 written\n") != std::string::npos) << toolLog;
    std::string setupLog = testsupport::ReadFile(LogDir() + "/qtzsetup.log");
    EXPECT_TRUE(setupLog.find("ZeboRomSmith stand-in: discovery written to C:\\disc.xml") !=
                std::string::npos)
        << setupLog;
}

// A bad command line says what is wrong first; a machine that is not there is refused before
// anything (a directory, a setup log) is made.
TEST_F(InstallerHost, BadCommandLinesAndMissingMachinesAreRefused) {
    std::string newRoot = pkg.file("new-root");
    const struct {
        std::vector<std::string> args;
        const char* first;
    } kCases[] = {
        {{"--cwd", pkg.path(), "--frob", "--", "setup.exe"}, "parador-host: unknown option --frob"},
        {{"--cwd", pkg.path(), "--install"}, "parador-host: no host command line after --"},
        {{"--", "setup.exe"}, "parador-host: --cwd DIR is required (the package directory)"},
        {{"--cwd", pkg.path(), "--property", "x", "--", "setup.exe"},
         "parador-host: --property x: not a property id (0 or more)"},
        {{"--root", "", "--cwd", pkg.path(), "--", "setup.exe"},
         "parador-host: --root needs a value, not an empty or missing one"},
        {{"--root", newRoot, "--cwd", pkg.path(), "--install", "--", "setup.exe"},
         "parador-host: the simulated computer "},
        {{"--cwd", pkg.file("nowhere"), "--", "setup.exe"}, "parador-host: --cwd "},
        // A directory that holds no computer is not made into one.
        {{"--root", pkg.file("empty"), "--cwd", pkg.path(), "--install", "--", "setup.exe"},
         "parador-host: the simulated computer "},
    };
    ASSERT_TRUE(fs::create_directory(pkg.file("empty")));
    for (const auto& c : kCases) {
        plat::ProcessSpec spec;
        spec.program = testsupport::BuildDir() + "/bin/parador-host";
        spec.args = {"parador-host"};
        spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
        spec.stdio = plat::ChildStdio::kCapture;
        plat::Process p;
        ASSERT_TRUE(p.Start(spec, nullptr) && p.Wait(plat::kInfinite));
        EXPECT_EQ(p.ExitCode(), 64u) << c.first;
        EXPECT_EQ(p.ErrorOutput().rfind(c.first, 0), 0u) << p.ErrorOutput();
        EXPECT_TRUE(p.Output().empty()) << p.Output();
    }
    EXPECT_FALSE(fs::exists(newRoot));
    EXPECT_TRUE(fs::is_empty(pkg.file("empty")));
}

// A relative --library names the user's file, from where the host was started; the package
// directory the host changes to may hold a library under the same relative name, which is not
// loaded in its place.
TEST_F(InstallerHost, ARelativeLibraryIsTheUsersNotThePackages) {
    testsupport::TempDir user;
    ASSERT_TRUE(fs::create_directory(user.file("lib")));
    fs::copy_file(testsupport::BuildDir() + "/lib/libParador.so", user.file("lib/libParador.so"));
    ASSERT_TRUE(fs::create_directory(pkg.file("lib")));
    ASSERT_TRUE(testsupport::WriteFile(pkg.file("lib/libParador.so"), "not a library\n"));
    plat::ProcessSpec spec;
    spec.program = testsupport::BuildDir() + "/bin/parador-host";
    spec.args = {"parador-host", "--root",   root.path(), "--library", "lib/libParador.so",
                 "--cwd",        pkg.path(), "--",        "setup.exe"};
    spec.cwd = user.path();
    spec.stdio = plat::ChildStdio::kCapture;
    plat::Process p;
    ASSERT_TRUE(p.Start(spec, nullptr) && p.Wait(plat::kInfinite));
    EXPECT_EQ(p.ExitCode(), 0u) << p.ErrorOutput();
    EXPECT_EQ(p.Output(), "GetInterfaceVersion: 1\nVersion: 100\n") << p.ErrorOutput();
}

TEST_F(InstallerHost, MessagesFollowTheUiLanguage) {
    Package();
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    tool.ExitWith(3);
    ASSERT_TRUE(plat::SetRootSetting("ui_language", "1041"));
    EXPECT_EQ(Run({"setup.exe", "/d", "disc.xml"}).message, Msg(7, 1041));
    EXPECT_EQ(Run({"setup.exe"}).message, Msg(132, 1041));
    ASSERT_TRUE(plat::SetRootSetting("ui_language", "7"));
    EXPECT_EQ(Run({"setup.exe", "/d", "disc.xml"}).message,
              "All firmware discovery successful.  Details in xml file.");
}

std::string Normalized(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\[\d\d:\d\d:\d\d\]::(\w+\.cpp)\[\d+\])"),
                              "[T]::$1[L]");
}

TEST_F(InstallerHost, SetupAndVerboseLogsOfADiscoveryRun) {
    Package();
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    tool.Plan(
        {{"exit_code", 1},
         {"messages",
          {{{"flags", 1}, {"text", "Found 2 adapters"}}, {{"flags", 2}, {"text", "detail 50%"}}}}});
    HostResult r = Run({"setup.exe", "/d", "disc.xml", "/verbose_log"});
    EXPECT_EQ(r.result, 3) << r.output;
    EXPECT_EQ(testsupport::ReadFile(LogDir() + "/qtzsetup.log"),
              "Found 2 adapters\r\n"
              "All firmware discovery successful.Details in xml file.\r\n");
    EXPECT_EQ(
        Normalized(VerboseLog()),
        "[T]::BaseComponent.cpp[L] \r\n/no_overwrite ABSENT\r\n"
        "[T]::BaseComponent.cpp[L] Detecting if 64-bit operating system... \r\n"
        "[T]::BaseChecks.cpp[L]     - Operating system is not 64-bit but 32-bit.\r\n"
        "[T]::BaseComponent.cpp[L] Locating package definition file ... Done.\r\n"
        "[T]::BaseComponent.cpp[L]     - Reading package definition file qzpkg.xml... Done.\r\n"
        "[T]::BaseComponent.cpp[L] Checking for install.xml... Not found.\r\n"
        "[T]::Component.cpp[L] [Parador] Discovery process.\r\n"
        "[T]::ToolRunner.cpp[L] [Parador] Found 2 adapters\r\n"
        "[T]::ToolRunner.cpp[L] [Parador] detail 50%\r\n"
        "[T]::Component.cpp[L] [Parador] All firmware discovery successful.Details in xml file.\r\n"
        "[T]::Component.cpp[L] [Parador] Discovery Complete.\r\n");
}

TEST_F(InstallerHost, SetupAndVerboseLogsOfFailedRuns) {
    Package();
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    tool.ExitWith(4);
    Run({"setup.exe", "/u", "upd.xml", "/VERBOSE_LOG", "/no_overwrite"}, true, "6.0");
    Run({"setup.exe", "/u", "/verbose_log"}, true, "6.0");
    Run({"setup.exe", "/verbose_log"}, true);
    EXPECT_EQ(testsupport::ReadFile(LogDir() + "/qtzsetup.log"),
              "Error reading XML file.\r\n"
              "Parador::Install -- XML file name should follow /u option. \r\n"
              "An error occured during the firmware installation or update process. See log for "
              "more information.\r\n");
    std::string verbose = Normalized(VerboseLog());
    for (const char* line : {"[T]::BaseComponent.cpp[L] \r\n/no_overwrite DETECTED\r\n",
                             "[T]::Component.cpp[L] [Parador] Error reading XML file.\r\n",
                             "[T]::Component.cpp[L] [Parador] Parador::Install -- XML file name "
                             "should follow /u option. \r\n"
                             "[T]::Component.cpp[L] [Parador] Install: NO XML.\r\n",
                             "[T]::Component.cpp[L] [Parador] An error occured during the firmware "
                             "installation or update "
                             "process. See log for more information.\r\n"})
        EXPECT_NE(verbose.find(line), std::string::npos) << line << "\n--- in ---\n" << verbose;
}

// A device name given for a job's file is named in both logs, and no file of that name is made.
TEST_F(InstallerHost, ADeviceNameForAFileIsLoggedAndNothingIsWritten) {
    Package();
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    tool.ExitWith(1);
    EXPECT_EQ(Run({"setup.exe", "/d", "CON", "/verbose_log"}).result, 0);
    EXPECT_EQ(Run({"setup.exe", "/u", "nul.xml"}, true, "6.0").result, 0);
    EXPECT_EQ(tool.LastArgs(), Args{"<not run>"});
    EXPECT_EQ(testsupport::ReadFile(LogDir() + "/qtzsetup.log"),
              "Parador::Install -- CON is a device name, not an XML file name.\r\n"
              "Parador::Install -- nul.xml is a device name, not an XML file name.\r\n");
    EXPECT_NE(Normalized(VerboseLog())
                  .find("[T]::Component.cpp[L] [Parador] Parador::Install -- CON is a device "
                        "name, not an XML file name.\r\n"),
              std::string::npos);
    for (const char* name : {"CON", "nul.xml"}) {
        EXPECT_FALSE(fs::exists(pkg.file(name))) << name;
        EXPECT_FALSE(fs::exists(root.file(name))) << name;
    }
}

// A library loaded by a plain dlopen runs its entry point from its ELF constructor.
TEST_F(InstallerHost, APlainDlopenAttachesTheLibraryToo) {
    std::string path = testsupport::BuildDir() + "/lib/libParador.so";
    // The attach runs once per process: a library that stayed resident from an earlier run of
    // this test (a repeated test run) keeps its component.
    if (void* resident = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(resident);
        GTEST_SKIP() << "libParador is already loaded in this process";
    }
    Package();
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    tool.ExitWith(3);
    fs::path previous = fs::current_path();
    fs::current_path(pkg.path());
    plat::SetCommandLine("setup.exe /d disc.xml");
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    fs::current_path(previous);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    using InstallFn = int32_t (*)(int32_t, int32_t, char16_t*, int32_t, const char16_t*);
    auto install = reinterpret_cast<InstallFn>(::dlsym(lib, "Install"));
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(::dlsym(lib, "CreateComponentForTool"), nullptr);  // only the exports are visible
    char16_t message[1024] = {};
    fs::current_path(pkg.path());
    int32_t r = install(1, 0, message, 1024, u"en");
    fs::current_path(previous);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(Shown(message), Msg(7));
    EXPECT_EQ(tool.LastArgs(), (Args{"ZeboRomSmith.exe", "/d", "disc.xml"}));
    ::dlclose(lib);
    ::unsetenv(plat::kCommandLineEnv);
}

}  // namespace
