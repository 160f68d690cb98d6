// Operating-system, platform and hardware checks of the framework and the install state they
// add up to: supported systems and editions, disk space, supported hardware present, install
// state of the driver service, version comparison with the package, the vendor dependencies and
// the dependency file's computer models.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/DriverService.h"
#include "installer/Source/FileVersion.h"
#include "installer/Source/Inf.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/RegistryKey.h"
#include "installer/Source/Utilities.h"
#include "installer/Source/WmiQuery.h"
#include "platform/win/loader.h"
#include "platform/win/osinfo.h"

namespace {

using GetNativeSystemInfoFn = void (*)(win::SystemInfo*);
using GetProductInfoFn = bool (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);
using RtlGetNtVersionNumbersFn = void (*)(uint32_t*, uint32_t*, uint32_t*);

constexpr int kDependencyTextChars = 4096;

const char16_t* const kOsNotSupported[6] = {
    u"The OS is not supported.\r\n",
    u"Le système d'exploitation n'est pas pris en charge\r\n",
    u"The OS is not supported.\r\n",
    u"Das Betriebssystem wird nicht unterstützt\r\n",
    u"El sistema operativo no es compatible.\r\n",
    u"このOSはサポートされていません。\r\n",
};
const char16_t* const kNoDiskSpace[6] = {
    u"There is not enough disk space to install this component.\r\n",
    u"Espace disque insuffisant pour l'installation du composant.\r\n",
    u"There is not enough disk space to install this component.\r\n",
    (u"Für die Installation dieser Komponente steht nicht genügend freier Festplattenspeicherplatz "
     u"zur Verfügung.\r\n"),
    u"No dispone de suficiente espacio en el disco para instalar este componente.\r\n",
    u"このコンポーネントをインストールするために必要なディスク容量がありません。\r\n",
};
const char16_t* const kMarkedForRemoval[6] = {
    u"The component is marked for removal upon the next reboot.  Install can not continue.\r\n",
    u"Le composant sera supprimé au prochain démarrage.  L'installation ne peut pas continuer.\r\n",
    u"The component is marked for removal upon the next reboot.  Install can not continue.\r\n",
    (u"Die markierte Komponente wird beim nächsten Neustart des Systems entfernt.  Die "
     u"Installation "
     u"kann nicht fortgesetzt werden.\r\n"),
    (u"El componente está marcado para eliminarlo la próxima vez que reinicie.  La instalación no "
     u"puede continuar.\r\n"),
    (u"このコンポーネントは次回のリブート時に削除されるようにマークされています。インストールを続行"
     u"できません。\r\n"),
};

const char16_t* Localized(const char16_t* const table[6], const char16_t* language) {
    return table[LanguageIndex(language)];
}

void SetText(InstallStateRecord* r, const char16_t* text) {
    qtz::CopyTruncated(r->text, 1024, text != nullptr ? text : u"");
}

// The system's kernel library, loaded from the system directory.
win::Module LoadKernel(std::u16string* path) {
    char16_t system[QTZ_MAX_PATH] = {};
    win::GetSystemDirectoryW(system, QTZ_MAX_PATH);
    *path = std::u16string(system) + u"\\kernel32.dll";
    return win::LoadLibraryW(path->c_str());
}

void NativeSystemInfo(win::Module kernel, win::SystemInfo* info) {
    auto native =
        reinterpret_cast<GetNativeSystemInfoFn>(win::GetProcAddress(kernel, "GetNativeSystemInfo"));
    if (native != nullptr) {
        native(info);
    } else if (auto plain = reinterpret_cast<GetNativeSystemInfoFn>(
                   win::GetProcAddress(kernel, "GetSystemInfo"))) {
        plain(info);
    }
}

}  // namespace

