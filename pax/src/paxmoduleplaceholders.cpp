// Module indexes 8 and 9: placeholders that support no device, so that the module table always
// has ten entries. Their key 0 never matches the core's table.
#include <cstring>

#include "pax/src/paxmodule.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr const char* kUnknownDevice = "Unknown Device";

// The one row of a placeholder's branding table, copied as every branding text is: the first
// and the last byte of the buffer cleared, at most length bytes copied, the text's length
// reported.
PaxStatus CopyUnknownDevice(char* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr || *length == 0) return PAX_INVALID_PARAMETER;
    uint32_t textLength = static_cast<uint32_t>(std::strlen(kUnknownDevice));
    uint32_t capacity = *length;
    buffer[0] = '\0';
    std::memcpy(buffer, kUnknownDevice, capacity < textLength + 1 ? capacity : textLength + 1);
    buffer[capacity - 1] = '\0';
    *length = textLength;
    return capacity < textLength ? PAX_NOT_ENOUGH_SPACE : PAX_SUCCESS;
}

}  // namespace

bool PaxModule8IsDeviceSupported(const PaxDeviceLocation*) {
    return false;
}

bool PaxModule8IsDeviceSupportedByIds(const PaxPciIdRecord*) {
    return false;
}

PaxStatus PaxModule8GetMacType(const PaxDeviceLocation*, PaxMacType* macType) {
    if (macType != nullptr) *macType = 0;
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule8InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE*,
                                      PaxAdapterHandle*, uint32_t) {
    PaxModule8IsDeviceSupported(&location);
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule8GetBrandingString(const PaxDeviceLocation* location, char*, uint32_t*) {
    PaxModule8IsDeviceSupported(location);
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule8GetBrandingStringByIds(const PaxPciIdRecord*, char* buffer, uint32_t* length) {
    return CopyUnknownDevice(buffer, length);
}

bool PaxModule8IsModuleEnabled() {
    return false;
}

uint32_t PaxModule8GetModuleKey() {
    return 0;
}

PaxStatus PaxModule8NotifyModule(uint32_t, uint32_t) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule8GetVirtualDeviceInformation(PaxDeviceLocation, PAX_DEVICE*) {
    return PAX_SUCCESS;
}

bool PaxModule8IsDeviceInScanClass(const PaxDeviceLocation*) {
    return false;
}

bool PaxModule9IsDeviceSupported(const PaxDeviceLocation*) {
    return false;
}

bool PaxModule9IsDeviceSupportedByIds(const PaxPciIdRecord*) {
    return false;
}

PaxStatus PaxModule9GetMacType(const PaxDeviceLocation*, PaxMacType* macType) {
    if (macType != nullptr) *macType = 0;
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule9InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE*,
                                      PaxAdapterHandle*, uint32_t) {
    PaxModule9IsDeviceSupported(&location);
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule9GetBrandingString(const PaxDeviceLocation* location, char*, uint32_t*) {
    PaxModule9IsDeviceSupported(location);
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PaxModule9GetBrandingStringByIds(const PaxPciIdRecord*, char* buffer, uint32_t* length) {
    return CopyUnknownDevice(buffer, length);
}

bool PaxModule9IsModuleEnabled() {
    return false;
}

uint32_t PaxModule9GetModuleKey() {
    return 0;
}

PaxStatus PaxModule9NotifyModule(uint32_t, uint32_t) {
    return PAX_SUCCESS;
}

PaxStatus PaxModule9GetVirtualDeviceInformation(PaxDeviceLocation, PAX_DEVICE*) {
    return PAX_SUCCESS;
}

bool PaxModule9IsDeviceInScanClass(const PaxDeviceLocation*) {
    return false;
}
