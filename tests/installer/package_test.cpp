// The package definition and the installer XML of a package folder, read by the framework class,
// and the property answers built from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/QtzText.h"
#include "tests/support/temp_root.h"

namespace {

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one is found at every position and
// the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// The details are chosen for the checks below. YES, PCI and SUBVEN differ in case from the other
// values and names, the English description has a double space inside its CDATA, the Japanese one
// has no CDATA, and @SECOND@ is filled in by Package(). The raw string keeps the backslashes as
// written.
const char* kPackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<qtz_package>
  <filename>FWPKG123.exe</filename>
  <version value="1.2.3"/>
  <name>
    <name_xlate lang="en">Firmware package</name_xlate>
    <name_xlate lang="fr">Paquet</name_xlate>
  </name>
  <description>
    <description_xlate lang="en"><![CDATA[Updates the  firmware.]]></description_xlate>
    <description_xlate lang="ja">no cdata</description_xlate>
  </description>
  <sw_keys>
    <sw_keys_and><sw_key name="ZeboRomSmith.exe"><sw_key_expectedpath>%SystemDrive%\tools\</sw_key_expectedpath></sw_key></sw_keys_and>
    <sw_keys_and><sw_key name="ZeboRomSmith.exe"><sw_key_expectedpath>@SECOND@</sw_key_expectedpath></sw_key></sw_keys_and>
  </sw_keys>
  <installation><install>
    <install_caps silent="no"/>
    <reboot_required value="YES"/>
  </install></installation>
  <prerequisites>
    <required_diskspace size_kb="2048"/>
    <supported_devices>
      <supported_devices_and><supported_device type="PCI">
        <supported_device_data name="ven">7A5C</supported_device_data>
        <supported_device_data name="dev">1572</supported_device_data>
        <supported_device_data name="SUBVEN">1028</supported_device_data>
        <supported_device_data name="subdev">ABCD</supported_device_data>
      </supported_device></supported_devices_and>
      <supported_devices_and><supported_device type="eisa"><supported_device_data name="ID">PNP0A03</supported_device_data></supported_device></supported_devices_and>
      <supported_devices_and><supported_device type="pnp"><supported_device_data name="id">ROOT\QTZ</supported_device_data></supported_device></supported_devices_and>
      <supported_devices_and><supported_device type="scsi"><supported_device_data name="id">SCSI\DISK</supported_device_data></supported_device></supported_devices_and>
    </supported_devices>
    <supported_operating_systems>
      <supported_operating_system platform="nt_x86-64" major="6" edition="Srvr"/>
      <supported_operating_system platform="nt" major="10" minor="0" sr="1" edition="Core"/>
      <supported_operating_system platform="nt" major="10" edition="core"/>
      <supported_operating_system platform="nt" edition="bogus"/>
    </supported_operating_systems>
  </prerequisites>
</qtz_package>
)";

class InstallerPackage : public ::testing::Test {
  protected:
    // The component is given bare file names, and FindPackageDefinition no directory at all, so
    // the package folder has to be the current directory.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(pkg.path());
    }
    // TearDown also runs after a failed ASSERT, and before the members are destroyed, so the
    // process has left the folder by the time pkg goes away.
    void TearDown() override { std::filesystem::current_path(previous_); }
    void Write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(testsupport::WriteFile(pkg.file(name), text));
    }
    std::string Package(const std::string& second) { return Replace(kPackage, "@SECOND@", second); }

    testsupport::TempRoot root;
    testsupport::TempDir pkg;
    std::filesystem::path previous_;
};

// A result of 0 becomes the marker <0>, which keeps a refused property apart from one with empty
// text. The capacity is passed on separately so that a test can claim less room than the buffer
// has; it must not exceed 256.
std::u16string Text(CBaseComponent& c, int id, const char16_t* lang, int capacity = 256) {
    char16_t buf[256] = {};
    int r = c.GetPropertyById(id, buf, capacity, lang);
    return r ? std::u16string(buf) : u"<0>";
}

TEST_F(InstallerPackage, FindsTheFileWhoseRootIsAPackageDefinition) {
    // Two of the files each miss one condition: qzA.xml has another root element, and other.xml
    // has the right root but not the qz at the start of its name.
    Write("qzA.xml", "<qtz_install/>");
    Write("qzB.xml", "<qtz_package/>");
    Write("other.xml", "<qtz_package/>");
    CBaseComponent c;
    char16_t name[260] = {};
    ASSERT_EQ(c.FindPackageDefinition(name, 260), 1);
    EXPECT_EQ(std::u16string(name), u"qzB.xml");
    // A null name is refused with 4 and does not use up the single read, so the next call still
    // succeeds.
    EXPECT_EQ(c.ReadPackageDefinition(nullptr), 4);
    EXPECT_EQ(c.ReadPackageDefinition(name), 0);
    EXPECT_EQ(c.ReadPackageDefinition(name), 1);  // read once per component
}