uint16_t CBaseComponent::GetRunningEditionCode(uint32_t productType) {
    bool r2 = win::GetSystemMetrics(win::SM_SERVERR2) != 0;
    switch (productType) {
        case win::PRODUCT_DATACENTER_SERVER:
            return r2 ? 0x0404 : 0x0405;
        case win::PRODUCT_SMALLBUSINESS_SERVER:
        case win::PRODUCT_SMALLBUSINESS_SERVER_PREMIUM:
            return r2 ? 0x0204 : 0x0205;
        case win::PRODUCT_DATACENTER_SERVER_CORE:
            return r2 ? 0x0408 : 0x040A;
        case win::PRODUCT_STANDARD_SERVER_CORE:
        case win::PRODUCT_ENTERPRISE_SERVER_CORE:
            return r2 ? 0x0108 : 0x0102;
        case win::PRODUCT_MEDIUMBUSINESS_SERVER_MANAGEMENT:
        case win::PRODUCT_MEDIUMBUSINESS_SERVER_SECURITY:
        case win::PRODUCT_MEDIUMBUSINESS_SERVER_MESSAGING:
            return r2 ? 0x0207 : 0x0206;
        default:
            return r2 ? 0xFF04 : 0xFF05;
    }
}

int CBaseComponent::GetCurrentVersion(char16_t* buffer, int capacity) {
    // A tool path without a drive is taken relative to the current directory.
    std::u16string path = toolPath_.Text();
    bool absolute = (path.size() >= 2 && path[1] == u':') ||
                    (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
    if (!path.empty() && !absolute) {
        std::error_code ec;
        path = qtz::FromAnsi(std::filesystem::current_path(ec).string()) + u"\\" + path;
    }
    CFileVersion version(path.c_str());
    CStr text = version.GetFileVersionText();
    if (text.IsEmpty() || buffer == nullptr || capacity <= 0) return 0;
    return qtz::CopyIfFits(buffer, static_cast<size_t>(capacity), text.Text()) ? 1 : 0;
}

int CBaseComponent::GetInstallState(void* record, int size, const char16_t* language) {
    if (record == nullptr || size < INSTALL_STATE_RECORD_SIZE) return 0;
    auto* r = static_cast<InstallStateRecord*>(record);
    r->text[0] = 0;
    auto line = [&](int ln, const char16_t* text) {
        log_->WriteF(LOG_BOTH, LOG_SEV_NONE, QTZ_FILE, ln, u"%s", text);
    };
    auto answer = [&](int ln, const char16_t* text) {
        log_->WriteF(LOG_BOTH_CONTINUE, LOG_SEV_NONE, QTZ_FILE, ln, u"%s", text);
    };

    line(__LINE__, u"    - Is operating system supported...\r\n ");
    if (!IsOSSupported()) {
        answer(__LINE__, u"Operating System NOT Supported...\r\n\r\n");
        r->state = 7;
        SetText(r, Localized(kOsNotSupported, language));
        return 1;
    }
    answer(__LINE__, u"Operating System IS Supported\r\n");

    line(__LINE__, u"    - Is necessary disk space available... \r\n");
    if (!IsDiskSpaceAvailable(nullptr)) {
        answer(__LINE__, u"Necessary disk space available - No\r\n\r\n");
        r->state = 7;
        SetText(r, Localized(kNoDiskSpace, language));
        return 1;
    }
    answer(__LINE__, u"Necessary disk space IS available\r\n");

    line(__LINE__, u"    - Is hardware present... \r\n");
    int hardware = IsHardwarePresent();
    answer(__LINE__, hardware ? u"Hardware IS present\r\n" : u"Hardware NOT present\r\n");

    line(__LINE__, u"    - Is component already installed... ");
    int installed = IsInstalled();
    answer(__LINE__, installed ? u"Component IS already installed\r\n"
                               : u"Component NOT already installed\r\n");

    line(__LINE__, u"    - Is component marked for removal... ");
    int marked = IsMarkedForRemoval();
    answer(__LINE__, marked ? u"Component IS marked for removal\r\n"
                            : u"Component NOT marked for removal\r\n");

    line(__LINE__, u"    - Installed component version status... ");
    int version = GetVersionStatus();
    static const char16_t* const kVersionTexts[3] = {u"Component version is Older\r\n",
                                                     u"Component version is Same\r\n",
                                                     u"Component version is Newer\r\n"};
    if (version >= 0 && version <= 2) answer(__LINE__, kVersionTexts[version]);

    std::vector<char16_t> dependencies(kDependencyTextChars, 0);
    int met = AreDependenciesMet(dependencies.data(), kDependencyTextChars, language);

    line(__LINE__, u"    - Checking dependency list... ");
    std::vector<char16_t> listText(kDependencyTextChars, 0);
    int listed = CheckDependencyList(listText.data(), kDependencyTextChars, language);
    answer(__LINE__, listed ? u"Done.\r\n\r\n" : u"Failed!\r\n\r\n");

    r->state = 8;
    if (hardware) {
        if (!met && dependencies[0] != 0) SetText(r, dependencies.data());
        if (!met || marked) {
            r->state = 7;
            if (marked) SetText(r, Localized(kMarkedForRemoval, language));
        } else if (installed) {
            if (version == 0)
                r->state = 2;
            else if (version == 1)
                r->state = 1;
            else if (version == 2)
                r->state = 3;
        } else {
            r->state = 5;
        }
    } else {
        r->state = installed ? 4 : 6;
    }
    if (!listed) {
        r->state = 6;
        if (listText[0] != 0) SetText(r, listText.data());
    }
    return 1;
}

void CBaseComponent::QTZ_OSVersion() {
    // Looked up once per process in the already loaded system library.
    static RtlGetNtVersionNumbersFn numbers = [] {
        win::Module ntdll = win::GetModuleHandle("ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<RtlGetNtVersionNumbersFn>(
                                      win::GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
    }();
    if (numbers != nullptr) {
        uint32_t major = 0, minor = 0;
        numbers(&major, &minor, nullptr);
        osMajorVersion_ = major;
        osMinorVersion_ = static_cast<int32_t>(minor);
        return;
    }
    uint32_t version = win::GetVersion();
    osMajorVersion_ = version & 0xFF;
    osMinorVersion_ = static_cast<int32_t>((version >> 8) & 0xFF);
}

int CBaseComponent::IsOSSupported() {
    auto v = [&](int ln, const char16_t* format, const auto&... args) {
        log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, ln, format, args...);
    };
    if (supportedOS_.empty()) {
        v(__LINE__, u"\r\nIsOSSupported: Yes (empty)...\r\n");
        return 1;
    }
    v(__LINE__, u"\r\nIsOSSupported: Calling QTZ_OSVersion\r\n");
    QTZ_OSVersion();
    v(__LINE__, u"\r\nIsOSSupported: QTZ_OSVersion returns: Major: (0x%X) - Minor: (0x%X)\r\n",
      osMajorVersion_, osMinorVersion_);
    SupportedOSRecord current = {};
    current.major = static_cast<int32_t>(osMajorVersion_);
    current.minor = osMinorVersion_;
    v(__LINE__, u"\r\nIsOSSupported: Setting Control Values");
    v(__LINE__, u"\r\nIsOSSupported: Calling GetSystemDirectory\r\n");
    std::u16string kernelPath;
    char16_t system[QTZ_MAX_PATH] = {};
    win::GetSystemDirectoryW(system, QTZ_MAX_PATH);
    kernelPath = std::u16string(system) + u"\\kernel32.dll";
    v(__LINE__, u"\r\nIsOSSupported: Path and Name: %s\r\n", kernelPath);
    v(__LINE__, u"\r\nIsOSSupported: GetSystemDirectory call complete\r\n");
    v(__LINE__, u"\r\nIsOSSupported: Loading Library: kernel32.dll\r\n");
    win::Module kernel = win::LoadLibraryW(kernelPath.c_str());
    v(__LINE__, u"\r\nIsOSSupported: Loading Library Call for kernel32.dll - complete\r\n");
    if (kernel == nullptr) {
        v(__LINE__, u"\r\nIsOSSupported: LoadLibrary Call for kernel32.dll - fails\r\n");
        return 0;
    }
    v(__LINE__, u"\r\nIsOSSupported: LoadLibrary Call for kernel32.dll - succeeds\r\n");
    v(__LINE__,
      u"\r\nIsOSSupported: Making call to GetNativeSystemInfo via GetProcAddress in "
      u"Kernel32.dll\r\n");
    win::SystemInfo info = {};
    NativeSystemInfo(kernel, &info);
    v(__LINE__, u"\r\nIsOSSupported: Making call to GetVersionEx\r\n");
    v(__LINE__, u"\r\nIsOSSupported: Setting Control Values");
    win::OsVersionInfo os = {};
    win::GetVersionEx(&os);
    current.servicePack = os.servicePackMajor;
    v(__LINE__, u"\r\nIsOSSupported: Making call to GetVersionEx complete\r\n");
    const char16_t* name = u"";
    if (os.platformId == win::VER_PLATFORM_WIN32_NT) {
        v(__LINE__, u"\r\nIsOSSupported: dwPlatformId is (0x%X) \r\n", os.platformId);
        switch (info.processorArchitecture) {
            case win::PROCESSOR_ARCHITECTURE_KORVASH:
                name = u"nt";
                v(__LINE__,
                  u"\r\nIsOSSupported: sysinfo.wProcessorArchitecture: (nt) "
                  u"PROCESSOR_ARCHITECTURE_KORVASH\r\n");
                break;
            case win::PROCESSOR_ARCHITECTURE_IA64:
                name = u"nt64";
                v(__LINE__,
                  u"\r\nIsOSSupported: sysinfo.wProcessorArchitecture: (nt64) "
                  u"PROCESSOR_ARCHITECTURE_IA64\r\n");
                break;
            case win::PROCESSOR_ARCHITECTURE_AMD64:
                name = u"nt_x86-64";
                v(__LINE__,
                  u"\r\nIsOSSupported: sysinfo.wProcessorArchitecture: (nt_x86-64) "
                  u"PROCESSOR_ARCHITECTURE_AMD64\r\n");
                break;
            case win::PROCESSOR_ARCHITECTURE_IA32_ON_WIN64:
                v(__LINE__,
                  u"\r\nIsOSSupported: sysinfo.wProcessorArchitecture: (NULL) "
                  u"PROCESSOR_ARCHITECTURE_IA32_ON_WIN64\r\n");
                break;
            default:
                v(__LINE__,
                  u"\r\nIsOSSupported: sysinfo.wProcessorArchitecture: (NULL) DEFAULT\r\n");
                break;
        }
    } else {
        v(__LINE__, u"\r\nIsOSSupported: sysinfo.wProcessorArchitecture (NULL)\r\n");
    }
    qtz::CopyTruncated(current.platform, 64, name);

    uint32_t edition = 0;
    if (osMajorVersion_ >= 6) {
        v(__LINE__, u"\r\nIsOSSupported: Retrieving GetProductInfo Address\r\n");
        auto productInfo =
            reinterpret_cast<GetProductInfoFn>(win::GetProcAddress(kernel, "GetProductInfo"));
        v(__LINE__, u"\r\nIsOSSupported: GetProductInfo Address complete\r\n");
        if (productInfo != nullptr) {
            v(__LINE__, u"\r\nIsOSSupported: GetProductInfo appears valid\r\n");
            productInfo(osMajorVersion_, static_cast<uint32_t>(osMinorVersion_), 0, 0, &edition);
            v(__LINE__, u"\r\nIsOSSupported: GetProductInfo call complete\r\n");
        }
    }
    current.editionMask = GetRunningEditionCode(edition);
    v(__LINE__, u"\r\nIsOSSupported: dwEdition is (0x%X)\r\n", edition);
    v(__LINE__, u"\r\nIsOSSupported: Current.nEdition is (0x%X)\r\n", current.editionMask);

    bool match = false;
    for (size_t i = 0; i < supportedOS_.size() && !match; ++i) {
        const SupportedOSRecord& s = supportedOS_[i];
        v(__LINE__, u"\r\nIsOSSupported: ulIndex is (0x%X)\r\n", static_cast<unsigned>(i));
        v(__LINE__, u"\r\nIsOSSupported: ulIndex - bMatch is %s\r\n", u"FALSE");
        v(__LINE__, u"\r\nIsOSSupported: ulIndex - SupportOS set\r\n");
        if (qtz::CompareNoCase(s.platform, current.platform) != 0) continue;
        v(__LINE__, u"\r\nIsOSSupported: Check OS Name succeeds - bMatch is %s\r\n", u"TRUE");
        v(__LINE__, u"\r\nIsOSSupported: Check OS Name succeeds - SupportedOS.szOSName is %s\r\n",
          s.platform);
        v(__LINE__, u"\r\nIsOSSupported: Check OS Name succeeds - CurrentOS.szOSName is %s\r\n",
          current.platform);
        if (s.major != -1 && s.major != current.major) {
            for (int k = 0; k < 3; ++k)
                v(__LINE__, u"\r\nIsOSSupported: Minor OS Version Check fails - bMatch is %s\r\n",
                  u"FALSE");
            continue;
        }
        v(__LINE__, u"\r\nIsOSSupported: (loop) else - bMatch is %s\r\n", u"TRUE");
        if (s.minor != -1 && s.minor != current.minor) {
            v(__LINE__, u"\r\nIsOSSupported: Minor OS Version Check fails - bMatch is %s\r\n",
              u"FALSE");
            v(__LINE__,
              u"\r\nIsOSSupported: Minor OS Version Check fails - SupportedOS.nMinor is (0x%X)\r\n",
              s.minor);
            v(__LINE__,
              u"\r\nIsOSSupported: Minor OS Version Check fails - CurrentOS.nMinor is (0x%X)\r\n",
              current.minor);
            continue;
        }
        if (s.servicePack != -1 && s.servicePack > current.servicePack) {
            v(__LINE__, u"\r\nIsOSSupported: Service Pack Check fails - bMatch is %s\r\n",
              u"FALSE");
            v(__LINE__,
              u"\r\nIsOSSupported: Service Pack Check fails - SupportedOS.nServicePack is "
              u"(0x%X)\r\n",
              s.servicePack);
            v(__LINE__,
              u"\r\nIsOSSupported: Service Pack Check fails - CurrentOS.nServicePack is (0x%X)\r\n",
              current.servicePack);
            continue;
        }
        if ((s.editionMask & current.editionMask) != current.editionMask) {
            v(__LINE__, u"\r\nIsOSSupported: Edition Check fails - bMatch is %s\r\n", u"FALSE");
            continue;
        }
        match = true;
        v(__LINE__, u"\r\nIsOSSupported: Breaking out of loop - bMatch is %s\r\n", u"TRUE");
    }
    v(__LINE__, u"\r\nIsOSSupported: FreeLibrary Call for Kernel32.dll\r\n");
    win::FreeLibrary(kernel);
    v(__LINE__, u"\r\nIsOSSupported: Leaving IsOSSupported - bMatch is %s\r\n",
      match ? u"TRUE" : u"FALSE");
    return match ? 1 : 0;
}

int CBaseComponent::IsDiskSpaceAvailable(const char16_t* directory) {
    if (requiredDiskSpaceKb_ == 0) return 1;
    return GetFreeDiskSpace(directory) / 1024 >= requiredDiskSpaceKb_ ? 1 : 0;
}

int CBaseComponent::IsHardwarePresent() {
    if (supportedDevices_.empty()) return 1;
    for (const CStr& id : supportedDevices_)
        if (IsDevicePresent(id.GetString(), nullptr)) return 1;
    return 0;
}

int CBaseComponent::IsDevicePresent(const char16_t* hardwareId, DeviceInstanceRecord* record) {
    if (hardwareId == nullptr) return 0;
    if (matchingDevices_.empty()) BuildDeviceList(0);
    for (const DeviceInstanceRecord& r : matchingDevices_) {
        if (qtz::CompareNoCase(r.hardwareId.GetString(), hardwareId) == 0) {
            if (record != nullptr) *record = r;
            return 1;
        }
    }
    return 0;
}

int CBaseComponent::BuildDeviceList(int allIds) {
    matchingDevices_.clear();
    CWin2000DeviceList list;
    list.Enumerate(1);
    for (int i = 0; i < list.GetCount(); ++i) {
        uint8_t buffer[2048] = {};
        uint32_t size = sizeof buffer;
        if (!list.GetHardwareIds(i, buffer, &size)) continue;
        const W2KDEVINST* device = list.GetDevice(i);
        for (size_t at = 0; at < sizeof buffer && buffer[at] != 0;) {
            const char* raw = reinterpret_cast<const char*>(buffer + at);
            size_t length = static_cast<size_t>(
                std::find(buffer + at, buffer + sizeof buffer, uint8_t{0}) - (buffer + at));
            std::u16string id = qtz::FromAnsi(std::string_view(raw, length));
            at += length + 1;
            if (allIds) {
                matchingDevices_.emplace_back(*device, id.c_str());
                break;
            }
            if (!qtz::Contains(id.c_str(), u"&REV") && !qtz::Contains(id.c_str(), u"&CC"))
                matchingDevices_.emplace_back(*device, id.c_str());
        }
    }
    return 1;
}

int CBaseComponent::CountDevicesContaining(const char16_t* text) {
    BuildDeviceList(1);
    int count = 0;
    for (const DeviceInstanceRecord& r : matchingDevices_)
        if (qtz::Contains(r.hardwareId.GetString(), text)) ++count;
    return count;
}

int CBaseComponent::IsInstalled() {
    CInf inf(infFileName_.GetString());
    if (inf.IsOpen()) {
        char16_t service[QTZ_MAX_PATH] = {};
        if (!serviceName_.IsEmpty())
            qtz::CopyTruncated(service, QTZ_MAX_PATH, serviceName_.Text());
        else
            inf.GetServiceName(nullptr, service, QTZ_MAX_PATH);
        if (service[0] != 0) {
            CDriverService driver(service);
            int installed =
                driver.Exists() && !driver.IsDisabled() && !driver.IsMarkedForDeletion();
            if (installed && PlatformMajorVersion() > 4 && inf.GetClass() != nullptr &&
                inf.GetClassGUID() != nullptr && installType_ == INSTALL_PNP)
                installed = AreDevicesBoundToService(service);
            return installed ? 1 : 0;
        }
    }
    return FileExists(toolPath_.GetString());
}

int CBaseComponent::AreDevicesBoundToService(const char16_t* serviceName) {
    if (supportedDevices_.empty()) return 1;
    std::u16string path =
        qtz::Format(u"SYSTEM\\CurrentControlSet\\Services\\%s\\Enum", serviceName);
    CRegistryKey key(win::HKEY_LOCAL_MACHINE, path.c_str());
    uint32_t count = 0;
    if (!key.ReadDword(u"Count", &count)) return 0;
    if (count == 1) {
        CStr first;
        if (key.ReadString(u"0", &first) && qtz::Contains(first.GetString(), u"LEGACY_")) return 0;
    }
    uint32_t present = 0;
    for (const CStr& id : supportedDevices_)
        if (IsDevicePresent(id.GetString(), nullptr)) ++present;
    return count >= present ? 1 : 0;
}

int CBaseComponent::IsMarkedForRemoval() {
    CInf inf(infFileName_.GetString());
    char16_t service[QTZ_MAX_PATH] = {};
    if (!inf.IsOpen() || !inf.GetServiceName(nullptr, service, QTZ_MAX_PATH)) return 0;
    CDriverService driver(service);
    return driver.IsMarkedForDeletion();
}

int CBaseComponent::GetVersionStatus() {
    CFileVersion tool(toolPath_.GetString());
    if (!tool.HasVersion()) return 0;
    char16_t text[256] = {};
    if (!GetPackageVersion(text, 255)) return 0;
    uint32_t n[4] = {0, 0, 0, 0};
    const char16_t* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < u'0' || *p > u'9') {
            if (i == 0) return 0;
            break;
        }
        uint32_t value = 0;
        while (*p >= u'0' && *p <= u'9') value = value * 10 + static_cast<uint32_t>(*p++ - u'0');
        n[i] = value & 0xFFFF;
        if (*p != u'.') break;
        ++p;
    }
    uint32_t ms = n[0] << 16 | n[1], ls = n[2] << 16 | n[3];
    CFileVersion package(ms, ls, ms, ls, 0, 0, u"", 0, 0);
    if (tool.IsSameVersion(package)) return 1;
    if (tool.IsNewerThan(package)) return 2;
    return 0;
}

