// The library's entry points: its SHA-256, its status texts, and the signed-module check.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxmactypes.h"
#include "yrb/yrb.h"
#include "yrb/yrbcore.h"

// The steps run as one else-if chain, so the first failing step ends the hash and is the one step
// that gets logged. The reversed result matches the least-significant-byte-first numbers of the
// RSA code, which lets _YrbVerifyRsaSignature compare it directly with the decrypted signature.
// For empty input the standard digest starts with E3 and ends with 55, so here digest[0] is 0x55
// and digest[31] is 0xE3.
PaxStatus _YrbEncryptSha256(const void* data, uint32_t length, uint8_t* digest) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering function _YrbEncryptSha256");
    // This test must come before the clearing below, which writes through the pointer. A missing
    // output is logged as a failed final step with -1.
    if (digest == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "Sha256 final returned %d", -1);
        return YRB_CRYPTO_MODULE_ERROR;
    }
    // Clearing first means a failed init or update leaves 32 zero bytes for the caller, not stale
    // data that could pass for a digest.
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
    // The reversal runs on the failure paths too; after a failed init or update it only turns
    // zeros around.
    _YrbSwapByteOrderInPlace(digest, YRB_SHA256_DIGEST_SIZE);
    return status;
}

void _YrbSwapByteOrderInPlace(void* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // The bytes 01 02 03 become 03 02 01; the middle byte of an odd length stays in place.
    std::reverse(bytes, bytes + length);
}

namespace {

// One row of the table that YrbGetStatusText searches.
struct YrbStatusText {
    PaxStatus Status;
    const char* Text;
};
// Expands the same X list that declares the status constants in the header, so a status added
// there gets its text here without a second edit.
#define YRB_STATUS_ROW(name, word, text) {word, text},
constexpr YrbStatusText kStatusTexts[] = {YRB_STATUS_LIST(YRB_STATUS_ROW)};
#undef YRB_STATUS_ROW

// Short names for the three debug levels used below: results and notices, failures, and function
// entry.
constexpr uint32_t kNotice = PAX_DEBUG_USER;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kEntry = PAX_DEBUG_SDK_FUNCTION;

void Enter(const char* name) {
    PaxPrintDebugMessage(kEntry, "Entering function %s", name);
}

}  // namespace

// A linear search over the list. 0 is a row of its own and gives "Success", while a gap such as
// 0xC86D0009 gives null, so callers must handle null before printing.
const char* YrbGetStatusText(PaxStatus status) {
    for (const YrbStatusText& row : kStatusTexts) {
        if (row.Status == status) return row.Text;
    }
    return nullptr;
}

// ---- Expected keys ------------------------------------------------------------------------------

