#include "platform/win/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/root.h"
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

// What the registry's files hold: registry.json, then its journal.
std::string Files(const testsupport::TempRoot& root) {
    return testsupport::ReadFile(root.file("registry.json")) + "|" +
           testsupport::ReadFile(root.file(".registry.journal"));
}

// fn's answer in another process (a fork of this one, which has not used the registry itself
// when the test works on the files by hand in between), or -1.
int InChild(const std::function<int()>& fn) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(fn());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// 0 when the value named in kSdk is `expected` (-1: absent), else 1.
int Dword(const char* name, int64_t expected) {
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    uint32_t value = 0, size = 4, type = 0;
    const uint32_t e = RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size);
    RegCloseKey(key);
    if (expected < 0) return e == ERROR_FILE_NOT_FOUND ? 0 : 1;
    return e == ERROR_SUCCESS && type == REG_DWORD && value == expected ? 0 : 1;
}

int SetDword(const char* name, uint32_t value) {
    RegKey key;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS)
        return 1;
    const uint32_t e =
        RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
    RegCloseKey(key);
    return e == ERROR_SUCCESS ? 0 : 1;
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

// The names of a listing, in the order RegEnumKeyEx gives them.
std::vector<std::string> Subkeys(RegKey key) {
    std::vector<std::string> names;
    char name[64];
    for (uint32_t i = 0;; ++i) {
        uint32_t chars = sizeof name;
        if (RegEnumKeyEx(key, i, name, &chars) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    return names;
}

// Instance names past 9999 sort among the earlier ones ("10000" between "1000" and "1001"), and
// device names come in any order: each key is found, listed in order after adds and deletes, and
// read back so by another process from the journal.
TEST(Registry, KeysThatArriveOutOfTheirOrderAreFoundAndListedInOrder) {
    testsupport::TempRoot root;
    RegKey parent = Create("System\\CurrentControlSet\\Enum\\PCI\\VEN_7A5C&DEV_1533");
    std::vector<std::string> expected;
    auto add = [&](const std::string& name) {
        RegKey k;
        ASSERT_EQ(RegCreateKeyEx(parent, name.c_str(), 0, KEY_ALL_ACCESS, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
        expected.push_back(name);
    };
    for (int i = 0; i < 1100; ++i) {
        char instance[8];
        std::snprintf(instance, sizeof instance, "%04d", i);
        add(instance);
    }
    for (int i = 10000; i < 10100; ++i) add(std::to_string(i));
    for (const char* name : {"zz", "ZY", "Mid", "a"}) add(name);
    // A listing in between keeps no stale order.
    ASSERT_EQ(Subkeys(parent).size(), expected.size());
    for (const char* gone : {"1000", "10050", "0000", "zz"}) {
        ASSERT_EQ(RegDeleteKey(parent, gone), ERROR_SUCCESS) << gone;
        expected.erase(std::find(expected.begin(), expected.end(), gone));
    }
    add("10050");
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        std::string x = a, y = b;
        for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return x < y;
    });
    EXPECT_EQ(Subkeys(parent), expected);
    for (const std::string& name :
         {std::string("1001"), std::string("10099"), std::string("MID")}) {
        RegKey k;
        EXPECT_EQ(RegOpenKeyEx(parent, name.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS) << name;
        RegCloseKey(k);
    }
    RegKey none;
    EXPECT_EQ(RegOpenKeyEx(parent, "1000", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(InChild([&] {
                  RegKey k;
                  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                                   "System\\CurrentControlSet\\Enum\\PCI\\VEN_7A5C&DEV_1533", 0,
                                   KEY_READ, &k) != ERROR_SUCCESS)
                      return 2;
                  return Subkeys(k) == expected ? 0 : 1;
              }),
              0)
        << "another process lists them in the same order";
    RegCloseKey(parent);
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

    const std::string before = Files(root);
    RegistryEdit failing;
    failing.DeleteTree(base).DeleteTree("");  // a hive cannot go
    EXPECT_EQ(failing.Commit(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Files(root), before);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, base.c_str(), 0, KEY_READ, &control), ERROR_SUCCESS);
    RegCloseKey(control);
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

// A write costs what it changed: on a registry of thousands of keys, setting one value adds a
// record of a few dozen bytes to the journal and leaves registry.json alone; another process
// reads it with everything before it.
TEST(Registry, AWriteAppendsWhatItChangedAndLeavesTheRestAlone) {
    testsupport::TempRoot root;
    ASSERT_EQ(InChild([] {
                  RegistryEdit edit;
                  for (int i = 0; i < 3000; ++i)
                      edit.SetValue("System\\CurrentControlSet\\Enum\\PCI\\Device" +
                                        std::to_string(i) + "\\Control",
                                    "AllocConfig", RegData::Binary(std::vector<uint8_t>(40, 7)));
                  return edit.Commit() == ERROR_SUCCESS ? 0 : 1;
              }),
              0);
    const auto before = std::filesystem::file_size(root.file(".registry.journal"));
    EXPECT_GT(before, 3000u * 40);
    EXPECT_EQ(InChild([] { return SetDword("MapToUser", 0x101); }), 0);
    EXPECT_LT(std::filesystem::file_size(root.file(".registry.journal")) - before, 100u);
    EXPECT_FALSE(std::filesystem::exists(root.file("registry.json")));
    EXPECT_EQ(InChild([] {
                  RegKey key;
                  const bool found =
                      RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                                   "System\\CurrentControlSet\\Enum\\PCI\\Device2999\\Control", 0,
                                   KEY_READ, &key) == ERROR_SUCCESS &&
                      Matches(key, {"AllocConfig", RegData::Binary(std::vector<uint8_t>(40, 7))});
                  return found ? Dword("MapToUser", 0x101) : 1;
              }),
              0);
}

// A value written again and again fills the journal with what is past: once most of it is, the
// tree is written whole into registry.json and the journal starts afresh, and every process
// reads the same registry as before.
TEST(Registry, AJournalMostlyPastIsFoldedIntoRegistryJson) {
    testsupport::TempRoot root;
    ASSERT_EQ(InChild([] {
                  RegKey key;
                  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_ALL_ACCESS, &key, nullptr) !=
                      ERROR_SUCCESS)
                      return 1;
                  for (int i = 0; i < 12; ++i) {
                      std::vector<uint8_t> data(32 * 1024, static_cast<uint8_t>(i));
                      if (RegSetValueEx(key, "Blob", REG_BINARY, data.data(),
                                        static_cast<uint32_t>(data.size())) != ERROR_SUCCESS)
                          return 1;
                  }
                  return SetDword("Last", 12);
              }),
              0);
    EXPECT_TRUE(std::filesystem::exists(root.file("registry.json")));
    EXPECT_LT(std::filesystem::file_size(root.file(".registry.journal")), 4u * 32 * 1024)
        << "twelve whole values in the journal";
    EXPECT_EQ(InChild([] {
                  RegKey key;
                  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_READ, &key) != ERROR_SUCCESS)
                      return 1;
                  const bool last =
                      Matches(key, {"Blob", RegData::Binary(std::vector<uint8_t>(32 * 1024, 11))});
                  return last ? Dword("Last", 12) : 1;
              }),
              0);
}

