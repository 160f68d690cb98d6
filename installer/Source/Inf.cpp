#include "installer/Source/Inf.h"

#include <filesystem>
#include <random>

#include "installer/Source/QtzText.h"
#include "installer/Source/RegistryKey.h"
#include "installer/Source/Utilities.h"
#include "platform/win/error.h"
#include "platform/win/fileops.h"
#include "platform/win/files.h"
#include "platform/win/osinfo.h"
#include "platform/win/shell.h"

int32_t g_infSuppressDeleteErrors = 0;
int32_t g_infErrorFlag = 0;
int32_t g_infNeedMedia = 0;
std::vector<CStr> g_infErrors;

namespace {

constexpr const char16_t* kEnumRoot = u"System\\CurrentControlSet\\Enum\\Root\\";
constexpr uint32_t kInstallAllButFiles = 0x10F;
constexpr uint32_t kErrorUserMappedFile = 1224;
constexpr uint32_t kErrorLockViolation = 33;

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// The path-joining rule of every INF path: the directory, a backslash unless one side has a
// separator there, the name.
std::u16string Join(const std::u16string& directory, const std::u16string& name) {
    if (directory.empty()) return name;
    if ((!directory.empty() && IsSeparator(directory.back())) ||
        (!name.empty() && IsSeparator(name.front())))
        return directory + name;
    return directory + u"\\" + name;
}

// A name from an INF's file lists must stay in its directory: no drive, no root, no "..".
bool StaysInside(const std::u16string& name) {
    if (name.empty()) return false;
    if (name.size() >= 2 && name[1] == u':') return false;
    if (IsSeparator(name.front())) return false;
    size_t i = 0;
    while (i <= name.size()) {
        size_t end = name.find_first_of(u"\\/", i);
        if (end == std::u16string::npos) end = name.size();
        if (name.compare(i, end - i, u"..") == 0 && end - i == 2) return false;
        i = end + 1;
    }
    return true;
}

// A field of a line, when it fits in capacity characters with its terminator.
bool Field(const win::InfContext& c, uint32_t index, size_t capacity, std::u16string* out) {
    std::vector<char16_t> buffer(capacity, 0);
    if (!win::SetupGetStringFieldW(&c, index, buffer.data(), static_cast<uint32_t>(capacity),
                                   nullptr))
        return false;
    *out = buffer.data();
    return true;
}

bool IntField(const win::InfContext& c, uint32_t index, int32_t* value) {
    return win::SetupGetIntField(&c, index, value);
}

std::u16string Upper(std::u16string s) {
    CStr c(s.c_str());
    c.MakeUpper();
    return c.Text();
}

bool ContainsNoCase(const std::u16string& text, const std::u16string& part) {
    return Upper(text).find(Upper(part)) != std::u16string::npos;
}

std::u16string DirectoryPart(const std::u16string& path) {
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

std::u16string Env(const char16_t* name) {
    std::u16string value;
    GetEnvironmentText(name, &value);
    return value;
}

// The text of a key of a section ("Name", "Path" ...); empty when absent.
std::u16string LineText(win::InfHandle inf, const std::u16string& section, const char16_t* key) {
    uint32_t need = 0;
    if (!win::SetupGetLineTextW(nullptr, inf, section.c_str(), key, nullptr, 0, &need) || need == 0)
        return {};
    std::u16string text(need, u'\0');
    if (!win::SetupGetLineTextW(nullptr, inf, section.c_str(), key, text.data(), need, nullptr))
        return {};
    text.resize(need - 1);
    return text;
}

std::u16string Expanded(const std::u16string& text) {
    char16_t out[QTZ_MAX_PATH] = {};
    return ExpandEnvironmentText(text.c_str(), out, QTZ_MAX_PATH) != 0 ? std::u16string(out) : text;
}

}  // namespace

CInf::CInf(const char16_t* infPath) {
    g_infSuppressDeleteErrors = 0;
    g_infErrorFlag = 0;
    std::u16string path = infPath != nullptr ? infPath : u"";
    bool absolute =
        (path.size() >= 2 && path[1] == u':') || (!path.empty() && IsSeparator(path[0]));
    if (!path.empty() && !absolute) {
        std::error_code ec;
        path = Join(qtz::FromAnsi(std::filesystem::current_path(ec).string()), path);
    }
    if (path.size() < QTZ_MAX_PATH) infPath_.Assign(path.c_str());
    infDirectory_.Assign(DirectoryPart(infPath_.Text()).c_str());
    if (!infPath_.IsEmpty())
        inf_ = win::SetupOpenInfFileW(infPath_.GetString(), nullptr, win::INF_STYLE_WIN4, nullptr);
    CInf::ReadVersion();
}

CInf::~CInf() {
    if (!(inf_ == win::INVALID_INF_HANDLE)) win::SetupCloseInfFile(inf_);
}

int CInf::IsOpen() {
    return inf_ == win::INVALID_INF_HANDLE ? 0 : 1;
}

std::vector<std::u16string> CInf::SectionNames() {
    std::vector<std::u16string> names;
    std::vector<char16_t> buffer(16384, 0);
    uint32_t n = win::GetPrivateProfileSectionNamesW(buffer.data(), 16384, infPath_.GetString());
    for (size_t i = 0; i < n && buffer[i] != 0;) {
        std::u16string name(buffer.data() + i);
        names.push_back(name);
        i += name.size() + 1;
    }
    return names;
}

int CInf::ReadVersion() {
    if (!IsOpen()) return 0;
    auto read = [&](const char16_t* key, CStr* out) {
        std::vector<char16_t> buffer(4096, 0);
        bool ok =
            win::SetupGetLineTextW(nullptr, inf_, u"Version", key, buffer.data(), 4096, nullptr);
        if (ok) out->Assign(buffer.data());
        return ok;
    };
    int result = read(u"Signature", &signature_) ? 1 : 0;
    if (result) result = read(u"Class", &class_) ? 1 : 0;
    if (result) result = read(u"ClassGUID", &classGuid_) ? 1 : 0;
    CollectCopyFilesSections();
    CollectAddServiceSections();
    CollectSoftwareSettingsSections();
    return result;
}

// The sections that hold at least one line with the directive.
std::vector<CStr> CInf::SectionsWithDirective(const char16_t* directive) {
    std::vector<CStr> sections;
    for (const std::u16string& name : SectionNames()) {
        win::InfContext c;
        if (win::SetupFindFirstLineW(inf_, name.c_str(), directive, &c))
            sections.emplace_back(name.c_str());
    }
    return sections;
}

int CInf::CollectCopyFilesSections() {
    copySections_ = SectionsWithDirective(u"CopyFiles");
    return 1;
}

int CInf::CollectAddServiceSections() {
    serviceSections_ = SectionsWithDirective(u"AddService");
    return 1;
}

void CInf::CollectSoftwareSettingsSections() {
    softwareSections_.clear();
    for (const std::u16string& name : SectionNames())
        if (ContainsNoCase(name, u".SoftwareSettings"))
            softwareSections_.emplace_back(name.c_str());
}

const char16_t* CInf::GetSignature() {
    return signature_.IsEmpty() ? nullptr : signature_.GetString();
}
const char16_t* CInf::GetClass() {
    return class_.IsEmpty() ? nullptr : class_.GetString();
}
const char16_t* CInf::GetClassGUID() {
    return classGuid_.IsEmpty() ? nullptr : classGuid_.GetString();
}

int CInf::GetServiceName(const char16_t* section, char16_t* buffer, int size) {
    if (!IsOpen() || buffer == nullptr || size <= 0) return 0;
    std::u16string name;
    if (section != nullptr) {
        name = section;
    } else if (!serviceSections_.empty()) {
        name = serviceSections_[0].Text();
    } else {
        return 0;
    }
    win::InfContext c;
    if (!win::SetupFindFirstLineW(inf_, name.c_str(), u"AddService", &c)) return 0;
    std::u16string service;
    if (!Field(c, 1, static_cast<size_t>(size), &service)) return 0;
    qtz::CopyTruncated(buffer, static_cast<size_t>(size), service);
    return 1;
}

int CInf::GetServiceStartType(const char16_t* section, int32_t* startType) {
    if (!IsOpen() || startType == nullptr) return 0;
    std::u16string name;
    if (section != nullptr) {
        name = section;
    } else if (!serviceSections_.empty()) {
        name = serviceSections_[0].Text();
    } else {
        return 0;
    }
    win::InfContext c;
    std::u16string installSection;
    if (!win::SetupFindFirstLineW(inf_, name.c_str(), u"AddService", &c) ||
        !Field(c, 3, QTZ_MAX_PATH, &installSection))
        return 0;
    win::InfContext s;
    if (!win::SetupFindFirstLineW(inf_, installSection.c_str(), u"StartType", &s)) return 0;
    return IntField(s, 1, startType) ? 1 : 0;
}

bool CInf::DevicePresent(const std::u16string& serviceName) {
    std::u16string key = std::u16string(kEnumRoot) +
                         (virtualDevice_ ? Upper(serviceName) : u"LEGACY_" + Upper(serviceName)) +
                         u"\\0000";
    CRegistryKey k(key.c_str());
    k.SetAccess(win::KEY_READ);
    return k.Exists() != 0;
}

int CInf::Install(int* reboot) {
    if (!IsOpen()) return 0;
    if (reboot != nullptr) *reboot = 0;
    g_infErrors.clear();
    int result = 1;
    for (const CStr& section : std::vector<CStr>(copySections_))
        result &= InstallInfSection(section.GetString(), win::HKEY_LOCAL_MACHINE) ? 1 : 0;
    char16_t service[254] = {};
    GetServiceName(nullptr, service, 254);
    if (!DevicePresent(service) && GetClass() != nullptr && GetClassGUID() != nullptr)
        result &= InstallLegacyDevice(reboot) ? 1 : 0;
    for (const CStr& section : std::vector<CStr>(serviceSections_))
        result &= InstallServices(section.GetString()) ? 1 : 0;
    for (const CStr& section : std::vector<CStr>(softwareSections_))
        result &= InstallSoftwareSettings(section.GetString()) ? 1 : 0;
    CreateStartMenuItems();
    if (g_infErrorFlag) result = 0;
    if (result && rebootNeeded_ && reboot != nullptr) *reboot = 1;
    return result;
}

int CInf::InstallSection(const char16_t* section, int* reboot, int suppressDeleteErrors) {
    if (!IsOpen()) return 0;
    g_infSuppressDeleteErrors = suppressDeleteErrors;
    if (reboot != nullptr) *reboot = 0;
    g_infErrors.clear();
    int result = 1;
    std::u16string name = section != nullptr ? section : u"";
    std::u16string services = name + u".Services";
    std::u16string settings = name + u".SoftwareSettings";
    result &= InstallInfSection(name.c_str(), win::HKEY_LOCAL_MACHINE) ? 1 : 0;
    char16_t service[254] = {};
    GetServiceName(nullptr, service, 254);
    if (!DevicePresent(service) && GetClass() != nullptr && GetClassGUID() != nullptr)
        result &= InstallLegacyDevice(reboot) ? 1 : 0;
    for (const std::u16string& s : SectionNames()) {
        win::InfContext c;
        bool hasServiceLine = win::SetupFindFirstLineW(inf_, s.c_str(), u"AddService", &c) ||
                              win::SetupFindFirstLineW(inf_, s.c_str(), u"DelService", &c);
        if (hasServiceLine && qtz::EqualsNoCase(s, services)) {
            result &= InstallServices(services.c_str()) ? 1 : 0;
            break;
        }
    }
    for (const CStr& s : std::vector<CStr>(softwareSections_)) {
        if (ContainsNoCase(s.Text(), settings)) {
            result &= InstallSoftwareSettings(settings.c_str()) ? 1 : 0;
            break;
        }
    }
    CreateStartMenuItems();
    if (g_infErrorFlag) result = 0;
    if (result && rebootNeeded_ && reboot != nullptr) *reboot = 1;
    return result;
}

int CInf::InstallInfSection(const char16_t* section, win::RegKey root) {
    if (section == nullptr || !root) return 0;
    g_infNeedMedia = 0;
    if (!ProcessCopyFiles(section) || !ProcessDelFiles(section) || !ProcessRenFiles(section))
        return 0;
    return win::SetupInstallFromInfSectionW(nullptr, inf_, section, kInstallAllButFiles, root,
                                            infDirectory_.GetString(), 0, nullptr, nullptr)
               ? 1
               : 0;
}

int CInf::InstallServices(const char16_t* section) {
    if (win::SetupInstallServicesFromInfSectionW(inf_, section, 0)) return 1;
    uint32_t e = win::GetLastError();
    return e == win::ERROR_SERVICE_EXISTS || e == 1078 /* ERROR_DUPLICATE_SERVICE_NAME */ ? 1 : 0;
}

int CInf::InstallSoftwareSettings(const char16_t* section) {
    std::vector<char16_t> service(2048, 0);
    if (!GetServiceName(nullptr, service.data(), 2048) || service[0] == 0) return 0;
    std::u16string path =
        qtz::Format(u"System\\CurrentControlSet\\Services\\%s\\Device%d", service.data(), 0);
    win::RegKey key{};
    if (win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, path.c_str(), win::REG_OPTION_NON_VOLATILE,
                             win::KEY_READ | win::KEY_CREATE_SUB_KEY | win::KEY_SET_VALUE, &key,
                             nullptr) != win::ERROR_SUCCESS)
        return 0;
    bool ok = win::SetupInstallFromInfSectionW(nullptr, inf_, section, win::SPINST_REGISTRY, key,
                                               nullptr, 0, nullptr, nullptr);
    win::RegCloseKey(key);
    return ok ? 1 : 0;
}

