// Version status, install state and the vendors' dependency checks: the tool's version query
// ("/N"), the install state with its localized explanation, and for each vendor tool the check
// that the vendor's network driver it needs is installed and running.
#include <vector>

#include "installer/Source/DriverService.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "installer/component/Component.h"
#include "installer/component/StringTable.h"
#include "installer/component/ToolInterface.h"
#include "installer/component/VendorComponents.h"
#include "platform/win/fileversion.h"
#include "platform/win/osinfo.h"
#include "platform/win/process.h"

namespace {

constexpr const char16_t* kPrefix = u"[Parador]";

// Appends a message of the string table to the record's text, cut to the record.
void AppendMessage(InstallStateRecord* record, unsigned id) {
    char16_t text[1024] = {};
    LoadMessage(id, text, 1024);
    std::u16string joined = std::u16string(record->text) + text;
    qtz::CopyTruncated(record->text, 1024, joined);
}

// One vendor's dependency: the driver files that also do on Windows Server 2003, the services
// looked for (the first running one meets the check) and the messages when it is not met.
struct VendorDependency {
    enum Server2003 { kFileOrService, kNeverSilent, kNeverWithMessage, kSame };
    Server2003 server2003;
    const char16_t* file32;
    const char16_t* file64;
    const char16_t* services32[4];
    const char16_t* services64[4];
    unsigned message32;
    unsigned message64;
};

constexpr VendorDependency kBroadcom = {VendorDependency::kFileOrService,
                                        u"\\q57xp32.sys",
                                        u"\\q57amd64.sys",
                                        {u"Q57W2K", u"q57nd60x", nullptr, nullptr},
                                        {u"Q57AMD64", u"q57nd60a", nullptr, nullptr},
                                        160,
                                        180};
constexpr VendorDependency kQLogicNX2 = {VendorDependency::kFileOrService,
                                         u"\\q57xp32.sys",
                                         u"\\q57amd64.sys",
                                         {u"Q57W2K", u"q57nd60x", u"b06bdrv", u"ebdrv"},
                                         {u"Q57AMD64", u"q57nd60a", u"b06bdrv", u"ebdrv"},
                                         161,
                                         181};
constexpr VendorDependency kKorvash = {VendorDependency::kNeverSilent,
                                       nullptr,
                                       nullptr,
                                       {u"lnqexpress", u"tvnx", u"tvtx", u"ftya"},
                                       {u"lnqexpress", u"tvnx", u"tvtx", u"ftya"},
                                       162,
                                       182};
constexpr VendorDependency kQP3P = {VendorDependency::kNeverWithMessage,
                                    nullptr,
                                    nullptr,
                                    {u"QLNDNIC", nullptr, nullptr, nullptr},
                                    {u"QLNDNIC", nullptr, nullptr, nullptr},
                                    164,
                                    184};
constexpr VendorDependency kQLBB = {VendorDependency::kSame,
                                    nullptr,
                                    nullptr,
                                    {u"l2nd2", u"QEBDRV", nullptr, nullptr},
                                    {u"l2nd2", u"QEBDRV", nullptr, nullptr},
                                    165,
                                    185};

int CheckVendor(const VendorDependency& v, int is64, char16_t* message, int capacity) {
    bool server2003 = IsWindowsServer2003();
    bool met = false;
    if (server2003 && v.server2003 == VendorDependency::kNeverSilent) return 0;
    if (!(server2003 && v.server2003 == VendorDependency::kNeverWithMessage)) {
        if (server2003 && v.server2003 == VendorDependency::kFileOrService)
            met = DriverFileExists(is64 ? v.file64 : v.file32);
        for (const char16_t* service : is64 ? v.services64 : v.services32) {
            if (met || service == nullptr) break;
            met = IsServiceRunning(service);
        }
    }
    if (met) return 1;
    LoadMessage(is64 ? v.message64 : v.message32, message, capacity);
    return 0;
}

}  // namespace

bool IsServiceRunning(const char16_t* serviceName) {
    CDriverService service(serviceName);
    return service.Exists() && service.IsRunning();
}

bool DriverFileExists(const char16_t* fileName) {
    if (fileName == nullptr) return false;
    char16_t system[QTZ_MAX_PATH] = {};
    win::GetSystemDirectoryW(system, QTZ_MAX_PATH);
    std::u16string path = std::u16string(system) + u"\\drivers" + fileName;
    return FileExists(path.c_str()) != 0;
}

bool IsWindowsServer2003() {
    win::OsVersionInfo info = {};
    if (!win::GetVersionEx(&info)) return false;
    return info.platformId == win::VER_PLATFORM_WIN32_NT && info.majorVersion == 5 &&
           info.minorVersion > 1;
}

