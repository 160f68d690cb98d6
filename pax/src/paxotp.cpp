// The public OTP and alternate-RAM functions: the OTP write rules and the alternate-RAM bounds
// are checked here before the family is called.
#include "pax/src/paxotp.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

void Enter(const char* name) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Enter %s function\n", name);
}

PaxStatus Done(PaxStatus result) {
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "%08x - %s\n", result, _PaxStatusText(result));
    return result;
}

// 0 when the adapter has an OTP; the availability query's failure, or
// PAX_FEATURE_NOT_ENABLED_IN_HW when it has none.
PaxStatus RequireOtp(PaxAdapterHandle handle) {
    bool available = false;
    PaxStatus result = PaxIsOtpAvailable(handle, &available);
    if (result != PAX_SUCCESS) return result;
    return available ? PAX_SUCCESS : PAX_FEATURE_NOT_ENABLED_IN_HW;
}

uint32_t LockBits(PaxAdapterHandle handle) {
    const PaxOtpInfo& otp = PaxGetAdapterStructure(handle)->OtpInfo;
    return otp.WordsPerLockBit == 0 ? 0 : otp.WordCount / otp.WordsPerLockBit;
}

// The checks shared by the whole-OTP read and write; the lock buffer and its length go together.
PaxStatus CheckBuffers(PaxAdapterHandle handle, const void* data, const uint32_t* dataLength,
                       const void* lockData, const uint32_t* lockLength, uint32_t* size) {
    if (data == nullptr || dataLength == nullptr) return PAX_INVALID_PARAMETER;
    if ((lockData == nullptr) != (lockLength == nullptr)) return PAX_INVALID_PARAMETER;
    PaxStatus result = PaxGetOtpSize(handle, size);
    if (result != PAX_SUCCESS) return result;
    if (lockLength != nullptr && *lockLength < LockBits(handle)) return PAX_NOT_ENOUGH_SPACE;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus PaxDetectOtp(PaxAdapterHandle handle) {
    Enter("PaxDetectOtp");
    if (!PAX_VALID_HANDLE(handle)) return Done(PAX_INVALID_PARAMETER);
    PaxSlotDetectOtp slot = _PaxGetDispatchSlots(handle)->DetectOtp;
    return Done(slot != nullptr ? slot(handle) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxIsOtpAvailable(PaxAdapterHandle handle, bool* available) {
    Enter("PaxIsOtpAvailable");
    if (!PAX_VALID_HANDLE(handle) || available == nullptr) return Done(PAX_INVALID_PARAMETER);
    PaxSlotIsOtpAvailable slot = _PaxGetDispatchSlots(handle)->IsOtpAvailable;
    return Done(slot != nullptr ? slot(handle, available) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxGetOtpSize(PaxAdapterHandle handle, uint32_t* size) {
    Enter("PaxGetOtpSize");
    if (!PAX_VALID_HANDLE(handle) || size == nullptr) return Done(PAX_INVALID_PARAMETER);
    PaxSlotGetOtpSize slot = _PaxGetDispatchSlots(handle)->GetOtpSize;
    return Done(slot != nullptr ? slot(handle, size) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxGetOtpInfoStructure(PaxAdapterHandle handle, PaxOtpInfo* info) {
    Enter("PaxGetOtpInfoStructure");
    if (!PAX_VALID_HANDLE(handle) || info == nullptr) return Done(PAX_INVALID_PARAMETER);
    bool available = false;
    PaxStatus result = PaxIsOtpAvailable(handle, &available);
    if (result != PAX_SUCCESS) return Done(result);
    if (available) *info = PaxGetAdapterStructure(handle)->OtpInfo;
    return PAX_SUCCESS;
}

PaxStatus PaxReadOtp32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    Enter("PaxReadOtp32");
    if (!PAX_VALID_HANDLE(handle) || value == nullptr || offset % PAX_OTP_WORD_BYTES != 0)
        return Done(PAX_INVALID_PARAMETER);
    PaxStatus result = RequireOtp(handle);
    if (result != PAX_SUCCESS) return Done(result);
    uint32_t size = 0;
    result = PaxGetOtpSize(handle, &size);
    if (result != PAX_SUCCESS) return Done(result);
    if (offset >= size) return Done(PAX_INVALID_PARAMETER);
    PaxSlotReadOtp32 slot = _PaxGetDispatchSlots(handle)->ReadOtp32;
    return Done(slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxWriteOtp32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    Enter("PaxWriteOtp32");
    if (!PAX_VALID_HANDLE(handle) || offset % PAX_OTP_WORD_BYTES != 0)
        return Done(PAX_INVALID_PARAMETER);
    PaxStatus result = RequireOtp(handle);
    if (result != PAX_SUCCESS) return Done(result);
    uint32_t current = 0;
    result = PaxReadOtp32(handle, offset, &current);
    if (result != PAX_SUCCESS) return Done(result);
    if (current == value) return PAX_SUCCESS;
    // OTP bits only go from 0 to 1.
    if ((current & ~value) != 0) return Done(PAX_OTP_CANNOT_BE_UPDATED);
    PaxSlotWriteOtp32 slot = _PaxGetDispatchSlots(handle)->WriteOtp32;
    return Done(slot != nullptr ? slot(handle, offset, value) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxGetOtpLockBit(PaxAdapterHandle handle, uint32_t index, bool* set) {
    Enter("PaxGetOtpLockBit");
    if (!PAX_VALID_HANDLE(handle) || set == nullptr) return Done(PAX_INVALID_PARAMETER);
    uint32_t size = 0;
    PaxStatus result = PaxGetOtpSize(handle, &size);
    if (result != PAX_SUCCESS) return Done(result);
    if (index >= size) return Done(PAX_INVALID_PARAMETER);
    PaxSlotGetOtpLockBit slot = _PaxGetDispatchSlots(handle)->GetOtpLockBit;
    return Done(slot != nullptr ? slot(handle, index, set) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxSetOtpLockBit(PaxAdapterHandle handle, uint32_t index, bool set) {
    Enter("PaxSetOtpLockBit");
    if (!PAX_VALID_HANDLE(handle)) return Done(PAX_INVALID_PARAMETER);
    bool current = false;
    PaxStatus result = PaxGetOtpLockBit(handle, index, &current);
    if (result != PAX_SUCCESS) return Done(result);
    if (current == set) return PAX_SUCCESS;
    // A set lock bit stays set.
    if (current) return Done(PAX_OTP_CANNOT_BE_UPDATED);
    PaxSlotSetOtpLockBit slot = _PaxGetDispatchSlots(handle)->SetOtpLockBit;
    return Done(slot != nullptr ? slot(handle, index, set) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxReadOtp(PaxAdapterHandle handle, uint8_t* data, uint32_t* dataLength,
                     uint8_t* lockData, uint32_t* lockLength) {
    Enter("PaxReadOtp");
    if (!PAX_VALID_HANDLE(handle)) return Done(PAX_INVALID_PARAMETER);
    uint32_t size = 0;
    PaxStatus result = CheckBuffers(handle, data, dataLength, lockData, lockLength, &size);
    if (result != PAX_SUCCESS) return Done(result);
    if (*dataLength < size) return Done(PAX_NOT_ENOUGH_SPACE);
    PaxSlotReadOtp slot = _PaxGetDispatchSlots(handle)->ReadOtp;
    return Done(slot != nullptr ? slot(handle, data, dataLength, lockData, lockLength)
                                : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxWriteOtp(PaxAdapterHandle handle, const uint8_t* data, uint32_t* dataLength,
                      const uint8_t* lockData, uint32_t* lockLength) {
    Enter("PaxWriteOtp");
    if (!PAX_VALID_HANDLE(handle)) return Done(PAX_INVALID_PARAMETER);
    uint32_t size = 0;
    PaxStatus result = CheckBuffers(handle, data, dataLength, lockData, lockLength, &size);
    if (result != PAX_SUCCESS) return Done(result);
    if (uint64_t{*dataLength} + PAX_OTP_WRITE_RESERVED_BYTES > size)
        return Done(PAX_NOT_ENOUGH_SPACE);
    const PaxDispatchSlots* slots = _PaxGetDispatchSlots(handle);
    if (slots->WriteOtp == nullptr) return Done(PAX_NOT_IMPLEMENTED);
    result = slots->WriteOtp(handle, data, dataLength, lockData, lockLength);
    if (result != PAX_SUCCESS) return Done(result);
    if (slots->WriteOtpImageToShadowRam == nullptr) return PAX_SUCCESS;
    return Done(slots->WriteOtpImageToShadowRam(handle, data, *dataLength));
}

PaxStatus PaxGetOtpProtectionStatus(PaxAdapterHandle handle, uint32_t* status) {
    Enter("PaxGetOtpProtectionStatus");
    if (!PAX_VALID_HANDLE(handle) || status == nullptr) return Done(PAX_INVALID_PARAMETER);
    PaxStatus result = RequireOtp(handle);
    if (result != PAX_SUCCESS) return Done(result);
    PaxSlotGetOtpProtectionStatus slot = _PaxGetDispatchSlots(handle)->GetOtpProtectionStatus;
    return Done(slot != nullptr ? slot(handle, status) : PAX_NOT_IMPLEMENTED);
}

PaxStatus PaxGetAvailableOtpSize(PaxAdapterHandle handle, uint32_t* size) {
    Enter("PaxGetAvailableOtpSize");
    if (!PAX_VALID_HANDLE(handle) || size == nullptr) return Done(PAX_INVALID_PARAMETER);
    PaxStatus result = RequireOtp(handle);
    if (result != PAX_SUCCESS) return Done(result);
    PaxSlotGetAvailableOtpSize slot = _PaxGetDispatchSlots(handle)->GetAvailableOtpSize;
    return Done(slot != nullptr ? slot(handle, size) : PAX_NOT_IMPLEMENTED);
}

// ---- Alternate RAM ------------------------------------------------------------------------
//
// Addresses and lengths count in the family's units (dwords on the 40 GbE family). The size is
// read before the handle is checked: a bad handle leaves it 0, which every check refuses.

namespace {

uint32_t AltRamSize(PaxAdapterHandle handle) {
    uint32_t size = 0;
    if (PaxGetAltRamSize(handle, &size) != PAX_SUCCESS) size = 0;
    return size;
}

// An access of `length` units from `address` lies inside the alternate RAM.
bool Inside(uint32_t address, uint32_t length, uint32_t size) {
    return address < size && uint64_t{address} + length <= size;
}

}  // namespace

PaxStatus PaxReadAltRam32(PaxAdapterHandle handle, uint32_t address, uint32_t* value) {
    PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ,
                         "Enter PaxReadAltRam32 function, Address: %x\n", address);
    if (!Inside(address, 1, AltRamSize(handle)) || value == nullptr) return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxSlotReadAltRam32 slot = _PaxGetDispatchSlots(handle)->ReadAltRam32;
    return slot != nullptr ? slot(handle, address, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxWriteAltRam32(PaxAdapterHandle handle, uint32_t address, uint32_t value) {
    PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ,
                         "Enter PaxWriteAltRam32 function, Address: %x, Value: %x\n", address,
                         value);
    if (!Inside(address, 1, AltRamSize(handle))) return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxSlotWriteAltRam32 slot = _PaxGetDispatchSlots(handle)->WriteAltRam32;
    return slot != nullptr ? slot(handle, address, value) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxReadAltRam(PaxAdapterHandle handle, uint32_t address, uint32_t bufferSize,
                        void* buffer) {
    PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ,
                         "Enter PaxReadAltRam function, Address: %x, BufferSize: %x\n", address,
                         bufferSize);
    // The whole range must fit, not only its start: the family would read past the RAM.
    if (buffer == nullptr || !Inside(address, bufferSize, AltRamSize(handle)))
        return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxSlotReadAltRam slot = _PaxGetDispatchSlots(handle)->ReadAltRam;
    return slot != nullptr ? slot(handle, address, bufferSize, buffer) : PAX_NOT_IMPLEMENTED;
}

PaxStatus PaxWriteAltRam(PaxAdapterHandle handle, uint32_t address, uint32_t bufferSize,
                         const void* buffer) {
    PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ,
                         "Enter PaxWriteAltRam function, Address: %x, BufferSize: %x\n", address,
                         bufferSize);
    if (buffer == nullptr || !Inside(address, bufferSize, AltRamSize(handle)))
        return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxSlotWriteAltRam slot = _PaxGetDispatchSlots(handle)->WriteAltRam;
    return slot != nullptr ? slot(handle, address, bufferSize, buffer) : PAX_NOT_IMPLEMENTED;
}
