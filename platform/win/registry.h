// The registry: a typed tree of keys and values under the predefined hives, stored in the state
// root and shared by every process of the root: <root>/registry.json holds the tree as it was
// last written whole (JSON, readable by a person), <root>/.registry.journal every write since,
// one record each, which costs what the write changed. Once most of the journal is past (values
// set again, keys deleted), a write puts the whole tree into registry.json afresh.
//
// Every call sees what other processes wrote through the registry before it; a write takes the
// registry's root lock and is on disk when the call returns (a write killed on the way leaves
// the registry as it was before it). The processes learn of each other's writes by a count the
// writers keep in the registry's lock file: the files put in place by other means (by hand) are
// read by the processes that start afterwards. Key and value names compare without regard to case
// and keep the spelling they were created with; '\' separates the components of a key path.
// Subkeys enumerate in alphabetical order, values in the order they were first set.
//
// The functions follow the Windows registry calls: they return ERROR_SUCCESS or an error number
// (they do not set the last error), and value data follows the Windows buffer rules:
//   - data null, size given: *size receives the size needed, ERROR_SUCCESS;
//   - buffer too small: *size receives the size needed, ERROR_MORE_DATA, the buffer is untouched;
//   - string types are stored as given; the 8-bit forms count bytes of UTF-8 text, the wide (W)
//     forms bytes of UTF-16 text, each with its terminators.
// A key handle stays bound to the key it opened: once that key is deleted, calls on the handle
// answer ERROR_KEY_DELETED, even when a key of the same name is created again.
//
// Without a state root there is no registry: opening answers ERROR_FILE_NOT_FOUND and writing
// ERROR_CANTWRITE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/error.h"

namespace win {

struct RegKey {
    uintptr_t value = 0;
    friend bool operator==(RegKey, RegKey) = default;
    explicit operator bool() const { return value != 0; }
};

inline constexpr RegKey HKEY_CLASSES_ROOT{0x80000000u};  // HKEY_LOCAL_MACHINE\SOFTWARE\Classes
inline constexpr RegKey HKEY_CURRENT_USER{0x80000001u};
inline constexpr RegKey HKEY_LOCAL_MACHINE{0x80000002u};
inline constexpr RegKey HKEY_USERS{0x80000003u};

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_LINK = 6;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_RESOURCE_LIST = 8;
constexpr uint32_t REG_FULL_RESOURCE_DESCRIPTOR = 9;
constexpr uint32_t REG_RESOURCE_REQUIREMENTS_LIST = 10;
constexpr uint32_t REG_QWORD = 11;

// Access rights of a key handle. Queries need KEY_QUERY_VALUE, value writes KEY_SET_VALUE,
// creating a subkey KEY_CREATE_SUB_KEY, enumerating subkeys KEY_ENUMERATE_SUB_KEYS; otherwise
// ERROR_ACCESS_DENIED. The view flags (KEY_WOW64_*) are accepted and change nothing.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_CREATE_LINK = 0x0020;
constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
constexpr uint32_t KEY_WOW64_32KEY = 0x0200;
constexpr uint32_t KEY_DELETE = 0x00010000;  // DELETE
constexpr uint32_t KEY_READ_CONTROL = 0x00020000;
constexpr uint32_t KEY_WRITE_DAC = 0x00040000;
constexpr uint32_t KEY_READ = 0x00020019;
constexpr uint32_t KEY_WRITE = 0x00020006;
constexpr uint32_t KEY_EXECUTE = 0x00020019;
constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyEx. A volatile key is kept like any other: the
// simulated computer never restarts.
constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr uint32_t REG_OPTION_VOLATILE = 1;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// machine null or empty (or "\\localhost", "\\." ): the local registry, and *result = hive.
// Another machine: ERROR_BAD_NETPATH.
uint32_t RegConnectRegistry(const char* machine, RegKey hive, RegKey* result);

// Opens parent\subKey (subKey null or empty: a new handle to parent itself).
// ERROR_FILE_NOT_FOUND when the key does not exist.
uint32_t RegOpenKeyEx(RegKey parent, const char* subKey, uint32_t options, uint32_t access,
                      RegKey* result);
// Opens or creates parent\subKey with every missing key on the way. disposition may be null.
uint32_t RegCreateKeyEx(RegKey parent, const char* subKey, uint32_t options, uint32_t access,
                        RegKey* result, uint32_t* disposition);
uint32_t RegCloseKey(RegKey key);

// Deletes parent\subKey, which must have no subkeys (else ERROR_ACCESS_DENIED, as on Windows).
// A hive itself cannot be deleted (ERROR_ACCESS_DENIED).
uint32_t RegDeleteKey(RegKey parent, const char* subKey);
// Deletes parent\subKey with everything below it; subKey null: every subkey and value of
// parent, which stays.
uint32_t RegDeleteTree(RegKey parent, const char* subKey);

// name null or empty: the key's default value. type and data may be null.
uint32_t RegQueryValueEx(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                         uint32_t* size);
uint32_t RegSetValueEx(RegKey key, const char* name, uint32_t type, const uint8_t* data,
                       uint32_t size);
uint32_t RegDeleteValue(RegKey key, const char* name);

// Subkey number index: its name into name (*nameChars: the buffer's size in characters, the
// terminator included; receives the name's length without it). ERROR_NO_MORE_ITEMS past the
// end, ERROR_MORE_DATA when the name does not fit.
uint32_t RegEnumKeyEx(RegKey key, uint32_t index, char* name, uint32_t* nameChars);
// Value number index: its name as for RegEnumKeyEx, its type and data as for RegQueryValueEx.
// When only the data does not fit, the name is still written and the answer is ERROR_MORE_DATA.
uint32_t RegEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameChars, uint32_t* type,
                      uint8_t* data, uint32_t* dataSize);
