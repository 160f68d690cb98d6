#include "installer/Source/DeviceList.h"

#include <cstring>
#include <filesystem>
#include <new>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "platform/win/error.h"
#include "platform/win/fileops.h"
#include "platform/win/files.h"
#include "platform/win/loader.h"
#include "platform/win/osinfo.h"
#include "platform/win/setupinf.h"

namespace {

const win::Guid* const kEnumeratedClasses[] = {
    &win::GUID_DEVCLASS_SCSIADAPTER,   &win::GUID_DEVCLASS_NET,      &win::GUID_DEVCLASS_HDC,
    &win::GUID_DEVCLASS_DISPLAY,       &win::GUID_DEVCLASS_SYSTEM,   &win::GUID_DEVCLASS_PORTS,
    &win::GUID_DEVCLASS_MULTIFUNCTION, &win::GUID_DEVCLASS_USB,      &win::GUID_DEVCLASS_1394,
    &win::GUID_DEVCLASS_ADAPTER,       &win::GUID_DEVCLASS_COMPUTER, &win::GUID_DEVCLASS_FDC,
    &win::GUID_DEVCLASS_INFINIBAND,    &win::GUID_DEVCLASS_MTD,      &win::GUID_DEVCLASS_NODRIVER,
    &win::GUID_DEVCLASS_PROCESSOR,     &win::GUID_DEVCLASS_UNKNOWN,
};

constexpr uint32_t kHardwareIdBytes = 4096;

// The strings of an 8-bit multi-string of size bytes.
std::vector<std::string> MultiStrings(const uint8_t* data, uint32_t size) {
    std::vector<std::string> out;
    std::string current;
    for (uint32_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            current.push_back(static_cast<char>(data[i]));
        } else if (current.empty()) {
            break;
        } else {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::u16string Upper(const std::u16string& s) {
    CStr c(s.c_str());
    c.MakeUpper();
    return c.Text();
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// A name of a driver package stays in the package folder: no drive, no root, no "..".
bool StaysInside(const std::u16string& name) {
    if (name.empty()) return false;
    if (name.size() >= 2 && name[1] == u':') return false;
    if (IsSeparator(name.front())) return false;
    size_t i = 0;
    while (i <= name.size()) {
        size_t end = name.find_first_of(u"\\/", i);
        if (end == std::u16string::npos) end = name.size();
        if (end - i == 2 && name.compare(i, 2, u"..") == 0) return false;
        i = end + 1;
    }
    return true;
}

bool Field(const win::InfContext& c, uint32_t index, size_t capacity, std::u16string* out) {
    std::vector<char16_t> buffer(capacity, 0);
    if (!win::SetupGetStringFieldW(&c, index, buffer.data(), static_cast<uint32_t>(capacity),
                                   nullptr))
        return false;
    *out = buffer.data();
    return true;
}

}  // namespace

W2KDEVINST::W2KDEVINST() = default;

W2KDEVINST::~W2KDEVINST() {
    if (!(set == win::DevInfoSet{}))
        win::SetupDiDestroyDriverInfoList(set, &device, win::SPDIT_COMPATDRIVER);
}

int W2KDEVINST::GetRegistryProperty(uint32_t property, uint32_t* type, uint8_t* buffer,
                                    uint32_t size, uint32_t* required) const {
    if (set == win::DevInfoSet{}) return 0;
    return win::SetupDiGetDeviceRegistryProperty(set, &device, property, type, buffer, size,
                                                 required)
               ? 1
               : 0;
}

uint32_t W2KDEVINST::TestDriverFlags(uint32_t mask) const {
    if (set == win::DevInfoSet{}) return 0;
    return driverParams.flags & mask;
}

CStr W2KDEVINST::GetDriverVersionText() const {
    if (set == win::DevInfoSet{}) return CStr(u"");
    uint32_t high = static_cast<uint32_t>(driver.driverVersion >> 32);
    uint32_t low = static_cast<uint32_t>(driver.driverVersion);
    std::u16string text = qtz::Format(u"%d.", high >> 16) + qtz::Format(u"%d.", high & 0xFFFF) +
                          qtz::Format(u"%d.", low >> 16) + qtz::Format(u"%d", low & 0xFFFF);
    return CStr(text.c_str());
}

CWin2000DeviceList::~CWin2000DeviceList() {
    Clear();
}

int CWin2000DeviceList::Enumerate(int allClasses) {
    if (allClasses) return EnumerateClass(nullptr);
    for (const win::Guid* g : kEnumeratedClasses) EnumerateClass(g);
    return 1;
}

int CWin2000DeviceList::EnumerateClass(const win::Guid* classGuid) {
    uint32_t flags = win::DIGCF_PRESENT | (classGuid == nullptr ? win::DIGCF_ALLCLASSES : 0);
    win::DevInfoSet set = win::SetupDiGetClassDevs(classGuid, nullptr, nullptr, flags);
    sets_.push_back(set);
    if (set == win::INVALID_DEVINFO_SET) return 0;
    for (uint32_t index = 0;; ++index) {
        W2KDEVINST work;
        if (!win::SetupDiEnumDeviceInfo(set, index, &work.device)) break;
        // Only the installed driver is asked for; it is the first of the compatible list.
        win::SpDevInstallParams params;
        if (win::SetupDiGetDeviceInstallParamsW(set, &work.device, &params)) {
            params.flagsEx |= win::DI_FLAGSEX_INSTALLEDDRIVER;
            if (win::SetupDiSetDeviceInstallParamsW(set, &work.device, &params) &&
                win::SetupDiBuildDriverInfoList(set, &work.device, win::SPDIT_COMPATDRIVER)) {
                win::SpDrvInfoData driver;
                if (win::SetupDiEnumDriverInfoW(set, &work.device, win::SPDIT_COMPATDRIVER, 0,
                                                &driver)) {
                    work.driver = driver;
                    win::SpDrvInstallParams driverParams;
                    if (win::SetupDiGetDriverInstallParamsW(set, &work.device, &driver,
                                                            &driverParams)) {
                        work.driverParams = driverParams;
                        win::SpDrvInfoDetailData detail;
                        uint32_t required = 0;
                        if (win::SetupDiGetDriverInfoDetailW(set, &work.device, &driver, &detail,
                                                             sizeof detail, &required) ||
                            win::GetLastError() == win::ERROR_INSUFFICIENT_BUFFER)
                            work.detail = detail;
                    }
                }
            }
        }
        work.set = set;
        devices_.push_back(work);
        // The copy in the list owns the driver list from now on.
        work.set = win::DevInfoSet{};
    }
    return 1;
}

const W2KDEVINST* CWin2000DeviceList::GetDevice(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return &devices_[static_cast<size_t>(index)];
}

int CWin2000DeviceList::GetHardwareIds(int index, uint8_t* buffer, uint32_t* size) const {
    if (size == nullptr || index < 0 || index >= GetCount()) return 0;
    const W2KDEVINST& d = devices_[static_cast<size_t>(index)];
    uint32_t required = 0;
    d.GetRegistryProperty(win::SPDRP_HARDWAREID, nullptr, nullptr, 0, &required);
    if (buffer != nullptr && *size >= required && required != 0 &&
        d.GetRegistryProperty(win::SPDRP_HARDWAREID, nullptr, buffer, *size, nullptr))
        return 1;
    *size = required;
    return 0;
}

char16_t** CWin2000DeviceList::FindHardwareIds(const char16_t* text) const {
    if (text == nullptr) return nullptr;
    std::u16string wanted = Upper(text);
    size_t wantedLength = qtz::Length(text);
    std::vector<std::u16string> found;
    for (int i = 0; i < GetCount(); ++i) {
        std::vector<uint8_t> buffer(kHardwareIdBytes, 0);
        uint32_t size = kHardwareIdBytes;
        if (!GetHardwareIds(i, buffer.data(), &size)) continue;
        std::u16string candidate;
        for (const std::string& raw : MultiStrings(buffer.data(), kHardwareIdBytes)) {
            std::u16string id = Upper(qtz::FromAnsi(raw));
            if (id.find(wanted) == std::u16string::npos) continue;
            if (candidate.empty()) {
                if (id.find(u"&REV") == std::u16string::npos &&
                    id.find(u"&CC") == std::u16string::npos)
                    candidate = id;
            } else if (id.size() == wantedLength) {
                candidate = id;
            }
        }
        if (!candidate.empty()) found.push_back(candidate);
    }
    if (found.empty()) return nullptr;
    auto** out = new (std::nothrow) char16_t*[found.size() + 1];
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < found.size(); ++i) {
        out[i] = new (std::nothrow) char16_t[found[i].size() + 1];
        if (out[i] != nullptr) qtz::CopyTruncated(out[i], found[i].size() + 1, found[i]);
    }
    out[found.size()] = nullptr;
    return out;
}

void CWin2000DeviceList::FreeHardwareIds(char16_t** ids) {
    if (ids == nullptr) return;
    for (char16_t** p = ids; *p != nullptr; ++p) delete[] * p;
    delete[] ids;
}

void CWin2000DeviceList::Clear() {
    for (win::DevInfoSet s : sets_)
        if (!(s == win::INVALID_DEVINFO_SET)) win::SetupDiDestroyDeviceInfoList(s);
    sets_.clear();
    devices_.clear();
}

CWin2000PnPDriver::CWin2000PnPDriver(const char16_t* infName, int force)
    : infName_(infName), force_(force != 0 ? 1 : 0) {}

CWin2000PnPDriver::~CWin2000PnPDriver() = default;

void CWin2000PnPDriver::AddHardwareId(const char16_t* id) {
    if (id == nullptr) return;
    for (const CStr& existing : hardwareIds_)
        if (existing.Text() == id) return;
    hardwareIds_.emplace_back(id);
}

void CWin2000PnPDriver::AddPciDevice(const char16_t* packedId) {
    CStr id;
    FormatPciHardwareId(id, packedId);
    AddHardwareId(id.GetString());
}

int CWin2000PnPDriver::AddFile(const char16_t* name) {
    if (name == nullptr || *name == 0) return 1;
    for (const CStr& existing : files_)
        if (existing.Text() == name) return 1;
    files_.emplace_back(name);
    // The compressed twin: the last character of a long extension becomes "_", a short one gets
    // "_" appended, a name without a dot gets "._".
    std::u16string twin = name;
    size_t dot = twin.find_last_of(u'.');
    if (dot == std::u16string::npos)
        twin += u"._";
    else if (twin.size() - dot > 3)
        twin.back() = u'_';
    else
        twin += u"_";
    files_.emplace_back(twin.c_str());
    return 1;
}

int CWin2000PnPDriver::StageFiles(const char16_t* directory) {
    AddFile(infName_.GetString());
    // The driver package lies in the package folder, the current directory: the INF is read
    // from where its files are copied from.
    std::error_code ec;
    std::u16string packageFolder = qtz::FromAnsi(std::filesystem::current_path(ec).string());
    std::u16string infPath = packageFolder + u"\\" + infName_.Text();
    win::InfHandle inf =
        win::SetupOpenInfFileW(infPath.c_str(), nullptr, win::INF_STYLE_WIN4, nullptr);
    if (!(inf == win::INVALID_INF_HANDLE)) {
        for (const char16_t* key : {u"CatalogFile", u"CatalogFile.nt", u"CatalogFile.ntx86",
                                    u"CatalogFile.ntia64", u"CatalogFile.ntamd64"}) {
            win::InfContext c;
            std::u16string catalog;
            if (win::SetupFindFirstLineW(inf, u"Version", key, &c) &&
                Field(c, 1, QTZ_MAX_PATH, &catalog))
                AddFile(catalog.c_str());
        }
        std::vector<char16_t> names(4096, 0);
        uint32_t n = win::GetPrivateProfileSectionNamesW(names.data(), 4096, infPath.c_str());
        std::vector<std::u16string> lists;
        for (size_t i = 0; i < n && names[i] != 0;) {
            std::u16string section(names.data() + i);
            i += section.size() + 1;
            win::InfContext c;
            for (bool found = win::SetupFindFirstLineW(inf, section.c_str(), u"CopyFiles", &c);
                 found; found = win::SetupFindNextMatchLineW(&c, u"CopyFiles", &c)) {
                uint32_t fields = win::SetupGetFieldCount(&c);
                for (uint32_t f = 1; f <= fields; ++f) {
                    std::u16string value;
                    if (!Field(c, f, 4096, &value) || value.empty()) continue;
                    if (value[0] == u'@')
                        AddFile(value.c_str() + 1);
                    else if (win::SetupGetLineCountW(inf, value.c_str()) > 0)
                        lists.push_back(value);
                }
            }
        }
        for (const std::u16string& list : lists) {
            win::InfContext c;
            for (bool found = win::SetupFindFirstLineW(inf, list.c_str(), nullptr, &c); found;
                 found = win::SetupFindNextLine(&c, &c)) {
                std::u16string name;
                if (!Field(c, 2, QTZ_MAX_PATH, &name) || name.empty())
                    Field(c, 1, QTZ_MAX_PATH, &name);
                AddFile(name.c_str());
            }
        }
    }
    win::CreateDirectoryW(directory, nullptr);
    int result = 1;
    for (const CStr& file : files_) {
        // Names from the INF stay in the package folder and in the staging directory.
        if (!StaysInside(file.Text())) {
            result = 0;
            continue;
        }
        std::u16string target = std::u16string(directory) + u"\\" + file.Text();
        win::SetFileAttributesW(target.c_str(), win::FILE_ATTRIBUTE_NORMAL);
        std::u16string source = packageFolder + u"\\" + file.Text();
        if (!win::CopyFileW(source.c_str(), target.c_str(), false)) result = 0;
    }
    if (!(inf == win::INVALID_INF_HANDLE)) win::SetupCloseInfFile(inf);
    return result;
}

int CWin2000PnPDriver::Install(int updateOnly, int sameInfInstalled) {
    if (hardwareIds_.empty()) return updateOnly != 0 && sameInfInstalled != 0 ? 0 : 1;
    char16_t system[QTZ_MAX_PATH] = {};
    win::GetSystemDirectoryW(system, QTZ_MAX_PATH);
    std::u16string library = std::u16string(system) + u"\\newdev.dll";
    // There are no critical-error boxes here to switch off around the load.
    win::Module newdev = win::LoadLibraryW(library.c_str());
    if (newdev == nullptr) return 2;
    auto update = reinterpret_cast<win::UpdateDriverForPlugAndPlayDevicesFn>(
        win::GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesW"));
    if (update == nullptr) {
        win::FreeLibrary(newdev);
        return 3;
    }
    std::u16string staging = std::u16string(system).substr(0, 2) + kPnpStagingDirectory;
    StageFiles(staging.c_str());
    std::u16string infPath = staging + u"\\" + infName_.Text();
    bool all = true;
    for (const CStr& id : hardwareIds_) {
        bool reboot = false;
        bool ok = update(nullptr, id.GetString(), infPath.c_str(), static_cast<uint32_t>(force_),
                         &reboot);
        if (reboot) rebootRequired_ = 1;
        all = all && ok;
    }
    win::FreeLibrary(newdev);
    return all ? 0 : 4;
}
