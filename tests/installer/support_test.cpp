// The support classes of the framework over the platform: the registry key class, the service
// database and its lock, the driver service with its registry views, file versions and the WMI
// query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/Source/DriverService.h"
#include "installer/Source/FileVersion.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/RegistryKey.h"
#include "installer/Source/Utilities.h"
#include "installer/Source/WmiQuery.h"
#include "platform/base/root.h"
#include "platform/win/fileversion.h"
#include "platform/win/osinfo.h"
#include "platform/win/registry.h"
#include "platform/win/services.h"
#include "platform/win/text.h"
#include "platform/win/timing.h"
#include "platform/win/wmi.h"
#include "tests/installer/system_support.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

class InstallerSupport : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(plat::SetRootSetting("administrator", "true")); }
    testsupport::TempRoot root;
};

TEST_F(InstallerSupport, RegistryKeyReadsWritesAndDeletesTrees) {
    EXPECT_EQ(CRegistryKey(u"").Exists(), 0);
    EXPECT_EQ(CRegistryKey(u"Software\\Qtz\\Absent").DeleteTree(), 1);

    // Nested keys go children first; the parent stays.
    ASSERT_EQ(CRegistryKey(u"Software\\Qtz\\Tree\\A\\B").WriteDword(u"v", 1), 1);
    ASSERT_EQ(CRegistryKey(u"Software\\Qtz\\Tree\\C").WriteValue(u"s", u"text", win::REG_SZ), 1);
    EXPECT_EQ(CRegistryKey(u"Software\\Qtz\\Tree").DeleteTree(), 1);
    EXPECT_EQ(CRegistryKey(u"Software\\Qtz\\Tree").Exists(), 0);
    EXPECT_EQ(CRegistryKey(u"Software\\Qtz").Exists(), 1);

    // Reads accept only the stored type.
    CRegistryKey key(u"Software\\Qtz\\Values");
    ASSERT_EQ(key.WriteValue(u"name", u"text", win::REG_SZ), 1);
    uint32_t dword = 77;
    EXPECT_EQ(key.ReadDword(u"name", &dword), 0);
    EXPECT_EQ(dword, 77u);
    ASSERT_EQ(key.WriteDword(u"number", 5), 1);
    CStr text(u"old");
    EXPECT_EQ(key.ReadString(u"number", &text), 0);
    EXPECT_EQ(text.Text(), u"old");
    EXPECT_EQ(key.ReadDword(u"number", &dword), 1);
    EXPECT_EQ(dword, 5u);
    uint8_t bytes[4];
    EXPECT_EQ(key.ReadBinary(u"number", bytes, 4), 0);
    EXPECT_EQ(key.ReadValue(u"number", bytes, 4), 1);

    // A string read holds 129 characters and its terminator.
    std::u16string fits(129, u'x'), tooLong(130, u'x');
    ASSERT_EQ(key.WriteValue(u"fits", fits.c_str(), win::REG_SZ), 1);
    ASSERT_EQ(key.WriteValue(u"long", tooLong.c_str(), win::REG_SZ), 1);
    EXPECT_EQ(key.ReadString(u"fits", &text), 1);
    EXPECT_EQ(text.Text(), fits);
    EXPECT_EQ(key.ReadString(u"long", &text), 0);

    // Multi-strings are stored with every terminator and the closing empty string.
    const char16_t multi[] = u"a\0bc\0";
    ASSERT_EQ(key.WriteValue(u"multi", multi, win::REG_MULTI_SZ), 1);
    ASSERT_EQ(key.Open(), 1);
    EXPECT_EQ(key.GetValueSize(u"multi"), 12u);
    key.Close();
    EXPECT_EQ(key.WriteValue(u"binary", multi, win::REG_BINARY), 0);
    EXPECT_EQ(key.DeleteValue(u"multi"), 1);
    EXPECT_EQ(key.DeleteValue(u"multi"), 0);
}

