// Byte-level OTP access on top of the family's word and lock-bit operations, and the generic
// copy of an EEPROM image into a buffer.
#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

PaxStatus Failed(PaxStatus result) {
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "%08x - %s\n", result, _PaxStatusText(result));
    return result;
}

// The geometry the byte walks need: 4-byte words and a lock block of a whole number of words.
PaxStatus Geometry(PaxAdapterHandle handle, uint32_t* wordBytes, uint32_t* blockBytes) {
    const PaxOtpInfo& otp = PaxGetAdapterStructure(handle)->OtpInfo;
    *wordBytes = otp.BytesPerWord;
    *blockBytes = static_cast<uint32_t>(otp.BytesPerWord) * otp.WordsPerLockBit;
    if (otp.BytesPerWord != PAX_OTP_WORD_BYTES || *blockBytes == 0)
        return PAX_FEATURE_NOT_ENABLED_IN_HW;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxGetOtpSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Enter _PaxGetOtpSize funtion\n");
    if (!PAX_VALID_HANDLE(handle) || size == nullptr) return PAX_INVALID_PARAMETER;
    bool available = false;
    PaxStatus result = PaxIsOtpAvailable(handle, &available);
    if (result != PAX_SUCCESS) return result;
    if (!available) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    const PaxOtpInfo& otp = PaxGetAdapterStructure(handle)->OtpInfo;
    *size = static_cast<uint32_t>(otp.WordCount) * otp.BytesPerWord;
    return PAX_SUCCESS;
}

PaxStatus _PaxReadOtp(PaxAdapterHandle handle, uint8_t* data, uint32_t* bytesDone,
                      uint8_t* lockFlags, uint32_t* lockCount) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Enter _PaxReadOtp funtion\n");
    if (!PAX_VALID_HANDLE(handle) || data == nullptr || bytesDone == nullptr)
        return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    uint32_t i = 0;
    uint32_t flags = 0;
    PaxStatus result = PaxGetOtpSize(handle, &size);
    uint32_t wordBytes = 0;
    uint32_t blockBytes = 0;
    if (result == PAX_SUCCESS) result = Geometry(handle, &wordBytes, &blockBytes);
    uint32_t word = 0;
    for (; result == PAX_SUCCESS && i < size; ++i) {
        if (i % wordBytes == 0) {
            result = PaxReadOtp32(handle, i, &word);
            if (result != PAX_SUCCESS) break;
        }
        data[i] = static_cast<uint8_t>(word >> (8 * (i % wordBytes)));
        if (lockFlags != nullptr && i % blockBytes == 0) {
            bool locked = false;
            result = PaxGetOtpLockBit(handle, i, &locked);
            if (result != PAX_SUCCESS) break;
            lockFlags[flags++] = locked ? 1 : 0;
        }
    }
    *bytesDone = i;
    if (lockCount != nullptr) *lockCount = flags;
    return Failed(result);
}

PaxStatus _PaxWriteOtp(PaxAdapterHandle handle, const uint8_t* data, uint32_t* bytesDone,
                       const uint8_t* lockFlags, uint32_t* lockCount) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Enter _PaxWriteOtp funtion\n");
    if (!PAX_VALID_HANDLE(handle) || data == nullptr || bytesDone == nullptr)
        return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    uint32_t i = 0;
    uint32_t flags = 0;
    PaxStatus result = PaxGetOtpSize(handle, &size);
    uint32_t wordBytes = 0;
    uint32_t blockBytes = 0;
    if (result == PAX_SUCCESS) result = Geometry(handle, &wordBytes, &blockBytes);
    // Only the caller's bytes are programmed: reading on to the OTP's end would program what
    // lies behind the caller's buffer, and OTP bits can never be taken back.
    uint32_t limit = *bytesDone < size ? *bytesDone : size;
    uint32_t word = 0;
    for (; result == PAX_SUCCESS && i < limit; ++i) {
        uint32_t shift = 8 * (i % wordBytes);
        word |= static_cast<uint32_t>(data[i]) << shift;
        bool lastOfWord = i % wordBytes == wordBytes - 1;
        if (lastOfWord || i + 1 == limit) {
            uint32_t offset = i - i % wordBytes;
            if (!lastOfWord) {
                // The bytes after the caller's last one keep what the OTP holds.
                uint32_t current = 0;
                result = PaxReadOtp32(handle, offset, &current);
                if (result != PAX_SUCCESS) break;
                uint32_t kept = ~uint32_t{0} << (shift + 8);
                word = (word & ~kept) | (current & kept);
            }
            result = PaxWriteOtp32(handle, offset, word);
            word = 0;
            if (result != PAX_SUCCESS) break;
        }
        if (lockFlags != nullptr && i % blockBytes == blockBytes - 1) {
            result = PaxSetOtpLockBit(handle, i, lockFlags[flags] != 0);
            if (result != PAX_SUCCESS) break;
            ++flags;
        }
    }
    *bytesDone = i;
    if (lockCount != nullptr) *lockCount = flags;
    return Failed(result);
}

