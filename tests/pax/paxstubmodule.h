// One stub of the core's module interface for the tests' own families (the test family, the NVM
// family, the gigabit and 10 GbE chip-code harnesses). A family gives the four operations that
// tell and open its devices; the others answer as for a module with nothing more to say: no
// branding text, enabled, notifications taken, every device in the scan class and no virtual
// device. A family with a branding text of its own gives its two branding operations too.
#pragma once

#include <cstdint>

#include "pax/src/paxmodule.h"
#include "pax/src/paxstatus.h"

namespace paxtest {

inline PaxStatus StubBrandingString(const PaxDeviceLocation*, char* buffer, uint32_t* length) {
    if (buffer != nullptr && length != nullptr && *length != 0) buffer[0] = '\0';
    return PAX_SUCCESS;
}

inline PaxStatus StubBrandingStringByIds(const PaxPciIdRecord*, char* buffer, uint32_t* length) {
    return StubBrandingString(nullptr, buffer, length);
}

inline bool StubIsModuleEnabled() {
    return true;
}

inline PaxStatus StubNotifyModule(uint32_t, uint32_t) {
    return PAX_SUCCESS;
}

inline PaxStatus StubGetVirtualDeviceInformation(PaxDeviceLocation, PAX_DEVICE*) {
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

inline bool StubIsDeviceInScanClass(const PaxDeviceLocation*) {
    return true;
}

// The key of a family that always sits at one module index.
template <uint32_t Index>
uint32_t StubModuleKey() {
    static_assert(Index < PAX_MODULE_COUNT);
    return PaxModuleKeyTable[Index];
}

constexpr PaxModuleInterface StubModule(decltype(PaxModuleInterface::IsDeviceSupported) supported,
                                        decltype(PaxModuleInterface::IsDeviceSupportedByIds) byIds,
                                        decltype(PaxModuleInterface::GetMacType) macType,
                                        decltype(PaxModuleInterface::InitializeAdapter) open,
                                        decltype(PaxModuleInterface::GetModuleKey) key,
                                        decltype(PaxModuleInterface::GetBrandingString) branding =
                                            StubBrandingString,
                                        decltype(PaxModuleInterface::GetBrandingStringByIds)
                                            brandingByIds = StubBrandingStringByIds) {
    return {supported,
            byIds,
            macType,
            open,
            branding,
            brandingByIds,
            StubIsModuleEnabled,
            key,
            StubNotifyModule,
            StubGetVirtualDeviceInformation,
            StubIsDeviceInScanClass};
}

}  // namespace paxtest
