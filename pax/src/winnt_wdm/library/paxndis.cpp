// Stopping and starting the network driver of an adapter: the driver's private OIDs through
// its statistics query (or through its private device), and its WMI methods as the fall-back.
#include "pax/src/winnt_wdm/library/paxndis.h"

#include <cstdio>
#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "platform/win/error.h"
#include "platform/win/files.h"
#include "platform/win/handle.h"
#include "platform/win/registry.h"
#include "platform/win/setupapi.h"
#include "platform/win/wmi.h"

namespace {

constexpr uint32_t kInstanceIdCompareChars = 255;
constexpr uint32_t kObjectPathChars = 260;

PaxAdapterStructure* Adapter(void* adapter) {
    return static_cast<PaxAdapterStructure*>(adapter);
}

win::Handle OpenNetworkDevice(const char* path) {
    return win::CreateFile(path, 0, win::FILE_SHARE_READ, win::OPEN_EXISTING,
                           win::FILE_ATTRIBUTE_READONLY);
}

bool IsOpen(win::Handle handle) {
    return handle != win::INVALID_HANDLE_VALUE && handle != win::NULL_HANDLE;
}

void LowerAscii(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

// Reads a string value of a device's driver key.
PaxStatus ReadDriverValue(win::DevInfoSet set, const win::SpDevInfoData* data, const char* name,
                          char* text, uint32_t size) {
    win::RegKey key = win::SetupDiOpenDevRegKey(set, data, win::DICS_FLAG_GLOBAL, 0, win::DIREG_DRV,
                                                win::KEY_ALL_ACCESS);
    if (!key) return PAX_ADAPTER_INIT_FAILED;
    char value[PAX_NDIS_TEXT_SIZE + 1] = {};
    uint32_t valueSize = sizeof value - 1;
    uint32_t type = 0;
    uint32_t error =
        win::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(value), &valueSize);
    win::RegCloseKey(key);
    PaxPrintDebugMessage(
        PAX_DEBUG_OS, "_PaxReadDriverRegistryValueString: RegQuaeryValueEx returned %x\n", error);
    PaxStatus status = PAX_ADAPTER_INIT_FAILED;
    if (error == win::ERROR_SUCCESS && type == win::REG_SZ) {
        std::snprintf(text, size, "%s", value);
        status = PAX_SUCCESS;
    }
    PaxPrintDebugMessage(PAX_DEBUG_OS, "_PaxReadDriverRegistryValueString: returning %x\n", status);
    return status;
}

// The private request through the private device the network driver names.
PaxStatus IssuePrivateOid(win::Handle device, uint32_t oid, uint32_t* answer) {
    uint32_t query = PAX_OID_PRIVATE_DEVICE;
    char name[PAX_NDIS_PRIVATE_DEVICE_NAME_SIZE + 1] = {};
    uint32_t returned = 0;
    if (!win::DeviceIoControl(device, PAX_NDIS_QUERY_STATISTICS, &query, sizeof query, name,
                              PAX_NDIS_PRIVATE_DEVICE_NAME_SIZE, &returned)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "_PaxIssueWindowsOid: DeviceIoControl Failed Error %d, OID: 0x%xm "
                             "sizeof output buffer %d\n",
                             static_cast<int>(win::GetLastError()), query, 4);
        return PAX_IOCTL_FAILED;
    }
    char path[PAX_NDIS_TEXT_SIZE + 8];
    std::snprintf(path, sizeof path, "\\\\.\\%s", name);
    win::Handle priv = OpenNetworkDevice(path);
    if (!IsOpen(priv)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver FAILED to open code %d.\n",
                             static_cast<int>(win::GetLastError()));
        return PAX_INVALID_DRIVER_HANDLE;
    }
    PaxStatus status = PAX_SUCCESS;
    auto* block =
        static_cast<PaxNdisOidInfo*>(PaxAllocateMemory(sizeof(PaxNdisOidInfo), __FILE__, __LINE__));
    if (block == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Unable to allocate memory for OID_INFO.\n");
        status = PAX_NOT_ENOUGH_SPACE;
    } else {
        std::memset(block, 0, sizeof *block);
        block->Oid = oid;
        if (!win::DeviceIoControl(priv, PAX_NDIS_PRIVATE_REQUEST, block, sizeof *block, block,
                                  sizeof *block, &returned)) {
            PaxPrintDebugMessage(PAX_DEBUG_OS,
                                 "_PaxIssueWindowsOid: DeviceIoControl Failed Error %d, OID: "
                                 "0x%xm sizeof output buffer %d\n",
                                 static_cast<int>(win::GetLastError()), oid, 4);
            status = PAX_IOCTL_FAILED;
        } else {
            *answer = block->Answer;
        }
        PaxFreeAllocatedMemory(block, __FILE__, __LINE__);
    }
    win::CloseHandle(priv);
    return status;
}

