#include "installer/Source/DriverService.h"

#include "installer/Source/QtzText.h"
#include "platform/win/devinstall.h"
#include "platform/win/error.h"
#include "platform/win/timing.h"

namespace {

constexpr const char16_t* kServicesKey = u"System\\CurrentControlSet\\Services\\";
constexpr const char16_t* kEventLogKey = u"System\\CurrentControlSet\\Services\\EventLog\\System\\";
constexpr const char16_t* kRootEnumKey = u"System\\CurrentControlSet\\Enum\\Root\\";
constexpr uint32_t kLegacyMarkedForDeletion = 0x40008;
constexpr int kStatePolls = 600;  // 100 ms apart: a minute
constexpr uint32_t kPollMs = 100;

}  // namespace

CDriverService::CDriverService() = default;

CDriverService::CDriverService(const char16_t* name) : name_(name) {
    database_.Open();
    databaseHandle_ = database_.GetHandle();
}

CDriverService::CDriverService(const char16_t* machine, const char16_t* name) : machine_(machine) {
    database_.SetMachine(machine);
    if (database_.Open()) {
        name_.Assign(name);
        databaseHandle_ = database_.GetHandle();
    }
}

CDriverService::~CDriverService() {
    Close();
}

std::u16string CDriverService::Upper() const {
    CStr upper(name_);
    upper.MakeUpper();
    return upper.Text();
}

const char16_t* CDriverService::Machine() const {
    return machine_.GetString();
}

int CDriverService::KeyExists(const std::u16string& path) {
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), path.c_str());
    key.SetAccess(win::KEY_READ);
    return key.Exists();
}

int CDriverService::Open() {
    if (service_) return 1;
    if (!database_.Open()) return 0;
    databaseHandle_ = database_.GetHandle();
    if (!databaseHandle_ || name_.IsEmpty()) return 0;
    service_ = win::OpenServiceW(databaseHandle_, name_.GetString(), win::SERVICE_ALL_ACCESS);
    return service_ ? 1 : 0;
}

int CDriverService::Close() {
    if (service_) {
        win::CloseServiceHandle(service_);
        service_ = {};
    }
    database_.Close();
    databaseHandle_ = {};
    return 1;
}

int CDriverService::Create(const char16_t* displayName, const char16_t* binaryPath,
                           uint32_t serviceType, uint32_t startType, const char16_t* loadOrderGroup,
                           const char16_t* dependencies) {
    if (!database_.Open() || name_.IsEmpty()) return 0;
    databaseHandle_ = database_.GetHandle();
    database_.Lock();
    win::ScHandle created = win::CreateServiceW(
        databaseHandle_, name_.GetString(), displayName, win::SERVICE_ALL_ACCESS, serviceType,
        startType, win::SERVICE_ERROR_NORMAL, binaryPath, loadOrderGroup, nullptr, dependencies,
        nullptr, nullptr);
    database_.Unlock();
    if (!created) return 0;
    service_ = created;
    Close();
    return 1;
}

int CDriverService::Delete(int force) {
    // A running service is only disabled unless the deletion is forced.
    if (force == 0 && IsRunning()) return Disable();
    int result = 1;
    if (Open()) {
        result = win::DeleteService(service_) ? 1 : 0;
        Close();
    } else {
        Close();
    }
    std::u16string eventLog = std::u16string(kEventLogKey) + name_.Text();
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), eventLog.c_str());
    key.DeleteTree();
    return result;
}

int CDriverService::Start() {
    if (IsRunning()) return 1;
    if (!Open()) {
        Close();
        return 0;
    }
    int result = win::StartServiceW(service_, 0, nullptr) ? 1 : 0;
    if (result) {
        for (int poll = 0; poll < kStatePolls; ++poll) {
            win::ServiceStatus status{};
            if (win::QueryServiceStatus(service_, &status) &&
                status.currentState == win::SERVICE_RUNNING)
                break;
            win::Sleep(kPollMs);
        }
    }
    Close();
    return result;
}

int CDriverService::Stop() {
    if (!Open()) {
        Close();
        return 0;
    }
    win::ServiceStatus status{};
    int result = win::ControlService(service_, win::SERVICE_CONTROL_STOP, &status) ? 1 : 0;
    if (result) {
        // The wait for the stopped state is bounded like the start's, and ends when the status
        // can no longer be asked (a service marked for deletion goes with its stop).
        for (int poll = 0; poll < kStatePolls; ++poll) {
            if (!win::QueryServiceStatus(service_, &status) ||
                status.currentState == win::SERVICE_STOPPED)
                break;
            win::Sleep(kPollMs);
        }
    }
    Close();
    return result;
}

