// The install state the host reads as property 5 and the checks it rests on: supported systems
// and editions, 64-bit systems, the tool's version query, the vendors' driver dependencies and
// the dependency file's computer models. The component's classes are driven directly for the
// checks; property 5 is read through parador-host over whole fixture roots.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "installer/component/Component.h"
#include "installer/component/StringTable.h"
#include "installer/component/VendorComponents.h"
#include "platform/base/root.h"
#include "platform/win/fileversion.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "platform/win/strtable.h"
#include "tests/installer/fake_tool_support.h"
#include "tests/installer/system_support.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using paradortest::FakeTool;
using Json = nlohmann::json;

// Its address is the module handle under which the string table is registered; the value is not
// used.
const int kModuleTag = 0;

// The zeroed buffer makes an id without a text come back as an empty string.
std::string Msg(uint32_t id, uint16_t language = 1033) {
    char16_t buf[1024] = {};
    plat::LoadStringFrom(kParadorStringTable, id, language, buf, 1024);
    return qtz::ToAnsi(buf);
}

// The text as parador-host prints it (line ends dropped).
std::string Shown(const std::string& s) {
    // A carriage return is dropped when a line feed follows, and then the line feeds at the end
    // go: "a\r\nb\r\n" becomes "a\nb". A carriage return standing alone is kept.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class InstallChecks : public ::testing::Test {
  protected:
    // The module handle, the string table, the command line and the current directory belong to
    // the whole process. They are set anew for each test, and the command line starts without
    // options because the version check reads it.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(pkg.path());
        SetModuleInstance(&kModuleTag);
        plat::RegisterStringTable(&kModuleTag, &kParadorStringTable);
        plat::SetCommandLine("setup.exe");
    }
    void TearDown() override {
        // The test leaves the package folder before the fixture's members are destroyed and the
        // folder is deleted.
        fs::current_path(previous_);
        ::unsetenv(plat::kCommandLineEnv);
    }

    testsupport::TempRoot root;
    testsupport::TempDir pkg;
    fs::path previous_;
};

// Builds one record of the list of supported systems. The value -1 for major, minor or service
// pack matches whatever the system has.
SupportedOSRecord Os(const char16_t* platform, int major, int minor, int sp, uint16_t mask) {
    SupportedOSRecord r = {};
    qtz::CopyTruncated(r.platform, 64, platform);
    r.major = major;
    r.minor = minor;
    r.servicePack = sp;
    r.editionMask = mask;
    return r;
}

TEST_F(InstallChecks, SupportedSystemsPlatformsAndEditions) {
    const Json server2008x64 = {{"major", 6},
                                {"minor", 0},
                                {"service_pack", 2},
                                {"edition", 7},
                                {"processor_architecture", 9}};
    const Json core2008x64 = {{"major", 6},
                              {"minor", 0},
                              {"service_pack", 2},
                              {"edition", 13},
                              {"processor_architecture", 9}};
    const Json r2Datacenter = {
        {"major", 6}, {"minor", 1}, {"service_pack", 0}, {"edition", 8}, {"server_r2", true}};
    const Json server2003 = Json::object();  // 5.2 x86, service pack 2, no product type asked
    const Json wow64 = {{"major", 6},
                        {"minor", 1},
                        {"processor_architecture", 0},
                        {"native_processor_architecture", 10}};
    const Json win9x = {{"platform_id", 1}, {"major", 4}, {"minor", 10}};
    // The service pack is a lower limit: on a system with 2, a record asking for 3 fails and one
    // asking for 2 passes. The mask separates full servers from server core: 0xFF05 accepts
    // edition 7 and refuses edition 13, which 0xFF0A accepts. An empty platform name is the one
    // form that fits 32-bit code on a 64-bit system.
    struct Case {
        const char* label;
        Json os;
        std::vector<SupportedOSRecord> records;
        int supported;
    } cases[] = {
        {"no records: every system", server2003, {}, 1},
        {"x64 server, srvr", server2008x64, {Os(u"nt_x86-64", 6, -1, -1, 0xFF05)}, 1},
        {"platform names compare without case",
         server2008x64,
         {Os(u"NT_X86-64", 6, -1, -1, 0xFF05)},
         1},
        {"server core is not srvr", core2008x64, {Os(u"nt_x86-64", 6, -1, -1, 0xFF05)}, 0},
        {"server core is core", core2008x64, {Os(u"nt_x86-64", 6, -1, -1, 0xFF0A)}, 1},
        {"x86 record on x64", server2008x64, {Os(u"nt", 6, -1, -1, 0xFFFF)}, 0},
        {"minor must match", server2008x64, {Os(u"nt_x86-64", 6, 1, -1, 0xFFFF)}, 0},
        {"service pack above the system's", server2008x64, {Os(u"nt_x86-64", 6, 0, 3, 0xFFFF)}, 0},
        {"service pack not above", server2008x64, {Os(u"nt_x86-64", 6, 0, 2, 0xFFFF)}, 1},
        {"second record matches",
         server2008x64,
         {Os(u"nt", 5, 2, -1, 0xFFFF), Os(u"nt_x86-64", -1, -1, -1, 0xFFFF)},
         1},
        {"R2 datacenter is not an R2 core", r2Datacenter, {Os(u"nt", 6, 1, -1, 0xFF08)}, 0},
        {"R2 datacenter", r2Datacenter, {Os(u"nt", 6, 1, -1, 0x0404)}, 1},
        {"version 5: no product type, code 0xFF05", server2003, {Os(u"nt", 5, 2, 2, 0xFF05)}, 1},
        {"32-bit code on 64-bit: no platform name", wow64, {Os(u"nt", 6, 1, -1, 0xFFFF)}, 0},
        {"32-bit code on 64-bit: empty platform", wow64, {Os(u"", 6, 1, -1, 0xFFFF)}, 1},
        {"not NT", win9x, {Os(u"nt", -1, -1, -1, 0xFFFF)}, 0},
    };
    for (const Case& c : cases) {
        paradortest::SetOs(c.os);
        // Records add up inside a component, so each case gets a new one. One matching record is
        // enough, and a component without records supports the system whatever it is.
        CBaseComponent component;
        for (const SupportedOSRecord& r : c.records) component.AddSupportedOS(r);
        EXPECT_EQ(component.IsOSSupported(), c.supported) << c.label;
    }
}

