#include "platform/win/netdriver.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/process_identity.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/registry.h"

namespace win {

namespace {

constexpr const char* kStateFile = "netdriver.json";
constexpr const char* kLockName = "netdriver.lock";
constexpr const char* kLanClass = "{ad498944-762f-11d0-8dcb-00c04fc3358c}";
constexpr const char* kNetworkKey =
    "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kDeviceClassesKey = "System\\CurrentControlSet\\Control\\DeviceClasses";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The network adapters that have a network driver.
std::vector<PnpDevice> NetworkAdapters() {
    std::vector<PnpDevice> out;
    for (PnpDevice& d : PnpDevices())
        if (!d.netCfgInstanceId.empty()) out.push_back(std::move(d));
    return out;
}

bool FindAdapter(const std::string& id, PnpDevice* found) {
    for (PnpDevice& d : NetworkAdapters()) {
        if (Lower(d.netCfgInstanceId) == Lower(id)) {
            if (found != nullptr) *found = std::move(d);
            return true;
        }
    }
    return false;
}

nlohmann::json ReadStates() {
    std::string text;
    if (plat::ReadRegularFile(plat::RootFile(kStateFile), &text) != plat::FileRead::kRead)
        return nlohmann::json::object();
    nlohmann::json j = plat::ParseJson(text);
    return j.is_object() ? j : nlohmann::json::object();
}

NetDriverState FromJson(const nlohmann::json& j) {
    NetDriverState s;
    if (!j.is_object()) return s;
    s.running = j.value("running", true);
    s.stops = j.value("stops", 0u);
    s.starts = j.value("starts", 0u);
    s.lastPath = j.value("last_path", std::string());
    if (auto f = j.find("faults"); f != j.end() && f->is_object()) {
        s.faults.deviceMissing = f->value("device_missing", false);
        s.faults.refuseQuery = f->value("refuse_query", false);
        s.faults.noPrivateDevice = f->value("no_private_device", false);
        s.faults.refusePrivate = f->value("refuse_private", false);
        s.faults.refuseWmi = f->value("refuse_wmi", false);
    }
    return s;
}

nlohmann::json ToJson(const NetDriverState& s) {
    return {{"running", s.running},
            {"stops", s.stops},
            {"starts", s.starts},
            {"last_path", s.lastPath},
            {"faults",
             {{"device_missing", s.faults.deviceMissing},
              {"refuse_query", s.faults.refuseQuery},
              {"no_private_device", s.faults.noPrivateDevice},
              {"refuse_private", s.faults.refusePrivate},
              {"refuse_wmi", s.faults.refuseWmi}}}};
}

// A stop request lasts as long as the process that asked for it: a program stops the driver while
// it holds the adapter and starts it again when it gives the adapter up, so the stop of one that
// ended without giving it up (killed, crashed) has lapsed, and the driver runs again. The stopper
// is kept beside the state ("stopped_by"); a stop without one (SetNetDriverRunning) stays.
constexpr const char* kStoppedBy = "stopped_by";

bool StopLapsed(const nlohmann::json& entry) {
    if (!entry.is_object() || entry.value("running", true)) return false;
    plat::ProcessIdentity stopper;
    return entry.contains(kStoppedBy) && plat::ProcessFromJson(entry[kStoppedBy], &stopper) &&
           !plat::ProcessRuns(stopper);
}

// Runs fn(state, &write, &stopper) on the state of one adapter under the root's lock and writes
// it back when fn says so (or when a stop lapsed). `stopper` is the process that stopped the
// driver (null when none did); it is kept with the state while the driver stays stopped.
template <typename Fn>
bool WithState(const std::string& id, Fn&& fn) {
    if (!FindAdapter(id, nullptr)) return false;
    std::string key = Lower(id);
    bool ok = false;
    bool locked = plat::WithRootLock(kLockName, [&] {
        nlohmann::json states = ReadStates();
        nlohmann::json entry = states.value(key, nlohmann::json());
        const bool lapsed = StopLapsed(entry);
        NetDriverState state = FromJson(entry);
        if (lapsed) state.running = true;
        nlohmann::json stopper = !lapsed && entry.is_object() && entry.contains(kStoppedBy)
                                     ? entry[kStoppedBy]
                                     : nlohmann::json();
        bool write = lapsed;
        ok = fn(state, &write, &stopper);
        if (write) {
            nlohmann::json written = ToJson(state);
            if (!state.running && !stopper.is_null()) written[kStoppedBy] = stopper;
            states[key] = written;
            plat::WriteFileAtomically(plat::RootFile(kStateFile), states.dump(2));
        }
    });
    return locked && ok;
}

// A device of a network driver, as CreateFile opened it.
class NetDriverDevice : public HandleObject {
  public:
    NetDriverDevice(std::string id, bool privateDevice)
        : id_(std::move(id)), private_(privateDevice) {}
    const std::string& id() const { return id_; }
    bool isPrivate() const { return private_; }
    bool DeviceControl(uint32_t code, void* inBuffer, uint32_t inSize, void* outBuffer,
                       uint32_t outSize, uint32_t* bytesReturned) override;