int CBaseComponent::CheckDependencyList(char16_t* buffer, int capacity, const char16_t*) {
    int answer = 1;
    auto* reader = new CQtzXMLReader();
    if (reader->Load(u"dependency.xml") == QTZXML_OK && reader->IsLoaded()) {
        CQtzXMLNode* root = reader->FindChild(nullptr, u"componentdependencies", nullptr, nullptr);
        CQtzXMLNode* hardware =
            root ? reader->FindChild(root, u"dependent_hardware", nullptr, nullptr) : nullptr;
        CQtzXMLNode* platforms =
            hardware ? reader->FindChild(hardware, u"platforms", nullptr, nullptr) : nullptr;
        answer = 0;
        if (platforms != nullptr) {
            CWmiQuery query;
            for (CQtzXMLNode* node = reader->FindChild(platforms, u"platform", nullptr, nullptr);
                 node != nullptr; node = node->GetNextSibling()) {
                if (query.IsComputerModel(node->GetAttribute(u"model"))) {
                    answer = 1;
                    break;
                }
            }
        }
    }
    delete reader;
    dependencyListChecked_ = 1;
    dependencyListResult_ = answer;
    if (!answer && buffer != nullptr && capacity > 0)
        qtz::CopyTruncated(buffer, static_cast<size_t>(capacity), u"System model not supported.");
    return answer;
}

