#include "platform/win/devinstall.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/fileops.h"
#include "platform/win/osinfo.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/registry.h"
#include "platform/win/services.h"
#include "platform/win/setupinf.h"
#include "platform/win/text.h"

namespace win {

const Guid GUID_DEVCLASS_SCSIADAPTER{
    0x4d36e97b, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_HDC{
    0x4d36e96a, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_PORTS{
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_MULTIFUNCTION{
    0x4d36e971, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_USB{
    0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const Guid GUID_DEVCLASS_1394{
    0x6bdd1fc1, 0x810f, 0x11d0, {0xbe, 0xc7, 0x08, 0x00, 0x2b, 0xe2, 0x09, 0x2f}};
const Guid GUID_DEVCLASS_ADAPTER{
    0x4d36e964, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_COMPUTER{
    0x4d36e966, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_FDC{
    0x4d36e969, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_INFINIBAND{
    0x30ef7132, 0xd858, 0x4a0c, {0xac, 0x24, 0xb9, 0x02, 0x8a, 0x5c, 0xca, 0x3f}};
const Guid GUID_DEVCLASS_MTD{
    0x4d36e970, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_NODRIVER{
    0x4d36e976, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_PROCESSOR{
    0x50127dc3, 0x0f36, 0x415e, {0xa6, 0xcc, 0x4c, 0xb3, 0xbe, 0x91, 0x0b, 0x65}};
const Guid GUID_DEVCLASS_UNKNOWN{
    0x4d36e97e, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const Guid GUID_DEVCLASS_LEGACYDRIVER{
    0x8ecc055d, 0x047f, 0x11d1, {0xa5, 0x37, 0x00, 0x00, 0xf8, 0x75, 0x3e, 0xd1}};

namespace {

constexpr const char* kEnum = "System\\CurrentControlSet\\Enum\\";
constexpr const char* kClass = "System\\CurrentControlSet\\Control\\Class\\";
constexpr const char* kServices = "System\\CurrentControlSet\\Services\\";
constexpr uint32_t kListDevInstBase = 0x100000;
constexpr uint32_t kConfigFlagReinstall = 0x20;

struct ClassName {
    const char* name;
    const Guid* guid;
};
const ClassName kClasses[] = {
    {"Net", &GUID_DEVCLASS_NET},
    {"System", &GUID_DEVCLASS_SYSTEM},
    {"Display", &GUID_DEVCLASS_DISPLAY},
    {"SCSIAdapter", &GUID_DEVCLASS_SCSIADAPTER},
    {"HDC", &GUID_DEVCLASS_HDC},
    {"Ports", &GUID_DEVCLASS_PORTS},
    {"MultiFunction", &GUID_DEVCLASS_MULTIFUNCTION},
    {"USB", &GUID_DEVCLASS_USB},
    {"1394", &GUID_DEVCLASS_1394},
    {"Adapter", &GUID_DEVCLASS_ADAPTER},
    {"Computer", &GUID_DEVCLASS_COMPUTER},
    {"FDC", &GUID_DEVCLASS_FDC},
    {"Infiniband", &GUID_DEVCLASS_INFINIBAND},
    {"MTD", &GUID_DEVCLASS_MTD},
    {"NoDriver", &GUID_DEVCLASS_NODRIVER},
    {"Processor", &GUID_DEVCLASS_PROCESSOR},
    {"Unknown", &GUID_DEVCLASS_UNKNOWN},
    {"LegacyDriver", &GUID_DEVCLASS_LEGACYDRIVER},
};

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperText(std::string s) {
    for (char& c : s) c = Upper(c);
    return s;
}

std::string LowerText(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return UpperText(a) == UpperText(b);
}

std::string Narrow(const char16_t* s) {
    return s == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(s, WideLength(s)));
}
std::string Narrow(const std::u16string& s) {
    return Utf16ToUtf8(s);
}
std::u16string Wide(const std::string& s) {
    return Utf8ToUtf16(s);
}

void CopyWide(char16_t* out, size_t capacity, const std::u16string& text) {
    size_t n = std::min(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
}

const char* ClassNameOf(const Guid& g) {
    for (const ClassName& c : kClasses)
        if (*c.guid == g) return c.name;
    return "";
}

// ---- Registry helpers -----------------------------------------------------------------------

std::optional<std::string> ReadSz(const std::string& path, const char* name) {
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    uint32_t type = 0, size = 0;
    std::optional<std::string> out;
    if (RegQueryValueEx(key, name, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::vector<uint8_t> data(size + 1);
        if (RegQueryValueEx(key, name, &type, data.data(), &size) == ERROR_SUCCESS)
            out = std::string(reinterpret_cast<const char*>(data.data()));
    }
    RegCloseKey(key);
    return out;
}

std::vector<std::string> ReadMulti(const std::string& path, const char* name) {
    std::vector<std::string> out;
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    uint32_t type = 0, size = 0;
    if (RegQueryValueEx(key, name, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        std::vector<uint8_t> data(size);
        if (RegQueryValueEx(key, name, &type, data.data(), &size) == ERROR_SUCCESS) {
            std::string current;
            for (uint8_t c : data) {
                if (c != 0) {
                    current.push_back(static_cast<char>(c));
                } else if (current.empty()) {
                    break;
                } else {
                    out.push_back(current);
                    current.clear();
                }
            }
        }
    }
    RegCloseKey(key);
    return out;
}

std::optional<uint32_t> ReadDword(const std::string& path, const char* name) {
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    uint32_t type = 0, value = 0, size = 4;
    std::optional<uint32_t> out;
    if (RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
        out = value;
    RegCloseKey(key);
    return out;
}

bool KeyExists(const std::string& path) {
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::string> Subkeys(const std::string& path) {
    std::vector<std::string> out;
    RegKey key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    for (uint32_t i = 0;; ++i) {
        char name[260];
        uint32_t chars = sizeof name;
        if (RegEnumKeyEx(key, i, name, &chars) != ERROR_SUCCESS) break;
        out.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return out;
}

uint32_t WriteValues(const std::string& path,
                     const std::vector<std::pair<std::string, RegData>>& values) {
    RegistryEdit edit(HKEY_LOCAL_MACHINE);
    edit.CreateKey(path);
    for (const auto& [name, data] : values) edit.SetValue(path, name, data);
    return edit.Commit();
}

// ---- Drivers --------------------------------------------------------------------------------

struct Driver {
    std::u16string description, mfg, provider, section, infPath, hardwareId;
    uint64_t version = 0;
    FileTime date = {0, 0};
    uint32_t flags = 0;
    uint32_t rank = 0;
};

uint64_t ParseVersion(const std::string& text) {
    unsigned parts[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 4 && at <= text.size(); ++i) {
        size_t dot = text.find('.', at);
        std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        parts[i] = static_cast<unsigned>(std::strtoul(part.c_str(), nullptr, 10) & 0xFFFF);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return uint64_t(parts[0]) << 48 | uint64_t(parts[1]) << 32 | uint64_t(parts[2]) << 16 |
           parts[3];
}

std::string VersionText(uint64_t v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", unsigned(v >> 48),
                  unsigned(v >> 32 & 0xFFFF), unsigned(v >> 16 & 0xFFFF), unsigned(v & 0xFFFF));
    return buffer;
}

// "mm/dd/yyyy" (or with '-') as a file time at midnight UTC.
FileTime ParseDate(const std::string& text) {
    unsigned m = 0, d = 0, y = 0;
    char s1 = 0, s2 = 0;
    if (std::sscanf(text.c_str(), "%u%c%u%c%u", &m, &s1, &d, &s2, &y) != 5 || m < 1 || m > 12 ||
        d < 1 || d > 31 || y < 1601)
        return {0, 0};
    // Days from 1601-01-01 (civil-from-days arithmetic).
    auto days = [](int64_t yy, unsigned mm, unsigned dd) {
        yy -= mm <= 2;
        int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
        unsigned yoe = static_cast<unsigned>(yy - era * 400);
        unsigned doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<int64_t>(doe) - 719468;
    };
    int64_t since1970 = days(y, m, d);
    int64_t since1601 = since1970 + 134774;
    uint64_t t = static_cast<uint64_t>(since1601) * 864000000000ull;
    return {static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32)};
}

std::string DateText(const FileTime& t) {
    uint64_t v = uint64_t(t.highDateTime) << 32 | t.lowDateTime;
    if (v == 0) return {};
    int64_t z = static_cast<int64_t>(v / 864000000000ull) - 134774 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = static_cast<int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u-%u-%lld", m, d, static_cast<long long>(y));
    return buffer;
}

std::string InfDirectoryOfSystem() {
    return WindowsDirectory() + "\\inf";
}

// The installed driver of a device, from its keys.
bool InstalledDriver(const std::string& instanceId, Driver* out) {
    std::string device = kEnum + instanceId;
    std::optional<std::string> driverKey = ReadSz(device, "Driver");
    if (!driverKey || driverKey->empty()) return false;
    std::string key = kClass + *driverKey;
    Driver d;
    d.description = Wide(ReadSz(key, "DriverDesc").value_or(""));
    d.provider = Wide(ReadSz(key, "ProviderName").value_or(""));
    d.section = Wide(ReadSz(key, "InfSection").value_or(""));
    d.hardwareId = Wide(ReadSz(key, "MatchingDeviceId").value_or(""));
    d.mfg = Wide(ReadSz(device, "Mfg").value_or(""));
    d.version = ParseVersion(ReadSz(key, "DriverVersion").value_or(""));
    d.date = ParseDate(ReadSz(key, "DriverDate").value_or(""));
    std::string inf = ReadSz(key, "InfPath").value_or("");
    if (!inf.empty()) {
        d.infPath = Wide(InfDirectoryOfSystem() + "\\" + inf);
        if (LowerText(inf).rfind("oem", 0) != 0) d.flags |= DNF_INBOX_DRIVER;
    }
    *out = std::move(d);
    return true;
}

// Every field of a line.
std::vector<std::u16string> Fields(const InfContext& c) {
    std::vector<std::u16string> out;
    uint32_t n = SetupGetFieldCount(&c);
    for (uint32_t i = 0; i <= n; ++i) {
        uint32_t need = 0;
        SetupGetStringFieldW(&c, i, nullptr, 0, &need);
        std::u16string text(need, u'\0');
        if (need > 0 && SetupGetStringFieldW(&c, i, text.data(), need, nullptr))
            text.resize(need - 1);
        else
            text.clear();
        out.push_back(text);
    }
    return out;  // [0] is the key
}

bool SectionExists(InfHandle inf, const std::u16string& name) {
    return SetupGetLineCountW(inf, name.c_str()) >= 0;
}

std::u16string ArchDecoration() {
    OsRecord os{};
    GetOsRecord(&os);
    switch (os.nativeProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return u"NTamd64";
        case PROCESSOR_ARCHITECTURE_IA64:
            return u"NTia64";
        default:
            return u"NTx86";
    }
}

std::u16string LowerWide(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// The install section as Windows picks its decoration.
std::u16string DecoratedSection(InfHandle inf, const std::u16string& section) {
    for (const std::u16string& d : {ArchDecoration(), std::u16string(u"NT")}) {
        std::u16string name = section + u"." + d;
        if (SectionExists(inf, name)) return name;
    }
    return section;
}

// The drivers of an INF's models sections, in file order.
std::vector<Driver> ModelsOf(InfHandle inf, const std::u16string& infPath) {
    std::vector<Driver> out;
    std::u16string provider = detail::InfValue(inf, u"Version", u"Provider");
    std::u16string driverVer = detail::InfValue(inf, u"Version", u"DriverVer");
    size_t comma = driverVer.find(u',');
    FileTime date = ParseDate(Narrow(driverVer.substr(0, comma)));
    uint64_t version =
        comma == std::u16string::npos ? 0 : ParseVersion(Narrow(driverVer.substr(comma + 1)));
    InfContext m;
    if (!SetupFindFirstLineW(inf, u"Manufacturer", nullptr, &m)) return out;
    std::u16string arch = LowerWide(ArchDecoration());
    do {
        std::vector<std::u16string> f = Fields(m);
        if (f.size() < 2 || f[1].empty()) continue;
        std::u16string mfg = f[0].empty() ? f[1] : f[0];
        std::u16string models = f[1];
        for (size_t i = 2; i < f.size(); ++i) {
            std::u16string d = LowerWide(f[i]);
            if ((d == u"nt" || d.rfind(arch, 0) == 0) && SectionExists(inf, f[1] + u"." + f[i])) {
                models = f[1] + u"." + f[i];
                break;
            }
        }
        InfContext l;
        if (!SetupFindFirstLineW(inf, models.c_str(), nullptr, &l)) continue;
        do {
            std::vector<std::u16string> mf = Fields(l);
            if (mf.size() < 3) continue;
            Driver d;
            d.description = mf[0];
            d.mfg = mfg;
            d.provider = provider;
            d.section = mf[1];
            d.hardwareId = mf[2];
            d.infPath = infPath;
            d.version = version;
            d.date = date;
            out.push_back(d);
            // Further ids of the line are more drivers of the same section.
            for (size_t i = 3; i < mf.size(); ++i) {
                if (mf[i].empty()) continue;
                Driver more = d;
                more.hardwareId = mf[i];
                more.rank = static_cast<uint32_t>(i - 2);
                out.push_back(more);
            }
        } while (SetupFindNextLine(&l, &l));
    } while (SetupFindNextLine(&m, &m));
    return out;
}

// ---- Device state ---------------------------------------------------------------------------

struct Element {
    std::string instanceId;
    Guid classGuid;
    std::u16string description;
    bool registered = false;
    SpDevInstallParams params;
    std::vector<Driver> classDrivers, compatDrivers;
    std::optional<Driver> selected;
};

struct ListData {
    bool anyClass = true;
    Guid classGuid;
    std::vector<Element> elements;
};

struct State {
    std::recursive_mutex mutex;
    std::map<uintptr_t, ListData> lists;
    uintptr_t next = 0x2000;
    std::map<std::pair<uintptr_t, uint32_t>, Element> setElements;
};

State& TheState() {
    static State* s = new State;
    return *s;
}

bool CheckData(const SpDevInfoData* data) {
    if (data == nullptr || data->cbSize != sizeof(SpDevInfoData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The element of a set's device (made on first use); the state's mutex is held.
Element* SetElement(DevInfoSet set, const SpDevInfoData* data) {
    if (!CheckData(data)) return nullptr;
    char id[512];
    uint32_t need = 0;
    State& s = TheState();
    if (!SetupDiGetDeviceInstanceId(set, data, id, sizeof id, &need)) {
        // A set that is gone takes what was kept for its devices with it.
        if (GetLastError() == ERROR_INVALID_HANDLE) {
            for (auto it = s.setElements.begin(); it != s.setElements.end();)
                it = it->first.first == set.value ? s.setElements.erase(it) : std::next(it);
            SetLastError(ERROR_INVALID_HANDLE);
        }
        return nullptr;
    }
    Element& e = s.setElements[{set.value, data->devInst}];
    if (e.instanceId.empty()) {
        e.instanceId = id;
        e.classGuid = data->classGuid;
        e.registered = true;
    }
    return &e;
}

Element* ListElement(DevInfoList list, const SpDevInfoData* data) {
    if (!CheckData(data)) return nullptr;
    State& s = TheState();
    auto it = s.lists.find(list.value);
    if (it == s.lists.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint32_t index = data->devInst - kListDevInstBase;
    if (data->devInst < kListDevInstBase || index >= it->second.elements.size()) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return nullptr;
    }
    return &it->second.elements[index];
}

bool GetParams(Element* e, SpDevInstallParams* params) {
    if (e == nullptr) return false;
    if (params == nullptr || params->cbSize != sizeof(SpDevInstallParams)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *params = e->params;
    return true;
}

bool SetParams(Element* e, const SpDevInstallParams* params) {
    if (e == nullptr) return false;
    if (params == nullptr || params->cbSize != sizeof(SpDevInstallParams)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    e->params = *params;
    return true;
}

bool BuildList(Element* e, uint32_t type) {
    if (e == nullptr) return false;
    if (type == SPDIT_COMPATDRIVER) {
        e->compatDrivers.clear();
        Driver d;
        if (InstalledDriver(e->instanceId, &d)) e->compatDrivers.push_back(d);
        return true;
    }
    if (type != SPDIT_CLASSDRIVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    e->classDrivers.clear();
    if ((e->params.flags & DI_ENUMSINGLEINF) == 0 || e->params.driverPath[0] == 0) return true;
    std::u16string path(e->params.driverPath);
    InfHandle inf = SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_INF_HANDLE) return false;
    Guid infClass;
    std::u16string classText = detail::InfValue(inf, u"Version", u"ClassGUID");
    bool classMatches = !ParseGuid(Narrow(classText), &infClass) || infClass == e->classGuid;
    if (classMatches) e->classDrivers = ModelsOf(inf, path);
    SetupCloseInfFile(inf);
    return true;
}

bool EnumDriver(Element* e, uint32_t type, uint32_t index, SpDrvInfoData* out) {
    if (e == nullptr) return false;
    if (out == nullptr || out->cbSize != sizeof(SpDrvInfoData) ||
        (type != SPDIT_CLASSDRIVER && type != SPDIT_COMPATDRIVER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::vector<Driver>& list =
        type == SPDIT_CLASSDRIVER ? e->classDrivers : e->compatDrivers;
    if (index >= list.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return false;
    }
    const Driver& d = list[index];
    out->driverType = type;
    out->reserved = (uintptr_t{type} << 24) | (index + 1);
    CopyWide(out->description, 256, d.description);
    CopyWide(out->mfgName, 256, d.mfg);
    CopyWide(out->providerName, 256, d.provider);
    out->driverDate = d.date;
    out->driverVersion = d.version;
    return true;
}

const Driver* DriverOf(Element* e, const SpDrvInfoData* info) {
    if (e == nullptr) return nullptr;
    if (info == nullptr || info->cbSize != sizeof(SpDrvInfoData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint32_t type = static_cast<uint32_t>(info->reserved >> 24);
    size_t index = (info->reserved & 0xFFFFFF);
    const std::vector<Driver>& list =
        type == SPDIT_CLASSDRIVER ? e->classDrivers : e->compatDrivers;
    if ((type != SPDIT_CLASSDRIVER && type != SPDIT_COMPATDRIVER) || index == 0 ||
        index > list.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &list[index - 1];
}

// ---- Installing a driver on a device ---------------------------------------------------------

bool SameBytes(const std::string& a, const std::string& b) {
    std::string x, y;
    return plat::ReadRegularFile(a, &x) == plat::FileRead::kRead &&
           plat::ReadRegularFile(b, &y) == plat::FileRead::kRead && x == y;
}

// Copies the INF to %SystemRoot%\inf\oemN.inf (an identical one is used again); its file name.
bool PublishInf(const std::u16string& infPath, std::string* name) {
    std::string dir = InfDirectoryOfSystem();
    CreateDirectoryChainW(Wide(dir).c_str());
    std::string source = plat::MapPath(Narrow(infPath));
    for (int n = 0; n < 10000; ++n) {
        std::string file = "oem" + std::to_string(n) + ".inf";
        std::string target = dir + "\\" + file;
        uint32_t attributes = GetFileAttributes(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (SameBytes(source, plat::MapPath(target))) {
                *name = file;
                return true;
            }
            continue;
        }
        if (!CopyFile(Narrow(infPath).c_str(), target.c_str(), true)) return false;
        *name = file;
        return true;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

std::string NewDriverKey(const std::string& classGuid) {
    for (int n = 0; n < 10000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", n);
        std::string key = classGuid + "\\" + name;
        if (!KeyExists(kClass + key)) return key;
    }
    return {};
}

std::vector<std::string> ServiceInstances(const std::string& service) {
    std::vector<std::string> out;
    std::string key = kServices + service + "\\Enum";
    uint32_t count = ReadDword(key, "Count").value_or(0);
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<std::string> id = ReadSz(key, std::to_string(i).c_str());
        if (id) out.push_back(*id);
    }
    return out;
}

uint32_t WriteServiceInstances(const std::string& service, const std::vector<std::string>& ids) {
    std::string key = kServices + service + "\\Enum";
    RegistryEdit edit(HKEY_LOCAL_MACHINE);
    edit.DeleteTree(key);
    edit.CreateKey(key);
    for (size_t i = 0; i < ids.size(); ++i)
        edit.SetValue(key, std::to_string(i), RegData::String(ids[i]));
    edit.SetValue(key, "Count", RegData::Dword(static_cast<uint32_t>(ids.size())));
    edit.SetValue(key, "NextInstance", RegData::Dword(static_cast<uint32_t>(ids.size())));
    return edit.Commit();
}

void Unbind(const std::string& service, const std::string& instanceId) {
    if (service.empty() || !KeyExists(kServices + service)) return;
    std::vector<std::string> ids = ServiceInstances(service);
    auto it = std::remove_if(ids.begin(), ids.end(),
                             [&](const std::string& id) { return EqualNoCase(id, instanceId); });
    if (it == ids.end()) return;
    ids.erase(it, ids.end());
    WriteServiceInstances(service, ids);
}

uint32_t Bind(const std::string& service, const std::string& instanceId) {
    std::vector<std::string> ids = ServiceInstances(service);
    for (const std::string& id : ids)
        if (EqualNoCase(id, instanceId)) return ERROR_SUCCESS;
    ids.push_back(instanceId);
    return WriteServiceInstances(service, ids);
}

uint32_t InstallOnDevice(const std::string& instanceId, const Guid& deviceClass, const Driver& drv,
                         bool copyFiles, bool start, bool* reboot) {
    InfHandle inf = SetupOpenInfFileW(drv.infPath.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_INF_HANDLE) return GetLastError();
    struct Closer {
        InfHandle h;
        ~Closer() { SetupCloseInfFile(h); }
    } closer{inf};

    std::string published;
    if (!PublishInf(drv.infPath, &published)) return GetLastError();
    std::u16string section = DecoratedSection(inf, drv.section);
    if (copyFiles && !detail::CopyInfFiles(inf, section.c_str())) return ERROR_FILE_NOT_FOUND;

    std::string device = kEnum + instanceId;
    Guid classGuid = deviceClass;
    Guid infClass;
    if (ParseGuid(Narrow(detail::InfValue(inf, u"Version", u"ClassGUID")), &infClass))
        classGuid = infClass;
    std::string driverKey = ReadSz(device, "Driver").value_or("");
    if (driverKey.empty()) driverKey = NewDriverKey(FormatGuid(classGuid));
    if (driverKey.empty()) return ERROR_GEN_FAILURE;
    std::string className = Narrow(detail::InfValue(inf, u"Version", u"Class"));
    if (className.empty()) className = ClassNameOf(classGuid);

    uint32_t e =
        WriteValues(kClass + driverKey,
                    {{"DriverDesc", RegData::String(Narrow(drv.description))},
                     {"ProviderName", RegData::String(Narrow(drv.provider))},
                     {"InfPath", RegData::String(published)},
                     {"InfSection", RegData::String(Narrow(drv.section))},
                     {"MatchingDeviceId", RegData::String(LowerText(Narrow(drv.hardwareId)))},
                     {"DriverVersion", RegData::String(VersionText(drv.version))},
                     {"DriverDate", RegData::String(DateText(drv.date))}});
    if (e != ERROR_SUCCESS) return e;
    RegKey key;
    e = RegCreateKeyEx(HKEY_LOCAL_MACHINE, (kClass + driverKey).c_str(), 0, KEY_ALL_ACCESS, &key,
                       nullptr);
    if (e != ERROR_SUCCESS) return e;
    bool registryOk = SetupInstallFromInfSectionW(nullptr, inf, section.c_str(), SPINST_REGISTRY,
                                                  key, nullptr, 0, nullptr, nullptr);
    uint32_t registryError = GetLastError();
    RegCloseKey(key);
    if (!registryOk && registryError != ERROR_SECTION_NOT_FOUND) return registryError;

    std::vector<std::u16string> associated;
    std::u16string services = section + u".Services";
    if (SectionExists(inf, services) &&
        !detail::InstallServices(inf, services.c_str(), &associated) &&
        GetLastError() != ERROR_SERVICE_EXISTS)
        return GetLastError();
    std::string service = associated.empty() ? std::string() : Narrow(associated[0]);

    std::string oldService = ReadSz(device, "Service").value_or("");
    std::vector<std::pair<std::string, RegData>> values = {
        {"Driver", RegData::String(driverKey)},
        {"Class", RegData::String(className)},
        {"ClassGUID", RegData::String(FormatGuid(classGuid))},
        {"Mfg", RegData::String(Narrow(drv.mfg))},
        {"DeviceDesc", RegData::String(Narrow(drv.description))},
        // A driver set up without its files or without starting the device is installed again by
        // the next driver update, whatever its version.
        {"ConfigFlags", RegData::Dword(copyFiles && start ? 0 : kConfigFlagReinstall)},
    };
    if (!service.empty()) values.emplace_back("Service", RegData::String(service));
    e = WriteValues(device, values);
    if (e != ERROR_SUCCESS) return e;
    if (!oldService.empty() && !EqualNoCase(oldService, service)) Unbind(oldService, instanceId);
    if (!service.empty()) {
        e = Bind(service, instanceId);
        if (e != ERROR_SUCCESS) return e;
    }

    if (start && !service.empty()) {
        // Starting the device starts its driver; one that cannot start now waits for a restart.
        ScHandle scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ScHandle svc = scm ? OpenService(scm, service.c_str(), SERVICE_ALL_ACCESS) : ScHandle{};
        if (!svc ||
            (!StartService(svc, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING))
            *reboot = true;
        if (svc) CloseServiceHandle(svc);
        if (scm) CloseServiceHandle(scm);
    }
    return ERROR_SUCCESS;
}

// The devices with an id: present PCI functions and registered root-enumerated devices.
struct Target {
    std::string instanceId;
    Guid classGuid;
};

std::vector<Target> DevicesWithId(const std::string& id) {
    std::vector<Target> out;
    for (const PnpDevice& d : PnpDevices()) {
        bool match = false;
        for (const std::string& h : d.hardwareIds) match = match || EqualNoCase(h, id);
        for (const std::string& h : d.compatibleIds) match = match || EqualNoCase(h, id);
        if (!match) continue;
        Target t;
        t.instanceId = d.instanceId;
        ParseGuid(d.classGuid, &t.classGuid);
        out.push_back(t);
    }
    std::string root = std::string(kEnum) + "Root";
    for (const std::string& name : Subkeys(root)) {
        for (const std::string& instance : Subkeys(root + "\\" + name)) {
            std::string path = root + "\\" + name + "\\" + instance;
            bool match = false;
            for (const std::string& h : ReadMulti(path, "HardwareID"))
                match = match || EqualNoCase(h, id);
            for (const std::string& h : ReadMulti(path, "CompatibleIDs"))
                match = match || EqualNoCase(h, id);
            if (!match) continue;
            Target t;
            t.instanceId = "ROOT\\" + name + "\\" + instance;
            ParseGuid(ReadSz(path, "ClassGUID").value_or(""), &t.classGuid);
            out.push_back(t);
        }
    }
    return out;
}

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace

bool SetupDiClassGuidsFromNameW(const char16_t* className, Guid* guids, uint32_t size,
                                uint32_t* required) {
    if (className == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::string name = Narrow(className);
    std::vector<Guid> found;
    for (const ClassName& c : kClasses)
        if (EqualNoCase(name, c.name)) found.push_back(*c.guid);
    if (required != nullptr) *required = static_cast<uint32_t>(found.size());
    if (found.size() > size || (guids == nullptr && !found.empty()))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(found.begin(), found.end(), guids);
    return true;
}

bool SetupDiGetDeviceInstallParamsW(DevInfoSet set, const SpDevInfoData* data,
                                    SpDevInstallParams* params) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return GetParams(SetElement(set, data), params);
}
bool SetupDiSetDeviceInstallParamsW(DevInfoSet set, const SpDevInfoData* data,
                                    const SpDevInstallParams* params) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return SetParams(SetElement(set, data), params);
}
bool SetupDiBuildDriverInfoList(DevInfoSet set, SpDevInfoData* data, uint32_t driverType) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return BuildList(SetElement(set, data), driverType);
}
bool SetupDiEnumDriverInfoW(DevInfoSet set, const SpDevInfoData* data, uint32_t driverType,
                            uint32_t index, SpDrvInfoData* driver) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return EnumDriver(SetElement(set, data), driverType, index, driver);
}
bool SetupDiGetDriverInstallParamsW(DevInfoSet set, const SpDevInfoData* data,
                                    const SpDrvInfoData* driver, SpDrvInstallParams* params) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    const Driver* d = DriverOf(SetElement(set, data), driver);
    if (d == nullptr) return false;
    if (params == nullptr || params->cbSize != sizeof(SpDrvInstallParams))
        return Fail(ERROR_INVALID_PARAMETER);
    params->rank = d->rank;
    params->flags = d->flags;
    params->privateData = 0;
    return true;
}
bool SetupDiGetDriverInfoDetailW(DevInfoSet set, const SpDevInfoData* data,
                                 const SpDrvInfoData* driver, SpDrvInfoDetailData* detail,
                                 uint32_t size, uint32_t* required) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    const Driver* d = DriverOf(SetElement(set, data), driver);
    if (d == nullptr) return false;
    if (required != nullptr) *required = sizeof(SpDrvInfoDetailData);
    if (detail == nullptr || size < sizeof(SpDrvInfoDetailData))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (detail->cbSize != sizeof(SpDrvInfoDetailData)) return Fail(ERROR_INVALID_PARAMETER);
    CopyWide(detail->sectionName, 256, d->section);
    CopyWide(detail->infFileName, 260, d->infPath);
    CopyWide(detail->drvDescription, 256, d->description);
    CopyWide(detail->hardwareId, 256, d->hardwareId);
    return true;
}
bool SetupDiDestroyDriverInfoList(DevInfoSet set, const SpDevInfoData* data, uint32_t driverType) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    Element* e = SetElement(set, data);
    if (e == nullptr) return false;
    (driverType == SPDIT_CLASSDRIVER ? e->classDrivers : e->compatDrivers).clear();
    return true;
}

bool SetupDiGetDeviceInstallParamsW(DevInfoList list, const SpDevInfoData* data,
                                    SpDevInstallParams* params) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return GetParams(ListElement(list, data), params);
}
bool SetupDiSetDeviceInstallParamsW(DevInfoList list, const SpDevInfoData* data,
                                    const SpDevInstallParams* params) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return SetParams(ListElement(list, data), params);
}
bool SetupDiBuildDriverInfoList(DevInfoList list, SpDevInfoData* data, uint32_t driverType) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return BuildList(ListElement(list, data), driverType);
}
bool SetupDiEnumDriverInfoW(DevInfoList list, const SpDevInfoData* data, uint32_t driverType,
                            uint32_t index, SpDrvInfoData* driver) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    return EnumDriver(ListElement(list, data), driverType, index, driver);
}
bool SetupDiDestroyDriverInfoList(DevInfoList list, const SpDevInfoData* data,
                                  uint32_t driverType) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    Element* e = ListElement(list, data);
    if (e == nullptr) return false;
    (driverType == SPDIT_CLASSDRIVER ? e->classDrivers : e->compatDrivers).clear();
    return true;
}

DevInfoList SetupDiCreateDeviceInfoList(const Guid* classGuid, void* /*hwndParent*/) {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    ListData l;
    l.anyClass = classGuid == nullptr;
    if (classGuid != nullptr) l.classGuid = *classGuid;
    uintptr_t value = s.next;
    s.next += 4;
    s.lists.emplace(value, std::move(l));
    return DevInfoList{value};
}

bool SetupDiDestroyDeviceInfoList(DevInfoList list) {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    if (s.lists.erase(list.value) == 0) return Fail(ERROR_INVALID_HANDLE);
    return true;
}

bool SetupDiCreateDeviceInfoW(DevInfoList list, const char16_t* name, const Guid* classGuid,
                              const char16_t* description, void* /*hwndParent*/, uint32_t flags,
                              SpDevInfoData* data) {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto it = s.lists.find(list.value);
    if (it == s.lists.end()) return Fail(ERROR_INVALID_HANDLE);
    if (data != nullptr && data->cbSize != sizeof(SpDevInfoData))
        return Fail(ERROR_INVALID_PARAMETER);
    std::string text = Narrow(name);
    if (text.empty() || classGuid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (!it->second.anyClass && !(it->second.classGuid == *classGuid))
        return Fail(ERROR_INVALID_CLASS);
    auto taken = [&](const std::string& id) {
        if (KeyExists(kEnum + id)) return true;
        for (const auto& [value, l] : s.lists)
            for (const Element& e : l.elements)
                if (EqualNoCase(e.instanceId, id)) return true;
        return false;
    };
    std::string id;
    if ((flags & DICD_GENERATE_ID) != 0) {
        if (text.find('\\') != std::string::npos) return Fail(ERROR_INVALID_PARAMETER);
        for (int n = 0; n < 10000 && id.empty(); ++n) {
            char number[16];
            std::snprintf(number, sizeof number, "%04d", n);
            std::string candidate = "ROOT\\" + UpperText(text) + "\\" + number;
            if (!taken(candidate)) id = candidate;
        }
    } else {
        if (taken(text)) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
        id = text;
    }
    Element e;
    e.instanceId = id;
    e.classGuid = *classGuid;
    e.description = description == nullptr ? std::u16string() : std::u16string(description);
    it->second.elements.push_back(std::move(e));
    if (data != nullptr) {
        data->classGuid = *classGuid;
        data->devInst = kListDevInstBase + static_cast<uint32_t>(it->second.elements.size() - 1);
        data->reserved = 0;
    }
    return true;
}

bool SetupDiOpenDeviceInfoW(DevInfoList list, const char16_t* instanceId, void* /*hwndParent*/,
                            uint32_t /*flags*/, SpDevInfoData* data) {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    auto it = s.lists.find(list.value);
    if (it == s.lists.end()) return Fail(ERROR_INVALID_HANDLE);
    if (data != nullptr && data->cbSize != sizeof(SpDevInfoData))
        return Fail(ERROR_INVALID_PARAMETER);
    std::string id = Narrow(instanceId);
    if (id.empty() || !KeyExists(kEnum + id)) return Fail(ERROR_NO_SUCH_DEVINST);
    Element e;
    e.instanceId = id;
    ParseGuid(ReadSz(kEnum + id, "ClassGUID").value_or(""), &e.classGuid);
    e.registered = true;
    if (!it->second.anyClass && !(it->second.classGuid == e.classGuid))
        return Fail(ERROR_INVALID_CLASS);
    Guid guid = e.classGuid;
    it->second.elements.push_back(std::move(e));
    if (data != nullptr) {
        data->classGuid = guid;
        data->devInst = kListDevInstBase + static_cast<uint32_t>(it->second.elements.size() - 1);
        data->reserved = 0;
    }
    return true;
}

bool SetupDiRegisterDeviceInfo(DevInfoList list, SpDevInfoData* data, uint32_t /*flags*/,
                               void* /*compareProc*/, void* /*compareContext*/,
                               SpDevInfoData* /*duplicate*/) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    Element* e = ListElement(list, data);
    if (e == nullptr) return false;
    if (e->registered) return true;
    RegistryEdit edit(HKEY_LOCAL_MACHINE);
    edit.CreateKey(std::string(kEnum) + "Root");
    std::string key = kEnum + e->instanceId;
    edit.SetValue(key, "ClassGUID", RegData::String(FormatGuid(e->classGuid)));
    edit.SetValue(key, "Class", RegData::String(ClassNameOf(e->classGuid)));
    if (!e->description.empty())
        edit.SetValue(key, "DeviceDesc", RegData::String(Narrow(e->description)));
    edit.SetValue(key, "ConfigFlags", RegData::Dword(0));
    uint32_t error = edit.Commit();
    if (error != ERROR_SUCCESS) return Fail(error);
    e->registered = true;
    return true;
}

bool SetupDiSetSelectedDriverW(DevInfoList list, SpDevInfoData* data, SpDrvInfoData* driver) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    Element* e = ListElement(list, data);
    if (e == nullptr) return false;
    if (driver == nullptr) {
        e->selected.reset();
        return true;
    }
    const Driver* d = DriverOf(e, driver);
    if (d == nullptr) return false;
    e->selected = *d;
    return true;
}

bool SetupDiCallClassInstaller(uint32_t installFunction, DevInfoList list, SpDevInfoData* data) {
    if (installFunction == DIF_REMOVE) return SetupDiRemoveDevice(list, data);
    if (installFunction != DIF_INSTALLDEVICE) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    Element* e = ListElement(list, data);
    if (e == nullptr) return false;
    if (!e->registered) return Fail(ERROR_NO_SUCH_DEVINST);
    if (!e->selected) return true;  // the device stays without a driver
    std::string key = kEnum + e->instanceId;
    if (ReadMulti(key, "HardwareID").empty() && !e->selected->hardwareId.empty()) {
        uint32_t error = WriteValues(
            key, {{"HardwareID", RegData::MultiString({Narrow(e->selected->hardwareId)})}});
        if (error != ERROR_SUCCESS) return Fail(error);
    }
    bool reboot = false;
    uint32_t error = InstallOnDevice(e->instanceId, e->classGuid, *e->selected,
                                     (e->params.flags & DI_NOFILECOPY) == 0,
                                     (e->params.flags & DI_DONOTCALLCONFIGMG) == 0, &reboot);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (reboot) e->params.flags |= DI_NEEDREBOOT;
    return true;
}

bool SetupDiRemoveDevice(DevInfoList list, SpDevInfoData* data) {
    std::lock_guard<std::recursive_mutex> g(TheState().mutex);
    Element* e = ListElement(list, data);
    if (e == nullptr) return false;
    if (!e->registered) return Fail(ERROR_NO_SUCH_DEVINST);
    if (UpperText(e->instanceId).rfind("ROOT\\", 0) != 0) return Fail(ERROR_ACCESS_DENIED);
    std::string key = kEnum + e->instanceId;
    std::string service = ReadSz(key, "Service").value_or("");
    std::string driver = ReadSz(key, "Driver").value_or("");
    Unbind(service, e->instanceId);
    RegistryEdit edit(HKEY_LOCAL_MACHINE);
    if (!driver.empty()) edit.DeleteTree(kClass + driver);
    edit.DeleteTree(key);
    uint32_t error = edit.Commit();
    if (error != ERROR_SUCCESS) return Fail(error);
    // The device's name key goes with its last instance.
    std::string parent = key.substr(0, key.find_last_of('\\'));
    if (Subkeys(parent).empty()) RegDeleteKey(HKEY_LOCAL_MACHINE, parent.c_str());
    e->registered = false;
    return true;
}

bool SetupDiGetDeviceRegistryProperty(DevInfoList list, const SpDevInfoData* data,
                                      uint32_t property, uint32_t* type, uint8_t* buffer,
                                      uint32_t size, uint32_t* required) {
    std::string id;
    {
        std::lock_guard<std::recursive_mutex> g(TheState().mutex);
        Element* e = ListElement(list, data);
        if (e == nullptr) return false;
        if (!e->registered) return Fail(ERROR_NO_SUCH_DEVINST);
        id = e->instanceId;
    }
    const char* name = nullptr;
    bool multi = false;
    switch (property) {
        case SPDRP_HARDWAREID:
            name = "HardwareID";
            multi = true;
            break;
        case SPDRP_COMPATIBLEIDS:
            name = "CompatibleIDs";
            multi = true;
            break;
        case SPDRP_DEVICEDESC:
            name = "DeviceDesc";
            break;
        case SPDRP_CLASS:
            name = "Class";
            break;
        case SPDRP_CLASSGUID:
            name = "ClassGUID";
            break;
        case SPDRP_DRIVER:
            name = "Driver";
            break;
        case SPDRP_MFG:
            name = "Mfg";
            break;
        case SPDRP_SERVICE:
            name = "Service";
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    std::vector<uint8_t> bytes;
    if (multi) {
        std::vector<std::string> list2 = ReadMulti(kEnum + id, name);
        if (list2.empty()) return Fail(ERROR_INVALID_DATA);
        for (const std::string& s : list2) {
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back(0);
        }
        bytes.push_back(0);
    } else {
        std::optional<std::string> v = ReadSz(kEnum + id, name);
        if (!v) return Fail(ERROR_INVALID_DATA);
        bytes.assign(v->begin(), v->end());
        bytes.push_back(0);
    }
    uint32_t need = static_cast<uint32_t>(bytes.size());
    if (required != nullptr) *required = need;
    if (type != nullptr) *type = multi ? REG_MULTI_SZ : REG_SZ;
    if (buffer == nullptr || size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, bytes.data(), need);
    return true;
}

bool UpdateDriverForPlugAndPlayDevicesW(void* /*hwndParent*/, const char16_t* hardwareId,
                                        const char16_t* fullInfPath, uint32_t installFlags,
                                        bool* rebootRequired) {
    if (rebootRequired != nullptr) *rebootRequired = false;
    std::string id = Narrow(hardwareId);
    if (id.empty() || fullInfPath == nullptr || *fullInfPath == 0 ||
        (installFlags & ~(INSTALLFLAG_FORCE | INSTALLFLAG_READONLY | INSTALLFLAG_NONINTERACTIVE)) !=
            0)
        return Fail(ERROR_INVALID_PARAMETER);
    std::u16string infPath(fullInfPath);
    InfHandle inf = SetupOpenInfFileW(infPath.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_INF_HANDLE) return false;
    std::vector<Driver> models = ModelsOf(inf, infPath);
    SetupCloseInfFile(inf);
    const Driver* chosen = nullptr;
    for (const Driver& d : models)
        if (EqualNoCase(Narrow(d.hardwareId), id)) {
            chosen = &d;
            break;
        }
    std::vector<Target> targets = DevicesWithId(id);
    if (targets.empty()) return Fail(ERROR_NO_SUCH_DEVINST);
    if (chosen == nullptr) return Fail(ERROR_DI_DONT_INSTALL);
    bool reboot = false, any = false;
    for (const Target& t : targets) {
        Driver installed;
        bool reinstall = (ReadDword(kEnum + t.instanceId, "ConfigFlags").value_or(0) &
                          kConfigFlagReinstall) != 0;
        if ((installFlags & INSTALLFLAG_FORCE) == 0 && !reinstall &&
            InstalledDriver(t.instanceId, &installed) && installed.version >= chosen->version)
            continue;
        uint32_t error = InstallOnDevice(t.instanceId, t.classGuid, *chosen, true, true, &reboot);
        if (error != ERROR_SUCCESS) return Fail(error);
        any = true;
    }
    if (rebootRequired != nullptr) *rebootRequired = reboot;
    if (!any) return Fail(ERROR_NO_MORE_ITEMS);
    SetLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace win