TEST_F(InstallChecks, SixtyFourBitSystemsAndEditionCodes) {
    // The native architecture decides, so the answer is the same for a 32-bit process. The last
    // row shows that a platform id of 1 overrules a 64-bit architecture.
    struct Case {
        Json os;
        int is64;
    } cases[] = {
        {{{"native_processor_architecture", 0}}, 0},
        {{{"native_processor_architecture", 6}}, 1},
        {{{"native_processor_architecture", 9}}, 1},
        {{{"native_processor_architecture", 10}}, 1},
        {{{"native_processor_architecture", 5}}, 0},
        {{{"platform_id", 1}, {"native_processor_architecture", 9}}, 0},
    };
    for (const Case& c : cases) {
        paradortest::SetOs(c.os);
        CBaseComponent component;
        EXPECT_EQ(component.Is64BitOS(), c.is64) << c.os.dump();
    }
    paradortest::SetOs(Json::object());
    EXPECT_EQ(CBaseComponent::GetRunningEditionCode(12), 0x040A);
    EXPECT_EQ(CBaseComponent::GetRunningEditionCode(25), 0x0205);
    EXPECT_EQ(CBaseComponent::GetRunningEditionCode(31), 0x0206);
    EXPECT_EQ(CBaseComponent::GetRunningEditionCode(0), 0xFF05);
    // The same function gives other codes once the system is marked R2, so it reads the system at
    // the time of the call: edition 14 gives 0x0108, and its low byte is the one the R2 core
    // record above uses.
    paradortest::SetOs({{"server_r2", true}});
    EXPECT_EQ(CBaseComponent::GetRunningEditionCode(14), 0x0108);
    EXPECT_EQ(CBaseComponent::GetRunningEditionCode(7), 0xFF04);
}

TEST_F(InstallChecks, ServerCoreLevelFromTheRegistry) {
    CBaseComponent component;
    // The start value 5 shows that the call overwrites the level with -1 when the registry has no
    // entry, in addition to returning 0.
    int32_t level = 5;
    EXPECT_EQ(component.GetRegOSEdition(&level), 0);
    EXPECT_EQ(level, -1);
    win::RegistryEdit edit(win::HKEY_LOCAL_MACHINE);
    edit.SetValue("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels",
                  "ServerCore", win::RegData::Dword(1));
    // The edit takes effect when it is committed. The same component then finds the value, so the
    // earlier miss was not remembered.
    ASSERT_EQ(edit.Commit(), win::ERROR_SUCCESS);
    EXPECT_EQ(component.GetRegOSEdition(&level), 1);
    EXPECT_EQ(level, 1);
    EXPECT_FALSE(component.HealthDriverPresent());
}

