/*
 * Makes a temporary root holding the simulated example machine, finds its test adapter, copies the
 * built driver file into place, and then lets a test alter what the library meets there: driver
 * version, settings, registry values and the service. The constructor does the setup in order and
 * keeps the first failure as text, so ok() has to be checked before the rest is used. The methods
 * that change the state return false on failure. Snapshot flattens the state into one map, so
 * comparing two of them shows what an operation left behind.
 */
#include "tests/pax/paxtestroot.h"

#include <filesystem>
#include <vector>

#include "platform/base/root.h"
#include "platform/driver/shared_state.h"
#include "platform/sim/description.h"
#include "platform/sim/roots.h"
#include "platform/win/error.h"
#include "platform/win/files.h"
#include "platform/win/fileversion.h"
#include "platform/win/registry.h"
#include "platform/win/services.h"

namespace fs = std::filesystem;

namespace paxtest {

std::string BuiltDriverFile() {
    return PAX_DRIVER_FILE;
}

Root::Root() {
    std::string error;
    if (!sim::CreateExampleRoot(path(), &error)) {
        error_ = "cannot make the example root: " + error;
        return;
    }
    std::vector<sim::FunctionSummary> functions;
    if (!sim::ListRoot(path(), &functions, &error)) {
        error_ = "cannot list the root: " + error;
        return;
    }
    for (const auto& f : functions) {
        if (f.model == "test-adapter") {
            adapterLocation_ = f.location;
            sim::PciAddress a;
            sim::ParseLocation(f.location, &a);
            adapterWord_ = sim::LocationWord(a);
            break;
        }
    }
    if (adapterLocation_.empty()) error_ = "the example machine has no test adapter";
    // ok() is already false when the adapter was not found, so the copy is skipped and that
    // earlier message is kept.
    if (ok() && !InstallBuiltDriver()) error_ = "cannot install the driver file";
}

bool Root::InstallBuiltDriver() {
    std::string target = plat::MapPath(kDriverWindowsPath);
    std::error_code ec;
    // The copy needs its target directory; if this fails, the copy below fails too and reports it.
    // The false there lets the copy replace a driver already in place, which
    // InstallDriverWithVersion relies on, since the constructor has installed one.
    fs::create_directories(fs::path(target).parent_path(), ec);
    return win::CopyFile(BuiltDriverFile().c_str(), kDriverWindowsPath, false);
}

bool Root::InstallDriverWithVersion(uint16_t major, uint16_t minor, uint16_t build,
                                    uint16_t revision) {
    // Copying afresh first gives each version record the same unaltered file to go on, whatever an
    // earlier call wrote.
    if (!InstallBuiltDriver()) return false;
    win::FileVersionRecord record;
    record.fileVersion[0] = major;
    record.fileVersion[1] = minor;
    record.fileVersion[2] = build;
    record.fileVersion[3] = revision;
    record.fileType = win::VFT_DRV;
    return win::WriteFileVersionResource(kDriverWindowsPath, record);
}

bool Root::RemoveDriver() {
    return win::DeleteFile(kDriverWindowsPath);
}

bool Root::SetAdministrator(bool administrator) {
    return plat::SetRootSetting("administrator", std::string(administrator ? "true" : "false"));
}

bool Root::SetOs(const std::string& json) {
    return plat::SetRootSetting("os", json);
}

bool Root::SetLibraryValue(const char* name, int64_t value) {
    win::RegKey key;
    // This opens the key or makes it when missing, so even a removal leaves the key itself in the
    // registry.
    if (win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Korvash\\SDK", 0,
                            win::KEY_ALL_ACCESS, &key, nullptr) != win::ERROR_SUCCESS)
        return false;
    uint32_t error;
    if (value < 0) {
        error = win::RegDeleteValue(key, name);
    } else {
        uint32_t v = static_cast<uint32_t>(value);
        error =
            win::RegSetValueEx(key, name, win::REG_DWORD, reinterpret_cast<uint8_t*>(&v), sizeof v);
    }
    win::RegCloseKey(key);
    return error == win::ERROR_SUCCESS;
}

bool Root::ServiceState(uint32_t* state) const {
    win::ScHandle manager = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_CONNECT);
    if (!manager) return false;
    win::ScHandle service = win::OpenService(manager, "PAX", win::SERVICE_QUERY_STATUS);
    bool found = false;
    if (service) {
        win::ServiceStatus status{};
        found = win::QueryServiceStatus(service, &status);
        // The caller's state is written only when the query worked, and may be null for a plain
        // test of existence.
        if (found && state) *state = status.currentState;
        win::CloseServiceHandle(service);
    }
    win::CloseServiceHandle(manager);
    return found;
}

bool Root::CreateService(bool start, const char* binaryPath) {
    win::ScHandle manager = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    win::ScHandle service = win::CreateService(
        manager, "PAX", "Pax Service ", win::SERVICE_ALL_ACCESS, win::SERVICE_KERNEL_DRIVER,
        win::SERVICE_DEMAND_START, win::SERVICE_ERROR_NORMAL, binaryPath, nullptr, nullptr, nullptr,
        nullptr, nullptr);
    bool ok = static_cast<bool>(service);
    // A failed start gives false, yet the service just created stays registered.
    if (ok && start) ok = win::StartService(service, 0, nullptr);
    if (service) win::CloseServiceHandle(service);
    win::CloseServiceHandle(manager);
    return ok;
}

std::map<std::string, std::string> Root::Snapshot() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // Names are relative to the root, so the leading-dot test below skips ".lock" and
        // ".cache/x" but keeps "sub/.x".
        std::string relative = fs::relative(it->path(), path()).string();
        // The platform's own state files and their locks are summarised below.
        if (relative.rfind(".", 0) == 0 || relative == "registry.json" ||
            relative == "services.json" || relative == "driver-state.json" ||
            relative.find(".tmp") != std::string::npos)
            continue;
        files[relative] = testsupport::ReadFile(it->path().string());
    }
    uint32_t state = 0;
    // The state goes in as its number, so a running service (4) and a stopped one (1) differ too.
    files["<service PAX>"] = ServiceState(&state) ? std::to_string(state) : "absent";
    win::RegKey key;
    // The key is looked up apart from the service, so a key that outlives its service shows as a
    // difference.
    bool keyThere =
        win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\PAX", 0,
                          win::KEY_READ, &key) == win::ERROR_SUCCESS;
    if (keyThere) win::RegCloseKey(key);
    files["<service key>"] = keyThere ? "present" : "absent";
    files["<driver users>"] = std::to_string(pdrv::detail::UserCount(path()));
    return files;
}

}  // namespace paxtest