// Made-up keys of this build, not any device's: the chip maker's own moduli take their place in
// a product build.
const YrbPublicKey YrbExpectedKeys[YRB_EXPECTED_KEY_COUNT] = {
    // gigabit MAC types 68 and 69
    {{
         0xF5, 0x59, 0xA0, 0x93, 0xFA, 0xC0, 0x5A, 0x2B, 0x5D, 0x85, 0xA7, 0x71, 0xD5, 0x1A, 0xE9,
         0x55, 0xB0, 0xA6, 0x65, 0x78, 0x74, 0xB2, 0x57, 0xB2, 0x17, 0x91, 0x0F, 0x1A, 0xCC, 0x8E,
         0x6F, 0x43, 0xBF, 0x86, 0x46, 0x8B, 0x7C, 0x10, 0xA5, 0xE8, 0x84, 0x13, 0x35, 0xDD, 0xA0,
         0xB7, 0x0A, 0xFD, 0xE3, 0xCC, 0x16, 0xCE, 0xA7, 0x85, 0x58, 0x75, 0x79, 0xB7, 0x71, 0x2A,
         0x6F, 0x58, 0xF4, 0x5B, 0x4E, 0x7B, 0x4C, 0x05, 0xBE, 0xA4, 0xC3, 0x51, 0x6A, 0xC4, 0x09,
         0xF1, 0x36, 0x24, 0x3E, 0x40, 0xC3, 0x6F, 0x1D, 0xA5, 0x89, 0xD9, 0xFE, 0xA1, 0x9B, 0x4F,
         0xA1, 0xC7, 0x75, 0x38, 0xD6, 0xAA, 0xA9, 0x65, 0x98, 0x9D, 0xF2, 0x8E, 0x24, 0x78, 0xBB,
         0x80, 0xAA, 0x7E, 0x8D, 0xCB, 0xE1, 0xD2, 0xC5, 0x22, 0x87, 0x80, 0xCC, 0xCB, 0x57, 0x12,
         0x0C, 0x8D, 0x93, 0xA8, 0x1E, 0xD3, 0xC1, 0x79, 0x54, 0xD4, 0x5D, 0xC8, 0xE7, 0x12, 0xC1,
         0x24, 0x07, 0x1C, 0x0A, 0x5F, 0x8B, 0xB1, 0xB5, 0x1B, 0x66, 0xE2, 0xBF, 0x9C, 0x65, 0x81,
         0xF5, 0x92, 0xCF, 0xC9, 0xD6, 0x08, 0x37, 0xC9, 0xA6, 0xC2, 0x87, 0x89, 0x8C, 0x0C, 0x07,
         0x8E, 0x13, 0xF5, 0x73, 0xBA, 0x34, 0x1B, 0x4F, 0x20, 0xF3, 0x97, 0xD6, 0x7C, 0x18, 0x7A,
         0x84, 0x8D, 0xF7, 0x20, 0xB0, 0x86, 0x5E, 0x53, 0xA8, 0x95, 0x3D, 0xED, 0x42, 0x5E, 0x97,
         0x87, 0x76, 0x81, 0xAA, 0x52, 0x0F, 0xF2, 0x2A, 0x0A, 0x25, 0x7C, 0x39, 0xD9, 0x8D, 0x6A,
         0xFA, 0x66, 0x45, 0x4D, 0x7C, 0xA9, 0x64, 0xF0, 0x32, 0x51, 0x61, 0x61, 0xF6, 0x3B, 0x1E,
         0xCA, 0xA6, 0x08, 0x22, 0xB5, 0xE0, 0x10, 0x25, 0x77, 0x65, 0x4A, 0x8E, 0xC1, 0x55, 0xA3,
         0xFF, 0x2B, 0x7C, 0xE3, 0xF7, 0xB9, 0x23, 0x56, 0xD6, 0x9B, 0xAF, 0xB7, 0x1E, 0xDF, 0x6C,
         0xAC,
     },
     65537},
    // MAC type 0x30004
    {{
         0x67, 0xE1, 0xF5, 0x49, 0x9F, 0xF1, 0x38, 0x7E, 0x19, 0xC1, 0xC3, 0xA7, 0x9E, 0xFD, 0x59,
         0x08, 0x86, 0xD2, 0x36, 0xED, 0xDA, 0x2A, 0x8F, 0x2D, 0x91, 0x2B, 0x88, 0x6D, 0xD6, 0x31,
         0x14, 0x34, 0x36, 0x93, 0x7F, 0x96, 0xB2, 0x39, 0xFE, 0xA8, 0xFB, 0xE6, 0x45, 0x5E, 0x36,
         0x7C, 0x06, 0x73, 0x0F, 0x0E, 0xCC, 0x86, 0x58, 0xF3, 0xA3, 0x7D, 0x16, 0x63, 0x28, 0x6A,
         0xDF, 0x45, 0xAE, 0x25, 0x68, 0x95, 0x65, 0x2B, 0x37, 0xBC, 0x2E, 0xFE, 0xAD, 0x95, 0x18,
         0x65, 0xDF, 0x15, 0xC9, 0x8C, 0xA0, 0x49, 0x0E, 0xEF, 0x23, 0xB5, 0xEE, 0xB7, 0x2D, 0x8F,
         0xC5, 0xBB, 0xBA, 0x5F, 0x46, 0x06, 0x19, 0x6A, 0x54, 0xB4, 0xF4, 0x9C, 0x20, 0xB2, 0x9A,
         0x07, 0x87, 0x5C, 0x38, 0xF6, 0x3E, 0xB3, 0x88, 0x5E, 0xDE, 0xE9, 0x3D, 0xCC, 0x91, 0x54,
         0x97, 0x10, 0xDE, 0x1B, 0x5D, 0xAC, 0x7B, 0xE7, 0x50, 0xEA, 0x45, 0x57, 0x57, 0x32, 0x37,
         0x5C, 0xCD, 0xA8, 0xEC, 0xBC, 0x81, 0x79, 0x57, 0xBC, 0x24, 0xF0, 0x1A, 0x37, 0x9B, 0x10,
         0x76, 0xAA, 0x40, 0xF2, 0x10, 0xBE, 0xAF, 0xBB, 0x5A, 0x0B, 0xCC, 0x26, 0xFB, 0x6B, 0x9A,
         0x19, 0x65, 0x46, 0x8A, 0x5A, 0x76, 0x9D, 0xAF, 0x11, 0xB3, 0x7E, 0x25, 0x6C, 0xC7, 0x77,
         0x43, 0x57, 0x33, 0x5F, 0x92, 0x79, 0x2F, 0xCB, 0x5B, 0x49, 0x1D, 0x7B, 0x1B, 0x8D, 0x2A,
         0x3F, 0x9C, 0x6F, 0xA8, 0xA2, 0x9C, 0xE1, 0x9D, 0xA6, 0xA8, 0xF6, 0xA9, 0x24, 0x72, 0xB2,
         0x3A, 0x78, 0xBB, 0x5A, 0xC2, 0x2A, 0xFE, 0xDF, 0x09, 0x9D, 0x16, 0xF5, 0x1A, 0x14, 0x62,
         0x2A, 0x3D, 0x1B, 0x27, 0xE7, 0x0F, 0x12, 0xE8, 0x48, 0xCB, 0x1A, 0xE4, 0xE5, 0x55, 0xE5,
         0xAE, 0x0D, 0xAA, 0xEF, 0x27, 0x1F, 0x85, 0x13, 0x7F, 0xDE, 0x54, 0xFD, 0xBE, 0x89, 0xC9,
         0xBB,
     },
     65537},
    // MAC type 0x30005
    {{
         0x51, 0x8F, 0xDF, 0x2E, 0xF1, 0x01, 0x47, 0x92, 0x08, 0xD7, 0x88, 0xE4, 0x41, 0xE7, 0x6D,
         0x19, 0x5A, 0xC8, 0x82, 0xA1, 0x81, 0x02, 0xED, 0x07, 0xFA, 0xBA, 0xB9, 0x26, 0x83, 0xBC,
         0x63, 0x08, 0xB3, 0x49, 0x8B, 0xCB, 0x1B, 0xB3, 0x5D, 0x34, 0x33, 0xCB, 0x2F, 0x07, 0xE0,
         0xC2, 0x15, 0x5D, 0x9F, 0x83, 0x89, 0x23, 0x11, 0x8C, 0x43, 0x22, 0x36, 0xC5, 0x8B, 0xEC,
         0xFF, 0x47, 0xD0, 0x69, 0x4B, 0x9C, 0x39, 0x07, 0xD2, 0x35, 0xE6, 0xA3, 0xFD, 0x30, 0x6F,
         0x05, 0xCC, 0xF6, 0xE1, 0x51, 0xDE, 0xB0, 0x0B, 0xF7, 0x42, 0x7F, 0x7F, 0x76, 0xEA, 0xDD,
         0x1A, 0x35, 0xB8, 0xB8, 0xD9, 0x6B, 0x70, 0xBC, 0x57, 0x50, 0xAD, 0xED, 0x7D, 0x08, 0x2A,
         0x4D, 0xCE, 0x0C, 0x39, 0xF9, 0x33, 0xC8, 0xE1, 0x34, 0xF8, 0x86, 0xCA, 0x40, 0x72, 0x0B,
         0xAD, 0x73, 0x32, 0xEB, 0xF8, 0x9A, 0x6F, 0x3C, 0x80, 0xD4, 0x53, 0xAA, 0x2D, 0x58, 0x5A,
         0x67, 0xC3, 0x95, 0x93, 0x0A, 0xF0, 0xFD, 0xDA, 0x75, 0xB0, 0xEA, 0x53, 0x07, 0x05, 0xE0,
         0xE8, 0xE4, 0x77, 0x7A, 0x3C, 0xD0, 0x40, 0xD1, 0xBE, 0x19, 0x06, 0x59, 0x8E, 0x94, 0x66,
         0xCA, 0x02, 0x00, 0x16, 0xBA, 0x9A, 0x9A, 0xDF, 0x6D, 0xCD, 0xB3, 0x73, 0x77, 0x80, 0x62,
         0x6F, 0x08, 0x55, 0xAB, 0x17, 0xC9, 0xDB, 0x55, 0x38, 0xF4, 0xDC, 0x1A, 0x43, 0xCC, 0x57,
         0x0C, 0x2D, 0xF8, 0x99, 0x64, 0xEB, 0xEF, 0x83, 0x78, 0x7E, 0xB7, 0xBA, 0x47, 0x2D, 0x4F,
         0xB3, 0x90, 0xD8, 0xE6, 0xCC, 0x51, 0x33, 0x77, 0x46, 0xED, 0xF7, 0x94, 0x22, 0xF1, 0xA0,
         0x60, 0xA6, 0x11, 0x85, 0xB3, 0x6F, 0xBE, 0xA0, 0x6B, 0x56, 0xBE, 0x1D, 0xD2, 0x07, 0xDF,
         0xE2, 0x15, 0xBE, 0x05, 0x2A, 0x38, 0x64, 0x66, 0xF7, 0x56, 0xCF, 0x43, 0x7D, 0x7B, 0x91,
         0xB8,
     },
     65537},
    // MAC type 0x30006
    {{
         0xA5, 0xFD, 0x38, 0xFF, 0x55, 0x84, 0x21, 0x33, 0xAD, 0xE2, 0xEB, 0xB8, 0x57, 0x1B, 0x7A,
         0x91, 0x29, 0x7A, 0xAD, 0x44, 0x6B, 0x95, 0xED, 0x80, 0x9C, 0xC2, 0xEA, 0xB8, 0xE5, 0xCF,
         0xCB, 0x56, 0x6F, 0x47, 0x88, 0x89, 0x31, 0xAD, 0xDD, 0xCD, 0x24, 0x16, 0x60, 0x9B, 0x03,
         0x0E, 0xC9, 0xE1, 0x51, 0xE3, 0xB1, 0x08, 0xE1, 0xA8, 0xE9, 0xEB, 0x9A, 0xBB, 0x3B, 0xDF,
         0xCD, 0x6F, 0xE4, 0x6C, 0xA5, 0x65, 0x84, 0xD1, 0x18, 0xEA, 0xB6, 0xF4, 0x3C, 0xCB, 0xE1,
         0xE3, 0x38, 0x40, 0x9B, 0x11, 0x79, 0x23, 0xC7, 0x57, 0xE7, 0x1F, 0x7E, 0x96, 0x39, 0xBB,
         0x10, 0xD8, 0x52, 0x77, 0xFA, 0x2F, 0x2B, 0x36, 0x8B, 0x27, 0x7D, 0x74, 0xC7, 0x78, 0x3D,
         0xA3, 0xFB, 0x50, 0x7B, 0x60, 0x82, 0x47, 0xA5, 0x18, 0x69, 0xD3, 0x3A, 0x51, 0x8C, 0xAF,
         0xF6, 0x56, 0x87, 0xFF, 0xF4, 0x48, 0xA3, 0xD1, 0x78, 0xF5, 0xED, 0x73, 0x3F, 0xBE, 0x8A,
         0x45, 0x14, 0x34, 0xF7, 0xBD, 0x79, 0x1C, 0xCA, 0x4C, 0x42, 0x0A, 0x78, 0x91, 0xDF, 0xBC,
         0x90, 0x55, 0xA5, 0x14, 0xDD, 0x46, 0xE8, 0x30, 0x87, 0xA9, 0x8A, 0x00, 0x6E, 0x66, 0x33,
         0xC6, 0x87, 0xA3, 0x81, 0xED, 0xA8, 0xAA, 0x9B, 0xD8, 0x80, 0x85, 0x8D, 0x1C, 0x39, 0xBB,
         0x95, 0xBC, 0xB7, 0xE2, 0xB2, 0x1D, 0x61, 0x6F, 0x32, 0x44, 0xFA, 0x81, 0xA6, 0x19, 0xF5,
         0x69, 0x42, 0x02, 0x17, 0x39, 0x6B, 0x0E, 0x6E, 0x06, 0xE2, 0x9F, 0x8A, 0xE8, 0xDE, 0xD4,
         0x7D, 0x65, 0x6D, 0x5F, 0x71, 0x52, 0x72, 0xAB, 0x2C, 0x56, 0x78, 0xD6, 0x5C, 0x3A, 0xA1,
         0x39, 0xBF, 0xEB, 0x7A, 0x8F, 0xD7, 0xC3, 0xFB, 0x66, 0xD4, 0x4E, 0xF8, 0x0F, 0xCA, 0x7F,
         0xDE, 0xC2, 0x0E, 0x73, 0x07, 0xF2, 0x77, 0xD4, 0x92, 0x7A, 0x3D, 0xC5, 0x0D, 0x0C, 0xA3,
         0xED,
     },
     65537},
    // MAC types 0x50001 and 0x50003
    {{
         0x63, 0xD5, 0xDD, 0x52, 0x9E, 0x90, 0xB5, 0xA8, 0x6D, 0x6C, 0x37, 0x71, 0xCF, 0x0C, 0x74,
         0xF7, 0x98, 0xB9, 0xDB, 0xA2, 0x9F, 0xED, 0x92, 0x8C, 0x0D, 0x0B, 0xB8, 0x07, 0xAD, 0xC6,
         0x21, 0x5C, 0xDC, 0x30, 0xD7, 0xC3, 0x37, 0xBF, 0xE3, 0x73, 0x7A, 0xFB, 0x2C, 0xF0, 0xDB,
         0x93, 0x97, 0x89, 0x9C, 0xCF, 0xA8, 0x78, 0x45, 0x7E, 0x4E, 0xA3, 0x42, 0xE2, 0x21, 0xE4,
         0x7A, 0x89, 0x24, 0x17, 0x82, 0xF5, 0xDC, 0x38, 0x78, 0xAF, 0xB8, 0x74, 0x50, 0xC1, 0x82,
         0x49, 0x93, 0xF3, 0x25, 0x54, 0x6B, 0xCF, 0xE2, 0x75, 0x13, 0xBC, 0x31, 0x0E, 0x74, 0x83,
         0x76, 0xFD, 0x14, 0x1F, 0x33, 0x74, 0x70, 0x5B, 0x68, 0x47, 0x63, 0xEF, 0xAB, 0x0E, 0xBE,
         0x08, 0x9E, 0x05, 0xA4, 0x2B, 0x36, 0x43, 0x24, 0x32, 0xE5, 0x21, 0xD0, 0xE8, 0x87, 0xCD,
         0xD9, 0x3D, 0x29, 0xDA, 0xFC, 0xC3, 0xEB, 0x78, 0xF6, 0xD0, 0xDC, 0x50, 0x0B, 0x46, 0xD9,
         0x33, 0x71, 0x60, 0x8C, 0x49, 0x46, 0x07, 0x83, 0x91, 0x0F, 0x80, 0x2B, 0xCB, 0xC4, 0x41,
         0x3B, 0x11, 0x97, 0xC8, 0x52, 0x9F, 0x36, 0xBF, 0xBA, 0xE4, 0x17, 0xDF, 0xFD, 0x4F, 0x6E,
         0x87, 0xE8, 0x28, 0x12, 0x3F, 0xDC, 0xC0, 0xBB, 0x3A, 0x9C, 0xAA, 0xF1, 0xD2, 0x86, 0xB6,
         0x45, 0x6C, 0xA3, 0x54, 0xE3, 0xD0, 0x78, 0xAE, 0xAA, 0x85, 0x44, 0xF4, 0x80, 0x0B, 0xE5,
         0x3A, 0x30, 0xA9, 0xD0, 0x9C, 0xB5, 0xE6, 0x59, 0x94, 0x43, 0x7E, 0xDA, 0x95, 0xC9, 0x3F,
         0x3C, 0x90, 0x2C, 0xB8, 0x4F, 0xEC, 0x71, 0x6F, 0x6B, 0xE9, 0x14, 0x3D, 0x99, 0x00, 0xFE,
         0xF2, 0xCE, 0x85, 0x6A, 0xE2, 0xC5, 0x02, 0xF0, 0x2F, 0xD9, 0xB2, 0x42, 0x6B, 0x3C, 0x8F,
         0x36, 0xB9, 0x4C, 0x5D, 0xE4, 0x85, 0x91, 0xCF, 0x3B, 0xD5, 0xA3, 0xC4, 0x3C, 0x71, 0x9A,
         0xDA,
     },
     65537},
};

