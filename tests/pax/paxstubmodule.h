// One stub of the core's module interface for the tests' own families (the test family, the NVM
// family, the gigabit and 10 GbE chip-code harnesses). A family gives the four operations that
// tell and open its devices; the others answer as for a module with nothing more to say: no
// branding text, enabled, notifications taken, every device in the scan class and no virtual
// device. A family with a branding text of its own gives its two branding operations too. A
// family that maps a register window from a BAR reads, writes and unmaps it with the helpers at
// the end.
#pragma once

#include <cstdint>

#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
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

constexpr PaxModuleInterface StubModule(
    decltype(PaxModuleInterface::IsDeviceSupported) supported,
    decltype(PaxModuleInterface::IsDeviceSupportedByIds) byIds,
    decltype(PaxModuleInterface::GetMacType) macType,
    decltype(PaxModuleInterface::InitializeAdapter) open,
    decltype(PaxModuleInterface::GetModuleKey) key,
    decltype(PaxModuleInterface::GetBrandingString) branding = StubBrandingString,
    decltype(PaxModuleInterface::GetBrandingStringByIds) brandingByIds = StubBrandingStringByIds) {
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

// The 32-bit register at `offset` of a window of `length` bytes the family mapped;
// PAX_INVALID_MAC_REGISTER where the register does not lie wholly inside the window.
inline bool InMappedWindow(uint32_t length, uint32_t offset) {
    // Not offset + 4 > length: an offset in the last four values of its type would wrap past
    // the test.
    return length >= 4 && offset <= length - 4;
}

inline PaxStatus ReadMappedRegister(void* window, uint32_t length, uint32_t offset,
                                    uint32_t* value) {
    if (!InMappedWindow(length, offset)) return PAX_INVALID_MAC_REGISTER;
    *value = PaxMmioRead32(static_cast<uint8_t*>(window) + offset);
    return PAX_SUCCESS;
}

inline PaxStatus WriteMappedRegister(void* window, uint32_t length, uint32_t offset,
                                     uint32_t value) {
    if (!InMappedWindow(length, offset)) return PAX_INVALID_MAC_REGISTER;
    PaxMmioWrite32(static_cast<uint8_t*>(window) + offset, value);
    return PAX_SUCCESS;
}

// Gives back a window PaxMapPhysicalAddress mapped from `physical` (nothing for none).
inline void UnmapWindow(void* window, uint64_t physical, uint32_t length) {
    if (window != nullptr)
        PaxUnmapPhysicalAddress(window, static_cast<uint32_t>(physical),
                                static_cast<uint32_t>(physical >> 32), length);
}

}  // namespace paxtest
