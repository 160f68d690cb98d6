// INF files: the INF reader and installer of the framework, the three install kinds of the base
// machinery (legacy service, Plug-and-Play driver, virtual device), the device list and the
// Plug-and-Play driver installer, over a simulated machine and its registry and services.
#include "installer/Source/Inf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/DeviceList.h"
#include "installer/Source/DriverService.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/RegistryKey.h"
#include "installer/Source/Utilities.h"
#include "platform/base/root.h"
#include "platform/win/fileops.h"
#include "platform/win/registry.h"
#include "platform/win/services.h"
#include "tests/installer/system_support.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The last field names the subsystem device before its vendor, so device 0xABCD of vendor 0x1028
// becomes ABCD1028. It has to agree with the PCI function made in SetUp and with the model lines
// of kPnpInf, or the device and the driver no longer match.
constexpr const char* kDevice = "PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028";

// Each test gets a fresh simulated machine in root and a fresh package directory in pkg. Packages
// are written to pkg, installed by bare file name, and the outcome is then read back from root and
// the simulated registry.
class InfInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The tests name their INF files without a directory, so the package directory must be
        // current before an install. The old directory is saved first for TearDown.
        fs::current_path(pkg.path());
        ::setenv("ProgramFiles", "C:\\Program Files", 1);
        ::setenv("ALLUSERSPROFILE", "C:\\Documents and Settings\\All Users", 1);
        // This is the system version for the whole fixture. StartMenuItemsOnWindowsNt4Only
        // replaces it halfway to get the other behaviour.
        paradortest::SetServer2008();
        ASSERT_TRUE(plat::SetRootSetting("administrator", "true"));
        fs::create_directories(root.file("C/Windows/System32/drivers"));
        // The installer makes only the last level of its staging directory below this one. Without
        // it a Plug-and-Play install fails, which PlugAndPlayInstallerResults shows by removing
        // it.
        fs::create_directories(root.file("C/QTZSYSTEM"));
        // The machine has exactly one PCI device, and the counts of 1 in the device list tests
        // rest on that.
        paradortest::SetMachine(
            root, Json::array({paradortest::PciFunction("0000:03:00.0", "0x7A5C", "0x1572",
                                                        "0x1028", "0xABCD")}));
    }
    void TearDown() override {
        // The members are destroyed after TearDown, so the process has to leave the package
        // directory here. The environment variables belong to the whole process and would
        // otherwise reach later tests.
        fs::current_path(previous_);
        ::unsetenv("ProgramFiles");
        ::unsetenv("ALLUSERSPROFILE");
    }
    // Parent directories are made on the way, so a name such as other/other.inf works. A failed
    // assertion leaves only this helper; the calling test runs on.
    void Write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(pkg.file(name)).parent_path());
        ASSERT_TRUE(testsupport::WriteFile(pkg.file(name), text));
    }
    // Paths start with the drive as a directory: C/Windows/x stands for C:\Windows\x. A directory
    // counts as existing too.
    bool InRoot(const std::string& relative) const { return fs::exists(root.file(relative)); }
    static std::u16string W(const std::string& s) { return qtz::FromAnsi(s); }

    testsupport::TempRoot root;
    testsupport::TempDir pkg;
    fs::path previous_;
};

// The framework with access to the flags the start-up sets from the host's command line.
struct Component : CBaseComponent {
    // The flag can be changed between two runs of the same object, as the no-overwrite test does.
    void SetNoOverwrite(int value) { noOverwrite_ = value; }
    // The path is copied into a member of 260 characters, so a caller may pass the text of a
    // temporary string.
    void SetShellExecute(const char16_t* file) { qtz::CopyTruncated(shellExecuteFile_, 260, file); }
    // Returns 1 for success and 0 for failure. By default no message buffer is given, for tests
    // that look only at the result.
    int Run(char16_t* message = nullptr, int capacity = 0, const char16_t* language = u"en") {
        return Install(1, 0, message, capacity, language);
    }
};

// Qtz.Tools has its own destination, while Qtz.Drivers has none and falls back to DefaultDestDir.
// In a copy line the target name comes first and the source name second. HKR in the event log
// section is relative to the service's event log key, not to the service key.
const char* kLegacyInf = R"([Version]
Signature="$Windows NT$"
Class=LegacyDriver
ClassGUID={8ECC055D-047F-11D1-A537-0000F8753ED1}
Provider=%Zebo%

[DestinationDirs]
DefaultDestDir = 12
Qtz.Tools = 16422,Zebo\Tools

[DefaultInstall]
CopyFiles = Qtz.Drivers, Qtz.Tools
AddReg = Qtz.Reg

[DefaultInstall.Services]
AddService = qtzlegacy, 0x00000002, Qtz.Service, Qtz.EventLog

[Qtz.Drivers]
qtzlegacy.sys

[Qtz.Tools]
qtztool.exe,qtztool.bin

[Qtz.Reg]
HKLM,Software\Zebo\Qtz,Installed,0x00010001,1
HKLM,Software\Zebo\Qtz,Name,,"%QtzDesc%"

[Qtz.Service]
DisplayName = %QtzDesc%
ServiceType = 1
StartType = 3
ErrorControl = 1
ServiceBinary = %12%\qtzlegacy.sys

[Qtz.EventLog]
AddReg = Qtz.EventLog.Reg

[Qtz.EventLog.Reg]
HKR,,TypesSupported,0x00010001,7

[Strings]
Zebo = "Zebo"
QtzDesc = "Zebo Qtz legacy driver"
)";