TEST_F(InstallChecks, VersionQueryExitCodes) {
    FakeTool tool(pkg.path(), "ZeboRomSmith.exe");
    CComponent component;
    component.SetToolPath(qtz::FromAnsi(tool.path()).c_str());
    struct Case {
        int64_t exitCode;
        int status;
    } cases[] = {{4, 0}, {5, 1}, {6, 2}, {0, 1}, {3, 1}, {7, 1}, {1026, 1}, {-1, 1}};
    // Exit code 4 means older (0) and 6 newer (2). Anything else counts as the same version (1),
    // so a tool that fails in an unexpected way causes neither an update nor a downgrade.
    for (const Case& c : cases) {
        tool.ExitWith(c.exitCode);
        EXPECT_EQ(component.GetVersionStatus(), c.status) << c.exitCode;
        EXPECT_EQ(tool.LastArgs(), (std::vector<std::string>{"ZeboRomSmith.exe", "/N"}));
    }
    // A query that cannot be started counts as the same version.
    fs::remove(tool.path());
    // The fake's record is removed together with the program, so runs of the first fake cannot be
    // counted for the second one of the same name.
    fs::remove(tool.path() + ".record");
    EXPECT_EQ(component.GetVersionStatus(), 1);
    // Discovery and update runs report older without asking the tool.
    FakeTool again(pkg.path(), "ZeboRomSmith.exe");
    // This answer would give status 2. The expected 0 therefore comes from the command line alone,
    // where the option may start with a slash or a dash and be in either case.
    again.ExitWith(6);
    for (const char* line : {"setup.exe /u upd.xml", "setup.exe -D disc.xml"}) {
        plat::SetCommandLine(line);
        EXPECT_EQ(component.GetVersionStatus(), 0) << line;
    }
    EXPECT_TRUE(again.Runs().empty());
}

// Deriving from the vendor class gives access to its protected 64-bit flag, so both branches can
// be tested without changing the simulated system. The member is reached through this-> because
// the base class depends on the template parameter.
template <typename T>
struct Testable : T {
    void Set64(int value) { this->is64BitOS_ = value; }
};

// The numbers also go into the failure labels and into the names of the stopped drivers.
enum Vendor { kBroadcom, kNX2, kKorvash, kP3P, kNetXen, kFastLinQ };

// Creates the component of one vendor with the 64-bit flag already set. The caller owns the
// result.
CComponent* MakeVendor(Vendor v, int is64) {
    // The flag has to be set here, while the pointer still has the derived type; after the cast to
    // CComponent the setter is out of reach.
    auto make = [&](auto* c) {
        c->Set64(is64);
        return static_cast<CComponent*>(c);
    };
    switch (v) {
        case kBroadcom:
            return make(new Testable<BroadcomPRDComponent>());
        case kNX2:
            return make(new Testable<QLogicNX2PRDComponent>());
        case kKorvash:
            return make(new Testable<KorvashPRDComponent>());
        case kP3P:
            return make(new Testable<QP3PPRDComponent>());
        case kNetXen:
            return make(new Testable<QP3PRDComponent>());
        // The default branch stands for kFastLinQ and also guarantees a return value on every
        // path.
        default:
            return make(new Testable<QLBBPRDComponent>());
    }
}

