// Operating-system, platform and hardware checks of the framework, and the version of the tool
// file. The full checks (supported systems and editions, disk space, hardware present, install
// state of the driver service, version comparison, dependency file) come with the registry,
// service, device-list, file-version and WMI classes; until then each operation answers as on a
// system where nothing of the package is installed or found.
#include <cstring>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/Utilities.h"
#include "platform/win/osinfo.h"

int CBaseComponent::GetCurrentVersion(char16_t*, int) {
    // The file version of the tool file; no version information is read yet.
    return 0;
}

int CBaseComponent::GetInstallState(void* record, int size, const char16_t*) {
    if (record == nullptr || size < INSTALL_STATE_RECORD_SIZE) return 0;
    auto* r = static_cast<InstallStateRecord*>(record);
    r->text[0] = 0;
    // No supported hardware and not installed.
    r->state = 6;
    return 1;
}

int CBaseComponent::IsOSSupported() {
    return supportedOS_.empty() ? 1 : 0;
}

int CBaseComponent::IsDiskSpaceAvailable(const char16_t*) {
    return requiredDiskSpaceKb_ == 0 ? 1 : 0;
}

int CBaseComponent::IsHardwarePresent() {
    return supportedDevices_.empty() ? 1 : 0;
}

int CBaseComponent::IsInstalled() {
    return 0;
}

int CBaseComponent::IsMarkedForRemoval() {
    return 0;
}

int CBaseComponent::GetVersionStatus() {
    return 0;
}

int CBaseComponent::CheckDependencyList(char16_t*, int, const char16_t*) {
    // No dependency file has been read: every model is supported.
    dependencyListChecked_ = 1;
    dependencyListResult_ = 1;
    return 1;
}

int CBaseComponent::Is64BitOS() {
    return 0;
}

void CBaseComponent::QTZ_OSVersion() {
    osMajorVersion_ = PlatformMajorVersion();
    osMinorVersion_ = 0;
}

int CBaseComponent::BuildDeviceList(int) {
    matchingDevices_.clear();
    deviceList_.Enumerate(1);
    return 1;
}

uint32_t PlatformMajorVersion() {
    win::OsVersionInfo info = {};
    return win::GetVersionEx(&info) ? info.majorVersion : 0;
}