int CDriverService::Control(uint32_t code, win::ServiceStatus* status) {
    if (!Open()) {
        Close();
        return 0;
    }
    win::ServiceStatus local{};
    int result = win::ControlService(service_, code, status != nullptr ? status : &local) ? 1 : 0;
    Close();
    return result;
}

int CDriverService::IsRunning() {
    if (!Open()) {
        Close();
        return 0;
    }
    win::ServiceStatus status{};
    bool ok = win::QueryServiceStatus(service_, &status);
    Close();
    return ok && status.currentState != win::SERVICE_STOPPED ? 1 : 0;
}

int CDriverService::Exists() {
    if (!Open()) {
        Close();
        return 0;
    }
    Close();
    return KeyExists(std::u16string(kServicesKey) + name_.Text());
}

int CDriverService::LegacyKeyExists() {
    return KeyExists(std::u16string(kRootEnumKey) + u"LEGACY_" + Upper());
}

int CDriverService::LegacyInstanceExists() {
    return KeyExists(std::u16string(kRootEnumKey) + u"LEGACY_" + Upper() + u"\\0000");
}

int CDriverService::RootInstanceExists() {
    return KeyExists(std::u16string(kRootEnumKey) + Upper() + u"\\0000");
}

int CDriverService::HasEnumInstances() {
    std::u16string path = std::u16string(kServicesKey) + Upper() + u"\\Enum";
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), path.c_str());
    key.SetAccess(win::KEY_READ);
    uint32_t count = 0;
    return key.Exists() && key.ReadDword(u"Count", &count) && count != 0 ? 1 : 0;
}

int CDriverService::SetStartType(uint32_t startType) {
    if (!Exists()) return 0;
    std::u16string path = std::u16string(kServicesKey) + name_.Text();
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), path.c_str());
    key.DeleteValue(u"DeleteFlag");
    return key.WriteDword(u"Start", startType);
}

int CDriverService::Disable() {
    if (!Exists()) return 0;
    std::u16string path = std::u16string(kServicesKey) + name_.Text();
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), path.c_str());
    return key.WriteDword(u"Start", win::SERVICE_DISABLED);
}

int CDriverService::IsDisabled() {
    if (!Exists()) return 0;
    std::u16string path = std::u16string(kServicesKey) + name_.Text();
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), path.c_str());
    uint32_t start = 0;
    return key.ReadDword(u"Start", &start) && start == win::SERVICE_DISABLED ? 1 : 0;
}

int CDriverService::IsMarkedForDeletion() {
    if (Exists()) {
        if (name_.IsEmpty()) return 0;
        std::u16string path = std::u16string(kServicesKey) + name_.Text();
        CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), path.c_str());
        uint32_t flag = 0;
        if (key.ReadDword(u"DeleteFlag", &flag) && flag == 1) return 1;
    }
    std::u16string legacy = std::u16string(kRootEnumKey) + u"LEGACY_" + name_.Text() + u"\\0000";
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, Machine(), legacy.c_str());
    key.SetAccess(win::KEY_READ);
    uint32_t status = 0;
    return key.ReadDword(u"StatusFlags", &status) && status == kLegacyMarkedForDeletion ? 1 : 0;
}

int CDriverService::RemoveLegacyDevice(const char16_t* className) {
    if (name_.IsEmpty() || className == nullptr || *className == 0) return 0;
    win::Guid guids[5];
    uint32_t count = 0;
    if (!win::SetupDiClassGuidsFromNameW(className, guids, 5, &count) || count == 0) return 0;
    win::DevInfoList list = win::SetupDiCreateDeviceInfoList(&guids[0], nullptr);
    if (list == win::INVALID_DEVINFO_LIST) return 0;
    std::u16string id = u"Root\\LEGACY_" + name_.Text() + u"\\0000";
    win::SpDevInfoData data;
    int result = 0;
    if (win::SetupDiOpenDeviceInfoW(list, id.c_str(), nullptr, win::DIOD_INHERIT_CLASSDRVS, &data))
        result = win::SetupDiRemoveDevice(list, &data) ? 1 : 0;
    win::SetupDiDestroyDeviceInfoList(list);
    return result;
}