TEST_F(InfInstall, LegacyServiceInstall) {
    Write("qtzlegacy.inf", kLegacyInf);
    Write("qtzlegacy.sys", "driver");
    Write("qtztool.bin", "tool");
    Component c;
    // The second argument picks the install path. The INF has no manufacturer or model sections,
    // so only the legacy kind suits it.
    c.SetInfFile(u"qtzlegacy.inf", INSTALL_LEGACY);
    EXPECT_EQ(c.IsInstalled(), 0);
    ASSERT_EQ(c.Run(), 1);

    EXPECT_EQ(testsupport::ReadFile(root.file("C/Windows/System32/drivers/qtzlegacy.sys")),
              "driver");
    // The package holds this file as qtztool.bin; it arrives under the first name of its copy
    // line, in the directory given for Qtz.Tools alone.
    EXPECT_EQ(testsupport::ReadFile(root.file("C/Program Files/Zebo/Tools/qtztool.exe")), "tool");
    uint32_t installed = 0;
    EXPECT_EQ(CRegistryKey(u"Software\\Zebo\\Qtz").ReadDword(u"Installed", &installed), 1);
    EXPECT_EQ(installed, 1u);
    CStr name;
    EXPECT_EQ(CRegistryKey(u"Software\\Zebo\\Qtz").ReadString(u"Name", &name), 1);
    // The INF holds only %QtzDesc% here, so this also proves that the Strings section is applied
    // to registry values.
    EXPECT_EQ(name.Text(), u"Zebo Qtz legacy driver");
    CDriverService service(u"qtzlegacy");
    EXPECT_EQ(service.Exists(), 1);
    // A legacy driver needs a device instance under Enum\Root besides its service, and the install
    // has to create both.
    EXPECT_EQ(service.LegacyInstanceExists(), 1);
    EXPECT_EQ(CRegistryKey(u"System\\CurrentControlSet\\Services\\EventLog\\System\\qtzlegacy")
                  .ReadDword(u"TypesSupported", &installed),
              1);
    EXPECT_EQ(c.IsInstalled(), 1);
    EXPECT_EQ(c.IsMarkedForRemoval(), 0);

    // A second install finds the device and the service and succeeds again.
    EXPECT_EQ(c.Run(), 1);
    // A repeated install must reuse the first instance. A key numbered 0001 would mean that a
    // duplicate device had been added.
    EXPECT_EQ(
        CRegistryKey(u"System\\CurrentControlSet\\Enum\\Root\\LEGACY_QTZLEGACY\\0001").Exists(), 0);

    // The legacy device can be removed again.
    EXPECT_EQ(service.RemoveLegacyDevice(u"LegacyDriver"), 1);
    EXPECT_EQ(service.LegacyInstanceExists(), 0);
    // With the instance gone there is nothing left to remove, and that is reported as 0 rather
    // than as success.
    EXPECT_EQ(service.RemoveLegacyDevice(u"LegacyDriver"), 0);

    // Disabled or marked for deletion, the component counts as not installed.
    EXPECT_EQ(service.Disable(), 1);
    EXPECT_EQ(c.IsInstalled(), 0);
    // Windows marks a service that waits for deletion with this value. Writing it directly gives
    // that state while the service key still exists.
    ASSERT_EQ(CRegistryKey(u"System\\CurrentControlSet\\Services\\qtzlegacy")
                  .WriteDword(u"DeleteFlag", 1),
              1);
    EXPECT_EQ(c.IsMarkedForRemoval(), 1);
}

// A template: @SERVICE@ stands for the service and its driver file, so two vendors' packages can
// be made for the same device. The catalog name is fixed, so each package that ships one calls it
// qtzpnp.cat. The model is listed for both x86 and amd64 so that it is found on either.
const char* kPnpInf = R"([Version]
Signature="$Windows NT$"
Class=Net
ClassGUID={4d36e972-e325-11ce-bfc1-08002be10318}
Provider=%Zebo%
CatalogFile=qtzpnp.cat
DriverVer=07/01/2011,2.0.0.1

[Manufacturer]
%Zebo% = Zebo, NTx86, NTamd64

[Zebo.NTx86]
%QtzNic% = Qtz.Install, PCI\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028

[Zebo.NTamd64]
%QtzNic% = Qtz.Install, PCI\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028

[DestinationDirs]
DefaultDestDir = 12

[Qtz.Install]
CopyFiles = Qtz.Files
AddReg = Qtz.Params

[Qtz.Install.Services]
AddService = @SERVICE@, 2, Qtz.Service

[Qtz.Files]
@SERVICE@.sys

[Qtz.Params]
HKR,,Speed,,"auto"

[Qtz.Service]
ServiceType = 1
StartType = 3
ErrorControl = 1
ServiceBinary = %12%\@SERVICE@.sys

[Strings]
Zebo = "Zebo"
QtzNic = "Zebo Qtz network adapter"
)";

// Fills in the three places that name the service. Each search begins again at the start of the
// text, so a service name that itself contained @SERVICE@ would never let the loop end.
std::string PnpInf(const std::string& service) {
    std::string s = kPnpInf;
    for (size_t p = s.find("@SERVICE@"); p != std::string::npos; p = s.find("@SERVICE@"))
        s.replace(p, 9, service);
    return s;
}