TEST_F(InstallerSupport, ServiceDatabaseLockWaitsABoundedTime) {
    CServiceDatabase holder, other;
    ASSERT_EQ(holder.Open(), 1);
    ASSERT_EQ(other.Open(), 1);
    ASSERT_EQ(holder.Lock(), 1);
    EXPECT_EQ(WaitForServiceDatabaseUnlock(), 1);

    uint64_t before = win::GetTickCount64();
    EXPECT_EQ(other.Lock(), 0);
    uint64_t waited = win::GetTickCount64() - before;
    EXPECT_EQ(other.GetLastErrorCode(), win::ERROR_SERVICE_DATABASE_LOCKED);
    EXPECT_GE(waited, 60000u);
    EXPECT_LT(waited, 61000u);

    EXPECT_EQ(holder.Unlock(), 1);
    EXPECT_EQ(holder.Unlock(), 0);  // nothing held any more
    EXPECT_EQ(WaitForServiceDatabaseUnlock(), 0);
    EXPECT_EQ(other.Lock(), 1);
    EXPECT_EQ(other.Close(), 1);  // closing releases the lock
    EXPECT_EQ(holder.Lock(), 1);
    EXPECT_EQ(CServiceDatabase().Lock(), 0);  // not open
}

std::u16string ServiceKey(const char* name) {
    return u"System\\CurrentControlSet\\Services\\" + qtz::FromAnsi(name);
}

TEST_F(InstallerSupport, DriverServiceLifeAndRegistryViews) {
    fs::create_directories(root.file("C/Windows/System32/drivers"));
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/Windows/System32/drivers/qtzdrv.sys"), "x"));
    CDriverService service(u"qtzdrv");
    EXPECT_EQ(service.Exists(), 0);
    ASSERT_EQ(
        service.Create(u"Qtz driver", u"System32\\drivers\\qtzdrv.sys", win::SERVICE_KERNEL_DRIVER,
                       win::SERVICE_DEMAND_START, nullptr, nullptr),
        1);
    EXPECT_EQ(service.Exists(), 1);
    EXPECT_EQ(service.IsRunning(), 0);
    EXPECT_EQ(service.Start(), 1);
    EXPECT_EQ(service.IsRunning(), 1);
    EXPECT_EQ(service.Start(), 1);  // already running

    // Without force a running service is only disabled.
    EXPECT_EQ(service.Delete(0), 1);
    EXPECT_EQ(service.Exists(), 1);
    EXPECT_EQ(service.IsRunning(), 1);
    EXPECT_EQ(service.IsDisabled(), 1);

    // A pending deletion flag goes when the start type is set again.
    ASSERT_EQ(CRegistryKey(ServiceKey("qtzdrv").c_str()).WriteDword(u"DeleteFlag", 1), 1);
    EXPECT_EQ(service.IsMarkedForDeletion(), 1);
    EXPECT_EQ(service.SetStartType(win::SERVICE_DEMAND_START), 1);
    EXPECT_EQ(service.IsMarkedForDeletion(), 0);
    EXPECT_EQ(service.IsDisabled(), 0);

    // Forced, a running service is marked for deletion; the stop ends it, and the stop's wait
    // for the stopped state ends although the service can no longer be asked.
    EXPECT_EQ(service.Delete(1), 1);
    EXPECT_EQ(service.IsMarkedForDeletion(), 1);
    uint64_t before = win::GetTickCount64();
    EXPECT_EQ(service.Stop(), 1);
    EXPECT_LT(win::GetTickCount64() - before, 1000u);
    EXPECT_EQ(service.Exists(), 0);
    EXPECT_EQ(service.IsRunning(), 0);
    EXPECT_EQ(service.Stop(), 0);

    // Both the service and its key are needed.
    CDriverService other(u"other");
    ASSERT_EQ(other.Create(u"Other", u"System32\\drivers\\qtzdrv.sys", win::SERVICE_KERNEL_DRIVER,
                           win::SERVICE_DEMAND_START, nullptr, nullptr),
              1);
    ASSERT_EQ(win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, ServiceKey("other").c_str()),
              win::ERROR_SUCCESS);
    EXPECT_EQ(other.Exists(), 0);
    EXPECT_EQ(other.Disable(), 0);

    // Deleting a service that is gone still removes its event-log key.
    std::u16string eventLog = u"System\\CurrentControlSet\\Services\\EventLog\\System\\gone";
    ASSERT_EQ(CRegistryKey((eventLog + u"\\Sub").c_str()).WriteDword(u"TypesSupported", 7), 1);
    CDriverService gone(u"gone");
    EXPECT_EQ(gone.Delete(0), 1);
    EXPECT_EQ(CRegistryKey(eventLog.c_str()).Exists(), 0);

    // The legacy device's status marks a deletion even without the service.
    std::u16string legacy = u"System\\CurrentControlSet\\Enum\\Root\\LEGACY_GONE\\0000";
    ASSERT_EQ(CRegistryKey(legacy.c_str()).WriteDword(u"StatusFlags", 0x40008), 1);
    EXPECT_EQ(gone.IsMarkedForDeletion(), 1);
    EXPECT_EQ(gone.LegacyKeyExists(), 1);
    EXPECT_EQ(gone.LegacyInstanceExists(), 1);
    EXPECT_EQ(gone.RootInstanceExists(), 0);
    ASSERT_EQ(CRegistryKey(legacy.c_str()).WriteDword(u"StatusFlags", 0x40009), 1);
    EXPECT_EQ(gone.IsMarkedForDeletion(), 0);
    EXPECT_EQ(gone.HasEnumInstances(), 0);
    ASSERT_EQ(CRegistryKey((ServiceKey("GONE") + u"\\Enum").c_str()).WriteDword(u"Count", 2), 1);
    EXPECT_EQ(gone.HasEnumInstances(), 1);
}