TEST_F(InstallChecks, EveryVendorsDriverDependency) {
    // Message id 0 in a row means that the component must leave the caller's buffer as it was.
    constexpr uint32_t kUntouched = 0;
    // A row gives the running drivers, the driver files and the expected result. In most failing
    // rows the 64-bit message is the 32-bit one plus 20, as with 160 and 180. For the NetXen
    // component the tool's exit code has the last word: 1 and 2 pass with message 21, 0 fails with
    // 25, 4 fails with 24, and 3 fails without a message.
    struct Case {
        Vendor vendor;
        bool server2003;
        int is64;
        std::vector<std::string> running;
        std::vector<std::string> files;
        int met;
        uint32_t message;
        int64_t checkExit = 1;  // the NetXen tool's answer to /ql
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {kBroadcom, false, 0, {"Q57W2K"}, none, 1, kUntouched},
        {kBroadcom, false, 0, {"q57nd60x"}, none, 1, kUntouched},
        {kBroadcom, false, 0, {"QLNDNIC"}, {"q57xp32.sys"}, 0, 160},  // the file counts on 2003
                                                                      // only
        {kBroadcom, true, 0, none, {"q57xp32.sys"}, 1, kUntouched},
        {kBroadcom, false, 1, {"Q57W2K"}, none, 0, 180},  // 64-bit looks for the 64-bit names
        {kBroadcom, false, 1, {"Q57AMD64"}, none, 1, kUntouched},
        {kNX2, false, 0, {"ebdrv"}, none, 1, kUntouched},
        {kNX2, true, 1, none, {"q57amd64.sys"}, 1, kUntouched},
        {kNX2, false, 0, none, none, 0, 161},
        {kNX2, false, 1, {"q57nd60x"}, none, 0, 181},
        {kKorvash, false, 0, {"tvtx"}, none, 1, kUntouched},
        {kKorvash, false, 1, {"ftya"}, none, 1, kUntouched},
        {kKorvash, false, 0, none, none, 0, 162},
        {kKorvash, false, 1, none, none, 0, 182},
        {kKorvash, true, 0, {"lnqexpress"}, none, 0, kUntouched},  // never on 2003, no message
        {kP3P, false, 0, {"QLNDNIC"}, none, 1, kUntouched},
        {kP3P, true, 0, {"QLNDNIC"}, none, 0, 164},
        {kP3P, false, 1, none, none, 0, 184},
        {kFastLinQ, true, 0, {"QEBDRV"}, none, 1, kUntouched},
        {kFastLinQ, false, 0, {"l2nd2"}, none, 1, kUntouched},
        {kFastLinQ, false, 0, none, none, 0, 165},
        {kFastLinQ, false, 1, none, none, 0, 185},
        // The NetXen tool: driver file, then service, then the tool's own check.
        {kNetXen, false, 0, {"QLNDNIC"}, {"qlxgnd32.sys"}, 1, 21, 1},
        {kNetXen, false, 0, {"QLNDNIC"}, {"qlxgnd32.sys"}, 1, 21, 2},
        {kNetXen, false, 0, {"QLNDNIC"}, {"qlxgnd32.sys"}, 0, kUntouched, 3},
        {kNetXen, false, 0, {"QLNDNIC"}, {"qlxgnd32.sys"}, 0, 25, 0},
        {kNetXen, true, 0, {"NXND5ZEBO"}, {"zebond5x86.sys"}, 0, 24, 4},
        {kNetXen, true, 1, {"NXND5ZEBO"}, {"zebond5x64.sys"}, 1, 21, 1},
        {kNetXen, false, 0, {"QLNDNIC"}, none, 0, 163},
        {kNetXen, false, 1, {"QLNDNIC"}, {"qlxgnd32.sys"}, 0, 183},
        {kNetXen, false, 0, none, {"qlxgnd32.sys"}, 0, 163},
        {kNetXen, false, 0, {"NXND6ZEBO"}, {"qlxgnd32.sys"}, 0, 19},  // the old driver is named
    };
    for (const Case& c : cases) {
        // A root of its own keeps the drivers and files of one case from satisfying the next.
        testsupport::TempRoot caseRoot;
        std::string label = std::to_string(c.vendor) + (c.server2003 ? " 2003" : " 2008") +
                            (c.is64 ? " x64" : " x86") + " exit " + std::to_string(c.checkExit);
        for (const auto& s : c.running) label += " " + s;
        if (c.server2003)
            paradortest::SetOs(Json::object());
        else
            paradortest::SetServer2008();
        // Administrator rights are set for each case because the setting belongs to the new root.
        ASSERT_TRUE(plat::SetRootSetting("administrator", "true"));
        for (const std::string& s : c.running)
            paradortest::InstallVendorDriver(caseRoot, s, true, s + ".bin");
        // Installed but stopped drivers never count.
        paradortest::InstallVendorDriver(caseRoot, "stopped" + std::to_string(c.vendor), false);
        // These are bare files with no service behind them, which separates the check for a file
        // from the check for a running driver.
        for (const std::string& f : c.files)
            ASSERT_TRUE(
                testsupport::WriteFile(caseRoot.file("C/Windows/System32/drivers/" + f), "x"));
        FakeTool tool(pkg.path(), "ZeboNxFlash.exe");
        tool.ExitWith(c.checkExit);
        // The tool is found through the global path, so it is rewritten although no path is set on
        // the component.
        qtz::CopyTruncated(g_toolPathCopy, 261, qtz::FromAnsi(tool.path()));

        std::unique_ptr<CComponent> component(MakeVendor(c.vendor, c.is64));
        char16_t message[1024] = u"untouched";
        EXPECT_EQ(component->AreDependenciesMet(message, 1024, u"en"), c.met) << label;
        // The NetXen component writes a message on success too, so the text is compared whether or
        // not the dependency is met.
        EXPECT_EQ(qtz::ToAnsi(message), c.message == kUntouched ? "untouched" : Msg(c.message))
            << label;
        if (c.vendor == kNetXen) {
            bool ran = !tool.Runs().empty();
            // The tool is asked after the file and service checks have passed. Rows ending in 163,
            // 183 or 19 stop earlier and must leave no run. The exit code 3 is tested separately
            // because that row has no message to recognise it by.
            EXPECT_EQ(ran,
                      c.message == 21 || c.message == 24 || c.message == 25 || c.checkExit == 3)
                << label;
            if (ran) {
                EXPECT_EQ(tool.LastArgs(), (std::vector<std::string>{"ZeboNxFlash.exe", "/ql"}));
            }
        }
        fs::remove(tool.path());
        // The record would otherwise remain in the shared package folder and could make a later
        // case look as if the tool had run.
        fs::remove(tool.path() + ".record");
    }
}