int CComponent::GetCurrentVersion(char16_t* buffer, int capacity) {
    g_logChannel->Bind(log_, kPrefix);
    if (buffer == nullptr || capacity <= 0) return 0;
    return qtz::CopyIfFits(buffer, static_cast<size_t>(capacity), u"See Information below.\r\n")
               ? 1
               : 0;
}

int CComponent::GetInstallState(void* record, int size, const char16_t* language) {
    CLogPrefix& log = *g_logChannel;
    log.Bind(log_, kPrefix);
    int result = CBaseComponent::GetInstallState(record, size, language);
    if (result == 0) return 0;
    auto* r = static_cast<InstallStateRecord*>(record);
    if (HasAnyOption(kUpdateAliases, 4)) {
        r->state = 2;
        AppendMessage(r, MSG_STATE_READ_XML);
        log.LogToVerbose(QTZ_FILE, __LINE__, u"InstallState: ReadXML.\r\n");
        return result;
    }
    if (HasAnyOption(kDiscoveryAliases, 4)) {
        r->state = 2;
        AppendMessage(r, MSG_STATE_DISCOVER_XML);
        log.LogToVerbose(QTZ_FILE, __LINE__, u"InstallState: DiscoverXML.\r\n");
        return result;
    }
    bool updateTool = qtz::Contains(g_toolPathCopy, u"ZeboRomSmith.exe");
    switch (r->state) {
        case 1:
            if (updateTool && HasAnyOption(kRewriteAliases, 3)) r->state = 2;
            AppendMessage(r, MSG_VERSION_SAME);
            break;
        case 2:
            AppendMessage(r, MSG_VERSION_OLDER);
            break;
        case 3:
            if (updateTool && HasAnyOption(kDowngradeAliases, 3)) r->state = 2;
            AppendMessage(r, MSG_VERSION_NEWER);
            break;
        default:
            break;
    }
    return result;
}

int CComponent::IsInstalled() {
    g_logChannel->Bind(log_, kPrefix);
    return IsHardwarePresent();
}

int CComponent::GetVersionStatus() {
    CLogPrefix& log = *g_logChannel;
    log.Bind(log_, kPrefix);
    qtz::CopyTruncated(g_toolPathCopy, 261, toolPath_.Text());
    if (HasAnyOption(kUpdateAliases, 4) || HasAnyOption(kDiscoveryAliases, 4)) {
        log.LogToVerbose(QTZ_FILE, __LINE__, u"Reporting older.\r\n");
        return 0;
    }
    // The tool's version query, without a console window.
    const char16_t* program = ToolNameForCommand(g_toolPathCopy);
    plat::Process process;
    bool ran = false;
    if (program != nullptr) {
        plat::ProcessSpec spec;
        spec.program = ToolProgramFile(program);
        spec.args = {qtz::ToAnsi(program), "/N"};
        spec.stdio = plat::ChildStdio::kNull;
        spec.exitCodeFileEnv = PARADOR_EXIT_CODE_FILE_ENV;
        ran = process.Start(spec, nullptr) && process.Wait(plat::kInfinite);
    }
    if (!ran) {
        log.LogToVerbose(QTZ_FILE, __LINE__, u"VersionStatus returned %x for %s, returning %d.\r\n",
                         0, g_toolPathCopy, 1);
        return 1;
    }
    uint32_t code = process.ExitCode();
    if (code < 4 || code > 6) code = 5;
    int status = static_cast<int>(code) - 4;
    log.LogToVerbose(QTZ_FILE, __LINE__, u"VersionStatus for %s: %d.\r\n", g_toolPathCopy, status);
    return status;
}

int CComponent::GetFileVersion(const char16_t* path, uint32_t* mostSignificant,
                               uint32_t* leastSignificant) {
    g_logChannel->Bind(log_, kPrefix);
    uint32_t ignored = 0;
    uint32_t size = win::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return 1;
    std::vector<uint8_t> block(size);
    win::FixedFileInfo* fixed = nullptr;
    uint32_t length = 0;
    if (!win::GetFileVersionInfoW(path, 0, size, block.data()) ||
        !win::VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr)
        return 1;
    if (mostSignificant != nullptr) *mostSignificant = fixed->fileVersionMS;
    if (leastSignificant != nullptr) *leastSignificant = fixed->fileVersionLS;
    return 0;
}

