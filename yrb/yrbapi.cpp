// The library's entry points over its SHA-256.
#include "yrb/yrb.h"

#include <algorithm>
#include <cstring>

#include "pax/src/paxdebug.h"
#include "yrb/yrbcore.h"

PaxStatus _YrbEncryptSha256(const void* data, uint32_t length, uint8_t* digest) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering function _YrbEncryptSha256");
    if (digest == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Sha256 final returned %d", -1);
        return YRB_CRYPTO_MODULE_ERROR;
    }
    std::memset(digest, 0, YRB_SHA256_DIGEST_SIZE);
    YrbSha256State state;
    PaxStatus status = 0;
    int32_t result = _YrbSha256Init(&state);
    if (result != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Sha256 init returned %d", result);
        status = YRB_CRYPTO_MODULE_ERROR;
    } else if ((result = _YrbSha256Update(&state, static_cast<const uint8_t*>(data), length)) !=
               0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Sha256 update returned %d", result);
        status = YRB_CRYPTO_MODULE_ERROR;
    } else if ((result = _YrbSha256Final(&state, digest)) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Sha256 final returned %d", result);
        status = YRB_CRYPTO_MODULE_ERROR;
    }
    _YrbSwapByteOrderInPlace(digest, YRB_SHA256_DIGEST_SIZE);
    return status;
}

void _YrbSwapByteOrderInPlace(void* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    std::reverse(bytes, bytes + length);
}
