#include "platform/win/pnpdevices.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "platform/base/json_text.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/sim/kept_description.h"
#include "platform/win/netdriver.h"
#include "platform/win/registry.h"

namespace win {

namespace {

constexpr const char* kEnumPci = "System\\CurrentControlSet\\Enum\\PCI";
constexpr const char* kClassRoot = "System\\CurrentControlSet\\Control\\Class";
constexpr const char* kResourceMapKey = "Hardware\\Resourcemap\\PnP Manager";
constexpr const char* kResourceMapValues = "Hardware\\Resourcemap\\PnP Manager\\PnpManager";
// Where the digest of the machine.json that the registry part was generated from is kept.
constexpr const char* kDigestKey = "Hardware\\Description\\Simulation";
constexpr const char* kDigestValue = "PnpDigest";
// Changes whenever the generated content changes shape, so older registries are rewritten.
constexpr uint64_t kGeneratorVersion = 2;  // 2: network bindings with the device keys

constexpr const char* kNetClassGuid = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr const char* kSystemClassGuid = "{4d36e97d-e325-11ce-bfc1-08002be10318}";
constexpr const char* kDisplayClassGuid = "{4d36e968-e325-11ce-bfc1-08002be10318}";

constexpr uint16_t kMakerVendorId = 0x7A5C;

// The interrupt controller puts line n at vector 0x30 + n.
constexpr uint32_t kTranslatedVectorBase = 0x30;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

uint64_t Digest(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h ^ kGeneratorVersion;
}

std::vector<CmPartialResource> RawResources(const sim::FunctionDesc& f) {
    std::vector<CmPartialResource> out;
    std::vector<sim::BarDesc> bars = f.bars;
    std::sort(bars.begin(), bars.end(),
              [](const sim::BarDesc& a, const sim::BarDesc& b) { return a.index < b.index; });
    for (const sim::BarDesc& bar : bars) {
        CmPartialResource r;
        if (bar.kind == sim::BarKind::kIo) {
            r.type = CmResourceTypePort;
            r.flags = 0x1;  // I/O port
        } else {
            r.type = CmResourceTypeMemory;
            r.flags = bar.prefetchable ? 0x4 : 0x0;
        }
        r.start = bar.address;
        r.length = static_cast<uint32_t>(bar.size);
        out.push_back(r);
    }
    if (f.interruptPin != 0 && f.interruptLine != 0xFF) {
        CmPartialResource r;
        r.type = CmResourceTypeInterrupt;
        r.shareDisposition = 3;  // shared
        r.level = f.interruptLine;
        r.vector = f.interruptLine;
        r.affinity = 0xFFFFFFFFu;
        out.push_back(r);
    }
    CmPartialResource priv;
    priv.type = CmResourceTypeDevicePrivate;
    priv.data[0] = 1;
    out.push_back(priv);
    return out;
}

std::vector<CmPartialResource> Translated(std::vector<CmPartialResource> raw) {
    for (CmPartialResource& r : raw) {
        if (r.type != CmResourceTypeInterrupt) continue;
        r.vector = kTranslatedVectorBase + r.level;
        r.affinity = 0x1;
    }
    return raw;
}

std::string ClassId(const char* prefix, uint32_t classCode, bool full) {
    return full ? Format("%sCC_%06X", prefix, classCode)
                : Format("%sCC_%04X", prefix, classCode >> 8);
}

// What stat tells of a file: the same signature is the same file, unchanged (the simulated
// machine keeps its loaded machine.json by the same rule).
struct FileSignature {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool operator==(const FileSignature&) const = default;
};

FileSignature SignatureOf(const std::string& path) {
    FileSignature f;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtimeSec = st.st_mtim.tv_sec;
    f.mtimeNsec = st.st_mtim.tv_nsec;
    return f;
}

struct State {
    std::mutex mutex;
    bool valid = false;
    std::string root;
    uint64_t digest = 0;
    // machine.json as it was when the digest was taken: while it is the same file, unchanged,
    // the registry part is known to be in line without reading the description again (every
    // registry open asks, so reading it each time made a pass grow with the square of the
    // machine's functions).
    FileSignature machineFile;
    std::vector<PnpDevice> devices;
};

State& TheState() {
    static State* state = new State;  // never destroyed: the registry may be used at exit
    return *state;
}

thread_local bool g_inRefresh = false;

struct RefreshGuard {
    RefreshGuard() { g_inRefresh = true; }
    ~RefreshGuard() { g_inRefresh = false; }
};

bool ReadWholeFile(const std::string& path, std::string* out) {
    return plat::ReadRegularFile(path, out) == plat::FileRead::kRead;
}

std::string StoredDigest() {
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDigestKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char text[64] = {};
    uint32_t size = sizeof text - 1;
    uint32_t type = 0;
    uint32_t e = RegQueryValueEx(key, kDigestValue, &type, reinterpret_cast<uint8_t*>(text), &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS || type != REG_SZ) return {};
    return text;
}

uint32_t WriteRegistry(const std::vector<PnpDevice>& devices, const std::string& digest) {
    RegistryEdit edit(HKEY_LOCAL_MACHINE);
    edit.DeleteTree(kEnumPci);
    edit.DeleteTree(kResourceMapKey);
    edit.CreateKey(kEnumPci);
    edit.CreateKey(kResourceMapValues);
    for (const PnpDevice& d : devices) {
        std::string key = std::string(kEnumPci) + "\\" + d.instanceId.substr(4);
        std::vector<uint8_t> raw = BuildResourceList(d.address.bus, d.rawResources);
        edit.SetValue(key, "DeviceDesc", RegData::String(d.description));
        if (d.hasLocationInformation)
            edit.SetValue(key, "LocationInformation", RegData::String(d.locationInformation));
        edit.SetValue(key, "HardwareID", RegData::MultiString(d.hardwareIds));
        edit.SetValue(key, "CompatibleIDs", RegData::MultiString(d.compatibleIds));
        edit.SetValue(key, "Class", RegData::String(d.className));
        edit.SetValue(key, "ClassGUID", RegData::String(d.classGuid));
        edit.SetValue(key, "Mfg",
                      RegData::String(d.hardwareIds[0].compare(0, 12, "PCI\\VEN_7A5C") == 0
                                          ? "Korvash"
                                          : "(Standard system devices)"));
        if (!d.friendlyName.empty())
            edit.SetValue(key, "FriendlyName", RegData::String(d.friendlyName));
        edit.CreateKey(key + "\\LogConf");
        if (d.hasResourceLists)
            edit.SetValue(key + "\\LogConf", "BootConfig", RegData::Binary(raw, REG_RESOURCE_LIST));
        edit.CreateKey(key + "\\Device Parameters");
        if (!d.driverStarted) continue;
        edit.SetValue(key, "Driver", RegData::String(d.driverKey));
        edit.CreateKey(key + "\\Control");
        if (d.hasResourceLists)
            edit.SetValue(key + "\\Control", "AllocConfig",
                          RegData::Binary(raw, REG_RESOURCE_LIST));
        std::string driverKey = std::string(kClassRoot) + "\\" + d.driverKey;
        edit.SetValue(driverKey, "DriverDesc", RegData::String(d.description));
        std::string matching = d.hardwareIds[1];
        for (char& c : matching)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        edit.SetValue(driverKey, "MatchingDeviceId", RegData::String(matching));
        if (!d.netCfgInstanceId.empty())
            edit.SetValue(driverKey, "NetCfgInstanceId", RegData::String(d.netCfgInstanceId));
        if (!d.hasResourceLists) continue;
        edit.SetValue(kResourceMapValues, d.resourceMapName + ".Raw",
                      RegData::Binary(raw, REG_RESOURCE_LIST));
        edit.SetValue(kResourceMapValues, d.resourceMapName + ".Translated",
                      RegData::Binary(BuildResourceList(d.address.bus, d.translatedResources),
                                      REG_RESOURCE_LIST));
    }
    // The network stack's keys of the adapters follow the devices in the same write: a pass
    // killed between two writes would leave device keys whose digest says they are complete.
    detail::AddNetworkBindings(edit, devices);
    edit.SetValue(kDigestKey, kDigestValue, RegData::String(digest));
    return edit.Commit();
}

// Brings the registry in line with machine.json; the state's mutex is held.
void RefreshLocked(State& s) {
    std::string root = plat::RootDir();
    if (root.empty()) return;
    std::string path = plat::RootFile("machine.json");
    FileSignature signature = SignatureOf(path);
    if (s.valid && s.root == root && signature.exists && s.machineFile == signature) return;
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        s.valid = false;  // no machine: no devices, and the registry is left alone
        return;
    }
    uint64_t digest = Digest(text);
    if (s.valid && s.root == root && s.digest == digest) {
        s.machineFile = signature;
        return;
    }