// A registry.json of an older root (the tree whole, no journal) is read as it stands and stays
// as it is when the first write goes into a journal; a registry.json put there afresh (by hand,
// or by a writer killed after it wrote the tree whole and before it started the journal again)
// is the registry, the journal of the file before it being past.
TEST(Registry, RegistryJsonAsWrittenWholeAndTheJournalThatFollowsIt) {
    testsupport::TempRoot root;
    auto tree = [](int value) {
        return "{\"format\": 1, \"next_id\": 6, \"hives\": {\"HKEY_LOCAL_MACHINE\": {\"id\": 1, "
               "\"values\": [], \"keys\": {\"Software\": {\"id\": 4, \"values\": [], \"keys\": "
               "{\"Korvash\": {\"id\": 5, \"values\": [], \"keys\": {\"SDK\": {\"id\": 6, "
               "\"values\": [{\"name\": \"Old\", \"type\": 4, \"dword\": " +
               std::to_string(value) + "}], \"keys\": {}}}}}}}}}}\n";
    };
    ASSERT_TRUE(testsupport::WriteFile(root.file("registry.json"), tree(7)));
    EXPECT_EQ(InChild([] { return Dword("Old", 7) + SetDword("New", 8); }), 0);
    EXPECT_EQ(testsupport::ReadFile(root.file("registry.json")), tree(7));
    EXPECT_EQ(InChild([] { return Dword("Old", 7) + Dword("New", 8); }), 0);

    ASSERT_TRUE(testsupport::WriteFile(root.file("registry.json"), tree(9)));
    EXPECT_EQ(InChild([] { return Dword("Old", 9) + Dword("New", -1); }), 0);
    EXPECT_EQ(InChild([] { return SetDword("Newer", 10); }), 0);
    EXPECT_EQ(InChild([] { return Dword("Old", 9) + Dword("New", -1) + Dword("Newer", 10); }), 0);
}