namespace {

// The table _YrbGetExpectedKey reads, shared by all contexts of the process. It is a plain pointer
// without a lock, so switch it only while no check is running.
const YrbPublicKey* g_expectedKeys = YrbExpectedKeys;

}  // namespace

void _YrbUseExpectedKeys(const YrbPublicKey* keys) {
    // Only the pointer is kept, so the caller's table must stay alive while it is in use. It must
    // also have YRB_EXPECTED_KEY_COUNT entries in the order of the built-in one, because rows are
    // picked by fixed index.
    g_expectedKeys = keys != nullptr ? keys : YrbExpectedKeys;
}

// The row numbers are positions in YrbExpectedKeys, so reordering that table means changing this
// switch as well. For example TENX_CORE_MAC_TYPE_YORVAEM_A takes row 3, the fourth key. On failure
// *key is left as it was.
PaxStatus _YrbGetExpectedKey(PaxMacType macType, const YrbPublicKey** key) {
    if (key == nullptr) return YRB_INVALID_PARAMETER;
    // Each case that reaches the end of the switch sets a row and the default returns, so -1 is
    // never used as an index.
    int32_t row = -1;
    switch (macType) {
        case GQB_LIB_SABRI:
        case GQB_LIB_SABRI_OTP:
            row = 0;
            break;
        case TENX_CORE_MAC_TYPE_YORVA:
            row = 1;
            break;
        case TENX_CORE_MAC_TYPE_YORVAEM_X:
            row = 2;
            break;
        case TENX_CORE_MAC_TYPE_YORVAEM_A:
            row = 3;
            break;
        // Both MAC types are checked against one shared key.
        case FTY_CORE_MAC_TYPE_ZORVA:
        case FTY_CORE_MAC_TYPE_KELVANE:
            row = 4;
            break;
        default:
            // A MAC type without a key is reported as unsupported and not as a failed
            // verification, so callers can tell the two apart.
            return YRB_NOT_SUPPORTED;
    }
    *key = &g_expectedKeys[row];
    return YRB_SUCCESS;
}

