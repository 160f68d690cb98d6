// Device installation: the driver lists of devices, device information lists of root-enumerated
// devices made by an installer, the class installer, and UpdateDriverForPlugAndPlayDevices (the
// entry point of the built-in "newdev.dll", loader.h).
//
// Devices are those of setupapi.h (the PCI functions of machine.json, in sets made by
// SetupDiGetClassDevs) and the root-enumerated devices an installer registered, whose keys are
// System\CurrentControlSet\Enum\Root\<name>\NNNN. What a device runs is kept where Windows keeps
// it: the device key's Driver, Service, Class and ClassGUID values, the driver key
// Control\Class\<class guid>\NNNN (DriverDesc, ProviderName, InfPath, InfSection,
// MatchingDeviceId, DriverVersion, DriverDate) and the service's Enum key (Count, "0", "1" ...,
// NextInstance).
//
// Installing a driver of an INF on a device (the class installer's DIF_INSTALLDEVICE with a
// selected driver, and UpdateDriverForPlugAndPlayDevices): the INF is published as
// %SystemRoot%\inf\oemN.inf; the files of the install section's CopyFiles lines are copied from
// the INF's directory (not with DI_NOFILECOPY); the section's AddReg lines write below the
// driver key; the AddService lines of "<section>.Services" create the services, and the one
// marked SPSVCINST_ASSOCSERVICE becomes the device's service; unless DI_DONOTCALLCONFIGMG is set,
// the device is started, which starts its service (a service that cannot start asks for a
// restart). A driver installed without its files or without starting the device leaves the
// device marked for reinstallation (ConfigFlags CONFIGFLAG_REINSTALL), and the next driver
// update installs it whatever the versions. The install section is the models line's section
// decorated as Windows looks for it:
// "<section>.NTx86" / ".NTamd64" / ".NTia64" (by the native processor), ".NT", then the plain
// name.
//
// Calls set the last error as setupapi.h describes, and also ERROR_NO_DRIVER_SELECTED,
// ERROR_DEVINST_ALREADY_EXISTS, ERROR_INVALID_CLASS, ERROR_DI_DONT_INSTALL.
#pragma once

#include <cstdint>

#include "platform/win/files.h"
#include "platform/win/setupapi.h"