TEST_F(InfInstall, PlugAndPlayDriverForThePresentDevices) {
    Write("qtzpnp.inf", PnpInf("qtzpnp"));
    Write("qtzpnp.cat", "catalog");
    Write("qtzpnp.sys", "pnp driver");
    Component c;
    c.SetInfFile(u"qtzpnp.inf", INSTALL_PNP);
    // The buffer starts with other text, so the comparison below can pass only if the failed
    // install really wrote its message.
    char16_t message[256] = u"untouched";
    // A Plug-and-Play component must be told its devices first; having none is an error here, not
    // an empty success.
    EXPECT_EQ(c.Run(message, 256), 0);
    EXPECT_EQ(std::u16string(message), u"No supported devices were specified.");

    c.AddSupportedDevice(W(kDevice).c_str());
    c.AddSupportedDevice(u"PCI\\VEN_7A5C&DEV_9999");  // not present: left out
    ASSERT_EQ(c.Run(message, 256), 1);
    // The package was staged (the missing compressed twins do not stop it) and installed.
    EXPECT_TRUE(InRoot("C/QTZSYSTEM/pnpdrvs/qtzpnp.inf"));
    EXPECT_TRUE(InRoot("C/QTZSYSTEM/pnpdrvs/qtzpnp.cat"));
    EXPECT_EQ(testsupport::ReadFile(root.file("C/Windows/System32/drivers/qtzpnp.sys")),
              "pnp driver");
    // Windows keeps a third-party INF under a name of the form oem<number>.inf. This is the first
    // one on the fresh machine, hence 0.
    EXPECT_TRUE(InRoot("C/Windows/inf/oem0.inf"));
    CDriverService service(u"qtzpnp");
    // The device is present, so its driver is started by the install itself, although StartType 3
    // means start on demand.
    EXPECT_EQ(service.IsRunning(), 1);
    EXPECT_EQ(service.HasEnumInstances(), 1);
    EXPECT_EQ(c.IsInstalled(), 1);

    // The device list now shows the installed driver.
    c.BuildDeviceList(0);
    DeviceInstanceRecord device;
    // On success the record is filled in, and the checks below read the driver details from it.
    ASSERT_EQ(c.IsDevicePresent(W(kDevice).c_str(), &device), 1);
    // The description is the resolved %QtzNic% string of the model line, and the section is the
    // one named on that same line.
    EXPECT_EQ(std::u16string(device.driver.description), u"Zebo Qtz network adapter");
    EXPECT_EQ(std::u16string(device.detail.sectionName), u"Qtz.Install");
    // The device refers to the copy in the Windows INF directory, not to the staged package or the
    // original file.
    EXPECT_EQ(qtz::ToAnsi(device.detail.infFileName), "C:\\Windows\\inf\\oem0.inf");
    EXPECT_EQ(device.TestDriverFlags(win::DNF_INBOX_DRIVER), 0u);
    EXPECT_EQ(device.GetDriverVersionText().Text(), u"2.0.0.1");

    // Devices counted for the service: the service must drive every present supported device.
    ASSERT_EQ(
        CRegistryKey(u"System\\CurrentControlSet\\Services\\qtzpnp\\Enum").WriteDword(u"Count", 0),
        1);
    // One supported device is present but the service now counts 0, so the component is not
    // installed although its service and files are still there.
    EXPECT_EQ(c.IsInstalled(), 0);
}

TEST_F(InfInstall, PlugAndPlayWithoutOverwritingAnotherVendorsDriver) {
    // Another vendor's driver runs the device first.
    Write("other/other.inf", PnpInf("othernic"));
    Write("other/othernic.sys", "other");
    Write("other/qtzpnp.cat", "catalog");
    {
        // The INF is given by bare name, so the other vendor's package directory has to be current
        // while it is installed. If the assertion below fails, TearDown still restores the
        // directory.
        fs::current_path(pkg.file("other"));
        CWin2000PnPDriver other(u"other.inf", 1);
        other.AddHardwareId(W(kDevice).c_str());
        // The installer class reports the opposite way round from the component: 0 is the good
        // result here, while Run gives 1.
        ASSERT_EQ(other.Install(0, 0), 0);
        fs::current_path(pkg.path());
    }
    Write("qtzpnp.inf", PnpInf("qtzpnp"));
    Write("qtzpnp.sys", "pnp driver");
    Component c;
    c.SetInfFile(u"qtzpnp.inf", INSTALL_PNP);
    c.AddSupportedDevice(W(kDevice).c_str());
    c.SetNoOverwrite(1);
    // Nothing is added; the installer then has nothing to do and that is a success.
    EXPECT_EQ(c.Run(), 1);
    EXPECT_FALSE(InRoot("C/Windows/System32/drivers/qtzpnp.sys"));
    EXPECT_EQ(CDriverService(u"othernic").IsRunning(), 1);
    // A successful run does not imply an installed driver: the device was left to the other
    // vendor, so this stays 0.
    EXPECT_EQ(c.IsInstalled(), 0);

    // Without no-overwrite the device takes our driver; with it, our own driver is renewed.
    c.SetNoOverwrite(0);
    ASSERT_EQ(c.Run(), 1);
    EXPECT_EQ(c.IsInstalled(), 1);
    // No-overwrite guards only against replacing a different driver. The device now runs on
    // qtzpnp, so it is added to the list again.
    c.SetNoOverwrite(1);
    EXPECT_EQ(c.Run(), 1);
    EXPECT_EQ(c.IsInstalled(), 1);
}