TEST_F(InstallChecks, DependencyFileAgainstTheComputerModel) {
    paradortest::SetComputerModel("PowerEdge R710");
    auto file = [](const std::string& platforms) {
        return "<componentdependencies><dependent_hardware><platforms>" + platforms +
               "</platforms></dependent_hardware></componentdependencies>";
    };
    struct Case {
        const char* label;
        // An empty optional means that no file is written, which is a different case from a file
        // that cannot be parsed.
        std::optional<std::string> xml;
        int supported;
    } cases[] = {
        {"no dependency file", std::nullopt, 1},
        {"damaged file", std::string("<componentdependencies><dependent_hardware>"), 1},
        {"the model", file("<platform model=\"PowerEdge R710\"/>"), 1},
        {"case and trailing blanks", file("<platform model=\"poweredge r710 \t\"/>"), 1},
        {"a later platform",
         file("<platform model=\"PowerEdge R610\"/><platform model=\"PowerEdge R710\"/>"), 1},
        {"another model", file("<platform model=\"PowerEdge R610\"/>"), 0},
        {"no platforms",
         std::string("<componentdependencies><dependent_hardware/></componentdependencies>"), 0},
        {"a platform without a model", file("<platform/>"), 0},
    };
    for (const Case& c : cases) {
        // The file of the previous case has to go first, since the case without a dependency file
        // relies on its absence.
        fs::remove(pkg.file("dependency.xml"));
        if (c.xml) {
            ASSERT_TRUE(testsupport::WriteFile(pkg.file("dependency.xml"), *c.xml));
        }
        // The component remembers that the list was checked and with what result, so each case
        // starts with a new one.
        CBaseComponent component;
        char16_t text[4096] = u"untouched";
        // A missing or damaged file does not block the install. A readable file must name the
        // model, so an empty platform list gives 0, and the buffer is written in that failing case
        // alone.
        EXPECT_EQ(component.CheckDependencyList(text, 4096, u"en"), c.supported) << c.label;
        EXPECT_EQ(component.GetDependencyListChecked(), 1) << c.label;
        EXPECT_EQ(component.GetDependencyListResult(), c.supported) << c.label;
        EXPECT_EQ(qtz::ToAnsi(text), c.supported ? "untouched" : "System model not supported.")
            << c.label;
    }
}