TEST_F(InstallerSupport, DriverServicesNeedAnAdministrator) {
    paradortest::InstallVendorDriver(root, "QLNDNIC");
    ASSERT_TRUE(plat::SetRootSetting("administrator", "false"));
    CDriverService service(u"QLNDNIC");
    EXPECT_EQ(service.Exists(), 0);
    EXPECT_EQ(service.IsRunning(), 0);
    EXPECT_EQ(service.Stop(), 0);
    ASSERT_TRUE(plat::SetRootSetting("administrator", "true"));
    EXPECT_EQ(service.IsRunning(), 1);
}

CFileVersion Version(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t product = 0) {
    return CFileVersion(product, product, uint32_t(a) << 16 | b, uint32_t(c) << 16 | d, 0, 0, u"",
                        0, 0);
}

TEST_F(InstallerSupport, FileVersionsReadAndCompare) {
    struct Case {
        CFileVersion a, b;
        bool same, newer, older;
    } cases[] = {
        {Version(1, 2, 3, 4), Version(1, 2, 3, 5), false, false, true},
        {Version(1, 2, 3, 5), Version(1, 2, 3, 4), false, true, false},
        {Version(2, 0, 0, 0), Version(1, 9, 9, 9), false, true, false},
        {Version(1, 0, 0xFFFF, 0), Version(1, 1, 0, 0), false, false, true},
        {Version(1, 2, 3, 4, 7), Version(1, 2, 3, 4, 9), true, false, false},  // product ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.IsSameVersion(c.b), c.same);
        EXPECT_EQ(c.a.IsNewerThan(c.b), c.newer);
        EXPECT_EQ(c.a.IsOlderThan(c.b), c.older);
    }

    ASSERT_TRUE(fs::create_directories(root.file("C/tools")));
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/tools/tool.exe"), "12345"));
    win::FileVersionRecord record;
    record.fileVersion[0] = 4;
    record.fileVersion[1] = 3;
    record.fileVersion[2] = 11;
    record.fileVersion[3] = 407;
    record.productVersion[0] = 4;
    record.strings = {{"CompanyName", "Zebo"}, {"InternalName", "ZeboRomSmith"}};
    ASSERT_TRUE(win::WriteFileVersionResource(root.file("C/tools/tool.exe").c_str(), record));
    // A drive-qualified path is taken as it is.
    CFileVersion tool(u"C:\\tools\\tool.exe");
    EXPECT_TRUE(tool.HasVersion());
    EXPECT_EQ(tool.GetFileVersionText().Text(), u"4.3.11.407");
    EXPECT_EQ(tool.GetProductVersionText().Text(), u"4.0.0.0");
    EXPECT_EQ(tool.GetCompanyName().Text(), u"Zebo");
    EXPECT_EQ(tool.GetInternalName().Text(), u"ZeboRomSmith");
    EXPECT_EQ(tool.GetFileSize(), 5u);
    EXPECT_FALSE(tool.GetFileDateText().IsEmpty());
    EXPECT_TRUE(tool.IsNewerThan(Version(4, 3, 11, 406)));

    // No resource: the file's time alone, no version texts.
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/tools/plain.exe"), "x"));
    CFileVersion plain(u"C:\\tools\\plain.exe");
    EXPECT_TRUE(plain.HasVersion());
    EXPECT_TRUE(plain.GetFileVersionText().IsEmpty());
    EXPECT_EQ(plain.GetFileVersionMS(), 0u);

    // A bare file name is looked up in the component's directory.
    char16_t directory[QTZ_MAX_PATH] = {};
    ModuleDirectory(directory, QTZ_MAX_PATH);
    const std::string beside = win::Utf16ToUtf8(directory) + "/romsmith-version-" +
                               std::to_string(win::GetCurrentProcessId()) + ".exe";
    ASSERT_TRUE(testsupport::WriteFile(beside, "123"));
    ASSERT_TRUE(win::WriteFileVersionResource(beside.c_str(), record));
    const std::u16string bare = win::Utf8ToUtf16(fs::path(beside).filename().string());
    CFileVersion local(bare.c_str());
    fs::remove(beside);
    EXPECT_EQ(local.GetFileVersionText().Text(), u"4.3.11.407");
    EXPECT_EQ(local.GetFileSize(), 3u);

    CFileVersion missing(u"C:\\tools\\absent.exe");
    EXPECT_EQ(missing.ReadFileVersion(), 0);
    EXPECT_FALSE(missing.HasVersion());
    EXPECT_TRUE(missing.GetFileVersionText().IsEmpty());
}

