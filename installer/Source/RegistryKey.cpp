#include "installer/Source/RegistryKey.h"

#include <cstring>
#include <vector>

#include "installer/Source/QtzText.h"
#include "platform/win/error.h"
#include "platform/win/timing.h"

namespace {

constexpr uint32_t kReadStringBytes = 260;
constexpr int kLockRetries = 60;
constexpr int kUnlockChecks = 100;

}  // namespace

CRegistryKey::CRegistryKey(const char16_t* subKey) : subKey_(subKey) {}
CRegistryKey::CRegistryKey(const char16_t* machine, const char16_t* subKey)
    : machine_(machine), subKey_(subKey) {}
CRegistryKey::CRegistryKey(win::RegKey root, const char16_t* subKey)
    : root_(root), subKey_(subKey) {}
CRegistryKey::CRegistryKey(win::RegKey root, const char16_t* machine, const char16_t* subKey)
    : root_(root), machine_(machine), subKey_(subKey) {}

CRegistryKey::~CRegistryKey() {
    Close();
}

int CRegistryKey::Open() {
    Close();
    if (subKey_.IsEmpty()) return 0;
    std::string machine = qtz::ToAnsi(machine_.Text());
    if (win::RegConnectRegistry(machine.empty() ? nullptr : machine.c_str(), root_, &connected_) !=
        win::ERROR_SUCCESS) {
        connected_ = {};
        return 0;
    }
    if (win::RegOpenKeyExW(connected_, subKey_.GetString(), 0, access_, &key_) !=
        win::ERROR_SUCCESS) {
        key_ = {};
        Close();
        return 0;
    }
    return 1;
}

int CRegistryKey::CreateWith(uint32_t options) {
    Close();
    if (subKey_.IsEmpty()) return 0;
    std::string machine = qtz::ToAnsi(machine_.Text());
    if (win::RegConnectRegistry(machine.empty() ? nullptr : machine.c_str(), root_, &connected_) !=
        win::ERROR_SUCCESS) {
        connected_ = {};
        return 0;
    }
    if (win::RegCreateKeyExW(connected_, subKey_.GetString(), options, win::KEY_ALL_ACCESS, &key_,
                             nullptr) != win::ERROR_SUCCESS) {
        key_ = {};
        Close();
        return 0;
    }
    return 1;
}

int CRegistryKey::Create() {
    return CreateWith(win::REG_OPTION_NON_VOLATILE);
}

int CRegistryKey::CreateVolatile() {
    return CreateWith(win::REG_OPTION_VOLATILE);
}

void CRegistryKey::Close() {
    if (key_) win::RegCloseKey(key_);
    if (connected_) win::RegCloseKey(connected_);
    key_ = {};
    connected_ = {};
}

int CRegistryKey::Exists() {
    int open = Open();
    Close();
    return open;
}

int CRegistryKey::ReadDword(const char16_t* name, uint32_t* value) {
    if (!Open()) return 0;
    uint32_t type = 0, data = 0, size = sizeof data;
    bool ok = win::RegQueryValueExW(key_, name, &type, reinterpret_cast<uint8_t*>(&data), &size) ==
                  win::ERROR_SUCCESS &&
              type == win::REG_DWORD && size == sizeof data;
    Close();
    if (!ok || value == nullptr) return 0;
    *value = data;
    return 1;
}

int CRegistryKey::ReadBinary(const char16_t* name, void* buffer, uint32_t size) {
    if (!Open()) return 0;
    uint32_t type = 0;
    bool ok = win::RegQueryValueExW(key_, name, &type, static_cast<uint8_t*>(buffer), &size) ==
                  win::ERROR_SUCCESS &&
              type == win::REG_BINARY;
    Close();
    return ok ? 1 : 0;
}

