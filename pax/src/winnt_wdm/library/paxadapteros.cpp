// The Windows half of opening and releasing an adapter.
#include "pax/src/winnt_wdm/library/paxadapteros.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"
#include "pax/src/winnt_wdm/library/paxndis.h"
#include "platform/driver/driver.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"

namespace {

constexpr const char* kEnumKeyFormat = "System\\CurrentControlSet\\Enum\\PCI\\%s";
constexpr const char* kClassKeyFormat = "System\\CurrentControlSet\\Control\\Class\\%s";
constexpr const char* kDeviceClassesKeyFormat =
    "System\\CurrentControlSet\\Control\\DeviceClasses\\%s\\##?#PCI#%s#%s\\#%s";
constexpr const char* kLanInterfaceClass = "{ad498944-762f-11d0-8dcb-00c04fc3358c}";
constexpr const char* kConnectionKeyFormat =
    "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\%s\\"
    "Connection\\";
constexpr uint32_t kRegistryTextChars = 256;
constexpr uint32_t kKeyChars = 1024;

PaxAdapterStructure* Adapter(void* adapter) {
    return static_cast<PaxAdapterStructure*>(adapter);
}

OsDeviceDetails* Details(void* adapter) {
    return static_cast<OsDeviceDetails*>(Adapter(adapter)->OsBlock);
}

// Reads the network driver's device path of an enumerated adapter into the details. 1 when
// the class key or the interface id cannot be read (the path stays empty).
uint32_t ReadEnumeratedDevicePath(const PaxDeviceLocation& location, OsDeviceDetails* details) {
    char key[kKeyChars];
    char driver[kRegistryTextChars + 1] = {};
    char guid[kRegistryTextChars + 1] = {};
    std::snprintf(key, sizeof key, kEnumKeyFormat, location.InstanceId);
    if (_PaxReadRegistryString(key, "Driver", driver, sizeof driver) != 0) return 1;
    PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver: %s\n", driver);
    std::snprintf(key, sizeof key, kClassKeyFormat, driver);
    if (_PaxReadRegistryString(key, "NetCfgInstanceId", guid, sizeof guid) != 0) return 1;
    PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver GUID: %s\n", guid);

    char instance[PAX_DEVICE_INSTANCE_ID_SIZE];
    std::snprintf(instance, sizeof instance, "%s", location.InstanceId);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "DeviceRegKey: %s\n", instance);
    if (char* backslash = std::strchr(instance, '\\'); backslash != nullptr) *backslash = '#';
    PaxPrintDebugMessage(PAX_DEBUG_OS, "DeviceRegKey MOd: %s\n", instance);
    std::snprintf(key, sizeof key, kDeviceClassesKeyFormat, kLanInterfaceClass, instance,
                  kLanInterfaceClass, guid);
    char link[kRegistryTextChars + 1] = {};
    if (_PaxReadRegistryString(key, "SymbolicLink", link, sizeof link) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "SL: %s\n", link);
        std::snprintf(details->DevicePath, sizeof details->DevicePath, "%s", link);
    }
    return 0;
}

// Takes a device context of the kernel driver and finds where the adapter's network driver
// opens.
void RegisterDetails(const PaxDeviceLocation& location, OsDeviceDetails* details) {
    details->DeviceContextId = _PaxDriverNewDeviceContext();
    // The context is bound to the location for every adapter: the driver hooks interrupts only
    // for a bound context, and an adapter opened from the enumeration needs them as much as one
    // opened from a bare location word.
    _PaxDriverBindLocation(details->DeviceContextId, location.LocationWord);
    if (PaxIsOsDeviceRecord(&location)) {
        ReadEnumeratedDevicePath(location, details);
    } else {
        char name[PAX_DRIVER_DEVICE_NAME_SIZE] = {};
        _PaxDriverGetDeviceName(details->DeviceContextId, name, sizeof name);
        if (std::strlen(name) > 3) {
            std::snprintf(details->DevicePath, sizeof details->DevicePath, "%s", name);
            details->DevicePath[0] = '\\';
            details->DevicePath[1] = '\\';
        }
    }
    details->DriverStopped = 0;
}

// Gives back what a failed open step took: the mark (when set), the context and the block.
PaxStatus FailOpen(PaxAdapterStructure* adapter, const PaxDeviceLocation& location, bool marked,
                   PaxStatus status) {
    OsDeviceDetails* details = Details(adapter);
    if (marked) _PaxDriverMarkLocation(&location, false);
    if (details != nullptr) {
        _PaxDriverFreeDeviceContext(details->DeviceContextId);
        PaxFreeAllocatedMemory(details, __FILE__, __LINE__);
    }
    adapter->OsBlock = nullptr;
    return status;
}

}  // namespace