TEST_F(InfInstall, PlugAndPlayInstallerResults) {
    Write("qtzpnp.inf", PnpInf("qtzpnp"));
    Write("qtzpnp.sys", "pnp driver");
    // No hardware id is added, so the three calls below differ only in their flags. An empty list
    // gives 1 unless the second flag is set, which turns having nothing to do into the good result
    // 0.
    CWin2000PnPDriver empty(u"qtzpnp.inf", 1);
    EXPECT_EQ(empty.Install(0, 0), 1);
    EXPECT_EQ(empty.Install(1, 0), 1);
    EXPECT_EQ(empty.Install(1, 1), 0);

    // Only the last level of the staging directory is made: without \QTZSYSTEM every copy
    // fails and so does every update.
    fs::remove_all(root.file("C/QTZSYSTEM"));
    Component c;
    c.SetInfFile(u"qtzpnp.inf", INSTALL_PNP);
    c.AddSupportedDevice(W(kDevice).c_str());
    char16_t message[512] = {};
    EXPECT_EQ(c.Run(message, 512), 0);
    // A search that may match only at position 0 is a test for the beginning, so text after this
    // sentence does not matter.
    EXPECT_EQ(qtz::ToAnsi(message).rfind("Installation failed on at least one device.", 0), 0u);
    EXPECT_FALSE(InRoot("C/QTZSYSTEM"));
}

// The id begins with ROOT, so no bus will ever report this device and the install has to create
// its instance itself. The models section carries no platform suffix and serves every
// architecture.
const char* kVirtualInf = R"([Version]
Signature="$Windows NT$"
Class=System
ClassGUID={4d36e97d-e325-11ce-bfc1-08002be10318}
Provider=%Zebo%
DriverVer=01/01/2012,3.0.0.0

[Manufacturer]
%Zebo% = Zebo

[Zebo]
%QtzVirt% = Qtz.Virt, ROOT\QTZVIRT

[DestinationDirs]
DefaultDestDir = 12

[Qtz.Virt]
CopyFiles = Virt.Files

[Qtz.Virt.Services]
AddService = qtzvirt, 2, Virt.Service

[Virt.Files]
qtzvirt.sys

[Virt.Service]
ServiceType = 1
StartType = 3
ErrorControl = 1
ServiceBinary = %12%\qtzvirt.sys

[Strings]
Zebo = "Zebo"
QtzVirt = "Zebo Qtz virtual device"
)";

TEST_F(InfInstall, VirtualDeviceInstall) {
    Write("qtzvirt.inf", kVirtualInf);
    Write("qtzvirt.sys", "virtual");
    Component c;
    c.SetInfFile(u"qtzvirt.inf", INSTALL_VIRTUAL);
    // Unlike the Plug-and-Play kind, this one needs no call to AddSupportedDevice beforehand.
    ASSERT_EQ(c.Run(), 1);
    EXPECT_EQ(testsupport::ReadFile(root.file("C/Windows/System32/drivers/qtzvirt.sys")),
              "virtual");
    CDriverService service(u"qtzvirt");
    EXPECT_EQ(service.RootInstanceExists(), 1);
    // A virtual device gets an instance under its own id. A LEGACY_ key would mean that it had
    // taken the legacy service path.
    EXPECT_EQ(service.LegacyKeyExists(), 0);
    EXPECT_EQ(service.IsRunning(), 1);  // the device was started by the driver update
    CStr bound;
    // The Service value of the instance is what ties the device to its driver, so it must name the
    // service from the INF.
    EXPECT_EQ(CRegistryKey(u"System\\CurrentControlSet\\Enum\\Root\\QTZVIRT\\0000")
                  .ReadString(u"Service", &bound),
              1);
    EXPECT_EQ(bound.Text(), u"qtzvirt");
    EXPECT_EQ(c.Run(), 1);  // again: the device is there
    EXPECT_EQ(CRegistryKey(u"System\\CurrentControlSet\\Enum\\Root\\QTZVIRT\\0001").Exists(), 0);
}

TEST_F(InfInstall, InstallTypesAndTheShellStep) {
    // SetInfFile is not called, so the install type is unknown and the run stops with a message in
    // the requested language.
    Component unknown;
    char16_t message[256] = {};
    EXPECT_EQ(unknown.Run(message, 256, u"ja"), 0);
    EXPECT_EQ(std::u16string(message),
              u"不明なINFファイル タイプです -- インストールを続行できません");
    // The program is started even when the install failed; the result stays 0, and the message
    // stays the install's (a program that did not start would leave the shell's).
    Write("run.sh", "#!/bin/sh\nexit 0\n");
    // The script must be executable, or this would become the case of a program that cannot be
    // started.
    fs::permissions(pkg.file("run.sh"), fs::perms::owner_all);
    unknown.SetShellExecute(W(pkg.file("run.sh")).c_str());
    EXPECT_EQ(unknown.Run(message, 256), 0);
    EXPECT_EQ(std::u16string(message), u"Unknown INF file type -- installation will not continue.");

    // A program that cannot be started after a good install: 0 and the shell's message.
    Write("qtzlegacy.inf", kLegacyInf);
    Write("qtzlegacy.sys", "driver");
    Write("qtztool.bin", "tool");
    Component legacy;
    legacy.SetInfFile(u"qtzlegacy.inf", INSTALL_LEGACY);
    legacy.SetShellExecute(W(pkg.file("absent.exe")).c_str());
    EXPECT_EQ(legacy.Run(message, 256), 0);
    EXPECT_EQ(std::u16string(message), u"An error occurred during the ShellExecute command.");
    // The failed start does not undo the install: the result is 0, yet the service remains.
    EXPECT_TRUE(CDriverService(u"qtzlegacy").Exists());

    // A file that is not an INF.
    Write("broken.inf", "[Strings]\nx=1\n");
    Component broken;
    broken.SetInfFile(u"broken.inf", INSTALL_LEGACY);
    EXPECT_EQ(broken.Run(), 0);
    CInf inf(u"broken.inf");
    EXPECT_EQ(inf.IsOpen(), 0);
    // The odd starting value shows that an INF which did not open leaves the caller's reboot flag
    // alone instead of clearing it.
    int reboot = 7;
    EXPECT_EQ(inf.Install(&reboot), 0);
    EXPECT_EQ(reboot, 7);
}

