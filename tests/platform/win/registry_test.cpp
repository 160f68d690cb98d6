#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/root.h"
#include "tests/support/temp_root.h"

using namespace win;

namespace {

constexpr const char* kSdk = "Software\\Korvash\\SDK";

struct TypedValue {
    const char* name;
    RegData data;
};

std::vector<TypedValue> EveryType() {
    return {
        {"Text", RegData::String("Pax Service ")},
        {"Expand", RegData::ExpandString("%SystemRoot%\\System32\\drivers\\kzdw32.sys")},
        {"Multi", RegData::MultiString({"PCI\\VEN_7A5C&DEV_1533", "PCI\\CC_020000"})},
        {"MapToUser", RegData::Dword(0x101)},
        {"Quad", RegData::Qword(0x0123456789ABCDEFull)},
        {"Blob", RegData::Binary({0x00, 0xFF, 0x10, 0x00, 0x7F})},
        {"AllocConfig", RegData::Binary({1, 0, 0, 0, 5, 0, 0, 0}, REG_RESOURCE_LIST)},
        {"NotText", RegData::Binary({'a', 0, 'b', 0xC3}, REG_SZ)},  // not plain text: kept bytewise
    };
}

RegKey Create(const char* path, uint32_t access = KEY_ALL_ACCESS) {
    RegKey key;
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, REG_OPTION_NON_VOLATILE, access, &key, nullptr),
        ERROR_SUCCESS);
    return key;
}

bool Matches(RegKey key, const TypedValue& v) {
    uint32_t type = 0, size = 0;
    if (RegQueryValueEx(key, v.name, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    std::vector<uint8_t> data(size);
    if (RegQueryValueEx(key, v.name, &type, data.data(), &size) != ERROR_SUCCESS) return false;
    return type == v.data.type && data == v.data.bytes;
}

}  // namespace

// Values of every type written by one process are read back, type and bytes, by another; and
// what the other writes is seen here without reopening anything.
TEST(Registry, ValuesOfEveryTypePersistAcrossProcesses) {
    testsupport::TempRoot root;
    RegKey key = Create(kSdk);
    for (const TypedValue& v : EveryType())
        ASSERT_EQ(RegSetValueEx(key, v.name, v.data.type, v.data.bytes.data(),
                                static_cast<uint32_t>(v.data.bytes.size())),
                  ERROR_SUCCESS)
            << v.name;

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegKey k;
        int failures = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\korvash\\sdk", 0, KEY_ALL_ACCESS, &k) !=
            ERROR_SUCCESS)
            _exit(100);
        for (const TypedValue& v : EveryType()) failures += Matches(k, v) ? 0 : 1;
        RegData reply = RegData::Dword(7);
        if (RegSetValueEx(k, "FromChild", REG_DWORD, reply.bytes.data(), 4) != ERROR_SUCCESS)
            ++failures;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "values the child did not read back";

    EXPECT_TRUE(Matches(key, {"FromChild", RegData::Dword(7)}));
    for (const TypedValue& v : EveryType()) EXPECT_TRUE(Matches(key, v)) << v.name;
    RegCloseKey(key);
}