// ---- Modules ------------------------------------------------------------------------------------

bool YrbFlashModuleSupportSignature(PaxAdapterHandle adapter, uint32_t moduleType) {
    PaxPrintDebugMessage(kEntry, "Entering function %s", "YrbFlashModuleSupportSignature");
    // The MAC type is read on each call; nothing about the adapter is cached here.
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    switch (moduleType) {
        case 1:
        case 2:
            return mac == FTY_CORE_MAC_TYPE_ZORVA;
        case 7:
            // A range test, which relies on the three 10 GbE types having consecutive values
            // (0x30004 to 0x30006) and so takes in the one between the two names.
            return (mac >= TENX_CORE_MAC_TYPE_YORVA && mac <= TENX_CORE_MAC_TYPE_YORVAEM_A) ||
                   mac == FTY_CORE_MAC_TYPE_ZORVA;
        case 9:
            return mac == TENX_CORE_MAC_TYPE_YORVA;
        case 15:
            // Type 15 is accepted for any MAC type here; IsSignedModule narrows it to adapters
            // whose flash supports the module.
            return true;
        default:
            return false;
    }
}

namespace {

// Both conditions are needed: the first says that a module of this type would carry a header on
// this MAC type, the second that the adapter has such a module. The count, the loading loop and
// the index lookup all use this test, so they agree on which modules are listed.
bool IsSignedModule(PaxAdapterHandle adapter, uint32_t type) {
    return YrbFlashModuleSupportSignature(adapter, type) &&
           PaxIsFlashModuleSupported(adapter, type);
}

// The header of types 1, 2 and 7 lies 660 bytes before the end of the module, of the others at
// its start.
bool HeaderAtEnd(uint32_t type) {
    // GetModuleData, HeaderIn and the signature check all depend on this list; a type put in the
    // wrong group would have its header read from unrelated module bytes.
    return type == 1 || type == 2 || type == 7;
}

// Also used for contexts that are only partly built. Count grows only after a slot has been
// filled, so the loop frees just the buffers that were recorded, and arrays that could not be
// allocated are passed on as null.
void FreeContext(YrbAdapterContext* context) {
    if (context == nullptr) return;
    // The test of Data keeps the loop from indexing an array that was never allocated.
    for (uint32_t i = 0; context->Data != nullptr && i < context->Count; ++i)
        PaxFreeAllocatedMemory(context->Data[i], __FILE__, __LINE__);
    PaxFreeAllocatedMemory(context->Types, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(context->Data, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(context->Sizes, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(context, __FILE__, __LINE__);
}

}  // namespace

// The result sets the size of a loaded context's arrays, so it must use the same test and the same
// type range (0 to 28) as the loop that fills them.
uint32_t _YrbGetSignedModulesNumber(PaxAdapterHandle adapter) {
    Enter("_YrbGetSignedModulesNumber");
    uint32_t count = 0;
    for (uint32_t type = 0; type < YRB_MODULE_TYPES; ++type)
        count += IsSignedModule(adapter, type) ? 1 : 0;
    return count;
}

// Conditions that need no memory are checked first, so those returns have nothing to clean up.
// *out is written only on success, and the caller then owns the context and gives it back with
// YrbReleaseAdapterCtx.
PaxStatus YrbInitializeAdapterCtx(PaxAdapterHandle adapter, uint8_t load, YrbAdapterContext** out) {
    Enter("YrbInitializeAdapterCtx");
    if (adapter == nullptr || out == nullptr) return YRB_INVALID_PARAMETER;
    uint32_t flags = 0;
    // This returns a bare 1, which is not a status word of this library; YrbGetStatusText gives
    // null for it.
    if (PaxGetInitFlags(adapter, &flags) != PAX_SUCCESS) return 1;
    // Either of the two init levels is enough; only an adapter with neither is refused.
    if ((flags & (PAX_INIT_FLASH | PAX_INIT_EEPROM)) == 0) return YRB_INSUFFICIENT_INIT;
    const uint32_t count = _YrbGetSignedModulesNumber(adapter);
    // Stops here so that a context never exists without at least one signed module, and so that
    // the arrays below never have zero entries.
    if (count == 0) {
        PaxPrintDebugMessage(kNotice, "No modules with crypto header found on this device.");
        return YRB_NOT_SUPPORTED;
    }
    // Any flash mode other than 0 is refused, before a module is read.
    if (PaxGetFlashMode(adapter) != 0) return YRB_SECURITY_NOT_ACTIVE;
    // Count, the array pointers and, without load, Loaded are read later without having been
    // assigned here, so the code counts on this memory arriving zeroed.
    auto* context = static_cast<YrbAdapterContext*>(
        PaxAllocateMemory(sizeof(YrbAdapterContext), __FILE__, __LINE__));
    if (context == nullptr) {
        PaxPrintDebugMessage(kFailure, "Cannot alocate memory for YRB Context");
        return YRB_NO_MEMORY;
    }
    context->Adapter = adapter;
    // Only the value 1 loads the modules; any other value, 2 included, gives a context that reads
    // them on demand.
    if (load == 1) {
        context->Loaded = 1;
        context->Types = static_cast<uint32_t*>(PaxAllocateMemory(count * 4, __FILE__, __LINE__));
        context->Data =
            static_cast<uint8_t**>(PaxAllocateMemory(count * sizeof(uint8_t*), __FILE__, __LINE__));
        context->Sizes = static_cast<uint32_t*>(PaxAllocateMemory(count * 4, __FILE__, __LINE__));
        // Picks the message for the first array that is missing, so three allocations share one
        // cleanup path.
        const char* missing =
            context->Types == nullptr   ? "Cannot alocate memory for flash modules list"
            : context->Data == nullptr  ? "Cannot alocate memory for flash modules data list"
            : context->Sizes == nullptr ? "Cannot alocate memory for flash modules size list"
                                        : nullptr;
        if (missing != nullptr) {
            PaxPrintDebugMessage(kFailure, "%s", missing);
            FreeContext(context);
            return YRB_NO_MEMORY;
        }
        // The bound on Count keeps the writes inside the arrays, which have exactly count entries.
        // Types are visited in ascending order, so each is listed once.
        for (uint32_t type = 0; type < YRB_MODULE_TYPES && context->Count < count; ++type) {
            if (!IsSignedModule(adapter, type)) continue;
            const uint32_t i = context->Count;
            uint32_t size = 0;
            // The size is taken per module, and the whole module is kept, since the signature
            // covers more than the header.
            PaxStatus status = PaxGetFlashModuleSize(adapter, type, &size);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Read flash module %d size failed, status = %X",
                                     type, status);
                FreeContext(context);
                return YRB_INIT_FAILED;
            }
            uint8_t* data = static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
            if (data == nullptr) {
                PaxPrintDebugMessage(kFailure, "Cannot allocate memory for module %d", type);
                FreeContext(context);
                return YRB_NO_MEMORY;
            }
            // The buffer is recorded before it is read into, with Count raised last, so that
            // FreeContext also releases this buffer when the read below fails.
            context->Types[i] = type;
            context->Data[i] = data;
            context->Sizes[i] = size;
            context->Count = i + 1;
            status = PaxReadFlashModule(adapter, type, 0, data, size);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Read flash module %d data failed, status = %d",
                                     type, status);
                // One unreadable module gives up the whole context, including the modules already
                // read; a loaded context is complete or does not exist.
                FreeContext(context);
                return YRB_INIT_FAILED;
            }
        }
    }
    // Set last, once everything else has succeeded. Usable tests this value before any of the
    // public checks goes on.
    context->Magic = YRB_CONTEXT_MAGIC;
    *out = context;
    return YRB_SUCCESS;
}