// A small INF with one install section and the given file lists.
std::string FilesInf(const std::string& destinationDirs, const std::string& install,
                     const std::string& lists) {
    // The pieces are inserted as they are, so each must bring its own line ends, and the lists
    // their own section headers. Empty pieces are allowed and give an INF that does nothing.
    return "[Version]\nSignature=\"$Chicago$\"\n\n[DestinationDirs]\n" + destinationDirs +
           "\n[Install]\n" + install + "\n" + lists;
}

TEST_F(InfInstall, FileListsAndDestinations) {
    Write("a.txt", "A");
    Write("b.txt", "B");
    // One destination serves every list, whatever its key.
    Write("single.inf", FilesInf("Whatever = 24,Single\n", "CopyFiles = ListA, ListB\n",
                                 "[ListA]\na.txt\n[ListB]\nb2.txt,b.txt\n"));
    {
        CInf inf(u"single.inf");
        ASSERT_EQ(inf.IsOpen(), 1);
        // An INF that opened does write the flag: 5 becomes 0 because nothing waits for a restart.
        int reboot = 5;
        EXPECT_EQ(inf.InstallSection(u"Install", &reboot, 0), 1);
        EXPECT_EQ(reboot, 0);
        EXPECT_EQ(testsupport::ReadFile(root.file("C/Single/a.txt")), "A");
        EXPECT_EQ(testsupport::ReadFile(root.file("C/Single/b2.txt")), "B");
    }
    // Keys are matched with case: a list whose key differs in case goes to DefaultDestDir.
    Write("keys.inf", FilesInf("listA = 24,Wrong\nDefaultDestDir = 24,Default\n",
                               "CopyFiles = ListA\n", "[ListA]\na.txt\n"));
    {
        // The reboot flag is optional; null is accepted by callers that do not need it.
        CInf inf(u"keys.inf");
        EXPECT_EQ(inf.InstallSection(u"Install", nullptr, 0), 1);
        EXPECT_TRUE(InRoot("C/Default/a.txt"));
        EXPECT_FALSE(InRoot("C/Wrong/a.txt"));
        CStr path;
        EXPECT_EQ(inf.GetDirIdPath(16427, &path), 1);
        EXPECT_EQ(path.Text(), u"C:\\Program Files\\Common");
        // An unknown directory id still returns 1 and only leaves the path empty, so a caller has
        // to test the path and not the result.
        EXPECT_EQ(inf.GetDirIdPath(99, &path), 1);
        EXPECT_TRUE(path.IsEmpty());
    }
    // Refusing to overwrite keeps an existing file and counts as done.
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/Default/a.txt"), "kept"));
    // The fourth field of the copy line, 16, is the flag that forbids overwriting. The package
    // holds A and the target holds kept, so the content shows which file won.
    Write("keep.inf",
          FilesInf("DefaultDestDir = 24,Default\n", "CopyFiles = Keep\n", "[Keep]\na.txt,,,16\n"));
    EXPECT_EQ(CInf(u"keep.inf").InstallSection(u"Install", nullptr, 0), 1);
    EXPECT_EQ(testsupport::ReadFile(root.file("C/Default/a.txt")), "kept");

    // A target the copy cannot replace now is replaced at the next restart.
    fs::create_directories(root.file("C/Busy/a.txt"));
    // The target path is already taken by a directory, which a file copy cannot replace. That
    // forces the delayed path without needing a file in use.
    Write("busy.inf",
          FilesInf("DefaultDestDir = 24,Busy\n", "CopyFiles = Busy\n", "[Busy]\na.txt\n"));
    {
        CInf inf(u"busy.inf");
        int reboot = 0;
        EXPECT_EQ(inf.InstallSection(u"Install", &reboot, 0), 1);
        EXPECT_EQ(reboot, 1);
        auto pending = win::PendingFileRenameOperations();
        ASSERT_EQ(pending.size(), 1u);
        // Each pending entry pairs the temporary file with its final name. The temporary copy must
        // survive until the restart, as it is the only source for the replacement.
        EXPECT_EQ(pending[0].second, qtz::ToAnsi(u"C:\\Busy\\a.txt"));
        EXPECT_TRUE(fs::exists(plat::MapPath(pending[0].first)));  // the temporary copy
    }

    // Deletions: a missing file is no error; a delayed one waits for the restart.
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/Default/gone.txt"), "x"));
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/Default/later.txt"), "x"));
    // Of the three lines, the first is deleted at once, the second names nothing and is ignored,
    // and the third carries flag 1 and is put off. That last one alone raises the reboot flag.
    Write("del.inf", FilesInf("DefaultDestDir = 24,Default\n", "DelFiles = Del\n",
                              "[Del]\ngone.txt\nnever-there.txt\nlater.txt,,,1\n"));
    {
        CInf inf(u"del.inf");
        int reboot = 0;
        EXPECT_EQ(inf.InstallSection(u"Install", &reboot, 0), 1);
        EXPECT_EQ(reboot, 1);
        EXPECT_FALSE(InRoot("C/Default/gone.txt"));
        EXPECT_TRUE(InRoot("C/Default/later.txt"));
    }

    // Renames take exactly two fields.
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/Default/old.txt"), "x"));
    // One line has too few fields and the other too many; both must fail the section and leave
    // old.txt for the valid rename below.
    for (const char* line : {"new.txt", "new.txt,old.txt,extra"}) {
        Write("ren.inf", FilesInf("DefaultDestDir = 24,Default\n", "RenFiles = Ren\n",
                                  std::string("[Ren]\n") + line + "\n"));
        EXPECT_EQ(CInf(u"ren.inf").InstallSection(u"Install", nullptr, 0), 0) << line;
    }
    // The new name comes first and the old one second, in the same order of target and source as a
    // copy line.
    Write("ren.inf", FilesInf("DefaultDestDir = 24,Default\n", "RenFiles = Ren\n",
                              "[Ren]\nnew.txt,old.txt\n"));
    EXPECT_EQ(CInf(u"ren.inf").InstallSection(u"Install", nullptr, 0), 1);
    EXPECT_TRUE(InRoot("C/Default/new.txt"));
    EXPECT_FALSE(InRoot("C/Default/old.txt"));

    // Without DestinationDirs no file list can be placed.
    Write("nodest.inf",
          "[Version]\nSignature=\"$Windows NT$\"\n[Install]\nCopyFiles=L\n[L]\na.txt\n");
    EXPECT_EQ(CInf(u"nodest.inf").InstallSection(u"Install", nullptr, 0), 0);
}