int CRegistryKey::ReadString(const char16_t* name, CStr* out) {
    if (!Open()) return 0;
    char16_t text[kReadStringBytes / 2 + 1] = {};
    uint32_t type = 0, size = kReadStringBytes;
    bool ok = win::RegQueryValueExW(key_, name, &type, reinterpret_cast<uint8_t*>(text), &size) ==
                  win::ERROR_SUCCESS &&
              type == win::REG_SZ;
    Close();
    if (!ok || out == nullptr) return 0;
    text[kReadStringBytes / 2] = 0;
    out->Assign(text);
    return 1;
}

int CRegistryKey::ReadValue(const char16_t* name, void* buffer, uint32_t size) {
    if (!Open()) return 0;
    uint32_t type = 0;
    bool ok = win::RegQueryValueExW(key_, name, &type, static_cast<uint8_t*>(buffer), &size) ==
              win::ERROR_SUCCESS;
    Close();
    return ok ? 1 : 0;
}

uint32_t CRegistryKey::GetValueSize(const char16_t* name) {
    uint32_t size = 0;
    if (win::RegQueryValueExW(key_, name, nullptr, nullptr, &size) != win::ERROR_SUCCESS) return 0;
    return size;
}

int CRegistryKey::WriteDword(const char16_t* name, uint32_t value) {
    if (!Create()) return 0;
    bool ok =
        win::RegSetValueExW(key_, name, win::REG_DWORD, reinterpret_cast<const uint8_t*>(&value),
                            sizeof value) == win::ERROR_SUCCESS;
    Close();
    return ok ? 1 : 0;
}

int CRegistryKey::WriteValue(const char16_t* name, const void* data, uint32_t type) {
    if (data == nullptr) return 0;
    uint32_t size = 0;
    const auto* text = static_cast<const char16_t*>(data);
    switch (type) {
        case win::REG_SZ:
        case win::REG_EXPAND_SZ:
            size = static_cast<uint32_t>(2 * qtz::Length(text) + 2);
            break;
        case win::REG_MULTI_SZ: {
            const char16_t* p = text;
            while (*p != 0) {
                size_t n = qtz::Length(p);
                size += static_cast<uint32_t>(2 * n + 2);
                p += n + 1;
            }
            size += 2;
            break;
        }
        case win::REG_DWORD:
            size = 4;
            break;
        default:
            return 0;
    }
    if (!Create()) return 0;
    bool ok = win::RegSetValueExW(key_, name, type, static_cast<const uint8_t*>(data), size) ==
              win::ERROR_SUCCESS;
    Close();
    return ok ? 1 : 0;
}

int CRegistryKey::DeleteValue(const char16_t* name) {
    if (!Open()) return 0;
    bool ok = win::RegDeleteValueW(key_, name) == win::ERROR_SUCCESS;
    Close();
    return ok ? 1 : 0;
}

int CRegistryKey::DeleteTree() {
    return DeleteTreeOnce(true);
}

int CRegistryKey::DeleteTreeOnce(bool mayGrant) {
    if (!Exists()) return 1;
    return DeleteKeyRecursiveOnce(root_, subKey_.GetString(), mayGrant);
}

int CRegistryKey::DeleteKeyRecursive(win::RegKey root, const char16_t* subKey) {
    return DeleteKeyRecursiveOnce(root, subKey, true);
}

int CRegistryKey::DeleteKeyRecursiveOnce(win::RegKey root, const char16_t* subKey, bool mayGrant) {
    CRegistryKey key(root, machine_.GetString(), subKey);
    if (!key.Open()) return 0;
    for (;;) {
        char16_t name[261] = {};
        uint32_t chars = 261;
        uint32_t e = win::RegEnumKeyExW(key.key_, 0, name, &chars);
        if (e == win::ERROR_NO_MORE_ITEMS) break;
        if (e != win::ERROR_SUCCESS) return 0;
        std::u16string childPath = std::u16string(subKey) + u"\\" + name;
        CRegistryKey child(root, machine_.GetString(), childPath.c_str());
        child.DeleteTreeOnce(mayGrant);
        // A child that is still there ends the deletion.
        if (child.Exists()) return 0;
    }
    uint32_t e = win::RegDeleteKeyW(key.connected_, subKey);
    if (e == win::ERROR_SUCCESS) return 1;
    key.Close();
    if (e != win::ERROR_ACCESS_DENIED || !mayGrant) return 0;
    GrantDeleteAccess(root, subKey);
    // One more try, on the local machine; a second refusal is the answer.
    CRegistryKey again(root, subKey);
    return again.DeleteTreeOnce(false);
}