// Null is the only value tested, so the pointer must come from YrbInitializeAdapterCtx and must be
// released once. Copies of loaded modules are freed with it.
PaxStatus YrbReleaseAdapterCtx(YrbAdapterContext* context) {
    Enter("YrbReleaseAdapterCtx");
    if (context == nullptr) return YRB_INVALID_PARAMETER;
    // Cleared while the memory is still owned, so the block no longer carries the mark of a live
    // context when it is freed.
    context->Magic = 0;
    FreeContext(context);
    return YRB_SUCCESS;
}

// The index of the module type in a loaded context, -1 when it is not listed; an unloaded
// context lists the adapter's signed modules (0 for each of them).
int32_t _YrbGetFlashModuleIndex(const YrbAdapterContext* context, uint32_t type) {
    Enter("_YrbGetFlashModuleIndex");
    // The 0 only means "present" here: an on-demand context has no arrays to index. Callers may
    // use the result as an index only when Loaded is set.
    if (!context->Loaded) return IsSignedModule(context->Adapter, type) ? 0 : -1;
    for (uint32_t i = 0; i < context->Count; ++i) {
        if (context->Types[i] == type) return int32_t(i);
    }
    return -1;
}

namespace {

// A module's data while a check uses it: the context's copy, or one read for the check.
struct ModuleData {
    // Points either into the context's copy or at Owned, so it must not be used after the context
    // has been released or this object has gone.
    const uint8_t* Bytes = nullptr;
    uint32_t Size = 0;
    // Set only when the bytes were read for this one check; for a loaded context it stays null,
    // and the context keeps ownership.
    uint8_t* Owned = nullptr;
    // Frees the temporary copy on every return path of the checks, which is why their early
    // returns have no cleanup. Pass the object by pointer or reference: a copy would free the same
    // buffer twice.
    ~ModuleData() { PaxFreeAllocatedMemory(Owned, __FILE__, __LINE__); }
};

}  // namespace

