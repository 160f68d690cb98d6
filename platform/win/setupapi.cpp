// Device-setup enumeration and the configuration manager over the machine's Plug-and-Play view.
#include "platform/win/setupapi.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/cfgmgr.h"
#include "platform/win/error.h"
#include "platform/win/pnpdevices.h"

namespace win {

const Guid GUID_DEVCLASS_NET{
    0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_SYSTEM{
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_DISPLAY{
    0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_NDIS_LAN_CLASS{
    0xad498944, 0x762f, 0x11d0, {0x8d, 0xcb, 0x00, 0xc0, 0x4f, 0xc3, 0x35, 0x8c}};

namespace {

constexpr const char* kEnumPci = "System\\CurrentControlSet\\Enum\\PCI\\";
constexpr const char* kClassRoot = "System\\CurrentControlSet\\Control\\Class\\";

struct Sets {
    std::mutex mutex;
    std::map<uintptr_t, std::vector<PnpDevice>> open;
    uintptr_t next = 0x100;
};

Sets& TheSets() {
    static Sets* sets = new Sets;
    return *sets;
}

bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The device of a record in a set; null with the last error.
bool FindDevice(DevInfoSet set, const SpDevInfoData* data, PnpDevice* out) {
    if (data == nullptr || data->cbSize != sizeof(SpDevInfoData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Sets& sets = TheSets();
    std::lock_guard<std::mutex> guard(sets.mutex);
    auto it = sets.open.find(set.value);
    if (it == sets.open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    for (const PnpDevice& d : it->second) {
        if (d.devInst == data->devInst) {
            *out = d;
            return true;
        }
    }
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return false;
}

// The device with a device node number in the current machine.
bool FindDevNode(uint32_t devInst, PnpDevice* out) {
    return PnpDeviceOfNode(devInst, out);
}

std::vector<uint8_t> StringBytes(const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

std::vector<uint8_t> MultiBytes(const std::vector<std::string>& list) {
    std::vector<uint8_t> b;
    for (const std::string& s : list) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    b.push_back(0);
    return b;
}

std::vector<uint8_t> DwordBytes(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

uint32_t OpenDeviceKey(const PnpDevice& d, bool driver, uint32_t access, RegKey* key) {
    std::string path;
    if (driver) {
        if (d.driverKey.empty()) return ERROR_KEY_DOES_NOT_EXIST;
        path = kClassRoot + d.driverKey;
    } else {
        path = kEnumPci + d.instanceId.substr(4) + "\\Device Parameters";
    }
    uint32_t e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key);
    return e == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DOES_NOT_EXIST : e;
}

}  // namespace

bool ParseGuid(const std::string& text, Guid* out) {
    unsigned d1, d2, d3, b[8];
    char close = 0;
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &close) != 12 ||
        close != '}')
        return false;
    out->data1 = d1;
    out->data2 = static_cast<uint16_t>(d2);
    out->data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) out->data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

std::string FormatGuid(const Guid& g) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                  g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return buffer;
}

DevInfoSet SetupDiGetClassDevs(const Guid* classGuid, const char* enumerator, void* /*hwnd*/,
                               uint32_t flags) {
    bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    bool interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
    if (classGuid == nullptr && !allClasses && (enumerator == nullptr || interfaces)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_DEVINFO_SET;
    }
    std::vector<PnpDevice> chosen;
    bool pciEnumerator = enumerator == nullptr || EqualNoCase("PCI", enumerator);
    if (pciEnumerator) {
        for (PnpDevice& d : PnpDevices()) {
            if (classGuid != nullptr && !allClasses) {
                if (interfaces) {
                    // Only network adapters expose the NDIS LAN interface, once their driver runs.
                    if (!(*classGuid == GUID_NDIS_LAN_CLASS) || d.deviceInterfacePath.empty() ||
                        !d.driverStarted)
                        continue;
                } else {
                    Guid g;
                    if (!ParseGuid(d.classGuid, &g) || !(g == *classGuid)) continue;
                }
            }
            chosen.push_back(std::move(d));
        }
    }
    Sets& sets = TheSets();
    std::lock_guard<std::mutex> guard(sets.mutex);
    uintptr_t value = sets.next;
    sets.next += 4;
    sets.open.emplace(value, std::move(chosen));
    SetLastError(ERROR_SUCCESS);
    return DevInfoSet{value};
}

bool SetupDiDestroyDeviceInfoList(DevInfoSet set) {
    Sets& sets = TheSets();
    std::lock_guard<std::mutex> guard(sets.mutex);
    if (sets.open.erase(set.value) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool SetupDiEnumDeviceInfo(DevInfoSet set, uint32_t index, SpDevInfoData* data) {
    if (data == nullptr || data->cbSize != sizeof(SpDevInfoData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Sets& sets = TheSets();
    std::lock_guard<std::mutex> guard(sets.mutex);
    auto it = sets.open.find(set.value);
    if (it == sets.open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (index >= it->second.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return false;
    }
    const PnpDevice& d = it->second[index];
    ParseGuid(d.classGuid, &data->classGuid);
    data->devInst = d.devInst;
    data->reserved = 0;
    return true;
}

bool SetupDiGetDeviceInstanceId(DevInfoSet set, const SpDevInfoData* data, char* id, uint32_t size,
                                uint32_t* required) {
    PnpDevice d;
    if (!FindDevice(set, data, &d)) return false;
    uint32_t need = static_cast<uint32_t>(d.instanceId.size() + 1);
    if (required != nullptr) *required = need;
    if (id == nullptr || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(id, d.instanceId.c_str(), need);
    return true;
}

bool SetupDiGetDeviceRegistryProperty(DevInfoSet set, const SpDevInfoData* data, uint32_t property,
                                      uint32_t* type, uint8_t* buffer, uint32_t size,
                                      uint32_t* required) {
    PnpDevice d;
    if (!FindDevice(set, data, &d)) return false;
    std::vector<uint8_t> bytes;
    uint32_t t = REG_SZ;
    switch (property) {
        case SPDRP_DEVICEDESC:
            bytes = StringBytes(d.description);
            break;
        case SPDRP_HARDWAREID:
            bytes = MultiBytes(d.hardwareIds);
            t = REG_MULTI_SZ;
            break;
        case SPDRP_COMPATIBLEIDS:
            bytes = MultiBytes(d.compatibleIds);
            t = REG_MULTI_SZ;
            break;
        case SPDRP_CLASS:
            bytes = StringBytes(d.className);
            break;
        case SPDRP_CLASSGUID:
            bytes = StringBytes(d.classGuid);
            break;
        case SPDRP_DRIVER:
            if (d.driverKey.empty()) break;
            bytes = StringBytes(d.driverKey);
            break;
        case SPDRP_MFG:
            bytes = StringBytes(d.hardwareIds[0].compare(0, 12, "PCI\\VEN_7A5C") == 0
                                    ? "Korvash"
                                    : "(Standard system devices)");
            break;
        case SPDRP_FRIENDLYNAME:
            if (d.friendlyName.empty()) break;
            bytes = StringBytes(d.friendlyName);
            break;
        case SPDRP_LOCATION_INFORMATION:
            if (!d.hasLocationInformation) break;
            bytes = StringBytes(d.locationInformation);
            break;
        case SPDRP_BUSNUMBER:
            bytes = DwordBytes(d.address.bus);
            t = REG_DWORD;
            break;
        case SPDRP_ENUMERATOR_NAME:
            bytes = StringBytes("PCI");
            break;
        case SPDRP_ADDRESS:
            bytes = DwordBytes(uint32_t(d.address.device) << 16 | d.address.function);
            t = REG_DWORD;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
    }
    if (bytes.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    uint32_t need = static_cast<uint32_t>(bytes.size());
    if (required != nullptr) *required = need;
    if (type != nullptr) *type = t;
    if (buffer == nullptr || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, bytes.data(), need);
    return true;
}

RegKey SetupDiOpenDevRegKey(DevInfoSet set, const SpDevInfoData* data, uint32_t scope,
                            uint32_t /*hwProfile*/, uint32_t keyType, uint32_t access) {
    PnpDevice d;
    if (!FindDevice(set, data, &d)) return RegKey{};
    if ((scope != DICS_FLAG_GLOBAL && scope != DICS_FLAG_CONFIGSPECIFIC) ||
        (keyType != DIREG_DEV && keyType != DIREG_DRV)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return RegKey{};
    }
    RegKey key;
    uint32_t e = OpenDeviceKey(d, keyType == DIREG_DRV, access, &key);
    if (e != ERROR_SUCCESS) {
        SetLastError(e);
        return RegKey{};
    }
    return key;
}

// ---- The configuration manager ------------------------------------------------------------

CONFIGRET CM_Locate_DevNode(uint32_t* devInst, const char* deviceId, uint32_t flags) {
    if (devInst == nullptr) return CR_INVALID_POINTER;
    if (flags != CM_LOCATE_DEVNODE_NORMAL) return CR_INVALID_FLAG;
    if (deviceId == nullptr) return CR_INVALID_DEVICE_ID;
    for (const PnpDevice& d : PnpDevices()) {
        if (EqualNoCase(d.instanceId, deviceId)) {
            *devInst = d.devInst;
            return CR_SUCCESS;
        }
    }
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET CM_Get_Device_ID(uint32_t devInst, char* buffer, uint32_t length, uint32_t flags) {
    if (buffer == nullptr) return CR_INVALID_POINTER;
    if (flags != 0) return CR_INVALID_FLAG;
    PnpDevice d;
    if (!FindDevNode(devInst, &d)) return CR_INVALID_DEVNODE;
    size_t n = d.instanceId.size();
    if (length < n) return CR_BUFFER_SMALL;
    std::memcpy(buffer, d.instanceId.data(), n);
    if (length > n) buffer[n] = '\0';
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID_Size(uint32_t* length, uint32_t devInst, uint32_t flags) {
    if (length == nullptr) return CR_INVALID_POINTER;
    if (flags != 0) return CR_INVALID_FLAG;
    PnpDevice d;
    if (!FindDevNode(devInst, &d)) return CR_INVALID_DEVNODE;
    *length = static_cast<uint32_t>(d.instanceId.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Open_DevNode_Key(uint32_t devInst, uint32_t access, uint32_t /*hwProfile*/,
                              uint32_t disposition, RegKey* key, uint32_t flags) {
    if (key == nullptr) return CR_INVALID_POINTER;
    *key = RegKey{};
    if (disposition != RegDisposition_OpenExisting ||
        (flags != CM_REGISTRY_HARDWARE && flags != CM_REGISTRY_SOFTWARE))
        return CR_INVALID_FLAG;
    PnpDevice d;
    if (!FindDevNode(devInst, &d)) return CR_INVALID_DEVNODE;
    uint32_t e = OpenDeviceKey(d, flags == CM_REGISTRY_SOFTWARE, access, key);
    if (e == ERROR_KEY_DOES_NOT_EXIST) return CR_NO_SUCH_REGISTRY_KEY;
    return e == ERROR_SUCCESS ? CR_SUCCESS : CR_REGISTRY_ERROR;
}

}  // namespace win
