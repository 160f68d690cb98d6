// CRegistryKey names one registry key by root, machine and subkey path and does one registry
// operation per call: each opens (or creates) the key, does its work and closes it again.
// CServiceDatabase holds the service control manager of one machine and its database lock.
// Neither logs.
#pragma once

#include <cstdint>

#include "installer/Source/CStr.h"
#include "platform/win/registry.h"
#include "platform/win/services.h"

class CRegistryKey {
  public:
    explicit CRegistryKey(const char16_t* subKey);
    CRegistryKey(const char16_t* machine, const char16_t* subKey);
    CRegistryKey(win::RegKey root, const char16_t* subKey);
    CRegistryKey(win::RegKey root, const char16_t* machine, const char16_t* subKey);
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    void SetAccess(uint32_t access) { access_ = access; }
    const CStr& GetSubKey() const { return subKey_; }
    win::RegKey GetHandle() const { return key_; }

    int Open();
    int Create();
    int CreateVolatile();
    void Close();
    int Exists();

    int ReadDword(const char16_t* name, uint32_t* value);
    int ReadBinary(const char16_t* name, void* buffer, uint32_t size);
    int ReadString(const char16_t* name, CStr* out);
    int ReadValue(const char16_t* name, void* buffer, uint32_t size);
    // Asked on the key a preceding Open left open.
    uint32_t GetValueSize(const char16_t* name);

    int WriteDword(const char16_t* name, uint32_t value);
    // REG_SZ and REG_EXPAND_SZ: data is the text; REG_MULTI_SZ: the strings, each terminated,
    // closed by an empty one; REG_DWORD: four bytes. Other types carry no size and fail.
    int WriteValue(const char16_t* name, const void* data, uint32_t type);

    int DeleteValue(const char16_t* name);
    int DeleteTree();
    int DeleteKeyRecursive(win::RegKey root, const char16_t* subKey);
    int GrantDeleteAccess(win::RegKey root, const char16_t* subKey);

  private:
    int CreateWith(uint32_t options);
    int DeleteTreeOnce(bool mayGrant);
    int DeleteKeyRecursiveOnce(win::RegKey root, const char16_t* subKey, bool mayGrant);

    win::RegKey root_ = win::HKEY_LOCAL_MACHINE;
    win::RegKey key_{};
    win::RegKey connected_{};
    CStr machine_;
    CStr subKey_;
    uint32_t access_ = win::KEY_ALL_ACCESS;
};

class CServiceDatabase {
  public:
    explicit CServiceDatabase(const char16_t* machine = nullptr);
    ~CServiceDatabase();
    CServiceDatabase(const CServiceDatabase&) = delete;
    CServiceDatabase& operator=(const CServiceDatabase&) = delete;

    void SetMachine(const char16_t* machine) { machine_.Assign(machine); }
    win::ScHandle GetHandle() const { return manager_; }
    uint32_t GetLastErrorCode() const { return lastError_; }

    int Open();
    int Close();
    // Waits up to about a minute for another installer to release the lock.
    int Lock();
    int Unlock();

  private:
    win::ScHandle manager_{};
    win::ScLock lock_{};
    CStr machine_;
    uint32_t lastError_ = 0;
};

// Waits (up to 100 checks, 5 s apart) until no installer holds the service database lock: 0
// when it is free, 1 when it stayed locked or could not be asked.
int WaitForServiceDatabaseUnlock();