// Both kinds of context end in the same rule: an unlisted, unreadable or too small module has size
// 0. A module of 643 bytes gives 0, one of 644 gives 644.
uint32_t _YrbGetSecuredModuleDataSize(const YrbAdapterContext* context, uint32_t type) {
    Enter("_YrbGetSecuredModuleDataSize");
    uint32_t size = 0;
    if (context->Loaded) {
        const int32_t i = _YrbGetFlashModuleIndex(context, type);
        size = i >= 0 ? context->Sizes[i] : 0;
    } else if (PaxGetFlashModuleSize(context->Adapter, type, &size) != PAX_SUCCESS) {
        size = 0;
    }
    return size < YRB_CSS_HEADER_SIZE ? 0 : size;
}

namespace {

// Fills the module on success only. A loaded context lends its copy, while an on-demand one reads
// the whole module from flash for each call.
PaxStatus GetModuleData(const YrbAdapterContext* context, uint32_t type, ModuleData* module) {
    Enter("_YrbGetSecuredModuleData");
    const uint32_t size = _YrbGetSecuredModuleDataSize(context, type);
    // Modules with the header near the end need 660 bytes, not 644. A type 1 module of 650 bytes
    // passes the size function but is stopped here; otherwise the subtraction in HeaderIn would
    // wrap below zero.
    if (size == 0 || (HeaderAtEnd(type) && size < YRB_CSS_HEADER_SIZE + YRB_CSS_TAIL))
        return YRB_NOT_AVAILABLE;
    if (context->Loaded) {
        // The index needs no test for -1, because a listed module is the only way to a non-zero
        // size above.
        const int32_t i = _YrbGetFlashModuleIndex(context, type);
        module->Bytes = context->Data[i];
        module->Size = size;
        return YRB_SUCCESS;
    }
    // Stored in Owned at once, so the buffer is freed by the destructor even when the read fails.
    module->Owned = static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
    if (module->Owned == nullptr) return YRB_NO_MEMORY;
    if (PaxReadFlashModule(context->Adapter, type, 0, module->Owned, size) != PAX_SUCCESS)
        return YRB_NOT_AVAILABLE;
    // Set only after a complete read, so Bytes never points at a half-filled buffer.
    module->Bytes = module->Owned;
    module->Size = size;
    return YRB_SUCCESS;
}

const uint8_t* HeaderIn(const ModuleData& module, uint32_t type) {
    // For a type 1 module of 1000 bytes the header starts at 1000 - 644 - 16 = 340 and ends at
    // 983, with the 16-byte tail at 984 to 999. GetModuleData has already made sure that the
    // subtraction cannot go below zero.
    return module.Bytes +
           (HeaderAtEnd(type) ? module.Size - YRB_CSS_HEADER_SIZE - YRB_CSS_TAIL : 0);
}

}  // namespace

PaxStatus _YrbGetModuleManifestGeneric(const YrbAdapterContext* context, uint32_t type,
                                       uint8_t header[YRB_CSS_HEADER_SIZE]) {
    Enter("_YrbGetModuleManifestGeneric");
    ModuleData module;
    PaxStatus status = GetModuleData(context, type, &module);
    if (status != YRB_SUCCESS) return status;
    // The header is copied out because the module's buffer may be freed when this function
    // returns. On failure the caller's buffer is not written.
    std::memcpy(header, HeaderIn(module, type), YRB_CSS_HEADER_SIZE);
    return YRB_SUCCESS;
}

// Checks the header's fields for consistency only; it does not look at the key or the signature.
// The first field that fails decides the message.
PaxStatus _YrbVerifyModuleManifestGeneric(const YrbAdapterContext* context, uint32_t type) {
    Enter("_YrbVerifyModuleManifestGeneric");
    YrbCssHeader h;
    // The packed struct has exactly the header's 644 bytes, so it can be filled as a byte array.
    // Its fields are then used in host byte order, which fits the header on a little-endian host.
    PaxStatus status = _YrbGetModuleManifestGeneric(context, type, reinterpret_cast<uint8_t*>(&h));
    if (status != YRB_SUCCESS) return status;
    const uint32_t dataSize = _YrbGetSecuredModuleDataSize(context, type);
    // Worked out in 64 bits: a ModuleSize of 0x40000000 words is 0x100000000 bytes, which would
    // become 0 in 32 bits and slip past the size comparison.
    const uint64_t moduleBytes = uint64_t(h.ModuleSize) * 4;
    // Logs the message and yields the one failure status, so that each test below stays a single
    // statement.
    auto fail = [](const char* format, auto... values) {
        PaxPrintDebugMessage(kFailure, format, values...);
        return YRB_VERIFICATION_FAILED;
    };
    if (h.ModuleType != 6) return fail("Invalid CSS Header module type %d", h.ModuleType);
    // 644 / 4 = 161 words.
    if (h.HeaderLength != YRB_CSS_HEADER_SIZE / 4)
        return fail("Invalid CSS Header lenght %d DWORDS", h.HeaderLength);
    // 64 words are the 256 bytes of YRB_RSA_BYTES. These sizes must be exact, because the struct
    // has fixed places for the modulus, the exponent and the signature.
    if (h.KeySize != 64) return fail("Invalid CSS Header key size %d DWORDS", h.KeySize);
    if (h.ModulusSize != 64)
        return fail("Invalid CSS Header key modulus size %d DWORDS", h.ModulusSize);
    if (h.ExponentSize != 1)
        return fail("Invalid CSS Header key exponent size %d DWORDS", h.ExponentSize);
    if (h.Vendor != PAX_VENDOR_ID) return fail("Unexpected CSS Header vendor 0x%08x", h.Vendor);
    // The header may state fewer bytes than the flash module holds, but not more.
    if (moduleBytes > dataSize)
        return fail("Module size from CSS Header 0x%08x is greater than max expected 0x%08x",
                    uint32_t(moduleBytes), dataSize);
    // Code points count 16-bit units, so they are doubled, in 64 bits to avoid wrapping. The
    // lowest point allowed is 322 (644 bytes); with a module of 4000 bytes the highest is 2000, as
    // the end itself is accepted.
    auto inside = [&](uint32_t point) {
        return 2 * uint64_t(point) >= YRB_CSS_HEADER_SIZE && 2 * uint64_t(point) <= moduleBytes;
    };
    // 0 stands for no flash code point and skips the test.
    if (h.FlashCodePoint != 0 && !inside(h.FlashCodePoint))
        return fail("Invalid CSS Header, flash code point outside of module");
    // The firmware code point has no such exception, so 0 fails here.
    if (!inside(h.FirmwareCodePoint))
        return fail("Invalid CSS Header, firmware code point outside of module");
    return YRB_SUCCESS;
}