// Counts and longest lengths (names in characters without terminator, data in bytes); every
// pointer may be null.
uint32_t RegQueryInfoKey(RegKey key, uint32_t* subKeys, uint32_t* maxSubKeyLength, uint32_t* values,
                         uint32_t* maxValueNameLength, uint32_t* maxValueLength);

// Wide forms: names and string data in UTF-16, sizes in bytes of UTF-16 text for string types.
uint32_t RegOpenKeyExW(RegKey parent, const char16_t* subKey, uint32_t options, uint32_t access,
                       RegKey* result);
uint32_t RegCreateKeyExW(RegKey parent, const char16_t* subKey, uint32_t options, uint32_t access,
                         RegKey* result, uint32_t* disposition);
uint32_t RegDeleteKeyW(RegKey parent, const char16_t* subKey);
uint32_t RegDeleteTreeW(RegKey parent, const char16_t* subKey);
uint32_t RegQueryValueExW(RegKey key, const char16_t* name, uint32_t* type, uint8_t* data,
                          uint32_t* size);
uint32_t RegSetValueExW(RegKey key, const char16_t* name, uint32_t type, const uint8_t* data,
                        uint32_t size);
uint32_t RegDeleteValueW(RegKey key, const char16_t* name);
uint32_t RegEnumKeyExW(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars);
uint32_t RegEnumValueW(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                       uint32_t* type, uint8_t* data, uint32_t* dataSize);

// Value data in the stored (8-bit) form, for code that builds registry content.
struct RegData {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> bytes;

    static RegData String(std::string_view text);                       // REG_SZ, terminated
    static RegData ExpandString(std::string_view text);                 // REG_EXPAND_SZ, terminated
    static RegData MultiString(const std::vector<std::string>& texts);  // REG_MULTI_SZ
    static RegData Dword(uint32_t value);                               // REG_DWORD, little-endian
    static RegData Qword(uint64_t value);                               // REG_QWORD, little-endian
    static RegData Binary(std::vector<uint8_t> bytes, uint32_t type = REG_BINARY);
};

// A batch of registry changes applied at once: one lock and one record of the journal for the
// whole batch, so code can generate many keys (device keys, resource lists, class keys) cheaply.
// Paths are below the batch's hive, '\'-separated; keys on the way are created. Nothing is written
// before Commit, and a failing batch writes nothing.
//
//   win::RegistryEdit edit(win::HKEY_LOCAL_MACHINE);
//   edit.SetValue("System\\CurrentControlSet\\Enum\\PCI\\" + id, "CompatibleIDs",
//                 win::RegData::MultiString({...}));
//   uint32_t error = edit.Commit();
class RegistryEdit {
  public:
    explicit RegistryEdit(RegKey hive = HKEY_LOCAL_MACHINE) : hive_(hive) {}

    RegistryEdit& CreateKey(std::string_view path);
    RegistryEdit& SetValue(std::string_view path, std::string_view name, RegData data);
    RegistryEdit& DeleteValue(std::string_view path, std::string_view name);
    // Removes the key with everything below it (absent: nothing).
    RegistryEdit& DeleteTree(std::string_view path);

    // ERROR_SUCCESS, or the error of the first step that failed (nothing written then).
    uint32_t Commit();

    struct Step {
        enum Kind { kCreateKey, kSetValue, kDeleteValue, kDeleteTree } kind;
        std::string path;
        std::string name;
        RegData data;
    };

  private:
    RegKey hive_;
    std::vector<Step> steps_;
};

}  // namespace win
