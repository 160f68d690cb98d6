// The signed-module library: its SHA-256 entry, which the update library uses to check image
// files against the digests of the configuration file; the check of the flash modules that
// carry a signed (CSS) header, against the public key expected for the adapter; and its status
// words (facility 0xD, composed without the core's text registry, explained by its own table).
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// X(name, word, text)
#define YRB_STATUS_LIST(X)                                           \
    X(YRB_SUCCESS, 0x00000000u, "Success")                           \
    X(YRB_NOT_INITIALIZED, 0xC86D0001u, "Adapter not initialized")   \
    X(YRB_INSUFFICIENT_INIT, 0xC86D0002u, "Insufficient init level") \
    X(YRB_INVALID_PARAMETER, 0xC86D0003u, "Invalid parameter")       \
    X(YRB_NO_MEMORY, 0xC86D0004u, "Memory allocation failed")        \
    X(YRB_INIT_FAILED, 0xC86D0005u, "Initialization failed")         \
    X(YRB_NOT_IMPLEMENTED, 0xC86D0006u, "Not implemented")           \
    X(YRB_NOT_AVAILABLE, 0xC86D0007u, "Resource not available")      \
    X(YRB_VERIFICATION_FAILED, 0xC86D0008u, "Verification failed")   \
    X(YRB_CRYPTO_MODULE_ERROR, 0xC86D000Au, "Crypto module error")   \
    X(YRB_SECURITY_NOT_ACTIVE, 0xC86D000Bu, "Security not active")   \
    X(YRB_NOT_SUPPORTED, 0xC86D000Cu, "Adapter not supported")
#define YRB_DECLARE_STATUS(name, word, text) constexpr PaxStatus name = word;
YRB_STATUS_LIST(YRB_DECLARE_STATUS)
#undef YRB_DECLARE_STATUS

// The text of a status word of this library, null for any other value.
const char* YrbGetStatusText(PaxStatus status);

// The SHA-256 digest of `length` bytes, with all 32 bytes in reverse order (output byte 0 is the
// last byte of the standard digest). The output is cleared first. 0, or
// YRB_CRYPTO_MODULE_ERROR when a step of the hash fails (no output or no data for a non-zero
// length).
PaxStatus _YrbEncryptSha256(const void* data, uint32_t length, uint8_t* digest);

// Reverses the order of the bytes of a buffer in place; nothing for no buffer or a length of 0
// or less.
void _YrbSwapByteOrderInPlace(void* buffer, int32_t length);

// ---- Signed modules -----------------------------------------------------------------------------

constexpr uint32_t YRB_CSS_HEADER_SIZE = 644;
constexpr uint32_t YRB_CSS_TAIL = 16;  // module bytes behind the header of types 1, 2 and 7
constexpr uint32_t YRB_RSA_BYTES = 256;
constexpr uint32_t YRB_CONTEXT_MAGIC = 0x66600666;
constexpr uint32_t YRB_MODULE_TYPES = 29;

#pragma pack(push, 1)
// The signed header of a module; values least significant byte first.
struct YrbCssHeader {
    uint32_t ModuleType;    // 6
    uint32_t HeaderLength;  // in 32-bit words: 161
    uint32_t Reserved8[2];
    uint32_t Vendor;  // PAX_VENDOR_ID
    uint32_t Reserved20;
    uint32_t ModuleSize;    // in 32-bit words
    uint32_t KeySize;       // 64
    uint32_t ModulusSize;   // 64
    uint32_t ExponentSize;  // 1
    uint32_t Reserved40[2];
    uint32_t FirmwareCodePoint;  // in 16-bit units
    uint32_t FlashCodePoint;     // in 16-bit units, or 0
    uint8_t Reserved56[72];
    uint8_t Modulus[YRB_RSA_BYTES];
    uint32_t Exponent;
    uint8_t Signature[YRB_RSA_BYTES];
};
#pragma pack(pop)
static_assert(sizeof(YrbCssHeader) == YRB_CSS_HEADER_SIZE);