// One WMI connection to "root\wmi".
struct WmiConnection {
    win::IWbemLocator* Locator = nullptr;
    win::IWbemServices* Services = nullptr;
    bool OwnsCom = false;
};

PaxStatus WmiConnectNamespace(WmiConnection* connection) {
    auto fail = [&](const char* format, win::HRESULT hr) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, format, static_cast<int>(win::GetLastError()), hr);
        if (connection->Services != nullptr) connection->Services->Release();
        if (connection->Locator != nullptr) connection->Locator->Release();
        connection->Services = nullptr;
        connection->Locator = nullptr;
        if (connection->OwnsCom) win::CoUninitialize();
        connection->OwnsCom = false;
        return PAX_INITIALIZATION_FAILED;
    };
    win::HRESULT hr = win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED);
    if (hr == win::S_OK || hr == win::S_FALSE) {
        // S_FALSE: the thread already had COM in this model; this connection's initialisation
        // still counts and is undone at the end, and the WMI call goes on. COM reports S_FALSE
        // as a success: failing the connection on it would leave the network driver running
        // (or stopped) whenever the caller's thread uses COM itself, so an adapter opened for
        // exclusive work would be shared with the network driver, or its driver never started.
        connection->OwnsCom = true;
    } else if (hr != win::RPC_E_CHANGED_MODE) {
        return fail(
            "_PaxWmiConnectNamespace: CoInitializeEx error, last error: %d , result = 0x%x\n", hr);
    }
    hr = win::CoInitializeSecurity(win::RPC_C_AUTHN_LEVEL_DEFAULT, win::RPC_C_IMP_LEVEL_IMPERSONATE,
                                   win::EOAC_NONE);
    if (win::FAILED(hr) && hr != win::RPC_E_TOO_LATE)
        return fail(
            "_PaxWmiConnectNamespace: CoInitializeSecurity error, last error: %d , result = "
            "0x%x\n",
            hr);
    hr = win::CoCreateInstance(win::CLSID_WbemLocator, nullptr, win::CLSCTX_INPROC_SERVER,
                               win::IID_IWbemLocator,
                               reinterpret_cast<void**>(&connection->Locator));
    if (win::FAILED(hr))
        return fail(
            "_PaxWmiConnectNamespace: CoCreateInstance error, last error: %d , result = 0x%x\n",
            hr);
    hr = connection->Locator->ConnectServer("root\\wmi", nullptr, nullptr, nullptr, 0, nullptr,
                                            nullptr, &connection->Services);
    if (win::FAILED(hr))
        return fail(
            "_PaxWmiConnectNamespace: ConnectServer error, last error: %d , result = 0x%x\n", hr);
    hr = win::CoSetProxyBlanket(connection->Services, win::RPC_C_AUTHN_WINNT, win::RPC_C_AUTHZ_NONE,
                                nullptr, win::RPC_C_AUTHN_LEVEL_CALL,
                                win::RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, win::EOAC_NONE);
    if (win::FAILED(hr))
        return fail(
            "_PaxWmiConnectNamespace: CoSetProxyBlanket error, last error: %d , result = 0x%x\n",
            hr);
    return PAX_SUCCESS;
}