uint32_t _PaxReadRegistryString(const char* key, const char* value, char* text, uint32_t size) {
    if (key == nullptr || value == nullptr || text == nullptr || size == 0) return 1;
    win::RegKey handle;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key, 0, win::KEY_READ, &handle) !=
        win::ERROR_SUCCESS)
        return 1;
    char data[4 * kRegistryTextChars + 4] = {};
    uint32_t dataSize = sizeof data - 1;
    uint32_t type = 0;
    uint32_t error =
        win::RegQueryValueEx(handle, value, &type, reinterpret_cast<uint8_t*>(data), &dataSize);
    win::RegCloseKey(handle);
    if (error != win::ERROR_SUCCESS || (type != win::REG_SZ && type != win::REG_EXPAND_SZ))
        return 1;
    std::snprintf(text, size, "%s", data);
    return 0;
}

PaxStatus _PaxInitializeAdapterOs(PaxDeviceLocation location, const PAX_DEVICE* device,
                                  void* adapterStructure, uint32_t flags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering Windows _PaxInitializeAdapterOs\n");
    PaxAdapterStructure* adapter = Adapter(adapterStructure);
    adapter->OsValue = -1;
    if ((flags & (PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_STOP_OS_DRIVER)) != 0 &&
        _PaxDriverIsLocationInUse(&location) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "_PaxInitializeAdapterOs bailing - early adapter already in use\n");
        return PAX_ADAPTER_ALREADY_IN_USE;
    }

    auto* details = static_cast<OsDeviceDetails*>(
        PaxAllocateMemory(sizeof(OsDeviceDetails), __FILE__, __LINE__));
    if (details == nullptr) return PAX_INITIALIZATION_FAILED;
    std::memset(details, 0, sizeof *details);
    adapter->OsBlock = details;
    RegisterDetails(location, details);

    if ((flags & PAX_INIT_STOP_OS_DRIVER) == 0) return PAX_SUCCESS;

    if (_PaxDriverMarkLocation(&location, true) == 0)
        return FailOpen(adapter, location, false, PAX_ADAPTER_ALREADY_IN_USE);

    if (device != nullptr && PaxIsOsDeviceInfoRecord(device) && device->FromAllocConfig == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "NDIS device driver not detected. No need to stop it\n");
        details->DriverStopped = 1;
        return PAX_SUCCESS;
    }

    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Detected NDIS driver running. Stopping the driver\n");
    PaxStatus status = _PaxStopNdisDriver(adapter, details);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Could not stop NDIS. Failing init and marking adapter not in use.\n");
        return FailOpen(adapter, location, true, status);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxPostInitializeAdapterOs(void* /*adapter*/) {
    return PAX_SUCCESS;
}

PaxStatus _PaxReleaseAdapterOs(void* adapterStructure) {
    if (adapterStructure == nullptr) return PAX_SUCCESS;
    PaxAdapterStructure* adapter = Adapter(adapterStructure);
    uint8_t restart = 1;
    if (PaxIsOsDeviceRecord(&adapter->Location)) {
        PAX_DEVICE device{};
        if (PaxGetDeviceInformation(adapter->Location, &device) == PAX_SUCCESS)
            restart = device.FromAllocConfig;
    }
    OsDeviceDetails* details = Details(adapter);
    if (details != nullptr && details->DriverStopped == 1) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Mark adapter available for use\n");
        _PaxDriverMarkLocation(&adapter->Location, false);
        if (restart == 1) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Start the windows driver\n");
            _PaxStartNdisDriver(adapter, details);
        } else {
            details->DriverStopped = 0;
        }
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE,
                         "Free device context and OsDeviceDetails structures\n");
    if (details != nullptr) {
        _PaxDriverFreeDeviceContext(details->DeviceContextId);
        PaxFreeAllocatedMemory(details, __FILE__, __LINE__);
    }
    adapter->OsBlock = nullptr;
    return PAX_SUCCESS;
}

uint8_t _PaxMarkAdapterInUseOs(void* /*adapter*/, PaxDeviceLocation location, uint8_t mark) {
    return _PaxDriverMarkLocation(&location, mark != 0);
}

uint32_t _PaxAdapterWaitSeconds() {
    constexpr uint32_t kDefault = 180;
    constexpr unsigned long kLongest = 24ul * 3600;
    std::optional<std::string> text = plat::GetEnvironmentVariable("ROMSMITH_ADAPTER_WAIT");
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos)
        return kDefault;
    unsigned long seconds = std::strtoul(text->c_str(), nullptr, 10);
    return static_cast<uint32_t>(seconds < kLongest ? seconds : kLongest);
}