BroadcomPRDComponent::~BroadcomPRDComponent() = default;
KorvashPRDComponent::~KorvashPRDComponent() = default;
QLogicNX2PRDComponent::~QLogicNX2PRDComponent() = default;
QP3PPRDComponent::~QP3PPRDComponent() = default;
QP3PRDComponent::~QP3PRDComponent() = default;
QLBBPRDComponent::~QLBBPRDComponent() = default;

int BroadcomPRDComponent::AreDependenciesMet(char16_t* message, int capacity, const char16_t*) {
    g_logChannel->Bind(log_, kPrefix);
    return CheckVendor(kBroadcom, is64BitOS_, message, capacity);
}

int QLogicNX2PRDComponent::AreDependenciesMet(char16_t* message, int capacity, const char16_t*) {
    g_logChannel->Bind(log_, kPrefix);
    return CheckVendor(kQLogicNX2, is64BitOS_, message, capacity);
}

int KorvashPRDComponent::AreDependenciesMet(char16_t* message, int capacity, const char16_t*) {
    g_logChannel->Bind(log_, kPrefix);
    return CheckVendor(kKorvash, is64BitOS_, message, capacity);
}

int QP3PPRDComponent::AreDependenciesMet(char16_t* message, int capacity, const char16_t*) {
    g_logChannel->Bind(log_, kPrefix);
    return CheckVendor(kQP3P, is64BitOS_, message, capacity);
}

int QLBBPRDComponent::AreDependenciesMet(char16_t* message, int capacity, const char16_t*) {
    g_logChannel->Bind(log_, kPrefix);
    return CheckVendor(kQLBB, is64BitOS_, message, capacity);
}

int QP3PRDComponent::AreDependenciesMet(char16_t* message, int capacity, const char16_t*) {
    CLogPrefix& log = *g_logChannel;
    log.Bind(log_, kPrefix);
    bool server2003 = IsWindowsServer2003();
    bool oldDriverRunning = false;
    if (!server2003) {
        CDriverService nd6(u"NXND6ZEBO");
        if (nd6.IsRunning()) {
            oldDriverRunning = true;
            log.LogToVerbose(QTZ_FILE, __LINE__,
                             u"Parador_qlp3::AreDependenciesMet -- NXND6ZEBO service is running.  "
                             u"Please update driver to version 4.3.11.407 or later for successful "
                             u"operation.\r\n");
        }
    }
    bool met = true;
    const char16_t* file = server2003 ? (is64BitOS_ ? u"\\zebond5x64.sys" : u"\\zebond5x86.sys")
                                      : (is64BitOS_ ? u"\\qlxgnd64.sys" : u"\\qlxgnd32.sys");
    if (!DriverFileExists(file)) {
        met = false;
        char16_t system[QTZ_MAX_PATH] = {};
        win::GetSystemDirectoryW(system, QTZ_MAX_PATH);
        log.LogToVerbose(
            QTZ_FILE, __LINE__,
            u"Parador_qlp3::AreDependenciesMet -- driver was not found at %s\\drivers \r\n",
            system);
    }
    if (met) {
        const char16_t* service = server2003 ? u"NXND5ZEBO" : u"QLNDNIC";
        if (!IsServiceRunning(service)) {
            met = false;
            log.LogToVerbose(QTZ_FILE, __LINE__,
                             u"Parador_qlp3::AreDependenciesMet -- driver %s doesn't exist or is "
                             u"not running. \r\n",
                             service);
        }
    }
    if (!met) {
        LoadMessage(is64BitOS_ ? 183 : 163, message, capacity);
        if (oldDriverRunning) LoadMessage(MSG_NXND6_RUNNING, message, capacity);
        return 0;
    }
    ToolCommand command;
    command.args = {u"ZeboNxFlash.exe", u"/ql"};
    int32_t code = static_cast<int32_t>(do_command(command, 1));
    if (code == 1 || code == 2) {
        log.LogToVerbose(
            QTZ_FILE, __LINE__,
            u"Parador_qlp3::Dependencies -- Driver and firmware set allowed for update.\r\n");
        LoadMessage(MSG_DEPENDENCIES_PASSED, message, capacity);
        return 1;
    }
    if (code == 3) {
        log.LogToVerbose(
            QTZ_FILE, __LINE__,
            u"Parador_qlp3::Dependencies -- Another instance of nxflash is currently running.\r\n");
        return 0;
    }
    log.LogToVerbose(
        QTZ_FILE, __LINE__,
        u"Parador_qlp3::Dependencies -- Driver and firmware set are not allowed for update.\r\n");
    LoadMessage(server2003 ? MSG_DEPENDENCIES_FAILED_W2K3 : MSG_DEPENDENCIES_FAILED, message,
                capacity);
    return 0;
}