void WmiDisconnectNamespace(WmiConnection* connection) {
    if (connection->Services != nullptr) connection->Services->Release();
    if (connection->Locator != nullptr) connection->Locator->Release();
    connection->Services = nullptr;
    connection->Locator = nullptr;
    if (connection->OwnsCom) win::CoUninitialize();
    connection->OwnsCom = false;
}

void Release(win::IWbemClassObject* object) {
    if (object != nullptr) object->Release();
}

}  // namespace

PaxStatus _PaxStopNdisDriver(void* adapter, OsDeviceDetails* details) {
    PaxStatus status =
        _PaxIssueWindowsOid(adapter, details->DevicePath, PAX_OID_STOP_DRIVER, nullptr);
    if (status != PAX_SUCCESS) status = _PaxWmiStopDriver(adapter);
    details->DriverStopped = 1;
    return status;
}

PaxStatus _PaxStartNdisDriver(void* adapter, OsDeviceDetails* details) {
    PaxStatus status =
        _PaxIssueWindowsOid(adapter, details->DevicePath, PAX_OID_START_DRIVER, nullptr);
    if (status != PAX_SUCCESS) status = _PaxWmiStartDriver(adapter);
    if (status == PAX_SUCCESS) details->DriverStopped = 0;
    return status;
}

PaxStatus _PaxIssueWindowsOid(void* adapter, const char* devicePath, uint32_t oid,
                              uint32_t* answer) {
    const PaxDeviceLocation& location = Adapter(adapter)->Location;
    bool haveInstance = location.InstanceId[0] != '\0';
    bool havePath = devicePath != nullptr && devicePath[0] != '\0';
    if (!haveInstance && !havePath) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "DriverName is nothing. Returning success on driver stop\n");
        return PAX_SUCCESS;
    }

    win::Handle device = win::INVALID_HANDLE_VALUE;
    char guid[PAX_NDIS_TEXT_SIZE] = {};
    if (haveInstance && _PaxGetAdapterNetCfgInstanceFromRegistry(location.InstanceId, guid, nullptr,
                                                                 nullptr) == PAX_SUCCESS) {
        char path[PAX_NDIS_TEXT_SIZE + 8];
        std::snprintf(path, sizeof path, "\\\\.\\%s", guid);
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Opening driver with string '%s'.\n", path);
        device = OpenNetworkDevice(path);
    }
    PaxStatus status = PAX_SUCCESS;
    if (!IsOpen(device)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver FAILED to open using GUID, code %d.\n",
                             static_cast<int>(win::GetLastError()));
        status = PAX_INVALID_DRIVER_HANDLE;
        if (havePath) {
            PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver Name: '%s'\n", devicePath);
            device = OpenNetworkDevice(devicePath);
        }
    }
    if (!IsOpen(device)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver FAILED to open using name, code %d.\n",
                             static_cast<int>(win::GetLastError()));
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "DriverName is nothing. Returning success on driver stop\n");
        return PAX_SUCCESS;
    }

    uint32_t value = 0;
    uint32_t returned = 0;
    uint32_t request = oid;
    if (win::DeviceIoControl(device, PAX_NDIS_QUERY_STATISTICS, &request, sizeof request, &value,
                             sizeof value, &returned)) {
        status = PAX_SUCCESS;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "_PaxIssueWindowsOid: DeviceIoControl Ist method Failed Error %d, "
                             "OID: 0x%x sizeof output buffer %d\n",
                             static_cast<int>(win::GetLastError()), oid, 4);
        status = IssuePrivateOid(device, oid, &value);
    }
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "_PaxIssueWindowsOid: Success in oid call\n");
        if (answer != nullptr) *answer = value;
    }
    win::CloseHandle(device);
    return status;
}