TEST_F(InstallerSupport, WmiComputerModel) {
    {
        CWmiQuery query;
        EXPECT_EQ(query.IsComputerModel(u"Simulated Server"), 1);  // no setting: the default
        EXPECT_EQ(query.IsComputerModel(nullptr), 0);
    }
    paradortest::SetComputerModel("PowerEdge R710  \r\n");
    CWmiQuery query;
    EXPECT_EQ(query.IsComputerModel(u"poweredge r710"), 1);
    EXPECT_EQ(query.IsComputerModel(u"POWEREDGE R710\t"), 1);
    EXPECT_EQ(query.IsComputerModel(u"PowerEdge R71"), 0);
    EXPECT_EQ(query.GetErrorCode(), 0);

    // A number is stored at the start of the buffer; other types leave it alone.
    ASSERT_EQ(query.Connect(u"ROOT\\CIMV2"), 1);
    ASSERT_EQ(query.SelectAll(u"Win32_ComputerSystem"), 1);
    char16_t value[256] = u"untouched";
    EXPECT_EQ(query.GetValue(u"PartOfDomain", value), 1);
    EXPECT_EQ(std::u16string(value), u"untouched");
    EXPECT_EQ(query.GetValue(u"NumberOfProcessors", value), 1);
    EXPECT_GE(value[0], 1);
    EXPECT_EQ(query.GetValue(u"NoSuchProperty", value), 0);
    EXPECT_EQ(query.GetValue(u"Model", value), 0);  // the failure released the results
    EXPECT_EQ(query.SelectAll(u"Win32_NoSuchClass"), 0);
}

TEST_F(InstallerSupport, WmiFailuresStayFailures) {
    paradortest::SetComputerModel("PowerEdge R710");
    {
        // Without a state root the WMI service cannot be reached; the locator is gone after
        // that, so later questions fail as well.
        std::string rootDir = root.path();
        ::unsetenv("ROMSMITH_ROOT");
        CWmiQuery query;
        EXPECT_EQ(query.IsComputerModel(u"PowerEdge R710"), 0);
        EXPECT_EQ(query.GetErrorCode(), WMIQUERY_COM_ERROR);
        EXPECT_EQ(std::u16string(query.GetErrorText()),
                  u"An error occurred initializing the COM environment.");
        ::setenv("ROMSMITH_ROOT", rootDir.c_str(), 1);
        EXPECT_EQ(query.IsComputerModel(u"PowerEdge R710"), 0);
    }
    EXPECT_FALSE(win::CoIsInitialized());

    // On a thread of the other apartment model every question fails, and the caller's COM is
    // left as it was.
    ASSERT_EQ(win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED), win::S_OK);
    {
        CWmiQuery query;
        EXPECT_EQ(query.GetErrorCode(), WMIQUERY_COM_ERROR);
        EXPECT_EQ(query.IsComputerModel(u"PowerEdge R710"), 0);
    }
    EXPECT_TRUE(win::CoIsInitialized());
    win::CoUninitialize();
    EXPECT_FALSE(win::CoIsInitialized());
}

}  // namespace