int CInf::InstallLegacyDevice(int* reboot) {
    char16_t service[254] = {};
    if (!GetServiceName(nullptr, service, 254) || service[0] == 0) return 0;
    std::u16string name = Upper(service);
    std::u16string device = virtualDevice_ ? name : qtz::Format(u"LEGACY_%s", name);
    win::DevInfoList set = win::INVALID_DEVINFO_LIST;
    win::SpDevInfoData element;
    int result = CreateLegacyDeviceInfo(&set, &element, device.c_str());
    if (result)
        result = win::SetupDiCallClassInstaller(win::DIF_INSTALLDEVICE, set, &element) ? 1 : 0;
    if (result && virtualDevice_) {
        uint8_t ids[512] = {};
        uint32_t type = 0;
        win::SetupDiGetDeviceRegistryProperty(set, &element, win::SPDRP_HARDWAREID, &type, ids,
                                              sizeof ids - 2, nullptr);
        std::u16string id = qtz::FromAnsi(reinterpret_cast<const char*>(ids));
        result = win::UpdateDriverForPlugAndPlayDevicesW(nullptr, id.c_str(), infPath_.GetString(),
                                                         0, nullptr)
                     ? 1
                     : 0;
    }
    if (reboot != nullptr && !(set == win::INVALID_DEVINFO_LIST)) {
        *reboot = 0;
        win::SpDevInstallParams params;
        if (win::SetupDiGetDeviceInstallParamsW(set, &element, &params) &&
            (params.flags & (win::DI_NEEDREBOOT | win::DI_NEEDRESTART)) != 0)
            *reboot = 1;
    }
    // The device information list is given back once the device is installed: kept, every
    // install of a legacy device would leave one behind for the rest of the process.
    if (!(set == win::INVALID_DEVINFO_LIST)) win::SetupDiDestroyDeviceInfoList(set);
    return result;
}