PaxStatus _PaxGetAdapterNetCfgInstanceFromRegistry(const char* instanceId, char* netCfgInstanceId,
                                                   char* driverDescription, char* friendlyName) {
    if (instanceId == nullptr || netCfgInstanceId == nullptr) return PAX_INVALID_PARAMETER;
    char wanted[PAX_NDIS_TEXT_SIZE + 8];
    std::snprintf(wanted, sizeof wanted, "PCI\\%.*s", static_cast<int>(kInstanceIdCompareChars),
                  instanceId);
    LowerAscii(wanted);

    win::DevInfoSet set = win::SetupDiGetClassDevs(&win::GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                                   win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
    if (set == win::INVALID_DEVINFO_SET) return PAX_INVALID_PARAMETER;
    PaxStatus result = PAX_INVALID_PARAMETER;
    win::SpDevInfoData data;
    for (uint32_t index = 0; win::SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        char id[PAX_NDIS_TEXT_SIZE] = {};
        if (!win::SetupDiGetDeviceInstanceId(set, &data, id, sizeof id, nullptr)) continue;
        LowerAscii(id);
        if (std::strcmp(id, wanted) != 0) continue;

        PaxPrintDebugMessage(
            PAX_DEBUG_OS,
            "_PaxGetAdapterNetCfgInstanceFromRegistry: looking for NetCfgInstance for %s\n",
            instanceId);
        result =
            ReadDriverValue(set, &data, "NetCfgInstanceId", netCfgInstanceId, PAX_NDIS_TEXT_SIZE);
        // A description read after a failed id read must not turn the lookup into a success.
        if (driverDescription != nullptr && result == PAX_SUCCESS)
            result =
                ReadDriverValue(set, &data, "DriverDesc", driverDescription, PAX_NDIS_TEXT_SIZE);
        if (friendlyName != nullptr) {
            char name[PAX_NDIS_TEXT_SIZE] = {};
            uint32_t type = 0;
            if (win::SetupDiGetDeviceRegistryProperty(set, &data, win::SPDRP_FRIENDLYNAME, &type,
                                                      reinterpret_cast<uint8_t*>(name),
                                                      sizeof name - 1, nullptr))
                std::snprintf(friendlyName, PAX_NDIS_TEXT_SIZE, "%s", name);
        }
        break;
    }
    win::SetupDiDestroyDeviceInfoList(set);
    return result;
}

PaxStatus _PaxWmiStopStartDriver(void* adapter, uint8_t stop) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", "_PaxWmiStopStartDriver");
    char guid[PAX_NDIS_TEXT_SIZE] = {};
    char description[PAX_NDIS_TEXT_SIZE] = {};
    char friendly[PAX_NDIS_TEXT_SIZE] = {};
    PaxStatus status = _PaxGetAdapterNetCfgInstanceFromRegistry(
        Adapter(adapter)->Location.InstanceId, guid, description, friendly);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "_PaxWmiStopStartDriver: error - 0x%x\n", status);
        return status;
    }
    PaxPrintDebugMessage(PAX_DEBUG_OS,
                         "_PaxWmiStopStartDriver: _PaxGetAdapterNetCfgInstanceFromRegistry "
                         "success\n");
    const char* instanceName = friendly[0] != '\0' ? friendly : description;
    const char* className = stop ? "KorvLan_AdapterStop" : "KorvLan_AdapterStart";
    const char* methodName = stop ? "WmiAdapterStop" : "WmiAdapterStart";
    char objectPath[kObjectPathChars];
    // A longer path is cut at 259 characters.
    int pathLength = std::snprintf(objectPath, sizeof objectPath, "%s.InstanceName=\"%s\"",
                                   className, instanceName);
    if (pathLength < 0) objectPath[0] = '\0';

    WmiConnection connection;
    status = WmiConnectNamespace(&connection);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "_PaxWmiStopStartDriver: connect namespace error, 0x%x\n", status);
        return status;
    }

    win::IWbemClassObject* classObject = nullptr;
    win::IWbemClassObject* inDefinition = nullptr;
    win::IWbemClassObject* inParameters = nullptr;
    win::IWbemClassObject* outParameters = nullptr;
    bool callFailed = true;
    win::HRESULT hr = connection.Services->GetObject(className, 0, nullptr, &classObject, nullptr);
    if (win::FAILED(hr)) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "ERROR - WMI call build failed. Cannot get instance\n");
    } else if (win::FAILED(hr = classObject->GetMethod(methodName, 0, &inDefinition, nullptr))) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "ERROR - WMI call build failed. Unable to get STOP/START method\n");
    } else if (win::FAILED(hr = inDefinition->SpawnInstance(0, &inParameters))) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "ERROR - WMI call build failed. InParams SpawnInstance failed\n");
    } else {
        static const char* const kNames[3] = {"Type", "Version", "Size"};
        const uint32_t values[3] = {1, 1, 4};
        win::Variant parameters[3];
        for (int i = 0; i < 3; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%u", values[i]);
            if (!win::VariantFromText(text, &parameters[i])) {
                PaxPrintDebugMessage(
                    PAX_DEBUG_OS, "ERROR - WMI call build failed. Cannot create parameter %d\n", i);
                break;
            }
        }
        static const char* const kPutFailures[3] = {
            "ERROR - WMI call build failed. Cannot put parameter 0\n",
            "ERROR - WMI call build failed. Cannot put parameter 1\n",
            "ERROR - WMI call build failed. Cannot put parameter 2\n",
        };
        bool put = true;
        for (int i = 0; i < 3 && put; ++i) {
            hr = inParameters->Put(kNames[i], 0, &parameters[i], win::CIM_UINT32);
            if (win::FAILED(hr)) {
                PaxPrintDebugMessage(PAX_DEBUG_OS, "%s", kPutFailures[i]);
                put = false;
            }
        }
        if (put) {
            hr = connection.Services->ExecMethod(objectPath, methodName, 0, nullptr, inParameters,
                                                 &outParameters, nullptr);
            if (win::FAILED(hr)) {
                PaxPrintDebugMessage(PAX_DEBUG_OS,
                                     "ERROR - Failed to %s device driver via WMI (Istance ID: "
                                     "\"%s\", Instance name: \"%s\")\n",
                                     stop ? "STOP" : "START", guid, instanceName);
            } else {
                PaxPrintDebugMessage(PAX_DEBUG_OS,
                                     "Device driver %s via WMI (Istance ID: \"%s\", Instance "
                                     "name: \"%s\")\n",
                                     stop ? "STOPED" : "STARTED", guid, instanceName);
                callFailed = false;
            }
        }
    }
    Release(outParameters);
    Release(inParameters);
    Release(inDefinition);
    Release(classObject);
    WmiDisconnectNamespace(&connection);
    return callFailed ? PAX_IOCTL_FAILED : PAX_SUCCESS;
}