// Compares the key stored in the header with the expected one; no signature is computed. An
// unreadable module or an adapter without an expected key returns its own status, not
// YRB_VERIFICATION_FAILED.
PaxStatus _YrbVerifyPublicKeyGeneric(const YrbAdapterContext* context, uint32_t type) {
    Enter("_YrbVerifyPublicKeyGeneric");
    YrbCssHeader h;
    PaxStatus status = _YrbGetModuleManifestGeneric(context, type, reinterpret_cast<uint8_t*>(&h));
    if (status != YRB_SUCCESS) return status;
    const YrbPublicKey* expected = nullptr;
    status = _YrbGetExpectedKey(PaxGetAdapterMacType(context->Adapter), &expected);
    if (status != YRB_SUCCESS) return status;
    // Both moduli are stored least significant byte first, so a plain byte comparison is enough.
    if (std::memcmp(h.Modulus, expected->Modulus, YRB_RSA_BYTES) != 0) {
        PaxPrintDebugMessage(kFailure, "Public Key Modulus verification failed.");
        return YRB_VERIFICATION_FAILED;
    }
    if (h.Exponent != expected->Exponent) {
        PaxPrintDebugMessage(kFailure, "Public Key Exponent verification failed.");
        return YRB_VERIFICATION_FAILED;
    }
    return YRB_SUCCESS;
}

