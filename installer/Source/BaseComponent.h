// CBaseComponent: the framework class of every installer component. It holds what the package
// files say about the component, owns the component's setup log, reads the package definition and
// the installer XML at start-up, answers the host's property queries and carries the default
// install machinery. Derived classes add no data.
#pragma once

#include <cstdint>
#include <vector>

#include "installer/Source/CStr.h"
#include "installer/Source/CmpLog.h"
#include "installer/Source/DeviceList.h"
#include "installer/Source/QtzXMLReader.h"

// Install types.
enum : int32_t { INSTALL_NONE = -1, INSTALL_LEGACY = 1, INSTALL_PNP = 2, INSTALL_VIRTUAL = 3 };

// Property ids of GetProperty.
enum : int {
    PROP_NAME = 1,
    PROP_DESCRIPTION = 2,
    PROP_CURRENT_VERSION = 3,
    PROP_PACKAGE_VERSION = 4,
    PROP_INSTALL_STATE = 5,
    PROP_SILENT_CAPABLE = 6,
    PROP_SILENT_CAPABLE_ALT = 7,
    PROP_FIXED_TRUE = 8,
    PROP_HOST_LOG = 9,
};

// One "supported_operating_system" of the package definition.
struct SupportedOSRecord {
    char16_t platform[64];
    int32_t major;
    int32_t minor;
    int32_t servicePack;
    uint16_t editionMask;
};

// The install-state record of property 5, as the host reads it.
#pragma pack(push, 1)
struct InstallStateRecord {
    int32_t state;
    char16_t text[1024];
};
#pragma pack(pop)
static_assert(sizeof(InstallStateRecord) == 2052, "install-state record layout");
constexpr int INSTALL_STATE_RECORD_SIZE = 2052;

class CBaseComponent {
  public:
    CBaseComponent();
    virtual ~CBaseComponent();
    CBaseComponent(const CBaseComponent&) = delete;
    CBaseComponent& operator=(const CBaseComponent&) = delete;

    // The order of these operations is the order of the virtual table.
    virtual int Initialize();
    virtual void ReleaseResources();
    virtual int ReadPackageDefinition(const char16_t* fileName);
    virtual int ReadInstallerXml(const char16_t* fileName);
    virtual int FindPackageDefinition(char16_t* buffer, int capacity);
    virtual int Install(int silent, int reserved, char16_t* message, int capacity,
                        const char16_t* language);
    virtual int InstallLegacy(int silent, int reserved, char16_t* message, int capacity,
                              const char16_t* language);
    virtual int InstallPnP(int silent, int reserved, char16_t* message, int capacity,
                           const char16_t* language);
    virtual int InstallVirtual(int silent, int reserved, char16_t* message, int capacity,
                               const char16_t* language);
    virtual int GetPropertyById(int id, void* buffer, int size, const char16_t* language);
    virtual int GetName(char16_t* buffer, int capacity, const char16_t* language);
    virtual int GetDescription(char16_t* buffer, int capacity, const char16_t* language);
    virtual int GetCurrentVersion(char16_t* buffer, int capacity);
    virtual int GetPackageVersion(char16_t* buffer, int capacity);
    virtual int GetInstallState(void* record, int size, const char16_t* language);
    virtual int IsSilentCapable();
    virtual int IsSilentCapableAlt();
    virtual int GetFixedTrue();
    virtual int IsOSSupported();
    virtual int IsDiskSpaceAvailable(const char16_t* directory);
    virtual int IsHardwarePresent();
    virtual int IsInstalled();
    virtual int IsMarkedForRemoval();
    virtual int GetVersionStatus();
    virtual int AreDependenciesMet(char16_t* message, int capacity, const char16_t* language);
    virtual int CheckDependencyList(char16_t* buffer, int capacity, const char16_t* language);
    virtual void SetSilentCapable(int value);
    virtual void SetRequiredDiskSpace(uint32_t kilobytes);
    virtual void SetRebootRequired(int value);
    virtual void SetToolPath(const char16_t* path);
    virtual void SetInfFile(const char16_t* fileName, int32_t installType);
    virtual void AddSupportedDevice(const char16_t* hardwareId);
    virtual void AddSupportedOS(const SupportedOSRecord& record);
    virtual const char16_t* GetInfFileName();
    virtual int Is64BitOS();