PaxStatus _PaxWmiStopDriver(void* adapter) {
    return _PaxWmiStopStartDriver(adapter, 1);
}

PaxStatus _PaxWmiStartDriver(void* adapter) {
    return _PaxWmiStopStartDriver(adapter, 0);
}

bool _PaxGetNdisLinkState(void* adapter, OsDeviceDetails* details) {
    uint32_t state = 255;
    _PaxIssueWindowsOid(adapter, details->DevicePath, PAX_OID_MEDIA_CONNECT_STATUS, &state);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "NDIS Link state is %s\n", state == 0 ? "Up" : "Down");
    return state == 0;
}

PaxStatus _PaxStopOsDriverForAdapter(void* adapter, OsDeviceDetails* details) {
    PAX_DEVICE device{};
    if (PaxIsOsDeviceRecord(&Adapter(adapter)->Location) &&
        PaxGetDeviceInformation(Adapter(adapter)->Location, &device) == PAX_SUCCESS &&
        device.FromAllocConfig == 0) {
        details->DriverStopped = 1;
        return PAX_SUCCESS;
    }
    return _PaxStopNdisDriver(adapter, details);
}

bool _PaxStartOsDriverForAdapter(void* adapter, OsDeviceDetails* details) {
    PAX_DEVICE device{};
    if (PaxIsOsDeviceRecord(&Adapter(adapter)->Location) &&
        PaxGetDeviceInformation(Adapter(adapter)->Location, &device) == PAX_SUCCESS &&
        device.FromAllocConfig == 0) {
        details->DriverStopped = 0;
        return true;
    }
    return _PaxStartNdisDriver(adapter, details) == PAX_SUCCESS;
}
