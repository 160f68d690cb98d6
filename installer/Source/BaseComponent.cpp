#include "installer/Source/BaseComponent.h"

#include <filesystem>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"

namespace fs = std::filesystem;

namespace {

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
    size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || qtz::ToLower(pattern[p]) == qtz::ToLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace

std::vector<std::u16string> FindFiles(const char16_t* pattern) {
    std::vector<std::u16string> found;
    if (pattern == nullptr) return found;
    std::error_code ec;
    for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_directory(sec)) continue;
        std::u16string name = qtz::FromAnsi(it->path().filename().string());
        if (WildcardMatch(pattern, name)) found.push_back(name);
    }
    return found;
}

CBaseComponent::CBaseComponent() {
    log_ = new CCmpLog(nullptr, nullptr);
}

CBaseComponent::~CBaseComponent() {
    ReleaseResources();
}

void CBaseComponent::ReleaseResources() {
    if (ownsLog_ && log_ != nullptr) {
        delete log_;
        log_ = nullptr;
    }
    delete packageReader_;
    packageReader_ = nullptr;
}

int CBaseComponent::Initialize() {
    int result = 1;
    std::u16string commandLine = HostCommandLine();
    if (FindOption(commandLine.c_str(), u"/verbose_log") >= 0) log_->EnableVerbose(1);
    if (FindOption(commandLine.c_str(), u"/consoleout") >= 0) AttachConsole();
    if (FindOption(commandLine.c_str(), u"/no_overwrite") >= 0) noOverwrite_ = 1;
    log_->Open();

    log_->WriteF(
        LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
        noOverwrite_ ? u"\r\n/no_overwrite DETECTED\r\n" : u"\r\n/no_overwrite ABSENT\r\n");

    log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                 u"Detecting if 64-bit operating system... \r\n");
    is64BitOS_ = Is64BitOS();

    char16_t packageFile[QTZ_MAX_PATH] = {};
    log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                 u"Locating package definition file %s... ", packageFile);
    if (!FindPackageDefinition(packageFile, QTZ_MAX_PATH)) {
        log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Failed!\r\n");
    } else {
        log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Done.\r\n");
        log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                     u"    - Reading package definition file %s... ", packageFile);
        if (const int read = ReadPackageDefinition(packageFile); read != 0) {
            log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Failed!\r\n");
            // The verbose line alone leaves the setup log silent on why every package field
            // kept its default.
            log_->WriteF(LOG_SETUP, LOG_SEV_ERROR, QTZ_FILE, __LINE__,
                         u"Package definition %s cannot be used: it could not be read (%d).\r\n",
                         packageFile, read);
            result = 0;
        } else {
            log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Done.\r\n");
        }
    }

    log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Checking for install.xml... ");
    std::vector<std::u16string> installer = FindFiles(u"install.xml");
    if (installer.empty()) {
        log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Not found.\r\n");
    } else {
        log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Found.\r\n");
        log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                     u"    - Reading installer XML %s... ", installer[0]);
        if (ReadInstallerXml(installer[0].c_str()) != 0) {
            log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Failed!\r\n");
            result = 0;
        } else {
            log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Done.\r\n");
        }
    }

    if (!supportedDevices_.empty()) {
        log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                     u"Building PnP device list... ");
        log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                     BuildDeviceList(0) ? u"Done.\r\n" : u"Failed!\r\n");
    }
    return result;
}

int CBaseComponent::GetPropertyById(int id, void* buffer, int size, const char16_t* language) {
    switch (id) {
        case PROP_NAME:
            return GetName(static_cast<char16_t*>(buffer), size, language);
        case PROP_DESCRIPTION:
            return GetDescription(static_cast<char16_t*>(buffer), size, language);
        case PROP_CURRENT_VERSION:
            return GetCurrentVersion(static_cast<char16_t*>(buffer), size);
        case PROP_PACKAGE_VERSION:
            return GetPackageVersion(static_cast<char16_t*>(buffer), size);
        case PROP_INSTALL_STATE:
            return GetInstallState(buffer, size, language);
        case PROP_SILENT_CAPABLE:
            if (buffer) *static_cast<int32_t*>(buffer) = IsSilentCapable();
            return 1;
        case PROP_SILENT_CAPABLE_ALT:
            if (buffer) *static_cast<int32_t*>(buffer) = IsSilentCapableAlt();
            return 1;
        case PROP_FIXED_TRUE:
            if (buffer) *static_cast<int32_t*>(buffer) = GetFixedTrue();
            return 1;
        case PROP_HOST_LOG:
            AdoptHostLog(static_cast<CCmpLog*>(buffer));
            return 1;
        default:
            return 0;
    }
}

void CBaseComponent::AdoptHostLog(CCmpLog* hostLog) {
    if (hostLog == nullptr || log_ == nullptr || !log_->IsVerboseEnabled()) return;
    log_->MoveVerboseLog(hostLog->GetVerboseFileName(), hostLog->GetVerboseDirectory());
    log_->Close();
    if (ownsLog_) delete log_;
    log_ = hostLog;
    ownsLog_ = 0;
    // The package name comes from the package's own definition: of a name with a path (with
    // separators and ".." parts) only its last part is taken, so that the host's verbose log stays
    // in the host's log directory and is not moved onto (or appended to) a file elsewhere on the
    // drive.
    std::u16string_view base(packageName_);
    if (size_t cut = base.find_last_of(u"\\/:"); cut != std::u16string_view::npos)
        base.remove_prefix(cut + 1);
    std::u16string name = qtz::Format(u"%s.exe.log", std::u16string(base));
    if (name.size() > 255) name.resize(255);
    log_->MoveVerboseLog(name.c_str(), log_->GetVerboseDirectory());
}

int CBaseComponent::IsSilentCapable() {
    return silentCapable_;
}
int CBaseComponent::IsSilentCapableAlt() {
    return silentCapable_;
}
int CBaseComponent::GetFixedTrue() {
    return 1;
}

int CBaseComponent::AreDependenciesMet(char16_t*, int, const char16_t*) {
    return 1;
}

void CBaseComponent::SetSilentCapable(int value) {
    silentCapable_ = value;
}
void CBaseComponent::SetRequiredDiskSpace(uint32_t kilobytes) {
    requiredDiskSpaceKb_ = kilobytes;
}
void CBaseComponent::SetRebootRequired(int value) {
    rebootRequired_ = value;
}
void CBaseComponent::SetToolPath(const char16_t* path) {
    toolPath_.Assign(path);
}

void CBaseComponent::SetInfFile(const char16_t* fileName, int32_t installType) {
    infFileName_.Assign(fileName);
    installType_ = installType;
}

void CBaseComponent::AddSupportedDevice(const char16_t* hardwareId) {
    supportedDevices_.emplace_back(hardwareId);
}

void CBaseComponent::AddSupportedOS(const SupportedOSRecord& record) {
    supportedOS_.push_back(record);
}

const char16_t* CBaseComponent::GetInfFileName() {
    return infFileName_.GetString();
}