TEST_F(InstallChecks, FrameworkStateOfInstalledComponentsWithoutHardware) {
    // The framework's own install test: no INF, so the tool file decides; its version against
    // the package's.
    paradortest::SetMachine(root, Json::array({paradortest::PciFunction(
                                      "0000:03:00.0", "0x7A5C", "0x1572", "0x1028", "0xABCD")}));
    ASSERT_TRUE(testsupport::WriteFile(pkg.file("tool.exe"), "tool"));
    win::FileVersionRecord v;
    v.fileVersion[0] = 1;
    v.fileVersion[1] = 2;
    v.fileVersion[2] = 3;
    v.fileVersion[3] = 4;
    ASSERT_TRUE(win::WriteFileVersionResource(pkg.file("tool.exe").c_str(), v));
    // With device and tool present, an equal version gives 1, a newer package 2 and an older one
    // 3; 1.2.3 ranks below 1.2.3.4. Without the tool the state is 5. Without a matching device it
    // is 4 if the tool exists and 6 if not.
    struct Case {
        const char* device;
        const char* packageVersion;
        bool toolPresent;
        int state;
    } cases[] = {
        {"PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028", "1.2.3.4", true, 1},
        {"pci\\ven_7a5c&dev_1572&subsys_abcd1028", "1.2.3.5", true, 2},
        {"PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028", "1.2.3", true, 3},
        {"PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028", "1.2.3.4", false, 5},
        {"PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028&REV_00", "1.2.3.4", true,
         4},  // revision ids are not kept
        {"PCI\\VEN_7A5C&DEV_1573", "1.2.3.4", true, 4},
        {"PCI\\VEN_7A5C&DEV_1573", "1.2.3.4", false, 6},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteFile(pkg.file("qzpkg.xml"),
                                           std::string("<qtz_package><version value=\"") +
                                               c.packageVersion + "\"/></qtz_package>"));
        CBaseComponent component;
        ASSERT_EQ(component.ReadPackageDefinition(u"qzpkg.xml"), 0);
        // A missing tool is simulated by a path that leads nowhere, so tool.exe and its version
        // can stay in place for the other cases.
        component.SetToolPath(
            qtz::FromAnsi(pkg.file(c.toolPresent ? "tool.exe" : "absent.exe")).c_str());
        component.AddSupportedDevice(qtz::FromAnsi(c.device).c_str());
        InstallStateRecord record;
        // The value -1 is not an install state, so a call that returned 1 without filling the
        // record would show.
        record.state = -1;
        ASSERT_EQ(component.GetInstallState(&record, sizeof record, u"en"), 1);
        EXPECT_EQ(record.state, c.state)
            << c.device << " " << c.packageVersion << " " << c.toolPresent;
    }
}

// ---- Property 5 through the setup host -----------------------------------------------------

struct System {
    // The defaults together describe a computer on which the same version is installed and nothing
    // stands in the way. A case changes what it is about and leaves the rest.
    Json os = {{"major", 6}, {"minor", 0}, {"service_pack", 1}, {"edition", 7}};
    bool deviceHere = true;
    std::string driver = "lnqexpress";
    bool driverRunning = true;
    std::optional<std::string> dependencyXml;
    std::string model = "PowerEdge R710";
    std::string osRecords =
        "<supported_operating_system platform=\"nt\" major=\"6\" edition=\"srvr\"/>";
    // Kept as text because it is pasted into the package XML unchanged.
    std::string diskKb = "1024";
    std::string tool = "ZeboRomSmith.exe";
    // Exit code 5 is the tool's answer for the same version.
    int64_t versionExit = 5;
};

struct HostAnswer {
    // The value -1 stays when the host does not start or prints no matching line, and no case
    // expects it, so such a run fails the comparison.
    int result = -1;
    int state = -1;
    std::string text;
    std::string output;
};

// One simulated computer with a package folder, as the host finds them.
class Situation {
  public:
    explicit Situation(const System& s) {
        paradortest::SetOs(s.os);
        paradortest::SetComputerModel(s.model);
        paradortest::SetMachine(
            root_, Json::array({paradortest::PciFunction("0000:03:00.0", "0x7A5C",
                                                         s.deviceHere ? "0x1572" : "0x1589",
                                                         "0x1028", "0xABCD")}));
        paradortest::InstallVendorDriver(root_, s.driver, s.driverRunning);
        std::string xml =
            "<qtz_package><filename>FWPKG.exe</filename><version value=\"1.0\"/><sw_keys>"
            "<sw_keys_and><sw_key name=\"" +
            s.tool + "\"><sw_key_expectedpath>" + pkg_.path() +
            "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys><prerequisites>"
            "<required_diskspace size_kb=\"" +
            s.diskKb +
            "\"/>"
            "<supported_devices><supported_devices_and><supported_device type=\"PCI\">"
            "<supported_device_data name=\"ven\">7A5C</supported_device_data>"
            "<supported_device_data name=\"dev\">1572</supported_device_data>"
            "<supported_device_data name=\"subven\">1028</supported_device_data>"
            "<supported_device_data name=\"subdev\">ABCD</supported_device_data>"
            "</supported_device></supported_devices_and></supported_devices>"
            "<supported_operating_systems>" +
            s.osRecords + "</supported_operating_systems></prerequisites></qtz_package>";
        EXPECT_TRUE(testsupport::WriteFile(pkg_.file("qzpkg.xml"), xml));
        if (s.dependencyXml) {
            EXPECT_TRUE(testsupport::WriteFile(pkg_.file("dependency.xml"), *s.dependencyXml));
        }
        tool_.emplace(pkg_.path(), s.tool);
        // The exit code is tied to the argument /N, so the setting applies to the version query
        // and not to other calls of the tool.
        tool_->Plan({{"exit_codes", {{"/N", s.versionExit}}}});
    }