namespace {

// The DER prefix of a SHA-256 DigestInfo.
constexpr uint8_t kDigestInfo[19] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// Prints the bytes in stored order, which for this library's digests is the reverse of the usual
// notation; turn the text around before comparing it with the output of another tool.
void PrintHash(const char* label, const uint8_t* bytes) {
    // Two digits for each of the 32 bytes and one terminating zero, 65 characters in all.
    char text[2 * YRB_SHA256_DIGEST_SIZE + 1];
    // The size of 3 leaves room for two digits and a zero; the zero is overwritten by the next
    // byte's digits, except the last one.
    for (uint32_t i = 0; i < YRB_SHA256_DIGEST_SIZE; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    PaxPrintDebugMessage(kNotice, "%s: %s", label, text);
}

// One step of the RSA operation: its failure printed, and the library's word.
bool RsaStep(int32_t result, const char* step) {
    // Returning a bool lets the caller chain the steps with && and stop at the first failure, with
    // only that step logged.
    if (result == YRB_RSA_OK) return true;
    PaxPrintDebugMessage(kFailure, "Rsa %s returned %d", step, result);
    return false;
}

}  // namespace

// Hashes the data, raises the signature to the public exponent, and then tests the 256 result
// bytes region by region. A crypto step that cannot run gives YRB_CRYPTO_MODULE_ERROR, while a
// result that does not match gives YRB_VERIFICATION_FAILED.
PaxStatus _YrbVerifyRsaSignature(const YrbPublicKey* key, const uint8_t signature[YRB_RSA_BYTES],
                                 const uint8_t* data, uint32_t length) {
    Enter("_YrbVerifyRsaSignature");
    if (key == nullptr || signature == nullptr || data == nullptr) return YRB_INVALID_PARAMETER;
    uint8_t digest[YRB_SHA256_DIGEST_SIZE];
    PaxStatus status = _YrbEncryptSha256(data, length, digest);
    if (status != YRB_SUCCESS) return status;

    // The context is taken from the heap, so every path from here on must pass the single free
    // below.
    YrbRsaContext* rsa =
        static_cast<YrbRsaContext*>(PaxAllocateMemory(sizeof(YrbRsaContext), __FILE__, __LINE__));
    if (rsa == nullptr) return YRB_NO_MEMORY;
    uint8_t exponent[4];
    // The exponent is handed over as bytes in host order: on a little-endian host 65537 becomes 01
    // 00 01 00, the same order as the modulus.
    std::memcpy(exponent, &key->Exponent, 4);
    uint8_t y[YRB_RSA_BYTES];
    // The && chain fixes the order: the context is set up first, then the key, then the input, and
    // only then is the operation run and its result read.
    const bool computed =
        RsaStep(_YrbRsaInit(rsa, YRB_RSA_PUBLIC, 8 * YRB_RSA_BYTES), "init") &&
        RsaStep(_YrbRsaSetModulus(rsa, key->Modulus, YRB_RSA_BYTES), "set modulus") &&
        RsaStep(_YrbRsaSetExponent(rsa, exponent, 4), "set exponent") &&
        RsaStep(_YrbRsaInitX(rsa), "init x") && RsaStep(_YrbRsaInitY(rsa), "init y") &&
        RsaStep(_YrbRsaSetX(rsa, signature, YRB_RSA_BYTES), "set x") &&
        RsaStep(_YrbRsaEncrypt(rsa), "encrypt") &&
        RsaStep(_YrbRsaGetY(rsa, y, YRB_RSA_BYTES), "get y");
    // Freed before the outcome is looked at, so none of the returns below has to do it.
    PaxFreeAllocatedMemory(rsa, __FILE__, __LINE__);
    if (!computed) return YRB_CRYPTO_MODULE_ERROR;

    // y least significant byte first: 00 01, the padding, 00, the DigestInfo prefix, the digest.
    if (y[255] != 0x00 || y[254] != 0x01 || y[51] != 0x00) {
        PaxPrintDebugMessage(kFailure, "Decrypted signature id incorrect");
        return YRB_VERIFICATION_FAILED;
    }
    status = YRB_SUCCESS;
    // Bytes 52 to 253 are the 202 bytes of 0xFF. With the digest (0 to 31), the prefix (32 to 50),
    // the zero at 51 and the two bytes at the top they fill all 256, so no byte of the result goes
    // unchecked.
    if (!std::all_of(y + 52, y + 254, [](uint8_t b) { return b == 0xFF; })) {
        PaxPrintDebugMessage(kFailure, "Decrypted signature padding incorrect");
        // Bad padding is remembered and not returned at once, so that a wrong prefix or digest is
        // still logged. The final return then carries this failure even if the rest matches.
        status = YRB_VERIFICATION_FAILED;
    }
    for (uint32_t i = 0; i < sizeof(kDigestInfo); ++i) {
        // The prefix is listed in its standard order but lies reversed in y, so it is read
        // downwards: y[50] must be 0x30 and y[32] must be 0x20.
        if (y[50 - i] != kDigestInfo[i]) {
            PaxPrintDebugMessage(kFailure, "Decrypted signature Hash id incorrect");
            return YRB_VERIFICATION_FAILED;
        }
    }
    // The lowest 32 bytes of y are the signed digest in reverse order, the order _YrbEncryptSha256
    // already delivers.
    if (std::memcmp(y, digest, YRB_SHA256_DIGEST_SIZE) != 0) {
        PaxPrintDebugMessage(kFailure, "Decrypted signature Hash does not match valid data");
        PrintHash("Calculated Hash ", digest);
        PrintHash("Signature  Hash ", y);
        return YRB_VERIFICATION_FAILED;
    }
    return status;
}

// Rebuilds the bytes the signature was made over from the header and the module, then checks them
// with the expected key. It does not test the other header fields, such as the code points; that
// is the work of YrbVerifyModuleManifest.
PaxStatus _YrbVerifySignatureGeneric(const YrbAdapterContext* context, uint32_t type) {
    Enter("_YrbVerifySignatureGeneric");
    ModuleData module;
    PaxStatus status = GetModuleData(context, type, &module);
    if (status != YRB_SUCCESS) return status;
    YrbCssHeader h;
    std::memcpy(&h, HeaderIn(module, type), sizeof(h));
    const uint64_t moduleBytes = uint64_t(h.ModuleSize) * 4;
    // The bytes of the module that are not its body: 660 with the tail, 644 without. This is also
    // the smallest module size accepted, which keeps the subtractions below from wrapping.
    const uint32_t below =
        HeaderAtEnd(type) ? YRB_CSS_HEADER_SIZE + YRB_CSS_TAIL : YRB_CSS_HEADER_SIZE;
    // A module size that would leave the data, or leave no room for the header, is not followed.
    if (moduleBytes == 0 || moduleBytes > module.Size || moduleBytes < below) {
        PaxPrintDebugMessage(
            kFailure,
            "Module size from CSS Header 0x%08x is null or is greater than max expected 0x%08x",
            uint32_t(moduleBytes), module.Size);
        return YRB_VERIFICATION_FAILED;
    }
    // The key in the header is no proof on its own: it must be the one expected for the adapter.
    status = _YrbVerifyPublicKeyGeneric(context, type);
    if (status != YRB_SUCCESS) return status;
    // The signature is checked with this key from the table, not with the copy in the header.
    const YrbPublicKey* expected = nullptr;
    status = _YrbGetExpectedKey(PaxGetAdapterMacType(context->Adapter), &expected);
    if (status != YRB_SUCCESS) return status;

    // Narrowing loses nothing, since the size has been found to be no larger than the 32-bit
    // module.Size.
    const uint32_t size = uint32_t(moduleBytes);
    // Modulus, exponent and signature (256 + 4 + 256 = 516 bytes) are left out of the signed data.
    // For a module of 4000 bytes that leaves 3484: 128 + 16 + 3340 with the header at the end, or
    // 128 + 3356 with it at the start.
    const uint32_t length = size - (YRB_CSS_HEADER_SIZE - 128);
    auto* signedData = static_cast<uint8_t*>(PaxAllocateMemory(length, __FILE__, __LINE__));
    if (signedData == nullptr) return YRB_NO_MEMORY;
    // The first 128 bytes are the header fields before the modulus, so sizes and code points are
    // covered by the signature.
    std::memcpy(signedData, &h, 128);
    // The order of the pieces decides the digest: first the header's fields, then the 16-byte
    // tail, and last the body, although the body comes first in the module.
    if (HeaderAtEnd(type)) {
        std::memcpy(signedData + 128, module.Bytes + size - YRB_CSS_TAIL, YRB_CSS_TAIL);
        std::memcpy(signedData + 128 + YRB_CSS_TAIL, module.Bytes, size - below);
    } else {
        // With the header at the start, everything behind it follows in one piece.
        std::memcpy(signedData + 128, module.Bytes + YRB_CSS_HEADER_SIZE,
                    size - YRB_CSS_HEADER_SIZE);
    }
    status = _YrbVerifyRsaSignature(expected, h.Signature, signedData, length);
    PaxFreeAllocatedMemory(signedData, __FILE__, __LINE__);
    return status;
}

namespace {

// The checks' common gate: a context of this library that lists the module type.
bool Usable(const YrbAdapterContext* context, uint32_t type) {
    // The order matters: the pointer is tested before it is read, and the magic before the lookup,
    // which trusts Loaded, Types and Adapter. A type that is not a signed module of this adapter
    // fails here as well, so callers see YRB_INVALID_PARAMETER for it.
    return context != nullptr && context->Adapter != nullptr &&
           context->Magic == YRB_CONTEXT_MAGIC && _YrbGetFlashModuleIndex(context, type) >= 0;
}

}  // namespace

// The gate comes first because the generic functions use the context without testing it; call
// those directly only with a context known to be valid.
PaxStatus YrbVerifyModuleManifest(YrbAdapterContext* context, uint32_t moduleType) {
    if (!Usable(context, moduleType)) return YRB_INVALID_PARAMETER;
    return _YrbVerifyModuleManifestGeneric(context, moduleType);
}

PaxStatus YrbVerifyPublicKey(YrbAdapterContext* context, uint32_t moduleType) {
    if (!Usable(context, moduleType)) return YRB_INVALID_PARAMETER;
    return _YrbVerifyPublicKeyGeneric(context, moduleType);
}

// Includes the comparison made by YrbVerifyPublicKey, so a separate call to it is only needed to
// learn about the key alone.
PaxStatus YrbVerifySignature(YrbAdapterContext* context, uint32_t moduleType) {
    if (!Usable(context, moduleType)) return YRB_INVALID_PARAMETER;
    return _YrbVerifySignatureGeneric(context, moduleType);
}

// The caller's buffer must have room for 644 bytes: the array size in the parameter is not
// enforced by the language. The header is returned as stored, without any check of its contents.
PaxStatus YrbGetModuleManifest(YrbAdapterContext* context, uint32_t moduleType,
                               uint8_t header[YRB_CSS_HEADER_SIZE]) {
    if (!Usable(context, moduleType) || header == nullptr) return YRB_INVALID_PARAMETER;
    return _YrbGetModuleManifestGeneric(context, moduleType, header);
}