TEST_F(InfInstall, NamesFromTheInfStayInTheirDirectories) {
    // The INF goes one level down, so that secret.txt lies just above its source directory and
    // ..\secret.txt names an existing file. A refusal can then not be mistaken for a missing
    // source.
    fs::create_directories(pkg.file("drv"));
    ASSERT_TRUE(testsupport::WriteFile(pkg.file("secret.txt"), "secret"));
    Write("drv/a.txt", "A");
    // Each case breaks out by one field only. With C:\Dest as the destination, ..\keep.txt would
    // mean C:\keep.txt, and ..\..\Windows\evil.txt would mean C:\Windows\evil.txt.
    struct Case {
        const char* label;
        std::string install, lists;
    } cases[] = {
        {"source above the INF", "CopyFiles = L\n", "[L]\nout.txt,..\\secret.txt\n"},
        {"rooted source", "CopyFiles = L\n", "[L]\nout.txt," + pkg.file("secret.txt") + "\n"},
        {"target above its directory", "CopyFiles = L\n", "[L]\n..\\..\\Windows\\evil.txt,a.txt\n"},
        {"drive-qualified target", "CopyFiles = L\n", "[L]\nC:\\evil.txt,a.txt\n"},
        {"deletion above its directory", "DelFiles = L\n", "[L]\n..\\keep.txt\n"},
        {"rename above its directory", "RenFiles = L\n", "[L]\n..\\moved.txt,a.txt\n"},
    };
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/keep.txt"), "keep"));
    for (const Case& c : cases) {
        Write("drv/x.inf", FilesInf("DefaultDestDir = 24,Dest\n", c.install, c.lists));
        // The full path makes drv the source directory; the current directory is still the package
        // directory above it.
        CInf inf(W(pkg.file("drv/x.inf")).c_str());
        EXPECT_EQ(inf.InstallSection(u"Install", nullptr, 0), 0) << c.label;
        // Every case is checked against all the possible places, so a file that lands somewhere
        // unexpected is noticed too.
        EXPECT_FALSE(InRoot("C/Dest/out.txt")) << c.label;
        EXPECT_FALSE(InRoot("C/Windows/evil.txt")) << c.label;
        EXPECT_FALSE(InRoot("C/evil.txt")) << c.label;
        EXPECT_FALSE(InRoot("C/moved.txt")) << c.label;
        EXPECT_TRUE(InRoot("C/keep.txt")) << c.label;
    }
    // The staging of a driver package refuses them too.
    Write("stage.inf",
          FilesInf("DefaultDestDir = 12\n", "CopyFiles = L\n", "[L]\nx.sys,..\\secret.txt\n"));
    CWin2000PnPDriver driver(u"stage.inf", 1);
    // StageFiles makes only the last level, pkg, so its parent has to exist for the refusal to be
    // the reason of the failure.
    fs::create_directories(root.file("C/Stage"));
    EXPECT_EQ(driver.StageFiles(u"C:\\Stage\\pkg"), 0);
    // The INF itself is copied before the list is refused, so a failed staging can leave a partly
    // filled directory behind.
    EXPECT_TRUE(InRoot("C/Stage/pkg/stage.inf"));
    // Relative to C:\Stage\pkg, the name ..\secret.txt would have ended up here.
    EXPECT_FALSE(InRoot("C/Stage/secret.txt"));
}