// A 2048-bit public key: the modulus least significant byte first, and the exponent.
struct YrbPublicKey {
    uint8_t Modulus[YRB_RSA_BYTES];
    uint32_t Exponent;
};
constexpr uint32_t YRB_EXPECTED_KEY_COUNT = 5;
// The keys modules must be signed with: the gigabit MAC types 68 and 69, the 10 GbE types
// 0x30004, 0x30005 and 0x30006, the 40 GbE types 0x50001 and 0x50003.
extern const YrbPublicKey YrbExpectedKeys[YRB_EXPECTED_KEY_COUNT];
// The key expected for a MAC type; YRB_NOT_SUPPORTED for a MAC type without one.
PaxStatus _YrbGetExpectedKey(PaxMacType macType, const YrbPublicKey** key);
// Replaces the table of expected keys with the caller's (null restores the built-in one): for
// tests, which sign modules with keys of their own.
void _YrbUseExpectedKeys(const YrbPublicKey* keys);

struct YrbAdapterContext {
    uint32_t Magic;  // YRB_CONTEXT_MAGIC
    uint8_t Loaded;
    PaxAdapterHandle Adapter;
    uint32_t Count;  // signed modules read (loaded contexts)
    uint32_t* Types;
    uint8_t** Data;
    uint32_t* Sizes;
};

// Whether the adapter's modules of that type carry a CSS header.
bool YrbFlashModuleSupportSignature(PaxAdapterHandle adapter, uint32_t moduleType);
// A context for the adapter's signed modules; with load 1 the modules are read at once, else
// each check reads the module it needs.
PaxStatus YrbInitializeAdapterCtx(PaxAdapterHandle adapter, uint8_t load,
                                  YrbAdapterContext** context);
PaxStatus YrbReleaseAdapterCtx(YrbAdapterContext* context);
PaxStatus YrbVerifyModuleManifest(YrbAdapterContext* context, uint32_t moduleType);
// The header's key against the key expected for the adapter.
PaxStatus YrbVerifyPublicKey(YrbAdapterContext* context, uint32_t moduleType);
// The signature, with the expected key: a module whose header carries another key fails.
PaxStatus YrbVerifySignature(YrbAdapterContext* context, uint32_t moduleType);
PaxStatus YrbGetModuleManifest(YrbAdapterContext* context, uint32_t moduleType,
                               uint8_t header[YRB_CSS_HEADER_SIZE]);

// The PKCS#1 v1.5 SHA-256 signature check: the signature (least significant byte first) raised
// to the key's exponent must give the padding, the DigestInfo prefix and the data's digest.
PaxStatus _YrbVerifyRsaSignature(const YrbPublicKey* key, const uint8_t signature[YRB_RSA_BYTES],
                                 const uint8_t* data, uint32_t length);

// ---- Steps of the checks (internal) -------------------------------------------------------------

uint32_t _YrbGetSignedModulesNumber(PaxAdapterHandle adapter);
int32_t _YrbGetFlashModuleIndex(const YrbAdapterContext* context, uint32_t moduleType);
// The module's size, 0 when below a header's size or unreadable.
uint32_t _YrbGetSecuredModuleDataSize(const YrbAdapterContext* context, uint32_t moduleType);
PaxStatus _YrbGetModuleManifestGeneric(const YrbAdapterContext* context, uint32_t moduleType,
                                       uint8_t header[YRB_CSS_HEADER_SIZE]);
PaxStatus _YrbVerifyModuleManifestGeneric(const YrbAdapterContext* context, uint32_t moduleType);
PaxStatus _YrbVerifyPublicKeyGeneric(const YrbAdapterContext* context, uint32_t moduleType);
PaxStatus _YrbVerifySignatureGeneric(const YrbAdapterContext* context, uint32_t moduleType);