void _PaxFormatAdapterWaitLine(PaxDeviceLocation location, const char* branding, uint32_t processId,
                               const char* program, uint32_t waitSeconds, char* line,
                               uint32_t size) {
    if (line == nullptr || size == 0) return;
    char holder[160];
    if (processId == 0)
        std::snprintf(holder, sizeof(holder), "another process");
    else if (program == nullptr || *program == '\0')
        std::snprintf(holder, sizeof(holder), "process %u", processId);
    else
        std::snprintf(holder, sizeof(holder), "process %u (%s)", processId, program);
    const uint32_t w = location.LocationWord;
    // The location in the hosts' hexadecimal form, as every line that is not a fixed text of the
    // update library names an adapter.
    std::snprintf(
        line, size,
        "Waiting for port [%04X:%02X:%02X.%X] %s: it is in use by %s; waiting up to %u "
        "seconds for it.\n",
        static_cast<unsigned>(PaxLocationSegment(w)), static_cast<unsigned>(PaxLocationBus(w)),
        static_cast<unsigned>(PaxLocationDevice(w)), static_cast<unsigned>(PaxLocationFunction(w)),
        branding != nullptr ? branding : "", holder, waitSeconds);
}

uint8_t _PaxMarkAdapterInUseWaitingOs(PaxDeviceLocation location, PaxMarkWaitNotice waiting,
                                      void* context) {
    using Clock = std::chrono::steady_clock;
    if (_PaxMarkAdapterInUseOs(nullptr, location, 1) != 0) return 1;
    const uint32_t seconds = _PaxAdapterWaitSeconds();
    if (seconds == 0) return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    bool told = false;
    for (;;) {
        pdrv::MarkHolder holder;
        if (!told && pdrv::LocationMarkHolder(location.LocationWord, &holder)) {
            if (waiting != nullptr)
                waiting(context, static_cast<uint32_t>(holder.pid), holder.program.c_str(),
                        seconds);
            told = true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return 0;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pdrv::WaitForLocationMark(location.LocationWord, static_cast<uint32_t>(left));
        // Another waiter may take it first: then this one waits on.
        if (_PaxMarkAdapterInUseOs(nullptr, location, 1) != 0) return 1;
    }
}

PaxStatus _PaxInitializeInterruptsOs(void* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_OS, "_PaxInitializeInterruptsOs - Initializing Interrupts\n");
    OsDeviceDetails* details = Details(adapter);
    if (details == nullptr) return PAX_INITIALIZATION_FAILED;
    return _PaxDriverHookInterrupt(details->DeviceContextId);
}

PaxStatus _PaxUninitializeInterruptsOs(void* adapter) {
    OsDeviceDetails* details = Details(adapter);
    if (details == nullptr) return PAX_INITIALIZATION_FAILED;
    return _PaxDriverUnhookInterrupt(details->DeviceContextId);
}

bool _PaxHasInterruptOccurredOs(void* adapter) {
    OsDeviceDetails* details = Details(adapter);
    if (details == nullptr) return false;
    return _PaxDriverInterruptFired(details->DeviceContextId) != 0;
}

void* _PaxAllocateDmaMemoryOs(void* /*adapter*/, uint32_t size, uint32_t alignment,
                              uint64_t* physicalAddress) {
    return PaxAllocateKernelMemory(size, alignment, physicalAddress, __FILE__, __LINE__);
}

void _PaxFreeDmaMemoryOs(void* /*adapter*/, void* virtualAddress) {
    PaxFreeKernelMemory(virtualAddress, __FILE__, __LINE__);
}

bool _PaxIsDriverlessModeOs() {
    return false;
}

PaxStatus PaxGetDeviceConnectionName(const PaxDeviceLocation* location, char* buffer,
                                     uint32_t* length) {
    if (location == nullptr || buffer == nullptr || length == nullptr || *length == 0)
        return PAX_INVALID_PARAMETER;
    char key[kKeyChars];
    char driver[kRegistryTextChars + 1] = {};
    char guid[kRegistryTextChars + 1] = {};
    char name[kRegistryTextChars + 1] = {};
    PaxPrintDebugMessage(PAX_DEBUG_OS, "DeviceRegKey: %s\n", location->InstanceId);
    std::snprintf(key, sizeof key, kEnumKeyFormat, location->InstanceId);
    if (_PaxReadRegistryString(key, "Driver", driver, sizeof driver) != 0)
        return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver: %s\n", driver);
    std::snprintf(key, sizeof key, kClassKeyFormat, driver);
    if (_PaxReadRegistryString(key, "NetCfgInstanceId", guid, sizeof guid) != 0)
        return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_OS, "Driver GUID [NetCfgInstanceId]: %s\n", guid);
    std::snprintf(key, sizeof key, kConnectionKeyFormat, guid);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "Opening: %s\n", key);
    if (_PaxReadRegistryString(key, "Name", name, sizeof name) != 0) return PAX_INVALID_PARAMETER;
    uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
    if (*length < nameLength + 1) {
        *length = nameLength + 1;
        return PAX_NOT_ENOUGH_SPACE;
    }
    std::memcpy(buffer, name, nameLength + 1);
    PaxPrintDebugMessage(PAX_DEBUG_OS, "ConnectionName: %s\n", name);
    return PAX_SUCCESS;
}

PaxStatus PaxGetBaseDriverVersion(PaxAdapterHandle, char*, uint32_t) {
    return PAX_NOT_IMPLEMENTED;  // the system reaches its adapters through the kernel driver
}