namespace win {

// Setup classes beyond those of setupapi.h.
extern const Guid GUID_DEVCLASS_SCSIADAPTER;
extern const Guid GUID_DEVCLASS_HDC;
extern const Guid GUID_DEVCLASS_PORTS;
extern const Guid GUID_DEVCLASS_MULTIFUNCTION;
extern const Guid GUID_DEVCLASS_USB;
extern const Guid GUID_DEVCLASS_1394;
extern const Guid GUID_DEVCLASS_ADAPTER;
extern const Guid GUID_DEVCLASS_COMPUTER;
extern const Guid GUID_DEVCLASS_FDC;
extern const Guid GUID_DEVCLASS_INFINIBAND;
extern const Guid GUID_DEVCLASS_MTD;
extern const Guid GUID_DEVCLASS_NODRIVER;
extern const Guid GUID_DEVCLASS_PROCESSOR;
extern const Guid GUID_DEVCLASS_UNKNOWN;
extern const Guid GUID_DEVCLASS_LEGACYDRIVER;

constexpr uint32_t ERROR_NO_DRIVER_SELECTED = 0xE0000203u;
constexpr uint32_t ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207u;
constexpr uint32_t ERROR_INVALID_CLASS = 0xE0000209u;
constexpr uint32_t ERROR_DI_DONT_INSTALL = 0xE000022Bu;

// A device information list made by SetupDiCreateDeviceInfoList.
struct DevInfoList {
    uintptr_t value = 0;
    friend bool operator==(DevInfoList, DevInfoList) = default;
};
inline constexpr DevInfoList INVALID_DEVINFO_LIST{~uintptr_t{0}};

// Install parameters of a device.
constexpr uint32_t DI_NEEDRESTART = 0x00000080;
constexpr uint32_t DI_NEEDREBOOT = 0x00000100;
constexpr uint32_t DI_ENUMSINGLEINF = 0x00010000;
constexpr uint32_t DI_DONOTCALLCONFIGMG = 0x00020000;
constexpr uint32_t DI_NOFILECOPY = 0x01000000;
constexpr uint32_t DI_FLAGSEX_INSTALLEDDRIVER = 0x04000000;

struct SpDevInstallParams {
    uint32_t cbSize = sizeof(SpDevInstallParams);
    uint32_t flags = 0;
    uint32_t flagsEx = 0;
    char16_t driverPath[260] = {};  // the INF of DI_ENUMSINGLEINF
};

// Driver lists.
constexpr uint32_t SPDIT_NODRIVER = 0;
constexpr uint32_t SPDIT_CLASSDRIVER = 1;
constexpr uint32_t SPDIT_COMPATDRIVER = 2;

struct SpDrvInfoData {
    uint32_t cbSize = sizeof(SpDrvInfoData);
    uint32_t driverType = 0;
    uintptr_t reserved = 0;  // identifies the driver in its list
    char16_t description[256] = {};
    char16_t mfgName[256] = {};
    char16_t providerName[256] = {};
    FileTime driverDate = {0, 0};
    uint64_t driverVersion = 0;  // four 16-bit parts, the first in the top bits
};

struct SpDrvInfoDetailData {
    uint32_t cbSize = sizeof(SpDrvInfoDetailData);
    char16_t sectionName[256] = {};
    char16_t infFileName[260] = {};  // full path
    char16_t drvDescription[256] = {};
    char16_t hardwareId[256] = {};
};

constexpr uint32_t DNF_INBOX_DRIVER = 0x00100000;  // the INF came with the system (not oemN.inf)

struct SpDrvInstallParams {
    uint32_t cbSize = sizeof(SpDrvInstallParams);
    uint32_t rank = 0;
    uint32_t flags = 0;
    uintptr_t privateData = 0;
};

// Flags of SetupDiCreateDeviceInfo and SetupDiOpenDeviceInfo.
constexpr uint32_t DICD_GENERATE_ID = 0x1;
constexpr uint32_t DICD_INHERIT_CLASSDRVS = 0x2;
constexpr uint32_t DIOD_INHERIT_CLASSDRVS = 0x2;

// Class installer functions.
constexpr uint32_t DIF_INSTALLDEVICE = 0x02;
constexpr uint32_t DIF_REMOVE = 0x05;

constexpr uint32_t SPDRP_SERVICE = 0x04;

// The class names of the setup classes ("Net", "System", "LegacyDriver" ...; any case).
bool SetupDiClassGuidsFromNameW(const char16_t* className, Guid* guids, uint32_t size,
                                uint32_t* required);

// Install parameters, driver lists and driver data of a device of a set or of a list. The
// compatible-driver list holds the device's installed driver (there is no driver store to
// search); the class-driver list, with DI_ENUMSINGLEINF, the drivers of the models sections of
// the INF of driverPath, else nothing.
bool SetupDiGetDeviceInstallParamsW(DevInfoSet set, const SpDevInfoData* data,
                                    SpDevInstallParams* params);
bool SetupDiSetDeviceInstallParamsW(DevInfoSet set, const SpDevInfoData* data,
                                    const SpDevInstallParams* params);
bool SetupDiBuildDriverInfoList(DevInfoSet set, SpDevInfoData* data, uint32_t driverType);
bool SetupDiEnumDriverInfoW(DevInfoSet set, const SpDevInfoData* data, uint32_t driverType,
                            uint32_t index, SpDrvInfoData* driver);
bool SetupDiGetDriverInstallParamsW(DevInfoSet set, const SpDevInfoData* data,
                                    const SpDrvInfoData* driver, SpDrvInstallParams* params);
// detail null or size below sizeof(SpDrvInfoDetailData): ERROR_INSUFFICIENT_BUFFER and
// *required.
bool SetupDiGetDriverInfoDetailW(DevInfoSet set, const SpDevInfoData* data,
                                 const SpDrvInfoData* driver, SpDrvInfoDetailData* detail,
                                 uint32_t size, uint32_t* required);
bool SetupDiDestroyDriverInfoList(DevInfoSet set, const SpDevInfoData* data, uint32_t driverType);

bool SetupDiGetDeviceInstallParamsW(DevInfoList list, const SpDevInfoData* data,
                                    SpDevInstallParams* params);
bool SetupDiSetDeviceInstallParamsW(DevInfoList list, const SpDevInfoData* data,
                                    const SpDevInstallParams* params);
bool SetupDiBuildDriverInfoList(DevInfoList list, SpDevInfoData* data, uint32_t driverType);
bool SetupDiEnumDriverInfoW(DevInfoList list, const SpDevInfoData* data, uint32_t driverType,
                            uint32_t index, SpDrvInfoData* driver);
bool SetupDiDestroyDriverInfoList(DevInfoList list, const SpDevInfoData* data, uint32_t driverType);

// An empty list of one class (classGuid null: any class).
DevInfoList SetupDiCreateDeviceInfoList(const Guid* classGuid, void* hwndParent);
bool SetupDiDestroyDeviceInfoList(DevInfoList list);
// A new root-enumerated device, not registered yet. With DICD_GENERATE_ID, name is a device name
// and the instance id "ROOT\<NAME>\NNNN" takes the first free number; otherwise name is the whole
// instance id (ERROR_DEVINST_ALREADY_EXISTS when it exists).
bool SetupDiCreateDeviceInfoW(DevInfoList list, const char16_t* name, const Guid* classGuid,
                              const char16_t* description, void* hwndParent, uint32_t flags,
                              SpDevInfoData* data);
// A device that exists (a registered root-enumerated one or a present PCI function), by
// instance id (any case). ERROR_NO_SUCH_DEVINST when there is none.
bool SetupDiOpenDeviceInfoW(DevInfoList list, const char16_t* instanceId, void* hwndParent,
                            uint32_t flags, SpDevInfoData* data);
// Writes the device's key. compareProc, its context and duplicate are not used.
bool SetupDiRegisterDeviceInfo(DevInfoList list, SpDevInfoData* data, uint32_t flags,
                               void* compareProc, void* compareContext, SpDevInfoData* duplicate);
bool SetupDiSetSelectedDriverW(DevInfoList list, SpDevInfoData* data, SpDrvInfoData* driver);
// DIF_INSTALLDEVICE installs the selected driver (or, with none selected, registers the device
// without a driver, as for the classes that allow it); DIF_REMOVE removes the device. Other
// functions: ERROR_DI_DO_DEFAULT is not modelled, they answer ERROR_INVALID_PARAMETER.
bool SetupDiCallClassInstaller(uint32_t installFunction, DevInfoList list, SpDevInfoData* data);
// Removes a registered root-enumerated device: its keys, its driver key and its place in its
// service's Enum key. A PCI function cannot be removed (ERROR_ACCESS_DENIED).
bool SetupDiRemoveDevice(DevInfoList list, SpDevInfoData* data);
// SPDRP_HARDWAREID, SPDRP_COMPATIBLEIDS (REG_MULTI_SZ), SPDRP_DEVICEDESC, SPDRP_CLASS,
// SPDRP_CLASSGUID, SPDRP_DRIVER, SPDRP_MFG, SPDRP_SERVICE (REG_SZ), 8-bit text, from the device's
// key; the buffer rules of setupapi.h.
bool SetupDiGetDeviceRegistryProperty(DevInfoList list, const SpDevInfoData* data,
                                      uint32_t property, uint32_t* type, uint8_t* buffer,
                                      uint32_t size, uint32_t* required);

// Flags of UpdateDriverForPlugAndPlayDevices.
constexpr uint32_t INSTALLFLAG_FORCE = 0x1;
constexpr uint32_t INSTALLFLAG_READONLY = 0x2;
constexpr uint32_t INSTALLFLAG_NONINTERACTIVE = 0x4;

// Installs the INF's driver for hardwareId on every device that has that hardware or
// compatible id (any case). Without INSTALLFLAG_FORCE a device whose installed driver is not
// older than the INF's (DriverVer) keeps it; when no device took the driver: ERROR_NO_MORE_ITEMS.
// ERROR_NO_SUCH_DEVINST when no device has the id, ERROR_DI_DONT_INSTALL when the INF has no
// driver for it, the error of the INF's opening, or the error of a device's install.
// *rebootRequired (may be null) tells whether a device needs a restart.
bool UpdateDriverForPlugAndPlayDevicesW(void* hwndParent, const char16_t* hardwareId,
                                        const char16_t* fullInfPath, uint32_t installFlags,
                                        bool* rebootRequired);
using UpdateDriverForPlugAndPlayDevicesFn = bool (*)(void*, const char16_t*, const char16_t*,
                                                     uint32_t, bool*);

}  // namespace win