TEST_F(InfInstall, SectionsServicesAndSoftwareSettings) {
    // The three service sections are in a deliberate order. The first only begins like
    // Qtz.Services, the second belongs to another install section, and the third gets its name
    // from the test. Each names a different service, so the result shows which section was used.
    const std::string inf = R"([Version]
Signature="$Windows NT$"

[DestinationDirs]
DefaultDestDir = 12

[Qtz]
AddReg = Qtz.Reg

[Qtz.ServicesExtra]
AddService = wrongsvc, 0, Svc

[Other.Services]
AddService = othersvc, 0, Svc

[@SERVICES@]
AddService = qtzsvc, 0, Svc

[Qtz.SoftwareSettings]
AddReg = Settings.Reg

[Svc]
ServiceType = 1
StartType = 3
ErrorControl = 1
ServiceBinary = %12%\qtz.sys

[Qtz.Reg]
HKLM,Software\Zebo\Section,Done,0x10001,1

[Settings.Reg]
HKR,,Mode,0x10001,3
)";
    auto make = [&](const std::string& name) {
        std::string s = inf;
        // The placeholder is 10 characters long and occurs once, so a single replacement is
        // enough.
        s.replace(s.find("@SERVICES@"), 10, name);
        Write("sect.inf", s);
    };
    // Only a section named exactly (without case) <section>.Services installs services.
    make("qtz.services");
    {
        CInf c(u"sect.inf");
        ASSERT_EQ(c.IsOpen(), 1);
        EXPECT_EQ(c.InstallSection(u"Qtz", nullptr, 1), 1);
        EXPECT_EQ(CDriverService(u"qtzsvc").Exists(), 1);
        EXPECT_EQ(CDriverService(u"wrongsvc").Exists(), 0);
        EXPECT_EQ(CDriverService(u"othersvc").Exists(), 0);
        // The settings go below the first service section's service.
        uint32_t mode = 0;
        // The lookup for the settings is looser than the one for installing services: it stops at
        // Qtz.ServicesExtra, the first in the file. The values therefore go below wrongsvc,
        // although no such service was installed.
        EXPECT_EQ(CRegistryKey(u"System\\CurrentControlSet\\Services\\wrongsvc\\Device0")
                      .ReadDword(u"Mode", &mode),
                  1);
        EXPECT_EQ(mode, 3u);
        int32_t start = 0;
        EXPECT_EQ(c.GetServiceStartType(nullptr, &start), 1);
        EXPECT_EQ(start, 3);
        char16_t name[64] = {};
        // The name is read from the INF section given, whether or not that service was ever
        // installed.
        EXPECT_EQ(c.GetServiceName(u"Other.Services", name, 64), 1);
        EXPECT_EQ(std::u16string(name), u"othersvc");
        EXPECT_EQ(c.GetSignature(), std::u16string(u"$Windows NT$"));
        // The Version section has no Class line, and that gives a null pointer, not an empty
        // string. Callers must check before using it.
        EXPECT_EQ(c.GetClass(), nullptr);
    }
    uint32_t done = 0;
    EXPECT_EQ(CRegistryKey(u"Software\\Zebo\\Section").ReadDword(u"Done", &done), 1);
}

TEST_F(InfInstall, StartMenuItemsOnWindowsNt4Only) {
    // Item.Tool is complete, while Item.NoGroup lacks a Group line and must produce no link even
    // where links are made.
    const char* inf = R"([Version]
Signature="$Windows NT$"
[DestinationDirs]
DefaultDestDir = 24,Tools
[Install]
CopyFiles = L
QtzStartMenuItems = Item.Tool, Item.NoGroup
[L]
a.txt
[Item.Tool]
Name = "Qtz Tool"
Path = %SystemDrive%\Tools\a.txt
Args = /s
WorkingDir = %SystemDrive%\Tools
Group = Zebo
[Item.NoGroup]
Name = Loose
Path = x
)";
    Write("a.txt", "A");
    Write("menu.inf", inf);
    const std::string link =
        "C/Documents and Settings/All Users/Start Menu/Programs/Zebo/Qtz Tool.lnk";
    // The common Programs directory has to be there already; the Zebo group below it is made by
    // the install.
    fs::create_directories(root.file("C/Documents and Settings/All Users/Start Menu/Programs"));
    EXPECT_EQ(CInf(u"menu.inf").InstallSection(u"Install", nullptr, 0), 1);
    // On the newer system the items are passed over without an error, so the install still returns
    // 1.
    EXPECT_FALSE(InRoot(link));

    paradortest::SetOs({{"major", 4}, {"minor", 0}, {"service_pack", 6}});
    EXPECT_EQ(CInf(u"menu.inf").InstallSection(u"Install", nullptr, 0), 1);
    ASSERT_TRUE(InRoot(link));
    // The simulated machine stores a shortcut as JSON, which lets the test read its fields one by
    // one.
    Json saved = Json::parse(testsupport::ReadFile(root.file(link)));
    // %SystemDrive% from the INF has been replaced by C: before the link was saved.
    EXPECT_EQ(saved["target"], "C:\\Tools\\a.txt");
    EXPECT_EQ(saved["arguments"], "/s");
    EXPECT_EQ(saved["working_directory"], "C:\\Tools");
    EXPECT_EQ(saved["description"], "Qtz Tool");
    EXPECT_FALSE(InRoot("C/Documents and Settings/All Users/Start Menu/Programs/Loose.lnk"));
}