int CInf::CreateLegacyDeviceInfo(win::DevInfoList* set, win::SpDevInfoData* element,
                                 const char16_t* deviceName) {
    if (set == nullptr || element == nullptr || GetClass() == nullptr) return 0;
    win::Guid guid;
    uint32_t count = 0;
    if (!win::SetupDiClassGuidsFromNameW(GetClass(), &guid, 1, &count) || count == 0) return 0;
    *set = win::SetupDiCreateDeviceInfoList(&guid, nullptr);
    if (*set == win::INVALID_DEVINFO_LIST) return 0;
    if (!win::SetupDiCreateDeviceInfoW(*set, deviceName, &guid, nullptr, nullptr,
                                       win::DICD_INHERIT_CLASSDRVS | win::DICD_GENERATE_ID,
                                       element) ||
        !win::SetupDiRegisterDeviceInfo(*set, element, 0, nullptr, nullptr, nullptr))
        return 0;
    win::SpDevInstallParams params;
    if (!win::SetupDiGetDeviceInstallParamsW(*set, element, &params)) return 0;
    qtz::CopyTruncated(params.driverPath, 260, infPath_.Text());
    params.flags |= win::DI_NOFILECOPY | win::DI_DONOTCALLCONFIGMG | win::DI_ENUMSINGLEINF;
    if (!win::SetupDiSetDeviceInstallParamsW(*set, element, &params) ||
        !win::SetupDiBuildDriverInfoList(*set, element, win::SPDIT_CLASSDRIVER))
        return 0;
    // Every driver of the list is selected in turn; the last one stays selected.
    for (uint32_t i = 0;; ++i) {
        win::SpDrvInfoData driver;
        if (!win::SetupDiEnumDriverInfoW(*set, element, win::SPDIT_CLASSDRIVER, i, &driver)) break;
        if (!win::SetupDiSetSelectedDriverW(*set, element, &driver)) return 0;
    }
    return win::GetLastError() == win::ERROR_NO_MORE_ITEMS ? 1 : 0;
}