int CRegistryKey::GrantDeleteAccess(win::RegKey root, const char16_t* subKey) {
    std::string machine = qtz::ToAnsi(machine_.Text());
    win::RegKey connected{};
    if (win::RegConnectRegistry(machine.empty() ? nullptr : machine.c_str(), root, &connected) !=
        win::ERROR_SUCCESS)
        return 0;
    win::RegKey key{};
    uint32_t e = win::RegOpenKeyExW(connected, subKey, 0, win::KEY_WRITE_DAC | win::KEY_READ, &key);
    // Keys of this registry carry no access lists: a key that opens for changing its access
    // list already grants the administrators everything.
    if (e == win::ERROR_SUCCESS) win::RegCloseKey(key);
    win::RegCloseKey(connected);
    return e == win::ERROR_SUCCESS ? 1 : 0;
}

CServiceDatabase::CServiceDatabase(const char16_t* machine) : machine_(machine) {}

CServiceDatabase::~CServiceDatabase() {
    Close();
}

int CServiceDatabase::Open() {
    if (!manager_) {
        manager_ = win::OpenSCManagerW(machine_.IsEmpty() ? nullptr : machine_.GetString(), nullptr,
                                       win::SC_MANAGER_ALL_ACCESS);
        lastError_ = win::GetLastError();
    }
    return manager_ ? 1 : 0;
}

int CServiceDatabase::Close() {
    Unlock();
    if (manager_) {
        bool closed = win::CloseServiceHandle(manager_);
        lastError_ = win::GetLastError();
        if (closed) manager_ = {};
    }
    return 1;
}

int CServiceDatabase::Lock() {
    if (!manager_) return 0;
    lock_ = win::LockServiceDatabase(manager_);
    lastError_ = win::GetLastError();
    for (int retry = 0;
         !lock_ && lastError_ == win::ERROR_SERVICE_DATABASE_LOCKED && retry < kLockRetries;
         ++retry) {
        win::Sleep(1000);
        lock_ = win::LockServiceDatabase(manager_);
        lastError_ = win::GetLastError();
    }
    return lock_ ? 1 : 0;
}

int CServiceDatabase::Unlock() {
    if (!lock_) return 0;
    bool ok = win::UnlockServiceDatabase(lock_);
    lastError_ = win::GetLastError();
    if (ok) lock_ = {};
    return ok ? 1 : 0;
}

int WaitForServiceDatabaseUnlock() {
    for (int check = 0; check < kUnlockChecks; ++check) {
        win::ScHandle manager =
            win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_QUERY_LOCK_STATUS);
        if (!manager) return 1;
        uint32_t needed = 0;
        std::vector<uint8_t> buffer(sizeof(win::ServiceLockStatus) + 12, 0);
        bool ok = false;
        for (;;) {
            std::fill(buffer.begin(), buffer.end(), 0);
            ok = win::QueryServiceLockStatus(
                manager, reinterpret_cast<win::ServiceLockStatus*>(buffer.data()),
                static_cast<uint32_t>(buffer.size()), &needed);
            if (ok || win::GetLastError() != win::ERROR_INSUFFICIENT_BUFFER) break;
            buffer.assign(needed + 12, 0);
        }
        win::CloseServiceHandle(manager);
        if (!ok) return 1;
        win::ServiceLockStatus status;
        std::memcpy(&status, buffer.data(), sizeof status);
        if (status.isLocked == 0) return 0;
        win::Sleep(5000);
    }
    return 1;
}