// A writer killed while it appended its record leaves the record cut short at the journal's end
// (or, cut inside its bytes, whole in length but not what was written): every process reads the
// registry as it was before that write, and the next writer cuts the rest off before its own.
TEST(Registry, ARecordCutShortIsPassedOverAndCutOffByTheNextWriter) {
    const struct {
        const char* what;
        size_t keep;  // bytes of the record left; npos: all, with its last byte changed
    } kCuts[] = {
        {"its length cut", 2},
        {"its check cut", 6},
        {"its changes not begun", 8},
        {"its changes cut", 12},
        {"all but its last byte", static_cast<size_t>(-2)},
        {"whole, its last byte not as written", std::string::npos},
    };
    // What the next write adds to the journal after the first one.
    size_t next = 0;
    {
        testsupport::TempRoot root;
        ASSERT_EQ(InChild([] { return SetDword("Kept", 1); }), 0);
        next = std::filesystem::file_size(root.file(".registry.journal"));
        ASSERT_EQ(InChild([] { return SetDword("Next", 3); }), 0);
        next = std::filesystem::file_size(root.file(".registry.journal")) - next;
    }
    for (const auto& cut : kCuts) {
        SCOPED_TRACE(cut.what);
        testsupport::TempRoot root;
        ASSERT_EQ(InChild([] { return SetDword("Kept", 1); }), 0);
        const std::string before = testsupport::ReadFile(root.file(".registry.journal"));
        // A longer record than the next one, so that what the next one does not cover shows.
        ASSERT_EQ(InChild([] { return SetDword("LostWithAName", 2); }), 0);
        const std::string whole = testsupport::ReadFile(root.file(".registry.journal"));
        std::string record = whole.substr(before.size());
        if (cut.keep == std::string::npos)
            record.back() ^= 1;
        else
            record.resize(cut.keep == static_cast<size_t>(-2) ? record.size() - 1 : cut.keep);
        ASSERT_TRUE(testsupport::WriteFile(root.file(".registry.journal"), before + record));
        EXPECT_EQ(InChild([] { return Dword("Kept", 1) + Dword("LostWithAName", -1); }), 0);
        EXPECT_EQ(InChild([] { return SetDword("Next", 3); }), 0);
        const std::string after = testsupport::ReadFile(root.file(".registry.journal"));
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(after.size(), before.size() + next)
            << "the cut record is gone, the next one is whole";
        EXPECT_EQ(InChild([] {
                      return Dword("Kept", 1) + Dword("LostWithAName", -1) + Dword("Next", 3);
                  }),
                  0);
    }
}