// Every "<directive> = list, list, ..." line of the section hands each named file-list section to
// perList; the result is 1 only when every list was read and handled.
int CInf::ProcessFileListDirective(const char16_t* section, const char16_t* directive,
                                   int (CInf::*perList)(const char16_t*)) {
    if (!ReadDestinationDirs()) return 0;
    int result = 1;
    win::InfContext c;
    for (bool found = win::SetupFindFirstLineW(inf_, section, directive, &c); found;
         found = win::SetupFindNextMatchLineW(&c, directive, &c)) {
        uint32_t fields = win::SetupGetFieldCount(&c);
        for (uint32_t f = 1; f <= fields; ++f) {
            std::u16string list;
            if (!Field(c, f, 512, &list)) {
                result = 0;
                continue;
            }
            result &= (this->*perList)(list.c_str()) ? 1 : 0;
        }
    }
    return result;
}

int CInf::ProcessCopyFiles(const char16_t* section) {
    return ProcessFileListDirective(section, u"CopyFiles", &CInf::CopyFileList);
}

int CInf::ProcessDelFiles(const char16_t* section) {
    return ProcessFileListDirective(section, u"DelFiles", &CInf::DeleteFileList);
}

int CInf::ProcessRenFiles(const char16_t* section) {
    return ProcessFileListDirective(section, u"RenFiles", &CInf::RenameFileList);
}