TEST_F(InstallerPackage, ReadsEveryPartOfThePackageDefinition) {
    // The tool has to exist in the package folder, otherwise the second candidate would not be
    // preferred to the first.
    Write("ZeboRomSmith.exe", "tool");
    Write("qzpkg.xml", Package(pkg.path() + "\\"));
    CBaseComponent c;
    ASSERT_EQ(c.ReadPackageDefinition(u"qzpkg.xml"), 0);

    EXPECT_EQ(std::u16string(c.GetPackageName()), u"FWPKG123");
    // The first candidate does not exist, the second does (its directory already ends with a
    // backslash, which is not doubled).
    EXPECT_EQ(c.GetToolPath().Text(), qtz::FromAnsi(pkg.path() + "\\ZeboRomSmith.exe"));
    EXPECT_EQ(c.IsSilentCapable(), 0);
    // The definition says YES in capitals, so the value is compared without regard to case.
    EXPECT_EQ(c.GetRebootRequired(), 1);
    EXPECT_EQ(c.GetRequiredDiskSpace(), 2048u);

    // Devices in tree order: the first "and" element, then the later ones in reverse.
    std::vector<std::u16string> devices;
    // In the document the order is PCI, eisa, pnp, scsi. Reversing the last three gives scsi, pnp,
    // eisa, and as the scsi entry goes to a list of its own, PCI, pnp, eisa remain.
    for (const auto& d : c.GetSupportedDevices()) devices.push_back(d.Text());
    // SUBSYS joins the subdevice and then the subvendor, so ABCD and 1028 give ABCD1028, whatever
    // their order in the XML. An eisa id gets a leading asterisk, while a pnp id is taken as it
    // is.
    EXPECT_EQ(devices, (std::vector<std::u16string>{u"PCI\\VEN_7A5C&DEV_1572&SUBSYS_ABCD1028",
                                                    u"ROOT\\QTZ", u"*PNP0A03"}));
    ASSERT_EQ(c.GetScsiIds().size(), 1u);
    EXPECT_EQ(c.GetScsiIds()[0].Text(), u"SCSI\\DISK");

    // In the expected values, -1 stands for an attribute that the element does not have.
    struct Os {
        std::u16string platform;
        int major, minor, sp;
        uint16_t mask;
    };
    // The systems follow the same order as the devices: the first element, then the others from
    // last to second.
    std::vector<Os> want = {{u"nt_x86-64", 6, -1, -1, 0xFF05},
                            {u"nt", -1, -1, -1, 0x0000},  // unknown edition name
                            {u"nt", 10, -1, -1, 0xFF0A},  // core without a minor version
                            {u"nt", 10, 0, 1, 0xFFFF}};   // core from 10.0 on: every edition
    // The loop below indexes both lists by this size, so a mismatch has to end the test here.
    ASSERT_EQ(c.GetSupportedOS().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const SupportedOSRecord& r = c.GetSupportedOS()[i];
        EXPECT_EQ(std::u16string(r.platform), want[i].platform) << i;
        EXPECT_EQ(r.major, want[i].major) << i;
        EXPECT_EQ(r.minor, want[i].minor) << i;
        EXPECT_EQ(r.servicePack, want[i].sp) << i;
        EXPECT_EQ(r.editionMask, want[i].mask) << i;
    }

    EXPECT_EQ(Text(c, PROP_NAME, u"fr"), u"Paquet");
    EXPECT_EQ(Text(c, PROP_NAME, u"de"), u"Firmware package");  // falls back to English
    // The text has 16 characters, so a capacity of 16 leaves no room for the terminator.
    EXPECT_EQ(Text(c, PROP_NAME, u"en", 16), u"<0>");           // does not fit
    // There is no Spanish text, so the English one is returned, with the double space of its CDATA
    // kept.
    EXPECT_EQ(Text(c, PROP_DESCRIPTION, u"es"), u"Updates the  firmware.");
    // The fallback to English depends on the language element being absent. The Japanese element
    // exists, so its missing CDATA gives 0 and not the English text.
    EXPECT_EQ(Text(c, PROP_DESCRIPTION, u"ja"), u"<0>");  // element without a CDATA section
    EXPECT_EQ(Text(c, PROP_PACKAGE_VERSION, u"en"), u"1.2.3");
    // Starts at -1, so the 0 expected below can only have been written by the call.
    int32_t value = -1;
    EXPECT_EQ(c.GetPropertyById(PROP_SILENT_CAPABLE_ALT, &value, 4, u"en"), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(c.GetPropertyById(PROP_FIXED_TRUE, &value, 4, u"en"), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(c.GetPropertyById(42, &value, 4, u"en"), 0);
    InstallStateRecord record;
    // The 77 is a marker: a call refused with this size has to leave the caller's record
    // untouched.
    record.state = 77;
    EXPECT_EQ(c.GetPropertyById(PROP_INSTALL_STATE, &record, 2051, u"en"), 0);
    EXPECT_EQ(record.state, 77);
}

TEST_F(InstallerPackage, CandidatesAndNamesAtTheirEdges) {
    // Neither candidate exists: the first stays.
    Write("qzpkg.xml", Package(pkg.path() + "/nowhere"));
    CBaseComponent c;
    ASSERT_EQ(c.ReadPackageDefinition(u"qzpkg.xml"), 0);
    // This is the first candidate with %SystemDrive% expanded to C:, so a tool path is reported
    // even though no such file exists.
    EXPECT_EQ(c.GetToolPath().Text(), u"C:\\tools\\ZeboRomSmith.exe");

    // A file name shorter than its extension gives no package name.
    for (const char* name : {"abc", "abcd", "x"}) {
        Write("qzshort.xml",
              std::string("<qtz_package><filename>") + name + "</filename></qtz_package>");
        CBaseComponent s;
        ASSERT_EQ(s.ReadPackageDefinition(u"qzshort.xml"), 0);
        EXPECT_EQ(std::u16string(s.GetPackageName()), u"") << name;
    }
}

TEST_F(InstallerPackage, MissingElementsKeepTheDefaults) {
    // The size is not a number. It has to count as 0 further down, and the read itself still
    // succeeds.
    Write("qzbare.xml",
          "<qtz_package><prerequisites><required_diskspace "
          "size_kb=\"lots\"/></prerequisites></qtz_package>");
    CBaseComponent c;
    ASSERT_EQ(c.ReadPackageDefinition(u"qzbare.xml"), 0);
    EXPECT_EQ(std::u16string(c.GetPackageName()), u"");
    EXPECT_TRUE(c.GetToolPath().IsEmpty());
    // Silent capability is the default that is not empty or zero: a package counts as silent
    // capable unless its definition says no.
    EXPECT_EQ(c.IsSilentCapable(), 1);
    EXPECT_EQ(c.GetRequiredDiskSpace(), 0u);
    EXPECT_EQ(Text(c, PROP_NAME, u"en"), u"<0>");
    EXPECT_EQ(Text(c, PROP_PACKAGE_VERSION, u"en"), u"<0>");

    // The filename element is never closed, so the text is not well-formed XML, and the parser's
    // own error code is passed on to the caller.
    Write("qzbroken.xml", "<qtz_package><filename>x</qtz_package>");
    CBaseComponent b;
    EXPECT_EQ(b.ReadPackageDefinition(u"qzbroken.xml"), QTZXML_PARSE_FAILED);
}

TEST_F(InstallerPackage, InstallerXmlPicksTheElementOfTheRunningSystem) {
    // The simulated system reports version 5.2 unless its root says otherwise.
    Write("install.xml", R"(<qtz_install>
      <inf_information>
        <inf_file filename="generic.inf" type="LEGACY"/>
        <inf_file_nt5 filename="nt5.inf" type="pnp" section="Install.NT" service_name="qtzsvc"/>
      </inf_information>
      <ShellExecute><ShellExecute_Info file="%SystemDrive%\setup\run.exe" DefaultDir="%SystemRoot%"/></ShellExecute>
    </qtz_install>)");
    CBaseComponent c;
    ASSERT_EQ(c.ReadInstallerXml(u"install.xml"), 0);
    EXPECT_EQ(std::u16string(c.GetInfFileName()), u"nt5.inf");
    EXPECT_EQ(c.GetInstallType(), INSTALL_PNP);
    EXPECT_EQ(c.GetInfSection().Text(), u"Install.NT");
    EXPECT_EQ(c.GetServiceName().Text(), u"qtzsvc");
    // Variables are expanded in the file as well as in the directory: %SystemDrive% becomes C: and
    // %SystemRoot% becomes C:\Windows.
    EXPECT_EQ(std::u16string(c.GetShellExecuteFile()), u"C:\\setup\\run.exe");
    EXPECT_EQ(std::u16string(c.GetShellExecuteDirectory()), u"C:\\Windows");

    // With no element for the running version, the general inf_file is used.
    Write(
        "install.xml",
        R"(<qtz_install><inf_information><inf_file filename="generic.inf" type="Virtual"/></inf_information></qtz_install>)");
    CBaseComponent g;
    ASSERT_EQ(g.ReadInstallerXml(u"install.xml"), 0);
    EXPECT_EQ(std::u16string(g.GetInfFileName()), u"generic.inf");
    EXPECT_EQ(g.GetInstallType(), INSTALL_VIRTUAL);
    // This component has already read an installer XML, yet the second call tries to open its
    // file. ReadInstallerXml thus has no single-read rule like the one of ReadPackageDefinition.
    EXPECT_EQ(g.ReadInstallerXml(u"absent.xml"), QTZXML_OPEN_FAILED);
}

}  // namespace