TEST_F(InfInstall, FileQueueCallbackCollectsErrors) {
    // The install section is empty, so the installs below do no file work; they only set flags,
    // and their result depends on the state left by the callback.
    Write("q.inf", FilesInf("DefaultDestDir = 12\n", "", ""));
    CInf inf(u"q.inf");
    InfFilePaths paths{u"C:\\target.sys", u"C:\\source.sys", 5, 0};
    // Calls the callback as the file queue would, with the INF object as context and the address
    // of the path record as first parameter. Both are captured by reference and must outlive the
    // calls.
    auto call = [&](unsigned n) {
        return InfFileQueueCallback(&inf, n, reinterpret_cast<uintptr_t>(&paths), 0);
    };
    EXPECT_EQ(inf.InstallSection(u"Install", nullptr, 1), 1);  // deletion errors suppressed
    EXPECT_EQ(call(SPFILENOTIFY_DELETEERROR), FILEOP_SKIP);
    EXPECT_TRUE(g_infErrors.empty());
    EXPECT_EQ(g_infErrorFlag, 0);
    EXPECT_EQ(call(SPFILENOTIFY_NEEDMEDIA), FILEOP_DOIT);
    // The first request for the source is answered with another try and the second with a skip, so
    // a file that is really missing cannot keep the queue asking forever.
    EXPECT_EQ(call(SPFILENOTIFY_NEEDMEDIA), FILEOP_SKIP);
    EXPECT_EQ(call(SPFILENOTIFY_COPYERROR), FILEOP_SKIP);
    // Only the copy error was recorded; the suppressed deletion error and the two media requests
    // added nothing.
    ASSERT_EQ(g_infErrors.size(), 1u);
    EXPECT_EQ(g_infErrors[0].Text(), u"File Copy Error: C:\\source.sys --> C:\\target.sys");
    EXPECT_EQ(call(SPFILENOTIFY_FILEOPDELAYED), FILEOP_DOIT);
    EXPECT_EQ(inf.GetRebootNeeded(), 1);
    // A set error flag fails the next install, whatever it did.
    int reboot = 0;
    // The section has nothing to do, yet it fails, because the copy error above set the shared
    // error flag and starting an install does not clear it.
    EXPECT_EQ(inf.InstallSection(u"Install", &reboot, 0), 0);
    EXPECT_EQ(reboot, 0);
    CInf fresh(u"q.inf");  // a new object clears the flag
    EXPECT_EQ(fresh.InstallSection(u"Install", &reboot, 0), 1);
}

TEST_F(InfInstall, DeviceListAndDriverPackageNames) {
    CWin2000DeviceList list;
    list.Enumerate(1);
    ASSERT_EQ(list.GetCount(), 1);
    uint32_t size = 8;
    // Eight bytes cannot hold the id list, so the call fails and raises size to what is needed. A
    // caller can then allocate that much and ask again.
    uint8_t small[8];
    EXPECT_EQ(list.GetHardwareIds(0, small, &size), 0);
    EXPECT_GT(size, 8u);
    // The only device has index 0, so index 1 is past the end and is refused.
    EXPECT_EQ(list.GetHardwareIds(1, small, &size), 0);

    // The revision-specific id is passed over for the plain one; no device, no answer.
    char16_t** ids = list.FindHardwareIds(u"pci\\ven_7a5c&dev_1572");
    // The lower-case search text still matches. The result is an array ended by a null pointer,
    // which the caller has to give back through FreeHardwareIds.
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(std::u16string(ids[0]), W(kDevice));
    EXPECT_EQ(ids[1], nullptr);
    CWin2000DeviceList::FreeHardwareIds(ids);
    EXPECT_EQ(list.FindHardwareIds(u"PCI\\VEN_8086"), nullptr);
    CWin2000DeviceList::FreeHardwareIds(nullptr);

    // The 17 classes hold the network adapter too.
    CWin2000DeviceList byClass;
    byClass.Enumerate(0);
    EXPECT_EQ(byClass.GetCount(), 1);

    // The component keeps every id but the revision and class ones, or only the first.
    CBaseComponent c;
    c.BuildDeviceList(0);
    ASSERT_EQ(c.GetMatchingDevices().size(), 1u);
    EXPECT_EQ(c.GetMatchingDevices()[0].hardwareId.Text(), W(kDevice));
    EXPECT_EQ(c.CountDevicesContaining(u"VEN_7A5C"), 1);
    // Counting has rebuilt the component's list with only the first id of each device, the one
    // with the revision. References into the list should therefore not be kept across such a call.
    EXPECT_EQ(c.GetMatchingDevices()[0].hardwareId.Text(), W(std::string(kDevice) + "&REV_00"));

    // AddFile also adds the name of the compressed twin. An extension of three or more characters
    // has its last one replaced, as a.sys gives a.sy_ and c.long gives c.lon_. A shorter one gets
    // an underscore added, as b.ab gives b.ab_, and a missing one becomes ._ as in noext._ here.
    // Duplicates and empty names are dropped.
    CWin2000PnPDriver driver(u"x.inf", 5);
    for (const char16_t* name : {u"a.sys", u"b.ab", u"noext", u"c.long", u"a.sys", u""})
        driver.AddFile(name);
    std::vector<std::u16string> files;
    for (const CStr& f : driver.GetFiles()) files.push_back(f.Text());
    EXPECT_EQ(files, (std::vector<std::u16string>{u"a.sys", u"a.sy_", u"b.ab", u"b.ab_", u"noext",
                                                  u"noext._", u"c.long", u"c.lon_"}));
    // Eight digits are vendor and device. Sixteen add subsystem vendor and device, which swap
    // places in the id: 1028 and ABCD become SUBSYS_ABCD1028. The repeated call adds nothing.
    driver.AddPciDevice(u"7A5C1572");
    driver.AddPciDevice(u"7A5C1572");
    driver.AddPciDevice(u"7A5C15721028ABCD");
    std::vector<std::u16string> hw;
    for (const CStr& h : driver.GetHardwareIds()) hw.push_back(h.Text());
    EXPECT_EQ(hw, (std::vector<std::u16string>{u"PCI\\VEN_7A5C&DEV_1572",
                                               u"PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028"}));
}

}  // namespace