int CInf::CopyFileList(const char16_t* listSection) {
    win::InfContext c;
    for (bool found = win::SetupFindFirstLineW(inf_, listSection, nullptr, &c); found;
         found = win::SetupFindNextLine(&c, &c)) {
        std::u16string targetName;
        if (!Field(c, 1, 256, &targetName)) return 0;
        CStr directory;
        if (!GetDestinationDir(listSection, &directory)) return 0;
        std::u16string sourceName;
        if (!Field(c, 2, QTZ_MAX_PATH, &sourceName) || sourceName.empty()) sourceName = targetName;
        if (!StaysInside(targetName) || !StaysInside(sourceName)) return 0;
        std::u16string target = Join(directory.Text(), targetName);
        if (!CreateFileDirectory(target.c_str())) return 0;
        std::u16string source = infDirectory_.Text() + sourceName;
        int32_t flags = 0;
        bool refuse = IntField(c, 4, &flags) && (flags == 16 || flags == 0x10000);
        if (win::CopyFileW(source.c_str(), target.c_str(), refuse)) continue;
        uint32_t e = win::GetLastError();
        if (e == win::ERROR_FILE_EXISTS) {
            if (refuse) continue;
            return 0;
        }
        if (e != win::ERROR_ACCESS_DENIED && e != win::ERROR_SHARING_VIOLATION &&
            e != kErrorLockViolation && e != kErrorUserMappedFile)
            return 0;
        // The file is in use: a copy beside it replaces it at the next restart.
        CStr temporary;
        if (!CopyToTempFile(source.c_str(), &temporary) ||
            !win::MoveFileExW(temporary.GetString(), target.c_str(),
                              win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_DELAY_UNTIL_REBOOT))
            return 0;
        rebootNeeded_ = 1;
    }
    return 1;
}