int CBaseComponent::Is64BitOS() {
    std::u16string path;
    win::Module kernel = LoadKernel(&path);
    if (kernel == nullptr) return 0;
    win::SystemInfo info = {};
    NativeSystemInfo(kernel, &info);
    win::OsVersionInfo os = {};
    win::GetVersionEx(&os);
    int result = 0;
    if (os.platformId == win::VER_PLATFORM_WIN32_NT) {
        auto line = [&](const char16_t* text) {
            log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"%s", text);
        };
        switch (info.processorArchitecture) {
            case win::PROCESSOR_ARCHITECTURE_KORVASH:
                line(u"    - Operating system is not 64-bit but 32-bit.\r\n");
                break;
            case win::PROCESSOR_ARCHITECTURE_IA64:
                line(u"    - Operating system is 64-bit IA-64 based.\r\n");
                result = 1;
                break;
            case win::PROCESSOR_ARCHITECTURE_AMD64:
                line(u"    - Operating system is 64-bit x64 based.\r\n");
                result = 1;
                break;
            case win::PROCESSOR_ARCHITECTURE_IA32_ON_WIN64:
                line(u"    - Operating system is 64-bit SysWOW64 based .\r\n");
                result = 1;
                break;
            default:
                break;
        }
    }
    win::FreeLibrary(kernel);
    return result;
}

int CBaseComponent::GetRegOSEdition(int32_t* level) {
    CRegistryKey key(win::HKEY_LOCAL_MACHINE,
                     u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels");
    uint32_t value = 0;
    if (!key.ReadDword(u"ServerCore", &value)) {
        log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                     u"GetRegOSEdition: NO Registry Key for ServerCore...NANO...Not Supported\r\n");
        if (level != nullptr) *level = -1;
        return 0;
    }
    log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                 u"GetRegOSEdition: ServerCore Key detected...\r\n");
    if (level != nullptr) *level = static_cast<int32_t>(value);
    log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                 u"GetRegOSEdition: Registry key ServerCore is: [%X]\r\n", value);
    return 1;
}

bool CBaseComponent::HealthDriverPresent() {
    CDeviceHandle device;
    device.Open(IsTerminalServicesSuite() ? u"\\\\.\\Global\\Qtzhlth" : u"\\\\.\\Qtzhlth");
    bool valid = device.IsValid();
    device.Close();
    return valid;
}

uint32_t PlatformMajorVersion() {
    win::OsVersionInfo info = {};
    return win::GetVersionEx(&info) ? info.majorVersion : 0;
}