// A journal that is not one, or whose whole record does not apply to the registry before it,
// makes every call answer that the registry is damaged, and changes nothing; a program refuses
// the root with the journal's name before it starts.
TEST(Registry, ADamagedJournalIsADamagedRegistry) {
    const struct {
        const char* what;
        std::function<std::string(const std::string& journal, const std::string& record)> damage;
        bool refusedAtStart;
    } kCases[] = {
        {"not a journal", [](const std::string&, const std::string&) { return std::string("{}"); },
         true},
        {"a key made twice",
         [](const std::string& journal, const std::string& record) { return journal + record; },
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        testsupport::TempRoot root;
        ASSERT_EQ(InChild([] { return SetDword("Kept", 1); }), 0);
        const std::string before = testsupport::ReadFile(root.file(".registry.journal"));
        ASSERT_EQ(InChild([] {
                      RegKey key;
                      return RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Korvash\\Made", 0,
                                            KEY_ALL_ACCESS, &key, nullptr) == ERROR_SUCCESS
                                 ? 0
                                 : 1;
                  }),
                  0);
        const std::string journal = testsupport::ReadFile(root.file(".registry.journal"));
        ASSERT_TRUE(testsupport::WriteFile(root.file(".registry.journal"),
                                           c.damage(journal, journal.substr(before.size()))));
        const std::string damaged = Files(root);
        EXPECT_EQ(InChild([] {
                      RegKey key;
                      return (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_READ, &key) ==
                                      ERROR_REGISTRY_CORRUPT
                                  ? 0
                                  : 1) +
                             (SetDword("Other", 2) == 1 ? 0 : 1);
                  }),
                  0);
        EXPECT_EQ(Files(root), damaged);
        std::string why;
        EXPECT_EQ(plat::CheckStateFiles(root.path(), &why), !c.refusedAtStart);
        if (c.refusedAtStart) {
            EXPECT_NE(why.find(root.file(".registry.journal") + " is damaged"), std::string::npos)
                << why;
        }
    }
}