int CInf::DeleteFileList(const char16_t* listSection) {
    CStr directory;
    if (!GetDestinationDir(listSection, &directory)) return 0;
    win::InfContext c;
    for (bool found = win::SetupFindFirstLineW(inf_, listSection, nullptr, &c); found;
         found = win::SetupFindNextLine(&c, &c)) {
        std::u16string name;
        if (!Field(c, 1, 512, &name) || name.empty() || !StaysInside(name)) return 0;
        std::u16string path = Join(directory.Text(), name);
        int32_t flags = 0;
        bool defer = IntField(c, 4, &flags) && (flags == 1 || flags == 0x10000);
        if (!defer) {
            if (win::DeleteFileW(path.c_str())) continue;
            uint32_t e = win::GetLastError();
            if (e == win::ERROR_FILE_NOT_FOUND || e == win::ERROR_PATH_NOT_FOUND) continue;
            if (e != win::ERROR_ACCESS_DENIED && e != win::ERROR_SHARING_VIOLATION &&
                e != kErrorLockViolation)
                return 0;
        }
        if (!win::MoveFileExW(path.c_str(), nullptr, win::MOVEFILE_DELAY_UNTIL_REBOOT)) return 0;
        rebootNeeded_ = 1;
    }
    return 1;
}

int CInf::RenameFileList(const char16_t* listSection) {
    CStr directory;
    if (!GetDestinationDir(listSection, &directory)) return 0;
    win::InfContext c;
    for (bool found = win::SetupFindFirstLineW(inf_, listSection, nullptr, &c); found;
         found = win::SetupFindNextLine(&c, &c)) {
        if (win::SetupGetFieldCount(&c) != 2) return 0;
        std::u16string newName, oldName;
        if (!Field(c, 1, 256, &newName) || !Field(c, 2, 256, &oldName) || !StaysInside(newName) ||
            !StaysInside(oldName))
            return 0;
        std::u16string newPath = Join(directory.Text(), newName);
        std::u16string oldPath = Join(directory.Text(), oldName);
        if (win::MoveFileW(oldPath.c_str(), newPath.c_str())) continue;
        uint32_t e = win::GetLastError();
        if (e != win::ERROR_ACCESS_DENIED && e != win::ERROR_SHARING_VIOLATION &&
            e != kErrorLockViolation)
            return 0;
        if (!win::MoveFileExW(oldPath.c_str(), newPath.c_str(),
                              win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_DELAY_UNTIL_REBOOT))
            return 0;
        rebootNeeded_ = 1;
    }
    return 1;
}

int CInf::ReadDestinationDirs() {
    if (!destinationDirs_.empty()) return 1;
    win::InfContext c;
    if (!win::SetupFindFirstLineW(inf_, u"DestinationDirs", nullptr, &c)) return 0;
    do {
        std::u16string path;
        uint32_t fields = win::SetupGetFieldCount(&c);
        for (uint32_t f = 1; f <= fields; ++f) {
            std::u16string part;
            int32_t dirId = 0;
            if (IntField(c, f, &dirId)) {
                CStr p;
                GetDirIdPath(dirId, &p);
                part = p.Text();
            } else if (!Field(c, f, QTZ_MAX_PATH, &part)) {
                continue;
            }
            path = f == 1 ? part : Join(path, part);
        }
        std::u16string key;
        if (!path.empty() && Field(c, 0, 512, &key)) {
            destinationDirs_.emplace_back(key.c_str());
            destinationDirs_.emplace_back(path.c_str());
        }
    } while (win::SetupFindNextLine(&c, &c));
    return destinationDirs_.empty() ? 0 : 1;
}