PaxStatus _PaxGetAvailableOtpSize(PaxAdapterHandle handle, uint32_t* freeBytes) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "_Enter PaxGetAvailableOtpSize funtion\n");
    if (!PAX_VALID_HANDLE(handle) || freeBytes == nullptr) return PAX_INVALID_PARAMETER;
    *freeBytes = 0;
    uint32_t size = 0;
    PaxStatus result = PaxGetOtpSize(handle, &size);
    if (result != PAX_SUCCESS || size == 0) return Failed(PAX_FEATURE_NOT_ENABLED_IN_HW);
    uint32_t wordBytes = 0;
    uint32_t blockBytes = 0;
    result = Geometry(handle, &wordBytes, &blockBytes);
    if (result != PAX_SUCCESS) return Failed(result);
    uint32_t blocks = (size + blockBytes - 1) / blockBytes;
    auto* image = static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
    auto* locks = static_cast<uint8_t*>(PaxAllocateMemory(blocks, __FILE__, __LINE__));
    if (image == nullptr || locks == nullptr) {
        result = PAX_RESOURCE_ALLOCATION_FAILED;
    } else {
        uint32_t length = size;
        uint32_t lockLength = blocks;
        result = PaxReadOtp(handle, image, &length, locks, &lockLength);
    }
    if (result == PAX_SUCCESS) {
        uint32_t limit =
            size > PAX_OTP_SCAN_RESERVED_BYTES ? size - PAX_OTP_SCAN_RESERVED_BYTES : 0;
        auto locked = [&](uint32_t p) { return locks[p / blockBytes] == 1; };
        auto empty = [&](uint32_t p) {
            for (uint32_t b = 0; b < wordBytes; ++b)
                if (image[p + b] != 0) return false;
            return true;
        };
        // The first empty word after what is written and locked ...
        uint32_t p = 0;
        uint32_t start = 0;
        while (p < limit) {
            if (locked(p)) {
                p = (p / blockBytes + 1) * blockBytes;
                start = p;
                continue;
            }
            bool isEmpty = empty(p);
            p += wordBytes;
            if (isEmpty) break;
            start = p;
        }
        // ... and the run of empty, unlocked words that starts there.
        while (p < limit) {
            if (locked(p)) break;
            bool isEmpty = empty(p);
            p += wordBytes;
            if (!isEmpty) {
                p -= wordBytes;
                break;
            }
        }
        *freeBytes = p > start ? (p < limit ? p : limit) - start : 0;
    }
    if (image != nullptr) PaxFreeAllocatedMemory(image, __FILE__, __LINE__);
    if (locks != nullptr) PaxFreeAllocatedMemory(locks, __FILE__, __LINE__);
    return Failed(result);
}

PaxStatus PaxGenericWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image,
                                             uint32_t imageWords, uint8_t includeMac,
                                             uint16_t* buffer, uint32_t bufferWords) {
    if (handle == nullptr) return PAX_INVALID_PARAMETER;
    if (image == nullptr || buffer == nullptr) return PAX_EEPROM_IMAGE_BAD;
    uint32_t words = imageWords < bufferWords ? imageWords : bufferWords;
    PaxUpdateEepromSizeWord(handle, image, words, nullptr);
    for (uint32_t i = includeMac ? 0 : 3; i < words; ++i) buffer[i] = image[i];
    return PAX_SUCCESS;
}