// One damaged byte of the journal's header or of a record before the last never passes for a
// registry without those records: every call answers that the registry is damaged, a write
// changes nothing, and the start check names the journal and the record. A journal too long to
// read, or a link in its place (here to a copy out of the root), is refused the same way and
// never read or written through.
TEST(Registry, ADamagedByteOfTheHeaderOrOfAnEarlyRecordHidesNoRecordSilently) {
    // A journal that follows no registry.json, and one that follows the registry.json there.
    for (const bool withTree : {false, true}) {
        SCOPED_TRACE(withTree ? "beside registry.json" : "alone");
        testsupport::TempRoot root;
        testsupport::TempDir outside;
        const std::string journalPath = root.file(".registry.journal");
        if (withTree) {
            ASSERT_TRUE(testsupport::WriteFile(
                root.file("registry.json"),
                "{\"format\": 1, \"next_id\": 4, \"hives\": {\"HKEY_LOCAL_MACHINE\": {\"id\": 1, "
                "\"values\": [], \"keys\": {\"Software\": {\"id\": 4, \"values\": [], \"keys\": "
                "{}}}}}}\n"));
        }
        ASSERT_EQ(InChild([] { return SetDword("First", 1); }), 0);
        const size_t first =
            std::filesystem::file_size(journalPath);  // header and the key's record
        ASSERT_EQ(InChild([] { return SetDword("Second", 2); }), 0);
        const size_t second = std::filesystem::file_size(journalPath);
        ASSERT_EQ(InChild([] { return SetDword("Third", 3); }), 0);
        const std::string whole = testsupport::ReadFile(journalPath);
        const std::string registry = testsupport::ReadFile(root.file("registry.json"));
        ASSERT_EQ(
            InChild([] { return Dword("First", 1) + Dword("Second", 2) + Dword("Third", 3); }), 0);

        struct Damage {
            std::string what;
            std::function<void()> make;
            std::string says;
        };
        std::vector<Damage> damages;
        auto flipped = [&](size_t at) {
            return [&, at] {
                std::string text = whole;
                text[at] = static_cast<char>(text[at] ^ 0x01);
                ASSERT_TRUE(testsupport::WriteFile(journalPath, text));
            };
        };
        constexpr size_t kHeader = 24;  // magic, base size, base hash
        for (size_t at = 0; at < 8; ++at)
            damages.push_back(
                {"magic byte " + std::to_string(at), flipped(at), "does not begin as"});
        for (size_t at = 8; at < kHeader; ++at)
            damages.push_back({"header byte " + std::to_string(at), flipped(at), "is damaged"});
        // The second write's record lies between the first's and the third's: each of its bytes
        // (the same beside registry.json, whose header bytes the table takes above).
        for (size_t at = first; !withTree && at < second; ++at)
            damages.push_back({"byte " + std::to_string(at - first) + " of the second record",
                               flipped(at), " (at byte " + std::to_string(first) + ")"});
        damages.push_back({"longer than it may be read",
                           [&] {
                               ASSERT_TRUE(testsupport::WriteFile(journalPath, whole));
                               std::filesystem::resize_file(journalPath, (257u << 20));
                           },
                           "more than the 256 MiB the registry reads"});
        damages.push_back(
            {"a link to a copy out of the root",
             [&] {
                 ASSERT_TRUE(testsupport::WriteFile(outside.file("away.journal"), whole));
                 std::filesystem::remove(journalPath);
                 std::filesystem::create_symlink(outside.file("away.journal"), journalPath);
             },
             "is a symbolic link, which the registry never follows"});
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.what);
            if (!registry.empty()) {
                ASSERT_TRUE(testsupport::WriteFile(root.file("registry.json"), registry));
            }
            d.make();
            const std::string damaged = Files(root);
            std::string why;
            EXPECT_FALSE(plat::CheckStateFiles(root.path(), &why));
            EXPECT_NE(why.find(journalPath + " "), std::string::npos) << why;
            EXPECT_NE(why.find(d.says), std::string::npos) << why;
            EXPECT_EQ(InChild([] {
                          RegKey key;
                          return (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSdk, 0, KEY_READ, &key) ==
                                          ERROR_REGISTRY_CORRUPT
                                      ? 0
                                      : 1) +
                                 (SetDword("Other", 4) != 0 ? 0 : 1);
                      }),
                      0);
            EXPECT_EQ(Files(root), damaged);
            if (std::filesystem::is_symlink(journalPath)) {
                EXPECT_EQ(testsupport::ReadFile(outside.file("away.journal")), whole);
            }
            std::filesystem::remove(journalPath);
        }
        // Whole again, it holds every record.
        ASSERT_TRUE(testsupport::WriteFile(journalPath, whole));
        EXPECT_EQ(
            InChild([] { return Dword("First", 1) + Dword("Second", 2) + Dword("Third", 3); }), 0);
    }
}

// The processes of a root tell each other that they wrote by a count in the registry's lock
// file, which a writer makes odd while it writes. A writer killed in its write leaves it odd: a
// process that read meanwhile still reads what that writer, or the next one, put in the journal.
TEST(Registry, AWriterKilledInItsWriteHidesNoWriteFromTheReaders) {
    testsupport::TempRoot root;
    RegKey key = Create(kSdk);
    RegData one = RegData::Dword(1);
    ASSERT_EQ(RegSetValueEx(key, "Step", REG_DWORD, one.bytes.data(), 4), ERROR_SUCCESS);
    const std::string lock = root.file(".registry.lock");
    auto count = [&](const uint64_t* set) {
        uint64_t value = 0;
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return value;
        if (set != nullptr && ::pwrite(fd, set, 8, 0) != 8) value = 1;
        if (set == nullptr && ::pread(fd, &value, 8, 0) != 8) value = 1;
        ::close(fd);
        return value;
    };
    const uint64_t writing = count(nullptr) | 1;
    count(&writing);  // a write begins ...
    EXPECT_TRUE(Matches(key, {"Step", one}));
    EXPECT_EQ(InChild([] { return SetDword("Step", 2); }), 0);
    count(&writing);  // ... and its writer is killed before it says it is done
    EXPECT_TRUE(Matches(key, {"Step", RegData::Dword(2)}));
    RegCloseKey(key);
}