    // Runs the host as a separate process on this computer and picks the answer out of what it
    // prints. The arguments after the double dash form the simulated setup command line; those
    // before it belong to the host.
    HostAnswer Ask(const std::vector<std::string>& commandLine, int property = 5,
                   const std::string& language = "en") {
        plat::ProcessSpec spec;
        spec.program = testsupport::BuildDir() + "/bin/parador-host";
        spec.args = {"parador-host",
                     "--root",
                     root_.path(),
                     "--cwd",
                     pkg_.path(),
                     "--language",
                     language,
                     "--property",
                     std::to_string(property),
                     "--"};
        for (const auto& w : commandLine) spec.args.push_back(w);
        spec.stdio = plat::ChildStdio::kCapture;
        plat::Process p;
        HostAnswer a;
        // On a failed start or wait the answer goes back with its -1 values and no output.
        if (!p.Start(spec, nullptr) || !p.Wait(plat::kInfinite)) return a;
        a.output = p.Output() + p.ErrorOutput();
        std::smatch m;
        // The match results point into the searched string, so Output() has to return a reference
        // to a string that outlives the search; regex_search does not accept a temporary here.
        if (std::regex_search(p.Output(), m, std::regex("GetProperty\\(\\d+\\): (-?\\d+)\n")))
            a.result = std::stoi(m[1]);
        if (std::regex_search(p.Output(), m, std::regex("State: (-?\\d+)\n")))
            a.state = std::stoi(m[1]);
        // The label differs between properties. The text runs to the end of the output because a
        // message may have several lines, and one final line feed added by printing is taken off.
        for (const char* key : {"Text: ", "Value: "}) {
            size_t at = p.Output().find(key);
            if (at == std::string::npos) continue;
            a.text = p.Output().substr(at + std::strlen(key));
            if (!a.text.empty() && a.text.back() == '\n') a.text.pop_back();
        }
        return a;
    }

    // Whether the tool was asked for its version.
    bool VersionAsked() const {
        for (const auto& run : tool_->Runs())
            if (run["argv"].size() == 2 && run["argv"][1] == "/N") return true;
        return false;
    }

  private:
    testsupport::TempRoot root_;
    testsupport::TempDir pkg_;
    // Declared last, so it is destroyed before the folder it lies in. It is optional because the
    // tool's name is known only inside the constructor.
    std::optional<FakeTool> tool_;
};