int CInf::GetDestinationDir(const char16_t* section, CStr* path) {
    if (path == nullptr) return 0;
    path->Assign(u"");
    if (destinationDirs_.size() == 2) {
        path->Assign(destinationDirs_[1]);
        return 1;
    }
    std::u16string name = section != nullptr ? section : u"";
    for (size_t i = 0; i + 1 < destinationDirs_.size(); i += 2) {
        if (destinationDirs_[i].Text() == name) {
            path->Assign(destinationDirs_[i + 1]);
            return 1;
        }
    }
    for (size_t i = 0; i + 1 < destinationDirs_.size(); i += 2) {
        if (destinationDirs_[i].Text() == u"DefaultDestDir") {
            path->Assign(destinationDirs_[i + 1]);
            return 1;
        }
    }
    return 0;
}

int CInf::GetDirIdPath(int32_t dirId, CStr* path) {
    if (path == nullptr) return 0;
    std::u16string root = Env(u"SystemRoot");
    std::u16string users = Env(u"ALLUSERSPROFILE");
    std::u16string programs = Env(u"ProgramFiles");
    std::u16string p;
    switch (dirId) {
        case 10:
            p = root;
            break;
        case 11:
            p = root + u"\\system32";
            break;
        case 12:
            p = root + u"\\system32\\drivers";
            break;
        case 17:
            p = root + u"\\inf";
            break;
        case 18:
            p = root + u"\\help";
            break;
        case 20:
            p = root + u"\\fonts";
            break;
        case 24:
            p = Env(u"SystemDrive");
            break;
        case 50:
            p = root + u"\\system";
            break;
        case 16406:
            p = users;
            break;
        case 16407:
            p = users + u"\\Start Menu\\Programs";
            break;
        case 16408:
            p = users + u"\\Start Menu\\Programs\\Startup";
            break;
        case 16409:
            p = users + u"\\Desktop";
            break;
        case 16415:
            p = users + u"\\Favorites";
            break;
        case 16419:
            p = users + u"\\Application Data";
            break;
        case 16422:
            p = programs;
            break;
        case 16427:
            p = programs + u"\\Common";
            break;
        default:
            break;
    }
    path->Assign(p.c_str());
    return 1;
}

int CInf::CreateFileDirectory(const char16_t* filePath) {
    if (filePath == nullptr) return 0;
    std::u16string directory = DirectoryPart(filePath);
    if (directory.empty()) return 1;
    return CreateDirectoryTree(directory.c_str());
}

int CInf::CreateDirectoryTree(const char16_t* path) {
    if (path == nullptr || *path == 0) return 1;
    if (win::CreateDirectoryW(path, nullptr)) return 1;
    uint32_t e = win::GetLastError();
    if (e == win::ERROR_ALREADY_EXISTS) return 1;
    if (e != win::ERROR_PATH_NOT_FOUND) return 0;
    std::u16string copy = path;
    while (!copy.empty() && IsSeparator(copy.back())) copy.pop_back();
    size_t cut = copy.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return 1;
    std::u16string parent = copy.substr(0, cut);
    if (parent.empty() || parent == copy) return 0;
    if (!CreateDirectoryTree(parent.c_str())) return 0;
    if (win::CreateDirectoryW(path, nullptr)) return 1;
    return win::GetLastError() == win::ERROR_ALREADY_EXISTS ? 1 : 0;
}