    std::vector<PnpDevice> devices;
    nlohmann::json json = plat::ParseJson(text, sim::kMaxDescriptionDepth);
    sim::Description description;
    std::string error;
    // A description the machine refuses (one of its memory files is missing or misplaced, say)
    // describes no devices for now; the registry keeps what it has until one is accepted, so
    // that mending the files brings the devices back.
    if (json.is_discarded() || !sim::ParseDescription(json, root, &description, &error)) {
        s.valid = false;
        return;
    }
    devices = PnpDevicesOf(description);
    // The simulated machine of this process reads the same file next, when the pass opens the
    // driver: it takes this parse instead of making its own.
    sim::KeepParsedDescription(path, std::move(text), std::move(description));

    std::string digestText = Format("%016llx", static_cast<unsigned long long>(digest));
    if (StoredDigest() != digestText && WriteRegistry(devices, digestText) != ERROR_SUCCESS)
        return;  // tried again next open
    s.valid = true;
    s.root = root;
    s.digest = digest;
    s.machineFile = signature;
    s.devices = std::move(devices);
}

}  // namespace

std::vector<uint8_t> BuildResourceList(uint32_t busNumber,
                                       const std::vector<CmPartialResource>& partials) {
    std::vector<uint8_t> b;
    Put32(b, 1);  // one full descriptor
    Put32(b, PCIBus);
    Put32(b, busNumber);
    Put16(b, 1);  // version
    Put16(b, 1);  // revision
    Put32(b, static_cast<uint32_t>(partials.size()));
    for (const CmPartialResource& r : partials) {
        b.push_back(r.type);
        b.push_back(r.shareDisposition);
        Put16(b, r.flags);
        switch (r.type) {
            case CmResourceTypePort:
            case CmResourceTypeMemory:
                Put64(b, r.start);
                Put32(b, r.length);
                break;
            case CmResourceTypeInterrupt:
                Put32(b, r.level);
                Put32(b, r.vector);
                Put32(b, r.affinity);
                break;
            default:
                for (uint32_t d : r.data) Put32(b, d);
                break;
        }
    }
    return b;
}