TEST(InstallStateHost, StateAndTextOfEverySituation) {
    const std::string dependsOn =
        "<componentdependencies><dependent_hardware><platforms><platform model=\"";
    const std::string dependsEnd = "\"/></platforms></dependent_hardware></componentdependencies>";
    // The state does not follow from the version alone: with /rewrite the same version gives 2,
    // and so does a newer one with /G, while the text still names the version relation that was
    // found.
    struct Case {
        const char* label;
        std::function<void(System&)> change;
        std::vector<std::string> commandLine;
        std::string language;
        int state;
        std::string text;
        // Shows how far the checks got. An unsupported system or too little disk space ends them
        // before the tool is asked, as do update and discovery runs. A missing device, a stopped
        // driver and an unlisted model are reported although the tool was asked.
        bool versionAsked;
    };
    // The expected texts come from the string table and pass through Shown, because the host
    // prints them without the carriage returns and closing line ends.
    const std::string same = Shown(Msg(2)), older = Shown(Msg(1)), newer = Shown(Msg(3));
    const Case cases[] = {
        {"same version", [](System&) {}, {"setup.exe"}, "en", 1, same, true},
        {"older version",
         [](System& s) { s.versionExit = 4; },
         {"setup.exe"},
         "en",
         2,
         older,
         true},
        {"newer version",
         [](System& s) { s.versionExit = 6; },
         {"setup.exe"},
         "en",
         3,
         newer,
         true},
        {"an answer out of range counts as same",
         [](System& s) { s.versionExit = 9; },
         {"setup.exe"},
         "en",
         1,
         same,
         true},
        {"rewrite of the same version",
         [](System&) {},
         {"setup.exe", "/rewrite"},
         "en",
         2,
         same,
         true},
        {"downgrade of a newer version",
         [](System& s) { s.versionExit = 6; },
         {"setup.exe", "/G"},
         "en",
         2,
         newer,
         true},
        {"the Broadcom tool does not rewrite",
         [](System& s) {
             // The driver has to change along with the tool: the Broadcom component looks for its
             // own driver names, and with the default driver the case would end in state 7.
             s.tool = "BcmNicFwUpg.exe";
             s.driver = "Q57W2K";
         },
         {"setup.exe", "/rewrite"},
         "en",
         1,
         same,
         true},
        {"update run",
         [](System& s) { s.versionExit = 6; },
         {"setup.exe", "/u", "upd.xml"},
         "en",
         2,
         Shown(Msg(5)),
         false},
        {"discovery run",
         [](System&) {},
         {"setup.exe", "/d", "disc.xml"},
         "en",
         2,
         Shown(Msg(4)),
         false},
        {"discovery run with the name attached to the option",
         [](System&) {},
         {"setup.exe", "/dx", "out.xml"},
         "en",
         2,
         Shown(Msg(4)),
         false},
        {"no supported device present",
         [](System& s) { s.deviceHere = false; },
         {"setup.exe"},
         "en",
         6,
         "",
         true},
        {"vendor driver stopped",
         [](System& s) { s.driverRunning = false; },
         {"setup.exe"},
         "en",
         7,
         Shown(Msg(162)),
         true},
        {"unsupported platform",
         [](System& s) { s.osRecords = "<supported_operating_system platform=\"nt_x86-64\"/>"; },
         {"setup.exe"},
         "en",
         7,
         "The OS is not supported.",
         false},
        {"unsupported version, in German",
         [](System& s) {
             // The simulated system has major version 6, so this record matches the platform but
             // not the version.
             s.osRecords = "<supported_operating_system platform=\"nt\" major=\"10\"/>";
         },
         {"setup.exe"},
         "de",
         7,
         "Das Betriebssystem wird nicht unterstützt",
         false},
        {"server core is not a srvr edition, in Spanish",
         [](System& s) { s.os["edition"] = 13; },
         {"setup.exe"},
         "es",
         7,
         "El sistema operativo no es compatible.",
         false},
        {"not enough disk space, in Japanese",
         [](System& s) { s.diskKb = "4000000000"; },
         {"setup.exe"},
         "ja",
         7,
         "このコンポーネントをインストールするために必要なディスク容量がありません。",
         false},
        {"model listed",
         [&](System& s) { s.dependencyXml = dependsOn + "POWEREDGE R710 " + dependsEnd; },
         {"setup.exe"},
         "en",
         1,
         same,
         true},
        {"model not listed",
         [&](System& s) { s.dependencyXml = dependsOn + "PowerEdge R610" + dependsEnd; },
         {"setup.exe"},
         "en",
         6,
         "System model not supported.",
         true},
        {"damaged dependency file",
         [](System& s) { s.dependencyXml = "<componentdependencies>"; },
         {"setup.exe"},
         "en",
         1,
         same,
         true},
    };
    for (const Case& c : cases) {
        // Changes start from fresh defaults, so nothing carries over from one case to the next.
        // They have to be made before the Situation is built, since its constructor writes the
        // values out.
        System s;
        c.change(s);
        Situation situation(s);
        HostAnswer a = situation.Ask(c.commandLine, 5, c.language);
        EXPECT_EQ(a.result, 1) << c.label << a.output;
        EXPECT_EQ(a.state, c.state) << c.label << a.output;
        EXPECT_EQ(a.text, c.text) << c.label;
        EXPECT_EQ(situation.VersionAsked(), c.versionAsked) << c.label;
    }
}

TEST(InstallStateHost, CurrentVersionText) {
    Situation situation{System{}};
    HostAnswer version = situation.Ask({"setup.exe"}, 3);
    EXPECT_EQ(version.result, 1);
    // The host's output lacks the line end that the component itself returns, as the last
    // comparison of this test shows.
    EXPECT_EQ(version.text, "See Information below.");
    // 24 characters need room for a terminator too.
    CComponent component;
    char16_t buffer[32];
    qtz::CopyTruncated(buffer, 32, u"untouched");
    // The text has 22 visible characters and a two-character line end. A capacity of 24 leaves no
    // place for the terminator, so the call returns 0 and does not write a shortened text.
    EXPECT_EQ(component.GetCurrentVersion(buffer, 24), 0);
    EXPECT_EQ(qtz::ToAnsi(buffer), "untouched");
    EXPECT_EQ(component.GetCurrentVersion(buffer, 25), 1);
    EXPECT_EQ(qtz::ToAnsi(buffer), "See Information below.\r\n");
}

}  // namespace