int CInf::CopyToTempFile(const char16_t* existing, CStr* newName) {
    if (existing == nullptr || newName == nullptr) return 0;
    std::u16string source = existing;
    std::u16string directory;
    if (!GetEnvironmentText(u"TMP", &directory) || directory.empty() ||
        !PathExists(directory.c_str()))
        directory = DirectoryPart(source);
    std::u16string file = source.substr(DirectoryPart(source).size());
    size_t dot = file.find_last_of(u'.');
    std::u16string stem = dot == std::u16string::npos ? file : file.substr(0, dot);
    std::u16string extension = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::u16string candidate =
            Join(directory,
                 stem + qtz::Format(u"%x", static_cast<unsigned>(random() & 0xFFFFF)) + extension);
        if (PathExists(candidate.c_str())) continue;
        newName->Assign(candidate.c_str());
        return win::CopyFileW(existing, candidate.c_str(), false) ? 1 : 0;
    }
    return 0;
}

void CInf::CreateStartMenuItems() {
    win::OsVersionInfo os = {};
    if (!win::GetVersionEx(&os) || os.majorVersion != 4) return;
    if (win::FAILED(win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED))) return;
    if (!copySections_.empty()) {
        win::InfContext c;
        if (win::SetupFindFirstLineW(inf_, copySections_[0].GetString(), u"QtzStartMenuItems",
                                     &c)) {
            char16_t programs[QTZ_MAX_PATH] = {};
            bool havePrograms =
                win::SHGetSpecialFolderPathW(nullptr, programs, win::CSIDL_COMMON_PROGRAMS, false);
            uint32_t fields = win::SetupGetFieldCount(&c);
            for (uint32_t f = 1; f <= fields; ++f) {
                std::u16string item;
                if (!Field(c, f, QTZ_MAX_PATH, &item)) continue;
                win::IShellLinkW* link = nullptr;
                if (win::FAILED(win::CreateShellLink(&link)) || link == nullptr) continue;
                std::u16string name = LineText(inf_, item, u"Name");
                link->SetDescription(name.c_str());
                link->SetPath(Expanded(LineText(inf_, item, u"Path")).c_str());
                link->SetArguments(LineText(inf_, item, u"Args").c_str());
                link->SetWorkingDirectory(Expanded(LineText(inf_, item, u"WorkingDir")).c_str());
                std::u16string group = LineText(inf_, item, u"Group");
                if (!group.empty() && havePrograms) {
                    std::u16string folder = qtz::Format(u"%s\\%s", programs, group);
                    win::CreateDirectoryW(folder.c_str(), nullptr);
                    link->Save(qtz::Format(u"%s\\%s\\%s.lnk", programs, group, name).c_str(), true);
                }
                link->Release();
            }
        }
    }
    win::CoUninitialize();
}

unsigned InfFileQueueCallback(void* context, unsigned notification, uintptr_t param1, uintptr_t) {
    auto* inf = static_cast<CInf*>(context);
    const auto* paths = reinterpret_cast<const InfFilePaths*>(param1);
    auto text = [](const char16_t* s) { return std::u16string(s != nullptr ? s : u""); };
    switch (notification) {
        case SPFILENOTIFY_DELETEERROR:
            if (!g_infSuppressDeleteErrors) {
                g_infErrors.emplace_back(
                    (u"File Delete Error: " + text(paths ? paths->target : nullptr)).c_str());
                g_infErrorFlag = 1;
            }
            return FILEOP_SKIP;
        case SPFILENOTIFY_COPYERROR:
            g_infErrors.emplace_back((u"File Copy Error: " + text(paths ? paths->source : nullptr) +
                                      u" --> " + text(paths ? paths->target : nullptr))
                                         .c_str());
            g_infErrorFlag = 1;
            return FILEOP_SKIP;
        case SPFILENOTIFY_NEEDMEDIA:
            if (g_infNeedMedia++ == 0) return FILEOP_DOIT;
            g_infErrorFlag = 1;
            return FILEOP_SKIP;
        case SPFILENOTIFY_FILEOPDELAYED:
            if (inf != nullptr) inf->SetRebootNeeded(1);
            return FILEOP_DOIT;
        default:
            return FILEOP_DOIT;
    }
}
