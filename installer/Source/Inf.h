// CInf opens one driver or software INF file and installs it without the device installer's own
// file copying: it copies, deletes and renames files itself, creates a root-enumerated device
// for the driver's service when needed, installs services, writes registry settings, and on
// Windows NT 4 makes start-menu links. Every step is a virtual operation, so a derived class can
// replace any of them. CInf writes no log.
//
// File names that the INF's file lists give stay inside their directories: a name with a drive,
// a leading separator or a ".." component is refused and fails its list.
#pragma once

#include <cstdint>
#include <vector>

#include "installer/Source/CStr.h"
#include "platform/win/devinstall.h"
#include "platform/win/registry.h"
#include "platform/win/setupinf.h"

class CInf {
  public:
    explicit CInf(const char16_t* infPath);
    virtual ~CInf();
    CInf(const CInf&) = delete;
    CInf& operator=(const CInf&) = delete;

    // The order of these operations is the order of the virtual table.
    virtual int IsOpen();
    virtual int Install(int* reboot);
    virtual int InstallSection(const char16_t* section, int* reboot, int suppressDeleteErrors);
    virtual int InstallLegacyDevice(int* reboot);
    virtual int InstallInfSection(const char16_t* section, win::RegKey root);
    virtual int InstallServices(const char16_t* section);
    virtual int InstallSoftwareSettings(const char16_t* section);
    virtual int CopyFileList(const char16_t* listSection);
    virtual void CreateStartMenuItems();
    virtual const char16_t* GetSignature();
    virtual const char16_t* GetClass();
    virtual const char16_t* GetClassGUID();
    virtual int GetServiceName(const char16_t* section, char16_t* buffer, int size);
    virtual int GetServiceStartType(const char16_t* section, int32_t* startType);
    virtual int ProcessCopyFiles(const char16_t* section);
    virtual int ProcessDelFiles(const char16_t* section);
    virtual int ProcessRenFiles(const char16_t* section);
    virtual int DeleteFileList(const char16_t* listSection);
    virtual int RenameFileList(const char16_t* listSection);
    virtual int CreateLegacyDeviceInfo(win::DevInfoList* set, win::SpDevInfoData* element,
                                       const char16_t* deviceName);
    virtual int ReadVersion();
    virtual int CollectCopyFilesSections();
    virtual int CollectAddServiceSections();
    virtual void CollectSoftwareSettingsSections();
    virtual int ReadDestinationDirs();
    virtual int CreateFileDirectory(const char16_t* filePath);
    virtual int CreateDirectoryTree(const char16_t* path);
    virtual int CopyToTempFile(const char16_t* existing, CStr* newName);
    virtual int GetDestinationDir(const char16_t* section, CStr* path);
    virtual int GetDirIdPath(int32_t dirId, CStr* path);

    void SetVirtualDevice(int value) { virtualDevice_ = value; }
    int GetVirtualDevice() const { return virtualDevice_; }
    int GetRebootNeeded() const { return rebootNeeded_; }
    void SetRebootNeeded(int value) { rebootNeeded_ = value; }
    const CStr& GetInfPath() const { return infPath_; }
    const CStr& GetInfDirectory() const { return infDirectory_; }
    const std::vector<CStr>& GetCopySections() const { return copySections_; }
    const std::vector<CStr>& GetServiceSections() const { return serviceSections_; }
    const std::vector<CStr>& GetSoftwareSettingsSections() const { return softwareSections_; }
    const std::vector<CStr>& GetDestinationDirs() const { return destinationDirs_; }

  protected:
    std::vector<CStr> SectionsWithDirective(const char16_t* directive);
    int ProcessFileListDirective(const char16_t* section, const char16_t* directive,
                                 int (CInf::*perList)(const char16_t*));
    // The section names of the INF, in file order.
    std::vector<std::u16string> SectionNames();
    // Whether the device of the service (a legacy one, or in virtual-device mode the root one)
    // is registered already.
    bool DevicePresent(const std::u16string& serviceName);

    int32_t virtualDevice_ = 0;
    win::InfHandle inf_ = win::INVALID_INF_HANDLE;
    int32_t rebootNeeded_ = 0;
    CStr signature_;
    CStr class_;
    CStr classGuid_;
    CStr infPath_;
    CStr infDirectory_;
    std::vector<CStr> copySections_;
    std::vector<CStr> serviceSections_;
    std::vector<CStr> softwareSections_;
    std::vector<CStr> destinationDirs_;  // key, path, key, path ...
};

// Process-wide state of every CInf.
extern int32_t g_infSuppressDeleteErrors;
extern int32_t g_infErrorFlag;
extern int32_t g_infNeedMedia;
extern std::vector<CStr> g_infErrors;

// File-queue notifications of the setup services' queue callback.
constexpr unsigned SPFILENOTIFY_DELETEERROR = 0x00000007;
constexpr unsigned SPFILENOTIFY_NEEDMEDIA = 0x0000000B;
constexpr unsigned SPFILENOTIFY_COPYERROR = 0x0000000D;
constexpr unsigned SPFILENOTIFY_FILEOPDELAYED = 0x00000019;
constexpr unsigned FILEOP_DOIT = 1;
constexpr unsigned FILEOP_SKIP = 2;

struct InfFilePaths {
    const char16_t* target;
    const char16_t* source;
    uint32_t win32Error;
    uint32_t flags;
};

// A file-queue callback with the CInf as its context (param1: the InfFilePaths of the
// operation). Nothing installs it.
unsigned InfFileQueueCallback(void* context, unsigned notification, uintptr_t param1,
                              uintptr_t param2);