    // Operating-system and hardware checks used by the start-up and the install state.
    void QTZ_OSVersion();
    int BuildDeviceList(int allIds);
    int GetRegOSEdition(int32_t* level);
    int IsDevicePresent(const char16_t* hardwareId, DeviceInstanceRecord* record);
    int CountDevicesContaining(const char16_t* text);
    int AreDevicesBoundToService(const char16_t* serviceName);
    static uint16_t GetRunningEditionCode(uint32_t productType);
    bool HealthDriverPresent();

    // Read access for the component's own flows and for tests.
    CCmpLog* GetLog() const { return log_; }
    int OwnsLog() const { return ownsLog_; }
    const CStr& GetToolPath() const { return toolPath_; }
    const char16_t* GetPackageName() const { return packageName_; }
    int GetNoOverwrite() const { return noOverwrite_; }
    int GetRebootRequired() const { return rebootRequired_; }
    uint32_t GetRequiredDiskSpace() const { return requiredDiskSpaceKb_; }
    int32_t GetInstallType() const { return installType_; }
    int GetIs64BitOS() const { return is64BitOS_; }
    uint32_t GetOSMajorVersion() const { return osMajorVersion_; }
    int32_t GetOSMinorVersion() const { return osMinorVersion_; }
    int GetDependencyListChecked() const { return dependencyListChecked_; }
    int GetDependencyListResult() const { return dependencyListResult_; }
    const std::vector<DeviceInstanceRecord>& GetMatchingDevices() const { return matchingDevices_; }
    const CStr& GetInfSection() const { return infSection_; }
    const CStr& GetServiceName() const { return serviceName_; }
    const char16_t* GetShellExecuteFile() const { return shellExecuteFile_; }
    const char16_t* GetShellExecuteDirectory() const { return shellExecuteDirectory_; }
    const std::vector<SupportedOSRecord>& GetSupportedOS() const { return supportedOS_; }
    const std::vector<CStr>& GetSupportedDevices() const { return supportedDevices_; }
    const std::vector<CStr>& GetScsiIds() const { return scsiIds_; }

  protected:
    int32_t dependencyListChecked_ = 0;
    int32_t dependencyListResult_ = 1;
    int32_t noOverwrite_ = 0;
    uint32_t osMajorVersion_ = 0;
    int32_t osMinorVersion_ = 0;
    CStr infFileName_;
    CStr infSection_;
    CStr serviceName_;
    int32_t installType_ = INSTALL_NONE;
    char16_t packageName_[128] = {};
    char16_t shellExecuteFile_[260] = {};
    char16_t shellExecuteDirectory_[260] = {};
    int32_t silentCapable_ = 1;
    int32_t rebootRequired_ = 0;
    int32_t is64BitOS_ = 0;
    uint32_t requiredDiskSpaceKb_ = 0;
    CStr toolPath_;
    CWin2000DeviceList deviceList_;
    CQtzXMLReader* packageReader_ = nullptr;
    std::vector<SupportedOSRecord> supportedOS_;
    std::vector<CStr> supportedDevices_;
    std::vector<DeviceInstanceRecord> matchingDevices_;
    std::vector<CStr> scsiIds_;
    int32_t ownsLog_ = 1;
    CCmpLog* log_ = nullptr;

  private:
    void AdoptHostLog(CCmpLog* hostLog);
};

// The running system's major version as the platform's version query reports it.
uint32_t PlatformMajorVersion();

// Files of the current directory whose names match a pattern with * and ? (without regard to
// case), in the order the directory search returns them.
std::vector<std::u16string> FindFiles(const char16_t* pattern);