TEST(Registry, QueriesFollowTheBufferRules) {
    testsupport::TempRoot root;
    RegKey key = Create(kSdk);
    RegData text = RegData::String("h\xC3\xA9llo");  // "héllo": 6 bytes of UTF-8 + terminator
    ASSERT_EQ(RegSetValueEx(key, "Name", REG_SZ, text.bytes.data(), 7), ERROR_SUCCESS);

    uint32_t type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(key, "Name", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 7u);

    uint8_t small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key, "name", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(small[0], 0xAA) << "a buffer that is too small stays untouched";

    uint8_t exact[7];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueEx(key, "NAME", &type, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(exact, text.bytes.data(), 7), 0);
    EXPECT_EQ(RegQueryValueEx(key, "NAME", &type, exact, nullptr), ERROR_INVALID_PARAMETER);

    // The wide form counts UTF-16 bytes of the same text, terminator included.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Name", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    char16_t wide[6];
    size = sizeof wide;
    EXPECT_EQ(RegQueryValueExW(key, u"Name", &type, reinterpret_cast<uint8_t*>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"h\u00e9llo");
    // What the wide form writes reads back in 8 bits; other types pass unchanged.
    const char16_t path[] = u"C:\\Pax";
    ASSERT_EQ(RegSetValueExW(key, u"Wide", REG_EXPAND_SZ, reinterpret_cast<const uint8_t*>(path),
                             sizeof path),
              ERROR_SUCCESS);
    char narrow[16];
    size = sizeof narrow;
    EXPECT_EQ(RegQueryValueEx(key, "Wide", &type, reinterpret_cast<uint8_t*>(narrow), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(narrow, "C:\\Pax");

    EXPECT_EQ(RegQueryValueEx(key, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(Registry, NamesIgnoreCaseAndEnumerationFollowsWindows) {
    testsupport::TempRoot root;
    RegKey pci = Create("System\\CurrentControlSet\\Enum\\PCI");
    for (const char* sub : {"VEN_7A5C&DEV_1533", "ven_7a5c&dev_10fb", "VEN_1000&DEV_0001"}) {
        RegKey k;
        ASSERT_EQ(RegCreateKeyEx(pci, sub, 0, KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    uint32_t disposition = 0;
    RegKey again;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                             "system\\currentcontrolset\\enum\\pci\\VEN_7A5C&DEV_1533", 0, KEY_READ,
                             &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<uint32_t>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(again);

    std::vector<std::string> names;
    char name[64];
    for (uint32_t i = 0;; ++i) {
        uint32_t chars = sizeof name;
        uint32_t e = RegEnumKeyEx(pci, i, name, &chars);
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        EXPECT_EQ(chars, std::strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"VEN_1000&DEV_0001", "ven_7a5c&dev_10fb",
                                               "VEN_7A5C&DEV_1533"}))
        << "alphabetical, spelled as created";
    uint32_t tiny = 5;
    EXPECT_EQ(RegEnumKeyEx(pci, 0, name, &tiny), ERROR_MORE_DATA);

    // Values enumerate in the order they were first set; a value whose data does not fit still
    // reports its name.
    RegData big = RegData::Binary(std::vector<uint8_t>(40, 1));
    RegData small = RegData::Dword(1);
    ASSERT_EQ(RegSetValueEx(pci, "Zeta", REG_DWORD, small.bytes.data(), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(pci, "Alpha.Raw", REG_BINARY, big.bytes.data(), 40), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(pci, "ZETA", REG_DWORD, small.bytes.data(), 4), ERROR_SUCCESS);
    uint8_t data[8];
    uint32_t chars = sizeof name, size = sizeof data, type = 0;
    ASSERT_EQ(RegEnumValue(pci, 0, name, &chars, &type, data, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Zeta");
    chars = sizeof name, size = sizeof data;
    EXPECT_EQ(RegEnumValue(pci, 1, name, &chars, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_STREQ(name, "Alpha.Raw");
    EXPECT_EQ(size, 40u);
    chars = sizeof name;
    EXPECT_EQ(RegEnumValue(pci, 2, name, &chars, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(pci);
}

TEST(Registry, DeletionAndHandlesOfDeletedKeys) {
    testsupport::TempRoot root;
    RegKey parent = Create("System\\CurrentControlSet\\Services\\EventLog\\System\\PAX");
    RegKey child = Create("System\\CurrentControlSet\\Services\\EventLog\\System\\PAX\\Sub");
    const char* pax = "System\\CurrentControlSet\\Services\\EventLog\\System\\PAX";

    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, pax), ERROR_ACCESS_DENIED) << "it has a subkey";
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, pax), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, pax), ERROR_FILE_NOT_FOUND);
    RegKey probe;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, pax, 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);

    // A handle names the key it opened, not a path: a new key of that name is another key.
    RegKey recreated = Create(pax);
    RegData one = RegData::Dword(1);
    uint32_t size = 4;
    EXPECT_EQ(RegSetValueEx(parent, "Start", REG_DWORD, one.bytes.data(), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueEx(child, "Start", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(recreated, "Start", REG_DWORD, one.bytes.data(), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED) << "a hive stays";
    for (RegKey k : {parent, child, recreated}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE);
}

TEST(Registry, AccessRightsOfAHandleAreChecked) {
    testsupport::TempRoot root;
    RegCloseKey(Create(kSdk));
    RegKey readOnly;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    RegData v = RegData::Dword(2);
    EXPECT_EQ(RegSetValueEx(readOnly, "DebugPrint", REG_DWORD, v.bytes.data(), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(readOnly, "DebugPrint"), ERROR_ACCESS_DENIED);
    RegKey sub;
    EXPECT_EQ(RegCreateKeyEx(readOnly, "New", 0, KEY_ALL_ACCESS, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
}

TEST(Registry, BatchEditsApplyAtOnceOrNotAtAll) {
    testsupport::TempRoot root;
    std::string base =
        "System\\CurrentControlSet\\Enum\\PCI\\VEN_7A5C&DEV_1533&SUBSYS_00017A5C&REV_03\\3&"
        "11583659&0&18";
    RegistryEdit edit;
    edit.SetValue(base, "CompatibleIDs", RegData::MultiString({"PCI\\VEN_7A5C&CC_020000"}))
        .SetValue(base + "\\Control", "AllocConfig", RegData::Binary({1, 2, 3}, REG_RESOURCE_LIST))
        .CreateKey(base + "\\LogConf");
    ASSERT_EQ(edit.Commit(), ERROR_SUCCESS);
    RegKey control;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (base + "\\Control").c_str(), 0, KEY_READ, &control),
              ERROR_SUCCESS);
    EXPECT_TRUE(Matches(control, {"AllocConfig", RegData::Binary({1, 2, 3}, REG_RESOURCE_LIST)}));
    RegCloseKey(control);

    std::string before = testsupport::ReadFile(root.file("registry.json"));
    RegistryEdit failing;
    failing.DeleteTree(base).DeleteTree("");  // a hive cannot go
    EXPECT_EQ(failing.Commit(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(testsupport::ReadFile(root.file("registry.json")), before);
}

TEST(Registry, NoRootOrABrokenFileChangesNothing) {
    testsupport::TempRoot root;
    RegKey key;
    {
        ::unsetenv("ROMSMITH_ROOT");
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_ALL_ACCESS, &key, nullptr),
                  ERROR_CANTWRITE);
        ::setenv("ROMSMITH_ROOT", root.path().c_str(), 1);
    }
    ASSERT_TRUE(testsupport::WriteFile(root.file("registry.json"), "{\"hives\": [1, 2"));
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(testsupport::ReadFile(root.file("registry.json")), "{\"hives\": [1, 2");
}

// A process that holds the registry lock (a writer between reading and replacing the file) does
// not hold up readers: what they read is the last whole file. Once it lets go, its write is read.
TEST(Registry, ReadsDoNotWaitForAWriterAndSeeItsWriteAfterwards) {
    testsupport::TempRoot root;
    RegKey key = Create(kSdk);
    RegData before = RegData::Dword(1);
    ASSERT_EQ(RegSetValueEx(key, "Step", REG_DWORD, before.bytes.data(), 4), ERROR_SUCCESS);
    ASSERT_TRUE(Matches(key, {"Step", before}));

    const int lock = plat::detail::LockRootFile(".registry.lock");
    ASSERT_GE(lock, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A read that waited for the lock would never end: the alarm ends the child instead.
        ::alarm(10);
        _exit(Matches(key, {"Step", before}) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the read waited for the lock or read something else";
    plat::detail::UnlockRootFile(lock);
    // Another process's write is read at the next read, without reopening the key.
    RegData after = RegData::Dword(2);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
        _exit(RegSetValueEx(key, "Step", REG_DWORD, after.bytes.data(), 4) == ERROR_SUCCESS ? 0
                                                                                            : 1);
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Matches(key, {"Step", after}));
    RegCloseKey(key);
}