  private:
    std::string id_;
    bool private_;
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// The interface id an interface device name stands for; empty when none.
std::string IdOfDeviceName(const std::string& name, bool* privateDevice) {
    *privateDevice = false;
    if (StartsWithNoCase(name, kNetDriverPrivatePrefix)) {
        *privateDevice = true;
        return name.substr(std::strlen(kNetDriverPrivatePrefix));
    }
    if (!name.empty() && name[0] == '{') return name;
    // A device-interface path ("PCI#...#{ad498944-...}", optionally "\<reference>").
    std::string base = name.substr(0, name.find_first_of("\\/"));
    for (const PnpDevice& d : NetworkAdapters())
        if (d.deviceInterfacePath.size() > 4 &&
            Lower(d.deviceInterfacePath.substr(4)) == Lower(base))
            return d.netCfgInstanceId;
    return {};
}

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace

bool GetNetDriverState(const std::string& id, NetDriverState* state) {
    return WithState(id, [&](NetDriverState& s, bool*, nlohmann::json*) {
        if (state != nullptr) *state = s;
        return true;
    });
}

bool SetNetDriverFaults(const std::string& id, const NetDriverFaults& faults) {
    return WithState(id, [&](NetDriverState& s, bool* write, nlohmann::json*) {
        s.faults = faults;
        *write = true;
        return true;
    });
}

bool SetNetDriverRunning(const std::string& id, bool running) {
    return WithState(id, [&](NetDriverState& s, bool* write, nlohmann::json* stopper) {
        s.running = running;
        *stopper = nlohmann::json();
        *write = true;
        return true;
    });
}

std::string NetDriverForInstanceName(const std::string& instanceName) {
    for (const PnpDevice& d : NetworkAdapters()) {
        const std::string& name = d.friendlyName.empty() ? d.description : d.friendlyName;
        if (name == instanceName) return d.netCfgInstanceId;
    }
    return {};
}

bool RegisterNetworkBindings() {
    RegistryEdit edit(HKEY_LOCAL_MACHINE);
    detail::AddNetworkBindings(edit, NetworkAdapters());
    return edit.Commit() == ERROR_SUCCESS;
}

namespace detail {

void AddNetworkBindings(RegistryEdit& edit, const std::vector<PnpDevice>& devices) {
    unsigned connection = 0;
    for (const PnpDevice& d : devices) {
        if (d.netCfgInstanceId.empty()) continue;
        std::string instance = d.instanceId.substr(4);  // below "PCI\"
        std::string modified = instance;
        if (size_t slash = modified.find('\\'); slash != std::string::npos) modified[slash] = '#';
        std::string key = std::string(kDeviceClassesKey) + "\\" + kLanClass + "\\##?#PCI#" +
                          modified + "#" + kLanClass + "\\#" + d.netCfgInstanceId;
        std::string link = "\\\\?\\" + d.deviceInterfacePath.substr(4) + "\\" + d.netCfgInstanceId;
        edit.SetValue(key, "SymbolicLink", RegData::String(link));
        ++connection;
        std::string name = connection == 1 ? "Ethernet" : "Ethernet " + std::to_string(connection);
        edit.SetValue(std::string(kNetworkKey) + "\\" + d.netCfgInstanceId + "\\Connection", "Name",
                      RegData::String(name));
    }
}

bool IsNetDriverDeviceName(const std::string& name) {
    return StartsWithNoCase(name, kNetDriverPrivatePrefix) || (!name.empty() && name[0] == '{') ||
           StartsWithNoCase(name, "PCI#");
}

Handle OpenNetDriverDevice(const std::string& name) {
    bool privateDevice = false;
    std::string id = IdOfDeviceName(name, &privateDevice);
    NetDriverState state;
    if (id.empty() || !GetNetDriverState(id, &state) ||
        (!privateDevice && state.faults.deviceMissing) ||
        (privateDevice && state.faults.noPrivateDevice)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Handle h = NewHandle(std::make_shared<NetDriverDevice>(id, privateDevice));
    if (h == NULL_HANDLE) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool NetDriverRequest(const std::string& id, bool stop, const char* path) {
    return WithState(id, [&](NetDriverState& s, bool* write, nlohmann::json* stopper) {
        bool refused = (std::strcmp(path, "query") == 0 && s.faults.refuseQuery) ||
                       (std::strcmp(path, "private") == 0 && s.faults.refusePrivate) ||
                       (std::strcmp(path, "wmi") == 0 && s.faults.refuseWmi);
        if (refused) return false;
        s.running = !stop;
        *stopper = stop ? plat::ProcessJson(plat::ThisProcess()) : nlohmann::json();
        ++(stop ? s.stops : s.starts);
        s.lastPath = path;
        *write = true;
        return true;
    });
}

}  // namespace detail

bool NetDriverDevice::DeviceControl(uint32_t code, void* inBuffer, uint32_t inSize, void* outBuffer,
                                    uint32_t outSize, uint32_t* bytesReturned) {
    const NetDriverDevice* d = this;
    if (bytesReturned != nullptr) *bytesReturned = 0;
    NetDriverState state;
    if (!GetNetDriverState(d->id(), &state)) return Fail(ERROR_GEN_FAILURE);

    uint32_t oid = 0;
    uint32_t answer = 0;
    const char* path = nullptr;
    if (!d->isPrivate() && code == IOCTL_NDIS_QUERY_GLOBAL_STATS) {
        if (inBuffer == nullptr || inSize < 4 || outBuffer == nullptr || outSize < 4)
            return Fail(ERROR_INVALID_PARAMETER);
        std::memcpy(&oid, inBuffer, 4);
        if (oid == OID_NETDRIVER_PRIVATE_DEVICE) {
            if (state.faults.noPrivateDevice) return Fail(ERROR_NOT_SUPPORTED);
            std::string name = kNetDriverPrivatePrefix + d->id();
            if (outSize < name.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(outBuffer, name.c_str(), name.size() + 1);
            if (bytesReturned != nullptr) *bytesReturned = static_cast<uint32_t>(name.size() + 1);
            return true;
        }
        if (state.faults.refuseQuery) return Fail(ERROR_NOT_SUPPORTED);
        path = "query";
    } else if (d->isPrivate() && code == IOCTL_NETDRIVER_PRIVATE_REQUEST) {
        if (inBuffer == nullptr || inSize < 16 || outBuffer == nullptr || outSize < 16)
            return Fail(ERROR_INVALID_PARAMETER);
        std::memcpy(&oid, inBuffer, 4);
        if (state.faults.refusePrivate) return Fail(ERROR_NOT_SUPPORTED);
        path = "private";
    } else {
        return Fail(ERROR_INVALID_FUNCTION);
    }

    switch (oid) {
        case OID_NETDRIVER_STOP:
        case OID_NETDRIVER_START:
            if (!detail::NetDriverRequest(d->id(), oid == OID_NETDRIVER_STOP, path))
                return Fail(ERROR_NOT_SUPPORTED);
            break;
        case OID_GEN_MEDIA_CONNECT_STATUS:
            answer = 0;  // connected
            break;
        default:
            return Fail(ERROR_NOT_SUPPORTED);
    }
    if (d->isPrivate()) {
        uint8_t block[16];
        std::memcpy(block, inBuffer, 16);
        std::memcpy(block + 12, &answer, 4);
        std::memcpy(outBuffer, block, 16);
        if (bytesReturned != nullptr) *bytesReturned = 16;
    } else {
        std::memcpy(outBuffer, &answer, 4);
        if (bytesReturned != nullptr) *bytesReturned = 4;
    }
    return true;
}

}  // namespace win