std::vector<PnpDevice> PnpDevicesOf(const sim::Description& description) {
    std::vector<PnpDevice> out;
    std::map<std::string, unsigned> classCounts;
    std::map<std::string, unsigned> descriptionCounts;
    unsigned started = 0;
    for (const sim::FunctionDesc& f : description.functions) {
        PnpDevice d;
        d.devInst = static_cast<uint32_t>(out.size() + 1);
        d.address = f.address;
        d.instanceId = "PCI\\" + sim::InstanceId(f);

        const nlohmann::json* windows = nullptr;
        if (f.entry.is_object()) {
            auto it = f.entry.find("windows");
            if (it != f.entry.end() && it->is_object()) windows = &*it;
        }
        if (f.address.segment != 0)
            d.locationInformation =
                Format("PCI segment %u, bus %u, device %u, function %u", f.address.segment,
                       f.address.bus, f.address.device, f.address.function);
        else
            d.locationInformation = Format("PCI bus %u, device %u, function %u", f.address.bus,
                                           f.address.device, f.address.function);
        if (windows != nullptr) {
            auto it = windows->find("location_information");
            if (it != windows->end() && it->is_boolean())
                d.hasLocationInformation = it->get<bool>();
            if (it != windows->end() && it->is_string())
                d.locationInformation = it->get<std::string>();
            auto drv = windows->find("driver");
            if (drv != windows->end() && drv->is_boolean()) d.driverStarted = drv->get<bool>();
            auto res = windows->find("resources");
            if (res != windows->end() && res->is_boolean()) d.hasResourceLists = res->get<bool>();
        }

        std::string ven = Format("PCI\\VEN_%04X", f.vendor);
        std::string venDev = Format("PCI\\VEN_%04X&DEV_%04X", f.vendor, f.device);
        std::string subsys = Format("&SUBSYS_%04X%04X", f.subsystem, f.subsystemVendor);
        std::string rev = Format("&REV_%02X", f.revision);
        d.hardwareIds = {venDev + subsys + rev, venDev + subsys,
                         ClassId((venDev + "&").c_str(), f.classCode, true),
                         ClassId((venDev + "&").c_str(), f.classCode, false)};
        d.compatibleIds = {venDev + rev,
                           venDev,
                           ClassId((ven + "&").c_str(), f.classCode, true),
                           ClassId((ven + "&").c_str(), f.classCode, false),
                           ven,
                           ClassId("PCI\\", f.classCode, true),
                           ClassId("PCI\\", f.classCode, false)};

        uint32_t base = f.classCode >> 16;
        bool net = base == 0x02;
        if (net) {
            d.className = "Net";
            d.classGuid = kNetClassGuid;
            d.description = Format("Ethernet adapter %04X:%04X", f.vendor, f.device);
        } else if (base == 0x03) {
            d.className = "Display";
            d.classGuid = kDisplayClassGuid;
            d.description = Format("Display adapter %04X:%04X", f.vendor, f.device);
        } else {
            d.className = "System";
            d.classGuid = kSystemClassGuid;
            d.description = f.bridge ? Format("PCI-to-PCI bridge %04X:%04X", f.vendor, f.device)
                                     : Format("PCI device %04X:%04X", f.vendor, f.device);
        }
        if (net) {
            unsigned n = ++descriptionCounts[d.description];
            d.friendlyName = n == 1 ? d.description : Format("%s #%u", d.description.c_str(), n);
            d.deviceInterfacePath = sim::DeviceInterfacePath(f);
        }
        if (d.driverStarted) {
            d.driverKey = Format("%s\\%04u", d.classGuid.c_str(), classCounts[d.classGuid]++);
            if (net)
                d.netCfgInstanceId = Format("{%04X%04X-0000-4000-8000-%012X}", kMakerVendorId,
                                            f.vendor, f.address.Key());
            d.resourceMapName = Format("\\Device\\NTPNP_PCI%04u", started++);
        }
        d.rawResources = RawResources(f);
        d.translatedResources = Translated(d.rawResources);
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<PnpDevice> PnpDevices() {
    if (g_inRefresh) return {};
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    RefreshGuard inRefresh;
    RefreshLocked(s);
    if (s.valid && s.root == plat::RootDir()) return s.devices;
    return {};
}

bool PnpDeviceOfNode(uint32_t devInst, PnpDevice* out) {
    if (g_inRefresh || out == nullptr) return false;
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    RefreshGuard inRefresh;
    RefreshLocked(s);
    // Device nodes are numbered 1..n in list order.
    if (s.valid && s.root == plat::RootDir() && devInst >= 1 && devInst <= s.devices.size() &&
        s.devices[devInst - 1].devInst == devInst) {
        *out = s.devices[devInst - 1];
        return true;
    }
    return false;
}

namespace detail {

void RefreshPnpRegistry() {
    if (g_inRefresh) return;
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    RefreshGuard inRefresh;
    RefreshLocked(s);
}

}  // namespace detail

}  // namespace win
